// Tours and backup plans end to end on a display, against devsim's default
// scenario:
//   1. the real program restoring its tour "Two" (window 0: cam1, then cam2,
//      10 s each, sub stream) with timed recording on and a plan of cam1:
//      devsim serves cam2's sub stream after cam1's; Larder3 runs with
//      (admin, TimeRecord); SIGTERM ends the program with 0, Larder3 with
//      it, and cam1's timed recording is indexed;
//   2. in this process, through the main window's real start, with a saved
//      tour "Spare": the tour editor saves a task made by drags (cam1, cam2,
//      10 s); the live view's tour list runs it in window 0 (cam1, then
//      cam2); while it runs, its entry's close cross on the tour plans is
//      refused ("Please first stop the task!" through the prompt seam) and
//      nothing changes; stopped (window closed), "Spare" is deleted with its
//      close cross: gone from the page, MonitorScheme.xml and the live view's
//      tours, its notice posted; the backup page adds cam2, closes cam1's row
//      with its close button and saves with its button (backup.xml holds
//      cam2 alone), the restart is confirmed, Larder3 records cam2, and a
//      pause indexes it; a fresh login shows the deleted tour and row gone.
//   3. a tour that an older file named with a line break and a tab: its
//      entry on the tour plans, grabbed from the screen, shows the name on
//      one line (its ink no taller than a line), and the name field shows it.
//   4. in this process, a tour whose windows' channels the operator has open
//      in windows of the live view: the window asking for the stream that is
//      open stays empty and is tried every 10 s until the operator's window
//      closes, then plays; the window asking for the other stream shows the
//      stream that is open.
// Grabs and report.json go to $VANTOR_E2E_OUT/plans.
#include "tests/common/DebugLines.h"
#include "tests/common/KitClicks.h"
#include "tests/common/ProgramTree.h"
#include "tests/common/WaitUntil.h"
#include "tests/dialogs/DialogTestUtil.h"
#include "tests/e2e/ClientProcess.h"
#include "tests/e2e/VideoChecks.h"
#include "tests/e2e/InProcessClient.h"
#include "tests/plans/PlansTestUtil.h"

#include "app/MainWidget.h"
#include "app/TipsDlg.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/PlayWndInfo.h"
#include "core/Tr.h"
#include "logic/ProcessServices.h"
#include "pages/live/DeviceTreeWidget.h"
#include "pages/live/DisplayWidget.h"
#include "pages/live/LiveGrid.h"
#include "pages/live/MyDeviceListModel.h"
#include "pages/live/RTMonitorOption.h"
#include "pages/live/ptz/PlanTaskContralWidget.h"
#include "pages/live/ptz/ToolsWidget.h"
#include "pages/plans/MonitorPlanTable.h"
#include "pages/plans/MonitorPlanWidget.h"
#include "pages/plans/CameraItem.h"
#include "pages/plans/MonitorTaskList.h"
#include "pages/plans/StorePlanPage.h"
#include "pages/shell/BusManagePage.h"
#include "widgets/ElasticWnd.h"
#include "widgets/FieldLimit.h"
#include "widgets/FilterTreeView.h"
#include "widgets/ToolBox.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QDirIterator>
#include <QJsonObject>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <signal.h>

namespace {

const char kPassword[] = "e2ePlans1";
const char kTitle[] = "Vantor3 plans e2e";
const int kCam1 = 10;
const int kCam2 = 11;

using E2e::DefaultScenario;

// Timed recording the whole of every day.
QByteArray AllDay()
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<BackupManager><Weeks>";
    for (int d = 0; d < 7; ++d)
        xml += "<Week WeekNo=\"" + QByteArray::number(d) + "\"><Period Status=\"2\" StartTime=\"0\" EndTime=\"86400\" /></Week>";
    return xml + "</Weeks></BackupManager>\n";
}

QByteArray PlanOf(int device)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<BackupManager><Maininfo Name=\"\" PacketTime=\"15\" Cover=\"0\" "
           "Reservetime=\"5\" Linkpackettime=\"1\" /><ChannelS><Channel DevID=\""
        + QByteArray::number(device) + "\" ChannelNo=\"0\" Name=\"Channel0\" channeltype=\"2\" /></ChannelS></BackupManager>\n";
}

// The saved tour of the in-process run, beside the one its editor makes.
const char kSpareScheme[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<MonitorScheme><Tasks idCreator=\"1\">"
    "<Task id=\"1\" name=\"Spare\" windows=\"1\"><Window wndNO=\"1\">"
    "<Channel id=\"11\" no=\"0\" subStream=\"2\" timeSpan=\"10\" presetPos=\"0\" />"
    "</Window></Task></Tasks></MonitorScheme>\n";

// A tour named with a line feed and a tab, as an older file may hold one.
const char kBrokenNameScheme[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<MonitorScheme><Tasks idCreator=\"1\">"
    "<Task id=\"1\" name=\"Morning&#x0A;tour&#x09;A\" windows=\"1\"><Window wndNO=\"1\" /></Task>"
    "</Tasks></MonitorScheme>\n";

// The rows of a picture, within a band of columns, that hold a pixel of the
// colour (anti-aliased edges taken): the first and the last, -1 when none.
QPair<int, int> InkRows(const QImage& img, int left, int right, const QColor& ink)
{
    int first = -1;
    int last = -1;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = qMax(left, 0); x < qMin(right, img.width()); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (qAbs(c.red() - ink.red()) + qAbs(c.green() - ink.green()) + qAbs(c.blue() - ink.blue()) < 60) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

// The captions of a list's entries, in order.
QStringList Captions(const CMyCtrlList* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->ItemAt(i)->Caption();
    return out;
}

qint64 FolderFiles(const QString& folder, const QString& pattern)
{
    qint64 n = 0;
    QDirIterator it(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        n += it.fileInfo().size() > 0 ? 1 : 0;
    }
    return n;
}

} // namespace

class TestE2ePlans : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    QJsonObject m_report;
    QString m_out;

    // The administrator logging in by himself to cam1 and cam2.
    TestTree::Profile CamerasProfile()
    {
        TestTree::Profile p = E2e::AutoLoginProfile(kPassword, kTitle);
        for (const char* id : {"cam1", "cam2"}) {
            TestTree::Device d;
            d.name = QString::fromLatin1(id);
            d.port = m_sim.devicePort(id);
            d.password = QStringLiteral("admin");
            p.devices << d;
        }
        return p;
    }
    // The same, recording cam1 all day into `records`.
    TestTree::Profile MakeProfile(const QString& records)
    {
        TestTree::Profile p = CamerasProfile();
        p.userSettings.insert("Basic/StartRecordPlan", true);
        p.userSettings.insert("Storage/BackupRecordPath", records);
        p.backupPlan = PlanOf(kCam1);
        p.backupPeriods = AllDay();
        return p;
    }
    void Save(const QImage& img, const char* name) { img.save(m_out + QLatin1Char('/') + QLatin1String(name)); }

    static int EntryIndex(CBusManagePage* shell, BusPageKind kind)
    {
        for (int i = 0; i < 8; ++i)
            if (shell->KindOfItem(i) == kind)
                return i;
        return -1;
    }
    // A client started on the tree without the backup program, its window
    // at 1400x900 on the business tab with the tour plans chosen: `shell` is
    // that tab's page (null when a step failed).
    void StartOnTourPlans(E2e::InProcessClient& client, TestTree::ProgramTree& tree, CMainWidget*& window,
                          CBusManagePage*& shell)
    {
        shell = nullptr;
        MainWidgetOptions options;
        options.startBackup = false;
        QVERIFY(client.Start(tree, QStringLiteral("admin"), QString::fromLatin1(kPassword), options));
        window = client.Window();
        window->resize(1400, 900);
        window->slot_ChangePage(4);
        CBusManagePage* page = window->m_pBusManagePage;
        QVERIFY(page);
        page->ToolBox()->setCurrentItem(EntryIndex(page, BUS_PAGE_TOURPLAN));
        shell = page;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariable("DISPLAY").isEmpty());
        const QByteArray scenario = DefaultScenario();
        QVERIFY(!scenario.isEmpty());
        QVERIFY(m_sim.start(scenario));
        m_out = E2e::OutFolder("plans");
    }
    void cleanupTestCase()
    {
        E2e::Report(m_out, m_report);
        QVERIFY(m_sim.stop());
    }

    // 1. The program restores its tour and runs its backup program.
    void programToursAndRecords()
    {
        TestTree::ProgramTree tree;
        const QString records = tree.Root() + "/records";
        TestTree::Profile p = MakeProfile(records);
        p.recoverPreview = true;
        p.previewScreens = 4;
        p.previewTour = QStringLiteral("Two");
        p.monitorScheme = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<MonitorScheme><Tasks idCreator=\"1\">"
                          "<Task id=\"1\" name=\"Two\" windows=\"1\"><Window wndNO=\"1\">"
                          "<Channel id=\"10\" no=\"0\" subStream=\"2\" timeSpan=\"10\" presetPos=\"0\" />"
                          "<Channel id=\"11\" no=\"0\" subStream=\"2\" timeSpan=\"10\" presetPos=\"0\" />"
                          "</Window></Task></Tasks></MonitorScheme>\n";
        QVERIFY(tree.Create(p, true));
        E2e::Client client;
        QVERIFY(client.Start(tree.Program(), {}, tree.Root() + "/tips.log"));
        const QString window = E2e::FindWindow(kTitle, 60000, QSize(800, 600));
        QVERIFY2(!window.isEmpty(), client.Stderr().right(2000).constData());
        // Window 0 tours: cam1's sub stream, then cam2's.
        QVERIFY2(WaitUntil([&] { return E2e::LiveStreams(m_sim, "cam1", true) >= 1; }, 60000),
                 client.Stderr().right(3000).constData());
        QElapsedTimer onCam1;
        onCam1.start();
        const QRect frame = E2e::WindowGeometry(window);
        QImage a, b;
        QVERIFY2(E2e::KeepsMoving([&] { return E2e::GrabRect(frame); }, a, b, 30000), "window 0 plays cam1");
        Save(a, "tour-live.png");
        QVERIFY2(WaitUntil([&] {
            return E2e::LiveStreams(m_sim, "cam2", true) >= 1 && E2e::LiveStreams(m_sim, "cam1", true) == 0;
        }, 60000), client.Stderr().right(3000).constData());
        m_report["programTourSwitched"] = true;
        m_report["programTourSwitchSeconds"] = double(onCam1.elapsed()) / 1000.0;
        QVERIFY(onCam1.elapsed() >= 8000);
        // The backup program of the client: (admin, TimeRecord), recording cam1.
        QByteArray args;
        qint64 larder = 0;
        QVERIFY(WaitUntil([&] { return (larder = E2e::ChildRunning(client.Pid(), "Larder3", &args)) != 0; }, 30000));
        QCOMPARE(args, QByteArray("admin TimeRecord"));
        QVERIFY2(WaitUntil([&] { return FolderFiles(records, "10_*.h264") >= 1; }, 60000),
                 client.Stderr().right(3000).constData());
        QTest::qWait(2000);
        // SIGTERM: the program ends with 0, its backup program with it, and
        // cam1's recording is indexed.
        client.Terminate();
        QVERIFY(client.WaitEnd(60000));
        TestTree::ProgramTree::WriteFile(m_out + "/program.log", client.Stderr());
        const QByteArray exitFault = E2e::ExitFault(client, 0);
        QVERIFY2(exitFault.isEmpty(), exitFault.constData());
        const bool left = QFileInfo::exists(QStringLiteral("/proc/%1").arg(larder));
        m_report["larder3Left"] = left ? 1 : 0;
        QVERIFY(!left);
        const int rows = PlansTest::CountRows(tree.UserRoot(), kCam1, 3);
        m_report["programBackupRows"] = rows;
        QVERIFY(rows >= 1);
        QVERIFY(WaitUntil([&] { return E2e::Sessions(m_sim, "cam1") == 0 && E2e::Sessions(m_sim, "cam2") == 0; }, 30000));
    }

    // 2. In this process: the editor, the live tour list and the backup page.
    void editorTourAndBackupInProcess()
    {
        TestTree::ProgramTree tree;
        const QString records = tree.Root() + "/records";
        TestTree::Profile profile = MakeProfile(records);
        profile.monitorScheme = kSpareScheme;
        QVERIFY(tree.Create(profile, true));
        {
            E2e::InProcessClient client;
            QVERIFY(client.Start(tree, QStringLiteral("admin"), QString::fromLatin1(kPassword)));
            CMainWidget* window = client.Window();
            window->resize(1400, 900);
            window->move(0, 0);
            window->LoginAllDevices();
            RunSteps(window, tree, records);
            // Closed as the close button does: the backup program is asked to
            // quit and ends.
            QByteArray args;
            const qint64 larder = E2e::ChildRunning(QCoreApplication::applicationPid(), "Larder3", &args);
            QVERIFY(larder != 0);
            QCOMPARE(client.Close(), 0);
            QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(larder)));
        }
        // A fresh login (without the backup program): what was deleted stays
        // deleted.
        E2e::InProcessClient again;
        CMainWidget* window = nullptr;
        CBusManagePage* shell = nullptr;
        StartOnTourPlans(again, tree, window, shell);
        if (!shell)
            return;
        auto* list = qobject_cast<CMonitorTaskList*>(shell->EntryWidget(BUS_PAGE_TOURPLAN));
        QVERIFY(list);
        QCOMPARE(Captions(list), QStringList{"Drops"});
        shell->ToolBox()->setCurrentItem(EntryIndex(shell, BUS_PAGE_STORAGE));
        auto* page = qobject_cast<CStorePlanPage*>(shell->Page(BUS_PAGE_STORAGE));
        QVERIFY(page);
        QCOMPARE(page->Rows().size(), 1);
        QCOMPARE(page->Rows()[0]->Name(), QStringLiteral("cam2_1"));
        window->slot_ChangePage(0);
        CTourPlanList* tours = LiveTours(window);
        QVERIFY(tours);
        QVERIFY2(WaitUntil([&] { return Captions(tours) == QStringList{"Drops"}; }, 10000),
                 qPrintable(Captions(tours).join(QLatin1Char('|'))));
        m_report["deletedAfterLogin"] = true;
        QCOMPARE(again.Close(), 0);
    }

    // 3. A name kept with a line break and a tab, on one line on the screen.
    void tourNamedWithABreakOnOneLine()
    {
        TestTree::ProgramTree tree;
        TestTree::Profile profile = E2e::AutoLoginProfile(kPassword, kTitle);
        profile.monitorScheme = kBrokenNameScheme;
        QVERIFY(tree.Create(profile, true));
        E2e::InProcessClient client;
        CMainWidget* window = nullptr;
        CBusManagePage* shell = nullptr;
        StartOnTourPlans(client, tree, window, shell);
        if (!shell)
            return;
        window->move(0, 0);
        auto* list = qobject_cast<CMonitorTaskList*>(shell->EntryWidget(BUS_PAGE_TOURPLAN));
        auto* editor = qobject_cast<CMonitorPlanWidget*>(shell->Page(BUS_PAGE_TOURPLAN));
        QVERIFY(list && editor && list->count() == 1);
        CMyListItem* entry = list->ItemAt(0);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::qWait(300);
        const QImage shot = E2e::GrabWidget(entry);
        Save(E2e::GrabWidget(window), "tour-one-line.png");
        Save(shot, "tour-one-line-entry.png");
        const QRect room = entry->CaptionRect();
        const QPair<int, int> ink = InkRows(shot, room.left(), room.right(), entry->CaptionColor());
        const int inkHeight = ink.first < 0 ? 0 : ink.second - ink.first + 1;
        m_report["oneLineInkHeight"] = inkHeight;
        QVERIFY2(inkHeight > 0, "the name is drawn");
        QVERIFY2(inkHeight <= entry->fontMetrics().height(),
                 qPrintable(QStringLiteral("ink over %1 rows, a line is %2").arg(inkHeight).arg(entry->fontMetrics().height())));
        // The field shows the name on one line, a space for the break and
        // the tab, and keeps it as the file holds it for a save.
        QCOMPARE(editor->NameEdit()->text(), QStringLiteral("Morning tour A"));
        QCOMPARE(FieldLimit::FieldName(editor->NameEdit()), QStringLiteral("Morning\ntour\tA"));
        QCOMPARE(client.Close(), 0);
    }

    // 4. A tour window whose channel another window of the live view shows.
    //    The operator has cam1 and cam2 open in windows 3 and 2 by double
    //    clicks in the tree (the sub stream, as the four-window grid opens
    //    them); the tour "Both" asks for cam1's sub stream in window 0 and
    //    cam2's main stream in window 1. Window 1 shows cam2's open stream
    //    beside window 2 (the camera sends no second stream); window 0 stays
    //    empty, its open tried again every 10 s and not sent (the view
    //    handle's debug line), until the operator's window of cam1 is closed
    //    with the tool bar's Stop: then it plays cam1 at the next try.
    void tourWindowOfAChannelShownElsewhere()
    {
        TestTree::ProgramTree tree;
        TestTree::Profile p = CamerasProfile();
        p.monitorScheme = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<MonitorScheme><Tasks idCreator=\"1\">"
                          "<Task id=\"1\" name=\"Both\" windows=\"2\">"
                          "<Window wndNO=\"1\"><Channel id=\"10\" no=\"0\" subStream=\"2\" timeSpan=\"10\" "
                          "presetPos=\"0\" /></Window>"
                          "<Window wndNO=\"2\"><Channel id=\"11\" no=\"0\" subStream=\"1\" timeSpan=\"10\" "
                          "presetPos=\"0\" /></Window></Task></Tasks></MonitorScheme>\n";
        QVERIFY(tree.Create(p, true));
        E2e::InProcessClient client;
        MainWidgetOptions options;
        options.startBackup = false;
        QVERIFY(client.Start(tree, QStringLiteral("admin"), QString::fromLatin1(kPassword), options));
        CMainWidget* window = client.Window();
        window->resize(1400, 900);
        window->move(0, 0);
        window->LoginAllDevices();
        CDataManager* store = CDataManager::Instance();
        QVERIFY(WaitUntil([&] {
            return store->GetDeviceState(kCam1) == DEVICE_STATE_ONLINE && store->GetDeviceState(kCam2) == DEVICE_STATE_ONLINE;
        }, 60000));
        window->slot_ChangePage(0);
        CAppContext* hub = CAppContext::Instance();
        CDisplayWidget* page = window->m_pDisplayWidget;
        auto* devices = window->m_pRTMonitorOption->findChild<CDeviceTreeWidget*>();
        QVERIFY(devices);
        const auto surface = [&](int wnd) { return E2e::GrabOf(page->Grid()->Surface(wnd)); };
        const auto shows = [&](int wnd, int device, int kind) {
            CPlayWndInfo* w = hub->PreviewWindow(wnd);
            return w->State() == 1 && w->DevId() == device && w->LiveKind() == kind;
        };
        // The operator's windows, each opened by a double click on its row.
        const auto openAt = [&](int wnd, int device) {
            page->slot_setActiveWnd(wnd);
            QTreeWidgetItem* item = devices->DeviceItem(device);
            return item && KitClicks::DoubleClickRow(devices->View(), devices->ViewIndex(item))
                && WaitUntil([&] { return shows(wnd, device, 1); }, 10000);
        };
        QVERIFY2(openAt(3, kCam1) && openAt(2, kCam2), "the operator opens cam1 in window 3, cam2 in window 2");
        QImage a, b;
        QVERIFY2(E2e::PlaysVideo(surface(3), a, b, 60000) && E2e::PlaysVideo(surface(2), a, b, 60000),
                 "windows 2 and 3 play");
        QCOMPARE(hub->PreviewWindow(3)->StreamType(), 2);

        DebugLines lines(true);
        CTourPlanList* tours = LiveTours(window);
        QVERIFY(tours);
        QCOMPARE(Captions(tours), QStringList{"Both"});
        tours->Row(0)->Toggle()->click();
        QCOMPARE(hub->m_tourRunning.load(), 1);
        // Each tour window shows its camera beside the operator's window of
        // it, on the stream that is open: window 1 cam2's, window 0 cam1's
        // (the stream it asks for). Nothing more is asked of the cameras.
        QVERIFY(WaitUntil([&] { return shows(1, kCam2, 3) && shows(0, kCam1, 3); }, 30000));
        QVERIFY2(E2e::PlaysVideo(surface(1), a, b, 60000), "window 1 plays cam2");
        QVERIFY2(E2e::PlaysVideo(surface(0), a, b, 60000), "window 0 plays cam1");
        QCOMPARE(E2e::LiveStreams(m_sim, "cam2", true), 1);
        QCOMPARE(E2e::LiveStreams(m_sim, "cam2", false), 0);
        QCOMPARE(E2e::LiveStreams(m_sim, "cam1", true), 1);
        QCOMPARE(lines.With(QStringLiteral("bOpenSend:0")), 0);
        QVERIFY2(E2e::PlaysVideo(surface(3), a, b, 60000), "the operator's window 3 still plays cam1");
        Save(E2e::GrabWidget(page), "tour-channel-shown-elsewhere.png");
        // The operator's window of cam1 closed with the tool bar's Stop: the
        // tour's window 0 plays on.
        QAbstractButton* stop = nullptr;
        for (QAbstractButton* button : page->findChildren<QAbstractButton*>())
            if (button->text() == Tr("ViewPane.Stop"))
                stop = button;
        QVERIFY2(stop, "the tool bar's Stop");
        page->slot_setActiveWnd(3);
        stop->click();
        QVERIFY(WaitUntil([&] { return hub->PreviewWindow(3)->State() == 0; }, 10000));
        QVERIFY(shows(0, kCam1, 3));
        QVERIFY2(E2e::PlaysVideo(surface(0), a, b, 60000), "window 0 plays cam1 on");
        QCOMPARE(E2e::LiveStreams(m_sim, "cam1", true), 1);
        Save(E2e::GrabWidget(page), "tour-channel-back.png");
        tours->Row(0)->Toggle()->click();
        QCOMPARE(hub->m_tourRunning.load(), 0);
        QCOMPARE(client.Close(), 0);
    }

private:
    // The live view's tours: the tools section opened by its title (when
    // folded), on its tours tab.
    static CTourPlanList* LiveTours(CMainWidget* window)
    {
        auto* tools = qobject_cast<CToolsWidget*>(window->m_pRTMonitorOption->ToolsWidget());
        CElasticWnd* section = window->m_pRTMonitorOption->ToolsSection();
        if (!tools || !section)
            return nullptr;
        if (!tools->isVisible())
            QTest::mouseClick(section->TitleWidget(), Qt::LeftButton);
        tools->PlanTaskButton()->click();
        return tools->PlanTaskPage() && tools->isVisible() ? tools->PlanTaskPage()->List() : nullptr;
    }

    void RunSteps(CMainWidget* window, const TestTree::ProgramTree& tree, const QString& records)
    {
        CDataManager* store = CDataManager::Instance();
        CAppContext* hub = CAppContext::Instance();
        QVERIFY(WaitUntil([&] {
            return store->GetDeviceState(kCam1) == DEVICE_STATE_ONLINE && store->GetDeviceState(kCam2) == DEVICE_STATE_ONLINE;
        }, 60000));
        QVERIFY(WaitUntil([&] { return window->BackupClient()->Running(); }, 10000));
        QCOMPARE(hub->m_backupState.load(), int(BACKUP_RUNNING));

        // The editor: a task of two drops, 10 s each, saved.
        window->slot_ChangePage(4);
        CBusManagePage* shell = window->m_pBusManagePage;
        QVERIFY(shell);
        shell->ToolBox()->setCurrentItem(EntryIndex(shell, BUS_PAGE_TOURPLAN));
        auto* list = qobject_cast<CMonitorTaskList*>(shell->EntryWidget(BUS_PAGE_TOURPLAN));
        auto* editor = qobject_cast<CMonitorPlanWidget*>(shell->Page(BUS_PAGE_TOURPLAN));
        QVERIFY(list && editor && editor->isVisible());
        QCOMPARE(Captions(list), QStringList{"Spare"});
        list->newItem();
        editor->HourSpin()->setValue(0);
        editor->MinuteSpin()->setValue(0);
        editor->SecondSpin()->setValue(10);
        editor->changeCurrentWnd(1);
        QVERIFY(PlansTest::DragChannel(window, editor, kCam1, editor->Table(1)));
        QVERIFY(PlansTest::DragChannel(window, editor, kCam2, editor->Table(1)));
        QCOMPARE(editor->Table(1)->RowTexts().size(), 2);
        editor->NameEdit()->setText(QStringLiteral("Drops"));
        editor->SaveCurrentButton()->click();
        const QString schemePath = tree.UserDir("admin") + "/MonitorScheme.xml";
        const QByteArray scheme = TestTree::ProgramTree::ReadFile(schemePath);
        const bool saved = scheme.contains("name=\"Drops\"") && scheme.count("timeSpan=\"10\"") == 3;
        m_report["schemeSaved"] = saved;
        QVERIFY2(saved, scheme.constData());
        Save(E2e::GrabWidget(window), "tour-editor.png");

        // The live view's tour list runs it: window 0 shows cam1, then cam2.
        window->slot_ChangePage(0);
        auto* tools = qobject_cast<CToolsWidget*>(window->m_pRTMonitorOption->ToolsWidget());
        QVERIFY(tools);
        // The tools section starts folded: its title opens it.
        CElasticWnd* toolsSection = window->m_pRTMonitorOption->ToolsSection();
        QVERIFY(!tools->isVisible());
        QTest::mouseClick(toolsSection->TitleWidget(), Qt::LeftButton);
        QVERIFY(tools->isVisible());
        tools->PlanTaskButton()->click();
        QVERIFY(tools->PlanTaskPage());
        CTourPlanList* tours = tools->PlanTaskPage()->List();
        QVERIFY(tours);
        QCOMPARE(Captions(tours), QStringList({"Spare", "Drops"}));
        tours->Row(1)->Toggle()->click();
        QCOMPARE(hub->m_tourRunning.load(), 1);
        CPlayWndInfo* w0 = hub->PreviewWindow(0);
        QVERIFY(WaitUntil([&] { return w0->State() == 1 && w0->DevId() == kCam1 && w0->LiveKind() == 3; }, 30000));
        QElapsedTimer onCam1;
        onCam1.start();
        QWidget* surface0 = window->m_pDisplayWidget->Grid()->Surface(0);
        QVERIFY2(WaitUntil([&] { return E2e::GreyLevels(E2e::GrabWidget(surface0)) > 8; }, 30000), "window 0 plays cam1");
        QVERIFY(WaitUntil([&] { return w0->State() == 1 && w0->DevId() == kCam2; }, 30000));
        m_report["tourSwitchSeconds"] = double(onCam1.elapsed()) / 1000.0;
        QVERIFY(onCam1.elapsed() >= 8000);
        QVERIFY2(WaitUntil([&] { return E2e::GreyLevels(E2e::GrabWidget(surface0)) > 8; }, 30000), "window 0 plays cam2");
        Save(E2e::GrabWidget(window->m_pDisplayWidget), "tour-inprocess.png");

        // The running tour's close cross on the tour plans: refused in words,
        // and the entry, the scheme and its file stay as they are. Prompts
        // and notices are noted from here on (every prompt answered OK); the
        // window emits its notices from the UI message thread, they are
        // noted on this thread.
        QStringList prompts;
        TipsDlg::SetScript([&prompts](const QString& text, const QString&, bool, int) {
            prompts << text;
            return 1;
        });
        struct AnswerOkAgain {
            ~AnswerOkAgain() { TipsDlg::SetScript([](const QString&, const QString&, bool, int) { return 1; }); }
        } answerOkAgain;
        QStringList notices;
        QObject noticeSink;
        connect(window, &CMainWidget::sig_InsertOperateInfo, &noticeSink,
                [&notices](long, const QString& text) { notices << text; }, Qt::QueuedConnection);
        window->slot_ChangePage(4);
        shell->ToolBox()->setCurrentItem(EntryIndex(shell, BUS_PAGE_TOURPLAN));
        QVERIFY(list->isVisible());
        QCOMPARE(Captions(list), QStringList({"Spare", "Drops"}));
        const QByteArray beforeRunning = TestTree::ProgramTree::ReadFile(schemePath);
        QVERIFY(KitClicks::PressCloseCross(list->ItemAt(1)));
        QCOMPARE(prompts, QStringList{Tr("Tip.Please first stop the task!")});
        QCOMPARE(Captions(list), QStringList({"Spare", "Drops"}));
        QCOMPARE(TestTree::ProgramTree::ReadFile(schemePath), beforeRunning);
        QCOMPARE(hub->m_tourRunning.load(), 1);
        m_report["runningTourDeleteRefused"] = true;

        // Stopped from the live view's list: the tour's window is closed.
        window->slot_ChangePage(0);
        QVERIFY(WaitUntil([&] { return tours->count() == 2 && tours->Row(1)->IsRunning(); }, 10000));
        tours->Row(1)->Toggle()->click();
        QCOMPARE(hub->m_tourRunning.load(), 0);
        const bool closed = w0->State() == 0;
        m_report["tourStopClosed"] = closed;
        QVERIFY(closed);

        // The idle tour's close cross: gone from the page, the scheme and its
        // file, its notice posted, and the live view's tours no longer list it.
        window->slot_ChangePage(4);
        shell->ToolBox()->setCurrentItem(EntryIndex(shell, BUS_PAGE_TOURPLAN));
        QVERIFY(list->isVisible());
        QVERIFY(KitClicks::PressCloseCross(list->ItemAt(0)));
        QCOMPARE(Captions(list), QStringList{"Drops"});
        const QByteArray afterIdle = TestTree::ProgramTree::ReadFile(schemePath);
        QVERIFY2(!afterIdle.contains("name=\"Spare\"") && afterIdle.contains("name=\"Drops\""), afterIdle.constData());
        const QString deleted = Tr("Tip.Del monitor task") + QStringLiteral("[Spare]");
        QVERIFY2(WaitUntil([&] { return notices.contains(deleted); }, 30000), qPrintable(notices.join(QLatin1Char('|'))));
        QCOMPARE(prompts.size(), 1);
        Save(E2e::GrabWidget(window), "tour-deleted.png");
        window->slot_ChangePage(0);
        QVERIFY(WaitUntil([&] { return Captions(tours) == QStringList{"Drops"}; }, 10000));
        m_report["idleTourDeleted"] = true;

        // The backup page adds cam2 and saves; the restart is confirmed;
        // Larder3 records cam2; a pause indexes it.
        window->slot_ChangePage(4);
        shell->ToolBox()->setCurrentItem(EntryIndex(shell, BUS_PAGE_STORAGE));
        auto* page = qobject_cast<CStorePlanPage*>(shell->Page(BUS_PAGE_STORAGE));
        QVERIFY(page && page->isVisible());
        QCOMPARE(page->Channels().size(), 1);
        const QModelIndex cam2 = PlansTest::ChannelIndex(kCam2);
        QVERIFY(cam2.isValid());
        page->slot_DbClickDeviceTree(cam2);
        QCOMPARE(page->Channels().size(), 2);
        // cam1's row closed with its close button; the page's save button.
        CCameraItem* cam1Row = nullptr;
        for (CCameraItem* row : page->Rows())
            if (row->Name() == QLatin1String("cam1_1"))
                cam1Row = row;
        QVERIFY(cam1Row);
        QTest::mouseClick(cam1Row->CloseButton(), Qt::LeftButton);
        QCOMPARE(page->Rows().size(), 1);
        QCOMPARE(page->Rows()[0]->Name(), QStringLiteral("cam2_1"));
        QTest::qWait(200);
        Save(E2e::GrabWidget(page), "backup-plan.png");
        auto* savePlan = page->findChild<QAbstractButton*>(QStringLiteral("m_btnSavePlan"));
        QVERIFY(savePlan && savePlan->isVisible());
        QTest::mouseClick(savePlan, Qt::LeftButton);
        const QByteArray backup = TestTree::ProgramTree::ReadFile(tree.UserDir("admin") + "/backup.xml");
        QVERIFY2(backup.contains("DevID=\"11\"") && !backup.contains("DevID=\"10\""), backup.constData());
        QVERIFY2(WaitUntil([&] { return FolderFiles(records, "11_*.h264") >= 1; }, 60000), "Larder3 records cam2");
        QTest::qWait(2000);
        window->PauseBackup();
        QVERIFY(WaitUntil([&] { return hub->m_backupState.load() == BACKUP_PAUSED; }, 15000));
        const int rows = PlansTest::CountRows(tree.UserRoot(), kCam2, 3);
        m_report["backupRows"] = rows;
        QVERIFY(rows >= 1);
    }
};

QTEST_MAIN(TestE2ePlans)
#include "tst_e2e_plans.moc"
