// The adapter and player call wrappers over fixture libraries: every method
// passes its arguments in order and returns the export's result; a missing
// export or a null module returns the failure value and calls nothing; the
// printed methods write their result to the console; the look-up cache gives
// the same answers as asking the loader each time.
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "tests/catalogue/CatalogueTestUtil.h"
#include "device/NetSdkInterface.h"
#include "device/PlaySdkInterface.h"
#include "device/SdkModule.h"

namespace {

// One row of the tables behind netMethods and playMethods. The test runs call on a wrapper, then
// compares what the fixture library recorded with exportName and args, so a wrapper that swaps two
// arguments or asks for the wrong export fails. To cover a new wrapper method, add a row to the
// matching .inc file; no test code changes.
template <class W>
struct WrapperCase {
    const char* method;
    const char* exportName;
    bool hasResult;
    // When set, the run against the partial library expects failure as the result and no call at
    // all. When clear, the partial library has to behave like the full one.
    bool missingInPartial;
    // Used for adapters only; player methods are expected to print nothing in any case.
    bool printed;
    // Widened to qint64 so that one comparison covers every argument type.
    std::vector<qint64> args;
    std::function<qint64(W*)> call;
    qint64 failure = 0;  // what the wrapper returns without the export
};

const std::vector<WrapperCase<CNetSdkInterface>>& NetCases()
{
    // Built once and returned by reference, so the row numbers handed out by the _data slots stay
    // valid in the tests.
    static const std::vector<WrapperCase<CNetSdkInterface>> cases = {
#include "tests/catalogue/NetWrapperCases.inc"
    };
    return cases;
}

const std::vector<WrapperCase<CPlaySdkInterface>>& PlayCases()
{
    static const std::vector<WrapperCase<CPlaySdkInterface>> cases = {
#include "tests/catalogue/PlayWrapperCases.inc"
    };
    return cases;
}

// Returns null after printing the loader's message; initTestCase then turns the null into a
// failure.
std::unique_ptr<CSdkModule> LoadFixture(const char* path)
{
    QString error;
    std::unique_ptr<CSdkModule> m = CSdkModule::Load(QString::fromUtf8(path), QString(), QString(), &error);
    if (!m)
        qWarning("fixture %s: %s", path, qPrintable(error));
    return m;
}

// Fixture libraries stay loaded for the whole test (modules are never unloaded).
struct Fixtures {
    std::unique_ptr<CSdkModule> adapterFull = LoadFixture(FIX_ADAPTER_FULL);
    std::unique_ptr<CSdkModule> adapterPartial = LoadFixture(FIX_ADAPTER_PARTIAL);
    std::unique_ptr<CSdkModule> playerFull = LoadFixture(FIX_PLAYER_FULL);
    std::unique_ptr<CSdkModule> playerPartial = LoadFixture(FIX_PLAYER_PARTIAL);
};

Fixtures& Fix()
{
    // Created on first use, which is in initTestCase. If a fixture is missing there, Qt Test runs
    // none of the tests, so they can use the pointers without checking them.
    static Fixtures f;
    return f;
}

// Every field has a different value, so the constructor test can see two parameters being swapped.
P2PServerParams SomeP2P()
{
    P2PServerParams p;
    p.address = QStringLiteral("p2p.example.test");
    p.port = 8123;
    p.userName = QStringLiteral("relay-user");
    p.password = QStringLiteral("relay-pass");
    p.type = 3;
    return p;
}

} // namespace

class TestSdkWrappers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void netMethods_data();
    void netMethods();
    void playMethods_data();
    void playMethods();
    void constructorInitialisesAdapter();
    void constructorWithoutP2PExport();
    void nullModule();
    void loginFailurePrintsZero();
    void resolveExportByName();
    void cacheGivesSameAnswers();
    void concurrentCallsShareTheCache();
};

void TestSdkWrappers::initTestCase()
{
    QVERIFY(Fix().adapterFull);
    QVERIFY(Fix().adapterPartial);
    QVERIFY(Fix().playerFull);
    QVERIFY(Fix().playerPartial);
}

void TestSdkWrappers::netMethods_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("partial");
    // Every method gets two rows, one per library. Only the index into the table goes through the
    // data column, which spares registering the case type with Qt.
    for (size_t i = 0; i < NetCases().size(); ++i) {
        QTest::newRow(QByteArray(NetCases()[i].method).append("/full").constData()) << int(i) << false;
        QTest::newRow(QByteArray(NetCases()[i].method).append("/partial").constData()) << int(i) << true;
    }
}

void TestSdkWrappers::netMethods()
{
    QFETCH(int, row);
    QFETCH(bool, partial);
    const WrapperCase<CNetSdkInterface>& c = NetCases()[size_t(row)];
    CSdkModule* module = partial ? Fix().adapterPartial.get() : Fix().adapterFull.get();
    FixProbe probe(module);
    probe.setResult(77);
    CNetSdkInterface wrapper(module, 5, SomeP2P());
    // Taken after the wrapper is built, because its constructor already calls into the library.
    // The fixtures are shared by all tests, so only differences in the count mean anything.
    const int before = probe.calls();
    ConsoleCapture console;

    const qint64 result = c.call(&wrapper);
    if (partial && c.missingInPartial) {
        QCOMPARE(probe.calls(), before);
        QCOMPARE(result, c.failure);
        // Even a printed method stays silent when its export is missing.
        QVERIFY(console.lines().isEmpty());
        return;
    }
    QCOMPARE(probe.calls(), before + 1);
    QVector<qint64> args;
    QCOMPARE(probe.lastName(&args), QString::fromUtf8(c.exportName));
    QCOMPARE(std::vector<qint64>(args.begin(), args.end()), c.args);
    if (c.hasResult) {
        // bool exports give true; StopRealPlay's bool comes back as 1
        const bool boolish = result == 1;
        QVERIFY2(result == 77 || boolish, qPrintable(QString::number(result)));
    }
    if (c.printed) {
        QCOMPARE(console.lines(), QStringList{QStringLiteral("--------%1\n").arg(result)});
    } else {
        QVERIFY(console.lines().isEmpty());
    }
}

void TestSdkWrappers::playMethods_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("partial");
    for (size_t i = 0; i < PlayCases().size(); ++i) {
        QTest::newRow(QByteArray(PlayCases()[i].method).append("/full").constData()) << int(i) << false;
        QTest::newRow(QByteArray(PlayCases()[i].method).append("/partial").constData()) << int(i) << true;
    }
}

void TestSdkWrappers::playMethods()
{
    QFETCH(int, row);
    QFETCH(bool, partial);
    const WrapperCase<CPlaySdkInterface>& c = PlayCases()[size_t(row)];
    CSdkModule* module = partial ? Fix().playerPartial.get() : Fix().playerFull.get();
    FixProbe probe(module);
    probe.setResult(250);   // 250 for int results, true for bool, 0.25 for GetPlayPos
    CPlaySdkInterface wrapper(module, 0);
    const int before = probe.calls();
    ConsoleCapture console;

    const qint64 result = c.call(&wrapper);
    // Stands before the branch on the partial library because it holds for both outcomes.
    QVERIFY(console.lines().isEmpty());
    if (partial && c.missingInPartial) {
        QCOMPARE(probe.calls(), before);
        QCOMPARE(result, c.failure);
        return;
    }
    QCOMPARE(probe.calls(), before + 1);
    QVector<qint64> args;
    QCOMPARE(probe.lastName(&args), QString::fromUtf8(c.exportName));
    QCOMPARE(std::vector<qint64>(args.begin(), args.end()), c.args);
    if (QByteArray(c.method) == "GetPlayPos")
        QCOMPARE(result, qint64(250));   // 0.25 * 1000
    else
        QVERIFY(result == 250 || result == 1);
}

// The address, user name and password are checked as text and the port and type as numbers.
// Together they fix the order address, port, user name, password, type.
void TestSdkWrappers::constructorInitialisesAdapter()
{
    CSdkModule* module = Fix().adapterFull.get();
    FixProbe probe(module);
    const int before = probe.calls();
    CNetSdkInterface wrapper(module, 12, SomeP2P());
    QVERIFY(wrapper.IsInitialised());
    QCOMPARE(wrapper.Maker(), 12);
    // Unlike in the method tests, the count was taken before construction, so it shows the
    // constructor's own two calls.
    QCOMPARE(probe.calls(), before + 2);   // Ravn_InitSDK, then the P2P server
    QVector<qint64> args;
    QCOMPARE(probe.lastName(&args), QStringLiteral("RAVN_InitP2PServerAddress"));
    QCOMPARE(args.size(), 5);
    QCOMPARE(args[1], qint64(8123));
    QCOMPARE(args[4], qint64(3));
    QCOMPARE(probe.text(0), QStringLiteral("p2p.example.test"));
    QCOMPARE(probe.text(1), QStringLiteral("relay-user"));
    QCOMPARE(probe.text(2), QStringLiteral("relay-pass"));
}

void TestSdkWrappers::constructorWithoutP2PExport()
{
    CSdkModule* module = Fix().adapterPartial.get();
    FixProbe probe(module);
    probe.setResult(0);   // Ravn_InitSDK fails: still initialised
    const int before = probe.calls();
    CNetSdkInterface wrapper(module, 4, SomeP2P());
    QVERIFY(wrapper.IsInitialised());
    QCOMPARE(probe.calls(), before + 1);
    QVector<qint64> args;
    QCOMPARE(probe.lastName(&args), QStringLiteral("Ravn_InitSDK"));
    QCOMPARE(args, QVector<qint64>{4});
    // Puts back the result the other tests use: the library is shared, and cacheGivesSameAnswers
    // expects working exports without setting a result itself.
    probe.setResult(77);
}

// A wrapper without a module must survive every call in both tables. Adapter methods return the
// failure value of their row, which need not be 0, while player methods all return 0.
void TestSdkWrappers::nullModule()
{
    ConsoleCapture console;
    CNetSdkInterface net(nullptr, 1, SomeP2P());
    QVERIFY(net.IsInitialised());
    QCOMPARE(net.InitSDK(1), false);
    for (const auto& c : NetCases())
        QCOMPARE(c.call(&net), c.failure);
    CPlaySdkInterface play(nullptr, 0);
    for (const auto& c : PlayCases())
        QCOMPARE(c.call(&play), qint64(0));
    QCOMPARE(play.GetPlayPos(3), 0.0f);
    QVERIFY(console.lines().isEmpty());
}

void TestSdkWrappers::loginFailurePrintsZero()
{
    CSdkModule* module = Fix().adapterFull.get();
    FixProbe probe(module);
    CNetSdkInterface wrapper(module, 1, SomeP2P());
    probe.setResult(0);
    ConsoleCapture console;
    DeviceInfoRecord info{};
    QCOMPARE(wrapper.LoginDevice("127.0.0.1", 34567, "admin", "", &info, 0), 0);
    // A failed login that reached the library still prints its 0, unlike a missing export, which
    // prints nothing.
    QCOMPARE(console.lines(), QStringList{QStringLiteral("--------0\n")});
    probe.setResult(77);
}

void TestSdkWrappers::resolveExportByName()
{
    const CSdkModule* full = Fix().adapterFull.get();
    const CSdkModule* partial = Fix().adapterPartial.get();
    QVERIFY(ResolveExport(full, "RAVN_SetConfigOverNet") != nullptr);
    QVERIFY(ResolveExport(full, QStringLiteral("RAVN_SetConfigOverNet")) != nullptr);
    QCOMPARE(ResolveExport(partial, "RAVN_SetConfigOverNet"), static_cast<void*>(nullptr));
    QCOMPARE(ResolveExport(nullptr, "Ravn_InitSDK"), static_cast<void*>(nullptr));
    // The cast picks the overload for C strings; a bare nullptr could not be resolved between the
    // two.
    QCOMPARE(ResolveExport(full, static_cast<const char*>(nullptr)), static_cast<void*>(nullptr));
}

void TestSdkWrappers::cacheGivesSameAnswers()
{
    CSdkModule* full = Fix().adapterFull.get();
    CSdkModule* partial = Fix().adapterPartial.get();
    CNetSdkInterface onFull(full, 1, SomeP2P());
    CNetSdkInterface onPartial(partial, 1, SomeP2P());
    VG_CONFIG_NET_COMMON block{};
    // Switches the cache off and on twice, so an answer stored while it was on is also compared
    // with fresh look-ups afterwards. The partial library makes sure that a missing export stays
    // missing either way.
    for (bool cached : {false, true, false, true}) {
        CSdkModule::SetExportCacheEnabled(cached);
        ConsoleCapture console;
        QCOMPARE(onFull.SetConfigOverNet(1, -1, &block, 144, 10000), 77);
        QCOMPARE(onPartial.SetConfigOverNet(1, -1, &block, 144, 10000), 0);
        QCOMPARE(onFull.AudioEnableSend(3, true), true);
        QCOMPARE(onPartial.AudioEnableSend(3, true), true);
        QCOMPARE(full->Export(CSdkModule::NET_SLOT_BASE, "Ravn_InitSDK"),
                 ResolveExport(full, "Ravn_InitSDK"));
        // The capture is new in each pass, so this counts one pass only: one of the four wrapper
        // calls prints.
        QCOMPARE(console.lines().size(), 1);
    }
    // The switch is static and affects every module, so it is left on for the concurrent test that
    // follows.
    CSdkModule::SetExportCacheEnabled(true);
}

void TestSdkWrappers::concurrentCallsShareTheCache()
{
    // A fresh module: its slots are resolved for the first time by racing threads.
    std::unique_ptr<CSdkModule> module = LoadFixture(FIX_PLAYER_FULL);
    QVERIFY(module);
    CPlaySdkInterface wrapper(module.get(), 0);
    FixProbe probe(module.get());
    probe.setResult(250);
    const int before = probe.calls();
    // The threads count mistakes here instead of using the QtTest macros, which are meant for the
    // test's own thread and leave the enclosing function on failure.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (!wrapper.InputData(1, "x", 1, 0) || wrapper.GetVolume(1) != 250)
                    ++wrong;
            }
        });
    // Both the wrapper and the counter are locals used by the threads, so nothing between starting
    // and joining them may return early.
    for (auto& t : threads)
        t.join();
    QCOMPARE(wrong.load(), 0);
    // 4 threads with 200 rounds of 2 calls make 1600; a call lost while an export was being
    // resolved would show up here.
    QCOMPARE(probe.calls() - before, 4 * 200 * 2);
}

QTEST_GUILESS_MAIN(TestSdkWrappers)
#include "tst_sdk_wrappers.moc"
