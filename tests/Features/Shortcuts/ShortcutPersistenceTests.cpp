// Storage of the shortcut maps: first start, round trips through the defaults and the file mirror, former
// stored forms, and stored values of the wrong shape.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>

#include "ShortcutTestSupport.hpp"
#include "Support/TempDir.hpp"

using namespace quenvale;
using namespace quenvale::testing;

namespace {

// Starts shortcut managers on prepared defaults and files, then compares the maps they hold, what
// they store and what they log. Five maps go the same way: at a start, well-formed maps from the
// file take the place of those in the defaults, former global values are migrated, each map is
// loaded or replaced by its recommended one, and the file ends up mirroring the defaults. A setter
// stores its change without waiting for a flush. A test therefore prepares the stored state before
// it creates a manager, and imitates a restart by creating another one on the same defaults.
class ShortcutPersistence : public ShortcutTest {
  protected:
    // The JSON a recommended map is stored as.
    template <typename Map, typename RawOf>
    static nlohmann::json encoded(const Map& map, RawOf rawOf) {
        // Starts as an object, so that an empty map would give {} and not null. The caller passes
        // the function that names a key, because each map has its own key type.
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [key, value] : map) out[std::string(rawOf(key))] = value.toJSON();
        return out;
    }
    // Keyed by defaults key, the same shape that fileKeys() returns, so the whole file can be
    // compared in one step.
    static nlohmann::json recommendedStorage() {
        return {
            {SM::shortcutsDefaultsKey,
             encoded(SM::defaultShortcuts(), [](Dir d) { return LayoutEngine::rawValue(d); })},
            {SM::dragModifiersDefaultsKey,
             encoded(SM::defaultDragModifiers(), [](Role r) { return SM::rawValue(r); })},
            {SM::editingShortcutsDefaultsKey,
             encoded(SM::defaultEditingShortcuts(), [](SM::EditingAction a) { return SM::rawValue(a); })},
            {SM::workspaceShortcutsDefaultsKey,
             encoded(SM::defaultWorkspaceShortcuts(), [](SM::WorkspaceAction a) { return SM::rawValue(a); })},
            {SM::globalShortcutsDefaultsKey,
             encoded(SM::defaultGlobalShortcuts(), [](GA a) { return SM::rawValue(a); })},
        };
    }
    // Compares whole maps, so a missing or an additional entry fails as well as a changed one.
    void expectRecommendedMaps(const ShortcutManager& m) {
        EXPECT_EQ(m.shortcuts(), SM::defaultShortcuts());
        EXPECT_EQ(m.dragModifiers(), SM::defaultDragModifiers());
        EXPECT_EQ(m.editingShortcuts(), SM::defaultEditingShortcuts());
        EXPECT_EQ(m.workspaceShortcuts(), SM::defaultWorkspaceShortcuts());
        EXPECT_EQ(m.globalShortcuts(), SM::defaultGlobalShortcuts());
    }
};

TEST_F(ShortcutPersistence, FirstStartStoresAndMirrorsTheRecommendedMaps) {
    auto manager = makeManager();
    expectRecommendedMaps(*manager);
    EXPECT_TRUE(manager->usesFileStore());
    const auto recommended = recommendedStorage();
    // The defaults and the file are checked apart: the first start must fill both, not just one of
    // them.
    for (const auto& [key, map] : recommended.items()) EXPECT_EQ(storedJSON(defaults(), key), map) << key;
    EXPECT_EQ(fileKeys(), recommendedStorage());
    EXPECT_EQ(logLinesWith("Loaded persisted shortcuts directions=5 editing=2 workspace=11 global=12 "
                           "dragModifiers=4")
                  .size(),
              1u);
    // There was no file to read, so the start must not claim one as its source.
    EXPECT_TRUE(logLinesWith("shortcuts.load source=file").empty());
    EXPECT_EQ(manager->keyboardProfile(), SM::KeyboardProfile::macNative);
    EXPECT_FALSE(manager->invertControlCommandLabels());
}

TEST_F(ShortcutPersistence, ChangesSurviveANewManagerOnTheSameDefaults) {
    {
        auto manager = makeManager();
        // One change for each of the five maps, then the two preferences. No flush follows, so the
        // setters themselves must have stored the changes.
        manager->setShortcut(Def(4, kControl | kShift), Dir::center);
        manager->setEditingShortcut(Def(5, kCommand), SM::EditingAction::join);
        manager->setWorkspaceShortcut(Def(6, kOption), SM::WorkspaceAction::memorizeCurrent);
        manager->setGlobalShortcut(Def(8, kControl), GA::toggleFloat);
        manager->setDragModifier(DragDef(kOption | kShift), Role::merge);
        manager->setKeyboardProfile(SM::KeyboardProfile::pcWindows);
        manager->setInvertControlCommandLabels(true);
    }
    const auto again = makeManager();
    EXPECT_EQ(again->shortcut(Dir::center), Def(4, kControl | kShift));
    // An untouched neighbour of the changed entry keeps its recommended value.
    EXPECT_EQ(again->shortcut(Dir::left), Def(123, kControl | kOption));
    EXPECT_EQ(again->editingShortcut(SM::EditingAction::join), Def(5, kCommand));
    EXPECT_EQ(again->workspaceShortcut(SM::WorkspaceAction::memorizeCurrent), Def(6, kOption));
    EXPECT_EQ(again->globalShortcut(GA::toggleFloat), Def(8, kControl));
    EXPECT_EQ(again->dragModifier(Role::merge), DragDef(kOption | kShift));
    EXPECT_EQ(again->keyboardProfile(), SM::KeyboardProfile::pcWindows);
    EXPECT_TRUE(again->invertControlCommandLabels());
    // The profile and the inversion stay out of the file.
    EXPECT_FALSE(fileKeys().contains(SM::keyboardProfileDefaultsKey));
    EXPECT_FALSE(fileKeys().contains(SM::invertControlCommandLabelsDefaultsKey));
}

TEST_F(ShortcutPersistence, TheFileWinsOverTheDefaultsAtStart) {
    {
        auto manager = makeManager();
        // This change reaches the file as well as the defaults, which is what lets the file
        // restore it below.
        manager->setGlobalShortcut(Def(8, kControl), GA::toggleFloat);
    }
    // The defaults lose the change (or were never written); the file still has it.
    storeText(defaults(), SM::globalShortcutsDefaultsKey,
              R"({"toggleFloat":{"keyCode":3,"modifierFlagsRawValue":0}})");
    const auto again = makeManager();
    EXPECT_EQ(again->globalShortcut(GA::toggleFloat), Def(8, kControl));
    // The value from the file is also written back into the defaults, over the key code 3 stored
    // there, so the two agree again after the start.
    EXPECT_EQ(storedJSON(defaults(), SM::globalShortcutsDefaultsKey).at("toggleFloat"),
              Def(8, kControl).toJSON());
    EXPECT_EQ(logLinesWith("shortcuts.load source=file keys=5").size(), 1u);
}

TEST_F(ShortcutPersistence, AFileWithOneMapOverridesOnlyThatMap) {
    // 786432 is 0xC0000, control and option together, which is how the next check spells it.
    writeFile({{SM::shortcutsDefaultsKey, R"({"left":{"keyCode":0,"modifierFlagsRawValue":786432}})"}});
    auto manager = makeManager();
    EXPECT_EQ(manager->shortcut(Dir::left), Def(0, kControl | kOption));
    for (const auto d : {Dir::right, Dir::top, Dir::bottom, Dir::center})
        EXPECT_EQ(manager->shortcut(d), SM::defaultShortcuts().at(d));
    EXPECT_EQ(logLinesWith("shortcuts.load source=file keys=1").size(), 1u);
    // Rewritten at start with every map.
    EXPECT_EQ(fileKeys().size(), 5u);
    EXPECT_EQ(fileKeys().at(SM::shortcutsDefaultsKey).at("left"), Def(0, kControl | kOption).toJSON());
}

TEST_F(ShortcutPersistence, TheFileCannotWriteOtherKeysOrMalformedMapsIntoTheDefaults) {
    // Only the last of the four entries is accepted, hence keys=1 below. The first two are not
    // shortcut maps, and the third has text where a key code number belongs.
    writeFile({{SM::keyboardProfileDefaultsKey, "pcWindows"},
               {"Quenvale.Settings.v2", R"({"isSnappingEnabled":false})"},
               {SM::editingShortcutsDefaultsKey, R"({"join":{"keyCode":"J","modifierFlagsRawValue":0}})"},
               {SM::workspaceShortcutsDefaultsKey, R"({"next":{"keyCode":9,"modifierFlagsRawValue":0}})"}});
    auto manager = makeManager();
    EXPECT_EQ(manager->keyboardProfile(), SM::KeyboardProfile::macNative);
    EXPECT_FALSE(defaults().object("Quenvale.Settings.v2"));
    EXPECT_EQ(manager->editingShortcuts(), SM::defaultEditingShortcuts());
    // A map with a single action is well formed; the actions it does not name do not make it
    // invalid.
    EXPECT_EQ(manager->workspaceShortcut(SM::WorkspaceAction::next), Def(9, 0));
    EXPECT_EQ(logLinesWith("shortcuts.load source=file keys=1").size(), 1u);
}

TEST_F(ShortcutPersistence, ADamagedFileIsSetAsideAndTheDefaultsDecide) {
    // Stored in the defaults only, so the key code 9 loaded below cannot have come from the file.
    storeText(defaults(), SM::shortcutsDefaultsKey, R"({"top":{"keyCode":9,"modifierFlagsRawValue":0}})");
    ASSERT_FALSE(sim_.files->createDirectories(platform::paths::parent(filePath()), 0700));
    // An error code that converts to false means success, so these two assertions require the
    // directory and the file to have been written.
    ASSERT_FALSE(sim_.files->writeFileAtomically(filePath(), std::string_view("{not json"), 0600));
    auto manager = makeManager();
    EXPECT_EQ(manager->shortcut(Dir::top), Def(9, 0));
    // The start replaces the unreadable content with a mirror of the defaults.
    EXPECT_EQ(fileKeys().at(SM::shortcutsDefaultsKey).at("top"), Def(9, 0).toJSON());
}

TEST_F(ShortcutPersistence, AManagerOnAnotherStoreNeverReadsOrWritesTheFile) {
    writeFile({{SM::shortcutsDefaultsKey, R"({"left":{"keyCode":0,"modifierFlagsRawValue":786432}})"}});
    const nlohmann::json before = fileKeys();
    // A separate store: the manager on it must ignore the file even though one exists and holds
    // another value for left.
    platform::UserDefaults other("memory");
    ShortcutManager manager(other);
    EXPECT_FALSE(manager.usesFileStore());
    EXPECT_EQ(manager.shortcut(Dir::left), Def(123, kControl | kOption));
    // A change, a restore and a flush are the three ways tried here to make this manager write the
    // file.
    manager.setShortcut(Def(40, kControl), Dir::left);
    manager.restoreRecommendedDefaults();
    manager.flush();
    EXPECT_EQ(fileKeys(), before);
    EXPECT_EQ(storedJSON(other, SM::shortcutsDefaultsKey), recommendedStorage().at(SM::shortcutsDefaultsKey));
    // Nor may it touch the defaults of the platform; the recommended maps went into its own store.
    EXPECT_FALSE(defaults().object(SM::shortcutsDefaultsKey));
}

TEST_F(ShortcutPersistence, FlushFollowsTheDefaultsAndRemovesTheFileWhenNoMapIsLeft) {
    auto manager = makeManager();
    // The key is removed behind the manager's back. The manager still holds the map in memory, so
    // its absence from the file after the flush shows that the mirror is taken from the defaults.
    defaults().remove(SM::globalShortcutsDefaultsKey);
    manager->flush();
    EXPECT_FALSE(fileKeys().contains(SM::globalShortcutsDefaultsKey));
    // With the last map gone the file is deleted, not left behind as an empty object.
    for (const char* key : SM::configDefaultsKeys) defaults().remove(key);
    manager->flush();
    EXPECT_FALSE(fileExists());
}

TEST_F(ShortcutPersistence, AStartWithTheSameFileWritesNothingAndAChangeIsStillWritten) {
    // An atomic write renames a new file over the old one: the same inode means the file was left alone.
    const auto inode = [&] {
        // Zeroed first, so that a failed stat returns 0 after its failed expectation and not an
        // undefined value.
        struct stat st {};
        EXPECT_EQ(::stat(filePath().c_str(), &st), 0);
        return st.st_ino;
    };
    // The temporary manager is destroyed at the end of this statement, so its start, flush and end
    // are all over before the inode is read.
    makeManager()->flush();
    const auto written = inode();

    // A second start and its exit, then one whose defaults lost the maps and take them from the file.
    makeManager()->flush();
    EXPECT_EQ(inode(), written);
    // The maps now exist only in the file. The start copies them into the defaults, and since the
    // result equals the file, neither it nor the flush may write the file again.
    for (const char* key : SM::configDefaultsKeys) defaults().remove(key);
    auto manager = makeManager();
    expectRecommendedMaps(*manager);
    manager->flush();
    EXPECT_EQ(inode(), written);

    manager->setShortcut(Def(40, kControl), Dir::left);
    // During the atomic write the old and the new file exist side by side, so their inodes must
    // differ.
    EXPECT_NE(inode(), written);
    EXPECT_EQ(fileKeys().at(SM::shortcutsDefaultsKey).at("left"), Def(40, kControl).toJSON());
    EXPECT_EQ(fileMode(filePath()), 0600);
}

// Counts the reads and writes of one file.
class CountingFiles : public platform::FileSystem {
  public:
    // The path must be spelled exactly as the manager passes it, because the comparison is on the
    // plain string.
    explicit CountingFiles(std::string path) : path_(std::move(path)) {}
    std::error_code readFile(const std::string& path, platform::Bytes& out,
                             size_t maximumSize) const override {
        // Counted before the call, so a failed attempt counts too; the real file system then does
        // the work and the result is unchanged.
        if (path == path_) ++reads;
        return FileSystem::readFile(path, out, maximumSize);
    }
    std::error_code writeFileAtomically(const std::string& path, std::string_view data,
                                        mode_t mode) override {
        if (path == path_) ++writes;
        return FileSystem::writeFileAtomically(path, data, mode);
    }
    // Mutable because readFile is const and still has to count.
    mutable int reads = 0;
    int writes = 0;

  private:
    std::string path_;
};

TEST_F(ShortcutPersistence, AStartWhoseFileHoldsTheStoredMapsReadsItOnceAndKeepsItsMode) {
    makeManager()->setShortcut(Def(40, kControl), Dir::left);
    // Widens the mode from outside, so that the start has something to put right.
    ASSERT_EQ(::chmod(filePath().c_str(), 0644), 0);
    auto files = std::make_shared<CountingFiles>(filePath());
    // Installed after the first manager has written the file, so the counters see only the second
    // start.
    sim_.platform.files = files;

    const auto manager = makeManager();
    EXPECT_EQ(manager->shortcut(Dir::left), Def(40, kControl));
    EXPECT_EQ(manager->globalShortcuts(), SM::defaultGlobalShortcuts());
    EXPECT_EQ(files->reads, 1);
    EXPECT_EQ(files->writes, 0);
    // The mode is back to 0600 although nothing was written: the start corrects it on the existing
    // file, so equal content is no reason to skip that step.
    EXPECT_EQ(fileMode(filePath()), 0600);
    EXPECT_EQ(logLinesWith("shortcuts.load source=file keys=5").size(), 1u);
}

TEST_F(ShortcutPersistence, AFileThatHeldTheStoredMapsFollowsWhatTheStartStores) {
    const std::string legacyPicker = R"({"openLayoutPicker":{"keyCode":35,"modifierFlagsRawValue":1179648}})";
    // Each case prepares the defaults, and the loop then copies them to the file. Both sides are
    // equal when the start begins, and the start itself makes them differ.
    const struct {
        const char* name;
        std::function<void()> store;  // what the defaults hold before the start, the file the same
    } cases[] = {
        {"every map, the global one with a former default that the start migrates",
         [&] {
             // The start stores all five maps first; only then is the global one overwritten with
             // the former value, so the four others are already in place.
             makeManager();
             storeText(defaults(), SM::globalShortcutsDefaultsKey, legacyPicker);
         }},
        {"one map of five, the others stored recommended at start",
         [&] {
             // Clears what the case before left in the defaults, so that only one map is stored
             // when this start begins.
             for (const char* key : SM::configDefaultsKeys) defaults().remove(key);
             storeText(defaults(), SM::shortcutsDefaultsKey,
                       R"({"left":{"keyCode":0,"modifierFlagsRawValue":786432}})");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.store();
        // Makes the file match the defaults. A start that decided at this point that no write was
        // needed would leave the file without its later changes.
        ShortcutConfigStore::mirrorDefaults(defaults(), filePath());
        const auto before = fileKeys();

        const auto manager = makeManager();
        const auto file = fileKeys();
        // In the first case the migrated global map differs, in the second the four added maps do.
        EXPECT_NE(file, before);
        ASSERT_EQ(file.size(), 5u);
        for (const char* key : SM::configDefaultsKeys)
            EXPECT_EQ(file.at(key), storedJSON(defaults(), key)) << key;
        EXPECT_NE(file.at(SM::globalShortcutsDefaultsKey), nlohmann::json::parse(legacyPicker));
    }
}

TEST_F(ShortcutPersistence, FormerGlobalDefaultsAreReplacedBeforeLoading) {
    // The two optionals state what must load when the row expects a given value. An empty picker
    // means the stored value, or the recommended one if none is stored; an empty rebalance is not
    // checked.
    struct Row {
        std::string stored;
        std::optional<Def> openLayoutPicker;  // what loads; none: the stored value stays
        std::optional<Def> rebalance;
        bool migrated;
    };
    // A former value counts only as an exact pair of action, key code and raw modifiers. The
    // picker's 1179648 is 0x120000 and becomes 0xC0000; 1245184 is 0x130000, which differs by the
    // bit 0x10000 and so stays.
    const Row rows[] = {
        {R"({"openLayoutPicker":{"keyCode":35,"modifierFlagsRawValue":1179648}})",
         Def(35, 0xC0000),
         {},
         true},
        {R"({"rebalance":{"keyCode":15,"modifierFlagsRawValue":1572864}})", {}, Def(15, 0xC0000), true},
        {R"({"openLayoutPicker":{"keyCode":35,"modifierFlagsRawValue":1179648},
             "rebalance":{"keyCode":15,"modifierFlagsRawValue":1572864}})",
         Def(35, 0xC0000), Def(15, 0xC0000), true},
        // Another action holding the former value, or a raw value with another bit, is left alone.
        {R"({"cyclePresetForward":{"keyCode":35,"modifierFlagsRawValue":1179648}})", {}, {}, false},
        {R"({"openLayoutPicker":{"keyCode":35,"modifierFlagsRawValue":1245184}})",
         Def::withRawValue(35, 0x130000),
         {},
         false},
    };
    for (const auto& r : rows) {
        // Takes over as the current platform for this round, so the log lines counted below come
        // from this row alone.
        SimPlatform fresh;  // a new run each time
        storeText(fresh.defaults, SM::globalShortcutsDefaultsKey, r.stored);
        const auto storedBefore = nlohmann::json::parse(r.stored);
        ShortcutManager manager(fresh.defaults);
        // Tries three sources in turn: the value given in the row, the stored entry, and the
        // recommended one. A row without a picker entry yields null JSON here, which does not
        // decode and so leads to the last.
        const auto expectedPicker = r.openLayoutPicker.value_or(
            Def::fromJSON(storedBefore.value("openLayoutPicker", nlohmann::json()))
                .value_or(SM::defaultGlobalShortcuts().at(GA::openLayoutPicker)));
        EXPECT_EQ(manager.globalShortcut(GA::openLayoutPicker), expectedPicker) << r.stored;
        if (r.rebalance) {
            EXPECT_EQ(manager.globalShortcut(GA::rebalance), *r.rebalance) << r.stored;
        }
        // The message says groups=2 even for a row that replaces one value, so the number does not
        // count replacements.
        EXPECT_EQ(logLinesWith("shortcuts.migrated_legacy_global_defaults groups=2").size(),
                  r.migrated ? 1u : 0u)
            << r.stored;
    }
}

TEST_F(ShortcutPersistence, MigrationKeepsMembersNoActionHasAndReportsWhetherItRewrote) {
    // One entry to migrate and one that belongs to no action. The migration works on the stored
    // JSON, so it must carry the second over although no map could hold it.
    storeText(defaults(), SM::globalShortcutsDefaultsKey,
              R"({"openLayoutPicker":{"keyCode":35,"modifierFlagsRawValue":1179648},
                  "retired":{"keyCode":9,"modifierFlagsRawValue":0}})");
    EXPECT_TRUE(SM::migrateLegacyGlobalShortcutDefaults(defaults()));
    EXPECT_EQ(storedJSON(defaults(), SM::globalShortcutsDefaultsKey),
              nlohmann::json::parse(R"({"openLayoutPicker":{"keyCode":35,"modifierFlagsRawValue":786432},
                                        "retired":{"keyCode":9,"modifierFlagsRawValue":0}})"));
    // The first call left 786432, which is not a former value, so a repeat finds nothing to do and
    // reports no rewrite.
    EXPECT_FALSE(SM::migrateLegacyGlobalShortcutDefaults(defaults()));
    // Valid JSON, but not an object: there are no members to look through, and the call must
    // return false, not throw.
    storeText(defaults(), SM::globalShortcutsDefaultsKey, "[]");
    EXPECT_FALSE(SM::migrateLegacyGlobalShortcutDefaults(defaults()));
}

TEST_F(ShortcutPersistence, FormerDragRoleFormLoadsAndIsReportedOncePerRun) {
    // Here a role maps to a plain word, where the current form has an object with
    // modifierFlagsRawValue.
    const std::string former = R"({"revealHUD":"option","cut":"none"})";
    storeText(defaults(), SM::dragModifiersDefaultsKey, former);
    auto manager = makeManager();
    EXPECT_EQ(manager->dragModifier(Role::revealHUD), DragDef(kOption));
    EXPECT_FALSE(manager->dragModifier(Role::cut).isEnabled());
    // The stored text names neither swap nor merge, so both get their recommended modifiers.
    EXPECT_EQ(manager->dragModifier(Role::swap), DragDef(kShift));
    EXPECT_EQ(manager->dragModifier(Role::merge), DragDef(kControl));
    // Not rewritten at start; the file mirrors the data as stored.
    EXPECT_EQ(storedText(defaults(), SM::dragModifiersDefaultsKey), former);
    EXPECT_EQ(fileKeys().at(SM::dragModifiersDefaultsKey), nlohmann::json::parse(former));

    // The former text is still stored, so this start decodes it again, yet the number of incidents
    // stays at one.
    auto second = makeManager();
    ASSERT_EQ(incidents().size(), 1u);
    // The log normalises the key it is given, "fallback.legacy.drag_modifiers_decoded".
    EXPECT_EQ(incidents()[0].incidentKey, "fallback.legacy.drag.modifiers.decoded");
    EXPECT_EQ(incidents()[0].summary, "Legacy drag modifiers decoded");
    // Both entries count as decoded, revealHUD and cut, although "none" leaves cut disabled.
    EXPECT_EQ(incidents()[0].details,
              (std::vector<std::string>{"storageKey=Quenvale.DragModifiers.v1", "decodedCount=2"}));

    // The next store of the drag map writes the current form.
    second->setDragModifier(DragDef(kCommand), Role::cut);
    // One setter call converts the whole map: revealHUD, which was not set, is also stored as an
    // object afterwards.
    EXPECT_EQ(storedJSON(defaults(), SM::dragModifiersDefaultsKey).at("cut"), DragDef(kCommand).toJSON());
    EXPECT_EQ(storedJSON(defaults(), SM::dragModifiersDefaultsKey).at("revealHUD"),
              DragDef(kOption).toJSON());
}

// Stored values of the wrong shape never fail the start: the map falls back to its recommended
// defaults, which are stored over it, silently.
TEST_F(ShortcutPersistence, StoredValuesOfTheWrongShapeFallBackToTheDefaults) {
    struct Row {
        std::string what;
        const char* key;
        std::optional<platform::PropertyValue> value;
    };
    // Wraps the text as bytes, the type a map is stored in, so that these rows fail on their
    // content and not on their property type.
    const auto text = [](const std::string& s) {
        return platform::PropertyValue(platform::Bytes(s.begin(), s.end()));
    };
    // The rows go wrong at different depths: the property type, the JSON syntax, the kind of JSON
    // value, or a member. One bad member rejects the whole map, so the good key code 9 for next is
    // lost beside the null for previous. Names must match exactly: "Join" is not "join", and a map
    // without a known name counts as no map.
    const Row rows[] = {
        {"text instead of data", SM::shortcutsDefaultsKey,
         platform::PropertyValue(std::string(R"({"left":{"keyCode":0,"modifierFlagsRawValue":0}})"))},
        {"a number", SM::editingShortcutsDefaultsKey, platform::PropertyValue(int64_t{42})},
        {"a dictionary", SM::globalShortcutsDefaultsKey,
         platform::PropertyValue(
             platform::PropertyValue::Dictionary{{"rebalance", platform::PropertyValue(true)}})},
        {"bytes that are not JSON", SM::workspaceShortcutsDefaultsKey, text("\xff\xfe{")},
        {"a JSON array", SM::shortcutsDefaultsKey, text("[1,2]")},
        {"a JSON string", SM::dragModifiersDefaultsKey, text("\"option\"")},
        {"a key code too large", SM::shortcutsDefaultsKey,
         text(R"({"left":{"keyCode":70000,"modifierFlagsRawValue":0}})")},
        {"a key code as text", SM::globalShortcutsDefaultsKey,
         text(R"({"rebalance":{"keyCode":"15","modifierFlagsRawValue":0}})")},
        {"one bad member among good ones", SM::workspaceShortcutsDefaultsKey,
         text(R"({"next":{"keyCode":9,"modifierFlagsRawValue":0},"previous":null})")},
        {"no known action", SM::editingShortcutsDefaultsKey,
         text(R"({"Join":{"keyCode":9,"modifierFlagsRawValue":0}})")},
        {"an empty object", SM::globalShortcutsDefaultsKey, text("{}")},
        {"drag roles of mixed forms", SM::dragModifiersDefaultsKey,
         text(R"({"swap":"option","cut":{"modifierFlagsRawValue":0}})")},
        {"an unknown former key", SM::dragModifiersDefaultsKey, text(R"({"swap":"hyper"})")},
        {"current drag form naming no role", SM::dragModifiersDefaultsKey,
         text(R"({"lasso":{"modifierFlagsRawValue":524288}})")},
        {"a negative modifier value", SM::dragModifiersDefaultsKey,
         text(R"({"swap":{"modifierFlagsRawValue":-1}})")},
    };
    const auto recommended = recommendedStorage();
    for (const auto& r : rows) {
        SimPlatform fresh;
        if (r.value) fresh.defaults.set(r.key, *r.value);
        ShortcutManager manager(fresh.defaults);
        expectRecommendedMaps(manager);
        // Read as bytes, which also proves for the rows of another property type that the value
        // was replaced and not just ignored.
        const auto data = fresh.defaults.data(r.key);
        ASSERT_TRUE(data) << r.what;
        EXPECT_EQ(nlohmann::json::parse(data->begin(), data->end()), recommended.at(r.key)) << r.what;
        // Settled first, so that an incident still waiting in the queue would show up in the next
        // check.
        fresh.settle();
        EXPECT_FALSE(SessionFileLogger::shared()->latestIncidentSnapshot()) << r.what;
    }
}

TEST_F(ShortcutPersistence, KnownEntriesOfAStoredMapAreKeptAndUnknownOnesDropped) {
    // An unknown action with a valid definition is merely dropped, whereas a malformed member
    // rejects the map in the test above.
    storeText(defaults(), SM::workspaceShortcutsDefaultsKey,
              R"({"next":{"keyCode":9,"modifierFlagsRawValue":0,"note":"extra members are ignored"},
                  "retired":{"keyCode":10,"modifierFlagsRawValue":0}})");
    auto manager = makeManager();
    EXPECT_EQ(manager->workspaceShortcut(SM::WorkspaceAction::next), Def(9, 0));
    // One entry came from storage, and the ten that were absent are filled in from the recommended
    // map.
    EXPECT_EQ(manager->workspaceShortcuts().size(), 11u);
    // A map that loaded is not rewritten at start.
    EXPECT_TRUE(storedJSON(defaults(), SM::workspaceShortcutsDefaultsKey).contains("retired"));
}

TEST_F(ShortcutPersistence, StoredProfileAndInversionAreReadWithTheDefaultsCoercions) {
    struct Row {
        std::optional<platform::PropertyValue> profile;
        std::optional<platform::PropertyValue> invert;
        SM::KeyboardProfile expectedProfile;
        bool expectedInvert;
    };
    // The profile needs a string with the exact spelling, so "PCWindows", a number, bytes and no
    // value all give macNative. The inversion is read more loosely: "YES" counts as true, while
    // "no", 0 and an array count as false.
    const Row rows[] = {
        {platform::PropertyValue("pcWindows"), platform::PropertyValue(true), SM::KeyboardProfile::pcWindows,
         true},
        {platform::PropertyValue("PCWindows"), platform::PropertyValue("YES"), SM::KeyboardProfile::macNative,
         true},
        {platform::PropertyValue(int64_t{1}), platform::PropertyValue("no"), SM::KeyboardProfile::macNative,
         false},
        {platform::PropertyValue(platform::Bytes{1, 2}), platform::PropertyValue(int64_t{0}),
         SM::KeyboardProfile::macNative, false},
        {std::nullopt, platform::PropertyValue(platform::PropertyValue::Array{}),
         SM::KeyboardProfile::macNative, false},
    };
    for (const auto& r : rows) {
        SimPlatform fresh;
        if (r.profile) fresh.defaults.set(SM::keyboardProfileDefaultsKey, *r.profile);
        if (r.invert) fresh.defaults.set(SM::invertControlCommandLabelsDefaultsKey, *r.invert);
        ShortcutManager manager(fresh.defaults);
        EXPECT_EQ(manager.keyboardProfile(), r.expectedProfile);
        EXPECT_EQ(manager.invertControlCommandLabels(), r.expectedInvert);
        // Reading the stored choice is not a change.
        EXPECT_EQ(fresh.defaults.object(SM::keyboardProfileDefaultsKey), r.profile);
    }
}

TEST_F(ShortcutPersistence, ProfileAndInversionAreStoredAndLoggedOnlyWhenTheyChange) {
    auto manager = makeManager();
    // Both calls set the value the manager already has, so nothing may be stored and no line
    // logged.
    manager->setKeyboardProfile(SM::KeyboardProfile::macNative);
    manager->setInvertControlCommandLabels(false);
    EXPECT_FALSE(defaults().object(SM::keyboardProfileDefaultsKey));
    EXPECT_FALSE(defaults().object(SM::invertControlCommandLabelsDefaultsKey));
    EXPECT_TRUE(logLinesWith("shortcuts.keyboard_profile=").empty());

    // Now both values differ from the current ones, and each is stored and logged once.
    manager->setKeyboardProfile(SM::KeyboardProfile::pcWindows);
    manager->setInvertControlCommandLabels(true);
    EXPECT_EQ(defaults().string(SM::keyboardProfileDefaultsKey), "pcWindows");
    EXPECT_TRUE(defaults().boolValue(SM::invertControlCommandLabelsDefaultsKey));
    EXPECT_EQ(logLinesWith("shortcuts.keyboard_profile=pcWindows").size(), 1u);
    EXPECT_EQ(logLinesWith("shortcuts.invert_control_command_labels=true").size(), 1u);
}

TEST_F(ShortcutPersistence, TheSharedManagerIsOnePerPlatform) {
    const auto first = ShortcutManager::shared();
    EXPECT_EQ(ShortcutManager::shared(), first);
    // The address is compared: the shared manager must use the platform's own defaults object, not
    // a copy.
    EXPECT_EQ(&first->persistenceDefaults(), &defaults());
    EXPECT_TRUE(first->usesFileStore());
    // A second platform becomes the current one, so shared() must give a manager of its own
    // instead of the one made for the first.
    SimPlatform other;
    EXPECT_NE(ShortcutManager::shared(), first);
}

}  // namespace
