/*
 * Paints a caption over a button whose own text stays empty, so the base class draws the frame and
 * background and paintEvent adds the words. Enabled, checked and hover state together choose the
 * colour in CaptionColor. CaptionRect, which a subclass may override, sets the room for the text
 * and so also decides whether event has a cut caption to explain.
 */
#include "widgets/MyToolButton.h"

#include "core/AppContext.h"
#include "widgets/CutTextTips.h"
#include "widgets/KitColours.h"
#include "widgets/PlainText.h"

#include <QDebug>
#include <QHelpEvent>
#include <QPainter>

// The button is created without a parent, so its creator has to place it in a layout or give it
// one. The companion is neither owned nor watched here: it must stay alive as long as setChecked
// can be called.
CMyToolButton::CMyToolButton(const QString& caption, QWidget* companion)
    : QToolButton(nullptr)
    , m_caption(caption)
    , m_pCompanion(companion)
{
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    const CUiStyle& style = CAppContext::Instance()->Style();
    m_normalColor = style.m_subSideItemColor;
    m_checkedColor = style.m_subSideItemSelColor;
    const QColor border = style.m_subSideItemBorderColor;
    // Disabled, its caption is muted as every disabled text is, and its
    // edge is not drawn.
    const QColor off = KitColours::DisabledText();
    setStyleSheet(QString::asprintf("QToolButton{border:%dpx solid rgb(%d,%d,%d);color:rgb(%d,%d,%d);}"
                                    "QToolButton:disabled{border-color:transparent;color:rgb(%d,%d,%d);}",
                                    style.m_subSideItemBorder, border.red(), border.green(), border.blue(),
                                    m_normalColor.red(), m_normalColor.green(), m_normalColor.blue(), off.red(),
                                    off.green(), off.blue()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setFixedHeight(30);
    qDebug() << caption;
}

CMyToolButton::~CMyToolButton() = default;

void CMyToolButton::SetCaption(const QString& caption)
{
    m_caption = caption;
    update();
}

// Hides the base class's setChecked, which is not virtual. The companion and the bold font follow
// only calls made through CMyToolButton; a call through a QAbstractButton pointer changes the
// checked state alone.
void CMyToolButton::setChecked(bool checked)
{
    if (m_pCompanion)
        m_pCompanion->setVisible(checked);
    QFont f = font();
    f.setBold(checked);
    setFont(f);
    QToolButton::setChecked(checked);
}

void CMyToolButton::enterEvent(QEvent* event)
{
    m_bHovered = true;
    update();
    QToolButton::enterEvent(event);
}

void CMyToolButton::leaveEvent(QEvent* event)
{
    m_bHovered = false;
    update();
    QToolButton::leaveEvent(event);
}

QColor CMyToolButton::CaptionColor() const
{
    if (!isEnabled())
        return KitColours::DisabledText();
    if (isChecked() || m_bHovered)
        return m_checkedColor;
    // The sheet's text colour, as the painter's default pen would follow it.
    return palette().color(QPalette::ButtonText);
}

QRect CMyToolButton::CaptionRect() const
{
    // Ten pixels stay free on either side: a button 200 wide gives the caption 180, starting at x
    // = 10.
    return QRect(10, 0, width() - 20, height());
}

QString CMyToolButton::ShownCaption() const
{
    return OneLineText(m_caption);
}

bool CMyToolButton::IsCaptionCut() const
{
    // Uses the same caption, metrics and width as paintEvent; keep the two in step, or the tip
    // will not match what is painted.
    return CutCaption::IsCut(m_caption, fontMetrics(), CaptionRect().width());
}

void CMyToolButton::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    QPainter p(this);
    p.setPen(CaptionColor());
    const QRect room = CaptionRect();
    p.drawText(room, Qt::AlignLeft | Qt::AlignVCenter, CutCaption::Shown(m_caption, fontMetrics(), room.width()));
}

bool CMyToolButton::event(QEvent* event)
{
    // A caption cut with "…" is read whole under the pointer, unless the
    // button has a tool tip of its own.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        CutCaption::AnswerTip(this, static_cast<QHelpEvent*>(event), m_caption, IsCaptionCut());
        return true;
    }
    return QToolButton::event(event);
}
