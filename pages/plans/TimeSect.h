#pragma once
// CTimeSect: the modal dialog in which the operator edits the six time
// sections of one weekday of the backup plan (begin and end in hours and
// minutes) and may copy them to other weekdays. The week table hands it the
// day's sections and a working copy of the week; only a valid OK writes the
// six sections into the edited day and every ticked day of that copy. A
// section that ends before it begins is refused with a message; the dialog
// stays open. An end entered as 23:59 is stored as 24:00:00. GUI thread.

#include "pages/plans/TimeSection.h"
#include "pages/plans/TourBackupPorts.h"
#include "widgets/TitleDialog.h"

#include <memory>

namespace Ui {
class CTimeSect;
}
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QTimeEdit;

class CTimeSect : public CTitleDialog
{
    Q_OBJECT
public:
    explicit CTimeSect(QWidget* parent = nullptr);
    ~CTimeSect() override;

    // The day's six sections (24 as an hour shows as 23:59).
    void SetDaySections(const TimeSection sections[kDaySections]);
    // The working copy OK writes into, and the edited day (0 Sunday).
    void SetWeek(WeekSectionTable* week, int day);
    void SetPorts(const TourBackupPorts& ports) { m_ports = ports; }

    // An end of hh:59 at 23 becomes 24:00:00; any other end stays.
    static void NormalizeEnd(TimeSection& section);

    // For tests and owners.
    QTimeEdit* BeginEdit(int section) const;
    QTimeEdit* EndEdit(int section) const;
    QCheckBox* DayBox(int day) const;
    QCheckBox* CopyAllBox() const;
    QAbstractButton* OkButton() const;
    QAbstractButton* CancelButton() const;
    bool CopyFlag(int day) const { return day >= 0 && day < kWeekDays && m_copy[day]; }

public slots:
    void slot_onBtnOk();
    void slot_onBtnCancel();
    void slot_CheckAll();
    void slot_buttonClicked(QAbstractButton* button);

private:
    void InitTexts();
    void EnableOtherDays();

    std::unique_ptr<Ui::CTimeSect> m_ui;
    QButtonGroup* m_days = nullptr;
    TimeSection m_sections[kDaySections];
    int m_day = 0;
    WeekSectionTable* m_week = nullptr;
    bool m_copy[kWeekDays] = {};
    TourBackupPorts m_ports;
};
