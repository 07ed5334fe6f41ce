/*
 * Gives the login workers their time and their sleeps, once from the system and once under hand
 * control. Both Sleep methods run wake under the clock's mutex, the one Poke takes, so a condition
 * changed before Poke is not missed between check and wait; wake must therefore not call back into
 * the clock. The manual clock also lists its sleepers, which lets Advance release them and
 * WaitForIdle see when they rest again.
 */
#include "logic/LoginClock.h"

#include <chrono>

int64_t CSystemLoginClock::NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void CSystemLoginClock::Sleep(int ms, const std::function<bool()>& wake)
{
    // A steady end time keeps a change of the wall clock from stretching or cutting the sleep. A
    // negative ms counts as 0.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!wake()) {
        if (m_cond.wait_until(lock, until) == std::cv_status::timeout)
            return;
    }
}

void CSystemLoginClock::Poke()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_pokes;
    m_cond.notify_all();
}

std::shared_ptr<ILoginClock> CSystemLoginClock::Shared()
{
    static std::shared_ptr<ILoginClock> clock = std::make_shared<CSystemLoginClock>();
    return clock;
}

CManualLoginClock::CManualLoginClock(int64_t startMs)
    : m_now(startMs)
{
}

int64_t CManualLoginClock::NowMs()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_now;
}

void CManualLoginClock::Sleep(int ms, const std::function<bool()>& wake)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const uint64_t id = ++m_serial;
    // The entry points at the caller's wake, which outlives it because the entry is erased before
    // Sleep returns.
    m_sleepers[id] = Sleeper{m_now + (ms < 0 ? 0 : ms), &wake};
    m_cond.notify_all();   // a caller may wait for this sleeper to come to rest
    // The slices bound each wait; time itself only moves with Advance.
    while (m_now < m_sleepers[id].until && !wake())
        m_cond.wait_for(lock, std::chrono::milliseconds(100));
    m_sleepers.erase(id);
}

void CManualLoginClock::Poke()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cond.notify_all();
}

void CManualLoginClock::Advance(int64_t ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_now += ms;
    m_cond.notify_all();
}

int CManualLoginClock::IdleSleepers()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const auto& s : m_sleepers)
        if (s.second.until > m_now && !(*s.second.wake)())
            ++n;
    return n;
}

bool CManualLoginClock::WaitForIdle(int count, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        int n = 0;
        for (const auto& s : m_sleepers)
            if (s.second.until > m_now && !(*s.second.wake)())
                ++n;
        // A worker released by Advance counts again only once it is back in Sleep with a new end.
        if (n >= count)
            return true;
        // Wake conditions change without a notification: look again soon.
        if (std::chrono::steady_clock::now() >= end)
            return false;
        m_cond.wait_for(lock, std::chrono::milliseconds(2));
    }
}

bool CManualLoginClock::Run(int64_t ms, int64_t stepMs, int count, int timeoutMs)
{
    // Whole steps only: ms 2500 with stepMs 1000 advances 3000. stepMs must be above 0.
    for (int64_t done = 0; done < ms; done += stepMs) {
        Advance(stepMs);
        if (!WaitForIdle(count, timeoutMs))
            return false;
    }
    return true;
}
