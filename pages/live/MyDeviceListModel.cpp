/*
 * Keeps a tree of groups, their devices and the rows below these, each row carrying a
 * Tree_Item_Node that says what it stands for. The base class finds, adds, moves and removes rows
 * according to the records in CDataManager; the two concrete models supply the device rows and
 * what hangs below them. Build fills the tree once, and later changes arrive through the slots,
 * which look rows up by id. Group rows are made when a device needs them and go once a removal
 * leaves them empty, except for the top group m_top.
 */
#include "pages/live/MyDeviceListModel.h"

#include "adapters/common/AdapterInterface.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "device/ConfigureHandle.h"
#include "pages/live/DeviceTreeData.h"
#include "pages/shell/PageWiring.h"
#include "widgets/MyMimeData.h"

#include <QMimeData>
#include <QPointer>

#include <memory>

#include <vector>

namespace {

CMyDeviceListModel* g_model = nullptr;
// Not owned. The QPointer turns null when the source is destroyed, so a model made later finds no
// source instead of a dangling pointer.
QPointer<QObject> g_changeSource;

} // namespace

// ---- the common part -----------------------------------------------------------------------------

void CDeviceListModelBase::SetChangeSource(QObject* source)
{
    g_changeSource = source;
}

QObject* CDeviceListModelBase::ChangeSource()
{
    return g_changeSource.data();
}

CDeviceListModelBase::CDeviceListModelBase(QObject* parent)
    : QStandardItemModel(parent)
{
    RegisterTreeItemNodeType();
    setColumnCount(1);
    CConfigureHandle* configure = CConfigureHandle::Instance();
    connect(configure, &CConfigureHandle::sig_RefreshChannelName, this, &CDeviceListModelBase::slot_RefreshChannelName);
    connect(configure, &CConfigureHandle::sig_deviceLogined, this, &CDeviceListModelBase::slot_DeviceLogined);
}

CDeviceListModelBase::~CDeviceListModelBase() = default;

// Refuses removal through the model interface, such as a view asks for after a move by dragging.
// The class's own removals therefore call QStandardItemModel::removeRows by its qualified name or
// go through the parent item; a plain removeRows on the model would end up here and do nothing.
bool CDeviceListModelBase::removeRows(int, int, const QModelIndex&)
{
    return false;
}

QStringList CDeviceListModelBase::mimeTypes() const
{
    return {QStringLiteral("application/x-qabstractitemmodeldatalist")};
}

// The node is taken from the first index alone, while the standard formats describe all the
// indexes. They are copied over because the result has to be a MyMimeData; the standard object is
// then freed, and the caller owns what is returned.
QMimeData* CDeviceListModelBase::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    std::unique_ptr<QMimeData> standard(QAbstractItemModel::mimeData(indexes));
    auto* data = new MyMimeData;
    Tree_Item_Node node;
    if (IndexNode(indexes.first(), node))
        data->SetItemData(node);
    if (standard) {
        for (const QString& format : standard->formats())
            data->setData(format, standard->data(format));
    }
    return data;
}

bool CDeviceListModelBase::NodeOf(const QStandardItem* item, Tree_Item_Node& node)
{
    return item && TreeNodeFromVariant(item->data(kTreeNodeRole), node);
}

// Sets the defaults of a row: not editable, no drops, draggable only as a channel. Callers that
// want something else must set it after this call, as both NewDeviceItem versions do. With a null
// letter kClassRole isn't set here.
QStandardItem* CDeviceListModelBase::NewItem(const QString& text, const Tree_Item_Node& node, int iconRow,
                                             const char* letter)
{
    auto* item = new QStandardItem(text);
    SetItemNode(item, node);
    item->setIcon(CAppContext::Instance()->TreeIcon(iconRow, 0));
    item->setEditable(false);
    item->setDragEnabled(node.NodeType == NODE_CHANNEL);
    item->setDropEnabled(false);
    if (ClassLetters() && letter)
        item->setData(QString::fromLatin1(letter), kClassRole);
    PrepareItem(item, node);
    return item;
}

// Searches depth first. A row that isn't a group ends its branch at once, so devices and their
// channels aren't walked, and a device that happens to have the same number as the group can't
// match.
QStandardItem* CDeviceListModelBase::FindGroupBelow(QStandardItem* from, int groupId) const
{
    Tree_Item_Node node;
    if (!NodeOf(from, node) || node.NodeType != NODE_GROUP)
        return nullptr;
    if (node.ID == uint32_t(groupId))
        return from;
    for (int r = 0; r < from->rowCount(); ++r)
        if (QStandardItem* hit = FindGroupBelow(from->child(r), groupId))
            return hit;
    return nullptr;
}

QStandardItem* CDeviceListModelBase::FindGroupItem(int groupId) const
{
    // Data files may hold more than one root group: each is a top-level row.
    for (int r = 0; r < rowCount(); ++r)
        if (QStandardItem* hit = FindGroupBelow(item(r), groupId))
            return hit;
    return nullptr;
}

QStandardItem* CDeviceListModelBase::FindDeviceItem(int deviceId, int groupId) const
{
    DEVICE_INFO dev;
    // The stored record decides the group; the groupId passed in counts only when the device is no
    // longer in the store. Since just that group's direct rows are searched, a device still shown
    // under its former group isn't found here.
    if (CDataManager::Instance()->CopyDevice(deviceId, dev))
        groupId = dev.OrgID;
    QStandardItem* group = FindGroupItem(groupId);
    if (!group)
        return nullptr;
    for (int r = 0; r < group->rowCount(); ++r) {
        Tree_Item_Node node;
        if (NodeOf(group->child(r), node) && node.NodeType == NODE_DEVICE && node.ID == uint32_t(deviceId))
            return group->child(r);
    }
    return nullptr;
}

QStandardItem* CDeviceListModelBase::FindDeviceBelow(QStandardItem* group, int deviceId) const
{
    for (int r = 0; r < group->rowCount(); ++r) {
        QStandardItem* child = group->child(r);
        Tree_Item_Node node;
        if (!NodeOf(child, node))
            continue;
        if (node.NodeType == NODE_DEVICE && node.ID == uint32_t(deviceId))
            return child;
        // Groups only: a device's rows are its channels.
        if (node.NodeType == NODE_GROUP)
            if (QStandardItem* hit = FindDeviceBelow(child, deviceId))
                return hit;
    }
    return nullptr;
}

QStandardItem* CDeviceListModelBase::FindDeviceItemAnywhere(int deviceId) const
{
    for (int r = 0; r < rowCount(); ++r)
        if (QStandardItem* hit = FindDeviceBelow(item(r), deviceId))
            return hit;
    return nullptr;
}

// Returns the group's row, creating the rows of its chain that are missing. The chain is walked
// from the outer group inwards: the first is looked for in the whole tree, each later one only
// among the rows of the one before. With a chain of A, B, C where A and B exist, only C is made,
// below B. The result is null when GroupChain fails or yields no group.
QStandardItem* CDeviceListModelBase::GroupChainItem(int groupId)
{
    std::vector<ORG_INFO> chain;
    if (!DeviceTreeData::GroupChain(groupId, chain))
        return nullptr;
    QStandardItem* parent = nullptr;
    for (const ORG_INFO& org : chain) {
        QStandardItem* item = parent ? nullptr : FindGroupItem(org.ID);
        if (parent) {
            for (int r = 0; r < parent->rowCount() && !item; ++r) {
                Tree_Item_Node node;
                if (NodeOf(parent->child(r), node) && node.NodeType == NODE_GROUP && node.ID == uint32_t(org.ID))
                    item = parent->child(r);
            }
        }
        if (!item) {
            Tree_Item_Node node;
            node.NodeType = NODE_GROUP;
            node.ID = uint32_t(org.ID);
            // The length is limited to the array's size, so a name that fills OrgName without a
            // terminating zero isn't read past its end.
            item = NewItem(QString::fromUtf8(org.OrgName, int(strnlen(org.OrgName, sizeof(org.OrgName)))), node, 0,
                           "R");
            if (parent) {
                parent->appendRow(item);
            } else {
                appendRow(item);
                if (!m_top)
                    m_top = item;
            }
        }
        parent = item;
    }
    return parent;
}

void CDeviceListModelBase::AddDeviceItem(const DEVICE_INFO& dev)
{
    if (!Lists(dev) || FindDeviceItem(dev.ID, dev.OrgID))
        return;
    QStandardItem* group = GroupChainItem(dev.OrgID);
    if (!group)
        return;
    QStandardItem* item = NewDeviceItem(dev);
    // The rows below the device are added before it joins its group, so an attached view sees a
    // single insertion with the device already complete.
    AppendChannelRows(item, dev);
    group->appendRow(item);
}

void CDeviceListModelBase::Build()
{
    CDataManager* store = CDataManager::Instance();
    // The walk through the store is finished, and each record released, before any row is built. A
    // device that disappears in between fails CopyDevice and is left out.
    std::vector<int> ids;
    for (DEVICE_INFO* d = store->FirstDevice(); d; d = store->NextDevice()) {
        ids.push_back(d->ID);
        d->Release();
    }
    for (int id : ids) {
        DEVICE_INFO dev;
        if (store->CopyDevice(id, dev))
            AddDeviceItem(dev);
    }
}

void CDeviceListModelBase::RemoveItem(QStandardItem* item)
{
    if (!item)
        return;
    // m_top has to be cleared before the removal deletes the item; afterwards the first remaining
    // top-level row takes its place. Pointers to the item or to anything below it are invalid from
    // then on.
    if (item == m_top)
        m_top = nullptr;
    QStandardItem* parent = item->parent();
    if (parent)
        parent->removeRow(item->row()); // the base class's removal: the item goes with its rows
    else
        QStandardItemModel::removeRows(item->row(), 1);
    if (!m_top && rowCount() > 0)
        m_top = QStandardItemModel::item(0);
}

void CDeviceListModelBase::RemoveAll()
{
    QStandardItemModel::removeRows(0, rowCount());
    m_top = nullptr;
}

// Climbs from the item for as long as each parent is a group that holds nothing else, and returns
// the highest such group, or null if there is none. It must run before the item is removed,
// because a count of 1 stands for the item itself. With m_top A holding B, B holding only C and C
// only the device, the result is B: removing it takes C and the device along, and A stays.
QStandardItem* CDeviceListModelBase::EmptiedGroup(QStandardItem* item) const
{
    QStandardItem* highest = nullptr;
    for (QStandardItem* p = item ? item->parent() : nullptr; p; p = p->parent()) {
        Tree_Item_Node node;
        if (!NodeOf(p, node) || node.NodeType != NODE_GROUP || p == m_top || p->rowCount() != 1)
            break;
        highest = p;
    }
    return highest;
}

void CDeviceListModelBase::RemoveWithEmptiedGroups(QStandardItem* item)
{
    QStandardItem* emptied = EmptiedGroup(item);
    RemoveItem(emptied ? emptied : item);
}

// Brings the device's place in line with its record and returns its row, or null when this model
// doesn't list it or no row could be made. A row under another group is removed and built anew,
// since AddDeviceItem checks only the record's group and would leave the device listed twice. Row
// pointers held from before the call may be invalid.
QStandardItem* CDeviceListModelBase::PlaceDevice(const DEVICE_INFO& dev)
{
    QStandardItem* item = FindDeviceItem(dev.ID, dev.OrgID);
    if (!item) {
        // Under another group than its record's, or not at all.
        if (QStandardItem* elsewhere = FindDeviceItemAnywhere(dev.ID))
            RemoveWithEmptiedGroups(elsewhere);
    } else if (!Lists(dev)) {
        RemoveWithEmptiedGroups(item);
        return nullptr;
    }
    if (!Lists(dev))
        return nullptr;
    if (!item) {
        AddDeviceItem(dev);
        item = FindDeviceItem(dev.ID, dev.OrgID);
    }
    return item;
}

void CDeviceListModelBase::slot_AddDevice(long id)
{
    DEVICE_INFO dev;
    if (CDataManager::Instance()->CopyDevice(int(id), dev))
        AddDeviceItem(dev);
}

void CDeviceListModelBase::slot_DelDevice(long id, long group)
{
    QStandardItem* item = FindDeviceItem(int(id), int(group));
    if (!item)
        return;
    RemoveWithEmptiedGroups(item);
}

void CDeviceListModelBase::slot_UpDateDevice(long id)
{
    DEVICE_INFO dev;
    if (!CDataManager::Instance()->CopyDevice(int(id), dev))
        return;
    QStandardItem* item = PlaceDevice(dev);
    if (!item)
        return;
    if (ClassLetters()) {
        const QString letter = QLatin1String(dev.DevType == 4 ? "D" : "E");
        if (item->data(kClassRole).toString() != letter)
            item->setData(letter, kClassRole);
    }
    if (item->rowCount() != ExpectedChildRows(dev)) {
        // This is QStandardItem's removeRows, not the model's, so the model's refusal doesn't
        // apply.
        item->removeRows(0, item->rowCount());
        AppendChannelRows(item, dev);
    }
    const QString text = DeviceTreeData::DeviceText(dev);
    if (item->text() != text)
        item->setText(text);
}

void CDeviceListModelBase::slot_RefreshChannelName(long id)
{
    DEVICE_INFO dev;
    if (!CDataManager::Instance()->CopyDevice(int(id), dev))
        return;
    QStandardItem* item = FindDeviceItem(int(id), dev.OrgID);
    if (!item)
        return;
    VG_CHANNELNAME_CFG names;
    const bool cached = DeviceTreeData::CachedNames(int(id), names);
    for (int r = 0; r < item->rowCount(); ++r) {
        Tree_Item_Node node;
        // Alarm inputs are numbered from 0 just like video channels, so without this test they
        // would be given the video channels' names.
        if (!NodeOf(item->child(r), node) || !IsVideoRow(node))
            continue;
        item->child(r)->setText(
            DeviceTreeData::ChannelName(cached ? &names : nullptr, int(node.ChannelNo), "Playback.Channel"));
    }
}

void CDeviceListModelBase::slot_DeviceLogined(long id)
{
    // The rows come first, as a login may change the channel count and so replace them; the names
    // are then set on the rows that remain.
    slot_UpDateDevice(id);
    slot_RefreshChannelName(id);
}

void CDeviceListModelBase::slot_DelGroup(long id)
{
    QStandardItem* item = FindGroupItem(int(id));
    if (!item)
        return;
    // If the parents hold nothing but this group, they go with it. Otherwise m_top loses only the
    // rows below it and keeps its own, while any other group is removed whole. m_top is a
    // top-level row without a parent, so the first case can't arise for it.
    if (QStandardItem* emptied = EmptiedGroup(item)) {
        RemoveItem(emptied);
    } else if (item == m_top) {
        item->removeRows(0, item->rowCount());
    } else {
        RemoveItem(item);
    }
}

void CDeviceListModelBase::slot_UpDateGroup(long id)
{
    QStandardItem* item = FindGroupItem(int(id));
    ORG_INFO org;
    if (item && CDataManager::Instance()->GetGroup(int(id), org) == 0)
        item->setText(QString::fromUtf8(org.OrgName, int(strnlen(org.OrgName, sizeof(org.OrgName)))));
}

// ---- the process-wide model ----------------------------------------------------------------------

CMyDeviceListModel* CMyDeviceListModel::Instance()
{
    if (!g_model)
        g_model = new CMyDeviceListModel;
    return g_model;
}

void CMyDeviceListModel::DestroyInstance()
{
    delete g_model;
    // The reset lets a later Instance() build a new model; pointers obtained before this call are
    // invalid.
    g_model = nullptr;
}

CMyDeviceListModel::CMyDeviceListModel(QObject* parent)
    : CDeviceListModelBase(parent)
{
    // Build relies on NewDeviceItem and AppendChannelRows of this class, which virtual calls from
    // the base constructor wouldn't reach yet.
    Build();
}

CMyDeviceListModel::~CMyDeviceListModel()
{
    RemoveAll();
}

QStandardItem* CMyDeviceListModel::NewDeviceItem(const DEVICE_INFO& dev)
{
    Tree_Item_Node node;
    node.NodeType = NODE_DEVICE;
    node.ID = uint32_t(dev.ID);
    QStandardItem* item = NewItem(DeviceTreeData::DeviceText(dev), node, 1, dev.DevType == 4 ? "D" : "E");
    item->setEditable(true);
    item->setDragEnabled(false);
    return item;
}

void CMyDeviceListModel::AppendChannelRows(QStandardItem* deviceItem, const DEVICE_INFO& dev)
{
    VG_CHANNELNAME_CFG names;
    const bool cached = DeviceTreeData::CachedNames(dev.ID, names);
    // A negative count gives no rows and one of 2000 gives 1024. ExpectedChildRows has to use the
    // same limits, or slot_UpDateDevice would rebuild the rows on every update.
    const int count = qBound(0, dev.TotalChannel, 1024);
    for (int n = 0; n < count; ++n) {
        Tree_Item_Node node;
        node.NodeType = NODE_CHANNEL;
        node.ID = uint32_t(dev.ID);
        node.ChannelNo = uint32_t(n);
        deviceItem->appendRow(NewItem(DeviceTreeData::ChannelName(cached ? &names : nullptr, n, "Channel"), node, 2, "C"));
    }
}

int CMyDeviceListModel::ExpectedChildRows(const DEVICE_INFO& dev) const
{
    return qBound(0, dev.TotalChannel, 1024);
}

// ---- the per-page model --------------------------------------------------------------------------

CMyDeviceListModeModel::CMyDeviceListModeModel(uint32_t mode, QObject* parent)
    : CDeviceListModelBase(parent), m_mode(mode)
{
    // The source is looked up only here, so SetChangeSource must come before the model is made. A
    // model made without one isn't connected to the add, delete and update signals.
    if (QObject* source = ChangeSource()) {
        PageWiring::Connect(source, "sig_AddDevice(long)", this, "slot_AddDevice(long)");
        PageWiring::Connect(source, "sig_DelDevice(long,long)", this, "slot_DelDevice(long,long)");
        PageWiring::Connect(source, "sig_UpdateDevice(long)", this, "slot_UpDateDevice(long)");
    }
    Build();
}

CMyDeviceListModeModel::~CMyDeviceListModeModel()
{
    RemoveAll();
}

// Type 4 devices depend on LIST_TYPE4_DEVICES alone; others need LIST_OTHER_DEVICES or
// LIST_VIDEO_CHANNELS. LIST_ALARM_INPUTS lists no device by itself and only adds rows below those
// listed.
bool CMyDeviceListModeModel::Lists(const DEVICE_INFO& dev) const
{
    if (dev.DevType == 4)
        return (m_mode & LIST_TYPE4_DEVICES) != 0;
    return (m_mode & (LIST_OTHER_DEVICES | LIST_VIDEO_CHANNELS)) != 0;
}

QStandardItem* CMyDeviceListModeModel::NewDeviceItem(const DEVICE_INFO& dev)
{
    Tree_Item_Node node;
    node.NodeType = NODE_DEVICE;
    node.ID = uint32_t(dev.ID);
    QStandardItem* item = NewItem(DeviceTreeData::DeviceText(dev), node, 1, nullptr);
    item->setDragEnabled(true);
    return item;
}

void CMyDeviceListModeModel::AppendChannelRows(QStandardItem* deviceItem, const DEVICE_INFO& dev)
{
    if (m_mode & LIST_VIDEO_CHANNELS) {
        VG_CHANNELNAME_CFG names;
        const bool cached = DeviceTreeData::CachedNames(dev.ID, names);
        const int count = qBound(0, dev.TotalChannel, 1024);
        for (int n = 0; n < count; ++n) {
            Tree_Item_Node node;
            node.NodeType = NODE_CHANNEL;
            node.ID = uint32_t(dev.ID);
            node.ChannelNo = uint32_t(n);
            // Video and alarm rows share the node type, the device ID and numbering from 0, so
            // only Param, 1 here and 0 below, tells channel 0 from alarm input 0.
            node.Param = 1;
            deviceItem->appendRow(
                NewItem(DeviceTreeData::ChannelName(cached ? &names : nullptr, n, "Channel"), node, 2, nullptr));
        }
    }
    if (m_mode & LIST_ALARM_INPUTS) {
        const QString alarm = Tr("AlarmChannel");
        const int count = qBound(0, dev.AlarmChannel, 1024);
        for (int n = 0; n < count; ++n) {
            Tree_Item_Node node;
            node.NodeType = NODE_CHANNEL;
            node.ID = uint32_t(dev.ID);
            node.ChannelNo = uint32_t(n);
            node.Param = 0;
            deviceItem->appendRow(NewItem(QStringLiteral("%1%2").arg(alarm).arg(n + 1), node, 5, nullptr));
        }
    }
}

// Must count exactly what AppendChannelRows adds. With both flags set, 16 video channels and 4
// alarm inputs make 20 rows; with neither, a listed device has none.
int CMyDeviceListModeModel::ExpectedChildRows(const DEVICE_INFO& dev) const
{
    int rows = 0;
    if (m_mode & LIST_VIDEO_CHANNELS)
        rows += qBound(0, dev.TotalChannel, 1024);
    if (m_mode & LIST_ALARM_INPUTS)
        rows += qBound(0, dev.AlarmChannel, 1024);
    return rows;
}
