// Stored assignments: placement decisions, a screen's first assignments, their reconciliation with the
// windows present, and putting windows back into their stored zones.
#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Models/WindowRule.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/FloatStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

namespace quenvale {

namespace stored_assignments {

// Frames this close (points, per edge and size) count as already in place.
constexpr double alignmentTolerance = 2;

bool hasZone(const std::vector<LayoutEngine::Zone>& zones, const std::string& zoneID) {
    return std::any_of(zones.begin(), zones.end(),
                       [&](const LayoutEngine::Zone& zone) { return zone.id == zoneID; });
}

std::string describeRuleContext(const WindowRuleContext& context) {
    return "bundle=" + context.bundleIdentifier.value_or("<nil>") +
           " title=" + context.windowTitle.value_or("<nil>");
}

// When `zones` lay `preset` out on `from` (give or take the rounding of their stored fractions): the
// preset laid out exactly on `to`, each zone under the id and title of the zone that lays it out on `from`.
std::optional<std::vector<LayoutEngine::Zone>> presetUnderTheirIDs(
    LayoutEngine::LayoutPreset preset, const std::vector<LayoutEngine::Zone>& zones,
    const platform::Screen& from, const platform::Screen& to) {
    const auto wasLaidOut = LayoutEngine::zones(preset, from);
    auto laidOut = LayoutEngine::zones(preset, to);
    if (wasLaidOut.size() != zones.size() || laidOut.size() != zones.size()) return std::nullopt;
    for (size_t i = 0; i < wasLaidOut.size(); ++i) {
        const auto same = std::find_if(zones.begin(), zones.end(), [&](const LayoutEngine::Zone& zone) {
            return WindowManager::rectsMatchApproximately(zone.rect, wasLaidOut[i].rect, alignmentTolerance);
        });
        if (same == zones.end()) return std::nullopt;
        laidOut[i].id = same->id;
        laidOut[i].title = same->title;
    }
    return laidOut;
}

}  // namespace stored_assignments

// ---- Placement decisions ----

LayoutTransactionOrchestrator::WindowPlacementDecision LayoutTransactionOrchestrator::placementDecision(
    const WindowID& windowID, Point preferredCenter, const ScreenID& targetScreenID,
    const std::vector<Zone>& targetZones, const std::optional<WindowAssignment>& currentAssignment,
    const std::vector<WindowAssignment>& existingAssignmentsOnTargetScreen,
    const std::optional<WindowRuleMatchResult>& placementRuleMatch, const std::optional<std::string>&,
    const std::map<WindowID, std::string>&) {
    if (placementRuleMatch) {
        switch (placementRuleMatch->action.kind()) {
            case WindowRuleAction::Kind::assignToZone: {
                // A zone this screen does not have leaves the window to the ordinary placement.
                const auto zoneID = placementRuleMatch->action.zoneID();
                if (zoneID && stored_assignments::hasZone(targetZones, *zoneID)) {
                    return WindowPlacementDecision::assign(
                        WindowAssignment{windowID, targetScreenID, *zoneID});
                }
                break;
            }
            case WindowRuleAction::Kind::ignore:
                return WindowPlacementDecision::unassign(windowID);
            case WindowRuleAction::Kind::float_:
                placements_.floated(windowID, targetScreenID);
                return WindowPlacementDecision::unassign(windowID);
            case WindowRuleAction::Kind::applyPreset:
            case WindowRuleAction::Kind::pinMaster:
                break;
        }
    }

    if (currentAssignment && currentAssignment->screenID == targetScreenID &&
        stored_assignments::hasZone(targetZones, currentAssignment->zoneID)) {
        return WindowPlacementDecision::keepExisting();
    }

    std::set<std::string> taken;
    for (const auto& a : existingAssignmentsOnTargetScreen) taken.insert(a.zoneID);
    const Zone* firstFree = nullptr;
    for (const auto& zone : targetZones) {
        if (taken.contains(zone.id)) continue;
        if (zone.rect.contains(preferredCenter)) {
            return WindowPlacementDecision::assign(WindowAssignment{windowID, targetScreenID, zone.id});
        }
        if (!firstFree) firstFree = &zone;
    }
    if (firstFree)
        return WindowPlacementDecision::assign(WindowAssignment{windowID, targetScreenID, firstFree->id});
    return WindowPlacementDecision::unassign(windowID);
}

std::vector<WindowAssignment> LayoutTransactionOrchestrator::placementAssignments(
    const Screen&, const ScreenID& id, const std::vector<Zone>& targetZones) const {
    std::vector<WindowAssignment> occupied;
    for (const auto& a : placements_.assignments(id)) {
        if (stored_assignments::hasZone(targetZones, a.zoneID)) occupied.push_back(a);
    }
    return occupied;
}

bool LayoutTransactionOrchestrator::shouldApplyRuleDrivenPreset(
    const std::optional<WindowAssignment>& currentAssignment, const ScreenID& targetScreenID,
    const std::vector<Zone>& availableZones) {
    if (!currentAssignment || currentAssignment->screenID != targetScreenID) return true;
    return availableZones.empty();
}

std::vector<WindowAssignment> LayoutTransactionOrchestrator::bootstrapAssignments(
    const ScreenID& id, const std::vector<Zone>& zones,
    const std::vector<VisibleWindowSnapshot>& visibleWindows,
    const std::unordered_map<WindowID, WindowRuleContext>& ruleContextsByWindowID,
    const std::vector<WindowRule>& rules,
    const std::function<bool(const WindowID&, const std::string&)>& mayTake) {
    std::vector<WindowAssignment> assignments;
    std::set<std::string> givenOut;
    const auto allowed = [&](const WindowID& windowID, const std::string& zoneID) {
        return !mayTake || mayTake(windowID, zoneID);
    };
    const auto give = [&](const WindowID& windowID, const std::string& zoneID) {
        assignments.push_back(WindowAssignment{windowID, id, zoneID});
        givenOut.insert(zoneID);
    };
    const auto firstFreeZone = [&] {
        return std::find_if(zones.begin(), zones.end(),
                            [&](const Zone& zone) { return !givenOut.contains(zone.id); });
    };
    for (const auto& window : visibleWindows) {
        // The pass gives out zones: once none is free it ends, and the windows after, with their float and
        // ignore rules, are left to the next reconciliation's placement decisions.
        if (firstFreeZone() == zones.end()) break;
        if (auto context = ruleContextsByWindowID.find(window.windowID);
            context != ruleContextsByWindowID.end()) {
            if (auto match = placementRuleMatch(context->second, rules)) {
                const auto& action = match->action;
                if (action.kind() == WindowRuleAction::Kind::float_) {
                    placements_.floated(window.windowID, id);
                    continue;
                }
                if (action.kind() == WindowRuleAction::Kind::ignore) continue;
                const auto zoneID = action.zoneID();
                if (zoneID && stored_assignments::hasZone(zones, *zoneID) && !givenOut.contains(*zoneID) &&
                    allowed(window.windowID, *zoneID)) {
                    give(window.windowID, *zoneID);
                    continue;
                }
            }
        }
        // A zone the window gave up is not given it again until something changes for it.
        const auto zone = std::find_if(zones.begin(), zones.end(), [&](const Zone& z) {
            return !givenOut.contains(z.id) && allowed(window.windowID, z.id);
        });
        if (zone != zones.end()) give(window.windowID, zone->id);
    }
    return assignments;
}

// ---- Bootstrap and reconciliation ----

std::vector<WindowRule> LayoutTransactionOrchestrator::loadWindowRules() {
    auto rules = LayoutStorage::loadWindowRules(userDefaults());
    // Rules saved or edited while their windows are open act on them at the next pass.
    if (rules != rulesAsLastLoaded_) {
        rulesAsLastLoaded_ = rules;
        placements_.rulesChanged();
    }
    if (!rulesVersionAtStart_) rulesVersionAtStart_ = placements_.rulesVersion();
    return rules;
}

std::optional<EffectiveLayoutContextResolver::Context> LayoutTransactionOrchestrator::effectiveLayoutContext(
    const ScreenID& id) {
    return effectiveLayoutContextResolver_.resolve(id, screenSessionStore_);
}

bool LayoutTransactionOrchestrator::hasActiveWorkspaceSnapshot(const Screen& screen, const ScreenID& id) {
    const auto active = screenSessionStore_.activeWorkspace(id);
    return active && screenSessionStore_.workspaceStateSnapshot(active->id, id, screen.visibleFrame);
}

bool LayoutTransactionOrchestrator::shouldEvaluateRulePreset(const ScreenID& id) {
    const auto context = effectiveLayoutContext(id);
    return !context || !context->blocksRulePresetEvaluation;
}

void LayoutTransactionOrchestrator::clearScreenRuleSessionState(const ScreenID& id) {
    screenSessionStore_.clearSessionState(id);
}

WindowRuleContext LayoutTransactionOrchestrator::makeRuleContext(const AXElement& element,
                                                                 const Screen& screen,
                                                                 const SharedZones& zones,
                                                                 const WindowID& windowID) const {
    // The title is read without the short messaging timeout the window manager's own reads set.
    std::optional<std::string> title;
    platform::AXValue value;
    if (accessibility().copyAttributeValue(element, platform::ax::title, value) ==
        platform::AXError::success) {
        if (const auto* text = std::get_if<std::string>(&value)) title = *text;
    }
    return WindowRuleContext{windowID, windowManager().bundleIdentifier(element), std::move(title),
                             screenID(screen), zones};
}

std::vector<LayoutTransactionOrchestrator::VisibleWindow>
LayoutTransactionOrchestrator::workspaceOrderedVisibleWindows(const Screen& screen,
                                                              const ScreenID& id) const {
    return sortVisibleWindowsForWorkspaceOrder(deduplicatedVisibleWindows(orderedVisibleWindows(screen)),
                                               screen, id);
}

LayoutTransactionOrchestrator::RuleContextSnapshots LayoutTransactionOrchestrator::ruleContextSnapshots(
    const std::vector<VisibleWindow>& windows, const Screen& screen, const std::vector<Zone>& zones,
    const std::string& category) {
    RuleContextSnapshots result;
    std::vector<std::pair<WindowID, WindowRuleContext>> contexts;
    const auto excluded = blacklistedBundleIdentifiers();
    const auto shared = std::make_shared<const std::vector<Zone>>(zones);
    for (const auto& w : identifiedVisibleWindows(windows)) {
        auto context = makeRuleContext(w.windowElement, screen, shared, w.windowID);
        // An excluded application's windows are neither placed, nor kept in a zone, nor ruled.
        if (context.bundleIdentifier && excluded.contains(*context.bundleIdentifier)) continue;
        result.snapshots.push_back({w.windowID, w.rect, std::nullopt});
        contexts.emplace_back(w.windowID, std::move(context));
        result.elementsByWindowID.try_emplace(w.windowID, w.windowElement);
    }
    result.ruleContextsByWindowID = windowIDDictionaryPreservingFirstValue<WindowRuleContext>(
        contexts, category, stored_assignments::describeRuleContext);
    return result;
}

void LayoutTransactionOrchestrator::bootstrapState(const Screen& screen) {
    const ScreenID id = screenID(screen);
    if (screenChanges_.isProvisional(screen, id)) return;
    // Back under a key that was passing when its screen change was handled: it takes its windows back now.
    if (screenChanges_.isDepartedScreenAmong({screen}))
        screenChanges_.restoreDepartedScreens(screens().screens());
    screenChanges_.noteScreensSeen({screen});
    moveZoneFollowers(zoneFollowersOfVisibleFrameChange(screen), layoutEngine_.zones(screen), screen);
    screenSessionStore_.ensureDefaultWorkspaces(id);
    if (!placements_.assignments(id).empty()) return;

    const auto context = effectiveLayoutContext(id);
    if (workspaceRestorationPlanner_.shouldUseRestorationPath(hasActiveWorkspaceSnapshot(screen, id),
                                                              context)) {
        // A window another screen holds now went there since this snapshot was taken (a screen that came
        // back took it home, and its move may not have been answered yet): it stays there.
        restoreWorkspaceAfterSwitch(screen, id, true, WindowPlacementRecord::Placer::program);
        return;
    }

    const auto rules = loadWindowRules();
    const auto windows = workspaceOrderedVisibleWindows(screen, id);
    if (!windows.empty()) clearScreenRuleSessionState(id);
    applyScreenSessionPresetIfNeeded(screen, id);
    if (!windows.empty() && !rules.empty() && shouldEvaluateRulePreset(id))
        applyPresetRuleIfNeeded(windows, screen, id);

    const auto zones = orderedZones(layoutEngine_.zones(screen));
    if (zones.empty()) return;
    auto visible = ruleContextSnapshots(windows, screen, zones, "BootstrapRuleContexts");
    // A floating window keeps out of the zones, whatever its rules say or the zone its frame fills; one
    // on its way to another screen is that screen's.
    std::erase_if(visible.snapshots, [&](const VisibleWindowSnapshot& w) {
        return placements_.isFloating(w.windowID, id) || belongsElsewhere(w.windowID, w.rect, id);
    });
    std::vector<WindowAssignment> assignments;
    if (rules.empty()) {
        // Without rules the windows stay where the user left them: a window is recorded only in a free
        // zone it already fills.
        std::set<std::string> taken;
        for (const auto& window : visible.snapshots) {
            const auto element = visible.elementsByWindowID.find(window.windowID);
            if (element == visible.elementsByWindowID.end()) continue;
            const auto zone = std::find_if(zones.begin(), zones.end(), [&](const Zone& z) {
                return !taken.contains(z.id) &&
                       judge_.isInZone(element->second, window.rect, z, zones, screen);
            });
            if (zone == zones.end()) continue;
            taken.insert(zone->id);
            assignments.push_back(WindowAssignment{window.windowID, id, zone->id});
        }
    } else {
        // A window that lost its zone at its third failed pass is not given one again until something
        // changes for it.
        noteNewChances(screen, id, visible.snapshots);
        std::unordered_map<WindowID, Rect> frames;
        for (const auto& w : visible.snapshots) frames.try_emplace(w.windowID, w.rect);
        assignments = bootstrapAssignments(id, zones, visible.snapshots, visible.ruleContextsByWindowID,
                                           rules, [&](const WindowID& windowID, const std::string& zoneID) {
                                               const auto frame = frames.find(windowID);
                                               return frame == frames.end() ||
                                                      !keepsOutOfGivenUpZone(windowID, id, zoneID,
                                                                             frame->second, screen);
                                           });
        // The rules of the windows placed or floated here have acted; later passes leave them be.
        for (const auto& [windowID, context] : visible.ruleContextsByWindowID) {
            const bool placed =
                std::any_of(assignments.begin(), assignments.end(),
                            [&](const WindowAssignment& a) { return a.windowID == windowID; });
            if (placed || placements_.isFloating(windowID, id)) placementRuleMatchOnce(context, rules);
        }
    }
    placements_.replace(id, assignments, WindowPlacementRecord::Placer::program);
    // A window that does not reach its zone keeps it until its third failed pass in a row.
    if (!rules.empty()) {
        applyStoredAssignments(screen);
        return;
    }
    persistActiveWorkspaceState(screen, id);
    logConsistencyIssues(screen);
}

void LayoutTransactionOrchestrator::reconcileState(const Screen& screen, bool returningAssignedWindows) {
    const ScreenID id = screenID(screen);
    if (screenChanges_.isProvisional(screen, id)) return;
    releaseExcludedWindows(screen, id);
    const auto followers = zoneFollowersOfVisibleFrameChange(screen);
    const auto current = placements_.assignments(id);
    if (current.empty()) {
        bootstrapState(screen);
        if (!placements_.assignments(id).empty()) return;
        // A screen with no window in a zone gets its stored layout back, empty, at every pass: rules saved
        // since the run began still act on its open windows, as they do beside windows in zones.
        const auto rules = loadWindowRules();
        if (rules.empty() || placements_.rulesVersion() == rulesVersionAtStart_) return;
        const auto zones = orderedZones(layoutEngine_.zones(screen));
        if (zones.empty()) return;
        const auto visible = ruleContextSnapshots(workspaceOrderedVisibleWindows(screen, id), screen, zones,
                                                  "ReconcileRuleContexts");
        auto assignments =
            reconcileAssignments(id, zones, {}, visible.snapshots, visible.ruleContextsByWindowID, rules,
                                 screen, visible.elementsByWindowID);
        if (assignments.empty()) return;
        placements_.replace(id, assignments, WindowPlacementRecord::Placer::program);
        persistActiveWorkspaceState(screen, id);
        logConsistencyIssues(screen);
        return;
    }

    auto windows = workspaceOrderedVisibleWindows(screen, id);
    if (!windows.empty()) clearScreenRuleSessionState(id);
    screenSessionStore_.ensureDefaultWorkspaces(id);
    applyScreenSessionPresetIfNeeded(screen, id);
    if (!windows.empty() && shouldEvaluateRulePreset(id)) applyPresetRuleIfNeeded(windows, screen, id);

    const auto zones = orderedZones(layoutEngine_.zones(screen));
    // The windows a new visible frame left behind go where their zones are now, as the zones stand once
    // the screen's preset has been laid out on it.
    bool moved = moveZoneFollowers(followers, zones, screen) > 0;
    if (returningAssignedWindows) {
        applyStoredAssignments(screen);
        moved = true;
    }
    if (moved) windows = workspaceOrderedVisibleWindows(screen, id);
    const auto rules = loadWindowRules();
    const auto visible = ruleContextSnapshots(windows, screen, zones, "ReconcileRuleContexts");
    screenChanges_.noteFramesSeen(id, visible.snapshots);
    // The preset pass may have carried the assignments to its own zone ids: read them again.
    placements_.replace(
        id,
        reconcileAssignments(id, zones, placements_.assignments(id), visible.snapshots,
                             visible.ruleContextsByWindowID, rules, screen, visible.elementsByWindowID),
        WindowPlacementRecord::Placer::program);
    persistActiveWorkspaceState(screen, id);
    logConsistencyIssues(screen);
}

std::vector<WindowAssignment> LayoutTransactionOrchestrator::reconcileAssignments(
    const ScreenID& id, const std::vector<Zone>& zones,
    const std::vector<WindowAssignment>& currentAssignments,
    const std::vector<VisibleWindowSnapshot>& visibleWindows,
    const std::unordered_map<WindowID, WindowRuleContext>& ruleContextsByWindowID,
    const std::vector<WindowRule>& rules, const Screen& screen,
    const std::unordered_map<WindowID, AXElement>& elementsByWindowID) {
    std::unordered_map<WindowID, Rect> rectByWindowID;
    for (const auto& w : visibleWindows) rectByWindowID.try_emplace(w.windowID, w.rect);
    const auto zoneNamed = [&](const std::string& zoneID) -> const Zone* {
        const auto zone =
            std::find_if(zones.begin(), zones.end(), [&](const Zone& z) { return z.id == zoneID; });
        return zone == zones.end() ? nullptr : &*zone;
    };
    // A window the pointer holds is judged once it is let go: a drag moves it out of its zone on the way
    // to where the drop puts it.
    const bool pointerHolds = screens().pressedMouseButtons() != 0;
    std::vector<WindowAssignment> kept;
    std::unordered_set<WindowID> keptIDs;
    for (const auto& a : currentAssignments) {
        const Zone* zone = zoneNamed(a.zoneID);
        if (!zone) continue;
        const auto rect = rectByWindowID.find(a.windowID);
        if (rect == rectByWindowID.end()) {
            // On its way here: written and not shown yet, or home from a screen that came back. Minimised,
            // it is hidden, not gone: it keeps its zone for when it is shown again.
            if (placements_.isOnItsWayHome(a.windowID) || placements_.isHidden(a.windowID) ||
                windowOnItsWayFromElsewhere(a.windowID)) {
                kept.push_back(a);
                keptIDs.insert(a.windowID);
            }
            continue;
        }
        // A window moved or resized out of its zone, by the user, its application or the window manager,
        // has left it; one still on its way into it (animated, or a write not yet answered) has not, nor
        // one standing where its last failed pass left it, which the pass tried again soon judges (its
        // third failure gives it up), nor one back where it was written from, which the later check of
        // that write judges. One found anywhere else was moved away, whatever its failures.
        const auto element = elementsByWindowID.find(a.windowID);
        if (element != elementsByWindowID.end()) {
            const auto decision = PlacementDecision::decide(
                PlacementDecision::Happening::seen, decisionState(a.windowID, id, rect->second),
                {.where = windowManager().isFrameOnItsWay(element->second) ? PlacementJudge::Write::onItsWay
                          : judge_.isInZone(element->second, rect->second, *zone, zones, screen)
                              ? PlacementJudge::Write::there
                              : PlacementJudge::Write::elsewhere,
                 .canLie = judge_.canLieIn(element->second, judge_.windowRect(*zone, zones, screen)),
                 .pointerHeld = pointerHolds});
            if (decision.action == PlacementDecision::Action::letGo) {
                letGo(a.windowID, id, screen, "left_zone");
                continue;
            }
            if (decision.action == PlacementDecision::Action::release) {
                releaseZoneTooSmall(a.windowID, a.zoneID, screen, id, rect->second);
                continue;
            }
        }
        kept.push_back(a);
        keptIDs.insert(a.windowID);
    }

    std::map<WindowID, std::string> bundleIdentifierByWindowID;
    for (const auto& [windowID, context] : ruleContextsByWindowID) {
        if (context.bundleIdentifier) bundleIdentifierByWindowID.emplace(windowID, *context.bundleIdentifier);
    }
    std::vector<WindowHydrationPlanner::Candidate> candidates;
    for (const auto& w : visibleWindows) {
        if (keptIDs.contains(w.windowID)) continue;
        // It belongs to another screen: one it is on its way to, or one that left and gets it back.
        if (belongsElsewhere(w.windowID, w.rect, id)) continue;
        // A window the user floats keeps out of the zones until the user tiles it again. One that floats
        // already, as its float rule asks (kept from the run before, say), has had its rule for this version.
        if (placements_.isFloating(w.windowID, id)) {
            const auto context = ruleContextsByWindowID.find(w.windowID);
            if (context != ruleContextsByWindowID.end() && !placements_.hasRuleVerdict(w.windowID)) {
                const auto match = placementRuleMatch(context->second, rules);
                if (match && match->action.kind() == WindowRuleAction::Kind::float_)
                    placements_.recordRuleVerdict(w.windowID, match);
            }
            continue;
        }
        WindowHydrationPlanner::Candidate candidate{w.windowID, w.rect, std::nullopt, std::nullopt};
        if (auto context = ruleContextsByWindowID.find(w.windowID); context != ruleContextsByWindowID.end()) {
            candidate.bundleIdentifier = context->second.bundleIdentifier;
            candidate.placementRuleMatch = placementRuleMatchOnce(context->second, rules);
        }
        candidates.push_back(std::move(candidate));
    }

    // Whether the occupant's own first placement rule is the one that names its zone for the newcomer.
    const auto sameRuleHolds = [&](const WindowID& occupant, const WindowRuleMatchResult& match) {
        const auto context = ruleContextsByWindowID.find(occupant);
        if (context == ruleContextsByWindowID.end()) return false;
        const auto own = placementRuleMatch(context->second, rules);
        return own && own->matchedRuleID == match.matchedRuleID;
    };
    std::set<WindowID> placedByRule;
    // Bound to this screen and its zones; the planner calls it before returning, never later.
    const auto decidePlacement = [&](const WindowID& windowID, Point centre,
                                     const std::vector<WindowAssignment>& assignmentsSoFar,
                                     const std::optional<WindowRuleMatchResult>& ruleMatch,
                                     const std::optional<std::string>& bundleIdentifier) {
        auto match = ruleMatch;
        if (match && match->action.kind() == WindowRuleAction::Kind::assignToZone) {
            const auto zoneID = match->action.zoneID();
            const auto occupant =
                std::find_if(assignmentsSoFar.begin(), assignmentsSoFar.end(),
                             [&](const WindowAssignment& a) { return zoneID && a.zoneID == *zoneID; });
            // Two windows one rule sends to the same zone do not take it from each other.
            if (occupant != assignmentsSoFar.end() && occupant->windowID != windowID &&
                sameRuleHolds(occupant->windowID, *match))
                match.reset();
        }
        auto decision = placementDecision(windowID, centre, id, zones, std::nullopt, assignmentsSoFar, match,
                                          bundleIdentifier, bundleIdentifierByWindowID);
        const auto* assignment = decision.assignment();
        if (!assignment) return decision;
        if (match && match->action.zoneID() == assignment->zoneID) {
            placedByRule.insert(windowID);
            return decision;
        }
        // Without a rule the window is recorded only in the zone it already fills.
        const Zone* zone = zoneNamed(assignment->zoneID);
        const auto element = elementsByWindowID.find(windowID);
        const auto rect = rectByWindowID.find(windowID);
        if (!zone || element == elementsByWindowID.end() || rect == rectByWindowID.end() ||
            !judge_.isInZone(element->second, rect->second, *zone, zones, screen))
            return WindowPlacementDecision::unassign(windowID);
        return decision;
    };
    auto assignments = windowHydrationPlanner_.hydratedAssignments(kept, candidates, decidePlacement);

    // A window a rule sends to a zone goes there now, or is not recorded there.
    std::erase_if(assignments, [&](const WindowAssignment& a) {
        if (!placedByRule.contains(a.windowID)) return false;
        const Zone* zone = zoneNamed(a.zoneID);
        const auto element = elementsByWindowID.find(a.windowID);
        if (zone && element != elementsByWindowID.end()) {
            const Rect target = layoutEngine_.snappedWindowRect(*zone, zones, screen);
            const auto rect = rectByWindowID.find(a.windowID);
            if (rect != rectByWindowID.end() &&
                judge_.isInZone(element->second, rect->second, *zone, zones, screen))
                return false;
            // One that cannot lie there is not written over its neighbours.
            if (!judge_.canLieIn(element->second, target)) {
                SnapLog(
                    logCategory,
                    "layout.rule_zone_not_applied reason=too_small window=" + a.windowID.canonicalValue() +
                        " zone=" + a.zoneID + " screen=" + screen.localizedName,
                    SessionLogLevel::warn);
                return true;
            }
            if (snapWindowHandler(element->second, target, WindowResizeCommand::AnimationStyle::instant)) {
                SnapLog(logCategory,
                        "layout.rule_zone_applied window=" + a.windowID.canonicalValue() +
                            " zone=" + a.zoneID + " screen=" + screen.localizedName,
                        SessionLogLevel::info);
                return false;
            }
        }
        SnapLog(logCategory,
                "layout.rule_zone_not_applied window=" + a.windowID.canonicalValue() + " zone=" + a.zoneID +
                    " screen=" + screen.localizedName,
                SessionLogLevel::warn);
        return true;
    });
    return assignments;
}

std::optional<WindowRuleMatchResult> LayoutTransactionOrchestrator::placementRuleMatchOnce(
    const WindowRuleContext& context, const std::vector<WindowRule>& rules) {
    if (const auto* verdict = placements_.ruleVerdict(context.windowID)) return verdict->ignoreMatch;
    auto match = placementRuleMatch(context, rules);
    placements_.recordRuleVerdict(context.windowID, match);
    return match;
}

std::optional<WindowRuleMatchResult> LayoutTransactionOrchestrator::placementRuleMatch(
    const WindowRuleContext& context, const std::vector<WindowRule>& rules) const {
    auto match = windowRuleEngine_.firstPlacementMatch(context, rules);
    const auto zoneID = match ? match->action.zoneID() : std::nullopt;
    if (!zoneID) return match;
    static const std::vector<Zone> none;
    const auto& zones = context.availableZones ? *context.availableZones : none;
    auto zone = zoneNamed(zones, *zoneID, context.screenID);
    if (!zone) zone = columnAtTheSamePlace(zones, *zoneID, context.screenID);
    if (zone && zone->id != *zoneID) match->action = WindowRuleAction::assignToZone(zone->id);
    return match;
}

std::optional<LayoutEngine::Zone> LayoutTransactionOrchestrator::columnAtTheSamePlace(
    const std::vector<Zone>& zones, const std::string& zoneID, const ScreenID& id) const {
    const auto holder = screen(id);
    if (!holder) return std::nullopt;
    const auto to = orderedZones(zones);
    for (const auto& layout : {LayoutEngine::defaultZonesForScreen(*holder),
                               LayoutEngine::zones(LayoutPreset::threeColumns, *holder)}) {
        if (!laySamePlacesOut(layout, zones)) continue;
        const auto from = orderedZones(layout);
        for (size_t i = 0; i < from.size(); ++i) {
            if (from[i].id == zoneID) return to[i];
        }
    }
    return std::nullopt;
}

int64_t LayoutTransactionOrchestrator::dropMisplacedAssignments(const Screen& screen,
                                                                std::vector<AXElement>* late) {
    const ScreenID id = screenID(screen);
    const auto zones = layoutEngine_.zones(screen);
    std::unordered_map<WindowID, AXElement> elements;
    for (const auto& w : identifiedUniqueVisibleWindows(orderedVisibleWindows(screen)))
        elements.try_emplace(w.windowID, w.windowElement);
    int64_t dropped = 0;
    for (const auto& a : placements_.assignments(id)) {
        const auto element = elements.find(a.windowID);
        const auto zone =
            std::find_if(zones.begin(), zones.end(), [&](const Zone& z) { return z.id == a.zoneID; });
        if (zone == zones.end()) continue;
        if (element == elements.end()) {
            if (!late) continue;
            if (const auto coming = windowOnItsWayFromElsewhere(a.windowID)) late->push_back(*coming);
            continue;
        }
        if (late && windowManager().isFrameOnItsWay(element->second)) {
            late->push_back(element->second);
            continue;
        }
        const auto frame = windowManager().currentFrame(element->second);
        if (!frame) continue;
        // Where its failed pass left it, back where a write awaiting its check found it, or on its way home
        // from a screen that came back: the pass tried again, or that check, tells.
        const auto decision = PlacementDecision::decide(
            PlacementDecision::Happening::seen, decisionState(a.windowID, id, *frame),
            {.where = judge_.isInZone(element->second, *frame, *zone, zones, screen)
                          ? PlacementJudge::Write::there
                          : PlacementJudge::Write::elsewhere,
             .canLie = judge_.canLieIn(element->second, judge_.windowRect(*zone, zones, screen))});
        if (decision.action == PlacementDecision::Action::release) {
            releaseZoneTooSmall(a.windowID, a.zoneID, screen, id, frame);
            ++dropped;
            continue;
        }
        if (decision.action != PlacementDecision::Action::letGo) continue;
        letGo(a.windowID, id, screen, "not_in_zone");
        ++dropped;
    }
    if (dropped > 0) {
        persistActiveWorkspaceState(screen, id);
        logConsistencyIssues(screen);
    }
    return dropped;
}

void LayoutTransactionOrchestrator::dropMisplacedAssignmentsOnceAnswered(const Screen& screen) {
    std::vector<AXElement> late;
    dropMisplacedAssignments(screen, &late);
    if (late.empty()) return;
    std::weak_ptr<bool> alive = callbackLifetime_;
    windowManager().whenFramesAnswered(std::move(late), [this, alive, id = screenID(screen)] {
        if (!alive.lock()) return;
        // Looked up now: the screen may have gone, or shows another Space, by then.
        if (const auto now = this->screen(id)) dropMisplacedAssignments(*now);
    });
}

std::vector<LayoutTransactionOrchestrator::ZoneFollower>
LayoutTransactionOrchestrator::zoneFollowersOfVisibleFrameChange(const Screen& screen) {
    const ScreenID id = screenID(screen);
    const auto known = screenGeometryByScreenID_.find(id);
    if (known == screenGeometryByScreenID_.end()) {
        screenGeometryByScreenID_.emplace(id, screen);
        return {};
    }
    if (known->second.visibleFrame == screen.visibleFrame) return {};
    const Screen before = std::exchange(known->second, screen);
    // Zones are kept as fractions of the visible frame: laid out on the old frame here, on the new one
    // from now on.
    layoutEngine_.invalidateZonesCache(screen);
    const auto oldZones = layoutEngine_.zones(before);
    layoutEngine_.invalidateZonesCache(screen);
    // A preset's fractions do not lay it out exactly on another frame, and the screen's preset would
    // then replace the zones under new ids: the preset is laid out afresh under the zones' own ids.
    for (const auto preset : LayoutEngine::allPresets) {
        if (const auto laidOut = stored_assignments::presetUnderTheirIDs(preset, oldZones, before, screen)) {
            layoutEngine_.save(*laidOut, screen);
            break;
        }
    }
    std::vector<ZoneFollower> followers;
    for (const auto& a : placements_.assignments(id)) {
        const auto zone =
            std::find_if(oldZones.begin(), oldZones.end(), [&](const Zone& z) { return z.id == a.zoneID; });
        if (zone == oldZones.end()) continue;
        const auto element = resolveWindowElementHandler(a.windowID, screen);
        if (!element) continue;
        // A window that had left its zone before the change stays where it is.
        const auto frame = windowManager().currentFrame(*element);
        if (frame && judge_.isInZone(*element, *frame, *zone, oldZones, before))
            followers.push_back({*element, a.zoneID});
    }
    SnapLog(logCategory,
            "layout.visible_frame_changed screen=" + screen.localizedName + " from=" +
                platform::toString(before.visibleFrame) + " to=" + platform::toString(screen.visibleFrame) +
                " windowsInZones=" + std::to_string(followers.size()),
            SessionLogLevel::info);
    return followers;
}

int64_t LayoutTransactionOrchestrator::moveZoneFollowers(const std::vector<ZoneFollower>& followers,
                                                         const std::vector<Zone>& zones,
                                                         const Screen& screen) {
    int64_t moved = 0;
    const ScreenID id = screenID(screen);
    for (const auto& follower : followers) {
        // The screen's preset may have renamed the zones since the followers were found.
        const auto zone = zoneNamed(zones, follower.zoneID, id);
        if (!zone) continue;
        const Rect target = layoutEngine_.snappedWindowRect(*zone, zones, screen);
        if (judge_.restsAt(follower.element, target)) continue;
        if (snapWindowHandler(follower.element, target, WindowResizeCommand::AnimationStyle::instant))
            ++moved;
    }
    return moved;
}

bool LayoutTransactionOrchestrator::applyScreenSessionPresetIfNeeded(const Screen& screen,
                                                                     const ScreenID& id) {
    // Tiles are laid out by the tiling, whatever preset they resemble; a preset the user picked over
    // them (the tiling frozen) is laid out as any other.
    if (isAutoTilingActivelyManagingWindows(screen)) return false;
    const auto context = effectiveLayoutContext(id);
    if (!context || !context->preferredPreset) return false;
    const auto current = layoutEngine_.zones(screen);
    const auto presetZones = LayoutEngine::zones(*context->preferredPreset, screen);
    // Zones that lay the preset out under ids of their own (the default columns do) hand each window to
    // the preset's zone at the same place, so rules and assignments name the preset's ids from now on.
    if (laySamePlacesOut(current, presetZones))
        carryAssignmentsToSamePlaces(screen, id, current, presetZones);
    layoutEngine_.save(presetZones, screen);
    return true;
}

// The default columns and a preset's zones may differ by the rounding of a pixel.
bool LayoutTransactionOrchestrator::laySamePlacesOut(const std::vector<Zone>& a, const std::vector<Zone>& b) {
    if (a.size() != b.size()) return false;
    const auto first = orderedZones(a), second = orderedZones(b);
    for (size_t i = 0; i < first.size(); ++i) {
        if (!isApproximatelyAligned(first[i].rect, second[i].rect)) return false;
    }
    return true;
}

void LayoutTransactionOrchestrator::adoptPresetIdsOfSameShape(const Screen& screen, const ScreenID& id) {
    if (isAutoTilingActivelyManagingWindows(screen)) return;
    const auto context = effectiveLayoutContext(id);
    if (!context || !context->preferredPreset) return;
    const auto current = layoutEngine_.zones(screen);
    const auto presetZones = LayoutEngine::zones(*context->preferredPreset, screen);
    if (current == presetZones || !laySamePlacesOut(current, presetZones)) return;
    carryAssignmentsToSamePlaces(screen, id, current, presetZones);
    layoutEngine_.save(presetZones, screen);
}

void LayoutTransactionOrchestrator::carryAssignmentsToSamePlaces(const Screen& screen, const ScreenID& id,
                                                                 const std::vector<Zone>& current,
                                                                 const std::vector<Zone>& target) {
    const auto from = orderedZones(current), to = orderedZones(target);
    auto& renamed = renamedZoneIDs_[id];
    bool anyRenamed = false;
    for (size_t i = 0; i < from.size() && i < to.size(); ++i) {
        if (from[i].id == to[i].id) continue;
        renamed[from[i].id] = to[i].id;
        anyRenamed = true;
    }
    if (!anyRenamed) return;
    // The pairing a preset switch makes: the n-th zone in zone order to the n-th.
    placements_.replace(
        id,
        coordinator_.prepareApplyPresetTransaction(id, screen, current, placements_.assignments(id), target)
            .assignments,
        WindowPlacementRecord::Placer::program);
}

std::optional<LayoutEngine::Zone> LayoutTransactionOrchestrator::zoneNamed(const std::vector<Zone>& zones,
                                                                           const std::string& zoneID,
                                                                           const ScreenID& id) const {
    const auto find = [&](const std::string& wanted) -> std::optional<Zone> {
        const auto it =
            std::find_if(zones.begin(), zones.end(), [&](const Zone& z) { return z.id == wanted; });
        return it == zones.end() ? std::nullopt : std::optional(*it);
    };
    if (auto zone = find(zoneID)) return zone;
    const auto screenRenames = renamedZoneIDs_.find(id);
    if (screenRenames == renamedZoneIDs_.end()) return std::nullopt;
    const auto renamed = screenRenames->second.find(zoneID);
    return renamed == screenRenames->second.end() ? std::nullopt : find(renamed->second);
}

bool LayoutTransactionOrchestrator::applyPresetRuleIfNeeded(const std::vector<VisibleWindow>& windows,
                                                            const Screen& screen, const ScreenID& id) {
    const auto rules = loadWindowRules();
    if (rules.empty()) return false;
    const auto zones = std::make_shared<const std::vector<Zone>>(orderedZones(layoutEngine_.zones(screen)));
    const auto excluded = blacklistedBundleIdentifiers();
    for (const auto& w : identifiedVisibleWindows(windows)) {
        const auto context = makeRuleContext(w.windowElement, screen, zones, w.windowID);
        if (context.bundleIdentifier && excluded.contains(*context.bundleIdentifier)) continue;
        const auto match = windowRuleEngine_.firstPresetMatch(context, rules);
        if (!match) continue;
        const auto preset = match->action.preset();
        if (!preset) continue;
        screenSessionStore_.setRuleSessionState(*preset, match->matchedRuleID, match->matchedRuleName, id);
        layoutEngine_.save(LayoutEngine::zones(*preset, screen), screen);
        return true;
    }
    return false;
}

void LayoutTransactionOrchestrator::restoreWorkspaceAfterSwitch(const Screen& screen, const ScreenID& id,
                                                                bool leaveWindowsHeldElsewhere,
                                                                WindowPlacementRecord::Placer placer) {
    if (const auto active = screenSessionStore_.activeWorkspace(id)) {
        if (auto snapshot = screenSessionStore_.workspaceStateSnapshot(active->id, id, screen.visibleFrame)) {
            layoutEngine_.save(snapshot->zones, screen);
            if (leaveWindowsHeldElsewhere) {
                std::erase_if(snapshot->assignments, [&](const WindowAssignment& a) {
                    const auto held = placements_.assignment(a.windowID);
                    return held && held->screenID != id && this->screen(held->screenID);
                });
            }
            leaveWindowsHeldOutOfSight(snapshot->assignments, screen, id);
            // A window the user sent to this workspace while it floated is placed in its zone here now.
            for (const auto& a : snapshot->assignments) {
                const auto decision = PlacementDecision::decide(
                    PlacementDecision::Happening::workspaceShown,
                    {.floating = placements_.isFloating(a.windowID, id),
                     .sentToWorkspace = placements_.isSentToWorkspace(a.windowID, id, active->id.rawValue)},
                    {});
                if (decision.action == PlacementDecision::Action::write) placements_.tiled(a.windowID, id);
            }
            placements_.replace(id, snapshot->assignments, placer);
            adoptPresetIdsOfSameShape(screen, id);
            releaseFloatingWindows(screen, id);
            applyStoredAssignments(screen, id, orderedVisibleWindowSnapshots(screen, id));
            return;
        }
    }
    applyScreenSessionPresetIfNeeded(screen, id);
}

void LayoutTransactionOrchestrator::leaveWindowsHeldOutOfSight(std::vector<WindowAssignment>& assignments,
                                                               const Screen& screen, const ScreenID& id) {
    std::vector<WindowAssignment> heldElsewhere;
    for (const auto& a : assignments) {
        const auto held = placements_.assignment(a.windowID);
        if (held && held->screenID != id) heldElsewhere.push_back(a);
    }
    if (heldElsewhere.empty()) return;
    std::unordered_set<WindowID> shown;
    for (const auto& w : orderedVisibleWindowSnapshots(screen, id)) shown.insert(w.windowID);
    std::erase_if(assignments, [&](const WindowAssignment& a) {
        return !shown.contains(a.windowID) &&
               std::any_of(heldElsewhere.begin(), heldElsewhere.end(),
                           [&](const WindowAssignment& h) { return h.windowID == a.windowID; });
    });
}

}  // namespace quenvale
