// Automatic tiling: convergence of a screen on its settled windows, reset and reseed of its zones, and
// the insertion of arrivals into the existing zones.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Platform/MainQueue.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/FloatStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"
#include "Services/Persistence/WindowConstraintStore.hpp"

namespace quenvale {

namespace orchestrator_tiling {

// Keeps the order of the snapshots, duplicates included. The order matters to callers:
// `pairedAssignments` matches windows and zones by position, so the ids must run in the same order
// as the snapshots the zones were computed from.
std::vector<WindowID> idsOfSnapshots(
    const std::vector<LayoutTransactionOrchestrator::VisibleWindowSnapshot>& s) {
    std::vector<WindowID> ids;
    ids.reserve(s.size());
    for (const auto& snapshot : s) ids.push_back(snapshot.windowID);
    return ids;
}

// The ids of `from` that are not in `without`, in order, each once.
std::vector<WindowID> uniqueIDsNotIn(const std::vector<WindowID>& from,
                                     const std::vector<WindowID>& without) {
    // Set lookups keep this cheap for long lists, while the result still follows `from`. With
    // `from` = [3, 1, 3, 2] and `without` = [1], the result is [3, 2].
    const std::set<WindowID> excluded(without.begin(), without.end());
    std::set<WindowID> seen;
    std::vector<WindowID> result;
    for (const auto& id : from) {
        // The exclusion test runs first, so `seen` holds just the ids already appended;
        // `insert(...).second` is false for a repeat and drops it.
        if (!excluded.contains(id) && seen.insert(id).second) result.push_back(id);
    }
    return result;
}

// A number as the log has always written it: shortest round trip, with ".0" for whole numbers.
std::string decimalDescription(double value) {
    // The shortest form of a double takes at most 24 characters, so the conversion cannot run out
    // of room and its error code needs no check.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // 300 prints as "300" and becomes "300.0", while 0.5 and 1e+20 already carry a point or an
    // exponent and stay as they are. The finite test keeps infinity and NaN from getting the
    // suffix.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

double area(const LayoutEngine::Zone& zone) {
    return zone.rect.width() * zone.rect.height();
}

// Never below the smallest tilable window: a window tiled smaller would leave the visible list and
// count as departed at the next convergence.
platform::Size minimumSize(const std::optional<std::string>& bundleIdentifier) {
    // The default side stands in for a window whose bundle identifier is unknown; a known one
    // takes its size from the constraint store instead. Either way the floors below apply to width
    // and height separately: were the tilable minimum 100 by 100, a constraint of 80 by 250 would
    // give 100 by 250.
    platform::Size size{WindowConstraintStore::defaultMinimumSide, WindowConstraintStore::defaultMinimumSide};
    if (bundleIdentifier) size = WindowConstraintStore::shared().constraints(*bundleIdentifier);
    return {std::max(size.width, LayoutTransactionOrchestrator::minimumTilableWidth),
            std::max(size.height, LayoutTransactionOrchestrator::minimumTilableHeight)};
}

std::string screenFields(const platform::Screen& screen, const ScreenID& id) {
    return "screen=" + screen.localizedName + " screenID=" + id.rawValue;
}

}  // namespace orchestrator_tiling

// The text ends up in the `scope=` field of the reseed log. The switch has no default case, so a
// compiler can warn when a new scope is added without its text.
std::string_view LayoutTransactionOrchestrator::rawValue(TreeConvergenceScope scope) {
    switch (scope) {
        case TreeConvergenceScope::arrivalsOnly:
            return "arrivalsOnly";
        case TreeConvergenceScope::arrivalsAndDepartures:
            return "arrivalsAndDepartures";
    }
    return {};
}

// ---- Pure decisions ----

std::vector<WindowID> LayoutTransactionOrchestrator::settledVisibleWindowIDs(
    const std::vector<WindowID>& all, const std::map<WindowID, double>& firstSeen, double now,
    double settle) {
    // The settle delay keeps a window that has just appeared from changing the layout at once. The
    // result keeps the order of `all`, which later decides which window gets which zone.
    std::vector<WindowID> settled;
    for (const auto& id : all) {
        auto it = firstSeen.find(id);
        // An id without a first-seen time counts as settled, and the limit is inclusive. With a
        // settle time of 0.5 and a window first seen at 10.0, it is left out at 10.4 and settled
        // at 10.5.
        if (it == firstSeen.end() || now - it->second >= settle) settled.push_back(id);
    }
    return settled;
}

// The order of the tests is the rule here. A mismatch between zones and windows is tested before
// arrivals and departures, so inserting is chosen just when the counts agree, nothing departed and
// the scope is `arrivalsOnly`. With 2 assigned windows, 3 zones and 3 settled windows, the third
// window is inserted into the free zone; with 2 zones, the same arrival causes a reseed.
LayoutTransactionOrchestrator::TreeConvergenceAction LayoutTransactionOrchestrator::treeConvergenceAction(
    TreeConvergenceScope scope, const std::vector<WindowID>& arrivals,
    const std::vector<WindowID>& departures, bool zonesMatchWindows, bool hasSettledWindows,
    bool hasStoredZones) {
    // While no window has settled yet, stored zones are left alone; otherwise the differing counts
    // would reach the reseed below for a screen whose windows may settle a moment later.
    if (!hasSettledWindows && hasStoredZones) return TreeConvergenceAction::skip;
    if (!zonesMatchWindows) return TreeConvergenceAction::reseed;
    if (arrivals.empty() && departures.empty()) return TreeConvergenceAction::skip;
    if (scope == TreeConvergenceScope::arrivalsOnly && departures.empty())
        return TreeConvergenceAction::insertArrivals;
    return TreeConvergenceAction::reseed;
}

std::vector<WindowID> LayoutTransactionOrchestrator::autoTilingNewWindowIDs(
    const std::vector<WindowID>& visibleWindowIDs, const std::vector<WindowID>& assignedWindowIDs) {
    // Arrivals are the visible ids without an assignment. `autoTilingDepartedWindowIDs` makes the
    // same call with the lists swapped, so an id present in both lists is neither an arrival nor a
    // departure.
    return orchestrator_tiling::uniqueIDsNotIn(visibleWindowIDs, assignedWindowIDs);
}

std::vector<WindowID> LayoutTransactionOrchestrator::autoTilingDepartedWindowIDs(
    const std::vector<WindowID>& visibleWindowIDs, const std::vector<WindowID>& assignedWindowIDs) {
    // A departure is any assigned id absent from the list passed in. Convergence passes the
    // settled ids here, so an assigned window that does not count as settled would be taken for
    // one that left.
    return orchestrator_tiling::uniqueIDsNotIn(assignedWindowIDs, visibleWindowIDs);
}

std::vector<WindowID> LayoutTransactionOrchestrator::masterFirstOrderedWindowIDs(
    const std::vector<WindowID>& windowIDs, const std::optional<WindowID>& preferredMaster) {
    // Without a preferred master, or with one that is not in the list, the order stays as given,
    // so callers may pass a stale preference.
    if (!preferredMaster) return windowIDs;
    auto it = std::find(windowIDs.begin(), windowIDs.end(), *preferredMaster);
    if (it == windowIDs.end()) return windowIDs;
    std::vector<WindowID> ordered = windowIDs;
    // Rotating just the range up to and including the master brings it to the front and shifts
    // those before it by one place; the rest do not move. For [A, B, C, D] and master C, the range
    // [A, B, C] becomes [C, A, B] and the result is [C, A, B, D].
    std::rotate(ordered.begin(), ordered.begin() + (it - windowIDs.begin()),
                ordered.begin() + (it - windowIDs.begin()) + 1);
    return ordered;
}

std::vector<LayoutTransactionOrchestrator::VisibleWindowSnapshot>
LayoutTransactionOrchestrator::autoTilingCandidates(const Screen& screen, const ScreenID& id) const {
    // The filters run from the inside out: blacklisted bundles go first, then windows floating on
    // this screen, then those not fit to tile. `resetAutoTiling` repeats this chain but leaves out
    // the last filter below.
    auto candidates = tilableSnapshots(nonFloatingSnapshots(
        nonBlacklistedSnapshots(orderedVisibleWindowSnapshots(screen, id), blacklistedBundleIdentifiers()),
        id));
    // A window that could not be kept in its tile three passes in a row stays out of the tiling until
    // something changes for it; tiled again at every pass, it would fail again at every pass.
    std::erase_if(candidates, [&](const VisibleWindowSnapshot& w) {
        return keepsOutOfTiling(w.windowID, id, w.rect, screen) ||
               isOnItsWayElsewhere(w.windowID, w.rect, id);
    });
    return candidates;
}

void LayoutTransactionOrchestrator::noteWindowsSighted(const Screen& screen) {
    const ScreenID id = screenID(screen);
    // Stays empty when tiling is frozen or disabled for this screen, so the call at the end then
    // forgets all the sightings of the screen.
    std::set<WindowID> visible;
    if (!LayoutStorage::isAutoTilingFrozen() && LayoutStorage::isAutoTilingEnabled(screen)) {
        const double now = mainQueue().uptime();
        for (const auto& snapshot : autoTilingCandidates(screen, id)) {
            visible.insert(snapshot.windowID);
            // A window with a first-seen time has already been through a convergence, which used
            // up its sighting. Recording another would leave an entry that has no further use.
            if (!placements_.firstSeen(snapshot.windowID)) placements_.sighted(snapshot.windowID, id, now);
        }
    }
    // Sightings of windows this screen no longer shows (or no longer tiles) go, so none outlives its window.
    placements_.forgetSightingsOtherThan(id, visible);
}

std::optional<double> LayoutTransactionOrchestrator::nextSettleDeadline(std::optional<double> after) const {
    // Uses the same interval as the settled test in `convergeTreeLayout`; with a different one, a
    // pass run at this deadline could find its window still unsettled. Without `after`, the search
    // starts from now.
    return placements_.nextSettleDeadline(after.value_or(mainQueue().uptime()), autoTilingSettleInterval);
}

void LayoutTransactionOrchestrator::removeWindowsRulesKeepUntiled(std::vector<VisibleWindowSnapshot>& windows,
                                                                  const Screen& screen, const ScreenID& id) {
    // Windows that already hold an assignment on this screen are exempt from the rules, so callers
    // must run this before they clear the assignments.
    std::set<WindowID> assigned;
    for (const auto& a : placements_.assignments(id)) assigned.insert(a.windowID);
    std::optional<std::vector<WindowRule>> rules;
    // Built for the first window that needs a match and then shared by the contexts of the others,
    // so a pass whose verdicts are all recorded does not sort the zones at all.
    SharedZones zones;
    std::erase_if(windows, [&](const VisibleWindowSnapshot& window) {
        if (assigned.contains(window.windowID)) return false;
        std::optional<WindowRuleMatchResult> match;
        // Read once per pass, so that a change of the rules gives their verdicts again.
        if (!rules) rules = loadWindowRules();
        // A recorded verdict spares resolving the window's element and matching the rules again.
        // One that holds no match keeps the window in the list.
        if (const auto* verdict = placements_.ruleVerdict(window.windowID)) {
            match = verdict->ignoreMatch;
        } else {
            // With no rules the outcome needs no window element, so "no match" is recorded at once
            // and the window stays.
            if (rules->empty()) {
                placements_.recordRuleVerdict(window.windowID, std::nullopt);
                return false;
            }
            const auto element = resolveWindowElement(window.windowID, screen);
            // Unreadable now: its rules are read at a later pass.
            if (!element) return false;
            if (!zones)
                zones = std::make_shared<const std::vector<Zone>>(orderedZones(layoutEngine_.zones(screen)));
            match = placementRuleMatchOnce(makeRuleContext(*element, screen, zones, window.windowID), *rules);
        }
        if (!match) return false;
        // Both `float_` and `ignore` take the window out of the list, but just the first also
        // records it as floated on this screen. Other actions do not bear on tiling, so their
        // windows stay.
        switch (match->action.kind()) {
            case WindowRuleAction::Kind::float_:
                placements_.floated(window.windowID, id);
                SnapLog(logCategory,
                        "layout.float_rule_applied windowID=" + window.windowID.canonicalValue() +
                            " screen=" + screen.localizedName,
                        SessionLogLevel::info);
                return true;
            case WindowRuleAction::Kind::ignore:
                return true;
            default:
                return false;
        }
    });
}

// ---- Seeds ----

std::vector<LayoutEngine::Zone> LayoutTransactionOrchestrator::autoTilingSeedZones(
    const std::vector<VisibleWindowSnapshot>& windows, const Screen& screen) const {
    // Zone i is meant for window i, so callers must pass the windows in their final order. The
    // `tiles` layout works from the minimum size of each window, whereas the others need just the
    // count; an empty list takes the general path in every layout.
    const auto layout = LayoutStorage::autoTilingLayout(screen);
    if (layout == LayoutEngine::AutoTilingLayout::tiles && !windows.empty()) {
        std::vector<double> widths, heights;
        widths.reserve(windows.size());
        heights.reserve(windows.size());
        for (const auto& w : windows) {
            const auto minimum = orchestrator_tiling::minimumSize(w.bundleIdentifier);
            widths.push_back(minimum.width);
            heights.push_back(minimum.height);
        }
        auto zones = LayoutEngine::autoTilingZones(widths, heights, screen.visibleFrame);
        // The windows past the last zone stay where they are, untiled, as windows too small to tile do.
        if (zones.size() < windows.size()) {
            // Inside this branch there are fewer zones than windows, so the unsigned subtraction
            // cannot wrap: 5 windows and 4 zones log `untiled=1`.
            SnapLog(logCategory,
                    "layout.tiles_full screen=" + screen.localizedName + " windows=" +
                        std::to_string(windows.size()) + " tiled=" + std::to_string(zones.size()) +
                        " untiled=" + std::to_string(windows.size() - zones.size()),
                    SessionLogLevel::info);
        }
        return zones;
    }
    return LayoutEngine::autoTilingZones(layout, static_cast<int>(windows.size()),
                                         LayoutEngine::autoTilingRootZone(screen),
                                         LayoutStorage::accordionPadding());
}

std::optional<WindowID> LayoutTransactionOrchestrator::pinnedMasterWindowID(
    const std::vector<WindowID>& windowIDs,
    const std::map<WindowID, std::optional<std::string>>& bundleIdentifiers, const Screen& screen,
    const ScreenID& id) const {
    // The window order decides between several matches: the first window in `windowIDs` that
    // matches a pin rule wins, wherever that rule stands among the rules.
    auto rules = LayoutStorage::loadWindowRules(userDefaults());
    // Reduces the list to enabled pin rules first, so a setup without any returns before the zones
    // are copied and the windows are matched.
    std::erase_if(rules, [](const WindowRule& rule) {
        return !rule.isEnabled || rule.action.kind() != WindowRuleAction::Kind::pinMaster;
    });
    if (rules.empty()) return std::nullopt;
    const auto zones = std::make_shared<const std::vector<Zone>>(layoutEngine_.zones(screen));
    for (const auto& windowID : windowIDs) {
        std::optional<std::string> bundle;
        if (auto it = bundleIdentifiers.find(windowID); it != bundleIdentifiers.end()) bundle = it->second;
        const WindowRuleContext context{windowID, bundle, std::nullopt, id, zones};
        if (windowRuleEngine_.firstPinMasterMatch(context, rules)) return windowID;
    }
    return std::nullopt;
}

// ---- Convergence ----

void LayoutTransactionOrchestrator::convergeTreeLayout(const Screen& screen,
                                                       const std::set<WindowID>& excludingWindowIDs,
                                                       TreeConvergenceScope scope) {
    // A pass goes through fixed stages: leave early if the screen must not be tiled, gather the
    // candidates, work out which have settled, compare those with the assignments, then skip,
    // insert or reseed. The early exits come before any first-seen time is written, so a skipped
    // pass does not start the settle delay of a window.
    const ScreenID id = screenID(screen);
    if (screenChanges_.isProvisional(screen, id)) return;
    if (LayoutStorage::isAutoTilingFrozen()) {
        SnapLog(logCategory, "layout.tree_skipped reason=frozen screen=" + screen.localizedName,
                SessionLogLevel::debug);
        return;
    }
    if (!LayoutStorage::isAutoTilingEnabled(screen)) {
        SnapLog(logCategory,
                "layout.tree_skipped reason=auto_tiling_disabled_space screen=" + screen.localizedName,
                SessionLogLevel::debug);
        return;
    }
    // The windows read for the candidates serve the moves as well, until the first move.
    const auto hold = holdVisibleWindows();
    const auto shown = orderedVisibleWindowSnapshots(screen, id);
    // Receives the full list of shown windows, before the filters for blacklisted, floating or
    // untilable ones, and so does `noteNewChances`. The second call must precede
    // `autoTilingCandidates`, which leaves out the windows that were given up.
    screenChanges_.noteFramesSeen(id, shown);
    if (placements_.hasGivenUpZones()) noteNewChances(screen, id, shown);
    auto visible = autoTilingCandidates(screen, id);
    removeWindowsRulesKeepUntiled(visible, screen, id);
    // An excluded window is missing from every list derived below. If it still holds an assignment
    // it therefore counts as departed, which leads to a layout without it.
    std::erase_if(visible,
                  [&](const VisibleWindowSnapshot& s) { return excludingWindowIDs.contains(s.windowID); });
    // A screen with no candidates is left before departures are computed, so its zones and
    // assignments stay as they were.
    if (visible.empty()) {
        SnapLog(logCategory, "layout.tree_skipped reason=no_visible_windows screen=" + screen.localizedName,
                SessionLogLevel::debug);
        return;
    }
    if (!windowManager().checkAccessibilityPermissions()) {
        SnapLog(logCategory,
                "layout.tree_skipped reason=accessibility_not_trusted screen=" + screen.localizedName,
                SessionLogLevel::warn);
        return;
    }

    // One reading of the clock serves the whole pass, so the ages, the grace period and the reseed
    // times are all measured against the same instant.
    const double now = mainQueue().uptime();
    const auto visibleIDs = orchestrator_tiling::idsOfSnapshots(visible);
    std::vector<WindowID> assignedIDs;
    for (const auto& a : placements_.assignments(id)) assignedIDs.push_back(a.windowID);

    // A window already assigned when first seen has been tiled before: it counts as settled at once.
    const std::set<WindowID> assignedSet(assignedIDs.begin(), assignedIDs.end());
    const std::set<WindowID> visibleSet(visibleIDs.begin(), visibleIDs.end());
    // An unassigned window sighted before this pass counts from that first sight.
    std::map<WindowID, double> firstSeen;
    for (const auto& windowID : visibleIDs) {
        const auto sighting = placements_.sighting(windowID);
        const double sightedAt = sighting ? sighting->uptime : now;
        // The sighting has done its work once its time is copied into the first-seen record below.
        // From then on `noteWindowsSighted` skips the window.
        if (sighting) placements_.forgetSighting(windowID);
        // A known window keeps its original time and just has its screen updated, so moving
        // between screens does not restart its settle delay.
        if (const auto seen = placements_.firstSeen(windowID)) {
            placements_.setFirstSeenScreen(windowID, id);
            firstSeen.emplace(windowID, seen->uptime);
            continue;
        }
        // With an interval of 0.5 and now = 20.0, an assigned window is dated 19.5 and passes the
        // inclusive settled test at once. Dated 20.0, it would be missing from the settled ids and
        // be taken for a departure. An unassigned window sighted at 19.2 also settles in this
        // pass, and one never sighted waits from 20.0.
        const double at =
            assignedSet.contains(windowID) ? now - autoTilingSettleInterval : std::min(sightedAt, now);
        placements_.setFirstSeen(windowID, id, at);
        firstSeen.emplace(windowID, at);
    }
    // Only the entries this screen recorded (under this or an earlier Space of the same display) are
    // pruned: a window visible on another screen keeps its first-seen time while that screen converges.
    placements_.forgetFirstSeenOtherThan(id, visibleSet);

    const auto settledIDs = settledVisibleWindowIDs(visibleIDs, firstSeen, now, autoTilingSettleInterval);
    const std::set<WindowID> settledSet(settledIDs.begin(), settledIDs.end());
    // Keeps the snapshots of all settled windows, including those a full screen left untiled,
    // because a reseed may give one of them a freed zone.
    std::vector<VisibleWindowSnapshot> settled;
    for (const auto& s : visible) {
        if (settledSet.contains(s.windowID)) settled.push_back(s);
    }
    // Windows a full screen left untiled count neither as arrivals nor against the zones: the layout
    // already holds all it can of them.
    std::vector<WindowID> tilingIDs = settledIDs;
    // With 4 zones, 4 tiled windows and 1 left over, `tilingIDs` holds 4 ids, the counts agree and
    // the pass ends in a skip; counting the fifth would reseed at every pass. When a tiled window
    // leaves, 3 ids face 4 zones and the reseed offers the free zone to the leftover.
    if (const auto* untiled = placements_.untiled(id)) {
        std::erase_if(tilingIDs,
                      [&](const WindowID& w) { return untiled->contains(w) && !assignedSet.contains(w); });
    }
    const auto arrivals = autoTilingNewWindowIDs(tilingIDs, assignedIDs);
    // Compared with all settled ids and not with `tilingIDs`, since what matters here is whether
    // an assigned window is still there.
    const auto departures = autoTilingDepartedWindowIDs(settledIDs, assignedIDs);
    for (const auto& windowID : visibleIDs) placements_.shown(windowID);
    // Just after a desktop was shown, a tile not listed yet is one its window manager has not shown yet,
    // not one that left: the screen is looked at again once it has had the time to show it.
    if (!departures.empty() && desktopShownUptime_ && now - *desktopShownUptime_ < desktopShowGrace) {
        std::vector<WindowID> notShown;
        for (const auto& windowID : departures) {
            // All screens are searched, so a window that moved to another one still resolves and
            // remains a real departure. Just those found on no screen count as not shown yet.
            const auto allScreens = screens().screens();
            if (std::none_of(allScreens.begin(), allScreens.end(), [&](const Screen& s) {
                    return resolveWindowElementHandler(windowID, s).has_value();
                }))
                notShown.push_back(windowID);
        }
        // A single window not shown yet holds back the whole pass, even if others really left: a
        // reseed now would drop its assignment and share its zone out.
        if (!notShown.empty()) {
            for (const auto& windowID : notShown) placements_.hidden(windowID);
            SnapLog(logCategory,
                    "layout.tree_skipped reason=windows_not_shown_yet " +
                        orchestrator_tiling::screenFields(screen, id) +
                        " windows=" + std::to_string(notShown.size()),
                    SessionLogLevel::debug);
            // At most one second look is pending per screen, so several passes within the grace
            // period do not pile up delayed calls.
            if (screensLookedAtAgain_.insert(id).second) {
                // The delayed call may outlive the orchestrator. The weak pointer is checked
                // before anything reached through `this` is touched.
                std::weak_ptr<bool> alive = callbackLifetime_;
                mainQueue().asyncAfter(desktopShowGrace, [this, alive, id, excludingWindowIDs, scope] {
                    if (!alive.lock()) return;
                    // Cleared before converging, so that this pass can ask for another look if
                    // windows are still missing.
                    screensLookedAtAgain_.erase(id);
                    // The screen is looked up again by its id, since it may have gone or changed
                    // during the delay; if it is gone, nothing more happens.
                    if (const auto now = this->screen(id))
                        convergeTreeLayout(*now, excludingWindowIDs, scope);
                });
            }
            return;
        }
    }
    const size_t zoneCount = layoutEngine_.zones(screen).size();
    // Counts the ids meant for zones, without the known leftovers, so it can be smaller than
    // `settled.size()`.
    const size_t settledCount = tilingIDs.size();
    const bool hasStoredZones = LayoutStorage::loadZones(screen).has_value();

    const std::string counts =
        " arrivals=" + std::to_string(arrivals.size()) + " departures=" + std::to_string(departures.size()) +
        " zones=" + std::to_string(zoneCount) + " windows=" + std::to_string(settledCount);
    switch (treeConvergenceAction(scope, arrivals, departures, zoneCount == settledCount, settledCount > 0,
                                  hasStoredZones)) {
        case TreeConvergenceAction::skip:
            SnapLog(logCategory,
                    std::string("layout.tree_skipped reason=") +
                        (settledCount > 0 ? "already_tiled" : "awaiting_settle") + " " +
                        orchestrator_tiling::screenFields(screen, id) +
                        " windows=" + std::to_string(settledCount) + " zones=" + std::to_string(zoneCount),
                    SessionLogLevel::debug);
            return;
        case TreeConvergenceAction::insertArrivals: {
            // The accordion layout takes no insertion into single zones: all its zones are
            // computed again from the new window count. This path neither checks nor updates the
            // reseed times used for coalescing below.
            if (LayoutStorage::autoTilingLayout(screen) == LayoutEngine::AutoTilingLayout::accordion) {
                reseedAutoTilingTree(screen, id, settled);
                return;
            }
            // The result may be shorter than `arrivals`, since a window that cannot be resolved,
            // fitted or moved is left out.
            const auto placed = treeInsertWindows(arrivals, screen);
            SnapLog(logCategory,
                    "layout.tree_arrivals_placed " + orchestrator_tiling::screenFields(screen, id) +
                        " arrivals=" + std::to_string(arrivals.size()) +
                        " placed=" + std::to_string(placed.size()),
                    SessionLogLevel::info);
            logConsistencyIssues(screen);
            return;
        }
        case TreeConvergenceAction::reseed:
            break;
    }

    // A reseed asked for only by arrivals waits for the next pass when one just ran; differing counts
    // and departures always reseed.
    if (zoneCount == settledCount && departures.empty()) {
        auto last = lastStructuralReseedUptimeByScreen_.find(id);
        if (last != lastStructuralReseedUptimeByScreen_.end() &&
            now - last->second < autoTilingCoalescingInterval) {
            SnapLog(logCategory,
                    "layout.tree_skipped reason=coalesced " + orchestrator_tiling::screenFields(screen, id) +
                        counts,
                    SessionLogLevel::debug);
            return;
        }
    }
    // Noted before the reseed runs and whatever it returns, so an attempt that finds no zones also
    // holds back the next one asked for by arrivals.
    lastStructuralReseedUptimeByScreen_[id] = now;
    if (!departures.empty()) lastDepartureUptimeByScreen_[id] = now;
    const bool applied = reseedAutoTilingTree(screen, id, settled);
    SnapLog(logCategory,
            "layout.tree_reseed_reason " + orchestrator_tiling::screenFields(screen, id) + counts +
                " scope=" + std::string(rawValue(scope)),
            SessionLogLevel::info);
    // Applying the assignments logged the issues of this same state already.
    if (!applied) logConsistencyIssues(screen);
}

// ---- Reset and reseed ----

namespace orchestrator_tiling {

std::vector<WindowAssignment> pairedAssignments(const std::vector<WindowID>& windowIDs,
                                                const std::vector<LayoutEngine::Zone>& zones,
                                                const ScreenID& id) {
    std::vector<WindowAssignment> pairs;
    // Pairs by position up to the shorter list. With 5 windows and 4 zones the fifth window gets
    // no assignment; with more zones than windows the last zones stay empty.
    const size_t count = std::min(windowIDs.size(), zones.size());
    pairs.reserve(count);
    for (size_t i = 0; i < count; ++i) pairs.push_back({windowIDs[i], id, zones[i].id});
    return pairs;
}

}  // namespace orchestrator_tiling

void LayoutTransactionOrchestrator::noteUntiledWindows(const ScreenID& id,
                                                       const std::vector<WindowID>& ordered, size_t tiled) {
    // `tiled` is the number of zones, which may exceed the number of windows. An empty set is then
    // recorded, replacing any leftovers of an earlier pass. With 5 windows and 4 zones, the set
    // holds the fifth.
    if (tiled >= ordered.size()) return placements_.noteUntiled(id, {});
    placements_.noteUntiled(
        id, std::set<WindowID>(ordered.begin() + static_cast<std::ptrdiff_t>(tiled), ordered.end()));
}

void LayoutTransactionOrchestrator::resetAutoTiling(const Screen& screen) {
    const ScreenID id = screenID(screen);
    const double start = mainQueue().uptime();
    SnapLog(logCategory, "layout.auto_tiling_reset_begin " + orchestrator_tiling::screenFields(screen, id),
            SessionLogLevel::debug);
    // With the preference gone, the windows are seeded in their visible order. Pin rules are not
    // consulted here; `reseedAutoTilingTree` is where they apply.
    preferredMasterWindowIDByScreen_.erase(id);
    // The windows read here serve the moves as well, until the first move.
    const auto hold = holdVisibleWindows();
    // Read before the assignments go: a window tiled already keeps its place whatever its rules say.
    auto windows = tilableSnapshots(nonFloatingSnapshots(
        nonBlacklistedSnapshots(orderedVisibleWindowSnapshots(screen, id), blacklistedBundleIdentifiers()),
        id));
    removeWindowsRulesKeepUntiled(windows, screen, id);
    placements_.replace(id, {}, WindowPlacementRecord::Placer::program);
    screenSessionStore_.clearSessionState(id);
    // Must come before the seeds: the `tiles` layout reads its minimum sizes from this store, so
    // the new zones are computed from the sizes it gives after the reset. The store is shared, so
    // the effect is not limited to this screen.
    WindowConstraintStore::shared().reset();
    // The freeze is a single setting without a screen, so resetting one screen ends it for the
    // others too.
    LayoutStorage::setAutoTilingFrozen(false);
    const auto seeds = autoTilingSeedZones(windows, screen);
    noteUntiledWindows(id, orchestrator_tiling::idsOfSnapshots(windows), seeds.size());
    // The bare root is stored only when no seed replaces it: each save writes the layouts.
    if (seeds.empty()) {
        layoutEngine_.save({LayoutEngine::autoTilingRootZone(screen)}, screen);
        return;
    }
    // The zones are saved before the assignments that refer to them by id are put in place and
    // applied; in the other order, the assignments would name zones the engine does not hold yet.
    layoutEngine_.save(seeds, screen);
    placements_.replace(
        id, orchestrator_tiling::pairedAssignments(orchestrator_tiling::idsOfSnapshots(windows), seeds, id),
        WindowPlacementRecord::Placer::program);
    if (!windows.empty()) {
        applyStoredAssignments(screen, id, windows);
        announceActiveWorkspaceState(screen, id);
    }
    const double elapsedMs = (mainQueue().uptime() - start) * 1000;
    SnapLog(logCategory,
            "layout.auto_tiling_reset " + orchestrator_tiling::screenFields(screen, id) +
                " windows=" + std::to_string(windows.size()) + " leaves=" + std::to_string(seeds.size()) +
                " elapsedMs=" + std::to_string(std::llround(elapsedMs)),
            SessionLogLevel::info);
    // Applying the assignments logged the issues of this same state already.
    if (windows.empty()) logConsistencyIssues(screen);
}

bool LayoutTransactionOrchestrator::reseedAutoTilingTree(
    const Screen& screen, const ScreenID& id, const std::vector<VisibleWindowSnapshot>& visibleWindows) {
    // Holds pointers into `visibleWindows`, which must stay unchanged until the ordered copies are
    // made below.
    std::unordered_map<WindowID, const VisibleWindowSnapshot*> snapshotByID;
    std::vector<WindowID> windowIDs;
    std::map<WindowID, std::optional<std::string>> bundleIdentifiers;
    for (const auto& s : visibleWindows) {
        // For a window listed twice the first snapshot counts, and the repeat must not take a
        // second zone.
        if (!snapshotByID.emplace(s.windowID, &s).second) continue;
        windowIDs.push_back(s.windowID);
        bundleIdentifiers.emplace(s.windowID, s.bundleIdentifier);
    }

    // A pin rule overrides the remembered master and is itself remembered, so it stays the
    // preference for later reseeds until another one replaces it or its window is missing.
    if (auto pinned = pinnedMasterWindowID(windowIDs, bundleIdentifiers, screen, id))
        preferredMasterWindowIDByScreen_.insert_or_assign(id, *pinned);
    std::optional<WindowID> preferred;
    if (auto it = preferredMasterWindowIDByScreen_.find(id); it != preferredMasterWindowIDByScreen_.end())
        preferred = it->second;
    auto ordered = masterFirstOrderedWindowIDs(windowIDs, preferred);
    // A master that is not among these windows is forgotten, so it does not regain the first place
    // just by coming back.
    if (preferred && !snapshotByID.contains(*preferred)) preferredMasterWindowIDByScreen_.erase(id);
    // Windows a full screen left untiled come last, so a freed zone goes to one of them and no tiled
    // window gives its zone up.
    if (const auto* untiled = placements_.untiled(id)) {
        // Stable, so the master-first order survives within both groups. With [A, B, C, D] and B
        // left untiled before, the order becomes [A, C, D, B]: with 3 zones B stays out, with 4 it
        // gets the last one.
        std::stable_partition(ordered.begin(), ordered.end(),
                              [&](const WindowID& w) { return !untiled->contains(w); });
    }

    // The snapshots are put into the final order before the zones are computed, because the
    // `tiles` layout takes the minimum sizes by position; in the old order, a zone could be sized
    // for another window.
    std::vector<VisibleWindowSnapshot> orderedSnapshots;
    orderedSnapshots.reserve(ordered.size());
    for (const auto& windowID : ordered) orderedSnapshots.push_back(*snapshotByID.at(windowID));
    const auto seeds = autoTilingSeedZones(orderedSnapshots, screen);
    // Nothing has been saved or replaced at this point, so the earlier zones and assignments stay
    // in force.
    if (seeds.empty()) return false;
    noteUntiledWindows(id, ordered, seeds.size());
    layoutEngine_.save(seeds, screen);
    placements_.replace(id, orchestrator_tiling::pairedAssignments(ordered, seeds, id),
                        WindowPlacementRecord::Placer::program);
    if (!visibleWindows.empty()) {
        applyStoredAssignments(screen, id, visibleWindows);
        announceActiveWorkspaceState(screen, id);
    }
    SnapLog(logCategory,
            "layout.auto_tree_reseed " + orchestrator_tiling::screenFields(screen, id) +
                " windows=" + std::to_string(ordered.size()) + " leaves=" + std::to_string(seeds.size()),
            SessionLogLevel::info);
    // True means that `applyStoredAssignments` ran and logged the consistency issues; on false the
    // caller logs them itself.
    return !visibleWindows.empty();
}

// ---- Insertion ----

std::vector<WindowID> LayoutTransactionOrchestrator::treeInsertWindows(const std::vector<WindowID>& windowIDs,
                                                                       const Screen& screen) {
    if (windowIDs.empty()) return {};
    // A working copy that the loop updates after each split, so later arrivals see the zones made
    // for earlier ones.
    auto zones = orderedZones(layoutEngine_.zones(screen));
    if (zones.empty()) return {};
    const ScreenID id = screenID(screen);
    std::vector<WindowID> placed;

    for (const auto& windowID : windowIDs) {
        if (placements_.assignment(windowID, id)) continue;
        // A window that cannot be resolved gets no assignment, so it still counts as an arrival at
        // the next convergence.
        if (!resolveWindowElement(windowID, screen)) continue;

        // Read again for each window, since the placement of the previous one may have filled a
        // zone.
        std::set<std::string> takenZoneIDs;
        for (const auto& a : placements_.assignments(id)) takenZoneIDs.insert(a.zoneID);
        // The pointers refer to elements of `zones` and hold until the vector changes. They are
        // used up before the split below, which erases and appends.
        std::vector<const Zone*> emptyZones;
        for (const auto& zone : zones) {
            if (!takenZoneIDs.contains(zone.id)) emptyZones.push_back(&zone);
        }
        if (!emptyZones.empty()) {
            const Zone* target =
                *std::min_element(emptyZones.begin(), emptyZones.end(), [](const Zone* a, const Zone* b) {
                    const double areaA = orchestrator_tiling::area(*a), areaB = orchestrator_tiling::area(*b);
                    if (areaA != areaB) return areaA > areaB;
                    return a->id > b->id;
                });
            // The assignment is recorded before the move and stays if the move fails; such a
            // window is just not reported as placed.
            placements_.place({windowID, id, target->id}, WindowPlacementRecord::Placer::program);
            if (snapAssignedWindow(windowID, zones, screen)) placed.push_back(windowID);
            continue;
        }

        // Reached when every zone is taken: room can then come just from dividing one. If no zone
        // can be split, the window stays without an assignment.
        const auto leaf = LayoutEngine::largestSplittableZone(zones);
        if (!leaf) continue;
        const auto owner = placements_.assignment(leaf->id, id);
        // The window already in the zone must still fit after the split. The test needs its bundle
        // identifier; if its element or bundle cannot be read, the split goes ahead without it.
        if (owner) {
            if (auto ownerElement = resolveWindowElement(*owner, screen)) {
                if (auto bundle = windowManager().bundleIdentifier(*ownerElement)) {
                    const auto minimum = orchestrator_tiling::minimumSize(bundle);
                    if (!LayoutEngine::canSplitZone(*leaf, minimum)) {
                        SnapLog(logCategory,
                                "layout.auto_tree_insert_skip reason=leaf_owner_minimum " +
                                    orchestrator_tiling::screenFields(screen, id) + " leaf=" + leaf->id +
                                    " owner=" + owner->canonicalValue() + " min=(" +
                                    orchestrator_tiling::decimalDescription(minimum.width) + "," +
                                    orchestrator_tiling::decimalDescription(minimum.height) + ")",
                                SessionLogLevel::debug);
                        // Zones and assignments are unchanged here, so the arrival stays
                        // unassigned and the loop goes on with the next one.
                        continue;
                    }
                }
            }
        }
        const std::string newZoneID = LayoutEngine::dottedChildZoneID(leaf->id, zones);
        // The new id goes to the arrival, while the owner's assignment is not rewritten: it relies
        // on the other half keeping the id of the zone that was split.
        auto halves = LayoutEngine::splitAutoTilingZone(*leaf, newZoneID);
        if (!halves) continue;
        std::erase_if(zones, [&](const Zone& zone) { return zone.id == leaf->id; });
        zones.push_back(std::move(halves->first));
        zones.push_back(std::move(halves->second));
        // Saved after each split, before either window is moved into its half.
        layoutEngine_.save(zones, screen);

        placements_.place({windowID, id, newZoneID}, WindowPlacementRecord::Placer::program);
        const bool windowMoved = snapAssignedWindow(windowID, zones, screen);
        // Both moves are carried out before their results are combined; written as one `||`
        // expression, a successful first move would leave the owner covering the whole former
        // zone.
        const bool ownerMoved = owner && snapAssignedWindow(*owner, zones, screen);
        if (windowMoved || ownerMoved) placed.push_back(windowID);
    }

    // The workspace state is persisted once for the whole batch, and just if some window moved;
    // the zones themselves were saved at each split.
    if (!placed.empty()) {
        persistActiveWorkspaceState(screen, id);
        SnapLog(logCategory,
                "layout.auto_tree_insert " + orchestrator_tiling::screenFields(screen, id) +
                    " placed=" + std::to_string(placed.size()) + "/" + std::to_string(windowIDs.size()),
                SessionLogLevel::info);
    }
    return placed;
}

}  // namespace quenvale
