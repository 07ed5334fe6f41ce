#pragma once
// The framing in front of every frame of a framed device stream, as the
// adapters deliver it, the recording writers store it and the player reads it.
//
//   key frame  16 bytes: 00 00 01 FD, codec/size-high byte, rate, w/8, h/8,
//                        packed local time (u32), payload length (u32)
//   video       8 bytes: 00 00 01 FC, payload length (u32)
//   audio       8 bytes: 00 00 01 F0, codec, format, payload length (u16)
//
// All multi-byte fields are little-endian. Header only, no dependencies, so the
// adapters, the simulator and the player library share one definition.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace streamframe {

enum FrameKind : uint8_t {
    FRAME_KEY = 0xFD,
    FRAME_VIDEO = 0xFC,
    FRAME_AUDIO = 0xF0
};

enum : size_t {
    KEY_HEADER_SIZE = 16,
    VIDEO_HEADER_SIZE = 8,
    AUDIO_HEADER_SIZE = 8
};

// The codec code of the low nibble of byte 4 of a key-frame header.
enum : uint8_t { VIDEO_CODEC_H264 = 2 };

// Codec codes of byte 4 of an audio header (as the talk frames use them).
enum : uint8_t { AUDIO_CODEC_G711U = 10, AUDIO_CODEC_G711A = 14 };

#pragma pack(push, 1)
struct KeyFrameHeader {
    uint8_t magic[4];      // 00 00 01 FD
    uint8_t codecAndSize;  // bits 0-3 codec, 4-5 width/2048, 6-7 height/2048
    uint8_t frameRate;
    uint8_t width8;        // (width mod 2048) / 8
    uint8_t height8;       // (height mod 2048) / 8
    uint32_t packedTime;
    uint32_t length;
};
struct VideoFrameHeader {
    uint8_t magic[4];      // 00 00 01 FC
    uint32_t length;
};
struct AudioFrameHeader {
    uint8_t magic[4];      // 00 00 01 F0
    uint8_t codec;
    uint8_t format;        // bits per sample for the AVI writer
    uint16_t length;
};
#pragma pack(pop)

static_assert(sizeof(KeyFrameHeader) == 16, "key-frame header is 16 bytes");
static_assert(offsetof(KeyFrameHeader, packedTime) == 8, "time at byte 8");
static_assert(offsetof(KeyFrameHeader, length) == 12, "length at byte 12");
static_assert(sizeof(VideoFrameHeader) == 8, "video header is 8 bytes");
static_assert(sizeof(AudioFrameHeader) == 8, "audio header is 8 bytes");
static_assert(offsetof(AudioFrameHeader, length) == 6, "audio length at byte 6");

// Local date and time packed into 32 bits:
// bits 26-31 year-2000, 22-25 month, 17-21 day, 12-16 hour, 6-11 minute, 0-5 second.
struct PackedTime {
    int year, month, day, hour, minute, second;
};

inline uint32_t packTime(const PackedTime& t)
{
    return (uint32_t(t.year - 2000) & 0x3Fu) << 26 | (uint32_t(t.month) & 0xFu) << 22
        | (uint32_t(t.day) & 0x1Fu) << 17 | (uint32_t(t.hour) & 0x1Fu) << 12
        | (uint32_t(t.minute) & 0x3Fu) << 6 | (uint32_t(t.second) & 0x3Fu);
}

inline PackedTime unpackTime(uint32_t v)
{
    PackedTime t;
    t.year = int(v >> 26) + 2000;
    t.month = int((v >> 22) & 0xF);
    t.day = int((v >> 17) & 0x1F);
    t.hour = int((v >> 12) & 0x1F);
    t.minute = int((v >> 6) & 0x3F);
    t.second = int(v & 0x3F);
    return t;
}

inline uint32_t readLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void writeLe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Writes a key-frame header for a picture of the given size into out[16].
inline void writeKeyHeader(uint8_t* out, int width, int height, int frameRate,
                           uint32_t packedTime, uint32_t payloadLength)
{
    std::memset(out, 0, KEY_HEADER_SIZE);
    out[0] = 0; out[1] = 0; out[2] = 1; out[3] = FRAME_KEY;
    uint8_t b4 = VIDEO_CODEC_H264;
    const int wHigh = width / 2048, hHigh = height / 2048;
    if (wHigh > 0) b4 |= uint8_t((wHigh & 3) << 4);
    if (hHigh > 0) b4 |= uint8_t((hHigh & 3) << 6);
    out[4] = b4;
    out[5] = uint8_t(frameRate & 0xFF);
    out[6] = uint8_t(((width % 2048) / 8) & 0xFF);
    out[7] = uint8_t(((height % 2048) / 8) & 0xFF);
    writeLe32(out + 8, packedTime);
    writeLe32(out + 12, payloadLength);
}

inline void writeVideoHeader(uint8_t* out, uint32_t payloadLength)
{
    out[0] = 0; out[1] = 0; out[2] = 1; out[3] = FRAME_VIDEO;
    writeLe32(out + 4, payloadLength);
}

inline void writeAudioHeader(uint8_t* out, uint8_t codec, uint8_t format, uint16_t payloadLength)
{
    out[0] = 0; out[1] = 0; out[2] = 1; out[3] = FRAME_AUDIO;
    out[4] = codec;
    out[5] = format;
    out[6] = uint8_t(payloadLength);
    out[7] = uint8_t(payloadLength >> 8);
}

// What a header at the start of a buffer says.
struct HeaderInfo {
    FrameKind kind;
    size_t headerSize;
    uint32_t payloadLength;
    // key frames only
    int width = 0, height = 0, frameRate = 0, codec = 0;
    uint32_t packedTime = 0;
    // audio only
    int audioCodec = 0, audioFormat = 0;
};

// True when p (at least `size` bytes) starts with the 00 00 01 prefix of a header.
inline bool hasStartCode(const uint8_t* p, size_t size)
{
    return size >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1
        && (p[3] == FRAME_KEY || p[3] == FRAME_VIDEO || p[3] == FRAME_AUDIO);
}

// Parses the header at p. Returns false when fewer bytes than the header's
// size are available or p does not start with a header.
inline bool parseHeader(const uint8_t* p, size_t size, HeaderInfo& info)
{
    if (!hasStartCode(p, size))
        return false;
    info = HeaderInfo{};
    info.kind = FrameKind(p[3]);
    switch (info.kind) {
    case FRAME_KEY: {
        if (size < KEY_HEADER_SIZE)
            return false;
        info.headerSize = KEY_HEADER_SIZE;
        info.codec = p[4] & 0x0F;
        info.width = p[6] * 8 + 2048 * ((p[4] >> 4) & 3);
        info.height = p[7] * 8 + 2048 * ((p[4] >> 6) & 3);
        info.frameRate = p[5];
        info.packedTime = readLe32(p + 8);
        info.payloadLength = readLe32(p + 12);
        return true;
    }
    case FRAME_VIDEO:
        if (size < VIDEO_HEADER_SIZE)
            return false;
        info.headerSize = VIDEO_HEADER_SIZE;
        info.payloadLength = readLe32(p + 4);
        return true;
    case FRAME_AUDIO:
        if (size < AUDIO_HEADER_SIZE)
            return false;
        info.headerSize = AUDIO_HEADER_SIZE;
        info.audioCodec = p[4];
        info.audioFormat = p[5];
        info.payloadLength = uint32_t(p[6]) | uint32_t(p[7]) << 8;
        return true;
    }
    return false;
}

} // namespace streamframe
