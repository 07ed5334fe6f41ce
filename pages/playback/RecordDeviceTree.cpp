/*
 * Mirrors the data store's groups, devices and channels as items of a QTreeWidget. AddDevice
 * builds the missing groups from the top down, hangs the device under its group and lets
 * RefreshChannels fill in the channels. Lookups start at m_topItem and go down by the ids kept in
 * the items, so the store and the tree are joined by id alone. Code that deletes device items runs
 * the gone hook first, while the item and its channels still exist.
 */
#include "pages/playback/RecordDeviceTree.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "pages/live/DeviceTreeData.h"

#include <QTreeWidget>

#include <cstring>

namespace {

// strnlen stops at the field's size, so a name that fills OrgName without a zero is not read past
// its end.
QString GroupName(const ORG_INFO& org)
{
    return QString::fromUtf8(org.OrgName, int(strnlen(org.OrgName, sizeof org.OrgName)));
}

// The item belongs to no tree yet: the caller has to attach it and set its ROLE_ID.
QTreeWidgetItem* NewItem(int type, int kind, const QString& text)
{
    auto* item = new QTreeWidgetItem(type);
    item->setText(0, text);
    item->setData(0, CRecordDeviceTree::ROLE_KIND, kind);
    item->setIcon(0, CAppContext::Instance()->TreeIcon(kind, 0));
    return item;
}

} // namespace

CRecordDeviceTree::CRecordDeviceTree(QTreeWidget* tree) : m_tree(tree) {}

CRecordDeviceTree::~CRecordDeviceTree() = default;

// Null gives -1, which matches no kind. An item without ROLE_KIND would read as 0, the same as
// KIND_GROUP, so items have to come from NewItem.
int CRecordDeviceTree::Kind(const QTreeWidgetItem* item)
{
    return item ? item->data(0, ROLE_KIND).toInt() : -1;
}

QString CRecordDeviceTree::DeviceText(int deviceId, bool* found)
{
    DEVICE_INFO dev;
    const bool ok = CDataManager::Instance()->CopyDevice(deviceId, dev);
    if (found)
        *found = ok;
    return ok ? DeviceTreeData::DeviceText(dev) : QString();
}

// Depth-first search that enters group items only; devices and their channels are skipped, whose
// ids could equal a group id.
QTreeWidgetItem* CRecordDeviceTree::FindGroupBelow(QTreeWidgetItem* from, int groupId) const
{
    if (!from)
        return nullptr;
    if (Kind(from) == KIND_GROUP && from->data(0, ROLE_ID).toLongLong() == groupId)
        return from;
    for (int i = 0; i < from->childCount(); ++i) {
        QTreeWidgetItem* child = from->child(i);
        if (Kind(child) != KIND_GROUP)
            continue;
        if (QTreeWidgetItem* hit = FindGroupBelow(child, groupId))
            return hit;
    }
    return nullptr;
}

QTreeWidgetItem* CRecordDeviceTree::GroupItem(int groupId) const
{
    return FindGroupBelow(m_topItem, groupId);
}

// Recurses up to the first group that already has an item, or to the top group, which is its own
// parent, and makes items on the way back. With 7 under 3 under 1, the items are made in the order
// 1, 3, 7. A broken chain fails before any item is made.
QTreeWidgetItem* CRecordDeviceTree::EnsureGroupItem(int groupId, int depth)
{
    if (QTreeWidgetItem* found = GroupItem(groupId))
        return found;
    ORG_INFO org;
    // A chain deeper than any store holds is a loop of parents.
    if (depth > 64 || CDataManager::Instance()->GetGroup(groupId, org) != 0)
        return nullptr;
    QTreeWidgetItem* item = nullptr;
    if (org.OrgID == org.ID) {
        if (m_topItem)
            return nullptr;   // one top group only
        item = NewItem(0, KIND_GROUP, GroupName(org));
        m_tree->addTopLevelItem(item);
        m_topItem = item;
    } else {
        QTreeWidgetItem* parent = EnsureGroupItem(org.OrgID, depth + 1);
        if (!parent)
            return nullptr;
        item = NewItem(0, KIND_GROUP, GroupName(org));
        parent->addChild(item);
    }
    item->setData(0, ROLE_ID, qlonglong(org.ID));
    return item;
}

// The store's group wins over groupId, which matters only after the device has left the store.
// Only direct children of that group are compared.
QTreeWidgetItem* CRecordDeviceTree::DeviceItem(int deviceId, int groupId) const
{
    DEVICE_INFO dev;
    const int group = CDataManager::Instance()->CopyDevice(deviceId, dev) ? dev.OrgID : groupId;
    QTreeWidgetItem* groupItem = GroupItem(group);
    if (!groupItem)
        return nullptr;
    for (int i = 0; i < groupItem->childCount(); ++i) {
        QTreeWidgetItem* child = groupItem->child(i);
        if (Kind(child) == KIND_DEVICE && child->data(0, ROLE_ID).toInt() == deviceId)
            return child;
    }
    return nullptr;
}

QTreeWidgetItem* CRecordDeviceTree::ChannelItem(int deviceId, int channel) const
{
    QTreeWidgetItem* device = DeviceItem(deviceId);
    if (!device)
        return nullptr;
    for (int i = 0; i < device->childCount(); ++i)
        if (device->child(i)->data(0, ROLE_ID).toInt() == channel)
            return device->child(i);
    return nullptr;
}

QTreeWidgetItem* CRecordDeviceTree::AddDevice(int deviceId)
{
    DEVICE_INFO dev;
    // Checked before EnsureGroupItem, so an unknown or already listed device leaves no empty
    // groups behind.
    if (!CDataManager::Instance()->CopyDevice(deviceId, dev) || DeviceItem(deviceId))
        return nullptr;
    QTreeWidgetItem* group = EnsureGroupItem(dev.OrgID, 0);
    if (!group)
        return nullptr;
    QTreeWidgetItem* item = NewItem(0, KIND_DEVICE, DeviceTreeData::DeviceText(dev));
    item->setData(0, ROLE_ID, deviceId);
    group->addChild(item);
    // Runs after the device item is attached, so the channel hook gets items that already belong
    // to the tree widget.
    RefreshChannels(item);
    return item;
}

void CRecordDeviceTree::AddAllDevices()
{
    CDataManager* store = CDataManager::Instance();
    const std::vector<int> ids = store->DeviceIds();
    for (int id : ids)
        AddDevice(id);
}

void CRecordDeviceTree::RefreshChannels(QTreeWidgetItem* deviceItem)
{
    if (!deviceItem || Kind(deviceItem) != KIND_DEVICE)
        return;
    const int deviceId = deviceItem->data(0, ROLE_ID).toInt();
    DEVICE_INFO dev;
    if (!CDataManager::Instance()->CopyDevice(deviceId, dev))
        return;
    // The hook runs while the old channel items are still alive. A device item without children,
    // such as one just added, does not trigger it.
    if (m_deviceGoneHook && deviceItem->childCount() > 0)
        m_deviceGoneHook(deviceItem, deviceId);
    qDeleteAll(deviceItem->takeChildren());
    CDataManager* store = CDataManager::Instance();
    // A TotalChannel of 16 gives channels 0 to 15, a negative one gives none and 2000 is cut to
    // 1024.
    const int count = qBound(0, dev.TotalChannel, 1024);
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* item = NewItem(1, KIND_CHANNEL, store->ChannelDisplayName(deviceId, i));
        item->setData(0, ROLE_ID, i);
        item->setData(0, ROLE_DEVICE, deviceId);
        deviceItem->addChild(item);
        if (m_channelHook)
            m_channelHook(item, deviceId, i);
    }
}

void CRecordDeviceTree::ForgetDevices(QTreeWidgetItem* item)
{
    if (!item)
        return;
    if (Kind(item) == KIND_DEVICE) {
        if (m_deviceGoneHook)
            m_deviceGoneHook(item, item->data(0, ROLE_ID).toInt());
        return;
    }
    for (int i = 0; i < item->childCount(); ++i)
        ForgetDevices(item->child(i));
}

// Deleting an item takes its children along, so the hooks run first and m_topItem is cleared
// before it could dangle.
void CRecordDeviceTree::DeleteItem(QTreeWidgetItem* item)
{
    ForgetDevices(item);
    if (item == m_topItem)
        m_topItem = nullptr;
    delete item;
}

void CRecordDeviceTree::RemoveDevice(int deviceId, int groupId)
{
    QTreeWidgetItem* item = DeviceItem(deviceId, groupId);
    if (!item)
        return;
    QTreeWidgetItem* doomed = item;
    // Climbs while the parent group holds nothing but the branch being removed. If group 3 under
    // the top holds only group 7, and 7 only this device, 3 is deleted with both; if 3 has another
    // child, only 7 goes.
    for (QTreeWidgetItem* parent = item->parent();
         parent && parent != m_topItem && Kind(parent) == KIND_GROUP && parent->childCount() == 1;
         parent = parent->parent())
        doomed = parent;
    DeleteItem(doomed);
}

void CRecordDeviceTree::RenameGroup(int groupId)
{
    QTreeWidgetItem* item = GroupItem(groupId);
    ORG_INFO org;
    if (item && CDataManager::Instance()->GetGroup(groupId, org) == 0)
        item->setText(0, GroupName(org));
}

void CRecordDeviceTree::UpdateDevice(int deviceId)
{
    bool found = false;
    const QString text = DeviceText(deviceId, &found);
    QTreeWidgetItem* item = found ? DeviceItem(deviceId) : nullptr;
    if (!item)
        return;
    if (item->text(0) != text)
        item->setText(0, text);
    // Done even when the name is unchanged, as the channel count or channel names may differ.
    RefreshChannels(item);
}

void CRecordDeviceTree::Clear()
{
    // Goes through DeleteItem because clearing the widget alone would not call the gone hook for
    // the devices.
    if (m_topItem)
        DeleteItem(m_topItem);
    m_topItem = nullptr;
    m_tree->clear();
}
