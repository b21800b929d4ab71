// Merging two zones that share a side: mergeability, the merged zone and list, refusal reasons,
// the drag preview and the grid editor's anchor strip.
#include <algorithm>
#include <cmath>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Layout/StableOrder.hpp"

namespace quenvale {

namespace {

using Zone = LayoutEngine::Zone;

// Facing edges this far apart still count as a shared border.
constexpr double kFacingTolerance = 8;
// How much shorter than the shorter side the overlap along the border may be.
constexpr double kOverlapSlack = 9;
// Zones that touch or overlap leave a gap of 0 or less, so the anchor strip needs a least
// thickness to exist at all.
constexpr double kMinimumStrip = 5;

// Works in either order, since both pairs of facing edges are tried. The overlap is measured
// against the shorter zone, so a 195 high zone beside a 400 high one passes with an overlap of 186
// or more.
bool sideBySide(const Rect& a, const Rect& b) {
    const bool facing = std::fabs(a.maxX() - b.minX()) <= kFacingTolerance ||
                        std::fabs(b.maxX() - a.minX()) <= kFacingTolerance;
    const double overlap = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    return facing && overlap >= std::min(a.height(), b.height()) - kOverlapSlack;
}

// The same test with the axes swapped: facing tops and bottoms, and overlap along x measured
// against the narrower zone.
bool stacked(const Rect& a, const Rect& b) {
    const bool facing = std::fabs(a.maxY() - b.minY()) <= kFacingTolerance ||
                        std::fabs(b.maxY() - a.minY()) <= kFacingTolerance;
    const double overlap = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    return facing && overlap >= std::min(a.width(), b.width()) - kOverlapSlack;
}

bool areMergeable(const Rect& a, const Rect& b) {
    return sideBySide(a, b) || stacked(a, b);
}

// Row by row from the top, left to right within a row (tops within 8 points share a row).
bool readsBefore(const Zone& x, const Zone& y) {
    // The larger maxY is higher on screen and reads first. Tops at 805 and 800 share a row, so
    // there minX decides.
    if (std::fabs(x.rect.maxY() - y.rect.maxY()) > kFacingTolerance) return x.rect.maxY() > y.rect.maxY();
    return x.rect.minX() < y.rect.minX();
}

// The pointer refers into the given vector and is valid only while that vector lives unchanged;
// null means the id isn't there.
const Zone* firstWithID(const std::vector<Zone>& zones, std::string_view id) {
    const auto it = std::find_if(zones.begin(), zones.end(), [&](const Zone& z) { return z.id == id; });
    return it == zones.end() ? nullptr : &*it;
}

// The two selected zones in reading order, when the selection names exactly two zones of the list.
std::optional<std::pair<Zone, Zone>> candidate(const std::vector<Zone>& zones,
                                               const std::set<std::string>& selected) {
    if (selected.size() != 2) return std::nullopt;
    std::vector<Zone> found;
    for (const auto& z : zones) {
        if (selected.contains(z.id)) found.push_back(z);
    }
    // Fewer than two means a selected id has left the list; more than two means an id occurs
    // twice. Neither gives a clear pair, so both are refused.
    if (found.size() != 2) return std::nullopt;
    // Ordering the pair makes the merged id and title independent of the order in which the zones
    // are listed, as long as their positions differ.
    stableOrder(found, readsBefore);
    return std::pair{found[0], found[1]};
}

// Strips one suffix at most, so "preset-top-left" becomes "preset-top". The returned view points
// into the given id, which must outlive it.
std::optional<std::string_view> baseID(std::string_view id) {
    for (const std::string_view suffix : {"-top", "-bottom", "-left", "-right"}) {
        if (id.ends_with(suffix)) return id.substr(0, id.size() - suffix.size());
    }
    return std::nullopt;
}

// Two halves of one split get their parent's id back: "preset-top-left" and "preset-top-right"
// give "preset-top". With "preset-top-left" and "preset-bottom-left" the bases differ, so the zone
// first in reading order keeps its id.
std::string mergedZoneID(const Zone& a, const Zone& b) {
    const auto baseA = baseID(a.id), baseB = baseID(b.id);
    if (baseA && baseB && *baseA == *baseB) return std::string(*baseA);
    return a.id;
}

std::string mergedTitle(const Zone& a, const Zone& b) {
    return a.title == b.title ? a.title : "Zone fusionnee";
}

}  // namespace

// Answers for two ids without building a merge. An id that isn't in the list counts as not
// mergeable.
bool LayoutEngine::areZonesMergeable(std::string_view firstID, std::string_view secondID,
                                     const std::vector<Zone>& zones) {
    const Zone* a = firstWithID(zones, firstID);
    const Zone* b = firstWithID(zones, secondID);
    if (!a || !b) return false;
    return areMergeable(a->rect, b->rect);
}

std::optional<LayoutEngine::MergeResult> LayoutEngine::mergeSelectedZones(
    const std::vector<Zone>& zones, const std::set<std::string>& selectedZoneIDs) {
    const auto pair = candidate(zones, selectedZoneIDs);
    if (!pair) return std::nullopt;
    const auto& [a, b] = *pair;
    if (!areMergeable(a.rect, b.rect)) return std::nullopt;

    // The union is the bounding rectangle, so the gap between the zones is absorbed: spans 5 to
    // 495 and 500 to 995 become 5 to 995.
    Zone merged{mergedZoneID(a, b), mergedTitle(a, b), a.rect.unionWith(b.rect).integral()};
    MergeResult result;
    for (const auto& z : zones) {
        if (z.id != a.id && z.id != b.id) result.zones.push_back(z);
    }
    // The id is copied before the zone is moved into the list; in the other order it would be read
    // from a moved-from zone.
    result.mergedZoneID = merged.id;
    result.zones.push_back(std::move(merged));
    // The merged zone was appended at the end, so the whole list is put back into reading order.
    // Callers should find it by mergedZoneID, not by position.
    stableOrder(result.zones, readsBefore);
    return result;
}

// Repeats the checks of mergeSelectedZones in the same order, so the message names the first one
// that failed. A new refusal there needs its own message here, or it ends in the generic last one.
std::string LayoutEngine::mergeSelectedZonesFailureReason(const std::vector<Zone>& zones,
                                                          const std::set<std::string>& selectedZoneIDs) {
    if (selectedZoneIDs.size() != 2) return "sélectionne exactement deux zones";
    const auto pair = candidate(zones, selectedZoneIDs);
    if (!pair) return "une ou plusieurs zones sélectionnées ne sont plus disponibles";
    if (!areMergeable(pair->first.rect, pair->second.rect))
        return "les zones ne partagent pas une bordure commune";
    return "fusion impossible pour une raison inconnue";
}

std::optional<LayoutEngine::MergePreview> LayoutEngine::mergePreview(std::string_view sourceZoneID,
                                                                     std::string_view targetZoneID,
                                                                     const std::vector<Zone>& zones) {
    // Equal ids would shrink to a single entry in the set below; dropping a zone on itself is
    // refused before that.
    if (sourceZoneID == targetZoneID) return std::nullopt;
    const auto result = mergeSelectedZones(zones, {std::string(sourceZoneID), std::string(targetZoneID)});
    if (!result) return std::nullopt;
    const Zone* merged = firstWithID(result->zones, result->mergedZoneID);
    if (!merged) return std::nullopt;
    // Source and target keep their drag roles, while the merged zone is the same whichever of the
    // two was dragged. It is copied out because result ends with this call.
    return MergePreview{std::string(sourceZoneID), std::string(targetZoneID), *merged};
}

std::optional<Rect> LayoutEngine::mergeSelectedZonesAnchorRect(const std::vector<Zone>& zones,
                                                               const std::set<std::string>& selectedZoneIDs) {
    const auto pair = candidate(zones, selectedZoneIDs);
    if (!pair) return std::nullopt;
    const Rect& a = pair->first.rect;
    const Rect& b = pair->second.rect;
    // This test comes first, so a pair that passes both tests gets the upright strip.
    if (sideBySide(a, b)) {
        const double from = std::min(a.maxX(), b.maxX());
        const double to = std::max(a.minX(), b.minX());
        // Spans 5 to 495 and 500 to 995 give from 495, to 500, width 5 and middle 497.5. If they
        // overlap, from exceeds to and the difference is negative; the strip then takes the
        // minimum width, still centred on the shared border.
        const double width = std::max(to - from, kMinimumStrip);
        const double middle = (from + to) / 2;
        // The strip covers only the height both zones share, from the higher bottom to the lower
        // top.
        const double y = std::max(a.minY(), b.minY());
        const double height = std::min(a.maxY(), b.maxY()) - y;
        return Rect(middle - width / 2, y, width, height).integral();
    }
    if (stacked(a, b)) {
        const double from = std::min(a.maxY(), b.maxY());
        const double to = std::max(a.minY(), b.minY());
        const double height = std::max(to - from, kMinimumStrip);
        const double middle = (from + to) / 2;
        const double x = std::max(a.minX(), b.minX());
        const double width = std::min(a.maxX(), b.maxX()) - x;
        return Rect(x, middle - height / 2, width, height).integral();
    }
    return std::nullopt;
}

}  // namespace quenvale
