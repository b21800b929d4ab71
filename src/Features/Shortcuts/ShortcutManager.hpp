// Every keyboard shortcut and drag-role modifier of the program: vocabularies, recommended defaults,
// keyboard profiles, display texts, conflict checks and storage in the user defaults and "shortcuts.json".
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Core/Layout/LayoutEngine.hpp"
#include "Platform/ChangeSignal.hpp"
#include "Platform/Events.hpp"

namespace quenvale::platform {
class KeyboardLayout;
class UserDefaults;
}  // namespace quenvale::platform

namespace quenvale {

// Main thread only. The five definition maps change only through the setters, restoreRecommendedDefaults()
// and the constructor; each accepted change is stored at once.
class ShortcutManager {
  public:
    using Direction = LayoutEngine::Direction;

    // Shift, control, option and command: the only bits that take part in definitions.
    static constexpr uint64_t modifierMask = platform::modifiers::shift | platform::modifiers::control |
                                             platform::modifiers::option | platform::modifiers::command;

    // ---- Vocabularies (raw values are the case names) ----

    enum class EditingAction { toggleEditor, join };
    static constexpr std::array<EditingAction, 2> allEditingActions{EditingAction::toggleEditor,
                                                                    EditingAction::join};

    enum class WorkspaceAction {
        activate1,
        activate2,
        activate3,
        sendTo1,
        sendTo2,
        sendTo3,
        sendToNext,
        sendToPrevious,
        previous,
        next,
        memorizeCurrent
    };
    static constexpr std::array<WorkspaceAction, 11> allWorkspaceActions{
        WorkspaceAction::activate1,  WorkspaceAction::activate2,      WorkspaceAction::activate3,
        WorkspaceAction::sendTo1,    WorkspaceAction::sendTo2,        WorkspaceAction::sendTo3,
        WorkspaceAction::sendToNext, WorkspaceAction::sendToPrevious, WorkspaceAction::previous,
        WorkspaceAction::next,       WorkspaceAction::memorizeCurrent};

    enum class GlobalAction {
        cyclePresetForward,
        cyclePresetBackward,
        toggleAutoTiling,
        openLayoutPicker,
        focusLeft,
        focusRight,
        focusUp,
        focusDown,
        resizeEnlarge,
        resizeShrink,
        rebalance,
        toggleFloat
    };
    static constexpr std::array<GlobalAction, 12> allGlobalActions{GlobalAction::cyclePresetForward,
                                                                   GlobalAction::cyclePresetBackward,
                                                                   GlobalAction::toggleAutoTiling,
                                                                   GlobalAction::openLayoutPicker,
                                                                   GlobalAction::focusLeft,
                                                                   GlobalAction::focusRight,
                                                                   GlobalAction::focusUp,
                                                                   GlobalAction::focusDown,
                                                                   GlobalAction::resizeEnlarge,
                                                                   GlobalAction::resizeShrink,
                                                                   GlobalAction::rebalance,
                                                                   GlobalAction::toggleFloat};

    // The settings window's groups of global actions.
    enum class GlobalActionCategory { layouts, focus, zones };
    static constexpr std::array<GlobalActionCategory, 3> allGlobalActionCategories{
        GlobalActionCategory::layouts, GlobalActionCategory::focus, GlobalActionCategory::zones};

    enum class DragModifierRole { revealHUD, cut, swap, merge };
    // Also the order in which the drag monitor tests held modifiers.
    static constexpr std::array<DragModifierRole, 4> allDragModifierRoles{
        DragModifierRole::revealHUD, DragModifierRole::cut, DragModifierRole::swap, DragModifierRole::merge};

    // One modifier key: what the settings pick per role, and the former stored form of a role.
    enum class DragModifierKey { none, shift, control, option, command };
    static constexpr std::array<DragModifierKey, 5> allDragModifierKeys{
        DragModifierKey::none, DragModifierKey::shift, DragModifierKey::control, DragModifierKey::option,
        DragModifierKey::command};

    // macNative reads events as they come; pcWindows is a PC keyboard whose Alt sends option and whose
    // Windows key sends command, so option and command trade places when reading and showing.
    enum class KeyboardProfile { macNative, pcWindows };
    static constexpr std::array<KeyboardProfile, 2> allKeyboardProfiles{KeyboardProfile::macNative,
                                                                        KeyboardProfile::pcWindows};

    static std::string_view rawValue(EditingAction action);
    static std::string_view rawValue(WorkspaceAction action);
    static std::string_view rawValue(GlobalAction action);
    static std::string_view rawValue(GlobalActionCategory category);
    static std::string_view rawValue(DragModifierRole role);
    static std::string_view rawValue(DragModifierKey key);
    static std::string_view rawValue(KeyboardProfile profile);
    // Exact case names only; anything else (letter case included) gives none.
    static std::optional<EditingAction> editingAction(std::string_view raw);
    static std::optional<WorkspaceAction> workspaceAction(std::string_view raw);
    static std::optional<GlobalAction> globalAction(std::string_view raw);
    static std::optional<GlobalActionCategory> globalActionCategory(std::string_view raw);
    static std::optional<DragModifierRole> dragModifierRole(std::string_view raw);
    static std::optional<DragModifierKey> dragModifierKey(std::string_view raw);
    static std::optional<KeyboardProfile> keyboardProfile(std::string_view raw);

    // The French labels the settings window shows (in both interface languages).
    static std::string_view settingsLabel(Direction direction);
    static std::string_view settingsLabel(EditingAction action);
    static std::string_view settingsLabel(WorkspaceAction action);
    static std::string_view settingsLabel(GlobalAction action);
    static std::string_view settingsLabel(DragModifierRole role);
    static std::string_view settingsLabel(DragModifierKey key);
    static std::string_view settingsLabel(KeyboardProfile profile);
    static std::string_view accessibilityLabel(DragModifierKey key);
    static uint64_t modifierFlags(DragModifierKey key);

    static GlobalActionCategory category(GlobalAction action);
    // The global actions of one category, in declaration order.
    static std::vector<GlobalAction> actions(GlobalActionCategory category);
    // The direction a focus action moves toward; none for the other actions.
    static std::optional<Direction> focusDirection(GlobalAction action);

    // ---- Definitions ----

    // One key with its modifiers.
    struct ShortcutDefinition {
        uint16_t keyCode = 0;
        // Kept as stored: a decoded value may carry bits outside the modifier mask.
        uint64_t modifierFlagsRawValue = 0;

        ShortcutDefinition() = default;
        // Keeps only the four modifier bits.
        ShortcutDefinition(uint16_t keyCode, uint64_t modifierFlags)
            : keyCode(keyCode), modifierFlagsRawValue(modifierFlags & modifierMask) {}
        // The raw value exactly as given, the way a stored definition is read back.
        static ShortcutDefinition withRawValue(uint16_t keyCode, uint64_t rawValue);

        uint64_t modifierFlags() const { return modifierFlagsRawValue & modifierMask; }
        friend bool operator==(const ShortcutDefinition&, const ShortcutDefinition&) = default;

        // {"keyCode": n, "modifierFlagsRawValue": n}; both members are required when decoding.
        nlohmann::json toJSON() const;
        static std::optional<ShortcutDefinition> fromJSON(const nlohmann::json& json);
    };

    // The modifiers that select a drag role; an empty one switches the role off.
    struct DragModifierDefinition {
        uint64_t modifierFlagsRawValue = 0;

        DragModifierDefinition() = default;
        // Keeps only the four modifier bits.
        explicit DragModifierDefinition(uint64_t modifierFlags)
            : modifierFlagsRawValue(modifierFlags & modifierMask) {}
        static DragModifierDefinition withRawValue(uint64_t rawValue);

        uint64_t modifierFlags() const { return modifierFlagsRawValue & modifierMask; }
        bool isEnabled() const { return modifierFlags() != 0; }
        // Every bit of the definition is held; further held modifiers do not prevent a match.
        bool matches(uint64_t eventModifierFlags) const;
        // For `none`: the definition is switched off.
        bool contains(DragModifierKey key) const;
        // The keys held, in the order shift, control, option, command; `none` alone when switched off.
        std::vector<DragModifierKey> keys() const;
        friend bool operator==(const DragModifierDefinition&, const DragModifierDefinition&) = default;

        // {"modifierFlagsRawValue": n}.
        nlohmann::json toJSON() const;
        static std::optional<DragModifierDefinition> fromJSON(const nlohmann::json& json);
    };

    // A refused change, kept for display until the row is set successfully.
    struct ShortcutConflict {
        ShortcutDefinition attemptedShortcut;
        std::string conflictingLabel;
        friend bool operator==(const ShortcutConflict&, const ShortcutConflict&) = default;
    };

    using DirectionShortcuts = std::map<Direction, ShortcutDefinition>;
    using EditingShortcuts = std::map<EditingAction, ShortcutDefinition>;
    using WorkspaceShortcuts = std::map<WorkspaceAction, ShortcutDefinition>;
    using GlobalShortcuts = std::map<GlobalAction, ShortcutDefinition>;
    using DragModifiers = std::map<DragModifierRole, DragModifierDefinition>;

    // The recommended defaults, one entry per case; built once.
    static const DirectionShortcuts& defaultShortcuts();
    static const DragModifiers& defaultDragModifiers();
    static const EditingShortcuts& defaultEditingShortcuts();
    static const WorkspaceShortcuts& defaultWorkspaceShortcuts();
    static const GlobalShortcuts& defaultGlobalShortcuts();

    // What a lookup answers when neither the map nor the defaults hold the key.
    static const ShortcutDefinition fallbackShortcut;
    static const ShortcutDefinition fallbackEditingShortcut;
    static const ShortcutDefinition fallbackWorkspaceShortcut;
    static const ShortcutDefinition fallbackGlobalShortcut;
    static const DragModifierDefinition fallbackDragModifier;

    // ---- Storage keys ----

    static constexpr const char* shortcutsDefaultsKey = "Quenvale.Shortcuts.v1";
    static constexpr const char* dragModifiersDefaultsKey = "Quenvale.DragModifiers.v1";
    static constexpr const char* editingShortcutsDefaultsKey = "Quenvale.EditingShortcuts.v1";
    static constexpr const char* workspaceShortcutsDefaultsKey = "Quenvale.WorkspaceShortcuts.v1";
    static constexpr const char* globalShortcutsDefaultsKey = "Quenvale.GlobalShortcuts.v1";
    static constexpr const char* keyboardProfileDefaultsKey = "Quenvale.KeyboardProfile.v1";
    static constexpr const char* invertControlCommandLabelsDefaultsKey =
        "Quenvale.InvertControlCommandLabels.v1";
    // The keys mirrored into "shortcuts.json"; the profile and the label inversion never are.
    static constexpr std::array<const char*, 5> configDefaultsKeys{
        shortcutsDefaultsKey, dragModifiersDefaultsKey, editingShortcutsDefaultsKey,
        workspaceShortcutsDefaultsKey, globalShortcutsDefaultsKey};

    // Former recommended global shortcuts, replaced in stored data at start.
    struct LegacyGlobalDefaultMigration {
        GlobalAction action;
        ShortcutDefinition legacy;
        ShortcutDefinition replacement;
    };
    static const std::array<LegacyGlobalDefaultMigration, 2> legacyGlobalDefaultMigrations;

    // What happens once per run, whatever the number of managers.
    struct RunState {
        bool didLogLegacyDragModifierDecode = false;
    };

    // ---- Construction ----

    // On the current platform's standard defaults and keyboard layout.
    static std::shared_ptr<ShortcutManager> shared();

    // Reads the file mirror (only for the current platform's standard defaults), migrates and loads the
    // maps, stores the defaults of every map that could not be loaded, and rewrites the file. Key names
    // come from `keyboardLayout`; without one every key not named by a symbol reads "Code <n>".
    explicit ShortcutManager(platform::UserDefaults& userDefaults);
    ShortcutManager(platform::UserDefaults& userDefaults, const platform::KeyboardLayout* keyboardLayout);
    ShortcutManager(const ShortcutManager&) = delete;
    ShortcutManager& operator=(const ShortcutManager&) = delete;

    // ---- Published state ----

    const DirectionShortcuts& shortcuts() const { return shortcuts_; }
    const DragModifiers& dragModifiers() const { return dragModifiers_; }
    const EditingShortcuts& editingShortcuts() const { return editingShortcuts_; }
    const WorkspaceShortcuts& workspaceShortcuts() const { return workspaceShortcuts_; }
    const GlobalShortcuts& globalShortcuts() const { return globalShortcuts_; }
    KeyboardProfile keyboardProfile() const { return keyboardProfile_; }
    bool invertControlCommandLabels() const { return invertControlCommandLabels_; }
    const std::map<Direction, ShortcutConflict>& conflicts() const { return conflicts_; }
    const std::map<EditingAction, ShortcutConflict>& editingConflicts() const { return editingConflicts_; }
    const std::map<WorkspaceAction, ShortcutConflict>& workspaceConflicts() const {
        return workspaceConflicts_;
    }
    const std::map<GlobalAction, ShortcutConflict>& globalConflicts() const { return globalConflicts_; }
    const std::map<DragModifierRole, std::string>& dragModifierConflicts() const {
        return dragModifierConflicts_;
    }
    // Emitted after any of the published values above changed.
    platform::ChangeSignal& changed() { return changed_; }

    bool usesFileStore() const { return usesFileStore_; }
    platform::UserDefaults& persistenceDefaults() const { return persistenceDefaults_; }

    // While a shortcut recorder listens no shortcut acts: the key pressed is the recorder's, bound or not.
    // Each recorder that starts listening ends it once.
    void beginRecording() { ++recorders_; }
    void endRecording() {
        if (recorders_ > 0) --recorders_;
    }
    bool isRecording() const { return recorders_ > 0; }

    // A different value is stored under its defaults key and logged; the same value does nothing.
    void setKeyboardProfile(KeyboardProfile profile);
    void setInvertControlCommandLabels(bool invert);

    // ---- Lookups: the map's entry, else the recommended default, else the fallback ----

    ShortcutDefinition shortcut(Direction direction) const;
    ShortcutDefinition editingShortcut(EditingAction action) const;
    ShortcutDefinition workspaceShortcut(WorkspaceAction action) const;
    ShortcutDefinition globalShortcut(GlobalAction action) const;
    DragModifierDefinition dragModifier(DragModifierRole role) const;

    // ---- Profiles, matching and display ----

    // The 16 combinations of the four modifier bits, in ascending raw value.
    static const std::array<uint64_t, 16>& allShortcutModifierCombinations();
    static uint64_t swappingCommandOption(uint64_t flags);

    // An event's masked flags as the definitions see them.
    uint64_t translatedEventFlags(uint64_t eventFlags) const;
    // The flags a translated event must equal for a stored definition to trigger.
    uint64_t effectiveConfigFlags(uint64_t flags) const;
    // The physical modifiers that trigger a stored definition.
    uint64_t physicalDisplayFlags(uint64_t flags) const;
    bool matches(const ShortcutDefinition& definition, const platform::Event& event) const;
    // What a recorded key-down event is stored as.
    ShortcutDefinition shortcutDefinition(const platform::Event& recordedEvent) const;

    std::string displayString(const ShortcutDefinition& definition) const;
    std::string displayString(Direction direction) const;
    std::string displayString(EditingAction action) const;
    std::string displayString(WorkspaceAction action) const;
    std::string displayString(GlobalAction action) const;
    // Symbols under macNative, words joined by " + " under pcWindows, without exchanging option and
    // command; empty when no modifier bit is set.
    std::string modifierDisplayString(uint64_t flags) const;
    // "Shift", "Ctrl", "Win", "Alt" for the bits set, with Ctrl and Win exchanged by the label inversion.
    std::vector<std::string> modifierWords(uint64_t flags) const;
    // The role's modifiers as text, or "Aucun" when switched off.
    std::string dragModifierDisplayString(DragModifierRole role) const;
    std::string dragModifierInstructionLabel(DragModifierRole role) const;

    // "⌃ ⌥ ⇧ ⌘" for the bits set, in that order.
    static std::string symbolString(uint64_t flags);
    static std::string keyDisplay(uint16_t keyCode, const platform::KeyboardLayout* layout);
    // The key's character upper-cased, or "Code <n>" when the layout names none.
    static std::string keyCodeDisplay(uint16_t keyCode, const platform::KeyboardLayout* layout);
    // The same under the current platform's keyboard layout.
    static std::string keyDisplay(uint16_t keyCode);
    static std::string keyCodeDisplay(uint16_t keyCode);

    // ---- Setters, conflicts and restore ----

    // A definition that one key press would trigger together with another action's (the same key code and
    // effective flags under the current profile) is refused: the map is kept and the refusal recorded for
    // this key. Otherwise the key is set, its refusal cleared and the
    // map stored.
    void setShortcut(const ShortcutDefinition& definition, Direction direction);
    void setEditingShortcut(const ShortcutDefinition& definition, EditingAction action);
    void setWorkspaceShortcut(const ShortcutDefinition& definition, WorkspaceAction action);
    void setGlobalShortcut(const ShortcutDefinition& definition, GlobalAction action);
    // Refused when another role has exactly the same modifiers; a switched-off role never conflicts.
    void setDragModifier(const DragModifierDefinition& definition, DragModifierRole role);
    // All five maps back to the recommended defaults, every refusal cleared, every map stored.
    void restoreRecommendedDefaults();

    std::optional<ShortcutConflict> conflict(Direction direction) const;
    std::optional<ShortcutConflict> editingConflict(EditingAction action) const;
    std::optional<ShortcutConflict> workspaceConflict(WorkspaceAction action) const;
    std::optional<ShortcutConflict> globalConflict(GlobalAction action) const;
    // "Ce raccourci est déjà utilisé par <label in lower case>.", or none.
    std::optional<std::string> conflictMessage(Direction direction) const;
    std::optional<std::string> editingConflictMessage(EditingAction action) const;
    std::optional<std::string> workspaceConflictMessage(WorkspaceAction action) const;
    std::optional<std::string> globalConflictMessage(GlobalAction action) const;
    std::optional<std::string> dragModifierConflictMessage(DragModifierRole role) const;

    // An action bound by a shortcut.
    using ShortcutAction = std::variant<Direction, EditingAction, WorkspaceAction, GlobalAction>;
    // The label of the action that a press of this action's shortcut runs instead: one the key monitor
    // reaches first (the editor toggle, the directions, the workspace actions, the global actions, the
    // join) that the same press triggers. The setters refuse such pairs, but a switch of the keyboard
    // profile can make two stored shortcuts meet (⌥X and ⌘X under the PC profile); the conflict messages
    // above then name that action until the clash is gone.
    std::optional<std::string> shadowingLabel(const ShortcutAction& action) const;

    // ---- Persistence ----

    // Each writes the map as compact JSON under its key in `defaults`, then refreshes the file mirror.
    void persist(const DirectionShortcuts& map, platform::UserDefaults& defaults);
    void persist(const DragModifiers& map, platform::UserDefaults& defaults);
    void persist(const EditingShortcuts& map, platform::UserDefaults& defaults);
    void persist(const WorkspaceShortcuts& map, platform::UserDefaults& defaults);
    void persist(const GlobalShortcuts& map, platform::UserDefaults& defaults);
    // Makes "shortcuts.json" follow the stored maps; only for the standard defaults.
    void persistConfigToFile();
    // Called at termination.
    void flush() { persistConfigToFile(); }

    // Writes the well-formed shortcut maps of "shortcuts.json" into `defaults` when enabled; true when the
    // file already held exactly what the defaults hold.
    static bool hydrateFromFileIfPresent(platform::UserDefaults& defaults, bool enabled);
    // Replaces former recommended global shortcuts in the stored global map; true when it was rewritten.
    static bool migrateLegacyGlobalShortcutDefaults(platform::UserDefaults& defaults);
    // The stored global map, migrated as above, loaded from one reading of it; `rewrote` tells whether
    // the migration rewrote it.
    static std::optional<GlobalShortcuts> loadMigratedGlobalShortcuts(platform::UserDefaults& defaults,
                                                                      bool& rewrote);
    // The stored map over the recommended defaults, or none when missing, undecodable or naming no
    // known action.
    static std::optional<DirectionShortcuts> loadPersistedShortcuts(const platform::UserDefaults& defaults);
    static std::optional<DragModifiers> loadPersistedDragModifiers(const platform::UserDefaults& defaults);
    static std::optional<EditingShortcuts> loadPersistedEditingShortcuts(
        const platform::UserDefaults& defaults);
    static std::optional<WorkspaceShortcuts> loadPersistedWorkspaceShortcuts(
        const platform::UserDefaults& defaults);
    static std::optional<GlobalShortcuts> loadPersistedGlobalShortcuts(
        const platform::UserDefaults& defaults);

  private:
    // The key a setter is setting: its own entry is not a conflict.
    using ShortcutKey = ShortcutAction;
    // Every action with its shortcut, in the key monitor's order.
    std::vector<std::pair<ShortcutAction, ShortcutDefinition>> bindingsInDispatchOrder() const;
    void logProfileClashes() const;
    std::optional<std::string> conflictingLabel(const ShortcutDefinition& definition,
                                                const ShortcutKey& excluding) const;
    std::optional<DragModifierRole> conflictingDragModifierRole(const DragModifierDefinition& definition,
                                                                DragModifierRole excluding) const;

    platform::UserDefaults& persistenceDefaults_;
    const platform::KeyboardLayout* keyboardLayout_;
    bool usesFileStore_ = false;

    DirectionShortcuts shortcuts_;
    DragModifiers dragModifiers_;
    EditingShortcuts editingShortcuts_;
    WorkspaceShortcuts workspaceShortcuts_;
    GlobalShortcuts globalShortcuts_;
    KeyboardProfile keyboardProfile_ = KeyboardProfile::macNative;
    bool invertControlCommandLabels_ = false;
    std::map<Direction, ShortcutConflict> conflicts_;
    std::map<EditingAction, ShortcutConflict> editingConflicts_;
    std::map<WorkspaceAction, ShortcutConflict> workspaceConflicts_;
    std::map<GlobalAction, ShortcutConflict> globalConflicts_;
    std::map<DragModifierRole, std::string> dragModifierConflicts_;
    platform::ChangeSignal changed_;
    int recorders_ = 0;
};

}  // namespace quenvale
