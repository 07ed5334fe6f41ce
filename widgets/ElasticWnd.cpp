/*
 * Shows or hides a panel's content when its title is clicked, and draws the title's open or closed
 * state. One left press works on two separate flags: the panel's event filter sees it first and
 * turns m_bExpanded, then the title's own mousePressEvent turns m_bChecked. Expand sets both from
 * one value through SyncTitle, and SetAlwaysExpanded goes through it to hold the panel open. The
 * panel becomes the parent of the title and content it is given, and deletes each when a new one
 * replaces it.
 */
#include "widgets/ElasticWnd.h"

#include "core/AppContext.h"
#include "widgets/KitColours.h"

#include <QDebug>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// The two flags pick one of four keys: checked and disabled together give "eladticck_disable".
QString TitlePicture(bool checked, bool disabled = false)
{
    QString key = checked ? QStringLiteral("eladticck") : QStringLiteral("eladtic");
    if (disabled)
        key += QStringLiteral("_disable");
    return CAppContext::Instance()->IconPath(key, QStringLiteral("MainWnd"));
}

// A disabled title's text is muted as every disabled text is.
QString DisabledTextRule(const QString& selector)
{
    return QStringLiteral("%1:disabled{color:%2;}").arg(selector, KitColours::DisabledText().name());
}
} // namespace

CEladticTitle::CEladticTitle(QWidget* parent)
    : QLabel(parent)
{
    BuildLayout(0);
    m_nPicMode = 1;
    setStyleSheet(QStringLiteral("QLabel#title{font-size:12px;color:#FFFFFF;}")
                  + DisabledTextRule(QStringLiteral("QLabel#title")));
}

CEladticTitle::CEladticTitle(const QString& text, int pictureMode)
    : QLabel(nullptr)
{
    // The text goes to the child label, not to the title's own QLabel text, so the title itself
    // paints only its background and arrow.
    m_label.setText(text);
    setObjectName(QStringLiteral("title"));
    BuildLayout(10);
    m_nPicMode = pictureMode;
    if (m_nPicMode != 0) {
        setStyleSheet(QStringLiteral("QFrame#title{font-size:12px;color:#FFFFFF;}")
                      + DisabledTextRule(QStringLiteral("QFrame#title")));
        setFixedHeight(20);
    } else {
        // Without a readable picture the title keeps its natural height.
        const QSize size = QImageReader(TitlePicture(false)).size();
        if (size.isValid() && size.height() > 0) {
            setMinimumHeight(size.height());
            setMaximumHeight(size.height());
        }
    }
}

CEladticTitle::~CEladticTitle() = default;

void CEladticTitle::BuildLayout(int leftMargin)
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(leftMargin, 0, 0, 0);
    // The layout makes m_label a child of the title, yet it is a member: it is destroyed before
    // the base class deletes its children, so it is not deleted twice.
    layout->addWidget(&m_label);
}

void CEladticTitle::SetText(const QString& text)
{
    m_nPicMode = 1;
    QFont f = m_label.font();
    f.setBold(true);
    m_label.setFont(f);
    m_label.setText(text);
    // The font and text must be set before this, because the fixed width below is taken from the
    // resized label.
    m_label.adjustSize();
    setFixedWidth(m_label.width());
}

void CEladticTitle::SetClickable(bool clickable)
{
    m_bClickable = clickable;
}

void CEladticTitle::setChecked(bool state)
{
    m_bChecked = state;
    // Emitted on every call, also when the state stays the same.
    emit checked(state);
    if (m_nPicMode == 0)
        setStyleSheet(QStringLiteral("QFrame#title{background-image:url(%1);} QLabel{font-size:12px;color:#FFFFFF;} "
                                     "QFrame#title:disabled{background-image:url(%2);}")
                          .arg(TitlePicture(state), TitlePicture(state, true))
                      + DisabledTextRule(QStringLiteral("QLabel")));
    update();
}

void CEladticTitle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_bClickable)
        return;
    setChecked(!m_bChecked);
    emit clicked();
}

void CEladticTitle::paintEvent(QPaintEvent* event)
{
    // The base paints first, so that the arrow lies on top of the background.
    QLabel::paintEvent(event);
    if (m_nPicMode == 0)
        return;
    QPainter p(this);
    p.setPen(Qt::NoPen);
    p.setBrush(QBrush(Qt::black, Qt::SolidPattern));
    const int w = width();
    // In a title 200 wide, checked gives (184,8), (191,8), (187,12), pointing down; unchecked
    // gives (190,9), (186,5), (186,13), pointing right.
    QPolygon arrow;
    if (m_bChecked)
        arrow << QPoint(w - 16, 8) << QPoint(w - 9, 8) << QPoint(w - 13, 12);
    else
        arrow << QPoint(w - 10, 9) << QPoint(w - 14, 5) << QPoint(w - 14, 13);
    p.drawPolygon(arrow);
}

CElasticWnd::CElasticWnd(QWidget* parent)
    : QWidget(parent)
{
    m_pLayout = new QVBoxLayout(this);
    m_pLayout->setContentsMargins(1, 0, 1, 0);
    m_pLayout->setSpacing(0);
    m_pLayout->setAlignment(Qt::AlignTop);
    qDebug() << "Eletic" << this;
}

CElasticWnd::~CElasticWnd()
{
    qDebug() << "delete Eletic" << this;
}

// The new title must not be the one already held, which is deleted before the new pointer is
// stored. Null just removes the title.
void CElasticWnd::SetTitleWidget(QWidget* title, bool isEladticTitle)
{
    if (m_pTitle) {
        m_pLayout->removeWidget(m_pTitle);
        delete m_pTitle;
        m_pTitle = nullptr;
    }
    m_bTitleIsEladtic = isEladticTitle;
    m_pTitle = title;
    if (!title)
        return;
    title->installEventFilter(this);
    m_pLayout->insertWidget(0, title);
    // A title given after the panel's state shows that state.
    if (m_bStateGiven)
        SyncTitle();
}

void CElasticWnd::SetContentWidget(QWidget* content)
{
    if (m_pContent) {
        m_pLayout->removeWidget(m_pContent);
        delete m_pContent;
        m_pContent = nullptr;
    }
    m_pContent = content;
    if (!content)
        return;
    // The layout gives the content its parent first: shown without one, it would open as a window
    // of its own.
    m_pLayout->addWidget(content);
    // The content takes the panel's state, whenever it comes: a panel
    // folded before its content was given keeps it folded.
    content->setVisible(m_bExpanded);
}

// Unlike a click, this does not emit expanded.
void CElasticWnd::Expand(bool expand)
{
    if (m_pContent)
        m_pContent->setVisible(expand);
    m_bExpanded = expand;
    m_bStateGiven = true;
    SyncTitle();
}

void CElasticWnd::SyncTitle()
{
    CEladticTitle* title = m_bTitleIsEladtic ? qobject_cast<CEladticTitle*>(m_pTitle) : nullptr;
    if (!title)
        return;
    title->setChecked(m_bExpanded);
    if (m_bAlwaysExpanded)
        title->SetClickable(false);
}

// Leaves m_bExpanded alone: eventFilter stores the returned value, so on a click the slots of
// expanded still read the old IsExpanded().
bool CElasticWnd::isExpanding(bool expand)
{
    if (m_pContent)
        m_pContent->setVisible(expand);
    if (expand)
        emit expanded(this);
    return expand;
}

void CElasticWnd::SetAlwaysExpanded(bool always)
{
    // Set before Expand, since SyncTitle reads it to stop the title from turning its own state on
    // a click.
    m_bAlwaysExpanded = always;
    if (!always)
        return;
    Expand(true);
}

void CElasticWnd::setSpacing(int spacing)
{
    m_pLayout->setSpacing(spacing);
}

void CElasticWnd::setMargin(int margin)
{
    m_pLayout->setContentsMargins(margin, margin, margin, margin);
}

bool CElasticWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pTitle
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (!m_bAlwaysExpanded)
            m_bExpanded = isExpanding(!m_bExpanded);
        emit sig_activeWidget();
    }
    // The base returns false, so the press still reaches the title, which then changes its arrow
    // or picture.
    return QWidget::eventFilter(watched, event);
}
