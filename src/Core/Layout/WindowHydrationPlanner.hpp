// Gives a zone, or none, to each visible window of a screen that holds no stored assignment.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Core/Layout/WindowPlacementDecision.hpp"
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

    // Arguments: the window, the centre of its frame, the assignments so far, its placement-rule
    // match and its bundle identifier.
    using DecidePlacement = std::function<WindowPlacementDecision(
        const WindowID&, Point, const std::vector<WindowAssignment>&,
        const std::optional<WindowRuleMatchResult>&, const std::optional<std::string>&)>;

    // The existing assignments, then one per newly placed window in candidate order. A window that
    // already holds an assignment is not decided again; an assignment displaces any earlier one of
    // the same window or the same zone. An empty decision function changes nothing.
    std::vector<WindowAssignment> hydratedAssignments(
        const std::vector<WindowAssignment>& existingAssignments, const std::vector<Candidate>& candidates,
        const DecidePlacement& decidePlacement) const;
};

}  // namespace quenvale
