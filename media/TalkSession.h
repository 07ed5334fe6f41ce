#pragma once
// CTalkSession: two-way audio with one device. It captures the microphone
// through the player library of the device's maker (the decode-port pool's
// capture call), turns every captured buffer into talk frames for the encode
// type asked for and sends them through the adapter's SendTalkData; the
// device's audio comes back through the adapter's talk callback and plays on
// a sound-only port of the player (99, or 100 for encode type 0).
//
// A talk frame is the 8-byte audio header of the stream framing followed by
// the payload:
//   00 00 01 F0, codec byte, 2, payload length (16-bit little-endian), payload
// built in a 4096-byte send buffer, so one frame carries at most 4088 payload
// bytes; a captured buffer whose payload would be longer goes out as several
// frames.
//
// Threads: Start and Stop on the talk module's thread; OnCapturedAudio on the
// player's capture thread; OnTalkData on the adapter's callback thread. Stop
// closes capture and the device talk before it returns, and neither the
// player's capture close nor the adapter's StopTalk returns while a callback
// of the session runs, so the session can be deleted right after Stop. The
// talk handle is atomic (the callbacks read it); the send buffer belongs to
// the capture thread.

#include <atomic>
#include <cstdint>
#include <memory>

#include "adapters/common/AdapterInterface.h"
#include "core/DataTypes.h"
#include "media/MediaEnvironment.h"

class CDecodePortPool;
class CNetSdkInterface;
class CDataManager;

class CTalkSession
{
public:
    enum {
        SEND_BUFFER_SIZE = 4096,
        FRAME_HEADER_SIZE = 8,
        MAX_PAYLOAD = SEND_BUFFER_SIZE - FRAME_HEADER_SIZE,   // 4088
        DEFAULT_ENCODE_TYPE = 2,
        DEFAULT_RECEIVE_PORT = 100
    };
    // Frame header codec bytes.
    enum { CODEC_PCM8 = 7, CODEC_MULAW = 10, CODEC_PCM16 = 12, CODEC_ALAW = 14 };

    // What an encode type chooses: capture buffer size in bytes, the port
    // that plays the device's audio.
    struct TypeSettings {
        int captureSize;
        int receivePort;
    };
    static TypeSettings SettingsOf(int encodeType);

    // pool null: the program's pool. The catalogue comes from env.
    CTalkSession(int device, int encodeType, CDecodePortPool* pool = nullptr,
                 const MediaEnvironment& env = MediaEnvironment::Default());
    // Stops the session (again) and frees the send buffer.
    ~CTalkSession();
    CTalkSession(const CTalkSession&) = delete;
    CTalkSession& operator=(const CTalkSession&) = delete;

    // Opens capture, the receive port and the device talk; false (with every
    // step that had succeeded undone) when the device is not held, not
    // online, has no adapter or no talk format, or a step fails. Failure()
    // then says which (a TalkStartFailure of core/TalkFailure.h).
    bool Start();
    int Failure() const { return m_failure; }
    // Closes what Start opened, with the session's own device copy and talk
    // handle (also when the device has left the data store meanwhile).
    // Always true; a second call does nothing more.
    bool Stop();

    // One captured buffer (capture thread).
    void OnCapturedAudio(const char* data, int length);
    // One buffer of the device's audio (adapter thread); other handles are
    // ignored.
    void OnTalkData(int32_t talk, const char* data, int32_t length, uint8_t flag);

    // The callbacks given to the player and to the adapter; user = the session.
    static void CaptureCallback(const char* data, int32_t length, void* user);
    static void TalkDataCallback(int32_t talk, const char* data, int32_t length, uint8_t flag,
                                 void* user);

    int Device() const { return m_device; }
    int EncodeType() const { return m_encodeType; }
    int32_t TalkHandle() const { return m_talkHandle.load(); }
    int ReceivePort() const { return m_receivePort; }
    int SampleRate() const { return m_sampleRate; }
    int BitsPerSample() const { return m_bitsPerSample; }
    // A copy of the device record kept at the start (cleared by Stop).
    DEVICE_INFO DeviceCopy() const { return m_deviceCopy; }

private:
    // Builds one frame from the captured bytes in [data, data + length) into
    // the send buffer; the frame length (0 for types without framing).
    int BuildFrame(const char* data, int length);
    void SendFrames(const char* data, int length);

    int m_encodeType;
    int m_device;
    std::atomic<int32_t> m_talkHandle{0};
    int m_receivePort = DEFAULT_RECEIVE_PORT;
    DEVICE_INFO m_deviceCopy;
    std::unique_ptr<char[]> m_sendBuffer;
    int m_sampleRate = 0;
    int m_bitsPerSample = 0;

    CDecodePortPool* m_pool;
    MediaEnvironment m_env;
    CNetSdkInterface* m_adapter = nullptr;   // of the copy's maker; set by Start
    int m_factory = 0;
    bool m_captureOpen = false;
    bool m_portOpen = false;
    int m_failure = 0;   // TalkStartFailure of the last Start
};
