// Drag monitor: windows appearing and disappearing with the debounced re-tile, window moves, focus and
// Space changes, master promotion and the periodic reconciliation.
#include <algorithm>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Core/Screen/ActiveScreenResolver.hpp"
#include "Core/State/StateManager.hpp"
#include "Features/Drag/DragMonitor.hpp"
#include "Features/Drag/LifecycleRetileDecision.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/SnapLog.hpp"

namespace quenvale {

// ---- Appearance and disappearance ----

void DragMonitor::handleObservedWindowsChanged(const ObservedWindowLifecycleEvent& event) {
    if (const auto* appeared = event.asAppeared()) {
        queueAppearanceStep({appeared->element, std::nullopt});
        return;
    }
    runAppearanceSteps();
    const WindowID id = event.asDisappeared()->windowID;
    const std::optional<int32_t> departedProcess = event.asDisappeared()->processID;
    if (lifecycleGate_.noteDisappeared(id)) {
        if (auto it = appearanceConfirmationTasks_.find(id); it != appearanceConfirmationTasks_.end()) {
            it->second.cancel();
            appearanceConfirmationTasks_.erase(it);
        }
        SnapLogFolding(logCategory, "Disparition transitoire ignorée windowID=" + id.canonicalValue(),
                       SessionLogLevel::debug);
        return;
    }
    if (transactionOrchestrator_->isManagedWindow(id)) {
        transactionOrchestrator_->recordWindowDisappearance(id);
        pendingExclusionWindowIDs_.insert(id);
        if (departedProcess) departedProcessByWindowID_[id] = *departedProcess;
        invalidateCachesForNewDragSession();
        scheduleLifecycleRetile("disappeared");
        return;
    }
    SnapLogFolding(logCategory,
                   "Disparition ignorée (fenêtre non gérée, pas de refill) windowID=" + id.canonicalValue(),
                   SessionLogLevel::debug);
}

void DragMonitor::queueAppearanceStep(AppearanceStep step) {
    pendingAppearanceSteps_.push_back(std::move(step));
    if (appearanceStepsRun_) return;
    std::weak_ptr<DragMonitor> weak = weak_from_this();
    appearanceStepsRun_ = mainQueue_->asyncAfter(0, [weak] {
        if (auto self = weak.lock()) self->runAppearanceSteps();
    });
}

void DragMonitor::runAppearanceSteps() {
    if (appearanceStepsRun_) {
        appearanceStepsRun_->cancel();
        appearanceStepsRun_.reset();
    }
    if (pendingAppearanceSteps_.empty()) return;
    std::vector<AppearanceStep> steps = std::move(pendingAppearanceSteps_);
    pendingAppearanceSteps_.clear();
    const auto hold = transactionOrchestrator_->holdVisibleWindows();
    for (const auto& step : steps) {
        if (step.confirming) {
            confirmWindowAppearance(*step.confirming, step.element);
        } else {
            noteWindowAppeared(step.element);
        }
    }
}

void DragMonitor::noteWindowAppeared(const platform::AXElement& element) {
    const auto frame = windowManager_->frame(element);
    const auto screen = frame ? ActiveScreenResolver::screen(frame, screens()) : std::nullopt;
    if (!screen) {
        SnapLogFolding(logCategory, "Apparition ignorée (fenêtre déjà morte ou hors écran)",
                       SessionLogLevel::debug);
        return;
    }
    if (!windowManager_->isEligibleTilingWindow(element)) {
        SnapLogFolding(logCategory, "Apparition ignorée (UI transitoire, pas une vraie fenêtre)",
                       SessionLogLevel::debug);
        return;
    }
    const WindowID id = transactionOrchestrator_->runtimeWindowID(element, *screen);
    // Its settle interval counts from now, while the confirmation runs.
    if (isAutoTilingActive(*screen)) transactionOrchestrator_->noteWindowsSighted(*screen);
    lifecycleGate_.noteAppeared(id);
    if (auto departed = departedProcessByWindowID_.find(id); departed != departedProcessByWindowID_.end()) {
        if (departed->second != element.pid) transactionOrchestrator_->forgetWindow(id);
        departedProcessByWindowID_.erase(departed);
    }
    pendingExclusionWindowIDs_.erase(id);
    if (auto it = appearanceConfirmationTasks_.find(id); it != appearanceConfirmationTasks_.end())
        it->second.cancel();
    std::weak_ptr<DragMonitor> weak = weak_from_this();
    // A window counts only once it has survived the confirmation delay.
    appearanceConfirmationTasks_[id] = platform::Task::sleep(*mainQueue_, appearanceConfirmationDelay,
                                                             [weak, id, element](platform::Task task) {
                                                                 if (task.isCancelled()) return;
                                                                 if (auto self = weak.lock())
                                                                     self->queueAppearanceStep({element, id});
                                                             });
}

void DragMonitor::confirmWindowAppearance(const WindowID& windowID, const platform::AXElement& element) {
    appearanceConfirmationTasks_.erase(windowID);
    if (!lifecycleGate_.confirmAppearance(windowID)) return;
    if (!windowManager_->isEligibleTilingWindow(element)) {
        SnapLogFolding(logCategory,
                       "Apparition confirmée ignorée (UI transitoire) windowID=" + windowID.canonicalValue(),
                       SessionLogLevel::debug);
        return;
    }
    if (!windowManager_->frame(element)) {
        SnapLogFolding(logCategory, "Apparition transitoire ignorée windowID=" + windowID.canonicalValue(),
                       SessionLogLevel::debug);
        return;
    }
    const bool wantsRetile = transactionOrchestrator_->recordWindowAppearance(element);
    invalidateCachesForNewDragSession();
    if (wantsRetile) scheduleLifecycleRetile("appeared");
}

void DragMonitor::scheduleLifecycleRetile(const std::string& trigger) {
    pendingLifecycleRetileRequiresHardScope_ =
        LifecycleRetileDecision::requiresHardScope(pendingLifecycleRetileRequiresHardScope_, trigger);
    if (pendingLifecycleRetileTask_) pendingLifecycleRetileTask_->cancel();
    std::weak_ptr<DragMonitor> weak = weak_from_this();
    pendingLifecycleRetileTask_ =
        platform::Task::sleep(*mainQueue_, lifecycleRetileDelay, [weak, trigger](platform::Task task) {
            if (task.isCancelled()) return;
            if (auto self = weak.lock()) self->runLifecycleRetile(trigger);
        });
}

void DragMonitor::runLifecycleRetile(const std::string& trigger) {
    const double startedAt = mainQueue_->uptime();
    if (isMouseButtonPressed() || stateManager_->dragSession()) {
        SnapLog(logCategory, "Re-tile lifecycle différé (drag en cours) trigger=" + trigger,
                SessionLogLevel::debug);
        return;
    }
    // The grid editor works on the zones it showed: a re-tile would rename them under it.
    if (stateManager_->isEditing()) {
        SnapLog(logCategory, "Re-tile lifecycle différé (édition en cours) trigger=" + trigger,
                SessionLogLevel::debug);
        return;
    }
    const bool hardScope = pendingLifecycleRetileRequiresHardScope_;
    pendingLifecycleRetileRequiresHardScope_ = false;
    std::set<WindowID> excluded = std::move(pendingExclusionWindowIDs_);
    pendingExclusionWindowIDs_.clear();
    // A departed identity that another process's window carries by now is that new window's: it is
    // neither excluded nor held to the zone of the one that left.
    for (const auto& [id, process] : departedProcessByWindowID_) {
        if (!excluded.contains(id)) continue;
        for (const auto& screen : screens()) {
            const auto element = transactionOrchestrator_->resolveWindowElement(id, screen);
            if (!element) continue;
            if (element->pid != process) {
                transactionOrchestrator_->forgetWindow(id);
                excluded.erase(id);
            }
            break;
        }
    }
    departedProcessByWindowID_.clear();
    const bool arrivalsOnly = trigger == LifecycleRetileDecision::appActivatedTrigger && !hardScope;
    const auto scope = arrivalsOnly
                           ? LayoutTransactionOrchestrator::TreeConvergenceScope::arrivalsOnly
                           : LayoutTransactionOrchestrator::TreeConvergenceScope::arrivalsAndDepartures;
    bool converged = false;
    for (const auto& screen : screens()) {
        if (isAutoTilingActive(screen)) {
            convergeTreeLayout_(screen, excluded, scope);
            converged = true;
        } else {
            reconcileState_(screen);
        }
    }
    const auto now = screens();
    if (std::any_of(now.begin(), now.end(), [&](const Screen& s) { return isAutoTilingActive(s); }))
        SnapLog(logCategory, "Auto Layout lifecycle reconciliation event=" + trigger, SessionLogLevel::debug);
    if (converged) scheduleSettlePass(scope, startedAt);
}

void DragMonitor::scheduleSettlePass(TreeConvergenceScope scope, double convergedAt) {
    const auto deadline = nextSettleDeadline_(convergedAt);
    if (!deadline) return;
    const double due = std::max(*deadline, convergedAt + settlePassSpacing);
    if (pendingSettlePass_) {
        if (scope == TreeConvergenceScope::arrivalsAndDepartures) pendingSettleScope_ = scope;
        if (pendingSettleDeadline_ <= due) return;
        pendingSettlePass_->cancel();
    } else {
        pendingSettleScope_ = scope;
    }
    pendingSettleDeadline_ = due;
    std::weak_ptr<DragMonitor> weak = weak_from_this();
    // A millisecond late, so that the window counts as settled however the times round.
    pendingSettlePass_ = mainQueue_->asyncAfter(std::max(0.0, due - mainQueue_->uptime()) + 0.001, [weak] {
        if (auto self = weak.lock()) self->runSettlePass();
    });
}

// As a lifecycle re-tile: nothing while the user drags or edits the grid; the periodic pass converges
// once they are done.
void DragMonitor::runSettlePass() {
    pendingSettlePass_.reset();
    const TreeConvergenceScope scope = pendingSettleScope_;
    const double startedAt = mainQueue_->uptime();
    if (isMouseButtonPressed() || stateManager_->dragSession() || stateManager_->isEditing()) return;
    bool converged = false;
    for (const auto& screen : screens()) {
        if (!isAutoTilingActive(screen)) continue;
        convergeTreeLayout_(screen, {}, scope);
        converged = true;
    }
    if (converged) scheduleSettlePass(scope, startedAt);
}

bool DragMonitor::isAutoTilingActive(const Screen& screen) const {
    return isAutoTilingActive_(screen);
}

// ---- Moves, focus, Space and activation ----

void DragMonitor::handleObservedWindowMoved() {
    if (isDragPreviewCancelled_) return;
    if (!windowManager_->checkAccessibilityPermissions()) {
        SnapLog(logCategory, "Workflow AX ignoré, permissions d'accessibilité absentes.",
                SessionLogLevel::warn);
        stateManager_->clearTransientInteractionState();
        return;
    }
    if (stateManager_->isEditing()) return;
    if (!currentSettings().isSnappingEnabled) return;
    const bool pressed = isMouseButtonPressed();
    // The window manager ending its own move of a dropped window after the drop's frame: the drop stands.
    if (!pressed) {
        if (const auto window = windowManager_->getFrontmostWindow();
            window && repairDroppedWindow(*window)) {
            scheduleFocusReconcile();
            return;
        }
    }
    if (!pressed && !stateManager_->dragSession()) {
        // Moved without the pointer (by its application or the window manager): the record follows it
        // once it has come to rest. One this program put where it rests already has its record.
        scheduleFocusReconcile(true);
        return;
    }
    // The observer follows the frontmost application's focused window: that is the one that moved.
    const auto window = windowManager_->getFrontmostWindow();
    if (pressed) {
        didObserveWindowMoveDuringDrag_ = true;
        // The press's focus change may come after the drag has begun: until then another window is the
        // focused one, and it is not the one the press took.
        if (window && (!pressedWindow_ || *window == pressedWindow_->element)) observedMovedWindow_ = window;
        // A window manager behind the pointer reports the move after the pointer's last motion: the
        // pointer may already rest in the top band, where no motion comes to arm the reveal.
        if (isCursorInTopRevealBand()) isTopEdgeRevealArmed_ = true;
    }
    if (!stateManager_->dragSession() && !isDragWorkflowModifierActive(currentModifierFlags_) &&
        !isTopEdgeRevealArmed_)
        return;
    if (window) transactionOrchestrator_->migrateWindowAcrossScreensIfNeeded(*window);
    if (!stateManager_->dragSession()) ensureDraggingSession();
    scheduleHUDRefresh(std::nullopt, false);
}

void DragMonitor::handleFocusedWindowChanged() {
    SnapLogFolding(logCategory, "Focused window changed", SessionLogLevel::info);
    // The press that starts a drag focuses the dragged window; read late (a busy desktop), that focus
    // belongs to the drag and does not end it.
    const auto session = stateManager_->dragSession();
    const bool focusOfTheDrag = session && isMouseButtonPressed() &&
                                windowManager_->getFrontmostWindow() == std::optional(session->window);
    if (!focusOfTheDrag) stateManager_->clearTransientInteractionState();
    attemptPendingMasterPromotion();
    attemptPinnedMasterPromotion();
    scheduleFocusReconcile();
}

void DragMonitor::attemptPendingMasterPromotion() {
    for (const auto& screen : screens()) {
        if (transactionOrchestrator_->promoteFocusedWindowToMaster(screen, false)) return;
    }
}

void DragMonitor::attemptPinnedMasterPromotion() {
    for (const auto& screen : screens()) {
        if (transactionOrchestrator_->promotePinnedFocusedWindowToMaster(screen)) return;
    }
}

void DragMonitor::scheduleFocusReconcile(bool unlessPlacedByProgram) {
    // Any other reason asked for it before is kept.
    pendingReconcileUnlessPlaced_ =
        unlessPlacedByProgram && (!pendingFocusReconcileWorkItem_ || pendingReconcileUnlessPlaced_);
    if (pendingFocusReconcileWorkItem_) pendingFocusReconcileWorkItem_->cancel();
    std::weak_ptr<DragMonitor> weak = weak_from_this();
    pendingFocusReconcileWorkItem_ = mainQueue_->asyncAfter(focusReconcileDelay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->pendingFocusReconcileWorkItem_.reset();
        // The button may be up while the drop waits its turn on the queue: until the drop is done, the
        // dragged window is on its way, not out of its zone.
        if (self->isDropPending()) {
            self->scheduleFocusReconcile(self->pendingReconcileUnlessPlaced_);
            return;
        }
        if (self->pendingReconcileUnlessPlaced_) {
            const auto window = self->windowManager_->getFrontmostWindow();
            if (window && self->windowManager_->hasFrameWrittenForIt(*window)) return;
        }
        for (const auto& screen : self->screens()) self->reconcileState_(screen);
    });
}

bool DragMonitor::isDropPending() const {
    const auto& state = stateManager_->state();
    return state.is(SnapState::Case::dragging) || state.is(SnapState::Case::snapping) ||
           state.is(SnapState::Case::swapping);
}

void DragMonitor::handleActiveSpaceChanged() {
    SnapLogFolding(logCategory, "Active Space changed", SessionLogLevel::info);
    const double startedAt = mainQueue_->uptime();
    transactionOrchestrator_->desktopShown();
    stateManager_->handleActiveSpaceChanged();
    invalidateCachesForNewDragSession();
    bool converged = false;
    for (const auto& screen : screens()) {
        transactionOrchestrator_->bootstrapState(screen);
        if (isAutoTilingActive(screen)) {
            convergeTreeLayout_(screen, {},
                                LayoutTransactionOrchestrator::TreeConvergenceScope::arrivalsAndDepartures);
            converged = true;
        } else {
            transactionOrchestrator_->applyStoredAssignments(screen);
        }
    }
    if (converged) scheduleSettlePass(TreeConvergenceScope::arrivalsAndDepartures, startedAt);
}

void DragMonitor::handleApplicationActivated() {
    invalidateCachesForNewDragSession();
    // A new application's first window is seen first here: its settle interval counts from now.
    for (const auto& screen : screens())
        if (isAutoTilingActive(screen)) transactionOrchestrator_->noteWindowsSighted(screen);
    scheduleLifecycleRetile(std::string(LifecycleRetileDecision::appActivatedTrigger));
    attemptPendingMasterPromotion();
}

void DragMonitor::runPeriodicReconciliation() {
    const bool pressed = isMouseButtonPressed();
    const bool hasDrag = stateManager_->dragSession().has_value();
    // A commit state left behind returns to idle, whatever the screens' tiling.
    if (!pressed && !hasDrag) stateManager_->clearTransientInteractionState();
    const auto all = screens();
    std::vector<Screen> tiled;
    for (const auto& screen : all)
        if (isAutoTilingActive(screen)) tiled.push_back(screen);
    if (tiled.empty() || stateManager_->isEditing() || pressed || hasDrag) return;
    const double startedAt = mainQueue_->uptime();
    for (const auto& screen : tiled)
        convergeTreeLayout_(screen, {}, LayoutTransactionOrchestrator::TreeConvergenceScope::arrivalsOnly);
    scheduleSettlePass(TreeConvergenceScope::arrivalsOnly, startedAt);
}

}  // namespace quenvale
