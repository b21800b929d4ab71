// Window frames inside zones with the window padding, and the fallback frames of keyboard snaps.
#include <gtest/gtest.h>

#include "LayoutTestSupport.hpp"

using namespace quenvale;
using namespace quenvale::layouttest;
using P = LayoutEngine::LayoutPreset;
using D = LayoutEngine::Direction;

namespace {

std::vector<Rect> windowRects(P preset, double padding) {
    const auto s = laptop();
    const auto zones = LayoutEngine::zones(preset, s);
    std::vector<Rect> out;
    for (const auto& z : zones) out.push_back(LayoutEngine::snappedWindowRect(z, zones, s, padding));
    return out;
}

}  // namespace

TEST(LayoutWindowRects, PresetZonesWithPadding) {
    struct Case {
        P preset;
        double padding;
        std::vector<Rect> expected;
    } cases[] = {
        {P::twoColumns, 8, {Rect(8, 8, 708, 859), Rect(723, 8, 709, 859)}},
        {P::threeColumns, 8, {Rect(8, 8, 469, 859), Rect(484, 8, 471, 859), Rect(962, 8, 470, 859)}},
        {P::mainStackRight, 8, {Rect(8, 8, 879, 859), Rect(894, 441, 538, 426), Rect(894, 8, 538, 426)}},
        // Padding 0: windows reach the frame's edges and overlap by a point after rounding.
        {P::twoColumns, 0, {Rect(0, 0, 720, 875), Rect(719, 0, 721, 875)}},
        // A negative padding acts as 0.
        {P::twoColumns, -4, {Rect(0, 0, 720, 875), Rect(719, 0, 721, 875)}},
        {P::threeColumns, 32, {Rect(32, 32, 433, 811), Rect(496, 32, 447, 811), Rect(974, 32, 434, 811)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windowRects(c.preset, c.padding), c.expected)
            << LayoutEngine::rawValue(c.preset) << " padding " << c.padding;
    }
    const auto grid = windowRects(P::grid2x2, 8);
    EXPECT_EQ(grid[0], Rect(8, 441, 708, 426));
    EXPECT_EQ(grid[3], Rect(723, 8, 709, 426));
}

TEST(LayoutWindowRects, FreeSidesTakeTheFullPadding) {
    const auto s = laptop();
    const auto lone = zone("lone", Rect(105, 105, 600, 400));
    EXPECT_EQ(LayoutEngine::snappedWindowRect(lone, {lone}, s, 8), Rect(113, 113, 584, 384));
    // A zone of the same id is never its own neighbour.
    const auto twin = zone("lone", Rect(710, 105, 300, 400));
    EXPECT_EQ(LayoutEngine::snappedWindowRect(lone, {lone, twin}, s, 8), Rect(113, 113, 584, 384));
    const auto other = zone("other", Rect(710, 105, 300, 400));
    EXPECT_EQ(LayoutEngine::snappedWindowRect(lone, {lone, other}, s, 8), Rect(113, 113, 591, 384));
}

TEST(LayoutWindowRects, StaysOnTheVisibleFrameAndKeepsTheMinimumSide) {
    const auto s = laptop();
    // Narrower than the minimum: the window overflows the zone.
    EXPECT_EQ(LayoutEngine::snappedWindowRect(zone("thin", Rect(300, 300, 60, 60)), {}, s, 8),
              Rect(308, 308, 120, 120));
    // Narrower than its insets: the reversed rectangle is read from its standardized edges.
    EXPECT_EQ(LayoutEngine::snappedWindowRect(zone("sliver", Rect(300, 300, 10, 12)), {}, s, 8),
              Rect(302, 304, 120, 120));
    // Starting left of the visible frame: moved onto its edge, keeping its width.
    EXPECT_EQ(LayoutEngine::snappedWindowRect(zone("out", Rect(-100, 300, 400, 300)), {}, s, 8),
              Rect(0, 308, 384, 284));
    // Reaching past the far edges: cut there.
    EXPECT_EQ(LayoutEngine::snappedWindowRect(zone("far", Rect(1300, 700, 400, 400)), {}, s, 8),
              Rect(1308, 708, 132, 167));
}

TEST(LayoutWindowRects, FallbackFrames) {
    const auto s = laptop();
    struct Case {
        D direction;
        Rect expected;
    } cases[] = {
        {D::left, Rect(8, 8, 708, 859)},
        {D::right, Rect(724, 8, 708, 859)},
        {D::bottom, Rect(8, 8, 1424, 425)},
        // Top gives the whole inset frame, not a top half.
        {D::top, Rect(8, 8, 1424, 859)},
        {D::center, Rect(8, 8, 1424, 859)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LayoutEngine::fallbackWindowRect(c.direction, s, 8), c.expected)
            << LayoutEngine::rawValue(c.direction);
    }
    // A tiny frame raises both halves to the minimum; the right one is placed from the right edge.
    const auto tiny = screen(Rect(0, 0, 200, 200));
    EXPECT_EQ(LayoutEngine::fallbackWindowRect(D::left, tiny, 8), Rect(8, 8, 120, 184));
    EXPECT_EQ(LayoutEngine::fallbackWindowRect(D::right, tiny, 8), Rect(72, 8, 120, 184));
}

TEST(LayoutWindowRects, EngineUsesTheCachedPaddingAndTheScreensZones) {
    double padding = 8;
    LayoutEngine engine(
        {.screenID = {},
         .loadZones = [](const platform::Screen& s) -> std::optional<std::vector<LayoutEngine::Zone>> {
             return LayoutEngine::zones(P::twoColumns, s);
         },
         .saveZones = {},
         .loadWindowPadding = [&] { return padding; }});
    const auto s = laptop();
    const auto left = LayoutEngine::zones(P::twoColumns, s)[0];
    EXPECT_EQ(engine.snappedWindowRect(left, std::nullopt, s), Rect(8, 8, 708, 859));
    padding = 0;
    engine.invalidateWindowPaddingCache();
    EXPECT_EQ(engine.snappedWindowRect(left, std::nullopt, s), Rect(0, 0, 720, 875));
    // With an explicit empty list the zone has no neighbour.
    EXPECT_EQ(engine.snappedWindowRect(left, std::vector<LayoutEngine::Zone>{}, s), Rect(0, 0, 717, 875));
    EXPECT_EQ(engine.fallbackWindowRect(D::left, s), Rect(0, 0, 720, 875));
}
