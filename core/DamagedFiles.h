#pragma once
// Stored files that were found damaged when they were read. Each is copied
// beside itself at once ("<file>.bad", or ".bad2", ".bad3" ... when that name
// already holds other bytes), so that nothing of it is lost whatever is
// written over it later, and is noted for the operator: after the login the
// client says in one prompt which files could not be read and where their
// copies are.
//
// A file that cannot be read now for a cause of its drive or its rights (a
// full drive, an input/output error, a file another program holds, one that
// can only be read, rights that deny it: FileCause) is no damage: it is not
// copied, and the same prompt names it with its cause as left as it is.
//
// Thread-safe.

#include <QList>
#include <QPair>
#include <QString>

namespace DamagedFiles {

// The kinds of entry a store file holds.
enum class Kind {
    Group,
    VideoGroup,
    Device,
    VideoChannel, // a channel of a video group
    Tour,
    TourSchedule,
    AlarmSource,
    AlarmSetting, // the settings of one alarm type
    BackupSettings, // the backup plan's own settings (1)
    BackupChannel,
    BackupDay,    // the recording periods of one day of the week
    MapPicture,
    HotPoint,
    WallMonitor,
};

// What a store file that broke off (or broke from some point on) still gave:
// how many entries of each kind stood whole before the damage and were read.
// A file whose damage is of another kind (read whole, but of another shape
// or encoding) is not counted.
struct TakenBack {
    bool counted = false;
    QList<QPair<Kind, int>> counts; // in the order they are told; kinds of 0 left out

    // Adds a count (nothing for 0).
    void Add(Kind kind, int count);
    int Total() const;
};

struct Entry {
    QString file; // the damaged file
    QString copy; // its copy beside it; empty when none could be made
    TakenBack taken;
    // Set for a file that is no damage but cannot be read (or opened) now:
    // the operator's words of its cause and of what the client does about it.
    QString cause;
};

// Copies the file beside itself and returns the copy's path; empty when the
// file is missing or no copy could be made. A copy of the same bytes kept
// earlier is used again; a copy of other bytes is never written over.
QString KeepCopy(const QString& path);

// Keeps a copy of the damaged file (KeepCopy) and notes it for the operator,
// with what its reader took back of it when that was counted; a file noted
// already and not yet taken is noted once (a count comes to the first note).
// The copy's path, or empty when none could be made. A file whose bytes
// cannot be read now for a cause (ReadCause) is not damaged: it is noted with
// its cause (NoteUnreadable), left as it is, and no copy is made.
QString KeepAndNote(const QString& path, const TakenBack& taken = TakenBack());

// Notes a file that is no damage but cannot be read or opened now, with the
// operator's words of its cause and of what the client does about it; a file
// noted already and not yet taken is noted once.
void NoteUnreadable(const QString& path, const QString& causeWords);

// Notes a damaged file that its store has already kept aside (a database
// moved aside as it was opened, a fresh one in its place) with the path of
// that copy; the same file with the same copy, noted and not yet taken, is
// noted once.
void Note(const QString& path, const QString& copy);

// The files noted since the last call, in the order they were found; the
// list is emptied.
QList<Entry> Take();

// The operator's words for the files: which could not be read whole, where
// each one's copy is kept and, for a file that broke off, what stood whole
// before the damage and was taken back ("3 devices, 2 groups and 1 video
// group") or that nothing was; then which cannot be read now, each with its
// cause. A file below `base` is named from there ("User/admin/data.xml"), a
// copy by its name beside the file.
QString Notice(const QList<Entry>& entries, const QString& base);

} // namespace DamagedFiles
