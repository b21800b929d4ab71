// The shortcut vocabularies: raw values, French labels, recommended defaults and the definition records.
#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Features/Shortcuts/ShortcutManager.hpp"

namespace quenvale {

namespace shortcut_vocabulary {

using SM = ShortcutManager;

constexpr uint64_t kShift = platform::modifiers::shift;
constexpr uint64_t kControl = platform::modifiers::control;
constexpr uint64_t kOption = platform::modifiers::option;
constexpr uint64_t kCommand = platform::modifiers::command;

// The raw name is what the stored maps contain, so changing one makes existing entries unknown to
// the loaders. The label is display text and can change freely. Both views point at string
// literals, which is why the lookups can return them without copying.
template <typename E>
struct Named {
    E value;
    std::string_view raw;
    std::string_view label;
};

// Tables hold every case once, so the lookups below always find their entry.
template <typename Table, typename E>
const auto& entryOf(const Table& table, E value) {
    const auto it = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.value == value; });
    // The first entry answers for a value that is not in the table, which avoids dereferencing the
    // end iterator. An enumerator added without its table row would therefore take on the first
    // row's name and be stored under it.
    return it == table.end() ? table.front() : *it;
}

// The comparison is exact and case-sensitive, so "Cut" does not parse as "cut". decltype on the
// plain member gives the enum type itself; with extra parentheses around the expression it would
// be a const reference.
template <typename Table>
auto parseRaw(const Table& table, std::string_view raw) -> std::optional<decltype(table.front().value)> {
    for (const auto& e : table) {
        if (e.raw == raw) return e.value;
    }
    return std::nullopt;
}

// Raw values of directions belong to the layout engine; only their labels live here.
struct DirectionLabel {
    SM::Direction value;
    std::string_view label;
};
// Has no raw member, so entryOf works with this table but parseRaw does not.
constexpr std::array<DirectionLabel, 5> directionLabels{{
    {SM::Direction::left, "Aimanter à gauche"},
    {SM::Direction::right, "Aimanter à droite"},
    {SM::Direction::top, "Aimanter en haut"},
    {SM::Direction::bottom, "Aimanter en bas"},
    {SM::Direction::center, "Plein écran / centre"},
}};

constexpr std::array<Named<SM::EditingAction>, 2> editingActions{{
    {SM::EditingAction::toggleEditor, "toggleEditor", "Ouvrir / fermer l'éditeur de grille"},
    {SM::EditingAction::join, "join", "Joindre les zones"},
}};

// Row order has no effect on lookups, which compare the enumerator or the raw name. The same holds
// for the other tables.
constexpr std::array<Named<SM::WorkspaceAction>, 11> workspaceActions{{
    {SM::WorkspaceAction::activate1, "activate1", "Activer espace 1"},
    {SM::WorkspaceAction::activate2, "activate2", "Activer espace 2"},
    {SM::WorkspaceAction::activate3, "activate3", "Activer espace 3"},
    {SM::WorkspaceAction::sendTo1, "sendTo1", "Envoyer vers espace 1"},
    {SM::WorkspaceAction::sendTo2, "sendTo2", "Envoyer vers espace 2"},
    {SM::WorkspaceAction::sendTo3, "sendTo3", "Envoyer vers espace 3"},
    {SM::WorkspaceAction::sendToNext, "sendToNext", "Envoyer vers espace suivant"},
    {SM::WorkspaceAction::sendToPrevious, "sendToPrevious", "Envoyer vers espace précédent"},
    {SM::WorkspaceAction::previous, "previous", "Espace précédent"},
    {SM::WorkspaceAction::next, "next", "Espace suivant"},
    {SM::WorkspaceAction::memorizeCurrent, "memorizeCurrent", "Mémoriser la disposition courante"},
}};

constexpr std::array<Named<SM::GlobalAction>, 12> globalActions{{
    {SM::GlobalAction::cyclePresetForward, "cyclePresetForward", "Disposition suivante"},
    {SM::GlobalAction::cyclePresetBackward, "cyclePresetBackward", "Disposition précédente"},
    {SM::GlobalAction::toggleAutoTiling, "toggleAutoTiling",
     "Activer / désactiver la disposition automatique"},
    {SM::GlobalAction::openLayoutPicker, "openLayoutPicker", "Choisir une disposition"},
    {SM::GlobalAction::focusLeft, "focusLeft", "Focus à gauche"},
    {SM::GlobalAction::focusRight, "focusRight", "Focus à droite"},
    {SM::GlobalAction::focusUp, "focusUp", "Focus en haut"},
    {SM::GlobalAction::focusDown, "focusDown", "Focus en bas"},
    {SM::GlobalAction::resizeEnlarge, "resizeEnlarge", "Agrandir la zone"},
    {SM::GlobalAction::resizeShrink, "resizeShrink", "Réduire la zone"},
    {SM::GlobalAction::rebalance, "rebalance", "Rééquilibrer les zones"},
    {SM::GlobalAction::toggleFloat, "toggleFloat", "Flotter / ancrer la fenêtre"},
}};

// Only the raw names are read from this table: no settingsLabel overload here takes a category.
constexpr std::array<Named<SM::GlobalActionCategory>, 3> globalActionCategories{{
    {SM::GlobalActionCategory::layouts, "layouts", ""},
    {SM::GlobalActionCategory::focus, "focus", ""},
    {SM::GlobalActionCategory::zones, "zones", ""},
}};

constexpr std::array<Named<SM::DragModifierRole>, 4> dragModifierRoles{{
    {SM::DragModifierRole::revealHUD, "revealHUD", "HUD de déplacement"},
    {SM::DragModifierRole::cut, "cut", "Découper / Diviser"},
    {SM::DragModifierRole::swap, "swap", "Échanger"},
    {SM::DragModifierRole::merge, "merge", "Fusionner"},
}};

// Works with entryOf and parseRaw because it has the value and raw members they expect. It cannot
// be a Named, since a key also needs its flag and a second, spoken label.
struct ModifierKeyEntry {
    SM::DragModifierKey value;
    std::string_view raw;
    // One bit per key and 0 for none, which is why DragModifierDefinition::contains has to treat
    // none separately.
    uint64_t flags;
    std::string_view label;
    std::string_view accessibilityLabel;
};

// These raw names are also the strings that the former stored form of the drag modifiers contains,
// so loadPersistedDragModifiers depends on them.
constexpr std::array<ModifierKeyEntry, 5> dragModifierKeys{{
    {SM::DragModifierKey::none, "none", 0, "Aucun", "Aucun"},
    {SM::DragModifierKey::shift, "shift", kShift, "⇧", "⇧ Majuscule"},
    {SM::DragModifierKey::control, "control", kControl, "⌃", "⌃ Contrôle"},
    {SM::DragModifierKey::option, "option", kOption, "⌥", "⌥ Option"},
    {SM::DragModifierKey::command, "command", kCommand, "⌘", "⌘ Commande"},
}};

constexpr std::array<Named<SM::KeyboardProfile>, 2> keyboardProfiles{{
    {SM::KeyboardProfile::macNative, "macNative", "Mac natif"},
    {SM::KeyboardProfile::pcWindows, "pcWindows", "Clavier PC (Win / Alt)"},
}};

// The first four global actions arrange layouts, the next four move focus, the last four act on zones.
SM::GlobalActionCategory categoryOfGlobalAction(SM::GlobalAction action) {
    // The enumerator's numeric value decides, not its row in globalActions: 3 is a layout action,
    // 4 to 7 are focus actions and 8 onwards are zone actions. An action inserted earlier in the
    // enum would push the last one of each following group into the next category, so the limits
    // must move with it.
    const auto index = static_cast<size_t>(action);
    if (index < 4) return SM::GlobalActionCategory::layouts;
    if (index < 8) return SM::GlobalActionCategory::focus;
    return SM::GlobalActionCategory::zones;
}

// A JSON number that is a whole value within [0, max]; stored maps may hold 123.0 for 123.
std::optional<uint64_t> storedUnsigned(const nlohmann::json& value, uint64_t max) {
    // Has to come before the integer test, because nlohmann also reports unsigned numbers as
    // integers. A value above the signed 64-bit maximum would otherwise be read as negative and
    // refused.
    if (value.is_number_unsigned()) {
        const auto v = value.get<uint64_t>();
        return v <= max ? std::optional(v) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto v = value.get<int64_t>();
        // The sign is checked before the conversion: -1 would turn into 18446744073709551615 and
        // pass when max is the 64-bit maximum.
        return v >= 0 && uint64_t(v) <= max ? std::optional(uint64_t(v)) : std::nullopt;
    }
    if (value.is_number_float()) {
        const double v = value.get<double>();
        // The last bound is 2^64, the first double too large for uint64_t, and converting it would
        // be undefined behaviour. max cannot be compared as a double here, because the 64-bit
        // maximum itself rounds up to 2^64. So 123.0 passes, while 123.5, -1.0 and infinity are
        // refused.
        if (!std::isfinite(v) || v < 0 || std::trunc(v) != v || v >= 18446744073709551616.0)
            return std::nullopt;
        const auto whole = static_cast<uint64_t>(v);
        return whole <= max ? std::optional(whole) : std::nullopt;
    }
    // Strings, booleans and null end here: "123" in quotes is not accepted as a number.
    return std::nullopt;
}

}  // namespace shortcut_vocabulary

namespace sv = shortcut_vocabulary;

// ---- Raw values and labels ----

std::string_view ShortcutManager::rawValue(EditingAction a) {
    // The view points into a table that lives as long as the program, so callers may keep it.
    return sv::entryOf(sv::editingActions, a).raw;
}
std::string_view ShortcutManager::rawValue(WorkspaceAction a) {
    return sv::entryOf(sv::workspaceActions, a).raw;
}
std::string_view ShortcutManager::rawValue(GlobalAction a) {
    return sv::entryOf(sv::globalActions, a).raw;
}
std::string_view ShortcutManager::rawValue(GlobalActionCategory c) {
    return sv::entryOf(sv::globalActionCategories, c).raw;
}
std::string_view ShortcutManager::rawValue(DragModifierRole r) {
    return sv::entryOf(sv::dragModifierRoles, r).raw;
}
std::string_view ShortcutManager::rawValue(DragModifierKey k) {
    return sv::entryOf(sv::dragModifierKeys, k).raw;
}
std::string_view ShortcutManager::rawValue(KeyboardProfile p) {
    return sv::entryOf(sv::keyboardProfiles, p).raw;
}

// Each parser searches the same table as the matching rawValue overload, so a name written by
// persist comes back as the same value. Unknown names give none, and overDefaults then skips them.
std::optional<ShortcutManager::EditingAction> ShortcutManager::editingAction(std::string_view raw) {
    return sv::parseRaw(sv::editingActions, raw);
}
std::optional<ShortcutManager::WorkspaceAction> ShortcutManager::workspaceAction(std::string_view raw) {
    return sv::parseRaw(sv::workspaceActions, raw);
}
std::optional<ShortcutManager::GlobalAction> ShortcutManager::globalAction(std::string_view raw) {
    return sv::parseRaw(sv::globalActions, raw);
}
std::optional<ShortcutManager::GlobalActionCategory> ShortcutManager::globalActionCategory(
    std::string_view raw) {
    return sv::parseRaw(sv::globalActionCategories, raw);
}
std::optional<ShortcutManager::DragModifierRole> ShortcutManager::dragModifierRole(std::string_view raw) {
    return sv::parseRaw(sv::dragModifierRoles, raw);
}
std::optional<ShortcutManager::DragModifierKey> ShortcutManager::dragModifierKey(std::string_view raw) {
    return sv::parseRaw(sv::dragModifierKeys, raw);
}
std::optional<ShortcutManager::KeyboardProfile> ShortcutManager::keyboardProfile(std::string_view raw) {
    return sv::parseRaw(sv::keyboardProfiles, raw);
}

// Directions have a label here but no rawValue overload; persist asks LayoutEngine for their
// stored names.
std::string_view ShortcutManager::settingsLabel(Direction d) {
    return sv::entryOf(sv::directionLabels, d).label;
}
std::string_view ShortcutManager::settingsLabel(EditingAction a) {
    return sv::entryOf(sv::editingActions, a).label;
}
std::string_view ShortcutManager::settingsLabel(WorkspaceAction a) {
    return sv::entryOf(sv::workspaceActions, a).label;
}
std::string_view ShortcutManager::settingsLabel(GlobalAction a) {
    return sv::entryOf(sv::globalActions, a).label;
}
std::string_view ShortcutManager::settingsLabel(DragModifierRole r) {
    return sv::entryOf(sv::dragModifierRoles, r).label;
}
std::string_view ShortcutManager::settingsLabel(DragModifierKey k) {
    return sv::entryOf(sv::dragModifierKeys, k).label;
}
std::string_view ShortcutManager::settingsLabel(KeyboardProfile p) {
    return sv::entryOf(sv::keyboardProfiles, p).label;
}

// Adds the key's name to its symbol: shift has the label "⇧" but reads "⇧ Majuscule" here, so the
// text does not rest on the symbol alone.
std::string_view ShortcutManager::accessibilityLabel(DragModifierKey key) {
    return sv::entryOf(sv::dragModifierKeys, key).accessibilityLabel;
}

// Links a named key to its event bit. contains tests definitions with it, and the former stored
// form of the drag modifiers is converted through it.
uint64_t ShortcutManager::modifierFlags(DragModifierKey key) {
    return sv::entryOf(sv::dragModifierKeys, key).flags;
}

ShortcutManager::GlobalActionCategory ShortcutManager::category(GlobalAction action) {
    return sv::categoryOfGlobalAction(action);
}

// Filters with the same rule as category, so an action of allGlobalActions lands in exactly one
// category's list. The list keeps the order of allGlobalActions.
std::vector<ShortcutManager::GlobalAction> ShortcutManager::actions(GlobalActionCategory category) {
    std::vector<GlobalAction> out;
    for (const auto action : allGlobalActions) {
        if (sv::categoryOfGlobalAction(action) == category) out.push_back(action);
    }
    return out;
}

// Up and down become top and bottom, the names the Direction type uses. Direction::center has no
// focus action, so it is never returned.
std::optional<ShortcutManager::Direction> ShortcutManager::focusDirection(GlobalAction action) {
    switch (action) {
        case GlobalAction::focusLeft:
            return Direction::left;
        case GlobalAction::focusRight:
            return Direction::right;
        case GlobalAction::focusUp:
            return Direction::top;
        case GlobalAction::focusDown:
            return Direction::bottom;
        // Covers the actions that move no focus. It also keeps the compiler from warning about an
        // unhandled enumerator, so a new focus action needs its own case above or it will yield
        // none.
        default:
            return std::nullopt;
    }
}

// ---- Definitions ----

ShortcutManager::ShortcutDefinition ShortcutManager::ShortcutDefinition::withRawValue(uint16_t keyCode,
                                                                                      uint64_t rawValue) {
    // The fields are assigned directly instead of through the two-argument constructor, so the raw
    // value is kept bit for bit. Since toJSON writes that same value, loading and storing a
    // definition does not alter it.
    ShortcutDefinition d;
    d.keyCode = keyCode;
    d.modifierFlagsRawValue = rawValue;
    return d;
}

nlohmann::json ShortcutManager::ShortcutDefinition::toJSON() const {
    return {{"keyCode", keyCode}, {"modifierFlagsRawValue", modifierFlagsRawValue}};
}

std::optional<ShortcutManager::ShortcutDefinition> ShortcutManager::ShortcutDefinition::fromJSON(
    const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto code = json.find("keyCode");
    const auto flags = json.find("modifierFlagsRawValue");
    // Both members are required, and others are ignored. Through decodedMembers, one definition
    // without its flags makes the whole stored map unreadable, not just that entry.
    if (code == json.end() || flags == json.end()) return std::nullopt;
    // The limit is checked before the value is narrowed. Key code 70000 is refused here; the cast
    // below alone would turn it into 4464, a different key.
    const auto keyCode = sv::storedUnsigned(*code, std::numeric_limits<uint16_t>::max());
    const auto raw = sv::storedUnsigned(*flags, std::numeric_limits<uint64_t>::max());
    if (!keyCode || !raw) return std::nullopt;
    return withRawValue(static_cast<uint16_t>(*keyCode), *raw);
}

ShortcutManager::DragModifierDefinition ShortcutManager::DragModifierDefinition::withRawValue(
    uint64_t rawValue) {
    // Keeps the raw value exactly as stored, like the shortcut definition's withRawValue.
    DragModifierDefinition d;
    d.modifierFlagsRawValue = rawValue;
    return d;
}

// Extra modifiers do not prevent a match, unlike in ShortcutManager::matches: a role set to
// command also matches while command and shift are held. The isEnabled test is needed because with
// flags of 0 the comparison would hold for any event.
bool ShortcutManager::DragModifierDefinition::matches(uint64_t eventModifierFlags) const {
    return isEnabled() && (eventModifierFlags & modifierFlags()) == modifierFlags();
}

bool ShortcutManager::DragModifierDefinition::contains(DragModifierKey key) const {
    // The flags of none are 0, so the bit test below could never report it. Here it means that the
    // definition is disabled.
    if (key == DragModifierKey::none) return !isEnabled();
    return (modifierFlags() & ShortcutManager::modifierFlags(key)) != 0;
}

// The order is fixed as shift, control, option, command, independent of the bits' values. A
// disabled definition gives the single key none instead of an empty list, which agrees with
// contains.
std::vector<ShortcutManager::DragModifierKey> ShortcutManager::DragModifierDefinition::keys() const {
    if (!isEnabled()) return {DragModifierKey::none};
    std::vector<DragModifierKey> out;
    for (const auto key : {DragModifierKey::shift, DragModifierKey::control, DragModifierKey::option,
                           DragModifierKey::command}) {
        if (contains(key)) out.push_back(key);
    }
    return out;
}

nlohmann::json ShortcutManager::DragModifierDefinition::toJSON() const {
    // The outer braces matter: they make a list of one name and value pair, which nlohmann turns
    // into an object. Without them the result would be an array of two elements, which fromJSON
    // refuses.
    return {{"modifierFlagsRawValue", modifierFlagsRawValue}};
}

std::optional<ShortcutManager::DragModifierDefinition> ShortcutManager::DragModifierDefinition::fromJSON(
    const nlohmann::json& json) {
    // Refusing anything but an object is also how loadPersistedDragModifiers recognises the former
    // form, whose members are strings.
    if (!json.is_object()) return std::nullopt;
    const auto flags = json.find("modifierFlagsRawValue");
    if (flags == json.end()) return std::nullopt;
    const auto raw = sv::storedUnsigned(*flags, std::numeric_limits<uint64_t>::max());
    if (!raw) return std::nullopt;
    return withRawValue(*raw);
}

// ---- Recommended defaults and fallbacks ----

const ShortcutManager::DirectionShortcuts& ShortcutManager::defaultShortcuts() {
    // Built on the first call and then shared by reference. The loaders copy it and put the stored
    // entries over the copy, so each direction needs an entry here; one left out would also be
    // missing from a loaded map that does not name it.
    static const DirectionShortcuts map{
        {Direction::left, {123, sv::kControl | sv::kOption}},
        {Direction::right, {124, sv::kControl | sv::kOption}},
        {Direction::top, {126, sv::kControl | sv::kOption}},
        {Direction::bottom, {125, sv::kControl | sv::kOption}},
        {Direction::center, {36, sv::kControl | sv::kOption}},
    };
    return map;
}

// The four roles use four different single modifiers, so holding one of them matches one role.
// Since matching accepts extra modifiers, holding option and shift matches both revealHUD and
// swap.
const ShortcutManager::DragModifiers& ShortcutManager::defaultDragModifiers() {
    static const DragModifiers map{
        {DragModifierRole::revealHUD, DragModifierDefinition(sv::kOption)},
        {DragModifierRole::cut, DragModifierDefinition(sv::kCommand)},
        {DragModifierRole::swap, DragModifierDefinition(sv::kShift)},
        {DragModifierRole::merge, DragModifierDefinition(sv::kControl)},
    };
    return map;
}

const ShortcutManager::EditingShortcuts& ShortcutManager::defaultEditingShortcuts() {
    // toggleEditor has the same modifiers as the direction shortcuts and is told apart by its key
    // code alone.
    static const EditingShortcuts map{
        {EditingAction::toggleEditor, {1, sv::kControl | sv::kOption}},
        {EditingAction::join, {38, sv::kOption | sv::kCommand}},
    };
    return map;
}

const ShortcutManager::WorkspaceShortcuts& ShortcutManager::defaultWorkspaceShortcuts() {
    // Activating and sending share keys 18, 19 and 20 and differ only in command against shift.
    // Matching compares the modifiers for equality, so one key press cannot trigger both.
    constexpr uint64_t ctrlOptCmd = sv::kControl | sv::kOption | sv::kCommand;
    constexpr uint64_t ctrlOptShift = sv::kControl | sv::kOption | sv::kShift;
    // With the direction and global maps, key 123 carries four recommended shortcuts: control and
    // option for left, command added for previous, shift added for focusLeft, and both added for
    // sendToPrevious. Key 124 follows the same pattern. A change to one of these sets must keep
    // the four apart, also after effectiveConfigFlags has turned a lone option into command.
    constexpr uint64_t all = ctrlOptCmd | sv::kShift;
    static const WorkspaceShortcuts map{
        {WorkspaceAction::activate1, {18, ctrlOptCmd}},
        {WorkspaceAction::activate2, {19, ctrlOptCmd}},
        {WorkspaceAction::activate3, {20, ctrlOptCmd}},
        {WorkspaceAction::sendTo1, {18, ctrlOptShift}},
        {WorkspaceAction::sendTo2, {19, ctrlOptShift}},
        {WorkspaceAction::sendTo3, {20, ctrlOptShift}},
        {WorkspaceAction::sendToNext, {124, all}},
        {WorkspaceAction::sendToPrevious, {123, all}},
        {WorkspaceAction::previous, {123, ctrlOptCmd}},
        {WorkspaceAction::next, {124, ctrlOptCmd}},
        {WorkspaceAction::memorizeCurrent, {37, ctrlOptCmd}},
    };
    return map;
}

const ShortcutManager::GlobalShortcuts& ShortcutManager::defaultGlobalShortcuts() {
    // Key 35 serves three actions through different modifiers: option and command for the next
    // layout, shift added for the previous one, and control with option for the picker.
    constexpr uint64_t optCmd = sv::kOption | sv::kCommand;
    constexpr uint64_t ctrlOpt = sv::kControl | sv::kOption;
    constexpr uint64_t ctrlOptShift = ctrlOpt | sv::kShift;
    static const GlobalShortcuts map{
        {GlobalAction::cyclePresetForward, {35, optCmd}},
        {GlobalAction::cyclePresetBackward, {35, optCmd | sv::kShift}},
        {GlobalAction::toggleAutoTiling, {0, optCmd}},
        {GlobalAction::openLayoutPicker, {35, ctrlOpt}},
        {GlobalAction::focusLeft, {123, ctrlOptShift}},
        {GlobalAction::focusRight, {124, ctrlOptShift}},
        {GlobalAction::focusUp, {126, ctrlOptShift}},
        {GlobalAction::focusDown, {125, ctrlOptShift}},
        {GlobalAction::resizeEnlarge, {24, optCmd}},
        {GlobalAction::resizeShrink, {27, optCmd}},
        {GlobalAction::rebalance, {15, ctrlOpt}},
        {GlobalAction::toggleFloat, {3, optCmd}},
    };
    return map;
}

// Keeps the key of the recommended center shortcut but adds command, so the two stay distinct.
const ShortcutManager::ShortcutDefinition ShortcutManager::fallbackShortcut{
    36, sv::kControl | sv::kOption | sv::kCommand};
// Equal to the recommended shortcut for join.
const ShortcutManager::ShortcutDefinition ShortcutManager::fallbackEditingShortcut{
    38, sv::kOption | sv::kCommand};
// Uses the key of activate1 without control, so it equals none of the recommended workspace
// shortcuts.
const ShortcutManager::ShortcutDefinition ShortcutManager::fallbackWorkspaceShortcut{
    18, sv::kOption | sv::kCommand};
// Equal to the recommended shortcut for cyclePresetForward.
const ShortcutManager::ShortcutDefinition ShortcutManager::fallbackGlobalShortcut{35,
                                                                                  sv::kOption | sv::kCommand};
// Equal to the recommended modifier of the swap role.
const ShortcutManager::DragModifierDefinition ShortcutManager::fallbackDragModifier{sv::kShift};

// Each row names an action, its former recommended value and the new one; in both rows the key
// stays and the modifiers change. The new values equal those in defaultGlobalShortcuts. If a
// recommendation changes there, its row must change too, or migrated users get a different
// shortcut from those who have nothing stored.
const std::array<ShortcutManager::LegacyGlobalDefaultMigration, 2>
    ShortcutManager::legacyGlobalDefaultMigrations{{
        {GlobalAction::openLayoutPicker, {35, sv::kShift | sv::kCommand}, {35, sv::kControl | sv::kOption}},
        {GlobalAction::rebalance, {15, sv::kOption | sv::kCommand}, {15, sv::kControl | sv::kOption}},
    }};

}  // namespace quenvale
