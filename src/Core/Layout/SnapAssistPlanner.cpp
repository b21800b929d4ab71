// Snap-assist slots: free zones paired with the windows that hold no zone.
#include "Core/Layout/SnapAssistPlanner.hpp"

#include <set>
#include <unordered_set>

namespace quenvale {

namespace {

std::set<std::string> assignedZoneIDs(const std::vector<WindowAssignment>& assignments) {
    std::set<std::string> ids;
    for (const auto& a : assignments) ids.insert(a.zoneID);
    return ids;
}

std::vector<const LayoutEngine::Zone*> freeZones(const std::vector<LayoutEngine::Zone>& zones,
                                                 const std::vector<WindowAssignment>& assignments) {
    const auto taken = assignedZoneIDs(assignments);
    std::vector<const LayoutEngine::Zone*> result;
    for (const auto& zone : zones) {
        if (!taken.contains(zone.id)) result.push_back(&zone);
    }
    return result;
}

}  // namespace

std::vector<SnapAssistPlanner::Slot> SnapAssistPlanner::plan(const std::vector<LayoutEngine::Zone>& zones,
                                                             const std::vector<WindowAssignment>& assignments,
                                                             const std::vector<WindowID>& candidates) {
    if (candidates.empty()) return {};
    std::unordered_set<WindowID> placed;
    for (const auto& a : assignments) placed.insert(a.windowID);
    std::vector<WindowID> unplaced;
    for (const auto& id : candidates) {
        if (!placed.contains(id)) unplaced.push_back(id);
    }
    if (unplaced.empty()) return {};

    std::vector<Slot> slots;
    for (const auto* zone : freeZones(zones, assignments))
        slots.push_back(Slot{zone->id, zone->title, unplaced});
    return slots;
}

std::vector<SnapAssistPlanner::EmptyZone> SnapAssistPlanner::emptyZones(
    const std::vector<LayoutEngine::Zone>& zones, const std::vector<WindowAssignment>& assignments) {
    std::vector<EmptyZone> result;
    for (const auto* zone : freeZones(zones, assignments)) result.push_back(EmptyZone{zone->id, zone->title});
    return result;
}

std::vector<SnapAssistPlanner::DockedSlot> SnapAssistPlanner::dockedSlots(
    const std::vector<std::string>& freeZoneIDs, const std::vector<WindowID>& dockedWindowIDs) {
    std::vector<DockedSlot> result;
    result.reserve(freeZoneIDs.size());
    for (const auto& zoneID : freeZoneIDs) result.push_back(DockedSlot{zoneID, dockedWindowIDs});
    return result;
}

SnapAssistPlanner::EmptyReason SnapAssistPlanner::emptyReason(bool hasEligibleVisibleWindows) {
    return hasEligibleVisibleWindows ? EmptyReason::allVisibleWindowsPlaced : EmptyReason::noWindowAvailable;
}

}  // namespace quenvale
