// Settings backup: export, the file form, import and reset, and the shortcut file following them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Platform/Base64.hpp"
#include "Services/Persistence/PropertyList.hpp"
#include "Services/Persistence/SettingsBackupManager.hpp"
#include "Services/Persistence/ShortcutConfigStore.hpp"
#include "StoreFileFixture.hpp"

namespace quenvale::testing {
namespace {

using platform::PropertyValue;

// Takes stored defaults through a full backup cycle: export gathers them into a map of key to
// bytes, encode turns that into JSON text, and decode and import bring the values back. Restores
// mostly go into a second defaults domain, so that a value found there must have come from the
// backup. The later tests call ShortcutConfigStore::mirrorDefaults before a reset or import,
// because the shortcut file has to exist before they can show what happens to it.
// restoreIntoDefaults then stands for the next start reading that file.
class SettingsBackupTest : public StoreFileTest {
  protected:
    // One value of every kind the covered keys hold, plus keys outside the backup.
    void storeEverything() {
        // Seven of these nine keys are covered, which is where the 7 in the export, import and
        // reset counts comes from. FloatingWindows and KeyboardProfile are the two outside the
        // backup. Storing another covered key here changes all three counts.
        defaults.set("Quenvale.AutoLayoutFrozen.v1", true);
        defaults.set("Quenvale.BlacklistedBundleIdentifiers", PropertyValue::Array{"com.a", "com.b"});
        defaults.set("Quenvale.CustomZones.v2", bytes(R"({"display:1|A|1|space:default":{"zones":[]}})"));
        defaults.set("Quenvale.Language", "en");
        defaults.set("Quenvale.Settings.v1",
                     PropertyValue::Dictionary{{"windowPadding", 12.5}, {"snap", false}});
        defaults.set("Quenvale.WindowAnimationDuration", 0.25);
        defaults.set("Quenvale.Shortcuts.v1",
                     bytes(R"({"left":{"keyCode":0,"modifierFlagsRawValue":786432}})"));
        defaults.set("Quenvale.FloatingWindows.v1", bytes("{}"));
        defaults.set("Quenvale.KeyboardProfile.v1", "pcWindows");
    }
    std::string shortcutsPath() const { return appFile("shortcuts.json"); }
};

// The one stored key is outside the backup, so the defaults are not empty and the manager has to
// tell covered keys from others. Export then gives no backup at all, not one with an empty entry
// map, which decode and import would refuse.
TEST_F(SettingsBackupTest, NothingStoredExportsNothingAndResetsNothing) {
    defaults.set("Quenvale.FloatingWindows.v1", bytes("{}"));
    EXPECT_FALSE(SettingsBackupManager::exportBackup(defaults));
    EXPECT_EQ(SettingsBackupManager::reset(defaults), 0);
    EXPECT_TRUE(defaults.object("Quenvale.FloatingWindows.v1"));
}

TEST_F(SettingsBackupTest, ALanguageOnlyBackupHoldsABinaryPropertyListAndRestoresTheText) {
    defaults.set("Quenvale.Language", "en");
    const auto backup = SettingsBackupManager::exportBackup(defaults);
    ASSERT_TRUE(backup);
    ASSERT_EQ(backup->entries.size(), 1u);
    const auto& entry = backup->entries.at("Quenvale.Language");
    // Text has no byte form of its own in an entry, so it is wrapped in a property list, whose
    // binary form opens with these eight characters. Import has to unwrap it again to give back
    // "en" and not data.
    EXPECT_EQ(std::string(entry.begin(), entry.begin() + 8), "bplist00");

    platform::UserDefaults fresh("other");
    EXPECT_EQ(SettingsBackupManager::importBackup(*backup, fresh), 1);
    EXPECT_EQ(fresh.object("Quenvale.Language"), PropertyValue("en"));
}

TEST_F(SettingsBackupTest, AFileRoundTripRestoresEveryCoveredValueAsItWas) {
    storeEverything();
    const auto backup = SettingsBackupManager::exportBackup(defaults);
    ASSERT_TRUE(backup);
    EXPECT_EQ(backup->entries.size(), 7u);
    // A value that is already data goes into its entry byte for byte, with no property list around
    // it.
    EXPECT_EQ(backup->entries.at("Quenvale.CustomZones.v2"), *defaults.data("Quenvale.CustomZones.v2"));

    const auto file = SettingsBackupManager::encode(*backup);
    const auto json = nlohmann::json::parse(file.begin(), file.end());
    EXPECT_EQ(json.size(), 3u);
    EXPECT_EQ(json.at("version"), 1);
    // The expected time is 821,692,800. The subtraction belongs to the file format, so writing the
    // larger number unshifted fails here.
    EXPECT_DOUBLE_EQ(json.at("exportedAt").get<double>(), 1'800'000'000.0 - 978'307'200.0);
    EXPECT_EQ(json.at("entries").at("Quenvale.Shortcuts.v1"),
              platform::base64Encode(*defaults.data("Quenvale.Shortcuts.v1")));
    // Keys and Base64 text hold no blanks, so a space or line break could come only from
    // indentation or separators.
    EXPECT_EQ(std::string(file.begin(), file.end()).find_first_of(" \n"), std::string::npos);

    const auto decoded = SettingsBackupManager::decode(file);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, *backup);

    platform::UserDefaults fresh("other");
    EXPECT_EQ(SettingsBackupManager::importBackup(*decoded, fresh), 7);
    // The loop runs over the managed keys and not just the stored ones: a key with no value must
    // be absent on both sides, so import may not fill in defaults.
    for (const char* key : SettingsBackupManager::managedKeys)
        EXPECT_EQ(fresh.object(key), defaults.object(key)) << key;
    EXPECT_FALSE(fresh.object("Quenvale.KeyboardProfile.v1"));
}

TEST_F(SettingsBackupTest, SlashesInTheFileAreWrittenWithABackslash) {
    // Base64 of FF FF FF is "////".
    const SettingsBackup backup{1, 0, {{"Quenvale.Settings.v2", platform::Bytes{0xFF, 0xFF, 0xFF}}}};
    const auto file = SettingsBackupManager::encode(backup);
    const std::string text(file.begin(), file.end());
    // Each of the four slashes becomes two characters, eight in all. JSON reads an escaped slash
    // as a plain one, so decode still returns the same three bytes.
    EXPECT_NE(text.find(R"("Quenvale.Settings.v2":"\/\/\/\/")"), std::string::npos) << text;
    EXPECT_EQ(SettingsBackupManager::decode(file), backup);
}

TEST_F(SettingsBackupTest, DecodeRefusesAnythingButAVersionOneBackupWithEntries) {
    const std::string entries = R"("entries":{"Quenvale.Language":"YWJj"})";
    // The first eight texts each spoil one part of the text accepted below: a wrong or missing
    // version, empty entries, a missing or non-numeric time, bad Base64, a number as an entry, a
    // list for entries. One bad part refuses the whole file.
    const std::string refused[] = {
        R"({"version":2,"exportedAt":1,)" + entries + "}",
        R"({"version":1,"exportedAt":1,"entries":{}})",
        R"({"exportedAt":1,)" + entries + "}",
        R"({"version":1,)" + entries + "}",
        R"({"version":1,"exportedAt":"today",)" + entries + "}",
        R"({"version":1,"exportedAt":1,"entries":{"Quenvale.Language":"***"}})",
        R"({"version":1,"exportedAt":1,"entries":{"Quenvale.Language":7}})",
        R"({"version":1,"exportedAt":1,"entries":[]})",
        "not json",
        "",
    };
    for (const auto& text : refused) EXPECT_FALSE(SettingsBackupManager::decode(bytes(text))) << text;
    EXPECT_TRUE(SettingsBackupManager::decode(bytes(R"({"version":1,"exportedAt":1,)" + entries + "}")));

    platform::Bytes huge = bytes(R"({"version":1,"exportedAt":1,)" + entries + ",\"pad\":\"");
    huge.resize(SettingsBackupManager::maximumFileSize + 1, 'a');
    EXPECT_FALSE(SettingsBackupManager::decode(huge));

    // A backup can be built in memory without passing through decode, so import checks the version
    // and the empty map itself.
    EXPECT_FALSE(SettingsBackupManager::importBackup(
        SettingsBackup{2, 0, {{"Quenvale.Language", bytes("x")}}}, defaults));
    EXPECT_FALSE(SettingsBackupManager::importBackup(SettingsBackup{1, 0, {}}, defaults));
}

TEST_F(SettingsBackupTest, KeysOutsideTheBackupAreCountedAndLoggedButNotWritten) {
    defaults.set("Quenvale.Language", "fr");
    const SettingsBackup backup{1, 0, {{"Quenvale.FloatingWindows.v1", bytes("{}")}}};
    EXPECT_EQ(SettingsBackupManager::importBackup(backup, defaults), 0);
    EXPECT_FALSE(defaults.object("Quenvale.FloatingWindows.v1"));
    // Import merges: a covered key that the backup does not mention keeps its present value.
    EXPECT_EQ(defaults.object("Quenvale.Language"), PropertyValue("fr"));
    const auto warnings = logLinesWith("import.ignored_keys count=1 restored=0");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("SettingsBackup"), std::string::npos);
}

TEST_F(SettingsBackupTest, DataKeysComeBackAsDataEvenWhenTheirBytesReadAsAPropertyList) {
    // The key decides how an entry is read, not its bytes. Settings.v2 holds data, so even a valid
    // property list stays data there; the other two keys are unwrapped when their bytes allow it,
    // and kept as raw data when they do not. All three count as restored.
    const auto plistBytes = *propertylist::encodeBinary(PropertyValue("surprise"));
    const SettingsBackup backup{
        1,
        0,
        {{"Quenvale.Settings.v2", plistBytes},
         {"Quenvale.WindowAnimationDuration", bytes("not a property list")},
         {"Quenvale.DidShowOnboarding", *propertylist::encodeBinary(PropertyValue(true))}}};
    platform::UserDefaults fresh("other");
    EXPECT_EQ(SettingsBackupManager::importBackup(backup, fresh), 3);
    EXPECT_EQ(fresh.object("Quenvale.Settings.v2"), PropertyValue(plistBytes));
    EXPECT_EQ(fresh.object("Quenvale.WindowAnimationDuration"), PropertyValue(bytes("not a property list")));
    EXPECT_EQ(fresh.object("Quenvale.DidShowOnboarding"), PropertyValue(true));
}

TEST_F(SettingsBackupTest, ResetRemovesTheCoveredKeysAndTheShortcutFileWithThem) {
    storeEverything();
    ShortcutConfigStore::mirrorDefaults(defaults, shortcutsPath());
    // Without a file at this point, the check after the reset would pass whether or not reset
    // removes it.
    ASSERT_TRUE(files->exists(shortcutsPath()));

    EXPECT_EQ(SettingsBackupManager::reset(defaults), 7);
    for (const char* key : SettingsBackupManager::managedKeys) EXPECT_FALSE(defaults.object(key)) << key;
    EXPECT_TRUE(defaults.object("Quenvale.FloatingWindows.v1"));
    EXPECT_TRUE(defaults.object("Quenvale.KeyboardProfile.v1"));
    // If the file stayed, the next start would copy the old shortcuts back into the defaults and
    // undo the reset.
    EXPECT_FALSE(files->exists(shortcutsPath()));
    // What the next start reads back from the file: nothing.
    platform::UserDefaults nextStart("next");
    EXPECT_EQ(ShortcutConfigStore::restoreIntoDefaults(nextStart, shortcutsPath()), 0);
}

TEST_F(SettingsBackupTest, AnImportRewritesTheShortcutFileSoTheNextStartKeepsIt) {
    defaults.set("Quenvale.Shortcuts.v1", bytes(R"({"up":{"keyCode":126,"modifierFlagsRawValue":786432}})"));
    ShortcutConfigStore::mirrorDefaults(defaults, shortcutsPath());

    const auto imported = bytes(R"({"up":{"keyCode":13,"modifierFlagsRawValue":786432}})");
    EXPECT_EQ(SettingsBackupManager::importBackup(SettingsBackup{1, 0, {{"Quenvale.Shortcuts.v1", imported}}},
                                                  defaults),
              1);
    // The file held key code 126 before the import. An import that changed only the defaults would
    // leave it there, and this restore would bring 126 back in place of 13.
    platform::UserDefaults nextStart("next");
    EXPECT_EQ(ShortcutConfigStore::restoreIntoDefaults(nextStart, shortcutsPath()), 1);
    EXPECT_EQ(nextStart.data("Quenvale.Shortcuts.v1"), imported);
}

TEST_F(SettingsBackupTest, AnotherDefaultsDomainLeavesTheProgramsShortcutFileAlone) {
    defaults.set("Quenvale.Shortcuts.v1", bytes("{}"));
    ShortcutConfigStore::mirrorDefaults(defaults, shortcutsPath());
    platform::UserDefaults other("other");
    other.set("Quenvale.Shortcuts.v1", bytes("{}"));
    // The other domain holds a shortcut key of its own, so reset has something to remove there and
    // counts 1, yet the file mirrors the first domain and must stay.
    EXPECT_EQ(SettingsBackupManager::reset(other), 1);
    EXPECT_TRUE(files->exists(shortcutsPath()));
}

}  // namespace
}  // namespace quenvale::testing
