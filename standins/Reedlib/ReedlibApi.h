#pragma once
// The stream-parser library Reedlib as the recording writers use it: the
// frame record it hands out and its seven functions, found by name (or through
// Reedlib_Ordinal(n), n = 1..7 in the order below).
//
// A parser takes the framed device stream (StreamFrameHeader.h) in pieces of
// any size and gives back whole frames; bytes that belong to no frame are
// skipped up to the next header. A frame record stays valid until the next
// call on the same parser.

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct ReedFrameInfo {
    int32_t recordSize;         // 0: sizeof(ReedFrameInfo)
    union {                     // 4..11: the payload, inside the parser's memory
        const uint8_t* payload;
        uint64_t payloadBits;
    };
    int32_t payloadLength;      // 12
    int32_t kind;               // 16: REED_KIND_*
    int32_t videoKind;          // 20: 0 key frame, 1 other frame
    int32_t audioCodec;         // 24: codec byte of the audio header
    int32_t year;               // 28: local time of the last key frame
    int32_t month;              // 32
    int32_t day;                // 36
    int32_t hour;               // 40
    int32_t minute;             // 44
    int32_t second;             // 48
    uint32_t packedTime;        // 52: the key-frame header's packed time
    int32_t frameRate;          // 56
    int32_t width;              // 60
    int32_t height;             // 64
    int32_t headerLength;       // 68: bytes of the frame's own header
    int32_t reserved72;         // 72
    uint16_t audioFormat;       // 76: format byte of the audio header
    uint16_t reserved78;        // 78
    int32_t sampleRate;         // 80: of the audio (G.711: 8000)
    int32_t reserved84[3];      // 84
};
#pragma pack(pop)

enum ReedFrameKind : int32_t { REED_KIND_VIDEO = 1, REED_KIND_AUDIO = 2 };
enum ReedVideoKind : int32_t { REED_VIDEO_KEY = 0, REED_VIDEO_OTHER = 1 };
enum ReedStreamType : int32_t { REED_STREAM_UNKNOWN = 0, REED_STREAM_FRAMED = 1 };

static_assert(sizeof(void*) <= 8, "the payload pointer fits its 8 bytes");
static_assert(sizeof(ReedFrameInfo) == 96, "frame record is 96 bytes");
static_assert(offsetof(ReedFrameInfo, payloadBits) == 4, "payload pointer at 4..11");
static_assert(offsetof(ReedFrameInfo, payloadLength) == 12, "payload length at 12");
static_assert(offsetof(ReedFrameInfo, kind) == 16, "kind at 16");
static_assert(offsetof(ReedFrameInfo, videoKind) == 20, "video sub-kind at 20");
static_assert(offsetof(ReedFrameInfo, audioCodec) == 24, "audio codec at 24");
static_assert(offsetof(ReedFrameInfo, year) == 28, "year at 28");
static_assert(offsetof(ReedFrameInfo, second) == 48, "second at 48");
static_assert(offsetof(ReedFrameInfo, frameRate) == 56, "frame rate at 56");
static_assert(offsetof(ReedFrameInfo, width) == 60, "width at 60");
static_assert(offsetof(ReedFrameInfo, height) == 64, "height at 64");
static_assert(offsetof(ReedFrameInfo, audioFormat) == 76, "audio format at 76");
static_assert(offsetof(ReedFrameInfo, sampleRate) == 80, "sample rate at 80");

extern "C" {
// Create (two arguments, both 0 today) -> parser, null on failure.
typedef void* (*PFN_STREAM_PARSER_Create)(int32_t, int32_t);
typedef void (*PFN_STREAM_PARSER_Destroy)(void* parser);
// 0 taken; -1 bad arguments; -2 more than the parser can hold.
typedef int32_t (*PFN_STREAM_PARSER_InputData)(void* parser, const uint8_t* data, int32_t length);
typedef int32_t (*PFN_STREAM_PARSER_Reset)(void* parser);
// The next whole frame, or null when more bytes are needed.
typedef ReedFrameInfo* (*PFN_STREAM_PARSER_GetNextFrame)(void* parser);
// The next key frame; the frames before it are dropped.
typedef ReedFrameInfo* (*PFN_STREAM_PARSER_GetNextKeyFrame)(void* parser);
typedef int32_t (*PFN_STREAM_PARSER_GetStreamType)(void* parser);
typedef void* (*PFN_Reedlib_Ordinal)(int32_t ordinal);
}

enum ReedlibOrdinal : int32_t {
    REED_ORD_CREATE = 1,
    REED_ORD_DESTROY = 2,
    REED_ORD_INPUT = 3,
    REED_ORD_RESET = 4,
    REED_ORD_NEXT_FRAME = 5,
    REED_ORD_NEXT_KEY_FRAME = 6,
    REED_ORD_STREAM_TYPE = 7
};
