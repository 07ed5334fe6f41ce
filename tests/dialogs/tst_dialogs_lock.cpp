// The screen lock and the password change against the logged-in user's
// record.
#include "tests/dialogs/DialogTestUtil.h"

#include "app/ChangePW.h"
#include "app/LockDlg.h"
#include "core/PasswordCipher.h"
#include "core/UserPassword.h"
#include "core/XmlUserInfo.h"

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
        QTest::newRow("too long once encoded")
            << kPassword << QString(90, QLatin1Char('x')) + QStringLiteral("\u00e9\u00e9\u00e9")
            << QString(90, QLatin1Char('x')) + QStringLiteral("\u00e9\u00e9\u00e9") << "Tip.The password error!";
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
        // A 32-character password: every field takes it (the confirmation too).
        const QString fresh = QStringLiteral("0123456789abcdefghijABCDEFGHIJ-+");
        QCOMPARE(fresh.size(), 32);
        ChangePW dlg;
        QCOMPARE(dlg.size(), QSize(525, 355));
        for (QLineEdit* e : {dlg.CurrentEdit(), dlg.NewEdit(), dlg.ConfirmEdit()}) {
            QCOMPARE(e->echoMode(), QLineEdit::Password);
            QCOMPARE(e->maxLength(), kMaxPasswordBytes);
        }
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

    void escapeCancels()
    {
        ChangePW dlg;
        WhenModal([&](QWidget*) { QTest::keyClick(&dlg, Qt::Key_Escape); });
        QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(TestLock)
#include "tst_dialogs_lock.moc"
