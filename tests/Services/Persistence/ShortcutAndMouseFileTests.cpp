// The shortcut and mouse configuration files.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Services/Persistence/MouseBindingStore.hpp"
#include "Services/Persistence/ShortcutConfigStore.hpp"
#include "StoreFileFixture.hpp"

namespace quenvale::testing {
namespace {

// Checks how the shortcut and mouse configurations are kept as JSON files: what a save writes,
// what a load accepts, and what becomes of a file that cannot be used. A damaged file is renamed
// with the fixture's stamp and logged, and the load gives nothing. For shortcuts there is a second
// gate, since restoreIntoDefaults also checks each key and its map before the defaults are
// touched. mirrorDefaults works the other way, from the defaults to the file.
class ShortcutFileTest : public StoreFileTest {
  protected:
    std::string path() const { return appFile("shortcuts.json"); }
};

TEST_F(ShortcutFileTest, SavedMapsReadBackAndBytesThatAreNotTextAreLeftOut) {
    const ShortcutConfigStore::KeyMap keys{
        {"Quenvale.Shortcuts.v1", bytes(R"({"left":{"keyCode":123,"modifierFlagsRawValue":786432}})")},
        {"Quenvale.GlobalShortcuts.v1", bytes("{}")},
        {"Quenvale.EditingShortcuts.v1", platform::Bytes{0xFF, 0xFE, 0x7B}},
    };
    ShortcutConfigStore::save(keys, path());
    auto expected = keys;
    expected.erase("Quenvale.EditingShortcuts.v1");
    EXPECT_EQ(ShortcutConfigStore::load(path()), expected);
    EXPECT_EQ(nlohmann::json::parse(readText(path())).at("version"), 1);
    EXPECT_EQ(fileMode(path()), 0600);

    // An empty map still makes a file, and loading it gives an empty map. That differs from a
    // missing file, for which load gives no map at all.
    ShortcutConfigStore::save({}, path());
    EXPECT_EQ(nlohmann::json::parse(readText(path())).at("keys"), nlohmann::json::object());
    EXPECT_EQ(ShortcutConfigStore::load(path()), ShortcutConfigStore::KeyMap{});
    EXPECT_FALSE(ShortcutConfigStore::load(appFile("absent.json")));
}

TEST_F(ShortcutFileTest, TheTextTheFileHoldsIsNotWrittenAgainButItsModeIsKept) {
    const auto inode = [&] {
        struct stat st {};
        // EXPECT and not ASSERT, because a failed ASSERT returns without a value and this lambda
        // must return the inode number.
        EXPECT_EQ(::stat(path().c_str(), &st), 0);
        return st.st_ino;
    };
    ShortcutConfigStore::KeyMap keys{{"Quenvale.Shortcuts.v1", bytes("{}")}};
    ShortcutConfigStore::save(keys, path());
    const auto written = inode();
    // Changing the mode leaves the inode number alone, so the next save can be checked for both:
    // it must skip the write and still bring the mode back to 0600.
    ASSERT_EQ(::chmod(path().c_str(), 0644), 0);

    ShortcutConfigStore::save(keys, path());
    EXPECT_EQ(inode(), written);
    EXPECT_EQ(fileMode(path()), 0600);

    keys["Quenvale.GlobalShortcuts.v1"] = bytes("{}");
    ShortcutConfigStore::save(keys, path());
    // Changed text arrives as a new file in place of the old one, which is why the inode number
    // tells a write from a skipped one.
    EXPECT_NE(inode(), written);
    EXPECT_EQ(ShortcutConfigStore::load(path()), keys);
    EXPECT_EQ(fileMode(path()), 0600);
}

TEST_F(ShortcutFileTest, DamagedFilesAreSetAsideAndGiveNothing) {
    // The three texts lack the version, hold a number where a key's text belongs, and have a list
    // at the top level.
    for (const std::string text : {R"({"keys": {}})", R"({"version": 1, "keys": {"a": 3}})", "[1, 2]"}) {
        writeText(path(), text);
        EXPECT_FALSE(ShortcutConfigStore::load(path())) << text;
        EXPECT_EQ(readText(appFile(std::string("shortcuts.corrupt-") + stamp + ".json")), text);
        // The stamp is the same in every round, so the set-aside file is removed before the next
        // damaged text needs that name.
        ASSERT_FALSE(files->removeItem(appFile(std::string("shortcuts.corrupt-") + stamp + ".json")));
    }
    EXPECT_EQ(logLinesWith("ShortcutConfigStore").size(), 3u);
    EXPECT_EQ(logLinesWith(std::string("shortcuts.file_corrupt backedUp=shortcuts.corrupt-") + stamp).size(),
              3u);
}

TEST_F(ShortcutFileTest, RestoringWritesOnlyWellFormedShortcutMapsIntoTheDefaults) {
    struct Case {
        std::string key;
        std::string value;
        bool accepted;
    };
    // The refused maps fail for different reasons: 65536 is one above the highest key code, 1.5 is
    // not a whole number, and the last two keys are not shortcut keys, even though the Settings.v2
    // value is valid JSON.
    const Case cases[] = {
        {"Quenvale.Shortcuts.v1", R"({"left":{"keyCode":0,"modifierFlagsRawValue":786432}})", true},
        {"Quenvale.EditingShortcuts.v1", "{}", true},
        {"Quenvale.DragModifiers.v1", R"({"revealHUD":{"modifierFlagsRawValue":524288}})", true},
        {"Quenvale.WorkspaceShortcuts.v1", R"({"next":{"keyCode":65536,"modifierFlagsRawValue":0}})", false},
        {"Quenvale.GlobalShortcuts.v1", R"({"rebalance":{"keyCode":15,"modifierFlagsRawValue":1.5}})", false},
        {"Quenvale.KeyboardProfile.v1", "pcWindows", false},
        {"Quenvale.Settings.v2", R"({"isSnappingEnabled":false})", false},
    };
    ShortcutConfigStore::KeyMap keys;
    for (const auto& c : cases) keys[c.key] = bytes(c.value);
    // Save does not judge keys or shapes, so all seven entries reach the file and the refusals
    // below come from restoreIntoDefaults.
    ShortcutConfigStore::save(keys, path());

    EXPECT_EQ(ShortcutConfigStore::restoreIntoDefaults(defaults, path()), 3);
    for (const auto& c : cases) {
        if (c.accepted) {
            EXPECT_EQ(defaults.data(c.key), bytes(c.value)) << c.key;
        } else {
            EXPECT_FALSE(defaults.object(c.key)) << c.key;
            // Each refused key is logged once by name, and it does not stop the accepted ones from
            // being restored.
            EXPECT_EQ(logLinesWith("shortcuts.load_ignored key=" + c.key).size(), 1u) << c.key;
        }
    }
}

TEST(ShortcutConfigStoreShapes, StoredMapsAreCheckedAgainstTheirKeysShape) {
    struct Case {
        const char* key;
        std::string value;
        bool valid;
    };
    // Key codes run up to 65535, flags may be 0 but not negative, and unknown members such as
    // "extra" are ignored. Drag modifiers come in two forms, named words or objects with flags.
    // Either form is valid alone, but the last case mixes them in one map and is refused.
    const Case cases[] = {
        {"Quenvale.Shortcuts.v1", R"({"up":{"keyCode":65535,"modifierFlagsRawValue":0,"extra":true}})", true},
        {"Quenvale.Shortcuts.v1", R"({"up":{"keyCode":-1,"modifierFlagsRawValue":0}})", false},
        {"Quenvale.Shortcuts.v1", R"({"up":{"modifierFlagsRawValue":0}})", false},
        {"Quenvale.Shortcuts.v1", R"({"up":{"keyCode":1,"modifierFlagsRawValue":-5}})", false},
        {"Quenvale.Shortcuts.v1", R"({"up":{"keyCode":1,"modifierFlagsRawValue":"1"}})", false},
        {"Quenvale.Shortcuts.v1", R"([{"keyCode":1,"modifierFlagsRawValue":1}])", false},
        {"Quenvale.Shortcuts.v1", "not json", false},
        {"Quenvale.DragModifiers.v1", R"({"revealHUD":"option","cut":"none"})", true},
        {"Quenvale.DragModifiers.v1", R"({"revealHUD":"hyper"})", false},
        {"Quenvale.DragModifiers.v1", R"({"revealHUD":"option","cut":{"modifierFlagsRawValue":0}})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortcutConfigStore::isValidStoredMap(c.key, bytes(c.value)), c.valid) << c.value;
}

TEST_F(ShortcutFileTest, TheFileFollowsTheDefaultsAndGoesWhenTheyHoldNoShortcuts) {
    defaults.set("Quenvale.Shortcuts.v1", bytes("{}"));
    defaults.set("Quenvale.KeyboardProfile.v1", "macNative");
    ShortcutConfigStore::mirrorDefaults(defaults, path());
    // The keyboard profile is in the defaults too, but only the shortcut key is mirrored.
    EXPECT_EQ(ShortcutConfigStore::load(path()),
              (ShortcutConfigStore::KeyMap{{"Quenvale.Shortcuts.v1", bytes("{}")}}));

    defaults.remove("Quenvale.Shortcuts.v1");
    ShortcutConfigStore::mirrorDefaults(defaults, path());
    // The keyboard profile is still stored, so the file goes when the last shortcut key does, not
    // when the defaults are empty. Saving an empty map directly would have left a file behind.
    EXPECT_FALSE(files->exists(path()));
}

class MouseFileTest : public StoreFileTest {
  protected:
    std::string path() const { return appFile("mouse.json"); }
};

TEST_F(MouseFileTest, DefaultConfigurationIsOffWithTheDefaultBindings) {
    const auto d = MouseBindingStore::Configuration::defaultConfiguration();
    EXPECT_FALSE(d.isEnabled);
    EXPECT_EQ(d.bindings, MouseBinding::defaultBindings());
    // A missing file gives nothing, not the default configuration, and loading does not create the
    // file. Choosing the defaults is left to the caller.
    EXPECT_FALSE(MouseBindingStore::load(path()));
    EXPECT_FALSE(files->exists(path()));
}

TEST_F(MouseFileTest, ASavedConfigurationReadsBackEqualWithSortedKeys) {
    MouseBindingStore::Configuration c{true, MouseBinding::defaultBindings()};
    // The added binding makes the list differ from the defaults, so a load that fell back to them
    // would not compare equal.
    c.bindings.push_back({MouseTrigger::button(7, MouseModifiers{8}), MouseAction::toggleFloat});
    MouseBindingStore::save(c, path());
    EXPECT_EQ(MouseBindingStore::load(path()), c);
    const std::string text = readText(path());
    EXPECT_LT(text.find("\"bindings\""), text.find("\"isEnabled\""));
    EXPECT_LT(text.find("\"action\""), text.find("\"trigger\""));
    EXPECT_EQ(fileMode(path()), 0600);
}

TEST_F(MouseFileTest, StoredValuesAreTakenAsTheyAre) {
    // Both bindings share one trigger but differ in action. Load keeps the two in file order,
    // without merging them, and passes the modifier value 19 through unmasked.
    writeText(path(),
              R"({"isEnabled": true, "bindings": [
                  {"action": "center", "trigger": {"kind": "button", "buttonNumber": 2, "modifiers": 19}},
                  {"action": "snapLeft", "trigger": {"kind": "button", "buttonNumber": 2, "modifiers": 19}}]})");
    const auto c = MouseBindingStore::load(path());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->bindings.size(), 2u);
    EXPECT_EQ(c->bindings[0].trigger.modifiers.rawValue, 19u);

    // An empty list is a valid choice and is not replaced by the default bindings.
    writeText(path(), R"({"isEnabled": true, "bindings": []})");
    EXPECT_EQ(MouseBindingStore::load(path()), (MouseBindingStore::Configuration{true, {}}));
}

TEST_F(MouseFileTest, AFileWithoutTheSwitchIsSetAside) {
    // The binding list alone is not enough: without isEnabled the file counts as damaged and is
    // not read as switched off. Its text survives unchanged under the stamped name.
    writeText(path(), R"({"bindings": []})");
    EXPECT_FALSE(MouseBindingStore::load(path()));
    EXPECT_EQ(readText(appFile(std::string("mouse.corrupt-") + stamp + ".json")), R"({"bindings": []})");
    EXPECT_EQ(
        logLinesWith(std::string("mouse.file_corrupt backedUp=mouse.corrupt-") + stamp + ".json").size(), 1u);
}

}  // namespace
}  // namespace quenvale::testing
