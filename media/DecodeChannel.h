#pragma once
// Decode ports: one decoding channel of a player library, identified by its
// port number, with the set of windows its decoded frames are drawn into
// (its render targets).
//
// CDecodeChannel owns the render targets and hands each to the window
// registry (NewPlayer). CDecodeSoftChannel, the concrete port, calls for each
// player operation the PlayApi_ export of the same name on the player library
// of its decoder key, with its own port number; its display callback pushes
// every decoded frame to all render targets. Players are found through the
// catalogue of the port's environment (media/MediaEnvironment.h).
//
// Windows are named by the registry key of their CRenderWindow; a key whose
// window is gone adds no target.
//
// Threads: target operations and the frame fan-out take the target mutex;
// StartPlay and PlayPause take it while they walk the targets. The player
// calls the display callback on its own thread; module threads and UI-side
// handles call the rest. Player operations are not serialised by the port.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "device/PlaySdkInterface.h"

class CRenderTarget;
class CSdkManager;

class CDecodeChannel
{
public:
    CDecodeChannel(int port, std::shared_ptr<CSdkManager> catalogue);
    virtual ~CDecodeChannel();
    CDecodeChannel(const CDecodeChannel&) = delete;
    CDecodeChannel& operator=(const CDecodeChannel&) = delete;

    // ---- target operations ----
    virtual void AddTarget(uint32_t window, intptr_t handle = 0);
    // Returns the number of targets left.
    virtual int RemoveTarget(uint32_t window, intptr_t handle = 0);
    virtual void RemoveAllTargets();
    virtual bool HasTarget(uint32_t window);
    virtual int TargetCount();
    virtual void SetZoomRect(uint32_t window, int x1, int y1, int x2, int y2);
    virtual void SetDrawRect(uint32_t window, int x1, int y1, int x2, int y2, bool enable);

    // ---- player operations (the leading reserved argument is ignored) ----
    virtual bool OpenStream(int reserved, int factory, bool realTime) = 0;
    virtual bool CloseStream(int reserved) = 0;
    virtual bool OpenFile(int reserved, int reserved2, const char* path) = 0;
    virtual bool CloseFile(int reserved) = 0;
    virtual bool StartPlay(intptr_t windowHandle) = 0;
    virtual bool StopPlay(int reserved, int reserved2) = 0;
    virtual bool InputData(int reserved, const char* buffer, int length, int dataKind) = 0;
    virtual bool PlaySound(int reserved) = 0;
    virtual bool StopSoundShare(int reserved) = 0;
    virtual bool CatchPic(int reserved, const char* path, int pictureType) = 0;
    virtual bool SetColor(int reserved, int brightness, int contrast, int saturation, int hue) = 0;
    virtual bool GetColor(int reserved, int* brightness, int* contrast, int* saturation, int* hue) = 0;
    virtual bool PlayFast(int reserved) = 0;
    virtual bool PlaySlow(int reserved) = 0;
    virtual bool PlayPause(int reserved, bool pause) = 0;
    virtual bool SetPlayPos(int reserved, float position) = 0;
    virtual float GetPlayPos(int reserved) = 0;
    virtual bool PlayOneByOneForhead(int reserved) = 0;
    virtual bool PlayOneByOneBack(int reserved) = 0;
    virtual uint32_t GetBufferValue(int reserved, int kind) = 0;
    virtual uint32_t GetSourceBufferRemain(int reserved) = 0;
    virtual bool ResetSourceBuffer(int reserved) = 0;
    virtual bool ResetBuffer(int reserved) = 0;
    virtual bool RefreshPlay(int reserved) = 0;
    virtual bool QueryInfo(int reserved, int kind, char* buffer, int length, int* written) = 0;
    virtual bool StartDataRecord(int reserved, const char* path, int recordKind) = 0;
    virtual bool StopDataRecord(int reserved) = 0;
    virtual bool SetVolume(int reserved, uint32_t volume) = 0;
    virtual uint32_t GetVolume(int reserved) = 0;
    virtual bool SetParam(int reserved, int kind, const void* value) = 0;
    virtual bool SetFileEndCallBack(int reserved, PlayFileEndCallback callback, void* user) = 0;
    virtual bool SetNeedDecodePasswordCallbackFun(int reserved, PlayDecodePasswordCallback callback,
                                                  void* user) = 0;

    // The port's recording as the player tells it (query kind 6).
    struct RecordState {
        enum { IDLE = 0, WRITING = 1, FAILED = 2 };
        enum { QUERY_KIND = 6 };
        int state = IDLE;
        int error = 0;    // the system error that ended a failed recording
        int idleMs = 0;   // milliseconds since the file last grew
    };
    // False when the player cannot tell (its recording is then taken as
    // writing). A failed recording writes nothing more until it is stopped.
    bool QueryRecordState(RecordState& out);

    int Port() const { return m_port; }
    bool IsOpened() const { return m_opened.load(); }
    int DecoderKey() const { return m_decoderKey.load(); }
    // The render target of a window (no reference taken), null when none.
    CRenderTarget* TargetOf(uint32_t window);

protected:
    std::atomic<bool> m_opened{false};
    std::atomic<int> m_decoderKey{0};
    const int m_port;
    std::shared_ptr<CSdkManager> m_catalogue;
    std::map<uint32_t, CRenderTarget*> m_targets;   // window key -> target
    std::mutex m_targetMutex;
};

class CDecodeSoftChannel : public CDecodeChannel
{
public:
    enum { STREAM_BUFFER = 7680000 };
    enum { MAX_SIDE = 8192 };

    CDecodeSoftChannel(int port, std::shared_ptr<CSdkManager> catalogue);
    // Stops and closes what is still open on the player, so that no display
    // callback can reach the port once it is gone.
    ~CDecodeSoftChannel() override;

    bool OpenStream(int reserved, int factory, bool realTime) override;
    bool CloseStream(int reserved) override;
    bool OpenFile(int reserved, int reserved2, const char* path) override;
    bool CloseFile(int reserved) override;
    bool StartPlay(intptr_t windowHandle) override;
    bool StopPlay(int reserved, int reserved2) override;
    bool InputData(int reserved, const char* buffer, int length, int dataKind) override;
    bool PlaySound(int reserved) override;
    bool StopSoundShare(int reserved) override;
    bool CatchPic(int reserved, const char* path, int pictureType) override;
    bool SetColor(int reserved, int brightness, int contrast, int saturation, int hue) override;
    bool GetColor(int reserved, int* brightness, int* contrast, int* saturation, int* hue) override;
    bool PlayFast(int reserved) override;
    bool PlaySlow(int reserved) override;
    bool PlayPause(int reserved, bool pause) override;
    bool SetPlayPos(int reserved, float position) override;
    float GetPlayPos(int reserved) override;
    bool PlayOneByOneForhead(int reserved) override;
    bool PlayOneByOneBack(int reserved) override;
    uint32_t GetBufferValue(int reserved, int kind) override;
    uint32_t GetSourceBufferRemain(int reserved) override;
    bool ResetSourceBuffer(int reserved) override;
    bool ResetBuffer(int reserved) override;
    bool RefreshPlay(int reserved) override;
    bool QueryInfo(int reserved, int kind, char* buffer, int length, int* written) override;
    bool StartDataRecord(int reserved, const char* path, int recordKind) override;
    bool StopDataRecord(int reserved) override;
    bool SetVolume(int reserved, uint32_t volume) override;
    uint32_t GetVolume(int reserved) override;
    bool SetParam(int reserved, int kind, const void* value) override;
    bool SetFileEndCallBack(int reserved, PlayFileEndCallback callback, void* user) override;
    bool SetNeedDecodePasswordCallbackFun(int reserved, PlayDecodePasswordCallback callback,
                                          void* user) override;

    bool IsPaused() const { return m_paused.load(); }
    bool IsFileOpen() const { return m_file.load(); }

    // The player's decoding thread: hands one frame to every render target.
    // A null buffer, a side of 0 or less or above MAX_SIDE, or a size below
    // width x height x 3 / 2 drops the frame with a debug line.
    void OnDecodedFrame(const char* buffer, int size, int width, int height);
    uint64_t DroppedFrames() const { return m_dropped.load(); }

    static void DecodeDisplayCallback(int32_t port, const char* buffer, int32_t size, int32_t width,
                                      int32_t height, int32_t stamp, int32_t type, void* user);
    static void FileRefDoneCallback(int32_t port, void* user);

private:
    CPlaySdkInterface* Player() const;
    int DecoderKeyOf(int factory) const;
    static bool DrawsItself(int key) { return key == 4 || key == 9; }
    void Drop(const char* why, int size, int width, int height);

    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_file{false};
    std::atomic<uint64_t> m_dropped{0};
};
