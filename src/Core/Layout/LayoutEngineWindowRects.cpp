// The frame a window gets in a zone, inset by the window padding, and the fallback frames of keyboard snaps.
#include <algorithm>
#include <cmath>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Layout/LayoutEngineDetail.hpp"

namespace quenvale {

namespace {

using Zone = LayoutEngine::Zone;
using Direction = LayoutEngine::Direction;

// A zone side lies on the screen margin, or faces a neighbour, within this distance.
constexpr double kEdgeTolerance = 6;
using layout_detail::kMin;

}  // namespace

Rect LayoutEngine::snappedWindowRect(const Zone& zone, const std::vector<Zone>& zones,
                                     const platform::Screen& screen, double windowPadding) {
    const double p = std::max(windowPadding, 0.0);
    const Rect& z = zone.rect;
    const Rect& v = screen.visibleFrame;

    // The margin and the gap are part of the padding: a side on the margin keeps p - 5 more, a
    // side facing a neighbour half of p - 5 (its neighbour keeps the other half).
    const double edgeInset = p - 5;
    const double sharedInset = (p - 5) / 2;
    const double freeInset = p;

    const bool leftOnMargin = std::fabs(z.minX() - (v.minX() + 5)) <= kEdgeTolerance;
    const bool rightOnMargin = std::fabs(z.maxX() - (v.maxX() - 5)) <= kEdgeTolerance;
    const bool bottomOnMargin = std::fabs(z.minY() - (v.minY() + 5)) <= kEdgeTolerance;
    const bool topOnMargin = std::fabs(z.maxY() - (v.maxY() - 5)) <= kEdgeTolerance;

    bool leftNeighbour = false, rightNeighbour = false, bottomNeighbour = false, topNeighbour = false;
    for (const auto& n : zones) {
        if (n.id == zone.id) continue;
        const Rect& r = n.rect;
        const bool overlapsVertically = r.minY() < z.maxY() && z.minY() < r.maxY();
        const bool overlapsHorizontally = r.minX() < z.maxX() && z.minX() < r.maxX();
        if (overlapsVertically && std::fabs(r.maxX() - z.minX()) <= kEdgeTolerance) leftNeighbour = true;
        if (overlapsVertically && std::fabs(z.maxX() - r.minX()) <= kEdgeTolerance) rightNeighbour = true;
        if (overlapsHorizontally && std::fabs(r.maxY() - z.minY()) <= kEdgeTolerance) bottomNeighbour = true;
        if (overlapsHorizontally && std::fabs(z.maxY() - r.minY()) <= kEdgeTolerance) topNeighbour = true;
    }
    const auto inset = [&](bool onMargin, bool hasNeighbour) {
        return onMargin ? edgeInset : (hasNeighbour ? sharedInset : freeInset);
    };
    const double left = inset(leftOnMargin, leftNeighbour);
    const double right = inset(rightOnMargin, rightNeighbour);
    const double bottom = inset(bottomOnMargin, bottomNeighbour);
    const double top = inset(topOnMargin, topNeighbour);

    // A zone narrower than its insets gives a reversed rectangle, read in its standardized form.
    const Rect r(z.minX() + left, z.minY() + bottom, z.width() - left - right, z.height() - bottom - top);
    const double x = std::max(r.minX(), v.minX());
    const double y = std::max(r.minY(), v.minY());
    const double w = std::max(std::min(v.maxX() - x, r.width()), kMin);
    const double h = std::max(std::min(v.maxY() - y, r.height()), kMin);
    return Rect(x, y, w, h).integral();
}

Rect LayoutEngine::fallbackWindowRect(Direction direction, const platform::Screen& screen, double p) {
    const Rect& v = screen.visibleFrame;
    const double fullWidth = std::max(v.width() - 2 * p, kMin);
    const double fullHeight = std::max(v.height() - 2 * p, kMin);
    switch (direction) {
        case Direction::left: {
            const double w = std::max(std::floor((v.width() - 3 * p) * 0.5), kMin);
            return Rect(v.minX() + p, v.minY() + p, w, fullHeight).integral();
        }
        case Direction::right: {
            const double w = std::max(std::floor((v.width() - 3 * p) * 0.5), kMin);
            return Rect(v.maxX() - p - w, v.minY() + p, w, fullHeight).integral();
        }
        case Direction::bottom: {
            const double h = std::max(std::floor((v.height() - 3 * p) * 0.5), kMin);
            return Rect(v.minX() + p, v.minY() + p, fullWidth, h).integral();
        }
        case Direction::top:
        case Direction::center:
            // The whole inset frame for top as well: a top half is not what this snap gives.
            return Rect(v.minX() + p, v.minY() + p, fullWidth, fullHeight).integral();
    }
    return Rect();
}

}  // namespace quenvale
