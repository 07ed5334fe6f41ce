/*
 * Feeds each render window the place and state of its surface. AttachSurface prepares a surface;
 * MovesSurfaces then picks the events that call for a new Report.
 */
#include "pages/shell/SurfaceReport.h"

#include "media/RenderWindow.h"
#include "platform/ObjectRegistry.h"

#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace SurfaceReport {

bool MovesSurfaces(QEvent::Type type)
{
    switch (type) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        return true;
    default:
        return false;
    }
}

void Report(QWidget* surface, const QWidget* top)
{
    CRenderWindow* render = surface ? CRenderWindow::Attach(surface) : nullptr;
    if (!render)
        return;
    SurfaceWindowState state;
    // Global coordinates, so the value also changes when the top-level window moves and the
    // surface keeps its place in its parent.
    state.client = QRect(surface->mapToGlobal(QPoint(0, 0)), surface->size());
    // A top-level widget has no window handle until its native window exists; the screen name then
    // keeps its default.
    if (QWindow* handle = top->windowHandle())
        if (QScreen* screen = handle->screen())
            state.screen = screen->name();
    state.pixelRatio = surface->devicePixelRatioF();
    state.visible = surface->isVisible();
    state.minimized = top->isMinimized();
    render->ReportState(state);
}

uint32_t AttachSurface(QWidget* surface, QObject* filter)
{
    if (!surface)
        return 0;
    CRenderWindow::Attach(surface);
    if (filter)
        surface->installEventFilter(filter);
    return CObjectRegistry::Register<QWidget>(surface);
}

} // namespace SurfaceReport
