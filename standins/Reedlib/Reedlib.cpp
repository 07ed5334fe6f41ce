// Reedlib: the stream parser of the framed device stream, on the player's
// frame splitter. Each parser holds at most 64 MiB of unparsed bytes.

#include "standins/Reedlib/ReedlibApi.h"
#include "standins/player/FrameParser.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

using streamframe::FRAME_AUDIO;
using streamframe::FRAME_KEY;

// Puts a C interface over player::FrameParser: input bytes are appended to the splitter, and each
// fetch takes one frame out and describes it in a ReedFrameInfo. That record is a member of the
// Parser and is refilled by the next fetch, so a caller has to finish with it and its payload
// before calling again on the same handle. Callers reach the functions by name or through
// Reedlib_Ordinal.
const size_t kCapacity = 64u * 1024u * 1024u;

struct Parser {
    player::FrameParser frames{kCapacity};
    player::StreamFrame current;
    ReedFrameInfo info{};
    // Set by the first frame split off and left set by parserReset, so the stream type stays
    // framed after a reset.
    bool sawFramed = false;
    // What the last key frame said, for the frames after it.
    int width = 0, height = 0, rate = 0;
    // 0 until a key frame has supplied a time.
    uint32_t packedTime = 0;
};

Parser* parserOf(void* p)
{
    return static_cast<Parser*>(p);
}

// Size, rate and time are copied from the carried values for every kind of frame. After a
// 1920x1080 key frame at 25, the audio and other video frames that follow also report 1920, 1080
// and 25.
ReedFrameInfo* fill(Parser& p)
{
    const player::StreamFrame& f = p.current;
    ReedFrameInfo& r = p.info;
    // Clears what the previous frame left, such as audio fields before a video frame.
    std::memset(&r, 0, sizeof r);
    r.recordSize = int32_t(sizeof r);
    r.payload = f.payload.empty() ? nullptr : f.payload.data();
    r.payloadLength = int32_t(f.payload.size());
    r.headerLength = int32_t(f.header.size());
    if (f.info.kind == FRAME_AUDIO) {
        r.kind = REED_KIND_AUDIO;
        r.audioCodec = f.info.audioCodec;
        r.audioFormat = uint16_t(f.info.audioFormat);
        // A fixed value, not read from the frame.
        r.sampleRate = 8000;
    } else {
        r.kind = REED_KIND_VIDEO;
        if (f.info.kind == FRAME_KEY) {
            r.videoKind = REED_VIDEO_KEY;
            p.width = f.info.width;
            p.height = f.info.height;
            p.rate = f.info.frameRate;
            p.packedTime = f.info.packedTime;
        } else {
            r.videoKind = REED_VIDEO_OTHER;
        }
    }
    r.width = p.width;
    r.height = p.height;
    r.frameRate = p.rate;
    r.packedTime = p.packedTime;
    // With no time known, the date fields keep the zeros from the memset.
    if (p.packedTime) {
        const streamframe::PackedTime t = streamframe::unpackTime(p.packedTime);
        r.year = t.year;
        r.month = t.month;
        r.day = t.day;
        r.hour = t.hour;
        r.minute = t.minute;
        r.second = t.second;
    }
    return &r;
}

void* parserCreate(int32_t, int32_t)
{
    // A failed allocation of the Parser gives null instead of an exception. Both arguments are
    // ignored.
    return new (std::nothrow) Parser;
}

void parserDestroy(void* p)
{
    delete parserOf(p);
}

int32_t parserInput(void* p, const uint8_t* data, int32_t length)
{
    // The negative check must precede the size_t cast below, where -1 would become a huge length.
    // Null data is accepted only with length 0.
    if (!p || length < 0 || (length > 0 && !data))
        return -1;
    Parser& parser = *parserOf(p);
    if (!parser.frames.append(data, size_t(length)))
        return -2;
    return 0;
}

int32_t parserReset(void* p)
{
    if (!p)
        return -1;
    Parser& parser = *parserOf(p);
    parser.frames.reset();
    // Frames fetched after a reset report zeros here until the next key frame arrives.
    parser.width = parser.height = parser.rate = 0;
    parser.packedTime = 0;
    return 0;
}

ReedFrameInfo* parserNext(void* p)
{
    if (!p)
        return nullptr;
    Parser& parser = *parserOf(p);
    if (!parser.frames.next(parser.current))
        return nullptr;
    parser.sawFramed = true;
    return fill(parser);
}

ReedFrameInfo* parserNextKey(void* p)
{
    if (!p)
        return nullptr;
    Parser& parser = *parserOf(p);
    // Frames passed over are consumed: with audio, other, key queued, the key frame is returned
    // and parserNext can no longer fetch the first two. Skipping fill for them loses no carried
    // values, since only key frames set those.
    while (parser.frames.next(parser.current)) {
        parser.sawFramed = true;
        if (parser.current.info.kind == FRAME_KEY)
            return fill(parser);
    }
    return nullptr;
}

int32_t parserStreamType(void* p)
{
    return p && parserOf(p)->sawFramed ? REED_STREAM_FRAMED : REED_STREAM_UNKNOWN;
}

} // namespace

#define REED_EXPORT extern "C" __attribute__((visibility("default")))

REED_EXPORT void* STREAM_PARSER_Create(int32_t a, int32_t b) { return parserCreate(a, b); }
REED_EXPORT void STREAM_PARSER_Destroy(void* p) { parserDestroy(p); }
REED_EXPORT int32_t STREAM_PARSER_InputData(void* p, const uint8_t* d, int32_t n) { return parserInput(p, d, n); }
REED_EXPORT int32_t STREAM_PARSER_Reset(void* p) { return parserReset(p); }
REED_EXPORT ReedFrameInfo* STREAM_PARSER_GetNextFrame(void* p) { return parserNext(p); }
REED_EXPORT ReedFrameInfo* STREAM_PARSER_GetNextKeyFrame(void* p) { return parserNextKey(p); }
REED_EXPORT int32_t STREAM_PARSER_GetStreamType(void* p) { return parserStreamType(p); }

REED_EXPORT void* Reedlib_Ordinal(int32_t n)
{
    // The result is untyped, so the caller must cast it back to the exact signature of that export
    // before calling.
    switch (n) {
    case REED_ORD_CREATE: return reinterpret_cast<void*>(&STREAM_PARSER_Create);
    case REED_ORD_DESTROY: return reinterpret_cast<void*>(&STREAM_PARSER_Destroy);
    case REED_ORD_INPUT: return reinterpret_cast<void*>(&STREAM_PARSER_InputData);
    case REED_ORD_RESET: return reinterpret_cast<void*>(&STREAM_PARSER_Reset);
    case REED_ORD_NEXT_FRAME: return reinterpret_cast<void*>(&STREAM_PARSER_GetNextFrame);
    case REED_ORD_NEXT_KEY_FRAME: return reinterpret_cast<void*>(&STREAM_PARSER_GetNextKeyFrame);
    case REED_ORD_STREAM_TYPE: return reinterpret_cast<void*>(&STREAM_PARSER_GetStreamType);
    default: return nullptr;
    }
}
