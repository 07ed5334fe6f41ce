// The live device tree: its shape from the data store, device status from
// the message thread, keys that outlive their items, double clicks and the
// right-click menu hook, icons, video groups and the option panel around it.
#include "pages/live/DeviceTreeWidget.h"
#include "pages/live/LiveMenus.h"
#include "pages/live/LiveSideStyle.h"
#include "pages/live/LiveTreeActions.h"
#include "pages/live/RTMonitorOption.h"
#include "widgets/ElasticWnd.h"
#include "widgets/FilterTreeView.h"
#include "widgets/MyTreeWidget.h"
#include "platform/ObjectRegistry.h"

#include "LiveTreeTestUtil.h"
#include "tests/common/ViewRows.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTreeWidgetItem>

using LiveTreeTest::Store;

namespace {

LogicMsg Status(int device, int command = LMSG_DEVICE_STATUS)
{
    LogicMsg m;
    m.Clear();
    m.command = command;
    m.SetWord(LW_DEVICE, device);
    return m;
}

// Reports a state as the login module keeps it and lets the queued item
// signals arrive.
void Report(CDeviceTreeWidget& tree, Store& store, int device, int state)
{
    store->SetDeviceState(device, state);
    LogicMsg m = Status(device);
    tree.OnDeviceStatus(&m);
    QCoreApplication::processEvents();
}

QStringList ChildTexts(const QTreeWidgetItem* item)
{
    QStringList out;
    for (int i = 0; item && i < item->childCount(); ++i)
        out << item->child(i)->text(0);
    return out;
}

// A right click with the mouse on the row of an item in the tree's view;
// the menu's codes, and the entry of that code chosen (triggered, as a
// click on it would be) when the menu has it.
QList<int> RightClickChoose(CDeviceTreeWidget& tree, QTreeWidgetItem* item, int code)
{
    QList<int> codes;
    tree.SetMenuRunner([&codes, code](QMenu* menu) -> QAction* {
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            codes << a->data().toInt();
            if (a->data().toInt() == code)
                chosen = a;
        }
        if (chosen)
            chosen->trigger();
        return chosen;
    });
    CMyFilterTreeView* view = tree.View();
    const QModelIndex index = tree.ViewIndex(item);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, view->visualRect(index).center());
    tree.SetMenuRunner(nullptr);
    return codes;
}

QPoint Cell(const QTreeWidgetItem* item)
{
    int row = 0, state = 0;
    CDeviceTreeWidget::IconCell(item, row, state);
    return QPoint(row, state);
}

class FakePtz : public QWidget, public ILivePtzSection
{
public:
    int answers = 0;
    int refreshed = -1;
    int OnPtzResponse(LogicMsg*, LogicMsg*) override { return ++answers; }
    void RefreshForWindow(int wnd) override { refreshed = wnd; }
};

class FakeTools : public QWidget, public ILiveToolsSection
{
public:
    QList<int> notices;
    int refreshed = -1;
    int OnLogicNotify(LogicMsg* msg) override
    {
        notices << msg->command;
        return 7;
    }
    void RefreshActiveWindow(int wnd) override { refreshed = wnd; }
};

} // namespace

class TestLiveTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LiveTreeTest::UseProgramTree(); }

    void shapeFollowsTheStore()
    {
        Store s;
        s.Group(1, 0, "East");
        s.Group(2, 0, "West");
        s.Group(3, 0, "Empty");
        s.Group(4, 1, "Floor 1");
        s.Device(11, 4, "recorder");
        s.Device(12, 2, "cam", 2, 1);
        s.Device(13, 77, "orphan"); // its group is not in the store
        CDeviceTreeWidget tree;
        QCOMPARE(tree.ItemWidget()->topLevelItemCount(), 1);
        QTreeWidgetItem* root = tree.ItemWidget()->topLevelItem(0);
        QCOMPARE(ChildTexts(root), QStringList({"East", "West"}));
        QCOMPARE(ChildTexts(root->child(0)), QStringList({"Floor 1"}));
        QTreeWidgetItem* recorder = tree.DeviceItem(11);
        QVERIFY(recorder);
        QCOMPARE(recorder->parent(), tree.GroupItem(4));
        QCOMPARE(Cell(recorder), QPoint(1, 1));
        QCOMPARE(recorder->childCount(), 0); // channels come with the online report
        QCOMPARE(Cell(tree.DeviceItem(12)), QPoint(3, 1));
        QVERIFY(!tree.DeviceItem(13));
        tree.slot_AddDevice(13);
        QVERIFY(!tree.DeviceItem(13));
        Tree_Item_Node node;
        QVERIFY(ItemNode(recorder, node));
        QCOMPARE(node.NodeType, uint32_t(NODE_DEVICE));
        QCOMPARE(node.ID, 11u);
        // The shipped icons are behind the cells.
        for (QPoint cell : {QPoint(0, 0), QPoint(1, 0), QPoint(1, 1), QPoint(2, 0), QPoint(2, 1), QPoint(3, 1)})
            QVERIFY2(QFileInfo::exists(CAppContext::Instance()->Style().TreeIconPath(cell.x(), cell.y())),
                     qPrintable(QStringLiteral("%1,%2").arg(cell.x()).arg(cell.y())));
    }

    void brokenGroupChains_data()
    {
        QTest::addColumn<int>("groupOfDevice");
        QTest::newRow("loop A->B->A") << 21;
        QTest::newRow("self loop below a loop") << 23;
        QTest::newRow("missing parent") << 24;
    }
    void brokenGroupChains()
    {
        QFETCH(int, groupOfDevice);
        Store s;
        s.Group(21, 22, "A");
        s.Group(22, 21, "B");
        s.Group(23, 21, "below the loop");
        s.Group(24, 99, "parent missing");
        s.Group(1, 0, "fine");
        s.Device(31, groupOfDevice, "lost");
        s.Device(32, 1, "shown");
        CDeviceTreeWidget tree;
        QVERIFY(!tree.DeviceItem(31));
        QVERIFY(tree.DeviceItem(32));
        tree.slot_AddDevice(31);
        QVERIFY(!tree.DeviceItem(31));
        Video_Channel vc;
        vc.ID = 32;
        vc.OrgID = uint32_t(groupOfDevice);
        tree.slot_AddVideoGroup(vc);
        QCOMPARE(tree.ItemWidget()->topLevelItemCount(), 1);
    }

    void onlineAndOffline()
    {
        Store s;
        s.Group(1, 0, "Site");
        s.Device(11, 1, "nvr", 1, 40);
        s.Names(11, "gate ");
        s.Device(12, 1, "cam", 2, 1, 3, 0, 2);
        s.Device(13, 1, "dvr", 1, 2);
        CDeviceTreeWidget tree;
        QTreeWidgetItem* nvr = tree.DeviceItem(11);
        Report(tree, s, 11, DEVICE_STATE_ONLINE);
        QCOMPARE(nvr->childCount(), 40);
        QCOMPARE(nvr->child(0)->text(0), QStringLiteral("gate 0"));
        QCOMPARE(nvr->child(31)->text(0), QStringLiteral("gate 31"));
        // No entry of the 32-entry block for channel 32 and up.
        QCOMPARE(nvr->child(32)->text(0), QStringLiteral("Playback.Channel33"));
        QCOMPARE(Cell(nvr), QPoint(1, 0));
        QCOMPARE(Cell(nvr->child(5)), QPoint(2, 1));
        QVERIFY(tree.View()->isExpanded(tree.ViewIndex(nvr)));
        QCOMPARE(tree.View()->model()->rowCount(tree.ViewIndex(nvr)), 40);
        Report(tree, s, 11, DEVICE_STATE_ONLINE);
        QCOMPARE(nvr->childCount(), 40);
        // Without cached names: the default names.
        Report(tree, s, 13, DEVICE_STATE_ONLINE);
        QCOMPARE(ChildTexts(tree.DeviceItem(13)), QStringList({"Playback.Channel1", "Playback.Channel2"}));
        // A camera of maker 3: no video channel items, one item per alarm output.
        Report(tree, s, 12, DEVICE_STATE_ONLINE);
        QTreeWidgetItem* cam = tree.DeviceItem(12);
        QCOMPARE(ChildTexts(cam), QStringList({"Dev.Alarm output Channel1", "Dev.Alarm output Channel2"}));
        QCOMPARE(Cell(cam), QPoint(3, 0));
        // Lost: the channels go, the icon follows; back online they return.
        Report(tree, s, 11, DEVICE_STATE_LOST);
        QCOMPARE(nvr->childCount(), 0);
        QCOMPARE(Cell(nvr), QPoint(1, 1));
        Report(tree, s, 11, DEVICE_STATE_ONLINE);
        QCOMPARE(nvr->childCount(), 40);
        QCOMPARE(nvr->child(1)->text(0), QStringLiteral("gate 1"));
        // Notices for devices the tree does not know, and other commands.
        LogicMsg unknown = Status(999);
        QCOMPARE(tree.OnDeviceStatus(&unknown), 0);
        LogicMsg other = Status(11, LMSG_VIDEO_COLOR_VALUE);
        s->SetDeviceState(11, DEVICE_STATE_LOST);
        tree.OnDeviceStatus(&other);
        QCoreApplication::processEvents();
        QCOMPARE(nvr->childCount(), 40);
    }

    // A device the catalogue keeps as a stand-in (without an address) never
    // logs in, so no online report brings its channels: a recorder or
    // decoder stand-in shows the channels its record holds from the start,
    // offline, under their stored names, open in the view, and keeps them
    // through an offline report and a change of its record; a camera
    // stand-in stays one row. Given its address back, the rows it showed go,
    // and its login brings the device's own.
    void standInsShowTheirChannelsOffline()
    {
        Store s;
        s.Group(1, 0, "Site");
        s.Device(11, 1, "Lost device 11 (Recorder)", 1, 3);
        s.Device(12, 1, "Lost device 12", 2, 1);
        s.Device(13, 1, "Lost device 13", 4, 2);
        s.Device(14, 1, "offline recorder", 1, 4);
        for (int id : {11, 12, 13})
            QVERIFY(s->EditDevice(id, [](DEVICE_INFO& d) { d.Adress[0] = '\0'; }));
        VG_CHANNELNAME_CFG names;
        memset(&names, 0, sizeof(names));
        qstrcpy(names.entries[1].name, "Lobby");
        s->SetChannelNames(11, names);
        CDeviceTreeWidget tree;
        QTreeWidgetItem* recorder = tree.DeviceItem(11);
        QVERIFY(recorder);
        const QStringList shown{"Playback.Channel1", "Lobby", "Playback.Channel3"};
        QCOMPARE(ChildTexts(recorder), shown);
        QCOMPARE(Cell(recorder), QPoint(1, 1));
        QCOMPARE(Cell(recorder->child(2)), QPoint(2, 1));
        QCOMPARE(ViewRows::Under(tree.View(), QStringLiteral("Lost device 11 (Recorder)")), shown);
        QCOMPARE(tree.DeviceItem(12)->childCount(), 0);
        QCOMPARE(ChildTexts(tree.DeviceItem(13)), QStringList({"Playback.Channel1", "Playback.Channel2"}));
        QCOMPARE(tree.DeviceItem(14)->childCount(), 0); // a device with an address waits for its login
        Report(tree, s, 11, DEVICE_STATE_LOGGED_OUT);
        QCOMPARE(ChildTexts(recorder), shown);
        QVERIFY(s->EditDevice(11, [](DEVICE_INFO& d) { d.TotalChannel = 4; }));
        tree.slot_UpdateDevice(11);
        QCOMPARE(ChildTexts(recorder), shown + QStringList{"Playback.Channel4"});
        QCOMPARE(ViewRows::Under(tree.View(), QStringLiteral("Lost device 11 (Recorder)")).size(), 4);
        QVERIFY(s->EditDevice(11, [](DEVICE_INFO& d) {
            DEVICE_INFO::SetText(d.Adress, "10.1.0.11");
            d.TotalChannel = 2;
        }));
        tree.slot_UpdateDevice(11);
        QCOMPARE(recorder->childCount(), 0);
        Report(tree, s, 11, DEVICE_STATE_ONLINE);
        QCOMPARE(ChildTexts(recorder), QStringList({"Playback.Channel1", "Lobby"}));
        Report(tree, s, 11, DEVICE_STATE_LOST);
        QCOMPARE(recorder->childCount(), 0);
    }

    void keysOfGoneItemsDoNothing()
    {
        Store s;
        s.Group(1, 0, "Region");
        s.Group(2, 1, "Building");
        s.Group(3, 0, "Other");
        s.Device(11, 2, "only one");
        s.Device(12, 3, "first");
        s.Device(13, 3, "second");
        CDeviceTreeWidget tree;
        DEVICE_INFO dev;
        QVERIFY(s->CopyDevice(11, dev));
        const uint key = dev.TreeItem;
        QVERIFY(key != 0);
        QCOMPARE(tree.ItemOfKey(key), tree.DeviceItem(11));
        ORG_INFO region;
        QCOMPARE(s->GetGroup(1, region), 0);
        QVERIFY(region.TreeItem != 0);
        // Deleting the only device of a chain takes its groups, not the root.
        tree.slot_DeleteDevTreeItem(key, true);
        QVERIFY(!tree.ItemOfKey(key));
        QVERIFY(!tree.GroupItem(1));
        QVERIFY(!tree.GroupItem(2));
        QCOMPARE(s->GetGroup(1, region), 0);
        QCOMPARE(region.TreeItem, 0u);
        QVERIFY(s->CopyDevice(11, dev));
        QCOMPARE(dev.TreeItem, 0u);
        QCOMPARE(tree.ItemWidget()->topLevelItemCount(), 1);
        // Late signals naming the gone item: nothing happens.
        tree.slot_SetDevImage(key, 0, false);
        tree.slot_CreateDevChannelItem(key, 11, 8, 0, false);
        tree.slot_SetChannelImage(key, 0, 0, false, false);
        tree.slot_DeleteDevTreeItem(key, true);
        tree.slot_DeleteDevTreeItem(0, true);
        // One of two devices: only the device goes.
        QVERIFY(s->CopyDevice(12, dev));
        tree.slot_DeleteDevTreeItem(dev.TreeItem, true);
        QVERIFY(tree.GroupItem(3));
        QCOMPARE(ChildTexts(tree.GroupItem(3)), QStringList({"second"}));
        // A key of another tree's item is not this tree's.
        CDeviceTreeWidget other;
        QVERIFY(s->CopyDevice(13, dev));
        QCOMPARE(other.ItemOfKey(dev.TreeItem), other.DeviceItem(13));
        QVERIFY(!tree.ItemOfKey(dev.TreeItem));
        // A tree that is gone leaves keys that name nothing.
        uint oldKey = 0;
        {
            CDeviceTreeWidget third;
            QVERIFY(s->CopyDevice(13, dev));
            oldKey = dev.TreeItem;
            QVERIFY(third.ItemOfKey(oldKey));
        }
        QVERIFY(!CObjectRegistry::Resolve<QTreeWidgetItem>(oldKey));
    }

    void doubleClicks_data()
    {
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("child");   // -1: the device row
        QTest::addColumn<QString>("signal");
        QTest::addColumn<int>("channel");
        QTest::newRow("channel of an online recorder") << 11 << 2 << 3 << "open" << 3;
        QTest::newRow("camera row is its channel 0") << 12 << 0 << -1 << "open" << 0;
        QTest::newRow("logged-out recorder logs in") << 11 << 0 << -1 << "login" << 0;
        QTest::newRow("lost recorder: nothing") << 11 << 3 << -1 << "" << 0;
        QTest::newRow("online recorder row: nothing") << 11 << 2 << -1 << "" << 0;
        QTest::newRow("group row: nothing") << 0 << 0 << -2 << "" << 0;
    }
    void doubleClicks()
    {
        QFETCH(int, device);
        QFETCH(int, state);
        QFETCH(int, child);
        QFETCH(QString, signal);
        QFETCH(int, channel);
        Store s;
        s.Group(1, 0, "Site");
        s.Device(11, 1, "nvr", 1, 4);
        s.Device(12, 1, "cam", 2, 1);
        CDeviceTreeWidget tree;
        if (device != 0)
            Report(tree, s, device, state);
        QTreeWidgetItem* item = child == -2 ? tree.GroupItem(1)
                                : child == -1 ? tree.DeviceItem(device) : tree.DeviceItem(device)->child(child);
        QVERIFY(item);
        QSignalSpy open(&tree, &CDeviceTreeWidget::sig_OpenChannel);
        QSignalSpy login(&tree, &CDeviceTreeWidget::sig_LoginDevice);
        const QModelIndex index = tree.ViewIndex(item);
        QVERIFY(index.isValid());
        tree.View()->setCurrentIndex(index);
        QVERIFY(QMetaObject::invokeMethod(&tree, "OnNMDblclkTree1", Q_ARG(QModelIndex, index)));
        QCOMPARE(open.count(), signal == "open" ? 1 : 0);
        QCOMPARE(login.count(), signal == "login" ? 1 : 0);
        if (signal == "open") {
            QCOMPARE(open[0][0].toLongLong(), qlonglong(device));
            QCOMPARE(open[0][1].toInt(), channel);
        }
    }

    void menuHookAndAGoneDevice()
    {
        Store s;
        s.Group(1, 0, "Site");
        s.Device(11, 1, "nvr", 1, 4);
        s.Device(12, 1, "cam", 2, 1);
        CDeviceTreeWidget tree;
        QList<QPair<int, Tree_Item_Node>> ran;
        bool removeWhileOpen = false;
        tree.SetMenuHooks(
            [](const Tree_Item_Node& node) {
                QList<TreeMenuEntry> entries;
                if (node.NodeType == NODE_DEVICE)
                    entries << TreeMenuEntry{308, QStringLiteral("Dev.Open All MainStream"), false}
                            << TreeMenuEntry{310, QStringLiteral("Dev.Close All Channel"), false};
                return entries;
            },
            [&ran](int code, const Tree_Item_Node& node) { ran << qMakePair(code, node); });
        tree.SetMenuRunner([&](QMenu* menu) -> QAction* {
                QAction* chosen = menu->actions().value(0);
                if (removeWhileOpen) {
                    DEVICE_INFO dev;
                    s->CopyDevice(11, dev);
                    s->DeleteDevice(11);
                    tree.slot_DeleteDevTreeItem(dev.TreeItem, true);
                }
                if (chosen)
                    chosen->trigger();
                return chosen;
        });
        auto rightClick = [&tree](QTreeWidgetItem* item) {
            QVERIFY(QMetaObject::invokeMethod(&tree, "OnClickTreeItem", Q_ARG(QModelIndex, tree.ViewIndex(item))));
        };
        rightClick(tree.GroupItem(1)); // no entries: no menu
        QCOMPARE(ran.size(), 0);
        rightClick(tree.DeviceItem(11));
        QCOMPARE(ran.size(), 1);
        QCOMPARE(ran[0].first, 308);
        QCOMPARE(ran[0].second.ID, 11u);
        removeWhileOpen = true;
        rightClick(tree.DeviceItem(11));
        QCOMPARE(ran.size(), 1);
        QVERIFY(!tree.DeviceItem(11));
    }

    void channelIconsAndVideoGroups()
    {
        Store s;
        s.Group(1, 0, "Site");
        s.Group(5, 0, "Watch", ORG_TYPE_VIDEO_GROUP);
        s.Device(11, 1, "nvr", 1, 4);
        s.Device(12, 1, "cam", 2, 1, 3, 0, 1);
        QCOMPARE(s->AddVideoGroupChannel(11, 5, 2), 0);
        QCOMPARE(s->AddVideoGroupChannel(12, 5, 0), 0);
        CDeviceTreeWidget tree;
        QTreeWidgetItem* group = tree.GroupItem(5);
        QVERIFY(group);
        QCOMPARE(ChildTexts(group), QStringList({"nvr:Playback.Channel3", "cam:Playback.Channel1"}));
        Tree_Item_Node node;
        QVERIFY(ItemNode(group, node));
        QCOMPARE(node.NodeType, uint32_t(NODE_VG_GROUP));
        QVERIFY(ItemNode(group->child(0), node));
        QCOMPARE(node.Param, 5u);
        Report(tree, s, 11, DEVICE_STATE_ONLINE);
        Report(tree, s, 12, DEVICE_STATE_ONLINE);
        const uint nvr = CDeviceTreeWidget::KeyOf(tree.DeviceItem(11));
        const uint cam = CDeviceTreeWidget::KeyOf(tree.DeviceItem(12));
        // Open, recording, closed, as the handles report them.
        tree.slot_SetChannelImage(nvr, 2, 0, false, false);
        QCOMPARE(Cell(tree.DeviceItem(11)->child(2)), QPoint(2, 0));
        QCOMPARE(Cell(group->child(0)), QPoint(2, 0));
        tree.slot_SetChannelImage(nvr, 2, 3, false, false);
        QCOMPARE(Cell(tree.DeviceItem(11)->child(2)), QPoint(2, 3));
        tree.slot_SetChannelImage(cam, 0, 2, true, false);
        QCOMPARE(Cell(tree.DeviceItem(12)), QPoint(3, 2));
        QCOMPARE(Cell(group->child(1)), QPoint(2, 0));
        // An alarm output switched on, then off.
        tree.slot_SetChannelImage(cam, 0, 0, true, true);
        QTreeWidgetItem* output = tree.DeviceItem(12)->child(0);
        QVERIFY(ItemNode(output, node));
        QCOMPARE(node.Param, 1u);
        QCOMPARE(Cell(output), QPoint(4, 0));
        tree.slot_SetChannelImage(cam, 0, 1, true, true);
        QVERIFY(ItemNode(output, node));
        QCOMPARE(node.Param, 0u);
        QCOMPARE(tree.VideoGroupChildren(5).size(), 2);
        QCOMPARE(tree.VideoGroupChildren(5).at(1).ID, 12u);
        // A device deleted: its video-group entries leave tree and store.
        Video_Channel all;
        all.ID = 11;
        all.OrgID = 0;
        all.ChannelNo = uint32_t(-1);
        tree.slot_DelVideoGroup(all);
        QCOMPARE(ChildTexts(group), QStringList({"cam:Playback.Channel1"}));
        int gid = 0;
        QList<Video_Channel> members;
        QCOMPARE(s->FirstVideoGroup(gid, members), 0);
        QCOMPARE(members.size(), 1);
        QCOMPARE(members[0].ID, 12u);
        // The menu actions' removals: a channel row, then the whole group.
        Tree_Item_Node row = tree.VideoGroupChildren(5).at(0);
        Tree_Item_Node other = row;
        other.ChannelNo = 7;
        tree.RemoveVideoGroupRow(other);
        QCOMPARE(group->childCount(), 1);
        tree.RemoveVideoGroupRow(row);
        QCOMPARE(group->childCount(), 0);
        Tree_Item_Node vg;
        vg.NodeType = NODE_VG_GROUP;
        vg.ID = 5;
        tree.RemoveVideoGroupRow(vg);
        QVERIFY(!tree.GroupItem(5));
        ORG_INFO watch;
        QCOMPARE(s->GetGroup(5, watch), 0);
        QCOMPARE(watch.TreeItem, 0u);
    }

    // The live view saves a video group with parent 0 while a new user's
    // catalogue has its top group 1 and no group 0: the group shows under the
    // top group with its channel, in a tree built afresh (as after a
    // restart) and at once when saved while the tree is there; its channel
    // rows follow the channel's icon, its menu offers the group entries.
    // Through right clicks on the view's rows: a channel's "Delete" takes its
    // row and entry out; "Dissolve" takes the group's row and its channels'
    // rows off the view and the group out of the store; a new group of the
    // same name then shows once, and the same channel saved twice into it
    // shows once. What the store holds keeps parent 0.
    void videoGroupsOfTheLiveView()
    {
        Store s(1);
        s.Device(11, 1, "nvr", 1, 4);
        const auto save = [&s](const char* name, int channel) {
            ORG_INFO org;   // as the window menu's "save as video group" makes it
            org.OrgID = 0;
            org.ID = 0;
            org.OrgType = ORG_TYPE_VIDEO_GROUP;
            DEVICE_INFO::SetText(org.OrgName, name);
            if (!s->FindVideoGroupByName(org))
                s->AddGroup(org);
            s->AddVideoGroupChannel(11, org.ID, channel);
            Video_Channel vc;
            vc.ID = 11;
            vc.OrgID = uint32_t(org.ID);
            vc.ChannelNo = uint32_t(channel);
            return vc;
        };
        const Video_Channel yard = save("Yard", 2);
        QVERIFY(yard.OrgID > 1);
        CDeviceTreeWidget tree;
        QTreeWidgetItem* top = tree.GroupItem(1);
        QVERIFY(top);
        QTreeWidgetItem* group = tree.GroupItem(long(yard.OrgID));
        QVERIFY2(group, "the saved video group shows in a tree built afresh");
        QCOMPARE(group->parent(), top);
        QCOMPARE(group->text(0), QStringLiteral("Yard"));
        QCOMPARE(ChildTexts(group), QStringList({"nvr:Playback.Channel3"}));
        Tree_Item_Node node;
        QVERIFY(ItemNode(group, node));
        QCOMPARE(node.NodeType, uint32_t(NODE_VG_GROUP));
        // Saved while the tree is there: shown at once.
        const Video_Channel gate = save("Gate", 0);
        tree.slot_AddVideoGroup(gate);
        QTreeWidgetItem* second = tree.GroupItem(long(gate.OrgID));
        QVERIFY2(second, "a video group saved now shows at once");
        QCOMPARE(second->parent(), top);
        QCOMPARE(ChildTexts(second), QStringList({"nvr:Playback.Channel1"}));
        // A second channel into the same group goes under the same row.
        tree.slot_AddVideoGroup(save("Gate", 3));
        QCOMPARE(ChildTexts(second), QStringList({"nvr:Playback.Channel1", "nvr:Playback.Channel4"}));
        QCOMPARE(tree.VideoGroupChildren(gate.OrgID).size(), 2);
        // The channel's icon in the group follows the channel.
        Report(tree, s, 11, DEVICE_STATE_ONLINE);
        tree.slot_SetChannelImage(CDeviceTreeWidget::KeyOf(tree.DeviceItem(11)), 2, 0, false, false);
        QCOMPARE(Cell(tree.DeviceItem(11)->child(2)), QPoint(2, 0));
        QCOMPARE(Cell(group->child(0)), QPoint(2, 0));
        // The group's menu as the live page builds it.
        QList<int> codes;
        for (const LiveTreeActions::MenuItem& m : LiveTreeActions::MenuOf(node))
            codes << m.code;
        QCOMPARE(codes, (QList<int>{LiveMenus::TMA_GROUP_OPEN_ALL_MAIN, LiveMenus::TMA_GROUP_OPEN_ALL_SUB,
                                    LiveMenus::TMA_DISSOLVE_GROUP}));
        // What the view shows, through right clicks on its rows and the
        // menus' entries.
        LiveTreeActions::Attach(&tree, LiveTreePorts());
        tree.resize(200, 500);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        CMyFilterTreeView* view = tree.View();
        for (QTreeWidgetItem* g : {group, second})
            view->expand(tree.ViewIndex(g));
        QCOMPARE(ViewRows::Under(view, "Yard"), QStringList({"nvr:Playback.Channel3"}));
        QCOMPARE(ViewRows::Under(view, "Gate"), QStringList({"nvr:Playback.Channel1", "nvr:Playback.Channel4"}));
        // A channel taken out of its group with its own entry: its row and
        // its entry go, the group and its other channel stay.
        QCOMPARE(RightClickChoose(tree, second->child(1), LiveMenus::TMA_REMOVE_FROM_GROUP),
                 (QList<int>{LiveMenus::TMA_MAIN_STREAM, LiveMenus::TMA_SUB_STREAM, LiveMenus::TMA_REMOVE_FROM_GROUP}));
        QCOMPARE(ViewRows::Under(view, "Gate"), QStringList({"nvr:Playback.Channel1"}));
        int gid = 0;
        QList<Video_Channel> members;
        QList<int> gateChannels;
        for (int r = s->FirstVideoGroup(gid, members); r == 0; r = s->NextVideoGroup(gid, members))
            for (const Video_Channel& m : members)
                if (gid == int(gate.OrgID))
                    gateChannels << int(m.ChannelNo);
        QCOMPARE(gateChannels, QList<int>{0});
        // Dissolved from its menu: the group's row and its channel's row
        // leave the view, the group leaves the store; the other group stays.
        RightClickChoose(tree, group, LiveMenus::TMA_DISSOLVE_GROUP);
        QCOMPARE(ViewRows::Count(view, "Yard"), 0);
        QVERIFY2(!ViewRows::Shown(view).contains("    nvr:Playback.Channel3"), qPrintable(ViewRows::Shown(view).join('|')));
        ORG_INFO gone;
        QVERIFY(s->GetGroup(int(yard.OrgID), gone) != 0);
        QCOMPARE(ViewRows::Count(view, "Gate"), 1);
        // A new group of the dissolved group's name shows once, with its
        // channel; the same channel saved into it again adds no second row.
        const Video_Channel again = save("Yard", 2);
        QVERIFY(again.OrgID != yard.OrgID);
        tree.slot_AddVideoGroup(again);
        tree.slot_AddVideoGroup(save("Yard", 2));
        QTreeWidgetItem* fresh = tree.GroupItem(long(again.OrgID));
        QVERIFY(fresh);
        view->expand(tree.ViewIndex(fresh));
        QCOMPARE(ViewRows::Count(view, "Yard"), 1);
        QCOMPARE(ViewRows::Under(view, "Yard"), QStringList({"nvr:Playback.Channel3"}));
        // The new row's menu dissolves the new group.
        RightClickChoose(tree, fresh, LiveMenus::TMA_DISSOLVE_GROUP);
        QCOMPARE(ViewRows::Count(view, "Yard"), 0);
        QVERIFY(s->GetGroup(int(again.OrgID), gone) != 0);
        // The store keeps the other group as it was saved: parent 0.
        ORG_INFO stored;
        QCOMPARE(s->GetGroup(int(gate.OrgID), stored), 0);
        QCOMPARE(stored.OrgID, 0);
    }

    void panelSectionsAndRouting()
    {
        Store s;
        s.Group(1, 0, "Site");
        s.Device(11, 1, "nvr", 1, 4);
        CRTMonitorOption panel;
        QVERIFY(panel.DeviceTree());
        QVERIFY(panel.DeviceSection()->IsExpanded());
        QVERIFY(panel.DeviceSection()->IsAlwaysExpanded());
        QVERIFY(!panel.ToolsSection()->IsExpanded());
        QVERIFY(panel.PtzSection()->IsExpanded());
        QCOMPARE(panel.width(), LiveSideStyle::ContentWidth());
        QVERIFY(panel.width() > 0);
        auto* ptz = new FakePtz;
        auto* tools = new FakeTools;
        panel.SetPtzPanel(ptz);
        panel.SetToolsWidget(tools);
        QCOMPARE(panel.PtzSection()->ContentWidget(), static_cast<QWidget*>(ptz));
        QCOMPARE(panel.ToolsSection()->ContentWidget(), static_cast<QWidget*>(tools));
        // Given after the sections' states, each content takes its own: the
        // PTZ panel shows, the folded tools section keeps its tabs hidden.
        QVERIFY(!ptz->isHidden());
        QVERIFY(tools->isHidden());
        // 5: nobody; 15: the tools only; 1: the tree only.
        s->SetDeviceState(11, DEVICE_STATE_ONLINE);
        LogicMsg five = Status(11, 5);
        QCOMPARE(panel.OnLogicNotify(&five), 0);
        LogicMsg colour = Status(11, LMSG_VIDEO_COLOR_VALUE);
        QCOMPARE(panel.OnLogicNotify(&colour), 7);
        QCOMPARE(tools->notices, QList<int>({LMSG_VIDEO_COLOR_VALUE}));
        QCoreApplication::processEvents();
        QCOMPARE(panel.DeviceTree()->DeviceItem(11)->childCount(), 0);
        LogicMsg status = Status(11);
        QCOMPARE(panel.OnLogicNotify(&status), 0);
        QCoreApplication::processEvents();
        QCOMPARE(panel.DeviceTree()->DeviceItem(11)->childCount(), 4);
        QCOMPARE(tools->notices.size(), 1);
        LogicMsg kept = Status(11, 259), answer = Status(11, 259);
        QCOMPARE(panel.OnPtzResponse(&kept, &answer), 0);
        QCOMPARE(ptz->answers, 1);
        panel.RefreshActiveWindow(6);
        QCOMPARE(ptz->refreshed, 6);
        QCOMPARE(tools->refreshed, 6);
        QSignalSpy wnd(&panel, &CRTMonitorOption::sig_ChangeWndNum);
        panel.ChangeWndNum(9);
        QCOMPARE(wnd.count(), 1);
        QCOMPARE(wnd[0][0].toInt(), 9);
    }

    void sideWidth_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("width");
        QTest::newRow("shipped file") << 260 << 6 << 6 << 248;
        QTest::newRow("no mainSideWidth") << 0 << 0 << 0 << 260;
        QTest::newRow("no width, margins") << 0 << 6 << 6 << 248;
        QTest::newRow("negative width") << -5 << 0 << 0 << 260;
        QTest::newRow("margins wider than the panel") << 100 << 80 << 80 << 100;
    }
    void sideWidth()
    {
        QFETCH(int, style);
        QFETCH(int, left);
        QFETCH(int, right);
        QFETCH(int, width);
        QCOMPARE(LiveSideStyle::ContentWidthOf(style, left, right), width);
    }
};

QTEST_MAIN(TestLiveTree)
#include "tst_live_tree.moc"
