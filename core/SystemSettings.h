#pragma once
// The client's settings record: the global "../User/Config.ini" (G) and the
// per-user "Config.ini" (U). Defaults here are the constructed values.

#include <QString>
#include <QTime>

// Default servers and account of the DDNS and P2P services; they are settings
// ("DDNS/..." and "P2P/..."), these are only their defaults.
#define VANTOR_DEFAULT_DDNS_SERVER "ddns.vantor.example"
#define VANTOR_DEFAULT_DDNS_PORT 15000
#define VANTOR_DEFAULT_DDNS_USER "admin"
#define VANTOR_DEFAULT_DDNS_PASSWORD "870942"
#define VANTOR_DEFAULT_P2P_SERVER "p2p.vantor.example"
#define VANTOR_DEFAULT_P2P_PORT 8000
#define VANTOR_DEFAULT_P2P_TYPE 3

// The length in minutes of the timed (backup) recording's files that a
// stored "Storage/TimePackInterval" stands for: the value held within the
// range the system settings page offers, so the backup program records
// files of the length the page shows (a missing key reads 0 and stands for
// the shortest).
constexpr int kTimePackMinMinutes = 5;
constexpr int kTimePackMaxMinutes = 60;
inline int TimedFileMinutes(int stored)
{
    return stored < kTimePackMinMinutes ? kTimePackMinMinutes
           : stored > kTimePackMaxMinutes ? kTimePackMaxMinutes : stored;
}

// The length in minutes of the manual (local) recording's files that a
// stored "Storage/HandlePackInterval" stands for: a missing key reads 0, and
// 0 (or less) stands for 30 minutes. The live recorder splits its files at
// this length and the system settings page shows it.
constexpr int kManualPackDefaultMinutes = 30;
inline int ManualFileMinutes(int stored)
{
    return stored > 0 ? stored : kManualPackDefaultMinutes;
}

struct StorageSettings {
    QString PicturePath;
    QString HandleRecordPath;
    QString RemoteRecordPath;
    QString BackupRecordPath;
    int MiniLimitSpace = 1;        // MiB
    int HandlePackInterval = 0;    // minutes
    int PicBMP = 0;                // 0 JPEG, else BMP
    int RecordType = 0;            // 0 raw stream, else AVI
    bool isCover = false;
    int TimePackInterval = 15;
    bool isTimeCover = false;
};

struct SystemSettings {
    QString Language = QStringLiteral("English");   // G
    bool AutoStart = false;                         // G
    bool AutoLogin = false;                         // G
    bool StartRecordPlan = false;                   // U
    bool RecoverPreview = false;                    // U
    bool videogroup = false;                        // G, read only
    bool Disablecloud = false;                      // G, read only
    bool Disablewvcloud = false;                    // G, read only
    QString DdnsServerIP = QStringLiteral(VANTOR_DEFAULT_DDNS_SERVER);
    int DdnsServerPort = VANTOR_DEFAULT_DDNS_PORT;
    QString DdnsLoginName = QStringLiteral(VANTOR_DEFAULT_DDNS_USER);
    QString DdnsLoginPwd = QStringLiteral(VANTOR_DEFAULT_DDNS_PASSWORD);
    QString P2PServerIP = QStringLiteral(VANTOR_DEFAULT_P2P_SERVER);
    int P2PServerPort = VANTOR_DEFAULT_P2P_PORT;
    QString P2PLoginName;
    QString P2PLoginPwd;
    int P2PType = VANTOR_DEFAULT_P2P_TYPE;          // G, written only
    bool Sound = false;                             // U
    QString SoundFile;
    bool PopDialog = false;
    bool PopEmap = false;
    int WindowsCount = 0;
    bool AcceptAll = false;
    int isCheck = 0;
    QTime CheckTime = QTime(0, 0, 0);
    QString PicturePath;
    QString HandleRecordPath;
    QString RemoteRecordPath;
    QString BackupRecordPath;
    int MiniLimitSpace = 1;
    int HandlePackInterval = 0;
    int PicBMP = 0;                                 // G "Storyage/Capture", then U
    int RecordType = 0;                             // G
    bool isCover = false;
    int TimePackInterval = 15;
    bool isTimeCover = false;
    int AlarmLogSaveTime = 0;
    int SystemLogSaveTime = 0;
};

// The settings the worker threads read (the log purge, the recycling of
// local recordings): the data store publishes them whenever its settings are
// loaded or saved, so a changed value reaches the next purge or recycling.
struct WorkerSettings {
    QString userFolder;            // the logged-in user's folder
    int AlarmLogSaveTime = 10;     // days
    int SystemLogSaveTime = 10;    // days
    QString HandleRecordPath;
    int MiniLimitSpace = 1;        // MiB
    StorageSettings storage;       // the whole storage part (the live module's recording and pictures)
};
