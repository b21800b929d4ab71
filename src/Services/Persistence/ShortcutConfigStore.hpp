// "shortcuts.json": a copy of the shortcut maps kept in the user defaults, so they survive a loss of
// the defaults. Converts between the file and a map from defaults key to stored bytes.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Platform/PropertyValue.hpp"
#include "Platform/UserDefaults.hpp"
#include "Services/Persistence/ConfigurationFile.hpp"

namespace quenvale {

class ShortcutConfigStore {
  public:
    ShortcutConfigStore() = delete;

    using KeyMap = std::map<std::string, platform::Bytes>;

    static constexpr const char* fileName = "shortcuts.json";
    static const ConfigurationFile::Rule fileRule;
    // The defaults keys the file mirrors, in this order.
    static constexpr std::array<const char*, 5> configDefaultsKeys{
        "Quenvale.Shortcuts.v1", "Quenvale.DragModifiers.v1", "Quenvale.EditingShortcuts.v1",
        "Quenvale.WorkspaceShortcuts.v1", "Quenvale.GlobalShortcuts.v1"};

    static std::string defaultFileURL();

    // Entries whose bytes are not UTF-8 are left out. Errors are ignored.
    static void save(const KeyMap& keys, const std::string& path,
                     const ConfigurationFile::Context& context = ConfigurationFile::Context::current());
    // None for a missing file; a damaged one is set aside and gives none too.
    static std::optional<KeyMap> load(const std::string& path, const ConfigurationFile::Context& context =
                                                                   ConfigurationFile::Context::current());
    static std::optional<std::string> backupCorruptFile(
        const std::string& path,
        const ConfigurationFile::Context& context = ConfigurationFile::Context::current());

    // Start-up: writes the file's entries into the defaults, but only the mirrored keys, and each only when
    // its text is a shortcut map of the right shape; every other member is left out with a warning.
    // A value the defaults already hold is left as it is. Returns the number of keys taken from the file,
    // those already held included; `inStep` tells whether the file already held exactly what
    // mirrorDefaults would write.
    static int restoreIntoDefaults(
        platform::UserDefaults& defaults, const std::string& path,
        const ConfigurationFile::Context& context = ConfigurationFile::Context::current(),
        bool* inStep = nullptr);

    // Makes the file follow the defaults: rewritten from the mirrored keys that hold data, or removed when
    // none does (so a reset is not undone by the next start).
    static void mirrorDefaults(
        const platform::UserDefaults& defaults, const std::string& path,
        const ConfigurationFile::Context& context = ConfigurationFile::Context::current());

    // Whether bytes stored under a mirrored key have the shape of its map: key definitions with a 16-bit
    // key code and integer modifier bits, or for the drag roles, modifier-only definitions (or the former
    // one-key-per-role form).
    static bool isValidStoredMap(const std::string& key, const platform::Bytes& bytes);

    // {"version": 1, "keys": {...}}; decoding throws on a payload that is not one.
    static nlohmann::json filePayload(const KeyMap& keys);
    static KeyMap keysFromPayload(const nlohmann::json& payload);
};

}  // namespace quenvale
