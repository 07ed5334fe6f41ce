#pragma once
// CPlaybackHandle: the user-interface side of remote and local playback. The
// playback page, its download list and the main window call it; it keeps play
// requests in the playback registry, keeps the nine playback window records
// (the state hub's) in step, sends the commands 402-407 to the playback
// module and handles the answers to 403 and 404. Local record files it plays
// itself on the decode ports of the playback windows: window n always uses
// port 64 + n.
//
// Window states: 0 idle, 2 remote playback (play status 1 playing, 2 paused),
// 3 local file playback. Every playback start closes the window first;
// downloads do not touch the windows.
//
// Threads: requests on the GUI thread; OnResponse and OnPlaybackEvent on the
// UI message thread; the players' file-end callback is carried over to the
// handle's own thread (queued) before it touches any window.

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "core/LogicMsg.h"
#include "device/PlaybackRegistry.h"

class CAppContext;
class CDecodeChannel;
class CPlayWndInfo;

// What the playback page offers the handle (it registers itself once built).
class IPlaybackPage
{
public:
    virtual ~IPlaybackPage() = default;
    // Resets the tool buttons of a playback window (0-8).
    virtual void ResetWindowButtons(int window) = 0;
    // Download list: state 0 waiting (to be tried again), 1 running, 4 failed.
    virtual void PostDownloadStatus(int playId, int state, const QString& text) = 0;
};

class CPlaybackHandle : public QObject
{
    Q_OBJECT
public:
    enum { WINDOWS = 9, PORT_BASE = 64 };
    enum { NORMAL_SPEED = 1024, MIN_SPEED = 128, MAX_SPEED = 8192 };
    // A download start that failed for a passing reason is offered again at
    // most this many times, then reported failed.
    enum { DOWNLOAD_RETRIES = 3 };
    enum { DOWNLOAD_WAITING = 0, DOWNLOAD_RUNNING = 1, DOWNLOAD_FAILED = 4 };

    using Sender = std::function<int(LogicMsg& msg)>;

    static CPlaybackHandle* Instance();
    static void Destroy();

    // hub: the state hub whose playback window records are used (the
    // process-wide one when null).
    explicit CPlaybackHandle(CAppContext* hub = nullptr);
    ~CPlaybackHandle() override;

    // The main window's send function; without one nothing is sent.
    void SetSender(Sender sender) { m_send = std::move(sender); }
    void SetPage(IPlaybackPage* page) { m_page = page; }
    // The decode port of a number (default: the program's pool).
    void SetPortLookup(std::function<CDecodeChannel*(int port)> lookup) { m_portOf = std::move(lookup); }

    // ---- requests ----
    void QueryRecordFiles(int searchId, int flag = 0);
    bool PlayRecordFile(Series_Play_Info_t* info);
    // Returns the play id, or 0 when nothing was sent (path too long for the
    // request, or the send path refused it).
    int DownloadRecordFile(Series_Play_Info_t* info, const QString& path);
    bool PlayByTime(Time_Play_Info_t* info, bool groupMember = false);
    int DownloadByTime(Time_Play_Info_t* info, const QString& path);
    bool StopFilePlayback(int playId, bool closing, int nextIndex, int afterPlayId, bool noFollow);
    void StopFileDownload(int playId);
    bool StopNetTimePlayback(int playId, int afterPlayId, bool noFollow);
    void StopTimeDownload(int playId);
    bool PauseWindow(int window);
    bool SeekWindow(int window, int value);
    void SeekAllWindows(const Time_Play_Info_t* info);
    bool PlayFaster(int window);
    bool PlaySlower(int window);

    // ---- windows ----
    void CloseWindow(int window);
    void CloseAllWindows();
    void PlayByTimeGroup(std::vector<Time_Play_Info_t>& list);
    bool PlayLocalFiles(const Series_Play_Info_t& info, bool newPlay);
    bool SetWindowSound(int window, bool on);
    bool SetWindowVolume(int window, int level);
    int GetWindowVolume(int window);
    bool Snapshot(int window, const QString& path, int type);
    bool SetClipRecord(int window, const QString& path, int type, bool on);
    // True when the window records a clip in name only: a write error ended
    // its file (the system error in `error`); nothing is written until the
    // clip is stopped.
    bool ClipRecordFailed(int window, int* error = nullptr) const;
    void SetZoomRect(int window, int x1, int y1, int x2, int y2);
    void SetDrawRect(int window, int x1, int y1, int x2, int y2);
    // Paints the result set into one day of 86400 colours (one per second):
    // the day that holds dayTime (local time). Each recording fills its
    // seconds [start, end) as far as they lie on that day; a recording of
    // another day paints nothing.
    static void DrawRecordTimeBar(uint32_t* colours, const VG_Record_Result_Info& set, int64_t dayTime);
    // Local midnight of the day that holds t, or of the day that many days
    // later.
    static int64_t DayStart(int64_t t, int days = 0);
    // The colour of a record type; picture entries (11-14) take the colour
    // of their video type (type - 10); 0 for a type without colour.
    static uint32_t TypeColour(int recordType);

    // ---- answers ----
    void OnResponse(const LogicMsg& request, const LogicMsg& response);
    void OnPlaybackEvent(const LogicMsg& event);

    int TimePlaybackCount() const { return m_timePlaybacks.load(); }
    bool SyncGroup() const { return m_syncGroup.load(); }
    CPlayWndInfo* Window(int window) const;

    // Player thread: a local file reached its end.
    static void FileEndCallback(int32_t port, void* user);

signals:
    void sig_activeWnd(int window);

private slots:
    void OnFileEnd(int window);

private:
    void OnStartPlaybackResponse(const LogicMsg& request, const LogicMsg& response);
    void OnStopPlaybackResponse(const LogicMsg& request);
    int Send(LogicMsg& msg);
    static LogicMsg Request(int command);
    CDecodeChannel* PortOf(int window) const;
    // The port a window's operations act on: its own, or its linked window's
    // when the window is the linked copy.
    CDecodeChannel* ActingPort(int window) const;
    void ResetWindow(CPlayWndInfo* wnd);
    void ResetButtons(int window);
    bool CloudDevice(int deviceId, bool* loginFlag = nullptr) const;
    void EmitActive(int window);
    bool ChangeSpeed(int window, bool faster);
    bool SetPath(LogicMsg& msg, const QString& path);

    CAppContext* m_hub;
    Sender m_send;
    IPlaybackPage* m_page = nullptr;
    std::function<CDecodeChannel*(int port)> m_portOf;
    std::atomic<int> m_timePlaybacks{0};
    std::atomic<bool> m_syncGroup{false};

    // Downloads: whether the file at the path existed before the download
    // began (only a file this download made is deleted after a failed
    // start), and the failed starts of each path so far.
    std::mutex m_downloadMutex;
    std::map<int, bool> m_downloadPathExisted;     // play id -> existed
    std::map<QString, int> m_downloadFailures;     // path -> failed starts
};
