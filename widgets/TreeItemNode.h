#pragma once
// Tree_Item_Node: what an item of a device tree or device model stands for
// (a group, a device, a channel, a video group or a channel of one). Items
// keep the record by value in column 0 under the role Qt::UserRole + 1 (33);
// handlers read it from there and never parse item texts.
//
// Drags carry the record by value too, never an address: the kit's own
// payload MyMimeData ("mydata") and the standard item-view format both hold
// its four fields. Drop targets read a dropped record only through
// ReadDroppedNode, which accepts drags of this process alone.

#include <QMetaType>
#include <QVariant>
#include <QVector>

#include <cstdint>

class QMimeData;
class QModelIndex;
class QObject;
class QStandardItem;
class QTreeWidgetItem;

enum TreeNodeKind {
    NODE_GROUP = 0,        // a group (area) of the device tree
    NODE_DEVICE = 1,       // a device
    NODE_CHANNEL = 2,      // a video channel (in per-page models also an alarm channel, see Param)
    NODE_ALARM_OUT = 3,    // an alarm-output channel (live-view tree)
    NODE_VG_GROUP = 4,     // a video group
    NODE_VG_CHANNEL = 5,   // a channel placed in a video group
    NODE_MAP_PICTURE = 6   // a picture of the electronic map (ID: its picture id)
};

// The role under which items keep their record.
constexpr int kTreeNodeRole = Qt::UserRole + 1;

struct Tree_Item_Node {
    uint32_t NodeType = 0;   // TreeNodeKind
    uint32_t ID = 0;         // group id (kinds 0, 4), else the device id
    uint32_t ChannelNo = 0;  // 0-based channel (kinds 2, 3, 5), else 0
    uint32_t Param = 0;      // kind 3: alarm output on; kind 5: the video group;
                             // kind 2 in per-page models: 1 video, 0 alarm channel
};
static_assert(sizeof(Tree_Item_Node) == 16, "four 32-bit fields");

bool operator==(const Tree_Item_Node& a, const Tree_Item_Node& b);
inline bool operator!=(const Tree_Item_Node& a, const Tree_Item_Node& b) { return !(a == b); }

Q_DECLARE_METATYPE(Tree_Item_Node)

class QDataStream;
// The four fields in order; a short stream reads as a zero record.
QDataStream& operator<<(QDataStream& out, const Tree_Item_Node& node);
QDataStream& operator>>(QDataStream& in, Tree_Item_Node& node);

// Registers the record with Qt's meta types and its stream operators, so the
// standard item-view drag format can carry it. Safe to call more than once.
void RegisterTreeItemNodeType();

// The record as an item value (for the role above).
QVariant TreeNodeVariant(const Tree_Item_Node& node);
// Reads the record from an item value; false when it holds none.
bool TreeNodeFromVariant(const QVariant& value, Tree_Item_Node& node);

// Writing and reading the record of an item.
void SetItemNode(QTreeWidgetItem* item, const Tree_Item_Node& node);
void SetItemNode(QStandardItem* item, const Tree_Item_Node& node);
bool ItemNode(const QTreeWidgetItem* item, Tree_Item_Node& node);
bool IndexNode(const QModelIndex& index, Tree_Item_Node& node);

// The one reader of dropped records. data: the drop's payload; source: the
// drop event's source (QDropEvent::source(), null for a drag from another
// process). A copy of the first record the payload carries, or false when the
// drag comes from outside this process or carries no record. Reads both the
// kit's "mydata" payload and the standard item-view format.
bool ReadDroppedNode(const QMimeData* data, const QObject* source, Tree_Item_Node& node);
// The same reader for a drag of several rows: a copy of every record, in
// the order the payload carries them (one a row); empty when the drag comes
// from outside this process or carries none. A payload that breaks off
// keeps the records read before the break.
QVector<Tree_Item_Node> ReadDroppedNodes(const QMimeData* data, const QObject* source);
