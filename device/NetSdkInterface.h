#pragma once
// CNetSdkInterface: the wrapper of one loaded device adapter library. One
// method per export of the adapter interface; each looks its export up by
// name at every call (see CSdkModule), returns the failure value without
// calling anything when the module is null or lacks the export, and otherwise
// passes its arguments on unchanged and returns the export's result. The
// methods marked "printed" write "--------%d\n" with the result to the console.
//
// No lock and no state beyond the three members: any thread may call any
// method at any time. The library stays loaded when the wrapper goes.

#include <QString>

#include <cstdint>

#include "adapters/common/AdapterInterface.h"
#include "device/SdkStoreBridge.h"

class CSdkModule;


class CNetSdkInterface
{
public:
    // Stores both, calls InitSDK (maker), marks itself initialised whatever
    // that returned, then InitP2PServerAddress with the data store's P2P
    // server settings (address, port, login name, password, type).
    CNetSdkInterface(CSdkModule* module, int maker);
    // The same with the P2P settings given.
    CNetSdkInterface(CSdkModule* module, int maker, const P2PServerParams& p2p);
    ~CNetSdkInterface() = default;
    CNetSdkInterface(const CNetSdkInterface&) = delete;
    CNetSdkInterface& operator=(const CNetSdkInterface&) = delete;

    CSdkModule* Module() const { return m_module; }
    int Maker() const { return m_maker; }
    bool IsInitialised() const { return m_initialised; }

    // The data store's P2P server settings.
    static P2PServerParams StoreP2PParams();

    bool InitSDK(int maker);
    void UnInitSDK();
    int32_t LoginDevice(const char* address, int32_t port, const char* user, const char* password,
                        DeviceInfoRecord* info, int32_t mode);                         // printed
    void Logout(int32_t login);
    int32_t StartRealPlay(int32_t login, int32_t channel, int32_t streamType, int32_t zero,
                          StreamDataCallback callback, void* user, int32_t* error);      // printed
    int32_t StopRealPlay(int32_t stream, int32_t a, int32_t b);                          // printed
    int32_t StartTalk(int32_t login, const TalkAudioFormat* format, TalkDataCallback callback,
                      void* user);                                                       // printed
    bool StopTalk(int32_t talk, int32_t a);
    int32_t SendTalkData(int32_t talk, const char* data, int32_t length);                // printed
    bool GetDevConfig(int32_t login, int32_t code, int32_t channel, int32_t extra, void* buffer,
                      int32_t timeoutMs, int32_t extra2, bool raw);
    bool SetDevConfig(int32_t login, int32_t code, int32_t channel, void* buffer, int32_t mode,
                      bool raw);
    bool MakeKeyFrame(int32_t login, int32_t channel, int32_t streamType);
    bool SendPtzCtrl(int32_t login, int32_t channel, int32_t command, PtzParam* param, void* extra,
                     int32_t route, uint8_t flag);
    // 0 search started, -1 failed or an earlier search still runs (also when the
    // export is missing: never 0, which would leave the caller waiting).
    int32_t QueryRecrodFile(const RecordQuery* query, RecordSearchCallback callback,
                            void* user);                                                 // printed
    int32_t PlaybackByRecordFile(int32_t login, int32_t channel, const RecordFileInfo* file,
                                 PlayPosCallback pos, StreamDataCallback data,
                                 void* user);                                            // printed
    int32_t DownLoadByRecordFile(int32_t login, int32_t channel, const RecordFileInfo* file,
                                 const char* path, PlayPosCallback progress,
                                 void* user);                                            // printed
    int32_t PlaybackByTime(int32_t login, int32_t channel, int32_t start, int32_t end,
                           PlayPosCallback pos, StreamDataCallback data, void* user,
                           int32_t window);                                              // printed
    bool PlaybackControl(int32_t handle, int32_t kind, int32_t value, int32_t a, int32_t b);
    bool PausePlayback(int32_t handle, int32_t a, int32_t b, bool pause);
    bool StopPlayback(int32_t handle, int32_t a, int32_t b);
    bool StopDownLoad(int32_t handle, int32_t a, int32_t b);
    bool SeekPlayBack(int32_t handle, int32_t time, int32_t filePosition, int32_t a, int32_t b);
    bool SearchDevice(SearchResultRecord* results, int32_t* count, int32_t searchMs);
    void SetMessageCallback(int32_t kind, void* callback, void* user);
    void SynDeviceTime(int32_t login);
    bool IoControl(int32_t login, int32_t type, void* state, int32_t length);
    bool InitP2PServerAddress(const char* address, int32_t port, const char* user,
                              const char* password, int32_t type);
    int32_t SetConfigOverNet(int32_t kind, int32_t channel, VG_CONFIG_NET_COMMON* block,
                             int32_t length, int32_t timeoutMs);                         // printed
    bool AudioEnableSend(int32_t stream, bool enable);
    int32_t DownLoadByTime(int32_t login, int32_t channel, int32_t start, int32_t end,
                           int32_t extra, const char* path, uint8_t flag,
                           PlayPosCallback progress, void* user, int32_t extra2);        // printed

private:
    void Init(const P2PServerParams& p2p);
    template <class F>
    F Find(int slot, const char* name) const;

    CSdkModule* m_module = nullptr;
    int m_maker = 0;
    bool m_initialised = false;
};
