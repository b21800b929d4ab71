// Hydration of a screen's unassigned windows through the caller's placement decision.
#include "Core/Layout/WindowHydrationPlanner.hpp"

#include <unordered_set>

namespace quenvale {

std::vector<WindowAssignment> WindowHydrationPlanner::hydratedAssignments(
    const std::vector<WindowAssignment>& existingAssignments, const std::vector<Candidate>& candidates,
    const DecidePlacement& decidePlacement) const {
    if (candidates.empty()) return existingAssignments;

    std::unordered_set<WindowID> retained;
    for (const auto& a : existingAssignments) retained.insert(a.windowID);

    std::vector<WindowAssignment> result = existingAssignments;
    if (!decidePlacement) return result;
    for (const auto& candidate : candidates) {
        if (retained.contains(candidate.windowID)) continue;
        const WindowPlacementDecision decision =
            decidePlacement(candidate.windowID, candidate.rect.center(), result, candidate.placementRuleMatch,
                            candidate.bundleIdentifier);
        const WindowAssignment* placed = decision.assignment();
        if (!placed) continue;
        std::erase_if(result, [&](const WindowAssignment& a) {
            return a.windowID == placed->windowID || a.zoneID == placed->zoneID;
        });
        result.push_back(*placed);
    }
    return result;
}

}  // namespace quenvale
