/*
 * Takes channel drops and passes their records on as signals. A drag is checked for readable
 * records on entry, and on the drop DropChannels reads them again and emits them one by one.
 */
#include "pages/plans/MyTreeForChTour.h"

#include "core/Tr.h"
#include "pages/plans/TVWallTypes.h"

#include <QDropEvent>
#include <QMimeData>

CMyTreeForChTour::CMyTreeForChTour(QWidget* parent) : QTreeWidget(parent)
{
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

void CMyTreeForChTour::dragEnterEvent(QDragEnterEvent* event)
{
    if (ReadDroppedNodes(event->mimeData(), event->source()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(WallDropAction(event->possibleActions()));
    event->accept();
}

void CMyTreeForChTour::dragMoveEvent(QDragMoveEvent* event)
{
    // The records are not read again here, because dragEnterEvent has already refused drags
    // without any.
    event->setDropAction(WallDropAction(event->possibleActions()));
    event->accept();
}

void CMyTreeForChTour::dropEvent(QDropEvent* event)
{
    if (!DropChannels(event->mimeData(), event->source())) {
        event->ignore();
        return;
    }
    event->setDropAction(WallDropAction(event->possibleActions()));
    event->accept();
}

bool CMyTreeForChTour::DropChannels(const QMimeData* data, const QObject* source)
{
    if (!m_bDropEnabled) {
        if (m_ask)
            m_ask(Tr("Tip.Please select a channel!"), Tr("Prompt"), true, 0);
        return false;
    }
    const QVector<Tree_Item_Node> nodes = ReadDroppedNodes(data, source);
    if (nodes.isEmpty())
        return false;
    for (Tree_Item_Node node : nodes) {
        // A record with ID 0 ends the list: IDs 7, 9, 0, 4 emit 7 and 9, and the drop still counts
        // as taken.
        if (node.ID == 0)
            break;
        emit itemDroped(&node);
    }
    return true;
}
