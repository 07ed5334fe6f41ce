#pragma once
// NewPlayer: the process-wide registry of the windows decoded video is drawn
// into. Every render target of a decode port (CRenderTarget) gets one frame
// store, a CWndInfo, that keeps the window's frame size and last frame, owns
// its renderer (the surface renderer, or the image renderer where the
// surface layer cannot be set up) and redraws the last frame once a second
// while the window is paused.
//
// Decoder threads push frames into the stores directly. Creating,
// destroying, starting and pausing stores is moved onto the GUI thread by the
// registry's queued signals (queued from every thread, the GUI thread too),
// because renderers and timers belong there; the calls of all threads keep
// their order, so a store exists before it starts and is stopped before it
// goes.
//
// Locks: the registry mutex guards the map (leaf lock, held for one look-up).
// The window mutex of a store guards its size, buffers, region and renderer;
// a decode port's target mutex may be held when it is taken, never the other
// way round. A store is kept alive by a reference count between the look-up
// and the draw, so the registry mutex is never held while a frame is drawn;
// the last reference deletes the store on the GUI thread.
//
// Ownership at the application's end: each queued call holds its own
// reference on its target (CRenderTargetRef), freed with the call also when
// the call is dropped undelivered. A store let go last by another thread
// waits in the registry until the GUI thread deletes it; the application's
// end deletes those still waiting (FreeQueued), so nothing queued is left
// without an owner when no event loop runs any more.

#include <QObject>
#include <QPoint>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "media/RenderTarget.h"
#include "media/VideoRender.h"

class CWndInfo : public QObject
{
    Q_OBJECT
public:
    enum { STOPPED = 0, PLAYING = 1, PAUSED = 2 };
    enum { RENDER_SURFACE = 0, RENDER_IMAGE = 1 };
    enum { REDRAW_MS = 1000 };

    explicit CWndInfo(CRenderTarget* target);

    // GUI thread (slot_PlayWnd): makes the renderer when there is none; state
    // PLAYING.
    void Start();
    // Decoder thread: draws the frame. A frame shorter than the store's frame
    // size is dropped. True when the store has a renderer.
    bool InputFrame(const uint8_t* frame, int length);
    // SetResolution and InputFrame under one hold of the window mutex.
    bool DrawFrame(const uint8_t* frame, int length, int width, int height);
    // Sets the frame size (window mutex held by the caller's path).
    void SetFrameSize(int width, int height);
    void SetZoom(bool enable, int x1, int y1, int x2, int y2);
    void SetRegion(int x1, int y1, int x2, int y2);

    int State() const { return m_state.load(); }
    int FrameWidth() const;
    int FrameHeight() const;
    int RendererMode() const;
    VideoRender* Renderer() const;   // for tests; the window mutex guards its use
    RenderRegion Region() const;
    int TimerId() const;
    int FrameInterval() const;
    CRenderTarget* Target() const { return m_target; }

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // The last reference deletes the store: at once on its own (the GUI)
    // thread; from another thread it is handed to the registry, which deletes
    // it on the GUI thread.
    void Release();

signals:
    void sig_StartTimer();
    void sig_StopTimer();

public slots:
    void Slot_StartTimer();
    void Slot_StopTimer();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    friend class NewPlayer;
    ~CWndInfo() override;
    // Window mutex held.
    bool InputFrameLocked(const uint8_t* frame, int length);
    bool Render(const uint8_t* frame, int length);
    void SetFrameSizeLocked(int width, int height);

    mutable std::mutex m_mutex;   // the window mutex
    int m_width = 352;
    int m_height = 288;
    int m_frameSize = 352 * 288 * 3 / 2;
    CRenderTarget* const m_target;
    int m_rendererMode = RENDER_SURFACE;
    std::atomic<int> m_state{STOPPED};
    std::unique_ptr<VideoRender> m_renderer;
    RenderRegion m_region;
    int m_timerId = 0;
    int m_speedIndex = 4;   // into 1, 3, 6, 12, 25, 50, 100, 150, 200 frames a second
    std::atomic<int> m_refs{1};
    uint64_t m_dropped = 0;
};

class NewPlayer : public QObject
{
    Q_OBJECT
public:
    // Made on the first call; the main window makes it on the GUI thread
    // before any port draws. Lives until the process ends.
    static NewPlayer* Instance();

    // Queued onto the GUI thread (also when called there). 0.
    int AddWindow(CRenderTarget* target);
    int RemoveWindow(CRenderTarget* target);
    int PlayWindow(CRenderTarget* target);
    // Only when notify is true.
    int PauseWindow(CRenderTarget* target, bool notify);
    // Caller's thread: stops the redraw timer (queued), sets the state to
    // stopped and withdraws the window's picture. -1 without a store.
    int StopWindow(CRenderTarget* target);
    // Decoder thread: 0 when the store has a renderer, else 1 (also without
    // store or frame).
    int InputFrame(CRenderTarget* target, const uint8_t* frame, int length);
    // Decoder thread: a playing store takes a new size; a paused or stopped
    // one keeps its old size. 0.
    int SetResolution(CRenderTarget* target, int width, int height);
    // SetResolution then InputFrame with one look-up of the store (the
    // decode ports' path for every frame).
    int DrawFrame(CRenderTarget* target, const uint8_t* frame, int length, int width, int height);
    // The outline (A differs from B) over the picture; stores that run.
    void SetZoomRect(CRenderTarget* target, QPoint a, QPoint b);
    // The displayed region in view coordinates; stores that run.
    void SetDrawRect(CRenderTarget* target, QPoint a, QPoint b, bool enable);
    // The store with a reference taken for the caller (Release it), or null.
    CWndInfo* FindWindowInfo(CRenderTarget* target);
    int StoreCount() const;
    // Stores let go by another thread and not yet deleted on the GUI thread.
    int StoresAwaitingDeletion() const;

    // GUI thread, when no event loop will run again (the application's end,
    // where it runs on its own as a post routine): drops the calls still
    // queued for the registry, which frees the references they carry, and
    // deletes the stores awaiting deletion.
    void FreeQueued();

    ~NewPlayer() override;

signals:
    // Each carries a reference on its target for as long as the queued call
    // lives.
    void sig_addWindow(const CRenderTargetRef& target);
    void sig_RemovWindow(const CRenderTargetRef& target);
    void sig_PlayWnd(const CRenderTargetRef& target);
    void sig_PauseWnd(const CRenderTargetRef& target);

private slots:
    void slot_AddWindow(const CRenderTargetRef& target);
    void slot_RemWindow(const CRenderTargetRef& target);
    void slot_PlayWnd(const CRenderTargetRef& target);
    void slot_PauseWnd(const CRenderTargetRef& target);

private:
    friend class CWndInfo;
    NewPlayer();
    // Any thread: a store whose last reference went on a thread other than
    // the GUI thread; deleted by DeleteReleasedStores.
    void DeleteOnGuiThread(CWndInfo* store);
    // GUI thread.
    void DeleteReleasedStores();

    mutable std::mutex m_mutex;   // the registry mutex
    std::map<CRenderTarget*, CWndInfo*> m_stores;
    std::vector<CWndInfo*> m_released;   // awaiting deletion on the GUI thread
    bool m_releasePosted = false;
};

Q_DECLARE_METATYPE(CRenderTargetRef)
