// Zones by direction and by point, snap targets and the screen under a point.
#include <algorithm>
#include <cmath>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Layout/StableOrder.hpp"

namespace quenvale {

namespace {

using Zone = LayoutEngine::Zone;
using Direction = LayoutEngine::Direction;

// Edges at most this far apart count as level when ordering zones toward a direction.
constexpr double kLevelTolerance = 8;
// How far a zone's edge may lie from the screen's inset edge and still touch that side.
constexpr double kSideTolerance = 24;

// Zero inside the rectangle or on its edge, because neither branch of either axis runs. Outside,
// it is the straight line to the nearest edge or corner: a point 3 left of and 4 below the lower
// left corner gives hypot(3, 4) = 5.
double distance(Point p, const Rect& r) {
    double dx = 0, dy = 0;
    if (p.x < r.minX()) {
        dx = r.minX() - p.x;
    } else if (p.x > r.maxX()) {
        dx = p.x - r.maxX();
    }
    if (p.y < r.minY()) {
        dy = r.minY() - p.y;
    } else if (p.y > r.maxY()) {
        dy = p.y - r.maxY();
    }
    return std::hypot(dx, dy);
}

// Points and rectangles are shifted by the same frame origin, so a comparison holds only when both
// sides went through localPoint and localRect.
Point localPoint(Point p, const platform::Screen& screen) {
    return {p.x - screen.frame.origin.x, p.y - screen.frame.origin.y};
}

Rect localRect(const Rect& r, const platform::Screen& screen) {
    return r.offsetBy(-screen.frame.origin.x, -screen.frame.origin.y);
}

// The id prefix is the only mark of a split-preview zone. Changing either prefix where such ids
// are built would silently drop the preference for them in the point lookup.
bool isDynamicZone(const Zone& zone) {
    return zone.id.starts_with("dynamic_split_") || zone.id.starts_with("dynamic_neighbor_");
}

// Whether a comes before b when looking for the zone furthest toward the direction.
bool furtherToward(Direction direction, const Rect& a, const Rect& b, Point visibleCenter) {
    // With the tolerance, "level" does not chain: left edges at 0 and 6 are level, 6 and 12 are
    // level, yet 0 comes before 12. That is not the strict weak ordering std::sort demands, so
    // keep this comparison away from the standard sorts.
    switch (direction) {
        case Direction::left:
            if (std::fabs(a.minX() - b.minX()) > kLevelTolerance) return a.minX() < b.minX();
            return a.midX() < b.midX();
        case Direction::right:
            if (std::fabs(a.maxX() - b.maxX()) > kLevelTolerance) return a.maxX() > b.maxX();
            return a.midX() > b.midX();
        // Y grows upward here, so the top side is the larger maxY and the bottom side the smaller
        // minY.
        case Direction::top:
            if (std::fabs(a.maxY() - b.maxY()) > kLevelTolerance) return a.maxY() > b.maxY();
            return a.midY() > b.midY();
        case Direction::bottom:
            if (std::fabs(a.minY() - b.minY()) > kLevelTolerance) return a.minY() < b.minY();
            return a.midY() < b.midY();
        // Zones that contain the centre all have distance 0, so none of them comes before another
        // and their sizes play no part.
        case Direction::center:
            return distance(visibleCenter, a) < distance(visibleCenter, b);
    }
    return false;
}

// Checks that a zone really touches the requested side. The inset edge lies 5 points inside the
// visible frame; with v.minX() at 0, a left edge from -19 to 29 passes.
bool isDirectionalMatch(const Rect& zone, Direction direction, const Rect& v) {
    switch (direction) {
        case Direction::left:
            return std::fabs(zone.minX() - (v.minX() + 5)) <= kSideTolerance;
        case Direction::right:
            return std::fabs(zone.maxX() - (v.maxX() - 5)) <= kSideTolerance;
        case Direction::top:
            return std::fabs(zone.maxY() - (v.maxY() - 5)) <= kSideTolerance;
        case Direction::bottom:
            return std::fabs(zone.minY() - (v.minY() + 5)) <= kSideTolerance;
        case Direction::center:
            // The centre has no edge to touch, so nearness scales with the screen: on a 1000 by
            // 600 visible frame a zone up to 200 points from the centre still counts.
            return distance(v.center(), zone) <= 0.2 * std::max(v.width(), v.height());
    }
    return false;
}

}  // namespace

// Zone rectangles are compared with visibleFrame as they are, so both must be in the same global
// coordinates. Only the zone ordered first is tested against the side; if it fails, the result is
// empty and no other zone is tried.
std::optional<LayoutEngine::Zone> LayoutEngine::zone(Direction direction,
                                                     const std::vector<Zone>& screenZones,
                                                     const platform::Screen& screen) {
    if (screenZones.empty()) return std::nullopt;
    const Rect& v = screen.visibleFrame;
    const Point center = v.center();
    std::vector<const Zone*> ordered;
    ordered.reserve(screenZones.size());
    for (const auto& z : screenZones) ordered.push_back(&z);
    // Pointers are ordered in place of zones, which leaves the caller's list untouched and copies
    // just the winner. They point into screenZones, so that list must not change meanwhile.
    stableOrder(ordered, [&](const Zone* a, const Zone* b) {
        return furtherToward(direction, a->rect, b->rect, center);
    });
    const Zone& first = *ordered.front();
    if (!isDirectionalMatch(first.rect, direction, v)) return std::nullopt;
    return first;
}

std::optional<LayoutEngine::Zone> LayoutEngine::zone(Point point, const std::vector<Zone>& zones,
                                                     const platform::Screen& screen) {
    // The whole frame is tested, not the visible one, so a point outside the visible frame can
    // still hit a zone that reaches there.
    if (!screen.frame.contains(point)) return std::nullopt;
    const Point local = localPoint(point, screen);
    const Zone* best = nullptr;
    // A split-preview zone wins over the zone it divides; otherwise the smallest zone wins.
    // Walking in list order and replacing only on a strict win is the stable order's first element.
    for (const auto& z : zones) {
        if (!localRect(z.rect, screen).contains(local)) continue;
        if (!best) {
            best = &z;
            continue;
        }
        const bool zDynamic = isDynamicZone(z), bestDynamic = isDynamicZone(*best);
        // Kind is decided before area: a 500 by 800 preview zone beats a plain 300 by 300 zone,
        // whichever is listed first. Area matters only between two zones of the same kind.
        if (zDynamic != bestDynamic) {
            if (zDynamic) best = &z;
        } else if (z.rect.width() * z.rect.height() < best->rect.width() * best->rect.height()) {
            best = &z;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

// For a point on the screen and a list that isn't empty there is always a result, however far away
// the zone is. Unlike the point lookup, preview zones get no preference.
std::optional<LayoutEngine::Zone> LayoutEngine::nearestZone(Point point, const std::vector<Zone>& zones,
                                                            const platform::Screen& screen) {
    if (!screen.frame.contains(point) || zones.empty()) return std::nullopt;
    const Point local = localPoint(point, screen);
    const Zone* best = &zones.front();
    for (size_t i = 1; i < zones.size(); ++i) {
        const Zone& z = zones[i];
        const double d = distance(local, localRect(z.rect, screen));
        const double bestD = distance(local, localRect(best->rect, screen));
        // Distances within half a point count as equal and the smaller area wins, which also
        // settles overlapping zones that both contain the point. The comparison is with the
        // current best, so near ties can add up: 10, 10.4 and 10.8 with shrinking areas end on the
        // third.
        if (std::fabs(d - bestD) > 0.5) {
            if (d < bestD) best = &z;
        } else if (z.rect.width() * z.rect.height() < best->rect.width() * best->rect.height()) {
            best = &z;
        }
    }
    return *best;
}

// Moves a window one zone over. The source is the first listed zone containing the window's
// centre, not the smallest; without one, the choice falls back to the zone at that side of the
// screen, taken from screenZones.
std::optional<LayoutEngine::Zone> LayoutEngine::snapTargetZone(const Rect& windowRect,
                                                               const std::vector<Zone>& zones,
                                                               Direction direction,
                                                               const platform::Screen& screen,
                                                               const std::vector<Zone>& screenZones) {
    if (zones.empty()) return std::nullopt;
    const Point center = windowRect.center();
    const auto source =
        std::find_if(zones.begin(), zones.end(), [&](const Zone& z) { return z.rect.contains(center); });
    if (source == zones.end()) return zone(direction, screenZones, screen);

    std::vector<std::pair<std::string, Rect>> candidates;
    for (const auto& z : zones) {
        // The source is left out by id, so the search cannot answer with the zone the window is
        // already in.
        if (z.id != source->id) candidates.emplace_back(z.id, z.rect);
    }
    const auto target = focusTarget(source->rect, candidates, direction);
    // With no neighbour in that direction the window stays in its own zone, so the caller still
    // gets a target.
    if (!target) return *source;
    const auto found =
        std::find_if(zones.begin(), zones.end(), [&](const Zone& z) { return z.id == *target; });
    // Dereferenced without a test, which relies on focusTarget returning one of the candidate ids;
    // those all come from zones.
    return *found;
}

// Screens are tried in list order and the first match wins. A point on no screen gives an empty
// result, not the nearest screen.
std::optional<platform::Screen> LayoutEngine::screen(Point point,
                                                     const std::vector<platform::Screen>& screens) {
    for (const auto& s : screens) {
        if (platform::mouseInRect(point, s.frame)) return s;
    }
    return std::nullopt;
}

// On a second screen whose frame starts at x = 1920, a visible frame starting at 1920 becomes one
// starting at 0.
Rect LayoutEngine::localVisibleFrame(const platform::Screen& screen) {
    return localRect(screen.visibleFrame, screen);
}

}  // namespace quenvale
