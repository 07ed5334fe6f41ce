/*
 * Keeps one frame store per render target and draws planar YUV frames through it. Adding,
 * removing, playing and pausing are queued to the registry's thread; stopping, frames and
 * rectangles act at once on the calling thread, through a counted reference from FindWindowInfo. A
 * target must be added and then played before a frame is drawn, since Start makes the renderer.
 * The registry mutex guards the map and the list of released stores; each store's own mutex guards
 * its size, region and renderer. Stores own timers, so the last Release leaves deletion to the
 * store's thread.
 */
#include "media/NewPlayer.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <cstring>

#include "media/DDrawRander.h"
#include "media/QImageRender.h"
#include "media/RenderTarget.h"
#include "platform/DebugOutput.h"
#include "platform/SurfaceWindow.h"

namespace {

// Frames per second by speed index: FrameInterval turns index 4, the normal speed, into 1000 / 25
// = 40 ms. An index outside 0..8 would read past the table.
const int kRates[] = {1, 3, 6, 12, 25, 50, 100, 150, 200};
constexpr int kNormalSpeed = 4;

// A store with one reference held for a scope.
class StoreRef
{
public:
    // Takes over a reference already counted, such as the one FindWindowInfo added. It adds none
    // itself, so wrapping a borrowed pointer would release once too often.
    explicit StoreRef(CWndInfo* store) : m_store(store) {}
    ~StoreRef()
    {
        if (m_store)
            m_store->Release();
    }
    StoreRef(const StoreRef&) = delete;
    StoreRef& operator=(const StoreRef&) = delete;
    CWndInfo* operator->() const { return m_store; }
    explicit operator bool() const { return m_store != nullptr; }
    CWndInfo* get() const { return m_store; }

private:
    CWndInfo* m_store;
};

void MoveToGuiThread(QObject* object)
{
    // Without an application object the object stays on the thread that made it. Qt lets an object
    // be moved away only from the thread it lives in, so this is called while the object is being
    // constructed.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && object->thread() != app->thread())
        object->moveToThread(app->thread());
}

// A post routine of the application: runs in its destructor, on the GUI
// thread, before Qt drops the events still queued.
void FreeRegistryQueue()
{
    NewPlayer::Instance()->FreeQueued();
}

} // namespace

// ---- frame store ----------------------------------------------------------------

CWndInfo::CWndInfo(CRenderTarget* target)
    : m_target(target)
{
    // The store keeps its target alive as long as it lives itself.
    m_target->AddRef();
    // Qt timers can be started and killed only on the object's own thread, hence the move. The two
    // signals use Qt's automatic connection: emitted on that thread the slot runs at once, from
    // another thread it is queued. Both slots lock m_mutex, so the signals must be emitted without
    // holding it.
    MoveToGuiThread(this);
    connect(this, &CWndInfo::sig_StartTimer, this, &CWndInfo::Slot_StartTimer);
    connect(this, &CWndInfo::sig_StopTimer, this, &CWndInfo::Slot_StopTimer);
}

CWndInfo::~CWndInfo()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_timerId != 0)
        killTimer(m_timerId);
    m_timerId = 0;
    m_renderer.reset();
    m_target->Release();
}

void CWndInfo::Release()
{
    // fetch_sub returns the count before the decrement: 2 means another holder remains, 1 means
    // this was the last. Acquire-release order makes the other holders' writes visible to the
    // thread that deletes.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) > 1)
        return;
    if (QThread::currentThread() == thread())
        delete this;
    else
        NewPlayer::Instance()->DeleteOnGuiThread(this);
}

void CWndInfo::Start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The renderer is made on the first start and kept, so a start after a stop or pause reuses
    // it. When the surface renderer fails, m_rendererMode changes too, so that RendererMode names
    // the one in use.
    if (!m_renderer) {
        const std::shared_ptr<ISurfaceWindow> window = m_target->Window();
        if (m_rendererMode == RENDER_SURFACE) {
            std::unique_ptr<DDrawRander> surface(new DDrawRander);
            const int rc = surface->Init(0, window, m_width, m_height, true);
            if (rc == 0) {
                m_renderer = std::move(surface);
            } else {
                DebugPrint("frame store: the surface renderer cannot start (%d); the image renderer draws", rc);
                surface.reset();
                m_rendererMode = RENDER_IMAGE;
            }
        }
        if (!m_renderer) {
            std::unique_ptr<QImageRender> image(new QImageRender);
            image->Init(0, window, m_width, m_height, true);
            m_renderer = std::move(image);
        }
    }
    m_state = PLAYING;
}

bool CWndInfo::InputFrame(const uint8_t* frame, int length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return InputFrameLocked(frame, length);
}

bool CWndInfo::DrawFrame(const uint8_t* frame, int length, int width, int height)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if ((width != m_width || height != m_height) && m_state.load() == PLAYING)
        SetFrameSizeLocked(width, height);
    return InputFrameLocked(frame, length);
}

// The caller holds m_mutex. The result tells whether a renderer exists, not whether the frame was
// drawn, so a dropped frame of a started store still returns true. The first drop is logged, then
// one in 256.
bool CWndInfo::InputFrameLocked(const uint8_t* frame, int length)
{
    if (!frame || length < m_frameSize) {
        // A frame that does not cover the store (a paused store keeps its
        // size) is not drawn: it would be read past its end.
        if ((m_dropped++ & 0xFF) == 0)
            DebugPrint("frame store: a frame of %d bytes does not cover %dx%d; dropped", length, m_width,
                       m_height);
        return m_renderer != nullptr;
    }
    return Render(frame, length);
}

bool CWndInfo::Render(const uint8_t* frame, int length)
{
    if (!m_renderer)
        return false;
    const int state = m_state.load();
    const bool draw = (state == PLAYING && frame && length >= 1) || (state == PAUSED && frame);
    if (draw && length >= m_frameSize) {
        // The planes lie one after another: for 640x480, Y takes 307200 bytes, U starts at 307200,
        // V at 384000 (76800 later), and the frame ends at 460800, which is m_frameSize.
        const size_t luma = size_t(m_width) * size_t(m_height);
        const uint8_t* u = frame + luma;
        const uint8_t* v = u + size_t(m_width / 2) * size_t(m_height / 2);
        const bool zoom = m_region.right != 0 && m_region.bottom != 0;
        m_renderer->Render(frame, u, v, m_width, m_height, zoom ? &m_region : nullptr);
    }
    return true;
}

void CWndInfo::SetFrameSize(int width, int height)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SetFrameSizeLocked(width, height);
}

void CWndInfo::SetFrameSizeLocked(int width, int height)
{
    m_width = width;
    m_height = height;
    m_frameSize = int(int64_t(width) * height * 3 / 2);
}

void CWndInfo::SetZoom(bool enable, int x1, int y1, int x2, int y2)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_renderer)
        m_renderer->SetZoomRect(enable, x1, y1, x2, y2);
}

void CWndInfo::SetRegion(int x1, int y1, int x2, int y2)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A right or bottom edge of 0 switches the region off: Render and timerEvent then pass null to
    // the renderer.
    m_region.left = x1;
    m_region.top = y1;
    m_region.right = x2;
    m_region.bottom = y2;
}

int CWndInfo::FrameWidth() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_width;
}

int CWndInfo::FrameHeight() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_height;
}

int CWndInfo::RendererMode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rendererMode;
}

VideoRender* CWndInfo::Renderer() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_renderer.get();
}

RenderRegion CWndInfo::Region() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_region;
}

int CWndInfo::TimerId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_timerId;
}

int CWndInfo::FrameInterval() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return 1000 / kRates[m_speedIndex];
}

void CWndInfo::Slot_StartTimer()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_timerId != 0)
        killTimer(m_timerId);
    m_timerId = startTimer(REDRAW_MS);
}

void CWndInfo::Slot_StopTimer()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_timerId != 0)
        killTimer(m_timerId);
    m_timerId = 0;
}

void CWndInfo::timerEvent(QTimerEvent* event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (event->timerId() != m_timerId || m_timerId == 0)
        return;
    // The paused window shows its last frame again: the renderer still holds
    // it, so frames are not copied on their way for this.
    if (m_renderer && m_state.load() == PAUSED) {
        const bool zoom = m_region.right != 0 && m_region.bottom != 0;
        m_renderer->Redraw(zoom ? &m_region : nullptr);
    }
}

// ---- registry ----------------------------------------------------------------------

NewPlayer* NewPlayer::Instance()
{
    static NewPlayer* registry = new NewPlayer;
    return registry;
}

NewPlayer::NewPlayer()
{
    MoveToGuiThread(this);
    qRegisterMetaType<CRenderTargetRef>();
    qAddPostRoutine(&FreeRegistryQueue);
    // Always queued, also from the GUI thread itself: the calls of every
    // thread then reach the slots in the order they were made. (A direct call
    // on the GUI thread could overtake a queued one of another thread, and a
    // store added there after its removal would stay for good.)
    connect(this, &NewPlayer::sig_addWindow, this, &NewPlayer::slot_AddWindow, Qt::QueuedConnection);
    connect(this, &NewPlayer::sig_RemovWindow, this, &NewPlayer::slot_RemWindow, Qt::QueuedConnection);
    connect(this, &NewPlayer::sig_PlayWnd, this, &NewPlayer::slot_PlayWnd, Qt::QueuedConnection);
    connect(this, &NewPlayer::sig_PauseWnd, this, &NewPlayer::slot_PauseWnd, Qt::QueuedConnection);
}

NewPlayer::~NewPlayer()
{
    std::map<CRenderTarget*, CWndInfo*> stores;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The map is emptied under the lock and its stores released outside it, because a last
        // Release on another thread calls DeleteOnGuiThread, which takes the same mutex.
        stores.swap(m_stores);
    }
    for (auto& entry : stores)
        entry.second->Release();
    DeleteReleasedStores();
}

void NewPlayer::DeleteOnGuiThread(CWndInfo* store)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released.push_back(store);
        post = !m_releasePosted;
        m_releasePosted = true;
    }
    // The store stays the registry's until the call runs; a call that never
    // runs leaves it to FreeQueued.
    if (post)
        QMetaObject::invokeMethod(this, [this] { DeleteReleasedStores(); }, Qt::QueuedConnection);
}

void NewPlayer::DeleteReleasedStores()
{
    std::vector<CWndInfo*> released;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // List and flag change under one lock, so a store released after the swap finds the flag
        // false and posts a new call. Deletion waits until the lock is gone, since a store's
        // destructor also releases its target.
        released.swap(m_released);
        m_releasePosted = false;
    }
    for (CWndInfo* store : released)
        delete store;
}

void NewPlayer::FreeQueued()
{
    if (QThread::currentThread() != thread()) {
        DebugPrint("window registry: what is queued is freed on the GUI thread only");
        return;
    }
    // Outside Qt's own clean-up, which would drop these calls holding its
    // event-list lock.
    QCoreApplication::removePostedEvents(this);
    // The call posted by DeleteOnGuiThread may just have been dropped with the others, so the
    // waiting stores are deleted here directly.
    DeleteReleasedStores();
}

int NewPlayer::StoresAwaitingDeletion() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_released.size());
}

CWndInfo* NewPlayer::FindWindowInfo(CRenderTarget* target)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_stores.find(target);
    if (it == m_stores.end())
        return nullptr;
    // Counted while the map is locked; otherwise slot_RemWindow could drop the last reference
    // between the lookup and AddRef. The caller must release it, which StoreRef does.
    it->second->AddRef();
    return it->second;
}

int NewPlayer::StoreCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_stores.size());
}

// Each call carries its own reference on the target. What the caller wrote
// before the call is ordered before the slot through that reference (its
// pointer is published with release and read with acquire), in a way the
// thread sanitizer sees; Qt's event queue is not visible to it.
int NewPlayer::AddWindow(CRenderTarget* target)
{
    if (!target)
        return 0;
    // The 0 returned does not mean that a store exists yet: until the queued slot has run,
    // FindWindowInfo finds none and InputFrame returns 1.
    emit sig_addWindow(CRenderTargetRef(target));
    return 0;
}

int NewPlayer::RemoveWindow(CRenderTarget* target)
{
    if (!target)
        return 0;
    emit sig_RemovWindow(CRenderTargetRef(target));
    return 0;
}

int NewPlayer::PlayWindow(CRenderTarget* target)
{
    if (!target)
        return 0;
    emit sig_PlayWnd(CRenderTargetRef(target));
    return 0;
}

int NewPlayer::PauseWindow(CRenderTarget* target, bool notify)
{
    if (!target || !notify)
        return 0;
    emit sig_PauseWnd(CRenderTargetRef(target));
    return 0;
}

int NewPlayer::StopWindow(CRenderTarget* target)
{
    CRenderTargetRef hold(target);
    StoreRef store(FindWindowInfo(target));
    if (!store)
        return -1;
    emit store->sig_StopTimer();
    {
        // Frames are drawn under the same mutex, so one in progress finishes before the state
        // changes, and later ones see STOPPED and are not drawn. That lets the blank image below
        // follow the last drawn frame.
        std::lock_guard<std::mutex> lock(store->m_mutex);
        store->m_state = CWndInfo::STOPPED;
    }
    // A frame drawn before the stop and not yet shown is withdrawn with the
    // picture: nothing of this target reaches the window any more.
    if (target->Window())
        target->Window()->Present(QImage());
    return 0;
}

int NewPlayer::InputFrame(CRenderTarget* target, const uint8_t* frame, int length)
{
    CRenderTargetRef hold(target);
    StoreRef store(FindWindowInfo(target));
    if (!store || !frame)
        return 1;
    return store->InputFrame(frame, length) ? 0 : 1;
}

int NewPlayer::DrawFrame(CRenderTarget* target, const uint8_t* frame, int length, int width, int height)
{
    CRenderTargetRef hold(target);
    StoreRef store(FindWindowInfo(target));
    if (!store || !frame)
        return 1;
    return store->DrawFrame(frame, length, width, height) ? 0 : 1;
}

int NewPlayer::SetResolution(CRenderTarget* target, int width, int height)
{
    CRenderTargetRef hold(target);
    StoreRef store(FindWindowInfo(target));
    if (!store)
        return 0;
    std::lock_guard<std::mutex> lock(store->m_mutex);
    if (store->m_width == width && store->m_height == height)
        return 0;
    if (store->m_state.load() == CWndInfo::PLAYING)
        store->SetFrameSizeLocked(width, height);
    return 0;
}

void NewPlayer::SetZoomRect(CRenderTarget* target, QPoint a, QPoint b)
{
    CRenderTargetRef hold(target);
    StoreRef store(FindWindowInfo(target));
    if (!store || store->State() == CWndInfo::STOPPED)
        return;
    store->SetZoom(a != b, a.x(), a.y(), b.x(), b.y());
}

void NewPlayer::SetDrawRect(CRenderTarget* target, QPoint a, QPoint b, bool enable)
{
    CRenderTargetRef hold(target);
    StoreRef store(FindWindowInfo(target));
    if (!store || store->State() == CWndInfo::STOPPED)
        return;
    if (!enable) {
        store->SetRegion(0, 0, 0, 0);
        return;
    }
    // A drag that ends left of or above the view gives an edge of 0, which SetRegion's users treat
    // as no region, so the whole picture is shown.
    b.setX(std::max(b.x(), 0));
    b.setY(std::max(b.y(), 0));
    int viewWidth = 0, viewHeight = 0;
    int width = 0, height = 0;
    {
        // This scope must end before SetRegion, which locks the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(store->m_mutex);
        if (!store->m_renderer)
            return;
        store->m_renderer->GetViewSize(&viewWidth, &viewHeight);
        width = store->m_width;
        height = store->m_height;
    }
    if (viewWidth <= 0 || viewHeight <= 0)
        return;
    // Converts view to frame coordinates: in a 960x540 view of a 1920x1080 frame, x 100..480
    // becomes 200..960 and y 50..270 becomes 100..540. The 64-bit product cannot overflow before
    // the division.
    const int x1 = int(int64_t(a.x()) * width / viewWidth);
    const int x2 = int(int64_t(b.x()) * width / viewWidth);
    const int y1 = int(int64_t(a.y()) * height / viewHeight);
    const int y2 = int(int64_t(b.y()) * height / viewHeight);
    store->SetRegion(x1, y1, x2, y2);
}

void NewPlayer::slot_AddWindow(const CRenderTargetRef& ref)
{
    CRenderTarget* target = ref.get();
    if (!target)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A target added twice keeps its first store, with the state and size it has.
    if (m_stores.find(target) == m_stores.end())
        m_stores[target] = new CWndInfo(target);
}

void NewPlayer::slot_RemWindow(const CRenderTargetRef& ref)
{
    CRenderTarget* target = ref.get();
    CWndInfo* store = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_stores.find(target);
        if (it != m_stores.end()) {
            store = it->second;
            m_stores.erase(it);
        }
    }
    if (store) {
        // The map entry is gone, so no new reference can be obtained, but another thread may still
        // hold one; the timer is stopped now rather than with the deletion. The slot is called
        // directly because both objects belong to the GUI thread.
        store->Slot_StopTimer();
        store->Release();   // deleted now, or after the decoder thread's last reference
    }
}

void NewPlayer::slot_PlayWnd(const CRenderTargetRef& ref)
{
    StoreRef store(FindWindowInfo(ref.get()));
    if (!store)
        return;
    // Play on a playing store only resets the speed to index 4. A paused or stopped store goes
    // through Start, which locks m_mutex itself, so the lock is taken in this branch alone.
    if (store->State() == CWndInfo::PLAYING) {
        std::lock_guard<std::mutex> lock(store->m_mutex);
        store->m_speedIndex = kNormalSpeed;
    } else {
        store->Start();
    }
}

void NewPlayer::slot_PauseWnd(const CRenderTargetRef& ref)
{
    StoreRef store(FindWindowInfo(ref.get()));
    if (!store)
        return;
    const int state = store->State();
    DebugPrint("slot_PauseWnd last state %d", state);
    // Works as a toggle: playing becomes paused with the redraw timer running, paused becomes
    // playing with the timer stopped, and a stopped store is left alone. The store's mutex is not
    // held here, because the emitted slots take it.
    if (state == CWndInfo::PLAYING) {
        store->m_state = CWndInfo::PAUSED;
        emit store->sig_StartTimer();
    } else if (state == CWndInfo::PAUSED) {
        emit store->sig_StopTimer();
        store->m_state = CWndInfo::PLAYING;
    }
}
