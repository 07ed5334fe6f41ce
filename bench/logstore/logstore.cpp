// Inserts 100,000 alarm and operation records (one statement each, as the
// log store writes them) and runs 1,000 filtered queries, through LogDb and
// through the SQLite C library directly, in the same run. Prints the median
// of several runs and the ratio to the direct figures.

#include "core/LogDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

namespace {

// Both stores are fed from one generated workload, so each does the same inserts and answers the
// same queries. Every run starts in an empty directory and goes through three timed stages on each
// side: single inserts, the filtered queries, then the inserts repeated as a batch. The batch has
// to come last, because its rows double the tables and would change what the queries find. The sum
// of returned rows travels with the timings, and a difference between the two sides makes the
// program exit with 1.
const int kInserts = 100000;
const int kQueries = 1000;
const int kRuns = 5;
const int64_t kBase = 1796000000;   // a day in December 2026
const int kSpan = 30 * 86400;

struct Work {
    std::vector<AlarmNotice> alarms;
    std::vector<int64_t> opTimes;
    // A device of 0 means no device filter, in which case the channel is not looked at; a channel
    // of -1 means the whole device. Operation queries use only the time range.
    struct Query {
        bool alarm;
        int device, channel, type;
        int64_t start, end;
    };
    std::vector<Query> queries;

    // The fixed seed and the fixed order of draws give the same workload each time the program
    // runs, so adding or moving a call to the generator changes all the data after it.
    Work()
    {
        std::mt19937 rng(7);
        for (int i = 0; i < kInserts / 2; ++i) {
            AlarmNotice n;
            n.device = int(rng() % 50) + 1;
            n.channel = uint8_t(rng() % 16);
            n.alarmType = uint8_t(rng() % 8);
            // Integer division makes the step 2592000 / 50000 = 51 seconds, so the last alarm lies
            // 49999 * 51 = 2549949 seconds after the base, about 29.5 days. Each operation record
            // follows its alarm by one second.
            n.time = kBase + int64_t(i) * (kSpan / (kInserts / 2));
            alarms.push_back(n);
            opTimes.push_back(kBase + int64_t(i) * (kSpan / (kInserts / 2)) + 1);
        }
        for (int i = 0; i < kQueries; ++i) {
            Query q;
            q.alarm = i % 2 == 0;
            // Form 0 asks for all devices, form 1 for one device with all channels, form 2 for one
            // device and one channel.
            const int form = int(rng() % 3);
            q.device = form == 0 ? 0 : int(rng() % 50) + 1;
            q.channel = form == 1 ? -1 : int(rng() % 16);
            q.type = int(rng() % 8);
            // A start may fall after the last record, so some queries rightly find nothing.
            q.start = kBase + int64_t(rng() % kSpan);
            q.end = q.start + 86400;
            queries.push_back(q);
        }
    }
};

// Fixed-width fields from year down to second make text order follow local time order, which is
// what lets the SQL compare receiveTime as a string and use its index.
std::string TimeText(int64_t secs)
{
    const time_t t = time_t(secs);
    struct tm tmv;
    localtime_r(&t, &tmv);
    char buf[64];
    snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday,
             tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    return buf;
}

// Inverse of TimeText: "2026-12-15 08:00:00" becomes tm_year 126 and tm_mon 11 before mktime reads
// it as local time. Returns -1 unless all six fields are read.
int64_t TimeFromText(const char* s)
{
    struct tm tmv;
    std::memset(&tmv, 0, sizeof(tmv));
    if (sscanf(s, "%4d-%2d-%2d %2d:%2d:%2d", &tmv.tm_year, &tmv.tm_mon, &tmv.tm_mday, &tmv.tm_hour, &tmv.tm_min,
               &tmv.tm_sec) != 6)
        return -1;
    tmv.tm_year -= 1900;
    tmv.tm_mon -= 1;
    // A negative value makes mktime work out for itself whether daylight saving applies; the zero
    // left by memset would claim that it does not.
    tmv.tm_isdst = -1;
    return int64_t(mktime(&tmv));
}

// A negative insertMs tells main that the database could not be opened. Only batchMs has a
// default, so the other fields must be set before they are read.
struct Figures {
    double insertMs;
    double queryMs;
    long rows;
    double batchMs = 0;   // the same inserts again, written as one batch
};

// Runs the three stages through LogDb with a fixed user name and a clock that stands still at the
// base time.
Figures RunLogDb(const Work& w, const QString& root)
{
    QDir().mkpath(root + "/bin");
    QDir().mkpath(root + "/User");
    LogDb db(QStringLiteral("bench"));
    LogDbHooks hooks;
    hooks.userName = [] { return QStringLiteral("guard1"); };
    hooks.now = [] { return int64_t(kBase); };
    db.SetHooks(hooks);
    db.SetProgramDir(root + "/bin");
    db.SetPurgeTickMs(1000000);
    if (!db.Open())
        return {-1, -1, 0};
    db.CreateTables();
    QElapsedTimer timer;
    timer.start();
    AlarmNotice opNotice;
    OperationLogEntry entry;
    // The entry only points at the notice, so changing opNotice.time in the loop is enough to give
    // each operation its own time.
    entry.notice = &opNotice;
    for (size_t i = 0; i < w.alarms.size(); ++i) {
        db.InsertAlarm(w.alarms[i]);
        opNotice.time = w.opTimes[i];
        snprintf(entry.text, sizeof(entry.text), "operator action %zu on device %d", i, w.alarms[i].device);
        db.InsertOperation(entry);
    }
    Figures f;
    f.insertMs = timer.nsecsElapsed() / 1e6;
    std::vector<AlarmNotice> alarms(200);
    std::vector<AlarmNotice> times(200);
    std::vector<OperationLogEntry> ops(200);
    // Each result entry needs a notice of its own to point at. The times vector must not be
    // resized after this, or the pointers would dangle.
    for (int i = 0; i < 200; ++i)
        ops[size_t(i)].notice = &times[size_t(i)];
    f.rows = 0;
    timer.restart();
    for (const auto& q : w.queries) {
        if (q.alarm) {
            AlarmLogQuery a;
            a.device = q.device;
            a.channel = q.channel;
            a.alarmType = q.type;
            a.start = q.start;
            a.end = q.end;
            a.maxRows = 200;
            f.rows += db.QueryAlarms(a, alarms.data());
        } else {
            f.rows += db.QueryOperations(QString(), q.start, q.end, ops.data(), 200);
        }
    }
    f.queryMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    for (size_t i = 0; i < w.alarms.size(); ++i) {
        db.QueueAlarm(w.alarms[i]);
        opNotice.time = w.opTimes[i];
        snprintf(entry.text, sizeof(entry.text), "operator action %zu on device %d", i, w.alarms[i].device);
        db.QueueOperation(entry);
    }
    // The timer is read only after the flush, so the cost of writing out what was queued counts
    // towards the batch figure.
    db.FlushBatch();
    f.batchMs = timer.nsecsElapsed() / 1e6;
    db.StopPurge();
    return f;
}

bool Exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Does the same work with prepared statements on tables it creates itself. The table names carry
// the same user name that the LogDb side gets from its hook.
Figures RunDirect(const Work& w, const QString& root)
{
    QDir().mkpath(root + "/User");
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QString(root + "/User/ProcessInfo.db").toUtf8().constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        return {-1, -1, 0};
    Exec(db, "PRAGMA journal_mode=WAL");
    // In WAL mode this setting leaves out the sync at each commit and syncs at checkpoints, which
    // matters here because every single insert is its own commit.
    Exec(db, "PRAGMA synchronous=NORMAL");
    Exec(db, "CREATE TABLE \"guard1alarm\"(id INTEGER PRIMARY KEY AUTOINCREMENT, devID INTEGER NOT NULL, "
             "channelNo INTEGER NOT NULL, alarmType INTEGER NOT NULL, receiveTime datetime)");
    Exec(db, "CREATE TABLE \"guard1operater\"(id INTEGER PRIMARY KEY AUTOINCREMENT, receiveTime datetime, "
             "description VARCHAR(256) NOT NULL)");
    Exec(db, "CREATE INDEX \"guard1alarm_time\" ON \"guard1alarm\"(receiveTime)");
    Exec(db, "CREATE INDEX \"guard1operater_time\" ON \"guard1operater\"(receiveTime)");
    sqlite3_stmt* insA = nullptr;
    sqlite3_stmt* insO = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO \"guard1alarm\"(devID,channelNo,alarmType,receiveTime)VALUES(?,?,?,?)", -1,
                       &insA, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO \"guard1operater\"(receiveTime , description)VALUES(?,?)", -1, &insO, nullptr);
    QElapsedTimer timer;
    timer.start();
    char text[256];
    // Called twice: outside a transaction, where each step commits by itself, and later between
    // BEGIN and COMMIT.
    auto insertAll = [&] {
        for (size_t i = 0; i < w.alarms.size(); ++i) {
            const AlarmNotice& n = w.alarms[i];
            const std::string t = TimeText(uint32_t(n.time));
            sqlite3_bind_int64(insA, 1, uint32_t(n.device));
            sqlite3_bind_int(insA, 2, n.channel);
            sqlite3_bind_int(insA, 3, n.alarmType);
            // SQLITE_TRANSIENT makes SQLite take its own copy, since the string is gone at the end
            // of this pass while the binding stays.
            sqlite3_bind_text(insA, 4, t.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insA);
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(insA);
            const std::string ot = TimeText(uint32_t(w.opTimes[i]));
            snprintf(text, sizeof(text), "operator action %zu on device %d", i, n.device);
            sqlite3_bind_text(insO, 1, ot.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insO, 2, text, -1, SQLITE_TRANSIENT);
            sqlite3_step(insO);
            sqlite3_reset(insO);
        }
    };
    insertAll();
    Figures f;
    f.insertMs = timer.nsecsElapsed() / 1e6;
    sqlite3_stmt* q0 = nullptr;
    sqlite3_stmt* q1 = nullptr;
    sqlite3_stmt* q2 = nullptr;
    sqlite3_stmt* qo = nullptr;
    // The three alarm queries share parameters 1 to 3 (start, end, type); the filters added behind
    // them move the limit to position 4, 5 or 6.
    const char* base = "SELECT devID,channelNo,alarmType,receiveTime from \"guard1alarm\" where receiveTime>=? and "
                       "receiveTime <? and alarmType = ?";
    sqlite3_prepare_v2(db, (std::string(base) + " limit ?").c_str(), -1, &q0, nullptr);
    sqlite3_prepare_v2(db, (std::string(base) + " and devID=? limit ?").c_str(), -1, &q1, nullptr);
    sqlite3_prepare_v2(db, (std::string(base) + " and devID=? and channelNo=? limit ?").c_str(), -1, &q2, nullptr);
    sqlite3_prepare_v2(db, "SELECT receiveTime,description from \"guard1operater\" where receiveTime>=? and "
                           "receiveTime <? limit ?", -1, &qo, nullptr);
    std::vector<AlarmNotice> alarms(200);
    std::vector<int64_t> times(200);
    std::vector<OperationLogEntry> ops(200);
    f.rows = 0;
    timer.restart();
    for (const auto& q : w.queries) {
        const std::string s = TimeText(q.start);
        const std::string e = TimeText(q.end);
        sqlite3_stmt* st;
        // Next free parameter, and in the end the position of the limit. Device 7, channel 3, type
        // 2 picks q2, binds 4 and 5 and leaves 6; device 0 picks q0 and leaves 4.
        int idx = 4;
        if (q.alarm) {
            // Alarm types 4, 5 and 7 are looked up by device alone, even when the query names a
            // channel.
            const bool whole = q.channel == -1 || q.type == 4 || q.type == 5 || q.type == 7;
            st = q.device == 0 ? q0 : (whole ? q1 : q2);
            sqlite3_bind_int(st, 3, q.type);
            if (q.device > 0) {
                sqlite3_bind_int(st, idx++, q.device);
                if (!whole)
                    sqlite3_bind_int(st, idx++, q.channel);
            }
        } else {
            st = qo;
            idx = 3;
        }
        sqlite3_bind_text(st, 1, s.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, e.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, idx, 200);
        int count = 0;
        // The limit of 200 matches the size of the result vectors, and the count check keeps the
        // indexes below within them.
        while (sqlite3_step(st) == SQLITE_ROW && count < 200) {
            if (q.alarm) {
                AlarmNotice& n = alarms[size_t(count)];
                n.device = int32_t(sqlite3_column_int64(st, 0));
                n.channel = uint8_t(sqlite3_column_int(st, 1));
                n.alarmType = uint8_t(sqlite3_column_int(st, 2));
                n.time = int64_t(uint32_t(TimeFromText(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)))));
            } else {
                times[size_t(count)] = TimeFromText(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
                const char* d = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
                strncpy(ops[size_t(count)].text, d ? d : "", 255);
                // strncpy writes no terminator when the source fills all 255 characters.
                ops[size_t(count)].text[255] = '\0';
            }
            ++count;
        }
        sqlite3_reset(st);
        f.rows += count;
    }
    f.queryMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    Exec(db, "BEGIN");
    insertAll();
    Exec(db, "COMMIT");
    f.batchMs = timer.nsecsElapsed() / 1e6;
    // sqlite3_close refuses to close a connection that still has open statements, so they go
    // first.
    for (sqlite3_stmt* st : {insA, insO, q0, q1, q2, qo})
        sqlite3_finalize(st);
    sqlite3_close(db);
    return f;
}

// Takes its own copy to sort. The vector must not be empty; with five runs the result is element
// 2, the true middle.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Work work;
    std::vector<double> ins, qry, dins, dqry, bat, dbat;
    long rows = 0, drows = 0;
    for (int run = 0; run < kRuns; ++run) {
        // Made anew in each pass and removed at its end, so no run sees the rows of an earlier
        // one.
        QTemporaryDir tmp;
        // Alternate which side goes first, so disk and cache state favour neither.
        Figures d, l;
        if (run % 2 == 0) {
            d = RunDirect(work, tmp.path() + "/direct");
            l = RunLogDb(work, tmp.path() + "/logdb");
        } else {
            l = RunLogDb(work, tmp.path() + "/logdb");
            d = RunDirect(work, tmp.path() + "/direct");
        }
        if (l.insertMs < 0 || d.insertMs < 0) {
            std::fprintf(stderr, "cannot open the databases\n");
            return 1;
        }
        ins.push_back(l.insertMs);
        qry.push_back(l.queryMs);
        dins.push_back(d.insertMs);
        dqry.push_back(d.queryMs);
        bat.push_back(l.batchMs);
        dbat.push_back(d.batchMs);
        // Overwritten in each pass, so the comparison at the end uses the last run's counts.
        rows = l.rows;
        drows = d.rows;
    }
    std::printf("logstore: %d inserts (alarm + operation, one statement each), %d filtered queries, median of %d runs\n",
                kInserts, kQueries, kRuns);
    // The ratio is taken between the two medians, not as a median of per-run ratios. The target is
    // only printed and does not affect the exit code.
    std::printf("  inserts  LogDb %9.1f ms   direct SQLite %9.1f ms   ratio %.2f (target <= 1.5)\n", Median(ins),
                Median(dins), Median(ins) / Median(dins));
    std::printf("  queries  LogDb %9.1f ms   direct SQLite %9.1f ms   ratio %.2f (target <= 1.5)\n", Median(qry),
                Median(dqry), Median(qry) / Median(dqry));
    std::printf("  batched  LogDb %9.1f ms   direct SQLite %9.1f ms   ratio %.2f (the same inserts in one transaction)\n",
                Median(bat), Median(dbat), Median(bat) / Median(dbat));
    std::printf("  rows returned: LogDb %ld, direct %ld%s\n", rows, drows, rows == drows ? "" : "  (MISMATCH)");
    return rows == drows ? 0 : 1;
}
