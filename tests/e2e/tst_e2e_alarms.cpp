// Alarms end to end on a display, in this process through the main window's
// real start (adapters, logic layer, grids), against devsim (cam1 with an
// alarm input, cam2): the business page links motion on cam1 channel 1 to
// cam2 in window "2" of the alarm video with picture and sound, and saves
// (alarmlink.xml keeps its "AlarmSet" block). devsim raises motion on cam1:
// the notice window's motion tab gets a red top row and the bar rolls the
// motion text; the pop-up plays cam2 in window 1; the sound plays and a
// picture is written. A click acknowledges the row; the search finds the
// alarm and the login line. Grabs, the log database and report.json go to
// $VANTOR_E2E_OUT/alarms.
#include "tests/common/RecordIndex.h"
#include "tests/common/ProgramTree.h"
#include "core/Tr.h"
#include "tests/common/WaitUntil.h"
#include "tests/dialogs/DialogTestUtil.h"
#include "tests/e2e/ClientProcess.h"
#include "tests/e2e/VideoChecks.h"
#include "tests/e2e/InProcessClient.h"

#include "app/MainWidget.h"
#include "app/TipsDlg.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/LogDb.h"
#include "core/PlayWndInfo.h"
#include "pages/alarms/AddAlarmSourceDlg.h"
#include "pages/alarms/AlarmLinkagePage.h"
#include "pages/alarms/AlarmNoticeBar.h"
#include "pages/alarms/AlarmNoticeWidget.h"
#include "pages/alarms/AlarmPagePorts.h"
#include "pages/alarms/AlarmSourceList.h"
#include "pages/live/MyDeviceListModel.h"
#include "pages/shell/AlarmSound.h"
#include "pages/shell/AlarmVideoDlg.h"
#include "pages/shell/AlarmVideoGrid.h"
#include "pages/shell/BusManagePage.h"
#include "pages/shell/PageWiring.h"
#include "ui_AddAlarmSourceDlg.h"
#include "ui_AlarmLinkagePage.h"
#include "ui_AlarmNoticeWidget.h"
#include "widgets/KitColours.h"
#include "widgets/PushButton.h"
#include "widgets/ToolBox.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QSet>
#include <QTableWidget>
#include <QTreeView>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// Both cameras use the password "pw", which linkNoticeSearch repeats in the profile, and their ids
// are the keys devicePort and RaiseMotion use, so a change here must be made there as well.
const char kScenario[] = R"({
  "address": "127.0.0.1",
  "keepAliveTimeoutMs": 20000,
  "devices": [
    {"id": "cam1", "kind": "ravn", "name": "Cam1", "user": "admin", "password": "pw", "channels": 1,
     "alarmInputs": 1},
    {"id": "cam2", "kind": "ravn", "name": "Cam2", "user": "admin", "password": "pw", "channels": 1}
  ]
})";
const char kPassword[] = "e2eAlarm1";
// Step 1 looks for these two numbers as literals in the saved file (DevID="10" and DevID="11"), so
// they cannot be changed here alone.
const int kCam1 = 10;
const int kCam2 = 11;
// Compared with the saved file byte for byte, line break and indentation included: the text has to
// match the layout in which the client writes the block, and its spelling has to stay as it is.
const QByteArray kAlarmSet = "<AlarmSet>\n        <MotionDetecet Enable=\"1\" Sound=\"1\" Capture=\"0\" "
                             "SoundPath=\"\" Volume=\"80\" />\n    </AlarmSet>";

// Stands in for the alarm sound and only counts the calls, so no sound device is needed. The
// counter is atomic, so Play may come from another thread while the test polls it.
class RecordingSound : public IAlarmSound
{
public:
    void Play(const QString&) override { ++plays; }
    std::atomic<int> plays{0};
};

using E2e::GrabRect;
using E2e::GrabWidget;

// Pixels of the red of a notice not yet handled: red well above green and
// blue, as none of the window's other colours is.
int RedPixels(const QImage& img)
{
    // All three conditions must hold: (220, 60, 60) counts, since red exceeds the others by 160;
    // (255, 190, 190) does not, as 65 is too little; white and greys have no difference at all.
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c(img.pixel(x, y));
            n += (c.red() > 180 && c.red() - c.green() > 70 && c.red() - c.blue() > 70) ? 1 : 0;
        }
    return n;
}

// Channel 0 is the camera's first channel, the same one the link is saved for as Channel="0". The
// motion is switched on and not off again, so one run raises one alarm. True only when devsim
// answers with code 0.
bool RaiseMotion(const DevsimProcess& sim)
{
    Json::Value req;
    req["channel"] = 0;
    req["kind"] = "motion";
    req["on"] = true;
    return E2e::Control(sim, "alarm", "cam1", req)["code"].asInt() == 0;
}

} // namespace

class TestE2eAlarms : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    QString m_out;
    // Filled step by step and written in cleanupTestCase, so a run that fails halfway still
    // reports the values gathered until then.
    QJsonObject m_report;

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariable("DISPLAY").isEmpty());
        QVERIFY(m_sim.start(kScenario));
        m_out = E2e::OutFolder("alarms");
    }
    void cleanupTestCase()
    {
        // Written before the simulator is stopped, because a failed QVERIFY returns at once and
        // would lose the report.
        E2e::Report(m_out, m_report);
        QVERIFY(m_sim.stop());
    }

    void linkNoticeSearch()
    {
        TestTree::Profile p;
        p.users[0].password = QString::fromLatin1(kPassword);
        p.userSettings.insert("Alarm/PopDialog", true);
        for (const char* id : {"cam1", "cam2"}) {
            TestTree::Device d;
            const bool first = QByteArray(id) == "cam1";
            d.id = first ? kCam1 : kCam2;
            d.name = QString::fromLatin1(id);
            // The port is known only once the simulator runs, so initTestCase has to come first.
            d.port = m_sim.devicePort(id);
            d.password = QStringLiteral("pw");
            d.alarmInputs = first ? 1 : 0;
            p.devices << d;
        }
        // The file starts with the AlarmSet block alone and no AlarmDevice, so a link found in it
        // later can only come from the page's save.
        p.alarmLinks = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<AlarmLink>\n    " + kAlarmSet + "\n</AlarmLink>\n";
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(p, true));
        const QString pictures = tree.Root() + "/pictures";
        QVERIFY(QDir().mkpath(pictures));
        // The client's record index lies in "../User" beside this program,
        // as beside the real one: a fresh one.
        QVERIFY(RecordIndex::StartAfresh(QCoreApplication::applicationDirPath()));
        // Shared with the installed ports: the pop-up plays through it while the test keeps its
        // own hold to read the count.
        auto sound = std::make_shared<RecordingSound>();
        E2e::InProcessClient client;
        // Before the window is built: the picture folder, the pop-up's sound
        // and the add-source dialog's choice (cam1, its first channel, OK).
        const auto prepare = [&] {
            CDataManager* store = CDataManager::Instance();
            store->m_settings.PicturePath = pictures;
            store->SaveSettings();
            AlarmVideoPorts videoPorts;
            videoPorts.sound = sound;
            CAlarmVideoDlg::InstallPorts(videoPorts);
            AlarmPagePorts alarmPorts;
            // Takes the place of running the dialog: it fills the form, calls the OK slot itself
            // and returns the result, so the click in step 1 does not wait for a user. The camera
            // is found by its id, not by its place in the list.
            alarmPorts.runAddSource = [](CAddAlarmSourceDlg& dialog) {
                Ui::CAddAlarmSourceDlg* ui = dialog.Form();
                ui->m_cmbDevice->setCurrentIndex(ui->m_cmbDevice->findData(qlonglong(kCam1)));
                ui->m_cmbChannel->setCurrentIndex(0);
                dialog.slot_onOk();
                return dialog.result();
            };
            AlarmPages::InstallPorts(alarmPorts);
        };
        QVERIFY(client.Start(tree, "admin", QString::fromLatin1(kPassword), MainWidgetOptions(), 1, prepare));
        CMainWidget* window = client.Window();
        window->resize(1280, 900);
        window->LoginAllDevices();
        CDataManager* store = CDataManager::Instance();
        // Both cameras must be online before the steps: cam1 raises the alarm and cam2 delivers
        // the video.
        QVERIFY(WaitUntil([&] {
            return store->GetDeviceState(kCam1) == DEVICE_STATE_ONLINE && store->GetDeviceState(kCam2) == DEVICE_STATE_ONLINE;
        }, 60000));
        // A failed check inside RunSteps returns from RunSteps only, so the closing and the
        // removal of the ports below still run.
        RunSteps(window, tree, pictures, *sound);
        // Closed as the close button does, with the pop-up's window still open.
        QCOMPARE(client.Close(), 0);
        client.Stop();
        // The ports are installed through static calls and do not belong to the client object, so
        // they are replaced with empty ones once the client has stopped.
        CAlarmVideoDlg::InstallPorts(AlarmVideoPorts());
        AlarmPages::InstallPorts(AlarmPagePorts());
        // The log as the run left it.
        const QString db = tree.UserRoot() + "/ProcessInfo.db";
        // QFile::copy does not overwrite, so a copy left by an earlier run has to go first.
        QFile::remove(m_out + "/alarm-ProcessInfo.db");
        QVERIFY2(QFile::copy(db, m_out + "/alarm-ProcessInfo.db"), qPrintable(db));
    }

private:
    // Not a slot, so QtTest does not run it as a test of its own. The steps build on each other:
    // the link saved in 1 is what the motion in 2 triggers, and 3 and 4 look at the notice and log
    // lines that followed.
    void RunSteps(CMainWidget* window, const TestTree::ProgramTree& tree, const QString& pictures, RecordingSound& sound)
    {
        // 1. The business page's alarm-link entry: the source, its camera.
        QTest::mouseClick(window->m_pTabBusiness, Qt::LeftButton);
        CBusManagePage* bus = window->m_pBusManagePage;
        QVERIFY(bus);
        // The entry is picked by its kind, so the order of the tool box does not matter.
        for (int i = 0; i < bus->ToolBox()->Count(); ++i)
            if (bus->KindOfItem(i) == BUS_PAGE_ALARMLINK)
                bus->ToolBox()->setCurrentItem(i);
        auto* list = qobject_cast<CAlarmSourceList*>(bus->EntryWidget(BUS_PAGE_ALARMLINK));
        auto* page = qobject_cast<CAlarmLinkagePage*>(bus->Page(BUS_PAGE_ALARMLINK));
        QVERIFY(list && page);
        list->NewItemButton()->click();
        QCOMPARE(list->count(), 1);
        QVERIFY(WaitUntil([&] { return page->isVisible(); }, 10000));
        Ui::CAlarmLinkagePage* ui = page->Form();
        QCOMPARE(ui->m_cmbAlarmType->currentData().toInt(), 1); // motion
        QTreeView* tree2 = ui->m_treeDevice;
        QStandardItem* cam2 = CMyDeviceListModel::Instance()->FindDeviceItem(kCam2, 1);
        QVERIFY(cam2 && cam2->rowCount() == 1);
        const QModelIndex channel = cam2->child(0)->index();
        QVERIFY(channel.isValid());
        // A row under a closed parent has an empty rectangle, and one scrolled out of view lies
        // outside the viewport, where the clicks below would miss it.
        tree2->expandAll();
        tree2->scrollTo(channel);
        const QRect cell = tree2->visualRect(channel);
        QVERIFY(!cell.isEmpty());
        QTest::mouseClick(tree2->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseDClick(tree2->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        // On failure the message gives the click point, the viewport's size, and the item found
        // there beside the one wanted, which tells a missed click from an ignored one.
        QVERIFY2(WaitUntil([&] { return ui->m_tableAlarm->rowCount() == 1; }, 5000),
                 qPrintable(QStringLiteral("at %1,%2 in %3x%4: %5 / %6")
                                .arg(cell.center().x()).arg(cell.center().y())
                                .arg(tree2->viewport()->width()).arg(tree2->viewport()->height())
                                .arg(tree2->indexAt(cell.center()).data().toString(), channel.data().toString())));
        QTableWidget* table = ui->m_tableAlarm;
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                          table->visualItemRect(table->item(0, 0)).center());
        QCOMPARE(page->CurrentRow(), 0);
        // Setting the index from code does not emit activated, so the signal is sent by hand as a
        // user's choice would. Index 2 shows "2" but is saved as window="1", counted from zero;
        // step 2 therefore looks at window 1.
        ui->m_cmbWndNo->setCurrentIndex(2);
        emit ui->m_cmbWndNo->activated(2);
        QCOMPARE(table->item(0, CAlarmLinkagePage::COL_WINDOW)->text(), QString("2"));
        QTest::mouseClick(ui->m_btnAlarmCap, Qt::LeftButton);
        QTest::mouseClick(ui->m_btnSound, Qt::LeftButton);
        QVERIFY(ui->m_btnAlarmCap->isChecked() && ui->m_btnSound->isChecked());
        QTest::mouseClick(ui->m_btnSave, Qt::LeftButton);
        const QImage linkage = GrabWidget(window);
        QVERIFY(linkage.save(m_out + "/alarm-linkage.png"));
        QVERIFY(E2e::DistinctColours(GrabWidget(page)) > 20);
        // Read right after the click without waiting, so the save has to be finished when the
        // button's handler returns.
        const QByteArray file = TestTree::ProgramTree::ReadFile(tree.UserDir("admin") + "/alarmlink.xml");
        const bool linkSaved = file.contains("<AlarmDevice DevID=\"10\" Channel=\"0\" ChannelType=\"0\">")
            && file.contains("<Policy DevID=\"11\" Channel=\"0\" window=\"1\"")
            && file.contains("Capture=\"1\" Sound=\"1\"");
        QVERIFY2(linkSaved, file.constData());
        QVERIFY2(file.contains(kAlarmSet), file.constData());
        m_report["linkSaved"] = linkSaved;
        m_report["alarmSetKept"] = file.contains(kAlarmSet);

        // 2. Motion on cam1: notice, bar, pop-up with cam2 in window 1,
        //    sound and picture.
        CAlarmNoticeWidget* notices = window->m_pAlarmNoticeWidget;
        QVERIFY(notices);
        QElapsedTimer sinceAlarm;
        const QString programFolder = QCoreApplication::applicationDirPath();
        // Taken before the alarm is raised, so that only a picture written after it counts as new.
        const QStringList picturesBefore = RecordIndex::Pictures(programFolder);
        QVERIFY(RaiseMotion(m_sim));
        sinceAlarm.start();
        QVERIFY2(WaitUntil([&] { return !notices->AlarmIds().empty(); }, 30000), "the notice arrives");
        m_report["noticeSeconds"] = sinceAlarm.elapsed() / 1000.0;
        CAlarmNoticeBar* bar = window->m_pAlarmNoticeBar;
        const QString motion = Tr("Alarm.Motion");
        QVERIFY(WaitUntil([&] { return bar->CurrentText().startsWith("[" + motion + "]"); }, 60000));
        CAlarmVideoDlg* popup = window->m_pAlarmVideoDlg;
        QVERIFY(popup);
        CPlayWndInfo* wnd1 = CAppContext::Instance()->AlarmWindow(1);
        // The window's state and device id tell which camera was opened, not that a picture
        // arrives; the grabs of its surface below check that.
        QVERIFY(WaitUntil([&] { return popup->isVisible() && wnd1->State() == 1 && wnd1->DevId() == kCam2; }, 60000));
        // Only this window's surface is grabbed, so changes elsewhere in the pop-up cannot pass
        // for video.
        QWidget* surface = popup->Grid()->Surface(1);
        QImage a, b;
        QVERIFY2(E2e::PlaysVideo(E2e::GrabOf(surface), a, b, 60000), "window 1 of the pop-up plays cam2");
        m_report["popupSeconds"] = sinceAlarm.elapsed() / 1000.0;
        QVERIFY(GrabWidget(popup).save(m_out + "/alarm-popup.png"));
        QVERIFY(WaitUntil([&] { return sound.plays.load() > 0; }, 30000));
        m_report["soundPlayed"] = sound.plays.load() > 0;
        // The linked picture, by the name the client's record index gives it.
        const QString picture = RecordIndex::WaitForNewPicture(programFolder, picturesBefore, 60000);
        QVERIFY2(!picture.isEmpty(), "the linked picture is taken");
        QCOMPARE(QFileInfo(picture).absolutePath(), QDir::cleanPath(pictures));
        m_report["pictures"] = RecordIndex::Pictures(programFolder).size() - picturesBefore.size();

        // 3. The notice window from the bar: a red motion row on top.
        QTest::mouseClick(bar->TextLabel(), Qt::LeftButton);
        QVERIFY(WaitUntil([&] { return notices->isVisible(); }, 10000));
        QTableWidget* rows = notices->Form()->m_tableAlarm;
        QVERIFY(WaitUntil([&] { return rows->rowCount() >= 1; }, 10000));
        QCOMPARE(notices->CurrentTab(), 0);
        QVERIFY(rows->item(0, 1)->text().endsWith(motion));
        QCOMPARE(rows->item(0, 1)->foreground().color(), KitColours::Warning());
        // Gives the window time to paint: the item's colour is already set, but the pixel count
        // needs it drawn.
        QTest::qWait(200);
        const QImage before = GrabWidget(notices);
        QVERIFY(before.save(m_out + "/alarm-notices.png"));
        QVERIFY2(RedPixels(before) > 20, "the red row is on the screen");
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::NoModifier, rows->visualItemRect(rows->item(0, 1)).center());
        // Handling the notice removes the item's own colour instead of setting another one, so the
        // role has to be empty.
        QVERIFY(!rows->item(0, 1)->data(Qt::ForegroundRole).isValid()); // the table's plain text
        QTest::qWait(200);
        // Exactly none may be left, which holds only while no other unhandled notice is on show.
        QCOMPARE(RedPixels(GrabWidget(notices)), 0);

        // 4. The search: the alarm of cam1, and the login line.
        Ui::CAlarmNoticeWidget* form = notices->Form();
        QTest::mouseClick(form->m_btnSearch, Qt::LeftButton);
        QVERIFY(form->widget_2->isVisible());
        form->m_cmbDevice->setCurrentIndex(notices->FindDeviceItem(kCam1));
        notices->slot_cmbDevChange(form->m_cmbDevice->currentIndex());
        // Type 1 is motion, the same value the link page's type list gave in step 1.
        form->m_cmbAlarmType->setCurrentIndex(form->m_cmbAlarmType->findData(1));
        QTest::mouseClick(form->m_btSearch, Qt::LeftButton);
        // The results appear in the same table as the notices, and the count is read straight
        // after the click, so the search has to be done by then.
        const int searchRows = rows->rowCount();
        QVERIFY(searchRows >= 1);
        QVERIFY(rows->item(0, 1)->text().contains("[cam1]"));
        m_report["searchRows"] = searchRows;
        QTest::mouseClick(form->m_radioOperate, Qt::LeftButton);
        QTest::mouseClick(form->m_btSearch, Qt::LeftButton);
        const int operationRows = rows->rowCount();
        QVERIFY(operationRows >= 1);
        // The login is expected in the last row: with 3 rows that is index 2. The check for at
        // least one row above keeps the index from becoming -1.
        QVERIFY(rows->item(operationRows - 1, 1)->text().contains("[admin]"));
        m_report["operationRows"] = operationRows;
        notices->hide();
    }
};

QTEST_MAIN(TestE2eAlarms)
#include "tst_e2e_alarms.moc"
