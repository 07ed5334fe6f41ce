// Live video end to end on a display: the simulator with a scenario of its
// own, the program tree's catalogue (RavnSDK and the player), the router
// with the real login and live modules, the program's decode port pool, and
// video surfaces bound to the state hub's window records. The test plays the
// UI: it sends what the device and view handle sends, with the window words
// taken from the window records, and checks what reaches the screen, the
// simulator, the files and the UI.
//
// With VANTOR_E2E_OUT set, the recordings, a snapshot and screenshots are
// copied there.
#include <QApplication>
#include <QAudioDeviceInfo>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLibraryInfo>
#include <QScreen>
#include <QtTest>

#include <json/value.h>

#include <memory>

#include "core/AppContext.h"
#include "logic/LogicMdl.h"
#include "logic/LoginRequests.h"
#include "logic/RealPlayMdl.h"
#include "media/DecodeChannel.h"
#include "media/DecodePortPool.h"
#include "media/MediaEnvironment.h"
#include "media/NewPlayer.h"
#include "media/RealPlaySession.h"
#include "media/RenderWindow.h"
#include "platform/DiskSpace.h"
#include "standins/simlink/SimLink.h"
#include "tests/devsim/DevsimProcess.h"
#include "tests/common/WaitUntil.h"
#include "tests/live/LiveTestUtil.h"
#include "tests/login/LoginTestUtil.h"
#include "tests/media/TestSurface.h"

using namespace live;

namespace {

// The fourth entry of perChannel overrides channel index 3 alone: its main stream is refused with
// -11202, the error switchStream expects back. The nvr has no channels of its own but 66 IP
// channels, so that channel index 64, the 65th, exists when sixtyFourChannels asks for it. The
// drop device has a sub stream only.
const char* kScenario = R"({
  "address": "127.0.0.1",
  "keepAliveTimeoutMs": 30000,
  "devices": [
    {"id": "cam", "kind": "ravn", "user": "admin", "password": "pw", "channels": 4,
     "streams": {"main": {"width": 704, "height": 576, "fps": 10},
                 "sub": {"width": 352, "height": 288, "fps": 10}},
     "perChannel": [{}, {}, {}, {"main": {"width": 704, "height": 576, "fps": 10, "refuse": -11202}}]},
    {"id": "nvr", "kind": "ravn", "user": "admin", "password": "pw", "channels": 0, "ipChannels": 66,
     "deviceType": "nvr",
     "streams": {"main": {"width": 176, "height": 144, "fps": 5},
                 "sub": {"width": 176, "height": 144, "fps": 5}}},
    {"id": "drop", "kind": "ravn", "user": "admin", "password": "pw", "channels": 1,
     "streams": {"sub": {"width": 352, "height": 288, "fps": 10}}}
  ]
})";

// These are both the size of the cam's sub stream and the size of one window. A drawn size of
// 352x288 therefore means sub stream and 704x576 main stream, and a sub picture reaches the screen
// without scaling. Change them together with the scenario.
constexpr int kW = 352, kH = 288;
// The name holds path separators and a parent step on purpose, because it goes into the names of
// recordings and snapshots. In the clean form the four characters "/../" have become three
// underscores and the backslash one.
const char* kDeviceName = "Lobby/../Cam\\1";
const char* kCleanName = "Lobby___Cam_1";

// The picture is taken from the screen at the widget's global position, not from the widget, so it
// holds whatever is visible there. The widget has to be exposed, uncovered and wholly on the
// primary screen. The fixed RGB32 format lets two grabs be compared directly and read pixel by
// pixel.
QImage GrabWidget(QWidget* w)
{
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Edges between the vertical bars of the test picture along one row (a
// stretched picture spreads an edge over a few pixels).
int BarEdges(const QImage& image, int row)
{
    // Starting at -100 lets an edge count right at x = 4, since 4 + 100 is more than 12.
    int edges = 0, last = -100;
    for (int x = 4; x < image.width(); ++x) {
        // Each pixel is compared with the one four to its left, so one sharp edge differs at four
        // positions in a row. With eight bars in 352 pixels a bar is 44 wide: the first edge shows
        // at x = 44 to 47, 44 is counted, and the other three fall within 12 pixels of it and are
        // skipped. Eight bars give seven edges.
        const int d = qAbs(qGray(image.pixel(x, row)) - qGray(image.pixel(x - 4, row)));
        if (d > 12 && x - last > 12) {
            ++edges;
            last = x;
        }
    }
    return edges;
}

// A grey pixel has equal channels and can't have green above 180 with red below 90, so the grey
// bars of the picture never pass. The wide limits still accept a green that is slightly blended.
bool IsGreen(QRgb p)
{
    return qGreen(p) > 180 && qRed(p) < 90 && qBlue(p) < 90;
}

// A sound output for a process without sound hardware: the sound library's
// default device made a null device (a configuration in a home folder of its
// own), and Qt's audio reached only through that library (a copy of the
// plug-in folders without the sound-server plug-in). Before the application
// object exists.
bool PrepareNullSound(const QString& folder)
{
    QFile rc(folder + "/.asoundrc");
    if (!rc.open(QIODevice::WriteOnly) || rc.write("pcm.!default { type null }\n") <= 0)
        return false;
    rc.close();
    // This changes the home folder for the whole process, so that the sound library looks for its
    // configuration in the folder just written. It has to happen before anything opens a sound
    // device.
    qputenv("HOME", QFile::encodeName(folder));
    const QDir system(QLibraryInfo::location(QLibraryInfo::PluginsPath));
    const QString plugins = folder + "/plugins";
    // All kinds of plug-ins are linked, not just audio, because the library path set below
    // replaces the normal one: without the platform plug-ins the application object could not
    // start. Within the audio folder only files with "alsa" in their name are taken over.
    for (const QString& kind : system.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QDir().mkpath(plugins + "/" + kind);
        for (const QFileInfo& f : QDir(system.filePath(kind)).entryInfoList(QDir::Files)) {
            if (kind == QLatin1String("audio") && !f.fileName().contains(QLatin1String("alsa")))
                continue;
            QFile::link(f.absoluteFilePath(), plugins + "/" + kind + "/" + f.fileName());
        }
    }
    QCoreApplication::setLibraryPaths({plugins});
    return true;
}

// Does nothing unless the output folder is set in the environment, so tests call it
// unconditionally. The old target is removed first because QFile::copy does not overwrite; a
// second run would otherwise keep the files of the first.
void KeepForLater(const QString& path, const QString& name = QString())
{
    const QByteArray out = qgetenv("VANTOR_E2E_OUT");
    if (out.isEmpty() || path.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(out));
    const QString target = QString::fromLocal8Bit(out) + "/" + (name.isEmpty() ? QFileInfo(path).fileName() : name);
    QFile::remove(target);
    QFile::copy(path, target);
}

void KeepScreenshot(const QImage& image, const QString& name)
{
    const QByteArray out = qgetenv("VANTOR_E2E_OUT");
    if (out.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(out));
    image.save(QString::fromLocal8Bit(out) + "/" + name);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, on one object. The simulator,
// router, store, windows and logins last for the whole run, while init and cleanup wrap each test
// and each data row. A test that changes a setting, a window binding or a device state must put it
// back before it ends, or the next one starts from the wrong place.
class TestLiveE2e : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    std::shared_ptr<CSdkManager> m_catalogue;
    std::shared_ptr<CManualLoginClock> m_clock;
    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<CLogicMdl> m_logic;
    UiLog m_ui;
    QTemporaryDir m_dir;
    std::unique_ptr<QWidget> m_top;
    std::vector<TestSurface*> m_preview;   // preview records 0-5
    std::vector<TestSurface*> m_alarm;     // alarm records 0-1
    int m_cam = 0, m_nvr = 0, m_drop = 0;
    // Ask raises this before each request, so a sequence number is used once in a run and an
    // answer can be told from earlier ones to the same command.
    int m_seq = 1000;

    // A plain function pointer is needed for the callback, so it is static and gets the test
    // object back from the context given to SetUICallback.
    static int UiCallback(LogicMsg* msg, void* context)
    {
        static_cast<TestLiveE2e*>(context)->m_ui.Add(*msg);
        return 0;
    }

    // ---- the simulator ----
    Json::Value Status(const char* device)
    {
        // Every call opens its own link to the control port. If that fails the returned value is
        // null, from which asInt reads 0 and asBool reads false.
        simlink::Link l;
        Json::Value req, rep;
        if (!l.open("127.0.0.1", m_sim.port("control"), 2000, {}))
            return rep;
        req["op"] = "status";
        req["device"] = device;
        l.request(req, &rep, 5000);
        // The request names one device, so its entry is the first of the list.
        return rep["devices"][0];
    }
    int Streams(const char* device) { return Status(device)["streams"].asInt(); }
    // Returns -100 when the control link does not open, otherwise the result of the request, where
    // 0 is success.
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

    // ---- the UI's side ----
    CRealPlayMdl* Live() const { return m_logic->RealPlayModule(); }
    CDecodePortPool* Pool() const { return CDecodePortPool::Instance(); }
    // Posts a request and waits for the response with the same command and the same sequence
    // number; other responses in the log are passed over. The message is taken by value because
    // its number is set here. With no answer in time the result is 99, a value that no test
    // expects, so the comparison at the caller fails.
    int Ask(LogicMsg m)
    {
        m.seq = ++m_seq;
        m_logic->PostFromUI(m);
        const int seq = m.seq;
        LogicMsg answer;
        const bool got = WaitUntil([&] {
            for (const LogicMsg& r : m_ui.Of(m.command, LMSG_KIND_RESPONSE))
                if (r.seq == seq) {
                    answer = r;
                    return true;
                }
            return false;
        });
        return got ? answer.result : 99;
    }
    // For messages whose answer is a notification, which is found by position and not by sequence
    // number. The count is taken before posting: with two such answers in the log it waits for the
    // third and returns index 2. Counting after the post could miss a quick answer. If nothing
    // comes, the returned message has command -1, which callers test for.
    LogicMsg Tell(const LogicMsg& m, int answer)
    {
        const size_t before = m_ui.Of(answer).size();
        m_logic->PostFromUI(m);
        LogicMsg none;
        none.Clear();
        none.command = -1;
        if (!m_ui.WaitFor(answer, before + 1))
            return none;
        return m_ui.Of(answer)[before];
    }
    // 161 for a window record, its words 8 and 9 from the record as the
    // device and view handle fills them; word 5 of the answer.
    int OpenInto(CPlayWndInfo* record, int device, int channel, int type, int kind, int captureFlag = 0,
                 int captureKind = 0)
    {
        // The window key comes from the bound surface, the number and the handle from the record
        // itself, so a record must have a surface bound before it can be opened.
        const uint32_t window = CRenderWindow::KeyOfSurface(record->View());
        LogicMsg m = Open(device, channel, type, kind, window, record->Number(), captureFlag, captureKind);
        m.SetWord(9, int32_t(record->WindowHandle()));
        const LogicMsg r = Tell(m, LMSG_OPEN_VIDEO_RESULT);
        return r.command == LMSG_OPEN_VIDEO_RESULT ? r.Word(5) : 99;
    }
    // Type 1 asks for the main stream and type 2 for the sub stream. Kind 1 is a live-view window,
    // 2 an alarm-video window and 3 a tour window; a close has to name the kind that the window
    // was opened with.
    int OpenPreview(int n, int device, int channel, int type = 2, int kind = 1)
    {
        return OpenInto(CAppContext::Instance()->PreviewWindow(n), device, channel, type, kind);
    }
    int OpenAlarm(int n, int device, int channel, int type = 2)
    {
        return OpenInto(CAppContext::Instance()->AlarmWindow(n), device, channel, type, 2);
    }
    int CloseRecord(CPlayWndInfo* record, int device, int channel, int kind)
    {
        return Ask(CloseWindow(device, channel, CRenderWindow::KeyOfSurface(record->View()), kind));
    }
    int ClosePreview(int n, int device, int channel, int kind = 1)
    {
        return CloseRecord(CAppContext::Instance()->PreviewWindow(n), device, channel, kind);
    }
    uint32_t PreviewKey(int n) { return CRenderWindow::KeyOfSurface(CAppContext::Instance()->PreviewWindow(n)->View()); }
    uint32_t AlarmKey(int n) { return CRenderWindow::KeyOfSurface(CAppContext::Instance()->AlarmWindow(n)->View()); }

    // The frame size the window's store draws at, empty when the channel
    // does not draw into it.
    QSize DrawnSize(int device, int channel, uint32_t window)
    {
        // Follows the whole drawing path: session to decode port, port to the render target of
        // this window, target to the store that holds the frame size. A gap at any step gives an
        // empty size, which tests also use as proof that a channel does not draw into a window.
        const CRealPlayMdl::SessionView v = Live()->Session(device, channel);
        CDecodeSoftChannel* port = v.port >= 0 ? Pool()->GetPort(v.port) : nullptr;
        CRenderTarget* target = port ? port->TargetOf(window) : nullptr;
        CWndInfo* store = target ? NewPlayer::Instance()->FindWindowInfo(target) : nullptr;
        if (!store)
            return QSize();
        const QSize size(store->FrameWidth(), store->FrameHeight());
        // FindWindowInfo hands out a counted reference, so the store is released here, after both
        // sizes have been read.
        store->Release();
        return size;
    }
    bool Drawing(TestSurface* s, int more = 3, int timeoutMs = 30000)
    {
        return Drawing(std::vector<TestSurface*>{s}, more, timeoutMs);
    }
    // Every window paints `more` new frames.
    bool Drawing(const std::vector<TestSurface*>& windows, int more, int timeoutMs = 30000)
    {
        // The counters are noted at the start so that frames painted earlier do not count. Every
        // window must then reach its own start plus `more`; one fast window can't make up for a
        // still one. At 10 frames a second, 3 new frames take about 0.3 seconds.
        std::vector<int> start;
        for (TestSurface* s : windows)
            start.push_back(s->FramesPainted());
        return WaitUntil([&] {
            for (size_t i = 0; i < windows.size(); ++i)
                if (windows[i]->FramesPainted() < start[i] + more)
                    return false;
            return true;
        }, timeoutMs);
    }
    // The numbers that tests compare with SameState begin with open (1 or 0), stream type (1 main,
    // 2 sub) and a mask of window kinds: live view 1, alarm video 2, tour 4. Live view and alarm
    // video on one channel give 3.
    StreamState State(int device, int channel)
    {
        StreamState s;
        CDataManager::Instance()->GetStreamState(CDataManager::ChannelKey(device, channel), s);
        return s;
    }
    // Looks at the live part of the pool only. The pool is created with MAX_PORTS, and ports
    // beyond LIVE_PORTS are not covered.
    bool AllPortsFree()
    {
        for (int i = 0; i < CDecodePortPool::LIVE_PORTS; ++i)
            if (!Pool()->IsPortFree(i))
                return false;
        return true;
    }
    // The UI's login: the device goes on the reconnect list, then 202. 0
    // also when the reconnect list logged the device in first (answer 1,
    // already online).
    int Login(int device)
    {
        m_logic->PostFromUI(LoginRequests::AutoLoginOn(device));
        const int result = Ask(LoginRequests::LoginDevice(device));
        return result == 1 ? 0 : result;
    }
    // Changes the shared settings in place and saves them, so a change outlives the test that made
    // it unless that test sets it back.
    void SetStorage(const std::function<void(SystemSettings&)>& change)
    {
        change(CDataManager::Instance()->m_settings);
        CDataManager::Instance()->SaveSettings();
    }
    QString RecordFolder() { return m_dir.filePath("records"); }

private slots:
    // Things are set up from the suppliers to the users: simulator, catalogue, default
    // environments, player and decode ports, windows, device store, and the router last. The
    // simulator must run first because its port numbers go into the device records.
    void initTestCase()
    {
        QVERIFY(m_sim.start(kScenario));
        m_catalogue = MediaEnvironment::LoadCatalogue(QStringLiteral(VANTOR_DIST_DIR "/bin"));
        QVERIFY2(m_catalogue->GetNetSdk(0), "RavnSDK is maker 0 of the program tree");
        QVERIFY(m_catalogue->GetPlaySdk(0));
        MediaEnvironment media;
        media.catalogue = m_catalogue;
        MediaEnvironment::SetDefault(media);
        LoginEnvironment login;
        login.adapters = MakeSdkLoginAdapterPort(m_catalogue.get());
        LoginEnvironment::SetDefault(login);
        // The live module's workers and record names on a clock the test
        // moves (it starts at the real time); the volume query is played.
        m_clock = std::make_shared<CManualLoginClock>(QDateTime::currentMSecsSinceEpoch());
        LiveEnvironment live;
        live.clock = m_clock;
        LiveEnvironment::SetDefault(live);
        SetVolumeQueryFunction([](const QString&, VolumeSpace& space) {
            // The cast comes before the shift because 100 << 30 does not fit in an int. With 50
            // GiB available recordings go on; recordSplitAndDiskFull swaps in a volume with 1 MiB
            // available.
            space.mountPoint = QStringLiteral("/");
            space.totalBytes = quint64(100) << 30;
            space.availableBytes = quint64(50) << 30;
            return true;
        });
        NewPlayer::Instance();
        QVERIFY(CDecodePortPool::Instance()->Create(CDecodePortPool::MAX_PORTS));

        // The windows: six live-view and two alarm-video surfaces, bound to
        // their window records as the grids bind them.
        m_top.reset(new QWidget);
        m_top->setWindowFlag(Qt::FramelessWindowHint);
        // The grid is four columns by two rows, 1408 x 576 pixels. Window 5 is at column 1, row 1,
        // so at (352, 288); windows 6 and 7 become alarm records 0 and 1. No window overlaps
        // another, which the screen grabs depend on.
        m_top->setGeometry(0, 0, 4 * kW, 2 * kH);
        for (int i = 0; i < 8; ++i) {
            TestSurface* s = new TestSurface(m_top.get());
            s->setGeometry((i % 4) * kW, (i / 4) * kH, kW, kH);
            if (i < 6) {
                CAppContext::Instance()->BindPreviewWindow(s, s->Key(), i);
                m_preview.push_back(s);
            } else {
                CAppContext::Instance()->BindAlarmWindow(s, s->Key(), i - 6);
                m_alarm.push_back(s);
            }
        }
        m_top->show();
        // Grabs and paint counts mean nothing until the window is really on the screen, so setup
        // fails here if it never gets there.
        QVERIFY(QTest::qWaitForWindowExposed(m_top.get()));

        m_store.reset(new TestStore);
        (*m_store)->SetProgramFolder(m_dir.filePath("bin"));
        m_cam = m_store->AddDevice("127.0.0.1", m_sim.devicePort("cam"), 0, 0, "", "pw");
        m_nvr = m_store->AddDevice("127.0.0.1", m_sim.devicePort("nvr"), 0, 0, "", "pw");
        m_drop = m_store->AddDevice("127.0.0.1", m_sim.devicePort("drop"), 0, 0, "", "pw");
        (*m_store)->EditDevice(m_cam, [](DEVICE_INFO& d) { DEVICE_INFO::SetText(d.DevName, kDeviceName); });
        // Recordings and pictures go into the temporary folder, which is removed with the test
        // object. KeepForLater is the way to keep one.
        SetStorage([this](SystemSettings& s) {
            s.HandleRecordPath = RecordFolder();
            s.PicturePath = m_dir.filePath("pictures");
        });

        m_logic.reset(new CLogicMdl);
        // The callback is set before the first login, because Ask reads its answers from the log
        // that the callback fills. The drop device is left offline here; dropWhileRecording logs
        // it in itself.
        m_logic->SetUICallback(&TestLiveE2e::UiCallback, this);
        QCOMPARE(Login(m_cam), 0);
        QCOMPARE(Login(m_nvr), 0);
        QCOMPARE((*m_store)->GetDeviceState(m_cam), int(DEVICE_STATE_ONLINE));
    }
    void cleanupTestCase()
    {
        // Teardown starts with the router, since it works with the decode ports, the window
        // records and the store, all of which go after it.
        m_logic.reset();
        CDecodePortPool::Destroy();
        m_top.reset();
        // No event loop runs any more at this point, so objects waiting for deleteLater are
        // deleted by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_store.reset();
        SetVolumeQueryFunction(VolumeQueryFunction());
        LiveEnvironment::SetDefault(LiveEnvironment());
        LoginEnvironment::SetDefault(LoginEnvironment());
        MediaEnvironment::SetDefault(MediaEnvironment());
        CAppContext::Release();
        QVERIFY(m_sim.stop());
    }
    void init()
    {
        // An empty log lets a test count from zero: waiting for one closed recording must not be
        // met by one from the test before.
        m_ui.Clear();
    }
    void cleanup()
    {
        // Every test lets its streams go.
        for (int device : {m_cam, m_nvr, m_drop})
            Ask(Msg(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_REQUEST, device, 0));
        // The ports are checked at once, since the close requests have been waited for. The stream
        // counts are polled instead, because the simulator notices the end of a stream on its own
        // time.
        QVERIFY(AllPortsFree());
        QTRY_COMPARE(Streams("cam") + Streams("nvr") + Streams("drop"), 0);
    }

    // ---- open ----
    void openDrawsTheStream()
    {
        QCOMPARE(OpenPreview(0, m_cam, 0), 0);
        const LogicMsg r = m_ui.Last(LMSG_OPEN_VIDEO_RESULT);
        QCOMPARE(r.Word(10), m_cam);
        QCOMPARE(r.Word(7), 0);
        QCOMPARE(r.Word(11), 1);
        QVERIFY(Drawing(m_preview[0]));
        QCOMPARE(DrawnSize(m_cam, 0, PreviewKey(0)), QSize(kW, kH));
        QCOMPARE(m_preview[0]->Frame().size(), QSize(kW, kH));
        // More than 8 grey levels rules out a plain background. The second grab, five frames
        // later, must differ, which rules out a picture that stands still.
        const QImage first = GrabWidget(m_preview[0]);
        QVERIFY2(GreyLevels(first) > 8, "the window shows a picture");
        QVERIFY(Drawing(m_preview[0], 5));
        const QImage second = GrabWidget(m_preview[0]);
        QVERIFY2(first != second, "the picture moves");
        KeepScreenshot(second, "live-open.png");
        QCOMPARE(Streams("cam"), 1);
        // Open, sub stream, and only the live-view bit in the kinds.
        QVERIFY(SameState(State(m_cam, 0), {1, 2, 1, 1, 1, 1}));
    }

    // ---- sharing ----
    void sharing()
    {
        QCOMPARE(OpenPreview(0, m_cam, 0), 0);
        // An alarm-video window shares the stream.
        QCOMPARE(OpenAlarm(0, m_cam, 0), 0);
        QVERIFY(Drawing(m_alarm[0]));
        QCOMPARE(Streams("cam"), 1);
        // A second live-view window gets -14 and stays empty.
        const int before = m_preview[1]->NonNullFrames();
        QCOMPARE(OpenPreview(1, m_cam, 0), -14);
        // Waiting for three frames in the first window gives the stream time to reach the second
        // one too if it had been attached by mistake. Only then does an unchanged count there
        // prove anything.
        QVERIFY(Drawing(m_preview[0]));
        QCOMPARE(m_preview[1]->NonNullFrames(), before);
        QVERIFY(DrawnSize(m_cam, 0, PreviewKey(1)).isEmpty());
        QVERIFY(SameState(State(m_cam, 0), {1, 2, 3, 1, 1, 1}));
        // Three tour windows share channel 1; closing one keeps the tour bit.
        for (int n = 3; n < 6; ++n)
            QCOMPARE(OpenPreview(n, m_cam, 1, 2, 3), 0);
        // Three windows add just one stream to the one already open on channel 0, so the device
        // sees two.
        QVERIFY(Drawing({m_preview[3], m_preview[4], m_preview[5]}, 3));
        QCOMPARE(Streams("cam"), 2);
        QCOMPARE(ClosePreview(4, m_cam, 1, 3), 0);
        QVERIFY(SameState(State(m_cam, 1), {1, 2, 4, 1, 1, 1}));
        QVERIFY(Drawing({m_preview[3], m_preview[5]}, 3));
        KeepScreenshot(GrabWidget(m_top.get()), "live-sharing.png");
    }

    // ---- the last window ----
    void lastWindowLetsGo()
    {
        QCOMPARE(OpenPreview(0, m_cam, 0), 0);
        QCOMPARE(OpenAlarm(0, m_cam, 0), 0);
        // The port number is kept to check two things later: that it becomes free once the last
        // window closes, and that the next open, on another channel, is given it again.
        const int port = Live()->Session(m_cam, 0).port;
        QVERIFY(port >= 0);
        QCOMPARE(CloseRecord(CAppContext::Instance()->AlarmWindow(0), m_cam, 0, 2), 0);
        QCOMPARE(Streams("cam"), 1);
        QCOMPARE(ClosePreview(0, m_cam, 0), 0);
        // Closing the alarm window left the stream running for the other one. Only the second
        // close ends it, and the simulator may report that a moment later.
        QTRY_COMPARE(Streams("cam"), 0);
        QVERIFY(Pool()->IsPortFree(port));
        QVERIFY(!Live()->Session(m_cam, 0).exists);
        QVERIFY(SameState(State(m_cam, 0), {0, 0, 0, 1, 0, 1}));
        QCOMPARE(OpenPreview(1, m_cam, 2), 0);
        QCOMPARE(Live()->Session(m_cam, 2).port, port);
    }

    // ---- 64 channels ----
    void sixtyFourChannels()
    {
        std::unique_ptr<QWidget> grid(new QWidget);
        grid->setWindowFlag(Qt::FramelessWindowHint);
        grid->setGeometry(0, 0, 8 * 176, 8 * 144);
        std::vector<TestSurface*> windows;
        for (int i = 0; i < 64; ++i) {
            TestSurface* s = new TestSurface(grid.get());
            s->setGeometry((i % 8) * 176, (i / 8) * 144, 176, 144);
            // This takes preview records 0 to 5 away from the lasting surfaces, and the end of the
            // test has to give them back.
            CAppContext::Instance()->BindPreviewWindow(s, s->Key(), i);
            windows.push_back(s);
        }
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        for (int ch = 0; ch < 64; ++ch)
            QCOMPARE(OpenPreview(ch, m_nvr, ch), 0);
        // 64 streams have to start and be decoded at 5 frames a second, hence the longer limit of
        // 60 seconds.
        QVERIFY(Drawing(windows, 2, 60000));
        QCOMPARE(Streams("nvr"), 64);
        KeepScreenshot(GrabWidget(grid.get()), "live-64.png");
        // The 65th channel: no port left; its session waits without stream.
        QCOMPARE(OpenAlarm(1, m_nvr, 64), -1);
        // The failed open leaves a session without a live handle, and the device sees no 65th
        // stream. Closing channel 10 then frees a port, and the same open succeeds: 63 streams and
        // one make 64 again.
        QVERIFY(Live()->Session(m_nvr, 64).exists);
        QCOMPARE(Live()->Session(m_nvr, 64).liveHandle, 0);
        QCOMPARE(Streams("nvr"), 64);
        QCOMPARE(ClosePreview(10, m_nvr, 10), 0);
        QCOMPARE(OpenAlarm(1, m_nvr, 64), 0);
        QVERIFY(Drawing(m_alarm[1]));
        QCOMPARE(Ask(Msg(LMSG_CLOSE_DEVICE_VIDEO, LMSG_KIND_REQUEST, m_nvr, 0)), 0);
        // The streams must be gone before the grid is deleted, because it owns the surfaces they
        // draw into.
        QTRY_COMPARE(Streams("nvr"), 0);
        grid.reset();
        // Records 0 to 5 get their lasting surfaces back and 6 to 63 are unbound with a null
        // surface and key 0. Without this they would go on pointing at surfaces deleted with the
        // grid.
        for (int i = 0; i < 64; ++i) {
            TestSurface* s = i < 6 ? m_preview[size_t(i)] : nullptr;
            CAppContext::Instance()->BindPreviewWindow(s, s ? s->Key() : 0, i);
        }
    }

    // ---- switch ----
    void switchStream()
    {
        QCOMPARE(OpenPreview(0, m_cam, 2), 0);
        QVERIFY(Drawing(m_preview[0]));
        QCOMPARE(DrawnSize(m_cam, 2, PreviewKey(0)), QSize(kW, kH));
        // The request names no stream type; it turns to the other one. Channel 2 goes from sub to
        // main here, seen in the larger frame size, and the second request brings it back. The
        // window stays the same and the device never keeps a second stream.
        QCOMPARE(Ask(Msg(LMSG_SWITCH_STREAM, LMSG_KIND_REQUEST, m_cam, 2)), 0);
        QVERIFY(WaitUntil([&] { return DrawnSize(m_cam, 2, PreviewKey(0)) == QSize(704, 576); }));
        QVERIFY(SameState(State(m_cam, 2), {1, 1, 1, 1, 1, 1}));
        QCOMPARE(Status("cam")["live"][0]["sub"].asBool(), false);
        QCOMPARE(Ask(Msg(LMSG_SWITCH_STREAM, LMSG_KIND_REQUEST, m_cam, 2)), 0);
        QVERIFY(WaitUntil([&] { return DrawnSize(m_cam, 2, PreviewKey(0)) == QSize(kW, kH); }));
        QCOMPARE(Streams("cam"), 1);

        // Channel 3 refuses its main stream: the switch closes the channel
        // with the device's own error, and the recording ends with reason 0.
        QCOMPARE(OpenPreview(1, m_cam, 3), 0);
        QVERIFY(Drawing(m_preview[1]));
        QCOMPARE(Ask(Msg(LMSG_START_RECORD, LMSG_KIND_REQUEST, m_cam, 3)), 0);
        QCOMPARE(Ask(Msg(LMSG_SWITCH_STREAM, LMSG_KIND_REQUEST, m_cam, 3)), -11202);
        QVERIFY(m_ui.WaitFor(LMSG_RECORD_FILE_CLOSED, 1));
        QCOMPARE(m_ui.Last(LMSG_RECORD_FILE_CLOSED).Word(5), 0);
        QCOMPARE(m_ui.Last(LMSG_RECORD_FILE_CLOSED).Word(4), 3);
        QVERIFY(!Live()->Session(m_cam, 3).exists);
        QVERIFY(SameState(State(m_cam, 3), {0, 0, 0, 1, 0, 1}));
        // Only the stream of channel 2 is left, since the refused switch closed channel 3.
        QTRY_COMPARE(Streams("cam"), 1);
    }

    // ---- exchange ----
    void exchangeMovesThePictures()
    {
        // Main stream on one channel and sub stream on the other make the frame size a mark of the
        // channel: after the exchange 704x576 must be drawn in window 1 and 352x288 in window 0.
        QCOMPARE(OpenPreview(0, m_cam, 0, 1), 0);   // main stream
        QCOMPARE(OpenPreview(1, m_cam, 1, 2), 0);   // sub stream
        QVERIFY(WaitUntil([&] { return DrawnSize(m_cam, 0, PreviewKey(0)) == QSize(704, 576); }));
        QCOMPARE(Ask(Exchange(m_cam, 0, PreviewKey(0), m_cam, 1, PreviewKey(1))), 0);
        QVERIFY(WaitUntil([&] { return DrawnSize(m_cam, 0, PreviewKey(1)) == QSize(704, 576); }));
        QVERIFY(WaitUntil([&] { return DrawnSize(m_cam, 1, PreviewKey(0)) == QSize(kW, kH); }));
        QVERIFY(DrawnSize(m_cam, 0, PreviewKey(0)).isEmpty());
        QVERIFY(Drawing({m_preview[0], m_preview[1]}, 3));
        // Two windows of one channel: both keep it.
        QCOMPARE(OpenAlarm(0, m_cam, 1), 0);
        QCOMPARE(Ask(Exchange(m_cam, 1, PreviewKey(0), m_cam, 1, AlarmKey(0))), 0);
        QVERIFY(Drawing({m_preview[0], m_alarm[0]}, 3));
        QCOMPARE(DrawnSize(m_cam, 1, AlarmKey(0)), QSize(kW, kH));
        QCOMPARE(DrawnSize(m_cam, 1, PreviewKey(0)), QSize(kW, kH));
    }

    // ---- recording ----
    void recordKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("extension");
        QTest::newRow("framed stream") << 0 << ".h264";
        QTest::newRow("AVI") << 1 << ".avi";
    }
    void recordKinds()
    {
        QFETCH(int, kind);
        QFETCH(QString, extension);
        QCOMPARE(OpenPreview(0, m_cam, 0), 0);
        QVERIFY(Drawing(m_preview[0]));
        // The clock stands still unless the test moves it, so the start time can be compared
        // exactly and not just within a range.
        const uint32_t start = uint32_t(m_clock->NowSeconds());
        LogicMsg record = Msg(LMSG_START_RECORD, LMSG_KIND_REQUEST, m_cam, 0);
        record.SetWord(5, kind);
        QCOMPARE(Ask(record), 0);
        QVERIFY(Drawing(m_preview[0], 35));   // three and a half seconds or more
        // The times in the notice follow this clock, not the real time the frames took: the 2000
        // ms added here make the expected end start + 2, although over three seconds of video were
        // recorded.
        m_clock->Advance(2000);
        QCOMPARE(Ask(Msg(LMSG_STOP_RECORD, LMSG_KIND_REQUEST, m_cam, 0)), 0);
        QVERIFY(m_ui.WaitFor(LMSG_RECORD_FILE_CLOSED, 1));
        const LogicMsg n = m_ui.Last(LMSG_RECORD_FILE_CLOSED);
        const QString name = QString::fromUtf8(Text(n.area1));
        QCOMPARE(name, CRealPlaySession::RecordName(0, kDeviceName, 1, start, kind));
        // For channel 0 the name begins with "00_Lobby___Cam_1_1_": the device's part ends in the
        // first 1, and the second 1 is a field of its own.
        QVERIFY2(name.startsWith(QStringLiteral("00_%1_1_").arg(kCleanName)) && name.endsWith(extension),
                 qPrintable(name));
        QCOMPARE(QString::fromUtf8(Text(n.area2)), RecordFolder());
        QCOMPARE(uint32_t(n.Word(11)), start);
        QCOMPARE(uint32_t(n.Word(12)), start + 2);
        QCOMPARE(n.Word(5), 0);
        const QString path = RecordFolder() + "/" + name;
        KeepForLater(path);
        const FilePlay play = PlayFileToEnd(m_catalogue->GetPlaySdk(0), path);
        QVERIFY(play.opened && play.ended);
        QCOMPARE(QSize(play.width, play.height), QSize(kW, kH));
        // The count in the file need not equal the 35 or more frames painted, so the range is
        // wide. The next check is the exact one: the player must decode as many frames as the file
        // says it has.
        QVERIFY2(play.frames >= 15 && play.frames <= 60, qPrintable(QString::number(play.frames)));
        QCOMPARE(play.frames, play.fileFrames);
    }

    // Splits at the interval; a full disk stops every recording (reason 2)
    // or, with overwriting on, is reported every pass.
    void recordSplitAndDiskFull()
    {
        // The interval is in minutes: with 1, the file is closed after 60 seconds on the test
        // clock.
        SetStorage([](SystemSettings& s) { s.HandlePackInterval = 1; s.isCover = false; });
        QCOMPARE(OpenPreview(0, m_cam, 0), 0);
        QCOMPARE(OpenPreview(1, m_cam, 1), 0);
        const uint32_t start = uint32_t(m_clock->NowSeconds());
        QCOMPARE(Ask(Msg(LMSG_START_RECORD, LMSG_KIND_REQUEST, m_cam, 0)), 0);
        // The record worker has to be waiting on the clock before time is moved, or it could miss
        // part of the minute. Run then goes forward 60000 ms in steps of 5000, twelve in all. Its
        // last argument is 1 while the worker goes on and 0 in the pass that ends it.
        QVERIFY(m_clock->WaitForIdle(1));
        QVERIFY(m_clock->Run(60000, 5000, 1));
        QVERIFY(m_ui.WaitFor(LMSG_RECORD_FILE_CLOSED, 1));
        const LogicMsg split = m_ui.Last(LMSG_RECORD_FILE_CLOSED);
        QCOMPARE(split.Word(5), 1);
        QCOMPARE(uint32_t(split.Word(12)), start + 60);
        // The next file is named with start + 60, the very second at which the first one ended, so
        // no time is lost between them.
        QCOMPARE(QString::fromUtf8(Live()->Session(m_cam, 0).recordName),
                 CRealPlaySession::RecordName(0, kDeviceName, 1, start + 60, 0));

        QCOMPARE(Ask(Msg(LMSG_START_RECORD, LMSG_KIND_REQUEST, m_cam, 1)), 0);
        SetStorage([](SystemSettings& s) { s.isCover = true; });
        SetVolumeQueryFunction([](const QString&, VolumeSpace& space) {
            space.availableBytes = quint64(1) << 20;
            return true;
        });
        QVERIFY(m_clock->Run(5000, 5000, 1));
        QVERIFY(m_ui.WaitFor(LMSG_RECORD_DISK_FULL, 1));
        QVERIFY(m_clock->Run(5000, 5000, 1));
        QVERIFY(m_ui.WaitFor(LMSG_RECORD_DISK_FULL, 2));
        // The one closed file is still the one from the split: with overwriting on, two reports of
        // a full disk have stopped nothing.
        QCOMPARE(m_ui.Of(LMSG_RECORD_FILE_CLOSED).size(), size_t(1));
        SetStorage([](SystemSettings& s) { s.isCover = false; });
        QVERIFY(m_clock->Run(5000, 5000, 0));
        // Three closed files in all: index 0 is the split with reason 1, and indexes 1 and 2 are
        // the two running recordings, both stopped with reason 2. With nothing left to record the
        // worker ends too.
        QVERIFY(m_ui.WaitFor(LMSG_RECORD_FILE_CLOSED, 3));
        for (size_t i = 1; i < 3; ++i)
            QCOMPARE(m_ui.Of(LMSG_RECORD_FILE_CLOSED)[i].Word(5), 2);
        QTRY_VERIFY(!Live()->RecordWorkerRunning());
        // The roomy volume and the interval of 0 are put back for the tests that follow.
        SetVolumeQueryFunction([](const QString&, VolumeSpace& space) {
            space.availableBytes = quint64(50) << 30;
            return true;
        });
        SetStorage([](SystemSettings& s) { s.HandlePackInterval = 0; });
    }

    // A device that drops while recording: the UI answers with 101, the
    // router sends 172; the recording ends with reason 3 and plays to its
    // last frame.
    void dropWhileRecording()
    {
        QCOMPARE(Login(m_drop), 0);
        QCOMPARE(OpenPreview(2, m_drop, 0), 0);
        QVERIFY(Drawing(m_preview[2]));
        QCOMPARE(Ask(Msg(LMSG_START_RECORD, LMSG_KIND_REQUEST, m_drop, 0)), 0);
        QVERIFY(Drawing(m_preview[2], 20));
        QCOMPARE(Control("drop", "drop"), 0);
        // The router has to notice the loss first; the test then sends the removal as the UI would
        // in answer to it.
        QVERIFY(WaitUntil([&] { return (*m_store)->GetDeviceState(m_drop) != DEVICE_STATE_ONLINE; }));
        LogicMsg removed = Msg(LMSG_DEVICE_REMOVED, LMSG_KIND_NOTIFY, m_drop, 0);
        m_logic->PostFromUI(removed);
        QVERIFY(m_ui.WaitFor(LMSG_RECORD_FILE_CLOSED, 1));
        const LogicMsg n = m_ui.Last(LMSG_RECORD_FILE_CLOSED);
        QCOMPARE(n.Word(5), 3);
        QCOMPARE(Streams("drop"), 0);
        QVERIFY(!Live()->Session(m_drop, 0).exists);
        const FilePlay play = PlayFileToEnd(m_catalogue->GetPlaySdk(0), RecordFolder() + "/" + Text(n.area1));
        QVERIFY(play.opened && play.ended);
        QVERIFY(play.frames >= 10);
        QCOMPARE(play.frames, play.fileFrames);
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
        SetStorage([bmp](SystemSettings& s) { s.PicBMP = bmp; });
        LogicMsg shot = Msg(LMSG_SNAPSHOT, LMSG_KIND_NOTIFY, m_cam, 0);
        shot.SetWord(5, 14);
        // The format is given twice, in the stored settings and in word 11 of the message, and
        // both say the same here.
        shot.SetWord(11, bmp);
        LogicMsg n = Tell(shot, LMSG_SNAPSHOT_RESULT);
        // The device is online but the channel is not open, so there is no picture: an answer
        // still comes, with result -1 and no path.
        QCOMPARE(n.result, -1);
        QVERIFY(Text(n.area1).isEmpty());

        QCOMPARE(OpenPreview(0, m_cam, 0), 0);
        QVERIFY(Drawing(m_preview[0]));
        n = Tell(shot, LMSG_SNAPSHOT_RESULT);
        QCOMPARE(n.result, 0);
        const QString path = QString::fromUtf8(Text(n.area1));
        QVERIFY2(QFileInfo(path).fileName().startsWith(QStringLiteral("[RealCapture][%1_1]").arg(kCleanName)),
                 qPrintable(path));
        QImageReader reader(path);
        QCOMPARE(reader.format(), format);
        const QImage image = reader.read();
        QCOMPARE(image.size(), QSize(kW, kH));
        QVERIFY(GreyLevels(image) > 8);
        KeepForLater(path, bmp ? "snapshot.bmp" : "snapshot.jpg");

        // Offline: nothing is sent.
        (*m_store)->SetDeviceState(m_cam, DEVICE_STATE_LOST);
        m_logic->PostFromUI(shot);
        // The volume question is posted behind the snapshot and serves as a marker: messages are
        // taken in order, so once it is answered the snapshot has had its turn. The count of 2 is
        // then the failure and the success from above, with nothing added.
        QVERIFY(Tell(Msg(LMSG_GET_VOLUME, LMSG_KIND_NOTIFY, m_cam, 0), LMSG_VOLUME_VALUE).command != -1);
        QCOMPARE(m_ui.Of(LMSG_SNAPSHOT_RESULT).size(), size_t(2));
        (*m_store)->SetDeviceState(m_cam, DEVICE_STATE_ONLINE);

        // 161 with the capture flag sends 14 after 3.
        QCOMPARE(OpenInto(CAppContext::Instance()->AlarmWindow(0), m_cam, 0, 2, 2, 1, 11), 0);
        QVERIFY(m_ui.WaitFor(LMSG_SNAPSHOT_RESULT, 3));
        QCOMPARE(m_ui.Last(LMSG_SNAPSHOT_RESULT).result, 0);
        // Word 5 carries the capture kind given with the open request, 11 here, while the direct
        // request above used 14.
        QCOMPARE(m_ui.Last(LMSG_SNAPSHOT_RESULT).Word(5), 11);
        SetStorage([](SystemSettings& s) { s.PicBMP = 0; });
    }

    // ---- sound, picture values, volume ----
    void deviceAudio()
    {
        const bool soundOutput = !QAudioDeviceInfo::defaultOutputDevice().isNull();
        // In the run that sets up a null sound device, a missing output must fail the test.
        // Otherwise it would quietly check just the case without sound.
        if (qEnvironmentVariableIsSet("VANTOR_LIVE_NULL_SOUND"))
            QVERIFY2(soundOutput, "the null sound output is there");
        QCOMPARE(OpenPreview(0, m_cam, 0), 0);
        QCOMPARE(Status("cam")["live"][0]["audio"].asBool(), false);
        m_logic->PostFromUI(Msg(LMSG_SOUND_ON, LMSG_KIND_NOTIFY, m_cam, 0));
        // Switching the sound has no answer of its own, so a volume question is sent behind it and
        // waited for before the simulator is asked.
        QVERIFY(Tell(Msg(LMSG_GET_VOLUME, LMSG_KIND_NOTIFY, m_cam, 0), LMSG_VOLUME_VALUE).command != -1);
        QCOMPARE(Status("cam")["live"][0]["audio"].asBool(), soundOutput);
        m_logic->PostFromUI(Msg(LMSG_SOUND_OFF, LMSG_KIND_NOTIFY, m_cam, 0));
        QVERIFY(Tell(Msg(LMSG_GET_VOLUME, LMSG_KIND_NOTIFY, m_cam, 0), LMSG_VOLUME_VALUE).command != -1);
        QCOMPARE(Status("cam")["live"][0]["audio"].asBool(), false);
        if (!soundOutput)
            qInfo("no sound output: the device's audio is not asked for");
    }

    void pictureValuesAndVolume()
    {
        LogicMsg n = Tell(Msg(LMSG_GET_VIDEO_COLOR, LMSG_KIND_NOTIFY, m_cam, 0), LMSG_VIDEO_COLOR_VALUE);
        QCOMPARE(QVector<int>({n.Word(5), n.Word(6), n.Word(7), n.Word(11)}), QVector<int>({64, 64, 64, 64}));
        QCOMPARE(OpenPreview(0, m_cam, 0), 0);
        LogicMsg set = Msg(LMSG_SET_VIDEO_COLOR, LMSG_KIND_NOTIFY, m_cam, 0);
        // The set message and the answer use different words for the last two values: 70 and 80
        // stay in words 5 and 6, 90 goes in as word 142 and comes back as word 7, and 100 goes in
        // as word 2 and comes back as word 11.
        set.SetWord(5, 70);
        set.SetWord(6, 80);
        set.SetWord(142, 90);
        set.SetWord(2, 100);
        m_logic->PostFromUI(set);
        n = Tell(Msg(LMSG_GET_VIDEO_COLOR, LMSG_KIND_NOTIFY, m_cam, 0), LMSG_VIDEO_COLOR_VALUE);
        QCOMPARE(QVector<int>({n.Word(5), n.Word(6), n.Word(7), n.Word(11)}), QVector<int>({70, 80, 90, 100}));
        // Each pair is the level set and the level read back. Setting 0 reads back as 1; 7 and 10
        // come back unchanged.
        const int levels[][2] = {{0, 1}, {7, 7}, {10, 10}};
        for (const auto& l : levels) {
            LogicMsg v = Msg(LMSG_SET_VOLUME, LMSG_KIND_NOTIFY, m_cam, 0);
            v.SetWord(5, l[0]);
            m_logic->PostFromUI(v);
            QCOMPARE(Tell(Msg(LMSG_GET_VOLUME, LMSG_KIND_NOTIFY, m_cam, 0), LMSG_VOLUME_VALUE).Word(5), l[1]);
        }
    }

    // ---- outline and zoomed quarter on the screen ----
    void outlineAndZoom()
    {
        QCOMPARE(OpenPreview(0, m_cam, 0), 0);
        QCOMPARE(OpenAlarm(0, m_cam, 0), 0);
        QVERIFY(Drawing({m_preview[0], m_alarm[0]}, 3));
        // LMSG_SET_ZOOM_RECT only draws the green outline, here in the live-view window.
        // LMSG_SET_DRAW_RECT picks the part of the picture to show: the top left 176x144 fills the
        // 352x288 alarm window, so its four bars are 88 pixels wide and have three edges.
        m_logic->PostFromUI(Rect(LMSG_SET_ZOOM_RECT, m_cam, 0, PreviewKey(0), QPoint(40, 40), QPoint(200, 150), 0));
        m_logic->PostFromUI(Rect(LMSG_SET_DRAW_RECT, m_cam, 0, AlarmKey(0), QPoint(0, 0), QPoint(kW / 2, kH / 2), 1));
        QVERIFY(Drawing({m_preview[0], m_alarm[0]}, 5));
        // A grab of the screen may catch a window in the middle of its
        // repaint: the pictures are judged on the first of a few grabs that
        // shows both windows whole.
        QString seen;
        bool shown = false;
        for (int attempt = 0; attempt < 10 && !shown; ++attempt) {
            QVERIFY(Drawing(m_alarm[0], 1));
            const QImage outline = GrabWidget(m_preview[0]);
            const QImage zoomed = GrabWidget(m_alarm[0]);
            int green = 0;
            // The top and bottom sides have 161 points each, 322 together, so a count above 300
            // allows for a few blended ones.
            for (int x = 40; x <= 200; ++x)
                green += IsGreen(outline.pixel(x, 40)) + IsGreen(outline.pixel(x, 150));
            // The whole picture has eight bars across, the zoomed quarter four.
            const int whole = BarEdges(outline, 100), quarter = BarEdges(zoomed, 100);
            seen += QStringLiteral(" [green %1, edges %2/%3]").arg(green).arg(whole).arg(quarter);
            // The point (120, 100) lies inside the outline and must not be green, or the area
            // would be filled. The whole picture has seven edges but no upper limit, since the
            // outline's own sides at x = 40 and 200 also cross row 100.
            shown = green > 300 && !IsGreen(outline.pixel(120, 100)) && whole >= 6 && quarter >= 2 && quarter <= 4;
            // A picture is kept on the last attempt as well, so a failed run can be looked at.
            if (shown || attempt == 9)
                KeepScreenshot(GrabWidget(m_top.get()), "live-outline-zoom.png");
        }
        QVERIFY2(shown, qPrintable(seen));
        if (qEnvironmentVariableIsSet("LIVE_E2E_DEBUG"))
            qInfo("%s", qPrintable(seen));
        // Equal points take the outline away; enable 0 the region.
        m_logic->PostFromUI(Rect(LMSG_SET_ZOOM_RECT, m_cam, 0, PreviewKey(0), QPoint(5, 5), QPoint(5, 5), 0));
        m_logic->PostFromUI(Rect(LMSG_SET_DRAW_RECT, m_cam, 0, AlarmKey(0), QPoint(0, 0), QPoint(0, 0), 0));
        QVERIFY(Drawing({m_preview[0], m_alarm[0]}, 5));
        bool whole = false;
        for (int attempt = 0; attempt < 10 && !whole; ++attempt) {
            QVERIFY(Drawing(m_alarm[0], 1));
            // The point (120, 40) was on the top side of the outline. Six or more edges in the
            // alarm window mean that it shows all eight bars again and not the quarter.
            whole = !IsGreen(GrabWidget(m_preview[0]).pixel(120, 40)) && BarEdges(GrabWidget(m_alarm[0]), 100) >= 6;
        }
        QVERIFY(whole);
    }
};

int main(int argc, char** argv)
{
    // VANTOR_LIVE_NULL_SOUND: the run with a sound output (see CMakeLists).
    QTemporaryDir soundHome;
    // The sound folder is made before the application object, which looks up its plug-ins when it
    // is built, and is declared first so that it is also removed last.
    if (qEnvironmentVariableIsSet("VANTOR_LIVE_NULL_SOUND") && !PrepareNullSound(soundHome.path()))
        return 1;
    QApplication app(argc, argv);
    TestLiveE2e test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_live_e2e.moc"
