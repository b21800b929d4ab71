// The records the layout transactions hand to their callers and keep: visible windows as listed, placement
// decisions, plans, summaries of workspaces and snap groups, snap-assist offers and the consistency and
// health reports; and what the orchestrator is built on. The orchestrator names each of them as its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Layout/LayoutTransactionCoordinator.hpp"
#include "Features/Rules/WindowRuleEngine.hpp"
#include "Models/ScreenID.hpp"
#include "Models/WindowID.hpp"
#include "Platform/Accessibility.hpp"
#include "Platform/Geometry.hpp"
#include "Platform/Screens.hpp"
#include "Services/Persistence/ScreenSessionStore.hpp"
#include "Services/Persistence/WindowAssignment.hpp"

namespace quenvale {
class FloatStore;
class LayoutEngine;
class WindowAssignmentStore;
class WindowManager;
namespace platform {
class MainQueue;
class Screens;
class UserDefaults;
class Workspace;
}  // namespace platform
}  // namespace quenvale

namespace quenvale::orchestration {

using AXElement = platform::AXElement;
using Rect = platform::Rect;
using Zone = LayoutEngine::Zone;
using LayoutPreset = LayoutEngine::LayoutPreset;
using Screen = platform::Screen;

// A visible window as a window list gives it: its element and frame (screen coordinates).
struct VisibleWindow {
    AXElement windowElement;
    Rect rect;
    friend bool operator==(const VisibleWindow&, const VisibleWindow&) = default;
};

// The same with its runtime identity.
struct IdentifiedVisibleWindow {
    AXElement windowElement;
    Rect rect;
    WindowID windowID;
    friend bool operator==(const IdentifiedVisibleWindow&, const IdentifiedVisibleWindow&) = default;
};

struct MinimizedWindow {
    AXElement windowElement;
    int32_t processIdentifier = 0;
    friend bool operator==(const MinimizedWindow&, const MinimizedWindow&) = default;
};

// The orchestrator's unit of a visible window; no list of them holds one identity twice.
struct VisibleWindowSnapshot {
    WindowID windowID;
    Rect rect;
    std::optional<std::string> bundleIdentifier;
};

// A disagreement between a screen's zones, its assignments and its visible windows.
struct ConsistencyIssue {
    enum class Kind { assignedZoneMissing, assignedWindowNotVisible, visibleWindowUnassigned };
    Kind kind = Kind::assignedZoneMissing;
    WindowID windowID;
    std::string zoneID;  // empty for visibleWindowUnassigned

    static ConsistencyIssue assignedZoneMissing(WindowID windowID, std::string zoneID) {
        return {Kind::assignedZoneMissing, std::move(windowID), std::move(zoneID)};
    }
    static ConsistencyIssue assignedWindowNotVisible(WindowID windowID, std::string zoneID) {
        return {Kind::assignedWindowNotVisible, std::move(windowID), std::move(zoneID)};
    }
    static ConsistencyIssue visibleWindowUnassigned(WindowID windowID) {
        return {Kind::visibleWindowUnassigned, std::move(windowID), {}};
    }
    // "assignedZoneMissing window=<id> zone=<zone>", ...
    std::string description() const;
    friend bool operator==(const ConsistencyIssue&, const ConsistencyIssue&) = default;
};

// Where a screen's layout comes from, reduced to one state, with its one-line rendering.
struct RestorationDebugSummary {
    enum class LayoutState {
        presetAligned,
        presetUntracked,
        presetOverride,
        customSnapshot,
        customUntracked
    };
    // "preset-aligned", ..., both ways; any other string gives none.
    static std::string_view rawValue(LayoutState state);
    static std::optional<LayoutState> layoutStateFromRawValue(std::string_view raw);

    std::string screenName;
    ScreenID screenID;
    std::optional<WorkspaceID> activeWorkspaceID;
    std::optional<std::string> activeWorkspaceName;
    std::optional<LayoutPreset> workspacePreferredPreset;
    bool workspaceHasSnapshot = false;
    std::optional<std::string> sessionSummaryText;
    std::optional<LayoutPreset> currentPreset;
    int64_t zoneCount = 0;
    int64_t assignmentCount = 0;
    LayoutState layoutState = LayoutState::customUntracked;

    // "screen=… screenID=… workspace=… workspacePreset=… workspaceSnapshot=… session=… currentPreset=…
    // layoutState=… zones=… assignments=…"
    std::string logLine() const;
    friend bool operator==(const RestorationDebugSummary&, const RestorationDebugSummary&) = default;
};

// How far a screen's live layout drifted from its active workspace's snapshot, and its issues.
struct RestorationHealthReport {
    std::string screenName;
    ScreenID screenID;
    std::optional<WorkspaceID> activeWorkspaceID;
    bool workspaceHasSnapshot = false;
    int64_t consistencyIssueCount = 0;
    int64_t snapshotZoneMismatchCount = 0;
    int64_t snapshotAssignmentMissingCount = 0;
    int64_t snapshotAssignmentUnexpectedCount = 0;
    int64_t snapshotWindowOrderMismatchCount = 0;

    bool hasSnapshotMismatch() const {
        return workspaceHasSnapshot &&
               (snapshotZoneMismatchCount > 0 || snapshotAssignmentMissingCount > 0 ||
                snapshotAssignmentUnexpectedCount > 0 || snapshotWindowOrderMismatchCount > 0);
    }
    bool hasConsistencyIssues() const { return consistencyIssueCount > 0; }
    bool isHealthy() const { return !hasSnapshotMismatch() && !hasConsistencyIssues(); }
    // Space-separated key=value pairs, "healthy=" first.
    std::string logLine() const;
    friend bool operator==(const RestorationHealthReport&, const RestorationHealthReport&) = default;
};

// Where one window goes when it must be placed without the user pointing at a zone.
class WindowPlacementDecision {
  public:
    enum class Kind { assign, unassign, keepExisting };

    struct Assign {
        WindowAssignment assignment;
        friend bool operator==(const Assign&, const Assign&) = default;
    };
    struct Unassign {
        WindowID windowID;
        friend bool operator==(const Unassign&, const Unassign&) = default;
    };
    struct KeepExisting {
        friend bool operator==(const KeepExisting&, const KeepExisting&) = default;
    };
    // In the order of Kind.
    using Value = std::variant<Assign, Unassign, KeepExisting>;

    explicit WindowPlacementDecision(Value value) : value_(std::move(value)) {}
    static WindowPlacementDecision assign(WindowAssignment assignment) {
        return WindowPlacementDecision(Assign{std::move(assignment)});
    }
    static WindowPlacementDecision unassign(WindowID windowID) {
        return WindowPlacementDecision(Unassign{std::move(windowID)});
    }
    static WindowPlacementDecision keepExisting() { return WindowPlacementDecision(KeepExisting{}); }

    const Value& value() const { return value_; }
    Kind kind() const { return static_cast<Kind>(value_.index()); }
    // The assignment, when the decision assigns.
    const WindowAssignment* assignment() const {
        const auto* assign = std::get_if<Assign>(&value_);
        return assign ? &assign->assignment : nullptr;
    }

    friend bool operator==(const WindowPlacementDecision&, const WindowPlacementDecision&) = default;

  private:
    Value value_;
};

struct PresetWindowAssignmentPlan {
    // Each window and each zone at most once, all on the planned screen.
    std::vector<WindowAssignment> assignments;
    int64_t carriedOverAssignmentCount = 0;
    int64_t newlyPlacedWindowCount = 0;
    int64_t droppedAssignmentCount = 0;
    friend bool operator==(const PresetWindowAssignmentPlan&, const PresetWindowAssignmentPlan&) = default;
};

// The focused window moves into the master zone; the window that held it takes the focused one's zone.
struct MasterPromotionPlan {
    WindowID promotedWindowID;
    std::string promotedZoneID;
    std::optional<WindowID> displacedWindowID;
    std::string displacedZoneID;
    friend bool operator==(const MasterPromotionPlan&, const MasterPromotionPlan&) = default;
};

// One zone of a stored snapshot as fractions of the visible frame, y measured from its bottom edge.
struct PreviewZone {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // In a view of `size` whose origin is its top left, inset by `gutter` on every side.
    Rect rect(platform::Size size, double gutter) const;
    // {"x": …, "y": …, "width": …, "height": …}, in that order.
    nlohmann::ordered_json toJSON() const;
    // Throws (std::exception) when a key is missing or not a number.
    static PreviewZone fromJSON(const nlohmann::json& json);
    friend bool operator==(const PreviewZone&, const PreviewZone&) = default;
};

struct WorkspaceSummary {
    WorkspaceID id;
    std::string name;
    std::optional<LayoutPreset> preferredPreset;
    bool hasSnapshot = false;
    bool isActive = false;
    std::vector<PreviewZone> previewZones;  // empty without a snapshot
    friend bool operator==(const WorkspaceSummary&, const WorkspaceSummary&) = default;
};

struct SnapGroupSummary {
    std::string id;
    std::string name;
    int64_t windowCount = 0;  // windows in the group's stored order
    std::optional<LayoutPreset> preferredPreset;
    std::vector<PreviewZone> previewZones;
    friend bool operator==(const SnapGroupSummary&, const SnapGroupSummary&) = default;
};

// Title and source label of the screen's effective layout context.
struct ScreenSessionSummary {
    std::string title;
    std::string sourceLabel;
    friend bool operator==(const ScreenSessionSummary&, const ScreenSessionSummary&) = default;
};

struct ScreenConfigurationChangeResult {
    std::vector<ScreenID> activeScreenIDs;  // ascending
    std::vector<ScreenID> prunedScreenIDs;  // ascending, each once
    friend bool operator==(const ScreenConfigurationChangeResult&,
                           const ScreenConfigurationChangeResult&) = default;
};

// What a manual preset choice replaced: the screen's session state and the freeze of automatic tiling.
struct ReplacedPresetSelection {
    std::optional<ScreenSessionStore::SessionState> sessionState;
    bool wasAutoTilingFrozen = false;
};

// A visible window offered for a free zone.
struct SnapAssistCandidate {
    WindowID windowID;
    std::string appName;  // "" without a bundle identifier
    std::string title;    // "" when it has none, or only white space
    std::optional<std::string> bundleIdentifier;
    friend bool operator==(const SnapAssistCandidate&, const SnapAssistCandidate&) = default;
};

// A minimised window offered for a free zone.
struct SnapAssistDockedCandidate {
    WindowID windowID;
    int32_t processID = 0;
    std::optional<std::string> bundleIdentifier;
    std::string appName;
    std::string title;
    bool wasMinimized = true;
    friend bool operator==(const SnapAssistDockedCandidate&, const SnapAssistDockedCandidate&) = default;
};

// One free zone and what can be put into it.
struct SnapAssistDisplaySlot {
    std::string zoneID;
    std::string zoneTitle;
    std::vector<SnapAssistCandidate> candidates;
    std::vector<SnapAssistDockedCandidate> dockedCandidates;
    friend bool operator==(const SnapAssistDisplaySlot&, const SnapAssistDisplaySlot&) = default;
};

// ---- What its passes keep while they run ----

// The visible windows with their rule contexts, as bootstrap and reconcile see them.
struct RuleContextSnapshots {
    std::vector<VisibleWindowSnapshot> snapshots;  // without bundle identifiers
    std::unordered_map<WindowID, WindowRuleContext> ruleContextsByWindowID;
    std::unordered_map<WindowID, AXElement> elementsByWindowID;  // the first of each identity
};

// What the incident of a given-up stored assignment tells of the pass that gave it up.
struct StoredApplyFailureContext {
    size_t visibleWindows = 0;
    size_t plannedCommands = 0;
    size_t assignmentsOnScreen = 0;
    std::string zoneIDs;  // joined with ","
};

// A write of a window into its zone, to be judged once it has had the time to settle.
struct JudgedWrite {
    WindowResizeCommand command;
    std::string zoneID;
    std::optional<Rect> before;  // where the window was when written
    uint64_t pass = 0;
    StoredApplyFailureContext context;
    int unansweredJudgements = 0;
    std::optional<AXElement> element;  // the window written, when the writer had it
    bool whileScreensChanged = false;  // a write the window manager may not have honoured
};

// A window that is to follow its zone to the zone's place on a new visible frame.
struct ZoneFollower {
    AXElement element;
    std::string zoneID;
};

// What a hold keeps, per screen frame.
struct HeldScreen {
    std::vector<VisibleWindow> ordered;
    std::unordered_set<AXElement, platform::AXElementHasher> elements;
    std::map<WindowID, int> baseIdentityCounts;
    std::set<WindowID> duplicateBaseWindowIDs;
    std::map<ScreenID, std::vector<VisibleWindowSnapshot>> snapshots;
};

// ---- What the orchestrator is built on ----

using ResolveWindowElementHandler = std::function<std::optional<AXElement>(const WindowID&, const Screen&)>;
using SnapWindowHandler =
    std::function<bool(const AXElement&, const Rect&, WindowResizeCommand::AnimationStyle)>;
using VisibleWindowsProvider = std::function<std::vector<VisibleWindow>(const Screen&)>;
using MinimizedWindowsProvider = std::function<std::vector<MinimizedWindow>()>;
using WindowMinimizedToggler = std::function<bool(const AXElement&, bool)>;
using WindowVisibilityChecker = std::function<bool(const AXElement&)>;
using VisibleWindowSnapshotsProvider =
    std::function<std::vector<VisibleWindowSnapshot>(const Screen&, const ScreenID&)>;
using BlacklistedBundleIdentifiersProvider = std::function<std::set<std::string>()>;
// The visible windows distributed over a preset's zones, or none to plan the preset by zone replacement.
using PresetDistributionPlanner = std::function<std::optional<LayoutTransactionResult>(
    LayoutPreset, const ScreenID&, const Screen&, const std::vector<Zone>&, const std::optional<WindowID>&)>;
// The window's record in the screen's active workspace for those zones. Empty: no record.
using PreferredWorkspaceAssignmentLookup = std::function<std::optional<WindowAssignment>(
    const WindowID&, const Screen&, const ScreenID&, const std::vector<Zone>&)>;
// Re-derives a screen's assignments from its visible windows.
using StateReconciler = std::function<void(const Screen&)>;

// What the orchestrator is built on. Null or empty entries take the current platform's shared
// services and the default function values.
struct Dependencies {
    WindowAssignmentStore* assignmentStore = nullptr;
    // A new store on the standard user defaults when null.
    std::shared_ptr<ScreenSessionStore> screenSessionStore;
    LayoutEngine* layoutEngine = nullptr;
    std::shared_ptr<WindowManager> windowManager;
    FloatStore* floatStore = nullptr;
    platform::Screens* screens = nullptr;
    platform::Workspace* workspace = nullptr;
    platform::MainQueue* mainQueue = nullptr;
    platform::Accessibility* accessibility = nullptr;
    platform::UserDefaults* userDefaults = nullptr;  // where window rules are read

    ResolveWindowElementHandler resolveWindowElementHandler;
    SnapWindowHandler snapWindowHandler;
    VisibleWindowsProvider visibleWindowsProvider;
    MinimizedWindowsProvider minimizedWindowsProvider;
    WindowMinimizedToggler windowMinimizedToggler;
    WindowVisibilityChecker windowVisibilityChecker;
    // Absent by default: the window manager is the source of snapshots.
    VisibleWindowSnapshotsProvider visibleWindowSnapshotsProvider;
    // When left empty, the exclusion list is read at each call.
    std::optional<BlacklistedBundleIdentifiersProvider> blacklistedBundleIdentifiersProvider;
    PresetDistributionPlanner presetDistributionPlanner;
    StateReconciler stateReconciler;
};

}  // namespace quenvale::orchestration
