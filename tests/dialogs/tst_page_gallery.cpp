// The page gallery: the main window's real start in this process, against
// devsim's four devices, with the program's look, and every page behind its
// tabs and business entries shown in turn (live view, its 64-window layout,
// playback, users, devices, backup plans, tour plans, the TV wall's two
// tabs, the map editor, alarm linkage, system), then the live view's menus
// as the program builds them (the device tree's menus on a camera, the
// recorder and a channel, a playing window's menu). One table over them;
// each row's grab goes to $VANTOR_E2E_OUT/pages/<row>.png and every
// text-bearing widget is checked (tests/dialogs/LookChecks.h): words, fit,
// contrast and no check mark under a toggle's text. Showing a page keeps
// the main window's size.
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
#include "pages/emap/EMapEditPage.h"
#include "pages/live/DeviceTreeWidget.h"
#include "pages/live/DisplayWidget.h"
#include "pages/live/LiveGrid.h"
#include "pages/live/RTMonitorOption.h"
#include "pages/playback/PlayBackDlg.h"
#include "pages/plans/StorePlanPage.h"
#include "pages/plans/StorePlanTable.h"
#include "pages/settings/PersonnelManagePage.h"
#include "pages/settings/UserInfoWidget.h"
#include "pages/shell/BusManagePage.h"
#include "widgets/FilterTreeView.h"
#include "widgets/ManagedList.h"
#include "widgets/ToolBox.h"

#include <QElapsedTimer>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QMenu>
#include <QScreen>
#include <QTreeWidget>
#include <QWindow>
#include <QtTest>

#include <functional>

namespace {

const char kPassword[] = "pages1";
const int kGate = 10, kRecorder = 13;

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

// A backup plan of the gate camera, a tour of two windows and one alarm
// link, so that the business pages show rows.
TestTree::Profile MakeProfile(const DevsimProcess& sim)
{
    TestTree::Profile p = E2e::AutoLoginProfile(QString::fromLatin1(kPassword), QStringLiteral("Vantor3 pages"));
    p.devices = E2e::DefaultScenarioDevices(sim);
    const char* names[] = {"Gate camera", "Yard camera", "Hall camera 5MP", "Recorder"};
    for (int i = 0; i < p.devices.size(); ++i)
        p.devices[i].name = QString::fromLatin1(names[i]);
    p.backupPlan = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<BackupManager><Maininfo Name=\"\" PacketTime=\"15\" "
                   "Cover=\"0\" Reservetime=\"5\" Linkpackettime=\"1\" /><ChannelS><Channel DevID=\"10\" ChannelNo=\"0\" "
                   "Name=\"Channel0\" channeltype=\"2\" /></ChannelS></BackupManager>\n";
    p.monitorScheme = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<MonitorScheme><Tasks idCreator=\"1\">"
                      "<Task id=\"1\" name=\"Gate and yard\" windows=\"4\"><Window wndNO=\"1\">"
                      "<Channel id=\"10\" no=\"0\" subStream=\"1\" timeSpan=\"10\" presetPos=\"0\" />"
                      "<Channel id=\"11\" no=\"0\" subStream=\"2\" timeSpan=\"20\" presetPos=\"0\" />"
                      "</Window></Task></Tasks></MonitorScheme>\n";
    p.alarmLinks = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<AlarmLink>\n"
                   "    <AlarmDevice DevID=\"10\" Channel=\"0\" ChannelType=\"1\">\n"
                   "        <AlarmSensor AlarmRecord=\"1\" TimeBefore=\"10\" TimeAfter=\"60\" Emap=\"1\" Capture=\"1\" "
                   "Sound=\"1\">\n"
                   "            <Policy DevID=\"11\" Channel=\"0\" window=\"4\" Prepoint=\"0\" stayTime=\"10\" "
                   "Decoder=\"0\" DecoderChanner=\"-1\" />\n"
                   "        </AlarmSensor>\n"
                   "    </AlarmDevice>\n"
                   "</AlarmLink>\n";
    return p;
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

private slots:
    void initTestCase()
    {
        m_clock.start();
        QVERIFY(!qEnvironmentVariable("DISPLAY").isEmpty());
        const QByteArray scenario = E2e::DefaultScenario();
        QVERIFY(!scenario.isEmpty());
        QVERIFY(m_sim.start(scenario));
        QVERIFY(m_tree.Create(MakeProfile(m_sim)));
        QVERIFY(WriteSiteMap(m_tree.UserDir(QStringLiteral("admin")) + QStringLiteral("/maps")));
        QVERIFY(m_keys.Load(m_tree.Root() + QStringLiteral("/Language/English.ini")));
        QVERIFY(m_client.Start(m_tree, QStringLiteral("admin"), QString::fromLatin1(kPassword)));
        m_windowSize = Window()->size();
        Window()->RestorePreview(); // as start-up does: every device logs in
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
        QVERIFY(m_sim.stop());
        qInfo("%d texts checked in %lld ms", m_checked, m_clock.elapsed());
    }

    void looks_data()
    {
        QTest::addColumn<QString>("row");
        for (const char* row : {"live", "live-64", "playback", "playback-local", "users", "users-admin", "devices", "backup-plans", "tour-plans",
                                "tvwall-layout", "tvwall-tours", "map-editor", "alarm-linkage", "system",
                                "menu-camera", "menu-recorder", "menu-channel", "menu-window"})
            QTest::newRow(row) << QString::fromLatin1(row);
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
            window->slot_ChangePage(1);
            top = window->m_pPlayBackDlg;
            QVERIFY(QTest::qWaitForWindowExposed(top));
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
        } else if (row == QLatin1String("users")) {
            // The form of a new user, with its rights.
            window->slot_ChangePage(2);
            auto* add = window->m_pPersonnelManagePage->findChild<QAbstractButton*>(QStringLiteral("m_btnAdd"));
            QVERIFY(add);
            add->click();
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
            window->slot_ChangePage(3);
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
                tree->View()->expand(TreeRow(kRecorder, -1));
                faults = TreeMenu(row, TreeRow(kRecorder, 0));
            } else {
                // The gate camera plays in the first window, then its menu.
                CDisplayWidget* live = window->m_pDisplayWidget;
                live->Grid()->SetShowWndNo(4);
                live->Grid()->SetActiveWnd(0);
                CDeviceTreeWidget* tree = window->m_pRTMonitorOption->findChild<CDeviceTreeWidget*>();
                QVERIFY(tree);
                const QModelIndex gate = TreeRow(kGate, -1);
                QTest::mouseDClick(tree->View()->viewport(), Qt::LeftButton, {}, tree->View()->visualRect(gate).center());
                CPlayWndInfo* record = CAppContext::Instance()->PreviewWindow(0);
                QVERIFY(WaitUntil([record] { return record->Snapshot().nState == 1; }, 20000));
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
};

QTEST_MAIN(TestPageGallery)
#include "tst_page_gallery.moc"
