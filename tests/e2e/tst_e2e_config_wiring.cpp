// The main window's wiring of the request handles, end to end on a display,
// in this process through the main window's real start (adapters, player,
// logic layer) against devsim:
//   1. a recorder's channels show the names devsim holds; a name changed on
//      the device shows after "refresh channel names" from the tree's menu;
//   2. an alarm output switched on and off from the tree reaches the device
//      and its icon follows; a switch the device refuses leaves the icon;
//   3. a window in PTZ simulation that is given another camera from the tree
//      is back in plain mode, so a drag swaps windows again;
//   4. answers for a device that is gone change nothing;
//   5. closing the window with a playback window open ends the event loop
//      with 0 and frees the handles in order.
// Grabs and report.json go to $VANTOR_E2E_OUT/wiring.
#include "tests/common/ProgramTree.h"
#include "tests/common/WaitUntil.h"
#include "tests/dialogs/DialogTestUtil.h"
#include "tests/e2e/ClientProcess.h"
#include "tests/e2e/InProcessClient.h"

#include "app/MenuSeam.h"

#include "app/MainWidget.h"
#include "app/TipsDlg.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/PlayWndInfo.h"
#include "device/ConfigureHandle.h"
#include "device/PlaybackRegistry.h"
#include "logic/DeviceViewHandle.h"
#include "logic/PlaybackHandle.h"
#include "logic/ProcessServices.h"
#include "pages/live/DeviceTreeWidget.h"
#include "pages/live/DisplayWidget.h"
#include "pages/live/LiveGrid.h"
#include "pages/live/LiveMenus.h"
#include "pages/live/RTMonitorOption.h"
#include "widgets/FilterTreeView.h"
#include "widgets/TreeItemNode.h"

#include <QAction>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QSet>
#include <QTextCodec>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <QtTest>

#include <memory>
#include <mutex>

namespace {

const char kPassword[] = "e2eWiring1";
const QStringList kNames{"Gate lane", "Loading dock", "Car park", "Lobby"};

// rec1: a RavnSDK recorder whose four channel names the device holds (read
// as configuration 31); cam1: a camera; hrec: a recorder with two alarm
// outputs (the tree offers outputs of that maker, whose adapter switches them).
QByteArray Scenario()
{
    return R"({
  "address": "127.0.0.1",
  "keepAliveTimeoutMs": 20000,
  "devices": [
    {"id": "rec1", "kind": "ravn", "name": "Recorder", "user": "admin", "password": "admin",
     "deviceType": "nvr", "channels": 4, "alarmOutputs": 2, "recordDays": 1, "recordFileSeconds": 60,
     "channelNames": ["Gate lane", "Loading dock", "Car park", "Lobby"],
     "streams": {"main": {"width": 352, "height": 288, "fps": 25}, "sub": {"width": 352, "height": 288, "fps": 25}}},
    {"id": "cam1", "kind": "ravn", "name": "Gate camera", "user": "admin", "password": "admin",
     "deviceType": "ipc", "channels": 1,
     "streams": {"main": {"width": 352, "height": 288, "fps": 25}, "sub": {"width": 352, "height": 288, "fps": 25}}},
    {"id": "hrec", "kind": "heron", "name": "Store recorder", "user": "admin", "password": "admin",
     "deviceType": "dvr", "channels": 2, "alarmOutputs": 2, "heron": {"type": 1},
     "streams": {"main": {"width": 352, "height": 288, "fps": 25}, "sub": {"width": 352, "height": 288, "fps": 25}}}
  ]
})";
}

using E2e::GrabWidget;

// The channel-name block of configuration 31: 32 fields of 64 bytes, GBK.
QByteArray NamesBlock(const QStringList& names)
{
    QByteArray block(32 * 64, '\0');
    QTextCodec* gbk = QTextCodec::codecForName("GBK");
    for (int i = 0; i < names.size() && i < 32; ++i) {
        const QByteArray text = gbk->fromUnicode(names[i]).left(63);
        block.replace(64 * i, text.size(), text);
    }
    return block;
}

// The journal entries of the device's alarm-output switches ("io" writes).
int IoWrites(const Json::Value& status)
{
    int n = 0;
    const Json::Value& journal = status["vendor"]["journal"];
    for (Json::ArrayIndex i = 0; journal.isArray() && i < journal.size(); ++i)
        if (journal[i].isObject() && journal[i].isMember("io"))
            ++n;
    return n;
}

QString LastIoData(const Json::Value& status)
{
    const Json::Value& journal = status["vendor"]["journal"];
    QString data;
    for (Json::ArrayIndex i = 0; journal.isArray() && i < journal.size(); ++i)
        if (journal[i].isObject() && journal[i].isMember("io"))
            data = QString::fromStdString(journal[i].get("data", "").asString());
    return data;
}

QStringList ChildTexts(QTreeWidgetItem* item, uint32_t kind)
{
    QStringList out;
    for (int i = 0; item && i < item->childCount(); ++i) {
        Tree_Item_Node node;
        if (ItemNode(item->child(i), node) && node.NodeType == kind)
            out << item->child(i)->text(0);
    }
    return out;
}

QTreeWidgetItem* ChildOf(QTreeWidgetItem* item, uint32_t kind, int channel)
{
    for (int i = 0; item && i < item->childCount(); ++i) {
        Tree_Item_Node node;
        if (ItemNode(item->child(i), node) && node.NodeType == kind && int(node.ChannelNo) == channel)
            return item->child(i);
    }
    return nullptr;
}

} // namespace

class TestE2eConfigWiring : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    QJsonObject m_report;
    QString m_out;
    E2e::InProcessClient m_client;

    int SentCount(int command) { return m_client.SentCount(command); }

    TestTree::Profile MakeProfile()
    {
        TestTree::Profile p = E2e::AutoLoginProfile(kPassword, "Vantor3 wiring e2e");
        struct {
            const char* id;
            int channels, type, maker;
        } devices[] = {{"rec1", 4, 1, 0}, {"cam1", 1, 2, 0}, {"hrec", 2, 1, 3}};
        for (const auto& d : devices) {
            TestTree::Device dev;
            dev.name = QString::fromLatin1(d.id);
            dev.port = m_sim.devicePort(d.id);
            dev.password = QStringLiteral("admin");
            dev.channels = d.channels;
            dev.deviceType = d.type;
            dev.maker = d.maker;
            p.devices << dev;
        }
        return p;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariable("DISPLAY").isEmpty());
        QVERIFY(m_sim.start(Scenario()));
        m_out = E2e::OutFolder("wiring");
    }
    void cleanupTestCase()
    {
        E2e::Report(m_out, m_report);
        QVERIFY(m_sim.stop());
    }

    void wiringInProcess()
    {
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(MakeProfile(), true));
        QVERIFY(m_client.Start(tree, "admin", QString::fromLatin1(kPassword)));
        CMainWidget* window = m_client.Window();
        window->LoginAllDevices();
        RunSteps(window);
        if (QTest::currentTestFailed())
            return;

        // 5. A playback window of the recorder is open; the close ends the
        // event loop with 0 and the handles go in order.
        CPlaybackHandle* playback = CPlaybackHandle::Instance();
        Time_Play_Info_t t;
        t.deviceId = 10;
        t.channel = 0;
        t.window = 0;
        const uint32_t now = uint32_t(QDateTime::currentSecsSinceEpoch());
        t.rangeStart = now - 3600;
        t.playFrom = now - 3000;
        t.rangeEnd = now - 600;
        QVERIFY(playback->PlayByTime(&t));
        QVERIFY2(WaitUntil([&] { return E2e::Status(m_sim, "rec1")["streams"].asInt() >= 1; }, 30000),
                 "the recorder plays back");
        QVERIFY(playback->Window(0)->State() != 0);
        const int before = ProcessServices::Journal().size();
        const int exitCode = m_client.Close();
        const QStringList journal = ProcessServices::Journal().mid(before);
        m_report["cleanExit"] = exitCode == 0;
        QCOMPARE(exitCode, 0);
        const QStringList order{"close playback windows", "stop logic layer",     "stop message thread",
                                "free playback handle",   "free view port",       "free decode ports",
                                "free configuration handle", "free data store"};
        int at = -1;
        for (const QString& step : order) {
            const int i = journal.indexOf(step);
            QVERIFY2(i > at, qPrintable(QStringLiteral("%1 out of order in: %2").arg(step, journal.join(", "))));
            at = i;
        }
        // The device's playback stream ended with the window.
        QVERIFY2(WaitUntil([&] { return E2e::Status(m_sim, "rec1")["streams"].asInt() == 0; }, 20000),
                 "the playback stream is closed");
        m_client.Stop();
    }

private:
    void RunSteps(CMainWidget* window)
    {
        CDataManager* store = CDataManager::Instance();
        CAppContext* hub = CAppContext::Instance();
        CDeviceTreeWidget* tree = window->m_pRTMonitorOption->DeviceTree();
        CDisplayWidget* page = window->m_pDisplayWidget;
        const int rec = 10, cam = 11, hrec = 12;

        // 1. Channel names as the recorder holds them.
        QVERIFY2(WaitUntil([&] {
            for (int id : {rec, cam, hrec})
                if (store->GetDeviceState(id) != DEVICE_STATE_ONLINE)
                    return false;
            QTreeWidgetItem* r = tree->DeviceItem(rec);
            return r && ChildTexts(r, NODE_CHANNEL) == kNames;
        }, 60000), qPrintable(ChildTexts(tree->DeviceItem(rec), NODE_CHANNEL).join(", ")));
        m_report["channelNames"] = QJsonArray::fromStringList(ChildTexts(tree->DeviceItem(rec), NODE_CHANNEL));
        CMyFilterTreeView* view = tree->View();
        // The operator scrolls the row into view and double-clicks it.
        auto doubleClick = [&](QTreeWidgetItem* item) {
            view->scrollTo(tree->ViewIndex(item));
            const QRect r = view->visualRect(tree->ViewIndex(item));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, r.center());
        };
        // The picture shows the recorder's row with its four channels.
        view->scrollTo(tree->ViewIndex(tree->DeviceItem(rec)), QAbstractItemView::PositionAtTop);
        QTest::qWait(200);
        const QImage shot = GrabWidget(tree);
        QVERIFY(!shot.isNull());
        shot.save(m_out + "/tree.png");

        // At the window's default size the live tool bar shows every text it
        // shows whole (a button without room shows its icon), each with its
        // tool tip.
        QCOMPARE(window->size(), QSize(1010, 700));
        GrabWidget(window).save(m_out + "/main-window.png");
        int wholeTexts = 0;
        for (QToolButton* b : page->findChildren<QToolButton*>()) {
            if (!b->isVisible() || b->text().isEmpty() || b->defaultAction())
                continue;
            QCOMPARE(b->toolTip(), b->text());
            if (b->toolButtonStyle() != Qt::ToolButtonTextBesideIcon)
                continue;
            QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
            ++wholeTexts;
        }
        QVERIFY(wholeTexts >= 2);
        m_report["toolbarTexts"] = wholeTexts;

        // A name changed on the device shows after "refresh channel names".
        QStringList renamed = kNames;
        renamed[1] = QStringLiteral("Dock renamed");
        Json::Value set;
        set["command"] = 31;
        set["channel"] = -1;
        set["data"] = NamesBlock(renamed).toHex().toStdString();
        QCOMPARE(E2e::Control(m_sim, "config.set", "rec1", set)["code"].asInt(), 0);
        QVERIFY(ChildTexts(tree->DeviceItem(rec), NODE_CHANNEL) == kNames);
        bool offered = false;
        MenuSeam::SetScript([&](QMenu* menu) {
            QAction* a = MenuSeam::ActionWithData(menu, LiveMenus::TMA_REFRESH_CHANNEL_NAMES);
            offered = a && a->text() == DialogTest::Tr("Dev.Refresh ChanName");
            return a;
        });
        view->scrollTo(tree->ViewIndex(tree->DeviceItem(rec)));
        const QRect recRow = view->visualRect(tree->ViewIndex(tree->DeviceItem(rec)));
        QVERIFY(recRow.isValid());
        QTest::mousePress(view->viewport(), Qt::RightButton, {}, recRow.center());
        QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, recRow.center());
        MenuSeam::SetScript(nullptr);
        QVERIFY2(offered, "the recorder's menu offers the refresh");
        QVERIFY2(WaitUntil([&] { return ChildTexts(tree->DeviceItem(rec), NODE_CHANNEL) == renamed; }, 20000),
                 qPrintable(ChildTexts(tree->DeviceItem(rec), NODE_CHANNEL).join(", ")));
        m_report["renamedShown"] = true;
        GrabWidget(tree).save(m_out + "/tree-renamed.png");

        // 2. Alarm output 2 of the store recorder, on and off from the tree.
        QTreeWidgetItem* output = nullptr;
        QVERIFY(WaitUntil([&] { return (output = ChildOf(tree->DeviceItem(hrec), NODE_ALARM_OUT, 1)) != nullptr; },
                          20000));
        int row = 0, offIcon = -1;
        CDeviceTreeWidget::IconCell(output, row, offIcon);
        auto outputOn = [&](QTreeWidgetItem* item) {
            Tree_Item_Node node;
            return ItemNode(item, node) && node.Param == 1;
        };
        const int writesBefore = IoWrites(E2e::Status(m_sim, "hrec"));
        doubleClick(output);
        QVERIFY2(WaitUntil([&] { return IoWrites(E2e::Status(m_sim, "hrec")) == writesBefore + 1; }, 20000),
                 "the switch reaches the device");
        QVERIFY(WaitUntil([&] { return outputOn(output); }, 20000));
        int onIcon = -1;
        CDeviceTreeWidget::IconCell(output, row, onIcon);
        QVERIFY(onIcon != offIcon);
        // Output 1 (0-based), on: the two 16-bit words 1 and 1.
        QCOMPARE(LastIoData(E2e::Status(m_sim, "hrec")), QStringLiteral("01000100"));
        m_report["alarmOutputOn"] = true;
        GrabWidget(tree).save(m_out + "/alarm-output-on.png");

        // A switch the device refuses: the icon stays as the device has it.
        Json::Value bad;
        bad["to"] = "heron.io";
        bad["how"] = "patch";
        bad["patch"]["code"] = -5;
        bad["times"] = 1;
        QCOMPARE(E2e::Control(m_sim, "badAnswer", "hrec", bad)["code"].asInt(), 0);
        const int keptBefore = hub->KeptRequestCount();
        doubleClick(output);
        QVERIFY(WaitUntil([&] { return IoWrites(E2e::Status(m_sim, "hrec")) == writesBefore + 2; }, 20000));
        QVERIFY2(WaitUntil([&] { return hub->KeptRequestCount() <= keptBefore; }, 20000), "the refusal is answered");
        QTest::qWait(300); // a queued icon change would land now
        QVERIFY2(outputOn(output), "a refused switch leaves the output on");
        int stillOn = -1;
        CDeviceTreeWidget::IconCell(output, row, stillOn);
        QCOMPARE(stillOn, onIcon);

        doubleClick(output);
        QVERIFY(WaitUntil([&] { return !outputOn(output); }, 20000));
        int offAgain = -1;
        CDeviceTreeWidget::IconCell(output, row, offAgain);
        QCOMPARE(offAgain, offIcon);
        QCOMPARE(LastIoData(E2e::Status(m_sim, "hrec")), QStringLiteral("01000000"));
        m_report["alarmOutputOff"] = true;

        // 3. Window 0 plays the recorder's first channel, goes into PTZ
        // simulation (a drag then steers, it swaps nothing), and gets the
        // camera from the tree: plain mode again, a drag swaps windows.
        page->setPageNum(4);
        page->slot_setActiveWnd(0);
        QTRY_COMPARE_WITH_TIMEOUT(hub->m_activeLiveWnd.load(), 0, 10000);
        QTreeWidgetItem* firstChannel = ChildOf(tree->DeviceItem(rec), NODE_CHANNEL, 0);
        QVERIFY(firstChannel);
        doubleClick(firstChannel);
        CPlayWndInfo* w0 = hub->PreviewWindow(0);
        QVERIFY(WaitUntil([&] { return w0->State() == 1 && w0->DevId() == rec; }, 30000));
        page->slot_setActiveWnd(0);
        QTRY_COMPARE_WITH_TIMEOUT(hub->m_activeLiveWnd.load(), 0, 10000);
        MenuSeam::SetScript([](QMenu* menu) { return MenuSeam::ActionWithData(menu, LiveMenus::LWMA_PTZ_SIMULATE); });
        page->slot_OnRBtnWnd(0);
        MenuSeam::SetScript(nullptr);
        QCOMPARE(page->GridFunctionMode(0), 1);
        QCOMPARE(w0->FunctionMode(), 1);
        auto drag = [&](int from, int to) {
            QWidget* source = page->Grid()->Surface(from);
            QWidget* target = page->Grid()->Surface(to);
            const QPoint start = source->rect().center();
            const QPoint end = source->mapFromGlobal(target->mapToGlobal(target->rect().center()));
            QTest::mousePress(source, Qt::LeftButton, {}, start);
            QTest::mouseMove(source, (start + end) / 2);
            QTest::mouseMove(source, end);
            QTest::mouseRelease(source, Qt::LeftButton, {}, end);
        };
        const int swapsBefore = SentCount(LMSG_EXCHANGE_WINDOWS);
        drag(0, 1);
        QCOMPARE(SentCount(LMSG_EXCHANGE_WINDOWS), swapsBefore);
        QTreeWidgetItem* camItem = tree->DeviceItem(cam);
        QVERIFY(camItem);
        doubleClick(camItem);
        QVERIFY(WaitUntil([&] { return w0->State() == 1 && w0->DevId() == cam; }, 30000));
        QVERIFY(WaitUntil([&] { return page->GridFunctionMode(0) == 0; }, 10000));
        QCOMPARE(w0->FunctionMode(), 0);
        // Once the camera's stream is open, a drag moves it to window 1.
        QVERIFY(WaitUntil([&] {
            StreamState ss;
            return store->GetStreamState(CDataManager::ChannelKey(cam, 0), ss) && ss.Open != 0;
        }, 30000));
        drag(0, 1);
        QVERIFY2(WaitUntil([&] { return SentCount(LMSG_EXCHANGE_WINDOWS) == swapsBefore + 1; }, 5000),
                 "a drag from the plain window swaps it");
        m_report["functionReset"] = true;

        // 4. Answers for a device that is gone change nothing: a channel-name
        // answer and an alarm-output answer of an unknown device, through the
        // message thread as any answer.
        const QStringList namesNow = ChildTexts(tree->DeviceItem(rec), NODE_CHANNEL);
        for (int command : {int(LMSG_GET_CHANNEL_NAMES), int(LMSG_IO_CONTROL)}) {
            LogicMsg request;
            request.Clear();
            request.command = command;
            request.kind = LMSG_KIND_REQUEST;
            request.SetWord(LW_DEVICE, 999);
            request.SetWord(4, 1);
            hub->KeepRequest(request);
            LogicMsg answer = request;
            answer.kind = LMSG_KIND_RESPONSE;
            answer.result = 0;
            answer.SetWord(5, 1);
            hub->PostEvent(answer);
        }
        QVERIFY(WaitUntil([&] { return hub->KeptRequestCount() == 0; }, 5000));
        QTest::qWait(300);
        QCOMPARE(ChildTexts(tree->DeviceItem(rec), NODE_CHANNEL), namesNow);
        QVERIFY(!outputOn(output));
    }
};

QTEST_MAIN(TestE2eConfigWiring)
#include "tst_e2e_config_wiring.moc"
