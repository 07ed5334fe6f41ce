// The alarm and operation log store: per-user tables, bound values, the query
// forms, the daily purge, one connection per thread, bad files, and a full
// drive (a small drive of the test's own over User/, where the test may
// mount one): the file stays, and what is logged meanwhile is written once
// there is room.

#include "core/LogDb.h"
#include "core/DamagedFiles.h"
#include "core/Tr.h"
#include "core/KeyFile.h"
#include "tests/common/DatabaseRows.h"
#include "tests/common/SmallDrive.h"
#include "tests/common/WaitUntil.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Stands in for the program around the log: clock, user and keeping periods. The log asks for them
// from its purge and batch threads as well, so the numbers are atomic and the user's name, which
// cannot be, has a mutex.
struct Env {
    // The time in seconds that the log sees. It moves only when a case sets it, so a day or the 30
    // seconds of the batch writer pass without waiting.
    std::atomic<int64_t> now{0};
    std::atomic<int> alarmDays{10};
    std::atomic<int> systemDays{10};
    std::mutex userMutex;
    QString user = QStringLiteral("guard1");

    // The hooks capture this object, so it has to outlive each log that uses them. m_env does, as
    // the logs are local to the cases.
    LogDbHooks Hooks()
    {
        LogDbHooks h;
        h.userName = [this] {
            std::lock_guard<std::mutex> lock(userMutex);
            return user;
        };
        h.alarmKeepDays = [this] { return alarmDays.load(); };
        h.systemKeepDays = [this] { return systemDays.load(); };
        h.now = [this] { return now.load(); };
        return h;
    }
    void SetUser(const QString& u)
    {
        std::lock_guard<std::mutex> lock(userMutex);
        user = u;
    }
};

// Channel and type are narrowed to eight bits, so only 0 to 255 come through unchanged.
AlarmNotice Notice(int device, int channel, int type, int64_t time)
{
    AlarmNotice n;
    n.device = device;
    n.channel = uint8_t(channel);
    n.alarmType = uint8_t(type);
    n.time = time;
    return n;
}

// Reads the text as local time, which is UTC once initTestCase has set the zone.
int64_t T(const char* text)
{
    return QDateTime::fromString(QLatin1String(text), QStringLiteral("yyyy-MM-dd hh:mm:ss")).toSecsSinceEpoch();
}

// The copies of the log that a damaged file left beside it.
QStringList MovedAside(const QString& folder)
{
    // Returns bare file names, without the folder; a case that opens a copy has to put the folder
    // in front.
    return QDir(folder).entryList({QStringLiteral("ProcessInfo.db.corrupt-*")}, QDir::Files);
}

} // namespace

class TestLogDb : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole run; init makes a subfolder of it for each case and row.
    QTemporaryDir m_tmp;
    QString m_bin;
    // Shared by all cases, so init has to set back what a case may have changed.
    Env m_env;

    // User/ on a small drive of its own; false (the case skips) where the
    // test may not mount one.
    bool SmallUserDrive(SmallDrive::Drive& drive)
    {
        if (!SmallDrive::Unavailable().isEmpty())
            return false;
        // Mounts over the User folder that init made beside bin, so the log's file and what SQLite
        // writes next to it share the small drive.
        return drive.Mount(m_bin + QStringLiteral("/../User"), 4096);
    }

    // A log of three alarms and an operation, written and closed on the
    // drive while it has room.
    void WriteRows(const QString& name)
    {
        // Local to this function, so the log is closed on return. The cases fill the drive only
        // after that.
        LogDb db(name);
        Prepare(db);
        for (int i = 0; i < 3; ++i)
            QVERIFY(db.InsertAlarm(Notice(1, i, 1, m_env.now - 10 + i)));
        // The entry holds only a pointer to its notice, so n has to live as long as the entry is
        // used.
        AlarmNotice n = Notice(0, 0, 10, m_env.now - 5);
        OperationLogEntry e;
        e.notice = &n;
        std::strcpy(e.text, "before the drive fell full");
        QVERIFY(db.InsertOperation(e));
    }

    // Opens the log on the full drive of the case: it waits for room, its
    // tries due at every statement.
    void PrepareWaiting(LogDb& db)
    {
        db.SetHooks(m_env.Hooks());
        db.SetProgramDir(m_bin);
        db.SetPurgeTickMs(1000000);
        // With no pause between tries, a statement of the case is enough to try the drive again,
        // and no case has to wait for a timer.
        db.File().SetRetryMs(0);
        // Failing to open is the expected result. The log object stays usable and keeps what it is
        // given.
        QVERIFY(!db.Open());
        // The case's statements try; the purge thread does not.
        db.StopPurge();
        // Called although no file is open: the user's tables have to be made later, when there is
        // room, as garbageOnAFullDrive checks.
        db.CreateTables();
    }

    void Prepare(LogDb& db)
    {
        // Hooks, folder and tick are set before Open, because Open starts the purge thread, which
        // uses them.
        db.SetHooks(m_env.Hooks());
        db.SetProgramDir(m_bin);
        db.SetPurgeTickMs(1000000);   // the thread never checks on its own here
        // A failure returns only from this helper and is recorded; the case itself runs on.
        QVERIFY(db.Open());
        db.CreateTables();
    }

private slots:
    void initTestCase()
    {
        // A fixed zone makes the texts and cut times below the same on each machine and free of
        // summer time. The C library takes the change up only through tzset.
        qputenv("TZ", "UTC");
        tzset();
        // The operator's words as the shipped language file has them.
        static const CKeyFile texts(QStringLiteral(VANTOR_SOURCE_DIR "/resources/Language/English.ini"));
        // The lambda can use texts without capturing it because it is static, and for the same
        // reason it lives as long as the lookup may be called. Keys are looked up in the section
        // String.
        SetTextLookup([](const char* key) { return texts.Get(QStringLiteral("String/") + QString::fromUtf8(key)); });
    }

    void init()
    {
        QVERIFY(m_tmp.isValid());
        // Function and row name together give each run its own folder, so no case meets the
        // database of another. Without rows the tag is null and that part stays empty.
        const QString base = m_tmp.path() + QLatin1Char('/') + QString::fromLatin1(QTest::currentTestFunction())
            + QLatin1Char('_') + QString::fromLatin1(QTest::currentDataTag());
        QDir().mkpath(base + QStringLiteral("/bin"));
        QDir().mkpath(base + QStringLiteral("/User"));
        m_bin = base + QStringLiteral("/bin");
        m_env.SetUser(QStringLiteral("guard1"));
        m_env.alarmDays = 10;
        m_env.systemDays = 10;
        // The fixed present from which the cases count: the purge cuts are whole days before this
        // second.
        m_env.now = T("2026-12-12 11:04:16");
    }

    void timeText()
    {
        const int64_t t = T("2026-12-02 11:04:16");
        QCOMPARE(LogTimeText(t), QStringLiteral("2026-12-02 11:04:16"));
        QCOMPARE(LogTimeFromText(QStringLiteral("2026-12-02 11:04:16")), t);
        QCOMPARE(LogTimeFromText(QStringLiteral("garbage")), int64_t(-1));
        // The form is right but there is no month 13: an impossible date gives -1 just as text
        // that is no date at all.
        QCOMPARE(LogTimeFromText(QStringLiteral("2026-13-02 11:04:16")), int64_t(-1));
    }

    void tablesPerUser()
    {
        LogDb db(QStringLiteral("t_tables"));
        Prepare(db);
        const QString path = db.File().FilePath();
        QCOMPARE(path, QDir(m_bin + QStringLiteral("/../User")).absoluteFilePath(QStringLiteral("ProcessInfo.db")));
        // The row carries the present, and no user is named: the log takes the name from the hook
        // and writes to guard1alarm.
        QVERIFY(db.InsertAlarm(Notice(3, 1, 1, m_env.now)));
        OperationLogEntry e;
        AlarmNotice n = Notice(0, 0, 10, m_env.now);
        e.notice = &n;
        std::strcpy(e.text, "login");
        QVERIFY(db.InsertOperation(e));
        // A second login: the tables exist, the CREATE statements fail, rows stay.
        db.CreateTables();
        QCOMPARE(DatabaseRows(path, QStringLiteral("SELECT count(*) FROM guard1alarm")), QStringList{"1"});
        QCOMPARE(DatabaseRows(path, QStringLiteral("SELECT description FROM guard1operater")), QStringList{"login"});
        // Drops both tables of the user; the pattern in the next check covers guard1alarm and
        // guard1operater.
        db.DropUserTables(QStringLiteral("guard1"));
        QCOMPARE(DatabaseRows(path, QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE 'guard1%'")),
                 QStringList());
        // Operations on dropped tables fail instead of pretending.
        QVERIFY(!db.InsertAlarm(Notice(3, 1, 1, m_env.now)));
        AlarmNotice out[4];
        AlarmLogQuery q;
        q.alarmType = 1;
        q.end = m_env.now + 10;
        q.maxRows = 4;
        // -1 tells a failed query from one that found nothing, which would be 0.
        QCOMPARE(db.QueryAlarms(q, out), -1);
    }

    void hostileNames_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("text");
        // The name becomes part of a table name and the text a value in a row, so each row tries
        // both places where a character of SQL could be taken for syntax.
        QTest::newRow("quote") << "o'brien" << "it's done";
        QTest::newRow("double quote") << "ab\"cd" << "say \"hi\"";
        // Pasted unescaped between double quotes, this name would end the table name early and
        // drop the first user's table. The text tries the same for a value in single quotes.
        QTest::newRow("semicolon drop") << "x\"; DROP TABLE \"victimalarm\"; --" << "'); DROP TABLE victimoperater; --";
        QTest::newRow("comment") << "--" << "-- not a comment";
        QTest::newRow("spaces") << "night shift" << "a;b;c";
    }

    void hostileNames()
    {
        QFETCH(QString, user);
        QFETCH(QString, text);
        LogDb db(QStringLiteral("t_hostile"));
        // A first user with a row of its own, so that harm done by the second user's name would
        // show in tables that existed before.
        m_env.SetUser(QStringLiteral("victim"));
        Prepare(db);
        QVERIFY(db.InsertAlarm(Notice(1, 0, 1, m_env.now)));
        // The log asks for the name at each statement, so from here on tables and rows belong to
        // the second user, without a new log.
        m_env.SetUser(user);
        db.CreateTables();
        QVERIFY(db.InsertAlarm(Notice(7, 2, 1, m_env.now)));
        OperationLogEntry e;
        AlarmNotice n = Notice(0, 0, 10, m_env.now);
        e.notice = &n;
        const QByteArray bytes = text.toUtf8();
        std::memcpy(e.text, bytes.constData(), size_t(bytes.size()));
        QVERIFY(db.InsertOperation(e));

        AlarmNotice alarms[4];
        AlarmLogQuery q;
        q.user = user;
        q.alarmType = 1;
        // The range is half open: start at the present and end one second later takes in just the
        // rows of this second.
        q.start = m_env.now;
        q.end = m_env.now + 1;
        q.maxRows = 4;
        QCOMPARE(db.QueryAlarms(q, alarms), 1);
        QCOMPARE(alarms[0].device, 7);
        AlarmNotice times[4];
        OperationLogEntry ops[4];
        // The query writes each row's time through the entry's pointer, so the caller has to
        // provide a notice for each entry before asking.
        for (int i = 0; i < 4; ++i)
            ops[i].notice = &times[i];
        QCOMPARE(db.QueryOperations(user, m_env.now, m_env.now + 1, ops, 4), 1);
        QCOMPARE(QString::fromUtf8(ops[0].text), text);
        QCOMPARE(times[0].time, m_env.now.load());

        const QString path = db.File().FilePath();
        QCOMPARE(DatabaseRows(path, QStringLiteral("SELECT count(*) FROM victimalarm")), QStringList{"1"});
        QStringList tables =
            DatabaseRows(path, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"));
        // sqlite_sequence is made by SQLite itself for tables with an AUTOINCREMENT key. Apart
        // from it, just two tables for each user may exist, and none may be missing.
        QStringList expected{user + "alarm", user + "operater", "sqlite_sequence", "victimalarm", "victimoperater"};
        expected.sort();
        QCOMPARE(tables, expected);

        db.DropUserTables(user);
        // The first user logged no operation, so 0 is right here; what matters is that the table
        // can still be counted.
        QCOMPARE(DatabaseRows(path, QStringLiteral("SELECT count(*) FROM victimoperater")), QStringList{"0"});
        QCOMPARE(DatabaseRows(path, QStringLiteral("SELECT count(*) FROM victimalarm")), QStringList{"1"});
    }

    void alarmQueries_data()
    {
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("maxRows");
        QTest::addColumn<int>("expected");
        // Rows: device 1 ch 0/1 type 1; device 2 ch 0 type 1; device 1 ch 3 type 4,
        // device 1 ch 2 type 7; times 10:00:00 .. 10:00:05 (one each).
        QTest::newRow("device 0 ignores channel") << 0 << 5 << 1 << "2026-12-12 10:00:00" << "2026-12-12 11:00:00" << 200 << 3;
        // Device 1 has type 1 rows on channels 0 and 1, so 2 are found.
        QTest::newRow("channel -1 whole device") << 1 << -1 << 1 << "2026-12-12 10:00:00" << "2026-12-12 11:00:00" << 200 << 2;
        QTest::newRow("one channel") << 1 << 1 << 1 << "2026-12-12 10:00:00" << "2026-12-12 11:00:00" << 200 << 1;
        // The stored row is on channel 3 and the query names channel 0; it is found because the
        // channel is ignored for type 4. The next row does the same for type 7, with channel 9
        // against 2.
        QTest::newRow("disk full any channel") << 1 << 0 << 4 << "2026-12-12 10:00:00" << "2026-12-12 11:00:00" << 200 << 1;
        QTest::newRow("disconnect any channel") << 1 << 9 << 7 << "2026-12-12 10:00:00" << "2026-12-12 11:00:00" << 200 << 1;
        // The type 1 rows lie at seconds 0, 1 and 2. Starting at second 1 leaves two of them, the
        // one at the start included.
        QTest::newRow("start inclusive") << 0 << 0 << 1 << "2026-12-12 10:00:01" << "2026-12-12 11:00:00" << 200 << 2;
        // Ending at second 2 leaves out the row of that very second, so the rows at 0 and 1
        // remain.
        QTest::newRow("end exclusive") << 0 << 0 << 1 << "2026-12-12 10:00:00" << "2026-12-12 10:00:02" << 200 << 2;
        // Three rows match and two are returned, so the caller's array is never written past
        // maxRows.
        QTest::newRow("limit") << 0 << 0 << 1 << "2026-12-12 10:00:00" << "2026-12-12 11:00:00" << 2 << 2;
        // A device below 0 is refused with -1 and not taken as "all devices", which is what 0
        // means.
        QTest::newRow("negative device") << -1 << 0 << 1 << "2026-12-12 10:00:00" << "2026-12-12 11:00:00" << 200 << -1;
    }

    void alarmQueries()
    {
        QFETCH(int, device);
        QFETCH(int, channel);
        QFETCH(int, type);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(int, maxRows);
        QFETCH(int, expected);
        LogDb db(QStringLiteral("t_queries"));
        Prepare(db);
        const int64_t base = T("2026-12-12 10:00:00");
        // Each alarm gets a second of its own, so the time limits of a row can include or leave
        // out single alarms.
        QVERIFY(db.InsertAlarm(Notice(1, 0, 1, base)));
        QVERIFY(db.InsertAlarm(Notice(1, 1, 1, base + 1)));
        QVERIFY(db.InsertAlarm(Notice(2, 0, 1, base + 2)));
        QVERIFY(db.InsertAlarm(Notice(1, 3, 4, base + 3)));
        QVERIFY(db.InsertAlarm(Notice(1, 2, 7, base + 4)));
        AlarmLogQuery q;
        q.device = device;
        q.channel = channel;
        q.alarmType = type;
        q.start = LogTimeFromText(start);
        q.end = LogTimeFromText(end);
        q.maxRows = maxRows;
        // The query may fill up to maxRows entries, so the array has to be that large; at least
        // one entry keeps data() usable.
        std::vector<AlarmNotice> out(size_t(qMax(1, maxRows)));
        const int n = db.QueryAlarms(q, out.data());
        QCOMPARE(n, expected);
        // For a refused query n is -1 and the loop does not run.
        for (int i = 0; i < n; ++i) {
            QCOMPARE(int(out[size_t(i)].alarmType), type);
            QVERIFY(out[size_t(i)].time >= q.start && out[size_t(i)].time < q.end);
            // With device 0 the result may hold several devices, so only a named one is compared.
            if (device > 0)
                QCOMPARE(out[size_t(i)].device, device);
        }
        QCOMPARE(db.QueryAlarms(q, nullptr), -1);
    }

    void operationText()
    {
        LogDb db(QStringLiteral("t_optext"));
        Prepare(db);
        AlarmNotice n = Notice(0, 0, 10, m_env.now);
        OperationLogEntry e;
        e.notice = &n;
        // 300 bytes of two-byte characters: read back cut to 255 bytes at a
        // character boundary.
        QByteArray longText;
        for (int i = 0; i < 150; ++i)
            longText += "\xc3\xa9";
        // 255 bytes are 127 whole characters of two bytes and the first half of the next, so the
        // entry ends in the middle of a character.
        std::memcpy(e.text, longText.constData(), 255);
        e.text[255] = '\0';
        QVERIFY(db.InsertOperation(e));
        AlarmNotice t[2];
        OperationLogEntry out[2];
        out[0].notice = &t[0];
        out[1].notice = &t[1];
        QCOMPARE(db.QueryOperations(QString(), m_env.now, m_env.now + 1, out, 2), 1);
        // The half character is gone: 127 times 2 is 254 bytes. Kept, it would have shown up as a
        // replacement character in the comparison below.
        QCOMPARE(int(std::strlen(out[0].text)), 254);
        QCOMPARE(QString::fromUtf8(out[0].text), QString(127, QChar(0xe9)));
        // The range starts one second after the row, so the query works and finds nothing: 0, not
        // -1.
        QCOMPARE(db.QueryOperations(QString(), m_env.now + 1, m_env.now + 2, out, 2), 0);
        QCOMPARE(db.QueryOperations(QString(), m_env.now, m_env.now + 1, nullptr, 2), -1);
    }

    void purgeBoundary()
    {
        LogDb db(QStringLiteral("t_purge"));
        m_env.alarmDays = 10;
        m_env.systemDays = 3;
        Prepare(db);
        // Ten days before the present set by init, to the second. The operations' cut is three
        // days before it, as systemDays is 3.
        const int64_t alarmCut = T("2026-12-02 11:04:16");
        const int64_t opCut = T("2026-12-09 11:04:16");
        // One second before, exactly at and one second after the cut. Only the last may stay, so a
        // row whose age is exactly the period already goes.
        for (int64_t t : {alarmCut - 1, alarmCut, alarmCut + 1})
            QVERIFY(db.InsertAlarm(Notice(1, 0, 1, t)));
        AlarmNotice n;
        OperationLogEntry e;
        e.notice = &n;
        std::strcpy(e.text, "x");
        for (int64_t t : {opCut - 1, opCut, opCut + 1}) {
            // The entry points to n, so changing the time here changes it for the next insert.
            n.time = t;
            QVERIFY(db.InsertOperation(e));
        }
        // Returns whether a purge was run, not whether rows were deleted.
        QVERIFY(db.RunPurgeCheck());
        const QString path = db.File().FilePath();
        QCOMPARE(DatabaseRows(path, QStringLiteral("SELECT receiveTime FROM guard1alarm")),
                 QStringList{"2026-12-02 11:04:17"});
        QCOMPARE(DatabaseRows(path, QStringLiteral("SELECT receiveTime FROM guard1operater")),
                 QStringList{"2026-12-09 11:04:17"});

        // Not again within a day; a changed period applies at the next purge.
        m_env.alarmDays = 1;
        // Exactly one day after the last purge is still too soon. The row that stays is past the
        // new period of one day by now, so it can only have survived because no purge ran.
        m_env.now = m_env.now + 86400;
        QVERIFY(!db.RunPurgeCheck());
        QCOMPARE(DatabaseRows(path, QStringLiteral("SELECT count(*) FROM guard1alarm")), QStringList{"1"});
        // One second more than a day: the purge runs and takes the new period, so the row of 2
        // December goes.
        m_env.now = m_env.now + 1;
        QVERIFY(db.RunPurgeCheck());
        QCOMPARE(DatabaseRows(path, QStringLiteral("SELECT count(*) FROM guard1alarm")), QStringList{"0"});
    }

    void purgeThreadUsesOwnConnection()
    {
        LogDb db(QStringLiteral("t_purgethread"));
        db.SetHooks(m_env.Hooks());
        db.SetProgramDir(m_bin);
        db.SetPurgeTickMs(1000000);
        QVERIFY(db.Open());
        // Stops the thread that Open started, so the old alarm is not purged before the case is
        // ready.
        db.StopPurge();
        db.CreateTables();
        // Older than the ten days, so the thread has to delete it; the alarm at the present stays.
        QVERIFY(db.InsertAlarm(Notice(1, 0, 1, T("2026-11-01 00:00:00"))));
        QVERIFY(db.InsertAlarm(Notice(1, 0, 1, m_env.now)));
        // Set while no thread runs, and short, so the first check comes within milliseconds of
        // StartPurge.
        db.SetPurgeTickMs(2);
        db.StartPurge();
        AlarmLogQuery q;
        q.alarmType = 1;
        q.end = m_env.now + 1;
        q.maxRows = 10;
        AlarmNotice out[10];
        // Asks again until the thread has done its work. The query runs on this thread's
        // connection while the purge uses its own.
        QTRY_COMPARE_WITH_TIMEOUT(db.QueryAlarms(q, out), 1, 10000);
        // Has to come before the names are read, since a running purge thread would still hold its
        // connection.
        db.StopPurge();
        // The purge thread's connection was its own and is gone with it.
        for (const QString& name : QSqlDatabase::connectionNames())
            QVERIFY2(!name.startsWith(QLatin1String("t_purgethread@")), qPrintable(name));
    }

    // A Qt database connection may be used only from the thread that opened it, so the log has to
    // open one for each thread that calls it.
    void connectionPerThread()
    {
        LogDb db(QStringLiteral("t_threads"));
        Prepare(db);
        const int threads = 4, rows = 50;
        // Counted here and checked after the join, because QVERIFY in a worker would only leave
        // the lambda and not end the case.
        std::atomic<int> failures{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            // t is captured by value, as the loop changes it while the thread runs. The rest is
            // taken by reference and outlives the threads through the join below.
            workers.emplace_back([&, t] {
                for (int i = 0; i < rows; ++i) {
                    if (!db.InsertAlarm(Notice(t + 1, i % 4, 1, m_env.now - i)))
                        ++failures;
                }
                AlarmNotice out[rows];
                AlarmLogQuery q;
                q.device = t + 1;
                q.alarmType = 1;
                // The alarms lie between 49 seconds ago and the present, so this range holds all
                // 50 of the thread's own device.
                q.start = m_env.now - rows;
                q.end = m_env.now + 1;
                q.maxRows = rows;
                if (db.QueryAlarms(q, out) != rows)
                    ++failures;
                // A thread has to give up its connection itself, before it ends; no other thread
                // may close it for it.
                db.File().ReleaseThreadConnection();
            });
        }
        for (auto& w : workers)
            w.join();
        QCOMPARE(failures.load(), 0);
        QCOMPARE(DatabaseRows(db.File().FilePath(), QStringLiteral("SELECT count(*) FROM guard1alarm")),
                 QStringList{QString::number(threads * rows)});
        // In write-ahead mode readers go on while another connection writes. The mode is stored in
        // the file, so this separate connection sees it.
        QCOMPARE(DatabaseRows(db.File().FilePath(), QStringLiteral("PRAGMA journal_mode")), QStringList{"wal"});
    }

    void batchWriter()
    {
        LogDb db(QStringLiteral("t_batch"));
        Prepare(db);
        for (int i = 0; i < 100; ++i)
            db.QueueAlarm(Notice(1, 0, 1, m_env.now));
        // Queueing writes nothing: the alarms stay in memory until a flush.
        QCOMPARE(db.QueuedCount(), size_t(100));
        QVERIFY(db.FlushBatch());
        QCOMPARE(db.QueuedCount(), size_t(0));
        const QString path = db.File().FilePath();
        QCOMPARE(DatabaseRows(path, QStringLiteral("SELECT count(*) FROM guard1alarm")), QStringList{"100"});

        // The writer waits 30 s after the last batch; a stop writes what is left.
        db.SetBatchTickMs(2);
        db.StartBatchWriter();
        AlarmNotice n = Notice(0, 0, 10, m_env.now);
        OperationLogEntry e;
        e.notice = &n;
        std::strcpy(e.text, "queued");
        db.QueueOperation(e);
        // Some fifteen ticks of the writer pass, but the clock the log reads has not moved, so the
        // entry must still be waiting.
        QTest::qWait(30);
        QCOMPARE(db.QueuedCount(), size_t(1));
        // One second beyond the 30, so the next tick writes the batch.
        m_env.now = m_env.now + 31;
        QTRY_COMPARE_WITH_TIMEOUT(db.QueuedCount(), size_t(0), 5000);
        db.QueueOperation(e);
        // The clock does not move after the second entry, so only the stop itself can write it.
        // Both operations are counted below.
        db.StopBatchWriter();
        QCOMPARE(db.QueuedCount(), size_t(0));
        QCOMPARE(DatabaseRows(path, QStringLiteral("SELECT count(*) FROM guard1operater")), QStringList{"2"});
    }

    void missingUserFolder()
    {
        // init made the folder; taking it away leaves the log no place for its file.
        QDir(m_bin + QStringLiteral("/../User")).removeRecursively();
        LogDb db(QStringLiteral("t_nouser"));
        db.SetHooks(m_env.Hooks());
        db.SetProgramDir(m_bin);
        QVERIFY(!db.Open());
        QVERIFY(db.File().FilePath().isEmpty());
        // Has to be harmless with no file open, as do the insert and the query below, which report
        // failure.
        db.CreateTables();
        QVERIFY(!db.InsertAlarm(Notice(1, 0, 1, m_env.now)));
        AlarmNotice out[2];
        AlarmLogQuery q;
        q.alarmType = 1;
        q.end = m_env.now + 1;
        q.maxRows = 2;
        QCOMPARE(db.QueryAlarms(q, out), -1);
        // The log must not fall back to the program's own folder.
        QVERIFY(!QFile::exists(m_bin + QStringLiteral("/ProcessInfo.db")));
        // No connection may stay registered under the log's name after a failed Open.
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("t_nouser")));
    }

    // Every damaged form of the file: a file that does not read is moved
    // aside whole (its bytes kept) and a new one is made; a file that reads
    // (empty, or a database in UTF-16) is kept and used.
    void badFile_data()
    {
        // Says how the file is made: "bytes" writes the content column, "cut" and "utf16" start
        // from a real database, "huge" is grown to its size.
        QTest::addColumn<QString>("form");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("movedAside");
        QTest::newRow("text") << "bytes" << QByteArray("this is not a database\n") << true;
        // The first 16 bytes of a SQLite file are this text and a zero. QByteArray leaves the
        // literal's closing zero out, so it is appended; what follows is no valid header.
        QByteArray header("SQLite format 3");
        header.append('\0');
        header.append(QByteArray(4000, '\x5a'));
        QTest::newRow("broken header") << "bytes" << header << true;
        QTest::newRow("random") << "bytes" << QByteArray(8192, '\xff') << true;
        QTest::newRow("cut") << "cut" << QByteArray() << true;
        // SQLite takes a file of no length as a new, empty database, so there is nothing to move
        // aside.
        QTest::newRow("empty") << "bytes" << QByteArray() << false;
        QTest::newRow("100 MB") << "huge" << QByteArray() << true;
        QTest::newRow("UTF-16 database") << "utf16" << QByteArray() << false;
    }

    void badFile()
    {
        QFETCH(QString, form);
        QFETCH(QByteArray, content);
        QFETCH(bool, movedAside);
        const QString path = m_bin + QStringLiteral("/../User/ProcessInfo.db");
        if (form == "cut" || form == "utf16") {
            // A real database of the log's tables first.
            {
                // In a scope of its own, because the connection may be removed only when no
                // QSqlDatabase or query refers to it any more.
                QSqlDatabase made = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
                made.setDatabaseName(path);
                QVERIFY(made.open());
                QSqlQuery q(made);
                // The encoding can be chosen only before the first table is made, so this comes
                // ahead of CREATE TABLE.
                if (form == "utf16")
                    QVERIFY(q.exec(QStringLiteral("PRAGMA encoding='UTF-16le'")));
                QVERIFY(q.exec(QStringLiteral("CREATE TABLE filler(id INTEGER PRIMARY KEY, text TEXT)")));
                QVERIFY(made.transaction());
                // 200 rows of 200 characters spread over many pages, so cutting the file in half
                // takes away pages the header still counts.
                for (int i = 0; i < 200; ++i)
                    QVERIFY(q.exec(QStringLiteral("INSERT INTO filler(text) VALUES('%1')").arg(QString(200, QChar('a' + i % 26)))));
                QVERIFY(made.commit());
                made.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("maker"));
            if (form == "cut") {
                QFile f(path);
                QVERIFY(f.open(QIODevice::ReadWrite) && f.resize(f.size() / 2));
            }
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
            if (form == "huge")
                QVERIFY(f.resize(100LL * 1024 * 1024));
            f.close();
        }
        QFile before(path);
        QVERIFY(before.open(QIODevice::ReadOnly));
        // A digest stands for the content, so the 100 MB file need not be held in memory for the
        // comparison.
        QCryptographicHash digest(QCryptographicHash::Sha1);
        QVERIFY(digest.addData(&before));
        before.close();
        // The list is shared by the whole process. Emptying it here makes the count below that of
        // this row alone.
        DamagedFiles::Take();
        LogDb db(QStringLiteral("t_bad"));
        // Checks that the log opens in each of these rows, on the old file or on the new one.
        Prepare(db);
        const QString aside = db.File().MovedAsidePath();
        QCOMPARE(!aside.isEmpty(), movedAside);
        // Noted for the prompt after the login, with the copy's name.
        const QList<DamagedFiles::Entry> noted = DamagedFiles::Take();
        QCOMPARE(noted.size(), movedAside ? 1 : 0);
        if (movedAside) {
            // The path here still contains "bin/..", so both sides are cleaned before they are
            // compared.
            QCOMPARE(QDir::cleanPath(noted[0].file), QDir::cleanPath(path));
            QCOMPARE(noted[0].copy, aside);
            // The bytes as they were, beside the new file.
            QFile kept(aside);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCryptographicHash keptDigest(QCryptographicHash::Sha1);
            QVERIFY(keptDigest.addData(&kept));
            QCOMPARE(keptDigest.result(), digest.result());
            QVERIFY(QFileInfo(aside).absolutePath() == QFileInfo(path).absolutePath());
        }
        // Whatever became of the old file, the log has to work now.
        QVERIFY(db.InsertAlarm(Notice(1, 0, 1, m_env.now)));
        QCOMPARE(DatabaseRows(db.File().FilePath(), QStringLiteral("SELECT count(*) FROM guard1alarm")),
                 QStringList{"1"});
        // The rows made beforehand are still there, which shows that the UTF-16 file was used and
        // not replaced.
        if (form == "utf16")
            QCOMPARE(DatabaseRows(db.File().FilePath(), QStringLiteral("SELECT count(*) FROM filler")),
                     QStringList{"200"});
    }

    // A healthy log on a drive that is full when it is opened: it is no
    // damage. It stays where it is with its rows, the operator's words name
    // the cause, and what is logged meanwhile is written once there is room
    // (the purge thread tries again), the rows of before kept.
    void healthyLogOnAFullDrive()
    {
        // Declared before the log, so the log is closed before the drive is taken away.
        SmallDrive::Drive drive;
        if (!SmallUserDrive(drive))
            QSKIP(qPrintable(SmallDrive::Unavailable() + drive.Error()));
        WriteRows(QStringLiteral("t_full_write"));
        const QString user = m_bin + QStringLiteral("/../User");
        const QString path = QDir(user).absoluteFilePath(QStringLiteral("ProcessInfo.db"));
        QVERIFY(drive.Fill());
        // Empties the list before the open, so the single entry expected below comes from this
        // log.
        DamagedFiles::Take();
        LogDb db(QStringLiteral("t_full"));
        PrepareWaiting(db);
        QCOMPARE(MovedAside(user), QStringList());
        QVERIFY(db.File().MovedAsidePath().isEmpty());
        // The cause decides what happens to the file: a full drive means waiting, while damage
        // would have moved it aside.
        QCOMPARE(db.File().OpenFault(), DbFault::Full);
        QVERIFY(db.File().Waiting());
        const QList<DamagedFiles::Entry> noted = DamagedFiles::Take();
        QCOMPARE(noted.size(), 1);
        QCOMPARE(QDir::cleanPath(noted[0].file), QDir::cleanPath(path));
        // An entry without a copy says that the file was left where it is.
        QVERIFY(noted[0].copy.isEmpty());
        // The second argument is the folder above User, and the words then name the file relative
        // to it, as User/ProcessInfo.db.
        const QString words = DamagedFiles::Notice(noted, QDir::cleanPath(m_bin + QStringLiteral("/..")));
        QVERIFY2(words.contains(QStringLiteral("User/ProcessInfo.db (the drive is full")), qPrintable(words));
        QVERIFY2(!words.contains(QStringLiteral("could not be read whole")), qPrintable(words));

        // Logged while full: kept, not written, not lost.
        QVERIFY(!db.InsertAlarm(Notice(2, 0, 1, m_env.now)));
        AlarmNotice n = Notice(0, 0, 10, m_env.now + 1);
        OperationLogEntry e;
        e.notice = &n;
        std::strcpy(e.text, "while the drive was full");
        QVERIFY(!db.InsertOperation(e));
        QCOMPARE(db.File().KeptCount(), size_t(2));

        drive.Empty();
        db.StopPurge();
        // The purge thread now ticks every 2 ms. The case itself makes no statement after the
        // drive is emptied, so only that thread can bring the log back.
        db.SetPurgeTickMs(2);
        db.StartPurge();
        QVERIFY(WaitUntil([&] { return db.File().IsOpen() && db.File().KeptCount() == 0; }, 10000));
        db.StopPurge();
        // Three alarms of device 1 from before and then the kept one of device 2: the old rows
        // stay and the kept one follows them.
        QCOMPARE(DatabaseRows(path, QStringLiteral("SELECT devID FROM guard1alarm ORDER BY id")),
                 (QStringList{"1", "1", "1", "2"}));
        QCOMPARE(DatabaseRows(path, QStringLiteral("SELECT description FROM guard1operater ORDER BY id")),
                 (QStringList{"before the drive fell full", "while the drive was full"}));
        QCOMPARE(MovedAside(user), QStringList());
    }

    // The drive falls full while the log is open: rows are kept, at most as
    // many as the bound; the operator hears once that they are kept, once
    // that the rest is not kept, and once that the log can be written again
    // with what it took; the kept rows are written in their order.
    void rowsKeptWhileTheDriveIsFull()
    {
        SmallDrive::Drive drive;
        if (!SmallUserDrive(drive))
            QSKIP(qPrintable(SmallDrive::Unavailable() + drive.Error()));
        // The log may call tell from another thread, so the list has a lock. Both are declared
        // before the log, which holds references to them through the hook.
        std::mutex toldMutex;
        QStringList told;
        LogDbHooks hooks = m_env.Hooks();
        hooks.tell = [&](const QString& text) {
            std::lock_guard<std::mutex> lock(toldMutex);
            told << text;
        };
        LogDb db(QStringLiteral("t_kept"));
        db.SetHooks(hooks);
        db.SetProgramDir(m_bin);
        db.SetPurgeTickMs(1000000);
        db.File().SetRetryMs(0);
        // A small bound, so that five alarms are enough to go past it.
        db.File().SetKeptLimit(3);
        QVERIFY(db.Open());
        db.StopPurge();
        db.CreateTables();
        QVERIFY(db.InsertAlarm(Notice(1, 0, 1, m_env.now)));
        QVERIFY(drive.Fill());
        // Enough rows to need pages of their own.
        for (int i = 0; i < 5; ++i)
            QVERIFY(!db.InsertAlarm(Notice(10 + i, 0, 1, m_env.now + 1 + i)));
        // Of the devices 10 to 14 the first three are kept; 13 and 14 come after the bound is
        // reached and are dropped.
        QCOMPARE(db.File().KeptCount(), size_t(3));
        {
            std::lock_guard<std::mutex> lock(toldMutex);
            // Five inserts failed but only two messages came: one when rows began to be kept and
            // one when the bound was reached.
            QCOMPARE(told.size(), 2);
            QVERIFY2(told[0].contains(QStringLiteral("ProcessInfo.db")) && told[0].contains(QStringLiteral("the drive is full")),
                     qPrintable(told[0]));
            QVERIFY2(told[1].contains(QStringLiteral("not kept")), qPrintable(told[1]));
        }
        drive.Empty();
        // This statement finds room, so the kept rows are written first and then its own. The
        // order of ids below, 10, 11, 12 and then 20, shows it.
        QVERIFY(db.InsertAlarm(Notice(20, 0, 1, m_env.now + 10)));
        QCOMPARE(db.File().KeptCount(), size_t(0));
        QCOMPARE(DatabaseRows(db.File().FilePath(), QStringLiteral("SELECT devID FROM guard1alarm ORDER BY id")),
                 (QStringList{"1", "10", "11", "12", "20"}));
        std::lock_guard<std::mutex> lock(toldMutex);
        QCOMPARE(told.size(), 3);
        // Three rows were written late and two were lost. The blanks around the digits keep them
        // from matching inside a longer number.
        QVERIFY2(told[2].contains(QStringLiteral("can be written again")) && told[2].contains(QStringLiteral(" 3 "))
                     && told[2].contains(QStringLiteral(" 2 ")),
                 qPrintable(told[2]));
    }

    // A user's first login while the drive is full: the log opens, but the
    // user's tables cannot be made. What the user logs is kept, and the
    // tables are made and the rows written once there is room.
    void newUsersTablesWaitForRoom()
    {
        SmallDrive::Drive drive;
        if (!SmallUserDrive(drive))
            QSKIP(qPrintable(SmallDrive::Unavailable() + drive.Error()));
        LogDb db(QStringLiteral("t_new_user"));
        Prepare(db);
        db.StopPurge();
        db.File().SetRetryMs(0);
        // Written while there is room, so the first user's tables exist and the file is in use
        // before the drive fills.
        QVERIFY(db.InsertAlarm(Notice(1, 0, 1, m_env.now)));
        QVERIFY(drive.Fill());
        m_env.SetUser(QStringLiteral("guard2"));
        // The file is open, but there is no room for two new tables. The log has to remember that
        // they are still owed to guard2.
        db.CreateTables();
        QVERIFY(!db.InsertAlarm(Notice(2, 0, 1, m_env.now)));
        QCOMPARE(db.File().KeptCount(), size_t(1));
        drive.Empty();
        // Called directly instead of waiting for a thread or the next statement. The tables have
        // to come first, as the kept row needs one to go into.
        db.File().Retry();
        QCOMPARE(db.File().KeptCount(), size_t(0));
        const QString path = db.File().FilePath();
        // The kept row belongs to the user who was logged in when it was logged, so it lands in
        // guard2alarm and guard1alarm is unchanged.
        QCOMPARE(DatabaseRows(path, QStringLiteral("SELECT devID FROM guard2alarm")), QStringList{"2"});
        QCOMPARE(DatabaseRows(path, QStringLiteral("SELECT devID FROM guard1alarm")), QStringList{"1"});
    }

    // A file that is no database is still damage on a full drive: it is
    // moved aside whole and named with its copy; the new log is made once
    // there is room, with the user's tables, and takes what was kept.
    void garbageOnAFullDrive()
    {
        SmallDrive::Drive drive;
        if (!SmallUserDrive(drive))
            QSKIP(qPrintable(SmallDrive::Unavailable() + drive.Error()));
        const QString user = m_bin + QStringLiteral("/../User");
        // 23 bytes repeated 200 times, 4600 in all, so a copy cut short on the full drive would be
        // noticed.
        const QByteArray garbage = QByteArray("this is not a database\n").repeated(200);
        {
            // The scope closes the file, so its bytes are on the drive before it is filled.
            QFile f(user + QStringLiteral("/ProcessInfo.db"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(garbage), qint64(garbage.size()));
        }
        QVERIFY(drive.Fill());
        DamagedFiles::Take();
        LogDb db(QStringLiteral("t_full_garbage"));
        PrepareWaiting(db);
        const QStringList aside = MovedAside(user);
        // Moving aside has to work without free room, and it may happen just once although the log
        // keeps trying to open.
        QCOMPARE(aside.size(), 1);
        QFile kept(user + QLatin1Char('/') + aside[0]);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), garbage);
        const QList<DamagedFiles::Entry> noted = DamagedFiles::Take();
        // More than one entry is allowed here; the first has to be the damaged file with the name
        // of its copy.
        QVERIFY(!noted.isEmpty());
        QCOMPARE(QFileInfo(noted[0].copy).fileName(), aside[0]);
        QVERIFY(!db.InsertAlarm(Notice(4, 0, 1, m_env.now)));
        drive.Empty();
        db.File().Retry();
        // The new log is made by this retry, and the alarm kept while there was no file at all is
        // written to it.
        QVERIFY(db.File().IsOpen());
        QCOMPARE(db.File().KeptCount(), size_t(0));
        QCOMPARE(DatabaseRows(db.File().FilePath(), QStringLiteral("SELECT devID FROM guard1alarm")), QStringList{"4"});
        // The new file was not taken for damage in its turn: the one copy from before is still the
        // only one.
        QCOMPARE(MovedAside(user), aside);
    }
};

SMALL_DRIVE_TEST_GUILESS_MAIN(TestLogDb)
#include "test_logdb.moc"
