// Layout settings: snapping, padding, automatic tiling per Space, its freeze flag and layouts, the
// accordion padding and the window rules, all read afresh from the user defaults on every call.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "Core/Screen/ActiveSpaceResolver.hpp"
#include "Platform/Platform.hpp"
#include "Platform/Spaces.hpp"
#include "Services/Logging/RuntimeNotifications.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

namespace quenvale {

namespace {

constexpr const char* kCategory = "LayoutStorage";

platform::UserDefaults& standardDefaults() {
    return *platform::current().standardDefaults;
}

// A padding read from storage gets the same bounds as one that is set; a value that is not a number
// gives the default.
double storedWindowPadding(double value) {
    // Has to come before the clamp: comparisons with NaN are false, so std::clamp would return it
    // unchanged. Infinite values need no such care and end up at one of the bounds.
    if (std::isnan(value)) return LayoutStorage::defaultWindowPadding;
    return std::clamp(value, 0.0, LayoutStorage::maximumWindowPadding);
}

// The flag records that the payload had the per-Space member at all, which is how loadSettings
// tells the present form from the one it has to migrate.
struct DecodedSettings {
    LayoutStorage::Settings settings;
    bool hadPerSpacePayload = false;
};

DecodedSettings decodeSettings(const nlohmann::json& json) {
    DecodedSettings decoded;
    auto& s = decoded.settings;
    s.isSnappingEnabled = storedjson::boolMember(json, "isSnappingEnabled");
    s.windowPadding = storedWindowPadding(storedjson::numberMember(json, "windowPadding"));
    // An absent or null member leaves the value that Settings starts with.
    if (auto it = json.find("autoTilingEnabled"); it != json.end() && !it->is_null()) {
        s.autoTilingEnabled = storedjson::boolean(*it, "autoTilingEnabled");
    }
    if (auto it = json.find("autoTilingEnabledBySpaceID"); it != json.end()) {
        // Set before the test for null, so a null member counts as present and does not set off
        // the migration in loadSettings.
        decoded.hadPerSpacePayload = true;
        if (!it->is_null()) {
            if (!it->is_object())
                throw std::runtime_error("typeMismatch autoTilingEnabledBySpaceID: expected object");
            for (auto entry = it->begin(); entry != it->end(); ++entry) {
                s.autoTilingEnabledBySpaceID[entry.key()] = storedjson::boolean(entry.value(), entry.key());
            }
        }
    }
    return decoded;
}

// The per-Space member is written even when it is empty, as {}. Without it the next loadSettings
// would take the payload for the older form and migrate it again.
nlohmann::json encodeSettings(const LayoutStorage::Settings& s) {
    nlohmann::json bySpace = nlohmann::json::object();
    for (const auto& [space, enabled] : s.autoTilingEnabledBySpaceID) bySpace[space] = enabled;
    return {{"isSnappingEnabled", s.isSnappingEnabled},
            {"windowPadding", s.windowPadding},
            {"autoTilingEnabled", s.autoTilingEnabled},
            {"autoTilingEnabledBySpaceID", std::move(bySpace)}};
}

// The Space of the screen the user works on; "default" without screens.
std::string currentSpaceID() {
    auto& p = platform::current();
    if (p.screens) {
        if (auto screen = p.screens->mainScreen())
            return ActiveSpaceResolver::shared().activeSpaceID(*screen);
    }
    return ActiveSpaceResolver::fallbackSpaceID;
}

// The user info names a Space only when the caller put one there; setAutoTilingFrozen sends none,
// as its flag holds for every Space.
void postAutoTilingDidChange(std::map<std::string, std::any> userInfo) {
    if (auto* center = platform::current().notifications) {
        center->post(NotificationName::quenvaleAutoTilingDidChange, nullptr, std::move(userInfo));
    }
}

}  // namespace

// The pointer returned by sharedRunState is gone when this returns, so the reference relies on the
// shared service keeping the state alive. Code that runs later should hold the shared pointer
// instead, as the callback in the custom zones persist does.
LayoutStorage::RunState& LayoutStorage::runState() {
    return *sharedRunState();
}

std::shared_ptr<LayoutStorage::RunState> LayoutStorage::sharedRunState() {
    return platform::sharedService<RunState>([] { return std::make_shared<RunState>(); });
}

const std::set<std::string>& LayoutStorage::loggedPersistenceIncidentKeys() {
    return runState().incidents.loggedKeys();
}

StoredPayload LayoutStorage::settingsPayload() {
    return {runState().incidents, settingsDefaultsKey, "settings", "Settings payload decode failed",
            "Settings payload encode failed"};
}

StoredPayload LayoutStorage::windowRulesPayload() {
    return {runState().incidents, windowRulesDefaultsKey, "window_rules",
            "Window rules payload decode failed", "Window rules payload encode failed"};
}

// Goes through the sources in order: the remembered settings if the bytes are unchanged, the
// present payload, the payload without per-Space values, the legacy dictionary, then the defaults.
// The two older forms are written back in the present one, so reading can also write.
LayoutStorage::Settings LayoutStorage::loadSettings() {
    auto& defaults = standardDefaults();
    auto& state = runState();
    auto data = defaults.data(settingsDefaultsKey);
    // The bytes are still fetched each time; only decoding them is spared. The test on data lets
    // absent settings go on to the legacy dictionary instead of matching an empty cache.
    if (data && data == state.settingsData) return state.settings;
    const auto decoded = settingsPayload().load<DecodedSettings>(defaults, decodeSettings);
    if (decoded && decoded->hadPerSpacePayload) {
        // Only a payload of the present form is remembered. Nothing below needs the bytes, so they
        // can be moved.
        state.settingsData = std::move(data);
        state.settings = decoded->settings;
        return decoded->settings;
    }
    if (decoded) {
        // Snapping and padding are carried over by hand; automatic tiling is left out on purpose
        // and takes the starting values of Settings.
        Settings migrated;
        migrated.isSnappingEnabled = decoded->settings.isSnappingEnabled;
        migrated.windowPadding = decoded->settings.windowPadding;
        // What is written includes the per-Space member, so the next load takes the branch above
        // and this one is not entered again.
        persist(migrated);
        SnapIncident(kCategory, "Per-space auto-tiling migrated (reset OFF)",
                     "fallback.layout_settings_per_space_migrated",
                     {"targetKey=" + std::string(settingsDefaultsKey)});
        return migrated;
    }

    // Reached when the present payload gave nothing, whether it was absent or could not be
    // decoded.
    const auto legacy = defaults.dictionary(legacySettingsDefaultsKey);
    if (legacy && !legacy->empty()) {
        Settings migrated;
        // Each legacy value is taken only if its type fits; otherwise the default stays and the
        // other value is still migrated.
        if (auto it = legacy->find("isSnappingEnabled"); it != legacy->end() && it->second.isBool()) {
            migrated.isSnappingEnabled = *it->second.asBool();
        }
        if (auto it = legacy->find("windowPadding"); it != legacy->end() && !it->second.isBool()) {
            if (auto number = it->second.numberValue()) migrated.windowPadding = storedWindowPadding(*number);
        }
        // The flag limits the incident to one per run. The migration itself does not depend on it.
        if (!state.didLogLegacySettingsMigration) {
            state.didLogLegacySettingsMigration = true;
            SnapIncident(kCategory, "Legacy settings migrated", "fallback.legacy.layout_settings_migrated",
                         {"legacyKey=" + std::string(legacySettingsDefaultsKey),
                          "targetKey=" + std::string(settingsDefaultsKey)});
        }
        // Written before the legacy dictionary is removed: a stop between the two steps leaves
        // both, and the present payload is then the one read first.
        persist(migrated);
        defaults.remove(legacySettingsDefaultsKey);
        return migrated;
    }
    // The defaults are returned without being stored.
    return Settings{};
}

// Leaves the remembered settings alone. They need no reset, because loadSettings compares the
// stored bytes and decodes again when these have changed.
void LayoutStorage::persist(const Settings& settings) {
    settingsPayload().store(standardDefaults(), encodeSettings(settings));
}

// The settings are stored as one payload, so each setter loads them all, changes one field and
// writes them all back.
void LayoutStorage::setSnappingEnabled(bool enabled) {
    auto settings = loadSettings();
    settings.isSnappingEnabled = enabled;
    persist(settings);
}

void LayoutStorage::setWindowPadding(double padding) {
    // A value that is not a number has no place in the bounds; it changes nothing.
    if (std::isnan(padding)) return;
    const double clamped = std::clamp(padding, 0.0, maximumWindowPadding);
    auto settings = loadSettings();
    settings.windowPadding = clamped;
    persist(settings);
    // Comes after the write: dropped earlier, the engine's cache could be filled again with the
    // old padding.
    LayoutEngine::shared().invalidateWindowPaddingCache();
    // The cast drops the fraction in the log line only: 7.9 is logged as 7 and stored as 7.9.
    SnapLog(kCategory, fmt::format("layout.window_padding_updated padding={}", static_cast<int>(clamped)),
            SessionLogLevel::debug);
}

// The Space's own entry wins, then the desktop-wide one, then the default. With false under the
// Space and true under the desktop-wide id the result is false; without the Space's own entry it
// is true.
bool LayoutStorage::effectiveAutoTilingValue(bool defaultValue, const std::map<std::string, bool>& overrides,
                                             const std::string& spaceID) {
    auto it = overrides.find(spaceID);
    // A value stored when the desktop was one Space for every display holds for each display's Space.
    if (it == overrides.end()) {
        if (const auto shared = platform::desktopWideSpaceIdentifier(spaceID)) it = overrides.find(*shared);
    }
    return it == overrides.end() ? defaultValue : it->second;
}

bool LayoutStorage::isAutoTilingEnabled(const std::string& spaceID) {
    const auto settings = loadSettings();
    return effectiveAutoTilingValue(settings.autoTilingEnabled, settings.autoTilingEnabledBySpaceID, spaceID);
}

bool LayoutStorage::isAutoTilingEnabled(const platform::Screen& screen) {
    return isAutoTilingEnabled(ActiveSpaceResolver::shared().activeSpaceID(screen));
}

// Writes under the exact Space, which from then on hides a desktop-wide entry for this Space and
// leaves the others on it.
void LayoutStorage::setAutoTilingEnabled(bool enabled, const std::string& spaceID) {
    auto settings = loadSettings();
    settings.autoTilingEnabledBySpaceID[spaceID] = enabled;
    persist(settings);
    SnapLog(kCategory, fmt::format("layout.auto_tiling_updated enabled={} spaceID={}", enabled, spaceID),
            SessionLogLevel::debug);
    // Posted after the write, so an observer that asks isAutoTilingEnabled in response gets the
    // new value.
    postAutoTilingDidChange({{NotificationName::valueKey, spaceID}, {"enabled", enabled}});
}

void LayoutStorage::setAutoTilingEnabled(bool enabled, const platform::Screen& screen) {
    setAutoTilingEnabled(enabled, ActiveSpaceResolver::shared().activeSpaceID(screen));
}

// Anything but a stored boolean, including nothing at all, counts as not frozen.
bool LayoutStorage::isAutoTilingFrozen() {
    const auto stored = standardDefaults().object(autoLayoutFrozenDefaultsKey);
    return stored && stored->isBool() && *stored->asBool();
}

void LayoutStorage::setAutoTilingFrozen(bool frozen) {
    // Read before the write, or the comparison below would never see a change.
    const bool previous = isAutoTilingFrozen();
    standardDefaults().set(autoLayoutFrozenDefaultsKey, frozen);
    // Setting the same value again still writes it but neither logs nor posts, which spares
    // observers a needless redraw.
    if (previous == frozen) return;
    SnapLog(kCategory, fmt::format("layout.auto_tiling_frozen updated={}", frozen), SessionLogLevel::debug);
    // Observers redraw from this state, so it is the one the current Space now has.
    postAutoTilingDidChange({{"enabled", isAutoTilingEnabled(currentSpaceID()) && !frozen}});
}

std::map<std::string, std::string> LayoutStorage::autoTilingLayoutOverrides() {
    const auto stored = standardDefaults().dictionary(autoTilingLayoutDefaultsKey);
    if (!stored) return {};
    std::map<std::string, std::string> overrides;
    for (const auto& [space, value] : *stored) {
        // All or nothing: one value that is not a string discards the overrides of every Space.
        if (!value.isString()) return {};
        overrides.emplace(space, *value.asString());
    }
    return overrides;
}

// Searches like effectiveAutoTilingValue, first the Space and then the desktop-wide id. No entry
// and a stored name that the engine does not know both end in tiles.
LayoutEngine::AutoTilingLayout LayoutStorage::autoTilingLayout(const std::string& spaceID) {
    const auto overrides = autoTilingLayoutOverrides();
    auto it = overrides.find(spaceID);
    if (it == overrides.end()) {
        if (const auto shared = platform::desktopWideSpaceIdentifier(spaceID)) it = overrides.find(*shared);
    }
    if (it == overrides.end()) return LayoutEngine::AutoTilingLayout::tiles;
    return LayoutEngine::autoTilingLayout(it->second).value_or(LayoutEngine::AutoTilingLayout::tiles);
}

LayoutEngine::AutoTilingLayout LayoutStorage::autoTilingLayout(const platform::Screen& screen) {
    return autoTilingLayout(ActiveSpaceResolver::shared().activeSpaceID(screen));
}

// The dictionary is stored whole, so the overrides of the other Spaces are read first and written
// back with the new one.
void LayoutStorage::setAutoTilingLayout(LayoutEngine::AutoTilingLayout layout, const std::string& spaceID) {
    auto overrides = autoTilingLayoutOverrides();
    const std::string raw(LayoutEngine::rawValue(layout));
    overrides[spaceID] = raw;
    platform::PropertyValue::Dictionary dictionary;
    for (auto& [space, value] : overrides) dictionary.emplace(space, value);
    // Switched in bursts (a script cycling the modes retiles each time): written once per burst.
    standardDefaults().setDeferred(autoTilingLayoutDefaultsKey, std::move(dictionary));
    SnapLog(kCategory, fmt::format("layout.auto_tiling_layout_updated layout={} spaceID={}", raw, spaceID),
            SessionLogLevel::debug);
}

void LayoutStorage::setAutoTilingLayout(LayoutEngine::AutoTilingLayout layout,
                                        const platform::Screen& screen) {
    setAutoTilingLayout(layout, ActiveSpaceResolver::shared().activeSpaceID(screen));
}

double LayoutStorage::accordionPadding() {
    const auto stored = standardDefaults().object(accordionPaddingDefaultsKey);
    // A stored boolean is turned away before numberValue is asked, so it cannot pass for a number.
    if (!stored || stored->isBool()) return defaultAccordionPadding;
    const auto number = stored->numberValue();
    // Only a finite number is accepted. The bounds are applied in setAccordionPadding, not here.
    return number && std::isfinite(*number) ? *number : defaultAccordionPadding;
}

void LayoutStorage::setAccordionPadding(double padding) {
    // Nothing is written for NaN, which the clamp below would let through; infinite values are
    // brought to the nearest bound.
    if (std::isnan(padding)) return;
    standardDefaults().set(accordionPaddingDefaultsKey, std::clamp(padding, 0.0, maximumAccordionPadding));
}

// Missing rules and rules that cannot be decoded both give an empty list. Nothing is remembered
// between calls, so each one decodes the payload again.
std::vector<WindowRule> LayoutStorage::loadWindowRules(platform::UserDefaults& defaults) {
    return windowRulesPayload()
        .load<std::vector<WindowRule>>(defaults, WindowRule::listFromJSON)
        .value_or(std::vector<WindowRule>{});
}

// Replaces the whole stored list, so rules left out by the caller are gone. An empty list is
// stored like any other.
void LayoutStorage::saveWindowRules(const std::vector<WindowRule>& rules, platform::UserDefaults& defaults) {
    windowRulesPayload().store(defaults, WindowRule::listToJSON(rules));
}

}  // namespace quenvale
