#pragma once
// CInitLanguage: the translation service. Every visible text is written in the
// code as a key ("Tip.Success!", "busm.EMap", ...); GetString gives the text of
// the current language for it, or the key itself when the language file has
// none, so the program also runs without any language file.
//
// Language files are the "*ini" files of "../Language" beside the program
// folder: section Info (Language, Author) and section String (key=text).
// The language is chosen from "Basic/Language" of "../User/Config.ini".
//
// A key that the current language file has no text for is shown as it is and
// reported once, as the line `language: no text for key "<key>"` to the
// diagnostics sink; without any language file the keys are the texts and
// nothing is reported.
//
// GetString may be called from any thread, also while another thread switches
// the language: the loaded file is replaced as a whole, never changed.

#include <QList>
#include <QLocale>
#include <QString>

#include <memory>
#include <mutex>
#include <set>

class CKeyFile;

struct LanguageRecord {
    QString filePath;   // program folder + "/../Language/<file>"
    QString language;   // "Info/Language", never empty
    QString author;     // "Info/Author", may be empty
};

class CInitLanguage
{
public:
    // The language used when the configuration names none (the default of
    // the system settings) or names one that is not installed.
    static constexpr const char* kDefaultLanguage = "English";

    // The process-wide service, created on first call; Destroy frees it (at
    // shut-down, after every user of texts has stopped).
    static CInitLanguage* Instance();
    static void Destroy();

    CInitLanguage();
    virtual ~CInitLanguage();
    CInitLanguage(const CInitLanguage&) = delete;
    CInitLanguage& operator=(const CInitLanguage&) = delete;

    // Stores the program folder (the running program's folder when empty) and
    // lists the installed languages. Returns true.
    bool Init(const QString& folder);
    // Reads "Basic/Language" from the configuration file (the global
    // "../User/Config.ini" when the path is empty; "English" when the value is
    // missing or empty) and loads the first language file of that name. A name
    // that matches nothing keeps the current language, or, when there is none
    // yet, loads "English" while the configured name stays the current name.
    // True when a current language is set afterwards.
    bool SetLanguageFromConfig(const QString& configPath);
    // Makes the first listed language of that exact name current. False, with
    // the current language kept, when none matches.
    bool SetLanguage(const QString& language);

    // The text of the current language for a key, or the key itself (then
    // reported once per key and language file).
    QString GetString(const QString& key) const;

    QString CurrentLanguageFile() const;
    QString LanguageFilePath() const;
    QString CurrentLanguageName() const;
    void CurrentLocale(QLocale& locale) const;
    QList<LanguageRecord> LanguageList() const;
    QString ProgramFolder() const;

private:
    void ScanLanguages();
    void AddLanguageFile(const QString& fileName);
    void ReportMissing(const QString& key) const;

    mutable std::mutex m_mutex;   // guards everything below; held only to copy
    QString m_folder;
    QString m_languageName;
    QList<LanguageRecord> m_languages;
    int m_current = -1;
    std::shared_ptr<const CKeyFile> m_reader;

    mutable std::mutex m_reportMutex;        // guards m_reported
    mutable std::set<QString> m_reported;    // keys reported for the current file
};
