#pragma once
// CPlaybackSession: one remote playback or one download of one device
// channel. It starts the adapter's playback or download, feeds the stream
// into the decode port of the playback window (port 64 + window), watches
// the progress on a thread of its own and reports progress, the end and
// failures to its listener (the playback module).
//
// Positions reported (event 3):
//   record-file playback  thousandths of the file's time span (0-999), 10000 = end
//   playback by time      time_t of the frame shown; the range end = end
//   downloads             thousandths of the adapter's total, 10000 = end
// Event 7: a download that stayed silent for 30 s below 900 thousandths, or
// one the adapter could not write (position -2: a full drive, a write that
// failed); nothing of that download is reported after it. Each end, stall
// and failure is reported once.
//
// Threads: Start, Seek, Pause, SetSpeed and Stop run on the playback module's
// thread; OnPosition and OnData on the adapter's threads; the progress loop
// on the session's own thread. Stop first ends the progress thread (joined),
// then stops the adapter, whose stop ends its callbacks. Fields the other
// threads read are atomics.
//
// Time comes from the environment's clock (seconds since 1970), so tests
// move it by hand; the loop itself polls every 5 ms.

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "adapters/common/AdapterInterface.h"
#include "core/DataTypes.h"
#include "device/PlaybackRegistry.h"

class CDecodeChannel;
class CPlaybackSession;

// The one operation sessions call on their owner (adapter and progress threads).
class IPlaybackListener
{
public:
    virtual ~IPlaybackListener() = default;
    virtual int OnPlaybackEvent(int event, CPlaybackSession* session, int value) = 0;
};

// The playback and search exports of one adapter.
class CPlaybackAdapter
{
public:
    virtual ~CPlaybackAdapter() = default;
    virtual int32_t QueryRecrodFile(const RecordQuery* query, RecordSearchCallback callback, void* user) = 0;
    virtual int32_t PlaybackByRecordFile(int32_t login, int32_t channel, const RecordFileInfo* file,
                                         PlayPosCallback pos, StreamDataCallback data, void* user) = 0;
    virtual int32_t DownLoadByRecordFile(int32_t login, int32_t channel, const RecordFileInfo* file,
                                         const char* path, PlayPosCallback progress, void* user) = 0;
    virtual int32_t PlaybackByTime(int32_t login, int32_t channel, int32_t start, int32_t end,
                                   PlayPosCallback pos, StreamDataCallback data, void* user,
                                   int32_t window) = 0;
    virtual int32_t DownLoadByTime(int32_t login, int32_t channel, int32_t start, int32_t end,
                                   const char* path, PlayPosCallback progress, void* user) = 0;
    virtual bool PlaybackControl(int32_t handle, int32_t fast, int32_t level) = 0;
    virtual bool PausePlayback(int32_t handle, bool pause) = 0;
    virtual bool SeekPlayBack(int32_t handle, int32_t time, int32_t filePosition) = 0;
    virtual bool StopPlayback(int32_t handle) = 0;
    virtual bool StopDownLoad(int32_t handle) = 0;
};

// What sessions and the playback module reach outside themselves. Empty
// members take the program's defaults (Complete).
struct PlaybackEnv {
    // The adapter of a maker number; null when none is loaded.
    std::function<std::shared_ptr<CPlaybackAdapter>(int maker)> adapterOf;
    // A copy of the device record; false for an unknown id.
    std::function<bool(int devId, DEVICE_INFO& out)> deviceOf;
    // The decode port of that number; null when none.
    std::function<CDecodeChannel*(int port)> portOf;
    // Seconds since 1970-01-01 UTC.
    std::function<int64_t()> nowSeconds;
    // Opens a downloaded picture with the desktop's viewer.
    std::function<void(const QString& path)> openPicture;

    // The environment of sessions and modules made from now on (tests set a
    // clock or a catalogue of their own); empty members of an environment
    // take these first, then the program's defaults.
    static void SetDefault(const PlaybackEnv& env);
    static PlaybackEnv Complete(PlaybackEnv env);
};

class CPlaybackSession
{
public:
    enum Kind { KIND_FILE_PLAY = 0, KIND_TIME_PLAY = 1, KIND_FILE_DOWNLOAD = 2, KIND_TIME_DOWNLOAD = 3 };
    enum Event { EVENT_PROGRESS = 3, EVENT_DOWNLOAD_FAILED = 7 };
    enum { END_VALUE = 10000, PORT_BASE = 64 };
    enum { STALL_SECONDS = 30, SILENT_END_SECONDS = 10, SILENT_NEAR_END_SECONDS = 6, NEAR_END_SECONDS = 3 };

    CPlaybackSession(IPlaybackListener* listener, const PlaybackEnv& env = PlaybackEnv());
    ~CPlaybackSession();
    CPlaybackSession(const CPlaybackSession&) = delete;
    CPlaybackSession& operator=(const CPlaybackSession&) = delete;

    bool SetDownloadPath(const QString& path, int flag = 0);
    void SetShowPicture(bool show) { m_showPicture = show; }

    // The adapter handle (0 failed, -1 unknown device).
    int StartByFile(bool download, const Series_Play_Info_t& record, bool byTime, int positionThousandths);
    int StartByTime(bool download, const Time_Play_Info_t& record);
    bool SeekByFile(int positionThousandths, const Series_Play_Info_t& record, bool restart);
    bool SeekByTime(int value, const Time_Play_Info_t& record, bool restart);
    bool PausePlayback();
    bool SetSpeed(int fast, int level);
    bool Stop();

    // Adapter threads.
    void OnPosition(int32_t total, int32_t position);
    int OnData(int32_t dataType, const char* data, int32_t length);
    static void PosCallback(int32_t handle, int32_t total, int32_t position, void* user);
    static void DataCallback(int32_t handle, int32_t dataType, const char* data, int32_t length, void* user);

    int Kind() const { return m_kind.load(); }
    int PlayId() const { return m_playId.load(); }
    int Handle() const { return m_handle.load(); }
    bool IsPaused() const { return m_paused.load(); }
    int Window() const { return m_window.load(); }
    int LastReported() const { return m_lastReported.load(); }
    QString DownloadPath() const;

private:
    void Reset();
    void StartProgress();
    void StopProgress();
    void ProgressLoop();
    // The position to report now, or false when there is none.
    bool GetPosition(uint32_t now, int& out);
    bool OpenPort(int window, uint32_t windowKey, intptr_t windowHandle, int maker);
    void ClosePort();
    void Report(int event, int value);
    std::shared_ptr<CPlaybackAdapter> Adapter() const;
    uint32_t Now() const { return uint32_t(m_env.nowSeconds()); }

    PlaybackEnv m_env;
    std::atomic<int> m_kind{0};
    std::atomic<IPlaybackListener*> m_listener{nullptr};
    std::atomic<int> m_playId{0};
    std::atomic<int> m_handle{0};
    std::atomic<bool> m_download{false};
    int m_deviceId = 0;
    int m_channel = 0;
    std::atomic<int> m_window{-1};
    std::atomic<bool> m_paused{false};
    mutable std::mutex m_pathMutex;
    QString m_path;
    std::atomic<int32_t> m_lastTotal{0};
    std::atomic<int32_t> m_lastPos{0};
    int m_maker = 2;
    bool m_byTime = false;
    std::atomic<int> m_lastReported{0};
    std::atomic<uint32_t> m_lastReportTime{0};
    std::atomic<uint32_t> m_start{0};
    std::atomic<uint32_t> m_end{0};
    std::atomic<uint32_t> m_lastActivity{0};
    std::atomic<bool> m_endReported{false};
    std::atomic<bool> m_stallReported{false};
    std::atomic<bool> m_failed{false};   // the download was broken off by its file (-2)
    bool m_showPicture = false;
    std::atomic<CDecodeChannel*> m_port{nullptr};
    uint32_t m_windowKey = 0;

    std::thread m_thread;
    std::atomic<bool> m_threadStop{false};
    std::atomic<bool> m_alive{true};
};
