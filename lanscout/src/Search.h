#pragma once
// The search exchange behind the two exports.

#include "Broadcast.h"
#include "KeyExchange.h"
#include "OSEvent.h"

#include <cstdint>
#include <string>

constexpr uint16_t RVIP_SEARCH_PORT = 34569;
constexpr uint16_t RVIP_SEARCH_REQUEST = 1530;
constexpr uint16_t RVIP_SEARCH_REPLY = 1531;
constexpr int32_t kSearchRecordBytes = 400;

struct SearchContext
{
    char* buffer = nullptr;
    int32_t bufferSize = 0;
    int32_t* outBytes = nullptr;
    COSEvent event;
};

// The 20-byte request: FF 00 00 58, ten zero bytes, FA 05, 00 00 00 00.
void BuildSearchRequest(unsigned char request[20]);

CBroadcast* CreateSearchBroadcast(SearchCallback callback, void* user);
int32_t DestroySearchBroadcast(CBroadcast* broadcast);
int32_t OnSearchReply(CBroadcast* broadcast, const char* message, int32_t length, void* reserved, void* user);
// Parses the body (comments allowed; what was read before a syntax error is
// used) and reads the member into the record when present and not null.
void ParseSearchReply(const std::string& body, const char* key, VG_CONFIG_NET_COMMON& record);
// Writes the record's fields to their offsets in a 400-byte search record;
// nothing else of the destination is written.
void CopyNetCommonRecord(const VG_CONFIG_NET_COMMON& record, char* destination);
