#pragma once
// CMyTreeForChTour: the remote-channel list of the TV-wall page's channel
// tour. Camera channels are dropped into it from a device tree: every record
// the drag carries is handed on through itemDroped, in order; the list adds
// no rows itself. Drops are read through the kit's one reader (values of this
// process only). While drops are off (no read answer yet, or the last one
// failed) a drop is refused with a prompt through the list's prompt port.
// GUI thread only.

#include <QTreeWidget>

class QMimeData;

#include "pages/shell/PagePorts.h"
#include "widgets/TreeItemNode.h"

class CMyTreeForChTour : public QTreeWidget
{
    Q_OBJECT
public:
    explicit CMyTreeForChTour(QWidget* parent = nullptr);

    void SetAskPort(AskPort ask) { m_ask = std::move(ask); }
    // The drop of a drag's records (source: the drag's source, null for a
    // drag from another process): true when the drop is taken.
    bool DropChannels(const QMimeData* data, const QObject* source);
    bool m_bDropEnabled = false;

signals:
    // The node lives for the emission only.
    void itemDroped(Tree_Item_Node* node);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    AskPort m_ask;
};
