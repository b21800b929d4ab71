// Zones toward a direction and under a point, snap and focus targets, and the screen under a point.
#include <gtest/gtest.h>

#include "LayoutTestSupport.hpp"

using namespace quenvale;
using namespace quenvale::layouttest;
using P = LayoutEngine::LayoutPreset;
using D = LayoutEngine::Direction;

namespace {

std::string zoneIDToward(P preset, D direction) {
    const auto s = laptop();
    const auto z = LayoutEngine::zone(direction, LayoutEngine::zones(preset, s), s);
    return z ? z->id : "none";
}

}  // namespace

TEST(LayoutLookup, ZoneTowardADirection) {
    struct Case {
        P preset;
        D direction;
        const char* expected;
    } cases[] = {
        {P::threeColumns, D::left, "preset-left"},
        {P::threeColumns, D::right, "preset-right"},
        {P::threeColumns, D::center, "preset-center"},
        // All columns reach the top: the tie goes to list order.
        {P::threeColumns, D::top, "preset-left"},
        {P::threeColumns, D::bottom, "preset-left"},
        // The centre lies in the gap, 2 points from the right column and 3 from the left one.
        {P::twoColumns, D::center, "preset-right"},
        {P::topBottom, D::left, "preset-top"},
        {P::topBottom, D::bottom, "preset-bottom"},
        {P::mainStackRight, D::top, "preset-top"},
        {P::grid2x2, D::right, "preset-top-right"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zoneIDToward(c.preset, c.direction), c.expected)
            << LayoutEngine::rawValue(c.preset) << " " << LayoutEngine::rawValue(c.direction);
    }
}

TEST(LayoutLookup, ZoneTowardADirectionMustTouchThatSide) {
    const auto s = laptop();
    const std::vector<LayoutEngine::Zone> zones{zone("inner", Rect(35, 5, 600, 865)),
                                                zone("outer", Rect(640, 5, 795, 865))};
    EXPECT_FALSE(LayoutEngine::zone(D::left, zones, s));
    EXPECT_EQ(LayoutEngine::zone(D::right, zones, s)->id, "outer");
    EXPECT_FALSE(LayoutEngine::zone(D::left, {}, s));
    // 24 points from the inset edge still touches it.
    EXPECT_EQ(LayoutEngine::zone(D::left, {zone("near", Rect(29, 5, 600, 865))}, s)->id, "near");
}

TEST(LayoutLookup, ChainsOfLevelEdgesGiveAWellDefinedFirstZone) {
    // Minimum x within 8 of each other in a chain (5, 12, 19): the mid x decides between level pairs.
    const auto s = laptop();
    const std::vector<LayoutEngine::Zone> zones{
        zone("c", Rect(19, 5, 100, 865)), zone("b", Rect(12, 5, 300, 865)), zone("a", Rect(5, 5, 600, 865))};
    EXPECT_EQ(LayoutEngine::zone(D::left, zones, s)->id, "c");
}

TEST(LayoutLookup, SnapTargets) {
    const auto s = laptop();
    const auto three = LayoutEngine::zones(P::threeColumns, s);
    const auto two = LayoutEngine::zones(P::twoColumns, s);
    const Rect inLeft(100, 100, 200, 200);
    EXPECT_EQ(LayoutEngine::snapTargetZone(inLeft, three, D::right, s, two)->id, "preset-center");
    EXPECT_EQ(LayoutEngine::snapTargetZone(inLeft, three, D::left, s, two)->id, "preset-left");
    EXPECT_EQ(LayoutEngine::snapTargetZone(inLeft, three, D::center, s, two)->id, "preset-left");
    // A window centred in the gap asks the screen's own zones, not the list.
    const Rect inGap(380.5, 100, 200, 200);
    EXPECT_EQ(LayoutEngine::snapTargetZone(inGap, three, D::right, s, two)->rect, two[1].rect);
    EXPECT_FALSE(LayoutEngine::snapTargetZone(inLeft, {}, D::right, s, two));
}

TEST(LayoutLookup, FocusTargetsPreferTheNearestThenTheMostAligned) {
    const Rect source(0, 0, 100, 100);  // centre (50, 50)
    const auto at = [](double cx, double cy) { return Rect(cx - 10, cy - 10, 20, 20); };
    using Candidates = std::vector<std::pair<std::string, Rect>>;

    EXPECT_EQ(
        LayoutEngine::focusTarget(source, Candidates{{"a", at(350, 100)}, {"b", at(350.8, 60)}}, D::right),
        "b");
    EXPECT_EQ(
        LayoutEngine::focusTarget(source, Candidates{{"a", at(350, 100)}, {"b", at(352, 60)}}, D::right),
        "a");
    EXPECT_FALSE(LayoutEngine::focusTarget(source, Candidates{{"a", at(51, 50)}}, D::right));
    EXPECT_EQ(LayoutEngine::focusTarget(source, Candidates{{"a", at(51.5, 50)}}, D::right), "a");
    EXPECT_EQ(
        LayoutEngine::focusTarget(source, Candidates{{"up", at(50, 300)}, {"down", at(50, -300)}}, D::top),
        "up");
    EXPECT_EQ(
        LayoutEngine::focusTarget(source, Candidates{{"up", at(50, 300)}, {"down", at(50, -300)}}, D::bottom),
        "down");
    EXPECT_EQ(LayoutEngine::focusTarget(source, Candidates{{"w", at(-200, 50)}}, D::left), "w");
    EXPECT_FALSE(LayoutEngine::focusTarget(source, Candidates{{"a", at(350, 50)}}, D::center));
    // Generic over the id type.
    EXPECT_EQ(LayoutEngine::focusTarget<int>(source, {{7, at(350, 50)}}, D::right), 7);
}

TEST(LayoutLookup, AccordionFocusWrapsAround) {
    const std::vector<std::string> ids{"W1", "W2", "W3"};
    EXPECT_EQ(LayoutEngine::accordionFocusTarget(ids, std::string("W1"), D::left), "W3");
    EXPECT_EQ(LayoutEngine::accordionFocusTarget(ids, std::string("W1"), D::top), "W3");
    EXPECT_EQ(LayoutEngine::accordionFocusTarget(ids, std::string("W3"), D::right), "W1");
    EXPECT_EQ(LayoutEngine::accordionFocusTarget(ids, std::string("W3"), D::bottom), "W1");
    EXPECT_EQ(LayoutEngine::accordionFocusTarget(ids, std::string("W2"), D::right), "W3");
    EXPECT_FALSE(LayoutEngine::accordionFocusTarget(ids, std::string("W2"), D::center));
    EXPECT_FALSE(
        LayoutEngine::accordionFocusTarget(std::vector<std::string>{"W1"}, std::string("W1"), D::left));
    EXPECT_FALSE(LayoutEngine::accordionFocusTarget(ids, std::string("W9"), D::left));
}

TEST(LayoutLookup, ZoneUnderAPoint) {
    // A screen right of the primary, so local coordinates differ from global ones.
    const auto s = screen(Rect(1440, 0, 1000, 800));
    const std::vector<LayoutEngine::Zone> zones{
        zone("left", Rect(1440, 0, 500, 800)),
        zone("right", Rect(1940, 0, 500, 800)),
        zone("small", Rect(1500, 100, 100, 100)),
        zone("dynamic_split_left", Rect(1440, 0, 800, 800)),
    };
    const auto at = [&](Point p, const std::vector<LayoutEngine::Zone>& list) {
        const auto z = LayoutEngine::zone(p, list, s);
        return z ? z->id : "none";
    };
    const std::vector<LayoutEngine::Zone> plain(zones.begin(), zones.begin() + 3);
    EXPECT_EQ(at({1940, 400}, plain), "right");  // a shared edge belongs to the zone starting there
    EXPECT_EQ(at({1939.9, 400}, plain), "left");
    EXPECT_EQ(at({1550, 150}, plain), "small");               // the smallest zone under the point
    EXPECT_EQ(at({1550, 150}, zones), "dynamic_split_left");  // a preview zone wins whatever its size
    EXPECT_EQ(at({2439, 799}, plain), "right");
    // Outside the screen's frame nothing is found, even inside a listed rectangle.
    EXPECT_EQ(at({1000, 400}, {zone("elsewhere", Rect(0, 0, 3000, 800))}), "none");
}

TEST(LayoutLookup, NearestZone) {
    const auto s = laptop();
    const std::vector<LayoutEngine::Zone> zones{zone("big", Rect(5, 5, 500, 500)),
                                                zone("small", Rect(505.3, 5, 100, 100)),
                                                zone("far", Rect(900, 5, 50, 50))};
    // Inside "big" and 0.3 from the smaller neighbour: level distances, the smaller area wins.
    EXPECT_EQ(LayoutEngine::nearestZone({505, 50}, zones, s)->id, "small");
    EXPECT_EQ(LayoutEngine::nearestZone({400, 50}, zones, s)->id, "big");
    EXPECT_EQ(LayoutEngine::nearestZone({800, 30}, zones, s)->id, "far");
    EXPECT_FALSE(LayoutEngine::nearestZone({-5, 50}, zones, s));
    EXPECT_FALSE(LayoutEngine::nearestZone({100, 50}, {}, s));
}

TEST(LayoutLookup, ScreenUnderAPointUsesThePointerRule) {
    const auto primary = screen(Rect(0, 0, 1440, 875), Rect(0, 0, 1440, 900));
    auto above = screen(Rect(0, 900, 1440, 900));
    above.localizedName = "Above";
    const std::vector<platform::Screen> screens{primary, above};
    // The shared edge y = 900 is the primary's top edge, which the pointer rule counts as inside.
    EXPECT_EQ(LayoutEngine::screen({100, 900}, screens)->localizedName, "Test");
    EXPECT_EQ(LayoutEngine::screen({100, 900.5}, screens)->localizedName, "Above");
    EXPECT_FALSE(LayoutEngine::screen({100, 0}, screens));
    EXPECT_FALSE(LayoutEngine::screen({-1, 10}, screens));
}

TEST(LayoutLookup, EngineAnswersFromTheScreensCurrentZones) {
    LayoutEngine engine(
        {.loadZones = [](const platform::Screen& s) -> std::optional<std::vector<LayoutEngine::Zone>> {
            return LayoutEngine::zones(P::twoColumns, s);
        }});
    const auto s = laptop();
    EXPECT_EQ(engine.zone(D::right, s)->rect, Rect(722, 5, 713, 865));
    const auto three = LayoutEngine::zones(P::threeColumns, s);
    EXPECT_EQ(engine.snapTargetZone(Rect(380.5, 100, 200, 200), three, D::right, s)->rect,
              Rect(722, 5, 713, 865));
}
