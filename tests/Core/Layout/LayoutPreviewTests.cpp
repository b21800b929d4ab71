// Split and swap previews and the zones a split drop commits.
#include <gtest/gtest.h>

#include "LayoutTestSupport.hpp"

using namespace quenvale;
using namespace quenvale::layouttest;
using E = LayoutEngine::DynamicSplitEdge;
using Preview = LayoutEngine::DynamicSplitPreview;

namespace {

// Follows a drag over a zone from pointer position to committed zones. The pointer picks an edge,
// the edge cuts the zone into an incoming and a displaced part with temporary "dynamic_" ids, and
// committedAssignment turns the part being hovered into the final pair of zones. Swap mode skips
// the cut and uses the occupied window's frame. Most tests work on this one zone through split();
// the last two use the screen-level overload, which first has to find the window or zone under the
// pointer.
const LayoutEngine::Zone kZone = zone("preset-left", Rect(100, 100, 400, 300), "Gauche");

// Windows made here share all fields of their element except token, so two windows need different
// tokens to have different elements.
LayoutEngine::OccupiedWindow window(std::string id, Rect rect, uint64_t token) {
    return LayoutEngine::OccupiedWindow{
        std::move(id), platform::AXElement{platform::AXElement::Kind::window, 42, token}, rect};
}

// Covers the plain case of no occupied window and swap mode off; tests of swapping call
// dynamicPreview directly.
std::optional<Preview> split(Point p, const LayoutEngine::Zone& z = kZone, double padding = 8) {
    return LayoutEngine::dynamicPreview(std::nullopt, z, p, false, padding);
}

}  // namespace

TEST(LayoutPreviews, PartitionGivesTheEdgesSideTheSmallerHalf) {
    // Less the 5-point gap, 995 points are shared: the incoming part gets 497 and the displaced
    // part 498. On the left edge that gives 0 to 497 and 502 to 1000. The same happens to the 395
    // points of height, as 197 and 198.
    const Rect wide(0, 0, 1000, 400);
    struct Case {
        E edge;
        Rect incoming, displaced;
    } cases[] = {
        {E::left, Rect(0, 0, 497, 400), Rect(502, 0, 498, 400)},
        {E::right, Rect(503, 0, 497, 400), Rect(0, 0, 498, 400)},
        {E::bottom, Rect(0, 0, 1000, 197), Rect(0, 202, 1000, 198)},
        {E::top, Rect(0, 203, 1000, 197), Rect(0, 0, 1000, 198)},
    };
    for (const auto& c : cases) {
        const auto parts = LayoutEngine::partition(wide, c.edge);
        EXPECT_EQ(parts.incoming, c.incoming) << LayoutEngine::rawValue(c.edge);
        EXPECT_EQ(parts.displaced, c.displaced) << LayoutEngine::rawValue(c.edge);
    }
}

TEST(LayoutPreviews, PartitionKeepsTheMinimumOnShortZones) {
    // Each half of the 195 points left after the gap is below the minimum, so both are raised to
    // 120 and the upper part runs from 125 to 245.
    const auto parts = LayoutEngine::partition(Rect(0, 0, 500, 200), E::top);
    EXPECT_EQ(parts.displaced, Rect(0, 0, 500, 120));
    EXPECT_EQ(parts.incoming, Rect(0, 125, 500, 120));  // reaches past the zone's top edge
    // The zone is rounded outward before the cut, to x 0 to 1001. That leaves 996 points, which
    // halve evenly into 498 and 498.
    const auto fractional = LayoutEngine::partition(Rect(0.5, 0, 1000, 400), E::left);
    EXPECT_EQ(fractional.incoming, Rect(0, 0, 498, 400));
    EXPECT_EQ(fractional.displaced, Rect(503, 0, 498, 400));
}

TEST(LayoutPreviews, EdgeFollowsThePointerWithinTheZone) {
    // Zone centre (300, 250); half extents 200 and 150.
    struct Case {
        Point p;
        E edge;
    } cases[] = {
        {{300, 250}, E::right},                                                 // the exact centre
        {{450, 250}, E::right},  {{150, 250}, E::left},  {{300, 390}, E::top},  // larger y is the top
        {{300, 110}, E::bottom}, {{400, 325}, E::right},  // on the diagonal of the normalised square
        {{200, 175}, E::left},   {{390, 390}, E::top},
    };
    // Offsets from the centre are divided by the half extents before they are compared. (390, 390)
    // is 90 / 200 = 0.45 across and 140 / 150 = 0.93 up, so the top wins. (400, 325) is 0.5 both
    // ways, and a tie goes to the left or right edge.
    for (const auto& c : cases) {
        const auto preview = split(c.p);
        ASSERT_TRUE(preview) << platform::toString(c.p);
        EXPECT_EQ(preview->splitEdge, c.edge) << platform::toString(c.p);
    }
}

TEST(LayoutPreviews, SplitZonesCarryTheirIdsAndTitles) {
    const auto preview = split({300, 390});
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->sourceZoneID, "preset-left");
    EXPECT_FALSE(preview->isSwapMode);
    EXPECT_FALSE(preview->occupiedWindow);
    // The incoming id names the chosen edge and the displaced id the opposite one. The height of
    // 300 less the gap splits into 147 above and 148 below.
    EXPECT_EQ(preview->incomingZone, zone("dynamic_split_top", Rect(100, 253, 400, 147), "Split"));
    EXPECT_EQ(preview->displacedZone, zone("dynamic_neighbor_bottom", Rect(100, 100, 400, 148), "Bas"));
}

TEST(LayoutPreviews, PointerReachExtendsPastTheZoneByPaddingPlusEight) {
    // Grown by 16: x from 84 (inside) to 516 (outside), y from 84 to 416.
    EXPECT_TRUE(split({84, 250}));
    // The near edges of the grown area belong to it and the far edges do not, so 84 is accepted
    // and 516 refused.
    EXPECT_FALSE(split({83, 250}));
    EXPECT_TRUE(split({515.9, 250}));
    EXPECT_FALSE(split({516, 250}));
    EXPECT_TRUE(split({300, 84}));
    EXPECT_FALSE(split({300, 416}));
    // Padding 6 reaches 14 points past the zone's top at 400, to 414, which takes in 413.5;
    // padding 5 stops at 413.
    EXPECT_TRUE(split({300, 413.5}, kZone, 6));
    EXPECT_FALSE(split({300, 413.5}, kZone, 5));
}

TEST(LayoutPreviews, ZeroSizedZonesDoNotDivideByZero) {
    const auto flat = zone("flat", Rect(100, 100, 0, 300));
    const auto preview = split({101, 250}, flat);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->splitEdge, E::right);
    // With no width to share, both parts get the minimum of 120: the displaced one spans x 100 to
    // 220 and the incoming one starts 5 points later.
    EXPECT_EQ(preview->incomingZone.rect, Rect(225, 100, 120, 300));
    EXPECT_EQ(preview->displacedZone.rect, Rect(100, 100, 120, 300));
}

TEST(LayoutPreviews, SwapNeedsAWindowAndUsesItsFrame) {
    const auto w = window("window-1", Rect(103, 103, 394, 294), 1);
    EXPECT_FALSE(LayoutEngine::dynamicPreview(std::nullopt, kZone, {300, 250}, true, 8));
    const auto preview = LayoutEngine::dynamicPreview(w, kZone, {300, 250}, true, 8);
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isSwapMode);
    // The same pointer, at the exact centre, gives the right edge in split mode, so here the edge
    // does not come from the pointer.
    EXPECT_EQ(preview->splitEdge, E::left);
    EXPECT_EQ(preview->occupiedWindow, w);
    EXPECT_EQ(preview->incomingZone, zone("dynamic_swap", w.rect, "Swap"));
    EXPECT_EQ(preview->displacedZone, zone("dynamic_swap_neighbor", w.rect, "Swap"));
    // A swap creates no new zones, so there is nothing to commit even for its own incoming id.
    EXPECT_FALSE(preview->committedAssignment("dynamic_swap"));
}

TEST(LayoutPreviews, CommittedAssignmentNamesTheSplitParts) {
    const auto preview = split({300, 390});
    ASSERT_TRUE(preview);
    const auto onIncoming = preview->committedAssignment("dynamic_split_top");
    ASSERT_TRUE(onIncoming);
    // The final ids are the source zone's id plus the edge name, and the temporary titles give way
    // to the edge's title. The first of the pair is the zone for the dragged window.
    EXPECT_EQ(onIncoming->first, zone("preset-left_top", Rect(100, 253, 400, 147), "Haut"));
    EXPECT_EQ(onIncoming->second, zone("preset-left_bottom", Rect(100, 100, 400, 148), "Bas"));
    // Hovering the displaced part: the dragged window takes that part instead.
    const auto onDisplaced = preview->committedAssignment("dynamic_neighbor_bottom");
    ASSERT_TRUE(onDisplaced);
    EXPECT_EQ(onDisplaced->first.id, "preset-left_bottom");
    EXPECT_EQ(onDisplaced->second.id, "preset-left_top");
    EXPECT_FALSE(preview->committedAssignment("preset-left"));
}

TEST(LayoutPreviews, EntryPointPrefersTheLastOccupiedWindowUnderThePointer) {
    const auto s = laptop();
    const auto zones = LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, s);
    const auto first = window("window-1", Rect(8, 8, 708, 859), 1);
    // This frame spans x 300 to 1008, but its zone, the right column, starts at 722 and reaches
    // back 16 points to 706. So x = 710 gives a preview, while at x = 600 the window is hit, its
    // zone is out of reach, and the first window is not tried instead.
    const auto second = window("window-2", Rect(300, 8, 708, 859), 2);
    const LayoutEngine::SourceZoneLookup zoneOf =
        [&](const LayoutEngine::OccupiedWindow& w) -> std::optional<LayoutEngine::Zone> {
        return w.windowID == "window-1" ? zones[0] : zones[1];
    };

    // Both grown frames hold the pointer; the later window and its zone win.
    const auto preview = LayoutEngine::dynamicPreview({710, 400}, s, {first, second}, zoneOf, zones, 8, true);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->occupiedWindow->windowID, "window-2");
    EXPECT_EQ(preview->sourceZoneID, "preset-right");
    // The hit window decides even when the pointer is then too far from its zone.
    EXPECT_FALSE(LayoutEngine::dynamicPreview({600, 400}, s, {first, second}, zoneOf, zones, 8, true));
}

TEST(LayoutPreviews, EntryPointWithoutAWindowOrItsZone) {
    const auto s = laptop();
    const auto zones = LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, s);
    const auto lost = window("window-9", Rect(8, 8, 708, 859), 9);
    // Stands for windows whose zone is not known, although their frames may lie under the pointer.
    const LayoutEngine::SourceZoneLookup noZone = [](const LayoutEngine::OccupiedWindow&) {
        return std::optional<LayoutEngine::Zone>{};
    };
    // Swap over an empty zone, or over a window whose zone is unknown: nothing.
    EXPECT_FALSE(LayoutEngine::dynamicPreview({300, 400}, s, {}, noZone, zones, 8, true));
    EXPECT_FALSE(LayoutEngine::dynamicPreview({300, 400}, s, {lost}, noZone, zones, 8, true));
    // Split over an empty zone: the zone under the pointer, without a window.
    const auto preview = LayoutEngine::dynamicPreview({300, 400}, s, {lost}, noZone, zones, 8, false);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->sourceZoneID, "preset-left");
    // The window under the pointer has no known zone, so it is left out of the preview as well.
    // The zone is then picked by its ungrown rectangle: x = 719 lies between 717 and 722, within
    // reach of both columns but inside neither.
    EXPECT_FALSE(preview->occupiedWindow);
    // In the gap between zones there is nothing to split.
    EXPECT_FALSE(LayoutEngine::dynamicPreview({719, 400}, s, {}, noZone, zones, 8, false));
}
