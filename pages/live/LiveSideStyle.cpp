/*
 * Reads the side panel's widths from the loaded style on each call, so a caller sees the style in
 * force.
 */
#include "pages/live/LiveSideStyle.h"

#include "core/AppContext.h"

#include <algorithm>

namespace LiveSideStyle {

int ContentWidthOf(int styleWidth, int marginLeft, int marginRight)
{
    const int side = styleWidth > 0 ? styleWidth : kShippedSideWidth;
    const int content = side - std::max(0, marginLeft) - std::max(0, marginRight);
    // Margins that use up the whole width are ignored: 20 less 15 and 15 gives 20.
    return content > 0 ? content : side;
}

int SideWidth()
{
    const int w = CAppContext::Instance()->Style().m_mainSideWidth;
    return w > 0 ? w : kShippedSideWidth;
}

int ContentWidth()
{
    const CUiStyle& style = CAppContext::Instance()->Style();
    return ContentWidthOf(style.m_mainSideWidth, style.m_mainSideMargins[0], style.m_mainSideMargins[2]);
}

} // namespace LiveSideStyle
