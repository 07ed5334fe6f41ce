/*
 * Moves video frames from decoder threads to the GUI surfaces that paint them. Present keeps a
 * frame as the single waiting one of its window and, unless the window is already listed, hands
 * the target to the courier, which posts one event per batch. On the GUI thread the courier takes
 * each listed target's newest frame and calls the surface's slot. Targets are shared and can
 * outlive their window, so the window's destructor detaches its target first. A separate locked
 * map finds a window's key from its surface address.
 */
#include "media/RenderWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/DebugOutput.h"

namespace {

const QEvent::Type kFrameWaiting = static_cast<QEvent::Type>(QEvent::registerEventType());

std::mutex g_surfacesMutex;
// An entry goes when its window is destroyed; left behind, it would give the dead window's key to
// a new object at the same address.
std::map<const void*, uint32_t> g_surfaces;   // surface -> window key

} // namespace

// The thread-safe side of a window: the reported state and the one frame that
// waits for the GUI thread.
class CRenderWindowTarget : public ISurfaceWindow, public std::enable_shared_from_this<CRenderWindowTarget>
{
public:
    explicit CRenderWindowTarget(CRenderWindow* window) : m_window(window) {}

    SurfaceWindowState State() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_state;
    }

    void Present(const QImage& frame) override;

    void SetState(const SurfaceWindowState& state)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = state;
    }

    // GUI thread: the waiting frame and the window it goes to (alive for the
    // rest of this GUI-thread call); false when nothing waits or the window
    // is gone.
    bool Take(QImage* frame, CRenderWindow** window)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared before the early return, because the courier has already taken this target off
        // its list. If it stayed set, Present would never queue the window again.
        m_queued = false;
        if (!m_waiting || !m_window)
            return false;
        *frame = m_frame;
        *window = m_window;
        m_frame = QImage();
        m_waiting = false;
        ++m_counters.delivered;
        return true;
    }

    void Detach()
    {
        // Shares the mutex with Present and Take: once this has run, new frames are dropped and a
        // target still in the courier's list yields nothing.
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
    bool m_queued = false;   // in the courier's list
    CRenderWindow::Counters m_counters;
};

// Carries the waiting frames of every window to the GUI thread: one event
// for all windows that got a frame since the GUI thread last looked, so that
// the decoder threads do not wake it once per window and frame.
class CFrameCourier : public QObject
{
public:
    // Made with the first window, on the GUI thread; lives as long as the
    // process.
    static CFrameCourier* Instance()
    {
        static CFrameCourier* courier = new CFrameCourier;
        return courier;
    }

    void Queue(std::shared_ptr<CRenderWindowTarget> target)
    {
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_waiting.push_back(std::move(target));
            // Only the first target since the last event posts a new one: four windows queued
            // before the GUI thread looks make one event and a list of four.
            if (!m_posted)
                post = m_posted = true;
        }
        if (post)
            QCoreApplication::postEvent(this, new QEvent(kFrameWaiting));
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != kFrameWaiting)
            return QObject::event(e);
        std::vector<std::shared_ptr<CRenderWindowTarget>> waiting;
        {
            // The list and the flag change under one lock, so a target queued afterwards lands in
            // the new list and posts its own event. Delivery runs without the lock, so decoder
            // threads can queue while slots paint.
            std::lock_guard<std::mutex> lock(m_mutex);
            waiting.swap(m_waiting);
            m_posted = false;
        }
        for (const auto& target : waiting) {
            QImage frame;
            CRenderWindow* window = nullptr;
            if (target->Take(&frame, &window))
                window->Deliver(frame);
        }
        return true;
    }

private:
    CFrameCourier()
    {
        // Qt delivers an object's events on the thread it lives in, so the courier must belong to
        // the application's thread wherever it was made.
        QCoreApplication* app = QCoreApplication::instance();
        if (app && thread() != app->thread())
            moveToThread(app->thread());
    }

    std::mutex m_mutex;
    std::vector<std::shared_ptr<CRenderWindowTarget>> m_waiting;
    bool m_posted = false;
};

// Runs on decoder threads. If frames A, B and C arrive before the GUI thread takes one, only C is
// delivered: presented rises by 3, coalesced by 2 and delivered by 1.
void CRenderWindowTarget::Present(const QImage& frame)
{
    bool queue = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_window)
            return;   // the surface is gone
        ++m_counters.presented;
        if (m_waiting)
            ++m_counters.coalesced;
        m_frame = frame;
        m_waiting = true;
        if (!m_queued)
            queue = m_queued = true;
    }
    // Queued after the target's lock is released, so the target's mutex and the courier's are
    // never held together and cannot deadlock.
    if (queue)
        CFrameCourier::Instance()->Queue(shared_from_this());
}

CRenderWindow* CRenderWindow::Attach(QObject* surface)
{
    if (!surface)
        return nullptr;
    // Makes repeated calls return the same window. The search stops at direct children so that a
    // window belonging to a nested surface is not taken for this one.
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
    // Creates the courier now, on the GUI thread, before a decoder thread can present to this
    // window.
    CFrameCourier::Instance();
    std::lock_guard<std::mutex> lock(g_surfacesMutex);
    g_surfaces[surface] = m_key.Key();
}

CRenderWindow::~CRenderWindow()
{
    m_target->Detach();
    std::lock_guard<std::mutex> lock(g_surfacesMutex);
    // Searched by key, since m_surface is already null when the surface's own destruction deletes
    // this child.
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
    // The shared pointer is copied inside the call, so the caller may keep the target after the
    // window is gone; Present then drops its frames.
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

void CRenderWindow::Deliver(const QImage& frame)
{
    // A direct call: the slot has finished with the frame when invoke returns to the courier's
    // loop.
    if (m_surface)
        m_slot.invoke(m_surface.data(), Qt::DirectConnection, Q_ARG(QImage, frame));
}
