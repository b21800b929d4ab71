// Moving shared borders, rebalancing rows and columns, and snapping frames edited in the grid editor.
#include <gtest/gtest.h>

#include "LayoutTestSupport.hpp"

using namespace quenvale;
using namespace quenvale::layouttest;
using Zones = std::vector<LayoutEngine::Zone>;

namespace {

const Zones kPair{zone("A", Rect(0, 0, 500, 800)), zone("B", Rect(500, 0, 500, 800))};

}  // namespace

TEST(LayoutResize, NudgingMovesTheSharedBorderWithinTheRoomLeft) {
    struct Case {
        const char* id;
        double delta;
        Rect a, b;
    } cases[] = {
        {"A", 40, Rect(0, 0, 540, 800), Rect(540, 0, 460, 800)},
        {"A", -40, Rect(0, 0, 460, 800), Rect(460, 0, 540, 800)},
        {"A", 1000, Rect(0, 0, 880, 800), Rect(880, 0, 120, 800)},
        {"A", -1000, Rect(0, 0, 120, 800), Rect(120, 0, 880, 800)},
        // Growing B moves the same border the other way.
        {"B", 40, Rect(0, 0, 460, 800), Rect(460, 0, 540, 800)},
    };
    for (const auto& c : cases) {
        const auto result = LayoutEngine::nudgedZones(kPair, c.id, c.delta);
        ASSERT_TRUE(result) << c.id << " " << c.delta;
        EXPECT_EQ(rects(*result), (std::vector<Rect>{c.a, c.b})) << c.id << " " << c.delta;
        EXPECT_EQ(ids(*result), ids(kPair));
    }
}

TEST(LayoutResize, NudgingRefusesWhatCannotMove) {
    EXPECT_FALSE(LayoutEngine::nudgedZones(kPair, "A", 0));
    EXPECT_FALSE(LayoutEngine::nudgedZones(kPair, "missing", 40));
    // Preset zones keep a 5-point gap, so they share no border.
    EXPECT_FALSE(LayoutEngine::nudgedZones(
        LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, laptop()), "preset-left", 40));
    // The neighbour is already at the minimum.
    const Zones full{zone("A", Rect(0, 0, 880, 800)), zone("B", Rect(880, 0, 120, 800))};
    EXPECT_FALSE(LayoutEngine::nudgedZones(full, "A", 40));
    EXPECT_FALSE(LayoutEngine::nudgedZones({zone("A", Rect(0, 0, 500, 800))}, "A", 40));
}

TEST(LayoutResize, NudgingMovesOnlyNeighboursAlongTheGrownZone) {
    const Zones zones{
        zone("tall", Rect(0, 0, 500, 800)), zone("upper", Rect(500, 400, 500, 400)),
        zone("lower", Rect(500, 0, 500, 400)),
        zone("beyond", Rect(500, 800, 500, 200)),  // on the same line, above the grown zone
    };
    const auto result = LayoutEngine::nudgedZones(zones, "tall", 50);
    ASSERT_TRUE(result);
    EXPECT_EQ(rects(*result), (std::vector<Rect>{Rect(0, 0, 550, 800), Rect(550, 400, 450, 400),
                                                 Rect(550, 0, 450, 400), Rect(500, 800, 500, 200)}));
}

TEST(LayoutResize, NegativeRoomPushesTheBorderOutWhateverTheDelta) {
    const Zones zones{zone("narrow", Rect(0, 0, 100, 800)), zone("wide", Rect(100, 0, 900, 800))};
    const auto result = LayoutEngine::nudgedZones(zones, "narrow", -10);
    ASSERT_TRUE(result);
    EXPECT_EQ(rects(*result), (std::vector<Rect>{Rect(0, 0, 120, 800), Rect(120, 0, 880, 800)}));
}

TEST(LayoutResize, LongestBorderWinsAndTiesGoToTheFirstFound) {
    // Right neighbour shares 800 points, top neighbour 500: the right border moves.
    const Zones zones{zone("T", Rect(0, 0, 500, 800)), zone("top", Rect(0, 800, 500, 200)),
                      zone("right", Rect(500, 0, 500, 800))};
    EXPECT_EQ((*LayoutEngine::nudgedZones(zones, "T", 20))[0].rect, Rect(0, 0, 520, 800));
    // A square zone with a right and a top neighbour of equal length: right comes first for each neighbour
    // and the top neighbour is listed first, so the top border moves.
    const Zones square{zone("T", Rect(0, 0, 500, 500)), zone("top", Rect(0, 500, 500, 500)),
                       zone("right", Rect(500, 0, 500, 500))};
    EXPECT_EQ((*LayoutEngine::nudgedZones(square, "T", 20))[0].rect, Rect(0, 0, 500, 520));
}

TEST(LayoutResize, RepeatedIdsLeaveTheLaterCopyAlone) {
    const Zones zones{zone("A", Rect(0, 0, 500, 800)), zone("B", Rect(500, 0, 500, 800)),
                      zone("B", Rect(500, 0, 300, 800))};
    const auto result = LayoutEngine::nudgedZones(zones, "A", 40);
    ASSERT_TRUE(result);
    EXPECT_EQ(rects(*result),
              (std::vector<Rect>{Rect(0, 0, 540, 800), Rect(540, 0, 460, 800), Rect(500, 0, 300, 800)}));

    const auto rebalanced = LayoutEngine::rebalancedZones(zones);
    EXPECT_EQ(rebalanced.size(), 3u);
    EXPECT_EQ(rebalanced[2], zones[2]);
}

TEST(LayoutResize, RebalancingEqualisesRowsThenColumns) {
    const Zones columns{zone("l", Rect(5, 5, 492, 800)), zone("r", Rect(502, 5, 493, 800))};
    EXPECT_EQ(rects(LayoutEngine::rebalancedZones(columns)),
              (std::vector<Rect>{Rect(5, 5, 495, 800), Rect(500, 5, 495, 800)}));

    const Zones row{zone("c", Rect(600, 0, 395, 300)), zone("a", Rect(5, 0, 100, 300)),
                    zone("b", Rect(110, 0, 480, 300))};
    EXPECT_EQ(rects(LayoutEngine::rebalancedZones(row)),
              (std::vector<Rect>{Rect(665, 0, 330, 300), Rect(5, 0, 330, 300), Rect(335, 0, 330, 300)}));

    const Zones grid{zone("tl", Rect(0, 500, 300, 500)), zone("tr", Rect(310, 500, 690, 500)),
                     zone("bl", Rect(0, 0, 700, 200)), zone("br", Rect(710, 0, 290, 200))};
    const auto rebalanced = LayoutEngine::rebalancedZones(grid);
    // Rows first: each row split 500/500. Then the columns {tl, bl} and {tr, br}: heights 0-500 and 500-1000.
    EXPECT_EQ(rects(rebalanced), (std::vector<Rect>{Rect(0, 500, 500, 500), Rect(500, 500, 500, 500),
                                                    Rect(0, 0, 500, 500), Rect(500, 0, 500, 500)}));
}

TEST(LayoutResize, ZonesOverlappingByHalfAPointOrLessAreSeparateRows) {
    const Zones zones{zone("low", Rect(0, 0, 300, 400.5)), zone("high", Rect(400, 400, 200, 400))};
    EXPECT_EQ(LayoutEngine::rebalancedZones(zones), zones);
    const Zones overlapping{zone("low", Rect(0, 0, 300, 400.6)), zone("high", Rect(400, 400, 200, 400))};
    EXPECT_EQ(LayoutEngine::rebalancedZones(overlapping)[0].rect.width(), 300);
    EXPECT_EQ(LayoutEngine::rebalancedZones(overlapping)[1].rect, Rect(300, 400, 300, 400));
}

TEST(LayoutGridEditor, EdgesSnapToTheFirstCloseCandidate) {
    const auto s = laptop();
    const Zones zones{zone("edited", Rect(600, 100, 300, 300)), zone("left", Rect(5, 5, 500, 865))};
    struct Case {
        const char* name;
        Rect proposed;
        Rect expected;
    } cases[] = {
        // The far edge is tested after the origin moved, so the zone shifts rather than stretches.
        {"6 points from the neighbour's edge", Rect(511, 100, 300, 300), Rect(505, 100, 300, 300)},
        {"9 points away", Rect(514, 100, 300, 300), Rect(514, 100, 300, 300)},
        // 4 from the frame's edge and 1 from the neighbour's: the frame comes first.
        {"frame edge first", Rect(4, 100, 300, 300), Rect(0, 100, 300, 300)},
        {"far edges too", Rect(1000, 600, 436, 270), Rect(1000, 600, 440, 275)},
        {"minimum side", Rect(700, 300, 50, 50), Rect(700, 300, 120, 120)},
        // The minimum applies first, so the cut at the frame can leave less than 120.
        {"cut at the far edge", Rect(1380, 820, 40, 40), Rect(1380, 820, 60, 55)},
        {"pulled back inside", Rect(-50, -30, 300, 300), Rect(0, 0, 300, 300)},
        {"wholly past the far edges", Rect(1500, 900, 300, 50), Rect(1140, 755, 300, 120)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LayoutEngine::adjustedFrame(c.proposed, "edited", zones, s), c.expected) << c.name;
    }
}

TEST(LayoutGridEditor, TheEditedZonesOwnEdgesAreNoCandidates) {
    const auto s = laptop();
    const Zones zones{zone("edited", Rect(600, 100, 300, 300))};
    EXPECT_EQ(LayoutEngine::adjustedFrame(Rect(604, 100, 300, 300), "edited", zones, s),
              Rect(604, 100, 300, 300));
}

TEST(LayoutGridEditor, WorksInTheScreensOwnCoordinates) {
    const auto s = screen(Rect(1440, 0, 1920, 1050), Rect(1440, 0, 1920, 1080));
    const Zones zones{zone("edited", Rect(2000, 100, 300, 300)), zone("n", Rect(1445, 5, 500, 500))};
    EXPECT_EQ(LayoutEngine::adjustedFrame(Rect(1950.5, 3, 300, 300), "edited", zones, s),
              Rect(1945, 0, 300, 300));
}
