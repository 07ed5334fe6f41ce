/*
 * Builds and takes apart the messages of the simulator protocol. For sending, encodeJson and
 * encodeMedia put header and body in one buffer. For receiving, bytes in pieces of any size go
 * into MessageReader, which cuts out whole messages, and parseJson or parseMedia then reads the
 * body. That body lies in the reader's own buffer, so it has to be used before the next append.
 */
#include "standins/simlink/SimProtocol.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cstring>
#include <memory>

namespace simlink {

namespace {
// 0x12345678 goes out as 78 56 34 12, whatever the byte order of the machine.
void le32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
uint32_t rd32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

void writeHeader(uint8_t* out, MsgType type, uint32_t bodyLength)
{
    out[0] = 'V';
    out[1] = 'S';
    out[2] = kVersion;
    out[3] = type;
    le32(out + 4, bodyLength);
}

void writeMediaHeader(uint8_t* out, uint32_t stream, uint32_t dataType, uint32_t flags)
{
    le32(out, stream);
    le32(out + 4, dataType);
    le32(out + 8, flags);
}

std::vector<uint8_t> encodeJson(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    const std::string text = Json::writeString(b, v);
    std::vector<uint8_t> out(kHeaderSize + text.size());
    writeHeader(out.data(), MSG_JSON, uint32_t(text.size()));
    std::memcpy(out.data() + kHeaderSize, text.data(), text.size());
    return out;
}

std::vector<uint8_t> encodeMedia(uint32_t stream, uint32_t dataType, uint32_t flags,
                                 const uint8_t* data, size_t length)
{
    std::vector<uint8_t> out(kHeaderSize + kMediaHeaderSize + length);
    // 100 bytes of data make a message of 120 bytes whose header gives a body length of 112.
    writeHeader(out.data(), MSG_MEDIA, uint32_t(kMediaHeaderSize + length));
    writeMediaHeader(out.data() + kHeaderSize, stream, dataType, flags);
    if (length)
        std::memcpy(out.data() + kHeaderSize + kMediaHeaderSize, data, length);
    return out;
}

void MessageReader::append(const uint8_t* data, size_t length)
{
    if (m_bad || length == 0)
        return;
    // Moves the unread rest to the front only once more than half is used up: with 600 of 1000
    // bytes read, 400 are moved; with 400 read, nothing is.
    if (m_pos > 0 && (m_pos == m_buf.size() || m_pos > m_buf.size() / 2)) {
        m_buf.erase(m_buf.begin(), m_buf.begin() + std::ptrdiff_t(m_pos));
        m_pos = 0;
    }
    m_buf.insert(m_buf.end(), data, data + length);
}

MessageReader::Result MessageReader::next(Message& out)
{
    // After a wrong header the start of the next message is unknown, so the reader refuses for
    // good.
    if (m_bad)
        return Bad;
    const size_t avail = m_buf.size() - m_pos;
    if (avail < kHeaderSize)
        return NeedMore;
    const uint8_t* h = m_buf.data() + m_pos;
    if (h[0] != 'V' || h[1] != 'S' || h[2] != kVersion) {
        m_bad = true;
        m_error = "bad message header";
        return Bad;
    }
    if (h[3] != MSG_JSON && h[3] != MSG_MEDIA) {
        m_bad = true;
        m_error = "unknown message type";
        return Bad;
    }
    const uint32_t len = rd32(h + 4);
    // Judged from the header alone, so an oversized body is refused before it is gathered in
    // memory.
    if (len > m_maxBody) {
        m_bad = true;
        m_error = "message too large";
        return Bad;
    }
    // m_pos stays, so the next call reads the same header again: a length of 20 needs 28 bytes in
    // all.
    if (avail < kHeaderSize + len)
        return NeedMore;
    out.type = MsgType(h[3]);
    out.body = h + kHeaderSize;
    out.length = len;
    m_pos += kHeaderSize + len;
    return Got;
}

bool parseJson(const uint8_t* body, size_t length, Json::Value& out, std::string* error)
{
    Json::CharReaderBuilder b;
    b["collectComments"] = false;
    b["stackLimit"] = 64;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string err;
    const char* begin = reinterpret_cast<const char*>(body);
    out = Json::Value();
    bool parsed = false;
    try {
        parsed = r->parse(begin, begin + length, &out, &err);
    } catch (const std::exception& e) {
        // The reader throws on input nested past its stack limit.
        err = e.what();
        parsed = false;
    }
    if (!parsed) {
        if (error)
            *error = err.empty() ? "malformed JSON" : err;
        return false;
    }
    // isObject comes first because isMember throws on a value such as a number or an array.
    if (!out.isObject() || !out.isMember("op") || !out["op"].isString()) {
        if (error)
            *error = "message without op";
        return false;
    }
    return true;
}

// Points into the body without copying. A body of just 12 bytes is accepted and gives a length of
// 0.
bool parseMedia(const uint8_t* body, size_t length, MediaView& out)
{
    if (length < kMediaHeaderSize)
        return false;
    out.stream = rd32(body);
    out.dataType = rd32(body + 4);
    out.flags = rd32(body + 8);
    out.data = body + kMediaHeaderSize;
    out.length = length - kMediaHeaderSize;
    return true;
}

} // namespace simlink
