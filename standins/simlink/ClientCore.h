#pragma once
// What every vendor stand-in does the same way around its sessions: hex text
// of binary blocks, fixed text fields of the libraries' records, local
// calendar times, a request on a session's link, and a library callback read
// under its lock and run outside it.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

namespace simlink {

class Link;

// Lower-case hex text of n bytes.
std::string toHex(const void* data, size_t n);
// True for an even number of hex digits (either case).
bool isHex(const std::string& text);
// Hex text to bytes; false (and *out unspecified) when it is not hex.
bool fromHex(const std::string& text, std::vector<uint8_t>* out);
// Hex text already checked with isHex to at most max bytes; the count.
size_t hexInto(const std::string& text, void* out, size_t max);

// The text of a fixed field that may lack its NUL.
std::string fieldText(const char* field, size_t n);
// Text into a fixed field of n bytes, NUL-ended, cut at n - 1 bytes.
void putText(char* field, size_t n, const std::string& text);

// A calendar time of the local zone: whether it is one a device keeps
// (1971 to 2100), and its seconds since 1970 (daylight saving as the zone has
// it then).
bool validLocalTime(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second);
int64_t localSeconds(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second);
// Seconds since 1970 as the local zone's calendar time.
std::tm localParts(int64_t seconds);

// A request made on a session's own reader thread (inside one of its
// callbacks) goes out without waiting for its answer, which only that thread
// could read: 0 with *reply an empty object, or LINK_CLOSED.
int postFromReader(Link& link, const Json::Value& req, Json::Value* reply);
// A request on a session's link: LINK_CLOSED at once when the session is
// lost, postFromReader on its reader thread (`onReader`), else the link's
// request with the given wait.
int sessionRequest(Link& link, bool lost, bool onReader, const Json::Value& req, Json::Value* reply, int waitMs);

// Asks the device to go on with stream `stream` from a key frame (no answer
// awaited); false when the link is gone.
bool postKeyFrame(Link& link, uint32_t stream);
// The PTZ request of a channel: a command with up to three values, or its stop.
Json::Value ptzRequest(int64_t channel, int64_t command, int64_t v1, int64_t v2, int64_t v3, bool stop);

// Reads a library callback and its user value under `mu` and runs
// call(callback, user) outside it, when a callback is set and `live()` (asked
// under `mu`) says the session it is about still counts.
template <class Callback, class Live, class Call>
void callRegistered(std::mutex& mu, const Callback& callbackSlot, void* const& userSlot, Live live, Call call)
{
    Callback cb;
    void* user;
    {
        std::lock_guard<std::mutex> l(mu);
        cb = callbackSlot;
        user = userSlot;
        if (!live())
            return;
    }
    if (cb)
        call(cb, user);
}

} // namespace simlink
