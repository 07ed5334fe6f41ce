#include "pages/live/MyDeviceListModel.h"

#include "core/AppContext.h"
#include "core/DataManager.h"

#include <QIcon>

namespace {

CMyDeviceListModel* g_model = nullptr;

enum { KIND_GROUP = 0, KIND_DEVICE = 1, KIND_CHANNEL = 2 };

QIcon StateIcon(int state)
{
    return QIcon(CAppContext::Instance()->IconPath(state == 2 ? QStringLiteral("DVRConnected")
                                                              : QStringLiteral("DVRDisConnected")));
}

} // namespace

CMyDeviceListModel* CMyDeviceListModel::Instance()
{
    if (!g_model) {
        g_model = new CMyDeviceListModel;
        g_model->Build();
    }
    return g_model;
}

void CMyDeviceListModel::DestroyInstance()
{
    delete g_model;
    g_model = nullptr;
}

CMyDeviceListModel::CMyDeviceListModel()
{
    setColumnCount(1);
}

CMyDeviceListModel::~CMyDeviceListModel() = default;

QStandardItem* CMyDeviceListModel::Find(long id, int kind) const
{
    const QModelIndexList found =
        match(index(0, 0), IdRole, QVariant::fromValue<qlonglong>(id), -1, Qt::MatchExactly | Qt::MatchRecursive);
    for (const QModelIndex& i : found)
        if (i.data(KindRole).toInt() == kind)
            return itemFromIndex(i);
    return nullptr;
}

QStandardItem* CMyDeviceListModel::GroupItem(long id) const
{
    return Find(id, KIND_GROUP);
}

QStandardItem* CMyDeviceListModel::DeviceItem(long id) const
{
    return Find(id, KIND_DEVICE);
}

QStandardItem* CMyDeviceListModel::AddGroupItem(long id, int depth)
{
    if (QStandardItem* existing = GroupItem(id))
        return existing;
    ORG_INFO org;
    if (CDataManager::Instance()->GetGroup(static_cast<int>(id), org) != 0)
        return nullptr;
    auto* item = new QStandardItem(QString::fromUtf8(org.OrgName));
    item->setData(QVariant::fromValue<qlonglong>(id), IdRole);
    item->setData(KIND_GROUP, KindRole);
    item->setEditable(false);
    item->setIcon(QIcon(CAppContext::Instance()->IconPath(QStringLiteral("Area"))));
    QStandardItem* parent = nullptr;
    if (org.OrgID != org.ID && depth < 64) // a loop of parents ends at the top
        parent = AddGroupItem(org.OrgID, depth + 1);
    (parent ? parent : invisibleRootItem())->appendRow(item);
    return item;
}

void CMyDeviceListModel::FillDevice(QStandardItem* item, long id)
{
    DEVICE_INFO dev;
    if (!CDataManager::Instance()->CopyDevice(static_cast<int>(id), dev))
        return;
    const QString name = dev.DevName[0] ? QString::fromUtf8(dev.DevName) : QString::fromUtf8(dev.Adress);
    item->setText(name);
    item->removeRows(0, item->rowCount());
    for (int ch = 0; ch < dev.TotalChannel && ch < 256; ++ch) {
        auto* channel = new QStandardItem(CDataManager::Instance()->ChannelTitle(static_cast<int>(id), ch));
        channel->setData(QVariant::fromValue<qlonglong>(id), IdRole);
        channel->setData(KIND_CHANNEL, KindRole);
        channel->setData(ch, Qt::UserRole + 10);
        channel->setEditable(false);
        item->appendRow(channel);
    }
}

void CMyDeviceListModel::Build()
{
    clear();
    setColumnCount(1);
    CDataManager* store = CDataManager::Instance();
    ORG_INFO org;
    for (int r = store->FirstGroup(org); r == 0; r = store->NextGroup(org))
        AddGroupItem(org.ID);
    std::vector<int> ids;
    for (DEVICE_INFO* d = store->FirstDevice(); d; d = store->NextDevice()) {
        ids.push_back(d->ID);
        d->Release();
    }
    for (int id : ids)
        slot_AddDevice(id);
    RefreshStates();
}

void CMyDeviceListModel::slot_AddDevice(long id)
{
    if (DeviceItem(id))
        return;
    DEVICE_INFO dev;
    if (!CDataManager::Instance()->CopyDevice(static_cast<int>(id), dev))
        return;
    auto* item = new QStandardItem;
    item->setData(QVariant::fromValue<qlonglong>(id), IdRole);
    item->setData(KIND_DEVICE, KindRole);
    item->setData(-1, StateRole);
    item->setEditable(false);
    FillDevice(item, id);
    QStandardItem* group = AddGroupItem(dev.OrgID);
    (group ? group : invisibleRootItem())->appendRow(item);
    RefreshStates();
}

void CMyDeviceListModel::slot_DelDevice(long id, long)
{
    if (QStandardItem* item = DeviceItem(id)) {
        QStandardItem* parent = item->parent() ? item->parent() : invisibleRootItem();
        parent->removeRow(item->row());
    }
}

void CMyDeviceListModel::slot_UpDateDevice(long id)
{
    if (QStandardItem* item = DeviceItem(id))
        FillDevice(item, id);
    else
        slot_AddDevice(id);
}

void CMyDeviceListModel::slot_DelGroup(long id)
{
    if (QStandardItem* item = GroupItem(id)) {
        QStandardItem* parent = item->parent() ? item->parent() : invisibleRootItem();
        parent->removeRow(item->row());
    }
}

void CMyDeviceListModel::slot_UpDateGroup(long id)
{
    ORG_INFO org;
    QStandardItem* item = GroupItem(id);
    if (!item) {
        AddGroupItem(id);
        return;
    }
    if (CDataManager::Instance()->GetGroup(static_cast<int>(id), org) == 0)
        item->setText(QString::fromUtf8(org.OrgName));
}

void CMyDeviceListModel::RefreshStates()
{
    const QModelIndexList devices =
        match(index(0, 0), KindRole, KIND_DEVICE, -1, Qt::MatchExactly | Qt::MatchRecursive);
    for (const QModelIndex& i : devices) {
        QStandardItem* item = itemFromIndex(i);
        const int state = CDataManager::Instance()->GetDeviceState(static_cast<int>(i.data(IdRole).toLongLong()));
        if (item->data(StateRole).toInt() == state)
            continue;
        item->setData(state, StateRole);
        item->setIcon(StateIcon(state));
    }
}

int CMyDeviceListModel::OnlineCount() const
{
    int n = 0;
    const QModelIndexList devices =
        match(index(0, 0), KindRole, KIND_DEVICE, -1, Qt::MatchExactly | Qt::MatchRecursive);
    for (const QModelIndex& i : devices)
        n += i.data(StateRole).toInt() == 2 ? 1 : 0;
    return n;
}
