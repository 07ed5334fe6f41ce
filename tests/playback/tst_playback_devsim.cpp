// Playback end to end: devsim's recordings through the program tree's
// catalogue and adapter, the real router with its login and playback
// modules, the UI bridge's message thread, the playback handle and windows
// bound to playback records: search merging, record-file and by-time
// playback painted on port 64 + n with its progress, pause, the refusals,
// downloads by file and by time (pictures too), a stalled download, and
// local files played back to back.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <json/value.h>

#include <ctime>

#include "core/AppContext.h"
#include "core/PlayWndInfo.h"
#include "device/PlaybackRegistry.h"
#include "device/SdkManager.h"
#include "logic/LogicMdl.h"
#include "logic/LoginRequests.h"
#include "logic/PlaybackHandle.h"
#include "logic/UiMsgBridge.h"
#include "media/DecodeChannel.h"
#include "media/DecodePortPool.h"
#include "media/MediaEnvironment.h"
#include "media/PlaybackSession.h"
#include "media/RenderWindow.h"
#include "standins/simlink/SimLink.h"
#include "tests/devsim/DevsimProcess.h"
#include "tests/login/LoginTestUtil.h"
#include "tests/media/TestSurface.h"

namespace {

// Short four-second recordings let a case play or download a whole file within its timeouts, and
// give a search over less than a minute several files per channel. The id "rec" is what devicePort
// and Control use to name the device.
const char* kScenario = R"({
  "address": "127.0.0.1",
  "keepAliveTimeoutMs": 60000,
  "devices": [
    {"id": "rec", "kind": "ravn", "user": "admin", "password": "pw", "channels": 2, "alarmInputs": 1,
     "recordDays": 2, "recordFileSeconds": 4}
  ]
})";

// Seconds added to the real time that the playback code reads through PlaybackEnv. Atomic, as that
// code may read it on another thread; a case that moves it sets it back to 0.
std::atomic<int64_t> g_clockOffset{0};

} // namespace

// The cases share one simulator, one login and one bridge, set up in initTestCase, and Qt Test
// runs them in the order they are declared. The bridge's handlers append to m_responses and
// m_events, and the helpers poll those lists while the event loop runs. Nothing clears the lists,
// so cases tell their messages apart by play id or search id, and checks on a total count depend
// on which cases ran before.
class TestPlaybackDevsim : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    QTemporaryDir m_tmp;
    QString m_root;
    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<CUiMsgBridge> m_bridge;
    std::unique_ptr<CPlaybackHandle> m_handle;
    TestSurface* m_surfaces[2] = {};
    int m_device = 0;

    // Guards m_responses and m_events, which the bridge's handlers fill and the helpers copy from.
    std::mutex m_mutex;
    std::vector<LogicMsg> m_responses;
    std::vector<LogicMsg> m_events;

    std::vector<LogicMsg> Responses(int command)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<LogicMsg> out;
        for (const LogicMsg& m : m_responses)
            if (m.command == command)
                out.push_back(m);
        return out;
    }
    // Returns 99 while there is no answer. The oldest match wins, so a command sent twice for one
    // id keeps giving its first result; a login is looked up by its device, other commands by word
    // 4.
    int ResultOf(int command, int id)
    {
        for (const LogicMsg& m : Responses(command))
            if (m.Word(command == LMSG_LOGIN_DEVICE ? LW_DEVICE : 4) == id)
                return m.result;
        return 99;
    }
    int WaitResult(int command, int id, int timeoutMs = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            const int r = ResultOf(command, id);
            if (r != 99)
                return r;
            // Waiting through qWait keeps the event loop running, so answers and paints that need
            // it can arrive meanwhile.
            QTest::qWait(10);
        }
        return 99;
    }
    // Lists word 11, the value, of the events whose word 10 is the play id and word 4 the event
    // kind, in order of arrival. Kind 3 is progress; the stalled download case asks for kind 7,
    // the failure.
    std::vector<int> Progress(int playId, int event = 3)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<int> out;
        for (const LogicMsg& m : m_events)
            if (m.command == LMSG_PLAYBACK_EVENT && m.Word(10) == playId && m.Word(4) == event)
                out.push_back(m.Word(11));
        return out;
    }
    // Looks for the exact value among the events stored so far, so it returns at once if the value
    // came before the call.
    bool WaitProgress(int playId, int value, int timeoutMs, int event = 3)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            for (int v : Progress(playId, event))
                if (v == value)
                    return true;
            QTest::qWait(20);
        }
        return false;
    }
    // Opens a new control link for the request. Gives -100 when the link can't be opened; extra is
    // taken by value, so op and device do not end up in the caller's object.
    int Control(const char* op, Json::Value extra = Json::Value(Json::objectValue))
    {
        simlink::Link l;
        if (!l.open("127.0.0.1", m_sim.port("control"), 2000, {}))
            return -100;
        extra["op"] = op;
        extra["device"] = "rec";
        return l.request(extra, nullptr, 5000);
    }
    // Searches the channels under one id; the merged set.
    VG_Record_Result_Info Search(int searchId, const std::vector<int>& channels, int type, int64_t start,
                                 int64_t end)
    {
        // One channel at a time: the queries share one search id in the registry, so the next is
        // set after the answer to the last has come.
        for (int ch : channels) {
            RecordQuery q;
            std::memset(&q, 0, sizeof q);
            q.searchId = searchId;
            q.deviceId = m_device;
            q.channel = ch;
            q.startTime = int32_t(start);
            q.endTime = int32_t(end);
            q.recordType = type;
            q.maxEntries = 100;
            CPlaybackRegistry::Instance()->SetQuery(searchId, q);
            // Counted before the request goes out; taken later, the count could already include
            // the answer and the loop below would wait out its full time.
            const size_t before = Responses(LMSG_QUERY_RECORD_FILES).size();
            m_handle->QueryRecordFiles(searchId);
            QElapsedTimer t;
            t.start();
            // A timeout is not reported here; the caller sees it as missing answers or entries.
            while (Responses(LMSG_QUERY_RECORD_FILES).size() == before && t.elapsed() < 20000)
                QTest::qWait(10);
        }
        VG_Record_Result_Info set;
        // The return value is ignored, so a search id without a stored set gives a default set.
        // Callers that must tell this from an empty result ask the registry themselves.
        CPlaybackRegistry::Instance()->GetResultSet(searchId, set);
        return set;
    }
    // The newest complete recording of a channel.
    RecordFileInfo LastRecording(int channel, int searchId)
    {
        // Looks at the last 60 seconds and skips files ending less than a second ago, which may
        // still be growing. With now at 1000, a file 996 to 1000 is passed over and one 992 to 996
        // taken. When nothing fits, startTime stays 0.
        const int64_t now = time(nullptr);
        VG_Record_Result_Info set = Search(searchId, {channel}, 0, now - 60, now);
        RecordFileInfo best;
        std::memset(&best, 0, sizeof best);
        for (const RecordFileInfo& e : set.entries)
            if (e.endTime <= now - 1 && e.startTime > best.startTime)
                best = e;
        return best;
    }
    CPlayWndInfo* Wnd(int n) { return CAppContext::Instance()->PlaybackWindow(n); }

private slots:
    // The environments are set as defaults before the store, the windows and the router are made,
    // and the handlers are in place before the bridge starts. The login comes last, as it needs
    // all of these.
    void initTestCase()
    {
        QVERIFY(m_sim.start(kScenario));
        const QByteArray out = qgetenv("VANTOR_E2E_OUT");
        // With VANTOR_E2E_OUT set the files go to that folder and outlast the run; otherwise they
        // go to the temporary one, which is removed with this object.
        m_root = out.isEmpty() ? m_tmp.path() : QString::fromLocal8Bit(out);
        for (const char* sub : {"bin", "User", "User/Record", "User/Picture", "downloads"})
            QDir(m_root).mkpath(sub);
        CAppContext::SetApplicationFolder(QDir(m_root).filePath("bin"));

        MediaEnvironment media;
        media.catalogue = MediaEnvironment::LoadCatalogue(QStringLiteral(VANTOR_DIST_DIR "/bin"));
        MediaEnvironment::SetDefault(media);
        // Checked early, so that a missing adapter shows up here and not as a failed login later.
        QVERIFY(media.catalogue->GetNetSdk(0));
        PlaybackEnv env;
        env.nowSeconds = [] { return int64_t(time(nullptr)) + g_clockOffset.load(); };
        // Does nothing, so a downloaded picture opens no viewer during the run.
        env.openPicture = [](const QString&) {};
        PlaybackEnv::SetDefault(env);
        LoginEnvironment login;
        login.adapters = MakeOwnSdkLoginAdapterPort(QStringLiteral(VANTOR_DIST_DIR "/bin"));
        LoginEnvironment::SetDefault(login);

        m_store.reset(new TestStore);
        m_device = m_store->AddDevice("127.0.0.1", m_sim.devicePort("rec"), 0);
        QVERIFY(m_device > 0);
        QVERIFY(CDecodePortPool::Instance()->Create(CDecodePortPool::MAX_PORTS));

        for (int i = 0; i < 2; ++i) {
            m_surfaces[i] = new TestSurface;
            m_surfaces[i]->resize(320, 240);
            // The surfaces are 320 wide and 340 apart, so they don't overlap and both can be
            // exposed.
            m_surfaces[i]->move(340 * i, 0);
            m_surfaces[i]->show();
            CAppContext::Instance()->BindPlaybackWindow(m_surfaces[i], quintptr(m_surfaces[i]->winId()), i);
        }
        QVERIFY(QTest::qWaitForWindowExposed(m_surfaces[1]));

        CLogicMdl::InstallRouterFactory();
        m_handle = std::make_unique<CPlaybackHandle>(CAppContext::Instance());
        m_bridge = std::make_unique<CUiMsgBridge>(CAppContext::Instance());
        m_bridge->SetResponseHandler([this](const LogicMsg& kept, const LogicMsg& response) {
            // The handle takes the answer before it is stored for the tests. A case that has seen
            // a result through WaitResult can therefore check the window state or the port right
            // away.
            m_handle->OnResponse(kept, response);
            LogicMsg r = response;
            // The ids are copied from the kept request, because ResultOf finds an answer by them.
            // The handle has already been given the response without this change.
            r.SetWord(4, kept.Word(4));
            r.SetWord(LW_DEVICE, kept.Word(LW_DEVICE));
            std::lock_guard<std::mutex> lock(m_mutex);
            m_responses.push_back(r);
        });
        m_bridge->SetNotifyHandler([this](const LogicMsg& n) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(n);
        });
        QCOMPARE(m_bridge->StartWork(), 0);
        // The handle's requests go out through the bridge, so the bridge has to be running for as
        // long as windows are opened or closed.
        m_handle->SetSender([this](LogicMsg& m) { return m_bridge->SendMsgToLogic(m); });

        LogicMsg autoLogin = LoginRequests::AutoLoginOn(m_device);
        QCOMPARE(m_bridge->SendMsgToLogic(autoLogin), 0);
        LogicMsg loginReq = LoginRequests::LoginDevice(m_device);
        QCOMPARE(m_bridge->SendMsgToLogic(loginReq), 0);
        // 1: the reconnect list logged the device in first (already online).
        const int loginResult = WaitResult(LMSG_LOGIN_DEVICE, m_device, 30000);
        QVERIFY2(loginResult == 0 || loginResult == 1, qPrintable(QString::number(loginResult)));
        // Playback and downloads run on this login, so no case makes sense without a handle.
        QVERIFY(m_store->Copy(m_device).LoginHandle != 0);
    }

    // Windows are closed while the bridge still works, since their stop requests pass through it.
    // The bridge goes before the handle its handlers call, and the surfaces go after both. The
    // null checks cover an initTestCase that stopped half way.
    void cleanupTestCase()
    {
        if (m_handle)
            m_handle->CloseAllWindows();
        QTest::qWait(200);
        if (m_bridge)
            m_bridge->CloseAllWork();
        m_bridge.reset();
        m_handle.reset();
        for (TestSurface*& s : m_surfaces) {
            delete s;
            s = nullptr;
        }
        CDecodePortPool::Destroy();
        m_store.reset();
        CAppContext::Release();
        CAppContext::SetApplicationFolder(QString());
        PlaybackEnv::SetDefault(PlaybackEnv());
        LoginEnvironment::SetDefault(LoginEnvironment());
        MediaEnvironment::SetDefault(MediaEnvironment());
        // The simulator goes last, when nothing of the program is connected to it any more.
        QVERIFY(m_sim.stop());
    }

    void cleanup()
    {
        // Whatever a failed case left open is stopped before the next.
        for (int w = 0; w < 2; ++w) {
            // Read before CloseWindow, since the stop answer is looked up by this id and the
            // window may drop it on closing.
            const int playId = Wnd(w)->PlayId();
            if (Wnd(w)->State() == 0)
                continue;
            m_handle->CloseWindow(w);
            WaitResult(LMSG_STOP_PLAYBACK, playId, 5000);
        }
    }

    void searchMergesTwoChannelsUnderOneId()
    {
        const int64_t now = time(nullptr);
        const VG_Record_Result_Info set = Search(1001, {0, 1}, 0, now - 40, now);
        const auto answers = Responses(LMSG_QUERY_RECORD_FILES);
        // Counts the search answers of the whole run, one per channel, so this case has to stay
        // ahead of the others that search.
        QCOMPARE(int(answers.size()), 2);
        for (const LogicMsg& a : answers)
            QCOMPARE(a.result, 0);
        QVERIFY(set.total >= 4);
        QCOMPARE(set.total, int(set.entries.size()));
        // Channel 0's entries first, each channel by time.
        int switched = 0;
        // The channel may change once, and then to 1. Within a channel the start times must
        // strictly rise, which also rules out an entry listed twice.
        for (size_t i = 1; i < set.entries.size(); ++i) {
            if (set.entries[i].channel != set.entries[i - 1].channel) {
                ++switched;
                QCOMPARE(int(set.entries[i].channel), 1);
            } else {
                QVERIFY(set.entries[i].startTime > set.entries[i - 1].startTime);
            }
        }
        // Exactly one change shows that both channels gave entries and that they are not mixed.
        QCOMPARE(switched, 1);
        // An empty search stores an empty set and answers 0.
        const VG_Record_Result_Info none = Search(1002, {0}, 0, now + 3600, now + 7200);
        QCOMPARE(Responses(LMSG_QUERY_RECORD_FILES).back().result, 0);
        VG_Record_Result_Info stored;
        // Asked directly because Search hides a missing set: a return of 0 proves that the empty
        // result was really stored.
        QCOMPARE(CPlaybackRegistry::Instance()->GetResultSet(1002, stored), 0);
        QCOMPARE(stored.total, 0);
        QCOMPARE(none.total, 0);
    }

    void recordFilePlaysOnPort64WithProgressPauseAndRefusals()
    {
        const RecordFileInfo file = LastRecording(0, 1010);
        // LastRecording gives a startTime of 0 when it found no complete file.
        QVERIFY(file.startTime != 0);
        Series_Play_Info_t s;
        s.deviceId = m_device;
        s.channel = 0;
        s.window = 0;
        s.files.push_back(file);
        // The frame counter runs on over the cases, so the playback is judged by frames added to
        // this value.
        const uint64_t before = m_surfaces[0]->Window()->Stats().presented;
        QVERIFY(m_handle->PlayRecordFile(&s));
        QCOMPARE(WaitResult(LMSG_START_PLAYBACK, s.playId), 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_surfaces[0]->Window()->Stats().presented > before + 5, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_surfaces[0]->Paints() > 0, 5000);
        // Window 0 decodes on port 64 + 0; the same port must be closed again at the end of the
        // case.
        QVERIFY(CDecodePortPool::Instance()->GetPort(64)->IsOpened());
        if (!qgetenv("VANTOR_E2E_OUT").isEmpty())
            m_surfaces[0]->grab().save(QDir(m_root).filePath("playback.png"));

        // The same channel again, in another window: -10, and that window is reset.
        Series_Play_Info_t again = s;
        // The copy still holds the first playback's id. PlayRecordFile has to give it a new one,
        // or WaitResult would find the first start's 0 and not the -10.
        again.window = 1;
        QVERIFY(m_handle->PlayRecordFile(&again));
        QCOMPARE(WaitResult(LMSG_START_PLAYBACK, again.playId), -10);
        QTRY_COMPARE(Wnd(1)->State(), 0);
        // The refusal must leave the first window alone; state 2 is a playing device recording, 3
        // in the local file case.
        QCOMPARE(Wnd(0)->State(), 2);

        // Pause stops the frames and the reports; resume brings them back.
        QVERIFY(m_handle->PauseWindow(0));
        QCOMPARE(WaitResult(LMSG_PAUSE_PLAYBACK, s.playId), 0);
        // The picture stands still (a window may be handed its last
        // picture again, but no new one).
        QTest::qWait(500);
        // Taken half a second after the pause was answered, so frames already on their way are
        // painted before the picture and the report count are fixed.
        const QImage still = m_surfaces[0]->Frame();
        const size_t reports = Progress(s.playId).size();
        QTest::qWait(1500);
        QVERIFY(!still.isNull());
        QVERIFY(m_surfaces[0]->Frame() == still);
        QCOMPARE(Progress(s.playId).size(), reports);
        QVERIFY(m_handle->PauseWindow(0));
        // Resuming is judged by a changed picture, since WaitResult would return the answer to the
        // first pause.
        QTRY_VERIFY_WITH_TIMEOUT(m_surfaces[0]->Frame() != still, 5000);

        // The speed table reaches the adapter.
        QVERIFY(m_handle->PlayFaster(0));
        // Expects exactly one control answer in the whole run, so no earlier case may change the
        // speed.
        QTRY_COMPARE(int(Responses(LMSG_PLAYBACK_CONTROL).size()), 1);
        QCOMPARE(Responses(LMSG_PLAYBACK_CONTROL).back().result, 0);
        QVERIFY(m_handle->PlaySlower(0));

        // Progress rises from 0 to 10000, and 10000 comes once.
        QVERIFY(WaitProgress(s.playId, 10000, 20000));
        // Leaves time for a second 10000 to arrive, which the count below would catch.
        QTest::qWait(1500);
        const std::vector<int> values = Progress(s.playId);
        QVERIFY(!values.empty());
        QCOMPARE(values.front(), 0);
        QCOMPARE(int(std::count(values.begin(), values.end(), 10000)), 1);
        // Equal neighbours are allowed; a value smaller than the one before fails.
        for (size_t i = 1; i < values.size(); ++i)
            QVERIFY2(values[i] >= values[i - 1], "progress never goes back");

        m_handle->CloseWindow(0);
        QCOMPARE(WaitResult(LMSG_STOP_PLAYBACK, s.playId), 0);
        QCOMPARE(Wnd(0)->State(), 0);
        // Can be checked without waiting, since the handle has dealt with the stop answer before
        // WaitResult sees it.
        QVERIFY(!CDecodePortPool::Instance()->GetPort(64)->IsOpened());
    }

    void seekByFileAndByTime()
    {
        const RecordFileInfo file = LastRecording(1, 1020);
        Series_Play_Info_t s;
        s.deviceId = m_device;
        s.channel = 1;
        s.window = 1;
        s.files.push_back(file);
        QVERIFY(m_handle->PlayRecordFile(&s));
        QCOMPARE(WaitResult(LMSG_START_PLAYBACK, s.playId), 0);
        QVERIFY(m_handle->SeekWindow(1, 500));
        QCOMPARE(WaitResult(LMSG_SEEK_PLAYBACK, s.playId), 0);
        m_handle->CloseWindow(1);
        QCOMPARE(WaitResult(LMSG_STOP_PLAYBACK, s.playId), 0);

        // By time: the range end is reported once, and a seek goes to the
        // registry's play-from time.
        Time_Play_Info_t t;
        t.deviceId = m_device;
        t.channel = 1;
        t.window = 1;
        // Playback begins three seconds before the end of the range, so the end comes soon. For a
        // file 1000 to 1004 the range is 940 to 1004 and playback starts at 1001.
        t.rangeEnd = uint32_t(file.endTime);
        t.playFrom = uint32_t(file.endTime - 3);
        t.rangeStart = uint32_t(file.startTime - 60);
        QVERIFY(m_handle->PlayByTime(&t));
        QCOMPARE(WaitResult(LMSG_START_PLAYBACK, t.playId), 0);
        QVERIFY(!Wnd(1)->SeekPending());
        // By-time playback reports its position as a time in seconds, not on the 0 to 10000 scale
        // of files, so its end is rangeEnd itself.
        QVERIFY(WaitProgress(t.playId, int(t.rangeEnd), 20000));
        QTest::qWait(1500);
        const auto values = Progress(t.playId);
        QCOMPARE(int(std::count(values.begin(), values.end(), int(t.rangeEnd))), 1);
        Time_Play_Info_t target = t;
        target.playFrom = uint32_t(file.startTime);
        // The registry's record must be moved before SeekAllWindows is called, as the seek takes
        // its time from there.
        CPlaybackRegistry::Instance()->UpdateTimePlay(t.playId, [&](Time_Play_Info_t& r) { r.playFrom = target.playFrom; });
        m_handle->SeekAllWindows(&target);
        QCOMPARE(WaitResult(LMSG_SEEK_PLAYBACK, t.playId), 0);
        m_handle->CloseWindow(1);
        QCOMPARE(WaitResult(LMSG_STOP_PLAYBACK, t.playId), 0);
        // The stopped playback must also be gone from the handle's count, not just from the
        // window.
        QCOMPARE(m_handle->TimePlaybackCount(), 0);
    }

    void downloadsByFileByTimeAndPictures()
    {
        const RecordFileInfo file = LastRecording(0, 1030);
        Series_Play_Info_t s;
        s.deviceId = m_device;
        s.channel = 0;
        s.files.push_back(file);
        const QString byFile = QDir(m_root).filePath("downloads/0_byfile.h264");
        // Removes a file left by an earlier run in a kept output folder, which could otherwise
        // satisfy the size check.
        QFile::remove(byFile);
        const int fileId = m_handle->DownloadRecordFile(&s, byFile);
        QCOMPARE(WaitResult(LMSG_START_PLAYBACK, fileId), 0);
        QVERIFY(WaitProgress(fileId, 10000, 20000));
        // A finished download is still stopped by its id, and the file is measured after that stop
        // has been answered.
        m_handle->StopFileDownload(fileId);
        QCOMPARE(WaitResult(LMSG_STOP_PLAYBACK, fileId), 0);
        // The stream as it came: its size in KiB is the recording's.
        const qint64 size = QFileInfo(byFile).size();
        QVERIFY(size > 0);
        // Rounds up to whole KiB: 2049 bytes give (2049 + 1023) / 1024 = 3.
        QCOMPARE(int((size + 1023) / 1024), file.sizeKiB);

        Time_Play_Info_t t;
        t.deviceId = m_device;
        t.channel = 1;
        // Starts eight seconds before the file, so a four-second recording becomes a range of
        // twelve. That is why the result must be larger than the single file, although it is from
        // the other channel.
        t.rangeStart = uint32_t(file.startTime - 8);
        t.rangeEnd = uint32_t(file.endTime);
        const QString byTime = QDir(m_root).filePath("downloads/0_bytime.h264");
        QFile::remove(byTime);
        const int timeId = m_handle->DownloadByTime(&t, byTime);
        QCOMPARE(WaitResult(LMSG_START_PLAYBACK, timeId), 0);
        QVERIFY(WaitProgress(timeId, 10000, 20000));
        m_handle->StopTimeDownload(timeId);
        QCOMPARE(WaitResult(LMSG_STOP_PLAYBACK, timeId), 0);
        QVERIFY(QFileInfo(byTime).size() > size);

        // A picture entry: a JPEG, downloaded by its file.
        const int64_t now = time(nullptr);
        // Searches for type 13 over two minutes, and the entries must come back with that type and
        // the picture flag set.
        const VG_Record_Result_Info pictures = Search(1031, {0}, 13, now - 120, now);
        QVERIFY(pictures.total > 0);
        QCOMPARE(int(pictures.entries[0].recordType), 13);
        QCOMPARE(int(pictures.entries[0].pictureFlag), 1);
        Series_Play_Info_t p;
        p.deviceId = m_device;
        p.channel = 0;
        p.pictureFlag = 1;
        p.files.push_back(pictures.entries[0]);
        const QString jpg = QDir(m_root).filePath("downloads/tmp.jpg");
        const int picId = m_handle->DownloadRecordFile(&p, jpg);
        QCOMPARE(WaitResult(LMSG_START_PLAYBACK, picId), 0);
        QVERIFY(WaitProgress(picId, 10000, 20000));
        m_handle->StopFileDownload(picId);
        QCOMPARE(WaitResult(LMSG_STOP_PLAYBACK, picId), 0);
        QFile f(jpg);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // A JPEG begins with FF D8 and ends with FF D9, so a file cut short fails the second
        // check.
        QVERIFY(bytes.startsWith("\xFF\xD8"));
        QVERIFY(bytes.endsWith("\xFF\xD9"));
        QImage image;
        QVERIFY(image.loadFromData(bytes, "JPG"));
        QCOMPARE(image.width(), 16);
    }

    void stalledDownloadFailsOnce()
    {
        Time_Play_Info_t t;
        t.deviceId = m_device;
        t.channel = 0;
        const int64_t now = time(nullptr);
        // A range of 1190 seconds, long enough for the download to be still running when the stall
        // is switched on.
        t.rangeStart = uint32_t(now - 1200);
        t.rangeEnd = uint32_t(now - 10);
        const QString path = QDir(m_root).filePath("downloads/0_stalled.h264");
        QFile::remove(path);
        const int id = m_handle->DownloadByTime(&t, path);
        QCOMPARE(WaitResult(LMSG_START_PLAYBACK, id), 0);
        // Waits for the first progress, so the stall hits a download that is already receiving.
        QTRY_VERIFY_WITH_TIMEOUT(!Progress(id).empty(), 10000);
        Json::Value on;
        on["on"] = true;
        QCOMPARE(Control("stall", on), 0);
        QTest::qWait(300);
        // A short pause in real time must not count as a failure yet.
        QVERIFY(Progress(id, 7).empty());
        // Moves the playback clock 31 seconds on at once, so the timeout is reached without
        // waiting for it.
        g_clockOffset += 31;
        QVERIFY(WaitProgress(id, 0, 10000, 7));
        QTest::qWait(300);
        // The clock stays ahead during the extra wait, so a failure reported again would be
        // counted here.
        QCOMPARE(int(Progress(id, 7).size()), 1);
        Json::Value off;
        off["on"] = false;
        // Switched off before the stop, since the later cases need data from the same simulator.
        QCOMPARE(Control("stall", off), 0);
        m_handle->StopTimeDownload(id);
        // A download that has failed must still be stopped, and the stop succeeds.
        QCOMPARE(WaitResult(LMSG_STOP_PLAYBACK, id), 0);
        g_clockOffset = 0;
    }

    void localFilesPlayBackToBackAndTheLastEndCloses()
    {
        // Two short recordings kept as local files.
        QStringList paths;
        std::vector<RecordFileInfo> entries;
        const int64_t now = time(nullptr);
        // Leaves out the last ten seconds, so the files are complete. The remaining twenty hold
        // several four-second recordings, of which two are needed.
        const VG_Record_Result_Info set = Search(1040, {0}, 0, now - 30, now - 10);
        QVERIFY(set.total >= 2);
        for (int i = 0; i < 2; ++i) {
            Series_Play_Info_t s;
            s.deviceId = m_device;
            s.channel = 0;
            s.files.push_back(set.entries[size_t(i)]);
            const QString path = QDir(m_root).filePath(QStringLiteral("User/Record/0_local%1.h264").arg(i));
            QFile::remove(path);
            const int id = m_handle->DownloadRecordFile(&s, path);
            QCOMPARE(WaitResult(LMSG_START_PLAYBACK, id), 0);
            QVERIFY(WaitProgress(id, 10000, 20000));
            m_handle->StopFileDownload(id);
            QCOMPARE(WaitResult(LMSG_STOP_PLAYBACK, id), 0);
            // The entry keeps the times and channel of the recording; the flag and the new path
            // turn it into a local file.
            RecordFileInfo e = set.entries[size_t(i)];
            e.localFlag = 1;
            // Cleared first, so nothing of the device's file name remains behind the new path and
            // the last byte stays zero as its end.
            std::memset(e.fileName, 0, sizeof e.fileName);
            std::strncpy(e.fileName, path.toUtf8().constData(), sizeof e.fileName - 1);
            entries.push_back(e);
        }
        Series_Play_Info_t local;
        local.deviceId = m_device;
        local.window = 0;
        local.localFlag = 1;
        local.files = entries;
        QVERIFY(m_handle->PlayLocalFiles(local, true));
        // Read from the window now, to prove later that the second file runs under the same id.
        const int playId = Wnd(0)->PlayId();
        QCOMPARE(Wnd(0)->State(), 3);
        const uint64_t before = m_surfaces[0]->Window()->Stats().presented;
        QTRY_VERIFY_WITH_TIMEOUT(m_surfaces[0]->Window()->Stats().presented > before, 10000);
        // The first file's end starts the second under the same play id ...
        Series_Play_Info_t stored;
        // FindSeriesPlay fills stored on each try; fileIndex counts from 0, so 1 means the second
        // file is playing.
        QTRY_VERIFY_WITH_TIMEOUT(CPlaybackRegistry::Instance()->FindSeriesPlay(playId, stored)
                                     && stored.fileIndex == 1,
                                 20000);
        QCOMPARE(Wnd(0)->State(), 3);
        QCOMPARE(Wnd(0)->PlayId(), playId);
        // ... and the end of the last one closes the window.
        QTRY_COMPARE_WITH_TIMEOUT(Wnd(0)->State(), 0, 20000);
    }

    void deletedDeviceGivesMinus7()
    {
        // A real recording of the device that is logged in, so the deleted device is what makes
        // the start fail.
        const RecordFileInfo file = LastRecording(0, 1050);
        // A second entry for the same simulator, deleted again before the download, gives an id
        // that was valid once and is now unknown to the store.
        const int gone = m_store->AddDevice("127.0.0.1", m_sim.devicePort("rec"), 0);
        Series_Play_Info_t s;
        s.deviceId = gone;
        s.channel = 0;
        s.window = 2;
        s.files.push_back(file);
        QVERIFY(m_store->Store()->DeleteDevice(gone) == 0);
        const QString path = QDir(m_root).filePath("downloads/0_gone.h264");
        const int id = m_handle->DownloadRecordFile(&s, path);
        QCOMPARE(WaitResult(LMSG_START_PLAYBACK, id), -7);
        // The refused start must not leave an empty file behind.
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_MAIN(TestPlaybackDevsim)
#include "tst_playback_devsim.moc"
