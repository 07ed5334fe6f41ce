#include "core/FileCause.h"

#include "core/Tr.h"
#include "platform/DiskSpace.h"
#include "platform/FileAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>

namespace {

// Far more than any stored file that is read whole (the databases are not
// read through this).
const qint64 kReadProbeBytes = 256LL * 1024 * 1024;

// Room beyond a file's own size below which its drive counts as full for a
// write of it.
const qint64 kWriteRoomBytes = 64 * 1024;

} // namespace

FileCause CauseOfError(int error)
{
    switch (error) {
    case 0:
    case ENOENT:
    case EISDIR: // a folder where the file should be: no cause of the drive
        return FileCause::None;
    case ENOSPC:
    case EDQUOT:
        return FileCause::Full;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
        return FileCause::Busy;
    case EROFS:
        return FileCause::ReadOnly;
    case EACCES:
    case EPERM:
        return FileCause::Denied;
    default:
        return FileCause::InputOutput;
    }
}

FileCause ReadCause(const QString& path)
{
    return CauseOfError(ReadFileError(path, kReadProbeBytes));
}

FileCause WriteCause(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // A file is written whole beside itself before it takes its name: the
    // drive needs room for a second copy.
    VolumeSpace space;
    const quint64 needed = quint64(qMax<qint64>(info.size(), 0)) + kWriteRoomBytes;
    if (QueryVolumeSpace(folder, space) && space.availableBytes < needed)
        return FileCause::Full;
    if (QStorageInfo(folder).isReadOnly())
        return FileCause::ReadOnly;
    if (!QFileInfo(folder).isWritable() || (info.exists() && !info.isWritable()))
        return FileCause::Denied;
    return FileCause::InputOutput;
}

QString CauseWords(FileCause cause)
{
    switch (cause) {
    case FileCause::None: return QString();
    case FileCause::Full: return Tr("System.Cause full");
    case FileCause::InputOutput: return Tr("System.Cause input output");
    case FileCause::Busy: return Tr("System.Cause busy");
    case FileCause::ReadOnly: return Tr("System.Cause read only");
    case FileCause::Denied: return Tr("System.Cause denied");
    }
    return QString();
}

const char* CauseText(FileCause cause)
{
    switch (cause) {
    case FileCause::None: return "nothing in the way";
    case FileCause::Full: return "the drive is full";
    case FileCause::InputOutput: return "the drive reports an input/output error";
    case FileCause::Busy: return "another program holds it";
    case FileCause::ReadOnly: return "it can only be read";
    case FileCause::Denied: return "permission is denied";
    }
    return "";
}

QString ShownPath(const QString& path)
{
    if (path.isEmpty())
        return path;
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString base = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    if (!base.isEmpty() && file.startsWith(base + QLatin1Char('/')))
        return file.mid(base.size() + 1);
    return QDir::toNativeSeparators(file);
}

QString SaveFailureWords(const QString& path, FileCause cause)
{
    return Tr("Tip.A file could not be saved")
        .arg(ShownPath(path), CauseWords(cause == FileCause::None ? FileCause::InputOutput : cause));
}
