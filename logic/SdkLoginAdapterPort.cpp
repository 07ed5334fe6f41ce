// The login module's view of the loaded adapter libraries.
#include "logic/LoginAdapterPort.h"

#include <QHostAddress>
#include <QHostInfo>

#include <cstring>
#include <memory>

#include "device/DdnsClient.h"
#include "device/SdkManager.h"

namespace {

// Serves logins from either a shared manager or one of its own, depending on the constructor. The
// methods look the maker's adapter up at each call and report a missing one as 0 or false, or do
// nothing.
class CSdkLoginAdapterPort : public ILoginAdapterPort
{
public:
    explicit CSdkLoginAdapterPort(CSdkManager* manager) : m_manager(manager) {}
    explicit CSdkLoginAdapterPort(std::unique_ptr<CSdkManager> own)
        : m_manager(own.get()), m_own(std::move(own))
    {
    }

    std::vector<int> Makers() override
    {
        std::vector<int> out;
        for (const auto& entry : Manager()->NetEntries())
            if (Manager()->HasNetSdk(entry.first))
                out.push_back(entry.first);
        return out;
    }
    bool HasAdapter(int maker) override { return Manager()->GetNetSdk(maker) != nullptr; }

    int32_t Login(int maker, const char* address, int32_t port, const char* user,
                  const char* password, DeviceInfoRecord* answer, int32_t mode) override
    {
        CNetSdkInterface* sdk = Manager()->GetNetSdk(maker);
        if (!sdk)
            return 0;
        DeviceInfoRecord record;
        // The adapter works on a local copy that starts with the caller's contents, so fields
        // filled in beforehand reach it. The copy goes back even when the login fails, so answer
        // must always point to a full record.
        std::memcpy(&record, answer, sizeof(record));
        const int32_t handle = sdk->LoginDevice(address, port, user, password, &record, mode);
        std::memcpy(answer, &record, sizeof(record));
        return handle;
    }

    void Logout(int maker, int32_t handle) override
    {
        if (CNetSdkInterface* sdk = Manager()->GetNetSdk(maker))
            sdk->Logout(handle);
    }

    bool GetConfig(int maker, int32_t handle, int32_t code, int32_t channel, void* block,
                   size_t blockSize, int32_t timeoutMs) override
    {
        CNetSdkInterface* sdk = Manager()->GetNetSdk(maker);
        if (!sdk)
            return false;
        // The adapter writes the block of the code in the interface layout.
        const size_t need = code == CFG_CHANNEL_NAMES ? 4224 : code == CFG_TALK_FORMATS
                ? sizeof(TalkAudioFormatList) : 0;
        // GetDevConfig is not told the block's size, so it is checked here. For CFG_CHANNEL_NAMES
        // a block of 4223 bytes is refused and one of 4224 passes; codes other than the two above
        // have need 0 and are refused whatever the size.
        if (need == 0 || blockSize < need)
            return false;
        return sdk->GetDevConfig(handle, code, channel, 0, block, timeoutMs, 0, false);
    }

    void SetMessageCallback(int maker, int32_t kind, void* callback, void* user) override
    {
        if (CNetSdkInterface* sdk = Manager()->GetNetSdk(maker))
            sdk->SetMessageCallback(kind, callback, user);
    }

private:
    CSdkManager* Manager()
    {
        if (!m_manager)
            m_manager = CSdkManager::Instance();
        return m_manager;
    }

    // Must stay declared before m_own: members are initialized in this order, and own.get() has to
    // be read before own is moved from. The other way round it would be null and Manager() would
    // fall back to the process-wide manager.
    CSdkManager* m_manager;
    std::unique_ptr<CSdkManager> m_own;
};

class CSystemLoginResolver : public ILoginResolver
{
public:
    explicit CSystemLoginResolver(CDdnsClient* ddns) : m_ddns(ddns) {}

    QString LookupHost(const QString& name) override
    {
        // Blocks the calling thread until the lookup ends. Of several addresses only the first is
        // used; a failure gives a null string.
        const QHostInfo info = QHostInfo::fromName(name);
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            return QString();
        return info.addresses().first().toString();
    }

    bool ResolveDdns(const char* id, DdnsDeviceRecord* record) override
    {
        CDdnsClient* ddns = m_ddns ? m_ddns : CDdnsClient::Instance();
        int error = 0;
        // Only success or failure reaches the caller; the error code is dropped.
        return ddns->ResolveDevice(id, record, &error);
    }

private:
    CDdnsClient* m_ddns;
};

} // namespace

std::shared_ptr<ILoginAdapterPort> MakeSdkLoginAdapterPort(CSdkManager* manager)
{
    return std::make_shared<CSdkLoginAdapterPort>(manager);
}

std::shared_ptr<ILoginAdapterPort> MakeOwnSdkLoginAdapterPort(const QString& programFolder)
{
    // The folder is captured by value because the manager keeps the function beyond this call.
    std::unique_ptr<CSdkManager> manager(new CSdkManager([programFolder] { return programFolder; }));
    // Loading comes before the port is made, so no caller gets the port ahead of it.
    manager->LoadAll();
    return std::make_shared<CSdkLoginAdapterPort>(std::move(manager));
}

std::shared_ptr<ILoginResolver> MakeSystemLoginResolver(CDdnsClient* ddns)
{
    return std::make_shared<CSystemLoginResolver>(ddns);
}
