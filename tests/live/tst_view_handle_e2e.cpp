// The device view handle end to end on a display: devsim plays the camera;
// the program tree's catalogue, the real router with its login and live
// modules and the UI bridge's message thread carry the records; the live
// page (its grid, whose surfaces the decode ports draw into) shows them.
// An open of a logged-out camera is parked until the login answer, then
// paints; PTZ of the active window reaches the camera through the
// configuration module and its answers come back; picture values go to the
// player and read back; two windows exchange their streams and both keep
// playing; a recording toggled on and off leaves a file and its row in
// "StoryageInfo.db"; a dropped connection marks the window for reconnection,
// and after the device is back the live page's reconnect timer brings the
// video back.
//
// With VANTOR_E2E_OUT set, screenshots are kept there.
#include <QApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <json/value.h>

#include <memory>
#include <mutex>

#include "core/AppContext.h"
#include "core/PlayWndInfo.h"
#include "core/StorageIndex.h"
#include "core/Tr.h"
#include "device/SdkManager.h"
#include "logic/ConfigAdapterPort.h"
#include "logic/ConfigureMdl.h"
#include "logic/DeviceViewHandle.h"
#include "logic/LogicMdl.h"
#include "logic/LoginRequests.h"
#include "logic/UiMsgBridge.h"
#include "media/DecodePortPool.h"
#include "media/MediaEnvironment.h"
#include "pages/live/DisplayWidget.h"
#include "pages/live/LiveGrid.h"
#include "platform/DiskSpace.h"
#include "standins/simlink/SimLink.h"
#include "tests/common/DistEnvironments.h"
#include "tests/devsim/DevsimProcess.h"
#include "tests/common/WaitUntil.h"
#include "tests/login/LoginTestUtil.h"

namespace {

const char* kScenario = R"({
  "address": "127.0.0.1",
  "keepAliveTimeoutMs": 30000,
  "devices": [
    {"id": "cam", "kind": "ravn", "user": "admin", "password": "pw", "channels": 2,
     "streams": {"main": {"width": 352, "height": 288, "fps": 10},
                 "sub": {"width": 352, "height": 288, "fps": 10}}}
  ]
})";

int GreyLevels(const QImage& img)
{
    QSet<int> seen;
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3)
            seen.insert(qGray(img.pixel(x, y)));
    return seen.size();
}

// Records what the widgets' side is told (UI message thread).
struct UiLog : IDeviceViewUi {
    std::mutex mutex;
    QStringList calls;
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
    QPointer<CDisplayWidget> page;
    void ResetWnd(int w, int g) override
    {
        Note(QStringLiteral("reset %1 %2").arg(w).arg(g));
        if (g == 0)
            QMetaObject::invokeMethod(page, "slot_resetWnd", Qt::QueuedConnection, Q_ARG(int, w));
    }
    void SetWndMessage(int w, int g, const QString& t) override
    {
        Note(QStringLiteral("message %1 %2 %3").arg(w).arg(g).arg(t));
        QMetaObject::invokeMethod(page, "slot_SetMessage", Qt::QueuedConnection, Q_ARG(int, w), Q_ARG(int, g),
                                  Q_ARG(QString, t));
    }
    void SetWndTitle(int w, int g, const QString& t) override
    {
        Note(QStringLiteral("title %1 %2 %3").arg(w).arg(g).arg(t));
        QMetaObject::invokeMethod(page, "slot_SetWindTitle", Qt::QueuedConnection, Q_ARG(int, w), Q_ARG(int, g),
                                  Q_ARG(QString, t));
    }
    void FreshRtMonitor(int w) override { Note(QStringLiteral("fresh %1").arg(w)); }
    void SetWndBtnState(int w, int b, int s) override { Note(QStringLiteral("button %1 %2 %3").arg(w).arg(b).arg(s)); }
    void RefreshWndBtnStatus(CPlayWndInfo*) override { Note(QStringLiteral("buttons")); }
    void SetChannelImage(int d, int c, int s, bool) override { Note(QStringLiteral("channel icon %1 %2 %3").arg(d).arg(c).arg(s)); }
    void SetDevImage(int d, int s) override { Note(QStringLiteral("device icon %1 %2").arg(d).arg(s)); }
    void DeviceLoggedIn(int d) override { Note(QStringLiteral("logged in %1").arg(d)); }
    void UpdateDevice(int d) override { Note(QStringLiteral("update %1").arg(d)); }
    void DeviceGone(int d, int) override { Note(QStringLiteral("gone %1").arg(d)); }
    void StartReconnectTimer() override
    {
        Note(QStringLiteral("reconnect timer"));
        QMetaObject::invokeMethod(page, "slot_startReconnectTimer", Qt::QueuedConnection);
    }
    void InsertAlarmInfo(const LogicMsg& n) override { Note(QStringLiteral("alarm %1 %2").arg(n.Word(10)).arg(n.Word(5))); }
    void InsertOperateInfo(const LogicMsg& n) override { Note(QStringLiteral("operation %1").arg(QString::fromUtf8(n.area1))); }
    void SetFunctionParam(int, int) override {}
    void LiveNotify(const LogicMsg& m) override { Note(QStringLiteral("live notify %1").arg(m.command)); }
    void SetActiveWnd(int w) override { Note(QStringLiteral("active %1").arg(w)); }
};

} // namespace

class TestViewHandleE2e : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    QTemporaryDir m_tmp;
    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<CUiMsgBridge> m_bridge;
    std::unique_ptr<CDeviceViewHandle> m_handle;
    std::unique_ptr<QWidget> m_top;
    CDisplayWidget* m_page = nullptr;
    UiLog m_ui;
    std::mutex m_mutex;
    std::vector<LogicMsg> m_sent;
    std::vector<LogicMsg> m_events;
    std::vector<LogicMsg> m_responses;
    std::unique_ptr<CStorageIndex> m_index;
    int m_cam = 0;

    Json::Value Status()
    {
        simlink::Link l;
        Json::Value req, rep;
        if (!l.open("127.0.0.1", m_sim.port("control"), 2000, {}))
            return rep;
        req["op"] = "status";
        req["device"] = "cam";
        l.request(req, &rep, 5000);
        return rep["devices"][0];
    }
    // The PTZ commands in the camera's journal.
    std::vector<Json::Value> PtzJournal()
    {
        std::vector<Json::Value> out;
        const Json::Value journal = Status()["ptz"];
        for (Json::ArrayIndex i = 0; i < journal.size(); ++i)
            if (journal[i].isMember("cmd"))
                out.push_back(journal[i]);
        return out;
    }
    // The last answer to a command, or null when none came.
    std::unique_ptr<LogicMsg> LastResponse(int command)
    {
        std::lock_guard<std::mutex> l(m_mutex);
        for (auto it = m_responses.rbegin(); it != m_responses.rend(); ++it)
            if (it->command == command)
                return std::make_unique<LogicMsg>(*it);
        return nullptr;
    }
    int ResponsesOf(int command)
    {
        std::lock_guard<std::mutex> l(m_mutex);
        int n = 0;
        for (const LogicMsg& m : m_responses)
            n += m.command == command ? 1 : 0;
        return n;
    }
    std::unique_ptr<LogicMsg> LastEvent(int command)
    {
        std::lock_guard<std::mutex> l(m_mutex);
        for (auto it = m_events.rbegin(); it != m_events.rend(); ++it)
            if (it->command == command)
                return std::make_unique<LogicMsg>(*it);
        return nullptr;
    }

    int Control(const char* op, const char* device)
    {
        simlink::Link l;
        if (!l.open("127.0.0.1", m_sim.port("control"), 2000, {}))
            return -100;
        Json::Value req;
        req["op"] = op;
        req["device"] = device;
        return l.request(req, nullptr, 5000);
    }
    int SentOf(int command)
    {
        std::lock_guard<std::mutex> l(m_mutex);
        int n = 0;
        for (const LogicMsg& m : m_sent)
            n += m.command == command ? 1 : 0;
        return n;
    }
    int EventsOf(int command)
    {
        std::lock_guard<std::mutex> l(m_mutex);
        int n = 0;
        for (const LogicMsg& m : m_events)
            n += m.command == command ? 1 : 0;
        return n;
    }
    CPlayWndInfo* Wnd(int n) { return CAppContext::Instance()->PreviewWindow(n); }
    QWidget* Surface(int n) { return m_page->Grid()->Surface(n); }
    // The window shows a moving picture.
    bool Painting(int n, int timeoutMs = 30000)
    {
        QImage first;
        return WaitUntil([&] {
            const QImage now = Surface(n)->grab().toImage();
            if (GreyLevels(now) <= 8)
                return false;
            if (first.isNull()) {
                first = now;
                return false;
            }
            return now != first;
        }, timeoutMs);
    }
    void Keep(int n, const QString& name)
    {
        const QString out = qEnvironmentVariable("VANTOR_E2E_OUT");
        if (out.isEmpty())
            return;
        QDir().mkpath(out);
        Surface(n)->grab().save(QDir(out).filePath(name));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_sim.start(kScenario));
        QDir(m_tmp.path()).mkpath("bin");
        QDir(m_tmp.path()).mkpath("User");
        CAppContext::SetApplicationFolder(QDir(m_tmp.path()).filePath("bin"));
        QVERIFY(DistEnvironments::Install());

        m_store.reset(new TestStore);
        m_cam = m_store->AddDevice("127.0.0.1", m_sim.devicePort("cam"), 0);
        (*m_store)->EditDevice(m_cam, [](DEVICE_INFO& d) { DEVICE_INFO::SetText(d.DevName, "Gate"); });

        // The live page: its grid's surfaces are bound to the window records.
        m_top.reset(new QWidget);
        m_top->resize(800, 640);
        m_page = new CDisplayWidget(m_top.get());
        m_page->resize(800, 640);
        m_page->setPageNum(4);
        m_top->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_top.get()));
        m_ui.page = m_page;

        CLogicMdl::InstallRouterFactory();
        m_bridge = std::make_unique<CUiMsgBridge>(CAppContext::Instance());
        m_handle = std::make_unique<CDeviceViewHandle>(
            [this](LogicMsg& m) {
                const int r = m_bridge->SendMsgToLogic(m);
                std::lock_guard<std::mutex> l(m_mutex);
                m_sent.push_back(m);
                return r;
            },
            &m_ui);
        m_index.reset(new CStorageIndex(QDir(m_tmp.path()).filePath("bin"), QStringLiteral("viewhandle_e2e")));
        QVERIFY(m_index->IsOpen());
        m_handle->SetStorageIndex(m_index.get());
        // An answer or event is counted once the handle has taken it: they
        // come on the bridge's own thread, and a check that waits for the
        // count reads the window records the handle has just changed.
        m_bridge->SetResponseHandler([this](const LogicMsg& kept, const LogicMsg& response) {
            m_handle->OnResponse(kept, response);
            std::lock_guard<std::mutex> l(m_mutex);
            m_responses.push_back(response);
        });
        m_bridge->SetNotifyHandler([this](const LogicMsg& n) {
            m_handle->OnDeviceEvent(n);
            std::lock_guard<std::mutex> l(m_mutex);
            m_events.push_back(n);
        });
        QCOMPARE(m_bridge->StartWork(), 0);
    }

    void cleanupTestCase()
    {
        if (m_handle) {
            m_handle->CloseCameraVideo(m_cam, 0);
            m_handle->CloseCameraVideo(m_cam, 1);
        }
        QTest::qWait(300);
        if (m_bridge)
            m_bridge->CloseAllWork();
        m_bridge.reset();
        m_handle.reset();
        CStorageIndex::DeleteWhenStopped(m_index.release());
        m_top.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CDecodePortPool::Destroy();
        m_store.reset();
        CAppContext::Release();
        CAppContext::SetApplicationFolder(QString());
        DistEnvironments::Reset();
        QVERIFY(m_sim.stop());
    }

    // A logged-out camera: 202 with the park key and no 161; the login
    // answer replays the open; the open result titles the window, which
    // paints.
    void parkedOpenPaints()
    {
        QCOMPARE((*m_store)->GetDeviceState(m_cam), int(DEVICE_STATE_LOGGED_OUT));
        // On the reconnect list, as the main window puts every device.
        m_handle->AddAutoLogin(m_cam);
        m_handle->OpenVideo(m_cam, 0, 2, 0, 1, 0);
        QCOMPARE(SentOf(LMSG_LOGIN_DEVICE), 1);
        QCOMPARE(SentOf(LMSG_OPEN_VIDEO), 0);
        QCOMPARE(Wnd(0)->State(), 0);
        QVERIFY(WaitUntil([&] { return SentOf(LMSG_OPEN_VIDEO) == 1; }));
        QVERIFY(WaitUntil([&] { return EventsOf(LMSG_OPEN_VIDEO_RESULT) == 1; }));
        QCOMPARE(Wnd(0)->State(), 1);
        QVERIFY(WaitUntil([&] { return m_page->WindowTitle(0).startsWith(QStringLiteral("Gate:")); }));
        QCOMPARE(m_handle->ParkedCount(), size_t(0));
        QVERIFY2(Painting(0), "the window shows the camera's moving picture");
        Keep(0, "view-handle-open.png");
        // The same channel and stream again sends nothing.
        m_handle->OpenVideo(m_cam, 0, 2, 1, 1, 0);
        QCOMPARE(SentOf(LMSG_OPEN_VIDEO), 1);
    }

    // PTZ of the active window goes to the camera through the configuration
    // module (259 moves, 261 toggles an automatic action by the channel's
    // state) and every answer comes back; picture values set with 166 read
    // back through 167 and notification 15.
    void ptzAndPictureValues()
    {
        QCOMPARE(Wnd(0)->State(), 1);
        CAppContext::Instance()->m_activeLiveWnd = 0;
        const size_t before = PtzJournal().size();
        QVERIFY(m_handle->SendPtz(0, 0, 5));
        QVERIFY(m_handle->SendPtz(0, 1, 5));
        QVERIFY(WaitUntil([&] { return ResponsesOf(LMSG_PTZ_MOVE) == 2; }));
        QCOMPARE(LastResponse(LMSG_PTZ_MOVE)->result, 0);
        std::vector<Json::Value> journal = PtzJournal();
        QCOMPARE(journal.size(), before + 2);
        QCOMPARE(journal[before]["channel"].asInt(), 0);
        QCOMPARE(journal[before]["stop"].asBool(), false);
        QCOMPARE(journal[before + 1]["stop"].asBool(), true);

        // Auto pan: the first press starts it, the second stops it.
        QVERIFY(m_handle->SendPtz(40, 0, 0));
        QVERIFY(WaitUntil([&] { return ResponsesOf(LMSG_PTZ_CONTROL_LOGIN) == 1; }));
        QCOMPARE(LastResponse(LMSG_PTZ_CONTROL_LOGIN)->result, 0);
        QCOMPARE(LastResponse(LMSG_PTZ_CONTROL_LOGIN)->Word(5), 40);
        QVERIFY(m_handle->SendPtz(40, 0, 0));
        QVERIFY(WaitUntil([&] { return ResponsesOf(LMSG_PTZ_CONTROL_LOGIN) == 2; }));
        QCOMPARE(LastResponse(LMSG_PTZ_CONTROL_LOGIN)->result, 0);
        QCOMPARE(LastResponse(LMSG_PTZ_CONTROL_LOGIN)->Word(5), 41);
        QCOMPARE(PtzJournal().size(), before + 4);

        // Saturation and hue travel in the context and sequence words.
        QVERIFY(m_handle->SetVideoColor(70, 80, 90, 100));
        QVERIFY(m_handle->RequestVideoColor(Wnd(0)));
        QVERIFY(WaitUntil([&] { return EventsOf(LMSG_VIDEO_COLOR_VALUE) == 1; }));
        const std::unique_ptr<LogicMsg> colour = LastEvent(LMSG_VIDEO_COLOR_VALUE);
        QCOMPARE(colour->Word(10), m_cam);
        QCOMPARE(colour->Word(5), 70);
        QCOMPARE(colour->Word(6), 80);
        QCOMPARE(colour->Word(7), 90);
        QCOMPARE(colour->Word(11), 100);
    }

    // Windows 0 and 1 show channels 0 and 1; after the exchange each shows
    // the other's channel, with its title, and both still paint.
    void exchangeKeepsBothPlaying()
    {
        m_handle->OpenVideo(m_cam, 1, 2, 1, 1, 0);
        QVERIFY(WaitUntil([&] { return EventsOf(LMSG_OPEN_VIDEO_RESULT) == 2; }));
        QVERIFY(WaitUntil([&] { return !m_page->WindowTitle(1).isEmpty(); }));
        QVERIFY(Painting(1));
        const QString title0 = m_page->WindowTitle(0), title1 = m_page->WindowTitle(1);
        QVERIFY(title0 != title1);

        QVERIFY(m_handle->ExchangeWindows(0, 1));
        QVERIFY(WaitUntil([&] { return ResponsesOf(LMSG_EXCHANGE_WINDOWS) == 1; }));
        QCOMPARE(LastResponse(LMSG_EXCHANGE_WINDOWS)->result, 0);
        QCOMPARE(Wnd(0)->Channel(), 1);
        QCOMPARE(Wnd(1)->Channel(), 0);
        QVERIFY(WaitUntil([&] { return m_page->WindowTitle(0) == title1 && m_page->WindowTitle(1) == title0; }));
        QVERIFY(m_ui.Count("active 1") == 1);
        QVERIFY2(Painting(0), "window 0 plays channel 1");
        QVERIFY2(Painting(1), "window 1 plays channel 0");
        Keep(0, "view-handle-exchanged-0.png");
        Keep(1, "view-handle-exchanged-1.png");
        // Back, and window 1 closed again.
        QVERIFY(m_handle->ExchangeWindows(0, 1));
        QVERIFY(WaitUntil([&] { return ResponsesOf(LMSG_EXCHANGE_WINDOWS) == 2; }));
        QCOMPARE(Wnd(0)->Channel(), 0);
        m_handle->CloseWindow(1, 1);
        QVERIFY(WaitUntil([&] { return ResponsesOf(LMSG_CLOSE_WINDOW_VIDEO) >= 1; }));
        QVERIFY2(Painting(0), "window 0 plays channel 0 again");
    }

    // Record toggled on and off in a live window: 157, 158, notification 10
    // and a ManualRecord row for the file in "StoryageInfo.db".
    void recordToggleIndexesTheFile()
    {
        const QString folder = QDir(m_tmp.path()).filePath("ManualRecord");
        QVERIFY(QDir().mkpath(folder));
        (*m_store)->m_settings.HandleRecordPath = folder;
        (*m_store)->m_settings.isCover = false;
        (*m_store)->SaveSettings();
        const QByteArray key = CDataManager::ChannelKey(m_cam, 0);
        const uint32_t begun = uint32_t(time(nullptr));

        QCOMPARE(m_handle->ToggleRecord(0), 0);
        QVERIFY(WaitUntil([&] { return ResponsesOf(LMSG_START_RECORD) == 1; }));
        QCOMPARE(LastResponse(LMSG_START_RECORD)->result, 0);
        QVERIFY((*m_store)->IsChannelRecording(key));
        QVERIFY(WaitUntil([&] { return Wnd(0)->Recording(); }));
        // Let some frames reach the file.
        QVERIFY(WaitUntil([&] {
            const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files);
            return !files.isEmpty() && files.first().size() > 16 * 1024;
        }));

        QCOMPARE(m_handle->ToggleRecord(0), 0);
        QVERIFY(WaitUntil([&] { return EventsOf(LMSG_RECORD_FILE_CLOSED) == 1; }));
        QVERIFY(WaitUntil([&] { return ResponsesOf(LMSG_STOP_RECORD) == 1; }));
        QVERIFY(!(*m_store)->IsChannelRecording(key));
        QVERIFY(WaitUntil([&] { return !Wnd(0)->Recording(); }));
        const std::unique_ptr<LogicMsg> closed = LastEvent(LMSG_RECORD_FILE_CLOSED);
        const QString path = QString::fromUtf8(closed->area2) + QLatin1Char('/') + QString::fromUtf8(closed->area1);
        const QFileInfo file(path);
        QVERIFY2(file.isFile(), qPrintable(path));

        // The row as the file on disk holds it.
        const QString db = QDir(m_tmp.path()).filePath("User/StoryageInfo.db");
        QVERIFY2(QFileInfo(db).isFile(), qPrintable(db));
        {
            QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e_check"));
            c.setDatabaseName(db);
            QVERIFY(c.open());
            // The index writes on its own thread: the row comes shortly
            // after the notification.
            QVERIFY2(WaitUntil([&] {
                QSqlQuery probe(c);
                return probe.prepare(QStringLiteral("SELECT 1 FROM ManualRecord WHERE filePath = ?"))
                       && (probe.addBindValue(path), probe.exec()) && probe.next();
            }), "the closed file has its row");
            QSqlQuery q(c);
            QVERIFY(q.prepare(QStringLiteral("SELECT devID, channelNo, startTime, endTime, recordType, filesize "
                                             "FROM ManualRecord WHERE filePath = ?")));
            q.addBindValue(path);
            QVERIFY(q.exec());
            QVERIFY2(q.next(), "the closed file has its row");
            QCOMPARE(q.value(0).toInt(), m_cam);
            QCOMPARE(q.value(1).toInt(), 0);
            const uint32_t start = q.value(2).toUInt(), end = q.value(3).toUInt();
            QVERIFY(start >= begun - 2 && start <= end && end <= uint32_t(time(nullptr)) + 2);
            QCOMPARE(q.value(4).toInt(), 4);
            QCOMPARE(q.value(5).toLongLong(), file.size() / 1024);
            QVERIFY(!q.next());
            c.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("e2e_check"));
    }

    // devsim drops the connection: 206 (by the lost handle) and 101, the
    // window waits for reconnection; once the device is back the live
    // page's timer reopens it and the picture returns.
    void lostConnectionReconnects()
    {
        QVERIFY(Wnd(0)->State() == 1);
        QCOMPARE(Control("drop", "cam"), 0);
        QVERIFY(WaitUntil([&] { return SentOf(LMSG_DEVICE_REMOVED) >= 1; }));
        QVERIFY(SentOf(LMSG_LOGOUT_DEVICE) >= 1);
        // The handler goes on after the removal has left: the window's
        // reconnection and the disconnection notice follow it.
        QVERIFY(WaitUntil([&] { return m_ui.Count(QStringLiteral("alarm %1 7").arg(m_cam)) >= 1; }));
        QVERIFY(m_ui.Count("reconnect timer") >= 1);
        QVERIFY(Wnd(0)->Reconnect());
        QVERIFY(WaitUntil([&] { return (*m_store)->GetDeviceState(m_cam) == DEVICE_STATE_ONLINE; }, 60000));
        QVERIFY(WaitUntil([&] { return !Wnd(0)->Reconnect(); }, 30000));
        QCOMPARE(Wnd(0)->State(), 1);
        QVERIFY2(Painting(0), "the picture returns after the reconnection");
        Keep(0, "view-handle-reconnected.png");
    }

    // A window that was recording when its connection dropped records again
    // at the reconnection only after the check a start passes: with the
    // record drive at its limit (overwriting off) the picture returns, no
    // recording is asked for, the window's mark and button go off and the
    // notices say why.
    void reconnectOnAFullDriveDoesNotRecord()
    {
        // The texts as their keys with a place for the folder.
        SetTextLookup([](const char* key) { return QString::fromUtf8(key) + QStringLiteral(": %1"); });
        struct Restore {
            ~Restore() { SetTextLookup(nullptr); }
        } restore;
        const QString folder = QDir(m_tmp.path()).filePath("ManualRecord");
        (*m_store)->m_settings.HandleRecordPath = folder;
        (*m_store)->m_settings.isCover = false;
        (*m_store)->SaveSettings();
        QCOMPARE(m_handle->ToggleRecord(0), 0);
        QVERIFY(WaitUntil([&] { return Wnd(0)->Recording(); }));
        const int starts = SentOf(LMSG_START_RECORD);
        const int dropped = SentOf(LMSG_DEVICE_REMOVED);
        QCOMPARE(Control("drop", "cam"), 0);
        QVERIFY(WaitUntil([&] { return SentOf(LMSG_DEVICE_REMOVED) > dropped; }));
        QVERIFY(WaitUntil([&] { return Wnd(0)->Reconnect(); }));
        QVERIFY(Wnd(0)->Recording());   // kept for the reconnection
        const QString tree = m_tmp.path();
        SetVolumeQueryFunction([tree](const QString& path, VolumeSpace& space) {
            space.mountPoint = QStringLiteral("/");
            space.totalBytes = quint64(100) << 30;
            space.availableBytes = (path.startsWith(tree) ? quint64(1) : quint64(100000)) << 20;
            return true;
        });
        QVERIFY(WaitUntil([&] { return (*m_store)->GetDeviceState(m_cam) == DEVICE_STATE_ONLINE; }, 60000));
        QVERIFY(WaitUntil([&] { return !Wnd(0)->Reconnect(); }, 30000));
        QVERIFY2(Painting(0), "the picture returns after the reconnection");
        QVERIFY(WaitUntil([&] { return !Wnd(0)->Recording(); }));
        QCOMPARE(SentOf(LMSG_START_RECORD), starts);
        QVERIFY(m_ui.Count(QStringLiteral("button 0 1 0")) >= 1);
        QCOMPARE(m_ui.Count(QStringLiteral("operation ") + Tr("Tip.Recording refused on a full drive").arg(folder)), 1);
        SetVolumeQueryFunction(VolumeQueryFunction());
    }
};

QTEST_MAIN(TestViewHandleE2e)
#include "tst_view_handle_e2e.moc"
