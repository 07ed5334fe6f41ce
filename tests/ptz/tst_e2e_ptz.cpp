// The camera controls end to end on a display: devsim plays a RavnSDK
// camera; the program tree's catalogue, the real router with its login,
// live and configuration modules and the UI bridge's message thread carry
// the records; the live page shows the camera in window 0 and the PTZ panel,
// its default set-up pop-up and the colour page act on it. Each step ends
// when its answer arrived; devsim's journal shows what reached the camera.
//
// With VANTOR_E2E_OUT set: the panel and the window before and after a
// colour change as pictures, devsim's status as devsim_status.json and the
// outcome as report.json.
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QComboBox>
#include <QTableWidget>
#include <QtTest>

#include <json/value.h>
#include <json/writer.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/PlayWndInfo.h"
#include "device/SdkManager.h"
#include "logic/ConfigAdapterPort.h"
#include "logic/ConfigureMdl.h"
#include "logic/DeviceViewHandle.h"
#include "logic/LogicMdl.h"
#include "logic/LoginRequests.h"
#include "logic/UiDispatchTable.h"
#include "logic/UiMsgBridge.h"
#include "media/DecodePortPool.h"
#include "media/MediaEnvironment.h"
#include "pages/live/DisplayWidget.h"
#include "pages/live/LiveGrid.h"
#include "pages/live/ptz/ColorControlWidget.h"
#include "pages/live/ptz/LiveControlPort.h"
#include "pages/live/ptz/PTZContralWidget.h"
#include "pages/live/ptz/PtzFuncSetWidgetEx.h"
#include "pages/live/ptz/ToolsWidget.h"
#include "standins/simlink/SimLink.h"
#include "tests/common/DistEnvironments.h"
#include "tests/common/ProgramTree.h"
#include "tests/common/WaitUntil.h"
#include "tests/common/XwdImage.h"
#include "tests/e2e/ClientProcess.h"
#include "tests/login/LoginTestUtil.h"
#include "widgets/MySlider.h"
#include "widgets/PTZButtons.h"
#include "widgets/PictureButton.h"
#include "widgets/PushButton.h"

namespace {

// Drives one camera session through widgets and checks it at the device's end. Qt Test runs the
// private slots in declared order and they share the members: the stream opened in window 0 serves
// the pad, preset, cruise and colour steps after it. A click goes through the port to the view
// handle or the bridge; the answer returns on the message thread, is routed to the panel or the
// view handle and then appended to m_responses. Steps wait by counting those answers, then compare
// the simulator's journal entries that lie past an index taken beforehand.
const char* kScenario = R"({
  "address": "127.0.0.1",
  "keepAliveTimeoutMs": 30000,
  "devices": [
    {"id": "cam1", "kind": "ravn", "user": "admin", "password": "pw", "channels": 2,
     "streams": {"main": {"width": 352, "height": 288, "fps": 10},
                 "sub": {"width": 352, "height": 288, "fps": 10}}},
    {"id": "cam2", "kind": "wren", "user": "admin", "password": "pw", "channels": 1,
     "streams": {"main": {"width": 352, "height": 288, "fps": 10},
                 "sub": {"width": 352, "height": 288, "fps": 10}}}
  ]
})";

// Samples every third pixel both ways, which is enough to tell dark from bright: a 352 x 288
// picture gives 118 x 96 = 11328 samples. An empty or null image has no pixels to visit, so n
// stays 0 and the result is 0 instead of a division by zero.
double MeanGrey(const QImage& img)
{
    double sum = 0;
    int n = 0;
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3) {
            sum += qGray(img.pixel(x, y));
            ++n;
        }
    return n ? sum / n : 0;
}

// The centre of a mask's bounding box can lie outside the mask, so the middle one of the region's
// rectangles is taken and its centre used: of 5 rectangles, the one at index 2. Such a rectangle
// is wholly part of the region. A widget without a mask gets its plain centre.
QPoint Inside(QWidget* w)
{
    const QRegion mask = w->mask();
    if (mask.isEmpty())
        return w->rect().center();
    return (*(mask.begin() + mask.rectCount() / 2)).center();
}

// Nothing the widgets' side is told matters here but the live page's calls.
struct PageUi : IDeviceViewUi {
    // Turns null by itself when the page is destroyed. That matters in the clean-up, where the
    // page goes with m_top while the view handle, which holds a pointer to this struct, still
    // exists.
    QPointer<CDisplayWidget> page;
    void ResetWnd(int w, int g) override
    {
        // Queued, so the slot runs from the event loop of the page's thread whichever thread the
        // view handle calls from; the effect shows after events were processed. Calls with a g
        // other than 0 are dropped.
        if (g == 0)
            QMetaObject::invokeMethod(page, "slot_resetWnd", Qt::QueuedConnection, Q_ARG(int, w));
    }
    void SetWndMessage(int, int, const QString&) override {}
    void SetWndTitle(int w, int g, const QString& t) override
    {
        // The slot is found by name and argument types at run time, so a changed signature fails
        // here without a compile error. The title is copied into the queued call and may go out of
        // scope at the caller.
        QMetaObject::invokeMethod(page, "slot_SetWindTitle", Qt::QueuedConnection, Q_ARG(int, w), Q_ARG(int, g),
                                  Q_ARG(QString, t));
    }
    void FreshRtMonitor(int) override {}
    void SetWndBtnState(int, int, int) override {}
    void RefreshWndBtnStatus(CPlayWndInfo*) override {}
    void SetChannelImage(int, int, int, bool) override {}
    void SetDevImage(int, int) override {}
    void DeviceLoggedIn(int) override {}
    void UpdateDevice(int) override {}
    void DeviceGone(int, int) override {}
    void StartReconnectTimer() override {}
    void InsertAlarmInfo(const LogicMsg&) override {}
    void InsertOperateInfo(const LogicMsg&) override {}
    void SetFunctionParam(int, int) override {}
    void LiveNotify(const LogicMsg&) override {}
    void SetActiveWnd(int) override {}
};

// The answers go where the program's dispatch table sends them: the PTZ
// answers to the panel (as the option panel passes them on), the view
// handle's to the view handle; what this test has no page for is dropped.
struct AnswerRows : IUiDispatchTarget {
    // Both functions are called unchecked, and an empty std::function throws, so they have to be
    // set before the bridge starts its work.
    std::function<void(const LogicMsg&, const LogicMsg&)> ptz;
    std::function<void(const LogicMsg&, const LogicMsg&)> view;
    void DeviceViewResponse(const LogicMsg& k, const LogicMsg& r) override { view(k, r); }
    void PtzResponse(const LogicMsg& k, const LogicMsg& r) override { ptz(k, r); }
    void RemoteConfigGetResult(int, int, int, int) override {}
    void RemoteConfigSetResult(int, int, int, int) override {}
    void ConfigureResponse(const LogicMsg&, const LogicMsg&) override {}
    void NetConfigResponse(const LogicMsg&, const LogicMsg&) override {}
    void IpcNetConfigResponse(const LogicMsg&, const LogicMsg&) override {}
    void PlaybackResponse(const LogicMsg&, const LogicMsg&) override {}
    void DeviceEvent(const LogicMsg&) override {}
    void Alarm(const LogicMsg&) override {}
    void AlarmPopup(const LogicMsg&) override {}
    void OperationLog(const LogicMsg&) override {}
    void PlaybackEvent(const LogicMsg&) override {}
    void DeviceInfoChanged(int) override {}
    void LanSearchProgress(int, int, int) override {}
    void AudioVoice(int) override {}
    void LiveWindowMessage(int, int, const QString&) override {}
    void PlaybackWindowMessage(int, const QString&) override {}
    void VideoColor(const LogicMsg&) override {}
};

// The program's port over this test's view handle and send path.
struct E2ePort : ILiveControlPort {
    // Borrowed from the test's unique_ptr. It and send must be set before the port is installed,
    // since the methods below use them without a check.
    CDeviceViewHandle* handle = nullptr;
    std::function<int(LogicMsg&)> send;
    QStringList tips;
    void SendPtz(int code, int flag, int value) override { handle->SendPtz(code, flag, value); }
    int SendToLogic(LogicMsg& msg) override { return send(msg); }
    bool SetVideoColor(int b, int c, int s, int h) override { return handle->SetVideoColor(b, c, s, h); }
    bool RequestVideoColor(CPlayWndInfo* wnd) override { return handle->RequestVideoColor(wnd); }
    void StartBackup(bool) override {}
    void PauseBackup() override {}
    void ResumeBackup() override {}
    void ShowEmap() override {}
    bool HasRight(int) override { return true; }
    void ShowTip(const QString& text) override { tips << text; }
};

} // namespace

class TestE2ePtz : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    QTemporaryDir m_tmp;
    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<CUiMsgBridge> m_bridge;
    std::unique_ptr<CDeviceViewHandle> m_handle;
    std::unique_ptr<QWidget> m_top;
    // The page, the panel and the tools are children of m_top and are deleted with it; the test
    // never deletes them itself.
    CDisplayWidget* m_page = nullptr;
    PTZContralWidget* m_panel = nullptr;
    CToolsWidget* m_tools = nullptr;
    PageUi m_ui;
    E2ePort m_port;
    AnswerRows m_answers;
    std::mutex m_mutex;
    // Appended on the bridge's message thread and read by the test thread, so each access holds
    // m_mutex. It is not cleared between steps; waits therefore compare with a count taken before
    // the action.
    std::vector<LogicMsg> m_responses;
    int m_events15 = 0;
    int m_cam = 0;
    int m_merlin = 0;
    QJsonObject m_report;

    // Opens a new link for each call, so the reply is the simulator's state at that moment. When
    // the link can't be opened the value stays null, and Device and Journal then find nothing: a
    // null value has size 0.
    Json::Value Status()
    {
        simlink::Link l;
        Json::Value req, rep;
        if (!l.open("127.0.0.1", m_sim.port("control"), 2000, {}))
            return rep;
        req["op"] = "status";
        l.request(req, &rep, 5000);
        return rep;
    }
    // Searches the device list by id; an unknown id gives a null value, whose members read as null
    // too.
    Json::Value Device(const char* id = "cam1")
    {
        const Json::Value all = Status()["devices"];
        for (Json::ArrayIndex i = 0; i < all.size(); ++i)
            if (all[i]["id"].asString() == id)
                return all[i];
        return Json::Value();
    }
    // Entries of the "ptz" list without a "cmd" member are left out, so sizes and indexes taken
    // from the result count commands and not raw journal lines.
    std::vector<Json::Value> Journal(const char* id = "cam1")
    {
        std::vector<Json::Value> out;
        const Json::Value journal = Device(id)["ptz"];
        for (Json::ArrayIndex i = 0; i < journal.size(); ++i)
            if (journal[i].isMember("cmd"))
                out.push_back(journal[i]);
        return out;
    }
    // The journal entries after the first n.
    std::vector<Json::Value> JournalFrom(size_t n) { return JournalFrom("cam1", n); }
    // The start is capped at the size, since an iterator past the end would be undefined
    // behaviour. With 5 entries, n = 3 gives the last two and n = 9 gives none.
    std::vector<Json::Value> JournalFrom(const char* id, size_t n)
    {
        std::vector<Json::Value> all = Journal(id);
        return std::vector<Json::Value>(all.begin() + std::min(n, all.size()), all.end());
    }
    static QList<int> Cmds(const std::vector<Json::Value>& entries)
    {
        QList<int> cmds;
        for (const Json::Value& e : entries)
            cmds << e["cmd"].asInt();
        return cmds;
    }
    // Counts the answers of a command since the start of the whole run, whatever their result, so
    // a refused request ends a wait just as a successful one does.
    int Answers(int command)
    {
        std::lock_guard<std::mutex> l(m_mutex);
        int n = 0;
        for (const LogicMsg& m : m_responses)
            n += m.command == command;
        return n;
    }
    // Searches from the newest answer back. The 1 for "no answer yet" differs from both results
    // the steps expect, 0 and -1, so a missing answer can't pass for either.
    int LastResult(int command)
    {
        std::lock_guard<std::mutex> l(m_mutex);
        for (auto it = m_responses.rbegin(); it != m_responses.rend(); ++it)
            if (it->command == command)
                return it->result;
        return 1;
    }
    CPlayWndInfo* Wnd(int n) { return CAppContext::Instance()->PreviewWindow(n); }
    QWidget* Surface(int n) { return m_page->Grid()->Surface(n); }
    // An empty result means that no pictures or reports are wanted; otherwise the folder is made
    // on the way, so callers can write into it at once.
    static QString Out()
    {
        const QString out = qEnvironmentVariable("VANTOR_E2E_OUT");
        if (!out.isEmpty())
            QDir().mkpath(out);
        return out;
    }
    void Keep(QWidget* w, const QString& name)
    {
        if (!Out().isEmpty())
            w->grab().save(QDir(Out()).filePath(name));
    }
    // Press, hold, release one control; waits for both answers.
    void Hold(CPushButton* b, int command, int holdMs)
    {
        // Counted before the press, because the answer arrives on another thread and might be in
        // already by the time a later count is taken.
        const int before = Answers(command);
        const QPoint at = Inside(b);
        QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, at);
        // The press must be answered before the release is sent; this keeps the start and the stop
        // apart and in order. The comparison is exact, so a second unexpected answer counts as a
        // failure if it comes before the count is seen.
        QVERIFY(WaitUntil([&] { return Answers(command) == before + 1; }));
        QTest::qWait(holdMs);
        QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY(WaitUntil([&] { return Answers(command) == before + 2; }));
        // By now the newest answer of this command is the one to the release, so this checks the
        // stop; the start shows in the journal.
        QCOMPARE(LastResult(command), 0);
    }
    // One click on a toggle; waits for its answer.
    void Click(CPushButton* b)
    {
        // The toggles used here, whether cruise, scan, pattern or light, are all answered under
        // this one command, so the count alone doesn't tell which function was answered. One click
        // at a time keeps it clear.
        const int before = Answers(LMSG_PTZ_CONTROL_LOGIN);
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, Inside(b));
        QVERIFY(WaitUntil([&] { return Answers(LMSG_PTZ_CONTROL_LOGIN) == before + 1; }));
        // The answer was handled on the message thread; this runs what is queued for the widgets
        // so far. Steps that depend on a toggle's final look still poll for it.
        QCoreApplication::processEvents();
    }
    // A template so that any button class with click() fits. Calling click() needs no position,
    // unlike Hold and Click, which have to hit a point inside the button's mask.
    template <class Button>
    void Request(Button* b, int command)
    {
        const int before = Answers(command);
        b->click();
        QVERIFY(WaitUntil([&] { return Answers(command) == before + 1; }));
        QCOMPARE(LastResult(command), 0);
        QCoreApplication::processEvents();
    }

private slots:
    // Builds the chain from the far end: the simulator first, because the store needs its device
    // ports, then the store, the page, the bridge and the view handle, the port, the widgets that
    // use it, and the handlers. The message thread starts last.
    void initTestCase()
    {
        QVERIFY(m_sim.start(kScenario));
        QDir(m_tmp.path()).mkpath("bin");
        QDir(m_tmp.path()).mkpath("User");
        CAppContext::SetApplicationFolder(QStringLiteral(VANTOR_DIST_DIR "/bin"));
        QVERIFY(DistEnvironments::Install());

        m_store.reset(new TestStore);
        m_cam = m_store->AddDevice("127.0.0.1", m_sim.devicePort("cam1"), 0);
        (*m_store)->EditDevice(m_cam, [](DEVICE_INFO& d) { DEVICE_INFO::SetText(d.DevName, "cam1"); });
        // The second device of the scenario; the steps up to the colour change stay with cam1, and
        // merlinCamera works with this one.
        m_merlin = m_store->AddDevice("127.0.0.1", m_sim.devicePort("cam2"), 4);
        (*m_store)->EditDevice(m_merlin, [](DEVICE_INFO& d) { DEVICE_INFO::SetText(d.DevName, "cam2"); });

        m_top.reset(new QWidget);
        m_top->resize(1100, 700);
        m_page = new CDisplayWidget(m_top.get());
        m_page->setGeometry(0, 0, 800, 640);
        m_page->setPageNum(4);
        // Set before the view handle exists, since the handle reports windows and titles through
        // m_ui and the page behind it.
        m_ui.page = m_page;

        CLogicMdl::InstallRouterFactory();
        m_bridge = std::make_unique<CUiMsgBridge>(CAppContext::Instance());
        m_handle = std::make_unique<CDeviceViewHandle>([this](LogicMsg& m) { return m_bridge->SendMsgToLogic(m); },
                                                       &m_ui);
        m_port.handle = m_handle.get();
        m_port.send = [this](LogicMsg& m) { return m_bridge->SendMsgToLogic(m); };
        // Installed before the panel and the tools are made. The port is a member and is only
        // borrowed here, so the clean-up withdraws it again before the objects behind it go.
        LiveControl::SetPort(&m_port);

        m_panel = new PTZContralWidget(m_top.get());
        m_panel->move(810, 0);
        m_tools = new CToolsWidget(m_top.get());
        m_tools->move(810, 420);
        m_top->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_top.get()));

        // Answers of the PTZ requests go to the panel through the program's
        // dispatch table, the colour values to the tools, both on the message
        // thread as the option panel does.
        m_answers.ptz = [this](const LogicMsg& kept, const LogicMsg& response) {
            // The panel takes pointers to records it may change, while the handler gets constant
            // references; hence the copies.
            LogicMsg k = kept, r = response;
            m_panel->OnPtzResponse(&k, &r);
        };
        m_answers.view = [this](const LogicMsg& kept, const LogicMsg& response) { m_handle->OnResponse(kept, response); };
        // Routing comes first and recording second: once Answers() has gone up, the panel or the
        // view handle has already been given that answer. The mutex is taken after routing, so it
        // isn't held while the receivers run.
        m_bridge->SetResponseHandler([this](const LogicMsg& kept, const LogicMsg& response) {
            UiDispatchTable::RouteResponse(kept, response, m_answers);
            std::lock_guard<std::mutex> l(m_mutex);
            m_responses.push_back(response);
        });
        // Colour values go to the tools and to the view handle as well; other notifications go to
        // the view handle alone. The copy is needed because the tools take a pointer to a record
        // they may change.
        m_bridge->SetNotifyHandler([this](const LogicMsg& n) {
            if (n.command == LMSG_VIDEO_COLOR_VALUE) {
                LogicMsg copy = n;
                m_tools->OnLogicNotify(&copy);
                std::lock_guard<std::mutex> l(m_mutex);
                ++m_events15;
            }
            m_handle->OnDeviceEvent(n);
        });
        // Last on purpose: from here on the handlers can be called on the message thread, and all
        // they use, including both functions of m_answers, is in place.
        QCOMPARE(m_bridge->StartWork(), 0);
    }

    // Qt Test calls this even if initTestCase failed half-way, hence the null checks. The order
    // matters: the status is saved while the simulator still runs, the videos are closed while the
    // bridge can still carry the requests, and the simulator stops last.
    void cleanupTestCase()
    {
        if (!Out().isEmpty()) {
            QFile f(QDir(Out()).filePath("report.json"));
            if (f.open(QIODevice::WriteOnly))
                f.write(QJsonDocument(m_report).toJson());
            Json::StreamWriterBuilder w;
            QFile s(QDir(Out()).filePath("devsim_status.json"));
            if (s.open(QIODevice::WriteOnly))
                s.write(QByteArray::fromStdString(Json::writeString(w, Status())));
        }
        if (m_handle) {
            m_handle->CloseCameraVideo(m_cam, 0);
            m_handle->CloseCameraVideo(m_merlin, 0);
        }
        // Leaves the close requests time to pass through the bridge before its work is ended.
        QTest::qWait(300);
        if (m_bridge)
            m_bridge->CloseAllWork();
        LiveControl::SetPort(nullptr);
        m_bridge.reset();
        m_top.reset();
        m_handle.reset();
        // No event loop runs any more at this point, so objects given to deleteLater() would stay;
        // this deletes them before the decode pool and the store are taken down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CDecodePortPool::Destroy();
        m_store.reset();
        CAppContext::Release();
        CAppContext::SetApplicationFolder(QString());
        DistEnvironments::Reset();
        QVERIFY(m_sim.stop());
    }

    // The program itself: cam1 restored into window 0 of the live view; the
    // option panel beside it holds the PTZ panel (program_panel.png).
    void programShowsThePanel()
    {
        // Runs the client as a process of its own with its own profile folder; of this test's
        // objects it shares the simulator. Automatic login and preview recovery let it reach the
        // live view without input.
        TestTree::Profile profile;
        profile.users[0].password = QStringLiteral("e2ePass1");
        profile.autoLogin = true;
        profile.rememberPassword = true;
        profile.recoverPreview = true;
        profile.globalSettings.insert("Basic/Title", "Vantor3 ptz");
        TestTree::Device d;
        d.id = 10;
        d.name = QStringLiteral("cam1");
        d.port = m_sim.devicePort("cam1");
        d.password = QStringLiteral("pw");
        d.channels = 2;
        profile.devices << d;
        profile.previewScreens = 4;
        // The 10 is the id given to the device above and has to match it.
        profile.previewWindows << TestTree::PreviewWindow{0, 10, 0, 1, 1};
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(profile, true));
        E2e::Client client;
        QVERIFY(client.Start(tree.Program(), {}, tree.Root() + "/tips.log"));
        const QString window = E2e::FindWindow(QStringLiteral("Vantor3 ptz"), 30000, QSize(800, 600));
        QVERIFY2(!window.isEmpty(), client.Stderr().right(2000).constData());
        QElapsedTimer opening;
        opening.start();
        // The stream is looked for at the simulator every 200 ms for up to 30 s; the check after
        // the loop tells a stream from a timeout and prints the end of the client's error output.
        while (E2e::Streams(m_sim, "cam1") < 1 && opening.elapsed() < 30000)
            QTest::qWait(200);
        QVERIFY2(E2e::Streams(m_sim, "cam1") >= 1, client.Stderr().right(3000).constData());
        QTest::qWait(1500);   // frames reach the window, the panel follows it
        const QImage screen = Xwd::Grab(QString());
        QVERIFY(!screen.isNull());
        const QImage shot = screen.copy(E2e::WindowGeometry(window));
        if (!Out().isEmpty())
            shot.save(QDir(Out()).filePath("program_panel.png"));
        // Distinct colours at every second pixel, with the alpha byte masked off so that it can't
        // make equal colours differ. A blank window would give a single colour; more than 40 means
        // that content was drawn.
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                colours.insert(shot.pixel(x, y) & 0xFFFFFF);
        QVERIFY(colours.size() > 40);
        client.Terminate();
        QVERIFY(client.WaitEnd(30000));
        const QByteArray exitFault = E2e::ExitFault(client, 0);
        QVERIFY2(exitFault.isEmpty(), exitFault.constData());
    }

    // Opens the stream the following steps rely on. State 1 alone doesn't prove a picture, so the
    // step also waits for the title, which comes through a queued call, and for a mean grey above
    // 5, where a black surface would give 0.
    void liveInWindowZeroEnablesThePanel()
    {
        m_handle->AddAutoLogin(m_cam);
        m_handle->OpenVideo(m_cam, 0, 2, 0, 1, 0);
        QVERIFY(WaitUntil([&] { return Wnd(0)->State() == 1 && !m_page->WindowTitle(0).isEmpty(); }));
        QVERIFY(WaitUntil([&] { return MeanGrey(Surface(0)->grab().toImage()) > 5; }));
        // PageUi ignores SetActiveWnd, so the active window is set by hand, and before the refresh
        // that makes the panel follow it.
        CAppContext::Instance()->m_activeLiveWnd = 0;
        m_panel->RefreshForWindow(0);
        QVERIFY(m_panel->Pad()->isEnabled());
        QVERIFY(m_panel->CruiseToggle()->isEnabled());
        Keep(m_panel, "ptz_panel.png");
    }

    // Each Hold leaves two entries with the same command, a start and a stop: 0, 0 for up and 9, 9
    // for zoom. The stop flag tells the two apart.
    void padAndZoom()
    {
        const size_t start = Journal().size();
        Hold(m_panel->Pad()->m_btnUp, LMSG_PTZ_MOVE, 300);
        Hold(m_panel->ZoomIn(), LMSG_PTZ_CONTROL, 100);
        const std::vector<Json::Value> j = JournalFrom(start);
        QCOMPARE(Cmds(j), (QList<int>{0, 0, 9, 9}));
        QCOMPARE(j[0]["stop"].asBool(), false);
        QCOMPARE(j[1]["stop"].asBool(), true);
        QCOMPARE(j[0]["channel"].asInt(), 0);
        // Kept for fasterMove, which compares its own speed value with this one, besides going
        // into the report.
        m_report["upSpeed8V1"] = j[0]["v1"].asInt();
    }

    // Seven clicks have to end at 15, that is 8 + 7 with one step a click, so the speed must still
    // be 8 when this step begins. The device must then be sent a larger v1 than in padAndZoom; the
    // exact scale is left open.
    void fasterMove()
    {
        for (int i = 0; i < 7; ++i)
            m_panel->SpeedSlider()->PlusButton()->click();
        QCOMPARE(CAppContext::Instance()->m_ptzSpeed.load(), 15);
        const size_t start = Journal().size();
        Hold(m_panel->Pad()->m_btnDown, LMSG_PTZ_MOVE, 100);
        const std::vector<Json::Value> j = JournalFrom(start);
        QCOMPARE(Cmds(j), (QList<int>{1, 1}));
        QVERIFY(j[0]["v1"].asInt() > m_report["upSpeed8V1"].toInt());
    }

    // Adds presets 7 and 9 and deletes one, so that the set-up, the journal and the device's own
    // list can be compared. Preset 7 is left on the device at the end.
    void presetsThroughTheSetup()
    {
        m_panel->SetupButton()->click();
        CPtzFuncSetWidgetEx* setup = m_panel->DefaultSetup();
        QVERIFY(setup->isVisible());
        const size_t start = Journal().size();
        setup->m_spinPoint->setValue(7);
        setup->m_editName->setText(QStringLiteral("Gate"));
        Request(setup->m_btnAddPoint, LMSG_PTZ_SET_PRESET);
        setup->m_spinPoint->setValue(9);
        // The second preset is added with an empty name, which must be accepted like a named one.
        setup->m_editName->clear();
        Request(setup->m_btnAddPoint, LMSG_PTZ_SET_PRESET);
        // The spin box still holds 9, so that preset is deleted and 7 stays.
        Request(setup->m_btnDelPoint, LMSG_PTZ_DELETE_PRESET);
        // The list starts at preset 1, so index 6 is preset 7, as the last v1 below confirms.
        m_panel->PresetCombo()->setCurrentIndex(6);
        const int before = Answers(LMSG_PTZ_CONTROL_LOGIN);
        QTest::mouseClick(m_panel->GotoPreset(), Qt::LeftButton);
        QVERIFY(WaitUntil([&] { return Answers(LMSG_PTZ_CONTROL_LOGIN) == before + 1; }));
        const std::vector<Json::Value> j = JournalFrom(start);
        // In order: set, set, delete, go to; v1 carries the preset number of each.
        QCOMPARE(Cmds(j), (QList<int>{17, 17, 18, 19}));
        QCOMPARE((QList<int>{j[0]["v1"].asInt(), j[1]["v1"].asInt(), j[2]["v1"].asInt(), j[3]["v1"].asInt()}),
                 (QList<int>{7, 9, 9, 7}));
        const Json::Value presets = Device()["presets"];
        QCOMPARE(int(presets.size()), 1);
        QCOMPARE(presets[0].asInt(), 7);
    }

    // Continues with the pop-up left open by the preset step and uses preset 7, which that step
    // left on the device. Cruise 2 gets a point and is cleared again: commands 26 and 30, after
    // which the device must list no tours.
    void cruisePointAndClear()
    {
        CPtzFuncSetWidgetEx* setup = m_panel->DefaultSetup();
        const size_t start = Journal().size();
        setup->m_spinTrace->setValue(2);
        setup->m_spinPoint2->setValue(7);
        Request(setup->m_btnAddPoint_2, LMSG_PTZ_ADD_CRUISE_POINT);
        Request(setup->m_btnClear, LMSG_PTZ_CLEAR_CRUISE);
        QCOMPARE(Cmds(JournalFrom(start)), (QList<int>{26, 30}));
        QVERIFY(Device()["tours"].empty());
        setup->hide();
    }

    void continuousFunctions()
    {
        struct Step {
            CPushButton* button;
            int cmd;
            bool checked;
        };
        // Each toggle is clicked twice, on and off, and the two commands are neighbours, such as
        // 28 and 29 for the cruise. The order matters: an "off" row depends on the "on" row before
        // it.
        const Step steps[] = {{m_panel->CruiseToggle(), 28, true},        {m_panel->CruiseToggle(), 29, false},
                              {m_panel->Pad()->m_btnCenter, 20, true},    {m_panel->Pad()->m_btnCenter, 21, false},
                              {m_panel->LineScanToggle(), 24, true},      {m_panel->LineScanToggle(), 25, false}};
        for (const Step& s : steps) {
            const size_t start = Journal().size();
            Click(s.button);
            QCOMPARE(LastResult(LMSG_PTZ_CONTROL_LOGIN), 0);
            QCOMPARE(Cmds(JournalFrom(start)), QList<int>{s.cmd});
            // The answer is in, but the button may take its new state later, so the state is
            // polled instead of read once.
            QTRY_COMPARE_WITH_TIMEOUT(s.button->isChecked(), s.checked, 30000);
        }
        // The line-scan limits from the set-up pop-up.
        const size_t start = Journal().size();
        CPtzFuncSetWidgetEx* setup = m_panel->DefaultSetup();
        // These are plain buttons, yet their answers arrive under the same command as those of the
        // toggles.
        for (CPictureButton* b : {setup->m_btnSetLeft, setup->m_btnSetRignt}) {
            const int before = Answers(LMSG_PTZ_CONTROL_LOGIN);
            b->click();
            QVERIFY(WaitUntil([&] { return Answers(LMSG_PTZ_CONTROL_LOGIN) == before + 1; }));
        }
        QCOMPARE(Cmds(JournalFrom(start)), (QList<int>{22, 23}));
    }

    // This camera refuses both functions: the answer is -1, the toggles must fall back to
    // unchecked, and the journal must not grow, so nothing reached the device. merlinCamera shows
    // the opposite case.
    void patternAndLightRefused()
    {
        const size_t start = Journal().size();
        Click(m_panel->PatternToggle());
        QCOMPARE(LastResult(LMSG_PTZ_CONTROL_LOGIN), -1);
        Click(m_panel->LightToggle());
        QCOMPARE(LastResult(LMSG_PTZ_CONTROL_LOGIN), -1);
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->PatternToggle()->isChecked() && !m_panel->LightToggle()->isChecked(), 30000);
        QCOMPARE(Journal().size(), start);
        m_report["patternChecked"] = m_panel->PatternToggle()->isChecked();
        m_report["lightChecked"] = m_panel->LightToggle()->isChecked();
    }

    void colourChangeAndReadBack()
    {
        CColorControlWidget* colour = m_tools->ColorPage();
        QVERIFY(colour);
        m_tools->RefreshActiveWindow(0);
        // The colour values arrive later as a notification, so the sliders are waited for before
        // their values are read.
        QVERIFY(WaitUntil([&] { return colour->SlidersEnabled(); }));
        QCOMPARE(colour->Values(), (QList<int>{64, 64, 64, 64}));
        const QImage before = Surface(0)->grab().toImage();
        Keep(Surface(0), "color_before.png");
        QSlider* bright = colour->Brightness()->Slider();
        // Moves in page steps from 64 until 128 is reached or passed. The check after the loop
        // needs exactly 128, so the page step must divide 64: steps of 16 fit, steps of 10 would
        // end at 134.
        while (bright->value() < 128)
            bright->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCOMPARE(colour->Values()[0], 128);
        QVERIFY2(WaitUntil([&] { return MeanGrey(Surface(0)->grab().toImage()) > MeanGrey(before) + 10; }),
                 "the window gets brighter");
        Keep(Surface(0), "color_after.png");

        // Window 1 (empty) active, then window 0 again: the values come back.
        CAppContext::Instance()->m_activeLiveWnd = 1;
        // The empty window puts the sliders back to 64. Without this detour the 128 read below
        // could simply be left over in the widget; so it has to come back for window 0.
        m_tools->RefreshActiveWindow(1);
        QCOMPARE(colour->Values(), (QList<int>{64, 64, 64, 64}));
        CAppContext::Instance()->m_activeLiveWnd = 0;
        m_tools->RefreshActiveWindow(0);
        QVERIFY(WaitUntil([&] { return colour->SlidersEnabled(); }));
        QCOMPARE(colour->Values(), (QList<int>{128, 64, 64, 64}));
        QJsonArray read;
        for (int v : colour->Values())
            read.append(v);
        m_report["colorReadBack"] = read;
    }

    // A Merlin camera: the set-up shows the cruise table; pattern and the
    // light reach the device and their toggles show the recorded state.
    void merlinCamera()
    {
        // Opened in window 1, so window 0 keeps the first camera's stream.
        m_handle->AddAutoLogin(m_merlin);
        m_handle->OpenVideo(m_merlin, 0, 2, 1, 1, 0);
        QVERIFY(WaitUntil([&] { return Wnd(1)->State() == 1 && Wnd(1)->DevId() == m_merlin; }));
        CAppContext::Instance()->m_activeLiveWnd = 1;
        m_panel->RefreshForWindow(1);
        QVERIFY(m_panel->PatternToggle()->isEnabled());
        m_panel->SetupButton()->click();
        CPtzFuncSetWidgetEx* setup = m_panel->DefaultSetup();
        QVERIFY(setup->isVisible());
        QVERIFY(setup->DetailsShown());
        QVERIFY(setup->m_tableTrace->isVisible());
        // Cruise 3 of two points as the configuration module keeps it, then
        // the answer to its "Clear" through the program's bridge and dispatch
        // table (this camera takes no cruise points through PTZ commands):
        // the pop-up shows the route, then no route, on the screen.
        QVERIFY(WaitUntil([&] { return Answers(LMSG_PTZ_GET_CRUISES) > 0; }));
        QCoreApplication::processEvents();
        const QByteArray key = CDataManager::ChannelKey(m_merlin, 0);
        for (int i = 0; i < 2; ++i) {
            PtzTourPoint point;
            std::memset(&point, 0, sizeof point);
            point.TourNo = 3;
            // Gives presets 4 and 6 at the point indexes 0 and 1.
            point.Point.PresetNo = uint8_t(4 + 2 * i);
            point.Point.PointIndex = uint8_t(i);
            point.Point.Value1 = 5;
            point.Point.Value2 = 10;
            QCOMPARE(CDataManager::Instance()->AddTourPoint(key, point), 0);
        }
        setup->m_spinTrace->setValue(3);
        QCOMPARE(setup->m_tableTrace->rowCount(), 2);
        QWidget* rows = setup->m_tableTrace->viewport();
        // Measured while the row exists; the same area is looked at again once the table is empty.
        const QRect firstRow(0, 0, rows->width(), setup->m_tableTrace->rowHeight(0));
        // Row text brings more than two colours into the area, while an empty table shows at most
        // two. The grab thus proves that the row was painted, not just that the model has it.
        QTRY_VERIFY_WITH_TIMEOUT(E2e::DistinctColours(E2e::GrabWidget(rows), firstRow) > 2, 10000);
        Keep(setup, "ptz_cruise.png");
        // The route leaves the store before the answer is dispatched, so that the pop-up finds
        // none when it reacts to the answer.
        CDataManager::Instance()->ClearTour(key, 3);
        LogicMsg clear;
        clear.Clear();
        clear.command = LMSG_PTZ_CLEAR_CRUISE;
        clear.kind = LMSG_KIND_REQUEST;
        clear.SetWord(LW_CONTEXT, 1);
        clear.SetWord(LW_DEVICE, m_merlin);
        clear.SetWord(LW_CHANNEL, 0);
        // Word 5 carries the cruise number, the same 3 as in the stored points.
        clear.SetWord(5, 3);
        // Must come before DispatchMsg: the handlers are given the kept request along with the
        // response, and no request was really sent here.
        CAppContext::Instance()->KeepRequest(clear);
        LogicMsg answer = clear;
        answer.kind = LMSG_KIND_RESPONSE;
        answer.result = 0;
        m_bridge->DispatchMsg(answer);
        QTRY_COMPARE_WITH_TIMEOUT(setup->m_tableTrace->rowCount(), 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(E2e::DistinctColours(E2e::GrabWidget(rows), firstRow) <= 2, 10000);
        Keep(setup, "ptz_cruise_cleared.png");
        setup->hide();
        // Counted in the second camera's own journal; the first camera's entries don't matter
        // here.
        const size_t start = Journal("cam2").size();
        Click(m_panel->PatternToggle());
        QCOMPARE(LastResult(LMSG_PTZ_CONTROL_LOGIN), 0);
        Click(m_panel->LightToggle());
        QCOMPARE(LastResult(LMSG_PTZ_CONTROL_LOGIN), 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_panel->PatternToggle()->isChecked() && m_panel->LightToggle()->isChecked(), 30000);
        // One command for each toggle, 48 for the pattern and 53 for the light, where the first
        // camera's journal stayed unchanged.
        QCOMPARE(Cmds(JournalFrom("cam2", start)), (QList<int>{48, 53}));
        m_report["merlinPatternChecked"] = true;
        m_report["merlinLightChecked"] = true;
    }
};

QTEST_MAIN(TestE2ePtz)
#include "tst_e2e_ptz.moc"
