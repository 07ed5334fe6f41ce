#include "pages/plans/MyTreeForChTour.h"

#include "widgets/KitText.h"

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
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void CMyTreeForChTour::dragMoveEvent(QDragMoveEvent* event)
{
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void CMyTreeForChTour::dropEvent(QDropEvent* event)
{
    if (!m_bDropEnabled) {
        if (m_ask)
            m_ask(KitText("Tip.Please select a channel!"), KitText("Prompt"), true, 0);
        event->ignore();
        return;
    }
    const QVector<Tree_Item_Node> nodes = ReadDroppedNodes(event->mimeData(), event->source());
    if (nodes.isEmpty()) {
        event->ignore();
        return;
    }
    for (Tree_Item_Node node : nodes) {
        if (node.ID == 0)
            break;
        emit itemDroped(&node);
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}
