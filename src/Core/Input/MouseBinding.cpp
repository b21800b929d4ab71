// The mouse binding vocabulary, its texts and JSON form.
#include "Core/Input/MouseBinding.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace quenvale {

namespace {

// Maps mouse triggers, actions and bindings to texts and JSON and back, and finds the action bound
// to a trigger. The enum texts sit in tables indexed by enumerator value: writing indexes the
// table, reading scans it and casts the matching index back, so the rows must keep the
// enumerators' order. Decoding a binding passes its nested object on to the trigger decoder, and a
// wrong shape or unknown text ends in std::invalid_argument. The list functions compare whole
// triggers and leave the given list unchanged.
constexpr std::string_view kKinds[] = {"button", "scroll"};
constexpr std::string_view kScrollDirections[] = {"up", "down"};

struct ActionNames {
    std::string_view raw;
    std::string_view label;
};
// Row order follows MouseAction: cyclePresetForward has value 5 and takes the sixth row. The raw
// text is written to JSON, so renaming one makes bindings stored under the old text fail to
// decode; the label is never parsed here.
constexpr ActionNames kActions[] = {
    {"center", "Centrer"},
    {"snapLeft", "Aimanter à gauche"},
    {"snapRight", "Aimanter à droite"},
    {"snapTop", "Aimanter en haut"},
    {"snapBottom", "Aimanter en bas"},
    {"cyclePresetForward", "Disposition suivante"},
    {"cyclePresetBackward", "Disposition précédente"},
    {"openLayoutPicker", "Choisir une disposition (HUD)"},
    {"toggleFloat", "Flotter / ancrer"},
};

// The result refers into the given object, which must outlive it. A key holding null counts as
// present.
const nlohmann::json& required(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) throw std::invalid_argument(std::string("expected an object holding ") + key);
    auto it = object.find(key);
    if (it == object.end()) throw std::invalid_argument(std::string("missing key ") + key);
    return *it;
}

const std::string& requiredText(const nlohmann::json& object, const char* key) {
    const auto& v = required(object, key);
    // Checked first because get_ref would otherwise throw the library's own type error instead of
    // std::invalid_argument.
    if (!v.is_string()) throw std::invalid_argument(std::string(key) + " is not text");
    return v.get_ref<const std::string&>();
}

}  // namespace

std::string_view rawValue(MouseTrigger::Kind kind) {
    return kKinds[static_cast<size_t>(kind)];
}

// The match is exact and case-sensitive: "scroll" is found at index 1 and gives Kind::scroll,
// "Scroll" gives nullopt.
std::optional<MouseTrigger::Kind> mouseTriggerKind(std::string_view raw) {
    for (size_t i = 0; i < std::size(kKinds); ++i) {
        if (kKinds[i] == raw) return static_cast<MouseTrigger::Kind>(i);
    }
    return std::nullopt;
}

std::string_view rawValue(MouseTrigger::ScrollDirection direction) {
    return kScrollDirections[static_cast<size_t>(direction)];
}

std::optional<MouseTrigger::ScrollDirection> scrollDirection(std::string_view raw) {
    for (size_t i = 0; i < std::size(kScrollDirections); ++i) {
        if (kScrollDirections[i] == raw) return static_cast<MouseTrigger::ScrollDirection>(i);
    }
    return std::nullopt;
}

std::string_view rawValue(MouseAction action) {
    return kActions[static_cast<size_t>(action)].raw;
}

std::optional<MouseAction> mouseAction(std::string_view raw) {
    for (size_t i = 0; i < std::size(kActions); ++i) {
        if (kActions[i].raw == raw) return static_cast<MouseAction>(i);
    }
    return std::nullopt;
}

std::string_view settingsLabel(MouseAction action) {
    return kActions[static_cast<size_t>(action)].label;
}

MouseTrigger MouseTrigger::button(int64_t number, MouseModifiers modifiers) {
    // Equality compares the full modifier value, so stray bits would stop a match: 19 (16 + 2 + 1)
    // is cut to 3, control and option.
    return {Kind::button, number, std::nullopt, {modifiers.rawValue & modifierMask}};
}

MouseTrigger MouseTrigger::scroll(ScrollDirection direction, MouseModifiers modifiers) {
    // The fixed -1 equals the field's default, so scroll steps with the same direction and
    // modifiers compare equal.
    return {Kind::scroll, -1, direction, {modifiers.rawValue & modifierMask}};
}

std::string MouseTrigger::baseLabel() const {
    if (kind == Kind::scroll) {
        return scrollDirection == ScrollDirection::down ? "molette vers le bas" : "molette vers le haut";
    }
    switch (buttonNumber) {
        case 2:
            return "bouton du milieu";
        case 3:
            return "bouton latéral 1 (arrière)";
        case 4:
            return "bouton latéral 2 (avant)";
        default:
            return "bouton " + std::to_string(buttonNumber);
    }
}

nlohmann::json MouseTrigger::toJSON() const {
    nlohmann::json j = {{"kind", std::string(rawValue(kind))},
                        {"buttonNumber", buttonNumber},
                        {"modifiers", modifiers.rawValue}};
    // A trigger without a direction gets no key at all rather than null; fromJSON accepts either.
    if (scrollDirection) j["scrollDirection"] = std::string(rawValue(*scrollDirection));
    return j;
}

MouseTrigger MouseTrigger::fromJSON(const nlohmann::json& json) {
    MouseTrigger t;
    const auto kind = mouseTriggerKind(requiredText(json, "kind"));
    if (!kind) throw std::invalid_argument("unknown trigger kind");
    t.kind = *kind;

    const auto& button = required(json, "buttonNumber");
    // The unsigned test must come first, as is_number_integer is true for unsigned values too.
    // Parsed text yields unsigned for 2 and signed for -1, the number of a scroll step. Values
    // above the int64_t maximum are refused before the cast, and 2.0 is refused as a float.
    if (button.is_number_unsigned()) {
        if (button.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
            throw std::invalid_argument("buttonNumber out of range");
        t.buttonNumber = static_cast<int64_t>(button.get<uint64_t>());
    } else if (button.is_number_integer()) {
        t.buttonNumber = button.get<int64_t>();
    } else {
        throw std::invalid_argument("buttonNumber is not an integer");
    }

    const auto& modifiers = required(json, "modifiers");
    // A signed value can come from JSON built in code, so it is accepted when not negative. No
    // mask is applied: a stored 19 stays 19 and differs from a trigger built by button with the
    // same bits, which holds 3.
    if (modifiers.is_number_unsigned()) {
        t.modifiers.rawValue = modifiers.get<uint64_t>();
    } else if (modifiers.is_number_integer() && modifiers.get<int64_t>() >= 0) {
        t.modifiers.rawValue = static_cast<uint64_t>(modifiers.get<int64_t>());
    } else {
        throw std::invalid_argument("modifiers is not an unsigned integer");
    }

    // The lookups above have already proved that json is an object. A null direction is treated
    // like an absent one.
    const auto dirIt = json.find("scrollDirection");
    if (dirIt != json.end() && !dirIt->is_null()) {
        if (!dirIt->is_string()) throw std::invalid_argument("scrollDirection is not text");
        // The qualifier is needed because the data member scrollDirection hides the free function
        // of that name here.
        const auto dir = quenvale::scrollDirection(dirIt->get<std::string>());
        if (!dir) throw std::invalid_argument("unknown scroll direction");
        t.scrollDirection = *dir;
    }
    return t;
}

const std::vector<MouseBinding>& MouseBinding::defaultBindings() {
    // Built once, on the first call, and shared by later callers; a caller that wants to edit the
    // list needs its own copy.
    static const std::vector<MouseBinding> bindings = [] {
        const MouseModifiers controlOption{MouseModifiers::control | MouseModifiers::option};
        return std::vector<MouseBinding>{
            {MouseTrigger::button(2, controlOption), MouseAction::center},
            {MouseTrigger::button(3, controlOption), MouseAction::cyclePresetBackward},
            {MouseTrigger::button(4, controlOption), MouseAction::cyclePresetForward},
            {MouseTrigger::scroll(MouseTrigger::ScrollDirection::up, controlOption),
             MouseAction::cyclePresetForward},
            {MouseTrigger::scroll(MouseTrigger::ScrollDirection::down, controlOption),
             MouseAction::cyclePresetBackward},
        };
    }();
    return bindings;
}

nlohmann::json MouseBinding::toJSON() const {
    return {{"trigger", trigger.toJSON()}, {"action", std::string(rawValue(action))}};
}

MouseBinding MouseBinding::fromJSON(const nlohmann::json& json) {
    // The action is decoded before the trigger, so its error is the one reported when both are
    // bad.
    const auto action = mouseAction(requiredText(json, "action"));
    if (!action) throw std::invalid_argument("unknown mouse action");
    return {MouseTrigger::fromJSON(required(json, "trigger")), *action};
}

bool MouseBindingSet::contains(const MouseTrigger& trigger, const std::vector<MouseBinding>& bindings) {
    // Modifiers must match exactly: a binding of button 2 with control and option (3) is not found
    // for button 2 with control alone (1).
    return std::any_of(bindings.begin(), bindings.end(), [&](const auto& b) { return b.trigger == trigger; });
}

// Drops every binding of the trigger, duplicates included, so no later one takes over in resolve.
// The others keep their order, and an unbound trigger yields a full copy.
std::vector<MouseBinding> MouseBindingSet::removing(const MouseTrigger& trigger,
                                                    const std::vector<MouseBinding>& bindings) {
    std::vector<MouseBinding> out;
    std::copy_if(bindings.begin(), bindings.end(), std::back_inserter(out),
                 [&](const auto& b) { return !(b.trigger == trigger); });
    return out;
}

std::optional<MouseAction> MouseBindingResolver::resolve(const MouseTrigger& trigger,
                                                         const std::vector<MouseBinding>& bindings) {
    // Order decides between duplicates: a later binding of the same trigger is never reached. With
    // the default list, button 3 with modifiers 3 gives cyclePresetBackward.
    for (const auto& b : bindings) {
        if (b.trigger == trigger) return b.action;
    }
    return std::nullopt;
}

}  // namespace quenvale
