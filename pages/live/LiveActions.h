#pragma once
// Actions of the live view that more than one widget runs: opening every
// channel of a recorder across the grid (the device tree's "open all"
// entries). GUI thread.

#include <functional>

#include "pages/live/LiveMenus.h"

namespace LiveActions {

// Runs 307, 308 or 309 on a recorder: the layout grows through
// changeWndNum when it holds fewer windows than channels (at most 64), each
// channel is closed wherever it shows and opened in the next window from
// the active one on, wrapping; the window after the last one filled becomes
// active through setActive. An unknown device does nothing (empty plan).
LiveMenus::OpenAllPlan OpenAll(int device, int code, const std::function<void(int n)>& changeWndNum,
                               const std::function<void(int wnd)>& setActive);

} // namespace LiveActions
