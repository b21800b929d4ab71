// The keyboard actions on workspaces and layouts: workspace switching and sending, preset cycling, the
// preset picker, the automatic-tiling switch, and their feedback.
#include <algorithm>
#include <utility>

#include "Core/Layout/PresetCatalog.hpp"
#include "Core/State/StateManager.hpp"
#include "Features/MenuBar/MenuBarSettingsStore.hpp"
#include "Features/Shortcuts/ShortcutMonitor.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/PresetStore.hpp"

namespace quenvale {

namespace shortcut_layout_actions {

// Carries out the keyboard actions on workspaces and layouts through the state manager, the
// transaction orchestrator and the overlays. A workspace action resolves its target screen, runs,
// judges its success from a returned value or by reading the active workspace back, and then shows
// feedback, with a beep on failure. Global actions pass through one switch that also leads to the
// focus, resize, rebalance and float handlers. Preset cycling and the picker both start from the
// screen under the mouse, each with its own fallback. Cycling also remembers the last preset it
// gave each screen, so that the next press steps on from there.
struct WorkspaceActionPlan {
    std::string label;
    std::optional<WorkspaceID> workspace;  // the workspace activated or sent to by number
};

// Gives the feedback label for an action and, for the six numbered ones, the workspace meant.
// handleWorkspaceAction dereferences the workspace for exactly those six, so a new numbered action
// has to be added in both switches with its ID filled in.
WorkspaceActionPlan plan(ShortcutManager::WorkspaceAction action) {
    using A = ShortcutManager::WorkspaceAction;
    switch (action) {
        case A::activate1:
            return {"Espace E1", WorkspaceID("workspace-1")};
        case A::activate2:
            return {"Espace E2", WorkspaceID("workspace-2")};
        case A::activate3:
            return {"Espace E3", WorkspaceID("workspace-3")};
        case A::sendTo1:
            return {"Envoyer vers E1", WorkspaceID("workspace-1")};
        case A::sendTo2:
            return {"Envoyer vers E2", WorkspaceID("workspace-2")};
        case A::sendTo3:
            return {"Envoyer vers E3", WorkspaceID("workspace-3")};
        case A::sendToNext:
            return {"Envoyer vers espace suivant", std::nullopt};
        case A::sendToPrevious:
            return {"Envoyer vers espace précédent", std::nullopt};
        case A::previous:
            return {"Espace précédent", std::nullopt};
        case A::next:
            return {"Espace suivant", std::nullopt};
        case A::memorizeCurrent:
            return {"Disposition mémorisée", std::nullopt};
    }
    // Reached only by a value outside the listed enumerators. Leaving out a default case lets the
    // compiler warn when an enumerator is added without a label.
    return {"", std::nullopt};
}

}  // namespace shortcut_layout_actions

// Without a target screen nothing runs and there is neither feedback nor beep, as the feedback
// itself needs a screen to be shown on.
void ShortcutMonitor::handleWorkspaceAction(WorkspaceAction action) {
    using A = WorkspaceAction;
    const auto screen = commandTargetScreen();
    if (!screen) return;
    const ScreenID key = screenKey(*screen);
    // Asks the orchestrator afresh at each call, so that the same lambda gives the state before
    // and after the action.
    auto activeID = [&]() -> std::optional<WorkspaceID> {
        if (auto active = transactionOrchestrator->activeWorkspace(key)) return active->id;
        return std::nullopt;
    };
    // Has to be read before the switch below: previous and next are judged by comparing against
    // it.
    const auto before = activeID();
    const auto plan = shortcut_layout_actions::plan(action);

    bool success = false;
    switch (action) {
        case A::activate1:
        case A::activate2:
        case A::activate3:
            stateManager->activateWorkspace(*plan.workspace, *screen);
            // Success means that the wanted workspace is active afterwards, not that something
            // changed. Asking for E2 while E2 is already active therefore counts as success.
            success = activeID() == plan.workspace;
            break;
        case A::sendTo1:
        case A::sendTo2:
        case A::sendTo3:
            success = moveFocusedWindow(*plan.workspace);
            break;
        case A::sendToNext:
            success = moveFocusedWindowToAdjacentWorkspace(WorkspaceCycleDirection::next);
            break;
        case A::sendToPrevious:
            success = moveFocusedWindowToAdjacentWorkspace(WorkspaceCycleDirection::previous);
            break;
        case A::previous:
        case A::next:
            stateManager->cycleWorkspace(*screen, action == A::next ? WorkspaceCycleDirection::next
                                                                    : WorkspaceCycleDirection::previous);
            // Here only a change counts. A cycle that ends on the workspace it started from is
            // reported as a failure and beeps.
            success = activeID() != before;
            break;
        case A::memorizeCurrent:
            success = stateManager->assignCurrentPresetToActiveWorkspace(*screen);
            break;
    }
    // Shown after the action has run, so the zones drawn with the label are read once the
    // workspace has been switched.
    showWorkspaceFeedback(plan.label, success, *screen);
    if (!success) beep();
}

// Returns false without permission, without a focused window, or when the state manager reports
// that the move failed. The caller turns all three into the same failure feedback.
bool ShortcutMonitor::moveFocusedWindow(const WorkspaceID& workspace) {
    if (!hasPermission()) return false;
    const auto window = focusedWindow();
    return window && stateManager->moveWindow(*window, workspace, true);
}

// Looks up the screen's workspaces and the active one, then hands the neighbour to
// moveFocusedWindow. The active workspace is only the point counted from; nothing here activates
// the target.
bool ShortcutMonitor::moveFocusedWindowToAdjacentWorkspace(WorkspaceCycleDirection direction) {
    const auto screen = commandTargetScreen();
    if (!screen) return false;
    const ScreenID key = screenKey(*screen);
    const auto workspaces = transactionOrchestrator->workspaces(key);
    std::optional<WorkspaceID> active;
    if (auto summary = transactionOrchestrator->activeWorkspace(key)) active = summary->id;
    const auto target = adjacentWorkspaceID(workspaces, active, direction);
    if (!target) return false;
    return moveFocusedWindow(*target);
}

// Neighbours follow the order of the given list and wrap at both ends. An active ID that is absent
// or not in the list counts as the first entry, so next then gives the second workspace.
std::optional<WorkspaceID> ShortcutMonitor::adjacentWorkspaceID(
    const std::vector<WorkspaceSummary>& workspaces, const std::optional<WorkspaceID>& activeID,
    WorkspaceCycleDirection direction) {
    // Also keeps the modulo below from dividing by zero.
    if (workspaces.empty()) return std::nullopt;
    const size_t n = workspaces.size();
    size_t index = 0;
    if (activeID) {
        const auto it = std::find_if(workspaces.begin(), workspaces.end(),
                                     [&](const WorkspaceSummary& w) { return w.id == *activeID; });
        if (it != workspaces.end()) index = static_cast<size_t>(it - workspaces.begin());
    }
    // With three workspaces, next from index 2 gives (2 + 1) % 3 = 0 and previous from index 0
    // gives (0 + 3 - 1) % 3 = 2. Adding n before subtracting keeps the unsigned value from
    // wrapping below zero. With a single workspace the target is that workspace itself.
    const size_t target = direction == WorkspaceCycleDirection::next ? (index + 1) % n : (index + n - 1) % n;
    return workspaces[target].id;
}

void ShortcutMonitor::handleGlobalAction(GlobalAction action) {
    switch (action) {
        case GlobalAction::cyclePresetForward:
        case GlobalAction::cyclePresetBackward:
            return cyclePreset(action);
        case GlobalAction::toggleAutoTiling: {
            // The menu's switch: its change handler stores the flag, shows the toast and resets tiling.
            auto store = settingsStore_ ? settingsStore_ : MenuBarSettingsStore::shared();
            // The new value is the opposite of what the store holds now, so the shortcut and the
            // menu's switch work on the same flag.
            const bool enabled = !store->isAutoTilingEnabled();
            store->setAutoTilingEnabled(enabled);
            SnapLog(logCategory, "Auto Layout toggled enabled=" + std::string(enabled ? "true" : "false"),
                    SessionLogLevel::info);
            return;
        }
        case GlobalAction::openLayoutPicker:
            return presentPresetPicker();
        case GlobalAction::focusLeft:
        case GlobalAction::focusRight:
        case GlobalAction::focusUp:
        case GlobalAction::focusDown:
            // The dereference relies on focusDirection returning a direction for each of the four
            // focus actions above.
            return handleFocusAction(*ShortcutManager::focusDirection(action));
        case GlobalAction::resizeEnlarge:
            return handleResizeAction(true);
        case GlobalAction::resizeShrink:
            return handleResizeAction(false);
        case GlobalAction::rebalance:
            return handleRebalanceAction();
        case GlobalAction::toggleFloat:
            return handleToggleFloatAction();
    }
}

// Can be empty, so the callers bring their own fallback: cyclePreset takes the command target, the
// picker the main screen.
std::optional<ShortcutMonitor::Screen> ShortcutMonitor::screenContainingMouseCursor() const {
    return ActiveScreenResolver::screen(screens_.mouseLocation(), screens_.screens());
}

// Steps from the preset last cycled to on this screen or, if there is none, from the one the
// orchestrator reports as current. The starting point may still be empty and is passed on to the
// stepper as such.
std::optional<ShortcutMonitor::LayoutPreset> ShortcutMonitor::nextPreset(GlobalAction action,
                                                                         const Screen& screen) {
    // With other actions ruled out here, the comparison in the last statement can only mean
    // forward or backward.
    if (action != GlobalAction::cyclePresetForward && action != GlobalAction::cyclePresetBackward)
        return std::nullopt;
    std::optional<LayoutPreset> current;
    // Uses find rather than operator[], which would insert a default preset for a screen that has
    // not been cycled yet and hide the fallback.
    if (const auto it = lastCycledPresetByScreenID_.find(screenKey(screen));
        it != lastCycledPresetByScreenID_.end()) {
        current = it->second;
    } else {
        current = transactionOrchestrator->restorationDebugSummary(screen).currentPreset;
    }
    return PresetCycleStepper::next(current, PresetStore::shared()->orderedKinds(),
                                    action == GlobalAction::cyclePresetForward);
}

void ShortcutMonitor::cyclePreset(GlobalAction action) {
    auto screen = screenContainingMouseCursor();
    if (!screen) screen = commandTargetScreen();
    if (!screen) return;
    const auto preset = nextPreset(action, *screen);
    if (!preset) return;
    // Keyed by screen, so two screens cycle independently. This entry is what nextPreset starts
    // from at the next press.
    lastCycledPresetByScreenID_[screenKey(*screen)] = *preset;
    stateManager->applyPreset(*preset, *screen, false, std::nullopt);
    showPresetFeedback(*preset, *screen);
}

// Works as a toggle. The visibility test comes before the editing and permission checks, so an
// open picker can be closed even when those checks would refuse to open one.
void ShortcutMonitor::presentPresetPicker() {
    if (overlays_.isPresetPickerVisible && overlays_.isPresetPickerVisible()) {
        if (overlays_.hidePresetPicker) overlays_.hidePresetPicker();
        return;
    }
    if (stateManager->isEditing()) {
        SnapLog(logCategory, "Sélecteur preset ignoré: éditeur de layout actif", SessionLogLevel::warn);
        return beep();
    }
    if (!hasPermission()) {
        SnapLog(logCategory, "Sélecteur preset ignoré: permissions d'accessibilité absentes.",
                SessionLogLevel::warn);
        return beep();
    }
    // Tries the screen under the mouse, then the main screen, then the first one listed. Only when
    // there is no screen at all does the action end, with a log entry.
    auto screen = screenContainingMouseCursor();
    if (!screen) screen = screens_.mainScreen();
    if (!screen) {
        const auto all = screens_.screens();
        if (!all.empty()) screen = all.front();
    }
    if (!screen) {
        SnapLog(logCategory, "Sélecteur preset ignoré: écran cible indisponible", SessionLogLevel::warn);
        return;
    }

    // The handlers below may be kept with the request for longer than the monitor lives. A weak
    // pointer lets them do nothing in that case, and avoids keeping the monitor alive through the
    // picker.
    std::weak_ptr<ShortcutMonitor> weak = weak_from_this();
    // Copied into each handler, so a choice applies to the screen the picker was opened for even
    // if the mouse has moved to another one since.
    const Screen target = *screen;
    PresetPickerRequest request;
    request.screen = target;
    request.activePreset = transactionOrchestrator->restorationDebugSummary(target).currentPreset;
    // The groups are fetched each time the provider is called, so a rename or removal can show up
    // while the picker is open. The active preset above is read once, at opening.
    request.snapGroupsProvider = [weak, target]() -> std::vector<SnapGroupSummary> {
        auto self = weak.lock();
        if (!self) return {};
        return self->transactionOrchestrator->snapGroupSummaries(self->screenKey(target));
    };
    request.onSelect = [weak, target](LayoutPreset preset) {
        auto self = weak.lock();
        if (!self) return;
        // Hiding the picker may release this handler with its request: nothing captured is read after it.
        const Screen screen = target;
        if (self->overlays_.hidePresetPicker) self->overlays_.hidePresetPicker();
        // The window focused on the target screen is passed along as the primary one, whereas
        // cyclePreset passes none.
        const auto primary = self->transactionOrchestrator->resolvedWindowIDForFocusedWindowOn(screen);
        self->stateManager->applyPreset(preset, screen, false, primary);
        self->showPresetFeedback(preset, screen);
    };
    request.onSelectGroup = [weak, target](const std::string& groupID) {
        if (auto self = weak.lock()) (void)self->transactionOrchestrator->restoreSnapGroup(groupID, target);
    };
    // The handler receives the group ID first, but renameSnapGroup takes the name first. Both are
    // strings, so swapping them would still compile.
    request.onRenameGroup = [weak, target](const std::string& groupID, const std::string& name) {
        if (auto self = weak.lock())
            (void)self->transactionOrchestrator->renameSnapGroup(name, groupID, target);
    };
    request.onRemoveGroup = [weak, target](const std::string& groupID) {
        if (auto self = weak.lock()) (void)self->transactionOrchestrator->removeSnapGroup(groupID, target);
    };
    if (overlays_.showPresetPicker) overlays_.showPresetPicker(request);
}

// The zones are computed from the preset itself and not from the screen's current layout, so the
// drawing matches the title whatever state the layout is in.
void ShortcutMonitor::showPresetFeedback(LayoutPreset preset, const Screen& screen) {
    presentFeedback({screen, LayoutEngine::zones(preset, screen), std::string(LayoutEngine::title(preset))},
                    presetFeedbackSeconds);
}

// Reads for example "Espace E2 appliqué" on success and "Échec: Espace E2" on failure. The zones
// are those the layout engine holds for the screen now.
void ShortcutMonitor::showWorkspaceFeedback(const std::string& label, bool success, const Screen& screen) {
    presentFeedback({screen, layoutEngine_.zones(screen), success ? label + " appliqué" : "Échec: " + label},
                    workspaceFeedbackSeconds);
}

}  // namespace quenvale
