// The filter tree view (literal, case-insensitive search of device rows) and
// the drag tree widget's payload and drop rules: records travel by value, a
// drop from outside the process or from the tree itself is refused, and the
// one reader takes both drag formats; a name cut in its column read whole in
// a tool tip.

#include "tests/common/ToolTips.h"
#include "widgets/CutTextTips.h"
#include "widgets/FilterTreeView.h"
#include "widgets/MyMimeData.h"
#include "widgets/MyTreeWidget.h"
#include "widgets/TreeItemNode.h"

#include "WidgetTestUtil.h"

#include <QDataStream>
#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QStandardItemModel>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

using namespace WidgetTest;

namespace {

QStandardItem* NodeItem(const QString& text, uint32_t kind, uint32_t id, uint32_t channel = 0, uint32_t param = 0)
{
    QStandardItem* item = new QStandardItem(text);
    Tree_Item_Node node;
    node.NodeType = kind;
    node.ID = id;
    node.ChannelNo = channel;
    node.Param = param;
    SetItemNode(item, node);
    return item;
}

// Two groups with devices (each with one channel) and a video group.
QStandardItemModel* DeviceModel()
{
    QStandardItemModel* model = new QStandardItemModel;
    QStandardItem* hall = NodeItem("Hall", NODE_GROUP, 1);
    QStandardItem* yard = NodeItem("Yard", NODE_GROUP, 2);
    const char* const names[] = {"Cam (Lobby)", "Gate+1", "192.168.1.10", "192x168x1x10", "Office"};
    for (int i = 0; i < 5; ++i) {
        QStandardItem* dev = NodeItem(names[i], NODE_DEVICE, 100 + i);
        dev->appendRow(NodeItem("Channel 1", NODE_CHANNEL, 100 + i, 0, 1));
        (i < 3 ? hall : yard)->appendRow(dev);
    }
    // A device row without a record is filtered like a device.
    yard->appendRow(new QStandardItem("Loose"));
    model->appendRow(hall);
    model->appendRow(yard);
    model->appendRow(NodeItem("Entrances", NODE_VG_GROUP, 9));
    return model;
}

QStringList VisibleDevices(CMyFilterTreeView& view)
{
    QStringList names;
    QAbstractItemModel* m = view.model();
    for (int g = 0; g < m->rowCount(); ++g) {
        const QModelIndex group = m->index(g, 0);
        for (int d = 0; d < m->rowCount(group); ++d)
            names << m->index(d, 0, group).data().toString();
    }
    return names;
}

} // namespace

class TestTrees : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        UseProgramTree();
    }

    void filter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("devices");
        QTest::newRow("empty") << "" << QStringList({"Cam (Lobby)", "Gate+1", "192.168.1.10", "192x168x1x10", "Office", "Loose"});
        QTest::newRow("address with dots") << "192.168.1.10" << QStringList({"192.168.1.10"});
        QTest::newRow("lower case") << "cam" << QStringList({"Cam (Lobby)"});
        QTest::newRow("upper case") << "OFFICE" << QStringList({"Office"});
        QTest::newRow("open bracket") << "(" << QStringList({"Cam (Lobby)"});
        QTest::newRow("bracketed word") << "(lobby)" << QStringList({"Cam (Lobby)"});
        QTest::newRow("plus") << "+" << QStringList({"Gate+1"});
        QTest::newRow("plus and digit") << "gate+1" << QStringList({"Gate+1"});
        QTest::newRow("star is a star") << "*" << QStringList();
        QTest::newRow("row without record") << "loo" << QStringList({"Loose"});
    }

    void filter()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, devices);
        CMyFilterTreeView view;
        std::unique_ptr<QStandardItemModel> model(DeviceModel());
        view.setModel(model.get());
        QCOMPARE(view.model(), static_cast<QAbstractItemModel*>(view.Proxy()));
        view.SearchEdit()->setText(QStringLiteral("zz"));
        view.SearchEdit()->setText(typed);
        QCOMPARE(VisibleDevices(view), devices);
        // Groups and the video group always stay; a shown device keeps its channel.
        QCOMPARE(view.model()->rowCount(), 3);
        const QModelIndex hall = view.model()->index(0, 0);
        QVERIFY(view.isExpanded(hall));
        for (int d = 0; d < view.model()->rowCount(hall); ++d)
            QCOMPARE(view.model()->rowCount(view.model()->index(d, 0, hall)), 1);
    }

    void clearingShowsAllAndKeepsExpanded()
    {
        CMyFilterTreeView view;
        std::unique_ptr<QStandardItemModel> model(DeviceModel());
        view.setModel(model.get());
        view.SearchEdit()->setText("gate");
        view.SearchEdit()->clear();
        QCOMPARE(VisibleDevices(view).size(), 6);
        QVERIFY(view.isExpanded(view.model()->index(1, 0)));
        // The search box sits in the header; its picture is the shipped icon.
        QCOMPARE(view.SearchEdit()->parentWidget(), view.header());
        QVERIFY(view.SearchButton()->styleSheet().contains(CAppContext::Instance()->IconPath("search")));
        QCOMPARE(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    }

    void mouseOnTheView()
    {
        CMyFilterTreeView view;
        std::unique_ptr<QStandardItemModel> model(DeviceModel());
        view.setModel(model.get());
        view.resize(300, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy right(&view, &CMyFilterTreeView::rightClicked);
        QList<QModelIndex> left;
        connect(&view, &CMyFilterTreeView::leftClicked, this,
                [&left](const QModelIndex& index, QMouseEvent*) { left << index; });
        const QModelIndex yard = view.model()->index(1, 0);
        const QPoint onYard = view.visualRect(yard).center();
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, onYard);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, onYard);
        QCOMPARE(left.count(), 1);
        QCOMPARE(view.currentIndex(), yard);
        // A left press on empty space says nothing; a right press there
        // reports the item that stays current.
        const QPoint empty(150, 380);
        QVERIFY(!view.indexAt(empty).isValid());
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, empty);
        QCOMPARE(left.count(), 1);
        QTest::mousePress(view.viewport(), Qt::RightButton, {}, empty);
        QCOMPARE(right.count(), 1);
        QCOMPARE(right.at(0).at(0).toModelIndex(), view.currentIndex());

        // Without the default double click a group neither opens nor closes.
        view.SetDefaultDoubleClick(false);
        QSignalSpy dbl(&view, &QAbstractItemView::doubleClicked);
        const bool wasExpanded = view.isExpanded(yard);
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(yard).center());
        QCOMPARE(view.isExpanded(yard), wasExpanded);
        QCOMPARE(dbl.count(), 1);

        // Files dropped on the view change nothing.
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile("/tmp/a.png")});
        const int rows = view.model()->rowCount();
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &drop);
        QCOMPARE(view.model()->rowCount(), rows);
        QCOMPARE(model->rowCount(), rows);
    }

    // ---- records and the drop reader ---------------------------------------

    void recordByValue()
    {
        QTreeWidgetItem item;
        Tree_Item_Node node{NODE_VG_CHANNEL, 17, 3, 9};
        SetItemNode(&item, node);
        Tree_Item_Node back;
        QVERIFY(ItemNode(&item, back));
        QVERIFY(back == node);
        // Not an address: a plain number under the role is no record.
        item.setData(0, kTreeNodeRole, qlonglong(0x7fff12345678));
        QVERIFY(!ItemNode(&item, back));
        QTreeWidgetItem empty;
        QVERIFY(!ItemNode(&empty, back));
    }

    void payload()
    {
        MyMimeData data;
        QVERIFY(!data.HasItemData());
        QVERIFY(data.hasFormat("mydata"));
        data.setText("sssss");
        QVERIFY(data.formats().contains("mydata"));
        QVERIFY(data.formats().contains("text/plain"));
        data.SetItemData(Tree_Item_Node{NODE_CHANNEL, 5, 2, 1});
        QCOMPARE(data.data("mydata").size(), 16);
        QCOMPARE(data.text(), QStringLiteral("sssss"));
    }

    void reader()
    {
        QMyTreeWidget tree;
        Tree_Item_Node node;

        // The kit's payload: read only with a source of this process.
        MyMimeData own;
        own.SetItemData(Tree_Item_Node{NODE_DEVICE, 42, 0, 0});
        QVERIFY(ReadDroppedNode(&own, &tree, node));
        QCOMPARE(node.ID, 42u);
        QVERIFY(!ReadDroppedNode(&own, nullptr, node));
        MyMimeData empty;
        QVERIFY(!ReadDroppedNode(&empty, &tree, node));
        QVERIFY(!ReadDroppedNode(nullptr, &tree, node));

        // The standard item-view format, as a model's drag makes it.
        std::unique_ptr<QStandardItemModel> model(DeviceModel());
        const QModelIndex channel = model->index(0, 0, model->index(1, 0, model->index(0, 0)));
        std::unique_ptr<QMimeData> viewData(model->mimeData({channel}));
        QVERIFY(viewData);
        QVERIFY(ReadDroppedNode(viewData.get(), &tree, node));
        QCOMPARE(node.NodeType, uint32_t(NODE_CHANNEL));
        QCOMPARE(node.ID, 101u);
        QVERIFY(!ReadDroppedNode(viewData.get(), nullptr, node));

        // The same format carrying a number under the role: no record.
        QStandardItemModel old;
        QStandardItem* item = new QStandardItem("old");
        item->setData(qlonglong(0x55aa), kTreeNodeRole);
        old.appendRow(item);
        std::unique_ptr<QMimeData> oldData(old.mimeData({old.index(0, 0)}));
        QVERIFY(!ReadDroppedNode(oldData.get(), &tree, node));

        // Broken bytes in the format: false, no crash.
        QMimeData broken;
        broken.setData("application/x-qabstractitemmodeldatalist", QByteArray("\x00\x00\x00\x01\xff\xff", 6));
        QVERIFY(!ReadDroppedNode(&broken, &tree, node));
    }

    void foreignDropRefused()
    {
        // Outside a drag of this process a drop event has no source: that is
        // what a drag from another program looks like. Enter, move and drop
        // are all refused, whatever the payload says.
        QMyTreeWidget target;
        MyMimeData data;
        data.SetItemData(Tree_Item_Node{NODE_DEVICE, 1, 0, 0});
        data.setText("sssss");
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QVERIFY(!enter.source());
        QApplication::sendEvent(target.viewport(), &enter);
        QVERIFY(!enter.isAccepted());
        QDragMoveEvent move(QPoint(6, 6), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target.viewport(), &move);
        QVERIFY(!move.isAccepted());
        QDropEvent drop(QPointF(6, 6), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target.viewport(), &drop);
        QVERIFY(!drop.isAccepted());
        Tree_Item_Node node;
        QVERIFY(!ReadDroppedNode(drop.mimeData(), drop.source(), node));
    }

    void rightPressAndDragStart()
    {
        QMyTreeWidget tree;
        QTreeWidgetItem* a = new QTreeWidgetItem(&tree, {"a"});
        new QTreeWidgetItem(&tree, {"b"});
        tree.resize(200, 200);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        QList<QPair<QTreeWidgetItem*, int>> right;
        connect(&tree, &QMyTreeWidget::RclickDeviceTree, this,
                [&right](QTreeWidgetItem* item, int column) { right.append({item, column}); });
        const QPoint onA = tree.visualItemRect(a).center();
        Press(tree.viewport(), onA, Qt::RightButton);
        QCOMPARE(right.count(), 1);
        QCOMPARE(right.at(0).first, a);
        QCOMPARE(right.at(0).second, 0);
        // Left and right together: no drag start, no signal.
        Mouse(tree.viewport(), QEvent::MouseButtonPress, onA + QPoint(3, 0), Qt::LeftButton,
              Qt::LeftButton | Qt::RightButton);
        QCOMPARE(right.count(), 1);
        QVERIFY(tree.DragStartPosition() != onA + QPoint(3, 0));
        Release(tree.viewport(), onA);
        Press(tree.viewport(), onA + QPoint(1, 0));
        QCOMPARE(tree.DragStartPosition(), onA + QPoint(1, 0));
        Release(tree.viewport(), onA);
    }

    // A name cut in its column is read whole in a tool tip, asked as the
    // window asks when the pointer rests on it; a name that fits asks for
    // none, and a cell's own tip stays its own (the notice rows' rule).
    void cutNameShowsWholeInToolTip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("ownTip");
        QTest::addColumn<QString>("expected");
        QTest::newRow("cut") << "Hall camera 5MP with a long name" << QString() << "Hall camera 5MP with a long name";
        QTest::newRow("cut, marks kept as typed") << "<b>Gate</b> camera & yard, east side" << QString()
                                                 << "<b>Gate</b> camera & yard, east side";
        QTest::newRow("fits") << "Gate" << QString() << QString();
        QTest::newRow("cut, its own tip") << "Hall camera 5MP with a long name" << "Own tip" << "Own tip";
    }
    void cutNameShowsWholeInToolTip()
    {
        QFETCH(QString, text);
        QFETCH(QString, ownTip);
        QFETCH(QString, expected);
        CCutTextTips::Install();
        QTreeWidget tree;
        tree.setHeaderHidden(true);
        tree.resize(140, 120);
        auto* group = new QTreeWidgetItem(&tree, QStringList{QStringLiteral("Devices")});
        auto* item = new QTreeWidgetItem(group, QStringList{text});
        if (!ownTip.isEmpty())
            item->setToolTip(0, ownTip);
        tree.expandAll();
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        const QModelIndex index = tree.model()->index(0, 0, tree.model()->index(0, 0));
        QCOMPARE(CCutTextTips::IsCut(&tree, index), text.size() > 10);
        QCOMPARE(ToolTips::Ask(tree.viewport(), tree.visualRect(index).center()), expected);
    }
};

QTEST_MAIN(TestTrees)
#include "tst_widgets_tree.moc"
