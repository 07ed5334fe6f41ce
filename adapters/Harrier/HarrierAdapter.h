#pragma once
// Harrier: the adapter for the cameras of Skylark (linked by name, found
// beside the adapter). It serves logins, live video re-framed with the
// stream framing (audio is not delivered), a few PTZ moves, alarms and
// disconnections from one alarm centre for all devices, and the LAN search
// through Skylark's multicast discovery. Talk, configuration, record search,
// playback, download, clock and IO control are not served.
//
// Handles are Skylark's own (small positive numbers). Devices are taken as
// single-channel IP cameras. The alarm centre names a device by its address
// text: the device table maps it back to a live login.
//
// Locks, each guarding its own table and never held while the caller's
// callbacks run and never two at once: m_deviceMutex (logins), the stream
// table's (CStreamTable: a stop waits for a running callback of its stream,
// a stop from inside one does not), m_onlineMutex, m_alarmMutex (alarm
// states), m_discoveryMutex, m_callbackMutex (the caller's callbacks),
// m_centreMutex (the alarm-centre handle), m_searchMutex (the search worker).
// Callbacks to the caller run on Skylark's threads (frames, alarm centre,
// discovery) or on the search worker.

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "adapters/common/AdapterSkeleton.h"
#include "adapters/common/StreamTable.h"
#include "standins/Skylark/SkylarkApi.h"

class SDKSkylarkConnect : public CAdapterBase
{
public:
    SDKSkylarkConnect();
    ~SDKSkylarkConnect() override;

    bool InitSDK(int32_t adapterType) override;
    void CleanUpSDK() override;
    int32_t LoginDevice(const char* address, int32_t port, const char* user, const char* password,
                        DeviceInfoRecord* info, int32_t mode) override;
    bool Logout(int32_t login) override;
    int32_t StartRealPlay(int32_t login, int32_t channel, int32_t streamType, int32_t, StreamDataCallback cb,
                          void* user, int32_t* error) override;
    bool StopRealPlay(int32_t stream, int32_t, int32_t) override;
    bool SendPtzCtrl(int32_t login, int32_t channel, int32_t command, PtzParam* param, void* extra,
                     int32_t route, uint8_t flag) override;
    int32_t QueryRecrodFile(const RecordQuery* query, RecordSearchCallback cb, void* user) override;
    bool SearchDevice(SearchResultRecord* out, int32_t* count, int32_t searchMs) override;
    int32_t SetMessageCallback(int32_t kind, void* callback, void* user) override;

    // The factory password of found devices ("Harrier/DiscoveryPassword" of
    // the program's ../User/Config.ini, "80736" when not set).
    static std::string DiscoveryPassword();
    // The key-frame and frame headers of one video frame (Skylark's record)
    // into out[16]; the header's length, 0 for a frame that is not video.
    static int32_t FrameHeader(const SKY_FRAME& frame, uint8_t* out);

    enum : int32_t { MAX_DISCOVERY = 100 };
    enum : unsigned { STOP_WAIT_MS = 10000 };

private:
    struct DeviceRecord {
        SKY_LOGIN_INFO login{};
        int32_t ptz = 0;                // the PTZ controller, 0 until the first command opens it
        bool extraSession = false;
    };
    struct StreamRecord {
        CCallbackGate gate;
        StreamDataCallback cb = nullptr;
        void* user = nullptr;
        int32_t controller = 0;
        std::atomic<bool> started{false};   // set by the first key frame
    };
    using Table = CStreamTable<StreamRecord>;
    using StateBlock = std::array<char, 192>;

    struct SearchJob {
        RecordSearchCallback cb = nullptr;
        void* user = nullptr;
        std::atomic<bool> done{false};
        std::thread::id thread;
    };

    void wrapFrame(StreamRecord& rec, const SKY_FRAME* frame);
    // The live login of an address text (a normal session before a further
    // one, the lowest handle first); 0 when none.
    int32_t loginOfAddress(const std::string& address);
    int32_t centre();
    void releaseCentre();
    bool setCentreCallbacks(int32_t centre);

    static void DataHandler(int32_t controller, const SKY_FRAME* frame, void* user);
    static void AlarmHandler(int32_t value, const SKY_ALARM* alarm, void* user);
    static void CentreMessageHandler(int32_t value, const char* address, const char* id, int32_t messageId,
                                     void* user);
    static void DeviceHandler(int32_t value, const SKY_DISCOVERED* device, void* user);

    std::mutex m_callbackMutex;
    DeviceMessageCallback m_messageCb = nullptr;
    void* m_messageUser = nullptr;
    DisconnectCallback m_disconnectCb = nullptr;
    void* m_disconnectUser = nullptr;

    std::mutex m_alarmMutex;
    std::map<std::string, StateBlock> m_alarmStates;  // address text -> six arrays of 32 states

    std::mutex m_discoveryCall;
    std::mutex m_discoveryMutex;
    std::vector<SearchResultRecord> m_discovery;
    int32_t m_discoveryCount = 0;
    std::string m_discoveryPassword;

    std::mutex m_deviceMutex;
    std::map<int32_t, DeviceRecord> m_devices;   // login -> record

    Table m_streams;

    std::mutex m_centreMutex;
    int32_t m_centre = 0;

    std::mutex m_onlineMutex;
    std::map<std::string, int32_t> m_online;     // address text -> 1 online, 0 offline

    std::mutex m_searchMutex;
    std::shared_ptr<SearchJob> m_searchJob;
};
