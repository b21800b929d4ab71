// The top-edge chooser: its item list, its strip geometry, the panel model and a drop on its tiles.
#include "DragMonitorFixture.hpp"
#include "Features/Drag/DragChooserItems.hpp"
#include "Features/Drag/DragLayoutChooserGeometry.hpp"
#include "Features/Drag/WorkspaceMiniatureLayout.hpp"
#include "Services/Persistence/PresetStore.hpp"

namespace quenvale::testing {
namespace {

using G = DragLayoutChooserGeometry;
using platform::Rect;

// Follows the chooser from bare arithmetic to a full drag. The geometry, item list, panel and
// miniature tests call their code directly with fixed sizes; the drop tests drive the drag monitor
// of the fixture and use the same tile geometry to find where to point. In those, the reveal needs
// both an observed window move and a pointer in the top band, in either order. It then stays armed
// while the pointer comes down, until the release applies a preset or snaps into a zone.
TEST(DragLayoutChooserGeometryTest, StripIsCentredBelowTheTopOfTheScreen) {
    const Rect screenFrame(0, 0, 1440, 900);
    // Five tiles of 82 points, four gaps of 10 and a margin of 8 at both ends make 466, and (1440
    // - 466) / 2 gives the left edge at 487. The height is 54 plus two margins, and the top at 892
    // stays 8 points below the screen's.
    EXPECT_EQ(G::panelFrame(5, screenFrame), Rect(487, 822, 466, 70));
    const auto items = G::itemFrames(5, screenFrame);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0], Rect(495, 830, 82, 54));
    EXPECT_EQ(items[1].minX(), 587);
    EXPECT_EQ(G::panelFrame(0, screenFrame), Rect());
    EXPECT_TRUE(G::itemFrames(0, screenFrame).empty());
}

TEST(DragLayoutChooserGeometryTest, TilesCountAsHoveredThreePointsAroundThem) {
    const Rect screenFrame(0, 0, 1440, 900);
    const auto items = G::itemFrames(5, screenFrame);
    // Taken at mid-height, so that the cases vary across the strip alone; the last check of the
    // test covers the vertical miss.
    const double y = items[1].midY();
    struct HoverCase {
        double x;
        std::optional<int> index;
    };
    // Tile 0 ends at 577 and tile 1 starts at 587. Three points taken from either side of the gap
    // leave 580 to 584 without a tile, so 579.9 hits tile 0, 584 hits tile 1, and 582 and 583.5
    // hit none.
    const HoverCase cases[] = {
        {items[1].minX() - 3, 1},   {items[1].minX() - 3.5, std::nullopt},
        {items[0].maxX() + 2.9, 0}, {items[0].maxX() + 5, std::nullopt},  // the middle of the gap
        {items[4].midX(), 4},
    };
    for (const auto& c : cases) EXPECT_EQ(G::hoveredIndex({c.x, y}, 5, screenFrame), c.index) << c.x;
    EXPECT_EQ(G::hoveredIndex({items[1].midX(), items[1].minY() - 10}, 5, screenFrame), std::nullopt);
}

TEST(DragChooserItemsTest, PresetsComeFirstAndTheWidthLimitsTheTiles) {
    // Ten tiles need a strip of 926 points and eleven need 1018, so 1000 points hold ten. A single
    // tile already needs 98, but the count does not drop below one on narrower widths.
    EXPECT_EQ(DragChooserItems::maxCount(1000), 10);
    EXPECT_EQ(DragChooserItems::maxCount(97), 1);
    EXPECT_EQ(DragChooserItems::maxCount(20), 1);

    const std::vector<LayoutEngine::LayoutPreset> presets(LayoutEngine::allPresets.begin(),
                                                          LayoutEngine::allPresets.end());
    std::vector<LayoutTransactionOrchestrator::SnapGroupSummary> groups;
    for (const char* id : {"g1", "g2", "g3"})
        groups.push_back({id, std::string("Group ") + id, 2, std::nullopt, {}});
    const auto items = DragChooserItems::build(presets, groups, 10);
    // Eight presets leave room for two of the three groups, so g3 is cut off.
    ASSERT_EQ(items.size(), 10u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(items[i], DragChooserItem::preset(presets[i]));
    EXPECT_EQ(items[8].asGroup()->id, "g1");
    EXPECT_EQ(items[9].asGroup()->id, "g2");
}

TEST(DragLayoutChooserPanelTest, PresentingNothingHidesAndKeepsTheLastContent) {
    std::vector<Rect> shown;
    int hides = 0;
    // The first callback shows the strip and receives its frame, the second hides it; the test
    // records both in place of a real window.
    DragLayoutChooserPanel panel(
        {[&](const auto&, std::optional<int>, const Rect& frame) { shown.push_back(frame); },
         [&] { ++hides; }});
    const platform::Screen screen{1, "A", Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 875)};
    const std::vector<DragChooserItem> items(5, DragChooserItem::preset(LayoutEngine::LayoutPreset::grid2x2));
    panel.present(items, 2, screen);
    EXPECT_TRUE(panel.isPresented());
    EXPECT_EQ(shown, std::vector<Rect>{Rect(487, 822, 466, 70)});
    panel.present({}, std::nullopt, screen);
    EXPECT_FALSE(panel.isPresented());
    EXPECT_EQ(hides, 1);
    // Hiding leaves the items and the hovered index as they were, so the empty list passed to
    // present must not overwrite them.
    EXPECT_EQ(panel.items(), items);
    EXPECT_EQ(panel.hoveredIndex(), 2);
}

TEST(WorkspaceMiniatureLayoutTest, ZonesAreFlippedInsetAndNeverSmallerThanTwoPoints) {
    WorkspaceMiniatureLayout miniature;
    // The fractions are measured from the bottom left and drawn in a view of 46 x 30 points with y
    // pointing down. Each zone is inset by 1 point per side: half the width gives 23 - 2 = 21, the
    // full height 30 - 2 = 28.
    miniature.zones = {{0, 0, 0.5, 1}, {0.5, 0.5, 0.5, 0.5}, {0.9, 0, 3.0 / 46, 0.1}};
    const auto rects = miniature.zoneRects();
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0], Rect(1, 1, 21, 28));
    EXPECT_EQ(rects[1], Rect(24, 1, 21, 13));  // the upper right quarter sits at the top of the view
    // 3 x 3 points in the frame: inset to 1 x 1, drawn 2 x 2 around the same centre.
    EXPECT_DOUBLE_EQ(rects[2].width(), 2);
    EXPECT_DOUBLE_EQ(rects[2].height(), 2);
    EXPECT_DOUBLE_EQ(rects[2].midX(), 0.9 * 46 + 1.5);
    EXPECT_DOUBLE_EQ(rects[2].midY(), 30 - 1.5);
    EXPECT_TRUE(WorkspaceMiniatureLayout{}.zoneRects().empty());
}

class DragLayoutChooserDropTest : public DragMonitorTest {
  public:
    // The dragged window was seen moving with the button down, then the pointer reached the top band.
    void armTopEdge(platform::Point overTile) {
        press({300, 250});
        monitor().handleObservedWindowMoved();
        dragTo({overTile.x, 895}, 0);  // within 14 points of the top
        pastThrottle();
        dragTo(overTile, 0);
        pastThrottle();
    }
};

TEST_F(DragLayoutChooserDropTest, DropOnAPresetTileAppliesThatPresetWithoutSnapping) {
    window({100, 100, 400, 300});
    const auto kinds = PresetStore::shared()->orderedKinds();
    const auto grid = std::find(kinds.begin(), kinds.end(), LayoutEngine::LayoutPreset::grid2x2);
    ASSERT_NE(grid, kinds.end());
    const int index = static_cast<int>(grid - kinds.begin());
    // The strip is centred, so its tiles move with their number: five start at x 495, six would
    // start at 449. The count must therefore match what the chooser presents, here the presets
    // alone, cut to the screen's width.
    const int count = std::min(DragChooserItems::maxCount(1440), static_cast<int>(kinds.size()));
    // Guards the index into the tile frames below, in case the preset does not fit on the strip.
    ASSERT_LT(index, count);
    const platform::Point overGrid =
        G::itemFrames(count, screen().frame)[static_cast<size_t>(index)].center();

    armTopEdge(overGrid);
    EXPECT_TRUE(monitor().isTopEdgeRevealArmed());
    ASSERT_TRUE(chooser->isPresented());
    EXPECT_EQ(chooser->hoveredIndex(), index);
    ASSERT_TRUE(session());
    EXPECT_TRUE(session()->isHUDVisible);  // revealed without any modifier

    release(overGrid);
    sim.queue.advance(1.0);
    EXPECT_FALSE(chooser->isPresented());
    EXPECT_FALSE(monitor().isTopEdgeRevealArmed());
    EXPECT_EQ(state(), Case::idle);
    // No commit line in the log means that the drop did not also snap the window into a zone.
    EXPECT_EQ(countLines("Commit screen="), 0u);
    std::vector<Rect> rects;
    for (const auto& z : zones()) rects.push_back(z.rect);
    std::vector<Rect> expected;
    for (const auto& z : LayoutEngine::zones(LayoutEngine::LayoutPreset::grid2x2, screen()))
        expected.push_back(z.rect);
    // Just the rectangles are compared, in order, so identifiers and titles play no part.
    EXPECT_EQ(rects, expected);
}

// A window manager that lags behind the pointer reports the window's moves only once the pointer rests
// in the top band: no further motion comes, and the strip must open all the same.
TEST_F(DragLayoutChooserDropTest, AMoveReportedAfterThePointerCameToRestInTheTopBandOpensTheStrip) {
    const WindowId w = window({100, 100, 400, 300});
    press({300, 250});
    dragTo({500, 600}, 0);
    pastThrottle();
    dragTo({720, 895}, 0);  // within 14 points of the top
    pastThrottle();
    // The pointer is already in the band, but no window move has been reported, so a press and a
    // drag alone must not open the strip.
    EXPECT_FALSE(chooser->isPresented());
    monitor().handleObservedWindowMoved();
    sim.settle();
    EXPECT_TRUE(monitor().isTopEdgeRevealArmed());
    EXPECT_TRUE(chooser->isPresented());
    ASSERT_TRUE(session());
    EXPECT_EQ(session()->window, element(w));
    EXPECT_TRUE(session()->isHUDVisible);
}

TEST_F(DragLayoutChooserDropTest, DropBelowTheTilesCommitsIntoTheHoveredZone) {
    const WindowId w = window({100, 100, 400, 300});
    // A height of 880 is within the tile row, which spans 830 to 884, and already below the top
    // band.
    armTopEdge({720, 880});
    ASSERT_TRUE(monitor().isTopEdgeRevealArmed());
    const platform::Point low = zone("preset-right").rect.center();
    dragTo(low, 0);  // moving back down keeps the reveal armed
    pastThrottle();
    EXPECT_TRUE(monitor().isTopEdgeRevealArmed());
    // The strip is still armed but no tile is under the pointer, which is what sends the release
    // to the zone instead of a preset.
    EXPECT_EQ(chooser->hoveredIndex(), std::nullopt);
    release(low);
    sim.queue.advance(1.0);
    EXPECT_EQ(sim.desktop.screenFrame(w), snappedRect("preset-right"));
}

}  // namespace
}  // namespace quenvale::testing
