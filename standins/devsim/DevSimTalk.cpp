// The simulator's side of talk: every frame a client sends on a talk stream
// is checked (audio header 00 00 01 F0, a codec the device knows, the length
// word equal to the payload that came), counted as good or bad, decoded to
// keep its level, and, while the device echoes, sent back to the client as
// the device's own talk audio.
#include "standins/devsim/DevSim.h"

#include "standins/simlink/SimProtocol.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace devsim {

using namespace simlink;

namespace {

// Runs each talk frame through one path: onTalkFrame checks the header, has decodePayload turn the
// payload into 16-bit samples, and books the result in the device's TalkStats under d.mu. A frame
// counts as good when no check left a reason text, and only good frames reach the heads, codecs,
// level and timing figures or the echo. talkStatus turns those figures into JSON without taking
// the mutex itself, while setTalkEcho switches the echo and can start the figures afresh.
enum : size_t { kTalkHeader = 8, kTalkMaxPayload = 4088 };
enum : int { CODEC_PCM8 = 7, CODEC_MULAW = 10, CODEC_PCM16 = 12, CODEC_ALAW = 14 };

// Bit 7 set means a positive sample. 0xD5 becomes 0x80 after the XOR, so segment 0 gives +8; 0xAA
// becomes 0xFF, so (240 + 264) << 6 gives 32256.
int16_t alawToLinear(uint8_t code)
{
    code ^= 0x55;
    const int segment = (code >> 4) & 0x07;
    int value = (code & 0x0F) << 4;
    value += segment == 0 ? 8 : 0x108;
    if (segment > 1)
        value <<= segment - 1;
    return int16_t((code & 0x80) ? value : -value);
}

// All bits arrive inverted, and the bias 0x84 is added before the shift and taken off after it.
// 0xFF becomes 0 and gives 0; 0x00 becomes 0xFF and gives -(252 * 128 - 132) = -32124.
int16_t mulawToLinear(uint8_t code)
{
    code = uint8_t(~code);
    const int segment = (code >> 4) & 0x07;
    int value = (((code & 0x0F) << 3) + 0x84) << segment;
    value -= 0x84;
    return int16_t((code & 0x80) ? -value : value);
}

// The samples of a payload; false for a codec the device does not know or a
// payload that does not fit it.
bool decodePayload(int codec, const uint8_t* p, size_t n, std::vector<int16_t>& out, std::string* why)
{
    // Cleared first, so an empty payload of a known codec succeeds with no samples.
    out.clear();
    switch (codec) {
    case CODEC_ALAW:
        for (size_t i = 0; i < n; ++i)
            out.push_back(alawToLinear(p[i]));
        return true;
    case CODEC_MULAW:
        for (size_t i = 0; i < n; ++i)
            out.push_back(mulawToLinear(p[i]));
        return true;
    case CODEC_PCM8:
        // Unsigned 8-bit samples are centred on 128: 0 gives -32768, 128 gives 0 and 255 gives
        // 32512.
        for (size_t i = 0; i < n; ++i)
            out.push_back(int16_t((int(p[i]) - 128) * 256));
        return true;
    case CODEC_PCM16:
        if (n % 2) {
            *why = "odd length of 16-bit samples";
            return false;
        }
        // Low byte first: the bytes 00 80 give -32768.
        for (size_t i = 0; i + 1 < n; i += 2)
            out.push_back(int16_t(uint16_t(p[i] | (p[i + 1] << 8))));
        return true;
    default:
        *why = "unknown codec " + std::to_string(codec);
        return false;
    }
}

std::string hexOf(const uint8_t* p, size_t n)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

} // namespace

void Server::onTalkFrame(Conn& c, const MediaView& mv)
{
    Device& d = *c.dev;
    std::string why;
    std::vector<int16_t> samples;
    const uint8_t* f = mv.data;
    const size_t n = mv.length;
    size_t payload = 0;
    // The length test must come first, because the later branches read f[0] to f[7].
    if (n < kTalkHeader) {
        why = "shorter than the audio header";
    } else if (f[0] != 0 || f[1] != 0 || f[2] != 1 || f[3] != 0xF0) {
        why = "no audio header";
    } else {
        // The length word is little-endian and leaves out the 8 header bytes: F0 00 means 240
        // bytes of payload in a frame of 248.
        payload = size_t(f[6]) | (size_t(f[7]) << 8);
        if (payload != n - kTalkHeader)
            why = "length word " + std::to_string(payload) + " but " + std::to_string(n - kTalkHeader)
                  + " payload bytes";
        else if (payload > kTalkMaxPayload)
            why = "payload above " + std::to_string(int(kTalkMaxPayload)) + " bytes";
        else
            decodePayload(f[4], f + kTalkHeader, payload, samples, &why);
    }
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
    const bool good = why.empty();
    {
        std::lock_guard<std::mutex> lock(d.mu);
        // Bad frames count here too, with their headers.
        d.talkBytesIn += n;
        TalkStats& t = d.talk;
        if (!good) {
            ++t.bad;
            t.lastError = why;
        } else {
            ++t.good;
            // Keyed by the whole header as 16 hex digits, so a change in any header byte shows up
            // as a new entry.
            ++t.heads[hexOf(f, kTalkHeader)];
            ++t.codecs[f[4]];
            t.lastLength = int(payload);
            double sum = 0;
            int peak = 0;
            for (int16_t s : samples) {
                sum += double(s) * double(s);
                peak = std::max(peak, std::abs(int(s)));
            }
            // Root mean square: samples 300 and -400 give a level of about 353.6 and a peak of
            // 400.
            t.level = samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
            t.peak = peak;
            // The counter was raised above, so 1 marks the first good frame since the figures were
            // last reset.
            if (t.good == 1)
                t.firstMs = now;
            t.lastMs = now;
        }
    }
    if (good && d.talkEcho) {
        OutItem item;
        item.head.resize(kHeaderSize + kMediaHeaderSize);
        // The length covers the media header and the whole talk frame, audio header included.
        writeHeader(item.head.data(), MSG_MEDIA, uint32_t(kMediaHeaderSize + n));
        writeMediaHeader(item.head.data() + kHeaderSize, mv.stream, DATA_TALK, 0);
        // The queued item owns a copy of the frame, so it does not depend on the receive buffer
        // behind mv.
        item.body = std::make_shared<const std::vector<uint8_t>>(f, f + n);
        enqueue(c, std::move(item), true);
    }
}

Json::Value Server::talkStatus(const Device& d, int talkStreams)
{
    const TalkStats& t = d.talk;
    Json::Value v;
    v["streams"] = talkStreams;
    v["echo"] = d.talkEcho.load();
    v["good"] = Json::UInt64(t.good);
    v["bad"] = Json::UInt64(t.bad);
    // Made as an object up front, so that with no good frames the answer holds {} and not null.
    Json::Value heads(Json::objectValue);
    for (const auto& kv : t.heads)
        heads[kv.first] = Json::UInt64(kv.second);
    v["heads"] = heads;
    Json::Value codecs(Json::objectValue);
    for (const auto& kv : t.codecs)
        codecs[std::to_string(kv.first)] = Json::UInt64(kv.second);
    v["codecs"] = codecs;
    v["lastLength"] = t.lastLength;
    v["level"] = t.level;
    v["peak"] = t.peak;
    // Mean time between good frames, from the first to the last.
    v["meanIntervalMs"] = t.good > 1 ? double(t.lastMs - t.firstMs) / double(t.good - 1) : 0.0;
    v["lastError"] = t.lastError;
    return v;
}

int Server::setTalkEcho(const std::string& device, bool on, bool reset)
{
    Device* d = findDevice(device);
    if (!d)
        return RC_NOT_FOUND;
    d->talkEcho = on;
    if (reset) {
        // onTalkFrame updates the same figures under this mutex. talkBytesIn lies outside
        // TalkStats and keeps its count.
        std::lock_guard<std::mutex> lock(d->mu);
        d->talk = TalkStats();
    }
    return RC_OK;
}

} // namespace devsim
