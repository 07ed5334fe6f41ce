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
// Settings are read through QSettings and written only through Edit: Qt's
// own write of a settings file leaves it empty when the drive is full and
// still reports success.
//
// Thread-safe.

#include <QMap>
#include <QString>
#include <QVariant>

#include <vector>

#include "core/FileCause.h"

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

// The changes one writer makes to a settings file, written in one checked
// write: every key the file holds stays, the keys set take their values and
// the keys removed go. Nothing reaches the file before Commit().
class Edit
{
public:
    explicit Edit(const QString& path);

    void setValue(const QString& key, const QVariant& value);
    // Removes the key and every key under it (a group).
    void remove(const QString& key);
    // The value as the file will hold it after Commit().
    QVariant value(const QString& key, const QVariant& fallback = QVariant()) const;
    bool contains(const QString& key) const;
    const QString& fileName() const { return m_path; }

    // Makes the file ready (PrepareWrite) and writes what it now holds with
    // the changes through the one checked write path: false, with the cause
    // (also logged), when it could not be written; the file then stays as
    // it was. The changes stay in the Edit for another Commit().
    bool Commit(FileCause* cause = nullptr);

private:
    QMap<QString, QVariant> Result() const;

    QString m_path;
    struct Change {
        QString key;
        QVariant value;
        bool remove = false;
    };
    std::vector<Change> m_changes;
};

// The keys read from the settings file at path (none when it is missing or
// not readable).
QMap<QString, QVariant> ReadAll(const QString& path);

// The bytes of an INI file that holds the keys ("Group/Key"; a key without a
// group is in [General]) as QSettings reads them back, in UTF-8.
QByteArray Serialize(const QMap<QString, QVariant>& keys);

} // namespace SettingsFile
