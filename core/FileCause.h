#pragma once
// Why a stored file cannot be read or written now when its bytes are not to
// blame: the drive is full, reports an input/output error, another program
// holds the file, it can only be read, or its rights deny it. Such a file is
// no damage. It is never moved aside, copied as damaged or written over; the
// operator is told the cause, and the client goes on without it and uses it
// once it can. Only a file whose bytes were read and are not what its store
// writes is damaged (DamagedFiles).
//
// Any thread.

#include <QString>

enum class FileCause {
    None,        // nothing in the way: the bytes can be read
    Full,        // the drive has no room
    InputOutput, // the drive reports an input/output error
    Busy,        // another program holds the file
    ReadOnly,    // the file or its drive can only be read
    Denied,      // the file's rights deny it
};

// The cause of a system error number (ENOSPC, EIO, EACCES ...); an error of
// no known cause is an input/output error.
FileCause CauseOfError(int error);

// Whether the bytes of the stored file at `path` can be read now: None when
// they can, or when there is no file; the cause when they cannot.
FileCause ReadCause(const QString& path);

// Why the stored file at `path` could not be written just now, when the
// writer has no error number of its own (Qt's settings report only that
// writing failed): the drive of its folder without room, the drive mounted
// read-only, a folder or file its rights keep from being written, else an
// input/output error.
FileCause WriteCause(const QString& path);

// The operator's words for a cause ("the drive is full"), from the language
// file; empty for None.
QString CauseWords(FileCause cause);
// The log's words for a cause.
const char* CauseText(FileCause cause);

// A stored file as the operator is told of it: from the folder above the
// program folder ("User/admin/data.xml") when it lies there, else whole.
QString ShownPath(const QString& path);

// "<file> could not be saved: <cause>." for a write of the file that failed.
QString SaveFailureWords(const QString& path, FileCause cause);
