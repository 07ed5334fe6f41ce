#pragma once
// A small logging facility: records with a level, handlers that publish them,
// a file handler with a buffer and size rotation into time-stamped files, a
// logger that hands records to up to 128 handlers, and the client logger
// ("./log/ClienetLog_<date>_<time>.log" under the working folder).

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>

enum LogLevel {
    LOG_ALL = 0,
    LOG_FINEST = 1,
    LOG_FINER = 2,
    LOG_FINE = 3,
    LOG_CONFIG = 4,
    LOG_INFO = 5,
    LOG_WARNING = 6,
    LOG_SEVERE = 7,
    LOG_OFF = 8
};

const char* LogLevelName(int level);

// The clock of the log records and file names: seconds since 1970 and
// milliseconds. Tests may replace it; nullptr restores the system clock.
typedef void (*LogClockFunc)(int64_t* secs, uint16_t* millis);
void SetLogClock(LogClockFunc clock);

class LogRecord
{
public:
    LogRecord(int level, const std::string& loggerName, const std::string& message,
              const std::string& sourceFile, int sourceLine);

    // Appends the verbose or the short form; returns 0.
    int Format(std::string& out, bool verbose) const;

    int level;
    std::string loggerName;
    std::string message;
    std::string sourceFile;
    int64_t time;          // seconds since 1970
    uint16_t millis;
    int16_t timezone;      // minutes west of UTC
    int16_t dstFlag;
    uint32_t sequence = 0;
    int sourceLine;
};

class CLogHandler
{
public:
    CLogHandler(int level, bool verbose) : m_verbose(verbose), m_level(level) {}
    virtual ~CLogHandler() = default;
    virtual bool Publish(LogRecord& record) = 0;

protected:
    bool m_verbose;
    uint32_t m_sequence = 0;
    int m_level;
};

class CFileLogHandler : public CLogHandler
{
public:
    CFileLogHandler(int level, const std::string& baseName, int maxFileSize, bool useStdErr, bool verbose);
    ~CFileLogHandler() override;

    CFileLogHandler(const CFileLogHandler&) = delete;
    CFileLogHandler& operator=(const CFileLogHandler&) = delete;

    // False when the record could not be written (also when it was dropped
    // because no file can be written); true when written or filtered out.
    bool Publish(LogRecord& record) override;
    // 0 written (wholly or partly), -1 no file or no buffer, -2 the disk is full.
    int Flush();
    void SetBufferSize(int size);
    static void SetFlushEachRecord(bool on);

    const std::string& CurrentFileName() const { return m_fileName; }
    bool HasFile() const { return m_fd >= 0 && m_fd != 2; }

protected:
    // The one place bytes go out (a seam for tests); as write(2).
    virtual ssize_t WriteOut(int fd, const char* data, size_t size);

private:
    bool MakeFolders();
    // Opens a file named after the current second. fresh: the file must not
    // exist yet (a sequence number is added to a taken name); otherwise an
    // existing file of that name is continued.
    void OpenNewFile(bool fresh);
    bool OpenFile(const std::string& path, bool exclusive);
    void CloseFile();
    bool WriteBuffered(const char* data, size_t size);

    char* m_buffer = nullptr;
    int m_capacity = 0;
    int m_used = 0;
    std::string m_baseName;
    std::string m_fileName;
    int m_fd = -1;
    int m_maxFileSize;
    bool m_lostToFullDisk = false;   // the current file was closed for a full disk
};

class CLogger
{
public:
    static const int kSlots = 128;

    explicit CLogger(const std::string& name);
    virtual ~CLogger() = default;

    int AddHandler(CLogHandler* handler);
    CLogHandler* GetHandler(int slot);
    CLogHandler* RemoveHandler(int slot);
    bool Log(int level, const char* sourceFile, int sourceLine, const char* message);
    static bool LogFormatted(CLogger* logger, int level, const char* sourceFile, int sourceLine,
                             const char* format, ...) __attribute__((format(printf, 5, 6)));

    const std::string& Name() const { return m_name; }

private:
    void PublishLocked(int level, const char* sourceFile, int sourceLine, const char* message);

    std::string m_name;
    CLogHandler* m_handlers[kSlots] = {};
    std::mutex m_mutex;
    char m_formatBuffer[1024];
};

// The process-wide client logger "MulitCLog" with its file handler.
class ClientLogger : public CLogger
{
public:
    static ClientLogger* Instance();
    static void Destroy();
    CFileLogHandler* Handler() { return m_handler; }

private:
    ClientLogger();
    ~ClientLogger() override;
    CFileLogHandler* m_handler;
};
