// Automatic tiling apart from rows: the root zone, the split tree, the accordion and the master zone.
#include <algorithm>
#include <cmath>
#include <string>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Layout/LayoutEngineDetail.hpp"

namespace quenvale {

namespace {

using Zone = LayoutEngine::Zone;

using layout_detail::kGap;
using layout_detail::kMin;
// Cuts a screen into automatic tiles and picks the master tile among them. The root zone, the
// visible frame less a margin, goes either to the split tree, which halves the largest splittable
// tile until there is one per window or no tile can be cut, or to the accordion, which overlaps
// shifted copies of the root. Both return plain lists of zones and keep no state. Ranking by area
// and then by id gives the same tiles for the same input.
constexpr const char* kRootID = "auto-tree-root";

// Larger area first; equal areas by id.
bool ranksBefore(const Zone& a, const Zone& b) {
    const double areaA = a.rect.width() * a.rect.height();
    const double areaB = b.rect.width() * b.rect.height();
    if (areaA != areaB) return areaA > areaB;
    return a.id < b.id;
}

const Zone* firstRanked(const std::vector<const Zone*>& zones) {
    const Zone* best = nullptr;
    for (const Zone* z : zones) {
        // A full tie keeps the earlier zone; an empty list leaves the result null, which callers
        // turn into nullopt.
        if (!best || ranksBefore(*z, *best)) best = z;
    }
    return best;
}

// Tiles cut from one length differ by the rounding of a few points: those are the same size.
constexpr double kSameSizeTolerance = 4;

bool sameSize(const Zone& a, const Zone& b) {
    // Both sides are compared, not the area: 400 x 300 and 300 x 400 are different sizes.
    return std::fabs(a.rect.width() - b.rect.width()) <= kSameSizeTolerance &&
           std::fabs(a.rect.height() - b.rect.height()) <= kSameSizeTolerance;
}

}  // namespace

LayoutEngine::Zone LayoutEngine::autoTilingRootZone(const platform::Screen& screen) {
    const Rect f = screen.visibleFrame.integral();
    // Five points come off each side, so a 1000 x 800 frame at the origin gives 990 x 790 at (5,
    // 5). A tiny frame is raised to kMin and may then reach past the screen.
    const Rect r(f.minX() + 5, f.minY() + 5, std::max(f.width() - 10, kMin), std::max(f.height() - 10, kMin));
    return Zone{kRootID, "Auto 1", r.integral()};
}

std::vector<LayoutEngine::Zone> LayoutEngine::autoTilingZones(AutoTilingLayout layout, int windowCount,
                                                              const Zone& rootZone, double accordionPadding) {
    if (layout == AutoTilingLayout::accordion) return accordionZones(windowCount, rootZone, accordionPadding);
    return autoTilingTreeZones(windowCount, rootZone);
}

std::optional<LayoutEngine::SplitLengths> LayoutEngine::splitLengths(const Zone& zone) {
    // The longer side is cut; a square zone counts as horizontal and is cut into left and right.
    const bool horizontal = zone.rect.width() >= zone.rect.height();
    const double length = (horizontal ? zone.rect.width() : zone.rect.height()) - kGap;
    // The second length takes the odd remainder: 801 points after the gap give 400 and 401.
    const double first = std::floor(length * 0.5);
    const double second = length - first;
    if (first >= kMin && second >= kMin) return SplitLengths{first, second, horizontal};
    return std::nullopt;
}

bool LayoutEngine::canSplitZone(const Zone& zone) {
    return splitLengths(zone).has_value();
}

bool LayoutEngine::canSplitZone(const Zone& zone, Size matchingMinimum) {
    const auto lengths = splitLengths(zone);
    if (!lengths) return false;
    const double minimum = lengths->horizontal ? matchingMinimum.width : matchingMinimum.height;
    // The first length is the smaller one, so a window that fits it fits either half. Only the
    // side being cut is tested.
    return minimum <= lengths->first + 0.001;
}

std::optional<LayoutEngine::Zone> LayoutEngine::largestSplittableZone(const std::vector<Zone>& zones) {
    std::vector<const Zone*> splittable;
    for (const auto& z : zones) {
        if (canSplitZone(z)) splittable.push_back(&z);
    }
    const Zone* best = firstRanked(splittable);
    if (!best) return std::nullopt;
    return *best;
}

std::string LayoutEngine::dottedChildZoneID(std::string_view zoneID, const std::vector<Zone>& zones) {
    // Ends because the list is finite: with "auto-tree-root.1" taken, the next child of the root
    // is "auto-tree-root.2".
    for (int i = 1;; ++i) {
        std::string candidate = std::string(zoneID) + "." + std::to_string(i);
        const bool used =
            std::any_of(zones.begin(), zones.end(), [&](const Zone& z) { return z.id == candidate; });
        if (!used) return candidate;
    }
}

std::optional<std::pair<LayoutEngine::Zone, LayoutEngine::Zone>> LayoutEngine::splitAutoTilingZone(
    const Zone& zone, const std::string& newZoneID) {
    const auto lengths = splitLengths(zone);
    if (!lengths) return std::nullopt;
    const double x = zone.rect.minX(), y = zone.rect.minY(), w = zone.rect.width(), h = zone.rect.height();
    if (lengths->horizontal) {
        // The half at the lower coordinate keeps the id and title, so a window tied to that id
        // stays with its tile.
        return std::pair{
            Zone{zone.id, zone.title, Rect(x, y, lengths->first, h).integral()},
            Zone{newZoneID, "Auto", Rect(x + lengths->first + kGap, y, lengths->second, h).integral()}};
    }
    return std::pair{
        Zone{zone.id, zone.title, Rect(x, y, w, lengths->first).integral()},
        Zone{newZoneID, "Auto", Rect(x, y + lengths->first + kGap, w, lengths->second).integral()}};
}

std::vector<LayoutEngine::Zone> LayoutEngine::autoTilingTreeZones(int windowCount, const Zone& rootZone) {
    std::vector<Zone> zones{rootZone};
    // Also catches zero and negative counts, which would become huge in the size_t cast below.
    if (windowCount < 2) return zones;
    while (true) {
        const auto target = largestSplittableZone(zones);
        // May return fewer tiles than windows once none is large enough to cut.
        if (!target) return zones;
        const std::string childID = dottedChildZoneID(target->id, zones);
        auto halves = splitAutoTilingZone(*target, childID);
        if (!halves) return zones;
        // The target is a copy, so it stays valid while its original is removed. One tile goes and
        // two come, so the list grows by one a pass.
        std::erase_if(zones, [&](const Zone& z) { return z.id == target->id; });
        zones.push_back(std::move(halves->first));
        zones.push_back(std::move(halves->second));
        if (zones.size() >= static_cast<size_t>(windowCount)) return zones;
    }
}

std::vector<LayoutEngine::Zone> LayoutEngine::accordionZones(int windowCount, const Zone& rootZone,
                                                             double accordionPadding) {
    const double padding = std::max(accordionPadding, 0.0);
    const double x = rootZone.rect.minX(), y = rootZone.rect.minY();
    const double w = rootZone.rect.width(), h = rootZone.rect.height();
    const double maxOffset = std::max(w - kMin, 0.0);
    const int count = std::max(windowCount, 1);
    std::vector<Zone> zones;
    zones.reserve(static_cast<size_t>(count));
    // With 100 points of room and a padding of 30 the offsets run 0, 30, 60, 90, 100, 100; the
    // last zones coincide but keep separate ids.
    for (int i = 0; i < count; ++i) {
        // Every zone keeps the root's right edge; the shift stops once a zone is down to the minimum width.
        const double offset = std::min(maxOffset, i * padding);
        std::string id = i == 0 ? rootZone.id : rootZone.id + ".accordion-" + std::to_string(i);
        zones.push_back(Zone{std::move(id), "Auto " + std::to_string(i + 1),
                             Rect(x + offset, y, std::max(w - offset, kMin), h).integral()});
    }
    return zones;
}

std::optional<LayoutEngine::Zone> LayoutEngine::masterZone(const std::vector<Zone>& zones) {
    std::vector<const Zone*> all;
    for (const auto& z : zones) all.push_back(&z);
    const Zone* largest = firstRanked(all);
    if (!largest) return std::nullopt;
    // Of the tiles as large as the largest but for rounding, the first by id.
    const Zone* best = largest;
    for (const Zone* z : all) {
        // Measured against the largest, not the current best, so tolerances can't add up from tile
        // to tile. If "auto-tree-root" is 400 wide and "auto-tree-root.1" 401, at equal heights,
        // the first wins by id.
        if (sameSize(*z, *largest) && z->id < best->id) best = z;
    }
    return *best;
}

}  // namespace quenvale
