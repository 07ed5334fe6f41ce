#pragma once
// CDeviceViewHandle: the user interface's request handle for live video
// windows and the devices behind them. It turns page actions into records
// for the logic layer (open and close video, switch streams, log devices in
// and out, record, snapshot, sound, talk), keeps the window records and the
// channels' stream states in step with what it asked for, and handles what
// comes back for those windows (responses and notifications 1, 3, 6, 10, 11,
// 14). An open for a device that is not logged in is parked under a key that
// travels in the login request's context word; the login answer replays it.
//
// It lives in logic/ because it needs the live module's records, the data
// store and the render-window keys of media/; what it asks of widgets goes
// through IDeviceViewUi, which the main window implements (tests record it).
//
// Threads: requests on the GUI thread (and the tour runner's); answers and
// notifications on the UI message thread. Only the park store is locked.

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "core/AlarmNotice.h"
#include "core/IdCounter.h"
#include "core/LogicMsg.h"
#include "logic/DeviceViewPort.h"

class CAppContext;
class CPlayWndInfo;
class CStorageIndex;
struct DEVICE_INFO;

// What the handle asks of the widgets (the main window's emitters, the live
// page, the playback list and the notices). Any thread: implementations
// reach widgets through queued signals only. Grid kind 0 live view, 1 alarm
// video.
class IDeviceViewUi
{
public:
    virtual ~IDeviceViewUi() = default;
    virtual void ResetWnd(int wnd, int gridKind) = 0;
    virtual void SetWndMessage(int wnd, int gridKind, const QString& text) = 0;
    virtual void SetWndTitle(int wnd, int gridKind, const QString& title) = 0;
    virtual void FreshRtMonitor(int wnd) = 0;
    // button 1 record, 4 audio.
    virtual void SetWndBtnState(int wnd, int button, int state) = 0;
    virtual void RefreshWndBtnStatus(CPlayWndInfo* wnd) = 0;
    // Tree icons: a channel item (or, for a camera-type device, the device
    // item) gets the icon state of the situation.
    virtual void SetChannelImage(int device, int channel, int state, bool cameraType) = 0;
    virtual void SetDevImage(int device, int state) = 0;
    virtual void DeviceLoggedIn(int device) = 0;   // tree items, playback list, the pages
    virtual void UpdateDevice(int device) = 0;      // online again: playback list and tree
    virtual void DeviceGone(int device, int group) = 0; // off the playback list
    virtual void StartReconnectTimer() = 0;
    virtual void InsertAlarmInfo(const LogicMsg& notice) = 0;
    virtual void InsertOperateInfo(const LogicMsg& notice) = 0;
    virtual void SetFunctionParam(int wnd, int mode) = 0;
    virtual void LiveNotify(const LogicMsg& msg) = 0;   // the live page's device-status hook
    // The alarm-video pop-up and the map. Defaults: there is none.
    virtual bool AlarmPopupExists() { return false; }
    virtual void ShowAlarmVideoDlg() {}
    virtual void OpenAlarmLinkVideo(const PendingLinkage& linkage) { (void)linkage; }
    // A parked alarm-video open after its login (words of the parked 161).
    virtual void LinkVideo(const LogicMsg& parked) { (void)parked; }
    virtual void ShowEmap() {}
    // The live grid's active window (a number beyond the grid becomes 0).
    virtual void SetActiveWnd(int wnd) { (void)wnd; }
    // Every alarm mark of the device on the maps ends (it went offline).
    virtual void ClearDeviceAlarm(int device, int alarmInputs)
    {
        (void)device;
        (void)alarmInputs;
    }
    virtual void EmitEmapAlarm(int device, int channel, bool alarm, int state)
    {
        (void)device;
        (void)channel;
        (void)alarm;
        (void)state;
    }
    // Talk with the device did not start: the answer's result (-1, -2, -3)
    // and its reason (a TalkStartFailure of core/TalkFailure.h). The operator
    // is told why. Default: nothing is shown.
    virtual void TalkNotStarted(int device, int result, int reason)
    {
        (void)device;
        (void)result;
        (void)reason;
    }
    // The operator's picture of a channel was not taken or not saved (no
    // file is left of it); driveFull: the picture folder's drive has no
    // room. The operator is told. Default: nothing is shown.
    virtual void SnapshotNotTaken(int device, int channel, bool driveFull)
    {
        (void)device;
        (void)channel;
        (void)driveFull;
    }
};

class CDeviceViewHandle : public IDeviceViewPort
{
public:
    using Send = std::function<int(LogicMsg& msg)>;
    using Clock = std::function<int64_t()>;   // milliseconds, monotonic

    // Parked opens older than this are dropped when the store is next used.
    static constexpr int64_t kParkedMaxAgeMs = 5 * 60 * 1000;
    // An open of a channel whose close is still on its way waits for the
    // close's answer this long at most.
    static constexpr int64_t kDeferredOpenMaxAgeMs = 10 * 1000;
    // Longest wait for a recycling run before a start of recording gives up.
    static constexpr int kRecycleWaitMs = 10000;

    // The handle the main window made (null before and after it).
    static CDeviceViewHandle* Instance();

    // hub: the state hub whose window records are used (process-wide when
    // null). ui may be null (nothing is shown).
    CDeviceViewHandle(Send send, IDeviceViewUi* ui, CAppContext* hub = nullptr);
    ~CDeviceViewHandle() override;

    void SetClock(Clock clock) { m_clock = std::move(clock); }
    // The local record index (default: the program's).
    void SetStorageIndex(CStorageIndex* index) { m_index = index; }

    // ---- devices and login ----
    void LoginDevice(int device);
    void LogoutDevice(int device);
    void AddAutoLogin(int device) override;
    void RemoveAutoLogin(int device) override;
    void ReportDeviceLost(int device) override;
    void CloseDeviceWindows(int device, int loginHandle, int maker) override;
    void LogoutThroughAdapter(int device, int loginHandle, int maker) override;
    bool CloseDeviceVideo(int device, int flag);
    void NotifyDeviceRemoved(int device);

    // ---- live video ----
    void OpenVideo(int device, int channel, int streamType, int wnd, int kind, int neverFocus);
    void CloseWindow(int wnd, int kind);
    void CloseCameraVideo(int device, int channel);
    // 152 (word 6 = 1) for every live-view window in state 1; resets them.
    void CloseAllPreviewWindows();
    void SwitchStream(int wnd);
    // 156: live-view windows `source` and `destination` swap what they show
    // (the live module moves the render targets; both keep playing). The
    // records are swapped when the answer comes. False for a window number
    // outside the grid or the same window twice (nothing sent).
    bool ExchangeWindows(int source, int destination);
    // 159 for a live-view window in state 1, live kind 1, main stream, whose
    // channel has an extra record with its flag set. Mode 3 links the window
    // with the next one (63 wraps to 0), which then shows the same stream;
    // another mode ends such a link. False when nothing was sent.
    bool SetDecodeMode(int device, int channel, int wnd, int mode);

    // ---- recording and snapshots ----
    // What a start of local recording or a snapshot came to: asked for, or
    // why not (the live page tells the operator). The folder is the setting
    // the live module writes into ("Storage/HandleRecordPath",
    // "Storage/PicturePath"); it is made with its parents when missing.
    enum LocalFileResult {
        LOCAL_FILE_ASKED = 0,
        LOCAL_NO_FOLDER = -1,       // no folder set, not absolute, or it cannot be made
        LOCAL_NO_DISK_SPACE = -2,   // the folder's volume cannot be queried or stays full
        LOCAL_PATH_TOO_LONG = -3,   // the folder or the file's path passes 255 bytes
        LOCAL_NOTHING_TO_TAKE = 1   // no open video in the window: nothing sent
    };
    // LOCAL_FILE_ASKED when the folder can be made and its UTF-8 path fits
    // 255 bytes, else the reason.
    static int CheckLocalFolder(const QString& folder);
    void StartRecord(CPlayWndInfo* wnd);
    void StopRecord(CPlayWndInfo* wnd);
    // 158 for a channel, whichever window shows it.
    void StopCameraRecord(int device, int channel);
    // A LocalFileResult: 0 done (also a stop, and a window without video);
    // -1 no usable record folder; -2 the folder's volume cannot be queried or
    // stays full; -3 the folder is longer than 255 bytes.
    int ToggleRecord(int wnd);
    int StartRecordAll();
    // A reconnected window that was recording records again, after the same
    // check of the folder and its drive as a start; refused, the window's
    // recording mark goes off. A LocalFileResult as ToggleRecord.
    int ResumeRecord(int wnd);
    void StopRecordAll();
    // The manual snapshot of a window whose video plays (path: the page's
    // name for it). A LocalFileResult: 0 asked for; -1 no usable picture
    // folder; -3 the picture's path, as the live module names it, would
    // pass 255 bytes; 1 no playing video (nothing sent).
    int Snapshot(int wnd, const QString& path, int pictureType);

    // ---- sound and talk ----
    void OpenSound(CPlayWndInfo* wnd) override;
    void CloseSound(CPlayWndInfo* wnd);
    void RequestVolume(CPlayWndInfo* wnd) override;
    void SetVolume(CPlayWndInfo* wnd, int level) override;
    void StopAllSound() override;
    void StartTalk(int device, int encodeType);
    void StopTalk(int device);

    // ---- picture values and PTZ of the active live window ----
    // 166: the four picture values (brightness, contrast, saturation, hue)
    // for the channel of the active live window. Saturation travels in the
    // context word and hue in the sequence word, which a notification keeps
    // as written. False (nothing sent) when that window plays nothing.
    bool SetVideoColor(int brightness, int contrast, int saturation, int hue);
    // 167 for the window's channel; the values come back as notification 15.
    // False when the window plays nothing.
    bool RequestVideoColor(CPlayWndInfo* wnd);
    // 259, 260 or 261 for the camera of the active live window, by the PTZ
    // command code (PtzCommandCode); speed 0 takes the state hub's PTZ speed.
    // The answer goes to the live page's PTZ controls. False when nothing was
    // sent (no open active window, or a code that sends nothing).
    bool SendPtz(int code, int stop, int speed);

    // ---- parked opens ----
    int ParkOpenRequest(const LogicMsg& msg);
    // 0 and the record copied out; -1 when the key is not stored.
    int TakeParkedRequest(int key, LogicMsg& out);
    // Drops the parked opens of a device (it was deleted).
    void DropParkedOf(int device);
    size_t ParkedCount() const;
    // Opens waiting for the close of their channel to be answered.
    size_t DeferredOpenCount() const;

    // ---- answers and notifications (UI message thread) ----
    void OnResponse(const LogicMsg& kept, const LogicMsg& response) override;
    void OnDeviceEvent(const LogicMsg& msg) override;
    int HandleDeviceEvent(const LogicMsg& msg);

private:
    struct Parked {
        LogicMsg msg;
        int64_t at = 0;
    };
    struct DeferredOpen {
        int device = 0;
        int channel = 0;
        int streamType = 0;
        int wnd = 0;
        int kind = 0;
        int neverFocus = 0;
        int64_t at = 0;
    };

    CAppContext* Hub() const;
    CStorageIndex* Index() const;
    CPlayWndInfo* Record(int wnd, int kind) const;
    int64_t NowMs() const;
    int SendMsg(LogicMsg& msg);
    // A device-dependent recording start after the disk check. A drive that
    // cannot be read or stays full refuses it (LOCAL_NO_DISK_SPACE), with
    // overwriting on or off, told once per fall of the drive.
    int CheckDiskAndStart(CPlayWndInfo* wnd);
    // A notice row, a line of the operation log and a debug line.
    void TellOperator(const QString& text);
    void ChannelClosedIcon(int device, int channel);
    // A window's record was reset (its video closed): for a live window (any
    // kind but 2, the alarm video) the option panel follows (the main window
    // refreshes it when the window is the active one), so the PTZ panel
    // leaves no control on for a window without video.
    void VideoClosed(int wnd, int kind);
    void RecordingIcon(int device, int channel, CPlayWndInfo* wnd);
    void ClearChannelWindows(int device, int channel, const QString& text);
    // A window asked to show a channel of a device without an address (a
    // stand-in), which is never connected: it says so, and a live-view
    // window is marked as a window of the saved live view is, so that it
    // opens once the device has its address back and is online.
    void AwaitAddress(CPlayWndInfo* wnd, int wndNo, int kind, const DEVICE_INFO& dev, int channel, int streamType,
                      int neverFocus);

    void OnCloseWindowAnswer(const LogicMsg& kept);
    void OnCloseCameraAnswer(const LogicMsg& kept);
    void OnCloseDeviceAnswer(const LogicMsg& kept, const LogicMsg& response);
    void OnExchangeResponse(const LogicMsg& kept);
    void OnDecodeModeResponse(const LogicMsg& kept, const LogicMsg& response);
    void ReplayParkedOpen(const LogicMsg& kept);
    bool AnyWindowShows(int device, int channel) const;
    void DeferOpen(const QByteArray& key, const DeferredOpen& open);
    // After a close was answered: sends the waiting opens whose stream is
    // closed now, into windows that are still empty.
    void ReplayDeferredOpens();
    void OnRecordAnswer(const LogicMsg& kept);
    void OnSwitchStreamResponse(const LogicMsg& kept, const LogicMsg& response);
    void OnLoginResponse(const LogicMsg& kept, const LogicMsg& response);
    int OnDeviceStatus(const LogicMsg& msg);
    int OnOpenResult(const LogicMsg& msg);
    int OnStreamEvent(const LogicMsg& msg);
    int OnRecordFileClosed(const LogicMsg& msg);
    int OnSnapshotResult(const LogicMsg& msg);
    int OnAlarmLinkage(const LogicMsg& msg);

    Send m_send;
    IDeviceViewUi* m_ui;
    CAppContext* m_hub;
    Clock m_clock;
    CStorageIndex* m_index = nullptr;

    std::map<int32_t, Parked> m_parked;
    mutable std::mutex m_parkMutex;
    CIdCounter m_parkKeys;
    // By channel key; the latest open of a channel replaces an earlier one.
    std::map<QByteArray, DeferredOpen> m_deferred;   // under m_parkMutex
};
