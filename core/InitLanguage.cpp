/*
 * Finds the installed language files, loads the chosen one and looks up texts by key. Init must
 * come first, because it sets the folder and fills the list that SetLanguage searches;
 * SetLanguageFromConfig then picks the name from the settings and falls back to the default. The
 * loaded file is held by a shared pointer that is swapped under the mutex, so a lookup copies the
 * pointer and reads without the lock. File loading and diagnostics also happen outside the locks.
 */
#include "core/InitLanguage.h"

#include "core/SettingsFile.h"
#include "platform/DebugOutput.h"
#include "core/KeyFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

QString RunningProgramFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    // On Linux this link points to the running executable, so its target's folder is the program
    // folder.
    return QFileInfo(exe.symLinkTarget()).absolutePath();
}

} // namespace

namespace {
std::mutex g_instanceMutex;
CInitLanguage* g_instance = nullptr;
} // namespace

CInitLanguage* CInitLanguage::Instance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance)
        g_instance = new CInitLanguage;
    return g_instance;
}

void CInitLanguage::Destroy()
{
    CInitLanguage* service = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        // The pointer is taken out under the lock and deleted after it, so the destructor runs
        // without the instance mutex held.
        service = g_instance;
        g_instance = nullptr;
    }
    delete service;
}

CInitLanguage::CInitLanguage() = default;
CInitLanguage::~CInitLanguage() = default;

bool CInitLanguage::Init(const QString& folder)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_folder = folder.isEmpty() ? RunningProgramFolder() : folder;
    }
    // Called after the lock is released, because the scan takes the same non-recursive mutex.
    ScanLanguages();
    return true;
}

void CInitLanguage::ScanLanguages()
{
    QString folder;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        folder = m_folder;
        m_languages.clear();
        // The index refers to the list just cleared. m_reader is left alone, so GetString goes on
        // with the old texts until a language is set again.
        m_current = -1;
    }
    QDir dir(folder);
    if (!dir.cd(QStringLiteral("../Language"))) {
        DebugPrint("Language folder missing beside %s", qPrintable(folder));
        return;
    }
    dir.setNameFilters(QStringList() << QStringLiteral("*ini"));
    // The order is the file system's. If two files name the same language, SetLanguage takes
    // whichever was listed first.
    dir.setSorting(QDir::Unsorted);
    // Letters of the pattern compared without regard to case.
    dir.setFilter(QDir::Files | QDir::NoSymLinks);
    const QStringList files = dir.entryList();
    for (const QString& name : files)
        AddLanguageFile(name);
}

void CInitLanguage::AddLanguageFile(const QString& fileName)
{
    QString folder;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        folder = m_folder;
    }
    LanguageRecord record;
    // The two-argument form fills both places in one pass, so a "%2" inside the folder name is not
    // replaced.
    record.filePath = QStringLiteral("%1/../Language/%2").arg(folder, fileName);
    {
        QSettings info(record.filePath, QSettings::IniFormat);
        // Set before the first value is read, so that names outside ASCII are decoded correctly.
        info.setIniCodec("UTF-8");
        record.language = info.value(QStringLiteral("Info/Language")).toString();
        record.author = info.value(QStringLiteral("Info/Author")).toString();
        if (info.status() != QSettings::NoError)
            DebugPrint("Language file %s has a format error", qPrintable(fileName));
    }
    // Without a name SetLanguage could not select the file. A format error alone does not exclude
    // it.
    if (record.language.isEmpty()) {
        DebugPrint("Language file %s names no language, skipped", qPrintable(fileName));
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_languages.append(record);
}

bool CInitLanguage::SetLanguageFromConfig(const QString& configPath)
{
    QString path = configPath;
    if (path.isEmpty())
        path = QDir(RunningProgramFolder() + QStringLiteral("/../User")).absoluteFilePath(QStringLiteral("Config.ini"));
    // A damaged settings file is not read: the default language.
    const bool readable = SettingsFile::Check(path) != SettingsFile::State::Damaged;
    // An empty path makes CKeyFile load nothing, so a damaged file leads to the default name
    // below.
    const CKeyFile config(readable ? path : QString());
    QString name = readable ? config.Get(QStringLiteral("Basic/Language")) : QString();
    if (name.isEmpty()) {
        // Not chosen yet: the system settings' default language.
        name = QString::fromLatin1(kDefaultLanguage);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stored before loading, so the configured name is kept even if no file matches it.
        m_languageName = name;
    }
    // The second condition avoids looking for the default language again when it was the one that
    // failed.
    if (!SetLanguage(name) && name != QLatin1String(kDefaultLanguage)) {
        bool none = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            none = m_current < 0;
        }
        // Nothing loaded yet: show the default language's texts rather than
        // bare keys. The configured name stays the current name.
        if (none) {
            DebugPrint("Language \"%s\" is not installed, using %s texts", qPrintable(name), kDefaultLanguage);
            if (SetLanguage(QString::fromLatin1(kDefaultLanguage))) {
                std::lock_guard<std::mutex> lock(m_mutex);
                // SetLanguage has just stored the default name, so the configured one is put back.
                // With "Russian" configured but only "English" installed, the texts are English
                // while the name and the locale stay Russian.
                m_languageName = name;
            }
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Also true when the configured name matched nothing but an earlier language is still current.
    return m_current >= 0;
}

bool CInitLanguage::SetLanguage(const QString& language)
{
    LanguageRecord record;
    int index = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = 0; i < m_languages.size(); ++i) {
            if (m_languages.at(i).language == language) {
                index = i;
                // Copied so the path can be used after the lock is released. The index is used
                // again below, so the list must not be rescanned in between.
                record = m_languages.at(i);
                break;
            }
        }
    }
    if (index < 0) {
        DebugPrint("No language file for \"%s\"", qPrintable(language));
        return false;
    }
    // Load outside the lock; readers keep using the old file meanwhile.
    auto reader = std::make_shared<const CKeyFile>(record.filePath);
    std::shared_ptr<const CKeyFile> old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_languageName = language;
        m_current = index;
        // The old file moves to a variable that outlives the lock, so it is freed after unlocking,
        // or later by a lookup still using it.
        old.swap(m_reader);
        m_reader = std::move(reader);
    }
    {
        // Another file may lack other keys.
        std::lock_guard<std::mutex> lock(m_reportMutex);
        m_reported.clear();
    }
    return true;
}

QString CInitLanguage::GetString(const QString& key) const
{
    std::shared_ptr<const CKeyFile> reader;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The copy keeps the file alive for this lookup even if another thread switches the
        // language.
        reader = m_reader;
    }
    if (!reader)
        return key;
    // Entries are named section, slash, key: "busm.EMap" is looked up as "String/busm.EMap". An
    // entry with empty text counts as missing.
    const QString text = reader->Get(QStringLiteral("String/") + key);
    if (!text.isEmpty())
        return text;
    ReportMissing(key);
    return key;
}

void CInitLanguage::ReportMissing(const QString& key) const
{
    {
        std::lock_guard<std::mutex> lock(m_reportMutex);
        // insert tells whether the key is new, so test and entry are one step and two threads
        // cannot both report it.
        if (!m_reported.insert(key).second)
            return;
    }
    OutputDebugText(QStringLiteral("language: no text for key \"%1\"").arg(key).toUtf8().constData());
}

QString CInitLanguage::CurrentLanguageFile() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Empty while no language is current, which includes the time after a new scan.
    return m_current >= 0 ? m_languages.at(m_current).filePath : QString();
}

QString CInitLanguage::LanguageFilePath() const
{
    return CurrentLanguageFile();
}

QString CInitLanguage::CurrentLanguageName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_languageName;
}

void CInitLanguage::CurrentLocale(QLocale& locale) const
{
    // Follows the current name, not the loaded file. The spellings must match the name exactly;
    // other names, and an empty one, give US English.
    const QString name = CurrentLanguageName();
    if (name == QLatin1String("Chinese"))
        locale = QLocale(QLocale::Chinese, QLocale::China);
    else if (name == QLatin1String("TradChinese"))
        locale = QLocale(QLocale::Chinese, QLocale::Taiwan);
    else if (name == QLatin1String("FRANCAIS"))
        locale = QLocale(QLocale::French, QLocale::France);
    else if (name == QLatin1String("Polan"))
        locale = QLocale(QLocale::Polish, QLocale::Poland);
    else if (name == QLatin1String("Russian"))
        locale = QLocale(QLocale::Russian, QLocale::RussianFederation);
    else if (name == QLatin1String("Spanish"))
        locale = QLocale(QLocale::Spanish, QLocale::Spain);
    else
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
}

QList<LanguageRecord> CInitLanguage::LanguageList() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so the caller can go through it without the lock while a new scan changes
    // the list.
    return m_languages;
}

QString CInitLanguage::ProgramFolder() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_folder;
}
