// Keeping the interaction on its screen when displays change, and ending it when the Space changes.
#include "Core/State/StateManager.hpp"

#include <algorithm>

#include "Services/Logging/SnapLog.hpp"

namespace quenvale {

// Keeps a drag or an edit alive across display changes by finding its screen again in the new
// list, and ends it when the screen is gone. Screens are matched by screenIdentifier, and the
// entry from the new list replaces the session's old copy, with zones reloaded for it. A lost
// screen or an interrupted commit is logged, reported as an incident and followed by idle. A Space
// change ends the interaction without looking for a screen.
std::optional<platform::Screen> StateManager::resolvedScreen(const Screen& screen,
                                                             const std::vector<Screen>& screens) const {
    const ScreenID key = screenIdentifier(screen);
    for (const auto& candidate : screens) {
        if (screenIdentifier(candidate) == key) return candidate;
    }
    return std::nullopt;
}

// Gives name=identifier pairs joined by semicolons, such as "A=1; B=2"; an empty list gives an
// empty text.
std::string StateManager::screenListDescription(const std::vector<Screen>& screens) const {
    std::string text;
    for (const auto& screen : screens) {
        if (!text.empty()) text += "; ";
        text += screen.localizedName + "=" + screenIdentifier(screen).rawValue;
    }
    return text;
}

void StateManager::handleScreenConfigurationChanged(const std::vector<Screen>& activeScreens) {
    const std::string screenList = screenListDescription(activeScreens);
    // Described before the switch below, so the log and the incident show the state that was
    // interrupted, not the idle one that follows.
    const std::string before = stateSummary(state_);
    SnapLog(logCategory, "handleScreenConfigurationChanged state=" + before + " activeScreens=" + screenList,
            SessionLogLevel::info);
    const std::vector<std::string> details{"state=" + before, "activeScreens=" + screenList};
    auto reportLoss = [&](const std::string& warning, const std::string& summary) {
        SnapLog(logCategory, warning, SessionLogLevel::warn);
        SnapIncident(logCategory, summary, std::nullopt, std::span<const std::string>(details));
    };

    switch (state_.kind()) {
        case SnapState::Case::dragging: {
            // A copy, because the transition replaces the session held in state_.
            DragSession session = *state_.dragSession();
            if (auto screen = resolvedScreen(session.screen, activeScreens)) {
                session.screen = *screen;
                session.zones = layoutEngine_.zones(*screen);
                // Hover, previews and commit intent were worked out for the former zones, so the
                // drag goes on with no target.
                session.hoveredZoneID.reset();
                session.dynamicPreview.reset();
                session.mergePreview.reset();
                session.hudPresentation.reset();
                session.commitIntent.reset();
                session.isHUDVisible = false;
                transition(SnapState::dragging(std::move(session)));
            } else {
                reportLoss("drag session screen disappeared, returning to idle",
                           "drag session screen disappeared");
                transition(SnapState::idle());
            }
            break;
        }
        case SnapState::Case::editing: {
            const EditSession old = *state_.editSession();
            if (auto screen = resolvedScreen(old.screen, activeScreens)) {
                // Built from empty, so only IDs that still exist are carried over. With A and B
                // selected and the new zones B and C, the selection becomes B, and a hover on A is
                // dropped.
                EditSession session;
                session.screen = *screen;
                session.zones = layoutEngine_.zones(*screen);
                std::set<std::string> ids;
                for (const auto& zone : session.zones) ids.insert(zone.id);
                for (const auto& id : old.selectedZoneIDs) {
                    if (ids.contains(id)) session.selectedZoneIDs.insert(id);
                }
                if (old.hoveredZoneID && ids.contains(*old.hoveredZoneID))
                    session.hoveredZoneID = old.hoveredZoneID;
                if (old.anchorZoneID && ids.contains(*old.anchorZoneID))
                    session.anchorZoneID = old.anchorZoneID;
                // The new token makes editor tasks begun before the display change stale, so their
                // outcomes can't alter the rebuilt session.
                session.refreshToken = platform::Uuid::random();
                transition(SnapState::editing(std::move(session)));
            } else {
                reportLoss("editing session screen disappeared, returning to idle",
                           "editing session screen disappeared");
                // Goes through cancelEditing rather than straight to idle, so the pending save,
                // its timer and the editor's window animations stop too.
                cancelEditing("screen-disappeared");
            }
            break;
        }
        case SnapState::Case::snapping:
        case SnapState::Case::swapping:
            // The commit already running goes on; only the interaction ends.
            reportLoss("commit session interrupted by screen configuration change, returning to idle",
                       "commit session interrupted by screen configuration change");
            transition(SnapState::idle());
            break;
        case SnapState::Case::idle:
            break;
    }
}

// Ends the interaction because the session's screen key belongs to the Space it started on. An
// editor is closed through cancelEditing, so unsaved edits are dropped.
void StateManager::handleActiveSpaceChanged() {
    switch (state_.kind()) {
        case SnapState::Case::editing:
            SnapLog(logCategory, "handleActiveSpaceChanged cancels editing session", SessionLogLevel::warn);
            cancelEditing("active-space-changed");
            break;
        case SnapState::Case::idle:
            SnapLogFolding(logCategory, "handleActiveSpaceChanged while idle", SessionLogLevel::info);
            break;
        // Takes in dragging, snapping and swapping, which have no pending save to drop and go
        // straight to idle.
        default:
            SnapLog(logCategory, "handleActiveSpaceChanged reset state=" + stateSummary(state_),
                    SessionLogLevel::info);
            transition(SnapState::idle());
            break;
    }
}

}  // namespace quenvale
