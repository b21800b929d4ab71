// The planner of layout transactions: turns one change of a screen's layout (split, swap, merge,
// preset, zone replacement, resize) into the screen's new zones, its new assignments and the window
// moves, without touching any window or store.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Core/Layout/LayoutEngine.hpp"
#include "Models/ScreenID.hpp"
#include "Models/WindowID.hpp"
#include "Platform/Geometry.hpp"
#include "Platform/Screens.hpp"
#include "Services/Persistence/WindowAssignment.hpp"

namespace quenvale {

// `vertical`: two halves side by side; `horizontal`: one above the other.
enum class LayoutTransactionSplitDirection { vertical, horizontal };
// A half of a split zone: `first` the top or left one, `second` the bottom or right one.
enum class LayoutTransactionSplitHalf { first, second };

// One change of a screen's layout, as the interaction state and the drag pipeline ask for it.
struct LayoutMutationIntent {
    struct Split {
        std::string zoneID;
        LayoutTransactionSplitDirection direction = LayoutTransactionSplitDirection::vertical;
        std::optional<WindowID> incomingWindowID;
        // The half the incoming window takes, the resident taking the other. None: the resident keeps the
        // first half and an incoming window other than it takes the second.
        std::optional<LayoutTransactionSplitHalf> incomingHalf;
        friend bool operator==(const Split&, const Split&) = default;
    };
    struct Swap {
        WindowID windowA;
        WindowID windowB;
        friend bool operator==(const Swap&, const Swap&) = default;
    };
    struct Merge {
        std::string zoneA;
        std::string zoneB;
        friend bool operator==(const Merge&, const Merge&) = default;
    };
    struct ApplyPreset {
        LayoutEngine::LayoutPreset preset = LayoutEngine::LayoutPreset::twoColumns;
        friend bool operator==(const ApplyPreset&, const ApplyPreset&) = default;
    };
    // The primary window matters only to the orchestrator's own distribution; the planner ignores it.
    struct ApplyPresetWithPrimary {
        LayoutEngine::LayoutPreset preset = LayoutEngine::LayoutPreset::twoColumns;
        WindowID primaryWindowID;
        friend bool operator==(const ApplyPresetWithPrimary&, const ApplyPresetWithPrimary&) = default;
    };
    struct ReplaceZones {
        std::vector<LayoutEngine::Zone> zones;
        friend bool operator==(const ReplaceZones&, const ReplaceZones&) = default;
    };
    struct ResizeZones {
        std::vector<LayoutEngine::Zone> zones;
        friend bool operator==(const ResizeZones&, const ResizeZones&) = default;
    };
    using Value =
        std::variant<Split, Swap, Merge, ApplyPreset, ApplyPresetWithPrimary, ReplaceZones, ResizeZones>;

    Value value;

    static LayoutMutationIntent split(std::string zoneID, LayoutTransactionSplitDirection direction,
                                      std::optional<WindowID> incomingWindowID = std::nullopt,
                                      std::optional<LayoutTransactionSplitHalf> incomingHalf = std::nullopt) {
        return {Split{std::move(zoneID), direction, std::move(incomingWindowID), incomingHalf}};
    }
    static LayoutMutationIntent swap(WindowID a, WindowID b) { return {Swap{std::move(a), std::move(b)}}; }
    static LayoutMutationIntent merge(std::string a, std::string b) {
        return {Merge{std::move(a), std::move(b)}};
    }
    static LayoutMutationIntent applyPreset(LayoutEngine::LayoutPreset preset) {
        return {ApplyPreset{preset}};
    }
    static LayoutMutationIntent applyPresetWithPrimary(LayoutEngine::LayoutPreset preset, WindowID primary) {
        return {ApplyPresetWithPrimary{preset, std::move(primary)}};
    }
    static LayoutMutationIntent replaceZones(std::vector<LayoutEngine::Zone> zones) {
        return {ReplaceZones{std::move(zones)}};
    }
    static LayoutMutationIntent resizeZones(std::vector<LayoutEngine::Zone> zones) {
        return {ResizeZones{std::move(zones)}};
    }
    friend bool operator==(const LayoutMutationIntent&, const LayoutMutationIntent&) = default;
};

// Why a plan could not be made; nothing has changed when it is thrown.
class LayoutTransactionError : public std::runtime_error {
  public:
    enum class Kind {
        zoneNotFound,
        assignmentNotFound,
        mergeNotPossible,
        presetZonesUnavailable,
        splitTooSmall
    };

    static LayoutTransactionError zoneNotFound(const std::string& zoneID);
    static LayoutTransactionError splitTooSmall(const std::string& zoneID);
    static LayoutTransactionError assignmentNotFound(const WindowID& windowID);
    static LayoutTransactionError mergeNotPossible(const std::string& zoneA, const std::string& zoneB);
    static LayoutTransactionError presetZonesUnavailable();

    Kind kind() const { return kind_; }
    // The zone of `zoneNotFound` and `splitTooSmall`; the first zone of `mergeNotPossible`.
    const std::string& zoneID() const { return zoneID_; }
    const std::string& secondZoneID() const { return secondZoneID_; }
    const std::optional<WindowID>& windowID() const { return windowID_; }

  private:
    LayoutTransactionError(Kind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}

    Kind kind_;
    std::string zoneID_;
    std::string secondZoneID_;
    std::optional<WindowID> windowID_;
};

// One window move of a plan.
struct WindowResizeCommand {
    // `premium` is animated at the window manager's duration; `instant` sets the frame at once.
    enum class AnimationStyle { premium, instant };

    WindowID windowID;
    platform::Rect targetRect;
    AnimationStyle animationStyle = AnimationStyle::instant;

    friend bool operator==(const WindowResizeCommand&, const WindowResizeCommand&) = default;

    // "premium", "instant", both ways.
    static std::string_view rawValue(AnimationStyle style);
    static std::optional<AnimationStyle> animationStyleFromRawValue(std::string_view raw);
};

// The plan of one layout change on one screen: its complete new zones, its complete new assignments
// (replacing the old list as a whole) and the moves in the order they run.
struct LayoutTransactionResult {
    std::vector<LayoutEngine::Zone> zones;
    std::vector<WindowAssignment> assignments;
    std::vector<WindowResizeCommand> commands;
    friend bool operator==(const LayoutTransactionResult&, const LayoutTransactionResult&) = default;
};

// Stateless: the same arguments give the same plan while the screen and the window padding stay the same.
// Zone ids are taken to be unique within each zone list given.
class LayoutTransactionCoordinator {
  public:
    using Zone = LayoutEngine::Zone;
    // A zone's window rectangle within its zone list on a screen.
    using WindowRectProvider =
        std::function<platform::Rect(const Zone&, const std::vector<Zone>&, const platform::Screen&)>;

    // Splits leave this gap between halves and give each at least this side.
    static constexpr double splitGap = 5;
    static constexpr double splitMinimumSide = 120;

    // Window rectangles from the shared layout engine.
    LayoutTransactionCoordinator();
    explicit LayoutTransactionCoordinator(WindowRectProvider windowRect);

    // Throws LayoutTransactionError for split, swap and merge that cannot be planned and for a preset
    // intent without preset zones.
    LayoutTransactionResult prepareTransaction(const LayoutMutationIntent& intent, const ScreenID& screenID,
                                               const platform::Screen& screen,
                                               const std::vector<Zone>& currentZones,
                                               const std::vector<WindowAssignment>& currentAssignments,
                                               const std::optional<std::vector<Zone>>& presetZones) const;

    LayoutTransactionResult prepareSplitTransaction(
        const ScreenID& screenID, const std::string& zoneID, LayoutTransactionSplitDirection direction,
        const std::optional<WindowID>& incomingWindowID, const platform::Screen& screen,
        const std::vector<Zone>& currentZones, const std::vector<WindowAssignment>& currentAssignments,
        std::optional<LayoutTransactionSplitHalf> incomingHalf = std::nullopt) const;
    LayoutTransactionResult prepareSwapTransaction(
        const ScreenID& screenID, const WindowID& windowA, const WindowID& windowB,
        const platform::Screen& screen, const std::vector<Zone>& currentZones,
        const std::vector<WindowAssignment>& currentAssignments) const;
    LayoutTransactionResult prepareMergeTransaction(
        const ScreenID& screenID, const std::string& zoneA, const std::string& zoneB,
        const platform::Screen& screen, const std::vector<Zone>& currentZones,
        const std::vector<WindowAssignment>& currentAssignments) const;
    LayoutTransactionResult prepareApplyPresetTransaction(
        const ScreenID& screenID, const platform::Screen& screen, const std::vector<Zone>& currentZones,
        const std::vector<WindowAssignment>& currentAssignments, const std::vector<Zone>& presetZones) const;
    LayoutTransactionResult prepareZoneReplacementTransaction(
        const ScreenID& screenID, const platform::Screen& screen, const std::vector<Zone>& currentZones,
        const std::vector<WindowAssignment>& currentAssignments, const std::vector<Zone>& targetZones) const;
    LayoutTransactionResult prepareResizeZonesTransaction(
        const ScreenID& screenID, const platform::Screen& screen, const std::vector<Zone>& currentZones,
        const std::vector<WindowAssignment>& currentAssignments, const std::vector<Zone>& targetZones) const;

    // The two halves of a zone, top or left first, named "-top"/"-bottom" or "-left"/"-right".
    static std::pair<Zone, Zone> split(const Zone& zone, LayoutTransactionSplitDirection direction);
    // Whether each half of the zone's split lies within the zone and, among the other zones, holds a
    // window large enough to stay eligible for layout: a smaller one would drop out of the windows laid
    // out and listed.
    bool canSplit(const Zone& zone, LayoutTransactionSplitDirection direction, const std::vector<Zone>& zones,
                  const platform::Screen& screen) const;
    // The zones with the one of that id replaced, at its place, by the two halves.
    static std::vector<Zone> zonesAfterSplit(const std::vector<Zone>& zones, const std::string& zoneID,
                                             const std::pair<Zone, Zone>& halves);
    // Reading order: higher top edge first, then smaller left edge, then smaller id (1-point tolerance).
    static std::vector<Zone> orderedZones(std::vector<Zone> zones);
    // Keeps an assignment only for an allowed zone whose window and zone were not kept before.
    static std::vector<WindowAssignment> normalizedAssignments(
        const std::vector<WindowAssignment>& assignments, const std::set<std::string>& allowedZoneIDs);
    // Current zone id → target zone id: same ids first, the rest paired in reading order.
    static std::map<std::string, std::string> resizeZoneIDMapping(const std::vector<Zone>& currentZones,
                                                                  const std::vector<Zone>& targetZones);
    static double zoneCenterDistance(const Zone& a, const Zone& b);

  private:
    WindowResizeCommand command(const WindowID& windowID, const Zone& zone, const std::vector<Zone>& zones,
                                const platform::Screen& screen,
                                WindowResizeCommand::AnimationStyle style) const;

    WindowRectProvider windowRect_;
};

}  // namespace quenvale

template <>
struct std::hash<quenvale::WindowResizeCommand> {
    size_t operator()(const quenvale::WindowResizeCommand& command) const;
};
