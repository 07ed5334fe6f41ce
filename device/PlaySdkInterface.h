#pragma once
// CPlaySdkInterface: the wrapper of one loaded player library (exports with
// the prefix PlayApi_). Every method works like the adapter wrappers: a null
// module or a missing export returns the failure value (false, 0, or 0.0 for
// GetPlayPos) without calling anything; otherwise the export, looked up by
// name at every call, gets the method's arguments in the same order and its
// result is returned. Nothing is printed. No state beyond the two members and
// no lock; the library stays loaded when the wrapper goes.

#include <cstdint>

class CSdkModule;

extern "C" {
// port, picture (planar YUV 4:2:0), size, width, height, stamp, frame type, user
typedef void (*PlayDisplayCallback)(int32_t port, const char* buffer, int32_t size, int32_t width,
                                    int32_t height, int32_t stamp, int32_t type, void* user);
typedef void (*PlayFileRefCallback)(int32_t port, void* user);
typedef void (*PlayFileEndCallback)(int32_t port, void* user);
typedef void (*PlayDecodePasswordCallback)(int32_t port, int32_t code, void* user);
typedef void (*PlayCaptureCallback)(const char* data, int32_t length, void* user);
}

class CPlaySdkInterface
{
public:
    CPlaySdkInterface(CSdkModule* module, int key) : m_module(module), m_key(key) {}
    ~CPlaySdkInterface() = default;
    CPlaySdkInterface(const CPlaySdkInterface&) = delete;
    CPlaySdkInterface& operator=(const CPlaySdkInterface&) = delete;

    CSdkModule* Module() const { return m_module; }
    int Key() const { return m_key; }

    bool InitDDraw(intptr_t window);
    bool SetStreamOpenMode(int32_t port, int32_t mode);
    bool OpenStream(int32_t port, const char* header, int32_t headerLength, int32_t bufferSize);
    bool OpenStreamEx(int32_t port, int32_t bufferSize, int32_t mode, PlayDisplayCallback display,
                      int32_t flag, void* user);
    bool CloseStream(int32_t port);
    bool OpenFileEx(int32_t port, const char* path, PlayFileRefCallback fileRef,
                    PlayDisplayCallback display, void* user);
    bool OpenFile(int32_t port, const char* path);
    bool CloseFile(int32_t port);
    bool StartPlay(int32_t port, intptr_t window);
    bool StopPlay(int32_t port);
    bool InputData(int32_t port, const char* data, int32_t length, int32_t dataKind);
    bool PlayPause(int32_t port, int32_t pause);
    bool PlayFast(int32_t port);
    bool PlaySlow(int32_t port);
    bool PlayOneByOneForhead(int32_t port);
    bool PlayOneByOneBack(int32_t port);
    float GetPlayPos(int32_t port);
    bool SetPlayPos(int32_t port, float position);
    bool PlaySound(int32_t port);
    bool StopSoundShare(int32_t port);
    bool StopSound();
    bool OpenAudioRecord(PlayCaptureCallback callback, int32_t bitsPerSample, int32_t sampleRate,
                         int32_t blockSize, int32_t reserved, void* user);
    bool CloseAudioRecord();
    bool SetDisplayCallBack(int32_t port, PlayDisplayCallback display, void* user);
    bool CatchPic(int32_t port, const char* path, int32_t pictureType);
    bool SetColor(int32_t port, int32_t region, int32_t brightness, int32_t contrast,
                  int32_t saturation, int32_t hue);
    bool GetColor(int32_t port, int32_t region, int32_t* brightness, int32_t* contrast,
                  int32_t* saturation, int32_t* hue);
    int32_t GetBufferValue(int32_t port, int32_t kind);
    int32_t GetSourceBufferRemain(int32_t port);
    bool ResetBuffer(int32_t port, int32_t kind);
    bool ResetSourceBuffer(int32_t port);
    bool RefreshPlay(int32_t port);
    bool QueryInfo(int32_t port, int32_t kind, char* buffer, int32_t length, int32_t* written);
    bool StartDataRecord(int32_t port, const char* path, int32_t recordType);
    bool StopDataRecord(int32_t port);
    bool SetFileRefCallBack(int32_t port, PlayFileRefCallback callback, void* user);
    bool SetFileEndCallBack(int32_t port, PlayFileEndCallback callback, void* user);
    bool SetVolume(int32_t port, int32_t volume);
    int32_t GetVolume(int32_t port);
    bool SetDisplayBuf(int32_t port, int32_t count);
    bool SetParam(int32_t port, int32_t kind, const void* value);
    bool SetNeedDecodePasswordCallbackFun(int32_t port, PlayDecodePasswordCallback callback,
                                          void* user);

private:
    void* Find(int slot, const char* name) const;

    CSdkModule* m_module = nullptr;
    int m_key = 0;
};
