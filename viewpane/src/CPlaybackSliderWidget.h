// The day and hour timer slider of the playback bar: an hour scale of 60
// minutes above a day scale of 24 hours, both painted from the day's colours
// (one per second). Moving either thumb changes the selected time and the other
// scale follows. GUI thread only.

#ifndef VIEWPANE_CPLAYBACKSLIDERWIDGET_H
#define VIEWPANE_CPLAYBACKSLIDERWIDGET_H

#include "CTimerSlider.h"

#include <QFrame>

#include <memory>
#include <vector>

namespace Ui {
class CPlaybackSliderWidget;
}

// The colour of a second without recordings: grey 128, 128, 128.
constexpr quint32 kTimerResetColour = 0xFF808080u;

class CPlaybackSliderWidget : public QFrame
{
    Q_OBJECT

public:
    explicit CPlaybackSliderWidget(QWidget* parent = nullptr);
    ~CPlaybackSliderWidget() override;

    // 86400 colours; copied. Null is ignored.
    void SetTimerPeriod(const unsigned int* colours);
    // Ignored while a thumb is dragged, and for times outside 0:00:00 .. 24:00:00
    // or minutes and seconds outside 0 .. 59.
    void SetTimerSliderPose(short hour, short minute, short second);
    void GetSelectedTime(short& startHour, short& startMinute, short& startSecond, short& endHour,
                         short& endMinute, short& endSecond);
    void UpdateFromScale(QObject* scale, int seconds);

    CTimerSlider* HourScale() const;
    CTimerSlider* DayScale() const;
    quint32 DayColour(int second) const { return m_colours.at(static_cast<size_t>(second)); }

Q_SIGNALS:
    void sig_SliderMoved();
    void sig_SliderDbClicked();

public Q_SLOTS:
    void slot_SliderMoved(int seconds);
    void slot_SliderReleased(int seconds);
    void slot_MouseDbClicked(int seconds);

private:
    void LoadHourColours();

    std::unique_ptr<Ui::CPlaybackSliderWidget> ui;
    std::vector<quint32> m_colours;
    short m_hour = 0;
    short m_minute = 0;
    short m_second = 0;
};

#endif
