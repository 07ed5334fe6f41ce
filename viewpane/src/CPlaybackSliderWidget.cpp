/*
 * Keeps one selected time in step on a day scale and an hour scale. Movements of either thumb and
 * times set from outside all go through UpdateFromScale, which stores hour, minute and second and
 * passes the position to the other scale. The day's colours are held here once; the hour scale
 * shows the slice of the selected hour, which is reloaded when that hour changes.
 */
#include "CPlaybackSliderWidget.h"

#include "ViewPaneEnv.h"
#include "ui_CPlaybackSliderWidget.h"

#include <algorithm>

CPlaybackSliderWidget::CPlaybackSliderWidget(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::CPlaybackSliderWidget)
    , m_colours(kSecondsPerDay, kTimerResetColour)
{
    ui->setupUi(this);
    m_hour = m_minute = m_second = 0;
    ui->m_hourWidget->Init(kSecondsPerHour, 1);
    ui->m_dayWidget->Init(kSecondsPerDay, 0);
    // Passes the widget's own grey buffer, which paints both scales without a copy.
    SetTimerPeriod(m_colours.data());
    for (CTimerSlider* scale : {ui->m_hourWidget, ui->m_dayWidget}) {
        connect(scale, &CTimerSlider::sig_SliderMoved, this, &CPlaybackSliderWidget::slot_SliderMoved);
        connect(scale, &CTimerSlider::sig_SliderReleased, this, &CPlaybackSliderWidget::slot_SliderReleased);
        connect(scale, &CTimerSlider::sig_MouseDbCLick, this, &CPlaybackSliderWidget::slot_MouseDbClicked);
    }
}

// Defined here because the unique_ptr needs the complete Ui class to delete it, and the header
// only declares that class.
CPlaybackSliderWidget::~CPlaybackSliderWidget()
{
    qCDebug(lcViewPane) << "~CPlaybackSliderWidget";
}

CTimerSlider* CPlaybackSliderWidget::HourScale() const
{
    return ui->m_hourWidget;
}

CTimerSlider* CPlaybackSliderWidget::DayScale() const
{
    return ui->m_dayWidget;
}

// Hour 13 starts at entry 13 * 3600 = 46800. The bound keeps the slice inside the day: hour 23
// ends exactly at entry 86400.
void CPlaybackSliderWidget::LoadHourColours()
{
    const int hour = qBound(0, static_cast<int>(m_hour), 23);
    ui->m_hourWidget->SetColors(m_colours.data() + static_cast<size_t>(hour) * kSecondsPerHour);
}

void CPlaybackSliderWidget::SetTimerPeriod(const unsigned int* colours)
{
    if (!colours)
        return;
    // The constructor passes m_colours itself, and std::copy must not be given a destination
    // inside its own source.
    if (colours != m_colours.data())
        std::copy(colours, colours + kSecondsPerDay, m_colours.begin());
    ui->m_dayWidget->SetColors(m_colours.data());
    LoadHourColours();
}

// On the day scale 49530 becomes 13:45:30, and the end, 86400, is held at 86399, so 23:59:59. The
// hour scale changes only minute and second, never the hour. Other senders are ignored.
void CPlaybackSliderWidget::UpdateFromScale(QObject* scale, int seconds)
{
    if (scale == ui->m_dayWidget) {
        const int s = qBound(0, seconds == kSecondsPerDay ? kSecondsPerDay - 1 : seconds, kSecondsPerDay - 1);
        const short hour = static_cast<short>(s / kSecondsPerHour);
        if (hour != m_hour) {
            m_hour = hour;
            LoadHourColours();
        }
        m_minute = static_cast<short>((s % kSecondsPerHour) / 60);
        m_second = static_cast<short>(s % 60);
        ui->m_hourWidget->slot_SetCurNum(seconds);
    } else if (scale == ui->m_hourWidget) {
        const int t = qBound(0, seconds, kSecondsPerHour - 1);
        m_minute = static_cast<short>(t / 60);
        m_second = static_cast<short>(t % 60);
        ui->m_dayWidget->slot_SetCurNum(seconds);
    }
}

void CPlaybackSliderWidget::slot_SliderMoved(int seconds)
{
    UpdateFromScale(sender(), seconds);
}

// Only the release is announced; while the thumb moves, the time changes without a signal.
void CPlaybackSliderWidget::slot_SliderReleased(int seconds)
{
    UpdateFromScale(sender(), seconds);
    emit sig_SliderMoved();
}

void CPlaybackSliderWidget::slot_MouseDbClicked(int)
{
    emit sig_SliderDbClicked();
}

void CPlaybackSliderWidget::SetTimerSliderPose(short hour, short minute, short second)
{
    if (hour < 0 || hour > 24 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return;
    // The hour check lets 24 through, and this sum then drops 24:00:01 and later. ms counts
    // seconds within the hour, not milliseconds.
    const int t = hour * kSecondsPerHour + minute * 60 + second;
    const int ms = minute * 60 + second;
    if (t > kSecondsPerDay || t < 0 || ui->m_hourWidget->IsDragging() || ui->m_dayWidget->IsDragging())
        return;
    UpdateFromScale(ui->m_dayWidget, t);
    ui->m_dayWidget->SetValue(t);
    UpdateFromScale(ui->m_hourWidget, ms);
}

// The thumb gives only the start; the end is fixed at the last second of the day.
void CPlaybackSliderWidget::GetSelectedTime(short& startHour, short& startMinute, short& startSecond,
                                            short& endHour, short& endMinute, short& endSecond)
{
    startHour = m_hour;
    startMinute = m_minute;
    startSecond = m_second;
    endHour = 23;
    endMinute = 59;
    endSecond = 59;
}
