// Gives a zone, or none, to each visible window of a screen that holds no stored assignment.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Features/Rules/WindowRuleEngine.hpp"
#include "Models/WindowID.hpp"
#include "Platform/Geometry.hpp"
#include "Services/Persistence/WindowAssignment.hpp"

namespace quenvale {

// Stateless. The windows are decided one after another against a running list, so each decision
// sees the zones the windows before it took.
class WindowHydrationPlanner {
  public:
    struct Candidate {
        WindowID windowID;
        Rect rect;
        std::optional<std::string> bundleIdentifier;
        std::optional<WindowRuleMatchResult> placementRuleMatch;
    };

    // The existing assignments, then one per newly placed window in candidate order. A window that
    // already holds an assignment is not decided again; an assignment displaces any earlier one of
    // the same window or the same zone.
    // `decidePlacement(windowID, centre of its frame, assignments so far, placement-rule match, bundle
    // identifier)` answers with the orchestrator's placement decision; only its `assignment()` is
    // recorded, any other answer leaves the window as it is.
    template <typename DecidePlacement>
    std::vector<WindowAssignment> hydratedAssignments(
        const std::vector<WindowAssignment>& existingAssignments, const std::vector<Candidate>& candidates,
        const DecidePlacement& decidePlacement) const {
        std::vector<WindowAssignment> result = existingAssignments;
        for (const Candidate* candidate : pendingCandidates(existingAssignments, candidates)) {
            const auto decision =
                decidePlacement(candidate->windowID, candidate->rect.center(), std::as_const(result),
                                candidate->placementRuleMatch, candidate->bundleIdentifier);
            if (const WindowAssignment* placed = decision.assignment()) record(result, *placed);
        }
        return result;
    }

  private:
    // The candidates whose window holds none of the existing assignments, in order.
    static std::vector<const Candidate*> pendingCandidates(const std::vector<WindowAssignment>& existing,
                                                           const std::vector<Candidate>& candidates);
    // Appends the assignment after taking its window and its zone from every earlier entry.
    static void record(std::vector<WindowAssignment>& assignments, const WindowAssignment& placed);
};

}  // namespace quenvale
