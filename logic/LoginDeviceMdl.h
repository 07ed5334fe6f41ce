#pragma once
// CLoginDeviceMdl: the logic module that brings devices online and keeps them
// there (module 7, commands 202-249).
//
// - Commands: 202 login request, 203/204 put a device on / take it off the
//   reconnect list, 205 device lost, 206 logout (normal, of a lost
//   connection, or of a device being deleted).
// - The reconnect worker takes one entry of the reconnect list per second and
//   tries a login on an entry's first three visits, then on every fifth.
// - The adapters' disconnect and device-message callbacks find their device by
//   login handle and adapter together; device messages go to the alarm
//   worker, which turns every change of a channel's alarm state into
//   notification 2; the hold worker keeps motion alarms on for 10 seconds and
//   ends the other held alarms once.
// - Every change of a device's connection state is reported as notification 1.
//   A device logged in is reported online only while it still is: a session
//   lost right after its login is never reported online after its loss.
//
// - A session that is lost between the adapter's login answer and the stored
//   handle is remembered by the login in progress, which then stores the
//   handle, reports the device lost and counts the attempt as failed. A new
//   handle stored over an older one logs the older session out.
//
// Locks, in order: the reconnect-list mutex (held for a whole login attempt,
// so logins are serialised), then the alarm-state mutex, then the data store's
// own mutexes. The alarm-queue mutex is a leaf. The disconnect callback takes
// only the login set-up mutex, which comes before the data store's mutexes
// and is never held across an adapter call; the notice of a device online
// after a login is sent under it too.

#include "logic/ProcessBase.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "logic/LoginAdapterPort.h"
#include "logic/LoginClock.h"

class CMyThread;

// One device waiting to be brought online.
struct ReconnectEntry {
    int id = 0;
    int failures = 0;   // failed attempts, never above 3
    int tick = 0;       // 0 when new, then cycles 1 to 5

    // After a failed attempt or a skipped visit.
    void Bump()
    {
        failures = failures + 1 > 3 ? 3 : failures + 1;
        tick = tick + 1 == 6 ? 1 : tick + 1;
    }
};

// One adapter message as the alarm worker takes it.
struct QueuedDeviceMessage {
    int32_t deviceId;
    int32_t loginHandle;
    uint8_t reserved[64];
    int32_t type;
    uint8_t data[256];   // the adapter's states, one byte per channel
    int32_t length;      // as the adapter gave it
};

enum { ALARM_CHANNELS = 32, ALARM_HOLD_SECONDS = 10 };

// The last known alarm states of one device.
struct DeviceAlarmState {
    struct Channels {
        uint8_t active[ALARM_CHANNELS];
        int32_t since[ALARM_CHANNELS];   // seconds since 1970
        uint8_t endReported[ALARM_CHANNELS];
    };
    Channels alarmInput;
    Channels motion;      // its end-reported array is not used
    Channels videoLoss;
    Channels tampering;
    Channels diskError;
    uint8_t diskFullActive;
    int32_t diskFullSince;
    uint8_t diskFullEndReported;
    int32_t deviceId;
};

// What the module works with; empty members take the program's defaults
// (the loaded adapters, the system's resolvers, the system clock).
struct LoginEnvironment {
    std::shared_ptr<ILoginAdapterPort> adapters;
    std::shared_ptr<ILoginResolver> resolver;
    std::shared_ptr<ILoginClock> clock;

    // The environment of modules built by the router; tests and benchmarks
    // set it before the logic layer is created. Members left empty are
    // filled with the program's defaults.
    static void SetDefault(const LoginEnvironment& env);
    static LoginEnvironment Default();
};

class CLoginDeviceMdl : public CProcessBase
{
    Q_OBJECT
public:
    enum { MODULE_ID = 7, FIRST_COMMAND = 202, LAST_COMMAND = 249 };
    // Kind word of command 206 for the logout of a lost connection.
    enum { LOGOUT_LOST_CONNECTION = 15 };
    enum { WORKER_SLEEP_MS = 1000 };

    // Registers the callbacks with every loaded adapter and starts the
    // reconnect, alarm and hold workers.
    explicit CLoginDeviceMdl(CProcessBase* router);
    CLoginDeviceMdl(CProcessBase* router, const LoginEnvironment& env);
    // Stops the module thread, removes the callbacks, stops the workers and
    // logs every device of the data store out.
    ~CLoginDeviceMdl() override;

    int ModuleId() const override { return MODULE_ID; }
    static bool InRange(int command) { return command >= FIRST_COMMAND && command <= LAST_COMMAND; }

    // One login attempt: 0 logged in, 1 already online, -1 no device record or
    // no adapter for its maker, -2 the address did not resolve or the adapter
    // refused the login. changed: the channel or alarm-input count changed.
    int LoginDevice(int deviceId, bool& changed);
    // handle 0: normal logout; kind LOGOUT_LOST_CONNECTION: logout of a lost
    // connection (the device goes back on the reconnect list); any other kind
    // is the maker of a device being deleted. Returns 0.
    int LogoutDevice(int deviceId, int handle, int kind);
    // Notification 1 to dest: word 10 the device, word 11 the lost handle or 0.
    void NotifyDeviceStatus(int deviceId, int dest, int lostHandle);
    // Notification 1 (lost handle 0) to the UI after a login, unless the
    // device is no longer online (its loss has been reported then).
    void NotifyOnline(int deviceId);
    // Deletes the device of word 10 from the data store when it is logged out
    // or lost (0), else -1.
    int DeleteIfOffline(const LogicMsg& msg);

    // ---- alarms ----
    void ResetAlarmStates(int deviceId);
    void EraseAlarmStates(int deviceId);
    // Notification 2: word 10 device, 11 time, 4 channel, 5 type, 6 on.
    void NotifyAlarm(int deviceId, int type, int channel, int32_t time, int on);
    // At most every 2 seconds: reports (word 6 = 2) each channel whose alarm
    // has ended and began more than the hold time ago, once.
    void SweepAlarmStates();

    // ---- one pass of each worker (the workers call these) ----
    void ReconnectPass();
    // false when the queue was empty.
    bool ProcessAlarmMessage();
    void HoldPass();

    // ---- the callbacks' work, by adapter (maker) ----
    void OnDisconnect(int maker, int32_t handle, const char* address, int32_t port);
    void OnDeviceMessage(int maker, int32_t handle, int32_t type, const char* states, int32_t length);

    // ---- for diagnostics and tests ----
    std::vector<ReconnectEntry> ReconnectList() const;
    bool IsOnReconnectList(int deviceId) const;
    bool AlarmStateOf(int deviceId, DeviceAlarmState& out) const;
    int AlarmQueueLength() const;
    ILoginClock* Clock() const { return m_env.clock.get(); }
    // Worker sleeps that count as idle on a manual clock when nothing is due.
    enum { WORKER_COUNT = 3 };

protected:
    int OnRequest(LogicMsg& msg) override;
    int OnNotify(LogicMsg& msg) override;
    int OnResponse(LogicMsg& response, LogicMsg& keptRequest) override;

private:
    struct AdapterHook;

    void Init();
    int HandelLoginDevice(LogicMsg& msg);
    void AddToReconnectList(int deviceId);
    void RemoveFromReconnectList(int deviceId);
    void MarkDeviceLost(int deviceId);
    void LogoutAllDevices();
    void UpdateAlarmStates(const QueuedDeviceMessage& msg, int count, uint8_t* active, int32_t* since,
                           uint8_t* endReported, int32_t now);
    void SendToUi(LogicMsg& msg);

    // Logins between the adapter call and the stored handle.
    struct PendingLogin {
        uint64_t serial = 0;
        int maker = 0;
        int32_t handle = 0;             // 0 until the adapter has answered
        bool dropped = false;           // its session was lost meanwhile
        std::vector<int32_t> early;     // unknown sessions lost before the answer
    };
    uint64_t BeginPendingLogin(int maker);
    // Records the adapter's answer; handle 0 ends the pending login.
    void SetPendingHandle(uint64_t serial, int32_t handle);
    // Ends the pending login; true when its session was lost. Caller holds
    // m_pendingMutex.
    bool EndPendingLoginLocked(uint64_t serial);

    static void ReconnectLoop(void* self);
    static void AlarmLoop(void* self);
    static void HoldLoop(void* self);
    static void DisconnectCallback(int32_t login, const char* address, int32_t port, void* user);
    static void DeviceMessageCallback(int32_t login, int32_t type, const char* states, int32_t length,
                                      void* user);

    LoginEnvironment m_env;

    // Logins in progress (see PendingLogin); a disconnect callback holds the
    // mutex while it looks its session up.
    std::mutex m_pendingMutex;
    std::vector<PendingLogin> m_pending;
    uint64_t m_pendingSerial = 0;

    // Reconnect worker and list.
    CMyThread* m_reconnectThread = nullptr;
    std::deque<ReconnectEntry> m_reconnectList;
    mutable std::mutex m_reconnectMutex;
    std::atomic<bool> m_reconnectStop{false};

    // Alarm worker, queue and states.
    CMyThread* m_alarmThread = nullptr;
    std::deque<QueuedDeviceMessage> m_alarmQueue;
    mutable std::mutex m_alarmQueueMutex;
    std::atomic<int> m_alarmQueued{0};
    std::atomic<bool> m_alarmStop{false};
    mutable std::mutex m_alarmStateMutex;
    std::map<int, DeviceAlarmState> m_alarmStates;
    std::atomic<bool> m_holdStop{false};
    CMyThread* m_holdThread = nullptr;
    int64_t m_lastSweepMs = 0;   // guarded by m_alarmStateMutex

    // One hook per adapter: the callbacks' user word names it in the object
    // registry, so a late callback after the module is gone finds nothing.
    std::vector<std::unique_ptr<AdapterHook>> m_hooks;
};
