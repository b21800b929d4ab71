// The one user interaction the program runs at a time (a drag, its commit or the grid editor) and the
// session each of them carries.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Core/Layout/LayoutEngine.hpp"
#include "Platform/Accessibility.hpp"
#include "Platform/Geometry.hpp"
#include "Platform/Screens.hpp"
#include "Platform/Uuid.hpp"

namespace quenvale {

// What a drop would do, as the drag geometry decides it.
struct DragCommitIntent {
    struct Snap {
        std::string zoneID;
        friend bool operator==(const Snap&, const Snap&) = default;
    };
    struct Split {
        LayoutEngine::DynamicSplitPreview preview;
    };
    struct Swap {
        LayoutEngine::DynamicSplitPreview dynamicPreview;
        LayoutEngine::OccupiedWindow occupiedWindow;
    };
    struct Merge {
        LayoutEngine::MergePreview preview;
        friend bool operator==(const Merge&, const Merge&) = default;
    };
    using Value = std::variant<Snap, Split, Swap, Merge>;

    Value value;

    static DragCommitIntent snap(std::string zoneID) { return {Snap{std::move(zoneID)}}; }
    static DragCommitIntent split(LayoutEngine::DynamicSplitPreview preview) {
        return {Split{std::move(preview)}};
    }
    static DragCommitIntent swap(LayoutEngine::DynamicSplitPreview dynamicPreview,
                                 LayoutEngine::OccupiedWindow occupiedWindow) {
        return {Swap{std::move(dynamicPreview), std::move(occupiedWindow)}};
    }
    static DragCommitIntent merge(LayoutEngine::MergePreview preview) { return {Merge{std::move(preview)}}; }
};

enum class DragHUDPresentationStyle { singleTarget, splitPreview, swapPreview, mergePreview };

// The zone the HUD draws as the drop target, and how.
struct DragHUDPresentation {
    DragHUDPresentationStyle style = DragHUDPresentationStyle::singleTarget;
    LayoutEngine::Zone targetZone;

    const std::string& highlightedZoneID() const { return targetZone.id; }
    friend bool operator==(const DragHUDPresentation&, const DragHUDPresentation&) = default;
};

// A window being dragged; the drag pipeline rewrites it on every HUD refresh.
struct DragSession {
    platform::AXElement window;
    platform::Rect startFrame;
    platform::Screen screen;
    bool hasObservedPointerDrag = false;
    std::optional<std::string> hoveredZoneID;
    std::optional<LayoutEngine::DynamicSplitPreview> dynamicPreview;
    std::optional<LayoutEngine::MergePreview> mergePreview;
    std::optional<DragHUDPresentation> hudPresentation;
    std::optional<DragCommitIntent> commitIntent;
    bool isHUDVisible = false;
    std::vector<LayoutEngine::Zone> zones;
};

// What a drop on a zone hands to the commit: the drag session's fields at the moment of the drop.
struct SnapCommitSession {
    platform::AXElement window;
    platform::Screen screen;
    std::vector<LayoutEngine::Zone> zones;
    bool hasObservedPointerDrag = false;
    std::string hoveredZoneID;
    std::optional<LayoutEngine::DynamicSplitPreview> dynamicPreview;
    std::optional<LayoutEngine::MergePreview> mergePreview;
    std::optional<DragCommitIntent> commitIntent;
    platform::Rect startFrame;
};

// The grid editor's session on one screen.
struct EditSession {
    platform::Screen screen;
    std::vector<LayoutEngine::Zone> zones;
    std::set<std::string> selectedZoneIDs;
    std::optional<std::string> hoveredZoneID;
    // Renewed whenever the zones change or the session is rebuilt; asynchronous editing work drops its
    // result once the token it started with is gone.
    platform::Uuid refreshToken;
    // The zone that survives a merge of two selected zones when the pointer is over neither.
    std::optional<std::string> anchorZoneID;
};

class SnapState {
  public:
    enum class Case { dragging, snapping, swapping, editing, idle };

    SnapState() = default;  // idle
    static SnapState idle() { return {}; }
    static SnapState dragging(DragSession session) { return {Case::dragging, std::move(session)}; }
    static SnapState snapping(SnapCommitSession session) { return {Case::snapping, std::move(session)}; }
    static SnapState swapping(SnapCommitSession session) { return {Case::swapping, std::move(session)}; }
    static SnapState editing(EditSession session) { return {Case::editing, std::move(session)}; }

    Case kind() const { return case_; }
    bool is(Case c) const { return case_ == c; }
    // The session of the matching case, else null.
    const DragSession* dragSession() const { return std::get_if<DragSession>(&payload_); }
    const SnapCommitSession* commitSession() const { return std::get_if<SnapCommitSession>(&payload_); }
    const EditSession* editSession() const { return std::get_if<EditSession>(&payload_); }

  private:
    using Payload = std::variant<std::monostate, DragSession, SnapCommitSession, EditSession>;
    SnapState(Case c, Payload payload) : case_(c), payload_(std::move(payload)) {}

    Case case_ = Case::idle;
    Payload payload_;
};

}  // namespace quenvale
