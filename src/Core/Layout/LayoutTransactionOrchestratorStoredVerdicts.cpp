// Whether windows written into their zones stayed there: consecutive failed passes, the later check of
// the writes that seemed to land, passes tried again, and the zones windows gave up at their third failure.
#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

namespace quenvale {

namespace stored_verdicts {

// How long a write the window manager has not answered waits before it is looked at again.
constexpr double unansweredJudgementInterval = 1.0;

}  // namespace stored_verdicts

bool LayoutTransactionOrchestrator::belongsElsewhere(const WindowID& windowID, const Rect& frame,
                                                     const ScreenID& id) const {
    if (isOnItsWayElsewhere(windowID, frame, id)) return true;
    const auto* pending = placements_.pending(windowID);
    return pending && !LayoutStorage::isSameDisplay(pending->home, id);
}

bool LayoutTransactionOrchestrator::isOnItsWayElsewhere(const WindowID& windowID, const Rect& frame,
                                                        const ScreenID& id) const {
    const auto held = placements_.assignment(windowID);
    return held && held->screenID != id && screen(held->screenID) &&
           placements_.awaitsVerdict(windowID, frame);
}

// ---- What the record says, for the decision ----

PlacementDecision::State LayoutTransactionOrchestrator::decisionState(
    const WindowID& windowID, const ScreenID& id, const std::optional<Rect>& frame,
    const std::optional<AXElement>& element) const {
    PlacementDecision::State s;
    s.holdsZone = placements_.assignment(windowID, id).has_value();
    s.floating = placements_.isFloating(windowID, id);
    if (const auto* pending = placements_.pending(windowID)) {
        s.pending = true;
        s.landed = pending->landedAt.has_value();
        s.onItsWayHome = pending->sentHome.has_value();
    }
    s.failures = placements_.failures(windowID);
    // Neither where a write awaiting its check sent it, nor where that write found it: moved since.
    if (const auto* last = placements_.lastUnsettledPass(windowID); last && frame && element) {
        s.movedSinceWrite = !judge_.isAt(*element, *frame, last->target) &&
                            !(last->before && windowManager().isAt(*element, *frame, *last->before)) &&
                            !windowManager().isFrameOnItsWay(*element);
    }
    if (frame) {
        s.awaitsRetryHere = placements_.awaitsRetry(windowID, *frame);
        s.awaitsVerdictHere = placements_.awaitsVerdict(windowID, *frame);
    }
    return s;
}

void LayoutTransactionOrchestrator::letGo(const WindowID& windowID, const ScreenID& id, const Screen& screen,
                                          const std::string& reason) {
    const auto held = placements_.assignment(windowID, id);
    if (held) placements_.release(windowID, id, WindowPlacementRecord::Release::leftZone);
    placements_.letGo(windowID);
    if (!held) return;
    SnapLog(logCategory,
            "layout.assignment_dropped reason=" + reason + " window=" + windowID.canonicalValue() +
                " zone=" + held->zoneID + " screen=" + screen.localizedName,
            SessionLogLevel::info);
}

// ---- Failures ----

void LayoutTransactionOrchestrator::failStoredAssignment(const WindowResizeCommand& command,
                                                         const Screen& screen, const ScreenID& id,
                                                         const StoredApplyFailureContext& context,
                                                         const std::optional<Rect>& frame,
                                                         const std::optional<Rect>& before) {
    // While screens come and go the window manager may not honour a write: no failure, a pass again later.
    if (placements_.areScreensChanging()) {
        SnapLog(logCategory,
                "Stored assignment write not honoured while screens change window=" +
                    command.windowID.canonicalValue() + " screen=" + screen.localizedName,
                SessionLogLevel::debug);
        return retryStoredPassLater(id, {command.windowID});
    }
    reportStoredFailure(command, screen, id, context, placements_.passFailed(command.windowID, frame, before),
                        frame);
}

void LayoutTransactionOrchestrator::reportStoredFailure(const WindowResizeCommand& command,
                                                        const Screen& screen, const ScreenID& id,
                                                        const StoredApplyFailureContext& context,
                                                        int64_t failures, const std::optional<Rect>& frame) {
    const std::string window = command.windowID.canonicalValue();
    const std::string& screenName = screen.localizedName;
    const std::string target = platform::toString(command.targetRect);
    if (failures < WindowPlacementRecord::maximumConsecutiveFailures) {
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
    if (const auto assignment = placements_.assignment(command.windowID, id)) {
        rememberGivenUpZone(command.windowID, id, assignment->zoneID, screen, frame);
        placements_.release(command.windowID, id, WindowPlacementRecord::Release::givenUp);
    }
    placements_.forgetPasses(command.windowID);
}

void LayoutTransactionOrchestrator::releaseZoneTooSmall(const WindowID& windowID, const std::string& zoneID,
                                                        const Screen& screen, const ScreenID& id,
                                                        const std::optional<Rect>& frame) {
    if (!placements_.assignment(windowID, id)) return;
    rememberGivenUpZone(windowID, id, zoneID, screen, frame);
    placements_.release(windowID, id, WindowPlacementRecord::Release::givenUp);
    placements_.forgetPasses(windowID);
    SnapLog(logCategory,
            "layout.assignment_dropped reason=zone_too_small window=" + windowID.canonicalValue() +
                " zone=" + zoneID + " screen=" + screen.localizedName,
            SessionLogLevel::warn);
}

void LayoutTransactionOrchestrator::retryStoredPassLater(const ScreenID& id,
                                                         const std::set<WindowID>& windows) {
    auto& waiting = storedRetries_[id];
    const bool scheduled = !waiting.empty();
    waiting.insert(windows.begin(), windows.end());
    if (scheduled) return;
    std::weak_ptr<bool> alive = callbackLifetime_;
    mainQueue().asyncAfter(storedWriteVerdictDelay, [this, alive, id] {
        if (!alive.lock()) return;
        const auto retries = storedRetries_.find(id);
        if (retries == storedRetries_.end()) return;
        const auto windows = std::move(retries->second);
        storedRetries_.erase(retries);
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
    const uint64_t pass = placements_.passWritten(command.windowID, before, command.targetRect);
    auto& batch = writesToJudge_[id];
    const bool first = batch.empty();
    batch.push_back(
        {command, zoneID, before, pass, context, 0, std::move(element), placements_.areScreensChanging()});
    if (!first) return;
    std::weak_ptr<bool> alive = callbackLifetime_;
    // The writes of the rest of this turn join the batch, judged in one look at the screen's windows.
    mainQueue().async([this, alive, id] {
        if (!alive.lock()) return;
        auto batch = writesToJudge_.find(id);
        if (batch == writesToJudge_.end()) return;
        auto writes = std::move(batch->second);
        writesToJudge_.erase(batch);
        mainQueue().asyncAfter(storedWriteVerdictDelay,
                               [this, alive, id, writes = std::move(writes)]() mutable {
                                   if (!alive.lock()) return;
                                   if (const auto now = this->screen(id))
                                       return judgeWrites(*now, id, std::move(writes));
                                   // The screen has gone or shows another Space: no verdict.
                                   for (const auto& write : writes)
                                       placements_.passSettled(write.command.windowID, write.pass, true);
                               });
    });
}

void LayoutTransactionOrchestrator::judgeWrites(const Screen& screen, const ScreenID& id,
                                                std::vector<JudgedWrite> writes) {
    const auto zones = layoutEngine_.zones(screen);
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
    // Put back by a window manager busy with a screen change: passed again, not counted.
    std::set<WindowID> passAgain;
    for (auto& write : writes) {
        const WindowID& windowID = write.command.windowID;
        const Rect& target = write.command.targetRect;
        // Moved to another zone, or given up, since: no longer this write's to judge.
        const auto assignment = placements_.assignment(windowID, id);
        const auto zone =
            std::find_if(zones.begin(), zones.end(), [&](const Zone& z) { return z.id == write.zoneID; });
        if (!assignment || assignment->zoneID != write.zoneID || zone == zones.end()) {
            placements_.passSettled(windowID, write.pass, true);
            continue;
        }
        // The zone as laid out now counts as well: the layout may have moved it since, its window with it.
        const std::vector<Rect> targets{target, judge_.windowRect(*zone, zones, screen), zone->rect};
        if (write.element &&
            judge_.judgeWrite(*write.element, targets, write.before) == PlacementJudge::Write::there) {
            placements_.passSettled(windowID, write.pass, true);
            placements_.passedHome(windowID);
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
            placements_.passSettled(windowID, write.pass, true);
            continue;
        }
        const auto verdict = judge_.judgeWrite(element->second, targets, write.before);
        const auto decision = PlacementDecision::decide(
            PlacementDecision::Happening::writeSettled, decisionState(windowID, id, std::nullopt),
            {.where = verdict,
             // Put back by a window manager busy with a screen change when it was written: no failure.
             .screensChanging = placements_.areScreensChanging() ||
                                (write.whileScreensChanged && verdict == PlacementJudge::Write::wentBack)});
        const auto frame = windowManager().currentFrame(element->second);
        switch (decision.action) {
            case PlacementDecision::Action::arrive:
                placements_.passSettled(windowID, write.pass, true);
                placements_.passedHome(windowID);
                continue;
            case PlacementDecision::Action::leave:
                // A window manager that has not answered yet (stopped, or busy) has not refused anything.
                if (++write.unansweredJudgements < maximumUnansweredJudgements) {
                    unanswered.push_back(std::move(write));
                } else {
                    placements_.passSettled(windowID, write.pass, true);
                }
                continue;
            case PlacementDecision::Action::letGo:
                // Moved elsewhere since, by the user say: it leaves its zone, and whatever it waited for.
                placements_.passSettled(windowID, write.pass, true);
                letGo(windowID, id, screen, "left_zone");
                left = true;
                continue;
            case PlacementDecision::Action::writeAgain:
                // Put back by a window manager busy with a screen change: passed again, not counted.
                placements_.passSettled(windowID, write.pass, true);
                passAgain.insert(windowID);
                continue;
            default:
                break;
        }
        // Back where it was written from, or where its checks gave it up: kept off its zone.
        const auto failures = placements_.passSettled(windowID, write.pass, false, frame);
        if (!failures) continue;
        reportStoredFailure(write.command, screen, id, write.context, *failures, frame);
        dropped = dropped || *failures >= WindowPlacementRecord::maximumConsecutiveFailures;
    }
    if (!passAgain.empty()) retryStoredPassLater(id, passAgain);
    if (!unanswered.empty()) {
        std::weak_ptr<bool> alive = callbackLifetime_;
        mainQueue().asyncAfter(stored_verdicts::unansweredJudgementInterval,
                               [this, alive, id, writes = std::move(unanswered)]() mutable {
                                   if (!alive.lock()) return;
                                   if (const auto now = this->screen(id))
                                       return judgeWrites(*now, id, std::move(writes));
                                   for (const auto& write : writes)
                                       placements_.passSettled(write.command.windowID, write.pass, true);
                               });
    }
    // What the windows let go left free is written first: a screen left with no window in a zone would
    // take its stored layout back.
    if (left) {
        persistActiveWorkspaceState(screen, id);
        return reconcileState(screen);
    }
    if (!dropped) return;
    persistActiveWorkspaceState(screen, id);
    logConsistencyIssues(screen);
}

// ---- Zones given up ----

WindowPlacementRecord::LayoutShape LayoutTransactionOrchestrator::givenUpLayout(
    const Screen& screen, const ScreenID& id, const std::optional<WindowID>& windowID,
    const std::vector<VisibleWindowSnapshot>* visible) const {
    WindowPlacementRecord::LayoutShape shape;
    if (LayoutStorage::isAutoTilingEnabled(screen)) {
        shape.zones = "auto:" + std::to_string(static_cast<int>(LayoutStorage::autoTilingLayout(screen)));
        std::unordered_set<WindowID> shown;
        if (visible) {
            for (const auto& w : *visible) shown.insert(w.windowID);
        }
        size_t others = 0;
        for (const auto& a : placements_.assignments(id))
            others += (!windowID || a.windowID != *windowID) && (!visible || shown.contains(a.windowID));
        shape.tiledOthers = others;
        return shape;
    }
    for (const auto& zone : layoutEngine_.zones(screen)) {
        const Rect r = zone.rect.integral();
        shape.zones += zone.id + "@" + std::to_string(std::lround(r.minX())) + "," +
                       std::to_string(std::lround(r.minY())) + "," + std::to_string(std::lround(r.width())) +
                       "," + std::to_string(std::lround(r.height())) + ";";
    }
    return shape;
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
    placements_.gaveUp(windowID, id, zoneID, seen->size, givenUpLayout(screen, id, windowID));
}

bool LayoutTransactionOrchestrator::keepsOutOfGivenUpZone(const WindowID& windowID, const ScreenID& id,
                                                          const std::string& zoneID, const Rect& frame,
                                                          const Screen& screen) const {
    if (!placements_.hasGivenUpZones()) return false;
    return placements_.keepsOut(windowID, id, zoneID, frame, givenUpLayout(screen, id, windowID));
}

bool LayoutTransactionOrchestrator::keepsOutOfTiling(const WindowID& windowID, const ScreenID& id,
                                                     const Rect& frame, const Screen& screen) const {
    if (!placements_.hasGivenUpZones()) return false;
    return placements_.keepsOutOfTiling(windowID, id, frame, givenUpLayout(screen, id, windowID));
}

void LayoutTransactionOrchestrator::noteNewChances(const Screen& screen, const ScreenID& id,
                                                   const std::vector<VisibleWindowSnapshot>& visibleWindows) {
    if (!placements_.hasGivenUpZones()) return;
    for (const auto& w : visibleWindows) {
        if (!placements_.hasGivenUp(w.windowID, id)) continue;
        placements_.noteNewChances(id, {{w.windowID, w.rect}},
                                   givenUpLayout(screen, id, w.windowID, &visibleWindows));
    }
}

size_t LayoutTransactionOrchestrator::releaseGivenUpWindows(
    const Screen& screen, const ScreenID& id, const std::vector<VisibleWindowSnapshot>& visibleWindows) {
    if (!placements_.hasGivenUpZones()) return 0;
    noteNewChances(screen, id, visibleWindows);
    std::unordered_map<WindowID, Rect> rects;
    for (const auto& w : visibleWindows) rects.try_emplace(w.windowID, w.rect);
    const bool tiling = LayoutStorage::isAutoTilingEnabled(screen);
    size_t released = 0;
    for (const auto& a : placements_.assignments(id)) {
        const auto rect = rects.find(a.windowID);
        if (rect == rects.end()) continue;
        const bool keptOut = tiling ? keepsOutOfTiling(a.windowID, id, rect->second, screen)
                                    : keepsOutOfGivenUpZone(a.windowID, id, a.zoneID, rect->second, screen);
        if (!keptOut) continue;
        placements_.release(a.windowID, id, WindowPlacementRecord::Release::givenUp);
        ++released;
        SnapLog(logCategory,
                "layout.assignment_dropped reason=zone_given_up window=" + a.windowID.canonicalValue() +
                    " zone=" + a.zoneID + " screen=" + screen.localizedName,
                SessionLogLevel::info);
    }
    return released;
}

}  // namespace quenvale
