// The cell tables of the grid's layouts. Pure functions, for the grid and tests.

#ifndef VIEWPANE_GRIDLAYOUT_H
#define VIEWPANE_GRIDLAYOUT_H

#include <QRect>

namespace viewpane {

// Where window j of a layout of n windows stands: column, row, span (the cell
// covers span x span squares) on a grid of side x side squares.
struct CellPlace {
    int column = 0;
    int row = 0;
    int span = 1;
    int side = 1;
};

CellPlace PlaceOf(int n, int j);

// The cell of window j in a layout of n windows over area: the squares' edges,
// inclusive, shrunk by one pixel on every side. The area's left edge is not
// added. Empty when n or the area leaves no squares.
QRect CellRect(int n, int j, const QRect& area);

} // namespace viewpane

#endif
