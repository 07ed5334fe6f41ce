// The single-instance application class, through copies of a small program
// built on it: a second plain start is detected, "-Auto" runs beside the
// first copy, a copy in another folder is another program, and after a
// "-Auto" copy has taken over from an ended holder a plain start is detected
// again. A holder that died without ending cleanly does not block the key.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestSingleInstance : public QObject
{
    Q_OBJECT

    QTemporaryDir m_runtime; // the key folder of these runs only
    QTemporaryDir m_other;
    std::vector<std::unique_ptr<QProcess>> m_running;

    QProcess* Start(const QString& program, const QStringList& args = {})
    {
        std::unique_ptr<QProcess> p(new QProcess);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", m_runtime.path());
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start(program, args);
        if (!p->waitForStarted(10000))
            return nullptr;
        m_running.push_back(std::move(p));
        return m_running.back().get();
    }

    // The next line the program prints, within ten seconds.
    static QString NextLine(QProcess* p)
    {
        QElapsedTimer timer;
        timer.start();
        while (!p->canReadLine() && timer.elapsed() < 10000) {
            if (!p->waitForReadyRead(500) && p->state() == QProcess::NotRunning && !p->canReadLine())
                break;
        }
        return p->canReadLine() ? QString::fromUtf8(p->readLine()).trimmed() : QString();
    }

    static bool Quit(QProcess* p)
    {
        p->write("quit\n");
        return p->waitForFinished(10000) && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        QVERIFY(QFile::exists(PROBE_PATH));
    }

    void cleanup()
    {
        for (auto& p : m_running) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        m_running.clear();
    }

    void secondPlainStartIsDetected()
    {
        QProcess* first = Start(PROBE_PATH);
        QVERIFY(first);
        QCOMPARE(NextLine(first), QStringLiteral("primary"));
        for (const QStringList& args : {QStringList(), QStringList({"-x"})}) {
            QProcess* second = Start(PROBE_PATH, args);
            QVERIFY(second);
            QCOMPARE(NextLine(second), QStringLiteral("detected"));
            QVERIFY(second->waitForFinished(10000));
            QCOMPARE(second->exitCode(), 0);
        }
        QVERIFY(Quit(first));
        // The key is free again once the holder has ended.
        QProcess* again = Start(PROBE_PATH);
        QCOMPARE(NextLine(again), QStringLiteral("primary"));
        QVERIFY(Quit(again));
    }

    void autoRunsBesideTheFirst()
    {
        QProcess* first = Start(PROBE_PATH);
        QCOMPARE(NextLine(first), QStringLiteral("primary"));
        QProcess* restart = Start(PROBE_PATH, {"-Auto"});
        QCOMPARE(NextLine(restart), QStringLiteral("secondary"));
        QVERIFY(restart->state() == QProcess::Running);
        QVERIFY(first->state() == QProcess::Running);
        QVERIFY(Quit(restart));
        QVERIFY(Quit(first));
        // "-Auto" with no other copy runs as the holder.
        QProcess* alone = Start(PROBE_PATH, {"-Auto"});
        QCOMPARE(NextLine(alone), QStringLiteral("primary"));
        QVERIFY(Quit(alone));
    }

    void anotherFolderIsAnotherProgram()
    {
        const QString copy = m_other.filePath("single_instance_probe");
        QVERIFY(QFile::copy(PROBE_PATH, copy));
        QVERIFY(QFile::setPermissions(copy, QFile::permissions(PROBE_PATH)));
        QProcess* first = Start(PROBE_PATH);
        QCOMPARE(NextLine(first), QStringLiteral("primary"));
        QProcess* elsewhere = Start(copy);
        QCOMPARE(NextLine(elsewhere), QStringLiteral("primary"));
        QVERIFY(Quit(elsewhere));
        QVERIFY(Quit(first));
    }

    void autoTakesOverAfterTheOldCopyEnded()
    {
        QProcess* old = Start(PROBE_PATH);
        QCOMPARE(NextLine(old), QStringLiteral("primary"));
        QProcess* restart = Start(PROBE_PATH, {"-Auto"});
        QCOMPARE(NextLine(restart), QStringLiteral("secondary"));
        QVERIFY(Quit(old));
        QCOMPARE(NextLine(restart), QStringLiteral("took over"));
        // A later plain start sees the restarted copy.
        QProcess* later = Start(PROBE_PATH);
        QCOMPARE(NextLine(later), QStringLiteral("detected"));
        QVERIFY(later->waitForFinished(10000));
        QVERIFY(Quit(restart));
    }

    void deadHolderDoesNotBlock()
    {
        QProcess* holder = Start(PROBE_PATH);
        QCOMPARE(NextLine(holder), QStringLiteral("primary"));
        holder->kill(); // no clean end: its lock file stays behind
        QVERIFY(holder->waitForFinished(10000));
        QProcess* next = Start(PROBE_PATH);
        QCOMPARE(NextLine(next), QStringLiteral("primary"));
        QVERIFY(Quit(next));
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_app_single_instance.moc"
