#include "media/RenderWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <map>
#include <mutex>

#include "platform/DebugOutput.h"

namespace {

const QEvent::Type kFrameWaiting = static_cast<QEvent::Type>(QEvent::registerEventType());

std::mutex g_surfacesMutex;
std::map<const void*, uint32_t> g_surfaces;   // surface -> window key

} // namespace

// The thread-safe side of a window: the reported state and the one frame that
// waits for the GUI thread.
class CRenderWindowTarget : public ISurfaceWindow
{
public:
    explicit CRenderWindowTarget(CRenderWindow* window) : m_window(window) {}

    SurfaceWindowState State() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_state;
    }

    void Present(const QImage& frame) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_window)
            return;   // the surface is gone
        ++m_counters.presented;
        if (m_waiting)
            ++m_counters.coalesced;
        m_frame = frame;
        m_waiting = true;
        if (!m_posted) {
            // The window's destructor clears m_window under this mutex before
            // the window goes, and Qt drops the events of a deleted object.
            m_posted = true;
            QCoreApplication::postEvent(m_window, new QEvent(kFrameWaiting));
        }
    }

    void SetState(const SurfaceWindowState& state)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = state;
    }

    bool Take(QImage* frame)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted = false;
        if (!m_waiting)
            return false;
        *frame = m_frame;
        m_frame = QImage();
        m_waiting = false;
        ++m_counters.delivered;
        return true;
    }

    void Detach()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_window = nullptr;
        m_frame = QImage();
        m_waiting = false;
    }

    CRenderWindow::Counters Counters() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_counters;
    }

private:
    mutable std::mutex m_mutex;
    CRenderWindow* m_window;
    SurfaceWindowState m_state;
    QImage m_frame;
    bool m_waiting = false;
    bool m_posted = false;
    CRenderWindow::Counters m_counters;
};

CRenderWindow* CRenderWindow::Attach(QObject* surface)
{
    if (!surface)
        return nullptr;
    if (CRenderWindow* existing = surface->findChild<CRenderWindow*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    const QMetaObject* meta = surface->metaObject();
    const int index = meta->indexOfSlot(QMetaObject::normalizedSignature("slot_FrameChange(QImage)").constData());
    if (index < 0) {
        DebugPrint("CRenderWindow: the surface %s has no slot_FrameChange(QImage)", meta->className());
        return nullptr;
    }
    return new CRenderWindow(surface, meta->method(index));
}

CRenderWindow::CRenderWindow(QObject* surface, const QMetaMethod& slot)
    : QObject(surface)
    , m_surface(surface)
    , m_slot(slot)
    , m_target(std::make_shared<CRenderWindowTarget>(this))
{
    std::lock_guard<std::mutex> lock(g_surfacesMutex);
    g_surfaces[surface] = m_key.Key();
}

CRenderWindow::~CRenderWindow()
{
    m_target->Detach();
    std::lock_guard<std::mutex> lock(g_surfacesMutex);
    for (auto it = g_surfaces.begin(); it != g_surfaces.end(); ++it)
        if (it->second == m_key.Key()) {
            g_surfaces.erase(it);
            break;
        }
}

uint32_t CRenderWindow::KeyOfSurface(const void* surface)
{
    std::lock_guard<std::mutex> lock(g_surfacesMutex);
    auto it = g_surfaces.find(surface);
    return it == g_surfaces.end() ? 0 : it->second;
}

std::shared_ptr<ISurfaceWindow> CRenderWindow::TargetOf(uint32_t key)
{
    std::shared_ptr<ISurfaceWindow> target;
    CObjectRegistry::WithObject<CRenderWindow>(key, [&](CRenderWindow* w) { target = w->m_target; });
    return target;
}

std::shared_ptr<ISurfaceWindow> CRenderWindow::Target() const
{
    return m_target;
}

void CRenderWindow::ReportState(const SurfaceWindowState& state)
{
    m_target->SetState(state);
}

CRenderWindow::Counters CRenderWindow::Stats() const
{
    return m_target->Counters();
}

bool CRenderWindow::event(QEvent* e)
{
    if (e->type() != kFrameWaiting)
        return QObject::event(e);
    QImage frame;
    if (m_target->Take(&frame) && m_surface)
        m_slot.invoke(m_surface.data(), Qt::DirectConnection, Q_ARG(QImage, frame));
    return true;
}
