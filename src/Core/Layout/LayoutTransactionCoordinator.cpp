// The transaction planner's vocabulary: errors, move commands and the planner's window rectangles.
#include "Core/Layout/LayoutTransactionCoordinator.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "Core/Layout/StableOrder.hpp"
#include "Services/Accessibility/WindowManager.hpp"

namespace quenvale {

namespace transaction_coordinator {

// Plans a layout change without carrying it out: an intent, the current zones and the current
// assignments go in, and new zones, new assignments and window move commands come out. One entry
// point picks the planning method by the kind of intent, and requests that can't be met leave as a
// thrown LayoutTransactionError, so no partial plan reaches the caller. The inputs are never
// modified. Target frames come from one injected rectangle provider, which must be given the zone
// list that will hold after the change, since neighbours can alter a frame. This table gives the
// text form of the animation styles in both directions.
constexpr std::array<std::pair<WindowResizeCommand::AnimationStyle, std::string_view>, 2>
    animationStyleRawValues{{
        {WindowResizeCommand::AnimationStyle::premium, "premium"},
        {WindowResizeCommand::AnimationStyle::instant, "instant"},
    }};

}  // namespace transaction_coordinator

LayoutTransactionError LayoutTransactionError::zoneNotFound(const std::string& zoneID) {
    LayoutTransactionError error(Kind::zoneNotFound, "zoneNotFound zone=" + zoneID);
    error.zoneID_ = zoneID;
    return error;
}

LayoutTransactionError LayoutTransactionError::assignmentNotFound(const WindowID& windowID) {
    LayoutTransactionError error(Kind::assignmentNotFound,
                                 "assignmentNotFound window=" + windowID.canonicalValue());
    error.windowID_ = windowID;
    return error;
}

LayoutTransactionError LayoutTransactionError::mergeNotPossible(const std::string& zoneA,
                                                                const std::string& zoneB) {
    // The order of the two ids is kept in the message and in the fields, so the first one passed
    // stays the first one reported.
    LayoutTransactionError error(Kind::mergeNotPossible, "mergeNotPossible zones=" + zoneA + "," + zoneB);
    error.zoneID_ = zoneA;
    error.secondZoneID_ = zoneB;
    return error;
}

LayoutTransactionError LayoutTransactionError::splitTooSmall(const std::string& zoneID) {
    LayoutTransactionError error(Kind::splitTooSmall, "splitTooSmall zone=" + zoneID);
    error.zoneID_ = zoneID;
    return error;
}

LayoutTransactionError LayoutTransactionError::presetZonesUnavailable() {
    return LayoutTransactionError(Kind::presetZonesUnavailable, "presetZonesUnavailable");
}

std::string_view WindowResizeCommand::rawValue(AnimationStyle style) {
    for (const auto& [value, raw] : transaction_coordinator::animationStyleRawValues) {
        if (value == style) return raw;
    }
    // A style without a table entry gives an empty view. The views point at string literals, so
    // they outlive the call.
    return {};
}

std::optional<WindowResizeCommand::AnimationStyle> WindowResizeCommand::animationStyleFromRawValue(
    std::string_view raw) {
    for (const auto& [value, text] : transaction_coordinator::animationStyleRawValues) {
        // The match is exact and case-sensitive: "premium" is found, "Premium" gives nullopt.
        if (text == raw) return value;
    }
    return std::nullopt;
}

LayoutTransactionCoordinator::LayoutTransactionCoordinator()
    : LayoutTransactionCoordinator(
          [](const Zone& zone, const std::vector<Zone>& zones, const platform::Screen& screen) {
              // The shared engine is looked up at each request for a rectangle, not when the
              // coordinator is built.
              return LayoutEngine::shared().snappedWindowRect(zone, zones, screen);
          }) {}

// The provider decides both the frames in the commands and whether a split is allowed, so
// replacing it changes which plans are possible.
LayoutTransactionCoordinator::LayoutTransactionCoordinator(WindowRectProvider windowRect)
    : windowRect_(std::move(windowRect)) {}

LayoutTransactionResult LayoutTransactionCoordinator::prepareTransaction(
    const LayoutMutationIntent& intent, const ScreenID& screenID, const platform::Screen& screen,
    const std::vector<Zone>& currentZones, const std::vector<WindowAssignment>& currentAssignments,
    const std::optional<std::vector<Zone>>& presetZones) const {
    using Intent = LayoutMutationIntent;
    // get_if gives null for any other alternative, so exactly one branch handles an intent.
    if (const auto* split = std::get_if<Intent::Split>(&intent.value)) {
        return prepareSplitTransaction(screenID, split->zoneID, split->direction, split->incomingWindowID,
                                       screen, currentZones, currentAssignments, split->incomingHalf);
    }
    if (const auto* swap = std::get_if<Intent::Swap>(&intent.value)) {
        return prepareSwapTransaction(screenID, swap->windowA, swap->windowB, screen, currentZones,
                                      currentAssignments);
    }
    if (const auto* merge = std::get_if<Intent::Merge>(&intent.value)) {
        return prepareMergeTransaction(screenID, merge->zoneA, merge->zoneB, screen, currentZones,
                                       currentAssignments);
    }
    if (std::holds_alternative<Intent::ApplyPreset>(intent.value) ||
        std::holds_alternative<Intent::ApplyPresetWithPrimary>(intent.value)) {
        // Both preset forms need zones the caller has already worked out. A missing list is an
        // error, while an empty one is a valid layout that leaves every window unassigned.
        if (!presetZones) throw LayoutTransactionError::presetZonesUnavailable();
        return prepareApplyPresetTransaction(screenID, screen, currentZones, currentAssignments,
                                             *presetZones);
    }
    if (const auto* replace = std::get_if<Intent::ReplaceZones>(&intent.value)) {
        return prepareZoneReplacementTransaction(screenID, screen, currentZones, currentAssignments,
                                                 replace->zones);
    }
    // The last alternative is taken without a test: an intent type added without its own branch
    // above would make std::get throw std::bad_variant_access here.
    const auto& resize = std::get<Intent::ResizeZones>(intent.value);
    return prepareResizeZonesTransaction(screenID, screen, currentZones, currentAssignments, resize.zones);
}

WindowResizeCommand LayoutTransactionCoordinator::command(const WindowID& windowID, const Zone& zone,
                                                          const std::vector<Zone>& zones,
                                                          const platform::Screen& screen,
                                                          WindowResizeCommand::AnimationStyle style) const {
    // Pass the planned zones, not the current ones, or the frame is computed against neighbours
    // that are about to change.
    return {windowID, windowRect_(zone, zones, screen), style};
}

// ---- Split ----

std::pair<LayoutEngine::Zone, LayoutEngine::Zone> LayoutTransactionCoordinator::split(
    const Zone& zone, LayoutTransactionSplitDirection direction) {
    const platform::Rect r = zone.rect;
    // Here the direction names the dividing line: horizontal stacks the halves. The horizontal
    // flag of LayoutEngine::splitLengths means the reverse, a cut into left and right.
    if (direction == LayoutTransactionSplitDirection::horizontal) {
        // Rounded down so that the other half takes the remainder: 801 points after the gap give
        // 400 below and 401 above. The minimum can push the halves past the zone, which canSplit
        // has to rule out.
        const double firstHeight = std::max(std::floor((r.height() - splitGap) / 2), splitMinimumSide);
        const platform::Rect lower = platform::Rect(r.minX(), r.minY(), r.width(), firstHeight).integral();
        // Measured from the lower half's edge after rounding, so the gap isn't changed by that
        // rounding.
        const double upperY = lower.maxY() + splitGap;
        const platform::Rect upper =
            platform::Rect(r.minX(), upperY, r.width(), std::max(r.maxY() - upperY, splitMinimumSide))
                .integral();
        // The upper half always starts above the lower one, so it is the first child.
        return {Zone{zone.id + "-top", "Haut", upper}, Zone{zone.id + "-bottom", "Bas", lower}};
    }
    const double firstWidth = std::max(std::floor((r.width() - splitGap) / 2), splitMinimumSide);
    const platform::Rect left = platform::Rect(r.minX(), r.minY(), firstWidth, r.height()).integral();
    // As with the stacked halves, the right one starts from the rounded edge of the left one and
    // takes what remains up to the zone's right side.
    const double rightX = left.maxX() + splitGap;
    const platform::Rect right =
        platform::Rect(rightX, r.minY(), std::max(r.maxX() - rightX, splitMinimumSide), r.height())
            .integral();
    // Neither child keeps the parent's id, unlike in automatic tiling, so each assignment to the
    // parent must be moved or dropped.
    return {Zone{zone.id + "-left", "Gauche", left}, Zone{zone.id + "-right", "Droite", right}};
}

std::vector<LayoutEngine::Zone> LayoutTransactionCoordinator::zonesAfterSplit(
    const std::vector<Zone>& zones, const std::string& zoneID, const std::pair<Zone, Zone>& halves) {
    std::vector<Zone> after;
    after.reserve(zones.size() + 1);
    for (const auto& zone : zones) {
        // The halves take the parent's place, so the order of the other zones is unchanged. An
        // unknown id gives back an equal list.
        if (zone.id == zoneID) {
            after.push_back(halves.first);
            after.push_back(halves.second);
        } else {
            after.push_back(zone);
        }
    }
    return after;
}

bool LayoutTransactionCoordinator::canSplit(const Zone& zone, LayoutTransactionSplitDirection direction,
                                            const std::vector<Zone>& zones,
                                            const platform::Screen& screen) const {
    const auto halves = split(zone, direction);
    // The split is tried out on a copy of the list, so each half is measured with the other as its
    // neighbour, just as in the final plan.
    const auto after = zonesAfterSplit(zones, zone.id, halves);
    // Only the right and top edges are tested, because a half raised to the minimum side grows in
    // those directions. The extra point allows for rounding.
    for (const Zone* half : {&halves.first, &halves.second}) {
        // A zone too short for two halves of the minimum side gets one reaching over its neighbour.
        if (half->rect.maxX() > zone.rect.maxX() + 1 || half->rect.maxY() > zone.rect.maxY() + 1)
            return false;
        // The window's frame must be large enough, not just the zone: padding can bring a
        // sufficient zone below the eligible size.
        const platform::Rect window = windowRect_(*half, after, screen);
        if (window.width() < WindowManager::minimumEligibleWidth ||
            window.height() < WindowManager::minimumEligibleHeight)
            return false;
    }
    return true;
}

LayoutTransactionResult LayoutTransactionCoordinator::prepareSplitTransaction(
    const ScreenID& screenID, const std::string& zoneID, LayoutTransactionSplitDirection direction,
    const std::optional<WindowID>& incomingWindowID, const platform::Screen& screen,
    const std::vector<Zone>& currentZones, const std::vector<WindowAssignment>& currentAssignments,
    std::optional<LayoutTransactionSplitHalf> incomingHalf) const {
    auto found =
        std::find_if(currentZones.begin(), currentZones.end(), [&](const Zone& z) { return z.id == zoneID; });
    // The id is checked first, so an unknown zone is never reported as too small.
    if (found == currentZones.end()) throw LayoutTransactionError::zoneNotFound(zoneID);
    if (!canSplit(*found, direction, currentZones, screen))
        throw LayoutTransactionError::splitTooSmall(zoneID);
    // Repeats the computation canSplit has just approved; the same zone and direction give the
    // same halves.
    const auto halves = split(*found, direction);

    std::optional<WindowID> resident;
    for (const auto& a : currentAssignments) {
        // The first assignment to the zone names its resident. Further ones to the same zone are
        // not carried into the plan.
        if (a.zoneID == zoneID) {
            resident = a.windowID;
            break;
        }
    }
    // The incoming window takes the half chosen for it, the resident the other; without a choice the
    // incoming window takes the second, and a window dropped onto its own zone keeps the first.
    const bool residentIsIncoming = resident && incomingWindowID == resident;
    // An empty choice compares unequal to first, so it leads to the second half.
    const bool incomingFirst = incomingHalf == LayoutTransactionSplitHalf::first;
    const Zone& incomingZone = incomingFirst ? halves.first : halves.second;
    const Zone& leftOver = incomingFirst ? halves.second : halves.first;
    // The cases, for resident R and incoming N: no incoming window, R takes the first half; N with
    // the first half chosen, R takes the second; N without a choice, R takes the first. If R is
    // itself the incoming window, it takes the chosen half, or the first without a choice.
    const Zone& residentZone = residentIsIncoming && incomingHalf ? incomingZone
                               : incomingWindowID                 ? leftOver
                                                                  : halves.first;

    LayoutTransactionResult plan;
    plan.zones = zonesAfterSplit(currentZones, zoneID, halves);
    for (const auto& a : currentAssignments) {
        // Assignments to other zones are kept as they are; the parent's id no longer exists in the
        // planned zones.
        if (a.zoneID != zoneID) plan.assignments.push_back(a);
    }
    if (resident) {
        plan.assignments.push_back({*resident, screenID, residentZone.id});
        plan.commands.push_back(command(*resident, residentZone, plan.zones, screen,
                                        WindowResizeCommand::AnimationStyle::instant));
    }
    // When the resident is the incoming window it already has its half. Going on would erase that
    // assignment and add a second command for the same window.
    if (!incomingWindowID || residentIsIncoming) return plan;

    // The incoming window may come from another zone. Its old assignment has to go before the new
    // one is added, or it would hold two zones; the zone it leaves stays in the plan, empty.
    std::erase_if(plan.assignments,
                  [&](const WindowAssignment& a) { return a.windowID == *incomingWindowID; });
    plan.assignments.push_back({*incomingWindowID, screenID, incomingZone.id});
    // The incoming window and the displaced resident get different animation styles, premium for
    // the one and instant for the other.
    plan.commands.push_back(command(*incomingWindowID, incomingZone, plan.zones, screen,
                                    WindowResizeCommand::AnimationStyle::premium));
    return plan;
}

// ---- Swap ----

LayoutTransactionResult LayoutTransactionCoordinator::prepareSwapTransaction(
    const ScreenID& screenID, const WindowID& windowA, const WindowID& windowB,
    const platform::Screen& screen, const std::vector<Zone>& currentZones,
    const std::vector<WindowAssignment>& currentAssignments) const {
    // Returns a pointer into the caller's list, valid for the length of this call; null means the
    // window has no assignment.
    const auto assignmentOf = [&](const WindowID& windowID) -> const WindowAssignment* {
        for (const auto& a : currentAssignments) {
            if (a.windowID == windowID) return &a;
        }
        return nullptr;
    };
    const auto zoneOf = [&](const std::string& zoneID) -> const Zone& {
        for (const auto& z : currentZones) {
            if (z.id == zoneID) return z;
        }
        // Reached when an assignment names a zone that is not in the current list.
        throw LayoutTransactionError::zoneNotFound(zoneID);
    };

    if (windowA == windowB) {
        // Swapping a window with itself changes nothing and gives no commands, but the window must
        // still be assigned, as for a real swap.
        if (!assignmentOf(windowA)) throw LayoutTransactionError::assignmentNotFound(windowA);
        return {currentZones, currentAssignments, {}};
    }
    const WindowAssignment* a = assignmentOf(windowA);
    if (!a) throw LayoutTransactionError::assignmentNotFound(windowA);
    const WindowAssignment* b = assignmentOf(windowB);
    if (!b) throw LayoutTransactionError::assignmentNotFound(windowB);
    const Zone zoneA = zoneOf(a->zoneID);
    const Zone zoneB = zoneOf(b->zoneID);

    LayoutTransactionResult plan;
    plan.zones = currentZones;
    for (const auto& x : currentAssignments) {
        if (x.windowID != windowA && x.windowID != windowB) plan.assignments.push_back(x);
    }
    // With A in "left" and B in "right", A is now assigned to "right" and B to "left". The zones
    // themselves stay as they were, so the frames are computed among the same neighbours.
    plan.assignments.push_back({windowA, screenID, zoneB.id});
    plan.assignments.push_back({windowB, screenID, zoneA.id});
    plan.commands.push_back(
        command(windowA, zoneB, plan.zones, screen, WindowResizeCommand::AnimationStyle::instant));
    plan.commands.push_back(
        command(windowB, zoneA, plan.zones, screen, WindowResizeCommand::AnimationStyle::instant));
    return plan;
}

// ---- Merge ----

LayoutTransactionResult LayoutTransactionCoordinator::prepareMergeTransaction(
    const ScreenID& screenID, const std::string& zoneA, const std::string& zoneB,
    const platform::Screen& screen, const std::vector<Zone>& currentZones,
    const std::vector<WindowAssignment>& currentAssignments) const {
    const auto find = [&](const std::string& id) -> const Zone* {
        for (const auto& z : currentZones) {
            if (z.id == id) return &z;
        }
        return nullptr;
    };
    // Points into the current list, not the merged one, so the old rectangle of zone A is still
    // there for the distance search below.
    const Zone* a = find(zoneA);
    if (!a) throw LayoutTransactionError::zoneNotFound(zoneA);
    if (!find(zoneB)) throw LayoutTransactionError::zoneNotFound(zoneB);
    // The engine is asked first whether the pair may merge. The merge can still give no result, or
    // an id absent from its own zones, and all three cases end in the same error.
    if (!LayoutEngine::areZonesMergeable(zoneA, zoneB, currentZones)) {
        throw LayoutTransactionError::mergeNotPossible(zoneA, zoneB);
    }
    auto merged = LayoutEngine::mergeSelectedZones(currentZones, {zoneA, zoneB});
    if (!merged) throw LayoutTransactionError::mergeNotPossible(zoneA, zoneB);
    auto mergedZone = std::find_if(merged->zones.begin(), merged->zones.end(),
                                   [&](const Zone& z) { return z.id == merged->mergedZoneID; });
    if (mergedZone == merged->zones.end()) throw LayoutTransactionError::mergeNotPossible(zoneA, zoneB);

    const auto firstWindowIn = [&](const std::string& zoneID) -> std::optional<WindowID> {
        for (const auto& x : currentAssignments) {
            if (x.zoneID == zoneID) return x.windowID;
        }
        return std::nullopt;
    };
    // Looked up in the current assignments, before those of both zones are dropped from the plan.
    const auto windowOfB = firstWindowIn(zoneB);
    const auto windowOfA = firstWindowIn(zoneA);

    LayoutTransactionResult plan;
    plan.zones = merged->zones;
    for (const auto& x : currentAssignments) {
        // Clears both zones completely; at most one window from each is placed again below.
        if (x.zoneID != zoneA && x.zoneID != zoneB) plan.assignments.push_back(x);
    }
    // B's window has priority for the merged zone, and A's gets it only if B is empty. With
    // neither, the plan is just the new zones.
    const auto survivor = windowOfB ? windowOfB : windowOfA;
    if (!survivor) return plan;
    plan.assignments.push_back({*survivor, screenID, mergedZone->id});
    plan.commands.push_back(
        command(*survivor, *mergedZone, plan.zones, screen, WindowResizeCommand::AnimationStyle::instant));
    // Only when both zones held a window is there a second one to place.
    if (!windowOfA || !windowOfB) return plan;

    // Built after the survivor is placed, from the plan's own assignments, so it lists the zones
    // that are taken after the merge.
    std::set<std::string> held;
    for (const auto& x : plan.assignments) held.insert(x.zoneID);
    const Zone* nearest = nullptr;
    double nearestDistance = 0;
    for (const auto& z : plan.zones) {
        if (z.id == mergedZone->id || held.contains(z.id)) continue;
        const double distance = zoneCenterDistance(z, *a);
        // Only a strictly smaller distance replaces the choice, so of two equally near zones the
        // earlier in the list wins.
        if (!nearest || distance < nearestDistance) {
            nearest = &z;
            nearestDistance = distance;
        }
    }
    // Without a free zone, A's window is left with no assignment and no command.
    if (!nearest) return plan;
    plan.assignments.push_back({*windowOfA, screenID, nearest->id});
    plan.commands.push_back(
        command(*windowOfA, *nearest, plan.zones, screen, WindowResizeCommand::AnimationStyle::instant));
    return plan;
}

// ---- Zone replacement and presets ----

LayoutTransactionResult LayoutTransactionCoordinator::prepareApplyPresetTransaction(
    const ScreenID& screenID, const platform::Screen& screen, const std::vector<Zone>& currentZones,
    const std::vector<WindowAssignment>& currentAssignments, const std::vector<Zone>& presetZones) const {
    // A preset is handled as a plain replacement: windows follow the position of their zone, not
    // its id.
    return prepareZoneReplacementTransaction(screenID, screen, currentZones, currentAssignments, presetZones);
}

LayoutTransactionResult LayoutTransactionCoordinator::prepareZoneReplacementTransaction(
    const ScreenID& screenID, const platform::Screen& screen, const std::vector<Zone>& currentZones,
    const std::vector<WindowAssignment>& currentAssignments, const std::vector<Zone>& targetZones) const {
    std::set<std::string> currentIDs;
    for (const auto& z : currentZones) currentIDs.insert(z.id);
    std::unordered_map<std::string, WindowID> windowByZone;
    // Normalizing first leaves at most one zone per window; otherwise a window listed in two zones
    // would get two assignments and two commands.
    for (const auto& a : normalizedAssignments(currentAssignments, currentIDs))
        windowByZone.emplace(a.zoneID, a.windowID);

    // Both lists are sorted the same way, so the same index means the same place in reading order.
    // The plan keeps the target zones in the order given.
    const auto orderedCurrent = orderedZones(currentZones);
    const auto orderedTarget = orderedZones(targetZones);
    LayoutTransactionResult plan;
    plan.zones = targetZones;
    // Stops at the shorter list: going from four zones to two, windows in the third and fourth are
    // left unassigned.
    for (size_t i = 0; i < orderedCurrent.size() && i < orderedTarget.size(); ++i) {
        auto it = windowByZone.find(orderedCurrent[i].id);
        // An empty zone still uses up its partner. With windows in zones 1 and 3 of three, they go
        // to targets 1 and 3, and target 2 stays empty.
        if (it == windowByZone.end()) continue;
        plan.assignments.push_back({it->second, screenID, orderedTarget[i].id});
        plan.commands.push_back(command(it->second, orderedTarget[i], plan.zones, screen,
                                        WindowResizeCommand::AnimationStyle::instant));
    }
    return plan;
}

// ---- Resize ----

std::map<std::string, std::string> LayoutTransactionCoordinator::resizeZoneIDMapping(
    const std::vector<Zone>& currentZones, const std::vector<Zone>& targetZones) {
    const auto orderedCurrent = orderedZones(currentZones);
    const auto orderedTarget = orderedZones(targetZones);
    std::set<std::string> targetIDs;
    for (const auto& z : orderedTarget) targetIDs.insert(z.id);

    std::map<std::string, std::string> mapping;
    std::set<std::string> mappedTargets;
    for (const auto& z : orderedCurrent) {
        // First pass: a zone whose id survives maps to itself, wherever it now lies. This must
        // finish before the second pass, which could otherwise give that id to another zone.
        if (targetIDs.contains(z.id)) {
            mapping[z.id] = z.id;
            mappedTargets.insert(z.id);
        }
    }
    // Second pass: the remaining zones take the unused targets in reading order. Current A, B, C
    // and targets B, X, A give A to A, B to B and C to X. The iterator only moves forward, since
    // targets behind it are already used.
    auto target = orderedTarget.begin();
    for (const auto& z : orderedCurrent) {
        if (mapping.contains(z.id)) continue;
        while (target != orderedTarget.end() && mappedTargets.contains(target->id)) ++target;
        // Once the targets run out, the remaining current zones get no entry, and the caller drops
        // their windows.
        if (target == orderedTarget.end()) break;
        mapping[z.id] = target->id;
        mappedTargets.insert(target->id);
    }
    return mapping;
}

LayoutTransactionResult LayoutTransactionCoordinator::prepareResizeZonesTransaction(
    const ScreenID& screenID, const platform::Screen& screen, const std::vector<Zone>& currentZones,
    const std::vector<WindowAssignment>& currentAssignments, const std::vector<Zone>& targetZones) const {
    // Ids name their first zone, so repeated ids in a list can never crash the lookups.
    std::unordered_map<std::string, const Zone*> currentByID, targetByID;
    // emplace ignores a repeated key, which is what keeps the first zone. The pointers refer to
    // the caller's lists, which must not change during the call.
    for (const auto& z : currentZones) currentByID.emplace(z.id, &z);
    for (const auto& z : targetZones) targetByID.emplace(z.id, &z);
    const auto mapping = resizeZoneIDMapping(currentZones, targetZones);

    std::set<std::string> currentIDs, targetIDs;
    for (const auto& z : currentZones) currentIDs.insert(z.id);
    for (const auto& z : targetZones) targetIDs.insert(z.id);
    // Leaves each window with one zone from the current list, so it has a single previous zone to
    // compare with, and that zone can be found.
    const auto cleaned = normalizedAssignments(currentAssignments, currentIDs);

    std::vector<WindowAssignment> mapped;
    std::unordered_map<WindowID, std::string> previousZoneByWindow;
    for (const auto& a : cleaned) {
        previousZoneByWindow.emplace(a.windowID, a.zoneID);
        auto it = mapping.find(a.zoneID);
        // Windows whose zone has no partner among the targets drop out of the plan here, without a
        // command.
        if (it == mapping.end() || !targetByID.contains(it->second)) continue;
        mapped.push_back({a.windowID, screenID, it->second});
    }

    LayoutTransactionResult plan;
    plan.zones = targetZones;
    // Keeps the rule of one window per zone for the final list, with known target ids only; the
    // at() lookups below rely on that.
    plan.assignments = normalizedAssignments(mapped, targetIDs);
    for (const auto& a : plan.assignments) {
        const platform::Rect newRect = windowRect_(*targetByID.at(a.zoneID), targetZones, screen);
        // The old frame is computed among the old zones and the new one among the new zones. A
        // zone that keeps its rectangle can therefore still need a command, because a neighbour
        // came or went.
        const platform::Rect oldRect =
            windowRect_(*currentByID.at(previousZoneByWindow.at(a.windowID)), currentZones, screen);
        // A window whose frame stays the same keeps its entry in the assignments but is not moved.
        if (newRect == oldRect) continue;
        plan.commands.push_back({a.windowID, newRect, WindowResizeCommand::AnimationStyle::premium});
    }
    return plan;
}

// ---- Shared steps ----

std::vector<LayoutEngine::Zone> LayoutTransactionCoordinator::orderedZones(std::vector<Zone> zones) {
    // Reading order: the higher top edge first, as y grows upwards, then the left edge, then the
    // id. Tops at 800 and 799.4 count as one row, so rounding doesn't put a right-hand tile before
    // its left-hand neighbour.
    stableOrder(zones, [](const Zone& a, const Zone& b) {
        const double aTop = a.rect.maxY(), bTop = b.rect.maxY();
        if (std::fabs(aTop - bTop) > 1) return aTop > bTop;
        const double aLeft = a.rect.minX(), bLeft = b.rect.minX();
        if (std::fabs(aLeft - bLeft) > 1) return aLeft < bLeft;
        return a.id < b.id;
    });
    return zones;
}

std::vector<WindowAssignment> LayoutTransactionCoordinator::normalizedAssignments(
    const std::vector<WindowAssignment>& assignments, const std::set<std::string>& allowedZoneIDs) {
    std::vector<WindowAssignment> kept;
    std::unordered_set<WindowID> keptWindows;
    std::set<std::string> keptZones;
    for (const auto& a : assignments) {
        // The first valid entry wins for a window and for a zone. From (w1, A), (w1, B), (w2, A),
        // (w2, B) the first and last remain: a rejected entry reserves nothing, so B is still free
        // for w2.
        if (!allowedZoneIDs.contains(a.zoneID) || keptWindows.contains(a.windowID) ||
            keptZones.contains(a.zoneID))
            continue;
        keptWindows.insert(a.windowID);
        keptZones.insert(a.zoneID);
        kept.push_back(a);
    }
    return kept;
}

double LayoutTransactionCoordinator::zoneCenterDistance(const Zone& a, const Zone& b) {
    const platform::Point ca = a.rect.center(), cb = b.rect.center();
    // Straight-line distance between the centres: 3 across and 4 up give 5.
    return std::hypot(ca.x - cb.x, ca.y - cb.y);
}

}  // namespace quenvale

size_t std::hash<quenvale::WindowResizeCommand>::operator()(
    const quenvale::WindowResizeCommand& command) const {
    // Window id, target frame and style all enter the hash, so two commands that compare equal
    // must agree in each of them to share a bucket.
    size_t seed = std::hash<quenvale::WindowID>()(command.windowID);
    const auto mix = [&seed](size_t value) {
        // Mixing in the shifted seed makes the order of the values count, so frames with x and y
        // exchanged don't simply cancel out to the same hash.
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    for (double v : {command.targetRect.origin.x, command.targetRect.origin.y, command.targetRect.size.width,
                     command.targetRect.size.height}) {
        mix(std::hash<double>()(v));
    }
    mix(static_cast<size_t>(command.animationStyle));
    return seed;
}
