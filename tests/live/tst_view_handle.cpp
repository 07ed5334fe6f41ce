// The device view handle on its own: what it sends for opens (parked while
// the device logs in, held while an open is outstanding), switches, logouts,
// recording and its disk check, and what it makes of the answers and
// notifications: open results, a lost connection, closed record files and
// snapshots (also into an index whose drive is full: a small drive of the
// test's own where it may mount one). The send function and the widgets'
// side are recorders.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "core/AlarmLinkConfig.h"
#include "core/AppContext.h"
#include "core/PlayWndInfo.h"
#include "core/StorageIndex.h"
#include "core/TalkFailure.h"
#include "core/Tr.h"
#include "logic/DeviceViewHandle.h"
#include "logic/RecordDriveNotice.h"
#include "platform/DiskSpace.h"
#include "tests/common/SmallDrive.h"
#include "tests/login/LoginTestUtil.h"

namespace {

// Language texts as their keys with places for the arguments, for the time
// of a test function.
struct TextsWithPlaces {
    TextsWithPlaces()
    {
        SetTextLookup([](const char* key) { return QString::fromUtf8(key) + QStringLiteral(": %1 | %2"); });
    }
    ~TextsWithPlaces() { SetTextLookup(nullptr); }
};

struct UiRecorder : IDeviceViewUi {
    QStringList calls;
    std::mutex mutex;
    void Note(const QString& s)
    {
        std::lock_guard<std::mutex> l(mutex);
        calls << s;
    }
    int Count(const QString& prefix)
    {
        std::lock_guard<std::mutex> l(mutex);
        int n = 0;
        for (const QString& c : calls)
            n += c.startsWith(prefix) ? 1 : 0;
        return n;
    }
    void ResetWnd(int w, int g) override { Note(QStringLiteral("reset %1 %2").arg(w).arg(g)); }
    void SetWndMessage(int w, int g, const QString& t) override { Note(QStringLiteral("message %1 %2 %3").arg(w).arg(g).arg(t)); }
    void SetWndTitle(int w, int g, const QString& t) override { Note(QStringLiteral("title %1 %2 %3").arg(w).arg(g).arg(t)); }
    void FreshRtMonitor(int w) override { Note(QStringLiteral("fresh %1").arg(w)); }
    void SetWndBtnState(int w, int b, int s) override { Note(QStringLiteral("button %1 %2 %3").arg(w).arg(b).arg(s)); }
    void RefreshWndBtnStatus(CPlayWndInfo* w) override { Note(QStringLiteral("buttons %1").arg(w ? w->Number() : -1)); }
    void SetChannelImage(int d, int c, int s, bool cam) override { Note(QStringLiteral("channel icon %1 %2 %3 %4").arg(d).arg(c).arg(s).arg(cam)); }
    void SetDevImage(int d, int s) override { Note(QStringLiteral("device icon %1 %2").arg(d).arg(s)); }
    void DeviceLoggedIn(int d) override { Note(QStringLiteral("logged in %1").arg(d)); }
    void UpdateDevice(int d) override { Note(QStringLiteral("update %1").arg(d)); }
    void DeviceGone(int d, int g) override { Note(QStringLiteral("gone %1 %2").arg(d).arg(g)); }
    void StartReconnectTimer() override { Note(QStringLiteral("reconnect timer")); }
    void InsertAlarmInfo(const LogicMsg& n) override { Note(QStringLiteral("alarm %1 %2").arg(n.Word(10)).arg(n.Word(5))); }
    void InsertOperateInfo(const LogicMsg& n) override { Note(QStringLiteral("operation %1").arg(QString::fromUtf8(n.area1))); }
    void SetFunctionParam(int, int) override {}
    void LiveNotify(const LogicMsg& m) override { Note(QStringLiteral("live notify %1").arg(m.command)); }
    bool popup = true;
    bool AlarmPopupExists() override { return popup; }
    void ShowAlarmVideoDlg() override { Note(QStringLiteral("show popup")); }
    void OpenAlarmLinkVideo(const PendingLinkage& l) override { Note(QStringLiteral("link video %1").arg(l.device)); }
    void ShowEmap() override { Note(QStringLiteral("show map")); }
    void SetActiveWnd(int w) override { Note(QStringLiteral("active %1").arg(w)); }
    void ClearDeviceAlarm(int d, int) override { Note(QStringLiteral("map clear %1").arg(d)); }
    void EmitEmapAlarm(int d, int c, bool a, int s) override
    {
        Note(QStringLiteral("map alarm %1 %2 %3 %4").arg(d).arg(c).arg(a).arg(s));
    }
    void TalkNotStarted(int d, int r, int why) override
    {
        Note(QStringLiteral("talk not started %1 %2 %3").arg(d).arg(r).arg(why));
    }
};

LogicMsg Notice(int command, int device)
{
    LogicMsg m;
    m.Clear();
    m.command = command;
    m.kind = LMSG_KIND_NOTIFY;
    m.SetWord(LW_DEVICE, device);
    return m;
}

} // namespace

class TestViewHandle : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<CDeviceViewHandle> m_handle;
    UiRecorder m_ui;
    std::vector<LogicMsg> m_sent;
    int m_seq = 0;
    int64_t m_now = 1000;
    int m_dev = 0;
    QTemporaryDir m_dir;
    std::unique_ptr<CStorageIndex> m_index;

    CPlayWndInfo* Wnd(int n) { return CAppContext::Instance()->PreviewWindow(n); }
    std::vector<int> Commands() const
    {
        std::vector<int> c;
        for (const LogicMsg& m : m_sent)
            c.push_back(m.command);
        return c;
    }
    void SetOnline(int device, bool online)
    {
        (*m_store)->EditDevice(device, [online](DEVICE_INFO& d) { d.LoginHandle = online ? 77 : 0; });
        (*m_store)->SetDeviceState(device, online ? DEVICE_STATE_ONLINE : DEVICE_STATE_LOGGED_OUT);
    }
    // The open result the live module sends back for a 161.
    LogicMsg OpenResult(const LogicMsg& open, int result)
    {
        LogicMsg r = Notice(LMSG_OPEN_VIDEO_RESULT, open.Word(10));
        r.SetWord(4, open.Word(4));
        r.SetWord(5, result);
        r.SetWord(7, open.Word(12));
        r.SetWord(11, open.Word(6));
        return r;
    }
    LogicMsg Answer(const LogicMsg& request, int result)
    {
        LogicMsg r = request;
        r.kind = LMSG_KIND_RESPONSE;
        r.result = result;
        return r;
    }

private slots:
    void initTestCase()
    {
        CAppContext::SetApplicationFolder(m_dir.filePath("bin"));
        QDir(m_dir.path()).mkpath("bin");
        QDir(m_dir.path()).mkpath("User");
        m_index.reset(new CStorageIndex(m_dir.filePath("bin"), QStringLiteral("viewhandle")));
        QVERIFY(m_index->IsOpen());
        m_store.reset(new TestStore);
        m_dev = m_store->AddDevice("127.0.0.1", 9000, 0);
        (*m_store)->EditDevice(m_dev, [](DEVICE_INFO& d) {
            DEVICE_INFO::SetText(d.DevName, "Gate");
            d.AudioChannel = 1;
        });
    }
    void cleanupTestCase()
    {
        m_handle.reset();
        CStorageIndex::DeleteWhenStopped(m_index.release());
        SetVolumeQueryFunction(VolumeQueryFunction());
        m_store.reset();
        CAppContext::Release();
    }
    void init()
    {
        m_sent.clear();
        m_ui.calls.clear();
        for (int n = 0; n < CPlayWndTable::kPreviewCount; ++n)
            Wnd(n)->Reset();
        for (int n = 0; n < CPlayWndTable::kAlarmCount; ++n)
            CAppContext::Instance()->AlarmWindow(n)->Reset();
        for (int ch = 0; ch < 4; ++ch)
            (*m_store)->SetStreamState(CDataManager::ChannelKey(m_dev, ch), StreamState());
        m_handle.reset(new CDeviceViewHandle(
            [this](LogicMsg& m) {
                if (m.kind == LMSG_KIND_REQUEST)
                    m.seq = ++m_seq;
                m_sent.push_back(m);
                return 0;
            },
            &m_ui));
        m_handle->SetClock([this] { return m_now; });
        m_handle->SetStorageIndex(m_index.get());
        SetOnline(m_dev, true);
        CRecordDriveNotice::Instance()->Reset();
    }

    // A file of `bytes` bytes at the path.
    static bool WriteBytes(const QString& path, int bytes, char fill)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(QByteArray(bytes, fill)) == bytes;
    }
    // The live module's word that a recording of channel 0 closed its file.
    LogicMsg FileClosed(int reason, int start, int end, const QString& folder, const QString& name) const
    {
        LogicMsg n = Notice(LMSG_RECORD_FILE_CLOSED, m_dev);
        n.SetWord(4, 0);
        n.SetWord(5, reason);
        n.SetWord(11, start);
        n.SetWord(12, end);
        qstrncpy(n.area1, name.toUtf8().constData(), sizeof(n.area1));
        qstrncpy(n.area2, folder.toUtf8().constData(), sizeof(n.area2));
        return n;
    }
    // The live module's word that a snapshot of the kind was taken.
    LogicMsg SnapshotTaken(int channel, int kind, int time, const QString& path) const
    {
        LogicMsg n = Notice(LMSG_SNAPSHOT_RESULT, m_dev);
        n.SetWord(4, channel);
        n.SetWord(5, kind);
        n.SetWord(11, time);
        qstrncpy(n.area1, path.toUtf8().constData(), sizeof(n.area1));
        return n;
    }
    // A local search of the device's channel for a record type (a picture's
    // kind with picture set) over the years around the tests' times.
    RecordQuery IndexQuery(int channel, int type, bool picture, int maxEntries) const
    {
        RecordQuery q;
        std::memset(&q, 0, sizeof(q));
        q.pictureFlag = picture ? 1 : 0;
        q.deviceId = m_dev;
        q.channel = channel;
        q.recordType = type;
        q.startTime = 1600000000;
        q.endTime = 1800000000;
        q.maxEntries = maxEntries;
        return q;
    }

    // The texts of the operation notices the handle gave, in order.
    QStringList Operations()
    {
        QStringList out;
        std::lock_guard<std::mutex> l(m_ui.mutex);
        for (const QString& c : m_ui.calls)
            if (c.startsWith(QStringLiteral("operation ")))
                out << c.mid(10);
        return out;
    }

    // ---- opening ----
    void openOfLoggedOutDeviceIsParkedAndReplayed()
    {
        SetOnline(m_dev, false);
        m_handle->OpenVideo(m_dev, 1, 2, 3, 1, 0);
        QCOMPARE(Commands(), std::vector<int>{LMSG_LOGIN_DEVICE});
        const LogicMsg login = m_sent[0];
        QVERIFY(login.context != 0);
        QCOMPARE(login.Word(4), 0);
        QCOMPARE(Wnd(3)->State(), 0);
        QCOMPARE(m_handle->ParkedCount(), size_t(1));

        SetOnline(m_dev, true);
        m_handle->OnResponse(login, Answer(login, 0));
        QCOMPARE(Commands(), (std::vector<int>{LMSG_LOGIN_DEVICE, LMSG_OPEN_VIDEO}));
        const LogicMsg open = m_sent[1];
        QCOMPARE(open.Word(10), m_dev);
        QCOMPARE(open.Word(4), 1);
        QCOMPARE(open.Word(5), 2);
        QCOMPARE(open.Word(6), 1);
        QCOMPARE(open.Word(12), 3);
        QCOMPARE(Wnd(3)->State(), 1);
        QVERIFY(m_ui.Count("logged in") == 1);
        // The key is taken once: the same answer again replays nothing.
        m_handle->OnResponse(login, Answer(login, 0));
        QCOMPARE(m_sent.size(), size_t(2));

        // The open result: title, icon, the outstanding mark cleared.
        m_handle->HandleDeviceEvent(OpenResult(open, 0));
        QVERIFY(Wnd(3)->Title().startsWith(QStringLiteral("Gate:")));
        QVERIFY(m_ui.Count(QStringLiteral("title 3 0 Gate:")) == 1);
        QVERIFY(m_ui.Count(QStringLiteral("channel icon %1 1 0").arg(m_dev)) == 1);
        StreamState s;
        QVERIFY((*m_store)->GetStreamState(CDataManager::ChannelKey(m_dev, 1), s));
        QCOMPARE(s.OpenAnswered, 1);
    }

    void failedLoginDropsTheParkedOpen()
    {
        SetOnline(m_dev, false);
        m_handle->OpenVideo(m_dev, 0, 2, 0, 3, 0);
        const LogicMsg login = m_sent[0];
        QCOMPARE(login.Word(4), 1);   // a tour window keeps the failure out of the log
        m_handle->OnResponse(login, Answer(login, -1));
        QCOMPARE(m_sent.size(), size_t(1));
        QCOMPARE(m_ui.Count("operation"), 0);
        QCOMPARE(m_handle->ParkedCount(), size_t(0));
        LogicMsg out;
        QCOMPARE(m_handle->TakeParkedRequest(0, out), -1);
    }

    void parkedOpensAgeAndGoWithTheirDevice()
    {
        SetOnline(m_dev, false);
        m_handle->OpenVideo(m_dev, 0, 2, 0, 1, 0);
        const LogicMsg old = m_sent[0];
        m_now += CDeviceViewHandle::kParkedMaxAgeMs + 1;
        SetOnline(m_dev, true);
        m_handle->OnResponse(old, Answer(old, 0));
        QCOMPARE(m_sent.size(), size_t(1));   // too old: not replayed
        SetOnline(m_dev, false);
        m_handle->OpenVideo(m_dev, 0, 2, 0, 1, 0);
        QCOMPARE(m_handle->ParkedCount(), size_t(1));
        m_handle->CloseDeviceWindows(m_dev, 0, 0);
        QCOMPARE(m_handle->ParkedCount(), size_t(0));
    }

    void whatAnOpenSends_data()
    {
        QTest::addColumn<int>("deviceState");
        QTest::addColumn<int>("firstKind");
        QTest::addColumn<int>("secondKind");
        QTest::addColumn<int>("opens");
        QTest::newRow("connection lost: nothing") << int(DEVICE_STATE_LOST) << 1 << 0 << 0;
        QTest::newRow("live view twice: waits for the first result") << int(DEVICE_STATE_ONLINE) << 1 << 1 << 1;
        QTest::newRow("then an alarm window: sent at once") << int(DEVICE_STATE_ONLINE) << 1 << 2 << 2;
        QTest::newRow("tour window twice: both sent") << int(DEVICE_STATE_ONLINE) << 3 << 3 << 2;
    }
    void whatAnOpenSends()
    {
        QFETCH(int, deviceState);
        QFETCH(int, firstKind);
        QFETCH(int, secondKind);
        QFETCH(int, opens);
        (*m_store)->SetDeviceState(m_dev, deviceState);
        if (deviceState == DEVICE_STATE_LOST)
            (*m_store)->EditDevice(m_dev, [](DEVICE_INFO& d) { d.LoginHandle = 0; });
        m_handle->OpenVideo(m_dev, 0, 2, 0, firstKind, 0);
        if (secondKind)
            m_handle->OpenVideo(m_dev, 0, 2, 1, secondKind, 0);
        int n = 0;
        for (int c : Commands())
            n += c == LMSG_OPEN_VIDEO ? 1 : 0;
        QCOMPARE(n, opens);
        QVERIFY(!Commands().empty() || deviceState == DEVICE_STATE_LOST);
        if (deviceState == DEVICE_STATE_LOST)
            QVERIFY(Commands().empty());
    }

    // Window 2 shows channel 0's sub stream, opened from the live view and
    // answered; then window 5 asks for the channel.
    void openOfAChannelShownElsewhere_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("streamType");
        QTest::addColumn<bool>("sent");
        QTest::newRow("tour, the stream that is open: shares it") << 3 << 2 << true;
        QTest::newRow("tour, the other stream: shares the open one") << 3 << 1 << true;
        QTest::newRow("live view, the stream that is open: not sent") << 1 << 2 << false;
    }
    void openOfAChannelShownElsewhere()
    {
        QFETCH(int, kind);
        QFETCH(int, streamType);
        QFETCH(bool, sent);
        m_handle->OpenVideo(m_dev, 0, 2, 2, 1, 0);
        StreamState open;
        open.Open = 1;
        open.StreamType = 2;
        open.WindowMask = 1;
        open.OpenAnswered = 1;
        (*m_store)->SetStreamState(CDataManager::ChannelKey(m_dev, 0), open);   // what the live module stores
        m_sent.clear();

        m_handle->OpenVideo(m_dev, 0, streamType, 5, kind, 0);
        QCOMPARE(Commands(), sent ? std::vector<int>{LMSG_OPEN_VIDEO} : std::vector<int>{});
        QCOMPARE(m_handle->DeferredOpenCount(), size_t(0));
        QVERIFY(Wnd(2)->Shows(m_dev, 0));
        QCOMPARE(Wnd(5)->State(), sent ? 1 : 0);
        if (sent) {
            QCOMPARE(m_sent[0].Word(12), 5);
            QCOMPARE(m_sent[0].Word(6), kind);
            QVERIFY(Wnd(5)->Shows(m_dev, 0));
            QCOMPARE(Wnd(5)->LiveKind(), kind);
        }
    }

    void openResults_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("otherShowsIt");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<int>("closes");
        QTest::newRow("-14, another window shows it: reset") << -14 << true << false << false << 0;
        QTest::newRow("-14 alone: kept") << -14 << false << false << true << 0;
        QTest::newRow("-11: reset") << -11 << false << false << false << 0;
        QTest::newRow("0 for a window showing another camera: 152") << 0 << false << true << true << 1;
    }
    void openResults()
    {
        QFETCH(int, result);
        QFETCH(bool, otherShowsIt);
        QFETCH(bool, moved);
        QFETCH(bool, kept);
        QFETCH(int, closes);
        if (otherShowsIt) {
            m_handle->OpenVideo(m_dev, 0, 2, 5, 1, 0);
            m_handle->HandleDeviceEvent(OpenResult(m_sent.back(), 0));
        }
        m_handle->OpenVideo(m_dev, 0, 1, 0, 1, 0);
        LogicMsg open = m_sent.back();
        if (otherShowsIt) {
            // The other window shows the same stream type.
            Wnd(5)->SetStreamType(1);
        }
        if (moved)
            Wnd(0)->SetChannel(2);
        m_sent.clear();
        m_handle->HandleDeviceEvent(OpenResult(open, result));
        QCOMPARE(Wnd(0)->State() == 1, kept);
        int n = 0;
        for (int c : Commands())
            n += c == LMSG_CLOSE_WINDOW_VIDEO ? 1 : 0;
        QCOMPARE(n, closes);
        if (result != 0)
            QCOMPARE(m_ui.Count("message 0 0"), 1);
    }

    // A live window whose video closes, in any of the ways a page or an
    // answer closes it, has the option panel refreshed for it (the main
    // window refreshes the panel when it is the active window, and the PTZ
    // panel then disables its buttons and unchecks its toggles); so does a
    // window whose video opened, or whose open failed. Alarm-video windows
    // are not the panel's.
    void videoStateRefreshesThePanel_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("state");
        QTest::newRow("the window's close (tool bar, menu, close all)") << "window" << 0;
        QTest::newRow("the camera's close (tree)") << "camera" << 0;
        QTest::newRow("every preview window") << "all" << 0;
        QTest::newRow("the device's video") << "device video" << 0;
        QTest::newRow("the device's windows") << "device windows" << 0;
        QTest::newRow("another open into it") << "open over" << 1;
        QTest::newRow("its open answered") << "opened" << 1;
        QTest::newRow("its open refused") << "refused" << 0;
    }
    void videoStateRefreshesThePanel()
    {
        QFETCH(QString, how);
        QFETCH(int, state);
        m_handle->OpenVideo(m_dev, 1, 2, 3, 1, 0);
        const LogicMsg open = m_sent.back();
        if (how != "opened" && how != "refused")
            m_handle->HandleDeviceEvent(OpenResult(open, 0));
        m_handle->OpenVideo(m_dev, 0, 2, 1, 2, 0);   // an alarm-video window
        m_ui.calls.clear();
        if (how == "window")
            m_handle->CloseWindow(3, 1);
        else if (how == "camera")
            m_handle->CloseCameraVideo(m_dev, 1);
        else if (how == "all")
            m_handle->CloseAllPreviewWindows();
        else if (how == "device video")
            m_handle->CloseDeviceVideo(m_dev, 1);
        else if (how == "device windows")
            m_handle->CloseDeviceWindows(m_dev, 77, 0);
        else if (how == "open over")
            m_handle->OpenVideo(m_dev, 2, 2, 3, 1, 0);
        else
            m_handle->HandleDeviceEvent(OpenResult(open, how == "opened" ? 0 : -11));
        QCOMPARE(Wnd(3)->State(), state);
        QCOMPARE(m_ui.Count("fresh"), 1);
        QCOMPARE(m_ui.Count("fresh 3"), 1);
    }

    // An open of a channel whose close is still on its way to the live
    // module waits for the close's answer, then goes out.
    void reopenWhileClosing_data()
    {
        QTest::addColumn<int>("reopenWnd");
        QTest::addColumn<bool>("fillMeanwhile");
        QTest::addColumn<bool>("streamClosed");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("opens");
        QTest::newRow("another window") << 4 << false << true << 0 << true;
        QTest::newRow("the same window again") << 0 << false << true << 0 << true;
        QTest::newRow("the window filled meanwhile keeps its camera") << 4 << true << true << 0 << false;
        QTest::newRow("the stream still open: waits on") << 4 << false << false << 0 << false;
        QTest::newRow("too late") << 4 << false << true << 11000 << false;
    }
    void reopenWhileClosing()
    {
        QFETCH(int, reopenWnd);
        QFETCH(bool, fillMeanwhile);
        QFETCH(bool, streamClosed);
        QFETCH(int, waitMs);
        QFETCH(bool, opens);
        const QByteArray key = CDataManager::ChannelKey(m_dev, 0);
        m_handle->OpenVideo(m_dev, 0, 2, 0, 1, 0);
        StreamState open;
        open.Open = 1;
        open.StreamType = 2;
        (*m_store)->SetStreamState(key, open);   // what the live module stores
        m_sent.clear();

        if (reopenWnd != 0)
            m_handle->CloseWindow(0, 1);
        m_handle->OpenVideo(m_dev, 0, 2, reopenWnd, 1, 0);   // the same window closes first
        QCOMPARE(Commands(), std::vector<int>{LMSG_CLOSE_WINDOW_VIDEO});
        QCOMPARE(m_handle->DeferredOpenCount(), size_t(1));
        const LogicMsg close = m_sent[0];
        if (fillMeanwhile)
            m_handle->OpenVideo(m_dev, 1, 2, reopenWnd, 1, 0);
        if (streamClosed)
            (*m_store)->SetStreamState(key, StreamState());
        m_now += waitMs;
        m_sent.clear();
        m_handle->OnResponse(close, Answer(close, 0));

        int sent = 0;
        for (const LogicMsg& m : m_sent) {
            if (m.command == LMSG_OPEN_VIDEO && m.Word(4) == 0) {
                ++sent;
                QCOMPARE(m.Word(12), reopenWnd);
            }
        }
        QCOMPARE(sent, opens ? 1 : 0);
        if (opens)
            QVERIFY(Wnd(reopenWnd)->Shows(m_dev, 0));
        QCOMPARE(m_handle->DeferredOpenCount(), size_t(!streamClosed && !waitMs ? 1 : 0));
    }

    // ---- switching by show mode ----
    void switchByShowMode_data()
    {
        QTest::addColumn<int>("neverFocus");
        QTest::addColumn<int>("showMode");
        QTest::addColumn<bool>("sends");
        QTest::newRow("never focus 0, grid") << 0 << 0 << false;
        QTest::newRow("never focus 0, single") << 0 << 1 << false;
        QTest::newRow("never focus 1, grid") << 1 << 0 << true;
        QTest::newRow("never focus 1, single") << 1 << 2 << false;
    }
    void switchByShowMode()
    {
        QFETCH(int, neverFocus);
        QFETCH(int, showMode);
        QFETCH(bool, sends);
        // The main stream is open (as the live module writes it).
        m_handle->OpenVideo(m_dev, 0, 1, 0, 1, neverFocus);
        StreamState s;
        s.Open = 1;
        s.StreamType = 1;
        s.SwitchAllowed = neverFocus;
        (*m_store)->SetStreamState(CDataManager::ChannelKey(m_dev, 0), s);
        CAppContext::Instance()->m_liveShowMode = showMode;
        m_sent.clear();
        m_handle->SwitchStream(0);
        QCOMPARE(!m_sent.empty(), sends);
        if (sends) {
            QCOMPARE(m_sent[0].command, int(LMSG_SWITCH_STREAM));
            QCOMPARE(m_sent[0].Word(5), 0);
        }
        CAppContext::Instance()->m_liveShowMode = 0;
    }

    // ---- logout ----
    void logout_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("window");
        QTest::addColumn<std::vector<int>>("sent");
        QTest::newRow("open window: 154, talk stop") << true << true
            << std::vector<int>{LMSG_CLOSE_DEVICE_VIDEO, LMSG_STOP_TALK};
        QTest::newRow("no window: 206, talk stop") << true << false
            << std::vector<int>{LMSG_LOGOUT_DEVICE, LMSG_STOP_TALK};
        QTest::newRow("not logged in: talk stop only") << false << false << std::vector<int>{LMSG_STOP_TALK};
    }
    void logout()
    {
        QFETCH(bool, loggedIn);
        QFETCH(bool, window);
        QFETCH(std::vector<int>, sent);
        if (window)
            m_handle->OpenVideo(m_dev, 0, 2, 0, 1, 0);
        SetOnline(m_dev, loggedIn);
        m_sent.clear();
        m_handle->LogoutDevice(m_dev);
        QCOMPARE(Commands(), sent);
        if (window) {
            // The live module's answer completes the logout.
            const LogicMsg close = m_sent[0];
            m_sent.clear();
            m_handle->OnResponse(close, Answer(close, 0));
            QCOMPARE(Commands(), std::vector<int>{LMSG_LOGOUT_DEVICE});
        }
    }

    // ---- a lost connection ----
    void lostConnection()
    {
        m_handle->OpenVideo(m_dev, 0, 2, 0, 1, 0);
        m_handle->OpenVideo(m_dev, 1, 2, 1, 1, 0);
        m_handle->OpenVideo(m_dev, 2, 2, 2, 3, 0);   // a tour window
        m_sent.clear();
        (*m_store)->SetDeviceState(m_dev, DEVICE_STATE_LOST);
        LogicMsg status = Notice(LMSG_DEVICE_STATUS, m_dev);
        status.SetWord(11, 77);
        QCOMPARE(m_handle->HandleDeviceEvent(status), 0);
        QCOMPARE(Commands(), (std::vector<int>{LMSG_LOGOUT_DEVICE, LMSG_DEVICE_REMOVED}));
        QCOMPARE(m_sent[0].Word(11), 77);
        QCOMPARE(m_sent[0].Word(5), 15);
        QVERIFY(Wnd(0)->Reconnect() && Wnd(1)->Reconnect());
        QVERIFY(!Wnd(2)->Reconnect());
        QCOMPARE(m_ui.Count("reconnect timer"), 2);
        QCOMPARE(m_ui.Count(QStringLiteral("alarm %1 7").arg(m_dev)), 1);
        QCOMPARE(m_ui.Count("live notify 1"), 1);
        QCOMPARE(m_ui.Count(QStringLiteral("map clear %1").arg(m_dev)), 1);
        // A failed reopen keeps the mark and the record for the timer.
        (*m_store)->SetDeviceState(m_dev, DEVICE_STATE_ONLINE);
        LogicMsg failed = Notice(LMSG_OPEN_VIDEO_RESULT, m_dev);
        failed.SetWord(5, -12);
        failed.SetWord(11, 1);
        m_handle->HandleDeviceEvent(failed);
        QCOMPARE(Wnd(0)->State(), 1);
        QVERIFY(Wnd(0)->Reconnect());
    }

    // ---- recording ----
    void recordToggle_data()
    {
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("queryable");
        QTest::addColumn<quint64>("freeMiB");
        QTest::addColumn<bool>("cover");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("command");
        QTest::newRow("recording: 158, no disk check") << true << QString() << false << quint64(0) << false << 0
                                                      << int(LMSG_STOP_RECORD);
        QTest::newRow("no folder: -1") << false << QString() << true << quint64(100) << false << -1 << 0;
        QTest::newRow("volume cannot be queried: -2") << false << QStringLiteral("rec") << false << quint64(0)
                                                     << false << -2 << 0;
        QTest::newRow("room: 157") << false << QStringLiteral("rec") << true << quint64(100) << false << 0
                                  << int(LMSG_START_RECORD);
        QTest::newRow("full, no overwrite: -2") << false << QStringLiteral("rec") << true << quint64(1) << false
                                               << -2 << 0;
        QTest::newRow("full, overwrite, still full: -2") << false << QStringLiteral("rec") << true << quint64(1)
                                                        << true << -2 << 0;
    }
    void recordToggle()
    {
        const TextsWithPlaces texts;
        QFETCH(bool, recording);
        QFETCH(QString, folder);
        QFETCH(bool, queryable);
        QFETCH(quint64, freeMiB);
        QFETCH(bool, cover);
        QFETCH(int, result);
        QFETCH(int, command);
        SetVolumeQueryFunction([=](const QString&, VolumeSpace& space) {
            space.mountPoint = QStringLiteral("/");
            space.totalBytes = quint64(1) << 40;
            space.availableBytes = freeMiB << 20;
            return queryable;
        });
        (*m_store)->m_settings.HandleRecordPath = folder.isEmpty() ? QString() : m_dir.filePath(folder);
        (*m_store)->m_settings.isCover = cover;
        (*m_store)->SaveSettings();
        m_handle->OpenVideo(m_dev, 0, 2, 0, 1, 0);
        (*m_store)->SetChannelRecording(CDataManager::ChannelKey(m_dev, 0), recording);
        m_sent.clear();
        QCOMPARE(m_handle->ToggleRecord(0), result);
        QCOMPARE(Commands(), command ? std::vector<int>{command} : std::vector<int>{});
        if (command) {
            QCOMPARE(m_sent[0].context, 0);
            QCOMPARE(m_sent[0].Word(10), m_dev);
        }
        // A refusal on the drive is told in the notices, in words.
        const QStringList told = Operations();
        if (result == CDeviceViewHandle::LOCAL_NO_DISK_SPACE)
            QCOMPARE(told, QStringList{Tr("Tip.Recording refused on a full drive").arg(m_dir.filePath(folder))});
        else
            QCOMPARE(told, QStringList());
        // A window that shows nothing sends nothing.
        m_sent.clear();
        QCOMPARE(m_handle->ToggleRecord(9), 0);
        QCOMPARE(m_handle->ToggleRecord(64), 0);
        QVERIFY(m_sent.empty());
        (*m_store)->SetChannelRecording(CDataManager::ChannelKey(m_dev, 0), false);
    }

    // Starts on a drive at its limit are refused each time ("Record all" and
    // a window's button alike, so the page's prompt says why), with
    // overwriting on or off; the notice is told once per fall of the drive,
    // and again after the drive had room.
    void refusalToldOncePerFall_data()
    {
        QTest::addColumn<bool>("cover");
        QTest::addColumn<QString>("presses");   // per press: t toggle, a all; the free MiB then
        QTest::addColumn<QString>("results");
        QTest::addColumn<QString>("notices");   // notices told after each press
        QTest::newRow("full, full, room, full") << false << "t1 a1 t100 a1" << "-2 -2 0 -2" << "1 1 1 2";
        QTest::newRow("overwriting: full thrice") << true << "a1 t1 a1" << "-2 -2 -2" << "1 1 1";
        QTest::newRow("room first") << false << "t100 a1 a1" << "0 -2 -2" << "0 1 1";
    }
    void refusalToldOncePerFall()
    {
        const TextsWithPlaces texts;
        QFETCH(bool, cover);
        QFETCH(QString, presses);
        QFETCH(QString, results);
        QFETCH(QString, notices);
        const QStringList press = presses.split(' ');
        const QStringList result = results.split(' ');
        const QStringList notice = notices.split(' ');
        quint64 freeMiB = 100;
        SetVolumeQueryFunction([&](const QString&, VolumeSpace& space) {
            space.mountPoint = QStringLiteral("/");
            space.totalBytes = quint64(1) << 40;
            space.availableBytes = freeMiB << 20;
            return true;
        });
        (*m_store)->m_settings.HandleRecordPath = m_dir.filePath(QStringLiteral("rec"));
        (*m_store)->m_settings.isCover = cover;
        (*m_store)->SaveSettings();
        m_handle->OpenVideo(m_dev, 0, 2, 0, 1, 0);
        m_handle->OpenVideo(m_dev, 1, 2, 1, 1, 0);
        for (int i = 0; i < press.size(); ++i) {
            freeMiB = press[i].mid(1).toULongLong();
            for (int ch = 0; ch < 2; ++ch)
                (*m_store)->SetChannelRecording(CDataManager::ChannelKey(m_dev, ch), false);
            m_sent.clear();
            const int r = press[i].startsWith('t') ? m_handle->ToggleRecord(0) : m_handle->StartRecordAll();
            QCOMPARE(r, result[i].toInt());
            QCOMPARE(m_sent.empty(), r != 0);
            QCOMPARE(Operations().size(), notice[i].toInt());
        }
        for (const QString& text : Operations())
            QCOMPARE(text, Tr("Tip.Recording refused on a full drive").arg(m_dir.filePath(QStringLiteral("rec"))));
        SetVolumeQueryFunction(VolumeQueryFunction());
    }

    // A reconnected window that was recording records again only after the
    // check a start passes: refused, nothing is sent, its mark and button go
    // off and the notices say why.
    void resumeRecord_data()
    {
        QTest::addColumn<quint64>("freeMiB");
        QTest::addColumn<bool>("resumed");
        QTest::newRow("room") << quint64(100) << true;
        QTest::newRow("full") << quint64(1) << false;
    }
    void resumeRecord()
    {
        const TextsWithPlaces texts;
        QFETCH(quint64, freeMiB);
        QFETCH(bool, resumed);
        SetVolumeQueryFunction([=](const QString&, VolumeSpace& space) {
            space.mountPoint = QStringLiteral("/");
            space.totalBytes = quint64(1) << 40;
            space.availableBytes = freeMiB << 20;
            return true;
        });
        (*m_store)->m_settings.HandleRecordPath = m_dir.filePath(QStringLiteral("rec"));
        (*m_store)->m_settings.isCover = false;
        (*m_store)->SaveSettings();
        m_handle->OpenVideo(m_dev, 0, 2, 0, 1, 0);
        Wnd(0)->SetRecording(true);
        m_sent.clear();
        m_ui.calls.clear();
        QCOMPARE(m_handle->ResumeRecord(0), resumed ? 0 : int(CDeviceViewHandle::LOCAL_NO_DISK_SPACE));
        QCOMPARE(Commands(), resumed ? std::vector<int>{LMSG_START_RECORD} : std::vector<int>{});
        QCOMPARE(Wnd(0)->Recording(), resumed);
        QCOMPARE(m_ui.Count(QStringLiteral("button 0 1 0")), resumed ? 0 : 1);
        QCOMPARE(Operations().size(), resumed ? 0 : 1);
        SetVolumeQueryFunction(VolumeQueryFunction());
    }

    // The folders of local recordings and pictures are checked before
    // anything is asked of the live module, which would otherwise fail
    // without a word: a folder that cannot be made (a file stands there),
    // none, a relative one, one longer than 255 bytes, and for a picture a
    // path that would pass 255 bytes with the name the module gives it.
    void localFolders_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("record");
        QTest::addColumn<int>("snapshot");
        QTest::newRow("a folder") << "folder" << 0 << 0;
        QTest::newRow("missing parents are made") << "parents" << 0 << 0;
        QTest::newRow("a file stands there") << "file" << -1 << -1;
        QTest::newRow("below a file") << "below file" << -1 << -1;
        QTest::newRow("none set") << "empty" << -1 << -1;
        QTest::newRow("relative") << "relative" << -1 << -1;
        QTest::newRow("a folder of more than 255 bytes") << "long folder" << -3 << -3;
        QTest::newRow("a picture path of more than 255 bytes") << "long picture" << 0 << -3;
    }
    void localFolders()
    {
        QFETCH(QString, kind);
        QFETCH(int, record);
        QFETCH(int, snapshot);
        SetVolumeQueryFunction([](const QString&, VolumeSpace& space) {
            space.mountPoint = QStringLiteral("/");
            space.totalBytes = quint64(1) << 40;
            space.availableBytes = quint64(1) << 30;
            return true;
        });
        const QString file = m_dir.filePath(QStringLiteral("a-file"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QString folder;
        if (kind == "folder")
            folder = m_dir.filePath(QStringLiteral("local"));
        else if (kind == "parents")
            folder = m_dir.filePath(QStringLiteral("x/y/z"));
        else if (kind == "file")
            folder = file;
        else if (kind == "below file")
            folder = file + QStringLiteral("/sub");
        else if (kind == "relative")
            folder = QStringLiteral("local");
        else if (kind == "long folder" || kind == "long picture") {
            // 256 bytes, or 240 (the picture's name then passes 255).
            const int size = kind == "long folder" ? 256 : 240;
            folder = m_dir.path();
            while (folder.size() < size)
                folder += QLatin1Char('/') + QString(qMin(100, size - folder.size() - 1), QLatin1Char('d'));
            QCOMPARE(folder.toUtf8().size(), size);
        }
        (*m_store)->m_settings.HandleRecordPath = folder;
        (*m_store)->m_settings.PicturePath = folder;
        (*m_store)->m_settings.isCover = false;
        (*m_store)->SaveSettings();
        m_handle->OpenVideo(m_dev, 0, 2, 0, 1, 0);
        m_handle->HandleDeviceEvent(OpenResult(m_sent.back(), 0));
        QCOMPARE(Wnd(0)->PlayStatus(), 1);
        m_sent.clear();
        QCOMPARE(m_handle->ToggleRecord(0), record);
        QCOMPARE(Commands(), record == 0 ? std::vector<int>{LMSG_START_RECORD} : std::vector<int>{});
        m_sent.clear();
        QCOMPARE(m_handle->StartRecordAll(), record);
        m_sent.clear();
        QCOMPARE(m_handle->Snapshot(0, m_dir.filePath(QStringLiteral("page.jpg")), 0), snapshot);
        QCOMPARE(Commands(), snapshot == 0 ? std::vector<int>{LMSG_SNAPSHOT} : std::vector<int>{});
        if (kind == "folder" || kind == "parents")
            QVERIFY(QFileInfo(folder).isDir());
        // A window without video: nothing to take, nothing sent.
        m_sent.clear();
        QCOMPARE(m_handle->Snapshot(5, QString(), 0), 1);
        QVERIFY(m_sent.empty());
        (*m_store)->m_settings.HandleRecordPath.clear();
        (*m_store)->m_settings.PicturePath.clear();
        (*m_store)->SaveSettings();
    }

    void recordFileClosed_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("stillRecording");
        QTest::addColumn<bool>("fileKept");
        QTest::addColumn<int>("indexedKiB");
        QTest::newRow("stopped, 1024 bytes: deleted") << 0 << 1024 << false << false << -1;
        QTest::newRow("split, 1025 bytes: 1 KiB, recording goes on") << 1 << 1025 << true << true << 1;
        QTest::newRow("disk full: stops") << 2 << 4096 << false << true << 4;
        QTest::newRow("device removed: stops, no icon") << 3 << 4096 << false << true << 4;
    }
    void recordFileClosed()
    {
        QFETCH(int, reason);
        QFETCH(int, bytes);
        QFETCH(bool, stillRecording);
        QFETCH(bool, fileKept);
        QFETCH(int, indexedKiB);
        m_handle->OpenVideo(m_dev, 0, 2, 0, 1, 0);
        (*m_store)->SetChannelRecording(CDataManager::ChannelKey(m_dev, 0), true);
        const QString folder = m_dir.filePath("records");
        QDir().mkpath(folder);
        const QString name = QStringLiteral("file-%1.h264").arg(reason);
        QVERIFY(WriteBytes(folder + "/" + name, bytes, 'x'));
        QCOMPARE(m_handle->HandleDeviceEvent(
                     FileClosed(reason, 1700000000 + reason * 100, 1700000050 + reason * 100, folder, name)),
                 0);
        QCOMPARE((*m_store)->IsChannelRecording(CDataManager::ChannelKey(m_dev, 0)), stillRecording);
        QCOMPARE(Wnd(0)->Recording(), stillRecording);
        QCOMPARE(QFile::exists(folder + "/" + name), fileKept);
        QCOMPARE(m_ui.Count("channel icon") > 0, reason != 3);
        std::vector<RecordFileInfo> rows(64);
        const int found = m_index->Search(IndexQuery(0, 4, false, 64), rows.data());
        int kib = -1;
        for (int i = 0; i < found && i < 64; ++i)
            if (QString::fromUtf8(rows[size_t(i)].fileName).endsWith(name)) {
                kib = rows[size_t(i)].sizeKiB;
                QCOMPARE(int(rows[size_t(i)].recordType), 4);
                QCOMPARE(rows[size_t(i)].startTime, 1700000000 + reason * 100);
            }
        QCOMPARE(kib, indexedKiB);
    }

    // A recording closed and a snapshot taken while the drive of the index
    // is full: their rows are kept and written once there is room, and the
    // search finds both; the files stay.
    void filesIndexedOnceTheIndexHasRoom()
    {
        const QString bin = m_dir.filePath("full/bin");
        QVERIFY(QDir().mkpath(bin));
        SmallDrive::Drive drive;
        if (!SmallDrive::Unavailable().isEmpty() || !drive.Mount(m_dir.filePath("full/User"), 4096))
            QSKIP(qPrintable(SmallDrive::Unavailable() + drive.Error()));
        std::unique_ptr<CStorageIndex> index(new CStorageIndex(bin, QStringLiteral("viewhandle_full")));
        QVERIFY(index->IsOpen());
        // One try while the drive is full, no more: the index's own thread
        // for kept rows would otherwise try again and again beside the count
        // below.
        index->Db().File().SetRetryMs(600000);
        m_handle->SetStorageIndex(index.get());
        QVERIFY(drive.Fill());

        m_handle->OpenVideo(m_dev, 0, 2, 0, 1, 0);
        (*m_store)->SetChannelRecording(CDataManager::ChannelKey(m_dev, 0), true);
        const QString folder = m_dir.filePath("full-records");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(WriteBytes(folder + "/while-full.h264", 4096, 'v'));
        QCOMPARE(m_handle->HandleDeviceEvent(FileClosed(0, 1700005000, 1700005060, folder, "while-full.h264")), 0);
        const QString picture = folder + "/while-full.jpg";
        QVERIFY(WriteBytes(picture, 3000, 'j'));
        QCOMPARE(m_handle->HandleDeviceEvent(SnapshotTaken(0, 14, 1700005030, picture)), 0);
        // The thread's first try takes the kept rows out while it writes and
        // puts them back when the drive refuses them.
        QTRY_COMPARE(index->Db().File().KeptCount(), size_t(2));

        drive.Empty();
        index->Db().File().Retry(true);
        std::vector<RecordFileInfo> rows(8);
        QCOMPARE(index->Search(IndexQuery(0, 4, false, 8), rows.data()), 1);
        QCOMPARE(QString::fromUtf8(rows[0].fileName), folder + "/while-full.h264");
        QCOMPARE(rows[0].endTime, 1700005060);
        QCOMPARE(index->Search(IndexQuery(0, 14, true, 8), rows.data()), 1);
        QCOMPARE(QString::fromUtf8(rows[0].fileName), picture);
        m_handle->SetStorageIndex(m_index.get());
        CStorageIndex::DeleteWhenStopped(index.release());
    }

    void alarmLinkage_data()
    {
        QTest::addColumn<bool>("popup");
        QTest::addColumn<bool>("popDialog");
        QTest::addColumn<bool>("popEmap");
        QTest::addColumn<bool>("emap");
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("no pop-up: nothing") << false << true << true << true << 1 << QStringList();
        QTest::newRow("start, both pop") << true << true << true << true << 1
                                         << QStringList{"show popup", "link video", "show map", "map alarm"};
        QTest::newRow("start, no popping") << true << false << false << true << 1
                                           << QStringList{"link video", "map alarm"};
        QTest::newRow("start, no map item") << true << true << true << false << 1
                                            << QStringList{"show popup", "link video"};
        QTest::newRow("end: the map only") << true << true << true << true << 0 << QStringList{"map alarm"};
    }
    void alarmLinkage()
    {
        QFETCH(bool, popup);
        QFETCH(bool, popDialog);
        QFETCH(bool, popEmap);
        QFETCH(bool, emap);
        QFETCH(int, state);
        QFETCH(QStringList, calls);
        (*m_store)->m_settings.PopDialog = popDialog;
        (*m_store)->m_settings.PopEmap = popEmap;
        m_ui.popup = popup;
        PendingLinkage l;
        l.device = m_dev;
        l.channel = 1;
        l.alarmType = 2;
        l.linkItem = std::make_shared<CAlarmLinkItem>(uint16_t(2));
        l.linkItem->Emap = emap ? 1 : 0;
        std::weak_ptr<CAlarmLinkItem> item = l.linkItem;
        const int id = CAppContext::Instance()->AddPendingLinkage(l);
        l.linkItem.reset();
        LogicMsg n = Notice(LMSG_ALARM_LINKAGE, m_dev);
        n.SetWord(4, id);
        n.SetWord(6, state);
        QCOMPARE(m_handle->HandleDeviceEvent(n), 0);
        QStringList seen;
        for (const QString& c : m_ui.calls)
            for (const char* p : {"show popup", "link video", "show map", "map alarm"})
                if (c.startsWith(QLatin1String(p)))
                    seen << QString::fromLatin1(p);
        QCOMPARE(seen, calls);
        QVERIFY2(item.expired(), "the copy of the link item is freed");
        // The id is gone now.
        QCOMPARE(m_handle->HandleDeviceEvent(n), -1);
        m_ui.popup = true;
    }

    void snapshotKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("stored");
        QTest::newRow("manual 14") << 14 << 14;
        QTest::newRow("15 as 11") << 15 << 11;
        QTest::newRow("16 as 11") << 16 << 11;
    }
    void snapshotKinds()
    {
        QFETCH(int, kind);
        QFETCH(int, stored);
        const QString path = m_dir.filePath(QStringLiteral("pic-%1.jpg").arg(kind));
        QVERIFY(WriteBytes(path, 3000, 'j'));
        const LogicMsg n = SnapshotTaken(1, kind, 1700001000 + kind, path);
        QCOMPARE(m_handle->HandleDeviceEvent(n), 0);
        std::vector<RecordFileInfo> rows(16);
        const int found = m_index->Search(IndexQuery(1, stored, true, 16), rows.data());
        bool seen = false;
        for (int i = 0; i < found && i < 16; ++i)
            if (QString::fromUtf8(rows[size_t(i)].fileName) == path) {
                seen = true;
                QCOMPARE(int(rows[size_t(i)].recordType), stored);
                QCOMPARE(rows[size_t(i)].startTime, 1700001000 + kind);
                QCOMPARE(rows[size_t(i)].sizeKiB, 2);
            }
        QVERIFY(seen);
        // A failed snapshot is not entered.
        LogicMsg failed = n;
        failed.result = -1;
        qstrncpy(failed.area1, m_dir.filePath("missing.jpg").toUtf8().constData(), sizeof(failed.area1));
        QCOMPARE(m_handle->HandleDeviceEvent(failed), 0);
    }

    // ---- PTZ of the active window ----
    void ptzTable_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("speed");
        QTest::addColumn<int>("running");   // the channel's running action (-1: no stored state)
        QTest::addColumn<int>("command");   // 0: nothing sent
        QTest::addColumn<int>("w5");
        QTest::addColumn<int>("w6");
        QTest::addColumn<int>("w12");
        // The hub's speed is 6, its preset 7, its cruise 3.
        QTest::newRow("up, speed 5") << 0 << 0 << 5 << -1 << 259 << 0 << 5 << 0;
        QTest::newRow("down-right stop, hub speed") << 35 << 1 << 0 << -1 << 259 << 35 << 6 << 1;
        QTest::newRow("zoom in") << 4 << 0 << 2 << -1 << 260 << 4 << 2 << 0;
        QTest::newRow("iris close stop") << 9 << 1 << 0 << -1 << 260 << 9 << 6 << 1;
        QTest::newRow("go to preset") << 11 << 0 << 0 << -1 << 261 << 11 << 7 << 0;
        QTest::newRow("go to preset, release") << 11 << 1 << 0 << -1 << 0 << 0 << 0 << 0;
        QTest::newRow("run cruise stop") << 14 << 1 << 0 << -1 << 261 << 14 << 3 << 1;
        QTest::newRow("wiper on") << 15 << 0 << 0 << -1 << 261 << 53 << 1 << 0;
        QTest::newRow("wiper off") << 15 << 1 << 0 << -1 << 261 << 54 << 1 << 0;
        QTest::newRow("light on") << 16 << 0 << 0 << -1 << 261 << 53 << 2 << 0;
        QTest::newRow("auto pan starts") << 40 << 0 << 0 << 0 << 261 << 40 << 0 << 0;
        QTest::newRow("auto pan running stops") << 40 << 0 << 0 << 4 << 261 << 41 << 0 << 0;
        QTest::newRow("line scan starts") << 44 << 0 << 0 << 2 << 261 << 44 << 1 << 0;
        QTest::newRow("line scan running stops") << 44 << 0 << 0 << 1 << 261 << 45 << 1 << 0;
        QTest::newRow("pattern running stops") << 48 << 0 << 0 << 2 << 261 << 49 << 1 << 0;
        QTest::newRow("pattern starts") << 48 << 0 << 0 << -1 << 261 << 48 << 1 << 0;
        QTest::newRow("left limit") << 42 << 0 << 0 << -1 << 261 << 42 << 1 << 0;
        QTest::newRow("aux off") << 54 << 0 << 0 << -1 << 261 << 54 << 1 << 0;
        QTest::newRow("get presets: nothing") << 10 << 0 << 0 << -1 << 0 << 0 << 0 << 0;
        QTest::newRow("set preset: nothing") << 12 << 0 << 0 << -1 << 0 << 0 << 0 << 0;
        QTest::newRow("auto pan stop code: nothing") << 41 << 0 << 0 << -1 << 0 << 0 << 0 << 0;
        QTest::newRow("51: nothing") << 51 << 0 << 0 << -1 << 0 << 0 << 0 << 0;
        QTest::newRow("out of range: nothing") << 55 << 0 << 0 << -1 << 0 << 0 << 0 << 0;
        QTest::newRow("negative: nothing") << -1 << 0 << 0 << -1 << 0 << 0 << 0 << 0;
    }
    void ptzTable()
    {
        QFETCH(int, code);
        QFETCH(int, stop);
        QFETCH(int, speed);
        QFETCH(int, running);
        QFETCH(int, command);
        QFETCH(int, w5);
        QFETCH(int, w6);
        QFETCH(int, w12);
        CAppContext* hub = CAppContext::Instance();
        hub->m_ptzSpeed = 6;
        hub->m_ptzPreset = 7;
        hub->m_ptzCruise = 3;
        hub->m_activeLiveWnd = 2;
        const QByteArray key = CDataManager::ChannelKey(m_dev, 1);
        PtzToggleState toggle;
        toggle.Word[PTZ_TOGGLE_ACTION] = running < 0 ? 0 : running;
        (*m_store)->SetPtzToggleState(key, toggle);
        m_handle->OpenVideo(m_dev, 1, 2, 2, 1, 0);
        m_sent.clear();
        QCOMPARE(m_handle->SendPtz(code, stop, speed), command != 0);
        if (command == 0) {
            QVERIFY(m_sent.empty());
            return;
        }
        QCOMPARE(m_sent.size(), size_t(1));
        const LogicMsg& m = m_sent[0];
        QCOMPARE(m.command, command);
        QCOMPARE(m.kind, int(LMSG_KIND_REQUEST));
        QCOMPARE(m.Word(10), m_dev);
        QCOMPARE(m.Word(4), 1);
        QCOMPARE(m.Word(5), w5);
        QCOMPARE(m.Word(6), w6);
        QCOMPARE(m.Word(12), w12);
    }
    // Without an open active window nothing is sent.
    void ptzNeedsAnOpenActiveWindow_data()
    {
        QTest::addColumn<int>("active");
        QTest::newRow("closed window") << 5;
        QTest::newRow("no active window") << -1;
        QTest::newRow("beyond the grid") << 64;
    }
    void ptzNeedsAnOpenActiveWindow()
    {
        QFETCH(int, active);
        CAppContext::Instance()->m_activeLiveWnd = active;
        QVERIFY(!m_handle->SendPtz(0, 0, 5));
        QVERIFY(!m_handle->SetVideoColor(1, 2, 3, 4));
        QVERIFY(m_sent.empty());
    }

    // ---- picture values ----
    // 166 carries saturation in the context word and hue in the sequence
    // word, where the live module reads them; 167 asks for the values.
    void videoColor()
    {
        CAppContext::Instance()->m_activeLiveWnd = 1;
        m_handle->OpenVideo(m_dev, 2, 2, 1, 1, 0);
        m_sent.clear();
        QVERIFY(m_handle->SetVideoColor(11, 22, 33, 44));
        QVERIFY(m_handle->RequestVideoColor(Wnd(1)));
        QCOMPARE(Commands(), (std::vector<int>{LMSG_SET_VIDEO_COLOR, LMSG_GET_VIDEO_COLOR}));
        const LogicMsg& set = m_sent[0];
        QCOMPARE(set.kind, int(LMSG_KIND_NOTIFY));
        QCOMPARE(set.Word(10), m_dev);
        QCOMPARE(set.Word(4), 2);
        QCOMPARE(set.Word(5), 11);
        QCOMPARE(set.Word(6), 22);
        QCOMPARE(set.Word(142), 33);
        QCOMPARE(set.Word(2), 44);
        QCOMPARE(m_sent[1].Word(10), m_dev);
        QCOMPARE(m_sent[1].Word(4), 2);
        // A window that plays nothing asks nothing.
        QVERIFY(!m_handle->RequestVideoColor(Wnd(9)));
        QVERIFY(!m_handle->RequestVideoColor(nullptr));
        QCOMPARE(m_sent.size(), size_t(2));
    }

    // ---- exchanging two windows ----
    void exchange_data()
    {
        QTest::addColumn<bool>("sourceOpen");
        QTest::addColumn<bool>("destinationOpen");
        QTest::addColumn<QStringList>("resets");
        QTest::newRow("both play") << true << true << QStringList();
        QTest::newRow("destination empty") << true << false << QStringList{"reset 4 0"};
        QTest::newRow("source empty") << false << true << QStringList{"reset 5 0"};
    }
    void exchange()
    {
        QFETCH(bool, sourceOpen);
        QFETCH(bool, destinationOpen);
        QFETCH(QStringList, resets);
        if (sourceOpen)
            m_handle->OpenVideo(m_dev, 0, 2, 4, 1, 0);
        if (destinationOpen)
            m_handle->OpenVideo(m_dev, 1, 2, 5, 1, 0);
        Wnd(4)->SetTitle(QStringLiteral("A"));
        Wnd(5)->SetTitle(QStringLiteral("B"));
        m_sent.clear();
        m_ui.calls.clear();
        QVERIFY(m_handle->ExchangeWindows(4, 5));
        QCOMPARE(Commands(), std::vector<int>{LMSG_EXCHANGE_WINDOWS});
        const LogicMsg request = m_sent[0];
        QCOMPARE(request.Word(10), 4);
        QCOMPARE(request.Word(11), 5);
        QCOMPARE(request.Word(4), sourceOpen ? m_dev : 0);
        QCOMPARE(request.Word(5), destinationOpen ? m_dev : 0);
        QCOMPARE(request.Word(6), 0);
        QCOMPARE(request.Word(7), destinationOpen ? 1 : 0);
        // Nothing changes before the answer.
        QCOMPARE(Wnd(4)->State(), sourceOpen ? 1 : 0);

        m_handle->OnResponse(request, Answer(request, 0));
        QCOMPARE(Wnd(4)->State(), destinationOpen ? 1 : 0);
        QCOMPARE(Wnd(5)->State(), sourceOpen ? 1 : 0);
        if (destinationOpen)
            QCOMPARE(Wnd(4)->Channel(), 1);
        if (sourceOpen)
            QCOMPARE(Wnd(5)->Channel(), 0);
        QStringList seen;
        for (const QString& c : m_ui.calls)
            if (c.startsWith("reset"))
                seen << c;
        QCOMPARE(seen, resets);
        const int active = m_ui.calls.indexOf("active 5");
        QVERIFY(active >= 0);
        // Titles follow the pictures, the source window first.
        QCOMPARE(m_ui.calls.mid(active + 1), (QStringList{"title 4 0 B", "title 5 0 A"}));
    }
    void exchangeRefusals_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("destination");
        QTest::newRow("same window") << 3 << 3;
        QTest::newRow("beyond the grid") << 0 << 64;
        QTest::newRow("negative") << -1 << 2;
    }
    void exchangeRefusals()
    {
        QFETCH(int, source);
        QFETCH(int, destination);
        QVERIFY(!m_handle->ExchangeWindows(source, destination));
        QVERIFY(m_sent.empty());
        // An answer naming such windows changes nothing.
        LogicMsg kept = Notice(LMSG_EXCHANGE_WINDOWS, source);
        kept.kind = LMSG_KIND_REQUEST;
        kept.SetWord(11, destination);
        m_handle->OnResponse(kept, Answer(kept, 0));
        QVERIFY(m_ui.calls.isEmpty());
    }

    // ---- decode mode ----
    void decodeMode_data()
    {
        QTest::addColumn<int>("stream");
        QTest::addColumn<int>("flag");   // the channel extra's flag (-1: no record)
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("sends");
        QTest::newRow("main stream, flag set, mode 3") << 1 << 1 << 3 << true;
        QTest::newRow("main stream, flag set, mode 2") << 1 << 1 << 2 << true;
        QTest::newRow("sub stream") << 2 << 1 << 3 << false;
        QTest::newRow("flag clear") << 1 << 0 << 3 << false;
        QTest::newRow("no extra record") << 1 << -1 << 3 << false;
    }
    void decodeMode()
    {
        QFETCH(int, stream);
        QFETCH(int, flag);
        QFETCH(int, mode);
        QFETCH(bool, sends);
        const int channel = flag < 0 ? 3 : 2;
        if (flag >= 0) {
            ChannelExtra extra;
            extra.Data[0] = uint8_t(flag);
            std::memcpy(extra.Data + 4, "secret-password!", 16);   // 16 bytes, no terminator
            (*m_store)->SetChannelExtra(m_dev, channel, extra);
        }
        m_handle->OpenVideo(m_dev, channel, stream, 63, 1, 0);
        m_handle->OpenVideo(m_dev, 0, 2, 0, 1, 0);   // the partner of window 63 plays
        m_sent.clear();
        QCOMPARE(m_handle->SetDecodeMode(m_dev, channel, 63, mode), sends);
        if (!sends) {
            QVERIFY(m_sent.empty());
            return;
        }
        const std::vector<int> expected = mode == 3
            ? std::vector<int>{LMSG_CLOSE_WINDOW_VIDEO, LMSG_SET_DECODE_PASSWORD}
            : std::vector<int>{LMSG_SET_DECODE_PASSWORD};
        QCOMPARE(Commands(), expected);
        const LogicMsg& m = m_sent.back();
        QCOMPARE(m.Word(10), m_dev);
        QCOMPARE(m.Word(4), channel);
        QCOMPARE(m.Word(5), mode);
        QCOMPARE(m.Word(6), 63);
        QCOMPARE(QByteArray(m.area1, 16), QByteArray("secret-password!"));
        QCOMPARE(int(uint8_t(m.area1[16])), 1);
        QVERIFY(m_ui.Count("message 63 0") == 1);
        if (mode == 3) {
            QCOMPARE(m.Word(12), 0);   // 63 wraps to 0
            QCOMPARE(Wnd(63)->LinkWnd(), Wnd(0));
            QVERIFY(Wnd(63)->LinkMaster());
            QCOMPARE(Wnd(0)->LinkWnd(), Wnd(63));
            QCOMPARE(Wnd(0)->State(), 0);
            // Another mode ends the link; the partner window stops showing
            // the channel (152 for it, the stream stays for window 63).
            m_sent.clear();
            QVERIFY(m_handle->SetDecodeMode(m_dev, channel, 63, 1));
            QVERIFY(Wnd(63)->LinkWnd() == nullptr);
            QVERIFY(Wnd(0)->LinkWnd() == nullptr);
            QCOMPARE(Commands(), (std::vector<int>{LMSG_CLOSE_WINDOW_VIDEO, LMSG_SET_DECODE_PASSWORD}));
            QCOMPARE(m_sent[0].Word(10), m_dev);
            QCOMPARE(m_sent[0].Word(4), channel);
            QCOMPARE(m_sent[0].Word(5), 0);
            QCOMPARE(m_sent[0].Word(6), 0);
            QCOMPARE(Wnd(63)->State(), 1);
        }
        Wnd(63)->SetLinkWnd(nullptr);
        Wnd(0)->SetLinkWnd(nullptr);
    }
    void decodeModeAnswer_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("w8");
        QTest::addColumn<int>("w9");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("own window (active)") << 0 << 5 << 0
                                             << QStringList{"button 6 1 1", "button 6 4 0", "fresh 6"};
        QTest::newRow("linked pair") << 0 << 5 << 9
                                     << QStringList{"button 6 1 1", "button 6 4 0", "button 7 1 0", "button 7 4 0",
                                                    "fresh 6"};
        QTest::newRow("refused") << -1 << 5 << 9 << QStringList();
        QTest::newRow("no window words") << 0 << 0 << 0 << QStringList();
    }
    void decodeModeAnswer()
    {
        QFETCH(int, result);
        QFETCH(int, w8);
        QFETCH(int, w9);
        QFETCH(QStringList, calls);
        CAppContext::Instance()->m_activeLiveWnd = 6;
        Wnd(6)->SetRecording(true);
        LogicMsg kept = Notice(LMSG_SET_DECODE_PASSWORD, m_dev);
        kept.kind = LMSG_KIND_REQUEST;
        kept.SetWord(6, 6);
        kept.SetWord(8, w8);
        kept.SetWord(9, w9);
        kept.SetWord(12, 7);
        m_handle->OnResponse(kept, Answer(kept, result));
        QCOMPARE(m_ui.calls, calls);
    }

    // ---- closing everything, the camera answer, a replayed open ----
    void closeAllPreviewWindows()
    {
        m_handle->OpenVideo(m_dev, 0, 2, 0, 1, 0);
        m_handle->OpenVideo(m_dev, 1, 2, 7, 3, 0);
        m_sent.clear();
        m_handle->CloseAllPreviewWindows();
        QCOMPARE(Commands(), (std::vector<int>{LMSG_CLOSE_WINDOW_VIDEO, LMSG_CLOSE_WINDOW_VIDEO}));
        QCOMPARE(m_sent[0].Word(5), 0);
        QCOMPARE(m_sent[1].Word(5), 7);
        QCOMPARE(m_sent[1].Word(7), 3);
        for (const LogicMsg& m : m_sent) {
            QCOMPARE(m.Word(6), 1);
            QCOMPARE(m.Word(8), 0);
        }
        QCOMPARE(Wnd(0)->State(), 0);
        QCOMPARE(Wnd(7)->State(), 0);
    }
    void closeCameraAnswer()
    {
        m_handle->OpenVideo(m_dev, 1, 2, 2, 1, 0);
        LogicMsg kept = Notice(LMSG_CLOSE_CAMERA_VIDEO, m_dev);
        kept.kind = LMSG_KIND_REQUEST;
        kept.SetWord(4, 1);
        m_handle->OnResponse(kept, Answer(kept, 0));
        QCOMPARE(m_ui.Count(QStringLiteral("channel icon %1 1 1").arg(m_dev)), 1);
        QCOMPARE(m_ui.Count("reset"), CPlayWndTable::kPreviewCount - 1);
        QCOMPARE(m_ui.Count("reset 2 0"), 0);
    }
    void stopCameraRecord()
    {
        m_handle->OpenVideo(m_dev, 2, 2, 6, 1, 0);
        m_sent.clear();
        m_handle->StopCameraRecord(m_dev, 2);
        QCOMPARE(Commands(), std::vector<int>{LMSG_STOP_RECORD});
        QCOMPARE(m_sent[0].Word(10), m_dev);
        QCOMPARE(m_sent[0].Word(4), 2);
        QCOMPARE(m_sent[0].context, 6);
        // Its answer updates the window that shows the channel; with no such
        // window none is touched.
        (*m_store)->SetChannelRecording(CDataManager::ChannelKey(m_dev, 2), false);
        Wnd(6)->SetRecording(true);
        m_handle->OnResponse(m_sent[0], Answer(m_sent[0], 0));
        QVERIFY(!Wnd(6)->Recording());
        QCOMPARE(m_ui.Count("button 6 1 0"), 1);
        m_handle->CloseWindow(6, 1);
        m_sent.clear();
        m_ui.calls.clear();
        m_handle->OpenVideo(m_dev, 1, 2, 0, 1, 0);
        Wnd(0)->SetRecording(true);
        m_handle->StopCameraRecord(m_dev, 2);
        QCOMPARE(m_sent.back().context, -1);
        m_handle->OnResponse(m_sent.back(), Answer(m_sent.back(), 0));
        QVERIFY(Wnd(0)->Recording());
        QCOMPARE(m_ui.Count("button"), 0);
        QCOMPARE(m_ui.Count("fresh"), 0);
    }
    // The answer to a talk start: a refusal sets the talk device back to 0
    // (the menu offers the start again) and the operator is told why, also
    // when the answer comes back before the start's send has returned.
    void talkStartAnswer_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("atOnce");   // answered inside the send
        QTest::newRow("started") << 0 << int(TALK_FAIL_NONE) << false;
        QTest::newRow("no microphone") << -3 << int(TALK_FAIL_CAPTURE) << false;
        QTest::newRow("device refused") << -3 << int(TALK_FAIL_REFUSED) << false;
        QTest::newRow("another talk runs") << -2 << int(TALK_FAIL_BUSY) << false;
        QTest::newRow("no microphone, answered at once") << -3 << int(TALK_FAIL_CAPTURE) << true;
    }
    void talkStartAnswer()
    {
        QFETCH(int, result);
        QFETCH(int, reason);
        QFETCH(bool, atOnce);
        CDeviceViewHandle* handle = m_handle.get();
        std::unique_ptr<CDeviceViewHandle> quick;
        if (atOnce) {
            quick.reset(new CDeviceViewHandle(
                [&quick, result, reason](LogicMsg& m) {
                    LogicMsg answer = m;
                    answer.kind = LMSG_KIND_RESPONSE;
                    answer.result = result;
                    answer.SetWord(LW_TALK_REASON, reason);
                    quick->OnResponse(m, answer);
                    return 0;
                },
                &m_ui));
            handle = quick.get();
        }
        CAppContext::Instance()->m_talkDevice = 0;
        handle->StartTalk(m_dev, 2);
        if (!atOnce) {
            QCOMPARE(Commands(), std::vector<int>{LMSG_START_TALK});
            QCOMPARE(CAppContext::Instance()->m_talkDevice.load(), m_dev);
            LogicMsg answer = Answer(m_sent[0], result);
            answer.SetWord(LW_TALK_REASON, reason);
            handle->OnResponse(m_sent[0], answer);
        }
        QCOMPARE(CAppContext::Instance()->m_talkDevice.load(), result == 0 ? m_dev : 0);
        QCOMPARE(m_ui.Count(QStringLiteral("talk not started %1 %2 %3").arg(m_dev).arg(result).arg(reason)),
                 result == 0 ? 0 : 1);
        QCOMPARE(m_ui.Count(QStringLiteral("talk not started")), result == 0 ? 0 : 1);
        CAppContext::Instance()->m_talkDevice = 0;
    }

    void replayParkedOpenBy272_data()
    {
        QTest::addColumn<bool>("parked");
        QTest::newRow("parked open") << true;
        QTest::newRow("unknown key") << false;
    }
    void replayParkedOpenBy272()
    {
        QFETCH(bool, parked);
        LogicMsg open = Notice(LMSG_OPEN_VIDEO, m_dev);
        open.SetWord(4, 1);
        open.SetWord(5, 2);
        open.SetWord(6, 1);
        open.SetWord(12, 8);
        open.SetWord(13, 1);
        const int key = parked ? m_handle->ParkOpenRequest(open) : 4711;
        LogicMsg kept = Notice(LMSG_GET_CHANNEL_CONFIG, m_dev);
        kept.kind = LMSG_KIND_REQUEST;
        kept.context = key;
        m_handle->OnResponse(kept, Answer(kept, 0));
        QCOMPARE(Commands(), parked ? std::vector<int>{LMSG_OPEN_VIDEO} : std::vector<int>{});
        if (parked) {
            QCOMPARE(m_sent[0].Word(12), 8);
            QCOMPARE(m_sent[0].Word(13), 0);   // never focus 0
            QCOMPARE(m_handle->ParkedCount(), size_t(0));
        }
    }
};

SMALL_DRIVE_TEST_MAIN(TestViewHandle)
#include "tst_view_handle.moc"
