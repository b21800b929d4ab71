// Turns the user's mouse drags into layout changes: watches global drags, mouse-ups and modifier
// changes, keeps the drag session up to date, hands the drop to the commit coordinator, and keeps the
// screens arranged while windows come and go, gain focus or change Space.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Core/State/SnapState.hpp"
#include "Features/Drag/DragChooserItem.hpp"
#include "Features/Drag/DragPipelineCoordinator.hpp"
#include "Features/Drag/WindowLifecycleGate.hpp"
#include "Features/Shortcuts/ShortcutManager.hpp"
#include "Models/WindowID.hpp"
#include "Platform/Events.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/Task.hpp"
#include "Services/Accessibility/AppObserver.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

namespace quenvale {

class BlacklistManager;
class DragLayoutChooserPanel;
class PresetStore;
class StateManager;
class WindowManager;

// Main thread only. Made with create(): every closure the platform keeps (event monitors, the defaults
// observer, timers, delayed work) holds the monitor weakly and does nothing once it is gone.
class DragMonitor : public std::enable_shared_from_this<DragMonitor> {
  public:
    using Screen = platform::Screen;
    using Zone = LayoutEngine::Zone;
    using TreeConvergenceScope = LayoutTransactionOrchestrator::TreeConvergenceScope;

    static constexpr const char* logCategory = "DragMonitor";
    static constexpr double hudRefreshInterval = 1.0 / 30.0;
    static constexpr double commitIdleDelay = 0.3;
    static constexpr double appearanceConfirmationDelay = 0.4;
    static constexpr double lifecycleRetileDelay = 0.3;
    static constexpr double focusReconcileDelay = 0.12;
    // Windows that appear together settle milliseconds apart, and each pass moves every tiled window:
    // settle passes come at most this often, so that one pass takes in the windows settling close together.
    static constexpr double settlePassSpacing = 0.08;
    // A move without the pointer this soon after a drop placed the window is the window manager ending its
    // own move, which can land after the drop's frame on a busy desktop: the window goes back into its
    // zone, at most this many times.
    static constexpr double dropSettleInterval = 1.0;
    static constexpr int dropSettleRepairs = 2;
    static constexpr double reconciliationInterval = 2.0;
    // The four modifier bits a drag role may hold.
    static constexpr uint64_t roleModifierMask = 0x1E0000;

    // Null or empty entries take the current platform's services and shared instances.
    struct Dependencies {
        platform::MainQueue* mainQueue = nullptr;
        platform::EventMonitors* events = nullptr;
        platform::Screens* screens = nullptr;
        platform::NotificationCenter* notifications = nullptr;
        std::shared_ptr<WindowManager> windowManager;
        std::shared_ptr<LayoutTransactionOrchestrator> transactionOrchestrator;
        LayoutEngine* layoutEngine = nullptr;
        std::shared_ptr<PresetStore> presetStore;
        std::shared_ptr<DragLayoutChooserPanel> chooserPanel;
        std::function<LayoutStorage::Settings()> loadSettings;
        // Automatic tiling on for the screen's current Space and not frozen, read afresh at each call.
        std::function<bool(const Screen&)> isAutoTilingActive;
        // The orchestrator's convergence and reconciliation, unless replaced.
        std::function<void(const Screen&, const std::set<WindowID>&, TreeConvergenceScope)>
            convergeTreeLayout;
        std::function<void(const Screen&)> reconcileState;
        // When the next window whose settle interval ends after `after` (uptime) settles, or none;
        // unless replaced, the orchestrator's answer.
        std::function<std::optional<double>(double after)> nextSettleDeadline;
    };

    // No shortcut manager takes the shared one. No monitor is installed until start().
    static std::shared_ptr<DragMonitor> create(std::shared_ptr<StateManager> stateManager,
                                               std::shared_ptr<BlacklistManager> blacklistManager,
                                               std::shared_ptr<ShortcutManager> shortcutManager = nullptr);
    static std::shared_ptr<DragMonitor> create(std::shared_ptr<StateManager> stateManager,
                                               std::shared_ptr<BlacklistManager> blacklistManager,
                                               std::shared_ptr<ShortcutManager> shortcutManager,
                                               Dependencies dependencies);
    ~DragMonitor();
    DragMonitor(const DragMonitor&) = delete;
    DragMonitor& operator=(const DragMonitor&) = delete;

    // Installs the four global monitors and the reconciliation timer; a second call does nothing.
    void start();
    // Escape: during a drag the preview goes and the session stays; otherwise a commit session ends.
    void cancelActiveDrag();
    void invalidateAllCaches();
    void invalidateCachesForNewDragSession();
    bool isDragWorkflowModifierActive(uint64_t modifierFlags) const;
    bool shouldRevealDragHUD(platform::Point point, const Screen& screen, uint64_t modifierFlags) const;

    // ---- Callbacks of the window-access observer ----
    void handleObservedWindowsChanged(const ObservedWindowLifecycleEvent& event);
    void handleObservedWindowMoved();
    void handleFocusedWindowChanged();
    void handleActiveSpaceChanged();
    void handleApplicationActivated();

    // "<name>|<number>|<x>x<y>|<width>x<height>" of the frame rounded outward; no Space.
    static std::string screenCacheKey(const Screen& screen);

    // ---- Read-only views for the shell and tests ----
    uint64_t currentModifierFlags() const { return currentModifierFlags_; }
    bool isDragPreviewCancelled() const { return isDragPreviewCancelled_; }
    uint64_t suppressedDragModifierFlags() const { return suppressedDragModifierFlags_; }
    bool isTopEdgeRevealArmed() const { return isTopEdgeRevealArmed_; }
    bool didObserveWindowMoveDuringDrag() const { return didObserveWindowMoveDuringDrag_; }
    bool isStarted() const {
        return globalMouseDownMonitor_ || globalMouseDraggedMonitor_ || globalMouseUpMonitor_ ||
               globalFlagsChangedMonitor_;
    }
    std::vector<std::string> cachedZoneScreenKeys() const;
    const std::set<WindowID>& pendingExclusionWindowIDs() const { return pendingExclusionWindowIDs_; }
    const DragPipelineCoordinator& pipelineCoordinator() const { return pipelineCoordinator_; }

  private:
    struct PrivateTag {};

  public:
    DragMonitor(PrivateTag, std::shared_ptr<StateManager> stateManager,
                std::shared_ptr<BlacklistManager> blacklistManager,
                std::shared_ptr<ShortcutManager> shortcutManager, Dependencies dependencies);

  private:
    void installSettingsObserver();
    // Runs `body` on the main queue later, if the monitor still exists.
    void enqueue(std::function<void(DragMonitor&)> body);

    // Caches.
    LayoutStorage::Settings currentSettings();
    std::vector<Zone> cachedZones(const Screen& screen);
    void invalidateCachedSettings();
    void invalidateCachedZones();

    // The window a drag acts on. The one the observer saw moving while the button was down (the pressed
    // one, when the press found one), else the window under the pointer at the press once its frame has
    // changed; none while no window moved.
    struct PressedWindow {
        platform::AXElement element;
        platform::Rect frame;
    };
    void handleGlobalMouseDown(const platform::Event& event);
    std::optional<PressedWindow> windowAt(platform::Point point) const;
    std::optional<platform::AXElement> draggedWindow();

    // Drag start and refresh.
    void handleGlobalMouseDragged(const platform::Event& event);
    void ensureDraggingSession();
    bool isCursorInTopRevealBand() const;
    void scheduleHUDRefresh(const std::optional<platform::Event>& event, bool force);
    void flushPendingHUDRefresh();
    void refreshDragHUD(const std::optional<platform::Event>& event);
    uint64_t effectiveModifierFlags(const std::optional<platform::Event>& event) const;
    std::optional<LayoutEngine::DynamicSplitPreview> storeDrivenDynamicPreview(
        platform::Point point, const Screen& screen, const platform::AXElement& draggedWindow,
        bool isSwapMode, const std::vector<Zone>& zones);
    // Whether the drop's split of the preview's zone would leave both halves a window to lay out.
    bool canSplit(const LayoutEngine::DynamicSplitPreview& preview, const std::vector<Zone>& zones,
                  const Screen& screen) const;
    std::optional<LayoutEngine::OccupiedWindow> storeDrivenOccupiedWindow(
        platform::Point point, const std::vector<Zone>& zones, const Screen& screen,
        const std::optional<platform::AXElement>& excluding);
    std::optional<platform::AXElement> assignedResidentWindowElement(
        const Zone& zone, const Screen& screen, const std::optional<platform::AXElement>& excluding);
    void updateLayoutChooser(const DragSession& session, bool isRevealed);
    std::vector<DragChooserItem> chooserItems(const Screen& screen);

    // Modifier changes and the drop.
    void handleModifierFlagsChanged(const platform::Event& event);
    void handleGlobalMouseUp();
    // Whether the drop placed the dragged window: a snap committed, or a chooser item applied.
    bool handleDrop();
    // Puts the window the last drop placed back into its zone when the window manager has moved it out
    // since; false when the move is not that.
    bool repairDroppedWindow(const platform::AXElement& moved);
    // Whether the press moved or resized a window: the observer saw one move, or the pressed one's frame
    // is not the one it had at the press.
    bool didPressMoveAWindow();
    std::optional<DragChooserItem> layoutChooserItemAtDrop(const DragSession& session);
    bool applyPendingSnapIfNeeded();
    void logCommitContext(const SnapCommitSession& session);

    // Lifecycle re-tiling.
    void noteWindowAppeared(const platform::AXElement& element);
    void confirmWindowAppearance(const WindowID& windowID, const platform::AXElement& element);
    // Appearances and due confirmations are handled together, in the order they came, once per turn
    // of the main queue (and before any disappearance), over one read of the screens' windows.
    struct AppearanceStep {
        platform::AXElement element;
        std::optional<WindowID> confirming;  // the identity a confirmation is for; none for an appearance
    };
    void queueAppearanceStep(AppearanceStep step);
    void runAppearanceSteps();
    void scheduleLifecycleRetile(const std::string& trigger);
    void runLifecycleRetile(const std::string& trigger);
    bool isAutoTilingActive(const Screen& screen) const;

    // Focus, Space and the periodic pass.
    void attemptPendingMasterPromotion();
    void attemptPinnedMasterPromotion();
    // Every screen reconciled 0.12 s after the last request: after a focus change, and after a window
    // moved or resized without a drop that placed it (the record then follows where it went).
    // With `unlessPlacedByProgram`, a reconcile that only a resting move asked for is left out when the
    // frontmost window then has the frame this program wrote for it.
    void scheduleFocusReconcile(bool unlessPlacedByProgram = false);
    void runPeriodicReconciliation();
    // A convergence that left new windows waiting to settle is followed by one pass at the earliest
    // settle deadline after `convergedAt` (when that convergence began: a deadline that passed while it
    // ran is due at once), but not sooner than the pass spacing after it, with the scope it had (the
    // wider one when several wait).
    void scheduleSettlePass(TreeConvergenceScope scope, double convergedAt);
    void runSettlePass();

    std::vector<Screen> screens() const { return screens_->screens(); }
    bool isMouseButtonPressed() const { return screens_->pressedMouseButtons() != 0; }
    // A drag session is open or its drop's commit has not finished.
    bool isDropPending() const;

    const std::shared_ptr<StateManager> stateManager_;
    const std::shared_ptr<BlacklistManager> blacklistManager_;
    const std::shared_ptr<ShortcutManager> shortcutManager_;
    const std::shared_ptr<LayoutTransactionOrchestrator> transactionOrchestrator_;
    DragPipelineCoordinator pipelineCoordinator_;

    platform::MainQueue* mainQueue_;
    platform::EventMonitors* events_;
    platform::Screens* screens_;
    platform::NotificationCenter* notifications_;
    std::shared_ptr<WindowManager> windowManager_;
    LayoutEngine* layoutEngine_;
    std::shared_ptr<PresetStore> presetStore_;
    std::shared_ptr<DragLayoutChooserPanel> chooserPanel_;
    std::function<LayoutStorage::Settings()> loadSettings_;
    std::function<bool(const Screen&)> isAutoTilingActive_;
    std::function<void(const Screen&, const std::set<WindowID>&, TreeConvergenceScope)> convergeTreeLayout_;
    std::function<void(const Screen&)> reconcileState_;
    std::function<std::optional<double>(double)> nextSettleDeadline_;

    std::optional<platform::EventMonitors::Token> globalMouseDownMonitor_;
    std::optional<platform::EventMonitors::Token> globalMouseDraggedMonitor_;
    std::optional<platform::EventMonitors::Token> globalMouseUpMonitor_;
    std::optional<platform::EventMonitors::Token> globalFlagsChangedMonitor_;
    std::optional<platform::NotificationCenter::Token> settingsDidChangeObserver_;
    uint64_t currentModifierFlags_ = 0;
    bool isDragPreviewCancelled_ = false;
    uint64_t suppressedDragModifierFlags_ = 0;
    bool isTopEdgeRevealArmed_ = false;
    bool didObserveWindowMoveDuringDrag_ = false;
    std::optional<PressedWindow> pressedWindow_;
    std::optional<platform::AXElement> observedMovedWindow_;
    // The window the last drop placed, on its screen, until the window manager's own move has ended.
    struct DroppedWindow {
        platform::AXElement element;
        Screen screen;
        double until = 0;
        int repairs = 0;
    };
    std::optional<DroppedWindow> droppedWindow_;
    bool didReportNoMovedWindow_ = false;
    std::optional<LayoutStorage::Settings> cachedSettings_;
    std::map<std::string, std::vector<Zone>> cachedZonesByScreenKey_;
    std::optional<platform::WorkItem> pendingHUDRefreshWorkItem_;
    double lastHUDRefreshTime_ = 0;
    std::optional<platform::WorkItem> pendingFocusReconcileWorkItem_;
    bool pendingReconcileUnlessPlaced_ = false;
    std::optional<platform::RepeatingTimer> reconciliationTimer_;
    std::optional<platform::Task> pendingLifecycleRetileTask_;
    std::set<WindowID> pendingExclusionWindowIDs_;
    // The process each managed window that left belonged to, until the next re-tile: a window of
    // another process seen under the same identity (X ids are handed out again) is a new window.
    std::map<WindowID, int32_t> departedProcessByWindowID_;
    WindowLifecycleGate lifecycleGate_;
    std::map<WindowID, platform::Task> appearanceConfirmationTasks_;
    std::vector<AppearanceStep> pendingAppearanceSteps_;
    std::optional<platform::WorkItem> appearanceStepsRun_;
    bool pendingLifecycleRetileRequiresHardScope_ = false;
    std::optional<platform::WorkItem> pendingSettlePass_;
    double pendingSettleDeadline_ = 0;
    TreeConvergenceScope pendingSettleScope_ = TreeConvergenceScope::arrivalsOnly;
};

}  // namespace quenvale
