/*
 * Keeps one shared tree of checkable group and device items, filled when it is made and emptied
 * when it is destroyed. The base class drives the building and calls back here for each device's
 * item and its look. Checks are plain item states, cleared by walking the whole tree.
 */
#include "pages/settings/UserDeviceModel.h"

#include "pages/live/DeviceTreeData.h"

namespace {

CUserDeviceModel* g_model = nullptr;

void SetUncheckedBelow(QStandardItem* item)
{
    if (!item)
        return;
    if (item->checkState() != Qt::Unchecked)
        item->setCheckState(Qt::Unchecked);
    // The children are visited even below an unchecked parent, as a device can be checked while
    // its group is not.
    for (int r = 0; r < item->rowCount(); ++r)
        SetUncheckedBelow(item->child(r));
}

} // namespace

CUserDeviceModel* CUserDeviceModel::Instance()
{
    if (!g_model)
        g_model = new CUserDeviceModel;
    return g_model;
}

void CUserDeviceModel::DestroyInstance()
{
    delete g_model;
    g_model = nullptr;
}

CUserDeviceModel::CUserDeviceModel()
    : CDeviceListModelBase(nullptr)
{
    // Build has to run here: during the base constructor the overrides of this class would not be
    // reached yet.
    Build();
}

CUserDeviceModel::~CUserDeviceModel()
{
    RemoveAll();
}

QStandardItem* CUserDeviceModel::NewDeviceItem(const DEVICE_INFO& dev)
{
    Tree_Item_Node node;
    node.NodeType = NODE_DEVICE;
    node.ID = uint32_t(dev.ID);
    return NewItem(DeviceTreeData::DeviceText(dev), node, 1, nullptr);
}

void CUserDeviceModel::PrepareItem(QStandardItem* item, const Tree_Item_Node&)
{
    item->setEditable(false);
    item->setDragEnabled(false);
    item->setCheckable(true);
    item->setUserTristate(false);
    item->setCheckState(Qt::Unchecked);
}

QStandardItem* CUserDeviceModel::FindDeviceNode(long deviceId, long groupId) const
{
    return FindDeviceItem(int(deviceId), int(groupId));
}

QStandardItem* CUserDeviceModel::ChildAt(QStandardItem* item, int row)
{
    if (!item || row < 0 || row >= item->rowCount())
        return nullptr;
    return item->child(row, 0);
}

void CUserDeviceModel::UncheckAll()
{
    for (int r = 0; r < rowCount(); ++r)
        SetUncheckedBelow(item(r));
}
