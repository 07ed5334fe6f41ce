#pragma once
// A queue of callbacks run one at a time, in order, on a thread of its own:
// what a library must not run on a session's reader (status and message
// callbacks, disconnections, sessions ended from inside their own callbacks).
//
// Destroyed from another thread, it runs what is queued, then joins. Destroyed
// from inside one of its own callbacks, it drops what is still queued and lets
// the thread end once that callback returns (the thread keeps the state it
// needs, so nothing it touches is freed under it).

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace simlink {

class EventThread
{
public:
    // `where` names the library in the line told when a callback throws (the
    // thread goes on with the next one). With `callbackMutex`, each callback
    // runs holding it.
    explicit EventThread(const char* where = "callback", std::recursive_mutex* callbackMutex = nullptr);
    ~EventThread();
    EventThread(const EventThread&) = delete;
    EventThread& operator=(const EventThread&) = delete;

    // Queues `f`; refused (dropped) once the thread is told to end without
    // waiting.
    void post(std::function<void()> f);
    // True on this object's thread.
    bool onThread() const;

private:
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        std::deque<std::function<void()>> queue;
        bool stop = false;    // end once the queue is empty
        bool closed = false;  // refuse posts, queue dropped
    };
    static void loop(const std::shared_ptr<State>& state, const char* where, std::recursive_mutex* callbackMutex);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace simlink
