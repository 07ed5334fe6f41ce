// The decode-port pool: port hand-out and bounds, the password throttle on an
// injected clock, the talk port against the real player (each failing step
// unwinds what was opened), and calls that must not reach any player.
#include <QtTest>

#include <QTemporaryDir>

#include <dlfcn.h>

#include <atomic>
#include <cstring>

#include "core/AppContext.h"
#include "core/LogicMsg.h"
#include "device/SdkManager.h"
#include "media/DecodeChannel.h"
#include "media/DecodePortPool.h"
#include "media/MediaEnvironment.h"
#include "tests/media/MediaTestUtil.h"

namespace {

// The control exports of the shim player the test catalogue lists.
struct Shim {
    // These stay null until Load fills them, and the tests call them without a check, so Load must
    // have returned true first.
    int (*log)(char*, int) = nullptr;
    void (*reset)() = nullptr;
    void (*fail)(const char*) = nullptr;
    int (*portIsFree)(int32_t) = nullptr;

    bool Load()
    {
        // RTLD_NOLOAD gives a handle just when the library is already in the process. The symbols
        // then belong to the copy the catalogue loaded, with its call log, so the catalogue has to
        // be loaded before this runs.
        void* lib = dlopen(MEDIA_SHIM_PLAYER, RTLD_NOW | RTLD_NOLOAD);
        if (!lib)
            return false;
        log = reinterpret_cast<int (*)(char*, int)>(dlsym(lib, "Shim_Log"));
        reset = reinterpret_cast<void (*)()>(dlsym(lib, "Shim_Reset"));
        fail = reinterpret_cast<void (*)(const char*)>(dlsym(lib, "Shim_Fail"));
        portIsFree = reinterpret_cast<int (*)(int32_t)>(dlsym(lib, "Shim_PortIsFree"));
        // One missing export fails the whole load, so a player without the control functions stops
        // the run in initTestCase.
        return log && reset && fail && portIsFree;
    }
    QString Calls() const
    {
        // The log is one line of entries such as "OpenStream:99", separated by spaces. It is read
        // up to its terminating NUL, so the text of one test has to fit in this buffer.
        char buffer[4096];
        log(buffer, sizeof(buffer));
        return QString::fromLatin1(buffer);
    }
};

// Takes every UI event of the hub.
std::vector<LogicMsg> TakeEvents()
{
    std::vector<LogicMsg> out;
    LogicMsg msg;
    // TakeFirstEvent answers 0 while it has an event to give, so the loop leaves the queue empty.
    // The hub is shared by the whole process, and a leftover event would be counted in a later
    // check.
    while (CAppContext::Instance()->TakeFirstEvent(msg) == 0)
        out.push_back(msg);
    return out;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and repeats a test for each row of
// its _data slot, with init before each run. Every test builds its own pool; the catalogue, the
// shim and the clock are shared.
class TestMediaPool : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void createAndBounds();
    void allocPort_data();
    void allocPort();
    void passwordThrottle_data();
    void passwordThrottle();
    void talkPortUnwinds_data();
    void talkPortUnwinds();
    void talkPortOnTheRealPlayer();
    void nothingCalled_data();
    void nothingCalled();
    void portPlayerCalls();
    void stopAllPlayerSound();
    void appendToFile();

private:
    QTemporaryDir m_dir;
    std::shared_ptr<CSdkManager> m_catalogue;
    Shim m_shim;
    // The injected clock, in seconds. It moves only when passwordThrottle sets it, so the time
    // limits are tested without waiting.
    std::atomic<int64_t> m_now{1700000000};
};

void TestMediaPool::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QDir(m_dir.path()).mkpath(QStringLiteral("bin"));
    // The folder is set before init first reaches the hub through TakeEvents.
    CAppContext::SetApplicationFolder(m_dir.path() + QStringLiteral("/bin"));
    m_catalogue = MediaEnvironment::LoadCatalogue(QStringLiteral(MEDIA_TREE_BIN));
    QVERIFY2(m_catalogue->GetPlaySdk(0), qPrintable(m_catalogue->Problems().join('\n')));
    // The tests below rest on these two answers: factory 1 is decoded by player 0, and factory 2
    // has no decoder.
    QCOMPARE(m_catalogue->DecoderOf(1), 0);
    QCOMPARE(m_catalogue->DecoderOf(2), -1);
    // This comes after LoadCatalogue, because Load finds just a player that is already loaded.
    QVERIFY(m_shim.Load());
}

void TestMediaPool::cleanupTestCase()
{
    // The hub and the folder are process-wide, so both are put back once the last test is done.
    CAppContext::Release();
    CAppContext::SetApplicationFolder(QString());
}

void TestMediaPool::init()
{
    // Many tests compare the complete log, so calls of the previous test or row must be gone
    // before the next one starts.
    m_shim.reset();
    TakeEvents();
}

void TestMediaPool::createAndBounds()
{
    MediaEnvironment env;
    env.catalogue = m_catalogue;
    CDecodePortPool pool(env);
    // 80 is the largest size. A refused size leaves the pool as it was: no ports, and no call to
    // the player.
    QVERIFY(!pool.Create(81));
    QCOMPARE(pool.Count(), 0);
    QVERIFY(!pool.GetPort(0));
    QVERIFY(!pool.Create(-1));
    QVERIFY(m_shim.Calls().isEmpty());

    QVERIFY(pool.Create(80));
    QCOMPARE(pool.Count(), 80);
    // Every port registers the password callback with the player.
    QCOMPARE(m_shim.Calls().count(QStringLiteral("SetNeedDecodePasswordCallbackFun")), 80);
    // The indexes sit on both sides of the edges: 63 and 64, where hand-out ends, and 79 and 80,
    // where the pool ends.
    const struct { int index; bool exists; } cases[] = {{-1, false}, {0, true}, {63, true}, {64, true},
                                                         {79, true}, {80, false}, {1000, false}};
    for (const auto& c : cases) {
        CDecodeSoftChannel* port = pool.GetPort(c.index);
        QVERIFY2(bool(port) == c.exists, qPrintable(QString::number(c.index)));
        if (port)
            QCOMPARE(port->Port(), c.index);
    }
    // A second Create only adds what is missing; a smaller one narrows GetPort.
    CDecodeSoftChannel* first = pool.GetPort(5);
    // Creating a port registers a callback and so leaves a log entry. With the log cleared here,
    // an empty log after Create(10) proves that no port was built again.
    m_shim.reset();
    QVERIFY(pool.Create(10));
    // The same pointer comes back, so callers may keep a channel pointer across a second Create.
    QCOMPARE(pool.GetPort(5), first);
    QVERIFY(!pool.GetPort(10));
    QVERIFY(m_shim.Calls().isEmpty());
    QCOMPARE(pool.SetPortFree(64, 0), -1);
    QCOMPARE(pool.SetPortFree(-1, 0), -1);
}

void TestMediaPool::allocPort_data()
{
    QTest::addColumn<QList<int>>("busy");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("index");
    // The 64 ports that AllocPort can hand out, 0 to 63.
    QList<int> all;
    for (int i = 0; i < 64; ++i)
        all << i;
    QList<int> allBut40 = all;
    allBut40.removeAll(40);
    QTest::newRow("none busy") << QList<int>{} << 0 << 0;
    QTest::newRow("0 to 2 busy") << QList<int>{0, 1, 2} << 0 << 3;
    QTest::newRow("a gap") << QList<int>{0, 1, 3} << 0 << 2;
    QTest::newRow("all but 40") << allBut40 << 0 << 40;
    // The call fails with -1, and the index is -1 as well, the value the test puts in before the
    // call.
    QTest::newRow("all 64 busy") << all << -1 << -1;
}

void TestMediaPool::allocPort()
{
    QFETCH(QList<int>, busy);
    QFETCH(int, result);
    QFETCH(int, index);
    MediaEnvironment env;
    env.catalogue = m_catalogue;
    CDecodePortPool pool(env);
    QVERIFY(pool.Create(80));   // ports 64-79 exist but are never handed out
    // The second argument 0 marks a port busy and 1 marks it free; the return value 0 means the
    // index was accepted.
    for (int i : busy)
        QCOMPARE(pool.SetPortFree(i, 0), 0);
    int got = -1;
    QCOMPARE(pool.AllocPort(&got), result);
    QCOMPARE(got, index);
    if (result == 0) {
        // AllocPort marks nothing: the same port again.
        int again = -1;
        // Because AllocPort just looks for the first free port, a caller has to claim it with
        // SetPortFree(index, 0) before asking for another.
        QCOMPARE(pool.AllocPort(&again), 0);
        QCOMPARE(again, index);
        QVERIFY(pool.IsPortFree(index));
    }
}

void TestMediaPool::passwordThrottle_data()
{
    // Requests of one sequence: port, code, seconds after the first, reported.
    QTest::addColumn<QList<QList<int>>>("requests");
    // A repeat after exactly 10 seconds is still held back, and one after 11 seconds is reported.
    QTest::newRow("same code: t, t+10, t+11")
        << QList<QList<int>>{{3, 5, 0, 1}, {3, 5, 10, 0}, {3, 5, 11, 1}};
    QTest::newRow("another code at t+1") << QList<QList<int>>{{3, 5, 0, 1}, {3, 6, 1, 1}};
    // The request of port 4 does not end the waiting time of port 3, so the third request, 2
    // seconds after the first, stays silent. The throttle keeps its state per port.
    QTest::newRow("another port at t+1") << QList<QList<int>>{{3, 5, 0, 1}, {4, 5, 1, 1}, {3, 5, 2, 0}};
    // Port 70 is outside the range AllocPort hands out, yet it is reported and throttled like the
    // others.
    QTest::newRow("playback port") << QList<QList<int>>{{70, 2, 0, 1}, {70, 2, 5, 0}};
    QTest::newRow("ports out of range") << QList<QList<int>>{{80, 5, 0, 0}, {-1, 5, 0, 0}};
}

void TestMediaPool::passwordThrottle()
{
    QFETCH(QList<QList<int>>, requests);
    MediaEnvironment env;
    env.catalogue = m_catalogue;
    env.nowSeconds = [this] { return m_now.load(); };
    // Create is not called here, so the throttle has to work without any channel objects.
    CDecodePortPool pool(env);
    // Each row starts 1000 seconds after the last time used. The first row starts at 1700001000
    // and ends at 1700001011, so the second starts at 1700002011.
    const int64_t t = m_now += 1000;
    for (const QList<int>& r : requests) {
        m_now = t + r[2];
        // As the player calls it, with the pool as user pointer.
        CDecodePortPool::DecodePasswordCallback(r[0], r[1], &pool);
        // Emptying the queue after each request ties the count to that request alone.
        const std::vector<LogicMsg> events = TakeEvents();
        QCOMPARE(int(events.size()), r[3]);
        if (!events.empty()) {
            const LogicMsg& m = events.front();
            QCOMPARE(m.Word(0), int(LMSG_DECODE_PASSWORD_NEEDED));
            QCOMPARE(m.Word(1), int(LMSG_KIND_NOTIFY));
            // Word 4 carries the port and word 10 the code the player passed, so a receiver can
            // tell which port needs a password.
            QCOMPARE(m.Word(4), r[0]);
            QCOMPARE(m.Word(10), r[1]);
            QCOMPARE(m.Word(3), 0);
        }
    }
    CDecodePortPool::DecodePasswordCallback(3, 5, nullptr);   // no pool: nothing
    QVERIFY(TakeEvents().empty());
}

void TestMediaPool::talkPortUnwinds_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("calls");
    // The stream was not opened, so there is nothing to undo and no CloseStream may follow.
    QTest::newRow("open") << "PlayApi_OpenStream" << "OpenStream:99";
    QTest::newRow("mode") << "PlayApi_SetStreamOpenMode"
                          << "OpenStream:99 SetStreamOpenMode:99 CloseStream:99";
    QTest::newRow("display buffers") << "PlayApi_SetDisplayBuf"
                                     << "OpenStream:99 SetStreamOpenMode:99 SetDisplayBuf:99 CloseStream:99";
    QTest::newRow("start") << "PlayApi_StartPlay"
                           << "OpenStream:99 SetStreamOpenMode:99 SetDisplayBuf:99 StartPlay:99 CloseStream:99";
    // The last step fails with playback already running, so the undo goes backwards: StopPlay,
    // then CloseStream. The rows above fail before playback runs and have no StopPlay.
    QTest::newRow("sound") << "PlayApi_PlaySound"
                           << "OpenStream:99 SetStreamOpenMode:99 SetDisplayBuf:99 StartPlay:99 PlaySound:99 "
                              "StopPlay:99 CloseStream:99";
}

void TestMediaPool::talkPortUnwinds()
{
    QFETCH(QString, failing);
    QFETCH(QString, calls);
    MediaEnvironment env;
    env.catalogue = m_catalogue;
    // The pool has no channels here; talk ports such as 99 lie beyond its 80 ports and are opened
    // on the player directly.
    CDecodePortPool pool(env);
    m_shim.fail(failing.toLatin1().constData());
    QVERIFY(!pool.OpenTalkPort(99, 1));
    QCOMPARE(m_shim.Calls(), calls);
    // The real player has nothing left open on the port.
    QCOMPARE(m_shim.portIsFree(99), 1);
}

void TestMediaPool::talkPortOnTheRealPlayer()
{
    MediaEnvironment env;
    env.catalogue = m_catalogue;
    CDecodePortPool pool(env);
    const bool opened = pool.OpenTalkPort(100, 1);
    if (!opened) {
        // Without a sound device the real player refuses the sound: unwound.
        QCOMPARE(m_shim.Calls().split(' ').mid(4),
                 QStringList({"PlaySound:100", "StopPlay:100", "CloseStream:100"}));
        QCOMPARE(m_shim.portIsFree(100), 1);
        return;
    }
    // With one: a second open of the same port fails at its first step and
    // leaves the first one alone.
    m_shim.reset();
    QVERIFY(!pool.OpenTalkPort(100, 1));
    // A CloseStream in this log would mean that the failed second open had closed the stream of
    // the first.
    QCOMPARE(m_shim.Calls(), QStringLiteral("OpenStream:100"));
    QCOMPARE(m_shim.portIsFree(100), 0);
    QVERIFY(pool.CloseTalkPort(100, 1));
    QCOMPARE(m_shim.portIsFree(100), 1);
}

void TestMediaPool::nothingCalled_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("factory");
    // Three calls with five rows each give 15 rows; the two capture rows below make 17.
    const char* calls[] = {"open talk", "close talk", "talk data"};
    for (const char* c : calls) {
        // Factory 1 has a player, so the port number is the sole reason to refuse. The factory
        // rows turn this round with port 99, which the tests above do open.
        QTest::addRow("%s, port -1", c) << c << -1 << 1;
        QTest::addRow("%s, port 256", c) << c << 256 << 1;
        QTest::addRow("%s, factory without decoder entry", c) << c << 99 << 2;
        QTest::addRow("%s, factory unknown", c) << c << 99 << 7;
        QTest::addRow("%s, decoder key without player", c) << c << 99 << 3;
    }
    QTest::newRow("capture, factory without decoder entry") << "capture" << 0 << 2;
    QTest::newRow("end capture, factory unknown") << "end capture" << 0 << 7;
}

void TestMediaPool::nothingCalled()
{
    QFETCH(QString, call);
    QFETCH(int, port);
    QFETCH(int, factory);
    MediaEnvironment env;
    env.catalogue = m_catalogue;
    CDecodePortPool pool(env);
    // Starts as true, so the check below passes only if the chosen call really returned false.
    bool result = true;
    const char data[4] = {0, 0, 1, 0};
    if (call == "open talk")
        result = pool.OpenTalkPort(port, factory);
    else if (call == "close talk")
        result = pool.CloseTalkPort(port, factory);
    else if (call == "talk data")
        result = pool.InputTalkData(port, factory, data, 4, 0);
    else if (call == "capture")
        result = pool.OpenAudioRecord(nullptr, 16, 8000, 320, 0, nullptr, factory);
    else
        result = pool.CloseAudioRecord(factory);
    // Both checks are needed: false alone could also come from a player that was called and
    // refused.
    QVERIFY(!result);
    QCOMPARE(m_shim.Calls(), QString());
}

void TestMediaPool::portPlayerCalls()
{
    MediaEnvironment env;
    env.catalogue = m_catalogue;
    CDecodePortPool pool(env);
    QVERIFY(pool.Create(80));
    CDecodeSoftChannel* port = pool.GetPort(7);
    // Drops the 80 callback registrations made by Create, so the comparisons below see just the
    // calls of this port.
    m_shim.reset();

    // A factory whose streams no loaded player decodes: false, nothing called.
    QVERIFY(!port->OpenStream(0, 2, true));
    // The failed open still stores the factory, and the calls that follow are refused without
    // reaching a player.
    QCOMPARE(port->DecoderKey(), 2);
    QVERIFY(!port->InputData(0, "abcd", 4, 0));
    QVERIFY(!port->StartPlay(0));
    QVERIFY(!port->PlayPause(0, true));
    QCOMPARE(port->GetPlayPos(0), 0.0f);
    QCOMPARE(m_shim.Calls(), QString());

    // Factory 1 goes to player 0; an open port is not opened twice.
    QVERIFY(port->OpenStream(0, 1, true));
    QVERIFY(port->IsOpened());
    QVERIFY(port->OpenStream(0, 1, true));
    // One entry for two opens: the second returned true without calling the player.
    QCOMPARE(m_shim.Calls(), QStringLiteral("OpenStreamEx:7"));
    QVERIFY(port->CloseStream(0));
    QVERIFY(port->CloseStream(0));   // closed already: true, nothing called
    QCOMPARE(m_shim.Calls(), QStringLiteral("OpenStreamEx:7 CloseStream:7"));
    QCOMPARE(m_shim.portIsFree(7), 1);

    // A port destroyed with its stream open closes it on the player.
    QVERIFY(port->OpenStream(0, 1, true));
    QVERIFY(port->StartPlay(0));
    QCOMPARE(m_shim.portIsFree(7), 0);
    m_shim.reset();
    {
        // Port numbers belong to the player, not to a pool, and port 7 is still open in the first
        // pool. The second pool therefore uses 8, the last index that Create(9) makes.
        CDecodePortPool other(env);
        QVERIFY(other.Create(9));
        QVERIFY(other.GetPort(8)->OpenStream(0, 1, false));
        QCOMPARE(m_shim.portIsFree(8), 0);
    }
    // The inner pool is gone here without a CloseStream in the test, so its destruction has freed
    // the port.
    QCOMPARE(m_shim.portIsFree(8), 1);
}

void TestMediaPool::stopAllPlayerSound()
{
    MediaEnvironment env;
    env.catalogue = m_catalogue;
    CDecodePortPool pool(env);
    QVERIFY(pool.StopAllPlayerSound());
    // The call carries no port number and works on a pool without ports, because it is addressed
    // to the player as a whole.
    QCOMPARE(m_shim.Calls(), QStringLiteral("StopSound"));
    MediaEnvironment none;
    none.catalogue = EmptyCatalogue();
    CDecodePortPool empty(none);
    // With no player in the catalogue there is nothing to stop, and the result is false.
    QVERIFY(!empty.StopAllPlayerSound());
}

void TestMediaPool::appendToFile()
{
    const QString path = m_dir.filePath(QStringLiteral("append.bin"));
    const QByteArray p = path.toUtf8();
    QCOMPARE(AppendToFile(p.constData(), "abc", 3), 0);
    // The second write has to land behind the first, which is why the file reads "abcde" and not
    // "de".
    QCOMPARE(AppendToFile(p.constData(), "de", 2), 0);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("abcde"));
    // A missing folder is not created; the call reports -1.
    QCOMPARE(AppendToFile(m_dir.filePath(QStringLiteral("no/such/dir/x")).toUtf8().constData(), "a", 1), -1);
}

// Runs on a QCoreApplication, so these tests need no display. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMediaPool)
#include "tst_media_pool.moc"
