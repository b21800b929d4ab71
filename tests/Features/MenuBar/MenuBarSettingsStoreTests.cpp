// The menu bar settings store on the simulated desktop: its first values, what each change stores and
// applies, the debounced re-snaps, automatic tiling per Space with its freeze flag, the refresh and
// the login item.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Features/MenuBar/MenuBarSettingsStore.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Services/Accessibility/SnapAnimationPreferences.hpp"
#include "Services/Logging/RuntimeNotifications.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Support/SimPlatform.hpp"

using namespace quenvale;
using Layout = LayoutEngine::AutoTilingLayout;
using platform::PropertyValue;

namespace {

// Both keys are written out here because the tests put raw values under them, past the storage
// functions. They must match the keys the storage reads, or the prepared state goes unnoticed and
// the defaults show instead.
constexpr const char* kFrozenKey = "Quenvale.AutoLayoutFrozen.v1";
constexpr const char* kLayoutKey = "Quenvale.AutoTilingLayout.v1";

// Splits at line feeds. A final line feed adds no empty last line and an empty text gives no
// lines, while blank lines in between are kept: "a\n\nb" gives "a", "" and "b".
std::vector<std::string> linesOfText(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Three screens side by side, each showing a Space of its own ("SA", "SB", "SC"); the pointer is on
// the first, so that one is the current screen.
class MenuBarSettingsStoreTest : public ::testing::Test {
  protected:
    // The frames touch without overlapping: x runs from 0 to 1440, 1440 to 3360 and 3360 to 4640.
    // The centre of each frame thus belongs to one screen, which pointAt relies on.
    MenuBarSettingsStoreTest() {
        addScreen(1, "Left", {0, 0, 1440, 900}, "SA");
        addScreen(2, "Middle", {1440, 0, 1920, 1080}, "SB");
        addScreen(3, "Right", {3360, 0, 1280, 800}, "SC");
        pointAt(0);
    }

    // The same rectangle serves as both of the screen's frames. The ids are kept in the order of
    // the calls, so screenIds_.at(0) is Left.
    void addScreen(uint32_t number, std::string name, platform::Rect frame, std::string space) {
        const platform::Screen screen{number, std::move(name), frame, frame, 1};
        screenIds_.push_back(sim.desktop.addScreen(screen, "UUID-" + std::to_string(number), {space}));
    }
    // Takes a zero-based index into the desktop's present screens. The at() call throws when that
    // screen is gone, so it can't be used after removeAllScreens.
    void pointAt(size_t screenIndex) {
        sim.desktop.setMouseLocation(sim.desktop.screens().at(screenIndex).frame.center());
    }
    void removeAllScreens() {
        for (auto id : sim.desktop.screenIds()) sim.desktop.removeScreen(id);
    }

    // Collaborators of the platform, with the window-moving ones recording the screens they get.
    MenuBarSettingsStore::Collaborators collaborators() {
        // Starting from the current platform's set keeps each collaborator that isn't replaced
        // below working as usual. The replacements capture the fixture, so a store made with them
        // must not call them after the test has ended.
        auto c = MenuBarSettingsStore::Collaborators::current();
        c.resnapOccupiedWindows = [this](const platform::Screen& s) { resnaps.push_back(s.localizedName); };
        c.resetAutoTiling = [this](const platform::Screen& s) { resets.push_back(s.localizedName); };
        c.presentAutoLayoutToast = [this](bool enabled) { toasts.push_back(enabled); };
        return c;
    }
    // The counter is attached after creation, so a signal sent while the store is being built
    // would not be counted. The count runs over all stores a test makes, not per store.
    std::shared_ptr<MenuBarSettingsStore> makeStore() {
        auto store = MenuBarSettingsStore::create(collaborators());
        store->didChange().subscribe([this] { ++signals; });
        return store;
    }

    // Loads the present settings first, so snapping and padding survive while the two tiling parts
    // are replaced. A Space left out of the map has no flag of its own and follows the global one.
    void setSpaceFlags(bool global, std::map<std::string, bool> bySpace) {
        LayoutStorage::Settings settings = LayoutStorage::loadSettings();
        settings.autoTilingEnabled = global;
        settings.autoTilingEnabledBySpaceID = std::move(bySpace);
        // Only stored payloads change the global default.
        nlohmann::json spaces = nlohmann::json::object();
        for (const auto& [id, on] : settings.autoTilingEnabledBySpaceID) spaces[id] = on;
        const nlohmann::json payload = {{"isSnappingEnabled", settings.isSnappingEnabled},
                                        {"windowPadding", settings.windowPadding},
                                        {"autoTilingEnabled", global},
                                        {"autoTilingEnabledBySpaceID", spaces}};
        // The payload is written whole, so a field added to the settings must be added here too,
        // or this helper would drop it from what is stored.
        storeText(LayoutStorage::settingsDefaultsKey, payload.dump());
    }
    // The text goes in as a byte value, not as a string value; the settings JSON has to be stored
    // in that form for these tests to have it read back.
    void storeText(const std::string& key, const std::string& text) {
        sim.defaults.set(key, platform::Bytes(text.begin(), text.end()));
    }
    void setFrozen(bool frozen) { sim.defaults.set(kFrozenKey, frozen); }
    // Replaces the whole dictionary, so an empty map clears what an earlier row stored. The names
    // are raw text, which also lets a test store a layout name that doesn't exist.
    void setLayouts(std::map<std::string, std::string> bySpace) {
        PropertyValue::Dictionary dictionary;
        for (auto& [space, raw] : bySpace) dictionary.emplace(space, raw);
        sim.defaults.set(kLayoutKey, std::move(dictionary));
    }

    // This store's log lines (without their prefix) handed to the session log so far.
    std::vector<std::string> storeLog() {
        std::vector<std::string> out;
        const auto lines =
            linesOfText(SessionFileLogger::shared()->recentLogTail(SessionFileLogger::recentLineCapacity));
        for (const auto& line : lines) {
            if (line.find("MenuBarSettingsStore") == std::string::npos) continue;
            const auto dash = line.find(" - ");
            out.push_back(dash == std::string::npos ? line : line.substr(dash + 3));
        }
        return out;
    }
    // Returns whole lines, prefix included, because the level is cut off by storeLog. The level is
    // searched for anywhere in the line, so a message that contains the same word would match as
    // well.
    std::vector<std::string> storeLogLevels(const std::string& level) {
        std::vector<std::string> out;
        for (const auto& line :
             linesOfText(SessionFileLogger::shared()->recentLogTail(SessionFileLogger::recentLineCapacity))) {
            if (line.find("MenuBarSettingsStore") != std::string::npos &&
                line.find(level) != std::string::npos)
                out.push_back(line);
        }
        return out;
    }
    // Returns a copy, so a test can hold it as a before-picture and compare it with a later one to
    // prove that nothing was stored.
    PropertyValue::Dictionary storedDefaults() const { return sim.defaults.dictionaryRepresentation(); }

    // Declared first, so it is built before the recorders below and destroyed after them. The
    // constructor's calls to sim.desktop need it in place.
    quenvale::testing::SimPlatform sim;
    std::vector<platform::sim::ScreenId> screenIds_;
    // The recorders hold screen names in the order of the calls, so comparing whole vectors checks
    // the order and the number of calls, not just which screens were reached.
    std::vector<std::string> resnaps;
    std::vector<std::string> resets;
    std::vector<bool> toasts;
    int signals = 0;
};

// ---- First values -------------------------------------------------------------------------------------

TEST_F(MenuBarSettingsStoreTest, FirstValuesComeFromStorageWithWrongTypesReadAsMissing) {
    // Each row prepares the defaults from empty and lists the six values a new store must show.
    // The pointer stays on Left, so "SA" is the current Space throughout.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool snapping;
        double padding;
        bool autoTiling;
        double animation;
        Layout layout;
        double accordion;
    } cases[] = {
        {"nothing stored", [] {}, true, 8, false, 0.1, Layout::tiles, 24},
        {"stored values",
         [this] {
             // The global flag is off but SA's own is on, so true is expected. A store that read
             // just the global flag would fail here.
             storeText(LayoutStorage::settingsDefaultsKey,
                       R"({"isSnappingEnabled":false,"windowPadding":12,"autoTilingEnabled":false,)"
                       R"("autoTilingEnabledBySpaceID":{"SA":true}})");
             sim.defaults.set(SnapAnimationPreferences::defaultsKey, 0.3);
             setLayouts({{"SA", "accordion"}, {"SB", "tiles"}});
             sim.defaults.set(LayoutStorage::accordionPaddingDefaultsKey, 40.0);
         },
         false, 12, true, 0.3, Layout::accordion, 40},
        {"the current Space's own flag wins over the global one",
         [this] {
             setSpaceFlags(true, {{"SA", false}, {"SB", true}});
         },
         true, 8, false, 0.1, Layout::tiles, 24},
        {"another Space's layout is not the current one's",
         [this] {
             setLayouts({{"SB", "accordion"}});
         },
         true, 8, false, 0.1, Layout::tiles, 24},
        {"frozen shows automatic tiling off",
         [this] {
             setSpaceFlags(true, {});
             setFrozen(true);
         },
         true, 8, false, 0.1, Layout::tiles, 24},
        {"wrong types",
         [this] {
             // Every wrongly typed value falls back by itself: the text "0.3" gives 0.1, the text
             // "40" gives 24 and the unknown layout "grid" gives tiles. The text "true" doesn't
             // count as frozen, which is why automatic tiling still shows on.
             setSpaceFlags(true, {});
             sim.defaults.set(SnapAnimationPreferences::defaultsKey, std::string("0.3"));
             sim.defaults.set(LayoutStorage::accordionPaddingDefaultsKey, std::string("40"));
             sim.defaults.set(kFrozenKey, std::string("true"));
             setLayouts({{"SA", "grid"}});
         },
         true, 8, true, 0.1, Layout::tiles, 24},
        {"undecodable settings",
         [this] {
             // One bad field discards the whole payload. The padding of 12 is well formed, yet the
             // default of 8 is expected.
             storeText(LayoutStorage::settingsDefaultsKey,
                       R"({"isSnappingEnabled":"no","windowPadding":12})");
         },
         true, 8, false, 0.1, Layout::tiles, 24},
    };
    for (const auto& c : cases) {
        // Clears what the previous row stored. The loop walks over a copy of the dictionary, so
        // removing keys from the real defaults doesn't disturb it.
        for (const auto& [key, value] : storedDefaults()) sim.defaults.remove(key);
        c.prepare();
        // Taken after the preparation and before the store exists, so any difference found below
        // comes from creating the store.
        const auto before = storedDefaults();
        const auto store = makeStore();
        EXPECT_EQ(store->isSnappingEnabled(), c.snapping) << c.name;
        EXPECT_EQ(store->windowPadding(), c.padding) << c.name;
        EXPECT_EQ(store->isAutoTilingEnabled(), c.autoTiling) << c.name;
        EXPECT_DOUBLE_EQ(store->animationDuration(), c.animation) << c.name;
        EXPECT_EQ(store->autoTilingLayout(), c.layout) << c.name;
        EXPECT_EQ(store->accordionPadding(), c.accordion) << c.name;
        EXPECT_FALSE(store->isLaunchAtLoginEnabled()) << c.name;
        // The row with undecodable settings is left out, so this test makes no statement about
        // what creating a store does to the stored data in that case.
        if (std::string(c.name) != "undecodable settings") {
            EXPECT_EQ(storedDefaults(), before) << c.name << ": creating the store stores nothing";
        }
    }
    // Checked once for all rows: even a store that starts with automatic tiling on neither resets
    // a screen nor shows a toast.
    EXPECT_TRUE(resets.empty());
    EXPECT_TRUE(toasts.empty());
}

TEST_F(MenuBarSettingsStoreTest, WithoutAScreenTheGivenGlobalFlagShowsEvenWhileFrozen) {
    // With no screen there is no current Space to look up, so the global flag is shown as given.
    // The frozen flag is set to prove that it has no say on this path.
    removeAllScreens();
    setFrozen(true);
    LayoutStorage::Settings settings;
    settings.autoTilingEnabled = true;
    settings.windowPadding = 3;
    // Hands the settings in directly instead of using makeStore, so the padding of 3 can't have
    // come from the defaults, where it was never stored.
    const auto store = MenuBarSettingsStore::create(collaborators(), settings);
    EXPECT_TRUE(store->isAutoTilingEnabled());
    EXPECT_EQ(store->windowPadding(), 3);
    EXPECT_EQ(store->autoTilingLayout(), Layout::tiles);
}

TEST_F(MenuBarSettingsStoreTest, TheSharedStoreIsOnePerPlatformAndReadsTheLoginItem) {
    // The status must be set before the first call to shared(), because the store takes it over
    // when it is created.
    sim.desktop.setLoginItemStatus(platform::LoginItemStatus::enabled);
    const auto store = MenuBarSettingsStore::shared();
    EXPECT_EQ(store, MenuBarSettingsStore::shared());
    EXPECT_TRUE(store->isLaunchAtLoginEnabled());
    {
        // A second simulated platform takes over as the current one for this block, and its login
        // item starts as not enabled. When the block ends the first platform is current again, and
        // the same store as before must come back rather than a new one.
        quenvale::testing::SimPlatform other;
        EXPECT_NE(MenuBarSettingsStore::shared(), store);
        EXPECT_FALSE(MenuBarSettingsStore::shared()->isLaunchAtLoginEnabled());
    }
    EXPECT_EQ(MenuBarSettingsStore::shared(), store);
}

TEST_F(MenuBarSettingsStoreTest, WhatOneStoreSetsTheNextOneReadsBackFromTheDefaults) {
    {
        const auto store = makeStore();
        store->setSnappingEnabled(false);
        store->setWindowPadding(14);
        store->setAnimationDuration(0.25);
        store->setAutoTilingEnabled(true);
        store->setAutoTilingLayout(Layout::accordion);
        store->setAccordionPadding(60);
        // Six setters with six real changes give six signals, so switching automatic tiling on
        // signals once although it also stores, logs and shows a toast.
        EXPECT_EQ(signals, 6);
    }
    const auto reloaded = makeStore();
    EXPECT_FALSE(reloaded->isSnappingEnabled());
    EXPECT_EQ(reloaded->windowPadding(), 14);
    EXPECT_DOUBLE_EQ(reloaded->animationDuration(), 0.25);
    EXPECT_TRUE(reloaded->isAutoTilingEnabled());
    EXPECT_EQ(reloaded->autoTilingLayout(), Layout::accordion);
    EXPECT_EQ(reloaded->accordionPadding(), 60);

    // Automatic tiling and its layout were the current Space's; another Space keeps the defaults.
    pointAt(2);
    // The pointer is now on Right, whose Space "SC" has no entries. Padding belongs to no Space,
    // so 14 is still read there.
    const auto elsewhere = makeStore();
    EXPECT_FALSE(elsewhere->isAutoTilingEnabled());
    EXPECT_EQ(elsewhere->autoTilingLayout(), Layout::tiles);
    EXPECT_EQ(elsewhere->windowPadding(), 14);
}

// ---- Unchanged values ------------------------------------------------------------------------------------

TEST_F(MenuBarSettingsStoreTest, SettingAValueItAlreadyHoldsStoresLogsAndSchedulesNothing) {
    // SA starts with its own flag on so that setting true further down is an unchanged value. With
    // tiling off it would be a real switch.
    setSpaceFlags(false, {{"SA", true}});
    const auto store = makeStore();
    ASSERT_TRUE(store->isAutoTilingEnabled());
    const auto before = storedDefaults();
    const auto logBefore = storeLog();

    store->setSnappingEnabled(store->isSnappingEnabled());
    store->setAutoTilingEnabled(true);
    store->setWindowPadding(store->windowPadding());
    store->setAnimationDuration(store->animationDuration());
    store->setAutoTilingLayout(store->autoTilingLayout());
    store->setAccordionPadding(store->accordionPadding());
    // One second is longer than both delays, 0.12 for padding and 0.15 for accordion padding, so a
    // wrongly scheduled re-snap would have run by now.
    sim.queue.advance(1);

    EXPECT_EQ(storedDefaults(), before);
    EXPECT_EQ(storeLog(), logBefore);
    EXPECT_EQ(signals, 0);
    EXPECT_TRUE(resnaps.empty());
    EXPECT_TRUE(resets.empty());
    EXPECT_TRUE(toasts.empty());
}

// ---- Snapping, padding, animation ----------------------------------------------------------------------

TEST_F(MenuBarSettingsStoreTest, SnappingIsStoredAndNothingElseHappens) {
    const auto store = makeStore();
    store->setSnappingEnabled(false);
    EXPECT_FALSE(store->isSnappingEnabled());
    EXPECT_FALSE(LayoutStorage::loadSettings().isSnappingEnabled);
    EXPECT_EQ(signals, 1);
    // Lets time pass before looking, since a delayed re-snap would not be visible right after the
    // change.
    sim.queue.advance(1);
    EXPECT_TRUE(resnaps.empty());
    EXPECT_TRUE(storeLog().empty());
}

TEST_F(MenuBarSettingsStoreTest, PaddingChangesAreAllStoredButResnapOnceAfterTheLast) {
    const auto store = makeStore();
    // The changes come 0.05 seconds apart, less than the 0.12 of the delay, so each one restarts
    // the wait. Without the restart the first would fire during the third pause, 0.12 seconds
    // after the 9 was set.
    const double values[] = {9, 10, 11, 12, 13.8};
    for (double v : values) {
        store->setWindowPadding(v);
        EXPECT_EQ(LayoutStorage::loadSettings().windowPadding, v);
        sim.queue.advance(0.05);
    }
    EXPECT_TRUE(resnaps.empty());
    // The loop has already let 0.05 seconds pass since 13.8 was set. This adds 0.069, which makes
    // 0.119, just short of the delay; the 0.002 below brings it to 0.121.
    sim.queue.advance(0.12 - 0.05 - 0.001);
    EXPECT_TRUE(resnaps.empty()) << "not before 0.12 seconds after the last change";
    sim.queue.advance(0.002);
    EXPECT_EQ(resnaps, (std::vector<std::string>{"Left", "Middle", "Right"}));
    // The log cuts the fraction off rather than rounding: 13.8 appears as 13. The single line also
    // proves that the four earlier values caused no re-snap of their own.
    EXPECT_EQ(storeLog(),
              std::vector<std::string>{"Resnapping windows after padding change padding=13 screens=3"});
    EXPECT_EQ(signals, 5);
    // A longer wait shows that no older timer is still pending, so the three screens are not
    // re-snapped a second time.
    sim.queue.advance(1);
    EXPECT_EQ(resnaps.size(), 3u);
}

TEST_F(MenuBarSettingsStoreTest, StoredValuesAreClampedWhileThePublishedOnesStayAsSet) {
    struct Case {
        // The two functions read the same setting from both sides, the store and the storage. The
        // bounds are 0 to 32 for padding, 0 to 0.5 for the animation and 0 to 200 for the
        // accordion, so a padding of 40 is shown as 40 but stored as 32.
        const char* name;
        std::function<void(MenuBarSettingsStore&)> set;
        std::function<double(const MenuBarSettingsStore&)> published;
        std::function<double()> stored;
        double expectedPublished;
        double expectedStored;
    } cases[] = {
        {"padding above the bound", [](auto& s) { s.setWindowPadding(40); },
         [](const auto& s) { return s.windowPadding(); },
         [] { return LayoutStorage::loadSettings().windowPadding; }, 40, 32},
        {"negative padding", [](auto& s) { s.setWindowPadding(-4); },
         [](const auto& s) { return s.windowPadding(); },
         [] { return LayoutStorage::loadSettings().windowPadding; }, -4, 0},
        {"long animation", [](auto& s) { s.setAnimationDuration(0.7); },
         [](const auto& s) { return s.animationDuration(); },
         [] { return SnapAnimationPreferences::duration(); }, 0.7, 0.5},
        {"negative animation", [](auto& s) { s.setAnimationDuration(-1); },
         [](const auto& s) { return s.animationDuration(); },
         [] { return SnapAnimationPreferences::duration(); }, -1, 0},
        {"wide accordion", [](auto& s) { s.setAccordionPadding(250); },
         [](const auto& s) { return s.accordionPadding(); }, [] { return LayoutStorage::accordionPadding(); },
         250, 200},
        {"negative accordion", [](auto& s) { s.setAccordionPadding(-3); },
         [](const auto& s) { return s.accordionPadding(); }, [] { return LayoutStorage::accordionPadding(); },
         -3, 0},
    };
    // Keeps every store alive until time is advanced. A pending re-snap is dropped with its store,
    // so without this list the log line looked for below would never be written.
    std::vector<std::shared_ptr<MenuBarSettingsStore>> stores;
    for (const auto& c : cases) {
        const auto store = stores.emplace_back(makeStore());
        c.set(*store);
        EXPECT_EQ(c.published(*store), c.expectedPublished) << c.name;
        EXPECT_EQ(c.stored(), c.expectedStored) << c.name;
    }
    sim.queue.advance(1);
    const auto log = storeLog();
    // Searches instead of comparing the whole log, because the row with negative padding schedules
    // a re-snap of its own. The wanted line says 40, the value shown, not the 32 that was stored.
    EXPECT_NE(
        std::find(log.begin(), log.end(), "Resnapping windows after padding change padding=40 screens=3"),
        log.end())
        << "the re-snap line shows the published value";
}

TEST_F(MenuBarSettingsStoreTest, ANumberThatIsNotANumberIsIgnored) {
    const auto store = makeStore();
    const auto before = storedDefaults();
    // NaN is unequal even to itself, so a plain check for an unchanged value would let it through.
    // It has to be refused before it is stored, signalled or scheduled.
    store->setWindowPadding(std::nan(""));
    store->setAnimationDuration(std::nan(""));
    store->setAccordionPadding(std::nan(""));
    sim.queue.advance(1);
    EXPECT_EQ(store->windowPadding(), 8);
    EXPECT_DOUBLE_EQ(store->animationDuration(), 0.1);
    EXPECT_EQ(store->accordionPadding(), 24);
    EXPECT_EQ(storedDefaults(), before);
    EXPECT_TRUE(resnaps.empty());
    EXPECT_EQ(signals, 0);
}

TEST_F(MenuBarSettingsStoreTest, APendingResnapDoesNothingOnceTheStoreIsGone) {
    auto store = makeStore();
    store->setWindowPadding(20);
    store->setAccordionPadding(30);
    // Drops the last reference while both delays are still running. The timers must not keep the
    // store alive, and must do nothing when they fire after it is gone.
    store.reset();
    sim.queue.advance(1);
    EXPECT_TRUE(resnaps.empty());
    EXPECT_TRUE(resets.empty());
}

TEST_F(MenuBarSettingsStoreTest, AccordionPaddingRetilesOnlyAccordionScreensWhileTilingIsOnAndNotFrozen) {
    struct Case {
        const char* name;
        // Goes in as the global default with no flags per Space, so it holds for all three
        // screens. Middle is still left out of the expected list because its layout is tiles.
        bool on;
        bool frozenAfterwards;
        std::vector<std::string> expected;
    } cases[] = {
        {"on", true, false, {"Left", "Right"}},
        {"off", false, false, {}},
        {"frozen meanwhile", true, true, {}},
    };
    for (const auto& c : cases) {
        setSpaceFlags(c.on, {});
        setFrozen(false);
        setLayouts({{"SA", "accordion"}, {"SB", "tiles"}, {"SC", "accordion"}});
        const auto store = makeStore();
        resets.clear();
        store->setAccordionPadding(100);
        // A second change within the delay replaces the first, so the expected screens appear once
        // each and not twice.
        store->setAccordionPadding(120);
        // Freezing comes after the change but before the delay ends. Expecting no reset proves
        // that the flag is looked at when the timer fires, not when the padding is set.
        if (c.frozenAfterwards) setFrozen(true);
        // Together with the 0.002 below this straddles the delay of 0.15 seconds: nothing at
        // 0.149, done at 0.151.
        sim.queue.advance(0.149);
        EXPECT_TRUE(resets.empty()) << c.name;
        sim.queue.advance(0.002);
        EXPECT_EQ(resets, c.expected) << c.name;
        // The new padding is stored in every row, also where tiling is off or frozen; those states
        // hold back the retiling, not the saving.
        EXPECT_EQ(LayoutStorage::accordionPadding(), 120) << c.name;
    }
}

// ---- Automatic tiling ------------------------------------------------------------------------------------

class AutoTilingAnnouncements {
  public:
    // Collects the Space named in each announcement while the object lives. The callback runs on
    // the posting thread as part of the post, so tests can read the list without advancing the
    // queue. It captures this, so the object must stay where it was built.
    explicit AutoTilingAnnouncements(platform::NotificationCenter& center)
        : observation_(center, center.addObserver(NotificationName::quenvaleAutoTilingDidChange, nullptr,
                                                  platform::Delivery::postingThread,
                                                  [this](const platform::Notification& n) {
                                                      const auto* space =
                                                          n.value<std::string>(NotificationName::valueKey);
                                                      spaces.push_back(space ? *space : "<none>");
                                                  })) {}
    std::vector<std::string> spaces;

  private:
    // Declared after the list, so it is destroyed first and the observation has ended before the
    // list it writes to goes away.
    platform::ScopedObservation observation_;
};

TEST_F(MenuBarSettingsStoreTest, SwitchingOffStoresTheCurrentSpacesFlagAndShowsTheToastWithoutAReset) {
    // On comes from the global default alone, with no flag for SA. Switching off must then create
    // an entry for SA instead of changing the default for all Spaces.
    setSpaceFlags(true, {});
    const auto store = makeStore();
    ASSERT_TRUE(store->isAutoTilingEnabled());
    AutoTilingAnnouncements announcements(sim.notifications);

    store->setAutoTilingEnabled(false);
    EXPECT_FALSE(store->isAutoTilingEnabled());
    const auto settings = LayoutStorage::loadSettings();
    EXPECT_EQ(settings.autoTilingEnabledBySpaceID, (std::map<std::string, bool>{{"SA", false}}));
    EXPECT_TRUE(settings.autoTilingEnabled) << "the global default is untouched";
    EXPECT_EQ(toasts, std::vector<bool>{false});
    EXPECT_TRUE(resets.empty());
    EXPECT_EQ(announcements.spaces, std::vector<std::string>{"SA"});
    EXPECT_EQ(storeLog(), std::vector<std::string>{"layout.auto_tiling_disabled spaceID=SA"});
}

TEST_F(MenuBarSettingsStoreTest, SwitchingOnWhileFrozenUnfreezesAndResetsEveryScreenWhoseSpaceHasItOn) {
    // Left's Space gets its flag now, Middle's has its own, Right's is off by the global default.
    setSpaceFlags(false, {{"SA", true}, {"SB", true}});
    // The frozen flag hides SA's stored true, so the store shows off. That makes the later request
    // for true a real change and not an unchanged value that would be ignored.
    setFrozen(true);
    pointAt(0);
    const auto store = makeStore();
    ASSERT_FALSE(store->isAutoTilingEnabled()) << "frozen shows off";

    store->setAutoTilingEnabled(true);
    EXPECT_FALSE(LayoutStorage::isAutoTilingFrozen());
    // Right is left out because SC has no flag and the global default is off. The log line still
    // says screens=3, since it counts the connected screens and not the two that were reset.
    EXPECT_EQ(resets, (std::vector<std::string>{"Left", "Middle"}));
    EXPECT_EQ(toasts, std::vector<bool>{true});
    EXPECT_EQ(storeLog(), std::vector<std::string>{"layout.auto_tiling_enabled spaceID=SA screens=3"});

    // The same on the global default: every screen without a flag of its own counts.
    resets.clear();
    // The pointer moves to Middle, whose own flag is off. Switching on turns SB on, while Left and
    // Right count through the global default, so all three are reset.
    setSpaceFlags(true, {{"SB", false}});
    pointAt(1);
    const auto other = makeStore();
    ASSERT_FALSE(other->isAutoTilingEnabled());
    other->setAutoTilingEnabled(true);
    EXPECT_EQ(resets, (std::vector<std::string>{"Left", "Middle", "Right"}));
}

TEST_F(MenuBarSettingsStoreTest, WithoutAScreenASwitchIsDroppedButStaysShown) {
    removeAllScreens();
    const auto store = makeStore();
    const auto before = storedDefaults();

    store->setAutoTilingEnabled(true);
    // The switch keeps showing what was asked for although there is no Space to store it under.
    // The defaults stay untouched, so a new store would not show it.
    EXPECT_TRUE(store->isAutoTilingEnabled());
    EXPECT_EQ(storedDefaults(), before);
    EXPECT_TRUE(toasts.empty());
    // Checked separately because storeLog strips the prefix that carries the level. Exactly one
    // warning is expected.
    EXPECT_EQ(storeLogLevels("WARN").size(), 1u);
    EXPECT_EQ(storeLog(), std::vector<std::string>{"layout.auto_tiling_no_screen"});

    store->setAutoTilingLayout(Layout::accordion);
    EXPECT_EQ(store->autoTilingLayout(), Layout::accordion);
    EXPECT_EQ(storedDefaults(), before);
    EXPECT_EQ(storeLog().size(), 1u) << "a layout change without a screen is dropped silently";
}

TEST_F(MenuBarSettingsStoreTest, ALayoutChangeIsStoredForTheCurrentSpaceAndResetsOnlyWhileTilingRuns) {
    struct Case {
        const char* name;
        bool on;
        std::vector<std::string> expectedResets;
    } cases[] = {
        {"tiling off", false, {}},
        {"tiling on", true, {"Middle"}},
    };
    // With the pointer on Middle the change belongs to "SB". SA is read as well to show that a
    // neighbour's layout stays at tiles.
    pointAt(1);
    for (const auto& c : cases) {
        setSpaceFlags(c.on, {});
        // Clears the accordion stored by the previous row. Otherwise the next store would start
        // with it, and setting accordion again would be an unchanged value with no reset.
        setLayouts({});
        resets.clear();
        const auto store = makeStore();
        store->setAutoTilingLayout(Layout::accordion);
        EXPECT_EQ(LayoutStorage::autoTilingLayout("SB"), Layout::accordion) << c.name;
        EXPECT_EQ(LayoutStorage::autoTilingLayout("SA"), Layout::tiles) << c.name;
        // Just the current screen is reset, even though the global default has tiling on for all
        // three; the layout of the others didn't change.
        EXPECT_EQ(resets, c.expectedResets) << c.name;
        EXPECT_EQ(storeLog().back(), "layout.auto_tiling_layout_set layout=accordion") << c.name;
    }
}

TEST_F(MenuBarSettingsStoreTest, RefreshRepublishesTheCurrentSpaceWithoutStoringOrApplying) {
    setSpaceFlags(false, {{"SB", true}});
    setLayouts({{"SB", "accordion"}});
    const auto store = makeStore();
    ASSERT_FALSE(store->isAutoTilingEnabled());
    ASSERT_EQ(store->autoTilingLayout(), Layout::tiles);
    // Created before the first refresh, so the empty list checked further down covers both
    // refreshes up to that point.
    AutoTilingAnnouncements announcements(sim.notifications);

    // Nothing to change: nothing published, but the line is written.
    store->refreshAutoTilingForCurrentSpace();
    EXPECT_EQ(signals, 0);
    EXPECT_EQ(storeLog(),
              std::vector<std::string>{
                  "layout.auto_tiling_toggle_refreshed resolved=false published=false frozen=false"});

    const auto before = storedDefaults();
    // Moving the pointer alone changes nothing in the store. The refresh below works out the
    // current screen and its Space again.
    pointAt(1);
    store->refreshAutoTilingForCurrentSpace();
    EXPECT_TRUE(store->isAutoTilingEnabled());
    EXPECT_EQ(store->autoTilingLayout(), Layout::accordion);
    // One signal for the flag and one for the layout; the first refresh added none because both
    // values were already right.
    EXPECT_EQ(signals, 2);
    // A refresh sets the shown values without going through the steps of a user's switch.
    // Otherwise following the pointer would write flags, reset windows and show a toast.
    EXPECT_EQ(storedDefaults(), before);
    EXPECT_TRUE(toasts.empty());
    EXPECT_TRUE(resets.empty());
    EXPECT_TRUE(announcements.spaces.empty());
    EXPECT_EQ(storeLog().back(),
              "layout.auto_tiling_toggle_refreshed resolved=true published=true frozen=false");

    // A Space with its own flag on, while frozen, shows off.
    setFrozen(true);
    store->refreshAutoTilingForCurrentSpace();
    EXPECT_FALSE(store->isAutoTilingEnabled());
    // Freezing leaves SB's stored flag on; it masks the flag only in what is shown. The log's
    // resolved value already includes the freeze, hence false here in spite of the stored true.
    EXPECT_TRUE(LayoutStorage::isAutoTilingEnabled("SB"));
    EXPECT_EQ(storeLog().back(),
              "layout.auto_tiling_toggle_refreshed resolved=false published=false frozen=true");
}

TEST_F(MenuBarSettingsStoreTest, ASpaceSwitchOnTheCurrentScreenIsFollowedByTheRefresh) {
    setSpaceFlags(false, {{"SA2", true}});
    setLayouts({{"SA2", "accordion"}});
    const auto store = makeStore();
    // Adds a second Space to Left without showing it. The store made above has therefore started
    // from "SA", where tiling is off.
    const auto second = sim.desktop.addSpace(screenIds_.at(0), {"SA2"});

    sim.desktop.switchSpace(second);
    // The test asks for the refresh itself after the switch, so it doesn't depend on anything
    // observing Space changes.
    store->refreshAutoTilingForCurrentSpace();
    EXPECT_TRUE(store->isAutoTilingEnabled());
    EXPECT_EQ(store->autoTilingLayout(), Layout::accordion);

    // Switching off now stores the flag for the new Space only.
    store->setAutoTilingEnabled(false);
    // SA gets no entry even though the store was created while it was showing. The Space is looked
    // up at the moment of the switch, not remembered from creation.
    EXPECT_EQ(LayoutStorage::loadSettings().autoTilingEnabledBySpaceID,
              (std::map<std::string, bool>{{"SA2", false}}));
}

// ---- Login item
// --------------------------------------------------------------------------------------------

TEST_F(MenuBarSettingsStoreTest, TheLoginSwitchShowsTheRequestThenTheOutcome) {
    struct Case {
        const char* name;
        platform::LoginItemStatus status;
        std::optional<std::string> failure;
        bool request;
        // The switch position seen at each signal, in order. A refused registration gives true and
        // then false: the request is shown first and taken back when it fails. An empty list means
        // that no signal was sent at all.
        std::vector<bool> shown;
        platform::LoginItemStatus statusAfterwards;
    } cases[] = {
        {"register",
         platform::LoginItemStatus::notRegistered,
         std::nullopt,
         true,
         {true},
         platform::LoginItemStatus::enabled},
        {"unregister",
         platform::LoginItemStatus::enabled,
         std::nullopt,
         false,
         {false},
         platform::LoginItemStatus::notRegistered},
        {"a refused registration goes back",
         platform::LoginItemStatus::notRegistered,
         "denied",
         true,
         {true, false},
         platform::LoginItemStatus::notRegistered},
        {"awaiting approval registers again",
         platform::LoginItemStatus::requiresApproval,
         std::nullopt,
         true,
         {true},
         platform::LoginItemStatus::enabled},
        {"awaiting approval is already off, so nothing is unregistered",
         platform::LoginItemStatus::requiresApproval,
         std::nullopt,
         false,
         {},
         platform::LoginItemStatus::requiresApproval},
    };
    for (const auto& c : cases) {
        sim.desktop.setLoginItemStatus(c.status);
        // Removes the failure left by an earlier row, so each store is created under the same
        // conditions. The row's own failure is set after that, just before the request.
        sim.desktop.setLoginItemFailure(std::nullopt);
        const auto store = makeStore();
        std::vector<bool> shown;
        // Captures by reference, so the subscription doesn't own the store it is attached to; a
        // captured shared_ptr would keep the store alive through its own signal.
        store->didChange().subscribe([&] { shown.push_back(store->isLaunchAtLoginEnabled()); });
        sim.desktop.setLoginItemFailure(c.failure);

        store->setLaunchAtLoginEnabled(c.request);
        EXPECT_EQ(shown, c.shown) << c.name;
        // Only the enabled status counts as on. Awaiting approval therefore shows off, which is
        // why asking for off in that state is no change and leaves the status as it was.
        EXPECT_EQ(store->isLaunchAtLoginEnabled(), c.statusAfterwards == platform::LoginItemStatus::enabled)
            << c.name;
        EXPECT_EQ(sim.desktop.status(), c.statusAfterwards) << c.name;
    }
    // Looks at all rows together, including the refused one: the switch going back is the only
    // trace the store leaves of a failure.
    EXPECT_TRUE(storeLog().empty()) << "a failure is not logged";
}

}  // namespace
