// Every adapter of the build under load, against devsim: 64 live streams at
// once per adapter (64 cameras for an adapter of one-channel cameras), 64
// mixed over all of them, a thousand start and stop cycles that leave no
// stream, thread or descriptor behind, and record searches, stops and
// logouts racing from three threads: every search that started calls back
// once, and no stream calls after the logout of its login returned.
// Adapters the build does not have are skipped with a message.

#include <QtTest>

#include "adapters/common/AdapterInterface.h"
#include "standins/simlink/SimLink.h"
#include "tests/adapters/AdapterTable.h"
#include "tests/common/WaitUntil.h"
#include "tests/devsim/DevsimProcess.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <thread>

using adaptertable::Adapter;

namespace {

// Also the channel count given to each multi-channel device in the scenario, so a stream index k
// from 0 to 63 is valid for both kinds of adapter.
const int kStreams = 64;
const int kCycles = 1000;
const int kRaceRounds = 6;

// The scenario, the port lookup and the login map all go by this id, so they must build it here. A
// one-channel adapter has one device per index (kind-0 to kind-63); for the others i is ignored.
QString DeviceId(const Adapter& a, int i)
{
    return a.singleChannel ? QString("%1-%2").arg(a.kind).arg(i) : QString(a.kind);
}

QString ScenarioJson()
{
    QStringList devices;
    for (const Adapter& a : adaptertable::Adapters()) {
        const int count = a.singleChannel ? kStreams : 1;
        // The three-argument arg() fills %1 to %3 in one pass; the next call then takes the lowest
        // marker left, which is %4.
        for (int i = 0; i < count; ++i)
            devices << QString(R"({"id": "%1", "kind": "%2", "user": "admin", "password": "pw",
                "deviceType": "%3", "channels": %4, "recordFileSeconds": 60, "recordDays": 1, "searchDelayMs": 50,
                "streams": {"main": {"width": 176, "height": 144, "fps": 5},
                            "sub": {"width": 176, "height": 144, "fps": 5}}})")
                           .arg(DeviceId(a, i), a.kind, a.singleChannel ? "ipc" : "dvr")
                           .arg(a.singleChannel ? 1 : kStreams);
    }
    return QString(R"({"keepAliveTimeoutMs": 15000, "lanSearchPort": -1, "directoryPort": -1, "devices": [%1]})")
        .arg(devices.join(",\n"));
}

// QDir::System is needed for /proc/self/fd: the links of sockets and pipes point to no real path,
// and QDir lists such broken links only with this flag.
int CountEntries(const char* folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).size();
}

struct Stream {
    std::atomic<int> data{0};
    // Set together with afterLogout, and before the stream starts, because OnData uses afterLogout
    // whenever loggedOut is set. Both stay null in tests that do not watch for a logout.
    std::atomic<bool>* loggedOut = nullptr;
    std::atomic<int>* afterLogout = nullptr;
};

void OnData(int32_t, int32_t, const char*, int32_t, void* user)
{
    auto* s = static_cast<Stream*>(user);
    ++s->data;
    // The flag is raised only after the logout call has returned, so data arriving while the
    // logout is still running is not counted.
    if (s->loggedOut && s->loggedOut->load())
        ++*s->afterLogout;
}

struct Search {
    std::atomic<int> callbacks{0};
};

void OnSearch(const RecordFileInfo*, int32_t, void* user)
{
    ++static_cast<Search*>(user)->callbacks;
}

} // namespace

// The test functions share one simulator process and the logins in m_logins. The race test makes
// logins of its own, because it ends them while the others must last until cleanupTestCase.
class TestAdapterLoad : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    std::map<QString, int32_t> m_logins;  // device id -> login kept for the test

    Json::Value control(const char* op, const QString& device = QString())
    {
        simlink::Link l;
        Json::Value rep;
        if (!l.open("127.0.0.1", m_sim.port("control"), 2000, {}))
            return rep;
        Json::Value req;
        req["op"] = op;
        if (!device.isEmpty())
            req["device"] = device.toStdString();
        l.request(req, &rep, 5000);
        return rep;
    }
    int streamsOnDevices() { return control("status")["streams"].asInt(); }

    bool present(const Adapter& a, QString* why = nullptr)
    {
        return adaptertable::Loaded::Instance().Has(a, why);
    }
    // Reads the adapter of the current data row, so it works only in a test that has a _data
    // function. Null means the test must return at once.
    const Adapter* adapter()
    {
        QFETCH(QByteArray, name);
        const Adapter* a = adaptertable::Find(name);
        QString why;
        if (a && !present(*a, &why)) {
            // qSkip only records the skip and does not leave the test function. The QSKIP macro
            // would add a plain return, which cannot compile in a function that returns a pointer.
            QTest::qSkip(qPrintable(why), __FILE__, __LINE__);
            return nullptr;
        }
        return a;
    }
    static void rows()
    {
        QTest::addColumn<QByteArray>("name");
        // Adapters that are not present get a row too, so each one shows up as skipped in the
        // results.
        for (const Adapter& a : adaptertable::Adapters())
            QTest::newRow(a.name) << QByteArray(a.name);
    }
    int32_t login(const Adapter& a, int device)
    {
        DeviceInfoRecord info;
        std::memset(&info, 0, sizeof info);
        return ADAPTER_FN(a, Ravn_LoginDevice)("127.0.0.1", m_sim.devicePort(DeviceId(a, device)), "admin", "pw",
                                               &info, 0);
    }
    // The login kept for a device (a = the adapter, i = its device or 0).
    int32_t loginOf(const Adapter& a, int i)
    {
        const QString id = DeviceId(a, i);
        auto it = m_logins.find(id);
        if (it != m_logins.end())
            return it->second;
        const int32_t h = login(a, a.singleChannel ? i : 0);
        // A failed login is stored as well: its 0 makes each later start on that device return 0
        // without another attempt, and cleanupTestCase passes over it.
        m_logins[id] = h;
        return h;
    }
    // Stream k of the adapter: a channel of its device, or the only channel of device k.
    int32_t start(const Adapter& a, int k, Stream* s)
    {
        int32_t error = 0;
        const int32_t l = loginOf(a, a.singleChannel ? k : 0);
        return l ? ADAPTER_FN(a, Ravn_StartRealPlay)(l, a.singleChannel ? 0 : k, STREAM_SUB, 0, &OnData, s, &error)
                 : 0;
    }
    // Starts the streams (adapter, index) at once, waits for data on every one, stops them.
    void runStreams(const std::vector<std::pair<const Adapter*, int>>& which)
    {
        // Each Stream is allocated by itself because the adapter holds its address as user data,
        // and that address must not move when the vector grows.
        std::vector<std::unique_ptr<Stream>> streams;
        std::vector<int32_t> handles;
        for (const auto& w : which) {
            streams.emplace_back(new Stream);
            const int32_t h = start(*w.first, w.second, streams.back().get());
            QVERIFY2(h, qPrintable(QString("%1: stream %2 did not start").arg(w.first->name).arg(w.second)));
            handles.push_back(h);
        }
        // Two callbacks are asked for, so a stream that delivers once and then stalls still counts
        // as silent.
        const bool all = WaitUntil([&] {
            for (auto& s : streams)
                if (s->data < 2)
                    return false;
            return true;
        }, 60000);
        int silent = 0;
        for (auto& s : streams)
            silent += s->data < 2 ? 1 : 0;
        // The streams are stopped before the result is checked, since a failing QVERIFY2 returns
        // from this function and would leave them running.
        for (size_t i = 0; i < handles.size(); ++i)
            ADAPTER_FN(*which[i].first, Ravn_StopRealPlay)(handles[i], 0, 0);
        QVERIFY2(all, qPrintable(QString("%1 of %2 streams received nothing").arg(silent).arg(streams.size())));
        QVERIFY(WaitUntil([&] { return streamsOnDevices() == 0; }, 15000));
        // Nothing reaches a stream once all were stopped.
        std::vector<int> counts;
        // The counts are taken after the stops have returned and the simulator reports no streams.
        // Any rise during the next 300 ms is then a callback that came after the stop.
        for (auto& s : streams)
            counts.push_back(s->data);
        QTest::qWait(300);
        for (size_t i = 0; i < streams.size(); ++i)
            QCOMPARE(streams[i]->data.load(), counts[i]);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_sim.start(ScenarioJson().toUtf8()), m_sim.stderrText().constData());
        for (const Adapter& a : adaptertable::Adapters()) {
            QString why;
            if (!present(a, &why))
                qInfo("skipped: %s", qPrintable(why));
        }
    }

    void sixtyFourStreamsEach_data() { rows(); }
    void sixtyFourStreamsEach()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        std::vector<std::pair<const Adapter*, int>> which;
        for (int k = 0; k < kStreams; ++k)
            which.emplace_back(a, k);
        runStreams(which);
    }

    void sixtyFourMixed()
    {
        std::vector<const Adapter*> here;
        for (const Adapter& a : adaptertable::Adapters())
            if (present(a))
                here.push_back(&a);
        QVERIFY(!here.empty());
        std::vector<std::pair<const Adapter*, int>> which;
        // Deals the streams out in turn, with an index that counts up within each adapter. With
        // three adapters, k = 0, 1, 2 give index 0 of each and k = 3 gives index 1 of the first; k
        // = 63 is index 21 of the first. No adapter and index pair comes twice.
        for (int k = 0; k < kStreams; ++k)
            which.emplace_back(here[size_t(k) % here.size()], k / int(here.size()));
        runStreams(which);
    }

    void thousandStartStopCycles()
    {
        std::vector<const Adapter*> here;
        for (const Adapter& a : adaptertable::Adapters())
            if (present(a))
                here.push_back(&a);
        QVERIFY(!here.empty());
        Stream s;
        // One cycle each first: what an adapter makes once (its logins and
        // their threads) is not a leak.
        for (const Adapter* a : here) {
            const int32_t h = start(*a, 0, &s);
            QVERIFY(h);
            ADAPTER_FN(*a, Ravn_StopRealPlay)(h, 0, 0);
        }
        QVERIFY(WaitUntil([&] { return streamsOnDevices() == 0; }, 15000));
        // The baseline is taken with the kept logins open and no stream running, the same state
        // the counts are compared in after the cycles.
        const int fds = CountEntries("/proc/self/fd");
        const int threads = CountEntries("/proc/self/task");
        for (int i = 0; i < kCycles; ++i) {
            // The cycles are shared among the adapters: with four present, each gets 250. All use
            // stream 0, so the login from the warm-up is reused and only starting and stopping is
            // repeated.
            const Adapter* a = here[size_t(i) % here.size()];
            const int32_t h = start(*a, 0, &s);
            QVERIFY2(h, qPrintable(QString("%1: cycle %2").arg(a->name).arg(i)));
            ADAPTER_FN(*a, Ravn_StopRealPlay)(h, 0, 0);
        }
        QVERIFY(WaitUntil([&] { return streamsOnDevices() == 0; }, 15000));
        // Polled rather than read once, to give descriptors and threads that are released in the
        // background time to go away.
        QVERIFY2(WaitUntil([&] { return CountEntries("/proc/self/fd") <= fds; }, 10000),
                 qPrintable(QString("descriptors: %1 before, %2 after").arg(fds).arg(CountEntries("/proc/self/fd"))));
        QVERIFY2(WaitUntil([&] { return CountEntries("/proc/self/task") <= threads; }, 10000),
                 qPrintable(QString("threads: %1 before, %2 after").arg(threads).arg(CountEntries("/proc/self/task"))));
    }

    void searchStopAndLogoutRace_data() { rows(); }
    void searchStopAndLogoutRace()
    {
        const Adapter* a = adapter();
        if (!a)
            return;
        auto query = ADAPTER_FN(*a, Ravn_QueryRecrodFile);
        auto stop = ADAPTER_FN(*a, Ravn_StopRealPlay);
        auto logout = ADAPTER_FN(*a, Ravn_Logout);
        // A fixed seed per adapter gives the same delays on each run, though the threads may still
        // interleave differently.
        std::mt19937 rng(uint32_t(a->maker) * 7919u + 1u);
        // Kept outside the rounds because a search may call back after its round is over, and its
        // Search must still exist then.
        std::vector<std::unique_ptr<Search>> searches;
        std::atomic<int> afterLogout{0};
        for (int round = 0; round < kRaceRounds; ++round) {
            // A fresh login for each round, not one from loginOf, because this round logs it out.
            const int32_t l = login(*a, 0);
            QVERIFY(l);
            std::atomic<bool> loggedOut{false};
            std::vector<std::unique_ptr<Stream>> streams;
            std::vector<int32_t> handles;
            for (int k = 0; k < (a->singleChannel ? 1 : 3); ++k) {
                streams.emplace_back(new Stream);
                streams.back()->loggedOut = &loggedOut;
                streams.back()->afterLogout = &afterLogout;
                int32_t error = 0;
                const int32_t h = ADAPTER_FN(*a, Ravn_StartRealPlay)(l, k, STREAM_SUB, 0, &OnData,
                                                                     streams.back().get(), &error);
                QVERIFY(h);
                handles.push_back(h);
            }
            // From 0 to 39 ms. With 31, the streams are stopped from 15 ms on and the logout comes
            // at 31 ms, while the searches start at once. The largest delay is below the
            // scenario's searchDelayMs of 50.
            const int delay = int(rng() % 40);
            std::vector<Search*> mine;
            for (int k = 0; k < 3; ++k) {
                // The searches are created before the threads start, so the searcher only reads
                // the list and the vector does not grow under it.
                searches.emplace_back(new Search);
                mine.push_back(searches.back().get());
            }
            std::atomic<int> started{0};
            std::thread searcher([&] {
                RecordQuery q;
                std::memset(&q, 0, sizeof q);
                q.login = l;
                const int64_t now = int64_t(time(nullptr));
                q.startTime = int32_t(now - 3600);
                q.endTime = int32_t(now);
                q.maxEntries = 20;
                for (Search* s : mine)
                    if (query(&q, &OnSearch, s) == 0)
                        ++started;
                    else
                        s->callbacks = -100;  // not started: no callback is owed
            });
            std::thread stopper([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay / 2));
                for (int32_t h : handles)
                    stop(h, 0, 0);
            });
            std::thread loggerOut([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                logout(l);
                loggedOut = true;
            });
            searcher.join();
            stopper.join();
            loggerOut.join();
            // The streams and the flag of this round end with the loop body. The pause gives late
            // data a chance to be counted while they still exist.
            QTest::qWait(100);
        }
        // Every search that started calls back exactly once.
        QVERIFY(WaitUntil([&] {
            for (auto& s : searches)
                if (s->callbacks == 0)
                    return false;
            return true;
        }, 30000));
        // The wait above ends with the first callback of each search; this leaves time for a wrong
        // second one, which would raise the count to 2.
        QTest::qWait(300);
        for (auto& s : searches)
            QVERIFY(s->callbacks == 1 || s->callbacks == -100);
        QCOMPARE(afterLogout.load(), 0);
        QVERIFY(WaitUntil([&] { return streamsOnDevices() == 0; }, 15000));
    }

    void cleanupTestCase()
    {
        for (const Adapter& a : adaptertable::Adapters()) {
            if (!present(a))
                continue;
            for (int i = 0; i < (a.singleChannel ? kStreams : 1); ++i) {
                // Looks in the map directly, since loginOf would log in any device that no test
                // had used.
                auto it = m_logins.find(DeviceId(a, i));
                if (it != m_logins.end() && it->second)
                    ADAPTER_FN(a, Ravn_Logout)(it->second);
            }
        }
        QVERIFY(m_sim.stop());
    }
};

// No test needs a window, so a QCoreApplication is enough. The moc include after it is required
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestAdapterLoad)
#include "tst_adapter_load.moc"
