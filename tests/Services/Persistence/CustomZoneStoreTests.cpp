// Custom zones: fractions of the visible frame per screen key, placed again on resized screens,
// with invalid entries dropped, split pairs renamed from geometry and grids moved to a new key.
#include <limits>

#include <nlohmann/json.hpp>

#include "Platform/ManualMainQueue.hpp"

#include "PersistenceFixture.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

using namespace quenvale;
using platform::Rect;
using Zone = LayoutEngine::Zone;

namespace {

// Saves zones through the layout storage and looks at the stored JSON, or plants JSON and loads
// zones from it. The stored form is an object of screen keys, each with a list of zones, and this
// key is the one a screen added as number 1, "Studio", "U1" is stored under. Tests can therefore
// reach the same grid by key or by screen. Most work on the fixture's defaults, where a save can
// be read at once; the burst test makes its own, with a queue that delays writing.
constexpr const char* kKey = "display:U1|Studio|1|space:default";

class CustomZoneStoreTest : public quenvale::testing::PersistenceTest {
  protected:
    // Parsing throws on text that is not JSON, so this is for use after something has been stored.
    nlohmann::json stored() const {
        return nlohmann::json::parse(storedText(LayoutStorage::customZonesDefaultsKey));
    }
    using Zones = std::vector<nlohmann::json>;
    // Replaces the whole stored value, so the grids of other screens are gone afterwards.
    void storeZones(const std::string& key, const Zones& zones) {
        storeText(LayoutStorage::customZonesDefaultsKey,
                  nlohmann::json{{"layoutsByScreenIdentifier", {{key, {{"zones", zones}}}}}}.dump());
    }
    // Has the shape of a stored entry, so it serves both as input and as the expected value.
    static nlohmann::json zone(const std::string& id, double x, double y, double w, double h,
                               const std::string& title = "T") {
        return {{"id", id}, {"title", title}, {"x", x}, {"y", y}, {"width", w}, {"height", h}};
    }
    // Keeps the order of the zones. No value and an empty list both give an empty result, so this
    // cannot tell them apart.
    std::vector<std::string> ids(const std::optional<std::vector<Zone>>& zones) {
        std::vector<std::string> result;
        if (zones) {
            for (const auto& z : *zones) result.push_back(z.id + "/" + z.title);
        }
        return result;
    }
};

TEST_F(CustomZoneStoreTest, ZonesComeBackOnAResizedScreenRoundedOutward) {
    // The visible frame is 875 high on a screen of 900. Fractions refer to the visible frame, so a
    // zone 875 high is stored with height 1.
    const auto before = addScreen(1, "Studio", Rect(0, 0, 1440, 900), "U1", Rect(0, 0, 1440, 875));
    LayoutStorage::save(
        {{"full", "Plein", Rect(0, 0, 1440, 875)}, {"third", "Tiers", Rect(480, 0, 480, 875)}}, before);
    const auto saved = stored()["layoutsByScreenIdentifier"][kKey]["zones"];
    EXPECT_EQ(saved[0], zone("full", 0, 0, 1, 1, "Plein"));
    // 480 of 1440 is stored as a third without rounding; rounding happens only when zones are
    // placed.
    EXPECT_DOUBLE_EQ(saved[1]["x"].get<double>(), 1.0 / 3);

    // The new screen has the same identity and so the same key; the old one must go before it is
    // added.
    removeScreens();
    const auto after = addScreen(1, "Studio", Rect(0, 0, 1000, 700), "U1", Rect(10.5, 20.25, 1000, 650.5));
    const auto zones = LayoutStorage::loadZones(after);
    ASSERT_TRUE(zones);
    // The frame runs from 10.5 to 1010.5 and from 20.25 to 670.75. Rounded outward that is 10 to
    // 1011 and 20 to 671, hence 1001 by 651.
    EXPECT_EQ(zones->at(0), (Zone{"full", "Plein", Rect(10, 20, 1001, 651)}));
    // 10.5 + 1000/3 = 343.83 and its far edge 677.17 round outward.
    EXPECT_EQ(zones->at(1).rect, Rect(343, 20, 335, 651));
}

TEST_F(CustomZoneStoreTest, InvalidFractionsAreDroppedAndAnAllInvalidGridIsNone) {
    const auto screen = addScreen(1, "Studio", Rect(0, 0, 1000, 1000), "U1");
    // A start outside 0 to 1, a size of zero or a size above 1 drops a zone. The overhang passes
    // because its start and its size are each in range, although 0.8 + 0.5 goes past the edge.
    storeZones(kKey, {zone("zero-width", 0, 0, 0, 1), zone("far-right", 1.2, 0, 0.1, 1),
                      zone("negative", 0, -0.1, 1, 1), zone("tall", 0, 0, 1, 1.01),
                      zone("overhang", 0.8, 0, 0.5, 1)});
    const auto zones = LayoutStorage::loadZones(screen);
    ASSERT_TRUE(zones);
    ASSERT_EQ(zones->size(), 1u);
    // The part past the edge is not cut off: 800 + 500 reaches 1300 on a screen 1000 wide.
    EXPECT_EQ(zones->front().rect, Rect(800, 0, 500, 1000));

    storeZones(kKey, {zone("zero-width", 0, 0, 0, 1)});
    // When every zone is dropped, the result is no value rather than an empty list.
    EXPECT_FALSE(LayoutStorage::loadZones(screen));
}

TEST_F(CustomZoneStoreTest, SplitPairsAreRenamedFromTheirPlaces) {
    const auto screen = addScreen(1, "Studio", Rect(0, 0, 1000, 1000), "U1");
    struct Case {
        const char* name;
        // Fractions count upward, so the zone at y 0.5 is the upper one: stored as Z-bottom, it
        // comes back as Z-top/Haut. In the case with three members, the zone at 0.3 lies above the
        // one at 0, so those two trade names, while Z-left has no Z-right to compare with and only
        // gets its title.
        Zones zones;
        std::vector<std::string> expected;
    } cases[] = {
        {"swapped vertical halves",
         {zone("Z-bottom", 0, 0.5, 1, 0.5), zone("Z-top", 0, 0, 1, 0.5)},
         {"Z-top/Haut", "Z-bottom/Bas"}},
        {"swapped horizontal halves",
         {zone("Z-left", 0.5, 0, 0.5, 1), zone("Z-right", 0, 0, 0.5, 1)},
         {"Z-right/Droite", "Z-left/Gauche"}},
        {"a third member without a partner of its axis",
         {zone("Z-top", 0, 0, 1, 0.3), zone("Z-bottom", 0, 0.3, 1, 0.3), zone("Z-left", 0, 0.6, 1, 0.4)},
         {"Z-bottom/Bas", "Z-top/Haut", "Z-left/Gauche"}},
        {"a half whose partner is gone keeps its name and gets its French title",
         {zone("Z-top", 0, 0, 1, 0.5, "Top"), zone("other", 0, 0.5, 1, 0.5, "Mine")},
         {"Z-top/Haut", "other/Mine"}},
        {"halves with one rectangle stay as they are",
         {zone("Z-bottom", 0, 0, 1, 0.5), zone("Z-top", 0, 0, 1, 0.5)},
         {"Z-bottom/Bas", "Z-top/Haut"}},
        {"a repeated id keeps its first zone",
         {zone("a", 0, 0, 0.5, 1, "first"), zone("a", 0.5, 0, 0.5, 1, "second")},
         {"a/first"}},
    };
    for (const auto& c : cases) {
        storeZones(kKey, c.zones);
        EXPECT_EQ(ids(LayoutStorage::loadZones(screen)), c.expected) << c.name;
        // Names are corrected only in the zones returned; loading does not write them back.
        EXPECT_EQ(stored()["layoutsByScreenIdentifier"][kKey]["zones"], nlohmann::json(c.zones))
            << c.name << ": stored unchanged";
    }
}

TEST_F(CustomZoneStoreTest, AGridUnderAnOlderKeyOfTheSameDisplayMovesToTheCurrentKey) {
    const auto screen = addScreen(1, "Studio", Rect(0, 0, 1000, 1000), "U1");
    // This key says 1001x999 while the screen is 1000 by 1000, so the match must not depend on the
    // exact size.
    const char* legacyKey = "Studio|1|0x0|1001x999|space:default";
    storeZones(legacyKey, {zone("full", 0, 0, 1, 1)});

    // Loading does the move itself: the stored object already has the new key, and no longer the
    // old one, when the call returns.
    EXPECT_EQ(ids(LayoutStorage::loadZones(screen)), std::vector<std::string>{"full/T"});
    const auto layouts = stored()["layoutsByScreenIdentifier"];
    EXPECT_TRUE(layouts.contains(kKey));
    EXPECT_FALSE(layouts.contains(legacyKey));
}

TEST_F(CustomZoneStoreTest, AmongSeveralCandidateKeysTheLowestKeyIsMoved) {
    // Neither stored key is the screen's current one: one ends in another number, the other has
    // another name. "Renamed" sorts before "Studio", so the grid with zone a is taken.
    const auto screen = addScreen(1, "Studio", Rect(0, 0, 1000, 1000), "U1");
    storeText(LayoutStorage::customZonesDefaultsKey,
              nlohmann::json{{"layoutsByScreenIdentifier",
                              {{"display:U1|Studio|9", {{"zones", Zones{zone("b", 0, 0, 1, 1)}}}},
                               {"display:U1|Renamed|1", {{"zones", Zones{zone("a", 0, 0, 1, 1)}}}}}}}
                  .dump());
    EXPECT_EQ(ids(LayoutStorage::loadZones(screen)), std::vector<std::string>{"a/T"});
    // Only the chosen grid moves; the other candidate stays under its key.
    EXPECT_TRUE(stored()["layoutsByScreenIdentifier"].contains("display:U1|Studio|9"));
}

TEST_F(CustomZoneStoreTest, SavingKeepsOtherScreensAndSkipsAnEmptyVisibleFrame) {
    LayoutStorage::save({{"a", "A", Rect(0, 0, 50, 50)}}, "other", Rect(0, 0, 100, 100), defaults_);
    LayoutStorage::save({{"b", "B", Rect(0, 0, 50, 50)}}, kKey, Rect(0, 0, 100, 100), defaults_);
    // Dividing by a width of 0 gives no usable fraction, so this save is skipped and b stays. The
    // save through the screen below does the same for a height of 0.
    LayoutStorage::save({{"c", "C", Rect(0, 0, 50, 50)}}, kKey, Rect(0, 0, 0, 100), defaults_);
    const auto screen = addScreen(1, "Studio", Rect(0, 0, 200, 200), "U1", Rect(0, 0, 200, 0));
    LayoutStorage::save({{"d", "D", Rect(0, 0, 50, 50)}}, screen);

    const auto layouts = stored()["layoutsByScreenIdentifier"];
    EXPECT_EQ(layouts["other"]["zones"][0], zone("a", 0, 0, 0.5, 0.5, "A"));
    EXPECT_EQ(layouts[kKey]["zones"][0], zone("b", 0, 0, 0.5, 0.5, "B"));
}

TEST_F(CustomZoneStoreTest, SavingTheStoredGridAgainWritesNothing) {
    LayoutStorage::save({{"a", "A", Rect(0, 0, 50, 50)}}, kKey, Rect(0, 0, 100, 100), defaults_);
    // The same grid stored in another spelling: a second write would put it back in the compact one.
    const std::string spelled = stored().dump(2);
    storeText(LayoutStorage::customZonesDefaultsKey, spelled);

    LayoutStorage::save({{"a", "A", Rect(0, 0, 50, 50)}}, kKey, Rect(0, 0, 100, 100), defaults_);
    EXPECT_EQ(storedText(LayoutStorage::customZonesDefaultsKey), spelled);

    // A changed width does write, so the save before was skipped because the grid was the same.
    LayoutStorage::save({{"a", "A", Rect(0, 0, 60, 50)}}, kKey, Rect(0, 0, 100, 100), defaults_);
    EXPECT_EQ(stored()["layoutsByScreenIdentifier"][kKey]["zones"][0], zone("a", 0, 0, 0.6, 0.5, "A"));
}

TEST_F(CustomZoneStoreTest, ASaveAfterTheStoredGridsChangedElsewhereKeepsWhatIsStoredNow) {
    LayoutStorage::save({{"a", "A", Rect(0, 0, 50, 50)}}, "other", Rect(0, 0, 100, 100), defaults_);
    // Replaces the stored value without a save, which drops "other". The next save has to build on
    // this; a remembered copy would bring "other" back.
    storeZones(kKey, {zone("full", 0, 0, 1, 1)});
    LayoutStorage::save({{"b", "B", Rect(0, 0, 50, 100)}}, "third", Rect(0, 0, 100, 100), defaults_);

    auto layouts = stored()["layoutsByScreenIdentifier"];
    EXPECT_FALSE(layouts.contains("other"));
    EXPECT_EQ(layouts[kKey]["zones"][0], zone("full", 0, 0, 1, 1));
    EXPECT_EQ(layouts["third"]["zones"][0], zone("b", 0, 0, 0.5, 1, "B"));

    // Back to what was written before: the grids read back are those bytes', not the last save's.
    LayoutStorage::save({{"a", "A", Rect(0, 0, 50, 50)}}, "other", Rect(0, 0, 100, 100), defaults_);
    // Kept as exact bytes, so that an earlier state can be put back after a later save has
    // replaced zone a by c.
    const std::string withOther = storedText(LayoutStorage::customZonesDefaultsKey);
    LayoutStorage::save({{"c", "C", Rect(0, 0, 100, 100)}}, "other", Rect(0, 0, 100, 100), defaults_);
    storeText(LayoutStorage::customZonesDefaultsKey, withOther);
    LayoutStorage::save({{"b", "B", Rect(0, 0, 50, 100)}}, "third", Rect(0, 0, 100, 100), defaults_);
    layouts = stored()["layoutsByScreenIdentifier"];
    // Zone a, half the frame in size, shows that the restored bytes were used; going by the last
    // save would give c over the whole frame.
    EXPECT_EQ(layouts["other"]["zones"][0], zone("a", 0, 0, 0.5, 0.5, "A"));
    EXPECT_EQ(layouts.size(), 3u);
}

// With a queue, the grids' bytes are made when they are needed: every read gives the last save, and
// a grid JSON cannot hold is reported at its save and leaves the others to be stored.
TEST_F(CustomZoneStoreTest, ABurstOfSavesReadsBackTheLastAndAGridThatCannotBeEncodedIsLeftOut) {
    platform::ManualMainQueue queue;
    // Its own defaults object, so the queue does not affect the fixture's.
    platform::UserDefaults deferred("deferred");
    deferred.setPersistenceQueue(&queue);
    const auto layouts = [&] {
        const auto data = deferred.data(LayoutStorage::customZonesDefaultsKey);
        return data ? nlohmann::json::parse(data->begin(), data->end())["layoutsByScreenIdentifier"]
                    : nlohmann::json();
    };
    // The queue is not advanced in this loop, so each read must give saves whose write may still
    // be waiting. It ends with both widths at 50, the 0.5 that the loop below expects for zones a
    // and b.
    for (int width = 10; width <= 50; width += 10) {
        LayoutStorage::save({{"a", "A", Rect(0, 0, width, 50)}}, kKey, Rect(0, 0, 100, 100), deferred);
        LayoutStorage::save({{"b", "B", Rect(0, 0, 50, width)}}, "other", Rect(0, 0, 100, 100), deferred);
        const auto read = layouts();
        EXPECT_EQ(read[kKey]["zones"][0], zone("a", 0, 0, width / 100.0, 0.5, "A")) << width;
        EXPECT_EQ(read["other"]["zones"][0], zone("b", 0, 0, 0.5, width / 100.0, "B")) << width;
    }

    // The bytes 0xff and 0xfe never occur in UTF-8, so a string holding them cannot be written as
    // JSON.
    const std::string notUTF8 = "\xff\xfe";
    // JSON has no infinity, and nlohmann writes one as null without an exception.
    const double inf = std::numeric_limits<double>::infinity();
    // The trouble sits in a different place each time: zone id, title, screen key and rectangle.
    const std::pair<std::string, Zone> unencodable[] = {
        {kKey, {"zone" + notUTF8, "Z", Rect(0, 0, 10, 10)}},
        {kKey, {"z", "title" + notUTF8, Rect(0, 0, 10, 10)}},
        {"screen" + notUTF8, {"z", "Z", Rect(0, 0, 10, 10)}},
        {kKey, {"z", "Z", Rect(0, 0, inf, 10)}},
    };
    for (const auto& [key, bad] : unencodable) {
        // Where the key is already in use, the rejected save must leave its earlier grid, so zone
        // a is still expected below. The good save after it shows that storing goes on.
        LayoutStorage::save({bad}, key, Rect(0, 0, 100, 100), deferred);
        LayoutStorage::save({{"c", "C", Rect(0, 0, 100, 100)}}, "third", Rect(0, 0, 100, 100), deferred);
        // Moves the clock by the full delay, so the reads below come after the deferred write is
        // due.
        queue.advance(platform::UserDefaults::deferredWriteDelay);
        const auto read = layouts();
        // The two grids from before and "third"; the screen key that cannot be encoded must not
        // add a fourth.
        EXPECT_EQ(read.size(), 3u) << bad.id;
        EXPECT_EQ(read[kKey]["zones"][0], zone("a", 0, 0, 0.5, 0.5, "A")) << bad.id;
        EXPECT_EQ(read["third"]["zones"][0], zone("c", 0, 0, 1, 1, "C")) << bad.id;
        // Puts the starting state back. If "third" stayed, saving the same grid in the next round
        // would change nothing and prove nothing.
        deferred.remove(LayoutStorage::customZonesDefaultsKey);
        LayoutStorage::save({{"a", "A", Rect(0, 0, 50, 50)}}, kKey, Rect(0, 0, 100, 100), deferred);
        LayoutStorage::save({{"b", "B", Rect(0, 0, 50, 50)}}, "other", Rect(0, 0, 100, 100), deferred);
    }
    // Four grids were rejected but the key appears once, so a repeat of the same failure adds no
    // further entry.
    EXPECT_EQ(incidentKeys(), std::vector<std::string>{"fallback.persistence.layouts.encode.failed"});
}

TEST_F(CustomZoneStoreTest, NothingStoredGivesNoZones) {
    EXPECT_FALSE(LayoutStorage::loadZones(addScreen(1, "Studio", Rect(0, 0, 100, 100), "U1")));
    // Looking for zones must not create the entry either.
    EXPECT_FALSE(defaults_.object(LayoutStorage::customZonesDefaultsKey));
}

}  // namespace
