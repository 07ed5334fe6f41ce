#pragma once
// CAppContext: the process-wide run-time state hub. It keeps nothing on disk:
// the UI event queue between the logic layer and the UI message thread, the
// table of requests waiting for their answer, the holder of the logic-layer
// router, the window records, the alarm notices and linkages, the plain state
// values several pages share, and the UI style values.
//
// Records passing through the hub are LogicMsg records of which only the UI's
// part, words 0-142 (572 bytes), is stored and handed out.

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/AlarmNotice.h"
#include "core/IdCounter.h"
#include "core/LogicMsg.h"
#include "core/LogicRouter.h"
#include "core/UiStyle.h"
#include "core/PlayWndInfo.h"


// A value of the hub that more than one thread reads and writes and that is
// not a single word (texts). Assigned and read like a plain member.
template <class T>
class CLockedValue
{
public:
    CLockedValue() = default;
    CLockedValue& operator=(const T& v)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_value = v;
        return *this;
    }
    operator T() const { return Get(); }
    T Get() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

// States of the backup program.
enum BackupState {
    BACKUP_STOPPED = 0,
    BACKUP_RUNNING = 2,
    BACKUP_PAUSED = 3
};

class CAppContext
{
public:
    // The one hub, created on the first call (made on the GUI thread at start-up).
    static CAppContext* Instance();
    // Detaches the hub from the process, stops the logic layer when it still
    // exists and drops the process's reference: the hub is deleted now, or when
    // the last holder of a reference (Acquire) lets it go.
    static void Release();
    // The process-wide hub (created when needed) with a reference taken for
    // the caller, atomically with respect to Release. Pair with Unref.
    static CAppContext* Acquire();
    // References on a hub the caller already holds alive. Unref deletes the
    // hub when it drops the last one.
    void Ref();
    void Unref();
    // The program's folder that the next created hub resolves "../Resources"
    // and "../User" from; empty (the default) means the application's folder.
    static void SetApplicationFolder(const QString& folder);

    // ---- UI event queue -------------------------------------------------
    // Queues a copy of words 0-142 and returns the id it is queued under (the
    // record itself is not changed). Any thread.
    int PostEvent(const LogicMsg& msg);
    // Queues a line of the operation log (OperationLogNotice, now); the main
    // window's message thread puts it into the notices and the log. Any thread.
    int PostOperationLog(const QString& text);
    // Copies the oldest queued record (572 bytes) into out and removes it; 0, or
    // -1 when the queue is empty (out untouched).
    int TakeFirstEvent(LogicMsg& out);
    // Copies and removes the queued record with that id; 0, or -1 when none.
    int TakeEvent(int id, LogicMsg& out);
    // Waits until the event queue is not empty, at most ms milliseconds (the UI
    // message thread's idle sleep). Returns whether the queue holds a record.
    bool WaitForEvent(int ms);
    int EventCount() const;

    // ---- kept requests ----------------------------------------------------
    // Writes a new sequence number into word 2 of the caller's record and keeps
    // a 572-byte copy under it.
    void KeepRequest(LogicMsg& msg);
    // Copies the kept request with that number into out and removes it; 0, or -1.
    int TakeRequest(int seq, LogicMsg& out);
    // Next number of the request series; play and download ids share it.
    int NextRequestSeq();
    int KeptRequestCount() const;
    // Removes and returns the kept requests kept at least maxAgeMs ago (a
    // request whose answer never came). The clock is a steady millisecond
    // count; tests set their own (null: the steady clock).
    std::vector<LogicMsg> DropStaleRequests(int64_t maxAgeMs);
    void SetRequestClock(std::function<int64_t()> clock);

    // ---- logic layer ------------------------------------------------------
    // The factory of the router; the logic layer installs it at start-up
    // (CLogicMdl::InstallRouterFactory). Without one no router is made.
    static void SetLogicRouterFactory(LogicRouterFactory factory);
    // The router, constructed (which starts every module thread) on first
    // call; null when no factory is installed.
    ILogicRouter* LogicModule();
    // The router when it exists, else null; never creates it.
    ILogicRouter* ExistingLogicModule() const;
    // Hands a UI record to the router; -1 when the logic layer does not exist.
    // Safe against a concurrent DeleteLogicModule.
    int PostToLogic(const LogicMsg& msg);
    // The UI's send path: a request is numbered and kept, then the record is
    // posted; a request that cannot be posted is forgotten again. -1 (nothing
    // kept) when the logic layer does not exist or goes away meanwhile.
    int KeepAndPost(LogicMsg& msg);
    // Deletes the router, which stops and waits for the module threads; a second
    // call does nothing. Returns when the router is gone, also when another
    // thread is deleting it at the same time.
    void DeleteLogicModule();
    // Creates the router when needed and sets its UI callback, under the lock
    // that guards the router's life; nothing when no router can be made.
    void SetUICallback(LogicUICallback callback, void* context);
    // Removes the UI callback of the router when one exists. Under the same
    // lock as DeleteLogicModule: when it returns, no callback runs or will run
    // with the old context (a deletion in progress is waited for).
    void ClearUICallback();

    // ---- window records -----------------------------------------------------
    // The 82 video-window records: 64 live (0-63), 9 playback and 9 alarm-video
    // records (0-8), created at construction in that order and owned by the
    // hub. Every accessor checks its number and gives null outside its grid.
    // Each record locks itself (see core/PlayWndInfo.h).
    CPlayWndInfo* PreviewWindow(int wndNo) const { return m_windows.PreviewWindow(wndNo); }
    CPlayWndInfo* AlarmWindow(int wndNo) const { return m_windows.AlarmWindow(wndNo); }
    CPlayWndInfo* PlaybackWindow(int wndNo) const { return m_windows.PlaybackWindow(wndNo); }
    void BindPreviewWindow(QWidget* view, quintptr hWnd, int wndNo) { m_windows.BindPreviewWindow(view, hWnd, wndNo); }
    void BindAlarmWindow(QWidget* view, quintptr hWnd, int wndNo) { m_windows.BindAlarmWindow(view, hWnd, wndNo); }
    void BindPlaybackWindow(QWidget* view, quintptr hWnd, int wndNo) { m_windows.BindPlaybackWindow(view, hWnd, wndNo); }
    CPlayWndInfo* FindPreviewWindow(int devId, int channel) const { return m_windows.FindPreviewWindow(devId, channel); }
    CPlayWndInfo* FindPlaybackWindow(int devId, int channel) const { return m_windows.FindPlaybackWindow(devId, channel); }

    // ---- alarm linkages and notices ------------------------------------------
    // The pending-linkage table and the notice table with its free list, each
    // under its own mutex (see core/AlarmNotice.h). A closed notice's id never
    // names another notice.
    int AddPendingLinkage(PendingLinkage& entry) { return m_alarmNotices.AddPendingLinkage(entry); }
    int TakePendingLinkage(int id, PendingLinkage& entry) { return m_alarmNotices.TakePendingLinkage(id, entry); }
    void ClearPendingLinkages() { m_alarmNotices.ClearPendingLinkages(); }
    AlarmNotice NewAlarmNotice() { return m_alarmNotices.NewAlarmNotice(); }
    int PostAlarmNotice(int device, int channel, int alarmType, int64_t time, bool alarm)
    {
        return m_alarmNotices.PostAlarmNotice(device, channel, alarmType, time, alarm);
    }
    bool UpdateAlarmNotice(const AlarmNotice& notice) { return m_alarmNotices.UpdateAlarmNotice(notice); }
    bool FindAlarmNotice(int id, AlarmNotice& notice) const { return m_alarmNotices.FindAlarmNotice(id, notice); }
    bool AcknowledgeAlarmNotice(int id) { return m_alarmNotices.AcknowledgeAlarmNotice(id); }
    void CloseAlarmNotice(int id) { m_alarmNotices.CloseAlarmNotice(id); }

    // ---- UI style values --------------------------------------------------
    // The style values and device-tree icons read from the resource files at
    // construction, after the folders below are known (see core/UiStyle.h).
    // The loaded values are public members of Style() that widgets read
    // directly. GUI thread.
    const CUiStyle& Style() const { return m_style; }
    QString StyleValue(const QString& key, const QString& file = QStringLiteral("OEMStyle.conf")) const
    {
        return m_style.StyleValue(key, file);
    }
    QString IconPath(const QString& key, const QString& group = QStringLiteral("MainWnd")) const
    {
        return m_style.IconPath(key, group);
    }
    void StateImages(const QString& group, QString& normal, QString& hover, QString& checked, QString& disabled,
                     const QString& file = QStringLiteral("PicSetting.Conf")) const
    {
        m_style.StateImages(group, normal, hover, checked, disabled, file);
    }
    template <class Button>
    void SetupPictureButton(Button* button, const QString& group,
                            const QString& file = QStringLiteral("PicSetting.Conf")) const
    {
        m_style.SetupPictureButton(button, group, file);
    }
    QString ToolButtonStyleSheet(const QString& group, int& width, int& height, bool checkable, bool border,
                                 const QString& file = QStringLiteral("PicSetting.Conf")) const
    {
        return m_style.ToolButtonStyleSheet(group, width, height, checkable, border, file);
    }
    QString ToolBoxStyleSheet(const QString& group, int& textStart, QColor& normalColor, QColor& checkedColor,
                              const QString& file = QStringLiteral("PicSetting.Conf")) const
    {
        return m_style.ToolBoxStyleSheet(group, textStart, normalColor, checkedColor, file);
    }
    void MainMargins(int& left, int& top, int& right, int& bottom) const { m_style.MainMargins(left, top, right, bottom); }
    void MainSpacing(int& spacing) const { m_style.MainSpacing(spacing); }
    QString SideBorderStyle(int which) const { return m_style.SideBorderStyle(which); }
    QIcon TreeIcon(int kind, int state) const { return m_style.TreeIcon(kind, state); }

    // ---- resource folders and look -----------------------------------------
    // Absolute paths of "../Resources/buttons/", "../Resources/icons/" and
    // "../Resources/" beside the program (with a trailing "/"), empty when the
    // folder does not exist.
    QString ButtonsFolder() const { return m_buttonsFolder; }
    QString IconsFolder() const { return m_iconsFolder; }
    QString ResourcesFolder() const { return m_resourcesFolder; }
    // 0 default look, 1 "OEM_Marbeck", 2 "OEM_Quillon" ("UIStyle/OEMType").
    int OemType() const { return m_oemType; }

    // ---- plain state values ------------------------------------------------
    std::atomic<int32_t> m_tourRunning{0};        // 1 while a tour plan runs
    CLockedValue<std::string> m_runningTourName;  // empty when none runs
    std::atomic<int32_t> m_backupState{BACKUP_STOPPED};
    std::atomic<bool> m_backupQuitRequested{false};
    std::atomic<bool> m_restartRequested{false};
    std::atomic<int32_t> m_talkDevice{0};         // device of the running talk, 0 none
    std::atomic<int32_t> m_activeLiveWnd{0};
    std::atomic<int32_t> m_liveWndCount{0};       // screen division of the live page
    std::atomic<int32_t> m_activePlaybackWnd{0};
    std::atomic<int32_t> m_ptzSpeed{8};
    std::atomic<int32_t> m_ptzPreset{0};
    std::atomic<int32_t> m_ptzCruise{0};
    std::atomic<int32_t> m_liveShowMode{0};       // __WND_SHOW_MODE of the live grid

    CAppContext(const CAppContext&) = delete;
    CAppContext& operator=(const CAppContext&) = delete;

private:
    explicit CAppContext(const QString& applicationFolder);
    ~CAppContext();

    static CAppContext* InstanceLocked();
    void LocateFolders(const QString& applicationFolder);

    // A stored record: the UI's part of a LogicMsg.
    struct UiRecord
    {
        char bytes[LOGIC_MSG_UI_BYTES];
        int64_t keptAtMs = 0; // kept requests: when they were kept
    };

    std::map<int32_t, UiRecord> m_events;
    mutable std::mutex m_eventMutex;
    std::condition_variable m_eventCond;
    CIdCounter m_eventIds;

    std::map<int32_t, UiRecord> m_requests;
    mutable std::mutex m_requestMutex;
    CIdCounter m_requestSeq;
    std::function<int64_t()> m_requestClock; // m_requestMutex
    int64_t RequestClockMs() const;           // m_requestMutex held

    mutable std::mutex m_routerMutex;   // guards creation, posting to and deletion of the router
    ILogicRouter* m_router = nullptr;
    // Makes the router when none exists; m_routerMutex held.
    ILogicRouter* MakeRouterLocked();
    // Held for the whole deletion of the router (its module threads joined),
    // so a callback owner can wait until no module thread can call it. Taken
    // before m_routerMutex, never while it is held.
    std::mutex m_routerLifeMutex;

    std::atomic<int> m_refs{1};   // the process's reference, plus holders'

    CPlayWndTable m_windows;              // the 82 window records
    CAlarmNoticeTable m_alarmNotices;     // linkages and notices

    QString m_buttonsFolder;
    QString m_iconsFolder;
    QString m_resourcesFolder;
    int m_oemType = 0;
    CUiStyle m_style;
};
