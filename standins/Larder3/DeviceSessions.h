#pragma once
// The device side of the backup program: logins through the adapters of
// SDKInfo.xml and one main-stream live stream per wanted recording.
//
// The owner says which recordings are wanted (SetWanted); a worker thread
// logs the needed devices in, opens and closes the streams, logs out devices
// no longer needed, and after a lost connection closes the device's files,
// drops the session and logs in again (every retryMs while it fails). Alarm
// messages of logged-in devices go to the alarm handler, with the device id.
//
// The recorders are shared with the owner, which may close them itself (a
// pause answers only after its files are closed and indexed); the worker
// then stops their streams.
//
// Threads: SetWanted, Recorders, Stop from the owner's thread; the worker;
// the adapters' callbacks on their own threads (they only look a key up under
// the mutex, or set a flag).

#include "standins/Larder3/BackupPlan.h"
#include "standins/Larder3/ChannelRecorder.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

class CSdkManager;

namespace larder {

struct RecordingKey {
    int device = 0;
    int channel = 0;
    int recordType = 3;
    bool operator<(const RecordingKey& o) const
    {
        return std::tie(device, channel, recordType) < std::tie(o.device, o.channel, o.recordType);
    }
    bool operator==(const RecordingKey& o) const
    {
        return device == o.device && channel == o.channel && recordType == o.recordType;
    }
};

class CDeviceSessions
{
public:
    using AlarmHandler = std::function<void(int device, int type, int channel)>;

    CDeviceSessions(CSdkManager* sdk, AlarmHandler alarms, int retryMs = 5000);
    ~CDeviceSessions();

    // The devices and the recordings wanted now, with the parameters of
    // recorders still to be made; watch: devices kept logged in for their
    // alarms.
    void SetWanted(const std::map<int, DeviceEntry>& devices,
                   const std::map<RecordingKey, CChannelRecorder::Params>& wanted, const std::set<int>& watch);
    // The recorders that exist now (open or closed), those whose streams
    // the worker is closing included: once the owner has closed them all,
    // every file is finished.
    std::vector<std::pair<RecordingKey, std::shared_ptr<CChannelRecorder>>> Recorders() const;
    // Ends the worker: every stream stopped, every device logged out, waiting
    // at most waitMs for the worker. True when it ended.
    bool Stop(int waitMs);

    // Counts for diagnostics and tests.
    int LoggedIn() const;
    int Streams() const;

private:
    struct Session {
        int login = 0;
        int maker = 0;
        int64_t retryAt = 0;       // steady ms of the next login attempt
        bool failing = false;      // the last attempt failed (said once)
        bool lost = false;         // the adapter reported the connection lost
    };
    struct Stream {
        int handle = 0;
        int maker = 0;
        uint32_t id = 0;           // the callbacks' key
        std::shared_ptr<CChannelRecorder> recorder;
        int64_t retryAt = 0;
        bool failing = false;
    };

    void Run();
    void Pass();
    void CloseStream(Stream& s, bool breakOff);
    void Closed(const std::shared_ptr<CChannelRecorder>& recorder);
    void LoginIfDue(int device, const DeviceEntry& entry, Session& s, int64_t now);
    void InstallCallbacks();
    static void DataCallback(int32_t handle, int32_t dataType, const char* data, int32_t length, void* user);
    static void DisconnectCallback(int32_t login, const char* address, int32_t port, void* user);
    static void MessageCallback(int32_t login, int32_t type, const char* states, int32_t length, void* user);

    CSdkManager* m_sdk;
    AlarmHandler m_alarms;
    const int m_retryMs;

    mutable std::mutex m_mutex;            // everything below but the thread
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_poked = false;
    std::map<int, DeviceEntry> m_devices;
    std::map<RecordingKey, CChannelRecorder::Params> m_wanted;
    std::set<int> m_watch;
    std::map<int, Session> m_sessions;                       // by device id
    std::map<RecordingKey, Stream> m_streams;
    std::map<uint32_t, std::shared_ptr<CChannelRecorder>> m_byId;   // the data callbacks' table
    // Recorders the worker took out of m_streams and has not closed yet.
    std::vector<std::pair<RecordingKey, std::shared_ptr<CChannelRecorder>>> m_closing;
    uint32_t m_nextId = 1;
    std::thread m_thread;
    std::atomic<bool> m_ended{false};
};

} // namespace larder
