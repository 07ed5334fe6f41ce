// The page gallery: the main window's real start in this process, against
// devsim's four devices, with the program's look, and every page behind its
// tabs and business entries shown in turn (live view, its 64-window layout,
// playback, users, devices, backup plans, tour plans, the TV wall's two
// tabs, the map editor, alarm linkage, system), then the live view's menus
// as the program builds them (the device tree's menus on a camera, the
// recorder and a channel, a playing window's menu), then the live view's
// tours, idle and running, and the notice window opened from its bar on
// its search tab. The pages show content: two entries in each of
// the business lists, the users' device tree open with a device ticked,
// the network search's rows, the TV wall's remote channels of a decoder's
// output. One table over them;
// each row's grab goes to $VANTOR_E2E_OUT/pages/<row>.png and every
// text-bearing widget is checked (tests/dialogs/LookChecks.h): words, fit,
// contrast and no check mark under a toggle's text. Showing a page keeps
// the main window's size.
#include "tests/common/DisabledLook.h"
#include "tests/common/KitClicks.h"
#include "tests/common/ListCross.h"
#include "tests/common/ToolTips.h"
#include "tests/common/WaitUntil.h"
#include "tests/dialogs/DialogTestUtil.h"
#include "tests/dialogs/LookChecks.h"
#include "tests/e2e/ClientProcess.h"
#include "tests/e2e/InProcessClient.h"
#include "tests/player/ClipMaker.h"

#include "app/FileSeam.h"
#include "app/MainWidget.h"
#include "app/MenuSeam.h"
#include "core/AppContext.h"
#include "core/PlayWndInfo.h"
#include "logic/ConfigureMdl.h"
#include "pages/alarms/AlarmNoticeBar.h"
#include "pages/alarms/AlarmNoticeWidget.h"
#include "pages/devices/DeviceAddPage.h"
#include "pages/emap/EMapEditPage.h"
#include "pages/live/DeviceTreeWidget.h"
#include "pages/live/DisplayWidget.h"
#include "pages/live/LiveGrid.h"
#include "pages/live/RTMonitorOption.h"
#include "pages/live/ptz/PTZContralWidget.h"
#include "pages/live/ptz/PtzFuncSetWidgetEx.h"
#include "pages/live/ptz/PtzFunctionSetWidget.h"
#include "pages/live/ptz/PlanTaskContralWidget.h"
#include "pages/live/ptz/ToolsWidget.h"
#include "pages/plans/GridPanelItem.h"
#include "pages/plans/MonitorPlanWidget.h"
#include "pages/plans/MonitorTaskList.h"
#include "pages/plans/MyTreeForChTour.h"
#include "pages/plans/StorePlanPage.h"
#include "pages/plans/StorePlanTable.h"
#include "pages/plans/TVWall.h"
#include "pages/plans/TVWallPage.h"
#include "pages/plans/TimeSect.h"
#include "pages/playback/DownloadList.h"
#include "pages/playback/PlayBackDlg.h"
#include "pages/settings/PersonnelManagePage.h"
#include "pages/settings/SystemManagePage.h"
#include "pages/settings/UserInfoWidget.h"
#include "pages/shell/BusManagePage.h"
#include "widgets/ElasticWnd.h"
#include "widgets/FilterTreeView.h"
#include "widgets/ManagedList.h"
#include "widgets/PushButton.h"
#include "widgets/ToolBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QStackedWidget>
#include <QTableWidget>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QWindow>
#include <QtTest>

#include <functional>

namespace {

const char kPassword[] = "pages1";
const int kGate = 10, kRecorder = 13, kDecoder = 14;

// Pages whose fixed widths, with the business entries beside them, are
// wider than the main window: it widens while they show.
const QMap<QString, QString> kWiderPages{
    {QStringLiteral("backup-plans"), QStringLiteral("the week table's fixed 650 px and the device tree's 180 px")},
    {QStringLiteral("tour-plans"), QStringLiteral("the task name's 150 px, the stay time's fields and the device tree's 180 px")}};

QString OutFolder()
{
    const QString folder = E2e::OutFolder(QStringLiteral("pages"));
    QDir().mkpath(folder);
    return folder;
}

QString Tr(const char* key)
{
    return DialogTest::Tr(key);
}

// The run's four devices, a decoder whose first output holds a tour of two
// remote channels, one switched on (the TV wall's remote-channel list), and
// a camera nobody manages, on an address of its own (the search keeps one
// row an address): the network search finds it as a row to tick.
QByteArray GalleryScenario()
{
    QJsonObject scenario = QJsonDocument::fromJson(E2e::DefaultScenario()).object();
    QJsonArray devices = scenario.value(QStringLiteral("devices")).toArray();
    for (const char* device : {
             R"({"id": "dec1", "kind": "ravn", "name": "Decoder", "deviceType": "decoder", "loginType": "nvr",
                 "channels": 0, "ipChannels": 4, "buildDate": "2017-03-01", "user": "admin", "password": "admin",
                 "decoderTours": [{"output": 0, "enable": false, "linkMode": 1, "stayTime": 5, "records": [
                     {"enable": true, "address": "127.0.0.1", "port": 8000, "channel": 0,
                      "user": "admin", "password": "admin"},
                     {"enable": false, "address": "127.0.0.1", "port": 8001, "channel": 1,
                      "user": "admin", "password": "admin"}]}]})",
             R"({"id": "cam4", "kind": "ravn", "name": "Porch camera", "address": "127.0.0.21", "deviceType": "ipc",
                 "channels": 1, "user": "admin", "password": "admin"})"})
        devices.append(QJsonDocument::fromJson(device).object());
    scenario.insert(QStringLiteral("devices"), devices);
    return QJsonDocument(scenario).toJson();
}

// A backup plan of the gate camera and the hall camera (whose row's label
// is longer than the row has room for), two tours and two alarm links, so
// that the business pages show rows, and a TV wall whose one monitor shows
// the decoder.
TestTree::Profile MakeProfile(const DevsimProcess& sim)
{
    TestTree::Profile p = E2e::AutoLoginProfile(QString::fromLatin1(kPassword), QStringLiteral("Vantor3 pages"));
    p.devices = E2e::DefaultScenarioDevices(sim);
    const char* names[] = {"Gate camera", "Yard camera", "Hall camera 5MP", "Recorder"};
    for (int i = 0; i < p.devices.size(); ++i)
        p.devices[i].name = QString::fromLatin1(names[i]);
    TestTree::Device decoder;
    decoder.name = QStringLiteral("Decoder");
    decoder.port = sim.devicePort("dec1");
    decoder.password = QStringLiteral("admin");
    decoder.channels = 4;
    decoder.deviceType = 4;
    p.devices << decoder;
    p.backupPlan = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<BackupManager><Maininfo Name=\"\" PacketTime=\"15\" "
                   "Cover=\"0\" Reservetime=\"5\" Linkpackettime=\"1\" /><ChannelS><Channel DevID=\"10\" ChannelNo=\"0\" "
                   "Name=\"Channel0\" channeltype=\"2\" /><Channel DevID=\"12\" ChannelNo=\"0\" "
                   "Name=\"Channel0\" channeltype=\"2\" /></ChannelS></BackupManager>\n";
    p.monitorScheme = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<MonitorScheme><Tasks idCreator=\"2\">"
                      "<Task id=\"1\" name=\"Gate and yard\" windows=\"4\"><Window wndNO=\"1\">"
                      "<Channel id=\"10\" no=\"0\" subStream=\"1\" timeSpan=\"10\" presetPos=\"0\" />"
                      "<Channel id=\"11\" no=\"0\" subStream=\"2\" timeSpan=\"20\" presetPos=\"0\" />"
                      "</Window></Task>"
                      "<Task id=\"2\" name=\"Hall\" windows=\"1\"><Window wndNO=\"1\">"
                      "<Channel id=\"12\" no=\"0\" subStream=\"2\" timeSpan=\"10\" presetPos=\"0\" />"
                      "</Window></Task></Tasks></MonitorScheme>\n";
    p.alarmLinks = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<AlarmLink>\n"
                   "    <AlarmDevice DevID=\"10\" Channel=\"0\" ChannelType=\"1\">\n"
                   "        <AlarmSensor AlarmRecord=\"1\" TimeBefore=\"10\" TimeAfter=\"60\" Emap=\"1\" Capture=\"1\" "
                   "Sound=\"1\">\n"
                   "            <Policy DevID=\"11\" Channel=\"0\" window=\"4\" Prepoint=\"0\" stayTime=\"10\" "
                   "Decoder=\"0\" DecoderChanner=\"-1\" />\n"
                   "        </AlarmSensor>\n"
                   "    </AlarmDevice>\n"
                   "    <AlarmDevice DevID=\"11\" Channel=\"0\" ChannelType=\"1\">\n"
                   "        <AlarmSensor AlarmRecord=\"0\" TimeBefore=\"10\" TimeAfter=\"30\" Emap=\"0\" Capture=\"1\" "
                   "Sound=\"0\">\n"
                   "        </AlarmSensor>\n"
                   "    </AlarmDevice>\n"
                   "</AlarmLink>\n";
    return p;
}

// The TV wall: one monitor, showing the decoder.
bool WriteTVWall(const QString& userFolder)
{
    return TestTree::ProgramTree::WriteFile(
        userFolder + QStringLiteral("/TVWall.xml"),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<TVWALL WIDTH=\"1000\" HEIGHT=\"700\">"
                       "<MONITOR INDEX=\"0\" LEFT=\"20\" TOP=\"20\" WIDTH=\"220\" HEIGHT=\"180\" SCRN=\"1\" "
                       "DEVID=\"%1\"/></TVWALL>\n")
            .arg(kDecoder)
            .toUtf8());
}

// One site map with a picture, for the map editor to open.
bool WriteSiteMap(const QString& folder)
{
    QImage site(900, 600, QImage::Format_RGB32);
    site.fill(QColor(150, 150, 150));
    QPainter(&site).fillRect(QRect(120, 100, 320, 200), QColor(40, 80, 200));
    return QDir().mkpath(folder) && site.save(folder + QStringLiteral("/site.png"))
        && TestTree::ProgramTree::WriteFile(folder + QStringLiteral("/map.info"),
                                            "<EMAPDATA><GlobalID id=\"10001\"/><IMGINFO>"
                                            "<IMG id=\"10001\" name=\"Site\" image=\"site.png\" desc=\"\" parentid=\"0\"/>"
                                            "</IMGINFO><MAPINFO><SCENE id=\"10001\"/></MAPINFO></EMAPDATA>");
}

} // namespace

class TestPageGallery : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    TestTree::ProgramTree m_tree;
    E2e::InProcessClient m_client;
    Looks::Keys m_keys;
    QSize m_windowSize;
    QElapsedTimer m_clock;
    int m_checked = 0;

    CMainWidget* Window() const { return m_client.Window(); }

    CBusManagePage* Business(BusPageKind kind)
    {
        Window()->slot_ChangePage(4);
        CBusManagePage* bus = Window()->m_pBusManagePage;
        if (!bus)
            return nullptr;
        for (int i = 0; i < bus->ToolBox()->Count(); ++i)
            if (bus->KindOfItem(i) == kind)
                bus->ToolBox()->setCurrentItem(i);
        return bus;
    }

    static QAbstractButton* ButtonWithText(QWidget* parent, const QString& text)
    {
        for (QAbstractButton* b : parent->findChildren<QAbstractButton*>())
            if (b->text() == text && b->isVisible())
                return b;
        return nullptr;
    }

    // The live tree's row of a device or of a recorder's channel.
    QModelIndex TreeRow(long device, int channel)
    {
        CDeviceTreeWidget* tree = Window()->m_pRTMonitorOption->findChild<CDeviceTreeWidget*>();
        if (!tree)
            return {};
        QTreeWidgetItem* item = tree->DeviceItem(device);
        if (item && channel >= 0)
            item = channel < item->childCount() ? item->child(channel) : nullptr;
        return item ? tree->ViewIndex(item) : QModelIndex();
    }

    // Right-clicks a row of the live tree; the menu the tree builds is
    // shown, grabbed and checked, and closed without a choice.
    QStringList TreeMenu(const QString& row, const QModelIndex& index)
    {
        CDeviceTreeWidget* tree = Window()->m_pRTMonitorOption->findChild<CDeviceTreeWidget*>();
        if (!tree || !index.isValid())
            return {row + QStringLiteral(": the tree has no such row")};
        QTreeView* view = tree->View();
        view->scrollTo(index);
        const QRect rect = view->visualRect(index);
        QStringList faults{row + QStringLiteral(": no menu showed")};
        MenuSeam::SetScript([&](QMenu* menu) {
            faults = ShowMenu(menu, row);
            return nullptr;
        });
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, rect.center());
        MenuSeam::SetScript(nullptr);
        return faults;
    }

    QStringList ShowMenu(QMenu* menu, const QString& row)
    {
        menu->popup(Window()->mapToGlobal(QPoint(300, 200)));
        if (!QTest::qWaitForWindowExposed(menu))
            return {row + QStringLiteral(": the menu was never exposed")};
        QCoreApplication::processEvents();
        menu->grab().save(OutFolder() + QLatin1Char('/') + row + QStringLiteral(".png"));
        Looks::Checker checker(m_keys);
        const QStringList faults = checker.CheckMenu(menu, row);
        m_checked += checker.Checked();
        if (checker.Checked() == 0)
            return {row + QStringLiteral(": the menu has no entries")};
        menu->hide();
        return faults;
    }

    // Rests the real pointer on the view's row of that name, cut in its
    // column, until the tool tip shows; the screen goes to <shot>.png. What
    // is wrong, empty when the tip shows the whole name.
    QString HoverTip(QAbstractItemView* view, const QString& name, const QString& shot)
    {
        const QModelIndex row = RowWithText(view, name);
        if (!row.isValid())
            return QStringLiteral("no row \"%1\"").arg(name);
        view->scrollTo(row);
        QCoreApplication::processEvents();
        const QRect cell = view->visualRect(row);
        if (QFontMetrics(view->font()).horizontalAdvance(name) < cell.width() - 24)
            return QStringLiteral("the row \"%1\" is not cut (%2 px wide)").arg(name).arg(cell.width());
        QToolTip::hideText();
        QWidget* viewport = view->viewport();
        QCursor::setPos(viewport->mapToGlobal(cell.center()));
        WaitUntil([viewport] { return viewport->underMouse(); }, 3000);
        // The window shows a tip after the pointer has rested a moment.
        const bool shown = WaitUntil([] { return QToolTip::isVisible(); }, 5000);
        QGuiApplication::primaryScreen()->grabWindow(0).save(OutFolder() + QLatin1Char('/') + shot + QStringLiteral(".png"));
        const QString tip = ToolTips::Shown();
        QCursor::setPos(Window()->mapToGlobal(QPoint(Window()->width() - 20, Window()->height() - 20)));
        QToolTip::hideText();
        if (!shown)
            return QStringLiteral("the row \"%1\" cut in its column shows no tool tip under the pointer").arg(name);
        if (tip != name)
            return QStringLiteral("the row \"%1\" shows the tool tip \"%2\"").arg(name, tip);
        return QString();
    }

    // The faults of a row beside its grab, one a line.
    static void Report(const QString& row, const QStringList& faults)
    {
        QFile f(OutFolder() + QLatin1Char('/') + row + QStringLiteral(".txt"));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(faults.join(QLatin1Char('\n')).toUtf8());
    }

    // Grabs a shown window and checks it.
    QStringList Check(QWidget* top, const QString& row, const QSet<QString>& elides = {})
    {
        QCoreApplication::processEvents();
        QScreen* screen = top->windowHandle() ? top->windowHandle()->screen() : QGuiApplication::primaryScreen();
        screen->grabWindow(top->winId()).save(OutFolder() + QLatin1Char('/') + row + QStringLiteral(".png"));
        Looks::Checker checker(m_keys);
        checker.SetElides(elides);
        const QStringList faults = checker.CheckWindow(top, row);
        m_checked += checker.Checked();
        return faults;
    }

    // The row of a view whose text is `text` (first column), searched
    // through the whole model.
    static QModelIndex RowWithText(QAbstractItemView* view, const QString& text, const QModelIndex& parent = {})
    {
        QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (index.data(Qt::DisplayRole).toString() == text)
                return index;
            const QModelIndex below = RowWithText(view, text, index);
            if (below.isValid())
                return below;
        }
        return {};
    }

    // Ticks a row's box as the operator does, with a click on it.
    static bool TickRow(QAbstractItemView* view, const QModelIndex& index)
    {
        view->scrollTo(index);
        const QRect box = Looks::Checker::TickBoxRect(view, index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
        return index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    }

    // The live view's tools section opened by its title, on its tours tab.
    CTourPlanList* LiveTours()
    {
        Window()->slot_ChangePage(0);
        CRTMonitorOption* option = Window()->m_pRTMonitorOption;
        CElasticWnd* section = option->ToolsSection();
        auto* tools = qobject_cast<CToolsWidget*>(option->ToolsWidget());
        if (!section || !tools)
            return nullptr;
        QWidget* title = section->TitleWidget();
        if (!section->IsExpanded())
            QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(20, title->height() / 2));
        tools->PlanTaskButton()->click();
        CPlanTaskContralWidget* page = tools->PlanTaskPage();
        if (!page)
            return nullptr;
        QCoreApplication::processEvents();
        option->ensureWidgetVisible(page);
        QCoreApplication::processEvents();
        return page->List();
    }

    // The tours' rows, each shown.
    static QStringList ToursShown(CTourPlanList* list, const QString& row)
    {
        QStringList faults;
        if (list->count() != 2)
            faults << QStringLiteral("%1: the tours list has %2 rows, not 2").arg(row).arg(list->count());
        for (int i = 0; i < list->count(); ++i) {
            const QRect shown = list->Row(i)->visibleRegion().boundingRect();
            if (shown.height() != list->Row(i)->height() || shown.width() < list->Row(i)->width() / 2)
                faults << QStringLiteral("%1: the tour row %2 is not shown").arg(row).arg(i);
        }
        return faults;
    }

    // The gate camera playing in the live view's first window, that window
    // active and the PTZ panel on for it.
    PTZContralWidget* PlayGateInFirstWindow()
    {
        CMainWidget* window = Window();
        window->slot_ChangePage(0);
        CDisplayWidget* live = window->m_pDisplayWidget;
        live->Grid()->SetShowWndNo(4);
        live->Grid()->SetActiveWnd(0);
        auto* ptz = qobject_cast<PTZContralWidget*>(window->m_pRTMonitorOption->PtzPanel());
        CDeviceTreeWidget* tree = window->m_pRTMonitorOption->findChild<CDeviceTreeWidget*>();
        if (!ptz || !tree)
            return nullptr;
        CPlayWndInfo* record = CAppContext::Instance()->PreviewWindow(0);
        if (record->Snapshot().nState != 1) {
            if (!KitClicks::DoubleClickRow(tree->View(), TreeRow(kGate, -1))
                || !WaitUntil([record] { return record->Snapshot().nState == 1; }, 20000))
                return nullptr;
        }
        if (record->Snapshot().nDevId != kGate)
            return nullptr;
        // The open moves the active window on: the playing one is made
        // active again, as a click on it does.
        live->Grid()->SetActiveWnd(0);
        if (!WaitUntil([] { return CAppContext::Instance()->m_activeLiveWnd.load() == 0; }, 5000))
            return nullptr;
        window->slot_freshRtMonitor(0);
        if (!WaitUntil([ptz] { return ptz->GotoPreset()->isEnabled() && ptz->SetupButton()->isEnabled(); }, 10000))
            return nullptr;
        return ptz;
    }

private slots:
    void initTestCase()
    {
        m_clock.start();
        QVERIFY(!qEnvironmentVariable("DISPLAY").isEmpty());
        QVERIFY(!E2e::DefaultScenario().isEmpty());
        QVERIFY(m_sim.start(GalleryScenario()));
        QVERIFY(m_tree.Create(MakeProfile(m_sim)));
        QVERIFY(WriteSiteMap(m_tree.UserDir(QStringLiteral("admin")) + QStringLiteral("/maps")));
        QVERIFY(WriteTVWall(m_tree.UserDir(QStringLiteral("admin"))));
        // The network search asks the simulator, which answers at once: a
        // short listen keeps the row short.
        qputenv("VANTOR_SIM_LAN", QByteArray("127.0.0.1:") + QByteArray::number(m_sim.port("lan")));
        ConfigureEnvironment listen;
        listen.searchTimeMs = 400;
        ConfigureEnvironment::SetDefault(listen);
        QVERIFY(m_keys.Load(m_tree.Root() + QStringLiteral("/Language/English.ini")));
        QVERIFY(m_client.Start(m_tree, QStringLiteral("admin"), QString::fromLatin1(kPassword)));
        m_windowSize = Window()->size();
        Window()->RestorePreview(); // as start-up does: every device logs in
        // The network search listens for seconds (one adapter waits 3 s
        // whatever it is asked): started on the devices page now, it runs
        // while the devices log in, and the devices row reads its rows.
        Window()->slot_ChangePage(3);
        auto* add = Window()->findChild<CDeviceAddPage*>();
        QVERIFY(add);
        auto* search = add->findChild<QAbstractButton*>(QStringLiteral("m_btnsearch"));
        QVERIFY(search);
        search->click();
        Window()->slot_ChangePage(0);
        // The devices log in: the tree's menus are those of online devices.
        QVERIFY2(WaitUntil([] {
                     for (long id : {kGate, kRecorder})
                         if (CDataManager::Instance()->GetDeviceState(int(id)) != DEVICE_STATE_ONLINE)
                             return false;
                     return true;
                 }, 30000),
                 "the gate camera and the recorder log in");
    }

    void cleanupTestCase()
    {
        m_client.Stop();
        ConfigureEnvironment::SetDefault(ConfigureEnvironment());
        qunsetenv("VANTOR_SIM_LAN");
        QVERIFY(m_sim.stop());
        qInfo("%d texts checked in %lld ms", m_checked, m_clock.elapsed());
    }

    void looks_data()
    {
        QTest::addColumn<QString>("row");
        for (const char* row : {"live", "live-64", "playback", "playback-local", "playback-downloads", "users", "users-admin", "devices", "backup-plans", "tour-plans",
                                "tvwall-layout", "tvwall-tours", "map-editor", "alarm-linkage", "system",
                                "menu-camera", "menu-recorder", "menu-channel", "menu-window", "ptz-setup"})
            QTest::newRow(row) << QString::fromLatin1(row);
        // The live view's tours, with the profile's two tours, idle and one running.
        for (const char* row : {"live-tours", "live-tours-running"})
            QTest::newRow(row) << QString::fromLatin1(row);
        // The notice window opened from the notice bar, on its search tab.
        QTest::newRow("notices-search") << QStringLiteral("notices-search");
    }

    void looks()
    {
        QFETCH(QString, row);
        CMainWidget* window = Window();
        QWidget* top = window;
        // The notice bar rolls its text through its room on purpose.
        QSet<QString> elides{QStringLiteral("m_noticeRolling")};
        QStringList faults;
        if (row == QLatin1String("live")) {
            window->slot_ChangePage(0);
            // What the operator types into the tree's search box.
            auto* search = window->m_pRTMonitorOption->findChild<QLineEdit*>();
            QVERIFY(search);
            search->setFocus();
            QTest::keyClicks(search, QStringLiteral("Gate"));
            faults += Check(top, row, elides);
            search->clear();
        } else if (row == QLatin1String("live-64")) {
            window->slot_ChangePage(0);
            ILiveGrid* grid = window->m_pDisplayWidget->Grid();
            grid->SetShowWndNo(64);
            for (int wnd = 0; wnd < 64; ++wnd)
                window->m_pDisplayWidget->slot_SetWindTitle(wnd, 0, QStringLiteral("Hall camera 5MP:Channel %1").arg(wnd + 1));
        } else if (row == QLatin1String("playback")) {
            // The device recordings' tree open: the hall camera's name is
            // longer than its column, cut there, and read whole under the
            // real pointer.
            window->slot_ChangePage(1);
            top = window->m_pPlayBackDlg;
            QVERIFY(QTest::qWaitForWindowExposed(top));
            auto* devices = top->findChild<QTreeWidget*>(QStringLiteral("m_deviceTree"));
            QVERIFY(devices);
            devices->expandAll();
            QString tip = HoverTip(devices, QStringLiteral("Hall camera 5MP"), QStringLiteral("playback-hall-camera-tip"));
            if (!tip.isEmpty())
                faults << row + QStringLiteral(": ") + tip;
        } else if (row == QLatin1String("playback-local")) {
            // A local file with sound plays in the active window, opened by
            // the tool bar's Open: its buttons, the sound button among them,
            // are those of a playing window.
            window->slot_ChangePage(1);
            top = window->m_pPlayBackDlg;
            QVERIFY(QTest::qWaitForWindowExposed(top));
            const QString clip = m_tree.Root() + QStringLiteral("/clip.h264");
            QVERIFY(TestTree::ProgramTree::WriteFile(clip, frameClip(makeClip(176, 144, 500), true)));
            FileSeam::SetScript([clip](const FileChoiceRequest&) { return clip; });
            auto* open = top->findChild<QAbstractButton*>(QStringLiteral("m_openBtn"));
            auto* sound = top->findChild<QAbstractButton*>(QStringLiteral("m_audioBtn"));
            QVERIFY(open && sound);
            open->click();
            FileSeam::SetScript(nullptr);
            CPlayWndInfo* played = CAppContext::Instance()->PlaybackWindow(0);
            QVERIFY(WaitUntil([played, sound] { return played->Snapshot().nState != 0 && sound->isEnabled(); }, 10000));
        } else if (row == QLatin1String("playback-downloads")) {
            // The download list with one download of the gate camera queued,
            // as the search results' Download queues it.
            window->slot_ChangePage(1);
            auto* playback = window->m_pPlayBackDlg;
            top = playback;
            QVERIFY(QTest::qWaitForWindowExposed(top));
            auto* task = new DownloadTask;
            task->byFile = 1;
            task->kind = DOWNLOAD_RECORD_FILES;
            task->deviceId = kGate;
            RecordFileInfo file;
            std::memset(&file, 0, sizeof file);
            file.deviceId = kGate;
            file.recordType = 3;
            file.startTime = int32_t(QDateTime(QDate::currentDate().addDays(-1), QTime(8, 0)).toSecsSinceEpoch());
            file.endTime = file.startTime + 600;
            file.sizeKiB = 2048;
            std::strncpy(file.fileName, "/mnt/hd0/gate.h264", sizeof file.fileName - 1);
            task->files.push_back(file);
            QVERIFY(playback->AddDownloadTask(task));
            playback->ToolBox()->setCurrentItem(2);
            QTRY_VERIFY(playback->Downloads()->isVisible() && playback->Downloads()->count() == 1);
            faults += Check(top, row, elides);
            playback->ToolBox()->setCurrentItem(0);
            top->hide();
            Report(row, faults);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
            return;
        } else if (row == QLatin1String("users")) {
            // The form of a new user, with its rights; the device tree open,
            // its boxes disabled before Add and one ticked after it.
            window->slot_ChangePage(2);
            auto* devices = window->m_pPersonnelManagePage->findChild<QTreeView*>(QStringLiteral("m_deviceTree"));
            QVERIFY(devices);
            devices->expandAll();
            QVERIFY(!devices->isEnabled());
            faults += Check(top, QStringLiteral("users-before-add"), elides);
            auto* add = window->m_pPersonnelManagePage->findChild<QAbstractButton*>(QStringLiteral("m_btnAdd"));
            QVERIFY(add);
            add->click();
            QVERIFY(devices->isEnabled());
            QVERIFY(TickRow(devices, RowWithText(devices, QStringLiteral("Gate camera"))));
            // Another device's row chosen: its box on the chosen row's face.
            const QModelIndex yard = RowWithText(devices, QStringLiteral("Yard camera"));
            QTest::mouseClick(devices->viewport(), Qt::LeftButton, {}, devices->visualRect(yard).center());
            QVERIFY(devices->selectionModel()->isSelected(yard));
        } else if (row == QLatin1String("users-admin")) {
            // The administrator's form: rights held and not to be changed.
            window->slot_ChangePage(2);
            CPersonnelManagePage* users = window->m_pPersonnelManagePage;
            // The new user's form of the row before is left first.
            auto* cancel = users->findChild<QAbstractButton*>(QStringLiteral("m_btnCancel"));
            QVERIFY(cancel);
            if (cancel->isVisible())
                cancel->click();
            CUserInfoWidget* admin = nullptr;
            for (CUserInfoWidget* card : users->findChildren<CUserInfoWidget*>())
                if (card->isVisible() && card->IsAdministrator())
                    admin = card;
            QVERIFY(admin);
            QVERIFY(QMetaObject::invokeMethod(admin, "slot_activeWidget"));
            auto* modify = users->findChild<QAbstractButton*>(QStringLiteral("m_btnEdit"));
            QVERIFY(modify);
            modify->click();
        } else if (row == QLatin1String("devices")) {
            // The network search's rows (the search began at the start):
            // the rows of managed devices cannot be ticked, the porch
            // camera's can, and is ticked.
            window->slot_ChangePage(3);
            auto* page = window->findChild<CDeviceAddPage*>();
            QVERIFY(page);
            auto* search = page->findChild<QAbstractButton*>(QStringLiteral("m_btnsearch"));
            QTableWidget* found = page->SearchTable();
            QVERIFY(search && found);
            const QString porch = QString::number(m_sim.devicePort("cam4"));
            auto porchRow = [found, porch] {
                for (int r = 0; r < found->rowCount(); ++r)
                    if (found->item(r, 4) && found->item(r, 4)->text() == porch)
                        return r;
                return -1;
            };
            if (!WaitUntil([&] { return search->isEnabled() && porchRow() >= 0; }, 20000)) {
                QStringList rows;
                for (int r = 0; r < found->rowCount(); ++r)
                    rows << found->item(r, 3)->text() + QLatin1Char(':') + found->item(r, 4)->text();
                QFAIL(qPrintable(QStringLiteral("the network search (%1) does not find the porch camera at %2: rows %3")
                                     .arg(search->isEnabled() ? QStringLiteral("ended") : QStringLiteral("not ended"),
                                          porch, rows.join(QLatin1Char(' ')))));
            }
            QVERIFY2(found->rowCount() > 1, "the search finds managed devices beside the porch camera");
            QVERIFY(TickRow(found, found->model()->index(porchRow(), 0)));
        } else if (row == QLatin1String("backup-plans")) {
            CBusManagePage* bus = Business(BUS_PAGE_STORAGE);
            QVERIFY(bus);
            // The week table paints its day names and hours itself: each
            // day's name in its row's first 35 px, the hours above the rows.
            auto* page = qobject_cast<CStorePlanPage*>(bus->Page(BUS_PAGE_STORAGE));
            QVERIFY(page && page->Table());
            QCoreApplication::processEvents();
            QList<QPair<QString, QRect>> painted{{QStringLiteral("hours"), QRect(30, 10, 550, 14)}};
            for (int day = 0; day < 7; ++day)
                painted.append({QStringLiteral("day %1").arg(day), QRect(1, 28 + 30 * day, 35, 30)});
            Looks::Checker checker(m_keys);
            faults += checker.CheckPaintedTexts(window, row, page->Table(), painted);
            m_checked += checker.Checked();
        } else if (row == QLatin1String("tour-plans")) {
            QVERIFY(Business(BUS_PAGE_TOURPLAN));
        } else if (row == QLatin1String("tvwall-layout") || row == QLatin1String("tvwall-tours")) {
            CBusManagePage* bus = Business(BUS_PAGE_TVWALL);
            QVERIFY(bus);
            const bool tours = row == QLatin1String("tvwall-tours");
            QAbstractButton* tab = ButtonWithText(bus->EntryWidget(BUS_PAGE_TVWALL),
                                                  Tr(tours ? "TVWall.TourConfig" : "TVWall.TVWallConfig"));
            QVERIFY(tab);
            tab->click();
            if (tours) {
                // The decoder's first output picked: its remote channels,
                // one switched on and one off.
                auto* page = qobject_cast<CTVWallPage*>(bus->Page(BUS_PAGE_TVWALL));
                QVERIFY(page);
                const auto monitors = page->Wall()->Panel()->Items().keys();
                QCOMPARE(monitors.size(), 1);
                CDataManager* store = CDataManager::Instance();
                QVERIFY2(WaitUntil([store] { return store->GetDeviceState(kDecoder) == DEVICE_STATE_ONLINE; }, 20000),
                         "the decoder logs in");
                QTest::mouseClick(monitors.first()->Cell(0), Qt::LeftButton, {}, QPoint(5, 5));
                QCOMPARE(page->PickedDecoder(), kDecoder);
                auto* stack = page->findChild<QStackedWidget*>(QStringLiteral("rightStack"));
                auto* channels = page->findChild<CMyTreeForChTour*>(QStringLiteral("m_treeChannelList"));
                QVERIFY(stack && channels);
                QVERIFY2(WaitUntil([&] { return stack->isEnabled() && page->PendingReads() == 0; }, 20000),
                         "the decoder's tour is read");
                QSet<int> ticks;
                for (int i = 0; i < channels->topLevelItemCount(); ++i)
                    ticks << channels->topLevelItem(i)->checkState(0);
                QCOMPARE(ticks, (QSet<int>{Qt::Checked, Qt::Unchecked}));
            }
        } else if (row == QLatin1String("map-editor")) {
            CBusManagePage* bus = Business(BUS_PAGE_EMAP);
            QVERIFY(bus);
            // The site map opened, then "Recover": the page stays whole, its
            // tree keeps its width.
            auto* page = bus->Page(BUS_PAGE_EMAP);
            QVERIFY(page);
            auto* treeView = page->findChild<QWidget*>(QStringLiteral("m_deviceTreeView"));
            auto* pictures = page->findChild<QListWidget*>(QStringLiteral("mapSourceList"));
            QVERIFY(treeView && pictures);
            QCOMPARE(pictures->count(), 1);
            QCoreApplication::processEvents();
            const int treeWidth = treeView->width();
            emit pictures->itemActivated(pictures->item(0));
            auto* name = page->findChild<QLineEdit*>(QStringLiteral("m_leMapName"));
            QVERIFY(name);
            QCOMPARE(name->text(), QStringLiteral("Site"));
            auto* recover = page->findChild<QAbstractButton*>(QStringLiteral("backBtn"));
            QVERIFY(recover);
            recover->click();
            QCoreApplication::processEvents();
            if (treeView->width() != treeWidth)
                faults << QStringLiteral("map-editor: m_deviceTreeView is %1 px wide after Recover, %2 before")
                              .arg(treeView->width()).arg(treeWidth);
        } else if (row == QLatin1String("alarm-linkage")) {
            // The link of the gate camera's alarm input, opened.
            CBusManagePage* bus = Business(BUS_PAGE_ALARMLINK);
            QVERIFY(bus);
            auto* link = bus->EntryWidget(BUS_PAGE_ALARMLINK)->findChild<CMyListItem*>();
            QVERIFY(link);
            QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(20, link->height() / 2));
        } else if (row == QLatin1String("system")) {
            window->slot_ChangePage(5);
            // What the files hold, as the grab shows it: the automatic login
            // of the profile, and the manual file length the live recorder
            // splits at (the key missing: 30 minutes).
            QWidget* page = window->m_pSystemManagePage;
            QVERIFY(page && page->isVisible());
            auto* automatic = page->findChild<QCheckBox*>(QStringLiteral("m_ckAutoLogin"));
            auto* length = page->findChild<QSpinBox*>(QStringLiteral("m_spbHandPackInterval"));
            QVERIFY(automatic && length && length->isVisible());
            QVERIFY(automatic->isChecked());
            QCOMPARE(length->text(), QStringLiteral("30"));
        } else if (row == QLatin1String("notices-search")) {
            // The notice bar clicked, then the search tab: every text of
            // its light panel is measured on the screen (the six captions
            // shown, the administrator's user choice among them).
            QTest::mouseClick(window->m_pAlarmNoticeBar->TextLabel(), Qt::LeftButton);
            CAlarmNoticeWidget* notices = window->m_pAlarmNoticeWidget;
            QVERIFY(notices && QTest::qWaitForWindowExposed(notices));
            auto* search = notices->findChild<QAbstractButton*>(QStringLiteral("m_btnSearch"));
            QVERIFY(search);
            QTest::mouseClick(search, Qt::LeftButton);
            QCOMPARE(notices->CurrentTab(), int(CAlarmNoticeWidget::TAB_SEARCH));
            for (const char* name : {"m_lbUser", "m_lbAlarmType", "m_lbDevice", "m_lbChannel", "m_lbStartTime", "m_lbEndTime"}) {
                auto* label = notices->findChild<QLabel*>(QLatin1String(name));
                QVERIFY2(label && label->isVisible() && !label->text().isEmpty(), name);
            }
            faults += Check(notices, row, elides);
            // The operation log chosen: the device choice is off on the
            // panel, its muted text still read there.
            auto* operations = notices->findChild<QAbstractButton*>(QStringLiteral("m_radioOperate"));
            QVERIFY(operations);
            QTest::mouseClick(operations, Qt::LeftButton, {}, QPoint(6, operations->height() / 2));
            auto* device = notices->findChild<QWidget*>(QStringLiteral("m_cmbDevice"));
            QVERIFY(device && !device->isEnabled());
            faults += Check(notices, row + QStringLiteral("-operations"), elides);
            notices->hide();
            Report(row, faults);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
            return;
        } else if (row.startsWith(QLatin1String("live-tours"))) {
            CTourPlanList* tours = LiveTours();
            QVERIFY(tours);
            faults += ToursShown(tours, row);
            if (row == QLatin1String("live-tours-running")) {
                // The first tour started by its toggle; the grab shows it
                // running, then it is stopped again.
                QVERIFY(tours->count() > 0);
                tours->Row(0)->Toggle()->click();
                QVERIFY(tours->Row(0)->IsRunning());
                QCOMPARE(CAppContext::Instance()->m_tourRunning.load(), 1);
                faults += Check(top, row, elides);
                tours->Row(0)->Toggle()->click();
                QCOMPARE(CAppContext::Instance()->m_tourRunning.load(), 0);
                // The tour's windows close before the row ends: the close's
                // work for the player reaches it before the client stops.
                CAppContext* hub = CAppContext::Instance();
                QVERIFY2(WaitUntil([hub] {
                             for (int wnd = 0; wnd < 4; ++wnd)
                                 if (hub->PreviewWindow(wnd)->Snapshot().nState != 0)
                                     return false;
                             return true;
                         }, 10000),
                         "the tour's windows close when it stops");
                QCoreApplication::processEvents();
                Report(row, faults);
                QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
                return;
            }
        } else if (row == QLatin1String("ptz-setup")) {
            // The PTZ panel's set-up button with the gate camera playing:
            // the pop-up of its maker, with its spin boxes; then the pop-up
            // with the preset list (another maker's) for the same camera.
            PTZContralWidget* ptz = PlayGateInFirstWindow();
            QVERIFY2(ptz, "the gate camera plays in the first window and the PTZ panel is on for it");
            window->m_pRTMonitorOption->ensureWidgetVisible(ptz->SetupButton());
            // A status notice of the window just opened, still on its way,
            // refreshes the panel, which closes its pop-ups: a pop-up is
            // opened again until it stayed shown through its check.
            auto showAndCheck = [&](QWidget* popup, const std::function<void()>& open, const QString& name) {
                for (int attempt = 0; attempt < 5; ++attempt) {
                    open();
                    if (!WaitUntil([popup] { return popup->windowHandle() && popup->windowHandle()->isExposed(); },
                                   10000))
                        continue;
                    const QStringList found = Check(popup, name, elides);
                    if (popup->isVisible()) {
                        popup->hide();
                        return found;
                    }
                }
                return QStringList{name + QStringLiteral(": the pop-up does not stay shown")};
            };
            faults += showAndCheck(ptz->DefaultSetup(), [ptz] { ptz->SetupButton()->click(); }, row);
            CPtzFunctionSetWidget* list = ptz->PresetListSetup();
            faults += showAndCheck(list, [list] {
                list->SetChannel(0, kGate, 0);
                list->show();
            }, row + QStringLiteral("-preset-list"));
            Report(row, faults);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
            return;
        } else if (row.startsWith(QLatin1String("menu-"))) {
            window->slot_ChangePage(0);
            QCoreApplication::processEvents();
            if (row == QLatin1String("menu-camera")) {
                faults = TreeMenu(row, TreeRow(kGate, -1));
            } else if (row == QLatin1String("menu-recorder")) {
                faults = TreeMenu(row, TreeRow(kRecorder, -1));
            } else if (row == QLatin1String("menu-channel")) {
                CDeviceTreeWidget* tree = window->m_pRTMonitorOption->findChild<CDeviceTreeWidget*>();
                QVERIFY(tree);
                // The recorder's channel rows come with the answer to its
                // login, a moment after the store holds it online.
                QVERIFY2(WaitUntil([&] { return TreeRow(kRecorder, 0).isValid(); }, 10000),
                         "the recorder's channels show in the tree");
                tree->View()->expand(TreeRow(kRecorder, -1));
                faults = TreeMenu(row, TreeRow(kRecorder, 0));
            } else {
                // The gate camera plays in the first window, then its menu.
                CDisplayWidget* live = window->m_pDisplayWidget;
                live->Grid()->SetShowWndNo(4);
                live->Grid()->SetActiveWnd(0);
                CDeviceTreeWidget* tree = window->m_pRTMonitorOption->findChild<CDeviceTreeWidget*>();
                QVERIFY(tree);
                // The operator's double click, whatever row an earlier
                // click left current.
                QVERIFY(KitClicks::DoubleClickRow(tree->View(), TreeRow(kGate, -1)));
                CPlayWndInfo* record = CAppContext::Instance()->PreviewWindow(0);
                QVERIFY2(WaitUntil([record] { return record->Snapshot().nState == 1; }, 20000),
                         "the gate camera opens at the first double click on its row");
                QCOMPARE(record->Snapshot().nDevId, kGate);
                faults = QStringList{row + QStringLiteral(": no menu showed")};
                MenuSeam::SetScript([&](QMenu* menu) {
                    faults = ShowMenu(menu, row);
                    return nullptr;
                });
                live->slot_OnRBtnWnd(0);
                MenuSeam::SetScript(nullptr);
            }
            // Back in the live view the window has its own size again.
            WaitUntil([&] { return window->size() == m_windowSize; }, 3000);
            if (window->size() != m_windowSize)
                faults << QStringLiteral("%1: the main window is %2x%3 in the live view, was %4x%5")
                              .arg(row)
                              .arg(window->width())
                              .arg(window->height())
                              .arg(m_windowSize.width())
                              .arg(m_windowSize.height());
            Report(row, faults);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
            return;
        }
        QCoreApplication::processEvents();
        if (row != QLatin1String("live"))
            faults += Check(top, row, elides);
        // The window keeps its size, but for a page wider than it.
        if (top == window && !kWiderPages.contains(row))
            WaitUntil([&] { return window->size() == m_windowSize; }, 3000);
        if (top == window && !kWiderPages.contains(row) && window->size() != m_windowSize)
            faults << QStringLiteral("%1: the main window is %2x%3, was %4x%5")
                          .arg(row)
                          .arg(window->width())
                          .arg(window->height())
                          .arg(m_windowSize.width())
                          .arg(m_windowSize.height());
        if (top != window)
            top->hide();
        Report(row, faults);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // The close crosses of the business lists (the tour plans' tasks and
    // the alarm sources) as the operator sees them, the real pointer put
    // where each state needs it: away from the list, on the row beside the
    // cross, on the cross (lit); on the chosen entry and on another. Each is
    // read on a grab of the screen (tests/common/ListCross.h): its mark 3:1
    // on what lies beside it, a lit cross's box 3:1 on its row. The screen
    // goes to $VANTOR_E2E_OUT/pages/cross-<list>-<state>.png.
    void listCrosses_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("tour-plans") << int(BUS_PAGE_TOURPLAN);
        QTest::newRow("alarm-sources") << int(BUS_PAGE_ALARMLINK);
    }
    void listCrosses()
    {
        QFETCH(int, page);
        CBusManagePage* bus = Business(BusPageKind(page));
        QVERIFY(bus);
        QWidget* entries = bus->EntryWidget(BusPageKind(page));
        auto* list = qobject_cast<CMyCtrlList*>(entries);
        if (!list)
            list = entries->findChild<CMyCtrlList*>();
        QVERIFY(list);
        QTRY_VERIFY(list->isVisible() && list->count() >= 2);
        if (!list->CurrentItem())
            list->SetCurrentIndex(0);
        CMyListItem* chosen = list->CurrentItem();
        CMyListItem* other = list->ItemAt(list->CurrentIndex() == 0 ? 1 : 0);
        QWidget* window = Window();
        QStringList faults;
        for (CMyListItem* item : {chosen, other}) {
            for (const char* state : {"away", "on the row", "on the cross"}) {
                const QString where = QStringLiteral("%1, %2, %3")
                                          .arg(QLatin1String(QTest::currentDataTag()),
                                               item == chosen ? "chosen entry" : "other entry", QLatin1String(state));
                if (QLatin1String(state) == QLatin1String("away")) {
                    QCursor::setPos(window->mapToGlobal(QPoint(window->width() - 20, window->height() - 20)));
                    QTRY_VERIFY(!list->underMouse());
                    // The screen shows the list: the chosen row lit, the
                    // other not.
                    QTRY_COMPARE(ListCross::RowLitOnScreen(item), item == chosen);
                } else if (QLatin1String(state) == QLatin1String("on the row")) {
                    QVERIFY(KitClicks::MovePointerTo(item, QPoint(20, item->height() / 2)));
                    QTRY_VERIFY2(ListCross::RowLitOnScreen(item), "the row under the pointer is lit");
                } else {
                    QVERIFY(KitClicks::MovePointerTo(item, item->CloseRect().center()));
                    QTRY_VERIFY(item->IsCloseHovered());
                }
                const bool lit = QLatin1String(state) == QLatin1String("on the cross");
                QTRY_VERIFY2(ListCross::ScreenShowsIt(item), qPrintable(where + ": the screen shows the entry as drawn"));
                QTRY_COMPARE(ListCross::LitOnScreen(item), lit);
                const ListCross::Reading reading = ListCross::Read(ListCross::Grab(item), item->CloseRect());
                QGuiApplication::primaryScreen()->grabWindow(0).save(
                    OutFolder() + QStringLiteral("/cross-%1.png").arg(QString(where).replace(QStringLiteral(", "), QStringLiteral("-")).replace(QLatin1Char(' '), QLatin1Char('-'))));
                const QString fault = ListCross::Fault(reading);
                if (!fault.isEmpty())
                    faults << where + QStringLiteral(": ") + fault;
            }
        }
        QCursor::setPos(window->mapToGlobal(QPoint(window->width() - 20, window->height() - 20)));
        Report(QStringLiteral("cross-") + QLatin1String(QTest::currentDataTag()), faults);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // The places where the program switches controls off, each grabbed in
    // the real page on and off and measured (tests/common/DisabledLook.h):
    // off, each control's luminance spread falls to at most 60 % of its
    // spread on. The tour plans' stay time with no task (after the two tours
    // are deleted by their close crosses, so that row comes last), the
    // system tab's "At:" and its time with the devices' time unticked, the
    // day being edited in the backup plan's "Set" dialog (against the same
    // box ticked when another day is edited), the playback tool bar's
    // Play/pause and Record after Stop (a local file played first), and the
    // PTZ panel's go-to-preset button and cruise gear after the tool bar's
    // Stop (the gate camera played first). Each grab goes to
    // $VANTOR_E2E_OUT/pages/disabled-<row>-on.png and -off.png.
    void disabledPlaces_data()
    {
        QTest::addColumn<QString>("row");
        for (const char* row : {"system", "backup-set", "playback", "ptz", "tour-plans"})
            QTest::newRow(row) << QString::fromLatin1(row);
    }

    void disabledPlaces()
    {
        QFETCH(QString, row);
        CMainWidget* window = Window();
        QWidget* top = window;
        QMap<QString, QWidget*> controls;
        // Parts of a control measured on their own (a view's chosen row),
        // where they lie in the window.
        QMap<QString, std::function<QRegion()>> parts;
        // Each control's grab and where it lies in it, on and off.
        QMap<QString, QPair<QImage, QRegion>> on, off;
        // What the window shows off passes the look checks too: a disabled
        // text muted but legible, a disabled step button's arrow seen.
        QStringList offFaults;
        auto measure = [&](QMap<QString, QPair<QImage, QRegion>>& into, const char* state) {
            for (QWidget* c : controls)
                QVERIFY2(c->isEnabled() == (QByteArray(state) == "on"),
                         qPrintable(QStringLiteral("%1 %2 is %3").arg(row, c->objectName(), QLatin1String(state))));
            const QImage grab = DisabledLook::Grab(top);
            grab.save(QStringLiteral("%1/disabled-%2-%3.png").arg(OutFolder(), row, QLatin1String(state)));
            for (auto it = controls.begin(); it != controls.end(); ++it)
                into[it.key()] = {grab, DisabledLook::OwnRegion(top, it.value())};
            for (auto it = parts.begin(); it != parts.end(); ++it)
                into[it.key()] = {grab, it.value()()};
            if (QByteArray(state) == "off") {
                Looks::Checker checker(m_keys);
                checker.SetElides({QStringLiteral("m_noticeRolling")});
                offFaults += checker.CheckWindow(top, QStringLiteral("disabled-%1-off").arg(row));
                m_checked += checker.Checked();
            }
        };
        if (row == QLatin1String("system")) {
            window->slot_ChangePage(5);
            QWidget* page = window->m_pSystemManagePage;
            QVERIFY(page);
            auto* tick = page->findChild<QCheckBox*>(QStringLiteral("m_ckbCheckTime"));
            QVERIFY(tick);
            controls = {{"At:", static_cast<QWidget*>(page->findChild<QLabel*>(QStringLiteral("m_lbTime")))},
                        {"its time", static_cast<QWidget*>(page->findChild<QTimeEdit*>(QStringLiteral("m_teTime")))}};
            QVERIFY(controls["At:"] && controls["its time"]);
            if (!tick->isChecked())
                QTest::mouseClick(tick, Qt::LeftButton, {}, QPoint(6, tick->height() / 2));
            QVERIFY(tick->isChecked());
            measure(on, "on");
            QTest::mouseClick(tick, Qt::LeftButton, {}, QPoint(6, tick->height() / 2));
            QVERIFY(!tick->isChecked());
            measure(off, "off");
        } else if (row == QLatin1String("backup-set")) {
            // Wednesday's box: the day being edited (off), then ticked as
            // another day's copy (on).
            CBusManagePage* bus = Business(BUS_PAGE_STORAGE);
            QVERIFY(bus);
            auto* page = qobject_cast<CStorePlanPage*>(bus->Page(BUS_PAGE_STORAGE));
            QVERIFY(page && page->Table());
            QCoreApplication::processEvents();
            const int wednesday = 3;
            auto edit = [&](int day, QMap<QString, QPair<QImage, QRegion>>& into, const char* state) {
                auto* set = page->Table()->findChild<QAbstractButton*>(QStringLiteral("daySet%1").arg(day));
                QVERIFY(set);
                bool seen = false;
                QTimer::singleShot(0, [&] {
                    auto* dialog = qobject_cast<CTimeSect*>(QApplication::activeModalWidget());
                    if (!dialog || !QTest::qWaitForWindowExposed(dialog))
                        return;
                    seen = true;
                    QCheckBox* box = dialog->DayBox(wednesday);
                    if (!box->isChecked())
                        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
                    top = dialog;
                    controls = {{"the day", static_cast<QWidget*>(box)}};
                    if (box->isChecked())
                        measure(into, state);
                    dialog->CancelButton()->click();
                });
                set->click();
                QVERIFY2(seen, "the Set dialog shows");
                QVERIFY(into.contains("the day"));
            };
            edit(wednesday, off, "off");
            edit(0, on, "on");
            top = window;
        } else if (row == QLatin1String("playback")) {
            window->slot_ChangePage(1);
            top = window->m_pPlayBackDlg;
            QVERIFY(QTest::qWaitForWindowExposed(top));
            const QString clip = m_tree.Root() + QStringLiteral("/clip.h264");
            if (!QFileInfo::exists(clip))
                QVERIFY(TestTree::ProgramTree::WriteFile(clip, frameClip(makeClip(176, 144, 500), true)));
            auto* open = top->findChild<QAbstractButton*>(QStringLiteral("m_openBtn"));
            auto* stop = top->findChild<QAbstractButton*>(QStringLiteral("m_stopBtn"));
            controls = {{"Play/pause", static_cast<QWidget*>(top->findChild<QAbstractButton*>(QStringLiteral("m_playBtn")))},
                        {"Record", static_cast<QWidget*>(top->findChild<QAbstractButton*>(QStringLiteral("m_saveBtn")))}};
            QVERIFY(open && stop && controls["Play/pause"] && controls["Record"]);
            CPlayWndInfo* played = CAppContext::Instance()->PlaybackWindow(0);
            FileSeam::SetScript([clip](const FileChoiceRequest&) { return clip; });
            open->click();
            FileSeam::SetScript(nullptr);
            // The bar's lower row shows one of its two views: the progress
            // slider while the file plays, and the timer slider (its hour
            // scale over its day scale) once the window is idle again.
            auto* progress = top->findChild<QWidget*>(QStringLiteral("m_fileTypeWidget"));
            auto* timer = top->findChild<QWidget*>(QStringLiteral("m_timerTypeWidget"));
            QVERIFY(progress && timer);
            QVERIFY(WaitUntil([&] { return played->Snapshot().nState != 0 && controls["Record"]->isEnabled(); }, 10000));
            measure(on, "on");
            QVERIFY2(progress->isVisible() && !timer->isVisible(), "the progress slider alone shows while a file plays");
            stop->click();
            QVERIFY(WaitUntil([&] { return played->Snapshot().nState == 0 && !controls["Play/pause"]->isEnabled(); }, 10000));
            measure(off, "off");
            QVERIFY2(!progress->isVisible() && timer->isVisible(), "the timer slider alone shows after Stop");
            top->hide();
        } else if (row == QLatin1String("ptz")) {
            // The gate camera plays in the first window; the tool bar's Stop.
            PTZContralWidget* ptz = PlayGateInFirstWindow();
            QVERIFY2(ptz, "the gate camera plays in the first window and the PTZ panel is on for it");
            CDisplayWidget* live = window->m_pDisplayWidget;
            controls = {{"go to preset", static_cast<QWidget*>(ptz->GotoPreset())},
                        {"cruise gear", static_cast<QWidget*>(ptz->SetupButton())}};
            window->m_pRTMonitorOption->ensureWidgetVisible(ptz->GotoPreset());
            measure(on, "on");
            QMetaObject::invokeMethod(live->Grid()->Widget(), "sig_OnWndBtnClick", Qt::DirectConnection, Q_ARG(int, 0),
                                      Q_ARG(Btn_type_EX, BTN_STOP));
            QVERIFY2(WaitUntil([ptz] { return !ptz->GotoPreset()->isEnabled() && !ptz->SetupButton()->isEnabled(); }, 10000),
                     "the PTZ panel is off after Stop");
            measure(off, "off");
        } else if (row == QLatin1String("tour-plans")) {
            // A tour chosen, then both deleted by their close crosses.
            CBusManagePage* bus = Business(BUS_PAGE_TOURPLAN);
            QVERIFY(bus);
            auto* editor = qobject_cast<CMonitorPlanWidget*>(bus->Page(BUS_PAGE_TOURPLAN));
            auto* tasks = qobject_cast<CMonitorTaskList*>(bus->EntryWidget(BUS_PAGE_TOURPLAN));
            QVERIFY(editor && tasks);
            controls = {{"hour", static_cast<QWidget*>(editor->HourSpin())},
                        {"minute", static_cast<QWidget*>(editor->MinuteSpin())},
                        {"second", static_cast<QWidget*>(editor->SecondSpin())}};
            // A row of the editor's device tree chosen, as the operator picks
            // a camera to drag: off, the chosen row is muted with the rest.
            QTreeView* tree = editor->TreeView();
            const QModelIndex devices = tree->model()->index(0, 0);
            QVERIFY(devices.isValid());
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(devices).center());
            QVERIFY(tree->selectionModel()->isSelected(devices));
            parts = {{"the tree's chosen row", [top, tree, devices] {
                          const QRect r = tree->visualRect(devices);
                          return QRegion(QRect(tree->viewport()->mapTo(top, r.topLeft()), r.size()));
                      }}};
            QVERIFY(tasks->CurrentItem());
            measure(on, "on");
            while (tasks->count() > 0)
                QVERIFY(KitClicks::PressCloseCross(tasks->ItemAt(0)));
            QVERIFY(!tasks->CurrentItem());
            measure(off, "off");
        }
        if (QTest::currentTestFailed())
            return;
        QList<DisabledLook::Figure> figures;
        for (auto it = on.begin(); it != on.end(); ++it)
            figures << DisabledLook::Measure(it.key(), it.value().first, it.value().second, off.value(it.key()).first,
                                             off.value(it.key()).second);
        qInfo("%s: luminance spread on -> off: %s", qPrintable(row), qPrintable(DisabledLook::Figures(figures)));
        const QString loud = DisabledLook::Loud(figures);
        QVERIFY2(loud.isEmpty(), qPrintable(row + QStringLiteral(": ") + loud));
        QVERIFY2(offFaults.isEmpty(), qPrintable(offFaults.join('\n')));
    }
};

QTEST_MAIN(TestPageGallery)
#include "tst_page_gallery.moc"
