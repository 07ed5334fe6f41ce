// The plans and the device list on a full drive: the user's folder on a
// small drive of the test's own, filled to the last byte. Each plan saved
// through its page's button keeps its old file byte for byte, says which
// file could not be saved and why, and says nothing of a save (no notice,
// no restart question); what the client runs with stays what the file
// holds (the backup program reads the old plan whole, nothing called
// damaged), the page keeps the edit, and a save once there is room writes
// it. A device-list change
// waits in memory: the operator hears once that it could not be saved, and
// once that it is saved again.
#include "tests/common/ProgramTree.h"
#include "tests/common/SmallDrive.h"
#include "tests/common/WaitUntil.h"
#include "tests/dialogs/DialogTestUtil.h"
#include "tests/plans/PlansTestUtil.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/FileCause.h"
#include "core/InitLanguage.h"
#include "core/XMLDeviceInfo.h"
#include "core/XmlBackupPlan.h"
#include "core/XmlMonitorScheme.h"
#include "pages/devices/DeviceAddPage.h"
#include "pages/devices/DevicePageCommon.h"
#include "pages/live/MyDeviceListModel.h"
#include "pages/plans/MonitorPlanWidget.h"
#include "pages/plans/MonitorTaskList.h"
#include "pages/plans/StorePlanPage.h"
#include "pages/plans/StorePlanTable.h"
#include "pages/shell/BusManagePage.h"
#include "standins/Larder3/BackupPlan.h"
#include "widgets/ToolBox.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QDirIterator>
#include <QSignalSpy>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

namespace {

const int kGate = 10;
const int kYard = 11;

const char kBackup[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<BackupManager>\n"
                       "    <Maininfo Name=\"\" PacketTime=\"15\" Cover=\"0\" Reservetime=\"5\" Linkpackettime=\"1\" />\n"
                       "    <ChannelS>\n"
                       "        <Channel DevID=\"10\" ChannelNo=\"0\" Name=\"Channel0\" channeltype=\"2\" />\n"
                       "    </ChannelS>\n</BackupManager>\n";

const char kScheme[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<MonitorScheme>\n    <Tasks idCreator=\"1\">\n"
                       "        <Task id=\"1\" name=\"Lobby\" windows=\"1\">\n            <Window wndNO=\"1\" />\n"
                       "        </Task>\n    </Tasks>\n</MonitorScheme>\n";

const char kPeriods[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<BackupManager>\n    <Weeks>\n"
                        "        <Week WeekNo=\"1\">\n"
                        "            <Period index=\"0\" Status=\"2\" StartTime=\"3600\" EndTime=\"7200\" />\n"
                        "        </Week>\n    </Weeks>\n</BackupManager>\n";

QString Text(const char* key)
{
    return CInitLanguage::Instance()->GetString(QString::fromUtf8(key));
}

} // namespace

using PlansTest::Notices;

class TestPlansFullDrive : public QObject
{
    Q_OBJECT

    TestTree::ProgramTree m_tree;
    SmallDrive::Drive m_drive;
    QStringList m_prompts;

    QString Folder() const { return m_tree.UserDir(QStringLiteral("admin")); }
    // Every file of the user's folder but the filler, with its bytes.
    QMap<QString, QByteArray> FolderFiles() const
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(Folder(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileName() != QLatin1String("filler"))
                files.insert(path.mid(Folder().size() + 1), TestTree::ProgramTree::ReadFile(path));
        }
        return files;
    }
    static QString Words(const QString& path, const char* then)
    {
        return SaveFailureWords(path, FileCause::Full) + QLatin1Char(' ') + Text(then);
    }

private slots:
    void initTestCase()
    {
        if (!SmallDrive::Unavailable().isEmpty())
            QSKIP(qPrintable(SmallDrive::Unavailable()));
        TestTree::Profile p;
        p.users[0].password = QStringLiteral("fullPw1");
        for (int id : {kGate, kYard}) {
            TestTree::Device d;
            d.id = id;
            d.name = id == kGate ? QStringLiteral("Gate") : QStringLiteral("Yard");
            p.devices << d;
        }
        p.monitorScheme = kScheme;
        QVERIFY(m_tree.Create(p));
        QVERIFY(TestTree::ProgramTree::WriteFile(Folder() + "/backup.xml", kBackup));
        DialogTest::UseTree(m_tree);
        // The user's folder on a small drive, with all it holds.
        QVERIFY2(m_drive.MountKeeping(Folder(), 1024), qPrintable(m_drive.Error()));
        DialogTest::SignInAndLoad(QStringLiteral("admin"), QStringLiteral("fullPw1"));
        if (QTest::currentTestFailed())
            return;
        CMyDeviceListModel::Instance();
        PlansTest::InstallTourPages(&m_prompts);
    }
    void cleanupTestCase()
    {
        CBusManagePage::ClearCreators();
        CBusManagePage::SetRightsQuery(nullptr);
        TourBackup::InstallPorts(TourBackupPorts());
        CMyDeviceListModel::DestroyInstance();
        DialogTest::DropServices();
        m_drive.Empty();
    }
    void init()
    {
        m_prompts.clear();
        Notices();
        m_drive.Empty();
        CAppContext::Instance()->m_backupState = BACKUP_STOPPED;
    }

    // Backup plans → Save, a running backup program: a channel row removed,
    // the drive full. Then room again and Save once more.
    void backupPlanSave()
    {
        const QString path = Folder() + "/backup.xml";
        const QByteArray before = TestTree::ProgramTree::ReadFile(path);
        QVERIFY(before.contains("DevID=\"10\""));
        CStorePlanPage page;
        QCOMPARE(page.Channels().size(), 1);
        auto* list = page.findChild<QListWidget*>(QStringLiteral("CameraList"));
        auto* save = page.findChild<QToolButton*>(QStringLiteral("m_btnSavePlan"));
        QVERIFY(list && save);
        page.slot_deleteChannel(list->item(0)); // the row's cross
        CAppContext::Instance()->m_backupState = BACKUP_RUNNING;
        QVERIFY(m_drive.Fill());
        QSignalSpy restart(&page, &CStorePlanPage::sig_SendBackUpProgressInfo);
        save->click();
        QCOMPARE(m_prompts, QStringList{Words(path, "Tip.Save backup configure failed!")});
        QCOMPARE(TestTree::ProgramTree::ReadFile(path), before);
        QCOMPARE(restart.size(), 0);
        QCOMPARE(Notices(), QStringList());
        // The model holds what the file holds; the page keeps the edit.
        QCOMPARE(CDataManager::Instance()->BackupPlan()->ChannelCount(), 1);
        QCOMPARE(page.Channels().size(), 0);
        // The backup program, (re)started now, reads the plan the file still
        // holds, whole: nothing of it called damaged.
        {
            larder::BackupPlan plan;
            QVERIFY(larder::LoadBackupPlan(m_tree.Bin(), larder::UserFolderOf(m_tree.Bin(), "admin"), plan));
            QVERIFY2(plan.problems.filter(QStringLiteral("backup")).isEmpty(), qPrintable(plan.problems.join('\n')));
            QCOMPARE(plan.channels.size(), 1);
            QCOMPARE(plan.channels.first().device, kGate);
        }

        m_prompts.clear();
        m_drive.Empty();
        save->click();
        QVERIFY(!TestTree::ProgramTree::ReadFile(path).contains("DevID=\"10\""));
        QCOMPARE(m_prompts.size(), 1); // the restart question
        QCOMPARE(restart.size(), 1);
        QCOMPARE(Notices().size(), 1);
    }

    // Backup plans → Save with room on the drive for one small file: the
    // plan's file can be written, the periods' file cannot. The save puts
    // back what it wrote: each file as it was (one that was not there is
    // not there), no other file left in the folder; the words say the plan
    // is not saved, and the client runs with what the files hold.
    void backupPlanRoomForOne_data()
    {
        QTest::addColumn<bool>("savedBefore");
        QTest::newRow("no plan saved before") << false;
        QTest::newRow("a plan saved before") << true;
    }
    void backupPlanRoomForOne()
    {
        QFETCH(bool, savedBefore);
        const QString planPath = Folder() + "/backup.xml";
        const QString periodsPath = Folder() + "/backupPeriod.xml";
        QFile::remove(planPath);
        QFile::remove(periodsPath);
        if (savedBefore) {
            QVERIFY(TestTree::ProgramTree::WriteFile(planPath, kBackup));
            QVERIFY(TestTree::ProgramTree::WriteFile(periodsPath, kPeriods));
        }
        CDataManager* store = CDataManager::Instance();
        store->BackupPlan()->Reset();
        store->BackupPlan()->Load(planPath.toUtf8().constData());
        store->BackupPeriodPlan()->Load(periodsPath.toUtf8().constData());
        const QMap<QString, QByteArray> before = FolderFiles();
        QCOMPARE(before.contains("backup.xml"), savedBefore);

        CStorePlanPage page;
        auto* save = page.findChild<QToolButton*>(QStringLiteral("m_btnSavePlan"));
        QVERIFY(save);
        const int rows = page.Channels().size();
        page.slot_DbClickDeviceTree(PlansTest::ChannelIndex(kYard)); // a double click on Yard's channel
        QCOMPARE(page.Channels().size(), rows + 1);
        page.Table()->WeekTable(false)->day[1][0].SetBegin(8 * 3600);
        page.Table()->WeekTable(false)->day[1][0].SetEnd(9 * 3600);
        CAppContext::Instance()->m_backupState = BACKUP_RUNNING;
        QVERIFY(m_drive.FillLeaving(1));
        QSignalSpy restart(&page, &CStorePlanPage::sig_SendBackUpProgressInfo);
        save->click();
        m_drive.Empty();
        QCOMPARE(m_prompts, QStringList{Words(periodsPath, "Tip.Save backup configure failed!")});
        QCOMPARE(FolderFiles(), before);
        QCOMPARE(restart.size(), 0);
        QCOMPARE(Notices(), QStringList());
        // The models hold what the files hold; the page keeps the edit.
        QCOMPARE(store->BackupPlan()->ChannelCount(), savedBefore ? 1 : 0);
        QCOMPARE(page.Channels().size(), rows + 1);
        const CXmlBackupWeek* monday = store->BackupPeriodPlan()->FindWeek(1);
        QCOMPARE(monday ? monday->PeriodCount() : 0, savedBefore ? 1 : 0);

        // Room again: both files written.
        m_prompts.clear();
        save->click();
        QVERIFY(TestTree::ProgramTree::ReadFile(planPath).contains("DevID=\"11\""));
        QVERIFY(TestTree::ProgramTree::ReadFile(periodsPath).contains("EndTime=\"32400\""));
        QCOMPARE(Notices().size(), 1);
    }

    // Whether the notice comes well before the catalogue's timed save would.
    static bool CatalogueNoticeComes(const QString& words)
    {
        QStringList notices;
        return WaitUntil([&] {
            notices << Notices();
            return notices.contains(words);
        }, int(XMLDeviceInfo::SaveDelayMs / 3));
    }

    // Devices → a device deleted with the page's Delete button on a full
    // drive: the notice bar says the device list keeps the change at once,
    // not at the catalogue's timed save; once there is room, data.xml is
    // written without the device by itself, as soon.
    void deviceDeleteWrittenAtOnce()
    {
        const QString path = Folder() + "/data.xml";
        CDataManager* store = CDataManager::Instance();
        QCOMPARE(store->SaveDataFile(), 0);
        Notices();
        const QByteArray before = TestTree::ProgramTree::ReadFile(path);
        QVERIFY(before.contains("Name=\"Yard\""));
        DevicePagePorts ports = DevicePage::WithDefaults(DevicePagePorts());
        ports.ask = [](const QString&, const QString&, bool, int) { return 1; };
        CDeviceAddPage page(nullptr, ports);
        page.resize(1000, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.slot_selOrg(1);
        QTableWidget* table = page.DeviceTable();
        int row = -1;
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 0) && table->item(r, 0)->text() == QStringLiteral("Yard"))
                row = r;
        QVERIFY(row >= 0);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                          table->visualItemRect(table->item(row, 0)).center());
        QVERIFY(m_drive.Fill());
        QTest::mouseClick(page.findChild<QAbstractButton*>(QStringLiteral("m_btnDel")), Qt::LeftButton); // Delete
        DEVICE_INFO gone;
        QVERIFY(!store->CopyDevice(kYard, gone));
        // Said well before the catalogue's timed save would come.
        QVERIFY2(CatalogueNoticeComes(SaveFailureWords(path, FileCause::Full) + QLatin1Char(' ')
                                      + Text("System.Catalogue kept")),
                 "the kept words come at once");
        QCOMPARE(TestTree::ProgramTree::ReadFile(path), before);
        m_drive.Empty();
        QVERIFY2(CatalogueNoticeComes(Text("System.Catalogue saved again").arg(ShownPath(path))),
                 "written by itself once there is room");
        QVERIFY(!TestTree::ProgramTree::ReadFile(path).contains("Name=\"Yard\""));
    }

    // A channel taken out of a video group on a full drive (as the live
    // tree's menu does): said at once, and written by itself at once when
    // there is room, not at the catalogue's timed save.
    void videoGroupMemberRemovalWrittenAtOnce()
    {
        const QString path = Folder() + "/data.xml";
        CDataManager* store = CDataManager::Instance();
        ORG_INFO org{};
        org.OrgType = ORG_TYPE_VIDEO_GROUP;
        qstrncpy(org.OrgName, "Watch", sizeof(org.OrgName));
        QVERIFY(store->AddGroup(org) > 0);
        QCOMPARE(store->AddVideoGroupChannel(kGate, org.ID, 0), 0);
        QCOMPARE(store->SaveDataFile(), 0);
        Notices();
        const QByteArray before = TestTree::ProgramTree::ReadFile(path);
        const QByteArray member = "<Video ID=\"" + QByteArray::number(kGate) + "\" ChannelNo=\"0\" OrgID=\""
                                  + QByteArray::number(org.ID) + '"';
        QVERIFY(before.contains(member));
        QVERIFY(m_drive.Fill());
        QCOMPARE(store->RemoveVideoGroupChannel(kGate, org.ID, 0), 0);
        QVERIFY2(CatalogueNoticeComes(SaveFailureWords(path, FileCause::Full) + QLatin1Char(' ')
                                      + Text("System.Catalogue kept")),
                 "the kept words come at once");
        QCOMPARE(TestTree::ProgramTree::ReadFile(path), before);
        m_drive.Empty();
        QVERIFY2(CatalogueNoticeComes(Text("System.Catalogue saved again").arg(ShownPath(path))),
                 "written by itself once there is room");
        const QByteArray after = TestTree::ProgramTree::ReadFile(path);
        QVERIFY(after.contains("OrgName=\"Watch\""));
        QVERIFY(!after.contains(member));
    }

    // Tour plans → a new tour named and saved with its button, the drive
    // full: no "tour added", the scheme without it; room again: saved.
    void tourPlanSave()
    {
        const QString path = Folder() + "/MonitorScheme.xml";
        const QByteArray before = TestTree::ProgramTree::ReadFile(path);
        QVERIFY(before.contains("Lobby"));
        CBusManagePage shell;
        shell.resize(1200, 700);
        shell.show();
        shell.ToolBox()->setCurrentItem(0);
        auto* list = qobject_cast<CMonitorTaskList*>(shell.EntryWidget(BUS_PAGE_TOURPLAN));
        auto* editor = qobject_cast<CMonitorPlanWidget*>(shell.Page(BUS_PAGE_TOURPLAN));
        QVERIFY(list && editor);
        list->newItem();
        editor->NameEdit()->setText(QStringLiteral("Night"));
        QVERIFY(m_drive.Fill());
        editor->SaveCurrentButton()->click();
        QCOMPARE(m_prompts, QStringList{Words(path, "Tip.Save monitor task failed!")});
        QCOMPARE(TestTree::ProgramTree::ReadFile(path), before);
        QCOMPARE(Notices(), QStringList());
        XMLMonitorScheme* scheme = CDataManager::Instance()->MonitorScheme();
        QVERIFY(!scheme->FindTaskByName("Night"));
        QCOMPARE(scheme->TaskCount(), 1);

        m_prompts.clear();
        m_drive.Empty();
        editor->SaveCurrentButton()->click();
        QCOMPARE(m_prompts, QStringList());
        QVERIFY(TestTree::ProgramTree::ReadFile(path).contains("name=\"Night\""));
        QVERIFY(scheme->FindTaskByName("Night"));
        const QStringList notices = Notices();
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].endsWith("[Night]"), qPrintable(notices[0]));
    }

    // Devices → Add group, twice, on a full drive, with the saves the
    // client makes (its own thread's, woken by each change, and the
    // close's): data.xml stays as it was; the operator hears once that the
    // change is kept, and once that it is saved again when there is room.
    // The file then holds both. The thread's timed checks are an hour apart
    // here, so that the save once there is room is the close's.
    void catalogueWaitsForRoom()
    {
        const QString path = Folder() + "/data.xml";
        const QByteArray before = TestTree::ProgramTree::ReadFile(path);
        CDataManager* store = CDataManager::Instance();
        XMLDeviceInfo* file = store->DataFile();
        file->SetCheckInterval(3600 * 1000);
        struct Cadence {
            XMLDeviceInfo* file;
            ~Cadence() { file->SetCheckInterval(1000); }
        } cadence{file};
        int checks = file->CheckCount();
        file->Kick();
        QVERIFY(WaitUntil([&] { return file->CheckCount() > checks; }, 10000));
        QVERIFY(m_drive.Fill());
        for (const char* name : {"North", "South"}) {
            ORG_INFO org{};
            qstrncpy(org.OrgName, name, sizeof(org.OrgName));
            checks = file->CheckCount();
            QVERIFY(store->AddGroup(org) > 0);
            // The thread's try, woken by the change, is made and refused.
            QVERIFY(WaitUntil([&] { return file->CheckCount() > checks; }, 10000));
            QCOMPARE(store->SaveDataFile(), int(XML_FILE_ERROR));
        }
        QCOMPARE(TestTree::ProgramTree::ReadFile(path), before);
        QCOMPARE(Notices(), QStringList{SaveFailureWords(path, FileCause::Full) + QLatin1Char(' ')
                                        + Text("System.Catalogue kept")});
        m_drive.Empty();
        QCOMPARE(store->SaveDataFile(), 0);
        QCOMPARE(Notices(), QStringList{Text("System.Catalogue saved again").arg(ShownPath(path))});
        const QByteArray after = TestTree::ProgramTree::ReadFile(path);
        QVERIFY(after.contains("OrgName=\"North\"") && after.contains("OrgName=\"South\""));
        QCOMPARE(store->SaveDataFile(), 0);
        QCOMPARE(Notices(), QStringList());
    }

    // The store's own save thread writes a change that waited by itself,
    // once there is room, and says so.
    void catalogueThreadWritesOnceThereIsRoom()
    {
        const QString path = Folder() + "/own.xml";
        QStringList told;
        std::mutex toldMutex;
        qint64 now = 0;
        std::mutex clockMutex;
        {
            XMLDeviceInfo catalogue;
            catalogue.SetPath(path.toUtf8());
            catalogue.SetTell([&](const QString& text) {
                std::lock_guard<std::mutex> lock(toldMutex);
                told << text;
            });
            catalogue.SetClock([&] {
                std::lock_guard<std::mutex> lock(clockMutex);
                return now;
            });
            catalogue.Start();
            QVERIFY(m_drive.Fill());
            ORG_INFO org{};
            qstrncpy(org.OrgName, "East", sizeof(org.OrgName));
            QCOMPARE(catalogue.AddGroup(org), 0);
            catalogue.SaveSoon();
            catalogue.Kick();
            QVERIFY(WaitUntil([&] { return catalogue.IsWaitingForRoom(); }, 10000));
            QVERIFY(!QFileInfo::exists(path));
            m_drive.Empty();
            {
                std::lock_guard<std::mutex> lock(clockMutex);
                now += XMLDeviceInfo::SaveDelayMs;
            }
            catalogue.Kick();
            QVERIFY(WaitUntil([&] { return !catalogue.IsChanged(); }, 10000));
            QVERIFY(catalogue.Stop());
        }
        QVERIFY(TestTree::ProgramTree::ReadFile(path).contains("OrgName=\"East\""));
        std::lock_guard<std::mutex> lock(toldMutex);
        QCOMPARE(told.size(), 2);
        QVERIFY2(told[0].startsWith(SaveFailureWords(path, FileCause::Full)), qPrintable(told[0]));
        QCOMPARE(told[1], Text("System.Catalogue saved again").arg(ShownPath(path)));
    }
};

SMALL_DRIVE_TEST_MAIN(TestPlansFullDrive)
#include "tst_plans_full_drive.moc"
