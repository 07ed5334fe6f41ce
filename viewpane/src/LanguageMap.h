// The grid's own lookup of the program's language file: the texts of its tool
// bars and tooltips by dotted key ("ViewPane." and "Wnd." keys of the section
// "String"). GUI thread only.

#ifndef VIEWPANE_LANGUAGEMAP_H
#define VIEWPANE_LANGUAGEMAP_H

#include <QHash>
#include <QString>

// Files larger than this are not language files.
constexpr qint64 kLanguageFileMaxBytes = 4 * 1024 * 1024;

class LanguageMap
{
public:
    explicit LanguageMap(const QString& path);

    QString Path() const { return m_path; }
    // Text under "section/key"; empty when missing.
    QString Text(const QString& sectionKey) const { return m_texts.value(sectionKey); }
    int Size() const { return m_texts.size(); }

    // The process-wide map made by CViewPane::SetLanguageFile; null before.
    static const LanguageMap* Current();
    // Stores the first non-empty path and builds the map from it; later calls
    // change nothing. An empty path before any real one gives an empty map.
    static void SetFile(const QString& path);

private:
    QString m_path;
    QHash<QString, QString> m_texts;
};

// Reads a language file, UTF-8 whatever the process locale: "[Section]" lines
// set the section, "key=value" lines store value under "section/key". A file
// that cannot be read, is empty, too large, or is not text (bytes that are no
// UTF-8, NUL or other control characters) gives an empty map.
QHash<QString, QString> LoadLanguageFile(const QString& path);

// The text for a dotted key; the key itself when there is no map or no
// non-empty text for it. A key that a loaded file lacks is reported once as
// the warning `language: no text for key "<key>"`.
QString TranslateText(const QString& key);

#endif
