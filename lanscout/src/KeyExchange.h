#pragma once
// Reading a device's "NetWork.NetCommon" JSON object into the network
// settings record, key by key. No conversion fails: missing keys and values
// of the wrong type give defaults and a diagnostic line on the console.

#include <json/value.h>

#include <cstddef>
#include <cstdint>

struct VG_CONFIG_NET_COMMON
{
    char HostName[64];
    uint32_t HostIP;
    uint32_t Submask;
    uint32_t GateWay;
    int32_t HttpPort;
    int32_t TCPPort;
    int32_t SSLPort;
    int32_t UDPPort;
    int32_t TCPMaxConn;
    int32_t MonMode;
    int32_t MaxBps;
    int32_t TransferPlan;
    uint8_t UseHSDownLoad;
    char MAC[35];
};
static_assert(sizeof(VG_CONFIG_NET_COMMON) == 144, "network settings record is 144 bytes");
static_assert(offsetof(VG_CONFIG_NET_COMMON, HostIP) == 64, "HostIP offset");
static_assert(offsetof(VG_CONFIG_NET_COMMON, HttpPort) == 76, "HttpPort offset");
static_assert(offsetof(VG_CONFIG_NET_COMMON, MonMode) == 96, "MonMode offset");
static_assert(offsetof(VG_CONFIG_NET_COMMON, UseHSDownLoad) == 108, "UseHSDownLoad offset");
static_assert(offsetof(VG_CONFIG_NET_COMMON, MAC) == 109, "MAC offset");

struct NameValue
{
    const char* name;
    int32_t value;
};

extern const NameValue kMonModeNames[];
extern const NameValue kTransferPlanNames[];

class CKeyExchange
{
public:
    static constexpr int32_t kRead = 1;   // JSON into the record

    explicit CKeyExchange(int32_t mode = kRead) : m_mode(mode) {}
    void SetMode(int32_t mode) { m_mode = mode; }
    int32_t Mode() const { return m_mode; }

    // Each looks its key up in the object; a missing key reads as null.
    // Text: at most size - 1 characters and the NUL.
    void exchange(const Json::Value& object, const char* key, char* text, size_t size);
    // Address: "0x" and up to 8 hexadecimal digits; other text leaves the field.
    void exchange(const Json::Value& object, const char* key, uint32_t& address);
    void exchange(const Json::Value& object, const char* key, int32_t& number);
    void exchange(const Json::Value& object, const char* key, uint8_t& flag);
    void exchange(const Json::Value& object, const char* key, int32_t& value, const NameValue* names);

private:
    int32_t m_mode;
};

// Reads the object into the record (direction 1). A value that is not an
// object is treated as an object without members.
void ExchangeNetCommon(const Json::Value& object, VG_CONFIG_NET_COMMON& record, int32_t direction);

// Text of a member as the converter reads it: a string's characters, or the
// empty text (and the console line) for any other type.
std::string MemberText(const Json::Value& member);

// "0x" followed by 1 to 8 hexadecimal digits of either case.
bool ParseHexAddress(const char* text, uint32_t& value);
