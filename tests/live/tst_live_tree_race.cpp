// Device status reports from another thread (as the main window's message
// thread makes them) while the GUI thread deletes, makes and changes the
// items they name: the reports carry registry keys, so a late one finds its
// item gone and does nothing. Run under the thread sanitizer.
#include "pages/live/DeviceTreeWidget.h"

#include "LiveTreeTestUtil.h"

#include <QTreeWidgetItem>

#include <atomic>
#include <thread>

using LiveTreeTest::Store;

class TestLiveTreeRace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LiveTreeTest::UseProgramTree(); }

    void statusRacesItemDeletion()
    {
        Store s;
        s.Group(1, 0, "Site");
        s.Group(2, 1, "Floor");
        for (int id = 11; id <= 14; ++id)
            s.Device(id, id % 2 ? 1 : 2, "nvr", id == 14 ? 2 : 1, 16);
        CDeviceTreeWidget tree;
        std::atomic<bool> stop{false};
        std::atomic<int> reports{0};
        std::thread worker([&] {
            LogicMsg m;
            m.Clear();
            m.command = LMSG_DEVICE_STATUS;
            for (int i = 0; !stop.load() || i < 200; ++i) {
                const int device = 11 + i % 5; // 15 is never known
                s->SetDeviceState(device, i % 3 == 0 ? DEVICE_STATE_LOST : DEVICE_STATE_ONLINE);
                m.SetWord(LW_DEVICE, device);
                tree.OnDeviceStatus(&m);
                reports.fetch_add(1);
                if (i > 100000)
                    break;
            }
        });
        for (int round = 0; round < 300; ++round) {
            const int device = 11 + round % 4;
            if (round % 3 == 0) {
                // The device leaves tree and store, then comes back.
                DEVICE_INFO dev;
                QVERIFY(s->CopyDevice(device, dev));
                s->DeleteDevice(device);
                tree.slot_DeleteDevTreeItem(dev.TreeItem, true);
                QCoreApplication::processEvents();
                QVERIFY(!tree.ItemOfKey(dev.TreeItem));
                s.Device(device, device % 2 ? 1 : 2, "nvr", device == 14 ? 2 : 1, 16);
                tree.slot_AddDevice(device);
            } else if (QTreeWidgetItem* item = tree.DeviceItem(device)) {
                tree.slot_DeleteDevTreeItem(CDeviceTreeWidget::KeyOf(item), false);
            }
            QCoreApplication::processEvents();
        }
        stop.store(true);
        worker.join();
        QCoreApplication::processEvents();
        QVERIFY(reports.load() >= 200);
        // Whatever arrived last, every device has one item, and an online
        // recorder has its channels once.
        for (int id = 11; id <= 14; ++id) {
            QTreeWidgetItem* item = tree.DeviceItem(id);
            QVERIFY(item);
            QVERIFY(item->childCount() == 0 || item->childCount() == 16);
        }
        s->SetDeviceState(11, DEVICE_STATE_ONLINE);
        LogicMsg m;
        m.Clear();
        m.command = LMSG_DEVICE_STATUS;
        m.SetWord(LW_DEVICE, 11);
        tree.OnDeviceStatus(&m);
        QCoreApplication::processEvents();
        QCOMPARE(tree.DeviceItem(11)->childCount(), 16);
    }
};

QTEST_MAIN(TestLiveTreeRace)
#include "tst_live_tree_race.moc"
