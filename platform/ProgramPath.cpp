/*
 * Resolves the running program's path from the kernel's link, afresh each call.
 */
#include "platform/ProgramPath.h"

#include <QFile>
#include <QFileInfo>

QString ExecutablePath()
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

QString ExecutableFolder()
{
    const QString path = ExecutablePath();
    // An unreadable link gives an empty folder.
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}
