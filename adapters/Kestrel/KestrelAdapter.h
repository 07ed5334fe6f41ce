#pragma once
// Kestrel: the adapter for Heron devices, over heronnet (bound by ordinal
// through heronnet_Ordinal, found beside the adapter) and the stream parser
// Reedlib with the download writers of adapters/common.
//
// Handles given to the caller are heronnet's own (small positive numbers);
// channels pass through 0-based. Every live stream, playback and download
// owns a DownloadWriter as its stream record, through which its data flows:
// a live stream or playback hands the vendor's bytes to the caller's data
// callback (data type 1); a download of a recording plays it back and the
// writer frames the parsed frames into the file. Pictures are downloaded by
// heronnet itself.
//
// Locks, each guarding its own table and never held while the caller's
// callbacks run: the stream table's (CStreamTable: a stop waits for a
// running callback of its stream, a stop from inside one does not),
// m_discoveryMutex (the discovery table), m_callbackMutex (the caller's
// message and disconnect callbacks), m_searchMutex (the record-search
// worker). Callbacks to the caller run on heronnet's threads (data,
// positions, device messages, disconnections, found devices) or on the
// search worker.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "adapters/common/AdapterSkeleton.h"
#include "adapters/common/StreamTable.h"
#include "standins/heronnet/HeronNetApi.h"

class DownloadWriter;

class SDKHeronConnect : public CAdapterBase
{
public:
    SDKHeronConnect();
    ~SDKHeronConnect() override;

    bool InitSDK(int32_t adapterType) override;
    void CleanUpSDK() override;
    int32_t LoginDevice(const char* address, int32_t port, const char* user, const char* password,
                        DeviceInfoRecord* info, int32_t mode) override;
    bool Logout(int32_t login) override;
    int32_t StartRealPlay(int32_t login, int32_t channel, int32_t streamType, int32_t window, StreamDataCallback cb,
                          void* user, int32_t* error) override;
    bool StopRealPlay(int32_t stream, int32_t, int32_t) override;
    int32_t StartTalk(int32_t login, const TalkAudioFormat* format, TalkDataCallback cb, void* user) override;
    bool StopTalk(int32_t talk, int32_t) override;
    int32_t SendTalkData(int32_t talk, const char* data, int32_t length) override;
    bool GetDevConfig(int32_t login, int32_t code, int32_t channel, int32_t extra, void* buffer, int32_t timeoutMs,
                      int32_t extra2, bool raw) override;
    bool SetDevConfig(int32_t login, int32_t code, int32_t channel, void* buffer, int32_t mode, bool raw) override;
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
    bool IoControl(int32_t login, int32_t type, void* states, int32_t length) override;
    bool InitP2PServerAddress(const char*, int32_t, const char*, const char*, int32_t) override;

    // The heronnet PTZ command of an interface PTZ code; false when it has none.
    static bool MapPtzCommand(int32_t code, int32_t* command);
    // Device kind of Heron's device type byte, and of a discovery's device type text.
    static int32_t DeviceKindOf(int32_t deviceType);
    static int32_t DeviceKindOfText(const char* text);
    // The factory password of found devices ("Kestrel/DiscoveryPassword" of
    // the program's ../User/Config.ini, "pelxo" when not set).
    static std::string DiscoveryPassword();

    enum : int32_t { MAX_DISCOVERY = 100, MAX_SEARCH_ENTRIES = 10000 };
    enum : unsigned { STOP_WAIT_MS = 10000 };

private:
    enum StreamKind { STREAM_LIVE, STREAM_PLAYBACK, STREAM_DOWNLOAD };
    struct StreamRecord {
        CCallbackGate gate;
        StreamKind kind = STREAM_LIVE;
        std::unique_ptr<DownloadWriter> writer;
        PlayPosCallback pos = nullptr;      // playback: the caller's position callback
        void* user = nullptr;
        std::atomic<bool> endReported{false};
        std::atomic<int64_t> lastLogMs{INT64_MIN / 2};
        ~StreamRecord();
    };
    using Table = CStreamTable<StreamRecord>;

    struct SearchJob {
        RecordQuery query{};
        RecordSearchCallback cb = nullptr;
        void* user = nullptr;
        std::atomic<bool> done{false};
        std::thread::id thread;
    };

    template <class F> F fn(int ordinal) const { return reinterpret_cast<F>(m_ordinal ? m_ordinal(ordinal) : nullptr); }
    int32_t startPlay(int32_t login, int32_t channel, const RecordFileInfo* file, int32_t start, int32_t end,
                      PlayPosCallback pos, StreamDataCallback data, void* user, const char* path);
    bool stopStream(int32_t handle, StreamKind kind);
    void endStream(const Table::Ptr& rec);
    bool readNet(int32_t login, HRN_NETCFG* block, int32_t* result);
    static void fillRecordFile(const RecordFileInfo& in, HRN_RECORDFILE* out);

    static void DataHandler(int32_t handle, uint32_t type, const uint8_t* buffer, uint32_t size, void* user);
    static void PosHandler(int32_t handle, int32_t position, int32_t total, int32_t ended, void* user);
    static int32_t MessageHandler(int32_t command, int32_t login, const char* buffer, uint32_t length,
                                  const char* address, int32_t port, void* user);
    static void DisconnectHandler(int32_t login, const char* address, int32_t port, void* user);
    static void DiscoveryHandler(const HRN_DISCOVERY* device, void* user);
    static void SearchWorker(std::shared_ptr<SearchJob> job, SDKHeronConnect* self);

    PFN_heronnet_Ordinal m_ordinal = nullptr;

    std::mutex m_discoveryCall;   // one LAN discovery at a time
    std::mutex m_discoveryMutex;  // the table
    std::vector<SearchResultRecord> m_discovery;
    int32_t m_discoveryCount = 0;
    int32_t m_discoveryDropped = 0;
    std::string m_discoveryPassword;

    std::mutex m_callbackMutex;
    DeviceMessageCallback m_messageCb = nullptr;
    void* m_messageUser = nullptr;
    DisconnectCallback m_disconnectCb = nullptr;
    void* m_disconnectUser = nullptr;

    Table m_streams;
    // Held while a playback or download starts, until its record is in the
    // table: data for its handle that comes first waits for it (bounded).
    std::timed_mutex m_startMutex;
    Table::Ptr enterStream(int32_t handle);

    std::mutex m_searchMutex;
    std::shared_ptr<SearchJob> m_searchJob;
};
