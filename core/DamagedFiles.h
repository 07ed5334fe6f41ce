#pragma once
// Stored files that were found damaged when they were read. Each is copied
// beside itself at once ("<file>.bad", or ".bad2", ".bad3" ... when that name
// already holds other bytes), so that nothing of it is lost whatever is
// written over it later, and is noted for the operator: after the login the
// client says in one prompt which files could not be read and where their
// copies are.
//
// Thread-safe.

#include <QList>
#include <QString>

namespace DamagedFiles {

struct Entry {
    QString file; // the damaged file
    QString copy; // its copy beside it; empty when none could be made
};

// Copies the file beside itself and returns the copy's path; empty when the
// file is missing or no copy could be made. A copy of the same bytes kept
// earlier is used again; a copy of other bytes is never written over.
QString KeepCopy(const QString& path);

// Keeps a copy of the damaged file (KeepCopy) and notes it for the operator;
// a file noted already and not yet taken is noted once. The copy's path, or
// empty when none could be made.
QString KeepAndNote(const QString& path);

// Notes a damaged file that its store has already kept aside (a database
// moved aside as it was opened, a fresh one in its place) with the path of
// that copy; the same file with the same copy, noted and not yet taken, is
// noted once.
void Note(const QString& path, const QString& copy);

// The files noted since the last call, in the order they were found; the
// list is emptied.
QList<Entry> Take();

// The operator's words for the files: which could not be read whole and
// where each one's copy is kept. A file below `base` is named from there
// ("User/admin/data.xml"), a copy by its name beside the file.
QString Notice(const QList<Entry>& entries, const QString& base);

} // namespace DamagedFiles
