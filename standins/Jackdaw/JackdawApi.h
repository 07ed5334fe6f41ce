#pragma once
// Jackdaw: the port-mapping library behind RavnSDK. It makes a device that is
// known only by its device id reachable through a local TCP port, asking the
// port-mapping server (the simulator's directory) for the mapping.
// Exports by name, plain C.

#include <cstdint>

extern "C" {
// Connects to the port-mapping server and logs in; the server handle, 0 on failure.
typedef int32_t (*PFN_Jackdaw_CreateServer)(const char* address, int32_t port, const char* user,
                                             const char* password);
// Maps a local port to the device id; 0 on success with *localPort set.
typedef int32_t (*PFN_Jackdaw_AddPort)(int32_t server, const char* deviceId, int32_t channel,
                                       uint16_t* localPort, int32_t timeoutMs);
// Ends the mapping of a local port; 0 on success.
typedef int32_t (*PFN_Jackdaw_DeletePort)(int32_t server, uint16_t localPort);
}
