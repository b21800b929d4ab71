// Layout settings: defaults, stored payloads and their migrations, the setters with their log lines
// and announcements, per-Space flags and layouts, the accordion padding and the window rules.
#include <cmath>

#include <nlohmann/json.hpp>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Screen/ActiveSpaceResolver.hpp"
#include "PersistenceFixture.hpp"
#include "Platform/Spaces.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

using namespace quenvale;
using platform::PropertyValue;
using Settings = LayoutStorage::Settings;

namespace {

// Tests LayoutStorage through what it leaves behind: the settings it loads, the raw values in the
// defaults, the session log, the recorded incidents and the auto-tiling announcements. Its
// functions keep their state in the defaults, so a test seeds a raw value or calls a setter and
// then reads the result back through another function. Values that are missing, mistyped or out of
// range get the closest attention, since loading has to turn them into usable settings. Steps
// within a test often build on what the earlier ones stored, so their order matters.
constexpr const char* kSettingsKey = "Quenvale.Settings.v2";
constexpr const char* kLegacyKey = "Quenvale.Settings.v1";

// An empty spaceID means the notification named no Space, as when the freeze changes for all of
// them.
struct Announcement {
    bool enabled;
    std::optional<std::string> spaceID;
};

class LayoutSettingsStoreTest : public quenvale::testing::PersistenceTest {
  protected:
    LayoutSettingsStoreTest() {
        // The handler runs on the posting thread, so announcements_ is up to date as soon as a
        // setter returns.
        observation_ = platform::ScopedObservation(
            notifications_, notifications_.addObserver(
                                NotificationName::quenvaleAutoTilingDidChange, nullptr,
                                platform::Delivery::postingThread, [this](const platform::Notification& n) {
                                    const auto* space = n.value<std::string>(NotificationName::valueKey);
                                    // The enabled flag is dereferenced unchecked: a notification
                                    // of this name without a bool there would crash the test. The
                                    // Space may be missing.
                                    announcements_.push_back({*n.value<bool>("enabled"),
                                                              space ? std::optional(*space) : std::nullopt});
                                }));
    }
    Settings settings(bool snapping, double padding, bool autoTiling,
                      std::map<std::string, bool> bySpace = {}) {
        return Settings{snapping, padding, autoTiling, std::move(bySpace)};
    }

    std::vector<Announcement> announcements_;
    // Declared after announcements_ and so destroyed before it, which keeps the vector alive for
    // as long as the handler may use it.
    platform::ScopedObservation observation_;
};

TEST_F(LayoutSettingsStoreTest, FirstRunGivesTheDefaultsAndStoresNothing) {
    EXPECT_EQ(LayoutStorage::loadSettings(), settings(true, 8, false));
    // Loading must not write the defaults back, or a first run could no longer be told from a
    // stored choice.
    EXPECT_TRUE(defaults_.dictionaryRepresentation().empty());
    EXPECT_TRUE(incidents().empty());
}

TEST_F(LayoutSettingsStoreTest, StoredPayloadsLoadWithPaddingBoundsAndPerSpaceMigration) {
    struct Case {
        const char* name;
        const char* payload;
        Settings expected;
        // True only for the payload without a per-Space map. Its global flag is true, but it loads
        // as false with an empty map, so tiling starts off on every Space.
        bool migrated;
    } cases[] = {
        {"complete",
         R"({"isSnappingEnabled":false,"windowPadding":12.5,"autoTilingEnabled":true,"autoTilingEnabledBySpaceID":{"S1":true,"S2":false}})",
         settings(false, 12.5, true, {{"S1", true}, {"S2", false}}), false},
        {"no global flag", R"({"isSnappingEnabled":true,"windowPadding":4,"autoTilingEnabledBySpaceID":{}})",
         settings(true, 4, false), false},
        {"padding above the bound",
         R"({"isSnappingEnabled":true,"windowPadding":40,"autoTilingEnabledBySpaceID":{}})",
         settings(true, 32, false), false},
        {"negative padding",
         R"({"isSnappingEnabled":true,"windowPadding":-5,"autoTilingEnabledBySpaceID":{}})",
         settings(true, 0, false), false},
        {"written before per-Space flags",
         R"({"isSnappingEnabled":false,"windowPadding":6,"autoTilingEnabled":true})",
         settings(false, 6, false), true},
    };
    for (const auto& c : cases) {
        storeText(kSettingsKey, c.payload);
        // All cases share one list of incidents, so each is measured against the count at its own
        // start.
        const size_t incidentsBefore = incidents().size();
        EXPECT_EQ(LayoutStorage::loadSettings(), c.expected) << c.name;
        if (c.migrated) {
            ASSERT_EQ(incidents().size(), incidentsBefore + 1) << c.name;
            EXPECT_EQ(incidents().back().incidentKey, "fallback.layout.settings.per.space.migrated");
            EXPECT_EQ(incidents().back().summary, "Per-space auto-tiling migrated (reset OFF)");
            EXPECT_EQ(incidents().back().details, std::vector<std::string>{"targetKey=Quenvale.Settings.v2"});
            const auto stored = nlohmann::json::parse(storedText(kSettingsKey));
            EXPECT_EQ(stored["autoTilingEnabled"], false);
            EXPECT_EQ(stored["autoTilingEnabledBySpaceID"], nlohmann::json::object());
            // The first load stored a per-Space map, so the second finds a complete payload: same
            // settings, no further incident.
            EXPECT_EQ(LayoutStorage::loadSettings(), c.expected) << c.name << ": migrates once";
            EXPECT_EQ(incidents().size(), incidentsBefore + 1) << c.name;
        } else {
            // Bounds apply to the loaded value only: a stored padding of 40 loads as 32 and -5 as
            // 0, while the text keeps its number.
            EXPECT_EQ(storedText(kSettingsKey), c.payload) << c.name << ": nothing rewritten";
            EXPECT_EQ(incidents().size(), incidentsBefore) << c.name;
        }
    }
}

TEST_F(LayoutSettingsStoreTest, TheLegacyDictionaryIsMigratedOnceAndReportedOncePerRun) {
    // The legacy value is a property dictionary, not JSON bytes. Its unknown entry is ignored, and
    // the key is removed once the settings are stored under the new one.
    defaults_.set(kLegacyKey,
                  PropertyValue::Dictionary{
                      {"isSnappingEnabled", false}, {"windowPadding", 12.5}, {"other", "ignored"}});
    EXPECT_EQ(LayoutStorage::loadSettings(), settings(false, 12.5, false));
    EXPECT_FALSE(defaults_.object(kLegacyKey));
    EXPECT_EQ(nlohmann::json::parse(storedText(kSettingsKey))["windowPadding"], 12.5);
    EXPECT_EQ(incidentKeys(), std::vector<std::string>{"fallback.legacy.layout.settings.migrated"});
    EXPECT_EQ(incidents().back().details,
              (std::vector<std::string>{"legacyKey=Quenvale.Settings.v1", "targetKey=Quenvale.Settings.v2"}));

    // Written again and migrated again: the stored settings are undecodable, so the legacy value applies.
    storeText(kSettingsKey, "not json");
    // Each field falls back by itself: the text "no" is not a bool, so snapping takes its default
    // of true, while 99 is a number and is cut to 32.
    defaults_.set(kLegacyKey, PropertyValue::Dictionary{{"isSnappingEnabled", "no"}, {"windowPadding", 99}});
    EXPECT_EQ(LayoutStorage::loadSettings(), settings(true, 32, false));
    // The legacy value was used a second time, but its incident is not repeated; only the failed
    // decoding is added.
    EXPECT_EQ(incidentKeys(), (std::vector<std::string>{"fallback.legacy.layout.settings.migrated",
                                                        "fallback.persistence.settings.decode.failed"}));
}

TEST_F(LayoutSettingsStoreTest, AnEmptyOrMistypedLegacyValueCountsAsAbsent) {
    for (const auto& legacy :
         {PropertyValue(PropertyValue::Dictionary{}), PropertyValue("isSnappingEnabled")}) {
        defaults_.set(kLegacyKey, legacy);
        EXPECT_EQ(LayoutStorage::loadSettings(), settings(true, 8, false));
        // Nothing was migrated, so no settings are stored either; the result is the plain
        // defaults.
        EXPECT_FALSE(defaults_.object(kSettingsKey));
    }
}

TEST_F(LayoutSettingsStoreTest, SettingThePaddingClampsLogsAndRefreshesTheEngine) {
    auto& engine = LayoutEngine::shared();
    EXPECT_EQ(engine.windowPadding(), 8);
    struct Case {
        double value;
        double stored;
        // The log shows whole numbers with the fraction cut off, so 7.6 is stored in full but
        // logged as 7.
        const char* logged;
    } cases[] = {{40, 32, "padding=32"}, {7.6, 7.6, "padding=7"}, {-3, 0, "padding=0"}};
    for (const auto& c : cases) {
        LayoutStorage::setWindowPadding(c.value);
        EXPECT_EQ(LayoutStorage::loadSettings().windowPadding, c.stored) << c.value;
        EXPECT_EQ(engine.windowPadding(), c.stored) << c.value;
        EXPECT_NE(logText().find(std::string("layout.window_padding_updated ") + c.logged), std::string::npos)
            << c.value;
    }
    // NaN compares false with both bounds, so a plain clamp could let it through; the padding must
    // still read as a number in range.
    LayoutStorage::setWindowPadding(NAN);
    EXPECT_EQ(LayoutStorage::loadSettings().windowPadding, 0);
}

TEST_F(LayoutSettingsStoreTest, SnappingIsStoredWithoutAnnouncement) {
    LayoutStorage::setSnappingEnabled(false);
    EXPECT_FALSE(LayoutStorage::loadSettings().isSnappingEnabled);
    EXPECT_TRUE(announcements_.empty());
}

TEST_F(LayoutSettingsStoreTest, PerSpaceFlagsAreStoredLoggedAndAnnouncedOnEveryCall) {
    const auto screen = addScreen(1, "Studio", {0, 0, 1440, 900}, "U1");
    LayoutStorage::setAutoTilingEnabled(true, "S1");
    // The same value again on purpose: the setter does not compare with the old one, so two calls
    // give two announcements.
    LayoutStorage::setAutoTilingEnabled(true, "S1");
    EXPECT_TRUE(LayoutStorage::isAutoTilingEnabled("S1"));
    EXPECT_FALSE(LayoutStorage::isAutoTilingEnabled("S2"));
    ASSERT_EQ(announcements_.size(), 2u);
    EXPECT_TRUE(announcements_[1].enabled);
    EXPECT_EQ(announcements_[1].spaceID, "S1");
    EXPECT_NE(logText().find("layout.auto_tiling_updated enabled=true spaceID=S1"), std::string::npos);

    // Without the Space service every screen is on the one Space "default".
    EXPECT_FALSE(LayoutStorage::isAutoTilingEnabled(screen));
    // Given a screen, the setter stores and announces under the ID of the Space on that screen,
    // here "default".
    LayoutStorage::setAutoTilingEnabled(true, screen);
    EXPECT_TRUE(LayoutStorage::isAutoTilingEnabled("default"));
    EXPECT_EQ(announcements_.back().spaceID, "default");
}

TEST_F(LayoutSettingsStoreTest, FreezingAnnouncesTheCurrentSpacesEffectiveStateOnlyOnChange) {
    // The fixture turns the Space service off; this test needs a real current Space whose own flag
    // can differ from the global one.
    sim_.desktop.setSpaceServiceAvailable(true);
    sim_.addScreen();
    const std::string space = ActiveSpaceResolver::shared().activeSpaceID(*sim_.desktop.mainScreen());
    // Only this Space's flag is on and the global flag stays off, so an announcement of true later
    // on can only come from the Space.
    LayoutStorage::setAutoTilingEnabled(true, space);
    // Drops the announcement that the line above caused.
    announcements_.clear();

    int writes = 0;
    defaults_.setNotificationCenter(&notifications_);
    platform::ScopedObservation counting(
        notifications_,
        notifications_.addObserver(platform::UserDefaults::didChangeNotification, &defaults_,
                                   platform::Delivery::postingThread, [&](const auto&) { ++writes; }));
    // Nothing was frozen, so the value is written but the effective state stays the same: no
    // announcement and no log line.
    LayoutStorage::setAutoTilingFrozen(false);
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(announcements_.empty());
    EXPECT_EQ(logText().find("layout.auto_tiling_frozen"), std::string::npos);

    LayoutStorage::setAutoTilingFrozen(true);
    ASSERT_EQ(announcements_.size(), 1u);
    // The freeze overrides the Space's flag, which is still stored as true and takes effect again
    // after the thaw below.
    EXPECT_FALSE(announcements_[0].enabled);
    EXPECT_FALSE(announcements_[0].spaceID);
    EXPECT_TRUE(LayoutStorage::isAutoTilingFrozen());

    LayoutStorage::setAutoTilingFrozen(false);
    ASSERT_EQ(announcements_.size(), 2u);
    EXPECT_TRUE(announcements_[1].enabled) << "the Space's own flag, though the global one is off";
    EXPECT_NE(logText().find("layout.auto_tiling_frozen updated=false"), std::string::npos);
}

TEST_F(LayoutSettingsStoreTest, AFreezeFlagOfAnotherTypeReadsAsNotFrozen) {
    // Text is not converted to a bool, even when it spells one.
    defaults_.set(LayoutStorage::autoLayoutFrozenDefaultsKey, "true");
    EXPECT_FALSE(LayoutStorage::isAutoTilingFrozen());
}

TEST_F(LayoutSettingsStoreTest, TilingLayoutsPerSpaceFallBackToTiles) {
    using Layout = LayoutEngine::AutoTilingLayout;
    const char* key = LayoutStorage::autoTilingLayoutDefaultsKey;
    defaults_.set(key, PropertyValue::Dictionary{{"A", "accordion"}, {"B", "columns"}});
    EXPECT_EQ(LayoutStorage::autoTilingLayout("A"), Layout::accordion);
    // An unknown layout name affects only its own Space; A keeps its accordion.
    EXPECT_EQ(LayoutStorage::autoTilingLayout("B"), Layout::tiles);
    EXPECT_EQ(LayoutStorage::autoTilingLayout("C"), Layout::tiles);

    // One value that is not a string spoils the whole dictionary, so A falls back to tiles along
    // with B.
    defaults_.set(key, PropertyValue::Dictionary{{"A", "accordion"}, {"B", int64_t{1}}});
    EXPECT_EQ(LayoutStorage::autoTilingLayout("A"), Layout::tiles);
    LayoutStorage::setAutoTilingLayout(Layout::accordion, "C");
    // The setter starts from the same unreadable dictionary, hence from nothing: only C is stored,
    // and the entries for A and B are gone.
    EXPECT_EQ(defaults_.dictionary(key), (PropertyValue::Dictionary{{"C", "accordion"}}));
    EXPECT_NE(logText().find("layout.auto_tiling_layout_updated layout=accordion spaceID=C"),
              std::string::npos);
    EXPECT_TRUE(announcements_.empty());
}

// What was stored for a desktop when it was one Space for every display holds for each display's Space
// on it, until that display's own value is stored.
TEST_F(LayoutSettingsStoreTest, ADesktopWideValueHoldsForEachDisplaysSpaceUntilItHasItsOwn) {
    const std::string left = platform::perDisplaySpaceIdentifier("0", "6B2F1E51-0C7A-4E3D-9A41-530F2C8817E4");
    const std::string right =
        platform::perDisplaySpaceIdentifier("0", "3C905D72-881B-4F06-B26E-11A47D39C50B");
    // The same display as left but another desktop, so a lookup that matched on the display alone
    // would be caught.
    const std::string otherDesktop =
        platform::perDisplaySpaceIdentifier("1", "6B2F1E51-0C7A-4E3D-9A41-530F2C8817E4");
    // Stored under the bare desktop ID "0", with no display in it. Both displays on desktop 0
    // inherit it, and desktop 1 does not.
    LayoutStorage::setAutoTilingEnabled(true, "0");
    LayoutStorage::setAutoTilingLayout(LayoutEngine::AutoTilingLayout::accordion, "0");
    EXPECT_TRUE(LayoutStorage::isAutoTilingEnabled(left));
    EXPECT_TRUE(LayoutStorage::isAutoTilingEnabled(right));
    EXPECT_FALSE(LayoutStorage::isAutoTilingEnabled(otherDesktop));
    EXPECT_EQ(LayoutStorage::autoTilingLayout(right), LayoutEngine::AutoTilingLayout::accordion);
    EXPECT_EQ(LayoutStorage::autoTilingLayout(otherDesktop), LayoutEngine::AutoTilingLayout::tiles);

    // A stored false must win over the desktop's true: what counts is whether the display has an
    // entry, not whether that entry is on. The other display still inherits.
    LayoutStorage::setAutoTilingEnabled(false, left);
    EXPECT_FALSE(LayoutStorage::isAutoTilingEnabled(left));
    EXPECT_TRUE(LayoutStorage::isAutoTilingEnabled(right));
}

TEST_F(LayoutSettingsStoreTest, AccordionPaddingIsClampedWhenSetOnly) {
    EXPECT_EQ(LayoutStorage::accordionPadding(), 24);
    LayoutStorage::setAccordionPadding(250);
    EXPECT_EQ(LayoutStorage::accordionPadding(), 200);
    LayoutStorage::setAccordionPadding(-1);
    EXPECT_EQ(LayoutStorage::accordionPadding(), 0);
    // Written past the setter, so no bound applies: 300 is read back as it is, although the setter
    // would stop at 200.
    defaults_.set(LayoutStorage::accordionPaddingDefaultsKey, 300.0);
    EXPECT_EQ(LayoutStorage::accordionPadding(), 300);
    // A number stored as text is not converted; the default of 24 applies.
    defaults_.set(LayoutStorage::accordionPaddingDefaultsKey, "12");
    EXPECT_EQ(LayoutStorage::accordionPadding(), 24);
    LayoutStorage::setAccordionPadding(NAN);
    // After NaN the padding reads as its default of 24, not as a bound, unlike the window padding,
    // which reads 0.
    EXPECT_EQ(LayoutStorage::accordionPadding(), 24);
}

TEST_F(LayoutSettingsStoreTest, WindowRulesRoundTripInStoredOrder) {
    EXPECT_TRUE(LayoutStorage::loadWindowRules(defaults_).empty());
    // The second rule's ID sorts before the first, so sorting by ID on the way would break the
    // comparison. The pair also covers a name beyond ASCII, an empty condition list, and actions
    // with and without a zone.
    const std::vector<WindowRule> rules{
        {*platform::Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF"),
         "Éditeur",
         true,
         5,
         {WindowRuleCondition::bundleIdentifier(StringMatch::equals("com.example.editor"))},
         WindowRuleAction::assignToZone("zone-left")},
        {*platform::Uuid::parse("00000000-0000-0000-0000-000000000001"),
         "Lecteur",
         false,
         9,
         {},
         WindowRuleAction::float_()},
    };
    LayoutStorage::saveWindowRules(rules, defaults_);
    EXPECT_EQ(LayoutStorage::loadWindowRules(defaults_), rules);
}

}  // namespace
