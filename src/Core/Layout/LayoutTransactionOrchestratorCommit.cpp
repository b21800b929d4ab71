// Transactions: a planned layout change stored and pushed to the windows one move at a time, rolled back
// as a whole when a required move fails or the calling task is cancelled.
#include <cstdio>
#include <unordered_map>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Platform/MainQueue.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

namespace quenvale {

namespace orchestrator_commit {

constexpr const char* timingCategory = "LayoutTransaction";
// A resize slower than this is worth a warning.
constexpr double slowResizeSeconds = 1.0;

// Without a task the answer is false, so a caller that passes none runs its transaction to the end
// or to a failure.
bool isCancelled(const std::optional<platform::Task>& task) {
    return task && task->isCancelled();
}

// Three decimals: 0.0424 becomes "0.042". snprintf cuts off whatever would not fit in the buffer
// and still ends the string, so the return is well formed.
std::string durationText(double seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", seconds);
    return buffer;
}

}  // namespace orchestrator_commit

// Tells preset intents from the rest. The outer optional is empty for any other intent; the inner
// one is empty when the preset names no primary window. Callers test the outer optional to decide
// whether preset rules apply at all.
std::optional<std::pair<LayoutEngine::LayoutPreset, std::optional<WindowID>>>
LayoutTransactionOrchestrator::presetIntentContext(const LayoutMutationIntent& intent) {
    if (const auto* preset = std::get_if<LayoutMutationIntent::ApplyPreset>(&intent.value)) {
        return std::pair{preset->preset, std::optional<WindowID>{}};
    }
    if (const auto* preset = std::get_if<LayoutMutationIntent::ApplyPresetWithPrimary>(&intent.value)) {
        return std::pair{preset->preset, std::optional<WindowID>{preset->primaryWindowID}};
    }
    return std::nullopt;
}

// Builds the plan without storing or moving anything. An absent zone or assignment list is read
// from the live stores, while a list that is present but empty is taken as it stands and does not
// fall back.
LayoutTransactionResult LayoutTransactionOrchestrator::prepareTransactionResult(
    const LayoutMutationIntent& intent, const ScreenID& id, const Screen& screen,
    const std::optional<std::vector<Zone>>& currentZones,
    const std::optional<std::vector<WindowAssignment>>& currentAssignments) const {
    std::optional<std::vector<Zone>> presetZones;
    // Stays empty for intents that are not presets, so the coordinator receives preset zones only
    // when there is a preset to lay out.
    if (auto preset = presetIntentContext(intent)) presetZones = LayoutEngine::zones(preset->first, screen);
    return coordinator_.prepareTransaction(
        intent, id, screen, currentZones ? *currentZones : layoutEngine_.zones(screen),
        currentAssignments ? *currentAssignments : placements_.assignments(id), presetZones);
}

// Shorthand for callers that hold no window elements: with the empty map, no window has a
// preferred element when the commit looks it up.
void LayoutTransactionOrchestrator::executeTransaction(const LayoutMutationIntent& intent, const ScreenID& id,
                                                       const Screen& screen,
                                                       const std::optional<platform::Task>& callingTask) {
    executeTransaction(intent, id, screen, {}, callingTask);
}

// Takes a snapshot of the screen's zones and assignments, plans against it and hands both plan and
// snapshot to the commit. The snapshot is what a rollback writes back. An exception from the
// commit passes straight through, so the steps after it run only for a transaction that went
// through.
void LayoutTransactionOrchestrator::executeTransaction(
    const LayoutMutationIntent& intent, const ScreenID& id, const Screen& screen,
    const std::unordered_map<WindowID, AXElement>& preferredWindowElementsByID,
    const std::optional<platform::Task>& callingTask) {
    // Comes before the two snapshots: whatever this changes in the stores is then part of the
    // state a rollback returns to, and is not undone by it.
    releaseExcludedWindows(screen, id);
    const auto previousZones = layoutEngine_.zones(screen);
    const auto previousAssignments = placements_.assignments(id);
    const auto preset = presetIntentContext(intent);

    std::optional<LayoutTransactionResult> plan;
    bool allowsPartialCommandFailures = false;
    // The planner may be unset or may decline by returning nothing; the ordinary plan below then
    // takes over. Only a plan that came from the planner tolerates windows that fail to move, so a
    // preset planned the ordinary way is all or nothing.
    if (preset && presetDistributionPlanner) {
        plan = presetDistributionPlanner(preset->first, id, screen, previousZones, preset->second);
        allowsPartialCommandFailures = plan.has_value();
    }
    if (!plan) plan = prepareTransactionResult(intent, id, screen, previousZones, previousAssignments);

    // Residents are windows that already had an assignment on this screen and that the preset
    // moves. With A and B assigned before and commands for A and C, the set is {A}: a failure of A
    // undoes the transaction even where a failure of C would be tolerated. For intents that are
    // not presets the set stays empty.
    std::set<WindowID> residents;
    if (preset) {
        std::set<WindowID> previouslyAssigned;
        for (const auto& a : previousAssignments) previouslyAssigned.insert(a.windowID);
        for (const auto& c : plan->commands) {
            if (previouslyAssigned.contains(c.windowID)) residents.insert(c.windowID);
        }
    }
    commitPreparedTransaction(*plan, previousZones, previousAssignments, id, screen,
                              preferredWindowElementsByID, allowsPartialCommandFailures, residents,
                              callingTask);
    // A window dropped into half of a zone was placed there by the user: like a snapped one, it rejoins
    // the layout.
    if (const auto* split = std::get_if<LayoutMutationIntent::Split>(&intent.value);
        split && split->incomingWindowID && placements_.assignment(*split->incomingWindowID, id))
        reintegrateFloatingWindow(*split->incomingWindowID, id);
    logConsistencyIssues(screen);
}

// Runs in a fixed order: look up the elements, weigh the targets, save the record, write the
// stores, move the windows, drop the assignments that failed, hand the moves over for judgement,
// persist. A throw before the stores are written leaves them as they were; from then on a refusal
// or cancellation has to go through rollBackAndThrow.
void LayoutTransactionOrchestrator::commitPreparedTransaction(
    const LayoutTransactionResult& planned, const std::vector<Zone>& previousZones,
    const std::vector<WindowAssignment>& previousAssignments, const ScreenID& id, const Screen& screen,
    const std::unordered_map<WindowID, AXElement>& preferredWindowElementsByID,
    bool allowsPartialCommandFailures, const std::set<WindowID>& requiredPresetResidentWindowIDs,
    const std::optional<platform::Task>& callingTask) {
    // A window that cannot lie within its target (its declared minimum is above it) would be sized to that
    // minimum over its neighbours: it is never written there. One placed anew by a preset is left where it
    // is; for any other, nothing is changed and the transaction is refused before a window moves.
    // Each command's window is looked up once, before anything is written: the caller's elements first,
    // then the resolver.
    std::unordered_map<WindowID, std::optional<AXElement>> initialElements;
    // A window that could not be found is stored as an empty optional. Each command's window
    // therefore has an entry, which is what lets the later at() calls on this map succeed without
    // a check.
    for (const auto& command : planned.commands) {
        if (!initialElements.contains(command.windowID))
            initialElements.emplace(command.windowID, resolveWindowElement(command.windowID, screen,
                                                                           preferredWindowElementsByID));
    }
    // A working copy, since windows that are left out must disappear from it while the caller's
    // plan stays unchanged.
    LayoutTransactionResult plan = planned;
    std::set<WindowID> leftOut;
    for (const auto& command : plan.commands) {
        const auto& element = initialElements.at(command.windowID);
        // A window with no element cannot be measured, so it passes here and is dealt with as
        // unresolved when its command runs.
        if (!element || judge_.canLieIn(*element, command.targetRect)) continue;
        const std::string identity = command.windowID.canonicalValue();
        const std::string target = platform::toString(command.targetRect);
        // Leaving a window out takes both conditions: a plan that tolerates failures and a window
        // that is not a resident. A resident too large for its new zone falls through to the
        // refusal below.
        if (allowsPartialCommandFailures && !requiredPresetResidentWindowIDs.contains(command.windowID)) {
            SnapLog(logCategory,
                    "layout.preset_window_left_out reason=zone_too_small window=" + identity +
                        " screen=" + screen.localizedName + " target=" + target,
                    SessionLogLevel::info);
            leftOut.insert(command.windowID);
            continue;
        }
        SnapLog(logCategory,
                "Preset transaction rollback: window cannot lie in its zone window=" + identity +
                    " screen=" + screen.localizedName + " target=" + target,
                SessionLogLevel::error);
        // A plain throw is enough here, because neither store has been written and no window has
        // been moved by this transaction.
        throw LayoutTransactionOrchestratorError::windowElementNotFound(command.windowID, command.targetRect);
    }
    // Commands and assignments are pruned together. Dropping only the command would leave the
    // store claiming that the window sits in a zone it was never sent to. The zone itself stays in
    // the plan, possibly without a window.
    std::erase_if(plan.commands, [&](const WindowResizeCommand& c) { return leftOut.contains(c.windowID); });
    std::erase_if(plan.assignments, [&](const WindowAssignment& a) { return leftOut.contains(a.windowID); });

    // What the record keeps of the windows the transaction touches, given back should it be rolled back.
    std::vector<WindowID> touched;
    // Both lists are needed: the first covers windows that lose their place without being moved,
    // the second those that arrive on the screen. A window in both is listed twice.
    for (const auto& a : previousAssignments) touched.push_back(a.windowID);
    for (const auto& c : plan.commands) touched.push_back(c.windowID);
    const auto recordBefore = placements_.save(touched);

    // The stores describe the target layout before the first window moves.
    layoutEngine_.save(plan.zones, screen);
    // Placed by the user: a window may take a zone it gave up before.
    placements_.replace(id, plan.assignments, WindowPlacementRecord::Placer::restore);
    // Where each window was before its move: one that puts itself back there did not reach its zone.
    std::unordered_map<WindowID, Rect> framesBefore;
    // The first frame noted for a window wins, so a second command for the same window does not
    // replace its starting position with an intermediate one.
    const auto noteFrameBefore = [&](const WindowID& windowID, const AXElement& element) {
        if (framesBefore.contains(windowID)) return;
        if (const auto frame = windowManager().currentFrame(element)) framesBefore.emplace(windowID, *frame);
    };

    std::vector<WindowResizeCommand> executed;
    // Windows whose failure was tolerated. Their assignments are taken out again after the loop.
    std::set<WindowID> failedWindows;
    // By command: its window was sent ahead of it and arrived; it is among `executed`.
    std::vector<bool> movedAhead(plan.commands.size(), false), isExecuted(plan.commands.size(), false);
    // The way out for refusals and cancellations once the stores are written. The error parameter
    // is generic so that the exception keeps its own type, which executeResizeZonesTransaction
    // relies on to pick its fallback.
    const auto rollBackAndThrow = [&](auto error) {
        // Windows sent ahead of their command have moved as well.
        std::vector<WindowResizeCommand> moved = executed;
        // With three commands where 0 and 2 arrived ahead and a cancellation before command 1
        // runs, executed holds 0 and this loop adds 2. The isExecuted test keeps 0 from being
        // listed twice.
        for (size_t i = 0; i < plan.commands.size(); ++i) {
            if (movedAhead[i] && !isExecuted[i]) moved.push_back(plan.commands[i]);
        }
        rollbackCommittedTransaction(moved, previousZones, previousAssignments, id, screen, framesBefore);
        // Has to follow the rollback, whose own replace also writes to the placements; the saved
        // record is then the last word.
        placements_.restore(recordBefore);
        throw error;
    };

    // The stores already describe the new layout, so a cancellation needs the rollback even though
    // no window has moved yet.
    if (orchestrator_commit::isCancelled(callingTask)) rollBackAndThrow(LayoutTransactionCancelled());
    // Where the desktop writes several frames at once, every instant command's window is sent before any
    // is awaited; each command below then finds its window in place.
    if (windowManager().canPrepareFrames()) {
        std::vector<size_t> sent;
        std::vector<std::pair<AXElement, Rect>> targets;
        // sent and targets grow in step, so position t in one belongs to position t in the other.
        // Animated commands and windows without an element are passed over and left to the main
        // loop.
        for (size_t i = 0; i < plan.commands.size(); ++i) {
            const auto& command = plan.commands[i];
            if (command.animationStyle != WindowResizeCommand::AnimationStyle::instant) continue;
            const auto& element = initialElements.at(command.windowID);
            if (!element) continue;
            // Must be read before prepareFrames, since afterwards the window may already stand at
            // its target.
            noteFrameBefore(command.windowID, *element);
            sent.push_back(i);
            targets.emplace_back(*element, command.targetRect);
        }
        if (!targets.empty()) heldScreens_.clear();  // the windows a hold saw move
        if (const auto arrived = targets.empty() ? std::nullopt : windowManager().prepareFrames(targets)) {
            // Translates the answer back to command positions. If command 0 is animated and 1 and
            // 2 are instant, sent is {1, 2} and the first answer lands in movedAhead[1]. With no
            // answer at all the flags stay false and the loop below does the moving.
            for (size_t t = 0; t < sent.size(); ++t) movedAhead[sent[t]] = (*arrived)[t];
        }
    }

    // Commands whose window arrived ahead are run here as well: only the outcome of this call
    // counts a command as executed.
    for (size_t index = 0; index < plan.commands.size(); ++index) {
        const auto& command = plan.commands[index];
        if (orchestrator_commit::isCancelled(callingTask)) rollBackAndThrow(LayoutTransactionCancelled());
        const bool isResident = requiredPresetResidentWindowIDs.contains(command.windowID);
        std::optional<Rect> frameBefore;
        // Residents get the second attempt with a freshly resolved element; for other windows a
        // single try decides.
        const auto outcome = executeWindowResizeCommand(command, screen, initialElements.at(command.windowID),
                                                        isResident, &frameBefore);
        // try_emplace leaves an earlier entry alone. A window sent ahead from x=0 to x=800 is read
        // here at 800, but the 0 noted before the send is kept, and that is the position a
        // rollback needs.
        if (frameBefore) framesBefore.try_emplace(command.windowID, *frameBefore);
        // A window that has moved is put back with the others, also when the cancellation came during its
        // move.
        if (outcome == WindowResizeExecutionResult::applied) {
            executed.push_back(command);
            isExecuted[index] = true;
        }
        if (orchestrator_commit::isCancelled(callingTask)) rollBackAndThrow(LayoutTransactionCancelled());

        const std::string identity = command.windowID.canonicalValue();
        switch (outcome) {
            case WindowResizeExecutionResult::applied:
                break;
            case WindowResizeExecutionResult::unresolved:
                recordAnomaly("layout.command_resolve_failed",
                              [&] { return "windowID=" + identity + " screen=" + screen.localizedName; });
                // Checked before the tolerance flag, so losing a resident undoes the transaction
                // even when partial failures are allowed.
                if (isResident) {
                    SnapLog(logCategory,
                            "Preset transaction rollback: resident resolution failed after retry window=" +
                                identity + " screen=" + screen.localizedName,
                            SessionLogLevel::error);
                    rollBackAndThrow(
                        LayoutTransactionOrchestratorError::windowElementNotFound(command.windowID));
                }
                if (!allowsPartialCommandFailures) {
                    rollBackAndThrow(
                        LayoutTransactionOrchestratorError::windowElementNotFound(command.windowID));
                }
                // Tolerated: the loop goes on with the next window, and this one loses its
                // assignment at the end.
                failedWindows.insert(command.windowID);
                break;
            case WindowResizeExecutionResult::failed:
                if (isResident) {
                    // The window may have moved part of the way: the rollback puts it back too.
                    executed.push_back(command);
                    // Marked together with the push above, so that rollBackAndThrow does not add
                    // the same command again if the window had also arrived ahead.
                    isExecuted[index] = true;
                    SnapLog(logCategory,
                            "Preset transaction rollback: resident resnap failed after retry window=" +
                                identity + " screen=" + screen.localizedName +
                                " target=" + platform::toString(command.targetRect),
                            SessionLogLevel::error);
                    rollBackAndThrow(LayoutTransactionOrchestratorError::windowElementNotFound(
                        command.windowID, command.targetRect));
                }
                if (!allowsPartialCommandFailures) {
                    rollBackAndThrow(LayoutTransactionOrchestratorError::windowElementNotFound(
                        command.windowID, command.targetRect));
                }
                failedWindows.insert(command.windowID);
                break;
        }
    }

    // Rewrites the assignments without the failed windows. If A, B and C were planned and B
    // failed, A and C are kept. The zones are not touched, so B's zone remains.
    if (!failedWindows.empty()) {
        std::vector<WindowAssignment> kept;
        for (const auto& a : plan.assignments) {
            if (!failedWindows.contains(a.windowID)) kept.push_back(a);
        }
        placements_.replace(id, kept, WindowPlacementRecord::Placer::program);
    }
    // Whether each window stays where it was put is told once its move has had the time to settle, as
    // for the stored passes: the record does not keep a window in a zone it never stays in.
    std::unordered_map<WindowID, std::string> zoneByWindow;
    // Read back from the store and not from the plan, so that only placements the store really
    // holds are judged. If a window is listed more than once, its first zone counts.
    for (const auto& a : placements_.assignments(id)) zoneByWindow.try_emplace(a.windowID, a.zoneID);
    StoredApplyFailureContext context{plan.commands.size(), plan.commands.size(), zoneByWindow.size(), {}};
    for (const auto& zone : plan.zones) context.zoneIDs += (context.zoneIDs.empty() ? "" : ",") + zone.id;
    for (const auto& command : executed) {
        const auto zone = zoneByWindow.find(command.windowID);
        // A window that moved but has no assignment now has no zone to be judged against.
        if (zone == zoneByWindow.end()) continue;
        const auto before = framesBefore.find(command.windowID);
        // When no starting frame could be read, the judgement is handed an empty one in place of a
        // made-up position.
        judgeWriteLater(command, zone->second, id,
                        before == framesBefore.end() ? std::nullopt : std::optional(before->second), context);
    }
    // Comes after the failed windows have been dropped, so the state to be persisted no longer
    // assigns them.
    persistActiveWorkspaceState(screen, id);
}

// Makes at most two attempts. unresolved means that no element was found at all; once any element
// was found, a miss is reported as failed, even if the second lookup finds nothing. The caller
// treats the two differently, so the distinction must hold.
LayoutTransactionOrchestrator::WindowResizeExecutionResult
LayoutTransactionOrchestrator::executeWindowResizeCommand(const WindowResizeCommand& command,
                                                          const Screen& screen,
                                                          const std::optional<AXElement>& initial,
                                                          bool retryWithFreshResolution,
                                                          std::optional<Rect>* frameBefore) {
    // Read before the write, and only from the element passed in. If there is none, the output
    // stays empty even when the second attempt moves the window.
    if (initial && frameBefore) *frameBefore = windowManager().currentFrame(*initial);
    // A window that cannot lie within its target has not taken it, whatever the write answered.
    const auto takes = [&](const AXElement& element) {
        // The fit is tested only after a successful write, because it looks at the frame the
        // window ended up with. A window that stays 600 wide in a target 400 wide counts as not
        // having taken it.
        return snapWindowHandler(element, command.targetRect, command.animationStyle) &&
               windowManager().fitsWithin(element, command.targetRect);
    };
    if (initial && takes(*initial)) return WindowResizeExecutionResult::applied;
    if (!retryWithFreshResolution) {
        return initial ? WindowResizeExecutionResult::failed : WindowResizeExecutionResult::unresolved;
    }
    // One fresh attempt, from the resolver alone.
    const auto fresh = resolveWindowElementHandler(command.windowID, screen);
    if (!fresh)
        return initial ? WindowResizeExecutionResult::failed : WindowResizeExecutionResult::unresolved;
    return takes(*fresh) ? WindowResizeExecutionResult::applied : WindowResizeExecutionResult::failed;
}

// Restores zones and assignments first, then moves the windows back one by one. A window that
// cannot be found or refuses to move does not stop the others: a refused move is reported and the
// loop goes on.
void LayoutTransactionOrchestrator::rollbackCommittedTransaction(
    const std::vector<WindowResizeCommand>& executedCommands, const std::vector<Zone>& previousZones,
    const std::vector<WindowAssignment>& previousAssignments, const ScreenID& id, const Screen& screen,
    const std::unordered_map<WindowID, Rect>& framesBefore) {
    layoutEngine_.save(previousZones, screen);
    placements_.replace(id, previousAssignments, WindowPlacementRecord::Placer::program);

    // An id names its first zone.
    std::unordered_map<std::string, const Zone*> zoneByID;
    // The map points into previousZones, which outlives it because the caller owns the list for
    // the whole call.
    for (const auto& zone : previousZones) zoneByID.emplace(zone.id, &zone);
    std::vector<std::pair<WindowID, WindowAssignment>> pairs;
    pairs.reserve(previousAssignments.size());
    for (const auto& a : previousAssignments) pairs.emplace_back(a.windowID, a);
    const auto previousByWindow = windowIDDictionaryPreservingFirstValue<WindowAssignment>(
        pairs, "RollbackPreviousAssignments", [](const WindowAssignment& a) { return "zone=" + a.zoneID; });

    // Runs backwards, so the last command in the list is undone first. Windows that were only sent
    // ahead were appended at the end and therefore go back before the executed ones.
    for (auto command = executedCommands.rbegin(); command != executedCommands.rend(); ++command) {
        // Any decision other than putBack leaves the windows where they are; the stores have been
        // restored by then either way.
        if (PlacementDecision::decide(PlacementDecision::Happening::presetRefused, {}, {}).action !=
            PlacementDecision::Action::putBack)
            continue;
        // Back into its zone's own rectangle (not the padded window rectangle), which the judgement counts
        // as the zone; one that held no zone, back where it was.
        std::optional<Rect> target;
        // An earlier assignment decides over the noted frame. If its zone id is not among the
        // previous zones, the window is left where it is, with no fallback to the frame.
        if (auto previous = previousByWindow.find(command->windowID); previous != previousByWindow.end()) {
            auto zone = zoneByID.find(previous->second.zoneID);
            if (zone == zoneByID.end()) continue;
            target = zone->second->rect;
        } else if (const auto before = framesBefore.find(command->windowID); before != framesBefore.end()) {
            target = before->second;
        }
        // Reached without a target when the window had no assignment before and its starting frame
        // was not noted; there is then nowhere to send it.
        if (!target) continue;
        // Looked up anew through the resolver, since the elements found for the forward moves are
        // not passed to this method.
        auto element = resolveWindowElementHandler(command->windowID, screen);
        if (!element) continue;
        if (snapWindowHandler(*element, *target, WindowResizeCommand::AnimationStyle::instant)) continue;

        const std::string identity = command->windowID.canonicalValue();
        const std::string targetText = platform::toString(*target);
        SnapLog(logCategory,
                "Rollback physical snap failed window=" + identity + " screen=" + screen.localizedName +
                    " targetRect=" + targetText,
                SessionLogLevel::error);
        std::string zoneIDs;
        for (const auto& z : previousZones) zoneIDs += (zoneIDs.empty() ? "" : ",") + z.id;
        const std::vector<std::string> details{
            "screenName=" + screen.localizedName,
            "screenID=" + id.rawValue,
            "windowID=" + identity,
            "targetRect=" + targetText,
            "executedCommands=" + std::to_string(executedCommands.size()),
            "previousAssignments=" + std::to_string(previousAssignments.size()),
            "previousZones=" + zoneIDs};
        SnapIncident(logCategory, "Rollback physical snap failed",
                     "fallback.layout.rollback_physical_snap_failed", std::span<const std::string>(details));
    }
    // Runs even if some windows could not be put back: the stores hold the previous layout again,
    // and that is what gets persisted.
    persistActiveWorkspaceState(screen, id);
}

// Tries the requested zones directly against the current state and falls back to reconciling and
// running a full transaction when there are no assignments, when the plan moves nothing although
// the zones differ, or when the commit is refused. The end is logged on success and on failure
// alike.
void LayoutTransactionOrchestrator::executeResizeZonesTransaction(
    const std::vector<Zone>& zones, const std::optional<std::vector<Zone>>& currentZones, const ScreenID& id,
    const Screen& screen, const std::optional<platform::Task>& callingTask) {
    const double start = mainQueue_->uptime();
    SnapLog(orchestrator_commit::timingCategory,
            "resizeZones start screen=" + screen.localizedName + " screenID=" + id.rawValue +
                " zones=" + std::to_string(zones.size()),
            SessionLogLevel::debug);
    std::string outcome = "success";
    // Captures outcome by reference, so it reports the value at the time of the call. The
    // threshold is inclusive: a duration of exactly 1.0 second is logged as a warning, 0.999 as
    // debug.
    const auto logEnd = [&] {
        const double duration = mainQueue_->uptime() - start;
        SnapLog(orchestrator_commit::timingCategory,
                "resizeZones end screen=" + screen.localizedName +
                    " duration=" + orchestrator_commit::durationText(duration) + "s outcome=" + outcome,
                duration >= orchestrator_commit::slowResizeSeconds ? SessionLogLevel::warn
                                                                   : SessionLogLevel::debug);
    };

    // The order matters: executeTransaction reads zones and assignments afresh, so it plans
    // against whatever the reconciler has put right. The reconciler may be unset.
    const auto reconcileThenExecute = [&] {
        if (stateReconciler) stateReconciler(screen);
        executeTransaction(LayoutMutationIntent::resizeZones(zones), id, screen, callingTask);
    };
    try {
        // Zones supplied by the caller take the place of the stored ones, both for planning and as
        // the state a rollback returns to, since they are passed to the commit as the previous
        // zones.
        const auto current = currentZones ? *currentZones : layoutEngine_.zones(screen);
        const auto assignments = placements_.assignments(id);
        if (assignments.empty()) {
            reconcileThenExecute();
        } else {
            const auto plan = prepareTransactionResult(LayoutMutationIntent::resizeZones(zones), id, screen,
                                                       current, assignments);
            // Differing zones should normally move some window, so an empty plan sends the work
            // down the reconciling path. If the zones are equal as well, the commit still runs and
            // stores them.
            if (plan.commands.empty() && zonesDiffer(current, zones)) {
                reconcileThenExecute();
            } else {
                try {
                    // No preferred elements, no tolerated failures and no residents: the first
                    // window that fails undoes the whole resize, and each window gets one attempt.
                    commitPreparedTransaction(plan, current, assignments, id, screen, {}, false, {},
                                              callingTask);
                    logConsistencyIssues(screen);
                } catch (const LayoutTransactionOrchestratorError&) {
                    // By now the commit has either refused before writing or rolled itself back,
                    // so this second try starts from the previous layout. If it throws too, the
                    // outer handler logs the failure and passes the exception on.
                    reconcileThenExecute();
                }
            }
        }
    } catch (...) {
        // Set before logEnd, which reads it. The bare throw afterwards hands the caller the
        // original exception with its type intact.
        outcome = "failure";
        logEnd();
        throw;
    }
    logEnd();
}

}  // namespace quenvale
