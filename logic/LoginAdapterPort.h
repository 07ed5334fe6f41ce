#pragma once
// What the login module needs of the device adapters and of name resolution,
// behind two small interfaces: the program uses the loaded adapter libraries
// (CSdkManager) and the system's resolvers; tests put fakes in their place.
// A login answers with the adapter interface's 40-byte DeviceInfoRecord.

#include <QString>

#include "adapters/common/AdapterInterface.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct DdnsDeviceRecord;
class CSdkManager;
class CDdnsClient;

// The adapter callbacks the module registers (kinds 0 and 3).
typedef DeviceMessageCallback LoginDeviceMessageCallback;
typedef DisconnectCallback LoginDisconnectCallback;

enum { LOGIN_CALLBACK_DEVICE_MESSAGE = MSGCB_DEVICE_MESSAGE, LOGIN_CALLBACK_DISCONNECT = MSGCB_DISCONNECT };

// Configuration blocks read after a login.
enum { LOGIN_CFG_CHANNEL_NAMES = 1, LOGIN_CFG_TALK_FORMATS = 2 };

class ILoginAdapterPort
{
public:
    virtual ~ILoginAdapterPort() = default;
    // Maker numbers of the loaded adapters.
    virtual std::vector<int> Makers() = 0;
    virtual bool HasAdapter(int maker) = 0;
    // Ravn_LoginDevice of the maker's adapter: the login handle, 0 on failure.
    virtual int32_t Login(int maker, const char* address, int32_t port, const char* user,
                          const char* password, DeviceInfoRecord* answer, int32_t mode) = 0;
    virtual void Logout(int maker, int32_t handle) = 0;
    // Ravn_GetDevConfig (handle, code, channel, 0, block, timeoutMs, 0, false);
    // blockSize is the size of the caller's block.
    virtual bool GetConfig(int maker, int32_t handle, int32_t code, int32_t channel, void* block,
                           size_t blockSize, int32_t timeoutMs) = 0;
    virtual void SetMessageCallback(int maker, int32_t kind, void* callback, void* user) = 0;
};

class ILoginResolver
{
public:
    virtual ~ILoginResolver() = default;
    // The first address of a host name as text; empty when it does not resolve.
    virtual QString LookupHost(const QString& name) = 0;
    // Resolves a DDNS id; true with *record filled.
    virtual bool ResolveDdns(const char* id, DdnsDeviceRecord* record) = 0;
};

// The loaded adapter libraries of a catalogue (CSdkManager::Instance() when
// manager is null at the first use).
std::shared_ptr<ILoginAdapterPort> MakeSdkLoginAdapterPort(CSdkManager* manager = nullptr);
// A catalogue of its own, read beside programFolder and loaded at once (tests
// and benchmarks that run outside the program tree); the port owns it.
std::shared_ptr<ILoginAdapterPort> MakeOwnSdkLoginAdapterPort(const QString& programFolder);

// The system's host look-up and the DDNS client (CDdnsClient::Instance()
// when ddns is null).
std::shared_ptr<ILoginResolver> MakeSystemLoginResolver(CDdnsClient* ddns = nullptr);
