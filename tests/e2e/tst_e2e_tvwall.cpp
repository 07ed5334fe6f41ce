// The TV wall end to end on a display, through the main window's real start
// (adapters, logic layer, configuration handle) against devsim: decoder dec1
// (it logs in as a recorder of four IP channels, its outputs, build
// 2017-03-01: the newer tour layout) and cameras cam1 and cam2.
//   1. the business area's TV-wall entry: three monitors drawn with the
//      mouse, dec1 dragged from the option panel's tree onto one, the wall
//      saved (TVWall.xml, the operation notice); one monitor removed with its
//      close button and the wall saved again (TVWall.xml holds two); a new
//      page shows the same wall;
//   2. tour configuration: cell 0 of dec1's monitor picked; the panel shows
//      the output's tour as dec1 holds it ("multiple", 5 s each); the tour
//      on, "Single", No. 1, cam2's channel dragged into the remote channels,
//      Apply: devsim's dec1 shows cam2 on output 0 with a working login, and
//      the cell reads what the decoder now holds.
// tvwall-stay.png and tvwall.png (the page) and report.json go to
// E2e::OutFolder("tvwall").
#include "tests/common/ProgramTree.h"
#include "core/Tr.h"
#include "tests/common/WaitUntil.h"
#include "tests/dialogs/DialogTestUtil.h"
#include "tests/e2e/ClientProcess.h"
#include "tests/e2e/InProcessClient.h"

#include "app/MainWidget.h"
#include "app/TipsDlg.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "pages/live/MyDeviceListModel.h"
#include "pages/plans/GridPanelItem.h"
#include "pages/plans/MyTreeForChTour.h"
#include "pages/plans/TVWall.h"
#include "pages/plans/TVWallOption.h"
#include "pages/plans/TVWallPage.h"
#include "pages/shell/BusManagePage.h"
#include "widgets/ToolBox.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {

const char kPassword[] = "e2eWall1";

QByteArray Scenario()
{
    return R"({
  "devices": [
    {"id": "dec1", "deviceType": "decoder", "loginType": "nvr", "channels": 0, "ipChannels": 4,
     "buildDate": "2017-03-01", "user": "admin", "password": "admin",
     "streams": {"main": {"width": 64, "height": 64, "fps": 1}, "sub": {"width": 64, "height": 64, "fps": 1}},
     "decoderTours": [{"output": 0, "enable": false, "linkMode": 1, "stayTime": 5}]},
    {"id": "cam1", "deviceType": "ipc", "channels": 1, "user": "admin", "password": "admin",
     "streams": {"main": {"width": 64, "height": 64, "fps": 1}, "sub": {"width": 64, "height": 64, "fps": 1}}},
    {"id": "cam2", "deviceType": "ipc", "channels": 1, "user": "admin", "password": "admin",
     "streams": {"main": {"width": 64, "height": 64, "fps": 1}, "sub": {"width": 64, "height": 64, "fps": 1}}}
  ]
})";
}

using E2e::GrabWidget;

// Pixels of the picture close to a colour.
int PixelsNear(const QImage& img, QColor c)
{
    int n = 0;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2) {
            const QColor p = img.pixelColor(x, y);
            if (qAbs(p.red() - c.red()) <= 3 && qAbs(p.green() - c.green()) <= 3 && qAbs(p.blue() - c.blue()) <= 3)
                ++n;
        }
    return n;
}

// Presses on a point of the window, moves far enough to start a drag and,
// from inside the drag loop, moves over the target and releases there.
void DragInWindow(QWidget* window, QPoint start, QPoint end)
{
    QWindow* handle = window->windowHandle();
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    QTimer::singleShot(150, [=] { QTest::mouseMove(handle, (start + end) / 2); });
    QTimer::singleShot(300, [=] { QTest::mouseMove(handle, end); });
    QTimer::singleShot(450, [=] { QTest::mouseMove(handle, end + QPoint(1, 1)); });
    QTimer::singleShot(600, [=] { QTest::mouseRelease(handle, Qt::LeftButton, {}, end + QPoint(1, 1)); });
    QTest::mouseMove(handle, start + QPoint(QApplication::startDragDistance() + 6, 0));
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::mouseButtons(), 10000);
    QTest::qWait(50);
}

// The tree row of a device (row < 0) or of one of its channels.
QPoint RowCentre(QTreeView* tree, QWidget* window, CMyDeviceListModeModel* model, int device, int row)
{
    tree->expandAll();
    QStandardItem* item = model->FindDeviceItem(device, 0);
    if (item && row >= 0)
        item = item->child(row);
    if (!item)
        return QPoint(-1, -1);
    tree->scrollTo(item->index());
    return tree->viewport()->mapTo(window, tree->visualRect(item->index()).center());
}

} // namespace

class TestE2eTVWall : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    QJsonObject m_report;
    QString m_out;

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariable("DISPLAY").isEmpty());
        QVERIFY(m_sim.start(Scenario()));
        m_out = E2e::OutFolder("tvwall");
    }
    void cleanupTestCase()
    {
        E2e::Report(m_out, m_report);
        QVERIFY(m_sim.stop());
    }

    void wallAndDecoderTour()
    {
        TestTree::Profile p = E2e::AutoLoginProfile(kPassword, "Vantor3 TV wall e2e");
        for (const char* id : {"dec1", "cam1", "cam2"}) {
            TestTree::Device d;
            d.name = QString::fromLatin1(id);
            d.port = m_sim.devicePort(id);
            d.password = QStringLiteral("admin");
            const bool decoder = QByteArray(id) == "dec1";
            d.channels = decoder ? 4 : 1;
            d.deviceType = decoder ? 4 : 2;
            p.devices << d;
        }
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(p, true));
        E2e::InProcessClient client;
        QVERIFY(client.Start(tree, QStringLiteral("admin"), QString::fromLatin1(kPassword)));
        // Every prompt is noted (and answered with OK): none is expected.
        QStringList prompts;
        TipsDlg::SetScript([&prompts](const QString& text, const QString&, bool, int) {
            prompts << text;
            return 1;
        });
        CMainWidget* window = client.Window();
        window->resize(1400, 950);
        window->move(0, 0);
        window->LoginAllDevices();
        RunSteps(window, tree, prompts);
        window->CloseAllWork();
        client.Stop();
    }

private:
    void RunSteps(CMainWidget* window, const TestTree::ProgramTree& tree, const QStringList& prompts)
    {
        CDataManager* store = CDataManager::Instance();
        const int dec1 = 10, cam2 = 12;
        QVERIFY(WaitUntil([&] {
            for (int id = 10; id <= 12; ++id)
                if (store->GetDeviceState(id) != DEVICE_STATE_ONLINE)
                    return false;
            return true;
        }, 60000));
        DEVICE_INFO dec;
        QVERIFY(store->CopyDevice(dec1, dec));
        QCOMPARE(dec.DevType, 4);
        QCOMPARE(dec.DigitChannel, 4);

        // 1. The business area's TV-wall entry.
        window->slot_ChangePage(4);
        CBusManagePage* bus = window->m_pBusManagePage;
        QVERIFY(bus);
        int entry = -1;
        for (int i = 0; i < bus->ToolBox()->Count(); ++i)
            if (bus->KindOfItem(i) == BUS_PAGE_TVWALL)
                entry = i;
        QVERIFY(entry >= 0);
        bus->ToolBox()->setCurrentItem(entry);
        auto* page = qobject_cast<CTVWallPage*>(bus->Page(BUS_PAGE_TVWALL));
        auto* option = qobject_cast<CTVWallOption*>(bus->EntryWidget(BUS_PAGE_TVWALL));
        QVERIFY(page && option);
        QTRY_VERIFY_WITH_TIMEOUT(page->isVisible() && option->isVisible(), 10000);
        CGridPanel* panel = page->Wall()->Panel();
        QWindow* handle = window->windowHandle();
        auto at = [&](QWidget* w, QPoint p) { return w->mapTo(window, p); };
        // Three monitors drawn with the mouse.
        for (QPoint from : {QPoint(25, 25), QPoint(305, 25), QPoint(25, 265)}) {
            QTest::mousePress(handle, Qt::LeftButton, {}, at(panel, from));
            QTest::mouseMove(handle, at(panel, from + QPoint(100, 80)));
            QTest::mouseMove(handle, at(panel, from + QPoint(220, 180)));
            QTest::mouseRelease(handle, Qt::LeftButton, {}, at(panel, from + QPoint(220, 180)));
        }
        QCOMPARE(panel->Items().size(), 3);
        CGridPanelItem* monitor = nullptr;
        CGridPanelItem* spare = nullptr;
        for (CGridPanelItem* m : panel->Items().keys()) {
            if (m->geometry().x() == 20 && m->geometry().y() == 20)
                monitor = m;
            else if (m->geometry().y() > 200)
                spare = m;
        }
        QVERIFY(monitor && spare);
        // dec1 dragged from the option panel's tree onto it.
        const QPoint decRow = RowCentre(option->DeviceTree(), window, option->WallModel(), dec1, -1);
        QVERIFY(decRow.x() >= 0);
        DragInWindow(window, decRow, at(monitor, QPoint(monitor->width() / 2, monitor->height() / 2)));
        QCOMPARE(monitor->DeviceId(), ulong(dec1));
        QCOMPARE(monitor->Title(), QStringLiteral("dec1"));
        // Saved: the file and the operation notice.
        // The window emits its notices from the UI message thread; they are
        // noted here on the test's own thread (a spy would be written by the
        // one thread while this one reads it).
        QStringList seen;
        QObject noticeSink;
        connect(window, &CMainWidget::sig_InsertOperateInfo, &noticeSink,
                [&seen](long, const QString& text) { seen << text; }, Qt::QueuedConnection);
        auto* saveButton = page->findChild<QToolButton*>(QStringLiteral("m_saveBtn"));
        QTest::mouseClick(saveButton, Qt::LeftButton);
        const QString layout = tree.UserDir(QStringLiteral("admin")) + QStringLiteral("/TVWall.xml");
        QCOMPARE(TestTree::ProgramTree::ReadFile(layout).count("<MONITOR"), 3);
        // The spare monitor's close button: off the wall at once, out of the
        // file at the next save.
        QPointer<CGridPanelItem> removed(spare);
        QVERIFY(spare->CloseButton()->isVisible());
        QTest::mouseClick(spare->CloseButton(), Qt::LeftButton);
        QCOMPARE(panel->Items().size(), 2);
        QVERIFY(!panel->Items().contains(spare));
        QVERIFY(WaitUntil([&] { return removed.isNull(); }, 5000));
        QTest::mouseClick(saveButton, Qt::LeftButton);
        const QByteArray file = TestTree::ProgramTree::ReadFile(layout);
        QCOMPARE(file.count("<MONITOR"), 2);
        QVERIFY(file.contains(QByteArray("DEVID=\"") + QByteArray::number(dec1) + "\""));
        const bool noticed = WaitUntil([&] { return seen.contains(Tr("Tip.Edit TVwall configure!")); }, 30000);
        // Should it not come: the notices that did, and what still waits in
        // the UI's event queue.
        QVERIFY2(noticed, qPrintable(QStringLiteral("notices [%1], %2 events queued")
                                         .arg(seen.join(QLatin1Char('|')))
                                         .arg(CAppContext::Instance()->EventCount())));
        m_report["monitors"] = panel->Items().size();
        // A new page shows the same wall.
        {
            CTVWallPage again;
            const auto& items = again.Wall()->Panel()->Items();
            int bound = 0;
            for (CGridPanelItem* m : items.keys())
                bound += m->DeviceId() == ulong(dec1) ? 1 : 0;
            QCOMPARE(items.size(), 2);
            QCOMPARE(bound, 1);
            m_report["wallReloaded"] = items.size() == 2 && bound == 1;
        }

        // 2. Tour configuration of output 0.
        QTest::mouseClick(option->findChild<QToolButton*>(QStringLiteral("m_MonitorPlanModeBtn")), Qt::LeftButton);
        QVERIFY(!panel->Editable());
        auto* stack = page->findChild<QStackedWidget*>(QStringLiteral("rightStack"));
        QTRY_VERIFY_WITH_TIMEOUT(stack->isVisible(), 5000);
        QTest::mouseClick(monitor->Cell(0), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(page->PickedDecoder(), dec1);
        QTRY_VERIFY_WITH_TIMEOUT(stack->isEnabled() && page->PendingReads() == 0, 20000);
        auto* list = page->findChild<CMyTreeForChTour*>(QStringLiteral("m_treeChannelList"));
        QCOMPARE(list->topLevelItemCount(), 8);
        // The tour as dec1 holds it: several cameras in turn, 5 s each.
        auto* linkMode = page->findChild<QComboBox*>(QStringLiteral("m_cbLinkMode"));
        auto* stay = page->findChild<QSpinBox*>(QStringLiteral("m_spStayTime"));
        QCOMPARE(linkMode->currentText(), Tr("multiple"));
        QVERIFY(stay->isVisible());
        QCOMPARE(stay->value(), 5);
        m_report["stayTimeShown"] = stay->value();
        {
            const QImage shown = GrabWidget(page);
            QVERIFY(shown.save(m_out + QStringLiteral("/tvwall-stay.png")));
            // The stay box is drawn with its number: dark text on its light field.
            const QRect box(stay->mapTo(page, QPoint(0, 0)), stay->size());
            int dark = 0;
            const QImage field = shown.copy(box);
            for (int y = 0; y < field.height(); ++y)
                for (int x = 0; x < field.width() - 20; ++x)
                    dark += qGray(field.pixel(x, y)) < 110 ? 1 : 0;
            QVERIFY2(dark > 6, qPrintable(QString::number(dark)));
        }
        auto* on = page->findChild<QToolButton*>(QStringLiteral("m_checkable"));
        QTest::mouseClick(on, Qt::LeftButton);
        QVERIFY(on->isChecked());
        linkMode->setCurrentIndex(0);
        QCOMPARE(linkMode->currentText(), Tr("Single"));
        auto* number = page->findChild<QLineEdit*>(QStringLiteral("m_leCfgNum"));
        number->clear();
        QTest::keyClicks(number, QStringLiteral("1"));
        const QPoint camRow = RowCentre(option->DeviceTree(), window, option->TourModel(), cam2, 0);
        QVERIFY(camRow.x() >= 0);
        DragInWindow(window, camRow, at(list->viewport(), QPoint(list->viewport()->width() / 2, 10)));
        QCOMPARE(page->TourBlock().entries[0].records[0].enable, 1u);
        QCOMPARE(page->TourBlock().entries[0].records[0].port, uint32_t(m_sim.devicePort("cam2")));
        QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("m_applyBtn")), Qt::LeftButton);
        Json::Value showing;
        QVERIFY(WaitUntil([&] {
            showing = E2e::Status(m_sim, "dec1")["decoder"]["outputs"][0]["showing"];
            return showing["device"].asString() == "cam2";
        }, 30000));
        QCOMPARE(showing["login"].asBool(), true);
        m_report["decoderShowing"] = QString::fromStdString(showing["device"].asString());
        m_report["decoderLogin"] = showing["login"].asBool();
        // The read after the write: the cell reads what the decoder holds.
        QTRY_COMPARE_WITH_TIMEOUT(monitor->Cell(0)->text(), QStringLiteral("127.0.0.1:1"), 20000);
        m_report["cellText"] = monitor->Cell(0)->text();
        QVERIFY2(prompts.isEmpty(), qPrintable(prompts.join(QLatin1Char('|'))));

        const QImage picture = GrabWidget(page);
        QVERIFY(!picture.isNull());
        picture.save(m_out + QStringLiteral("/tvwall.png"));
        // The grey wall panel and the monitors' light frames are on it.
        QVERIFY(PixelsNear(picture, QColor(174, 177, 185)) > 1000);
        QVERIFY(PixelsNear(picture, QColor(241, 242, 243)) > 4000);
    }
};

QTEST_MAIN(TestE2eTVWall)
#include "tst_e2e_tvwall.moc"
