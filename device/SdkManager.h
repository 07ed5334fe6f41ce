#pragma once
// CSdkManager: the catalogue of adapter and player libraries ("SDKInfo.xml" in
// the "SDK" folder beside the program), their loading, and the wrapper of each
// loaded library by maker number (adapters) or key (players).
//
// The catalogue is read when the object is created; LoadAll (once, on the GUI
// thread, before any logic module or decode port exists) loads every listed
// library with its own folder current and the program's folder current again
// afterwards, and initialises each adapter. Libraries are never unloaded.
// Afterwards the tables are only read, from any thread, without a lock; the
// two iteration cursors are shared, so walks must not overlap.
//
// Entries whose paths leave the SDK folder (absolute, or with a ".." part) are
// refused like entries with a missing attribute. Every problem found while
// reading or loading is written to the debug output and kept in Problems().

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "device/NetSdkInterface.h"
#include "device/PlaySdkInterface.h"

class CSdkModule;
class TiXmlElement;

class CSdkManager
{
public:
    enum { TEXT_FIELD = 256 };

    struct NetEntry {
        int maker = 0;
        int decode = -1;
        char path[TEXT_FIELD] = {};
        char dirPath[TEXT_FIELD] = {};
        char info[TEXT_FIELD] = {};
    };
    struct PlayEntry {
        int key = 0;
        char path[TEXT_FIELD] = {};
        char dirPath[TEXT_FIELD] = {};
    };

    // Shows the loading error: translated text and title. The main window
    // installs the prompt box; without one the text goes to the debug output.
    using PromptHandler = std::function<void(const QString& text, const QString& title)>;

    // The program's catalogue, created on first call; Destroy frees it at
    // shut-down, after the logic layer has stopped (the libraries themselves
    // stay loaded until the process ends).
    static CSdkManager* Instance();
    static void Destroy();

    // appFolder gives the program's folder; empty: the application's folder.
    // The catalogue is read at once.
    explicit CSdkManager(std::function<QString()> appFolder = {});
    ~CSdkManager();
    CSdkManager(const CSdkManager&) = delete;
    CSdkManager& operator=(const CSdkManager&) = delete;

    void SetPromptHandler(PromptHandler handler);

    void LoadAll();
    // The libraries stay loaded and initialised until the process ends.
    void Shutdown() {}

    CNetSdkInterface* GetNetSdk(int maker) const;
    CPlaySdkInterface* GetPlaySdk(int key) const;
    // The player key for the maker's streams; -1: the maker number itself.
    int DecoderOf(int maker) const;
    // The player for a maker's streams, following DecoderOf.
    CPlaySdkInterface* PlayerOfMaker(int maker) const;

    CNetSdkInterface* FirstNetSdk();
    CNetSdkInterface* NextNetSdk();
    CPlaySdkInterface* FirstPlaySdk();
    CPlaySdkInterface* NextPlaySdk();
    int NetSdkCount() const { return int(m_netSdks.size()); }
    bool HasNetSdk(int maker) const { return m_netSdks.count(maker) != 0; }
    bool HasPlaySdk(int key) const { return m_playSdks.count(key) != 0; }

    // The catalogue as read.
    const std::map<int, NetEntry>& NetEntries() const { return m_netEntries; }
    const std::map<int, PlayEntry>& PlayEntries() const { return m_playEntries; }
    bool AllEntriesTaken() const { return m_allTaken; }
    // Result of the last catalogue read: 0, -1 no Number in a list, -102 file
    // missing or not XML, -201 NetSDK or PlaySDK missing.
    int LastReadResult() const { return m_readResult; }
    QString CatalogPath() const { return m_catalogPath; }
    QString SdkFolder() const { return m_sdkFolder; }
    QString AppFolder() const { return m_appFolder; }
    QStringList Problems() const { return m_problems; }

private:
    void ReadCatalogue();
    int ReadList(TiXmlElement* total, bool players);
    bool PathInsideSdk(const QString& relative) const;
    void Problem(const QString& text);
    void ShowPromptOnce();
    std::unique_ptr<CSdkModule> LoadLibrary(const char* path, const char* dirPath, int key);

    std::function<QString()> m_appFolderOf;
    std::map<int, NetEntry> m_netEntries;
    std::map<int, PlayEntry> m_playEntries;
    QString m_catalogPath;
    bool m_allTaken = true;
    int m_readResult = 0;

    std::map<int, std::unique_ptr<CNetSdkInterface>> m_netSdks;
    std::map<int, std::unique_ptr<CNetSdkInterface>>::iterator m_netCursor;
    std::map<int, std::unique_ptr<CPlaySdkInterface>> m_playSdks;
    std::map<int, std::unique_ptr<CPlaySdkInterface>>::iterator m_playCursor;
    QString m_sdkFolder;
    QString m_appFolder;
    // Maker number -> decode key; any maker number (not only 0 to 9).
    std::map<int, int> m_decoders;

    std::vector<std::unique_ptr<CSdkModule>> m_modules;
    QStringList m_problems;
    PromptHandler m_prompt;
    bool m_promptPending = false;
    bool m_promptShown = false;
};
