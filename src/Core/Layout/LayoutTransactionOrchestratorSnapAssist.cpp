// Snap assist: what the panel offers for a screen's free zones, and placing the window the user picked,
// at once for a visible window, after bringing it back and waiting for a minimised one.
#include <algorithm>
#include <set>
#include <unordered_map>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Models/TextNormalization.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/Workspace.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/FloatStore.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

namespace quenvale {

namespace orchestrator_snap_assist {

// Returns a copy, so the result does not depend on the list staying alive. An unknown id gives
// nullopt.
std::optional<LayoutEngine::Zone> zoneWithID(const std::vector<LayoutEngine::Zone>& zones,
                                             const std::string& id) {
    auto it =
        std::find_if(zones.begin(), zones.end(), [&](const LayoutEngine::Zone& z) { return z.id == id; });
    return it == zones.end() ? std::nullopt : std::optional(*it);
}

// "<event> screen=<name> window=<id> zone=<zone>"
std::string placementLine(const std::string& event, const platform::Screen& screen, const WindowID& windowID,
                          const std::string& zoneID) {
    return "layout.snap_assist_" + event + " screen=" + screen.localizedName +
           " window=" + windowID.canonicalValue() + " zone=" + zoneID;
}

// Puts docked_ before the event, so that "gone" is logged as layout.snap_assist_docked_gone and
// stays distinct from the same outcome for a visible window.
std::string dockedLine(const std::string& event, const platform::Screen& screen, const WindowID& windowID,
                       const std::string& zoneID) {
    return placementLine("docked_" + event, screen, windowID, zoneID);
}

}  // namespace orchestrator_snap_assist

// ---- What is offered ----

std::vector<LayoutTransactionOrchestrator::VisibleWindowSnapshot>
LayoutTransactionOrchestrator::eligibleVisibleSnapshots(const Screen& screen, const ScreenID& id) const {
    // The filters run from the inside out: blacklisted applications, then windows floating on this
    // screen, then whatever cannot be tiled. The slots and the empty reason both use this list, so
    // they agree on which windows are eligible.
    return tilableSnapshots(nonFloatingSnapshots(
        nonBlacklistedSnapshots(orderedVisibleWindowSnapshots(screen, id), blacklistedBundleIdentifiers()),
        id));
}

// A missing element, a missing title and a title of nothing but whitespace all give an empty
// string. Any other title is returned untrimmed, with its outer spaces kept.
std::string LayoutTransactionOrchestrator::snapAssistTitle(const std::optional<AXElement>& element) const {
    if (!element) return "";
    const auto title = windowManager().title(*element);
    if (!title || text::trimmedWhitespaceAndNewlines(*title).empty()) return "";
    return *title;
}

// The title is read from the window's element at this moment, while the application comes from the
// snapshot. Without a snapshot the candidate has no bundle identifier, but it is still built.
LayoutTransactionOrchestrator::SnapAssistCandidate LayoutTransactionOrchestrator::enrichedAssistCandidate(
    const WindowID& windowID, const std::optional<VisibleWindowSnapshot>& snapshot,
    const Screen& screen) const {
    const auto bundleIdentifier = snapshot ? snapshot->bundleIdentifier : std::nullopt;
    return {windowID, displayName(bundleIdentifier).value_or(""),
            snapAssistTitle(resolveWindowElement(windowID, screen)), bundleIdentifier};
}

std::vector<LayoutTransactionOrchestrator::SnapAssistDockedCandidate>
LayoutTransactionOrchestrator::minimizedDockedCandidates(const ScreenID& id,
                                                         const std::vector<std::string>& freeZoneIDs) const {
    // With no zone to fill, this returns before the minimised windows are listed.
    if (freeZoneIDs.empty()) return {};
    // Assignments and floating state are those of this screen. A minimised window assigned on
    // another screen is therefore still offered here.
    std::set<WindowID> assigned;
    for (const auto& a : placements_.assignments(id)) assigned.insert(a.windowID);
    const auto floating = placements_.floatingWindowIDs(id);
    const auto excluded = blacklistedBundleIdentifiers();
    const auto running = workspace().runningApplications();

    std::vector<SnapAssistDockedCandidate> candidates;
    std::set<WindowID> seen;
    for (const auto& window : minimizedWindowsProvider()) {
        // placeDockedWindow resolves identities in the same way, which is how it finds the picked
        // window again in a newly fetched list.
        const WindowID windowID = WindowID::resolve(window.windowElement, accessibility());
        // The first element of an identity takes it, even when that element is not offered.
        if (!seen.insert(windowID).second) continue;
        // Stays empty when no running application has the window's process identifier. Such a
        // window cannot match the exclusion list and goes on to the remaining checks.
        std::optional<std::string> bundleIdentifier;
        auto app = std::find_if(running.begin(), running.end(), [&](const platform::RunningApplication& a) {
            return a.processIdentifier == window.processIdentifier;
        });
        if (app != running.end()) bundleIdentifier = app->bundleIdentifier;
        if (bundleIdentifier && excluded.contains(*bundleIdentifier)) continue;
        if (floating.contains(windowID) || assigned.contains(windowID)) continue;
        candidates.push_back({windowID, window.processIdentifier, bundleIdentifier,
                              displayName(bundleIdentifier).value_or(""),
                              snapAssistTitle(window.windowElement), true});
    }
    return candidates;
}

// The planner proposes visible windows for the free zones, and minimised ones are added beside
// them. Each proposal is then tested against the frame it would get, and a zone left with no
// candidate is dropped.
std::vector<LayoutTransactionOrchestrator::SnapAssistDisplaySlot>
LayoutTransactionOrchestrator::snapAssistDisplaySlots(const Screen& screen) {
    const ScreenID id = screenID(screen);
    const auto zones = orderedZones(layoutEngine_.zones(screen));
    const auto assignments = placements_.assignments(id);
    const auto eligible = eligibleVisibleSnapshots(screen, id);

    std::vector<WindowID> eligibleIDs;
    std::unordered_map<WindowID, VisibleWindowSnapshot> snapshotByID;
    for (const auto& snapshot : eligible) {
        eligibleIDs.push_back(snapshot.windowID);
        snapshotByID.emplace(snapshot.windowID, snapshot);
    }
    const auto plan = SnapAssistPlanner::plan(zones, assignments, eligibleIDs);
    std::vector<std::string> freeZoneIDs;
    // An empty plan does not mean that there are no free zones: there may be no visible window to
    // offer. The empty zones are then taken directly, so that minimised windows can still be
    // offered for them.
    if (!plan.empty()) {
        for (const auto& slot : plan) freeZoneIDs.push_back(slot.zoneID);
    } else {
        for (const auto& zone : SnapAssistPlanner::emptyZones(zones, assignments))
            freeZoneIDs.push_back(zone.zoneID);
    }
    const auto docked = minimizedDockedCandidates(id, freeZoneIDs);
    SnapLog(logCategory,
            "layout.snap_assist_funnel screen=" + screen.localizedName + " zones=" +
                std::to_string(zones.size()) + " assignments=" + std::to_string(assignments.size()) +
                " eligible=" + std::to_string(eligible.size()) + " slots=" + std::to_string(plan.size()) +
                " docked=" + std::to_string(docked.size()),
            SessionLogLevel::debug);
    if (plan.empty() && docked.empty()) return {};

    std::vector<WindowID> dockedIDs;
    std::unordered_map<WindowID, SnapAssistDockedCandidate> dockedByID;
    for (const auto& candidate : docked) {
        dockedIDs.push_back(candidate.windowID);
        dockedByID.emplace(candidate.windowID, candidate);
    }
    // A window is offered only for the zones it can lie in: sized to its minimum, it would lie over the
    // zones beside it.
    std::unordered_map<WindowID, std::optional<AXElement>> elements;
    // Minimised windows use the element from their own list. As in minimizedDockedCandidates, the
    // first element of an identity wins. Visible windows are resolved when first tested.
    if (!docked.empty()) {
        for (const auto& window : minimizedWindowsProvider())
            elements.try_emplace(WindowID::resolve(window.windowElement, accessibility()),
                                 window.windowElement);
    }
    const auto fits = [&](const WindowID& windowID, const Rect& target) {
        auto element = elements.find(windowID);
        // The outcome is cached even when no element was found, so a window tested against several
        // zones is resolved here once.
        if (element == elements.end())
            element = elements.emplace(windowID, resolveWindowElement(windowID, screen)).first;
        // A window without an element cannot be measured and stays on offer. Placing it resolves
        // the element again and refuses if there is still none.
        return !element->second || judge_.canLieIn(*element->second, target);
    };
    std::vector<SnapAssistDisplaySlot> slots;
    for (const auto& pair : SnapAssistPlanner::dockedSlots(freeZoneIDs, dockedIDs)) {
        SnapAssistDisplaySlot slot;
        slot.zoneID = pair.zoneID;
        const auto zone = orchestrator_snap_assist::zoneWithID(zones, pair.zoneID);
        if (!zone) continue;
        slot.zoneTitle = zone->title;
        // assignWindow and snapDockedWindow compute the target with the same call, so for
        // unchanged zones the offer and the placement judge the same frame.
        const Rect target = layoutEngine_.snappedWindowRect(*zone, zones, screen);
        auto planned = std::find_if(plan.begin(), plan.end(), [&](const SnapAssistPlanner::Slot& s) {
            return s.zoneID == pair.zoneID;
        });
        if (planned != plan.end()) {
            for (const auto& windowID : planned->candidates) {
                if (!fits(windowID, target)) continue;
                auto snapshot = snapshotByID.find(windowID);
                slot.candidates.push_back(enrichedAssistCandidate(
                    windowID, snapshot == snapshotByID.end() ? std::nullopt : std::optional(snapshot->second),
                    screen));
            }
        }
        // at() throws for an unknown id, so the planner must return docked ids from the list it
        // was given.
        for (const auto& windowID : pair.dockedWindowIDs) {
            if (fits(windowID, target)) slot.dockedCandidates.push_back(dockedByID.at(windowID));
        }
        // The fit test can empty a slot that the planner had filled. If a zone's sole candidate
        // needs 500 points and the zone offers 300, the zone is not shown.
        if (slot.candidates.empty() && slot.dockedCandidates.empty()) continue;
        slots.push_back(std::move(slot));
    }
    return slots;
}

// Lists the free zones with both candidate lists empty, without looking at any window or testing
// any fit.
std::vector<LayoutTransactionOrchestrator::SnapAssistDisplaySlot>
LayoutTransactionOrchestrator::snapAssistEmptyZoneDisplaySlots(const Screen& screen) {
    std::vector<SnapAssistDisplaySlot> slots;
    for (const auto& zone : SnapAssistPlanner::emptyZones(orderedZones(layoutEngine_.zones(screen)),
                                                          placements_.assignments(screenID(screen))))
        slots.push_back({zone.zoneID, zone.zoneTitle, {}, {}});
    return slots;
}

std::optional<SnapAssistPlanner::EmptyReason> LayoutTransactionOrchestrator::snapAssistEmptyReason(
    const Screen& screen) {
    const ScreenID id = screenID(screen);
    // Checked first, so windows are gathered only when a zone is free. A nullopt result means that
    // no zone is free, not that the reason is unknown.
    if (SnapAssistPlanner::emptyZones(orderedZones(layoutEngine_.zones(screen)), placements_.assignments(id))
            .empty())
        return std::nullopt;
    return SnapAssistPlanner::emptyReason(!eligibleVisibleSnapshots(screen, id).empty());
}

// ---- Placing a visible window ----

bool LayoutTransactionOrchestrator::assignWindow(const WindowID& windowID, const std::string& zoneID,
                                                 const Screen& screen) {
    using orchestrator_snap_assist::placementLine;
    // Every refusal below comes before any change to the stored placements. A false result
    // therefore leaves the window's earlier assignment and floating state as they were.
    const ScreenID id = screenID(screen);
    const auto zones = layoutEngine_.zones(screen);
    const auto zone = zoneNamed(zones, zoneID, id);
    if (!zone) {
        SnapLog(logCategory, placementLine("unknown_zone", screen, windowID, zoneID), SessionLogLevel::warn);
        return false;
    }
    // The panel may have been open for a while, so the window is resolved again now; it may have
    // closed since it was offered.
    const auto element = resolveWindowElement(windowID, screen);
    if (!element) {
        SnapLog(logCategory, placementLine("gone", screen, windowID, zoneID), SessionLogLevel::warn);
        return false;
    }
    if (isExcludedWindow(*element)) {
        SnapLog(logCategory, placementLine("excluded", screen, windowID, zoneID), SessionLogLevel::warn);
        return false;
    }
    const Rect target = layoutEngine_.snappedWindowRect(*zone, zones, screen);
    // The fit is judged again here because this method can be called with any window and zone, not
    // just a pair that the panel offered.
    if (PlacementDecision::decide(PlacementDecision::Happening::placedByUser, {},
                                  {.canLie = judge_.canLieIn(*element, target)})
            .action == PlacementDecision::Action::refuse) {
        SnapLog(logCategory, placementLine("zone_too_small", screen, windowID, zoneID),
                SessionLogLevel::warn);
        return false;
    }
    // The window is moved before anything is recorded. If the move fails, the store does not claim
    // a zone that the window never reached.
    if (!snapWindowHandler(*element, target, WindowResizeCommand::AnimationStyle::instant)) {
        SnapLog(logCategory, placementLine("snap_failed", screen, windowID, zoneID), SessionLogLevel::warn);
        return false;
    }

    // The order matters: floating state and assignment are settled first, then the workspace is
    // persisted, and the consistency check comes last so that it sees the finished placement.
    reintegrateFloatingWindow(windowID, id);
    placements_.place({windowID, id, zone->id}, WindowPlacementRecord::Placer::user);
    persistActiveWorkspaceState(screen, id);
    logConsistencyIssues(screen);
    SnapLog(logCategory, placementLine("placed", screen, windowID, zone->id), SessionLogLevel::info);
    return true;
}

// ---- Placing a minimised window ----

void LayoutTransactionOrchestrator::snapAssistPause(double seconds,
                                                    const std::optional<platform::Task>& callingTask,
                                                    std::function<void()> next) {
    // The steps capture this as a raw pointer. The weak token lets a queued step run only while
    // the orchestrator still holds its lifetime object; otherwise the chain ends there and its
    // completion is not called.
    std::weak_ptr<bool> alive = snapAssistLifetime_;
    auto step = [alive, next = std::move(next)] {
        if (alive.lock()) next();
    };
    // Cancelling the task removes the waiting, not the work: the remaining steps still run, one
    // after another. They are queued rather than called directly, so other main-queue work can run
    // between them.
    if (callingTask && callingTask->isCancelled()) {
        mainQueue().async(std::move(step));
    } else {
        mainQueue().asyncAfter(seconds, std::move(step));
    }
}

// Brings the window back from the Dock, polls until it is visible and hands it to
// snapDockedWindow. The completion may run before this method returns, as it does for an unknown
// zone, or later from the main queue.
void LayoutTransactionOrchestrator::placeDockedWindow(const WindowID& windowID, const std::string& zoneID,
                                                      const Screen& screen,
                                                      std::function<void(bool)> completion,
                                                      const std::optional<platform::Task>& callingTask) {
    using orchestrator_snap_assist::dockedLine;
    const ScreenID id = screenID(screen);
    const auto zones = layoutEngine_.zones(screen);
    const auto zone = zoneNamed(zones, zoneID, id);
    if (!zone) {
        SnapLog(logCategory, dockedLine("unknown_zone", screen, windowID, zoneID), SessionLogLevel::warn);
        completion(false);
        return;
    }
    // Kept in a local because listed points into it.
    const auto minimized = minimizedWindowsProvider();
    auto listed = std::find_if(minimized.begin(), minimized.end(), [&](const MinimizedWindow& w) {
        return WindowID::resolve(w.windowElement, accessibility()) == windowID;
    });
    if (listed == minimized.end()) {
        // Restored meanwhile, perhaps by the user: no waiting.
        const auto element = resolveWindowElement(windowID, screen);
        if (!element) {
            SnapLog(logCategory, dockedLine("gone", screen, windowID, zoneID), SessionLogLevel::warn);
            completion(false);
            return;
        }
        snapDockedWindow(windowID, *element, *zone, zones, screen, id, std::move(completion), callingTask);
        return;
    }
    // Copied out of the list, since the polling below can outlive this call and the local list
    // with it.
    const AXElement element = listed->windowElement;
    if (!windowMinimizedToggler(element, false)) {
        SnapLog(logCategory, dockedLine("unminimize_failed", screen, windowID, zoneID),
                SessionLogLevel::warn);
        completion(false);
        return;
    }

    // Checked at once, then after each pause; the window goes back to the Dock when it never shows.
    auto waitUntilUsable = std::make_shared<std::function<void(int)>>();
    *waitUntilUsable = [this, windowID, element, zone = *zone, zones, screen, id, completion, callingTask,
                        weakWait = std::weak_ptr(waitUntilUsable)](int pauses) {
        // The argument counts the pauses already taken, and the check comes before the limit. With
        // a limit of 5 there would be six checks, for counts 0 to 5, before giving up.
        if (windowVisibilityChecker(element)) {
            snapDockedWindow(windowID, element, zone, zones, screen, id, completion, callingTask);
            return;
        }
        if (pauses >= snapAssistUsabilityPauses) {
            // Undoes the earlier restore. The log tells whether minimising worked, but the
            // placement counts as failed either way.
            const bool restoredMinimized = windowMinimizedToggler(element, true);
            SnapLog(logCategory,
                    dockedLine("not_visible", screen, windowID, zone.id) +
                        " restoredMinimized=" + (restoredMinimized ? "true" : "false"),
                    SessionLogLevel::warn);
            completion(false);
            return;
        }
        // The pending pause keeps the chain alive; the chain holds itself only weakly.
        snapAssistPause(snapAssistUsabilityPause, callingTask,
                        [wait = weakWait.lock(), pauses] { (*wait)(pauses + 1); });
    };
    (*waitUntilUsable)(0);
}

// Both docked paths end here, whether the window had to be restored or was already back. It
// refuses before moving anything, snaps once, and then checks the frame over several attempts
// before recording.
void LayoutTransactionOrchestrator::snapDockedWindow(const WindowID& windowID, const AXElement& element,
                                                     const Zone& zone, const std::vector<Zone>& zones,
                                                     const Screen& screen, const ScreenID& id,
                                                     std::function<void(bool)> completion,
                                                     const std::optional<platform::Task>& callingTask) {
    using orchestrator_snap_assist::dockedLine;
    const Rect target = layoutEngine_.snappedWindowRect(zone, zones, screen);
    if (PlacementDecision::decide(PlacementDecision::Happening::placedByUser, {},
                                  {.canLie = judge_.canLieIn(element, target)})
            .action == PlacementDecision::Action::refuse) {
        SnapLog(logCategory, dockedLine("zone_too_small", screen, windowID, zone.id), SessionLogLevel::warn);
        completion(false);
        return;
    }
    // Only this first snap can fail the placement. The results of the repeated snaps during
    // verification are ignored.
    if (!snapWindowHandler(element, target, WindowResizeCommand::AnimationStyle::instant)) {
        SnapLog(logCategory, dockedLine("snap_failed", screen, windowID, zone.id), SessionLogLevel::warn);
        completion(false);
        return;
    }
    // Runs once, at whichever point verification ends. Everything except the orchestrator is
    // captured by value, because the caller's arguments may be gone by then.
    auto record = [this, windowID, zone, screen, id, completion] {
        reintegrateFloatingWindow(windowID, id);
        placements_.place({windowID, id, zone.id}, WindowPlacementRecord::Placer::user);
        persistActiveWorkspaceState(screen, id);
        logConsistencyIssues(screen);
        SnapLog(logCategory, dockedLine("placed", screen, windowID, zone.id), SessionLogLevel::info);
        completion(true);
    };
    // Each attempt pauses, then reads the frame; a window still off its target is snapped again.
    auto verify = std::make_shared<std::function<void(int)>>();
    *verify = [this, windowID, element, target, screen, callingTask, record,
               weakVerify = std::weak_ptr(verify)](int attempt) {
        const auto frame = windowManager().frame(element);
        // A frame that cannot be read ends verification too: there is nothing to compare, and the
        // first snap had reported success.
        if (!frame || judge_.isAt(element, *frame, target)) {
            record();
            return;
        }
        // The repeated snap uses a newly resolved element, while the frame is still read through
        // the original one. If none is found, the placement is recorded without another try.
        const auto fresh = resolveWindowElement(windowID, screen);
        if (!fresh) {
            record();
            return;
        }
        snapWindowHandler(*fresh, target, WindowResizeCommand::AnimationStyle::instant);
        // The limit is tested after the repeated snap, so the last correction is not read back.
        // With a limit of 3 there are at most three reads and three corrections, and the window is
        // then recorded in its zone even if it is still off target.
        if (attempt >= snapAssistVerificationAttempts) {
            record();
            return;
        }
        snapAssistPause(snapAssistVerificationPause, callingTask,
                        [next = weakVerify.lock(), attempt] { (*next)(attempt + 1); });
    };
    // The first read waits as well, giving the window time to reach its frame. This closure holds
    // verify strongly, which keeps the function alive after the method returns; each later pause
    // does the same through next.
    snapAssistPause(snapAssistVerificationPause, callingTask, [verify] { (*verify)(1); });
}

}  // namespace quenvale
