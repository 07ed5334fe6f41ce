/*
 * Turns a JSON settings object into the fixed network record, one key at a time. ExchangeNetCommon
 * names the keys, and the type of each target field selects the exchange overload that looks the
 * key up, converts it and stores it. Text, address and name-list fields pass through MemberText,
 * so a value that is not a string becomes empty text plus a console line. The converter's mode
 * gates every store, and no overload reports failure to its caller.
 */
#include "KeyExchange.h"

#include "DebugPrint.h"

#include <json/writer.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <strings.h>

// The null name ends the table. Order matters: unmatched text takes the last real entry, so an
// unknown or missing mode reads as MCAST, 2.
const NameValue kMonModeNames[] = {
    {"TCP", 0},
    {"UDP", 1},
    {"MCAST", 2},
    {nullptr, 0},
};

// The same fallback applies here: unmatched text gives Transmission, 3.
const NameValue kTransferPlanNames[] = {
    {"AutoAdapt", 0},
    {"Quality", 1},
    {"Fluency", 2},
    {"Transmission", 3},
    {nullptr, 0},
};

namespace {

std::string StyledText(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    return Json::writeString(builder, value) + "\n";
}

const Json::Value& Member(const Json::Value& object, const char* key)
{
    // Static because the function returns a reference. A missing key and an explicit JSON null
    // look the same to callers.
    static const Json::Value null;
    const Json::Value* member = object.find(key, key + std::strlen(key));
    return member ? *member : null;
}

} // namespace

std::string MemberText(const Json::Value& member)
{
    if (member.isString())
        return member.asString();
    const std::string styled = StyledText(member);
    std::string line = "Value::asCString:" + styled + " failed!\n";
    ConsolePrint(line.c_str());
    return std::string();
}

bool ParseHexAddress(const char* text, uint32_t& value)
{
    // Only a lowercase x is accepted. The checks run left to right, so an empty string is not read
    // past its NUL.
    if (!text || text[0] != '0' || text[1] != 'x')
        return false;
    uint32_t result = 0;
    int digits = 0;
    // Stops at the first character that is not a hexadecimal digit, or after eight digits, which
    // fill 32 bits; anything later is ignored. "0x1Fz" gives 1, then 1 * 16 + 15 = 31.
    for (const char* p = text + 2; *p && digits < 8; ++p, ++digits) {
        const char c = *p;
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            break;
        result = (result << 4) | digit;
    }
    // A bare "0x" fails, and value keeps what it held.
    if (digits == 0)
        return false;
    value = result;
    return true;
}

void CKeyExchange::exchange(const Json::Value& object, const char* key, char* text, size_t size)
{
    // Size 0 has no room for the NUL, and size - 1 below would wrap to a huge number.
    if (m_mode != kRead || size == 0)
        return;
    const std::string value = MemberText(Member(object, key));
    // The member may hold a NUL of its own: the text ends there.
    size_t length = std::strlen(value.c_str());
    // Cuts by bytes: a 64-byte field keeps at most 63, so a multi-byte character can be split at
    // the end.
    if (length > size - 1)
        length = size - 1;
    std::memcpy(text, value.c_str(), length);
    text[length] = '\0';
}

void CKeyExchange::exchange(const Json::Value& object, const char* key, uint32_t& address)
{
    if (m_mode != kRead)
        return;
    const std::string value = MemberText(Member(object, key));
    uint32_t parsed = 0;
    if (ParseHexAddress(value.c_str(), parsed))
        address = parsed;
}

void CKeyExchange::exchange(const Json::Value& object, const char* key, int32_t& number)
{
    if (m_mode != kRead)
        return;
    const Json::Value& member = Member(object, key);
    switch (member.type()) {
    case Json::intValue:
        // Keeps the low 32 bits instead of failing on a large number: 4294967297 becomes 1. The
        // unsigned case does the same.
        number = static_cast<int32_t>(static_cast<uint32_t>(member.asInt64()));
        break;
    case Json::uintValue:
        number = static_cast<int32_t>(static_cast<uint32_t>(member.asUInt64()));
        break;
    case Json::realValue: {
        // Casting a double outside the int32_t range is undefined, so NaN becomes 0 and large
        // values are clamped first. 80.9 gives 80, and 1e12 gives 2147483647.
        const double real = std::trunc(member.asDouble());
        if (std::isnan(real))
            number = 0;
        else if (real >= static_cast<double>(std::numeric_limits<int32_t>::max()))
            number = std::numeric_limits<int32_t>::max();
        else if (real <= static_cast<double>(std::numeric_limits<int32_t>::min()))
            number = std::numeric_limits<int32_t>::min();
        else
            number = static_cast<int32_t>(real);
        break;
    }
    case Json::booleanValue:
        number = member.asBool() ? 1 : 0;
        break;
    default:
        // Null, text, arrays and objects store 0, so a missing key overwrites the field, unlike
        // the address overload. The text "8080" also gives 0.
        number = 0;
        break;
    }
}

void CKeyExchange::exchange(const Json::Value& object, const char* key, uint8_t& flag)
{
    if (m_mode != kRead)
        return;
    const Json::Value& member = Member(object, key);
    bool value = false;
    switch (member.type()) {
    case Json::booleanValue:
        value = member.asBool();
        break;
    case Json::intValue:
        value = member.asInt64() != 0;
        break;
    case Json::uintValue:
        value = member.asUInt64() != 0;
        break;
    case Json::realValue:
        value = member.asDouble() != 0.0;
        break;
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        // Any text that is not empty counts as true, even "false" or "0".
        value = member.getString(&begin, &end) && end != begin;
        break;
    }
    case Json::arrayValue:
    case Json::objectValue:
        value = member.size() > 0;
        break;
    default:
        value = false;
        break;
    }
    flag = value ? 1 : 0;
}

void CKeyExchange::exchange(const Json::Value& object, const char* key, int32_t& value, const NameValue* names)
{
    if (m_mode != kRead || !names)
        return;
    const std::string text = MemberText(Member(object, key));
    const NameValue* last = nullptr;
    for (const NameValue* item = names; item->name; ++item) {
        // Case is ignored, so "udp" matches "UDP" and stores 1.
        if (strcasecmp(item->name, text.c_str()) == 0) {
            value = item->value;
            return;
        }
        last = item;
    }
    if (!last)
        return;
    // No name matched, so the last entry's value is stored and the console line names the key, the
    // text and that entry.
    value = last->value;
    char line[1024];
    std::snprintf(line, sizeof line, "\x1b[1;31m%s %s ==>%s(%d): have no item,please fix me key is %s,%s[%s, %d]\r\n",
                  __FILE__, __TIME__, "CKeyExchange::exchange", __LINE__, key, text.c_str(), last->name, last->value);
    ConsolePrint(line);
    // Sent separately so that the colour is reset even when snprintf has cut a long line short.
    ConsolePrint("\x1b[0;39m");
}

void ExchangeNetCommon(const Json::Value& object, VG_CONFIG_NET_COMMON& record, int32_t direction)
{
    // Lookups need an object; anything else reads as an object without members.
    static const Json::Value empty(Json::objectValue);
    const Json::Value& source = object.isObject() ? object : empty;
    // The direction becomes the mode: with a value other than kRead, the calls below leave the
    // record unchanged.
    CKeyExchange exchange(direction);
    exchange.exchange(source, "HostName", record.HostName, sizeof record.HostName);
    // The field is uint32_t, so it is read as "0x" text, while int32_t fields are read as numbers.
    // Changing a field's type in the struct silently changes its conversion.
    exchange.exchange(source, "HostIP", record.HostIP);
    exchange.exchange(source, "Submask", record.Submask);
    exchange.exchange(source, "GateWay", record.GateWay);
    exchange.exchange(source, "HttpPort", record.HttpPort);
    exchange.exchange(source, "TCPPort", record.TCPPort);
    exchange.exchange(source, "TCPMaxConn", record.TCPMaxConn);
    exchange.exchange(source, "SSLPort", record.SSLPort);
    exchange.exchange(source, "UDPPort", record.UDPPort);
    exchange.exchange(source, "MonMode", record.MonMode, kMonModeNames);
    exchange.exchange(source, "MaxBps", record.MaxBps);
    exchange.exchange(source, "TransferPlan", record.TransferPlan, kTransferPlanNames);
    exchange.exchange(source, "UseHSDownLoad", record.UseHSDownLoad);
    exchange.exchange(source, "MAC", record.MAC, sizeof record.MAC);
}
