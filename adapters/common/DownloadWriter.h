#pragma once
// DownloadWriter: one download written to disk by the adapter itself.
//
// The file name chooses the writer: a path containing ".avi" (case-sensitive,
// anywhere) gets a CAVIConver, any other a CFileNoConvert. Data arrives
// through InputData on the device library's thread: it goes to the caller's
// data callback (when one is set) and, while the writer is open, is split into
// frames by Reedlib, each written behind a header built from its record.
//
// Progress goes to the caller's PlayPosCallback as (handle, total, position):
// the bytes received so far, at most the total; and -1 exactly once, at the
// first of: the position reaching the total (not with SetBlocksAsReceived),
// ReportEnd() (the device library's end of the download), or the watchdog
// finding no data for 30 s. After the end the position stays -1.
//
// A download the drive does not take whole is broken off: the first write
// that fails (a full drive, any other fault), a file that could not be
// opened, or a file whose last bytes do not reach the drive at the end is
// reported as -2, once, right before the end (-1); nothing is written after
// it and no further progress is reported. The file keeps what was written
// whole, and one that holds no whole frame is removed: a failed download
// leaves no empty file. At an end by position or ReportEnd the file is finished (closed and
// checked) before the end is reported, so an end without -2 means the whole
// file is on the drive.
//
// Thread rules: InputData runs on one device-library thread at a time; the
// watchdog runs on its own thread; Open, Close, ReportEnd and the accessors
// may come from any thread. Close waits for the watchdog with a bound.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "adapters/common/AdapterInterface.h"

class CDecodeConvert;
class CReedlib;

class DownloadWriter
{
public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<int64_t()>;
    static int64_t SteadyMs();

    enum : int64_t { STALL_MS = 30000, CHECK_MS = 1000 };

    // handle: the download handle the callbacks name. lib: the Reedlib
    // instance (null: the process one). clock: empty for SteadyMs.
    DownloadWriter(int32_t handle, StreamDataCallback data, PlayPosCallback progress, void* user,
                   CReedlib* lib = nullptr, Clock clock = Clock());
    ~DownloadWriter();
    DownloadWriter(const DownloadWriter&) = delete;
    DownloadWriter& operator=(const DownloadWriter&) = delete;

    // The download's total in bytes (0: unknown, no end by size).
    void SetTotal(int32_t total);
    // How long without data ends the download, and how often the watchdog looks.
    void SetWatchdog(int64_t stallMs, int64_t checkMs);
    // Blocks as received (set before Open): a raw file gets every block
    // unchanged instead of the parser's frames, an AVI file is still written
    // frame by frame; and the position reaching the total does not end the
    // download (ReportEnd or the watchdog do), so bytes beyond the total the
    // device announced are still written.
    void SetBlocksAsReceived(bool on) { m_asReceived = on; }

    // Opens the writer for path; its result (0 open). Starts the watchdog on success.
    int32_t Open(const char* path);
    // Stops the watchdog (waiting at most waitMs; from the watchdog's own
    // thread, e.g. inside the progress callback, it does not wait) and closes
    // the writer. Safe to call twice.
    void Close(unsigned long waitMs = 5000);

    // One block of the download: 1 when it was taken (handed to the data
    // callback, its frames written), 0 when the download has ended already or
    // the block is empty.
    int32_t InputData(const char* data, int32_t length);
    // The device library reports the download's end: -1 (once).
    void ReportEnd();
    // Runs one watchdog check now (the thread does this every check period).
    void CheckWatchdog();

    int32_t Position() const;
    int32_t Total() const;
    bool IsOpen() const { return m_open.load(); }
    bool Ended() const;
    // True once the download was broken off by its file (-2 reported).
    bool Failed() const;
    // True when the path gets the AVI writer.
    static bool IsAviPath(const char* path);

private:
    struct Shared;
    static void WatchdogLoop(std::shared_ptr<Shared> s);
    // Every whole frame the parser holds; false when the file failed.
    bool writeFrames();
    // Finishes the file at the end; false when it did not end whole. Takes
    // the writer's lock.
    bool finishFile();
    // The download broke off: -2 and the end go out once the file is closed,
    // and removed when it holds no whole frame. Takes the writer's lock.
    void fail();

    std::shared_ptr<Shared> m_s;  // what the watchdog thread shares
    StreamDataCallback m_data;
    CReedlib* m_lib;

    std::mutex m_writerMutex;  // the writer and the parser
    std::unique_ptr<CDecodeConvert> m_writer;
    void* m_parser = nullptr;
    std::atomic<bool> m_open{false};
    bool m_openFailed = false;  // Open found no file to write (under m_writerMutex)
    std::string m_path;         // the file (under m_writerMutex)
    bool m_asReceived = false;
    bool m_avi = false;
    std::thread m_watchdog;
};
