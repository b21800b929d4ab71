// Whether windows written into their zones stayed there: consecutive failed passes, the later check of
// the writes that seemed to land, passes tried again, and the zones windows gave up at their third failure.
#include <algorithm>
#include <cmath>
#include <utility>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

namespace quenvale {

namespace stored_verdicts {

// Consecutive failed passes after which a stored assignment is given up.
constexpr int64_t maximumConsecutiveFailures = 3;
// A window whose later checks never come keeps this many passes waiting; older ones go unjudged.
constexpr size_t maximumUnsettledPasses = 8;
// How long a write the window manager has not answered waits before it is looked at again.
constexpr double unansweredJudgementInterval = 1.0;

}  // namespace stored_verdicts

// ---- Consecutive failures ----

void LayoutTransactionOrchestrator::noteStoredPassAligned(const WindowID& windowID) {
    storedAssignmentFailureCounts.erase(windowID);
}

uint64_t LayoutTransactionOrchestrator::noteStoredPassUnsettled(const WindowID& windowID,
                                                                const std::optional<Rect>& before) {
    int64_t removed = 0;
    if (const auto count = storedAssignmentFailureCounts.find(windowID);
        count != storedAssignmentFailureCounts.end()) {
        removed = count->second;
        storedAssignmentFailureCounts.erase(count);
    }
    auto& passes = unsettledStoredPasses[windowID];
    if (passes.size() >= stored_verdicts::maximumUnsettledPasses) passes.pop_front();
    passes.push_back({++lastStoredPass, removed, before});
    return lastStoredPass;
}

bool LayoutTransactionOrchestrator::isOnItsWayElsewhere(const WindowID& windowID, const Rect& frame,
                                                        const ScreenID& id) const {
    const auto held = assignmentStore.assignment(windowID);
    return held && held->screenID != id && screen(held->screenID) && awaitsItsVerdict(windowID, frame);
}

bool LayoutTransactionOrchestrator::awaitsItsVerdict(const WindowID& windowID, const Rect& frame) const {
    const auto passes = unsettledStoredPasses.find(windowID);
    if (passes == unsettledStoredPasses.end() || passes->second.empty()) return false;
    const auto& before = passes->second.back().before;
    return before && WindowManager::rectsMatchApproximately(frame, *before, WindowManager::frameTolerance);
}

std::optional<int64_t> LayoutTransactionOrchestrator::settleStoredPass(const WindowID& windowID,
                                                                       uint64_t pass, bool stayed) {
    const auto found = unsettledStoredPasses.find(windowID);
    if (found == unsettledStoredPasses.end()) return std::nullopt;
    auto& passes = found->second;
    const auto entry = std::find_if(passes.begin(), passes.end(),
                                    [&](const UnsettledStoredPass& p) { return p.pass == pass; });
    if (entry == passes.end()) return std::nullopt;
    // A pass that failed after all gives back what it removed, and one failure more: to the next pass
    // still waiting, which removed them in its turn, else to the count itself.
    const int64_t owed = entry->failuresRemoved + 1;
    const auto next = passes.erase(entry);
    std::optional<int64_t> reached;
    if (!stayed) {
        if (next != passes.end()) {
            next->failuresRemoved += owed;
            reached = next->failuresRemoved;
        } else {
            reached = storedAssignmentFailureCounts[windowID] += owed;
        }
    }
    if (passes.empty()) unsettledStoredPasses.erase(found);
    return reached;
}

void LayoutTransactionOrchestrator::forgetStoredPasses(const WindowID& windowID) {
    storedAssignmentFailureCounts.erase(windowID);
    unsettledStoredPasses.erase(windowID);
}

// ---- Failures ----

void LayoutTransactionOrchestrator::failStoredAssignment(const WindowResizeCommand& command,
                                                         const Screen& screen, const ScreenID& id,
                                                         const StoredApplyFailureContext& context,
                                                         const std::optional<Rect>& frame) {
    reportStoredFailure(command, screen, id, context, ++storedAssignmentFailureCounts[command.windowID],
                        frame);
}

void LayoutTransactionOrchestrator::reportStoredFailure(const WindowResizeCommand& command,
                                                        const Screen& screen, const ScreenID& id,
                                                        const StoredApplyFailureContext& context,
                                                        int64_t failures, const std::optional<Rect>& frame) {
    const std::string window = command.windowID.canonicalValue();
    const std::string& screenName = screen.localizedName;
    const std::string target = platform::toString(command.targetRect);
    if (failures < stored_verdicts::maximumConsecutiveFailures) {
        SnapLog(logCategory,
                "Stored assignment transient snap failure window=" + window + " screen=" + screenName +
                    " targetRect=" + target + " failures=" + std::to_string(failures),
                SessionLogLevel::warn);
        retryStoredPassLater(id, {command.windowID});
        return;
    }
    SnapLog(logCategory,
            "Stored assignment apply failed window=" + window + " screen=" + screenName +
                " targetRect=" + target + " failures=" + std::to_string(failures),
            SessionLogLevel::error);
    const std::vector<std::string> details{
        "screenName=" + screenName,
        "screenID=" + id.rawValue,
        "windowID=" + window,
        "targetRect=" + target,
        "animation=" + std::string(WindowResizeCommand::rawValue(command.animationStyle)),
        "visibleWindows=" + std::to_string(context.visibleWindows),
        "plannedCommands=" + std::to_string(context.plannedCommands),
        "assignmentsOnScreen=" + std::to_string(context.assignmentsOnScreen),
        "zoneIDs=" + context.zoneIDs,
        "consecutiveFailures=" + std::to_string(failures)};
    SnapIncident(logCategory, "Stored assignment apply failed",
                 "fallback.layout.stored_assignment_apply_failed", std::span<const std::string>(details));
    if (const auto assignment = assignmentStore.assignment(command.windowID, id)) {
        rememberGivenUpZone(command.windowID, id, assignment->zoneID, screen, frame);
        assignmentStore.unassign(command.windowID, id);
    }
    forgetStoredPasses(command.windowID);
}

void LayoutTransactionOrchestrator::retryStoredPassLater(const ScreenID& id,
                                                         const std::set<WindowID>& windows) {
    auto& waiting = storedRetries[id];
    const bool scheduled = !waiting.empty();
    waiting.insert(windows.begin(), windows.end());
    if (scheduled) return;
    std::weak_ptr<bool> alive = callbackLifetime_;
    mainQueue().asyncAfter(storedWriteVerdictDelay, [this, alive, id] {
        if (!alive.lock()) return;
        const auto retries = storedRetries.find(id);
        if (retries == storedRetries.end()) return;
        const auto windows = std::move(retries->second);
        storedRetries.erase(retries);
        // Looked up now: the screen may have gone, or shows another Space, by then.
        const auto now = this->screen(id);
        if (!now) return;
        // A drag moves windows on its way: the pass waits until it is let go.
        if (screens().pressedMouseButtons() != 0) return retryStoredPassLater(id, windows);
        applyStoredAssignments(*now, id, orderedVisibleWindowSnapshots(*now, id), windows);
    });
}

// ---- Later checks ----

void LayoutTransactionOrchestrator::judgeWriteLater(const WindowResizeCommand& command,
                                                    const std::string& zoneID, const ScreenID& id,
                                                    const std::optional<Rect>& before,
                                                    const StoredApplyFailureContext& context,
                                                    std::optional<AXElement> element) {
    const uint64_t pass = noteStoredPassUnsettled(command.windowID, before);
    auto& batch = writesToJudge[id];
    const bool first = batch.empty();
    batch.push_back({command, zoneID, before, pass, context, 0, std::move(element)});
    if (!first) return;
    std::weak_ptr<bool> alive = callbackLifetime_;
    // The writes of the rest of this turn join the batch, judged in one look at the screen's windows.
    mainQueue().async([this, alive, id] {
        if (!alive.lock()) return;
        auto batch = writesToJudge.find(id);
        if (batch == writesToJudge.end()) return;
        auto writes = std::move(batch->second);
        writesToJudge.erase(batch);
        mainQueue().asyncAfter(storedWriteVerdictDelay,
                               [this, alive, id, writes = std::move(writes)]() mutable {
                                   if (!alive.lock()) return;
                                   if (const auto now = this->screen(id))
                                       return judgeWrites(*now, id, std::move(writes));
                                   // The screen has gone or shows another Space: no verdict.
                                   for (const auto& write : writes)
                                       settleStoredPass(write.command.windowID, write.pass, true);
                               });
    });
}

void LayoutTransactionOrchestrator::judgeWrites(const Screen& screen, const ScreenID& id,
                                                std::vector<JudgedWrite> writes) {
    const auto zones = layoutEngine.zones(screen);
    // Listed once, for the first write its own element does not show in its zone: after a retile of many
    // windows that all stayed, listing the screen's windows would be most of the check's cost.
    std::optional<std::unordered_map<WindowID, AXElement>> listed;
    const auto elements = [&]() -> std::unordered_map<WindowID, AXElement>& {
        if (!listed) {
            listed.emplace();
            for (const auto& w : identifiedUniqueVisibleWindows(orderedVisibleWindows(screen)))
                listed->try_emplace(w.windowID, w.windowElement);
        }
        return *listed;
    };
    bool left = false;
    bool dropped = false;
    std::vector<JudgedWrite> unanswered;
    for (auto& write : writes) {
        const WindowID& windowID = write.command.windowID;
        const Rect& target = write.command.targetRect;
        // Moved to another zone, or given up, since: no longer this write's to judge.
        const auto assignment = assignmentStore.assignment(windowID, id);
        const auto zone =
            std::find_if(zones.begin(), zones.end(), [&](const Zone& z) { return z.id == write.zoneID; });
        if (!assignment || assignment->zoneID != write.zoneID || zone == zones.end()) {
            settleStoredPass(windowID, write.pass, true);
            continue;
        }
        // The zone as laid out now counts as well: the layout may have moved it since, its window with it.
        const auto inPlace = [&](const AXElement& element) {
            return isStoredWriteInPlace(element, target) ||
                   isStoredWriteInPlace(element, layoutEngine.snappedWindowRect(*zone, zones, screen));
        };
        if (write.element && inPlace(*write.element)) {
            settleStoredPass(windowID, write.pass, true);
            continue;
        }
        // Gone from the screen (back onto the screen it came from, say): looked for on the others.
        auto element = elements().find(windowID);
        if (element == elements().end()) {
            for (const auto& other : screens().screens()) {
                if (other.frame == screen.frame) continue;
                if (const auto found = resolveWindowElementHandler(windowID, other)) {
                    element = elements().emplace(windowID, *found).first;
                    break;
                }
            }
        }
        if (element == elements().end()) {
            settleStoredPass(windowID, write.pass, true);
            continue;
        }
        if (inPlace(element->second)) {
            settleStoredPass(windowID, write.pass, true);
            continue;
        }
        // A window manager that has not answered yet (stopped, or busy) has not refused anything.
        if (windowManager().isFrameUnanswered(element->second) ||
            windowManager().isAnimating(element->second)) {
            if (++write.unansweredJudgements < maximumUnansweredJudgements) {
                unanswered.push_back(std::move(write));
            } else {
                settleStoredPass(windowID, write.pass, true);
            }
            continue;
        }
        // Moved elsewhere since, by the user say: the record follows it, as for any window that left. One
        // back where it was written from, or where its checks gave it up, was kept off its zone.
        const auto frame = windowManager().currentFrame(element->second);
        const bool wentBack =
            (write.before && frame &&
             WindowManager::rectsMatchApproximately(*frame, *write.before, WindowManager::frameTolerance)) ||
            windowManager().wasGivenUp(element->second);
        if (!wentBack) {
            settleStoredPass(windowID, write.pass, true);
            left = true;
            continue;
        }
        const auto failures = settleStoredPass(windowID, write.pass, false);
        if (!failures) continue;
        reportStoredFailure(write.command, screen, id, write.context, *failures, frame);
        dropped = dropped || *failures >= stored_verdicts::maximumConsecutiveFailures;
    }
    if (!unanswered.empty()) {
        std::weak_ptr<bool> alive = callbackLifetime_;
        mainQueue().asyncAfter(stored_verdicts::unansweredJudgementInterval,
                               [this, alive, id, writes = std::move(unanswered)]() mutable {
                                   if (!alive.lock()) return;
                                   if (const auto now = this->screen(id))
                                       return judgeWrites(*now, id, std::move(writes));
                                   for (const auto& write : writes)
                                       settleStoredPass(write.command.windowID, write.pass, true);
                               });
    }
    if (left) return reconcileState(screen);
    if (!dropped) return;
    persistActiveWorkspaceState(screen, id);
    logConsistencyIssues(screen);
}

// ---- Zones given up ----

std::string LayoutTransactionOrchestrator::givenUpLayoutKey(const Screen& screen) const {
    if (LayoutStorage::isAutoTilingEnabled(screen))
        return "auto:" + std::to_string(static_cast<int>(LayoutStorage::autoTilingLayout(screen)));
    std::string key;
    for (const auto& zone : layoutEngine.zones(screen)) {
        const Rect r = zone.rect.integral();
        key += zone.id + "@" + std::to_string(std::lround(r.minX())) + "," +
               std::to_string(std::lround(r.minY())) + "," + std::to_string(std::lround(r.width())) + "," +
               std::to_string(std::lround(r.height())) + ";";
    }
    return key;
}

void LayoutTransactionOrchestrator::rememberGivenUpZone(const WindowID& windowID, const ScreenID& id,
                                                        const std::string& zoneID, const Screen& screen,
                                                        const std::optional<Rect>& frame) {
    std::optional<Rect> seen = frame;
    if (!seen) {
        if (const auto element = resolveWindowElementHandler(windowID, screen))
            seen = windowManager().currentFrame(*element);
    }
    // Without a size to compare, any size will do as a new chance.
    if (!seen) return;
    if (givenUpZones.size() >= maximumGivenUpZones && !givenUpZones.contains(windowID))
        givenUpZones.erase(givenUpZones.begin());
    givenUpZones.insert_or_assign(
        windowID, GivenUpZone{id, zoneID, seen->size, rulesVersion, givenUpLayoutKey(screen)});
}

bool LayoutTransactionOrchestrator::keepsOutOfGivenUpZone(const WindowID& windowID, const ScreenID& id,
                                                          const Rect& frame, const Screen& screen) const {
    const auto given = givenUpZones.find(windowID);
    if (given == givenUpZones.end()) return false;
    const GivenUpZone& g = given->second;
    return g.screenID == id && std::fabs(frame.width() - g.size.width) <= WindowManager::frameTolerance &&
           std::fabs(frame.height() - g.size.height) <= WindowManager::frameTolerance &&
           g.rulesVersion == rulesVersion && g.layout == givenUpLayoutKey(screen);
}

void LayoutTransactionOrchestrator::noteNewChances(const Screen& screen, const ScreenID& id,
                                                   const std::vector<VisibleWindowSnapshot>& visibleWindows) {
    if (givenUpZones.empty()) return;
    for (const auto& w : visibleWindows) {
        if (givenUpZones.contains(w.windowID) && !keepsOutOfGivenUpZone(w.windowID, id, w.rect, screen))
            givenUpZones.erase(w.windowID);
    }
}

size_t LayoutTransactionOrchestrator::releaseGivenUpWindows(
    const Screen& screen, const ScreenID& id, const std::vector<VisibleWindowSnapshot>& visibleWindows) {
    if (givenUpZones.empty()) return 0;
    noteNewChances(screen, id, visibleWindows);
    std::unordered_map<WindowID, Rect> rects;
    for (const auto& w : visibleWindows) rects.try_emplace(w.windowID, w.rect);
    size_t released = 0;
    for (const auto& a : assignmentStore.assignments(id)) {
        const auto rect = rects.find(a.windowID);
        if (rect == rects.end() || !keepsOutOfGivenUpZone(a.windowID, id, rect->second, screen)) continue;
        assignmentStore.unassign(a.windowID, id);
        forgetStoredPasses(a.windowID);
        ++released;
        SnapLog(logCategory,
                "layout.assignment_dropped reason=zone_given_up window=" + a.windowID.canonicalValue() +
                    " zone=" + a.zoneID + " screen=" + screen.localizedName,
                SessionLogLevel::info);
    }
    return released;
}

}  // namespace quenvale
