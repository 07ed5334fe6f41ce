/*
 * Turns log calls into records and passes them to handlers that write to stderr or to time-stamped
 * files. A call on a logger takes the logger's mutex, builds a record stamped by the replaceable
 * clock and offers it to the filled handler slots. The file handler filters by level, formats the
 * record, copies it into its buffer and flushes at once, then moves to a new file when the size
 * limit is reached. It has no lock of its own and relies on the calling logger's mutex, so two
 * loggers must not share one handler.
 */
#include "core/FileLogger.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kDefaultBuffer = 102400;
const int kMinBuffer = 3072;
// Counts the new files tried after a failed write, so one Flush makes up to four writes.
const int kFlushRetries = 3;
const int kMaxNameSequence = 9999;

std::atomic<LogClockFunc> g_clock{nullptr};
std::atomic<bool> g_flushEachRecord{false};

void SystemClock(int64_t* secs, uint16_t* millis)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    *secs = int64_t(ts.tv_sec);
    *millis = uint16_t(ts.tv_nsec / 1000000);
}

void Now(int64_t* secs, uint16_t* millis)
{
    // Loaded once, so a SetLogClock(nullptr) on another thread cannot fall between the test and
    // the call.
    LogClockFunc clock = g_clock.load();
    (clock ? clock : SystemClock)(secs, millis);
}

struct tm LocalTime(int64_t secs)
{
    const time_t t = time_t(secs);
    struct tm tmv;
    std::memset(&tmv, 0, sizeof(tmv));
    localtime_r(&t, &tmv);
    return tmv;
}

} // namespace

const char* LogLevelName(int level)
{
    // The level is the index, so the order must follow the values of LogLevel.
    static const char* const names[] = {"ALL", "FINEST", "FINER", "FINE", "CONFIG", "INFO", "WARNING", "SEVERE", "OFF"};
    return (level >= 0 && level <= 8) ? names[level] : "UNKNOWN";
}

void SetLogClock(LogClockFunc clock)
{
    g_clock = clock;
}

// ---------------------------------------------------------------------------

LogRecord::LogRecord(int level_, const std::string& loggerName_, const std::string& message_,
                     const std::string& sourceFile_, int sourceLine_)
    : level(level_), loggerName(loggerName_), message(message_), sourceFile(sourceFile_), sourceLine(sourceLine_)
{
    Now(&time, &millis);
    const struct tm tmv = LocalTime(time);
    // The sign is turned: one hour east of UTC has tm_gmtoff 3600 and gives -60.
    timezone = int16_t(-tmv.tm_gmtoff / 60);
    dstFlag = int16_t(tmv.tm_isdst > 0 ? 1 : 0);
}

int LogRecord::Format(std::string& out, bool verbose) const
{
    if (!verbose) {
        out += message;
        out += '\n';
        return 0;
    }
    const struct tm tmv = LocalTime(time);
    char stamp[64];
    strftime(stamp, sizeof(stamp), "%d/%m/%Y %H:%M:%S.", &tmv);
    char ms[8];
    // The remainder holds a replaced clock's value to three digits: 7 gives "007", 1234 gives
    // "234".
    snprintf(ms, sizeof(ms), "%03u", unsigned(millis % 1000));
    out += "Logger name: ";
    out += loggerName;
    out += "\nLevel: ";
    out += LogLevelName(level);
    out += "\nTime: ";
    out += stamp;
    out += ms;
    out += "\nSequence: ";
    out += std::to_string(sequence);
    out += "\nSource file: ";
    out += sourceFile;
    out += "\nSource line: ";
    out += std::to_string(uint32_t(sourceLine));
    out += "\nMessage: ";
    out += message;
    out += "\n\n";
    return 0;
}

// ---------------------------------------------------------------------------

CFileLogHandler::CFileLogHandler(int level, const std::string& baseName, int maxFileSize, bool useStdErr,
                                 bool verbose)
    : CLogHandler(level, verbose), m_baseName(baseName), m_maxFileSize(maxFileSize)
{
    // Publish writes straight to descriptor 2 in this mode, so neither a file nor a buffer is set
    // up.
    if (useStdErr) {
        m_fd = 2;
        return;
    }
    if (level == LOG_OFF)
        return;
    if (MakeFolders())
        OpenNewFile(false);
    // Allocated even when no file could be opened, because Publish tries to open one again and
    // then needs the buffer.
    m_buffer = new char[kDefaultBuffer];
    m_capacity = kDefaultBuffer;
}

CFileLogHandler::~CFileLogHandler()
{
    // Has to precede CloseFile, since Flush needs the open descriptor. During destruction the
    // virtual WriteOut resolves to this class's version, not to an override.
    Flush();
    CloseFile();
    delete[] m_buffer;
}

void CFileLogHandler::SetFlushEachRecord(bool on)
{
    g_flushEachRecord = on;
}

ssize_t CFileLogHandler::WriteOut(int fd, const char* data, size_t size)
{
    return ::write(fd, data, size);
}

bool CFileLogHandler::MakeFolders()
{
    // Creates the parents from the outside in. "./log/ClienetLog" gives "." and then "./log"; the
    // last part is the file name's stem and is not made a folder. Starting at 1 keeps a leading
    // slash from giving an empty path.
    for (size_t i = 1; i < m_baseName.size(); ++i) {
        if (m_baseName[i] != '/' && m_baseName[i] != '\\')
            continue;
        const std::string part = m_baseName.substr(0, i);
        struct stat st;
        if (::stat(part.c_str(), &st) == 0)
            continue;
        // EEXIST is accepted because another process may create the folder between stat and mkdir.
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

void CFileLogHandler::OpenNewFile(bool fresh)
{
    int64_t secs = 0;
    uint16_t millis = 0;
    Now(&secs, &millis);
    const struct tm t = LocalTime(secs);
    char stamp[64];
    snprintf(stamp, sizeof(stamp), "_%04d_%02d_%02d_%02d_%02d_%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec);
    const std::string stem = m_baseName + stamp;
    if (!fresh) {
        // A handler that starts in the same second as an earlier one
        // continues its file.
        OpenFile(stem + ".log", false);
        return;
    }
    // A file that replaces a full (or broken) one must be new: when the
    // second's name is taken, a sequence number follows the time.
    for (int seq = 0; seq <= kMaxNameSequence; ++seq) {
        const std::string path = seq == 0 ? stem + ".log" : stem + "_" + std::to_string(seq) + ".log";
        // A failure other than a taken name ends the search, as another number would not cure it.
        // Callers learn of it from m_fd, which stays -1.
        if (OpenFile(path, true) || errno != EEXIST)
            return;
    }
}

bool CFileLogHandler::OpenFile(const std::string& path, bool exclusive)
{
    // O_APPEND makes a continued or reopened file grow at its end, and O_EXCL makes a taken name
    // fail with EEXIST, which OpenNewFile's search depends on.
    const int flags = O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | (exclusive ? O_EXCL : 0);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0)
        return false;
    m_fd = fd;
    m_fileName = path;
    return true;
}

void CFileLogHandler::CloseFile()
{
    // Descriptor 2 belongs to the process, so it is neither closed nor forgotten. m_fileName is
    // kept, because Publish may reopen that file after a full disk.
    if (m_fd >= 0 && m_fd != 2)
        ::close(m_fd);
    if (m_fd != 2)
        m_fd = -1;
}

void CFileLogHandler::SetBufferSize(int size)
{
    if (size < kMinBuffer)
        size = kMinBuffer;
    if (size == m_capacity)
        return;
    // Text still waiting is written first, so nothing is lost.
    if (m_used > 0)
        Flush();
    char* fresh = new char[size];
    // What the flush could not write is carried over, as far as the new size holds it.
    const int keep = m_used < size ? m_used : size;
    if (m_buffer && keep > 0)
        std::memcpy(fresh, m_buffer, size_t(keep));
    delete[] m_buffer;
    m_buffer = fresh;
    m_capacity = size;
    m_used = keep;
}

int CFileLogHandler::Flush()
{
    if (m_fd < 0 || m_fd == 2 || !m_buffer)
        return -1;
    for (int attempt = 0;; ++attempt) {
        if (m_used == 0)
            return 0;
        const ssize_t n = WriteOut(m_fd, m_buffer, size_t(m_used));
        // A short write still counts as success: the rest moves to the front of the buffer and
        // waits for the next flush. With 100 bytes waiting and 60 written, 40 stay.
        if (n >= 0) {
            if (n < m_used)
                std::memmove(m_buffer, m_buffer + n, size_t(m_used - n));
            m_used -= int(n);
            return 0;
        }
        // Saved first, because closing the file may change errno.
        const int err = errno;
        CloseFile();
        m_lostToFullDisk = err == ENOSPC;
        if (err == ENOSPC) {
            m_used = 0;   // the waiting text is dropped with the file
            return -2;
        }
        if (attempt >= kFlushRetries)
            return -1;
        // The waiting text stays in the buffer and is written to the new file on the next pass.
        OpenNewFile(true);
        if (m_fd < 0)
            return -1;
    }
}

// Sends the data in pieces no larger than the free room. With an empty buffer of 102400 bytes and
// complete writes, 250000 bytes go out as 102400, 102400 and 45200. The buffer must exist and a
// file must be open on entry.
bool CFileLogHandler::WriteBuffered(const char* data, size_t size)
{
    while (size > 0) {
        const size_t room = size_t(m_capacity - m_used);
        const size_t n = size < room ? size : room;
        std::memcpy(m_buffer + m_used, data, n);
        m_used += int(n);
        data += n;
        size -= n;
        const int before = m_used;
        if (Flush() != 0)
            return false;
        // Without this check a write that takes 0 bytes would leave a full buffer and an endless
        // loop.
        if (m_used == before && size > 0)
            return false;   // nothing could be written
        if (m_fd >= 0) {
            struct stat st;
            // Checked after the write, so a file can pass the limit by part of a record, and a
            // long record can continue in the next file. The size on disk includes what a
            // continued file held before.
            if (::fstat(m_fd, &st) == 0 && st.st_size >= m_maxFileSize) {
                CloseFile();
                OpenNewFile(true);
            }
        }
        // The next file could not be opened; that matters to this record only if some text is
        // still unwritten.
        if (m_fd < 0)
            return size == 0 && m_used == 0;
    }
    return true;
}

bool CFileLogHandler::Publish(LogRecord& record)
{
    if (m_level == LOG_OFF || record.level < m_level)
        return true;
    g_flushEachRecord = true;
    // Numbered per handler and after the filter, so filtered records leave no gaps and one record
    // may carry different numbers in different handlers.
    record.sequence = m_sequence++;
    std::string text;
    record.Format(text, m_verbose);
    if (m_fd == 2) {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = WriteOut(2, text.data() + done, text.size() - done);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }
    if (!m_buffer)
        return false;
    if (m_fd < 0) {
        // The file was lost. After a full disk the same file is opened again
        // (opening it takes no space), so a disk that stays full leaves no
        // trail of empty files; otherwise a new one is tried. A record that
        // cannot be written is reported, not passed off as written.
        if (m_lostToFullDisk && !m_fileName.empty())
            OpenFile(m_fileName, false);
        else if (MakeFolders())
            OpenNewFile(true);
        if (m_fd < 0)
            return false;
    }
    return WriteBuffered(text.data(), text.size());
}

// ---------------------------------------------------------------------------

CLogger::CLogger(const std::string& name) : m_name(name)
{
    m_formatBuffer[0] = '\0';
}

int CLogger::AddHandler(CLogHandler* handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int freeSlot = -1;
    for (int i = 0; i < kSlots; ++i) {
        // The search goes on past a free slot, since the same handler may sit behind one that was
        // emptied. Adding it twice is a success without a second entry.
        if (m_handlers[i] == handler && handler)
            return 1;
        if (!m_handlers[i] && freeSlot < 0)
            freeSlot = i;
    }
    if (freeSlot < 0 || !handler)
        return -1;
    m_handlers[freeSlot] = handler;
    return 1;
}

CLogHandler* CLogger::GetHandler(int slot)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return (slot >= 0 && slot < kSlots) ? m_handlers[slot] : nullptr;
}

CLogHandler* CLogger::RemoveHandler(int slot)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (slot < 0 || slot >= kSlots)
        return nullptr;
    // The logger does not own its handlers; the caller gets the pointer back and decides about its
    // deletion.
    CLogHandler* h = m_handlers[slot];
    m_handlers[slot] = nullptr;
    return h;
}

// The caller must hold m_mutex. It stays held while the handlers run, so a handler must not log to
// the same logger.
void CLogger::PublishLocked(int level, const char* sourceFile, int sourceLine, const char* message)
{
    LogRecord record(level, m_name, message ? message : "", sourceFile ? sourceFile : "", sourceLine);
    for (CLogHandler* h : m_handlers) {
        if (h)
            h->Publish(record);
    }
}

bool CLogger::Log(int level, const char* sourceFile, int sourceLine, const char* message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    PublishLocked(level, sourceFile, sourceLine, message);
    return true;
}

bool CLogger::LogFormatted(CLogger* logger, int level, const char* sourceFile, int sourceLine, const char* format,
                           ...)
{
    if (!logger || !format)
        return true;
    // Taken before formatting because m_formatBuffer is shared by the logger's callers. Longer
    // text is cut to 1023 characters and the closing zero.
    std::lock_guard<std::mutex> lock(logger->m_mutex);
    va_list args;
    va_start(args, format);
    vsnprintf(logger->m_formatBuffer, sizeof(logger->m_formatBuffer), format, args);
    va_end(args);
    logger->PublishLocked(level, sourceFile, sourceLine, logger->m_formatBuffer);
    return true;
}

// ---------------------------------------------------------------------------

namespace {
std::mutex g_clientMutex;
ClientLogger* g_client = nullptr;
} // namespace

ClientLogger::ClientLogger()
    : CLogger("MulitCLog")
    , m_handler(new CFileLogHandler(LOG_ALL, "./log/ClienetLog", 1048576, false, true))
{
    AddHandler(m_handler);
}

ClientLogger::~ClientLogger()
{
    // The handler sits in slot 0, the first free one at construction. It leaves the slot before it
    // is deleted, so the logger holds no dangling pointer.
    RemoveHandler(0);
    delete m_handler;
}

ClientLogger* ClientLogger::Instance()
{
    std::lock_guard<std::mutex> lock(g_clientMutex);
    if (!g_client)
        g_client = new ClientLogger;
    return g_client;
}

void ClientLogger::Destroy()
{
    // Pointers handed out by Instance are invalid afterwards; a later Instance call builds a new
    // logger.
    std::lock_guard<std::mutex> lock(g_clientMutex);
    delete g_client;
    g_client = nullptr;
}
