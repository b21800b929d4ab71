// The tiling tree, the accordion, split lengths, child ids and the master zone.
#include <gtest/gtest.h>

#include "LayoutTestSupport.hpp"

using namespace quenvale;
using namespace quenvale::layouttest;
using Layout = LayoutEngine::AutoTilingLayout;

namespace {

// The zone a 1440 x 900 visible frame gives once inset by 5 points per side. Several tests below
// start from it, so changing it changes their expected halves.
const LayoutEngine::Zone kRoot = zone("auto-tree-root", Rect(5, 5, 1430, 890), "Auto 1");

}  // namespace

TEST(LayoutTilingTree, RootZone) {
    EXPECT_EQ(LayoutEngine::autoTilingRootZone(screen(Rect(0, 0, 1440, 900))), kRoot);
    // The inset leaves 90 points of width, which is raised to 120 even though the zone then
    // reaches past the 100-point frame. The fractional left edge, 15.5, ends up at 15.
    EXPECT_EQ(LayoutEngine::autoTilingRootZone(screen(Rect(10.5, 20, 100, 900))).rect,
              Rect(15, 25, 120, 890));
}

// The first cut shares 1425 points as 712 and 713. That extra point makes the right half the
// largest zone, so it is cut next, this time along its longer side of 890.
TEST(LayoutTilingTree, TreeHalvesTheLargestZoneEachTime) {
    const auto zones = LayoutEngine::autoTilingTreeZones(3, kRoot);
    EXPECT_EQ(zones, (std::vector<LayoutEngine::Zone>{
                         zone("auto-tree-root", Rect(5, 5, 712, 890), "Auto 1"),
                         zone("auto-tree-root.1", Rect(722, 5, 713, 442), "Auto"),
                         zone("auto-tree-root.1.1", Rect(722, 452, 713, 443), "Auto"),
                     }));
    const auto four = LayoutEngine::autoTilingTreeZones(4, kRoot);
    ASSERT_EQ(four.size(), 4u);
    // A split zone leaves its place, and both halves go to the end of the list. The root therefore
    // moves behind the two right-hand zones, and list order is not creation order.
    EXPECT_EQ(four[2].id, "auto-tree-root");
    // The root's child number 1 is already taken by the right half, so its second split yields
    // number 2.
    EXPECT_EQ(four[3], zone("auto-tree-root.2", Rect(5, 452, 712, 443), "Auto"));
}

// Even a count of zero returns the root unchanged, so a caller must not read the number of zones
// as the number of windows.
TEST(LayoutTilingTree, FewWindowsGiveTheRootAlone) {
    for (const int count : {0, 1}) {
        EXPECT_EQ(LayoutEngine::autoTilingZones(Layout::tiles, count, kRoot, 24), std::vector{kRoot});
        EXPECT_EQ(LayoutEngine::autoTilingZones(Layout::accordion, count, kRoot, 24), std::vector{kRoot});
    }
}

// After one cut the longer sides are 200 points, and (200 - 5) / 2 is below 120. Ten windows get
// two zones, so callers must accept fewer zones than they asked for.
TEST(LayoutTilingTree, TreeStopsWhenNothingCanBeHalved) {
    const auto small = zone("auto-tree-root", Rect(0, 0, 300, 200), "Auto 1");
    const auto zones = LayoutEngine::autoTilingTreeZones(10, small);
    EXPECT_EQ(rects(zones), (std::vector<Rect>{Rect(0, 0, 147, 200), Rect(152, 0, 148, 200)}));
}

TEST(LayoutTilingTree, SplitLengths) {
    struct Case {
        Rect rect;
        bool splittable;
        double first, second;
        // True when the halves lie side by side and the width is shared; false when they are
        // stacked and the height is shared.
        bool horizontal;
    } cases[] = {
        {Rect(0, 0, 244, 100), false, 0, 0, false},
        {Rect(0, 0, 245, 100), true, 120, 120, true},
        {Rect(0, 0, 400, 400), true, 197, 198, true},  // a square is halved side by side
        {Rect(0, 0, 300, 600), true, 297, 298, false},
    };
    for (const auto& c : cases) {
        const auto lengths = LayoutEngine::splitLengths(zone("z", c.rect));
        EXPECT_EQ(lengths.has_value(), c.splittable) << platform::toString(c.rect);
        EXPECT_EQ(LayoutEngine::canSplitZone(zone("z", c.rect)), c.splittable);
        // The lengths are absent for a zone that cannot be split, so they must not be read in that
        // case.
        if (!lengths || !c.splittable) continue;
        EXPECT_EQ(lengths->first, c.first);
        EXPECT_EQ(lengths->second, c.second);
        EXPECT_EQ(lengths->horizontal, c.horizontal);
    }
}

TEST(LayoutTilingTree, SplitMustLeaveTheOccupantItsMinimum) {
    const auto z = zone("z", Rect(0, 0, 1429, 800));  // halves of 712 and 712, side by side
    // Only the side being cut is compared with the minimum, so a height of 2000 passes in a zone
    // 800 high. The width passes by tolerance, being 0.0005 over.
    EXPECT_TRUE(LayoutEngine::canSplitZone(z, Size{712.0005, 2000}));
    EXPECT_FALSE(LayoutEngine::canSplitZone(z, Size{712.002, 100}));
    // A zero minimum does not lift the engine's own limit of 120 points per half.
    EXPECT_FALSE(LayoutEngine::canSplitZone(zone("z", Rect(0, 0, 200, 200)), Size{0, 0}));
}

TEST(LayoutTilingTree, AccordionShiftsEachZoneRight) {
    // The first zone takes "Auto 1" whatever the root is called.
    const auto root = zone("auto-tree-root", Rect(0, 0, 600, 800), "Root");
    struct Case {
        double padding;
        std::vector<double> offsets;
    } cases[] = {
        {24, {0, 24, 48, 72}},
        {200, {0, 200, 400, 480}},  // capped at 600 - 120
        {-10, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto zones = LayoutEngine::accordionZones(4, root, c.padding);
        ASSERT_EQ(zones.size(), 4u);
        for (size_t i = 0; i < zones.size(); ++i) {
            // Offset and width add up to 600, so the zones overlap and share their right edge.
            EXPECT_EQ(zones[i].rect, Rect(c.offsets[i], 0, 600 - c.offsets[i], 800)) << c.padding << " " << i;
            EXPECT_EQ(zones[i].title, "Auto " + std::to_string(i + 1));
        }
        // The first zone keeps the root's id, so whatever refers to the root still finds a zone.
        EXPECT_EQ(ids(zones),
                  (std::vector<std::string>{"auto-tree-root", "auto-tree-root.accordion-1",
                                            "auto-tree-root.accordion-2", "auto-tree-root.accordion-3"}));
    }
}

// Number 2 fills the gap between 1 and 3 instead of continuing at 4. Only direct children count,
// so a child without children of its own starts again at 1. The rectangles play no part and stay
// empty.
TEST(LayoutTilingTree, ChildIdsTakeTheSmallestUnusedNumber) {
    const std::vector<LayoutEngine::Zone> zones{
        zone("auto-tree-root", Rect()), zone("auto-tree-root.1", Rect()), zone("auto-tree-root.3", Rect())};
    EXPECT_EQ(LayoutEngine::dottedChildZoneID("auto-tree-root", zones), "auto-tree-root.2");
    EXPECT_EQ(LayoutEngine::dottedChildZoneID("auto-tree-root.1", zones), "auto-tree-root.1.1");
}

TEST(LayoutTilingTree, LargestAndMasterZones) {
    const std::vector<LayoutEngine::Zone> zones{zone("b", Rect(0, 0, 400, 300)),
                                                zone("a", Rect(500, 0, 300, 400)),
                                                zone("tiny", Rect(0, 500, 100, 100))};
    // Both areas are 120,000, and the expected zone comes second in the list, so this also shows
    // that list order does not settle the tie.
    EXPECT_EQ(LayoutEngine::masterZone(zones)->id, "a");  // equal areas: the smaller id
    EXPECT_FALSE(LayoutEngine::masterZone({}));
    EXPECT_EQ(LayoutEngine::largestSplittableZone(zones)->id, "a");
    // The largest zone cannot be halved, so the next one is split.
    const std::vector<LayoutEngine::Zone> mixed{zone("big", Rect(0, 0, 244, 244)),
                                                zone("ok", Rect(0, 0, 250, 200))};
    EXPECT_EQ(LayoutEngine::largestSplittableZone(mixed)->id, "ok");
    // The master zone is chosen without asking whether it can be split: 244 x 244 is larger than
    // 250 x 200.
    EXPECT_EQ(LayoutEngine::masterZone(mixed)->id, "big");
    EXPECT_FALSE(LayoutEngine::largestSplittableZone({zone("x", Rect(0, 0, 200, 200))}));
}

// Four tiles cut from one screen differ by a point or two of rounding: the master is the first of them,
// not whichever rounding made a point larger; a tile truly larger still wins.
TEST(LayoutTilingTree, TheMasterZoneIsTheFirstOfTilesAsLargeButForRounding) {
    const std::vector<LayoutEngine::Zone> four{
        zone("auto-0", Rect(5, 5, 633, 503)), zone("auto-1", Rect(643, 5, 635, 503)),
        zone("auto-2", Rect(5, 513, 633, 505)), zone("auto-3", Rect(643, 513, 635, 505))};
    // The areas run from 318,399 for the first to 320,675 for the last, a spread of about 0.7
    // percent that must count as equal.
    EXPECT_EQ(LayoutEngine::masterZone(four)->id, "auto-0");
    const std::vector<LayoutEngine::Zone> wider{zone("auto-0", Rect(5, 5, 633, 503)),
                                                zone("auto-1", Rect(643, 5, 645, 503))};
    // Here the second tile is about 1.9 percent larger, which is beyond rounding, so it wins over
    // the smaller id.
    EXPECT_EQ(LayoutEngine::masterZone(wider)->id, "auto-1");
}

// The height leaves 595.5 points for two halves, and the first is rounded down to 297. The second
// runs from 302 to 600.5, rounded up to 601, hence 299. The title stays with the first half as
// well.
TEST(LayoutTilingTree, SplittingAZoneKeepsItsIdOnTheFirstHalf) {
    const auto halves = LayoutEngine::splitAutoTilingZone(zone("p", Rect(0, 0, 300, 600.5), "Mine"), "p.1");
    ASSERT_TRUE(halves);
    EXPECT_EQ(halves->first, zone("p", Rect(0, 0, 300, 297), "Mine"));
    EXPECT_EQ(halves->second, zone("p.1", Rect(0, 302, 300, 299), "Auto"));
    EXPECT_FALSE(LayoutEngine::splitAutoTilingZone(zone("p", Rect(0, 0, 200, 200)), "p.1"));
}
