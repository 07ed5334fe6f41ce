#pragma once
// The alarm and operation log of every user ("ProcessInfo.db"), and the small
// SQLite file layer it shares with the local record index.
//
// SQLite rules of the client: one connection per thread (Qt forbids using a
// connection outside the thread that made it), WAL journal, every value bound,
// every identifier quoted. A file that is not a database, or fails its check,
// is moved aside and a fresh one is created. A file that cannot be opened or
// written for a cause of its drive or its rights (FileCause) is no damage: it
// stays as it is, is opened once it can be, and what is written to it
// meanwhile is kept until then (CSqliteFile::ExecOrKeep).

#include "core/AlarmNotice.h"
#include "core/FileCause.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class CMyThread;

// The log store uses the device, channel, alarm type and time of the hub's
// AlarmNotice records.

// Filter of an alarm-log query.
struct AlarmLogQuery {
    QString user;               // empty: the logged-in user
    int32_t device = 0;         // 0: every device
    int32_t channel = -1;       // -1: every channel of the device
    int32_t alarmType = 0;      // always a filter
    int64_t start = 0;          // inclusive
    int64_t end = 0;            // exclusive
    int32_t maxRows = 0;
};

// One operation-log entry.
struct OperationLogEntry {
    AlarmNotice* notice = nullptr;  // owned by the caller; only its time is used
    char text[256] = {};            // zero-terminated UTF-8
};

// Time text of the log tables: "yyyy-MM-dd hh:mm:ss" in local time.
QString LogTimeText(int64_t secs);
// The reverse; -1 when the text is not a time of that form.
int64_t LogTimeFromText(const QString& text);

// Why a database cannot be opened, or a statement not run, now.
enum class DbFault {
    None,
    Statement,   // the statement itself (no such table, a constraint): nothing to wait for
    Damaged,     // the file is not a database, or it fails its check
    NoFolder,    // the folder "../User" of the program cannot be entered
    Full,        // the drive has no room
    InputOutput, // the drive reports an input/output error
    Busy,        // another connection or program holds the file
    ReadOnly,    // the file or its drive can only be read
    Denied,      // the file cannot be opened: its rights deny it
};

// The cause of a fault that can pass while the program runs (Full to
// Denied); FileCause::None for the others.
FileCause CauseOf(DbFault fault);

// A SQLite file beside the program ("../User/<file>") with one connection per
// thread. The opening thread's connection carries the plain name; other
// threads get "<name>@<n>". Every method may be called from any thread.
//
// A fault that can pass (a full drive, an input/output error, a busy or
// read-only file, rights that deny it) leaves the file as it is. When the
// opening meets one, the file waits: it is said in the log and noted for the
// operator (DamagedFiles::NoteUnreadable), and opened by a later try (Retry)
// once the fault has passed. What is written through ExecOrKeep and cannot be
// written for such a fault is kept, at most KeptLimit statements (the newest
// beyond that are not kept), and written in its order once it can be. The
// operator hears of it through the tell function: when writes start to be
// kept, when some are not kept, and when the file can be written again.
class CSqliteFile
{
public:
    CSqliteFile(const QString& connectionName, const QString& fileName);
    ~CSqliteFile();

    CSqliteFile(const CSqliteFile&) = delete;
    CSqliteFile& operator=(const CSqliteFile&) = delete;

    // Opens "<programDir>/../User/<file>". False when the folder cannot be
    // entered or the file cannot be opened; never falls back to a temporary
    // database. A file that is not a database or fails its check is renamed
    // "<file>.corrupt-<time>" (see MovedAsidePath) and a fresh one is made.
    // A fault that can pass makes the file wait (Waiting, OpenFault).
    bool Open(const QString& programDir);
    // Closes and unregisters every connection of this file. What is kept is
    // written first where it can be; what cannot is said in the log as lost.
    void Close();
    bool IsOpen() const { return m_open.load(); }
    QString FilePath() const;
    QString MovedAsidePath() const;
    QString LastError() const;
    // Why the last opening did not open the file (None once open).
    DbFault OpenFault() const;
    // True while a fault that can pass keeps the file from being opened or
    // what is kept from being written.
    bool Waiting() const;

    // Runs one statement with bound values on the calling thread's connection
    // (made on first use). Prepared statements are kept per connection.
    // With rows set, the result rows are handed to it one by one and the
    // statement is finished afterwards. *fault says why it failed. A file
    // that waits to be opened is tried first when a try is due (Retry).
    bool Exec(const QString& sql, const QVariantList& binds = QVariantList(),
              const std::function<void(const QSqlQuery&)>& rows = nullptr, DbFault* fault = nullptr);
    // Runs several statements in one transaction on the calling thread's
    // connection. False (and rolled back) when any of them fails.
    bool ExecBatch(const std::vector<std::pair<QString, QVariantList>>& statements, DbFault* fault = nullptr);
    bool TableExists(const QString& table);

    // How ExecOrKeep ended.
    enum class Write {
        Written, // written now
        Kept,    // a fault that can pass: kept, and written once it can be
        NotKept, // a fault that can pass, and KeptLimit statements are kept already
        Failed,  // the statement itself failed: nothing to wait for
    };
    // Writes one statement, after what is kept; for a fault that can pass it
    // is kept instead (see above).
    Write ExecOrKeep(const QString& sql, const QVariantList& binds);
    size_t KeptCount() const;
    // At most this many statements are kept (10000).
    void SetKeptLimit(size_t limit);

    // Opens a file that waits and writes what is kept, when a try is due:
    // at most once every RetryMs (2000 ms), and not while another thread
    // tries. With `now` set it tries at once, after a try that runs. The
    // owner's periodic work calls it; Exec and ExecOrKeep call it, too.
    void Retry(bool now = false);
    void SetRetryMs(int ms) { m_retryMs = ms; }
    // The owner's tables: made after every opening, and again by each try
    // until they are there. It gives None when they are, a fault that can
    // pass while one keeps them from being made (what is written through
    // ExecOrKeep is kept meanwhile), any other fault when they cannot be
    // made for themselves (nothing waits for that). Set before Open.
    void SetPrepare(std::function<DbFault()> prepare);
    // Makes the owner's tables now (an open file); what Prepare gave.
    DbFault Prepare();
    // The operator's words of what the file goes through; empty, the log
    // alone has them. Called on any thread, without a lock held.
    void SetTell(std::function<void(const QString&)> tell);

    // A worker thread drops its connection before it ends.
    void ReleaseThreadConnection();

    static QString QuoteIdentifier(const QString& name);

private:
    struct ThreadConn {
        QString name;
        QSqlDatabase db;
        QHash<QString, QSqlQuery*> statements;
    };
    using Statements = std::vector<std::pair<QString, QVariantList>>;

    bool OpenLocked();
    bool WaitLocked(DbFault fault);
    bool MoveAsideLocked();
    ThreadConn* ConnectionOfThread();
    bool OpenConnection(const QString& name, QSqlDatabase& db, DbFault* fault);
    void DropConnection(ThreadConn* conn);
    DbFault CheckReadable(QSqlDatabase& db);
    DbFault FaultOf(const QSqlError& error) const;
    DbFault NotOpenFault() const;
    bool DriveFull() const;
    QSqlQuery* Statement(ThreadConn* conn, const QString& sql);
    void SetError(const QString& text, bool log = true);
    // Writes what is kept, in its order; false while a fault keeps it.
    bool WriteKept(bool tellOperator = true);
    // Keeps one statement; under m_keptMutex. Adds the operator's words to
    // `tell` when the keeping starts or the first one is not kept.
    Write KeepLocked(std::pair<QString, QVariantList> statement, FileCause cause, QStringList& tell);
    void NotKeptLocked(QStringList& tell);
    void Tell(const QStringList& texts);
    void EndTry();

    const QString m_baseName;
    const QString m_fileName;
    mutable std::mutex m_mutex;              // guards everything below up to m_conns
    QString m_path;
    QString m_programDir;
    QString m_movedAside;
    QString m_error;
    DbFault m_openFault = DbFault::None;
    bool m_wanted = false;                   // opened and not closed: a file that waits is tried again
    bool m_waitTold = false;                 // the wait to open was said and noted
    std::map<uint64_t, std::unique_ptr<ThreadConn>> m_conns;  // by thread serial
    uint64_t m_openerSerial = 0;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_waitingOpen{false};

    // What is kept, and the keeping since it started (m_keptMutex; taken
    // after m_mutex where both are held).
    mutable std::mutex m_keptMutex;
    std::deque<std::pair<QString, QVariantList>> m_kept;
    size_t m_keptLimit = 10000;
    bool m_writingKept = false;              // a try took the kept statements to write them
    bool m_keeping = false;                  // kept statements since the fault came
    bool m_keepingTold = false;              // the operator heard of it
    FileCause m_keepingCause = FileCause::None;
    size_t m_keptWritten = 0;                // kept and written since the keeping started
    size_t m_notKept = 0;
    int64_t m_firstNotKept = 0;
    int64_t m_lastNotKept = 0;
    std::chrono::steady_clock::time_point m_nextTry;
    std::function<DbFault()> m_prepare;
    std::atomic<bool> m_ready{false};        // open, and its owner's tables made
    std::atomic<bool> m_preparing{false};    // Prepare runs: its statements try nothing
    bool m_prepareTold = false;              // the log has the tables that wait (m_keptMutex)
    std::function<void(const QString&)> m_tell;
    std::atomic<bool> m_trying{false};       // a try runs
    std::mutex m_tryMutex;                   // with m_tryDone: a try asked for now waits
    std::condition_variable m_tryDone;
    std::atomic<int> m_retryMs{2000};
};

// What the log store takes from the data store and the system. Each function
// may be called from the purge thread and must be safe to call from there.
struct LogDbHooks {
    std::function<QString()> userName;        // logged-in user ("" when unset)
    std::function<int()> alarmKeepDays;       // "Others/AlarmLogSaveTime"
    std::function<int()> systemKeepDays;      // "Others/SystemLogSaveTime"
    std::function<int64_t()> now;             // seconds since 1970-01-01 UTC
    // The operator's words of a log that cannot be written now and of
    // entries it could not keep (CSqliteFile::SetTell); empty: the log alone.
    std::function<void(const QString&)> tell;
};

class LogDb
{
public:
    explicit LogDb(const QString& connectionName = QStringLiteral("ProcessInfo"));
    ~LogDb();

    LogDb(const LogDb&) = delete;
    LogDb& operator=(const LogDb&) = delete;

    // Set before Open. Missing functions read as: no user, 10 days, the clock.
    void SetHooks(const LogDbHooks& hooks);
    // The folder "../User" is taken from; the program folder when not set.
    void SetProgramDir(const QString& dir);

    bool Open();
    void CreateTables();
    // The inserts: true when the row is written now. A row that cannot be
    // written for a fault that can pass (a full drive ...) is kept and
    // written once it can be (CSqliteFile::ExecOrKeep); the purge thread
    // tries about every two seconds.
    bool InsertAlarm(AlarmNotice notice);
    bool DeleteAlarmsOfDevice(int32_t device);
    // The searches give -1 for a null output or a failed statement, else the
    // rows written: of more matches than the room, the newest; oldest first.
    int QueryAlarms(AlarmLogQuery query, AlarmNotice* out);
    bool InsertOperation(OperationLogEntry entry);
    int QueryOperations(const QString& user, int64_t start, int64_t end,
                        OperationLogEntry* out, int32_t maxRows);
    void DropUserTables(const QString& user);
    bool DeleteAlarm(AlarmNotice notice);
    bool DeleteOperationsAt(int64_t time);

    void StartPurge();
    void StopPurge();
    void Close();

    // One purge check on the calling thread: purges when more than a day has
    // passed since the last purge. True when it purged.
    bool RunPurgeCheck();
    // Length of one purge-thread tick (1000 ms); a check every tenth tick.
    void SetPurgeTickMs(int ms) { m_purgeTickMs = ms; }

    // The batch writer: queued rows are written in one transaction when more
    // than 30 s passed since the last batch (checked every 10 s) and when the
    // writer stops, so nothing queued is lost.
    void QueueAlarm(const AlarmNotice& notice);
    void QueueOperation(const OperationLogEntry& entry);
    void StartBatchWriter();
    void StopBatchWriter();
    // Writes what is queued now on the calling thread; false when it failed
    // (the rows stay queued).
    bool FlushBatch();
    size_t QueuedCount() const;
    void SetBatchTickMs(int ms) { m_batchTickMs = ms; }

    CSqliteFile& File() { return m_file; }

private:
    static void PurgeThreadFunc(void* self);
    static void BatchThreadFunc(void* self);
    void PurgeLoop();
    void BatchLoop();
    bool SleepTick(std::atomic<bool>& stop, int ms);

    QString UserName() const;
    // The user's two tables (and their time indexes) where missing.
    DbFault MakeTables();
    QString AlarmTable(const QString& user) const;
    QString OperationTable(const QString& user) const;
    int64_t Now() const;

    CSqliteFile m_file;
    QString m_programDir;
    LogDbHooks m_hooks;

    CMyThread* m_batchThread = nullptr;
    std::atomic<bool> m_batchStop{true};
    CMyThread* m_purgeThread = nullptr;
    std::atomic<bool> m_purgeStop{true};
    std::deque<std::pair<QString, QVariantList>> m_queue;
    mutable std::mutex m_queueMutex;
    uint32_t m_lastBatch = 0;
    std::atomic<uint32_t> m_lastPurge{0};

    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::atomic<int> m_purgeTickMs{1000};
    std::atomic<int> m_batchTickMs{10000};
};
