// The device simulator against peers that try to wear it out: messages over
// the small cap before login, messages that never finish, more connections
// than a port keeps, network settings of the wrong types from the LAN, and
// all of it at once (hundreds of idle connections, unfinished messages at the
// cap, garbage on every port, a client that stops reading) while a
// well-behaved client watches live video at its full rate and the resident
// memory of the simulator stays within a stated bound.

#include <QtTest>

#include "tests/devsim/DevsimProcess.h"
#include "standins/simlink/SimLink.h"
#include "standins/simlink/SimProtocol.h"
#include "standins/simlink/SimSocket.h"

#include <json/reader.h>

#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace simlink;

namespace {

const char* kScenario = R"({
  "keepAliveTimeoutMs": 30000,
  "maxConnectionsPerPort": 64,
  "partialMessageTimeoutMs": 1500,
  "lanSearchPort": 0,
  "devices": [
    {"id": "cam", "name": "Cam", "user": "admin", "password": "pw", "deviceType": "ipc", "channels": 2,
     "mac": "00:12:34:56:cc:01",
     "streams": {"main": {"width": 704, "height": 576, "fps": 25}, "sub": {"width": 352, "height": 288, "fps": 25}}}
  ]
})";

// How much the simulator's resident memory may grow under the abuse. A
// sanitizer's shadow memory and quarantine of freed blocks add their own.
#if defined(__SANITIZE_ADDRESS__)
const long kGrowthBoundKiB = 256 * 1024;
#else
const long kGrowthBoundKiB = 96 * 1024;
#endif

long residentKiB(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

Json::Value op(const char* name)
{
    Json::Value v;
    v["op"] = name;
    return v;
}

// A raw connection; -1 when it could not be made.
int rawConnect(quint16 port)
{
    std::string err;
    return connectTcp("127.0.0.1", port, 2000, &err);
}

// True when the peer ended the connection within ms (recv sees the end or an error).
bool endedWithin(int fd, int ms)
{
    struct timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0)
            continue;  // answers to what was sent before
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

// A JSON message whose body is padded to bodyBytes.
std::vector<uint8_t> paddedMessage(const char* opName, size_t bodyBytes)
{
    Json::Value v = op(opName);
    v["pad"] = std::string(bodyBytes, 'x');
    std::vector<uint8_t> m = encodeJson(v);
    return m;
}

// A well-behaved viewer: logs in, watches one live stream, counts its frames.
struct Viewer {
    Link link;
    std::atomic<int> frames{0};
    ~Viewer() { link.close(); }
    bool start(quint16 port)
    {
        Link::Callbacks cb;
        cb.onMedia = [this](const MediaView& m) {
            if (m.dataType == DATA_VIDEO)
                ++frames;
        };
        if (!link.open("127.0.0.1", port, 2000, cb, 1000, 0))
            return false;
        Json::Value req = op("login");
        req["user"] = "admin";
        req["password"] = "pw";
        if (link.request(req, nullptr, 5000) != 0)
            return false;
        Json::Value live = op("live.open");
        live["channel"] = 0;
        live["sub"] = true;
        return link.request(live, nullptr, 60000) == 0;
    }
};

} // namespace

class TestDevsimAbuse : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    quint16 cam() const { return m_sim.devicePort("cam"); }

    Json::Value control(Json::Value req)
    {
        Link l;
        Json::Value rep;
        if (l.open("127.0.0.1", m_sim.port("control"), 2000, {}))
            l.request(req, &rep, 5000);
        return rep;
    }
    int connectionsOfCam()
    {
        Json::Value req = op("status");
        req["device"] = "cam";
        return control(req)["devices"][0]["connections"].asInt();
    }

private slots:
    void initTestCase() { QVERIFY(m_sim.start(kScenario)); }
    void cleanupTestCase() { QVERIFY(m_sim.stop()); }

    // Before login (and always on the control and directory ports) a message
    // over 64 KiB ends the connection; after login the same message is taken.
    void smallCapUntilLogin_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("logIn");
        QTest::addColumn<bool>("taken");
        QTest::newRow("device port before login") << "cam" << false << false;
        QTest::newRow("device port after login") << "cam" << true << true;
        QTest::newRow("control port") << "control" << false << false;
        QTest::newRow("directory port") << "directory" << false << false;
    }
    void smallCapUntilLogin()
    {
        QFETCH(QString, port);
        QFETCH(bool, logIn);
        QFETCH(bool, taken);
        Link l;
        std::atomic<int> closed{0};
        Link::Callbacks cb;
        cb.onClosed = [&](const std::string&) { ++closed; };
        QVERIFY(l.open("127.0.0.1", port == "cam" ? cam() : m_sim.port(port), 2000, cb));
        if (logIn) {
            Json::Value req = op("login");
            req["user"] = "admin";
            req["password"] = "pw";
            QCOMPARE(l.request(req, nullptr, 5000), 0);
        }
        // 100 KiB of configuration block, as hex text.
        Json::Value big = op(port == "cam" ? "config.set" : "status");
        big["command"] = 99;
        big["channel"] = 0;
        big["data"] = std::string(200 * 1024, 'a');
        const int code = l.request(big, nullptr, 5000);
        if (taken) {
            QCOMPARE(code, 0);
        } else {
            QCOMPARE(code, int(LINK_CLOSED));
            QTRY_COMPARE_WITH_TIMEOUT(closed.load(), 1, 3000);
        }
    }

    // A message that never finishes is dropped with its connection after the
    // scenario's partialMessageTimeoutMs, on every port.
    void unfinishedMessageEnds_data()
    {
        QTest::addColumn<QString>("port");
        QTest::newRow("device") << "cam";
        QTest::newRow("control") << "control";
        QTest::newRow("directory") << "directory";
    }
    void unfinishedMessageEnds()
    {
        QFETCH(QString, port);
        const int fd = rawConnect(port == "cam" ? cam() : m_sim.port(port));
        QVERIFY(fd >= 0);
        const std::vector<uint8_t> m = paddedMessage("keepalive", 60 * 1024);
        QVERIFY(sendAll(fd, m.data(), m.size() - 100));  // all but the last bytes
        QElapsedTimer t;
        t.start();
        QVERIFY(endedWithin(fd, 8000));
        QVERIFY2(t.elapsed() >= 1000, qPrintable(QString::number(t.elapsed())));
        ::close(fd);
    }

    // A port keeps at most maxConnectionsPerPort connections: idle ones that
    // never logged in make room for new ones, a logged-in session stays.
    void connectionsPerPortAreBounded()
    {
        Viewer viewer;
        QVERIFY(viewer.start(cam()));
        std::vector<int> fds;
        for (int i = 0; i < 150; ++i) {
            const int fd = rawConnect(cam());
            QVERIFY(fd >= 0);
            fds.push_back(fd);
        }
        QTRY_VERIFY_WITH_TIMEOUT(connectionsOfCam() <= 64 + 1, 5000);  // the status query's own is not on this port
        QVERIFY(connectionsOfCam() <= 64);
        const int before = viewer.frames;
        QTRY_VERIFY_WITH_TIMEOUT(viewer.frames > before + 10, 3000);  // the session was kept
        Viewer late;
        QVERIFY(late.start(cam()));  // a newcomer still gets in
        for (int fd : fds)
            ::close(fd);
    }

    // Network settings from the LAN are taken only with the right types.
    void lanSettingsOfWrongTypesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("port as a text") << QByteArray("port") << QByteArray(R"("8000")");
        QTest::newRow("port as an object") << QByteArray("port") << QByteArray(R"({"a":1})");
        QTest::newRow("address as a number") << QByteArray("address") << QByteArray("2130706433");
        QTest::newRow("host name as an array") << QByteArray("hostName") << QByteArray("[1,2]");
        QTest::newRow("gateway not IPv4") << QByteArray("gateway") << QByteArray(R"("router")");
        QTest::newRow("host name missing") << QByteArray("hostName") << QByteArray("null");
    }
    void lanSettingsOfWrongTypesAreRefused()
    {
        QFETCH(QByteArray, member);
        QFETCH(QByteArray, value);
        std::string err;
        const int fd = bindUdp("127.0.0.1", 0, nullptr, &err);
        QVERIFY(fd >= 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(m_sim.port("lan"));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        auto exchange = [&](const QByteArray& body) {
            std::vector<uint8_t> d(kHeaderSize + size_t(body.size()));
            writeHeader(d.data(), MSG_JSON, uint32_t(body.size()));
            std::memcpy(d.data() + kHeaderSize, body.constData(), size_t(body.size()));
            ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            struct timeval tv{2, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            char buf[4096];
            QByteArray answers;
            for (;;) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                answers += QByteArray(buf + kHeaderSize, int(n) - int(kHeaderSize)) + '\n';
                struct timeval shortWait{0, 300000};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &shortWait, sizeof shortWait);
            }
            return answers;
        };
        // Settings that would be taken, with one member spoiled.
        Json::Value config = op("lan.config");
        config["command"] = 20;
        config["mac"] = "00:12:34:56:cc:01";
        config["hostName"] = "Evil";
        config["address"] = "127.0.0.1";
        config["submask"] = "255.255.255.0";
        config["gateway"] = "127.0.0.1";
        config["port"] = 1;
        config["httpPort"] = 80;
        Json::Value spoiled;
        Json::Reader().parse(value.toStdString(), spoiled);
        config[member.toStdString()] = spoiled;
        const std::vector<uint8_t> bytes = encodeJson(config);
        const QByteArray answer = exchange(QByteArray(reinterpret_cast<const char*>(bytes.data()) + kHeaderSize,
                                                      int(bytes.size() - kHeaderSize)));
        QVERIFY2(answer.contains(R"("code":-5)"), answer.constData());
        const QByteArray found = exchange(R"({"op":"lan.search","kind":"ravn"})");
        QVERIFY2(found.contains(R"("hostName":"Cam")") && !found.contains("Evil"), found.constData());
        ::close(fd);
    }

    // Everything at once, while a viewer watches.
    void abuseLeavesViewerServed()
    {
        Viewer viewer;
        QVERIFY(viewer.start(cam()));
        QTRY_VERIFY_WITH_TIMEOUT(viewer.frames > 25, 10000);
        const qint64 pid = m_sim.pid();
        QVERIFY(pid > 0);
        const long baseKiB = residentKiB(pid);
        QVERIFY(baseKiB > 0);

        std::vector<int> fds;
        const quint16 ports[] = {cam(), m_sim.port("control"), m_sim.port("directory")};
        std::mt19937 rng(16);
        // Hundreds of idle connections.
        for (int i = 0; i < 300; ++i) {
            const int fd = rawConnect(ports[i % 3]);
            if (fd >= 0)
                fds.push_back(fd);
        }
        // Unfinished messages at the cap.
        const std::vector<uint8_t> atCap = paddedMessage("keepalive", 64 * 1024 - 64);
        for (int i = 0; i < 120; ++i) {
            const int fd = rawConnect(ports[i % 3]);
            if (fd < 0)
                continue;
            sendAll(fd, atCap.data(), atCap.size() - 1);
            fds.push_back(fd);
        }
        // Messages that claim the full cap of a logged-in session, a
        // megabyte of each sent, from peers that never logged in.
        {
            std::vector<uint8_t> claim(1024 * 1024, 'x');
            writeHeader(claim.data(), MSG_JSON, kMaxBody - 1);
            for (int i = 0; i < 100; ++i) {
                const int fd = rawConnect(ports[i % 3]);
                if (fd < 0)
                    continue;
                struct timeval tv{2, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
                sendAll(fd, claim.data(), claim.size());  // refused at the header: the send may fail
                fds.push_back(fd);
            }
        }
        // Garbage on every port, the LAN port too.
        std::vector<uint8_t> junk(4096);
        for (int i = 0; i < 60; ++i) {
            for (auto& b : junk)
                b = uint8_t(rng());
            if (i % 4 == 0)
                junk[0] = 'V', junk[1] = 'S', junk[2] = 1, junk[3] = 1;  // a header that claims anything
            const int fd = rawConnect(ports[i % 3]);
            if (fd >= 0) {
                sendAll(fd, junk.data(), junk.size());
                ::close(fd);
            }
        }
        {
            std::string err;
            const int udp = bindUdp("127.0.0.1", 0, nullptr, &err);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(m_sim.port("lan"));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            for (int i = 0; i < 200; ++i) {
                for (size_t k = 0; k < 512; ++k)
                    junk[k] = uint8_t(rng());
                ::sendto(udp, junk.data(), 512, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            }
            ::close(udp);
        }
        // A client that logs in, asks for every stream and stops reading.
        const int deaf = rawConnect(cam());
        QVERIFY(deaf >= 0);
        {
            Json::Value req = op("login");
            req["user"] = "admin";
            req["password"] = "pw";
            req["seq"] = 1;
            std::vector<uint8_t> m = encodeJson(req);
            for (int ch = 0; ch < 2; ++ch)
                for (bool sub : {false, true}) {
                    Json::Value live = op("live.open");
                    live["channel"] = ch;
                    live["sub"] = sub;
                    live["seq"] = 2 + ch * 2 + int(sub);
                    const std::vector<uint8_t> l = encodeJson(live);
                    m.insert(m.end(), l.begin(), l.end());
                }
            QVERIFY(sendAll(deaf, m.data(), m.size()));
        }

        // The viewer keeps its rate (25 frames a second) through the abuse,
        // and the memory stays within the bound.
        long peakKiB = baseKiB;
        const int before = viewer.frames;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000) {
            QTest::qWait(100);
            peakKiB = std::max(peakKiB, residentKiB(pid));
        }
        const int got = viewer.frames - before;
        const double seconds = t.elapsed() / 1000.0;
        qInfo("viewer: %d frames in %.1f s; simulator memory %ld KiB before, %ld KiB at most (bound +%ld KiB)",
              got, seconds, baseKiB, peakKiB, kGrowthBoundKiB);
        QVERIFY2(got >= int(25 * seconds * 0.8), qPrintable(QString::number(got)));
        QVERIFY2(peakKiB - baseKiB <= kGrowthBoundKiB, qPrintable(QString::number(peakKiB - baseKiB)));
        QVERIFY(connectionsOfCam() <= 64);

        for (int fd : fds)
            ::close(fd);
        ::close(deaf);
        // And it still serves newcomers.
        Viewer late;
        QVERIFY(late.start(cam()));
        QTRY_VERIFY_WITH_TIMEOUT(late.frames > 5, 5000);
    }
};

QTEST_GUILESS_MAIN(TestDevsimAbuse)
#include "tst_devsim_abuse.moc"
