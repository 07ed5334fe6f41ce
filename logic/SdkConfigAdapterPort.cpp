// The configuration module's view of the loaded adapter libraries.
#include "logic/ConfigAdapterPort.h"

#include "device/SdkManager.h"

#include <mutex>

namespace {

// Forwards calls to the adapter of the given maker, which is looked up in the manager for every
// call and not kept here. Without an adapter a call returns 0 or false, or does nothing.
class CSdkConfigAdapterPort : public IConfigAdapterPort
{
public:
    // A null manager is allowed: the process-wide one takes its place at first use. A given
    // manager is not owned and must outlive the port.
    explicit CSdkConfigAdapterPort(CSdkManager* manager) : m_manager(manager) {}

    std::vector<int> Makers() override
    {
        std::vector<int> out;
        // An entry alone does not count: a maker is listed only if HasNetSdk confirms it, in the
        // order of NetEntries.
        for (const auto& entry : Manager()->NetEntries())
            if (Manager()->HasNetSdk(entry.first))
                out.push_back(entry.first);
        return out;
    }
    bool HasAdapter(int maker) override { return Sdk(maker) != nullptr; }

    int32_t Login(int maker, const char* address, int32_t port, const char* user, const char* password,
                  DeviceInfoRecord* info, int32_t mode) override
    {
        CNetSdkInterface* sdk = Sdk(maker);
        // The 0 for a missing adapter looks the same as a 0 returned by the adapter; HasAdapter
        // tells them apart.
        return sdk ? sdk->LoginDevice(address, port, user, password, info, mode) : 0;
    }
    void Logout(int maker, int32_t handle) override
    {
        if (CNetSdkInterface* sdk = Sdk(maker))
            sdk->Logout(handle);
    }
    // No buffer size is passed on, so the caller must provide a buffer large enough for what the
    // code returns.
    bool GetConfig(int maker, int32_t handle, int32_t code, int32_t channel, int32_t extra, void* buffer,
                   int32_t timeoutMs, int32_t extra2) override
    {
        CNetSdkInterface* sdk = Sdk(maker);
        return sdk && sdk->GetDevConfig(handle, code, channel, extra, buffer, timeoutMs, extra2, false);
    }
    bool SetConfig(int maker, int32_t handle, int32_t code, int32_t channel, void* buffer, int32_t mode) override
    {
        CNetSdkInterface* sdk = Sdk(maker);
        return sdk && sdk->SetDevConfig(handle, code, channel, buffer, mode, false);
    }
    bool SendPtz(int maker, int32_t handle, int32_t channel, int32_t command, PtzParam* param, void* extra,
                 int32_t route) override
    {
        CNetSdkInterface* sdk = Sdk(maker);
        return sdk && sdk->SendPtzCtrl(handle, channel, command, param, extra, route, 0);
    }
    bool IoControl(int maker, int32_t handle, int32_t type, void* state, int32_t length) override
    {
        CNetSdkInterface* sdk = Sdk(maker);
        return sdk && sdk->IoControl(handle, type, state, length);
    }
    int32_t SetConfigOverNet(int maker, VG_CONFIG_NET_COMMON* block) override
    {
        CNetSdkInterface* sdk = Sdk(maker);
        // The length passed is that of the whole struct, so block must point to a complete one.
        return sdk ? sdk->SetConfigOverNet(1, -1, block, int32_t(sizeof(VG_CONFIG_NET_COMMON)), 10000) : 0;
    }
    void SynDeviceTime(int maker, int32_t handle) override
    {
        if (CNetSdkInterface* sdk = Sdk(maker))
            sdk->SynDeviceTime(handle);
    }
    bool SearchDevice(int maker, SearchResultRecord* results, int32_t* count, int32_t searchMs) override
    {
        CNetSdkInterface* sdk = Sdk(maker);
        return sdk && sdk->SearchDevice(results, count, searchMs);
    }

private:
    // The module thread and the LAN-search workers share the port.
    CSdkManager* Manager()
    {
        // Whichever thread comes first sets m_manager while the others wait, so the read after
        // call_once sees the final pointer. Should Instance() throw, the flag stays unset and the
        // next call tries again.
        std::call_once(m_once, [this] {
            if (!m_manager)
                m_manager = CSdkManager::Instance();
        });
        return m_manager;
    }
    CNetSdkInterface* Sdk(int maker) { return Manager()->GetNetSdk(maker); }

    std::once_flag m_once;
    CSdkManager* m_manager;
};

} // namespace

std::shared_ptr<IConfigAdapterPort> MakeSdkConfigAdapterPort(CSdkManager* manager)
{
    return std::make_shared<CSdkConfigAdapterPort>(manager);
}
