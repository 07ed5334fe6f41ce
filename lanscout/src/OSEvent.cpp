/*
 * Builds a waitable event from a flag, a mutex and a condition variable. Create has to succeed
 * first; before that, and after Close, Set and Reset return 0. Close frees the state without
 * taking the mutex, so no thread may still be inside another call.
 */
#include "OSEvent.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

struct COSEvent::Impl
{
    std::mutex mutex;
    std::condition_variable cv;
    bool manualReset = true;
    bool signalled = false;
};

COSEvent::~COSEvent()
{
    Close();
}

int32_t COSEvent::Create(bool manualReset, bool initialState)
{
    Close();
    m_handle = new (std::nothrow) Impl;
    if (!m_handle) {
        m_created = 0;
        return -1;
    }
    m_handle->manualReset = manualReset;
    m_handle->signalled = initialState;
    m_created = 1;
    return 0;
}

int32_t COSEvent::Set()
{
    if (!m_created)
        return 0;
    std::lock_guard<std::mutex> lock(m_handle->mutex);
    m_handle->signalled = true;
    // Wakes every waiter even with automatic reset: the first to get the mutex clears the flag,
    // and the others find it clear and wait on.
    m_handle->cv.notify_all();
    return 1;
}

int32_t COSEvent::Reset()
{
    if (!m_created)
        return 0;
    std::lock_guard<std::mutex> lock(m_handle->mutex);
    m_handle->signalled = false;
    return 1;
}

int32_t COSEvent::Wait(uint32_t timeoutMs)
{
    if (!m_created)
        return -1;
    std::unique_lock<std::mutex> lock(m_handle->mutex);
    // A fixed deadline keeps early wake-ups from extending the wait. Time-out 0 just tests the
    // flag.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!m_handle->cv.wait_until(lock, deadline, [this] { return m_handle->signalled; }))
        return kTimedOut;
    if (!m_handle->manualReset)
        m_handle->signalled = false;
    return kSignalled;
}

void COSEvent::Close()
{
    if (!m_created)
        return;
    delete m_handle;
    m_handle = nullptr;
    m_created = 0;
}
