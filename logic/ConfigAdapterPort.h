#pragma once
// What the configuration module needs of the device adapters, behind one
// small interface: the program uses the loaded adapter libraries
// (CSdkManager); tests put fakes in its place. Each call names the adapter by
// its maker number and passes its arguments to that adapter's export; a maker
// without a loaded adapter gives the export's failure value.

#include <cstdint>
#include <memory>
#include <vector>

#include "adapters/common/AdapterInterface.h"

class CSdkManager;

class IConfigAdapterPort
{
public:
    virtual ~IConfigAdapterPort() = default;
    // Maker numbers of the loaded adapters, ascending.
    virtual std::vector<int> Makers() = 0;
    virtual bool HasAdapter(int maker) = 0;
    virtual int32_t Login(int maker, const char* address, int32_t port, const char* user,
                          const char* password, DeviceInfoRecord* info, int32_t mode) = 0;
    virtual void Logout(int maker, int32_t handle) = 0;
    virtual bool GetConfig(int maker, int32_t handle, int32_t code, int32_t channel, int32_t extra,
                           void* buffer, int32_t timeoutMs, int32_t extra2) = 0;
    virtual bool SetConfig(int maker, int32_t handle, int32_t code, int32_t channel, void* buffer,
                           int32_t mode) = 0;
    virtual bool SendPtz(int maker, int32_t handle, int32_t channel, int32_t command, PtzParam* param,
                         void* extra, int32_t route) = 0;
    virtual bool IoControl(int maker, int32_t handle, int32_t type, void* state, int32_t length) = 0;
    // RAVN_SetConfigOverNet (1, -1, block, 144, 10000): the adapter's result.
    virtual int32_t SetConfigOverNet(int maker, VG_CONFIG_NET_COMMON* block) = 0;
    virtual void SynDeviceTime(int maker, int32_t handle) = 0;
    virtual bool SearchDevice(int maker, SearchResultRecord* results, int32_t* count, int32_t searchMs) = 0;
};

// The loaded adapter libraries of a catalogue (CSdkManager::Instance() when
// manager is null at the first use).
std::shared_ptr<IConfigAdapterPort> MakeSdkConfigAdapterPort(CSdkManager* manager = nullptr);
