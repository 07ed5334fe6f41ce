#pragma once
// The clock of the login module's workers: the time stamps of alarms and the
// one-second sleeps of the reconnect, alarm and hold workers. The system clock
// serves the program; a manual clock lets tests and benchmarks move time on by
// hand, so that a worker's pass runs exactly when the caller says so.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class ILoginClock
{
public:
    virtual ~ILoginClock() = default;
    // Milliseconds since 1970-01-01 UTC.
    virtual int64_t NowMs() = 0;
    int64_t NowSeconds() { return NowMs() / 1000; }
    // Waits until ms milliseconds of this clock have passed or wake() gives
    // true. wake is checked at the start and after every Poke; it must be
    // cheap and must not block.
    virtual void Sleep(int ms, const std::function<bool()>& wake) = 0;
    // Makes every sleeper check its wake condition again.
    virtual void Poke() = 0;
};

// The wall clock for the time stamps, a steady clock for the sleeps.
class CSystemLoginClock : public ILoginClock
{
public:
    int64_t NowMs() override;
    void Sleep(int ms, const std::function<bool()>& wake) override;
    void Poke() override;

    // The clock shared by every module that was given none.
    static std::shared_ptr<ILoginClock> Shared();

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    uint64_t m_pokes = 0;   // guarded by m_mutex
};

// Time moves only when Advance is called. A sleeper whose wake condition is
// false and whose end lies ahead counts as idle; WaitForIdle lets the caller
// wait until the workers have finished the passes an Advance released.
class CManualLoginClock : public ILoginClock
{
public:
    explicit CManualLoginClock(int64_t startMs = 1700000000000LL);

    int64_t NowMs() override;
    void Sleep(int ms, const std::function<bool()>& wake) override;
    void Poke() override;

    // Moves the time on and wakes the sleepers whose end has come.
    void Advance(int64_t ms);
    // Sleepers whose end lies ahead and whose wake condition is false.
    int IdleSleepers();
    // Waits (real time, at most timeoutMs) until IdleSleepers() >= count.
    bool WaitForIdle(int count, int timeoutMs = 10000);
    // Advance by ms in steps of stepMs, waiting after each step until count
    // sleepers are idle again; false when they do not come to rest.
    bool Run(int64_t ms, int64_t stepMs, int count, int timeoutMs = 10000);

private:
    struct Sleeper {
        int64_t until;
        const std::function<bool()>* wake;
    };

    std::mutex m_mutex;
    std::condition_variable m_cond;
    int64_t m_now;
    uint64_t m_serial = 0;
    std::map<uint64_t, Sleeper> m_sleepers;
};
