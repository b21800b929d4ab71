// Popover placement shared by the tray backends.
#include "Platform/StatusItem.hpp"

#include <algorithm>

namespace quenvale::platform {

Rect popoverFrameFor(const Rect& anchor, Size size, const Rect& visibleFrame) {
    const double x = anchor.midX() - size.width / 2;
    const bool iconInUpperHalf = anchor.midY() >= visibleFrame.midY();
    const double y = iconInUpperHalf ? anchor.minY() - size.height : anchor.maxY();
    // Clamp the far edge first so that a popover larger than the frame keeps its top-left corner inside.
    const double clampedX = std::max(visibleFrame.minX(), std::min(x, visibleFrame.maxX() - size.width));
    const double clampedY = std::min(visibleFrame.maxY() - size.height, std::max(y, visibleFrame.minY()));
    return Rect(clampedX, clampedY, size.width, size.height);
}

}  // namespace quenvale::platform
