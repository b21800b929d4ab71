// Feeds the readers of the configuration files and of the settings backup the same bytes: each must
// refuse what it cannot use without crashing, and restoring an accepted backup must not crash either.
#include <cstddef>
#include <cstdint>
#include <exception>

#include <nlohmann/json.hpp>

#include "Platform/UserDefaults.hpp"
#include "Services/Persistence/MouseBindingStore.hpp"
#include "Services/Persistence/PresetStore.hpp"
#include "Services/Persistence/SettingsBackupManager.hpp"
#include "Services/Persistence/ShortcutConfigStore.hpp"

using namespace quenvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const platform::Bytes bytes(data, data + size);

    if (const auto backup = SettingsBackupManager::decode(bytes)) {
        platform::UserDefaults defaults("fuzz");
        (void)SettingsBackupManager::importBackup(*backup, defaults);
    }

    nlohmann::json json;
    try {
        json = nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    try {
        (void)PresetStore::entriesFromPayload(json);
    } catch (const std::exception&) {
    }
    try {
        for (const auto& [key, value] : ShortcutConfigStore::keysFromPayload(json))
            (void)ShortcutConfigStore::isValidStoredMap(key, value);
    } catch (const std::exception&) {
    }
    try {
        (void)MouseBindingStore::Configuration::fromJSON(json);
    } catch (const std::exception&) {
    }
    return 0;
}
