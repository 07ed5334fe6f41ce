#pragma once
// Blocks of the device adapter interface that the data store keeps in its
// caches: channel names and talk formats read at login, the devices found by a
// LAN search and the network settings written back to them. They cross the
// adapter libraries' C interface, so their bytes are fixed.

#include <cstddef>
#include <cstdint>

// The records of the adapter interface itself (talk formats, channel names,
// LAN search results, network settings) come from its header.
#include "adapters/common/AdapterInterface.h"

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

// The login of a device found by the LAN search, as the device pages hand it
// to the network-settings requests (274, 275).
struct LOGININFO {
    int32_t Reserved;
    int32_t Row;          // row of the search table
    int32_t AdapterType;  // the maker number that selects the adapter
    char Address[20];
    int32_t Port;
    char UserName[64];
    char PassWord[64];
};

#pragma pack(pop)

static_assert(sizeof(LOGININFO) == 164, "login of a found device is 164 bytes");
static_assert(offsetof(LOGININFO, AdapterType) == 8, "adapter type at 8");
static_assert(offsetof(LOGININFO, Address) == 12, "address at 12");
static_assert(offsetof(LOGININFO, Port) == 32, "port at 32");
static_assert(offsetof(LOGININFO, UserName) == 36, "user name at 36");
static_assert(offsetof(LOGININFO, PassWord) == 100, "password at 100");
