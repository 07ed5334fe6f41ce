// The playback module and its sessions against a recording adapter and a
// clock moved by hand: search merging and its bound, the start refusals, the
// download progress, and a stalled download reported once.
#include "tests/playback/PlaybackTestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include "device/PlaybackRegistry.h"

// Each test gets a new module, parent and adapter. Requests are worked off on the test's own
// thread through Request(), while the watch over running downloads goes on in the background,
// which is why some tests wait in real time even though the clock is moved by hand.
class TestPlaybackModule : public QObject
{
    Q_OBJECT

    std::shared_ptr<FakePlaybackAdapter> m_adapter;
    // Not set back between tests, so tests may rely only on how far they advance it and not on its
    // absolute value.
    ManualClock m_clock;
    // Guards the device table, which the module reads through deviceOf while a test may be
    // changing it. init() clears the table without it, at a time when no module exists.
    std::mutex m_devMutex;
    std::map<int, DEVICE_INFO> m_devices;
    // The module holds a plain pointer to the parent. The parent is therefore declared before it
    // and released after it.
    std::unique_ptr<CollectingParent> m_parent;
    std::unique_ptr<CPlayBackMdl> m_module;
    QTemporaryDir m_dir;
    // Runs on across tests. It numbers the requests and also yields the play ids in StartDownload.
    int m_seq = 1;

    // The functions capture the test object and read its members when called, so a later change of
    // a device or of the clock reaches a module that is already running.
    PlaybackEnv Env()
    {
        PlaybackEnv env;
        env.adapterOf = [this](int maker) -> std::shared_ptr<CPlaybackAdapter> {
            // Only maker 7 has an adapter; another maker gets none.
            return maker == 7 ? m_adapter : nullptr;
        };
        env.deviceOf = [this](int id, DEVICE_INFO& out) {
            std::lock_guard<std::mutex> lock(m_devMutex);
            auto it = m_devices.find(id);
            if (it == m_devices.end())
                return false;
            out = it->second;
            return true;
        };
        // No decode port is ever available, so the tests start downloads, which do without one.
        env.portOf = [](int) -> CDecodeChannel* { return nullptr; };
        env.nowSeconds = [this] { return m_clock.Seconds(); };
        env.openPicture = [](const QString&) {};
        return env;
    }
    // An existing id is replaced. searchEdges uses this to log device 1 out by giving it the login
    // 0.
    void AddDevice(int id, int login, int maker = 7)
    {
        DEVICE_INFO d;
        d.ID = id;
        d.LoginHandle = login;
        d.DevFac = maker;
        std::lock_guard<std::mutex> lock(m_devMutex);
        m_devices[id] = d;
    }
    void DeleteDevice(int id)
    {
        std::lock_guard<std::mutex> lock(m_devMutex);
        m_devices.erase(id);
    }
    // Sends a request through the module's queue; the answers collected so far.
    void Request(LogicMsg msg)
    {
        msg.seq = m_seq++;
        m_module->PostMsg(msg);
        // Takes messages until the queue reports that it has none left, so answers given during
        // processing have been collected when Request() returns. Nothing needs to be waited for.
        while (m_module->ProcessOneMessage() == 0) {
        }
    }
    int LastResult(int command)
    {
        const auto got = m_parent->Got(command, LMSG_KIND_RESPONSE);
        // 99 marks that no answer came; it differs from all the results the tests expect.
        return got.empty() ? 99 : got.back().result;
    }
    int Answers(int command) { return int(m_parent->Got(command, LMSG_KIND_RESPONSE).size()); }
    std::vector<LogicMsg> Events() { return m_parent->Got(LMSG_PLAYBACK_EVENT, LMSG_KIND_NOTIFY); }
    // The query itself travels through the registry and the message carries only its search id, so
    // SetQuery has to come first. Calling it again with the same id replaces the query, which is
    // how one search covers several channels.
    void Query(int searchId, int deviceId, int channel)
    {
        RecordQuery q;
        std::memset(&q, 0, sizeof q);
        q.searchId = searchId;
        q.deviceId = deviceId;
        q.channel = channel;
        CPlaybackRegistry::Instance()->SetQuery(searchId, q);
        Request(PlaybackRequest(LMSG_QUERY_RECORD_FILES, searchId));
    }
    // Stores the play record that fits the mode, files for 2 and a time range for 3, and then
    // sends the start that refers to it by play id. The id is taken before Request() raises m_seq,
    // so each call has a different one.
    int StartDownload(int deviceId, int channel, const QByteArray& path, int mode = 2)
    {
        Series_Play_Info_t s;
        Time_Play_Info_t t;
        const int playId = 500 + m_seq;
        if (mode == 2) {
            s.playId = playId;
            s.deviceId = deviceId;
            s.channel = channel;
            s.files.push_back(MakeEntry(deviceId, channel, 3, 1000, 2000));
            CPlaybackRegistry::Instance()->SetSeriesPlay(s);
        } else {
            t.playId = playId;
            t.deviceId = deviceId;
            t.channel = channel;
            t.rangeStart = 1000;
            t.rangeEnd = 2000;
            CPlaybackRegistry::Instance()->SetTimePlay(t);
        }
        LogicMsg m = PlaybackRequest(LMSG_START_PLAYBACK, playId, mode);
        std::memset(m.area1, 0, sizeof m.area1);
        // Copies at most the size of area1. A path that fills the area leaves no zero byte at its
        // end, which is the case the unusable paths need.
        std::memcpy(m.area1, path.constData(), size_t(std::min<int>(path.size(), sizeof m.area1)));
        Request(m);
        return playId;
    }

private slots:
    void init()
    {
        CPlaybackRegistry::Instance()->Clear();
        m_adapter = std::make_shared<FakePlaybackAdapter>();
        m_devices.clear();
        AddDevice(1, 11);
        AddDevice(2, 12);
        m_parent = std::make_unique<CollectingParent>();
        m_module = std::make_unique<CPlayBackMdl>(m_parent.get(), Env());
        // The bound of five seconds is measured on the manual clock in milliseconds, so a search
        // runs out only when a test advances it.
        m_module->SetSearchTimeout(5000, [this] { return m_clock.Ms(); });
    }
    void cleanup()
    {
        // The module goes first, because it still refers to the parent and may use it until it is
        // gone.
        m_module.reset();
        m_parent.reset();
        CPlaybackRegistry::Instance()->Clear();
    }

    void searchMergesBatchesInOrder()
    {
        m_adapter->searchAnswer = {MakeEntry(1, 0, 3, 100, 200), MakeEntry(1, 1, 1, 150, 250),
                                   MakeEntry(1, 0, 4, 300, 400)};
        Query(7, 1, 0);
        QCOMPARE(LastResult(LMSG_QUERY_RECORD_FILES), 0);
        // Same search id, other channel: the result is added to the first one instead of replacing
        // it. The two entries of channel 0 and the one of channel 1 make a total of 3, while
        // lastBatch tells only of the latest addition, 1.
        Query(7, 1, 1);
        QCOMPARE(Answers(LMSG_QUERY_RECORD_FILES), 2);
        QCOMPARE(LastResult(LMSG_QUERY_RECORD_FILES), 0);
        VG_Record_Result_Info set;
        QCOMPARE(CPlaybackRegistry::Instance()->GetResultSet(7, set), 0);
        QCOMPARE(set.total, 3);
        QCOMPARE(set.lastBatch, 1);
        QCOMPARE(int(set.entries.size()), 3);
        // Channel 0's two entries first, in their order, then channel 1's.
        QCOMPARE(set.entries[0].startTime, 100);
        QCOMPARE(set.entries[1].startTime, 300);
        QCOMPARE(int(set.entries[2].channel), 1);
        // The adapter was given the device's login.
        QCOMPARE(m_adapter->Calls("search").front().handle, 11);
    }

    void searchEdges_data()
    {
        QTest::addColumn<int>("adapterResult");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("known");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("setStored");
        // Finding nothing is a success and stores an empty set. The failures below store no set at
        // all, so a reader can tell the two apart.
        QTest::newRow("nothing found") << 0 << true << true << 0 << true;
        QTest::newRow("busy adapter") << -1 << true << true << -1 << false;
        QTest::newRow("not logged in") << 0 << false << true << -1 << false;
        QTest::newRow("unknown search id") << 0 << true << false << -1 << false;
    }
    void searchEdges()
    {
        QFETCH(int, adapterResult);
        QFETCH(bool, loggedIn);
        QFETCH(bool, known);
        QFETCH(int, answer);
        QFETCH(bool, setStored);
        m_adapter->searchResult = adapterResult;
        if (!loggedIn)
            AddDevice(1, 0);
        if (known)
            Query(9, 1, 0);
        else
            Request(PlaybackRequest(LMSG_QUERY_RECORD_FILES, 9));
        QCOMPARE(Answers(LMSG_QUERY_RECORD_FILES), 1);
        QCOMPARE(LastResult(LMSG_QUERY_RECORD_FILES), answer);
        VG_Record_Result_Info set;
        QCOMPARE(CPlaybackRegistry::Instance()->GetResultSet(9, set) == 0, setStored);
        if (setStored)
            QCOMPARE(set.total, 0);
        // Whichever way a search ends, its context has to be released.
        QCOMPARE(m_module->ContextCount(), 0);
    }

    void searchWithoutCallbackIsAnsweredAfterItsBound()
    {
        // The adapter accepts the search but keeps its callback, so the request stays open without
        // an answer.
        m_adapter->callSearchBack = false;
        Query(4, 1, 0);
        QCOMPARE(Answers(LMSG_QUERY_RECORD_FILES), 0);
        // 4 seconds are within the bound of 5; the 2 seconds added below make 6 and pass it. The
        // check is called by hand, so the moment of the answer is exact.
        m_clock.Advance(4);
        m_module->CheckSearchDeadlines();
        QCOMPARE(Answers(LMSG_QUERY_RECORD_FILES), 0);
        m_clock.Advance(2);
        m_module->CheckSearchDeadlines();
        QCOMPARE(Answers(LMSG_QUERY_RECORD_FILES), 1);
        QCOMPARE(LastResult(LMSG_QUERY_RECORD_FILES), -1);
        // Giving up releases the context and the pending entry, and the callback that comes later
        // must find nothing to act on.
        QCOMPARE(m_module->ContextCount(), 0);
        QCOMPARE(m_module->PendingSearches(), 0);
        // The late callback changes nothing and answers nothing.
        m_adapter->AnswerLastSearch({MakeEntry(1, 0, 3, 1, 2)});
        QCOMPARE(Answers(LMSG_QUERY_RECORD_FILES), 1);
        VG_Record_Result_Info set;
        QCOMPARE(CPlaybackRegistry::Instance()->GetResultSet(4, set), -1);
    }

    void lateCallbackAfterModuleIsGoneIsIgnored()
    {
        m_adapter->callSearchBack = false;
        Query(5, 1, 0);
        // The module is destroyed with the search still open. The adapter is shared with the test
        // and lives on with the callback, which must then reach neither the module nor the
        // registry.
        m_module.reset();
        m_adapter->AnswerLastSearch({MakeEntry(1, 0, 3, 1, 2)});
        VG_Record_Result_Info set;
        QCOMPARE(CPlaybackRegistry::Instance()->GetResultSet(5, set), -1);
    }

    void startRefusals()
    {
        const QByteArray path = QDir(m_dir.path()).filePath("a.h264").toUtf8();
        // An unknown play id is a failure, not a success.
        Request(PlaybackRequest(LMSG_START_PLAYBACK, 4242, 2));
        QCOMPARE(LastResult(LMSG_START_PLAYBACK), -1);
        // The same channel again while it runs.
        StartDownload(1, 0, path);
        QCOMPARE(LastResult(LMSG_START_PLAYBACK), 0);
        // The second start has a play id of its own. It is refused with -10 because device 1,
        // channel 0 already has a running session.
        StartDownload(1, 0, path);
        QCOMPARE(LastResult(LMSG_START_PLAYBACK), -10);
        // A device deleted after its play record was made.
        DeleteDevice(2);
        // The play record is there and valid; only the lookup of device 2 fails, which has its own
        // result, -7.
        StartDownload(2, 0, path);
        QCOMPARE(LastResult(LMSG_START_PLAYBACK), -7);
        // Stop, pause, seek and speed of nothing.
        for (int command : {LMSG_STOP_PLAYBACK, LMSG_PAUSE_PLAYBACK, LMSG_SEEK_PLAYBACK, LMSG_PLAYBACK_CONTROL}) {
            Request(PlaybackRequest(command, 4242, 0));
            QCOMPARE(LastResult(command), -1);
        }
        // A failed adapter start leaves a reusable session.
        m_adapter->refuseStarts = 1;
        StartDownload(1, 1, path);
        QCOMPARE(LastResult(LMSG_START_PLAYBACK), -1);
        // The session made for channel 1 remains after the failed start but does not count as
        // running, so the next start on that channel succeeds instead of giving -10.
        QVERIFY(m_module->FindSession(1, 1));
        StartDownload(1, 1, path);
        QCOMPARE(LastResult(LMSG_START_PLAYBACK), 0);
    }

    void unusableDownloadPaths_data()
    {
        QTest::addColumn<QByteArray>("path");
        // 5 + 260 = 265 bytes, cut by StartDownload to what the message can hold.
        QTest::newRow("over 255 bytes") << QByteArray("/tmp/") + QByteArray(260, 'x');
        QTest::newRow("no terminator") << QByteArray(256, 'y');
        QTest::newRow("relative") << QByteArray("tmp.jpg");
        QTest::newRow("missing folder") << QByteArray("/nonexistent-folder-of-test/a.jpg");
        QTest::newRow("empty") << QByteArray();
    }
    void unusableDownloadPaths()
    {
        QFETCH(QByteArray, path);
        // Both kinds of download check the path alike. Since the first one is refused, no session
        // is left that could turn the second result into -10.
        for (int mode : {2, 3}) {
            StartDownload(1, 0, path, mode);
            QCOMPARE(LastResult(LMSG_START_PLAYBACK), -9);
        }
        // The refusal has to come before the adapter is asked for anything.
        QCOMPARE(int(m_adapter->Calls("downloadFile").size() + m_adapter->Calls("downloadTime").size()), 0);
    }

    void unwritableFolderIsRefused()
    {
        // Permission bits do not hold back the super-user, so the refusal could not be brought
        // about.
        if (geteuid() == 0)
            QSKIP("the super-user writes into any folder");
        QDir(m_dir.path()).mkdir("ro");
        const QString ro = QDir(m_dir.path()).filePath("ro");
        // The folder can be read and entered but not written to, so the path looks right and only
        // creating a file in it fails.
        QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        StartDownload(1, 0, (ro + "/a.h264").toUtf8());
        QCOMPARE(LastResult(LMSG_START_PLAYBACK), -9);
    }

    void downloadProgressAndEnd()
    {
        const QByteArray path = QDir(m_dir.path()).filePath("d.h264").toUtf8();
        const int playId = StartDownload(1, 0, path);
        QCOMPARE(LastResult(LMSG_START_PLAYBACK), 0);
        QCOMPARE(QByteArray(m_adapter->Calls("downloadFile").back().path.c_str()), path);
        const int h = m_adapter->LastHandle();
        // 1024 of 2048 is reported in thousandths: 1024 * 1000 / 2048 = 500.
        m_adapter->Position(h, 2048, 1024);
        m_adapter->Position(h, 2048, -1);
        // The position -1 stands for the end and is sent as 10000. Repeating it must not produce a
        // third event.
        m_adapter->Position(h, 2048, -1);
        const auto ev = Events();
        QCOMPARE(int(ev.size()), 2);
        QCOMPARE(ev[0].Word(4), 3);
        QCOMPARE(ev[0].Word(5), 2);
        QCOMPARE(ev[0].Word(10), playId);
        QCOMPARE(ev[0].Word(11), 500);
        QCOMPARE(ev[1].Word(11), 10000);
        // Stop removes the session.
        Request(PlaybackRequest(LMSG_STOP_PLAYBACK, playId, 2));
        QCOMPARE(LastResult(LMSG_STOP_PLAYBACK), 0);
        QCOMPARE(m_module->SessionCount(), 0);
        // The adapter's download is still stopped when the request comes, exactly once, even
        // though its end was already reported.
        QCOMPARE(int(m_adapter->Calls("stopDownload").size()), 1);
    }

    void stalledDownloadIsReportedOnce_data()
    {
        QTest::addColumn<int>("reached");
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("value");
        // A download that stalls close to its end passes for finished and sends the same event 3
        // with 10000 as a regular end. One stuck halfway is a failure, event 7 with value 0.
        QTest::newRow("950 thousandths: finished") << 950 << 3 << 10000;
        QTest::newRow("500 thousandths: failed") << 500 << 7 << 0;
    }
    void stalledDownloadIsReportedOnce()
    {
        QFETCH(int, reached);
        QFETCH(int, event);
        QFETCH(int, value);
        const QByteArray path = QDir(m_dir.path()).filePath("s.h264").toUtf8();
        StartDownload(1, 0, path, 3);
        QCOMPARE(LastResult(LMSG_START_PLAYBACK), 0);
        m_adapter->Position(m_adapter->LastHandle(), 1000, reached);
        // Drops the start's answer and the progress event just caused, so that only the report of
        // the stall is counted below.
        m_parent->Clear();
        // The limit is 30 seconds without progress: 29 bring no event and one more does. The short
        // real wait gives the background loop time to look at the clock.
        m_clock.Advance(29);
        QTest::qWait(50);
        QCOMPARE(int(Events().size()), 0);
        m_clock.Advance(1);
        // The report comes from the loop and not from this thread, so it is polled for instead of
        // being expected at once.
        QTRY_COMPARE(int(Events().size()), 1);
        // The loop keeps polling; the report is not repeated.
        QTest::qWait(100);
        // Another 40 seconds would exceed the limit a second time if the stall were not remembered
        // as reported.
        m_clock.Advance(40);
        QTest::qWait(100);
        const auto ev = Events();
        QCOMPARE(int(ev.size()), 1);
        QCOMPARE(ev[0].Word(4), event);
        QCOMPARE(ev[0].Word(5), 3);
        QCOMPARE(ev[0].Word(11), value);
    }

    void pauseSeekAndSpeedReachTheSession()
    {
        Time_Play_Info_t t;
        t.playId = 77;
        t.deviceId = 1;
        t.channel = 2;
        t.rangeStart = 1000;
        // Differs from the range start, so the seek below shows which of the two times the module
        // used.
        t.playFrom = 1500;
        t.rangeEnd = 2000;
        CPlaybackRegistry::Instance()->SetTimePlay(t);
        // A download by time has a session without a decode port.
        LogicMsg start = PlaybackRequest(LMSG_START_PLAYBACK, 77, 3);
        const QByteArray path = QDir(m_dir.path()).filePath("t.h264").toUtf8();
        std::memcpy(start.area1, path.constData(), size_t(path.size()));
        Request(start);
        QCOMPARE(LastResult(LMSG_START_PLAYBACK), 0);
        Request(PlaybackRequest(LMSG_PAUSE_PLAYBACK, 77, 3));
        QCOMPARE(LastResult(LMSG_PAUSE_PLAYBACK), 0);
        QVERIFY(m_module->FindSession(1, 2)->IsPaused());
        // The same message as before: it does not name the wanted state, and the session flips
        // between paused and running.
        Request(PlaybackRequest(LMSG_PAUSE_PLAYBACK, 77, 3));
        QVERIFY(!m_module->FindSession(1, 2)->IsPaused());
        // A seek by time goes to the record's play-from time, not to word 11.
        LogicMsg seek = PlaybackRequest(LMSG_SEEK_PLAYBACK, 77, 1);
        // A decoy. If the module took the target from the message, the adapter would see 123
        // instead of 1500.
        seek.SetWord(11, 123);
        Request(seek);
        QCOMPARE(LastResult(LMSG_SEEK_PLAYBACK), 0);
        QCOMPARE(m_adapter->Calls("seek").back().a, 1500);
        LogicMsg speed = PlaybackRequest(LMSG_PLAYBACK_CONTROL, 77, 1);
        // Word 6 is the fast flag and word 11 the level, the same places the playback handle
        // fills; both must reach the adapter unchanged.
        speed.SetWord(6, 1);
        speed.SetWord(11, 2);
        Request(speed);
        QCOMPARE(LastResult(LMSG_PLAYBACK_CONTROL), 0);
        QCOMPARE(m_adapter->Calls("speed").back().a, 1);
        QCOMPARE(m_adapter->Calls("speed").back().b, 2);
        // Commands of the range the module does not serve.
        Request(PlaybackRequest(499, 77, 0));
        // A command the module does not know is still answered, with -1, so its sender is not left
        // waiting.
        QCOMPARE(LastResult(499), -1);
    }

    void registryHandsOutCopies()
    {
        Series_Play_Info_t s;
        s.playId = 3;
        s.files.push_back(MakeEntry(1, 0, 3, 10, 20));
        CPlaybackRegistry* r = CPlaybackRegistry::Instance();
        r->SetSeriesPlay(s);
        Series_Play_Info_t copy;
        QVERIFY(r->FindSeriesPlay(3, copy));
        // Removing gives 0 when the entry was there and -1 on the second try, when it is gone.
        QCOMPARE(r->RemoveSeriesPlay(3), 0);
        // The copy outlives the entry.
        QCOMPARE(copy.files.at(0).startTime, 10);
        QVERIFY(!r->FindSeriesPlay(3, copy));
        QCOMPARE(r->RemoveSeriesPlay(3), -1);
        // Merging: a count of 0 keeps what is there.
        RecordFileInfo e = MakeEntry(1, 0, 3, 1, 2);
        r->MergeResultSet(8, &e, 1);
        // A null pointer is allowed when the count is 0. The total stays at 1, but lastBatch
        // becomes 0, as it describes this latest merge.
        r->MergeResultSet(8, nullptr, 0);
        VG_Record_Result_Info set;
        QCOMPARE(r->GetResultSet(8, set), 0);
        QCOMPARE(set.total, 1);
        QCOMPARE(set.lastBatch, 0);
        // Looks for a set by the device and channel of its entries instead of by its search id 8;
        // channel 1 has no entry and gives false.
        QVERIFY(r->FindResultSetByChannel(1, 0, set));
        QVERIFY(!r->FindResultSetByChannel(1, 1, set));
        PlaybackWindowRecord w;
        QCOMPARE(r->GetWindowRecord(0, w), -1);
    }
};

// No test here needs a display, so an application object without a user interface is enough; it
// still provides the event loop for the waits.
QTEST_GUILESS_MAIN(TestPlaybackModule)
#include "tst_playback_module.moc"
