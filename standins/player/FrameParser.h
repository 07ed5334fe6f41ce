#pragma once
// Splits the framed device stream (key-frame, video and audio headers, each
// followed by its payload) into whole frames. Bytes that do not belong to a
// frame are skipped up to the next header; a frame whose payload is cut short
// by the next header is dropped, so a broken stream recovers at the next good
// frame. The parser never reads past the bytes it holds.

#include "standins/player/StreamFrameHeader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace player {

struct StreamFrame {
    streamframe::HeaderInfo info;
    std::vector<uint8_t> header;   // the header bytes as they came
    std::vector<uint8_t> payload;
    uint64_t offset = 0;           // where the header began among all bytes ever appended
};

class FrameParser
{
public:
    // capacity: the most bytes held at once; a frame larger than that can
    // never be completed and is skipped.
    explicit FrameParser(size_t capacity);

    // Appends stream bytes; false (nothing taken) when they do not fit.
    bool append(const uint8_t* data, size_t length);

    // Takes the next whole frame; false when more bytes are needed.
    bool next(StreamFrame& out);

    size_t buffered() const { return m_data.size() - m_head; }
    // Bytes appended since the parser was made (a reset drops, never rewinds).
    uint64_t appendedTotal() const { return m_consumed + buffered(); }
    // The bytes held and not yet taken.
    const uint8_t* heldData() const { return m_data.data() + m_head; }
    size_t capacity() const { return m_capacity; }
    void reset();

    uint64_t skippedBytes() const { return m_skipped; }
    uint64_t droppedFrames() const { return m_dropped; }

    // Largest payload a video header may announce.
    static constexpr uint32_t MAX_VIDEO_PAYLOAD = 32u * 1024u * 1024u;

    // Offset of the first header start code in p[0..size), or size when none.
    static size_t findStartCode(const uint8_t* p, size_t size);

private:
    void skip(size_t n);

    std::vector<uint8_t> m_data;
    size_t m_head = 0;
    size_t m_capacity;
    size_t m_scanned = 0;
    uint64_t m_consumed = 0; // bytes skipped, taken or dropped so far   // payload bytes of the pending frame already searched
    uint64_t m_skipped = 0;
    uint64_t m_dropped = 0;
};

} // namespace player
