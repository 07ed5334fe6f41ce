/*
 * Holds a program folder and a clock that can be replaced at run time, each in a function-local
 * static made on first use; the getters test it on each call and fall back to Qt's own value when
 * it is empty.
 */
#include "ViewPaneEnv.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

Q_LOGGING_CATEGORY(lcViewPane, "vantor.viewpane")

namespace viewpane {

namespace {
QString& FolderOverride()
{
    static QString folder;
    return folder;
}

std::function<qint64()>& ClockFunction()
{
    static std::function<qint64()> clock;
    return clock;
}
} // namespace

QString ProgramFolder()
{
    if (!FolderOverride().isEmpty())
        return FolderOverride();
    return QCoreApplication::applicationDirPath();
}

void SetProgramFolder(const QString& folder)
{
    FolderOverride() = folder;
}

QString ResolveFolder(const QString& relative)
{
    const QDir dir(ProgramFolder() + QLatin1Char('/') + relative);
    if (!dir.exists())
        return QString();
    // cleanPath folds the "..": "/opt/app/bin" with "../Resources/" gives "/opt/app/Resources".
    return QDir::cleanPath(dir.absolutePath());
}

qint64 NowMs()
{
    if (ClockFunction())
        return ClockFunction()();
    return QDateTime::currentMSecsSinceEpoch();
}

void SetClock(std::function<qint64()> clock)
{
    ClockFunction() = std::move(clock);
}

} // namespace viewpane
