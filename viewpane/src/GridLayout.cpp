/*
 * Turns a window count and an index into a cell on a square grid, and that cell into pixels.
 * PlaceOf uses tables or formulas for the uneven layouts and a row-by-row grid for other counts.
 * CellRect scales its answer to an area. A side of 0 tells CellRect that there is nothing to
 * place.
 */
#include "GridLayout.h"

#include <cmath>

namespace viewpane {

namespace {
CellPlace P(int c, int r, int k, int s)
{
    CellPlace p;
    p.column = c;
    p.row = r;
    p.span = k;
    p.side = s;
    return p;
}
} // namespace

CellPlace PlaceOf(int n, int j)
{
    switch (n) {
    case 6: {
        static const int t[6][3] = {{0, 0, 2}, {2, 0, 1}, {2, 1, 1}, {0, 2, 1}, {1, 2, 1}, {2, 2, 1}};
        if (j >= 0 && j < 6)
            return P(t[j][0], t[j][1], t[j][2], 3);
        break;
    }
    case 7: {
        static const int t[7][3] = {{0, 0, 2}, {2, 0, 2}, {0, 2, 2}, {2, 2, 1}, {3, 2, 1}, {2, 3, 1}, {3, 3, 1}};
        if (j >= 0 && j < 7)
            return P(t[j][0], t[j][1], t[j][2], 4);
        break;
    }
    case 8: {
        static const int t[8][3] = {{0, 0, 3}, {3, 0, 1}, {3, 1, 1}, {3, 2, 1},
                                    {0, 3, 1}, {1, 3, 1}, {2, 3, 1}, {3, 3, 1}};
        if (j >= 0 && j < 8)
            return P(t[j][0], t[j][1], t[j][2], 4);
        break;
    }
    case 10:
        if (j == 0)
            return P(0, 0, 2, 4);
        if (j == 1)
            return P(2, 0, 2, 4);
        if (j >= 2 && j <= 5)
            return P(j - 2, 2, 1, 4);
        if (j >= 6 && j <= 9)
            return P(j - 6, 3, 1, 4);
        break;
    case 13:
        if (j >= 0 && j <= 3)
            return P(j, 0, 1, 4);
        if (j == 4)
            return P(0, 1, 1, 4);
        if (j == 5)
            return P(1, 1, 2, 4);
        if (j == 6)
            return P(3, 1, 1, 4);
        if (j == 7)
            return P(0, 2, 1, 4);
        if (j == 8)
            return P(3, 2, 1, 4);
        if (j >= 9 && j <= 12)
            return P(j - 9, 3, 1, 4);
        break;
    case 19:
        // Fifteen cells of span 2 stand four to a row on 8 x 8 squares: j = 14 gives column 4, row
        // 6. The sixteenth place, at (6, 6), is split among windows 15 to 18.
        if (j >= 0 && j <= 14)
            return P(2 * (j % 4), 2 * (j / 4), 2, 8);
        if (j == 15)
            return P(6, 6, 1, 8);
        if (j == 16)
            return P(7, 6, 1, 8);
        if (j == 17)
            return P(6, 7, 1, 8);
        if (j == 18)
            return P(7, 7, 1, 8);
        break;
    case 20:
        if (j == 0)
            return P(0, 0, 3, 6);
        if (j == 1)
            return P(3, 0, 3, 6);
        if (j >= 2 && j <= 19)
            return P((j - 2) % 6, 3 + (j - 2) / 6, 1, 6);
        break;
    default:
        break;
    }
    // For n = 9 and j = 5 the side is 3, which gives column 2, row 1.
    const int s = n > 0 ? static_cast<int>(std::sqrt(static_cast<double>(n))) : 0;
    if (s <= 0)
        return P(0, 0, 1, 0);
    return P(j % s, j / s, 1, s);
}

QRect CellRect(int n, int j, const QRect& area)
{
    const CellPlace p = PlaceOf(n, j);
    if (p.side <= 0)
        return QRect();
    // Whole pixels only: a width of 1003 with side 4 gives squares of 250, and the 3 pixels left
    // over stay unused.
    const int w = area.width() / p.side;
    const int h = area.height() / p.side;
    const int left = w * p.column;
    const int right = w * (p.column + p.span);
    const int top = h * p.row + area.top();
    const int bottom = h * (p.row + p.span) + area.top();
    // With squares of 100, the first cell covers 1 to 99 and its neighbour starts at 101, so one
    // pixel stays free between them.
    return QRect(QPoint(left + 1, top + 1), QPoint(right - 1, bottom - 1));
}

} // namespace viewpane
