#pragma once
// Where a grid's video surfaces are: the drawing pipeline places each
// window's picture from what its surface last reported, so every grid reports
// its surfaces whenever they, or the top-level window holding them, move,
// change size, show, hide or are minimised.

#include <QEvent>

#include <cstdint>

class QObject;
class QWidget;

namespace SurfaceReport {

// The events after which a grid reports its surfaces again.
bool MovesSurfaces(QEvent::Type type);

// Reports one surface's place on screen, its screen, pixel ratio and
// visibility, with the minimised state of `top` (the window holding it).
// A surface without a render window reports nothing.
void Report(QWidget* surface, const QWidget* top);

// Makes a grid's surface drawable: its render window (the decode ports draw
// into it by that window's key), `filter` watching its events, and its key in
// the object registry, which the window record keeps as its handle and the
// grid's owner unregisters when it goes.
uint32_t AttachSurface(QWidget* surface, QObject* filter);

} // namespace SurfaceReport
