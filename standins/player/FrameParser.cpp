/*
 * Holds the unread stream bytes in one vector and cuts frames off its front. append adds at the
 * back, next examines the bytes from m_head on, and skip moves m_head forward, whether a frame was
 * taken or junk passed over. m_consumed grows by the same amounts, so it is the stream offset of
 * the byte at m_head. The class has no lock of its own, so callers must serialise their calls on
 * one object.
 */
#include "standins/player/FrameParser.h"

#include <algorithm>
#include <cstring>

namespace player {

using namespace streamframe;

FrameParser::FrameParser(size_t capacity)
    : m_capacity(std::max<size_t>(capacity, 4096))
{
}

bool FrameParser::append(const uint8_t* data, size_t length)
{
    if (length == 0)
        return true;
    // Buffered bytes cannot exceed the capacity, because this check guards the one place that adds
    // them, so the subtraction does not wrap.
    if (!data || length > m_capacity - buffered())
        return false;
    // Taken bytes are erased only when they fill half the vector or the insert would reallocate,
    // which saves moving the rest after each frame.
    if (m_head > 0 && (m_head >= m_data.size() / 2 || m_data.size() + length > m_data.capacity())) {
        m_data.erase(m_data.begin(), m_data.begin() + long(m_head));
        m_head = 0;
    }
    m_data.insert(m_data.end(), data, data + length);
    return true;
}

void FrameParser::reset()
{
    m_consumed += buffered();
    m_data.clear();
    m_data.shrink_to_fit();
    m_head = 0;
    m_scanned = 0;
}

void FrameParser::skip(size_t n)
{
    m_head += n;
    m_consumed += n;
    // m_scanned counts from m_head, so it means nothing once the head moves.
    m_scanned = 0;
    if (m_head == m_data.size()) {
        m_data.clear();
        m_head = 0;
    }
}

size_t FrameParser::findStartCode(const uint8_t* p, size_t size)
{
    if (size < 4)
        return size;
    size_t i = 2;
    while (i + 1 < size) {
        // Looks for the 1 of 0 0 1 kind; the length stops one byte early so that p[i + 1] can be
        // read.
        const void* hit = std::memchr(p + i, 1, size - 1 - i);
        if (!hit)
            break;
        i = size_t(static_cast<const uint8_t*>(hit) - p);
        if (p[i - 1] == 0 && p[i - 2] == 0) {
            const uint8_t k = p[i + 1];
            if (k == FRAME_KEY || k == FRAME_VIDEO || k == FRAME_AUDIO)
                return i - 2;
        }
        ++i;
    }
    return size;
}

bool FrameParser::next(StreamFrame& out)
{
    for (;;) {
        const size_t avail = buffered();
        const uint8_t* p = m_data.data() + m_head;
        if (avail < 4)
            return false;
        if (!hasStartCode(p, avail)) {
            const size_t at = findStartCode(p, avail);
            if (at == avail) {
                // Keep the last three bytes: they may begin a header.
                m_skipped += avail - 3;
                skip(avail - 3);
                return false;
            }
            m_skipped += at;
            skip(at);
            continue;
        }
        HeaderInfo info;
        if (!parseHeader(p, avail, info))
            return false;  // header not complete yet
        const size_t hs = info.headerSize;
        const bool video = info.kind != FRAME_AUDIO;
        if (video && (info.payloadLength > MAX_VIDEO_PAYLOAD || info.payloadLength > m_capacity - hs)) {
            // A length no frame can have: not a header after all.
            m_skipped += 4;
            skip(4);
            continue;
        }
        const size_t total = hs + info.payloadLength;
        if (video) {
            // Coded video never holds a header start code: one inside the
            // announced payload means this frame was cut short.
            const size_t end = std::min(avail, total);
            // If 1000 bytes were searched before, the search resumes at 997, or at hs if that is
            // larger.
            size_t from = std::max(m_scanned, hs);
            if (from > hs)
                from = std::max(hs, from - 3);  // a start code may straddle the last boundary
            if (end > from) {
                const size_t at = findStartCode(p + from, end - from);
                if (at != end - from) {
                    ++m_dropped;
                    m_skipped += from + at;
                    skip(from + at);
                    continue;
                }
            }
            m_scanned = end;
        }
        if (avail < total)
            return false;
        out.info = info;
        out.header.assign(p, p + hs);
        out.payload.assign(p + hs, p + total);
        out.offset = m_consumed;
        skip(total);
        return true;
    }
}

} // namespace player
