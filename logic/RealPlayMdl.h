#pragma once
// CRealPlayMdl: the logic module for live video (module 1, commands 152-199
// and the notification 172 the router sends when a device is removed).
//
// It owns the live sessions (media/RealPlaySession.h), one per channel key
// "device:channel": a channel's stream is opened once and every further
// window that shows it becomes one more render target of the same decode
// port. It answers its requests, reports opening results and later events to
// the UI as notifications (3, 6, 10, 11, 12, 14, 15) and keeps the data
// store's StreamState of every channel in step.
//
// Commands (word 10 device, word 4 channel unless said otherwise):
//   152 close one window (6 was recording, 7 kind, 8 window, 9 handle)
//   153 close a channel in every window     154 close every stream of a device
//   156 exchange two windows (4/6/8 device, channel, window A; 5/7/9 of B)
//   157 start recording (5 record file kind)  158 stop recording
//   159 decode parameters                   160 switch main and sub stream
//   161 open video (5 stream type, 6 window kind, 7 capture kind, 8 window,
//       9 window handle, 11 capture flag, 12 window number, 13 switch allowed)
//   163 snapshot  164/165 sound on/off  166/167 picture values
//   168/169 volume  170 outline  171 displayed region  172 drop a device
//
// Windows in words 8 and 9 (and in word 8 of 170 and 171) are the registry
// keys of the windows' CRenderWindow (media/RenderWindow.h): the key of the
// window attached to the window record's view, CRenderWindow::KeyOfSurface
// (view). Word 9, the window handle, carries the same key (0 is read as the
// key of word 8). A key whose window is gone opens nothing (result -1).
// Word 8 of 152 may be 0: the channel is closed in every window.
//
// Threads and locks: handlers run on the module thread; the record worker
// (every 5 s: disk check, splits) and the stream-event worker (one event a
// second) are two more. Every handler and every worker pass that touches a
// session holds the session-table mutex for its whole operation, so a
// session is never used by two threads at once. The adapters' data callbacks
// feed the decode ports without any module lock; the stream-event callback
// only appends to the event queue under the queue mutex, which is never held
// with the session-table mutex. The pool's and the ports' locks are taken
// inside session operations, after the session-table mutex.

#include "core/DataTypes.h"
#include "logic/ProcessBase.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/SystemSettings.h"
#include "logic/LoginClock.h"
#include "media/MediaEnvironment.h"

class CDecodePortPool;
class CMyThread;
class CRealPlaySession;
struct LiveSessionContext;

// What the live module works with; empty members take the program's
// defaults: the media environment's catalogue (adapters and players), the
// program's decode port pool, the system clock and the data store's storage
// settings as last loaded or saved.
struct LiveEnvironment {
    MediaEnvironment media;
    CDecodePortPool* pool = nullptr;
    std::shared_ptr<ILoginClock> clock;
    std::function<StorageSettings()> storage;

    // The environment of modules built by the router; tests and benchmarks
    // set it before the logic layer is created.
    static void SetDefault(const LiveEnvironment& env);
    static LiveEnvironment Default();
};

class CRealPlayMdl : public CProcessBase
{
    Q_OBJECT
public:
    enum { MODULE_ID = 1, FIRST_COMMAND = 152, LAST_COMMAND = 199 };
    enum { RECORD_PASS_MS = 5000, EVENT_PASS_MS = 1000 };
    // How long a capture asked with an open waits for the stream's first
    // picture before it is reported as failed.
    enum { OPEN_CAPTURE_WAIT_MS = 10000 };
    // Reasons of notification 10.
    enum { RECORD_STOPPED = 0, RECORD_SPLIT = 1, RECORD_DISK_FULL = 2, RECORD_DEVICE_REMOVED = 3 };

    explicit CRealPlayMdl(CProcessBase* router);
    CRealPlayMdl(CProcessBase* router, const LiveEnvironment& env);
    // Stops the module thread and both workers, takes the stream-event
    // callback back from the adapters and closes every session.
    ~CRealPlayMdl() override;

    int ModuleId() const override { return MODULE_ID; }
    static bool InRange(int command) { return command >= FIRST_COMMAND && command <= LAST_COMMAND; }

    // A copy of what the session of a channel holds (tests, diagnostics).
    struct SessionView {
        bool exists = false;
        int32_t liveHandle = 0;
        int streamType = 0;
        int port = -1;
        int targets = 0;
        bool recording = false;
        uint32_t recordStart = 0, recordEnd = 0;
        QByteArray recordName, recordFolder;
    };
    SessionView Session(int deviceId, int channel);
    int SessionCount();
    bool RecordWorkerRunning() const;
    bool EventWorkerRunning() const;
    int QueuedEvents() const;

    // Kind 10 of every adapter: (live handle, event code, the adapter's
    // source record). Any thread; only queues the event.
    static void StreamEventCallback(int32_t handle, int32_t code, void* user);

    // The file name (without folder) of a picture of the device's channel
    // (from 0) taken at time (seconds since 1970) for a capture kind:
    // "[RealCapture][<device>_<channel + 1>]yyyyMMdd_hhmmss.jpg" for kind 14,
    // the alarm's text in the first brackets for the others; ".bmp" when
    // bmp. The device is its name, or its address when the name is empty.
    // Any thread.
    static QString CaptureFileName(const DEVICE_INFO& device, int channel, int captureKind, uint32_t time, bool bmp);

protected:
    int OnRequest(LogicMsg& msg) override;
    int OnNotify(LogicMsg& msg) override;
    int OnResponse(LogicMsg& response, LogicMsg& keptRequest) override;

private:
    // A channel's session and the kind of each window it shows.
    struct Channel {
        std::unique_ptr<CRealPlaySession> session;
        std::map<uint32_t, int> windowKinds;
    };
    // Where a stream event came from: the module and the adapter's maker.
    struct EventSource {
        CRealPlayMdl* module;
        int maker;
    };
    struct StreamEvent {
        int32_t handle;
        int32_t code;
        int32_t maker;
    };

    void Init();

    // ---- the session table (m_sessionMutex held by the caller) ----
    Channel* FindChannel(const QByteArray& key);
    Channel* FindChannelByHandle(int32_t handle, int maker);
    Channel& AddChannel(const QByteArray& key, int deviceId, int channel);
    void RemoveChannel(const QByteArray& key);
    LiveSessionContext SessionContext() const;

    // ---- video paths (RealPlayMdl.cpp) ----
    void HandleOpenVideo(const LogicMsg& msg);
    int HandleCloseVideoByWndNo(const LogicMsg& msg);
    int HandleCloseVideoByCamera(const LogicMsg& msg);
    int HandleCloseDeviceVideo(const LogicMsg& msg, bool dropped);
    int HandleExchangeWindows(const LogicMsg& msg);
    int HandleSwitchStream(const LogicMsg& msg);
    // Closes one window's view of a channel: the kind's bit stays while
    // another window of that kind still shows the channel.
    void ClearKindBit(const QByteArray& key, Channel& channel, int kind);

    // ---- recording, pictures, settings, workers (RealPlayRecord.cpp) ----
    int HandleStartRecord(const LogicMsg& msg);
    int HandleStopRecord(const LogicMsg& msg);
    int HandleSetDecodeParams(const LogicMsg& msg);
    void HandleSnapshot(const LogicMsg& msg);
    void HandleSoundOn(const LogicMsg& msg);
    void HandleSoundOff(const LogicMsg& msg);
    void HandleSetColor(const LogicMsg& msg);
    void HandleGetColor(const LogicMsg& msg);
    void HandleSetVolume(const LogicMsg& msg);
    void HandleGetVolume(const LogicMsg& msg);
    void HandleSetZoomRect(const LogicMsg& msg);
    void HandleSetDrawRect(const LogicMsg& msg);
    // Takes a picture of the channel (session table held) and reports it
    // as notification 14.
    // A picture already taken is passed as its path and time instead.
    void CaptureAndReport(CRealPlaySession* session, int deviceId, int channel, int captureKind, int pictureType,
                          const QByteArray& taken = QByteArray(), uint32_t takenTime = 0);
    // The full path of a new snapshot file, empty when there is none (no
    // device, no folder, or a path longer than a message carries).
    QByteArray MakeCaptureName(int deviceId, int channel, int captureKind, uint32_t& captureTime);
    // The capture asked with an open (session table held): taken at once when
    // the stream already shows a picture, else kept until its first picture
    // (or the bound) and taken by the stream-event worker.
    void CaptureOnOpen(CRealPlaySession& session, int deviceId, int channel, int captureKind, int pictureType);
    // Stream-event worker: the kept captures whose picture is there or whose
    // time is up, each reported once.
    void ProcessPendingCaptures();
    size_t PendingCaptures();

    void StartRecordWorker();
    void StopRecordWorker();
    static void RecordSpaceLoop(void* self);
    // True when the disk of the record folder is full (or cannot be asked);
    // `unreadable` tells the second.
    bool CheckRecordDisk(const StorageSettings& storage, bool* unreadable = nullptr);
    void SplitLongRecordings(const StorageSettings& storage);
    // Session table held. Ends the session's file and starts its next one at
    // once (a split): the closed file is reported as split while the next
    // goes on, else as stopped, and the operator is told.
    void RenewRecordingLocked(const QByteArray& key, CRealPlaySession& session, const StorageSettings& storage);
    // The recordings whose file a write error ended: one whose drive had no
    // room goes on into a new file once a pass finds room (`room`) and keeps
    // its mark until then; any other error stops it (reason 0) and the
    // operator is told why.
    void MendFailedRecordings(const StorageSettings& storage, bool room);
    // Session table held. The number of recordings stopped.
    int StopAllRecordingsLocked(int reason);
    // The operator's notice row and the operation log's line (notification 5
    // with word 5 = 10), and the same words as a debug line.
    void TellOperator(const QString& text);
    // Whether a session records (takes the session table).
    bool AnyRecording();

    void OnStreamEvent(int32_t handle, int32_t code, int maker);
    void StartStreamEventWorker();
    void StopStreamEventWorker();
    static void StreamEventLoop(void* self);
    void ProcessStreamEvent();

    // ---- notifications ----
    void SendToUi(LogicMsg& msg);
    void NotifyOpenResult(const LogicMsg& open, int result);
    void NotifyRecordClosed(int deviceId, int channel, int reason, uint32_t start, uint32_t end,
                            const QByteArray& name, const QByteArray& folder);
    void NotifyRecordClosed(const CRealPlaySession& session, int reason);
    void Respond(const LogicMsg& request, int result);
    static void StoreClosedState(const QByteArray& key);
    StorageSettings Storage() const;
    uint32_t NowSeconds() const;

    LiveEnvironment m_env;
    CDecodePortPool* m_pool = nullptr;

    std::mutex m_sessionMutex;   // the session-table mutex
    std::map<QByteArray, Channel> m_channels;

    std::unique_ptr<CMyThread> m_recordThread;
    std::atomic<bool> m_recordStop{false};
    std::atomic<bool> m_recordRunning{false};
    // Passes in a row that found the record drive full (record worker only).
    int m_fullPasses = 0;

    std::unique_ptr<CMyThread> m_eventThread;
    std::atomic<bool> m_eventStop{false};
    std::atomic<bool> m_eventRunning{false};
    mutable std::mutex m_eventMutex;   // the queue mutex
    std::deque<StreamEvent> m_events;

    struct PendingCapture {
        int deviceId = 0;
        int channel = 0;
        int captureKind = 0;
        int pictureType = 0;
        int64_t deadlineMs = 0;
    };
    std::vector<PendingCapture> m_pendingCaptures;   // session table held

    std::mutex m_workerMutex;   // starting and stopping the workers
    std::vector<std::unique_ptr<EventSource>> m_eventSources;
};
