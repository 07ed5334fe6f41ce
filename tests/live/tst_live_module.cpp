// The live module against the fixture adapter (makers 0 and 1) and the real
// player: opening, sharing and closing windows, the decode port pool running
// out, switching and exchanging, local recording with its record worker
// (splits and full disks on a manual clock and a played volume query),
// snapshots, the small settings, and the stream events of kind 10.
#include <QApplication>
#include <QAudioDeviceInfo>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <memory>

#include <sys/resource.h>

#include "core/Tr.h"
#include "logic/RealPlayMdl.h"
#include "media/DecodeChannel.h"
#include "media/DecodePortPool.h"
#include "media/MediaEnvironment.h"
#include "media/NewPlayer.h"
#include "media/RealPlaySession.h"
#include "platform/DebugOutput.h"
#include "platform/DiskSpace.h"
#include "tests/live/LiveTestUtil.h"
#include "tests/common/DebugLines.h"
#include "tests/common/SmallDrive.h"
#include "tests/common/WaitUntil.h"
#include "tests/login/LoginTestUtil.h"
#include "tests/media/MediaClips.h"
#include "tests/media/TestSurface.h"

using namespace live;

namespace {

// Language texts as their keys with places for the arguments, for the time
// of a test function.
struct TextsWithPlaces {
    // The lookup answers a key with the key itself and three places, so a text built with arg()
    // shows which arguments the module gave it. A key K with the single argument /a reads "K: /a |
    // %2 | %3"; the places left over do no harm, because the tests build the expected text through
    // the same Tr call.
    TextsWithPlaces()
    {
        SetTextLookup([](const char* key) { return QString::fromUtf8(key) + QStringLiteral(": %1 | %2 | %3"); });
    }
    // Runs when the test function ends, also when a failed QVERIFY or QCOMPARE returns early, so
    // the lookup doesn't reach into the functions that follow.
    ~TextsWithPlaces() { SetTextLookup(nullptr); }
};

// Size of the clip's pictures and of each test window alike; snapshots and played recordings are
// compared with it.
constexpr int kWidth = 352, kHeight = 288;
// Valid window indexes are 0 to 5. A test with more channels than windows must fold the channel
// into that range, as portsRunOut does with ch % kWindows.
constexpr int kWindows = 6;
// The name holds both kinds of slash and a step to the parent folder. Put into a path unchanged,
// it would make a recording or snapshot land in another folder than the one set.
const char* kDeviceName = "Lobby/../Cam\\1";
// What must be left of the device name inside file names: the four characters between "Lobby" and
// "Cam" become three underscores, and the backslash becomes one.
const char* kCleanName = "Lobby___Cam_1";

} // namespace

// Drives the module through its message queue. A test posts a LogicMsg with Send, Ask or Tell;
// what the module sends back gathers in the collecting parent, from where Pump moves it into m_got
// for Got to search. Catalogue, port pool, clock and windows live for the whole run, while store,
// parent and module are made anew for each test function. Anything a function leaves behind in the
// long-lived objects would therefore reach the next one, which is why cleanup() checks them.
class TestLiveModule : public QObject
{
    Q_OBJECT

    std::shared_ptr<CSdkManager> m_catalogue;
    // Controls of the two adapters, A for maker 0 and B for maker 1. They outlive the test
    // functions, so refusals and clips set on them have to be put back.
    FixtureControls m_fixA, m_fixB;
    // Shared by the modules of all test functions. A port that one of them failed to give back
    // would stay busy for the rest of the run.
    std::unique_ptr<CDecodePortPool> m_pool;
    // Time moves only when a test advances it, and it isn't set back between functions. Tests
    // therefore read NowSeconds() for their starting point instead of assuming a value.
    std::shared_ptr<CManualLoginClock> m_clock;
    QTemporaryDir m_dir;
    MediaClip m_clip;
    // Guards m_storage, which the tests change while the running module reads it through the
    // callback set in init().
    std::mutex m_storageMutex;
    StorageSettings m_storage;
    std::unique_ptr<QWidget> m_top;
    // Plain pointers: the surfaces are children of m_top and are deleted with it.
    std::vector<TestSurface*> m_windows;

    // Store, parent and module depend on one another in this order. The module holds a pointer to
    // the parent, so cleanup() destroys the module first and the store last.
    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<CollectingParent> m_parent;
    std::unique_ptr<CRealPlayMdl> m_module;
    // Grows through a test function and is emptied in init(). Indexes such as Got(...)[2]
    // therefore count from the start of the function, not from the last request.
    std::vector<LogicMsg> m_got;
    int m_cam = 0;    // maker 0, online
    int m_camB = 0;   // maker 1, online
    int m_off = 0;    // maker 0, logged out

    // ---- plumbing ----
    void Pump()
    {
        // Appends the new arrivals behind the earlier ones, which keeps the order of sending. Tell
        // and the tests that index into Got depend on that order.
        for (const LogicMsg& m : m_parent->Take())
            m_got.push_back(m);
    }
    // Returns copies and takes nothing out of m_got, so asking twice gives the earlier records
    // again. A negative kind matches every kind; give LMSG_KIND_RESPONSE to tell an answer from a
    // notification with the same command.
    std::vector<LogicMsg> Got(int command, int kind = -1)
    {
        Pump();
        std::vector<LogicMsg> out;
        for (const LogicMsg& m : m_got)
            if (m.command == command && (kind < 0 || m.kind == kind))
                out.push_back(m);
        return out;
    }
    // The operator's notices the module sent (notification 5, an operation
    // line), in order.
    QStringList Told()
    {
        // Collects from the whole test function, so comparing the result with a list of one text
        // proves two things at once: the notice came, and it came once.
        QStringList out;
        for (const LogicMsg& m : Got(LMSG_ALARM_POPUP))
            if (m.Word(5) == 10)
                out << QString::fromUtf8(m.area1);
        return out;
    }
    // The count is a total since init(), not a number of new records. A caller waiting for one
    // more has to add what was there before, as Ask and Tell do.
    bool WaitFor(int command, size_t count, int kind = -1, int timeoutMs = 20000)
    {
        return WaitUntil([&] { return Got(command, kind).size() >= count; }, timeoutMs);
    }
    // Takes the message by value, so filling in source and destination leaves the caller's copy as
    // it was and the same message can be sent again.
    void Send(LogicMsg m)
    {
        m.source = LMOD_UI;
        m.dest = LMOD_REALPLAY;
        m_module->PostMsg(m);
    }
    // A request and its answer's result (99: no answer).
    int Ask(const LogicMsg& m)
    {
        // The earlier answers must be counted before the request goes out. Counted afterwards, a
        // quick answer would already be among them and the wait would run into its time limit.
        const size_t before = Got(m.command, LMSG_KIND_RESPONSE).size();
        Send(m);
        if (!WaitFor(m.command, before + 1, LMSG_KIND_RESPONSE))
            return 99;
        return Got(m.command, LMSG_KIND_RESPONSE).back().result;
    }
    // A notification and the next record of the answering command.
    LogicMsg Tell(const LogicMsg& m, int answer)
    {
        // Works like Ask, but the answer may have another command than the request. It returns the
        // record at the index counted beforehand, which is the first one after the request even if
        // more have followed.
        const size_t before = Got(answer).size();
        Send(m);
        LogicMsg none;
        none.Clear();
        // Marks the time-out: callers compare the command with the one they expect, or with -1.
        none.command = -1;
        if (!WaitFor(answer, before + 1))
            return none;
        return Got(answer)[before];
    }
    // 161 into window w; word 5 of notification 3 (99: none came).
    int OpenIn(int device, int channel, int type, int kind, int w, int captureFlag = 0, int captureKind = 0)
    {
        // The window goes in twice, as the key the module draws to and as a plain number that the
        // result carries back in word 7.
        const LogicMsg r = Tell(Open(device, channel, type, kind, Win(w), w, captureFlag, captureKind),
                                LMSG_OPEN_VIDEO_RESULT);
        if (r.command != LMSG_OPEN_VIDEO_RESULT)
            return 99;
        return r.Word(5);
    }
    int CloseIn(int device, int channel, int w, int kind, int recording = 0)
    {
        return Ask(CloseWindow(device, channel, Win(w), kind, recording));
    }
    // The index must be below kWindows. The key is what the messages carry in place of a widget
    // pointer.
    uint32_t Win(int w) const { return m_windows[size_t(w)]->Key(); }
    StreamState State(int device, int channel)
    {
        StreamState s;
        // The return value isn't looked at. openFailures relies on Open reading 0 here even for an
        // unknown device or channel -2.
        CDataManager::Instance()->GetStreamState(CDataManager::ChannelKey(device, channel), s);
        return s;
    }
    QString StateOf(int device, int channel) { return StateText(CDataManager::ChannelKey(device, channel)); }
    CDecodeSoftChannel* PortOf(int device, int channel)
    {
        // A session without a stream has port -1 and gives null here, the same as no session.
        // Callers test the pointer before use.
        const CRealPlayMdl::SessionView v = m_module->Session(device, channel);
        return v.port >= 0 ? m_pool->GetPort(v.port) : nullptr;
    }
    bool Shows(int device, int channel, int w)
    {
        // True when the channel's port has the window as a target. That says where frames are
        // sent, not that one has been drawn; Drawing() proves the latter.
        CDecodeSoftChannel* port = PortOf(device, channel);
        return port && port->HasTarget(Win(w));
    }
    bool AllPortsFree() const
    {
        // Looks at the live ports alone, although the pool is created with MAX_PORTS.
        for (int i = 0; i < CDecodePortPool::LIVE_PORTS; ++i)
            if (!m_pool->IsPortFree(i))
                return false;
        return true;
    }
    void SetStorage(const std::function<void(StorageSettings&)>& change)
    {
        // The change is made under the lock in one piece, so the module reads the settings either
        // before it or after it, never halfway.
        std::lock_guard<std::mutex> lock(m_storageMutex);
        change(m_storage);
    }
    void SetFreeMiB(qint64 mib, bool queryWorks = true)
    {
        // Plays a volume of 100 GiB with the given room: 1 MiB is 1 << 20 = 1048576 bytes, and the
        // 100000 MiB of init() are about 97.7 GiB. With queryWorks false the numbers are still
        // filled in but the call reports failure. The values are captured by copy because the
        // function outlives this call.
        SetVolumeQueryFunction([mib, queryWorks](const QString&, VolumeSpace& space) {
            space.mountPoint = QStringLiteral("/");
            space.totalBytes = quint64(100) << 30;
            space.availableBytes = quint64(mib) << 20;
            return queryWorks;
        });
    }
    // Waits until the window has been given frames of the stream.
    bool Drawing(int w, int more = 3)
    {
        // Counts from the frames the window already has, so success needs frames that arrive after
        // the call. Pictures from an earlier opening in the same window don't count.
        const int start = m_windows[size_t(w)]->NonNullFrames();
        return WaitUntil([&] { return m_windows[size_t(w)]->NonNullFrames() >= start + more; });
    }
    bool StreamDelivered(int pieces)
    {
        // Watches adapter A alone; pieces sent by a stream of maker 1 don't count. The recording
        // tests use it to have data in the file before they stop it.
        const int64_t start = m_fixA.Delivered();
        return WaitUntil([&] { return m_fixA.Delivered() >= start + pieces; });
    }
    int AddDevice(const char* address, int maker, const char* name, int login, int state)
    {
        // The record is made first, then given name and login handle, and the state is set last,
        // so a device already has its handle when it becomes online.
        const int id = m_store->AddDevice(address, 9000, maker);
        (*m_store)->EditDevice(id, [&](DEVICE_INFO& d) {
            DEVICE_INFO::SetText(d.DevName, name);
            d.LoginHandle = login;
        });
        (*m_store)->SetDeviceState(id, state);
        return id;
    }
    QString RecordFolder()
    {
        std::lock_guard<std::mutex> lock(m_storageMutex);
        return m_storage.HandleRecordPath;
    }

private slots:
    void initTestCase()
    {
        // The catalogue comes first: the controls are resolved from it and the pool is created
        // with it. LIVE_TREE_BIN is the folder it is loaded from.
        m_catalogue = MediaEnvironment::LoadCatalogue(QStringLiteral(LIVE_TREE_BIN));
        QVERIFY(m_fixA.Resolve(*m_catalogue, 0));
        QVERIFY(m_fixB.Resolve(*m_catalogue, 1));
        QVERIFY(m_catalogue->GetPlaySdk(0));
        m_clip = MakeClip(kWidth, kHeight, 50, &DrawNumbered, 25, 25);
        QVERIFY(!m_clip.empty());
        // Both adapters get the same pieces, so a stream of either maker carries the same
        // pictures.
        for (const QByteArray& piece : m_clip.pieces) {
            m_fixA.AddPiece(piece.constData(), piece.size());
            m_fixB.AddPiece(piece.constData(), piece.size());
        }
        MediaEnvironment media;
        media.catalogue = m_catalogue;
        m_pool.reset(new CDecodePortPool(media));
        QVERIFY(m_pool->Create(CDecodePortPool::MAX_PORTS));
        NewPlayer::Instance();
        m_clock = std::make_shared<CManualLoginClock>();

        m_top.reset(new QWidget);
        m_top->resize(3 * kWidth, 2 * kHeight);
        // Three columns and two rows without overlap. Window 4, for example, is in column 4 % 3 =
        // 1 and row 4 / 3 = 1, which puts it at (352, 288).
        for (int i = 0; i < kWindows; ++i) {
            TestSurface* s = new TestSurface(m_top.get());
            s->setGeometry((i % 3) * kWidth, (i / 3) * kHeight, kWidth, kHeight);
            m_windows.push_back(s);
        }
        m_top->show();
        // Many tests wait for drawn frames, so they can't start before the windows are really on
        // the screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_top.get()));
    }
    void cleanupTestCase()
    {
        // Deletes the surfaces along with their parent. Objects queued with deleteLater are then
        // freed by hand, as no event loop runs here to do it, and the pool goes last.
        m_top.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_pool.reset();
    }
    void init()
    {
        // Plenty of room by default, so that recordings don't depend on how full the machine's own
        // drive is.
        SetFreeMiB(100000);
        {
            std::lock_guard<std::mutex> lock(m_storageMutex);
            // Starts from default settings, so a split interval, overwriting flag or picture
            // format set by the previous function is gone.
            m_storage = StorageSettings();
            m_storage.HandleRecordPath = m_dir.filePath(QStringLiteral("records"));
            m_storage.PicturePath = m_dir.filePath(QStringLiteral("pictures"));
        }
        m_store.reset(new TestStore);
        // Handles 7 and 9 stand for a login and 0 for none. Only the first device has the awkward
        // name, so tests of file names use m_cam.
        m_cam = AddDevice("127.0.0.1", 0, kDeviceName, 7, DEVICE_STATE_ONLINE);
        m_camB = AddDevice("127.0.0.2", 1, "Yard", 9, DEVICE_STATE_ONLINE);
        m_off = AddDevice("127.0.0.3", 0, "Off", 0, DEVICE_STATE_LOGGED_OUT);
        // Starts the record count again at zero, which WaitFor and the fixed indexes into Got rely
        // on.
        m_got.clear();
        m_parent.reset(new CollectingParent);
        LiveEnvironment env;
        env.media.catalogue = m_catalogue;
        env.pool = m_pool.get();
        env.clock = m_clock;
        // Returns a copy made under the lock, so the module never holds a reference into
        // m_storage. The module ends in cleanup(), before the test object captured here.
        env.storage = [this] {
            std::lock_guard<std::mutex> lock(m_storageMutex);
            return m_storage;
        };
        m_module.reset(new CRealPlayMdl(m_parent.get(), env));
        m_module->Start(QThread::InheritPriority);
    }
    void cleanup()
    {
        // Destroying the module has to close whatever the test left open. The checks below then
        // prove it for each function: no busy port, no open stream at either adapter and, once
        // pending events have run, no frame store.
        m_module.reset();
        QVERIFY(AllPortsFree());
        QCOMPARE(m_fixA.OpenStreams(), 0);
        QCOMPARE(m_fixB.OpenStreams(), 0);
        QTRY_COMPARE(NewPlayer::Instance()->StoreCount(), 0);
        m_parent.reset();
        m_store.reset();
        // An empty function takes the played numbers away again; recordOnFilledDrive uses the same
        // call to have the real drive measured.
        SetVolumeQueryFunction(VolumeQueryFunction());
        // Code 0 lifts a refusal for that channel and stream type. It is repeated here because a
        // test that failed halfway may not have reached its own reset.
        m_fixA.Refuse(0, 1, 0);
        m_fixA.Refuse(0, 2, 0);
        m_fixA.Refuse(1, 1, 0);
    }

    // ---- the stream-event callback is registered with every adapter ----
    void streamEventCallbackComesAndGoes()
    {
        QCOMPARE(m_fixA.HasEventCallback(), 1);
        QCOMPARE(m_fixB.HasEventCallback(), 1);
        // Destroyed here to see the callbacks go. The reset in cleanup() then finds an empty
        // pointer and does nothing.
        m_module.reset();
        QCOMPARE(m_fixA.HasEventCallback(), 0);
        QCOMPARE(m_fixB.HasEventCallback(), 0);
    }

    // ---- opening and sharing ----
    void sharing_data()
    {
        // The mask holds one bit for each kind of view, 1 << (kind - 1): live 1, alarm 2, tour 4.
        // Live with alarm gives 3 and tour with live gives 5. A second view of kind 1 or 2 is
        // refused with -14 when that kind already shows the channel, while tours may repeat.
        QTest::addColumn<int>("firstKind");
        QTest::addColumn<int>("secondKind");
        QTest::addColumn<int>("secondResult");
        QTest::addColumn<int>("mask");
        QTest::newRow("live, then alarm video shares") << 1 << 2 << 0 << 3;
        QTest::newRow("live, then a second live view") << 1 << 1 << -14 << 1;
        QTest::newRow("alarm, then a second alarm") << 2 << 2 << -14 << 2;
        QTest::newRow("alarm, then live shares") << 2 << 1 << 0 << 3;
        QTest::newRow("tour, then tour shares") << 3 << 3 << 0 << 4;
        QTest::newRow("tour, then live shares") << 3 << 1 << 0 << 5;
    }
    void sharing()
    {
        QFETCH(int, firstKind);
        QFETCH(int, secondKind);
        QFETCH(int, secondResult);
        QFETCH(int, mask);
        QCOMPARE(OpenIn(m_cam, 0, 2, firstKind, 0), 0);
        // The second value is the stream type that runs and the third the mask. With firstKind 3
        // the mask is 1 << 2 = 4.
        QVERIFY(SameState(State(m_cam, 0), {1, 2, 1 << (firstKind - 1), 1, 1, 1}));
        QVERIFY(Drawing(0));
        // Taken before the second open, because the window may have frames left from an earlier
        // data row.
        const int secondFrames = m_windows[1]->NonNullFrames();
        // Asks for type 1 while type 2 is running. The state must still say type 2 and the adapter
        // must still have one stream: a shared view joins what runs and doesn't restart it.
        QCOMPARE(OpenIn(m_cam, 0, 1, secondKind, 1), secondResult);
        QVERIFY2(SameState(State(m_cam, 0), {1, 2, mask, 1, 1, 1}), qPrintable(StateOf(m_cam, 0)));
        QCOMPARE(m_fixA.OpenStreams(), 1);
        QCOMPARE(Shows(m_cam, 0, 1), secondResult == 0);
        if (secondResult == 0) {
            QVERIFY(Drawing(1));
        } else {
            // The second window stays empty while the first draws on.
            QVERIFY(Drawing(0));
            QCOMPARE(m_windows[1]->NonNullFrames(), secondFrames);
        }
        // The first window goes: the stream stays for a second window.
        QCOMPARE(CloseIn(m_cam, 0, 0, firstKind), 0);
        // With a second view the session lives on for it. After a refused one the first window was
        // the last, so closing it ends the session.
        QCOMPARE(m_module->SessionCount(), secondResult == 0 ? 1 : 0);
        // The bit of the kind that left must go: live and alarm have mask 3, and with the live
        // window closed 2 remains. Two tours share one bit, so that row is left out here.
        if (secondResult == 0 && firstKind != secondKind)
            QVERIFY2(SameState(State(m_cam, 0), {1, 2, 1 << (secondKind - 1), 1, 1, 1}), qPrintable(StateOf(m_cam, 0)));
        if (secondResult == 0)
            QCOMPARE(CloseIn(m_cam, 0, 1, secondKind), 0);
        QCOMPARE(m_module->SessionCount(), 0);
        QVERIFY(SameState(State(m_cam, 0), {0, 0, 0, 1, 0, 1}));
    }

    // Three tour windows share; the tour bit stays while one of them shows
    // the channel.
    void tourWindowsKeepTheirBit()
    {
        for (int w = 0; w < 3; ++w)
            QCOMPARE(OpenIn(m_cam, 0, 2, 3, w), 0);
        QCOMPARE(m_fixA.OpenStreams(), 1);
        // The windows leave in the order 1, 0, 2. The mask has to stay 4 through the first two, so
        // the bit can't simply be cleared whenever a tour window closes.
        QCOMPARE(CloseIn(m_cam, 0, 1, 3), 0);
        QVERIFY2(SameState(State(m_cam, 0), {1, 2, 4, 1, 1, 1}), qPrintable(StateOf(m_cam, 0)));
        QVERIFY(Shows(m_cam, 0, 0) && Shows(m_cam, 0, 2) && !Shows(m_cam, 0, 1));
        QCOMPARE(CloseIn(m_cam, 0, 0, 3), 0);
        QVERIFY2(SameState(State(m_cam, 0), {1, 2, 4, 1, 1, 1}), qPrintable(StateOf(m_cam, 0)));
        QCOMPARE(CloseIn(m_cam, 0, 2, 3), 0);
        QVERIFY(SameState(State(m_cam, 0), {0, 0, 0, 1, 0, 1}));
    }

    // The last window lets everything go; the next open takes the same port.
    void lastWindowLetsGo()
    {
        QCOMPARE(OpenIn(m_cam, 0, 2, 1, 0), 0);
        QVERIFY(Drawing(0));
        // Kept to check later that this very port is free and is handed out again.
        const int port = m_module->Session(m_cam, 0).port;
        QVERIFY(port >= 0 && !m_pool->IsPortFree(port));
        QCOMPARE(CloseIn(m_cam, 0, 0, 1), 0);
        QCOMPARE(m_fixA.OpenStreams(), 0);
        QVERIFY(m_pool->IsPortFree(port));
        QVERIFY(!m_module->Session(m_cam, 0).exists);
        QVERIFY(SameState(State(m_cam, 0), {0, 0, 0, 1, 0, 1}));
        // Another channel in another window, so the equal port number below comes from the pool
        // and not from a session that was kept.
        QCOMPARE(OpenIn(m_cam, 1, 2, 1, 1), 0);
        QCOMPARE(m_module->Session(m_cam, 1).port, port);
        // 152 for a channel without session, and with window 0: every window.
        QCOMPARE(CloseIn(m_cam, 0, 0, 1), -1);
        QCOMPARE(OpenIn(m_cam, 1, 2, 2, 2), 0);
        // Kind 1 is given, yet the alarm view in window 2 must go as well: with window 0 the kind
        // doesn't limit what is closed.
        QCOMPARE(Ask(CloseWindow(m_cam, 1, 0, 1)), 0);
        QCOMPARE(m_module->SessionCount(), 0);
        QCOMPARE(m_fixA.OpenStreams(), 0);
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("adapterAsked");
        QTest::addColumn<bool>("sessionKept");
        // The first three rows are turned down before a session exists or the adapter is asked.
        QTest::newRow("unknown device") << "unknown" << 0 << -7 << false << false;
        QTest::newRow("device offline") << "offline" << 0 << -3 << false << false;
        QTest::newRow("negative channel") << "negative" << 0 << -11 << false << false;
        QTest::newRow("bad channel") << "bad channel" << 0 << -11 << true << true;
        // Adapter errors reach the operator's side as the module's own numbers: -11202 becomes
        // -12, -10005 becomes -5 and -11204 becomes -13. A refusal with no negative error gives
        // the general -1.
        QTest::newRow("camera not connected") << "refused" << -11202 << -12 << true << true;
        QTest::newRow("time-out") << "refused" << -10005 << -5 << true << true;
        QTest::newRow("digital channel") << "refused" << -11204 << -13 << true << true;
        QTest::newRow("refusal without error") << "refused" << 1 << -1 << true << true;
        // Fails after the session was made but before the adapter is asked, which makes this the
        // one row with a session kept and no start counted.
        QTest::newRow("window gone") << "gone" << 0 << -1 << false << true;
    }
    void openFailures()
    {
        QFETCH(QString, what);
        QFETCH(int, refusal);
        QFETCH(int, result);
        QFETCH(bool, adapterAsked);
        QFETCH(bool, sessionKept);
        int device = m_cam, channel = 0;
        uint32_t window = Win(0);
        std::unique_ptr<TestSurface> gone;
        if (what == "unknown")
            device = 4711;
        else if (what == "offline")
            device = m_off;
        else if (what == "negative")
            channel = -2;
        else if (what == "bad channel")
            channel = 300;
        else if (what == "refused")
            m_fixA.Refuse(0, 2, refusal);
        else if (what == "gone") {
            // A surface is made and deleted at once to get a key that was valid a moment ago and
            // now belongs to no window.
            gone.reset(new TestSurface);
            window = gone->Key();
            gone.reset();
        }
        // The returned number grows with the starts the adapter is asked for, so comparing it
        // before and after shows whether the request got that far.
        const int calls = m_fixA.LastStart(nullptr, nullptr);
        // Window number 7 is no index of m_windows. It only has to come back in word 7, and device
        // and channel must come back too, even when they are unknown or negative.
        const LogicMsg r = Tell(Open(device, channel, 2, 1, window, 7), LMSG_OPEN_VIDEO_RESULT);
        QCOMPARE(r.Word(5), result);
        QCOMPARE(r.Word(10), device);
        QCOMPARE(r.Word(4), channel);
        QCOMPARE(r.Word(7), 7);
        QCOMPARE(r.Word(11), 1);
        QCOMPARE(m_fixA.LastStart(nullptr, nullptr) > calls, adapterAsked);
        // Nothing is left behind: no stream, no busy port, no target, no
        // frame store, no open state.
        QCOMPARE(m_fixA.OpenStreams(), 0);
        QVERIFY(AllPortsFree());
        const CRealPlayMdl::SessionView v = m_module->Session(device, channel);
        // A kept session has to be an empty one: handle 0 and port -1. switchStream checks that
        // such a session can't be switched.
        QCOMPARE(v.exists, sessionKept);
        QCOMPARE(v.liveHandle, 0);
        QCOMPARE(v.port, -1);
        QCOMPARE(State(device, channel).Open, 0);
        QTRY_COMPARE(NewPlayer::Instance()->StoreCount(), 0);
        if (what == "refused") {
            // The session is reused by the next open.
            m_fixA.Refuse(0, 2, 0);
            // Succeeds only if the failed attempt left nothing in the session that blocks a second
            // start.
            QCOMPARE(OpenIn(m_cam, 0, 2, 1, 0), 0);
            QVERIFY(Drawing(0));
            QCOMPARE(CloseIn(m_cam, 0, 0, 1), 0);
        }
    }

    // With the 64 live ports busy the 65th channel gets -1 before its
    // adapter is asked and keeps a session without stream; it opens once a
    // port is free.
    void portsRunOut()
    {
        // No pictures for the 64 streams (the ports only need to be busy).
        m_fixA.ClearClip();
        // Gives the adapter its clip back when the function ends, also after a failed check.
        // Without it the later tests would get streams with no pictures, since the adapter
        // outlives this function.
        struct Refill {
            TestLiveModule* self;
            ~Refill()
            {
                for (const QByteArray& piece : self->m_clip.pieces)
                    self->m_fixA.AddPiece(piece.constData(), piece.size());
            }
        } refill{this};
        // Channel 6 goes into window 0 again, channel 7 into window 1, and so on. The 64 open
        // streams counted below show that a window taken by another channel doesn't end the former
        // stream.
        for (int ch = 0; ch < CDecodePortPool::LIVE_PORTS; ++ch)
            QCOMPARE(OpenIn(m_cam, ch, 2, 1, ch % kWindows), 0);
        QCOMPARE(m_fixA.OpenStreams(), 64);
        const int calls = m_fixA.LastStart(nullptr, nullptr);
        // Channel numbers start at 0, so 64 is the 65th channel.
        QCOMPARE(OpenIn(m_cam, 64, 2, 1, 0), -1);
        QCOMPARE(m_fixA.LastStart(nullptr, nullptr), calls);
        QVERIFY(m_module->Session(m_cam, 64).exists);
        QCOMPARE(m_module->Session(m_cam, 64).liveHandle, 0);
        // Frees one port. The count is back at 64 once channel 64 has taken it.
        QCOMPARE(CloseIn(m_cam, 5, 5 % kWindows, 1), 0);
        QCOMPARE(OpenIn(m_cam, 64, 2, 1, 0), 0);
        QCOMPARE(m_fixA.OpenStreams(), 64);
        // One request for the device closes the streams of all its channels, although it names
        // channel 0.
        QCOMPARE(Ask(Msg(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_REQUEST, m_cam, 0)), 0);
        QCOMPARE(m_fixA.OpenStreams(), 0);
    }

    // ---- switch ----
    void switchStream()
    {
        QCOMPARE(Ask(Msg(LMSG_SWITCH_STREAM, LMSG_KIND_REQUEST, m_cam, 0)), -1);
        QCOMPARE(OpenIn(m_cam, 0, 2, 1, 0), 0);
        int channel = -1, type = -1;
        // A switch changes between the two types: the stream opened as type 2 goes to 1, and the
        // next switch brings it back to 2. LastStart reports which channel and type the adapter
        // was last asked for.
        QCOMPARE(Ask(Msg(LMSG_SWITCH_STREAM, LMSG_KIND_REQUEST, m_cam, 0)), 0);
        m_fixA.LastStart(&channel, &type);
        QCOMPARE(type, 1);
        QVERIFY(SameState(State(m_cam, 0), {1, 1, 1, 1, 1, 1}));
        QCOMPARE(Ask(Msg(LMSG_SWITCH_STREAM, LMSG_KIND_REQUEST, m_cam, 0)), 0);
        m_fixA.LastStart(&channel, &type);
        QCOMPARE(type, 2);
        // Still one stream: the old one is stopped when the new one starts.
        QCOMPARE(m_fixA.OpenStreams(), 1);
        QVERIFY(Drawing(0));

        // A refused switch closes the channel with the adapter's own error;
        // the recording ends (reason 0) at the time of the failure.
        QCOMPARE(Ask(Msg(LMSG_START_RECORD, LMSG_KIND_REQUEST, m_cam, 0)), 0);
        QVERIFY(StreamDelivered(30));
        const CRealPlayMdl::SessionView before = m_module->Session(m_cam, 0);
        // Puts three seconds between start and failure, so the end time in the notice, recordStart
        // + 3, can't be mistaken for the start time.
        m_clock->Advance(3000);
        // The stream runs as type 2, so type 1 is what the switch will ask for. The answer is the
        // adapter's raw -11202, whereas an open that fails the same way answers -12.
        m_fixA.Refuse(0, 1, -11202);
        QCOMPARE(Ask(Msg(LMSG_SWITCH_STREAM, LMSG_KIND_REQUEST, m_cam, 0)), -11202);
        QVERIFY(WaitFor(LMSG_RECORD_FILE_CLOSED, 1));
        const LogicMsg closed = Got(LMSG_RECORD_FILE_CLOSED)[0];
        QCOMPARE(closed.Word(5), 0);
        QCOMPARE(uint32_t(closed.Word(11)), before.recordStart);
        QCOMPARE(uint32_t(closed.Word(12)), before.recordStart + 3);
        QCOMPARE(Text(closed.area1), before.recordName);
        // Unlike a failed open, a failed switch removes the session altogether.
        QVERIFY(!m_module->Session(m_cam, 0).exists);
        QVERIFY(SameState(State(m_cam, 0), {0, 0, 0, 1, 0, 1}));
        QCOMPARE(m_fixA.OpenStreams(), 0);
        QVERIFY(AllPortsFree());
        QVERIFY(QFileInfo(RecordFolder() + "/" + before.recordName).size() > 0);

        // A session without stream (a failed open) has nothing to switch.
        m_fixA.Refuse(0, 2, -11200);
        QCOMPARE(OpenIn(m_cam, 0, 2, 1, 0), -11);
        QCOMPARE(Ask(Msg(LMSG_SWITCH_STREAM, LMSG_KIND_REQUEST, m_cam, 0)), -1);
        QCOMPARE(m_fixA.OpenStreams(), 0);
    }

    // ---- exchange ----
    void exchangeWindows()
    {
        QCOMPARE(OpenIn(m_cam, 0, 2, 1, 0), 0);
        QCOMPARE(OpenIn(m_cam, 1, 2, 1, 1), 0);
        // Names both sides as device, channel and window. Afterwards channel 0 has to be in window
        // 1 and channel 1 in window 0, and each must have left its old window.
        QCOMPARE(Ask(Exchange(m_cam, 0, Win(0), m_cam, 1, Win(1))), 0);
        QVERIFY(Shows(m_cam, 0, 1) && !Shows(m_cam, 0, 0));
        QVERIFY(Shows(m_cam, 1, 0) && !Shows(m_cam, 1, 1));
        // Into an empty window.
        QCOMPARE(Ask(Exchange(m_cam, 0, Win(1), 0, 0, Win(2))), 0);
        QVERIFY(Shows(m_cam, 0, 2) && !Shows(m_cam, 0, 1));
        QVERIFY(Drawing(2));
        // Two windows of one channel both keep it.
        QCOMPARE(OpenIn(m_cam, 1, 2, 2, 3), 0);
        // Both sides are the same channel. Removing the old window after adding the new one would
        // lose a target here, so both windows must still be shown and still draw.
        QCOMPARE(Ask(Exchange(m_cam, 1, Win(0), m_cam, 1, Win(3))), 0);
        QVERIFY(Shows(m_cam, 1, 0) && Shows(m_cam, 1, 3));
        QVERIFY(Drawing(0) && Drawing(3));
        QCOMPARE(Ask(Msg(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_REQUEST, m_cam, 0)), 0);
    }

    // ---- recording ----
    void recordKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("extension");
        QTest::newRow("framed stream") << 0 << ".h264";
        QTest::newRow("AVI") << 1 << ".avi";
        QTest::newRow("another kind") << 2 << ".h264";
    }
    void recordKinds()
    {
        QFETCH(int, kind);
        QFETCH(QString, extension);
        LogicMsg start = Msg(LMSG_START_RECORD, LMSG_KIND_REQUEST, m_cam, 0);
        start.SetWord(5, kind);
        // The same message is sent three times: without a session, with one, and while it already
        // records. Only the middle one may succeed.
        QCOMPARE(Ask(start), -1);   // no session
        QCOMPARE(OpenIn(m_cam, 0, 2, 1, 0), 0);
        QVERIFY(Drawing(0));
        // The clock stands still until it is advanced, so this is exactly the start time that the
        // file name and the notice must carry.
        const uint32_t t0 = uint32_t(m_clock->NowSeconds());
        QCOMPARE(Ask(start), 0);
        QVERIFY(CDataManager::Instance()->IsChannelRecording(CDataManager::ChannelKey(m_cam, 0)));
        QVERIFY(m_module->RecordWorkerRunning());
        QCOMPARE(Ask(start), -1);   // already recording
        QVERIFY(StreamDelivered(60));
        m_clock->Advance(2000);
        QCOMPARE(Ask(Msg(LMSG_STOP_RECORD, LMSG_KIND_REQUEST, m_cam, 0)), 0);
        QVERIFY(WaitFor(LMSG_RECORD_FILE_CLOSED, 1));
        const LogicMsg n = Got(LMSG_RECORD_FILE_CLOSED)[0];
        const QString name = QString::fromUtf8(Text(n.area1));
        // Channel 0 is written as 1 in the name. For the framed stream it therefore begins
        // "00_Lobby___Cam_1_1_" and ends in ".h264".
        QCOMPARE(name, CRealPlaySession::RecordName(0, QString::fromUtf8(kDeviceName), 1, t0, kind));
        QVERIFY2(name.startsWith(QStringLiteral("00_%1_1_").arg(kCleanName)), qPrintable(name));
        QVERIFY(name.endsWith(extension));
        QCOMPARE(QString::fromUtf8(Text(n.area2)), RecordFolder());
        QCOMPARE(n.Word(10), m_cam);
        QCOMPARE(n.Word(4), 0);
        QCOMPARE(n.Word(5), 0);
        QCOMPARE(uint32_t(n.Word(11)), t0);
        QCOMPARE(uint32_t(n.Word(12)), t0 + 2);
        // The recording has ended although the session and its stream go on, so a second stop
        // finds nothing to stop.
        QCOMPARE(Ask(Msg(LMSG_STOP_RECORD, LMSG_KIND_REQUEST, m_cam, 0)), -1);
        QCOMPARE(CloseIn(m_cam, 0, 0, 1), 0);

        // Reads the finished file back with the player, which shows more than a file size would:
        // that it opens, runs to its end and has the right picture size.
        const FilePlay play = PlayFileToEnd(m_catalogue->GetPlaySdk(0), RecordFolder() + "/" + name);
        QVERIFY(play.opened);
        QVERIFY(play.ended);
        QCOMPARE(play.width, kWidth);
        QCOMPARE(play.height, kHeight);
        // The recording ran for at least 60 delivered pieces. The range is wide because start and
        // stop don't fall on fixed pieces of the running stream.
        QVERIFY2(play.frames >= 20 && play.frames <= 90, qPrintable(QString::number(play.frames)));
        QCOMPARE(play.frames, play.fileFrames);
    }

    // A second recording in the same second gets a name of its own.
    void recordNamesNeverRepeat()
    {
        QCOMPARE(OpenIn(m_cam, 0, 2, 1, 0), 0);
        QVERIFY(Drawing(0));
        QStringList names;
        // The clock isn't advanced between the two rounds, so both names are built from the same
        // second. The second one has to get "_1" before its extension, or it would overwrite the
        // first file.
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(Ask(Msg(LMSG_START_RECORD, LMSG_KIND_REQUEST, m_cam, 0)), 0);
            QVERIFY(StreamDelivered(30));
            QCOMPARE(Ask(Msg(LMSG_STOP_RECORD, LMSG_KIND_REQUEST, m_cam, 0)), 0);
            QVERIFY(WaitFor(LMSG_RECORD_FILE_CLOSED, size_t(i + 1)));
            names << QString::fromUtf8(Text(Got(LMSG_RECORD_FILE_CLOSED)[size_t(i)].area1));
        }
        QVERIFY(names[0] != names[1]);
        QVERIFY2(names[1].endsWith("_1.h264"), qPrintable(names[1]));
        for (const QString& name : names)
            QVERIFY(QFileInfo(RecordFolder() + "/" + name).size() > 0);
        QCOMPARE(CloseIn(m_cam, 0, 0, 1), 0);
    }

    void recordRefused_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("no folder") << "";
        QTest::newRow("relative folder") << "records";
        QTest::newRow("folder below a file") << "FILE/records";
        // /proc takes no new folders, not even from the superuser, so this row fails whoever runs
        // the test.
        QTest::newRow("folder that cannot be made") << "/proc/vantor-records";
        QTest::newRow("folder longer than a message carries") << "LONG";
    }
    void recordRefused()
    {
        QFETCH(QString, folder);
        if (folder.startsWith("FILE")) {
            // Makes an ordinary file and puts the record folder below it, a path that can't be
            // created because one of its parts is no folder.
            QFile f(m_dir.filePath("afile"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            folder.replace("FILE", f.fileName());
        } else if (folder == "LONG") {
            // 250 characters for the last part alone, still a legal length for one name on common
            // Linux file systems. What refuses it is the length the message can hold.
            folder = m_dir.filePath(QString(250, QLatin1Char('r')));
        }
        SetStorage([&](StorageSettings& s) { s.HandleRecordPath = folder; });
        QCOMPARE(OpenIn(m_cam, 0, 2, 1, 0), 0);
        const QByteArray key = CDataManager::ChannelKey(m_cam, 0);
        // The mark is set by hand first, so the check below proves that a refused start clears it.
        // Without this line it would pass on a mark that was never set.
        CDataManager::Instance()->SetChannelRecording(key, true);
        QCOMPARE(Ask(Msg(LMSG_START_RECORD, LMSG_KIND_REQUEST, m_cam, 0)), -1);
        QVERIFY(!CDataManager::Instance()->IsChannelRecording(key));
        QVERIFY(!m_module->Session(m_cam, 0).recording);
        // A refused recording must not start the worker that watches running ones.
        QVERIFY(!m_module->RecordWorkerRunning());
        QCOMPARE(CloseIn(m_cam, 0, 0, 1), 0);
    }

    // Splits at "Storage/HandlePackInterval" minutes (0: 30): reason 1, and
    // the next file is named at the time of the split.
    void recordSplits_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::newRow("one minute") << 1;
        QTest::newRow("0 means 30 minutes") << 0;
    }
    void recordSplits()
    {
        QFETCH(int, minutes);
        SetStorage([&](StorageSettings& s) { s.HandlePackInterval = minutes; });
        // In milliseconds: 1 minute is 60000, and the setting 0 counts as 30 minutes, 1800000.
        const int64_t interval = int64_t(minutes ? minutes : 30) * 60000;
        QCOMPARE(OpenIn(m_cam, 0, 2, 1, 0), 0);
        QVERIFY(Drawing(0));
        const uint32_t t0 = uint32_t(m_clock->NowSeconds());
        QCOMPARE(Ask(Msg(LMSG_START_RECORD, LMSG_KIND_REQUEST, m_cam, 0)), 0);
        // Waits until the record worker sleeps on the clock. Time advanced before that would pass
        // without the worker counting it.
        QVERIFY(m_clock->WaitForIdle(1));
        // Goes in steps of 5 seconds up to one step before the split, waiting for the one sleeper
        // after each. No file may be closed yet; the next 5 seconds bring the split.
        QVERIFY(m_clock->Run(interval - 5000, 5000, 1));
        QCOMPARE(Got(LMSG_RECORD_FILE_CLOSED).size(), size_t(0));
        QVERIFY(m_clock->Run(5000, 5000, 1));
        QVERIFY(WaitFor(LMSG_RECORD_FILE_CLOSED, 1));
        const LogicMsg split = Got(LMSG_RECORD_FILE_CLOSED)[0];
        // End of the first file and start of the second alike, so no time is missing between them:
        // t0 + 60 or t0 + 1800 seconds.
        const uint32_t t1 = t0 + uint32_t(interval / 1000);
        QCOMPARE(split.Word(5), 1);
        QCOMPARE(uint32_t(split.Word(11)), t0);
        QCOMPARE(uint32_t(split.Word(12)), t1);
        const CRealPlayMdl::SessionView v = m_module->Session(m_cam, 0);
        QVERIFY(v.recording);
        QCOMPARE(v.recordStart, t1);
        QCOMPARE(QString::fromUtf8(v.recordName), CRealPlaySession::RecordName(0, QString::fromUtf8(kDeviceName), 1, t1, 0));
        QVERIFY(CDataManager::Instance()->IsChannelRecording(CDataManager::ChannelKey(m_cam, 0)));
        // Closing the last window ends the running file too. It is reported as the second one,
        // with reason 0 where the split had 1.
        QCOMPARE(CloseIn(m_cam, 0, 0, 1), 0);
        QVERIFY(WaitFor(LMSG_RECORD_FILE_CLOSED, 2));
        QCOMPARE(Got(LMSG_RECORD_FILE_CLOSED)[1].Word(5), 0);
    }

    // A full disk (or one that cannot be asked) with "Storage/isCover" off
    // stops every recording (reason 2) and ends the worker until the next
    // 157; with it on, notification 11 comes every pass. The operator is told
    // once per fall of the drive, in words (a notice and its debug line), not
    // every pass: the recordings stopped, or, once a recycling run has had
    // its pass and the drive is still full, recording going on into it; a
    // drive that had room again and falls anew is told anew.
    void diskFull_data()
    {
        QTest::addColumn<bool>("cover");
        QTest::addColumn<bool>("queryWorks");
        QTest::newRow("full, no overwriting") << false << true;
        QTest::newRow("cannot be asked, no overwriting") << false << false;
        QTest::newRow("full, overwriting") << true << true;
    }
    void diskFull()
    {
        const TextsWithPlaces texts;
        QFETCH(bool, cover);
        QFETCH(bool, queryWorks);
        // Collects debug lines from here on; the counts below are for the whole function.
        DebugLines lines;
        const auto linesWith = [&](const QString& part) { return lines.With(part); };
        const QString folder = QDir::cleanPath(m_dir.filePath(QStringLiteral("records")));
        SetStorage([&](StorageSettings& s) { s.isCover = cover; });
        QCOMPARE(OpenIn(m_cam, 0, 2, 1, 0), 0);
        QCOMPARE(OpenIn(m_camB, 0, 2, 1, 1), 0);
        QCOMPARE(Ask(Msg(LMSG_START_RECORD, LMSG_KIND_REQUEST, m_cam, 0)), 0);
        QCOMPARE(Ask(Msg(LMSG_START_RECORD, LMSG_KIND_REQUEST, m_camB, 0)), 0);
        QVERIFY(m_clock->WaitForIdle(1));
        // The drive falls full only after both recordings have started and the worker sleeps, so
        // the worker's next pass is the one that finds it.
        SetFreeMiB(1, queryWorks);
        // The last argument is the number of sleepers to wait for. With overwriting off the worker
        // ends in this pass, so none is left; with it on the worker sleeps again.
        QVERIFY(m_clock->Run(5000, 5000, cover ? 1 : 0));
        if (!cover) {
            QVERIFY(WaitFor(LMSG_RECORD_FILE_CLOSED, 2));
            for (const LogicMsg& n : Got(LMSG_RECORD_FILE_CLOSED))
                QCOMPARE(n.Word(5), 2);
            QTRY_VERIFY(!m_module->RecordWorkerRunning());
            QVERIFY(!m_module->Session(m_cam, 0).recording && !m_module->Session(m_camB, 0).recording);
            const QString stopped = Tr("Tip.Recording stopped on a full drive").arg(folder);
            QCOMPARE(Told(), QStringList{stopped});
            // A later start runs the worker again (its first pass finds
            // the disk still full): the same fall, not told again.
            QCOMPARE(Ask(Msg(LMSG_START_RECORD, LMSG_KIND_REQUEST, m_cam, 0)), 0);
            QVERIFY(WaitFor(LMSG_RECORD_FILE_CLOSED, 3));
            QCOMPARE(Got(LMSG_RECORD_FILE_CLOSED)[2].Word(5), 2);
            QTRY_VERIFY(!m_module->RecordWorkerRunning());
            QCOMPARE(Told(), QStringList{stopped});
            QCOMPARE(linesWith(stopped), 1);
            // The debug line gives the cause, and the two rows with overwriting off differ in it:
            // a drive at its limit, or one that couldn't be asked.
            QCOMPARE(linesWith(queryWorks ? "is at its limit" : "cannot be read"), 1);
        } else {
            QVERIFY(WaitFor(LMSG_RECORD_DISK_FULL, 1));
            QCOMPARE(Told(), QStringList());   // recycling has not had its pass yet
            // The second full pass. By now a recycling run could have made room, so this is the
            // pass at which the operator is told; the third adds a notification 11 but no further
            // notice.
            QVERIFY(m_clock->Run(5000, 5000, 1));
            QVERIFY(WaitFor(LMSG_RECORD_DISK_FULL, 2));
            const QString into = Tr("Tip.Recording into a full drive").arg(folder);
            QVERIFY(WaitUntil([&] { return Told().size() == 1; }, 20000));
            QCOMPARE(Told(), QStringList{into});
            QVERIFY(m_clock->Run(5000, 5000, 1));
            QVERIFY(WaitFor(LMSG_RECORD_DISK_FULL, 3));
            QCOMPARE(Told(), QStringList{into});
            QCOMPARE(Got(LMSG_RECORD_FILE_CLOSED).size(), size_t(0));
            QVERIFY(m_module->Session(m_cam, 0).recording);
            // Ends the fall. The count of notification 11 must stay at three, and the line about
            // room is written once.
            SetFreeMiB(500);
            QVERIFY(m_clock->Run(5000, 5000, 1));
            QCOMPARE(Got(LMSG_RECORD_DISK_FULL).size(), size_t(3));
            QVERIFY(WaitUntil([&] { return linesWith("has room again") == 1; }, 20000));
            // A new fall is a new event.
            SetFreeMiB(1);
            // Two passes, because a new fall is also told only at its second one. That brings
            // notification 11 from three to five and the notices from one to two.
            QVERIFY(m_clock->Run(10000, 5000, 1));
            QVERIFY(WaitFor(LMSG_RECORD_DISK_FULL, 5));
            QVERIFY(WaitUntil([&] { return Told().size() == 2; }, 20000));
            QCOMPARE(Told(), (QStringList{into, into}));
            QCOMPARE(linesWith(into), 2);
            QCOMPARE(linesWith("is at its limit"), 2);
        }
        QCOMPARE(linesWith("minimun space"), 0);
        QCOMPARE(Ask(Msg(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_REQUEST, m_cam, 0)), 0);
        QCOMPARE(Ask(Msg(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_REQUEST, m_camB, 0)), 0);
    }

    // A split whose next file cannot be started (the folder became a file)
    // ends the recording: the closed file is reported as stopped (reason 0,
    // so the window's mark goes off), the channel no longer records, and the
    // operator is told why.
    void splitThatCannotGoOn()
    {
        const TextsWithPlaces texts;
        // Set before the start, so that the split comes after 60 seconds.
        SetStorage([&](StorageSettings& s) { s.HandlePackInterval = 1; });
        QCOMPARE(OpenIn(m_cam, 0, 2, 1, 0), 0);
        QVERIFY(Drawing(0));
        QCOMPARE(Ask(Msg(LMSG_START_RECORD, LMSG_KIND_REQUEST, m_cam, 0)), 0);
        QVERIFY(m_clock->WaitForIdle(1));
        QFile blocker(m_dir.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString folder = blocker.fileName() + QStringLiteral("/records");
        // The running file stays in its old folder. The new one is first used when the split
        // builds the next file, and there it fails because its parent is an ordinary file.
        SetStorage([&](StorageSettings& s) { s.HandleRecordPath = folder; });
        // Twelve steps of 5 seconds, the last of which reaches the split. The worker is still
        // expected to sleep afterwards, though nothing is recording any more.
        QVERIFY(m_clock->Run(60000, 5000, 1));
        QVERIFY(WaitFor(LMSG_RECORD_FILE_CLOSED, 1));
        const LogicMsg closed = Got(LMSG_RECORD_FILE_CLOSED)[0];
        QCOMPARE(closed.Word(5), 0);
        QVERIFY(!QByteArray(closed.area1).isEmpty());
        QVERIFY(!m_module->Session(m_cam, 0).recording);
        QVERIFY(!CDataManager::Instance()->IsChannelRecording(CDataManager::ChannelKey(m_cam, 0)));
        QVERIFY(WaitUntil([&] { return Told().size() == 1; }, 20000));
        // The arg() that takes several strings replaces its places in one go. The %1 to %3 that
        // the text for "Playback.Channel" brings along are therefore not filled by mistake,
        // neither in the inner text nor in the outer one. Channel 0 is shown as 1.
        QCOMPARE(Told()[0], Tr("Tip.Recording stopped at a new file")
                                .arg(QStringLiteral("[%1] %2%3").arg(QString::fromUtf8(kDeviceName),
                                                                    Tr("Playback.Channel"), QStringLiteral("1")),
                                     QDir::cleanPath(folder)));
        QCOMPARE(Ask(Msg(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_REQUEST, m_cam, 0)), 0);
    }

    // Three recordings on a drive that falls full to its last byte: the
    // player's recorders fail for want of room. With "Storage/isCover" on
    // they keep their mark while the drive stays full and go on, each into a
    // new file, at the first pass that finds room; with it off the pass that
    // finds the drive full stops them (reason 2). Either way the file that
    // failed is reported ending when its data ended, not when it was closed.
    void recordOnFilledDrive_data()
    {
        QTest::addColumn<bool>("cover");
        QTest::newRow("overwriting on: goes on once there is room") << true;
        QTest::newRow("overwriting off: stopped") << false;
    }
    void recordOnFilledDrive()
    {
        QFETCH(bool, cover);
        // The small drive can't be had on every machine, and the test is skipped there with the
        // reason.
        if (!SmallDrive::Unavailable().isEmpty())
            QSKIP(qPrintable(SmallDrive::Unavailable()));
        SmallDrive::Drive drive;
        QVERIFY2(drive.Mount(m_dir.filePath(QStringLiteral("small")), 4096), qPrintable(drive.Error()));
        SetVolumeQueryFunction(VolumeQueryFunction());   // the drive as it is
        const QString folder = drive.Folder() + QStringLiteral("/records");
        SetStorage([&](StorageSettings& s) {
            s.HandleRecordPath = folder;
            s.isCover = cover;
        });
        DebugLines lines;
        // Two channels of one device and one of the other maker, so the pass has to deal with
        // several sessions and with both adapters.
        const std::vector<std::pair<int, int>> channels{{m_cam, 0}, {m_cam, 1}, {m_camB, 0}};
        for (size_t i = 0; i < channels.size(); ++i) {
            QCOMPARE(OpenIn(channels[i].first, channels[i].second, 2, 1, int(i)), 0);
            QCOMPARE(Ask(Msg(LMSG_START_RECORD, LMSG_KIND_REQUEST, channels[i].first, channels[i].second)), 0);
        }
        QVERIFY(m_clock->WaitForIdle(1));
        QVERIFY(StreamDelivered(30));
        // True once the recorder has failed for lack of room and has written nothing for the given
        // time. A missing port or a query without answer counts as not yet.
        const auto failed = [&](int device, int channel, int atLeastMs) {
            CDecodeChannel::RecordState state;
            CDecodeSoftChannel* port = PortOf(device, channel);
            return port && port->QueryRecordState(state) && state.state == CDecodeChannel::RecordState::FAILED
                && state.error == ENOSPC && state.idleMs >= atLeastMs;
        };
        QVERIFY(drive.Fill());
        // Each recorder fails at its next write and writes nothing for 2 s.
        for (const auto& c : channels)
            QVERIFY(WaitUntil([&] { return failed(c.first, c.second, 2000); }, 20000));
        // The clock time of the pass that comes next, worked out before the clock is moved there.
        const uint32_t closedAt = uint32_t(m_clock->NowSeconds()) + 5;
        QVERIFY(m_clock->Run(5000, 5000, cover ? 1 : 0));
        if (!cover) {
            QVERIFY(WaitFor(LMSG_RECORD_FILE_CLOSED, 3));
            for (const LogicMsg& n : Got(LMSG_RECORD_FILE_CLOSED)) {
                QCOMPARE(n.Word(5), 2);
                // The recorder had been idle for at least 2 seconds before the pass. If the pass
                // is at second 1005, the reported end may be 1003 at the latest; an end of 1005
                // would be the time of closing.
                QVERIFY2(uint32_t(n.Word(12)) + 2 <= closedAt, "ends when its data ended");
                // The idle time runs on while the manual clock stands still, so taking it off
                // could lead to before the start. A file begun at 1000 and closed at 1005 after 6
                // idle seconds would end at 999; the end must not fall below the start.
                QVERIFY(uint32_t(n.Word(12)) >= uint32_t(n.Word(11)));
            }
            for (const auto& c : channels)
                QVERIFY(!m_module->Session(c.first, c.second).recording);
        } else {
            // The drive stays full: the recordings wait, marked.
            QVERIFY(WaitFor(LMSG_RECORD_DISK_FULL, 1));
            // A failed recorder isn't reported while the recording waits for room. The notice
            // comes when the next file begins.
            QCOMPARE(Got(LMSG_RECORD_FILE_CLOSED).size(), size_t(0));
            std::vector<QByteArray> names;
            for (const auto& c : channels) {
                QVERIFY(m_module->Session(c.first, c.second).recording);
                QVERIFY(CDataManager::Instance()->IsChannelRecording(CDataManager::ChannelKey(c.first, c.second)));
                // Kept for comparison: once there is room, each channel must record under another
                // name than this one.
                names.push_back(m_module->Session(c.first, c.second).recordName);
            }
            // Room again: the next pass starts a new file for each.
            drive.Empty();
            QVERIFY(m_clock->Run(5000, 5000, 1));
            QVERIFY(WaitFor(LMSG_RECORD_FILE_CLOSED, 3));
            QVERIFY(WaitUntil([&] { return lines.With("has room again") == 1; }, 20000));
            for (const LogicMsg& n : Got(LMSG_RECORD_FILE_CLOSED)) {
                // Reason 1, as for a split, because the recording goes on in a new file.
                QCOMPARE(n.Word(5), 1);
                // This pass comes 5 seconds after the one closedAt stands for, so the limit moves
                // by the same 5 seconds.
                QVERIFY2(uint32_t(n.Word(12)) + 2 <= closedAt + 5, "ends when its data ended");
                QVERIFY(uint32_t(n.Word(12)) >= uint32_t(n.Word(11)));
            }
            QVERIFY(StreamDelivered(30));
            for (size_t i = 0; i < channels.size(); ++i) {
                const CRealPlayMdl::SessionView v = m_module->Session(channels[i].first, channels[i].second);
                QVERIFY(v.recording);
                QVERIFY(v.recordName != names[i]);
                const QString file = folder + QLatin1Char('/') + QString::fromUtf8(v.recordName);
                // The new name alone would not prove that anything is written, so the file itself
                // has to grow.
                QVERIFY2(WaitUntil([&] { return QFileInfo(file).size() > 4096; }, 20000), "the new file grows");
                QVERIFY(CDataManager::Instance()->IsChannelRecording(
                    CDataManager::ChannelKey(channels[i].first, channels[i].second)));
            }
        }
        QCOMPARE(Ask(Msg(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_REQUEST, m_cam, 0)), 0);
        QCOMPARE(Ask(Msg(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_REQUEST, m_camB, 0)), 0);
    }

    // A recording whose file cannot be written for another cause than room
    // (here the file size the process may write) is stopped at the next
    // pass and reported ending with its data (reason 0, its mark off), and
    // the operator is told why.
    void recordThatCannotWriteStops()
    {
        const TextsWithPlaces texts;
        QCOMPARE(OpenIn(m_cam, 0, 2, 1, 0), 0);
        QVERIFY(Drawing(0));
        // Limits the size of files this process may write for as long as the object lives. Passing
        // the limit normally raises SIGXFSZ, which ends the process; with the signal ignored the
        // write fails with EFBIG instead, and that is the error the recorder is meant to see.
        struct FileSizeLimit {
            rlimit before{};
            void (*handler)(int) = nullptr;
            FileSizeLimit()
            {
                getrlimit(RLIMIT_FSIZE, &before);
                handler = signal(SIGXFSZ, SIG_IGN);
                rlimit small = before;
                // Lowers the soft limit only. The hard one stays as it was, so the process may
                // raise the soft limit again without special rights.
                small.rlim_cur = 64 * 1024;
                setrlimit(RLIMIT_FSIZE, &small);
            }
            ~FileSizeLimit()
            {
                // The limit goes back before the signal handler. In the other order a write
                // between the two calls could still end the process.
                setrlimit(RLIMIT_FSIZE, &before);
                signal(SIGXFSZ, handler);
            }
        };
        const QByteArray key = CDataManager::ChannelKey(m_cam, 0);
        {
            // The limit holds for every file of the process, so it is lifted at the end of this
            // block, once the recorder has failed. The worker's pass below then runs without it.
            const FileSizeLimit limit;
            QCOMPARE(Ask(Msg(LMSG_START_RECORD, LMSG_KIND_REQUEST, m_cam, 0)), 0);
            QVERIFY(m_clock->WaitForIdle(1));
            QVERIFY(WaitUntil([&] {
                CDecodeChannel::RecordState state;
                CDecodeSoftChannel* port = PortOf(m_cam, 0);
                return port && port->QueryRecordState(state) && state.state == CDecodeChannel::RecordState::FAILED
                    && state.idleMs >= 2000;
            }, 30000));
        }
        const CRealPlayMdl::SessionView before = m_module->Session(m_cam, 0);
        // Failing alone doesn't end the recording. The session keeps its mark until the worker's
        // next pass looks at it.
        QVERIFY(before.recording);
        QVERIFY(m_clock->Run(5000, 5000, 1));
        QVERIFY(WaitFor(LMSG_RECORD_FILE_CLOSED, 1));
        const LogicMsg closed = Got(LMSG_RECORD_FILE_CLOSED)[0];
        QCOMPARE(closed.Word(5), 0);
        QCOMPARE(Text(closed.area1), before.recordName);
        QVERIFY2(uint32_t(closed.Word(12)) + 2 <= uint32_t(m_clock->NowSeconds()), "ends when its data ended");
        QVERIFY(!m_module->Session(m_cam, 0).recording);
        QVERIFY(!CDataManager::Instance()->IsChannelRecording(key));
        QVERIFY(WaitUntil([&] { return Told().size() == 1; }, 20000));
        // The notice names the camera, the folder and the system's text for EFBIG, so the cause
        // must travel from the recorder to the operator.
        QCOMPARE(Told()[0], Tr("Tip.Recording stopped on a write error")
                                .arg(QStringLiteral("[%1] %2%3").arg(QString::fromUtf8(kDeviceName),
                                                                    Tr("Playback.Channel"), QStringLiteral("1")),
                                     RecordFolder(), qt_error_string(EFBIG)));
        // The file keeps what fitted below the limit of 64 KiB.
        QVERIFY(QFileInfo(RecordFolder() + "/" + QString::fromUtf8(before.recordName)).size() <= 64 * 1024);
        QCOMPARE(Ask(Msg(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_REQUEST, m_cam, 0)), 0);
    }

    // ---- closing devices ----
    void closeDevice()
    {
        QCOMPARE(Ask(Msg(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_REQUEST, m_cam, 0)), 0);   // nothing open
        // Records on both channels, so that closing the device has two files to report.
        for (int ch = 0; ch < 2; ++ch) {
            QCOMPARE(OpenIn(m_cam, ch, 2, 1, ch), 0);
            QCOMPARE(Ask(Msg(LMSG_START_RECORD, LMSG_KIND_REQUEST, m_cam, ch)), 0);
        }
        QCOMPARE(OpenIn(m_camB, 0, 2, 1, 2), 0);
        QCOMPARE(Ask(Msg(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_REQUEST, m_cam, 0)), 0);
        QVERIFY(WaitFor(LMSG_RECORD_FILE_CLOSED, 2));
        for (const LogicMsg& n : Got(LMSG_RECORD_FILE_CLOSED))
            QCOMPARE(n.Word(5), 0);
        QCOMPARE(m_fixA.OpenStreams(), 0);
        // The other maker's device must be left alone.
        QCOMPARE(m_fixB.OpenStreams(), 1);
        QVERIFY(SameState(State(m_cam, 1), {0, 0, 0, 1, 0, 1}));

        // 172 (a removed device): reason 3, states left, nothing answered.
        QCOMPARE(Ask(Msg(LMSG_START_RECORD, LMSG_KIND_REQUEST, m_camB, 0)), 0);
        Send(Msg(LMSG_DROP_DEVICE_VIDEO, LMSG_KIND_NOTIFY, m_camB, 0));
        QVERIFY(WaitFor(LMSG_RECORD_FILE_CLOSED, 3));
        QCOMPARE(Got(LMSG_RECORD_FILE_CLOSED)[2].Word(5), 3);
        // The recording's notice is sent before the session closes its
        // stream, and nothing answers a drop: wait for the close itself.
        QVERIFY(WaitUntil([&] { return m_fixB.OpenStreams() == 0; }));
        // The adapter's stream is closed, yet the stored state still says open: a drop doesn't
        // write states.
        QCOMPARE(State(m_camB, 0).Open, 1);
        QCOMPARE(Got(LMSG_DROP_DEVICE_VIDEO).size(), size_t(0));

        // 153: every window, the session stays.
        QCOMPARE(OpenIn(m_cam, 0, 2, 1, 0), 0);
        QCOMPARE(OpenIn(m_cam, 0, 2, 2, 1), 0);
        QCOMPARE(Ask(Msg(LMSG_CLOSE_CAMERA_VIDEO, LMSG_KIND_REQUEST, m_cam, 0)), 0);
        QCOMPARE(m_fixA.OpenStreams(), 0);
        // This is where 153 differs from 152, which ends the session with its last window. A
        // channel that has no session is answered with -1.
        QVERIFY(m_module->Session(m_cam, 0).exists);
        QVERIFY(!Shows(m_cam, 0, 0) && !Shows(m_cam, 0, 1));
        QVERIFY(SameState(State(m_cam, 0), {0, 0, 0, 1, 0, 1}));
        QCOMPARE(Ask(Msg(LMSG_CLOSE_CAMERA_VIDEO, LMSG_KIND_REQUEST, m_cam, 3)), -1);
    }

    void unservedCommands()
    {
        QCOMPARE(Ask(Msg(155, LMSG_KIND_REQUEST, m_cam, 0)), -1);
        QCOMPARE(Ask(Msg(199, LMSG_KIND_REQUEST, m_cam, 0)), -1);
        Send(Msg(162, LMSG_KIND_NOTIFY, m_cam, 0));
        // 159 without session; with one the parameters reach the player.
        QCOMPARE(Ask(Msg(LMSG_SET_DECODE_PASSWORD, LMSG_KIND_REQUEST, m_cam, 0)), -1);
        QCOMPARE(OpenIn(m_cam, 0, 2, 1, 0), 0);
        LogicMsg decode = Msg(LMSG_SET_DECODE_PASSWORD, LMSG_KIND_REQUEST, m_cam, 0);
        // Words 8 and 9 carry window 1, which doesn't show the channel yet. Besides passing the
        // parameters on, the request makes that window a target.
        decode.SetWord(5, 2);
        decode.SetWord(8, int32_t(Win(1)));
        decode.SetWord(9, int32_t(Win(1)));
        std::memcpy(decode.area1, "secret", 6);
        QCOMPARE(Ask(decode), 0);
        QVERIFY(Shows(m_cam, 0, 1));
        // Requests sent after 162 have been answered by now, so an answer to 162 would have
        // arrived too.
        QCOMPARE(Got(162).size(), size_t(0));
        QCOMPARE(Ask(Msg(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_REQUEST, m_cam, 0)), 0);
    }

    // ---- snapshots ----
    void snapshot_data()
    {
        QTest::addColumn<int>("bmp");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("JPEG") << 0 << QByteArray("jpeg");
        QTest::newRow("BMP") << 1 << QByteArray("bmp");
    }
    void snapshot()
    {
        QFETCH(int, bmp);
        QFETCH(QByteArray, format);
        SetStorage([&](StorageSettings& s) { s.PicBMP = bmp; });
        // Without a session: -1 and no path.
        LogicMsg shot = Msg(LMSG_SNAPSHOT, LMSG_KIND_NOTIFY, m_cam, 0);
        // Word 5 is the capture kind, which the result must repeat; word 11 asks for BMP when it
        // is 1.
        shot.SetWord(5, 14);
        shot.SetWord(11, bmp);
        LogicMsg n = Tell(shot, LMSG_SNAPSHOT_RESULT);
        QCOMPARE(n.result, -1);
        QVERIFY(Text(n.area1).isEmpty());
        // In the result word 11 is the time of the picture, and 0 when there is none.
        QCOMPARE(n.Word(11), 0);

        QCOMPARE(OpenIn(m_cam, 0, 2, 1, 0), 0);
        QVERIFY(Drawing(0));
        n = Tell(shot, LMSG_SNAPSHOT_RESULT);
        QCOMPARE(n.result, 0);
        QCOMPARE(n.Word(10), m_cam);
        QCOMPARE(n.Word(5), 14);
        QCOMPARE(uint32_t(n.Word(11)), uint32_t(m_clock->NowSeconds()));
        const QString path = QString::fromUtf8(Text(n.area1));
        // The name carries local time. The clock isn't advanced between the capture and this line,
        // so both use the same second.
        const QString stamp = QDateTime::fromSecsSinceEpoch(m_clock->NowSeconds()).toString("yyyyMMdd_hhmmss");
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("[RealCapture][%1_1]%2.%3")
                                                 .arg(kCleanName, stamp, bmp ? "bmp" : "jpg"));
        QImageReader reader(path);
        QCOMPARE(reader.format(), format);
        const QImage image = reader.read();
        QCOMPARE(image.size(), QSize(kWidth, kHeight));
        // A blank picture of the right size would pass the checks above; more than eight grey
        // levels show that it has contents.
        QVERIFY(GreyLevels(image) > 8);

        // An alarm capture on open: notification 3, then 14 with the kind.
        QCOMPARE(OpenIn(m_cam, 0, 2, 2, 1, 1, 12), 0);
        // The failed capture and the one from window 0 came earlier, so this is the third result,
        // at index 2.
        QVERIFY(WaitFor(LMSG_SNAPSHOT_RESULT, 3));
        n = Got(LMSG_SNAPSHOT_RESULT)[2];
        QCOMPARE(n.Word(5), 12);
        QVERIFY2(QFileInfo(QString::fromUtf8(Text(n.area1))).fileName().startsWith("[Alarm.Motion][" + QString(kCleanName) + "_1]"),
                 Text(n.area1).constData());

        // Offline: nothing at all (the volume answer after it proves the
        // snapshot was handled first).
        (*m_store)->SetDeviceState(m_cam, DEVICE_STATE_LOST);
        Send(shot);
        QVERIFY(Tell(Msg(LMSG_GET_VOLUME, LMSG_KIND_NOTIFY, m_cam, 0), LMSG_VOLUME_VALUE).command
                == LMSG_VOLUME_VALUE);
        QCOMPARE(Got(LMSG_SNAPSHOT_RESULT).size(), size_t(3));
        (*m_store)->SetDeviceState(m_cam, DEVICE_STATE_ONLINE);

        // A picture path longer than a message carries: refused, no path.
        SetStorage([&](StorageSettings& s) { s.PicturePath = m_dir.filePath(QString(240, QLatin1Char('p'))); });
        // The folder name alone has 240 characters, so the full path has no room in the message.
        // The capture is refused rather than reported with a path cut short.
        n = Tell(shot, LMSG_SNAPSHOT_RESULT);
        QCOMPARE(n.result, -1);
        QVERIFY(Text(n.area1).isEmpty());
        QCOMPARE(Ask(Msg(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_REQUEST, m_cam, 0)), 0);
    }

    // A capture asked with the open of a stream that has no picture yet is
    // taken once the stream shows one; when the stream closes first, the
    // capture fails once, without a path.
    void captureOnOpenWaitsForThePicture()
    {
        QCOMPARE(OpenIn(m_cam, 0, 2, 2, 0, 1, 12), 0);
        QVERIFY(Drawing(0));
        // Waiting captures are looked at in the event worker's passes, which run on the manual
        // clock. Each poll therefore moves the clock by one pass, or the wait would never end.
        QVERIFY(WaitUntil([&] {
            m_clock->Advance(CRealPlayMdl::EVENT_PASS_MS);
            return !Got(LMSG_SNAPSHOT_RESULT).empty();
        }));
        LogicMsg n = Got(LMSG_SNAPSHOT_RESULT)[0];
        QCOMPARE(n.result, 0);
        QCOMPARE(n.Word(5), 12);
        const QString path = QString::fromUtf8(Text(n.area1));
        QVERIFY2(QFileInfo(path).size() > 0, qPrintable(path));
        QCOMPARE(QImageReader(path).size(), QSize(kWidth, kHeight));
        QCOMPARE(Ask(Msg(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_REQUEST, m_cam, 0)), 0);

        QCOMPARE(OpenIn(m_cam, 0, 2, 2, 0, 1, 12), 0);
        // Closes right after the open, so that the waiting capture loses its stream.
        QCOMPARE(Ask(Msg(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_REQUEST, m_cam, 0)), 0);
        QVERIFY(WaitUntil([&] {
            m_clock->Advance(CRealPlayMdl::EVENT_PASS_MS);
            return Got(LMSG_SNAPSHOT_RESULT).size() >= 2;
        }));
        n = Got(LMSG_SNAPSHOT_RESULT)[1];
        QCOMPARE(n.result, -1);
        QVERIFY(Text(n.area1).isEmpty());
        // Moves well past the longest time a capture may wait. One that was still queued would now
        // fail on its own and show up as a third result; the volume question gives it time to
        // arrive.
        m_clock->Advance(2 * CRealPlayMdl::OPEN_CAPTURE_WAIT_MS);
        QVERIFY(Tell(Msg(LMSG_GET_VOLUME, LMSG_KIND_NOTIFY, m_cam, 0), LMSG_VOLUME_VALUE).command
                == LMSG_VOLUME_VALUE);
        QCOMPARE(Got(LMSG_SNAPSHOT_RESULT).size(), size_t(2));   // reported once
    }

    // ---- settings ----
    void volume_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("readBack");
        // Level 0 doesn't read back as 0. Without a session the answer is 0, so the two cases stay
        // apart.
        QTest::newRow("0 reads as 1") << 0 << 1;
        QTest::newRow("7") << 7 << 7;
        QTest::newRow("10") << 10 << 10;
    }
    void volume()
    {
        QFETCH(int, level);
        QFETCH(int, readBack);
        QCOMPARE(Tell(Msg(LMSG_GET_VOLUME, LMSG_KIND_NOTIFY, m_cam, 0), LMSG_VOLUME_VALUE).Word(5), 0);
        QCOMPARE(OpenIn(m_cam, 0, 2, 1, 0), 0);
        LogicMsg set = Msg(LMSG_SET_VOLUME, LMSG_KIND_NOTIFY, m_cam, 0);
        set.SetWord(5, level);
        // Setting the volume isn't answered. The question that follows goes through the same
        // queue, so its answer shows the new level.
        Send(set);
        const LogicMsg n = Tell(Msg(LMSG_GET_VOLUME, LMSG_KIND_NOTIFY, m_cam, 0), LMSG_VOLUME_VALUE);
        QCOMPARE(n.Word(10), m_cam);
        QCOMPARE(n.Word(5), readBack);
        QCOMPARE(CloseIn(m_cam, 0, 0, 1), 0);
    }

    void pictureValues()
    {
        LogicMsg n = Tell(Msg(LMSG_GET_VIDEO_COLOR, LMSG_KIND_NOTIFY, m_cam, 0), LMSG_VIDEO_COLOR_VALUE);
        // Without a session the four values are answered as 64 each.
        QCOMPARE(QVector<int>({n.Word(5), n.Word(6), n.Word(7), n.Word(11)}), QVector<int>({64, 64, 64, 64}));
        QCOMPARE(OpenIn(m_cam, 0, 2, 1, 0), 0);
        LogicMsg set = Msg(LMSG_SET_VIDEO_COLOR, LMSG_KIND_NOTIFY, m_cam, 0);
        set.SetWord(5, 10);
        set.SetWord(6, 20);
        // The third and fourth values travel in other words than in the answer: 30 is set in word
        // 142 and read from word 7, 40 is set in word 2 and read from word 11.
        set.SetWord(142, 30);
        set.SetWord(2, 40);
        Send(set);
        n = Tell(Msg(LMSG_GET_VIDEO_COLOR, LMSG_KIND_NOTIFY, m_cam, 0), LMSG_VIDEO_COLOR_VALUE);
        QCOMPARE(QVector<int>({n.Word(5), n.Word(6), n.Word(7), n.Word(11)}), QVector<int>({10, 20, 30, 40}));
        QCOMPARE(CloseIn(m_cam, 0, 0, 1), 0);
    }

    // 164 asks the device for its audio only when the player's sound came
    // on; 165 turns it off (both for maker 0 only).
    void deviceAudio()
    {
        // A machine without sound output can't turn the player's sound on, so the expected result
        // depends on it.
        const bool soundOutput = !QAudioDeviceInfo::defaultOutputDevice().isNull();
        QCOMPARE(OpenIn(m_cam, 0, 2, 1, 0), 0);
        QCOMPARE(OpenIn(m_camB, 0, 2, 1, 1), 0);
        const int32_t handleA = m_module->Session(m_cam, 0).liveHandle;
        const int32_t handleB = m_module->Session(m_camB, 0).liveHandle;
        LogicMsg on = Msg(LMSG_SOUND_ON, LMSG_KIND_NOTIFY, m_cam, 0);
        Send(on);
        LogicMsg onB = on;
        onB.SetWord(10, m_camB);
        Send(onB);
        // Used as a barrier: once the volume is answered, the messages posted before it have been
        // handled.
        QVERIFY(Tell(Msg(LMSG_GET_VOLUME, LMSG_KIND_NOTIFY, m_cam, 0), LMSG_VOLUME_VALUE).command != -1);
        // -1 means the adapter was never asked about audio, 1 that it was turned on and 0 that it
        // was turned off.
        QCOMPARE(m_fixA.AudioState(handleA), soundOutput ? 1 : -1);
        QCOMPARE(m_fixB.AudioState(handleB), -1);
        // Word 5 non-zero: only the player's sound.
        on.SetWord(5, 1);
        Send(Msg(LMSG_SOUND_OFF, LMSG_KIND_NOTIFY, m_cam, 0));
        Send(on);
        QVERIFY(Tell(Msg(LMSG_GET_VOLUME, LMSG_KIND_NOTIFY, m_cam, 0), LMSG_VOLUME_VALUE).command != -1);
        // The 0 comes from the sound-off message. The sound-on after it had word 5 set, so it must
        // not have asked the device again.
        QCOMPARE(m_fixA.AudioState(handleA), 0);
        QCOMPARE(Ask(Msg(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_REQUEST, m_cam, 0)), 0);
        QCOMPARE(Ask(Msg(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_REQUEST, m_camB, 0)), 0);
    }

    // ---- stream events ----
    void streamEvents_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("result");   // 1: ignored
        QTest::newRow("-1 ignored") << -1 << 1;
        // The codes fall into two groups, 0 and 8 with result -2, 1 and 6 with -1. The ignored
        // rows lie between and around them, so a plain range check would not do.
        QTest::newRow("0") << 0 << -2;
        QTest::newRow("1") << 1 << -1;
        QTest::newRow("6") << 6 << -1;
        QTest::newRow("7 ignored") << 7 << 1;
        QTest::newRow("8") << 8 << -2;
        QTest::newRow("9 ignored") << 9 << 1;
    }
    void streamEvents()
    {
        QFETCH(int, code);
        QFETCH(int, result);
        QCOMPARE(OpenIn(m_cam, 0, 2, 1, 0), 0);
        QCOMPARE(OpenIn(m_cam, 0, 2, 2, 1), 0);
        QCOMPARE(Ask(Msg(LMSG_START_RECORD, LMSG_KIND_REQUEST, m_cam, 0)), 0);
        // The one sleeper is the record worker. The event worker adds the second one below.
        QVERIFY(m_clock->WaitForIdle(1));
        const int32_t handle = m_module->Session(m_cam, 0).liveHandle;
        QCOMPARE(m_fixA.RaiseEvent(handle, code), 1);
        // The worker takes the event at once, then sleeps a clock second.
        QVERIFY(m_clock->WaitForIdle(2));
        QCOMPARE(m_module->QueuedEvents(), 0);
        QVERIFY(m_module->EventWorkerRunning());
        if (result == 1) {
            // An ignored code is taken from the queue like the others, but the stream must stay
            // open in both windows.
            QCOMPARE(Got(LMSG_STREAM_EVENT).size(), size_t(0));
            QCOMPARE(m_fixA.OpenStreams(), 1);
            QVERIFY(Shows(m_cam, 0, 0) && Shows(m_cam, 0, 1));
            QCOMPARE(Ask(Msg(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_REQUEST, m_cam, 0)), 0);
            return;
        }
        QVERIFY(WaitFor(LMSG_STREAM_EVENT, 1));
        const LogicMsg n = Got(LMSG_STREAM_EVENT)[0];
        QCOMPARE(n.Word(10), m_cam);
        // This notification has the channel in word 11; word 4, which holds the channel in the
        // open result, is 1 here although the channel is 0.
        QCOMPARE(n.Word(11), 0);
        QCOMPARE(n.Word(4), 1);
        QCOMPARE(n.Word(5), result);
        QCOMPARE(n.Word(6), 0);
        QVERIFY(WaitFor(LMSG_RECORD_FILE_CLOSED, 1));
        QCOMPARE(Got(LMSG_RECORD_FILE_CLOSED)[0].Word(5), 0);
        // Closed in every window; the session stays without a stream.
        QCOMPARE(m_fixA.OpenStreams(), 0);
        QVERIFY(AllPortsFree());
        const CRealPlayMdl::SessionView v = m_module->Session(m_cam, 0);
        QVERIFY(v.exists);
        QCOMPARE(v.liveHandle, 0);
        QVERIFY(SameState(State(m_cam, 0), {0, 0, 0, 1, 0, 1}));
        QTRY_COMPARE(NewPlayer::Instance()->StoreCount(), 0);
    }

    // Two events that arrive together are reported one clock second apart.
    void eventsOneSecondApart()
    {
        QCOMPARE(OpenIn(m_cam, 0, 2, 1, 0), 0);
        QCOMPARE(OpenIn(m_cam, 1, 2, 1, 1), 0);
        m_fixA.RaiseEvent(m_module->Session(m_cam, 0).liveHandle, 3);
        m_fixA.RaiseEvent(m_module->Session(m_cam, 1).liveHandle, 8);
        // The sleeper is the event worker after its first report. The second event has to be in
        // the queue still.
        QVERIFY(m_clock->WaitForIdle(1));
        QVERIFY(WaitFor(LMSG_STREAM_EVENT, 1));
        QCOMPARE(m_module->QueuedEvents(), 1);
        // Stops one millisecond before the second is over, and the next step adds the missing one.
        // This pins the pause to exactly 1000 ms.
        QVERIFY(m_clock->Run(999, 999, 1));
        QCOMPARE(Got(LMSG_STREAM_EVENT).size(), size_t(1));
        QVERIFY(m_clock->Run(1, 1, 1));
        QVERIFY(WaitFor(LMSG_STREAM_EVENT, 2));
        QCOMPARE(Got(LMSG_STREAM_EVENT)[0].Word(11), 0);
        QCOMPARE(Got(LMSG_STREAM_EVENT)[0].Word(5), -1);
        QCOMPARE(Got(LMSG_STREAM_EVENT)[1].Word(11), 1);
        QCOMPARE(Got(LMSG_STREAM_EVENT)[1].Word(5), -2);
        QCOMPARE(m_fixA.OpenStreams(), 0);
    }

    // Both adapters number their streams from 1: an event of maker 1 closes
    // only maker 1's stream of that number.
    void eventsKnowTheirAdapter()
    {
        // Gives both adapters the same next number, so the two streams can be told apart only by
        // the adapter an event comes from.
        m_fixA.SetNextHandle(500);
        m_fixB.SetNextHandle(500);
        QCOMPARE(OpenIn(m_cam, 0, 2, 1, 0), 0);
        QCOMPARE(OpenIn(m_camB, 0, 2, 1, 1), 0);
        const int32_t handle = m_module->Session(m_camB, 0).liveHandle;
        QCOMPARE(handle, 500);
        QCOMPARE(m_module->Session(m_cam, 0).liveHandle, 500);
        m_fixB.RaiseEvent(handle, 2);
        QVERIFY(WaitFor(LMSG_STREAM_EVENT, 1));
        QCOMPARE(Got(LMSG_STREAM_EVENT)[0].Word(10), m_camB);
        QCOMPARE(m_fixB.OpenStreams(), 0);
        QCOMPARE(m_fixA.OpenStreams(), 1);
        // An event for a number nobody holds is dropped.
        m_fixA.RaiseEvent(4711, 2);
        // Lets the pause after the first event pass, so the worker gets to the second one. It must
        // leave the queue without a report.
        QVERIFY(m_clock->Run(1000, 1000, 1));
        QCOMPARE(m_module->QueuedEvents(), 0);
        QCOMPARE(Got(LMSG_STREAM_EVENT).size(), size_t(1));
        QCOMPARE(CloseIn(m_cam, 0, 0, 1), 0);
    }

    // ---- outline and displayed region reach the window's frame store ----
    void outlineAndRegion()
    {
        QCOMPARE(OpenIn(m_cam, 0, 2, 1, 0), 0);
        QVERIFY(Drawing(0));
        // The last argument is 1 to set the region and 0, further down, to take it away. The
        // rectangle covers a quarter of the window.
        Send(Rect(LMSG_SET_DRAW_RECT, m_cam, 0, Win(0), QPoint(0, 0), QPoint(kWidth / 2, kHeight / 2), 1));
        QVERIFY(Tell(Msg(LMSG_GET_VOLUME, LMSG_KIND_NOTIFY, m_cam, 0), LMSG_VOLUME_VALUE).command != -1);
        CDecodeSoftChannel* port = PortOf(m_cam, 0);
        QVERIFY(port);
        CWndInfo* store = NewPlayer::Instance()->FindWindowInfo(port->TargetOf(Win(0)));
        QVERIFY(store);
        // The region is copied out so the frame store can be released before the checks; a check
        // that fails returns at once and would skip the release.
        const RenderRegion r = store->Region();
        store->Release();
        QVERIFY(r.left == 0 && r.top == 0 && r.right > 0 && r.bottom > 0);
        Send(Rect(LMSG_SET_DRAW_RECT, m_cam, 0, Win(0), QPoint(0, 0), QPoint(10, 10), 0));
        QVERIFY(Tell(Msg(LMSG_GET_VOLUME, LMSG_KIND_NOTIFY, m_cam, 0), LMSG_VOLUME_VALUE).command != -1);
        store = NewPlayer::Instance()->FindWindowInfo(port->TargetOf(Win(0)));
        QVERIFY(store);
        // A right edge of 0 stands for no region set.
        QCOMPARE(store->Region().right, 0);
        store->Release();
        QCOMPARE(CloseIn(m_cam, 0, 0, 1), 0);
    }
};

// Takes the place that QTEST_MAIN has in a plain Qt test. The moc file has to be included below,
// because the class with Q_OBJECT is defined in a source file and not in a header.
SMALL_DRIVE_TEST_MAIN(TestLiveModule)
#include "tst_live_module.moc"
