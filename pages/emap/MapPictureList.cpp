/*
 * Turns entries of the picture list into drags and reports right presses on them. A left press
 * stores its position, moves compare against it, and once far enough StartDrag packs the current
 * entry's id and name and runs the drag.
 */
#include "pages/emap/MapPictureList.h"

#include "pages/emap/MapFile.h"
#include "widgets/MyMimeData.h"

#include <QApplication>
#include <QDrag>
#include <QMouseEvent>

#include <tinyxml.h>

CMyListWidgetItem::CMyListWidgetItem(const QIcon& icon, const QString& text, QListWidget* list)
    : QListWidgetItem(icon, text, list, QListWidgetItem::Type)
{
}

CMyListWidgetItem::~CMyListWidgetItem() = default;

int CMyListWidgetItem::PictureId() const
{
    qint64 id = -1;
    // The range keeps the conversion to int exact; an id outside it counts as none.
    if (!MapFile::ReadNumber(m_pElement, "id", 0, INT_MAX, &id))
        return -1;
    return int(id);
}

CListWidgetWithDrag::CListWidgetWithDrag(QWidget* parent)
    : QListWidget(parent)
    , m_dragStartPos(0, 0)
{
}

CListWidgetWithDrag::~CListWidgetWithDrag() = default;

void CListWidgetWithDrag::mousePressEvent(QMouseEvent* event)
{
    // The base handler goes first, as it makes the entry under the mouse the current one, which is
    // read below.
    QListWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_dragStartPos = event->pos();
    } else if (event->button() == Qt::RightButton) {
        if (CMyListWidgetItem* item = dynamic_cast<CMyListWidgetItem*>(currentItem()))
            emit itemRclicked(item);
    }
}

void CListWidgetWithDrag::mouseMoveEvent(QMouseEvent* event)
{
    // Counts both directions together: 6 across and 5 down make 11. Shorter moves remain part of a
    // click.
    if ((event->buttons() & Qt::LeftButton)
        && (event->pos() - m_dragStartPos).manhattanLength() >= QApplication::startDragDistance()) {
        StartDrag();
    }
    QListWidget::mouseMoveEvent(event);
}

void CListWidgetWithDrag::StartDrag()
{
    CMyListWidgetItem* item = dynamic_cast<CMyListWidgetItem*>(currentItem());
    if (!item)
        return;
    MyMimeData* data = new MyMimeData;
    data->setText(item->text());
    Tree_Item_Node node;
    node.NodeType = NODE_MAP_PICTURE;
    const int id = item->PictureId();
    node.ID = id >= 0 ? uint32_t(id) : 0;
    // Without a usable id only the name travels, so a receiver finds no picture record.
    if (id >= 0)
        data->SetItemData(node);
    QDrag* drag = new QDrag(this);
    if (!item->icon().isNull())
        drag->setPixmap(item->icon().pixmap(QSize(25, 25)));
    // The drag takes ownership of data.
    drag->setMimeData(data);
    if (m_runDrag)
        m_runDrag(drag, Qt::MoveAction);
    else
        drag->exec(Qt::MoveAction);
}
