// Opens, shares, records, switches, exchanges and closes on the module's
// thread while the fixture adapter's thread feeds every open stream through
// the data callback and another thread raises stream events for live and
// stale handles (the thread sanitizer's case). Afterwards nothing is left:
// no stream, no busy port, no frame store.
#include <QApplication>
#include <QtTest>

#include <memory>
#include <random>
#include <thread>

#include "logic/RealPlayMdl.h"
#include "media/DecodePortPool.h"
#include "media/MediaEnvironment.h"
#include "media/NewPlayer.h"
#include "platform/DiskSpace.h"
#include "tests/live/LiveTestUtil.h"
#include "tests/login/LoginTestUtil.h"
#include "tests/media/MediaClips.h"
#include "tests/media/TestSurface.h"

using namespace live;

// Runs forty rounds of live-view requests against one module and checks that each request is
// answered and its resources are given back. The single test slot loads a clip into the fixture,
// marks a device online, posts messages to the module and waits for its answers through the
// collecting parent. Answers pile up over the whole run, so every wait names a running total
// rather than a per-round number. Teardown order matters: event thread, then device streams, then
// module, and only then the leak checks.
class TestLiveRace : public QObject
{
    Q_OBJECT

    std::vector<LogicMsg> m_got;
    // Handed to the module as a raw pointer, so it has to outlive the module and is reset last.
    std::unique_ptr<CollectingParent> m_parent;

    size_t Count(int command, int kind)
    {
        // Take() hands over what has arrived since the last call; keeping it in m_got means
        // messages read while waiting for one command still count for another.
        for (const LogicMsg& m : m_parent->Take())
            m_got.push_back(m);
        size_t n = 0;
        for (const LogicMsg& m : m_got)
            n += m.command == command && m.kind == kind;
        return n;
    }
    bool WaitCount(int command, int kind, size_t count)
    {
        QElapsedTimer t;
        t.start();
        while (Count(command, kind) < count) {
            if (t.elapsed() > 60000)
                return false;
            // Waiting through qWait keeps this thread's event loop running, so queued work for the
            // windows goes on between polls.
            QTest::qWait(2);
        }
        return true;
    }

private slots:
    void opensAndClosesRaceTheData()
    {
        std::shared_ptr<CSdkManager> catalogue = MediaEnvironment::LoadCatalogue(QStringLiteral(LIVE_TREE_BIN));
        FixtureControls fix;
        QVERIFY(fix.Resolve(*catalogue, 0));
        const MediaClip clip = MakeClip(176, 144, 20, &DrawNumbered, 10, 25);
        QVERIFY(!clip.empty());
        fix.ClearClip();
        for (const QByteArray& piece : clip.pieces)
            fix.AddPiece(piece.constData(), piece.size());
        fix.SetRate(100);
        MediaEnvironment media;
        media.catalogue = catalogue;
        CDecodePortPool pool(media);
        QVERIFY(pool.Create(CDecodePortPool::MAX_PORTS));
        NewPlayer::Instance();

        QWidget top;
        std::vector<TestSurface*> windows;
        for (int i = 0; i < 4; ++i) {
            TestSurface* s = new TestSurface(&top);
            s->setGeometry(i * 176, 0, 176, 144);
            windows.push_back(s);
        }
        top.resize(4 * 176, 144);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));

        QTemporaryDir dir;
        TestStore store;
        const int cam = store.AddDevice("127.0.0.1", 9000, 0);
        // No login runs here, so the handle and the online state are set by hand.
        store->EditDevice(cam, [](DEVICE_INFO& d) { d.LoginHandle = 3; });
        store->SetDeviceState(cam, DEVICE_STATE_ONLINE);
        // Reports 50 GiB free whatever the real disk holds. The cast comes before the shift
        // because 50 << 30 does not fit a 32-bit int.
        SetVolumeQueryFunction([](const QString&, VolumeSpace& space) {
            space.availableBytes = quint64(50) << 30;
            return true;
        });
        auto clock = std::make_shared<CManualLoginClock>();
        m_parent.reset(new CollectingParent);
        LiveEnvironment env;
        env.media.catalogue = catalogue;
        env.pool = &pool;
        env.clock = clock;
        // The callback holds dir by reference; dir is declared before the module and so outlives
        // it.
        env.storage = [&dir] {
            StorageSettings s;
            s.HandleRecordPath = dir.filePath("records");
            s.PicturePath = dir.filePath("pictures");
            return s;
        };
        std::unique_ptr<CRealPlayMdl> module(new CRealPlayMdl(m_parent.get(), env));
        module->Start(QThread::InheritPriority);
        auto send = [&](LogicMsg m) {
            m.source = LMOD_UI;
            m.dest = LMOD_REALPLAY;
            module->PostMsg(m);
        };

        std::atomic<bool> stop{false};
        // The fixed seed repeats the same sequence of handles 1 to 400 and event codes 0 to 9 on
        // each run, though its timing against the other threads varies.
        std::thread events([&] {
            std::mt19937 random(7);
            while (!stop.load()) {
                fix.RaiseEvent(int32_t(1 + random() % 400), int32_t(random() % 10));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });

        const int rounds = 40;
        for (int round = 0; round < rounds; ++round) {
            // Channels and windows rotate together: round 3 opens channel 3 in windows 3 and 0,
            // then exchanges with channel 1 and window 1.
            const int channel = round % 4;
            const uint32_t a = windows[size_t(channel)]->Key(), b = windows[size_t((channel + 1) % 4)]->Key();
            send(Open(cam, channel, 2, 1, a, channel));
            send(Open(cam, channel, 2, 2, b, channel + 1));
            send(Msg(LMSG_START_RECORD, LMSG_KIND_REQUEST, cam, channel));
            send(Msg(LMSG_SWITCH_STREAM, LMSG_KIND_REQUEST, cam, channel));
            send(Exchange(cam, channel, a, cam, (channel + 2) % 4, windows[size_t((channel + 2) % 4)]->Key()));
            LogicMsg shot = Msg(LMSG_SNAPSHOT, LMSG_KIND_NOTIFY, cam, channel);
            shot.SetWord(5, 14);
            send(shot);
            // One exchange per round, so round 0 waits for 1 response and round 39 for 40.
            QVERIFY(WaitCount(LMSG_EXCHANGE_WINDOWS, LMSG_KIND_RESPONSE, size_t(round + 1)));
            QTest::qWait(5);   // a few pieces of data meanwhile
            send(CloseWindow(cam, channel, a, 1));
            send(CloseWindow(cam, channel, b, 2, 1));
            // Two closes per round: the total is 2 after round 0 and 80 after round 39.
            QVERIFY(WaitCount(LMSG_CLOSE_WINDOW_VIDEO, LMSG_KIND_RESPONSE, size_t(2 * round + 2)));
            clock->Advance(1000);   // the event worker's next pass
        }
        stop = true;
        events.join();
        send(Msg(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_REQUEST, cam, 0));
        QVERIFY(WaitCount(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_RESPONSE, 1));
        // Exactly one result per open, 80 in all; a lost or doubled notice fails here.
        QCOMPARE(Count(LMSG_OPEN_VIDEO_RESULT, LMSG_KIND_NOTIFY), size_t(2 * rounds));
        QVERIFY(fix.Delivered() > 0);
        // The module goes first, so the checks below see what remains after its destruction.
        module.reset();
        QCOMPARE(fix.OpenStreams(), 0);
        for (int i = 0; i < CDecodePortPool::LIVE_PORTS; ++i)
            QVERIFY(pool.IsPortFree(i));
        QTRY_COMPARE(NewPlayer::Instance()->StoreCount(), 0);
        SetVolumeQueryFunction(VolumeQueryFunction());
        fix.SetRate(25);
        m_parent.reset();
    }
};

QTEST_MAIN(TestLiveRace)
#include "tst_live_race.moc"
