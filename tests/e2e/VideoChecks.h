#pragma once
// Whether a grab shows devsim's video and whether it moves, for the tests
// that watch the real client's windows.

#include "tests/common/WaitUntil.h"
#include "tests/e2e/ClientProcess.h"

#include <QColor>
#include <QImage>
#include <QRect>

namespace E2e {

// Pixels of an area that differ by more than a little between two grabs.
inline int ChangedPixels(const QImage& a, const QImage& b, const QRect& area)
{
    int n = 0;
    const QRect r = area.intersected(a.rect()).intersected(b.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor p(a.pixel(x, y)), q(b.pixel(x, y));
            if (qAbs(p.red() - q.red()) + qAbs(p.green() - q.green()) + qAbs(p.blue() - q.blue()) > 24)
                ++n;
        }
    return n;
}

// Whether a grab of a video window shows devsim's video. Its test pattern is
// bars from dark grey to near white (half of them light), a white box and
// white digits; the empty window's camera picture and a window with only a
// message are dark all over, though with more than a few grey levels. So
// video is a grab with many grey levels and a fifth of it light or more.
inline bool ShowsVideo(const QImage& img)
{
    if (img.isNull())
        return false;
    int light = 0, all = 0;
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3) {
            ++all;
            light += qGray(img.pixel(x, y)) > 120 ? 1 : 0;
        }
    return GreyLevels(img) > 8 && light * 5 >= all;
}

// Waits until grab() shows video, then until two grabs of it 700 ms apart
// both show video and differ: the picture moves. A frozen frame gives the
// same grab twice and the empty window's picture is not video, so neither
// passes, whatever came before it. a and b are the two grabs.
template <class Grab>
inline bool PlaysVideo(Grab grab, QImage& a, QImage& b, int timeoutMs)
{
    if (!WaitUntil([&] { return ShowsVideo(grab()); }, timeoutMs))
        return false;
    return WaitUntil([&] {
        a = grab();
        QTest::qWait(700);
        b = grab();
        return ShowsVideo(a) && ShowsVideo(b) && a != b;
    }, timeoutMs);
}

// Whether a whole window's picture keeps moving: three grabs 700 ms apart,
// each pair of neighbours differing in a hundredth of the picture or more.
// The status line's load figure changes a few hundred pixels at most, and a
// window that turns from its empty picture to one frozen frame changes only
// once, so neither passes; a playing video window changes a tenth of the
// main window at every step. a and b are the last two grabs.
template <class Grab>
inline bool KeepsMoving(Grab grab, QImage& a, QImage& b, int timeoutMs)
{
    QImage before = grab();
    return WaitUntil([&] {
        QTest::qWait(700);
        a = grab();
        QTest::qWait(700);
        b = grab();
        const int least = a.width() * a.height() / 100;
        const bool moves = !before.isNull() && !a.isNull() && ChangedPixels(before, a, a.rect()) >= least
                           && ChangedPixels(a, b, a.rect()) >= least;
        before = b;
        return moves;
    }, timeoutMs);
}

// A grab of a widget as PlaysVideo and KeepsMoving take it.
template <class Widget>
inline auto GrabOf(Widget* w)
{
    return [w] { return GrabWidget(w); };
}

} // namespace E2e
