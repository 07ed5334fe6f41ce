#pragma once
// The client's record index as a test reads it: the pictures the client
// names, the rows that the playback page's local search lists. The client
// writes a picture under a temporary name beside its own, renames it once it
// is whole, and only then gives it its row; so a test that waits for a
// picture the client took waits for the name the index gives, never for
// whatever lies first in the picture folder (that may be the temporary file,
// read whole and gone a moment later).

#include "core/StorageIndex.h"
#include "tests/common/DatabaseRows.h"
#include "tests/common/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>

namespace RecordIndex {

// The index of the program whose folder is `programFolder` (the client's
// bin/, or the test's own folder for a client in the test's process): its
// ../User/StoryageInfo.db.
inline QString File(const QString& programFolder)
{
    return QDir::cleanPath(programFolder + QStringLiteral("/../User/StoryageInfo.db"));
}

// For a client in the test's process, whose program folder is the test's
// own: the folder the index lies in, as beside the real program, with no
// index of an earlier run in it. False when it cannot be made or emptied.
inline bool StartAfresh(const QString& programFolder)
{
    if (!QDir(programFolder).mkpath(QStringLiteral("../User")))
        return false;
    bool ok = true;
    for (const char* part : {"", "-wal", "-shm"}) {
        const QString path = File(programFolder) + QLatin1String(part);
        ok = (!QFile::exists(path) || QFile::remove(path)) && ok;
    }
    return ok;
}

// The pictures the index names, in the order the client wrote their rows;
// none while it cannot be read (not made yet, or busy at that moment). Read
// only, beside a client that writes it.
inline QStringList Pictures(const QString& programFolder)
{
    const QStringList rows =
        DatabaseRows(File(programFolder),
                     QStringLiteral("SELECT filePath FROM %1 ORDER BY id").arg(StorageDb::TableName(2)),
                     QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
    return rows == QStringList{QStringLiteral("<error>")} ? QStringList() : rows;
}

// Waits at most `timeoutMs` for a picture that the index names and `before`
// does not, and that reads as a picture: its path, or an empty text.
inline QString WaitForNewPicture(const QString& programFolder, const QStringList& before, int timeoutMs)
{
    QString found;
    WaitUntil([&] {
        for (const QString& path : Pictures(programFolder)) {
            if (!before.contains(path) && !QImage(path).isNull()) {
                found = path;
                return true;
            }
        }
        return false;
    }, timeoutMs);
    return found;
}

} // namespace RecordIndex
