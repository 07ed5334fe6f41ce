/*
 * Copies P2P settings out of the data store's singleton and maker records into it.
 */
#include "device/SdkStoreBridge.h"

#include <cstring>

#include "core/DataManager.h"
#include "core/DataTypes.h"

P2PServerParams StoreP2PServerParams()
{
    const SystemSettings& s = CDataManager::Instance()->m_settings;
    P2PServerParams p;
    p.address = s.P2PServerIP;
    p.port = s.P2PServerPort;
    p.userName = s.P2PLoginName;
    p.password = s.P2PLoginPwd;
    p.type = s.P2PType;
    return p;
}

void StoreRegisterDeviceFactory(int maker, const char* info)
{
    DeviceFactoryInfo factory;
    factory.Valid = 1;
    factory.Maker = maker;
    // Zeroing first and copying one byte less than the field keeps long text terminated; a null
    // info leaves it empty.
    std::memset(factory.Info, 0, sizeof(factory.Info));
    if (info)
        std::strncpy(factory.Info, info, sizeof(factory.Info) - 1);
    CDataManager::Instance()->SetDeviceFactory(maker, factory);
}
