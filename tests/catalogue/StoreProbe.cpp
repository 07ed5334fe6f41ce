// Reads the data store's maker records for the catalogue tests (kept apart:
// the store's record headers and the adapter interface's do not mix).
#include <QByteArray>
#include <QString>

#include "core/DataManager.h"
#include "core/DataTypes.h"

bool StoreFactoryInfo(int maker, QByteArray* info, int* valid)
{
    DeviceFactoryInfo factory;
    if (CDataManager::Instance()->GetDeviceFactory(maker, factory) != 0)
        return false;
    *info = QByteArray(factory.Info);
    *valid = factory.Valid;
    return true;
}

void StoreSetP2P(const QString& address, int port, const QString& user, const QString& password,
                 int type)
{
    SystemSettings& s = CDataManager::Instance()->m_settings;
    s.P2PServerIP = address;
    s.P2PServerPort = port;
    s.P2PLoginName = user;
    s.P2PLoginPwd = password;
    s.P2PType = type;
}
