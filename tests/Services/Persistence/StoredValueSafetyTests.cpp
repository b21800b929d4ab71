// Stored values that cannot be decoded are set aside under a backup key and reported once per key and
// run, and the store carries on with its defaults; values that cannot be encoded leave the stored ones.
#include <nlohmann/json.hpp>

#include "PersistenceFixture.hpp"
#include "Services/Persistence/CorruptPayloadVault.hpp"
#include "Services/Persistence/FloatStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/WindowConstraintStore.hpp"

using namespace quenvale;

namespace {

// Plants a payload under a defaults key, triggers a load, then checks what the caller got, what is
// left under the key and its backup key, and which incident was recorded. Failed writes are
// checked the other way round: the stored text has to be the same before and after. The tests
// share the fixture's defaults and incident list, so the load has to come before any check on
// either.
class StoredValueSafetyTest : public quenvale::testing::PersistenceTest {
  protected:
    std::string backupText(const std::string& key) const {
        return storedText(CorruptPayloadVault::backupKey(key));
    }
};

TEST_F(StoredValueSafetyTest, BackupKeysAppendTheSuffix) {
    EXPECT_EQ(CorruptPayloadVault::backupKey("Quenvale.Settings.v2"), "Quenvale.Settings.v2.corrupt-backup");
}

TEST_F(StoredValueSafetyTest, EveryUndecodableStoredValueIsSetAsideAndTheDefaultsApply) {
    // Each payload is well-formed JSON of the wrong shape, so it is the decoding into the store's
    // type that fails. The constraints case has a width of 300 and no height, yet expects 120 by
    // 120 rather than 300 by 120: a payload is rejected whole, not used in part.
    struct Case {
        const char* key;
        const char* payload;
        // Performs the load as well as the comparison. The stores are built inside the lambda, so
        // they are constructed after the loop has planted the payload.
        std::function<bool()> readsDefault;
        const char* incidentKey;
        const char* summary;
        const char* category;
    } cases[] = {
        {"Quenvale.Settings.v2", R"({"isSnappingEnabled":false})",
         [] { return LayoutStorage::loadSettings() == LayoutStorage::Settings{}; },
         "fallback.persistence.settings.decode.failed", "Settings payload decode failed", "LayoutStorage"},
        {"Quenvale.WindowRules.v1", R"([{"id":"not-a-uuid"}])",
         [this] { return LayoutStorage::loadWindowRules(defaults_).empty(); },
         "fallback.persistence.window.rules.decode.failed", "Window rules payload decode failed",
         "LayoutStorage"},
        {"Quenvale.CustomZones.v2", R"({"layoutsByScreenIdentifier":{"k":{"zones":[{"id":"a"}]}}})",
         [this] {
             return !LayoutStorage::loadZones(addScreen(1, "Studio", {0, 0, 100, 100}, "U1"));
         },
         "fallback.persistence.layouts.decode.failed", "Saved layouts payload decode failed",
         "LayoutStorage"},
        {"Quenvale.FloatingWindows.v1", R"({"k":[{"kind":"window"}]})",
         [this] { return FloatStore(defaults_).floatingWindowIDs(ScreenID("k")).empty(); },
         "fallback.persistence.floating.windows.decode.failed", "Floating windows payload decode failed",
         "FloatStore"},
        {"Quenvale.FloatingWindowZonesLeft.v1", R"([{"windowID":{"kind":"cgWindowID","cgWindowID":1}}])",
         [this] { return !FloatStore(defaults_).zoneLeft(WindowID::cgWindowID(1), ScreenID("k")); },
         "fallback.persistence.floating.window.zones.left.decode.failed",
         "Floating window zones payload decode failed", "FloatStore"},
        {"Quenvale.WindowConstraints.v2", R"({"byBundleIdentifier":{"a":{"minimumWidth":300}}})",
         [this] {
             return WindowConstraintStore(defaults_).constraints("a") == platform::Size{120, 120};
         },
         "fallback.persistence.window.constraints.decode.failed", "Window constraints payload decode failed",
         "WindowConstraintStore"},
    };
    for (const auto& c : cases) {
        storeText(c.key, c.payload);
        EXPECT_TRUE(c.readsDefault()) << c.key;
        EXPECT_FALSE(defaults_.object(c.key)) << c.key << ": removed";
        EXPECT_EQ(backupText(c.key), c.payload) << c.key;
        // Calling back() on an empty list is undefined, so the test has to stop here if nothing
        // was recorded.
        ASSERT_FALSE(incidents().empty()) << c.key;
        const auto& incident = incidents().back();
        EXPECT_EQ(incident.incidentKey, c.incidentKey);
        EXPECT_EQ(incident.summary, c.summary);
        EXPECT_EQ(incident.category, c.category);
        ASSERT_EQ(incident.details.size(), 2u) << c.key;
        EXPECT_EQ(incident.details[0], std::string("defaultsKey=") + c.key);
        // Just the prefix is compared, because the rest is the text of the error.
        EXPECT_TRUE(incident.details[1].starts_with("error=")) << incident.details[1];
    }
    // Six cases and six incidents in total, so no load reported twice or raised an incident for
    // another key.
    EXPECT_EQ(incidents().size(), std::size(cases));
}

// The first payload is not JSON at all and the second is valid JSON of the wrong kind, yet both
// count as the same failure. The second load adds no incident but still replaces the backup, which
// ends up as "[1, 2]" instead of "{broken".
TEST_F(StoredValueSafetyTest, ARepeatedFailureIsReportedOnceButBackedUpAndRemovedEachTime) {
    storeText(LayoutStorage::settingsDefaultsKey, "{broken");
    LayoutStorage::loadSettings();
    storeText(LayoutStorage::settingsDefaultsKey, "[1, 2]");
    LayoutStorage::loadSettings();
    EXPECT_EQ(incidents().size(), 1u);
    EXPECT_EQ(backupText(LayoutStorage::settingsDefaultsKey), "[1, 2]");
    EXPECT_FALSE(defaults_.object(LayoutStorage::settingsDefaultsKey));
    // The remembered key is a short form, "settings.decode_failed", not the full incident key that
    // appears in the report.
    EXPECT_EQ(LayoutStorage::loggedPersistenceIncidentKeys(),
              std::set<std::string>{"settings.decode_failed"});
}

TEST_F(StoredValueSafetyTest, AbsentOrMistypedValuesAreNothingStoredWithoutIncident) {
    // The content is JSON, but it is stored as a string value. The load treats that as nothing
    // stored, so no backup is made either.
    defaults_.set(LayoutStorage::settingsDefaultsKey, "{\"isSnappingEnabled\":false}");  // text, not data
    EXPECT_EQ(LayoutStorage::loadSettings(), LayoutStorage::Settings{});
    EXPECT_TRUE(LayoutStorage::loadWindowRules(defaults_).empty());
    EXPECT_TRUE(incidents().empty());
    EXPECT_FALSE(defaults_.object(CorruptPayloadVault::backupKey(LayoutStorage::settingsDefaultsKey)));
}

TEST_F(StoredValueSafetyTest, AValueThatCannotBeEncodedLeavesThePreviousOneAndIsReportedOnce) {
    // A valid change goes in first so that there is an earlier value for the failed writes to
    // preserve.
    LayoutStorage::setAutoTilingEnabled(true, "S1");
    const std::string before = storedText(LayoutStorage::settingsDefaultsKey);
    // The bytes 0xff and 0xfe occur in no valid UTF-8 text, so nlohmann::json refuses to serialise
    // a string holding them under its default error handling.
    const std::string notUTF8 = "\xff\xfe";
    LayoutStorage::setAutoTilingEnabled(true, notUTF8);
    // A second failure with the opposite value: the stored text still must not change, and the
    // incident count stays at one.
    LayoutStorage::setAutoTilingEnabled(false, notUTF8);
    EXPECT_EQ(storedText(LayoutStorage::settingsDefaultsKey), before);
    ASSERT_EQ(incidents().size(), 1u);
    EXPECT_EQ(incidents()[0].incidentKey, "fallback.persistence.settings.encode.failed");
    // An encode failure carries the defaults key alone, without the "error=" detail that decode
    // failures have.
    EXPECT_EQ(incidents()[0].details, std::vector<std::string>{"defaultsKey=Quenvale.Settings.v2"});

    // Nothing was stored under this key before, so the failed save must leave it absent rather
    // than create an empty entry. Layouts have their own incident key, so the earlier settings
    // report does not silence this one.
    LayoutStorage::save({{"zone" + notUTF8, "Z", {0, 0, 10, 10}}}, "k", {0, 0, 100, 100}, defaults_);
    EXPECT_FALSE(defaults_.object(LayoutStorage::customZonesDefaultsKey));
    EXPECT_EQ(incidents().back().incidentKey, "fallback.persistence.layouts.encode.failed");
}

TEST_F(StoredValueSafetyTest, NumbersBeyondTheDoubleRangeAreUndecodable) {
    // 1e999 is correct JSON syntax but lies beyond the largest double, about 1.8e308. The whole
    // payload is rejected; the number is not turned into infinity or dropped on its own.
    storeText(LayoutStorage::settingsDefaultsKey,
              R"({"isSnappingEnabled":false,"windowPadding":1e999,"autoTilingEnabledBySpaceID":{}})");
    EXPECT_EQ(LayoutStorage::loadSettings(), LayoutStorage::Settings{});
    EXPECT_EQ(incidentKeys(), std::vector<std::string>{"fallback.persistence.settings.decode.failed"});
}

}  // namespace
