// Workspace miniature geometry.
#include "Features/Drag/WorkspaceMiniatureLayout.hpp"

#include <algorithm>

namespace quenvale {

// Maps each zone's screen fractions to a rectangle in the miniature, widening sides the gutter
// leaves too thin.
std::vector<platform::Rect> WorkspaceMiniatureLayout::zoneRects() const {
    std::vector<platform::Rect> rects;
    rects.reserve(zones.size());
    for (const auto& zone : zones) {
        const platform::Rect inset = zone.rect(size, gutter);
        const double width = std::max(minimumZoneSide, inset.width());
        const double height = std::max(minimumZoneSide, inset.height());
        // An inset 1 wide centred at x = 10 becomes 2 wide and starts at 9.
        rects.emplace_back(inset.midX() - width / 2, inset.midY() - height / 2, width, height);
    }
    return rects;
}

}  // namespace quenvale
