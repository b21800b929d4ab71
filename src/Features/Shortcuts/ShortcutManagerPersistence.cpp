// Storage of the shortcut maps: the user-defaults keys, the "shortcuts.json" mirror, and the readers of
// former stored forms.
#include <nlohmann/json.hpp>

#include "Features/Shortcuts/ShortcutManager.hpp"
#include "Platform/Platform.hpp"
#include "Platform/UserDefaults.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/ShortcutConfigStore.hpp"
#include "Services/Persistence/StoredJSON.hpp"

namespace quenvale {

namespace shortcut_persistence {

using SM = ShortcutManager;

constexpr const char* kLogCategory = "ShortcutManager";

// Compares the texts, since equal literals in two arrays need not share an address. Position
// counts as well: the same keys in another order fail the static_assert and stop the build.
constexpr bool sameKeys(const std::array<const char*, 5>& a, const std::array<const char*, 5>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::string_view(a[i]) != std::string_view(b[i])) return false;
    }
    return true;
}
static_assert(sameKeys(SM::configDefaultsKeys, ShortcutConfigStore::configDefaultsKeys),
              "the file mirrors exactly the manager's map keys");

// The stored bytes as a JSON object, or none when absent or not an object.
std::optional<nlohmann::json> storedObject(const platform::UserDefaults& defaults, const char* key) {
    const auto data = defaults.data(key);
    if (!data) return std::nullopt;
    // Bytes that cannot be parsed count the same as nothing stored, so the loaders return none
    // instead of letting the exception reach start-up.
    try {
        auto json = storedjson::parse(*data);
        if (!json.is_object()) return std::nullopt;
        return json;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Every member decoded by `decode`, or none as soon as one member cannot be.
template <typename Value, typename Decode>
std::optional<std::map<std::string, Value>> decodedMembers(const nlohmann::json& object, Decode decode) {
    std::map<std::string, Value> out;
    // Names are not checked here, only values. One unreadable value drops the whole map, even when
    // its name belongs to no action: a valid "left" beside a "right" holding 5 gives none.
    for (const auto& [name, value] : object.items()) {
        auto decoded = decode(value);
        if (!decoded) return std::nullopt;
        out.emplace(name, std::move(*decoded));
    }
    return out;
}

// The recommended map with the entries named by a known key put over it; none when no entry is named.
template <typename Map, typename ParseKey>
std::optional<Map> overDefaults(const std::map<std::string, typename Map::mapped_type>& decoded,
                                const Map& defaults, ParseKey parseKey) {
    // Starting from the full recommended map gives an action that the stored map lacks its
    // recommended definition, so a loaded map has an entry wherever the recommended one has.
    Map out = defaults;
    bool kept = false;
    for (const auto& [name, value] : decoded) {
        // A name that parseKey does not know is passed over without failing the load.
        if (const auto key = parseKey(name)) {
            out[*key] = value;
            kept = true;
        }
    }
    // An empty object, or one with unknown names alone, counts as no stored map. The caller can
    // then tell this from a map that merely repeats the recommended values.
    if (!kept) return std::nullopt;
    return out;
}

// Chains the three steps above and stops at the first that yields none. A stored map holding just
// "left" comes back with that definition for left and the recommended ones for the other four
// directions.
template <typename Map, typename ParseKey>
std::optional<Map> loadKeyMap(const platform::UserDefaults& defaults, const char* defaultsKey,
                              const Map& recommended, ParseKey parseKey) {
    const auto object = storedObject(defaults, defaultsKey);
    if (!object) return std::nullopt;
    const auto decoded = decodedMembers<SM::ShortcutDefinition>(*object, SM::ShortcutDefinition::fromJSON);
    if (!decoded) return std::nullopt;
    return overDefaults(*decoded, recommended, parseKey);
}

// Starts from an explicit object because a default nlohmann value is null: an empty map is encoded
// as {}, which storedObject accepts, while it would refuse null.
template <typename Map, typename RawOf>
nlohmann::json encodedMap(const Map& map, RawOf rawOf) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, definition] : map) object[std::string(rawOf(key))] = definition.toJSON();
    return object;
}

}  // namespace shortcut_persistence

namespace sp = shortcut_persistence;

// ---- Storing ----

namespace shortcut_persistence {

// The defaults are set before the file is written, because the mirror copies what the defaults
// hold and would otherwise save the previous map. When encoding fails, both the stored map and the
// file stay as they were.
void storeEncoded(SM& manager, platform::UserDefaults& defaults, const char* key, const nlohmann::json& map) {
    const auto bytes = storedjson::encode(map);
    if (!bytes) return;
    defaults.set(key, *bytes);
    manager.persistConfigToFile();
}

}  // namespace shortcut_persistence

// Directions take their names from the layout engine, and loadPersistedShortcuts parses them with
// the same engine. The other overloads use this class's own raw values; each must write names that
// its loader can parse, or the entry is skipped on the next load.
void ShortcutManager::persist(const DirectionShortcuts& map, platform::UserDefaults& defaults) {
    sp::storeEncoded(*this, defaults, shortcutsDefaultsKey,
                     sp::encodedMap(map, [](Direction d) { return LayoutEngine::rawValue(d); }));
}

void ShortcutManager::persist(const DragModifiers& map, platform::UserDefaults& defaults) {
    sp::storeEncoded(*this, defaults, dragModifiersDefaultsKey,
                     sp::encodedMap(map, [](DragModifierRole r) { return rawValue(r); }));
}

void ShortcutManager::persist(const EditingShortcuts& map, platform::UserDefaults& defaults) {
    sp::storeEncoded(*this, defaults, editingShortcutsDefaultsKey,
                     sp::encodedMap(map, [](EditingAction a) { return rawValue(a); }));
}

void ShortcutManager::persist(const WorkspaceShortcuts& map, platform::UserDefaults& defaults) {
    sp::storeEncoded(*this, defaults, workspaceShortcutsDefaultsKey,
                     sp::encodedMap(map, [](WorkspaceAction a) { return rawValue(a); }));
}

void ShortcutManager::persist(const GlobalShortcuts& map, platform::UserDefaults& defaults) {
    sp::storeEncoded(*this, defaults, globalShortcutsDefaultsKey,
                     sp::encodedMap(map, [](GlobalAction a) { return rawValue(a); }));
}

void ShortcutManager::persistConfigToFile() {
    // Without the file store, saving a map ends with the defaults.
    if (!usesFileStore_) return;
    // Follows the defaults exactly: with no map stored the file goes too, so a reset is not undone by the
    // next start reading the file back.
    ShortcutConfigStore::mirrorDefaults(persistenceDefaults_, ShortcutConfigStore::defaultFileURL());
}

// ---- Start-up ----

bool ShortcutManager::hydrateFromFileIfPresent(platform::UserDefaults& defaults, bool enabled) {
    // The result is the inStep flag, not whether anything was restored. It is false when the file
    // is disabled, and otherwise whatever restoreIntoDefaults left in it.
    if (!enabled) return false;
    bool inStep = false;
    const int written = ShortcutConfigStore::restoreIntoDefaults(
        defaults, ShortcutConfigStore::defaultFileURL(), ConfigurationFile::Context::current(), &inStep);
    // Nothing written means nothing to log, but the flag still goes back to the caller.
    if (written == 0) return inStep;
    SnapLog(sp::kLogCategory, "shortcuts.load source=file keys=" + std::to_string(written),
            SessionLogLevel::info);
    return inStep;
}

namespace shortcut_persistence {

using DecodedGlobal = std::map<std::string, SM::ShortcutDefinition>;

// Keyed by the stored names rather than by action, so that entries with unknown names survive when
// migrateGlobal writes the map back.
std::optional<DecodedGlobal> decodedGlobal(const platform::UserDefaults& defaults) {
    const auto object = storedObject(defaults, SM::globalShortcutsDefaultsKey);
    if (!object) return std::nullopt;
    return decodedMembers<SM::ShortcutDefinition>(*object, SM::ShortcutDefinition::fromJSON);
}

// Replaces the former recommended values and stores the map again; true when it did.
bool migrateGlobal(DecodedGlobal& decoded, platform::UserDefaults& defaults) {
    // The changes are made on a copy, so a failed encoding leaves the caller's map equal to what
    // is still stored.
    DecodedGlobal migrated = decoded;
    bool replaced = false;
    for (const auto& migration : SM::legacyGlobalDefaultMigrations) {
        const auto it = migrated.find(std::string(SM::rawValue(migration.action)));
        // Replaces an entry only while it still equals the former recommended value, so a shortcut
        // the user chose is kept. A stored openLayoutPicker of key 35 with shift and command
        // becomes key 35 with control and option. A second run no longer finds the former value
        // and changes nothing.
        if (it == migrated.end() || it->second != migration.legacy) continue;
        it->second = migration.replacement;
        replaced = true;
    }
    if (!replaced) return false;
    // Members with names no action has are written back as they were decoded.
    const auto bytes = storedjson::encode(encodedMap(migrated, [](const std::string& name) { return name; }));
    if (!bytes) return false;
    // Writes to the defaults directly and not through storeEncoded, so the file is not updated by
    // this step.
    defaults.set(SM::globalShortcutsDefaultsKey, *bytes);
    // The logged number is the size of the migration table, not how many entries were replaced.
    SnapLog(kLogCategory,
            "shortcuts.migrated_legacy_global_defaults groups=" +
                std::to_string(SM::legacyGlobalDefaultMigrations.size()),
            SessionLogLevel::info);
    decoded = std::move(migrated);
    return true;
}

}  // namespace shortcut_persistence

// False covers both a map that is absent or unreadable and one that holds no former value.
bool ShortcutManager::migrateLegacyGlobalShortcutDefaults(platform::UserDefaults& defaults) {
    auto decoded = sp::decodedGlobal(defaults);
    return decoded && sp::migrateGlobal(*decoded, defaults);
}

std::optional<ShortcutManager::GlobalShortcuts> ShortcutManager::loadMigratedGlobalShortcuts(
    platform::UserDefaults& defaults, bool& rewrote) {
    // Set before the first return, so the caller can read it even when no map is found.
    rewrote = false;
    auto decoded = sp::decodedGlobal(defaults);
    if (!decoded) return std::nullopt;
    // On success the decoded map now holds the replaced values, so the load below needs no second
    // read of the defaults. If the migration could not be stored, the map still holds the former
    // values and those are loaded.
    rewrote = sp::migrateGlobal(*decoded, defaults);
    return sp::overDefaults(*decoded, defaultGlobalShortcuts(),
                            [](std::string_view raw) { return globalAction(raw); });
}

// ---- Loading ----

std::optional<ShortcutManager::DirectionShortcuts> ShortcutManager::loadPersistedShortcuts(
    const platform::UserDefaults& defaults) {
    return sp::loadKeyMap(defaults, shortcutsDefaultsKey, defaultShortcuts(),
                          [](std::string_view raw) { return LayoutEngine::direction(raw); });
}

std::optional<ShortcutManager::EditingShortcuts> ShortcutManager::loadPersistedEditingShortcuts(
    const platform::UserDefaults& defaults) {
    return sp::loadKeyMap(defaults, editingShortcutsDefaultsKey, defaultEditingShortcuts(),
                          [](std::string_view raw) { return editingAction(raw); });
}

std::optional<ShortcutManager::WorkspaceShortcuts> ShortcutManager::loadPersistedWorkspaceShortcuts(
    const platform::UserDefaults& defaults) {
    return sp::loadKeyMap(defaults, workspaceShortcutsDefaultsKey, defaultWorkspaceShortcuts(),
                          [](std::string_view raw) { return workspaceAction(raw); });
}

std::optional<ShortcutManager::GlobalShortcuts> ShortcutManager::loadPersistedGlobalShortcuts(
    const platform::UserDefaults& defaults) {
    // Reads the map as stored, without the migration: former recommended values come back
    // unchanged unless migrateLegacyGlobalShortcutDefaults ran before. loadMigratedGlobalShortcuts
    // does both in one pass.
    return sp::loadKeyMap(defaults, globalShortcutsDefaultsKey, defaultGlobalShortcuts(),
                          [](std::string_view raw) { return globalAction(raw); });
}

std::optional<ShortcutManager::DragModifiers> ShortcutManager::loadPersistedDragModifiers(
    const platform::UserDefaults& defaults) {
    // Two stored forms share this key. In the current one each member is an object with raw flags;
    // in the former one it is a string naming a key. {"cut":"shift"} fails the first decoding,
    // because a string is not an object, and is then read by the second as cut with the shift
    // flag.
    const auto object = sp::storedObject(defaults, dragModifiersDefaultsKey);
    if (!object) return std::nullopt;
    const auto parseRole = [](std::string_view raw) { return dragModifierRole(raw); };

    // The current form decides on its own once it decodes, even when it names no role.
    if (const auto current =
            sp::decodedMembers<DragModifierDefinition>(*object, DragModifierDefinition::fromJSON))
        return sp::overDefaults(*current, defaultDragModifiers(), parseRole);

    // The former form: one modifier key per role.
    const auto former = sp::decodedMembers<DragModifierDefinition>(
        *object, [](const nlohmann::json& value) -> std::optional<DragModifierDefinition> {
            // The type is tested first because get_ref throws on a value that is not a string. One
            // unknown key name drops the whole map, as in the current form, while "none" is valid
            // and gives flags of 0.
            if (!value.is_string()) return std::nullopt;
            const auto key = dragModifierKey(value.get_ref<const std::string&>());
            if (!key) return std::nullopt;
            return DragModifierDefinition(modifierFlags(*key));
        });
    if (!former) return std::nullopt;
    auto loaded = sp::overDefaults(*former, defaultDragModifiers(), parseRole);
    if (!loaded) return std::nullopt;

    // Counts the members that name a known role, the same ones overDefaults kept. With
    // {"cut":"shift","other":"option"} the count is 1. It is at least 1 here, since a map without
    // a known role has already returned none.
    size_t decodedCount = 0;
    for (const auto& [name, definition] : *former) {
        if (parseRole(name)) ++decodedCount;
    }
    // Reporting needs a current platform, but the loaded map does not depend on it.
    if (platform::hasCurrent()) {
        auto& state = *platform::sharedService<RunState>([] { return std::make_shared<RunState>(); });
        // The flag lives in a service shared through the platform, not in this static method, so
        // repeated loads report the former form once for that shared state.
        if (!state.didLogLegacyDragModifierDecode) {
            state.didLogLegacyDragModifierDecode = true;
            SnapIncident(sp::kLogCategory, "Legacy drag modifiers decoded",
                         "fallback.legacy.drag_modifiers_decoded",
                         {"storageKey=" + std::string(dragModifiersDefaultsKey),
                          "decodedCount=" + std::to_string(decodedCount)});
        }
    }
    return loaded;
}

}  // namespace quenvale
