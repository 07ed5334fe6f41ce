// The client's modal steps once a close is asked for (SIGTERM to this
// process, caught as the program catches it): the login whose prompt the
// close came in ends unaccepted although the prompt was answered with OK (the
// choices unwritten, the garbage Config.ini kept as it was); after that, a
// login is never shown and ends with 0, also an automatic one; no prompt
// shows or reaches the seam, each answers "cancel"; the screen lock yields to
// the program's close. The close stays asked for to the process's end, so
// the case that raises it runs first.
#include "tests/dialogs/DialogTestUtil.h"

#include "app/LockDlg.h"
#include "app/LoginDialog.h"
#include "core/PasswordCipher.h"
#include "platform/QuitSignals.h"
#include "widgets/PictureButton.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSettings>

#include <csignal>

using namespace DialogTest;

namespace {

const char kPassword[] = "close-Pass1";

// Asks for the close as a terminal's Ctrl-C does (once per process).
void AskForTheClose()
{
    if (!CQuitSignals::Asked())
        std::raise(SIGINT);
}

// Records each modal window that shows and closes it at once.
struct ModalWatch {
    QStringList shown;
    QTimer poll;
    ModalWatch()
    {
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                shown << QString::fromLatin1(modal->metaObject()->className());
                modal->close();
            }
        });
        poll.start();
    }
};

} // namespace

class TestCloseAsked : public QObject
{
    Q_OBJECT

    TestTree::ProgramTree m_tree;

private slots:
    void initTestCase()
    {
        QVERIFY(CQuitSignals::Catch());
        TestTree::Profile p;
        p.users[0].password = QString::fromLatin1(kPassword);
        QVERIFY(m_tree.Create(p));
    }
    void cleanup()
    {
        DropServices();
    }

    // The login's prompt that the choices were not saved, answered OK by
    // the seam while the close comes.
    void closeDuringTheLoginsPromptEndsTheLogin()
    {
        QVERIFY2(!CQuitSignals::Asked(), "this case runs first");
        static const char kJunk[] = "\x01\x02 not a settings file \xff\xfe\n";
        const QByteArray junk(kJunk, sizeof kJunk - 1);
        QVERIFY(TestTree::ProgramTree::WriteFile(m_tree.GlobalConfig(), junk));
        UseTree(m_tree);
        QStringList prompts;
        TipsDlg::SetScript([&](const QString& text, const QString&, bool, int) {
            prompts << text;
            AskForTheClose();
            return 1;
        });
        LoginDialog dlg;
        dlg.UserCombo()->setEditText("admin");
        dlg.PasswordEdit()->setText(kPassword);
        dlg.show();
        dlg.OkButton()->click();
        TipsDlg::SetScript(TipsDlg::Script());
        QCOMPARE(prompts, QStringList{Tr("Tip.The configuration file cannot be read!")});
        QVERIFY(CQuitSignals::Asked() != 0);
        QVERIFY(dlg.result() != QDialog::Accepted);
        QCOMPARE(TestTree::ProgramTree::ReadFile(m_tree.GlobalConfig()), junk);
    }

    void loginIsNotShown_data()
    {
        QTest::addColumn<bool>("automatic");
        QTest::newRow("login dialog") << false;
        QTest::newRow("automatic login") << true;
    }
    void loginIsNotShown()
    {
        QFETCH(bool, automatic);
        AskForTheClose();
        {
            QSettings ini(m_tree.GlobalConfig(), QSettings::IniFormat);
            ini.clear();
            ini.setValue("Login/User", "admin");
            ini.setValue("Login/AutoLogin", automatic);
            ini.setValue("Login/RemeberPW", automatic);
            QByteArray cipher;
            QVERIFY(EncryptPassword(QByteArray(kPassword), cipher));
            ini.setValue("Login/PW", QString::fromLatin1(cipher));
            ini.setValue("Login/PWUser", "admin");
        }
        const QByteArray before = TestTree::ProgramTree::ReadFile(m_tree.GlobalConfig());
        UseTree(m_tree);
        PromptRecorder prompts;
        ModalWatch watch;
        LoginDialog dlg;
        QCOMPARE(dlg.AutoLoginOrExec(), 0);
        QCOMPARE(watch.shown, QStringList());
        QCOMPARE(prompts.Prompts().size(), 0);
        QCOMPARE(TestTree::ProgramTree::ReadFile(m_tree.GlobalConfig()), before);
    }

    void promptsAnswerCancelUnshown_data()
    {
        QTest::addColumn<bool>("okOnly");
        QTest::newRow("notice") << true;
        QTest::newRow("question") << false;
    }
    void promptsAnswerCancelUnshown()
    {
        QFETCH(bool, okOnly);
        AskForTheClose();
        UseTree(m_tree);
        PromptRecorder prompts(1);
        ModalWatch watch;
        QCOMPARE(TipsDlg::Ask(QStringLiteral("Go on?"), QStringLiteral("Prompt"), okOnly, 0), 0);
        TipsDlg box;
        QCOMPARE(box.ShowTips(QStringLiteral("Go on?"), QStringLiteral("Prompt"), okOnly, 0), 0);
        QVERIFY(!box.isVisible());
        QCOMPARE(watch.shown, QStringList());
        QCOMPARE(prompts.Prompts().size(), 0);
    }

    void screenLockYields()
    {
        AskForTheClose();
        UseTree(m_tree);
        CDataManager* store = CDataManager::Instance();
        QVERIFY(store->SetLoginUser("admin"));
        QCOMPARE(store->CheckLoginPassword(kPassword), 0);
        store->LoadAll();
        LockDlg lock;
        lock.show();
        QVERIFY(lock.close());
        QVERIFY(!lock.isVisible());
        QVERIFY(lock.result() != QDialog::Accepted);
    }
};

QTEST_MAIN(TestCloseAsked)
#include "tst_dialogs_close_asked.moc"
