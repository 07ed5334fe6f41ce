#pragma once
// CStorePlanTable: the week table of the backup-plan page. A painted widget
// (650 x 265) with a row per weekday, Sunday at the top, over the 24 hours
// from x 36 to 574, each non-empty section drawn as a bar, and a
// "Config.Set" button at the end of each row that edits that day in the
// time-section dialog. The table keeps the plan's sections; the page fills
// it on load and reads it on save. A section shorter than a pixel's worth of
// time is drawn one pixel wide and kept as it is. GUI thread.

#include "pages/plans/TimeSection.h"
#include "pages/plans/TourBackupPorts.h"

#include <QPixmap>
#include <QRect>
#include <QWidget>

class CPictureButton;

class CStorePlanTable : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kAxisLeft = 36;
    static constexpr int kAxisWidth = 539;
    static constexpr int kRowTop = 27;
    static constexpr int kRowHeight = 30;

    explicit CStorePlanTable(QWidget* parent = nullptr);
    ~CStorePlanTable() override;

    // The table's sections, zeroed first when clear is set.
    WeekSectionTable* WeekTable(bool clear);
    void SetPorts(const TourBackupPorts& ports) { m_ports = ports; }
    // Edits one day (0 Sunday) in the time-section dialog.
    void EditDay(int day);

    QRect BarRect(int day, int section) const { return m_bars[day][section]; }
    CPictureButton* DayButton(int day) const { return m_buttons[day]; }
    bool HasBackground() const { return !m_background.isNull(); }

public slots:
    void slot_OnMonClicked();
    void slot_OnTusClicked();
    void slot_OnWedClicked();
    void slot_OnThusClicked();
    void slot_OnFriClicked();
    void slot_OnSatClicked();
    void slot_OnSunClicked();
    void SetPaintRect();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_background;
    QPixmap m_bar;
    CPictureButton* m_buttons[kWeekDays] = {};
    QString m_dayNames[kWeekDays];   // the rows' labels, taken when made
    WeekSectionTable m_week;
    QRect m_bars[kWeekDays][kDaySections];
    TourBackupPorts m_ports;
};
