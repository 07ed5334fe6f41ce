/*
 * Reads a language file into a hash and answers lookups from one process-wide map. SetFile builds
 * the map through LoadLanguageFile, which gives either the parsed texts or, on any failed check,
 * an empty hash. TranslateText then looks keys up in it and falls back to the key, so callers get
 * the key itself before SetFile has run.
 */
#include "LanguageMap.h"

#include "ViewPaneEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <QTextCodec>

#include <memory>
#include <mutex>

namespace {
// The slot owns the map. SetFile may replace it, which deletes the old one, so a pointer from
// Current() must not be kept across that call.
std::unique_ptr<LanguageMap>& MapSlot()
{
    static std::unique_ptr<LanguageMap> map;
    return map;
}
bool g_pathStored = false;

bool IsText(const QString& text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r')
            return false;
        if (u == 0x7f)
            return false;
    }
    return true;
}
} // namespace

QHash<QString, QString> LoadLanguageFile(const QString& path)
{
    QHash<QString, QString> texts;
    if (path.isEmpty())
        return texts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    if (file.size() > kLanguageFileMaxBytes) {
        qCWarning(lcViewPane) << "language file too large:" << path;
        return texts;
    }
    // Asking for one byte more than the limit catches a file that grew after the size check, while
    // the read stays bounded.
    const QByteArray bytes = file.read(kLanguageFileMaxBytes + 1);
    if (bytes.size() > kLanguageFileMaxBytes) {
        qCWarning(lcViewPane) << "language file too large:" << path;
        return texts;
    }
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    // A character cut off by the end of the file shows up in remainingChars, not in invalidChars,
    // so both are tested.
    if (state.invalidChars > 0 || state.remainingChars > 0 || !IsText(text)) {
        qCWarning(lcViewPane) << "language file is not text:" << path;
        return texts;
    }
    // A byte order mark left here would become part of the first section name or key, and lookups
    // of it would fail.
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);

    QString section;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.contains(QLatin1Char('[')) && line.contains(QLatin1Char(']'))) {
            line.remove(QLatin1Char('['));
            line.remove(QLatin1Char(']'));
            section = line;
            continue;
        }
        if (!line.contains(QLatin1Char('=')))
            continue;
        const QStringList parts = line.split(QLatin1Char('='));
        const QString value = parts.size() > 1 ? parts.at(1) : QString();
        // Nothing is trimmed, so spaces around the key and value count. A repeated key keeps its
        // later value, and a line before any section is stored under "/key".
        texts.insert(section + QLatin1Char('/') + parts.at(0), value);
    }
    return texts;
}

LanguageMap::LanguageMap(const QString& path)
    : m_path(path)
    , m_texts(LoadLanguageFile(path))
{
}

const LanguageMap* LanguageMap::Current()
{
    return MapSlot().get();
}

void LanguageMap::SetFile(const QString& path)
{
    if (g_pathStored)
        return;
    // The flag depends on the path alone: a file that fails to load still blocks later calls.
    if (!path.isEmpty())
        g_pathStored = true;
    MapSlot().reset(new LanguageMap(path));
}

QString TranslateText(const QString& key)
{
    const LanguageMap* map = LanguageMap::Current();
    if (!map)
        return key;
    // Without a translator entry, translate returns its source text, so key "Wnd.X" becomes
    // "String/Wnd.X", the form LoadLanguageFile stores.
    const QString name = QCoreApplication::translate("CViewPane", "String/%1").arg(key);
    const QString text = map->Text(name);
    if (!text.isEmpty())
        return text;
    // A file without the key: said once per key (without a file the keys are
    // the texts).
    if (map->Size() > 0) {
        static std::mutex reportMutex;
        static QSet<QString> reported;
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(reportMutex);
            first = !reported.contains(key);
            reported.insert(key);
        }
        // Logged after the lock is released, so a message handler that calls TranslateText again
        // cannot block on the same mutex.
        if (first)
            qCWarning(lcViewPane).noquote() << QStringLiteral("language: no text for key \"%1\"").arg(key);
    }
    return key;
}
