#include "core/LogDb.h"

#include "platform/MyThread.h"
#include "core/DamagedFiles.h"
#include "core/VantorTypes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>

#include <chrono>
#include <cstring>
#include <ctime>

namespace {

std::atomic<uint64_t> g_threadSerials{0};

// A number of the calling thread that no later thread reuses.
uint64_t ThreadSerial()
{
    thread_local uint64_t serial = ++g_threadSerials;
    return serial;
}

bool IsDefinition(const QString& sql)
{
    return sql.startsWith(QLatin1String("CREATE"), Qt::CaseInsensitive)
        || sql.startsWith(QLatin1String("DROP"), Qt::CaseInsensitive)
        || sql.startsWith(QLatin1String("PRAGMA"), Qt::CaseInsensitive);
}

int KeepDays(const std::function<int()>& f)
{
    int days = f ? f() : 0;
    return days > 0 ? days : 10;
}

// Copies UTF-8 text into a 256-byte field, cut at a character boundary so
// that at most 255 bytes and the terminating zero are written.
void CopyText(char (&dst)[256], const QByteArray& src)
{
    int n = qMin(src.size(), 255);
    if (n < src.size()) {
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(dst, src.constData(), size_t(n));
    dst[n] = '\0';
}

int Digits(const QChar* p, int count, bool* ok)
{
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const ushort c = p[i].unicode();
        if (c < '0' || c > '9') {
            *ok = false;
            return 0;
        }
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace

QString LogTimeText(int64_t secs)
{
    const time_t t = static_cast<time_t>(secs);
    struct tm tmv;
    if (!localtime_r(&t, &tmv))
        return QString();
    char buf[40];
    snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d", tmv.tm_year + 1900,
             tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    return QString::fromLatin1(buf);
}

int64_t LogTimeFromText(const QString& text)
{
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' '
        || text[13] != ':' || text[16] != ':')
        return -1;
    const QChar* p = text.constData();
    bool ok = true;
    struct tm tmv;
    std::memset(&tmv, 0, sizeof(tmv));
    tmv.tm_year = Digits(p, 4, &ok) - 1900;
    tmv.tm_mon = Digits(p + 5, 2, &ok) - 1;
    tmv.tm_mday = Digits(p + 8, 2, &ok);
    tmv.tm_hour = Digits(p + 11, 2, &ok);
    tmv.tm_min = Digits(p + 14, 2, &ok);
    tmv.tm_sec = Digits(p + 17, 2, &ok);
    tmv.tm_isdst = -1;
    if (!ok || tmv.tm_mon < 0 || tmv.tm_mon > 11 || tmv.tm_mday < 1 || tmv.tm_mday > 31
        || tmv.tm_hour > 23 || tmv.tm_min > 59 || tmv.tm_sec > 60)
        return -1;
    return static_cast<int64_t>(mktime(&tmv));
}

// ---------------------------------------------------------------------------
// CSqliteFile

CSqliteFile::CSqliteFile(const QString& connectionName, const QString& fileName)
    : m_baseName(connectionName), m_fileName(fileName)
{
}

CSqliteFile::~CSqliteFile()
{
    Close();
}

QString CSqliteFile::QuoteIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString CSqliteFile::FilePath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

QString CSqliteFile::MovedAsidePath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_movedAside;
}

QString CSqliteFile::LastError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

void CSqliteFile::SetError(const QString& text)
{
    m_error = text;
    qWarning().noquote() << "database" << m_fileName << ":" << text;
}

bool CSqliteFile::OpenConnection(const QString& name, QSqlDatabase& db)
{
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(m_path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        SetError(db.lastError().text());
        return false;
    }
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    return true;
}

bool CSqliteFile::CheckReadable(QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next()) {
        SetError(q.lastError().text());
        return false;
    }
    q.finish();
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next()) {
        SetError(q.lastError().text());
        return false;
    }
    const QString result = q.value(0).toString();
    q.finish();
    if (result != QLatin1String("ok")) {
        SetError(QStringLiteral("integrity check failed: ") + result);
        return false;
    }
    return true;
}

void CSqliteFile::DropConnection(ThreadConn* conn)
{
    qDeleteAll(conn->statements);
    conn->statements.clear();
    conn->db.close();
    conn->db = QSqlDatabase();
    QSqlDatabase::removeDatabase(conn->name);
}

bool CSqliteFile::Open(const QString& programDir)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_open)
        return true;
    m_movedAside.clear();
    QDir dir(programDir);
    if (programDir.isEmpty() || !dir.cd(QStringLiteral("../User"))) {
        m_path.clear();
        SetError(QStringLiteral("the folder ../User of the program cannot be entered"));
        return false;
    }
    m_path = dir.absoluteFilePath(m_fileName);

    auto conn = std::make_unique<ThreadConn>();
    conn->name = m_baseName;
    if (!OpenConnection(conn->name, conn->db)) {
        DropConnection(conn.get());
        return false;
    }
    if (!CheckReadable(conn->db)) {
        DropConnection(conn.get());
        const QString aside = m_path + QStringLiteral(".corrupt-")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
        if (!QFile::rename(m_path, aside)) {
            SetError(QStringLiteral("an unreadable database cannot be moved aside"));
            return false;
        }
        for (const char* suffix : {"-wal", "-shm"}) {
            const QString side = m_path + QLatin1String(suffix);
            if (QFile::exists(side))
                QFile::rename(side, aside + QLatin1String(suffix));
        }
        m_movedAside = aside;
        qWarning().noquote() << "database" << m_path << "was unreadable and is kept as" << aside;
        // Told after the login with the other damaged files.
        DamagedFiles::Note(m_path, aside);
        if (!OpenConnection(conn->name, conn->db) || !CheckReadable(conn->db)) {
            DropConnection(conn.get());
            return false;
        }
    }
    m_openerSerial = ThreadSerial();
    m_conns[m_openerSerial] = std::move(conn);
    m_open = true;
    return true;
}

void CSqliteFile::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_conns)
        DropConnection(entry.second.get());
    m_conns.clear();
    m_open = false;
}

void CSqliteFile::ReleaseThreadConnection()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_conns.find(ThreadSerial());
    if (it == m_conns.end())
        return;
    DropConnection(it->second.get());
    m_conns.erase(it);
}

CSqliteFile::ThreadConn* CSqliteFile::ConnectionOfThread()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open)
        return nullptr;
    const uint64_t serial = ThreadSerial();
    auto it = m_conns.find(serial);
    if (it != m_conns.end())
        return it->second.get();
    auto conn = std::make_unique<ThreadConn>();
    conn->name = m_baseName + QLatin1Char('@') + QString::number(serial);
    if (!OpenConnection(conn->name, conn->db)) {
        DropConnection(conn.get());
        return nullptr;
    }
    ThreadConn* raw = conn.get();
    m_conns[serial] = std::move(conn);
    return raw;
}

QSqlQuery* CSqliteFile::Statement(ThreadConn* conn, const QString& sql)
{
    auto it = conn->statements.find(sql);
    if (it != conn->statements.end())
        return it.value();
    auto* q = new QSqlQuery(conn->db);
    q->setForwardOnly(true);
    if (!q->prepare(sql)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        SetError(q->lastError().text());
        delete q;
        return nullptr;
    }
    conn->statements.insert(sql, q);
    return q;
}

bool CSqliteFile::Exec(const QString& sql, const QVariantList& binds,
                       const std::function<void(const QSqlQuery&)>& rows)
{
    ThreadConn* conn = ConnectionOfThread();
    if (!conn)
        return false;
    if (IsDefinition(sql)) {
        // Schema statements are not kept: they run rarely and change what the
        // kept statements see.
        QSqlQuery q(conn->db);
        if (!q.prepare(sql))
            return false;
        for (int i = 0; i < binds.size(); ++i)
            q.bindValue(i, binds[i]);
        const bool ok = q.exec();
        if (ok && rows) {
            while (q.next())
                rows(q);
        }
        return ok;
    }
    QSqlQuery* q = Statement(conn, sql);
    if (!q)
        return false;
    for (int i = 0; i < binds.size(); ++i)
        q->bindValue(i, binds[i]);
    const bool ok = q->exec();
    if (ok && rows) {
        while (q->next())
            rows(*q);
    }
    q->finish();
    return ok;
}

bool CSqliteFile::ExecBatch(const std::vector<std::pair<QString, QVariantList>>& statements)
{
    ThreadConn* conn = ConnectionOfThread();
    if (!conn || !conn->db.transaction())
        return false;
    for (const auto& st : statements) {
        if (!Exec(st.first, st.second)) {
            conn->db.rollback();
            return false;
        }
    }
    if (!conn->db.commit()) {
        conn->db.rollback();
        return false;
    }
    return true;
}

bool CSqliteFile::TableExists(const QString& table)
{
    bool found = false;
    Exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"),
         {table}, [&](const QSqlQuery&) { found = true; });
    return found;
}

// ---------------------------------------------------------------------------
// LogDb

LogDb::LogDb(const QString& connectionName)
    : m_file(connectionName, QStringLiteral("ProcessInfo.db"))
    , m_batchThread(new CMyThread)
    , m_purgeThread(new CMyThread)
{
}

LogDb::~LogDb()
{
    StopPurge();
    StopBatchWriter();
    Close();
    delete m_purgeThread;
    delete m_batchThread;
}

void LogDb::SetHooks(const LogDbHooks& hooks)
{
    m_hooks = hooks;
}

void LogDb::SetProgramDir(const QString& dir)
{
    m_programDir = dir;
}

QString LogDb::UserName() const
{
    return m_hooks.userName ? m_hooks.userName() : QString();
}

QString LogDb::AlarmTable(const QString& user) const
{
    return CSqliteFile::QuoteIdentifier((user.isEmpty() ? UserName() : user) + QStringLiteral("alarm"));
}

QString LogDb::OperationTable(const QString& user) const
{
    return CSqliteFile::QuoteIdentifier((user.isEmpty() ? UserName() : user) + QStringLiteral("operater"));
}

int64_t LogDb::Now() const
{
    return m_hooks.now ? m_hooks.now() : QDateTime::currentSecsSinceEpoch();
}

bool LogDb::Open()
{
    const QString dir = m_programDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_programDir;
    const bool ok = m_file.Open(dir);
    StartPurge();
    return ok;
}

void LogDb::CreateTables()
{
    const QString user = UserName();
    const QString alarm = AlarmTable(user);
    const QString oper = OperationTable(user);
    m_file.Exec(QStringLiteral("CREATE TABLE %1(id INTEGER PRIMARY KEY AUTOINCREMENT, devID INTEGER NOT NULL, "
                               "channelNo INTEGER NOT NULL, alarmType INTEGER NOT NULL, receiveTime datetime)")
                    .arg(alarm));
    m_file.Exec(QStringLiteral("CREATE TABLE %1(id INTEGER PRIMARY KEY AUTOINCREMENT, receiveTime datetime, "
                               "description VARCHAR(256) NOT NULL)")
                    .arg(oper));
    // Time indexes serve the searches and the daily purge.
    m_file.Exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(receiveTime)")
                    .arg(CSqliteFile::QuoteIdentifier(user + QStringLiteral("alarm_time")), alarm));
    m_file.Exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(receiveTime)")
                    .arg(CSqliteFile::QuoteIdentifier(user + QStringLiteral("operater_time")), oper));
}

bool LogDb::InsertAlarm(AlarmNotice notice)
{
    return m_file.Exec(QStringLiteral("INSERT INTO %1(devID,channelNo,alarmType,receiveTime)VALUES(?,?,?,?)")
                           .arg(AlarmTable(QString())),
                       {qint64(uint32_t(notice.device)), int(notice.channel), int(notice.alarmType),
                        LogTimeText(uint32_t(notice.time))});
}

bool LogDb::DeleteAlarmsOfDevice(int32_t device)
{
    return m_file.Exec(QStringLiteral("DELETE from %1 where devID=?").arg(AlarmTable(QString())),
                       {qint64(uint32_t(device))});
}

bool LogDb::DeleteAlarm(AlarmNotice notice)
{
    return m_file.Exec(QStringLiteral("DELETE from %1 where devID=? and channelNo=? and alarmType=? and receiveTime=?")
                           .arg(AlarmTable(QString())),
                       {qint64(uint32_t(notice.device)), int(notice.channel), int(notice.alarmType),
                        LogTimeText(uint32_t(notice.time))});
}

bool LogDb::DeleteOperationsAt(int64_t time)
{
    return m_file.Exec(QStringLiteral("DELETE from %1 where receiveTime=?").arg(OperationTable(QString())),
                       {LogTimeText(uint32_t(time))});
}

namespace {

// Of the rows a selection (which takes "id" and "receiveTime") finds, the
// newest "limit ?" ones, handed out oldest first: a caller that puts each
// row on top of its list shows the newest on top.
QString NewestRows(const QString& select, const QString& columns)
{
    return QStringLiteral("SELECT %1 from (%2 ORDER BY receiveTime DESC, id DESC limit ?) "
                          "ORDER BY receiveTime ASC, id ASC")
        .arg(columns, select);
}

} // namespace

int LogDb::QueryAlarms(AlarmLogQuery query, AlarmNotice* out)
{
    if (!out || query.device < 0)
        return -1;
    const int32_t maxRows = qMax(0, query.maxRows);
    const QString table = AlarmTable(query.user);
    QVariantList binds{LogTimeText(query.start), LogTimeText(query.end), query.alarmType};
    QString sql = QStringLiteral("SELECT id,devID,channelNo,alarmType,receiveTime from %1 where receiveTime>=? "
                                 "and receiveTime <? and alarmType = ?").arg(table);
    const bool wholeDevice = query.channel == -1 || query.alarmType == ALARM_DISK_FULL
        || query.alarmType == ALARM_DISK_ERROR || query.alarmType == ALARM_DISCONNECT;
    if (query.device > 0) {
        sql += QStringLiteral(" and devID=?");
        binds << query.device;
        if (!wholeDevice) {
            sql += QStringLiteral(" and channelNo=?");
            binds << query.channel;
        }
    }
    sql = NewestRows(sql, QStringLiteral("devID,channelNo,alarmType,receiveTime"));
    binds << maxRows;
    int count = 0;
    const bool ok = m_file.Exec(sql, binds, [&](const QSqlQuery& q) {
        if (count >= maxRows)
            return;
        AlarmNotice& n = out[count++];
        n.device = int32_t(q.value(0).toLongLong());
        n.channel = uint8_t(q.value(1).toInt());
        n.alarmType = uint8_t(q.value(2).toInt());
        n.time = int64_t(uint32_t(LogTimeFromText(q.value(3).toString())));
    });
    return ok ? count : -1;
}

bool LogDb::InsertOperation(OperationLogEntry entry)
{
    const int64_t t = entry.notice ? entry.notice->time : 0;
    const QByteArray text(entry.text, int(strnlen(entry.text, sizeof(entry.text))));
    return m_file.Exec(QStringLiteral("INSERT INTO %1(receiveTime , description)VALUES(?,?)")
                           .arg(OperationTable(QString())),
                       {LogTimeText(uint32_t(t)), QString::fromUtf8(text)});
}

int LogDb::QueryOperations(const QString& user, int64_t start, int64_t end,
                           OperationLogEntry* out, int32_t maxRows)
{
    if (!out)
        return -1;
    maxRows = qMax(0, maxRows);
    int count = 0;
    const bool ok = m_file.Exec(
        NewestRows(QStringLiteral("SELECT id,receiveTime,description from %1 where receiveTime>=? and receiveTime <?")
                       .arg(OperationTable(user)),
                   QStringLiteral("receiveTime,description")),
        {LogTimeText(start), LogTimeText(end), maxRows}, [&](const QSqlQuery& q) {
            if (count >= maxRows)
                return;
            OperationLogEntry& e = out[count++];
            if (e.notice)
                e.notice->time = int64_t(uint32_t(LogTimeFromText(q.value(0).toString())));
            CopyText(e.text, q.value(1).toString().toUtf8());
        });
    return ok ? count : -1;
}

void LogDb::DropUserTables(const QString& user)
{
    m_file.Exec(QStringLiteral("DROP TABLE %1").arg(CSqliteFile::QuoteIdentifier(user + QStringLiteral("alarm"))));
    m_file.Exec(QStringLiteral("DROP TABLE %1").arg(CSqliteFile::QuoteIdentifier(user + QStringLiteral("operater"))));
}

void LogDb::Close()
{
    m_file.Close();
}

// --- purge -----------------------------------------------------------------

void LogDb::StartPurge()
{
    if (m_purgeThread->isRunning())
        return;
    m_purgeStop = false;
    m_purgeThread->SetThreadFunc(&LogDb::PurgeThreadFunc, this);
    m_purgeThread->start(QThread::InheritPriority);
}

void LogDb::StopPurge()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_purgeStop = true;
    }
    m_wake.notify_all();
    m_purgeThread->wait();
}

void LogDb::PurgeThreadFunc(void* self)
{
    static_cast<LogDb*>(self)->PurgeLoop();
}

bool LogDb::SleepTick(std::atomic<bool>& stop, int ms)
{
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop.load(); });
    return !stop;
}

void LogDb::PurgeLoop()
{
    int counter = 0;
    while (!m_purgeStop) {
        ++counter;
        if (counter < 10) {
            SleepTick(m_purgeStop, m_purgeTickMs);
            continue;
        }
        counter = 0;
        RunPurgeCheck();
    }
    m_file.ReleaseThreadConnection();
}

bool LogDb::RunPurgeCheck()
{
    const int alarmDays = KeepDays(m_hooks.alarmKeepDays);
    const int systemDays = KeepDays(m_hooks.systemKeepDays);
    const int64_t now = Now();
    const uint32_t now32 = uint32_t(now);
    if (uint32_t(now32 - m_lastPurge.load()) <= 86400u)
        return false;
    const QDateTime local = QDateTime::fromSecsSinceEpoch(now);
    const QString fmt = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    m_file.Exec(QStringLiteral("DELETE from %1 where receiveTime<=?").arg(OperationTable(QString())),
                {local.addDays(-systemDays).toString(fmt)});
    m_file.Exec(QStringLiteral("DELETE from %1 where receiveTime<=?").arg(AlarmTable(QString())),
                {local.addDays(-alarmDays).toString(fmt)});
    m_lastPurge = now32;
    return true;
}

// --- batch writer ----------------------------------------------------------

void LogDb::QueueAlarm(const AlarmNotice& notice)
{
    std::pair<QString, QVariantList> st(
        QStringLiteral("INSERT INTO %1(devID,channelNo,alarmType,receiveTime)VALUES(?,?,?,?)").arg(AlarmTable(QString())),
        {qint64(uint32_t(notice.device)), int(notice.channel), int(notice.alarmType), LogTimeText(uint32_t(notice.time))});
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.push_back(std::move(st));
}

void LogDb::QueueOperation(const OperationLogEntry& entry)
{
    const int64_t t = entry.notice ? entry.notice->time : 0;
    const QByteArray text(entry.text, int(strnlen(entry.text, sizeof(entry.text))));
    std::pair<QString, QVariantList> st(
        QStringLiteral("INSERT INTO %1(receiveTime , description)VALUES(?,?)").arg(OperationTable(QString())),
        {LogTimeText(uint32_t(t)), QString::fromUtf8(text)});
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.push_back(std::move(st));
}

size_t LogDb::QueuedCount() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.size();
}

bool LogDb::FlushBatch()
{
    std::vector<std::pair<QString, QVariantList>> batch;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        batch.assign(std::make_move_iterator(m_queue.begin()), std::make_move_iterator(m_queue.end()));
        m_queue.clear();
    }
    if (batch.empty())
        return true;
    if (m_file.ExecBatch(batch)) {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_lastBatch = uint32_t(Now());
        return true;
    }
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.insert(m_queue.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    return false;
}

void LogDb::StartBatchWriter()
{
    if (m_batchThread->isRunning())
        return;
    m_batchStop = false;
    m_batchThread->SetThreadFunc(&LogDb::BatchThreadFunc, this);
    m_batchThread->start(QThread::InheritPriority);
}

void LogDb::StopBatchWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_batchStop = true;
    }
    m_wake.notify_all();
    m_batchThread->wait();
}

void LogDb::BatchThreadFunc(void* self)
{
    static_cast<LogDb*>(self)->BatchLoop();
}

void LogDb::BatchLoop()
{
    while (SleepTick(m_batchStop, m_batchTickMs)) {
        bool due = false;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            due = !m_queue.empty() && uint32_t(uint32_t(Now()) - m_lastBatch) > 30u;
        }
        if (due)
            FlushBatch();
    }
    // Rows queued before the stop are written, not dropped.
    FlushBatch();
    m_file.ReleaseThreadConnection();
}
