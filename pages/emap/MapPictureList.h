#pragma once
// The editor page's strip of map pictures. CMyListWidgetItem is one picture
// (it keeps the picture's IMG element of the page's map document);
// CListWidgetWithDrag starts its own drags and reports right presses. A drag
// carries the kit's payload (MyMimeData, "mydata") with a record of the kind
// NODE_MAP_PICTURE whose ID is the picture's id, and the picture name as its
// text: values only, never the entry's address. The drag runs through the
// runner the page gives (its ports), by default QDrag::exec. GUI thread only.

#include <QListWidget>
#include <QListWidgetItem>
#include <QPoint>

#include <functional>

class QDrag;
class TiXmlElement;

class CMyListWidgetItem : public QListWidgetItem
{
public:
    CMyListWidgetItem(const QIcon& icon, const QString& text, QListWidget* list = nullptr);
    ~CMyListWidgetItem() override;

    TiXmlElement* m_pElement = nullptr;
    // The picture id of the element (-1 without one).
    int PictureId() const;
};

class CListWidgetWithDrag : public QListWidget
{
    Q_OBJECT
public:
    using DragRunner = std::function<Qt::DropAction(QDrag* drag, Qt::DropActions allowed)>;

    explicit CListWidgetWithDrag(QWidget* parent = nullptr);
    ~CListWidgetWithDrag() override;

    void SetDragRunner(DragRunner runner) { m_runDrag = std::move(runner); }
    QPoint DragStartPos() const { return m_dragStartPos; }
    // Builds and runs the drag of the current entry (nothing without one).
    void StartDrag();

signals:
    void itemRclicked(CMyListWidgetItem* item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint m_dragStartPos;
    DragRunner m_runDrag;
};
