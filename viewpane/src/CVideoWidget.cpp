/*
 * Builds one window of a video grid, a title strip above a picture area, and passes its events on
 * tagged with m_index so the grid knows which window they concern. SetBtnCheck, SetWndMesInfo and
 * ResetWnd do no work themselves: they emit signals that the constructor ties to this object's own
 * slots, where the change is made. The monitor, alarm and playback classes build on this base,
 * adding title buttons or handling further messages. Titles are kept in full in m_titleText, and
 * ShowTitle derives the visible text from them.
 */
#include "CVideoWidget.h"

#include "PictureButtons.h"
#include "QMyLabel.h"
#include "QSubWidget.h"
#include "StyleSettings.h"
#include "ViewPane.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocument>
#include <QVBoxLayout>

CVideoWidget::CVideoWidget(QWidget* parent, int index)
    : QFrame(parent)
    , m_index(index)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setObjectName(QStringLiteral("CVideoWidget"));
    setStyleSheet(StyleSettings::Instance()->m_widgetStyle);

    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);

    m_titleWidget = new QWidget(this);
    m_titleWidget->setObjectName(QStringLiteral("TitleWidget"));
    m_titleWidget->setFixedHeight(12);
    m_titleLayout = new QHBoxLayout(m_titleWidget);
    m_titleLayout->setSpacing(0);
    m_titleLayout->setContentsMargins(3, 0, 3, 0);
    m_titleLabel = new QLabel(m_titleWidget);
    // The title is a device's and a channel's name: shown as typed, never
    // read as markup.
    m_titleLabel->setTextFormat(Qt::PlainText);
    // The title takes the strip's width and ends in "..." when the window
    // is too narrow for it (the 64-window layout): ShowTitle.
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The filter lets the title be cut anew when the label's width or font changes.
    m_titleLabel->installEventFilter(this);
    m_titleLayout->addWidget(m_titleLabel);
    m_layout->addWidget(m_titleWidget);

    auto* bodyLayout = new QVBoxLayout();
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_subWidget = new QSubWidget(this, index);
    m_subWidget->setObjectName(QStringLiteral("SubWidget"));
    bodyLayout->addWidget(m_subWidget);
    m_layout->addLayout(bodyLayout);

    connect(m_subWidget, &QSubWidget::action, this, &CVideoWidget::slot_onMousePress);
    connect(m_subWidget, &QSubWidget::sig_sendPtzCommand, this, &CVideoWidget::slot_sendPtzCommand);
    connect(m_subWidget, &QSubWidget::sig_rightBtnClick, this, &CVideoWidget::slot_OnMouseRightClick);
    // The public setters reach their slots through these three connections. On the widget's own
    // thread the slot has finished when the setter returns.
    connect(this, &CVideoWidget::sig_setBtnCheck, this, &CVideoWidget::slot_setBtnCheck);
    connect(this, &CVideoWidget::sig_resetWnd, this, &CVideoWidget::slot_resetWnd);
    connect(this, &CVideoWidget::sig_wndMesInfo, this, &CVideoWidget::slot_wndMesInfo);
    connect(m_subWidget->Surface(), &QMyLabel::sig_sendClose, this, &CVideoWidget::slot_SendClose);

    // The window talks to the grid only if its parent is a CViewPane. Under another parent it
    // still works, but its signals reach no grid from here.
    if (auto* grid = qobject_cast<CViewPane*>(parent)) {
        connect(m_subWidget, &QSubWidget::sig_RectanglePoint, grid, &CViewPane::sig_RectanglePoint);
        connect(m_subWidget, &QSubWidget::sig_selectRegion, grid, &CViewPane::sig_SelectRegion);
        // These four connections are matched by text at run time. Renaming a signal or slot, or
        // changing its parameters, still compiles and shows up as a warning when the window is
        // created.
        connect(this, SIGNAL(sig_activWnd(int)), grid, SLOT(slot_setActiveWnd(int)));
        connect(this, SIGNAL(sig_OnBtnClick(int,Btn_type_EX)), grid, SLOT(slot_OnWndBtnClicked(int,Btn_type_EX)));
        connect(this, SIGNAL(sig_dbWndclick(int,int)), grid, SLOT(slot_dbWndClick(int,int)));
        connect(this, SIGNAL(sig_OnMouseRightBtnClick(int)), grid, SLOT(slot_OnRightMouseClick(int)));
        connect(this, &CVideoWidget::sig_sendPtzCommand, grid, &CViewPane::sig_SendPtzCommand);
        connect(this, &CVideoWidget::sig_RectanglePoint, grid, &CViewPane::sig_RectanglePoint);
    }
}

QMyLabel* CVideoWidget::GetSurface() const
{
    return m_subWidget->Surface();
}

// Works from the full m_titleText and not from the label's text, so widening the window brings a
// cut title back. The tool tip is set only while the title is cut.
void CVideoWidget::ShowTitle()
{
    const int room = m_titleLabel->width();
    const QFontMetrics fm(m_titleLabel->font());
    // Before the strip is laid out the whole title stands.
    const bool cut = room > 0 && fm.horizontalAdvance(m_titleText) > room;
    m_titleLabel->setText(cut ? fm.elidedText(m_titleText, Qt::ElideRight, room) : m_titleText);
    // A tool tip that looks like markup is drawn as such: the name goes in
    // escaped.
    m_titleLabel->setToolTip(cut ? Qt::convertFromPlainText(m_titleText) : QString());
}

bool CVideoWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The label already has its new width when Resize arrives, and polishing can bring another
    // font from the style sheet; both change how much text fits.
    if (watched == m_titleLabel && (event->type() == QEvent::Resize || event->type() == QEvent::Polish))
        ShowTitle();
    return QWidget::eventFilter(watched, event);
}

// Returns what the label shows, which may be the shortened title ending in dots.
QString CVideoWidget::LabelText() const
{
    return m_titleLabel->text();
}

void CVideoWidget::SetBtnCheck(Btn_type_EX button, bool on)
{
    emit sig_setBtnCheck(button, on);
}

void CVideoWidget::SetWndMesInfo(WndMessage_type type, int value, const QString& text)
{
    emit sig_wndMesInfo(type, value, text);
}

void CVideoWidget::ResetWnd()
{
    emit sig_resetWnd();
}

void CVideoWidget::SetFunctionParam(int mode)
{
    m_subWidget->SetFunctionParam(mode);
}

void CVideoWidget::SetPtzCursor(int index)
{
    m_subWidget->SetPtzCursor(index);
}

void CVideoWidget::SetActive(bool active)
{
    m_active = active;
    m_subWidget->SetActive(active);
    m_subWidget->update();
}

// Empty in the base class. A playback window starts with 1X, and after a reset the text stays
// empty until the next MSG_SPEED.
QString CVideoWidget::GetSpeedInfo()
{
    return m_speedInfo;
}

void CVideoWidget::slot_onMousePress(QSubWidget*)
{
    emit sig_activWnd(m_index);
}

void CVideoWidget::slot_OnMouseRightClick()
{
    emit sig_OnMouseRightBtnClick(m_index);
}

// Passes on the caller's n, where the neighbouring slots send m_index.
void CVideoWidget::slot_dbVideoWidget(int n, int rectangleMode)
{
    emit sig_dbWndclick(n, rectangleMode);
}

void CVideoWidget::slot_sendPtzCommand(int direction, int state)
{
    emit sig_sendPtzCommand(m_index, direction, state);
}

void CVideoWidget::slot_RectanglePoint(QPoint from, QPoint to)
{
    emit sig_RectanglePoint(m_index, from, to);
}

// Closing from the picture surface is reported as a stop click, so the grid handles both in the
// same place.
void CVideoWidget::slot_SendClose()
{
    emit sig_OnBtnClick(m_index, BTN_STOP);
}

void CVideoWidget::slot_setBtnCheck(Btn_type_EX, bool)
{
}

// Both title halves have to go along with the joined text. If one stayed, the next MSG_TITLE or
// MSG_TITLE2 would join it to the new half. ShowTitle follows the clearing, so label and tool tip
// become empty too.
void CVideoWidget::slot_resetWnd()
{
    m_subWidget->Reset();
    m_titleText.clear();
    m_title2.clear();
    m_title.clear();
    ShowTitle();
    m_speedInfo.clear();
}

// The title has two halves that arrive separately and in either order. Each message replaces its
// own half and keeps the other: "Gate" followed by " 2" as the second half shows "Gate 2".
// MSG_TEXT goes to the picture surface, and other types are ignored.
void CVideoWidget::slot_wndMesInfo(WndMessage_type type, int, QString text)
{
    switch (type) {
    case MSG_TITLE:
    case MSG_TITLE2:
        if (type == MSG_TITLE)
            m_title = text;
        else
            m_title2 = text;
        m_titleText = m_title + m_title2;
        ShowTitle();
        break;
    case MSG_TEXT:
        GetSurface()->SetMessage(text);
        break;
    default:
        break;
    }
}

CMonitorWidget::CMonitorWidget(QWidget* parent, int index)
    : CVideoWidget(parent, index)
{
    m_titleWidget->show();
}

void CMonitorWidget::slot_resetWnd()
{
    CVideoWidget::slot_resetWnd();
}

// Adds a stop button at the right end of the title strip, after the label, which takes the
// remaining width.
CAlarmWidget::CAlarmWidget(QWidget* parent, int index)
    : CVideoWidget(parent, index)
{
    m_stopBtn = new CVideoPicButton(m_titleWidget);
    m_stopBtn->setMaximumSize(18, 18);
    // The button can be reached with the Tab key, but a click does not take the focus.
    m_stopBtn->setFocusPolicy(Qt::TabFocus);
    m_stopBtn->setStyleSheet(QStringLiteral(
        "QToolButton{border:0px;}QToolButton:hover{border:1px solid #cccccc;border-radius:3px;}"));
    LoadPictureSet(m_stopBtn, QStringLiteral("ViewPane_Alarmstop_Btn"), false, QStringLiteral("PicSetting.Conf"));
    m_titleLayout->addWidget(m_stopBtn);
    connect(m_stopBtn, &QToolButton::clicked, this, &CAlarmWidget::slot_onStopClick);
}

void CAlarmWidget::slot_setBtnCheck(Btn_type_EX button, bool on)
{
    CVideoWidget::slot_setBtnCheck(button, on);
}

// The window is made active first, so the grid handles the stop with this window already selected.
void CAlarmWidget::slot_onStopClick()
{
    emit sig_activWnd(m_index);
    emit sig_OnBtnClick(m_index, BTN_STOP);
}

// Starts with the title strip hidden. The settings button sits inside the strip and so stays out
// of sight until the strip is shown.
CPlaybackWidget::CPlaybackWidget(QWidget* parent, int index)
    : CVideoWidget(parent, index)
{
    m_titleWidget->hide();
    m_configBtn = new CPictureIcon(m_titleWidget);
    m_configBtn->setMaximumSize(18, 18);
    m_configBtn->setFocusPolicy(Qt::TabFocus);
    m_configBtn->setStyleSheet(QStringLiteral(
        "QToolButton{border:0px;}QToolButton:hover{border:1px solid #cccccc;border-radius:3px;}"));
    m_configBtn->SetIcon(QStringLiteral("configIcon"), false, QStringLiteral("IconSetting.Conf"));
    m_titleLayout->addWidget(m_configBtn);
    connect(m_configBtn, &QToolButton::clicked, this, &CPlaybackWidget::slot_configClicked);
    m_speedInfo = QStringLiteral("1X");
}

// Same order as the alarm window's stop: activate, then report the click.
void CPlaybackWidget::slot_configClicked()
{
    emit sig_activWnd(m_index);
    emit sig_OnBtnClick(m_index, BTN_CONFIG);
}

// The code is the speed times 1024: 128 / 1024 is 1/8 and 2048 / 1024 is 2. Zero also counts as
// normal speed. A code outside the list gives an empty text.
QString SpeedText(int code)
{
    switch (code) {
    case 128:
        return QCoreApplication::translate("CPlaybackWidget", "1/8X");
    case 256:
        return QCoreApplication::translate("CPlaybackWidget", "1/4X");
    case 512:
        return QCoreApplication::translate("CPlaybackWidget", "1/2X");
    case 0:
    case 1024:
        return QCoreApplication::translate("CPlaybackWidget", "1X");
    case 2048:
        return QCoreApplication::translate("CPlaybackWidget", "2X");
    case 4096:
        return QCoreApplication::translate("CPlaybackWidget", "4X");
    case 8192:
        return QCoreApplication::translate("CPlaybackWidget", "8X");
    default:
        return QString();
    }
}

// Takes the speed from value and ignores text for that message. An unlisted code, such as 300,
// clears the stored speed. Other messages go to the base class, which handles titles and surface
// text.
void CPlaybackWidget::slot_wndMesInfo(WndMessage_type type, int value, QString text)
{
    if (type == MSG_SPEED) {
        m_speedInfo = SpeedText(value);
        return;
    }
    CVideoWidget::slot_wndMesInfo(type, value, text);
}
