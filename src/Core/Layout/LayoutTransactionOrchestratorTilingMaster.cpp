// Master promotion under automatic tiling (the focused or a rule-pinned window swapped into the largest
// zone) and the reactivation of automatic tiling on every screen.
#include <unordered_map>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Platform/MainQueue.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

namespace quenvale {

// Counts a departure as recent while its age lies between zero and the window, both ends included.
// With a window of 2.0, a departure at 10.0 is recent at 12.0 (age 2.0) but not at 12.5 (age 2.5).
bool LayoutTransactionOrchestrator::isRecentDeparture(double now, std::optional<double> lastDepartureUptime,
                                                      double window) {
    if (!lastDepartureUptime) return false;
    const double age = now - *lastDepartureUptime;
    // The lower bound matters as well: a stamp later than now gives a negative age, which the
    // upper bound alone would accept.
    return age >= 0 && age <= window;
}

// A bypass decides the matter by itself; the stamp is then not looked at, so a screen without one
// passes too.
bool LayoutTransactionOrchestrator::masterPromotionDepartureGatePasses(
    bool bypassDepartureGate, double now, std::optional<double> lastDepartureUptime, double window) {
    return bypassDepartureGate || isRecentDeparture(now, lastDepartureUptime, window);
}

// An ordinary promotion uses up the departure that allowed it, so one departure cannot allow a
// second swap. A bypassed promotion did not depend on the stamp and leaves it for a later one.
bool LayoutTransactionOrchestrator::masterPromotionConsumesDepartureArm(bool bypassDepartureGate) {
    return !bypassDepartureGate;
}

// Works out the swap from the lists alone and changes nothing. If A holds the master zone z1 and
// the focused B sits in z2, the plan sends B to z1 and A to z2. The plan is empty when the zones
// have no master, when the focused window has no assignment, or when it already sits in the
// master.
std::optional<LayoutTransactionOrchestrator::MasterPromotionPlan>
LayoutTransactionOrchestrator::masterPromotionPlan(const std::vector<Zone>& zones,
                                                   const std::vector<WindowAssignment>& assignments,
                                                   const WindowID& focusedWindowID) {
    const auto master = LayoutEngine::masterZone(zones);
    if (!master) return std::nullopt;
    auto focused = std::find_if(assignments.begin(), assignments.end(),
                                [&](const WindowAssignment& a) { return a.windowID == focusedWindowID; });
    if (focused == assignments.end() || focused->zoneID == master->id) return std::nullopt;
    // The last field is the zone the focused window is leaving. It is filled in even when nothing
    // is displaced, so callers must test displacedWindowID before they use it.
    MasterPromotionPlan plan{focusedWindowID, master->id, std::nullopt, focused->zoneID};
    auto holder = std::find_if(assignments.begin(), assignments.end(),
                               [&](const WindowAssignment& a) { return a.zoneID == master->id; });
    // With an empty master zone there is no holder, and the promotion becomes a plain move that
    // leaves the old zone free.
    if (holder != assignments.end()) plan.displacedWindowID = holder->windowID;
    return plan;
}

bool LayoutTransactionOrchestrator::promoteFocusedWindowToMaster(const Screen& screen,
                                                                 bool bypassDepartureGate) {
    const std::string& name = screen.localizedName;
    if (LayoutStorage::isAutoTilingFrozen()) {
        SnapLogFolding(logCategory, "layout.master_promotion_skipped reason=frozen screen=" + name,
                       SessionLogLevel::debug);
        return false;
    }
    if (!LayoutStorage::isAutoTilingEnabled(screen)) {
        SnapLogFolding(logCategory,
                       "layout.master_promotion_skipped reason=auto_tiling_disabled_space screen=" + name,
                       SessionLogLevel::debug);
        return false;
    }
    // A held button means a drag is under way; the permission is not even asked then.
    if (screens().pressedMouseButtons() != 0) {
        SnapLogFolding(logCategory, "layout.master_promotion_skipped reason=dragging screen=" + name,
                       SessionLogLevel::debug);
        return false;
    }
    if (!windowManager().checkAccessibilityPermissions()) {
        SnapLogFolding(logCategory,
                       "layout.master_promotion_skipped reason=accessibility_not_trusted screen=" + name,
                       SessionLogLevel::warn);
        return false;
    }
    const ScreenID id = screenID(screen);
    std::optional<double> lastDeparture;
    if (auto it = lastDepartureUptimeByScreen_.find(id); it != lastDepartureUptimeByScreen_.end())
        lastDeparture = it->second;
    // The stamp must come from the same clock as mainQueue().uptime(), because the gate subtracts
    // one from the other. This refusal returns without a log line, unlike the others here.
    if (!masterPromotionDepartureGatePasses(bypassDepartureGate, mainQueue().uptime(), lastDeparture,
                                            masterPromotionDepartureWindow))
        return false;

    // Comes before the assignments are read, because the plan must be built on what remains after
    // this release.
    releaseExcludedWindows(screen, id);
    const auto zones = layoutEngine_.zones(screen);
    const auto assignments = placements_.assignments(id);
    const auto focused = resolvedWindowIDForFocusedWindowOn(screen);
    if (!focused) {
        SnapLogFolding(logCategory,
                       "layout.master_promotion_skipped reason=no_focused_window screen=" + name +
                           " screenID=" + id.rawValue,
                       SessionLogLevel::debug);
        return false;
    }
    // The plan is also empty for a window without an assignment. Testing that first keeps such a
    // window from being logged as already_master.
    const bool managed = std::any_of(assignments.begin(), assignments.end(),
                                     [&](const WindowAssignment& a) { return a.windowID == *focused; });
    if (!managed) {
        SnapLogFolding(logCategory,
                       "layout.master_promotion_skipped reason=focused_not_managed window=" +
                           focused->canonicalValue() + " screen=" + name,
                       SessionLogLevel::debug);
        return false;
    }
    const auto plan = masterPromotionPlan(zones, assignments, *focused);
    if (!plan) {
        SnapLogFolding(logCategory,
                       "layout.master_promotion_skipped reason=already_master window=" +
                           focused->canonicalValue() + " screen=" + name,
                       SessionLogLevel::debug);
        return false;
    }

    // The first assignment evicts the displaced window from the master zone; the second gives it the
    // zone the promoted window has just left.
    placements_.place({plan->promotedWindowID, id, plan->promotedZoneID},
                      WindowPlacementRecord::Placer::program);
    if (plan->displacedWindowID)
        placements_.place({*plan->displacedWindowID, id, plan->displacedZoneID},
                          WindowPlacementRecord::Placer::program);
    // Remembers the choice for this screen and replaces an earlier one. Refused promotions return
    // above, so they leave the old preference alone.
    preferredMasterWindowIDByScreen_.insert_or_assign(id, plan->promotedWindowID);

    // The pointers refer to elements of the local zones vector, which must stay unchanged while
    // this map is in use.
    std::unordered_map<std::string, const Zone*> zoneByID;
    for (const auto& zone : zones) zoneByID.emplace(zone.id, &zone);
    std::vector<std::pair<WindowID, std::string>> moves{{plan->promotedWindowID, plan->promotedZoneID}};
    if (plan->displacedWindowID) moves.emplace_back(*plan->displacedWindowID, plan->displacedZoneID);
    // Only frames are written here; the placements are already swapped. A zone or element that
    // cannot be found skips that one window's move, and the other window is still handled.
    for (const auto& [windowID, zoneID] : moves) {
        auto zone = zoneByID.find(zoneID);
        if (zone == zoneByID.end()) continue;
        auto element = resolveWindowElement(windowID, screen);
        if (!element) continue;
        // Judged as the stored passes are: a failed move counts, and is tried again.
        const WindowResizeCommand command{windowID,
                                          layoutEngine_.snappedWindowRect(*zone->second, zones, screen),
                                          WindowResizeCommand::AnimationStyle::instant};
        // Read before the write, since both outcomes below need the frame the window had
        // beforehand.
        const auto before = windowManager().currentFrame(*element);
        // Success here is provisional, and judgeWriteLater examines the result afterwards. A
        // refused write goes straight to the failure path, together with the frame the window has
        // now.
        if (snapWindowHandler(*element, command.targetRect, command.animationStyle)) {
            judgeWriteLater(command, zoneID, id, before, StoredApplyFailureContext{}, element);
        } else {
            failStoredAssignment(command, screen, id, StoredApplyFailureContext{},
                                 windowManager().currentFrame(*element), before);
        }
    }
    persistActiveWorkspaceState(screen, id);
    // Reached only after a promotion has gone through, so a refused attempt keeps its stamp and
    // can still succeed within the window.
    if (masterPromotionConsumesDepartureArm(bypassDepartureGate)) lastDepartureUptimeByScreen_.erase(id);

    SnapLog(
        logCategory,
        "layout.master_promoted screen=" + name + " screenID=" + id.rawValue +
            " window=" + plan->promotedWindowID.canonicalValue() + " to=" + plan->promotedZoneID +
            " displaced=" + (plan->displacedWindowID ? plan->displacedWindowID->canonicalValue() : "none") +
            " pinned=" + (bypassDepartureGate ? "true" : "false"),
        SessionLogLevel::info);
    logConsistencyIssues(screen);
    return true;
}

bool LayoutTransactionOrchestrator::promotePinnedFocusedWindowToMaster(const Screen& screen) {
    auto rules = LayoutStorage::loadWindowRules(userDefaults());
    // Filters a local copy, so the stored rules keep their other kinds. With no pinMaster rule
    // left, the method returns before it asks for any window.
    std::erase_if(rules, [](const WindowRule& rule) {
        return rule.action.kind() != WindowRuleAction::Kind::pinMaster;
    });
    if (rules.empty()) return false;
    const ScreenID id = screenID(screen);
    const auto frontmost = windowManager().getFrontmostWindow();
    if (!frontmost) return false;
    const auto focused = resolvedWindowIDForFocusedWindowOn(screen);
    // The focused window must already have a placement on this screen; a pin rule does not bring
    // an unplaced window into the tiling.
    if (!focused || !placements_.assignment(*focused, id)) return false;
    const auto context = makeRuleContext(
        *frontmost, screen, std::make_shared<const std::vector<Zone>>(layoutEngine_.zones(screen)), *focused);
    if (!windowRuleEngine_.firstPinMasterMatch(context, rules)) return false;
    // The bypass lifts only the departure condition and keeps the stamp unspent. The frozen,
    // disabled, dragging and permission checks still apply.
    return promoteFocusedWindowToMaster(screen, true);
}

void LayoutTransactionOrchestrator::reactivateAutoTilingOnAllScreens() {
    // The freeze is lifted before the loop, so anything that reads the flag during a reset finds
    // it off. It is set without naming a screen, while the enabled setting is asked for each
    // screen.
    LayoutStorage::setAutoTilingFrozen(false);
    const auto all = screens().screens();
    for (const auto& screen : all) {
        if (LayoutStorage::isAutoTilingEnabled(screen)) resetAutoTiling(screen);
    }
    // Counts all screens, not just those reset: with three screens and tiling disabled on one, two
    // are reset and the log says 3.
    SnapLog(logCategory, "layout.auto_tiling_reactivated screens=" + std::to_string(all.size()),
            SessionLogLevel::info);
}

// ---- Bookkeeping ----

std::optional<WindowID> LayoutTransactionOrchestrator::preferredMasterWindowID(const ScreenID& id) const {
    // Hands out a copy, so the caller's value outlives later changes to the map.
    const auto it = preferredMasterWindowIDByScreen_.find(id);
    return it == preferredMasterWindowIDByScreen_.end() ? std::nullopt : std::optional(it->second);
}

void LayoutTransactionOrchestrator::setPreferredMasterWindowID(const ScreenID& id,
                                                               const std::optional<WindowID>& windowID) {
    // An empty window ID forgets the preference, after which the getter returns nothing for this
    // screen.
    if (windowID) {
        preferredMasterWindowIDByScreen_.insert_or_assign(id, *windowID);
    } else {
        preferredMasterWindowIDByScreen_.erase(id);
    }
}

std::optional<double> LayoutTransactionOrchestrator::lastStructuralReseedUptime(const ScreenID& id) const {
    const auto it = lastStructuralReseedUptimeByScreen_.find(id);
    return it == lastStructuralReseedUptimeByScreen_.end() ? std::nullopt : std::optional(it->second);
}

void LayoutTransactionOrchestrator::noteStructuralReseed(const ScreenID& id, double uptime) {
    // Keeps only the latest reseed of each screen.
    lastStructuralReseedUptimeByScreen_.insert_or_assign(id, uptime);
}

std::optional<double> LayoutTransactionOrchestrator::lastDepartureUptime(const ScreenID& id) const {
    const auto it = lastDepartureUptimeByScreen_.find(id);
    return it == lastDepartureUptimeByScreen_.end() ? std::nullopt : std::optional(it->second);
}

void LayoutTransactionOrchestrator::noteDeparture(const ScreenID& id, const std::optional<double>& uptime) {
    // A value arms the promotion gate for this screen and replaces an older stamp. An empty value
    // disarms it, so only a bypassed promotion can pass until the next departure is noted.
    if (uptime) {
        lastDepartureUptimeByScreen_.insert_or_assign(id, *uptime);
    } else {
        lastDepartureUptimeByScreen_.erase(id);
    }
}

}  // namespace quenvale
