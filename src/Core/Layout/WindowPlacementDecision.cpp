// The placement decision for one window on a target screen.
#include "Core/Layout/WindowPlacementDecision.hpp"

#include <algorithm>
#include <set>
#include <string>

namespace quenvale {

const WindowAssignment* WindowPlacementDecision::assignment() const {
    const auto* assign = std::get_if<Assign>(&value_);
    return assign ? &assign->assignment : nullptr;
}

WindowPlacementDecision placementDecision(
    const WindowID& windowID, Point preferredCenter, const ScreenID& targetScreenID,
    const std::vector<LayoutEngine::Zone>& targetZones,
    const std::optional<WindowAssignment>& currentAssignment,
    const std::vector<WindowAssignment>& existingAssignmentsOnTargetScreen,
    const std::optional<WindowRuleMatchResult>& placementRuleMatch, FloatStore& floatStore) {
    const auto hasZone = [&](const std::string& zoneID) {
        return std::any_of(targetZones.begin(), targetZones.end(),
                           [&](const LayoutEngine::Zone& zone) { return zone.id == zoneID; });
    };

    if (placementRuleMatch) {
        switch (placementRuleMatch->action.kind()) {
            case WindowRuleAction::Kind::assignToZone: {
                // A zone this screen does not have leaves the window to the ordinary placement.
                const auto zoneID = placementRuleMatch->action.zoneID();
                if (zoneID && hasZone(*zoneID)) {
                    return WindowPlacementDecision::assign(
                        WindowAssignment{windowID, targetScreenID, *zoneID});
                }
                break;
            }
            case WindowRuleAction::Kind::ignore:
                return WindowPlacementDecision::unassign(windowID);
            case WindowRuleAction::Kind::float_:
                floatStore.setFloating(true, windowID, targetScreenID);
                return WindowPlacementDecision::unassign(windowID);
            case WindowRuleAction::Kind::applyPreset:
            case WindowRuleAction::Kind::pinMaster:
                break;
        }
    }

    if (currentAssignment && currentAssignment->screenID == targetScreenID &&
        hasZone(currentAssignment->zoneID)) {
        return WindowPlacementDecision::keepExisting();
    }

    std::set<std::string> taken;
    for (const auto& a : existingAssignmentsOnTargetScreen) taken.insert(a.zoneID);
    const LayoutEngine::Zone* firstFree = nullptr;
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

}  // namespace quenvale
