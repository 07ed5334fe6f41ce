// The live page on its own (offscreen): the grid's signals driven through the
// real grid, a device view handle and the page's send path recording every
// record, the prompt box and the menu runner answered by script.
//   - tool-bar buttons and their prompts, snapshot names, sound of one window;
//   - mouse PTZ directions, rectangles and regions (170/171), exchange (156);
//   - the window menu: its entries, its actions, close-all, video groups;
//   - double click, layout requests, and the reconnect timer;
//   - the device tree's double click and menu actions on the windows.
#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

#include <memory>

#include "core/AppContext.h"
#include "core/PlayWndInfo.h"
#include "core/Tr.h"
#include "logic/DeviceViewHandle.h"
#include "media/RenderWindow.h"
#include "pages/live/DisplayWidget.h"
#include "pages/live/LiveGrid.h"
#include "pages/live/LiveMenus.h"
#include "pages/live/LiveTreeActions.h"
#include "pages/shell/PageWiring.h"
#include "tests/login/LoginTestUtil.h"

namespace {

// One question the code under test put through an ask port. The recording lambdas build it with
// braces in the order text, title, okOnly, so the fields must keep this order. okOnly tells a
// plain notice from a question whose answer decides what happens next.
struct Prompt {
    QString text;
    QString title;
    bool okOnly = false;
};

// Reads a point back from a record's byte area, where x comes first and y second as 32-bit
// integers. It copies with memcpy because a char area promises no alignment for int32_t, and a
// cast pointer would also break the aliasing rules.
QPoint PointAt(const char* area)
{
    int32_t xy[2];
    std::memcpy(xy, area, sizeof(xy));
    return QPoint(xy[0], xy[1]);
}

} // namespace

// QtTest runs the private slots in the order they are declared: initTestCase once, then init
// before each test and again before each data row. The page, the store and the handle live through
// the whole run, so a test that changes a setting, a layout or a device has to put it back for
// those that follow. The order of the tests matters as well, since some rely on groups or names
// that an earlier one left.
class TestLiveDisplay : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Held by pointer because it may be built only after the application folder is set. m_store->
    // calls the fixture's own methods, such as AddDevice with address, port and maker, while
    // (*m_store)-> goes through its arrow operator to the data store.
    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<CDeviceViewHandle> m_handle;
    // Parent widget of the page and therefore its owner: resetting this pointer deletes m_page as
    // a child. m_page is a plain pointer for that reason and must not be deleted or used
    // afterwards.
    std::unique_ptr<QWidget> m_top;
    CDisplayWidget* m_page = nullptr;
    // Copies of the records in the order they were sent, from the page's send port and from the
    // view handle alike. A count taken here covers both senders, and a copy does not change if the
    // sender reuses its record. Tests clear the list midway when the setup itself sends something.
    QList<LogicMsg> m_sent;
    QList<Prompt> m_prompts;
    // What the ask port returns: the data rows use 1 for OK and 0 for Cancel. Rows that expect no
    // prompt often set 0, so that a wrongly asked question would also change the outcome.
    int m_answer = 1;
    // Flat list of pairs, the code and then the stop value, so one PTZ call adds two entries.
    QList<int> m_ptz;
    QList<int> m_freshed;   // windows the option panel was asked to refresh for
    // The menu runner's choice (entry data), -1 none; and what it saw.
    int m_choose = -1;
    QList<int> m_menuCodes;
    int m_menusRun = 0;
    // Runs after the menu's entry is picked and before it is triggered, which lets a test change
    // the store at the moment a user would still have the menu open. init clears it, so a lambda
    // holding references to a test's locals is not called by the next test.
    std::function<void()> m_whileMenuOpen;
    bool m_groupAccepted = true;
    QString m_groupName;
    int m_cam = 0;    // camera, maker 0
    int m_nvr = 0;    // recorder, maker 9

    CPlayWndInfo* Wnd(int n) { return CAppContext::Instance()->PreviewWindow(n); }
    QList<LogicMsg> SentOf(int command) const
    {
        QList<LogicMsg> out;
        for (const LogicMsg& m : m_sent)
            if (m.command == command)
                out << m;
        return out;
    }
    // Puts a window straight into the state of a running video without sending an open request, so
    // m_sent stays empty. Both halves are needed: the window's own state, and the channel's stream
    // state in the store, which the exchange test shows is looked at too. By the data rows' names,
    // kind 1 is the operator's window, 2 an alarm window and 3 a tour window.
    void Open(int wnd, int device, int channel, int kind = 1, bool recording = false)
    {
        Wnd(wnd)->Modify([&](PlayWndState& s) {
            s.nState = 1;
            s.nPlayStatus = 1;
            s.nDevId = device;
            s.nChannel = channel;
            s.nLiveKind = kind;
            s.nStreamType = 2;
            s.bRecording = recording;
        });
        // This entry belongs to the channel, not the window, and init does not clear it. A test
        // that needs a channel without a stream must write a default StreamState itself, as
        // exchange and reconnect do.
        StreamState ss;
        ss.Open = 1;
        ss.StreamType = 2;
        (*m_store)->SetStreamState(CDataManager::ChannelKey(device, channel), ss);
    }
    // Changes the login handle and the device state together so that the two agree. Any non-zero
    // handle serves as logged in here. init does not undo this, so tests that bring a device
    // online take it offline again at their end.
    void SetOnline(int device, bool online)
    {
        (*m_store)->EditDevice(device, [online](DEVICE_INFO& d) { d.LoginHandle = online ? 77 : 0; });
        (*m_store)->SetDeviceState(device, online ? DEVICE_STATE_ONLINE : DEVICE_STATE_LOST);
    }
    // Raises one of the grid's signals by name through the meta-object system, as if the user had
    // acted on the grid. The direct connection makes the call happen at once in this thread.
    // Argument types must match the signal's signature, or invokeMethod returns false. A failed
    // QVERIFY leaves only this helper; the calling test is marked failed but runs on.
    void Emit(const char* signal, QGenericArgument a = QGenericArgument(), QGenericArgument b = QGenericArgument(),
              QGenericArgument c = QGenericArgument())
    {
        QVERIFY(QMetaObject::invokeMethod(m_page->Grid()->Widget(), signal, Qt::DirectConnection, a, b, c));
    }
    // Makes the window active, stores the entry to pick and calls the page's slot. The menu port
    // answers without an event loop, so the chosen action has run by the time this returns. An
    // entry the menu does not offer is never triggered, and the call then changes nothing through
    // the menu.
    void RightClick(int wnd, int choose)
    {
        CAppContext::Instance()->m_activeLiveWnd = wnd;
        m_choose = choose;
        m_page->slot_OnRBtnWnd(wnd);
    }
    // The member hides the global function of the same name inside the class, so the leading :: is
    // needed; without it the method would call itself without end.
    QString Tr(const char* key) const { return ::Tr(key); }

private slots:
    void initTestCase()
    {
        // The folder has to be named before the store is built and before anything asks for
        // CAppContext::Instance(), so that what the run writes stays under the temporary
        // directory. The directory itself is made just after.
        CAppContext::SetApplicationFolder(m_dir.filePath("bin"));
        QDir(m_dir.path()).mkpath("bin");
        m_store.reset(new TestStore);
        m_cam = m_store->AddDevice("10.0.0.5", 9000, 0);
        m_nvr = m_store->AddDevice("10.0.0.6", 9001, 9);
        (*m_store)->EditDevice(m_nvr, [](DEVICE_INFO& d) { DEVICE_INFO::SetText(d.DevName, "Hall"); });
        (*m_store)->m_settings.PicturePath = m_dir.filePath("pictures");
        (*m_store)->SaveSettings();
        // The handle gets a sender that records and returns 0, the same list the page's port
        // fills. Results are fed to it by hand through HandleDeviceEvent, so no device or logic
        // thread takes part.
        m_handle.reset(new CDeviceViewHandle([this](LogicMsg& m) { m_sent << m; return 0; }, nullptr));

        LivePagePorts ports;
        ports.send = [this](LogicMsg& m) { m_sent << m; return 0; };
        ports.ask = [this](const QString& text, const QString& title, bool okOnly, int) {
            m_prompts << Prompt{text, title, okOnly};
            return m_answer;
        };
        // Takes the place of showing a menu and waiting for a click. It walks the entries, skips
        // separators, notes each code and remembers the one whose data equals m_choose. That
        // action is triggered and returned; with no match the result is null, as for a menu that
        // was dismissed.
        ports.runMenu = [this](QMenu* menu, const QPoint&) -> QAction* {
            ++m_menusRun;
            m_menuCodes.clear();
            QAction* chosen = nullptr;
            for (QAction* a : menu->actions()) {
                if (a->isSeparator())
                    continue;
                m_menuCodes << a->data().toInt();
                if (a->data().toInt() == m_choose)
                    chosen = a;
            }
            // The order is deliberate: the entry is already chosen, then the hook alters the
            // world, then the action fires. A device deleted here is therefore gone when the
            // action's handler runs.
            if (m_whileMenuOpen)
                m_whileMenuOpen();
            if (chosen)
                chosen->trigger();
            return chosen;
        };
        // Writes the name even when it returns false, so a cancelled row shows that the page goes
        // by the returned flag and not by the text.
        ports.askVideoGroupName = [this](const QStringList&, QString& name) {
            name = m_groupName;
            return m_groupAccepted;
        };
        ports.sendPtz = [this](int code, int stop, int) { m_ptz << code << stop; };
        ports.stopAllPlayerSound = [] {};
        ports.freshRtMonitor = [this](int wnd) { m_freshed << wnd; };
        // A fixed clock makes snapshot names predictable: this moment appears in them as
        // 20240131_142501_250. Two snapshots in one test also share the same millisecond, which
        // leaves the window number to tell them apart.
        ports.now = [] { return QDateTime(QDate(2024, 1, 31), QTime(14, 25, 1, 250)); };
        // The ports are set on the class, not on an object, and must be in place before the page
        // is constructed below.
        CDisplayWidget::InstallPorts(ports);
        m_top.reset(new QWidget);
        m_top->resize(800, 600);
        m_page = new CDisplayWidget(m_top.get());
        m_top->show();
    }
    void cleanupTestCase()
    {
        // Teardown runs from user to used: the page goes first with its parent, then the handle,
        // and the store last. The installed ports hold lambdas that captured this object, so empty
        // ones replace them before it is destroyed.
        m_top.reset();
        m_handle.reset();
        CDisplayWidget::InstallPorts(LivePagePorts());
        m_store.reset();
    }
    void init()
    {
        // Resets windows, recorded lists and scripted answers. Stream states, the active window,
        // the layout, m_freshed and m_groupName keep their values, so tests that depend on those
        // set or clear them on their own.
        for (int n = 0; n < CDisplayWidget::kWindowCount; ++n)
            Wnd(n)->Reset();
        CAppContext::Instance()->m_talkDevice = 0;
        m_sent.clear();
        m_prompts.clear();
        m_ptz.clear();
        m_answer = 1;
        m_choose = -1;
        m_menusRun = 0;
        m_whileMenuOpen = nullptr;
        m_groupAccepted = true;
        (*m_store)->m_settings.videogroup = true;
    }

    void freshPageBindsEverySurface()
    {
        // Each window record must be tied to the grid surface of the same number and have a
        // non-zero native handle. Later tests compare record words with keys made from these
        // surfaces, so this binding is their ground.
        for (int n = 0; n < CDisplayWidget::kWindowCount; ++n) {
            QVERIFY(Wnd(n)->View());
            QCOMPARE(Wnd(n)->View(), m_page->Grid()->Surface(n));
            QVERIFY(Wnd(n)->WindowHandle() != 0);
        }
    }

    void layoutRequests_data()
    {
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("shown");
        QTest::newRow("4") << 4 << 4;
        QTest::newRow("16") << 16 << 16;
        QTest::newRow("64") << 64 << 64;
        QTest::newRow("above 64 gives 64") << 100 << 64;
    }
    void layoutRequests()
    {
        QFETCH(int, request);
        QFETCH(int, shown);
        m_page->setPageNum(request);
        // A request of 100 ends as 64, the largest layout. The count is atomic, hence load().
        // Going back to 4 afterwards keeps the layout the same for the following tests.
        QCOMPARE(CAppContext::Instance()->m_liveWndCount.load(), shown);
        m_page->setPageNum(4);
    }

    // Close (button 0): a recording window asks first.
    void closeButton_data()
    {
        QTest::addColumn<bool>("recording");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("prompts");
        QTest::addColumn<int>("closes");
        // The answer is 0 here although no question is expected: if the page asked anyway, the
        // close would be refused and the row would fail on both counts.
        QTest::newRow("not recording") << false << 0 << 0 << 1;
        QTest::newRow("recording, OK") << true << 1 << 1 << 1;
        QTest::newRow("recording, Cancel") << true << 0 << 1 << 0;
    }
    void closeButton()
    {
        QFETCH(bool, recording);
        QFETCH(int, answer);
        QFETCH(int, prompts);
        QFETCH(int, closes);
        Open(2, m_cam, 0, 1, recording);
        // A second open window that is not the target. Its state must still be 1 at the end, which
        // shows that the button closes the window it was pressed on and leaves this one alone.
        Open(3, m_cam, 1);
        m_answer = answer;
        Emit("sig_OnWndBtnClick", Q_ARG(int, 2), Q_ARG(Btn_type_EX, BTN_STOP));
        QCOMPARE(m_prompts.size(), prompts);
        if (prompts)
            QCOMPARE(m_prompts[0].text, Tr("Tip.This operation will stop local record,continue or not?"));
        const QList<LogicMsg> sent = SentOf(LMSG_CLOSE_WINDOW_VIDEO);
        QCOMPARE(sent.size(), closes);
        if (closes)
            QCOMPARE(sent[0].Word(5), 2);
        QCOMPARE(Wnd(2)->State(), closes ? 0 : 1);
        QCOMPARE(Wnd(3)->State(), 1);
    }

    void recordAllWithoutFolderPrompts_data()
    {
        QTest::addColumn<bool>("openWindow");
        QTest::newRow("an open window") << true;
        QTest::newRow("no open window") << false;
    }
    // Relies on no manual-record folder being set, which is why tests that set one clear it again.
    // With a window open the missing folder is reported once, as a notice without a choice, and no
    // record request goes out. With nothing to record there is nothing to report, so no prompt
    // appears.
    void recordAllWithoutFolderPrompts()
    {
        QFETCH(bool, openWindow);
        if (openWindow)
            Open(0, m_cam, 0);
        Emit("sig_OnWndBtnClick", Q_ARG(int, 0), Q_ARG(Btn_type_EX, BTN_RECORD));
        QCOMPARE(SentOf(LMSG_START_RECORD).size(), 0);
        if (openWindow) {
            QCOMPARE(m_prompts.size(), 1);
            QCOMPARE(m_prompts[0].text, Tr("Tip.The directory is not exist!"));
            QVERIFY(m_prompts[0].okOnly);
        } else {
            QVERIFY(m_prompts.isEmpty());
        }
    }

    void snapshotNames()
    {
        // An empty window sends nothing.
        Emit("sig_OnWndBtnClick", Q_ARG(int, 1), Q_ARG(Btn_type_EX, BTN_CAPTURE));
        QVERIFY(SentOf(LMSG_SNAPSHOT).isEmpty());
        // No name: the address begins the file name; the time has its
        // milliseconds and the window its number.
        Open(1, m_cam, 0);
        // Same device, same channel and same fixed time as window 1, so only the window part of
        // the name can differ: W1 against the other window's number. Channel 0 is written as 1 in
        // the name.
        Open(2, m_cam, 0);
        Emit("sig_OnWndBtnClick", Q_ARG(int, 1), Q_ARG(Btn_type_EX, BTN_CAPTURE));
        Emit("sig_OnWndBtnClick", Q_ARG(int, 2), Q_ARG(Btn_type_EX, BTN_CAPTURE));
        const QList<LogicMsg> shots = SentOf(LMSG_SNAPSHOT);
        QCOMPARE(shots.size(), 2);
        const QString first = QString::fromLocal8Bit(shots[0].area1);
        const QString second = QString::fromLocal8Bit(shots[1].area1);
        QCOMPARE(QFileInfo(first).fileName(),
                 QStringLiteral("10.0.0.5_%1_1-20240131_142501_250_W1.jpg").arg(Tr("Dev.Channel")));
        QVERIFY(first != second);   // same millisecond, other window
        // The setup never creates this folder, so its presence shows that taking the snapshot made
        // it.
        QVERIFY(QDir(m_dir.filePath("pictures")).exists());
    }

    void snapshotNamesStayInTheFolder_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("parent steps") << QByteArray("../../etc/passwd");
        QTest::newRow("backslashes") << QByteArray("..\\..\\x");
        // The literal is split because a hex escape takes as many hex digits as follow it: written
        // as one piece, the b would be read as part of the escape and not as a letter.
        QTest::newRow("control") << QByteArray("a\x01" "b");
    }
    // A device name is free text and becomes part of a file name. Whatever it holds, the path must
    // lie directly in the picture folder and its last part must contain neither two dots in a row
    // nor a backslash. The name is emptied again before the checks, since a failing check leaves
    // the test at once and later tests expect the address in its place.
    void snapshotNamesStayInTheFolder()
    {
        QFETCH(QByteArray, name);
        (*m_store)->EditDevice(m_cam, [&](DEVICE_INFO& d) { DEVICE_INFO::SetText(d.DevName, name.constData()); });
        Open(0, m_cam, 0);
        const QString path = m_page->SnapshotPath(0);
        (*m_store)->EditDevice(m_cam, [](DEVICE_INFO& d) { DEVICE_INFO::SetText(d.DevName, ""); });
        QVERIFY(!path.isEmpty());
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(m_dir.filePath("pictures/x")).absolutePath());
        QVERIFY(!QFileInfo(path).fileName().contains(QLatin1String("..")));
        QVERIFY(!QFileInfo(path).fileName().contains(QLatin1Char('\\')));
    }

    // Window 5 starts with sound, and switching window 2 on must switch 5 off, so one window
    // sounds at a time. Switching on sends the sound request and asks for the volume of the
    // channel in word 4. m_freshed is cleared before each press because init does not do it.
    void soundOfOneWindowAtATime()
    {
        Open(2, m_cam, 0);
        Open(5, m_cam, 1);
        Wnd(5)->SetSoundOn(true);
        m_freshed.clear();
        Emit("sig_OnWndBtnClick", Q_ARG(int, 2), Q_ARG(Btn_type_EX, BTN_AUDIO));
        // The option panel hears of the window whose sound went on.
        QCOMPARE(m_freshed, QList<int>{2});
        QVERIFY(Wnd(2)->SoundOn());
        QVERIFY(Wnd(2)->SoundOpened());
        QVERIFY(!Wnd(5)->SoundOn());
        QCOMPARE(SentOf(LMSG_SOUND_ON).size(), 1);
        QCOMPARE(SentOf(LMSG_GET_VOLUME).size(), 1);
        QCOMPARE(SentOf(LMSG_GET_VOLUME)[0].Word(4), 0);
        // Again: sound off.
        m_freshed.clear();
        Emit("sig_OnWndBtnClick", Q_ARG(int, 2), Q_ARG(Btn_type_EX, BTN_AUDIO));
        QCOMPARE(m_freshed, QList<int>{2});
        QVERIFY(!Wnd(2)->SoundOn());
        QCOMPARE(SentOf(LMSG_SOUND_OFF).size(), 1);
        // While talking the sound stays off.
        CAppContext::Instance()->m_talkDevice = m_cam;
        Emit("sig_OnWndBtnClick", Q_ARG(int, 2), Q_ARG(Btn_type_EX, BTN_AUDIO));
        QVERIFY(!Wnd(2)->SoundOn());
        // m_sent was not cleared in between, so a count that is still 1 is the request from the
        // first press: while m_talkDevice names a device, the third press adds none.
        QCOMPARE(SentOf(LMSG_SOUND_ON).size(), 1);
    }

    void ptzDirections_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("code");
        // Pairs of grid direction and PTZ code. The codes do not simply follow the directions: 5
        // gives 32, 6 gives 34 and 7 gives 33. Values just outside 1 to 10, here 0 and 11, give
        // -1.
        const int map[][2] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 32}, {6, 34}, {7, 33}, {8, 35}, {9, 4}, {10, 5},
                              {0, -1}, {11, -1}};
        for (const auto& r : map)
            QTest::newRow(qPrintable(QString::number(r[0]))) << r[0] << r[1];
    }
    void ptzDirections()
    {
        QFETCH(int, direction);
        QFETCH(int, code);
        // Window 7 holds no video, yet the command still reaches the port: the direction is
        // translated without regard to the window's state. The stop value 1 is passed on
        // unchanged, so direction 5 leaves the pair 32, 1 in m_ptz.
        Emit("sig_SendPtzCommand", Q_ARG(int, 7), Q_ARG(int, direction), Q_ARG(int, 1));
        QCOMPARE(m_ptz, (QList<int>{code, 1}));
    }

    void rectangles_data()
    {
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QPoint>("p1");
        QTest::addColumn<QPoint>("p2");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("flag");
        QTest::newRow("outline") << QByteArray("sig_RectanglePoint") << QPoint(5, 6) << QPoint(50, 60) << 170 << 0;
        QTest::newRow("region") << QByteArray("sig_SelectRegion") << QPoint(10, 10) << QPoint(50, 40) << 171 << 1;
        // The drag starts at x 50 and ends left of the window at -5, which counts as 0 when the
        // flag is worked out, and the flag expected is 0. The record still carries the point as it
        // came, (-5, 40), since the checks compare the stored points with the originals.
        QTest::newRow("x2 below 0 counts as 0") << QByteArray("sig_SelectRegion") << QPoint(50, 10) << QPoint(-5, 40)
                                                << 171 << 0;
        QTest::newRow("two zero points end it") << QByteArray("sig_SelectRegion") << QPoint() << QPoint() << 171 << 0;
    }
    // The same points are sent twice, first with the window empty and then with video, so the
    // window's state alone decides whether a record goes out. Word 5 is the stream type that Open
    // set, word 8 the key of the window's surface and word 12 the window number. The flag in word
    // 6 is compared for 171 only.
    void rectangles()
    {
        QFETCH(QByteArray, signal);
        QFETCH(QPoint, p1);
        QFETCH(QPoint, p2);
        QFETCH(int, command);
        QFETCH(int, flag);
        // A window without video sends nothing.
        Emit(signal.constData(), Q_ARG(int, 3), Q_ARG(QPoint, p1), Q_ARG(QPoint, p2));
        QVERIFY(m_sent.isEmpty());
        Open(3, m_cam, 1);
        Emit(signal.constData(), Q_ARG(int, 3), Q_ARG(QPoint, p1), Q_ARG(QPoint, p2));
        QCOMPARE(m_sent.size(), 1);
        const LogicMsg& m = m_sent[0];
        QCOMPARE(m.command, command);
        QCOMPARE(m.kind, int(LMSG_KIND_NOTIFY));
        QCOMPARE(m.Word(10), m_cam);
        QCOMPARE(m.Word(4), 1);
        QCOMPARE(m.Word(5), 2);
        QCOMPARE(uint32_t(m.Word(8)), CRenderWindow::KeyOfSurface(m_page->Grid()->Surface(3)));
        QVERIFY(m.Word(8) != 0);
        QCOMPARE(m.Word(12), 3);
        if (command == 171)
            QCOMPARE(m.Word(6), flag);
        QCOMPARE(PointAt(m.area1), p1);
        QCOMPARE(PointAt(m.area2), p2);
    }

    // Each refusing row departs in one respect from a row that is sent: source kind 3, target kind
    // 2, an empty source, maker 9, or a channel whose stream is not open. An empty target is no
    // obstacle, so a video can be dragged into a free window.
    void exchange_data()
    {
        QTest::addColumn<int>("srcKind");     // 0: empty window
        QTest::addColumn<int>("dstKind");
        QTest::addColumn<bool>("nvrSource");  // maker 9 on the source
        QTest::addColumn<bool>("streamOpen");
        QTest::addColumn<bool>("sent");
        QTest::newRow("operator onto empty") << 1 << 0 << false << true << true;
        QTest::newRow("operator onto operator") << 1 << 1 << false << true << true;
        QTest::newRow("tour window") << 3 << 0 << false << true << false;
        QTest::newRow("onto an alarm window") << 1 << 2 << false << true << false;
        QTest::newRow("two empty windows") << 0 << 0 << false << true << false;
        QTest::newRow("maker 9") << 1 << 0 << true << true << false;
        QTest::newRow("stream not open") << 1 << 0 << false << false << false;
    }
    void exchange()
    {
        QFETCH(int, srcKind);
        QFETCH(int, dstKind);
        QFETCH(bool, nvrSource);
        QFETCH(bool, streamOpen);
        QFETCH(bool, sent);
        const int srcDev = nvrSource ? m_nvr : m_cam;
        if (srcKind)
            Open(1, srcDev, 2, srcKind);
        if (dstKind)
            Open(3, m_cam, 3, dstKind);
        // Has to come after the calls to Open, which mark the stream as open. Written earlier, the
        // closed state would be overwritten and the row would test nothing.
        if (!streamOpen)
            (*m_store)->SetStreamState(CDataManager::ChannelKey(srcDev, 2), StreamState());
        Emit("sig_ChangeWnd", Q_ARG(int, 1), Q_ARG(int, 3));
        const QList<LogicMsg> out = SentOf(LMSG_EXCHANGE_WINDOWS);
        QCOMPARE(out.size(), sent ? 1 : 0);
        if (!sent)
            return;
        const LogicMsg& m = out[0];
        QCOMPARE(m.kind, int(LMSG_KIND_REQUEST));
        QCOMPARE(m.Word(4), srcDev);
        // Side A travels in the even words 4, 6 and 8, side B in the odd words 5, 7 and 9. An
        // empty target has device 0 and channel 0 but still a real window key, so the receiver can
        // tell where the picture is to go.
        QCOMPARE(m.Word(5), dstKind ? m_cam : 0);
        QCOMPARE(m.Word(6), 2);
        QCOMPARE(m.Word(7), dstKind ? 3 : 0);
        QCOMPARE(uint32_t(m.Word(8)), CRenderWindow::KeyOfSurface(m_page->Grid()->Surface(1)));
        QCOMPARE(uint32_t(m.Word(9)), CRenderWindow::KeyOfSurface(m_page->Grid()->Surface(3)));
        QVERIFY(m.Word(8) != 0 && m.Word(9) != 0 && m.Word(8) != m.Word(9));
        QCOMPARE(m.Word(10), 1);
        QCOMPARE(m.Word(11), 3);
    }

    // The codes are listed in menu order. Maker 12 drops code 2, makers 9 and 4 drop code 3, and
    // switching groups off drops code 7. Mode 1 checks the PTZ entry and mode 2 the region entry.
    // For maker 4 in mode 2 nothing is checked, because the region entry that would carry the mark
    // is not in the menu.
    void windowMenuEntries_data()
    {
        QTest::addColumn<int>("maker");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<bool>("groups");
        QTest::addColumn<QList<int>>("codes");
        QTest::addColumn<QStringList>("checked");
        QTest::newRow("maker 0") << 0 << 0 << false << true << QList<int>{2, 3, 6, 4, 5, 7} << QStringList();
        QTest::newRow("maker 12: no PTZ simulation") << 12 << 0 << false << true << QList<int>{3, 6, 4, 5, 7}
                                                     << QStringList();
        QTest::newRow("maker 9: no region") << 9 << 1 << false << true << QList<int>{2, 6, 4, 5, 7}
                                            << QStringList{"Dis.Ptz simulate"};
        QTest::newRow("maker 4: no region") << 4 << 2 << false << false << QList<int>{2, 6, 4, 5} << QStringList();
        QTest::newRow("region on, recording, no groups") << 0 << 2 << true << false << QList<int>{2, 3, 6, 4, 5}
                                                        << QStringList{"Dis.Region enlarge"};
    }
    void windowMenuEntries()
    {
        QFETCH(int, maker);
        QFETCH(int, mode);
        QFETCH(bool, recording);
        QFETCH(bool, groups);
        QFETCH(QList<int>, codes);
        QFETCH(QStringList, checked);
        LiveMenus::WindowMenuInput in;
        in.windowOpen = true;
        in.deviceKnown = true;
        in.maker = maker;
        in.functionMode = mode;
        in.channelRecording = recording;
        in.videoGroupSwitch = groups;
        QList<int> got;
        QStringList gotChecked;
        bool separatorBeforeClose = false;
        // Works on the entry list alone, without a QMenu or the page. The separator flag is never
        // taken back, so the check at code 4 asks that a separator came somewhere before the close
        // entries, not directly before them. Only the record entry's key changes with the
        // recording state.
        for (const LiveMenus::Entry& e : LiveMenus::WindowMenu(in)) {
            if (e.separator()) {
                separatorBeforeClose = true;
                continue;
            }
            got << e.code;
            if (e.checked)
                gotChecked << e.key;
            if (e.code == 6)
                QCOMPARE(e.key, QString(recording ? "Dis.Stop Record" : "Dis.Start Record"));
            if (e.code == 4)
                QVERIFY(separatorBeforeClose);
        }
        QCOMPARE(got, codes);
        QCOMPARE(gotChecked, checked);
        // An empty window or an unknown device each suffice for an empty list, whatever the other
        // inputs say. The flag is set back to true in between so that the second check depends on
        // the device alone.
        in.windowOpen = false;
        QVERIFY(LiveMenus::WindowMenu(in).isEmpty());
        in.windowOpen = true;
        in.deviceKnown = false;
        QVERIFY(LiveMenus::WindowMenu(in).isEmpty());
    }

    void menuOnEmptyWindowIsNotShown()
    {
        RightClick(4, LiveMenus::LWMA_CLOSE_ALL);
        QCOMPARE(m_menusRun, 0);
        QVERIFY(m_sent.isEmpty());
    }

    // Follows the mode through both switches and counts the clearing requests. Turning the region
    // on sends none. Leaving it sends one with word 6 at 0, whether PTZ simulation replaces it or
    // it is switched off. Ending PTZ simulation sends none, so the total goes from 1 to 2. The
    // window record and the grid must show the same mode.
    void ptzSimulationAndRegionModes()
    {
        Open(1, m_cam, 0);
        RightClick(1, LiveMenus::LWMA_REGION_ENLARGE);
        QCOMPARE(Wnd(1)->FunctionMode(), 2);
        QCOMPARE(m_page->GridFunctionMode(1), 2);
        QVERIFY(m_sent.isEmpty());
        // PTZ simulation while the region is on: the region ends first.
        RightClick(1, LiveMenus::LWMA_PTZ_SIMULATE);
        QCOMPARE(Wnd(1)->FunctionMode(), 1);
        QCOMPARE(m_page->GridFunctionMode(1), 1);
        QCOMPARE(SentOf(LMSG_SET_DRAW_RECT).size(), 1);
        QCOMPARE(SentOf(LMSG_SET_DRAW_RECT)[0].Word(6), 0);
        RightClick(1, LiveMenus::LWMA_PTZ_SIMULATE);
        QCOMPARE(Wnd(1)->FunctionMode(), 0);
        // Region on, then off again: one more clearing request.
        RightClick(1, LiveMenus::LWMA_REGION_ENLARGE);
        RightClick(1, LiveMenus::LWMA_REGION_ENLARGE);
        QCOMPARE(Wnd(1)->FunctionMode(), 0);
        QCOMPARE(SentOf(LMSG_SET_DRAW_RECT).size(), 2);
    }

    void closeVideoFromTheMenu_data()
    {
        QTest::addColumn<bool>("recording");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("closes");
        QTest::newRow("plain") << false << 0 << 1;
        QTest::newRow("recording, OK") << true << 1 << 1;
        QTest::newRow("recording, Cancel") << true << 0 << 0;
    }
    void closeVideoFromTheMenu()
    {
        QFETCH(bool, recording);
        QFETCH(int, answer);
        QFETCH(int, closes);
        Open(2, m_cam, 0, 1, recording);
        // Starts from mode 1 so that the reset can be seen. The mode must be -1 afterwards in each
        // row, the cancelled one included: choosing close ends the mode even when the video then
        // stays open.
        Wnd(2)->SetFunctionMode(1);
        m_answer = answer;
        RightClick(2, LiveMenus::LWMA_CLOSE_VIDEO);
        QCOMPARE(SentOf(LMSG_CLOSE_WINDOW_VIDEO).size(), closes);
        QCOMPARE(Wnd(2)->FunctionMode(), -1);
        QCOMPARE(m_page->GridFunctionMode(2), -1);
    }

    // Two windows are open, one of them recording, and both are given a mode first; what that sent
    // is thrown away. Close all then sends one close record for each window of the grid, the empty
    // ones too, so the expected count is kWindowCount and not 2.
    void closeAllResetsEveryClosedWindow()
    {
        Open(0, m_cam, 0, 1, true);
        Open(9, m_cam, 1);
        RightClick(9, LiveMenus::LWMA_REGION_ENLARGE);
        RightClick(0, LiveMenus::LWMA_PTZ_SIMULATE);
        m_sent.clear();
        // Close all asks nothing, not even for a recording window.
        RightClick(0, LiveMenus::LWMA_CLOSE_ALL);
        QVERIFY(m_prompts.isEmpty());
        QCOMPARE(SentOf(LMSG_CLOSE_WINDOW_VIDEO).size(), CDisplayWidget::kWindowCount);
        for (int n = 0; n < CDisplayWidget::kWindowCount; ++n) {
            QCOMPARE(m_page->GridFunctionMode(n), -1);
            QCOMPARE(Wnd(n)->State(), 0);
        }
    }

    void recordToggleFromTheMenu()
    {
        Open(0, m_cam, 0);
        RightClick(0, LiveMenus::LWMA_RECORD);
        // No manual-record folder is set.
        QCOMPARE(m_prompts.size(), 1);
        QCOMPARE(m_prompts[0].text, Tr("Tip.The directory is not exist!"));
        QCOMPARE(m_prompts[0].title, Tr("System.Prompt"));
    }

    // A snapshot or a recording that the live module could not make is
    // said before anything is sent, in the playback window's words: a file
    // where the folder should be, and a folder or a picture path longer than
    // 255 bytes.
    void localFileFailuresAreSaid_data()
    {
        // The folder column is a small code: "file" puts an ordinary file where the folder should
        // be, "usable" names a good folder, and a number gives the length the folder path should
        // have. The folder of 240 would itself fit in 255 bytes. The snapshot's name adds more
        // than 30 characters, so the full path is about 280 and is refused.
        QTest::addColumn<int>("button");   // -1: the window menu's record entry
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("key");  // empty: nothing said, the request sent
        const int capture = int(BTN_CAPTURE), record = int(BTN_RECORD);
        const char* noFolder = "Tip.The directory is not exist!";
        const char* tooLong = "Tip.The path is too long!";
        QTest::newRow("snapshot, a file as the folder") << capture << "file" << noFolder;
        QTest::newRow("snapshot, a folder of 256 bytes") << capture << "256" << tooLong;
        QTest::newRow("snapshot, a picture path over 255 bytes") << capture << "240" << tooLong;
        QTest::newRow("snapshot, a usable folder") << capture << "usable" << "";
        QTest::newRow("record all, a file as the folder") << record << "file" << noFolder;
        QTest::newRow("record from the menu, a file as the folder") << -1 << "file" << noFolder;
        QTest::newRow("record all, a folder of 256 bytes") << record << "256" << tooLong;
    }
    void localFileFailuresAreSaid()
    {
        QFETCH(int, button);
        QFETCH(QString, folder);
        QFETCH(QString, key);
        QString path = m_dir.filePath(QStringLiteral("usable"));
        if (folder == "file") {
            path = m_dir.filePath(QStringLiteral("a-file"));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (folder != "usable") {
            const int size = folder.toInt();
            path = m_dir.path();
            // Builds a path of the exact length from parts of at most 100 letters, since common
            // file systems limit a single name to 255 bytes. From a start of 40 towards 256 it
            // grows to 141, then 242, and the last part has 256 - 242 - 1 = 13 letters plus its
            // slash.
            while (path.size() < size)
                path += QLatin1Char('/') + QString(qMin(100, size - path.size() - 1), QLatin1Char('p'));
        }
        (*m_store)->m_settings.PicturePath = path;
        (*m_store)->m_settings.HandleRecordPath = path;
        (*m_store)->SaveSettings();
        Open(0, m_cam, 0);
        if (button < 0)
            RightClick(0, LiveMenus::LWMA_RECORD);
        else
            Emit("sig_OnWndBtnClick", Q_ARG(int, 0), Q_ARG(Btn_type_EX, Btn_type_EX(button)));
        (*m_store)->m_settings.PicturePath = m_dir.filePath("pictures");
        (*m_store)->m_settings.HandleRecordPath.clear();
        (*m_store)->SaveSettings();
        // The folders were put back before the checks start, because a failing check returns at
        // once and would leave the odd path in the settings for the following tests.
        const int command = button == int(BTN_CAPTURE) ? LMSG_SNAPSHOT : LMSG_START_RECORD;
        if (key.isEmpty()) {
            QVERIFY(m_prompts.isEmpty());
            QCOMPARE(SentOf(command).size(), 1);
            return;
        }
        QCOMPARE(SentOf(command).size(), 0);
        QCOMPARE(m_prompts.size(), 1);
        QCOMPARE(m_prompts[0].text, Tr(key.toUtf8().constData()));
        QCOMPARE(m_prompts[0].title, Tr("System.Prompt"));
        QVERIFY(m_prompts[0].okOnly);
    }

    void saveAsVideoGroup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QByteArray>("stored");   // empty: nothing stored
        QTest::addColumn<bool>("emptyPrompt");
        QTest::newRow("new name") << QStringLiteral("Gates") << true << QByteArray("Gates") << false;
        // Depends on the row before it, which left the group in the store. The name is found again
        // and reused: the signal still comes, but the number of groups stays the same.
        QTest::newRow("same name again") << QStringLiteral("Gates") << true << QByteArray("Gates") << false;
        QTest::newRow("cancelled") << QStringLiteral("Other") << false << QByteArray() << false;
        QTest::newRow("empty") << QStringLiteral("  ") << true << QByteArray() << true;
        // 40 two-byte letters: cut to 31 of them (62 bytes), never mid-letter.
        QTest::newRow("too long") << QString(40, QChar(0x00E9)) << true << QString(31, QChar(0x00E9)).toUtf8()
                                  << false;
    }
    void saveAsVideoGroup()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QFETCH(QByteArray, stored);
        QFETCH(bool, emptyPrompt);
        Open(6, m_cam, 1);
        m_groupName = name;
        m_groupAccepted = accepted;
        QSignalSpy added(m_page, &CDisplayWidget::sig_addVideoGroup);
        int groupsBefore = 0;
        ORG_INFO org;
        // FirstGroup and NextGroup return 0 as long as they filled in a group, and any other value
        // ends the loop. Only video groups are counted, so areas in the store do not matter.
        for (int r = (*m_store)->FirstGroup(org); r == 0; r = (*m_store)->NextGroup(org))
            groupsBefore += org.OrgType == ORG_TYPE_VIDEO_GROUP ? 1 : 0;
        RightClick(6, LiveMenus::LWMA_SAVE_VIDEO_GROUP);
        QCOMPARE(m_prompts.size(), emptyPrompt ? 1 : 0);
        if (emptyPrompt) {
            QCOMPARE(m_prompts[0].text, Tr("Tip.Group name should not be empty!"));
            QCOMPARE(m_prompts[0].title, Tr("Dev.Dev manage"));
        }
        // The signal is how the tree learns of the new entry, so it must come exactly once when
        // something was stored and not at all after a cancel or a blank name. Its argument carries
        // the device, the group's id in the store and the channel.
        QCOMPARE(added.size(), stored.isEmpty() ? 0 : 1);
        if (stored.isEmpty())
            return;
        ORG_INFO want;
        std::memcpy(want.OrgName, stored.constData(), size_t(stored.size()));
        QVERIFY((*m_store)->FindVideoGroupByName(want));
        const Video_Channel vc = added[0][0].value<Video_Channel>();
        QCOMPARE(int(vc.ID), m_cam);
        QCOMPARE(int(vc.OrgID), want.ID);
        QCOMPARE(int(vc.ChannelNo), 1);
        int groupsAfter = 0;
        for (int r = (*m_store)->FirstGroup(org); r == 0; r = (*m_store)->NextGroup(org))
            groupsAfter += org.OrgType == ORG_TYPE_VIDEO_GROUP ? 1 : 0;
        QCOMPARE(groupsAfter, groupsBefore + (QByteArray(QTest::currentDataTag()) == "same name again" ? 0 : 1));
    }

    // The window's device goes while its menu is open: nothing happens.
    void deviceRemovedWhileTheMenuIsOpen()
    {
        // Uses a device of its own, because it is deleted for good and m_cam is needed later. The
        // run count of 1 shows that the menu did open; without it, the absence of a group could
        // just mean that no menu was shown.
        const int dev = m_store->AddDevice("10.0.0.9", 9002, 0);
        Open(5, dev, 0);
        m_groupName = QStringLiteral("Ghosts");
        QSignalSpy added(m_page, &CDisplayWidget::sig_addVideoGroup);
        m_whileMenuOpen = [&] { (*m_store)->DeleteDevice(dev); };
        RightClick(5, LiveMenus::LWMA_SAVE_VIDEO_GROUP);
        QCOMPARE(m_menusRun, 1);
        QCOMPARE(added.size(), 0);
        ORG_INFO want;
        DEVICE_INFO::SetText(want.OrgName, "Ghosts");
        QVERIFY(!(*m_store)->FindVideoGroupByName(want));
    }

    // A double click on a window in region mode takes the region back: one request with word 6 at
    // 0, and mode 0 in both the window record and the grid. The second double click finds mode 0
    // and so must send no such request.
    void doubleClickEndsRegionMode()
    {
        Open(2, m_cam, 0);
        RightClick(2, LiveMenus::LWMA_REGION_ENLARGE);
        m_sent.clear();
        Emit("sig_DbClickWnd", Q_ARG(int, 2));
        QCOMPARE(SentOf(LMSG_SET_DRAW_RECT).size(), 1);
        QCOMPARE(SentOf(LMSG_SET_DRAW_RECT)[0].Word(6), 0);
        QCOMPARE(Wnd(2)->FunctionMode(), 0);
        QCOMPARE(m_page->GridFunctionMode(2), 0);
        // Plain window: no region request.
        m_sent.clear();
        Emit("sig_DbClickWnd", Q_ARG(int, 2));
        QVERIFY(SentOf(LMSG_SET_DRAW_RECT).isEmpty());
    }

    // The tree's double click on a channel: open in the active window with
    // the stream the layout asks for, or close an open one; questions first.
    void treeDoubleClick_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<bool>("tour");
        QTest::addColumn<int>("showMode");
        QTest::addColumn<int>("addressMode");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("prompts");
        QTest::addColumn<int>("stream");   // 161 sent with it; 0: none sent
        QTest::addColumn<int>("flag");
        QTest::addColumn<bool>("closed");
        QTest::newRow("grid: sub stream") << false << false << false << 0 << 0 << 1 << 0 << 2 << 1 << false;
        QTest::newRow("one window: main stream") << false << false << false << 1 << 0 << 1 << 0 << 1 << 1 << false;
        QTest::newRow("address mode 3: sub, flag 0") << false << false << false << 1 << 3 << 1 << 0 << 2 << 0 << false;
        QTest::newRow("tour window, cancelled") << false << false << true << 0 << 0 << 0 << 1 << 0 << 0 << false;
        QTest::newRow("tour window, OK") << false << false << true << 0 << 0 << 1 << 1 << 2 << 1 << false;
        QTest::newRow("open: closed") << true << false << false << 0 << 0 << 1 << 0 << 0 << 0 << true;
        QTest::newRow("open and recording, cancelled") << true << true << false << 0 << 0 << 0 << 1 << 0 << 0 << false;
        QTest::newRow("open and recording, OK") << true << true << false << 0 << 0 << 1 << 1 << 0 << 0 << true;
    }
    // Window 2 is the active one, while an already open channel sits in window 5, so closing has
    // to find the window by device and channel. In the tour rows window 2 shows a tour picture of
    // another channel, and a question comes before it is replaced. The test's own ask port returns
    // the row's answer.
    void treeDoubleClick()
    {
        QFETCH(bool, open);
        QFETCH(bool, recording);
        QFETCH(bool, tour);
        QFETCH(int, showMode);
        QFETCH(int, addressMode);
        QFETCH(int, answer);
        QFETCH(int, prompts);
        QFETCH(int, stream);
        QFETCH(int, flag);
        QFETCH(bool, closed);
        CAppContext* hub = CAppContext::Instance();
        // Device, stream and recording states are set afresh for each row, as init leaves them
        // alone and earlier tests have opened this channel. Without the cleared stream, rows that
        // expect an open could find the channel already open.
        SetOnline(m_cam, true);
        (*m_store)->EditDevice(m_cam, [&](DEVICE_INFO& d) { d.bIp = addressMode; });
        (*m_store)->SetStreamState(CDataManager::ChannelKey(m_cam, 1), StreamState());
        (*m_store)->SetChannelRecording(CDataManager::ChannelKey(m_cam, 1), recording);
        hub->m_liveShowMode = showMode;
        hub->m_activeLiveWnd = 2;
        hub->m_tourRunning = tour ? 1 : 0;
        if (tour)
            Open(2, m_cam, 3, 3);
        if (open)
            Open(5, m_cam, 1, 1, recording);
        QList<int> active;
        LiveTreePorts ports;
        ports.ask = [&](const QString& text, const QString& title, bool okOnly, int) {
            m_prompts << Prompt{text, title, okOnly};
            return answer;
        };
        ports.setActive = [&](int w) { active << w; };
        LiveTreeActions::OpenOrCloseChannel(m_cam, 1, ports);
        QCOMPARE(m_prompts.size(), prompts);
        const QList<LogicMsg> opens = SentOf(LMSG_OPEN_VIDEO);
        QCOMPARE(opens.size(), stream ? 1 : 0);
        if (stream) {
            QCOMPARE(opens[0].Word(5), stream);
            QCOMPARE(opens[0].Word(13), flag);
            QCOMPARE(opens[0].Word(12), 2);
            // The video goes into window 2, as word 12 shows, and the active window then moves on
            // to 3, ready for the next channel. When nothing is opened the active window is left
            // where it was.
            QCOMPARE(active, QList<int>{3});
        } else {
            QVERIFY(active.isEmpty());
        }
        if (open)
            QCOMPARE(Wnd(5)->State(), closed ? 0 : 1);
        (*m_store)->EditDevice(m_cam, [](DEVICE_INFO& d) { d.bIp = 0; });
        (*m_store)->SetChannelRecording(CDataManager::ChannelKey(m_cam, 1), false);
        hub->m_tourRunning = 0;
        hub->m_liveShowMode = 0;
        SetOnline(m_cam, false);
    }

    // The tree's menu: entries by row, open all across the grid, and a
    // device removed while its menu was open does nothing.
    void treeMenuActions()
    {
        // A separate device with 6 channels, brought online and deleted before the end. With the
        // layout at 4, opening all of them forces the grid to grow, which changeWndNum records and
        // passes on to the page.
        const int rec = m_store->AddDevice("10.0.0.7", 9003, 0);
        (*m_store)->EditDevice(rec, [](DEVICE_INFO& d) {
            d.DevType = 1;
            d.TotalChannel = 6;
        });
        SetOnline(rec, true);
        Tree_Item_Node node;
        node.NodeType = NODE_DEVICE;
        node.ID = uint32_t(rec);
        QList<int> codes;
        for (const LiveTreeActions::MenuItem& m : LiveTreeActions::MenuOf(node))
            codes << m.code;
        QCOMPARE(codes, (QList<int>{300, 301, 303, 307, 308, 309, 310}));
        m_page->setPageNum(4);
        CAppContext::Instance()->m_activeLiveWnd = 1;
        QList<int> grown, active;
        LiveTreePorts ports;
        ports.changeWndNum = [&](int n) {
            grown << n;
            m_page->setPageNum(n);
        };
        ports.setActive = [&](int w) { active << w; };
        LiveTreeActions::Run(LiveMenus::TMA_OPEN_ALL_MAIN, node, ports);
        QCOMPARE(grown, QList<int>{6});
        QCOMPARE(active, QList<int>{1});
        const QList<LogicMsg> opens = SentOf(LMSG_OPEN_VIDEO);
        QCOMPARE(opens.size(), 6);
        for (int c = 0; c < 6; ++c) {
            QCOMPARE(opens[c].Word(4), c);
            QCOMPARE(opens[c].Word(5), 1);
            // Filling starts at the active window 1 and wraps round at 6: channel 0 goes to window
            // 1, channel 4 to window 5 and channel 5 to window 0. The next window would be 1
            // again, which matches the single setActive call with 1.
            QCOMPARE(opens[c].Word(12), (1 + c) % 6);
        }
        m_sent.clear();
        (*m_store)->DeleteDevice(rec);
        // The node still holds the id of the deleted device. Both actions must look the device up
        // again and do nothing, and a fresh menu for the node must be empty.
        LiveTreeActions::Run(LiveMenus::TMA_OPEN_ALL_MAIN, node, ports);
        LiveTreeActions::Run(LiveMenus::TMA_CLOSE_ALL, node, ports);
        QVERIFY(m_sent.isEmpty());
        QVERIFY(LiveTreeActions::MenuOf(node).isEmpty());
        m_page->setPageNum(4);
    }

    // Reconnect: the message every tenth tick while offline, one open when
    // the device is back, another after a failed open, recording restarts
    // (its folder and drive checked as at a start), and the timer stops once
    // nothing waits.
    void reconnect()
    {
        (*m_store)->m_settings.HandleRecordPath = m_dir.filePath(QStringLiteral("records"));
        (*m_store)->SaveSettings();
        // Opened as recording, so that the return of the device must bring back the recording as
        // well as the picture. The record folder was set first; without one, as other tests show,
        // a start ends in a prompt and no request.
        Open(3, m_cam, 1, 1, true);
        Wnd(3)->SetReconnect(true);
        SetOnline(m_cam, false);
        m_page->slot_startReconnectTimer();
        QVERIFY(m_page->ReconnectTimerRunning());
        m_page->slot_SetMessage(3, 0, QString());
        for (int tick = 1; tick <= 20; ++tick) {
            m_page->slot_TimerOut();
            // Shown on the 10th and 20th tick (cleared after each look).
            QCOMPARE(m_page->Message(3) == Tr("Tip.Connecting device now"), tick % 10 == 0);
            m_page->slot_SetMessage(3, 0, QString());
        }
        QVERIFY(SentOf(LMSG_OPEN_VIDEO).isEmpty());
        // The stream went with the connection.
        (*m_store)->SetStreamState(CDataManager::ChannelKey(m_cam, 1), StreamState());
        SetOnline(m_cam, true);
        // Three ticks give one open request: after sending it the page waits for the answer and
        // does not ask again on each tick. The recording is also restarted once.
        for (int tick = 0; tick < 3; ++tick)
            m_page->slot_TimerOut();
        QList<LogicMsg> opens = SentOf(LMSG_OPEN_VIDEO);
        QCOMPARE(opens.size(), 1);
        QCOMPARE(opens[0].Word(10), m_cam);
        QCOMPARE(opens[0].Word(4), 1);
        QCOMPARE(opens[0].Word(12), 3);
        QCOMPARE(uint32_t(opens[0].Word(8)), CRenderWindow::KeyOfSurface(m_page->Grid()->Surface(3)));
        QCOMPARE(SentOf(LMSG_START_RECORD).size(), 1);
        // The open fails: the window still waits and the next tick retries.
        LogicMsg failed;
        // A result record as the logic layer would report it: word 10 the device, word 4 the
        // channel, word 7 the window, and word 5 the outcome, -1 for failure. It goes to the view
        // handle, which keeps the window's reconnect mark, and the page's next tick reads that
        // mark and sends the second request.
        failed.Clear();
        failed.command = LMSG_OPEN_VIDEO_RESULT;
        failed.kind = LMSG_KIND_NOTIFY;
        failed.SetWord(10, m_cam);
        failed.SetWord(4, 1);
        failed.SetWord(5, -1);
        failed.SetWord(7, 3);
        failed.SetWord(11, 1);
        m_handle->HandleDeviceEvent(failed);
        QVERIFY(Wnd(3)->Reconnect());
        m_page->slot_TimerOut();
        QCOMPARE(SentOf(LMSG_OPEN_VIDEO).size(), 2);
        QVERIFY(m_page->ReconnectTimerRunning());
        // Success: the mark goes, and the next tick stops the timer.
        LogicMsg ok = failed;
        // The copy differs from the failure in word 5 alone, so the outcome is what removes the
        // mark. The timer is not stopped by the result itself but by the next tick, which finds no
        // window waiting and sends no further open.
        ok.SetWord(5, 0);
        m_handle->HandleDeviceEvent(ok);
        QVERIFY(!Wnd(3)->Reconnect());
        m_page->slot_TimerOut();
        QVERIFY(!m_page->ReconnectTimerRunning());
        QCOMPARE(SentOf(LMSG_OPEN_VIDEO).size(), 2);
        SetOnline(m_cam, false);
        (*m_store)->m_settings.HandleRecordPath.clear();
        (*m_store)->SaveSettings();
    }

    // Last (it uses the catalogue's ids up): a video group the store cannot
    // make is said, and nothing is emitted for the tree.
    void saveAsVideoGroupRefusedByTheStore()
    {
        ORG_INFO last;
        // Takes the highest id a 32-bit integer can hold, 2147483647, so there is no larger one to
        // give to a new group. The group is its own parent, as a root group is. It stays in the
        // store, which is why no test that creates groups may follow.
        last.ID = std::numeric_limits<int32_t>::max();
        last.OrgID = last.ID;
        DEVICE_INFO::SetText(last.OrgName, "Last area");
        QVERIFY((*m_store)->AddGroup(last) > 0);
        Open(4, m_cam, 0);
        m_groupName = QStringLiteral("No room");
        m_groupAccepted = true;
        QSignalSpy added(m_page, &CDisplayWidget::sig_addVideoGroup);
        RightClick(4, LiveMenus::LWMA_SAVE_VIDEO_GROUP);
        QCOMPARE(added.size(), 0);
        // The user confirmed a valid name, so this prompt is the sole sign that saving failed. No
        // signal may come, or the tree would show a group that the store does not have.
        QCOMPARE(m_prompts.size(), 1);
        QCOMPARE(m_prompts[0].text, Tr("Tip.Add Group error!"));
        ORG_INFO want;
        DEVICE_INFO::SetText(want.OrgName, "No room");
        QVERIFY(!(*m_store)->FindVideoGroupByName(want));
    }
};

// Supplies main with the application object that the widgets need and runs the class above. The
// class with Q_OBJECT is defined in a source file, so its generated moc code has to be included
// below, after the class definition, or the program would not link.
QTEST_MAIN(TestLiveDisplay)
#include "tst_live_display.moc"
