// The alarm-video pop-up on a stand-in grid, a recording send path and a
// clock the test sets: linking cameras into windows, keeping and closing them
// by stay time, the stop button, the sound, calls from the message thread and
// what the open and close requests carry.

#include "pages/shell/AlarmSound.h"
#include "pages/shell/AlarmVideoDlg.h"
#include "pages/shell/AlarmVideoGrid.h"

#include "core/AppContext.h"
#include "media/RenderWindow.h"
#include "platform/ObjectRegistry.h"

#include "PagesTestUtil.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>

using namespace PagesTest;

// A video surface as the grid library's: it takes frames through its slot.
class StandInSurface : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Grows just for images that hold a picture; a null image leaves it as it is.
    int frames = 0;
public slots:
    void slot_FrameChange(QImage frame)
    {
        if (!frame.isNull())
            ++frames;
    }
};

// A grid with the calls of the window-grid library and nine surfaces.
class StandInGrid : public QWidget
{
    Q_OBJECT
public:
    // The surfaces are Qt children of the grid, so they go with it and the array needs no
    // clean-up.
    explicit StandInGrid(QWidget* parent)
        : QWidget(parent)
    {
        for (int i = 0; i < 9; ++i)
            m_surfaces[i] = new StandInSurface(this);
    }
    // Valid numbers are 0 to 8; others give null. The pointer loses its type here, so callers cast
    // it back to QWidget, the base of the surface class.
    void* GetHWND(int n) const { return (n >= 0 && n < 9) ? m_surfaces[n] : nullptr; }
    void SetShowWndNo(int n) { shown = n; }
    void SetActiveWnd(int n) { active = n; }
    void ResetWnd(int n) { resets << n; }
    void SetTitle(int n, const QString& text) { titles[n] = text; }
    void SetMessage(int n, const QString& text) { messages[n] = text; }
    // Stands for a user's click. The tests look at the result right after this returns, so the
    // pop-up has to handle the signal within the emit.
    void ClickButton(int n, Btn_type_EX button) { emit sig_OnWndBtnClick(n, button); }

    int shown = 0;
    int active = -1;
    QList<int> resets;
    QMap<int, QString> titles;
    QMap<int, QString> messages;

signals:
    void sig_OnWndBtnClick(int wnd, Btn_type_EX button);

private:
    StandInSurface* m_surfaces[9];
};

// The main window's signals the pop-up connects to.
class StandInMainWindow : public QWidget
{
    Q_OBJECT
signals:
    // The pop-up takes kind 1 and leaves kind 0 alone, as messagesAndTitlesFromTheMainWindow()
    // checks; the same goes for the title signal.
    void sig_SetWndMessage(int wnd, int kind, const QString& text);
    void sig_SetWndTitle(int wnd, int kind, const QString& text);
};

namespace {

class RecordingSound : public IAlarmSound
{
public:
    void Play(const QString& path) override { played << path; }
    QStringList played;
};

// Everything the pop-up sends, with the thread it was sent on.
struct Outbox {
    // Guards the lists and counters that the send, park and decoder-link ports write, since a port
    // may be entered from a thread other than the test's.
    std::mutex mutex;
    std::vector<LogicMsg> sent;
    // Stays true once one message was sent off the GUI thread; init() clears it for the next test.
    bool offThread = false;
    int parked = 0;
    LogicMsg lastParked;
    int recycles = 0;
    std::vector<std::array<int, 4>> decoderLinks;

    // Empties the box as it reads it, so a test step sees just what was sent since the last
    // Take().
    std::vector<LogicMsg> Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<LogicMsg> out;
        out.swap(sent);
        return out;
    }
    // Leaves the messages in place, so QTRY_COMPARE can poll it and a later Take() still gets
    // them.
    int Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(sent.size());
    }
};

// Joins the command numbers in sending order, so one comparison such as "152 161" checks which
// messages went out, how many and in what order.
QString Commands(const std::vector<LogicMsg>& msgs)
{
    QStringList list;
    for (const LogicMsg& m : msgs)
        list << QString::number(m.command);
    return list.join(' ');
}

// Narrows plain ints to the policy's field types. A preset or decoder of 0 means none: no preset
// call and no decoder link follows from it.
CAlarmPolicy Policy(int device, int channel, int wnd, int stay, int preset = 0, int decoder = 0, int output = 0)
{
    CAlarmPolicy p;
    p.DevID = uint32_t(device);
    p.Channel = int16_t(channel);
    p.window = int16_t(wnd);
    p.stayTime = stay;
    p.Prepoint = int16_t(preset);
    p.Decoder = uint32_t(decoder);
    p.DecoderChanner = int16_t(output);
    return p;
}

} // namespace

// The window records, the data store and the installed ports outlive a single pop-up, so the tests
// share them. init() resets the records and most of the outbox; a test that changes a device's
// login or the program folder puts that back itself.
class TestAlarmVideo : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    Outbox m_out;
    std::shared_ptr<RecordingSound> m_sound;
    // Read through ports.now, in the unit of the stay times. It starts far from 0 because an open
    // time of 0 marks a window whose stream has not opened yet. It is not reset between tests, so
    // they compare against a value saved earlier.
    std::atomic<uint32_t> m_now{1000000};
    int m_source = 0;     // the alarm source
    int m_camLan = 0;     // logged in, on the LAN
    int m_camCloud = 0;   // logged in, through the cloud
    int m_camOffline = 0; // not logged in
    // Set by the makeGrid port while a pop-up is being built, and dangling once that pop-up is
    // gone.
    StandInGrid* m_grid = nullptr;

    // The ports go in before the constructor runs, because it already asks makeGrid for the grid.
    // The lambdas hold this, so the test object has to outlive every pop-up made here.
    std::unique_ptr<CAlarmVideoDlg> MakeDialog(QWidget* parent = nullptr)
    {
        AlarmVideoPorts ports;
        // The thread that calls MakeDialog() counts as the GUI thread for the offThread check.
        QThread* gui = QThread::currentThread();
        ports.send = [this, gui](LogicMsg& msg) {
            std::lock_guard<std::mutex> lock(m_out.mutex);
            if (QThread::currentThread() != gui)
                m_out.offThread = true;
            m_out.sent.push_back(msg);
            return 0;
        };
        ports.parkOpenRequest = [this](const LogicMsg& open) {
            std::lock_guard<std::mutex> lock(m_out.mutex);
            m_out.lastParked = open;
            // Numbers the parked requests from 501 (500 + 1), so a test can recognise the number
            // when it comes back as the context of a login request.
            return int32_t(500 + ++m_out.parked);
        };
        ports.linkToDecoder = [this](int cam, int channel, int decoder, int output) {
            m_out.decoderLinks.push_back({cam, channel, decoder, output});
        };
        ports.startRecycle = [this] { ++m_out.recycles; };
        ports.now = [this] { return m_now.load(); };
        ports.sound = m_sound;
        ports.makeGrid = [this](QWidget* parent) {
            m_grid = new StandInGrid(parent);
            return new AlarmVideoGridFor<StandInGrid>(m_grid);
        };
        CAlarmVideoDlg::InstallPorts(ports);
        std::unique_ptr<CAlarmVideoDlg> dlg(new CAlarmVideoDlg(parent));
        // Drops whatever construction sent, so tests start with an empty box.
        m_out.Take();
        return dlg;
    }

    // Looked up on each call and not kept, since UseProgramTree() releases the application context
    // and makes it again.
    static CPlayWndInfo* Window(int n) { return CAppContext::Instance()->AlarmWindow(n); }

    // Opens a logged-in camera in a window as the live-video result would
    // leave it: open, and opened at "now".
    void OpenedBy(CAlarmVideoDlg& dlg, int device, int channel, int wnd, int stay)
    {
        dlg.LinkVideo(device, channel, uint32_t(stay), wnd, false, QString(), 11);
        // No stream really opens here, so the open time is set by hand. Left at 0, the window
        // would never be closed by its stay time.
        Window(wnd)->SetAlarmOpenTime(m_now);
        m_out.Take();
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Btn_type_EX>("Btn_type_EX");
        UseProgramTree();
        QVERIFY(FreshStore(m_dir));
        // A login handle other than 0 counts as logged in. Mode 4 makes a cloud device, which gets
        // stream 2 where mode 0 gets stream 1. The name of this source device is what the window
        // titles show.
        m_source = AddDevice("Front door", "10.1.1.1", 0, 7);
        m_camLan = AddDevice("Lobby", "10.1.1.2", 0, 8);
        m_camCloud = AddDevice("Remote", "cloud-0042", 4, 9);
        m_camOffline = AddDevice("", "10.1.1.4", 0, 0);
        QVERIFY(m_source > 0 && m_camLan > 0 && m_camCloud > 0 && m_camOffline > 0);
        m_sound = std::make_shared<RecordingSound>();
    }

    // Qt Test calls this before each test function and each data row. The window records belong to
    // the application context, so without the reset a window filled by one test would look busy to
    // the next.
    void init()
    {
        for (int n = 0; n < 9; ++n)
            Window(n)->Reset();
        m_out.Take();
        m_out.offThread = false;
        m_out.parked = 0;
        m_out.recycles = 0;
        m_out.decoderLinks.clear();
        m_sound->played.clear();
    }

    void construction()
    {
        auto dlg = MakeDialog();
        QCOMPARE(dlg->size(), QSize(768, 576));
        QVERIFY(dlg->isHidden());
        QCOMPARE(m_grid->shown, 9);
        QVERIFY(dlg->TimerRunning());
        // Each window record is bound to its surface by an object key.
        for (int n = 0; n < 9; ++n) {
            QCOMPARE(Window(n)->View(), static_cast<QWidget*>(m_grid->GetHWND(n)));
            QCOMPARE(CObjectRegistry::Resolve<QWidget>(uint32_t(Window(n)->WindowHandle())), Window(n)->View());
        }
        dlg->StopTimer();
        QVERIFY(!dlg->TimerRunning());
        // Read while the pop-up lives, because its destruction unbinds the record.
        const uint32_t key = uint32_t(Window(3)->WindowHandle());
        dlg.reset();
        // Gone with the pop-up: no key resolves to a dead surface.
        QVERIFY(!CObjectRegistry::Resolve<QWidget>(key));
        QVERIFY(!Window(3)->View());
    }

    // The render windows of the surfaces know where the surfaces are, so the
    // decode ports draw into a shown pop-up and not into a hidden one.
    void surfacesReportWhereTheyAre()
    {
        auto dlg = MakeDialog();
        auto stateOf = [this](int n) {
            CRenderWindow* render = CRenderWindow::Attach(static_cast<QWidget*>(m_grid->GetHWND(n)));
            return render ? render->Target()->State() : SurfaceWindowState();
        };
        // Asked before stateOf() attaches anything, so the key can only come from building the
        // pop-up, here for the last of the nine surfaces.
        QVERIFY(CRenderWindow::KeyOfSurface(m_grid->GetHWND(8)) != 0);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        static_cast<QWidget*>(m_grid->GetHWND(2))->setGeometry(200, 0, 100, 80);
        // Polled, because the surface's new state may be reported in a later event.
        QTRY_VERIFY(stateOf(2).visible);
        QCOMPARE(stateOf(2).client.size(), QSize(100, 80));
        QCOMPARE(stateOf(2).client.topLeft(), static_cast<QWidget*>(m_grid->GetHWND(2))->mapToGlobal(QPoint(0, 0)));
        // Moving the pop-up leaves the surface's geometry within its parent unchanged; only its
        // global position shifts, so the report has to follow the top-level window too.
        dlg->move(dlg->pos() + QPoint(15, 10));
        QTRY_COMPARE(stateOf(2).client.topLeft(),
                     static_cast<QWidget*>(m_grid->GetHWND(2))->mapToGlobal(QPoint(0, 0)));
        dlg->hide();
        QTRY_VERIFY(!stateOf(2).visible);
    }

    // Both calls must fail with -1 before anything is sent: one has no link item, the other names
    // a source device the store does not know.
    void rejectsMissingItemOrSource()
    {
        auto dlg = MakeDialog();
        CAlarmLinkItem item(1);
        item.AddPolicy(Policy(m_camLan, 0, 0, 10));
        QCOMPARE(dlg->OpenAlarmLinkVideo(1, m_source, 0, 1, nullptr), -1);
        QCOMPARE(dlg->OpenAlarmLinkVideo(1, 99999, 0, 1, &item), -1);
        QCOMPARE(m_out.Count(), 0);
    }

    void linksALoggedInCamera_data()
    {
        QTest::addColumn<bool>("cloud");
        QTest::addColumn<bool>("capture");
        QTest::newRow("LAN, main stream") << false << false;
        QTest::newRow("cloud, sub stream, with a picture") << true << true;
    }

    void linksALoggedInCamera()
    {
        QFETCH(bool, cloud);
        QFETCH(bool, capture);
        auto dlg = MakeDialog();
        const int cam = cloud ? m_camCloud : m_camLan;
        CAlarmLinkItem item(1);
        item.Capture = capture ? 1 : 0;
        item.AddPolicy(Policy(cam, 2, 4, 5));
        QSignalSpy titles(dlg.get(), &CAlarmVideoDlg::sig_setWndTitle);
        // The fourth argument is the alarm kind; kind 1 arrives in the open request as 12 in word
        // 7 and in the title as the motion text.
        QCOMPARE(dlg->OpenAlarmLinkVideo(3, m_source, 0, 1, &item), 0);
        const std::vector<LogicMsg> sent = m_out.Take();
        QCOMPARE(Commands(sent), QStringLiteral("161"));
        const LogicMsg& open = sent[0];
        QCOMPARE(open.kind, int(LMSG_KIND_NOTIFY));
        QCOMPARE(open.Word(10), cam);
        QCOMPARE(open.Word(4), 2);
        QCOMPARE(open.Word(5), cloud ? 2 : 1);
        QCOMPARE(open.Word(6), 2);
        QCOMPARE(open.Word(7), 12); // motion
        QCOMPARE(open.Word(11), capture ? 1 : 0);
        QCOMPARE(open.Word(12), 4);
        // Word 8 names the surface's render window by its key, word 9 the
        // surface itself by the key its window record holds.
        QVERIFY(open.Word(8) != 0);
        CRenderWindow* render = CObjectRegistry::Resolve<CRenderWindow>(uint32_t(open.Word(8)));
        QVERIFY(render);
        QCOMPARE(render->Surface(), static_cast<QObject*>(static_cast<QWidget*>(m_grid->GetHWND(4))));
        QCOMPARE(uint32_t(open.Word(9)), uint32_t(Window(4)->WindowHandle()));
        QCOMPARE(CObjectRegistry::Resolve<QWidget>(uint32_t(open.Word(9))), static_cast<QWidget*>(m_grid->GetHWND(4)));
        // A linked picture also starts the recycle once; without a picture it is left alone.
        QCOMPARE(m_out.recycles, capture ? 1 : 0);

        // The record is filled as soon as the open request is sent, without waiting for an answer,
        // so a second alarm finds the window taken.
        const PlayWndState s = Window(4)->Snapshot();
        QCOMPARE(s.nState, 1);
        QCOMPARE(s.nPlayStatus, 1);
        QCOMPARE(s.nLiveKind, 2);
        QCOMPARE(s.nDevId, cam);
        QCOMPARE(s.nChannel, 2);
        QCOMPARE(s.nStreamType, cloud ? 2 : 1);
        QCOMPARE(s.tAlarmStay, 5u);
        QCOMPARE(s.tAlarmOpen, 0u); // set when the stream has opened
        QCOMPARE(titles.count(), 1);
        // The title names the device that raised the alarm, not the camera shown in the window.
        QCOMPARE(titles.at(0).at(1).toString(), QStringLiteral("Front door:[Alarm.Motion]"));
    }

    void sameCameraAgain()
    {
        auto dlg = MakeDialog();
        OpenedBy(*dlg, m_camLan, 1, 2, 10);
        const uint32_t openedAt = m_now;
        // The second alarm comes 7 after the opening, within the first stay of 10.
        m_now += 7;
        CAlarmLinkItem item(0);
        item.Capture = 1;
        item.AddPolicy(Policy(m_camLan, 1, 2, 30));
        QCOMPARE(dlg->OpenAlarmLinkVideo(4, m_source, 0, 0, &item), 0);
        const std::vector<LogicMsg> sent = m_out.Take();
        // No new open; one picture of the shown camera.
        QCOMPARE(Commands(sent), QStringLiteral("163"));
        QCOMPARE(sent[0].Word(10), m_camLan);
        QCOMPARE(sent[0].Word(4), 1);
        QCOMPARE(sent[0].Word(5), 11);
        QCOMPARE(sent[0].Word(6), 2);
        const PlayWndState s = Window(2)->Snapshot();
        // The stay starts over with the new length: opened at T, linked again at T + 7 with stay
        // 30, the window is kept up to T + 37 and not just T + 10.
        QCOMPARE(s.tAlarmOpen, openedAt + 7);
        QCOMPARE(s.tAlarmStay, 30u);
        QCOMPARE(s.nState, 1);
    }

    void otherCameraTakesTheWindow()
    {
        auto dlg = MakeDialog();
        OpenedBy(*dlg, m_camLan, 0, 6, 10);
        CAlarmLinkItem item(1);
        item.AddPolicy(Policy(m_camCloud, 3, 6, 10));
        dlg->OpenAlarmLinkVideo(5, m_source, 0, 1, &item);
        const std::vector<LogicMsg> sent = m_out.Take();
        // The close has to go first: it names the old camera, which the window's record gives up
        // when the new one is filled in.
        QCOMPARE(Commands(sent), QStringLiteral("152 161"));
        QCOMPARE(sent[0].Word(10), m_camLan);
        QCOMPARE(sent[0].Word(5), 6);
        QCOMPARE(sent[0].Word(6), 0);
        QCOMPARE(sent[0].Word(7), 2);
        // A close goes out as a request, while the open above in linksALoggedInCamera() is a
        // notification.
        QCOMPARE(sent[0].kind, int(LMSG_KIND_REQUEST));
        QCOMPARE(sent[1].Word(10), m_camCloud);
        QVERIFY(Window(6)->Shows(m_camCloud, 3));
    }

    void twoPoliciesOneWindow()
    {
        auto dlg = MakeDialog();
        CAlarmLinkItem item(1);
        item.AddPolicy(Policy(m_camLan, 0, 1, 10));
        item.AddPolicy(Policy(m_camCloud, 1, 1, 10));
        dlg->OpenAlarmLinkVideo(6, m_source, 0, 1, &item);
        // Policies run in the order they were added. The second one finds the window taken by the
        // first, although that stream has no open time yet, and closes it before opening its own
        // camera.
        QCOMPARE(Commands(m_out.Take()), QStringLiteral("161 152 161"));
        QVERIFY(Window(1)->Shows(m_camCloud, 1));
    }

    void offlineCameraIsLoggedInFirst()
    {
        auto dlg = MakeDialog();
        CAlarmLinkItem item(3);
        item.AddPolicy(Policy(m_camOffline, 0, 7, 20));
        dlg->OpenAlarmLinkVideo(7, m_source, 0, 3, &item);
        const std::vector<LogicMsg> sent = m_out.Take();
        QCOMPARE(Commands(sent), QStringLiteral("202"));
        QCOMPARE(sent[0].Word(10), m_camOffline);
        // The login carries the number parkOpenRequest returned, 500 + 1 for the first request,
        // which ties its answer to the kept open request.
        QCOMPARE(sent[0].context, 501);
        QCOMPARE(m_out.parked, 1);
        QCOMPARE(m_out.lastParked.command, int(LMSG_OPEN_VIDEO));
        // Word 13 carries the stay time, so the link made after the login still knows how long to
        // keep the window.
        QCOMPARE(m_out.lastParked.Word(13), 20);
        QCOMPARE(m_out.lastParked.Word(7), 15); // video loss
        QCOMPARE(m_out.lastParked.Word(12), 7);
        QCOMPARE(Window(7)->State(), 0); // not filled on this path

        // The login answer hands the kept request back from the message thread.
        CDataManager::Instance()->EditDevice(m_camOffline, [](DEVICE_INFO& d) { d.LoginHandle = 77; });
        // A copy of its own for the thread, so it does not read the outbox without the lock.
        const LogicMsg parked = m_out.lastParked;
        std::thread handle([&dlg, parked] {
            dlg->LinkVideo(parked.Word(10), parked.Word(4), uint32_t(parked.Word(13)), parked.Word(12),
                           parked.Word(11) != 0, QString::fromUtf8(parked.area1), parked.Word(7));
        });
        // The GUI thread is blocked here, so LinkVideo() must hand its work over and return;
        // waiting for the GUI thread inside it would deadlock.
        handle.join();
        // The handed-over call runs once the event loop turns, which the polling does.
        QTRY_COMPARE(m_out.Count(), 1);
        QCOMPARE(Commands(m_out.Take()), QStringLiteral("161"));
        QCOMPARE(Window(7)->State(), 1);
        QCOMPARE(Window(7)->AlarmStayTime(), 20u);
        QVERIFY(!m_out.offThread);
        // The store is shared by all tests and init() does not touch it, so the camera is logged
        // out again here.
        CDataManager::Instance()->EditDevice(m_camOffline, [](DEVICE_INFO& d) { d.LoginHandle = 0; });
    }

    void presetTitleAndDecoder()
    {
        auto dlg = MakeDialog();
        CAlarmLinkItem item(4);
        // The one policy that goes all the way: window 3 is valid and the camera is logged in, so
        // it gives an open and then a preset call. Its decoder is 0, so it adds no decoder link.
        item.AddPolicy(Policy(m_camLan, 1, 3, 10, 5, 0, 0));
        item.AddPolicy(Policy(m_camLan, 1, 12, 10, 6, 44, 2)); // no such window
        item.AddPolicy(Policy(424242, 0, 8, 10, 0, 45, 1));    // unknown camera
        QSignalSpy titles(dlg.get(), &CAlarmVideoDlg::sig_setWndTitle);
        dlg->OpenAlarmLinkVideo(8, m_source, 0, 4, &item);
        const std::vector<LogicMsg> sent = m_out.Take();
        QCOMPARE(Commands(sent), QStringLiteral("161 261"));
        QCOMPARE(sent[1].Word(5), 11);
        // Word 6 is the preset of the first policy. The second policy's preset 6 is not sent, as
        // window 12 is outside 0 to 8.
        QCOMPARE(sent[1].Word(6), 5);
        QCOMPARE(sent[1].Word(10), m_camLan);
        QCOMPARE(sent[1].Word(4), 1);
        // Kind 4 has no kind text: the title ends with ":".
        QCOMPARE(titles.count(), 2);
        QCOMPARE(titles.at(0).at(1).toString(), QStringLiteral("Front door:"));
        QCOMPARE(titles.at(1).at(0).toInt(), 8);
        // The unknown camera leaves its window free.
        QCOMPARE(Window(8)->State(), 0);
        // The decoder links run even for the invalid window.
        QCOMPARE(int(m_out.decoderLinks.size()), 2);
        QCOMPARE(m_out.decoderLinks[0], (std::array<int, 4>{m_camLan, 1, 44, 2}));
        QCOMPARE(m_out.decoderLinks[1], (std::array<int, 4>{424242, 0, 45, 1}));
    }

    void stayTime()
    {
        auto dlg = MakeDialog();
        OpenedBy(*dlg, m_camLan, 0, 5, 10);
        m_now += 10;
        // Called directly, with no event loop running in between, so the pop-up's own timer cannot
        // fire and disturb the counts.
        dlg->slot_timerOut();
        QCOMPARE(m_out.Count(), 0); // exactly the stay time: kept
        QCOMPARE(Window(5)->State(), 1);
        // Now 11 after the opening with a stay of 10: a window closes when more than the stay has
        // passed, not when it is just reached.
        m_now += 1;
        dlg->slot_timerOut();
        const std::vector<LogicMsg> sent = m_out.Take();
        QCOMPARE(Commands(sent), QStringLiteral("152"));
        QCOMPARE(Window(5)->State(), 0);
        // A window still opening (no linked-at time) is not closed by time.
        dlg->LinkVideo(m_camLan, 0, 1, 0, false, QString(), 11);
        m_out.Take();
        // Far beyond the stay of 1, yet the open time is still 0, so there is nothing to count
        // from.
        m_now += 100;
        dlg->slot_timerOut();
        QCOMPARE(m_out.Count(), 0);
    }

    void stopButton()
    {
        auto dlg = MakeDialog();
        OpenedBy(*dlg, m_camLan, 0, 0, 10);
        // Other buttons of the grid send nothing and leave the window open.
        m_grid->ClickButton(0, BTN_CAPTURE);
        QCOMPARE(m_out.Count(), 0);
        m_grid->ClickButton(0, BTN_STOP);
        QCOMPARE(Commands(m_out.Take()), QStringLiteral("152"));
        QCOMPARE(Window(0)->State(), 0);
        m_grid->ClickButton(0, BTN_STOP); // free already: nothing
        QCOMPARE(m_out.Count(), 0);
    }

    void destructionClosesOpenWindows()
    {
        auto dlg = MakeDialog();
        OpenedBy(*dlg, m_camLan, 0, 1, 10);
        OpenedBy(*dlg, m_camCloud, 0, 2, 10);
        // The destructor sends a close for each window still open, in window order. It still uses
        // the send port, so the outbox must be alive at this point.
        dlg.reset();
        const std::vector<LogicMsg> sent = m_out.Take();
        QCOMPARE(Commands(sent), QStringLiteral("152 152"));
        QCOMPARE(sent[0].Word(5), 1);
        QCOMPARE(sent[1].Word(5), 2);
    }

    void soundFromTheProgramFolder()
    {
        auto dlg = MakeDialog();
        CAlarmLinkItem item(0);
        item.Sound = 1;
        // The item has no policies: the sound depends on the item alone and not on a window being
        // linked.
        dlg->OpenAlarmLinkVideo(9, m_source, 0, 0, &item);
        QCOMPARE(m_sound->played.size(), 1);
        const QString expected = QFileInfo(QStringLiteral(VANTOR_DIST_DIR "/Resources/sound/alarmsound.wav")).absoluteFilePath();
        QCOMPARE(QFileInfo(m_sound->played.at(0)).absoluteFilePath(), expected);
        // A plain WAV header takes 44 bytes, so a longer file holds some samples as well.
        QVERIFY(QFileInfo(expected).size() > 44);

        // Without a resources folder beside the program nothing is played,
        // never a path at the file-system root.
        QTemporaryDir bare;
        // Creates the program folder alone, so there is no resources folder next to it.
        QDir().mkpath(bare.filePath("bin"));
        UseProgramTree(bare.filePath("bin"));
        dlg->slot_playSound(0);
        QCOMPARE(m_sound->played.size(), 1);
        QVERIFY(CAlarmVideoDlg::SoundPath().isEmpty());
        // The pop-up goes before the application context is made again with the normal program
        // folder, which the later tests rely on.
        dlg.reset();
        UseProgramTree();
        // The QtMultimedia player says so and goes on for a missing file.
        CQtAlarmSound qtSound;
        // Neither a missing file nor an empty path may throw or block; returning from both calls
        // is the check.
        qtSound.Play(bare.filePath("none.wav"));
        qtSound.Play(QString());
    }

    void messagesAndTitlesFromTheMainWindow()
    {
        StandInMainWindow main;
        // The main window is the pop-up's parent and must outlive it: a parent deletes its
        // children, which would leave the unique_ptr with a dead pointer.
        auto dlg = MakeDialog(&main);
        emit main.sig_SetWndTitle(3, 1, QStringLiteral("Lobby"));
        // Sent after the kind 1 text for the same window. The grid keeps one text per window, so
        // letting kind 0 through would overwrite "Lobby" and fail the check below.
        emit main.sig_SetWndTitle(3, 0, QStringLiteral("live"));
        emit main.sig_SetWndMessage(4, 1, QStringLiteral("Open failed"));
        emit main.sig_SetWndMessage(4, 0, QStringLiteral("live"));
        QCOMPARE(m_grid->titles.value(3), QStringLiteral("Lobby"));
        QCOMPARE(m_grid->messages.value(4), QStringLiteral("Open failed"));
        dlg->slot_setActiveWnd(5);
        QCOMPARE(m_grid->active, 5);
        dlg->slot_resetWnd(6);
        QCOMPARE(m_grid->resets, QList<int>({6}));
        dlg.reset();
    }

    void enteredFromTheMessageThread()
    {
        auto dlg = MakeDialog();
        // The dispatcher's clone lives only for the call.
        std::thread dispatcher([this, &dlg] {
            // Freed when the thread's function ends, possibly before the GUI thread gets to the
            // work, so the pop-up has to take what it needs from the item during the call.
            std::unique_ptr<CAlarmLinkItem> clone(new CAlarmLinkItem(1));
            clone->Sound = 1;
            clone->AddPolicy(Policy(m_camLan, 0, 3, 10, 2));
            clone->AddPolicy(Policy(m_camCloud, 1, 4, 10));
            // The result comes back before the GUI thread has done the linking, so 0 says the
            // alarm was accepted, not that a window is open.
            QCOMPARE(dlg->OpenAlarmLinkVideo(10, m_source, 0, 1, clone.get()), 0);
        });
        // As with LinkVideo(), the join returns only if the call does not wait for the blocked GUI
        // thread.
        dispatcher.join();
        QTRY_COMPARE(m_out.Count(), 3);
        // The order of the policies survives the change of thread: open and preset 2 for the first
        // camera, then the open for the second, which has no preset.
        QCOMPARE(Commands(m_out.Take()), QStringLiteral("161 261 161"));
        QVERIFY(!m_out.offThread);
        // Played once for the alarm, although two policies were linked.
        QCOMPARE(m_sound->played.size(), 1);
        QVERIFY(Window(3)->Shows(m_camLan, 0));
        QVERIFY(Window(4)->Shows(m_camCloud, 1));
    }
};

// Supplies a main() that makes the QApplication before any test runs; the widgets cannot be
// created without one.
QTEST_MAIN(TestAlarmVideo)
#include "tst_pages_alarmvideo.moc"
