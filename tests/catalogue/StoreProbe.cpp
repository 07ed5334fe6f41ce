// Reads the data store's maker records for the catalogue tests (kept apart:
// the store's record headers and the adapter interface's do not mix).
#include <QByteArray>

#include "DataManager.h"
#include "DataTypes.h"

bool StoreFactoryInfo(int maker, QByteArray* info, int* valid)
{
    DeviceFactoryInfo factory;
    if (CDataManager::Instance()->GetDeviceFactory(maker, factory) != 0)
        return false;
    *info = QByteArray(factory.Info);
    *valid = factory.Valid;
    return true;
}
