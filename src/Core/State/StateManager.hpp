// The interaction state machine: the one place where the current drag, commit or grid-editor session
// changes, through a fixed table of allowed transitions, and the editor's asynchronous transactions.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Layout/LayoutTransactionCoordinator.hpp"
#include "Core/State/SnapState.hpp"
#include "Models/ScreenID.hpp"
#include "Models/WindowID.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/Task.hpp"
#include "Services/Persistence/ScreenSessionStore.hpp"

namespace quenvale {

class LayoutTransactionOrchestrator;
class WindowManager;

namespace platform {
class NotificationCenter;
}

// Main thread only. Made with create(): its delayed work and tasks hold it weakly and do nothing once it
// is gone.
class StateManager : public std::enable_shared_from_this<StateManager> {
  public:
    using Screen = platform::Screen;
    using Zone = LayoutEngine::Zone;
    using LayoutPreset = LayoutEngine::LayoutPreset;
    using WorkspaceCycleDirection = ScreenSessionStore::WorkspaceCycleDirection;

    static constexpr const char* logCategory = "StateManager";
    // How long Save waits for its transaction before it closes the editor anyway.
    static constexpr double editingCommitTimeoutSeconds = 1.0;

    // What the state machine asks of the layout transactions. A transaction reports its end through its
    // completion: null when it committed, else what it threw; it may complete before it returns. `task`
    // is the calling task, whose cancellation the transaction checks between window moves.
    struct Orchestration {
        using Completion = std::function<void(std::exception_ptr)>;

        std::function<void(const LayoutMutationIntent&, const ScreenID&, const Screen&,
                           const platform::Task& task, Completion)>
            executeTransaction;
        // New zones, the zones before (none: the screen's stored ones), the screen.
        std::function<void(const std::vector<Zone>&, const std::optional<std::vector<Zone>>&, const ScreenID&,
                           const Screen&, const platform::Task& task, Completion)>
            executeResizeZonesTransaction;
        std::function<void(const Screen&)> reconcileState;
        std::function<void(const Screen&)> bootstrapState;
        // Snaps the screen's assigned visible windows to their zones again.
        std::function<void(const Screen&, const ScreenID&)> applyStoredAssignments;
        std::function<void(const std::set<std::string>& zoneIDs, const Screen&)> resnapAssignedWindows;
        // Records the preset as the screen's manual choice; the answer puts the previous choice back.
        std::function<std::function<void()>(LayoutPreset, const ScreenID&)> recordManualPresetSelection;
        std::function<void(const ScreenID&)> clearScreenRuleSessionState;
        // Whether a workspace was activated.
        std::function<bool(const Screen&, WorkspaceCycleDirection)> cycleWorkspace;
        std::function<bool(const WorkspaceID&, const Screen&)> activateWorkspace;
        // The window's assignment moved into the workspace of its own screen.
        std::function<bool(const platform::AXElement&, const WorkspaceID&, bool followSwitch)> moveWindow;
        // Whether the screen's zones matched a preset that is now the screen's mode.
        std::function<bool(const Screen&)> lockCurrentPreset;
        std::function<bool(const Screen&)> assignCurrentPresetToActiveWorkspace;

        // Every entry calling the orchestrator.
        static Orchestration bound(std::shared_ptr<LayoutTransactionOrchestrator> orchestrator);
    };

    // Null or empty entries take the current platform's services and shared instances.
    struct Dependencies {
        platform::MainQueue* mainQueue = nullptr;
        platform::NotificationCenter* notifications = nullptr;
        LayoutEngine* layoutEngine = nullptr;
        std::shared_ptr<WindowManager> windowManager;
        // The shared orchestrator when null; the orchestration is bound to it unless given.
        std::shared_ptr<LayoutTransactionOrchestrator> transactionOrchestrator;
        std::optional<Orchestration> orchestration;
        // Brings this application to the front, taking activation from the others.
        std::function<void()> activateApplication;
        // The screen of a window frame.
        std::function<std::optional<Screen>(const platform::Rect&)> screenForWindowFrame;
    };

    static std::shared_ptr<StateManager> create();
    static std::shared_ptr<StateManager> create(Dependencies dependencies);
    ~StateManager();
    StateManager(const StateManager&) = delete;
    StateManager& operator=(const StateManager&) = delete;

    // ---- Reading the state ----

    const SnapState& state() const { return state_; }
    bool isEditing() const { return state_.is(SnapState::Case::editing); }
    std::optional<DragSession> dragSession() const;
    std::optional<EditSession> editSession() const;

    // Each published state, delivered later on the main queue, in order.
    using Subscription = uint64_t;
    Subscription subscribe(std::function<void(const SnapState&)> handler);
    void unsubscribe(Subscription subscription);

    static bool canTransition(const SnapState& from, const SnapState& to);
    static bool canTransition(SnapState::Case from, SnapState::Case to);
    // "dragging(screenID=…, hovered=…, visible=…)", "editing(screenID=…, zones=3)", "idle", …
    static std::string stateSummary(const SnapState& state);

    // ---- Drag and commit ----

    void beginDragging(const platform::AXElement& window, const platform::Rect& startFrame,
                       const Screen& screen, const std::vector<Zone>& zones);
    void updateDragging(const Screen& screen, const std::vector<Zone>& zones,
                        const std::optional<DragHUDPresentation>& hudPresentation,
                        const std::optional<DragCommitIntent>& commitIntent,
                        const std::optional<std::string>& hoveredZoneID,
                        const std::optional<LayoutEngine::DynamicSplitPreview>& dynamicPreview,
                        const std::optional<LayoutEngine::MergePreview>& mergePreview, bool isHUDVisible,
                        std::optional<bool> hasObservedPointerDrag = std::nullopt);
    // Escape during a drag: the drag goes on without a target.
    void cancelDraggingPreview();
    void cancelDragging();
    // The same as cancelDragging, for resets from outside the drag.
    void clearTransientInteractionState();
    std::optional<SnapCommitSession> beginSnapCommit();
    // Returns to idle after the delay unless the state changes first.
    void completeCommit(double seconds);

    // ---- Screens and Spaces ----

    void handleScreenConfigurationChanged(const std::vector<Screen>& activeScreens);
    void handleActiveSpaceChanged();

    // ---- Presets, workspaces, screen modes ----

    // Returns at once; the transaction runs on the main queue.
    void applyPreset(LayoutPreset preset, const Screen& screen, bool exitEditingAfterApplying,
                     const std::optional<WindowID>& primaryWindowID = std::nullopt);
    void applyPresetToActiveEditingSession(LayoutPreset preset, bool exitEditingAfterApplying);
    void enterEditing(const Screen& screen);
    void clearScreenSessionMode(const Screen& screen);
    void cycleWorkspace(const Screen& screen, WorkspaceCycleDirection direction);
    // The orchestrator's answer.
    bool activateWorkspace(const WorkspaceID& workspace, const Screen& screen);
    bool moveWindow(const platform::AXElement& window, const WorkspaceID& workspace, bool followSwitch);
    // The frontmost window, with the Accessibility permission; false without either.
    bool moveFocusedWindowToWorkspace(const WorkspaceID& workspace, bool followSwitch = true);
    void lockCurrentPresetAsScreenMode(const Screen& screen);
    // Whether the layout was stored in the screen's active workspace.
    bool assignCurrentPresetToActiveWorkspace(const Screen& screen);

    // ---- Grid editor: selection, hover, frames ----

    void selectZone(const std::string& zoneID, bool additive);
    void setEditingHoveredZoneID(const std::optional<std::string>& zoneID);
    std::optional<Zone> editingZone(platform::Point screenPoint) const;
    void updateEditingHover(platform::Point screenPoint, bool isPointerOverToolbar);
    // The adjusted frame; the proposed one unchanged when not editing.
    platform::Rect updateEditedZoneFrame(const platform::Rect& proposed, const std::string& zoneID);
    void replaceEditingZones(const std::vector<Zone>& zones);

    // ---- Grid editor: transactions, commits, cancellation ----

    void splitZone(const std::string& zoneID, LayoutEngine::SplitDirection direction);
    void mergeSelectedZones();
    // The hovered zone when selected, else the anchor when selected, else the second (or only) of the
    // selection in reading order.
    static std::optional<std::string> mergeSurvivorZoneID(const std::set<std::string>& selectedZoneIDs,
                                                          const std::optional<std::string>& hoveredZoneID,
                                                          const std::optional<std::string>& anchorZoneID,
                                                          const std::vector<std::string>& orderedSelection);
    // Reading order: higher top edges first (more than 8 points apart), else left edges; stable.
    static std::vector<Zone> zonesInReadingOrder(std::vector<Zone> zones);
    void commitEditingZones(const std::vector<Zone>& before, const std::vector<Zone>& after);
    void persistEditingLayout();
    void exitEditing(bool save);
    void cancelEditing(const std::string& reason);

  private:
    struct PrivateTag {};

  public:
    StateManager(PrivateTag, Dependencies dependencies);

  private:
    // What an editing transaction remembers from the session it started on.
    struct EditingCapture {
        Screen screen;
        ScreenID screenID;
        platform::Uuid refreshToken;
        std::set<std::string> selectedZoneIDs;
        std::optional<std::string> hoveredZoneID;
        std::vector<Zone> zones;
    };

    bool transition(const SnapState& requested);
    // What an exception says of itself.
    static std::string errorDescription(const std::exception_ptr& error);
    void publish();
    void cancelDraggingWithLine(std::string_view lineName);

    std::optional<Screen> resolvedScreen(const Screen& screen, const std::vector<Screen>& screens) const;
    std::string screenListDescription(const std::vector<Screen>& screens) const;

    void finalizePresetApplication(const std::vector<Zone>& zones, const Screen& screen,
                                   bool exitEditingAfterApplying);

    static std::optional<std::string> resolvedEditingAnchor(const std::optional<std::string>& current,
                                                            const std::set<std::string>& selectedZoneIDs);
    // Publishes the edited session when the state is still editing.
    void publishEditSession(EditSession session);
    // The editing session on this very screen object, or none.
    std::optional<EditSession> editSessionOn(const Screen& screen) const;
    void refreshEditingSessionAfterZoneMutation(const Screen& screen,
                                                const std::set<std::string>& selectedZoneIDs,
                                                const std::optional<std::string>& hoveredZoneID);
    void refreshEditingSelectionAfterSplit(const std::string& zoneID, const Screen& screen);
    void refreshEditingSelectionAfterMerge(const std::string& mergedZoneID, const Screen& screen);
    void executeEditingMerge(const std::string& absorbedZoneID, const std::string& primaryZoneID,
                             const Screen& screen);
    void commitEditingLayout(bool exitEditingOnSuccess);
    EditingCapture captureEditing(const EditSession& session) const;
    // The id the zone shown as `zoneID` has now: the pass an editing transaction starts with may have
    // given the screen's default columns their preset's ids.
    std::string zoneIDAfterPass(const std::string& zoneID, const EditingCapture& capture) const;

    ScreenID screenIdentifier(const Screen& screen) const;
    // The editor is still open on the screen whose key the work started with, with the same token.
    bool isEditingSessionCurrent(const ScreenID& startedOn, const platform::Uuid& refreshToken) const;
    void logStaleEditingTransactionIgnored(std::string_view operation, const Screen& screen,
                                           const platform::Uuid& expectedRefreshToken) const;
    void recoverEditingSessionAfterTransactionFailure(const Screen& screen);
    void refreshEditingSession(const Screen& screen, bool reloadZones);
    void cancelPendingEditingOperations();

    // Runs an editing step with the window animations it starts filed as the editor's own, so that
    // cancelling the editor stops those and no other.
    void asEditor(const std::function<void()>& body);

    // Runs `body` on the main queue with the manager held strongly, unless it is gone by then.
    platform::Task startTask(
        std::function<void(const std::shared_ptr<StateManager>&, const platform::Task&)> body);
    // The same for the editor's work, run as the editor.
    platform::Task startEditorTask(
        std::function<void(const std::shared_ptr<StateManager>&, const platform::Task&)> body);

    SnapState state_;
    platform::WorkItem idleTransitionWorkItem_;
    platform::WorkItem editingCommitTimeoutWorkItem_;
    platform::Task editingCommitTask_;

    platform::MainQueue& mainQueue_;
    platform::NotificationCenter& notifications_;
    LayoutEngine& layoutEngine_;
    std::shared_ptr<WindowManager> windowManager_;
    uint64_t editorAnimations_ = 0;  // the window manager's owner of the editor's animations
    std::function<void()> activateApplication_;
    std::function<std::optional<Screen>(const platform::Rect&)> screenForWindowFrame_;

    std::map<Subscription, std::shared_ptr<std::function<void(const SnapState&)>>> subscribers_;
    Subscription nextSubscription_ = 1;

  public:
    // Kept from construction and never replaced; null when a test handed in its own orchestration only.
    const std::shared_ptr<LayoutTransactionOrchestrator> transactionOrchestrator;
    const Orchestration orchestration;
};

}  // namespace quenvale
