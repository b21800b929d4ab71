// Resizing zones on paper: moving one shared border, and rebalancing rows and columns.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Layout/LayoutEngineDetail.hpp"
#include "Core/Layout/StableOrder.hpp"

namespace quenvale {

namespace {

using Zone = LayoutEngine::Zone;

// Facing edges count as one shared border only this close.
constexpr double kBorderTolerance = 1;
using layout_detail::kMin;

// An id names the first zone that carries it; later zones repeating it are left as they are.
std::vector<bool> firstOfID(const std::vector<Zone>& zones) {
    // For ids a, b, a this yields true, true, false. The set holds views into the zones' own
    // strings, so the zones must outlive it, as they do within this call.
    std::vector<bool> first(zones.size(), false);
    std::unordered_set<std::string_view> seen;
    for (size_t i = 0; i < zones.size(); ++i) first[i] = seen.insert(zones[i].id).second;
    return first;
}

enum class Side { right, left, top, bottom };

}  // namespace

// A positive delta grows the named zone and a negative one shrinks it. One border is chosen, the
// zones on both sides of it are collected, and the move is clamped to what they can give up.
// Nothing is returned when no border can move; otherwise the result has the same zones in the same
// order.
std::optional<std::vector<LayoutEngine::Zone>> LayoutEngine::nudgedZones(const std::vector<Zone>& zones,
                                                                         std::string_view growingZoneID,
                                                                         double delta) {
    if (delta == 0) return std::nullopt;
    const auto first = firstOfID(zones);
    const auto targetIt =
        std::find_if(zones.begin(), zones.end(), [&](const Zone& z) { return z.id == growingZoneID; });
    if (targetIt == zones.end()) return std::nullopt;
    const Rect t = targetIt->rect;

    // The longest border the zone shares with a neighbour; on equal lengths the first one found.
    std::optional<Side> side;
    double sideLength = 0;
    for (size_t i = 0; i < zones.size(); ++i) {
        const Zone& z = zones[i];
        if (!first[i] || z.id == growingZoneID) continue;
        const Rect& r = z.rect;
        // Shared length along each axis. It is negative for zones that lie apart and zero for
        // those meeting only at a corner, and the length > 0 test below drops both.
        const double oy = std::min(t.maxY(), r.maxY()) - std::max(t.minY(), r.minY());
        const double ox = std::min(t.maxX(), r.maxX()) - std::max(t.minX(), r.minX());
        const std::pair<Side, double> candidates[] = {
            {Side::right, std::fabs(t.maxX() - r.minX()) <= kBorderTolerance ? oy : 0},
            {Side::left, std::fabs(t.minX() - r.maxX()) <= kBorderTolerance ? oy : 0},
            {Side::top, std::fabs(t.maxY() - r.minY()) <= kBorderTolerance ? ox : 0},
            {Side::bottom, std::fabs(t.minY() - r.maxY()) <= kBorderTolerance ? ox : 0},
        };
        for (const auto& [candidateSide, length] : candidates) {
            if (length > 0 && (!side || length > sideLength)) {
                side = candidateSide;
                sideLength = length;
            }
        }
    }
    if (!side) return std::nullopt;

    const bool vertical = *side == Side::right || *side == Side::left;
    double line = 0, step = 0;
    // The step is signed along the axis, not by growth: growing through the left or bottom border
    // pushes the line towards smaller coordinates, hence -delta.
    switch (*side) {
        case Side::right:
            line = t.maxX(), step = delta;
            break;
        case Side::left:
            line = t.minX(), step = -delta;
            break;
        case Side::top:
            line = t.maxY(), step = delta;
            break;
        case Side::bottom:
            line = t.minY(), step = -delta;
            break;
    }

    // Zones on either side of the line that overlap the target along it.
    std::vector<bool> before(zones.size(), false), after(zones.size(), false);
    bool anyBefore = false, anyAfter = false;
    double roomBefore = std::numeric_limits<double>::infinity();
    double roomAfter = std::numeric_limits<double>::infinity();
    // The target is not skipped here. It falls on one side of the line itself, so its own size
    // limits the move too.
    for (size_t i = 0; i < zones.size(); ++i) {
        if (!first[i]) continue;
        const Rect& r = zones[i].rect;
        // Strict comparisons leave out zones that only touch the end of the target's span. Others
        // further along the same line also stay where they are.
        const bool overlaps = vertical ? (r.maxY() > t.minY() && r.minY() < t.maxY())
                                       : (r.maxX() > t.minX() && r.minX() < t.maxX());
        if (!overlaps) continue;
        const double farEdge = vertical ? r.maxX() : r.maxY();
        const double nearEdge = vertical ? r.minX() : r.minY();
        // How much the zone can lose before reaching the smallest side.
        const double room = (vertical ? r.width() : r.height()) - kMin;
        if (std::fabs(farEdge - line) <= kBorderTolerance) {
            before[i] = anyBefore = true;
            roomBefore = std::min(roomBefore, room);
        }
        if (std::fabs(nearEdge - line) <= kBorderTolerance) {
            after[i] = anyAfter = true;
            roomAfter = std::min(roomAfter, room);
        }
    }
    // Past this point both rooms are finite, because each side has at least one zone.
    if (!anyBefore || !anyAfter) return std::nullopt;

    // A positive move shrinks the zones after the line, a negative one those before it. With a
    // step of 80 and 30 points of room after the line, the move is 30; with a step of -80 and 50
    // points before it, the move is -50.
    const double move = std::min(roomAfter, std::max(step, -roomBefore));
    if (move == 0) return std::nullopt;

    std::vector<Zone> result = zones;
    for (size_t i = 0; i < result.size(); ++i) {
        Rect& r = result[i].rect;
        // Zones before the line only change length, while those after it shift and lose the same
        // amount, so the outer edges stay put.
        if (before[i]) {
            (vertical ? r.size.width : r.size.height) += move;
        } else if (after[i]) {
            (vertical ? r.origin.x : r.origin.y) += move;
            (vertical ? r.size.width : r.size.height) -= move;
        }
    }
    return result;
}

namespace {

// Equal spans for the zones of each row (vertical false: widths) or column (vertical true: heights).
std::vector<Zone> equalizeSpans(const std::vector<Zone>& zones, bool vertical) {
    // The span is the axis being shared out; the cross axis only decides the grouping and keeps
    // its values.
    const auto spanStart = [&](const Rect& r) { return vertical ? r.minY() : r.minX(); };
    const auto spanEnd = [&](const Rect& r) { return vertical ? r.maxY() : r.maxX(); };
    const auto crossStart = [&](const Rect& r) { return vertical ? r.minX() : r.minY(); };
    const auto crossEnd = [&](const Rect& r) { return vertical ? r.maxX() : r.maxY(); };

    // Sorting indices instead of zones lets the result keep the input order.
    std::vector<size_t> order(zones.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    stableOrder(order,
                [&](size_t a, size_t b) { return crossStart(zones[a].rect) < crossStart(zones[b].rect); });

    // Zones whose cross extents overlap by more than half a point share a row (or column).
    std::vector<std::vector<size_t>> groups;
    // The furthest cross end in the current group. Membership chains through it: with cross
    // extents 0-100, 50-150 and 140-200, the third joins through the second although it misses the
    // first. Extents that merely touch start a new group. This relies on the order by cross start.
    double reach = 0;
    for (const size_t i : order) {
        const Rect& r = zones[i].rect;
        if (!groups.empty() && reach - crossStart(r) > 0.5) {
            groups.back().push_back(i);
            reach = std::max(reach, crossEnd(r));
        } else {
            groups.push_back({i});
            reach = crossEnd(r);
        }
    }

    const auto first = firstOfID(zones);
    std::vector<Zone> result = zones;
    for (auto& group : groups) {
        if (group.size() < 2) continue;
        stableOrder(group,
                    [&](size_t a, size_t b) { return spanStart(zones[a].rect) < spanStart(zones[b].rect); });
        // The group is shared out between its outermost edges, so gaps inside it vanish: spans
        // 0-300 and 310-900 become 0-450 and 450-900.
        double start = std::numeric_limits<double>::infinity();
        double end = -std::numeric_limits<double>::infinity();
        for (const size_t i : group) {
            start = std::min(start, spanStart(zones[i].rect));
            end = std::max(end, spanEnd(zones[i].rect));
        }
        const double total = std::max(end - start, 0.0);
        const double n = static_cast<double>(group.size());
        for (size_t k = 0; k < group.size(); ++k) {
            const size_t i = group[k];
            // A repeated id keeps its rect but still counts in n and uses up its slot k.
            if (!first[i]) continue;
            // Both ends are computed from the start with the same formula, so neighbours share a
            // border value and rounding does not build up along the row.
            const double lo = start + static_cast<double>(k) * total / n;
            const double hi = start + static_cast<double>(k + 1) * total / n;
            const double length = std::max(hi - lo, 0.0);
            const Rect& r = zones[i].rect;
            result[i].rect = vertical ? Rect(crossStart(r), lo, crossEnd(r) - crossStart(r), length)
                                      : Rect(lo, crossStart(r), length, crossEnd(r) - crossStart(r));
        }
    }
    return result;
}

}  // namespace

// Widths must come first, since the second pass finds columns from the new x positions. Take two
// rows cut 300/700 and 400/600: grouped by x as they stand, all four zones would chain into one
// column and be stacked. After the width pass both rows are cut 500/500 and two columns of two
// remain.
std::vector<LayoutEngine::Zone> LayoutEngine::rebalancedZones(const std::vector<Zone>& zones) {
    return equalizeSpans(equalizeSpans(zones, false), true);
}

}  // namespace quenvale
