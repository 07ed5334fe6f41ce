// The playback tool bar of a playback grid: play/pause, slow, stop, fast, open,
// snapshot, save clip, sound with volume, and the switch between the progress
// slider and the day and hour timer slider in its lower row. It reports clicks
// as Btn_type_EX codes, the released progress position, the volume and the
// timer slider's release and double click; the grid adds the active window.
// GUI thread only.

#ifndef VIEWPANE_CPLAYBACKTOOLBAR_H
#define VIEWPANE_CPLAYBACKTOOLBAR_H

#include "ViewPaneTypes.h"

#include <QFrame>

#include <memory>

namespace Ui {
class CPlaybackToolBar;
}
class CLinSliderWidget;
class CPictureIcon;
class CPlaybackSliderWidget;
class CVideoPicButton;
class QSlider;

class CPlaybackToolBar : public QFrame
{
    Q_OBJECT

public:
    explicit CPlaybackToolBar(QWidget* parent = nullptr);
    ~CPlaybackToolBar() override;

    void SetToolBtnEnable(bool enable, bool audioEnable);
    void SetWndBtnState(Btn_type_EX button, int state);
    void SetVoiceValue(int volume);
    void SetProgressValue(int position);
    void ChangePlaybackViewType(int view);
    void GetSelectedTime(short& startHour, short& startMinute, short& startSecond, short& endHour,
                         short& endMinute, short& endSecond);
    void SetTimerSliderPose(short hour, short minute, short second);
    void SetTimerPeriod(const unsigned int* colours);

    int ViewType() const { return m_viewType; }
    bool ProgressDragging() const { return m_progressDrag; }
    // The tooltip text the bar shows for one of its buttons (empty for others).
    QString TooltipFor(QObject* button) const;

    // The widgets, for tests.
    CVideoPicButton* PlayButton() const;
    CVideoPicButton* SlowButton() const;
    CVideoPicButton* StopButton() const;
    CVideoPicButton* QuickButton() const;
    CVideoPicButton* OpenButton() const;
    CVideoPicButton* ScreenshotButton() const;
    CVideoPicButton* SaveButton() const;
    CVideoPicButton* TypeButton() const;
    CVideoPicButton* View4Button() const;
    CVideoPicButton* View8Button() const;
    CPictureIcon* AudioButton() const;
    QSlider* AudioSlider() const;
    CLinSliderWidget* ProgressSlider() const;
    CPlaybackSliderWidget* TimerSlider() const;

Q_SIGNALS:
    void playposeChanged(int position);
    void voiceChanged(int volume);
    void wndBtnClicked(Btn_type_EX button);
    void sig_TimerSliderMoved();
    void sig_TimerSliderDbClicked();

public Q_SLOTS:
    void OnWndBtnClicked();
    void slot_sliderPresed();
    void slot_onBtnRelease();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::CPlaybackToolBar> ui;
    bool m_progressDrag = false;
    int m_viewType = VIEW_PROGRESS;
};

#endif
