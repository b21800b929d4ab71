// Spreading visible windows over a preset on the simulated desktop: offering order, the primary zone,
// the assignment plan and the commands.
#include <gtest/gtest.h>

#include "Core/Layout/LayoutTransactionOrchestratorFixture.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

namespace layout_transaction_orchestrator_distribution_tests {

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;

namespace {

using Zone = LayoutEngine::Zone;
using Preset = LayoutEngine::LayoutPreset;
using O = LayoutTransactionOrchestrator;

// Screen key and window ids for the tests that call the plan and command functions directly. They
// have no window behind them, so nothing on the simulated desktop can influence those results.
const ScreenID kScreen("display:U1|Studio|1|space:A");
const WindowID A = WindowID::cgWindowID(1), B = WindowID::cgWindowID(2), C = WindowID::cgWindowID(3);

// Shortens the tables below: an assignment on kScreen, the same key that is passed to the plan, so
// the expected and planned assignments can be compared as whole values.
WindowAssignment at(const WindowID& id, std::string zoneID) {
    return {id, kScreen, std::move(zoneID)};
}

// Two styles of test share this fixture. Some put windows on the simulated desktop and go through
// distribute() or executeTransaction(); the others hand made-up zones and ids to the static plan
// functions and need no window at all.
class OrchestratorDistribution : public OrchestratorTest {
  protected:
    // Prepares a distribution from the zones the engine holds for the screen at the time of the
    // call, which stand for the layout being left. An empty result means that no plan was made, so
    // callers assert it before they read it.
    std::optional<LayoutTransactionResult> distribute(Preset preset,
                                                      std::optional<WindowID> primary = std::nullopt) {
        auto& o = orchestrator();
        return o.prepareVisibleWindowPresetDistribution(preset, screenKey(), screen(),
                                                        o.layoutEngine().zones(screen()), primary);
    }
    // Drops the order of the assignments, for tests where just the pairing matters. If a window
    // were listed twice, the later zone would replace the earlier one here, so a test for
    // duplicates has to look at the assignments themselves.
    std::map<WindowID, std::string> zonesOf(const LayoutTransactionResult& r) {
        std::map<WindowID, std::string> zones;
        for (const auto& a : r.assignments) zones[a.windowID] = a.zoneID;
        return zones;
    }
    // Works out the expected frame from the preset's own zones, so it is valid whether or not the
    // preset has been applied. The engine's snapping is used for the zone together with its whole
    // list, which keeps the tests free of hard-coded gaps.
    Rect presetTarget(Preset preset, const std::string& zoneID) {
        const auto zones = LayoutEngine::zones(preset, screen());
        for (const auto& z : zones) {
            if (z.id == zoneID) return orchestrator().layoutEngine().snappedWindowRect(z, zones, screen());
        }
        // The failure is not fatal: the caller goes on and compares with an empty rectangle, so
        // the message with the missing id is the one to read first.
        ADD_FAILURE() << "no zone " << zoneID;
        return {};
    }
};

}  // namespace

// The focused window's y of 300 lies between the other two (50 and 500), so position alone would
// not offer it first. Three different applications keep the rule of one window per application out
// of the result.
TEST_F(OrchestratorDistribution, TheFocusedWindowTakesTheLargestZoneAndOthersFillTheRestInZoneOrder) {
    const WindowId high = window(app("Alpha"), Rect(100, 500, 400, 300));
    const WindowId low = window(app("Beta"), Rect(900, 50, 400, 300));
    const WindowId focused = window(app("Gamma"), Rect(600, 300, 400, 300));
    sim.desktop.focus(focused);
    sim.settle();

    const auto result = distribute(Preset::mainStackRight);

    ASSERT_TRUE(result);
    EXPECT_EQ(result->zones, LayoutEngine::zones(Preset::mainStackRight, screen()));
    // Offering order: focused, then by position (lowest first); zones: main, then bottom before top.
    EXPECT_EQ(result->assignments,
              (std::vector{WindowAssignment{windowID(focused), screenKey(), "preset-main"},
                           WindowAssignment{windowID(low), screenKey(), "preset-bottom"},
                           WindowAssignment{windowID(high), screenKey(), "preset-top"}}));
    // Fatal, since the next check indexes into the commands. The first command has to belong to
    // the first assignment, the focused window in the main zone.
    ASSERT_EQ(result->commands.size(), 3u);
    EXPECT_EQ(result->commands[0],
              (WindowResizeCommand{windowID(focused), presetTarget(Preset::mainStackRight, "preset-main"),
                                   WindowResizeCommand::AnimationStyle::instant}));
}

// Two zones for three windows. By position the second Alpha window (y 50) would come before Beta
// (y 500), but Alpha already has its focused window in the plan, so Beta takes the other zone.
TEST_F(OrchestratorDistribution, EachApplicationGetsAZoneBeforeAnyGetsASecond) {
    const int32_t alpha = app("Alpha");
    const WindowId second = window(alpha, Rect(100, 50, 400, 300));
    const WindowId focused = window(alpha, Rect(100, 500, 400, 300));
    const WindowId beta = window(app("Beta"), Rect(900, 500, 400, 300));
    sim.desktop.focus(focused);
    sim.settle();

    const auto result = distribute(Preset::twoColumns);

    ASSERT_TRUE(result);
    // The expected ids are taken in offering order, main zone first, so the test does not depend
    // on which of the two columns that is.
    const auto zones = O::presetDistributionZones(LayoutEngine::zones(Preset::twoColumns, screen()));
    EXPECT_EQ(zonesOf(*result), (std::map<WindowID, std::string>{{windowID(focused), zones[0].id},
                                                                 {windowID(beta), zones[1].id}}));
    // A window left out of the plan must not be resized either; checking the assignments alone
    // would miss a stray command.
    for (const auto& command : result->commands) EXPECT_NE(command.windowID, windowID(second));
}

TEST_F(OrchestratorDistribution, AKeptZoneIdStaysWithItsWindowAndThePrimaryStillTakesTheLargestZone) {
    auto& o = orchestrator();
    // The layout being left has to be stored first: the nearest free zone is found from where a
    // window's old zone lay, and an old id the engine does not know would give no place to measure
    // from.
    o.layoutEngine().save(LayoutEngine::zones(Preset::threeColumns, screen()), screen());
    const int32_t pid = app("Alpha");
    const WindowId left = window(pid, Rect(100, 50, 400, 300));
    const WindowId right = window(app("Beta"), Rect(900, 50, 400, 300));
    // Records the zones without moving the windows. The three distributions below start from this
    // one setup; the placements are not set again between them.
    o.placements().place({windowID(left), screenKey(), "preset-left"},
                         WindowPlacementRecord::Placer::program);
    o.placements().place({windowID(right), screenKey(), "preset-right"},
                         WindowPlacementRecord::Placer::program);

    const auto kept = distribute(Preset::mainStackLeft);
    ASSERT_TRUE(kept);
    // mainStackLeft has no "preset-left"/"preset-right": each goes to the nearest free zone instead.
    EXPECT_EQ(zonesOf(*kept).at(windowID(right)), "preset-main");

    // Both ids exist in the two columns as well, so each window keeps its zone by id and distance
    // plays no part.
    const auto sameIDs = distribute(Preset::twoColumns);
    ASSERT_TRUE(sameIDs);
    EXPECT_EQ(zonesOf(*sameIDs), (std::map<WindowID, std::string>{{windowID(left), "preset-left"},
                                                                  {windowID(right), "preset-right"}}));

    // The recorded zone would otherwise decide where this window goes; naming it as primary
    // overrides that and gives it the main zone.
    const auto withPrimary = distribute(Preset::mainStackRight, windowID(right));
    ASSERT_TRUE(withPrimary);
    EXPECT_EQ(zonesOf(*withPrimary).at(windowID(right)), "preset-main");
}

// Tells two situations apart. While zones are recorded but none belongs to a visible window, no
// plan is made, although Alpha's window is there to be placed. Once no zone is recorded at all,
// the same window is distributed. The check is not in presetWindowAssignmentPlan, which simply
// ignores assignments of unlisted windows.
TEST_F(OrchestratorDistribution, NoPlanWhenEveryAssignedWindowHasGone) {
    auto& o = orchestrator();
    window(app("Alpha"), Rect(100, 50, 400, 300));
    // An id that none of this test's windows has, standing for a window that closed while its zone
    // was still recorded.
    o.placements().place({WindowID::cgWindowID(4242), screenKey(), "preset-left"},
                         WindowPlacementRecord::Placer::program);
    EXPECT_FALSE(distribute(Preset::twoColumns));
    o.placements().release(WindowID::cgWindowID(4242), WindowPlacementRecord::Release::replaced);
    EXPECT_TRUE(distribute(Preset::twoColumns));
}

// The same window is tried twice, and the recorded zone is the one thing that changes. Without it
// the window is no candidate and there is no plan; with it the window stays in the plan and keeps
// its zone by id.
TEST_F(OrchestratorDistribution, AWindowThatCannotBeMovedTakesPartOnlyWhenItHoldsAZone) {
    auto& o = orchestrator();
    const WindowId fixed = window(app("Alpha"), Rect(100, 50, 400, 300));
    SimDesktop::WindowFaults faults;
    faults.sizeSettable = false;
    sim.desktop.setFaults(fixed, faults);

    EXPECT_FALSE(distribute(Preset::twoColumns)) << "no candidate at all";

    o.placements().place({windowID(fixed), screenKey(), "preset-right"},
                         WindowPlacementRecord::Placer::program);
    const auto result = distribute(Preset::twoColumns);
    ASSERT_TRUE(result);
    EXPECT_EQ(zonesOf(*result), (std::map<WindowID, std::string>{{windowID(fixed), "preset-right"}}));
}

// Four applications with one window each, so the rule of one window per application holds nobody
// back. The shortage comes from the preset alone: two zones, hence two assignments and two
// commands for four windows.
TEST_F(OrchestratorDistribution, SurplusWindowsGetNoZoneAndNoCommand) {
    for (const auto& name : {"Alpha", "Beta", "Gamma", "Delta"}) window(app(name), Rect(100, 50, 400, 300));
    const auto result = distribute(Preset::twoColumns);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->assignments.size(), 2u);
    EXPECT_EQ(result->commands.size(), 2u);
}

// Calls the reordering directly with a fixed list. The frames are all equal, so the result can
// come just from the list order and the applications.
TEST_F(OrchestratorDistribution, OneWindowPerKnownApplicationLeadsThenTheRestInTheirOrder) {
    auto& o = orchestrator();
    const int32_t alpha = app("Alpha");
    const WindowId a1 = window(alpha, Rect(0, 0, 400, 300));
    const WindowId a2 = window(alpha, Rect(0, 0, 400, 300));
    const WindowId beta = window(app("Beta"), Rect(0, 0, 400, 300));
    const WindowId gamma = window(app("Gamma"), Rect(0, 0, 400, 300));
    // An application without a bundle identifier.
    SimDesktop::AppSetup anonymous;
    anonymous.name = "Anonymous";
    const WindowId unknown = window(sim.desktop.launch(anonymous), Rect(0, 0, 400, 300));
    // Builds the entry from the live window, because its application has to be found through the
    // element; the frame is the one given to every window above.
    const auto entry = [&](WindowId w) {
        return O::IdentifiedVisibleWindow{element(w), Rect(0, 0, 400, 300), windowID(w)};
    };

    // Beta and Gamma are listed after the unknown window and still pass it, since each is the
    // first window of a known application. What remains, a2 and then the unknown window, keeps its
    // listed order.
    const auto reordered = o.reorderVisibleWindowsForPresetDistribution(
        {entry(a1), entry(a2), entry(unknown), entry(beta), entry(gamma)});

    std::vector<WindowID> ids;
    for (const auto& w : reordered) ids.push_back(w.windowID);
    // A window without a bundle identifier is one of the rest: after Alpha's second window, as listed.
    EXPECT_EQ(ids,
              (std::vector{windowID(a1), windowID(beta), windowID(gamma), windowID(a2), windowID(unknown)}));
}

// The same ordering seen through a whole distribution. Four windows compete for three zones: a1
// and beta go ahead as the first of their applications, which leaves one zone, and a2 stands
// before the unknown window among the rest.
TEST_F(OrchestratorDistribution, WithTooFewZonesAKnownApplicationsSecondWindowGoesBeforeAnUnknownOne) {
    const int32_t alpha = app("Alpha");
    const WindowId a1 = window(alpha, Rect(0, 300, 300, 300));
    const WindowId a2 = window(alpha, Rect(350, 300, 300, 300));
    SimDesktop::AppSetup anonymous;
    anonymous.name = "Anonymous";
    const WindowId unknown = window(sim.desktop.launch(anonymous), Rect(700, 300, 300, 300));
    const WindowId beta = window(app("Beta"), Rect(1050, 300, 300, 300));
    sim.desktop.focus(a1);
    sim.settle();

    const auto result = distribute(Preset::threeColumns);
    ASSERT_TRUE(result);
    const auto zones = zonesOf(*result);
    // Checks just who got a zone. Which column each window lands in is not the point here and may
    // change without breaking this test.
    EXPECT_TRUE(zones.contains(windowID(a1)));
    EXPECT_TRUE(zones.contains(windowID(beta)));
    EXPECT_TRUE(zones.contains(windowID(a2)));
    EXPECT_FALSE(zones.contains(windowID(unknown)));
}

// The areas are 10000, 40000 and 40000, and the input lists the smallest first. Both large zones
// tie, and big-left wins because it comes earlier in the row, at x 0 against 300.
TEST_F(OrchestratorDistribution, TheLargestZoneComesFirstAndTheEarlierOfEqualOnesWins) {
    const std::vector<Zone> zones{{"small", "", Rect(600, 0, 100, 100)},
                                  {"big-right", "", Rect(300, 0.5, 200, 200)},
                                  {"big-left", "", Rect(0, 0, 200, 200)}};
    std::vector<std::string> ids;
    // The half point in big-right's y matters: compared strictly, small (y 0) would stand before
    // big-right (y 0.5) and the expected order would not come out.
    for (const auto& z : O::presetDistributionZones(zones)) ids.push_back(z.id);
    // Minimum y within 1 point: one row, left to right.
    EXPECT_EQ(ids, (std::vector<std::string>{"big-left", "big-right", "small"}));
    // An empty list gives an empty list back, so taking front() of the result needs a preset with
    // at least one zone.
    EXPECT_TRUE(O::presetDistributionZones({}).empty());
}

// Each case runs through the same stages: windows whose zone id survives, then windows whose old
// zone is gone, then free zones for the others in the given order, and last the primary. A primary
// that already has a zone trades with the main zone's holder; one without a zone pushes the holder
// out. Either step is given up when a window does not fit where it would go.
TEST_F(OrchestratorDistribution, ThePlanKeepsZoneIdsThenSeatsDisplacedWindowsNearestThenFills) {
    // In the first case A held old-right and C old-left. Measured between centres, C is 100 points
    // from main, while A is about 224 from side-right and 600 from main, so they take those two
    // zones. B keeps its id, and D goes without although it is first in the list.
    const std::vector<Zone> before{{"old-left", "", Rect(0, 0, 700, 800)},
                                   {"old-right", "", Rect(700, 0, 700, 800)}};
    // The filling order is main, the largest, then side-right and keep, from the lower y to the
    // higher. With nothing assigned before, A, B and C therefore land in main, side-right and
    // keep, which is the starting point of the cases with a primary.
    const std::vector<Zone> target{{"main", "", Rect(0, 0, 900, 800)},
                                   {"side-right", "", Rect(900, 0, 500, 400)},
                                   {"keep", "", Rect(900, 400, 500, 400)}};
    const WindowID D = WindowID::cgWindowID(4);
    struct Case {
        const char* name;
        // Assignments from before the preset. Their zone ids are looked up in target first and in
        // before second; an id found in neither, such as "nowhere", gives the window no
        // preference.
        std::vector<WindowAssignment> existing;
        // The windows that may take part, in offering order. An existing assignment whose window
        // is not listed here is ignored and its zone counts as free.
        std::vector<WindowID> ordered;
        std::optional<WindowID> primary;
        // Order counts. A primary that displaces the main zone's holder appears at the holder's
        // position: D stands first, where A would have been.
        std::vector<WindowAssignment> plan;
        // Which window can lie in which zone; every one in every zone when absent.
        std::function<bool(const WindowID&, const Zone&)> fits{};
    } cases[] = {
        {"a surviving zone id is kept, displaced windows go nearest, the rest fill in order",
         {at(A, "old-right"), at(B, "keep"), at(C, "old-left")},
         {D, A, B, C},
         std::nullopt,
         {at(B, "keep"), at(C, "main"), at(A, "side-right")}},
        {"an assignment whose old zone is unknown waits for the fill",
         {at(A, "nowhere")},
         {D, A},
         std::nullopt,
         {at(D, "main"), at(A, "side-right")}},
        {"assignments of unlisted windows take no part", {at(A, "keep")}, {B}, std::nullopt, {at(B, "main")}},
        {"the primary exchanges zones with the main zone's holder",
         {},
         {A, B, C},
         C,
         {at(A, "keep"), at(B, "side-right"), at(C, "main")}},
        {"a primary already in the main zone changes nothing",
         {},
         {A, B},
         A,
         {at(A, "main"), at(B, "side-right")}},
        {"a primary the plan left without a zone takes the main one; its holder goes without",
         {},
         {A, B, C, D},
         D,
         {at(D, "main"), at(B, "side-right"), at(C, "keep")}},
        {"a primary that can lie in no zone takes none; the main zone's holder keeps it",
         {},
         {A, B, C, D},
         D,
         {at(A, "main"), at(B, "side-right"), at(C, "keep")},
         [&](const WindowID& w, const Zone&) { return w != D; }},
        {"a primary too wide for the main zone keeps its own zone",
         {},
         {A, B, C},
         C,
         {at(A, "main"), at(B, "side-right"), at(C, "keep")},
         [&](const WindowID& w, const Zone& z) { return w != C || z.id != "main"; }},
        {"the main zone's holder too wide for the primary's zone keeps the main one",
         {},
         {A, B, C},
         C,
         {at(A, "main"), at(B, "side-right"), at(C, "keep")},
         [&](const WindowID& w, const Zone& z) { return w != A || z.id == "main"; }},
    };
    for (const auto& c : cases) {
        // The case name goes into the message because all cases share this one line.
        EXPECT_EQ(O::presetWindowAssignmentPlan(before, target, c.existing, c.ordered, kScreen, c.primary, c.fits)
                      .assignments,
                  c.plan)
            << c.name;
    }
}

// The new layout keeps just the left zone. B stays in it, and A loses its assignment because no
// zone is free. C gets nothing either but had nothing to lose, so the dropped count is 1 and not
// 2.
TEST_F(OrchestratorDistribution, ThePlanCountsWhatItCarriedPlacedAndDropped) {
    const std::vector<Zone> zones{{"left", "", Rect(0, 0, 700, 800)}, {"right", "", Rect(700, 0, 700, 800)}};
    const auto plan = O::presetWindowAssignmentPlan(zones, {zones[0]}, {at(A, "right"), at(B, "left")},
                                                    {A, B, C}, kScreen, std::nullopt);
    EXPECT_EQ(plan.assignments, std::vector{at(B, "left")});
    EXPECT_EQ(plan.carriedOverAssignmentCount, 1);
    EXPECT_EQ(plan.newlyPlacedWindowCount, 0);
    EXPECT_EQ(plan.droppedAssignmentCount, 1);
}

// A planned zone id that the preset lacks is passed over without spoiling the rest: two
// assignments go in and one command comes out. An empty plan gives no commands.
TEST_F(OrchestratorDistribution, OnlyPlannedZonesThePresetHasGiveCommands) {
    auto& o = orchestrator();
    const auto zones = LayoutEngine::zones(Preset::twoColumns, screen());
    const auto commands =
        o.presetDistributionCommands({at(A, "preset-right"), at(B, "zone-missing")}, zones, screen());
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].windowID, A);
    EXPECT_EQ(commands[0].targetRect, presetTarget(Preset::twoColumns, "preset-right"));
    EXPECT_EQ(commands[0].animationStyle, WindowResizeCommand::AnimationStyle::instant);
    EXPECT_TRUE(o.presetDistributionCommands({}, zones, screen()).empty());
}

// Runs the whole transaction and checks the stored layout, the recorded zones and the real frames.
// Beta ends in the main zone as the primary, and Alpha in preset-bottom, the next zone offered;
// preset-top stays empty.
TEST_F(OrchestratorDistribution, ApplyingAPresetSpreadsTheVisibleWindowsOverIt) {
    auto& o = orchestrator();
    const WindowId alpha = window(app("Alpha"), Rect(100, 50, 400, 300));
    const WindowId beta = window(app("Beta"), Rect(900, 500, 400, 300));

    o.executeTransaction(LayoutMutationIntent::applyPresetWithPrimary(Preset::mainStackRight, windowID(beta)),
                         screenKey(), screen());

    EXPECT_EQ(o.layoutEngine().zones(screen()), LayoutEngine::zones(Preset::mainStackRight, screen()));
    EXPECT_EQ(o.placements().assignment(windowID(beta), screenKey())->zoneID, "preset-main");
    // The simulated window's frame is compared with the target in its integral form, because a
    // zone's share of the screen need not fall on whole points.
    EXPECT_EQ(sim.desktop.screenFrame(beta), presetTarget(Preset::mainStackRight, "preset-main").integral());
    EXPECT_EQ(o.placements().assignment(windowID(alpha), screenKey())->zoneID, "preset-bottom");
    EXPECT_EQ(sim.desktop.screenFrame(alpha),
              presetTarget(Preset::mainStackRight, "preset-bottom").integral());
}

// Two zones for two tiled windows and a floating one. If the floating window were counted, a tiled
// one would lose its place, which is why the loop at the end insists on a zone for both.
TEST_F(OrchestratorDistribution, AFloatingWindowKeepsItsFrameAndTakesNoZoneWhenAPresetIsApplied) {
    auto& o = orchestrator();
    const WindowId alpha = window(app("Alpha"), Rect(100, 50, 400, 300));
    const WindowId beta = window(app("Beta"), Rect(900, 500, 400, 300));
    // Focused, so it would be offered first.
    const WindowId floating = window(app("Gamma"), Rect(300, 600, 400, 250));
    sim.desktop.focus(floating);
    sim.settle();
    o.placements().floated(windowID(floating), screenKey());
    // Taken after the window has been marked as floating, so that just the preset can account for
    // a difference.
    const Rect before = sim.desktop.screenFrame(floating);

    o.executeTransaction(LayoutMutationIntent::applyPreset(Preset::twoColumns), screenKey(), screen());

    EXPECT_FALSE(o.placements().assignment(windowID(floating), screenKey()));
    EXPECT_EQ(sim.desktop.screenFrame(floating), before);
    EXPECT_TRUE(o.placements().isFloating(windowID(floating), screenKey()));
    // Either column will do for either window; what counts is that the frame matches the zone
    // recorded for it.
    for (const WindowId w : {alpha, beta}) {
        const auto a = o.placements().assignment(windowID(w), screenKey());
        ASSERT_TRUE(a) << "a tiled window was left without a zone";
        EXPECT_EQ(sim.desktop.screenFrame(w), presetTarget(Preset::twoColumns, a->zoneID).integral());
    }
}

// All three windows belong to one application, so the focused one leads and the others follow by
// position: front, lower (y 50), dragged (y 600). The two columns are used up before the dragged
// window's turn, and it gets the main zone solely as the primary, at the expense of the window
// there.
TEST_F(OrchestratorDistribution, TheWindowDroppedOnAPresetTakesItsMainZoneAndEveryRecordedWindowIsMoved) {
    auto& o = orchestrator();
    const int32_t term = app("Term");
    const WindowId dragged = window(term, Rect(300, 600, 400, 250));
    const WindowId lower = window(term, Rect(100, 50, 400, 300));
    const WindowId front = window(term, Rect(900, 300, 400, 300));
    sim.desktop.focus(front);
    sim.settle();

    o.executeTransaction(LayoutMutationIntent::applyPresetWithPrimary(Preset::twoColumns, windowID(dragged)),
                         screenKey(), screen());

    const auto main = O::presetDistributionZones(LayoutEngine::zones(Preset::twoColumns, screen())).front();
    const auto held = o.placements().assignment(windowID(dragged), screenKey());
    ASSERT_TRUE(held) << "the dropped window was left without a zone";
    EXPECT_EQ(held->zoneID, main.id);
    for (const WindowId w : {dragged, lower, front}) {
        // One of the three windows has no zone, as there are two columns; it is skipped here. For
        // the others a record without the matching move would be an error.
        if (const auto a = o.placements().assignment(windowID(w), screenKey())) {
            EXPECT_EQ(sim.desktop.screenFrame(w), presetTarget(Preset::twoColumns, a->zoneID).integral())
                << a->zoneID;
        }
    }
}

}  // namespace layout_transaction_orchestrator_distribution_tests
