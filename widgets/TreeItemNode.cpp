/*
 * Stores a Tree_Item_Node in tree and model items as a QVariant, and gets it back from items,
 * indexes and drops. Registration with the meta type system underlies it all, so the functions
 * that make or read variants call it themselves. Both public drop readers share DroppedNodes,
 * which chooses between the two payload formats and returns copies.
 */
#include "widgets/TreeItemNode.h"

#include "widgets/MyMimeData.h"

#include <QDataStream>
#include <QMap>
#include <QMimeData>
#include <QModelIndex>
#include <QStandardItem>
#include <QTreeWidgetItem>
#include <QVector>

#include <mutex>

QDataStream& operator<<(QDataStream& out, const Tree_Item_Node& node)
{
    // Four fixed 32-bit values, 16 bytes in all; operator>> reads them in this same order, so the
    // two must change together.
    out << quint32(node.NodeType) << quint32(node.ID) << quint32(node.ChannelNo) << quint32(node.Param);
    return out;
}

QDataStream& operator>>(QDataStream& in, Tree_Item_Node& node)
{
    // Read into locals first, so a stream that ends early cannot leave the record half filled. The
    // zero record it then gives equals a real one for group 0, so only the stream's status tells
    // them apart.
    quint32 type = 0, id = 0, channel = 0, param = 0;
    in >> type >> id >> channel >> param;
    if (in.status() == QDataStream::Ok) {
        node.NodeType = type;
        node.ID = id;
        node.ChannelNo = channel;
        node.Param = param;
    } else {
        node = Tree_Item_Node();
    }
    return in;
}

bool operator==(const Tree_Item_Node& a, const Tree_Item_Node& b)
{
    return a.NodeType == b.NodeType && a.ID == b.ID && a.ChannelNo == b.ChannelNo && a.Param == b.Param;
}

void RegisterTreeItemNodeType()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<Tree_Item_Node>("Tree_Item_Node");
        qRegisterMetaTypeStreamOperators<Tree_Item_Node>("Tree_Item_Node");
    });
}

QVariant TreeNodeVariant(const Tree_Item_Node& node)
{
    RegisterTreeItemNodeType();
    return QVariant::fromValue(node);
}

bool TreeNodeFromVariant(const QVariant& value, Tree_Item_Node& node)
{
    RegisterTreeItemNodeType();
    // Asks for the exact type, not a convertible one: an empty variant or one of another type
    // returns false and leaves node untouched.
    if (value.userType() != qMetaTypeId<Tree_Item_Node>())
        return false;
    node = value.value<Tree_Item_Node>();
    return true;
}

void SetItemNode(QTreeWidgetItem* item, const Tree_Item_Node& node)
{
    if (item)
        item->setData(0, kTreeNodeRole, TreeNodeVariant(node));
}

void SetItemNode(QStandardItem* item, const Tree_Item_Node& node)
{
    if (item)
        item->setData(TreeNodeVariant(node), kTreeNodeRole);
}

bool ItemNode(const QTreeWidgetItem* item, Tree_Item_Node& node)
{
    return item && TreeNodeFromVariant(item->data(0, kTreeNodeRole), node);
}

bool IndexNode(const QModelIndex& index, Tree_Item_Node& node)
{
    if (!index.isValid())
        return false;
    // An index in any column will do: column 3 of a row reads the record from column 0 of that
    // row.
    return TreeNodeFromVariant(index.sibling(index.row(), 0).data(kTreeNodeRole), node);
}

namespace {

// Every record a drop of this process carries, in order (at most one for
// the kit's own payload); stops at the first when firstOnly.
QVector<Tree_Item_Node> DroppedNodes(const QMimeData* data, const QObject* source, bool firstOnly)
{
    QVector<Tree_Item_Node> nodes;
    // A drag from another process has no source here; its payload is not read.
    if (!data || !source)
        return nodes;
    // Must come before the roles are streamed in: QVariant finds a custom type by its registered
    // name and loads it through its stream operators.
    RegisterTreeItemNodeType();
    const QString itemFormat = QStringLiteral("application/x-qabstractitemmodeldatalist");
    // The kit's payload holds the first row only; the item-view format, when
    // a model adds it, every row.
    if (const MyMimeData* own = qobject_cast<const MyMimeData*>(data)) {
        // For a drag of three rows that carries both formats, a firstOnly call returns the kit's
        // single record here, while a call for all goes on to the item-view list. Without that
        // list, the single record answers both.
        if (own->HasItemData() && (firstOnly || !data->hasFormat(itemFormat))) {
            nodes.append(own->ItemData());
            return nodes;
        }
    }
    if (!data->hasFormat(itemFormat))
        return nodes;
    QByteArray encoded = data->data(itemFormat);
    QDataStream stream(&encoded, QIODevice::ReadOnly);
    while (!stream.atEnd()) {
        int row = 0, column = 0;
        QMap<int, QVariant> roles;
        stream >> row >> column >> roles;
        // An entry that fails to read is dropped whole, before its roles are looked at.
        if (stream.status() != QDataStream::Ok)
            return firstOnly ? QVector<Tree_Item_Node>() : nodes;
        const auto it = roles.constFind(kTreeNodeRole);
        Tree_Item_Node node;
        if (it != roles.constEnd() && TreeNodeFromVariant(it.value(), node)) {
            // Every column of a row may carry the role: one record a row.
            if (!nodes.isEmpty() && nodes.back() == node)
                continue;
            // Only the last record kept is compared, so entries A, A, B, A give A, B, A; equal
            // records that follow each other count as one.
            nodes.append(node);
            if (firstOnly)
                break;
        }
    }
    return nodes;
}

} // namespace

bool ReadDroppedNode(const QMimeData* data, const QObject* source, Tree_Item_Node& node)
{
    const QVector<Tree_Item_Node> nodes = DroppedNodes(data, source, true);
    if (nodes.isEmpty())
        return false;
    // Written only on success; after a false return the caller's node is as it was.
    node = nodes.front();
    return true;
}

QVector<Tree_Item_Node> ReadDroppedNodes(const QMimeData* data, const QObject* source)
{
    return DroppedNodes(data, source, false);
}
