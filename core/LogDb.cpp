/*
 * Stores alarms and operator actions in a SQLite file, one pair of tables for each user, and holds
 * back new rows while a passing fault such as a full drive stops writing. LogDb builds the
 * statements and runs a purge thread and a batch thread; CSqliteFile runs them on one connection
 * for each thread and sorts failures into passing and lasting ones. ExecOrKeep puts rows it cannot
 * write into m_kept, and Retry later opens the file, has its tables made and writes those rows in
 * their order. m_mutex guards the file and its connections, m_keptMutex the kept rows; where both
 * are held, m_mutex is taken first.
 */
#include "core/LogDb.h"

#include "platform/DiskSpace.h"
#include "platform/MyThread.h"
#include "core/DamagedFiles.h"
#include "core/Tr.h"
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

// Numbers start at 1, because the counter is raised before it is read. The system may give a
// finished thread's id to a new thread, which would then find a connection it did not make; a
// running count rules that out.
std::atomic<uint64_t> g_threadSerials{0};

// A number of the calling thread that no later thread reuses.
uint64_t ThreadSerial()
{
    // Initialised on a thread's first call and constant for the rest of its life, so it can serve
    // as the key in m_conns.
    thread_local uint64_t serial = ++g_threadSerials;
    return serial;
}

// Tells Exec which statements to run once and forget. Only the very start of the text is looked
// at, so a leading blank would send a CREATE to the kept statements.
bool IsDefinition(const QString& sql)
{
    return sql.startsWith(QLatin1String("CREATE"), Qt::CaseInsensitive)
        || sql.startsWith(QLatin1String("DROP"), Qt::CaseInsensitive)
        || sql.startsWith(QLatin1String("PRAGMA"), Qt::CaseInsensitive);
}

// A missing hook, zero or a negative number gives 10 days. Without this the purge limit could lie
// at or after the present and take every row.
int KeepDays(const std::function<int()>& f)
{
    int days = f ? f() : 0;
    return days > 0 ? days : 10;
}

// Copies UTF-8 text into a 256-byte field, cut at a character boundary so
// that at most 255 bytes and the terminating zero are written.
void CopyText(char (&dst)[256], const QByteArray& src)
{
    // When the text is too long, src[n] is the first byte left out. If it is a continuation byte
    // (10xxxxxx), the cut lies inside a character and moves back to that character's first byte.
    // With 254 ASCII bytes and a two-byte letter, n starts at 255, finds the letter's second byte
    // and stops at 254.
    int n = qMin(src.size(), 255);
    if (n < src.size()) {
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(dst, src.constData(), size_t(n));
    dst[n] = '\0';
}

// Reads exactly `count` characters, so the caller must have checked the length. It sets ok to
// false but never back to true, which lets one flag serve a row of calls.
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

// Gives local time in fixed width with leading zeros, so comparing two texts also compares their
// times; the searches and the purge rely on this. The text is empty when the system cannot convert
// the time.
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

// The reverse of LogTimeText, again in local time. It gives -1 for a text of another shape or with
// a field out of range.
int64_t LogTimeFromText(const QString& text)
{
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' '
        || text[13] != ':' || text[16] != ':')
        return -1;
    const QChar* p = text.constData();
    bool ok = true;
    struct tm tmv;
    std::memset(&tmv, 0, sizeof(tmv));
    // struct tm counts years from 1900 and months from 0, so a month of "00" becomes -1 and is
    // refused below.
    tmv.tm_year = Digits(p, 4, &ok) - 1900;
    tmv.tm_mon = Digits(p + 5, 2, &ok) - 1;
    tmv.tm_mday = Digits(p + 8, 2, &ok);
    tmv.tm_hour = Digits(p + 11, 2, &ok);
    tmv.tm_min = Digits(p + 14, 2, &ok);
    tmv.tm_sec = Digits(p + 17, 2, &ok);
    // A negative value lets mktime work out whether daylight saving time applies at that moment.
    tmv.tm_isdst = -1;
    if (!ok || tmv.tm_mon < 0 || tmv.tm_mon > 11 || tmv.tm_mday < 1 || tmv.tm_mday > 31
        || tmv.tm_hour > 23 || tmv.tm_min > 59 || tmv.tm_sec > 60)
        return -1;
    // The day was only checked against 31. mktime carries a day the month does not have into the
    // next one, so 31 April is read as 1 May.
    return static_cast<int64_t>(mktime(&tmv));
}

// ---------------------------------------------------------------------------
// CSqliteFile

namespace {

// SQLite's primary result codes that tell a cause or damage.
enum SqliteCode {
    kSqlitePerm = 3,
    kSqliteBusy = 5,
    kSqliteLocked = 6,
    kSqliteNoMem = 7,
    kSqliteReadOnly = 8,
    kSqliteIoErr = 10,
    kSqliteCorrupt = 11,
    kSqliteFull = 13,
    kSqliteCantOpen = 14,
    kSqliteAuth = 23,
    kSqliteNotADb = 26,
};

// Below this much free room a drive's input/output errors are its being full:
// the journal's shared memory file of a database that is opened is grown
// there and fails as an input/output error.
const quint64 kFullBelowBytes = 1024 * 1024;

} // namespace

// Sorts faults by whether waiting can help. Statement, Damaged and NoFolder give None, and callers
// take None as "do not keep, do not try again"; a fault added to DbFault does the same until it
// gets a case here.
FileCause CauseOf(DbFault fault)
{
    switch (fault) {
    case DbFault::Full: return FileCause::Full;
    case DbFault::InputOutput: return FileCause::InputOutput;
    case DbFault::Busy: return FileCause::Busy;
    case DbFault::ReadOnly: return FileCause::ReadOnly;
    case DbFault::Denied: return FileCause::Denied;
    default: return FileCause::None;
    }
}

CSqliteFile::CSqliteFile(const QString& connectionName, const QString& fileName)
    : m_baseName(connectionName), m_fileName(fileName)
{
}

CSqliteFile::~CSqliteFile()
{
    Close();
}

// For table and index names, which cannot be bound as values. Inner quotes are doubled, so a"b
// becomes "a""b" and stays one name.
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

DbFault CSqliteFile::OpenFault() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_openFault;
}

// Entries taken out of m_kept by a running WriteKept are not in the file yet, so m_writingKept
// counts as waiting too.
bool CSqliteFile::Waiting() const
{
    if (m_waitingOpen)
        return true;
    std::lock_guard<std::mutex> lock(m_keptMutex);
    return !m_kept.empty() || m_writingKept;
}

// The caller holds m_mutex, which guards m_error. With log false the text is only stored, for a
// caller that goes on to word its own message from it.
void CSqliteFile::SetError(const QString& text, bool log)
{
    m_error = text;
    if (log)
        qWarning().noquote() << "database" << m_fileName << ":" << text;
}

// A drive whose free space cannot be asked counts as not full, so the fault keeps the plainer
// reading of its code.
bool CSqliteFile::DriveFull() const
{
    VolumeSpace space;
    return !m_path.isEmpty() && QueryVolumeSpace(QFileInfo(m_path).absolutePath(), space)
        && space.availableBytes < kFullBelowBytes;
}

// Turns SQLite's code into a fault. Codes that a full drive can also cause are checked against the
// free space first, so that the operator hears the real cause.
DbFault CSqliteFile::FaultOf(const QSqlError& error) const
{
    bool ok = false;
    // The extended codes carry the primary one in their low byte.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    // An error without a numeric code did not come from SQLite's file handling and is put down to
    // the statement.
    if (!ok)
        return DbFault::Statement;
    // For example, the extended code 522 is 0x20A; its low byte 0x0A is 10, an input/output error.
    switch (code) {
    case kSqliteFull:
        return DbFault::Full;
    case kSqliteIoErr:
    case kSqliteNoMem:
        return DriveFull() ? DbFault::Full : DbFault::InputOutput;
    case kSqliteCantOpen:
        return DriveFull() ? DbFault::Full : DbFault::Denied;
    case kSqliteBusy:
    case kSqliteLocked:
        return DbFault::Busy;
    case kSqliteReadOnly:
        return DbFault::ReadOnly;
    case kSqlitePerm:
    case kSqliteAuth:
        return DbFault::Denied;
    case kSqliteCorrupt:
    case kSqliteNotADb:
        return DbFault::Damaged;
    default:
        return DbFault::Statement;
    }
}

// The caller holds m_mutex. On failure the connection name stays registered with Qt, so the caller
// must hand the connection to DropConnection.
bool CSqliteFile::OpenConnection(const QString& name, QSqlDatabase& db, DbFault* fault)
{
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(m_path);
    // SQLite waits up to 5000 ms for another connection's lock before it reports the file as busy;
    // the threads here each write through their own connection.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        if (fault)
            *fault = FaultOf(db.lastError());
        SetError(db.lastError().text(), false);
        return false;
    }
    QSqlQuery q(db);
    // This setting belongs to the connection and not to the file, so it is made at each opening.
    // The WAL mode set in CheckReadable is stored in the file and holds for later connections.
    q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    return true;
}

// None when the file reads as a database; the fault of the check otherwise.
// A check that fails for no cause of the drive is the file's: damage.
DbFault CSqliteFile::CheckReadable(QSqlDatabase& db)
{
    QSqlQuery q(db);
    // Reads the error while the query still holds it. A passing cause is handed on as it is, so a
    // busy or full drive does not get a good file moved aside.
    auto failed = [&] {
        const DbFault fault = FaultOf(q.lastError());
        SetError(q.lastError().text(), false);
        return CauseOf(fault) != FileCause::None ? fault : DbFault::Damaged;
    };
    // The first statement that makes SQLite read the file, so a file that is no database shows
    // itself here. The mode that comes back is not compared: a file that stays in another journal
    // mode passes as well.
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next())
        return failed();
    // Ends the statement, so that it holds no read lock while the next one runs.
    q.finish();
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next())
        return failed();
    const QString result = q.value(0).toString();
    q.finish();
    if (result != QLatin1String("ok")) {
        SetError(QStringLiteral("integrity check failed: ") + result, false);
        return DbFault::Damaged;
    }
    return DbFault::None;
}

// The order matters: Qt wants the queries and the database handle gone before removeDatabase, or
// it warns that the connection is still in use.
void CSqliteFile::DropConnection(ThreadConn* conn)
{
    qDeleteAll(conn->statements);
    conn->statements.clear();
    conn->db.close();
    conn->db = QSqlDatabase();
    QSqlDatabase::removeDatabase(conn->name);
}

// Returns true at once when the file is already open, and then leaves the folder as it was. False
// can mean that the file waits and is opened later by Retry; OpenFault tells the cause.
bool CSqliteFile::Open(const QString& programDir)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_open)
            return true;
        m_programDir = programDir;
        // Set before the try, so that Retry may go on trying after this one fails. Close clears
        // it.
        m_wanted = true;
        m_waitTold = false;
        m_movedAside.clear();
        if (!OpenLocked())
            return false;
    }
    // Runs after the block has released m_mutex: the owner's function runs statements, and these
    // lock m_mutex again in ConnectionOfThread.
    Prepare();
    return true;
}

// The caller holds m_mutex and has dropped its connection to the file. If the database itself
// cannot be renamed, nothing has been moved and the opening fails.
bool CSqliteFile::MoveAsideLocked()
{
    const QString aside = m_path + QStringLiteral(".corrupt-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
    if (!QFile::rename(m_path, aside)) {
        SetError(QStringLiteral("an unreadable database cannot be moved aside"));
        return false;
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        // The write-ahead log may hold committed rows that are not in the main file yet, so it
        // goes along under the new name and the fresh database does not meet it.
        const QString side = m_path + QLatin1String(suffix);
        if (QFile::exists(side))
            QFile::rename(side, aside + QLatin1String(suffix));
    }
    m_movedAside = aside;
    qWarning("database %s was unreadable (%s) and is kept as %s", qPrintable(m_path), qPrintable(m_error),
             qPrintable(aside));
    // Told after the login with the other damaged files.
    DamagedFiles::Note(m_path, aside);
    return true;
}

// The caller holds m_mutex. It connects and checks the file, and passes through the loop at most
// twice: a damaged file is moved aside in the first pass, and the second connects to a fresh one.
// Every way out sets m_openFault and m_waitingOpen, which decide whether Retry tries again.
bool CSqliteFile::OpenLocked()
{
    QDir dir(m_programDir);
    if (m_programDir.isEmpty() || !dir.cd(QStringLiteral("../User"))) {
        m_path.clear();
        m_openFault = DbFault::NoFolder;
        m_waitingOpen = false;
        SetError(QStringLiteral("the folder ../User of the program cannot be entered"));
        return false;
    }
    m_path = dir.absoluteFilePath(m_fileName);

    auto conn = std::make_unique<ThreadConn>();
    conn->name = m_baseName;
    DbFault fault = DbFault::None;
    bool movedNow = false;
    for (;;) {
        if (!OpenConnection(conn->name, conn->db, &fault)) {
            // Needed before any further try, which registers a connection under the same name.
            DropConnection(conn.get());
            // Opening reads nothing of the file: a failure is never its damage.
            return WaitLocked(fault == DbFault::Damaged ? DbFault::InputOutput : fault);
        }
        fault = CheckReadable(conn->db);
        if (fault == DbFault::None)
            break;
        DropConnection(conn.get());
        // Only damage justifies moving the file; any other fault goes to WaitLocked and leaves the
        // file in place.
        if (fault != DbFault::Damaged)
            return WaitLocked(fault);
        // Not a database, or it fails its check: moved aside once, and a
        // fresh one made in its place.
        if (movedNow) {
            SetError(QStringLiteral("a fresh database fails its check: ") + m_error);
            m_openFault = DbFault::Damaged;
            m_waitingOpen = false;
            return false;
        }
        if (!MoveAsideLocked()) {
            m_openFault = DbFault::Damaged;
            m_waitingOpen = false;
            return false;
        }
        movedNow = true;
    }
    // The connection that did the check becomes the one of the opening thread. It bears the plain
    // base name, while connections made later add "@" and the thread's serial.
    m_openerSerial = ThreadSerial();
    m_conns[m_openerSerial] = std::move(conn);
    m_openFault = DbFault::None;
    m_waitingOpen = false;
    {
        // Its owner's tables first (Prepare).
        std::lock_guard<std::mutex> lock(m_keptMutex);
        m_ready = false;
    }
    // Set after m_ready was cleared, so a writer that sees the file open also sees that its tables
    // are still to be made, and keeps its rows.
    m_open = true;
    if (m_waitTold)
        qWarning("database %s is opened", qPrintable(m_path));
    m_waitTold = false;
    return true;
}

// The file stays as it is for a fault that can pass: it waits to be opened.
// Any other fault of the opening is final.
bool CSqliteFile::WaitLocked(DbFault fault)
{
    m_openFault = fault;
    const FileCause cause = CauseOf(fault);
    if (cause == FileCause::None) {
        m_waitingOpen = false;
        SetError(QStringLiteral("the database cannot be opened: ") + m_error);
        return false;
    }
    m_waitingOpen = true;
    // Retry comes through here again at each failed try; the flag lets one spell of waiting be
    // told once.
    if (!m_waitTold) {
        m_waitTold = true;
        qWarning("database %s cannot be opened now (%s: %s): it is left as it is and opened once it can be",
                 qPrintable(m_path), CauseText(cause), qPrintable(m_error));
        // Told after the login with the files that could not be read: the
        // operator hears when it can be used again.
        DamagedFiles::NoteUnreadable(m_path, Tr("System.Database waits").arg(CauseWords(cause)));
        std::lock_guard<std::mutex> lock(m_keptMutex);
        // Marks the start as told, so KeepLocked does not tell the operator a second time and
        // WriteKept later tells them the end.
        m_keepingTold = true;
        if (!m_keeping)
            m_keepingCause = cause;
    }
    return false;
}

// Must run after the threads that use this file have stopped. Kept entries get a last chance
// before the connections go, and those still left are counted in the log and lost.
void CSqliteFile::Close()
{
    // What is kept goes in where it can; the end is the log's alone.
    if (m_open)
        WriteKept(false);
    {
        std::lock_guard<std::mutex> lock(m_keptMutex);
        if (!m_kept.empty())
            qWarning("database %s is closed with %zu entries that could not be written (%s): they are lost",
                     qPrintable(m_fileName), m_kept.size(), CauseText(m_keepingCause));
        m_kept.clear();
        m_keeping = false;
        m_keepingTold = false;
        m_notKept = 0;
        m_ready = false;
    }
    // Taken only now, because WriteKept runs statements that lock m_mutex themselves.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_conns)
        DropConnection(entry.second.get());
    m_conns.clear();
    m_open = false;
    m_wanted = false;
    m_waitingOpen = false;
}

// To be called by the thread itself before it ends, since its own serial is the key. Serials are
// not reused, so a connection left behind would stay until Close. A thread that runs a statement
// afterwards gets a new connection.
void CSqliteFile::ReleaseThreadConnection()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_conns.find(ThreadSerial());
    if (it == m_conns.end())
        return;
    DropConnection(it->second.get());
    m_conns.erase(it);
}

// Gives the calling thread's connection, made on first use, or null when the file is not open or
// cannot be connected. m_conns owns it; the pointer stays good after the lock is released, until
// ReleaseThreadConnection or Close drops it.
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
    if (!OpenConnection(conn->name, conn->db, nullptr)) {
        DropConnection(conn.get());
        return nullptr;
    }
    ThreadConn* raw = conn.get();
    m_conns[serial] = std::move(conn);
    return raw;
}

// Gives a prepared statement that stays with the connection and is found again by its full text.
// Values therefore belong in the binds: written into the text, they would add another statement at
// each call.
QSqlQuery* CSqliteFile::Statement(ThreadConn* conn, const QString& sql)
{
    auto it = conn->statements.find(sql);
    if (it != conn->statements.end())
        return it.value();
    auto* q = new QSqlQuery(conn->db);
    q->setForwardOnly(true);
    if (!q->prepare(sql)) {
        // The statements belong to the calling thread and need no lock, but m_error is shared by
        // all threads.
        std::lock_guard<std::mutex> lock(m_mutex);
        SetError(q->lastError().text());
        delete q;
        return nullptr;
    }
    conn->statements.insert(sql, q);
    return q;
}

// Runs one statement on the calling thread's connection and hands each row to `rows`. That
// function must not run the same SQL again through this object: it would get the very query whose
// rows are being read.
bool CSqliteFile::Exec(const QString& sql, const QVariantList& binds,
                       const std::function<void(const QSqlQuery&)>& rows, DbFault* fault)
{
    // A file that waits to be opened, or for its owner's tables, is tried
    // first when a try is due.
    if (!m_preparing && (m_waitingOpen || (m_open && !m_ready)))
        Retry();
    ThreadConn* conn = ConnectionOfThread();
    if (!conn) {
        if (fault)
            *fault = NotOpenFault();
        return false;
    }
    auto failed = [&](const QSqlQuery& q) {
        if (fault)
            *fault = FaultOf(q.lastError());
        return false;
    };
    if (IsDefinition(sql)) {
        // Schema statements are not kept: they run rarely and change what the
        // kept statements see.
        QSqlQuery q(conn->db);
        if (!q.prepare(sql))
            return failed(q);
        for (int i = 0; i < binds.size(); ++i)
            q.bindValue(i, binds[i]);
        if (!q.exec())
            return failed(q);
        if (rows) {
            while (q.next())
                rows(q);
        }
        return true;
    }
    QSqlQuery* q = Statement(conn, sql);
    if (!q) {
        if (fault)
            *fault = DbFault::Statement;
        return false;
    }
    // Positions count from 0 in the order of the question marks in the text.
    for (int i = 0; i < binds.size(); ++i)
        q->bindValue(i, binds[i]);
    if (!q->exec()) {
        failed(*q);
        q->finish();
        return false;
    }
    if (rows) {
        while (q->next())
            rows(*q);
    }
    // Resets the kept statement, so that between uses it holds no read lock on the file.
    q->finish();
    return true;
}

// For a file that waits, gives the fault it waits for, which lets ExecOrKeep keep the row. For a
// closed file, or one whose opening failed for good, it gives Statement, and nothing is kept.
DbFault CSqliteFile::NotOpenFault() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waitingOpen ? m_openFault : DbFault::Statement;
}

// Writes all the statements or none. Exec looks up the same connection by the calling thread,
// which is what puts its statements inside the transaction begun here.
bool CSqliteFile::ExecBatch(const std::vector<std::pair<QString, QVariantList>>& statements, DbFault* fault)
{
    ThreadConn* conn = ConnectionOfThread();
    if (!conn) {
        if (fault)
            *fault = NotOpenFault();
        return false;
    }
    // The transaction's own statements run as statements: their failures
    // keep SQLite's code (a full drive refuses the commit).
    QSqlQuery control(conn->db);
    auto failed = [&]() {
        if (fault)
            *fault = FaultOf(control.lastError());
        return false;
    };
    if (!control.exec(QStringLiteral("BEGIN")))
        return failed();
    for (const auto& st : statements) {
        // Exec has set the fault already, so running the ROLLBACK through `control` loses nothing.
        if (!Exec(st.first, st.second, nullptr, fault)) {
            control.exec(QStringLiteral("ROLLBACK"));
            return false;
        }
    }
    if (!control.exec(QStringLiteral("COMMIT"))) {
        // Reads the commit's error first. A refused COMMIT can leave the transaction open, and the
        // next BEGIN on this connection would then fail, so it is rolled back.
        failed();
        QSqlQuery(conn->db).exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    return true;
}

// The name is bound as a value and must come without quotes. A failed search also gives false;
// MakeTables then tries the CREATE and gets the fault from that.
bool CSqliteFile::TableExists(const QString& table)
{
    bool found = false;
    Exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"),
         {table}, [&](const QSqlQuery&) { found = true; });
    return found;
}

// --- what waits for a fault to pass -----------------------------------------

void CSqliteFile::SetKeptLimit(size_t limit)
{
    std::lock_guard<std::mutex> lock(m_keptMutex);
    m_keptLimit = limit;
}

size_t CSqliteFile::KeptCount() const
{
    std::lock_guard<std::mutex> lock(m_keptMutex);
    return m_kept.size();
}

// The function runs on whichever thread opens or retries the file, with neither m_mutex nor
// m_keptMutex held, so it may use Exec.
void CSqliteFile::SetPrepare(std::function<DbFault()> prepare)
{
    std::lock_guard<std::mutex> lock(m_keptMutex);
    m_prepare = std::move(prepare);
}

// Has the owner make its tables and sets m_ready by the result. While m_ready is false, ExecOrKeep
// keeps rows instead of writing them into tables that may not exist.
DbFault CSqliteFile::Prepare()
{
    std::function<DbFault()> prepare;
    {
        std::lock_guard<std::mutex> lock(m_keptMutex);
        prepare = m_prepare;
    }
    if (!m_open)
        return NotOpenFault();
    // The owner's statements come through Exec, which starts a try while the file is not ready;
    // the flag stops that circle.
    m_preparing = true;
    const DbFault fault = prepare ? prepare() : DbFault::None;
    m_preparing = false;
    const FileCause cause = CauseOf(fault);
    std::lock_guard<std::mutex> lock(m_keptMutex);
    const bool wasReady = m_ready;
    // A fault without a passing cause also counts as ready: waiting would not cure it, and later
    // statements then report their own failure.
    m_ready = cause == FileCause::None;
    if (!m_ready) {
        if (!m_keeping)
            m_keepingCause = cause;
        if (wasReady || !m_prepareTold)
            qWarning("database %s: its tables cannot be made now (%s); what is written to it is kept until they "
                     "can be",
                     qPrintable(m_fileName), CauseText(cause));
        m_prepareTold = true;
    } else {
        m_prepareTold = false;
    }
    return fault;
}

void CSqliteFile::SetTell(std::function<void(const QString&)> tell)
{
    std::lock_guard<std::mutex> lock(m_keptMutex);
    m_tell = std::move(tell);
}

// Called without m_keptMutex, and copies the function before calling it, so a receiver that writes
// to this database again does not block itself. Callers gather their texts under the lock and hand
// them over after it.
void CSqliteFile::Tell(const QStringList& texts)
{
    std::function<void(const QString&)> tell;
    {
        std::lock_guard<std::mutex> lock(m_keptMutex);
        tell = m_tell;
    }
    if (!tell)
        return;
    for (const QString& text : texts)
        tell(text);
}

// The caller holds m_keptMutex. Only the first lost entry of a spell is logged and told; the rest
// raise the count and move the end time, and WriteKept reports both at the end.
void CSqliteFile::NotKeptLocked(QStringList& tell)
{
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    if (m_notKept++ == 0) {
        m_firstNotKept = now;
        qWarning("database %s still cannot be written (%s): %zu entries are kept; from now on what is written to it "
                 "is not kept until it can be written again",
                 qPrintable(m_fileName), CauseText(m_keepingCause), m_keptLimit);
        if (m_tell)
            tell << Tr("System.Database entries not kept").arg(m_fileName, CauseWords(m_keepingCause));
    }
    m_lastNotKept = now;
}

// The caller holds m_keptMutex and passes the gathered texts to Tell after releasing it. The first
// entry with a cause starts the keeping and its messages.
CSqliteFile::Write CSqliteFile::KeepLocked(std::pair<QString, QVariantList> statement, FileCause cause,
                                           QStringList& tell)
{
    if (!m_keeping && cause == FileCause::None) {
        // Behind a try that opens the file or writes what is kept: no fault
        // of its own to tell.
        m_keeping = true;
    } else if (!m_keeping) {
        m_keeping = true;
        m_keepingCause = cause;
        qWarning("database %s cannot be written now (%s): what is written to it is kept until it can be, at most "
                 "%zu entries",
                 qPrintable(m_fileName), CauseText(cause), m_keptLimit);
        if (!m_keepingTold && m_tell) {
            m_keepingTold = true;
            tell << Tr("System.Database cannot be written").arg(m_fileName, CauseWords(cause));
        }
    }
    // The oldest entries win. With a limit of 3 and three entries kept, the fourth is counted in
    // m_notKept and dropped, and the three stay in their order.
    if (m_kept.size() >= m_keptLimit) {
        NotKeptLocked(tell);
        return Write::NotKept;
    }
    m_kept.push_back(std::move(statement));
    return Write::Kept;
}

// The way in for rows that must outlast a passing fault. Written means the row is in the file,
// Kept that it waits in memory, NotKept that the list was full, and Failed that the statement
// itself was refused and trying again would not help.
CSqliteFile::Write CSqliteFile::ExecOrKeep(const QString& sql, const QVariantList& binds)
{
    Retry();
    QStringList tell;
    Write result = Write::Written;
    {
        // Behind what is kept: written in their order. Into a file that
        // waits, or whose tables wait for room: kept.
        std::lock_guard<std::mutex> lock(m_keptMutex);
        // A new row may not overtake older ones, so it joins the list even if the file could be
        // written at this moment.
        if (!m_kept.empty() || m_writingKept)
            result = KeepLocked({sql, binds}, m_keeping ? m_keepingCause : FileCause::None, tell);
        else if (!m_ready && (m_open || m_waitingOpen))
            result = KeepLocked({sql, binds}, m_keepingCause, tell);
    }
    if (result == Write::Written) {
        // The row goes straight to the file. Only a fault that can pass leads to keeping it; the
        // lock is taken again then, because it was not held during the write.
        DbFault fault = DbFault::None;
        if (Exec(sql, binds, nullptr, &fault))
            return Write::Written;
        if (CauseOf(fault) == FileCause::None)
            return Write::Failed;
        std::lock_guard<std::mutex> lock(m_keptMutex);
        result = KeepLocked({sql, binds}, CauseOf(fault), tell);
    }
    Tell(tell);
    return result;
}

// Brings the file back step by step: open it, have its tables made, write what is kept. Each step
// runs only if the one before succeeded. With nothing outstanding it returns at once, so it is
// cheap before each write.
void CSqliteFile::Retry(bool now)
{
    if (!m_waitingOpen) {
        if (!m_open)
            return;
        std::lock_guard<std::mutex> lock(m_keptMutex);
        if (m_ready && m_kept.empty())
            return;
    }
    // One try at a time; a statement that comes meanwhile does not wait for
    // it, a try asked for now does.
    if (now) {
        std::unique_lock<std::mutex> lock(m_tryMutex);
        // exchange both tests and claims the try: the wait ends for the one caller that turns
        // m_trying from false to true. Every way out after this must call EndTry, or later tries
        // would never start.
        m_tryDone.wait(lock, [this] { return !m_trying.exchange(true); });
    } else if (m_trying.exchange(true)) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_keptMutex);
        const auto clock = std::chrono::steady_clock::now();
        // An ordinary call before the due time gives its claim back. A try asked for with `now`
        // goes ahead, and it too moves the next due time.
        if (!now && clock < m_nextTry) {
            EndTry();
            return;
        }
        m_nextTry = clock + std::chrono::milliseconds(qMax(0, m_retryMs.load()));
    }
    if (m_waitingOpen) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Checked again under m_mutex, since Open or Close may have run since the first look.
        if (!m_open && m_wanted && m_waitingOpen)
            OpenLocked();
    }
    bool ready = false;
    {
        std::lock_guard<std::mutex> lock(m_keptMutex);
        ready = m_ready;
    }
    if (m_open && !ready)
        ready = CauseOf(Prepare()) == FileCause::None;
    if (m_open && ready)
        WriteKept();
    EndTry();
}

void CSqliteFile::EndTry()
{
    {
        // The flag changes under the mutex of the waiting side. Otherwise a caller that had just
        // seen it true could miss the notice and sleep on.
        std::lock_guard<std::mutex> lock(m_tryMutex);
        m_trying = false;
    }
    m_tryDone.notify_all();
}

// Writes what is kept in one transaction. A statement that fails for itself
// (its table dropped meanwhile) is dropped with a line of the log, the
// others go one by one. Once nothing is kept, the keeping ends: the log and
// the operator (when told of it) hear how it went.
bool CSqliteFile::WriteKept(bool tellOperator)
{
    // Goes round until the list is empty: entries that arrive while a batch is being written queue
    // up behind it and form the next batch.
    for (;;) {
        Statements batch;
        {
            std::lock_guard<std::mutex> lock(m_keptMutex);
            if (m_writingKept)
                return false;
            if (m_kept.empty())
                break;
            // Stays set while the batch is out of the list, so that ExecOrKeep does not take the
            // empty list as leave to write ahead of it.
            m_writingKept = true;
            batch.assign(std::make_move_iterator(m_kept.begin()), std::make_move_iterator(m_kept.end()));
            m_kept.clear();
        }
        DbFault fault = DbFault::None;
        size_t done = batch.size(); // written or dropped
        size_t dropped = 0;
        if (!ExecBatch(batch, &fault)) {
            // The failed transaction was rolled back, so none of the batch is in the file and
            // going through it again doubles nothing.
            done = 0;
            if (CauseOf(fault) == FileCause::None) {
                // Suppose five entries: 0 and 1 are written, 2 is refused for itself and the drive
                // is full at 3. The loop stops with done 3 and dropped 1, so 2 count as written
                // and entries 3 and 4 go back.
                for (; done < batch.size(); ++done) {
                    DbFault one = DbFault::None;
                    if (Exec(batch[done].first, batch[done].second, nullptr, &one))
                        continue;
                    if (CauseOf(one) != FileCause::None)
                        break;
                    ++dropped;
                    qWarning("database %s: a kept entry cannot be written for itself and is dropped",
                             qPrintable(m_fileName));
                }
            }
        }
        QStringList tell;
        {
            std::lock_guard<std::mutex> lock(m_keptMutex);
            m_writingKept = false;
            m_keptWritten += done - dropped;
            if (done < batch.size()) {
                // The rest goes in front of what arrived meanwhile, which keeps the order of
                // writing.
                m_kept.insert(m_kept.begin(), std::make_move_iterator(batch.begin() + long(done)),
                              std::make_move_iterator(batch.end()));
                // What came meanwhile beyond the limit is not kept.
                while (m_kept.size() > m_keptLimit) {
                    // Cut from the back, so the newest entries are given up, as in KeepLocked.
                    m_kept.pop_back();
                    NotKeptLocked(tell);
                }
            }
        }
        if (done < batch.size()) {
            Tell(tell);
            return false;
        }
    }
    QStringList tell;
    {
        std::lock_guard<std::mutex> lock(m_keptMutex);
        // Without a spell of keeping, and with nothing told to the operator, there is no end to
        // report.
        if (!m_keeping && !m_keepingTold)
            return true;
        const QString written = QString::number(m_keptWritten);
        if (m_keeping)
            qWarning("database %s can be written again: %s kept entries are written", qPrintable(m_fileName),
                     qPrintable(written));
        if (m_notKept > 0)
            qWarning("database %s: %zu entries from %s to %s could not be kept", qPrintable(m_fileName), m_notKept,
                     qPrintable(LogTimeText(m_firstNotKept)), qPrintable(LogTimeText(m_lastNotKept)));
        // The operator hears the end of what they heard the start of.
        if (m_keepingTold && tellOperator && m_tell) {
            // The case with nothing written arises when the operator was told that the file waits,
            // but no entry came in before it was opened.
            if (m_notKept > 0)
                tell << Tr("System.Database written again, some not kept")
                            .arg(m_fileName, written, QString::number(m_notKept), LogTimeText(m_firstNotKept),
                                 LogTimeText(m_lastNotKept));
            else if (m_keptWritten == 1)
                tell << Tr("System.Database written again, one").arg(m_fileName);
            else if (m_keptWritten > 0)
                tell << Tr("System.Database written again").arg(m_fileName, written);
            else
                tell << Tr("System.Database usable again").arg(m_fileName);
        }
        // Clears the counts, so the next spell starts with its own messages and numbers.
        m_keeping = false;
        m_keepingTold = false;
        m_notKept = 0;
        m_keptWritten = 0;
    }
    Tell(tell);
    return true;
}

// ---------------------------------------------------------------------------
// LogDb

LogDb::LogDb(const QString& connectionName)
    : m_file(connectionName, QStringLiteral("ProcessInfo.db"))
    , m_batchThread(new CMyThread)
    , m_purgeThread(new CMyThread)
{
    // The user's tables, made at every opening (also one that waited for
    // room) before what was kept goes in.
    m_file.SetPrepare([this] { return MakeTables(); });
}

// The threads stop before the file closes: the batch writer's last flush still needs it open, and
// both threads use m_file and the hooks.
LogDb::~LogDb()
{
    StopPurge();
    StopBatchWriter();
    Close();
    delete m_purgeThread;
    delete m_batchThread;
}

// To be set before the threads start, because they read m_hooks without a lock.
void LogDb::SetHooks(const LogDbHooks& hooks)
{
    m_hooks = hooks;
    m_file.SetTell(hooks.tell);
}

// Takes effect at the next Open that finds the file closed.
void LogDb::SetProgramDir(const QString& dir)
{
    m_programDir = dir;
}

QString LogDb::UserName() const
{
    return m_hooks.userName ? m_hooks.userName() : QString();
}

// An empty user stands for the current one. The name becomes part of the table name, so the result
// is quoted and any character in it is allowed.
QString LogDb::AlarmTable(const QString& user) const
{
    return CSqliteFile::QuoteIdentifier((user.isEmpty() ? UserName() : user) + QStringLiteral("alarm"));
}

// The suffix is part of the table names in files already written; with another spelling their rows
// would no longer be found.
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
    // Started even when the opening failed, since the purge loop calls Retry and so opens a
    // waiting file later.
    StartPurge();
    return ok;
}

// Goes through Prepare instead of calling MakeTables itself, so that m_ready follows the result.
// The tables are those of the user the hook names at that moment.
void LogDb::CreateTables()
{
    m_file.Prepare();
}

// Runs as the prepare function of m_file. It stops at the first table that cannot be made and
// returns that fault, which decides whether rows are kept.
DbFault LogDb::MakeTables()
{
    const QString user = UserName();
    const QString alarm = AlarmTable(user);
    const QString oper = OperationTable(user);
    // Each CREATE TABLE where its table is missing: a second login finds
    // them and keeps their rows.
    const std::pair<QString, QString> tables[] = {
        {user + QStringLiteral("alarm"),
         QStringLiteral("CREATE TABLE %1(id INTEGER PRIMARY KEY AUTOINCREMENT, devID INTEGER NOT NULL, "
                        "channelNo INTEGER NOT NULL, alarmType INTEGER NOT NULL, receiveTime datetime)")
             .arg(alarm)},
        {user + QStringLiteral("operater"),
         QStringLiteral("CREATE TABLE %1(id INTEGER PRIMARY KEY AUTOINCREMENT, receiveTime datetime, "
                        "description VARCHAR(256) NOT NULL)")
             .arg(oper)},
    };
    for (const auto& table : tables) {
        DbFault fault = DbFault::None;
        // TableExists takes the bare name, while the CREATE text holds the quoted one.
        if (!m_file.TableExists(table.first) && !m_file.Exec(table.second, {}, nullptr, &fault))
            return fault;
    }
    // Time indexes serve the searches and the daily purge.
    m_file.Exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(receiveTime)")
                    .arg(CSqliteFile::QuoteIdentifier(user + QStringLiteral("alarm_time")), alarm));
    m_file.Exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(receiveTime)")
                    .arg(CSqliteFile::QuoteIdentifier(user + QStringLiteral("operater_time")), oper));
    return DbFault::None;
}

// True only when the row is in the file; a row kept for later gives false as well.
bool LogDb::InsertAlarm(AlarmNotice notice)
{
    return m_file.ExecOrKeep(QStringLiteral("INSERT INTO %1(devID,channelNo,alarmType,receiveTime)VALUES(?,?,?,?)")
                           .arg(AlarmTable(QString())),
                           {qint64(uint32_t(notice.device)), int(notice.channel), int(notice.alarmType),
                            LogTimeText(uint32_t(notice.time))})
        == CSqliteFile::Write::Written;
}

bool LogDb::DeleteAlarmsOfDevice(int32_t device)
{
    // The device number is widened without its sign, as in InsertAlarm: -1 is stored as
    // 4294967295, and a plain conversion would not match it.
    return m_file.Exec(QStringLiteral("DELETE from %1 where devID=?").arg(AlarmTable(QString())),
                       {qint64(uint32_t(device))});
}

// Rows have no identity beyond these four values, so two equal alarms within one second are both
// deleted.
bool LogDb::DeleteAlarm(AlarmNotice notice)
{
    return m_file.Exec(QStringLiteral("DELETE from %1 where devID=? and channelNo=? and alarmType=? and receiveTime=?")
                           .arg(AlarmTable(QString())),
                       {qint64(uint32_t(notice.device)), int(notice.channel), int(notice.alarmType),
                        LogTimeText(uint32_t(notice.time))});
}

bool LogDb::DeleteOperationsAt(int64_t time)
{
    // Matches by the text of the second and so deletes every operation logged in it.
    return m_file.Exec(QStringLiteral("DELETE from %1 where receiveTime=?").arg(OperationTable(QString())),
                       {LogTimeText(uint32_t(time))});
}

namespace {

// Of the rows a selection (which takes "id" and "receiveTime") finds, the
// newest "limit ?" ones, handed out oldest first: a caller that puts each
// row on top of its list shows the newest on top.
QString NewestRows(const QString& select, const QString& columns)
{
    // With rows 1 to 5 and a limit of 2, the inner part picks 5 and 4 and the outer one hands out
    // 4, then 5. The id orders rows of the same second. The limit is the last question mark, so
    // callers bind it last. Both texts are filled in by one arg call, so a "%1" in a user's name
    // is not taken for a place to fill.
    return QStringLiteral("SELECT %1 from (%2 ORDER BY receiveTime DESC, id DESC limit ?) "
                          "ORDER BY receiveTime ASC, id ASC")
        .arg(columns, select);
}

} // namespace

// Fills `out`, which must have room for maxRows entries, and gives their number, or -1 for bad
// input or a failed search. The start belongs to the range and the end does not, so ranges that
// follow each other share no row.
int LogDb::QueryAlarms(AlarmLogQuery query, AlarmNotice* out)
{
    if (!out || query.device < 0)
        return -1;
    // SQLite takes a negative limit as no limit at all, so it is raised to 0 here.
    const int32_t maxRows = qMax(0, query.maxRows);
    const QString table = AlarmTable(query.user);
    QVariantList binds{LogTimeText(query.start), LogTimeText(query.end), query.alarmType};
    QString sql = QStringLiteral("SELECT id,devID,channelNo,alarmType,receiveTime from %1 where receiveTime>=? "
                                 "and receiveTime <? and alarmType = ?").arg(table);
    // For these alarm types, or with channel -1, the channel is left out of the search.
    const bool wholeDevice = query.channel == -1 || query.alarmType == ALARM_DISK_FULL
        || query.alarmType == ALARM_DISK_ERROR || query.alarmType == ALARM_DISCONNECT;
    // Device 0 searches all devices, and the channel is then ignored. Each condition adds its
    // value right after its question mark, which keeps the two in step.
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
        // Brought to 32 bits as at the insert; a time that cannot be read, -1, comes out as
        // 4294967295.
        n.time = int64_t(uint32_t(LogTimeFromText(q.value(3).toString())));
    });
    return ok ? count : -1;
}

bool LogDb::InsertOperation(OperationLogEntry entry)
{
    // An entry without a notice is stored with time 0, the start of the Unix epoch in local time.
    const int64_t t = entry.notice ? entry.notice->time : 0;
    // strnlen stops at the end of the field, so a text that fills it without a closing zero is not
    // read beyond it.
    const QByteArray text(entry.text, int(strnlen(entry.text, sizeof(entry.text))));
    return m_file.ExecOrKeep(QStringLiteral("INSERT INTO %1(receiveTime , description)VALUES(?,?)")
                                 .arg(OperationTable(QString())),
                             {LogTimeText(uint32_t(t)), QString::fromUtf8(text)})
        == CSqliteFile::Write::Written;
}

// The entries in `out` are read as well as filled: each `notice` must be null or point to a notice
// that takes the time. With null only the text is handed over.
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

// The names are built here and not by AlarmTable, which would turn an empty user into the current
// one. SQLite removes the indexes together with their tables.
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
    // Cleared before the start, so that a thread started again after StopPurge does not end at
    // once.
    m_purgeStop = false;
    m_purgeThread->SetThreadFunc(&LogDb::PurgeThreadFunc, this);
    m_purgeThread->start(QThread::InheritPriority);
}

void LogDb::StopPurge()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        // Set under the mutex SleepTick waits with, so the change cannot fall between its test and
        // its sleep and go unnoticed for a whole tick.
        m_purgeStop = true;
    }
    // Both threads sleep on m_wake, so all are woken; the one not asked to stop finds its own flag
    // unset and sleeps on.
    m_wake.notify_all();
    m_purgeThread->wait();
}

void LogDb::PurgeThreadFunc(void* self)
{
    static_cast<LogDb*>(self)->PurgeLoop();
}

// Gives true after a full tick and false once a stop is asked for, at once if that was before the
// call.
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
        // A log that waits for room is opened, and what is kept written,
        // once it can be.
        m_file.Retry();
        // Counts 1 to 9 sleep one tick each and the tenth runs the check, so nine ticks lie
        // between two checks.
        ++counter;
        if (counter < 10) {
            SleepTick(m_purgeStop, m_purgeTickMs);
            continue;
        }
        counter = 0;
        RunPurgeCheck();
    }
    // Has to happen on this thread, whose serial finds the connection.
    m_file.ReleaseThreadConnection();
}

// Deletes old rows of the current user at most about once a day; true means that the deletes were
// run, not that they found rows.
bool LogDb::RunPurgeCheck()
{
    const int alarmDays = KeepDays(m_hooks.alarmKeepDays);
    const int systemDays = KeepDays(m_hooks.systemKeepDays);
    const int64_t now = Now();
    const uint32_t now32 = uint32_t(now);
    // With a last purge at 1000, the next runs from 87401 on. If the clock was set back to 900,
    // the unsigned difference wraps to 4294967196 and the purge also runs, instead of waiting for
    // the old time to return.
    if (uint32_t(now32 - m_lastPurge.load()) <= 86400u)
        return false;
    const QDateTime local = QDateTime::fromSecsSinceEpoch(now);
    // Must give the same form as LogTimeText, because the rows are compared as text. addDays
    // counts calendar days and keeps the time of day across a clock change.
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

// Counts neither a batch that FlushBatch is writing just now nor the entries kept by m_file.
size_t LogDb::QueuedCount() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.size();
}

// Takes the whole queue out first, so that callers can go on queueing while the file is written.
// True means that nothing is left from that batch, also when it was empty.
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
    // The transaction wrote nothing, and ExecBatch left the batch unchanged. It goes back in front
    // of newer rows, so the order holds.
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

// To be called before the file is closed, as the thread writes its last rows on the way out.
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
            // With the last batch at 1000, a queue is due from 1031 on. A failed flush leaves
            // m_lastBatch alone, so the next tick tries again.
            due = !m_queue.empty() && uint32_t(uint32_t(Now()) - m_lastBatch) > 30u;
        }
        if (due)
            FlushBatch();
    }
    // Rows queued before the stop are written, not dropped.
    FlushBatch();
    // Comes after the last flush, which would otherwise make a new connection for this thread.
    m_file.ReleaseThreadConnection();
}
