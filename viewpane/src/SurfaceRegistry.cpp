/*
 * Carries frames and end-of-file notices from other threads to the surfaces. PostFrame keeps just
 * the newest image for a surface and queues one event for it; TakeFrame fetches the image and lets
 * the next frame queue an event again. Every access to the table is made under g_mutex.
 */
#include "SurfaceRegistry.h"

#include "FrameSeam.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <mutex>
#include <unordered_map>

namespace viewpane {

namespace {
struct Entry {
    QObject* surface = nullptr;
    QImage pending;
    bool hasPending = false;
    bool eventPosted = false;
    int replaced = 0;
};

std::mutex g_mutex;
std::unordered_map<const void*, Entry>& Table()
{
    static std::unordered_map<const void*, Entry> table;
    return table;
}
} // namespace

void SurfaceRegistry::Add(const void* key, QObject* surface)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Entry entry;
    entry.surface = surface;
    Table()[key] = entry;
}

void SurfaceRegistry::Remove(const void* key)
{
    QImage dropped;   // freed after the lock is given back
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Table().find(key);
    if (it == Table().end())
        return;
    dropped = it->second.pending;
    Table().erase(it);
}

bool SurfaceRegistry::PostFrame(const void* key, const QImage& frame)
{
    // Declared before the lock, so it is destroyed after the unlock and freeing a large image does
    // not hold up other threads.
    QImage dropped;
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Table().find(key);
    if (it == Table().end())
        return false;
    Entry& e = it->second;
    if (e.hasPending)
        ++e.replaced;
    dropped = e.pending;
    e.pending = frame;
    e.hasPending = true;
    // Five frames posted before the first is taken queue one event; TakeFrame then returns the
    // fifth, with replaced at 4.
    if (!e.eventPosted) {
        e.eventPosted = true;
        // The surface cannot go while the lock is held: its destructor leaves
        // the table first. Events still queued for it are removed with it.
        QCoreApplication::postEvent(e.surface, new QEvent(kFrameReadyEvent));
    }
    return true;
}

bool SurfaceRegistry::PostFileEnd(const void* key)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Table().find(key);
    if (it == Table().end())
        return false;
    // postEvent takes over the event and just queues it, so no handler runs under the lock.
    QCoreApplication::postEvent(it->second.surface, new QEvent(kFileEndEvent));
    return true;
}

bool SurfaceRegistry::TakeFrame(const void* key, QImage& frame, int& replaced)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Table().find(key);
    replaced = 0;
    if (it == Table().end())
        return false;
    Entry& e = it->second;
    // Cleared even when nothing is waiting, or later frames would not queue an event again.
    e.eventPosted = false;
    if (!e.hasPending)
        return false;
    frame = e.pending;
    e.pending = QImage();
    e.hasPending = false;
    replaced = e.replaced;
    e.replaced = 0;
    return true;
}

int SurfaceRegistry::Count()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return static_cast<int>(Table().size());
}

} // namespace viewpane
