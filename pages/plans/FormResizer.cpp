/*
 * Turns a left-button drag on an edge handle into a new size for the widget. A press records size
 * and pointer point, each move works the size out afresh from those two, and the release sends a
 * signal that the resizer passes on as its own. The frame fills the resizer through a layout; the
 * handles stand outside it, so a resize has to place them again.
 */
#include "pages/plans/FormResizer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The shape follows what a drag changes, not the handle's place: top-right changes only the width,
// bottom-left only the height.
Qt::CursorShape CursorOf(HandleDirection d)
{
    switch (d) {
    case HANDLE_TOP_RIGHT:
    case HANDLE_RIGHT: return Qt::SizeHorCursor;
    case HANDLE_BOTTOM_RIGHT: return Qt::SizeFDiagCursor;
    case HANDLE_BOTTOM:
    case HANDLE_BOTTOM_LEFT: return Qt::SizeVerCursor;
    default: return Qt::ArrowCursor;
    }
}

} // namespace

SizeHandleRect::SizeHandleRect(QWidget* parent, HandleDirection direction, QWidget* resizable)
    : QWidget(parent), m_direction(direction), m_resizable(resizable)
{
    setFixedSize(10, 10);
    setBackgroundRole(QPalette::Text);
    setAutoFillBackground(true);
    setMouseTracking(false);
    setCursor(CursorOf(direction));
}

void SizeHandleRect::setState(HandleState state)
{
    if (state == m_state)
        return;
    if (state == HANDLE_OFF) {
        hide();
    } else if (state == HANDLE_INACTIVE || state == HANDLE_ACTIVE) {
        show();
        raise();
    }
    m_state = state;
    update();
}

void SizeHandleRect::paintEvent(QPaintEvent*)
{
    if (m_state != HANDLE_INACTIVE && m_state != HANDLE_ACTIVE)
        return;
    QPainter p(this);
    p.setPen(m_state == HANDLE_INACTIVE ? Qt::red : Qt::blue);
    p.drawRect(0, 0, width() - 1, height() - 1);
}

void SizeHandleRect::mousePressEvent(QMouseEvent* event)
{
    // Accepted for any button, so that the press does not travel on to the resizer, where a
    // subclass may start a move.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    m_startSize = m_curSize = m_resizable->size();
    m_startPos = m_curPos = m_resizable->mapFromGlobal(event->globalPos());
}

void SizeHandleRect::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // Measured in the resizable widget, whose top-left corner stays put while the handle moves
    // with the edge. Press at (200, 100), pointer at (230, 120): the right handle makes the delta
    // (30, 0).
    m_curPos = m_resizable->mapFromGlobal(event->globalPos());
    QSize delta(m_curPos.x() - m_startPos.x(), m_curPos.y() - m_startPos.y());
    switch (m_direction) {
    case HANDLE_TOP_RIGHT:
    case HANDLE_RIGHT: delta.setHeight(0); break;
    case HANDLE_BOTTOM_RIGHT: break;
    case HANDLE_BOTTOM:
    case HANDLE_BOTTOM_LEFT: delta.setWidth(0); break;
    default: return;   // the top-left, top and left handles change nothing
    }
    // Also a pointer back where it started: the size goes back with it.
    tryResize(delta);
}

void SizeHandleRect::tryResize(const QSize& delta)
{
    QSize n = m_startSize + delta;
    // The maximum comes last and wins over the minimums. From 200 by 150 with delta (-180, 0) and
    // a minimum of 100 by 80, width 20 becomes 100.
    n = n.expandedTo(m_resizable->minimumSizeHint());
    n = n.expandedTo(m_resizable->minimumSize());
    n = n.boundedTo(m_resizable->maximumSize());
    if (n == m_resizable->size())
        return;
    m_resizable->resize(n);
    m_curSize = m_resizable->size();
}

void SizeHandleRect::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    event->accept();
    if (m_startSize != m_curSize)
        emit mouseButtonReleased(QRect(0, 0, m_startPos.x(), m_startPos.y()),
                                 QRect(0, 0, m_curPos.x(), m_curPos.y()));
}

FormResizer::FormResizer(QWidget* parent) : QWidget(parent)
{
    m_frame = new QFrame(this);
    auto* own = new QVBoxLayout(this);
    own->setContentsMargins(0, 0, 0, 0);
    own->addWidget(m_frame);
    auto* inner = new QVBoxLayout(m_frame);
    inner->setContentsMargins(0, 0, 0, 0);
    setWindowFlags(windowFlags() | Qt::SubWindow);
    setBackgroundRole(QPalette::Base);
    for (int d = HANDLE_TOP_LEFT; d <= HANDLE_LEFT; ++d) {
        auto* h = new SizeHandleRect(this, HandleDirection(d), this);
        connect(h, &SizeHandleRect::mouseButtonReleased, this, &FormResizer::formWindowSizeChanged);
        m_handles.push_back(h);
    }
    // A handle starts as HANDLE_OFF without having been hidden, and setState skips an unchanged
    // state. Going active first makes a later HANDLE_OFF really hide it.
    setState(HANDLE_ACTIVE);
    updateGeometry();
}

void FormResizer::setFormWindow(QWidget* window)
{
    QLayout* layout = m_frame->layout();
    if (layout->count() > 0)
        delete layout->takeAt(0);
    m_formWindow = window;
    if (window)
        layout->addWidget(window);
}

void FormResizer::setState(HandleState state)
{
    for (SizeHandleRect* h : m_handles)
        h->setState(state);
}

void FormResizer::updateGeometry()
{
    const QRect r = m_frame->geometry();
    const int x = r.x(), y = r.y(), w = r.width(), h = r.height();
    // Indexed by HandleDirection, so the order must match the enum. Subtracting 5 centres a 10 by
    // 10 handle: for a 200 by 100 frame at (0, 0) the right one goes to (195, 45).
    const QPoint at[8] = {{x - 5, y - 5},         {x + w / 2 - 5, y - 5}, {x + w - 5, y - 5},
                          {x + w - 5, y + h / 2 - 5}, {x + w - 5, y + h - 5}, {x + w / 2 - 5, y + h - 5},
                          {x - 5, y + h - 5},     {x - 5, y + h / 2 - 5}};
    for (SizeHandleRect* handle : m_handles)
        handle->move(at[handle->Direction()]);
}

void FormResizer::resizeEvent(QResizeEvent* event)
{
    // The layout places the frame when it handles the resize; place it now
    // so the handles follow at once.
    m_frame->setGeometry(rect());
    updateGeometry();
    QWidget::resizeEvent(event);
}
