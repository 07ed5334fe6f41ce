#pragma once
// The width of the live page's side panel and of what it holds: the style
// value "MAININTERFACR_SEG/mainSideWidth" of "OEMStyle.conf" less the left and
// right content margins ("mainSideContentMargin"). A style file without the
// width (or with 0 or less) gets the width the client ships with, so the
// panel never collapses to nothing. GUI thread (reads the state hub's
// loaded style).

namespace LiveSideStyle {

// The side-panel width the client ships with.
constexpr int kShippedSideWidth = 260;

// The side-panel width in force (the style value, or the shipped one).
int SideWidth();
// SideWidth() less the left and right content margins; never below 1.
int ContentWidth();
// The same rule on given values (for tests).
int ContentWidthOf(int styleWidth, int marginLeft, int marginRight);

} // namespace LiveSideStyle
