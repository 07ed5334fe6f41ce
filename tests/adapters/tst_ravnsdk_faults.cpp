// RavnSDK and its Corvid stand-in where they used to go wrong: downloads that
// cannot write their file or lose their connection, stops and logouts from
// inside a callback, port-mapped logins and logouts of one id racing, a slow
// port mapping next to live video, an adapter ended during a record search,
// and network settings written over the LAN without login.

#include <QtTest>
#include <QLibrary>

#include "tests/devsim/DevsimProcess.h"
#include "adapters/common/AdapterInterface.h"
#include "standins/simlink/SimLink.h"

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char* kScenario = R"({
  "keepAliveTimeoutMs": 3000,
  "directoryPort": 0,
  "lanSearchPort": 0,
  "devices": [
    {"id": "dl", "name": "Downloads", "user": "admin", "password": "pw", "cloudId": "RVFXDL001",
     "deviceType": "dvr", "channels": 1, "recordFileSeconds": 600, "recordDays": 2,
     "streams": {"main": {"width": 352, "height": 288, "fps": 25}, "sub": {"width": 352, "height": 288, "fps": 25}}},
    {"id": "gone", "name": "Vanishing", "user": "admin", "password": "pw", "deviceType": "dvr",
     "channels": 1, "recordFileSeconds": 600, "recordDays": 2,
     "streams": {"main": {"width": 352, "height": 288, "fps": 25}}},
    {"id": "map", "name": "Mapped", "user": "admin", "password": "pw", "cloudId": "RVFXMAP01",
     "deviceType": "nvr", "channels": 0, "ipChannels": 2,
     "streams": {"main": {"width": 352, "height": 288, "fps": 25}, "sub": {"width": 352, "height": 288, "fps": 25}}},
    {"id": "many", "user": "admin", "password": "pw", "channels": 1, "recordFileSeconds": 60,
     "recordDays": 2, "searchDelayMs": 300,
     "streams": {"main": {"width": 352, "height": 288, "fps": 25}, "sub": {"width": 352, "height": 288, "fps": 25}}},
    {"id": "lan", "name": "Lobby", "user": "admin", "password": "pw", "deviceType": "ipc", "channels": 1,
     "mac": "00:12:34:56:aa:01"}
  ]
})";

struct Positions {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<int> pos;
    // Set by the callback that stops or logs out from inside.
    std::function<bool(int32_t handle)> action;
    std::atomic<int> frames{0};
    bool acted = false;
    bool actionResult = false;
    qint64 actionMs = -1;

    bool waitFor(std::function<bool()> p, int ms)
    {
        std::unique_lock<std::mutex> l(mu);
        return cv.wait_for(l, std::chrono::milliseconds(ms), p);
    }
    bool ended()
    {
        return !pos.empty() && pos.back() == -1;
    }
};

void onPos(int32_t handle, int32_t, int32_t position, void* user)
{
    auto* p = static_cast<Positions*>(user);
    std::function<bool(int32_t)> action;
    {
        std::lock_guard<std::mutex> l(p->mu);
        p->pos.push_back(position);
        if (position >= 0 && p->action && !p->acted) {
            p->acted = true;
            action = p->action;
        }
    }
    if (action) {
        QElapsedTimer t;
        t.start();
        const bool r = action(handle);
        std::lock_guard<std::mutex> l(p->mu);
        p->actionResult = r;
        p->actionMs = t.elapsed();
    }
    std::lock_guard<std::mutex> l(p->mu);
    p->cv.notify_all();
}

void onData(int32_t, int32_t, const char*, int32_t, void* user)
{
    static_cast<std::atomic<int>*>(user)->fetch_add(1);
}

// Playback data, with the position callback's user.
void onPlayData(int32_t, int32_t, const char*, int32_t, void* user)
{
    static_cast<Positions*>(user)->frames.fetch_add(1);
}

struct SearchResult {
    std::mutex mu;
    std::condition_variable cv;
    int calls = 0;
    int count = -2;
};

void onSearch(const RecordFileInfo*, int32_t count, void* user)
{
    auto* r = static_cast<SearchResult*>(user);
    std::lock_guard<std::mutex> l(r->mu);
    ++r->calls;
    r->count = count;
    r->cv.notify_all();
}

} // namespace

class TestRavnSdkFaults : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    QLibrary m_lib;

    template <class F> F get(const char* name) { return reinterpret_cast<F>(m_lib.resolve(name)); }
#define EXP(name) get<PFN_##name>(#name)

    Json::Value status(const char* device)
    {
        simlink::Link l;
        Json::Value req, rep;
        if (!l.open("127.0.0.1", m_sim.port("control"), 2000, {}))
            return rep;
        req["op"] = "status";
        req["device"] = device;
        l.request(req, &rep, 5000);
        return rep["devices"][0];
    }
    int control(const char* op, const char* device, Json::Value extra = Json::Value(Json::objectValue))
    {
        simlink::Link l;
        if (!l.open("127.0.0.1", m_sim.port("control"), 2000, {}))
            return -100;
        extra["op"] = op;
        extra["device"] = device;
        return l.request(extra, nullptr, 5000);
    }
    int32_t login(const char* id, int mode = LOGIN_DIRECT)
    {
        DeviceInfoRecord info{};
        const QByteArray address = mode == LOGIN_DIRECT ? QByteArray("127.0.0.1") : QByteArray(id);
        return EXP(Ravn_LoginDevice)(address.constData(), m_sim.devicePort(id), "admin", "pw", &info, mode);
    }
    bool init()
    {
        if (!EXP(Ravn_InitSDK)(11))
            return false;
        return EXP(RAVN_InitP2PServerAddress)("127.0.0.1", m_sim.port("directory"), "u", "p",
                                              P2P_PORT_MAPPING_SERVER);
    }
    int32_t downloadByTime(int32_t login, const QByteArray& path, int seconds, Positions& p)
    {
        const int32_t now = int32_t(QDateTime::currentSecsSinceEpoch());
        return EXP(RAVN_DownLoadByTime)(login, 0, now - 60 - seconds, now - 60, 0, path.constData(), 0, &onPos, &p, 0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_sim.start(kScenario));
        qputenv("VANTOR_SIM_DIRECTORY", QByteArray("127.0.0.1:") + QByteArray::number(m_sim.port("directory")));
        qputenv("VANTOR_SIM_LAN", QByteArray("127.0.0.1:") + QByteArray::number(m_sim.port("lan")));
        m_lib.setFileName(QStringLiteral(VANTOR_DIST_DIR "/bin/SDK/RavnSDK/libRavnSDK.so"));
        QVERIFY2(m_lib.load(), qPrintable(m_lib.errorString()));
        QVERIFY(init());
    }
    void cleanupTestCase()
    {
        EXP(Ravn_UnInitSDK)();
        QVERIFY(m_sim.stop());
    }

    // A file that takes no data (a full disk) reports -2 once, then the end.
    void downloadIntoFullDisk()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath("full.h264");
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), link));
        const int32_t h = login("dl");
        QVERIFY(h);
        Positions p;
        QVERIFY(downloadByTime(h, link.toUtf8(), 3, p));
        QVERIFY(p.waitFor([&] { return p.ended(); }, 15000));
        std::lock_guard<std::mutex> l(p.mu);
        QCOMPARE(std::count(p.pos.begin(), p.pos.end(), -2), 1L);
        QCOMPARE(std::count(p.pos.begin(), p.pos.end(), -1), 1L);
        QVERIFY(std::find(p.pos.begin(), p.pos.end(), -2) < p.pos.end() - 1);
        QVERIFY(EXP(Ravn_Logout)(h));
    }

    // The same download into a writable file ends with -1 alone.
    void downloadIntoFile()
    {
        QTemporaryDir dir;
        const QByteArray path = dir.filePath("ok.h264").toUtf8();
        const int32_t h = login("dl");
        QVERIFY(h);
        Positions p;
        QVERIFY(downloadByTime(h, path, 3, p));
        QVERIFY(p.waitFor([&] { return p.ended(); }, 15000));
        {
            std::lock_guard<std::mutex> l(p.mu);
            QCOMPARE(std::count(p.pos.begin(), p.pos.end(), -2), 0L);
        }
        QVERIFY(QFileInfo(QString::fromUtf8(path)).size() > 0);
        QVERIFY(EXP(Ravn_Logout)(h));
    }

    // A download cut short by a lost connection is reported as failed.
    void downloadCutShort()
    {
        QTemporaryDir dir;
        const QByteArray path = dir.filePath("cut.h264").toUtf8();
        const int32_t h = login("gone");
        QVERIFY(h);
        Positions p;
        QVERIFY(downloadByTime(h, path, 500, p));
        QVERIFY(p.waitFor([&] { return !p.pos.empty(); }, 10000));
        QCOMPARE(control("vanish", "gone"), 0);
        QVERIFY(p.waitFor([&] { return p.ended(); }, 10000));
        {
            std::lock_guard<std::mutex> l(p.mu);
            QCOMPARE(std::count(p.pos.begin(), p.pos.end(), -2), 1L);
            QCOMPARE(p.pos[p.pos.size() - 2], -2);
        }
        Json::Value off;
        off["on"] = false;
        QCOMPARE(control("vanish", "gone", off), 0);
        EXP(Ravn_Logout)(h);
    }

    // Stops and logouts called from inside the position callback return at
    // once with success and leave nothing dangling (address sanitizer).
    void stopFromCallback_data()
    {
        QTest::addColumn<int>("what");
        QTest::newRow("stop download") << 0;
        QTest::newRow("stop playback") << 1;
        QTest::newRow("logout during download") << 2;
        QTest::newRow("logout during playback") << 3;
    }
    void stopFromCallback()
    {
        QFETCH(int, what);
        const bool download = what == 0 || what == 2;
        const bool logout = what >= 2;
        QTemporaryDir dir;
        const QByteArray path = dir.filePath("stop.h264").toUtf8();
        const int32_t h = login("dl");
        QVERIFY(h);
        Positions p;
        p.action = [&](int32_t handle) {
            if (logout)
                return EXP(Ravn_Logout)(h);
            return download ? EXP(Ravn_StopDownLoad)(handle, 0, 0) : EXP(Ravn_StopPlayback)(handle, 0, 0);
        };
        const int32_t now = int32_t(QDateTime::currentSecsSinceEpoch());
        int32_t handle;
        if (download)
            handle = downloadByTime(h, path, 300, p);
        else
            handle = EXP(Ravn_PlaybackByTime)(h, 0, now - 400, now - 100, &onPos, &onPlayData, &p, 0);
        QVERIFY(handle);
        QVERIFY(p.waitFor([&] { return p.actionMs >= 0; }, 10000));
        {
            std::lock_guard<std::mutex> l(p.mu);
            QVERIFY(p.actionResult);
            QVERIFY2(p.actionMs < 1000, qPrintable(QString::number(p.actionMs)));
        }
        // Ended: the handle is gone and no further positions come.
        QVERIFY(download ? !EXP(Ravn_StopDownLoad)(handle, 0, 0) : !EXP(Ravn_StopPlayback)(handle, 0, 0));
        size_t seen;
        {
            std::lock_guard<std::mutex> l(p.mu);
            seen = p.pos.size();
        }
        QTest::qWait(500);
        {
            std::lock_guard<std::mutex> l(p.mu);
            QCOMPARE(p.pos.size(), seen);
        }
        if (logout)
            QTRY_COMPARE_WITH_TIMEOUT(status("dl")["sessions"].asInt(), 0, 3000);
        else
            QVERIFY(EXP(Ravn_Logout)(h));
    }

    // Port-mapped logins and logouts of one id racing: every login handed out
    // works until its own logout, and all sessions and mapped ports end.
    void portMappedLoginLogoutRace()
    {
        const int portsBefore = status("map")["mappedPorts"].asInt();
        for (int round = 0; round < 8; ++round) {
            const int32_t a = login("RVFXMAP01", LOGIN_PORT_MAPPING);
            QVERIFY(a);
            std::atomic<int32_t> b{0};
            std::atomic<bool> outOk{false};
            std::thread loggingOut([&] { outOk = EXP(Ravn_Logout)(a); });
            std::thread loggingIn([&] { b = login("RVFXMAP01", LOGIN_PORT_MAPPING); });
            loggingOut.join();
            loggingIn.join();
            QVERIFY(outOk);
            QVERIFY(b.load());
            // The login taken is alive: it answers a request on its session.
            QVERIFY2(EXP(Ravn_SynDeviceTime)(b), qPrintable(QString("round %1").arg(round)));
            QVERIFY(EXP(Ravn_Logout)(b));
            QTRY_COMPARE_WITH_TIMEOUT(status("map")["sessions"].asInt(), 0, 3000);
        }
        QCOMPARE(status("map")["mappedPorts"].asInt(), portsBefore);
    }

    // A port mapping that waits for its server holds up neither live video
    // nor the logout of other logins.
    void slowPortMappingBlocksNobody()
    {
        // A mapping server that accepts and never answers.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        QCOMPARE(::listen(fd, 8), 0);
        socklen_t len = sizeof a;
        QCOMPARE(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
        QVERIFY(!EXP(RAVN_InitP2PServerAddress)("127.0.0.1", ntohs(a.sin_port), "u", "p", P2P_PORT_MAPPING_SERVER));

        const int32_t direct = login("dl");
        QVERIFY(direct);
        std::atomic<bool> mappingDone{false};
        std::thread mapping([&] {
            login("RVFXMAP01", LOGIN_PORT_MAPPING);  // waits for the silent server, then fails
            mappingDone = true;
        });
        QTest::qWait(300);  // the mapping is under way
        QElapsedTimer t;
        t.start();
        std::atomic<int> frames{0};
        int32_t err = 0;
        const int32_t s = EXP(Ravn_StartRealPlay)(direct, 0, STREAM_SUB, 0, &onData, &frames, &err);
        QVERIFY(s);
        QVERIFY(EXP(Ravn_StopRealPlay)(s, 0, 0));
        QVERIFY(EXP(Ravn_Logout)(direct));
        const qint64 took = t.elapsed();
        const bool stillMapping = !mappingDone;
        mapping.join();
        ::close(fd);
        QVERIFY(init());  // the simulator's mapping server again
        // Done while the mapping still waited: nothing waited for it (a
        // loaded machine may take seconds over it all the same).
        QVERIFY2(stillMapping, qPrintable(QStringLiteral("the mapping ended before the live video and the logout "
                                                         "were done (%1 ms)")
                                              .arg(took)));
    }

    // The adapter ended while a search pages through a slow device: the end
    // comes promptly, the callback comes at most once, nothing is used after
    // it is freed (address sanitizer), and the adapter starts again.
    void endDuringRecordSearch()
    {
        const int32_t h = login("many");
        QVERIFY(h);
        RecordQuery q{};
        q.login = h;
        q.channel = 0;
        q.recordType = 0;
        q.startTime = int32_t(QDateTime(QDate::currentDate().addDays(-1), QTime(0, 0)).toSecsSinceEpoch());
        q.endTime = int32_t(QDateTime::currentSecsSinceEpoch());
        q.maxEntries = 100000;
        SearchResult r;
        QCOMPARE(EXP(Ravn_QueryRecrodFile)(&q, &onSearch, &r), 0);
        QTest::qWait(400);  // in its first pages
        QElapsedTimer t;
        t.start();
        EXP(Ravn_UnInitSDK)();
        // Bounded, far below the whole search (a loaded sanitizer run takes
        // several seconds for the end alone).
        QVERIFY2(t.elapsed() < 30000, qPrintable(QString::number(t.elapsed())));
        {
            std::lock_guard<std::mutex> l(r.mu);
            QVERIFY(r.calls <= 1);
        }
        QVERIFY(init());
        QTRY_COMPARE_WITH_TIMEOUT(status("many")["sessions"].asInt(), 0, 3000);
    }

    // Network settings of a device found by the LAN search, written without
    // login: the device takes them and its next answer carries them.
    void setConfigOverNet()
    {
        std::vector<SearchResultRecord> out(100);
        int32_t count = 0;
        auto find = [&](SearchResultRecord* rec) {
            QVERIFY(EXP(Ravn_SearchDevice)(out.data(), &count, 400));
            for (int i = 0; i < count; ++i)
                if (QByteArray(out[size_t(i)].mac) == "00:12:34:56:aa:01") {
                    *rec = out[size_t(i)];
                    return;
                }
            QFAIL("the device is not found");
        };
        SearchResultRecord rec{};
        find(&rec);
        QCOMPARE(QByteArray(rec.net.HostName), QByteArray("Lobby"));
        VG_CONFIG_NET_COMMON net = rec.net;
        std::snprintf(net.HostName, sizeof net.HostName, "%s", "Lobby-2");
        net.GateWay = inet_addr("127.0.0.254");
        QVERIFY(EXP(RAVN_SetConfigOverNet)(0, 0, &net, int32_t(sizeof net), 0) > 0);
        SearchResultRecord after{};
        find(&after);
        QCOMPARE(QByteArray(after.net.HostName), QByteArray("Lobby-2"));
        QCOMPARE(after.net.GateWay, uint32_t(inet_addr("127.0.0.254")));
        QCOMPARE(after.net.TCPPort, rec.net.TCPPort);

        // Blocks that cannot be meant are refused.
        VG_CONFIG_NET_COMMON bad = net;
        bad.TCPPort = 70000;
        QCOMPARE(EXP(RAVN_SetConfigOverNet)(0, 0, &bad, int32_t(sizeof bad), 0), 0);
        bad = net;
        bad.HostIP = 0;
        QCOMPARE(EXP(RAVN_SetConfigOverNet)(0, 0, &bad, int32_t(sizeof bad), 0), 0);
        QCOMPARE(EXP(RAVN_SetConfigOverNet)(0, 0, &net, 100, 0), 0);
        QCOMPARE(EXP(RAVN_SetConfigOverNet)(0, 0, nullptr, int32_t(sizeof net), 0), 0);
        find(&after);
        QCOMPARE(QByteArray(after.net.HostName), QByteArray("Lobby-2"));
    }
};

QTEST_GUILESS_MAIN(TestRavnSdkFaults)
#include "tst_ravnsdk_faults.moc"
