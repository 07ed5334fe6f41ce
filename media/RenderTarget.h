#pragma once
// CRenderTarget: one window a decode port draws into. A reference-counted
// record made with count 1 by the port's AddTarget; the port holds one
// reference while the target is in its map, the window registry (NewPlayer)
// one more for each queued call that names the target (held by the call
// itself, see CRenderTargetRef) and for the length of each direct call.
// Release destroys it when the count falls below 1. Its address is the key
// under which the registry keeps the window's frame store.

#include <atomic>
#include <cstdint>
#include <memory>

class ISurfaceWindow;

class CRenderTarget
{
public:
    // window: the registry key of the window (CRenderWindow); target: where
    // its frames go.
    CRenderTarget(uint32_t window, std::shared_ptr<ISurfaceWindow> target)
        : m_windowKey(window), m_window(std::move(target))
    {
    }
    CRenderTarget(const CRenderTarget&) = delete;
    CRenderTarget& operator=(const CRenderTarget&) = delete;

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) <= 1)
            delete this;
    }
    int RefCount() const { return m_refs.load(); }

    uint32_t WindowKey() const { return m_windowKey; }
    const std::shared_ptr<ISurfaceWindow>& Window() const { return m_window; }

private:
    // Frees plain data only (the window's shared side, no QObject, nothing
    // posted): the last reference may be dropped inside Qt's own clean-up of
    // the calls still queued at the application's end.
    ~CRenderTarget() = default;

    const uint32_t m_windowKey;
    const std::shared_ptr<ISurfaceWindow> m_window;
    std::atomic<int> m_refs{1};
};

// Holds one reference on a target: for a scope, or as the argument of a call
// queued for the GUI thread. A queued call keeps its own copy, which Qt
// destroys with the call whether the call runs or is dropped undelivered (the
// application's end drops what is still queued), so the reference it carries
// is never lost. The copy is made on the calling thread and read on the GUI
// thread; the pointer is atomic because Qt's event queue does not show that
// order to the thread sanitizer.
class CRenderTargetRef
{
public:
    CRenderTargetRef() = default;
    explicit CRenderTargetRef(CRenderTarget* target) { Hold(target); }
    CRenderTargetRef(const CRenderTargetRef& other) { Hold(other.get()); }
    CRenderTargetRef& operator=(const CRenderTargetRef& other)
    {
        CRenderTarget* target = other.get();
        if (target)
            target->AddRef();
        if (CRenderTarget* previous = m_target.exchange(target, std::memory_order_acq_rel))
            previous->Release();
        return *this;
    }
    ~CRenderTargetRef()
    {
        if (CRenderTarget* target = get())
            target->Release();
    }

    CRenderTarget* get() const { return m_target.load(std::memory_order_acquire); }

private:
    void Hold(CRenderTarget* target)
    {
        if (target)
            target->AddRef();
        m_target.store(target, std::memory_order_release);
    }

    std::atomic<CRenderTarget*> m_target{nullptr};
};
