#pragma once
// What the operator is told of a stored file that a page's save could not
// write: the file, the cause and what becomes of the change, in one text.
//
// Thread of the save (the last failed write is kept per thread).

#include "core/FileCause.h"

#include <QString>

struct FailedSave {
    QString path;                     // the file that was not written
    FileCause cause = FileCause::None;
};

// The save of the store file at `path` failed just now on this thread: the
// file and the cause of the last failed write of this thread when it was
// that file (or the file beside it that takes its saves), else `path` and
// the cause its drive shows now.
FailedSave FailedSaveOf(const QString& path);

// "<file> could not be saved: <cause>. <then>", with `then` saying what
// becomes of the change; the log gets the file and cause too.
QString FailedSaveWords(const FailedSave& failure, const QString& then);
inline QString FailedSaveWords(const QString& path, const QString& then)
{
    return FailedSaveWords(FailedSaveOf(path), then);
}
