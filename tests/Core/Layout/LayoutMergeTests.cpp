// Zone merging: mergeability, merged ids, titles and lists, refusal reasons, previews and anchors.
#include <gtest/gtest.h>

#include "LayoutTestSupport.hpp"

using namespace quenvale;
using namespace quenvale::layouttest;
using Zones = std::vector<LayoutEngine::Zone>;

// Feeds hand-written zone lists to the engine's static merge calls and pins the results to the
// point. A selection merges when it names exactly two zones that lie side by side or stacked, with
// a small gap and nearly all of the shorter side shared; the merged zone covers both and the gap.
// The refusal text, drop preview and anchor strip are checked against the same condition. Each
// test builds its own lists, so no state passes between them.
TEST(LayoutMerge, MergeabilityOfTwoZones) {
    struct Case {
        const char* name;
        Rect a, b;
        bool mergeable;
    } cases[] = {
        {"side by side, 5-point gap", Rect(5, 5, 500, 800), Rect(510, 5, 500, 800), true},
        {"side by side, 8-point gap", Rect(5, 5, 500, 800), Rect(513, 5, 500, 800), true},
        {"side by side, 9-point gap", Rect(5, 5, 500, 800), Rect(514, 5, 500, 800), false},
        {"offset by 9", Rect(5, 5, 500, 800), Rect(510, 14, 500, 800), true},
        {"offset by 10", Rect(5, 5, 500, 800), Rect(510, 15, 500, 800), false},
        {"stacked, 5-point gap", Rect(5, 5, 800, 400), Rect(5, 410, 800, 400), true},
        {"stacked, shorter one inside", Rect(5, 5, 800, 400), Rect(100, 410, 300, 400), true},
        {"corner only", Rect(0, 0, 100, 100), Rect(100, 100, 100, 100), false},
        {"far apart", Rect(0, 0, 100, 100), Rect(300, 0, 100, 100), false},
    };
    // The gap runs from one zone's far edge to the other's near edge: 5 + 500 = 505, so x = 513
    // leaves 8 and passes while 514 leaves 9 and fails. An offset of 9 leaves 791 of 800 points
    // shared and passes; 790 fails. Both argument orders are tried because the answer must not
    // depend on which zone is named first.
    for (const auto& c : cases) {
        const Zones zones{zone("a", c.a), zone("b", c.b)};
        EXPECT_EQ(LayoutEngine::areZonesMergeable("a", "b", zones), c.mergeable) << c.name;
        EXPECT_EQ(LayoutEngine::areZonesMergeable("b", "a", zones), c.mergeable) << c.name;
    }
}

TEST(LayoutMerge, MergeabilityNeedsBothZonesInTheList) {
    // "thin" runs from x 400 to 408, so its own sides are 8 points apart, the widest gap accepted
    // between two zones.
    const Zones zones{zone("a", Rect(5, 5, 300, 300)), zone("thin", Rect(400, 5, 8, 300))};
    EXPECT_FALSE(LayoutEngine::areZonesMergeable("a", "missing", zones));
    EXPECT_FALSE(LayoutEngine::areZonesMergeable("a", "b", {}));
    // A zone with itself merges only when it is at most 8 points across.
    EXPECT_FALSE(LayoutEngine::areZonesMergeable("a", "a", zones));
    EXPECT_TRUE(LayoutEngine::areZonesMergeable("thin", "thin", zones));
}

// Ids that differ just in their last part keep the common stem: "preset-top-left" and
// "preset-top-right" give "preset-top". "x-top" and "y-bottom" have no common stem, so the upper
// zone's id is used. Equal titles survive; different ones become the fixed merged title.
TEST(LayoutMerge, MergedIdsAndTitles) {
    struct Case {
        LayoutEngine::Zone a, b;
        const char* id;
        const char* title;
    } cases[] = {
        {zone("preset-top-left", Rect(5, 440, 712, 430), "Top Left"),
         zone("preset-top-right", Rect(722, 440, 713, 430), "Top Right"), "preset-top", "Zone fusionnee"},
        {zone("preset-left", Rect(5, 5, 712, 865), "Gauche"),
         zone("preset-right", Rect(722, 5, 713, 865), "Droite"), "preset", "Zone fusionnee"},
        // Only one id has a suffix: the first zone in reading order gives the id.
        {zone("zone-center", Rect(483, 5, 473, 865), "Centre"),
         zone("zone-left", Rect(5, 5, 473, 865), "Centre"), "zone-left", "Centre"},
        {zone("x-top", Rect(5, 440, 700, 430), "Same"), zone("y-bottom", Rect(5, 5, 700, 430), "Same"),
         "x-top", "Same"},
    };
    for (const auto& c : cases) {
        const auto result = LayoutEngine::mergeSelectedZones({c.a, c.b}, {c.a.id, c.b.id});
        ASSERT_TRUE(result) << c.id;
        EXPECT_EQ(result->mergedZoneID, c.id);
        ASSERT_EQ(result->zones.size(), 1u);
        EXPECT_EQ(result->zones[0].id, c.id);
        EXPECT_EQ(result->zones[0].title, c.title);
    }
}

TEST(LayoutMerge, MergedListCoversTheGapAndIsInReadingOrder) {
    const auto s = laptop();
    auto zones = LayoutEngine::zones(LayoutEngine::LayoutPreset::grid2x2, s);
    // Reversing the input shows that the result is ordered by position: larger y first, then
    // smaller x.
    std::reverse(zones.begin(), zones.end());
    const auto result =
        LayoutEngine::mergeSelectedZones(zones, {"preset-bottom-left", "preset-bottom-right"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->mergedZoneID, "preset-bottom");
    EXPECT_EQ(ids(result->zones),
              (std::vector<std::string>{"preset-top-left", "preset-top-right", "preset-bottom"}));
    // The halves span x 5 to 717 and 722 to 1435, so their union is 1430 wide.
    EXPECT_EQ(result->zones[2].rect, Rect(5, 5, 1430, 430));

    const auto fractional = LayoutEngine::mergeSelectedZones(
        {zone("a", Rect(5.5, 5, 100, 300.2)), zone("b", Rect(110.5, 5, 100, 300.2))}, {"a", "b"});
    ASSERT_TRUE(fractional);
    // The union spans x 5.5 to 210.5 and y 5 to 305.2; rounding outward gives 5 to 211 and 5 to
    // 306, hence 206 by 301.
    EXPECT_EQ(fractional->zones[0].rect, Rect(5, 5, 206, 301));
}

TEST(LayoutMerge, RefusalReasons) {
    const Zones zones{zone("a", Rect(5, 5, 500, 800)), zone("b", Rect(510, 5, 500, 800)),
                      zone("far", Rect(1200, 5, 200, 200))};
    struct Case {
        std::set<std::string> selection;
        const char* reason;
    } cases[] = {
        {{"a"}, "sélectionne exactement deux zones"},
        {{"a", "b", "far"}, "sélectionne exactement deux zones"},
        {{"a", "gone"}, "une ou plusieurs zones sélectionnées ne sont plus disponibles"},
        {{"a", "far"}, "les zones ne partagent pas une bordure commune"},
        {{"a", "b"}, "fusion impossible pour une raison inconnue"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LayoutEngine::mergeSelectedZonesFailureReason(zones, c.selection), c.reason);
        // The reason call also answers for a pair that can merge, with its catch-all text, so that
        // text must coincide with a successful merge. The std::string makes this a comparison of
        // characters, not of pointers.
        EXPECT_EQ(LayoutEngine::mergeSelectedZones(zones, c.selection).has_value(),
                  std::string(c.reason) == "fusion impossible pour une raison inconnue");
    }
}

TEST(LayoutMerge, RepeatedIdsAreRefusedWithoutHarm) {
    const Zones zones{zone("a", Rect(5, 5, 500, 800)), zone("b", Rect(510, 5, 500, 800)),
                      zone("a", Rect(1015, 5, 300, 800))};
    // Two ids match three zones here, so the merge is refused, with the same text as for a zone
    // that is gone.
    EXPECT_FALSE(LayoutEngine::mergeSelectedZones(zones, {"a", "b"}));
    EXPECT_EQ(LayoutEngine::mergeSelectedZonesFailureReason(zones, {"a", "b"}),
              "une ou plusieurs zones sélectionnées ne sont plus disponibles");
    // The first zone carrying an id answers for it.
    EXPECT_TRUE(LayoutEngine::areZonesMergeable("a", "b", zones));
}

TEST(LayoutMerge, PreviewOfADrop) {
    const Zones zones{zone("preset-left", Rect(5, 5, 712, 865), "Gauche"),
                      zone("preset-right", Rect(722, 5, 713, 865), "Droite")};
    const auto preview = LayoutEngine::mergePreview("preset-right", "preset-left", zones);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->sourceZoneID, "preset-right");
    EXPECT_EQ(preview->targetZoneID, "preset-left");
    EXPECT_EQ(preview->mergedZone, zone("preset", Rect(5, 5, 1430, 865), "Zone fusionnee"));
    EXPECT_FALSE(LayoutEngine::mergePreview("preset-left", "preset-left", zones));
    EXPECT_FALSE(LayoutEngine::mergePreview("preset-left", "other", zones));
}

TEST(LayoutMerge, AnchorStripLiesAcrossTheSharedBorder) {
    const Zones stacked{zone("top", Rect(5, 205, 600, 790)), zone("bottom", Rect(5, 5, 800, 195))};
    // The strip fills the gap, y 200 to 205, along the x range both zones share, 5 to 605.
    EXPECT_EQ(LayoutEngine::mergeSelectedZonesAnchorRect(stacked, {"top", "bottom"}), Rect(5, 200, 600, 5));

    const Zones sideBySide{zone("l", Rect(5, 5, 500, 800)), zone("r", Rect(513, 10, 500, 800))};
    // The gap is x 505 to 513; the zones share y 10 to 805, hence a height of 795.
    EXPECT_EQ(LayoutEngine::mergeSelectedZonesAnchorRect(sideBySide, {"l", "r"}), Rect(505, 10, 8, 795));

    // Touching zones still get a 5-point strip centred on the border (rounded outward).
    const Zones touching{zone("l", Rect(0, 0, 500, 800)), zone("r", Rect(500, 0, 500, 800))};
    // Five points centred on x = 500 run from 497.5 to 502.5, which rounds outward to 497 and 503.
    EXPECT_EQ(LayoutEngine::mergeSelectedZonesAnchorRect(touching, {"l", "r"}), Rect(497, 0, 6, 800));

    const Zones apart{zone("l", Rect(0, 0, 100, 100)), zone("r", Rect(300, 0, 100, 100))};
    EXPECT_FALSE(LayoutEngine::mergeSelectedZonesAnchorRect(apart, {"l", "r"}));
    EXPECT_FALSE(LayoutEngine::mergeSelectedZonesAnchorRect(apart, {"l"}));
}
