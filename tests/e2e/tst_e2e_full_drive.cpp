// A full drive seen on the screen, end to end on a display, in this process
// through the main window's real start against devsim's cameras: the User
// folder on a small drive of the test's own (a tmpfs), filled to its last
// byte once the devices are online. Every step goes through the control the
// operator uses, every prompt is the real box on the screen (grabbed once
// exposed, its words checked by the gallery's look checks, OK pressed):
//   - Devices -> Add group: data.xml stays byte for byte; the notice bar
//     rolls the words that the change is kept (the file, the cause, what
//     becomes of it), on one line, whole; the drive emptied, the bar says
//     it is saved again and the file holds the group;
//   - Users -> Add (op1): the prompt names the file and the cause; no card,
//     no notice "Added user", userlist.xml byte for byte, no folder op1;
//   - Tour plans -> a new tour, "Save current": the prompt, no "Tour added"
//     notice, MonitorScheme.xml byte for byte;
//   - TV wall -> Save and Alarm linkage -> Save: the prompt, no restart
//     question, no save notice, the file byte for byte;
//   - the main window's close cross (its question answered OK) with a group
//     added on the full drive still pending: data.xml byte for byte, the log
//     says it stays as it was; the next start with room calls no file
//     damaged, leaves no .bad file and has every device and the group saved
//     before.
// Grabs and report.json go to $VANTOR_E2E_OUT/full_drive.
#include "tests/common/DebugLines.h"
#include "tests/common/ProgramTree.h"
#include "tests/common/SmallDrive.h"
#include "tests/common/StoredFiles.h"
#include "tests/common/WaitUntil.h"
#include "tests/dialogs/DialogTestUtil.h"
#include "tests/dialogs/LookChecks.h"
#include "tests/e2e/ClientProcess.h"
#include "tests/e2e/InProcessClient.h"

#include "app/MainWidget.h"
#include "app/TipsDlg.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/FileCause.h"
#include "pages/alarms/AlarmLinkagePage.h"
#include "pages/alarms/AlarmNoticeBar.h"
#include "pages/alarms/AlarmNoticeWidget.h"
#include "pages/alarms/AlarmSourceList.h"
#include "pages/devices/DeviceManagePage.h"
#include "pages/devices/GroupAddDialog.h"
#include "pages/devices/GroupManagerWidget.h"
#include "pages/plans/MonitorPlanWidget.h"
#include "pages/plans/MonitorTaskList.h"
#include "pages/plans/TVWallPage.h"
#include "pages/settings/PersonnelManagePage.h"
#include "pages/settings/UserInfoWidget.h"
#include "pages/shell/BusManagePage.h"
#include "widgets/PictureButton.h"
#include "widgets/PushButton.h"
#include "widgets/RollingSubtitles.h"
#include "widgets/ToolBox.h"

#include "ui_AlarmLinkagePage.h"
#include "ui_GroupAddDialog.h"
#include "ui_GroupManagerWidget.h"
#include "ui_MainWidget.h"
#include "ui_PersonnelManagePage.h"
#include "ui_UserInfoWidget.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>
#include <QtTest>

#include <functional>

namespace {

const char kScenario[] = R"({
  "address": "127.0.0.1",
  "keepAliveTimeoutMs": 20000,
  "devices": [
    {"id": "cam1", "kind": "ravn", "name": "Cam1", "user": "admin", "password": "pw", "channels": 1},
    {"id": "cam2", "kind": "ravn", "name": "Cam2", "user": "admin", "password": "pw", "channels": 1}
  ]
})";
const char kPassword[] = "fullDrive1";
const int kCam1 = 10;
const int kCam2 = 11;

using DialogTest::Tr;

// One prompt as the screen showed it.
struct SeenPrompt {
    QString text;
    QImage shot;
    QStringList faults; // what the look checks found on it
};

// Answers every modal window of the client as an operator meets it: a
// prompt box once it is on the screen is grabbed, its words read and looked
// at, and OK pressed; any other modal window goes to `other` (which must
// close it). One timer, in every event loop, the modal ones too.
class ScreenOperator : public QObject
{
public:
    explicit ScreenOperator(Looks::Keys& keys)
        : m_keys(keys)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start();
    }
    std::function<void(QWidget*)> other;

    QList<SeenPrompt> Take()
    {
        QList<SeenPrompt> out;
        out.swap(m_seen);
        return out;
    }
    int Count() const { return m_seen.size(); }

private:
    void Look()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (m_busy || !modal || !modal->isVisible() || !modal->windowHandle() || !modal->windowHandle()->isExposed())
            return;
        m_busy = true;
        if (auto* box = qobject_cast<TipsDlg*>(modal)) {
            const QPointer<TipsDlg> shown(box);
            QTest::qWait(250); // drawn whole
            if (shown) {
                SeenPrompt p;
                auto* label = box->findChild<QLabel*>(QStringLiteral("m_Tips"));
                p.text = label ? label->text() : box->Text();
                p.shot = E2e::GrabWidget(box);
                Looks::Checker checker(m_keys);
                p.faults = checker.CheckWindow(box, QStringLiteral("prompt"));
                m_seen << p;
                QTest::mouseClick(box->OkButton(), Qt::LeftButton);
            }
        } else if (other) {
            other(modal);
        }
        m_busy = false;
    }

    Looks::Keys& m_keys;
    QTimer m_timer;
    bool m_busy = false;
    QList<SeenPrompt> m_seen;
};

// A grab that shows words, not an empty box: many shades.
bool Drawn(const QImage& img)
{
    return !img.isNull() && E2e::GreyLevels(img) >= 8;
}

// The rows of a picture with ink on them (pixels unlike the most common
// one) counted as runs: the lines of text it shows.
int InkedLines(const QImage& picture)
{
    const QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    const QRgb back = Looks::MostCommon(img);
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < img.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < img.width() && !ink; ++x)
            ink = qAbs(qGray(img.pixel(x, y)) - qGray(back)) > 40;
        if (ink && !inLine)
            ++lines;
        inLine = ink;
    }
    return lines;
}

} // namespace

class TestE2eFullDrive : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    QString m_out;
    QJsonObject m_report;
    Looks::Keys m_keys;
    std::unique_ptr<TestTree::ProgramTree> m_tree;
    SmallDrive::Drive m_drive;

    QString Folder() const { return m_tree->UserDir(QStringLiteral("admin")); }
    QByteArray Stored(const QString& file) const { return TestTree::ProgramTree::ReadFile(Folder() + "/" + file); }
    void Save(const QImage& img, const QString& name) { QVERIFY(img.save(m_out + QLatin1Char('/') + name)); }
    static QString FullWords(const QString& file) { return SaveFailureWords(file, FileCause::Full); }

private slots:
    void initTestCase()
    {
        if (!SmallDrive::Unavailable().isEmpty())
            QSKIP(qPrintable(SmallDrive::Unavailable()));
        QVERIFY(!qEnvironmentVariable("DISPLAY").isEmpty());
        QVERIFY(m_sim.start(kScenario));
        m_out = E2e::OutFolder("full_drive");
        m_tree.reset(new TestTree::ProgramTree);
        TestTree::Profile p;
        p.users[0].password = QString::fromLatin1(kPassword);
        for (const char* id : {"cam1", "cam2"}) {
            TestTree::Device d;
            d.id = QByteArray(id) == "cam1" ? kCam1 : kCam2;
            d.name = QString::fromLatin1(id);
            d.port = m_sim.devicePort(id);
            d.password = QStringLiteral("pw");
            p.devices << d;
        }
        QVERIFY(m_tree->Create(p, true));
        QVERIFY(StoredFiles::OneOfEach(kCam1, kCam2, kCam1, 0).Write(Folder()));
        QVERIFY(m_keys.Load(m_tree->Root() + QStringLiteral("/Language/English.ini")));
        // The whole User folder, Config.ini and every user's files, on a
        // small drive of its own.
        QVERIFY2(m_drive.MountKeeping(m_tree->UserRoot(), 6144), qPrintable(m_drive.Error()));
    }
    void cleanupTestCase()
    {
        m_drive.Unmount();
        E2e::Report(m_out, m_report);
        QVERIFY(m_sim.stop());
    }

    void fullDriveOnTheScreen()
    {
        E2e::InProcessClient client;
        MainWidgetOptions options;
        options.startBackup = false;
        QVERIFY(client.Start(*m_tree, "admin", QString::fromLatin1(kPassword), options));
        CMainWidget* window = client.Window();
        window->resize(1280, 900);
        window->move(0, 0);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->LoginAllDevices();
        CDataManager* store = CDataManager::Instance();
        QVERIFY(WaitUntil([&] {
            return store->GetDeviceState(kCam1) == DEVICE_STATE_ONLINE && store->GetDeviceState(kCam2) == DEVICE_STATE_ONLINE;
        }, 60000));
        // What the devices reported at their login is written; from now on
        // the prompts are the real boxes on the screen.
        QVERIFY(WaitUntil([&] { return store->SaveDataFile() == 0; }, 10000));
        TipsDlg::SetScript(nullptr);
        ScreenOperator screen(m_keys);

        QVERIFY(m_drive.Fill());
        DebugLines lines(true);
        QElapsedTimer clock;
        clock.start();
        QJsonObject times; // ms from the fill to the end of each step
        const auto done = [&](const char* step) { times[QLatin1String(step)] = clock.elapsed(); };
        const QList<QPair<const char*, std::function<void()>>> steps{
            {"group kept", [&] { AddGroupKept(window, screen, QStringLiteral("Yard"), true); }},
            {"user", [&] { AddUser(window, screen); }},
            {"tour", [&] { SaveTour(window, screen); }},
            {"wall", [&] { SaveWall(window, screen); }},
            {"alarm links", [&] { SaveAlarmLinks(window, screen); }},
            {"saved again", [&] { RoomAgain(window); }},
            // Full again, a group added that cannot be written, then the
            // close cross: the file stays as it was and the log says so.
            {"pending", [&] {
                 QVERIFY(m_drive.Fill());
                 AddGroupKept(window, screen, QStringLiteral("Pending"), false);
             }}};
        for (const auto& step : steps) {
            step.second();
            done(step.first);
            if (QTest::currentTestFailed())
                return;
        }
        const QByteArray before = Stored("data.xml");
        QVERIFY(!before.contains("\"Pending\""));
        const int code = client.Close([&](CMainWidget* w) { QTest::mouseClick(w->Form()->closeBtn, Qt::LeftButton); });
        QCOMPARE(code, 0);
        const QList<SeenPrompt> asked = screen.Take();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().text, Tr("Tip.Are you sure to Shutdown?"));
        Save(asked.first().shot, QStringLiteral("close-question.png"));
        QVERIFY(Drawn(asked.first().shot));
        QVERIFY2(asked.first().faults.isEmpty(), qPrintable(asked.first().faults.join('\n')));
        client.Stop();
        QCOMPARE(Stored("data.xml"), before);
        const QString closeLine = QStringLiteral("%1 could not be written at the close (the drive is full): the file "
                                                 "stays as it was")
                                      .arg(Folder() + "/data.xml");
        QVERIFY2(lines.With(closeLine) == 1, qPrintable(closeLine));
        m_report["closeLeftFile"] = true;

        // A start with room: nothing called damaged, no .bad file, every
        // device and the group saved again.
        m_drive.Empty();
        E2e::InProcessClient again;
        QVERIFY(again.Start(*m_tree, "admin", QString::fromLatin1(kPassword), options));
        QCOMPARE(again.Prompts(), QStringList());
        QVERIFY(m_tree->Snapshot().keys().filter(QStringLiteral(".bad")).isEmpty());
        store = CDataManager::Instance(); // the close destroyed the first one
        const std::vector<int> ids = store->DeviceIds();
        QVERIFY(std::find(ids.begin(), ids.end(), kCam1) != ids.end());
        QVERIFY(std::find(ids.begin(), ids.end(), kCam2) != ids.end());
        QVERIFY(store->GroupNameExists(QStringLiteral("Yard")));
        QVERIFY(!store->GroupNameExists(QStringLiteral("Pending")));
        QCOMPARE(again.Close(), 0);
        again.Stop();
        done("second start");
        m_report["timesMs"] = times;
    }

private:
    // The notices of the notice window's system tab and of the bar's ring.
    static QStringList Notices(CMainWidget* window)
    {
        QCoreApplication::processEvents();
        QStringList out = window->m_pAlarmNoticeWidget->SysInfoTexts();
        const NoticeRing& ring = window->m_pAlarmNoticeBar->Ring();
        for (int i = 0; i < ring.Size(); ++i)
            if (ring.At(i).active)
                out << QString::fromUtf8(ring.At(i).text);
        return out;
    }

    // The one prompt a failed save showed: on the screen, in words, naming
    // the file and the cause, then what becomes of the change.
    void OnePrompt(ScreenOperator& screen, const QStringList& files, const QString& then, const QString& picture)
    {
        QVERIFY(WaitUntil([&] { return screen.Count() > 0; }, 10000));
        QTest::qWait(300); // no second prompt (a restart question) follows
        const QList<SeenPrompt> seen = screen.Take();
        QCOMPARE(seen.size(), 1);
        const SeenPrompt& p = seen.first();
        Save(p.shot, picture);
        QVERIFY2(Drawn(p.shot), qPrintable(picture + " is blank"));
        QVERIFY2(p.faults.isEmpty(), qPrintable(p.faults.join('\n')));
        bool named = false;
        for (const QString& file : files)
            named = named || p.text == FullWords(Folder() + "/" + file) + QLatin1Char(' ') + then;
        QVERIFY2(named, qPrintable(p.text));
        QJsonArray told = m_report["prompts"].toArray();
        told.append(p.text);
        m_report["prompts"] = told;
    }

    // Devices -> Add group on the full drive: data.xml as it was; the kept
    // words are noticed within seconds and (onTheBar) the bar rolls them,
    // whole and on one line.
    void AddGroupKept(CMainWidget* window, ScreenOperator& screen, const QString& name, bool onTheBar)
    {
        const QByteArray before = Stored("data.xml");
        QTest::mouseClick(window->m_pTabDevices, Qt::LeftButton);
        CGroupManagerWidget* groups = window->m_pDeviceManagePage->GroupPanel();
        QTreeWidget* tree = groups->Form()->m_groupTree;
        tree->setCurrentItem(tree->topLevelItem(0));
        screen.other = [name](QWidget* modal) {
            if (auto* dialog = qobject_cast<CGroupAddDialog*>(modal)) {
                QTest::keyClicks(dialog->Form()->m_edGroupName, name);
                QTest::mouseClick(dialog->Form()->m_btnOK, Qt::LeftButton);
            }
        };
        QTest::mouseClick(groups->Form()->m_btnAdd, Qt::LeftButton);
        screen.other = nullptr;
        QCOMPARE(screen.Count(), 0);
        QVERIFY(CDataManager::Instance()->GroupNameExists(name));

        const QString kept = FullWords(Folder() + "/data.xml") + QLatin1Char(' ') + Tr("System.Catalogue kept");
        CAlarmNoticeBar* bar = window->m_pAlarmNoticeBar;
        QVERIFY2(WaitUntil([&] { return Notices(window).contains(kept); }, 10000), "the kept words are noticed");
        QCOMPARE(Stored("data.xml"), before);
        if (!onTheBar)
            return;
        QVERIFY2(WaitUntil([&] { return bar->CurrentText() == kept; }, 60000), "the bar rolls the kept words");
        CheckBar(bar, QStringLiteral("bar-kept-%1.png").arg(name));
        m_report[QStringLiteral("kept %1").arg(name)] = kept;
    }

    // The bar's rolling text: the words, one line, whole within the bar's
    // height and its label's width; its picture on the screen while it rolls.
    void CheckBar(CAlarmNoticeBar* bar, const QString& picture)
    {
        QLabel* label = bar->Rolling()->m_pLabel;
        const QString text = label->text();
        QVERIFY(!text.contains(QLatin1Char('\n')));
        const QFontMetrics fm(label->font());
        QVERIFY2(label->width() >= fm.horizontalAdvance(text),
                 qPrintable(QStringLiteral("%1 px for %2").arg(label->width()).arg(fm.horizontalAdvance(text))));
        QVERIFY2(label->y() >= 0 && label->y() + label->height() <= bar->Rolling()->height()
                     && label->height() >= fm.height(),
                 qPrintable(QStringLiteral("label %1 px high at %2 in %3 px")
                                .arg(label->height()).arg(label->y()).arg(bar->Rolling()->height())));
        // On the screen, once it rolled in a way.
        QTest::qWait(3000);
        const QImage shot = E2e::GrabWidget(bar);
        Save(shot, picture);
        QVERIFY(Drawn(shot));
        // The whole text as the label draws it, on the bar's colour: one
        // line of ink.
        QImage whole(label->size(), QImage::Format_ARGB32);
        whole.fill(Looks::MostCommon(shot.convertToFormat(QImage::Format_ARGB32)));
        label->render(&whole, QPoint(), QRegion(), QWidget::DrawChildren);
        Save(whole, QStringLiteral("whole-") + picture);
        QCOMPARE(InkedLines(whole), 1);
        Looks::Checker checker(m_keys);
        const QStringList faults = checker.CheckWindow(bar, QStringLiteral("notice bar"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // Users -> Add op1: the prompt; no card, no notice, the list as it was.
    void AddUser(CMainWidget* window, ScreenOperator& screen)
    {
        const QByteArray list = Stored("userlist.xml");
        QTest::mouseClick(window->m_pTabUsers, Qt::LeftButton);
        auto* page = window->findChild<CPersonnelManagePage*>();
        QVERIFY(page && page->isVisible());
        const int cards = page->Cards().size();
        Ui::CPersonnelManagePage* f = page->Form();
        QTest::mouseClick(f->m_btnAdd, Qt::LeftButton);
        QTest::keyClicks(f->m_editUserName, "op1");
        QTest::keyClicks(f->m_edPassword, "op1pass1");
        QTest::keyClicks(f->m_edPasswordCheck, "op1pass1");
        QTest::mouseClick(f->m_btnOk, Qt::LeftButton);
        OnePrompt(screen, {"userlist.xml", "../op1/userinfo.xml", "../op1/data.xml"}, Tr("Tip.The user was not added"),
                  "users-add.png");
        QCOMPARE(page->Cards().size(), cards);
        for (CUserInfoWidget* c : page->Cards())
            QVERIFY(c->Form()->m_lbUserName->text() != QLatin1String("op1"));
        QCOMPARE(Stored("userlist.xml"), list);
        QVERIFY(!QFileInfo::exists(m_tree->UserDir("op1")));
        QCOMPARE(Notices(window).filter(Tr("User.Add user")), QStringList());
    }

    // Tour plans -> a new tour "Night", Save current.
    void SaveTour(CMainWidget* window, ScreenOperator& screen)
    {
        const QByteArray before = Stored("MonitorScheme.xml");
        CBusManagePage* bus = E2e::OpenBusinessEntry(window, BUS_PAGE_TOURPLAN);
        QVERIFY(bus);
        auto* list = qobject_cast<CMonitorTaskList*>(bus->EntryWidget(BUS_PAGE_TOURPLAN));
        auto* editor = qobject_cast<CMonitorPlanWidget*>(bus->Page(BUS_PAGE_TOURPLAN));
        QVERIFY(list && editor);
        QTRY_VERIFY_WITH_TIMEOUT(editor->isVisible(), 10000);
        QTest::mouseClick(list->NewItemButton(), Qt::LeftButton);
        editor->NameEdit()->clear();
        QTest::keyClicks(editor->NameEdit(), "Night");
        QTest::mouseClick(editor->SaveCurrentButton(), Qt::LeftButton);
        OnePrompt(screen, {"MonitorScheme.xml"}, Tr("Tip.Save monitor task failed!"), "tour-save.png");
        QCOMPARE(Stored("MonitorScheme.xml"), before);
        QCOMPARE(Notices(window).filter(QStringLiteral("[Night]")), QStringList());
    }

    // TV wall -> Save.
    void SaveWall(CMainWidget* window, ScreenOperator& screen)
    {
        const QByteArray before = Stored("TVWall.xml");
        CBusManagePage* bus = E2e::OpenBusinessEntry(window, BUS_PAGE_TVWALL);
        QVERIFY(bus);
        auto* page = qobject_cast<CTVWallPage*>(bus->Page(BUS_PAGE_TVWALL));
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->isVisible(), 10000);
        auto* save = page->findChild<QToolButton*>(QStringLiteral("m_saveBtn"));
        QVERIFY(save && save->isVisible());
        QTest::mouseClick(save, Qt::LeftButton);
        OnePrompt(screen, {"TVWall.xml"}, Tr("Tip.Save TVwall configure failed!"), "tvwall-save.png");
        QCOMPARE(Stored("TVWall.xml"), before);
        QCOMPARE(Notices(window).filter(Tr("Tip.Edit TVwall configure!")), QStringList());
    }

    // Alarm linkage -> the source chosen, Save.
    void SaveAlarmLinks(CMainWidget* window, ScreenOperator& screen)
    {
        const QByteArray before = Stored("alarmlink.xml");
        CAlarmLinkagePage* linkage = nullptr;
        E2e::ChooseOnlyAlarmSource(window, linkage);
        if (!linkage)
            return;
        QTest::mouseClick(linkage->Form()->m_btnSave, Qt::LeftButton);
        OnePrompt(screen, {"alarmlink.xml"}, Tr("Tip.The alarm links could not be saved!"), "alarmlinks-save.png");
        QCOMPARE(Stored("alarmlink.xml"), before);
    }

    // Room again: within a few seconds the bar says the device list is
    // saved again, and data.xml holds the group.
    void RoomAgain(CMainWidget* window)
    {
        m_drive.Empty();
        const QString again = Tr("System.Catalogue saved again").arg(ShownPath(Folder() + "/data.xml"));
        QVERIFY2(WaitUntil([&] { return Notices(window).contains(again); }, 5000), "saved again within seconds");
        QVERIFY(Stored("data.xml").contains("OrgName=\"Yard\""));
        CAlarmNoticeBar* bar = window->m_pAlarmNoticeBar;
        QVERIFY2(WaitUntil([&] { return bar->CurrentText() == again; }, 60000), "the bar rolls the saved-again words");
        CheckBar(bar, QStringLiteral("bar-saved-again.png"));
        m_report["savedAgain"] = again;
    }
};

SMALL_DRIVE_TEST_MAIN(TestE2eFullDrive)
#include "tst_e2e_full_drive.moc"
