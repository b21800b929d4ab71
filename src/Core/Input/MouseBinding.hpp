// Mouse triggers (extra buttons and scroll steps with modifier keys), their actions, and bindings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quenvale {

// Modifier keys of a mouse trigger, as bits: control 1, option 2, shift 4, command 8.
struct MouseModifiers {
    uint64_t rawValue = 0;

    static constexpr uint64_t control = 1;
    static constexpr uint64_t option = 2;
    static constexpr uint64_t shift = 4;
    static constexpr uint64_t command = 8;

    bool contains(uint64_t bits) const { return (rawValue & bits) == bits; }
    friend bool operator==(const MouseModifiers&, const MouseModifiers&) = default;
};

struct MouseTrigger {
    enum class Kind { button, scroll };
    enum class ScrollDirection { up, down };

    Kind kind = Kind::button;
    // The system's button number (2 middle, 3 and 4 the side buttons); -1 for a scroll step.
    int64_t buttonNumber = -1;
    std::optional<ScrollDirection> scrollDirection;
    MouseModifiers modifiers;

    // Both keep only the four known modifier bits.
    static MouseTrigger button(int64_t number, MouseModifiers modifiers);
    static MouseTrigger scroll(ScrollDirection direction, MouseModifiers modifiers);

    // The French name without the modifiers: "bouton du milieu", "molette vers le haut", ...
    std::string baseLabel() const;

    friend bool operator==(const MouseTrigger&, const MouseTrigger&) = default;

    // Decoding keeps the stored modifiers as they are, unknown bits included.
    nlohmann::json toJSON() const;
    static MouseTrigger fromJSON(const nlohmann::json& json);

  private:
    static constexpr uint64_t modifierMask =
        MouseModifiers::control | MouseModifiers::option | MouseModifiers::shift | MouseModifiers::command;
};

std::string_view rawValue(MouseTrigger::Kind kind);
std::optional<MouseTrigger::Kind> mouseTriggerKind(std::string_view raw);
std::string_view rawValue(MouseTrigger::ScrollDirection direction);
std::optional<MouseTrigger::ScrollDirection> scrollDirection(std::string_view raw);

enum class MouseAction {
    center,
    snapLeft,
    snapRight,
    snapTop,
    snapBottom,
    cyclePresetForward,
    cyclePresetBackward,
    openLayoutPicker,
    toggleFloat
};
inline constexpr std::array<MouseAction, 9> allMouseActions{MouseAction::center,
                                                            MouseAction::snapLeft,
                                                            MouseAction::snapRight,
                                                            MouseAction::snapTop,
                                                            MouseAction::snapBottom,
                                                            MouseAction::cyclePresetForward,
                                                            MouseAction::cyclePresetBackward,
                                                            MouseAction::openLayoutPicker,
                                                            MouseAction::toggleFloat};

// The case name, which is also the action's id.
std::string_view rawValue(MouseAction action);
std::optional<MouseAction> mouseAction(std::string_view raw);
// The French label the settings show, in both interface languages.
std::string_view settingsLabel(MouseAction action);

struct MouseBinding {
    MouseTrigger trigger;
    MouseAction action = MouseAction::center;

    // Control and option held with the middle button, the side buttons and the scroll steps.
    static const std::vector<MouseBinding>& defaultBindings();

    friend bool operator==(const MouseBinding&, const MouseBinding&) = default;

    // {"trigger": {...}, "action": "<raw>"}; decoding throws on a missing key or an unknown value.
    nlohmann::json toJSON() const;
    static MouseBinding fromJSON(const nlohmann::json& json);
};

class MouseBindingSet {
  public:
    MouseBindingSet() = delete;
    static bool contains(const MouseTrigger& trigger, const std::vector<MouseBinding>& bindings);
    static std::vector<MouseBinding> removing(const MouseTrigger& trigger,
                                              const std::vector<MouseBinding>& bindings);
};

class MouseBindingResolver {
  public:
    MouseBindingResolver() = delete;
    // The action of the first binding of the trigger, in list order.
    static std::optional<MouseAction> resolve(const MouseTrigger& trigger,
                                              const std::vector<MouseBinding>& bindings);
};

}  // namespace quenvale
