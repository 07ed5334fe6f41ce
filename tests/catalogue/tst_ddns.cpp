// The DDNS resolver: settings read with bounded copies, a device id resolved
// through the Beacon library and the simulator's DDNS table, the server name
// looked up once and again after a failed connection, an unknown server name
// failing without a connection, and lookups from several threads at once.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/DdnsClient.h"
#include "tests/devsim/DevsimProcess.h"
#include "core/PasswordCipher.h"

namespace {

// A program tree with <tmp>/bin and <tmp>/User/Config.ini.
class ProgramTree
{
public:
    // LoadConfig is handed this path, while the settings lie in User/ beside it, so config() makes
    // both folders under one temporary root.
    QString bin() const { return m_dir.path() + "/bin"; }
    // Opening with WriteOnly truncates, so a second call on the same tree replaces the old
    // settings instead of adding to them; the reload tests count on that. The file is closed when
    // f goes out of scope, which flushes it before a client reads it.
    bool config(const QByteArray& ini)
    {
        QDir().mkpath(bin());
        QDir().mkpath(m_dir.path() + "/User");
        QFile f(m_dir.path() + "/User/Config.ini");
        return f.open(QIODevice::WriteOnly) && f.write(ini) == ini.size();
    }
    bool server(const QString& address, int port)
    {
        // LoginPwd is left out on purpose of the format: a client that loads this file must report
        // a password length of 0, even if an earlier load had set one.
        return config(QStringLiteral("[DDNS]\nServerIP=%1\nServerPort=%2\nLoginName=admin\n")
                          .arg(address).arg(port).toUtf8());
    }

private:
    // Deletes the folder on destruction, so the tree has to outlive each LoadConfig on its path.
    QTemporaryDir m_dir;
};

// A scripted Beacon: counts its calls; connect fails when the port is 1.
struct FakeBeacon {
    // Static because Connect, Query and Close are handed out as plain function pointers that carry
    // no object. The state is therefore shared by all tests in the process, and atomic because
    // concurrentLookups reaches it from four threads.
    static std::atomic<int> connects, queries, closes, queryResult;
    // Guards lastAddress, since a std::string cannot be assigned from several threads at once.
    static std::mutex mutex;
    static std::string lastAddress;

    static int32_t Connect(const char* address, int32_t port)
    {
        ++connects;
        {
            std::lock_guard<std::mutex> lock(mutex);
            lastAddress = address ? address : "(null)";
        }
        // 5 is the connection handle that Query insists on below, so a client that passes on some
        // other number gets its query refused.
        return port == 1 ? -3 : 5;
    }
    static int32_t Query(int32_t connection, const char* id, void* record, int32_t timeoutMs)
    {
        ++queries;
        // Checks what the client passes along: the handle from Connect and a time-out of 6000 ms.
        // Any other value makes the query fail, and with it the tests that expect a resolved
        // device.
        if (connection != 5 || timeoutMs != 6000)
            return 2;
        // Comes before the record is looked at or written, so a scripted failure leaves the record
        // as the client passed it.
        if (queryResult != 0)
            return queryResult;
        // The record arrives as an untyped pointer, so the work is done on a local copy. It is
        // copied back only after the zero check has passed.
        DdnsDeviceRecord r;
        std::memcpy(&r, record, sizeof(r));
        for (size_t i = 0; i < sizeof(r); ++i)
            if (reinterpret_cast<const uint8_t*>(&r)[i] != 0)
                return 2;   // the caller must hand in a zeroed record
        // The last number is the length of the id, which ties an answer to its question: "ABC"
        // gives 10.0.0.3.
        std::snprintf(r.address, sizeof(r.address), "10.0.0.%d", int(std::strlen(id)));
        r.port = 8000;
        r.devicePort = 9000;
        std::memcpy(record, &r, sizeof(r));
        return 0;
    }
    static void Close(int32_t) { ++closes; }

    static BeaconImports Imports()
    {
        // Clears what the previous test left in the shared counters. queryResult goes back to 0 as
        // well, so a test that wants a failing query must set it after calling Imports().
        // lastAddress is not cleared.
        connects = queries = closes = 0;
        queryResult = 0;
        BeaconImports b;
        b.connect = &Connect;
        b.query = &Query;
        b.close = &Close;
        return b;
    }
    static std::string Last()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lastAddress;
    }
};
std::atomic<int> FakeBeacon::connects{0};
std::atomic<int> FakeBeacon::queries{0};
std::atomic<int> FakeBeacon::closes{0};
std::atomic<int> FakeBeacon::queryResult{0};
std::mutex FakeBeacon::mutex;
std::string FakeBeacon::lastAddress;

// A resolver that counts its lookups and answers from a small table.
struct CountingResolver {
    std::atomic<int> lookups{0};
    // The returned function keeps a pointer to this object, so the resolver must still be alive
    // whenever the client looks up a name.
    CDdnsClient::HostResolver fn()
    {
        return [this](const QString& name) {
            ++lookups;
            // An empty string stands for a name that cannot be resolved; every name but the one in
            // the table gets it.
            return name == QLatin1String("ddns.example.test") ? QStringLiteral("192.0.2.7") : QString();
        };
    }
};

// The ports are given as 0, and the tests ask the running simulator for the ones in use. Two
// cameras are listed so that resolving the second one's id shows that the id, and not the
// position, picks the device.
const QByteArray kScenario = R"({
  "address": "127.0.0.1", "controlPort": 0, "directoryPort": 0,
  "devices": [
    {"id": "cam1", "kind": "ravn", "name": "Gate", "port": 0, "user": "admin", "password": "admin",
     "ddnsName": "VT0001DDNS", "deviceType": "ipc", "channels": 1},
    {"id": "cam2", "kind": "ravn", "name": "Yard", "port": 0, "user": "admin", "password": "admin",
     "ddnsName": "VT0002DDNS", "deviceType": "ipc", "channels": 1}
  ]
})";

} // namespace

class TestDdns : public QObject
{
    Q_OBJECT
private slots:
    void errorText_data();
    void errorText();
    void noUserFolder();
    void readsSettingsWithBoundedCopies();
    void resolvesThroughBeaconAndSimulator();
    void numericAddressIsNotLookedUp();
    void nameLookedUpOnceAndAgainAfterFailedConnection();
    void unresolvableNameFailsWithoutConnecting();
    void queryFailures_data();
    void queryFailures();
    void missingLibrary();
    void verifyDeviceMessage();
    void concurrentLookups();
};

// QtTest runs errorText once for each row. The codes 0 to 9 each have a text of their own, and 10
// and -1 lie just outside that range on either side. Texts are compared exactly, spelling and
// spacing included, so a change in ErrorText needs the same change here.
void TestDdns::errorText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("key");
    QTest::newRow("0") << 0 << "DDNS Interal Error";
    QTest::newRow("1") << 1 << "DDNSNo Error";
    QTest::newRow("2") << 2 << "DDNS Invalid Ip or Port";
    QTest::newRow("3") << 3 << "DDNS Cannot Connect to The DDNS Server";
    QTest::newRow("4") << 4 << "DDNS Send Login Request Failed";
    QTest::newRow("5") << 5 << "DDNS User Name or Password Is Not Correct";
    QTest::newRow("6") << 6 << "DDNS Login to The DDNS Server Timeout";
    QTest::newRow("7") << 7 << "DDNS Send Query By ID Request Failed";
    QTest::newRow("8") << 8 << "DDNS The Device of This ID Is Not Existed";
    QTest::newRow("9") << 9 << "DDNS Query By ID Timeout";
    QTest::newRow("10") << 10 << "Tip.DDNS UnKnown Error";
    QTest::newRow("-1") << -1 << "Tip.DDNS UnKnown Error";
}

void TestDdns::errorText()
{
    QFETCH(int, code);
    QFETCH(QString, key);
    // No row expects this preset, so a code for which ErrorText assigns nothing fails the
    // comparison.
    QString text = QStringLiteral("untouched");
    CDdnsClient::ErrorText(code, text);
    QCOMPARE(text, key);
}

void TestDdns::noUserFolder()
{
    // Only bin/ is made here. ProgramTree is not used because its config() would create the User
    // folder whose absence is being tested.
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/bin");
    CDdnsClient client;
    QVERIFY(!client.LoadConfig(dir.path() + "/bin"));
    QCOMPARE(client.ServerAddress(), QString());
    QCOMPARE(client.ServerPort(), 0);
}

void TestDdns::readsSettingsWithBoundedCopies()
{
    ProgramTree tree;
    // 308 characters in all. The cut at 255 falls inside the run of 300, so the expected address
    // is nothing but that letter.
    const QString longName = QString(300, QLatin1Char('n')) + ".example";
    // Each character takes two bytes in UTF-8, so a limit of 63 bytes holds 31 of them; the 32nd
    // would need byte 64 and must be dropped whole rather than split.
    const QString wide = QString(200, QChar(0x00e9));   // 400 bytes of UTF-8
    QVERIFY(tree.config(QStringLiteral("[DDNS]\nServerIP=%1\nLoginName=%2\nLoginPwd=%3\n")
                            .arg(longName, wide, SealSecret(QString(70, QLatin1Char('p'))))
                            .toUtf8()));
    CDdnsClient client;
    QVERIFY(client.LoadConfig(tree.bin()));
    QCOMPARE(client.ServerAddress(), longName.left(255));
    QCOMPARE(client.ServerPort(), 0);                      // missing: 0
    QCOMPARE(client.LoginName(), wide.left(31));           // 62 of 63 bytes: whole characters only
    QCOMPARE(client.LoginPasswordLength(), 63);            // deciphered, then cut
    QVERIFY(client.NeedsLookup());

    // The same client loads a second, shorter file. Values from the first load must not survive:
    // the missing password has to bring the length from 63 back to 0.
    QVERIFY(tree.server(QStringLiteral("127.0.0.1"), 15000));
    QVERIFY(client.LoadConfig(tree.bin()));
    QVERIFY(!client.NeedsLookup());
    QCOMPARE(client.ServerPort(), 15000);
    QCOMPARE(client.LoginPasswordLength(), 0);
}

void TestDdns::resolvesThroughBeaconAndSimulator()
{
    DevsimProcess sim;
    QVERIFY2(sim.start(kScenario), sim.stderrText().constData());
    const int directory = sim.port("directory");
    QVERIFY(directory > 0);

    // Runs once with a numeric address and once with a name. No host resolver is set, so
    // "localhost" goes through the client's own lookup.
    for (const char* server : {"127.0.0.1", "localhost"}) {
        ProgramTree tree;
        QVERIFY(tree.server(QString::fromUtf8(server), directory));
        CDdnsClient client;
        client.SetLibraryPath(QStringLiteral(VANTOR_DIST_DIR "/bin/libBeacon.so"));
        QVERIFY(client.LoadConfig(tree.bin()));

        DdnsDeviceRecord record;
        // Filled with a non-zero pattern so that the zeros expected in mappedPort and mobilePort
        // can only come from the client writing them.
        std::memset(&record, 0x5a, sizeof(record));
        // Success must leave the caller's error value alone, which is why -100 is still expected
        // after the first call.
        int error = -100;
        QVERIFY(client.ResolveDevice("VT0002DDNS", &record, &error));
        QCOMPARE(error, -100);
        QCOMPARE(QByteArray(record.address), QByteArray("127.0.0.1"));
        QCOMPARE(record.devicePort, int(sim.devicePort("cam2")));
        QCOMPARE(record.port, int(sim.devicePort("cam2")));
        QCOMPARE(record.mappedPort, 0);
        QCOMPARE(record.mobilePort, 0);

        QVERIFY(!client.ResolveDevice("NO-SUCH-ID", &record, &error));
        QCOMPARE(error, int(CDdnsClient::DDNS_NO_SUCH_DEVICE));
        if (QByteArray(server) == "localhost")
            QCOMPARE(client.CachedAddress(), QStringLiteral("127.0.0.1"));
    }

    // A server port nobody listens on: error 3.
    ProgramTree tree;
    QVERIFY(tree.server(QStringLiteral("127.0.0.1"), 1));
    CDdnsClient client;
    client.SetLibraryPath(QStringLiteral(VANTOR_DIST_DIR "/bin/libBeacon.so"));
    QVERIFY(client.LoadConfig(tree.bin()));
    DdnsDeviceRecord record;
    int error = 0;
    QVERIFY(!client.ResolveDevice("VT0001DDNS", &record, &error));
    QCOMPARE(error, int(CDdnsClient::DDNS_CANNOT_CONNECT));
}

void TestDdns::numericAddressIsNotLookedUp()
{
    ProgramTree tree;
    QVERIFY(tree.server(QStringLiteral("192.0.2.200"), 15000));
    CDdnsClient client;
    CountingResolver resolver;
    client.SetImports(FakeBeacon::Imports());
    client.SetHostResolver(resolver.fn());
    QVERIFY(client.LoadConfig(tree.bin()));
    DdnsDeviceRecord record;
    int error = 0;
    QVERIFY(client.ResolveDevice("ABC", &record, &error));
    QCOMPARE(resolver.lookups.load(), 0);
    QCOMPARE(FakeBeacon::Last(), std::string("192.0.2.200"));
    QCOMPARE(QByteArray(record.address), QByteArray("10.0.0.3"));
    QCOMPARE(record.devicePort, 9000);
    // The connection is closed after a successful query too, not only after a failure.
    QCOMPARE(FakeBeacon::closes.load(), 1);
}

void TestDdns::nameLookedUpOnceAndAgainAfterFailedConnection()
{
    ProgramTree tree;
    QVERIFY(tree.server(QStringLiteral("ddns.example.test"), 15000));
    CDdnsClient client;
    CountingResolver resolver;
    client.SetImports(FakeBeacon::Imports());
    client.SetHostResolver(resolver.fn());
    QVERIFY(client.LoadConfig(tree.bin()));
    DdnsDeviceRecord record;
    int error = 0;
    QVERIFY(client.ResolveDevice("A", &record, &error));
    QVERIFY(client.ResolveDevice("B", &record, &error));
    // Only the address is kept between calls: resolving A and B takes one lookup but two
    // connections.
    QCOMPARE(resolver.lookups.load(), 1);
    QCOMPARE(FakeBeacon::connects.load(), 2);
    QCOMPARE(FakeBeacon::Last(), std::string("192.0.2.7"));
    QCOMPARE(client.CachedAddress(), QStringLiteral("192.0.2.7"));

    // The server moves away (connect fails): the cache is cleared ...
    QVERIFY(tree.server(QStringLiteral("ddns.example.test"), 1));
    QVERIFY(client.LoadConfig(tree.bin()));
    QVERIFY(!client.ResolveDevice("C", &record, &error));
    QCOMPARE(error, int(CDdnsClient::DDNS_CANNOT_CONNECT));
    QCOMPARE(client.CachedAddress(), QString());
    QCOMPARE(resolver.lookups.load(), 2);
    // ... and the name is looked up again next time.
    QVERIFY(tree.server(QStringLiteral("ddns.example.test"), 15000));
    QVERIFY(client.LoadConfig(tree.bin()));
    QVERIFY(client.ResolveDevice("D", &record, &error));
    QCOMPARE(resolver.lookups.load(), 3);
    // A, B and D reached the query. C did not, because its connection failed first, hence three
    // queries for four calls.
    QCOMPARE(FakeBeacon::queries.load(), 3);
}

void TestDdns::unresolvableNameFailsWithoutConnecting()
{
    for (const char* name : {"no-such-host.invalid", ""}) {
        ProgramTree tree;
        QVERIFY(tree.server(QString::fromUtf8(name), 15000));
        CDdnsClient client;
        CountingResolver resolver;
        client.SetImports(FakeBeacon::Imports());
        client.SetHostResolver(resolver.fn());
        QVERIFY(client.LoadConfig(tree.bin()));
        DdnsDeviceRecord record;
        int error = 0;
        QVERIFY(!client.ResolveDevice("A", &record, &error));
        // The resolver's empty answer ends the call before Connect, yet the caller sees the same
        // code as for a refused connection. Imports() resets the counters in each pass, so both
        // names are counted from zero.
        QCOMPARE(error, int(CDdnsClient::DDNS_CANNOT_CONNECT));
        QCOMPARE(FakeBeacon::connects.load(), 0);
        QCOMPARE(resolver.lookups.load(), 1);
    }
}

void TestDdns::queryFailures_data()
{
    // "result" is what the fake query returns and "error" is what the caller must find afterwards.
    // The codes 7, 8 and 9 are passed through unchanged.
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("error");
    QTest::newRow("not existing") << 8 << 8;
    QTest::newRow("time-out") << 9 << 9;
    QTest::newRow("send failed") << 7 << 7;
    QTest::newRow("no code") << -5 << 42;    // the caller's preset stays
    QTest::newRow("unknown code") << 77 << 42;
}

void TestDdns::queryFailures()
{
    QFETCH(int, result);
    QFETCH(int, error);
    ProgramTree tree;
    QVERIFY(tree.server(QStringLiteral("127.0.0.1"), 15000));
    CDdnsClient client;
    client.SetImports(FakeBeacon::Imports());
    QVERIFY(client.LoadConfig(tree.bin()));
    // Must follow SetImports above, because Imports() sets queryResult to 0.
    FakeBeacon::queryResult = result;
    DdnsDeviceRecord record;
    // With this pattern the check below notices both a client that zeroes the caller's record
    // before the query and one that copies its own back after a failure.
    std::memset(&record, 0x11, sizeof(record));
    int code = 42;
    QVERIFY(!client.ResolveDevice("A", &record, &code));
    QCOMPARE(code, error);
    QCOMPARE(uint8_t(record.address[0]), uint8_t(0x11));   // the caller's record is untouched
    QCOMPARE(FakeBeacon::closes.load(), 1);
}

void TestDdns::missingLibrary()
{
    ProgramTree tree;
    QVERIFY(tree.server(QStringLiteral("127.0.0.1"), 15000));
    CDdnsClient client;
    // Points into the fresh temporary tree, where no such file exists. No imports are set either,
    // so the client has to try loading it and fail.
    client.SetLibraryPath(tree.bin() + "/libBeacon.so");
    QVERIFY(client.LoadConfig(tree.bin()));
    DdnsDeviceRecord record;
    int error = 5;
    QVERIFY(!client.ResolveDevice("A", &record, &error));
    QCOMPARE(error, int(CDdnsClient::DDNS_INTERNAL));
    // A null record or a null error pointer must give false instead of a crash.
    QVERIFY(!client.ResolveDevice("A", nullptr, &error));
    QVERIFY(!client.ResolveDevice("A", &record, nullptr));
}

void TestDdns::verifyDeviceMessage()
{
    ProgramTree tree;
    QVERIFY(tree.server(QStringLiteral("127.0.0.1"), 15000));
    CDdnsClient client;
    client.SetImports(FakeBeacon::Imports());
    QVERIFY(client.LoadConfig(tree.bin()));
    QString message;
    QVERIFY(client.VerifyDevice("A", &message));
    QVERIFY(message.isEmpty());
    // Set after the successful call, so one client shows both outcomes: an empty message first,
    // then the text of code 8 behind the "Tip.Verify:" prefix.
    FakeBeacon::queryResult = 8;
    QVERIFY(!client.VerifyDevice("A", &message));
    QCOMPARE(message, QStringLiteral("Tip.Verify:DDNS The Device of This ID Is Not Existed"));
}

void TestDdns::concurrentLookups()
{
    ProgramTree tree;
    QVERIFY(tree.server(QStringLiteral("ddns.example.test"), 15000));
    CDdnsClient client;
    CountingResolver resolver;
    client.SetImports(FakeBeacon::Imports());
    client.SetHostResolver(resolver.fn());
    QVERIFY(client.LoadConfig(tree.bin()));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&client, &failures, t] {
            // Each of the 4 threads makes 100 calls and each call connects once, which gives the
            // 400 connections checked below.
            for (int i = 0; i < 100; ++i) {
                DdnsDeviceRecord record;
                int error = 0;
                const std::string id(size_t(1 + (t + i) % 9), 'x');
                if (!client.ResolveDevice(id.c_str(), &record, &error)
                    || std::strlen(record.address) < 8)
                    ++failures;
                // Reads the cached address at i = 0, 25, 50 and 75 while other threads may be
                // filling it. Only the concurrent access matters, so the value is dropped.
                if (i % 25 == 0)
                    (void)client.CachedAddress();
            }
        });
    // Joining comes before the checks so that the counters are final, and before the locals that
    // the threads use are destroyed. Failures were counted rather than checked in the threads
    // because a failing QtTest macro only returns from the function it stands in.
    for (auto& t : threads)
        t.join();
    QCOMPARE(failures.load(), 0);
    QCOMPARE(FakeBeacon::connects.load(), 400);
    QVERIFY(resolver.lookups.load() >= 1);
    // Threads that start before the address is cached may each look it up, so up to one lookup per
    // thread is allowed; more would mean the cache is not being used.
    QVERIFY(resolver.lookups.load() <= 4);
    QCOMPARE(client.CachedAddress(), QStringLiteral("192.0.2.7"));
}

// Uses QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestDdns)
#include "tst_ddns.moc"
