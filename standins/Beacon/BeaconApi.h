#pragma once
// Beacon: the DDNS client library. It asks a DDNS server for the current
// address and port of a device registered under an id. One connection serves
// any number of queries; connections are numbered from 1.
//
// Result codes of Beacon_QueryDevByID: 0 the record was filled; 2 bad
// argument or unknown connection; 7 the query could not be sent (connection
// lost); 8 no device of this id; 9 no answer within the time-out.

#include <stddef.h>
#include <stdint.h>

#define BEACON_EXPORT __attribute__((visibility("default")))

#pragma pack(push, 1)
// One answer, 284 bytes, zeroed by the caller.
typedef struct BeaconDeviceRecord {
    char deviceId[64];      // the id asked for
    char address[64];       // 64: address text of the device
    int32_t status;         // 128: 1 online
    int32_t port;           // 132: the port the device registered
    int32_t httpPort;       // 136
    int32_t mappedPort;     // 140: a port mapped by a router, 0 none
    int32_t devicePort;     // 144: the port to log in to
    int32_t mobilePort;     // 148: 0 none
    uint8_t reserved[132];
} BeaconDeviceRecord;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(BeaconDeviceRecord) == 284, "BeaconDeviceRecord is 284 bytes");
static_assert(offsetof(BeaconDeviceRecord, address) == 64, "address at 64");
static_assert(offsetof(BeaconDeviceRecord, port) == 132, "port at 132");
static_assert(offsetof(BeaconDeviceRecord, devicePort) == 144, "device port at 144");
extern "C" {
#endif

enum {
    BEACON_OK = 0,
    BEACON_ERR_ARGUMENT = 2,
    BEACON_ERR_SEND_QUERY = 7,
    BEACON_ERR_NO_DEVICE = 8,
    BEACON_ERR_QUERY_TIMEOUT = 9
};

// Connects to the server (numeric address text, port 1..65535). Returns the
// connection number (1 or more), -2 for a bad address or port, -3 when the
// server cannot be reached.
BEACON_EXPORT int32_t Beacon_ConnectDDNSServer(const char* address, int32_t port);
// Asks for the device of id; record points at 284 bytes. See the codes above.
BEACON_EXPORT int32_t Beacon_QueryDevByID(int32_t connection, const char* id, void* record,
                                          int32_t timeoutMs);
// Ends the connection; an unknown number is ignored.
BEACON_EXPORT void Beacon_Close(int32_t connection);

#ifdef __cplusplus
}
#endif
