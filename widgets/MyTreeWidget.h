#pragma once
// QMyTreeWidget: the tree widget under the device trees. A right press
// reports the current item (RclickDeviceTree); a left drag that has moved the
// platform's start distance drags the current item's record (MyMimeData,
// move action only). It accepts drops only from another QMyTreeWidget of this
// process and changes nothing on a drop. GUI thread only.

#include <QPoint>
#include <QTreeWidget>

class QMyTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit QMyTreeWidget(QWidget* parent = nullptr);
    ~QMyTreeWidget() override;

    QPoint DragStartPosition() const { return m_dragStart; }

signals:
    void RclickDeviceTree(QTreeWidgetItem* item, int column);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void StartDrag();
    // Accepts the event as a move when it comes from another tree of this class.
    bool AcceptFromOtherTree(QDropEvent* event);

    QPoint m_dragStart;
};
