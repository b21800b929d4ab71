// The geometric answers of one drag refresh: source and target zones, split and swap previews, what
// the HUD highlights and what a drop would do. Pure functions of their arguments.
#pragma once

#include <optional>
#include <vector>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/State/SnapState.hpp"
#include "Platform/Geometry.hpp"
#include "Platform/Screens.hpp"

namespace quenvale {

// One HUD refresh's answers, written into the drag session.
struct DragRefreshResult {
    platform::Screen screen;
    std::vector<LayoutEngine::Zone> zones;
    std::optional<DragHUDPresentation> hudPresentation;
    std::optional<DragCommitIntent> commitIntent;
    std::optional<std::string> hoveredZoneID;
    std::optional<LayoutEngine::DynamicSplitPreview> dynamicPreview;
    std::optional<LayoutEngine::MergePreview> mergePreview;
    bool isHUDVisible = false;
};

class DragGeometry {
  public:
    using Zone = LayoutEngine::Zone;
    using OccupiedWindow = LayoutEngine::OccupiedWindow;
    using DynamicSplitPreview = LayoutEngine::DynamicSplitPreview;
    using MergePreview = LayoutEngine::MergePreview;

    DragGeometry() = delete;

    // How far beyond a zone or window (on top of the window padding) the pointer still reaches it.
    static constexpr double pointerReach = 8;

    // The split (or swap) preview over the zone; none when the pointer is beyond the zone grown by
    // padding + 8, or in swap mode without an occupied window.
    static std::optional<DynamicSplitPreview> buildDynamicPreview(
        const std::optional<OccupiedWindow>& occupiedWindow, const Zone& sourceZone,
        platform::Point mouseLocation, bool isSwapMode, double windowPadding);
    // The swap a drop would do over the window's own zone.
    static std::optional<DynamicSplitPreview> dropSwapPreview(
        const std::optional<OccupiedWindow>& occupiedWindow, const std::vector<Zone>& zones,
        platform::Point mouseLocation, double windowPadding);
    // The smallest zone holding the window's centre (within the padding) or overlapping it; the
    // earlier zone on equal areas.
    static std::optional<Zone> storeDrivenSourceZone(const OccupiedWindow& window,
                                                     const std::vector<Zone>& zones, double windowPadding);
    // The zone at the centre of the drag's start frame, else the zone sharing most area with it, else
    // the first zone.
    static std::optional<Zone> quickMergeSourceZone(const std::vector<Zone>& zones,
                                                    const DragSession& session,
                                                    const platform::Screen& screen);
    // The zone a merge starts from: the dragged window's assigned zone when the zones have it, else the
    // zone its frame filled at the press, else the quick-merge source of the session's start frame (read
    // when a role's key came, after the window manager may have moved the window).
    static std::optional<Zone> mergeSourceZone(const std::vector<Zone>& zones,
                                               const std::optional<std::string>& assignedZoneID,
                                               const std::optional<platform::Rect>& pressFrame,
                                               const DragSession& session, const platform::Screen& screen);
    static std::optional<Zone> targetZone(platform::Point point, const std::vector<Zone>& zones,
                                          const platform::Screen& screen);
    // Merge first, then the split or swap preview, then the zone under the pointer.
    static std::optional<DragHUDPresentation> dragHUDPresentation(
        platform::Point point, const platform::Screen& screen, const std::vector<Zone>& zones,
        const std::optional<DynamicSplitPreview>& dynamicPreview,
        const std::optional<MergePreview>& mergePreview, bool isSwapMode);
    // Merge wins over split and swap, which win over a snap.
    static std::optional<DragCommitIntent> dragCommitIntent(
        const std::optional<std::string>& hoveredZoneID,
        const std::optional<DynamicSplitPreview>& dynamicPreview,
        const std::optional<MergePreview>& mergePreview);
    // Intersection area; 0 when the rectangles do not overlap.
    static double overlapArea(const platform::Rect& a, const platform::Rect& b);
};

}  // namespace quenvale
