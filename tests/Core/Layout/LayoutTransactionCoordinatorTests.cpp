// The transaction planner: split geometry and the split, swap, merge, zone replacement and resize plans.
#include <gtest/gtest.h>

#include "Core/Layout/LayoutTransactionCoordinator.hpp"

using namespace quenvale;
using platform::Rect;

namespace {

using Zone = LayoutEngine::Zone;
using Style = WindowResizeCommand::AnimationStyle;
using Direction = LayoutTransactionSplitDirection;
using ErrorKind = LayoutTransactionError::Kind;

// The key stored in assignments. It is passed to the planner separately from the screen object
// that supplies the geometry.
const ScreenID plannedScreen("screen-1");
const WindowID w1 = WindowID::cgWindowID(1), w2 = WindowID::cgWindowID(2), w3 = WindowID::cgWindowID(3);

// Window rectangles 10 points inside their zone, so a test sees which zone a command targets.
Rect windowRectIn(const Rect& zone) {
    return zone.insetBy(10, 10);
}

// Gives each test a fresh planner, screen and set of columns, with shortcuts for planning an
// intent and for catching its error.
class Planner : public ::testing::Test {
  protected:
    // The planner receives its zone-to-window calculation as a function. This one ignores the
    // other zones and the screen, so expected rectangles follow from the target zone alone.
    LayoutTransactionCoordinator planner{[](const Zone& zone, const std::vector<Zone>&,
                                            const platform::Screen&) { return windowRectIn(zone.rect); }};
    platform::Screen screen{1, "Screen", Rect(0, 0, 1500, 900), Rect(0, 0, 1500, 875), 1};
    // Three columns of 500 x 800.
    std::vector<Zone> columns{{"left", "L", Rect(0, 0, 495, 800)},
                              {"center", "C", Rect(500, 0, 495, 800)},
                              {"right", "R", Rect(1000, 0, 495, 800)}};

    // Fixes the screen so that tests vary only the intent, zones and assignments. Preset zones are
    // absent by default, which is itself a case the planner must refuse.
    LayoutTransactionResult plan(const LayoutMutationIntent& intent, const std::vector<Zone>& zones,
                                 const std::vector<WindowAssignment>& assignments,
                                 const std::optional<std::vector<Zone>>& presetZones = std::nullopt) {
        return planner.prepareTransaction(intent, plannedScreen, screen, zones, assignments, presetZones);
    }
    // Returns the kind of planning error and, on request, the id it concerns. An exception of
    // another type is not caught here and fails the test.
    ErrorKind failure(const LayoutMutationIntent& intent, const std::vector<Zone>& zones,
                      const std::vector<WindowAssignment>& assignments, std::string* detail = nullptr) {
        try {
            plan(intent, zones, assignments);
        } catch (const LayoutTransactionError& error) {
            // An error names either a window or a zone. The window is preferred when present, so
            // one string serves both kinds.
            if (detail) {
                *detail = error.windowID() ? error.windowID()->canonicalValue() : error.zoneID();
            }
            return error.kind();
        }
        // The failure is recorded before the return, so the placeholder kind below cannot make a
        // test pass, even one that expects that very kind.
        ADD_FAILURE() << "no error";
        return ErrorKind::presetZonesUnavailable;
    }
    const Zone& zone(const std::vector<Zone>& zones, const std::string& id) {
        for (const auto& z : zones) {
            if (z.id == id) return z;
        }
        throw std::out_of_range(id);
    }
};

TEST_F(Planner, SplittingGivesWholePointHalvesWithAGapAndAMinimumSide) {
    struct Case {
        Rect zone;
        Direction direction;
        Zone first;
        Zone second;
    };
    // Y grows upwards, so a horizontal split puts the first half at the higher y. Of 800 points,
    // 795 are shared: 397 below, then from 402 up to 800 above. In the last case the height from
    // 20.25 to 420.25 becomes 20 to 421, hence 401.
    const std::vector<Case> cases{
        {Rect(0, 0, 1000, 800),
         Direction::vertical,
         {"z-left", "Gauche", Rect(0, 0, 497, 800)},
         {"z-right", "Droite", Rect(502, 0, 498, 800)}},
        {Rect(0, 0, 1000, 800),
         Direction::horizontal,
         {"z-top", "Haut", Rect(0, 402, 1000, 398)},
         {"z-bottom", "Bas", Rect(0, 0, 1000, 397)}},
        // Too small for two halves: both 120 points, the second reaching past the zone.
        {Rect(100, 0, 200, 300),
         Direction::vertical,
         {"z-left", "Gauche", Rect(100, 0, 120, 300)},
         {"z-right", "Droite", Rect(225, 0, 120, 300)}},
        {Rect(10.5, 20.25, 301, 400),
         Direction::vertical,
         {"z-left", "Gauche", Rect(10, 20, 149, 401)},
         {"z-right", "Droite", Rect(164, 20, 148, 401)}},
    };
    for (const auto& c : cases) {
        // This function computes halves even for a zone that is too small. The refusal comes from
        // canSplit and from planning, so a direct caller must check first.
        const auto [first, second] = LayoutTransactionCoordinator::split(Zone{"z", "Z", c.zone}, c.direction);
        EXPECT_EQ(first, c.first) << platform::toString(c.zone);
        EXPECT_EQ(second, c.second) << platform::toString(c.zone);
    }
}

TEST_F(Planner, ASplitKeepsTheResidentFirstAndMovesTheIncomingWindowIntoTheSecondHalf) {
    const auto result =
        plan(LayoutMutationIntent::split("center", Direction::vertical, w2), columns,
             {{w1, plannedScreen, "center"}, {w2, plannedScreen, "left"}, {w3, plannedScreen, "right"}});

    std::vector<std::string> ids;
    for (const auto& z : result.zones) ids.push_back(z.id);
    // The halves take the place of the split zone, so the order of the other zones is undisturbed.
    EXPECT_EQ(ids, (std::vector<std::string>{"left", "center-left", "center-right", "right"}));
    // Assignments that are not involved come first, then the resident, then the incoming window.
    // The incoming window's old entry for the left column is gone, which leaves that column empty
    // and the window assigned once.
    EXPECT_EQ(result.assignments, (std::vector<WindowAssignment>{{w3, plannedScreen, "right"},
                                                                 {w1, plannedScreen, "center-left"},
                                                                 {w2, plannedScreen, "center-right"}}));
    // The resident is resized at once, while the incoming window gets the animated style. The
    // resident's command comes first.
    EXPECT_EQ(result.commands,
              (std::vector<WindowResizeCommand>{
                  {w1, windowRectIn(zone(result.zones, "center-left").rect), Style::instant},
                  {w2, windowRectIn(zone(result.zones, "center-right").rect), Style::premium}}));
}

TEST_F(Planner, SplitEdgeCases) {
    // An empty zone without incoming window: only the zones change.
    auto result = plan(LayoutMutationIntent::split("left", Direction::horizontal), columns,
                       {{w1, plannedScreen, "right"}});
    EXPECT_EQ(result.zones.size(), 4u);
    // The window in the right column keeps its entry and gets no command, because its zone did not
    // change.
    EXPECT_EQ(result.assignments, (std::vector<WindowAssignment>{{w1, plannedScreen, "right"}}));
    EXPECT_TRUE(result.commands.empty());

    // The incoming window is the resident: it keeps the first half, the second stays empty.
    result = plan(LayoutMutationIntent::split("left", Direction::horizontal, w1), columns,
                  {{w1, plannedScreen, "left"}});
    // Treating the window as both resident and incoming would assign it to two halves. It keeps
    // the first half only and moves in the resident's instant style.
    EXPECT_EQ(result.assignments, (std::vector<WindowAssignment>{{w1, plannedScreen, "left-top"}}));
    ASSERT_EQ(result.commands.size(), 1u);
    EXPECT_EQ(result.commands[0].animationStyle, Style::instant);

    std::string detail;
    EXPECT_EQ(failure(LayoutMutationIntent::split("nowhere", Direction::vertical), columns, {}, &detail),
              ErrorKind::zoneNotFound);
    // For an unknown zone the error carries the id that was asked for.
    EXPECT_EQ(detail, "nowhere");
}

// Each half must hold a window of at least 180 x 120 (here 10 points inside the half); a smaller one would
// no longer be laid out, so the split is refused and nothing changes.
TEST_F(Planner, ASplitLeavingAWindowBelowTheEligibleMinimumIsRefused) {
    struct Case {
        Rect zone;
        Direction direction;
        bool refused;
    };
    const Case cases[]{
        {Rect(0, 0, 405, 800), Direction::vertical, false},     // halves 200 and 200: windows 180 wide
        {Rect(0, 0, 404, 800), Direction::vertical, true},      // halves 199 and 200: a window 179 wide
        {Rect(0, 0, 300, 800), Direction::vertical, true},      // both windows too narrow
        {Rect(0, 0, 1000, 285), Direction::horizontal, false},  // halves 140 and 140: windows 120 high
        {Rect(0, 0, 1000, 284), Direction::horizontal, true},   // a window 119 high
        {Rect(0, 0, 200, 200), Direction::horizontal, true},    // halves of 120 reaching past the zone
    };
    for (const auto& c : cases) {
        // The second zone is a bystander. It brings the count to three after a successful split.
        const std::vector<Zone> zones{{"z", "Z", c.zone}, {"other", "O", Rect(1200, 0, 300, 800)}};
        const std::vector<WindowAssignment> assignments{{w1, plannedScreen, "z"}};
        const auto intent = LayoutMutationIntent::split("z", c.direction, w2);
        // The question asked beforehand and the plan itself are checked on the same zone, so the
        // two cannot drift apart unnoticed. One half that is too small is enough to refuse.
        EXPECT_EQ(planner.canSplit(zones[0], c.direction, zones, screen), !c.refused)
            << platform::toString(c.zone);
        if (c.refused) {
            std::string detail;
            EXPECT_EQ(failure(intent, zones, assignments, &detail), ErrorKind::splitTooSmall)
                << platform::toString(c.zone);
            EXPECT_EQ(detail, "z");
        } else {
            EXPECT_EQ(plan(intent, zones, assignments).zones.size(), 3u) << platform::toString(c.zone);
        }
    }
}

// The zones are returned untouched and only the two entries change, listed after the bystander in
// the order the intent names them. Neither window is animated.
TEST_F(Planner, ASwapExchangesZonesAndMovesBothWindowsAtOnce) {
    const auto result =
        plan(LayoutMutationIntent::swap(w1, w3), columns,
             {{w1, plannedScreen, "left"}, {w2, plannedScreen, "center"}, {w3, plannedScreen, "right"}});
    EXPECT_EQ(result.zones, columns);
    EXPECT_EQ(result.assignments,
              (std::vector<WindowAssignment>{
                  {w2, plannedScreen, "center"}, {w1, plannedScreen, "right"}, {w3, plannedScreen, "left"}}));
    EXPECT_EQ(result.commands,
              (std::vector<WindowResizeCommand>{{w1, windowRectIn(columns[2].rect), Style::instant},
                                                {w3, windowRectIn(columns[0].rect), Style::instant}}));
}

TEST_F(Planner, SwapRefusals) {
    const std::vector<WindowAssignment> assigned{{w1, plannedScreen, "left"}, {w2, plannedScreen, "gone"}};
    const auto same = plan(LayoutMutationIntent::swap(w1, w1), columns, assigned);
    // The second window's assignment to a zone that no longer exists does not disturb this case,
    // and the assignments come back in their original order.
    EXPECT_EQ(same, (LayoutTransactionResult{columns, assigned, {}})) << "a window swapped with itself stays";

    struct Case {
        LayoutMutationIntent intent;
        ErrorKind kind;
        std::string detail;
    };
    // The first case shows that the assignment is looked up before the same-window shortcut: a
    // window without a zone cannot be swapped even with itself. The last one has both assignments,
    // but one of them points to a zone absent from the list.
    const std::vector<Case> cases{
        {LayoutMutationIntent::swap(w3, w3), ErrorKind::assignmentNotFound, "window-3"},
        {LayoutMutationIntent::swap(w1, w3), ErrorKind::assignmentNotFound, "window-3"},
        {LayoutMutationIntent::swap(w3, w1), ErrorKind::assignmentNotFound, "window-3"},
        {LayoutMutationIntent::swap(w1, w2), ErrorKind::zoneNotFound, "gone"},
    };
    for (const auto& c : cases) {
        std::string detail;
        EXPECT_EQ(failure(c.intent, columns, assigned, &detail), c.kind) << c.detail;
        EXPECT_EQ(detail, c.detail);
    }
}

TEST_F(Planner, AMergeKeepsZoneBsWindowAndMovesZoneAsWindowToTheNearestFreeZone) {
    // Left column split in two; the right half of the screen split in two as well.
    const std::vector<Zone> zones{{"a", "", Rect(0, 400, 495, 400)},
                                  {"b", "", Rect(0, 0, 495, 395)},
                                  {"far", "", Rect(1000, 0, 495, 800)},
                                  {"near", "", Rect(500, 0, 495, 800)}};
    auto result = plan(LayoutMutationIntent::merge("a", "b"), zones,
                       {{w1, plannedScreen, "a"}, {w2, plannedScreen, "b"}});
    // The expected zones and the merged id are taken from the engine, so this test follows the
    // engine's naming and checks only what the planner adds to it.
    const auto merged = LayoutEngine::mergeSelectedZones(zones, {"a", "b"});
    ASSERT_TRUE(merged);
    EXPECT_EQ(result.zones, merged->zones);
    // The displaced window goes to the adjacent column although the farther free zone comes
    // earlier in the list, so distance decides and not list order.
    EXPECT_EQ(result.assignments, (std::vector<WindowAssignment>{{w2, plannedScreen, merged->mergedZoneID},
                                                                 {w1, plannedScreen, "near"}}));
    ASSERT_EQ(result.commands.size(), 2u);
    EXPECT_EQ(result.commands[0],
              (WindowResizeCommand{w2, windowRectIn(zone(result.zones, merged->mergedZoneID).rect),
                                   Style::instant}));
    EXPECT_EQ(result.commands[1], (WindowResizeCommand{w1, windowRectIn(zones[3].rect), Style::instant}));

    // Every other zone taken: zone A's window ends without zone and without move.
    result = plan(LayoutMutationIntent::merge("a", "b"), zones,
                  {{w1, plannedScreen, "a"},
                   {w2, plannedScreen, "b"},
                   {w3, plannedScreen, "near"},
                   {WindowID::cgWindowID(4), plannedScreen, "far"}});
    // The one remaining command resizes the window that stays in the merged zone.
    EXPECT_EQ(result.commands.size(), 1u);
    for (const auto& a : result.assignments) EXPECT_NE(a.windowID, w1);

    // Two empty zones: the engine's zones, the other assignments, no move.
    result = plan(LayoutMutationIntent::merge("a", "b"), zones, {{w3, plannedScreen, "far"}});
    // With no window in either zone there is nothing to move, and the bystander keeps its entry.
    EXPECT_EQ(result.assignments, (std::vector<WindowAssignment>{{w3, plannedScreen, "far"}}));
    EXPECT_TRUE(result.commands.empty());
}

TEST_F(Planner, MergeRefusals) {
    // Both zones exist, but the centre column lies between them. The two cases below show that an
    // unknown id is reported whichever side of the merge it is on.
    EXPECT_EQ(failure(LayoutMutationIntent::merge("left", "right"), columns, {}),
              ErrorKind::mergeNotPossible);
    EXPECT_EQ(failure(LayoutMutationIntent::merge("left", "gone"), columns, {}), ErrorKind::zoneNotFound);
    EXPECT_EQ(failure(LayoutMutationIntent::merge("gone", "left"), columns, {}), ErrorKind::zoneNotFound);
}

TEST_F(Planner, APresetWithoutZonesCannotBePlanned) {
    for (const auto& intent :
         {LayoutMutationIntent::applyPreset(LayoutEngine::LayoutPreset::grid2x2),
          LayoutMutationIntent::applyPresetWithPrimary(LayoutEngine::LayoutPreset::grid2x2, w1)}) {
        // The planner does not work out a preset's zones itself; the caller must supply them along
        // with the intent.
        EXPECT_EQ(failure(intent, columns, {}), ErrorKind::presetZonesUnavailable);
        // The same intents pass once zones are supplied, even when no window is assigned,
        // including the one named as primary.
        EXPECT_NO_THROW(plan(intent, columns, {}, columns));
    }
}

TEST_F(Planner, ReplacementPairsWindowsByThePositionOfTheirZoneInReadingOrder) {
    // Listed right to left on purpose: pairing follows position on the screen, while the result
    // keeps the order received.
    const std::vector<Zone> targets{{"t-right", "", Rect(750, 0, 745, 800)},
                                    {"t-left", "", Rect(0, 0, 745, 800)}};
    // The first current zone is empty; the window of the second goes to the second target, the third's is
    // dropped.
    const auto result =
        plan(LayoutMutationIntent::replaceZones(targets), columns,
             {{w3, plannedScreen, "right"}, {w2, plannedScreen, "center"}, {w2, plannedScreen, "left"}});
    EXPECT_EQ(result.zones, targets) << "the targets as received";
    // The second window is listed twice, and its first entry, the centre column, is the one that
    // counts. The left column therefore counts as empty but still uses up the first position, so
    // the window lands in the second target rather than moving up to the left one.
    EXPECT_EQ(result.assignments, (std::vector<WindowAssignment>{{w2, plannedScreen, "t-right"}}));
    EXPECT_EQ(result.commands,
              (std::vector<WindowResizeCommand>{{w2, windowRectIn(targets[0].rect), Style::instant}}));

    // Without windows the new zones are still adopted, with no assignment and no command.
    const auto none = plan(LayoutMutationIntent::replaceZones(targets), columns, {});
    EXPECT_EQ(none, (LayoutTransactionResult{targets, {}, {}}));
}

TEST_F(Planner, AResizeMovesOnlyWindowsWhoseRectangleChangesAndPairsRenamedZones) {
    // One zone keeps its id and rectangle, one keeps its id but shrinks, and one has a new id. The
    // centre column is the only current zone without a namesake, so it pairs with the new one.
    const std::vector<Zone> targets{{"left", "L", Rect(0, 0, 495, 800)},
                                    {"wide", "W", Rect(500, 0, 995, 400)},
                                    {"right", "R", Rect(1200, 0, 295, 800)}};
    const auto result = plan(LayoutMutationIntent::resizeZones(targets), columns,
                             {{w1, plannedScreen, "left"},
                              {w2, plannedScreen, "center"},
                              {w3, plannedScreen, "right"},
                              {w1, plannedScreen, "right"}});
    EXPECT_EQ(result.zones, targets);
    // The first window's second entry, for the right column, is ignored, so it neither holds two
    // zones nor displaces the third window.
    EXPECT_EQ(result.assignments,
              (std::vector<WindowAssignment>{
                  {w1, plannedScreen, "left"}, {w2, plannedScreen, "wide"}, {w3, plannedScreen, "right"}}));
    // The first window's rectangle is the same before and after, so it gets no command. A resize
    // animates the windows it does move.
    EXPECT_EQ(result.commands,
              (std::vector<WindowResizeCommand>{{w2, windowRectIn(targets[1].rect), Style::premium},
                                                {w3, windowRectIn(targets[2].rect), Style::premium}}));

    // Fewer target zones than unmatched current ones: the last window loses its zone.
    const std::vector<Zone> fewer{{"one", "", Rect(0, 0, 700, 800)}, {"two", "", Rect(705, 0, 700, 800)}};
    const auto shrunk =
        plan(LayoutMutationIntent::resizeZones(fewer), columns,
             {{w1, plannedScreen, "left"}, {w2, plannedScreen, "center"}, {w3, plannedScreen, "right"}});
    // No id matches, so the columns pair with the targets from left to right, and the right column
    // finds no partner.
    EXPECT_EQ(shrunk.assignments,
              (std::vector<WindowAssignment>{{w1, plannedScreen, "one"}, {w2, plannedScreen, "two"}}));
}

TEST_F(Planner, ResizeMappingKeepsSameIdsAndPairsTheRestInReadingOrder) {
    // The lists deliberately disagree with reading order: in the targets the lower zone comes
    // before the higher one, so pairing by list position would give the wrong result.
    const std::vector<Zone> current{{"top", "", Rect(0, 400, 100, 400)},
                                    {"keep", "", Rect(100, 0, 100, 800)},
                                    {"bottom", "", Rect(0, 0, 100, 395)}};
    const std::vector<Zone> target{{"low", "", Rect(0, 0, 100, 300)},
                                   {"keep", "", Rect(120, 0, 100, 800)},
                                   {"high", "", Rect(0, 305, 100, 495)}};
    // Maps current ids to target ids. The shared id is matched first, although that zone moved 20
    // points. The higher of the remaining zones then pairs with the higher target and the lower
    // with the lower.
    EXPECT_EQ(LayoutTransactionCoordinator::resizeZoneIDMapping(current, target),
              (std::map<std::string, std::string>{{"keep", "keep"}, {"top", "high"}, {"bottom", "low"}}));
}

TEST(PlannerVocabulary, AnimationStylesReadAndWriteTheirRawValues) {
    // The round trip shows only that reading and writing agree with each other.
    for (auto style : {Style::premium, Style::instant}) {
        EXPECT_EQ(WindowResizeCommand::animationStyleFromRawValue(WindowResizeCommand::rawValue(style)),
                  style);
    }
    // Fixing the text itself catches a renaming that the round trip would let through.
    EXPECT_EQ(WindowResizeCommand::rawValue(Style::premium), "premium");
    // Text that is not recognised yields no value instead of falling back to a default style.
    EXPECT_EQ(WindowResizeCommand::animationStyleFromRawValue("Instant"), std::nullopt);
}

}  // namespace
