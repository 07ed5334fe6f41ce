#include "pages/settings/UserDeviceModel.h"

#include "core/DataManager.h"

namespace {
CUserDeviceModel* g_model = nullptr;
}

CUserDeviceModel* CUserDeviceModel::Instance()
{
    if (!g_model) {
        g_model = new CUserDeviceModel;
        CDataManager* store = CDataManager::Instance();
        std::vector<int> ids;
        for (DEVICE_INFO* d = store->FirstDevice(); d; d = store->NextDevice()) {
            ids.push_back(d->ID);
            d->Release();
        }
        for (int id : ids)
            g_model->slot_AddDevice(id);
    }
    return g_model;
}

void CUserDeviceModel::DestroyInstance()
{
    delete g_model;
    g_model = nullptr;
}

CUserDeviceModel::CUserDeviceModel() = default;
CUserDeviceModel::~CUserDeviceModel() = default;

QStandardItem* CUserDeviceModel::DeviceItem(long id) const
{
    for (int row = 0; row < rowCount(); ++row)
        if (item(row)->data(IdRole).toLongLong() == id)
            return item(row);
    return nullptr;
}

void CUserDeviceModel::slot_AddDevice(long id)
{
    DEVICE_INFO dev;
    if (DeviceItem(id) || !CDataManager::Instance()->CopyDevice(static_cast<int>(id), dev))
        return;
    auto* it = new QStandardItem(dev.DevName[0] ? QString::fromUtf8(dev.DevName) : QString::fromUtf8(dev.Adress));
    it->setCheckable(true);
    it->setEditable(false);
    it->setData(QVariant::fromValue<qlonglong>(id), IdRole);
    it->setData(1, KindRole);
    appendRow(it);
}

void CUserDeviceModel::slot_DelDevice(long id, long)
{
    if (QStandardItem* it = DeviceItem(id))
        removeRow(it->row());
}

void CUserDeviceModel::slot_UpDateDevice(long id)
{
    DEVICE_INFO dev;
    QStandardItem* it = DeviceItem(id);
    if (it && CDataManager::Instance()->CopyDevice(static_cast<int>(id), dev))
        it->setText(dev.DevName[0] ? QString::fromUtf8(dev.DevName) : QString::fromUtf8(dev.Adress));
}

void CUserDeviceModel::slot_DelGroup(long)
{
    // Devices of a deleted group leave one by one through slot_DelDevice.
}

void CUserDeviceModel::slot_UpDateGroup(long) {}
