// The restart's fresh copy, started through the launcher seam with a probe
// that records how it was started: the one "-Auto" argument, a session of
// its own, no blocked signal but SIGINT and SIGTERM (held until the copy
// catches them) and no descriptor of ours beyond the standard three; no code of this process runs in a child before the exec (a fork
// would run the fork handlers below); a launcher that cannot be started
// gives false.

#include "app/Startup.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// Written by the fork handlers in a forked child only.
int g_forkMarker = -1;

void InForkedChild()
{
    if (g_forkMarker >= 0) {
        const char c = 'f';
        [[maybe_unused]] ssize_t n = ::write(g_forkMarker, &c, 1);
    }
}

QByteArray ReadWhenWritten(const QString& path, int lines, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    QByteArray text;
    while (t.elapsed() < timeoutMs) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            text = f.readAll();
        if (text.count('\n') >= lines)
            break;
        QThread::msleep(50);
    }
    return text;
}

} // namespace

class TestFreshCopy : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        pthread_atfork(nullptr, nullptr, InForkedChild);
    }

    void startsTheLauncherAlone()
    {
        const QString record = m_dir.filePath("restart.txt");
        const QString marker = m_dir.filePath("forked.txt");
        qputenv("VANTOR_RESTART_LAUNCHER", RESTART_PROBE);
        qputenv("VANTOR_RESTART_RECORD", QFile::encodeName(record));
        qputenv("VANTOR_RESTART_DETAILS", "1");
        g_forkMarker = ::open(QFile::encodeName(marker).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        QVERIFY(g_forkMarker >= 0);
        // A descriptor without close-on-exec and a blocked signal: neither
        // may reach the fresh copy. The copy gets SIGINT and SIGTERM held (a
        // close asked for while it loads waits for its handlers), no other.
        const int open = ::open("/dev/null", O_RDONLY);
        QVERIFY(open > 2);
        sigset_t usr1, before;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &usr1, &before);

        const bool started = Startup::StartFreshCopy(QStringLiteral("/opt/vantor/bin/Vantor3"));

        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        ::close(open);
        ::close(g_forkMarker);
        g_forkMarker = -1;
        QVERIFY(started);
        const QList<QByteArray> lines = ReadWhenWritten(record, 2, 20000).trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QByteArray("/opt/vantor/bin/Vantor3 -Auto"));
        QVERIFY2(QFileInfo(marker).size() == 0, "a child ran this process's fork handlers");
        QCOMPARE(lines[1], QByteArray("session-leader blocked=0000000000004002 extra-fds=0"));
    }

    void launcherThatCannotStart()
    {
        qputenv("VANTOR_RESTART_LAUNCHER", QFile::encodeName(m_dir.filePath("no-such-launcher")));
        QVERIFY(!Startup::StartFreshCopy(QStringLiteral("/opt/vantor/bin/Vantor3")));
        // A file that is not a program.
        const QString text = m_dir.filePath("not-a-program");
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hello\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("VANTOR_RESTART_LAUNCHER", QFile::encodeName(text));
        QVERIFY(!Startup::StartFreshCopy(QStringLiteral("/opt/vantor/bin/Vantor3")));
        qunsetenv("VANTOR_RESTART_LAUNCHER");
    }
};

QTEST_GUILESS_MAIN(TestFreshCopy)
#include "tst_fresh_copy.moc"
