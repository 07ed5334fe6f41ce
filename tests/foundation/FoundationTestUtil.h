#pragma once
// Helpers shared by the foundation tests.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/LogicMsg.h"

// Collects records handed over on other threads; waits with a bound.
class RecordSink
{
public:
    void Add(const LogicMsg& msg)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_records.push_back(msg);
        }
        m_cond.notify_all();
    }
    // Waits until at least n records arrived, at most timeoutMs. Returns whether they did.
    bool WaitFor(size_t n, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return m_records.size() >= n; });
    }
    std::vector<LogicMsg> Records()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }
    size_t Size()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<LogicMsg> m_records;
};

inline LogicMsg MakeMsg(int command, int kind, int source = 0, int dest = 0)
{
    LogicMsg m;
    m.Clear();
    m.command = command;
    m.kind = kind;
    m.source = source;
    m.dest = dest;
    return m;
}
