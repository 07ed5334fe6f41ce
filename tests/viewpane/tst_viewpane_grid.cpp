// The grid: layouts and their cells, the layout size and active-window rules,
// double click, drag-to-swap, button routing, the signal table, indices and
// sizes that name no window, and two grids sharing the style settings.

#include "CLinSliderWidget.h"
#include "CMonitorToolBar.h"
#include "CPlaybackToolBar.h"
#include "CVideoWidget.h"
#include "GridLayout.h"
#include "PictureButtons.h"
#include "QMyLabel.h"
#include "QSubWidget.h"
#include "StyleSettings.h"
#include "ViewPane.h"
#include "tests/viewpane/ViewPaneTestUtil.h"

#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

#include <memory>
#include <vector>

// Lets a QVariant hold the enum, which value<Btn_type_EX>() on the spies' arguments depends on.
Q_DECLARE_METATYPE(Btn_type_EX)

namespace {

// Climbs from the surface to the body and on to the frame, two parents up. The result is null for
// an index without a window, and most callers use it unchecked, so they must pass a valid one.
CVideoWidget* FrameOf(CViewPane& grid, int n)
{
    auto* surface = static_cast<QWidget*>(grid.GetHWND(n));
    return surface ? qobject_cast<CVideoWidget*>(surface->parentWidget()->parentWidget()) : nullptr;
}

QSubWidget* BodyOf(CViewPane& grid, int n)
{
    auto* surface = static_cast<QWidget*>(grid.GetHWND(n));
    return surface ? qobject_cast<QSubWidget*>(surface->parentWidget()) : nullptr;
}

// GetHWND() hands out an untyped pointer to a QWidget. It has to be cast back to QWidget first,
// and only then can qobject_cast check the real class. A null handle stays null.
QMyLabel* SurfaceOf(CViewPane& grid, int n)
{
    return qobject_cast<QMyLabel*>(static_cast<QWidget*>(grid.GetHWND(n)));
}

// Asks isHidden() and not !isVisible(), because several tests never show the grid itself. Its
// children would then all count as not visible, whatever the layout did. Every index below count
// must have a window.
QList<int> ShownWindows(CViewPane& grid, int count)
{
    QList<int> shown;
    for (int j = 0; j < count; ++j) {
        if (!FrameOf(grid, j)->isHidden())
            shown << j;
    }
    return shown;
}

// Half open: Range(0, 4) is 0, 1, 2, 3, and the list is empty when from is not below to.
QList<int> Range(int from, int to)
{
    QList<int> r;
    for (int i = from; i < to; ++i)
        r << i;
    return r;
}

// A point of window `to`, in the coordinates of window `from`'s surface.
QPoint PointOver(CViewPane& grid, int from, int to)
{
    QWidget* target = FrameOf(grid, to);
    // Goes through global coordinates. The result usually lies outside the source surface, just as
    // a mouse held down there keeps reporting to the widget where it was pressed.
    return SurfaceOf(grid, from)->mapFromGlobal(target->mapToGlobal(target->rect().center()));
}

const QList<int> kLayoutsWithTables = {6, 7, 8, 10, 13, 19, 20};
// The sizes not in the list above are the squares 1, 4, 9, 16, 25, 36, 49 and 64, which need no
// table.
const QList<int> kAllLayouts = {1, 4, 6, 7, 8, 9, 10, 13, 16, 19, 20, 25, 36, 49, 64};

} // namespace

class TestViewPaneGrid : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        vptest::Quiet();
        vptest::UseProgramTree();
        // Queued connections made by signature look the type up by this name. Without it
        // queuedConnectionBySignature() could not connect.
        qRegisterMetaType<Btn_type_EX>("Btn_type_EX");
    }

    void newGridShowsNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("count");
        QTest::newRow("live") << int(WND_MONITOR) << 64;
        QTest::newRow("alarm") << int(WND_ALARM) << 9;
        QTest::newRow("playback") << int(WND_PLAYBACK) << 9;
    }
    void newGridShowsNothing()
    {
        QFETCH(int, kind);
        QFETCH(int, count);
        CViewPane grid(nullptr, _WND_TYPE(kind), count);
        // Starts with a value the grid must not report, so a GetShowMode() that left its argument
        // alone would fail the next check.
        __WND_SHOW_MODE mode = SHOW_MAXIMIZED;
        grid.GetShowMode(mode);
        QCOMPARE(mode, SHOW_GRID);
        // No window is active until the first layout is set. The two null handles after this are
        // the indices just below and just above the valid range.
        QCOMPARE(grid.GetCurrentWnd(), -1);
        QVERIFY(grid.GetHWND(-1) == nullptr);
        QVERIFY(grid.GetHWND(count) == nullptr);
        // A set drops duplicates, so its size equals count only if each index has a surface of its
        // own.
        QSet<void*> surfaces;
        for (int i = 0; i < count; ++i) {
            QVERIFY(SurfaceOf(grid, i));
            QVERIFY(FrameOf(grid, i)->isHidden());
            QCOMPARE(FrameOf(grid, i)->Index(), i);
            surfaces.insert(grid.GetHWND(i));
        }
        QCOMPARE(surfaces.size(), count);
        // A live grid owns the monitor bar, a playback grid the playback bar, and an alarm grid
        // neither.
        QCOMPARE(grid.findChildren<CMonitorToolBar*>().size(), kind == WND_MONITOR ? 1 : 0);
        QCOMPARE(grid.findChildren<CPlaybackToolBar*>().size(), kind == WND_PLAYBACK ? 1 : 0);
    }

    // Cells of the grid's frames in a 400 x 400 alarm grid (the window area is
    // the whole grid).
    void cellGeometry_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("window");
        QTest::addColumn<QRect>("cell");   // inclusive corners
        // Built from two corner points, both inside the rectangle, so R(1, 1, 199, 199) is 199
        // pixels wide. The plain left, top, width, height constructor would shift each expected
        // edge by one.
        const auto R = [](int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r, b)); };
        QTest::newRow("1: whole area") << 1 << 0 << R(0, 0, 399, 399);
        // A single window fills the area from pixel 0, without the one-pixel gap that the cells of
        // the other layouts leave at their left and top.
        QTest::newRow("4: 0") << 4 << 0 << R(1, 1, 199, 199);
        // The pitch is 400 / 2 = 200. A cell starts one pixel after a multiple of the pitch and is
        // one pixel narrower than it, so column 1 runs from 201 to 399.
        QTest::newRow("4: 3") << 4 << 3 << R(201, 201, 399, 399);
        // Three units a side make a pitch of 400 / 3 = 133. A window of span 2 is 2 * 133 - 1 =
        // 265 wide, from 1 to 265. The third column starts at 2 * 133 + 1 = 267 and ends at 398,
        // and the pixel lost in the division stays empty at the edge.
        QTest::newRow("6: 0 span 2") << 6 << 0 << R(1, 1, 265, 265);
        QTest::newRow("6: 2") << 6 << 2 << R(267, 134, 398, 265);
        QTest::newRow("6: 5") << 6 << 5 << R(267, 267, 398, 398);
        QTest::newRow("7: 1 span 2") << 7 << 1 << R(201, 1, 399, 199);
        QTest::newRow("7: 2 span 2") << 7 << 2 << R(1, 201, 199, 399);
        QTest::newRow("7: 6") << 7 << 6 << R(301, 301, 399, 399);
        // Four units a side, pitch 100. The large window covers 3 x 3 units and is 299 wide.
        // Windows 1 to 3 run down its right side and the bottom row starts with window 4.
        QTest::newRow("8: 0 span 3") << 8 << 0 << R(1, 1, 299, 299);
        QTest::newRow("8: 1") << 8 << 1 << R(301, 1, 399, 99);
        QTest::newRow("8: 2") << 8 << 2 << R(301, 101, 399, 199);
        QTest::newRow("8: 4") << 8 << 4 << R(1, 301, 99, 399);
        QTest::newRow("8: 7") << 8 << 7 << R(301, 301, 399, 399);
        QTest::newRow("9: 4") << 9 << 4 << R(134, 134, 265, 265);
        QTest::newRow("10: 1 span 2") << 10 << 1 << R(201, 1, 399, 199);
        QTest::newRow("10: 5") << 10 << 5 << R(301, 201, 399, 299);
        QTest::newRow("10: 6") << 10 << 6 << R(1, 301, 99, 399);
        QTest::newRow("13: 4") << 13 << 4 << R(1, 101, 99, 199);
        // The large window of this layout is number 5 and sits in the middle, with small ones
        // before and after it in the numbering.
        QTest::newRow("13: 5 span 2") << 13 << 5 << R(101, 101, 299, 299);
        QTest::newRow("13: 8") << 13 << 8 << R(301, 201, 399, 299);
        QTest::newRow("13: 12") << 13 << 12 << R(301, 301, 399, 399);
        QTest::newRow("16: 5") << 16 << 5 << R(101, 101, 199, 199);
        // Eight units a side, pitch 50. Windows 0 to 14 have span 2 and fill 15 of 16 places, and
        // windows 15 to 18 share the last place at 49 pixels each.
        QTest::newRow("19: 0 span 2") << 19 << 0 << R(1, 1, 99, 99);
        QTest::newRow("19: 14 span 2") << 19 << 14 << R(201, 301, 299, 399);
        QTest::newRow("19: 15") << 19 << 15 << R(301, 301, 349, 349);
        QTest::newRow("19: 18") << 19 << 18 << R(351, 351, 399, 399);
        // Six units a side, pitch 400 / 6 = 66. Span 3 gives 3 * 66 - 1 = 197 pixels from 3 * 66 +
        // 1 = 199 to 395. The last four pixels of the area stay unused.
        QTest::newRow("20: 1 span 3") << 20 << 1 << R(199, 1, 395, 197);
        QTest::newRow("20: 2") << 20 << 2 << R(1, 199, 65, 263);
        QTest::newRow("20: 19") << 20 << 19 << R(331, 331, 395, 395);
        QTest::newRow("25: 24") << 25 << 24 << R(321, 321, 399, 399);
        QTest::newRow("36: 7") << 36 << 7 << R(67, 67, 131, 131);
        // The pitch is 400 / 7 = 57, so the last column starts at 6 * 57 + 1 = 343 and ends at
        // 398.
        QTest::newRow("49: 48") << 49 << 48 << R(343, 343, 398, 398);
        QTest::newRow("64: 9") << 64 << 9 << R(51, 51, 99, 99);
        // No table and not square: the windows past s x s fall below the area.
        QTest::newRow("12: 9 below") << 12 << 9 << R(1, 400, 132, 531);
    }
    void cellGeometry()
    {
        QFETCH(int, layout);
        QFETCH(int, window);
        QFETCH(QRect, cell);
        // An alarm grid has no bar, so the expected cells need no offset. It has 64 windows, so
        // that even the largest layout can be set.
        CViewPane grid(nullptr, WND_ALARM, 64);
        grid.resize(400, 400);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.SetShowWndNo(layout);
        // For layout 12 the side is 3 and the pitch 133, so window 9 comes in row 3, column 0: its
        // top is 3 * 133 + 1 = 400, the first line below a 400-pixel area.
        QCOMPARE(FrameOf(grid, window)->geometry(), cell);
        QVERIFY(!FrameOf(grid, window)->isHidden());
        // The shown windows are always the first ones. In layout 12 that includes window 9,
        // although it lies below the area.
        QCOMPARE(ShownWindows(grid, 64), Range(0, layout));
    }

    // Every layout of the bar and of the tables: the cells lie inside the area
    // and never overlap.
    void cellsTileTheArea()
    {
        // The area starts at y = 37 and is not square, so a CellRect() that ignored the offset or
        // mixed up width and height would not pass.
        const QRect area(0, 37, 640, 480);
        for (int n : kAllLayouts) {
            if (n == 1)
                continue;
            std::vector<QRect> cells;
            for (int j = 0; j < n; ++j) {
                const QRect c = viewpane::CellRect(n, j, area);
                QVERIFY2(area.contains(c), qPrintable(QStringLiteral("layout %1 window %2").arg(n).arg(j)));
                // Each cell is compared with all the cells before it, so every pair in a layout is
                // checked once.
                for (const QRect& other : cells)
                    QVERIFY2(!other.intersects(c), qPrintable(QStringLiteral("layout %1 window %2").arg(n).arg(j)));
                cells.push_back(c);
            }
        }
        // In these layouts window 0 is a large one, except in 13, where the large window is number
        // 5.
        for (int n : kLayoutsWithTables)
            QVERIFY(viewpane::PlaceOf(n, 0).span > 1 || n == 13);
        QVERIFY(viewpane::CellRect(0, 0, area).isNull());
    }

    void liveBarAboveTheWindows()
    {
        CViewPane grid(nullptr, WND_MONITOR, 64);
        // The bar is 28 high, so 400 x 400 is left for the windows. With a pitch of 200, window 0
        // ends at y = 28 + 200 - 1 = 227.
        grid.resize(400, 428);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.SetShowWndNo(4);
        const int bar = StyleSettings::Instance()->m_barHeight;
        QCOMPARE(grid.findChild<CMonitorToolBar*>()->geometry(), QRect(0, 0, 400, bar));
        QCOMPARE(FrameOf(grid, 0)->geometry(), QRect(QPoint(1, bar + 1), QPoint(199, bar + (428 - bar) / 2 - 1)));
        // The window under the cursor is the one whose drawn frame holds it:
        // a release on window 3's title bar ends a drag there.
        QSignalSpy swapSpy(&grid, &CViewPane::sig_ChangeWnd);
        // Two pixels into the frame is the title bar, outside the video surface. This shows that
        // the drop looks at the whole frame.
        const QPoint inWindow3 = FrameOf(grid, 3)->mapToGlobal(QPoint(2, 2));
        vptest::Press(SurfaceOf(grid, 1), QPoint(5, 5));
        // The release is sent to window 1, where the press happened, with the position translated
        // into its coordinates.
        vptest::Release(SurfaceOf(grid, 1), SurfaceOf(grid, 1)->mapFromGlobal(inWindow3));
        QCOMPARE(swapSpy.count(), 1);
        QCOMPARE(swapSpy.at(0).at(1).toInt(), 3);
    }

    void playbackArea()
    {
        CViewPane grid(nullptr, WND_PLAYBACK, 9);
        grid.resize(500, 425);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.SetShowWndNo(4);
        auto* bar = grid.findChild<CPlaybackToolBar*>();
        // The bar takes the lower 125 of 425 pixels. The windows share 500 x 300, so the pitch is
        // 250 across and 150 down, and window 3 starts at 251, 151.
        QCOMPARE(bar->geometry(), QRect(0, 300, 500, 125));
        QCOMPARE(FrameOf(grid, 3)->geometry(), QRect(QPoint(251, 151), QPoint(499, 299)));
    }

    // Layout size and active window (SetShowWndNo, slot_changePageNo).
    void layoutSizeRules_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("active");   // set after the first layout
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("expectActive");
        QTest::addColumn<int>("activeSignals");   // sig_activeWnd after the second call
        QTest::addColumn<int>("expectMode");
        QTest::addColumn<int>("expectShown");
        // Window 10 is not among the first 4, so window 0 becomes active and that is signalled
        // once. In the next row window 2 is still shown, so nothing changes and nothing is
        // signalled.
        QTest::newRow("16 to 4, window 10 active") << 16 << 10 << 4 << 0 << 1 << int(SHOW_GRID) << 4;
        QTest::newRow("4 to 16, window 2 active") << 4 << 2 << 16 << 2 << 0 << int(SHOW_GRID) << 16;
        QTest::newRow("the same size again") << 9 << 5 << 9 << 5 << 0 << int(SHOW_GRID) << 9;
        // The grid has 64 windows, so 65 is refused and the 9-window layout stays, active window
        // included. It is not cut down to 64.
        QTest::newRow("more than the windows") << 9 << 5 << 65 << 5 << 0 << int(SHOW_GRID) << 9;
        QTest::newRow("below 0") << 9 << 5 << -1 << 5 << 0 << int(SHOW_GRID) << 9;
        // A layout of one has a mode of its own, SHOW_SINGLE. Window 5 is no longer shown, so
        // window 0 takes over.
        QTest::newRow("one window") << 9 << 5 << 1 << 0 << 1 << int(SHOW_SINGLE) << 1;
        // With no active window, setting a layout makes window 0 active, as the first layout of a
        // new grid does.
        QTest::newRow("no active window") << 9 << -1 << 16 << 0 << 1 << int(SHOW_GRID) << 16;
        QTest::newRow("64") << 9 << 8 << 64 << 8 << 0 << int(SHOW_GRID) << 64;
    }
    void layoutSizeRules()
    {
        QFETCH(int, first);
        QFETCH(int, active);
        QFETCH(int, second);
        QFETCH(int, expectActive);
        QFETCH(int, activeSignals);
        QFETCH(int, expectMode);
        QFETCH(int, expectShown);
        // This grid is never shown. The checks below read the hidden flags, which the layout sets
        // all the same.
        CViewPane grid(nullptr, WND_MONITOR, 64);
        grid.resize(640, 508);
        QSignalSpy activeSpy(&grid, &CViewPane::sig_activeWnd);
        QSignalSpy numberSpy(&grid, &CViewPane::sig_wndNumberChanged);
        grid.SetShowWndNo(first);
        // Any first layout activates window 0 and signals it once.
        QCOMPARE(activeSpy.count(), 1);
        QCOMPARE(activeSpy.takeFirst().at(0).toInt(), 0);
        QCOMPARE(grid.GetCurrentWnd(), 0);
        grid.SetActiveWnd(active);
        // SetActiveWnd() may signal as well. Clearing here leaves only what the second layout
        // causes.
        activeSpy.clear();
        grid.SetShowWndNo(second);
        QCOMPARE(activeSpy.count(), activeSignals);
        if (activeSignals)
            QCOMPARE(activeSpy.at(0).at(0).toInt(), expectActive);
        QCOMPARE(grid.GetCurrentWnd(), expectActive);
        __WND_SHOW_MODE mode;
        grid.GetShowMode(mode);
        QCOMPARE(int(mode), expectMode);
        QCOMPARE(ShownWindows(grid, 64), Range(0, expectShown));
        QCOMPARE(numberSpy.count(), 0);   // only the bar's choices report a count
        // Looks at all 64 bodies, so a window that kept its active mark after losing its place
        // would be found, shown or not.
        for (int j = 0; j < 64; ++j)
            QCOMPARE(BodyOf(grid, j)->IsActive(), j == expectActive);
    }

    void barChoiceReportsCountAfterLayout()
    {
        CViewPane grid(nullptr, WND_MONITOR, 64);
        grid.resize(640, 508);
        grid.SetShowWndNo(4);
        QList<int> shownAtSignal;
        // The lambda records which windows are shown at the moment the signal is sent, with the
        // reported count added at the end. For 16 the list is 0 to 15 followed by 16. If the
        // signal came before the layout, the old four windows would appear instead.
        connect(&grid, &CViewPane::sig_wndNumberChanged, this,
                [&](int n) { shownAtSignal = ShownWindows(grid, 64) << n; });
        auto* bar = grid.findChild<CMonitorToolBar*>();
        bar->LayoutAction(16)->trigger();
        QCOMPARE(shownAtSignal, Range(0, 16) << 16);
        bar->LayoutAction(49)->trigger();
        QCOMPARE(shownAtSignal, Range(0, 49) << 49);
    }

    void activeWindow()
    {
        CViewPane grid(nullptr, WND_MONITOR, 64);
        grid.resize(640, 508);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.SetShowWndNo(9);
        QSignalSpy activeSpy(&grid, &CViewPane::sig_activeWnd);
        QSignalSpy rightSpy(&grid, &CViewPane::sig_OnRightMouseClick);
        QSignalSpy buttonSpy(&grid, &CViewPane::sig_OnWndBtnClick);
        QSignalSpy voiceSpy(&grid, &CViewPane::sig_VoiceChanged);

        grid.SetActiveWnd(0);   // already active
        QCOMPARE(activeSpy.count(), 0);

        // A press on a surface makes its window active; a right press then reports.
        vptest::Press(SurfaceOf(grid, 5), QPoint(10, 10));
        vptest::Release(SurfaceOf(grid, 5), QPoint(10, 10));
        QCOMPARE(activeSpy.count(), 1);
        QCOMPARE(activeSpy.takeFirst().at(0).toInt(), 5);
        QVERIFY(BodyOf(grid, 5)->IsActive());
        QVERIFY(!BodyOf(grid, 0)->IsActive());
        // Two spies cannot tell which signal came first, so both handlers write into one list. The
        // active window must be reported before the right click, because a receiver may ask the
        // grid for its current window.
        QList<QString> order;
        connect(&grid, &CViewPane::sig_activeWnd, this, [&](int n) { order << QStringLiteral("active %1").arg(n); });
        connect(&grid, &CViewPane::sig_OnRightMouseClick, this,
                [&](int n) { order << QStringLiteral("right %1").arg(n); });
        vptest::Press(SurfaceOf(grid, 6), QPoint(10, 10), Qt::RightButton);
        vptest::Release(SurfaceOf(grid, 6), QPoint(10, 10), Qt::RightButton);
        QCOMPARE(order, (QList<QString>{QStringLiteral("active 6"), QStringLiteral("right 6")}));
        activeSpy.clear();

        // No active window: bar clicks are dropped, the volume still reports.
        grid.SetActiveWnd(-1);
        QCOMPARE(activeSpy.count(), 1);
        QCOMPARE(activeSpy.takeFirst().at(0).toInt(), -1);
        for (int j = 0; j < 9; ++j)
            QVERIFY(!BodyOf(grid, j)->IsActive());
        auto* bar = grid.findChild<CMonitorToolBar*>();
        bar->StopButton()->click();
        QCOMPARE(buttonSpy.count(), 0);
        bar->VolumeSlider()->setValue(7);
        // The index is -1, as there is no active window, but the new value still reaches the
        // caller.
        QCOMPARE(voiceSpy.count(), 1);
        QCOMPARE(voiceSpy.at(0).at(0).toInt(), -1);
        QCOMPARE(voiceSpy.at(0).at(1).toInt(), 7);

        // An active window beyond the layout takes no bar clicks either.
        grid.SetActiveWnd(20);
        // The active window need not be shown: 20 is accepted although the layout ends at 8.
        QCOMPARE(grid.GetCurrentWnd(), 20);
        bar->StopButton()->click();
        QCOMPARE(buttonSpy.count(), 0);
        // Window 8 is the last one shown, so the click goes through again. Its count of 1 also
        // proves that the two clicks before it left nothing behind.
        grid.SetActiveWnd(8);
        bar->CaptureButton()->click();
        QCOMPARE(buttonSpy.count(), 1);
        QCOMPARE(buttonSpy.at(0).at(0).toInt(), 8);
        QCOMPARE(buttonSpy.at(0).at(1).value<Btn_type_EX>(), BTN_CAPTURE);
        // A window index without a frame still becomes the active window.
        grid.SetActiveWnd(70);
        QCOMPARE(grid.GetCurrentWnd(), 70);
        // Even when the new index has no frame to mark, the old window loses its mark.
        QVERIFY(!BodyOf(grid, 8)->IsActive());
    }

    void doubleClick_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("mouseMode");
        QTest::addColumn<bool>("maximises");
        // The mouse modes are 0 for plain, 1 for mouse PTZ and 2 for rectangle. Only the rectangle
        // mode keeps a double click from maximising.
        QTest::newRow("grid, plain") << 4 << 0 << true;
        QTest::newRow("grid, mouse PTZ") << 4 << 1 << true;
        QTest::newRow("grid, rectangle") << 4 << 2 << false;
        QTest::newRow("one window") << 1 << 0 << false;
    }
    void doubleClick()
    {
        QFETCH(int, layout);
        QFETCH(int, mouseMode);
        QFETCH(bool, maximises);
        CViewPane grid(nullptr, WND_MONITOR, 64);
        grid.resize(400, 428);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.SetShowWndNo(layout);
        // Takes the last window of the layout: window 3 of 4, or window 0 when there is only one.
        const int n = layout - 1;
        grid.SetFunctionParam(n, mouseMode);
        const QRect cell = FrameOf(grid, n)->geometry();
        QSignalSpy dbSpy(&grid, &CViewPane::sig_DbClickWnd);
        QSignalSpy oldSignal(&grid, &CViewPane::sig_OnDbWndClick);

        vptest::DoubleClick(SurfaceOf(grid, n), QPoint(20, 20));
        // The double click is reported in every case, also when the layout does not react to it.
        QCOMPARE(dbSpy.count(), 1);
        QCOMPARE(dbSpy.at(0).at(0).toInt(), n);
        __WND_SHOW_MODE mode;
        grid.GetShowMode(mode);
        if (maximises) {
            QCOMPARE(mode, SHOW_MAXIMIZED);
            QCOMPARE(ShownWindows(grid, 64), QList<int>{n});
            // The maximised window gets the whole area under the 28-pixel bar, again without a
            // gap.
            QCOMPARE(FrameOf(grid, n)->geometry(), QRect(0, 28, 400, 400));
        } else {
            QCOMPARE(mode, layout == 1 ? SHOW_SINGLE : SHOW_GRID);
            QCOMPARE(ShownWindows(grid, 64), Range(0, layout));
            QCOMPARE(FrameOf(grid, n)->geometry(), cell);
        }
        // A second double click restores the layout with the same cell as before. Where the first
        // one had no effect, this one must have none either.
        vptest::DoubleClick(SurfaceOf(grid, n), QPoint(20, 20));
        QCOMPARE(dbSpy.count(), 2);
        grid.GetShowMode(mode);
        QCOMPARE(mode, layout == 1 ? SHOW_SINGLE : SHOW_GRID);
        QCOMPARE(ShownWindows(grid, 64), Range(0, layout));
        QCOMPARE(FrameOf(grid, n)->geometry(), cell);
        // sig_OnDbWndClick is declared but stays silent here. Double clicks are reported through
        // sig_DbClickWnd.
        QCOMPARE(oldSignal.count(), 0);
    }

    void layoutChangeEndsMaximised()
    {
        CViewPane grid(nullptr, WND_MONITOR, 64);
        grid.resize(400, 428);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.SetShowWndNo(4);
        vptest::DoubleClick(SurfaceOf(grid, 2), QPoint(20, 20));
        grid.SetShowWndNo(9);
        __WND_SHOW_MODE mode;
        grid.GetShowMode(mode);
        QCOMPARE(mode, SHOW_GRID);
        QCOMPARE(ShownWindows(grid, 64), Range(0, 9));
        // The double click had made window 2 active. It is part of the new layout too, so it stays
        // active.
        QCOMPARE(grid.GetCurrentWnd(), 2);
    }

    void dragToSwap_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("target");   // -1: outside every window
        QTest::addColumn<int>("sourceMode");
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<bool>("swaps");
        QTest::newRow("3 onto 5") << 3 << 5 << 0 << false << true;
        QTest::newRow("15 onto 0") << 15 << 0 << 0 << false << true;
        QTest::newRow("released over itself") << 3 << 3 << 0 << false << false;
        QTest::newRow("released outside the windows") << 3 << -1 << 0 << false << false;
        QTest::newRow("source in mouse PTZ") << 3 << 5 << 1 << false << false;
        QTest::newRow("source in rectangle mode") << 3 << 5 << 2 << false << false;
        // Mode -1 comes after mode 1 here and the drag stays off. Only mode 0 allows it again, as
        // dragAllowedAgainInPlainMode() shows.
        QTest::newRow("source plain, no drag") << 3 << 5 << -1 << false << false;
        QTest::newRow("maximised") << 3 << 5 << 0 << true << false;
    }
    void dragToSwap()
    {
        QFETCH(int, source);
        QFETCH(int, target);
        QFETCH(int, sourceMode);
        QFETCH(bool, maximised);
        QFETCH(bool, swaps);
        CViewPane grid(nullptr, WND_MONITOR, 64);
        grid.resize(400, 428);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.SetShowWndNo(16);
        // Mode 1 is set first on purpose, so the mode under test has to undo it. Otherwise mode 0
        // could pass merely because it is the starting state.
        grid.SetFunctionParam(source, 1);
        grid.SetFunctionParam(source, sourceMode);   // the last mode counts
        if (maximised)
            vptest::DoubleClick(SurfaceOf(grid, source), QPoint(5, 5));
        QSignalSpy swapSpy(&grid, &CViewPane::sig_ChangeWnd);
        // Without a target the release goes to (200, 5) in the grid, which is on the 28-pixel bar
        // and so over no window.
        QMyLabel* surface = SurfaceOf(grid, source);
        const QPoint to = target >= 0 ? PointOver(grid, source, target)
                                      : surface->mapFromGlobal(grid.mapToGlobal(QPoint(200, 5)));   // on the bar
        vptest::Press(surface, QPoint(5, 5));
        vptest::Move(surface, QPoint(30, 30), Qt::LeftButton);
        // The cursor is checked before the mouse reaches the target, so the drag must already be
        // running while it is still over its own window.
        if (swaps)
            QCOMPARE(BodyOf(grid, source)->CurCmd(), 11);   // the drag cursor
        vptest::Move(surface, to, Qt::LeftButton);
        vptest::Release(surface, to);
        // Only one report is expected per drag, with the source first and the target second.
        QCOMPARE(swapSpy.count(), swaps ? 1 : 0);
        if (swaps) {
            QCOMPARE(swapSpy.at(0).at(0).toInt(), source);
            QCOMPARE(swapSpy.at(0).at(1).toInt(), target);
            QCOMPARE(BodyOf(grid, target)->CurCmd(), 12);   // the pointing hand
        }
        // The grid moves no video itself.
        QCOMPARE(FrameOf(grid, source)->Index(), source);
    }

    void dragAllowedAgainInPlainMode()
    {
        CViewPane grid(nullptr, WND_MONITOR, 64);
        grid.resize(400, 428);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.SetShowWndNo(4);
        QSignalSpy swapSpy(&grid, &CViewPane::sig_ChangeWnd);
        // The first round, in mode 1, must be ignored and the second, in mode 0, must swap. A
        // count of 1 after both covers the two.
        for (int mode : {1, 0}) {
            grid.SetFunctionParam(0, mode);
            vptest::Press(SurfaceOf(grid, 0), QPoint(5, 5));
            vptest::Release(SurfaceOf(grid, 0), PointOver(grid, 0, 3));
        }
        QCOMPARE(swapSpy.count(), 1);
    }

    void signalAndSlotTable()
    {
        const QMetaObject& mo = CViewPane::staticMetaObject;
        const QList<QByteArray> signalNames = {
            "sig_wndNumberChanged(int)", "sig_activeWnd(int)", "sig_OnRightMouseClick(int)",
            "sig_OnWndBtnClick(int,Btn_type_EX)", "sig_OnDbWndClick(int)", "sig_SliderMoved(int,int)",
            "sig_SendPtzCommand(int,int,int)", "sig_RectanglePoint(int,QPoint,QPoint)",
            "sig_SelectRegion(int,QPoint,QPoint)", "sig_DbClickWnd(int)", "sig_VoiceChanged(int,int)",
            "sig_TimerSliderdbClicked(int)", "sig_TimerSliderReleased(int)", "sig_ChangeViewType(int)",
            "sig_ChangeWnd(int,int)"};
        const QList<QByteArray> slotNames = {
            "slot_changePageNo(int)", "slot_setActiveWnd(int)", "slot_OnRightMouseClick(int)",
            "slot_OnWndBtnClicked(int,Btn_type_EX)", "slot_OnWndBtnClicked(Btn_type_EX)",
            "slot_dbWndClick(int,int)", "slot_SliderMoved(int)", "slot_VoiceChanged(int)",
            "slot_TimerSliderMoved()", "slot_TimerSliderDbClick()", "slot_MouseBtnRelease()"};
        // methodOffset() skips the inherited methods, so exactly the 15 signals and 11 slots of
        // CViewPane itself are counted. Adding one, or giving one a default argument, changes the
        // number.
        QCOMPARE(mo.methodCount() - mo.methodOffset(), signalNames.size() + slotNames.size());
        // moc lists the signals first and then the slots, each in declaration order. Comparing by
        // position therefore fixes the order in the class as well as the signatures.
        for (int i = 0; i < signalNames.size(); ++i) {
            const QMetaMethod m = mo.method(mo.methodOffset() + i);
            QCOMPARE(m.methodSignature(), signalNames.at(i));
            QCOMPARE(m.methodType(), QMetaMethod::Signal);
            QCOMPARE(mo.indexOfSignal(signalNames.at(i)) - mo.methodOffset(), i);
        }
        for (int i = 0; i < slotNames.size(); ++i) {
            const QMetaMethod m = mo.method(mo.methodOffset() + signalNames.size() + i);
            QCOMPARE(m.methodSignature(), slotNames.at(i));
            QCOMPARE(m.methodType(), QMetaMethod::Slot);
            // slot_changePageNo() is the only public slot, the rest are private.
            QCOMPARE(m.access(), i == 0 ? QMetaMethod::Public : QMetaMethod::Private);
        }
    }

    // The caller connects by signature, queued, with Btn_type_EX registered.
    void queuedConnectionBySignature()
    {
        CViewPane grid(nullptr, WND_ALARM, 9);
        grid.SetShowWndNo(4);
        QVERIFY(connect(&grid, SIGNAL(sig_OnWndBtnClick(int,Btn_type_EX)), this,
                        SLOT(recordButton(int,Btn_type_EX)), Qt::QueuedConnection));
        // Clicks the stop button in the frame of window 2. The grid makes that window active and
        // then reports the button.
        grid.findChildren<CAlarmWidget*>().at(2)->StopButton()->click();
        // The slot has not run yet, because a queued call waits for the event loop. QTRY_COMPARE
        // runs that loop until the entry arrives.
        QCOMPARE(m_buttons.size(), 0);
        QTRY_COMPARE(m_buttons.size(), 1);
        QCOMPARE(m_buttons.at(0), qMakePair(2, int(BTN_STOP)));
        QCOMPARE(grid.GetCurrentWnd(), 2);
    }

    void frameButtons()
    {
        CViewPane playback(nullptr, WND_PLAYBACK, 9);
        playback.SetShowWndNo(9);
        QSignalSpy buttonSpy(&playback, &CViewPane::sig_OnWndBtnClick);
        auto* frame = qobject_cast<CPlaybackWidget*>(FrameOf(playback, 4));
        QVERIFY(frame->TitleBar()->isHidden());
        // A button on a frame activates its window before it is reported. That is why the bar
        // buttons below apply to window 4.
        frame->ConfigButton()->click();
        QCOMPARE(playback.GetCurrentWnd(), 4);
        QCOMPARE(buttonSpy.count(), 1);
        QCOMPARE(buttonSpy.at(0).at(1).value<Btn_type_EX>(), BTN_CONFIG);

        // Playback bar buttons go to the active window, the progress release too.
        auto* bar = playback.findChild<CPlaybackToolBar*>();
        bar->QuickButton()->click();
        QCOMPARE(buttonSpy.count(), 2);
        QCOMPARE(buttonSpy.at(1).at(0).toInt(), 4);
        QCOMPARE(buttonSpy.at(1).at(1).value<Btn_type_EX>(), BTN_FAST);
        QSignalSpy sliderSpy(&playback, &CViewPane::sig_SliderMoved);
        // The bar's signals are emitted directly, so only the grid's forwarding is tested and not
        // the sliders. The grid adds the active window's index to each.
        emit bar->playposeChanged(640);
        QCOMPARE(sliderSpy.count(), 1);
        QCOMPARE(sliderSpy.at(0).at(0).toInt(), 4);
        QCOMPARE(sliderSpy.at(0).at(1).toInt(), 640);
        QSignalSpy releasedSpy(&playback, &CViewPane::sig_TimerSliderReleased);
        QSignalSpy dbSpy(&playback, &CViewPane::sig_TimerSliderdbClicked);
        emit bar->sig_TimerSliderMoved();
        emit bar->sig_TimerSliderDbClicked();
        // The bar's sig_TimerSliderMoved leaves the grid as sig_TimerSliderReleased. The two names
        // differ, the event is the same.
        QCOMPARE(releasedSpy.count(), 1);
        QCOMPARE(releasedSpy.at(0).at(0).toInt(), 4);
        QCOMPARE(dbSpy.count(), 1);
    }

    void fileEndReportsStopWithoutActivation()
    {
        CViewPane grid(nullptr, WND_MONITOR, 64);
        grid.SetShowWndNo(16);
        QSignalSpy buttonSpy(&grid, &CViewPane::sig_OnWndBtnClick);
        QSignalSpy activeSpy(&grid, &CViewPane::sig_activeWnd);
        QVERIFY(CViewPane::PostFileEnd(grid.GetHWND(12)));
        QCOMPARE(buttonSpy.count(), 0);   // posted, not sent
        QTRY_COMPARE(buttonSpy.count(), 1);
        QCOMPARE(buttonSpy.at(0).at(0).toInt(), 12);
        QCOMPARE(buttonSpy.at(0).at(1).value<Btn_type_EX>(), BTN_STOP);
        // A button click would have made window 12 active. The end of a file must not move the
        // user's selection, so window 0 stays active.
        QCOMPARE(activeSpy.count(), 0);
        QCOMPARE(grid.GetCurrentWnd(), 0);
    }

    void stateCallsReachTheActiveBarOnly()
    {
        CViewPane grid(nullptr, WND_MONITOR, 64);
        grid.SetShowWndNo(4);
        grid.SetActiveWnd(1);
        // All windows share one bar, which shows the state of the active one. Calls for another
        // window must leave it alone.
        auto* bar = grid.findChild<CMonitorToolBar*>();
        grid.SetWndBtnState(2, BTN_AUDIO, 1);   // not the active window
        QVERIFY(!bar->AudioButton()->isChecked());
        grid.SetWndBtnState(1, BTN_AUDIO, 1);
        QVERIFY(bar->AudioButton()->isChecked());
        grid.SetVoiceValue(2, 6);
        // 1 is the slider's starting value, which the call for window 2 must not have changed.
        QCOMPARE(bar->VolumeSlider()->value(), 1);
        grid.SetVoiceValue(1, 6);
        QCOMPARE(bar->VolumeSlider()->value(), 6);
        grid.SetVoiceValue(-1, 8);   // the active window
        QCOMPARE(bar->VolumeSlider()->value(), 8);

        // Title, message and enabled buttons are set first, so that the reset has something to
        // clear.
        grid.SetTitle(1, QStringLiteral("Gate"));
        grid.SetMessage(1, QStringLiteral("no signal"));
        grid.SetToolBtnEnable(true, true);
        QVERIFY(bar->StopButton()->isEnabled());
        grid.ResetWnd(1);   // the active one: the bar goes empty as well
        QVERIFY(!bar->StopButton()->isEnabled());
        QVERIFY(!bar->AudioButton()->isEnabled());
        QVERIFY(FrameOf(grid, 1)->TitleText().isEmpty());
        QVERIFY(SurfaceOf(grid, 1)->Message().isEmpty());
        grid.SetToolBtnEnable(true, true);
        grid.SetTitle(2, QStringLiteral("Yard"));
        grid.ResetWnd(2);
        // Window 2 is not the active one, so resetting it must leave the bar's buttons enabled.
        QVERIFY(bar->StopButton()->isEnabled());

        CViewPane playback(nullptr, WND_PLAYBACK, 9);
        playback.SetShowWndNo(4);
        auto* pbar = playback.findChild<CPlaybackToolBar*>();
        playback.SetProgressValue(3, 500);
        QCOMPARE(pbar->ProgressSlider()->value(), 0);
        // Window 0 became active with the first layout, so its progress reaches the slider while
        // that of window 3 did not.
        playback.SetProgressValue(0, 500);
        QCOMPARE(pbar->ProgressSlider()->value(), 500);
        playback.ChangePlaybackViewType(VIEW_PROGRESS);
        QCOMPARE(pbar->ViewType(), int(VIEW_PROGRESS));
        playback.SetSpeedInfo(0, 4096);
        QCOMPARE(playback.GetSpeedInfo(), QStringLiteral("4X"));
        grid.SetSpeedInfo(1, 4096);   // live frames keep no speed
        QCOMPARE(grid.GetSpeedInfo(), QString());
    }

    // Indices, sizes and arrays that name nothing change nothing.
    void badInputIsIgnored_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("-1") << -1;
        // Valid indices run from 0 to 63, so 64 is the first one past the end. The lowest int is
        // there because it has no positive counterpart.
        QTest::newRow("count") << 64;
        QTest::newRow("far") << 100000;
        QTest::newRow("lowest int") << std::numeric_limits<int>::min();
    }
    void badInputIsIgnored()
    {
        QFETCH(int, index);
        CViewPane grid(nullptr, WND_MONITOR, 64);
        grid.SetShowWndNo(4);
        QVERIFY(grid.GetHWND(index) == nullptr);
        grid.SetTitle(index, QStringLiteral("x"));
        grid.SetMessage(index, QStringLiteral("x"));
        grid.SetSpeedInfo(index, 2048);
        grid.SetFunctionParam(index, 1);
        grid.ResetWnd(index);
        grid.SetWndBtnState(index, BTN_RECORD, 1);
        grid.SetProgressValue(index, 10);
        // 64 is a bad index but a good layout size, so it is replaced by 65, which is too large as
        // a size as well.
        grid.SetShowWndNo(index == 64 ? 65 : index);
        // Goes through every window, so a bad index that was mapped onto some real window would
        // show up.
        for (int j = 0; j < 64; ++j) {
            QVERIFY(FrameOf(grid, j)->TitleText().isEmpty());
            QVERIFY(SurfaceOf(grid, j)->Message().isEmpty());
            QVERIFY(!BodyOf(grid, j)->PtzMode());
        }
        QCOMPARE(ShownWindows(grid, 64), Range(0, 4));
        QCOMPARE(grid.GetCurrentWnd(), 0);

        short h = 7, m = 8, s = 9, eh = 1, em = 2, es = 3;
        grid.GetSelectedTime(h, m, s, eh, em, es);   // no playback bar: outputs untouched
        QCOMPARE(QList<short>({h, m, s, eh, em, es}), QList<short>({7, 8, 9, 1, 2, 3}));
        grid.SetTimerPeriod(nullptr);
        grid.SetTimerSliderPose(h, m, s);

        CViewPane playback(nullptr, WND_PLAYBACK, 9);
        // A full day is painted before the null call, so null is also tried on a bar that already
        // holds data.
        std::vector<unsigned int> red(86400, 0xFFFF0000u);
        playback.SetTimerPeriod(red.data());
        playback.SetTimerPeriod(nullptr);
        // There is no hour 25, so the position is refused as a whole and the selection stays at
        // 00:00:00 to 23:59:59.
        short pose[3] = {25, 0, 0};
        playback.SetTimerSliderPose(pose[0], pose[1], pose[2]);
        playback.GetSelectedTime(h, m, s, eh, em, es);
        QCOMPARE(QList<short>({h, m, s, eh, em, es}), QList<short>({0, 0, 0, 23, 59, 59}));
    }

    void twoGridsOneDestroyed()
    {
        // Also checks that the grids of the earlier tests have given up their hold on the shared
        // settings.
        QCOMPARE(StyleSettings::HolderCount(), 0);
        auto first = std::make_unique<CViewPane>(nullptr, WND_MONITOR, 64);
        CViewPane second(nullptr, WND_PLAYBACK, 9);
        QCOMPARE(StyleSettings::HolderCount(), 2);
        // This is kept as a bare value after its widget is deleted. The posting functions must
        // recognise it as unknown and return false without touching it.
        void* gone = first->GetHWND(3);
        first->SetShowWndNo(4);
        first.reset();
        QVERIFY(StyleSettings::Exists());   // still used by the second grid
        QCOMPARE(StyleSettings::HolderCount(), 1);
        QVERIFY(!StyleSettings::Instance()->m_iconsDir.isEmpty());

        // The second grid keeps working: layout, cursors, frames, the seam.
        second.resize(500, 425);
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        second.SetShowWndNo(4);
        QApplication::processEvents();   // the frames lay out their bodies
        second.SetFunctionParam(1, 1);
        vptest::Enter(SurfaceOf(second, 1));
        // The point is close to the top left corner of a window in mouse PTZ mode. The cursor
        // number depends on where in the surface the mouse is, so the body must have its final
        // size by now.
        vptest::Move(SurfaceOf(second, 1), QPoint(2, 2));
        QCOMPARE(BodyOf(second, 1)->CurCmd(), 5);
        QImage frame(64, 48, QImage::Format_RGB32);
        frame.fill(Qt::green);
        QVERIFY(!CViewPane::PostFrame(gone, frame));
        QVERIFY(!CViewPane::PostFileEnd(gone));
        QVERIFY(CViewPane::PostFrame(second.GetHWND(1), frame));
        // Waits for the frame to be delivered to the surface that is still alive.
        QTRY_VERIFY(!SurfaceOf(second, 1)->Frame().isNull());
        const QImage shot = second.grab().toImage();
        QVERIFY(!shot.isNull());
    }

    void stylesFreedWithTheLastGrid()
    {
        {
            CViewPane a(nullptr, WND_ALARM, 4);
            // Both grids are destroyed at the end of this block, and the settings must go with the
            // second of them.
            CViewPane b(nullptr, WND_ALARM, 4);
        }
        QVERIFY(!StyleSettings::Exists());
        QCOMPARE(StyleSettings::HolderCount(), 0);
        CViewPane again(nullptr, WND_ALARM, 4);   // built anew
        QVERIFY(StyleSettings::Exists());
    }

public Q_SLOTS:
    // Public, so that Qt Test does not take it for a test: it runs only the private slots. The
    // enum is stored as an int to make the pair easy to compare.
    void recordButton(int n, Btn_type_EX b) { m_buttons << qMakePair(n, int(b)); }

private:
    QList<QPair<int, int>> m_buttons;
};

QTEST_MAIN(TestViewPaneGrid)
#include "tst_viewpane_grid.moc"
