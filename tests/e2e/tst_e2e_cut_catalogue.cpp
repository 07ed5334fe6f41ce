// What a catalogue that could not be read whole costs the files the pages
// save: nothing. In this process, through the main window's real start, on a
// display: the administrator's data.xml cut in the middle, inside the first
// device's element (the client reads no device of it), while the alarm
// links, the backup plan, the tour plans, the TV wall, the map and an
// operator's device lists name devices 2 to 5, which the login keeps in the
// catalogue as stand-ins (offline, named "Lost device 5" ...): the pages show
// what names them. The administrator adds a camera, then opens each page as
// the operator opens it, puts the new camera in where the page takes one and
// saves with the page's own button; after the close, every entry naming
// devices 2 to 5 is in its file as it was, beside what names the new camera.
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
// The recovery lasts: the catalogue the first login writes holds the
// stand-ins, so the next logins (the administrator's and the operator's)
// keep the saved live views, the device lists and every entry naming them;
// the Devices tab and the live tree show them, named and offline (pictures
// in the output folder); a stand-in deleted on the Devices tab takes its
// entries with it, and a good catalogue put back gives the devices their
// records. A good catalogue put back while the client runs stays, and what
// the client had to write at the close goes beside it. A recorder lost from
// the catalogue stays a recorder whatever type an operator's record keeps
// for it, and shows the channels the files name in the live tree (offline,
// the picture checked) and in every list of channels, at that login and the
// next.
//
// And the files the pages save, each cut in the middle of its second entry
// while the catalogue is whole: the prompt after the login says what each
// still gave, every page shows the entries that stood whole before the cut,
// and what the pages save holds them as they were. report.json and the
// pictures go into $VANTOR_E2E_OUT/cut-catalogue.
#include "tests/common/KitClicks.h"
#include "tests/common/ProgramTree.h"
#include "tests/common/ColourContrast.h"
#include "tests/common/StoredFiles.h"
#include "tests/common/ViewRows.h"
#include "tests/common/WaitUntil.h"
#include "tests/e2e/ClientProcess.h"
#include "tests/e2e/InProcessClient.h"
#include "tests/plans/PlansTestUtil.h"
#include "tests/settings/SettingsTestUtil.h"

#include "app/MainWidget.h"
#include "core/DataManager.h"
#include "core/XmlMonitorScheme.h"
#include "core/XmlUserInfo.h"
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
#include "core/XMLDeviceInfo.h"
#include "pages/devices/DeviceAddPage.h"
#include "pages/devices/DevicePageCommon.h"
#include "pages/devices/DeviceManagePage.h"
#include "pages/live/DeviceTreeWidget.h"
#include "pages/live/DisplayWidget.h"
#include "pages/live/LiveGrid.h"
#include "core/AppContext.h"
#include "core/PlayWndInfo.h"
#include "pages/live/RTMonitorOption.h"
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
#include <QSettings>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidgetItem>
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
    QByteArray m_whole;   // the administrator's catalogue before it was cut
    QStringList m_prompts; // what the prompts of the last Start said

    static bool KeptKind(int kind) { return kind != kWhole; }
    // What a page shows of a case: with the catalogue cut, the entries of the
    // stand-ins; read whole, those of device 2; with the operator's own list
    // cut, none (the operator's login cannot know them).
    static int Shown(int kind, int cut, int whole, int ownCut)
    {
        return kind == kCut ? cut : kind == kWhole ? whole : ownCut;
    }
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
        m_whole = TestTree::ProgramTree::ReadFile(admin + "/data.xml");
        if (kind == kCut) {
            const QByteArray cut = StoredFiles::CutIn(m_whole, 2);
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

    // The user's login and window, the saved live view restored as the
    // program does once the window shows; what the prompts of the window's
    // start say goes to m_prompts (each answered OK). Null when it failed.
    CMainWidget* Start(const QString& user)
    {
        m_client.reset(new E2e::InProcessClient);
        m_prompts.clear();
        MainWidgetOptions options;
        options.startBackup = false;
        const QString password = QString::fromLatin1(user == QLatin1String("op") ? kOpPassword : kPassword);
        const auto prepare = [this] {
            TipsDlg::SetScript([this](const QString& text, const QString&, bool, int) {
                m_prompts << text;
                return 1;
            });
        };
        if (!m_client->Start(*m_tree, user, password, options, 1, prepare))
            return nullptr;
        CMainWidget* window = m_client->Window();
        window->resize(1400, 900);
        window->move(0, 0);
        window->RestorePreview();
        QCoreApplication::processEvents();
        return window;
    }

    // A saved live view of four windows: (window, device, channel) each,
    // restored at the login.
    static bool WritePreview(const QString& folder, const QList<QList<int>>& windows)
    {
        const QByteArray xml = StoredFiles::Preview(windows);
        QSettings ini(folder + "/Config.ini", QSettings::IniFormat);
        ini.setValue(QStringLiteral("Basic/RecoverPreview"), true);
        ini.sync();
        return ini.status() == QSettings::NoError && TestTree::ProgramTree::WriteFile(folder + "/preview.xml", xml);
    }

    // The Devices tab opened, its rows by device id: the name, maker and
    // kind, address and port as shown.
    static QMap<int, QString> DeviceRows(CMainWidget* window)
    {
        QTest::mouseClick(window->m_pTabDevices, Qt::LeftButton);
        QTableWidget* table = window->m_pDeviceManagePage->AddPage()->DeviceTable();
        QMap<int, QString> rows;
        for (int row = 0; row < table->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < 5; ++column)
                cells << (table->item(row, column) ? table->item(row, column)->text() : QString());
            rows.insert(table->item(row, 0)->data(CDeviceAddPage::kDeviceIdRole).toInt(), cells.join(QLatin1Char('|')));
        }
        return rows;
    }

    // The devices of a catalogue by id, "name|address" each.
    static QMap<int, QString> CatalogueDevices(const QString& path)
    {
        XMLDeviceInfo file;
        file.SetFullAttributes(true);
        QMap<int, QString> out;
        if (file.Load(path.toUtf8()) != 0)
            return out;
        DEVICE_INFO d;
        for (int r = file.FirstDevice(d); r == 0; r = file.NextDevice(d)) {
            out.insert(d.ID, QString::fromUtf8(d.DevName) + QLatin1Char('|') + QString::fromUtf8(d.Adress));
            d.Clear();
        }
        return out;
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
        else if (!(bus = E2e::OpenBusinessEntry(m_window, entry)))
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
        const int listed = Shown(kind, 2, 1, 0); // the sources of devices this login knows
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
        const int rows = Shown(kind, 3, 1, 0);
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
        const int shown = Shown(kind, 3, 2, 0); // the rows of devices this login knows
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
    // was, its four screens too though the stand-in is offline (with a
    // catalogue read whole: no decoder, one screen). Closed with its close
    // button, it goes.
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
        // The stand-in of decoder 5, or no decoder this login knows.
        QCOMPARE(first->Title(), kind == kCut ? QStringLiteral("Lost device 5") : DialogTest::Tr("TVWall.No Device"));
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
        CBusManagePage* bus = E2e::OpenBusinessEntry(m_window, BUS_PAGE_TOURPLAN);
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
        bus = E2e::OpenBusinessEntry(m_window, BUS_PAGE_STORAGE);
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
        CAlarmLinkagePage* linkage = nullptr;
        E2e::ChooseOnlyAlarmSource(m_window, linkage);
        if (!linkage)
            return;
        QTest::mouseClick(linkage->Form()->m_btnSave, Qt::LeftButton);

        // TV wall: the monitor of decoder 5; saved.
        bus = E2e::OpenBusinessEntry(m_window, BUS_PAGE_TVWALL);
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
        bus = E2e::OpenBusinessEntry(m_window, BUS_PAGE_EMAP);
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
        QCOMPARE(card->DeviceTable()->rowCount(), Shown(kind, 2, 1, 0)); // devices this login knows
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

    // Two logins and closes after the cut, an operator's login between
    // them, then the end of the recovery: each login keeps the saved live
    // views, the device lists and every file's entries naming devices 2 to
    // 5, which the catalogue now holds as stand-ins; the second says nothing
    // of damage and shows them on the Devices tab and in the live tree,
    // named and offline. Device 4's stand-in deleted on the Devices tab takes
    // its backup channel with it at the page's save; the good catalogue put
    // back gives 2, 3 and 5 their records, and what names them stays.
    void recoveryLastsUntilEnded()
    {
        QVERIFY(Lay(kCut));
        const QString admin = m_tree->UserDir(QStringLiteral("admin"));
        const QString op = m_tree->UserDir(QStringLiteral("op"));
        QVERIFY(WritePreview(admin, {{0, 2, 0}, {1, 3, 0}, {3, 4, 0}}));
        QVERIFY(WritePreview(op, {{0, 2, 0}, {2, 4, 0}}));
        const QMap<QString, QByteArray> before = m_tree->Snapshot();
        const QStringList opPreview = StoredFiles::PreviewWindows(before.value(QStringLiteral("op/preview.xml")));
        QCOMPARE(opPreview.size(), 2);
        const auto verifyKept = [&](const char* step) {
            const QMap<QString, QByteArray> now = m_tree->Snapshot();
            const QStringList lost = StoredFiles::Lost(before, now);
            QVERIFY2(lost.isEmpty(), qPrintable(QString::fromLatin1(step) + ": " + lost.join('\n')));
            QCOMPARE(StoredFiles::PreviewWindows(now.value(QStringLiteral("op/preview.xml"))), opPreview);
            const QMap<int, QString> catalogue = CatalogueDevices(admin + "/data.xml");
            for (int id : {2, 3, 4, 5})
                QVERIFY2(catalogue.contains(id), step);
        };

        // 1. The first login keeps them as stand-ins and says which.
        CMainWidget* window = Start(QStringLiteral("admin"));
        QVERIFY(window);
        QVERIFY(WaitUntil([&] { return !m_prompts.isEmpty(); }, 10000));
        const QString told = m_prompts.join(QLatin1Char('\n'));
        for (const char* name : {"Lost device 3", "Lost device 4 (Device 4)", "Lost device 5"})
            QVERIFY2(told.contains(QLatin1String(name)), qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("Devices tab, Modify")), qPrintable(told));
        m_report[QStringLiteral("toldAtTheFirstLogin")] = told;
        Close();
        verifyKept("the first close");

        // 2. The second login: nothing to tell; the stand-ins on the Devices
        // tab and in the live tree, named and offline.
        window = Start(QStringLiteral("admin"));
        QVERIFY(window);
        CDataManager* store = CDataManager::Instance();
        QVERIFY(store->CatalogueComplete());
        QVERIFY2(m_prompts.isEmpty(), qPrintable(m_prompts.join('\n')));
        const QMap<int, QString> rows = DeviceRows(window);
        // Two channels of device 3 are named (the backup plan's is channel 1):
        // a recorder of the maker's own, without an address (and port).
        QCOMPARE(rows.value(3), QStringLiteral("Lost device 3|%1|%2||").arg(DevicePage::MakerText(0), DevicePage::DeviceTypeText(1)));
        QVERIFY2(rows.value(5).startsWith(QStringLiteral("Lost device 5|")), qPrintable(rows.value(5)));
        QVERIFY2(rows.value(4).startsWith(QStringLiteral("Lost device 4 (Device 4)|")), qPrintable(rows.value(4)));
        QVERIFY(rows.contains(2));
        QVERIFY(WaitUntil([&] { return window->m_pDeviceManagePage->isVisible(); }, 5000));
        QCoreApplication::processEvents();
        window->repaint();
        QVERIFY(E2e::GrabWidget(window).save(m_out + "/stand-ins-devices-tab.png"));
        QTest::mouseClick(window->m_pTabMonitor, Qt::LeftButton);
        CDeviceTreeWidget* tree = window->m_pRTMonitorOption->DeviceTree();
        for (int id : {3, 4, 5}) {
            QTreeWidgetItem* item = tree->DeviceItem(id);
            QVERIFY(item);
            QCOMPARE(item->text(0), rows.value(id).section(QLatin1Char('|'), 0, 0));
            QCOMPARE(store->GetDeviceState(id), int(DEVICE_STATE_LOGGED_OUT));
        }
        QVERIFY(WaitUntil([&] { return tree->isVisible(); }, 5000));
        QCoreApplication::processEvents();
        window->repaint();
        QVERIFY(E2e::GrabWidget(window).save(m_out + "/stand-ins-live-tree.png"));
        LostChannelWindowSaysWhy(window, 3, 1, 2);
        // No login of a stand-in was asked for, nor made.
        for (const LogicMsg& m : m_client->SentOf(LMSG_LOGIN_DEVICE))
            QVERIFY(m.Word(LW_DEVICE) < 3 || m.Word(LW_DEVICE) > 5);
        Close();
        verifyKept("the second close");

        // 3. The operator's login knows the operator's devices again.
        window = Start(QStringLiteral("op"));
        QVERIFY(window);
        QCOMPARE(CDataManager::Instance()->DeviceIds(), (std::vector<int>{2, 4}));
        Close();
        verifyKept("the operator's close");

        // 4. The stand-in of device 4 deleted on the Devices tab; the backup
        // plan saved: device 4's channel goes, 2's and 3's stay.
        window = Start(QStringLiteral("admin"));
        QVERIFY(window);
        DeviceRows(window);
        QTableWidget* table = window->m_pDeviceManagePage->AddPage()->DeviceTable();
        int row4 = -1;
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 0)->data(CDeviceAddPage::kDeviceIdRole).toInt() == 4)
                row4 = row;
        QVERIFY(row4 >= 0);
        table->scrollToItem(table->item(row4, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(row4, 0)).center());
        QCOMPARE(table->currentRow(), row4);
        auto* remove = window->m_pDeviceManagePage->AddPage()->findChild<QAbstractButton*>(QStringLiteral("m_btnDel"));
        QVERIFY(remove && remove->isVisible());
        QTest::mouseClick(remove, Qt::LeftButton);
        QVERIFY(!DeviceRows(window).contains(4));
        CBusManagePage* bus = E2e::OpenBusinessEntry(window, BUS_PAGE_STORAGE);
        QVERIFY(bus);
        auto* plan = qobject_cast<CStorePlanPage*>(bus->Page(BUS_PAGE_STORAGE));
        QVERIFY(plan && plan->isVisible());
        QCOMPARE(plan->Rows().size(), 2);
        auto* save = plan->findChild<QAbstractButton*>(QStringLiteral("m_btnSavePlan"));
        QVERIFY(save && save->isVisible());
        QTest::mouseClick(save, Qt::LeftButton);
        Close();
        QVERIFY(!CatalogueDevices(admin + "/data.xml").contains(4));
        const QStringList backupBefore = Tags(kFiles.backupPlan, QStringLiteral("Channel"));
        const QStringList backupAfter = Tags(Stored("backup.xml"), QStringLiteral("Channel"));
        QCOMPARE(Naming(backupAfter, "DevID", 4), QStringList());
        for (int device : {2, 3})
            QCOMPARE(Naming(backupAfter, "DevID", device), Naming(backupBefore, "DevID", device));

        // 5. The good catalogue put back: the devices' own records, nothing
        // to tell; the tours and the saved live view still name 2 and 3.
        QVERIFY(TestTree::ProgramTree::WriteFile(admin + "/data.xml", m_whole));
        window = Start(QStringLiteral("admin"));
        QVERIFY(window);
        QVERIFY2(m_prompts.isEmpty(), qPrintable(m_prompts.join('\n')));
        const QMap<int, QString> restored = DeviceRows(window);
        QVERIFY2(restored.value(2).startsWith(QStringLiteral("Gate|")), qPrintable(restored.value(2)));
        QVERIFY2(restored.value(3).startsWith(QStringLiteral("Yard|")), qPrintable(restored.value(3)));
        QVERIFY2(restored.value(5).startsWith(QStringLiteral("Wall decoder|")), qPrintable(restored.value(5)));
        Close();
        const QMap<QString, QByteArray> last = m_tree->Snapshot();
        QCOMPARE(last.value(QStringLiteral("admin/MonitorScheme.xml")), before.value(QStringLiteral("admin/MonitorScheme.xml")));
        const QStringList preview = StoredFiles::PreviewWindows(last.value(QStringLiteral("admin/preview.xml")));
        QCOMPARE(preview.size(), 3);
        m_report[QStringLiteral("recovery")] = QStringLiteral("kept over two logins and an operator's, ended by a deletion and a good catalogue");
    }

    // The red ink of a live window's grab (the light red its message is
    // drawn in): how much of it, where, and its commonest colour.
    static int RedInk(const QImage& grab, QRect* bounds = nullptr, QRgb* colour = nullptr)
    {
        int ink = 0;
        QRect box;
        QHash<QRgb, int> counts;
        for (int y = 0; y < grab.height(); ++y)
            for (int x = 0; x < grab.width(); ++x) {
                const QRgb p = grab.pixel(x, y);
                if (qRed(p) > 200 && qGreen(p) < 140 && qBlue(p) < 140 && qRed(p) - qGreen(p) > 80) {
                    ++ink;
                    box |= QRect(x, y, 1, 1);
                    ++counts[p & 0xFFFFFF];
                }
            }
        if (bounds)
            *bounds = box;
        if (colour)
            *colour = ColourContrast::MostCounted(counts);
        return ink;
    }

    // A lost device's channel opened from the live tree with the real
    // pointer into an empty live window: the window says why it shows
    // nothing ("Lost device: no address", as a window of the saved live view
    // says it), seen on the screen: red text where the empty window had
    // none, whole within the window and readable on its ground. No login is
    // asked for (the caller checks), and the window is marked to open once
    // the device has its address back.
    void LostChannelWindowSaysWhy(CMainWidget* window, int device, int channel, int wnd)
    {
        CDisplayWidget* display = window->m_pDisplayWidget;
        QVERIFY(display && display->Grid());
        QWidget* surface = display->Grid()->Surface(wnd);
        QVERIFY(surface && surface->isVisible());
        QVERIFY(display->Message(wnd).isEmpty());
        QCoreApplication::processEvents();
        const QImage before = E2e::GrabWidget(surface);
        QVERIFY(before.save(m_out + "/lost-channel-window-before.png"));
        QCOMPARE(RedInk(before), 0);
        // The window chosen with the pointer, the channel's row double-clicked.
        QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, surface->rect().center());
        QTRY_COMPARE_WITH_TIMEOUT(CAppContext::Instance()->m_activeLiveWnd.load(), wnd, 10000);
        CDeviceTreeWidget* tree = window->m_pRTMonitorOption->DeviceTree();
        QTreeWidgetItem* item = tree->DeviceItem(device);
        QVERIFY(item && item->childCount() > channel);
        const QModelIndex row = tree->ViewIndex(item->child(channel));
        QVERIFY(row.isValid());
        tree->View()->scrollTo(row);
        const QPoint at = tree->View()->visualRect(row).center();
        QTest::mouseClick(tree->View()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(tree->View()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        const QString said = DialogTest::Tr("Tip.Device without address");
        QVERIFY(!said.startsWith(QLatin1String("Tip.")));
        QVERIFY(WaitUntil([&] { return display->Message(wnd) == said; }, 10000));
        QImage after;
        QVERIFY(WaitUntil([&] {
            QCoreApplication::processEvents();
            after = E2e::GrabWidget(surface);
            return RedInk(after) > 200;
        }, 10000));
        QVERIFY(after.save(m_out + "/lost-channel-window.png"));
        QRect ink;
        QRgb text = 0;
        RedInk(after, &ink, &text);
        QVERIFY2(after.rect().adjusted(1, 1, -1, -1).contains(ink), "the text is whole within the window");
        QHash<QRgb, int> counts;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                ++counts[after.pixel(x, y) & 0xFFFFFF];
        const QRgb ground = ColourContrast::MostCounted(counts);
        const double contrast = ColourContrast::Contrast(text, ground);
        QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("the text reads at %1:1 on its ground").arg(contrast)));
        CPlayWndInfo* record = CAppContext::Instance()->PreviewWindow(wnd);
        const PlayWndState state = record->Snapshot();
        QCOMPARE(state.nDevId, device);
        QCOMPARE(state.nChannel, channel);
        QVERIFY(state.bReconnect);
        m_report[QStringLiteral("lostChannelWindow")] = display->Message(wnd);
        m_report[QStringLiteral("lostChannelWindowContrast")] = contrast;
        // Closed with the window's Stop, it is empty again.
        QVERIFY(QMetaObject::invokeMethod(display->Grid()->Widget(), "sig_OnWndBtnClick", Qt::DirectConnection,
                                          Q_ARG(int, wnd), Q_ARG(Btn_type_EX, BTN_STOP)));
        QCOMPARE(record->State(), 0);
        QVERIFY(WaitUntil([&] {
            QCoreApplication::processEvents();
            return display->Message(wnd).isEmpty() && RedInk(E2e::GrabWidget(surface)) == 0;
        }, 10000));
    }

    // The rows a tree's view shows under a device's row, the view opened
    // whole first.
    static QStringList ViewChannels(QTreeView* view, const QString& device)
    {
        view->expandAll();
        return ViewRows::Under(view, device);
    }

    // The texts of the rows under a device's row of a device model.
    static QStringList ModelChannels(const CDeviceListModelBase& model, int device)
    {
        QStringList out;
        const QStandardItem* item = model.FindDeviceItemAnywhere(device);
        for (int r = 0; item && r < item->rowCount(); ++r)
            out << item->child(r)->text();
        return out;
    }

    // Whether an area of a grab shows text: enough pixels that stand out
    // (a contrast of 3:1 at least) from the area's commonest colour.
    static bool ShowsText(const QImage& grab, const QRect& area)
    {
        const QRect r = area.intersected(grab.rect());
        QHash<QRgb, int> counts;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                ++counts[grab.pixel(x, y) & 0xFFFFFF];
        const QRgb ground = ColourContrast::MostCounted(counts);
        int ink = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (ColourContrast::Contrast(it.key(), ground) >= 3.0)
                ink += it.value();
        return r.height() >= 8 && ink >= 12;
    }

    // A recorder lost from the catalogue: its operator's record keeps the
    // type its login reported (4, which the TV wall takes for a decoder),
    // the saved live view names its channels 1 to 4 as in four windows, the
    // tour its channel 8 and the backup plan its sixth under a name of its
    // own. Its stand-in is a recorder with eight channels: the live tree's
    // view shows them under its row, offline, the sixth by its stored name
    // (the picture checked row by row); the tour editor's and the backup
    // plan's trees, the TV wall's channel tree, the map editor's sources,
    // the alarm source dialog and the user page's tree have it with its
    // channels, the TV wall's decoders do not. The close writes its kind and
    // channels; the next login, reading the catalogue whole, shows the same.
    void lostRecorderShowsItsChannels()
    {
        const int kRecorder = 6;
        m_tree.reset(new TestTree::ProgramTree);
        TestTree::Profile p;
        p.users[0].password = QString::fromLatin1(kPassword);
        p.users << TestTree::Operator(QString::fromLatin1(kOpPassword), {2, kRecorder});
        TestTree::Device gate;
        gate.id = 2;
        gate.name = QStringLiteral("Gate");
        gate.port = 1;
        TestTree::Device recorder;
        recorder.id = kRecorder;
        recorder.name = QStringLiteral("Recorder");
        recorder.port = 1;
        recorder.deviceType = 4; // as its login reported it
        recorder.channels = 8;
        p.devices << gate << recorder;
        QVERIFY(m_tree->Create(p, true));
        const QString admin = m_tree->UserDir(QStringLiteral("admin"));
        const QString opRecord = m_tree->UserDir(QStringLiteral("op")) + "/userinfo.xml";
        {
            // The operator's record as the user page wrote it after both logged in.
            CUserInfoXml info;
            QCOMPARE(info.Load(opRecord.toUtf8().constData()), 0);
            std::vector<UserDeviceInfo> listed(2);
            const std::pair<const char*, int> kept[] = {{"Gate", 2}, {"Recorder", 4}};
            for (int i = 0; i < 2; ++i) {
                listed[i].ID = uint32_t(i == 0 ? 2 : kRecorder);
                XmlHelpers::CopyText(listed[i].DeviceName, kept[i].first);
                XmlHelpers::CopyText(listed[i].DeviceIP, "127.0.0.1");
                listed[i].DevicePort = 1;
                listed[i].DeviceType = kept[i].second;
            }
            info.SetDevicesById(listed);
            QCOMPARE(info.Save(opRecord.toUtf8().constData()), 0);
        }
        using StoredFiles::TourChannel;
        StoredFiles::Naming files;
        files.tours = StoredFiles::Tours({{TourChannel{kRecorder, 7}}}, 1);
        files.backupPlan = StoredFiles::BackupPlan({{kRecorder, 5, QStringLiteral("Lobby"), 2},
                                                    {kRecorder, 0, QStringLiteral("Channel0"), 2}});
        QVERIFY(files.Write(admin));
        QVERIFY(WritePreview(admin, {{0, kRecorder, 0}, {1, kRecorder, 1}, {2, kRecorder, 2}, {3, kRecorder, 3}}));
        m_whole = TestTree::ProgramTree::ReadFile(admin + "/data.xml");
        QVERIFY(TestTree::ProgramTree::WriteFile(admin + "/data.xml", StoredFiles::CutIn(m_whole, 2)));
        m_user = QStringLiteral("admin");
        m_folder = admin;

        const QString name = QStringLiteral("Lost device 6 (Recorder)");
        // The names of its channels in the live tree, and in the device lists.
        const auto channelNames = [](const char* key) {
            QStringList out;
            for (int n = 1; n <= 8; ++n)
                out << (n == 6 ? QStringLiteral("Lobby") : DialogTest::Tr(key) + QString::number(n));
            return out;
        };

        const auto verifyLogin = [&](CMainWidget* window, const QString& picture) {
            const QStringList channels = channelNames("Playback.Channel");
            const QStringList modelChannels = channelNames("Channel");
            QVERIFY(!channels[0].contains(QLatin1Char('.')));
            CDataManager* store = CDataManager::Instance();
            DEVICE_INFO dev;
            QVERIFY(store->CopyDevice(kRecorder, dev));
            QCOMPARE(QString::fromUtf8(dev.DevName), name);
            QCOMPARE(int(dev.DevType), 1); // a recorder, whatever the record said
            QCOMPARE(int(dev.TotalChannel), 8);
            QVERIFY(!dev.HasAddress());

            // The live tree: its eight channel rows, offline, drawn.
            QTest::mouseClick(window->m_pTabMonitor, Qt::LeftButton);
            CDeviceTreeWidget* tree = window->m_pRTMonitorOption->DeviceTree();
            QVERIFY(WaitUntil([&] { return tree->isVisible(); }, 5000));
            QTreeWidgetItem* item = tree->DeviceItem(kRecorder);
            QVERIFY(item);
            QCOMPARE(item->childCount(), 8);
            QCOMPARE(ViewRows::Under(tree->View(), name), channels);
            QCOMPARE(store->GetDeviceState(kRecorder), int(DEVICE_STATE_LOGGED_OUT));
            QModelIndexList rows;
            for (int n = 0; n < 8; ++n)
                rows << tree->ViewIndex(item->child(n));
            tree->View()->scrollTo(rows.last());
            QCoreApplication::processEvents();
            window->repaint();
            QCoreApplication::processEvents();
            const QImage grab = E2e::GrabWidget(tree->View()->viewport());
            QVERIFY(grab.save(m_out + "/" + picture));
            QVERIFY(E2e::DistinctColours(grab) > 3);
            QStringList empty;
            for (const QModelIndex& row : rows)
                if (!ShowsText(grab, tree->View()->visualRect(row)))
                    empty << row.data().toString();
            QCOMPARE(empty, QStringList());
            // The view's empty part below them shows none.
            const QRect last = tree->View()->visualRect(rows.last());
            const QRect below = last.translated(0, 2 * last.height());
            if (grab.rect().contains(below))
                QVERIFY(!ShowsText(grab, below));

            // The other lists of its kind.
            QCOMPARE(ModelChannels(*CMyDeviceListModel::Instance(), kRecorder), modelChannels);
            CMyDeviceListModeModel tourChannels(LIST_OTHER_DEVICES | LIST_VIDEO_CHANNELS);
            QCOMPARE(ModelChannels(tourChannels, kRecorder), modelChannels);
            CMyDeviceListModeModel decoders(LIST_TYPE4_DEVICES);
            QVERIFY(!decoders.FindDeviceItemAnywhere(kRecorder));
            CMyDeviceListModeModel mapSources(15);
            QCOMPARE(ModelChannels(mapSources, kRecorder), modelChannels);
            QVERIFY(CUserDeviceModel::Instance()->FindDeviceNode(kRecorder, store->TopGroupId()));
            CAddAlarmSourceDlg sources;
            QComboBox* devices = sources.Form()->m_cmbDevice;
            devices->setCurrentIndex(devices->findData(qlonglong(kRecorder)));
            QCOMPARE(sources.Form()->m_cmbChannel->count(), 8);
            // The tour editor's and the backup plan's trees as their pages show them.
            const std::pair<BusPageKind, const char*> pages[] = {{BUS_PAGE_TOURPLAN, "treeView"},
                                                                 {BUS_PAGE_STORAGE, "m_TreeDevice"}};
            for (const auto& page : pages) {
                CBusManagePage* bus = E2e::OpenBusinessEntry(window, page.first);
                QVERIFY(bus && bus->Page(page.first) && bus->Page(page.first)->isVisible());
                auto* view = bus->Page(page.first)->findChild<QTreeView*>(QLatin1String(page.second));
                QVERIFY2(view, page.second);
                QCOMPARE(ViewChannels(view, name), modelChannels);
            }
        };

        CMainWidget* window = Start(QStringLiteral("admin"));
        QVERIFY(window);
        QVERIFY(WaitUntil([&] { return !m_prompts.isEmpty(); }, 10000));
        QVERIFY2(m_prompts.join('\n').contains(name), qPrintable(m_prompts.join('\n')));
        verifyLogin(window, QStringLiteral("stand-in-recorder-live-tree.png"));
        if (QTest::currentTestFailed())
            return;
        Close();
        const QStringList written = Tags(TestTree::ProgramTree::ReadFile(admin + "/data.xml"), QStringLiteral("Device"));
        const QStringList six = Naming(written, QStringLiteral("ID"), kRecorder);
        QCOMPARE(six.size(), 1);
        QVERIFY2(six[0].contains(" TotalChannel=\"8\" ") && six[0].contains(" DevType=\"1\" "), qPrintable(six[0]));

        window = Start(QStringLiteral("admin"));
        QVERIFY(window);
        QVERIFY2(m_prompts.isEmpty(), qPrintable(m_prompts.join('\n')));
        QVERIFY(CDataManager::Instance()->CatalogueComplete());
        verifyLogin(window, QStringLiteral("stand-in-recorder-next-login.png"));
        if (QTest::currentTestFailed())
            return;
        Close();
        QCOMPARE(Naming(Tags(TestTree::ProgramTree::ReadFile(admin + "/data.xml"), QStringLiteral("Device")),
                        QStringLiteral("ID"), kRecorder),
                 six);
        m_report[QStringLiteral("lostRecorder")] = QStringLiteral("a recorder stand-in with eight channels over two logins");
    }

    // The cut catalogue's prompt shown, a good data.xml copied back into
    // place while the client runs: at the close it stays as it is (never
    // called damaged, no second copy), what the client had to write goes
    // beside it as data.xml.client, and the next login reads it, saying
    // nothing.
    void goodCataloguePutBackWhileRunning()
    {
        QVERIFY(Lay(kCut));
        const QString admin = m_tree->UserDir(QStringLiteral("admin"));
        const QByteArray cut = TestTree::ProgramTree::ReadFile(admin + "/data.xml");
        CMainWidget* window = Start(QStringLiteral("admin"));
        QVERIFY(window);
        QVERIFY(WaitUntil([&] { return !m_prompts.isEmpty(); }, 10000));
        QVERIFY(TestTree::ProgramTree::WriteFile(admin + "/data.xml", m_whole));
        Close();
        QCOMPARE(TestTree::ProgramTree::ReadFile(admin + "/data.xml"), m_whole);
        QCOMPARE(TestTree::ProgramTree::ReadFile(admin + "/data.xml.bad"), cut);
        QCOMPARE(QDir(admin).entryList({QStringLiteral("data.xml.*")}),
                 (QStringList{QStringLiteral("data.xml.bad"), QStringLiteral("data.xml.client")}));
        const QMap<int, QString> written = CatalogueDevices(admin + "/data.xml.client");
        QVERIFY2(written.value(3).startsWith(QStringLiteral("Lost device 3|")), qPrintable(written.value(3)));

        window = Start(QStringLiteral("admin"));
        QVERIFY(window);
        QVERIFY2(m_prompts.isEmpty(), qPrintable(m_prompts.join('\n')));
        QCOMPARE(CDataManager::Instance()->DeviceIds(), (std::vector<int>{2, 3, 4, 5}));
        Close();
        QCOMPARE(TestTree::ProgramTree::ReadFile(admin + "/data.xml.bad"), cut);
    }
};

QTEST_MAIN(TestE2eCutCatalogue)
#include "tst_e2e_cut_catalogue.moc"
