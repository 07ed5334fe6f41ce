// The login dialog on a program tree of the test's own: the failure rows
// (each prompts, keeps the dialog open, loads nothing and changes nothing
// but the copy of a record that cannot be read), the way back in for an
// administrator whose record was damaged, the automatic login, the choices
// written to Config.ini, the coupling of the two boxes, the keys, and the
// "OEM_Quillon" look.
#include "tests/dialogs/DialogTestUtil.h"
#include "tests/common/DeniedFile.h"
#include "tests/common/SmallDrive.h"

#include "app/DialogStyle.h"
#include "app/LoginDialog.h"
#include "core/FileCause.h"
#include "core/DamagedFiles.h"
#include "core/DataManager.h"
#include "core/SettingsFile.h"
#include "core/PasswordCipher.h"
#include "core/UserFolder.h"
#include "core/XmlUserInfo.h"
#include "widgets/PictureButton.h"

#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>

using namespace DialogTest;

namespace {

// The "wrong password" row types S3cret-Pass, which differs from this only in the case of its
// first letter, so that row also holds the check to be case sensitive.
const char kPassword[] = "s3cret-Pass";

// The tree most cases start from: the profile's first user, here given a password, a normal user
// Guard without rights, and two devices. The cases count on these numbers: a login that loads the
// catalogue must give DeviceCount() 2, a refused one 0.
TestTree::Profile AdminProfile()
{
    TestTree::Profile p;
    p.users[0].password = QString::fromLatin1(kPassword);
    TestTree::User guard;
    guard.name = QStringLiteral("Guard");
    guard.password = QStringLiteral("guard1");
    guard.type = USER_TYPE_NORMAL;
    guard.rights = 0;
    // adminBackInThroughTheFiles looks for this id as UserID="2" in Guard's record and expects "2
    // Guard" in the lists the step lays, so the id can't change here alone.
    guard.id = 2;
    p.users << guard;
    TestTree::Device a;
    a.name = QStringLiteral("Gate");
    a.port = 34567;
    TestTree::Device b;
    b.name = QStringLiteral("Yard");
    b.port = 34568;
    p.devices << a << b;
    return p;
}

// Counts what the store has loaded by walking it to the null that ends the walk. NextDevice takes
// no argument, so the position is kept by the store and a second walk can't be nested in this one.
int DeviceCount()
{
    CDataManager* store = CDataManager::Instance();
    int n = 0;
    for (DEVICE_INFO* d = store->FirstDevice(); d; d = store->NextDevice()) {
        ++n;
        // Each device handed out by the walk is given back once. The next step asks the store and
        // not d, so nothing touches d after this.
        d->Release();
    }
    return n;
}

// The caller owns the returned object and holds it in a smart pointer. The codec is set before any
// value is read, because QSettings decodes the file with the codec in force at that time, and a
// user name may hold more than ASCII.
QSettings* OpenGlobal(const TestTree::ProgramTree& tree)
{
    auto* ini = new QSettings(tree.GlobalConfig(), QSettings::IniFormat);
    ini->setIniCodec("UTF-8");
    return ini;
}

} // namespace

// The cases share no member: each builds a program tree of its own and calls UseTree before its
// first LoginDialog. What they do share is the process-wide CDataManager, through which they look
// at what a login loaded. A case that changes files behind the running services calls UseTree
// again before the next dialog.
class TestLoginDialog : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after every case and every data row, also when a failed check or a skip
    // left the case early, so no row starts with the services of the one before.
    void cleanup()
    {
        DropServices();
    }

    // "row" names the damage done to the tree and is empty where the tree stays whole and only the
    // typed name or password is at fault. "promptKey" is the untranslated key; the test translates
    // it and fills in its arguments.
    void failuresPromptAndLoadNothing_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("promptKey");
        QTest::newRow("no User folder at OK") << "noUser" << "admin" << kPassword << "Tip.Can't find the user!";
        QTest::newRow("unknown user") << "" << "ghost" << kPassword << "Tip.Can't find the user!";
        QTest::newRow("no userinfo.xml") << "noInfo" << "admin" << kPassword << "Tip.Can't find the user!";
        QTest::newRow("wrong password") << "" << "admin" << "S3cret-Pass" << "Tip.The password error!";
        QTest::newRow("empty password for a set one") << "" << "admin" << "" << "Tip.The password error!";
        // An empty password typed against a value that can't be read must not count as a match for
        // "no password". It gets a prompt of its own, not the one for a wrong password.
        QTest::newRow("stored value unreadable, empty typed")
            << "unreadable" << "admin" << "" << "Tip.The stored password cannot be read";
        QTest::newRow("userinfo.xml empty") << "emptyInfo" << "admin" << "" << "Tip.The user record cannot be read";
        QTest::newRow("userinfo.xml cut") << "cutInfo" << "admin" << kPassword << "Tip.The user record cannot be read";
        QTest::newRow("userinfo.xml denied")
            << "deniedInfo" << "admin" << kPassword << "Tip.The user record cannot be read now";
        // Joined to the User folder, "../x" would lead out of it and "admin/.." in the next row
        // back to the folder itself. Both must end as an unknown user, with no word about the
        // path.
        QTest::newRow("name against the rule") << "" << "../x" << kPassword << "Tip.Can't find the user!";
        QTest::newRow("name with a slash") << "" << "admin/.." << kPassword << "Tip.Can't find the user!";
        // 94 letters and two characters of two UTF-8 bytes each: 96 characters, 98 bytes. Even cut
        // to the 95 characters the field takes, the text is 94 + 2 = 96 bytes, one more than a
        // password may hold, so the row needs the limit to count bytes and not characters.
        QTest::newRow("longer than the store keeps")
            << "" << "admin" << QString(kMaxPasswordBytes - 1, QLatin1Char('p')) + QStringLiteral("\u00e9\u00e9")
            << "Tip.The password error!";
    }
    // Damages a fresh tree as the row says, presses OK once and compares the whole tree with a
    // snapshot taken just before the click. The expected snapshot is that same one plus, for a
    // damaged record, its copy, so any other file written, changed or removed by the refusal fails
    // the row.
    void failuresPromptAndLoadNothing()
    {
        QFETCH(QString, row);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, promptKey);
        TestTree::Profile profile = AdminProfile();
        profile.loginUser = name; // as remembered: the rule holds for every source
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(profile));
        const QString info = tree.UserDir("admin") + "/userinfo.xml";
        if (row == "noInfo")
            QVERIFY(QFile::remove(info));
        if (row == "unreadable") {
            QByteArray xml = TestTree::ProgramTree::ReadFile(info);
            // 14 is the length of UserPassword=" with its opening quote, so "at" is the first
            // character of the value. The next quote found from there closes it, and only the
            // value between the two is replaced; the record stays well-formed XML.
            const int at = xml.indexOf("UserPassword=\"") + 14;
            xml.replace(at, xml.indexOf('"', at) - at, "not-a-stored-password");
            QVERIFY(TestTree::ProgramTree::WriteFile(info, xml));
        }
        if (row == "emptyInfo")
            QVERIFY(TestTree::ProgramTree::WriteFile(info, QByteArray()));
        // Unlike the empty record, this one still has a beginning that looks right. It must be
        // taken as damaged as a whole and not read as far as it goes.
        if (row == "cutInfo")
            QVERIFY(TestTree::ProgramTree::WriteFile(info, TestTree::ProgramTree::ReadFile(info).left(60)));
        UseTree(tree);
        PromptRecorder prompts;

        LoginDialog dlg;
        // A remembered name comes up unfiltered, also "../x", although typing such characters is
        // stopped in keysActOnFocusedButtonsOnly. The refusal therefore has to come from OK and
        // can't be left to the field.
        QCOMPARE(dlg.UserCombo()->currentText(), name);
        dlg.PasswordEdit()->setText(password);
        dlg.show();
        // The folder goes only now, with the dialog already built: a dialog that finds no User
        // folder when it is made disables OK, as missingUserFolderDisablesOk checks, and the click
        // below would then do nothing.
        if (row == "noUser")
            QVERIFY(QDir(tree.UserRoot()).removeRecursively());
        const QMap<QString, QByteArray> before = tree.Snapshot();

        {
            // A record its rights deny: no damage, no copy.
            std::unique_ptr<DeniedFile> denied(row == "deniedInfo" ? new DeniedFile(info) : nullptr);
            // File rights don't bind every process, root on Unix for one. The row is skipped
            // there, since the record would be read and the login would succeed.
            if (denied && !denied->Denied())
                QSKIP("the test cannot deny itself the file's rights");
            // Only the click runs under the denial. The DeniedFile object ends with this block,
            // before Snapshot reads the record again for the comparison.
            dlg.OkButton()->click();
        }

        // A record that cannot be read is named with the copy kept beside it
        // (the only file the refusal writes); a stored password that cannot
        // be read is named with its record.
        QString expected = Tr(promptKey.toUtf8().constData());
        // Starts as "nothing changed". Only the damaged record adds an entry, a .bad file with the
        // very bytes the record had before the click; the denied record and the unreadable stored
        // password add none.
        QMap<QString, QByteArray> after = before;
        if (promptKey == "Tip.The user record cannot be read") {
            expected = expected.arg(name, "User/admin/userinfo.xml", "userinfo.xml.bad");
            after.insert("admin/userinfo.xml.bad", before.value("admin/userinfo.xml"));
        } else if (promptKey == "Tip.The stored password cannot be read") {
            expected = expected.arg(name, "User/admin/userinfo.xml");
        } else if (promptKey == "Tip.The user record cannot be read now") {
            expected = expected.arg(name, "User/admin/userinfo.xml", Tr("System.Cause denied"));
        }
        // Comparing whole lists also fixes the number of prompts: one click gives one prompt, not
        // a second for the same cause.
        QCOMPARE(prompts.Texts(), QStringList{expected});
        QCOMPARE(prompts.Prompts().first().title, Tr("System.Prompt"));
        QVERIFY(prompts.Prompts().first().okOnly);
        QVERIFY(dlg.isVisible());
        QVERIFY(dlg.result() != QDialog::Accepted);
        // Nothing loaded, nothing written, no log database made.
        QCOMPARE(DeviceCount(), 0);
        QCOMPARE(CDataManager::Instance()->UserList()->UserCount(), 0);
        QCOMPARE(tree.Snapshot(), after);
        QCOMPARE(FindFiles(tree.Root(), "ProcessInfo.db"), QStringList());
    }

    // The administrator's record cut in the middle: every password is
    // refused, also after the first-administrator step ran beside the
    // damaged file, which it leaves as it is. Whoever has the files gets the
    // administrator back in as the README says: the damaged record removed
    // (its copy stays beside it), the first-administrator step lays a fresh
    // one with an empty password and every right; the catalogue, the other
    // users and their passwords stay. With the user list gone too, the step
    // lays a list of every user that has a folder, under their records' ids;
    // a whole list without the administrator gets it. The administrator
    // keeps id 1 unless another user holds it.
    void adminBackInThroughTheFiles_data()
    {
        // "kept" leaves the user list alone, the two "gone" values remove it, and "no admin"
        // replaces it with one that names Guard only. Entries of "laid" are written as id, space,
        // name, in the order the list gives them.
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("laid"); // the list after the step, empty: as it was
        QTest::addColumn<uint>("adminId");
        QTest::newRow("the user list kept") << "kept" << QStringList() << 1u;
        QTest::newRow("the user list gone") << "gone" << QStringList{"1 admin", "2 Guard"} << 1u;
        // With id 1 taken by Guard's record, the administrator gets 2, and the logged-in record
        // must show that id as well as the list.
        QTest::newRow("the user list gone, Guard's record names 1")
            << "gone, Guard 1" << QStringList{"1 Guard", "2 admin"} << 2u;
        QTest::newRow("a whole list without the administrator") << "no admin" << QStringList{"1 admin", "2 Guard"} << 1u;
    }
    // Runs in two halves on one tree. First the cut record stays in place and every login is
    // refused, before and after the step. Then the record is removed, the list is put into the
    // row's state, the step runs again and the administrator logs in with an empty password.
    void adminBackInThroughTheFiles()
    {
        QFETCH(QString, list);
        QFETCH(QStringList, laid);
        QFETCH(uint, adminId);
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(AdminProfile()));
        // Only Guard's own record is changed here. The list is removed further down, before the
        // step that has to succeed, so the records are then the one place the ids can come from.
        if (list == "gone, Guard 1") {
            const QString guard = tree.UserDir("Guard") + "/userinfo.xml";
            QByteArray record = TestTree::ProgramTree::ReadFile(guard);
            QVERIFY(record.contains("UserID=\"2\""));
            QVERIFY(TestTree::ProgramTree::WriteFile(guard, record.replace("UserID=\"2\"", "UserID=\"1\"")));
        }
        const QString info = tree.UserDir("admin") + "/userinfo.xml";
        const QByteArray whole = TestTree::ProgramTree::ReadFile(info);
        const QByteArray cut = whole.left(whole.size() / 2);
        QVERIFY(TestTree::ProgramTree::WriteFile(info, cut));
        // Runs the step as a separate program on the User folder and returns its exit code. -1
        // stands for a program that didn't start, crashed or took more than 30 seconds, so such a
        // run can't be mistaken for either the success or the refusal a check expects.
        const auto firstAdministrator = [&tree] {
            QProcess step;
            step.start(QStringLiteral(FIRSTUSER_PROGRAM), {tree.UserRoot()});
            return step.waitForFinished(30000) && step.exitStatus() == QProcess::NormalExit ? step.exitCode() : -1;
        };
        // Builds a new dialog for each attempt, so nothing typed is carried over. The click does
        // the whole login before it returns, which is why the result can be read at once.
        const auto logIn = [](const QString& name, const QString& password) {
            LoginDialog dlg;
            dlg.UserCombo()->setEditText(name);
            dlg.PasswordEdit()->setText(password);
            dlg.show();
            dlg.OkButton()->click();
            return dlg.result() == QDialog::Accepted;
        };
        UseTree(tree);
        PromptRecorder prompts;
        const QString refused = Tr("Tip.The user record cannot be read")
                                    .arg("admin", "User/admin/userinfo.xml", "userinfo.xml.bad");
        // The empty password matters most here: it is what a fresh administrator record accepts,
        // so a damaged record taken for a fresh one would let it in.
        for (const QString& password : {QString(), QString::fromLatin1(kPassword), QStringLiteral("admin")})
            QVERIFY(!logIn("admin", password));
        QCOMPARE(firstAdministrator(), 0);
        QCOMPARE(TestTree::ProgramTree::ReadFile(info), cut);
        // The step changed files, or could have, from outside this process; the services are set
        // up anew so that the next attempt doesn't rest on anything read earlier.
        UseTree(tree);
        QVERIFY(!logIn("admin", QString()));
        // Three refusals from the loop and one after the step, all with the same words: the step
        // beside a damaged record changes nothing for the operator.
        QCOMPARE(prompts.Texts(), (QStringList{refused, refused, refused, refused}));
        QCOMPARE(TestTree::ProgramTree::ReadFile(info + ".bad"), cut);

        QVERIFY(QFile::remove(info));
        const QString listPath = tree.UserDir("admin") + "/userlist.xml";
        if (list.startsWith("gone"))
            QVERIFY(QFile::remove(listPath));
        if (list == "no admin")
            QVERIFY(TestTree::ProgramTree::WriteFile(listPath, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo>\n"
                                                               "    <GlobalID ID=\"3\" />\n"
                                                               "    <User UserID=\"2\" UserName=\"Guard\" />\n</Userinfo>\n"));
        // Taken after the record is removed, with the .bad copy still there, so the copy is among
        // the files the step must leave alone.
        const QMap<QString, QByteArray> kept = tree.Snapshot();
        QCOMPARE(firstAdministrator(), 0);
        // The files the step may lay are taken out of this snapshot and checked on their own; what
        // is left must equal the one from before. A changed catalogue, a changed record of Guard
        // or a stray new file therefore fails the comparison.
        QMap<QString, QByteArray> now = tree.Snapshot();
        QVERIFY(now.contains("admin/userinfo.xml"));
        now.remove("admin/userinfo.xml");
        if (!laid.isEmpty()) {
            QVERIFY(now.contains("admin/userlist.xml"));
            now.remove("admin/userlist.xml");
            CUserListXml written;
            QCOMPARE(written.Load(listPath.toUtf8().constData()), 0);
            CUserListEntry e;
            QStringList listed;
            // Both calls return 0 while they fill the entry; anything else ends the walk.
            for (int r = written.FirstUser(&e); r == 0; r = written.NextUser(&e))
                listed << QStringLiteral("%1 %2").arg(e.UserID).arg(QString::fromUtf8(e.UserName));
            QCOMPARE(listed, laid);
            // The next id to be given out has to lie above both ids in the list, 1 and 2, or a
            // user added later would share one of them.
            QVERIFY(written.GetNextId() > 2);
            // In the "no admin" row the list was there before and was rightly changed, so its old
            // bytes are put back for the comparison. In the "gone" rows neither snapshot has it
            // and nothing is added.
            if (kept.contains("admin/userlist.xml"))
                now.insert("admin/userlist.xml", kept.value("admin/userlist.xml"));
        }
        QCOMPARE(now, kept);
        prompts.Clear();
        UseTree(tree);
        QVERIFY(logIn("admin", QString()));
        QCOMPARE(prompts.Texts(), QStringList());
        CDataManager* store = CDataManager::Instance();
        QVERIFY(store->IsAdmin());
        QCOMPARE(store->UserInfo()->UserType, int(USER_TYPE_MANAGER));
        QCOMPARE(store->UserInfo()->UserPower, 0xFF);
        QCOMPARE(store->UserInfo()->UserID, adminId);
        QCOMPARE(DeviceCount(), 2);
        QVERIFY(store->UserList()->NameExists("Guard"));
        // Guard then logs in with the old password, which shows that the record still works and
        // not only that its bytes are the same.
        UseTree(tree);
        QVERIFY(logIn("Guard", "guard1"));
    }

    // Building the dialog lays the missing User folder again, but it holds no user, so OK stays
    // disabled. A disabled widget doesn't take the focus either, so Return can't reach the button
    // by way of setFocus.
    void missingUserFolderDisablesOk()
    {
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(AdminProfile()));
        QVERIFY(QDir(tree.UserRoot()).removeRecursively());
        UseTree(tree);
        PromptRecorder prompts;
        LoginDialog dlg;
        QVERIFY(!dlg.OkButton()->isEnabled());
        QVERIFY(QFileInfo(tree.UserRoot()).isDir());
        dlg.OkButton()->setFocus();
        QVERIFY(dlg.focusWidget() != static_cast<QWidget*>(dlg.OkButton()));
        QCOMPARE(prompts.Prompts().size(), 0);
    }

    // The typed name differs from the stored "admin" by case only. Two things follow from that and
    // are checked apart: "Login/User" keeps what was typed, while the store and "Login/PWUser"
    // carry the name as the record has it.
    void successLoadsAndRecordsChoices_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("autoLogin");
        QTest::newRow("as stored, remembered") << "admin" << true << false;
        QTest::newRow("other case, remembered and automatic") << "Admin" << true << true;
        QTest::newRow("not remembered") << "ADMIN" << false << false;
    }
    void successLoadsAndRecordsChoices()
    {
        QFETCH(QString, typed);
        QFETCH(bool, save);
        QFETCH(bool, autoLogin);
        TestTree::Profile profile = AdminProfile();
        profile.rememberPassword = true; // an older remembered password that must go when unticked
        profile.loginUser = QString();
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(profile));
        UseTree(tree);
        PromptRecorder prompts;

        LoginDialog dlg;
        dlg.UserCombo()->setEditText(typed);
        dlg.PasswordEdit()->setText(kPassword);
        // No row asks for automatic login without the remembered password, because the two boxes
        // don't allow that pair; boxCoupling checks this.
        dlg.SaveBox()->setChecked(save);
        dlg.AutoBox()->setChecked(autoLogin);
        dlg.show();
        dlg.OkButton()->click();

        QCOMPARE(prompts.Prompts().size(), 0);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(!dlg.isVisible());
        CDataManager* store = CDataManager::Instance();
        QCOMPARE(store->CurrentUserName(), QStringLiteral("admin"));
        QCOMPARE(QFileInfo(store->UserDirectory()).fileName(), QStringLiteral("admin"));
        QVERIFY(store->IsAdmin());
        QCOMPARE(DeviceCount(), 2);

        std::unique_ptr<QSettings> ini(OpenGlobal(tree));
        QCOMPARE(ini->value("Login/User").toString(), typed);
        QCOMPARE(ini->value("Login/RemeberPW").toBool(), save);
        QCOMPARE(ini->value("Login/AutoLogin").toBool(), autoLogin);
        if (save) {
            const QByteArray cipher = ini->value("Login/PW").toString().toLatin1();
            QVERIFY(!cipher.contains(kPassword));
            QByteArray plain;
            // Decrypting the stored value, and not only seeing that it isn't the plain text, shows
            // that the next start can fill the field from it.
            QVERIFY(DecryptPassword(cipher, plain));
            QCOMPARE(plain, QByteArray(kPassword));
            QCOMPARE(ini->value("Login/PWUser").toString(), QStringLiteral("admin"));
        } else {
            // The keys themselves must be gone. A key left with an empty value would still count
            // as contained.
            QVERIFY(!ini->contains("Login/PW"));
            QVERIFY(!ini->contains("Login/PWUser"));
        }
    }

    void rememberedPasswordFillsTheFieldForItsUserOnly()
    {
        TestTree::Profile profile = AdminProfile();
        profile.rememberPassword = true;
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(profile));
        {
            UseTree(tree);
            LoginDialog dlg;
            QVERIFY(dlg.SaveBox()->isChecked());
            QCOMPARE(dlg.PasswordEdit()->text(), QString::fromLatin1(kPassword));
            QCOMPARE(dlg.PasswordEdit()->echoMode(), QLineEdit::Password);
        }
        // The remembered password belongs to admin; "Login/User" now names
        // another user: the field stays empty.
        {
            // QSettings writes its changes at the latest when it is destroyed, so the inner block
            // ends before UseTree and the next dialog read the file.
            QSettings ini(tree.GlobalConfig(), QSettings::IniFormat);
            ini.setValue("Login/User", "Guard");
        }
        UseTree(tree);
        LoginDialog dlg;
        QCOMPARE(dlg.UserCombo()->currentText(), QStringLiteral("Guard"));
        QCOMPARE(dlg.PasswordEdit()->text(), QString());
    }

    // "expected" is the return value of AutoLoginOrExec, 1 for a login and 0 for none, and
    // "prompts" is the number of prompts it takes to get there.
    void automaticLogin_data()
    {
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("prompts");
        QTest::newRow("right password") << QString(kPassword) << "admin" << 1 << 0;
        QTest::newRow("wrong password") << "old-one" << "admin" << 0 << 1;
        QTest::newRow("name against the rule") << QString(kPassword) << "../.." << 0 << 1;
    }
    // Nothing in the case would close a modal login window, so the call coming back at all shows
    // that a failed automatic login ends after its one prompt and doesn't fall back to the dialog.
    void automaticLogin()
    {
        QFETCH(QString, remembered);
        QFETCH(QString, user);
        QFETCH(int, expected);
        QFETCH(int, prompts);
        TestTree::Profile profile = AdminProfile();
        profile.autoLogin = true;
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(profile));
        {
            QSettings ini(tree.GlobalConfig(), QSettings::IniFormat);
            ini.setValue("Login/User", user);
            ini.setValue("Login/RemeberPW", true);
            QByteArray cipher;
            QVERIFY(EncryptPassword(remembered.toUtf8(), cipher));
            ini.setValue("Login/PW", QString::fromLatin1(cipher));
            // The owner is made to match "Login/User", so the remembered password does count for
            // that user. "../.." is then refused for the name itself and not because the password
            // belongs to someone else.
            ini.setValue("Login/PWUser", user.toLower());
        }
        UseTree(tree);
        PromptRecorder recorder;
        LoginDialog dlg;
        QCOMPARE(dlg.AutoLoginOrExec(), expected);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(recorder.Prompts().size(), prompts);
        QCOMPARE(DeviceCount(), expected == 1 ? 2 : 0);
        if (expected == 0)
            QCOMPARE(FindFiles(tree.Root(), "ProcessInfo.db"), QStringList());
    }

    // Uses click() all through, as the operator would, and carries the state from step to step:
    // the third step needs both boxes ticked again before remember is unticked.
    void boxCoupling()
    {
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(AdminProfile()));
        UseTree(tree);
        LoginDialog dlg;
        dlg.show();
        // Ticking automatic login ticks remember.
        dlg.AutoBox()->click();
        QVERIFY(dlg.AutoBox()->isChecked());
        QVERIFY(dlg.SaveBox()->isChecked());
        // Unticking automatic login leaves remember.
        dlg.AutoBox()->click();
        QVERIFY(!dlg.AutoBox()->isChecked());
        QVERIFY(dlg.SaveBox()->isChecked());
        // Unticking remember unticks automatic login.
        dlg.AutoBox()->click();
        dlg.SaveBox()->click();
        QVERIFY(!dlg.SaveBox()->isChecked());
        QVERIFY(!dlg.AutoBox()->isChecked());
        // Ticking remember changes nothing else.
        dlg.SaveBox()->click();
        QVERIFY(dlg.SaveBox()->isChecked());
        QVERIFY(!dlg.AutoBox()->isChecked());
        QCOMPARE(dlg.SaveBox()->focusPolicy(), Qt::NoFocus);
    }

    // The right password is in the field from the start, so a Return or Escape that got through to
    // a button would log in or close the dialog, and the checks on visibility and on the device
    // count would show it.
    void keysActOnFocusedButtonsOnly()
    {
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(AdminProfile()));
        UseTree(tree);
        PromptRecorder prompts;
        LoginDialog dlg;
        dlg.PasswordEdit()->setText(kPassword);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.focusWidget(), static_cast<QWidget*>(dlg.OkButton()));

        // Typing into the name field: only letters and digits get in.
        dlg.UserCombo()->setEditText(QString());
        // Keys go through the field's own filter, which setEditText passes by. The two dots and
        // the slash are dropped one by one and the letters after them still get in: "ad../min"
        // becomes "admin".
        QTest::keyClicks(dlg.UserCombo()->lineEdit(), "ad../min");
        QCOMPARE(dlg.UserCombo()->currentText(), QStringLiteral("admin"));

        // A QDialog normally presses its default button on Return or Enter in any field. Both keys
        // are tried, the main one and the keypad's, since Qt reports them as different keys.
        for (QWidget* w : {static_cast<QWidget*>(dlg.PasswordEdit()), static_cast<QWidget*>(dlg.UserCombo())}) {
            w->setFocus();
            QTest::keyClick(w, Qt::Key_Return);
            QTest::keyClick(w, Qt::Key_Enter);
            QVERIFY(dlg.isVisible());
        }
        // QDialog's own answer to Escape is to reject; this dialog must stay open instead.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QVERIFY(dlg.isVisible());
        QCOMPARE(prompts.Prompts().size(), 0);
        QCOMPARE(DeviceCount(), 0);

        dlg.OkButton()->setFocus();
        QTest::keyClick(dlg.OkButton(), Qt::Key_Return);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(DeviceCount(), 2);

        LoginDialog second;
        second.show();
        second.CancelButton()->setFocus();
        QTest::keyClick(second.CancelButton(), Qt::Key_Enter);
        // A dialog that was never finished already has the result Rejected, so it is the closed
        // window that proves the key worked.
        QVERIFY(!second.isVisible());
        QCOMPARE(second.result(), int(QDialog::Rejected));
    }

    void quillonLookPaintsItsBackground()
    {
        TestTree::Profile profile = AdminProfile();
        profile.globalSettings.insert("UIStyle/OEMType", "OEM_Quillon");
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(profile));
        UseTree(tree);
        // Makes sure the setting was taken up before anything is measured; otherwise the checks
        // below would fail for the default look without saying why.
        QCOMPARE(CAppContext::Instance()->OemType(), 2);
        LoginDialog dlg;
        QCOMPARE(dlg.TitleLabel()->text(), QString());
        QCOMPARE(dlg.FormWidget()->geometry(), QRect(110, 50, 321, 231));
        QCOMPARE(dlg.OkButton()->geometry(), QRect(110, 190, 81, 31));
        QVERIFY(dlg.testAttribute(Qt::WA_TranslucentBackground));
        const QImage back(tree.Root() + "/Resources/loginDlg_back.png");
        QVERIFY(!back.isNull());
        // grab() paints the dialog into an image without showing it, so the comparison doesn't
        // depend on a window system's frame or on what lies behind a translucent window.
        const QImage shot = dlg.grab().toImage();
        QCOMPARE(shot.size(), QSize(428, 308));
        // The three points lie outside the form's rectangle, which starts at x 110 and y 50, so
        // only the background paints them. QColor made from a pixel value drops its alpha, so the
        // colours alone are compared.
        for (const QPoint p : {QPoint(4, 4), QPoint(200, 20), QPoint(3, 300)})
            QCOMPARE(QColor(shot.pixel(p)).rgb(), QColor(back.pixel(p)).rgb());

        // The default look paints no picture of its own.
        TestTree::ProgramTree plain;
        QVERIFY(plain.Create(AdminProfile()));
        UseTree(plain);
        LoginDialog other;
        QCOMPARE(other.TitleLabel()->text(), Tr("Login.Video Surveillance System"));
        const QImage otherShot = other.grab().toImage();
        QVERIFY(QColor(otherShot.pixel(200, 20)).rgb() != QColor(back.pixel(200, 20)).rgb());
    }

    // An empty settings file (the global one, read by the dialog before any
    // user is known, or the user's own) lost what it held: the login goes
    // on with the defaults, without a prompt of its own, and the file is
    // kept aside and noted for the one prompt after the login. The login
    // choices go into the global file only once its copy exists.
    void emptySettingsFileNamedAfterTheLogin_data()
    {
        QTest::addColumn<bool>("global");
        // "-" stands for no file at all, because an empty array already means a file of 0 bytes.
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("User/Config.ini, 0 bytes") << true << QByteArray();
        QTest::newRow("User/Config.ini, blanks") << true << QByteArray(" \n\t\n");
        QTest::newRow("User/admin/Config.ini, 0 bytes") << false << QByteArray();
        QTest::newRow("User/admin/Config.ini, blanks") << false << QByteArray("\r\n  \r\n");
        // A file that is not there is a first start: nothing to tell.
        QTest::newRow("User/Config.ini missing") << true << QByteArray("-");
        QTest::newRow("User/admin/Config.ini missing") << false << QByteArray("-");
    }
    void emptySettingsFileNamedAfterTheLogin()
    {
        QFETCH(bool, global);
        QFETCH(QByteArray, bytes);
        TestTree::Profile profile = AdminProfile();
        // One value that isn't the default goes into each file: RecoverPreview into the user's own
        // and, in the next line, Language into the global one. Whichever file is emptied, its
        // value must fall back while the other file's value stays.
        profile.recoverPreview = true;
        profile.globalSettings.insert("Basic/Language", "Testish");
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(profile));
        const QString path = global ? tree.GlobalConfig() : tree.UserDir("admin") + "/Config.ini";
        const bool missing = bytes == "-";
        QVERIFY(missing ? QFile::remove(path) : TestTree::ProgramTree::WriteFile(path, bytes));
        UseTree(tree);
        PromptRecorder prompts;
        // The result is dropped on purpose: the list belongs to the process, and entries noted by
        // an earlier case or row would be counted below.
        DamagedFiles::Take();
        LoginDialog dlg;
        dlg.UserCombo()->setEditText("admin");
        dlg.PasswordEdit()->setText(kPassword);
        dlg.show();
        dlg.OkButton()->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(prompts.Texts(), QStringList());

        const QList<DamagedFiles::Entry> noted = DamagedFiles::Take();
        QCOMPARE(noted.size(), missing ? 0 : 1);
        if (missing) {
            QVERIFY(!QFileInfo::exists(path + ".bad"));
            return;
        }
        QCOMPARE(noted[0].file, path);
        QCOMPARE(noted[0].copy, path + ".bad");
        QCOMPARE(TestTree::ProgramTree::ReadFile(noted[0].copy), bytes);
        const QString words = DamagedFiles::Notice(noted, tree.Root());
        const QString shown = global ? QStringLiteral("User/Config.ini") : QStringLiteral("User/admin/Config.ini");
        QVERIFY2(words.contains(shown + " as Config.ini.bad"), qPrintable(words));
        // Every setting of the empty file is at its default.
        const SystemSettings& s = CDataManager::Instance()->m_settings;
        // With the global file emptied the language is the default and RecoverPreview stays true,
        // as the user's file is whole. With the user's file emptied it is the other way round:
        // "Testish" stays and RecoverPreview is false. That is why the last check can compare with
        // "global" itself.
        QCOMPARE(s.Language, global ? SystemSettings().Language : QStringLiteral("Testish"));
        QCOMPARE(s.DdnsServerIP, SystemSettings().DdnsServerIP);
        QCOMPARE(s.RecoverPreview, global);
        // The global file holds the login choices now; the user's file is
        // as it was until the settings are saved.
        if (global) {
            QScopedPointer<QSettings> ini(OpenGlobal(tree));
            QCOMPARE(ini->value("Login/User").toString(), QStringLiteral("admin"));
        } else {
            QCOMPARE(TestTree::ProgramTree::ReadFile(path), bytes);
        }
    }

    // The login choices on a drive that is full: the operator is told that
    // they were not saved and why, the login goes on, and the settings file
    // is whole and read as such afterwards (the refused write waits in Qt's
    // one copy of the file, which then reports an access error for it).
    void choicesOnAFullDriveAreTold()
    {
        if (!SmallDrive::Unavailable().isEmpty())
            QSKIP(qPrintable(SmallDrive::Unavailable()));
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(AdminProfile()));
        // Declared after the tree and so destroyed before it, also when a failed check returns
        // early.
        SmallDrive::Drive drive;
        QVERIFY2(drive.MountKeeping(tree.UserRoot(), 1024), qPrintable(drive.Error()));
        const QByteArray before = TestTree::ProgramTree::ReadFile(tree.GlobalConfig());
        // Without this the comparison at the end could pass on two reads that both gave nothing.
        QVERIFY(!before.isEmpty());
        UseTree(tree);
        QVERIFY(drive.Fill());
        PromptRecorder prompts;
        LoginDialog dlg;
        dlg.UserCombo()->setEditText("admin");
        dlg.PasswordEdit()->setText(kPassword);
        // The tick gives the login something new to write, the remembered password, so the full
        // drive is really met.
        dlg.SaveBox()->click(); // Remember password
        QVERIFY(dlg.SaveBox()->isChecked());
        dlg.OkButton()->click();
        // The file, the cause, and what becomes of the choices.
        QCOMPARE(prompts.Texts(), QStringList{SaveFailureWords(tree.GlobalConfig(), FileCause::Full) + ' '
                                              + Tr("Tip.The login choices were not saved")});
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(TestTree::ProgramTree::ReadFile(tree.GlobalConfig()), before);
        QVERIFY(SettingsFileUsable(tree.GlobalConfig()));
        QString why;
        QCOMPARE(SettingsFile::Check(tree.GlobalConfig(), &why), SettingsFile::State::Readable);
        drive.Empty();
    }

    // The first administrator laid on a drive with room for its record but
    // not for the user list: the step fails and leaves nothing (no record,
    // no folder), so that the same step lays all the files once there is
    // room, and the administrator logs in.
    void firstAdministratorLaidWholeOrNot()
    {
        if (!SmallDrive::Unavailable().isEmpty())
            QSKIP(qPrintable(SmallDrive::Unavailable()));
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(AdminProfile()));
        // The step leaves an existing record alone, so the administrator has to be gone before
        // there is anything for it to lay.
        QVERIFY(QDir(tree.UserDir("admin")).removeRecursively());
        SmallDrive::Drive drive;
        QVERIFY2(drive.MountKeeping(tree.UserRoot(), 1024), qPrintable(drive.Error()));
        // Lists all paths under the User folder relative to it. Hidden files are included so that
        // a leftover temporary file is noticed, the file that fills the drive is left out, and the
        // list is sorted because QDirIterator promises no order.
        const auto names = [&tree] {
            QStringList out;
            QDirIterator it(tree.UserRoot(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                out << it.next().mid(tree.UserRoot().size() + 1);
            out.removeAll(QStringLiteral("filler"));
            out.sort();
            return out;
        };
        const QStringList before = names();
        const auto firstAdministrator = [&tree] {
            QProcess step;
            step.start(QStringLiteral(FIRSTUSER_PROGRAM), {tree.UserRoot()});
            return step.waitForFinished(30000) && step.exitStatus() == QProcess::NormalExit ? step.exitCode() : -1;
        };
        QVERIFY(drive.FillLeaving(1));
        // Exactly 1, not merely something other than 0: the lambda gives -1 for a step that
        // crashed or hung, and here the step itself must report the failure.
        QCOMPARE(firstAdministrator(), 1);
        QCOMPARE(names(), before);
        drive.Empty();
        QCOMPARE(firstAdministrator(), 0);
        for (const char* file : {"userinfo.xml", "userlist.xml", "data.xml"})
            QVERIFY2(QFileInfo(tree.UserDir("admin") + '/' + file).isFile(), file);
        UseTree(tree);
        LoginDialog dlg;
        dlg.UserCombo()->setEditText("admin");
        // No password is entered: a first administrator starts with an empty one.
        dlg.show();
        dlg.OkButton()->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        drive.Unmount();
    }

    // The file begins like a proper one with User=admin, yet nothing of it may be used: the name
    // field comes up empty. The login still succeeds, and although remember is ticked the file
    // keeps its bytes, so whatever can be saved from it by hand isn't overwritten.
    void unreadableConfigIsNotRewritten()
    {
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(AdminProfile()));
        QByteArray junk("[Login]\nUser=admin\n");
        // Added as a single character, since a zero inside the literal above would have ended it
        // there.
        junk.append('\0');
        // The literal has 11 bytes; the 12 takes in its terminator, so the file ends with a zero
        // byte as well.
        junk.append("\x01\x02garbage\xff\xfe", 12);
        QVERIFY(TestTree::ProgramTree::WriteFile(tree.GlobalConfig(), junk));
        UseTree(tree);
        PromptRecorder prompts;
        LoginDialog dlg;
        QCOMPARE(dlg.UserCombo()->currentText(), QString());
        dlg.UserCombo()->setEditText("admin");
        dlg.PasswordEdit()->setText(kPassword);
        dlg.SaveBox()->setChecked(true);
        dlg.OkButton()->click();
        QCOMPARE(prompts.Texts(), QStringList{Tr("Tip.The configuration file cannot be read!")});
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(TestTree::ProgramTree::ReadFile(tree.GlobalConfig()), junk);
    }
};

// Takes the place of QTEST_MAIN because two cases of this class mount a small drive of their own.
SMALL_DRIVE_TEST_MAIN(TestLoginDialog)
#include "tst_dialogs_login.moc"
