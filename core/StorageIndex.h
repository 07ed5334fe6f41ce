#pragma once
// The index of the recordings and snapshots the client and its backup program
// wrote to the local disk ("StoryageInfo.db"): search by device, channel, type
// and time, and recycling of the oldest recordings when the recording drive
// runs full.
//
// The rule of recycling, the same whoever asks (the client: a start of
// recording, a full drive, an alarm's linked snapshot; the backup program: its
// disk check): nothing goes while the drive of the user's record folder has
// more free space than "Storage/MiniLimitSpace", nor when that cannot be told,
// nor while that user's switch of overwriting the oldest is off; otherwise the
// oldest recordings go one at a time, only until the drive has room again.
// The index is shared by every user and by the backup program: only
// recordings that lie in the user's own record folder (as its writer lays
// them out there) may go, never one of another folder on the same drive, and
// never one in another user's folder (UserFolder::OtherUsersFolders) whatever
// the settings say: a record folder that lies in one has nothing to recycle,
// and the log says so. The client recycles its manual recordings ("ManualRecord",
// directly in "Storage/HandleRecordPath", switch "Storage/isCover"); the backup
// program its timed and alarm recordings ("TimeRecord", in the day folders of
// "Storage/BackupRecordPath", switch "Storage/isTimeCover").

#include "core/LogDb.h"
#include "core/UserFolder.h"
#include "platform/MyThread.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// RecordQuery and RecordFileInfo are the records of the adapter interface.
#include "adapters/common/AdapterInterface.h"

// Where a writer lays its recordings out in its record folder: directly in
// it (the client's manual recordings), or in day folders "yyyy-MM-dd" directly
// in it (the backup program's). A file anywhere else is not the writer's.
enum class RecordLayout { InFolder, InDayFolders };

// The statements of the index. Kind 0 "ManualRecord", 1 "TimeRecord",
// 2 "Picture"; any other kind "ManualRecord".
class StorageDb
{
public:
    explicit StorageDb(const QString& connectionName = QStringLiteral("StoryageInfo"));

    bool Open(const QString& programDir);
    void Close();
    bool CreateTable(int kind, DbFault* fault = nullptr);
    // The three tables where missing; what kept one from being made.
    DbFault MakeTables();
    bool TableExists(int kind);
    int Select(int kind, const RecordQuery& query, RecordFileInfo* out);
    // Every row of the drive, oldest first: the rows of every user's folder
    // on it, so never a choice of what to remove (see SelectInFolder).
    int SelectByDrive(int kind, const QString& drive, int maxRows, RecordFileInfo* out);
    // As SelectByDrive, only the rows whose file lies where the layout puts
    // a writer's recordings in the folder (not in any other folder below
    // it), oldest first.
    int SelectInFolder(int kind, const QString& drive, const QString& folder, int maxRows, RecordFileInfo* out,
                       RecordLayout layout = RecordLayout::InFolder);
    bool Insert(int kind, const RecordFileInfo& info, const QString& drive);
    CSqliteFile::Write InsertOrKeep(int kind, const RecordFileInfo& info, const QString& drive);
    bool DeleteByPath(int kind, const QString& path);
    // Whether any table holds a row of a file in (or below) the folder.
    bool HoldsFilesIn(const QString& folder);

    static QString TableName(int kind);
    CSqliteFile& File() { return m_file; }

private:
    CSqliteFile m_file;
};

// What the index takes from the data store and the disk helpers. A function
// left empty reads the data store's settings as last loaded or saved
// (CDataManager::PublishedSettings) or uses the disk rule of the client.
struct StorageIndexHooks {
    // The record folder whose recordings may go: the client's
    // "Storage/HandleRecordPath" (the backup program gives its
    // "Storage/BackupRecordPath").
    std::function<QString()> handleRecordPath;
    // The folder of the user whose recordings these are (the backup program
    // gives its user's): no file in another user's folder ever goes.
    std::function<QString()> userFolder;
    std::function<int()> minLimitSpaceMiB;               // "Storage/MiniLimitSpace"
    // The switch of overwriting the oldest: the client's "Storage/isCover"
    // (the backup program gives its "Storage/isTimeCover").
    std::function<bool()> overwriteOldest;
    // The drive of a path: the mount point of the file system that holds it.
    std::function<QString(const QString& path)> driveKey;
    // 0 when the free MiB of the path's drive are above the minimum, -2 when
    // not, -1 when the drive cannot be queried.
    std::function<int(const QString& path, quint64 minMiB)> checkDiskSpace;
};

// What recycling may remove: the table of the recordings and how their writer
// lays them out in the record folder.
struct RecycleTarget {
    int kind = 0;
    RecordLayout layout = RecordLayout::InFolder;
};

// How a recycling request ended.
enum class RecycleOutcome {
    Room,           // the drive has room (at once or after removals)
    SpaceUnknown,   // the drive's space cannot be told: nothing (more) goes
    OverwriteOff,   // below the limit with overwriting off: nothing goes
    NothingLeft,    // below the limit and nothing of the folder's could go
    More,           // one pass's rows went and the drive is still below its limit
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
    // The client's manual recordings unless set otherwise.
    void SetRecycleTarget(const RecycleTarget& target);
    bool IsOpen() { return m_db.File().IsOpen(); }

    bool Insert(RecordFileInfo info);
    // Inserts a file the client wrote; when the index cannot be written now
    // for a fault that can pass (a full drive ...), its row is kept and
    // written once it can be (CSqliteFile::ExecOrKeep), in its order, before
    // any later search. A thread of the index's own tries while rows are
    // kept (every KeptTickMs, each try at most every RetryMs of the file), so
    // they are written within seconds of room coming back, whether or not
    // anything else is written or searched. True when written or kept.
    bool InsertOrKeep(RecordFileInfo info);
    // How often the kept rows' thread looks (500 ms).
    void SetKeptTickMs(int ms) { m_keptTickMs = ms > 0 ? ms : 1; }
    // True while that thread runs (tests and diagnostics).
    bool KeptWriterRunning() const;
    // Writes what is kept first (when a try is due).
    int Search(RecordQuery query, RecordFileInfo* out);
    // Asks for recycling (kind 0, or any other value); starts the thread
    // unless it runs. With wait set, returns when the run that serves this
    // request has ended (bounded by waitLimitMs).
    void StartRecycle(int32_t kind, bool wait, int waitLimitMs = 600000);
    // Asks the recycling thread to stop and waits at most the stop bound;
    // true when no recycling thread runs afterwards.
    bool StopRecycle();
    // Recycles on the calling thread, pass after pass, until the drive has
    // room or nothing more may go, by the same rule as the recycling thread
    // (for a program without that thread; never while it runs).
    RecycleOutcome RecycleHere();
    // The bound of StopRecycle (60 s).
    void SetStopWaitMs(int ms) { m_stopWaitMs = ms; }

    StorageDb& Db() { return m_db; }
    // The other users' folders as the user of `ownFolder` sees them, the
    // shared ones by this index's rows.
    UserFolder::OtherUsersFolders OtherUsersOf(const QString& ownFolder);
    // Number of passes of the last recycling run (tests and diagnostics).
    int LastRunPasses() const { return m_lastRunPasses.load(); }
    bool RecycleRunning() const;

    static int TableKind(bool picture, int recordType);

private:
    static void RecycleThreadFunc(void* self);
    void RecycleLoop();
    // One pass for one request: More while the request is not done.
    RecycleOutcome RecyclePass(const QString& folder, const QString& drive);
    // 0 when the folder's drive has room, -2 when not, -1 when unknown.
    int SpaceOf(const StorageIndexHooks& hooks, const QString& folder) const;
    QString DriveOf(const QString& path) const;
    // "Storage/HandleRecordPath": the hook's, else the data store's.
    QString RecordFolder() const;
    // The user's folder: the hook's, else the data store's.
    QString OwnFolder(const StorageIndexHooks& hooks) const;
    // Logs a refusal to remove, once until another one is logged.
    void LogRefusal(const QString& text);
    // Starts the kept rows' thread unless it runs; it ends once nothing is
    // kept and the file does not wait.
    void StartKeptWriter();
    void KeptWriterLoop();
    void StopKeptWriter();

    StorageDb m_db;
    const QString m_programDir;
    StorageIndexHooks m_hooks;
    QString m_lastRefusal;                // guarded by m_mutex
    RecycleTarget m_target;               // guarded by m_mutex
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
    // The kept rows' thread (guarded by m_keptWriterMutex).
    mutable std::mutex m_keptWriterMutex;
    std::condition_variable m_keptWriterWake;
    std::thread m_keptWriter;
    bool m_keptWriterRunning = false;
    bool m_keptWriterStop = false;
    std::atomic<int> m_keptTickMs{500};

    static CStorageIndex* s_instance;
};
