/*
 * Keeps one database row for each recording or snapshot, answers searches from those rows and
 * frees disk space by deleting the oldest files together with their rows. StorageDb holds the SQL,
 * and CStorageIndex picks the table and drive for it, checks results against the disk and owns two
 * threads. The recycling thread runs passes while the request counters differ from the served
 * ones; the other thread retries rows that could not be written and ends when none are left.
 * Hooks, target and counters are shared under m_mutex, the retry thread's state under a mutex of
 * its own. Hooks are copied under the lock and called outside it.
 */
#include "core/StorageIndex.h"

#include "core/AppContext.h"
#include "core/Conversion.h"
#include "core/DataManager.h"
#include "core/LogicMsg.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

CStorageIndex* CStorageIndex::s_instance = nullptr;

namespace {

// The rows one pass fetches at most, also the size of its array on the stack. When 23 files must
// go before there is room, two passes remove ten each and return More, and the third removes three
// and returns Room.
const int kRecyclePassRows = 10;

// The length is bounded by the field's size, so a field filled to its last byte without a
// terminator is not read past its end.
QString BoundedText(const char* text, size_t size)
{
    return QString::fromUtf8(text, int(strnlen(text, size)));
}

// Stores the path as UTF-8 cut to at most 255 bytes, always terminated. Taking the array by
// reference lets only a field of exactly 256 bytes be passed.
void CopyPath(char (&dst)[256], const QString& src)
{
    const QByteArray bytes = src.toUtf8();
    int n = qMin(bytes.size(), 255);
    if (n < bytes.size()) {
        // Steps back while the first byte left out is a continuation byte, so no character is cut
        // in half. With a three-byte character at bytes 254 to 256, n goes from 255 to 254 and the
        // whole character is dropped.
        while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(dst, bytes.constData(), size_t(n));
    dst[n] = '\0';
}

// The disk rule of the client (Conversion.h): the drive of a path is the mount
// point of its file system; a missing drive reports no space.
QString DefaultDriveKey(const QString& path)
{
    return DriveKey(path);
}

int DefaultCheckDiskSpace(const QString& path, quint64 minMiB)
{
    // Clamped before the cast: a minimum of 4294967296 would otherwise wrap to 0 and every drive
    // would seem to have room.
    return CheckDiskSpace(path, unsigned(qMin<quint64>(minMiB, 0xFFFFFFFFu)));
}

// A GLOB pattern that matches the text itself: each wildcard character of
// the text stands in a bracket of its own.
QString GlobLiteral(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        // A closing bracket needs no care, since outside a bracket expression GLOB takes it as
        // itself: "rec[1]" becomes "rec[[]1]". Without this, a folder name with such characters
        // would match other folders' files.
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[')) {
            out += QLatin1Char('[');
            out += c;
            out += QLatin1Char(']');
        } else {
            out += c;
        }
    }
    return out;
}

// RowToInfo reads these columns by position, so the order here and its value() numbers must change
// together.
const char* kColumns = "devID,ip,channelNo,startTime,endTime,recordType,filesize,fileDriver,filePath";

// Clears the record first, so fields without a column here come back as zero. The address is not
// filled from the row's ip, and pictureFlag is left for Search to set.
void RowToInfo(const QSqlQuery& q, RecordFileInfo& info)
{
    std::memset(&info, 0, sizeof(info));
    // Device ids are stored as unsigned numbers and narrowed again here: an id of -1 is stored as
    // 4294967295 and comes back as -1. Select binds the id in the same way, or such a device's
    // rows would not be found.
    info.deviceId = int32_t(q.value(0).toLongLong());
    info.localFlag = 1;
    info.channel = uint8_t(q.value(2).toInt());
    info.startTime = int32_t(q.value(3).toLongLong());
    info.endTime = int32_t(q.value(4).toLongLong());
    info.recordType = uint8_t(q.value(5).toInt());
    info.sizeKiB = int32_t(q.value(6).toLongLong());
    CopyPath(info.fileName, q.value(8).toString());
}

} // namespace

// ---------------------------------------------------------------------------
// StorageDb

StorageDb::StorageDb(const QString& connectionName)
    : m_file(connectionName, QStringLiteral("StoryageInfo.db"))
{
}

QString StorageDb::TableName(int kind)
{
    switch (kind) {
    case 1: return QStringLiteral("TimeRecord");
    case 2: return QStringLiteral("Picture");
    default: return QStringLiteral("ManualRecord");
    }
}

bool StorageDb::Open(const QString& programDir)
{
    return m_file.Open(programDir);
}

void StorageDb::Close()
{
    m_file.Close();
}

// The table statement has no IF NOT EXISTS and fails on a table that is there, which is why
// MakeTables asks TableExists first. Only its result is returned: an index that cannot be made
// costs speed, not rows.
bool StorageDb::CreateTable(int kind, DbFault* fault)
{
    const QString table = TableName(kind);
    const bool ok = m_file.Exec(
        QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY AUTOINCREMENT,devID INTEGER NOT NULL, ip VARCHAR(256) NOT NULL,"
                       "channelNo INTEGER NOT NULL, startTime INTEGER NOT NULL, endTime INTEGER NOT NULL, "
                       "recordType INTEGER NOT NULL, filesize INTEGER NOT NULL, fileDriver VARCHAR(256) NOT NULL,"
                       "filePath VARCHAR(256) NOT NULL)")
            .arg(CSqliteFile::QuoteIdentifier(table)),
        {}, nullptr, fault);
    // Indexes for the searches, the deletes by path and the drive selection.
    m_file.Exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(devID,channelNo,recordType)")
                    .arg(CSqliteFile::QuoteIdentifier(table + QStringLiteral("_dev")), CSqliteFile::QuoteIdentifier(table)));
    m_file.Exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(filePath)")
                    .arg(CSqliteFile::QuoteIdentifier(table + QStringLiteral("_path")), CSqliteFile::QuoteIdentifier(table)));
    return ok;
}

// Stops at the first table that cannot be made and returns its fault. Tables made before it are
// found by TableExists on the next call and passed over, so the call can be repeated.
DbFault StorageDb::MakeTables()
{
    // Timed recordings are searched (normal, alarm, motion) as the manual
    // ones: the table exists beside the others.
    for (int kind : {0, 1, 2}) {
        DbFault fault = DbFault::None;
        if (!TableExists(kind) && !CreateTable(kind, &fault))
            return fault;
    }
    return DbFault::None;
}

bool StorageDb::TableExists(int kind)
{
    return m_file.TableExists(TableName(kind));
}

// Finds recordings that overlap the asked period, not only those inside it: for 100 to 200, one
// from 50 to 120 matches and one from 201 to 300 does not. The rows come in no promised order.
// Returns the number of rows written to out, or -1 for a null out or a failed statement; out must
// have room for maxEntries records.
int StorageDb::Select(int kind, const RecordQuery& query, RecordFileInfo* out)
{
    if (!out)
        return -1;
    // SQLite takes a negative limit as no limit at all, so a negative count is made 0 here.
    const int maxRows = qMax(0, query.maxEntries);
    int count = 0;
    const bool ok = m_file.Exec(
        QStringLiteral("SELECT %1 from %2 where devID = ? and channelNo = ? and recordType=? and startTime<=? "
                       "and endTime>= ? limit ?")
            .arg(QLatin1String(kColumns), CSqliteFile::QuoteIdentifier(TableName(kind))),
        {qint64(uint32_t(query.deviceId)), query.channel, query.recordType, qint64(uint32_t(query.endTime)),
         qint64(uint32_t(query.startTime)), maxRows},
        [&](const QSqlQuery& q) {
            if (count < maxRows)
                RowToInfo(q, out[count++]);
        });
    return ok ? count : -1;
}

// Oldest means first inserted: AUTOINCREMENT ids grow and are not used again, so ordering by id
// follows the order of insertion, whatever the start times say.
int StorageDb::SelectByDrive(int kind, const QString& drive, int maxRows, RecordFileInfo* out)
{
    if (!out)
        return -1;
    maxRows = qMax(0, maxRows);
    int count = 0;
    const bool ok = m_file.Exec(
        QStringLiteral("SELECT %1 from %2 where fileDriver = ? order by id limit ?")
            .arg(QLatin1String(kColumns), CSqliteFile::QuoteIdentifier(TableName(kind))),
        {drive, maxRows}, [&](const QSqlQuery& q) {
            if (count < maxRows)
                RowToInfo(q, out[count++]);
        });
    return ok ? count : -1;
}

int StorageDb::SelectInFolder(int kind, const QString& drive, const QString& folder, int maxRows, RecordFileInfo* out,
                              RecordLayout layout)
{
    if (!out)
        return -1;
    const QString clean = QDir::cleanPath(folder);
    // An empty folder would turn into the prefix "/" and match files in the root, so it selects
    // nothing.
    if (clean.isEmpty())
        return 0;
    // The closing slash keeps "/rec/ab/1.avi" out of "/rec/a". A root folder already ends in one
    // and gets no second.
    QString prefix = GlobLiteral(clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/'));
    // The day folder becomes part of the prefix, so files directly in the record folder no longer
    // match, while the second pattern still shuts out folders below the day folder. The pattern
    // asks for digits and dashes, not for a real calendar day.
    if (layout == RecordLayout::InDayFolders)
        prefix += QStringLiteral("[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]/");
    maxRows = qMax(0, maxRows);
    int count = 0;
    const bool ok = m_file.Exec(
        QStringLiteral("SELECT %1 from %2 where fileDriver = ? and filePath GLOB ? and filePath NOT GLOB ? "
                       "order by id limit ?")
            .arg(QLatin1String(kColumns), CSqliteFile::QuoteIdentifier(TableName(kind))),
        {drive, prefix + QLatin1Char('*'), prefix + QStringLiteral("*/*"), maxRows}, [&](const QSqlQuery& q) {
            if (count < maxRows)
                RowToInfo(q, out[count++]);
        });
    return ok ? count : -1;
}

namespace {

// Shared by both ways of inserting, so a row takes the same form whether it may be kept for later
// or not. The values are bound by position and must follow the order of the column list.
std::pair<QString, QVariantList> InsertStatement(int kind, const RecordFileInfo& info, const QString& drive)
{
    return {QStringLiteral("INSERT INTO %1 (devID,ip,channelNo,startTime,endTime,recordType,fileSize,fileDriver,"
                           "filePath)VALUES(?,?,?,?,?,?,?,?,?)")
                .arg(CSqliteFile::QuoteIdentifier(StorageDb::TableName(kind))),
            {qint64(uint32_t(info.deviceId)), BoundedText(info.address, sizeof(info.address)), int(info.channel),
             info.startTime, info.endTime, int(info.recordType), info.sizeKiB, drive,
             BoundedText(info.fileName, sizeof(info.fileName))}};
}

} // namespace

bool StorageDb::Insert(int kind, const RecordFileInfo& info, const QString& drive)
{
    const auto st = InsertStatement(kind, info, drive);
    return m_file.Exec(st.first, st.second);
}

CSqliteFile::Write StorageDb::InsertOrKeep(int kind, const RecordFileInfo& info, const QString& drive)
{
    const auto st = InsertStatement(kind, info, drive);
    return m_file.ExecOrKeep(st.first, st.second);
}

// Compares the whole path text, so callers pass it as it was read from the row. Every row of the
// table with that path goes, duplicates included.
bool StorageDb::DeleteByPath(int kind, const QString& path)
{
    return m_file.Exec(QStringLiteral("DELETE from %1 where filePath=?").arg(CSqliteFile::QuoteIdentifier(TableName(kind))),
                       {path});
}

bool StorageDb::HoldsFilesIn(const QString& folder)
{
    const QString clean = QDir::cleanPath(folder);
    if (clean.isEmpty())
        return false;
    // With a single star at the end, files at any depth below the folder count, unlike in
    // SelectInFolder.
    const QString pattern =
        GlobLiteral(clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/')) + QLatin1Char('*');
    for (int kind = 0; kind < 3; ++kind) {
        bool found = false;
        // A table that is not there holds nothing.
        m_file.Exec(QStringLiteral("SELECT 1 from %1 where filePath GLOB ? limit 1")
                        .arg(CSqliteFile::QuoteIdentifier(TableName(kind))),
                    {pattern}, [&](const QSqlQuery&) { found = true; });
        if (found)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// CStorageIndex

CStorageIndex* CStorageIndex::Instance()
{
    if (!s_instance) {
        s_instance = new CStorageIndex(QCoreApplication::applicationDirPath(), QStringLiteral("StoryageInfo"));
        // The client's operator hears of an index that cannot be written
        // now, in the notices and the operation log.
        s_instance->m_db.File().SetTell(
            [](const QString& text) { CAppContext::Instance()->PostOperationLog(text); });
    }
    return s_instance;
}

void CStorageIndex::Destroy()
{
    CStorageIndex* index = s_instance;
    // Cleared before the index is stopped, so a call of Instance() from here on does not hand out
    // an index about to be deleted.
    s_instance = nullptr;
    DeleteWhenStopped(index);
}

bool CStorageIndex::DeleteWhenStopped(CStorageIndex* index)
{
    if (!index)
        return true;
    index->m_stop = true;
    // A negative bound is raised to 0, since as an unsigned number -1 would be a wait of some 49
    // days.
    return CMyThread::DeleteWhenEnded(index, unsigned(qMax(0, index->m_stopWaitMs.load())));
}

CStorageIndex::CStorageIndex(const QString& programDir, const QString& connectionName)
    : m_db(connectionName), m_programDir(programDir)
{
    // The tables are made at the opening, also at one that waited for room.
    m_db.File().SetPrepare([this] { return m_db.MakeTables(); });
    // The prepare function has to be set before this call, or this opening would not make the
    // tables.
    m_db.Open(programDir);
}

// Both threads work on m_db, so recycling is asked to stop and the kept rows' thread is joined
// before the file is closed.
CStorageIndex::~CStorageIndex()
{
    StopRecycle();
    StopKeptWriter();
    m_db.Close();
}

bool CStorageIndex::KeptWriterRunning() const
{
    std::lock_guard<std::mutex> lock(m_keptWriterMutex);
    return m_keptWriterRunning;
}

void CStorageIndex::StartKeptWriter()
{
    std::lock_guard<std::mutex> lock(m_keptWriterMutex);
    // Once StopKeptWriter has set its flag no thread starts again. The join below can be done
    // under the lock, because a thread that has cleared m_keptWriterRunning does not take this
    // mutex again.
    if (m_keptWriterRunning || m_keptWriterStop)
        return;
    // A thread that has ended is gone but for its join.
    if (m_keptWriter.joinable())
        m_keptWriter.join();
    m_keptWriterRunning = true;
    m_keptWriter = std::thread(&CStorageIndex::KeptWriterLoop, this);
}

void CStorageIndex::KeptWriterLoop()
{
    CSqliteFile& file = m_db.File();
    for (;;) {
        // Opens a file that waited for room and writes what is kept, in its
        // order, once a try is due.
        file.Retry();
        std::unique_lock<std::mutex> lock(m_keptWriterMutex);
        // Decided under the lock a new keeping starts the thread under: a
        // row kept after this look finds the thread running and is seen by
        // its next look, or finds it ended and starts another.
        if (m_keptWriterStop || (file.KeptCount() == 0 && !file.Waiting())) {
            m_keptWriterRunning = false;
            break;
        }
        // Sleeps one tick, but a stop wakes it at once. The condition also covers a stop set
        // before the wait began, whose notification would be missed.
        m_keptWriterWake.wait_for(lock, std::chrono::milliseconds(m_keptTickMs.load()),
                                  [&] { return m_keptWriterStop; });
    }
    // A Qt database connection belongs to the thread that made it, so it is released here, before
    // that thread ends.
    file.ReleaseThreadConnection();
}

void CStorageIndex::StopKeptWriter()
{
    std::thread ending;
    {
        std::lock_guard<std::mutex> lock(m_keptWriterMutex);
        m_keptWriterStop = true;
        // The handle is moved out under the lock and joined outside it: the loop needs the same
        // mutex to see the stop, so joining while holding it would hang both.
        ending = std::move(m_keptWriter);
    }
    m_keptWriterWake.notify_all();
    if (ending.joinable())
        ending.join();
}

void CStorageIndex::SetHooks(const StorageIndexHooks& hooks)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hooks = hooks;
}

void CStorageIndex::SetRecycleTarget(const RecycleTarget& target)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_target = target;
}

// Inserting and searching both choose the table here, so a row is looked for where it was put. The
// picture flag comes first: a snapshot of type 4 still goes to kind 2.
int CStorageIndex::TableKind(bool picture, int recordType)
{
    if (picture)
        return 2;
    return recordType == 4 ? 0 : 1;
}

// The hook is called after the lock is released, so a slow one does not hold up other threads, and
// one that calls back into the index does not block on m_mutex.
QString CStorageIndex::DriveOf(const QString& path) const
{
    std::function<QString(const QString&)> key;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        key = m_hooks.driveKey;
    }
    return key ? key(path) : DefaultDriveKey(path);
}

bool CStorageIndex::Insert(RecordFileInfo info)
{
    const QString path = BoundedText(info.fileName, sizeof(info.fileName));
    // The drive is worked out now and stored with the row. Recycling later compares it with
    // DriveOf of the record folder as plain text, so both must come from the same rule or the row
    // is never picked.
    return m_db.Insert(TableKind(info.pictureFlag != 0, info.recordType), info, DriveOf(path));
}

bool CStorageIndex::InsertOrKeep(RecordFileInfo info)
{
    const QString path = BoundedText(info.fileName, sizeof(info.fileName));
    const CSqliteFile::Write result =
        m_db.InsertOrKeep(TableKind(info.pictureFlag != 0, info.recordType), info, DriveOf(path));
    if (result == CSqliteFile::Write::Kept)
        StartKeptWriter();
    return result == CSqliteFile::Write::Written || result == CSqliteFile::Write::Kept;
}

// Drops rows whose file is gone and closes the gaps in out. The row limit applies before this
// check, so fewer than maxEntries may come back although more rows match.
int CStorageIndex::Search(RecordQuery query, RecordFileInfo* out)
{
    // The rows kept while the index could not be written are found too.
    m_db.File().Retry();
    const int kind = TableKind(query.pictureFlag != 0, query.recordType);
    const int n = m_db.Select(kind, query, out);
    if (n <= 0)
        return n;
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        const QString path = BoundedText(out[i].fileName, sizeof(out[i].fileName));
        if (!QFileInfo::exists(path)) {
            // Only a file gone from a folder that is there is gone for good; a
            // drive that is not mounted keeps its rows for when it comes back.
            if (QFileInfo(path).absoluteDir().exists())
                m_db.DeleteByPath(kind, path);
            continue;
        }
        // With three rows and the second file missing, the third record moves to index 1, the
        // result is 2 and the loop below clears index 2.
        if (kept != i)
            out[kept] = out[i];
        out[kept].pictureFlag = uint8_t(query.pictureFlag);
        ++kept;
    }
    for (int i = kept; i < n; ++i)
        std::memset(&out[i], 0, sizeof(out[i]));
    return kept;
}

bool CStorageIndex::RecycleRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

void CStorageIndex::StartRecycle(int32_t kind, bool wait, int waitLimitMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Requests are counted rather than flagged, so one made while a pass runs still differs from
    // the number that pass marks as served.
    ++m_requested[kind == 0 ? 0 : 1];
    if (!m_running) {
        m_running = true;
        m_stop = false;
        ++m_runStarted;
        // m_running is already set, so callers that come in while the lock is open only add their
        // request and do not start a second thread.
        lock.unlock();
        // The previous run may still be leaving its thread function.
        if (!QThread::wait(5000))
            qWarning() << "record index: the previous recycling run does not end";
        SetThreadFunc(&CStorageIndex::RecycleThreadFunc, this);
        start(QThread::InheritPriority);
        lock.lock();
    }
    const uint64_t target = m_runStarted;
    if (wait) {
        // Waits for the run's number, not for m_running to turn false: another run could start
        // before this thread wakes and set it again. If the third run was started, it waits until
        // m_runFinished is at least 3.
        if (!m_done.wait_for(lock, std::chrono::milliseconds(waitLimitMs),
                             [&] { return m_runFinished >= target; }))
            qWarning() << "record index: recycling still runs after" << waitLimitMs << "ms";
    }
}

bool CStorageIndex::StopRecycle()
{
    m_stop = true;
    if (CMyThread::wait(unsigned(qMax(0, m_stopWaitMs.load()))))
        return true;
    qWarning() << "record index: the recycling thread does not stop";
    return false;
}

void CStorageIndex::RecycleThreadFunc(void* self)
{
    static_cast<CStorageIndex*>(self)->RecycleLoop();
}

// The folder and its drive are read once, so a changed record folder counts from the next run on.
// Either kind of request leads to the same pass; the two only have separate counters.
void CStorageIndex::RecycleLoop()
{
    const QString folder = QDir::cleanPath(RecordFolder());
    const QString drive = DriveOf(folder);
    int passes = 0;
    for (;;) {
        while (!m_stop) {
            uint64_t seen[2];
            bool pending[2];
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                for (int k = 0; k < 2; ++k) {
                    seen[k] = m_requested[k];
                    pending[k] = m_requested[k] != m_served[k];
                }
            }
            if (!pending[0] && !pending[1])
                break;
            for (int k = 0; k < 2 && !m_stop; ++k) {
                if (!pending[k])
                    continue;
                ++passes;
                if (RecyclePass(folder, drive) != RecycleOutcome::More) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    // Marks the number seen before the pass, not the present one. If 3 was seen
                    // and a request during the pass made it 4, served becomes 3 and another pass
                    // follows.
                    m_served[k] = seen[k];
                }
            }
        }
        // Done before the end of the run is announced, so a caller woken by m_done finds this
        // thread's connection already released.
        m_db.File().ReleaseThreadConnection();
        // The last look at the requests and the end of the run are one step,
        // so a request made meanwhile is either seen here or starts a new run.
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool pending = m_requested[0] != m_served[0] || m_requested[1] != m_served[1];
        if (m_stop || !pending) {
            // A stop drops the open requests; otherwise the next run would find them pending and
            // work them off as well.
            if (m_stop) {
                m_served[0] = m_requested[0];
                m_served[1] = m_requested[1];
            }
            m_running = false;
            m_runFinished = m_runStarted;
            m_lastRunPasses = passes;
            m_done.notify_all();
            return;
        }
    }
}

RecycleOutcome CStorageIndex::RecycleHere()
{
    const QString folder = QDir::cleanPath(RecordFolder());
    const QString drive = DriveOf(folder);
    int passes = 0;
    RecycleOutcome outcome;
    do {
        ++passes;
        outcome = RecyclePass(folder, drive);
    } while (outcome == RecycleOutcome::More && !m_stop);
    m_lastRunPasses = passes;
    return outcome;
}

QString CStorageIndex::RecordFolder() const
{
    std::function<QString()> folder;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        folder = m_hooks.handleRecordPath;
    }
    return folder ? folder() : CDataManager::PublishedSettings().HandleRecordPath;
}

QString CStorageIndex::OwnFolder(const StorageIndexHooks& hooks) const
{
    return hooks.userFolder ? hooks.userFolder() : CDataManager::PublishedSettings().userFolder;
}

// The callback holds this index, so the result is to be used only while the index lives. With the
// program in "/opt/app/bin", the shared folder is "/opt/app/User".
UserFolder::OtherUsersFolders CStorageIndex::OtherUsersOf(const QString& ownFolder)
{
    // Without a user every user's folder in the "User" folder beside the
    // program is another's.
    return UserFolder::OtherUsersFolders(
        ownFolder, [this](const QString& folder) { return m_db.HoldsFilesIn(folder); },
        m_programDir.isEmpty() ? QString() : QDir::cleanPath(m_programDir + QStringLiteral("/../User")));
}

void CStorageIndex::LogRefusal(const QString& text)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the last text is remembered: the same refusal repeated is logged once, while two
        // that alternate are logged each time.
        if (text == m_lastRefusal)
            return;
        m_lastRefusal = text;
    }
    // The text goes through "%s" because a path may hold percent signs, which would be read as
    // format codes.
    qWarning("%s", qPrintable(text));
}

int CStorageIndex::SpaceOf(const StorageIndexHooks& hooks, const QString& folder) const
{
    int minMiB = hooks.minLimitSpaceMiB ? hooks.minLimitSpaceMiB() : CDataManager::PublishedSettings().MiniLimitSpace;
    // A limit of 0 or less becomes 1 MiB. Cast to unsigned, a negative one would be a huge minimum
    // that no drive meets, and recordings would be removed without need.
    if (minMiB <= 0)
        minMiB = 1;
    return hooks.checkDiskSpace ? hooks.checkDiskSpace(folder, quint64(minMiB))
                                : DefaultCheckDiskSpace(folder, quint64(minMiB));
}

// The checks run from space to switch to folder to owner, and each one ends the pass before any
// file is touched. Hooks and target are copied once, so a change made meanwhile applies from the
// next pass.
RecycleOutcome CStorageIndex::RecyclePass(const QString& folder, const QString& drive)
{
    StorageIndexHooks hooks;
    RecycleTarget target;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hooks = m_hooks;
        target = m_target;
    }
    // Nothing goes while the drive has room, nor when its space cannot be
    // told.
    const int space = SpaceOf(hooks, folder);
    if (space == -1) {
        qWarning() << "record index: the free space of" << folder << "cannot be told; no recording is removed";
        return RecycleOutcome::SpaceUnknown;
    }
    // Only -2 leads on to removal; any other answer left at this point counts as room.
    if (space != -2)
        return RecycleOutcome::Room;
    const bool overwrite =
        hooks.overwriteOldest ? hooks.overwriteOldest() : CDataManager::PublishedSettings().storage.isCover;
    if (!overwrite) {
        qWarning() << "record index: the drive of" << folder
                   << "is below its limit and overwriting the oldest is off; no recording is removed";
        return RecycleOutcome::OverwriteOff;
    }
    // A relative path would depend on the working directory of the process, so nothing is removed
    // for one.
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return RecycleOutcome::NothingLeft;
    // Another user's folder is never the own, whatever the settings say.
    const UserFolder::OtherUsersFolders others = OtherUsersOf(OwnFolder(hooks));
    const UserFolder::OtherUsersFolders::Owner owner = others.Of(folder);
    if (owner.IsOther()) {
        LogRefusal(QStringLiteral("record index: the record folder %1 lies in the folder of the user %2 (%3): "
                                  "none of its recordings is removed")
                       .arg(folder, owner.user, owner.folder));
        return RecycleOutcome::NothingLeft;
    }
    // The oldest of the user's own folder, one at a time, until there is room.
    RecordFileInfo rows[kRecyclePassRows];
    const int n = m_db.SelectInFolder(target.kind, drive, folder, kRecyclePassRows, rows, target.layout);
    if (n <= 0)
        return RecycleOutcome::NothingLeft;
    int progress = 0;
    for (int i = 0; i < n && !m_stop; ++i) {
        const QString path = BoundedText(rows[i].fileName, sizeof(rows[i].fileName));
        // A file whose folder resolves into another user's folder (a day
        // folder that is a link) stays with its row.
        const UserFolder::OtherUsersFolders::Owner holder = others.Of(QFileInfo(path).path());
        if (holder.IsOther()) {
            LogRefusal(QStringLiteral("record index: %1 lies in the folder of the user %2 (%3): it is not removed")
                           .arg(path, holder.user, holder.folder));
            continue;
        }
        // A row without a file counts as progress only when it was really deleted. Otherwise it
        // would come back in every pass and the run would not end.
        if (!QFileInfo::exists(path)) {
            // A file gone by hand: its row goes (as a search drops it); a
            // folder that is not there keeps its rows.
            if (QFileInfo(path).absoluteDir().exists() && m_db.DeleteByPath(target.kind, path))
                ++progress;
            continue;
        }
        // The file goes before its row. If removing the file fails, the row still points to it; if
        // only the row's delete fails, a later pass finds the file missing and drops the row.
        if (!QFile::remove(path))
            continue;   // kept with its row; tried again by a later request
        ++progress;
        m_db.DeleteByPath(target.kind, path);
        qWarning() << "record index: the drive of" << folder << "is below its limit: removed the oldest recording"
                   << path;
        // Measured again after each file, so removal ends with the first file that brings the
        // drive back above its limit, even with rows of this pass left.
        const int after = SpaceOf(hooks, folder);
        if (after == -1) {
            qWarning() << "record index: the free space of" << folder
                       << "cannot be told any more; no further recording is removed";
            return RecycleOutcome::SpaceUnknown;
        }
        if (after != -2)
            return RecycleOutcome::Room;
    }
    if (progress == 0) {
        // Nothing could be removed: the same rows would come back at once.
        qWarning() << "record index: recycling made no progress in" << folder << "and stops";
        return RecycleOutcome::NothingLeft;
    }
    // Also returned when a stop cut the pass short after some progress; both callers test m_stop
    // before they begin another.
    return RecycleOutcome::More;
}
