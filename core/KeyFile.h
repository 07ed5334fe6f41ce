#pragma once
// CKeyFile: reader of small text files made of section lines ("[name]") and
// entry lines ("key=value"), read into a table of values named
// "section/key". Used for the language files and for start-up values of the
// global Config.ini, before the application object exists.
//
// Rules: a line holding both "[" and "]" is a section line (the section is the
// line without any brackets, nothing trimmed); else a line holding "=" is an
// entry line whose key is the text before the first "=" and whose value is the
// text between the first and the second "=" (nothing trimmed or unquoted);
// other lines are ignored. Text is UTF-8 unless the file begins with a UTF-8,
// UTF-16 or UTF-32 byte-order mark. A CR before a LF is dropped. Content that
// is not valid in its encoding, or holds control characters other than tab,
// CR and LF, is binary: nothing is read from it. A file cut inside its last
// character keeps the lines before. What is wrong with a file goes to the
// debug output once per file and cause, however often the file is read.
//
// The reader only reads. After loading, the table never changes, so any number
// of threads may look values up at once.

#include <QByteArray>
#include <QString>

#include <map>

class CKeyFile
{
public:
    explicit CKeyFile(const QString& path);

    // A reader of text already in memory (same rules as a file); `label`
    // names it in debug lines.
    static CKeyFile FromBytes(const QByteArray& bytes, const QString& label = QString());

    // The value stored under the exact entry name, or an empty text.
    QString Get(const QString& name) const;
    // Stores or replaces one entry (used by the loader).
    void Set(const QString& name, const QString& value);

    QString Path() const { return m_path; }
    int Count() const { return int(m_entries.size()); }
    // False when the file was missing, unreadable, too large or not text.
    bool Loaded() const { return m_loaded; }

    // Files above this size are not read (a language file is a few KiB).
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

private:
    CKeyFile() = default;
    void Load();
    void LoadBytes(const QByteArray& bytes);
    void Parse(const QString& text);

    QString m_path;
    std::map<QString, QString> m_entries;
    bool m_loaded = false;
};
