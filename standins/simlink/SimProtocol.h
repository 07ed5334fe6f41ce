#pragma once
// The simulator's wire protocol, shared by devsim and every vendor stand-in.
//
// Every message is an 8-byte header followed by its body:
//   bytes 0-1 'V' 'S', byte 2 protocol version (1), byte 3 message type,
//   bytes 4-7 body length (little-endian), at most kMaxBody.
// Type 1: a JSON object with a text member "op" (requests carry "seq", replies
//         carry "re" with the request's seq and an integer "code", 0 success;
//         a reply without both integers is malformed).
// Type 2: media: u32 stream id, u32 data type, u32 flags (little-endian), then
//         the data (one framed unit of the system's stream framing, or a chunk
//         of a file).
// A malformed header, an oversized body or a body that does not parse closes
// the one connection it came on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

namespace simlink {

enum : uint32_t { kMaxBody = 8u * 1024u * 1024u };
enum : size_t { kHeaderSize = 8, kMediaHeaderSize = 12 };
enum : uint8_t { kVersion = 1 };

enum MsgType : uint8_t { MSG_JSON = 1, MSG_MEDIA = 2 };

// Data types of media messages.
enum DataType : uint32_t {
    DATA_VIDEO = 1,   // framed video (key-frame or frame header + H.264)
    DATA_AUDIO = 2,   // framed audio (audio header + G.711)
    DATA_FILE = 3,    // raw bytes of a recording being downloaded
    DATA_TALK = 4     // framed talk audio, both ways
};

void writeHeader(uint8_t* out, MsgType type, uint32_t bodyLength);
void writeMediaHeader(uint8_t* out, uint32_t stream, uint32_t dataType, uint32_t flags);

// A whole JSON message (header + compact JSON body).
std::vector<uint8_t> encodeJson(const Json::Value& v);
// A whole media message.
std::vector<uint8_t> encodeMedia(uint32_t stream, uint32_t dataType, uint32_t flags,
                                 const uint8_t* data, size_t length);

struct Message {
    MsgType type = MSG_JSON;
    const uint8_t* body = nullptr;   // valid until the reader is fed or asked again
    size_t length = 0;
};

struct MediaView {
    uint32_t stream = 0;
    uint32_t dataType = 0;
    uint32_t flags = 0;
    const uint8_t* data = nullptr;
    size_t length = 0;
};

// Incremental reader: feed received bytes, take whole messages out.
class MessageReader
{
public:
    enum Result { NeedMore, Got, Bad };

    explicit MessageReader(uint32_t maxBody = kMaxBody) : m_maxBody(maxBody) {}
    // The largest body taken from now on (a message whose header came already
    // is judged by the cap in force when it is asked for).
    void setMaxBody(uint32_t maxBody) { m_maxBody = maxBody; }
    void append(const uint8_t* data, size_t length);
    Result next(Message& out);
    const std::string& error() const { return m_error; }
    size_t buffered() const { return m_buf.size() - m_pos; }

private:
    std::vector<uint8_t> m_buf;
    size_t m_pos = 0;
    uint32_t m_maxBody;
    bool m_bad = false;
    std::string m_error;
};

// Parses a JSON body; it must be an object with a string "op".
bool parseJson(const uint8_t* body, size_t length, Json::Value& out, std::string* error);
bool parseMedia(const uint8_t* body, size_t length, MediaView& out);

// Members of a parsed message are read through JsonFields.h.

} // namespace simlink
