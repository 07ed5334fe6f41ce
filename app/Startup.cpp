#include "app/Startup.h"

#include "platform/DebugOutput.h"
#include "widgets/CutTextTips.h"
#include "widgets/KitStyle.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstring>
#include <vector>

#include <spawn.h>

extern char** environ;

namespace Startup {

namespace {

// Starts the program with its arguments in a session of its own, with this
// process's environment and working folder, default signal handling and only
// the standard streams open. Its signal mask holds SIGTERM and SIGINT alone:
// a close asked for while the copy loads is kept pending until the copy
// catches them (CQuitSignals::Catch, the first step of its main), instead of
// ending it unasked by the default action.
//
// posix_spawn rather than fork: this process has many threads (and, in a
// sanitized build, an allocator with locks of its own). A forked child runs
// this process's code until its exec and can stop for good on a lock that
// another thread held at the fork. posix_spawn runs only the C library's own
// few steps in the child. The child is this process's until it ends and then
// the system's, which reaps it.
bool SpawnDetached(const QString& program, const QStringList& arguments)
{
    const QByteArray path = QFile::encodeName(program);
    QList<QByteArray> args{path};
    for (const QString& a : arguments)
        args << a.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0)
        return false;
    sigset_t held, all;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGINT);
    sigfillset(&all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
    flags |= POSIX_SPAWN_SETSID;
#endif
    posix_spawnattr_setflags(&attr, flags);
    posix_spawnattr_setsigmask(&attr, &held);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
#endif
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, path.constData(), &files, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (failed != 0) {
        DebugPrint("restart: %s could not be started: %s", path.constData(), std::strerror(failed));
        return false;
    }
    return true;
}

} // namespace

bool StartFreshCopy(const QString& program)
{
    const QString launcher = qEnvironmentVariable("VANTOR_RESTART_LAUNCHER");
    if (!launcher.isEmpty())
        return SpawnDetached(launcher, {program, QStringLiteral("-Auto")});
    return SpawnDetached(program, {QStringLiteral("-Auto")});
}

QString GlobalStyleSheet(const QString& programFolder)
{
    QFile f(QDir(programFolder).absoluteFilePath(QStringLiteral("../Resources/Style.conf")));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QString sheet = QString::fromUtf8(f.readAll());
    QDir resources(programFolder);
    const QString absolute = resources.cd(QStringLiteral("../Resources/")) ? resources.absolutePath() : QString();
    sheet.replace(QStringLiteral("../Resources"), absolute, Qt::CaseSensitive);
    return sheet;
}

bool ApplyLook(const QString& programFolder)
{
    // The kit's style under the sheet: the sheet is put aside first, so the
    // style in use is the one the application was given, not the sheet's.
    qApp->setStyleSheet(QString());
    if (!qobject_cast<CKitStyle*>(QApplication::style()))
        QApplication::setStyle(new CKitStyle);
    const QString sheet = GlobalStyleSheet(programFolder);
    qApp->setStyleSheet(sheet);
    // A name cut in its column is read whole under the pointer.
    CCutTextTips::Install();
    return !sheet.isEmpty();
}

namespace {

// Qt's bus connection thread: started by the X11 plug-in's accessibility
// bridge, a process-lifetime object of Qt that ends only when its library
// is unloaded.
const char kQtBusThread[] = "QDBusConnection";

QStringList ThreadNames()
{
    QStringList names;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

} // namespace

QString LiveThreadNames()
{
    return ThreadNames().join(QLatin1Char(','));
}

bool QtBusThreadAlive()
{
    return ThreadNames().contains(QLatin1String(kQtBusThread));
}

void PaintWithoutOpenGL()
{
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}

int LiveThreadCount()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // A /proc file has no size: read it whole, then look.
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    }
    return -1;
}

} // namespace Startup
