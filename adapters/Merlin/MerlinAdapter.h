#pragma once
// Merlin: the adapter for Wren devices, over Wrenlib, which it loads from its
// own folder and binds by ordinal (Wrenlib_Ordinal) and, for the LAN search,
// by the name SDK_SearchDevices.
//
// Every handle given to the caller is Wrenlib's own; channels, stream kinds
// (shifted by one), PTZ codes and record types pass to Wrenlib in the
// interface's numbering. Live streams, playbacks and recording downloads keep
// a stream record each; a recording download writes the blocks of a fast
// playback through a DownloadWriter (raw as received, or an AVI file for an
// ".avi" path). Picture downloads are Wrenlib's own.
//
// Locks: m_liveStart serialises live starts; m_streamMutex guards the stream
// table; m_callbackMutex the caller's message callbacks; m_searchMutex the
// record-search job; a stream record's speed lock is held across the
// Wrenlib steps that move its playback to the speed asked, and guards its
// level only. No lock of the adapter is held while a callback of the
// caller runs: a stream record counts the callbacks running on it, and a
// stop waits (bounded) until they have returned, unless it is made from
// inside one of them.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <QLibrary>

#include "adapters/common/AdapterSkeleton.h"
#include "standins/Wrenlib/WrenlibApi.h"

class DownloadWriter;

class SDKWrenConnect : public CAdapterBase
{
public:
    SDKWrenConnect();
    ~SDKWrenConnect() override;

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
    bool IoControl(int32_t, int32_t, void*, int32_t) override { return false; }
    bool InitP2PServerAddress(const char*, int32_t, const char*, const char*, int32_t) override { return false; }
    bool AudioEnableSend(int32_t, bool) override { return false; }
    int32_t SetConfigOverNet(int32_t, int32_t, VG_CONFIG_NET_COMMON*, int32_t, int32_t) override { return 0; }

    // The configuration reader and writer (also reached through the PTZ
    // set-up route and the decorated exports). timeoutMs 0: 2000 ms.
    bool ReadConfig(int32_t login, int32_t code, int32_t channel, void* buffer, int32_t timeoutMs, int32_t extra,
                    bool raw);
    bool WriteConfig(int32_t login, int32_t code, int32_t channel, void* buffer, bool raw);

    // The vendor stream kind of a StreamType, and the device kind of a
    // discovery record's type text.
    static int32_t VendorStreamKind(int32_t streamType);
    static int32_t DiscoveryKind(const char* typeText);
    // The DeviceMessageType of a Wrenlib message command; -1 for a command
    // that is no alarm (ignored).
    static int32_t MessageTypeOf(int32_t command);

    // How long a stop waits for callbacks still running on its stream.
    enum : unsigned { CALLBACK_WAIT_MS = 10000 };

private:
    enum StreamKind { S_LIVE, S_PLAYBACK, S_DOWNLOAD };
    struct Stream {
        StreamKind kind = S_LIVE;
        int32_t login = 0;
        StreamDataCallback data = nullptr;
        PlayPosCallback pos = nullptr;
        void* user = nullptr;
        std::unique_ptr<DownloadWriter> writer;  // recording downloads
        std::atomic<bool> endReported{false};
        // The speed level of a playback or recording download
        // (adapters/common/PlaybackSpeed.h), under speedMu.
        std::mutex speedMu;
        int32_t level = 0;
        // Callbacks running on the record, and whether it was taken out.
        std::mutex mu;
        std::condition_variable cv;
        int active = 0;
        bool removed = false;
    };
    struct SearchJob {
        RecordQuery query{};
        RecordSearchCallback cb = nullptr;
        void* user = nullptr;
        std::atomic<bool> done{false};
        std::thread::id thread;
    };

    bool loadLibrary();
    template <class F> F fn(int ordinal) const { return reinterpret_cast<F>(ordinal_(ordinal)); }
    void* ordinal_(int ordinal) const;

    // Enters a callback on the record of handle (null when there is none or
    // it is being removed); Leave ends it.
    std::shared_ptr<Stream> enter(int32_t handle);
    static void leave(Stream& s);
    // Takes the record of handle of that kind out of the table and waits for
    // its callbacks (not for one this thread runs). Null when there is none.
    std::shared_ptr<Stream> take(int32_t handle, int kind);
    static void waitForCallbacks(Stream& s);
    void insert(int32_t handle, std::shared_ptr<Stream> s);
    int32_t startPlayback(int32_t login, const RecordFileInfo* file, int32_t channel, int32_t start, int32_t end,
                          bool byTime, PlayPosCallback pos, StreamDataCallback data, void* user,
                          std::shared_ptr<Stream>* made);

    static void LiveDataHandler(int32_t handle, int32_t type, const uint8_t* buffer, uint32_t size, void* user);
    static int32_t PlayDataHandler(int32_t handle, int32_t type, const uint8_t* buffer, uint32_t size, void* user);
    static void PosHandler(int32_t handle, int32_t total, int32_t position, void* user);
    static int32_t MessageHandler(int32_t command, int32_t login, const char* buffer, uint32_t length,
                                  const char* address, int32_t port, void* user);
    static void DisconnectHandler(int32_t login, const char* address, int32_t port, void* user);
    static void SearchWorker(SDKWrenConnect* self, std::shared_ptr<SearchJob> job);

    QLibrary m_wrenlib;
    PFN_Wrenlib_Ordinal m_ordinal = nullptr;
    PFN_SDK_SearchDevices m_searchDevices = nullptr;

    std::mutex m_liveStart;

    std::mutex m_callbackMutex;
    DeviceMessageCallback m_messageCb = nullptr;
    void* m_messageUser = nullptr;
    DisconnectCallback m_disconnectCb = nullptr;
    void* m_disconnectUser = nullptr;

    std::mutex m_searchMutex;
    std::shared_ptr<SearchJob> m_searchJob;

    std::mutex m_streamMutex;
    std::map<int32_t, std::shared_ptr<Stream>> m_streams;  // vendor handle -> record
};
