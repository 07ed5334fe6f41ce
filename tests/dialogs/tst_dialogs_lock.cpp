// The screen lock and the password change against the logged-in user's
// record.
#include "tests/common/FieldEntry.h"
#include "tests/common/SmallDrive.h"
#include "tests/dialogs/DialogTestUtil.h"

#include "app/ChangePW.h"
#include "app/LockDlg.h"
#include "app/LoginDialog.h"
#include "core/FileCause.h"
#include "core/PasswordCipher.h"
#include "core/UserPassword.h"
#include "core/XmlUserInfo.h"
#include "widgets/FieldLimit.h"
#include "widgets/PictureButton.h"

#include <QComboBox>

#include <QLineEdit>
#include <QSettings>
#include <QToolButton>

using namespace DialogTest;

namespace {

const char kPassword[] = "first-Pass";

bool LogIn(const QString& name, const QString& password)
{
    CDataManager* store = CDataManager::Instance();
    if (!store->SetLoginUser(name) || store->CheckLoginPassword(password) != 0)
        return false;
    store->LoadAll();
    return true;
}

// Types the text into a shown lock and presses Return: 1 when it opened
// without a prompt, 0 when it stayed locked with the password prompt, -1
// for anything else.
int Unlocks(const QString& typed, PromptRecorder& prompts)
{
    prompts.Clear();
    LockDlg lock;
    lock.show();
    lock.PasswordEdit()->setText(typed);
    QTest::keyClick(lock.PasswordEdit(), Qt::Key_Return);
    const bool open = lock.result() == QDialog::Accepted && !lock.isVisible();
    if (open && prompts.Prompts().isEmpty())
        return 1;
    if (!open && lock.isVisible() && prompts.Texts() == QStringList{Tr("Tip.The password error!")})
        return 0;
    return -1;
}

} // namespace

class TestLock : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestTree::ProgramTree> m_tree;

private slots:
    void init()
    {
        TestTree::Profile p;
        p.users[0].password = QString::fromLatin1(kPassword);
        p.rememberPassword = true;
        m_tree.reset(new TestTree::ProgramTree);
        QVERIFY(m_tree->Create(p));
        UseTree(*m_tree);
        QVERIFY(LogIn("admin", kPassword));
    }
    void cleanup()
    {
        DropServices();
        m_tree.reset();
    }

    void onlyTheCurrentPasswordUnlocks()
    {
        PromptRecorder prompts;
        QCOMPARE(Unlocks("", prompts), 0);
        QCOMPARE(Unlocks("First-Pass", prompts), 0);
        QCOMPARE(Unlocks("first-Pass ", prompts), 0);
        QCOMPARE(Unlocks(kPassword, prompts), 1);
    }

    void nothingButThePasswordEndsIt()
    {
        PromptRecorder prompts;
        LockDlg lock;
        QVERIFY(!lock.CloseButton()->isVisibleTo(&lock));
        QCOMPARE(lock.windowTitle(), QStringLiteral("CDigiChannel"));
        QCOMPARE(lock.size(), QSize(430, 148));
        lock.show();
        QTest::keyClick(&lock, Qt::Key_Escape);
        QVERIFY(lock.isVisible());
        QVERIFY(!lock.close()); // a close request of the window system
        QVERIFY(lock.isVisible());
        lock.PasswordEdit()->setText("wrong");
        lock.OkButton()->click();
        QVERIFY(lock.isVisible());
        QCOMPARE(lock.PasswordEdit()->text(), QStringLiteral("wrong"));
        lock.PasswordEdit()->setText(kPassword);
        lock.OkButton()->click();
        QVERIFY(!lock.isVisible());
        QCOMPARE(lock.result(), int(QDialog::Accepted));
    }

    void unreadableStoredValueNeverUnlocks()
    {
        XmlHelpers::CopyText(CDataManager::Instance()->CurrentUser()->UserPassword, "ZZ-not-stored-form");
        PromptRecorder prompts;
        QCOMPARE(Unlocks("", prompts), 0);
        QCOMPARE(Unlocks("ZZ-not-stored-form", prompts), 0);
    }

    void changeRefusals_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("promptKey");
        QTest::newRow("wrong current") << "first-pass" << "n1" << "n1" << "Tip.The password error!";
        QTest::newRow("empty current") << "" << "n1" << "n1" << "Tip.The password error!";
        QTest::newRow("mismatch") << kPassword << "n1" << "n2" << "Tip.Please make sure the input password is right!";
        QTest::newRow("current too long once encoded")
            << QString(90, QLatin1Char('x')) + QStringLiteral("\u00e9\u00e9\u00e9") << "n1" << "n1"
            << "Tip.The password error!";
    }
    void changeRefusals()
    {
        QFETCH(QString, current);
        QFETCH(QString, fresh);
        QFETCH(QString, confirm);
        QFETCH(QString, promptKey);
        PromptRecorder prompts;
        const QMap<QString, QByteArray> before = m_tree->Snapshot();
        const QByteArray stored(CDataManager::Instance()->CurrentUser()->UserPassword);
        ChangePW dlg;
        dlg.show();
        dlg.CurrentEdit()->setText(current);
        dlg.NewEdit()->setText(fresh);
        dlg.ConfirmEdit()->setText(confirm);
        dlg.OkButton()->click();
        QCOMPARE(prompts.Texts(), QStringList{Tr(promptKey.toUtf8().constData())});
        QVERIFY(dlg.isVisible());
        QCOMPARE(QByteArray(CDataManager::Instance()->CurrentUser()->UserPassword), stored);
        QCOMPARE(m_tree->Snapshot(), before);
    }

    void changeStoresAHashAndTheLockFollows()
    {
        PromptRecorder prompts;
        // A 32-character password: the new one and its confirmation take it
        // whole; the current one takes every password the store holds.
        const QString fresh = QStringLiteral("0123456789abcdefghijABCDEFGHIJ-+");
        QCOMPARE(fresh.size(), 32);
        ChangePW dlg;
        QCOMPARE(dlg.size(), QSize(525, 355));
        for (QLineEdit* e : {dlg.CurrentEdit(), dlg.NewEdit(), dlg.ConfirmEdit()})
            QCOMPARE(e->echoMode(), QLineEdit::Password);
        QCOMPARE(dlg.CurrentEdit()->maxLength(), kMaxPasswordBytes);
        QCOMPARE(FieldLimit::CharLimit(dlg.NewEdit()), 32);
        QCOMPARE(FieldLimit::CharLimit(dlg.ConfirmEdit()), 32);
        dlg.show();
        QTest::keyClicks(dlg.CurrentEdit(), kPassword);
        QTest::keyClicks(dlg.NewEdit(), fresh);
        QTest::keyClicks(dlg.ConfirmEdit(), fresh);
        QCOMPARE(dlg.ConfirmEdit()->text(), fresh);
        dlg.OkButton()->click();
        QCOMPARE(prompts.Prompts().size(), 0);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));

        const QByteArray stored(CDataManager::Instance()->CurrentUser()->UserPassword);
        QVERIFY(UserPassword::IsHash(stored));
        QCOMPARE(UserPassword::Check(stored, fresh), UserPassword::Accepted);
        CUserInfoXml onDisk;
        QCOMPARE(onDisk.Load((m_tree->UserDir("admin") + "/userinfo.xml").toUtf8().constData()), 0);
        QCOMPARE(QByteArray(onDisk.UserPassword), stored);
        QSettings ini(m_tree->GlobalConfig(), QSettings::IniFormat);
        QCOMPARE(ini.value("Login/RemeberPW").toBool(), false);
        QVERIFY(!ini.contains("Login/PW"));

        QCOMPARE(Unlocks(kPassword, prompts), 0);
        QCOMPARE(Unlocks(fresh, prompts), 1);
        // The next login takes the new password only.
        QVERIFY(!LogIn("admin", kPassword));
        QVERIFY(LogIn("admin", fresh));
    }

    // "Change password": the new password and its confirmation take 32
    // characters, typed or pasted (Ctrl+V), and say at the field that the
    // rest was not taken; OK stores what they show, and the lock and the
    // next login take those 32 characters, not the 40 typed.
    // An emoji is one character of the 32: 17 are taken whole, unsaid.
    void changeKeepsWhatTheFieldsShow_data()
    {
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("note");
        const QString forty = QStringLiteral("Forty-characters-0123456789-abcdefghijkl");
        const QString chars = Tr("Dev.The field holds at most %1 characters").arg(32);
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(17);
        QTest::newRow("typed") << false << forty << forty.left(32) << chars;
        QTest::newRow("pasted") << true << forty << forty.left(32) << chars;
        QTest::newRow("17 emoji typed") << false << emoji << emoji << QString();
    }
    void changeKeepsWhatTheFieldsShow()
    {
        QFETCH(bool, paste);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(QString, note);
        PromptRecorder prompts;
        ChangePW dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTest::keyClicks(dlg.CurrentEdit(), kPassword);
        for (QLineEdit* e : {dlg.NewEdit(), dlg.ConfirmEdit()}) {
            QCOMPARE(FieldLimit::CharLimit(e), 32);
            EnterText(e, typed, paste);
            const QString wrong = FieldAndNote(e, kept, note);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
        CFieldNote::HideNote();
        dlg.OkButton()->click();
        QCOMPARE(prompts.Texts(), QStringList());
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        CUserInfoXml onDisk;
        QCOMPARE(onDisk.Load((m_tree->UserDir("admin") + "/userinfo.xml").toUtf8().constData()), 0);
        QCOMPARE(UserPassword::Check(QByteArray(onDisk.UserPassword), kept), UserPassword::Accepted);
        QCOMPARE(Unlocks(typed, prompts), typed == kept ? 1 : 0);
        QCOMPARE(Unlocks(kept, prompts), 1);
        QCOMPARE(LogIn("admin", typed), typed == kept);
        QVERIFY(LogIn("admin", kept));
    }

    // The fields that check a password already set (the login, the lock,
    // "Change password"'s current password) take every password the store
    // holds: one of 60 characters, set before the fields that set one took
    // 32, still opens each. More than the 95 bytes a password holds is
    // said at the field.
    void checkFieldsTakeEveryStoredPassword()
    {
        const QString sixty = QString(20, QLatin1Char('L')) + QString(20, QLatin1Char('o')) + QString(20, QLatin1Char('n'));
        CUserInfoXml* admin = CDataManager::Instance()->CurrentUser();
        QVERIFY(UserPassword::SetPassword(*admin, sixty));
        QCOMPARE(CDataManager::Instance()->SaveLoginInfo(false), 0);
        PromptRecorder prompts;
        QCOMPARE(Unlocks(sixty.left(32), prompts), 0);
        QCOMPARE(Unlocks(sixty, prompts), 1);
        const QString tooLong(100, QLatin1Char('x'));
        const QString bytes = Tr("Dev.The field holds at most %1 bytes").arg(95);
        // 100 characters typed or pasted: the field keeps 95 and says so.
        const auto tooMuch = [&](QLineEdit* e, bool paste) {
            QCOMPARE(e->maxLength(), 95);
            EnterText(e, tooLong, paste);
            const QString wrong = FieldAndNote(e, tooLong.left(95), bytes);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            CFieldNote::HideNote();
            e->clear();
        };
        {
            LockDlg lock;
            lock.show();
            QVERIFY(QTest::qWaitForWindowExposed(&lock));
            tooMuch(lock.PasswordEdit(), false);
        }
        {
            ChangePW dlg;
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            tooMuch(dlg.CurrentEdit(), true);
            EnterText(dlg.CurrentEdit(), sixty, false);
            const QString wrong = FieldAndNote(dlg.CurrentEdit(), sixty, QString());
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            TypeText(dlg.NewEdit(), QStringLiteral("short-one"));
            TypeText(dlg.ConfirmEdit(), QStringLiteral("short-one"));
            dlg.OkButton()->click();
            QCOMPARE(prompts.Texts(), QStringList());
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
        }
        QVERIFY(UserPassword::SetPassword(*CDataManager::Instance()->CurrentUser(), sixty));
        QCOMPARE(CDataManager::Instance()->SaveLoginInfo(false), 0);
        {
            LoginDialog login;
            login.show();
            QVERIFY(QTest::qWaitForWindowExposed(&login));
            login.UserCombo()->setEditText(QStringLiteral("admin"));
            tooMuch(login.PasswordEdit(), false);
            EnterText(login.PasswordEdit(), sixty, false);
            const QString wrong = FieldAndNote(login.PasswordEdit(), sixty, QString());
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            login.OkButton()->click();
            QCOMPARE(prompts.Texts(), QStringList());
            QCOMPARE(login.result(), int(QDialog::Accepted));
        }
    }

    void emptyNewPasswordIsAPassword()
    {
        PromptRecorder prompts;
        ChangePW dlg;
        dlg.CurrentEdit()->setText(kPassword);
        dlg.OkButton()->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(Unlocks("", prompts), 1);
        QCOMPARE(Unlocks(kPassword, prompts), 0);
    }

    // "Change password" on a drive filled to the last byte: the operator is
    // told the file and the cause, the dialog stays open, the record and the
    // settings file stay byte for byte and the old password stays in force;
    // OK again once there is room takes the new one. With room for the
    // record but not for the settings file (whose remembered login is to be
    // forgotten) the new password is in force and the operator is told that
    // the login window may still fill in the old one.
    void changeOnAFullDrive_data()
    {
        QTest::addColumn<int>("roomPages");
        QTest::newRow("filled to the last byte") << 0;
        QTest::newRow("room for the record only") << 1;
    }
    void changeOnAFullDrive()
    {
        QFETCH(int, roomPages);
        if (!SmallDrive::Unavailable().isEmpty())
            QSKIP(qPrintable(SmallDrive::Unavailable()));
        const QString record = m_tree->UserDir("admin") + "/userinfo.xml";
        const QString config = m_tree->GlobalConfig();
        // A settings file of three pages: it needs more room than the record.
        QByteArray settings = TestTree::ProgramTree::ReadFile(config);
        QVERIFY(settings.contains("PW"));
        settings += "\n[Notes]\nPadding=" + QByteArray(3 * 4096, 'p') + "\n";
        QVERIFY(TestTree::ProgramTree::WriteFile(config, settings));
        SmallDrive::Drive drive;
        QVERIFY2(drive.MountKeeping(m_tree->UserRoot(), 1024), qPrintable(drive.Error()));
        QVERIFY(drive.Fill());
        if (roomPages > 0) {
            QFile filler(drive.Folder() + "/filler");
            QVERIFY(filler.resize(qMax<qint64>(0, (filler.size() / 4096) * 4096 - roomPages * 4096)));
            QCOMPARE(drive.FreeBytes(), qint64(roomPages) * 4096);
        }
        const QByteArray recordBefore = TestTree::ProgramTree::ReadFile(record);
        PromptRecorder prompts;
        ChangePW dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        TypeText(dlg.CurrentEdit(), QString::fromLatin1(kPassword));
        TypeText(dlg.NewEdit(), QStringLiteral("second-Pass"));
        TypeText(dlg.ConfirmEdit(), QStringLiteral("second-Pass"));
        dlg.OkButton()->click();
        QCOMPARE(TestTree::ProgramTree::ReadFile(config), settings);
        CUserInfoXml onDisk;
        if (roomPages == 0) {
            QCOMPARE(prompts.Texts(), QStringList{Tr("Tip.The new password was not saved")
                                                      .arg(ShownPath(record), CauseWords(FileCause::Full))});
            QVERIFY(dlg.isVisible());
            QCOMPARE(TestTree::ProgramTree::ReadFile(record), recordBefore);
            QCOMPARE(Unlocks(QString::fromLatin1(kPassword), prompts), 1);
            QCOMPARE(Unlocks(QStringLiteral("second-Pass"), prompts), 0);
            // With room the same OK takes it.
            drive.Empty();
            prompts.Clear();
            dlg.OkButton()->click();
            QCOMPARE(prompts.Texts(), QStringList());
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QVERIFY(!TestTree::ProgramTree::ReadFile(config).contains("PWUser"));
        } else {
            QCOMPARE(prompts.Texts(), QStringList{SaveFailureWords(config, FileCause::Full) + ' '
                                                  + Tr("Tip.The remembered password was not forgotten")});
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
        }
        QCOMPARE(onDisk.Load(record.toUtf8().constData()), 0);
        QCOMPARE(UserPassword::Check(QByteArray(onDisk.UserPassword), "second-Pass"), UserPassword::Accepted);
        QCOMPARE(Unlocks(QStringLiteral("second-Pass"), prompts), 1);
        DropServices();
    }

    void escapeCancels()
    {
        ChangePW dlg;
        WhenModal([&](QWidget*) { QTest::keyClick(&dlg, Qt::Key_Escape); });
        QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    }
};

SMALL_DRIVE_TEST_MAIN(TestLock)
#include "tst_dialogs_lock.moc"
