// Presets, workspaces and screen modes changed from outside the editor, and opening the editor: each
// runs through the orchestrator and then shows the new zones in an editor open on that screen.
#include "Core/State/StateManager.hpp"

#include <exception>

#include "Platform/NotificationCenter.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/RuntimeNotifications.hpp"
#include "Services/Logging/SnapLog.hpp"

namespace quenvale {

// Carries out preset, workspace and screen-mode requests through the orchestration callbacks, then
// brings an editor open on the same screen up to date. A preset runs in a task: the screen is
// bootstrapped, the choice recorded, the transaction run, and the completion either undoes the
// choice or shows the new zones and posts a notification. Workspace and mode requests run within
// the call. Their refresh reloads the zones after a workspace change or window move, and otherwise
// only renews the session token, which makes editing work already under way stale.
std::string StateManager::errorDescription(const std::exception_ptr& error) {
    try {
        // Rethrowing is the only way to see what an exception_ptr holds. A null pointer must not
        // get here, as rethrowing one is undefined; callers test the error first.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Applies a preset to a screen whether or not an editor is open there. The screen's key is
// computed once, before the task starts, so the recorded choice, the transaction, a possible undo
// and the notification all name the same screen and Space.
void StateManager::applyPreset(LayoutPreset preset, const Screen& screen, bool exitEditingAfterApplying,
                               const std::optional<WindowID>& primaryWindowID) {
    const ScreenID screenID = screenIdentifier(screen);
    startTask([preset, screen, screenID, exitEditingAfterApplying, primaryWindowID](
                  const std::shared_ptr<StateManager>& self, const platform::Task& task) {
        self->orchestration.bootstrapState(screen);
        // Recorded before the transaction, so no rule preset takes the screen meanwhile; put back on failure.
        auto revertSelection = self->orchestration.recordManualPresetSelection(preset, screenID);
        const LayoutMutationIntent intent =
            primaryWindowID ? LayoutMutationIntent::applyPresetWithPrimary(preset, *primaryWindowID)
                            : LayoutMutationIntent::applyPreset(preset);
        self->orchestration.executeTransaction(
            intent, screenID, screen, task,
            [self, preset, screen, screenID, exitEditingAfterApplying,
             revertSelection = std::move(revertSelection)](std::exception_ptr error) {
                if (error) {
                    // Tested because calling an empty std::function throws, which would skip the
                    // recovery below.
                    if (revertSelection) revertSelection();
                    SnapLog(logCategory,
                            "Transaction applyPreset failed screen=" + screen.localizedName +
                                " preset=" + std::string(LayoutEngine::title(preset)) +
                                " error=" + errorDescription(error),
                            SessionLogLevel::error);
                    // The editor stays open on this path, whatever the caller asked.
                    self->recoverEditingSessionAfterTransactionFailure(screen);
                    return;
                }
                // The zones are read after the transaction, so the editor gets the new layout.
                // With no editor on this screen the call does nothing, and the notification still
                // goes out.
                self->finalizePresetApplication(self->layoutEngine_.zones(screen), screen,
                                                exitEditingAfterApplying);
                // Named with its screen: the keyboard and the picker act on the screen under the pointer,
                // which need not be the one in front.
                self->notifications_.post(
                    NotificationName::quenvaleActivePresetDidChange, nullptr,
                    {{NotificationName::valueKey, std::string(LayoutEngine::rawValue(preset))},
                     {NotificationName::screenIDKey, screenID.rawValue}});
            });
    });
}

void StateManager::finalizePresetApplication(const std::vector<Zone>& zones, const Screen& screen,
                                             bool exitEditingAfterApplying) {
    auto session = editSessionOn(screen);
    if (!session) return;
    if (exitEditingAfterApplying) {
        transition(SnapState::idle());
        return;
    }
    session->zones = zones;
    // Selection, hover and anchor name zones of the former layout, so they are cleared along with
    // it.
    session->selectedZoneIDs.clear();
    session->hoveredZoneID.reset();
    session->anchorZoneID.reset();
    transition(SnapState::editing(std::move(*session)));
}

// Takes the screen from the session itself; with no open session the request is dropped.
void StateManager::applyPresetToActiveEditingSession(LayoutPreset preset, bool exitEditingAfterApplying) {
    if (const EditSession* session = state_.editSession())
        applyPreset(preset, session->screen, exitEditingAfterApplying, std::nullopt);
}

// Starts from a new session with no selection, hover or anchor. The application is brought forward
// only if the transition is accepted, so a refused one doesn't take the focus.
void StateManager::enterEditing(const Screen& screen) {
    EditSession session;
    session.screen = screen;
    session.zones = layoutEngine_.zones(screen);
    session.refreshToken = platform::Uuid::random();
    if (transition(SnapState::editing(std::move(session)))) activateApplication_();
}

void StateManager::clearScreenSessionMode(const Screen& screen) {
    orchestration.clearScreenRuleSessionState(screenIdentifier(screen));
    refreshEditingSession(screen, false);
}

void StateManager::cycleWorkspace(const Screen& screen, WorkspaceCycleDirection direction) {
    // The zones are reloaded because the workspace now active may have another layout; when the
    // cycle yields nothing, the session is left alone.
    if (orchestration.cycleWorkspace(screen, direction)) refreshEditingSession(screen, true);
}

bool StateManager::activateWorkspace(const WorkspaceID& workspace, const Screen& screen) {
    const bool activated = orchestration.activateWorkspace(workspace, screen);
    if (activated) refreshEditingSession(screen, true);
    return activated;
}

// Locking keeps the zones on show, so they are not reloaded.
void StateManager::lockCurrentPresetAsScreenMode(const Screen& screen) {
    if (orchestration.lockCurrentPreset(screen)) refreshEditingSession(screen, false);
}

bool StateManager::assignCurrentPresetToActiveWorkspace(const Screen& screen) {
    if (!orchestration.assignCurrentPresetToActiveWorkspace(screen)) return false;
    refreshEditingSession(screen, false);
    return true;
}

// The result tells only whether the window moved. It stays true when the window's frame or screen
// can't be found afterwards; just the editor refresh is skipped then.
bool StateManager::moveWindow(const platform::AXElement& window, const WorkspaceID& workspace,
                              bool followSwitch) {
    if (!orchestration.moveWindow(window, workspace, followSwitch)) return false;
    // The window may have left the screen it was read on; refresh the editor of where it is now.
    if (auto frame = windowManager_->currentFrame(window)) {
        if (auto screen = screenForWindowFrame_(*frame)) refreshEditingSession(*screen, true);
    }
    return true;
}

// Permission is checked before the focused window is asked for. False can mean no permission, no
// focused window or a refused move.
bool StateManager::moveFocusedWindowToWorkspace(const WorkspaceID& workspace, bool followSwitch) {
    if (!windowManager_->checkAccessibilityPermissions()) return false;
    auto focused = windowManager_->getFocusedWindow();
    if (!focused) return false;
    return moveWindow(*focused, workspace, followSwitch);
}

}  // namespace quenvale
