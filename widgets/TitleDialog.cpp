/*
 * Builds a frameless dialog from a title bar stacked on a content frame, styled with values from
 * CAppContext, and lets the user move windows by dragging. Both classes drag alike: a left press
 * stores the window and pointer positions, each move adds the pointer's offset to the stored
 * window position, and the left release ends the drag. They differ in what they move: the dialog
 * itself, or the frame's grandparent widget.
 */
#include "widgets/TitleDialog.h"

#include "core/AppContext.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QMouseEvent>
#include <QVBoxLayout>

CTitleDialog::CTitleDialog(QWidget* parent)
    : QDialog(parent)
{
    // The sheet below selects by this name, which keeps its border off child widgets and other
    // dialogs.
    setObjectName(QStringLiteral("CTitleDialog"));
    CAppContext* hub = CAppContext::Instance();
    // The colour text ends with its own semicolon; the sheets add theirs.
    QString border = hub->Style().m_borderColorText;
    if (border.endsWith(QLatin1Char(';')))
        border.chop(1);
    const QString background = hub->StyleValue(QStringLiteral("/MultiView/POP_BKGround"));
    setStyleSheet(QStringLiteral("QDialog#CTitleDialog{border: 1px solid %1;border-radius:1px;%2}").arg(border, background));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);

    m_pMainLayout = new QVBoxLayout(this);
    m_pMainLayout->setContentsMargins(0, 0, 0, 0);
    m_pMainLayout->setSpacing(0);
    m_pMainLayout->setAlignment(Qt::AlignTop);
    // The layout makes the bar a child of the dialog although it is a member. That works because
    // members are destroyed before the QDialog base deletes its children, and each leaves its
    // parent as it goes. The button and label must go before the bar, which would otherwise delete
    // them as its own children.
    m_pMainLayout->addWidget(&m_titleBar);

    QFrame* content = new QFrame(this);
    content->setObjectName(QStringLiteral("background"));
    content->setStyleSheet(QStringLiteral("QFrame#background{border: 1px solid %1;border-top:0px;"
                                          "border-bottom-left-radius:0px;border-bottom-right-radius:0px;%2}")
                               .arg(border, background));
    m_pMainLayout->addWidget(content);
    m_pContentLayout = new QVBoxLayout(content);
    m_pContentLayout->setContentsMargins(0, 0, 0, 0);
    m_pContentLayout->setSpacing(0);

    QHBoxLayout* barLayout = new QHBoxLayout(&m_titleBar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    m_titleBar.setFixedHeight(23);
    m_titleBar.setObjectName(QStringLiteral("titlebar"));
    m_titleBar.setStyleSheet(
        QStringLiteral("QFrame#titlebar{border: 0px outset gray;border-bottom: 0px solid #cccccc;"
                       "border-top-left-radius:0px;border-top-right-radius:0px;%1}"
                       "QToolButton{border:0px;border-radius:3px;}QToolButton:hover{border:1px solid #cccccc;}")
            .arg(hub->StyleValue(QStringLiteral("/MultiView/TITLE_POPBKGround"))));
    barLayout->setContentsMargins(6, 1, 1, 2);

    m_closeButton.setFixedSize(21, 21);
    m_closeButton.setIcon(QIcon(hub->IconPath(QStringLiteral("close_gray"), QStringLiteral("MainWnd"))));
    m_titleLabel.setTextFormat(Qt::PlainText); // a title may carry a name
    barLayout->addWidget(&m_titleLabel);
    barLayout->addWidget(&m_closeButton);
    // Bound to a virtual slot, so a subclass that overrides it has its own version run on the
    // click.
    connect(&m_closeButton, &QToolButton::clicked, this, &CTitleDialog::slot_Closewindow);
    m_bDragging = false;
}

CTitleDialog::~CTitleDialog() = default;

void CTitleDialog::SetTitle(const QString& text)
{
    m_titleLabel.setText(text);
}

void CTitleDialog::SetCloseButtonVisible(bool visible)
{
    m_closeButton.setVisible(visible);
}

void CTitleDialog::slot_Closewindow()
{
    hide();
}

// Presses on the bar and its label arrive here too, with the position mapped to the dialog,
// because those widgets ignore them; the close button keeps its own left presses.
void CTitleDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (event->pos().y() < kDragZone)
        m_bDragging = true;
    m_windowPosAtPress = pos();
    m_mousePosAtPress = event->globalPos();
}

void CTitleDialog::mouseMoveEvent(QMouseEvent* event)
{
    // Measured from the press, not from the last move, so no error adds up: window at (100, 80),
    // press at (150, 90), pointer now at (170, 95) moves the window to (120, 85).
    if (m_bDragging)
        move(m_windowPosAtPress + (event->globalPos() - m_mousePosAtPress));
}

void CTitleDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_bDragging = false;
    QWidget::mouseReleaseEvent(event);
}

CTopMoveWiget::CTopMoveWiget(QWidget* parent)
    : QFrame(parent)
{
}

CTopMoveWiget::~CTopMoveWiget() = default;

QWidget* CTopMoveWiget::MovedWindow() const
{
    QWidget* p = parentWidget();
    return p ? p->parentWidget() : nullptr;
}

void CTopMoveWiget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The position counts from this frame's own top edge, so a strip less than 50 pixels high can
    // be dragged by its whole height.
    if (event->pos().y() < CTitleDialog::kDragZone)
        m_bDragging = true;
    if (QWidget* w = MovedWindow())
        m_windowPosAtPress = w->pos();
    m_mousePosAtPress = event->globalPos();
}

void CTopMoveWiget::mouseMoveEvent(QMouseEvent* event)
{
    // Looked up afresh at each move, so a frame without a grandparent does nothing, and a
    // full-screen window stays in place.
    QWidget* w = MovedWindow();
    if (!m_bDragging || !w || w->isFullScreen())
        return;
    w->move(m_windowPosAtPress + (event->globalPos() - m_mousePosAtPress));
}

void CTopMoveWiget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_bDragging = false;
    QWidget::mouseReleaseEvent(event);
}
