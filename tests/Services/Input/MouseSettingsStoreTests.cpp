// The mouse settings store: what it loads, when it writes "mouse.json" and reaches the event tap, how
// the binding edits reorder the list, and the Input Monitoring state.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Platform/Sim/SimDesktop.hpp"
#include "Services/Input/MouseSettingsStore.hpp"
#include "Services/Persistence/StoreFileFixture.hpp"

namespace quenvale::testing {
namespace {

using Direction = MouseTrigger::ScrollDirection;

// The default bindings use this modifier pair. It is defined ahead of the triggers because they
// are built from it, and constants in one source file are initialized in the order they are
// written.
const MouseModifiers kControlOption{MouseModifiers::control | MouseModifiers::option};
const MouseTrigger kMiddle = MouseTrigger::button(2, kControlOption);
const MouseTrigger kBack = MouseTrigger::button(3, kControlOption);
// This trigger is not in the default list, so adding it always appends a new binding to the
// defaults.
const MouseTrigger kButton7 = MouseTrigger::button(7, MouseModifiers{MouseModifiers::shift});
const MouseTrigger kScrollUp = MouseTrigger::scroll(Direction::up, kControlOption);

struct TapUpdate {
    bool isEnabled;
    std::vector<MouseBinding> bindings;
    // Lets a test compare the whole list of pushes at once, so that a missing, extra or reordered
    // update fails as well as a wrong value.
    friend bool operator==(const TapUpdate&, const TapUpdate&) = default;
};

// A tap that records what the store pushes, and whose access the test switches.
struct RecordingTap {
    std::vector<TapUpdate> updates;
    int reevaluations = 0;
    int accessRequests = 0;
    bool granted = false;
    bool grantOnRequest = false;

    // The callbacks hold a pointer to this object and do not copy its state. Changing granted
    // later is therefore seen by a store that already exists, but the object has to stay in place
    // for as long as such a store is used.
    MouseSettingsStore::EventTap tap() {
        MouseSettingsStore::EventTap t;
        t.update = [this](bool enabled, const std::vector<MouseBinding>& b) {
            updates.push_back({enabled, b});
        };
        t.reevaluate = [this] { ++reevaluations; };
        t.isInputMonitoringGranted = [this] { return granted; };
        t.requestInputMonitoring = [this] {
            ++accessRequests;
            // Without grantOnRequest the request is counted and access stays as it was, like a
            // user who has not agreed.
            if (grantOnRequest) granted = true;
        };
        return t;
    }
};

class MouseSettingsStoreTest : public StoreFileTest {
  protected:
    std::string path() const { return appFile("mouse.json"); }
    // Each call builds a fresh store on the same file and the same recording tap. A second call
    // thus stands in for the next launch, and the tap's recorded updates carry over until a test
    // clears them.
    std::unique_ptr<MouseSettingsStore> makeStore() {
        return std::make_unique<MouseSettingsStore>(path(), tap.tap());
    }
    // Reads the file itself, not the store's memory. If the file is missing, the parser throws on
    // the "<missing>" marker and the test fails, so this also checks that a write took place.
    MouseBindingStore::Configuration stored() const {
        return MouseBindingStore::Configuration::fromJSON(nlohmann::json::parse(readText(path())));
    }
    bool fileExists() const { return readText(path()) != "<missing>"; }
    // removeItem() returns something that tests false on success. A failed ASSERT in here leaves
    // this helper but not the calling test, which goes on with the failure recorded.
    void removeFile() { ASSERT_FALSE(files->removeItem(path())); }

    RecordingTap tap;
};

std::vector<MouseBinding> defaultBindings() {
    return MouseBinding::defaultBindings();
}

TEST_F(MouseSettingsStoreTest, LoadsTheFileOrFallsBackToTheDefaultsWithoutWritingOrReachingTheTap) {
    // The stored modifier value 4 is read as shift, which makes this trigger equal to kButton7.
    const std::string custom = R"({"isEnabled": true, "bindings": [{"action": "toggleFloat", "trigger": )"
                               R"({"kind": "button", "buttonNumber": 7, "modifiers": 4}}]})";
    struct Case {
        const char* name;
        std::optional<std::string> file;
        bool isEnabled;
        std::vector<MouseBinding> bindings;
        // True when the file cannot be used and has to be moved to the backup name. Such a file is
        // rejected as a whole: one unknown action or a bad list also discards a valid "isEnabled":
        // true, and the store starts switched off with the default bindings.
        bool setAside;
    } cases[] = {
        {"no file", std::nullopt, false, defaultBindings(), false},
        {"stored values", custom, true, {{kButton7, MouseAction::toggleFloat}}, false},
        {"an empty list stays empty", R"({"isEnabled": false, "bindings": []})", false, {}, false},
        {"switch stored as text", R"({"isEnabled": "yes", "bindings": []})", false, defaultBindings(), true},
        {"bindings not a list", R"({"isEnabled": true, "bindings": {}})", false, defaultBindings(), true},
        {"unknown action",
         R"({"isEnabled": true, "bindings": [{"action": "fly", "trigger": {"kind": "scroll", )"
         R"("buttonNumber": -1, "modifiers": 3, "scrollDirection": "up"}}]})",
         false, defaultBindings(), true},
        {"no switch", R"({"bindings": []})", false, defaultBindings(), true},
        {"not JSON", "isEnabled=true", false, defaultBindings(), true},
    };
    // The name depends on the fixture's stamp, so all damaged rows produce the same backup path.
    // That is why each of them removes its backup before the next row runs.
    const std::string backup = appFile(std::string("mouse.corrupt-") + stamp + ".json");
    for (const auto& c : cases) {
        if (c.file) writeText(path(), *c.file);
        // Set before the store is built, because the constructor reads the access state once; no
        // refresh is made before the check below.
        tap.granted = true;
        const auto store = makeStore();
        EXPECT_TRUE(store->inputMonitoringGranted()) << c.name;
        EXPECT_EQ(store->isEnabled(), c.isEnabled) << c.name;
        EXPECT_EQ(store->bindings(), c.bindings) << c.name;
        // Loading must not reach the tap, not even for a stored "on" switch. Pushing the loaded
        // state is left to activate().
        EXPECT_TRUE(tap.updates.empty()) << c.name;
        if (c.setAside) {
            // The backup has to hold the damaged text unchanged, so that the user's data can still
            // be recovered by hand.
            EXPECT_EQ(readText(backup), *c.file) << c.name;
            EXPECT_FALSE(fileExists()) << c.name << ": the damaged file is not rewritten";
            ASSERT_FALSE(files->removeItem(backup));
        } else {
            EXPECT_EQ(readText(path()), c.file.value_or("<missing>")) << c.name;
            if (c.file) removeFile();
        }
    }
    // One log entry for each of the five rows marked as set aside; the three usable rows add none.
    EXPECT_EQ(logEntriesWith("mouse.file_corrupt backedUp=").size(), 5u);
}

TEST_F(MouseSettingsStoreTest, ASwitchChangeWritesTheFileAndUpdatesTheTapOnlyWhenItDiffers) {
    const auto store = makeStore();
    int signals = 0;
    store->configurationDidChange().subscribe([&] { ++signals; });

    // With no file the switch is already off, so this is no change: no file, no push and no
    // signal.
    store->setEnabled(false);
    EXPECT_FALSE(fileExists());
    EXPECT_TRUE(tap.updates.empty());
    EXPECT_EQ(signals, 0);

    store->setEnabled(true);
    EXPECT_EQ(stored(), (MouseBindingStore::Configuration{true, defaultBindings()}));
    EXPECT_EQ(tap.updates, (std::vector<TapUpdate>{{true, defaultBindings()}}));
    EXPECT_EQ(signals, 1);
    // Mode 0600 lets the owner read and write the file and gives nobody else access.
    EXPECT_EQ(fileMode(path()), 0600);

    store->setEnabled(true);
    EXPECT_EQ(tap.updates.size(), 1u);
    EXPECT_EQ(signals, 1);
}

TEST_F(MouseSettingsStoreTest, BindingEditsKeepTheListInOrderAndWriteOnlyRealChanges) {
    using Bindings = std::vector<MouseBinding>;
    struct Case {
        const char* name;
        std::function<void(MouseSettingsStore&)> edit;
        Bindings expected;  // empty optional means "unchanged"
        // Says whether the edit must write the file and push to the tap. Rows without a change
        // list the start bindings as their expected result.
        bool changes;
    };
    const Bindings start = {{kMiddle, MouseAction::center},
                            {kBack, MouseAction::cyclePresetBackward},
                            {kScrollUp, MouseAction::cyclePresetForward}};
    // Setting an action takes the binding out and appends it, so [middle, back, scroll up] becomes
    // [back, scroll up, middle]. For the last binding with its old action this gives the same list
    // again, which counts as no change. Adding differs: a trigger that is already bound keeps both
    // its place and its action.
    const Case cases[] = {
        {"add a new trigger binds it to center at the end",
         [](auto& s) { s.addBinding(kButton7); },
         {start[0], start[1], start[2], {kButton7, MouseAction::center}},
         true},
        {"add a bound trigger keeps its action", [](auto& s) { s.addBinding(kBack); }, start, false},
        {"set an action moves the binding to the end",
         [](auto& s) { s.setAction(MouseAction::snapLeft, kMiddle); },
         {start[1], start[2], {kMiddle, MouseAction::snapLeft}},
         true},
        {"set the same action of the last binding changes nothing",
         [](auto& s) { s.setAction(MouseAction::cyclePresetForward, kScrollUp); }, start, false},
        {"no action removes the binding",
         [](auto& s) { s.setAction(std::nullopt, kBack); },
         {start[0], start[2]},
         true},
        {"no action for an unbound trigger changes nothing",
         [](auto& s) { s.setAction(std::nullopt, kButton7); }, start, false},
        {"remove", [](auto& s) { s.removeBinding(kScrollUp); }, {start[0], start[1]}, true},
        {"remove an unbound trigger changes nothing", [](auto& s) { s.removeBinding(kButton7); }, start,
         false},
        {"an equal list changes nothing", [start](auto& s) { s.setBindings(start); }, start, false},
        {"the same bindings in another order are a change",
         [start](auto& s) {
             s.setBindings({start[2], start[0], start[1]});
         },
         {start[2], start[0], start[1]},
         true},
    };
    for (const auto& c : cases) {
        MouseBindingStore::save({true, start}, path());
        const auto store = makeStore();
        // The file is deleted once it has been loaded. If it exists after the edit, the edit wrote
        // it, and unchanged content cannot hide a needless write.
        removeFile();
        tap.updates.clear();

        c.edit(*store);
        EXPECT_EQ(store->bindings(), c.expected) << c.name;
        if (c.changes) {
            EXPECT_EQ(stored(), (MouseBindingStore::Configuration{true, c.expected})) << c.name;
            // Exactly one push with the complete new list is expected; the switch keeps its stored
            // value.
            EXPECT_EQ(tap.updates, (std::vector<TapUpdate>{{true, c.expected}})) << c.name;
            removeFile();
        } else {
            EXPECT_FALSE(fileExists()) << c.name;
            EXPECT_TRUE(tap.updates.empty()) << c.name;
        }
    }
}

TEST_F(MouseSettingsStoreTest, ActionIsTheFirstBindingOfAnEqualTrigger) {
    // The file holds the middle trigger twice. Loading keeps such duplicates, and the lookup takes
    // the earlier one, so snapTop wins over snapBottom.
    MouseBindingStore::save({false,
                             {{kMiddle, MouseAction::snapTop},
                              {kMiddle, MouseAction::snapBottom},
                              {kScrollUp, MouseAction::openLayoutPicker}}},
                            path());
    const auto store = makeStore();
    EXPECT_EQ(store->action(kMiddle), MouseAction::snapTop);
    EXPECT_EQ(store->action(kScrollUp), MouseAction::openLayoutPicker);
    // Same button, other modifiers; same modifiers, other direction.
    EXPECT_EQ(store->action(MouseTrigger::button(2, MouseModifiers{MouseModifiers::control})), std::nullopt);
    EXPECT_EQ(store->action(MouseTrigger::scroll(Direction::down, kControlOption)), std::nullopt);
}

TEST_F(MouseSettingsStoreTest, ResetWritesAndUpdatesEvenWhenTheListAlreadyIsTheDefaultOne) {
    MouseBindingStore::save({true, {{kButton7, MouseAction::toggleFloat}}}, path());
    const auto store = makeStore();

    // Reset replaces the bindings alone: the switch was stored as on and stays on.
    store->resetToDefaults();
    EXPECT_EQ(store->bindings(), defaultBindings());
    EXPECT_TRUE(store->isEnabled());
    EXPECT_EQ(stored(), (MouseBindingStore::Configuration{true, defaultBindings()}));
    ASSERT_FALSE(tap.updates.empty());
    EXPECT_EQ(tap.updates.back(), (TapUpdate{true, defaultBindings()}));

    removeFile();
    tap.updates.clear();
    // The list already equals the defaults here, yet the file is written again and the tap gets
    // one more push. Unlike the edits, reset skips the comparison with the current state.
    store->resetToDefaults();
    EXPECT_EQ(stored(), (MouseBindingStore::Configuration{true, defaultBindings()}));
    EXPECT_EQ(tap.updates, (std::vector<TapUpdate>{{true, defaultBindings()}}));
}

TEST_F(MouseSettingsStoreTest, WhatOneStoreWritesTheNextOneReads) {
    {
        // The inner scope destroys the first store before the second one loads, so the file is the
        // one thing that carries the settings across.
        const auto store = makeStore();
        store->setEnabled(true);
        store->setAction(MouseAction::snapRight, kScrollUp);
        store->addBinding(kButton7);
    }
    const auto reloaded = makeStore();
    EXPECT_TRUE(reloaded->isEnabled());
    auto expected = defaultBindings();
    // Builds the expected order by hand: the scroll-up binding loses its default place and returns
    // at the end with its new action, followed by button 7, which gets center as the action of any
    // newly added trigger.
    std::erase_if(expected, [](const auto& b) { return b.trigger == kScrollUp; });
    expected.push_back({kScrollUp, MouseAction::snapRight});
    expected.push_back({kButton7, MouseAction::center});
    EXPECT_EQ(reloaded->bindings(), expected);
}

TEST_F(MouseSettingsStoreTest, ActivatePushesTheCurrentConfigurationAndWritesNothing) {
    MouseBindingStore::save({true, {{kButton7, MouseAction::toggleFloat}}}, path());
    const auto store = makeStore();
    removeFile();

    // Called twice to show that activate() does not compare with the previous push: two calls give
    // two equal updates. The file was removed after loading, so a write would bring it back.
    store->activate();
    store->activate();
    const TapUpdate expected{true, {{kButton7, MouseAction::toggleFloat}}};
    EXPECT_EQ(tap.updates, (std::vector<TapUpdate>{expected, expected}));
    EXPECT_FALSE(fileExists());
}

TEST_F(MouseSettingsStoreTest, AFailedWriteStillLeavesTheNewConfigurationWithTheStoreAndTheTap) {
    const auto store = makeStore();
    // Makes writes to the app folder fail. The store does not roll back: the new switch value
    // stays in memory and reaches the tap, so the setting works for this session although it was
    // not saved.
    files->failDirectories.insert(appFolder());

    store->setEnabled(true);
    EXPECT_TRUE(store->isEnabled());
    EXPECT_FALSE(fileExists());
    EXPECT_EQ(tap.updates, (std::vector<TapUpdate>{{true, defaultBindings()}}));
}

TEST_F(MouseSettingsStoreTest, RefreshingPublishesTheAccessEveryTimeAndLetsTheTapStart) {
    const auto store = makeStore();
    EXPECT_FALSE(store->inputMonitoringGranted());
    int published = 0;
    store->inputMonitoringGrantedDidChange().subscribe([&] { ++published; });

    // Access was missing and still is, but the signal is sent and the tap is asked to check again.
    // Subscribers must therefore expect repeated equal values.
    store->refreshInputMonitoringStatus();
    EXPECT_FALSE(store->inputMonitoringGranted());
    EXPECT_EQ(published, 1);
    EXPECT_EQ(tap.reevaluations, 1);

    tap.granted = true;
    store->refreshInputMonitoringStatus();
    EXPECT_TRUE(store->inputMonitoringGranted());
    EXPECT_EQ(published, 2);
    EXPECT_EQ(tap.reevaluations, 2);
}

TEST_F(MouseSettingsStoreTest, RequestingAccessAsksThenReadsTheAnswerAgain) {
    const auto store = makeStore();
    // Access is missing when the store is built and arrives with the request. The store sees it
    // because it refreshes afterwards, which also accounts for the one reevaluation.
    tap.grantOnRequest = true;
    store->requestInputMonitoring();
    EXPECT_EQ(tap.accessRequests, 1);
    EXPECT_TRUE(store->inputMonitoringGranted());
    EXPECT_EQ(tap.reevaluations, 1);
}

TEST(MouseSettingsStoreOnThePlatform, TheSharedStoreAsksTheSystemForAccessOnlyWhileItIsMissing) {
    // This test builds its own platform, since the shared store takes its path and its tap from
    // there. The order of declarations matters: objects are destroyed in reverse, so the scoped
    // installation ends first, while the queue, the notifications and the desktop it points to
    // still exist.
    TempDir home;
    platform::MapEnvironment environment;
    environment.set("HOME", home.path());
    environment.set("XDG_DATA_HOME", home.file("data"));
    platform::ManualMainQueue queue;
    platform::NotificationCenter notifications{&queue};
    platform::sim::SimDesktop desktop{queue, notifications};
    platform::UserDefaults defaults{"standard"};
    platform::Platform p;
    p.mainQueue = &queue;
    p.notifications = &notifications;
    p.environment = &environment;
    p.files = std::make_shared<platform::FileSystem>();
    p.standardDefaults = &defaults;
    // Adds the simulated desktop to the platform. This comes before the scoped installation so
    // that the platform is complete once it is in use.
    desktop.install(p);
    // Access has to be withdrawn before the first call to shared(), because the store reads it
    // while it is being built.
    desktop.setInputMonitoringGranted(false);
    platform::ScopedPlatform installed{p};

    const auto store = MouseSettingsStore::shared();
    EXPECT_EQ(store, MouseSettingsStore::shared());
    EXPECT_FALSE(store->inputMonitoringGranted());
    store->requestInputMonitoring();
    EXPECT_EQ(desktop.inputMonitoringRequestCount(), 1);

    desktop.setInputMonitoringGranted(true);
    // With access granted the request count stays at 1, but the call still reads the state again,
    // which is how the store learns of the grant.
    store->requestInputMonitoring();
    EXPECT_EQ(desktop.inputMonitoringRequestCount(), 1);
    EXPECT_TRUE(store->inputMonitoringGranted());

    store->setEnabled(true);
    // The path follows XDG_DATA_HOME and not HOME, with the app's own folder below it. Reading
    // through load() checks the file without asking the store.
    EXPECT_EQ(MouseBindingStore::load(home.file("data/Quenvale/mouse.json")),
              (MouseBindingStore::Configuration{true, defaultBindings()}));
}

}  // namespace
}  // namespace quenvale::testing
