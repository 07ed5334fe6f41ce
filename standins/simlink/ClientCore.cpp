/*
 * Turns bytes into hex text and back, fixed char fields into strings and back, and calendar parts
 * into epoch seconds and back, then sends JSON requests over a Link. sessionRequest chooses how a
 * request leaves: refused when the session is lost, posted unanswered on the reader thread, else
 * sent with a wait. Nothing is remembered between calls; the one order to keep is isHex before
 * hexInto, which cannot report a bad digit.
 */
#include "standins/simlink/ClientCore.h"

#include "standins/simlink/SimLink.h"

#include <algorithm>
#include <cstring>

namespace simlink {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string toHex(const void* data, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out(n * 2, '0');
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[p[i] >> 4];
        out[2 * i + 1] = digits[p[i] & 15];
    }
    return out;
}

bool isHex(const std::string& text)
{
    return text.size() % 2 == 0 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

bool fromHex(const std::string& text, std::vector<uint8_t>* out)
{
    if (text.size() % 2)
        return false;
    out->resize(text.size() / 2);
    for (size_t i = 0; i < out->size(); ++i) {
        // A bad digit is found only on reaching it, so the bytes before it are already in *out
        // when this returns false.
        const int a = hexDigit(text[2 * i]), b = hexDigit(text[2 * i + 1]);
        if (a < 0 || b < 0)
            return false;
        (*out)[i] = uint8_t(a << 4 | b);
    }
    return true;
}

// Anything that is no hex digit counts as 0. The count is the smaller of the pairs present and
// max: "0aff10" with max 2 writes 0x0a 0xff and returns 2.
size_t hexInto(const std::string& text, void* out, size_t max)
{
    auto* o = static_cast<uint8_t*>(out);
    const size_t n = std::min(text.size() / 2, max);
    for (size_t i = 0; i < n; ++i)
        o[i] = uint8_t(std::max(0, hexDigit(text[2 * i])) << 4 | std::max(0, hexDigit(text[2 * i + 1])));
    return n;
}

std::string fieldText(const char* field, size_t n)
{
    return std::string(field, strnlen(field, n));
}

void putText(char* field, size_t n, const std::string& text)
{
    if (n == 0)
        return;
    // Clearing the whole field first supplies the ending NUL and wipes older text: "abcdef" into 4
    // bytes leaves "abc" and a NUL.
    std::memset(field, 0, n);
    std::memcpy(field, text.data(), std::min(text.size(), n - 1));
}

bool validLocalTime(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second)
{
    return year >= 1971 && year <= 2100 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0
        && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 60;
}

int64_t localSeconds(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second)
{
    std::tm tm{};
    tm.tm_year = int(year - 1900);
    tm.tm_mon = int(month - 1);
    tm.tm_mday = int(day);
    tm.tm_hour = int(hour);
    tm.tm_min = int(minute);
    tm.tm_sec = int(second);
    // A negative value makes mktime work out daylight saving for that date; the 0 left by tm{}
    // would declare standard time and shift summer times.
    tm.tm_isdst = -1;
    return int64_t(mktime(&tm));
}

std::tm localParts(int64_t seconds)
{
    const time_t tt = time_t(seconds);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return tm;
}

int postFromReader(Link& link, const Json::Value& req, Json::Value* reply)
{
    if (reply)
        *reply = Json::Value(Json::objectValue);
    return link.post(req) ? 0 : LINK_CLOSED;
}

int sessionRequest(Link& link, bool lost, bool onReader, const Json::Value& req, Json::Value* reply, int waitMs)
{
    // Tested before onReader, so a lost session touches the link on neither path.
    if (lost)
        return LINK_CLOSED;
    if (onReader)
        return postFromReader(link, req, reply);
    return link.request(req, reply, waitMs);
}

bool postKeyFrame(Link& link, uint32_t stream)
{
    Json::Value key;
    key["op"] = "live.key";
    key["stream"] = Json::UInt(stream);
    return link.post(key);
}

Json::Value ptzRequest(int64_t channel, int64_t command, int64_t v1, int64_t v2, int64_t v3, bool stop)
{
    Json::Value req;
    req["op"] = "ptz";
    req["channel"] = Json::Int64(channel);
    req["cmd"] = Json::Int64(command);
    req["v1"] = Json::Int64(v1);
    req["v2"] = Json::Int64(v2);
    req["v3"] = Json::Int64(v3);
    req["stop"] = stop;
    return req;
}

} // namespace simlink
