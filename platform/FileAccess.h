#pragma once
// Whether a file's bytes can be read, with the operating system's reason when
// they cannot: a stored file that does not read for a reason of the drive or
// of its rights is no damage, and the reason is what the operator is told.

#include <QString>

// Reads the file at `path` from its start, at most `maxBytes` of it, and
// throws the bytes away: 0 when they could be read, else the system's error
// number of the open or of the read (ENOENT when there is no file). Any
// thread.
int ReadFileError(const QString& path, qint64 maxBytes);
