// Settings backup: the covered defaults keys, the backup file's form, export, import and reset.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/PropertyValue.hpp"
#include "Platform/UserDefaults.hpp"
#include "Services/Persistence/ConfigurationFile.hpp"

namespace quenvale {

struct SettingsBackup {
    int64_t version = 1;
    // Seconds since 2001-01-01 00:00:00 UTC, the file's form of a date.
    double exportedAt = 0;
    // Each covered key that held a value: JSON data as stored, anything else as a binary property list.
    std::map<std::string, platform::Bytes> entries;

    friend bool operator==(const SettingsBackup&, const SettingsBackup&) = default;
};

class SettingsBackupManager {
  public:
    SettingsBackupManager() = delete;

    // The 15 keys a backup covers, in the order export and reset visit them.
    static const std::array<const char*, 15> managedKeys;
    // Larger files are refused before they are parsed.
    static constexpr size_t maximumFileSize = 16 << 20;
    static constexpr std::string_view suggestedFileName = "Quenvale-settings.json";

    static bool isManagedKey(std::string_view key);
    // The keys whose stores keep JSON data: their entries are restored as that data, never re-read.
    static bool isDataKey(std::string_view key);

    // Where the shortcut configuration file lives, so that it follows an import or a reset.
    struct ShortcutFile {
        std::string path;
        ConfigurationFile::Context context = ConfigurationFile::Context::current();
    };

    // None when no covered key holds a value.
    static std::optional<SettingsBackup> exportBackup(const platform::UserDefaults& defaults);
    // The compact JSON file the settings window writes.
    static platform::Bytes encode(const SettingsBackup& backup);
    // None unless the bytes are a version-1 backup with at least one entry.
    static std::optional<SettingsBackup> decode(const platform::Bytes& bytes);

    // Restores the covered entries and returns their count; none for a backup that is refused. The
    // restored keys are pinned in `defaults` for the rest of the process, so no running store writes its
    // older values over them. The shortcut file is rewritten from the result, so the next start shows the
    // imported shortcuts; without `shortcutFile` that is the program's own file when `defaults` are the
    // standard defaults.
    static std::optional<int> importBackup(const SettingsBackup& backup, platform::UserDefaults& defaults,
                                           std::optional<ShortcutFile> shortcutFile = std::nullopt);
    // Removes the covered keys and returns how many held a value; all covered keys are then pinned for the
    // rest of the process. The shortcut file goes too, so the next start does not bring the old shortcuts
    // back.
    static int reset(platform::UserDefaults& defaults,
                     std::optional<ShortcutFile> shortcutFile = std::nullopt);

  private:
    static std::optional<ShortcutFile> followedShortcutFile(const platform::UserDefaults& defaults,
                                                            std::optional<ShortcutFile> given);
};

}  // namespace quenvale
