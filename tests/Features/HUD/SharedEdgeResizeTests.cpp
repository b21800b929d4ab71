// The grid editor's shared-edge resize: which edge a point catches, how the zones on its lines move,
// the minimum sizes, and the session's life on the panel.
#include <gtest/gtest.h>

#include "Features/HUD/HeadlessSnapHUDPanel.hpp"
#include "Features/HUD/SnapHUDPanelCore.hpp"

using namespace quenvale;
using platform::Point;
using platform::Rect;
using Zone = LayoutEngine::Zone;
using Axis = SnapHUDPanel::SharedResizeAxis;
using Candidate = SnapHUDPanel::SharedResizeCandidate;
using Cursor = SnapHUDPanel::Cursor;

namespace {

// The visible frame is 25 points shorter than the full frame at the high end of y. Most zones
// below are laid out over the full 1440 by 900.
platform::Screen testScreen() {
    platform::Screen s;
    s.screenNumber = 1;
    s.localizedName = "Built-in Display";
    s.frame = Rect(0, 0, 1440, 900);
    s.visibleFrame = Rect(0, 0, 1440, 875);
    return s;
}

// The zones keep their order in the model. This matters where two edges are equally near, because
// the first pair then wins.
HUDRenderModel editingModel(const std::vector<Zone>& zones) {
    HUDRenderModel model;
    model.screen = testScreen();
    model.presentationMode = HUDRenderModel::PresentationMode::editing;
    for (const auto& z : zones) model.zoneItems.push_back({z, ZoneViewState::passiveContext});
    return model;
}

// The core finds edges only among the zones it was shown, so show() has to come before any query
// or press.
SnapHUDPanelCore editorShowing(const std::vector<Zone>& zones) {
    SnapHUDPanelCore core;
    core.show(editingModel(zones));
    return core;
}

// Drags from `from` to `to` and returns the zones of that step.
std::vector<Zone> dragged(const std::vector<Zone>& zones, Point from, Point to) {
    auto core = editorShowing(zones);
    // The fatal ASSERT macros cannot be used in a function that returns a value, so a failed press
    // is recorded and the helper goes on.
    EXPECT_TRUE(core.beginSharedResize(from));
    auto step = core.performSharedResize(to);
    EXPECT_TRUE(step.has_value());
    // If the step failed, the unmoved zones are returned. The caller's checks then fail normally
    // instead of reading an empty optional.
    return step.value_or(zones);
}

// Zones are looked up by id, so the checks do not depend on the order of the result. An unknown id
// records a failure and gives a default rectangle.
Rect rectOf(const std::vector<Zone>& zones, const std::string& id) {
    for (const auto& z : zones)
        if (z.id == id) return z.rect;
    ADD_FAILURE() << "no zone " << id;
    return {};
}

TEST(SharedEdgeCandidate, ColumnsFivePointsApartAreCaughtNearTheMiddleOfTheGap) {
    const std::vector<Zone> zones{{"left", "", Rect(0, 100, 100, 400)},
                                  {"right", "", Rect(105, 200, 300, 400)}};
    const auto core = editorShowing(zones);
    // The type is spelled out as an optional so that the conditional expression below can choose
    // between it and nullopt.
    const std::optional<Candidate> vertical = Candidate{Axis::vertical, "left", "right"};
    struct Case {
        Point p;
        bool caught;
    };
    // The edge is at x = 102.5; the common height 200..500 extends by 8 points at both ends.
    const Case cases[] = {
        {{102.5, 300}, true},  {{94.5, 300}, true},   {{110.5, 300}, true},  {{111, 300}, false},
        {{94, 300}, false},    {{102.5, 192}, true},  {{102.5, 191}, false}, {{102.5, 508}, true},
        {{102.5, 509}, false}, {{102.5, 900}, false},  // the top border of the screen is outside it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core.sharedResizeCandidate(c.p), c.caught ? vertical : std::nullopt)
            << "at " << platform::toString(c.p);
    }
}

TEST(SharedEdgeCandidate, PrimaryIsTheLowerZoneOfAHorizontalEdgeAndEqualDistancesKeepTheFirstPair) {
    // Two rows over two columns, no gaps: at the centre every edge is 0 points away.
    const std::vector<Zone> grid{{"bl", "", Rect(0, 0, 720, 450)},
                                 {"br", "", Rect(720, 0, 720, 450)},
                                 {"tl", "", Rect(0, 450, 720, 450)},
                                 {"tr", "", Rect(720, 450, 720, 450)}};
    const auto core = editorShowing(grid);
    // Four edges meet here at distance 0. The pair "bl" and "br" comes first in the zone order, so
    // it is kept.
    EXPECT_EQ(core.sharedResizeCandidate({720, 450}), (Candidate{Axis::vertical, "bl", "br"}));
    // The horizontal edge at y = 450 is 5 points away and the vertical one 420. The right column's
    // horizontal edge starts at x = 720, so even with 8 points added it does not reach 300.
    EXPECT_EQ(core.sharedResizeCandidate({300, 455}), (Candidate{Axis::horizontal, "bl", "tl"}));
    // The lower row's edge ends at y = 450, or 458 with the extension, so at 700 only the upper
    // pair is in reach.
    EXPECT_EQ(core.sharedResizeCandidate({722, 700}), (Candidate{Axis::vertical, "tl", "tr"}));
}

TEST(SharedEdgeCandidate, ZonesWithAnotherZoneBetweenThemShareNoEdge) {
    // The outer columns' halfway line runs through the middle column.
    const std::vector<Zone> columns{{"a", "", Rect(0, 0, 400, 900)},
                                    {"b", "", Rect(400, 0, 640, 900)},
                                    {"c", "", Rect(1040, 0, 400, 900)}};
    const auto core = editorShowing(columns);
    // Halfway between 400 and 1040 is 720, so this point would be at distance 0 from an edge of
    // "a" and "c" if they were taken as neighbours.
    EXPECT_EQ(core.sharedResizeCandidate({720, 450}), std::nullopt);
    EXPECT_EQ(core.sharedResizeCandidate({1043, 450}), (Candidate{Axis::vertical, "b", "c"}));
}

TEST(SharedEdgeResize, MovesEveryZoneOnTheEdgesLinesThatOverlapThePair) {
    // A full-height left zone and two stacked right zones: either right zone's edge moves both.
    const std::vector<Zone> zones{{"left", "", Rect(0, 0, 720, 900)},
                                  {"lowerRight", "", Rect(720, 0, 720, 450)},
                                  {"upperRight", "", Rect(720, 450, 720, 450)}};
    // The press at y = 700 catches "left" and "upperRight". "lowerRight" starts on the same line x
    // = 720 and overlaps "left" in height, so it moves by the same 40 points. The outer ends stay
    // at 1440.
    const auto after = dragged(zones, {720, 700}, {760, 700});
    EXPECT_EQ(rectOf(after, "left"), Rect(0, 0, 760, 900));
    EXPECT_EQ(rectOf(after, "lowerRight"), Rect(760, 0, 680, 450));
    EXPECT_EQ(rectOf(after, "upperRight"), Rect(760, 450, 680, 450));
}

TEST(SharedEdgeResize, InAGridTheOtherRowKeepsItsRectangles) {
    const std::vector<Zone> grid{{"bl", "", Rect(0, 0, 720, 450)},
                                 {"br", "", Rect(720, 0, 720, 450)},
                                 {"tl", "", Rect(0, 450, 720, 450)},
                                 {"tr", "", Rect(720, 450, 720, 450)}};
    // The lower row lies on the same line x = 720, but it only touches the upper pair at y = 450.
    // Touching is not overlapping, so "bl" and "br" stay while the upper edge moves 40 points
    // left.
    const auto after = dragged(grid, {720, 700}, {680, 700});
    EXPECT_EQ(rectOf(after, "tl"), Rect(0, 450, 680, 450));
    EXPECT_EQ(rectOf(after, "tr"), Rect(680, 450, 760, 450));
    EXPECT_EQ(rectOf(after, "bl"), grid[0].rect);
    EXPECT_EQ(rectOf(after, "br"), grid[1].rect);
    // Along y the same rule: the upper row's bottom and the lower row's top move.
    const auto rows = dragged(grid, {300, 450}, {300, 500});
    EXPECT_EQ(rectOf(rows, "bl"), Rect(0, 0, 720, 500));
    EXPECT_EQ(rectOf(rows, "tl"), Rect(0, 500, 720, 400));
    EXPECT_EQ(rectOf(rows, "br"), grid[1].rect);  // it overlaps neither zone of the pair horizontally
}

// Both zones are 720 wide and must keep 120, so the shift is held between -600 and 600 and the
// edge between 120 and 1320.
TEST(SharedEdgeResize, MovedZonesStopAtTheMinimumLength) {
    const std::vector<Zone> zones{{"a", "", Rect(0, 0, 720, 900)}, {"b", "", Rect(720, 0, 720, 900)}};
    struct Case {
        double toX;
        double edgeX;
    };
    // A drag to 2000 asks for 1280 points, gets 600 and ends at 1320. A drag to 730.5 is within
    // the limits, and the right side of "a" is rounded up to 731.
    const Case cases[] = {{2000, 1320}, {1330, 1320}, {-500, 120}, {110, 120}, {730.5, 731}};
    for (const auto& c : cases) {
        const auto after = dragged(zones, {720, 450}, {c.toX, 450});
        EXPECT_EQ(rectOf(after, "a").maxX(), c.edgeX) << "to " << c.toX;
        EXPECT_GE(rectOf(after, "b").width(), 120) << "to " << c.toX;
        EXPECT_GE(rectOf(after, "a").width(), 120) << "to " << c.toX;
    }
}

TEST(SharedEdgeResize, AFractionalStepRoundsBothSidesOutward) {
    const std::vector<Zone> zones{{"a", "", Rect(0, 0, 720, 900)}, {"b", "", Rect(725, 0, 715, 900)}};
    // The press is in the middle of the gap from 720 to 725. The right side of "a" goes to 730.5
    // and up to 731, the left side of "b" to 735.5 and down to 735, so the gap shrinks from 5
    // points to 4.
    const auto after = dragged(zones, {722.5, 450}, {733, 450});  // 10.5 points
    EXPECT_EQ(rectOf(after, "a"), Rect(0, 0, 731, 900));
    EXPECT_EQ(rectOf(after, "b"), Rect(735, 0, 705, 900));
}

TEST(SharedEdgeResize, AZoneAlreadyTooNarrowIsWidenedAtTheFirstStepOrTheEdgeStopsAtTheUpperBound) {
    const std::vector<Zone> roomy{{"a", "", Rect(0, 0, 100, 900)}, {"b", "", Rect(100, 0, 1340, 900)}};
    // The pointer does not move, but "a" is 20 points short of 120, so the lowest allowed shift is
    // +20 and the step applies it.
    EXPECT_EQ(rectOf(dragged(roomy, {100, 450}, {100, 450}), "a"), Rect(0, 0, 120, 900));
    // Neither side has room: the edge goes to the upper bound (b's width - 120 = -20).
    const std::vector<Zone> cramped{{"a", "", Rect(0, 0, 100, 900)}, {"b", "", Rect(100, 0, 100, 900)}};
    // The lower bound is +20 and the upper bound -20. The upper one wins, so "a" shrinks to 80 and
    // "b" gets its 120.
    EXPECT_EQ(rectOf(dragged(cramped, {100, 450}, {100, 450}), "a"), Rect(0, 0, 80, 900));
}

// Steps do not add up. The second one goes to 810, which is 90 points from the press, where adding
// 80 and 90 would have given 890. Rounding and clamping therefore cannot build up during a drag.
TEST(SharedEdgeResize, EveryStepStartsFromThePressSoReturningRestoresTheZones) {
    const std::vector<Zone> zones{{"a", "", Rect(0, 0, 720, 900)}, {"b", "", Rect(720, 0, 720, 900)}};
    auto core = editorShowing(zones);
    ASSERT_TRUE(core.beginSharedResize({720, 450}));
    ASSERT_TRUE(core.performSharedResize({800, 450}));
    ASSERT_TRUE(core.performSharedResize({810, 450}));
    EXPECT_EQ(rectOf(core.editingZones(), "a"), Rect(0, 0, 810, 900));
    ASSERT_TRUE(core.performSharedResize({720, 450}));
    EXPECT_EQ(core.editingZones(), zones);
}

// The first session ends without a step and the second after one, so the test covers both a commit
// that changes nothing and one that does.
TEST(SharedEdgeResizePanel, ReleaseReportsTheZonesAtThePressAndNowAndResetsTheCursor) {
    const std::vector<Zone> zones{{"a", "", Rect(0, 0, 720, 900)}, {"b", "", Rect(720, 0, 720, 900)}};
    HeadlessSnapHUDPanel panel;
    std::vector<std::vector<Zone>> steps;
    std::vector<std::pair<std::vector<Zone>, std::vector<Zone>>> commits;
    panel.callbacks.onSharedResize = [&](const std::vector<Zone>& z) { steps.push_back(z); };
    panel.callbacks.onSharedResizeCommit = [&](const auto& before, const auto& after) {
        commits.emplace_back(before, after);
    };
    panel.show(editingModel(zones));

    // The point is 2 points from the edge at 720, within reach, so hovering alone changes the
    // cursor. At x = 300 it goes back to the arrow.
    EXPECT_TRUE(panel.updateSharedResizeHover({722, 450}));
    EXPECT_EQ(panel.core().cursor(), Cursor::resizeLeftRight);
    EXPECT_FALSE(panel.updateSharedResizeHover({300, 450}));
    EXPECT_EQ(panel.core().cursor(), Cursor::arrow);

    ASSERT_TRUE(panel.beginSharedResize({720, 450}));
    EXPECT_FALSE(panel.beginSharedResize({720, 450}));  // one session at a time
    // A release without any step still reports a commit, with the same zones before and after.
    EXPECT_TRUE(panel.endSharedResize());
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].first, zones);
    EXPECT_EQ(commits[0].second, zones);
    // The session is over, so a second release returns false and must not add a commit.
    EXPECT_FALSE(panel.endSharedResize());

    ASSERT_TRUE(panel.beginSharedResize({720, 450}));
    ASSERT_TRUE(panel.performSharedResize({700, 450}));
    // One step gives one callback. The press and release above gave none.
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(rectOf(steps[0], "a"), Rect(0, 0, 700, 900));
    ASSERT_TRUE(panel.endSharedResize());
    EXPECT_EQ(commits[1].first, zones);
    EXPECT_EQ(commits[1].second, steps[0]);
    // The pointer was released at x = 700, right where the edge now lies, yet the cursor is the
    // arrow until the next hover.
    EXPECT_EQ(panel.core().cursor(), Cursor::arrow);
}

// The counter runs through the whole test, so the final check covers both ways of losing the
// session as well as the refused calls at the end.
TEST(SharedEdgeResizePanel, HidingOrLeavingTheEditorDropsTheSessionWithoutACommit) {
    const std::vector<Zone> zones{{"a", "", Rect(0, 0, 720, 900)}, {"b", "", Rect(720, 0, 720, 900)}};
    HeadlessSnapHUDPanel panel;
    int commits = 0;
    panel.callbacks.onSharedResizeCommit = [&](const auto&, const auto&) { ++commits; };

    panel.show(editingModel(zones));
    ASSERT_TRUE(panel.beginSharedResize({720, 450}));
    panel.hide();
    EXPECT_FALSE(panel.isSharedResizeActive());
    EXPECT_EQ(panel.core().cursor(), Cursor::arrow);

    // Showing the editor again after a hide allows a new press, so the dropped session leaves
    // nothing behind that blocks it.
    panel.show(editingModel(zones));
    ASSERT_TRUE(panel.beginSharedResize({720, 450}));
    // The message keeps the same zones and changes only the mode. The refusals below therefore
    // come from the mode and not from a missing edge.
    HUDRenderModel message = editingModel(zones);
    message.presentationMode = HUDRenderModel::PresentationMode::drag;
    panel.show(message);
    EXPECT_FALSE(panel.isSharedResizeActive());
    // Outside the editing mode nothing starts or moves.
    EXPECT_FALSE(panel.beginSharedResize({720, 450}));
    EXPECT_FALSE(panel.updateSharedResizeHover({720, 450}));
    EXPECT_FALSE(panel.performSharedResize({750, 450}));
    EXPECT_FALSE(panel.endSharedResize());
    EXPECT_EQ(commits, 0);
}

// Hiding ends a resize session but not the editing mode, so isPresentingEditing() tells which mode
// was shown last and not whether the panel is visible.
TEST(SnapHUDPanelState, EditingModeOutlivesHideUntilADragModelIsShown) {
    HeadlessSnapHUDPanel panel;
    EXPECT_FALSE(panel.isPresentingEditing());
    panel.show(editingModel({}));
    panel.hide();
    EXPECT_TRUE(panel.isPresentingEditing());
    // Only the mode and the line differ from the editing model. Showing it both ends the editing
    // mode and puts the line into the core.
    HUDRenderModel message = editingModel({});
    message.presentationMode = HUDRenderModel::PresentationMode::drag;
    message.instructionText = "line";
    panel.show(message);
    EXPECT_FALSE(panel.isPresentingEditing());
    EXPECT_EQ(panel.core().instructionText(), "line");
}

}  // namespace
