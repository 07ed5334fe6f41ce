#pragma once
// Blocks of the device adapter interface that the data store keeps in its
// caches: channel names and talk formats read at login, the devices found by a
// LAN search and the network settings written back to them. They cross the
// adapter libraries' C interface, so their bytes are fixed.

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// One entry of the channel-name block: channel index and its name (UTF-8,
// zero-terminated).
struct VG_CHANNELNAME_ENTRY {
    uint32_t ChannelIndex;
    char Name[128];
};

// Configuration code 1: the names of up to 32 channels.
struct VG_CHANNELNAME_CFG {
    VG_CHANNELNAME_ENTRY Channel[32];
};

// One audio format a device accepts for talk.
struct TalkAudioFormat {
    int32_t EncodeType;
    int32_t BitsPerSample;
    int32_t SampleRate;
    int32_t Reserved;
};

enum { MAX_TALK_AUDIO_FORMATS = 68 };

// Configuration code 2: the talk formats of a device.
struct TalkAudioFormatList {
    uint32_t Count;
    TalkAudioFormat Format[MAX_TALK_AUDIO_FORMATS];
};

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

// The network settings of a device as the LAN search delivers them.
struct VG_CONFIG_NET_COMMON {
    char HostName[64];
    uint8_t HostIP[4];   // network order: the first number of the dotted text first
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

// One device found by an adapter's LAN search.
struct SearchResultRecord {
    char DevName[64];
    char Address[32];
    char UserName[64];
    char PassWord[64];
    int32_t Port;
    char MAC[40];
    int32_t DevKind;
    int32_t Maker;
    VG_CONFIG_NET_COMMON Net;
};

#pragma pack(pop)

static_assert(sizeof(VG_CHANNELNAME_ENTRY) == 132, "channel-name entry is 132 bytes");
static_assert(sizeof(VG_CHANNELNAME_CFG) == 4224, "channel-name block is 4224 bytes");
static_assert(sizeof(TalkAudioFormat) == 16, "talk format is 16 bytes");
static_assert(sizeof(TalkAudioFormatList) == 1092, "talk format list is 1092 bytes");
static_assert(sizeof(VG_NET_CONFIGURE) == 112, "network configuration is 112 bytes");
static_assert(offsetof(VG_NET_CONFIGURE, TCPPort) == 92, "port of the network configuration");
static_assert(sizeof(VG_CONFIG_NET_COMMON) == 144, "network settings are 144 bytes");
static_assert(offsetof(VG_CONFIG_NET_COMMON, HostIP) == 64, "HostIP offset");
static_assert(offsetof(VG_CONFIG_NET_COMMON, TCPPort) == 80, "TCPPort offset");
static_assert(offsetof(VG_CONFIG_NET_COMMON, MAC) == 109, "MAC offset");
static_assert(sizeof(SearchResultRecord) == 420, "search result is 420 bytes");
static_assert(offsetof(SearchResultRecord, Address) == 64, "search result address");
static_assert(offsetof(SearchResultRecord, Port) == 224, "search result port");
static_assert(offsetof(SearchResultRecord, MAC) == 228, "search result MAC");
static_assert(offsetof(SearchResultRecord, DevKind) == 268, "search result kind");
static_assert(offsetof(SearchResultRecord, Maker) == 272, "search result maker");
static_assert(offsetof(SearchResultRecord, Net) == 276, "search result network block");
