// The device list models: shape, records by value, the per-page list modes,
// removals that follow the store, rows that views cannot delete, drags that
// carry values, and data files with broken group chains.
#include "pages/live/MyDeviceListModel.h"

#include "LiveTreeTestUtil.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QTreeView>

using LiveTreeTest::Store;

namespace {

Tree_Item_Node Node(const QStandardItem* item)
{
    Tree_Item_Node node;
    CDeviceListModelBase::NodeOf(item, node);
    return node;
}

QStringList Texts(const QStandardItem* item)
{
    QStringList out;
    for (int r = 0; item && r < item->rowCount(); ++r)
        out << item->child(r)->text();
    return out;
}

// root 0 > Site 1 > Floor 2 > nvr 11 (4 channels, 2 alarm inputs); Site 1 >
// decoder 12 (DevType 4, 2 channels); root 0 > Yard 3 > cam 13 (1 channel).
void Fill(Store& s)
{
    s.Group(1, 0, "Site");
    s.Group(2, 1, "Floor");
    s.Group(3, 0, "Yard");
    s.Group(4, 0, "Empty");
    s.Device(11, 2, "nvr", 1, 4, 0, 2);
    s.Device(12, 1, "", 4, 2);
    s.Device(13, 3, "cam", 2, 1);
}

} // namespace

class TestLiveModels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LiveTreeTest::UseProgramTree(); }

    void processWideShape()
    {
        Store s;
        Fill(s);
        s.Names(11, "door ");
        CMyDeviceListModel model;
        QCOMPARE(model.rowCount(), 1);
        QStandardItem* top = model.TopItem();
        QCOMPARE(top->text(), QStringLiteral("All"));
        QCOMPARE(Texts(top), QStringList({"Site", "Yard"})); // "Empty" holds no device
        QStandardItem* nvr = model.FindDeviceItem(11, 2);
        QVERIFY(nvr);
        QCOMPARE(Texts(nvr), QStringList({"door 0", "door 1", "door 2", "door 3"}));
        QCOMPARE(model.FindDeviceItem(12, 1)->text(), QStringLiteral("10.1.0.12")); // no name: the address
        const Tree_Item_Node channel = Node(nvr->child(2));
        QCOMPARE(channel.NodeType, uint32_t(NODE_CHANNEL));
        QCOMPARE(channel.ID, 11u);
        QCOMPARE(channel.ChannelNo, 2u);
        QCOMPARE(channel.Param, 0u);
        QCOMPARE(top->data(CDeviceListModelBase::kClassRole).toString(), QStringLiteral("R"));
        QCOMPARE(nvr->data(CDeviceListModelBase::kClassRole).toString(), QStringLiteral("E"));
        QCOMPARE(model.FindDeviceItem(12, 1)->data(CDeviceListModelBase::kClassRole).toString(), QStringLiteral("D"));
        QCOMPARE(nvr->child(0)->data(CDeviceListModelBase::kClassRole).toString(), QStringLiteral("C"));
        QVERIFY(nvr->isEditable());
        QVERIFY(!nvr->isDragEnabled());
        QVERIFY(nvr->child(0)->isDragEnabled());
        QVERIFY(!top->isDragEnabled());
        QCOMPARE(model.supportedDragActions(), Qt::DropActions(Qt::CopyAction));
    }

    void listModes_data()
    {
        QTest::addColumn<uint>("mode");
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<int>("nvrRows");
        QTest::newRow("2: DevType 4 only, no rows") << 2u << QStringList({"10.1.0.12"}) << -1;
        QTest::newRow("5: others with video") << 5u << QStringList({"nvr", "cam"}) << 4;
        QTest::newRow("15: all, video and inputs") << 15u << QStringList({"nvr", "10.1.0.12", "cam"}) << 6;
        QTest::newRow("1: others, no rows") << 1u << QStringList({"nvr", "cam"}) << 0;
    }
    void listModes()
    {
        QFETCH(uint, mode);
        QFETCH(QStringList, devices);
        QFETCH(int, nvrRows);
        Store s;
        Fill(s);
        CMyDeviceListModeModel model(mode);
        QStringList shown;
        std::function<void(QStandardItem*)> walk = [&](QStandardItem* item) {
            if (Node(item).NodeType == NODE_DEVICE)
                shown << item->text();
            else
                for (int r = 0; r < item->rowCount(); ++r)
                    walk(item->child(r));
        };
        for (int r = 0; r < model.rowCount(); ++r)
            walk(model.item(r));
        QCOMPARE(shown, devices);
        QStandardItem* nvr = model.FindDeviceItem(11, 2);
        QCOMPARE(nvr ? nvr->rowCount() : -1, nvrRows);
        if (mode == 15) {
            // Video rows first (Param 1), then alarm inputs (Param 0), both kind 2.
            QCOMPARE(Texts(nvr), QStringList({"Channel1", "Channel2", "Channel3", "Channel4", "AlarmChannel1",
                                              "AlarmChannel2"}));
            QCOMPARE(Node(nvr->child(3)).Param, 1u);
            QCOMPARE(Node(nvr->child(4)).NodeType, uint32_t(NODE_CHANNEL));
            QCOMPARE(Node(nvr->child(4)).Param, 0u);
            QCOMPARE(Node(nvr->child(4)).ChannelNo, 0u);
            // A name refresh renames the video rows only.
            s.Names(11, "lane ");
            model.slot_RefreshChannelName(11);
            QCOMPARE(Texts(nvr).mid(2), QStringList({"lane 2", "lane 3", "AlarmChannel1", "AlarmChannel2"}));
            QVERIFY(nvr->isDragEnabled());
            QVERIFY(!nvr->isEditable());
        }
    }

    void viewsCannotRemoveRows()
    {
        Store s;
        Fill(s);
        CMyDeviceListModel model;
        QStandardItem* nvr = model.FindDeviceItem(11, 2);
        QVERIFY(!model.removeRows(0, 2, nvr->index()));
        QVERIFY(!model.removeRows(0, 1));
        QVERIFY(!model.removeRow(0, nvr->index()));
        QCOMPARE(nvr->rowCount(), 4);
        QCOMPARE(model.rowCount(), 1);
    }

    void dragsCarryValues()
    {
        Store s;
        Fill(s);
        CMyDeviceListModeModel model(15);
        QStandardItem* nvr = model.FindDeviceItem(11, 2);
        QTreeView source;
        std::unique_ptr<QMimeData> data(model.mimeData({nvr->child(5)->index()}));
        QVERIFY(data);
        Tree_Item_Node node;
        QVERIFY(ReadDroppedNode(data.get(), &source, node));
        QCOMPARE(node.NodeType, uint32_t(NODE_CHANNEL));
        QCOMPARE(node.ID, 11u);
        QCOMPARE(node.ChannelNo, 1u);
        QCOMPARE(node.Param, 0u);
        QVERIFY(data->hasFormat(QStringLiteral("mydata")));
        QVERIFY(data->hasFormat(QStringLiteral("application/x-qabstractitemmodeldatalist")));
        QVERIFY(!ReadDroppedNode(data.get(), nullptr, node)); // from another process

        // Several rows: every record once, in the order dragged.
        std::unique_ptr<QMimeData> rows(
            model.mimeData({nvr->child(1)->index(), nvr->index(), nvr->child(5)->index()}));
        const QVector<Tree_Item_Node> read = ReadDroppedNodes(rows.get(), &source);
        QCOMPARE(read.size(), 3);
        QCOMPARE(read[0].ChannelNo, 1u);
        QCOMPARE(read[0].Param, 1u);
        QCOMPARE(read[1].NodeType, uint32_t(NODE_DEVICE));
        QCOMPARE(read[2].Param, 0u);
        QVERIFY(ReadDroppedNodes(rows.get(), nullptr).isEmpty());
    }

    void removalsFollowTheStore()
    {
        Store s;
        Fill(s);
        s.Device(14, 3, "cam2", 2, 1);
        CMyDeviceListModel model;
        // The only device of Floor, the only child of Site? No: Site also
        // holds the decoder, so only Floor goes.
        model.slot_DelDevice(11, 2);
        QVERIFY(!model.FindGroupItem(2));
        QVERIFY(model.FindGroupItem(1));
        // One of two devices: only the device.
        model.slot_DelDevice(13, 3);
        QCOMPARE(Texts(model.FindGroupItem(3)), QStringList({"cam2"}));
        // The device already gone from the store: the given group is used.
        s->DeleteDevice(14);
        model.slot_DelDevice(14, 3);
        QVERIFY(!model.FindGroupItem(3));
        QVERIFY(model.TopItem());
        // A group deleted: the top item keeps itself, losing only its rows.
        model.slot_DelGroup(0);
        QVERIFY(model.TopItem());
        QCOMPARE(model.TopItem()->rowCount(), 0);
        // Unknown ids do nothing.
        model.slot_DelDevice(999, 999);
        model.slot_UpDateDevice(999);
        model.slot_RefreshChannelName(999);
        model.slot_DelGroup(999);
        model.slot_UpDateGroup(999);
        // A new device below an empty group brings the chain up again.
        s.Device(15, 2, "back", 1, 2);
        model.slot_AddDevice(15);
        QCOMPARE(model.FindDeviceItem(15, 2)->parent(), model.FindGroupItem(2));
        QCOMPARE(model.FindGroupItem(2)->parent(), model.FindGroupItem(1));
        // A changed channel count rebuilds the rows; 40 channels: 32 and up
        // have no name entry and get the default name.
        s.Names(15, "n");
        s->EditDevice(15, [](DEVICE_INFO& d) { d.TotalChannel = 40; });
        model.slot_UpDateDevice(15);
        QStandardItem* dev = model.FindDeviceItem(15, 2);
        QCOMPARE(dev->rowCount(), 40);
        QCOMPARE(dev->child(31)->text(), QStringLiteral("n31"));
        QCOMPARE(dev->child(32)->text(), QStringLiteral("Channel33"));
        s->EditDevice(15, [](DEVICE_INFO& d) { DEVICE_INFO::SetText(d.DevName, "renamed"); });
        model.slot_UpDateDevice(15);
        QCOMPARE(dev->text(), QStringLiteral("renamed"));
    }

    // A device whose record changes (a login storing its type, the device
    // dialog moving it to another group) stands where the record puts it:
    // in the list of its type only, once, under its group.
    void changesMoveDevices()
    {
        Store s;
        Fill(s);
        CMyDeviceListModeModel decoders(LIST_TYPE4_DEVICES);
        CMyDeviceListModeModel cameras(LIST_OTHER_DEVICES | LIST_VIDEO_CHANNELS);
        CMyDeviceListModel all;
        auto count = [](const CDeviceListModelBase& model, int id) {
            int n = 0;
            std::function<void(QStandardItem*)> walk = [&](QStandardItem* item) {
                const Tree_Item_Node node = Node(item);
                n += node.NodeType == NODE_DEVICE && node.ID == uint32_t(id) ? 1 : 0;
                for (int r = 0; node.NodeType == NODE_GROUP && r < item->rowCount(); ++r)
                    walk(item->child(r));
            };
            for (int r = 0; r < model.rowCount(); ++r)
                walk(model.item(r));
            return n;
        };
        QCOMPARE(count(cameras, 13), 1);
        QCOMPARE(count(decoders, 13), 0);
        // The camera 13 logs in as a decoder: it leaves the camera list with
        // its group Yard, which held nothing else, and joins the decoders.
        s->EditDevice(13, [](DEVICE_INFO& d) { d.DevType = 4; });
        for (CDeviceListModelBase* model : {static_cast<CDeviceListModelBase*>(&decoders),
                                            static_cast<CDeviceListModelBase*>(&cameras),
                                            static_cast<CDeviceListModelBase*>(&all)})
            model->slot_DeviceLogined(13);
        QCOMPARE(count(cameras, 13), 0);
        QVERIFY(!cameras.FindGroupItem(3));
        QCOMPARE(count(decoders, 13), 1);
        QCOMPARE(decoders.FindDeviceItem(13, 3)->rowCount(), 0);
        QCOMPARE(count(all, 13), 1);
        QCOMPARE(all.FindDeviceItem(13, 3)->data(CDeviceListModelBase::kClassRole).toString(), QStringLiteral("D"));
        // Back to a camera through the device dialog, and into group Site.
        s->EditDevice(13, [](DEVICE_INFO& d) {
            d.DevType = 2;
            d.OrgID = 1;
        });
        for (CDeviceListModelBase* model : {static_cast<CDeviceListModelBase*>(&decoders),
                                            static_cast<CDeviceListModelBase*>(&cameras),
                                            static_cast<CDeviceListModelBase*>(&all)})
            model->slot_UpDateDevice(13);
        QCOMPARE(count(decoders, 13), 0);
        QCOMPARE(count(cameras, 13), 1);
        QCOMPARE(cameras.FindDeviceItem(13, 1)->rowCount(), 1);
        QCOMPARE(count(all, 13), 1);
        QCOMPARE(all.FindDeviceItem(13, 1)->parent(), all.FindGroupItem(1));
        QVERIFY(!all.FindGroupItem(3));   // Yard held only the camera
        QCOMPARE(all.FindDeviceItem(13, 1)->data(CDeviceListModelBase::kClassRole).toString(), QStringLiteral("E"));
    }

    void brokenChains_data()
    {
        QTest::addColumn<int>("group");
        QTest::newRow("loop A->B->A") << 21;
        QTest::newRow("below a loop") << 23;
        QTest::newRow("missing parent") << 24;
    }
    void brokenChains()
    {
        QFETCH(int, group);
        Store s;
        s.Group(21, 22, "A");
        s.Group(22, 21, "B");
        s.Group(23, 22, "C");
        s.Group(24, 98, "D");
        s.Group(1, 0, "fine");
        s.Device(31, group, "left out");
        s.Device(32, 1, "shown");
        CMyDeviceListModel model;
        CMyDeviceListModeModel page(15);
        for (CDeviceListModelBase* m : {static_cast<CDeviceListModelBase*>(&model), static_cast<CDeviceListModelBase*>(&page)}) {
            QVERIFY(!m->FindDeviceItem(31, group));
            QVERIFY(m->FindDeviceItem(32, 1));
            m->slot_AddDevice(31);
            m->slot_UpDateGroup(21);
            QVERIFY(!m->FindDeviceItem(31, group));
            QCOMPARE(m->rowCount(), 1);
        }
    }
};

QTEST_MAIN(TestLiveModels)
#include "tst_live_models.moc"
