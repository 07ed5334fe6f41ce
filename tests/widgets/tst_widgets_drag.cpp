// A real drag between two device trees on a display: the drag is started by
// the tree's own mouse handling, runs in the platform's drag loop, and ends
// on the other tree, which accepts it as a move and reads the record by
// value; the tree the drag came from refuses it.

#include "widgets/MyMimeData.h"
#include "widgets/MyTreeWidget.h"
#include "widgets/TreeItemNode.h"

#include "WidgetTestUtil.h"

#include <QApplication>
#include <QDropEvent>

#include "tests/common/MouseDrag.h"
#include <QHBoxLayout>
#include <QTimer>
#include <QtTest>

using namespace WidgetTest;

namespace {

// A tree that notes every drop that reaches it.
class ProbeTree : public QMyTreeWidget
{
public:
    int drops = 0;
    bool accepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
    bool read = false;
    bool sourceWasTree = false;
    Tree_Item_Node node;
    QStringList formats;

protected:
    void dropEvent(QDropEvent* event) override
    {
        QMyTreeWidget::dropEvent(event);
        ++drops;
        accepted = event->isAccepted();
        action = event->dropAction();
        sourceWasTree = qobject_cast<QMyTreeWidget*>(event->source()) != nullptr;
        read = ReadDroppedNode(event->mimeData(), event->source(), node);
        formats = event->mimeData()->formats();
    }
};

} // namespace

class TestDrag : public QObject
{
    Q_OBJECT

private:
    QWidget* m_window = nullptr;
    ProbeTree* m_source = nullptr;
    ProbeTree* m_target = nullptr;
    QTreeWidgetItem* m_item = nullptr;

    // Presses on the source item, moves far enough to start the drag and,
    // from inside the drag loop, moves over the drop point and releases there.
    void DragTo(QWidget* over, QPoint local)
    {
        const QPoint start = m_source->viewport()->mapTo(m_window, m_source->visualItemRect(m_item).center());
        m_source->setCurrentItem(m_item);
        MouseDrag::DragWithMouse(m_window, start, over->mapTo(m_window, local));
    }

private slots:
    void initTestCase()
    {
        UseProgramTree();
        m_window = new QWidget;
        QHBoxLayout* layout = new QHBoxLayout(m_window);
        m_source = new ProbeTree;
        m_target = new ProbeTree;
        layout->addWidget(m_source);
        layout->addWidget(m_target);
        m_item = new QTreeWidgetItem(m_source, {"Camera 2"});
        m_item->setIcon(0, CAppContext::Instance()->TreeIcon(2, 0));
        SetItemNode(m_item, Tree_Item_Node{NODE_CHANNEL, 2, 1, 1});
        new QTreeWidgetItem(m_target, {"Monitor"});
        m_window->resize(500, 300);
        m_window->move(20, 20);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanupTestCase() { delete m_window; }

    void dropOnAnotherTree()
    {
        DragTo(m_target->viewport(), QPoint(60, 60));
        QTRY_COMPARE(m_target->drops, 1);
        QVERIFY(m_target->accepted);
        QCOMPARE(m_target->action, Qt::MoveAction);
        QVERIFY(m_target->sourceWasTree);
        QVERIFY(m_target->read);
        QVERIFY(m_target->node == (Tree_Item_Node{NODE_CHANNEL, 2, 1, 1}));
        QVERIFY(m_target->formats.contains("mydata"));
        // A move that changes neither tree.
        QCOMPARE(m_source->topLevelItemCount(), 1);
        QCOMPARE(m_target->topLevelItemCount(), 1);
        QCOMPARE(m_source->drops, 0);
    }

    void dropOnItself()
    {
        const int before = m_target->drops;
        DragTo(m_source->viewport(), QPoint(80, 120));
        // Refused: no drop reaches either tree.
        QTest::qWait(100);
        QCOMPARE(m_source->drops, 0);
        QCOMPARE(m_target->drops, before);
    }
};

QTEST_MAIN(TestDrag)
#include "tst_widgets_drag.moc"
