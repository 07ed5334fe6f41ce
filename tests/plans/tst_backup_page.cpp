// The backup-plan page with its camera rows, the week table and the
// time-section dialog, on a program tree's user with its backup models:
// the edge cases of loading and saving as one table, the rows, the bars,
// the dialog's rules, the restart question and the operation notice.
#include "tests/common/LogNotices.h"
#include "tests/common/ProgramTree.h"
#include "tests/dialogs/DialogTestUtil.h"
#include "tests/dialogs/LookChecks.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/FileCause.h"
#include "core/XmlBackupPlan.h"
#include "pages/plans/CameraItem.h"
#include "pages/plans/StorePlanPage.h"
#include "pages/plans/StorePlanTable.h"
#include "pages/plans/TimeSect.h"
#include "widgets/PictureButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QTimeEdit>
#include <QtTest>

#include <functional>

// Each test loads the two plan models from XML text, builds a page, table or dialog on them,
// drives it by slot calls and clicks, and compares files, model, rows or bars with expected
// values. The prompts and modal dialogs are replaced by the ports of the test class, so no test
// waits for an operator. All tests share one program tree and the singleton data manager and
// application context: initTestCase must log in and load first, init resets the shared state, and
// a test that changes a device or a path puts it back. The metatype lets a TimeSection be a column
// of the data tables.
Q_DECLARE_METATYPE(TimeSection)

namespace {

// These ids link three places that must agree: the devices created in initTestCase, the DevID
// values written as plain digits in the XML texts, and the tree nodes of cameraRows. Changing one
// here without the XML makes the loaded channels point at a device that is not in the store.
const int kGate = 10;      // "Gate", an IPC
const int kBare = 11;      // no name, address 127.0.0.9, 8 channels
const int kDvr = 12;       // a DVR (type 1)
const int kHall = 13;      // "Hall camera 5MP", an IPC: a label longer than a row

// Builds a section in one expression for table rows and comparisons. It checks nothing, so
// 24:00:00 and sections whose end lies before their begin can be made on purpose.
TimeSection Sect(int bh, int bm, int bs, int eh, int em, int es)
{
    TimeSection t;
    t.beginHour = bh;
    t.beginMinute = bm;
    t.beginSecond = bs;
    t.endHour = eh;
    t.endMinute = em;
    t.endSecond = es;
    return t;
}

// Expected texts are looked up by key in the loaded language rather than written out, so the
// checks hold whatever wording the language file gives.
QString Text(const QString& key)
{
    return CInitLanguage::Instance()->GetString(key);
}

} // namespace

// The fixture for all the tests. The closures made by Ports() capture this object, so they record
// into and read from the members below, and must not be called after the object is gone.
class TestBackupPage : public QObject
{
    Q_OBJECT

    TestTree::ProgramTree m_tree;
    // Prompt texts in the order they were asked. They add up within one test function or data row;
    // init() empties the list, so the expected sizes count from the start of that run.
    QStringList m_prompts;
    // What the replaced question returns: 1 stands for OK and 0 for Cancel. It is read at the
    // moment of the question, so a test may set it after the page is built.
    int m_answer = 1;
    // Plays the operator in a section dialog and returns the dialog's result. While it is empty, a
    // dialog that gets run ends at once with 0, as if cancelled.
    std::function<int(CTimeSect*)> m_dialog;

    QString User() const { return m_tree.UserDir(QStringLiteral("admin")); }
    TourBackupPorts Ports()
    {
        TourBackupPorts p;
        // Records the text and answers at once instead of opening a message box, which would block
        // the test run. The title and the other two arguments are ignored.
        p.ask = [this](const QString& text, const QString&, bool, int) {
            m_prompts << text;
            return m_answer;
        };
        // The cast is unchecked, so this port may only be given a CTimeSect. Another dialog class
        // run through it would be undefined behaviour.
        p.runDialog = [this](QDialog* d) { return m_dialog ? m_dialog(static_cast<CTimeSect*>(d)) : 0; };
        return p;
    }
    // The models as the files say, then a fresh page on them.
    std::unique_ptr<CStorePlanPage> PageOn(const QByteArray& backup, const QByteArray& periods)
    {
        // Both files are removed first, and an empty byte array then leaves its file absent rather
        // than empty. That is how a test asks for a user who has never saved a plan, and it keeps
        // the files of the previous row from being read.
        const QString b = User() + "/backup.xml", p = User() + "/backupPeriod.xml";
        QFile::remove(b);
        QFile::remove(p);
        if (!backup.isEmpty())
            TestTree::ProgramTree::WriteFile(b, backup);
        if (!periods.isEmpty())
            TestTree::ProgramTree::WriteFile(p, periods);
        CDataManager* store = CDataManager::Instance();
        // The model belongs to the singleton and outlives each page, so the channels and settings
        // of the previous test are dropped before the new file is read.
        store->BackupPlan()->Reset();
        store->BackupPlan()->Load(b.toUtf8().constData());
        store->BackupPeriodPlan()->Load(p.toUtf8().constData());
        TourBackup::InstallPorts(Ports());
        return std::unique_ptr<CStorePlanPage>(new CStorePlanPage);
    }
    // Hands over the log notices gathered so far. init() calls it and drops the result, so that
    // the notices counted in a test are its own.
    QList<QString> Events()
    {
        return TakeLogNotices();
    }

private slots:
    // The order matters: the tree must exist on disk before the services are pointed at it, and
    // the user must be set and pass the password check (0 means accepted) before LoadAll reads
    // that user's data.
    void initTestCase()
    {
        TestTree::Profile p;
        p.users[0].password = QStringLiteral("pagePw1");
        TestTree::Device gate;
        gate.id = kGate;
        gate.name = QStringLiteral("Gate");
        TestTree::Device bare;
        // This device gets no name on purpose, so that cameraRows can see a row label fall back to
        // the address.
        bare.id = kBare;
        bare.address = QStringLiteral("127.0.0.9");
        bare.channels = 8;
        bare.deviceType = 4;
        TestTree::Device dvr;
        dvr.id = kDvr;
        dvr.name = QStringLiteral("Recorder");
        dvr.deviceType = 1;
        dvr.channels = 4;
        TestTree::Device hall;
        hall.id = kHall;
        hall.name = QStringLiteral("Hall camera 5MP");
        p.devices << gate << bare << dvr << hall;
        QVERIFY(m_tree.Create(p));
        DialogTest::UseTree(m_tree);
        CDataManager* store = CDataManager::Instance();
        QVERIFY(store->SetLoginUser("admin"));
        QCOMPARE(store->CheckLoginPassword(QStringLiteral("pagePw1")), 0);
        store->LoadAll();
    }
    // Default ports replace the ones that capture this object before the services are dropped, so
    // no closure into the fixture stays installed.
    void cleanupTestCase()
    {
        TourBackup::InstallPorts(TourBackupPorts());
        DialogTest::DropServices();
    }
    // Runs before each test function and also before each row of a data table. The backup state
    // lives in the application context, and restartQuestion leaves it running or paused, so
    // without the reset here a later save could bring up an unexpected question.
    void init()
    {
        m_prompts.clear();
        m_answer = 1;
        m_dialog = nullptr;
        Events();
        CAppContext::Instance()->m_backupState = BACKUP_STOPPED;
    }

    // Load and save of the two models through the page.
    void loadAndSave_data()
    {
        // The first two columns are file contents, where empty means no file. The four lists hold
        // pieces of text that the saved files must or must not contain; an empty list checks
        // nothing, so each row names only what it is about.
        QTest::addColumn<QByteArray>("backup");
        QTest::addColumn<QByteArray>("periods");
        QTest::addColumn<QStringList>("savedBackup");    // lines the saved backup.xml holds
        QTest::addColumn<QStringList>("notInBackup");
        QTest::addColumn<QStringList>("savedPeriods");
        QTest::addColumn<QStringList>("notInPeriods");
        const QByteArray head = "<?xml version=\"1.0\" ?><BackupManager>";
        // Without files the page still saves a complete pair: the packet time falls back to 15, no
        // channel list is written, and the days 0 to 6 appear as weeks without a single period.
        QTest::newRow("nothing") << QByteArray() << QByteArray() << QStringList{"PacketTime=\"15\""}
                                 << QStringList{"ChannelS"}
                                 << QStringList{"WeekNo=\"0\"", "WeekNo=\"6\""} << QStringList{"Period"};
        // 28800 is 8 x 3600, so 08:00, and 86400 is 24:00, which must survive as it is and not
        // wrap to 0. The period is loaded with Status 0 and comes back with Status 2, so the
        // status is not carried over from the file.
        QTest::newRow("to the end of the day")
            << QByteArray() << head + "<Weeks><Week WeekNo=\"1\"><Period Status=\"0\" StartTime=\"28800\" EndTime=\"86400\" /></Week></Weeks></BackupManager>"
            << QStringList() << QStringList()
            << QStringList{"<Period Status=\"2\" StartTime=\"28800\" EndTime=\"86400\" />"} << QStringList();
        // A period whose start equals its end (100 to 100) or lies after it (7200 to 3600) is
        // dropped, while its day stays in the file. Days count from 0 to 6, so WeekNo 7 is dropped
        // together with its valid period.
        QTest::newRow("empty and backwards periods")
            << QByteArray() << head + "<Weeks><Week WeekNo=\"2\"><Period Status=\"2\" StartTime=\"100\" EndTime=\"100\" />"
                                      "<Period Status=\"2\" StartTime=\"7200\" EndTime=\"3600\" /></Week>"
                                      "<Week WeekNo=\"7\"><Period Status=\"2\" StartTime=\"0\" EndTime=\"60\" /></Week></Weeks></BackupManager>"
            << QStringList() << QStringList() << QStringList{"WeekNo=\"2\""}
            << QStringList{"StartTime=\"100\"", "StartTime=\"7200\"", "WeekNo=\"7\""};
        QByteArray eight = head + "<Weeks><Week WeekNo=\"3\">";
        // Eight one-minute periods, one at the start of each hour from 00:00 to 07:00. Number i
        // starts at i x 3600 seconds, so the sixth (i = 5) starts at 18000 and the two beyond it
        // at 21600 and 25200.
        for (int i = 0; i < 8; ++i)
            eight += QStringLiteral("<Period Status=\"2\" StartTime=\"%1\" EndTime=\"%2\" />").arg(i * 3600).arg(i * 3600 + 60).toUtf8();
        eight += "</Week></Weeks></BackupManager>";
        QTest::newRow("eight periods keep six") << QByteArray() << eight << QStringList() << QStringList()
                                                << QStringList{"StartTime=\"18000\""} << QStringList{"StartTime=\"21600\"", "StartTime=\"25200\""};
        // Kept as loaded: a packet time the combo lacks, and entries of
        // other types; Cover 5 is saved as 1.
        for (int packet : {15, 30, 45, 60, 20, 64})
            QTest::newRow(qPrintable(QStringLiteral("packet time %1").arg(packet)))
                << head + QStringLiteral("<Maininfo Name=\"plan\" PacketTime=\"%1\" Cover=\"5\" Reservetime=\"7\" Linkpackettime=\"1000\" />"
                                         "</BackupManager>").arg(packet).toUtf8()
                << QByteArray()
                << QStringList{QStringLiteral("PacketTime=\"%1\"").arg(packet), "Cover=\"1\"", "Linkpackettime=\"1000\"",
                               "Reservetime=\"7\"", "Name=\"plan\""}
                << QStringList() << QStringList() << QStringList();
        // Broken files: what was read before a channel without its name shows
        // and is saved; a period file that is no XML gives no sections.
        QTest::newRow("broken files")
            << head + "<ChannelS><Channel DevID=\"10\" ChannelNo=\"0\" Name=\"a\" channeltype=\"2\" />"
                      "<Channel DevID=\"11\" ChannelNo=\"1\" channeltype=\"2\" />"
                      "<Channel DevID=\"11\" ChannelNo=\"2\" Name=\"c\" channeltype=\"2\" /></ChannelS></BackupManager>"
            << QByteArray("<BackupManager><Weeks><Week WeekNo=\"1\"><Period Status")
            << QStringList{"DevID=\"10\" ChannelNo=\"0\""} << QStringList{"DevID=\"11\""}
            << QStringList() << QStringList{"Period"};
        // Names are written anew from type and number: "x" with type 3 and number 2 becomes Port2,
        // and "y" with type 2 and number 0 becomes Channel0. Device 77 is not in the store, so its
        // channel is not saved.
        QTest::newRow("channel types")
            << head + "<ChannelS><Channel DevID=\"10\" ChannelNo=\"2\" Name=\"x\" channeltype=\"3\" />"
                      "<Channel DevID=\"10\" ChannelNo=\"1\" Name=\"Alarm1\" channeltype=\"1\" />"
                      "<Channel DevID=\"10\" ChannelNo=\"0\" Name=\"y\" channeltype=\"2\" />"
                      "<Channel DevID=\"77\" ChannelNo=\"0\" Name=\"gone\" channeltype=\"2\" /></ChannelS></BackupManager>"
            << QByteArray()
            << QStringList{"Name=\"Port2\" channeltype=\"3\"", "Name=\"Alarm1\" channeltype=\"1\"",
                           "Name=\"Channel0\" channeltype=\"2\""}
            << QStringList{"DevID=\"77\""} << QStringList() << QStringList();
    }
    // Saves straight after loading, without touching a control, so a difference between the texts
    // in and out comes from the load, the page or the save. On failure the whole saved file is
    // printed beside the missing or unwanted piece.
    void loadAndSave()
    {
        QFETCH(QByteArray, backup);
        QFETCH(QByteArray, periods);
        QFETCH(QStringList, savedBackup);
        QFETCH(QStringList, notInBackup);
        QFETCH(QStringList, savedPeriods);
        QFETCH(QStringList, notInPeriods);
        auto page = PageOn(backup, periods);
        // One call writes both files, the plan and the week periods, so both are read back after
        // it.
        page->slot_SaveStoragePlan();
        const QString b = QString::fromUtf8(TestTree::ProgramTree::ReadFile(User() + "/backup.xml"));
        const QString p = QString::fromUtf8(TestTree::ProgramTree::ReadFile(User() + "/backupPeriod.xml"));
        for (const QString& s : savedBackup)
            QVERIFY2(b.contains(s), qPrintable(s + "\n" + b));
        for (const QString& s : notInBackup)
            QVERIFY2(!b.contains(s), qPrintable(s + "\n" + b));
        for (const QString& s : savedPeriods)
            QVERIFY2(p.contains(s), qPrintable(s + "\n" + p));
        for (const QString& s : notInPeriods)
            QVERIFY2(!p.contains(s), qPrintable(s + "\n" + p));
        // The space after the word keeps the enclosing Weeks element out of the count. Seven days
        // are expected in each case, including those where the period file was absent or broken.
        QCOMPARE(p.count("<Week "), 7);
        // Saved and logged; nothing asked while no backup program runs.
        QVERIFY(m_prompts.isEmpty());
        // Comparing the whole list, not just looking for the text, also shows that one save logs
        // exactly one notice.
        QCOMPARE(Events(), QList<QString>{Text("Tip.Edit backup configure!")});
    }

    // 08:00 to 24:00 loads back as it was saved; slots 0 and 3 keep their
    // index in the model.
    void sectionsRoundTrip()
    {
        // Starts with no files, so what the model and the saved file hold afterwards comes only
        // from the two sections set here.
        auto page = PageOn(QByteArray(), QByteArray());
        WeekSectionTable* week = page->Table()->WeekTable(true);
        week->day[1][0] = Sect(8, 0, 0, 24, 0, 0);
        week->day[1][3] = Sect(1, 0, 0, 2, 0, 0);
        page->slot_SaveStoragePlan();
        CXmlBackupWeek* monday = CDataManager::Instance()->BackupPeriodPlan()->FindWeek(1);
        // The gap must remain in the model: slot 1 stays empty between the used slots 0 and 3.
        QVERIFY(monday && monday->FindPeriod(0) && monday->FindPeriod(3) && !monday->FindPeriod(1));
        QCOMPARE(monday->FindPeriod(0)->EndTime, 86400);
        // The saved text is read before PageOn runs, because PageOn removes the file and writes it
        // again from this copy.
        auto again = PageOn(QByteArray(), TestTree::ProgramTree::ReadFile(User() + "/backupPeriod.xml"));
        const WeekSectionTable* loaded = again->Table()->WeekTable(false);
        QVERIFY(loaded->day[1][0] == Sect(8, 0, 0, 24, 0, 0));
        // The section saved from slot 3 comes back in slot 1. Loading fills the slots in file
        // order, so empty slots between sections do not survive a reload.
        QVERIFY(loaded->day[1][1] == Sect(1, 0, 0, 2, 0, 0));
        // Monday is day 1, so y is 27 + 30 = 57. A whole day is 539 pixels wide from x = 36: 08:00
        // lies at 36 + 539 x 8 / 24 = 215.67, cut to 215, and 16 hours give 359.33, cut to 359.
        // The bar is there after loading, with no call to SetPaintRect from here.
        QCOMPARE(again->Table()->BarRect(1, 0), QRect(215, 57, 359, 30));
    }

    // The restart question only while a backup program runs; Cancel still
    // saves and logs; OK asks for the restart.
    void restartQuestion_data()
    {
        // Two separate counts are needed: "asked" is the number of questions and "restarts" the
        // number of signals. With Cancel they differ, one question and no signal.
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("restarts");
        QTest::newRow("stopped") << int(BACKUP_STOPPED) << 1 << 0 << 0;
        QTest::newRow("running, OK") << int(BACKUP_RUNNING) << 1 << 1 << 1;
        QTest::newRow("paused, Cancel") << int(BACKUP_PAUSED) << 0 << 1 << 0;
    }
    void restartQuestion()
    {
        QFETCH(int, state);
        QFETCH(int, answer);
        QFETCH(int, asked);
        QFETCH(int, restarts);
        auto page = PageOn(QByteArray(), QByteArray());
        QSignalSpy spy(page.get(), &CStorePlanPage::sig_SendBackUpProgressInfo);
        // Set only after the page exists, so the page has to look at the state when it saves and
        // cannot rely on a value taken at construction.
        CAppContext::Instance()->m_backupState = state;
        m_answer = answer;
        page->slot_SaveStoragePlan();
        QCOMPARE(m_prompts.size(), asked);
        QCOMPARE(spy.size(), restarts);
        // The signal's arguments may only be read when one was sent; indexing an empty spy would
        // be out of range. The restart request carries the value 4.
        if (restarts)
            QCOMPARE(spy[0][0].toInt(), 4);
        // One notice in each case, so the save is logged whatever the answer to the question was.
        QCOMPARE(Events().size(), 1);
    }

    // A file that cannot be written: the operator is told, nothing logged
    // and no restart asked.
    void failedSaveIsReported()
    {
        auto page = PageOn(QByteArray(), QByteArray());
        // A running backup program would bring up the restart question after a good save. The
        // single expected prompt below therefore also shows that a failed save stops before that
        // question.
        CAppContext::Instance()->m_backupState = BACKUP_RUNNING;
        const QString b = User() + "/backup.xml";
        QFile::remove(b);
        // A directory at the file's path makes the write fail without depending on file
        // permissions, which a privileged user would bypass.
        QVERIFY(QDir().mkpath(b));   // a folder where the file goes
        page->slot_SaveStoragePlan();
        QCOMPARE(m_prompts, QStringList{SaveFailureWords(b, FileCause::InputOutput) + " "
                                        + Text("Tip.Save backup configure failed!")});
        QVERIFY(Events().isEmpty());
        // The folder has to go, since PageOn clears the path with QFile::remove, which does not
        // delete directories, and later tests need to write there. rmdir succeeds only on an empty
        // folder, so it also shows that nothing was put inside.
        QVERIFY(QDir().rmdir(b));
    }

    // The camera rows: what a double click adds, the refusal of a listed
    // channel, labels, removal and relabelling.
    void cameraRows()
    {
        auto page = PageOn("<?xml version=\"1.0\" ?><BackupManager><ChannelS>"
                           "<Channel DevID=\"11\" ChannelNo=\"3\" Name=\"Channel3\" channeltype=\"2\" />"
                           "<Channel DevID=\"11\" ChannelNo=\"3\" Name=\"Channel3\" channeltype=\"2\" />"
                           "</ChannelS></BackupManager>",
                           QByteArray());
        // The file lists the same channel twice and both entries get a row. The refusal of a
        // listed channel applies to adding by double click, not to loading.
        QCOMPARE(page->Rows().size(), 2);
        // The device has no name, so the label starts with its address. Channel numbers count from
        // 0 in the file and from 1 in the label, so ChannelNo 3 shows as 4.
        QCOMPARE(page->Rows()[0]->Name(), QStringLiteral("127.0.0.9_4"));
        QStandardItemModel model;
        // Makes a tree item of the given kind and returns its index. The model takes ownership of
        // the item and must outlive the index, which is why it is declared outside the lambda.
        auto node = [&](int kind, int id, int channel) {
            auto* item = new QStandardItem(QStringLiteral("n"));
            Tree_Item_Node n;
            n.NodeType = uint32_t(kind);
            n.ID = uint32_t(id);
            n.ChannelNo = uint32_t(channel);
            SetItemNode(item, n);
            model.appendRow(item);
            return item->index();
        };
        // The last two numbers are totals after the click, not changes, since all clicks go to the
        // same page. The order of the entries therefore matters: a new one that adds a row or a
        // prompt shifts the totals of those after it.
        struct Click { int kind, id, channel; int rows; int prompts; };
        const Click clicks[] = {
            {NODE_GROUP, 1, 0, 2, 0},        // a group: nothing
            {NODE_ALARM_OUT, kGate, 0, 2, 0},
            {NODE_VG_GROUP, 1, 0, 2, 0},
            {NODE_VG_CHANNEL, kGate, 0, 2, 0},
            {NODE_DEVICE, kDvr, 0, 2, 0},    // a DVR device: nothing
            {NODE_DEVICE, 99, 0, 2, 0},      // not in the store: nothing
            {NODE_CHANNEL, kBare, 3, 2, 1},  // listed already: one message
            {NODE_DEVICE, kGate, 0, 3, 1},   // an IPC device: its channel 0
            {NODE_CHANNEL, kDvr, 1, 4, 1},
            {NODE_CHANNEL, kDvr, 2, 5, 1},
        };
        for (const Click& c : clicks) {
            page->slot_DbClickDeviceTree(node(c.kind, c.id, c.channel));
            QCOMPARE(page->Channels().size(), c.rows);
            QCOMPARE(m_prompts.size(), c.prompts);
        }
        // Exactly one prompt came up in the whole run, so the first entry is the refusal of the
        // channel that was already listed.
        QCOMPARE(m_prompts[0], Text("Tip.This channel has been added!"));
        // The list shows the last added first.
        QCOMPARE(page->Rows()[0]->Name(), QStringLiteral("Recorder_3"));
        // Recorder channels 1 and 2 were clicked in that order, so they stand in reverse as
        // Recorder_3 and Recorder_2, above the gate and the two rows from the file.
        QCOMPARE(page->Rows()[1]->Name(), QStringLiteral("Recorder_2"));
        QCOMPARE(page->Rows()[2]->Name(), QStringLiteral("Gate_1"));
        // Closing one of the recorder's rows, then renaming the recorder:
        // the other row follows the name.
        CCameraItem* second = page->Rows()[1];
        // Removes Recorder_2 and leaves four. Records and rows are both counted, because the page
        // keeps the two lists in step. The pointer to the closed row must not be used after this.
        QTest::mouseClick(second->CloseButton(), Qt::LeftButton);
        QCOMPARE(page->Channels().size(), 4);
        QCOMPARE(page->Rows().size(), 4);
        // Editing the store alone is not what the test relies on to change the label;
        // slot_UpdateDevice on the next line tells the page which device to relabel.
        CDataManager::Instance()->EditDevice(kDvr, [](DEVICE_INFO& d) { DEVICE_INFO::SetText(d.DevName, "Yard"); });
        page->slot_UpdateDevice(kDvr);
        QCOMPARE(page->Rows()[0]->Name(), QStringLiteral("Yard_3"));
        // A channel listed twice: closing one row removes one record.
        QTest::mouseClick(page->Rows().last()->CloseButton(), Qt::LeftButton);
        // Recorder_3, Gate_1 and one of the two equal entries remain. The count below makes sure
        // that closing a row did not remove its twin, which has the same device and channel.
        QCOMPARE(page->Channels().size(), 3);
        int bare = 0;
        for (const BackupChannelRecord& r : page->Channels())
            bare += r.device == kBare ? 1 : 0;
        QCOMPARE(bare, 1);
        // Runs the deletions still pending from deleteLater while the page is alive, without
        // waiting for the event loop to come round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The store is shared by all tests, so the device gets its old name back.
        CDataManager::Instance()->EditDevice(kDvr, [](DEVICE_INFO& d) { DEVICE_INFO::SetText(d.DevName, "Recorder"); });
    }

    // A label longer than its row's room (153 x 28, beside the camera
    // picture and the close button) ends in "…" and fits; the row's tool tip
    // keeps it whole; so again after a rename refreshes the label, and
    // whenever the row's width changes. The look checks find nothing cut.
    void longLabelsEndInAnEllipsis()
    {
        auto page = PageOn("<?xml version=\"1.0\" ?><BackupManager><ChannelS>"
                           "<Channel DevID=\"13\" ChannelNo=\"0\" Name=\"Channel0\" channeltype=\"2\" />"
                           "<Channel DevID=\"10\" ChannelNo=\"0\" Name=\"Channel0\" channeltype=\"2\" />"
                           "</ChannelS></BackupManager>",
                           QByteArray());
        page->resize(1000, 700);
        page->show();
        // The row widths are settled by the layout only once the window is shown, and the checks
        // below measure real pixels.
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QCOMPARE(page->Rows().size(), 2);
        // The gate is second in the file but first in the list, since rows stand in reverse order
        // of loading. Its short label is the control case that must not be shortened.
        CCameraItem* gate = page->Rows()[0];
        CCameraItem* hall = page->Rows()[1];
        // Why a row does not show its label as it should, or nothing.
        auto fault = [](CCameraItem* row, bool whole) -> QString {
            // Layout changes after a resize or a rename arrive as posted events, so they are
            // worked off before anything is measured.
            QCoreApplication::processEvents();
            auto* label = row->findChild<QLabel*>(QStringLiteral("name"));
            const QString shown = label->text();
            const int room = label->contentsRect().width();
            const int need = label->fontMetrics().horizontalAdvance(shown);
            // The tool tip is rich text. Passing it through a document gives back the plain words,
            // so markup or escaped characters in it do not disturb the comparison with the name.
            QTextDocument tip;
            tip.setHtml(row->toolTip());
            const QString ellipsis(QChar(0x2026));
            if (need > room)
                return QStringLiteral("\"%1\" is cut: needs %2 px, has %3").arg(shown).arg(need).arg(room);
            // The name has all the room beside the picture and the button.
            QLayout* layout = row->layout();
            const QMargins margins = layout->contentsMargins();
            // Picture, name and button stand side by side, so there are two gaps between them.
            // What is left of the row's width after margins, gaps, picture and button is what the
            // name should get; a narrower label would be shortened earlier than necessary.
            const int spare = row->width() - margins.left() - margins.right() - 2 * layout->spacing()
                - row->findChild<QLabel*>(QStringLiteral("label"))->sizeHint().width() - row->CloseButton()->width();
            if (label->width() < spare)
                return QStringLiteral("\"%1\" has %2 px of the %3 beside the picture and the close button")
                    .arg(shown).arg(label->width()).arg(spare);
            // QRect::right() is the last pixel inside the label, so being equal to the button's
            // left edge already means an overlap of one pixel.
            if (label->geometry().right() >= row->CloseButton()->geometry().left())
                return QStringLiteral("\"%1\" reaches under the close button").arg(shown);
            if (whole && shown != row->Name())
                return QStringLiteral("shows \"%1\", not \"%2\"").arg(shown, row->Name());
            // Dropping the last character takes off the ellipsis, and the rest must be the
            // beginning of the full name. A size above 4 demands at least four characters of the
            // name, so a label shrunk to little more than the ellipsis does not pass.
            if (!whole && !(shown.endsWith(ellipsis) && row->Name().startsWith(shown.chopped(1)) && shown.size() > 4))
                return QStringLiteral("shows \"%1\" for \"%2\"").arg(shown, row->Name());
            if (tip.toPlainText() != row->Name())
                return QStringLiteral("tool tip \"%1\" for \"%2\"").arg(tip.toPlainText(), row->Name());
            return QString();
        };
        QCOMPARE(hall->Name(), QStringLiteral("Hall camera 5MP_1"));
        QString why = fault(hall, false);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        why = fault(gate, true);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        Looks::Keys keys;
        QVERIFY(keys.Load(m_tree.Root() + QStringLiteral("/Language/English.ini")));
        Looks::Checker checker(keys);
        const QStringList faults = checker.CheckWindow(page.get(), QStringLiteral("backup page"));
        QStringList rowFaults;
        // The checker looks at the whole page, but only reports about the labels with the object
        // name "name" count here.
        for (const QString& f : faults)
            if (f.contains(QLatin1String("backup page: name ")))
                rowFaults << f;
        QVERIFY2(rowFaults.isEmpty(), qPrintable(rowFaults.join(QLatin1Char('\n'))));

        // Renamed: the refreshed label is cut again, or shown whole.
        CDataManager* store = CDataManager::Instance();
        // Works like a rename by the operator: the store first, then the slot. The row pointers
        // stay in use across these calls, so the page has to relabel a row in place and not
        // replace it.
        auto rename = [&](const char* name) {
            store->EditDevice(kHall, [name](DEVICE_INFO& d) { DEVICE_INFO::SetText(d.DevName, name); });
            page->slot_UpdateDevice(kHall);
        };
        rename("Hall camera 5MP north wing");
        QCOMPARE(hall->Name(), QStringLiteral("Hall camera 5MP north wing_1"));
        why = fault(hall, false);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // Short enough to fit, so the ellipsis of the longer name must disappear and not linger
        // from the previous text.
        rename("Hall");
        why = fault(hall, true);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // Brings the shortened case back and at the same time restores the name in the shared
        // store.
        rename("Hall camera 5MP");
        why = fault(hall, false);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // Wider, the whole label; narrow again, cut again.
        hall->resize(400, 28);
        why = fault(hall, true);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // Back to the normal row size, so the label must be worked out again from the full name.
        // Shortening the text already shown could never have given the whole label at 400 pixels.
        hall->resize(153, 28);
        why = fault(hall, false);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    // The bars of the week table.
    void bars_data()
    {
        // "after" is the section expected once the bars are worked out. It equals the input in
        // each row, because drawing must not correct or round what the operator entered.
        QTest::addColumn<int>("day");
        QTest::addColumn<TimeSection>("section");
        QTest::addColumn<QRect>("bar");
        QTest::addColumn<TimeSection>("after");
        const TimeSection whole = Sect(0, 0, 0, 24, 0, 0);
        QTest::newRow("whole day") << 0 << whole << QRect(36, 27, 539, 30) << whole;
        // Noon lies at 36 + 269.5, cut to 305, and half a day is 269.5 pixels wide, cut to 269.
        // Each day moves the bar down by 30 from 27, so day 1 is at 57 and day 6 at 207.
        QTest::newRow("noon to end") << 1 << Sect(12, 0, 0, 24, 0, 0) << QRect(305, 57, 269, 30) << Sect(12, 0, 0, 24, 0, 0);
        QTest::newRow("8 to 9") << 2 << Sect(8, 0, 0, 9, 0, 0) << QRect(215, 87, 22, 30) << Sect(8, 0, 0, 9, 0, 0);
        QTest::newRow("23 to 24") << 6 << Sect(23, 0, 0, 24, 0, 0) << QRect(552, 207, 22, 30) << Sect(23, 0, 0, 24, 0, 0);
        // One minute is 539 / 1440, about 0.37 pixels, so it is raised to one pixel to remain
        // visible.
        QTest::newRow("one minute") << 3 << Sect(10, 0, 0, 10, 1, 0) << QRect(260, 117, 1, 30) << Sect(10, 0, 0, 10, 1, 0);
        // Short sections show one pixel and stay as they are.
        QTest::newRow("30 seconds") << 3 << Sect(10, 0, 0, 10, 0, 30) << QRect(260, 117, 1, 30) << Sect(10, 0, 0, 10, 0, 30);
        QTest::newRow("20 seconds over a minute") << 3 << Sect(10, 0, 50, 10, 1, 10) << QRect(260, 117, 1, 30)
                                                  << Sect(10, 0, 50, 10, 1, 10);
        // An end before the begin gives a null rectangle, so no bar, yet the section itself stays
        // as entered.
        QTest::newRow("backwards") << 4 << Sect(10, 0, 0, 9, 0, 0) << QRect() << Sect(10, 0, 0, 9, 0, 0);
    }
    // Uses the table without a page and always slot 2, so the day alone decides the row of the
    // bar.
    void bars()
    {
        QFETCH(int, day);
        QFETCH(TimeSection, section);
        QFETCH(QRect, bar);
        QFETCH(TimeSection, after);
        CStorePlanTable table;
        QCOMPARE(table.size(), QSize(650, 265));
        QVERIFY(table.HasBackground());
        table.WeekTable(true)->day[day][2] = section;
        // The section was written straight into the table's data, so the bars have to be worked
        // out by hand before they are read.
        table.SetPaintRect();
        QCOMPARE(table.BarRect(day, 2), bar);
        QVERIFY(table.WeekTable(false)->day[day][2] == after);
        QCOMPARE(table.DayButton(day)->pos(), QPoint(582, 35 + 30 * day));
    }

    // The dialog's rules, each on a fresh dialog of Wednesday.
    void dialog_data()
    {
        // "result" serves twice: it is the number of finished signals after OK, and it decides
        // whether a prompt is expected. With 0 the dialog stays open, has asked once and has
        // stored nothing.
        QTest::addColumn<TimeSection>("loaded");
        QTest::addColumn<QTime>("begin");   // invalid: not edited
        QTest::addColumn<QTime>("end");
        QTest::addColumn<int>("result");
        QTest::addColumn<TimeSection>("stored");
        const QTime none;
        // A time edit cannot hold 24:00, so it shows 23:59. Left unedited, the loaded 24:00 must
        // be stored again and not the 23:59 on display.
        QTest::newRow("end of day shown and kept") << Sect(8, 0, 0, 24, 0, 0) << none << none << 1 << Sect(8, 0, 0, 24, 0, 0);
        // An entered 23:59 means the end of the day and is stored as 24:00:00. The next row marks
        // the limit: 23:58 is stored as it stands.
        QTest::newRow("23:59 entered") << Sect(0, 0, 0, 0, 0, 0) << QTime(8, 0) << QTime(23, 59) << 1
                                       << Sect(8, 0, 0, 24, 0, 0);
        QTest::newRow("23:58 entered") << Sect(0, 0, 0, 0, 0, 0) << QTime(8, 0) << QTime(23, 58) << 1
                                       << Sect(8, 0, 0, 23, 58, 0);
        QTest::newRow("10:30 entered") << Sect(0, 0, 0, 0, 0, 0) << QTime(8, 0) << QTime(10, 30) << 1
                                       << Sect(8, 0, 0, 10, 30, 0);
        // The 20 seconds must not be lost just because the dialog was opened and confirmed without
        // an edit.
        QTest::newRow("seconds kept unedited") << Sect(8, 0, 0, 10, 30, 20) << none << none << 1 << Sect(8, 0, 0, 10, 30, 20);
        QTest::newRow("begin after end") << Sect(0, 0, 0, 0, 0, 0) << QTime(10, 0) << QTime(9, 0) << 0
                                         << Sect(0, 0, 0, 0, 0, 0);
        // Equal times are accepted here without a prompt, unlike a begin after the end. Loading is
        // stricter and drops such a period.
        QTest::newRow("begin equals end") << Sect(0, 0, 0, 0, 0, 0) << QTime(10, 0) << QTime(10, 0) << 1
                                          << Sect(10, 0, 0, 10, 0, 0);
        // A begin of 24:00 cannot be kept and is stored as 23:59:59, the last second of the day,
        // while the end stays 24:00:00.
        QTest::newRow("begin at the end of day") << Sect(24, 0, 0, 24, 0, 0) << none << none << 1
                                                 << Sect(23, 59, 59, 24, 0, 0);
    }
    void dialog()
    {
        QFETCH(TimeSection, loaded);
        QFETCH(QTime, begin);
        QFETCH(QTime, end);
        QFETCH(int, result);
        QFETCH(TimeSection, stored);
        CTimeSect dlg;
        dlg.SetPorts(Ports());
        TimeSection day[kDaySections];
        day[3] = loaded;
        // The sections are handed over first, then the week to write into together with the day
        // being edited. Slot 3 of day 3 is used throughout this test.
        dlg.SetDaySections(day);
        WeekSectionTable week;
        dlg.SetWeek(&week, 3);
        // Read before any edit, so this is purely how the dialog shows a loaded 24:00.
        if (loaded.endHour == 24)
            QCOMPARE(dlg.EndEdit(3)->time().toString("HH:mm"), QStringLiteral("23:59"));
        if (begin.isValid()) {
            dlg.BeginEdit(3)->setTime(begin);
            dlg.EndEdit(3)->setTime(end);
        }
        QSignalSpy finished(&dlg, &QDialog::finished);
        dlg.OkButton()->click();
        QCOMPARE(finished.size(), result);
        QCOMPARE(m_prompts.size(), result ? 0 : 1);
        // For a refused entry the expected value is all zeros, the state of a fresh week, so this
        // also checks that a refusal writes nothing.
        QVERIFY(week.day[3][3] == stored);
        // Only the edited day was ticked.
        QVERIFY(week.day[2][3] == TimeSection());
    }

    // Day boxes: the edited day ticked and disabled; copy-all ticks the rest
    // and OK writes the sections into all seven days; ticking the six one by
    // one ticks copy-all, unticking one unticks it; Cancel writes nothing.
    void dialogDays()
    {
        CTimeSect dlg;
        dlg.SetPorts(Ports());
        TimeSection day[kDaySections];
        day[0] = Sect(8, 0, 0, 12, 0, 0);
        dlg.SetDaySections(day);
        WeekSectionTable week;
        dlg.SetWeek(&week, 3);
        // The edited day is disabled so that it cannot be left out of its own edit.
        QVERIFY(dlg.DayBox(3)->isChecked() && !dlg.DayBox(3)->isEnabled());
        // Day 3 is ticked already, so after these five one day is still missing and copy-all must
        // stay off each time. Day 6 then completes the week.
        for (int d : {0, 1, 2, 4, 5}) {
            dlg.DayBox(d)->click();
            QVERIFY(!dlg.CopyAllBox()->isChecked());
        }
        dlg.DayBox(6)->click();
        QVERIFY(dlg.CopyAllBox()->isChecked());
        dlg.DayBox(1)->click();
        QVERIFY(!dlg.CopyAllBox()->isChecked() && !dlg.CopyFlag(1));
        // Clicked while day 1 is unticked, so copy-all must fill in a partly ticked week and not
        // only an untouched one.
        dlg.CopyAllBox()->click();
        for (int d = 0; d < kWeekDays; ++d)
            QVERIFY(dlg.DayBox(d)->isChecked() && dlg.CopyFlag(d));
        dlg.OkButton()->click();
        for (int d = 0; d < kWeekDays; ++d)
            QVERIFY(week.day[d][0] == Sect(8, 0, 0, 12, 0, 0));
        // Cancel: nothing.
        CTimeSect other;
        WeekSectionTable untouched;
        other.SetDaySections(day);
        other.SetWeek(&untouched, 0);
        // The dialog holds a filled first section at this point, so finding the default section in
        // the week means Cancel held it back.
        other.CancelButton()->click();
        QVERIFY(untouched.day[0][0] == TimeSection());
    }

    // The table's day buttons edit through the dialog seam: OK with another
    // day ticked changes both rows; Cancel changes nothing.
    void editDayThroughTheSeam()
    {
        // Installed before the table is built, so that its day buttons open their dialog through
        // the port and not as a real modal window.
        TourBackup::InstallPorts(Ports());
        CStorePlanTable table;
        // Acts as the operator of the dialog that the table creates. It returns result() after the
        // click, which is what the blocking call would have returned, so the table can tell OK
        // from Cancel.
        m_dialog = [](CTimeSect* d) {
            d->BeginEdit(0)->setTime(QTime(6, 0));
            d->EndEdit(0)->setTime(QTime(7, 0));
            d->DayBox(5)->click();
            d->OkButton()->click();
            return d->result();
        };
        table.DayButton(0)->click();
        QVERIFY(table.WeekTable(false)->day[0][0] == Sect(6, 0, 0, 7, 0, 0));
        QVERIFY(table.WeekTable(false)->day[5][0] == Sect(6, 0, 0, 7, 0, 0));
        // The bar of day 5 must be refreshed although the button of day 0 was used. One hour is
        // 539 / 24 = 22.46 pixels, cut to 22.
        QCOMPARE(table.BarRect(5, 0).width(), 22);
        // Changes the begin before cancelling, so the unchanged 06:00 afterwards shows that the
        // edit was dropped, not merely that nothing was entered.
        m_dialog = [](CTimeSect* d) {
            d->BeginEdit(0)->setTime(QTime(1, 0));
            d->CancelButton()->click();
            return d->result();
        };
        table.DayButton(0)->click();
        QVERIFY(table.WeekTable(false)->day[0][0] == Sect(6, 0, 0, 7, 0, 0));
    }
};

// Supplies main() with the application object the widgets need, then runs the private slots of the
// class. The moc file is included after it because a class with Q_OBJECT that is declared in a
// source file needs its generated code in the same unit.
QTEST_MAIN(TestBackupPage)
#include "tst_backup_page.moc"
