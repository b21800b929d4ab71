// Drag geometry: previews, source and target zones, HUD presentation and commit intent.
#include "Features/Drag/DragGeometry.hpp"

#include <algorithm>

namespace quenvale {

namespace {

// Works out, from the arguments alone, what a window drag is over and what a drop there would
// mean. The source zone lookups match a window to a zone, the layout engine builds split and swap
// previews over such a zone, and dragHUDPresentation() and dragCommitIntent() turn the previews
// into a highlight and an action. Those two must rank the previews alike, or the HUD would
// announce something other than the drop. An empty optional stands for no answer.
platform::Rect dragGeometryGrown(const platform::Rect& r, double by) {
    return platform::Rect(r.minX() - by, r.minY() - by, r.width() + 2 * by, r.height() + 2 * by);
}

}  // namespace

std::optional<DragGeometry::DynamicSplitPreview> DragGeometry::buildDynamicPreview(
    const std::optional<OccupiedWindow>& occupiedWindow, const Zone& sourceZone,
    platform::Point mouseLocation, bool isSwapMode, double windowPadding) {
    // The layout engine owns the partition and the preview zones' names.
    return LayoutEngine::dynamicPreview(occupiedWindow, sourceZone, mouseLocation, isSwapMode, windowPadding);
}

// Finds the window's own zone by its frame, then asks for a swap preview over it. A missing
// window, zone or preview ends in an empty result.
std::optional<DragGeometry::DynamicSplitPreview> DragGeometry::dropSwapPreview(
    const std::optional<OccupiedWindow>& occupiedWindow, const std::vector<Zone>& zones,
    platform::Point mouseLocation, double windowPadding) {
    if (!occupiedWindow) return std::nullopt;
    const auto source = storeDrivenSourceZone(*occupiedWindow, zones, windowPadding);
    if (!source) return std::nullopt;
    return buildDynamicPreview(occupiedWindow, *source, mouseLocation, true, windowPadding);
}

std::optional<DragGeometry::Zone> DragGeometry::storeDrivenSourceZone(const OccupiedWindow& window,
                                                                      const std::vector<Zone>& zones,
                                                                      double windowPadding) {
    const platform::Point centre = window.rect.center();
    const Zone* best = nullptr;
    for (const Zone& zone : zones) {
        // Growing the zone lets a centre in the gap beside it still count. With a padding of 8, a
        // zone from x 0 to 500 reaches a centre at x 505 if y fits too.
        const bool holdsCentre = dragGeometryGrown(zone.rect, windowPadding).contains(centre);
        if (!holdsCentre && !zone.rect.intersects(window.rect)) continue;
        if (!best || zone.rect.area() < best->rect.area()) best = &zone;
    }
    if (!best) return std::nullopt;
    return *best;
}

std::optional<DragGeometry::Zone> DragGeometry::quickMergeSourceZone(const std::vector<Zone>& zones,
                                                                     const DragSession& session,
                                                                     const platform::Screen& screen) {
    if (auto atCentre = LayoutEngine::zone(session.startFrame.center(), zones, screen)) return atCentre;
    // Has to come before front(), which is undefined on an empty vector.
    if (zones.empty()) return std::nullopt;
    const Zone* best = &zones.front();
    // Starts from the first zone's real overlap and replaces it only for a strictly larger one.
    // Overlaps of 0, 300 and 300 pick the second zone, and all zeros keep the first.
    double bestArea = overlapArea(best->rect, session.startFrame);
    for (const Zone& zone : zones) {
        const double area = overlapArea(zone.rect, session.startFrame);
        if (area > bestArea) {
            best = &zone;
            bestArea = area;
        }
    }
    return *best;
}

std::optional<DragGeometry::Zone> DragGeometry::mergeSourceZone(
    const std::vector<Zone>& zones, const std::optional<std::string>& assignedZoneID,
    const std::optional<platform::Rect>& pressFrame, const DragSession& session,
    const platform::Screen& screen) {
    if (assignedZoneID) {
        const auto assigned =
            std::find_if(zones.begin(), zones.end(), [&](const Zone& z) { return z.id == *assignedZoneID; });
        // An assigned id that the current zones no longer contain is not an error; the search goes
        // on by frame.
        if (assigned != zones.end()) return *assigned;
    }
    if (!pressFrame) return quickMergeSourceZone(zones, session, screen);
    // Only the copy gets the press frame, so the quick-merge lookup can be reused while the
    // caller's session stays unchanged.
    DragSession atPress = session;
    atPress.startFrame = *pressFrame;
    return quickMergeSourceZone(zones, atPress, screen);
}

std::optional<DragGeometry::Zone> DragGeometry::targetZone(platform::Point point,
                                                           const std::vector<Zone>& zones,
                                                           const platform::Screen& screen) {
    // The nearest zone is asked for only when no zone is found at the point, so a pointer in a gap
    // can still have a target.
    if (auto zone = LayoutEngine::zone(point, zones, screen)) return zone;
    return LayoutEngine::nearestZone(point, zones, screen);
}

std::optional<DragHUDPresentation> DragGeometry::dragHUDPresentation(
    platform::Point point, const platform::Screen& screen, const std::vector<Zone>& zones,
    const std::optional<DynamicSplitPreview>& dynamicPreview, const std::optional<MergePreview>& mergePreview,
    bool isSwapMode) {
    if (mergePreview)
        return DragHUDPresentation{DragHUDPresentationStyle::mergePreview, mergePreview->mergedZone};
    if (dynamicPreview) {
        return DragHUDPresentation{
            isSwapMode ? DragHUDPresentationStyle::swapPreview : DragHUDPresentationStyle::splitPreview,
            dynamicPreview->incomingZone};
    }
    if (auto zone = targetZone(point, zones, screen))
        return DragHUDPresentation{DragHUDPresentationStyle::singleTarget, *zone};
    return std::nullopt;
}

std::optional<DragCommitIntent> DragGeometry::dragCommitIntent(
    const std::optional<std::string>& hoveredZoneID, const std::optional<DynamicSplitPreview>& dynamicPreview,
    const std::optional<MergePreview>& mergePreview) {
    if (mergePreview) return DragCommitIntent::merge(*mergePreview);
    // Shared by the cases with no usable preview: a hovered zone gives a plain snap, and no
    // hovered zone gives no intent.
    auto snapHovered = [&]() -> std::optional<DragCommitIntent> {
        if (!hoveredZoneID) return std::nullopt;
        return DragCommitIntent::snap(*hoveredZoneID);
    };
    if (!dynamicPreview) return snapHovered();
    if (dynamicPreview->isSwapMode) {
        // A swap needs a second window to trade places with, so without one the drop is treated as
        // a snap.
        if (!dynamicPreview->occupiedWindow) return snapHovered();
        if (!hoveredZoneID) return std::nullopt;
        // The swap holds only over the preview's incoming zone. If that is zone A, hovering A
        // swaps, while hovering B snaps to B.
        if (*hoveredZoneID == dynamicPreview->incomingZone.id)
            return DragCommitIntent::swap(*dynamicPreview, *dynamicPreview->occupiedWindow);
        return DragCommitIntent::snap(*hoveredZoneID);
    }
    if (!hoveredZoneID) return std::nullopt;
    // Only the presence of an assignment for the hovered zone matters here; the intent carries the
    // whole preview. A zone without one gets a snap.
    if (dynamicPreview->committedAssignment(*hoveredZoneID)) return DragCommitIntent::split(*dynamicPreview);
    return DragCommitIntent::snap(*hoveredZoneID);
}

double DragGeometry::overlapArea(const platform::Rect& a, const platform::Rect& b) {
    const platform::Rect overlap = a.intersection(b);
    // Separate rectangles must count as 0 for the comparisons in quickMergeSourceZone(). Two 100
    // by 100 squares shifted by 60 in x share 40 by 100, so 4000.
    if (overlap.isNull() || overlap.isEmpty()) return 0;
    return overlap.width() * overlap.height();
}

}  // namespace quenvale
