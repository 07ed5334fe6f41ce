#pragma once
// The close cross of a kit list's entry as the screen shows it: whether it
// is lit (the warm box around it), and how it reads there, measured on a
// grab of the screen: the cross's mark against what lies right beside it
// (the lit box, or the row), and the lit box against the row around it.
// Needs a real display (the screen is grabbed, not the widget rendered).

#include "tests/common/ColourContrast.h"
#include "widgets/ManagedList.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <QStringList>

#include <algorithm>

namespace ListCross {

// The entry as the screen shows it now.
inline QImage Grab(const CMyListItem* item)
{
    const QPoint at = item->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, at.x(), at.y(), item->width(), item->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Whether the screen shows the entry as its window draws it now (a page
// just switched to, or a state just changed, is painted a moment later).
inline bool ScreenShowsIt(const CMyListItem* item)
{
    QWidget* top = item->window();
    const QRect rect(item->mapTo(top, QPoint(0, 0)), item->size());
    return Grab(item) == top->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
}

// Whether the grab shows the cross lit: the warm ground of a lit cross just
// above its mark, against the row's own ground a few pixels higher.
inline bool LitIn(const QImage& shot, const QRect& cross)
{
    auto warmth = [&](int y) {
        const QColor c = shot.pixelColor(cross.center().x(), y);
        return c.red() - c.blue();
    };
    return warmth(cross.top() - 2) - warmth(cross.top() - 6) > 35;
}

inline bool LitOnScreen(const CMyListItem* item)
{
    return LitIn(Grab(item), item->CloseRect());
}

// Whether the screen shows the entry's row lit (the blue of a chosen row or
// of the row under the pointer) beside the cross.
inline bool RowLitOnScreen(const CMyListItem* item)
{
    const QRect cross = item->CloseRect();
    const QColor c = Grab(item).pixel(cross.left() - 6, cross.center().y());
    return c.blue() - c.red() > 60;
}

// How the cross reads in a grab of its entry.
struct Reading {
    double mark = 0; // the cross's strongest pixel against the ground beside it on its line
    double box = 0;  // lit: the box against the row left and right of it (the weaker side)
    bool lit = false;
};

inline Reading Read(const QImage& shot, const QRect& cross)
{
    using ColourContrast::Contrast;
    Reading r;
    r.lit = LitIn(shot, cross);
    // Each line of pixels the two diagonals cross, their ends left out
    // (drawn thinner there): its strongest pixel against the ground 2 px left
    // of the cross, inside the box when it is lit, on the row when not.
    for (int y = cross.top() + 1; y < cross.bottom(); ++y) {
        const QRgb ground = shot.pixel(cross.left() - 2, y);
        for (int x = cross.left(); x <= cross.right(); ++x)
            r.mark = std::max(r.mark, Contrast(shot.pixel(x, y), ground));
    }
    if (r.lit) {
        const int y = cross.center().y();
        const QRgb box = shot.pixel(cross.left() - 2, y);
        r.box = std::min(Contrast(box, shot.pixel(cross.left() - 6, y)), Contrast(box, shot.pixel(cross.right() + 6, y)));
    }
    return r;
}

// What falls short of 3:1 (a mark or a control's state against what lies
// around it), empty when nothing.
inline QString Fault(const Reading& r, double least = 3.0)
{
    QStringList faults;
    if (r.mark < least)
        faults << QStringLiteral("the cross reads %1:1 on %2").arg(r.mark, 0, 'f', 2).arg(r.lit ? "its lit box" : "its row");
    if (r.lit && r.box < least)
        faults << QStringLiteral("the lit box reads %1:1 on the row").arg(r.box, 0, 'f', 2);
    return faults.join(QStringLiteral("; "));
}

} // namespace ListCross
