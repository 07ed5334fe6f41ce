// Users and settings end to end on a display, against devsim's default
// scenario (cam1, cam2, cam3 and the recorder nvr1):
//   1. in this process, through the main window's real start: the users tab
//      adds "op1" (Playback and E-map, cam1 and the recorder ticked in the
//      side tree, its password typed as 40 characters: each password field
//      keeps 32 and says so in a note at the field, grabbed on the screen,
//      and the 32 are stored), the card and the notice line appear, Modify
//      with empty password fields keeps the hash; "op2" added and deleted
//      by clicks on its card and "Delete" (card, userlist.xml entry, folder
//      and the notice window's user choice gone); the system tab picks the
//      language "Testish", the e-map pop-up and 30 days of alarm logs, and
//      OK's restart question reaches the restart port;
//   2. the real program, logged in as op1 through the shown dialog with the
//      32 characters the fields kept: only cam1 and the recorder are logged
//      in to, op1's saved live view plays cam1 and never cam2; logging out
//      asks in Testish and restarts;
//   3. op1's system tab in this process: the administrator's BackRecord,
//      chosen with the backup folder's "...", is refused in words and the
//      field keeps op1's own folder.
// Grabs, report.json and the tree's User folder go to
// $VANTOR_E2E_OUT/users (or the temporary folder).
#include "tests/common/FieldEntry.h"
#include "tests/common/ProgramTree.h"
#include "tests/common/WaitUntil.h"
#include "tests/common/XwdImage.h"
#include "tests/dialogs/DialogTestUtil.h"
#include "tests/e2e/ClientProcess.h"
#include "tests/e2e/VideoChecks.h"
#include "tests/e2e/InProcessClient.h"
#include "tests/settings/SettingsTestUtil.h"

#include "app/FileSeam.h"
#include "app/MainWidget.h"
#include "app/TipsDlg.h"
#include "logic/ProcessServices.h"
#include "pages/alarms/AlarmNoticeWidget.h"
#include "ui_AlarmNoticeWidget.h"
#include "pages/settings/PersonnelManagePage.h"
#include "pages/settings/SystemManagePage.h"
#include "pages/settings/UserDeviceModel.h"
#include "pages/settings/UserInfoWidget.h"
#include "core/UserPassword.h"
#include "widgets/PictureButton.h"

#include "ui_PersonnelManagePage.h"
#include "ui_SystemManagePage.h"
#include "ui_UserInfoWidget.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QWindow>
#include <QTableWidget>
#include <QSet>
#include <QSettings>
#include <QtTest>

#include <tinyxml.h>

namespace {

const char kPassword[] = "e2eUsers1";
// op1's password as the administrator types it, 40 characters; its fields
// keep 32 and say so, and op1 logs in with those 32.
const char kOpTyped[] = "Forty-characters-0123456789-abcdefghijkl";
const char kOpPassword[] = "Forty-characters-0123456789-abcd";
const char kTitle[] = "Vantor3 users e2e";
constexpr int kCam1 = 10, kCam2 = 11, kNvr = 13;

using E2e::GrabWidget;

// A grab that shows a page, not an empty window: many colours.
bool Drawn(const QImage& img)
{
    QSet<QRgb> seen;
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3)
            seen.insert(img.pixel(x, y) & 0xFFFFFF);
    return seen.size() > 40;
}

QByteArray StoredHash(const QString& userinfo)
{
    TiXmlDocument doc;
    if (!doc.LoadFile(userinfo.toUtf8().constData()))
        return QByteArray();
    const TiXmlElement* e = doc.FirstChildElement("Userinfo");
    return e && e->Attribute("UserPassword") ? QByteArray(e->Attribute("UserPassword")) : QByteArray();
}

} // namespace

class TestE2eUsers : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    QJsonObject m_report;
    QString m_out;
    std::unique_ptr<TestTree::ProgramTree> m_tree;

    void Save(const QImage& img, const char* name) { img.save(m_out + QLatin1Char('/') + QLatin1String(name)); }

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariable("DISPLAY").isEmpty());
        QVERIFY2(!E2e::Run("xdotool", {"version"}).isEmpty(), "xdotool is needed (scripts/setup installs it)");
        const QByteArray scenario = E2e::DefaultScenario();
        QVERIFY(!scenario.isEmpty());
        QVERIFY(m_sim.start(scenario));
        m_out = E2e::OutFolder("users");
        TestTree::Profile p;
        p.users[0].password = QString::fromLatin1(kPassword);
        p.globalSettings.insert("Basic/Title", kTitle);
        p.devices = E2e::DefaultScenarioDevices(m_sim);
        m_tree.reset(new TestTree::ProgramTree);
        QVERIFY(m_tree->Create(p, true));
        QVERIFY(m_tree->CopyLanguages());
        // A second language: the English texts with a title of its own, and
        // its name in both files (a language name is a key too).
        const QString english = m_tree->Root() + "/Language/English.ini";
        QFile shipped(english);
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QByteArray strings = shipped.readAll();
        shipped.close();
        strings = strings.mid(strings.indexOf("[String]\n") + 9);
        QVERIFY(TestTree::ProgramTree::WriteFile(english, "[Info]\nLanguage=English\nAuthor=Vantor3\n\n[String]\n"
                                                              "Testish=Testish\n" + strings));
        QVERIFY(TestTree::ProgramTree::WriteFile(m_tree->Root() + "/Language/Testish.ini",
                                                 "[Info]\nLanguage=Testish\nAuthor=tests\n\n[String]\n"
                                                 "Testish=Testish\n" + strings
                                                     + "System.Prompt=Testish prompt\n"));   // the later line wins
    }
    void cleanupTestCase()
    {
        if (m_tree)
            TestTree::ProgramTree::CopyFolder(m_tree->UserRoot(), m_out + "/User");
        E2e::Report(m_out, m_report);
        QVERIFY(m_sim.stop());
    }

    // 1. The administrator's pages in this process.
    void administratorAddsAnOperator()
    {
        QStringList restarts;
        E2e::InProcessClient client;
        const auto prepare = [&restarts] {
            SettingsPagePorts ports;
            ports.restart = [&restarts](bool ask) { restarts << (ask ? "ask" : "now"); };
            SettingsPagePorts::Install(ports);
        };
        QVERIFY(client.Start(*m_tree, "admin", QString::fromLatin1(kPassword), MainWidgetOptions(), 1, prepare));
        QStringList prompts;
        TipsDlg::SetScript([&prompts](const QString& text, const QString& title, bool, int) {
            prompts << title + QLatin1Char('\t') + text;
            // The backup program is not running here: not restarted.
            return text.contains(DialogTest::Tr("Tip.If you change the time backup configure,you need to restart the backup progress?")) ? 0 : 1;
        });
        client.Window()->resize(1280, 900);
        RunAdministratorSteps(client.Window(), prompts, restarts);
        SettingsPagePorts::Install(SettingsPagePorts());
        client.Stop();
    }

    // 2. The real program as op1.
    void operatorSeesOnlyTheirDevices()
    {
        QVERIFY(m_report.value("hashKept").toBool());
        TestTree::ProgramTree& tree = *m_tree;
        {
            QSettings global(tree.GlobalConfig(), QSettings::IniFormat);
            global.setValue("Login/User", "op1");
            global.setValue("Login/AutoLogin", false);
            QCOMPARE(global.value("Basic/Language").toString(), QStringLiteral("Testish"));
        }
        // op1's saved live view: cam1 in window 0, cam2 in window 1.
        QVERIFY(TestTree::ProgramTree::WriteFile(
            tree.UserDir("op1") + "/preview.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<preview>\n    <monitor ScreenNumber=\"4\" bProj=\"0\" ProjName=\"\">\n"
            "        <Wnd WndNo=\"0\" RealPlayType=\"1\" DevID=\"10\" ChannelNo=\"0\" PlayStatus=\"1\" ShowType=\"0\" NerverFocus=\"0\" />\n"
            "        <Wnd WndNo=\"1\" RealPlayType=\"1\" DevID=\"11\" ChannelNo=\"0\" PlayStatus=\"1\" ShowType=\"0\" NerverFocus=\"0\" />\n"
            "    </monitor>\n</preview>\n"));
        {
            QSettings user(tree.UserDir("op1") + "/Config.ini", QSettings::IniFormat);
            user.setValue("Basic/RecoverPreview", true);
        }
        const QString tips = tree.Root() + "/tips.log";
        const QString record = tree.Root() + "/restart.txt";
        E2e::Client client;
        QVERIFY(client.Start(tree.Program(), {}, tips,
                             {"VANTOR_MENU_ANSWER=410", "VANTOR_RESTART_LAUNCHER=" RESTART_PROBE,
                              "VANTOR_RESTART_RECORD=" + record}));
        const QString dialog = E2e::FindWindow(kTitle, 60000, QSize(400, 300));
        QVERIFY2(!dialog.isEmpty(), client.Stderr().right(2000).constData());
        // The name is remembered; the password is typed; OK is clicked.
        E2e::Click(dialog, QPoint(250, 150));
        E2e::Type(QString::fromLatin1(kOpPassword));
        E2e::Click(dialog, QPoint(150, 255));
        const QString window = E2e::FindWindow(kTitle, 60000, QSize(800, 600));
        QVERIFY2(!window.isEmpty(), client.Stderr().right(3000).constData());

        QVERIFY2(WaitUntil([&] { return E2e::Sessions(m_sim, "cam1") >= 1 && E2e::Sessions(m_sim, "nvr1") >= 1; }, 30000),
                 client.Stderr().right(3000).constData());
        m_report["opSessions"] = (E2e::Sessions(m_sim, "cam1") >= 1 ? 1 : 0) + (E2e::Sessions(m_sim, "nvr1") >= 1 ? 1 : 0);
        QTest::qWait(5000);
        const int hidden = E2e::Sessions(m_sim, "cam2") + E2e::Sessions(m_sim, "cam3");
        m_report["hiddenSessions"] = hidden;
        QCOMPARE(hidden, 0);

        // The saved view plays cam1: the window's picture keeps moving.
        QVERIFY2(WaitUntil([&] { return E2e::Streams(m_sim, "cam1") >= 1; }, 60000), client.Stderr().right(3000).constData());
        const QRect frame = E2e::WindowGeometry(window);
        QImage a, b;
        QVERIFY2(E2e::KeepsMoving([&] { return Xwd::Grab().copy(frame); }, a, b, 60000), "the saved view plays cam1");
        Save(b, "users-op1.png");
        QCOMPARE(E2e::Streams(m_sim, "cam2"), 0);
        m_report["opLivePlays"] = true;

        // Log out through the key button (the menu answers "log out").
        QPoint key;
        QVERIFY2(E2e::KeyButton(b, &key), "the system buttons are drawn");
        E2e::Click(window, key);
        QVERIFY2(client.WaitEnd(30000), client.Stderr().right(900).constData());
        TestTree::ProgramTree::WriteFile(m_out + "/client.log", client.Stderr());
        const QByteArray exitFault = E2e::ExitFault(client, 773 & 0xFF);
        QVERIFY2(exitFault.isEmpty(), exitFault.constData());
        const QString prompt = QString::fromUtf8(TestTree::ProgramTree::ReadFile(tips)).trimmed().section('\n', -1);
        m_report["logoutPrompt"] = prompt;
        QVERIFY2(prompt.startsWith(QStringLiteral("Testish prompt\t")), qPrintable(prompt));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(record).size() > 0, 10000);
        QVERIFY(WaitUntil([&] { return E2e::Sessions(m_sim, "cam1") == 0 && E2e::Sessions(m_sim, "nvr1") == 0; }, 20000));
    }

    // 3. op1's System tab in this process: the administrator's BackRecord,
    // chosen with the backup folder's "..." (the file chooser answers it), is
    // refused in words that name it and the user; the field keeps op1's own
    // folder.
    void operatorKeepsOutOfTheAdministratorsFolder()
    {
        E2e::InProcessClient client;
        QVERIFY(client.Start(*m_tree, "op1", QString::fromLatin1(kOpPassword)));
        const QString admins = m_tree->UserDir("admin") + "/BackRecord";
        FileSeam::SetScript([admins](const FileChoiceRequest&) { return admins; });
        CMainWidget* window = client.Window();
        window->resize(1280, 900);
        window->slot_ChangePage(5);
        CSystemManagePage* system = window->findChild<CSystemManagePage*>();
        QVERIFY(system && system->isVisible());
        Ui::CSystemManagePage* s = system->Form();
        const QString own = s->m_leBackupRdPath->text();
        QCOMPARE(QDir::cleanPath(own), QDir::cleanPath(m_tree->UserDir("op1") + "/BackRecord"));
        system->findChild<QScrollArea*>()->ensureWidgetVisible(s->m_btnBackupRd);
        const int before = client.Prompts().size();
        QTest::mouseClick(s->m_btnBackupRd, Qt::LeftButton);
        FileSeam::SetScript({});
        QCOMPARE(client.Prompts().mid(before),
                 QStringList{DialogTest::Tr("Tip.The folder lies in another user's folder!").arg(admins, "admin")});
        QCOMPARE(s->m_leBackupRdPath->text(), own);
        const QImage settings = GrabWidget(window);
        Save(settings, "settings-op1.png");
        QVERIFY(Drawn(settings));
        m_report["foreignFolderRefused"] = true;
        client.Stop();
    }

private:
    static QStringList CardNames(CPersonnelManagePage* page)
    {
        QStringList out;
        for (CUserInfoWidget* c : page->Cards())
            out << c->Form()->m_lbUserName->text();
        return out;
    }

    // 1a. The 40 characters of kOpTyped typed into a password field of the
    // form, a key a character: the field keeps 32, and a note at the field
    // says that the rest was not taken. The form with the note is grabbed
    // from the screen (`shot`) and the note's part of it must be drawn.
    void TypePasswordSeeNote(QLineEdit* edit, QWidget* form, const char* shot)
    {
        QCOMPARE(QByteArray(kOpTyped).size(), 40);
        QCOMPARE(QByteArray(kOpPassword), QByteArray(kOpTyped).left(32));
        // The form that Add shows is laid out by the event loop, as it is
        // before an operator's first key: the field stands where it stays
        // (a note goes when its field moves).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        EnterText(edit, QString::fromLatin1(kOpTyped), false);
        const QString wrong = FieldAndNote(edit, QString::fromLatin1(kOpPassword),
                                           DialogTest::Tr("Dev.The field holds at most %1 characters").arg(32));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        CFieldNote* note = CFieldNote::Current();
        const QPointer<CFieldNote> shown(note);
        const QRect at(note->mapToGlobal(QPoint(0, 0)), note->size());
        const QRect area = at.united(QRect(form->mapToGlobal(QPoint(0, 0)), form->size()));
        QImage grab;
        const bool drawn = WaitUntil([&] {
            if (!shown || !shown->windowHandle() || !shown->windowHandle()->isExposed())
                return false;
            grab = E2e::GrabRect(area);
            return E2e::DistinctColours(grab, at.translated(-area.topLeft())) >= 3;
        }, 5000);
        Save(grab, shot);
        QVERIFY2(shown, "the note went before it was seen");
        QVERIFY2(drawn, "the note is not drawn on the screen");
        CFieldNote::HideNote();
    }

    // 1b. A second operator "op2" added, then deleted as the operator does
    // it: a click on its card, a click on "Delete", OK to the question
    // that names it. Its card, its entry in userlist.xml, its folder and
    // its name in the notice window's user choice go; op1 stays.
    void DeleteAUser(CMainWidget* window, CPersonnelManagePage* page, QStringList& prompts)
    {
        Ui::CPersonnelManagePage* f = page->Form();
        f->m_btnAdd->click();
        QTest::keyClicks(f->m_editUserName, "op2");
        QTest::keyClicks(f->m_edPassword, "op2pass");
        QTest::keyClicks(f->m_edPasswordCheck, "op2pass");
        QTest::mouseClick(f->m_btnOk, Qt::LeftButton);
        QVERIFY2(prompts.isEmpty(), qPrintable(prompts.join('|')));
        const QString folder = m_tree->UserDir("op2");
        const QString list = m_tree->UserDir("admin") + "/userlist.xml";
        QVERIFY(QFileInfo(folder + "/userinfo.xml").isFile());
        QVERIFY(TestTree::ProgramTree::ReadFile(list).contains("\"op2\""));
        QComboBox* users = window->m_pAlarmNoticeWidget->Form()->m_cmbUser;
        QVERIFY(users->findText(QStringLiteral("op2")) >= 0);
        CUserInfoWidget* op2 = nullptr;
        for (CUserInfoWidget* c : page->Cards())
            if (c->Form()->m_lbUserName->text() == QLatin1String("op2"))
                op2 = c;
        QVERIFY(op2);
        QTest::mouseClick(op2->Form()->m_baseInfoWidget, Qt::LeftButton);
        QCOMPARE(page->ActiveCard(), op2);
        QTest::mouseClick(f->m_btnDelete, Qt::LeftButton);
        QCOMPARE(prompts.size(), 1);
        QVERIFY2(prompts.first().contains(QStringLiteral("op2")), qPrintable(prompts.first()));
        prompts.clear();
        QVERIFY(!CardNames(page).contains(QStringLiteral("op2")));
        QVERIFY(CardNames(page).contains(QStringLiteral("op1")));
        QVERIFY(!page->ActiveCard());
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(QFileInfo(m_tree->UserDir("op1") + "/userinfo.xml").isFile());
        const QByteArray stored = TestTree::ProgramTree::ReadFile(list);
        QVERIFY2(!stored.contains("\"op2\"") && stored.contains("\"op1\""), stored.constData());
        QCOMPARE(users->findText(QStringLiteral("op2")), -1);
        QVERIFY(users->findText(QStringLiteral("op1")) >= 0);
        m_report["userDeleted"] = true;
    }

    void RunAdministratorSteps(CMainWidget* window, QStringList& prompts, QStringList& restarts)
    {
        // Users tab: the page with admin's card.
        window->slot_ChangePage(2);
        CPersonnelManagePage* page = window->findChild<CPersonnelManagePage*>();
        QVERIFY(page && page->isVisible());
        Ui::CPersonnelManagePage* f = page->Form();
        QCOMPARE(page->Cards().size(), 1);

        f->m_btnAdd->click();
        QTest::keyClicks(f->m_editUserName, "op1");
        TypePasswordSeeNote(f->m_edPassword, f->m_editWidget, "users-password-note.png");
        TypePasswordSeeNote(f->m_edPasswordCheck, f->m_editWidget, "users-password-check-note.png");
        QTest::mouseClick(f->m_btnPlayback, Qt::LeftButton);
        QTest::mouseClick(f->m_btnEmap, Qt::LeftButton);
        f->m_deviceTree->expandAll();
        CUserDeviceModel* model = CUserDeviceModel::Instance();
        for (int id : {kCam1, kNvr}) {
            QStandardItem* item = model->FindDeviceNode(id, 1);
            QVERIFY(item);
            SettingsTest::ClickTreeItem(f->m_deviceTree, item->index(), true);
            QCOMPARE(item->checkState(), Qt::Checked);
        }
        QTest::mouseClick(f->m_btnOk, Qt::LeftButton);
        QVERIFY2(prompts.isEmpty(), qPrintable(prompts.join('|')));
        CUserInfoWidget* card = page->Cards().first();
        QCOMPARE(card->Form()->m_lbUserName->text(), QStringLiteral("op1"));
        QCOMPARE(card->DeviceTable()->rowCount(), 2);
        QCOMPARE(card->m_userInfo.UserPower, 0x82);
        // The notice window shows the add line.
        const QString line = DialogTest::Tr("User.Add user") + "op1";
        CAlarmNoticeWidget* notices = window->m_pAlarmNoticeWidget;
        QVERIFY(notices);
        QVERIFY2(WaitUntil([&] {
            notices->FillTable(CAlarmNoticeWidget::TAB_SYSINFO);
            QTableWidget* table = notices->Form()->m_tableAlarm;
            for (int r = 0; r < table->rowCount(); ++r)
                for (int c = 0; c < table->columnCount(); ++c)
                    if (table->item(r, c) && table->item(r, c)->text().contains(line))
                        return true;
            return false;
        }, 20000), "the add line reaches the notice window");
        // The notice window's log search offers the new user at once.
        QVERIFY(notices->Form()->m_cmbUser->findText(QStringLiteral("op1")) >= 0);

        // What was stored is what the fields showed: the 32 characters.
        const QString info = m_tree->UserDir("op1") + "/userinfo.xml";
        const QByteArray hash = StoredHash(info);
        QVERIFY(!hash.isEmpty());
        QCOMPARE(UserPassword::Check(hash, QString::fromLatin1(kOpPassword)), UserPassword::Accepted);
        QCOMPARE(UserPassword::Check(hash, QString::fromLatin1(kOpTyped)), UserPassword::Rejected);
        m_report["passwordKeptAsShown"] = true;

        // Modify with empty password fields: the hash stays.
        QTest::mouseClick(card->Form()->m_baseInfoWidget, Qt::LeftButton);
        QCOMPARE(page->ActiveCard(), card);
        f->m_btnEdit->click();
        QVERIFY(f->m_edPassword->text().isEmpty());
        f->m_editPhone->setText("100-200");
        QTest::mouseClick(f->m_btnOk, Qt::LeftButton);
        QVERIFY2(prompts.isEmpty(), qPrintable(prompts.join('|')));
        QCOMPARE(StoredHash(info), hash);
        m_report["hashKept"] = true;
        card->Expand(true);
        QTest::qWait(200);
        const QImage users = GrabWidget(window);
        Save(users, "users-admin.png");
        QVERIFY(Drawn(users));
        DeleteAUser(window, page, prompts);

        // System tab: Testish, the e-map pop-up, 30 days of alarm logs.
        window->slot_ChangePage(5);
        CSystemManagePage* system = window->findChild<CSystemManagePage*>();
        QVERIFY(system && system->isVisible());
        Ui::CSystemManagePage* s = system->Form();
        const int testish = s->m_cmblanguage->findData("Testish");
        QVERIFY(testish >= 0);
        s->m_cmblanguage->setCurrentIndex(testish);
        s->m_ckEmap->click();
        s->m_spbAlarmLogSV->setValue(30);
        QTest::qWait(200);
        const QImage settings = GrabWidget(window);
        Save(settings, "settings.png");
        QVERIFY(Drawn(settings));
        QTest::mouseClick(s->m_btnOK, Qt::LeftButton);
        QCOMPARE(restarts, QStringList{"now"});
        QVERIFY(!prompts.isEmpty() && prompts.last().contains(DialogTest::Tr("Tip.Do you want to restart the application?")));
        QSettings user(m_tree->UserDir("admin") + "/Config.ini", QSettings::IniFormat);
        QCOMPARE(user.value("Alarm/PopEmap").toBool(), true);
        QCOMPARE(user.value("Others/AlarmLogSaveTime").toInt(), 30);
        m_report["restartAsked"] = true;
    }
};

QTEST_MAIN(TestE2eUsers)
#include "tst_e2e_users.moc"
