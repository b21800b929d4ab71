// What all editing work shares: the stale guard and its line, rebuilding an open session after its
// zones changed, the recovery after a failed transaction, and dropping the pending save.
#include "Core/State/StateManager.hpp"

#include <algorithm>
#include <cctype>

#include "Services/Logging/SnapLog.hpp"

namespace quenvale {

bool StateManager::isEditingSessionCurrent(const ScreenID& startedOn,
                                           const platform::Uuid& refreshToken) const {
    const EditSession* session = state_.editSession();
    // The key carries the screen's Space, so a Space switch alone makes the session stale.
    return session && session->refreshToken == refreshToken && screenIdentifier(session->screen) == startedOn;
}

void StateManager::logStaleEditingTransactionIgnored(std::string_view operation, const Screen& screen,
                                                     const platform::Uuid& expectedRefreshToken) const {
    std::string token = expectedRefreshToken.uuidString();
    std::transform(token.begin(), token.end(), token.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    SnapLog(logCategory,
            "stale editing transaction callback ignored operation=" + std::string(operation) + " screen=" +
                screen.localizedName + " expectedRefreshToken=" + token + " state=" + stateSummary(state_),
            SessionLogLevel::warn);
}

void StateManager::recoverEditingSessionAfterTransactionFailure(const Screen& screen) {
    orchestration.reconcileState(screen);
    orchestration.applyStoredAssignments(screen, screenIdentifier(screen));
    refreshEditingSession(screen, true);
}

void StateManager::refreshEditingSession(const Screen& screen, bool reloadZones) {
    auto session = editSessionOn(screen);
    if (!session) return;
    if (reloadZones) session->zones = layoutEngine_.zones(screen);
    // Selection, hover and anchor stay, even when the reloaded zones no longer hold them.
    session->refreshToken = platform::Uuid::random();
    transition(SnapState::editing(std::move(*session)));
}

void StateManager::cancelPendingEditingOperations() {
    editingCommitTimeoutWorkItem_.cancel();
    editingCommitTimeoutWorkItem_ = {};
    editingCommitTask_.cancel();
    editingCommitTask_ = {};
}

}  // namespace quenvale
