// A parsed automation command with its arguments; selectors are passed on as the client wrote them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Core/Layout/LayoutEngine.hpp"
#include "Services/IPC/AutomationSubscription.hpp"

namespace quenvale {

// Models a parsed command as a variant with one small struct per operation, each holding just the
// arguments that operation takes. The parser fills the structs after checking the arguments, so
// whoever runs a command picks the alternative and reads typed fields instead of JSON. An empty
// selector means the client left the argument out; the text of a given one is not interpreted
// here. The two tables pair enumerators with their spelling on the wire.
enum class AutomationResizeAction { enlarge, shrink };
enum class AutomationCycleDirection { forward, backward };

// The parser searches this table for the exact text, so a new action becomes readable once it has
// a pair here; the array size has to grow with it.
inline constexpr std::array<std::pair<AutomationResizeAction, std::string_view>, 2>
    automationResizeActionRawValues{
        {{AutomationResizeAction::enlarge, "enlarge"}, {AutomationResizeAction::shrink, "shrink"}}};
inline constexpr std::array<std::pair<AutomationCycleDirection, std::string_view>, 2>
    automationCycleDirectionRawValues{
        {{AutomationCycleDirection::forward, "forward"}, {AutomationCycleDirection::backward, "backward"}}};

// Copies own their strings, so a command can outlive the request line it was read from.
struct AutomationCommand {
    using Direction = LayoutEngine::Direction;
    using Selector = std::optional<std::string>;

    // Commands without arguments are still distinct types, which is how the variant tells them
    // apart. Two values of one such type compare equal.
    struct Ping {
        friend bool operator==(const Ping&, const Ping&) = default;
    };
    struct ListScreens {
        friend bool operator==(const ListScreens&, const ListScreens&) = default;
    };
    struct ListSpaces {
        friend bool operator==(const ListSpaces&, const ListSpaces&) = default;
    };
    struct ListPresets {
        friend bool operator==(const ListPresets&, const ListPresets&) = default;
    };
    struct Rebalance {
        friend bool operator==(const Rebalance&, const Rebalance&) = default;
    };
    struct ListWorkspaces {
        Selector screen;
        friend bool operator==(const ListWorkspaces&, const ListWorkspaces&) = default;
    };
    struct ListWindows {
        Selector screen;
        Selector workspace;
        friend bool operator==(const ListWindows&, const ListWindows&) = default;
    };
    struct GetState {
        Selector screen;
        friend bool operator==(const GetState&, const GetState&) = default;
    };
    struct Focus {
        // The defaults of this and the other required fields serve code that builds a command by
        // hand; the parser refuses a request that lacks the argument.
        Direction direction = Direction::left;
        Selector window;
        friend bool operator==(const Focus&, const Focus&) = default;
    };
    struct Move {
        Direction direction = Direction::left;
        Selector window;
        friend bool operator==(const Move&, const Move&) = default;
    };
    struct Resize {
        AutomationResizeAction action = AutomationResizeAction::enlarge;
        // Applies to a Resize built without a step. For a request that omits it, the parser passes
        // its own defaultResizeStep explicitly.
        double step = 40;  // points
        Selector window;
        friend bool operator==(const Resize&, const Resize&) = default;
    };
    struct Layout {
        LayoutEngine::LayoutPreset preset = LayoutEngine::LayoutPreset::twoColumns;
        Selector screen;
        friend bool operator==(const Layout&, const Layout&) = default;
    };
    struct CyclePreset {
        AutomationCycleDirection direction = AutomationCycleDirection::forward;
        Selector screen;
        friend bool operator==(const CyclePreset&, const CyclePreset&) = default;
    };
    struct ActivateWorkspace {
        std::string workspace;
        Selector screen;
        friend bool operator==(const ActivateWorkspace&, const ActivateWorkspace&) = default;
    };
    struct MoveNodeToWorkspace {
        std::string workspace;
        Selector window;
        // The parser also falls back to true when the request has no "follow", so the two defaults
        // should be changed together.
        bool follow = true;
        friend bool operator==(const MoveNodeToWorkspace&, const MoveNodeToWorkspace&) = default;
    };
    struct ToggleAutoTiling {
        std::optional<bool> enabled;  // absent: switch the current state
        Selector screen;
        friend bool operator==(const ToggleAutoTiling&, const ToggleAutoTiling&) = default;
    };
    // Serves two commands: "float" sets the flag to true and "tile" sets it to false.
    struct SetFloating {
        bool floating = true;
        Selector window;
        friend bool operator==(const SetFloating&, const SetFloating&) = default;
    };
    struct SetLayoutMode {
        LayoutEngine::AutoTilingLayout mode = LayoutEngine::AutoTilingLayout::tiles;
        Selector screen;
        friend bool operator==(const SetLayoutMode&, const SetLayoutMode&) = default;
    };
    struct Subscribe {
        std::vector<AutomationSubscription> events;  // in order of first mention, no repeats
        friend bool operator==(const Subscribe&, const Subscribe&) = default;
    };

    using Value =
        std::variant<Ping, ListScreens, ListSpaces, ListPresets, Rebalance, ListWorkspaces, ListWindows,
                     GetState, Focus, Move, Resize, Layout, CyclePreset, ActivateWorkspace,
                     MoveNodeToWorkspace, ToggleAutoTiling, SetFloating, SetLayoutMode, Subscribe>;
    // A default-constructed command holds Ping, the first alternative, so reordering the list
    // changes that default.
    Value value;

    // Compares the alternative first and then its fields: Focus left and Move left differ although
    // their fields match.
    friend bool operator==(const AutomationCommand&, const AutomationCommand&) = default;
};

}  // namespace quenvale
