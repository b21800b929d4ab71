// Hydration of a screen's unassigned windows through the caller's placement decision.
#include "Core/Layout/WindowHydrationPlanner.hpp"

#include <unordered_set>

namespace quenvale {

std::vector<const WindowHydrationPlanner::Candidate*> WindowHydrationPlanner::pendingCandidates(
    const std::vector<WindowAssignment>& existing, const std::vector<Candidate>& candidates) {
    std::unordered_set<WindowID> retained;
    for (const auto& a : existing) retained.insert(a.windowID);
    std::vector<const Candidate*> pending;
    for (const auto& candidate : candidates) {
        if (!retained.contains(candidate.windowID)) pending.push_back(&candidate);
    }
    return pending;
}

void WindowHydrationPlanner::record(std::vector<WindowAssignment>& assignments,
                                    const WindowAssignment& placed) {
    std::erase_if(assignments, [&](const WindowAssignment& a) {
        return a.windowID == placed.windowID || a.zoneID == placed.zoneID;
    });
    assignments.push_back(placed);
}

}  // namespace quenvale
