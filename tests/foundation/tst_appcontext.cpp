/*
 * Drives the process-wide hub through its public calls and checks return codes, numbers handed out
 * and record contents. Each test starts from a released hub and a new temporary folder, so
 * counters, queues and configuration do not carry over. Events go in through PostEvent and come
 * out through the take calls, while requests are kept under numbers from a second counter. Other
 * tests cover the router's lifetime, values read from the folder tree, and posting from several
 * threads while one drains.
 */
#include <QtTest>

#include <set>
#include <thread>

#include "core/AppContext.h"
#include "tests/foundation/FoundationTestUtil.h"
#include "logic/LogicMdl.h"

class TestAppContext : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstNumbersAreOne();
    void eventsComeOutInIdOrder();
    void eventKeepsOnlyTheUiPart();
    void emptyQueueLeavesOutputUntouched();
    void takeEventById();
    void keptRequestIsTakenOnce();
    void playIdsNeverMeetRequestNumbers();
    void logicModuleIsCreatedOnceAndDeletedOnce();
    void postToLogicWithoutLogicFails();
    void oemTypeFromUserConfig_data();
    void oemTypeFromUserConfig();
    void resourceFolders();
    void plainValuesStartAsDesigned();
    void concurrentPostsAreAllTaken();

private:
    QTemporaryDir* m_dir = nullptr;
};

// Qt calls this before every test function and before every row of a data-driven one. Releasing
// first means the next Instance() call starts a hub whose counters begin at 1 again.
void TestAppContext::init()
{
    CAppContext::Release();
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    // The application folder is the bin subfolder, so User and Resources, which tests create
    // beside bin, lie one level above it.
    QDir(m_dir->path()).mkpath(QStringLiteral("bin"));
    CAppContext::SetApplicationFolder(m_dir->path() + QStringLiteral("/bin"));
}

void TestAppContext::cleanup()
{
    CAppContext::Release();
    CAppContext::SetApplicationFolder(QString());
    delete m_dir;
    m_dir = nullptr;
}

// Event ids and request numbers come from separate counters: after two posts the first kept
// request still gets 1.
void TestAppContext::firstNumbersAreOne()
{
    CAppContext* hub = CAppContext::Instance();
    QCOMPARE(CAppContext::Instance(), hub);
    LogicMsg m = MakeMsg(160, LMSG_KIND_REQUEST);
    QCOMPARE(hub->PostEvent(m), 1);
    QCOMPARE(hub->PostEvent(m), 2);
    hub->KeepRequest(m);
    QCOMPARE(m.seq, 1);   // the caller's own record carries the number
    QCOMPARE(hub->NextRequestSeq(), 2);
}

void TestAppContext::eventsComeOutInIdOrder()
{
    CAppContext* hub = CAppContext::Instance();
    for (int c = 1; c <= 3; ++c)
        hub->PostEvent(MakeMsg(c, LMSG_KIND_NOTIFY));
    LogicMsg out;
    QCOMPARE(hub->TakeFirstEvent(out), 0);
    QCOMPARE(out.command, 1);
    hub->PostEvent(MakeMsg(4, LMSG_KIND_NOTIFY));
    QCOMPARE(hub->TakeFirstEvent(out), 0);
    QCOMPARE(out.command, 2);
    QCOMPARE(hub->TakeFirstEvent(out), 0);
    QCOMPARE(out.command, 3);
    QCOMPARE(hub->TakeFirstEvent(out), 0);
    QCOMPARE(out.command, 4);
    QCOMPARE(hub->TakeFirstEvent(out), -1);
}

void TestAppContext::eventKeepsOnlyTheUiPart()
{
    CAppContext* hub = CAppContext::Instance();
    LogicMsg in;
    // Every word gets its own nonzero value, so a word that is dropped or shifted shows up in the
    // comparison.
    for (int i = 0; i < LOGIC_MSG_WORDS; ++i)
        in.SetWord(i, i + 1);
    const LogicMsg original = in;
    hub->PostEvent(in);
    QCOMPARE(std::memcmp(&in, &original, sizeof(in)), 0);   // not changed
    LogicMsg out;
    out.Clear();
    // Markers that differ from the 144 and 145 held in these two words of in; finding them again
    // later proves that taking the event left the words alone.
    out.source = -5;
    out.dest = -6;
    QCOMPARE(hub->TakeFirstEvent(out), 0);
    QCOMPARE(std::memcmp(&out, &in, LOGIC_MSG_UI_BYTES), 0);
    QCOMPARE(out.source, -5);   // words 143 and 144 are not stored
    QCOMPARE(out.dest, -6);

    hub->KeepRequest(in);
    LogicMsg kept;
    kept.Clear();
    kept.dest = -6;
    // KeepRequest has written a new number into in, so in.seq is the key to look up and the
    // comparison uses the renumbered record.
    QCOMPARE(hub->TakeRequest(in.seq, kept), 0);
    QCOMPARE(std::memcmp(&kept, &in, LOGIC_MSG_UI_BYTES), 0);
    QCOMPARE(kept.dest, -6);
}

void TestAppContext::emptyQueueLeavesOutputUntouched()
{
    CAppContext* hub = CAppContext::Instance();
    LogicMsg out;
    // With a nonzero pattern, even clearing the record on an empty queue would be noticed.
    std::memset(&out, 0xAB, sizeof(out));
    const LogicMsg before = out;
    QCOMPARE(hub->TakeFirstEvent(out), -1);
    QCOMPARE(std::memcmp(&out, &before, sizeof(out)), 0);
    QVERIFY(!hub->WaitForEvent(5));   // bounded wait on an empty queue
}

void TestAppContext::takeEventById()
{
    CAppContext* hub = CAppContext::Instance();
    const int a = hub->PostEvent(MakeMsg(11, LMSG_KIND_NOTIFY));
    const int b = hub->PostEvent(MakeMsg(12, LMSG_KIND_NOTIFY));
    LogicMsg out;
    QCOMPARE(hub->TakeEvent(b, out), 0);
    QCOMPARE(out.command, 12);
    QCOMPARE(hub->TakeEvent(b, out), -1);
    QCOMPARE(hub->TakeFirstEvent(out), 0);
    QCOMPARE(out.command, 11);
    Q_UNUSED(a);
}

void TestAppContext::keptRequestIsTakenOnce()
{
    CAppContext* hub = CAppContext::Instance();
    LogicMsg m = MakeMsg(202, LMSG_KIND_REQUEST);
    m.seq = 999;
    hub->KeepRequest(m);
    QCOMPARE(m.seq, 1);
    LogicMsg out;
    QCOMPARE(hub->TakeRequest(1, out), 0);
    QCOMPARE(out.command, 202);
    QCOMPARE(out.seq, 1);
    QCOMPARE(hub->TakeRequest(1, out), -1);
    QCOMPARE(hub->TakeRequest(999, out), -1);
    QCOMPARE(hub->KeptRequestCount(), 0);
}

// Each round draws two numbers from the request counter, one by keeping a request and one
// directly. insert().second is false for a number already in the set, so all 100 must differ.
void TestAppContext::playIdsNeverMeetRequestNumbers()
{
    CAppContext* hub = CAppContext::Instance();
    std::set<int> seen;
    for (int i = 0; i < 50; ++i) {
        LogicMsg m = MakeMsg(403, LMSG_KIND_REQUEST);
        hub->KeepRequest(m);
        QVERIFY(seen.insert(m.seq).second);
        QVERIFY(seen.insert(hub->NextRequestSeq()).second);
    }
}

void TestAppContext::logicModuleIsCreatedOnceAndDeletedOnce()
{
    CAppContext* hub = CAppContext::Instance();
    QVERIFY(!hub->ExistingLogicModule());
    // Without the logic layer's factory the hub makes no router.
    CAppContext::SetLogicRouterFactory(nullptr);
    QVERIFY(!hub->LogicModule());
    // The failed attempt above is not remembered: once a factory is installed, the same hub makes
    // its router on the next call.
    CLogicMdl::InstallRouterFactory();
    auto* router = dynamic_cast<CLogicMdl*>(hub->LogicModule());
    QVERIFY(router);
    QCOMPARE(hub->LogicModule(), router);
    QCOMPARE(hub->ExistingLogicModule(), router);
    QVERIFY(router->isRunning());
    hub->DeleteLogicModule();
    QVERIFY(!hub->ExistingLogicModule());
    hub->DeleteLogicModule();   // a second call does nothing
    QVERIFY(!hub->ExistingLogicModule());
}

void TestAppContext::postToLogicWithoutLogicFails()
{
    CAppContext* hub = CAppContext::Instance();
    // Posting does not create the router; that takes a call to LogicModule(), so the result here
    // is -1.
    QCOMPARE(hub->PostToLogic(MakeMsg(160, LMSG_KIND_REQUEST)), -1);
    CLogicMdl::InstallRouterFactory();
    hub->LogicModule();
    QCOMPARE(hub->PostToLogic(MakeMsg(160, LMSG_KIND_NOTIFY)), 0);
    // Release with the logic layer still running stops it (no leak, no race).
}

// The value must match exactly, including case: OEM_Quillon gives 2 and OEM_Marbeck gives 1, but
// oem_quillon gives 0. A missing key, file or folder also gives 0 and not an error.
void TestAppContext::oemTypeFromUserConfig_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<bool>("userFolder");
    QTest::addColumn<int>("oem");
    QTest::newRow("Quillon") << "[UIStyle]\nOEMType=OEM_Quillon\n" << true << 2;
    QTest::newRow("Marbeck") << "[UIStyle]\nOEMType=OEM_Marbeck\n" << true << 1;
    QTest::newRow("lower case") << "[UIStyle]\nOEMType=oem_quillon\n" << true << 0;
    QTest::newRow("other text") << "[UIStyle]\nOEMType=Default\n" << true << 0;
    QTest::newRow("key missing") << "[Basic]\nTitle=x\n" << true << 0;
    QTest::newRow("file missing") << QString() << true << 0;
    QTest::newRow("no user folder") << QString() << false << 0;
}

void TestAppContext::oemTypeFromUserConfig()
{
    QFETCH(QString, ini);
    QFETCH(bool, userFolder);
    QFETCH(int, oem);
    if (userFolder) {
        QDir(m_dir->path()).mkpath(QStringLiteral("User"));
        if (!ini.isEmpty()) {
            QFile f(m_dir->path() + QStringLiteral("/User/Config.ini"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // f closes at the end of this block, which flushes the text to disk before OemType()
            // looks for it.
            f.write(ini.toUtf8());
        }
    }
    QCOMPARE(CAppContext::Instance()->OemType(), oem);
}

void TestAppContext::resourceFolders()
{
    QDir root(m_dir->path());
    root.mkpath(QStringLiteral("Resources/buttons"));
    CAppContext* hub = CAppContext::Instance();
    // The temporary path may run through a symbolic link, so both sides are made canonical.
    // canonicalFilePath() drops the trailing slash, hence the one added back.
    const QString res = QFileInfo(m_dir->path()).canonicalFilePath() + QStringLiteral("/Resources/");
    QCOMPARE(QFileInfo(hub->ResourcesFolder()).canonicalFilePath() + "/", res);
    QVERIFY(hub->ResourcesFolder().endsWith('/'));
    QVERIFY(hub->ButtonsFolder().endsWith(QStringLiteral("/Resources/buttons/")));
    QVERIFY(hub->IconsFolder().isEmpty());   // that folder does not exist
}

void TestAppContext::plainValuesStartAsDesigned()
{
    CAppContext* hub = CAppContext::Instance();
    QCOMPARE(hub->m_ptzSpeed.load(), 8);
    QCOMPARE(hub->m_tourRunning.load(), 0);
    QCOMPARE(hub->m_backupState.load(), int(BACKUP_STOPPED));
    QVERIFY(!hub->m_restartRequested.load());
    QVERIFY(hub->m_runningTourName.Get().empty());
    hub->m_runningTourName = std::string("Night");
    hub->m_activeLiveWnd = 5;
    QCOMPARE(std::string(hub->m_runningTourName), std::string("Night"));
    QCOMPARE(hub->m_activeLiveWnd.load(), 5);
}

void TestAppContext::concurrentPostsAreAllTaken()
{
    CAppContext* hub = CAppContext::Instance();
    const int perThread = 2000;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([hub, t] {
            for (int i = 0; i < perThread; ++i) {
                LogicMsg m = MakeMsg(1, LMSG_KIND_NOTIFY);
                // Gives each event a value of its own: thread 0 uses 0 to 1999 and thread 3 uses
                // 6000 to 7999. The set then counts the distinct events taken, and a lost one
                // leaves it short of 8000.
                m.SetWord(LW_DEVICE, t * perThread + i);
                hub->PostEvent(m);
            }
        });
    std::set<int> taken;
    // Counts empty waits over the whole loop, not in a row. The limit of 1000 makes a lost event
    // end in a failed comparison and not in an endless loop.
    int lastSeenEmpty = 0;
    while (int(taken.size()) < 4 * perThread && lastSeenEmpty < 1000) {
        LogicMsg out;
        if (hub->TakeFirstEvent(out) == 0)
            taken.insert(out.Word(LW_DEVICE));
        else if (!hub->WaitForEvent(10))
            ++lastSeenEmpty;
    }
    // The joins must come before the comparisons: a failed QCOMPARE returns from the function, and
    // destroying a thread that is still joinable terminates the process.
    for (auto& p : posters)
        p.join();
    QCOMPARE(int(taken.size()), 4 * perThread);
    QCOMPARE(hub->EventCount(), 0);
}

QTEST_GUILESS_MAIN(TestAppContext)
#include "tst_appcontext.moc"
