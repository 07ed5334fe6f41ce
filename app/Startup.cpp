#include "app/Startup.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace Startup {

bool StartFreshCopy(const QString& program)
{
    const QString launcher = qEnvironmentVariable("VANTOR_RESTART_LAUNCHER");
    if (!launcher.isEmpty())
        return QProcess::startDetached(launcher, {program, QStringLiteral("-Auto")});
    return QProcess::startDetached(program, {QStringLiteral("-Auto")});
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
