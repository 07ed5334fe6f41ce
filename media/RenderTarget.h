#pragma once
// CRenderTarget: one window a decode port draws into. A reference-counted
// record made with count 1 by the port's AddTarget; the port holds one
// reference while the target is in its map, the window registry (NewPlayer)
// one more for each queued call that names the target and for the length of
// each direct call. Release destroys it when the count falls below 1. Its
// address is the key under which the registry keeps the window's frame store.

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
    ~CRenderTarget() = default;

    const uint32_t m_windowKey;
    const std::shared_ptr<ISurfaceWindow> m_window;
    std::atomic<int> m_refs{1};
};

// Holds one reference for a scope.
class CRenderTargetRef
{
public:
    explicit CRenderTargetRef(CRenderTarget* target) : m_target(target)
    {
        if (m_target)
            m_target->AddRef();
    }
    ~CRenderTargetRef()
    {
        if (m_target)
            m_target->Release();
    }
    CRenderTargetRef(const CRenderTargetRef&) = delete;
    CRenderTargetRef& operator=(const CRenderTargetRef&) = delete;

private:
    CRenderTarget* m_target;
};
