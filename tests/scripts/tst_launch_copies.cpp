// scripts/launch lives as long as any copy of the client it started: a
// fresh copy (the restart after a log-out) keeps it, and with it the
// simulator and the display, until that copy ends too. The copies are found
// by the mark in their environment. A client's environment may be large (a
// desktop session's, or one a test makes), and a copy whose mark comes
// before a long rest must still be found on every look.
//
// The "client" here is a copy of sleep(1) or of bash named bin/Vantor3, so
// the script sees its program file; no simulator and no display are started.
//
// A Ctrl-C in the terminal sends SIGINT to the terminal's foreground process
// group: the script and whatever it started in its group. The script must
// get it alone, close every copy of the client (SIGTERM) while the display
// and the simulator still run, and stop those only after the copies have
// ended. There the "client" is launch_standin, with the real simulator and a
// display of the script's own.
#include "tests/common/ProgramTree.h"
#include "tests/common/WaitUntil.h"

#include <QtTest>

#include <csignal>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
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

// A program tree whose client, bin/Vantor3, is a copy of the system program
// named.
bool MakeTree(const QTemporaryDir& tree, const QString& standIn)
{
    const QString program = tree.path() + "/bin/Vantor3";
    return tree.isValid() && QDir(tree.path()).mkpath(QStringLiteral("bin"))
           && QFile::copy(QStandardPaths::findExecutable(standIn), program);
}

// Starts scripts/launch on the tree without the simulator, on a display
// named (none of the script's own), with the client's arguments and
// environment entries given.
void StartLaunch(QProcess& launch, const QTemporaryDir& tree, const QStringList& clientArguments,
                 const QMap<QString, QString>& env = {})
{
    launch.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
    for (auto it = env.begin(); it != env.end(); ++it)
        e.insert(it.key(), it.value());
    launch.setProcessEnvironment(e);
    launch.start(QStringLiteral("bash"), QStringList{QStringLiteral(VANTOR_SOURCE_DIR "/scripts/launch"), tree.path(),
                                                     tree.path() + "/state", QStringLiteral("--no-sim")}
                                             + clientArguments);
}

qint64 PidIn(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
}

// Whether an X server takes connections on the display (":N").
bool DisplayAnswers(const QString& display)
{
    sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    const QByteArray path = "/tmp/.X11-unix/X" + display.mid(1).toLatin1();
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

bool PortAnswers(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(2000);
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

    // Log-outs one after the other, each copy starting its fresh copy and
    // ending at once, as the old copy of a session without devices does: the
    // script looks for copies while they change, and a look that lists the
    // processes before a fresh copy starts and reaches the old copy after it
    // has ended finds neither. The script must run as long as the last copy
    // does and end with 0 after it.
    void quickRestartsKeepTheScript()
    {
        QTemporaryDir tree;
        QVERIFY(MakeTree(tree, QStringLiteral("bash")));
        const QString last = tree.path() + "/last.pid";
        // Each copy lives 0.3 s, starts the next one (the count one lower)
        // and ends; the last one writes its pid and runs a second.
        const QString standIn = QStringLiteral(
            "sleep 0.3; "
            "if [ \"$1\" -gt 0 ]; then \"$BASH\" -c 'eval \"$STANDIN\"' copy $(($1 - 1)) </dev/null & exit 773; fi; "
            "echo $$ >\"$LAST\"; sleep 1");
        QProcess launch;
        StartLaunch(launch, tree, {QStringLiteral("-c"), QStringLiteral("eval \"$STANDIN\""), QStringLiteral("copy"),
                                   QStringLiteral("12")},
                    {{QStringLiteral("STANDIN"), standIn}, {QStringLiteral("LAST"), last}});
        QVERIFY(launch.waitForStarted(10000));

        qint64 lastPid = 0;
        QVERIFY2(WaitUntil([&] { return (lastPid = PidIn(last)) > 0 || launch.state() == QProcess::NotRunning; },
                           30000),
                 "the last copy did not start");
        QVERIFY2(lastPid > 0 && launch.state() == QProcess::Running,
                 qPrintable(QStringLiteral("the script ended while copies were being restarted:\n")
                            + QString::fromLocal8Bit(launch.readAll())));
        QVERIFY(Running(lastPid));
        QVERIFY2(launch.waitForFinished(30000), "the script did not end after the last copy");
        QVERIFY(!Running(lastPid));
        QCOMPARE(launch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(launch.exitCode(), 0);
    }

    // Ctrl-C or SIGTERM stops every copy first; a second one while the
    // script waits for a copy to end must not cut the stop short (the
    // simulator and the display are stopped after the copies). The copy
    // takes a second to end on SIGTERM.
    void secondSigtermWaitsForTheStop()
    {
        QTemporaryDir tree;
        QVERIFY(MakeTree(tree, QStringLiteral("bash")));
        const QString pidFile = tree.path() + "/copy.pid";
        const QString termed = tree.path() + "/termed";
        const QString standIn = QStringLiteral(
            "trap 'touch \"$TERMED\"; sleep 1; exit 0' TERM; echo $$ >\"$PIDFILE\"; "
            "while :; do sleep 0.1; done");
        QProcess launch;
        StartLaunch(launch, tree, {QStringLiteral("-c"), QStringLiteral("eval \"$STANDIN\"")},
                    {{QStringLiteral("STANDIN"), standIn}, {QStringLiteral("PIDFILE"), pidFile},
                     {QStringLiteral("TERMED"), termed}});
        QVERIFY(launch.waitForStarted(10000));
        qint64 copy = 0;
        // A copy a failed check leaves running is killed.
        struct KillCopy {
            const qint64& pid;
            ~KillCopy()
            {
                if (pid > 0 && Running(pid))
                    ::kill(pid_t(pid), SIGKILL);
            }
        } killCopy{copy};
        QVERIFY(WaitUntil([&] { return (copy = PidIn(pidFile)) > 0; }, 20000));

        launch.terminate();
        QVERIFY2(WaitUntil([&] { return QFile::exists(termed); }, 20000), "the copy got no SIGTERM");
        launch.terminate();
        QVERIFY(launch.waitForFinished(30000));
        QVERIFY2(!Running(copy), "the script ended before the copy it stopped");
        QCOMPARE(launch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(launch.exitCode(), 130);
        QVERIFY(launch.readAll().contains("Stopping every copy of the client."));
    }

    // The default start without a display, in a terminal, ended by Ctrl-C:
    // the script is the terminal's foreground job (it leads a process group
    // of its own, which gets the SIGINT). The client gets one SIGTERM, never
    // the SIGINT; while it closes, its display and the simulator still
    // answer; after it, the script ends with 130 and both are gone.
    void ctrlCInTheTerminalClosesTheClientFirst()
    {
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("bin")));
        QVERIFY(QFile::copy(QStringLiteral(STANDIN_PROGRAM), tree.path() + "/bin/Vantor3"));
        for (const char* file : {"vantor_simprofile", "devsim", "devsim-scenario.json"})
            QVERIFY(QFile::copy(QStringLiteral(VANTOR_DIST_DIR "/bin/") + QLatin1String(file),
                                tree.path() + "/bin/" + QLatin1String(file)));
        const int port = TestTree::ProgramTree::FreePortBlock(16);
        QVERIFY(port > 0);
        const QString pidFile = tree.path() + "/client.pid";
        const QString events = tree.path() + "/events";

        QProcess launch;
        launch.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("VANTOR_SIM_LAN"));
        env.remove(QStringLiteral("VANTOR_SIM_DIRECTORY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VANTOR_SIM_PORT"), QString::number(port));
        env.insert(QStringLiteral("STANDIN_PIDFILE"), pidFile);
        env.insert(QStringLiteral("STANDIN_EVENTS"), events);
        launch.setProcessEnvironment(env);
        // setsid runs bash in place: the script leads a session and process
        // group of its own, as a terminal's foreground job leads its group.
        launch.start(QStringLiteral("setsid"), {QStringLiteral("bash"), QStringLiteral(VANTOR_SOURCE_DIR "/scripts/launch"),
                                                tree.path(), tree.path() + "/state"});
        QVERIFY(launch.waitForStarted(10000));
        const pid_t group = pid_t(launch.processId());
        QByteArray output;
        // Whatever a failed check leaves of the script's programs is ended.
        struct EndGroup {
            QProcess& launch;
            ~EndGroup()
            {
                if (launch.state() == QProcess::NotRunning)
                    return;
                launch.terminate();
                if (!launch.waitForFinished(60000))
                    launch.kill();
            }
        } endGroup{launch};

        qint64 client = 0;
        QVERIFY2(WaitUntil([&] {
                     output += launch.readAll();
                     return (client = PidIn(pidFile)) > 0 || launch.state() == QProcess::NotRunning;
                 }, 90000),
                 output.constData());
        QVERIFY2(client > 0, output.constData());
        // The script said where the simulator stands before it started the
        // client, but those words may still be on their way to us.
        QVERIFY2(WaitUntil([&] {
                     output += launch.readAll();
                     return output.contains("The device simulator serves its devices")
                            || output.contains("The device simulator did not start");
                 }, 30000),
                 output.constData());
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("virtual display \\((:\\d+)\\)"))
                                              .match(QString::fromUtf8(output));
        QVERIFY2(m.hasMatch(), output.constData());
        const QString display = m.captured(1);
        QVERIFY2(output.contains("The device simulator serves its devices"), output.constData());
        QVERIFY(DisplayAnswers(display));
        QVERIFY(PortAnswers(port));

        // The terminal's Ctrl-C.
        QCOMPARE(::kill(-group, SIGINT), 0);
        QVERIFY2(launch.waitForFinished(60000), output.constData());
        output += launch.readAll();
        QCOMPARE(launch.exitStatus(), QProcess::NormalExit);
        QVERIFY2(launch.exitCode() == 130, output.constData());
        QVERIFY(output.contains("Stopping every copy of the client."));
        QCOMPARE(QString::fromUtf8(TestTree::ProgramTree::ReadFile(events)).split('\n', Qt::SkipEmptyParts),
                 QStringList({"SIGTERM", "display up", "simulator up"}));
        QVERIFY(!Running(client));
        QVERIFY2(!DisplayAnswers(display), "the script's display outlives it");
        QVERIFY2(!PortAnswers(port), "the simulator outlives the script");
    }
};

QTEST_GUILESS_MAIN(TestLaunchCopies)
#include "tst_launch_copies.moc"
