// Settings backup and restore.
#include "Services/Persistence/SettingsBackupManager.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "Platform/Base64.hpp"
#include "Platform/Platform.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/PropertyList.hpp"
#include "Services/Persistence/ShortcutConfigStore.hpp"

namespace quenvale {

// Export, import and reset all work from this list: a key missing here is not exported, is ignored
// on import and survives a reset. The array size must match the number of entries, because a
// missing one would leave a null pointer for isManagedKey to compare.
const std::array<const char*, 15> SettingsBackupManager::managedKeys{
    "Quenvale.AutoLayoutFrozen.v1",
    "Quenvale.BlacklistedBundleIdentifiers",
    "Quenvale.CustomZones.v2",
    "Quenvale.DidShowOnboarding",
    "Quenvale.DragModifiers.v1",
    "Quenvale.EditingShortcuts.v1",
    "Quenvale.Language",
    "Quenvale.ScreenSessionStore.Workspaces.v1",
    "Quenvale.Settings.v1",
    "Quenvale.Settings.v2",
    "Quenvale.Shortcuts.v1",
    "Quenvale.WindowAnimationDuration",
    "Quenvale.WindowRules.v1",
    "Quenvale.WorkspaceShortcuts.v1",
    "Quenvale.GlobalShortcuts.v1",
};

namespace {

// On import these keys take the backup's bytes unchanged as data, while the other managed keys are
// first decoded as property lists. A key listed here must be in managedKeys too, since
// importBackup tests that first.
constexpr std::string_view kDataKeys[] = {
    "Quenvale.CustomZones.v2",      "Quenvale.DragModifiers.v1",
    "Quenvale.EditingShortcuts.v1", "Quenvale.ScreenSessionStore.Workspaces.v1",
    "Quenvale.Settings.v2",         "Quenvale.Shortcuts.v1",
    "Quenvale.WindowRules.v1",      "Quenvale.WorkspaceShortcuts.v1",
    "Quenvale.GlobalShortcuts.v1",
};

// 2001-01-01T00:00:00Z on the Unix clock.
constexpr double kReferenceDateOffset = 978307200;

double secondsSinceReferenceDate() {
    // The platform's main queue supplies the time when there is one; otherwise the system clock
    // does. A Unix time of 978307260 gives 60.
    const auto now = platform::hasCurrent() && platform::current().mainQueue
                         ? platform::current().mainQueue->wallClock()
                         : std::chrono::system_clock::now();
    return std::chrono::duration<double>(now.time_since_epoch()).count() - kReferenceDateOffset;
}

}  // namespace

bool SettingsBackupManager::isManagedKey(std::string_view key) {
    return std::find(managedKeys.begin(), managedKeys.end(), key) != managedKeys.end();
}

bool SettingsBackupManager::isDataKey(std::string_view key) {
    return std::find(std::begin(kDataKeys), std::end(kDataKeys), key) != std::end(kDataKeys);
}

std::optional<SettingsBackup> SettingsBackupManager::exportBackup(const platform::UserDefaults& defaults) {
    SettingsBackup backup;
    for (const char* key : managedKeys) {
        const auto value = defaults.object(key);
        if (!value) continue;
        // Data values go in as raw bytes and other types as a binary property list. A value that
        // cannot be encoded is left out without failing the export.
        if (const auto* data = value->asData()) {
            backup.entries[key] = *data;
        } else if (auto encoded = propertylist::encodeBinary(*value)) {
            backup.entries[key] = std::move(*encoded);
        }
    }
    // An empty backup is never handed out, in line with decode and importBackup, which both refuse
    // one.
    if (backup.entries.empty()) return std::nullopt;
    backup.version = 1;
    backup.exportedAt = secondsSinceReferenceDate();
    return backup;
}

platform::Bytes SettingsBackupManager::encode(const SettingsBackup& backup) {
    nlohmann::json entries = nlohmann::json::object();
    for (const auto& [key, bytes] : backup.entries) entries[key] = platform::base64Encode(bytes);
    const nlohmann::json file = {
        {"version", backup.version}, {"exportedAt", backup.exportedAt}, {"entries", std::move(entries)}};
    // The replace handler substitutes invalid UTF-8 in a string, where the default handler would
    // throw.
    const std::string text = file.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Slashes are written as "\/", as the desktop's encoder does; in compact JSON a slash can only
    // stand inside a string, so every one is escaped.
    platform::Bytes out;
    out.reserve(text.size());
    for (const char c : text) {
        // A Base64 value such as "a/b" is written as "a\/b", which a JSON parser reads back as
        // "a/b".
        if (c == '/') out.push_back('\\');
        out.push_back(static_cast<uint8_t>(c));
    }
    return out;
}

std::optional<SettingsBackup> SettingsBackupManager::decode(const platform::Bytes& bytes) {
    // The size is checked before parsing, so an oversized file costs no parsing work or memory.
    if (bytes.size() > maximumFileSize) return std::nullopt;
    nlohmann::json file;
    try {
        file = nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    if (!file.is_object()) return std::nullopt;
    const auto version = file.find("version");
    const auto exportedAt = file.find("exportedAt");
    const auto entries = file.find("entries");
    if (version == file.end() || exportedAt == file.end() || entries == file.end()) return std::nullopt;
    // Only an integer 1 passes; a version written as 1.0 or "1" is refused.
    if (!version->is_number_integer() || *version != 1) return std::nullopt;
    if (!exportedAt->is_number() || !std::isfinite(exportedAt->get<double>())) return std::nullopt;
    if (!entries->is_object() || entries->empty()) return std::nullopt;

    SettingsBackup backup{1, exportedAt->get<double>(), {}};
    for (const auto& [key, value] : entries->items()) {
        // One entry that is not a string or not valid Base64 rejects the whole backup. Unknown
        // keys pass here and are sorted out by importBackup.
        if (!value.is_string()) return std::nullopt;
        auto data = platform::base64Decode(value.get_ref<const std::string&>());
        if (!data) return std::nullopt;
        backup.entries[key] = std::move(*data);
    }
    return backup;
}

std::optional<SettingsBackupManager::ShortcutFile> SettingsBackupManager::followedShortcutFile(
    const platform::UserDefaults& defaults, std::optional<ShortcutFile> given) {
    if (given) return given;
    // Without a given file, one is followed only when defaults is the very object the platform
    // uses, compared by address. Importing into or resetting another store therefore leaves the
    // default shortcut file alone.
    if (platform::hasCurrent() && platform::current().standardDefaults == &defaults)
        return ShortcutFile{ShortcutConfigStore::defaultFileURL()};
    return std::nullopt;
}

// Returns the number of keys restored, which is 0 when the backup holds only unmanaged keys; none
// is kept for a wrong version or an empty backup. Managed keys that the backup lacks keep their
// current values.
std::optional<int> SettingsBackupManager::importBackup(const SettingsBackup& backup,
                                                       platform::UserDefaults& defaults,
                                                       std::optional<ShortcutFile> shortcutFile) {
    if (backup.version != 1 || backup.entries.empty()) return std::nullopt;
    int restored = 0;
    int ignored = 0;
    std::set<std::string> written;
    defaults.setPinnedKeys({});  // an earlier import or reset pinned them
    for (const auto& [key, bytes] : backup.entries) {
        if (!isManagedKey(key)) {
            ++ignored;
            continue;
        }
        std::optional<platform::PropertyValue> value;
        if (!isDataKey(key)) value = propertylist::decode(bytes);
        // Bytes that do not decode as a property list are stored as plain data. That also brings
        // back a data value which exportBackup had saved raw under a key outside kDataKeys.
        defaults.set(key, value ? std::move(*value) : platform::PropertyValue(bytes));
        written.insert(key);
        ++restored;
    }
    // The running stores still hold the values from before in memory; until the restart they must not
    // write them back over what was restored.
    defaults.setPinnedKeys(std::move(written));
    if (ignored > 0) {
        SnapLog(
            "SettingsBackup",
            "import.ignored_keys count=" + std::to_string(ignored) + " restored=" + std::to_string(restored),
            SessionLogLevel::warn);
    }
    // The shortcut file is updated after all keys are set, so it reflects the restored values. If
    // nothing was restored it is left alone.
    if (restored > 0) {
        if (const auto file = followedShortcutFile(defaults, std::move(shortcutFile)))
            ShortcutConfigStore::mirrorDefaults(defaults, file->path, file->context);
    }
    return restored;
}

int SettingsBackupManager::reset(platform::UserDefaults& defaults, std::optional<ShortcutFile> shortcutFile) {
    int removed = 0;
    defaults.setPinnedKeys({});
    for (const char* key : managedKeys) {
        // Only keys that hold a value are counted, so a second reset in a row returns 0 if nothing
        // was set in between.
        if (!defaults.object(key)) continue;
        defaults.remove(key);
        ++removed;
    }
    // Until the restart no running store writes a covered key again: the next start reads the defaults.
    defaults.setPinnedKeys(std::set<std::string>(managedKeys.begin(), managedKeys.end()));
    // Unlike importBackup, this runs even when no key was removed.
    if (const auto file = followedShortcutFile(defaults, std::move(shortcutFile)))
        ShortcutConfigStore::mirrorDefaults(defaults, file->path, file->context);
    return removed;
}

}  // namespace quenvale
