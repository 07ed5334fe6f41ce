// Round trips through the logic layer: UI send path -> router -> module thread
// -> router -> UI callback -> event queue -> UI message thread -> matched to
// the kept request.
//
// Prints, as the median of several runs:
//   - round trips per second with the queues busy (a window of requests in flight);
//   - median and 99th-percentile latency of a single request when idle;
// each for the idle sleep ended by a post (the default) and for full 10 ms
// sleeps, and the ratio to a reference measured in the same run: a bare
// two-hop hand-off of the same records between threads (mutex, queue,
// condition variable), with no routing and no request keeping.

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "core/AppContext.h"
#include "platform/DebugOutput.h"
#include "core/LogicMsg.h"
#include "logic/ProcessBase.h"
#include "logic/UiMsgBridge.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * (v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// Counts answers handed to the UI side and lets the sender wait for them.
struct Completion
{
    std::mutex mutex;
    std::condition_variable cond;
    long done = 0;

    void Add()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++done;
        cond.notify_one();
    }
    long Done()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return done;
    }
    void WaitAbove(long below)
    {
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait_for(lock, std::chrono::milliseconds(100), [&] { return done > below; });
    }
};

// The logic layer under test.
class LogicPath
{
public:
    LogicPath() : m_bridge()
    {
        m_bridge.SetResponseHandler([this](const LogicMsg&, const LogicMsg&) { m_done.Add(); });
        m_bridge.StartWork();
    }
    ~LogicPath() { m_bridge.CloseAllWork(); }

    void Send(int i)
    {
        LogicMsg m;
        m.Clear();
        m.command = LMSG_SWITCH_STREAM;   // served (answered) by the live module
        m.kind = LMSG_KIND_REQUEST;
        m.SetWord(LW_DEVICE, i);
        m_bridge.SendMsgToLogic(m);
    }
    Completion& Done() { return m_done; }

private:
    Completion m_done;
    CUiMsgBridge m_bridge;
};

// The reference: sender -> queue -> echo thread -> queue -> collector thread.
class ReferencePath
{
public:
    ReferencePath()
    {
        m_echo = std::thread([this] { Relay(m_in, m_out); });
        m_collector = std::thread([this] {
            LogicMsg m;
            while (Pop(m_out, m))
                m_done.Add();
        });
    }
    ~ReferencePath()
    {
        m_in.Close();
        m_echo.join();
        m_out.Close();
        m_collector.join();
    }
    void Send(int i)
    {
        LogicMsg m;
        m.Clear();
        m.command = LMSG_SWITCH_STREAM;
        m.SetWord(LW_DEVICE, i);
        m_in.Push(m);
    }
    Completion& Done() { return m_done; }

private:
    struct Queue
    {
        std::mutex mutex;
        std::condition_variable cond;
        std::deque<LogicMsg> items;
        bool closed = false;
        void Push(const LogicMsg& m)
        {
            std::lock_guard<std::mutex> lock(mutex);
            items.push_back(m);
            cond.notify_one();
        }
        void Close()
        {
            std::lock_guard<std::mutex> lock(mutex);
            closed = true;
            cond.notify_all();
        }
    };
    static bool Pop(Queue& q, LogicMsg& out)
    {
        std::unique_lock<std::mutex> lock(q.mutex);
        while (q.items.empty()) {
            if (q.closed)
                return false;
            q.cond.wait_for(lock, std::chrono::milliseconds(10));
        }
        out = q.items.front();
        q.items.pop_front();
        return true;
    }
    static void Relay(Queue& in, Queue& out)
    {
        LogicMsg m;
        while (Pop(in, m))
            out.Push(m);
    }

    Completion m_done;
    Queue m_in, m_out;
    std::thread m_echo, m_collector;
};

// Round trips per second with `window` requests in flight.
template <class Path>
double Throughput(Path& path, long count, long window)
{
    const long base = path.Done().Done();
    const auto t0 = Clock::now();
    long sent = 0;
    while (sent < count) {
        const long inFlight = sent - (path.Done().Done() - base);
        if (inFlight < window)
            path.Send(static_cast<int>(sent++));
        else
            path.Done().WaitAbove(base + sent - window);
    }
    while (path.Done().Done() - base < count)
        path.Done().WaitAbove(path.Done().Done());
    return count / Seconds(Clock::now() - t0);
}

// Latencies in milliseconds of single requests sent while everything is idle.
template <class Path>
std::vector<double> IdleLatencies(Path& path, int samples, std::mt19937& rng)
{
    std::uniform_int_distribution<int> pause(2000, 15000);   // microseconds
    std::vector<double> ms;
    for (int i = 0; i < samples; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause(rng)));
        const long before = path.Done().Done();
        const auto t0 = Clock::now();
        path.Send(i);
        while (path.Done().Done() == before)
            path.Done().WaitAbove(before);
        ms.push_back(Seconds(Clock::now() - t0) * 1000.0);
    }
    return ms;
}

struct Figures
{
    double rate, refRate, p50, p99, refP50, refP99;
};

Figures Measure(bool wakeOnPost, int runs, long count, long window, int samples)
{
    CProcessBase::SetWakeOnPost(wakeOnPost);
    std::mt19937 rng(12345);
    std::vector<double> rates, refRates, p50s, p99s, refP50s, refP99s;
    LogicPath logic;
    ReferencePath reference;
    Throughput(logic, count / 10, window);      // warm-up
    Throughput(reference, count / 10, window);
    for (int r = 0; r < runs; ++r) {
        rates.push_back(Throughput(logic, count, window));
        refRates.push_back(Throughput(reference, count, window));
    }
    for (int r = 0; r < 3; ++r) {
        const auto lat = IdleLatencies(logic, samples, rng);
        const auto ref = IdleLatencies(reference, samples / 4, rng);
        p50s.push_back(Median(lat));
        p99s.push_back(Percentile(lat, 0.99));
        refP50s.push_back(Median(ref));
        refP99s.push_back(Percentile(ref, 0.99));
    }
    return {Median(rates), Median(refRates), Median(p50s), Median(p99s), Median(refP50s), Median(refP99s)};
}

void Print(const char* mode, const Figures& f)
{
    std::printf("%s\n", mode);
    std::printf("  busy:  %10.0f round trips/s   (reference %10.0f/s, ratio %.3f)\n",
                f.rate, f.refRate, f.rate / f.refRate);
    std::printf("  idle:  median %7.3f ms, p99 %7.3f ms   (reference median %.3f ms, p99 %.3f ms)\n",
                f.p50, f.p99, f.refP50, f.refP99);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    CAppContext::SetApplicationFolder(dir.path());
    SetDebugSink([](const std::string&) {});

    const int runs = 5;
    const long count = 200000;
    const long window = 512;
    const int samples = 200;
    std::printf("logic_roundtrip: %u hardware threads; %d runs of %ld round trips with %ld in flight;\n"
                "idle latency: 3 runs of %d single requests (median of the runs' figures)\n\n",
                std::thread::hardware_concurrency(), runs, count, window, samples);

    Print("idle sleep ended by a post (default):", Measure(true, runs, count, window, samples));
    Print("full 10 ms idle sleeps:", Measure(false, 3, count / 4, window, samples / 2));
    CProcessBase::SetWakeOnPost(true);
    CAppContext::Release();
    return 0;
}
