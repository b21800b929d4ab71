// Single windows moved into zones outside a planned transaction: direct snaps, re-snaps after zone
// resizes, windows moving between screens and newly appearing windows, with the assignments kept in step.
#include <algorithm>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Core/Screen/ActiveScreenResolver.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/FloatStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

namespace quenvale {

// ---- Direct snaps and re-snaps ----

bool LayoutTransactionOrchestrator::snapWindow(const AXElement& element, const Zone& zone,
                                               const Screen& screen,
                                               WindowManager::SnapAnimationStyle animationStyle) {
    // An excluded application's windows are never moved into a zone, whoever asks.
    if (isExcludedWindow(element)) return false;
    // The order below matters. The checks that can refuse come first, then the move, and the
    // record changes only after the move succeeded, so an early return leaves assignments and
    // stored state as they were.
    const ScreenID id = screenID(screen);
    const Rect target = layoutEngine_.snappedWindowRect(zone, std::nullopt, screen);
    // Sized to its minimum it would lie over the zones beside it: not put there, whoever asks.
    if (PlacementDecision::decide(PlacementDecision::Happening::placedByUser, {},
                                  {.canLie = judge_.canLieIn(element, target)})
            .action == PlacementDecision::Action::refuse) {
        SnapLog(logCategory,
                "layout.snap_refused reason=zone_too_small window=" +
                    runtimeWindowID(element, screen).canonicalValue() + " zone=" + zone.id +
                    " screen=" + screen.localizedName,
                SessionLogLevel::warn);
        return false;
    }
    // Read before the move, because the later check needs to know where the window came from. It
    // compares this frame with the one it finds, to tell a window that was put back from one that
    // arrived. Read after snapDirectly, it could already be the new position.
    const auto before = windowManager().currentFrame(element);
    // The occupant keeps the zone until the window is in it: a move that fails takes nothing from it.
    if (!snapDirectly(element, target, animationStyle)) return false;

    const WindowID windowID = runtimeWindowID(element, screen);
    // A floating window loses its floating mark before it is given the zone, so the record does
    // not show it as both floating and tiled on this screen. For a window that did not float this
    // changes nothing.
    reintegrateFloatingWindow(windowID, id);
    // The zone's occupant goes now; a zone the window gave up is its own again.
    placements_.place({windowID, id, zone.id}, WindowPlacementRecord::Placer::user);
    // Written after both record changes, so the stored state has the new occupant and not a
    // half-changed assignment.
    persistActiveWorkspaceState(screen, id);
    // Whether the window stays there is told once its move has had the time to settle.
    const auto style = animationStyle == WindowManager::SnapAnimationStyle::instant
                           ? WindowResizeCommand::AnimationStyle::instant
                           : WindowResizeCommand::AnimationStyle::premium;
    // The assignment has to be recorded by the time the check runs: judgeWrites settles a write as
    // no longer its own when the window does not hold zone.id. The element goes along so that a
    // window which stayed can be confirmed without listing the windows of the screen.
    judgeWriteLater({windowID, target, style}, zone.id, id, before, StoredApplyFailureContext{}, element);
    return true;
}

// Tries three targets in turn: a zone picked from the window's present frame, the layout's zone
// for the direction, and last a plain rectangle. The first two go through the zone overload, with
// its checks, assignment and later verdict. A frame that cannot be read skips the first step, and
// a found zone ends the search even if snapping into it fails.
bool LayoutTransactionOrchestrator::snapWindow(const AXElement& element, LayoutEngine::Direction direction,
                                               const Screen& screen) {
    constexpr auto animated = WindowManager::SnapAnimationStyle::premium;
    if (direction == LayoutEngine::Direction::center) return snapWindowToCentre(element, screen);
    if (const auto frame = windowManager().currentFrame(element)) {
        if (auto zone = layoutEngine_.snapTargetZone(*frame, layoutEngine_.zones(screen), direction, screen))
            return snapWindow(element, *zone, screen, animated);
    }
    if (auto zone = layoutEngine_.zone(direction, screen))
        return snapWindow(element, *zone, screen, animated);
    // With no zone to fill there is no assignment to record here. The window is moved to a bare
    // rectangle, and reconcileState then deals with the record, but not after a failed move.
    const Rect fallback = layoutEngine_.fallbackWindowRect(direction, screen);
    if (!snapDirectly(element, fallback, animated)) return false;
    reconcileState(screen);
    return true;
}

// Repeated calls step a window through its places. With columns A, B and C, B being central, a
// window in C finds filled = C and central = B and goes to B. Once it is there the ids are equal,
// and the next call gives it the whole visible frame. False means a failed move as well as nothing
// to do.
bool LayoutTransactionOrchestrator::snapWindowToCentre(const AXElement& element, const Screen& screen) {
    constexpr auto animated = WindowManager::SnapAnimationStyle::premium;
    const auto frame = windowManager().currentFrame(element);
    if (!frame) return false;
    const auto zones = layoutEngine_.zones(screen);
    // The first zone in list order that accepts the frame wins. The recorded assignment is not
    // asked: what counts is where the window is now, so one dragged out of its zone is treated by
    // its real position.
    const auto filled = std::find_if(zones.begin(), zones.end(), [&](const Zone& zone) {
        return judge_.isInZone(element, *frame, zone, zones, screen);
    });
    if (filled == zones.end()) {
        // A window in no zone goes into the one under it, else the central one.
        if (auto zone = layoutEngine_.snapTargetZone(*frame, zones, LayoutEngine::Direction::center, screen))
            return snapWindow(element, *zone, screen, animated);
        const Rect full = layoutEngine_.fallbackWindowRect(LayoutEngine::Direction::center, screen);
        // Already at the full frame and able to take that size: the window is left alone and the
        // result is false, though nothing failed.
        if (judge_.canLieIn(element, full) && judge_.isAt(element, *frame, full)) return false;
        if (!snapDirectly(element, full, animated)) return false;
        reconcileState(screen);
        return true;
    }
    // Looked up in the same list as filled, so that the two ids belong to one state of the layout.
    // The result may be empty, which leads to the full frame below.
    const auto central = LayoutEngine::zone(LayoutEngine::Direction::center, zones, screen);
    if (central && central->id != filled->id) return snapWindow(element, *central, screen, animated);

    // Already in the central zone, or the layout has none: the whole visible frame.
    const Rect full = layoutEngine_.fallbackWindowRect(LayoutEngine::Direction::center, screen);
    // The zone is the whole frame: nothing to do.
    if (judge_.canLieIn(element, full) && judge_.isAt(element, *frame, full)) return false;
    // The zone is let go after this move and not before it, so a window that could not be enlarged
    // still holds its zone.
    if (!snapDirectly(element, full, animated)) return false;
    // Over every zone, the window holds none of them.
    const ScreenID id = screenID(screen);
    const WindowID windowID = runtimeWindowID(element, screen);
    // Stored state is rewritten just when an assignment on this screen was really removed. A
    // window that filled a zone without being recorded in it leaves nothing to release.
    if (placements_.assignment(windowID, id)) {
        placements_.release(windowID, id, WindowPlacementRecord::Release::coversZones);
        persistActiveWorkspaceState(screen, id);
    }
    return true;
}

// Works from the recorded occupants, not from where windows happen to be. A zone with no occupant,
// or whose occupant cannot be resolved to a visible window, is passed over and does not count as a
// failure, so a screen without assigned windows gives true.
bool LayoutTransactionOrchestrator::resnapZones(const std::vector<Zone>& zones, const Screen& screen) {
    const ScreenID id = screenID(screen);
    // Done before the loop because snapWindow refuses an excluded window: one still recorded in a
    // zone would turn the result false without having failed to move.
    releaseExcludedWindows(screen, id);
    bool allMoved = true;
    for (const auto& zone : zones) {
        // Asked inside the loop and not collected beforehand, since each successful snapWindow
        // changes the assignments.
        const auto occupant = placements_.assignment(zone.id, id);
        if (!occupant) continue;
        const auto element = resolveVisibleWindow(*occupant, screen);
        if (!element) continue;
        // One failure does not stop the rest: the remaining zones still get their windows back,
        // and the result tells that at least one did not move.
        if (!snapWindow(*element, zone, screen, WindowManager::SnapAnimationStyle::premium)) allMoved = false;
    }
    return allMoved;
}

bool LayoutTransactionOrchestrator::applyResizedZones(const std::vector<Zone>& zones, const Screen& screen) {
    // The new layout goes in before the windows move, because the later check of these writes
    // looks its zones up in the layout engine again. It stays saved even when some window cannot
    // follow, and the result speaks of the windows alone.
    layoutEngine_.save(zones, screen);
    return resnapZones(zones, screen);
}

bool LayoutTransactionOrchestrator::resnapAssignedWindows(const std::set<std::string>& zoneIDs,
                                                          const Screen& screen) {
    // An empty set ends here, before excluded windows are released. A set whose ids match no zone
    // goes on with an empty list: excluded windows are then still released, and the result is true
    // as well.
    if (zoneIDs.empty()) return true;
    std::vector<Zone> zones;
    for (const auto& zone : layoutEngine_.zones(screen)) {
        // The caller gives ids only; the rectangles come from the current layout, so windows go to
        // where the zones are now.
        if (zoneIDs.contains(zone.id)) zones.push_back(zone);
    }
    return resnapZones(zones, screen);
}

// Moves the window and leaves the assignments alone; callers bring the record in step once it
// returns true. The handler passed along covers an animated move that was accepted but did not
// reach its target.
bool LayoutTransactionOrchestrator::snapDirectly(const AXElement& element, const Rect& target,
                                                 WindowManager::SnapAnimationStyle style) {
    heldScreens_.clear();  // the window a hold saw moves
    return windowManager().snapWindow(element, target, style, reconcileWhenMissed(target, element));
}

WindowManager::MissedSnapHandler LayoutTransactionOrchestrator::reconcileWhenMissed(
    const Rect& target, const AXElement& element) {
    // The handler may run after this object is gone, and it holds a bare this. The weak pointer is
    // tested first, before any member is touched.
    std::weak_ptr<bool> alive = callbackLifetime_;
    return [this, alive, centre = target.center(), element] {
        if (!alive.lock()) return;
        // Looked up now: the screens may have changed while the window was on its way.
        for (const auto& screen : screens().screens()) {
            // The screen is found by the centre of the target, not by where the window ended up.
            // With two screens 1000 wide side by side, a target from x = 1000 to 1500 has its
            // centre at 1250 and belongs to the second. If no screen contains the point any more,
            // nothing is done.
            if (!screen.frame.contains(centre)) continue;
            SnapLog(logCategory, "animated snap missed its target screen=" + screen.localizedName,
                    SessionLogLevel::info);
            // The record follows the screen now, as for any window that left its zone.
            placements_.forgetUnsettledPasses(runtimeWindowID(element, screen));
            return reconcileState(screen);
        }
    };
}

// ---- Assignment questions ----

std::vector<WindowAssignment> LayoutTransactionOrchestrator::assignmentsToUnassign(
    const std::string& bundleIdentifier, const std::vector<WindowAssignment>& assignments,
    const std::map<WindowID, std::string>& bundleIDsByWindowID) {
    std::vector<WindowAssignment> selected;
    for (const auto& a : assignments) {
        // A window missing from the map has no known application, so its assignment is kept rather
        // than released on a guess.
        auto bundle = bundleIDsByWindowID.find(a.windowID);
        if (bundle != bundleIDsByWindowID.end() && bundle->second == bundleIdentifier) selected.push_back(a);
    }
    return selected;
}

int64_t LayoutTransactionOrchestrator::unassignWindows(const std::string& bundleIdentifier,
                                                       const Screen& screen) {
    const ScreenID id = screenID(screen);
    // The matches are gathered into a list of their own before anything is released, so the loop
    // does not walk assignments that it is changing. The size of that list is the result.
    const auto selected = assignmentsToUnassign(bundleIdentifier, placements_.assignments(id),
                                                visibleWindowBundleIdentifiers(screen));
    for (const auto& a : selected)
        placements_.release(a.windowID, id, WindowPlacementRecord::Release::excluded);
    return static_cast<int64_t>(selected.size());
}

bool LayoutTransactionOrchestrator::isManagedWindow(const WindowID& windowID) const {
    // Asks across screens; isWindowAssigned below asks for one screen. A window holding a zone on
    // another screen is managed, yet not assigned here.
    return placements_.assignment(windowID).has_value();
}

bool LayoutTransactionOrchestrator::isWindowAssigned(const WindowID& windowID, const Screen& screen) const {
    return placements_.assignment(windowID, screenID(screen)).has_value();
}

// True needs proof: a recorded zone that still exists in the layout, a readable frame, and that
// frame outside the zone. When one of these is missing the answer is false, so false does not mean
// that the window is in its zone.
bool LayoutTransactionOrchestrator::hasLeftItsZone(const AXElement& element, const Screen& screen) {
    const auto assignment = placements_.assignment(runtimeWindowID(element, screen), screenID(screen));
    if (!assignment) return false;
    const auto zones = layoutEngine_.zones(screen);
    const auto zone =
        std::find_if(zones.begin(), zones.end(), [&](const Zone& z) { return z.id == assignment->zoneID; });
    const auto frame = windowManager().currentFrame(element);
    return zone != zones.end() && frame && !judge_.isInZone(element, *frame, *zone, zones, screen);
}

bool LayoutTransactionOrchestrator::hasAssignedWindow(const Zone& zone, const Screen& screen,
                                                      const std::optional<AXElement>& excluding) const {
    const auto occupant = placements_.assignment(zone.id, screenID(screen));
    if (!occupant) return false;
    // Lets a caller ask whether a zone is taken by somebody else: the window being placed does not
    // block its own zone. Identities are compared, not elements.
    if (excluding && runtimeWindowID(*excluding, screen) == *occupant) return false;
    // A record alone is not enough. An occupant that cannot be found as a visible window leaves
    // the zone counting as empty.
    return resolveVisibleWindow(*occupant, screen).has_value();
}

// ---- Windows moving between screens ----

void LayoutTransactionOrchestrator::migrateWindowAcrossScreensIfNeeded(const AXElement& element) {
    const auto frame = windowManager().currentFrame(element);
    if (!frame) return;
    const auto holding = ActiveScreenResolver::screen(frame, screens().screens());
    if (!holding) return;
    const ScreenID id = screenID(*holding);
    const WindowID windowID = runtimeWindowID(element, *holding);

    // Asked without a screen, so this finds the zone the window still holds on the screen it came
    // from. It is a copy, and stays readable below after the record has changed.
    const auto previous = placements_.assignment(windowID);
    if (!previous) {
        recordWindowAppearance(element);
        return;
    }
    // Moves within one screen end here, even out of the zone; this method handles changes of
    // screen alone.
    if (previous->screenID == id) return;

    const auto zones = orderedZones(layoutEngine_.zones(*holding));
    std::optional<WindowAssignment> remembered;
    // What was remembered for this screen is preferred as the candidate. Without it the assignment
    // from the old screen is handed to the decision instead.
    if (preferredWorkspaceAssignmentLookup_)
        remembered = preferredWorkspaceAssignmentLookup_(windowID, *holding, id, zones);
    // A window of an excluded application takes no zone on the screen it went to, nor one that floats there.
    const auto decision =
        isExcludedWindow(element) || placements_.isFloating(windowID, id)
            ? WindowPlacementDecision::unassign(windowID)
            : placementDecision(windowID, frame->center(), id, zones, remembered ? remembered : previous,
                                placementAssignments(*holding, id, zones), std::nullopt, std::nullopt, {});
    switch (decision.kind()) {
        case WindowPlacementDecision::Kind::assign: {
            placements_.place(*decision.assignment(), WindowPlacementRecord::Placer::program);
            break;
        }
        case WindowPlacementDecision::Kind::unassign:
            // Released without naming a screen, because the zone is held on the previous screen
            // and not on the one the window is on now.
            placements_.release(windowID, WindowPlacementRecord::Release::leftZone);
            break;
        case WindowPlacementDecision::Kind::keepExisting:
            return;
    }
    // Two screens have changed: one lost a window, the other may have gained it. The old one may
    // be gone by now, and then only the new one is written.
    if (const auto previousScreen = screen(previous->screenID)) {
        persistActiveWorkspaceState(*previousScreen, previous->screenID);
        logConsistencyIssues(*previousScreen);
    }
    persistActiveWorkspaceState(*holding, id);
    logConsistencyIssues(*holding);
}

// ---- Window appearance and floating ----

bool LayoutTransactionOrchestrator::recordWindowAppearance(const AXElement& element) {
    // The result does not simply mean "placed". It is true when a rule floated the window, when it
    // is left to the re-tiling pass, and when it got an assignment, even if the move then failed.
    // It is false when the window is ignored, already floats here or is refused its zone.
    if (windowManager().isDialogWindowElement(element)) {
        SnapLog(logCategory, "layout.window_appearance_ignored reason=dialog_or_popup",
                SessionLogLevel::debug);
        return false;
    }
    if (!windowManager().isEligibleTilingWindow(element) || isExcludedWindow(element)) return false;
    const auto frame = windowManager().currentFrame(element);
    if (!frame) return false;
    const auto holding = ActiveScreenResolver::screen(frame, screens().screens());
    if (!holding) return false;

    const Screen& screen = *holding;
    const WindowID windowID = runtimeWindowID(element, screen);
    const ScreenID id = screenID(screen);
    const auto bundleIdentifier = windowManager().bundleIdentifier(element);
    const auto title = windowManager().title(element);

    // A window whose rules were read before (it appeared earlier, or a pass saw it first) is not ruled
    // again until the rules change.
    const auto rulesFirstRead = loadWindowRules();
    const bool rulesRead = placements_.hasRuleVerdict(windowID);
    if (!rulesFirstRead.empty() && !rulesRead) {
        const WindowRuleContext context{
            windowID, bundleIdentifier, title, id,
            std::make_shared<const std::vector<Zone>>(layoutEngine_.zones(screen))};
        if (windowRuleEngine_.firstFloatMatch(context, rulesFirstRead)) {
            // A window seen before may hold a zone here still: floating, it leaves it.
            setWindowFloating(true, windowID, screen, id);
            // Noted so that the float rules are not applied again when this window reappears.
            // Without it, a window the user had tiled since would be floated once more.
            placements_.recordRuleVerdict(windowID, std::nullopt);
            SnapLog(logCategory,
                    "layout.float_rule_applied windowID=" + windowID.canonicalValue() +
                        " screen=" + screen.localizedName,
                    SessionLogLevel::info);
            return true;
        }
    }

    // One that floats here keeps out of the zones until it is tiled again.
    if (placements_.isFloating(windowID, id)) return false;

    const auto zones = orderedZones(layoutEngine_.zones(screen));
    if (zones.empty()) return false;

    std::optional<WindowAssignment> candidate;
    if (preferredWorkspaceAssignmentLookup_)
        candidate = preferredWorkspaceAssignmentLookup_(windowID, screen, id, zones);
    // The present assignment is the second choice and may lie on another screen; candidateIsValid
    // below sorts that out.
    if (!candidate) candidate = placements_.assignment(windowID);

    // Without rules no preset applies: the screen's windows are not gathered for nothing.
    if (shouldApplyRuleDrivenPreset(candidate, id, zones) && !loadWindowRules().empty())
        applyPresetRuleIfNeeded(deduplicatedVisibleWindows(orderedVisibleWindows(screen)), screen, id);

    // Read again, because a preset applied just above may have replaced the layout, and zones from
    // the first reading could be gone.
    const auto currentZones = orderedZones(layoutEngine_.zones(screen));
    const auto sharedZones = std::make_shared<const std::vector<Zone>>(currentZones);
    const auto rules = loadWindowRules();
    auto match =
        placementRuleMatchOnce(WindowRuleContext{windowID, bundleIdentifier, title, id, sharedZones}, rules);
    if (match && match->action.kind() == WindowRuleAction::Kind::assignToZone) {
        // Two windows one rule sends to the same zone do not take it from each other.
        const auto zoneID = match->action.zoneID();
        // Say one rule sends windows W1 and W2 to zone "left" and W1 holds it. When W2 appears,
        // W1's own match has the same rule id, so W2's match is dropped and only a valid candidate
        // can still place it. If W1 came by a different rule or none, or cannot be resolved, W2
        // keeps its match.
        const auto occupant = zoneID ? placements_.assignment(*zoneID, id) : std::nullopt;
        if (occupant && *occupant != windowID) {
            if (const auto element = resolveWindowElement(*occupant, screen)) {
                const auto own =
                    placementRuleMatch(makeRuleContext(*element, screen, sharedZones, *occupant), rules);
                if (own && own->matchedRuleID == match->matchedRuleID) match.reset();
            }
        }
    }
    // The candidate must name this screen and a zone in the layout as it is now; one left over
    // from another screen or from the layout before a preset fails here.
    const bool candidateIsValid = candidate && candidate->screenID == id &&
                                  std::any_of(currentZones.begin(), currentZones.end(),
                                              [&](const Zone& z) { return z.id == candidate->zoneID; });
    // Without a rule, a window is placed by the re-tiling pass, never here.
    if (!match && !candidateIsValid) return true;

    const auto decision = placementDecision(windowID, frame->center(), id, currentZones, candidate,
                                            placementAssignments(screen, id, currentZones), match,
                                            bundleIdentifier, visibleWindowBundleIdentifiers(screen));
    switch (decision.kind()) {
        case WindowPlacementDecision::Kind::unassign:
            placements_.release(windowID, WindowPlacementRecord::Release::ruleIgnores);
            return false;
        case WindowPlacementDecision::Kind::keepExisting:
            return false;
        case WindowPlacementDecision::Kind::assign:
            break;
    }

    // The switch has returned for the other kinds, so the decision holds an assignment here.
    const WindowAssignment placed = *decision.assignment();
    const auto zone = std::find_if(currentZones.begin(), currentZones.end(),
                                   [&](const Zone& z) { return z.id == placed.zoneID; });
    const auto live = resolveWindowElement(windowID, screen, {});
    // Sized to its minimum it would lie over the zones beside it: it stays where it appeared.
    if (live && zone != currentZones.end() &&
        !judge_.canLieIn(*live, layoutEngine_.snappedWindowRect(*zone, currentZones, screen))) {
        SnapLog(logCategory,
                "layout.window_appear_place_refused reason=zone_too_small window=" +
                    windowID.canonicalValue() + " zone=" + placed.zoneID + " screen=" + screen.localizedName,
                SessionLogLevel::warn);
        return false;
    }
    // Recorded before the move, the reverse of snapWindow: a failed move is logged and the
    // assignment stays. It is also recorded when no live element was found, and then nothing is
    // moved.
    placements_.place(placed, WindowPlacementRecord::Placer::program);
    if (live && zone != currentZones.end()) {
        const Rect target = layoutEngine_.snappedWindowRect(*zone, currentZones, screen);
        if (!snapWindowHandler(*live, target, WindowResizeCommand::AnimationStyle::instant)) {
            SnapLog(logCategory,
                    "layout.window_appear_place_failed window=" + windowID.canonicalValue() +
                        " screen=" + screen.localizedName,
                    SessionLogLevel::warn);
        }
    }
    persistActiveWorkspaceState(screen, id);
    logConsistencyIssues(screen);
    return true;
}

void LayoutTransactionOrchestrator::recordWindowDisappearance(const WindowID&) {}

void LayoutTransactionOrchestrator::forgetWindow(const WindowID& windowID) {
    // Read first, since the log line names the previous zone and the record may no longer have it
    // after identityReused.
    const auto held = placements_.assignment(windowID);
    placements_.identityReused(windowID);
    SnapLog(logCategory,
            "layout.window_identity_reused windowID=" + windowID.canonicalValue() +
                " previousZone=" + (held ? held->zoneID : std::string("<none>")),
            SessionLogLevel::info);
}

bool LayoutTransactionOrchestrator::reintegrateFloatingWindow(const WindowID& windowID, const ScreenID& id) {
    if (!placements_.tiled(windowID, id)) return false;
    SnapLog(logCategory, "Direct snap re-integrates floating window windowID=" + windowID.canonicalValue(),
            SessionLogLevel::info);
    return true;
}

void LayoutTransactionOrchestrator::setWindowFloating(bool floating, const WindowID& windowID,
                                                      const Screen& screen, const ScreenID& id) {
    if (floating) {
        // Taken before floated() frees the zone. It serves the log, and tells whether an
        // assignment was lost: if none was, the stored state needs no rewriting.
        const auto held = placements_.assignment(windowID, id);
        // A floating window keeps its own frame: its zone is free for others.
        placements_.floated(windowID, id);
        if (!held) return;
        SnapLog(logCategory,
                "layout.float_zone_left windowID=" + windowID.canonicalValue() + " zone=" + held->zoneID +
                    " screen=" + screen.localizedName,
                SessionLogLevel::debug);
        persistActiveWorkspaceState(screen, id);
        return;
    }
    // Tiled by the user: a zone it gave up may be tried again, and it goes back into the zone it left.
    std::optional<std::string> zoneLeft;
    // tiled() tells whether the window was floating and hands back the zone it left, if there was
    // one. Both are needed to put it back, and a window that already holds a zone here is not
    // moved to another.
    const bool wasFloating = placements_.tiled(windowID, id, &zoneLeft);
    if (!zoneLeft || !wasFloating || placements_.assignment(windowID, id)) return;
    const std::string& zoneID = *zoneLeft;
    const auto zones = layoutEngine_.zones(screen);
    const bool zoneExists =
        std::any_of(zones.begin(), zones.end(), [&](const Zone& zone) { return zone.id == zoneID; });
    // The old zone may have been removed from the layout or taken meanwhile. If a window floated
    // out of "left" and another now holds "left", the first becomes tiled again without a zone,
    // and the occupant stays.
    if (!zoneExists || placements_.assignment(zoneID, id)) return;
    // Changes the record and, below, the stored state; the window itself is not moved by this
    // method.
    placements_.place({windowID, id, zoneID}, WindowPlacementRecord::Placer::user);
    SnapLog(logCategory,
            "layout.float_zone_returned windowID=" + windowID.canonicalValue() + " zone=" + zoneID +
                " screen=" + screen.localizedName,
            SessionLogLevel::debug);
    persistActiveWorkspaceState(screen, id);
}

}  // namespace quenvale
