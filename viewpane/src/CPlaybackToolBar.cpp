/*
 * Turns clicks and slider moves into signals and mirrors the playback state that is sent back.
 * Clicks arrive in OnWndBtnClicked, which tells the sender apart and emits a button code; the
 * sound and bar-switch buttons change the bar itself first. SetWndBtnState, SetToolBtnEnable and
 * the slider setters bring state in without emitting wndBtnClicked, so they cannot set off a
 * command. m_progressDrag keeps position updates away from a handle the user is holding, and
 * m_viewType records which of the two time sliders is visible. Hover texts are worked out when the
 * pointer enters a button.
 */
#include "CPlaybackToolBar.h"

#include "CLinSliderWidget.h"
#include "CPlaybackSliderWidget.h"
#include "LanguageMap.h"
#include "PictureButtons.h"
#include "StyleSettings.h"
#include "ViewPane.h"
#include "ViewPaneEnv.h"
#include "ui_CPlaybackToolBar.h"

#include <QCursor>
#include <QEvent>
#include <QToolTip>

#include <vector>

namespace {
const QString kPictures = QStringLiteral("PicSetting.Conf");
const QString kIcons = QStringLiteral("IconSetting.Conf");
} // namespace

CPlaybackToolBar::CPlaybackToolBar(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::CPlaybackToolBar)
{
    ui->setupUi(this);
    m_progressDrag = false;

    // Look.
    setStyleSheet(QStringLiteral("QWidget#CPlaybackToolBar{%1}")
                      .arg(StyleSettings::Instance()->StyleValue(QStringLiteral("/MultiView/SUB_BKGround"),
                                                                 QStringLiteral("OEMStyle.conf"))));
    // These eleven buttons share one slot, OnWndBtnClicked. A button added here also needs a
    // branch there, or its click is dropped.
    const QList<QToolButton*> buttons = {ui->m_playBtn,   ui->m_slowBtn,       ui->m_stopBtn, ui->m_quickBtn,
                                         ui->m_openBtn,   ui->m_screenshotBtn, ui->m_saveBtn, ui->m_audioBtn,
                                         ui->m_typeBtn,   ui->m_btn4,          ui->m_btn8};
    // Without focus a click here leaves the keyboard focus where it was.
    for (QToolButton* b : buttons)
        b->setFocusPolicy(Qt::NoFocus);
    ui->m_audioSlider->setFocusPolicy(Qt::NoFocus);
    // A checkable button flips by itself on a click, before clicked is emitted, so the slot and
    // its listeners already see the new state.
    ui->m_playBtn->setCheckable(true);
    ui->m_saveBtn->setCheckable(true);
    ui->m_audioBtn->setCheckable(true);
    LoadPictureSet(ui->m_playBtn, QStringLiteral("ViewPane_playpause_Chk"), true, kPictures);
    LoadPictureSet(ui->m_stopBtn, QStringLiteral("ViewPane_stop2_Btn"), true, kPictures);
    LoadPictureSet(ui->m_quickBtn, QStringLiteral("ViewPane_fast_Btn"), true, kPictures);
    LoadPictureSet(ui->m_slowBtn, QStringLiteral("ViewPane_slow_Btn"), true, kPictures);
    LoadPictureSet(ui->m_openBtn, QStringLiteral("ViewPane_open_Btn"), true, kPictures);
    LoadPictureSet(ui->m_screenshotBtn, QStringLiteral("ViewPane_playshot_Btn"), true, kPictures);
    LoadPictureSet(ui->m_saveBtn, QStringLiteral("ViewPane_save_Chk"), true, kPictures);
    LoadPictureSet(ui->m_typeBtn, QStringLiteral("ViewPane_Switch_bar"), true, kPictures);
    LoadPictureSet(ui->m_btn4, QStringLiteral("ViewPane_4_PLAYBACK"), true, kPictures);
    LoadPictureSet(ui->m_btn8, QStringLiteral("ViewPane_8_PLAYBACK"), true, kPictures);
    // Both stay connected while hidden, so making them visible is enough for their clicks to be
    // reported.
    ui->m_btn4->hide();
    ui->m_btn8->hide();
    ui->m_audioBtn->SetIcon(QStringLiteral("unaudio"), false, kIcons);
    ui->m_audioSlider->setRange(1, 10);
    // Without tracking, valueChanged comes at the end of a drag instead of at each step, so
    // voiceChanged carries the final volume.
    ui->m_audioSlider->setTracking(false);
    ui->m_fileTypeWidget->setRange(0, 1000);
    // The filter goes on the eight buttons for which TooltipFor has a text. The casts give the
    // list a single element type.
    for (QObject* b : {static_cast<QObject*>(ui->m_quickBtn), static_cast<QObject*>(ui->m_slowBtn),
                       static_cast<QObject*>(ui->m_playBtn), static_cast<QObject*>(ui->m_stopBtn),
                       static_cast<QObject*>(ui->m_openBtn), static_cast<QObject*>(ui->m_screenshotBtn),
                       static_cast<QObject*>(ui->m_saveBtn), static_cast<QObject*>(ui->m_typeBtn)})
        b->installEventFilter(this);

    // Connections.
    for (QToolButton* b : buttons)
        connect(b, &QToolButton::clicked, this, &CPlaybackToolBar::OnWndBtnClicked);
    connect(ui->m_audioSlider, &QSlider::valueChanged, this, &CPlaybackToolBar::voiceChanged);
    connect(ui->m_fileTypeWidget, &CLinSliderWidget::sliderReleased, this, &CPlaybackToolBar::slot_onBtnRelease);
    connect(ui->m_fileTypeWidget, &CLinSliderWidget::sliderPressed, this, &CPlaybackToolBar::slot_sliderPresed);
    connect(ui->m_timerTypeWidget, &CPlaybackSliderWidget::sig_SliderMoved, this,
            &CPlaybackToolBar::sig_TimerSliderMoved);
    connect(ui->m_timerTypeWidget, &CPlaybackSliderWidget::sig_SliderDbClicked, this,
            &CPlaybackToolBar::sig_TimerSliderDbClicked);

    // m_viewType starts as VIEW_PROGRESS. This call sets it to the timer view and hides the
    // progress slider, so the first click on m_typeBtn brings the progress slider up.
    ChangePlaybackViewType(VIEW_TIMER);
    qCDebug(lcViewPane) << this;
}

// Defined here because the header only forward-declares the Ui class, and unique_ptr needs the
// complete type to delete it.
CPlaybackToolBar::~CPlaybackToolBar()
{
    qCDebug(lcViewPane) << "~CPlaybackToolBar";
}

CVideoPicButton* CPlaybackToolBar::PlayButton() const { return ui->m_playBtn; }
CVideoPicButton* CPlaybackToolBar::SlowButton() const { return ui->m_slowBtn; }
CVideoPicButton* CPlaybackToolBar::StopButton() const { return ui->m_stopBtn; }
CVideoPicButton* CPlaybackToolBar::QuickButton() const { return ui->m_quickBtn; }
CVideoPicButton* CPlaybackToolBar::OpenButton() const { return ui->m_openBtn; }
CVideoPicButton* CPlaybackToolBar::ScreenshotButton() const { return ui->m_screenshotBtn; }
CVideoPicButton* CPlaybackToolBar::SaveButton() const { return ui->m_saveBtn; }
CVideoPicButton* CPlaybackToolBar::TypeButton() const { return ui->m_typeBtn; }
CVideoPicButton* CPlaybackToolBar::View4Button() const { return ui->m_btn4; }
CVideoPicButton* CPlaybackToolBar::View8Button() const { return ui->m_btn8; }
CPictureIcon* CPlaybackToolBar::AudioButton() const { return ui->m_audioBtn; }
QSlider* CPlaybackToolBar::AudioSlider() const { return ui->m_audioSlider; }
CLinSliderWidget* CPlaybackToolBar::ProgressSlider() const { return ui->m_fileTypeWidget; }
CPlaybackSliderWidget* CPlaybackToolBar::TimerSlider() const { return ui->m_timerTypeWidget; }

// Relies on sender(), so it has to run as a slot. Called directly, sender() is null, no branch
// matches and nothing is emitted.
void CPlaybackToolBar::OnWndBtnClicked()
{
    QObject* from = sender();
    if (from == ui->m_stopBtn) {
        emit wndBtnClicked(BTN_STOP);
    } else if (from == ui->m_screenshotBtn) {
        emit wndBtnClicked(BTN_CAPTURE);
    } else if (from == ui->m_saveBtn) {
        emit wndBtnClicked(BTN_RECORD);
    } else if (from == ui->m_audioBtn) {
        // The click has already flipped the check mark. This brings the icon and the volume slider
        // into line with it before listeners hear of the click.
        SetWndBtnState(BTN_AUDIO, ui->m_audioBtn->isChecked() ? 1 : 0);
        emit wndBtnClicked(BTN_AUDIO);
    } else if (from == ui->m_playBtn) {
        emit wndBtnClicked(BTN_PLAY);
    } else if (from == ui->m_quickBtn) {
        emit wndBtnClicked(BTN_FAST);
    } else if (from == ui->m_slowBtn) {
        emit wndBtnClicked(BTN_SLOW);
    } else if (from == ui->m_openBtn) {
        emit wndBtnClicked(BTN_OPEN);
    } else if (from == ui->m_typeBtn) {
        // The view changes before the signal goes out, so a listener that reads ViewType() gets
        // the new one.
        m_viewType = m_viewType == VIEW_PROGRESS ? VIEW_TIMER : VIEW_PROGRESS;
        ChangePlaybackViewType(m_viewType);
        emit wndBtnClicked(BTN_SWITCH_BAR);
    } else if (from == ui->m_btn4) {
        emit wndBtnClicked(BTN_VIEW4);
    } else if (from == ui->m_btn8) {
        emit wndBtnClicked(BTN_VIEW8);
    }
}

void CPlaybackToolBar::slot_sliderPresed()
{
    m_progressDrag = true;
}

// The flag is cleared before the signal, so a listener that answers with SetProgressValue is not
// ignored. The position, 0 to 1000, is reported on release and not during the drag.
void CPlaybackToolBar::slot_onBtnRelease()
{
    m_progressDrag = false;
    emit playposeChanged(ui->m_fileTypeWidget->value());
}

// Shows a state without acting on it: setChecked does not emit clicked. Zero means off and other
// values mean on, except that -1 disables the record button. Buttons without a case are ignored.
void CPlaybackToolBar::SetWndBtnState(Btn_type_EX button, int state)
{
    switch (button) {
    case BTN_RECORD:
        // The check mark is left as it is. Later calls here do not enable the button again;
        // SetToolBtnEnable(true, ...) does.
        if (state == -1)
            ui->m_saveBtn->SetEnabled(false);
        else
            ui->m_saveBtn->setChecked(state != 0);
        break;
    case BTN_AUDIO:
        ui->m_audioBtn->SetIcon(state != 0 ? QStringLiteral("audio") : QStringLiteral("unaudio"), false, kIcons);
        ui->m_audioBtn->setChecked(state != 0);
        ui->m_audioSlider->setEnabled(state != 0);
        break;
    case BTN_PLAY:
        ui->m_playBtn->setChecked(state != 0);
        break;
    default:
        break;
    }
}

// Disabling also resets the bar: play and record are unchecked, both sliders go to zero and the
// timer colours are replaced. Enabling leaves check marks and positions alone. Sound has its own
// flag and can be off while playback is on.
void CPlaybackToolBar::SetToolBtnEnable(bool enable, bool audioEnable)
{
    if (!enable) {
        ui->m_saveBtn->setChecked(false);
        ui->m_playBtn->setChecked(false);
        // Sets the slider directly, past the drag check in SetProgressValue, so the reset is not
        // dropped while the handle is held.
        ui->m_fileTypeWidget->setValue(0);
        ui->m_timerTypeWidget->SetTimerSliderPose(0, 0, 0);
        // One colour for each second of the day: 86400 entries of 4 bytes are about 345 KB, held
        // on the heap by the vector rather than on the stack.
        const std::vector<unsigned int> grey(kSecondsPerDay, kTimerResetColour);
        ui->m_timerTypeWidget->SetTimerPeriod(grey.data());
    }
    if (!audioEnable)
        SetWndBtnState(BTN_AUDIO, 0);
    // m_openBtn and m_typeBtn are left out on purpose of use: they keep working while playback is
    // disabled, so a file can still be opened.
    for (CVideoPicButton* b : {ui->m_playBtn, ui->m_stopBtn, ui->m_quickBtn, ui->m_slowBtn, ui->m_saveBtn,
                               ui->m_screenshotBtn})
        b->SetEnabled(enable);
    ui->m_audioBtn->setEnabled(audioEnable);
    ui->m_audioSlider->setEnabled(audioEnable);
    ui->m_fileTypeWidget->setEnabled(enable);
}

// The slider clamps to its range, so 0 becomes 1 and 15 becomes 10. A changed value also emits
// voiceChanged, as a drag does; an equal value emits nothing, which ends a loop with a listener
// that calls back here.
void CPlaybackToolBar::SetVoiceValue(int volume)
{
    ui->m_audioSlider->setValue(volume);
}

// Updates are dropped during a drag, or the handle would jump away from the pointer. The next
// update after the release takes effect.
void CPlaybackToolBar::SetProgressValue(int position)
{
    if (!m_progressDrag)
        ui->m_fileTypeWidget->setValue(position);
}

// Any value other than VIEW_TIMER shows the progress slider, so exactly one of the two is set
// visible.
void CPlaybackToolBar::ChangePlaybackViewType(int view)
{
    m_viewType = view;
    ui->m_fileTypeWidget->setVisible(view != VIEW_TIMER);
    ui->m_timerTypeWidget->setVisible(view == VIEW_TIMER);
}

void CPlaybackToolBar::GetSelectedTime(short& startHour, short& startMinute, short& startSecond, short& endHour,
                                       short& endMinute, short& endSecond)
{
    ui->m_timerTypeWidget->GetSelectedTime(startHour, startMinute, startSecond, endHour, endMinute, endSecond);
}

void CPlaybackToolBar::SetTimerSliderPose(short hour, short minute, short second)
{
    ui->m_timerTypeWidget->SetTimerSliderPose(hour, minute, second);
}

// No length travels with the pointer. The reset in SetToolBtnEnable passes kSecondsPerDay entries,
// one per second.
void CPlaybackToolBar::SetTimerPeriod(const unsigned int* colours)
{
    ui->m_timerTypeWidget->SetTimerPeriod(colours);
}

// Builds the text anew on each call, so speed and play state are current. An empty result means no
// tooltip, and eventFilter relies on that.
QString CPlaybackToolBar::TooltipFor(QObject* button) const
{
    // The speed comes from the parent grid. Under another kind of parent the cast gives null and
    // the label stands without a speed.
    const auto speed = [this]() {
        auto* grid = qobject_cast<CViewPane*>(parentWidget());
        return grid ? grid->GetSpeedInfo() : QString();
    };
    if (button == ui->m_quickBtn)
        return TranslateText(QStringLiteral("Wnd.Quick:")) + speed();
    if (button == ui->m_slowBtn)
        return TranslateText(QStringLiteral("Wnd.Slow:")) + speed();
    if (button == ui->m_stopBtn)
        return TranslateText(QStringLiteral("Wnd.Stop"));
    if (button == ui->m_screenshotBtn)
        return TranslateText(QStringLiteral("Wnd.Snap"));
    if (button == ui->m_saveBtn)
        return TranslateText(QStringLiteral("Wnd.Record"));
    if (button == ui->m_openBtn)
        return TranslateText(QStringLiteral("Wnd.Open"));
    if (button == ui->m_typeBtn)
        return TranslateText(QStringLiteral("Wnd.Switch Bar"));
    // A checked button means playback is running, so the text names what a click would do next:
    // pause.
    if (button == ui->m_playBtn)
        return TranslateText(ui->m_playBtn->isChecked() ? QStringLiteral("Wnd.Pause") : QStringLiteral("Wnd.Play"));
    return QString();
}

// Shows the text as soon as the pointer enters, without the usual tooltip delay. The event is
// passed on to the base class and not swallowed, so the button still gets its own hover handling.
bool CPlaybackToolBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter) {
        const QString text = TooltipFor(watched);
        if (!text.isEmpty())
            QToolTip::showText(QCursor::pos(), text);
    } else if (event->type() == QEvent::Leave) {
        if (!TooltipFor(watched).isEmpty())
            QToolTip::hideText();
    }
    return QFrame::eventFilter(watched, event);
}
