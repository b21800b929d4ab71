// Keyboard profiles: how event flags meet stored definitions, how recorded keys are stored, and every text
// a shortcut or a drag role is shown with.
#include <unicode/unistr.h>

#include "Features/Shortcuts/ShortcutManager.hpp"
#include "Models/TextNormalization.hpp"
#include "Platform/KeyboardLayout.hpp"
#include "Platform/Platform.hpp"

namespace quenvale {

namespace shortcut_display {

// Only these four bits are swapped, drawn as symbols or written as words below. Other bits pass
// through swappingCommandOption unchanged and add no text.
constexpr uint64_t kShift = platform::modifiers::shift;
constexpr uint64_t kControl = platform::modifiers::control;
constexpr uint64_t kOption = platform::modifiers::option;
constexpr uint64_t kCommand = platform::modifiers::command;

// Keys whose names do not depend on the layout: the layout gives them a blank, a control character or
// nothing at all.
struct FixedKeyName {
    uint16_t keyCode;
    std::string_view name;
};
// Searched before the layout by keyDisplay. The array size must equal the number of entries: a
// larger size would append zeroed ones, and key code 0, which a recommended shortcut uses, would
// then be shown with no name.
constexpr std::array<FixedKeyName, 35> fixedKeyNames{{
    {36, "↩"},    {48, "⇥"},    {49, "Espace"}, {51, "⌫"},    {53, "Esc"},  {76, "⌤"},    {115, "↖"},
    {116, "⇞"},   {117, "⌦"},   {119, "↘"},     {121, "⇟"},   {123, "←"},   {124, "→"},   {125, "↓"},
    {126, "↑"},   {122, "F1"},  {120, "F2"},    {99, "F3"},   {118, "F4"},  {96, "F5"},   {97, "F6"},
    {98, "F7"},   {100, "F8"},  {101, "F9"},    {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"},
    {107, "F14"}, {113, "F15"}, {106, "F16"},   {64, "F17"},  {79, "F18"},  {80, "F19"},  {90, "F20"},
}};

// The most a key's translation may produce, in UTF-16 code units.
constexpr int32_t kMaximumKeyNameUnits = 4;

// The separator goes in only once there is text, so an empty list gives an empty string.
// displayString and dragModifierDisplayString rely on that to recognise a combination without
// modifiers.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

}  // namespace shortcut_display

namespace sd = shortcut_display;

// The index is read as bits: 1 is shift, 2 control, 4 option and 8 command, so entry 6 is control
// with option and entry 12 option with command. The order matters because shortcutDefinition keeps
// the first entry that fits, and the entries without command come first.
const std::array<uint64_t, 16>& ShortcutManager::allShortcutModifierCombinations() {
    static const std::array<uint64_t, 16> combinations = [] {
        std::array<uint64_t, 16> out{};
        for (uint64_t i = 0; i < 16; ++i) {
            out[i] = ((i & 1) ? sd::kShift : 0) | ((i & 2) ? sd::kControl : 0) | ((i & 4) ? sd::kOption : 0) |
                     (i >= 8 ? sd::kCommand : 0);
        }
        return out;
    }();
    return combinations;
}

// Applying the swap twice gives back the starting flags, and flags with both bits or neither are
// unchanged. physicalDisplayFlags uses this to get from translated flags back to the held keys.
uint64_t ShortcutManager::swappingCommandOption(uint64_t flags) {
    const uint64_t others = flags & ~(sd::kOption | sd::kCommand);
    return others | ((flags & sd::kOption) ? sd::kCommand : 0) | ((flags & sd::kCommand) ? sd::kOption : 0);
}

// The mask comes first, so that event bits outside modifierMask cannot spoil the equality test in
// matches.
uint64_t ShortcutManager::translatedEventFlags(uint64_t eventFlags) const {
    const uint64_t masked = eventFlags & modifierMask;
    return keyboardProfile_ == KeyboardProfile::pcWindows ? swappingCommandOption(masked) : masked;
}

// Under the PC profile, stored control with option becomes control with command, the same result
// as stored control with command. A value holding both option and command stays as it is, since
// the event swap does not change that pair either.
uint64_t ShortcutManager::effectiveConfigFlags(uint64_t flags) const {
    const uint64_t masked = flags & modifierMask;
    if (keyboardProfile_ != KeyboardProfile::pcWindows) return masked;
    // Alt sends option, which a translated event carries as command.
    if ((masked & sd::kOption) && !(masked & sd::kCommand)) return (masked & ~sd::kOption) | sd::kCommand;
    return masked;
}

uint64_t ShortcutManager::physicalDisplayFlags(uint64_t flags) const {
    const uint64_t effective = effectiveConfigFlags(flags);
    return keyboardProfile_ == KeyboardProfile::pcWindows ? swappingCommandOption(effective) : effective;
}

// The modifiers must be equal, not merely included: an extra Shift held with the key stops the
// match. Both sides have to go through their own translation first, the stored flags through
// effectiveConfigFlags and the event through translatedEventFlags.
bool ShortcutManager::matches(const ShortcutDefinition& definition, const platform::Event& event) const {
    return event.keyCode == definition.keyCode &&
           effectiveConfigFlags(definition.modifierFlags()) == translatedEventFlags(event.modifierFlags);
}

ShortcutManager::ShortcutDefinition ShortcutManager::shortcutDefinition(
    const platform::Event& recordedEvent) const {
    const uint64_t raw = recordedEvent.modifierFlags & modifierMask;
    if (keyboardProfile_ != KeyboardProfile::pcWindows) return ShortcutDefinition(recordedEvent.keyCode, raw);
    // Store the combination that is shown as, and triggered by, the keys the user held.
    const uint64_t target = translatedEventFlags(raw);
    // The recorded flags stand when no candidate meets both conditions.
    uint64_t stored = raw;
    // With control and option held, the target is control with command. Entry 6, control with
    // option, already fits, so it is stored rather than entry 10, control with command, which has
    // the same effect.
    for (const uint64_t candidate : allShortcutModifierCombinations()) {
        if (physicalDisplayFlags(candidate) == raw && effectiveConfigFlags(candidate) == target) {
            stored = candidate;
            break;
        }
    }
    return ShortcutDefinition(recordedEvent.keyCode, stored);
}

// The symbols follow a fixed order of control, option, shift, command, whatever the numeric values
// of the bits.
std::string ShortcutManager::symbolString(uint64_t flags) {
    std::vector<std::string> symbols;
    if (flags & sd::kControl) symbols.emplace_back("⌃");
    if (flags & sd::kOption) symbols.emplace_back("⌥");
    if (flags & sd::kShift) symbols.emplace_back("⇧");
    if (flags & sd::kCommand) symbols.emplace_back("⌘");
    return sd::joined(symbols, " ");
}

// Expects flags that already stand for the held keys and translates nothing itself.
// invertControlCommandLabels_ exchanges the words Ctrl and Win, never the flags, so it has no
// effect on matching.
std::vector<std::string> ShortcutManager::modifierWords(uint64_t flags) const {
    std::vector<std::string> words;
    if (flags & sd::kShift) words.emplace_back("Shift");
    if (flags & sd::kControl) words.emplace_back(invertControlCommandLabels_ ? "Win" : "Ctrl");
    if (flags & sd::kCommand) words.emplace_back(invertControlCommandLabels_ ? "Ctrl" : "Win");
    if (flags & sd::kOption) words.emplace_back("Alt");
    return words;
}

// Shows the flags as given, without physicalDisplayFlags. That suits drag roles, whose definitions
// are compared with event flags directly and not through the profile's swap.
std::string ShortcutManager::modifierDisplayString(uint64_t flags) const {
    if (keyboardProfile_ == KeyboardProfile::pcWindows) return sd::joined(modifierWords(flags), " + ");
    return symbolString(flags);
}

std::string ShortcutManager::keyDisplay(uint16_t keyCode, const platform::KeyboardLayout* layout) {
    for (const auto& fixed : sd::fixedKeyNames) {
        if (fixed.keyCode == keyCode) return std::string(fixed.name);
    }
    return keyCodeDisplay(keyCode, layout);
}

std::string ShortcutManager::keyCodeDisplay(uint16_t keyCode, const platform::KeyboardLayout* layout) {
    const std::string code = "Code " + std::to_string(keyCode);
    if (!layout) return code;
    const auto character = layout->character(keyCode);
    if (!character || character->empty()) return code;
    // Most layouts name their keys in ASCII, whose length in UTF-16 units is its length in bytes.
    const auto units =
        text::isASCII(*character)
            ? character->size()
            : static_cast<size_t>(
                  icu::UnicodeString::fromUTF8(
                      icu::StringPiece(character->data(), static_cast<int32_t>(character->size())))
                      .length());
    // Counted in UTF-16 units, so a character outside the basic plane takes two of the four. A
    // longer text falls back to the code, as do a missing layout and a missing or empty character:
    // key 200 would read "Code 200".
    if (units > sd::kMaximumKeyNameUnits) return code;
    return text::rootUppercased(*character);
}

// Without a current platform the layout is null, so keys outside the fixed table are shown by
// their code.
std::string ShortcutManager::keyDisplay(uint16_t keyCode) {
    return keyDisplay(keyCode, platform::hasCurrent() ? platform::current().keyboardLayout : nullptr);
}

std::string ShortcutManager::keyCodeDisplay(uint16_t keyCode) {
    return keyCodeDisplay(keyCode, platform::hasCurrent() ? platform::current().keyboardLayout : nullptr);
}

// Uses the manager's own keyboardLayout_, not the platform's current one. Key 123 with control and
// option reads "⌃ ⌥ ←" with symbols, and "Ctrl + Alt + ←" under the PC profile when the labels are
// not inverted.
std::string ShortcutManager::displayString(const ShortcutDefinition& definition) const {
    const std::string key = keyDisplay(definition.keyCode, keyboardLayout_);
    if (keyboardProfile_ == KeyboardProfile::pcWindows) {
        auto parts = modifierWords(physicalDisplayFlags(definition.modifierFlags()));
        parts.push_back(key);
        return sd::joined(parts, " + ");
    }
    const std::string symbols = symbolString(definition.modifierFlags());
    return symbols.empty() ? key : symbols + " " + key;
}

std::string ShortcutManager::displayString(Direction direction) const {
    return displayString(shortcut(direction));
}
std::string ShortcutManager::displayString(EditingAction action) const {
    return displayString(editingShortcut(action));
}
std::string ShortcutManager::displayString(WorkspaceAction action) const {
    return displayString(workspaceShortcut(action));
}
std::string ShortcutManager::displayString(GlobalAction action) const {
    return displayString(globalShortcut(action));
}

std::string ShortcutManager::dragModifierDisplayString(DragModifierRole role) const {
    const std::string text = modifierDisplayString(dragModifier(role).modifierFlags());
    return text.empty() ? "Aucun" : text;
}

std::string ShortcutManager::dragModifierInstructionLabel(DragModifierRole role) const {
    return dragModifierDisplayString(role);
}

}  // namespace quenvale
