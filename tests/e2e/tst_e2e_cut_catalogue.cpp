// What a catalogue that could not be read whole costs the files the pages
// save: nothing. In this process, through the main window's real start, on a
// display: the administrator's data.xml cut in the middle, inside the first
// device's element (the client reads no device of it), while the alarm
// links, the backup plan, the tour plans,
// the TV wall, the map and an operator's device lists name devices 2 to 5.
// The administrator adds a camera, then opens each page as the operator
// opens it, puts the new camera in where the page takes one and saves with
// the page's own button; after the close, every entry naming devices 2 to 5
// is in its file as it was, beside what names the new camera.
//
// The same with a catalogue read whole that holds device 2 but no longer
// devices 3 to 5 (deleted): the pages drop what names 3 to 5, as they always
// did. And with an operator's own device list cut while the administrator's
// catalogue is whole: the backup plan, the TV wall and the map the operator
// saves keep what the cut hid.
//
// What the operator removes on purpose still goes: a tour window emptied
// with Clear, the TV wall's monitor of an unknown decoder closed with its
// close button, the map's hot points taken off with Clear.
//
// Through the change of its window table the tour keeps its channels'
// preset positions; the new channel has none (0).
//
// And the files the pages save, each cut in the middle of its second entry
// while the catalogue is whole: the prompt after the login says what each
// still gave, every page shows the entries that stood whole before the cut,
// and what the pages save holds them as they were. report.json goes into
// $VANTOR_E2E_OUT/cut-catalogue.
#include "tests/common/KitClicks.h"
#include "tests/common/ProgramTree.h"
#include "tests/common/StoredFiles.h"
#include "tests/common/WaitUntil.h"
#include "tests/e2e/ClientProcess.h"
#include "tests/e2e/InProcessClient.h"
#include "tests/plans/PlansTestUtil.h"
#include "tests/settings/SettingsTestUtil.h"

#include "app/MainWidget.h"
#include "core/DataManager.h"
#include "core/XmlMonitorScheme.h"
#include "pages/alarms/AlarmLinkagePage.h"
#include "pages/alarms/AlarmSourceList.h"
#include "pages/emap/EMapEditPage.h"
#include "pages/emap/MapScene.h"
#include "pages/emap/MapView.h"
#include "pages/live/MyDeviceListModel.h"
#include "pages/plans/GridPanelItem.h"
#include "pages/plans/MonitorPlanTable.h"
#include "pages/plans/MonitorPlanWidget.h"
#include "pages/plans/MonitorTaskList.h"
#include "pages/plans/StorePlanPage.h"
#include "pages/plans/TVWall.h"
#include "pages/plans/TVWallPage.h"
#include "pages/settings/PersonnelManagePage.h"
#include "pages/settings/UserInfoWidget.h"
#include "pages/shell/BusManagePage.h"
#include "widgets/PushButton.h"
#include "widgets/ToolBox.h"
#include "pages/alarms/AddAlarmSourceDlg.h"
#include "pages/settings/UserDeviceModel.h"
#include "ui_AddAlarmSourceDlg.h"
#include "ui_AlarmLinkagePage.h"
#include "ui_EMapEditPage.h"
#include "ui_PersonnelManagePage.h"
#include "ui_UserInfoWidget.h"

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QListWidget>
#include <QRegularExpression>
#include <QTabBar>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <algorithm>

namespace {

const char kPassword[] = "cutCat1";
const char kOpPassword[] = "opPass1";

// How this login finds the devices.
enum Catalogue {
    kCut = 0,          // the administrator's data.xml cut inside device 2's
                       // element (no device of it is read)
    kWhole = 1,        // read whole, holding device 2 alone (3 to 5 deleted)
    kOperatorsCut = 2  // the administrator's whole (2 to 5); the operator's
                       // own list (2, 3, 4) cut inside device 2's element;
                       // the operator logs in
};

// The stored files of the user who logs in, each naming devices 2 to 5:
// sources 2 (its motion) and 4 (its sensor) linked to cameras 3 and 2 and
// to decoder 5; a backup plan of three channels with their stored names and
// types; the tour "Round" whose windows 1 and 2 show channels of 2, 3 and 4
// with their presets; a wall monitor on decoder 5 beside one of none; the
// map "Hall" with hot points of 2 and 4.
StoredFiles::Naming Files()
{
    using namespace StoredFiles;
    Naming n;
    n.alarmLinks = AlarmLinks({{2, 0, {{3, 0, 4, 30, 5, 1}}},
                               {4, 1, {{2, 2, 0, 40, 5, 0}}, /* record */ 1, /* before */ 20, /* after */ 20,
                                /* map */ 0, /* capture */ 1, /* sound */ 1}});
    n.backupPlan = BackupPlan({{2, 0, QStringLiteral("Channel0"), 2},
                               {3, 1, QStringLiteral("Camera east"), 2},
                               {4, 0, QStringLiteral("Port0"), 3}});
    n.tours = Tours({{{2, 0, 1, 10, 3}, {3, 0, 2, 20, 5}, {2, 0, 2, 30, 7}}, {{4, 1, 1, 40, -1}}}, 4);
    n.wall = Wall({{0, 0, 4, 5}, {240, 0, 1, 0}});
    n.map = Map({{2, 0, 40, 40}, {4, 0, 160, 90}});
    return n;
}
const StoredFiles::Naming kFiles = Files();

// The start tags of a text, each without its closing "/>" or ">", in order;
// only those of the element named, when one is.
QStringList Tags(const QByteArray& text, const QString& element = QString())
{
    static const QRegularExpression tag(QStringLiteral("<([A-Za-z]+)\\b[^>]*?\\s*/?>"));
    QStringList out;
    for (auto it = tag.globalMatch(QString::fromUtf8(text)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!element.isEmpty() && m.captured(1) != element)
            continue;
        QString t = m.captured(0);
        t.remove(QRegularExpression(QStringLiteral("\\s*/?>$")));
        out << t;
    }
    return out;
}

// The tags that name a device (attribute and id), in order.
QStringList Naming(const QStringList& tags, const QString& attribute, int device)
{
    QStringList out;
    const QString needle = QStringLiteral(" %1=\"%2\"").arg(attribute).arg(device);
    for (const QString& t : tags)
        if (t.contains(needle))
            out << t;
    return out;
}

// An alarm source's element with everything in it: its tags, in order.
QStringList AlarmSource(const QByteArray& text, int device)
{
    const QString s = QString::fromUtf8(text);
    const int from = s.indexOf(QStringLiteral("<AlarmDevice DevID=\"%1\"").arg(device));
    if (from < 0)
        return {};
    const int to = s.indexOf(QStringLiteral("</AlarmDevice>"), from);
    return Tags(s.mid(from, to - from).toUtf8());
}

// The tour's windows as "device/channel/stream/stay/preset" lists.
QList<QStringList> TourWindows(const QString& path)
{
    XMLMonitorScheme scheme;
    QList<QStringList> out;
    if (scheme.Load(path.toUtf8().constData()) != 0)
        return out;
    XMLTask* task = scheme.FirstTask();
    for (int w = 0; task && w < task->GetWindowCount(); ++w) {
        QStringList channels;
        if (XMLWindow* window = task->GetWindow(w))
            for (int i = 0; i < window->ChannelCount(); ++i) {
                const XMLChannel* c = window->ChannelAt(i);
                channels << QStringLiteral("%1/%2/%3/%4/%5").arg(c->id).arg(c->no).arg(c->subStream).arg(c->timeSpan).arg(c->presetPos);
            }
        out << channels;
    }
    return out;
}

// The monitors of a layout without their running number, sorted.
QStringList Monitors(const QByteArray& text)
{
    QStringList out;
    for (QString t : Tags(text, QStringLiteral("MONITOR")))
        out << t.remove(QRegularExpression(QStringLiteral(" INDEX=\"\\d+\"")));
    out.sort();
    return out;
}

} // namespace

class TestE2eCutCatalogue : public QObject
{
    Q_OBJECT

    QString m_out;
    QJsonObject m_report;
    std::unique_ptr<TestTree::ProgramTree> m_tree;
    QString m_user;   // who logs in
    QString m_folder; // that user's folder
    std::unique_ptr<E2e::InProcessClient> m_client;
    CMainWidget* m_window = nullptr; // its main window after LayAndOpen
    QString m_failed;                // what of LayAndOpen failed
    int m_added = 0;  // the camera the administrator added after the login

    static bool KeptKind(int kind) { return kind != kWhole; }
    // The devices whose entries stay as they were: 2 to 5 when the login
    // could not know them, 2 alone when the catalogue read whole holds it.
    static QList<int> Unchanged(int kind) { return KeptKind(kind) ? QList<int>{2, 3, 4, 5} : QList<int>{2}; }

    // The program tree of a case: the catalogue as the kind says, the stored
    // files in the folder of the user who logs in.
    bool Lay(int kind)
    {
        m_tree.reset(new TestTree::ProgramTree);
        TestTree::Profile p;
        p.users[0].password = QString::fromLatin1(kPassword);
        p.users << TestTree::Operator(QString::fromLatin1(kOpPassword), {2, 4});
        const char* names[] = {"Gate", "Yard", "Hall", "Wall decoder"};
        for (int id = 2; id <= (kind == kWhole ? 2 : 5); ++id) {
            TestTree::Device d;
            d.id = id;
            d.name = QString::fromLatin1(names[id - 2]);
            d.port = 1; // nobody answers on the loopback's port 1
            if (id == 5) {
                d.deviceType = 4;
                d.channels = 4;
            }
            p.devices << d;
        }
        if (!m_tree->Create(p, true))
            return false;
        const QString admin = m_tree->UserDir(QStringLiteral("admin"));
        const QByteArray opList = kind == kOperatorsCut ? StoredFiles::CutIn(StoredFiles::DeviceList({2, 3, 4}), 2)
                                                        : StoredFiles::DeviceList({2, 4});
        if (!TestTree::ProgramTree::WriteFile(m_tree->UserDir(QStringLiteral("op")) + "/data.xml", opList))
            return false;
        if (kind == kCut) {
            const QByteArray cut = StoredFiles::CutIn(TestTree::ProgramTree::ReadFile(admin + "/data.xml"), 2);
            if (cut.isEmpty() || !TestTree::ProgramTree::WriteFile(admin + "/data.xml", cut))
                return false;
        }
        m_user = kind == kOperatorsCut ? QStringLiteral("op") : QStringLiteral("admin");
        m_folder = m_tree->UserDir(m_user);
        return kFiles.Write(m_folder);
    }

    // The login of the case's user; for the administrator a camera "Added"
    // put into the top group as the device page puts one (m_added; 0 for
    // an operator, who adds no devices).
    CMainWidget* Login()
    {
        m_client.reset(new E2e::InProcessClient);
        MainWidgetOptions options;
        options.startBackup = false;
        const QString password = QString::fromLatin1(m_user == QLatin1String("op") ? kOpPassword : kPassword);
        if (!m_client->Start(*m_tree, m_user, password, options))
            return nullptr;
        CMainWidget* window = m_client->Window();
        window->resize(1400, 900);
        window->move(0, 0);
        m_added = 0;
        if (m_user != QLatin1String("admin"))
            return window;
        CDataManager* store = CDataManager::Instance();
        const std::vector<int> before = store->DeviceIds();
        DEVICE_INFO added;
        DEVICE_INFO::SetText(added.DevName, "Added");
        DEVICE_INFO::SetText(added.Adress, "127.0.0.1");
        DEVICE_INFO::SetText(added.UserName, "admin");
        added.Port = 2;
        added.TotalChannel = 1;
        added.DevType = 2;
        added.OrgID = store->TopGroupId();
        if (window->AddDevice(added) != 0)
            return nullptr;
        for (int id : store->DeviceIds())
            if (std::find(before.begin(), before.end(), id) == before.end())
                m_added = id;
        return m_added > 5 ? window : nullptr;
    }

    void Close()
    {
        QCOMPARE(m_client->Close(), 0);
        m_client.reset();
    }

    // The business tab's entry of that kind, opened by the operator.
    static CBusManagePage* OpenEntry(CMainWidget* window, BusPageKind kind)
    {
        QTest::mouseClick(window->m_pTabBusiness, Qt::LeftButton);
        CBusManagePage* bus = window->m_pBusManagePage;
        if (!bus)
            return nullptr;
        for (int i = 0; i < bus->ToolBox()->Count(); ++i)
            if (bus->KindOfItem(i) == kind) {
                bus->ToolBox()->setCurrentItem(i);
                return bus;
            }
        return nullptr;
    }

    // A double click of the added camera's channel in a page's device tree.
    void DoubleClickAddedChannel(QTreeView* tree)
    {
        QModelIndex shown = PlansTest::ChannelIndex(m_added);
        QVERIFY(shown.isValid());
        // Up through the proxies between the view and the device model.
        QList<const QAbstractProxyModel*> chain;
        for (const QAbstractItemModel* m = tree->model(); m && m != shown.model();) {
            auto* proxy = qobject_cast<const QAbstractProxyModel*>(m);
            QVERIFY(proxy);
            chain.prepend(proxy);
            m = proxy->sourceModel();
        }
        for (const QAbstractProxyModel* proxy : chain)
            shown = proxy->mapFromSource(shown);
        QVERIFY(shown.isValid());
        tree->expandAll();
        tree->scrollTo(shown);
        const QPoint at = tree->visualRect(shown).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    // The rows of the kinds (the operator's own list cut only with
    // withOperator). With `act`, a column of that name, false in those rows,
    // and one row more, `actRow`: the catalogue cut, `act` true.
    static void Kinds(bool withOperator = true, const char* act = nullptr, const char* actRow = nullptr)
    {
        QTest::addColumn<int>("kind");
        if (act)
            QTest::addColumn<bool>(act);
        const auto row = [act](const char* name, Catalogue kind, bool acted) {
            QTestData& data = QTest::newRow(name) << int(kind);
            if (act)
                data << acted;
        };
        row("catalogue cut", kCut, false);
        row("catalogue whole, 3 to 5 deleted", kWhole, false);
        if (withOperator)
            row("the operator's own list cut", kOperatorsCut, false);
        if (act)
            row(actRow, kCut, true);
    }

    // The case laid out, its user logged in (m_window) and the business
    // tab's entry of that kind opened; null when one of them failed, which
    // m_failed says.
    CBusManagePage* LayAndOpen(int kind, BusPageKind entry)
    {
        m_window = nullptr;
        CBusManagePage* bus = nullptr;
        if (!Lay(kind))
            m_failed = QStringLiteral("the program tree could not be laid out");
        else if (!(m_window = Login()))
            m_failed = QStringLiteral("no main window after the login and the camera's adding");
        else if (!(bus = OpenEntry(m_window, entry)))
            m_failed = QStringLiteral("the business tab has no entry of the page");
        return bus;
    }

    QByteArray Stored(const QString& file) const { return TestTree::ProgramTree::ReadFile(m_folder + "/" + file); }

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariable("DISPLAY").isEmpty());
        m_out = E2e::OutFolder("cut-catalogue");
    }
    void cleanupTestCase() { E2e::Report(m_out, m_report); }
    void cleanup()
    {
        m_window = nullptr;
        m_client.reset();
        m_tree.reset();
    }

    // Alarm linkage: the new camera's channel 0 added as a source through
    // the list's new-item button and its dialog, the same channel
    // double-clicked into it in the editor's tree, Save. The sources of
    // devices 2 and 4 stay as they were (with a catalogue read whole the
    // source of device 4 goes; device 2's keeps its linked camera 3, as a
    // linked camera whose device is gone always stays).
    void alarmLinks_data() { Kinds(false); }
    void alarmLinks()
    {
        QFETCH(int, kind);
        CBusManagePage* bus = LayAndOpen(kind, BUS_PAGE_ALARMLINK);
        QVERIFY2(bus, qPrintable(m_failed));
        auto* list = qobject_cast<CAlarmSourceList*>(bus->EntryWidget(BUS_PAGE_ALARMLINK));
        auto* page = qobject_cast<CAlarmLinkagePage*>(bus->Page(BUS_PAGE_ALARMLINK));
        QVERIFY(list && page);
        const int listed = KeptKind(kind) ? 0 : 1; // the sources of devices this login knows
        QCOMPARE(list->count(), listed);
        const int added = m_added;
        DialogTest::WhenModal([added](QWidget* modal) {
            auto* dialog = qobject_cast<CAddAlarmSourceDlg*>(modal);
            if (!dialog)
                return;
            QComboBox* devices = dialog->Form()->m_cmbDevice;
            devices->setCurrentIndex(devices->findData(qlonglong(added)));
            dialog->Form()->m_cmbChannel->setCurrentIndex(0);
            QTest::mouseClick(dialog->Form()->m_btnOk, Qt::LeftButton);
        });
        QTest::mouseClick(list->NewItemButton(), Qt::LeftButton);
        QCOMPARE(list->count(), listed + 1);
        QVERIFY(WaitUntil([&] { return page->isVisible(); }, 10000));
        Ui::CAlarmLinkagePage* ui = page->Form();
        DoubleClickAddedChannel(ui->m_treeDevice);
        QVERIFY(WaitUntil([&] { return ui->m_tableAlarm->rowCount() == 1; }, 5000));
        QTest::mouseClick(ui->m_btnSave, Qt::LeftButton);
        Close();

        const QByteArray after = Stored("alarmlink.xml");
        QCOMPARE(AlarmSource(after, 2), AlarmSource(kFiles.alarmLinks, 2));
        QCOMPARE(AlarmSource(after, 4), KeptKind(kind) ? AlarmSource(kFiles.alarmLinks, 4) : QStringList());
        const QStringList source = AlarmSource(after, m_added);
        const QString policy = QStringLiteral("<Policy DevID=\"%1\" Channel=\"0\" window=\"0\" Prepoint=\"0\" "
                                              "stayTime=\"20\" Decoder=\"0\" DecoderChanner=\"-1\"").arg(m_added);
        QVERIFY2(source.size() == 3 && source.contains(policy), after.constData());
        m_report[QStringLiteral("alarmLinks %1").arg(QTest::currentDataTag())] = Tags(after).size();
    }

    // The backup plan: the new camera's channel double-clicked in the page's
    // tree, saved with the page's button. The channels of devices 2 to 5
    // stay as they were, names and types included (3 and 4 go with a
    // catalogue read whole).
    void backupPlan_data() { Kinds(); }
    void backupPlan()
    {
        QFETCH(int, kind);
        CBusManagePage* bus = LayAndOpen(kind, BUS_PAGE_STORAGE);
        QVERIFY2(bus, qPrintable(m_failed));
        auto* page = qobject_cast<CStorePlanPage*>(bus->Page(BUS_PAGE_STORAGE));
        QVERIFY(page && page->isVisible());
        const int rows = KeptKind(kind) ? 0 : 1;
        QCOMPARE(page->Rows().size(), rows);
        if (m_added) {
            auto* tree = page->findChild<QTreeView*>(QStringLiteral("m_TreeDevice"));
            QVERIFY(tree);
            DoubleClickAddedChannel(tree);
            QCOMPARE(page->Rows().size(), rows + 1);
        }
        auto* save = page->findChild<QAbstractButton*>(QStringLiteral("m_btnSavePlan"));
        QVERIFY(save && save->isVisible());
        QTest::mouseClick(save, Qt::LeftButton);
        Close();

        const QStringList before = Tags(kFiles.backupPlan, QStringLiteral("Channel"));
        const QStringList after = Tags(Stored("backup.xml"), QStringLiteral("Channel"));
        for (int device : {2, 3, 4})
            QCOMPARE(Naming(after, "DevID", device),
                     Unchanged(kind).contains(device) ? Naming(before, "DevID", device) : QStringList());
        if (m_added)
            QCOMPARE(Naming(after, "DevID", m_added),
                     QStringList{QStringLiteral("<Channel DevID=\"%1\" ChannelNo=\"0\" Name=\"Channel0\" channeltype=\"2\"")
                                     .arg(m_added)});
    }

    // The tour "Round": the new camera's channel dragged onto window 1's
    // table, saved with "Save current". The channels of devices 2 to 5 stay
    // where they were (3 and 4 go with a catalogue read whole), every one
    // with its preset position; the new one comes last, without a preset.
    // Window 2 emptied with Clear loses its channel all the same.
    void tours_data() { Kinds(false, "clearWindow2", "catalogue cut, window 2 cleared"); }
    void tours()
    {
        QFETCH(int, kind);
        QFETCH(bool, clearWindow2);
        CBusManagePage* bus = LayAndOpen(kind, BUS_PAGE_TOURPLAN);
        QVERIFY2(bus, qPrintable(m_failed));
        auto* list = qobject_cast<CMonitorTaskList*>(bus->EntryWidget(BUS_PAGE_TOURPLAN));
        auto* editor = qobject_cast<CMonitorPlanWidget*>(bus->Page(BUS_PAGE_TOURPLAN));
        QVERIFY(list && editor && editor->isVisible());
        QCOMPARE(list->count(), 1);
        QCOMPARE(QByteArray(editor->Task()->GetName()), QByteArray("Round"));
        QTabBar* tabs = editor->TabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        CMonitorPlanTable* table = editor->Table(1);
        QCOMPARE(editor->CurrentTable(), table);
        const int shown = KeptKind(kind) ? 0 : 2; // the rows of devices this login knows
        QCOMPARE(table->RowTexts().size(), shown);
        const QString dropped = QStringLiteral("%1/0/%2/%3/0").arg(m_added).arg(editor->StreamTypeValue()).arg(editor->StayTimeText());
        QVERIFY(PlansTest::DragChannel(m_window, editor, m_added, table));
        QCOMPARE(table->RowTexts().size(), shown + 1);
        if (clearWindow2) {
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
            QCOMPARE(editor->CurrentTable(), editor->Table(2));
            QTest::mouseClick(editor->ClearButton(), Qt::LeftButton);
        }
        QTest::mouseClick(editor->SaveCurrentButton(), Qt::LeftButton);
        Close();

        const QList<QStringList> windows = TourWindows(m_folder + "/MonitorScheme.xml");
        QCOMPARE(windows.size(), 4);
        const bool kept = KeptKind(kind);
        QCOMPARE(windows[0], kept ? QStringList({"2/0/1/10/3", "3/0/2/20/5", "2/0/2/30/7", dropped})
                                  : QStringList({"2/0/1/10/3", "2/0/2/30/7", dropped}));
        QCOMPARE(windows[1], kept && !clearWindow2 ? QStringList{"4/1/1/40/-1"} : QStringList());
    }

    // The TV wall saved with its save button: the monitor of decoder 5 as it
    // was (with a catalogue read whole: no decoder, one screen). Closed with
    // its close button, it goes.
    void tvWall_data() { Kinds(true, "closeIt", "catalogue cut, its monitor closed"); }
    void tvWall()
    {
        QFETCH(int, kind);
        QFETCH(bool, closeIt);
        CBusManagePage* bus = LayAndOpen(kind, BUS_PAGE_TVWALL);
        QVERIFY2(bus, qPrintable(m_failed));
        auto* page = qobject_cast<CTVWallPage*>(bus->Page(BUS_PAGE_TVWALL));
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->isVisible(), 10000);
        CGridPanel* panel = page->Wall()->Panel();
        QCOMPARE(panel->Items().size(), 2);
        CGridPanelItem* first = nullptr;
        for (CGridPanelItem* m : panel->Items().keys())
            if (m->geometry().topLeft() == QPoint(0, 0))
                first = m;
        QVERIFY(first);
        QCOMPARE(first->Title(), DialogTest::Tr("TVWall.No Device")); // no decoder this login knows
        if (closeIt) {
            QVERIFY(first->CloseButton()->isVisible());
            QTest::mouseClick(first->CloseButton(), Qt::LeftButton);
            QCOMPARE(panel->Items().size(), 1);
        }
        auto* save = page->findChild<QToolButton*>(QStringLiteral("m_saveBtn"));
        QVERIFY(save && save->isVisible());
        QTest::mouseClick(save, Qt::LeftButton);
        Close();

        const QStringList before = Monitors(kFiles.wall);
        const QStringList after = Monitors(Stored("TVWall.xml"));
        const QString other = QStringLiteral("<MONITOR LEFT=\"240\" TOP=\"0\" WIDTH=\"200\" HEIGHT=\"160\" SCRN=\"1\" DEVID=\"0\"");
        if (closeIt)
            QCOMPARE(after, QStringList{other});
        else if (KeptKind(kind))
            QCOMPARE(after, before);
        else
            QCOMPARE(after, QStringList({"<MONITOR LEFT=\"0\" TOP=\"0\" WIDTH=\"200\" HEIGHT=\"160\" SCRN=\"1\" DEVID=\"0\"", other}));
    }

    // The map "Hall" opened from the picture list with a double click and
    // saved: its hot points as they were (device 4's gone with a catalogue
    // read whole); Clear takes both.
    void map_data() { Kinds(true, "clear", "catalogue cut, Clear"); }
    void map()
    {
        QFETCH(int, kind);
        QFETCH(bool, clear);
        CBusManagePage* bus = LayAndOpen(kind, BUS_PAGE_EMAP);
        QVERIFY2(bus, qPrintable(m_failed));
        auto* editor = qobject_cast<CEMapEditPage*>(bus->Page(BUS_PAGE_EMAP));
        QVERIFY(editor && editor->isVisible());
        QListWidget* pictures = editor->Form()->mapSourceList;
        QCOMPARE(pictures->count(), 1);
        const QPoint entry = pictures->visualItemRect(pictures->item(0)).center();
        QTest::mouseClick(pictures->viewport(), Qt::LeftButton, {}, entry);
        QTest::mouseDClick(pictures->viewport(), Qt::LeftButton, {}, entry);
        CMapView* view = editor->MapView();
        QVERIFY(WaitUntil([&] { return view->m_pCurScene != nullptr; }, 10000));
        QCOMPARE(editor->Form()->m_leMapName->text(), QStringLiteral("Hall"));
        QCOMPARE(view->m_pCurScene->Items().size(), KeptKind(kind) ? 2 : 1);
        if (clear)
            QTest::mouseClick(editor->Form()->clearBtn, Qt::LeftButton);
        QTest::mouseClick(editor->Form()->saveBtn, Qt::LeftButton);
        Close();

        const QStringList before = Tags(kFiles.map, QStringLiteral("IDEV"));
        const QStringList after = Tags(Stored("maps/map.info"), QStringLiteral("IDEV"));
        if (clear)
            QCOMPARE(after, QStringList());
        else
            QCOMPARE(after, KeptKind(kind) ? before : Naming(before, "id", 2));
    }

    // The tour plans, the backup plan, the alarm links, the map and the TV
    // wall each cut inside its second entry (a tour's channel, a channel, a
    // source's policy, a hot point, a monitor), the catalogue whole: the one
    // prompt after the login names each file with its copy and what of it
    // was taken back; each page shows the first entry; saved with its own
    // button, each file holds it as it was and nothing of the second, and
    // its copy every byte of the cut file.
    void cutFilesOnThePages()
    {
        QVERIFY(Lay(kOperatorsCut)); // the administrator's catalogue whole, devices 2 to 5
        m_user = QStringLiteral("admin");
        m_folder = m_tree->UserDir(m_user);
        QByteArray tours = StoredFiles::Tours({{{2, 0, 1, 10, 3}}}, 1);
        tours.replace("        </Task>\n", "        </Task>\n        <Task id=\"2\" name=\"Night\" windows=\"1\">\n"
                                           "            <Window wndNO=\"1\">\n                <Channel id=\"3\" no=\"0\" "
                                           "subStream=\"1\" timeSpan=\"10\" presetPos=\"-1\" />\n            </Window>\n"
                                           "        </Task>\n");
        tours.replace("idCreator=\"1\"", "idCreator=\"2\"");
        struct Cut {
            QString file;
            QByteArray whole;
            QByteArray cutAfter; // the file ends after this text
            QString told;        // what the prompt says was taken back
        };
        const QList<Cut> cuts{
            {"MonitorScheme.xml", tours, "<Channel id=\"3\" no=\"0\" sub", "1 tour before the damage was taken back"},
            {"backup.xml", StoredFiles::BackupPlan({{2, 0, "Channel0", 2}, {3, 1, "Camera east", 2}}), "<Channel DevID=\"3\" Chan",
             "the backup plan's settings and 1 backup channel before the damage were taken back"},
            {"alarmlink.xml", StoredFiles::AlarmLinks({{2, 0, {{3, 0, 4, 30, 5, 1}}}, {4, 1, {{2, 2, 0, 40, 5, 0}}}}),
             "<Policy DevID=\"2\" Channel=\"0\" win", "1 alarm source before the damage was taken back"},
            {"maps/map.info", StoredFiles::Map({{2, 0, 40, 40}, {4, 0, 160, 90}}), "<IDEV id=\"4\" chan",
             "1 map picture and 1 hot point before the damage were taken back"},
            {"TVWall.xml", StoredFiles::Wall({{0, 0, 4, 5}, {240, 0, 1, 0}}), "<MONITOR INDEX=\"1\" LEFT=\"24",
             "1 monitor before the damage was taken back"}};
        StoredFiles::Naming whole;
        whole.tours = cuts[0].whole;
        whole.backupPlan = cuts[1].whole;
        whole.alarmLinks = cuts[2].whole;
        whole.map = cuts[3].whole;
        whole.wall = cuts[4].whole;
        QVERIFY(whole.Write(m_folder));
        QMap<QString, QByteArray> cutBytes;
        for (const Cut& c : cuts) {
            const int at = c.whole.indexOf(c.cutAfter);
            QVERIFY2(at > 0, qPrintable(c.file));
            cutBytes[c.file] = c.whole.left(at + c.cutAfter.size());
            QVERIFY(TestTree::ProgramTree::WriteFile(m_folder + "/" + c.file, cutBytes[c.file]));
        }
        m_window = Login();
        QVERIFY(m_window);

        // The one prompt after the login.
        QVERIFY(WaitUntil([&] { return !m_client->Prompts().isEmpty(); }, 10000));
        const QString told = m_client->Prompts().first();
        for (const Cut& c : cuts) {
            const QString named = QStringLiteral("User/admin/%1 as %2.bad (%3)").arg(c.file, QFileInfo(c.file).fileName(), c.told);
            QVERIFY2(told.contains(named), qPrintable(told + "\nlacks: " + named));
        }
        m_report["cutFilesTold"] = told;

        // Tour plans: "Round" alone, with its channel; saved.
        CBusManagePage* bus = OpenEntry(m_window, BUS_PAGE_TOURPLAN);
        QVERIFY(bus);
        auto* taskList = qobject_cast<CMonitorTaskList*>(bus->EntryWidget(BUS_PAGE_TOURPLAN));
        auto* editor = qobject_cast<CMonitorPlanWidget*>(bus->Page(BUS_PAGE_TOURPLAN));
        QVERIFY(taskList && editor);
        QTRY_VERIFY_WITH_TIMEOUT(editor->isVisible(), 10000);
        QCOMPARE(taskList->count(), 1);
        QCOMPARE(QByteArray(editor->Task()->GetName()), QByteArray("Round"));
        QCOMPARE(editor->Table(1)->RowTexts().size(), 1);
        QTest::mouseClick(editor->SaveCurrentButton(), Qt::LeftButton);

        // Backup plan: the channel of device 2; saved.
        bus = OpenEntry(m_window, BUS_PAGE_STORAGE);
        QVERIFY(bus);
        auto* plan = qobject_cast<CStorePlanPage*>(bus->Page(BUS_PAGE_STORAGE));
        QVERIFY(plan);
        QTRY_VERIFY_WITH_TIMEOUT(plan->isVisible(), 10000);
        QCOMPARE(plan->Rows().size(), 1);
        auto* savePlan = plan->findChild<QAbstractButton*>(QStringLiteral("m_btnSavePlan"));
        QVERIFY(savePlan && savePlan->isVisible());
        QTest::mouseClick(savePlan, Qt::LeftButton);

        // Alarm links: the source of device 2, chosen and saved unchanged
        // from its editor.
        bus = OpenEntry(m_window, BUS_PAGE_ALARMLINK);
        QVERIFY(bus);
        auto* sources = qobject_cast<CAlarmSourceList*>(bus->EntryWidget(BUS_PAGE_ALARMLINK));
        auto* linkage = qobject_cast<CAlarmLinkagePage*>(bus->Page(BUS_PAGE_ALARMLINK));
        QVERIFY(sources && linkage);
        QCOMPARE(sources->count(), 1);
        CMyListItem* source = sources->ItemAt(0);
        QTest::mouseClick(source, Qt::LeftButton, {}, QPoint(20, source->height() / 2));
        QVERIFY(WaitUntil([&] { return linkage->isVisible(); }, 10000));
        QTest::mouseClick(linkage->Form()->m_btnSave, Qt::LeftButton);

        // TV wall: the monitor of decoder 5; saved.
        bus = OpenEntry(m_window, BUS_PAGE_TVWALL);
        QVERIFY(bus);
        auto* wall = qobject_cast<CTVWallPage*>(bus->Page(BUS_PAGE_TVWALL));
        QVERIFY(wall);
        QTRY_VERIFY_WITH_TIMEOUT(wall->isVisible(), 10000);
        QCOMPARE(wall->Wall()->Panel()->Items().size(), 1);
        QCOMPARE(wall->Wall()->Panel()->Items().firstKey()->DeviceId(), ulong(5));
        auto* saveWall = wall->findChild<QToolButton*>(QStringLiteral("m_saveBtn"));
        QVERIFY(saveWall && saveWall->isVisible());
        QTest::mouseClick(saveWall, Qt::LeftButton);

        // Map: "Hall" with the hot point of device 2; saved.
        bus = OpenEntry(m_window, BUS_PAGE_EMAP);
        QVERIFY(bus);
        auto* map = qobject_cast<CEMapEditPage*>(bus->Page(BUS_PAGE_EMAP));
        QVERIFY(map);
        QTRY_VERIFY_WITH_TIMEOUT(map->isVisible(), 10000);
        QListWidget* pictures = map->Form()->mapSourceList;
        QCOMPARE(pictures->count(), 1);
        const QPoint entry = pictures->visualItemRect(pictures->item(0)).center();
        QTest::mouseClick(pictures->viewport(), Qt::LeftButton, {}, entry);
        QTest::mouseDClick(pictures->viewport(), Qt::LeftButton, {}, entry);
        QVERIFY(WaitUntil([&] { return map->MapView()->m_pCurScene != nullptr; }, 10000));
        QCOMPARE(map->MapView()->m_pCurScene->Items().size(), 1);
        QTest::mouseClick(map->Form()->saveBtn, Qt::LeftButton);
        Close();

        // Each saved file: the first entry as it was, nothing of the second;
        // each copy the cut bytes.
        for (const Cut& c : cuts)
            QCOMPARE(Stored(c.file + ".bad"), cutBytes[c.file]);
        QCOMPARE(TourWindows(m_folder + "/MonitorScheme.xml"), QList<QStringList>{QStringList{"2/0/1/10/3"}});
        QVERIFY(!Stored("MonitorScheme.xml").contains("Night"));
        QCOMPARE(Tags(Stored("backup.xml"), "Channel"), QStringList{"<Channel DevID=\"2\" ChannelNo=\"0\" Name=\"Channel0\" channeltype=\"2\""});
        QCOMPARE(AlarmSource(Stored("alarmlink.xml"), 2), AlarmSource(cuts[2].whole, 2));
        QCOMPARE(AlarmSource(Stored("alarmlink.xml"), 4), QStringList());
        QCOMPARE(Tags(Stored("maps/map.info"), "IDEV"), Naming(Tags(cuts[3].whole, "IDEV"), "id", 2));
        const QStringList monitors = Monitors(Stored("TVWall.xml"));
        QCOMPARE(monitors.size(), 1);
        QVERIFY2(monitors[0].startsWith("<MONITOR LEFT=\"0\" TOP=\"0\" WIDTH=\"200\" HEIGHT=\"160\" SCRN=")
                     && monitors[0].endsWith(" DEVID=\"5\""),
                 qPrintable(monitors[0]));
    }

    // The operator's card on the Users tab: chosen, Modify, the new camera
    // ticked in the device tree, OK. Its record and its device list keep
    // devices 2 and 4 as they named them (device 4 goes with a catalogue
    // read whole) beside the new camera.
    void usersDeviceLists_data() { Kinds(false); }
    void usersDeviceLists()
    {
        QFETCH(int, kind);
        QVERIFY(Lay(kind));
        const QString op = m_tree->UserDir(QStringLiteral("op"));
        const QStringList recordBefore = Tags(TestTree::ProgramTree::ReadFile(op + "/userinfo.xml"), QStringLiteral("UserDevice"));
        CMainWidget* window = Login();
        QVERIFY(window);
        window->slot_ChangePage(2);
        auto* page = window->findChild<CPersonnelManagePage*>();
        QVERIFY(page && page->isVisible());
        CUserInfoWidget* card = nullptr;
        for (CUserInfoWidget* c : page->Cards())
            if (c->Form()->m_lbUserName->text() == QLatin1String("op"))
                card = c;
        QVERIFY(card);
        QCOMPARE(card->DeviceTable()->rowCount(), KeptKind(kind) ? 0 : 1); // devices this login knows
        QTest::mouseClick(card->Form()->m_baseInfoWidget, Qt::LeftButton);
        QCOMPARE(page->ActiveCard(), card);
        Ui::CPersonnelManagePage* form = page->Form();
        QTest::mouseClick(form->m_btnEdit, Qt::LeftButton);
        QVERIFY(form->m_btnOk->isVisible());
        form->m_deviceTree->expandAll();
        QStandardItem* item = CUserDeviceModel::Instance()->FindDeviceNode(m_added, CDataManager::Instance()->TopGroupId());
        QVERIFY(item);
        SettingsTest::ClickTreeItem(form->m_deviceTree, item->index(), true);
        QCOMPARE(item->checkState(), Qt::Checked);
        QTest::mouseClick(form->m_btnOk, Qt::LeftButton);
        QVERIFY(!form->m_btnOk->isVisible());
        Close();

        const QStringList record = Tags(TestTree::ProgramTree::ReadFile(op + "/userinfo.xml"), QStringLiteral("UserDevice"));
        QCOMPARE(Naming(record, "ID", 2).size(), 1);
        if (KeptKind(kind))
            QCOMPARE(Naming(record, "ID", 2), Naming(recordBefore, "ID", 2));
        QCOMPARE(Naming(record, "ID", 4), KeptKind(kind) ? Naming(recordBefore, "ID", 4) : QStringList());
        QCOMPARE(Naming(record, "ID", m_added).size(), 1);
        const QStringList list = Tags(TestTree::ProgramTree::ReadFile(op + "/data.xml"), QStringLiteral("Device"));
        QCOMPARE(Naming(list, "ID", 2), QStringList{"<Device ID=\"2\""});
        QCOMPARE(Naming(list, "ID", 4), KeptKind(kind) ? QStringList{"<Device ID=\"4\""} : QStringList());
        QCOMPARE(Naming(list, "ID", m_added), QStringList{QStringLiteral("<Device ID=\"%1\"").arg(m_added)});
    }
};

QTEST_MAIN(TestE2eCutCatalogue)
#include "tst_e2e_cut_catalogue.moc"
