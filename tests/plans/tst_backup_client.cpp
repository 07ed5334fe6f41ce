// The backup program's control against a scripted stand-in of the program
// (backup_fake): the state follows answers only (split, garbage or missing
// answers included), a missing program, a program that crashes or ends
// after answering, and the quit: a program that ends, one that ignores the
// command (killed at the limit) and one that does not listen (killed at
// once, without the wait box).
#include "core/AppContext.h"
#include "pages/plans/Client.h"
#include "tests/common/WaitUntil.h"

#include <QDialog>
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
    // the limit; one that does not listen is killed at once without the box.
    // The closing flag stays the shutdown's.
    void quitAndWait_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("waitBoxes");
        QTest::addColumn<int>("atLeastMs");
        QTest::addColumn<int>("atMostMs");
        QTest::newRow("ends") << "normal" << 1 << 0 << 5000;
        QTest::newRow("ignores quit") << "ignorequit" << 1 << 1500 << 8000;
        QTest::newRow("does not listen") << "nolisten" << 0 << 0 << 5000;
    }
    void quitAndWait()
    {
        QFETCH(QString, mode);
        QFETCH(int, waitBoxes);
        QFETCH(int, atLeastMs);
        QFETCH(int, atMostMs);
        Make(mode.toLatin1().constData(), QString(FAKE_PROGRAM), 2);
        if (mode == "nolisten") {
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
        // A quit without a program says so.
        QVERIFY(!m_client->QuitAndWait());
        // After the quit a start works again.
        qputenv("BACKUP_FAKE_MODE", "normal");
        QVERIFY(StartListening(true));
    }
};

QTEST_MAIN(TestBackupClient)
#include "tst_backup_client.moc"
