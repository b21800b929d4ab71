// Popover placement shared by the tray backends.
#include "Platform/StatusItem.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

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

std::optional<Rect> popoverVisibleFrame(const Rect& anchor, const std::vector<Screen>& screens) {
    const Point centre{anchor.midX(), anchor.midY()};
    const Screen* best = nullptr;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& screen : screens) {
        const Rect& f = screen.frame;
        // The frame's top and right edges belong to it, so that an icon on a screen's edge finds a screen.
        const double dx = std::max({f.minX() - centre.x, 0.0, centre.x - f.maxX()});
        const double dy = std::max({f.minY() - centre.y, 0.0, centre.y - f.maxY()});
        const double distance = std::hypot(dx, dy);
        if (distance < bestDistance) {
            best = &screen;
            bestDistance = distance;
        }
    }
    if (!best) return std::nullopt;
    return best->visibleFrame;
}

}  // namespace quenvale::platform
