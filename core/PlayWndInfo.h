#pragma once
// The state of one video window: what it shows, in which state it is and the
// flags its tool bar shows. The state hub keeps 82 of them: 64 for the live
// grid, 9 for the alarm pop-up grid and 9 for the playback grid.
//
// A record is written by the GUI thread and by the UI message thread, so each
// record carries its own lock: every accessor takes it for one field, and
// Snapshot()/Modify() read or write several fields as one step. The lock is a
// leaf lock; Modify() must not call back into another record.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QWidget;
class CPlayWndInfo;

// The plain fields of a window record, in their order.
struct PlayWndState {
    int nPlayStatus = 0;          // 0 nothing, 1 playing, 2 paused ("PlayStatus")
    int nState = 0;               // 0 idle, 1 live, 2 remote playback, 3 local file playback
    int nLiveKind = 0;            // 1 live view, 2 alarm video, 3 tour plan
    int nStreamType = 0;          // requested stream ("RealPlayType")
    int nByTime = 0;              // remote playback: 1 by time, 0 by record file
    bool bReconnect = false;      // the live page's reconnect timer is to reopen it
    int nDevId = 0;               // device id ("DevID")
    int nChannel = 0;             // channel ("ChannelNo")
    int nSpeed = 1024;            // playback speed in 1/1024
    int nFileFlag = 0;            // record file entry's local flag
    int nFileSize = 0;            // record file size in KiB
    int nNeverFocus = 0;          // do not take the focus when opened ("NerverFocus")
    int nPlayId = 0;              // playback session or local player id
    uint32_t tStart = 0;          // start of what the window plays
    uint32_t tEnd = 0;            // end of what the window plays
    uint32_t tFileStart = 0;      // start of the current record file
    uint32_t tSeek = 0;           // time of the last seek request
    bool bTimeLinePlay = false;   // remote playback by time runs
    bool bAnswered = false;       // the start request was answered
    bool bRecording = false;      // local recording (live) or clip (playback) runs
    bool bSoundOn = false;        // the window's sound is on
    bool bSoundAvailable = false; // the channel has audio
    bool bSoundOpened = false;    // the device's sound was requested for it
    int nFunctionMode = -1;       // -1 never set, 0 none, 1 PTZ simulation, 2 region enlarge
    bool bSeekPending = false;    // a seek or by-time start awaits its answer
    uint32_t tAlarmOpen = 0;      // alarm video: when it opened
    uint32_t tAlarmStay = 0;      // alarm video: seconds it stays
    CPlayWndInfo* pLinkWnd = nullptr;  // a window that follows this one
    bool bLinkMaster = false;
    QString strTitle;             // window title
};

// Looks a device up for CPlayWndInfo::DeviceName: true when found, with its
// stored name (UTF-8) and its address. The data store installs it.
using PlayWndDeviceLookup = std::function<bool(int devId, QByteArray& name, QString& address)>;

class CPlayWndInfo
{
public:
    static constexpr int kTimelineSeconds = 86400;
    using Timeline = std::vector<uint32_t>;

    explicit CPlayWndInfo(int wndNo);
    ~CPlayWndInfo();
    CPlayWndInfo(const CPlayWndInfo&) = delete;
    CPlayWndInfo& operator=(const CPlayWndInfo&) = delete;

    // Binding to the grid's window: set once by the owning page.
    void Bind(QWidget* view, quintptr hWnd);
    QWidget* View() const;
    quintptr WindowHandle() const;
    int Number() const { return m_nWndNo; }   // fixed at construction

    // Back to the state after construction; keeps number and binding, frees
    // the time line.
    void Reset();

    // Copies what a window shows from `other` (see PlayWndState for the
    // fields); binding, number, by-time word, never focus, seek time, sound
    // on, function mode, seek pending, the link and the time line stay.
    void Assign(const CPlayWndInfo& other);

    // A live-view window waiting for its device: it stands for the channel
    // (live, playing) and the live page's reconnect timer is to open it once
    // the device is online.
    void MarkAwaiting(int devId, int channel, int streamType, int neverFocus);

    bool SameStream(const CPlayWndInfo& other) const;   // stream type, device, channel
    bool Shows(int devId, int channel) const;
    bool ShowsInState(int state, int devId, int channel) const;

    // Copies 86400 colours into the record's time line (allocated on first use).
    void KeepTimeline(const uint32_t* colours);
    // The time line, or null; the returned buffer stays valid while held.
    std::shared_ptr<const Timeline> TimelineData() const;

    // The device's name, or its address when the name is empty; false, with
    // `name` unchanged, when the device is unknown.
    bool DeviceName(QString& name) const;
    static void SetDeviceLookup(PlayWndDeviceLookup lookup);

    // All fields at once, consistent.
    PlayWndState Snapshot() const;
    // Writes several fields as one step.
    void Modify(const std::function<void(PlayWndState&)>& change);

#define VANTOR_WND_FIELD(Type, Name, member)                                        \
    Type Name() const { std::lock_guard<std::mutex> l(m_mutex); return m_s.member; } \
    void Set##Name(Type value) { std::lock_guard<std::mutex> l(m_mutex); m_s.member = value; }

    VANTOR_WND_FIELD(int, PlayStatus, nPlayStatus)
    VANTOR_WND_FIELD(int, State, nState)
    VANTOR_WND_FIELD(int, LiveKind, nLiveKind)
    VANTOR_WND_FIELD(int, StreamType, nStreamType)
    VANTOR_WND_FIELD(int, ByTime, nByTime)
    VANTOR_WND_FIELD(bool, Reconnect, bReconnect)
    VANTOR_WND_FIELD(int, DevId, nDevId)
    VANTOR_WND_FIELD(int, Channel, nChannel)
    VANTOR_WND_FIELD(int, Speed, nSpeed)
    VANTOR_WND_FIELD(int, FileFlag, nFileFlag)
    VANTOR_WND_FIELD(int, FileSize, nFileSize)
    VANTOR_WND_FIELD(int, NeverFocus, nNeverFocus)
    VANTOR_WND_FIELD(int, PlayId, nPlayId)
    VANTOR_WND_FIELD(uint32_t, StartTime, tStart)
    VANTOR_WND_FIELD(uint32_t, EndTime, tEnd)
    VANTOR_WND_FIELD(uint32_t, FileStartTime, tFileStart)
    VANTOR_WND_FIELD(uint32_t, SeekTime, tSeek)
    VANTOR_WND_FIELD(bool, TimeLinePlay, bTimeLinePlay)
    VANTOR_WND_FIELD(bool, Answered, bAnswered)
    VANTOR_WND_FIELD(bool, Recording, bRecording)
    VANTOR_WND_FIELD(bool, SoundOn, bSoundOn)
    VANTOR_WND_FIELD(bool, SoundAvailable, bSoundAvailable)
    VANTOR_WND_FIELD(bool, SoundOpened, bSoundOpened)
    VANTOR_WND_FIELD(int, FunctionMode, nFunctionMode)
    VANTOR_WND_FIELD(bool, SeekPending, bSeekPending)
    VANTOR_WND_FIELD(uint32_t, AlarmOpenTime, tAlarmOpen)
    VANTOR_WND_FIELD(uint32_t, AlarmStayTime, tAlarmStay)
    VANTOR_WND_FIELD(CPlayWndInfo*, LinkWnd, pLinkWnd)
    VANTOR_WND_FIELD(bool, LinkMaster, bLinkMaster)
    VANTOR_WND_FIELD(QString, Title, strTitle)
#undef VANTOR_WND_FIELD

private:
    mutable std::mutex m_mutex;
    const int m_nWndNo;
    QWidget* m_pView = nullptr;
    quintptr m_hWnd = 0;
    PlayWndState m_s;
    std::shared_ptr<Timeline> m_timeline;
};

// The 82 window records of the three grids, with the lookups the pages and
// handles use. Records live as long as the table; pointers handed out stay
// valid. Every accessor checks its number and gives null outside the grid.
class CPlayWndTable
{
public:
    static constexpr int kPreviewCount = 64;
    static constexpr int kAlarmCount = 9;
    static constexpr int kPlaybackCount = 9;

    CPlayWndTable();
    ~CPlayWndTable();
    CPlayWndTable(const CPlayWndTable&) = delete;
    CPlayWndTable& operator=(const CPlayWndTable&) = delete;

    CPlayWndInfo* PreviewWindow(int wndNo) const;    // 0..63, else null
    CPlayWndInfo* AlarmWindow(int wndNo) const;      // 0..8, else null
    CPlayWndInfo* PlaybackWindow(int wndNo) const;   // 0..8, else null

    void BindPreviewWindow(QWidget* view, quintptr hWnd, int wndNo);
    void BindAlarmWindow(QWidget* view, quintptr hWnd, int wndNo);
    void BindPlaybackWindow(QWidget* view, quintptr hWnd, int wndNo);

    // The lowest-numbered live record in state 1 that shows (device, channel).
    CPlayWndInfo* FindPreviewWindow(int devId, int channel) const;
    // The lowest-numbered playback record in state 2 or 3 that shows it.
    CPlayWndInfo* FindPlaybackWindow(int devId, int channel) const;

private:
    std::vector<std::unique_ptr<CPlayWndInfo>> m_preview;
    std::vector<std::unique_ptr<CPlayWndInfo>> m_playback;
    std::vector<std::unique_ptr<CPlayWndInfo>> m_alarm;
};
