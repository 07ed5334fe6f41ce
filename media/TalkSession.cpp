/*
 * Runs a two-way audio talk with one device. Start checks the device, its adapter and the talk
 * format, then opens capture, the receive port and the device talk in that order, undoing the
 * earlier steps when a later one fails. Captured buffers pass through SendFrames and BuildFrame to
 * the adapter, and the device's audio goes through OnTalkData to the receive port. The atomic talk
 * handle gates both directions: while it is 0, the callbacks drop what they get.
 */
#include "media/TalkSession.h"

#include <algorithm>
#include <cstring>

#include "core/DataManager.h"
#include "core/TalkFailure.h"
#include "device/NetSdkInterface.h"
#include "device/SdkManager.h"
#include "media/DecodePortPool.h"
#include "media/G711.h"
#include "platform/DebugOutput.h"

namespace {

bool IsPlainPcm(int encodeType)
{
    return encodeType == 0 || encodeType == 1;
}

// For these types two captured bytes become one payload byte, which is why SendFrames steps twice
// as far as for plain PCM.
bool IsG711(int encodeType)
{
    return encodeType == 2 || encodeType == 4;
}

} // namespace

CTalkSession::TypeSettings CTalkSession::SettingsOf(int encodeType)
{
    switch (encodeType) {
    case 0: return {1024, 100};
    case 1: return {1024, 99};
    case 2: return {960, 99};
    case 3: return {320, 99};
    case 4: return {320, 99};
    default: return {1024, 99};
    }
}

CTalkSession::CTalkSession(int device, int encodeType, CDecodePortPool* pool, const MediaEnvironment& env)
    : m_encodeType(encodeType)
    , m_device(device)
    , m_pool(pool ? pool : CDecodePortPool::Instance())
    , m_env(MediaEnvironment::Complete(env))
{
}

CTalkSession::~CTalkSession()
{
    Stop();
}

bool CTalkSession::Start()
{
    m_failure = TALK_FAIL_NONE;
    CDataManager* store = CDataManager::Instance();
    if (!store->CopyDevice(m_device, m_deviceCopy)) {
        DebugPrint("talk: device %d is not held", m_device);
        m_failure = TALK_FAIL_NO_DEVICE;
        return false;
    }
    m_factory = m_deviceCopy.DevFac;
    // Set before capture opens, because OnCapturedAudio reads the adapter on the capture thread.
    m_adapter = m_env.catalogue ? m_env.catalogue->GetNetSdk(m_factory) : nullptr;
    // State 2 is the only device state in which a talk may start.
    if (store->GetDeviceState(m_device) != 2 || !m_adapter) {
        DebugPrint("talk: device %d is not online or has no adapter (maker %d)", m_device, m_factory);
        m_failure = store->GetDeviceState(m_device) != 2 ? TALK_FAIL_OFFLINE : TALK_FAIL_NO_ADAPTER;
        return false;
    }
    TalkAudioFormat format;
    std::memset(&format, 0, sizeof(format));
    if (store->GetTalkAudioFormat(m_device, m_encodeType, format) != 0) {
        DebugPrint("talk: device %d has no talk format", m_device);
        m_failure = TALK_FAIL_NO_FORMAT;
        return false;
    }
    const TypeSettings settings = SettingsOf(m_encodeType);
    m_sampleRate = format.sampleRate;
    m_bitsPerSample = format.bitsPerSample;

    // Buffers may arrive as soon as capture is open; OnCapturedAudio drops them until the talk
    // handle is stored at the end of Start.
    if (!m_pool->OpenAudioRecord(&CTalkSession::CaptureCallback, m_bitsPerSample, m_sampleRate,
                                 settings.captureSize, 0, this, m_factory)) {
        DebugPrint("talk: capture for device %d did not open", m_device);
        m_failure = TALK_FAIL_CAPTURE;
        return false;
    }
    m_captureOpen = true;

    m_receivePort = settings.receivePort;
    if (!m_pool->OpenTalkPort(m_receivePort, m_factory)) {
        DebugPrint("talk: receive port %d for device %d did not open", m_receivePort, m_device);
        m_pool->CloseAudioRecord(m_factory);
        m_captureOpen = false;
        m_failure = TALK_FAIL_RECEIVE_PORT;
        return false;
    }
    m_portOpen = true;

    const int32_t handle =
        m_adapter->StartTalk(m_deviceCopy.LoginHandle, &format, &CTalkSession::TalkDataCallback, this);
    // Handle 0 means refusal. The port and capture are closed in reverse order and their flags
    // cleared, so that a later Stop does not close them a second time.
    if (handle == 0) {
        DebugPrint("talk: device %d refused the talk", m_device);
        m_pool->CloseTalkPort(m_receivePort, m_factory);
        m_portOpen = false;
        m_pool->CloseAudioRecord(m_factory);
        m_captureOpen = false;
        m_failure = TALK_FAIL_REFUSED;
        return false;
    }
    // From here on audio flows both ways: captured buffers are sent and the device's buffers match
    // the handle.
    m_talkHandle = handle;
    return true;
}

bool CTalkSession::Stop()
{
    // The session's own copy and handle: the device may have left the data
    // store meanwhile, and its capture, port and talk must end all the same.
    if (m_captureOpen) {
        m_pool->CloseAudioRecord(m_factory);
        m_captureOpen = false;
    }
    if (m_portOpen) {
        m_pool->CloseTalkPort(m_receivePort, m_factory);
        m_portOpen = false;
    }
    // Taking the handle and leaving 0 in one step means StopTalk gets it once, and a repeated Stop
    // finds nothing to end.
    const int32_t handle = m_talkHandle.exchange(0);
    if (m_adapter && handle != 0)
        m_adapter->StopTalk(handle, 0);
    m_deviceCopy.Clear();
    return true;
}

// The payload is written first, behind the space kept for the header, because the header needs the
// encoded length. Every call reuses the same buffer, so a frame must be sent before the next is
// built.
int CTalkSession::BuildFrame(const char* data, int length)
{
    char* buffer = m_sendBuffer.get();
    // Leaves no bytes of an earlier, longer frame behind the new one.
    std::memset(buffer, 0, SEND_BUFFER_SIZE);
    unsigned char* payload = reinterpret_cast<unsigned char*>(buffer + FRAME_HEADER_SIZE);
    int payloadLength = 0;
    uint8_t codec = 0;
    if (IsPlainPcm(m_encodeType)) {
        payloadLength = std::min(length, int(MAX_PAYLOAD));
        // Adding 128 modulo 256 flips the top bit of each byte: 0x00 becomes 0x80 and 0xFF becomes
        // 0x7F.
        for (int i = 0; i < payloadLength; ++i)
            payload[i] = uint8_t(static_cast<unsigned char>(data[i]) + 128u);
        codec = m_bitsPerSample == 16 ? CODEC_PCM16 : CODEC_PCM8;
    } else if (m_encodeType == 2) {
        // The limit of 8176 captured bytes encodes to 4088, which just fills the payload. A
        // 960-byte capture buffer gives 480 payload bytes and a 488-byte frame.
        EncodeALawBuffer(data, payload, std::min(length, 2 * int(MAX_PAYLOAD)), &payloadLength);
        codec = CODEC_ALAW;
    } else if (m_encodeType == 4) {
        EncodeMuLawBuffer(data, payload, std::min(length, 2 * int(MAX_PAYLOAD)), &payloadLength);
        codec = CODEC_MULAW;
    } else {
        return 0;
    }
    buffer[0] = 0x00;
    buffer[1] = 0x00;
    buffer[2] = 0x01;
    buffer[3] = char(0xF0);
    buffer[4] = char(codec);
    buffer[5] = 2;
    // Low byte first: a payload of 480 (0x01E0) is written as E0 01. The largest, 4088, fits
    // easily in 16 bits.
    buffer[6] = char(payloadLength & 0xFF);
    buffer[7] = char((payloadLength >> 8) & 0xFF);
    return payloadLength + FRAME_HEADER_SIZE;
}

void CTalkSession::SendFrames(const char* data, int length)
{
    // Allocated on the capture thread at the first buffer that gets past the handle check, and
    // then kept for the session.
    if (!m_sendBuffer)
        m_sendBuffer.reset(new char[SEND_BUFFER_SIZE]);
    const int32_t handle = m_talkHandle.load();
    // Captured bytes per frame: the payload of one frame holds 4088 bytes,
    // which G.711 makes of twice as many captured bytes.
    const int step = IsG711(m_encodeType) ? 2 * int(MAX_PAYLOAD)
                   : IsPlainPcm(m_encodeType) ? int(MAX_PAYLOAD) : 0;
    // Still makes one send call. For plain PCM an empty buffer gives the 8-byte header alone; a
    // type without framing gives length 0.
    if (step == 0 || length <= 0) {
        const int frameLength = BuildFrame(data, 0);
        m_adapter->SendTalkData(handle, m_sendBuffer.get(), frameLength);
        return;
    }
    // For example, 10000 bytes of plain PCM go out as payloads of 4088, 4088 and 1824 bytes, while
    // 8177 bytes for G.711 give one full frame and drop the last byte.
    for (int offset = 0; offset < length; offset += step) {
        const int chunk = std::min(step, length - offset);
        if (IsG711(m_encodeType) && chunk < 2)
            break;   // an odd last byte is no sample
        const int frameLength = BuildFrame(data + offset, chunk);
        m_adapter->SendTalkData(handle, m_sendBuffer.get(), frameLength);
    }
}

void CTalkSession::OnCapturedAudio(const char* data, int length)
{
    if (!m_adapter || m_talkHandle.load() == 0)
        return;
    if (!data || length < 0)
        return;
    SendFrames(data, length);
}

void CTalkSession::OnTalkData(int32_t talk, const char* data, int32_t length, uint8_t flag)
{
    // Zero is tested on its own because m_talkHandle is also 0 outside a talk, and the comparison
    // alone would let such data through.
    if (talk == 0 || talk != m_talkHandle.load())
        return;
    m_pool->InputTalkData(m_receivePort, m_factory, data, length, flag);
}

void CTalkSession::CaptureCallback(const char* data, int32_t length, void* user)
{
    // The pointer is the session that Start passed when it opened capture.
    if (user)
        static_cast<CTalkSession*>(user)->OnCapturedAudio(data, length);
}

void CTalkSession::TalkDataCallback(int32_t talk, const char* data, int32_t length, uint8_t flag, void* user)
{
    if (user)
        static_cast<CTalkSession*>(user)->OnTalkData(talk, data, length, flag);
}
