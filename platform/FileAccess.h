#pragma once
// Whether a file's bytes can be read, with the operating system's reason when
// they cannot: a stored file that does not read for a reason of the drive or
// of its rights is no damage, and the reason is what the operator is told.
// And the one checked way a kept file is replaced, and the folders a save
// makes for its file taken away again when the save is refused.

#include <QString>

#include <cstddef>
#include <string>
#include <vector>

// Reads the file at `path` from its start, at most `maxBytes` of it, and
// throws the bytes away: 0 when they could be read, else the system's error
// number of the open or of the read (ENOENT when there is no file). Any
// thread.
int ReadFileError(const QString& path, qint64 maxBytes);

// Replaces the file at `path` with the bytes, whole or not at all: a
// temporary file in the same folder takes them, and each write, the sync to
// the drive and the close are checked; only then it is renamed over the
// target and the folder synced. On any failure the temporary file goes and
// the old file stays byte for byte. 0, or the system's error number of the
// step that failed (ENOSPC for a full drive). The old file's rights are
// kept (a new file: read and write for its owner, read for others); a link
// is written through to the file it names. Any thread.
int ReplaceFileWhole(const char* path, const char* data, size_t size);

// The file a write of `path` replaces: a link is written through to the
// file it names, and `path` itself otherwise. Any thread.
std::string WrittenFile(const char* path);

// Syncs the folder that holds `file` to the drive, so that a rename, a new
// name or a removal there is kept through a power cut. Any thread.
void SyncFolderOf(const std::string& file);

// Copies the file at `source` to `target` the same way: the copy appears
// whole under its name or not at all. 0, or the system's error number.
int CopyFileWhole(const char* source, const char* target);

// The folders a save makes for its file. Make() makes a folder with every
// missing folder above it and notes each one it made; when the write is
// refused, Undo() takes them away again, the deepest first, each only while
// it is empty (a folder that holds anything stays, and so does every folder
// that was there before). One object per save; any thread.
class MadeFolders
{
public:
    // False when the folder is not there afterwards.
    bool Make(const QString& folder);
    void Undo();

private:
    std::vector<QString> m_made; // the highest first
};
