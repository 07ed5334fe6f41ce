// Notifications from the logic layer to a receiver on the GUI thread, the
// whole way the client takes them: six producer threads call the router's
// UI callback (CUiMsgBridge::LogicMsgCallback), which queues each record in
// the state hub; the UI message thread takes them in order and dispatches
// them over the dispatch table; the target emits a queued signal that a
// receiver on the GUI thread counts.
//
// The reference, measured in the same run: the bare event queue, six
// producers calling CAppContext::PostEvent and one consumer thread calling
// TakeFirstEvent.
//
// Prints records per second of both (median of several runs), the idle
// latency from the callback to the GUI-thread receiver (median and 99th
// percentile), and last the ratio of the two rates (target >= 0.5).

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/AppContext.h"
#include "core/LogicMsg.h"
#include "logic/UiDispatchTable.h"
#include "logic/UiMsgBridge.h"
#include "platform/DebugOutput.h"
#include "platform/EventDispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRecords = 200000;
constexpr int kProducers = 6;
constexpr int kRuns = 5;
constexpr int kLatencySamples = 200;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t i = static_cast<size_t>(p * double(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// The GUI-thread end: counts what arrives through the queued signal.
class Receiver : public QObject
{
    Q_OBJECT
public:
    std::atomic<int> received{0};
    Clock::time_point last;
public slots:
    void onRecord(int)
    {
        last = Clock::now();
        ++received;
    }
};

// The dispatch table's target: every device event becomes a signal.
class Target : public QObject, public IUiDispatchTarget
{
    Q_OBJECT
public:
    void DeviceViewResponse(const LogicMsg&, const LogicMsg&) override {}
    void PtzResponse(const LogicMsg&, const LogicMsg&) override {}
    void RemoteConfigGetResult(int, int, int, int) override {}
    void RemoteConfigSetResult(int, int, int, int) override {}
    void ConfigureResponse(const LogicMsg&, const LogicMsg&) override {}
    void NetConfigResponse(const LogicMsg&, const LogicMsg&) override {}
    void IpcNetConfigResponse(const LogicMsg&, const LogicMsg&) override {}
    void PlaybackResponse(const LogicMsg&, const LogicMsg&) override {}
    void DeviceEvent(const LogicMsg& msg) override { emit record(msg.Word(LW_DEVICE)); }
    void Alarm(const LogicMsg&) override {}
    void AlarmPopup(const LogicMsg&) override {}
    void OperationLog(const LogicMsg&) override {}
    void PlaybackEvent(const LogicMsg&) override {}
    void DeviceInfoChanged(int) override {}
    void LanSearchProgress(int, int, int) override {}
    void AudioVoice(int) override {}
    void LiveWindowMessage(int, int, const QString&) override {}
    void PlaybackWindowMessage(int, const QString&) override {}
    void VideoColor(const LogicMsg&) override {}
signals:
    void record(int device);
};

LogicMsg Notification(int device)
{
    LogicMsg m;
    m.Clear();
    m.command = LMSG_DEVICE_STATUS;
    m.kind = LMSG_KIND_NOTIFY;
    m.SetWord(LW_DEVICE, device);
    return m;
}

void Produce(const std::function<void(LogicMsg&)>& post)
{
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&post, p] {
            const int share = kRecords / kProducers + (p < kRecords % kProducers ? 1 : 0);
            LogicMsg m = Notification(p);
            for (int i = 0; i < share; ++i)
                post(m);
        });
    }
    for (std::thread& t : producers)
        t.join();
}

// Records per second through the client's whole path.
double FullPath(CUiMsgBridge& bridge, Receiver& receiver)
{
    receiver.received = 0;
    const auto start = Clock::now();
    std::thread producers([&] {
        Produce([&bridge](LogicMsg& m) { CUiMsgBridge::LogicMsgCallback(&m, &bridge); });
    });
    while (receiver.received.load() < kRecords)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    producers.join();
    return kRecords / std::chrono::duration<double>(receiver.last - start).count();
}

// Records per second through the bare queue.
double BareQueue(CAppContext* hub)
{
    std::atomic<int> taken{0};
    const auto start = Clock::now();
    std::thread consumer([&] {
        LogicMsg m;
        while (taken.load() < kRecords) {
            if (hub->TakeFirstEvent(m) == 0)
                ++taken;
            else
                hub->WaitForEvent(10);
        }
    });
    Produce([hub](LogicMsg& m) { hub->PostEvent(m); });
    consumer.join();
    return kRecords / std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    UseQtEventDispatcher(); // as the client does
    QCoreApplication app(argc, argv);
    SetDebugSink([](const std::string&) {});
    CAppContext* hub = CAppContext::Instance();

    Target target;
    Receiver receiver;
    QObject::connect(&target, &Target::record, &receiver, &Receiver::onRecord, Qt::QueuedConnection);
    CUiMsgBridge bridge(hub);
    bridge.SetNotifyHandler([&](const LogicMsg& msg) { UiDispatchTable::RouteNotification(msg, *hub, target); });
    bridge.StartWork();

    // The bare queue runs while the UI message thread is stopped: both take
    // from the same queue.
    std::vector<double> full, bare;
    for (int run = 0; run < kRuns; ++run) {
        full.push_back(FullPath(bridge, receiver));
        bridge.StopMessageThread();
        bare.push_back(BareQueue(hub));
        bridge.StartWork();
    }

    // Idle latency: one record at a time, the path quiet before each.
    std::vector<double> latency;
    for (int i = 0; i < kLatencySamples; ++i) {
        const int before = receiver.received.load();
        QTimer::singleShot(0, [] {});
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        LogicMsg m = Notification(i);
        const auto sent = Clock::now();
        CUiMsgBridge::LogicMsgCallback(&m, &bridge);
        while (receiver.received.load() == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        latency.push_back(std::chrono::duration<double, std::milli>(receiver.last - sent).count());
    }
    bridge.CloseAllWork();
    CAppContext::Release();

    const double fullRate = Median(full);
    const double bareRate = Median(bare);
    std::printf("records: %d from %d threads, %d runs\n", kRecords, kProducers, kRuns);
    std::printf("callback -> queue -> dispatch -> queued signal -> GUI thread: %.0f records/s\n", fullRate);
    std::printf("bare PostEvent / TakeFirstEvent: %.0f records/s\n", bareRate);
    std::printf("idle latency: median %.2f ms, p99 %.2f ms (target p99 < 25 ms)\n", Median(latency),
                Percentile(latency, 0.99));
    std::printf("ratio: %.2f (target >= 0.5)\n", fullRate / bareRate);
    return 0;
}

#include "main.moc"
