// scripts/launch lives as long as any copy of the client it started: a
// fresh copy (the restart after a log-out) keeps it, and with it the
// simulator and the display, until that copy ends too. The copies are found
// by the mark in their environment. A client's environment may be large (a
// desktop session's, or one a test makes), and a copy whose mark comes
// before a long rest must still be found on every look.
//
// The "client" here is a copy of sleep(1) named bin/Vantor3, so the script
// sees its program file; no simulator and no display are started.
#include "tests/common/WaitUntil.h"

#include <QtTest>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The process of this program file that carries no mark of ours yet: the
// first copy the script started. Its mark, read from its environment.
QByteArray MarkOfFirstCopy(const QString& program, qint64* pid)
{
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 id = entry.toLongLong(&number);
        if (!number)
            continue;
        if (QFile::symLinkTarget(proc.filePath(entry + "/exe")) != program)
            continue;
        QFile env(proc.filePath(entry + "/environ"));
        if (!env.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : env.readAll().split('\0')) {
            if (line.startsWith("VANTOR_RUN_MARK=")) {
                *pid = id;
                return line;
            }
        }
    }
    return QByteArray();
}

// Whether the process runs: it exists and is no zombie waiting to be
// reaped (QProcess reaps its children only when its events are handled).
bool Running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int end = line.lastIndexOf(')');
    return end > 0 && line.size() > end + 2 && line.at(end + 2) != 'Z';
}

} // namespace

class TestLaunchCopies : public QObject {
    Q_OBJECT

private slots:
    // The first copy ends after a second; a second copy, with the script's
    // mark first in an environment of 300 KB, runs on. The script must still
    // run some seconds after the first copy has ended (it looks for copies
    // every half second), and end with 0 (a restart) once the second copy
    // has ended.
    void freshCopyWithALargeEnvironmentKeepsTheScript()
    {
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("bin")));
        const QString program = tree.path() + "/bin/Vantor3";
        QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), program));

        QProcess launch;
        launch.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0")); // no display of the script's own
        launch.setProcessEnvironment(env);
        launch.start(QStringLiteral("bash"), {QStringLiteral(VANTOR_SOURCE_DIR "/scripts/launch"), tree.path(),
                                              tree.path() + "/state", QStringLiteral("--no-sim"),
                                              QStringLiteral("1")});
        QVERIFY(launch.waitForStarted(10000));

        qint64 firstPid = 0;
        QByteArray mark;
        QElapsedTimer waited;
        waited.start();
        while (mark.isEmpty() && waited.elapsed() < 10000) {
            mark = MarkOfFirstCopy(program, &firstPid);
            if (mark.isEmpty())
                QTest::qWait(20);
        }
        QVERIFY2(!mark.isEmpty(), "the script's first copy did not show");

        // env -i puts the variables in the order given: the mark first.
        QStringList args{QStringLiteral("-i"), QString::fromLatin1(mark)};
        for (int i = 0; i < 3; ++i)
            args << QStringLiteral("PADDING%1=").arg(i) + QString(100000, QLatin1Char('x'));
        args << program << QStringLiteral("120");
        QProcess fresh;
        fresh.start(QStringLiteral("env"), args);
        QVERIFY(fresh.waitForStarted(10000));

        QVERIFY(WaitUntil([&] { return !Running(firstPid); }, 10000));
        QVERIFY2(!launch.waitForFinished(6000),
                 qPrintable(QStringLiteral("the script ended while the fresh copy ran:\n")
                            + QString::fromLocal8Bit(launch.readAll())));
        QVERIFY(Running(fresh.processId()));

        fresh.terminate();
        QVERIFY2(launch.waitForFinished(30000), "the script did not end after the fresh copy");
        QCOMPARE(launch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(launch.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLaunchCopies)
#include "tst_launch_copies.moc"
