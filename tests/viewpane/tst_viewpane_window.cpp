// A window of the grid: the body's gestures (mouse PTZ, wheel zoom, rectangle)
// with a hand-moved clock, the direction table, the frame texts, the surface's
// paint order, and the frame seam (images, coalescing, the thread-safe
// hand-over, the copied buffer, surfaces that are gone).

#include "CVideoWidget.h"
#include "QMyLabel.h"
#include "QSubWidget.h"
#include "StyleSettings.h"
#include "SurfaceRegistry.h"
#include "ViewPane.h"
#include "tests/viewpane/ViewPaneTestUtil.h"

#include <QAbstractEventDispatcher>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace {

// A playback grid showing one window whose surface is 200 x 100 pixels.
struct OneWindow {
    CViewPane grid{nullptr, WND_PLAYBACK, 9};
    OneWindow()
    {
        // This size leaves the one visible surface at exactly 200 x 100, which
        // directionOnTheSurface checks. The points in the gesture scripts and the direction rows
        // are worked out for it, so changing it shifts their sectors and limits.
        grid.resize(202, 227);
        grid.show();
        // A failed exposure is only logged here; the test that built the fixture still runs its
        // own checks.
        if (!QTest::qWaitForWindowExposed(&grid))
            qWarning("the grid was not exposed");
        grid.SetShowWndNo(1);
        QApplication::processEvents();
        vptest::Enter(Surface());
    }
    // The handle is untyped, so it is first turned back into the QWidget pointer and only then
    // narrowed to QMyLabel. The narrowing is unchecked, unlike the qobject_casts below.
    QMyLabel* Surface() { return static_cast<QMyLabel*>(static_cast<QWidget*>(grid.GetHWND(0))); }
    // The widgets nest as surface in body in frame. The qobject_cast gives null if that nesting
    // ever changes, so a test would crash here rather than read a wrong type.
    QSubWidget* Body() { return qobject_cast<QSubWidget*>(Surface()->parentWidget()); }
    CVideoWidget* Frame() { return qobject_cast<CVideoWidget*>(Body()->parentWidget()); }
};

// Reads "x,y", negative numbers included. A missing or unreadable part becomes 0, because value()
// gives an empty string past the end and toInt() gives 0 for it.
QPoint ParsePoint(const QString& text)
{
    const QStringList xy = text.split(QLatin1Char(','));
    return QPoint(xy.value(0).toInt(), xy.value(1).toInt());
}

// The inverse of ParsePoint, so expected texts are written in the same form as the scripts.
QString Text(const QPoint& p)
{
    return QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
}

// Runs a gesture script on the window and returns what the grid reported.
//   m x,y  move    d x,y  move with the left button held    p x,y  press
//   r x,y  release   w+ / w-  wheel notch   c N  clock on by N ms
//   z  a tick of the zoom timer   t  a tick of the rectangle timer
QString RunScript(OneWindow& w, vptest::ManualClock& clock, const QString& script)
{
    QStringList got;
    // The context object of the three connections. When it goes at the end of the call it drops
    // them, which matters because the lambdas hold a reference to the local list and
    // zoomOutTicksOnceASecond calls this function several times on one window.
    QObject guard;
    QObject::connect(&w.grid, &CViewPane::sig_SendPtzCommand, &guard, [&](int n, int d, int s) {
        // The entry is direction, then the last argument: 0 where a movement starts and 1 where it
        // ends. "1:0; 1:1" is therefore up begun and up ended.
        got << QStringLiteral("%1:%2").arg(d).arg(s);
        // A mismatch here marks the test as failed but returns from the lambda alone; the script
        // goes on, and the entry is already in the list.
        QCOMPARE(n, 0);
    });
    QObject::connect(&w.grid, &CViewPane::sig_RectanglePoint, &guard,
                     [&](int, QPoint a, QPoint b) { got << QStringLiteral("rect ") + Text(a) + QLatin1Char(' ') + Text(b); });
    QObject::connect(&w.grid, &CViewPane::sig_SelectRegion, &guard,
                     [&](int, QPoint a, QPoint b) { got << QStringLiteral("region ") + Text(a) + QLatin1Char(' ') + Text(b); });
    QMyLabel* s = w.Surface();
    for (const QString& step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString t = step.trimmed();
        // Skips the letter and one blank, so "p 10,10" gives "10,10". For one-letter steps the
        // result is empty and is not used.
        const QString arg = t.mid(2);
        switch (t.at(0).toLatin1()) {
        case 'm':
            vptest::Move(s, ParsePoint(arg));
            break;
        case 'd':
            vptest::Move(s, ParsePoint(arg), Qt::LeftButton);
            break;
        case 'p':
            vptest::Press(s, ParsePoint(arg));
            break;
        case 'r':
            vptest::Release(s, ParsePoint(arg));
            break;
        case 'w':
            // 120 is the angle Qt reports for one notch of an ordinary wheel; the sign gives the
            // way it turned. The pointer stays at the centre of the surface.
            vptest::Wheel(s, QPoint(100, 50), t.endsWith(QLatin1Char('+')) ? 120 : -120);
            break;
        case 'c':
            // Moving the clock fires no timer. A pause takes effect when a later z step delivers
            // the tick that looks at it, as in "c 10; z".
            clock.now += arg.toInt();
            break;
        case 'z':
            // An id of 0 means that no zoom is running, and the step then does nothing. Scripts
            // rely on this to show that a zoom never began or has already ended.
            if (w.Body()->ZoomTimerId())
                vptest::Tick(w.Body(), w.Body()->ZoomTimerId());
            break;
        case 't':
            // The same rule as for the zoom timer: after a release the id is 0, so a later t step
            // reports nothing.
            if (w.Body()->RectTimerId())
                vptest::Tick(w.Body(), w.Body()->RectTimerId());
            break;
        default:
            qWarning() << "bad step" << t;
        }
    }
    // With no reports this is an empty string, which is what the rows for silent gestures expect.
    return got.join(QStringLiteral("; "));
}

// The fill is needed because a QImage made from a size and a format starts with undefined pixels.
QImage Solid(int w, int h, QImage::Format f, QColor c)
{
    QImage img(w, h, f);
    img.fill(c);
    return img;
}

// Looks at each pixel through pixel(), which converts to a QRgb whatever the format, so the
// predicate need not know how the image is stored.
int CountPixels(const QImage& img, const std::function<bool(QRgb)>& match)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += match(img.pixel(x, y)) ? 1 : 0;
    return n;
}

// The light red of a window's message.
bool IsRed(QRgb p)
{
    // The limits reject white and gray through the green and blue bounds, and pale blends through
    // the difference: (255,100,100) passes with 155, while (210,135,100) fails with 75. Smoothed
    // letter edges may drop out, so callers should not expect an exact count.
    return qRed(p) > 200 && qGreen(p) < 140 && qBlue(p) < 140 && qRed(p) - qGreen(p) > 80;
}

} // namespace

// Besides holding the tests, this object plays the producer: its two signals are connected by
// signature to the surface's slots. Where a test has a partner ending in _data, QtTest runs it
// once for each row of that table.
class TestViewPaneWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this once before the first test, so each grid below is built after both
    // settings are made.
    void initTestCase()
    {
        vptest::Quiet();
        vptest::UseProgramTree();
    }

    // The vertical offset grows downwards, as in widget coordinates, so (0, 30) is down. The codes
    // are 1 up, 2 down, 3 left, 4 right, 5 left-up, 6 left-down, 7 right-up and 8 right-down.
    void directionTable_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<int>("direction");
        QTest::newRow("right") << 30 << 0 << 4;
        QTest::newRow("left") << -30 << 0 << 3;
        QTest::newRow("down") << 0 << 30 << 2;
        QTest::newRow("up") << 0 << -30 << 1;
        // This row and the next three bracket both limits of the slope: 4/10 is still flat and
        // 5/10 diagonal, 24/10 is still diagonal and 25/10 steep. Changing either constant past
        // these values breaks a row.
        QTest::newRow("flat right-down, b just below a*K1") << 10 << 4 << 4;
        QTest::newRow("diagonal from a*K1") << 10 << 5 << 8;
        QTest::newRow("diagonal up to a*K2") << 10 << 24 << 8;
        QTest::newRow("steep past a*K2") << 10 << 25 << 2;
        QTest::newRow("left-down flat") << -10 << 4 << 3;
        QTest::newRow("left-down diagonal") << -10 << 10 << 6;
        QTest::newRow("left-down steep") << -10 << 30 << 2;
        QTest::newRow("left-up flat") << -10 << -4 << 3;
        QTest::newRow("left-up diagonal") << -10 << -10 << 5;
        QTest::newRow("left-up steep") << -10 << -30 << 1;
        QTest::newRow("right-up flat") << 10 << -4 << 4;
        QTest::newRow("right-up diagonal") << 10 << -10 << 7;
        QTest::newRow("right-up steep") << 10 << -30 << 1;
    }
    void directionTable()
    {
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(int, direction);
        // The function is static and takes offsets from the centre, so the sectors are tested
        // without a window or a dead zone.
        QCOMPARE(QSubWidget::CalcDirection(dx, dy), direction);
    }

    // The 200 x 100 surface: dead zone 20 x 10, the cursor follows the sector.
    void directionOnTheSurface_data()
    {
        // Points are in surface coordinates and are judged by their offset from the centre (100,
        // 50). For example (130, 70) is offset by 30 and 20, slope 0.67, hence right-down.
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("direction");
        QTest::newRow("(130,50)") << QPoint(130, 50) << 4;
        QTest::newRow("(130,70) slope 0.67") << QPoint(130, 70) << 8;
        // The offset is 10 across and 50 down. Being within 20 sideways is not enough for the dead
        // zone; the point must be within both limits.
        QTest::newRow("(110,100) slope 5") << QPoint(110, 100) << 2;
        QTest::newRow("centre") << QPoint(100, 50) << 0;
        // The offset is exactly 20 and 10, so the border belongs to the dead zone. One pixel
        // further across, in the next row, already gives right.
        QTest::newRow("dead zone corner") << QPoint(120, 60) << 0;
        QTest::newRow("just out of the dead zone") << QPoint(121, 50) << 4;
        QTest::newRow("left-up") << QPoint(70, 30) << 5;
        QTest::newRow("left-down") << QPoint(70, 70) << 6;
        QTest::newRow("right-up") << QPoint(130, 30) << 7;
        QTest::newRow("top edge") << QPoint(100, 0) << 1;
        QTest::newRow("left edge") << QPoint(0, 50) << 3;
        // One step beyond the last pixel (199, 99), yet still accepted as on the surface. The
        // offset 100, 50 has slope 0.5, the first diagonal value.
        QTest::newRow("bottom-right corner") << QPoint(200, 100) << 8;
    }
    void directionOnTheSurface()
    {
        QFETCH(QPoint, point);
        QFETCH(int, direction);
        OneWindow w;
        // These three checks guard the fixture: if the layout changes they fail first, before the
        // direction rows become misleading.
        QCOMPARE(w.Surface()->size(), QSize(200, 100));
        QCOMPARE(w.Body()->HalfSize(), QSize(100, 50));
        QCOMPARE(w.Body()->DeadZone(), QSize(20, 10));
        // Window 0 goes into mode 1, mouse PTZ; without it a move would not be read as a
        // direction.
        w.grid.SetFunctionParam(0, 1);
        QSignalSpy ptz(&w.grid, &CViewPane::sig_SendPtzCommand);
        vptest::Move(w.Surface(), point);
        QCOMPARE(w.Body()->CurCmd(), direction);
        QCOMPARE(ptz.count(), 0);   // no button held: only the cursor changes
        // Qt sets this attribute when a widget gets its own cursor. The dead zone rows expect it
        // as well, so direction 0 also has a cursor set on the surface.
        QVERIFY(w.Surface()->testAttribute(Qt::WA_SetCursor));
    }

    void gestures_data()
    {
        // Mode 0 is plain, 1 is mouse PTZ with wheel zoom, 2 is rectangle selection. The expected
        // text is the whole list of reports, so an extra report fails a row just as a missing one
        // does.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
        // Mouse PTZ.
        QTest::newRow("press in the dead zone") << 1 << "m 100,50; p 100,50; r 100,50" << "0:0; 0:1";
        // The point (10, 10) lies in the left-up sector, but 0 is reported: a press uses the
        // direction set by the last move, not its own position.
        QTest::newRow("press without a move first") << 1 << "p 10,10; r 10,10" << "0:0; 0:1";
        QTest::newRow("up sector") << 1 << "m 100,5; p 100,5; r 100,5" << "1:0; 1:1";
        // The order matters: up is ended with 1:1 before right is started with 4:0, so two
        // movements are never open at once.
        QTest::newRow("up into right while held") << 1 << "m 100,5; p 100,5; d 190,50; r 190,50"
                                                  << "1:0; 1:1; 4:0; 4:1";
        QTest::newRow("moves without the button") << 1 << "m 100,5; m 190,50; m 5,5" << "";
        // Entering the dead zone ends the movement at once and starts nothing. The release still
        // sends an end, now with direction 0.
        QTest::newRow("into the dead zone while held") << 1 << "m 100,5; p 100,5; d 100,50; r 100,50"
                                                       << "1:0; 1:1; 0:1";
        // x = 250 is beyond the width of 200, which acts like the dead zone: right is ended on
        // leaving, and the release reports 0:1.
        QTest::newRow("out of the surface while held")
            << 1 << "m 100,5; p 100,5; d 190,50; d 250,50; r 250,50" << "1:0; 1:1; 4:0; 4:1; 0:1";
        // The offsets (90,0), (95,5) and (80,2) are all flat to the right, so the two moves in
        // between report nothing.
        QTest::newRow("moves in one sector") << 1 << "m 190,50; p 190,50; d 195,55; d 180,52; r 180,52"
                                             << "4:0; 4:1";
        // Wheel zoom.
        QTest::newRow("three notches in") << 1 << "w+; c 3; w+; c 3; w+; z; c 9; z; c 1; z" << "9:0; 9:1";
        // Turning the wheel back ends the zoom in and starts the zoom out in the same step. The 10
        // ms pause then lets a single tick end the new zoom.
        QTest::newRow("a notch back while zooming in") << 1 << "w+; c 2; w-; c 10; z" << "9:0; 9:1; 10:0; 10:1";
        QTest::newRow("a notch forward while zooming out") << 1 << "w-; c 5; w+; c 10; z"
                                                           << "10:0; 10:1; 9:0; 9:1";
        // Two ticks are scripted but one end is expected: once the zoom has stopped there is no
        // timer left to tick.
        QTest::newRow("one notch out") << 1 << "w-; c 1000; z; z" << "10:0; 10:1";
        QTest::newRow("wheel in plain mode") << 0 << "w+; c 20; z" << "";
        QTest::newRow("wheel in rectangle mode") << 2 << "w-; c 20; z" << "";
        // Rectangle selection.
        QTest::newRow("click without moving") << 2 << "p 10,10; t; r 10,10"
                                              << "region 10,10 -1,-1; rect 0,0 0,0";
        // Moves are reported on the timer's tick, not at once. (300, 300) is limited to (200,
        // 100), both in the tick's report and in the final region. The closing "rect 0,0 0,0"
        // clears the rectangle. In the row above no move followed the press, so the region's end
        // is -1,-1 and the tick is silent.
        QTest::newRow("drag and limit") << 2 << "p 10,10; d 50,40; t; d 300,300; t; r 300,300"
                                        << "rect 10,10 50,40; rect 10,10 200,100; region 10,10 200,100; "
                                           "rect 0,0 0,0";
        // x = -20 is limited to 0. The tick gives no report for an end point on that edge, but the
        // release still delivers the region with 0,30.
        QTest::newRow("no report at the left edge") << 2 << "p 50,50; d -20,30; t; r -20,30"
                                                    << "region 50,50 0,30; rect 0,0 0,0";
        // Releasing before any tick loses nothing: the region carries the last position, and only
        // the intermediate rectangle reports are missing.
        QTest::newRow("timer stopped by the release") << 2 << "p 10,10; d 50,40; r 50,40; t"
                                                      << "region 10,10 50,40; rect 0,0 0,0";
        QTest::newRow("plain mode reports nothing") << 0 << "p 10,10; d 50,40; t; r 50,40" << "";
    }
    void gestures()
    {
        QFETCH(int, mode);
        QFETCH(QString, script);
        QFETCH(QString, expected);
        OneWindow w;
        vptest::ManualClock clock;
        // The mode must be set before the script runs, since it decides how the surface's events
        // are read.
        w.grid.SetFunctionParam(0, mode);
        QCOMPARE(RunScript(w, clock, script), expected);
        QCOMPARE(w.Body()->ZoomTimerId(), 0);   // every zoom above has stopped
        QCOMPARE(w.Body()->RectTimerId(), 0);
    }

    void zoomOutTicksOnceASecond()
    {
        OneWindow w;
        vptest::ManualClock clock;
        w.grid.SetFunctionParam(0, 1);
        // The zoom is left running on purpose; the following calls carry on with the same window
        // and clock. Each call returns only the reports made during that call.
        QCOMPARE(RunScript(w, clock, QStringLiteral("w-")), QStringLiteral("10:0"));
        QCOMPARE(w.Body()->ZoomTimerInterval(), kZoomOutTickMs);
        bool found = false;
        // Asks the event dispatcher what is really registered, rather than trusting the interval
        // the body states. The id is matched because the list covers whatever timers the body
        // owns.
        for (const auto& t : QAbstractEventDispatcher::instance()->registeredTimers(w.Body())) {
            if (t.timerId == w.Body()->ZoomTimerId()) {
                QCOMPARE(t.interval, 1000);
                found = true;
            }
        }
        // Without this an empty timer list would pass, as the comparison inside the loop would not
        // be reached.
        QVERIFY(found);
        // Zooming in ticks every 10 ms; turning round keeps the running timer.
        QCOMPARE(RunScript(w, clock, QStringLiteral("w+")), QStringLiteral("10:1; 9:0"));
        QCOMPARE(w.Body()->ZoomTimerInterval(), kZoomOutTickMs);
        // The pause and tick end the zoom and its slow timer, so the next notch starts afresh and
        // gets the short interval.
        QCOMPARE(RunScript(w, clock, QStringLiteral("c 10; z; w+")), QStringLiteral("9:1; 9:0"));
        QCOMPARE(w.Body()->ZoomTimerInterval(), kZoomInTickMs);
    }

    // The two modes exclude each other: setting 1 after 2 turns the rectangle off. Both 0 and -1
    // switch back to plain, while an unknown value such as 7 leaves the current mode alone.
    void mouseModes_data()
    {
        QTest::addColumn<QList<int>>("modes");
        QTest::addColumn<bool>("ptz");
        QTest::addColumn<bool>("rect");
        QTest::newRow("1") << QList<int>{1} << true << false;
        QTest::newRow("2") << QList<int>{2} << false << true;
        QTest::newRow("1 then 0") << QList<int>{1, 0} << false << false;
        QTest::newRow("2 then -1") << QList<int>{2, -1} << false << false;
        QTest::newRow("1 then 7 keeps") << QList<int>{1, 7} << true << false;
        QTest::newRow("2 then 1") << QList<int>{2, 1} << true << false;
    }
    void mouseModes()
    {
        QFETCH(QList<int>, modes);
        QFETCH(bool, ptz);
        QFETCH(bool, rect);
        OneWindow w;
        // The values are applied one after another to the same window, because the rows are about
        // what a later value does to an earlier mode.
        for (int m : modes)
            w.grid.SetFunctionParam(0, m);
        QCOMPARE(w.Body()->PtzMode(), ptz);
        QCOMPARE(w.Body()->RectMode(), rect);
        w.grid.ResetWnd(0);
        QVERIFY(!w.Body()->PtzMode() && !w.Body()->RectMode());
    }

    void titlesAndReset()
    {
        CViewPane grid(nullptr, WND_MONITOR, 16);
        grid.SetShowWndNo(4);
        // Two parents up from the surface: first the body, then the frame that carries the titles.
        auto* frame = qobject_cast<CVideoWidget*>(
            static_cast<QWidget*>(grid.GetHWND(2))->parentWidget()->parentWidget());
        grid.SetTitle(2, QStringLiteral("Gate A"));
        // The second title is kept apart from the first and appended to it in the label. That is
        // why replacing "Gate A" below leaves "[REC]" in place.
        frame->SetWndMesInfo(MSG_TITLE2, 0, QStringLiteral("[REC]"));
        QCOMPARE(frame->LabelText(), QStringLiteral("Gate A[REC]"));
        grid.SetTitle(2, QStringLiteral("Gate B"));
        QCOMPARE(frame->LabelText(), QStringLiteral("Gate B[REC]"));
        grid.SetMessage(2, QStringLiteral("Connecting"));
        QCOMPARE(frame->GetSurface()->Message(), QStringLiteral("Connecting"));
        frame->SetWndMesInfo(WndMessage_type(2), 0, QStringLiteral("ignored"));
        grid.ResetWnd(2);
        QCOMPARE(frame->LabelText(), QString());
        QCOMPARE(frame->TitleText(), QString());
        QCOMPARE(frame->GetSurface()->Message(), QString());
        grid.SetTitle(2, QStringLiteral("C"));
        QCOMPARE(frame->LabelText(), QStringLiteral("C"));   // the second title went with the reset
    }

    // The code is the speed times 1024: 128/1024 is 1/8 and 2048/1024 is 2. Zero also reads as
    // normal speed, and values outside the table, negative ones included, give an empty text.
    void speedTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("128") << 128 << "1/8X";
        QTest::newRow("256") << 256 << "1/4X";
        QTest::newRow("512") << 512 << "1/2X";
        QTest::newRow("0") << 0 << "1X";
        QTest::newRow("1024") << 1024 << "1X";
        QTest::newRow("2048") << 2048 << "2X";
        QTest::newRow("4096") << 4096 << "4X";
        QTest::newRow("8192") << 8192 << "8X";
        QTest::newRow("300") << 300 << "";
        QTest::newRow("-1024") << -1024 << "";
    }
    void speedTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        CViewPane grid(nullptr, WND_PLAYBACK, 9);
        QCOMPARE(grid.GetSpeedInfo(), QString());   // no active window
        grid.SetShowWndNo(4);
        // Showing windows makes one of them active, with normal speed as its starting text. The
        // next step sets the speed of window 0 and reads it back without naming a window, so
        // window 0 must be the active one.
        QCOMPARE(grid.GetSpeedInfo(), QStringLiteral("1X"));
        grid.SetSpeedInfo(0, code);
        QCOMPARE(grid.GetSpeedInfo(), text);
        grid.ResetWnd(0);
        QCOMPARE(grid.GetSpeedInfo(), QString());   // empty, not "1X"
    }

    // What the surface shows, in its order: message, frame over it, background
    // picture when there is neither.
    void paintOrder()
    {
        OneWindow w;
        QMyLabel* s = w.Surface();
        const QColor flush = StyleSettings::Instance()->m_flushColor;
        // If the picture were missing, the comparison below would only compare flat colour with
        // flat colour and prove nothing.
        QVERIFY(!QMyLabel::Background().isNull());
        QImage expected(s->size(), QImage::Format_RGB32);
        expected.fill(flush);
        {
            QPainter p(&expected);
            // The picture keeps the surface's full size but starts at (2, 2), so its last two
            // columns and rows are cut off and the first two show the flush colour.
            p.drawImage(QRect(QPoint(2, 2), s->size()), QMyLabel::Background());
        }
        // QImage's comparison also requires equal formats, and the format of a grab depends on the
        // platform, hence the conversion.
        QImage shot = s->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shot, expected);

        s->SetMessage(QStringLiteral("No video"));
        shot = s->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // A loose lower bound, since the number of red pixels depends on the font and its
        // smoothing.
        QVERIFY(CountPixels(shot, IsRed) > 20);
        QCOMPARE(shot.pixelColor(0, 0), flush);   // no background picture under a message

        // The frame is 64 x 48, so green at (199, 99) shows that it is stretched to the surface
        // and not drawn at its own size.
        s->slot_FrameChange(Solid(64, 48, QImage::Format_RGB32, Qt::green));
        shot = s->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(CountPixels(shot, IsRed), 0);   // the frame covers the message
        QCOMPARE(shot.pixelColor(100, 50), QColor(Qt::green));
        QCOMPARE(shot.pixelColor(199, 99), QColor(Qt::green));
        QCOMPARE(shot.pixelColor(1, 50), flush);   // drawn at (2, 2)

        s->SetMessage(QString());
        // A null image removes the frame. With the message gone too, the picture must return
        // exactly as at the start.
        s->slot_FrameChange(QImage());
        QCOMPARE(s->grab().toImage().convertToFormat(QImage::Format_RGB32), expected);
    }

    void activeBorder()
    {
        CViewPane grid(nullptr, WND_ALARM, 4);
        grid.resize(300, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.SetShowWndNo(4);
        auto body = [&](int n) { return qobject_cast<QSubWidget*>(static_cast<QWidget*>(grid.GetHWND(n))->parentWidget()); };
        // Takes the outermost left and right pixels at half height, away from the corners, from a
        // fresh rendering of the body.
        const auto edge = [](QSubWidget* b) {
            const QImage img = b->grab().toImage();
            return QPair<QColor, QColor>(img.pixelColor(0, img.height() / 2), img.pixelColor(img.width() - 1, img.height() / 2));
        };
        QCOMPARE(edge(body(0)).first, QColor(Qt::cyan));
        QCOMPARE(edge(body(0)).second, QColor(Qt::cyan));
        QCOMPARE(edge(body(1)).first, QColor(Qt::gray));
        grid.SetActiveWnd(1);
        // The old window must lose its colour as well as the new one gaining it, so the change has
        // to reach both bodies.
        QCOMPARE(edge(body(0)).first, QColor(Qt::gray));
        QCOMPARE(edge(body(1)).second, QColor(Qt::cyan));
    }

    // ---- the frame seam ----

    void frameFormats_data()
    {
        // The first three formats are kept as they are, sharing the producer's pixels; the other
        // valid ones are converted, which gives new data. Sizes up to 8192 on a side are taken,
        // and 8193 either way is refused.
        QTest::addColumn<QImage>("frame");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("sameData");   // kept without a copy
        QTest::newRow("RGB32") << Solid(352, 288, QImage::Format_RGB32, Qt::blue) << true << true;
        QTest::newRow("RGB888") << Solid(352, 288, QImage::Format_RGB888, Qt::blue) << true << true;
        QTest::newRow("ARGB32 premultiplied") << Solid(64, 64, QImage::Format_ARGB32_Premultiplied, Qt::blue)
                                              << true << true;
        QTest::newRow("ARGB32 converted") << Solid(64, 64, QImage::Format_ARGB32, Qt::blue) << true << false;
        QTest::newRow("RGB16 converted") << Solid(64, 64, QImage::Format_RGB16, Qt::blue) << true << false;
        QImage indexed(64, 64, QImage::Format_Indexed8);
        // The one table entry makes index 0 blue, so the fill with 0 below paints a blue image and
        // the converted colour can be compared.
        indexed.setColorTable({qRgb(0, 0, 255)});
        indexed.fill(0);
        QTest::newRow("indexed converted") << indexed << true << false;
        QTest::newRow("mono converted") << Solid(64, 64, QImage::Format_Mono, Qt::white) << true << false;
        QTest::newRow("null") << QImage() << false << false;
        QTest::newRow("8192 wide") << Solid(8192, 1, QImage::Format_RGB32, Qt::blue) << true << true;
        QTest::newRow("8193 wide") << Solid(8193, 1, QImage::Format_RGB32, Qt::blue) << false << false;
        QTest::newRow("8193 high") << Solid(1, 8193, QImage::Format_RGB32, Qt::blue) << false << false;
    }
    void frameFormats()
    {
        QFETCH(QImage, frame);
        QFETCH(bool, shown);
        QFETCH(bool, sameData);
        OneWindow w;
        QMyLabel* s = w.Surface();
        // A red frame goes in first, so that a refused image must be seen to clear the old one. An
        // empty surface would pass that check without doing anything.
        s->slot_FrameChange(Solid(8, 8, QImage::Format_RGB32, Qt::red));
        // This copy shares its pixels with the frame. A write through either would detach it
        // first, so the comparison at the end can notice a change.
        const QImage before = frame;
        const QImage::Format format = frame.format();
        s->slot_FrameChange(frame);
        QCOMPARE(s->Frame().isNull(), !shown);
        if (shown) {
            QVERIFY(s->Frame().format() == QImage::Format_RGB32 || s->Frame().format() == QImage::Format_RGB888 ||
                    s->Frame().format() == QImage::Format_ARGB32_Premultiplied);
            QCOMPARE(s->Frame().size(), frame.size());
            // constBits() does not detach, so equal addresses mean the pixels are shared and
            // different ones mean a conversion took place.
            QCOMPARE(s->Frame().constBits() == frame.constBits(), sameData);
            QCOMPARE(s->Frame().pixelColor(0, 0).rgb(), frame.pixelColor(0, 0).rgb());
        }
        QCOMPARE(frame.format(), format);   // the producer's image is never touched
        QCOMPARE(frame, before);
        const QImage shot = s->grab().toImage();
        QVERIFY(!shot.isNull());
    }

    void coalescing()
    {
        OneWindow w;
        QMyLabel* s = w.Surface();
        // Pending paints are worked off before the base count is read; otherwise a late one would
        // spoil the exact counts below.
        QApplication::processEvents();
        const quint64 painted = s->FramesPainted();
        // No paint happens between these three, so the second and third each replace a frame that
        // was never drawn: 3 received, 2 coalesced. The last has red 2 * 50 = 100.
        for (int i = 0; i < 3; ++i)
            s->slot_FrameChange(Solid(32, 32, QImage::Format_RGB32, QColor(i * 50, 0, 0)));
        QCOMPARE(s->FramesReceived(), 3u);
        QCOMPARE(s->FramesCoalesced(), 2u);
        // repaint() draws at once, without waiting for the event loop, so the count is up to date
        // on the next line.
        s->repaint();
        QCOMPARE(s->FramesPainted(), painted + 1);
        QCOMPARE(s->Frame().pixelColor(0, 0), QColor(100, 0, 0));   // the newest
        s->slot_FrameChange(Solid(32, 32, QImage::Format_RGB32, Qt::white));
        s->repaint();
        QCOMPARE(s->FramesPainted(), painted + 2);
        // The previous frame had been painted, so replacing it does not count as coalescing.
        QCOMPARE(s->FramesCoalesced(), 2u);

        // The producer may reuse its image once the surface has let it go.
        QImage reused = Solid(16, 16, QImage::Format_RGB32, Qt::black);
        s->slot_FrameChange(reused);
        // Not detached means the surface still shares these pixels, and writing now would force a
        // copy. Once the next frame has replaced it, the producer holds the sole reference again.
        QVERIFY(!reused.isDetached());
        s->slot_FrameChange(Solid(16, 16, QImage::Format_RGB32, Qt::white));
        QVERIFY(reused.isDetached());
    }

    // Frames posted from another thread: one event per surface waits at most,
    // only the newest frame is kept, the count of frames is kept.
    void postFrameFromAThread()
    {
        CViewPane grid(nullptr, WND_ALARM, 4);
        grid.resize(400, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.SetShowWndNo(4);
        QApplication::processEvents();
        void* surfaces[4];
        // The handles are fetched on the GUI thread before the producer starts; the thread itself
        // works with plain addresses and touches no widget.
        for (int i = 0; i < 4; ++i)
            surfaces[i] = grid.GetHWND(i);
        constexpr int kFrames = 300;
        std::atomic<int> refused{0};
        std::thread producer([&] {
            for (int f = 0; f < kFrames; ++f) {
                for (int i = 0; i < 4; ++i) {
                    QImage img(48, 32, QImage::Format_RGB32);
                    // The colour names its sender: red is the window, green and blue are the low
                    // and high part of the frame number. The last frame, 299, gives green 43 and
                    // blue 1.
                    img.fill(qRgb(i * 60, f % 256, f / 256));
                    if (!CViewPane::PostFrame(surfaces[i], img))
                        ++refused;
                }
            }
        });
        // Joining before any event is processed makes the result repeatable: all 1200 posts are
        // made while the GUI thread delivers nothing.
        producer.join();
        QCOMPARE(refused.load(), 0);
        int frameEvents = 0;
        class Counter : public QObject
        {
        public:
            int* n;
            explicit Counter(int* c) : n(c) {}
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == viewpane::kFrameReadyEvent)
                    ++*n;
                // Returning false lets the event go on to the surface, which still has to take its
                // frame.
                return false;
            }
        } counter(&frameEvents);
        // Filters act on delivery, not on posting, so it is early enough to install them now.
        for (void* p : surfaces)
            static_cast<QWidget*>(p)->installEventFilter(&counter);
        QApplication::processEvents();
        // One event for each surface although 300 frames were posted to each, so posting has to
        // notice that an event is already waiting.
        QCOMPARE(frameEvents, 4);
        for (int i = 0; i < 4; ++i) {
            auto* s = static_cast<QMyLabel*>(static_cast<QWidget*>(surfaces[i]));
            QCOMPARE(s->FramesReceived(), quint64(kFrames));
            // At most one of the 300 frames is left to be drawn; the rest were replaced while
            // waiting.
            QVERIFY(s->FramesCoalesced() >= quint64(kFrames - 1));
            QCOMPARE(s->Frame().pixel(0, 0), qRgb(i * 60, (kFrames - 1) % 256, (kFrames - 1) / 256));
            static_cast<QWidget*>(surfaces[i])->removeEventFilter(&counter);
        }
    }

    // A producer keeps posting while the GUI thread paints and then destroys
    // the grid: frames after the destruction are refused, nothing is touched.
    void postWhileTheGridGoes()
    {
        auto grid = std::make_unique<CViewPane>(nullptr, WND_ALARM, 9);
        grid->resize(300, 300);
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        grid->SetShowWndNo(9);
        void* surfaces[9];
        for (int i = 0; i < 9; ++i)
            surfaces[i] = grid->GetHWND(i);
        std::atomic<bool> stop{false};
        std::atomic<int> accepted{0};
        std::atomic<int> refusedAfter{0};
        std::atomic<bool> gone{false};
        std::thread producer([&] {
            int f = 0;
            while (!stop) {
                // Read before posting, so a refusal is counted only if the attempt began after the
                // grid's destruction had finished. Refusals during the destruction itself are
                // possible and left uncounted.
                const bool wasGone = gone.load();
                QImage img(32, 24, QImage::Format_RGB888);
                img.fill(qRgb(f % 256, 0, 0));
                for (void* p : surfaces) {
                    if (CViewPane::PostFrame(p, img))
                        ++accepted;
                    else if (wasGone)
                        ++refusedAfter;
                    // While the grid may be alive this posts to null, which is refused; afterwards
                    // it tries the stale handles as well.
                    CViewPane::PostFileEnd(wasGone ? p : nullptr);
                }
                ++f;
            }
        });
        // The waiting runs the event loop, so the GUI thread takes and paints frames while the
        // producer goes on posting.
        QTRY_VERIFY(accepted.load() > 200);
        // The producer is deliberately still running here. The flag is set only after the
        // destructor has returned, which is what gives it its meaning in the thread.
        grid.reset();
        gone = true;
        QTRY_VERIFY(refusedAfter.load() > 50);
        stop = true;
        // The thread refers to local variables, so it must have ended before they go out of scope.
        producer.join();
        QApplication::processEvents();
        // The count covers the whole program, so this also requires the windows of earlier tests
        // to have left the registry.
        QCOMPARE(viewpane::SurfaceRegistry::Count(), 0);
    }

    void unknownSurfaces()
    {
        // An address that was never a surface must be refused just as null is.
        int local = 0;
        QImage img = Solid(8, 8, QImage::Format_RGB32, Qt::red);
        QVERIFY(!CViewPane::PostFrame(&local, img));
        QVERIFY(!CViewPane::PostFrame(nullptr, img));
        QVERIFY(!CViewPane::PostFileEnd(&local));
        QVERIFY(!CViewPane::PostFileEnd(nullptr));
        void* gone = nullptr;
        {
            CViewPane grid(nullptr, WND_ALARM, 1);
            gone = grid.GetHWND(0);
            // Accepted while the grid lives, but not yet delivered when the block ends: the
            // surface goes with an event still on its way.
            QVERIFY(CViewPane::PostFileEnd(gone));
        }
        QVERIFY(!CViewPane::PostFileEnd(gone));
        QVERIFY(!CViewPane::PostFrame(gone, img));
        // Gives anything left over from the destroyed surface the chance to turn up within this
        // test.
        QApplication::processEvents();
    }

    // The raw buffer is copied during the call: rows of width * 3 bytes, each
    // padded to a multiple of 4 bytes. The padding holds bytes no pixel has,
    // and the last row's padding is left out of the buffer.
    void bufferSlotCopies_data()
    {
        // 350 pixels take 1050 bytes, padded to 1052; 5 take 15, padded to 16; 2 take 6, padded to
        // 8; 3 take 9, padded to 12; 4 take 12 and need none. Together the rows cover each
        // possible amount of padding.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("350 wide: 2 bytes of padding") << 350 << 4;
        QTest::newRow("5 wide: 1 byte") << 5 << 3;
        QTest::newRow("2 wide: 2 bytes") << 2 << 3;
        QTest::newRow("3 wide: 3 bytes") << 3 << 2;
        QTest::newRow("4 wide: none") << 4 << 3;
    }
    void bufferSlotCopies()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        OneWindow w;
        QMyLabel* s = w.Surface();
        const size_t row = size_t(width) * 3;
        const size_t stride = (row + 3) / 4 * 4;
        // Full strides for all rows but the last, which ends with its pixels: for 350 x 4 that is
        // 1052 * 3 + 1050 = 4206 bytes. Copying whole strides would read past the allocation.
        const size_t size = stride * size_t(height - 1) + row;
        // Red repeats after 256 columns, so blue steps from 100 to 200 there; green tells the rows
        // apart. No two pixels of a row are equal, and a shifted row or column shows up.
        auto colour = [](int x, int y) { return qRgb((x * 3 + 1) & 0xFF, 20 + y * 50, 100 + (x >> 8) * 100); };
        auto* buffer = static_cast<unsigned char*>(std::malloc(size));
        // 0xEE is 238. Green is at most 170 and blue is 100 or 200, so padding taken for pixel
        // data cannot match an expected colour.
        std::memset(buffer, 0xEE, size);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                unsigned char* p = buffer + stride * size_t(y) + size_t(x) * 3;
                p[0] = static_cast<unsigned char>(qRed(colour(x, y)));
                p[1] = static_cast<unsigned char>(qGreen(colour(x, y)));
                p[2] = static_cast<unsigned char>(qBlue(colour(x, y)));
            }
        // Connecting by text is checked at run time only, so the result is verified: a renamed
        // slot or changed parameter would otherwise go unnoticed.
        QVERIFY(QObject::connect(this, SIGNAL(sig_DataBufferChange(unsigned long,int,int)), s,
                                 SLOT(slot_BufferChange(unsigned long,int,int))));
        // Sender and receiver live in the same thread, so the slot has run by the time emit
        // returns. That is why the buffer may be overwritten and freed just after.
        emit sig_DataBufferChange(reinterpret_cast<ulong>(buffer), width, height);
        w.Body()->slot_BufferChange(reinterpret_cast<ulong>(buffer), width, height);
        std::memset(buffer, 0, size);   // the renderer writes on...
        std::free(buffer);              // ...or reallocates
        // The surface and the body keep separate images, and both must have survived the loss of
        // the buffer.
        for (const QImage& kept : {s->Frame(), w.Body()->OwnImage()}) {
            QCOMPARE(kept.size(), QSize(width, height));
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    if (kept.pixel(x, y) != colour(x, y))
                        QFAIL(qPrintable(QString("pixel (%1, %2) is %3, not %4").arg(x).arg(y)
                                             .arg(kept.pixel(x, y), 6, 16).arg(colour(x, y), 6, 16)));
        }
        // The surface paints its copy, scaled, from (2, 2).
        const QImage shot = s->grab().toImage();
        QCOMPARE(QColor(shot.pixel(2, 2)), QColor(colour(0, 0)));
        // A zero address is how a sender takes the picture away; the surface drops its frame.
        emit sig_DataBufferChange(0, 0, 0);
        QVERIFY(s->Frame().isNull());
        QObject::disconnect(this, nullptr, s, nullptr);
    }

    void bufferSlotBadSizes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("no width") << 0 << 2;
        QTest::newRow("no height") << 2 << 0;
        QTest::newRow("negative") << -4 << 2;
        QTest::newRow("too wide") << 8193 << 1;
        QTest::newRow("too high") << 1 << 8193;
    }
    void bufferSlotBadSizes()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        OneWindow w;
        // A single pixel of three bytes plus one of padding. The larger sizes claimed by some rows
        // go far beyond it, so a bad size has to be rejected before the buffer is read.
        unsigned char pixel[4] = {1, 2, 3, 4};
        // A valid picture first, so that a bad size must be seen to clear the surface's frame.
        w.Surface()->slot_BufferChange(reinterpret_cast<ulong>(pixel), 1, 1);
        QVERIFY(!w.Surface()->Frame().isNull());
        w.Surface()->slot_BufferChange(reinterpret_cast<ulong>(pixel), width, height);
        QVERIFY(w.Surface()->Frame().isNull());
        // The body's own slot: a copy as well; a null buffer changes nothing.
        w.Body()->slot_BufferChange(reinterpret_cast<ulong>(pixel), 1, 1);
        QCOMPARE(w.Body()->OwnImage().pixel(0, 0), qRgb(1, 2, 3));
        w.Body()->slot_BufferChange(0, 1, 1);
        QVERIFY(!w.Body()->OwnImage().isNull());
        // Here the body differs from the surface: a bad size leaves its last image in place
        // instead of clearing it.
        w.Body()->slot_BufferChange(reinterpret_cast<ulong>(pixel), width, height);
        QCOMPARE(w.Body()->OwnImage().pixel(0, 0), qRgb(1, 2, 3));
    }

    void imageSlotBySignatureQueued()
    {
        const QMetaObject& mo = QMyLabel::staticMetaObject;
        // The lookup wants the normalized signature, hence ulong, and gives -1 if there is no such
        // method. The next check also pins the order of the two slots in the class.
        QVERIFY(mo.indexOfSlot("slot_BufferChange(ulong,int,int)") >= 0);
        QVERIFY(mo.indexOfSlot("slot_FrameChange(QImage)") > mo.indexOfSlot("slot_BufferChange(ulong,int,int)"));
        QVERIFY(mo.indexOfSignal("sig_sendClose()") >= 0);
        OneWindow w;
        // The queued connection carries a copy of the image to the GUI thread, so the slot runs
        // there although the signal is emitted elsewhere.
        QVERIFY(QObject::connect(this, SIGNAL(sig_Frame(QImage)), w.Surface(), SLOT(slot_FrameChange(QImage)),
                                 Qt::QueuedConnection));
        std::thread producer([this] { emit sig_Frame(Solid(40, 30, QImage::Format_RGB32, Qt::magenta)); });
        producer.join();
        // The producer has already finished, but its frame arrives only when the event loop runs,
        // which this wait provides.
        QTRY_VERIFY(!w.Surface()->Frame().isNull());
        QCOMPARE(w.Surface()->Frame().pixelColor(5, 5), QColor(Qt::magenta));
        QObject::disconnect(this, nullptr, w.Surface(), nullptr);
    }

Q_SIGNALS:
    // The address travels as a number, matching the parameter of slot_BufferChange. It is valid
    // only during the call, so a receiver must copy and the connection must be direct.
    void sig_DataBufferChange(unsigned long address, int width, int height);
    void sig_Frame(QImage frame);
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestViewPaneWindow)
#include "tst_viewpane_window.moc"
