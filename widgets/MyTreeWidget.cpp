/*
 * Turns mouse input into a right-press signal or a drag of the current item. mousePressEvent
 * stores the point from which mouseMoveEvent measures, and StartDrag then packs the item's node
 * into a payload. The enter, move and drop handlers all give the answer of AcceptFromOtherTree.
 */
#include "widgets/MyTreeWidget.h"

#include "widgets/MyMimeData.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMouseEvent>

QMyTreeWidget::QMyTreeWidget(QWidget* parent)
    : QTreeWidget(parent)
{
    setAcceptDrops(true);
}

QMyTreeWidget::~QMyTreeWidget() = default;

void QMyTreeWidget::mousePressEvent(QMouseEvent* event)
{
    // The base call goes first because it makes the pressed item current, and both the signal
    // below and StartDrag rely on currentItem.
    QTreeView::mousePressEvent(event);
    if (event->buttons() == Qt::LeftButton) {
        m_dragStart = event->pos();
    } else if (event->buttons() == Qt::RightButton) {
        if (QTreeWidgetItem* item = currentItem())
            emit RclickDeviceTree(item, 0);
    }
}

void QMyTreeWidget::mouseMoveEvent(QMouseEvent* event)
{
    // The distance is the sum of both axes: with a start distance of 10, moving 6 across and 4
    // down is enough.
    if ((event->buttons() & Qt::LeftButton)
        && (event->pos() - m_dragStart).manhattanLength() >= QApplication::startDragDistance())
        StartDrag();
    QTreeView::mouseMoveEvent(event);
}

void QMyTreeWidget::StartDrag()
{
    QTreeWidgetItem* item = currentItem();
    if (!item)
        return;
    MyMimeData* payload = new MyMimeData;
    Tree_Item_Node node;
    if (ItemNode(item, node))
        payload->SetItemData(node);
    payload->setText(QStringLiteral("sssss"));
    QDrag* drag = new QDrag(this);
    const QIcon icon = item->icon(0);
    if (!icon.isNull())
        drag->setPixmap(icon.pixmap(25, 25, QIcon::Normal, QIcon::Off));
    drag->setMimeData(payload);
    drag->exec(Qt::MoveAction);
}

bool QMyTreeWidget::AcceptFromOtherTree(QDropEvent* event)
{
    // The source is null for a drag from another application, and the cast gives null for other
    // widgets, so both are refused, as is this tree's own drag.
    QMyTreeWidget* source = qobject_cast<QMyTreeWidget*>(event->source());
    if (source && source != this) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return true;
    }
    event->ignore();
    return false;
}

void QMyTreeWidget::dragEnterEvent(QDragEnterEvent* event)
{
    AcceptFromOtherTree(event);
}

void QMyTreeWidget::dragMoveEvent(QDragMoveEvent* event)
{
    AcceptFromOtherTree(event);
}

void QMyTreeWidget::dropEvent(QDropEvent* event)
{
    AcceptFromOtherTree(event);
}
