#pragma once
// The settings files ("Config.ini", global and per user) as they are found on
// disk. A file that is empty (nothing but blanks), that is not UTF-8 text of
// at most kMaxBytes, that QSettings reports as malformed, or that has a line
// that is neither empty, a comment, a section name in brackets nor a key with
// "=", is damaged: nothing is read from it (the settings keep their
// defaults), and before the first write it is copied beside
// itself as "Config.ini.bad" and removed, so the write starts from an empty
// file and never merges what was read out of the junk. A readable file is
// written through QSettings as before: its own keys stay. A file that cannot
// be read for a cause of its drive or its rights (FileCause) is no damage: it
// is not read, never copied nor written, and looked at again at each check.
//
// Thread-safe.

#include <QString>

namespace SettingsFile {

// A settings file larger than this is damaged (no settings file comes near).
const qint64 kMaxBytes = 1024 * 1024;

enum class State { Missing, Readable, Damaged, Unreadable };

// What the file at path is; *why says what is wrong with a damaged one, or
// the cause that keeps an unreadable one from being read. The verdict is
// kept while the file's size, times and rights stay the same (an unreadable
// one's is not kept).
State Check(const QString& path, QString* why = nullptr);

// Makes the file at path ready for a write: a damaged file is copied to
// "<path>.bad" (".bad2" ... when that holds other bytes; a copy of the same
// bytes made when the damage was found is used again) and removed. False when the
// file may not be written (a damaged file that could not be kept aside, or
// one that cannot be read now): then nothing must be written to it. *keptAs
// receives the copy's path.
bool PrepareWrite(const QString& path, QString* keptAs = nullptr);

// True once per path and process: whether the operator is still to be told
// about this damaged file.
bool FirstNotice(const QString& path);

} // namespace SettingsFile
