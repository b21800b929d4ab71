// The state machine's requests bound to the layout-transaction orchestrator. Its transactions run to
// their end inside the call, so each completes before it returns.
#include "Core/State/StateManager.hpp"

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"

namespace quenvale {

// Builds the set of callbacks through which the state machine reaches the layout orchestrator.
// Each callback holds its own shared pointer, so the orchestrator lives at least as long as the
// last of them; the pointer is used unchecked and must not be null. The two transaction callbacks
// catch what the orchestrator throws and pass it to the completion, while the others let
// exceptions travel to the caller. A completion runs on the caller's stack before the callback
// returns, so state it reads must be in place before the call.
StateManager::Orchestration StateManager::Orchestration::bound(
    std::shared_ptr<LayoutTransactionOrchestrator> orchestrator) {
    Orchestration o;
    o.executeTransaction = [orchestrator](const LayoutMutationIntent& intent, const ScreenID& screenID,
                                          const Screen& screen, const platform::Task& task, Completion done) {
        // Stays null on success, which is how the completions tell the two outcomes apart.
        std::exception_ptr error;
        try {
            orchestrator->executeTransaction(intent, screenID, screen, task);
        } catch (...) {
            error = std::current_exception();
        }
        // Called outside the try block, so an exception from the completion is not taken for a
        // failed transaction and can't cause a second call.
        done(error);
    };
    o.executeResizeZonesTransaction = [orchestrator](const std::vector<Zone>& zones,
                                                     const std::optional<std::vector<Zone>>& currentZones,
                                                     const ScreenID& screenID, const Screen& screen,
                                                     const platform::Task& task, Completion done) {
        std::exception_ptr error;
        try {
            orchestrator->executeResizeZonesTransaction(zones, currentZones, screenID, screen, task);
        } catch (...) {
            error = std::current_exception();
        }
        done(error);
    };
    o.reconcileState = [orchestrator](const Screen& screen) { orchestrator->reconcileState(screen); };
    o.bootstrapState = [orchestrator](const Screen& screen) { orchestrator->bootstrapState(screen); };
    o.applyStoredAssignments = [orchestrator](const Screen& screen, const ScreenID& screenID) {
        // The window snapshots are taken at each call, not when the callback is bound, so the
        // assignments meet the windows present at that moment.
        orchestrator->applyStoredAssignments(screen, screenID,
                                             orchestrator->orderedVisibleWindowSnapshots(screen, screenID));
    };
    o.resnapAssignedWindows = [orchestrator](const std::set<std::string>& zoneIDs, const Screen& screen) {
        orchestrator->resnapAssignedWindows(zoneIDs, screen);
    };
    o.recordManualPresetSelection = [orchestrator](LayoutPreset preset,
                                                   const ScreenID& screenID) -> std::function<void()> {
        // The record returns what it replaced, and the closure keeps that value for the undo. The
        // caller runs the closure only if the preset then fails to apply.
        const auto replaced = orchestrator->recordManualPresetSelection(preset, screenID);
        return [orchestrator, replaced, screenID] {
            orchestrator->revertManualPresetSelection(replaced, screenID);
        };
    };
    o.clearScreenRuleSessionState = [orchestrator](const ScreenID& screenID) {
        orchestrator->clearScreenRuleSessionState(screenID);
    };
    o.cycleWorkspace = [orchestrator](const Screen& screen, WorkspaceCycleDirection direction) {
        // Only whether the cycle produced a result is passed on; the caller uses that to decide on
        // a refresh.
        return orchestrator->cycleWorkspace(screen, direction).has_value();
    };
    o.activateWorkspace = [orchestrator](const WorkspaceID& workspace, const Screen& screen) {
        return orchestrator->activateWorkspace(workspace, screen);
    };
    o.moveWindow = [orchestrator](const platform::AXElement& window, const WorkspaceID& workspace,
                                  bool followSwitch) {
        return orchestrator->moveWindow(window, workspace, followSwitch);
    };
    o.lockCurrentPreset = [orchestrator](const Screen& screen) {
        return orchestrator->lockCurrentPreset(screen);
    };
    o.assignCurrentPresetToActiveWorkspace = [orchestrator](const Screen& screen) {
        return orchestrator->assignCurrentPresetToActiveWorkspace(screen);
    };
    return o;
}

}  // namespace quenvale
