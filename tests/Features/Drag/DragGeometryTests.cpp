// Drag geometry: split partitions, preview hit areas, source zones and the commit intent rules.
#include <gtest/gtest.h>

#include "Features/Drag/DragGeometry.hpp"

namespace quenvale {
namespace {

using Zone = LayoutEngine::Zone;
using Edge = LayoutEngine::DynamicSplitEdge;
using platform::Point;
using platform::Rect;

// Feeds fixed rectangles and pointers to the DragGeometry functions and compares the results with
// figures worked out by hand; no window or event is involved. The previews built in the first
// tests return as input in the later ones, where they decide what a drop commits and what the HUD
// highlights. Coordinates have their origin at the bottom left, so a larger y is higher on the
// screen. The padding below is the one passed wherever a function takes it.
constexpr double kPadding = 8;

// Both rectangles are equal, so a result cannot depend on which of the two the code reads.
platform::Screen testScreen() {
    return platform::Screen{1, "Test", Rect(0, 0, 2000, 1200), Rect(0, 0, 2000, 1200)};
}

// The incoming part lies on the side of the pointer and the displaced part takes the rest, with 5
// points between them. For a width of 1000 that leaves 995, shared as 497 for the incoming and 498
// for the displaced part: on a left split the first ends at 497 and the second starts at 502. In
// the 200 point zone the halves would be under 98 points, so the 120 point minimum applies and the
// second part ends at 245.
TEST(DragGeometrySplitTest, PartitionsTowardThePointerEdge) {
    struct Case {
        Rect zone;
        Point pointer;
        Edge edge;
        Rect incoming;
        Rect displaced;
    };
    const Case cases[] = {
        {Rect(0, 0, 1000, 600), {100, 300}, Edge::left, Rect(0, 0, 497, 600), Rect(502, 0, 498, 600)},
        {Rect(0, 0, 1000, 600), {900, 300}, Edge::right, Rect(503, 0, 497, 600), Rect(0, 0, 498, 600)},
        // Too narrow for two halves: both parts keep 120 points and reach past the zone.
        {Rect(0, 0, 200, 600), {10, 300}, Edge::left, Rect(0, 0, 120, 600), Rect(125, 0, 120, 600)},
        {Rect(0, 0, 600, 1000), {300, 950}, Edge::top, Rect(0, 503, 600, 497), Rect(0, 0, 600, 498)},
        {Rect(0, 0, 600, 1000), {300, 50}, Edge::bottom, Rect(0, 0, 600, 497), Rect(0, 502, 600, 498)},
        // The exact centre splits toward the right; a diagonal stays horizontal.
        {Rect(0, 0, 1000, 600), {500, 300}, Edge::right, Rect(503, 0, 497, 600), Rect(0, 0, 498, 600)},
        {Rect(0, 0, 1000, 600), {250, 150}, Edge::left, Rect(0, 0, 497, 600), Rect(502, 0, 498, 600)},
    };
    for (const auto& c : cases) {
        const auto preview = DragGeometry::buildDynamicPreview(std::nullopt, Zone{"z", "Z", c.zone},
                                                               c.pointer, false, kPadding);
        ASSERT_TRUE(preview) << platform::toString(c.pointer);
        EXPECT_EQ(preview->splitEdge, c.edge) << platform::toString(c.pointer);
        EXPECT_EQ(preview->incomingZone.rect, c.incoming) << platform::toString(c.pointer);
        EXPECT_EQ(preview->displacedZone.rect, c.displaced) << platform::toString(c.pointer);
        // The identifier of the incoming part is built from the edge, while the title of the
        // displaced part names the opposite edge, the side where the resident ends up.
        EXPECT_EQ(preview->incomingZone.id, "dynamic_split_" + std::string(LayoutEngine::rawValue(c.edge)));
        EXPECT_EQ(preview->displacedZone.title, LayoutEngine::title(LayoutEngine::opposite(c.edge)));
        EXPECT_EQ(preview->sourceZoneID, "z");
        EXPECT_FALSE(preview->isSwapMode);
    }
}

// The lower bounds belong to the hit area and the upper bounds do not. With a reach of 16 the zone
// at 100 to 500 across and 100 to 400 up accepts x from 84 to just under 516 and y from 84 to just
// under 416, so 84 hits while 83.5 and 516 miss.
TEST(DragGeometrySplitTest, HitAreaReachesPaddingPlusEightAroundTheZone) {
    const Zone zone{"z", "Z", Rect(100, 100, 400, 300)};
    const double reach = kPadding + 8;
    struct Case {
        Point pointer;
        bool hasPreview;
    };
    const Case cases[] = {
        {{100 - reach, 250}, true},       {{100 - reach - 0.5, 250}, false}, {{300, 100 - reach}, true},
        {{500 + reach - 0.5, 250}, true}, {{500 + reach, 250}, false},       {{300, 400 + reach - 0.5}, true},
        {{300, 400 + reach}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            DragGeometry::buildDynamicPreview(std::nullopt, zone, c.pointer, false, kPadding).has_value(),
            c.hasPreview)
            << platform::toString(c.pointer);
    }
}

TEST(DragGeometrySwapTest, SwapPreviewNeedsAnOccupiedWindowAndCoversItsFrame) {
    const Zone zone{"left", "L", Rect(0, 0, 500, 500)};
    // Swap mode has nothing to exchange with when no window occupies the zone, so there is no
    // preview even though the pointer is at the zone's centre.
    EXPECT_FALSE(DragGeometry::buildDynamicPreview(std::nullopt, zone, {250, 250}, true, kPadding));

    // The frame is 10 points smaller than the zone on each side, which lets the test tell whether
    // the preview takes the window's frame or the zone's rectangle.
    const LayoutEngine::OccupiedWindow resident{"cg:7", platform::AXElement{}, Rect(10, 10, 480, 480)};
    const auto swap = DragGeometry::buildDynamicPreview(resident, zone, {250, 250}, true, kPadding);
    ASSERT_TRUE(swap);
    EXPECT_TRUE(swap->isSwapMode);
    EXPECT_EQ(swap->incomingZone, (Zone{"dynamic_swap", "Swap", resident.rect}));
    EXPECT_EQ(swap->displacedZone, (Zone{"dynamic_swap_neighbor", "Swap", resident.rect}));
    // The preview carries the resident along, because the commit rules tested further down take a
    // swap from a preview that holds its window.
    EXPECT_EQ(swap->occupiedWindow, resident);
}

TEST(DragGeometrySourceZoneTest, SmallestCandidateWinsAndTheEarlierOnEqualAreas) {
    const std::vector<Zone> zones{{"a", "A", Rect(0, 0, 500, 500)},
                                  {"b", "B", Rect(500, 0, 500, 500)},
                                  {"small", "S", Rect(400, 0, 200, 200)}};
    // The window straddles a and b (equal areas): the earlier zone wins.
    LayoutEngine::OccupiedWindow straddling{"w", platform::AXElement{}, Rect(450, 300, 100, 100)};
    // The window covers 50 x 100 points of both a and b, and these zones have the same area, so
    // list order decides. The small zone ends at y 200, well below the window's bottom edge at
    // 300, and does not compete.
    EXPECT_EQ(DragGeometry::storeDrivenSourceZone(straddling, zones, kPadding)->id, "a");
    LayoutEngine::OccupiedWindow low{"w", platform::AXElement{}, Rect(450, 50, 100, 100)};
    // This window lies wholly inside the small zone and also overlaps a and b. An area of 40000
    // beats their 250000, although the small zone comes last in the list.
    EXPECT_EQ(DragGeometry::storeDrivenSourceZone(low, zones, kPadding)->id, "small");
    LayoutEngine::OccupiedWindow away{"w", platform::AXElement{}, Rect(3000, 3000, 100, 100)};
    EXPECT_FALSE(DragGeometry::storeDrivenSourceZone(away, zones, kPadding));
}

TEST(DragGeometryMergeSourceTest, StartFrameCentreElseLargestOverlapElseFirstZone) {
    const std::vector<Zone> zones{{"a", "A", Rect(0, 0, 500, 500)}, {"b", "B", Rect(600, 0, 500, 500)}};
    DragSession session;
    session.startFrame = Rect(700, 100, 100, 100);
    // The centre of the start frame is (750, 150), inside b, which spans 600 to 1100.
    EXPECT_EQ(DragGeometry::quickMergeSourceZone(zones, session, testScreen())->id, "b");
    // Centre in the gap between the zones: the larger overlap decides.
    session.startFrame = Rect(400, 100, 250, 100);
    // The centre is at x 525, between a's right edge at 500 and b's left edge at 600. The frame
    // covers 100 points of a's width but 50 of b's, so a wins by 10000 to 5000 square points.
    EXPECT_EQ(DragGeometry::quickMergeSourceZone(zones, session, testScreen())->id, "a");
    session.startFrame = Rect(1500, 900, 50, 50);
    // This frame touches neither zone, so the first in the list is the fallback. An empty result
    // is left for an empty list, as the next check shows.
    EXPECT_EQ(DragGeometry::quickMergeSourceZone(zones, session, testScreen())->id, "a");
    EXPECT_FALSE(DragGeometry::quickMergeSourceZone({}, session, testScreen()));
}

// Three sources of information point to three different zones, so the result reveals which one was
// used: the assignment names a, the press frame has its centre in b at (750, 150), and the
// session's start frame has its centre in c at (1350, 150). An assignment counts while its zone is
// still in the list; a stale one falls through to the frames.
TEST(DragGeometryMergeSourceTest, TheAssignedZoneElseTheZoneAtThePressElseTheSessionStart) {
    const std::vector<Zone> zones{{"a", "A", Rect(0, 0, 500, 500)},
                                  {"b", "B", Rect(600, 0, 500, 500)},
                                  {"c", "C", Rect(1200, 0, 500, 500)}};
    DragSession session;
    session.startFrame = Rect(1300, 100, 100, 100);  // where the window manager had it when the key came
    const Rect atPress(700, 100, 100, 100);
    struct Case {
        const char* name;
        std::optional<std::string> assigned;
        std::optional<Rect> pressFrame;
        std::string source;
    } cases[] = {
        {"the assigned zone, wherever the frame was", "a", atPress, "a"},
        {"an assigned zone the layout lost: the frame at the press", "gone", atPress, "b"},
        {"no assignment: the frame at the press", std::nullopt, atPress, "b"},
        {"neither: the session's start frame", std::nullopt, std::nullopt, "c"},
    };
    for (const auto& c : cases) {
        const auto source =
            DragGeometry::mergeSourceZone(zones, c.assigned, c.pressFrame, session, testScreen());
        ASSERT_TRUE(source) << c.name;
        EXPECT_EQ(source->id, c.source) << c.name;
    }
    // An assignment and a press frame are both given here, yet without zones there is still no
    // source.
    EXPECT_FALSE(DragGeometry::mergeSourceZone({}, "a", atPress, session, testScreen()));
}

TEST(DragGeometryIntentTest, MergeBeatsSplitAndSwapWhichBeatSnap) {
    const Zone zone{"z", "Z", Rect(0, 0, 1000, 600)};
    const auto split = *DragGeometry::buildDynamicPreview(std::nullopt, zone, {100, 300}, false, kPadding);
    const LayoutEngine::OccupiedWindow resident{"cg:7", platform::AXElement{}, Rect(0, 0, 1000, 600)};
    const auto swap = *DragGeometry::buildDynamicPreview(resident, zone, {100, 300}, true, kPadding);
    // A copy without its window stands for a swap that cannot be carried out; the hovered zone
    // must then be committed as an ordinary snap.
    auto swapWithoutWindow = swap;
    swapWithoutWindow.occupiedWindow.reset();
    const LayoutEngine::MergePreview merge{"a", "b", Zone{"a", "A", Rect(0, 0, 10, 10)}};

    // The enumerators after none must keep the order of the alternatives in the intent's variant,
    // since the loop below converts an index straight into a Kind.
    enum class Kind { none, snap, split, swap, merge };
    struct Case {
        const char* name;
        std::optional<std::string> hovered;
        std::optional<LayoutEngine::DynamicSplitPreview> dynamic;
        std::optional<LayoutEngine::MergePreview> merge;
        Kind kind;
        std::string snapZone;
    };
    // A merge wins with no zone hovered and with a split preview present. A split is committed
    // when either of its two parts is hovered, and the swap case hovers the incoming zone's
    // identifier. With another zone hovered the preview is ignored and that zone is snapped to;
    // with nothing hovered, nothing is committed.
    const Case cases[] = {
        {"merge without hover", std::nullopt, split, merge, Kind::merge, ""},
        {"plain hover", "z", std::nullopt, std::nullopt, Kind::snap, "z"},
        {"nothing hovered", std::nullopt, std::nullopt, std::nullopt, Kind::none, ""},
        {"swap on its zone", "dynamic_swap", swap, std::nullopt, Kind::swap, ""},
        {"swap elsewhere", "other", swap, std::nullopt, Kind::snap, "other"},
        {"swap unhovered", std::nullopt, swap, std::nullopt, Kind::none, ""},
        {"swap without window", "z", swapWithoutWindow, std::nullopt, Kind::snap, "z"},
        {"split incoming", split.incomingZone.id, split, std::nullopt, Kind::split, ""},
        {"split displaced", split.displacedZone.id, split, std::nullopt, Kind::split, ""},
        {"split elsewhere", "other", split, std::nullopt, Kind::snap, "other"},
        {"split unhovered", std::nullopt, split, std::nullopt, Kind::none, ""},
    };
    for (const auto& c : cases) {
        const auto intent = DragGeometry::dragCommitIntent(c.hovered, c.dynamic, c.merge);
        Kind kind = Kind::none;
        // The shift by one leaves 0 for no intent: snap has index 0 and becomes 1, merge has index
        // 3 and becomes 4.
        if (intent) kind = static_cast<Kind>(intent->value.index() + 1);
        EXPECT_EQ(kind, c.kind) << c.name;
        // The pointer is null both without an intent and for other kinds of intent, so the zone is
        // compared just for snaps and the empty snapZone of the other rows is not read.
        if (const auto* snap = intent ? std::get_if<DragCommitIntent::Snap>(&intent->value) : nullptr) {
            EXPECT_EQ(snap->zoneID, c.snapZone) << c.name;
        }
    }
}

TEST(DragGeometryPresentationTest, HighlightsMergeThenPreviewThenTargetZone) {
    const std::vector<Zone> zones{{"a", "A", Rect(0, 0, 500, 500)}, {"b", "B", Rect(600, 0, 500, 500)}};
    const auto split =
        *DragGeometry::buildDynamicPreview(std::nullopt, zones[0], {100, 250}, false, kPadding);
    const LayoutEngine::MergePreview merge{"a", "b", Zone{"a", "A", Rect(0, 0, 1100, 500)}};
    const auto screen = testScreen();

    // Both previews are supplied, and the merge must win although the pointer lies in zone a,
    // which the split covers.
    auto p = DragGeometry::dragHUDPresentation({100, 250}, screen, zones, split, merge, false);
    EXPECT_EQ(p->style, DragHUDPresentationStyle::mergePreview);
    EXPECT_EQ(p->targetZone, merge.mergedZone);
    // The split was built outside swap mode, so the swap style must come from the last argument
    // and not from the preview's own flag.
    p = DragGeometry::dragHUDPresentation({100, 250}, screen, zones, split, std::nullopt, true);
    EXPECT_EQ(p->style, DragHUDPresentationStyle::swapPreview);
    EXPECT_EQ(p->highlightedZoneID(), split.incomingZone.id);
    p = DragGeometry::dragHUDPresentation({700, 250}, screen, zones, std::nullopt, std::nullopt, false);
    EXPECT_EQ(p->style, DragHUDPresentationStyle::singleTarget);
    EXPECT_EQ(p->highlightedZoneID(), "b");
    // Outside every zone, the nearest one is the target.
    p = DragGeometry::dragHUDPresentation({1500, 900}, screen, zones, std::nullopt, std::nullopt, false);
    EXPECT_EQ(p->highlightedZoneID(), "b");
    EXPECT_FALSE(
        DragGeometry::dragHUDPresentation({100, 100}, screen, {}, std::nullopt, std::nullopt, false));
}

}  // namespace
}  // namespace quenvale
