// The TV wall's widgets offscreen: the resize frame's handles by direction,
// the panel's placement rules (draw, snap, collision, resize), the monitors'
// signals in both modes, decoder drops (prompt, other devices, several
// records, a monitor's own decoder, drags from another process) and the
// wall's decoder map with the data store's copy.

#include "tests/plans/TVWallTestUtil.h"

#include "core/Tr.h"
#include "pages/plans/FormResizer.h"
#include "pages/plans/GridPanelItem.h"
#include "pages/plans/TVWall.h"

#include <QApplication>
#include <QDropEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace TVWallTest;

namespace {

void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A left-button drag on a widget that may move under the pointer (a handle
// follows the frame it resizes): the pointer's screen positions are fixed
// from the press on.
void Drag(QWidget* w, QPoint from, const QList<QPoint>& moves)
{
    const QPoint start = w->mapToGlobal(from);
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, w->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    QPoint last = start;
    for (const QPoint& m : moves) {
        last = start + m;
        send(QEvent::MouseMove, last, Qt::NoButton, Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, last, Qt::LeftButton, Qt::NoButton);
}

// A rubber band drawn on the panel from one point to another.
CGridPanelItem* Draw(CGridPanel* panel, QPoint from, QPoint to)
{
    const QList<CGridPanelItem*> before = panel->Items().keys();
    Mouse(panel, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    Mouse(panel, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    Mouse(panel, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    for (CGridPanelItem* item : panel->Items().keys())
        if (!before.contains(item))
            return item;
    return nullptr;
}

void FlushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestTVWallPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { RegisterTreeItemNodeType(); }

    void handlesByDirection_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<QSize>("grown");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<Qt::CursorShape>("cursor");
        QTest::newRow("top-left") << int(HANDLE_TOP_LEFT) << QSize(0, 0) << false << Qt::ArrowCursor;
        QTest::newRow("top") << int(HANDLE_TOP) << QSize(0, 0) << false << Qt::ArrowCursor;
        QTest::newRow("top-right") << int(HANDLE_TOP_RIGHT) << QSize(30, 0) << true << Qt::SizeHorCursor;
        QTest::newRow("right") << int(HANDLE_RIGHT) << QSize(30, 0) << true << Qt::SizeHorCursor;
        QTest::newRow("bottom-right") << int(HANDLE_BOTTOM_RIGHT) << QSize(30, 20) << true << Qt::SizeFDiagCursor;
        QTest::newRow("bottom") << int(HANDLE_BOTTOM) << QSize(0, 20) << true << Qt::SizeVerCursor;
        QTest::newRow("bottom-left") << int(HANDLE_BOTTOM_LEFT) << QSize(0, 20) << true << Qt::SizeVerCursor;
        QTest::newRow("left") << int(HANDLE_LEFT) << QSize(0, 0) << false << Qt::ArrowCursor;
    }
    void handlesByDirection()
    {
        QFETCH(int, direction);
        QFETCH(QSize, grown);
        QFETCH(bool, reported);
        QFETCH(Qt::CursorShape, cursor);
        QWidget host;
        host.resize(600, 500);
        FormResizer resizer(&host);
        resizer.setGeometry(50, 50, 200, 150);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QSignalSpy done(&resizer, &FormResizer::formWindowSizeChanged);
        SizeHandleRect* h = resizer.Handles()[direction];
        QCOMPARE(h->cursor().shape(), cursor);
        QCOMPARE(h->State(), HANDLE_ACTIVE);
        Drag(h, {5, 5}, {{15, 10}, {30, 20}});
        QCOMPARE(resizer.size(), QSize(200, 150) + grown);
        QCOMPARE(resizer.pos(), QPoint(50, 50));
        QCOMPARE(done.count(), reported ? 1 : 0);
        // The handles follow the frame.
        QCOMPARE(resizer.Handles()[HANDLE_BOTTOM_RIGHT]->pos(),
                 QPoint(resizer.width() - 5, resizer.height() - 5));
    }

    void handleDragsThatChangeNothing()
    {
        QWidget host;
        host.resize(600, 500);
        FormResizer resizer(&host);
        resizer.setGeometry(10, 10, 200, 150);
        resizer.setMaximumSize(210, 160);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QSignalSpy done(&resizer, &FormResizer::formWindowSizeChanged);
        SizeHandleRect* h = resizer.Handles()[HANDLE_BOTTOM_RIGHT];
        // A press and release without moving; a right-button drag.
        Mouse(h, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
        Mouse(h, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
        Mouse(h, QEvent::MouseButtonPress, {5, 5}, Qt::RightButton, Qt::RightButton);
        Mouse(h, QEvent::MouseMove, {45, 45}, Qt::NoButton, Qt::RightButton);
        Mouse(h, QEvent::MouseButtonRelease, {45, 45}, Qt::RightButton, Qt::NoButton);
        QCOMPARE(resizer.size(), QSize(200, 150));
        // Out and back to the start size.
        Drag(h, {5, 5}, {{20, 20}, {0, 0}});
        QCOMPARE(resizer.size(), QSize(200, 150));
        QCOMPARE(done.count(), 0);
        // Clamped to the maximum size.
        Drag(h, {5, 5}, {{100, 100}});
        QCOMPARE(resizer.size(), QSize(210, 160));
        QCOMPARE(done.count(), 1);
        // States: the same twice changes nothing; 1 after 2 keeps it shown.
        h->setState(HANDLE_INACTIVE);
        QVERIFY(h->isVisible());
        QCOMPARE(h->State(), HANDLE_INACTIVE);
        resizer.setState(HANDLE_OFF);
        QVERIFY(!h->isVisible());
    }

    void placement()
    {
        Store s;
        CTVWall wall;
        wall.resize(900, 700);
        wall.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wall));
        CGridPanel* panel = wall.Panel();
        QCOMPARE(wall.Resizer()->size(), QSize(800, 600));
        // A click, a band of two grid steps, a band dragged up-left: nothing.
        QVERIFY(!Draw(panel, {25, 25}, {25, 25}));
        QVERIFY(!Draw(panel, {25, 25}, {65, 65}));
        QVERIFY(!Draw(panel, {125, 125}, {45, 45}));
        // Three steps each way: 61 x 61 at the start cell's corner.
        CGridPanelItem* a = Draw(panel, {25, 25}, {85, 85});
        QVERIFY(a);
        QCOMPARE(a->geometry(), QRect(20, 20, 61, 61));
        // Beside it from the cell where its band ended: one shared column.
        CGridPanelItem* b = Draw(panel, {85, 25}, {145, 85});
        QVERIFY(b);
        QCOMPARE(b->geometry(), QRect(80, 20, 61, 61));
        // Overlapping by 2 x 2 pixels or more: refused.
        QVERIFY(!Draw(panel, {125, 65}, {205, 145}));
        QCOMPARE(panel->Items().size(), 2);

        // Moving: snapped down to the grid; refused onto a neighbour.
        QRect wanted(67, 23, 61, 61);
        panel->itemChangeGeometry(a, wanted);
        QCOMPARE(a->geometry(), QRect(20, 20, 61, 61));
        wanted = QRect(27, 133, 61, 61);
        panel->itemChangeGeometry(a, wanted);
        QCOMPARE(a->geometry(), QRect(20, 120, 61, 61));
        wanted = QRect(-15, -25, 61, 61);
        panel->itemChangeGeometry(a, wanted);
        QCOMPARE(a->geometry(), QRect(0, -20, 61, 61));
        // A drag on the monitor itself goes the same way.
        a->SetEditable(true);
        Mouse(a, QEvent::MouseButtonPress, {30, 30}, Qt::LeftButton, Qt::LeftButton);
        Mouse(a, QEvent::MouseMove, {30 + 41, 30 + 160}, Qt::NoButton, Qt::LeftButton);
        Mouse(a, QEvent::MouseButtonRelease, {30 + 41, 30 + 160}, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(a->geometry(), QRect(40, 140, 61, 61));

        // Resizing: snapped; into a neighbour it goes back.
        panel->itemChangeGeometry(a, QRect(), QRect(40, 140, 95, 70));
        QCOMPARE(a->geometry(), QRect(40, 140, 80, 60));
        b->setGeometry(80, 20, 300, 300);
        panel->itemChangeGeometry(b, QRect(), QRect(80, 20, 300, 300));
        QCOMPARE(b->geometry(), QRect(80, 20, 61, 61));
        QCOMPARE(panel->Items().value(b).boundingRect(), QRect(80, 20, 61, 61));

        // Not editable: no drawing.
        wall.changeEditMode(false);
        QVERIFY(!Draw(panel, {425, 425}, {525, 525}));
        QCOMPARE(wall.Resizer()->Handles()[0]->State(), HANDLE_OFF);
    }

    void monitorSignalsByMode()
    {
        Store s;
        const int dec = s.Add("dec1", 4);
        CDataManager::Instance()->SetDeviceState(dec, DEVICE_STATE_ONLINE);
        CDataManager::Instance()->SetDecoderScreenMode(dec, 4);
        CTVWall wall;
        wall.resize(900, 700);
        wall.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wall));
        CGridPanel* panel = wall.Panel();
        CGridPanelItem* m = Draw(panel, {25, 25}, {305, 245});
        QVERIFY(m);
        // A new monitor.
        QCOMPARE(m->Title(), QStringLiteral("Monitor"));
        QVERIFY(m->Cell(0)->isVisible());
        QVERIFY(!m->Cell(1)->isVisible());
        QCOMPARE(m->Cell(0)->text(), Tr("TVWall.NO Message"));
        QVERIFY(!m->DivisionButton()->isEnabled());
        QSignalSpy focused(&wall, &CTVWall::channelFocused);
        QSignalSpy screens(&wall, &CTVWall::screenNumChanged);

        // The division toggled without a decoder: cells change, nothing said.
        m->changeScreenNum(true);
        QVERIFY(m->Cell(3)->isVisible());
        QCOMPARE(screens.count(), 0);
        m->SetDeviceText(ulong(dec));
        m->changeScreenNum(false);
        QCOMPARE(screens.count(), 1);
        QCOMPARE(screens[0][1].toInt(), 1);
        m->changeScreenNum(true);

        // Editing: a press on a cell picks nothing.
        Mouse(m->Cell(2), QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
        Mouse(m->Cell(2), QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(focused.count(), 0);
        // Tour configuration: cells 0-3 of the 2 x 2 grid; a right press no.
        wall.changeEditMode(false);
        for (int k = 0; k < 4; ++k)
            Mouse(m->Cell(k), QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
        Mouse(m->Cell(1), QEvent::MouseButtonPress, {5, 5}, Qt::RightButton, Qt::RightButton);
        QCOMPARE(focused.count(), 4);
        for (int k = 0; k < 4; ++k) {
            QCOMPARE(focused[k][0].toInt(), dec);
            QCOMPARE(focused[k][1].toInt(), k);
        }
        QCOMPARE(m->Cell(0)->focusPolicy(), Qt::ClickFocus);
        // Cell texts: 0 to 3 only.
        wall.setShowMessage(QStringLiteral("x"), dec, 3);
        wall.setShowMessage(QStringLiteral("y"), dec, 4);
        wall.setShowMessage(QStringLiteral("z"), dec, -1);
        QCOMPARE(m->Cell(3)->text(), QStringLiteral("x"));
        // The close button does nothing while the wall is fixed.
        Mouse(m->CloseButton(), QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
        Mouse(m->CloseButton(), QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
        FlushDeletes();
        QCOMPARE(panel->Items().size(), 1);

        // Editing again: the close button removes the monitor from inside its
        // own event handling; it goes once that has returned.
        wall.changeEditMode(true);
        QPointer<CGridPanelItem> gone(m);
        Mouse(m->CloseButton(), QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
        Mouse(m->CloseButton(), QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
        QVERIFY(panel->Items().isEmpty());
        QVERIFY(gone && !gone->isVisible());
        FlushDeletes();
        QVERIFY(!gone);

        // The Delete key in either mode.
        for (bool editable : {true, false}) {
            wall.changeEditMode(true);
            CGridPanelItem* d = Draw(panel, {425, 25}, {545, 145});
            QVERIFY(d);
            wall.changeEditMode(editable);
            QPointer<CGridPanelItem> p(d);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
            QApplication::sendEvent(d, &release);
            FlushDeletes();
            QVERIFY(!p);
        }
    }

    void decoderDrops()
    {
        Store s;
        const int dec1 = s.Add("dec1", 4);
        const int dec2 = s.Add("dec2", 4);
        const int cam = s.Add("cam", 2);
        CMyDeviceListModeModel decoders(LIST_TYPE4_DEVICES);
        CMyDeviceListModeModel others(LIST_OTHER_DEVICES | LIST_VIDEO_CHANNELS);
        QObject source;
        Prompts prompts;
        CTVWall wall;
        wall.SetAskPort(prompts.Port());
        wall.resize(900, 700);
        wall.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wall));
        CGridPanelItem* a = Draw(wall.Panel(), {25, 25}, {205, 205});
        CGridPanelItem* b = Draw(wall.Panel(), {305, 25}, {485, 205});
        QVERIFY(a && b);
        QSignalSpy seted(a, &CGridPanelItem::decoderSeted);

        // From another process (a drag without source): refused, also as an event.
        auto one = DragOf(decoders, {{dec1, -1}});
        QVERIFY(!a->AcceptsDecoders(one.get(), nullptr));
        QVERIFY(!a->DropDecoders(one.get(), nullptr));
        QDropEvent foreign(QPointF(10, 40), Qt::MoveAction, one.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(a, &foreign);
        QVERIFY(!foreign.isAccepted());
        QCOMPARE(a->DeviceId(), 0ul);
        // Another device than a decoder: refused.
        auto camera = DragOf(others, {{cam, -1}});
        QVERIFY(!a->AcceptsDecoders(camera.get(), &source));
        QVERIFY(!a->DropDecoders(camera.get(), &source));
        QCOMPARE(a->DeviceId(), 0ul);

        // Two decoders at once: the last stays bound; one report per record.
        auto both = DragOf(decoders, {{dec1, -1}, {dec2, -1}});
        QVERIFY(a->AcceptsDecoders(both.get(), &source));
        QVERIFY(a->DropDecoders(both.get(), &source));
        QCOMPARE(a->DeviceId(), ulong(dec2));
        QCOMPARE(a->Title(), QStringLiteral("dec2"));
        QCOMPARE(seted.count(), 2);
        QCOMPARE(seted[0][1].toULongLong(), 0ull);
        QCOMPARE(seted[1][1].toULongLong(), qulonglong(dec1));
        QCOMPARE(wall.DecoderMap().size(), size_t(1));
        QCOMPARE(wall.DecoderMap().at(dec2), a);
        QVERIFY(prompts.seen.isEmpty());

        // Its own decoder again: nothing, no prompt.
        auto two = DragOf(decoders, {{dec2, -1}});
        QVERIFY(a->DropDecoders(two.get(), &source));
        QVERIFY(prompts.seen.isEmpty());
        QCOMPARE(a->Title(), QStringLiteral("dec2"));

        // A decoder another monitor holds: Cancel changes nothing ...
        prompts.answer = 0;
        QVERIFY(!b->DropDecoders(two.get(), &source));
        QCOMPARE(prompts.seen.size(), 1);
        QCOMPARE(prompts.seen[0].text, Tr("TVWall.This device has been occupied by other window!"));
        QCOMPARE(prompts.seen[0].okOnly, false);
        QCOMPARE(b->DeviceId(), 0ul);
        QCOMPARE(a->DeviceId(), ulong(dec2));
        // ... OK moves it.
        prompts.answer = 1;
        QVERIFY(b->DropDecoders(two.get(), &source));
        QCOMPARE(b->DeviceId(), ulong(dec2));
        QCOMPARE(a->DeviceId(), 0ul);
        QCOMPARE(a->Title(), Tr("TVWall.No Device"));
        QCOMPARE(wall.DecoderMap().size(), size_t(1));
        QCOMPARE(wall.DecoderMap().at(dec2), b);

        // A decoder without a screen mode leaves one screen and the button off.
        QVERIFY(!b->DivisionButton()->isEnabled());
        QCOMPARE(b->ScreenCount(), 1);
    }

    void decoderMapAndStoreCopy()
    {
        Store s;
        const int dec1 = s.Add("dec1", 4);
        const int dec2 = s.Add("dec2", 4);
        CMyDeviceListModeModel decoders(LIST_TYPE4_DEVICES);
        QObject source;
        CTVWall wall;
        wall.show();
        CGridPanelItem* a = Draw(wall.Panel(), {25, 25}, {205, 205});
        CGridPanelItem* b = Draw(wall.Panel(), {305, 25}, {485, 205});
        QVERIFY(a->DropDecoders(DragOf(decoders, {{dec1, -1}}).get(), &source));
        QVERIFY(b->DropDecoders(DragOf(decoders, {{dec2, -1}}).get(), &source));
        CDataManager* store = CDataManager::Instance();
        wall.saveDecoderSetting();
        QCOMPARE(store->WallDecoders.size(), size_t(2));
        QCOMPARE(store->WallDecoders.at(uint32_t(dec1)), a->RegistryKey());
        QCOMPARE(store->WallDecoders.at(uint32_t(dec2)), b->RegistryKey());
        // A monitor that goes (its close button) takes its own entry only;
        // the store keeps its copy until the next save.
        Mouse(b->CloseButton(), QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
        Mouse(b->CloseButton(), QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
        FlushDeletes();
        QCOMPARE(wall.DecoderMap().size(), size_t(1));
        QCOMPARE(wall.DecoderMap().at(dec1), a);
        QCOMPARE(store->WallDecoders.size(), size_t(2));
        wall.saveDecoderSetting();
        QCOMPARE(store->WallDecoders.size(), size_t(1));
        // The key names the monitor for as long as it lives.
        QCOMPARE(CObjectRegistry::Resolve<CGridPanelItem>(store->WallDecoders.at(uint32_t(dec1))), a);
    }

    void screenModesFollowTheStore()
    {
        Store s;
        const int dec = s.Add("dec1", 4);
        CDataManager* store = CDataManager::Instance();
        CTVWall wall;
        wall.show();
        CGridPanelItem* m = Draw(wall.Panel(), {25, 25}, {205, 205});
        m->SetDeviceText(ulong(dec));
        // A mode while the decoder is not online reads 0: one screen, off.
        store->SetDecoderScreenMode(dec, 4);
        wall.changeScreenNum(ulong(dec));
        QVERIFY(!m->DivisionButton()->isEnabled());
        store->SetDeviceState(dec, DEVICE_STATE_ONLINE);
        wall.changeScreenNum(ulong(dec));
        QVERIFY(m->DivisionButton()->isEnabled());
        QCOMPARE(m->ScreenCount(), 4);
        wall.changeScreenNum(ulong(dec), 1);
        QCOMPARE(m->ScreenCount(), 1);
        QVERIFY(!m->DivisionButton()->isChecked());
    }
};

QTEST_MAIN(TestTVWallPanel)
#include "tst_tvwall_panel.moc"
