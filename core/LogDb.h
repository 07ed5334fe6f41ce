#pragma once
// The alarm and operation log of every user ("ProcessInfo.db"), and the small
// SQLite file layer it shares with the local record index.
//
// SQLite rules of the client: one connection per thread (Qt forbids using a
// connection outside the thread that made it), WAL journal, every value bound,
// every identifier quoted. A file that is not a readable database is moved
// aside and a fresh one is created.

#include "core/AlarmNotice.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <atomic>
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

// A SQLite file beside the program ("../User/<file>") with one connection per
// thread. The opening thread's connection carries the plain name; other
// threads get "<name>@<n>". Every method may be called from any thread.
class CSqliteFile
{
public:
    CSqliteFile(const QString& connectionName, const QString& fileName);
    ~CSqliteFile();

    CSqliteFile(const CSqliteFile&) = delete;
    CSqliteFile& operator=(const CSqliteFile&) = delete;

    // Opens "<programDir>/../User/<file>". False when the folder cannot be
    // entered or the file cannot be opened; never falls back to a temporary
    // database. A file that is not a readable database is renamed
    // "<file>.corrupt-<time>" (see MovedAsidePath) and a fresh one is made.
    bool Open(const QString& programDir);
    // Closes and unregisters every connection of this file.
    void Close();
    bool IsOpen() const { return m_open.load(); }
    QString FilePath() const;
    QString MovedAsidePath() const;
    QString LastError() const;

    // Runs one statement with bound values on the calling thread's connection
    // (made on first use). Prepared statements are kept per connection.
    // With rows set, the result rows are handed to it one by one and the
    // statement is finished afterwards.
    bool Exec(const QString& sql, const QVariantList& binds = QVariantList(),
              const std::function<void(const QSqlQuery&)>& rows = nullptr);
    // Runs several statements in one transaction on the calling thread's
    // connection. False (and rolled back) when any of them fails.
    bool ExecBatch(const std::vector<std::pair<QString, QVariantList>>& statements);
    bool TableExists(const QString& table);

    // A worker thread drops its connection before it ends.
    void ReleaseThreadConnection();

    static QString QuoteIdentifier(const QString& name);

private:
    struct ThreadConn {
        QString name;
        QSqlDatabase db;
        QHash<QString, QSqlQuery*> statements;
    };

    ThreadConn* ConnectionOfThread();
    bool OpenConnection(const QString& name, QSqlDatabase& db);
    void DropConnection(ThreadConn* conn);
    bool CheckReadable(QSqlDatabase& db);
    QSqlQuery* Statement(ThreadConn* conn, const QString& sql);
    void SetError(const QString& text);

    const QString m_baseName;
    const QString m_fileName;
    mutable std::mutex m_mutex;              // guards everything below
    QString m_path;
    QString m_movedAside;
    QString m_error;
    std::map<uint64_t, std::unique_ptr<ThreadConn>> m_conns;  // by thread serial
    uint64_t m_openerSerial = 0;
    std::atomic<bool> m_open{false};
};

// What the log store takes from the data store and the system. Each function
// may be called from the purge thread and must be safe to call from there.
struct LogDbHooks {
    std::function<QString()> userName;        // logged-in user ("" when unset)
    std::function<int()> alarmKeepDays;       // "Others/AlarmLogSaveTime"
    std::function<int()> systemKeepDays;      // "Others/SystemLogSaveTime"
    std::function<int64_t()> now;             // seconds since 1970-01-01 UTC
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
