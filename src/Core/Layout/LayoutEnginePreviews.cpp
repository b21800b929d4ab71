// Split and swap previews over the zone under a drag, and the zones a split drop commits.
#include <algorithm>
#include <cmath>
#include <string>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Layout/LayoutEngineDetail.hpp"

namespace quenvale {

namespace {

using Zone = LayoutEngine::Zone;
using Edge = LayoutEngine::DynamicSplitEdge;

using layout_detail::kGap;
using layout_detail::kMin;
// How far beyond a window or zone (on top of the padding) the pointer still reaches it.
constexpr double kReach = 8;

using layout_detail::grown;

std::string edgeName(Edge edge) {
    return std::string(LayoutEngine::rawValue(edge));
}

}  // namespace

// Splits along the axis of the edge: left and right cut the width, bottom and top the height. Y
// grows upwards here, so left and bottom are the low ends. The part on the named edge is returned
// first, whichever end it lies on.
LayoutEngine::SplitParts LayoutEngine::partition(const Rect& rect, DynamicSplitEdge edge) {
    const bool sideBySide = edge == Edge::left || edge == Edge::right;
    const double extent = sideBySide ? rect.width() : rect.height();
    // With a gap of 5 and a width of 1006, half is floor(1001 / 2) = 500. Left gives 500 then 501;
    // right gives 501 then 500, so the odd point goes to the part away from the edge.
    const double half = std::max(std::floor((extent - kGap) / 2), kMin);
    // The edge's own side gets the half; the other part takes the rest up to the far edge.
    const double firstLength =
        (edge == Edge::left || edge == Edge::bottom) ? half : std::max(extent - half - kGap, kMin);

    Rect first, second;
    if (sideBySide) {
        first = Rect(rect.minX(), rect.minY(), firstLength, rect.height()).integral();
        // Measured from the rounded edge of the first part and not from firstLength, so rounding
        // that part cannot eat into the gap.
        const double start = first.maxX() + kGap;
        second = Rect(start, rect.minY(), std::max(rect.maxX() - start, kMin), rect.height()).integral();
    } else {
        first = Rect(rect.minX(), rect.minY(), rect.width(), firstLength).integral();
        const double start = first.maxY() + kGap;
        second = Rect(rect.minX(), start, rect.width(), std::max(rect.maxY() - start, kMin)).integral();
    }
    if (edge == Edge::left || edge == Edge::bottom) return {first, second};
    return {second, first};
}

// The zone gates both modes, even when a window was hit: a pointer outside its grown rect gives no
// preview.
std::optional<LayoutEngine::DynamicSplitPreview> LayoutEngine::dynamicPreview(
    const std::optional<OccupiedWindow>& occupiedWindow, const Zone& sourceZone, Point mouseLocation,
    bool isSwapMode, double windowPadding) {
    if (!grown(sourceZone.rect, windowPadding + kReach).contains(mouseLocation)) return std::nullopt;

    if (isSwapMode) {
        if (!occupiedWindow) return std::nullopt;
        const Rect& frame = occupiedWindow->rect;
        // A swap cuts nothing, so both zones show the whole window frame. The edge is a filler,
        // since committedAssignment returns before reading it in swap mode.
        return DynamicSplitPreview{sourceZone.id,
                                   Edge::left,
                                   true,
                                   occupiedWindow,
                                   Zone{"dynamic_swap", "Swap", frame},
                                   Zone{"dynamic_swap_neighbor", "Swap", frame}};
    }

    const Rect& r = sourceZone.rect;
    // Offsets are scaled by half the side, so the zone's diagonals divide the edges. In a 1000 by
    // 400 zone, a pointer 200 right of and 100 above the centre gives nx 0.4 and ny 0.5, hence
    // top. The floor of 1 avoids dividing by zero on an empty zone.
    const double nx = (mouseLocation.x - r.midX()) / std::max(1.0, r.width() / 2);
    const double ny = (mouseLocation.y - r.midY()) / std::max(1.0, r.height() / 2);
    Edge edge;
    // Ties go to the horizontal edges, and the exact centre picks right.
    if (std::fabs(nx) >= std::fabs(ny)) {
        edge = nx >= 0 ? Edge::right : Edge::left;
    } else {
        edge = ny >= 0 ? Edge::top : Edge::bottom;
    }
    const SplitParts parts = partition(r, edge);
    const Edge other = opposite(edge);
    // These two ids are what committedAssignment later compares with the hovered id, so both
    // places must change together.
    return DynamicSplitPreview{
        sourceZone.id,
        edge,
        false,
        occupiedWindow,
        Zone{"dynamic_split_" + edgeName(edge), "Split", parts.incoming},
        Zone{"dynamic_neighbor_" + edgeName(other), std::string(title(other)), parts.displaced}};
}

std::optional<LayoutEngine::DynamicSplitPreview> LayoutEngine::dynamicPreview(
    Point mouseLocation, const platform::Screen& screen, const std::vector<OccupiedWindow>& occupiedWindows,
    const SourceZoneLookup& sourceZone, const std::vector<Zone>& screenZones, double windowPadding,
    bool isSwapMode) {
    // The window listed last wins where grown frames overlap.
    for (auto it = occupiedWindows.rbegin(); it != occupiedWindows.rend(); ++it) {
        if (!grown(it->rect, windowPadding + kReach).contains(mouseLocation)) continue;
        // The first hit decides. Its result is returned even when empty, and a hit without a zone
        // ends the search, so windows listed earlier are not tried.
        if (const auto zone = sourceZone ? sourceZone(*it) : std::nullopt) {
            return dynamicPreview(*it, *zone, mouseLocation, isSwapMode, windowPadding);
        }
        break;
    }
    // A swap needs a window to trade with; only a split can fall back to a bare zone.
    if (isSwapMode) return std::nullopt;
    const auto hovered = zone(mouseLocation, screenZones, screen);
    if (!hovered) return std::nullopt;
    return dynamicPreview(std::nullopt, *hovered, mouseLocation, false, windowPadding);
}

// Turns the temporary preview ids into lasting ones built from the source zone id and an edge
// name. The hovered zone comes first in the pair and the remaining one second; an id that matches
// neither gives nothing.
std::optional<std::pair<LayoutEngine::Zone, LayoutEngine::Zone>>
LayoutEngine::DynamicSplitPreview::committedAssignment(std::string_view hoveredZoneID) const {
    if (isSwapMode) return std::nullopt;
    const Edge other = opposite(splitEdge);
    Zone incoming{sourceZoneID + "_" + edgeName(splitEdge), std::string(title(splitEdge)), incomingZone.rect};
    Zone displaced{sourceZoneID + "_" + edgeName(other), std::string(title(other)), displacedZone.rect};
    if (hoveredZoneID == incomingZone.id) return std::pair{std::move(incoming), std::move(displaced)};
    if (hoveredZoneID == displacedZone.id) return std::pair{std::move(displaced), std::move(incoming)};
    return std::nullopt;
}

}  // namespace quenvale
