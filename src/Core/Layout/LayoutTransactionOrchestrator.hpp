// The one service that applies layout changes to real windows: its state, the window accesses it goes
// through, the visible-window snapshots, runtime window identity, anomaly counters, transactions with
// rollback, the active workspace snapshot and the consistency diagnostics.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Core/Layout/EffectiveLayoutContext.hpp"
#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Layout/LayoutTransactionCoordinator.hpp"
#include "Core/Layout/LayoutTransactionErrors.hpp"
#include "Core/Layout/LayoutTransactionRecords.hpp"
#include "Core/Layout/PlacementDecision.hpp"
#include "Core/Layout/PlacementJudge.hpp"
#include "Core/Layout/ScreenChanges.hpp"
#include "Core/Layout/SnapAssistPlanner.hpp"
#include "Core/Layout/WindowHydrationPlanner.hpp"
#include "Core/Layout/WindowPlacementRecord.hpp"
#include "Features/Rules/WindowRuleEngine.hpp"
#include "Models/ScreenID.hpp"
#include "Models/WindowID.hpp"
#include "Platform/Accessibility.hpp"
#include "Platform/Geometry.hpp"
#include "Platform/Screens.hpp"
#include "Platform/Task.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Persistence/ScreenSessionStore.hpp"
#include "Services/Persistence/WindowAssignment.hpp"

namespace quenvale {

class FloatStore;
class WindowAssignmentStore;
class WindowManager;

namespace platform {
class MainQueue;
class Workspace;
}  // namespace platform

// Main thread only. Window lists, element lookup, moves, minimising, the eligibility check and the
// exclusion list go through the function values installed at construction, so a test can replace them
// as a whole; the focused window, a window's frame, its stable identity and its application are asked
// of the window manager directly.
class LayoutTransactionOrchestrator {
  public:
    using AXElement = platform::AXElement;
    using Rect = platform::Rect;
    using Screen = platform::Screen;
    using Zone = LayoutEngine::Zone;
    using LayoutPreset = LayoutEngine::LayoutPreset;

    // ---- Records ----

    using VisibleWindow = orchestration::VisibleWindow;
    using IdentifiedVisibleWindow = orchestration::IdentifiedVisibleWindow;
    using MinimizedWindow = orchestration::MinimizedWindow;
    using VisibleWindowSnapshot = orchestration::VisibleWindowSnapshot;

    using ConsistencyIssue = orchestration::ConsistencyIssue;

    using RestorationDebugSummary = orchestration::RestorationDebugSummary;

    using RestorationHealthReport = orchestration::RestorationHealthReport;

    // ---- What it is built on ----

    using ResolveWindowElementHandler = orchestration::ResolveWindowElementHandler;
    using SnapWindowHandler = orchestration::SnapWindowHandler;
    using VisibleWindowsProvider = orchestration::VisibleWindowsProvider;
    using MinimizedWindowsProvider = orchestration::MinimizedWindowsProvider;
    using WindowMinimizedToggler = orchestration::WindowMinimizedToggler;
    using WindowVisibilityChecker = orchestration::WindowVisibilityChecker;
    using VisibleWindowSnapshotsProvider = orchestration::VisibleWindowSnapshotsProvider;
    using BlacklistedBundleIdentifiersProvider = orchestration::BlacklistedBundleIdentifiersProvider;
    using PresetDistributionPlanner = orchestration::PresetDistributionPlanner;
    using StateReconciler = orchestration::StateReconciler;
    using Dependencies = orchestration::Dependencies;

    static constexpr const char* logCategory = "LayoutTransactionOrchestrator";
    static constexpr const char* observabilityCategory = "Observability";
    static constexpr size_t maximumAnomalyCounterKeys = 512;
    // Windows smaller than this are never tiled.
    static constexpr double minimumTilableWidth = 180;
    static constexpr double minimumTilableHeight = 120;

    // Over `assignmentStore`, with every other collaborator the current platform's.
    explicit LayoutTransactionOrchestrator(WindowAssignmentStore& assignmentStore);
    explicit LayoutTransactionOrchestrator(Dependencies dependencies);
    LayoutTransactionOrchestrator(const LayoutTransactionOrchestrator&) = delete;
    LayoutTransactionOrchestrator& operator=(const LayoutTransactionOrchestrator&) = delete;

    // The current platform's orchestrator, over the shared assignment store.
    static std::shared_ptr<LayoutTransactionOrchestrator> shared();

    // While one is alive, each screen's visible windows are read once and kept until this orchestrator
    // moves or minimises a window: a burst of windows appearing then costs one read, not one per window.
    class VisibleWindowsHold {
      public:
        explicit VisibleWindowsHold(LayoutTransactionOrchestrator& orchestrator);
        ~VisibleWindowsHold();
        VisibleWindowsHold(const VisibleWindowsHold&) = delete;
        VisibleWindowsHold& operator=(const VisibleWindowsHold&) = delete;

      private:
        LayoutTransactionOrchestrator& orchestrator_;
    };
    VisibleWindowsHold holdVisibleWindows() { return VisibleWindowsHold(*this); }

    // ---- Screens and window identity ----

    ScreenID screenID(const Screen& screen) const;
    // The first connected screen whose key is `screenID`.
    std::optional<Screen> screen(const ScreenID& screenID) const;

    std::optional<AXElement> resolveWindowElement(
        const WindowID& windowID, const Screen& screen,
        const std::unordered_map<WindowID, AXElement>& preferredWindowElementsByID) const;
    std::optional<AXElement> resolveWindowElement(const WindowID& windowID, const Screen& screen) const;
    std::optional<AXElement> resolveVisibleWindow(const WindowID& windowID, const Screen& screen) const;
    // The element of the window, wherever it is shown now, when it is on its way to a frame written for
    // it: a window coming to a screen that does not show it yet (its screen came back, or it was snapped
    // there from another screen).
    std::optional<AXElement> windowOnItsWayFromElsewhere(const WindowID& windowID);
    // The element of the window assigned to the zone on the screen.
    std::optional<AXElement> windowElementAssigned(const Zone& zone, const Screen& screen) const;
    // The focused window when it is the wanted one and lies on the screen, else the first visible window
    // of that identity, asked of the window manager itself.
    static std::optional<AXElement> defaultResolveWindowElement(WindowManager& windowManager,
                                                                platform::Accessibility& accessibility,
                                                                const WindowID& windowID,
                                                                const Screen& screen);

    // The identity under which the stores know the element among the screen's visible windows.
    WindowID runtimeWindowID(const AXElement& element, const Screen& screen) const;
    // The focused window's identity when its frame lies on exactly this screen.
    std::optional<WindowID> resolvedWindowIDForFocusedWindowOn(const Screen& screen) const;

    // ---- Visible windows and snapshots ----

    // The provider's windows of the screen, higher tops first, then left edges, then the session identity.
    std::vector<VisibleWindow> orderedVisibleWindows(const Screen& screen) const;
    // The windows whose frames lie on this screen more than on any other.
    std::vector<VisibleWindow> windowsOfScreen(const Screen& screen, std::vector<VisibleWindow> windows) const;
    std::vector<VisibleWindow> orderedVisibleWindows(std::vector<VisibleWindow> windows) const;
    std::vector<IdentifiedVisibleWindow> identifiedVisibleWindows(
        const std::vector<VisibleWindow>& windows) const;
    // The first window of each identity, in the order given; later ones are logged and dropped.
    std::vector<IdentifiedVisibleWindow> firstOfEachIdentity(
        std::vector<IdentifiedVisibleWindow> identified) const;
    // The first window of each runtime identity; later ones are logged and dropped.
    std::vector<VisibleWindow> deduplicatedVisibleWindows(const std::vector<VisibleWindow>& windows) const;
    // The deduplicated windows identified among themselves: what identifying the deduplicated windows
    // gives, identified once when nothing was dropped.
    std::vector<IdentifiedVisibleWindow> identifiedUniqueVisibleWindows(
        const std::vector<VisibleWindow>& windows) const;
    std::vector<VisibleWindowSnapshot> uniqueVisibleWindowSnapshots(
        const std::vector<VisibleWindowSnapshot>& snapshots) const;
    // Sorted, deduplicated, identified snapshots of the screen; the snapshot provider's when one is
    // installed and a screen key is given. No filtering.
    std::vector<VisibleWindowSnapshot> orderedVisibleWindowSnapshots(
        const Screen& screen, const std::optional<ScreenID>& screenID) const;
    std::map<WindowID, std::string> visibleWindowBundleIdentifiers(const Screen& screen) const;
    std::optional<std::string> appDisplayName(const WindowID& windowID, const Screen& screen) const;
    std::optional<std::string> displayName(const std::optional<std::string>& bundleIdentifier) const;
    // Deduplicated again and sorted lowest top first, then left edges, then the session identity.
    std::vector<VisibleWindow> sortVisibleWindowsForWorkspaceOrder(const std::vector<VisibleWindow>& windows,
                                                                   const Screen& screen,
                                                                   const ScreenID& screenID) const;
    // The focused window appended when it lies on the screen but is not listed.
    std::vector<VisibleWindow> includingFocusedWindowIfNeeded(const std::vector<VisibleWindow>& windows,
                                                              const Screen& screen) const;
    std::vector<VisibleWindow> focusedWindowFirst(const std::vector<VisibleWindow>& windows) const;

    static std::vector<VisibleWindowSnapshot> nonBlacklistedSnapshots(
        const std::vector<VisibleWindowSnapshot>& snapshots,
        const std::set<std::string>& blacklistedBundleIdentifiers);
    std::vector<VisibleWindowSnapshot> nonFloatingSnapshots(
        const std::vector<VisibleWindowSnapshot>& snapshots, const ScreenID& screenID) const;
    static std::vector<VisibleWindowSnapshot> tilableSnapshots(
        const std::vector<VisibleWindowSnapshot>& snapshots);
    std::set<std::string> blacklistedBundleIdentifiers() const;
    // Whether the window's application is excluded: its windows are never placed in a zone, moved into
    // one or kept in one.
    bool isExcludedWindow(const AXElement& element) const;
    // Takes the screen's zones from its visible windows of excluded applications (zones held from before
    // the exclusion), which stay where they are; returns how many were dropped. Reconciles, transactions,
    // restores, re-snaps and master promotions start with it, so no zone moves such a window.
    int64_t releaseExcludedWindows(const Screen& screen, const ScreenID& screenID);
    int64_t releaseExcludedWindows(const Screen& screen, const ScreenID& screenID,
                                   const std::vector<VisibleWindowSnapshot>& visibleWindows);
    // Takes the screen's zones from the windows that float there, which stay where they are; a window
    // that has not left a zone yet keeps the one it had as the zone it left, for tiling it again. Restores
    // of workspaces and snap groups end with it before a window moves; returns how many were dropped.
    int64_t releaseFloatingWindows(const Screen& screen, const ScreenID& screenID);
    // The screen's visible windows that automatic tiling takes: not excluded, not floating, tilable.
    std::vector<VisibleWindowSnapshot> autoTilingCandidates(const Screen& screen,
                                                            const ScreenID& screenID) const;

    // Lowest row first (smaller minimum y), then left to right, then zone id; 1-point tolerance.
    static std::vector<Zone> orderedZones(std::vector<Zone> zones);

    // Keyed by window; a repeated identity keeps its first value and is counted as an anomaly.
    template <typename Value>
    std::unordered_map<WindowID, Value> windowIDDictionaryPreservingFirstValue(
        const std::vector<std::pair<WindowID, Value>>& pairs, const std::string& category,
        const std::function<std::string(const Value&)>& duplicateValueDescription);

    // ---- Anomaly counters ----

    // Counts the key (evicting the lowest count at 512 keys) and logs it at counts 1, 5 and every 25th;
    // `detail` is built only for a logged count. Returns the new count.
    int64_t recordAnomaly(const std::string& key, const std::function<std::string()>& detail);
    static bool shouldEmitAnomalyCounterLog(int64_t count);
    // One INFO line with every count, highest first; nothing without counts.
    void logAnomalySummaryIfNeeded(const std::string& context) const;

    // ---- Transactions ----

    // Plans the intent (a preset first tries the visible-window distribution), commits it and, on a
    // failure or a cancellation of `callingTask` between moves, rolls back and throws
    // LayoutTransactionError, LayoutTransactionOrchestratorError or LayoutTransactionCancelled.
    void executeTransaction(const LayoutMutationIntent& intent, const ScreenID& screenID,
                            const Screen& screen,
                            const std::unordered_map<WindowID, AXElement>& preferredWindowElementsByID,
                            const std::optional<platform::Task>& callingTask = std::nullopt);
    void executeTransaction(const LayoutMutationIntent& intent, const ScreenID& screenID,
                            const Screen& screen,
                            const std::optional<platform::Task>& callingTask = std::nullopt);
    // The grid editor's resize, framed by its start and end lines; falls back to a reconciled full
    // transaction when the plan cannot be committed.
    void executeResizeZonesTransaction(const std::vector<Zone>& zones,
                                       const std::optional<std::vector<Zone>>& currentZones,
                                       const ScreenID& screenID, const Screen& screen,
                                       const std::optional<platform::Task>& callingTask = std::nullopt);

    LayoutTransactionResult prepareTransactionResult(
        const LayoutMutationIntent& intent, const ScreenID& screenID, const Screen& screen,
        const std::optional<std::vector<Zone>>& currentZones = std::nullopt,
        const std::optional<std::vector<WindowAssignment>>& currentAssignments = std::nullopt) const;
    static std::optional<std::pair<LayoutPreset, std::optional<WindowID>>> presetIntentContext(
        const LayoutMutationIntent& intent);
    void commitPreparedTransaction(const LayoutTransactionResult& plan,
                                   const std::vector<Zone>& previousZones,
                                   const std::vector<WindowAssignment>& previousAssignments,
                                   const ScreenID& screenID, const Screen& screen,
                                   const std::unordered_map<WindowID, AXElement>& preferredWindowElementsByID,
                                   bool allowsPartialCommandFailures,
                                   const std::set<WindowID>& requiredPresetResidentWindowIDs,
                                   const std::optional<platform::Task>& callingTask = std::nullopt);

    enum class WindowResizeExecutionResult { applied, failed, unresolved };
    // `initial`: the window as first looked up (the caller's element, else the resolver's). Given
    // `frameBefore`, it receives the window's frame before the move, when read.
    WindowResizeExecutionResult executeWindowResizeCommand(const WindowResizeCommand& command,
                                                           const Screen& screen,
                                                           const std::optional<AXElement>& initial,
                                                           bool retryWithFreshResolution,
                                                           std::optional<Rect>* frameBefore = nullptr);
    // Each moved window goes back into its previous zone's own rectangle; one that held no zone, back
    // where it was (`framesBefore`) when that is known.
    void rollbackCommittedTransaction(const std::vector<WindowResizeCommand>& executedCommands,
                                      const std::vector<Zone>& previousZones,
                                      const std::vector<WindowAssignment>& previousAssignments,
                                      const ScreenID& screenID, const Screen& screen,
                                      const std::unordered_map<WindowID, Rect>& framesBefore = {});

    // ---- Active workspace snapshot, consistency and diagnostics ----

    // Rewrites the active workspace's snapshot and preferred preset from the live layout.
    void persistActiveWorkspaceState(const Screen& screen, const ScreenID& screenID);
    // Right after applyStoredAssignments, which stored the state: tells it again, unchanged.
    void announceActiveWorkspaceState(const Screen& screen, const ScreenID& screenID);
    // For each assignment, a missing zone then an invisible window; then, when asked, the visible
    // windows that are tilable, neither excluded nor floating, and unassigned.
    std::vector<ConsistencyIssue> consistencyIssues(const ScreenID& screenID, const std::vector<Zone>& zones,
                                                    const std::vector<WindowAssignment>& assignments,
                                                    const std::vector<VisibleWindowSnapshot>& visibleWindows,
                                                    const std::set<std::string>& blacklistedBundleIDs,
                                                    bool reportUnassignedVisibleWindows) const;
    // One WARN line listing the screen's issues; nothing when there are none. Past
    // `maximumListedConsistencyIssues` the line names how many more there are instead: hundreds of windows
    // the tiles cannot hold would otherwise write megabytes at every pass.
    void logConsistencyIssues(const Screen& screen);
    static constexpr size_t maximumListedConsistencyIssues = 20;
    // The same against windows already read from the screen.
    void logConsistencyIssues(const Screen& screen, const std::vector<VisibleWindowSnapshot>& visibleWindows);
    // Automatic tiling on for the screen's Space and not frozen.
    bool isAutoTilingActivelyManagingWindows(const Screen& screen) const;
    static RestorationDebugSummary::LayoutState restorationLayoutState(
        const std::optional<LayoutPreset>& workspacePreferredPreset, bool workspaceHasSnapshot,
        const std::optional<LayoutPreset>& currentPreset);
    // "POST_COMMIT operation=… durationMs=… <summary> <report>", DEBUG when healthy, else WARN.
    void logPostCommitDiagnostics(const std::string& operation, const RestorationDebugSummary& summary,
                                  const RestorationHealthReport& report, int64_t durationMs) const;
    // Ids of the assignments ordered by their zone's place in the list (unknown zones last), then by id.
    static std::vector<WindowID> workspaceWindowOrder(const std::vector<WindowAssignment>& assignments,
                                                      const std::vector<Zone>& zones);
    // A different length, an id missing from the other list, or a different rectangle for one id.
    static bool zonesDiffer(const std::vector<Zone>& a, const std::vector<Zone>& b);

    // Stored assignments, direct snaps and window appearance

    using WindowPlacementDecision = orchestration::WindowPlacementDecision;

    // A placement rule first (a zone the screen has; ignore; float, which marks the window floating on
    // the target screen), then a current assignment on the target screen whose zone is still there,
    // then the first free zone holding `preferredCenter`, the first free zone, else no zone. A zone is
    // free when no assignment of `existingAssignmentsOnTargetScreen` names it. The bundle identifiers
    // are accepted for the callers' sake and never consulted.
    WindowPlacementDecision placementDecision(
        const WindowID& windowID, Point preferredCenter, const ScreenID& targetScreenID,
        const std::vector<Zone>& targetZones, const std::optional<WindowAssignment>& currentAssignment,
        const std::vector<WindowAssignment>& existingAssignmentsOnTargetScreen,
        const std::optional<WindowRuleMatchResult>& placementRuleMatch,
        const std::optional<std::string>& bundleIdentifier,
        const std::map<WindowID, std::string>& bundleIdentifierByWindowID);
    // The screen's live assignments to one of the zones, in the store's order.
    std::vector<WindowAssignment> placementAssignments(const Screen& screen, const ScreenID& screenID,
                                                       const std::vector<Zone>& targetZones) const;
    // Whether an appearing window may let a preset rule change the screen's zones: only when it has no
    // place on that screen yet (or the screen has no zones).
    static bool shouldApplyRuleDrivenPreset(const std::optional<WindowAssignment>& currentAssignment,
                                            const ScreenID& targetScreenID,
                                            const std::vector<Zone>& availableZones);
    // A screen's first assignments: each window in order takes its placement rule's zone when still
    // free, is floated or ignored by its rule, or takes the first free zone; `mayTake`, when given, keeps
    // a window out of the zones it refuses. Ends as soon as no zone is free, before the next window's rules
    // are looked at.
    std::vector<WindowAssignment> bootstrapAssignments(
        const ScreenID& screenID, const std::vector<Zone>& zones,
        const std::vector<VisibleWindowSnapshot>& visibleWindows,
        const std::unordered_map<WindowID, WindowRuleContext>& ruleContextsByWindowID,
        const std::vector<WindowRule>& rules,
        const std::function<bool(const WindowID&, const std::string&)>& mayTake = {});

    // First state of a screen without live assignments: its active workspace restored, or assignments
    // built from the visible windows and the rules (the windows are moved only when a rule exists).
    void bootstrapState(const Screen& screen);
    // Re-derives the assignments of a screen for the windows visible now. A window newly recorded in a
    // zone is one already in it, or one its placement rule sends there, moved into it; nothing else moves.
    // With `returningAssignedWindows`, every assigned window is first put back in its zone, as the zones
    // stand once laid out on the screen's visible frame.
    void reconcileState(const Screen& screen, bool returningAssignedWindows = false);
    // The placement rule match for a window: read the first time the window is asked about under this
    // version of the rules, since a rule acts on a window once and not again once the user has placed it
    // (until the rules change); later, the ignore match it had, else none.
    std::optional<WindowRuleMatchResult> placementRuleMatchOnce(const WindowRuleContext& context,
                                                                const std::vector<WindowRule>& rules);
    // The first placement rule matching the window, its zone named as the screen names it now: a rule
    // written for a screen's first columns still names them once a pass gave them the preset's ids, and
    // one written for the 3-column preset names the first columns at the same places.
    std::optional<WindowRuleMatchResult> placementRuleMatch(const WindowRuleContext& context,
                                                            const std::vector<WindowRule>& rules) const;
    // The first columns and the 3-column preset lay the same places out under ids of their own: the zone
    // of `zones` where the one of them named `zoneID` lies.
    std::optional<Zone> columnAtTheSamePlace(const std::vector<Zone>& zones, const std::string& zoneID,
                                             const ScreenID& screenID) const;
    // Drops the screen's assignments whose visible window is not in its zone; returns how many. Given
    // `late`, a window still on its way to a frame written for it is listed there instead of judged.
    int64_t dropMisplacedAssignments(const Screen& screen, std::vector<AXElement>* late = nullptr);
    // The same, judging a window still on its way once the window manager has answered (or the wait for
    // it has ended): a move not yet shown is no sign that the window left its zone.
    void dropMisplacedAssignmentsOnceAnswered(const Screen& screen);
    // Moves every assigned visible window into its zone without animation; an assignment whose window
    // fails three passes in a row, or whose zone is gone, is dropped.
    void applyStoredAssignments(const Screen& screen, const ScreenID& screenID,
                                const std::vector<VisibleWindowSnapshot>& visibleWindows);
    void applyStoredAssignments(const Screen& screen);
    void clearScreenRuleSessionState(const ScreenID& screenID);
    // The active workspace's snapshot put back on the screen, else the context's preferred preset stored.
    // `leaveWindowsHeldElsewhere`: the snapshot's windows that another present screen holds stay there.
    // `placer`: who asked for it, the user (a switch) or the program (a screen's first state).
    void restoreWorkspaceAfterSwitch(
        const Screen& screen, const ScreenID& screenID, bool leaveWindowsHeldElsewhere = false,
        WindowPlacementRecord::Placer placer = WindowPlacementRecord::Placer::restore);
    // When a window matches a preset rule (the first such window, its first match), a rule session with
    // that preset is recorded and its zones stored.
    bool applyPresetRuleIfNeeded(const std::vector<VisibleWindow>& windows, const Screen& screen,
                                 const ScreenID& screenID);
    // Where the desktop writes several frames at once: the instant commands' windows that are not in
    // place yet, sent together before the commands run one by one; the ids of the windows that arrived.
    std::set<WindowID> prepareStoredAssignmentFrames(const std::vector<WindowResizeCommand>& commands,
                                                     const std::unordered_map<WindowID, AXElement>& elements);
    // Moves one assigned window into its zone among `zones`, without animation; counts nothing.
    bool snapAssignedWindow(const WindowID& windowID, const std::vector<Zone>& zones, const Screen& screen);
    // One instant command per assignment whose window is visible and whose zone is among `zones`.
    std::vector<WindowResizeCommand> plannedStoredAssignmentCommands(
        const ScreenID& screenID, const Screen& screen, const std::vector<Zone>& zones,
        const std::vector<WindowAssignment>& assignments,
        const std::vector<VisibleWindowSnapshot>& visibleWindows);
    // Within 2 points on each of minimum x, minimum y, width and height: zones laid out alike.
    static bool isApproximatelyAligned(const Rect& a, const Rect& b);

    // Snaps the window into the zone, taking the zone from another occupant first (even if the move
    // then fails); on success the window holds the zone and stops floating there.
    bool snapWindow(const AXElement& element, const Zone& zone, const Screen& screen,
                    WindowManager::SnapAnimationStyle animationStyle);
    // The zone toward the direction from the window, else the screen's zone on that side, else the
    // fallback rectangle (followed by a reconcile).
    bool snapWindow(const AXElement& element, LayoutEngine::Direction direction, const Screen& screen);
    // A window in no zone goes into the zone under it; one filling another zone goes into the central
    // zone; one filling the central zone (or any, on a layout without one) fills the visible frame and
    // leaves its zone. False when nothing moved.
    bool snapWindowToCentre(const AXElement& element, const Screen& screen);
    // Stores the zones and re-snaps their windows; false when a move failed.
    bool applyResizedZones(const std::vector<Zone>& zones, const Screen& screen);
    bool resnapAssignedWindows(const std::set<std::string>& zoneIDs, const Screen& screen);
    // Removes the screen's assignments of the application's visible windows; returns how many.
    int64_t unassignWindows(const std::string& bundleIdentifier, const Screen& screen);
    static std::vector<WindowAssignment> assignmentsToUnassign(
        const std::string& bundleIdentifier, const std::vector<WindowAssignment>& assignments,
        const std::map<WindowID, std::string>& bundleIDsByWindowID);
    bool isManagedWindow(const WindowID& windowID) const;
    bool isWindowAssigned(const WindowID& windowID, const Screen& screen) const;
    // Whether the window is recorded in a zone of the screen that its frame no longer fills.
    bool hasLeftItsZone(const AXElement& element, const Screen& screen);
    // Whether the zone holds a live window other than `excluding`.
    bool hasAssignedWindow(const Zone& zone, const Screen& screen,
                           const std::optional<AXElement>& excluding) const;
    // Moves the window's assignment to the screen now holding it; the window itself is not moved.
    void migrateWindowAcrossScreensIfNeeded(const AXElement& element);

    // Places a newly seen window by the rules, its workspace record or stored assignment; true when
    // the caller should run its re-tiling pass.
    bool recordWindowAppearance(const AXElement& element);
    void recordWindowDisappearance(const WindowID& windowID);
    // Takes the window off the screen's floating set; whether it was there.
    bool reintegrateFloatingWindow(const WindowID& windowID, const ScreenID& screenID);
    // Floats the window on the screen, out of the zone it held there, which is then free; or tiles it
    // again, back into that zone while the zone is still there and free. The zone it left is stored with
    // its mark, so it is there after a restart. The caller lays the screen out.
    void setWindowFloating(bool floating, const WindowID& windowID, const Screen& screen,
                           const ScreenID& screenID);

    using PreferredWorkspaceAssignmentLookup = orchestration::PreferredWorkspaceAssignmentLookup;
    void setPreferredWorkspaceAssignmentLookup(PreferredWorkspaceAssignmentLookup lookup) {
        preferredWorkspaceAssignmentLookup_ = std::move(lookup);
    }

    // Preset distribution of visible windows

    using PresetWindowAssignmentPlan = orchestration::PresetWindowAssignmentPlan;

    // The screen's movable or resident visible windows spread over the preset's zones, or none to let
    // the transaction replace the zones instead.
    std::optional<LayoutTransactionResult> prepareVisibleWindowPresetDistribution(
        LayoutPreset preset, const ScreenID& screenID, const Screen& screen,
        const std::vector<Zone>& currentZones, const std::optional<WindowID>& primaryWindowID);
    static bool shouldIncludePresetDistributionWindow(bool canMove, bool isResident);
    // The first window of each application, then windows of unknown application, then the rest.
    std::vector<IdentifiedVisibleWindow> reorderVisibleWindowsForPresetDistribution(
        const std::vector<IdentifiedVisibleWindow>& windows) const;
    // Zone order with the largest zone (the first of equal areas) moved to the front.
    static std::vector<Zone> presetDistributionZones(const std::vector<Zone>& zones);
    // Same zone id kept, then nearest zone for displaced windows, then the rest filled in order, then
    // the primary window moved into the first target zone.
    // `fits`, when given, tells whether a window can lie within a zone: a window placed anew goes only
    // into a zone it fits, and one that fits none is left out.
    static PresetWindowAssignmentPlan presetWindowAssignmentPlan(
        const std::vector<Zone>& currentZones, const std::vector<Zone>& targetZones,
        const std::vector<WindowAssignment>& existingAssignments,
        const std::vector<WindowID>& orderedVisibleWindowIDs, const ScreenID& screenID,
        const std::optional<WindowID>& primaryWindowID,
        const std::function<bool(const WindowID&, const Zone&)>& fits = {});
    std::vector<WindowResizeCommand> presetDistributionCommands(
        const std::vector<WindowAssignment>& assignments, const std::vector<Zone>& presetZones,
        const Screen& screen);

  private:
    using RuleContextSnapshots = orchestration::RuleContextSnapshots;
    std::vector<WindowAssignment> reconcileAssignments(
        const ScreenID& screenID, const std::vector<Zone>& zones,
        const std::vector<WindowAssignment>& currentAssignments,
        const std::vector<VisibleWindowSnapshot>& visibleWindows,
        const std::unordered_map<WindowID, WindowRuleContext>& ruleContextsByWindowID,
        const std::vector<WindowRule>& rules, const Screen& screen,
        const std::unordered_map<WindowID, AXElement>& elementsByWindowID);
    using StoredApplyFailureContext = orchestration::StoredApplyFailureContext;
    using JudgedWrite = orchestration::JudgedWrite;
    // Counts one more failed pass for the window, as `failures` in a row: a warning below three, with a
    // pass tried again later; at three the error line, the incident, the assignment removed and the zone
    // given up.
    void reportStoredFailure(const WindowResizeCommand& command, const Screen& screen, const ScreenID& id,
                             const StoredApplyFailureContext& context, int64_t failures,
                             const std::optional<Rect>& frame);
    // One more failed pass, reported: the window stood at `frame` after the write, at `before` when written.
    // The window cannot lie within its zone (its declared minimum is above it): it is not written there,
    // and gives the zone up at once, until a new chance.
    void releaseZoneTooSmall(const WindowID& windowID, const std::string& zoneID, const Screen& screen,
                             const ScreenID& id, const std::optional<Rect>& frame);
    void failStoredAssignment(const WindowResizeCommand& command, const Screen& screen, const ScreenID& id,
                              const StoredApplyFailureContext& context, const std::optional<Rect>& frame,
                              const std::optional<Rect>& before);
    // Files the write under the screen's writes of this turn of the main queue: they are judged together
    // once they have had the time to settle. `before` is where the window was when written; `element`
    // the window written, when the writer has it.
    void judgeWriteLater(const WindowResizeCommand& command, const std::string& zoneID, const ScreenID& id,
                         const std::optional<Rect>& before, const StoredApplyFailureContext& context,
                         std::optional<AXElement> element = std::nullopt);
    // Judges the writes: a window in its zone stayed; one back where it was, or given up by the window
    // manager's checks, failed its pass; one moved elsewhere has left its zone. A write the window manager
    // has not answered yet is judged again later. The screen's windows are looked at once, and only when a
    // written window is not found in its zone by the element it was written through.
    void judgeWrites(const Screen& screen, const ScreenID& id, std::vector<JudgedWrite> writes);
    // What the record says of the window on the screen `id`, for the decision; `frame` where it shows.
    // With its element, whether it moved since a write awaiting its check is told too.
    PlacementDecision::State decisionState(const WindowID& windowID, const ScreenID& id,
                                           const std::optional<Rect>& frame,
                                           const std::optional<AXElement>& element = std::nullopt) const;
    // Moved by the user (or its application): it leaves its zone on the screen and whatever it waited
    // for, with the line naming `reason`.
    void letGo(const WindowID& windowID, const ScreenID& id, const Screen& screen, const std::string& reason);
    // Passes again, for those windows only, a while after a failed pass: a window is judged three times in
    // a row before it loses its zone, and is listed in a zone it is not in only while it is judged.
    void retryStoredPassLater(const ScreenID& id, const std::set<WindowID>& windows);
    // Whether a window showing `frame` on the screen `id` is on its way to another present screen that
    // holds it (a screen that came back took it home): not a window of this screen to place.
    bool isOnItsWayElsewhere(const WindowID& windowID, const Rect& frame, const ScreenID& id) const;
    // The same, or a window landed here from a screen that left, which gets it back when it returns.
    bool belongsElsewhere(const WindowID& windowID, const Rect& frame, const ScreenID& id) const;
    // What the screen's layout is, as far as a zone given up is concerned: its zones, or its tiling mode
    // under automatic tiling, whose zones change with the windows tiled, and how many other windows the
    // tiles hold beside `windowID` (of `visible`, when given: a closed window holds no tile).
    WindowPlacementRecord::LayoutShape givenUpLayout(
        const Screen& screen, const ScreenID& id, const std::optional<WindowID>& windowID,
        const std::vector<VisibleWindowSnapshot>* visible = nullptr) const;
    void rememberGivenUpZone(const WindowID& windowID, const ScreenID& id, const std::string& zoneID,
                             const Screen& screen, const std::optional<Rect>& frame);
    // Whether the window lost that zone of the screen at its third failed pass and nothing has given it a
    // new chance since: the screen, the window's size, the rules and the screen's layout are as they were.
    bool keepsOutOfGivenUpZone(const WindowID& windowID, const ScreenID& id, const std::string& zoneID,
                               const Rect& frame, const Screen& screen) const;
    // The same for automatic tiling, whose tiles change with the windows tiled.
    bool keepsOutOfTiling(const WindowID& windowID, const ScreenID& id, const Rect& frame,
                          const Screen& screen) const;
    // Forgets the zones given up by the screen's windows that have had a new chance since (another screen,
    // size, rules or layout), so that a window back at the size it gave its zone up at is not kept out.
    void noteNewChances(const Screen& screen, const ScreenID& id,
                        const std::vector<VisibleWindowSnapshot>& visibleWindows);
    // Removes the screen's assignments of windows kept out of the zones they gave up; how many.
    size_t releaseGivenUpWindows(const Screen& screen, const ScreenID& id,
                                 const std::vector<VisibleWindowSnapshot>& visibleWindows);
    void applyStoredAssignments(const Screen& screen, const ScreenID& screenID,
                                const std::vector<VisibleWindowSnapshot>& visibleWindows,
                                const std::optional<std::set<WindowID>>& onlyWindows);
    // Takes out of `windows` those a float or ignore rule keeps out of automatic tiling (floating the
    // former); windows the screen has assigned are tiled already and keep their place.
    void removeWindowsRulesKeepUntiled(std::vector<VisibleWindowSnapshot>& windows, const Screen& screen,
                                       const ScreenID& screenID);
    // Stores the preset the screen's effective context prefers; whether there was one.
    bool applyScreenSessionPresetIfNeeded(const Screen& screen, const ScreenID& screenID);
    // Zones that lay the preferred preset out under ids of their own (the default columns, or a
    // workspace snapshot of them) take the preset's ids, their windows carried along.
    void adoptPresetIdsOfSameShape(const Screen& screen, const ScreenID& screenID);
    static bool laySamePlacesOut(const std::vector<Zone>& a, const std::vector<Zone>& b);
    // Moves the screen's assignments from `current` to the zones of `target` at the same places, and
    // remembers the ids that changed.
    void carryAssignmentsToSamePlaces(const Screen& screen, const ScreenID& screenID,
                                      const std::vector<Zone>& current, const std::vector<Zone>& target);
    // `zones` is shared by the contexts of the screen's windows, not copied into each.
    using SharedZones = std::shared_ptr<const std::vector<Zone>>;
    WindowRuleContext makeRuleContext(const AXElement& element, const Screen& screen,
                                      const SharedZones& zones, const WindowID& windowID) const;
    // Top-first order and deduplication, then the workspace order: lowest first, left to right.
    std::vector<VisibleWindow> workspaceOrderedVisibleWindows(const Screen& screen,
                                                              const ScreenID& screenID) const;
    RuleContextSnapshots ruleContextSnapshots(const std::vector<VisibleWindow>& windows, const Screen& screen,
                                              const std::vector<Zone>& zones, const std::string& category);
    std::optional<EffectiveLayoutContextResolver::Context> effectiveLayoutContext(const ScreenID& screenID);
    bool hasActiveWorkspaceSnapshot(const Screen& screen, const ScreenID& screenID);
    bool shouldEvaluateRulePreset(const ScreenID& screenID);
    // The rules as stored now; a list unlike the one read before starts a new version of the rules.
    std::vector<WindowRule> loadWindowRules();
    // Re-snaps the window of each zone as a direct snap would; false when a move failed.
    bool resnapZones(const std::vector<Zone>& zones, const Screen& screen);

  public:
    // Automatic tiling and master promotion

    // What the caller of a convergence expects to have changed on the screen.
    enum class TreeConvergenceScope { arrivalsOnly, arrivalsAndDepartures };
    // "arrivalsOnly", "arrivalsAndDepartures".
    static std::string_view rawValue(TreeConvergenceScope scope);
    enum class TreeConvergenceAction { skip, insertArrivals, reseed };

    using MasterPromotionPlan = orchestration::MasterPromotionPlan;

    // A new window is tiled once it has been visible this long (seconds of uptime).
    static constexpr double autoTilingSettleInterval = 1.5;
    // Reseeds asked for only by arrivals come at most this often per screen.
    static constexpr double autoTilingCoalescingInterval = 2.0;
    // An ordinary master promotion is allowed this long after a departure, both ends included.
    static constexpr double masterPromotionDepartureWindow = 3.0;

    // A desktop was shown: for a moment its window manager may not have shown its windows yet.
    void desktopShown() { desktopShownUptime_ = mainQueue().uptime(); }
    // How long after a desktop was shown a tile whose window is not listed is taken for one not shown yet.
    static constexpr double desktopShowGrace = 1.5;
    // Brings the screen's tiling in line with its settled windows: nothing, arrivals into the existing
    // zones, or new zones for all. `excludingWindowIDs` are windows known to be going away.
    void convergeTreeLayout(const Screen& screen, const std::set<WindowID>& excludingWindowIDs,
                            TreeConvergenceScope scope);
    // Notes the screen's tilable windows that no convergence has seen yet as seen now (automatic tiling
    // on and not frozen): the convergence that first records them counts their settle interval from
    // this sight. An assigned window still counts at once.
    void noteWindowsSighted(const Screen& screen);
    // When the next window waiting for its settle interval settles (uptime), of those that settle after
    // `after` (by default now); none when none waits.
    std::optional<double> nextSettleDeadline(std::optional<double> after = std::nullopt) const;
    // The ids, in order, first seen at least `settle` before `now`; an id never seen counts as settled.
    static std::vector<WindowID> settledVisibleWindowIDs(const std::vector<WindowID>& all,
                                                         const std::map<WindowID, double>& firstSeen,
                                                         double now, double settle);
    static TreeConvergenceAction treeConvergenceAction(TreeConvergenceScope scope,
                                                       const std::vector<WindowID>& arrivals,
                                                       const std::vector<WindowID>& departures,
                                                       bool zonesMatchWindows, bool hasSettledWindows,
                                                       bool hasStoredZones);
    // Visible ids without an assignment, in visible order, each once.
    static std::vector<WindowID> autoTilingNewWindowIDs(const std::vector<WindowID>& visibleWindowIDs,
                                                        const std::vector<WindowID>& assignedWindowIDs);
    // Assigned ids no longer visible, in assigned order, each once.
    static std::vector<WindowID> autoTilingDepartedWindowIDs(const std::vector<WindowID>& visibleWindowIDs,
                                                             const std::vector<WindowID>& assignedWindowIDs);

    // Back to the initial tiling: the root zone, no assignments, no session preset, no minimum sizes,
    // not frozen; then seeds the zones from the tilable windows visible now.
    void resetAutoTiling(const Screen& screen);
    // New zones for the given settled windows, the preferred (or rule-pinned) master first. True when it
    // applied them, which logs the screen's consistency issues.
    bool reseedAutoTilingTree(const Screen& screen, const ScreenID& screenID,
                              const std::vector<VisibleWindowSnapshot>& visibleWindows);
    // Remembers the windows past the first `tiled` of a seed's order as left untiled (none when all fit).
    void noteUntiledWindows(const ScreenID& id, const std::vector<WindowID>& ordered, size_t tiled);
    static std::vector<WindowID> masterFirstOrderedWindowIDs(const std::vector<WindowID>& windowIDs,
                                                             const std::optional<WindowID>& preferredMaster);
    // Tiles sized by each application's minimum, or the accordion over the root zone, by the Space's layout.
    std::vector<Zone> autoTilingSeedZones(const std::vector<VisibleWindowSnapshot>& windows,
                                          const Screen& screen) const;
    // The first window, in order, that an enabled pin-master rule matches (without its title).
    std::optional<WindowID> pinnedMasterWindowID(
        const std::vector<WindowID>& windowIDs,
        const std::map<WindowID, std::optional<std::string>>& bundleIdentifiers, const Screen& screen,
        const ScreenID& screenID) const;

    // Places arrivals in the largest empty zone, else in the second half of the largest splittable zone;
    // returns the windows placed, in order.
    std::vector<WindowID> treeInsertWindows(const std::vector<WindowID>& windowIDs, const Screen& screen);

    // Swaps the focused managed window into the master zone; without `bypassDepartureGate` only within
    // the departure window after a departure, which it then spends.
    bool promoteFocusedWindowToMaster(const Screen& screen, bool bypassDepartureGate);
    // The same at any time, when a pin-master rule matches the focused window.
    bool promotePinnedFocusedWindowToMaster(const Screen& screen);
    // Unfreezes automatic tiling and resets it on every screen whose Space has it.
    void reactivateAutoTilingOnAllScreens();
    static bool masterPromotionDepartureGatePasses(bool bypassDepartureGate, double now,
                                                   std::optional<double> lastDepartureUptime, double window);
    static bool isRecentDeparture(double now, std::optional<double> lastDepartureUptime, double window);
    static bool masterPromotionConsumesDepartureArm(bool bypassDepartureGate);
    static std::optional<MasterPromotionPlan> masterPromotionPlan(
        const std::vector<Zone>& zones, const std::vector<WindowAssignment>& assignments,
        const WindowID& focusedWindowID);

    // Workspaces, snap groups, snap assist, restoration health and preset distribution

    // ---- Workspaces and snap groups ----

    using PreviewZone = orchestration::PreviewZone;
    using WorkspaceSummary = orchestration::WorkspaceSummary;
    using SnapGroupSummary = orchestration::SnapGroupSummary;
    using ScreenSessionSummary = orchestration::ScreenSessionSummary;
    using ScreenConfigurationChangeResult = orchestration::ScreenConfigurationChangeResult;

    // Makes the preset the current zones match the screen's manual session and freezes automatic tiling.
    bool lockCurrentPreset(const Screen& screen);
    // Each switch writes the current workspace first, clears the screen's session state and restores
    // the workspace made active onto the windows.
    bool activateWorkspace(const WorkspaceID& id, const Screen& screen);
    std::optional<WorkspaceSummary> cycleWorkspace(const Screen& screen,
                                                   ScreenSessionStore::WorkspaceCycleDirection direction);
    std::optional<WorkspaceSummary> addWorkspace(const Screen& screen);
    std::optional<WorkspaceSummary> duplicateWorkspace(const WorkspaceID& id, const Screen& screen);
    // Stores the live layout and its matching preset in the active workspace; true whenever there is one.
    bool assignCurrentPresetToActiveWorkspace(const Screen& screen);
    // A blank `name` is kept (and refused by the store); none takes the default name.
    std::optional<SnapGroupSummary> captureSnapGroup(const Screen& screen, bool isEnglish,
                                                     const std::optional<std::string>& name);
    bool restoreSnapGroup(const std::string& groupID, const Screen& screen);
    // What the layout does when screens come, go or change: ScreenChanges.
    ScreenConfigurationChangeResult handleScreenConfigurationChange(
        const std::vector<Screen>& activeScreens) {
        return screenChanges_.handleScreenConfigurationChange(activeScreens);
    }
    void rememberDepartedScreens(const std::vector<Screen>& activeScreens) {
        screenChanges_.rememberDepartedScreens(activeScreens);
    }
    int64_t landDepartedWindows(const std::vector<Screen>& activeScreens) {
        return screenChanges_.landDepartedWindows(activeScreens);
    }
    bool isDepartedScreenAmong(const std::vector<Screen>& screens) const {
        return screenChanges_.isDepartedScreenAmong(screens);
    }
    int64_t restoreDepartedScreens(const std::vector<Screen>& activeScreens) {
        return screenChanges_.restoreDepartedScreens(activeScreens);
    }
    int64_t moveStrandedWindowsOntoScreens(const std::vector<Screen>& activeScreens) {
        return screenChanges_.moveStrandedWindowsOntoScreens(activeScreens);
    }
    static Rect setApart(Rect frame, const std::vector<Rect>& others, const Rect& area) {
        return ScreenChanges::setApart(frame, others, area);
    }
    using ZoneFollower = orchestration::ZoneFollower;
    // When the screen's visible frame is not the one its zones were last laid out on (a panel came, went
    // or moved; the resolution changed): the windows that filled their zones there. From then on the
    // zones are laid out on the new frame.
    std::vector<ZoneFollower> zoneFollowersOfVisibleFrameChange(const Screen& screen);
    // Moves each follower into its zone's place among `zones`; returns how many moved.
    int64_t moveZoneFollowers(const std::vector<ZoneFollower>& followers, const std::vector<Zone>& zones,
                              const Screen& screen);
    // Drops what is kept about a window under its identity (its zone on every screen, its floating mark,
    // when it was first seen and its failed restores): another window now carries that identity.
    void forgetWindow(const WindowID& windowID);
    // Whether a window is where it was sent, judged one way for every path.
    const PlacementJudge& judge() const { return judge_; }

    std::vector<WorkspaceSummary> workspaces(const ScreenID& screenID);
    std::vector<SnapGroupSummary> snapGroupSummaries(const ScreenID& screenID);
    std::optional<ScreenSessionSummary> screenSessionSummary(const Screen& screen);
    std::optional<WorkspaceSummary> activeWorkspace(const ScreenID& screenID);
    std::optional<WorkspaceSummary> activeWorkspace(const Screen& screen);
    std::optional<std::string> renameWorkspace(const std::string& name, const WorkspaceID& id,
                                               const Screen& screen);
    std::optional<std::string> renameSnapGroup(const std::string& name, const std::string& groupID,
                                               const Screen& screen);
    bool removeSnapGroup(const std::string& groupID, const Screen& screen);

    // Writes the window into the workspace's snapshot; a window leaving the active workspace loses its
    // live zone there without moving. With `followSwitch` the screen then switches to the workspace.
    bool moveWindow(const WindowID& windowID, const Screen& screen, const WorkspaceID& workspaceID,
                    bool followSwitch);
    // The same for an element, on the screen its frame lies on.
    bool moveWindow(const AXElement& windowElement, const WorkspaceID& workspaceID, bool followSwitch);
    // The active workspace snapshot's assignment of the window, when its zone is among `targetZones`.
    std::optional<WindowAssignment> preferredWorkspaceAssignment(const WindowID& windowID,
                                                                 const Screen& screen,
                                                                 const ScreenID& screenID,
                                                                 const std::vector<Zone>& targetZones);
    using ReplacedPresetSelection = orchestration::ReplacedPresetSelection;
    // The user chose a preset: it becomes the screen's manual session and automatic tiling freezes.
    ReplacedPresetSelection recordManualPresetSelection(LayoutPreset preset, const ScreenID& screenID);
    // Puts back what the choice replaced, for a preset that could not be applied.
    void revertManualPresetSelection(const ReplacedPresetSelection& replaced, const ScreenID& screenID);
    static std::vector<PreviewZone> previewZones(const ScreenSessionStore::Workspace& workspace);
    static std::vector<PreviewZone> previewZones(const ScreenSessionStore::SnapGroup& group);
    // "Editor · 2 windows", "1 fenêtre", ...
    static std::string defaultSnapGroupName(const std::optional<std::string>& appName, int64_t windowCount,
                                            bool isEnglish);

    // ---- Snap assist ----

    using SnapAssistCandidate = orchestration::SnapAssistCandidate;
    using SnapAssistDockedCandidate = orchestration::SnapAssistDockedCandidate;
    using SnapAssistDisplaySlot = orchestration::SnapAssistDisplaySlot;

    // A minimised window gets this many pauses of this length to become usable.
    static constexpr double snapAssistUsabilityPause = 0.15;
    static constexpr int snapAssistUsabilityPauses = 8;
    // A placed window is checked this many times, each after this pause, and re-snapped when off.
    static constexpr double snapAssistVerificationPause = 0.14;
    static constexpr int snapAssistVerificationAttempts = 4;

    // One slot per free zone, each offering every eligible unassigned visible window and every
    // offerable minimised window; none when nothing can be offered.
    std::vector<SnapAssistDisplaySlot> snapAssistDisplaySlots(const Screen& screen);
    // The free zones alone, in zone order.
    std::vector<SnapAssistDisplaySlot> snapAssistEmptyZoneDisplaySlots(const Screen& screen);
    // Why free zones have nothing to offer; none when no zone is free.
    std::optional<SnapAssistPlanner::EmptyReason> snapAssistEmptyReason(const Screen& screen);
    // Snaps the visible window into the zone at once and records it there.
    bool assignWindow(const WindowID& windowID, const std::string& zoneID, const Screen& screen);
    // The zone of `zones` with that id, or with the id that replaced it when the zones took a preset's
    // ids: an offer made before still finds its place.
    std::optional<Zone> zoneNamed(const std::vector<Zone>& zones, const std::string& zoneID,
                                  const ScreenID& screenID) const;
    // Brings the minimised window back, waits until it is usable, snaps, verifies and records it; the
    // completion gets whether it was placed (at once when it fails before any pause). Pauses taken
    // while `callingTask` is cancelled last no time. Nothing is called once the orchestrator is gone.
    void placeDockedWindow(const WindowID& windowID, const std::string& zoneID, const Screen& screen,
                           std::function<void(bool)> completion,
                           const std::optional<platform::Task>& callingTask = std::nullopt);

    // ---- Restoration health ----

    // Where the screen's layout comes from, read afresh.
    RestorationDebugSummary restorationDebugSummary(const Screen& screen);
    // How far the live layout drifted from the active workspace's snapshot; counts issues, logs none.
    RestorationHealthReport restorationHealthReport(const Screen& screen);
    // "<title> · <source label>" of the screen's session summary.
    std::optional<std::string> screenSessionText(const Screen& screen);

  private:
    // The screen's live assignments, else those its preferred windows hold elsewhere, else those of the
    // same display on another Space, all under `screenID`.
    std::vector<WindowAssignment> assignmentsForHealthReport(const ScreenID& screenID,
                                                             const std::vector<WindowID>& preferredWindowIDs);
    WorkspaceSummary workspaceSummary(const ScreenSessionStore::Workspace& workspace, bool isActive) const;
    // Writes the current workspace, activates `id`, clears the session state and restores; none when
    // the store does not know `id`.
    // Not excluded, not floating, tilable, in snapshot order.
    std::vector<VisibleWindowSnapshot> eligibleVisibleSnapshots(const Screen& screen,
                                                                const ScreenID& screenID) const;
    std::vector<SnapAssistDockedCandidate> minimizedDockedCandidates(
        const ScreenID& screenID, const std::vector<std::string>& freeZoneIDs) const;
    SnapAssistCandidate enrichedAssistCandidate(const WindowID& windowID,
                                                const std::optional<VisibleWindowSnapshot>& snapshot,
                                                const Screen& screen) const;
    // The window's title when it has more than white space, else "".
    std::string snapAssistTitle(const std::optional<AXElement>& element) const;
    void snapDockedWindow(const WindowID& windowID, const AXElement& element, const Zone& zone,
                          const std::vector<Zone>& zones, const Screen& screen, const ScreenID& screenID,
                          std::function<void(bool)> completion,
                          const std::optional<platform::Task>& callingTask);
    // Runs `next` after `seconds`, or at the next turn when `callingTask` is cancelled; never once the
    // orchestrator is gone.
    void snapAssistPause(double seconds, const std::optional<platform::Task>& callingTask,
                         std::function<void()> next);
    // Expires with the orchestrator; what delayed snap-assist steps hold instead of the orchestrator.
    std::shared_ptr<bool> snapAssistLifetime_ = std::make_shared<bool>(true);
    // What an animated snap calls should it end with its window elsewhere: the record of the screen
    // holding `target` follows the windows again. Does nothing once the orchestrator is gone.
    // The window's move is judged missed there and then: no later check counts it as a failed pass.
    WindowManager::MissedSnapHandler reconcileWhenMissed(const Rect& target, const AXElement& element);
    // Snaps a window through the window manager directly, as a hold and a missed animation need.
    bool snapDirectly(const AXElement& element, const Rect& target, WindowManager::SnapAnimationStyle style);
    // Held weakly by the callbacks that come after a call (a missed snap, a late answer): gone with the
    // orchestrator.
    std::shared_ptr<bool> callbackLifetime_ = std::make_shared<bool>(true);
    std::optional<ScreenSessionStore::Workspace> switchWorkspace(
        const Screen& screen, const ScreenID& screenID,
        const std::function<std::optional<ScreenSessionStore::Workspace>()>& activate);

  public:
    // ---- Automatic tiling's own bookkeeping, per screen ----

    std::optional<WindowID> preferredMasterWindowID(const ScreenID& id) const;
    void setPreferredMasterWindowID(const ScreenID& id, const std::optional<WindowID>& windowID);
    std::optional<double> lastStructuralReseedUptime(const ScreenID& id) const;
    void noteStructuralReseed(const ScreenID& id, double uptime);
    std::optional<double> lastDepartureUptime(const ScreenID& id) const;
    void noteDeparture(const ScreenID& id, const std::optional<double>& uptime);

    const std::map<std::string, int64_t>& anomalyCounters() const { return anomalyCounters_; }
    int64_t anomalyCounterEvictions() const { return anomalyCounterEvictions_; }

    // Where each window belongs: every path tells it what happened and asks it what to do.
    WindowPlacementRecord& placements() { return placements_; }
    const WindowPlacementRecord& placements() const { return placements_; }

    // How many times a write the window manager had not answered is judged again before it is let be.
    static constexpr int maximumUnansweredJudgements = 60;
    // How long a write still on its way has to settle before its window counts as not having reached it:
    // the time the window manager watches such a write, and a little more.
    static constexpr double storedWriteVerdictDelay = WindowManager::pendingFrameDeadline + 0.2;
    // How long after screens last changed a write the window manager did not honour is no failure.
    static constexpr double screenChangeSettleInterval = ScreenChanges::screenChangeSettleInterval;

  private:
    // ---- State ----
    // Only in memory; persistence goes through the stores.

    PreferredWorkspaceAssignmentLookup preferredWorkspaceAssignmentLookup_;
    std::map<ScreenID, WindowID> preferredMasterWindowIDByScreen_;
    std::map<ScreenID, double> lastStructuralReseedUptimeByScreen_;  // uptime, seconds
    std::map<ScreenID, double> lastDepartureUptimeByScreen_;         // uptime, seconds
    std::map<std::string, int64_t> anomalyCounters_;
    int64_t anomalyCounterEvictions_ = 0;
    // The writes of this turn of the main queue, by screen, to be judged together.
    std::map<ScreenID, std::vector<JudgedWrite>> writesToJudge_;
    // The windows to pass again after a failed pass, by screen, while a retry is scheduled.
    std::map<ScreenID, std::set<WindowID>> storedRetries_;
    // The rules as last loaded; the record counts their versions.
    mutable std::vector<WindowRule> rulesAsLastLoaded_;
    // The version of the rules found at the first load: the rules the run began with.
    mutable std::optional<uint64_t> rulesVersionAtStart_;
    std::optional<double> desktopShownUptime_;
    std::set<ScreenID> screensLookedAtAgain_;
    // Takes out of a layout about to be restored the windows that hold a zone under another key and are
    // not shown here (on another desktop, say): the restore does not take them from it.
    void leaveWindowsHeldOutOfSight(std::vector<WindowAssignment>& assignments, const Screen& screen,
                                    const ScreenID& id);
    // The screens whose workspace this run has written (only their windows are this run's), by display:
    // the key each was written under last (a display shows one Space at a time), the layout it leaves with.
    std::map<std::string, ScreenID> lastWrittenScreenByDisplay_;
    // Per screen, zone ids that carryAssignmentsToSamePlaces replaced, to the ids that took their place.
    std::map<ScreenID, std::map<std::string, std::string>> renamedZoneIDs_;
    // Each screen as its zones were last laid out on it, by bootstrap or reconcile.
    std::map<ScreenID, Screen> screenGeometryByScreenID_;

  private:
    // Declared before the references below, which point into them.
    std::shared_ptr<ScreenSessionStore> ownedScreenSessionStore_;
    std::shared_ptr<WindowManager> windowManager_;

    // Only the record writes them.
    WindowAssignmentStore& assignmentStore_;
    FloatStore& floatStore_;
    WindowPlacementRecord placements_;
    PlacementJudge judge_;

    ScreenSessionStore& screenSessionStore_;
    LayoutEngine& layoutEngine_;
    LayoutTransactionCoordinator coordinator_;
    WindowRuleEngine windowRuleEngine_;
    EffectiveLayoutContextResolver effectiveLayoutContextResolver_;
    EffectiveLayoutPolicy effectiveLayoutPolicy_;
    WorkspaceRestorationPlanner workspaceRestorationPlanner_;
    WindowHydrationPlanner windowHydrationPlanner_;

  public:
    // The program's only screen-session store; other subsystems reach it through here.
    ScreenSessionStore& screenSessionStore() const { return screenSessionStore_; }
    LayoutEngine& layoutEngine() const { return layoutEngine_; }
    const LayoutTransactionCoordinator& coordinator() const { return coordinator_; }
    const EffectiveLayoutContextResolver& effectiveLayoutContextResolver() const {
        return effectiveLayoutContextResolver_;
    }

    WindowManager& windowManager() const { return *windowManager_; }
    platform::Screens& screens() const { return *screens_; }
    platform::Workspace& workspace() const { return *workspace_; }
    platform::MainQueue& mainQueue() const { return *mainQueue_; }
    platform::Accessibility& accessibility() const { return *accessibility_; }
    platform::UserDefaults& userDefaults() const { return *userDefaults_; }

  private:
    // Binds the members to completed dependencies.
    LayoutTransactionOrchestrator(Dependencies completedDependencies, int);

    platform::Screens* screens_;
    platform::Workspace* workspace_;
    platform::MainQueue* mainQueue_;
    platform::Accessibility* accessibility_;
    platform::UserDefaults* userDefaults_;

    // Set once at construction.
    ResolveWindowElementHandler resolveWindowElementHandler;
    SnapWindowHandler snapWindowHandler;
    VisibleWindowsProvider visibleWindowsProvider;
    MinimizedWindowsProvider minimizedWindowsProvider;
    WindowMinimizedToggler windowMinimizedToggler;
    WindowVisibilityChecker windowVisibilityChecker;
    VisibleWindowSnapshotsProvider visibleWindowSnapshotsProvider;
    std::optional<BlacklistedBundleIdentifiersProvider> blacklistedBundleIdentifiersProvider;
    PresetDistributionPlanner presetDistributionPlanner;
    StateReconciler stateReconciler;

    using HeldScreen = orchestration::HeldScreen;
    int visibleWindowsHolds_ = 0;
    mutable std::map<std::array<double, 4>, HeldScreen> heldScreens_;
    // The screen's kept windows while a hold is alive, read now if not kept yet; else none.
    HeldScreen* heldScreen(const Screen& screen) const;

    // One identity rule for lists and single elements: the stable identity when the window manager knows
    // a different one, else the base identity unless other listed elements share it.
    WindowID runtimeWindowID(const AXElement& element,
                             const std::set<WindowID>& duplicateBaseWindowIDs) const;
    void captureDuplicateIdentityIncident(const std::string& category, const WindowID& windowID,
                                          const std::string& description) const;

    // Screens that come, go or change: a part of its own, handed what it works with. Declared last, as
    // it is built over the members above.
    ScreenChanges::Collaborators screenChangesCollaborators();
    ScreenChanges screenChanges_{screenChangesCollaborators()};
};

template <typename Value>
std::unordered_map<WindowID, Value> LayoutTransactionOrchestrator::windowIDDictionaryPreservingFirstValue(
    const std::vector<std::pair<WindowID, Value>>& pairs, const std::string& category,
    const std::function<std::string(const Value&)>& duplicateValueDescription) {
    std::unordered_map<WindowID, Value> result;
    result.reserve(pairs.size());
    for (const auto& [windowID, value] : pairs) {
        if (result.emplace(windowID, value).second) continue;
        const std::string identity = windowID.canonicalValue();
        const int64_t count =
            recordAnomaly("layout.duplicate_window_identity|" + category + "|" + identity, [&] {
                return "category=" + category + " windowID=" + identity +
                       " value=" + duplicateValueDescription(value);
            });
        if (count == 1)
            captureDuplicateIdentityIncident(category, windowID, duplicateValueDescription(value));
    }
    return result;
}

}  // namespace quenvale
