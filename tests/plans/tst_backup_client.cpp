// The backup program's control against a scripted stand-in of the program
// (backup_fake): the state follows answers only (split, garbage or missing
// answers included), a missing program, a program that crashes or ends
// after answering, and the quit: a program that ends, one that ignores the
// command (killed at the limit) and one that does not listen (asked by
// SIGTERM; killed at the limit when it ignores that too). The log tells an
// end the client asked for as asked or killed, never as a crash.
#include "core/AppContext.h"
#include "pages/plans/Client.h"
#include "platform/DebugOutput.h"
#include "tests/common/WaitUntil.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

int FreePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? int(probe.serverPort()) : 0;
}

int State()
{
    return CAppContext::Instance()->m_backupState.load();
}

// The fields of /proc/<pid>/stat after the command name: state, parent,
// process group ...; empty when there is no such process.
QList<QByteArray> StatFields(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

// The child of this process running the fake program; 0 when none.
qint64 FakeChild()
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QList<QByteArray> f = StatFields(pid);
        if (f.size() > 2 && f[1].toLongLong() == QCoreApplication::applicationPid() && f[0] != "Z"
            && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == QStringLiteral(FAKE_PROGRAM))
            return pid;
    }
    return 0;
}

} // namespace

class TestBackupClient : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<CClient> m_client;
    QStringList m_prompts;
    int m_statusChanges = 0;
    int m_waitBoxes = 0;
    QPointer<QDialog> m_box;

    QString LogPath() const { return m_dir.filePath("fake.log"); }
    QStringList Log() const
    {
        QFile f(LogPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                            : QStringList();
    }
    void Make(const char* mode, const QString& program = QString(FAKE_PROGRAM), int quitLimit = 45)
    {
        qputenv("BACKUP_FAKE_MODE", mode);
        const int port = FreePort();
        qputenv("BACKUP_FAKE_PORT", QByteArray::number(port));
        QFile::remove(LogPath());
        m_client.reset(new CClient);
        BackupClientOptions o;
        o.program = program;
        o.port = port;
        o.userName = QStringLiteral("admin");
        o.connectWaitMs = 1000;
        o.quitLimitSeconds = quitLimit;
        m_client->SetOptions(o);
        BackupClientHooks h;
        h.ask = [this](const QString& text, const QString&, bool, int) {
            m_prompts << text;
            return 1;
        };
        h.statusChanged = [this] { ++m_statusChanges; };
        h.makeWaitBox = [this] {
            ++m_waitBoxes;
            m_box = new QDialog;
            return m_box.data();
        };
        m_client->SetHooks(h);
        m_prompts.clear();
        m_statusChanges = 0;
        m_waitBoxes = 0;
    }
    // Starts and waits until the program listens (its log shows its start).
    bool StartListening(bool timeRecord)
    {
        const int before = Log().count("listening");
        m_client->Start(timeRecord);
        if (!m_client->Running())
            return false;
        return WaitUntil([&] { return Log().count("listening") > before; }, 10000);
    }

private slots:
    void initTestCase()
    {
        qputenv("BACKUP_FAKE_LOG", LogPath().toUtf8());
        QVERIFY(QFile::exists(FAKE_PROGRAM));
    }
    void cleanup()
    {
        if (m_client && m_client->Running())
            m_client->QuitAndWait();
        m_client.reset();
        CAppContext::Instance()->m_backupState = BACKUP_STOPPED;
        CAppContext::Instance()->m_backupQuitRequested = false;
    }

    // The program gets the user and the mode; the state follows the mode.
    void startWithTheMode_data()
    {
        QTest::addColumn<bool>("timeRecord");
        QTest::addColumn<QString>("args");
        QTest::addColumn<int>("state");
        QTest::newRow("timed") << true << "args admin TimeRecord" << int(BACKUP_RUNNING);
        QTest::newRow("paused") << false << "args admin NoTimeRecord" << int(BACKUP_PAUSED);
    }
    void startWithTheMode()
    {
        QFETCH(bool, timeRecord);
        QFETCH(QString, args);
        QFETCH(int, state);
        Make("normal");
        QVERIFY(StartListening(timeRecord));
        QCOMPARE(State(), state);
        QCOMPARE(Log().value(0), args);
        QVERIFY(m_prompts.isEmpty());
        // In a process group of its own: a terminal's Ctrl-C, sent to the
        // client's group, does not reach it; the client asks it to quit.
        const qint64 child = FakeChild();
        QVERIFY(child > 0);
        QCOMPARE(StatFields(child).value(2).toLongLong(), child);
        QVERIFY(StatFields(QCoreApplication::applicationPid()).value(2).toLongLong() != child);
    }

    // Sending never changes the state; only the answer does, also one that
    // comes in parts. Garbage and missing answers change nothing.
    void stateByAnswersOnly_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("afterPause");
        QTest::newRow("answered") << "normal" << int(BACKUP_PAUSED);
        QTest::newRow("answer in two parts") << "split" << int(BACKUP_PAUSED);
        QTest::newRow("garbage answer") << "garbage" << int(BACKUP_RUNNING);
        QTest::newRow("no answer") << "silent" << int(BACKUP_RUNNING);
    }
    void stateByAnswersOnly()
    {
        QFETCH(QString, mode);
        QFETCH(int, afterPause);
        Make(mode.toLatin1().constData());
        QVERIFY(StartListening(true));
        m_statusChanges = 0;
        QVERIFY(m_client->SendPause());
        QCOMPARE(State(), int(BACKUP_RUNNING));
        QVERIFY(WaitUntil([&] { return Log().contains("cmd qprocess::pause"); }, 10000));
        QVERIFY(Log().contains("token ok"));
        // Time for an answer, split ones included.
        QTest::qWait(400);
        QCOMPARE(State(), afterPause);
        QCOMPARE(m_statusChanges, afterPause == BACKUP_PAUSED ? 1 : 0);
        // The answers of restart and start: no change for restart, running
        // again for start.
        QVERIFY(m_client->SendRestart());
        QVERIFY(WaitUntil([&] { return Log().contains("cmd qprocess::restart"); }, 10000));
        QTest::qWait(300);
        QCOMPARE(State(), afterPause);
        QVERIFY(m_client->SendStart());
        QVERIFY(WaitUntil([&] { return Log().contains("cmd qprocess::start"); }, 10000));
        if (mode == "normal" || mode == "split")
            QTRY_COMPARE_WITH_TIMEOUT(State(), int(BACKUP_RUNNING), 5000);
        QVERIFY(m_prompts.isEmpty());
    }

    // A missing program: one message, the state stays stopped, and a later
    // start with the program in place works.
    void missingProgramThenStart()
    {
        Make("normal", m_dir.filePath("no-such-program"));
        m_client->Start(true);
        QCOMPARE(State(), int(BACKUP_STOPPED));
        QVERIFY(!m_client->Running());
        QCOMPARE(m_prompts, QStringList{"Tip.Start backup error!"});
        QVERIFY(!m_client->SendPause());
        BackupClientOptions o = m_client->Options();
        o.program = QStringLiteral(FAKE_PROGRAM);
        m_client->SetOptions(o);
        QVERIFY(StartListening(true));
        QCOMPARE(State(), int(BACKUP_RUNNING));
        QCOMPARE(m_prompts.size(), 1);
    }

    // A crash: stopped, one message, and the program can be started again.
    void crashThenRestartable()
    {
        Make("crash");
        QVERIFY(StartListening(true));
        m_client->SendPause();
        QTRY_COMPARE_WITH_TIMEOUT(State(), int(BACKUP_STOPPED), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_prompts, QStringList{"Tip.The backup progress brake down!"}, 5000);
        qputenv("BACKUP_FAKE_MODE", "normal");
        QVERIFY(StartListening(false));
        QCOMPARE(State(), int(BACKUP_PAUSED));
    }

    // An answer of a program that has ended counts for nothing.
    void answerOfAnEndedProgram()
    {
        Make("answerdie");
        QVERIFY(StartListening(true));
        QVERIFY(m_client->SendPause());
        QTRY_VERIFY_WITH_TIMEOUT(!m_client->Running(), 10000);
        // The answer comes 300 ms after the end.
        QTest::qWait(700);
        QCOMPARE(State(), int(BACKUP_STOPPED));
    }

    // Quit: a program that ends; one that ignores the command is killed at
    // the limit; one that does not listen is asked by SIGTERM, and killed at
    // the limit when it ignores that too. The log says how it ended, never
    // "crashed" for an end the client asked for. The closing flag stays the
    // shutdown's. The limit (2 s here) is counted in whole seconds of the
    // clock from the second the quit was sent, looked at once a second: the
    // kill comes one to two seconds after the quit (once 1010 ms, sent at the
    // end of a second), never at once.
    void quitAndWait_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("waitBoxes");
        QTest::addColumn<int>("atLeastMs");
        QTest::addColumn<int>("atMostMs");
        QTest::addColumn<QString>("told");
        QTest::newRow("ends") << "normal" << 1 << 0 << 5000 << "the backup program ended as asked (code 0)";
        QTest::newRow("ignores quit") << "ignorequit" << 1 << 950 << 8000
                                      << "the backup program was killed: it had not ended in time when asked to";
        QTest::newRow("does not listen") << "nolisten" << 1 << 0 << 5000
                                         << "the backup program ended as asked, on SIGTERM";
        QTest::newRow("does not listen, ignores SIGTERM")
            << "nolistennoterm" << 1 << 950 << 8000
            << "the backup program was killed: it had not ended in time when asked to";
    }
    void quitAndWait()
    {
        QFETCH(QString, mode);
        QFETCH(int, waitBoxes);
        QFETCH(int, atLeastMs);
        QFETCH(int, atMostMs);
        QFETCH(QString, told);
        QStringList lines;
        const DebugSink before = SetDebugSink([&lines](const std::string& text) {
            lines << QString::fromStdString(text).trimmed();
        });
        struct RestoreSink {
            DebugSink sink;
            ~RestoreSink() { SetDebugSink(sink); }
        } restore{before};
        Make(mode.toLatin1().constData(), QString(FAKE_PROGRAM), 2);
        if (mode.startsWith("nolisten")) {
            m_client->Start(true);
            QVERIFY(m_client->Running());
            QVERIFY(WaitUntil([&] { return !Log().isEmpty(); }, 10000));
        } else {
            QVERIFY(StartListening(true));
        }
        QElapsedTimer t;
        t.start();
        QVERIFY(m_client->QuitAndWait());
        const qint64 took = t.elapsed();
        QVERIFY2(took >= atLeastMs && took <= atMostMs, qPrintable(QString::number(took)));
        QVERIFY(!m_client->Running());
        QCOMPARE(State(), int(BACKUP_STOPPED));
        QCOMPARE(m_waitBoxes, waitBoxes);
        QTRY_VERIFY_WITH_TIMEOUT(m_box.isNull(), 2000);   // the box went with the wait
        QVERIFY(m_prompts.isEmpty());
        QVERIFY(!CAppContext::Instance()->m_backupQuitRequested.load());
        if (mode == "normal")
            QVERIFY(Log().contains("cmd qprocess::quite"));
        const QStringList ends = lines.filter(QStringLiteral("backup: the backup program "))
                                     .filter(QRegularExpression(QStringLiteral("ended|killed:")));
        QVERIFY2(ends == QStringList{"backup: " + told}, qPrintable(lines.join('\n')));
        // A quit without a program says so.
        QVERIFY(!m_client->QuitAndWait());
        // After the quit a start works again.
        qputenv("BACKUP_FAKE_MODE", "normal");
        QVERIFY(StartListening(true));
    }
};

QTEST_MAIN(TestBackupClient)
#include "tst_backup_client.moc"
