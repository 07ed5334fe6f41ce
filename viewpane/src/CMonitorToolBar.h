// The live-view tool bar of a live grid: stop, snapshot, record all, stop all
// recording, sound on/off with a volume slider for the active window, and the
// layout choices 1, 4, 6, 8, 9, 16 (buttons) and 25, 36, 49, 64 (menu). It
// reports clicks as Btn_type_EX codes and window counts; the grid adds the
// active window. GUI thread only.

#ifndef VIEWPANE_CMONITORTOOLBAR_H
#define VIEWPANE_CMONITORTOOLBAR_H

#include "ViewPaneTypes.h"

#include <QFrame>
#include <QMenu>

#include <memory>

class QAction;
class QActionGroup;
class QSlider;
class QToolButton;
class CPictureIcon;

// The volume pop-up of the live bar: one vertical slider, 1 to 10. It has no
// parent; the bar that made it deletes it.
class CVoiceControl : public QMenu
{
public:
    CVoiceControl();
    QSlider* Slider() const { return m_slider; }

private:
    QSlider* m_slider;
};

class CMonitorToolBar : public QFrame
{
    Q_OBJECT

public:
    explicit CMonitorToolBar(QWidget* parent = nullptr);
    ~CMonitorToolBar() override;

    void SetShowWndNo(int count);
    void setWndBtnState(Btn_type_EX button, int state);
    void setVoiceValue(int volume);
    void SetToolBtnEnable(bool enable, bool audioEnable);

    // The widgets, for tests.
    CPictureIcon* StopButton() const { return m_stopBtn; }
    CPictureIcon* CaptureButton() const { return m_captureBtn; }
    CPictureIcon* RecordAllButton() const { return m_recordBtn; }
    CPictureIcon* StopAllRecordButton() const { return m_stopRecordBtn; }
    CPictureIcon* AudioButton() const { return m_audioBtn; }
    CPictureIcon* VolumeButton() const { return m_voiceBtn; }
    QSlider* VolumeSlider() const { return m_voiceSlider; }
    CVoiceControl* VoicePopup() const { return m_voiceControl.get(); }
    QToolButton* LayoutButton(int count) const;
    QToolButton* MoreButton() const { return m_moreBtn; }
    QAction* LayoutAction(int count) const;
    QToolButton* RememberedButton() const { return m_remembered; }

Q_SIGNALS:
    void changePageNum(int count);
    void wndBtnClicked(Btn_type_EX button);
    void voiceChanged(int volume);

public Q_SLOTS:
    void onFrameButtonClick(QAction* action);
    void OnWndBtnClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Every button with a text shows it beside its icon where the bar has
    // room for the whole text, else its icon only (never a cut text); the
    // text is its tool tip in both cases. The longest texts give way first.
    void FitTextButtons();
    int m_textMinWidth[5] = {};   // the style's widths of the text buttons
    int m_textMaxWidth[5] = {};

    std::unique_ptr<CVoiceControl> m_voiceControl;
    CPictureIcon* m_stopBtn;
    CPictureIcon* m_captureBtn;
    CPictureIcon* m_recordBtn;
    CPictureIcon* m_stopRecordBtn;
    CPictureIcon* m_audioBtn;
    CPictureIcon* m_voiceBtn;
    QSlider* m_voiceSlider;
    QToolButton* m_layoutBtns[6];
    QToolButton* m_moreBtn;
    QMenu* m_moreMenu;
    QActionGroup* m_actionGroup;
    QAction* m_actions[10];
    QToolButton* m_remembered = nullptr;
};

#endif
