// Floating windows: marks per screen key, written through to the user defaults.
#include "Services/Persistence/FloatStore.hpp"

#include <nlohmann/json.hpp>

#include "PersistenceFixture.hpp"

namespace float_store_tests {

using namespace quenvale;

namespace {

// Checks that floating marks, kept for each pair of window and screen, reach the user defaults and
// come back in another store built on the same defaults. The tests write through one FloatStore,
// then build a second over defaults_ or parse the stored JSON, so a change held only in memory
// would fail them. Where a payload is seeded, the text is stored before the store is built. The
// zones that floating windows left are a second stored value that follows the marks.
const ScreenID S("display:U1|Studio|1|space:A");
const ScreenID T("display:U2|Side|2|space:A");
const WindowID W = WindowID::cgWindowID(12);
const WindowID V = WindowID::processAndElementHash(7, -3);

class FloatStoreTest : public quenvale::testing::PersistenceTest {
  protected:
    // Call this only after something was written: without stored data storedText gives an empty
    // string, and parse throws on that.
    nlohmann::json stored() const { return nlohmann::json::parse(storedText(FloatStore::defaultsKey)); }
    // Counts the writes to the defaults from now on.
    void countWrites() {
        defaults_.setNotificationCenter(&notifications_);
        // Delivery on the posting thread lets a test read writes_ right after a store call,
        // without running the main queue.
        notifications_.addObserver(platform::UserDefaults::didChangeNotification, nullptr,
                                   platform::Delivery::postingThread, [this](const auto&) { ++writes_; });
    }
    int writes_ = 0;
};

TEST_F(FloatStoreTest, MarksSurviveARestartAndTheLastClearedMarkDropsTheScreen) {
    auto& store = FloatStore::shared();
    EXPECT_TRUE(store.floatingWindowIDs(S).empty());
    EXPECT_TRUE(store.setFloating(true, W, S));
    store.setFloating(true, V, S);
    store.setFloating(true, W, T);

    FloatStore reloaded(defaults_);
    EXPECT_EQ(reloaded.floatingWindowIDs(S), (std::set<WindowID>{W, V}));
    // The vectors must match in order too: V comes before W although W was marked first. The
    // second hyphen in hash--3 is the minus sign of -3.
    EXPECT_EQ(reloaded.floatingCanonicalIDs(S), (std::vector<std::string>{"pid-7-hash--3", "window-12"}));
    EXPECT_TRUE(reloaded.contains(W, T));
    EXPECT_FALSE(reloaded.contains(V, T));

    // The return value is the new state of the mark, not success, so clearing gives false. T loses
    // its only mark and its key goes, while S keeps two.
    EXPECT_FALSE(store.setFloating(false, W, T));
    EXPECT_FALSE(stored().contains(T.rawValue));
    EXPECT_EQ(stored()[S.rawValue].size(), 2u);
}

TEST_F(FloatStoreTest, SettingWritesEveryTimeAndToggleReturnsTheNewState) {
    FloatStore store(defaults_);
    countWrites();
    EXPECT_TRUE(store.toggle(W, S));
    EXPECT_TRUE(store.setFloating(true, W, S));
    EXPECT_FALSE(store.setFloating(false, V, S));
    // Three writes for three calls, though the second sets a mark that is already there and the
    // third clears one that never was.
    EXPECT_EQ(writes_, 3);
    EXPECT_FALSE(store.toggle(W, S));
    EXPECT_FALSE(store.contains(W, S));
    // Clearing the last mark stores an empty object instead of removing the key.
    EXPECT_EQ(stored(), nlohmann::json::object());
}

TEST_F(FloatStoreTest, RemoveClearsEveryScreenAndWritesOnlyWhenSomethingChanged) {
    FloatStore store(defaults_);
    store.setFloating(true, W, S);
    store.setFloating(true, W, T);
    store.setFloating(true, V, T);
    countWrites();
    store.remove(WindowID::cgWindowID(99));
    EXPECT_EQ(writes_, 0);
    // W floats on both S and T, yet one removal makes a single write.
    store.remove(W);
    EXPECT_EQ(writes_, 1);
    EXPECT_EQ(FloatStore(defaults_).floatingWindowIDs(T), std::set<WindowID>{V});
    EXPECT_FALSE(FloatStore(defaults_).contains(W, S));
}

TEST_F(FloatStoreTest, RepeatedIdsAndEmptyListsInStoredDataLoadSafely) {
    storeText(
        FloatStore::defaultsKey,
        R"({"s1":[{"kind":"cgWindowID","cgWindowID":12},{"cgWindowID":12,"kind":"cgWindowID"}],"s2":[]})");
    FloatStore store(defaults_);
    EXPECT_EQ(store.floatingWindowIDs(ScreenID("s1")), std::set<WindowID>{W});
    // A mark on another screen rewrites the whole value, so the empty list goes and the repeated
    // ID is stored once.
    store.setFloating(true, V, S);
    EXPECT_FALSE(stored().contains("s2"));
    EXPECT_EQ(stored()["s1"].size(), 1u);
}

// The zone a floating window left is kept under a key of its own: the marks keep the form an earlier
// version reads, and a mark cleared, or a window gone, takes its zone with it.
TEST_F(FloatStoreTest, TheZoneAFloatingWindowLeftSurvivesARestartBesideMarksOfTheEarlierForm) {
    FloatStore store(defaults_);
    store.setFloating(true, W, S);
    store.setFloating(true, W, T);
    store.setZoneLeft(W, S, "preset-left");
    store.setZoneLeft(W, T, "zone-right");
    store.setZoneLeft(V, S, "preset-right");  // V does not float: nothing is kept for it

    // The exact comparison shows that no zone leaks into the marks.
    EXPECT_EQ(stored(),
              nlohmann::json::parse(R"({")" + S.rawValue + R"(":[{"kind":"cgWindowID","cgWindowID":12}],")" +
                                    T.rawValue + R"(":[{"kind":"cgWindowID","cgWindowID":12}]})"));
    FloatStore reloaded(defaults_);
    EXPECT_EQ(reloaded.zoneLeft(W, S), "preset-left");
    EXPECT_EQ(reloaded.zoneLeft(W, T), "zone-right");
    EXPECT_EQ(reloaded.zoneLeft(V, S), std::nullopt);

    store.setFloating(false, W, S);
    EXPECT_EQ(FloatStore(defaults_).zoneLeft(W, S), std::nullopt);
    EXPECT_EQ(FloatStore(defaults_).zoneLeft(W, T), "zone-right");
    store.remove(W);
    EXPECT_EQ(FloatStore(defaults_).zoneLeft(W, T), std::nullopt);
}

TEST_F(FloatStoreTest, StoredZonesOfWindowsThatNoLongerFloatAreDroppedAndMarksAloneLoadWithoutZones) {
    storeText(FloatStore::defaultsKey,
              R"({")" + S.rawValue + R"(":[{"kind":"cgWindowID","cgWindowID":12}]})");
    EXPECT_EQ(FloatStore(defaults_).zoneLeft(W, S), std::nullopt);

    // The marks stored above name W on S only, so of these two zones the one for T has no mark to
    // belong to.
    storeText(
        FloatStore::zonesLeftDefaultsKey,
        R"([{"windowID":{"kind":"cgWindowID","cgWindowID":12},"screenID":")" + S.rawValue +
            R"(","zoneID":"preset-left"},{"windowID":{"kind":"cgWindowID","cgWindowID":12},"screenID":")" +
            T.rawValue + R"(","zoneID":"preset-right"}])");
    FloatStore store(defaults_);
    EXPECT_EQ(store.zoneLeft(W, S), "preset-left");
    EXPECT_EQ(store.zoneLeft(W, T), std::nullopt) << "W does not float on T";
    EXPECT_TRUE(store.contains(W, S));
}

}  // namespace

}  // namespace float_store_tests
