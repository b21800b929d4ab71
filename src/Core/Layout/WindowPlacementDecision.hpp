// Where one window goes when a screen's assignments are rebuilt: a zone, no zone, or where it is.
#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "Core/Layout/LayoutEngine.hpp"
#include "Features/Rules/WindowRuleEngine.hpp"
#include "Models/ScreenID.hpp"
#include "Models/WindowID.hpp"
#include "Services/Persistence/FloatStore.hpp"
#include "Services/Persistence/WindowAssignment.hpp"

namespace quenvale {

class WindowPlacementDecision {
  public:
    enum class Kind { assign, unassign, keepExisting };

    struct Assign {
        WindowAssignment assignment;
        friend bool operator==(const Assign&, const Assign&) = default;
    };
    struct Unassign {
        WindowID windowID;
        friend bool operator==(const Unassign&, const Unassign&) = default;
    };
    struct KeepExisting {
        friend bool operator==(const KeepExisting&, const KeepExisting&) = default;
    };
    // In the order of Kind.
    using Value = std::variant<Assign, Unassign, KeepExisting>;

    explicit WindowPlacementDecision(Value value) : value_(std::move(value)) {}
    static WindowPlacementDecision assign(WindowAssignment assignment) {
        return WindowPlacementDecision(Assign{std::move(assignment)});
    }
    static WindowPlacementDecision unassign(WindowID windowID) {
        return WindowPlacementDecision(Unassign{std::move(windowID)});
    }
    static WindowPlacementDecision keepExisting() { return WindowPlacementDecision(KeepExisting{}); }

    const Value& value() const { return value_; }
    Kind kind() const { return static_cast<Kind>(value_.index()); }
    // The assignment, when the decision assigns.
    const WindowAssignment* assignment() const;

    friend bool operator==(const WindowPlacementDecision&, const WindowPlacementDecision&) = default;

  private:
    Value value_;
};

// The placement the layout transactions make for a window on a target screen, in this order: a
// placement rule (a zone the screen has, ignore, or float, which also marks the window floating in
// `floatStore`); the window's current assignment on that screen while its zone still exists; the
// first free zone holding `preferredCenter`, else the first free zone; otherwise no zone. A zone is
// free when no assignment of `existingAssignmentsOnTargetScreen` names its id.
WindowPlacementDecision placementDecision(
    const WindowID& windowID, Point preferredCenter, const ScreenID& targetScreenID,
    const std::vector<LayoutEngine::Zone>& targetZones,
    const std::optional<WindowAssignment>& currentAssignment,
    const std::vector<WindowAssignment>& existingAssignmentsOnTargetScreen,
    const std::optional<WindowRuleMatchResult>& placementRuleMatch, FloatStore& floatStore);

}  // namespace quenvale
