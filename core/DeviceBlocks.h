#pragma once
// Blocks of the device adapter interface that the data store keeps in its
// caches: channel names and talk formats read at login, the devices found by a
// LAN search and the network settings written back to them. They cross the
// adapter libraries' C interface, so their bytes are fixed.

#include <cstddef>
#include <cstdint>

// The records of the adapter interface itself (talk formats, LAN search
// results, network settings) come from its header where the tree has it.
#if __has_include("AdapterInterface.h")
#include "AdapterInterface.h"
#else
#pragma pack(push, 1)

struct TalkAudioFormat {
    int32_t encodeType;
    int32_t bitsPerSample;
    int32_t sampleRate;
    int32_t reserved;
};

enum { TALK_FORMAT_MAX = 68 };

struct TalkAudioFormatList {
    uint32_t count;
    TalkAudioFormat formats[TALK_FORMAT_MAX];
};

struct VG_CONFIG_NET_COMMON {
    char HostName[64];
    uint32_t HostIP;        // network byte order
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
    char Mac[35];
};

struct SearchResultRecord {
    char name[64];
    char address[32];
    char user[64];
    char password[64];
    int32_t port;
    char mac[40];
    int32_t deviceKind;
    int32_t adapterType;
    VG_CONFIG_NET_COMMON net;
};

// One entry of the channel-name block: channel index and its name (UTF-8,
// zero-terminated).
struct VG_CHANNELNAME_ENTRY {
    uint32_t channel;
    char name[128];
};

// Configuration code 1: the names of up to 32 channels.
struct VG_CHANNELNAME_CFG {
    VG_CHANNELNAME_ENTRY entries[32];
};

#pragma pack(pop)
#endif

static_assert(sizeof(TalkAudioFormat) == 16, "talk format is 16 bytes");
static_assert(sizeof(TalkAudioFormatList) == 1092, "talk format list is 1092 bytes");
static_assert(sizeof(VG_CONFIG_NET_COMMON) == 144, "network settings are 144 bytes");
static_assert(offsetof(VG_CONFIG_NET_COMMON, HostIP) == 64, "HostIP offset");
static_assert(offsetof(VG_CONFIG_NET_COMMON, TCPPort) == 80, "TCPPort offset");
static_assert(sizeof(SearchResultRecord) == 420, "search result is 420 bytes");
static_assert(offsetof(SearchResultRecord, address) == 64, "search result address");
static_assert(offsetof(SearchResultRecord, port) == 224, "search result port");
static_assert(offsetof(SearchResultRecord, mac) == 228, "search result MAC");
static_assert(offsetof(SearchResultRecord, deviceKind) == 268, "search result kind");
static_assert(offsetof(SearchResultRecord, adapterType) == 272, "search result maker");
static_assert(offsetof(SearchResultRecord, net) == 276, "search result network block");

#pragma pack(push, 1)

// Configuration code 41: the network configuration of a device.
struct VG_NET_CONFIGURE {
    char IP[20];
    char SubMask[20];
    char GateWay[20];
    char MAC[32];
    int32_t TCPPort;
    int32_t HttpPort;
    int32_t UDPPort;
    int32_t Valid;
    uint8_t Enable[4];
};

#pragma pack(pop)

static_assert(sizeof(VG_CHANNELNAME_ENTRY) == 132, "channel-name entry is 132 bytes");
static_assert(sizeof(VG_CHANNELNAME_CFG) == 4224, "channel-name block is 4224 bytes");
static_assert(sizeof(VG_NET_CONFIGURE) == 112, "network configuration is 112 bytes");
static_assert(offsetof(VG_NET_CONFIGURE, TCPPort) == 92, "port of the network configuration");
