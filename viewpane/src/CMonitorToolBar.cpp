/*
 * Builds the live-view bar, turns clicks into signals and shows the states its owner sets. Buttons
 * and menu entries for the window counts share one exclusive action group, so a single slot
 * reports them all, while SetShowWndNo marks the count in use. The constructor sets look and texts
 * before it measures the text buttons; FitTextButtons relies on those stored widths at each resize
 * and show to choose between text and icon.
 */
#include "CMonitorToolBar.h"

#include "LanguageMap.h"
#include "PictureButtons.h"
#include "StyleSettings.h"
#include "ViewPaneEnv.h"

#include <QAction>
#include <QResizeEvent>
#include <QShowEvent>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {
// The index is shared: entries 0 to 5 belong to m_layoutBtns and kLayoutGroups, 6 to 9 exist only
// in the menu, and m_actions covers all ten. A new count must keep that split, since the loops
// below use 6 and 10 as fixed bounds.
const int kLayoutCounts[10] = {1, 4, 6, 8, 9, 16, 25, 36, 49, 64};
const char* const kLayoutGroups[6] = {"ViewPane_Wnd1_Chk", "ViewPane_Wnd4_Chk", "ViewPane_Wnd6_Chk",
                                      "ViewPane_Wnd8_Chk", "ViewPane_Wnd9_Chk", "ViewPane_Wnd16_Chk"};
const QString kIconFile = QStringLiteral("IconSetting.Conf");
} // namespace

CVoiceControl::CVoiceControl()
    : QMenu(nullptr)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    m_slider = new QSlider(Qt::Vertical, this);
    m_slider->setFixedHeight(100);
    m_slider->setRange(1, 10);
    m_slider->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_slider);
}

// The pop-up is made in the initialiser list because the body hands it to m_voiceBtn; setMenu
// takes no ownership, so the unique_ptr stays the owner.
CMonitorToolBar::CMonitorToolBar(QWidget* parent)
    : QFrame(parent)
    , m_voiceControl(new CVoiceControl())
{
    StyleSettings* style = StyleSettings::Instance();

    // Widgets.
    m_stopBtn = new CPictureIcon(this);
    m_captureBtn = new CPictureIcon(this);
    m_recordBtn = new CPictureIcon(this);
    m_stopRecordBtn = new CPictureIcon(this);
    m_audioBtn = new CPictureIcon(this);
    m_voiceBtn = new CPictureIcon(this);
    m_voiceBtn->setMenu(m_voiceControl.get());
    m_voiceBtn->setPopupMode(QToolButton::InstantPopup);
    m_voiceSlider = new QSlider(Qt::Horizontal, this);
    m_voiceSlider->setFixedWidth(100);
    // Same range as the pop-up's slider, so setVoiceValue can give one number to both.
    m_voiceSlider->setRange(1, 10);
    for (int i = 0; i < 6; ++i)
        m_layoutBtns[i] = new QToolButton(this);
    m_moreBtn = new QToolButton(this);
    m_moreMenu = new QMenu(m_moreBtn);
    m_moreBtn->setMenu(m_moreMenu);
    m_moreBtn->setPopupMode(QToolButton::InstantPopup);

    // Layout.
    setFixedHeight(style->m_barHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(style->m_barPlace);
    layout->addWidget(m_stopBtn);
    layout->addWidget(m_captureBtn);
    layout->addWidget(m_recordBtn);
    layout->addWidget(m_stopRecordBtn);
    layout->addWidget(m_audioBtn);
    layout->addWidget(m_voiceBtn);
    layout->addWidget(m_voiceSlider);
    // Hidden explicitly, so showing the bar does not bring it back, and FitTextButtons leaves it
    // out of the width sum. Its enabled state is still kept up to date.
    m_voiceBtn->hide();
    layout->addStretch(1);
    for (QToolButton* b : m_layoutBtns)
        layout->addWidget(b);
    layout->addWidget(m_moreBtn);

    m_actionGroup = new QActionGroup(this);
    m_actionGroup->setExclusive(true);
    for (int i = 0; i < 10; ++i) {
        m_actions[i] = new QAction(this);
        // The count travels with the action; onFrameButtonClick reads it back from here.
        m_actions[i]->setData(kLayoutCounts[i]);
        m_actions[i]->setCheckable(true);
        m_actionGroup->addAction(m_actions[i]);
        if (i < 6) {
            // With a default action the button follows the action's checked state and a click
            // triggers the action, so buttons and menu entries both arrive through the group's
            // triggered signal.
            m_layoutBtns[i]->setDefaultAction(m_actions[i]);
        } else {
            // The menu entries show their counts.
            m_actions[i]->setText(QString::number(kLayoutCounts[i]));
            m_moreMenu->addAction(m_actions[i]);
        }
    }
    m_recordBtn->setCheckable(false);
    m_stopRecordBtn->setCheckable(false);
    // Checkable, so a click has already toggled the button when OnWndBtnClicked asks for
    // isChecked.
    m_audioBtn->setCheckable(true);
    m_voiceBtn->setEnabled(false);
    for (QToolButton* b : {static_cast<QToolButton*>(m_stopBtn), static_cast<QToolButton*>(m_captureBtn),
                           static_cast<QToolButton*>(m_recordBtn), static_cast<QToolButton*>(m_stopRecordBtn),
                           static_cast<QToolButton*>(m_audioBtn), static_cast<QToolButton*>(m_voiceBtn)})
        b->setFocusPolicy(Qt::NoFocus);
    for (QToolButton* b : m_layoutBtns)
        b->setFocusPolicy(Qt::NoFocus);
    m_moreBtn->setFocusPolicy(Qt::NoFocus);
    m_voiceSlider->setFocusPolicy(Qt::NoFocus);

    // Look.
    m_stopBtn->SetIcon(QStringLiteral("stop"), false, kIconFile);
    m_captureBtn->SetIcon(QStringLiteral("snapshot"), false, kIconFile);
    m_recordBtn->SetIcon(QStringLiteral("record"), false, kIconFile);
    m_stopRecordBtn->SetIcon(QStringLiteral("unrecord"), false, kIconFile);
    m_audioBtn->SetIcon(QStringLiteral("unaudio"), false, kIconFile);
    setStyleSheet(style->m_barStyle);
    QFont bold = m_stopBtn->font();
    bold.setBold(true);
    for (CPictureIcon* b : {m_stopBtn, m_captureBtn, m_recordBtn, m_stopRecordBtn, m_audioBtn}) {
        b->setFont(bold);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    for (CPictureIcon* b : {m_stopBtn, m_captureBtn, m_audioBtn, m_voiceBtn}) {
        b->setMinimumWidth(style->m_stopBtnMinWidth);
        b->setMaximumWidth(style->m_stopBtnMaxWidth);
        b->setFixedHeight(style->m_stopBtnHeight);
    }
    for (CPictureIcon* b : {m_recordBtn, m_stopRecordBtn}) {
        b->setMinimumWidth(style->m_stopBtnMinWidth + 30);
        b->setMaximumWidth(style->m_stopBtnMaxWidth + 30);
        b->setFixedHeight(style->m_stopBtnHeight);
    }
    for (int i = 0; i < 6; ++i) {
        m_layoutBtns[i]->setFixedSize(style->m_oneScreenBtnWidth, style->m_oneScreenBtnHeight);
        m_layoutBtns[i]->setStyleSheet(
            style->ButtonStyleSheet(QLatin1String(kLayoutGroups[i]), false, QStringLiteral("PicSetting.Conf")));
    }
    m_moreBtn->setFixedSize(style->m_oneScreenBtnWidth, style->m_oneScreenBtnHeight);
    m_moreBtn->setStyleSheet(
        style->ButtonStyleSheet(QStringLiteral("ViewPane_WndM_Chk"), true, QStringLiteral("PicSetting.Conf")));

    // Texts.
    m_stopBtn->setText(TranslateText(QStringLiteral("ViewPane.Stop")));
    m_captureBtn->setText(TranslateText(QStringLiteral("ViewPane.Capture")));
    m_recordBtn->setText(TranslateText(QStringLiteral("ViewPane.AllRecord")));
    m_stopRecordBtn->setText(TranslateText(QStringLiteral("ViewPane.StopAllRecord")));
    m_audioBtn->setText(TranslateText(QStringLiteral("ViewPane.Audio")));
    // The style's widths hold while a button shows its text; its minimum is
    // its icon's, so the bar never holds its window wider (FitTextButtons).
    CPictureIcon* texts[5] = {m_stopBtn, m_captureBtn, m_recordBtn, m_stopRecordBtn, m_audioBtn};
    // Must come after the look and the texts: it saves the style's widths before the minimum is
    // overwritten, and the size hint depends on icon, font and text.
    for (int i = 0; i < 5; ++i) {
        CPictureIcon* b = texts[i];
        b->setToolTip(b->text());
        m_textMinWidth[i] = b->minimumWidth();
        m_textMaxWidth[i] = b->maximumWidth();
        const Qt::ToolButtonStyle was = b->toolButtonStyle();
        // The size hint follows the tool button style, so the button is switched to icon only for
        // the measurement and then put back.
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setMinimumWidth(b->sizeHint().width());
        b->setToolButtonStyle(was);
        b->SetPreferredWidth(m_textMinWidth[i]);
    }

    // Connections.
    connect(m_actionGroup, &QActionGroup::triggered, this, &CMonitorToolBar::onFrameButtonClick);
    for (CPictureIcon* b : {m_stopBtn, m_captureBtn, m_recordBtn, m_stopRecordBtn, m_audioBtn})
        connect(b, &QToolButton::clicked, this, &CMonitorToolBar::OnWndBtnClicked);
    connect(m_voiceControl->Slider(), &QSlider::valueChanged, this, &CMonitorToolBar::voiceChanged);
    connect(m_voiceSlider, &QSlider::valueChanged, this, &CMonitorToolBar::voiceChanged);

    qCDebug(lcViewPane) << "CMonitorToolBar():" << this;
}

// This body runs before the unique_ptr deletes the pop-up, and the child buttons go later still,
// in the base destructor; without the reset m_voiceBtn would outlive the menu it points to.
CMonitorToolBar::~CMonitorToolBar()
{
    qCDebug(lcViewPane) << "~CMonitorToolBar():" << this;
    // The pop-up has no parent: take it off the button before it goes.
    m_voiceBtn->setMenu(nullptr);
}

void CMonitorToolBar::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    FitTextButtons();
}

// A widget gets its style sheet and font applied at the latest when it is shown, which can change
// the size hints, so the fit is repeated here and not left to resizes alone.
void CMonitorToolBar::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    FitTextButtons();
}

// Measures the room the other widgets leave, then each text button with and without its text, and
// drops texts one at a time until the sum fits. With room 300, text widths 60, 70, 90, 110, 70
// (sum 400) and icons of 24, dropping index 3 gives 314 and index 2 gives 248, so the other three
// keep their texts.
void CMonitorToolBar::FitTextButtons()
{
    CPictureIcon* buttons[5] = {m_stopBtn, m_captureBtn, m_recordBtn, m_stopRecordBtn, m_audioBtn};
    // The width of everything else on the bar.
    int others = 0;
    int visible = 0;
    QLayout* bar = layout();
    for (int i = 0; bar && i < bar->count(); ++i) {
        // The stretch has no widget and is skipped here. Hidden widgets take neither width nor
        // spacing.
        QWidget* w = bar->itemAt(i)->widget();
        if (!w || w->isHidden())
            continue;
        // Counted before the text buttons are sorted out, because they need gaps too even though
        // their widths are summed separately.
        ++visible;
        if (std::find(std::begin(buttons), std::end(buttons), w) != std::end(buttons))
            continue;
        // The hint held between minimum and maximum; a widget of fixed width, such as the volume
        // slider with 100, counts with exactly that.
        others += qBound(w->minimumWidth(), w->sizeHint().width(), w->maximumWidth());
    }
    const int spacing = bar ? qMax(0, bar->spacing()) * qMax(0, visible - 1) : 0;
    const QMargins margins = bar ? bar->contentsMargins() : QMargins();
    const int room = contentsRect().width() - margins.left() - margins.right() - others - spacing;

    // What each button takes with its text (at least the style's width), and
    // with its icon only.
    int withText[5];
    int iconOnly[5];
    for (int i = 0; i < 5; ++i) {
        CPictureIcon* b = buttons[i];
        const Qt::ToolButtonStyle was = b->toolButtonStyle();
        // Clears the width the last pass asked for, so that it has no part in the new measurement.
        b->SetPreferredWidth(0);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        withText[i] = qMax(m_textMinWidth[i], b->sizeHint().width());
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        iconOnly[i] = b->sizeHint().width();
        b->setToolButtonStyle(was);
    }
    bool text[5] = {true, true, true, true, true};
    // Reads text by reference, so each call sees the texts dropped so far.
    auto total = [&] {
        int sum = 0;
        for (int i = 0; i < 5; ++i)
            sum += text[i] ? withText[i] : iconOnly[i];
        return sum;
    };
    // Longest texts give way first: stop all recording, record all, sound,
    // snapshot, stop.
    for (int i : {3, 2, 4, 1, 0}) {
        if (total() <= room)
            break;
        text[i] = false;
    }
    // The buttons ask for what they show; their minimum stays the icon's, so
    // the bar never holds its window wider than the window is.
    for (int i = 0; i < 5; ++i) {
        CPictureIcon* b = buttons[i];
        b->setMinimumWidth(iconOnly[i]);
        if (text[i]) {
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            b->SetPreferredWidth(withText[i]);
            // The style's maximum gives way to a longer text, for example in another language,
            // which would otherwise be cut.
            b->setMaximumWidth(qMax(m_textMaxWidth[i], withText[i]));
        } else {
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
            b->SetPreferredWidth(0);
            b->setMaximumWidth(qMax(iconOnly[i], m_textMinWidth[i]));
        }
    }
}

// Null for 25, 36, 49 and 64 as well, which have only a menu entry; LayoutAction finds those.
QToolButton* CMonitorToolBar::LayoutButton(int count) const
{
    for (int i = 0; i < 6; ++i) {
        if (kLayoutCounts[i] == count)
            return m_layoutBtns[i];
    }
    return nullptr;
}

QAction* CMonitorToolBar::LayoutAction(int count) const
{
    for (int i = 0; i < 10; ++i) {
        if (kLayoutCounts[i] == count)
            return m_actions[i];
    }
    return nullptr;
}

// Only reports the choice. m_remembered changes in SetShowWndNo, which the receiver has to call.
void CMonitorToolBar::onFrameButtonClick(QAction* action)
{
    if (action)
        emit changePageNum(action->data().toInt());
}

// One slot serves five buttons and tells them apart by sender(), so it has to run from their
// clicked signal. The bar's own state is set before the signal goes out, so a receiver that calls
// setWndBtnState has the last word.
void CMonitorToolBar::OnWndBtnClicked()
{
    QObject* from = sender();
    if (from == m_stopBtn) {
        emit wndBtnClicked(BTN_STOP);
    } else if (from == m_captureBtn) {
        emit wndBtnClicked(BTN_CAPTURE);
    } else if (from == m_recordBtn) {
        setWndBtnState(BTN_RECORD, 1);
        emit wndBtnClicked(BTN_RECORD);
    } else if (from == m_stopRecordBtn) {
        setWndBtnState(BTN_STOP_ALL_RECORD, 0);
        emit wndBtnClicked(BTN_STOP_ALL_RECORD);
    } else if (from == m_audioBtn) {
        setWndBtnState(BTN_AUDIO, m_audioBtn->isChecked() ? 1 : 0);
        emit wndBtnClicked(BTN_AUDIO);
    }
}

// Safe to call from a receiver of wndBtnClicked without a loop: setChecked emits no clicked, the
// one button signal connected here. Codes without a case are ignored.
void CMonitorToolBar::setWndBtnState(Btn_type_EX button, int state)
{
    switch (button) {
    case BTN_RECORD:
        if (state != 0)
            m_recordBtn->SetIcon(QStringLiteral("record"), false, kIconFile);
        else
            m_stopRecordBtn->SetIcon(QStringLiteral("unrecord"), false, kIconFile);
        break;
    case BTN_STOP_ALL_RECORD:
        m_stopRecordBtn->SetIcon(QStringLiteral("unrecord"), false, kIconFile);
        break;
    case BTN_AUDIO:
        m_audioBtn->SetIcon(state != 0 ? QStringLiteral("audio") : QStringLiteral("unaudio"), false, kIconFile);
        m_audioBtn->setChecked(state != 0);
        m_voiceBtn->setEnabled(state != 0);
        break;
    default:
        break;
    }
}

// Each slider whose value changes emits valueChanged, so a new volume also goes out as
// voiceChanged, once per slider. The sliders clamp to 1 to 10: 0 becomes 1.
void CMonitorToolBar::setVoiceValue(int volume)
{
    m_voiceControl->Slider()->setValue(volume);
    m_voiceSlider->setValue(volume);
}

void CMonitorToolBar::SetToolBtnEnable(bool enable, bool audioEnable)
{
    m_stopBtn->setEnabled(enable);
    m_captureBtn->setEnabled(enable);
    // The two buttons for all windows stay usable whatever the arguments say.
    m_recordBtn->setEnabled(true);
    m_stopRecordBtn->setEnabled(true);
    m_audioBtn->setEnabled(audioEnable);
    // Same rule as in setWndBtnState: volume only while sound is on, and here only if audio is
    // allowed too.
    m_voiceBtn->setEnabled(audioEnable && m_audioBtn->isChecked());
}

void CMonitorToolBar::SetShowWndNo(int count)
{
    if (m_remembered)
        m_remembered->setChecked(false);
    for (int i = 0; i < 6; ++i) {
        if (kLayoutCounts[i] == count) {
            // Set on the button as well as the action: when the same count comes again, the button
            // was just unchecked above while its action is still checked, so the action's
            // setChecked changes nothing and would not restore it.
            m_layoutBtns[i]->setChecked(true);
            m_actions[i]->setChecked(true);
            m_remembered = m_layoutBtns[i];
            return;
        }
    }
    for (int i = 6; i < 10; ++i) {
        if (kLayoutCounts[i] == count) {
            m_actions[i]->setChecked(true);
            m_remembered = m_moreBtn;
            return;
        }
    }
}
