#pragma once
// RavnSDK: the adapter for the maker's own devices, on the device network
// library Corvid (bound by ordinal) and the port-mapping library Jackdaw, both
// loaded from the adapter's own folder.

#include <QLibrary>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "adapters/common/AdapterSkeleton.h"
#include "standins/Corvid/CorvidApi.h"
#include "standins/Jackdaw/JackdawApi.h"

class CMyThread;

class CRavnAdapter : public CAdapterBase
{
public:
    CRavnAdapter();
    ~CRavnAdapter() override;

    bool InitSDK(int32_t adapterType) override;
    void CleanUpSDK() override;
    bool InitP2PServerAddress(const char* address, int32_t port, const char* user, const char* password,
                              int32_t type) override;
    int32_t LoginDevice(const char* address, int32_t port, const char* user, const char* password,
                        DeviceInfoRecord* info, int32_t mode) override;
    bool Logout(int32_t login) override;
    int32_t SetMessageCallback(int32_t kind, void* callback, void* user) override;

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
    int32_t DownLoadByTime(int32_t login, int32_t channel, int32_t start, int32_t end, int32_t extra,
                           const char* path, uint8_t flag, PlayPosCallback progress, void* user,
                           int32_t extra2) override;
    bool PlaybackControl(int32_t handle, int32_t kind, int32_t value, int32_t, int32_t) override;
    bool PausePlayback(int32_t handle, int32_t, int32_t, bool pause) override;
    bool SeekPlayBack(int32_t handle, int32_t byTime, int32_t byFile, int32_t, int32_t) override;
    bool StopPlayback(int32_t handle, int32_t, int32_t) override;
    bool StopDownLoad(int32_t handle, int32_t, int32_t) override;
    bool SearchDevice(SearchResultRecord* out, int32_t* count, int32_t searchMs) override;
    int32_t SetConfigOverNet(int32_t kind, int32_t channel, VG_CONFIG_NET_COMMON* block, int32_t length,
                             int32_t timeoutMs) override;
    bool SynDeviceTime(int32_t login) override;
    bool AudioEnableSend(int32_t stream, bool enable) override;
    bool IoControl(int32_t, int32_t, void*, int32_t) override { return false; }
    bool GetDevConfig(int32_t login, int32_t code, int32_t channel, int32_t extra, void* buffer, int32_t timeoutMs,
                      int32_t extra2, bool raw) override;

    // The PTZ command map: false for a code without a row.
    struct PtzMapping {
        int32_t command, v1, v2, v3;
    };
    static bool MapPtz(int32_t code, const PtzParam& p, PtzMapping* out);

private:
    struct StreamEntry {
        StreamDataCallback callback = nullptr;
        void* user = nullptr;
        int32_t login = 0;  // so a logout frees the streams it ends
    };
    struct PortMapRecord {
        char deviceId[64] = {};
        int32_t login = 0;
        int32_t localPort = 0;
        int32_t state = -24;
        int32_t mode = 0;
        int32_t reserved[2] = {0, 0};
        int32_t owners = 0;  // logins handed out on this mapping and not yet logged out
    };

    bool loadLibraries();
    void* ordinal(int n) const;
    template <class F> F fn(int n) const { return reinterpret_cast<F>(ordinal(n)); }
    // 0 mapped, 1 failed, else the login already running through the mapping.
    // Called with the id's lock held and the table's lock free.
    int32_t portMap(PortMapRecord& rec);
    std::shared_ptr<std::mutex> idLockOf(const std::string& id);  // table lock held
    bool isPortMappedLogin(int32_t login);
    void recordFailedMapping(PortMapRecord& rec, int32_t targetPort);
    int32_t openPlayback(int32_t login, const RecordFileInfo* file, const char* path, PlayPosCallback pos,
                         StreamDataCallback data, void* user, bool download);

    // The callbacks of the device library; nothing they run lets an
    // exception back into the library.
    static void StatusTrampoline(int32_t login, const char* address, int32_t port, void* user);
    static void MessageTrampoline(int32_t login, const corvid::AlarmMessage* msg, void* user);
    static void DataTrampoline(int32_t stream, const corvid::FrameInfo* frame, void* user);
    static CRavnAdapter* self(void* user) { return static_cast<CRavnAdapter*>(user); }
    void onStatus(int32_t login, const char* address, int32_t port);
    void onMessage(int32_t login, const corvid::AlarmMessage* msg);
    void onData(int32_t stream, const corvid::FrameInfo* frame);
    std::atomic<uint64_t> m_framesDropped{0};
    // One record search: everything its worker reads, shared with the
    // adapter, so the worker never reaches into an adapter that is gone.
    struct SearchJob {
        RecordQuery query{};
        RecordSearchCallback callback = nullptr;
        void* user = nullptr;
        corvid::FnFindFiles find = nullptr;
        std::atomic<bool> stop{false};  // ends the search before its next page
        std::atomic<bool> done{false};
    };
    static void SearchWorker(void* job);
    static void runSearch(SearchJob& job);

    QLibrary m_corvid;
    QLibrary m_jackdaw;
    PFN_Corvid_Ordinal m_ordinal = nullptr;
    PFN_Jackdaw_CreateServer m_jdCreate = nullptr;
    PFN_Jackdaw_AddPort m_jdAdd = nullptr;
    PFN_Jackdaw_DeletePort m_jdDelete = nullptr;

    std::mutex m_streamMutex;
    std::map<int32_t, StreamEntry> m_streams;

    std::mutex m_callbackMutex;
    DeviceMessageCallback m_messageCallback = nullptr;
    void* m_messageUser = nullptr;
    DisconnectCallback m_disconnectCallback = nullptr;
    void* m_disconnectUser = nullptr;

    std::mutex m_alarmMutex;
    std::map<int32_t, std::array<uint8_t, 192>> m_alarmStates;

    std::mutex m_portMapMutex;
    std::map<std::string, PortMapRecord> m_portMaps;
    // One lock per device id: port-mapped logins and logouts of one id run one
    // at a time, without holding the table's lock through the port mapping,
    // the device login or the logout.
    std::map<std::string, std::shared_ptr<std::mutex>> m_idLocks;

    std::mutex m_searchMutex;
    CMyThread* m_searchThread = nullptr;
    std::shared_ptr<SearchJob> m_searchJob;

    int32_t m_layoutFlag = -1;
    std::string m_cloudAddress, m_cloudPassword;
    int32_t m_cloudPort = 0;
    std::string m_pmAddress, m_pmUser, m_pmPassword;
    uint16_t m_pmPort = 0;
    int32_t m_pmServer = 0;
};
