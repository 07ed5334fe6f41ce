// The option panel's device tree on a display with devsim's default devices:
// the program tree's catalogue, the router with its login module, the UI
// bridge's message thread and the device view handle carry the logins and
// the status reports to the tree, as in the client. The recorder shows its
// eight channels, each camera one item; a vanished camera goes offline and
// comes back.
//
// With VANTOR_E2E_OUT set, the panel's pictures are kept there.
#include <QApplication>
#include <QDir>
#include <QTreeWidgetItem>
#include <QtTest>

#include <json/value.h>

#include <memory>

#include "core/AppContext.h"
#include "logic/DeviceViewHandle.h"
#include "logic/LogicMdl.h"
#include "logic/LoginDeviceMdl.h"
#include "logic/UiMsgBridge.h"
#include "pages/live/DeviceTreeWidget.h"
#include "pages/live/RTMonitorOption.h"
#include "widgets/MyTreeWidget.h"
#include "standins/simlink/SimLink.h"
#include "tests/devsim/DevsimProcess.h"
#include "tests/common/WaitUntil.h"
#include "tests/login/LoginTestUtil.h"

#include "LiveTreeTestUtil.h"

namespace {

// The main window's side of the handle, as far as the tree goes: item
// signals by the device's tree key, queued to the GUI thread; device status
// straight to the panel on the message thread.
struct TreeUi : IDeviceViewUi {
    // The methods below use this pointer without a check, so it must be set before the bridge
    // starts and the panel must stay alive until the bridge has stopped.
    QPointer<CRTMonitorOption> panel;
    // Fills dev as a side effect, so callers read the channel counts and type from the same copy
    // as the key. A device the store doesn't know gives 0, which callers take as "no item" and
    // drop the report.
    static uint KeyOf(int device, DEVICE_INFO& dev)
    {
        return CDataManager::Instance()->CopyDevice(device, dev) ? dev.TreeItem : 0u;
    }
    void ResetWnd(int, int) override {}
    void SetWndMessage(int, int, const QString&) override {}
    void SetWndTitle(int, int, const QString&) override {}
    void FreshRtMonitor(int) override {}
    void SetWndBtnState(int, int, int) override {}
    void RefreshWndBtnStatus(CPlayWndInfo*) override {}
    // The slot is looked up by name and argument types at run time, so each Q_ARG must match its
    // signature exactly; a mismatch still compiles and only fails to call. Queuing copies the
    // arguments, so nothing refers to dev after the return.
    void SetChannelImage(int device, int channel, int state, bool camera) override
    {
        DEVICE_INFO dev;
        if (const uint key = KeyOf(device, dev))
            QMetaObject::invokeMethod(panel->DeviceTree(), "slot_SetChannelImage", Qt::QueuedConnection,
                                      Q_ARG(uint, key), Q_ARG(int, channel), Q_ARG(int, state), Q_ARG(bool, camera),
                                      Q_ARG(bool, false));
    }
    void SetDevImage(int device, int state) override
    {
        DEVICE_INFO dev;
        if (const uint key = KeyOf(device, dev))
            QMetaObject::invokeMethod(panel->DeviceTree(), "slot_SetDevImage", Qt::QueuedConnection,
                                      Q_ARG(uint, key), Q_ARG(int, state), Q_ARG(bool, true));
    }
    // Posts two calls to the same object. Qt delivers them in posting order, so the channel items
    // are made before the device's picture is set. Types 2 and 3 count as single: cam1 (type 2)
    // passes true, nvr1 (type 1) passes false. The alarm output count is passed on only for DevFac
    // 3, otherwise 0.
    void DeviceLoggedIn(int device) override
    {
        DEVICE_INFO dev;
        if (const uint key = KeyOf(device, dev)) {
            const bool single = dev.DevType == 2 || dev.DevType == 3;
            QMetaObject::invokeMethod(panel->DeviceTree(), "slot_CreateDevChannelItem", Qt::QueuedConnection,
                                      Q_ARG(uint, key), Q_ARG(long, long(device)), Q_ARG(int, dev.TotalChannel),
                                      Q_ARG(int, dev.DevFac == 3 ? dev.AlarmOutChannel : 0), Q_ARG(bool, single));
            QMetaObject::invokeMethod(panel->DeviceTree(), "slot_SetDevImage", Qt::QueuedConnection,
                                      Q_ARG(uint, key), Q_ARG(int, 0), Q_ARG(bool, single));
        }
    }
    void UpdateDevice(int) override {}
    void DeviceGone(int, int) override {}
    void StartReconnectTimer() override {}
    void InsertAlarmInfo(const LogicMsg&) override {}
    void InsertOperateInfo(const LogicMsg&) override {}
    void SetFunctionParam(int, int) override {}
    // The panel is given the address of a local copy, which is valid only until this call returns.
    void LiveNotify(const LogicMsg& msg) override
    {
        LogicMsg copy(msg);
        panel->OnLogicNotify(&copy);
    }
};

// Packs the icon's row into x and its state into y, so one comparison covers both and a failure
// prints both. An offline camera reads as QPoint(3, 1).
QPoint Cell(const QTreeWidgetItem* item)
{
    int row = 0, state = 0;
    CDeviceTreeWidget::IconCell(item, row, state);
    return QPoint(row, state);
}

} // namespace

// Qt Test runs the slots in the order they are declared, and they share one display: the vanishing
// test needs the logins made by devicesComeOnline.
class TestLiveTreeDisplay : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    QTemporaryDir m_tmp;
    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<CUiMsgBridge> m_bridge;
    std::unique_ptr<CDeviceViewHandle> m_handle;
    std::unique_ptr<QWidget> m_top;
    // Owned by m_top as its Qt parent, so it is never deleted here and dangles once m_top is
    // reset.
    CRTMonitorOption* m_panel = nullptr;
    TreeUi m_ui;
    // Maps the simulator's device names to the ids the store gave them.
    QMap<QString, int> m_ids;

    // Opens a new link for each request. It returns -100 if the link can't be opened, otherwise
    // the request's own result, where the tests expect 0.
    int Control(const char* op, const char* device, bool on)
    {
        simlink::Link l;
        if (!l.open("127.0.0.1", m_sim.port("control"), 2000, {}))
            return -100;
        Json::Value req;
        req["op"] = op;
        req["device"] = device;
        req["on"] = on;
        return l.request(req, nullptr, 5000);
    }
    // Looks the item up anew on each call, so a polling condition sees the tree's current item,
    // not a pointer kept from before a change.
    QTreeWidgetItem* Item(const char* id) { return m_panel->DeviceTree()->DeviceItem(m_ids.value(id)); }
    void Keep(const QString& name)
    {
        const QString out = qEnvironmentVariable("VANTOR_E2E_OUT");
        if (out.isEmpty())
            return;
        QDir().mkpath(out);
        m_top->grab().save(QDir(out).filePath(name));
    }

private slots:
    // The simulator comes first because the devices need its ports, and StartWork comes last
    // because its handlers reach the handle and, through it, the panel.
    void initTestCase()
    {
        QFile scenario(QStringLiteral(VANTOR_SOURCE_DIR "/standins/devsim/default-scenario.json"));
        QVERIFY(scenario.open(QIODevice::ReadOnly));
        QVERIFY(m_sim.start(scenario.readAll()));
        QDir(m_tmp.path()).mkpath("bin");
        QDir(m_tmp.path()).mkpath("User");
        CAppContext::SetApplicationFolder(QStringLiteral(VANTOR_DIST_DIR "/bin"));
        LoginEnvironment login;
        login.adapters = MakeOwnSdkLoginAdapterPort(QStringLiteral(VANTOR_DIST_DIR "/bin"));
        LoginEnvironment::SetDefault(login);

        m_store.reset(new TestStore);
        ORG_INFO all;
        all.ID = 0;
        all.OrgID = 0;
        DEVICE_INFO::SetText(all.OrgName, "All");
        StoreTestAccess::PutGroup(m_store->Store(), all);
        const struct {
            const char* id;
            const char* name;
            int type;
        } devices[] = {{"cam1", "Gate", 2}, {"cam2", "Yard", 2}, {"cam3", "Hall", 2}, {"nvr1", "Recorder", 1}};
        for (const auto& d : devices) {
            const int id = m_store->AddDevice("127.0.0.1", m_sim.devicePort(d.id), 0, 0, "", "admin");
            QVERIFY(id > 0);
            (*m_store)->EditDevice(id, [&d](DEVICE_INFO& dev) {
                DEVICE_INFO::SetText(dev.DevName, d.name);
                dev.DevType = d.type;
            });
            m_ids[d.id] = id;
        }

        m_top.reset(new QWidget);
        m_panel = new CRTMonitorOption(m_top.get());
        // No layout ties the two widgets together, so both are given the same size by hand.
        m_top->resize(m_panel->width(), 700);
        m_panel->resize(m_panel->width(), 700);
        m_top->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_top.get()));
        m_ui.panel = m_panel;

        CLogicMdl::InstallRouterFactory();
        m_bridge = std::make_unique<CUiMsgBridge>(CAppContext::Instance());
        m_handle = std::make_unique<CDeviceViewHandle>(
            [this](LogicMsg& m) { return m_bridge->SendMsgToLogic(m); }, &m_ui);
        // Both handlers are in place before StartWork, so no early message finds them missing. The
        // handle sends through the bridge and the bridge answers into the handle, so each needs
        // the other while work runs.
        m_bridge->SetResponseHandler(
            [this](const LogicMsg& kept, const LogicMsg& response) { m_handle->OnResponse(kept, response); });
        m_bridge->SetNotifyHandler([this](const LogicMsg& n) { m_handle->OnDeviceEvent(n); });
        QCOMPARE(m_bridge->StartWork(), 0);
    }

    // Runs even when initTestCase stopped early, hence the null check. Work is closed before
    // anything is freed, because the handlers use m_handle and the panel directly. Process-wide
    // settings are then put back.
    void cleanupTestCase()
    {
        if (m_bridge)
            m_bridge->CloseAllWork();
        m_bridge.reset();
        m_handle.reset();
        m_top.reset();
        m_store.reset();
        CAppContext::Release();
        CAppContext::SetApplicationFolder(QString());
        LoginEnvironment::SetDefault(LoginEnvironment());
        QVERIFY(m_sim.stop());
    }

    void devicesComeOnline()
    {
        CDeviceTreeWidget* tree = m_panel->DeviceTree();
        QCOMPARE(tree->ItemWidget()->topLevelItemCount(), 1);
        QTreeWidgetItem* group = Item("nvr1")->parent();
        QCOMPARE(group->childCount(), 4);
        for (const char* id : {"cam1", "cam2", "cam3", "nvr1"}) {
            QVERIFY(Item(id));
            QCOMPARE(Item(id)->parent(), group);
        }
        Keep("tree_offline.png");
        // Ranging over a QMap yields its values, here the store ids. The next test never calls
        // LoginDevice, so cam2's return rests on what is set up here.
        for (int id : m_ids) {
            m_handle->AddAutoLogin(id);
            m_handle->LoginDevice(id);
        }
        // The channel items are made by queued calls, so they appear only as the GUI thread
        // handles events during the wait.
        QVERIFY(WaitUntil([&] { return Item("nvr1")->childCount() == 8; }));
        QCOMPARE(Item("nvr1")->child(7)->text(0).isEmpty(), false);
        QCOMPARE(Cell(Item("nvr1")), QPoint(1, 0));
        // Each camera logs in on its own, so one condition waits until all three show row 3, state
        // 0.
        QVERIFY(WaitUntil([&] {
            return Cell(Item("cam1")) == QPoint(3, 0) && Cell(Item("cam2")) == QPoint(3, 0)
                   && Cell(Item("cam3")) == QPoint(3, 0);
        }));
        for (const char* cam : {"cam1", "cam2", "cam3"})
            QCOMPARE(Item(cam)->childCount(), 0);
        // The panel on the screen is not blank.
        const QImage shot = m_top->grab().toImage();
        // Samples every fourth pixel both ways, about one in sixteen. At 700 pixels high that is
        // 175 rows. A blank panel would yield a single colour.
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4)
                colours.insert(shot.pixel(x, y));
        QVERIFY(colours.size() > 4);
        Keep("tree_online.png");
    }

    // Only the state half of the cell changes: cam2 goes from (3, 0) to (3, 1) and back, while
    // cam1 must stay at (3, 0), showing that the report reached the right item.
    void vanishedCameraGoesOfflineAndReturns()
    {
        QCOMPARE(Control("vanish", "cam2", true), 0);
        QVERIFY(WaitUntil([&] { return Cell(Item("cam2")) == QPoint(3, 1); }));
        QCOMPARE(Cell(Item("cam1")), QPoint(3, 0));
        Keep("tree_cam2_offline.png");
        QCOMPARE(Control("vanish", "cam2", false), 0);
        // This wait has its own limit of 90000 in place of the helper's default, as the test asks
        // for no login and must wait for the program to bring the camera back.
        QVERIFY(WaitUntil([&] { return Cell(Item("cam2")) == QPoint(3, 0); }, 90000));
    }
};

QTEST_MAIN(TestLiveTreeDisplay)
#include "tst_live_tree_display.moc"
