/*
 * Shows the newest image handed to slot_FrameChange and counts what arrives and what gets painted.
 * The constructor enters the widget in a set of live surfaces and attaches its window; Report then
 * tells that window the global rectangle, screen, pixel ratio and visibility. Reports come from
 * the widget's own events and, through an event filter, from those of its top-level window, whose
 * moves also shift the surface on screen. The set has no lock and belongs to the GUI thread.
 */
#include "tests/media/TestSurface.h"

#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <set>

#include "media/RenderWindow.h"

std::atomic<int> TestSurface::paintedAfterDeath{0};
std::atomic<int> TestSurface::framesToDead{0};

namespace {
// The surfaces alive now (GUI thread only).
std::set<const TestSurface*>& Alive()
{
    static std::set<const TestSurface*> alive;
    return alive;
}
} // namespace

TestSurface::TestSurface(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    Alive().insert(this);
    m_window = CRenderWindow::Attach(this);
}

TestSurface::~TestSurface()
{
    m_dying = true;
    Alive().erase(this);
    if (m_watchedTop)
        m_watchedTop->removeEventFilter(this);
}

uint32_t TestSurface::Key() const
{
    return m_window ? m_window->Key() : 0;
}

void TestSurface::Report()
{
    if (!m_window)
        return;
    QWidget* top = window();
    // A surface that is its own top level needs no filter, as its own handlers already report.
    // After a reparent the filter moves to the new top on the next report.
    if (top != this && top != m_watchedTop) {
        if (m_watchedTop)
            m_watchedTop->removeEventFilter(this);
        m_watchedTop = top;
        top->installEventFilter(this);
    }
    SurfaceWindowState state;
    state.client = QRect(mapToGlobal(QPoint(0, 0)), size());
    if (QWindow* handle = top->windowHandle())
        if (QScreen* screen = handle->screen())
            state.screen = screen->name();
    state.pixelRatio = devicePixelRatioF();
    state.visible = isVisible();
    state.minimized = top->isMinimized();
    m_window->ReportState(state);
}

void TestSurface::slot_FrameChange(QImage frame)
{
    // The destructor takes the surface out of the set first, so a frame arriving from then on is
    // counted, not stored.
    if (!Alive().count(this)) {
        ++framesToDead;
        return;
    }
    ++m_received;
    if (!frame.isNull())
        ++m_nonNull;
    m_frame = frame;
    m_unpainted = !frame.isNull();
    if (onFrame)
        onFrame(frame);
    update();
}

void TestSurface::paintEvent(QPaintEvent*)
{
    if (m_dying)
        ++paintedAfterDeath;
    ++m_paints;
    QPainter painter(this);
    if (m_frame.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    const QSize device = size() * devicePixelRatioF();
    if (m_frame.size() == device)
        painter.drawImage(QRect(QPoint(0, 0), size()), m_frame);
    else
        painter.drawImage(rect(), m_frame);
    // Qt may repaint the same image, for instance after an expose, so the flag lets only the first
    // paint count and call onPaint.
    if (m_unpainted) {
        m_unpainted = false;
        ++m_painted;
        if (onPaint)
            onPaint(m_frame);
    }
}

void TestSurface::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    Report();
}

void TestSurface::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Report();
}

void TestSurface::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Report();
}

void TestSurface::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    Report();
}

void TestSurface::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Report();
}

bool TestSurface::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedTop) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            Report();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
