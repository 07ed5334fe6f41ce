#include "standins/simlink/EventThread.h"

#include "standins/simlink/ExportGuard.h"

namespace simlink {

EventThread::EventThread(const char* where, std::recursive_mutex* callbackMutex)
    : m_state(std::make_shared<State>())
{
    std::shared_ptr<State> state = m_state;
    m_thread = std::thread([state, where, callbackMutex] { loop(state, where, callbackMutex); });
}

EventThread::~EventThread()
{
    const bool self = onThread();
    std::deque<std::function<void()>> dropped;  // released outside the lock
    {
        std::lock_guard<std::mutex> l(m_state->mu);
        m_state->stop = true;
        if (self) {
            // What is queued belongs to the owner going away now.
            m_state->closed = true;
            dropped.swap(m_state->queue);
        }
    }
    m_state->cv.notify_all();
    if (self) {
        m_thread.detach();
    } else {
        m_thread.join();
    }
}

void EventThread::post(std::function<void()> f)
{
    std::lock_guard<std::mutex> l(m_state->mu);
    if (m_state->closed)
        return;
    m_state->queue.push_back(std::move(f));
    m_state->cv.notify_all();
}

bool EventThread::onThread() const
{
    return m_thread.get_id() == std::this_thread::get_id();
}

void EventThread::loop(const std::shared_ptr<State>& state, const char* where, std::recursive_mutex* callbackMutex)
{
    for (;;) {
        std::function<void()> f;
        {
            std::unique_lock<std::mutex> l(state->mu);
            state->cv.wait(l, [&] { return state->stop || !state->queue.empty(); });
            if (state->queue.empty())
                return;
            f = std::move(state->queue.front());
            state->queue.pop_front();
        }
        guardExportVoid(where, [&] {
            if (callbackMutex) {
                std::lock_guard<std::recursive_mutex> l(*callbackMutex);
                f();
            } else {
                f();
            }
        });
        // Destroyed from inside f: the object and its owner may be gone;
        // only the shared state is touched from here on, and it says stop.
    }
}

} // namespace simlink
