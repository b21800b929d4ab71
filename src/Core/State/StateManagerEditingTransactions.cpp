// The grid editor's asynchronous work: split, merge, resize and layout commits, Save with its time-out,
// and cancellation. Every outcome is applied only while the session it started from is still current.
#include "Core/State/StateManager.hpp"

#include <algorithm>
#include <cmath>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/SnapLog.hpp"

namespace quenvale {

namespace state_manager_editing_transactions {

// Top edges closer than this count as one row.
constexpr double readingOrderRowTolerance = 8;

// A direction other than vertical becomes horizontal, so a value added to
// LayoutEngine::SplitDirection would come out as horizontal with no compile error.
LayoutTransactionSplitDirection transactionDirection(LayoutEngine::SplitDirection direction) {
    return direction == LayoutEngine::SplitDirection::vertical ? LayoutTransactionSplitDirection::vertical
                                                               : LayoutTransactionSplitDirection::horizontal;
}

}  // namespace state_manager_editing_transactions

// Copies by value what an editor task needs, because the session inside state_ can be replaced
// before the task or its completion runs. screenID and refreshToken are the pair that
// isEditingSessionCurrent later compares with the live session. The initialisers are positional,
// so their order must follow the fields of EditingCapture.
StateManager::EditingCapture StateManager::captureEditing(const EditSession& session) const {
    return {session.screen,        screenIdentifier(session.screen),
            session.refreshToken,  session.selectedZoneIDs,
            session.hoveredZoneID, session.zones};
}

// ---- Split and merge ----

std::string StateManager::zoneIDAfterPass(const std::string& zoneID, const EditingCapture& capture) const {
    // With no orchestrator there is nothing to translate the ID with, so the shown one is kept.
    if (!transactionOrchestrator) return zoneID;
    // The zones are read afresh from the layout engine, not from the capture. Callers must
    // therefore run reconcileState or bootstrapState first, or the lookup works on the zones from
    // before that pass.
    const auto zone =
        transactionOrchestrator->zoneNamed(layoutEngine_.zones(capture.screen), zoneID, capture.screenID);
    // An ID without a match goes on unchanged, so the transaction is still asked about the zone
    // the user saw.
    return zone ? zone->id : zoneID;
}

// Checks the request at once against the zones on show, then does the split in an editor task
// against the zones as they stand after reconciliation. Without a session, or with an ID the
// session doesn't hold, nothing happens. Success moves the selection through
// refreshEditingSelectionAfterSplit; failure reloads the session from the stored layout.
void StateManager::splitZone(const std::string& zoneID, LayoutEngine::SplitDirection direction) {
    const EditSession* session = state_.editSession();
    if (!session) return;
    const auto zone = std::find_if(session->zones.begin(), session->zones.end(),
                                   [&](const Zone& z) { return z.id == zoneID; });
    if (zone == session->zones.end()) return;
    const auto splitDirection = state_manager_editing_transactions::transactionDirection(direction);
    // Lets the size check run without a transactionOrchestrator, measuring windows with the layout
    // engine. This planner is a local that captures the bare this pointer, so neither it nor the
    // planner reference may be carried into the task below.
    const LayoutTransactionCoordinator ownPlanner(
        [this](const Zone& z, const std::vector<Zone>& zones, const Screen& screen) {
            return layoutEngine_.snappedWindowRect(z, zones, screen);
        });
    const LayoutTransactionCoordinator& planner =
        transactionOrchestrator ? transactionOrchestrator->coordinator() : ownPlanner;
    if (!planner.canSplit(*zone, splitDirection, session->zones, session->screen)) {
        SnapLog(logCategory,
                "splitZone refusée - zone trop petite pour deux fenêtres zone=" + zoneID + " direction=" +
                    (direction == LayoutEngine::SplitDirection::vertical ? "vertical" : "horizontal"),
                SessionLogLevel::warn);
        return;
    }
    // From here on the work uses the capture: session and zone point into state_ and are good only
    // until the next transition.
    const EditingCapture capture = captureEditing(*session);
    startEditorTask([capture, shownZoneID = zoneID, splitDirection](const std::shared_ptr<StateManager>& self,
                                                                    const platform::Task& task) {
        // Reconciling may change the zones, so the ID is translated after it. The translated ID
        // then serves both the intent and the selection refresh.
        self->orchestration.reconcileState(capture.screen);
        const std::string zoneID = self->zoneIDAfterPass(shownZoneID, capture);
        self->orchestration.executeTransaction(
            LayoutMutationIntent::split(zoneID, splitDirection), capture.screenID, capture.screen, task,
            [self, capture, zoneID](std::exception_ptr error) {
                // Tested before the error, so a late outcome, good or bad, leaves only a log line
                // and never touches a session opened or rebuilt since.
                if (!self->isEditingSessionCurrent(capture.screenID, capture.refreshToken)) {
                    self->logStaleEditingTransactionIgnored("split", capture.screen, capture.refreshToken);
                    return;
                }
                if (!error) {
                    self->refreshEditingSelectionAfterSplit(zoneID, capture.screen);
                    return;
                }
                SnapLog(logCategory,
                        "Transaction split failed screen=" + capture.screen.localizedName +
                            " zone=" + zoneID + " error=" + errorDescription(error),
                        SessionLogLevel::error);
                self->recoverEditingSessionAfterTransactionFailure(capture.screen);
            });
    });
}

// Orders zones from top to bottom, then from left to right; the larger maxY comes first because y
// grows upwards here. Two zones with tops at 1000 and 995 differ by 5 and count as one row, so the
// smaller minX leads. With tops at 1000 and 990 the difference is 10, and the zone at 1000 leads
// wherever it lies sideways. A difference of exactly 8 is still one row.
std::vector<LayoutEngine::Zone> StateManager::zonesInReadingOrder(std::vector<Zone> zones) {
    std::stable_sort(zones.begin(), zones.end(), [](const Zone& a, const Zone& b) {
        const double topA = a.rect.maxY();
        const double topB = b.rect.maxY();
        if (std::abs(topA - topB) > state_manager_editing_transactions::readingOrderRowTolerance)
            return topA > topB;
        return a.rect.minX() < b.rect.minX();
    });
    return zones;
}

// Chooses the zone that outlives a merge: the hovered one, then the anchor, then the second in
// reading order, then a lone remaining one. Hover and anchor count only when selected. With A and
// B selected in that order, hover on C and anchor on A, the answer is A; without the anchor it is
// B. An empty orderedSelection with no usable hover or anchor gives nullopt.
std::optional<std::string> StateManager::mergeSurvivorZoneID(
    const std::set<std::string>& selectedZoneIDs, const std::optional<std::string>& hoveredZoneID,
    const std::optional<std::string>& anchorZoneID, const std::vector<std::string>& orderedSelection) {
    if (hoveredZoneID && selectedZoneIDs.contains(*hoveredZoneID)) return hoveredZoneID;
    if (anchorZoneID && selectedZoneIDs.contains(*anchorZoneID)) return anchorZoneID;
    if (orderedSelection.size() >= 2) return orderedSelection[1];
    if (orderedSelection.size() == 1) return orderedSelection[0];
    return std::nullopt;
}

// Turns the selection into an absorbed zone and a survivor, and hands both to executeEditingMerge.
// It changes no state itself, so a refused merge leaves the selection as it was.
void StateManager::mergeSelectedZones() {
    const EditSession* session = state_.editSession();
    if (!session) return;
    if (session->selectedZoneIDs.size() != 2) {
        SnapLog(logCategory,
                "mergeSelectedZones refusée - " +
                    LayoutEngine::mergeSelectedZonesFailureReason(session->zones, session->selectedZoneIDs),
                SessionLogLevel::warn);
        return;
    }
    std::vector<Zone> selected;
    for (const auto& zone : session->zones) {
        if (session->selectedZoneIDs.contains(zone.id)) selected.push_back(zone);
    }
    selected = zonesInReadingOrder(std::move(selected));
    // Two selected IDs need not mean two zones: refreshEditingSession keeps the selection even
    // when reloaded zones have lost one of them. The indexing below relies on this test.
    if (selected.size() != 2) {
        SnapLog(logCategory, "mergeSelectedZones refusée - zones introuvables", SessionLogLevel::warn);
        return;
    }
    const std::vector<std::string> ordered{selected[0].id, selected[1].id};
    const auto survivor =
        mergeSurvivorZoneID(session->selectedZoneIDs, session->hoveredZoneID, session->anchorZoneID, ordered);
    // Two distinct selected zones always give a survivor among them.
    if (!survivor) return;
    // The absorbed zone is whichever of the two is not the survivor: for A, B with survivor B it
    // is A, and with survivor A it is B.
    const std::string absorbed = ordered[0] != *survivor ? ordered[0] : ordered[1];
    executeEditingMerge(absorbed, *survivor, session->screen);
}

// Merges absorbedZoneID into primaryZoneID on the given screen, if an editor is open there. The
// order of the two IDs matters: primaryZoneID is the one that is resnapped and selected when no
// merged ID can be predicted.
void StateManager::executeEditingMerge(const std::string& absorbedZoneID, const std::string& primaryZoneID,
                                       const Screen& screen) {
    const auto session = editSessionOn(screen);
    if (!session) return;
    // A trial merge on the session's zones, run only to learn the ID the merged zone will have.
    // The layout changes later, in the transaction.
    std::optional<std::string> expectedMergedID;
    if (auto merged = LayoutEngine::mergeSelectedZones(session->zones, {absorbedZoneID, primaryZoneID}))
        expectedMergedID = merged->mergedZoneID;
    const EditingCapture capture = captureEditing(*session);
    startEditorTask([capture, shownAbsorbedID = absorbedZoneID, shownPrimaryID = primaryZoneID,
                     shownMergedID = expectedMergedID](const std::shared_ptr<StateManager>& self,
                                                       const platform::Task& task) {
        self->orchestration.bootstrapState(capture.screen);
        const std::string absorbedZoneID = self->zoneIDAfterPass(shownAbsorbedID, capture);
        const std::string primaryZoneID = self->zoneIDAfterPass(shownPrimaryID, capture);
        auto expectedMergedID = shownMergedID;
        // The predicted ID holds only for the zones it was computed from. If the bootstrap changed
        // either ID, the trial merge is repeated on the current zones; should that fail, the old
        // prediction is dropped rather than reused.
        if (absorbedZoneID != shownAbsorbedID || primaryZoneID != shownPrimaryID) {
            const auto merged = LayoutEngine::mergeSelectedZones(self->layoutEngine_.zones(capture.screen),
                                                                 {absorbedZoneID, primaryZoneID});
            expectedMergedID = merged ? std::optional(merged->mergedZoneID) : std::nullopt;
        }
        self->orchestration.executeTransaction(
            LayoutMutationIntent::merge(absorbedZoneID, primaryZoneID), capture.screenID, capture.screen,
            task, [self, capture, absorbedZoneID, primaryZoneID, expectedMergedID](std::exception_ptr error) {
                if (!self->isEditingSessionCurrent(capture.screenID, capture.refreshToken)) {
                    self->logStaleEditingTransactionIgnored("merge", capture.screen, capture.refreshToken);
                    return;
                }
                if (!error) {
                    // One target serves both the resnap and the new selection, so the windows
                    // moved and the zone highlighted are the same.
                    const std::string target = expectedMergedID.value_or(primaryZoneID);
                    self->asEditor(
                        [&] { self->orchestration.resnapAssignedWindows({target}, capture.screen); });
                    self->refreshEditingSelectionAfterMerge(target, capture.screen);
                    return;
                }
                SnapLog(logCategory,
                        "Transaction merge failed screen=" + capture.screen.localizedName +
                            " absorbed=" + absorbedZoneID + " primary=" + primaryZoneID +
                            " error=" + errorDescription(error),
                        SessionLogLevel::error);
                self->recoverEditingSessionAfterTransactionFailure(capture.screen);
            });
    });
}

// ---- Commits ----

void StateManager::commitEditingZones(const std::vector<Zone>& before, const std::vector<Zone>& after) {
    const EditSession* session = state_.editSession();
    if (!session) return;
    const EditingCapture capture = captureEditing(*session);
    // Both zone lists are copied into the task, as the caller's vectors may be gone when it runs.
    startEditorTask([capture, before, after](const std::shared_ptr<StateManager>& self,
                                             const platform::Task& task) {
        // The new zones go first and the former ones second, the reverse of this method's own
        // parameters.
        self->orchestration.executeResizeZonesTransaction(
            after, before, capture.screenID, capture.screen, task, [self, capture](std::exception_ptr error) {
                if (!self->isEditingSessionCurrent(capture.screenID, capture.refreshToken)) {
                    self->logStaleEditingTransactionIgnored("resizeZones", capture.screen,
                                                            capture.refreshToken);
                    return;
                }
                if (!error) {
                    // Selection and hover are handed over as they were when the commit began, not
                    // as they are now.
                    self->refreshEditingSessionAfterZoneMutation(capture.screen, capture.selectedZoneIDs,
                                                                 capture.hoveredZoneID);
                    return;
                }
                SnapLog(logCategory,
                        "Transaction resizeZones failed screen=" + capture.screen.localizedName +
                            " error=" + errorDescription(error),
                        SessionLogLevel::error);
                self->recoverEditingSessionAfterTransactionFailure(capture.screen);
            });
    });
}

// Saves with the editor left open, so no time-out is armed.
void StateManager::persistEditingLayout() {
    commitEditingLayout(false);
}

// With save the editor doesn't close at once: it waits for the commit to succeed or for the
// time-out, and a failed commit keeps it open. Without save it closes inside this call.
void StateManager::exitEditing(bool save) {
    if (!isEditing()) return;
    // Leaving without saving drops the unsaved edits, like a cancel.
    if (save) {
        commitEditingLayout(true);
    } else {
        cancelEditing("exit-without-save");
    }
}

// Commits the session's zones and, when asked, closes the editor afterwards. At most one commit is
// on record, in editingCommitTask_, and only that one may act on the session. A closing commit
// also races a timer, so a slow transaction can't hold the editor open beyond
// editingCommitTimeoutSeconds.
void StateManager::commitEditingLayout(bool exitEditingOnSuccess) {
    const EditSession* session = state_.editSession();
    if (!session) return;
    const EditingCapture capture = captureEditing(*session);
    // Dropping the handle matters as much as cancelling: an earlier commit that still completes no
    // longer matches editingCommitTask_ and gives way.
    editingCommitTask_.cancel();
    editingCommitTask_ = {};
    if (exitEditingOnSuccess) {
        editingCommitTimeoutWorkItem_.cancel();
        // The weak pointer keeps a waiting timer from prolonging the StateManager's life. The
        // session check keeps it from closing an editor that was reopened or refreshed after the
        // timer was armed.
        editingCommitTimeoutWorkItem_ =
            mainQueue_.asyncAfter(editingCommitTimeoutSeconds, [weak = weak_from_this(), capture] {
                auto self = weak.lock();
                if (!self || !self->isEditingSessionCurrent(capture.screenID, capture.refreshToken)) return;
                // The commit goes on moving windows; its outcome will find the editor closed.
                SnapLog(logCategory,
                        "Fermeture éditeur avant la fin de la transaction de sauvegarde screen=" +
                            capture.screen.localizedName,
                        SessionLogLevel::warn);
                self->transition(SnapState::idle());
            });
    }
    // The handle must be stored before the completion runs, since the completion compares it with
    // its own task. The bound orchestration calls the completion inside the transaction call, so a
    // task body run within startEditorTask would look superseded.
    editingCommitTask_ =
        startEditorTask([capture, exitEditingOnSuccess](const std::shared_ptr<StateManager>& self,
                                                        const platform::Task& task) {
            // No former zones are passed here, unlike in commitEditingZones, which knows both
            // sides of the change.
            self->orchestration.executeResizeZonesTransaction(
                capture.zones, std::nullopt, capture.screenID, capture.screen, task,
                [self, capture, exitEditingOnSuccess, task](std::exception_ptr error) {
                    if (!self->isEditingSessionCurrent(capture.screenID, capture.refreshToken)) {
                        self->logStaleEditingTransactionIgnored("persistEditingLayout", capture.screen,
                                                                capture.refreshToken);
                        return;
                    }
                    // A newer commit holds a later copy of the same session: its outcome decides, and this
                    // one must neither close the editor, nor renew the token the newer one is waiting on.
                    if (!(self->editingCommitTask_ == task)) {
                        SnapLog(logCategory,
                                "persistEditingLayout superseded by a newer commit screen=" +
                                    capture.screen.localizedName,
                                SessionLogLevel::debug);
                        return;
                    }
                    self->editingCommitTask_ = {};
                    if (!error) {
                        if (exitEditingOnSuccess) {
                            self->editingCommitTimeoutWorkItem_.cancel();
                            self->editingCommitTimeoutWorkItem_ = {};
                            self->transition(SnapState::idle());
                        } else {
                            self->refreshEditingSessionAfterZoneMutation(
                                capture.screen, capture.selectedZoneIDs, capture.hoveredZoneID);
                        }
                        return;
                    }
                    // A failed save keeps the editor open on reloaded zones, so the timer that
                    // would close it is dropped first.
                    self->editingCommitTimeoutWorkItem_.cancel();
                    self->editingCommitTimeoutWorkItem_ = {};
                    SnapLog(logCategory,
                            "Transaction persistEditingLayout failed screen=" + capture.screen.localizedName +
                                " error=" + errorDescription(error),
                            SessionLogLevel::error);
                    self->recoverEditingSessionAfterTransactionFailure(capture.screen);
                });
        });
}

// Pending save and timer are dropped even when no editor is open, so neither outlasts the session
// it belonged to. The rest applies only to an open editor. The session's unsaved zones are lost
// with the move to idle.
void StateManager::cancelEditing(const std::string& reason) {
    cancelPendingEditingOperations();
    if (!isEditing()) return;
    // Only the editor's own window moves stop: a drag commit's or a keyboard snap's run on.
    windowManager_->cancelAnimations(editorAnimations_);
    SnapLog(logCategory, "Editing cancelled reason=" + reason, SessionLogLevel::info);
    transition(SnapState::idle());
}

}  // namespace quenvale
