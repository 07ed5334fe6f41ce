#pragma once
// Osprey: the adapter for Peregrine devices, over PeregrineNet (device
// network library) and PeregrineScan (LAN discovery), both linked by name and
// living beside the adapter.
//
// Handles given to the caller are own numbers 1000-1999 (COwnHandleTable);
// talk handles are the library's talk handle plus 1. The caller's 0-based
// channel becomes the device's channel number from the analog and IP channel
// counts and first numbers of the login reply.
//
// Locks, each guarding only its own table and never held across a call into
// PeregrineNet or into the caller: m_loginMutex (login records),
// m_streamMutex (live and playback records), m_discoveryMutex (the discovery
// table), m_callbackMutex (the caller's message callbacks), m_searchMutex (the
// record-search worker); a playback's own speed lock is held across the
// PeregrineNet steps that move it to the speed asked, and guards its level
// only. Callbacks to the caller run on PeregrineNet's
// threads (live and playback data, device messages, discovery) or on the
// adapter's workers (record search, position and download progress polls).

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "adapters/Osprey/HandleTable.h"
#include "adapters/common/AdapterSkeleton.h"
#include "standins/PeregrineNet/PeregrineNetApi.h"

class SDKPeregrineConnect : public CAdapterBase
{
public:
    SDKPeregrineConnect();
    ~SDKPeregrineConnect() override;

    bool InitSDK(int32_t adapterType) override;
    void CleanUpSDK() override;
    int32_t LoginDevice(const char* address, int32_t port, const char* user, const char* password,
                        DeviceInfoRecord* info, int32_t mode) override;
    bool Logout(int32_t login) override;
    int32_t StartRealPlay(int32_t login, int32_t channel, int32_t streamType, int32_t, StreamDataCallback cb,
                          void* user, int32_t* error) override;
    bool StopRealPlay(int32_t stream, int32_t, int32_t) override;
    int32_t StartTalk(int32_t login, const TalkAudioFormat* format, TalkDataCallback cb, void* user) override;
    bool StopTalk(int32_t talk, int32_t) override;
    int32_t SendTalkData(int32_t talk, const char* data, int32_t length) override;
    bool MakeKeyFrame(int32_t login, int32_t channel, int32_t streamType) override;
    bool SendPtzCtrl(int32_t login, int32_t channel, int32_t command, PtzParam* param, void* extra,
                     int32_t route, uint8_t flag) override;
    int32_t QueryRecrodFile(const RecordQuery* query, RecordSearchCallback cb, void* user) override;
    int32_t PlaybackByRecordFile(int32_t login, int32_t channel, const RecordFileInfo* file, PlayPosCallback pos,
                                 StreamDataCallback data, void* user) override;
    int32_t DownLoadByRecordFile(int32_t login, int32_t channel, const RecordFileInfo* file, const char* path,
                                 PlayPosCallback progress, void* user) override;
    int32_t PlaybackByTime(int32_t login, int32_t channel, int32_t start, int32_t end, PlayPosCallback pos,
                           StreamDataCallback data, void* user, int32_t) override;
    bool PlaybackControl(int32_t handle, int32_t kind, int32_t value, int32_t, int32_t) override;
    bool PausePlayback(int32_t handle, int32_t, int32_t, bool pause) override;
    bool StopPlayback(int32_t handle, int32_t, int32_t) override;
    bool StopDownLoad(int32_t handle, int32_t, int32_t) override;
    bool SeekPlayBack(int32_t handle, int32_t byTime, int32_t byFile, int32_t, int32_t) override;
    bool SearchDevice(SearchResultRecord* out, int32_t* count, int32_t searchMs) override;
    int32_t SetMessageCallback(int32_t kind, void* callback, void* user) override;
    bool SynDeviceTime(int32_t login) override;

    // The PeregrineNet command of an interface PTZ code (-1: mapped to
    // nothing); false when the code has no row. stop: the stop byte the row
    // stores, or -1 when it leaves the caller's.
    struct PtzRow {
        int32_t code;
        int32_t command;
        int32_t stop;
    };
    static bool MapPtzCommand(int32_t code, int32_t param0, int32_t* command, int32_t* stop);
    // Device kind (1 DVR, 2 IPC, 4 NVR) of a Peregrine device type number.
    static int32_t DeviceKindOf(int32_t devType);
    // The factory password of found devices ("Osprey/DiscoveryPassword" of
    // the program's ../User/Config.ini, "80736" when not set).
    static std::string DiscoveryPassword();

    enum : int32_t { MAX_CHANNELS = 64, MAX_DISCOVERY = 100 };

private:
    struct LoginRecord {
        int32_t live[MAX_CHANNELS] = {};   // vendor live handle per caller channel, -1 none
        int32_t alarm = -1;
        std::string address;               // as given to the login, whole
        uint16_t port = 0;
        int32_t analog = 0, ip = 0, startAnalog = 0, startIp = 0;
        bool extraSession = false;
        int32_t own = 0;
    };
    struct LiveRecord {
        StreamDataCallback cb = nullptr;
        void* user = nullptr;
        int32_t own = 0;
        int32_t vendorLogin = -1;
        int32_t channel = -1;
        std::atomic<int64_t> lastLogMs{INT64_MIN / 2};
    };
    enum PlayKind { PLAY_FILE = 0, PLAY_TIME = 1, PLAY_DOWNLOAD = 2 };
    // What a position poller shares with the adapter: it outlives the record
    // when the poller is still running at the stop.
    struct Poll {
        int32_t own = 0;
        int32_t vendor = -1;
        PlayKind kind = PLAY_FILE;
        int32_t total = 0;
        PlayPosCallback pos = nullptr;
        void* user = nullptr;
        std::mutex mu;
        std::condition_variable cv;
        bool stop = false;
        bool done = false;
    };
    // The speed level a playback plays at (adapters/common/PlaybackSpeed.h):
    // 0 at its start.
    struct Speed {
        std::mutex mu;
        int32_t level = 0;
    };
    struct PlayRecord {
        StreamDataCallback data = nullptr;
        void* user = nullptr;
        PlayKind kind = PLAY_FILE;
        int32_t total = 0;
        int32_t start = 0;                 // by time: the start
        int32_t own = 0;
        int32_t vendorLogin = -1;
        std::shared_ptr<Poll> poll;
        std::thread poller;
        std::shared_ptr<Speed> speed = std::make_shared<Speed>();
    };
    struct SearchJob {
        RecordQuery query{};
        RecordSearchCallback cb = nullptr;
        void* user = nullptr;
        int32_t vendorLogin = -1;
        int32_t deviceChannel = -1;        // -1: the login or the channel is not known
        std::atomic<bool> stop{false};
        std::atomic<bool> done{false};
        std::thread::id thread;
    };

    int32_t vendorLoginOf(int32_t own) const;
    // The caller's channel as the device numbers it; -1 for a channel the
    // login record cannot have; without a record: withoutRecord(c).
    int32_t deviceChannel(int32_t vendorLogin, int32_t channel, int32_t withoutRecord) const;
    int32_t startPlay(int32_t login, int32_t channel, const RecordFileInfo* file, int32_t start, int32_t end,
                      PlayPosCallback pos, StreamDataCallback data, void* user, PlayKind kind, const char* path);
    bool stopPlay(int32_t handle, bool download);
    void startPoller(PlayRecord& rec, int32_t vendor, PlayPosCallback pos, void* user);
    static void PollLoop(std::shared_ptr<Poll> poll);
    static void stopPoller(PlayRecord& rec);
    bool ptzCall(int32_t ptzHandle, int32_t deviceCh, int32_t code, PtzParam& p, void* extra);

    static void LiveDataHandler(int32_t handle, uint32_t type, const uint8_t* buffer, uint32_t size, void* user);
    static void PlayDataHandler(int32_t handle, uint32_t type, const uint8_t* buffer, uint32_t size, void* user);
    static int32_t MessageHandler(int32_t command, const PGN_ALARMER* alarmer, const char* buffer, uint32_t length,
                                  void* user);
    static void DiscoveryHandler(const PGN_SCAN_DEVICE* device, void* user);
    static void SearchWorker(std::shared_ptr<SearchJob> job);

    COwnHandleTable m_handles;

    mutable std::mutex m_loginMutex;
    std::map<int32_t, LoginRecord> m_logins;  // vendor login -> record

    std::mutex m_callbackMutex;
    DeviceMessageCallback m_messageCb = nullptr;
    void* m_messageUser = nullptr;
    DisconnectCallback m_disconnectCb = nullptr;  // stored, never called
    void* m_disconnectUser = nullptr;

    std::mutex m_streamMutex;
    std::map<int32_t, std::shared_ptr<LiveRecord>> m_live;   // vendor live handle -> record
    std::map<int32_t, std::unique_ptr<PlayRecord>> m_plays;  // vendor playback/download -> record

    std::mutex m_searchMutex;
    std::shared_ptr<SearchJob> m_searchJob;

    std::mutex m_discoveryCall;   // one LAN discovery at a time
    std::mutex m_discoveryMutex;  // the table
    std::vector<SearchResultRecord> m_discovery;
    int32_t m_discoveryCount = 0;
    int32_t m_discoveryDropped = 0;
    std::string m_discoveryPassword;
};
