// Snapping a zone frame edited in the grid editor to the visible frame and to the other zones' edges.
#include <algorithm>
#include <cmath>

#include "Core/Layout/LayoutEngine.hpp"

namespace quenvale {

Rect LayoutEngine::adjustedFrame(const Rect& proposed, std::string_view zoneID,
                                 const std::vector<Zone>& zones, const platform::Screen& screen) {
    constexpr double kSnapDistance = 8;
    const double ox = screen.frame.origin.x, oy = screen.frame.origin.y;
    const Rect r = proposed.offsetBy(-ox, -oy);
    const Rect v = localVisibleFrame(screen);

    std::vector<double> xs{v.minX(), v.maxX()}, ys{v.minY(), v.maxY()};
    for (const auto& z : zones) {
        if (z.id == zoneID) continue;
        const Rect local = z.rect.offsetBy(-ox, -oy);
        xs.push_back(local.minX());
        xs.push_back(local.maxX());
        ys.push_back(local.minY());
        ys.push_back(local.maxY());
    }
    // The first close candidate wins, even when a later one is closer.
    const auto snapped = [&](double value, const std::vector<double>& candidates) {
        for (const double c : candidates) {
            if (std::fabs(c - value) <= kSnapDistance) return c;
        }
        return value;
    };
    double x = snapped(r.minX(), xs);
    double y = snapped(r.minY(), ys);
    const double right = snapped(x + r.width(), xs);
    const double top = snapped(y + r.height(), ys);
    double width = std::max(right - x, minimumZoneSide);
    double height = std::max(top - y, minimumZoneSide);
    // A frame dragged wholly past the far edge would be cut to nothing (or less): it ends on that edge
    // instead.
    if (x >= v.maxX()) x = std::max(v.maxX() - width, v.minX());
    if (y >= v.maxY()) y = std::max(v.maxY() - height, v.minY());
    x = std::max(x, v.minX());
    y = std::max(y, v.minY());
    width = std::min(v.maxX() - x, width);
    height = std::min(v.maxY() - y, height);
    return Rect(x, y, width, height).integral().offsetBy(ox, oy);
}

}  // namespace quenvale
