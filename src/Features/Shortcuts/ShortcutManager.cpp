// The shortcut manager's life: start-up loading, lookups, setters with their conflict checks, and restore.
#include "Features/Shortcuts/ShortcutManager.hpp"

#include <algorithm>
#include <utility>

#include "Models/TextNormalization.hpp"
#include "Platform/Platform.hpp"
#include "Services/Logging/SnapLog.hpp"

namespace quenvale {

namespace shortcut_manager_detail {

// Builds the table of shortcuts and drag modifiers from stored data, then answers lookups and
// guards each change against clashes. Construction fills five definition maps, which the lookups
// read with the recommended defaults behind them. A setter first searches for a clash; it then
// either records a refusal and leaves the map alone, or updates the map, emits the change signal
// and stores the map. Clashes are judged under the current keyboard profile, so a profile switch
// can create some between shortcuts already accepted; these are found by walking the bindings in
// dispatch order. Refusals live in maps of their own and are not stored.
constexpr const char* kLogCategory = "ShortcutManager";
// Both prefixes end in a space because the label is appended directly after them.
constexpr std::string_view kShortcutConflictPrefix = "Ce raccourci est déjà utilisé par ";
constexpr std::string_view kDragModifierConflictPrefix = "Ce modificateur est déjà utilisé par ";

// Labels start with capitals such as "É", so the lower-casing has to know Unicode.
std::string lowercasedLabel(std::string_view text) {
    return text::rootLowercased(text);
}

// Lower-cases the label so that it reads as part of the sentence, then closes it with a full stop:
// the shortcut prefix with a label "Zone" gives "Ce raccourci est déjà utilisé par zone."
std::string conflictMessageText(std::string_view prefix, std::string_view label) {
    return std::string(prefix) + lowercasedLabel(label) + ".";
}

// Tries the live map, then the recommended defaults, then the fallback, and returns a copy, so
// callers hold nothing that a later setter could change. An entry found in the live map wins even
// when it is empty.
template <typename Map, typename Key, typename Value>
Value lookedUp(const Map& published, const Map& defaults, Key key, const Value& fallback) {
    if (const auto it = published.find(key); it != published.end()) return it->second;
    if (const auto it = defaults.find(key); it != defaults.end()) return it->second;
    return fallback;
}

// Unlike lookedUp(), a missing key yields nothing here: for the refusal maps, absence means that
// no change was refused.
template <typename Map, typename Key>
auto storedEntry(const Map& map, Key key) -> std::optional<typename Map::mapped_type> {
    if (const auto it = map.find(key); it != map.end()) return it->second;
    return std::nullopt;
}

// Two definitions clash when one key press would trigger both: the same key, and the same flags once
// masked and translated for the keyboard profile (under the PC profile Alt stands for both ⌥ and ⌘).
bool isSameShortcut(const ShortcutManager& manager, const ShortcutManager::ShortcutDefinition& a,
                    const ShortcutManager::ShortcutDefinition& b) {
    // modifierFlags() drops stored bits outside the modifier mask, so two definitions that differ
    // only in such bits still clash, although operator== would tell them apart.
    return a.keyCode == b.keyCode &&
           manager.effectiveConfigFlags(a.modifierFlags()) == manager.effectiveConfigFlags(b.modifierFlags());
}

// Walks the map in key order and returns the label of the first clash. An empty excluding means
// that no entry is skipped, which is the case for the maps that do not hold the action being set.
template <typename Map, typename Key>
std::optional<std::string> conflictIn(const ShortcutManager& manager, const Map& map,
                                      const ShortcutManager::ShortcutDefinition& definition,
                                      std::optional<Key> excluding) {
    for (const auto& [key, candidate] : map) {
        // Without this skip, setting an action to the shortcut it already has would be refused as
        // a clash with itself.
        if (excluding && key == *excluding) continue;
        if (isSameShortcut(manager, candidate, definition))
            return std::string(ShortcutManager::settingsLabel(key));
    }
    return std::nullopt;
}

// Gives the key only when the variant holds exactly this type. The enumerations reuse the same
// numbers (toggleEditor and activate1 are both 0), so the type has to decide which map an
// exclusion applies to.
template <typename Key>
std::optional<Key> keyIfHeld(
    const std::variant<ShortcutManager::Direction, ShortcutManager::EditingAction,
                       ShortcutManager::WorkspaceAction, ShortcutManager::GlobalAction>& v) {
    if (const auto* k = std::get_if<Key>(&v)) return *k;
    return std::nullopt;
}

}  // namespace shortcut_manager_detail

namespace smd = shortcut_manager_detail;

// Hands the platform's own standard defaults to the constructor, which is what turns the file
// mirror on. The pointer is dereferenced, so it must be set before the manager is built.
std::shared_ptr<ShortcutManager> ShortcutManager::shared() {
    return platform::sharedService<ShortcutManager>([] {
        auto& p = platform::current();
        return std::make_shared<ShortcutManager>(*p.standardDefaults, p.keyboardLayout);
    });
}

// Asks hasCurrent() first, so that a manager can also be built on given defaults while no platform
// is installed; it then has no keyboard layout.
ShortcutManager::ShortcutManager(platform::UserDefaults& userDefaults)
    : ShortcutManager(userDefaults, platform::hasCurrent() ? platform::current().keyboardLayout : nullptr) {}

// Keeps a reference to the defaults and the bare layout pointer, so both must outlive the manager.
// The body runs in a fixed order: file into defaults, migration, loading, then storing what was
// missing. No change signal is emitted on the way.
ShortcutManager::ShortcutManager(platform::UserDefaults& userDefaults,
                                 const platform::KeyboardLayout* keyboardLayout)
    : persistenceDefaults_(userDefaults), keyboardLayout_(keyboardLayout) {
    // Compared by address: a manager on any other defaults object leaves "shortcuts.json" out of
    // its work.
    usesFileStore_ = platform::hasCurrent() && platform::current().standardDefaults == &userDefaults;

    // Read directly: loading the stored choices is not a change to store or log.
    if (const auto raw = userDefaults.string(keyboardProfileDefaultsKey)) {
        // An unknown profile name counts as macNative; the stored text is left as it is until the
        // profile changes.
        keyboardProfile_ = keyboardProfile(*raw).value_or(KeyboardProfile::macNative);
    }
    invertControlCommandLabels_ = userDefaults.boolValue(invertControlCommandLabelsDefaultsKey);

    // The file wins over the defaults, so it is written into them before anything is loaded.
    const bool fileInStep = hydrateFromFileIfPresent(userDefaults, usesFileStore_);
    // Set by the next call when it replaces former recommended shortcuts. It runs after the file
    // was read in, so old values coming from the file are migrated too, and the flag later forces
    // the file to be rewritten.
    bool migrated = false;
    const auto loadedGlobal = loadMigratedGlobalShortcuts(userDefaults, migrated);

    const auto loadedDirections = loadPersistedShortcuts(userDefaults);
    const auto loadedDragModifiers = loadPersistedDragModifiers(userDefaults);
    const auto loadedEditing = loadPersistedEditingShortcuts(userDefaults);
    const auto loadedWorkspace = loadPersistedWorkspaceShortcuts(userDefaults);

    // The optionals are kept apart from the maps because the storing step below still has to know
    // which loads failed. A store without a workspace map, for example, gets all 11 recommended
    // entries here and has them written later.
    shortcuts_ = loadedDirections.value_or(defaultShortcuts());
    dragModifiers_ = loadedDragModifiers.value_or(defaultDragModifiers());
    editingShortcuts_ = loadedEditing.value_or(defaultEditingShortcuts());
    workspaceShortcuts_ = loadedWorkspace.value_or(defaultWorkspaceShortcuts());
    globalShortcuts_ = loadedGlobal.value_or(defaultGlobalShortcuts());

    SnapLog(smd::kLogCategory,
            "Loaded persisted shortcuts directions=" + std::to_string(shortcuts_.size()) +
                " editing=" + std::to_string(editingShortcuts_.size()) +
                " workspace=" + std::to_string(workspaceShortcuts_.size()) +
                " global=" + std::to_string(globalShortcuts_.size()) +
                " dragModifiers=" + std::to_string(dragModifiers_.size()),
            SessionLogLevel::debug);

    // Whatever could not be loaded is replaced in storage by its recommended defaults; the file follows
    // once, after all of them.
    const bool usesFileStore = std::exchange(usesFileStore_, false);
    // With usesFileStore_ switched off for these calls, persist() writes to the defaults only.
    // Otherwise the file could be rewritten up to five times, the first ones while some maps are
    // still missing from storage.
    if (!loadedDirections) persist(shortcuts_, userDefaults);
    if (!loadedDragModifiers) persist(dragModifiers_, userDefaults);
    if (!loadedEditing) persist(editingShortcuts_, userDefaults);
    if (!loadedWorkspace) persist(workspaceShortcuts_, userDefaults);
    if (!loadedGlobal) persist(globalShortcuts_, userDefaults);
    // Must be restored before the call below, which writes the file only while this flag is set.
    usesFileStore_ = usesFileStore;
    // A file that held what the defaults hold still does unless a map was stored since.
    const bool stored = migrated || !loadedDirections || !loadedDragModifiers || !loadedEditing ||
                        !loadedWorkspace || !loadedGlobal;
    if (!fileInStep || stored) persistConfigToFile();
}

// Leaves all stored definitions untouched; only their meaning changes. Clashes that the switch
// creates are logged and shown through the conflict messages, not resolved.
void ShortcutManager::setKeyboardProfile(KeyboardProfile profile) {
    if (profile == keyboardProfile_) return;
    keyboardProfile_ = profile;
    persistenceDefaults_.set(keyboardProfileDefaultsKey, std::string(rawValue(profile)));
    SnapLog(smd::kLogCategory, "shortcuts.keyboard_profile=" + std::string(rawValue(profile)),
            SessionLogLevel::info);
    // Needs keyboardProfile_ to be updated already, since the comparison translates flags under
    // the current profile.
    logProfileClashes();
    changed_.emit();
}

// The order carries meaning: shadowingLabel() treats an earlier entry as the one that wins the key
// press. It has to stay the same as the order in which the key monitor tests shortcuts.
std::vector<std::pair<ShortcutManager::ShortcutAction, ShortcutManager::ShortcutDefinition>>
ShortcutManager::bindingsInDispatchOrder() const {
    std::vector<std::pair<ShortcutAction, ShortcutDefinition>> out;
    out.emplace_back(EditingAction::toggleEditor, editingShortcut(EditingAction::toggleEditor));
    for (const auto direction : LayoutEngine::allDirections) out.emplace_back(direction, shortcut(direction));
    for (const auto action : allWorkspaceActions) out.emplace_back(action, workspaceShortcut(action));
    for (const auto action : allGlobalActions) out.emplace_back(action, globalShortcut(action));
    // The join comes last, apart from the other editing action, so any binding with the same keys
    // takes precedence over it.
    out.emplace_back(EditingAction::join, editingShortcut(EditingAction::join));
    return out;
}

// Looks only at bindings before the action's own, so of two that meet, just the later one gets a
// label. With ⌥X on a direction and ⌘X on a global action, the PC profile makes them equal: the
// global action reports the direction, and the direction reports nothing.
std::optional<std::string> ShortcutManager::shadowingLabel(const ShortcutAction& action) const {
    const auto bindings = bindingsInDispatchOrder();
    const auto own = std::find_if(bindings.begin(), bindings.end(),
                                  [&](const auto& binding) { return binding.first == action; });
    if (own == bindings.end()) return std::nullopt;
    for (auto it = bindings.begin(); it != own; ++it) {
        if (smd::isSameShortcut(*this, it->second, own->second))
            return std::visit([](auto earlier) { return std::string(settingsLabel(earlier)); }, it->first);
    }
    return std::nullopt;
}

// Logs one warning per shadowed action. If three actions share a press, the second and the third
// both name the first.
void ShortcutManager::logProfileClashes() const {
    for (const auto& [action, definition] : bindingsInDispatchOrder()) {
        const auto other = shadowingLabel(action);
        if (!other) continue;
        const std::string label = std::visit([](auto a) { return std::string(settingsLabel(a)); }, action);
        SnapLog(smd::kLogCategory,
                "Raccourci sans effet avec cette disposition des touches: " + displayString(definition) +
                    " (" + label + ") déclenche déjà " + *other,
                SessionLogLevel::warn);
    }
}

// Affects only how modifiers are named, not which keys match, so no clash check is needed here.
void ShortcutManager::setInvertControlCommandLabels(bool invert) {
    if (invert == invertControlCommandLabels_) return;
    invertControlCommandLabels_ = invert;
    persistenceDefaults_.set(invertControlCommandLabelsDefaultsKey, invert);
    SnapLog(smd::kLogCategory,
            std::string("shortcuts.invert_control_command_labels=") + (invert ? "true" : "false"),
            SessionLogLevel::info);
    changed_.emit();
}

// ---- Lookups ----

ShortcutManager::ShortcutDefinition ShortcutManager::shortcut(Direction direction) const {
    return smd::lookedUp(shortcuts_, defaultShortcuts(), direction, fallbackShortcut);
}

ShortcutManager::ShortcutDefinition ShortcutManager::editingShortcut(EditingAction action) const {
    return smd::lookedUp(editingShortcuts_, defaultEditingShortcuts(), action, fallbackEditingShortcut);
}

ShortcutManager::ShortcutDefinition ShortcutManager::workspaceShortcut(WorkspaceAction action) const {
    return smd::lookedUp(workspaceShortcuts_, defaultWorkspaceShortcuts(), action, fallbackWorkspaceShortcut);
}

ShortcutManager::ShortcutDefinition ShortcutManager::globalShortcut(GlobalAction action) const {
    return smd::lookedUp(globalShortcuts_, defaultGlobalShortcuts(), action, fallbackGlobalShortcut);
}

// A role that was switched off still has its entry in the map, so its empty definition is returned
// and not the recommended default.
ShortcutManager::DragModifierDefinition ShortcutManager::dragModifier(DragModifierRole role) const {
    return smd::lookedUp(dragModifiers_, defaultDragModifiers(), role, fallbackDragModifier);
}

// ---- Conflicts ----

std::optional<std::string> ShortcutManager::conflictingLabel(const ShortcutDefinition& definition,
                                                             const ShortcutKey& excluding) const {
    // Searches directions, editing, workspace and global actions in turn and reports the first
    // clash only. The exclusion takes effect in just one of the four searches, the one whose key
    // type the variant holds.
    if (auto label = smd::conflictIn(*this, shortcuts_, definition, smd::keyIfHeld<Direction>(excluding)))
        return label;
    if (auto label =
            smd::conflictIn(*this, editingShortcuts_, definition, smd::keyIfHeld<EditingAction>(excluding)))
        return label;
    if (auto label = smd::conflictIn(*this, workspaceShortcuts_, definition,
                                     smd::keyIfHeld<WorkspaceAction>(excluding)))
        return label;
    return smd::conflictIn(*this, globalShortcuts_, definition, smd::keyIfHeld<GlobalAction>(excluding));
}

// Compares through dragModifier(), so a role missing from the map takes part with its recommended
// default.
std::optional<ShortcutManager::DragModifierRole> ShortcutManager::conflictingDragModifierRole(
    const DragModifierDefinition& definition, DragModifierRole excluding) const {
    // Any number of roles may be switched off.
    if (!definition.isEnabled()) return std::nullopt;
    for (const auto role : allDragModifierRoles) {
        if (role == excluding) continue;
        const auto other = dragModifier(role);
        // Only equal sets clash: shift alone and shift with command may belong to two roles, even
        // though matches() accepts shift while command is also held.
        if (other.isEnabled() && other.modifierFlags() == definition.modifierFlags()) return role;
    }
    return std::nullopt;
}

// The four shortcut setters follow the same steps, each on its own map and refusal map. The check
// covers all four maps, so a direction can be refused because of a global action.
void ShortcutManager::setShortcut(const ShortcutDefinition& definition, Direction direction) {
    if (auto label = conflictingLabel(definition, direction)) {
        // The attempted definition is kept beside the label, because the map still holds the
        // previous shortcut.
        conflicts_[direction] = ShortcutConflict{definition, std::move(*label)};
        changed_.emit();
        return;
    }
    shortcuts_[direction] = definition;
    conflicts_.erase(direction);
    // Emitted once the map and the refusal agree, so a listener should read the manager and not
    // the defaults, which are written afterwards.
    changed_.emit();
    persist(shortcuts_, persistenceDefaults_);
}

void ShortcutManager::setEditingShortcut(const ShortcutDefinition& definition, EditingAction action) {
    if (auto label = conflictingLabel(definition, action)) {
        editingConflicts_[action] = ShortcutConflict{definition, std::move(*label)};
        changed_.emit();
        return;
    }
    editingShortcuts_[action] = definition;
    editingConflicts_.erase(action);
    changed_.emit();
    persist(editingShortcuts_, persistenceDefaults_);
}

void ShortcutManager::setWorkspaceShortcut(const ShortcutDefinition& definition, WorkspaceAction action) {
    if (auto label = conflictingLabel(definition, action)) {
        workspaceConflicts_[action] = ShortcutConflict{definition, std::move(*label)};
        changed_.emit();
        return;
    }
    workspaceShortcuts_[action] = definition;
    workspaceConflicts_.erase(action);
    changed_.emit();
    persist(workspaceShortcuts_, persistenceDefaults_);
}

void ShortcutManager::setGlobalShortcut(const ShortcutDefinition& definition, GlobalAction action) {
    if (auto label = conflictingLabel(definition, action)) {
        globalConflicts_[action] = ShortcutConflict{definition, std::move(*label)};
        changed_.emit();
        return;
    }
    globalShortcuts_[action] = definition;
    globalConflicts_.erase(action);
    changed_.emit();
    persist(globalShortcuts_, persistenceDefaults_);
}

void ShortcutManager::setDragModifier(const DragModifierDefinition& definition, DragModifierRole role) {
    if (const auto other = conflictingDragModifierRole(definition, role)) {
        // Stores the finished sentence, while shortcut refusals store the bare label and have
        // their sentence built on reading.
        dragModifierConflicts_[role] =
            smd::conflictMessageText(smd::kDragModifierConflictPrefix, settingsLabel(*other));
        changed_.emit();
        return;
    }
    dragModifiers_[role] = definition;
    dragModifierConflicts_.erase(role);
    changed_.emit();
    persist(dragModifiers_, persistenceDefaults_);
}

// Needs no clash checks, since all maps are replaced together. Refusals are dropped as well,
// because they refer to definitions that are gone.
void ShortcutManager::restoreRecommendedDefaults() {
    shortcuts_ = defaultShortcuts();
    dragModifiers_ = defaultDragModifiers();
    editingShortcuts_ = defaultEditingShortcuts();
    workspaceShortcuts_ = defaultWorkspaceShortcuts();
    globalShortcuts_ = defaultGlobalShortcuts();
    conflicts_.clear();
    editingConflicts_.clear();
    workspaceConflicts_.clear();
    globalConflicts_.clear();
    dragModifierConflicts_.clear();
    // One signal for the whole restore, after the last map is cleared, so listeners never see a
    // mix of old and recommended values.
    changed_.emit();

    persist(shortcuts_, persistenceDefaults_);
    persist(dragModifiers_, persistenceDefaults_);
    persist(editingShortcuts_, persistenceDefaults_);
    persist(workspaceShortcuts_, persistenceDefaults_);
    persist(globalShortcuts_, persistenceDefaults_);
    SnapLog(smd::kLogCategory,
            "shortcuts.restored_recommended_defaults directions=" + std::to_string(shortcuts_.size()) +
                " global=" + std::to_string(globalShortcuts_.size()),
            SessionLogLevel::info);
}

std::optional<ShortcutManager::ShortcutConflict> ShortcutManager::conflict(Direction direction) const {
    return smd::storedEntry(conflicts_, direction);
}

std::optional<ShortcutManager::ShortcutConflict> ShortcutManager::editingConflict(
    EditingAction action) const {
    return smd::storedEntry(editingConflicts_, action);
}

std::optional<ShortcutManager::ShortcutConflict> ShortcutManager::workspaceConflict(
    WorkspaceAction action) const {
    return smd::storedEntry(workspaceConflicts_, action);
}

std::optional<ShortcutManager::ShortcutConflict> ShortcutManager::globalConflict(GlobalAction action) const {
    return smd::storedEntry(globalConflicts_, action);
}

// A recorded refusal comes first, as it concerns the user's latest attempt. Without one, the
// message reports a stored shortcut that an earlier binding shadows, so text can appear here
// although conflict() gives nothing. The three methods below work the same way.
std::optional<std::string> ShortcutManager::conflictMessage(Direction direction) const {
    if (const auto c = conflict(direction))
        return smd::conflictMessageText(smd::kShortcutConflictPrefix, c->conflictingLabel);
    if (const auto other = shadowingLabel(direction))
        return smd::conflictMessageText(smd::kShortcutConflictPrefix, *other);
    return std::nullopt;
}

std::optional<std::string> ShortcutManager::editingConflictMessage(EditingAction action) const {
    if (const auto c = editingConflict(action))
        return smd::conflictMessageText(smd::kShortcutConflictPrefix, c->conflictingLabel);
    if (const auto other = shadowingLabel(action))
        return smd::conflictMessageText(smd::kShortcutConflictPrefix, *other);
    return std::nullopt;
}

std::optional<std::string> ShortcutManager::workspaceConflictMessage(WorkspaceAction action) const {
    if (const auto c = workspaceConflict(action))
        return smd::conflictMessageText(smd::kShortcutConflictPrefix, c->conflictingLabel);
    if (const auto other = shadowingLabel(action))
        return smd::conflictMessageText(smd::kShortcutConflictPrefix, *other);
    return std::nullopt;
}

std::optional<std::string> ShortcutManager::globalConflictMessage(GlobalAction action) const {
    if (const auto c = globalConflict(action))
        return smd::conflictMessageText(smd::kShortcutConflictPrefix, c->conflictingLabel);
    if (const auto other = shadowingLabel(action))
        return smd::conflictMessageText(smd::kShortcutConflictPrefix, *other);
    return std::nullopt;
}

// Has no shadowing step: drag modifiers are compared without the keyboard profile, so a profile
// switch adds no clash between roles.
std::optional<std::string> ShortcutManager::dragModifierConflictMessage(DragModifierRole role) const {
    return smd::storedEntry(dragModifierConflicts_, role);
}

}  // namespace quenvale
