// Preset rectangles, default zones, preset recognition, the zone cache and the padding cache.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "LayoutTestSupport.hpp"

using namespace quenvale;
using namespace quenvale::layouttest;
using P = LayoutEngine::LayoutPreset;

namespace {

// Pins the exact rectangles, ids and order of the preset zones, then the reverse step from
// rectangles back to a preset, and last the two caches held by an engine instance. The geometry
// tests call static functions that need just a screen. The cache tests build an engine over
// FakeStores, change the store behind it, and use call counts to tell a cached answer from a fresh
// read. Stored zones are found by a key made of screen name and Space, so a change of Space leads
// to another cache entry.
struct PresetCase {
    P preset;
    // Entry i here and entry i of rects describe the same zone. Both lists are compared in order,
    // so a preset that returns its zones in a different sequence fails.
    std::vector<std::string> ids;
    std::vector<Rect> rects;
};

void expectPreset(const platform::Screen& s, const PresetCase& c) {
    const auto zones = LayoutEngine::zones(c.preset, s);
    EXPECT_EQ(ids(zones), c.ids) << LayoutEngine::rawValue(c.preset);
    EXPECT_EQ(rects(zones), c.rects) << LayoutEngine::rawValue(c.preset);
}

}  // namespace

TEST(LayoutPresets, RectanglesOnALaptopFrame) {
    // The frame is 1440 by 875; a 5-point margin leaves 1430 by 865, and neighbours are 5 apart.
    // Sizes are rounded down and the last column takes the rest: four columns share 1430 - 15 =
    // 1415, so three get 353 and the last 356. Two columns share 1425 as 712 and 713.
    const PresetCase cases[] = {
        {P::twoColumns, {"preset-left", "preset-right"}, {Rect(5, 5, 712, 865), Rect(722, 5, 713, 865)}},
        {P::threeColumns,
         {"preset-left", "preset-center", "preset-right"},
         {Rect(5, 5, 473, 865), Rect(483, 5, 473, 865), Rect(961, 5, 474, 865)}},
        {P::topBottom, {"preset-top", "preset-bottom"}, {Rect(5, 440, 1430, 430), Rect(5, 5, 1430, 430)}},
        {P::mainStackRight,
         {"preset-main", "preset-top", "preset-bottom"},
         {Rect(5, 5, 883, 865), Rect(893, 440, 542, 430), Rect(893, 5, 542, 430)}},
        {P::mainStackLeft,
         {"preset-top", "preset-bottom", "preset-main"},
         {Rect(5, 440, 541, 430), Rect(5, 5, 541, 430), Rect(551, 5, 884, 865)}},
        {P::grid2x2,
         {"preset-top-left", "preset-top-right", "preset-bottom-left", "preset-bottom-right"},
         {Rect(5, 440, 712, 430), Rect(722, 440, 713, 430), Rect(5, 5, 712, 430), Rect(722, 5, 713, 430)}},
        {P::fourColumns,
         {"preset-column-1", "preset-column-2", "preset-column-3", "preset-column-4"},
         {Rect(5, 5, 353, 865), Rect(363, 5, 353, 865), Rect(721, 5, 353, 865), Rect(1079, 5, 356, 865)}},
        {P::mainCenter,
         {"preset-side-left", "preset-main-center", "preset-side-right"},
         {Rect(5, 5, 355, 865), Rect(365, 5, 710, 865), Rect(1080, 5, 355, 865)}},
    };
    for (const auto& c : cases) expectPreset(laptop(), c);
}

TEST(LayoutPresets, RectanglesOnAFractionalScreenLeftOfThePrimary) {
    // Rounded outward first: x -1920 to 0, y 23 to 1080 (1920 x 1057).
    const auto s = screen(Rect(-1920, 23.5, 1920, 1056.5), Rect(-1920, 0, 1920, 1080));
    // Inside the margin x runs from -1915 to -5 and y from 28 to 1075. Two columns share 1905 as
    // 952 and 953, so the second starts at -1915 + 952 + 5 = -958. Two rows share 1042 as 521
    // each.
    const PresetCase cases[] = {
        {P::twoColumns,
         {"preset-left", "preset-right"},
         {Rect(-1915, 28, 952, 1047), Rect(-958, 28, 953, 1047)}},
        {P::mainStackRight,
         {"preset-main", "preset-top", "preset-bottom"},
         {Rect(-1915, 28, 1181, 1047), Rect(-729, 554, 724, 521), Rect(-729, 28, 724, 521)}},
        {P::grid2x2,
         {"preset-top-left", "preset-top-right", "preset-bottom-left", "preset-bottom-right"},
         {Rect(-1915, 554, 952, 521), Rect(-958, 554, 953, 521), Rect(-1915, 28, 952, 521),
          Rect(-958, 28, 953, 521)}},
        {P::mainCenter,
         {"preset-side-left", "preset-main-center", "preset-side-right"},
         {Rect(-1915, 28, 475, 1047), Rect(-1435, 28, 950, 1047), Rect(-480, 28, 475, 1047)}},
    };
    for (const auto& c : cases) expectPreset(s, c);
    for (const auto preset : LayoutEngine::allPresets) {
        // A rectangle equal to its own integral() lies on whole points, which must hold although
        // this frame starts at y 23.5.
        for (const auto& z : LayoutEngine::zones(preset, s)) EXPECT_EQ(z.rect, z.rect.integral()) << z.id;
    }
}

TEST(LayoutPresets, SmallFramesKeepTheMinimumSideEvenPastTheMargin) {
    const auto s = screen(Rect(0, 0, 300, 200));
    // Three columns share 280 points, 93 each, so the last starts at 5 + 2 * 98 = 201. Its width
    // is raised to 120 and it ends at 321, beyond the 300-point frame.
    EXPECT_EQ(LayoutEngine::zones(P::threeColumns, s).back().rect, Rect(201, 5, 120, 190));
    // The stack is raised to the minimum, but the main zone starts from the unraised width.
    const auto msl = LayoutEngine::zones(P::mainStackLeft, s);
    // The rows share 185 points. The upper one is raised to 120 and ends at y 222, while the lower
    // one keeps its 92.
    EXPECT_EQ(msl[0].rect, Rect(5, 102, 120, 120));
    EXPECT_EQ(msl[1].rect, Rect(5, 5, 120, 92));
    // The unraised stack is 108 wide, so the main zone starts at 5 + 108 + 5 = 118, left of the
    // raised stack's edge at 125.
    EXPECT_EQ(msl[2].rect, Rect(118, 5, 177, 190));
}

TEST(LayoutPresets, TitlesAreFixedPerZone) {
    // The indices below rely on the zone order set out in the preset tables above.
    const auto zones = LayoutEngine::zones(P::mainCenter, laptop());
    EXPECT_EQ(zones[0].title, "Latéral gauche");
    EXPECT_EQ(zones[1].title, "Principal centre");
    EXPECT_EQ(LayoutEngine::zones(P::grid2x2, laptop())[3].title, "Bottom Right");
    EXPECT_EQ(LayoutEngine::zones(P::mainStackRight, laptop())[0].title, "Principal");
}

TEST(LayoutPresets, DefaultZonesKeepTheUnroundedFrame) {
    const auto zones = LayoutEngine::defaultZonesForScreen(laptop());
    EXPECT_EQ(ids(zones), (std::vector<std::string>{"zone-left", "zone-center", "zone-right"}));
    EXPECT_EQ(rects(zones),
              (std::vector<Rect>{Rect(5, 5, 473, 865), Rect(483, 5, 473, 865), Rect(961, 5, 474, 865)}));

    const auto fractional = LayoutEngine::defaultZonesForScreen(screen(Rect(0, 0.5, 1000.5, 800.25)));
    // The area inside the margin is 990.5 wide. Less two gaps, a third of 980.5 rounds down to
    // 326, and the last column takes what is left up to 995.5, fraction included: 328.5. The y of
    // 5.5 stays unrounded too.
    EXPECT_EQ(fractional[0].rect, Rect(5, 5.5, 326, 790.25));
    EXPECT_EQ(fractional[2].rect, Rect(667, 5.5, 328.5, 790.25));
}

TEST(LayoutPresets, MatchingPresetIgnoresIdsAndOrder) {
    const auto s = laptop();
    // These ids start with "zone-", not "preset-", yet the rectangles equal those of the
    // three-column preset on this whole-point frame, and that decides the match.
    EXPECT_EQ(LayoutEngine::matchingPreset(LayoutEngine::defaultZonesForScreen(s), s), P::threeColumns);
    for (const auto preset : LayoutEngine::allPresets) {
        auto zones = LayoutEngine::zones(preset, s);
        std::reverse(zones.begin(), zones.end());
        EXPECT_EQ(LayoutEngine::matchingPreset(zones, s), preset) << LayoutEngine::rawValue(preset);
    }
    auto twoColumns = LayoutEngine::zones(P::twoColumns, s);
    // A single point of difference in one width is enough to lose the match.
    twoColumns[1].rect.size.width -= 1;
    EXPECT_FALSE(LayoutEngine::matchingPreset(twoColumns, s));
    twoColumns.pop_back();
    EXPECT_FALSE(LayoutEngine::matchingPreset(twoColumns, s));
    EXPECT_FALSE(LayoutEngine::matchingPreset({}, s));
}

namespace {

// A store behind the engine's collaborators, counting what the engine asks of it.
struct FakeStores {
    // Keyed by the same text that the screenID callback returns; a test that fills it by hand has
    // to spell that key exactly.
    std::map<std::string, std::vector<LayoutEngine::Zone>> stored;
    std::vector<std::string> savedKeys;
    int loads = 0;
    int paddingReads = 0;
    double padding = 8;
    std::string space = "1";

    // The callbacks capture this, so the FakeStores object must stay in place and outlive the
    // engine. In return, a test can change the fields after the engine is built and the next read
    // sees the new values.
    LayoutEngine engine() {
        return LayoutEngine({
            .screenID = [this](const platform::Screen& s) { return s.localizedName + "|space:" + space; },
            .loadZones = [this](const platform::Screen& s) -> std::optional<std::vector<LayoutEngine::Zone>> {
                // Counted before the lookup, so a load that finds nothing counts as well.
                ++loads;
                auto it = stored.find(s.localizedName + "|space:" + space);
                if (it == stored.end()) return std::nullopt;
                return it->second;
            },
            .saveZones =
                [this](const std::vector<LayoutEngine::Zone>& zones, const std::string& key, const Rect&) {
                    savedKeys.push_back(key);
                    stored[key] = zones;
                },
            .loadWindowPadding =
                [this] {
                    ++paddingReads;
                    return padding;
                },
        });
    }
};

}  // namespace

TEST(LayoutZoneCache, LoadsOncePerScreenKeyAndFallsBackToDefaultZones) {
    FakeStores stores;
    auto engine = stores.engine();
    const auto s = laptop();
    EXPECT_EQ(engine.zones(s), LayoutEngine::defaultZonesForScreen(s));
    EXPECT_EQ(engine.zones(s), LayoutEngine::defaultZonesForScreen(s));
    // The first call found nothing stored, and the default zones it fell back to were cached as
    // well, so the second call asked for no load.
    EXPECT_EQ(stores.loads, 1);

    // Another Space is another key, with its own stored zones.
    stores.space = "2";
    stores.stored["Test|space:2"] = {zone("custom", Rect(10, 10, 500, 500))};
    EXPECT_EQ(ids(engine.zones(s)), std::vector<std::string>{"custom"});
    EXPECT_EQ(stores.loads, 2);
}

TEST(LayoutZoneCache, SaveStoresAndCachesExactlyTheGivenList) {
    FakeStores stores;
    auto engine = stores.engine();
    const auto s = laptop();
    // Unsorted and fractional on purpose: the list must come back without being reordered or
    // rounded.
    const std::vector<LayoutEngine::Zone> zones{zone("b", Rect(0.5, 1, 2, 3)), zone("a", Rect(4, 5, 6, 7))};
    engine.save(zones, s);
    EXPECT_EQ(stores.savedKeys, std::vector<std::string>{"Test|space:1"});
    EXPECT_EQ(engine.zones(s), zones);
    // Saving has already filled the cache, so the read above did not go to the store.
    EXPECT_EQ(stores.loads, 0);
}

TEST(LayoutZoneCache, ScreensWithoutAreaAreCachedButNotStored) {
    FakeStores stores;
    auto engine = stores.engine();
    // Zero width with a normal height is enough to count as having no area.
    const auto empty = screen(Rect(0, 0, 0, 875));
    const std::vector<LayoutEngine::Zone> zones{zone("x", Rect(0, 0, 120, 120))};
    engine.save(zones, empty);
    EXPECT_TRUE(stores.savedKeys.empty());
    EXPECT_EQ(engine.zones(empty), zones);
}

TEST(LayoutZoneCache, InvalidationReloadsFromTheStore) {
    FakeStores stores;
    auto engine = stores.engine();
    const auto s = laptop();
    engine.save({zone("saved", Rect(5, 5, 300, 300))}, s);
    // Changed behind the engine's back, so the next read still gives the saved list until the
    // cache is dropped.
    stores.stored["Test|space:1"] = {zone("changed elsewhere", Rect(5, 5, 300, 300))};
    EXPECT_EQ(ids(engine.zones(s)), std::vector<std::string>{"saved"});
    engine.invalidateZonesCache();
    EXPECT_EQ(ids(engine.zones(s)), std::vector<std::string>{"changed elsewhere"});
    EXPECT_EQ(stores.loads, 1);
}

TEST(LayoutZoneCache, PaddingIsReadOnceUntilInvalidated) {
    FakeStores stores;
    auto engine = stores.engine();
    EXPECT_EQ(engine.windowPadding(), 8);
    // Zero is a real padding value: after invalidation it must be returned as it is and not
    // replaced by a default.
    stores.padding = 0;
    EXPECT_EQ(engine.windowPadding(), 8);
    EXPECT_EQ(stores.paddingReads, 1);
    engine.invalidateWindowPaddingCache();
    EXPECT_EQ(engine.windowPadding(), 0);
    EXPECT_EQ(stores.paddingReads, 2);
}

TEST(LayoutZoneCache, EmptyCollaboratorsMeanNothingStored) {
    LayoutEngine engine({});
    const auto s = laptop();
    EXPECT_EQ(engine.windowPadding(), LayoutEngine::defaultWindowPadding);
    EXPECT_EQ(engine.zones(s), LayoutEngine::defaultZonesForScreen(s));
    // With no store to write to, the list can come back just from the engine's own cache.
    engine.save({zone("kept", Rect(5, 5, 200, 200))}, s);
    EXPECT_EQ(ids(engine.zones(s)), std::vector<std::string>{"kept"});
}
