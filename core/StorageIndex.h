#pragma once
// The index of the recordings and snapshots the client wrote to the local disk
// ("StoryageInfo.db"): search by device, channel, type and time, and recycling
// of the oldest manual recordings when the recording drive runs full.
//
// The rule of recycling, the same whoever asks (a start of recording, a full
// drive, an alarm's linked snapshot): nothing goes while the drive of the
// logged-in user's manual-record folder has more free space than
// "Storage/MiniLimitSpace", nor when that cannot be told, nor while that
// user's "Overwrite the oldest" ("Storage/isCover") is off; otherwise the
// oldest recordings go one at a time, only until the drive has room again.
// The index is shared by every user of the client: only recordings that lie
// in the logged-in user's own manual-record folder may go, never one of
// another folder (another user's) on the same drive.

#include "core/LogDb.h"
#include "platform/MyThread.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// RecordQuery and RecordFileInfo are the records of the adapter interface.
#include "adapters/common/AdapterInterface.h"

// The statements of the index. Kind 0 "ManualRecord", 1 "TimeRecord",
// 2 "Picture"; any other kind "ManualRecord".
class StorageDb
{
public:
    explicit StorageDb(const QString& connectionName = QStringLiteral("StoryageInfo"));

    bool Open(const QString& programDir);
    void Close();
    bool CreateTable(int kind);
    bool TableExists(int kind);
    int Select(int kind, const RecordQuery& query, RecordFileInfo* out);
    int SelectByDrive(int kind, const QString& drive, int maxRows, RecordFileInfo* out);
    // As SelectByDrive, only the rows whose file lies directly in the folder
    // (not in a folder below it), oldest first.
    int SelectInFolder(int kind, const QString& drive, const QString& folder, int maxRows, RecordFileInfo* out);
    bool Insert(int kind, const RecordFileInfo& info, const QString& drive);
    bool DeleteByPath(int kind, const QString& path);

    static QString TableName(int kind);
    CSqliteFile& File() { return m_file; }

private:
    CSqliteFile m_file;
};

// What the index takes from the data store and the disk helpers. A function
// left empty reads the data store's settings as last loaded or saved
// (CDataManager::PublishedSettings) or uses the disk rule of the client.
struct StorageIndexHooks {
    std::function<QString()> handleRecordPath;           // "Storage/HandleRecordPath"
    std::function<int()> minLimitSpaceMiB;               // "Storage/MiniLimitSpace"
    std::function<bool()> overwriteOldest;               // "Storage/isCover" ("Overwrite the oldest")
    // The drive of a path: the mount point of the file system that holds it.
    std::function<QString(const QString& path)> driveKey;
    // 0 when the free MiB of the path's drive are above the minimum, -2 when
    // not, -1 when the drive cannot be queried.
    std::function<int(const QString& path, quint64 minMiB)> checkDiskSpace;
};

class CStorageIndex : public CMyThread
{
    Q_OBJECT
public:
    // The process-wide index, opened from the program folder on first use.
    static CStorageIndex* Instance();
    // Stops the process-wide index and deletes it; see DeleteWhenStopped.
    static void Destroy();
    // Asks the recycling thread to stop and deletes the index once it has
    // ended, waiting at most the stop bound. An index whose thread still
    // runs then is left alive (leaked on purpose, with a debug line) rather
    // than destroyed under it. True when deleted.
    static bool DeleteWhenStopped(CStorageIndex* index);

    // A separate index (tests, tools): program folder and connection name.
    CStorageIndex(const QString& programDir, const QString& connectionName);
    ~CStorageIndex() override;

    void SetHooks(const StorageIndexHooks& hooks);
    bool IsOpen() { return m_db.File().IsOpen(); }

    bool Insert(RecordFileInfo info);
    int Search(RecordQuery query, RecordFileInfo* out);
    // Asks for recycling (kind 0, or any other value); starts the thread
    // unless it runs. With wait set, returns when the run that serves this
    // request has ended (bounded by waitLimitMs).
    void StartRecycle(int32_t kind, bool wait, int waitLimitMs = 600000);
    // Asks the recycling thread to stop and waits at most the stop bound;
    // true when no recycling thread runs afterwards.
    bool StopRecycle();
    // The bound of StopRecycle (60 s).
    void SetStopWaitMs(int ms) { m_stopWaitMs = ms; }

    StorageDb& Db() { return m_db; }
    // Number of passes of the last recycling run (tests and diagnostics).
    int LastRunPasses() const { return m_lastRunPasses.load(); }
    bool RecycleRunning() const;

    static int TableKind(bool picture, int recordType);

private:
    static void RecycleThreadFunc(void* self);
    void RecycleLoop();
    // One pass for one request: true when the request is done.
    bool RecyclePass(const QString& folder, const QString& drive);
    // 0 when the folder's drive has room, -2 when not, -1 when unknown.
    int SpaceOf(const StorageIndexHooks& hooks, const QString& folder) const;
    QString DriveOf(const QString& path) const;
    // "Storage/HandleRecordPath": the hook's, else the data store's.
    QString RecordFolder() const;

    StorageDb m_db;
    StorageIndexHooks m_hooks;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_stopWaitMs{60000};
    // Requests of kind 0 and of the other kind: a request counts up its
    // number; a pass that finds the request done marks the number it saw
    // before the pass as served, so a request made during a pass is served
    // by another pass.
    uint64_t m_requested[2] = {0, 0};     // guarded by m_mutex
    uint64_t m_served[2] = {0, 0};        // guarded by m_mutex
    bool m_running = false;               // guarded by m_mutex
    uint64_t m_runStarted = 0;            // guarded by m_mutex
    uint64_t m_runFinished = 0;           // guarded by m_mutex
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    std::atomic<int> m_lastRunPasses{0};

    static CStorageIndex* s_instance;
};
