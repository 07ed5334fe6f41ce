// Starting the client as a process (offscreen, no display needed): one copy
// per user and program file, "-Auto" exactly lets a restarted copy run
// beside the old one, and a copy that was killed does not keep the next
// start out, and a crashed one leaves its report.
#include "tests/common/ProgramTree.h"
#include "tests/e2e/ClientProcess.h"

#include <QtTest>

#include <signal.h>

namespace {

const char kRunning[] = "Prompt\tVantor3 is already running.";

} // namespace

class TestAppProcess : public QObject
{
    Q_OBJECT

    TestTree::ProgramTree m_tree;
    QString m_tips;

    QStringList Env() const { return {"QT_QPA_PLATFORM=offscreen"}; }

    // Starts a copy that is expected to end at once; its exit code.
    int ShortStart(const QStringList& args)
    {
        E2e::Client c;
        if (!c.Start(m_tree.Program(), args, m_tips, Env()))
            return -100;
        if (!c.WaitEnd(60000))
            return -101;
        return c.Process()->exitStatus() == QProcess::NormalExit ? c.Process()->exitCode() : -102;
    }
    QStringList Prompts() const
    {
        return QString::fromUtf8(TestTree::ProgramTree::ReadFile(m_tips)).split('\n', Qt::SkipEmptyParts);
    }
    // Waits until the copy has logged in and built its window (its first
    // line after the login is the backup controller's start of the backup
    // program).
    static bool WaitUntilUp(E2e::Client& c, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        QByteArray seen;
        while (t.elapsed() < timeoutMs && c.Running()) {
            QTest::qWait(200);
            seen += c.Process()->readAllStandardError();
            if (seen.contains("backup: the backup program"))
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        TestTree::Profile p;
        p.users[0].password = QStringLiteral("procPw1");
        p.autoLogin = true;
        p.rememberPassword = true;
        QVERIFY(m_tree.Create(p, true));
        m_tips = m_tree.Root() + "/tips.log";
    }

    void oneCopyPerProgram()
    {
        E2e::Client first;
        QVERIFY(first.Start(m_tree.Program(), {}, m_tips, Env()));
        QVERIFY2(WaitUntilUp(first, 60000), first.Stderr().right(2000).constData());

        struct Row {
            QStringList args;
            bool refused;
        };
        const QList<Row> rows = {{{}, true}, {{"-auto"}, true}, {{"-Autox"}, true}, {{"x", "-Auto"}, true}};
        for (const Row& row : rows) {
            QFile::remove(m_tips);
            QCOMPARE(ShortStart(row.args), 0);
            QCOMPARE(Prompts(), QStringList{kRunning});
        }

        // "-Auto": a restarted copy runs beside the old one.
        QFile::remove(m_tips);
        E2e::Client restarted;
        QVERIFY(restarted.Start(m_tree.Program(), {"-Auto"}, m_tips, Env()));
        QVERIFY2(WaitUntilUp(restarted, 60000), restarted.Stderr().right(2000).constData());
        // Not refused. (Its backup program finds the control port taken by
        // the first copy's and ends; that is said, and only that.)
        QVERIFY2(!Prompts().contains(kRunning), qPrintable(Prompts().join('\n')));
        for (E2e::Client* c : {&restarted, &first}) {
            c->Terminate();
            QVERIFY(c->WaitEnd(30000));
            const QByteArray exitFault = E2e::ExitFault(*c, 0);
            QVERIFY2(exitFault.isEmpty(), exitFault.constData());
        }
    }

    void aKilledOrCrashedCopyDoesNotKeepTheNextOut_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("killed") << int(SIGKILL);
        QTest::newRow("crashed") << int(SIGSEGV);
    }
    void aKilledOrCrashedCopyDoesNotKeepTheNextOut()
    {
        QFETCH(int, signal);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        // The sanitizer's own handlers stay out of the way of the report's.
        QStringList env = Env();
        env << "ASAN_OPTIONS=handle_segv=0:handle_abort=0:detect_leaks=0";
        E2e::Client victim;
        QVERIFY(victim.Start(m_tree.Program(), {}, m_tips, env, work.path()));
        QVERIFY(WaitUntilUp(victim, 60000));
        ::kill(pid_t(victim.Pid()), signal);
        QVERIFY(victim.WaitEnd(30000));
        QCOMPARE(victim.Process()->exitStatus(), QProcess::CrashExit);
        QCOMPARE(victim.Process()->exitCode(), signal); // ended by the signal itself
        const QString dump = work.filePath("Test.dmp");
        if (signal == SIGSEGV) {
            // The report lies in the folder the copy was started from, for its owner only.
            const QByteArray report = TestTree::ProgramTree::ReadFile(dump);
            QVERIFY2(report.startsWith("Vantor3 crash report\n"), report.left(300).constData());
            QVERIFY(report.contains("signal: 11 (SIGSEGV)\n"));
            QCOMPARE(QFileInfo(dump).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
        } else {
            QVERIFY(!QFileInfo::exists(dump));
        }
        QFile::remove(m_tips);
        E2e::Client next;
        QVERIFY(next.Start(m_tree.Program(), {}, m_tips, Env()));
        QVERIFY2(WaitUntilUp(next, 60000), next.Stderr().right(2000).constData());
        QCOMPARE(Prompts(), QStringList());
        next.Terminate();
        QVERIFY(next.WaitEnd(30000));
        const QByteArray exitFault = E2e::ExitFault(next, 0);
        QVERIFY2(exitFault.isEmpty(), exitFault.constData());
    }

    // SIGTERM before the login: at the bare dialog, and with a prompt box
    // shown over it (an automatic login of an unknown user; the prompt is
    // shown, not answered), whose own event loop must end as well.
    void sigtermAtTheLoginEndsWithZero_data()
    {
        QTest::addColumn<bool>("promptOpen");
        QTest::newRow("login dialog") << false;
        QTest::newRow("prompt over the login") << true;
    }
    void sigtermAtTheLoginEndsWithZero()
    {
        QFETCH(bool, promptOpen);
        TestTree::ProgramTree tree;
        TestTree::Profile p;
        p.users[0].password = QStringLiteral("procPw1");
        if (promptOpen) {
            p.loginUser = QStringLiteral("ghost");
            p.autoLogin = true;
        }
        QVERIFY(tree.Create(p, true));
        const QString tips = tree.Root() + "/tips.log";
        QStringList env = Env();
        if (promptOpen)
            env << "VANTOR_TIPS_ANSWER=";
        E2e::Client c;
        QVERIFY(c.Start(tree.Program(), {}, tips, env));
        QElapsedTimer t;
        t.start();
        QByteArray seen;
        // Up to the login dialog: the start has loaded the catalogue.
        while (t.elapsed() < 60000 && !seen.contains("main: program folder")) {
            QTest::qWait(200);
            seen += c.Process()->readAllStandardError();
        }
        if (promptOpen)
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(tips).size() > 0, 30000);
        QTest::qWait(1500);
        QVERIFY(c.Running());
        c.Terminate();
        QVERIFY2(c.WaitEnd(30000), "the program ends on SIGTERM");
        const QByteArray exitFault = E2e::ExitFault(c, 0);
        QVERIFY2(exitFault.isEmpty(), exitFault.constData());
        if (promptOpen)
            QCOMPARE(QString::fromUtf8(TestTree::ProgramTree::ReadFile(tips)).trimmed(),
                     QStringLiteral("Prompt\tThe user cannot be found."));
    }
};

QTEST_GUILESS_MAIN(TestAppProcess)
#include "tst_app_process.moc"
