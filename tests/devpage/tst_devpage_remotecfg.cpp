// The remote-configuration host with a recording fake of the library and a
// scripted answerer in place of the logic layer: the library's call order,
// command 0 answered locally, answered, stale, late and refused requests, a
// callback entered twice, user value 0, a host gone while it waits, and the
// program's shut-down during a wait.
#include "tests/devpage/DevPageTestUtil.h"

#include "adapters/common/ConfigBlocks.h"
#include "core/ConfigBlock.h"
#include "device/ConfigureHandle.h"
#include "pages/devices/SubRemoteCfg.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <cstring>

using namespace DevPageTest;

namespace {

// Plain function pointers cannot capture anything, so the fakes share this log at file level;
// init() empties it before each test.
QStringList g_log;
// The user value of the host that registered last. It is not reset when that host dies, which lets
// a test call back with a value that no longer has a host.
unsigned long g_user = 0;

bool FakeLanguage(QString path)
{
    // Only the file name is logged, so the check does not depend on the directory the program runs
    // from.
    g_log << "language " + QFileInfo(path).fileName();
    return true;
}
bool FakeInit(QWidget* host)
{
    g_log << QStringLiteral("init %1").arg(host ? host->objectName() : "null");
    return true;
}
bool FakeCallbacks(void* get, void* set, unsigned long user)
{
    g_user = user;
    g_log << QStringLiteral("callbacks %1 %2").arg(get && set).arg(user != 0);
    return true;
}
bool FakeMove(QRect* r, bool flag)
{
    g_log << QStringLiteral("move %1x%2 %3").arg(r->width()).arg(r->height()).arg(flag);
    return true;
}
bool FakeRefresh()
{
    g_log << "refresh";
    return true;
}
bool FakeUninit()
{
    g_log << "uninit";
    return true;
}

// The entries are matched by position. FakeRefresh and FakeUninit have the same signature, so
// swapping them would still compile.
const TabardFunctions kFake = {FakeLanguage, FakeInit, FakeCallbacks, FakeMove, FakeRefresh, FakeUninit};

} // namespace

// A test enters the static callbacks as the library would. The host sends its request through the
// sender set in init(), which numbers and records it and queues m_answer on the event loop. While
// the callback still waits in that loop, m_answer plays the logic layer, usually through Answer(),
// and the callback's return value is then compared.
class TestDevpageRemoteCfg : public QObject
{
    Q_OBJECT
    Fixture m_f;
    QList<LogicMsg> m_requests;
    // Counts on through the whole run, so no two requests share a number and an answer to an
    // earlier one cannot match by chance.
    int m_seq = 100;
    // Runs once a request went out (on the event loop the host waits in).
    std::function<void(const LogicMsg& request)> m_answer;
    int m_device = 0;

    // The callback gets a bare pointer without the vector's size, so the caller must make the
    // buffer large enough for the command's block.
    int Get(int command, std::vector<uint8_t>& buffer, int channel = 0)
    {
        return CSubRemoteCfg::GetConfigCallback(command, channel, 0, buffer.data(), g_user, 0);
    }
    // Writes `fill` into the request's block and answers with `result`.
    static void Answer(CSubRemoteCfg* host, const LogicMsg& request, int result, uint8_t fill, int seqOffset = 0)
    {
        // Word 8 carries the registry id of the block. It is filled before the result is reported,
        // for refused and stale answers too, so a test can see whether those bytes wrongly reach
        // the caller's buffer.
        CObjectRegistry::WithObject<CConfigBlock>(uint32_t(request.Word(8)), [fill](CConfigBlock* b) {
            std::memset(b->Data(), fill, b->Size());
        });
        if (request.command == LMSG_GET_CONFIG)
            host->OnGetConfigResult(uint32_t(request.seq + seqOffset), request.Word(11), request.Word(8), result);
        else
            host->OnSetConfigResult(uint32_t(request.seq + seqOffset), request.Word(11), request.Word(8), result);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_f.Start());
        CSubRemoteCfg::InstallFunctions(&kFake);
        CSubRemoteCfg::SetWaitLimitMs(3000);
        DEVICE_INFO d;
        DEVICE_INFO::SetText(d.Adress, "10.0.9.1");
        d.Port = 34567;
        d.OrgID = 1;
        // The counts differ from one another, so two swapped words would show in
        // commandZeroAnsweredLocally().
        d.TotalChannel = 4;
        d.AlarmChannel = 2;
        d.AlarmOutChannel = 1;
        d.AudioChannel = 3;
        d.DigitChannel = 8;
        d.SubType = 9;
        d.DevType = 4;
        d.LoginFlag = 0xA5;
        d.LoginWord = -7;
        m_device = CDataManager::Instance()->AddDevice(d);
        QVERIFY(m_device > 0);
    }
    void init()
    {
        g_log.clear();
        m_requests.clear();
        m_answer = nullptr;
        CConfigureHandle::Instance()->SetSender([this](LogicMsg& m) {
            // The number must be set before the message is stored or copied, since the answers
            // quote it back.
            m.seq = ++m_seq;
            m_requests << m;
            const LogicMsg copy = m;
            // The zero timer delays the answer until the host is in its event loop. m_answer is
            // tested again on firing because init() may have cleared it meanwhile.
            if (m_answer)
                QTimer::singleShot(0, [this, copy] { if (m_answer) m_answer(copy); });
            return 0;
        });
    }
    void cleanup() { CConfigureHandle::Destroy(); }
    void cleanupTestCase()
    {
        CSubRemoteCfg::InstallFunctions(nullptr);
        CSubRemoteCfg::SetWaitLimitMs(0);
        m_f.Stop();
    }

    // Without the library beside the program the page says so, and its
    // callbacks reach nothing.
    void missingLibrary()
    {
        CSubRemoteCfg::InstallFunctions(nullptr);
        {
            // The inner block destroys the host before the fakes are installed again, so the empty
            // log covers its destructor as well.
            CSubRemoteCfg host;
            QVERIFY(!host.LibraryLoaded());
            auto* note = host.findChild<QLabel*>(QStringLiteral("RemoteConfigMissing"));
            QVERIFY(note);
            QCOMPARE(note->text(), Tr("Dev.The remote configuration library is missing!"));
            host.SetDevice(uint32_t(m_device));
            host.MoveConfigWindow(true);
        }
        CSubRemoteCfg::InstallFunctions(&kFake);
        QVERIFY(g_log.isEmpty());
    }

    void libraryCallOrder()
    {
        {
            // The parent owns the host, so leaving this block deletes it and logs "uninit".
            QWidget parent;
            auto* host = new CSubRemoteCfg(&parent);
            QCOMPARE(g_log, (QStringList{"language English.ini", "init CSubRemoteCfg", "callbacks 1 1"}));
            QCOMPARE(g_user, host->UserValue());
            host->SetDevice(uint32_t(m_device));
            host->SetDevice(uint32_t(m_device));   // the same device again: read again
            host->resize(420, 310);
            host->MoveConfigWindow(true);
            // mid(3) skips the three entries logged by the constructor.
            QCOMPARE(g_log.mid(3), (QStringList{"refresh", "refresh", "move 420x310 1"}));
            QVERIFY(host->isVisibleTo(&parent));
            QVERIFY(host->minimumWidth() == 300 && host->minimumHeight() == 300);
        }
        QCOMPARE(g_log.last(), QStringLiteral("uninit"));
        // A host gone: its user value reaches nothing.
        std::vector<uint8_t> buffer(40, 0);
        QCOMPARE(Get(0, buffer), -1);
    }

    // Command 0: the 40 bytes of the last login's counts, without a request.
    void commandZeroAnsweredLocally()
    {
        CSubRemoteCfg host;
        // The 0xEE filling shows that a refused call leaves the buffer untouched.
        std::vector<uint8_t> buffer(40, 0xEE);
        QCOMPARE(Get(0, buffer), -1);   // no device set yet
        QCOMPARE(buffer[0], uint8_t(0xEE));
        host.SetDevice(uint32_t(m_device));
        QCOMPARE(Get(0, buffer), 0);
        int32_t w[10];
        // Eight 32-bit words take bytes 0 to 31, the login flag is byte 32, bytes 33 to 35 are
        // zero, and the login word is w[9], bytes 36 to 39.
        std::memcpy(w, buffer.data(), 40);
        QCOMPARE((QList<int>{w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]}), (QList<int>{4, 2, 1, 3, 8, 0, 0, 0}));
        QCOMPARE(buffer[32], uint8_t(0xA5));
        QCOMPARE(QList<int>({buffer[33], buffer[34], buffer[35]}), QList<int>({0, 0, 0}));
        QCOMPARE(w[9], -7);
        QVERIFY(m_requests.isEmpty());
        QCOMPARE(CSubRemoteCfg::GetConfigCallback(0, 0, 0, buffer.data(), 0, 0), 0);   // user 0
        QCOMPARE(CSubRemoteCfg::SetConfigCallback(41, 0, buffer.data(), 0, 0), 0);
        QVERIFY(m_requests.isEmpty());
    }

    void requests_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("write");
        QTest::addColumn<QString>("script");   // answers in order: "stale", "ok", "fail", "none", "reenter"
        QTest::addColumn<int>("result");
        QTest::newRow("read answered") << 31 << false << "ok" << 0;
        QTest::newRow("read refused") << 41 << false << "fail" << -1;
        // Both answers run in one timer call. The stale one quotes the number before the
        // request's, 100 for request 101, with result 5; had it ended the wait, the callback would
        // return 5 and not 0.
        QTest::newRow("a stale answer ends no wait") << 47 << false << "stale ok" << 0;
        QTest::newRow("no answer in time") << 47 << false << "none" << -1;
        QTest::newRow("entered again while waiting") << 41 << false << "reenter ok" << 0;
        QTest::newRow("write answered") << 41 << true << "ok" << 0;
        QTest::newRow("write refused") << 47 << true << "fail" << -1;
        QTest::newRow("a code without a known block") << 9999 << false << "" << -1;
    }
    void requests()
    {
        QFETCH(int, command);
        QFETCH(bool, write);
        QFETCH(QString, script);
        QFETCH(int, result);
        CSubRemoteCfg host;
        host.SetDevice(uint32_t(m_device));
        if (script == "none")
            CSubRemoteCfg::SetWaitLimitMs(80);
        // 99 is neither result expected of a callback, so it remains visible if the nested call
        // never ran.
        int reentered = 99;
        QPointer<CSubRemoteCfg> self(&host);
        m_answer = [&, script](const LogicMsg& request) {
            for (const QString& step : script.split(' ', Qt::SkipEmptyParts)) {
                if (step == "stale")
                    Answer(&host, request, 5, 0x11, -1);
                else if (step == "ok")
                    Answer(&host, request, 0, 0x5A);
                else if (step == "fail")
                    Answer(&host, request, -1, 0x33);
                else if (step == "reenter") {
                    std::vector<uint8_t> other(4096, 0);
                    reentered = Get(41, other, -1);
                }
            }
        };
        // Must exceed the largest block tested by at least one byte, as the byte after the block
        // is checked too.
        std::vector<uint8_t> buffer(200000, 0);
        const int got = write ? CSubRemoteCfg::SetConfigCallback(command, 0, buffer.data(), g_user, 0)
                              : Get(command, buffer);
        // Restored before the first comparison, because a failing QCOMPARE leaves the function at
        // once and later rows would keep the 80 ms limit.
        CSubRemoteCfg::SetWaitLimitMs(3000);
        QCOMPARE(got, result);
        if (script.isEmpty()) {
            QVERIFY(m_requests.isEmpty());
            return;
        }
        // One request even in the "reenter" row: the nested call is turned down with -1 without
        // sending its own.
        QCOMPARE(m_requests.size(), 1);
        const LogicMsg& r = m_requests[0];
        QCOMPARE(r.command, int(write ? LMSG_SET_CONFIG : LMSG_GET_CONFIG));
        QCOMPARE(r.Word(11), command);
        QCOMPARE(r.Word(LW_DEVICE), m_device);
        const size_t size = cfgblock::InterfaceBlockSize(command, 0);
        if (!write) {
            // Tabard's buffer gets the block (its size) only after a success.
            const uint8_t expected = result == 0 ? 0x5A : 0;
            // After "fail" the block holds 0x33, yet the buffer must still read 0 here.
            QCOMPARE(buffer[0], expected);
            QCOMPARE(buffer[size - 1], expected);
            QCOMPARE(buffer[size], uint8_t(0));
        }
        if (script.startsWith("reenter"))
            QCOMPARE(reentered, -1);
        if (script == "none") {
            // The block is gone: a late answer writes and ends nothing.
            QVERIFY(!CObjectRegistry::WithObject<CConfigBlock>(uint32_t(r.Word(8)), [](CConfigBlock*) {}));
            host.OnGetConfigResult(uint32_t(r.seq), command, r.Word(8), 0);
            QVERIFY(!host.Waiting());
        }
        QVERIFY(!host.Waiting());
        QCOMPARE(host.PendingSeq(), 0u);
    }

    // The host destroyed while a callback waits: the callback gets -1.
    void hostGoneWhileWaiting()
    {
        auto* host = new CSubRemoteCfg;
        host->SetDevice(uint32_t(m_device));
        // The host is deleted inside its own wait, so it lives on the heap, and the callback must
        // not touch its members once the loop returns.
        m_answer = [host](const LogicMsg&) { delete host; };
        std::vector<uint8_t> buffer(1000, 0);
        QCOMPARE(Get(31, buffer), -1);
        QCOMPARE(g_log.last(), QStringLiteral("uninit"));
    }

    // Last (it ends every event loop of this run): the program's shut-down
    // during a wait ends it with -1.
    void shutDownEndsTheWait()
    {
        // Qt Test runs the slots in the order they are declared, so a new test that needs an event
        // loop belongs above this one.
        CSubRemoteCfg host;
        host.SetDevice(uint32_t(m_device));
        m_answer = [](const LogicMsg&) { QCoreApplication::exit(0); };
        std::vector<uint8_t> buffer(1000, 0);
        QCOMPARE(Get(31, buffer), -1);
        QVERIFY(!host.Waiting());
    }
};

QTEST_MAIN(TestDevpageRemoteCfg)
#include "tst_devpage_remotecfg.moc"
