/*
 * Builds the tree of groups, devices, channels, alarm outputs and video groups from the data
 * store, keeps it in step with device status, and turns clicks into signals or menu calls. The
 * items live in a hidden tree widget whose model the visible view shows, so code moves between
 * view indexes and items through SourceItem and ViewIndexOf. Store records refer to a row by its
 * registry key, not by pointer: a row that is gone resolves to null. OnDeviceStatus only reads the
 * store and emits signals; the connected slots change the items.
 */
#include "pages/live/DeviceTreeWidget.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "pages/live/DeviceTreeData.h"
#include "pages/live/LiveSideStyle.h"
#include "platform/ObjectRegistry.h"
#include "widgets/FilterTreeView.h"
#include "widgets/MyTreeWidget.h"

#include "ui_DeviceTreeWidget.h"

#include <QAction>
#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QSortFilterProxyModel>
#include <QTreeWidgetItem>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <memory>

namespace {

// Roles beside the record (kTreeNodeRole): the item's registry key and the
// icon cell it shows.
constexpr int kItemKeyRole = Qt::UserRole + 3;
constexpr int kIconCellRole = Qt::UserRole + 4;

// The most video channel items a device gets.
constexpr int kMaxVideoItems = 1024;

// An item of the live tree: registered under its own key for its lifetime.
class CDevTreeItem : public QTreeWidgetItem
{
public:
    // The key is taken for the base class pointer, the same type ItemOfKey resolves with. A copy
    // of it goes into the item's data, so that KeyOf and SourceItem can read it without knowing
    // this class.
    CDevTreeItem() : m_key(static_cast<QTreeWidgetItem*>(this)) { setData(0, kItemKeyRole, uint(m_key.Key())); }
    uint Key() const { return m_key.Key(); }

private:
    CRegistryKey<QTreeWidgetItem> m_key;
};

// A device of type 2 or 3 gets no video channel rows: its own row stands for channel 0, shows icon
// row 3 and opens the channel on a double click.
bool IsSingle(const DEVICE_INFO& dev)
{
    return dev.DevType == 2 || dev.DevType == 3;
}

// A device the catalogue keeps as a stand-in (without an address) never logs
// in, so no online report brings its channels: a recorder or decoder
// stand-in shows the channels its record holds from the start, offline.
bool ShowsChannelsOffline(const DEVICE_INFO& dev)
{
    return !dev.HasAddress() && !IsSingle(dev);
}

// Writes a group's item key back into the data store (only while the group
// exists there).
void SetGroupItemKey(int groupId, uint key)
{
    // The whole record is read, given the new key and written back, so the other fields keep the
    // values just read. Key 0 means that the group has no row.
    CDataManager* store = CDataManager::Instance();
    ORG_INFO org;
    if (store->GetGroup(groupId, org) != 0)
        return;
    org.TreeItem = key;
    store->UpdateGroup(org);
}


} // namespace

CDeviceTreeWidget::CDeviceTreeWidget(QWidget* parent)
    : QWidget(parent), m_ui(new Ui::CDeviceTreeWidget)
{
    RegisterTreeItemNodeType();
    m_ui->setupUi(this);
    m_layout = m_ui->verticalLayout;
    m_devTreeView = m_ui->m_devTreeView;

    m_itemWidget = new QMyTreeWidget(this);
    m_itemWidget->setObjectName(QStringLiteral("m_itemWidget"));
    m_itemWidget->setColumnCount(1);
    m_itemWidget->hide();

    CAppContext* hub = CAppContext::Instance();
    if (hub->OemType() == 2)
        setStyleSheet(QStringLiteral("background:rgb(0,0,0);color:rgb(255,255,255);"));
    else
        setStyleSheet(hub->StyleValue(QStringLiteral("/MultiView/MAIN_BKGround")));
    const int width = LiveSideStyle::ContentWidth();
    setMaximumWidth(width);
    setFixedWidth(width);
    m_devTreeView->setMaximumWidth(width);

    m_devTreeView->setModel(m_itemWidget->model());
    m_devTreeView->SetDefaultDoubleClick(false);
    m_devTreeView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_devTreeView->header()->setStretchLastSection(false);
    m_devTreeView->setDragEnabled(false);
    m_layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_layout->setSizeConstraint(QLayout::SetMaximumSize);

    // The widget connects its own signals to its own slots so that OnDeviceStatus may run on any
    // thread. With Qt's automatic connection, an emit from another thread is queued to the GUI
    // thread, where items may be touched.
    connect(this, &CDeviceTreeWidget::OnCreateDevChannelItem, this, &CDeviceTreeWidget::slot_CreateDevChannelItem);
    connect(this, &CDeviceTreeWidget::OnSetDevImage, this, &CDeviceTreeWidget::slot_SetDevImage);
    connect(this, &CDeviceTreeWidget::OnDeleteDevTreeItem, this, &CDeviceTreeWidget::slot_DeleteDevTreeItem);
    connect(m_devTreeView, &CMyFilterTreeView::doubleClicked, this, &CDeviceTreeWidget::OnNMDblclkTree1);
    connect(m_devTreeView, &CMyFilterTreeView::rightClicked, this, &CDeviceTreeWidget::OnClickTreeItem);
    connect(m_devTreeView, &CMyFilterTreeView::leftClicked, this, &CDeviceTreeWidget::OnLeftClickTreeItem);

    Fill();
    // The first row and the groups open by themselves, so the operator sees
    // the devices at once.
    if (m_itemWidget->topLevelItemCount() > 0)
        m_itemWidget->topLevelItem(0)->setExpanded(true);
    m_devTreeView->expandToDepth(1);
    // Opening to a depth closes what was open below it: the devices whose
    // channels show already (stand-ins) open again.
    for (QTreeWidgetItemIterator it(m_itemWidget); *it; ++it)
        if ((*it)->isExpanded() && (*it)->childCount() > 0)
            m_devTreeView->expand(ViewIndexOf(*it));
}

CDeviceTreeWidget::~CDeviceTreeWidget()
{
    // The items go with the item widget, each dropping its registry key: the
    // keys left in device and group records then resolve to nothing. The
    // data store is not touched here; at shut-down it is already gone.
    m_itemWidget->clear();
}

// ---- keys and items ----------------------------------------------------------------------------

uint CDeviceTreeWidget::KeyOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kItemKeyRole).toUInt() : 0u;
}

// Turns a stored key back into a row, or null when the key is 0, the row is gone, or the row
// belongs to another tree widget. An item not yet attached to this tree also gives null, so a key
// works only once MakeItem has added its item.
QTreeWidgetItem* CDeviceTreeWidget::ItemOfKey(uint key) const
{
    if (key == 0)
        return nullptr;
    QTreeWidgetItem* item = CObjectRegistry::Resolve<QTreeWidgetItem>(key);
    if (!item || item->treeWidget() != m_itemWidget)
        return nullptr;
    return item;
}

QTreeWidgetItem* CDeviceTreeWidget::DeviceItem(long device) const
{
    DEVICE_INFO dev;
    if (!CDataManager::Instance()->CopyDevice(int(device), dev))
        return nullptr;
    return ItemOfKey(dev.TreeItem);
}

QTreeWidgetItem* CDeviceTreeWidget::GroupItem(long group) const
{
    ORG_INFO org;
    if (CDataManager::Instance()->GetGroup(int(group), org) != 0)
        return nullptr;
    return ItemOfKey(org.TreeItem);
}

void CDeviceTreeWidget::IconCell(const QTreeWidgetItem* item, int& row, int& state)
{
    row = state = -1;
    if (!item)
        return;
    const QPoint cell = item->data(0, kIconCellRole).toPoint();
    // An item without a stored cell would read as point (0, 0), which is a real cell. The validity
    // check keeps the two apart and leaves -1, -1 for "no cell".
    if (item->data(0, kIconCellRole).isValid()) {
        row = cell.x();
        state = cell.y();
    }
}

// An icon cannot tell which cell it came from, so the cell is stored beside it. IconCell reads it
// back, and FollowOfflineChannels compares it to see whether the row's icon still fits the device
// type.
void CDeviceTreeWidget::SetIcon(QTreeWidgetItem* item, int row, int state)
{
    item->setIcon(0, CAppContext::Instance()->TreeIcon(row, state));
    item->setData(0, kIconCellRole, QPoint(row, state));
}

// Makes a registered item and completes it with text, record and icon before it joins the tree, so
// the model never announces a half-filled row. A null parent makes it a top-level row, which is
// how a root group is added. The tree owns the item from then on.
QTreeWidgetItem* CDeviceTreeWidget::MakeItem(QTreeWidgetItem* parent, const QString& text, const Tree_Item_Node& node,
                                             int row, int state)
{
    auto* item = new CDevTreeItem;
    item->setText(0, text);
    SetItemNode(item, node);
    SetIcon(item, row, state);
    if (parent)
        parent->addChild(item);
    else
        m_itemWidget->addTopLevelItem(item);
    return item;
}

QTreeWidgetItem* CDeviceTreeWidget::SourceItem(const QModelIndex& viewIndex) const
{
    if (!viewIndex.isValid())
        return nullptr;
    // Key and record sit in column 0, so a click on another column is moved there first. The index
    // may come from a filter proxy, whose row numbers differ from the source's while rows are
    // filtered out.
    QModelIndex index = viewIndex.sibling(viewIndex.row(), 0);
    if (auto* proxy = qobject_cast<const QSortFilterProxyModel*>(index.model()))
        index = proxy->mapToSource(index);
    return ItemOfKey(index.data(kItemKeyRole).toUInt());
}

// Collects the row numbers from the item up to the top and walks them down again from the root.
// The second child of the first group under the first top row gives 0, 0, 1. With a filter proxy
// in the view, a filtered-out item gives an invalid index, which the view's expand ignores.
QModelIndex CDeviceTreeWidget::ViewIndexOf(QTreeWidgetItem* item) const
{
    QList<int> rows;
    for (QTreeWidgetItem* i = item; i; i = i->parent())
        rows.prepend(i->parent() ? i->parent()->indexOfChild(i) : m_itemWidget->indexOfTopLevelItem(i));
    QAbstractItemModel* source = m_itemWidget->model();
    QModelIndex index;
    for (int r : rows)
        index = source->index(r, 0, index);
    if (auto* proxy = qobject_cast<const QSortFilterProxyModel*>(m_devTreeView->model()))
        return proxy->mapFromSource(index);
    return index;
}

// ---- filling -----------------------------------------------------------------------------------

QTreeWidgetItem* CDeviceTreeWidget::GroupChainItem(int groupId)
{
    // Returns the row of a group and makes the missing rows of its ancestors on the way down, root
    // first, so that each new row finds its parent in place. Rows that exist are reused. When the
    // chain cannot be resolved nothing is made and null comes back.
    std::vector<ORG_INFO> chain;
    if (!DeviceTreeData::GroupChain(groupId, chain))
        return nullptr;
    QTreeWidgetItem* parent = nullptr;
    for (const ORG_INFO& org : chain) {
        QTreeWidgetItem* item = ItemOfKey(org.TreeItem);
        if (!item) {
            Tree_Item_Node node;
            node.NodeType = org.OrgType != 0 ? NODE_VG_GROUP : NODE_GROUP;
            node.ID = uint32_t(org.ID);
            const QString name = QString::fromUtf8(org.OrgName, int(strnlen(org.OrgName, sizeof(org.OrgName))));
            item = MakeItem(parent, name, node, 0, 0);
            // The key goes into the store at once, so the next device of the same group finds this
            // row instead of making a second one.
            SetGroupItemKey(org.ID, KeyOf(item));
        }
        parent = item;
    }
    return parent;
}

QTreeWidgetItem* CDeviceTreeWidget::AddDeviceItem(int deviceId, QTreeWidgetItem* group)
{
    DEVICE_INFO dev;
    if (!group || !CDataManager::Instance()->CopyDevice(deviceId, dev))
        return nullptr;
    // A device has one row in this tree: adding it again returns the row it has.
    if (QTreeWidgetItem* existing = ItemOfKey(dev.TreeItem))
        return existing;
    Tree_Item_Node node;
    node.NodeType = NODE_DEVICE;
    node.ID = uint32_t(deviceId);
    QTreeWidgetItem* item = MakeItem(group, DeviceTreeData::DeviceText(dev), node, IsSingle(dev) ? 3 : 1, 1);
    const uint key = KeyOf(item);
    // Only the key field is edited in the stored record. Writing back the copy taken above could
    // undo a change made to another field in the meantime.
    CDataManager::Instance()->EditDevice(deviceId, [key](DEVICE_INFO& d) { d.TreeItem = key; });
    if (ShowsChannelsOffline(dev))
        ShowChannelItems(item, deviceId, dev.TotalChannel, 0, false);
    return item;
}

void CDeviceTreeWidget::FollowOfflineChannels(QTreeWidgetItem* item, const DEVICE_INFO& dev)
{
    if (CDataManager::Instance()->GetDeviceState(dev.ID) != DEVICE_STATE_LOGGED_OUT)
        return;
    // The count is clamped as ShowChannelItems clamps it. Otherwise a record with 5000 channels
    // would never match its 1024 rows, and every update would rebuild them.
    const int wanted = ShowsChannelsOffline(dev) ? qBound(0, dev.TotalChannel, kMaxVideoItems) : 0;
    if (item->childCount() != wanted) {
        DeleteChildren(item);
        if (wanted > 0)
            ShowChannelItems(item, dev.ID, wanted, 0, false);
    }
    int row = 0, state = 0;
    IconCell(item, row, state);
    // The icon row depends on the device type, which the update may have changed. The state goes
    // back to 1, the one a device row starts with.
    if (row != (IsSingle(dev) ? 3 : 1))
        SetIcon(item, IsSingle(dev) ? 3 : 1, 1);
}

void CDeviceTreeWidget::AddVideoGroupChannelItem(QTreeWidgetItem* group, int deviceId, int videoGroupId, int channel)
{
    DEVICE_INFO dev;
    if (!group || !CDataManager::Instance()->CopyDevice(deviceId, dev))
        return;
    Tree_Item_Node node;
    node.NodeType = NODE_VG_CHANNEL;
    node.ID = uint32_t(deviceId);
    node.ChannelNo = uint32_t(channel);
    // Param holds the video group's id. RemoveVideoGroupRow and slot_DelVideoGroup read it to
    // learn which group a channel row belongs to.
    node.Param = uint32_t(videoGroupId);
    // A channel saved into a group that has it already keeps its one row,
    // as the store keeps its one entry.
    for (int i = 0; i < group->childCount(); ++i) {
        Tree_Item_Node existing;
        if (ItemNode(group->child(i), existing) && existing == node)
            return;
    }
    // Both texts are filled in by one arg call, so a device name that itself contains "%2" is not
    // taken for a placeholder.
    const QString text = QStringLiteral("%1:%2").arg(DeviceTreeData::DeviceText(dev),
                                                     CDataManager::Instance()->ChannelDisplayName(deviceId, channel));
    MakeItem(group, text, node, 2, 1);
}

void CDeviceTreeWidget::Fill()
{
    CDataManager* store = CDataManager::Instance();
    std::vector<int> devices;
    // The ids are collected before any row is made, because adding a row writes its key into the
    // store, which must not happen in the middle of this walk. Each record handed out is released
    // as soon as its id is read.
    for (DEVICE_INFO* d = store->FirstDevice(); d; d = store->NextDevice()) {
        devices.push_back(d->ID);
        d->Release();
    }
    for (int id : devices)
        slot_AddDevice(id);
    int groupId = 0;
    QList<Video_Channel> members;
    std::vector<std::pair<int, QList<Video_Channel>>> groups;
    // Groups and members are copied out first for the same reason: GroupChainItem may write to
    // group records. A group whose chain cannot be resolved is skipped with all its channels.
    for (int r = store->FirstVideoGroup(groupId, members); r == 0; r = store->NextVideoGroup(groupId, members))
        groups.emplace_back(groupId, members);
    for (const auto& g : groups) {
        QTreeWidgetItem* item = GroupChainItem(g.first);
        if (!item)
            continue;
        for (const Video_Channel& vc : g.second)
            AddVideoGroupChannelItem(item, int(vc.ID), g.first, int(vc.ChannelNo));
    }
}

// ---- device status (any thread) ----------------------------------------------------------------

int CDeviceTreeWidget::OnDeviceStatus(const LogicMsg* msg)
{
    if (!msg || msg->command != LMSG_DEVICE_STATUS)
        return 0;
    const int device = msg->Word(LW_DEVICE);
    CDataManager* store = CDataManager::Instance();
    DEVICE_INFO dev;
    if (!store->CopyDevice(device, dev) || dev.TreeItem == 0)
        return 0;
    const int state = store->GetDeviceState(device);
    const bool single = IsSingle(dev);
    if (state == DEVICE_STATE_ONLINE) {
        // Alarm output rows are asked for only when DevFac is 3; other devices pass a count of 0.
        emit OnCreateDevChannelItem(dev.TreeItem, device, dev.TotalChannel, dev.DevFac == 3 ? dev.AlarmOutChannel : 0,
                                    single);
        emit OnSetDevImage(dev.TreeItem, 0, single);
    } else {
        emit OnSetDevImage(dev.TreeItem, 1, single);
        if (!ShowsChannelsOffline(dev))
            emit OnDeleteDevTreeItem(dev.TreeItem, false);
    }
    return 0;
}

// ---- slots (GUI thread) ------------------------------------------------------------------------

void CDeviceTreeWidget::slot_CreateDevChannelItem(uint key, long device, int videoCount, int alarmOutCount, bool single)
{
    QTreeWidgetItem* item = ItemOfKey(key);
    // A row with children is left as it is, so a repeated online report adds no second set of
    // channels.
    if (!item || item->childCount() > 0)
        return;
    Tree_Item_Node owner;
    // The record must still name the same device as the report, since the key alone says nothing
    // about what kind of row it leads to.
    if (!ItemNode(item, owner) || owner.NodeType != NODE_DEVICE || long(owner.ID) != device)
        return;
    ShowChannelItems(item, device, videoCount, alarmOutCount, single);
}

void CDeviceTreeWidget::ShowChannelItems(QTreeWidgetItem* item, long device, int videoCount, int alarmOutCount,
                                         bool single)
{
    // Counts come from a device's login answer or a stand-in's record: keep
    // them to what a device can have.
    videoCount = qBound(0, videoCount, kMaxVideoItems);
    alarmOutCount = qBound(0, alarmOutCount, 256);
    if (!single) {
        VG_CHANNELNAME_CFG names;
        // The names are fetched once for all rows. Without a cached block each channel gets its
        // default name, and slot_RefreshChannelName can set the texts again later.
        const bool cached = DeviceTreeData::CachedNames(int(device), names);
        for (int i = 0; i < videoCount; ++i) {
            Tree_Item_Node node;
            node.NodeType = NODE_CHANNEL;
            node.ID = uint32_t(device);
            node.ChannelNo = uint32_t(i);
            MakeItem(item, DeviceTreeData::ChannelName(cached ? &names : nullptr, i, "Playback.Channel"), node, 2, 1);
        }
    }
    // Alarm outputs come after the video channels and are added for single devices too. Both kinds
    // number their channels from 0, so a lookup has to compare the node type as well as the
    // number.
    const QString alarmText = Tr("Dev.Alarm output Channel");
    for (int i = 0; i < alarmOutCount; ++i) {
        Tree_Item_Node node;
        node.NodeType = NODE_ALARM_OUT;
        node.ID = uint32_t(device);
        node.ChannelNo = uint32_t(i);
        MakeItem(item, QStringLiteral("%1%2").arg(alarmText).arg(i + 1), node, 4, 1);
    }
    item->setExpanded(true);
    // The visible view opens the device too, so its channels show at once.
    m_devTreeView->expand(ViewIndexOf(item));
}

void CDeviceTreeWidget::slot_SetDevImage(uint key, int state, bool single)
{
    if (QTreeWidgetItem* item = ItemOfKey(key))
        SetIcon(item, single ? 3 : 1, state);
}

// Shows a channel's state on its row below the device and, for video, on its rows in the video
// groups. An ordinary device's channel is found among the children by kind and number; a single
// device has no such child, so its own row takes the icon. Alarm outputs stop after their own row,
// as does a channel without a row.
void CDeviceTreeWidget::slot_SetChannelImage(uint key, int channel, int state, bool single, bool alarm)
{
    QTreeWidgetItem* item = ItemOfKey(key);
    if (!item)
        return;
    const uint32_t kind = alarm ? NODE_ALARM_OUT : NODE_CHANNEL;
    const int row = alarm ? 4 : (single ? 3 : 2);
    Tree_Item_Node matched;
    bool found = false;
    if (!single || alarm) {
        for (int i = 0; i < item->childCount(); ++i) {
            QTreeWidgetItem* child = item->child(i);
            Tree_Item_Node node;
            if (!ItemNode(child, node) || node.NodeType != kind || node.ChannelNo != uint32_t(channel))
                continue;
            if (alarm) {
                // Param remembers whether the output is on: state 0 stores 1, any other state 0. A
                // double click reads it and asks for the opposite, so after state 0 it sends 0.
                node.Param = state == 0 ? 1 : 0;
                SetItemNode(child, node);
            }
            SetIcon(child, row, state);
            matched = node;
            found = true;
            break;
        }
    } else {
        SetIcon(item, 3, state);
        found = ItemNode(item, matched);
    }
    if (alarm || !found)
        return;
    int vgState = state;
    // Single devices use other state numbers on their own row than the channel icons in a video
    // group do: 2 becomes 0, 0 becomes 1, and the rest pass unchanged.
    if (single)
        vgState = state == 2 ? 0 : (state == 0 ? 1 : state);
    // The same channel in every video group the tree shows (the live view
    // saves them under parent 0, whether or not the catalogue's top group
    // has that id).
    std::vector<uint> videoGroups;
    CDataManager* store = CDataManager::Instance();
    ORG_INFO vg;
    for (int r = store->FirstGroup(vg); r == 0; r = store->NextGroup(vg))
        if (vg.OrgType == ORG_TYPE_VIDEO_GROUP && vg.TreeItem != 0)
            videoGroups.push_back(vg.TreeItem);
    for (uint vgKey : videoGroups) {
        QTreeWidgetItem* vgItem = ItemOfKey(vgKey);
        if (!vgItem)
            continue;
        for (int i = 0; i < vgItem->childCount(); ++i) {
            Tree_Item_Node node;
            // A video group can hold channels of many devices, so the device id has to match as
            // well as the channel number.
            if (ItemNode(vgItem->child(i), node) && node.ID == matched.ID && node.ChannelNo == uint32_t(channel))
                SetIcon(vgItem->child(i), 2, vgState);
        }
    }
}

void CDeviceTreeWidget::DeleteChildren(QTreeWidgetItem* item)
{
    // Taking the last child each time leaves the positions of the others unchanged.
    while (item->childCount() > 0)
        DeleteItem(item->child(item->childCount() - 1));
}

// Deletes a row and all below it, children first, so that each group and device record gives up
// its key. A plain delete would remove the child items too, but leave their keys in the store.
void CDeviceTreeWidget::DeleteItem(QTreeWidgetItem* item)
{
    if (!item)
        return;
    DeleteChildren(item);
    Tree_Item_Node node;
    if (ItemNode(item, node)) {
        if (node.NodeType == NODE_GROUP || node.NodeType == NODE_VG_GROUP) {
            ORG_INFO org;
            // The key is cleared only if the record still names this row. If the record already
            // points to a newer row, that link must survive the deletion of the old one.
            if (CDataManager::Instance()->GetGroup(int(node.ID), org) == 0 && org.TreeItem == KeyOf(item))
                SetGroupItemKey(int(node.ID), 0);
        } else if (node.NodeType == NODE_DEVICE) {
            const uint key = KeyOf(item);
            CDataManager::Instance()->EditDevice(int(node.ID), [key](DEVICE_INFO& d) {
                if (d.TreeItem == key)
                    d.TreeItem = 0;
            });
        }
    }
    delete item; // unregisters its key
}

// With whole false only the channel rows go and the device row stays. With whole true the device
// row goes, along with the groups it would leave empty.
void CDeviceTreeWidget::slot_DeleteDevTreeItem(uint key, bool whole)
{
    QTreeWidgetItem* item = ItemOfKey(key);
    if (!item)
        return;
    if (!whole) {
        DeleteChildren(item);
        return;
    }
    QTreeWidgetItem* top = item;
    // Climbs while the parent is a plain group with no other child. If group A holds only this
    // device and the root holds A and B, the walk stops at the root, which has two children, and A
    // is removed with the device. A video group also ends the climb.
    for (QTreeWidgetItem* parent = item->parent(); parent && parent->childCount() == 1; parent = parent->parent()) {
        Tree_Item_Node node;
        if (!ItemNode(parent, node) || node.NodeType != NODE_GROUP)
            break;
        top = parent;
    }
    DeleteItem(top);
}

void CDeviceTreeWidget::slot_AddDevice(long device)
{
    DEVICE_INFO dev;
    if (!CDataManager::Instance()->CopyDevice(int(device), dev))
        return;
    ORG_INFO org;
    if (CDataManager::Instance()->GetGroup(dev.OrgID, org) != 0)
        return;
    // The device's group and its ancestors get their rows here if they have none, so a plain group
    // appears in the tree together with its first device.
    if (QTreeWidgetItem* group = GroupChainItem(dev.OrgID))
        AddDeviceItem(int(device), group);
}

void CDeviceTreeWidget::slot_UpdateDevice(long device)
{
    DEVICE_INFO dev;
    if (!CDataManager::Instance()->CopyDevice(int(device), dev))
        return;
    QTreeWidgetItem* item = ItemOfKey(dev.TreeItem);
    if (!item)
        return;
    const QString text = DeviceTreeData::DeviceText(dev);
    if (item->text(0) != text)
        item->setText(0, text);
    FollowOfflineChannels(item, dev);
}

void CDeviceTreeWidget::slot_RefreshChannelName(long device)
{
    QTreeWidgetItem* item = DeviceItem(device);
    if (!item)
        return;
    VG_CHANNELNAME_CFG names;
    const bool cached = DeviceTreeData::CachedNames(int(device), names);
    for (int i = 0; i < item->childCount(); ++i) {
        Tree_Item_Node node;
        // Alarm output rows are skipped: their text comes from a translation and a number, not
        // from the name block.
        if (!ItemNode(item->child(i), node) || node.NodeType != NODE_CHANNEL)
            continue;
        item->child(i)->setText(0, DeviceTreeData::ChannelName(cached ? &names : nullptr, int(node.ChannelNo),
                                                               "Playback.Channel"));
    }
}

void CDeviceTreeWidget::slot_GetChannelNameRes(long, int) {}

void CDeviceTreeWidget::slot_AddVideoGroup(Video_Channel channel)
{
    ORG_INFO org;
    if (CDataManager::Instance()->GetGroup(int(channel.OrgID), org) != 0)
        return;
    if (QTreeWidgetItem* group = GroupChainItem(int(channel.OrgID)))
        AddVideoGroupChannelItem(group, int(channel.ID), int(channel.OrgID), int(channel.ChannelNo));
}

// Removes a device's channels from one video group or, when OrgID is 0, from every video group
// with a row. A ChannelNo of -1 stands for all channels of the device.
void CDeviceTreeWidget::slot_DelVideoGroup(Video_Channel channel)
{
    CDataManager* store = CDataManager::Instance();
    const bool anyChannel = channel.ChannelNo == uint32_t(-1);
    auto removeMatching = [&](QTreeWidgetItem* group) {
        // Runs backwards because DeleteItem shortens the child list; going forwards, the row after
        // each deleted one would be skipped.
        for (int i = group->childCount() - 1; i >= 0; --i) {
            QTreeWidgetItem* child = group->child(i);
            Tree_Item_Node node;
            if (!ItemNode(child, node) || node.ID != channel.ID)
                continue;
            if (!anyChannel && node.ChannelNo != channel.ChannelNo)
                continue;
            store->RemoveVideoGroupChannel(int(node.ID), int(node.Param), int(node.ChannelNo));
            DeleteItem(child);
        }
    };
    if (channel.OrgID != 0) {
        if (QTreeWidgetItem* group = GroupItem(long(channel.OrgID)))
            removeMatching(group);
        // The store entry is removed even when the group has no row in the tree, where
        // removeMatching never ran.
        store->RemoveVideoGroupChannel(int(channel.ID), int(channel.OrgID), int(channel.ChannelNo));
        return;
    }
    if (anyChannel)
        store->RemoveVideoGroupChannelsOfDevice(int(channel.ID));
    std::vector<uint> groups;
    ORG_INFO org;
    // The keys are collected before anything is removed, because removeMatching changes the store
    // this walk reads. Each key is resolved again below and skipped if its row has gone.
    for (int r = store->FirstGroup(org); r == 0; r = store->NextGroup(org))
        if (org.OrgType == ORG_TYPE_VIDEO_GROUP && org.TreeItem != 0)
            groups.push_back(org.TreeItem);
    for (uint key : groups)
        if (QTreeWidgetItem* group = ItemOfKey(key))
            removeMatching(group);
}

void CDeviceTreeWidget::slot_EditGroup(long group)
{
    ORG_INFO org;
    if (CDataManager::Instance()->GetGroup(int(group), org) != 0)
        return;
    // A group without a row needs nothing now: GroupChainItem reads the current name when it makes
    // one.
    if (QTreeWidgetItem* item = ItemOfKey(org.TreeItem))
        item->setText(0, QString::fromUtf8(org.OrgName, int(strnlen(org.OrgName, sizeof(org.OrgName)))));
}

// ---- clicks and menus --------------------------------------------------------------------------

void CDeviceTreeWidget::OnLeftClickTreeItem(const QModelIndex& index, QMouseEvent* event)
{
    Tree_Item_Node node;
    if (!IndexNode(index, node) || node.NodeType != NODE_GROUP)
        return;
    const QRect rect = m_devTreeView->visualRect(index);
    if (event && event->pos().x() < rect.left())
        return; // the branch indicator: the view opens or closes the row
    m_devTreeView->setExpanded(index, !m_devTreeView->isExpanded(index));
}

void CDeviceTreeWidget::OnNMDblclkTree1(const QModelIndex& index)
{
    if (!index.isValid() || m_devTreeView->currentIndex() != index)
        return;
    Tree_Item_Node node;
    if (!IndexNode(index, node))
        return;
    switch (node.NodeType) {
    case NODE_DEVICE: {
        DEVICE_INFO dev;
        if (!CDataManager::Instance()->CopyDevice(int(node.ID), dev))
            return;
        // A single device opens channel 0 directly. Any other device is asked to log in, but only
        // while it is logged out, so a double click during a login or on an online device sends
        // nothing.
        if (IsSingle(dev))
            emit sig_OpenChannel(long(node.ID), 0);
        else if (CDataManager::Instance()->GetDeviceState(int(node.ID)) == DEVICE_STATE_LOGGED_OUT)
            emit sig_LoginDevice(long(node.ID));
        return;
    }
    case NODE_CHANNEL:
    case NODE_VG_CHANNEL: {
        DEVICE_INFO dev;
        if (CDataManager::Instance()->CopyDevice(int(node.ID), dev))
            emit sig_OpenChannel(long(node.ID), int(node.ChannelNo));
        return;
    }
    case NODE_ALARM_OUT:
        // Param holds the output's last reported state, so the signal asks for the other one: 0
        // sends 1, 1 sends 0. The row itself changes only when slot_SetChannelImage reports the
        // new state.
        emit sig_SwitchAlarmOutput(long(node.ID), int(node.ChannelNo), node.Param == 0 ? 1 : 0);
        return;
    default:
        return;
    }
}

// The builder supplies the entries for a row's menu and the action receives the chosen code.
// Without a builder no menu opens; without an action a choice has no effect.
void CDeviceTreeWidget::SetMenuHooks(MenuBuilder builder, MenuAction action)
{
    m_menuBuilder = std::move(builder);
    m_menuAction = std::move(action);
}

void CDeviceTreeWidget::SetMenuRunner(MenuRunner runner)
{
    // A runner takes the place of the blocking exec call and gets the finished menu. The menu
    // lives on the caller's stack, so the runner must not keep the pointer after it returns.
    m_menuRunner = std::move(runner);
}

QList<Tree_Item_Node> CDeviceTreeWidget::VideoGroupChildren(uint32_t groupId) const
{
    QList<Tree_Item_Node> out;
    QTreeWidgetItem* group = GroupItem(long(groupId));
    // An unknown group, or one without a row, gives an empty list.
    for (int i = 0; group && i < group->childCount(); ++i) {
        Tree_Item_Node node;
        if (ItemNode(group->child(i), node))
            out << node;
    }
    return out;
}

QList<QTreeWidgetItem*> CDeviceTreeWidget::VideoGroupRows(uint32_t groupId) const
{
    // The rows themselves, not the store's item key: a dissolved group has
    // left the store before its rows go.
    QList<QTreeWidgetItem*> out;
    std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* item) {
        Tree_Item_Node node;
        if (ItemNode(item, node) && node.NodeType == NODE_VG_GROUP && node.ID == groupId) {
            out << item;
            // The walk does not go below a match, so no row in the list is a descendant of
            // another. The caller can therefore delete them one after the other without reaching a
            // row that is already gone.
            return;
        }
        for (int i = 0; i < item->childCount(); ++i)
            visit(item->child(i));
    };
    for (int i = 0; i < m_itemWidget->topLevelItemCount(); ++i)
        visit(m_itemWidget->topLevelItem(i));
    return out;
}

// Takes rows out of the tree for a whole video group or for one channel in it. The store's channel
// lists are not changed here; slot_DelVideoGroup does that for its own removals.
void CDeviceTreeWidget::RemoveVideoGroupRow(const Tree_Item_Node& node)
{
    if (node.NodeType == NODE_VG_GROUP) {
        for (QTreeWidgetItem* row : VideoGroupRows(node.ID))
            DeleteItem(row);
        return;
    }
    if (node.NodeType != NODE_VG_CHANNEL)
        return;
    for (QTreeWidgetItem* group : VideoGroupRows(node.Param)) {
        for (int i = group->childCount() - 1; i >= 0; --i) {
            Tree_Item_Node child;
            if (ItemNode(group->child(i), child) && child == node)
                DeleteItem(group->child(i));
        }
    }
}

void CDeviceTreeWidget::OnClickTreeItem(const QModelIndex& index)
{
    QTreeWidgetItem* item = SourceItem(index);
    Tree_Item_Node node;
    if (!item || !ItemNode(item, node) || !m_menuBuilder)
        return;
    if (node.NodeType != NODE_VG_GROUP && node.NodeType != NODE_GROUP) {
        DEVICE_INFO dev;
        // For any row other than a group, ID names a device. If the store no longer has it, no
        // menu opens.
        if (!CDataManager::Instance()->CopyDevice(int(node.ID), dev))
            return;
    }
    const QList<TreeMenuEntry> entries = m_menuBuilder(node);
    if (entries.isEmpty())
        return;
    QMenu menu;
    for (const TreeMenuEntry& e : entries) {
        QAction* action = menu.addAction(e.text);
        action->setData(e.code);
        if (e.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
    // The record is kept by value and the row by key, because events still run while the menu is
    // open and may delete the item. Onmenutriggered uses the key to check that the row is still
    // there.
    m_menuNode = node;
    m_menuItemKey = KeyOf(item);
    connect(&menu, &QMenu::triggered, this, &CDeviceTreeWidget::Onmenutriggered);
    if (m_menuRunner)
        m_menuRunner(&menu);
    else
        menu.exec(QCursor::pos());
    // Key 0 resolves to no row, so a trigger that arrives after the menu has closed does nothing.
    m_menuItemKey = 0;
}

void CDeviceTreeWidget::Onmenutriggered(QAction* action)
{
    // The row may have gone while its menu was open (a device deleted, a
    // device gone offline): then nothing happens.
    if (!action || !m_menuAction || !ItemOfKey(m_menuItemKey))
        return;
    const Tree_Item_Node node = m_menuNode;
    if (node.NodeType != NODE_GROUP && node.NodeType != NODE_VG_GROUP) {
        DEVICE_INFO dev;
        // The device is looked up again, since it may have left the store between the opening of
        // the menu and the choice.
        if (!CDataManager::Instance()->CopyDevice(int(node.ID), dev))
            return;
    }
    m_menuAction(action->data().toInt(), node);
}
