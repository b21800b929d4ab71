// Layout storage: screen keys, and the settings and custom zones kept in the user defaults.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Core/Layout/LayoutEngine.hpp"
#include "Models/ScreenID.hpp"
#include "Models/WindowRule.hpp"
#include "Platform/Geometry.hpp"
#include "Platform/Screens.hpp"
#include "Platform/UserDefaults.hpp"
#include "Services/Persistence/CorruptPayloadVault.hpp"

namespace quenvale {

class ActiveSpaceResolver;

class LayoutStorage {
  public:
    // ---- Screen keys ----

    // A screen key taken apart. The display UUID is not part of it (see displayUUID).
    struct ParsedScreenIdentifier {
        std::string localizedName;
        std::string screenNumber;
        platform::Rect frame;  // zero for the display form
        std::optional<std::string> activeSpaceID;
        friend bool operator==(const ParsedScreenIdentifier&, const ParsedScreenIdentifier&) = default;
    };

    // The key of the screen now, with its current Space.
    static ScreenID screenID(const platform::Screen& screen, ActiveSpaceResolver& resolver);
    static ScreenID screenID(const platform::Screen& screen);
    static std::string screenIdentifier(const platform::Screen& screen, ActiveSpaceResolver& resolver);

    // "display:<uuid>|<name>|<number>[|space:<id>]"
    static std::string screenIdentifier(const std::string& localizedName, const std::string& displayUUID,
                                        const std::string& screenNumber,
                                        const std::optional<std::string>& activeSpaceID);
    // "<name>|<number>|<X>x<Y>|<W>x<H>[|space:<id>]", the frame made integral first.
    static std::string screenIdentifier(const std::string& localizedName, const std::string& screenNumber,
                                        const platform::Rect& frame,
                                        const std::optional<std::string>& activeSpaceID);

    static std::optional<std::string> displayUUID(const std::string& key);
    static std::optional<ParsedScreenIdentifier> parsedScreenIdentifier(const std::string& key);
    // The key without its Space part; an unparsable key is its own physical key.
    static std::string physicalScreenIdentifier(const ScreenID& id);
    // Whether a stored key still denotes one of the connected screens.
    static bool isScreenIdentifierPresent(const ScreenID& id, const std::set<ScreenID>& active);
    // Whether two keys name one display, either way round: while screens change, a display's key may pass
    // through a form without its identifier or its Space, and it is still the monitor of that name.
    static bool isSameDisplay(const ScreenID& a, const ScreenID& b);
    // The stored key whose data should serve the requested screen, or none.
    static std::optional<std::string> migratableScreenIdentifier(
        const std::string& requested, const std::optional<std::string>& requestedName,
        const std::optional<platform::Size>& requestedSize, const std::vector<std::string>& stored);

    // ---- Settings ----

    static constexpr const char* settingsDefaultsKey = "Quenvale.Settings.v2";
    static constexpr const char* legacySettingsDefaultsKey = "Quenvale.Settings.v1";
    static constexpr const char* autoLayoutFrozenDefaultsKey = "Quenvale.AutoLayoutFrozen.v1";
    static constexpr const char* autoTilingLayoutDefaultsKey = "Quenvale.AutoTilingLayout.v1";
    static constexpr const char* accordionPaddingDefaultsKey = "Quenvale.AccordionPadding.v1";
    static constexpr const char* windowRulesDefaultsKey = "Quenvale.WindowRules.v1";

    static constexpr double defaultWindowPadding = 8;
    static constexpr double maximumWindowPadding = 32;
    static constexpr double defaultAccordionPadding = 24;
    static constexpr double maximumAccordionPadding = 200;

    struct Settings {
        bool isSnappingEnabled = true;
        double windowPadding = defaultWindowPadding;
        // For a Space without a flag of its own; only stored payloads change it.
        bool autoTilingEnabled = false;
        std::map<std::string, bool> autoTilingEnabledBySpaceID;
        friend bool operator==(const Settings&, const Settings&) = default;
    };

    // Every call reads the defaults afresh; migrates the legacy dictionary and payloads written before
    // per-Space flags existed, and sets undecodable payloads aside.
    static Settings loadSettings();
    static void setSnappingEnabled(bool enabled);
    // Clamped to 0...32; the layout engine reads the new value at its next zone computation.
    static void setWindowPadding(double padding);

    static bool effectiveAutoTilingValue(bool defaultValue, const std::map<std::string, bool>& overrides,
                                         const std::string& spaceID);
    static bool isAutoTilingEnabled(const std::string& spaceID);
    static bool isAutoTilingEnabled(const platform::Screen& screen);
    // Stores, logs and announces the flag, also when it did not change.
    static void setAutoTilingEnabled(bool enabled, const std::string& spaceID);
    static void setAutoTilingEnabled(bool enabled, const platform::Screen& screen);

    static bool isAutoTilingFrozen();
    // Announces the current Space's effective state when the freeze flag changed.
    static void setAutoTilingFrozen(bool frozen);

    static LayoutEngine::AutoTilingLayout autoTilingLayout(const std::string& spaceID);
    static LayoutEngine::AutoTilingLayout autoTilingLayout(const platform::Screen& screen);
    static void setAutoTilingLayout(LayoutEngine::AutoTilingLayout layout, const std::string& spaceID);
    static void setAutoTilingLayout(LayoutEngine::AutoTilingLayout layout, const platform::Screen& screen);

    // 24 when missing; not clamped on reading.
    static double accordionPadding();
    // Clamped to 0...200.
    static void setAccordionPadding(double padding);

    // In stored order; an undecodable list is set aside and gives no rules.
    static std::vector<WindowRule> loadWindowRules(platform::UserDefaults& defaults);
    static void saveWindowRules(const std::vector<WindowRule>& rules, platform::UserDefaults& defaults);

    // The short persistence-incident keys reported in this run.
    static const std::set<std::string>& loggedPersistenceIncidentKeys();

    // ---- Custom zones ----

    static constexpr const char* customZonesDefaultsKey = "Quenvale.CustomZones.v2";

    // One zone as fractions of the visible frame it was saved on (y measured from the bottom).
    struct SavedZone {
        std::string id;
        std::string title;
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        friend bool operator==(const SavedZone&, const SavedZone&) = default;
    };
    struct SavedLayout {
        std::vector<SavedZone> zones;
        friend bool operator==(const SavedLayout&, const SavedLayout&) = default;
    };
    using SavedLayouts = std::map<std::string, SavedLayout>;

    // The screen's stored zones placed on its current visible frame, or none. A grid stored under an
    // older key of the same display is moved to the current key first.
    static std::optional<std::vector<LayoutEngine::Zone>> loadZones(const platform::Screen& screen);
    static std::optional<std::vector<LayoutEngine::Zone>> loadZones(const platform::Screen& screen,
                                                                    ActiveSpaceResolver& resolver,
                                                                    platform::UserDefaults& defaults);
    // Stores the zones under the screen's key; a visible frame without a positive size stores nothing.
    static void save(const std::vector<LayoutEngine::Zone>& zones, const platform::Screen& screen);
    static void save(const std::vector<LayoutEngine::Zone>& zones, const std::string& screenIdentifier,
                     const platform::Rect& visibleFrame, platform::UserDefaults& defaults);

    static nlohmann::json savedLayoutsToJSON(const SavedLayouts& layouts);
    // Throws std::exception when a key is missing or a value has the wrong type.
    static SavedLayouts savedLayoutsFromJSON(const nlohmann::json& json);

  private:
    // What the layout storage remembers for the run; kept by the installed platform.
    struct RunState {
        PersistenceIncidentLog incidents{"LayoutStorage"};
        bool didLogLegacySettingsMigration = false;
        // The saved layouts last read or written, with the stored bytes they stand for, or the change
        // stamp of the key once this run stored them: a save reads them back without parsing every
        // layout again, and a burst of saves encodes them once, when the defaults need the bytes.
        std::optional<platform::Bytes> savedLayoutsData;
        uint64_t savedLayoutsStamp = 0;
        std::shared_ptr<const SavedLayouts> savedLayouts = std::make_shared<const SavedLayouts>();
        // The same for the settings, which every retile reads a few times.
        std::optional<platform::Bytes> settingsData;
        Settings settings;
    };
    static RunState& runState();
    static std::shared_ptr<RunState> sharedRunState();
    static StoredPayload settingsPayload();
    static StoredPayload windowRulesPayload();
    static StoredPayload customZonesPayload();
    static void persist(const Settings& settings);
    static std::map<std::string, std::string> autoTilingLayoutOverrides();

    static SavedLayouts loadSavedLayouts(platform::UserDefaults& defaults);
    static void persist(SavedLayouts layouts, platform::UserDefaults& defaults);
    static std::optional<std::vector<LayoutEngine::Zone>> decodedZones(const SavedLayout& layout,
                                                                       const platform::Rect& visibleFrame);
    static std::string normalizedTitle(const std::string& zoneID, const std::string& original);
    static std::optional<std::string> directionalParentID(const std::string& zoneID);
    static std::vector<LayoutEngine::Zone> repairedDirectionalZones(
        const std::vector<LayoutEngine::Zone>& zones);
    static std::optional<std::string> fuzzyMatchedScreenIdentifier(const platform::Screen& screen,
                                                                   ActiveSpaceResolver& resolver,
                                                                   const SavedLayouts& layouts);
};

}  // namespace quenvale
