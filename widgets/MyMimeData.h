#pragma once
// MyMimeData: the kit's drag payload, shared by the device trees and the
// electronic map. It carries one Tree_Item_Node by value under its own format
// "mydata" (no address ever travels), and answers hasFormat for its own
// formats as well as for those of QMimeData. The drag that carries it owns it.
// Drop targets read it through ReadDroppedNode (widgets/TreeItemNode.h).

#include "widgets/TreeItemNode.h"

#include <QMimeData>
#include <QStringList>

class MyMimeData : public QMimeData
{
    Q_OBJECT
public:
    static const char* const kFormat; // "mydata"

    MyMimeData();
    ~MyMimeData() override;

    void SetItemData(const Tree_Item_Node& node);
    Tree_Item_Node ItemData() const { return m_node; }
    bool HasItemData() const { return m_bHasItem; }

    bool hasFormat(const QString& mimeType) const override;
    QStringList formats() const override;

protected:
    QVariant retrieveData(const QString& mimeType, QVariant::Type type) const override;

private:
    Tree_Item_Node m_node;
    bool m_bHasItem = false;
    QStringList m_formats;
};
