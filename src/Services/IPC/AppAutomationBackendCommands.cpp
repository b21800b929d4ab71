// The automation commands: focus, resizing and rebalancing, presets, workspaces, floating and automatic
// tiling. Each resolves its screen and window first, so a failing selector changes nothing.
#include "Core/Layout/PresetCatalog.hpp"
#include "Core/Screen/ActiveScreenResolver.hpp"
#include "Core/State/StateManager.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/IPC/AppAutomationBackend.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/PresetStore.hpp"

namespace quenvale {

namespace automation_backend_commands {

// Used by resize for two cases: no zone was found for the window, or the zone could not be nudged.
constexpr const char* noResizableEdge = "No resizable shared edge for the focused zone";

// The enabled flag belongs to a screen, while the freeze is asked for without one. A screen can
// thus be enabled and still not count as tiled.
bool isTilingActive(const platform::Screen& screen) {
    return LayoutStorage::isAutoTilingEnabled(screen) && !LayoutStorage::isAutoTilingFrozen();
}

}  // namespace automation_backend_commands

platform::Rect AppAutomationBackend::focusedFrame(const platform::AXElement& element) const {
    auto frame = c_.windowManager->frame(element);
    if (!frame) throw AutomationBackendError::notAvailable("Focused window has no frame");
    return *frame;
}

// Looks for a neighbour among the windows of the command's target screen, measured from the frame
// of the focused or selected window. LayoutEngine::focusTarget answers with an identity, which is
// then mapped back to the element to focus.
void AppAutomationBackend::focus(LayoutEngine::Direction direction, const Selector& window) {
    const auto screen = resolveScreen(std::nullopt);
    const auto element = resolveFocusedElement(window);
    const auto frame = focusedFrame(element);

    const auto windows = c_.windowManager->visibleWindows(screen);
    std::vector<platform::AXElement> elements;
    for (const auto& w : windows) elements.push_back(w.windowElement);
    // The starting window is resolved with the same duplicates as the listed ones. Otherwise its
    // identity could differ from its own entry in the list, and it would stay among its own
    // candidates.
    const auto duplicates = WindowID::duplicateBaseWindowIDs(elements, *c_.accessibility);
    const auto chosen = WindowID::resolveForRuntime(element, duplicates, *c_.accessibility);
    std::vector<WindowID> identities;
    std::vector<std::pair<WindowID, platform::Rect>> candidates;
    for (const auto& w : windows) {
        // The starting window gets an entry here too, so that identities[i] and windows[i] mean
        // the same window in the lookup below. candidates leaves it out and cannot be indexed that
        // way.
        identities.push_back(WindowID::resolveForRuntime(w.windowElement, duplicates, *c_.accessibility));
        if (identities.back() != chosen) candidates.emplace_back(identities.back(), w.rect);
    }

    const std::string noWindow = "No window in direction " + std::string(LayoutEngine::rawValue(direction));
    const auto target = LayoutEngine::focusTarget(frame, candidates, direction);
    if (!target) throw AutomationBackendError::blocked(noWindow);
    for (size_t i = 0; i < windows.size(); ++i) {
        if (identities[i] != *target) continue;
        switch (c_.windowManager->focus(windows[i].windowElement)) {
            case WindowManager::FocusOutcome::focused:
                return;
            case WindowManager::FocusOutcome::notAnswered:
                throw AutomationBackendError::timedOut(
                    "The window manager did not take the focus request in time; the focus may still move "
                    "once "
                    "it does");
            case WindowManager::FocusOutcome::refused:
                throw AutomationBackendError::blocked("Focus request rejected by the target window");
        }
        return;
    }
    throw AutomationBackendError::blocked(noWindow);
}

void AppAutomationBackend::move(LayoutEngine::Direction, const Selector&) {
    throw AutomationBackendError::notAvailable("'move' is not backed by a public API yet");
}

// The stored assignment comes first, but counts only while its zone is still in the list.
// Otherwise the first zone that contains the window's centre is taken: a window 400 wide at x =
// 100 is judged by the point x = 300, wherever its edges lie.
std::optional<std::string> AppAutomationBackend::focusedZoneID(const Screen& screen,
                                                               const platform::AXElement& focusedElement,
                                                               const platform::Rect& focusedRect,
                                                               const std::vector<Zone>& zones) const {
    const auto key = screenKey(screen);
    const auto identity =
        WindowID::resolveForRuntime(focusedElement, visibleElements(screen), *c_.accessibility);
    if (auto assignment = orchestrator_->placements().assignment(identity, key)) {
        for (const auto& zone : zones) {
            if (zone.id == assignment->zoneID) return zone.id;
        }
    }
    const auto centre = focusedRect.center();
    for (const auto& zone : zones) {
        if (zone.rect.contains(centre)) return zone.id;
    }
    return std::nullopt;
}

// The window only tells which zone to change. The nudge is worked out on the screen's list of
// zones, and the resulting list is applied as a whole.
void AppAutomationBackend::resize(AutomationResizeAction action, double step, const Selector& window) {
    const auto screen = resolveScreen(std::nullopt);
    const auto element = resolveFocusedElement(window);
    const auto frame = focusedFrame(element);
    const auto zones = c_.layoutEngine->zones(screen);
    const auto zoneID = focusedZoneID(screen, element, frame, zones);
    if (!zoneID) throw AutomationBackendError::blocked(automation_backend_commands::noResizableEdge);
    // The sign carries the action: a step of 0.05 stays 0.05 for enlarge and becomes -0.05
    // otherwise.
    const double delta = action == AutomationResizeAction::enlarge ? step : -step;
    const auto nudged = LayoutEngine::nudgedZones(zones, *zoneID, delta);
    if (!nudged) throw AutomationBackendError::blocked(automation_backend_commands::noResizableEdge);
    if (!orchestrator_->applyResizedZones(*nudged, screen))
        throw AutomationBackendError::internalError("Resize apply failed");
}

void AppAutomationBackend::rebalance() {
    const auto screen = resolveScreen(std::nullopt);
    const auto zones = c_.layoutEngine->zones(screen);
    const auto balanced = LayoutEngine::rebalancedZones(zones);
    // Zones that are already balanced count as success, and nothing is applied.
    if (balanced == zones) return;
    if (!orchestrator_->applyResizedZones(balanced, screen))
        throw AutomationBackendError::internalError("Rebalance apply failed");
}

void AppAutomationBackend::layout(LayoutEngine::LayoutPreset preset, const Selector& screenSelector) {
    const auto screen = resolveScreen(screenSelector);
    const auto primary = orchestrator_->resolvedWindowIDForFocusedWindowOn(screen);
    stateManager_->applyPreset(preset, screen, false, primary);
}

// Steps from the screen's current preset through the order kept by the preset store. If the
// stepper offers no next preset, the command ends without an error and the layout stays as it is.
void AppAutomationBackend::cyclePreset(AutomationCycleDirection direction, const Selector& screenSelector) {
    const auto screen = resolveScreen(screenSelector);
    const auto current = orchestrator_->restorationDebugSummary(screen).currentPreset;
    const auto next = PresetCycleStepper::next(current, c_.presetStore->orderedKinds(),
                                               direction == AutomationCycleDirection::forward);
    if (!next) return;
    const auto primary = orchestrator_->resolvedWindowIDForFocusedWindowOn(screen);
    stateManager_->applyPreset(*next, screen, false, primary);
}

void AppAutomationBackend::activateWorkspace(const std::string& workspace, const Selector& screenSelector) {
    const auto screen = resolveScreen(screenSelector);
    const auto id = resolveWorkspaceID(workspace, screen);
    stateManager_->activateWorkspace(id, screen);
}

// The workspace is looked up on the command's target screen, even if the selected window is on
// another. Without a window selector the state manager finds the focused window itself, so
// resolveFocusedElement and its permission check play no part.
void AppAutomationBackend::moveNodeToWorkspace(const std::string& workspace, const Selector& window,
                                               bool follow) {
    const auto screen = resolveScreen(std::nullopt);
    const auto id = resolveWorkspaceID(workspace, screen);
    if (window) {
        const auto element = resolveWindowElement(*window);
        if (!stateManager_->moveWindow(element, id, follow))
            throw AutomationBackendError::blocked("Could not move window to " + id.rawValue);
        return;
    }
    if (!stateManager_->moveFocusedWindowToWorkspace(id, follow))
        throw AutomationBackendError::blocked("Could not move focused window to " + id.rawValue);
}

void AppAutomationBackend::toggleAutoTiling(std::optional<bool> enabled, const Selector& screenSelector) {
    const auto screen = resolveScreen(screenSelector);
    // Without a value the stored flag is flipped. A given value is taken as it is, and the steps
    // below run even if it was already set.
    const bool flag = enabled.value_or(!LayoutStorage::isAutoTilingEnabled(screen));
    // Stored before the menu is refreshed, since the refresh would otherwise show the old state.
    // Only switching on goes on to the orchestrator, and then for all screens, not just this one.
    LayoutStorage::setAutoTilingEnabled(flag, screen);
    c_.presentAutoLayoutToast(flag);
    if (flag) orchestrator_->reactivateAutoTilingOnAllScreens();
    c_.refreshMenuBarAutoTiling();
}

// Must run after setWindowFloating, so that the layout is worked out with the new floating state.
// A tiled screen converges for the windows that joined or left; another gets its stored
// assignments again.
void AppAutomationBackend::reapplyAfterFloatChange(const Screen& screen) {
    if (automation_backend_commands::isTilingActive(screen)) {
        orchestrator_->convergeTreeLayout(
            screen, {}, LayoutTransactionOrchestrator::TreeConvergenceScope::arrivalsAndDepartures);
    } else {
        orchestrator_->applyStoredAssignments(screen);
    }
}

// The screen is settled before the identity and the screen key, because both are taken from it. If
// the resolver finds no screen for the window's frame, the command's target screen is used.
void AppAutomationBackend::setFloating(bool floating, const Selector& window) {
    const auto target = resolveScreen(std::nullopt);
    const auto element = resolveFocusedElement(window);
    // A selected window on another screen floats, or is tiled again, where it holds its zone.
    const auto screen = ActiveScreenResolver::screen(c_.windowManager->frame(element), c_.screens->screens())
                            .value_or(target);
    const auto identity = WindowID::resolveForRuntime(element, visibleElements(screen), *c_.accessibility);
    orchestrator_->setWindowFloating(floating, identity, screen, screenKey(screen));
    reapplyAfterFloatChange(screen);
}

// The mode is stored even while tiling is off or frozen; the layout is reset at once only if
// tiling is active.
void AppAutomationBackend::setLayoutMode(LayoutEngine::AutoTilingLayout mode,
                                         const Selector& screenSelector) {
    const auto screen = resolveScreen(screenSelector);
    LayoutStorage::setAutoTilingLayout(mode, screen);
    if (automation_backend_commands::isTilingActive(screen)) orchestrator_->resetAutoTiling(screen);
}

}  // namespace quenvale
