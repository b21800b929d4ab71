// Stored assignments on the simulated desktop: placement decisions, a screen's first assignments, their
// reconciliation, putting windows back into their zones, and the hydration the orchestrator drives.
#include <gtest/gtest.h>

#include "Core/Layout/LayoutTransactionOrchestratorFixture.hpp"
#include "Services/Persistence/FloatStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

namespace layout_transaction_orchestrator_stored_tests {

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;

namespace {

using Zone = LayoutEngine::Zone;
using Preset = LayoutEngine::LayoutPreset;
using Decision = LayoutTransactionOrchestrator::WindowPlacementDecision;
using Snapshot = LayoutTransactionOrchestrator::VisibleWindowSnapshot;
using Candidate = WindowHydrationPlanner::Candidate;

// The decision tests pass kScreen as the target screen. kOther appears in assignments that lie
// elsewhere, to show that a zone held on another screen does not count as a place on this one.
const ScreenID kScreen("display:U1|Studio|1|space:A");
const ScreenID kOther("display:U2|Side|2|space:A");
// The four ids are built in three different ways, and W3 and W4 share the process number 30. The
// tests rely on them being four distinct windows: several lists hold W3 and W4 side by side in
// different zones.
const WindowID W1 = WindowID::cgWindowID(1);
const WindowID W2 = WindowID::cgWindowID(2);
const WindowID W3 = WindowID::processAndIdentifier(30, "editor");
const WindowID W4 = WindowID::processAndElementHash(30, 4);

// Three columns on a 1440 x 875 visible frame.
const std::vector<Zone> kZones{
    {"zone-left", "Gauche", Rect(5, 5, 473, 865)},
    {"zone-center", "Centre", Rect(483, 5, 473, 865)},
    {"zone-right", "Droite", Rect(961, 5, 474, 865)},
};
// The centre is (220, 220), inside zone-left, which spans 5 to 478 across and 5 to 870 down.
// Zone-left is also the first zone, so this frame alone cannot tell a choice by centre from a
// choice by order.
const Rect kInLeft(20, 20, 400, 400);
// The centre is (1200, 220), inside zone-right, which starts at 961. As that is the last zone,
// landing there shows that the centre decided and not the zone order.
const Rect kInRight(1000, 20, 400, 400);
// Zone-left ends at 5 + 473 = 478 and zone-center starts at 483, so x = 480 is in neither,
// although the frame itself touches both.
const Rect kInGap(470, 100, 20, 100);  // centre (480, 150) lies between two zones

WindowAssignment assigned(const WindowID& id, std::string zoneID, const ScreenID& screen = kScreen) {
    return WindowAssignment{id, screen, std::move(zoneID)};
}

// Builds a finished match by hand, so the decision tests choose the action directly and do not
// depend on any rule being saved or matched first.
WindowRuleMatchResult match(WindowRuleAction action) {
    return WindowRuleMatchResult{platform::Uuid::random(), "Rule", 10, std::move(action)};
}

// Without a match the candidate counts as a window no rule applies to, and its place then depends
// on its centre and on the zones that are still free.
Candidate candidate(const WindowID& id, Rect rect, std::optional<WindowRuleMatchResult> m = std::nullopt) {
    return Candidate{id, rect, "com.example.app", std::move(m)};
}

// Each call draws a new random id, so two calls with equal arguments give two different rules. A
// test that has to save the same rules again must therefore keep the rule, or the vector holding
// it, and save that. The priority matters where several rules match one window: of a 20 and a 10,
// the 20 counts.
WindowRule bundleRule(const std::string& bundle, WindowRuleAction action, int64_t priority = 10) {
    WindowRule rule;
    rule.id = platform::Uuid::random();
    rule.name = "Rule " + bundle;
    rule.priority = priority;
    rule.match = {WindowRuleCondition::bundleIdentifier(StringMatch::equals(bundle))};
    rule.action = std::move(action);
    return rule;
}

// Asks for placement decisions directly, against the fixed zones above, without creating any
// window on the simulated desktop. Two ways lead in: hydrate runs a whole list of candidates
// through the planner, decide puts one question for W1.
class OrchestratorPlacement : public OrchestratorTest {
  protected:
    // The decision as reconciliation binds it: this screen, its zones, no current assignment.
    std::vector<WindowAssignment> hydrate(const std::vector<WindowAssignment>& existing,
                                          const std::vector<Candidate>& candidates) {
        auto& o = orchestrator();
        return WindowHydrationPlanner().hydratedAssignments(
            existing, candidates,
            [&](const WindowID& id, Point centre, const std::vector<WindowAssignment>& current,
                const std::optional<WindowRuleMatchResult>& m, const std::optional<std::string>& bundle) {
                // The current assignment is passed as none, so the branch that keeps a window's
                // current zone is not reached through hydrate; decide covers it. What the planner
                // hands in as `current` goes on as the occupied list, which is how a zone given to
                // one candidate is taken for the next.
                return o.placementDecision(id, centre, kScreen, kZones, std::nullopt, current, m, bundle, {});
            });
    }
    // The default centre is (1200, 220), in zone-right. A window placed afresh thus ends in
    // zone-right, one that keeps its zone stays in zone-left, and the two outcomes cannot be
    // confused.
    Decision decide(std::optional<WindowAssignment> current,
                    const std::vector<WindowAssignment>& occupied = {},
                    std::optional<WindowRuleMatchResult> m = std::nullopt, Point centre = kInRight.center(),
                    const std::vector<Zone>& zones = kZones) {
        return orchestrator().placementDecision(W1, centre, kScreen, zones, current, occupied, m,
                                                std::nullopt, {});
    }
};

}  // namespace

// Existing entries stay in front in their order, and new ones are appended in candidate order. The
// last case shows the chain: W1 takes zone-left by its centre, W4 has the same frame but finds
// that zone taken and gets zone-center, and W3, between two zones, gets zone-right, the one left
// over.
TEST_F(OrchestratorPlacement, HydrationPlacesNewWindowsAfterTheRetainedOnes) {
    // One frame for each way a centre can lie: in the first zone, in the last zone, and in no zone
    // at all.
    const Candidate left = candidate(W1, kInLeft), right = candidate(W2, kInRight),
                    gap = candidate(W3, kInGap);
    struct Case {
        const char* name;
        std::vector<WindowAssignment> existing;
        std::vector<Candidate> candidates;
        std::vector<WindowAssignment> result;
    } cases[] = {
        {"no candidate: the list comes back as it is, stale entries included",
         {assigned(W4, "zone-gone", kOther)},
         {},
         {assigned(W4, "zone-gone", kOther)}},
        {"a centre in a free zone takes it over an earlier free zone",
         {},
         {right},
         {assigned(W2, "zone-right")}},
        {"a centre in no free zone takes the first free zone",
         {assigned(W4, "zone-left")},
         {gap},
         {assigned(W4, "zone-left"), assigned(W3, "zone-center")}},
        {"a centre in a taken zone takes the first free zone",
         {assigned(W4, "zone-left")},
         {left},
         {assigned(W4, "zone-left"), assigned(W1, "zone-center")}},
        {"two new windows, one free zone: the first in candidate order takes it",
         {assigned(W3, "zone-left"), assigned(W4, "zone-center")},
         {right, left},
         {assigned(W3, "zone-left"), assigned(W4, "zone-center"), assigned(W2, "zone-right")}},
        {"a window that holds an assignment is not decided again",
         {assigned(W1, "zone-center")},
         {left, right},
         {assigned(W1, "zone-center"), assigned(W2, "zone-right")}},
        {"each decision sees the zones taken before it",
         {},
         {left, candidate(W4, kInLeft), gap},
         {assigned(W1, "zone-left"), assigned(W4, "zone-center"), assigned(W3, "zone-right")}},
    };
    // The comparison is of whole vectors, so it checks the order as well as the contents. A window
    // that finds no free zone simply has no entry, as W1 in the case with one free zone for two
    // windows.
    for (const auto& c : cases) EXPECT_EQ(hydrate(c.existing, c.candidates), c.result) << c.name;
}

// The candidate is W1 with its centre in zone-left, which is free. Whenever a rule does not settle
// the matter, W1 therefore falls through to zone-left, and any other result is the rule's doing.
TEST_F(OrchestratorPlacement, PlacementRulesDecideBeforeEverythingElse) {
    // W4 holds zone-right beforehand. When a rule sends W1 there, W4's entry disappears and W4 is
    // not given another zone, although zone-left and zone-center are free.
    const std::vector<WindowAssignment> retained{assigned(W4, "zone-right")};
    struct Case {
        const char* name;
        WindowRuleAction action;
        std::vector<WindowAssignment> result;
    } cases[] = {
        {"a rule's zone held by a retained window is taken from it",
         WindowRuleAction::assignToZone("zone-right"),
         {assigned(W1, "zone-right")}},
        {"a zone the screen does not have: placed as without a rule",
         WindowRuleAction::assignToZone("preset-left"),
         {assigned(W4, "zone-right"), assigned(W1, "zone-left")}},
        {"ignore leaves the window without a zone", WindowRuleAction::ignore(), retained},
        {"float leaves the window without a zone", WindowRuleAction::float_(), retained},
        {"a preset rule does not place",
         WindowRuleAction::applyPreset(Preset::grid2x2),
         {assigned(W4, "zone-right"), assigned(W1, "zone-left")}},
        {"a pin-master rule does not place",
         WindowRuleAction::pinMaster(),
         {assigned(W4, "zone-right"), assigned(W1, "zone-left")}},
    };
    // The cases share one orchestrator, and a decision to float leaves a mark in its placement
    // record. The mark on W1 is still there after the loop, yet the two cases that follow the
    // float case place W1 in zone-left: these decisions do not consult the mark.
    for (const auto& c : cases) {
        EXPECT_EQ(hydrate(retained, {candidate(W1, kInLeft, match(c.action))}), c.result) << c.name;
    }
    // Only the floating rule marks the window, on the screen it was decided for.
    EXPECT_EQ(orchestrator().placements().floatingWindowIDs(kScreen), std::set<WindowID>{W1});
    // The mark belongs to a pair of window and screen, so floating on kScreen says nothing about
    // kOther.
    EXPECT_TRUE(orchestrator().placements().floatingWindowIDs(kOther).empty());
}

// The planner does not remove duplicates among its candidates. In the first call W1 goes to
// zone-left by its centre, then the second entry's rule says zone-right, and the result holds one
// entry for W1, not two.
TEST_F(OrchestratorPlacement, AWindowListedTwiceIsDecidedTwice) {
    // A second assign replaces the first assignment of the same window; any other answer leaves it.
    EXPECT_EQ(hydrate({}, {candidate(W1, kInLeft),
                           candidate(W1, kInLeft, match(WindowRuleAction::assignToZone("zone-right")))}),
              (std::vector<WindowAssignment>{assigned(W1, "zone-right")}));
    // An ignore rule answers with unassign, but in hydration that only means that nothing is
    // added. The zone-left entry from the first candidate is not taken back.
    EXPECT_EQ(
        hydrate({}, {candidate(W1, kInLeft), candidate(W1, kInRight, match(WindowRuleAction::ignore()))}),
        (std::vector<WindowAssignment>{assigned(W1, "zone-left")}));
}

// Together the lines fix the order of the decision: a rule first, then the current zone if it is
// on the target screen and still exists, then the free zone under the centre, then the first free
// zone, and unassign when nothing is left.
TEST_F(OrchestratorPlacement, ACurrentZoneOnTheTargetScreenIsKeptUnlessARuleSaysOtherwise) {
    // The centre lies in zone-right and that zone is free, but the window stays in zone-left: a
    // valid current zone wins over the position.
    EXPECT_EQ(decide(assigned(W1, "zone-left")), Decision::keepExisting());
    EXPECT_EQ(decide(assigned(W1, "zone-left"), {}, match(WindowRuleAction::ignore())),
              Decision::unassign(W1))
        << "rules come before the current assignment";
    // The rule's zone replaces a current zone that is still valid, so a rule can move a window
    // that already has a place.
    EXPECT_EQ(decide(assigned(W1, "zone-left"), {}, match(WindowRuleAction::assignToZone("zone-center"))),
              Decision::assign(assigned(W1, "zone-center")));
    // Gone zone, or another screen: placed afresh by its centre.
    EXPECT_EQ(decide(assigned(W1, "zone-gone")), Decision::assign(assigned(W1, "zone-right")));
    // The zone id exists on the target screen too, but the assignment names kOther. Matching by
    // zone id alone would wrongly keep zone-left here.
    EXPECT_EQ(decide(assigned(W1, "zone-left", kOther)), Decision::assign(assigned(W1, "zone-right")));
    // No zone at all (even with a current zone there), or none free: unassign.
    EXPECT_EQ(decide(assigned(W1, "zone-left"), {}, std::nullopt, {0, 0}, {}), Decision::unassign(W1));
    // The layout has a single zone and W2 occupies it. Without a rule a new window does not push
    // out the holder, so W1 goes without a zone.
    EXPECT_EQ(decide(std::nullopt, {assigned(W2, "zone-left")}, std::nullopt, {0, 0}, {kZones[0]}),
              Decision::unassign(W1));
}

// The point (300, 300) lies in both rectangles, as b covers 0 to 600 and a covers 100 to 700 on
// each axis.
TEST_F(OrchestratorPlacement, OverlappingFreeZonesUnderTheCentreGoToTheFirstInZoneOrder) {
    // The ids run against the alphabet on purpose of the check: b is listed first, so a choice by
    // sorted id would give a and fail the first expectation.
    const std::vector<Zone> overlapping{{"b", "", Rect(0, 0, 600, 600)}, {"a", "", Rect(100, 100, 600, 600)}};
    EXPECT_EQ(decide(std::nullopt, {}, std::nullopt, {300, 300}, overlapping),
              Decision::assign(assigned(W1, "b")));
    // With b occupied, a is the only free zone left, and it lies under the centre too.
    EXPECT_EQ(decide(std::nullopt, {assigned(W2, "b")}, std::nullopt, {300, 300}, overlapping),
              Decision::assign(assigned(W1, "a")));
}

// The question is whether the window has an assignment on this screen that names one of the given
// zones. If it has, its preset rule may not change the layout any more.
TEST_F(OrchestratorPlacement, ARulePresetMayOnlyComeFromAWindowWithoutAPlaceOnTheScreen) {
    using O = LayoutTransactionOrchestrator;
    EXPECT_TRUE(O::shouldApplyRuleDrivenPreset(std::nullopt, kScreen, kZones));
    // An assignment on another screen leaves the window a newcomer here, so its preset may still
    // be applied.
    EXPECT_TRUE(O::shouldApplyRuleDrivenPreset(assigned(W1, "zone-left", kOther), kScreen, kZones));
    EXPECT_FALSE(O::shouldApplyRuleDrivenPreset(assigned(W1, "zone-left"), kScreen, kZones));
    // The same assignment that blocks the preset one line above does not block it when the zone
    // list is empty, because zone-left is then not one of the screen's zones.
    EXPECT_TRUE(O::shouldApplyRuleDrivenPreset(assigned(W1, "zone-left"), kScreen, {}));
}

// A direct call for a screen's first assignments: the result is returned, and a float rule
// additionally marks its window in the placement record. In the second case W1 gets zone-right by
// its rule, W2 asks for the same zone, finds it taken and gets zone-left, and W3 gets zone-center.
TEST_F(OrchestratorPlacement, BootstrapGivesZonesInOrderAndStopsWhenNoneIsFree) {
    // Pairs a window with the facts its rules are matched against, here the bundle above all. A
    // window left out of the map has no bundle to match, so the cases use a context exactly where
    // a rule should act.
    const auto context = [](const WindowID& id, const std::string& bundle) {
        return std::pair{id, WindowRuleContext{id, bundle, std::nullopt, kScreen,
                                               std::make_shared<const std::vector<Zone>>(kZones)}};
    };
    // The same rules are passed for every case. Which of them acts depends on the bundles named in
    // the case's contexts, so a case without contexts runs as if there were no rules.
    const std::vector<WindowRule> rules{
        bundleRule("com.want.right", WindowRuleAction::assignToZone("zone-right")),
        bundleRule("com.float", WindowRuleAction::float_()),
        bundleRule("com.ignore", WindowRuleAction::ignore()),
        bundleRule("com.unknown.zone", WindowRuleAction::assignToZone("zone-gone")),
    };
    const WindowID W5 = WindowID::cgWindowID(5), W6 = WindowID::cgWindowID(6);
    struct Case {
        // The order of `windows` is part of the input: zones are given out in that order, and the
        // pass stops when the last one is gone.
        const char* name;
        std::vector<std::pair<WindowID, WindowRuleContext>> contexts;
        std::vector<WindowID> windows;
        std::vector<WindowAssignment> result;
    } cases[] = {
        {"without rules, zone order; the fourth window finds no zone",
         {},
         {W1, W2, W3, W4},
         {assigned(W1, "zone-left"), assigned(W2, "zone-center"), assigned(W3, "zone-right")}},
        {"a rule's zone first; the second window naming it takes the first free zone",
         {context(W1, "com.want.right"), context(W2, "com.want.right")},
         {W1, W2, W3},
         {assigned(W1, "zone-right"), assigned(W2, "zone-left"), assigned(W3, "zone-center")}},
        {"floated and ignored windows take no zone; an unknown zone falls back",
         {context(W1, "com.float"), context(W2, "com.ignore"), context(W3, "com.unknown.zone")},
         {W1, W2, W3},
         {assigned(W3, "zone-left")}},
        {"once every zone is given out, later rules are not even looked at",
         {context(W6, "com.float")},
         {W1, W2, W3, W5, W6},
         {assigned(W1, "zone-left"), assigned(W2, "zone-center"), assigned(W3, "zone-right")}},
        {"the pass ends with the last zone, before a float rule of the very next window",
         {context(W5, "com.float")},
         {W1, W2, W3, W5},
         {assigned(W1, "zone-left"), assigned(W2, "zone-center"), assigned(W3, "zone-right")}},
    };
    auto& o = orchestrator();
    for (const auto& c : cases) {
        std::vector<Snapshot> windows;
        // All windows get the same frame, so differences between the results come from the window
        // order and the rules and not from where the windows are.
        for (const auto& id : c.windows) windows.push_back({id, kInLeft, std::nullopt});
        const std::unordered_map<WindowID, WindowRuleContext> contexts(c.contexts.begin(), c.contexts.end());
        EXPECT_EQ(o.bootstrapAssignments(kScreen, kZones, windows, contexts, rules), c.result) << c.name;
    }
    // The marks of all five cases add up in one record, and only W1 of the third case is in it. W5
    // and W6 match the float rule too, but W1, W2 and W3 have used up the three zones before their
    // turn, so their rule is not read and they are not marked.
    EXPECT_EQ(o.placements().floatingWindowIDs(kScreen), std::set<WindowID>{W1});
    // With no zone at all the pass has nothing to give out and returns an empty list rather than
    // an assignment to an unknown zone.
    EXPECT_TRUE(o.bootstrapAssignments(kScreen, {}, {{W1, kInLeft, std::nullopt}}, {}, rules).empty());
}

// ---- Bootstrap, reconcile and stored apply on the desktop ----

namespace {

// Works on real windows of the simulated desktop. The tests compare two things that can drift
// apart: the placement record, read through live and zoneOf, and the frames on the desktop,
// compared with target. Layout and rules are stored first, and a pass of the orchestrator then
// acts on them.
class OrchestratorStored : public OrchestratorTest {
  protected:
    // Two columns stored for the screen.
    std::vector<Zone> useTwoColumns() {
        // The zones carry the ids preset-left and preset-right. They must be saved before target
        // is asked for either of them, since target looks the id up in the layout stored at that
        // moment.
        auto zones = LayoutEngine::zones(Preset::twoColumns, screen());
        orchestrator().layoutEngine().save(zones, screen());
        return zones;
    }
    // The frame a window gets is not the bare zone rectangle: it is computed from the zone, its
    // neighbours and the screen, and then rounded to whole points. The answer holds for the layout
    // stored now, so after a pass that changes zones it has to be asked for again, under the new
    // id.
    Rect target(const std::string& zoneID) {
        auto& o = orchestrator();
        const auto zones = o.layoutEngine().zones(screen());
        for (const auto& z : zones) {
            if (z.id == zoneID) return o.layoutEngine().snappedWindowRect(z, zones, screen()).integral();
        }
        // ADD_FAILURE and not ASSERT, because the fatal macros of GoogleTest return without a
        // value and so cannot be used in a function that returns a Rect. The test goes on with an
        // empty rectangle.
        ADD_FAILURE() << "no zone " << zoneID;
        return {};
    }
    std::vector<WindowAssignment> live() { return orchestrator().placements().assignments(screenKey()); }
    // Saving moves nothing by itself. The rules take effect at the next pass that reads them, so
    // tests save first and then bootstrap or reconcile.
    void setRules(const std::vector<WindowRule>& rules) {
        LayoutStorage::saveWindowRules(rules, sim.defaults);
    }
    // Reads the record, not the desktop: a window can have a zone here while its frame is still
    // elsewhere, for instance when its move was refused or is delayed.
    std::optional<std::string> zoneOf(WindowId w) {
        const auto a = orchestrator().placements().assignment(windowID(w), screenKey());
        return a ? std::optional(a->zoneID) : std::nullopt;
    }
    // Every window of `windows` the record places in a zone has its frame in that zone.
    void expectRecordMatchesScreen(const std::vector<WindowId>& windows) {
        // A window without a recorded zone is skipped without a complaint. A test that needs the
        // window to have a zone has to check zoneOf as well.
        for (const WindowId w : windows) {
            if (const auto zone = zoneOf(w)) {
                EXPECT_EQ(sim.desktop.screenFrame(w), target(*zone)) << "recorded in " << *zone;
            }
        }
    }
};

}  // namespace

// With no rule saved, bootstrap only takes down what it finds. A window counts as being in a zone
// when its frame is the zone's target frame; having its centre over a free zone is not enough.
TEST_F(OrchestratorStored, BootstrapWithoutRulesRecordsOnlyTheWindowsAlreadyInAZoneAndMovesNothing) {
    useTwoColumns();
    const int32_t pid = app("Editor");
    const WindowId placed = window(pid, target("preset-right"));
    // The centre is (350, 200), over the free left column. The placement decision would give that
    // zone to it, but bootstrap without rules does not ask for one.
    const WindowId loose = window(pid, Rect(100, 50, 500, 300));

    orchestrator().bootstrapState(screen());

    EXPECT_EQ(live(), (std::vector{WindowAssignment{windowID(placed), screenKey(), "preset-right"}}));
    EXPECT_EQ(sim.desktop.screenFrame(loose), Rect(100, 50, 500, 300));
    // Counts writes instead of comparing frames: a window rewritten to the frame it already has
    // would look unmoved and still be counted here.
    EXPECT_EQ(sim.desktop.writeCount(placed), 0u);
    // The same assignments are also kept in the active workspace's snapshot, from which a later
    // bootstrap can restore them.
    const auto workspace = orchestrator().screenSessionStore().activeWorkspace(screenKey());
    ASSERT_TRUE(workspace && workspace->snapshot);
    EXPECT_EQ(workspace->snapshot->assignments.size(), 1u);
}

// A single rule is enough to change the mode. The viewer matches no rule, but it is moved as well,
// into preset-left, the column the editor's rule leaves free. Without any rule both windows would
// stay where they are.
TEST_F(OrchestratorStored, BootstrapWithARuleMovesTheAssignedWindowsIntoTheirZones) {
    useTwoColumns();
    const int32_t editor = app("Editor");
    const int32_t viewer = app("Viewer");
    const WindowId e = window(editor, Rect(100, 50, 500, 300));
    const WindowId v = window(viewer, Rect(700, 400, 500, 400));
    // The lower window comes first and its rule sends it right; the other takes what is left.
    setRules({bundleRule("com.example.Editor", WindowRuleAction::assignToZone("preset-right"))});

    orchestrator().bootstrapState(screen());

    EXPECT_EQ(sim.desktop.screenFrame(e), target("preset-right"));
    EXPECT_EQ(sim.desktop.screenFrame(v), target("preset-left"));
}

// Bootstrap's move is the window's first pass: one that cannot move keeps its zone for the passes to come.
TEST_F(OrchestratorStored, BootstrapWithRulesKeepsAWindowThatCannotMoveInItsZoneAfterItsFirstFailedPass) {
    useTwoColumns();
    // No rule names this window. It gets preset-left as the zone remaining after the editor, and
    // its refusal is then the first failure of three that a window is allowed before it loses its
    // zone.
    const WindowId stubborn = window(app("Stubborn"), Rect(100, 50, 500, 300));
    // Both writes have to fail. A window that still took its size or its position would be partly
    // moved.
    SimDesktop::WindowFaults refusing;
    refusing.positionWriteError = platform::AXError::cannotComplete;
    refusing.sizeWriteError = platform::AXError::cannotComplete;
    sim.desktop.setFaults(stubborn, refusing);
    const WindowId editor = window(app("Editor"), Rect(700, 400, 500, 400));
    setRules({bundleRule("com.example.Editor", WindowRuleAction::assignToZone("preset-right"))});

    orchestrator().bootstrapState(screen());

    EXPECT_EQ(zoneOf(editor), "preset-right");
    EXPECT_EQ(zoneOf(stubborn), "preset-left");
    // The line must appear exactly once and with failures=1, which shows that bootstrap's own move
    // is counted and that it is not tried and counted twice in the same pass.
    EXPECT_EQ(countLines("WARN", "LayoutTransactionOrchestrator",
                         "Stored assignment transient snap failure window=" +
                             windowID(stubborn).canonicalValue() + " screen=" + screen().localizedName +
                             " targetRect=" + platform::toString(target("preset-left")) + " failures=1"),
              1u);
    // The stubborn window is left out on purpose: it is recorded in preset-left while its frame is
    // still the old one, so the check would fail for it.
    expectRecordMatchesScreen({editor});
}

// A record that is not empty marks the screen as already set up. Bootstrap then neither adopts the
// visible window nor acts on its rule, although the rule names a free zone.
TEST_F(OrchestratorStored, BootstrapOfAScreenWithAssignmentsOnlyEnsuresItsWorkspaces) {
    auto& o = orchestrator();
    const auto zones = useTwoColumns();
    const WindowId w = window(app("Editor"), Rect(100, 50, 500, 300));
    // No window with this id is on the desktop. The entry still counts and is still there
    // afterwards, so this path does not tidy up closed windows; reconcile does that.
    o.placements().place({WindowID::cgWindowID(4242), screenKey(), zones[1].id},
                         WindowPlacementRecord::Placer::program);
    setRules({bundleRule("com.example.Editor", WindowRuleAction::assignToZone("preset-left"))});

    o.bootstrapState(screen());

    // The default workspaces are created even though nothing else happens.
    EXPECT_EQ(o.screenSessionStore().workspaces(screenKey()).size(), 3u);
    EXPECT_EQ(live(), (std::vector{WindowAssignment{WindowID::cgWindowID(4242), screenKey(), zones[1].id}}));
    EXPECT_EQ(sim.desktop.screenFrame(w), Rect(100, 50, 500, 300));
}

TEST_F(OrchestratorStored, AWorkspacePresetWithoutSnapshotOnlyStoresThePresetZones) {
    auto& o = orchestrator();
    useTwoColumns();
    const WindowId w = window(app("Editor"), Rect(100, 50, 500, 300));
    // The session names a preset but there is no snapshot of windows to go with it, so the zones
    // are all that can be restored. The two columns saved before are replaced by the grid.
    o.screenSessionStore().setManualSessionState(Preset::grid2x2, screenKey());

    o.bootstrapState(screen());

    EXPECT_EQ(o.layoutEngine().zones(screen()), LayoutEngine::zones(Preset::grid2x2, screen()));
    EXPECT_TRUE(live().empty());
    EXPECT_EQ(sim.desktop.screenFrame(w), Rect(100, 50, 500, 300));
    EXPECT_TRUE(o.screenSessionStore().sessionState(screenKey()))
        << "the restoration path keeps a manual session";
}

// No layout is saved beforehand, so the grid seen afterwards can only come from the snapshot, and
// so can the two assignments. The zones are restored before the windows, because the assignments
// name zones of that grid.
TEST_F(OrchestratorStored, BootstrapRestoresTheActiveWorkspaceSnapshotOntoTheWindows) {
    auto& o = orchestrator();
    const int32_t pid = app("Editor");
    const WindowId a = window(pid, Rect(100, 50, 500, 300));
    const WindowId b = window(pid, Rect(700, 400, 500, 400));
    const auto grid = LayoutEngine::zones(Preset::grid2x2, screen());
    // The default workspaces are set up first, then the snapshot is stored for workspace-1, the
    // one bootstrap finds active.
    o.screenSessionStore().ensureDefaultWorkspaces(screenKey());
    o.screenSessionStore().setWorkspaceSnapshot(
        grid,
        {{windowID(a), screenKey(), "preset-top-right"}, {windowID(b), screenKey(), "preset-bottom-left"}},
        std::nullopt, std::nullopt, "workspace-1", screenKey(), screen().visibleFrame);

    o.bootstrapState(screen());

    EXPECT_EQ(o.layoutEngine().zones(screen()), grid);
    // target is called after bootstrap and not before: the grid's zone ids are part of the stored
    // layout only from then on.
    EXPECT_EQ(sim.desktop.screenFrame(a), target("preset-top-right"));
    EXPECT_EQ(sim.desktop.screenFrame(b), target("preset-bottom-left"));
}

// Two screens hold the same rule session, and only one has a window. The session goes where there
// are windows whose rules can be evaluated anew, and stays where there are none to replace it.
TEST_F(OrchestratorStored, BootstrapClearsARuleSessionOnlyWhereWindowsAreVisible) {
    auto& o = orchestrator();
    sim.addScreen(Rect(1440, 0, 1440, 900), 0, "Side Display");
    const platform::Screen empty = screen(), busy = sim.desktop.screens().at(1);
    // The window starts at x = 1600, on the second screen, which begins at 1440. The first screen
    // stays empty.
    window(app("Editor"), Rect(1600, 50, 500, 300));
    for (const auto& s : {empty, busy}) {
        // The session's rule id is random and no rule is saved, so nothing in the current rules
        // could set this session up again.
        o.screenSessionStore().setRuleSessionState(Preset::topBottom, platform::Uuid::random(), "Old",
                                                   o.screenID(s));
    }

    o.bootstrapState(empty);
    o.bootstrapState(busy);

    EXPECT_TRUE(o.screenSessionStore().sessionState(o.screenID(empty)))
        << "no window: the rule session stays";
    EXPECT_FALSE(o.screenSessionStore().sessionState(o.screenID(busy)));
    // On the empty screen the kept session is also acted upon: its top and bottom zones are now
    // the stored layout.
    EXPECT_EQ(o.layoutEngine().zones(empty), LayoutEngine::zones(Preset::topBottom, empty));
}

// Three rules and two windows: Floaty matches the float rule at 20 and is floated, so its
// four-column rule at 10 is passed over. The editor's preset is then the one that counts, and the
// grid replaces the saved columns.
TEST_F(OrchestratorStored, APresetRuleChoosesTheZonesBeforeTheWindowsArePlaced) {
    auto& o = orchestrator();
    useTwoColumns();
    const WindowId floated = window(app("Floaty"), Rect(100, 50, 500, 300));
    const WindowId w = window(app("Editor"), Rect(700, 400, 500, 400));
    // The floating window's first match floats it, so its lower preset rule does not count.
    setRules({bundleRule("com.example.Floaty", WindowRuleAction::float_(), 20),
              bundleRule("com.example.Floaty", WindowRuleAction::applyPreset(Preset::fourColumns), 10),
              bundleRule("com.example.Editor", WindowRuleAction::applyPreset(Preset::grid2x2))});

    o.bootstrapState(screen());

    EXPECT_EQ(o.layoutEngine().zones(screen()), LayoutEngine::zones(Preset::grid2x2, screen()));
    const auto session = o.screenSessionStore().sessionState(screenKey());
    ASSERT_TRUE(session);
    EXPECT_EQ(session->preferredPreset, Preset::grid2x2);
    // The source tells a session set by a rule from one the user set. The distinction matters
    // later, as sessions from a rule can be cleared by a bootstrap that sees windows.
    EXPECT_TRUE(std::holds_alternative<ScreenSessionStore::SessionState::Rule>(session->source));
    EXPECT_TRUE(o.placements().isFloating(windowID(floated), screenKey()));
    // The editor is given a zone in the same pass. The grid has to be stored first, since a place
    // chosen from the old columns would name a zone the new layout may not have.
    EXPECT_TRUE(o.isWindowAssigned(windowID(w), screen()));
}

// Three fates in one pass: the recorded window that still fills its zone is kept, the closed one
// is dropped, and the unrecorded one is added. The order matters, as the arriving window fills
// preset-left, which the closed window still holds in the record.
TEST_F(OrchestratorStored, ReconcileKeepsDropsAndAddsWithoutMovingAnyWindow) {
    auto& o = orchestrator();
    const auto zones = useTwoColumns();
    const int32_t pid = app("Editor");
    const WindowId kept = window(pid, target("preset-right"));
    const WindowId arriving = window(pid, target("preset-left"));
    o.placements().place({windowID(kept), screenKey(), "preset-right"},
                         WindowPlacementRecord::Placer::program);
    o.placements().place({WindowID::cgWindowID(4242), screenKey(), "preset-left"},
                         WindowPlacementRecord::Placer::program);  // closed window
    o.screenSessionStore().setManualSessionState(Preset::twoColumns, screenKey());

    o.reconcileState(screen());

    // This map hides the helper of the same name within the test. It compares by window, so the
    // order in which reconcile lists the assignments does not matter.
    std::map<WindowID, std::string> zoneOf;
    for (const auto& a : live()) zoneOf[a.windowID] = a.zoneID;
    EXPECT_EQ(zoneOf, (std::map<WindowID, std::string>{{windowID(kept), "preset-right"},
                                                       {windowID(arriving), "preset-left"}}));
    // The arriving window already has its target frame, so recording it needs no write.
    EXPECT_EQ(sim.desktop.writeCount(arriving), 0u);
    EXPECT_EQ(sim.desktop.writeCount(kept), 0u);
    EXPECT_FALSE(o.screenSessionStore().sessionState(screenKey()))
        << "a locked preset gives way to visible windows";
    EXPECT_EQ(o.layoutEngine().zones(screen()), zones);
}

// A window keeps its zone while it fills it. Moved or resized out of it (by the user, its application or
// the window manager) it has left it, and takes another zone only by filling a free one. While the
// pointer holds it, or an animation is still carrying it into its zone, it is judged later.
TEST_F(OrchestratorStored, ReconcileKeepsAZoneOnlyForTheWindowThatFillsIt) {
    auto& o = orchestrator();
    useTwoColumns();
    const Rect left = target("preset-left");
    // Each case starts from a window that fills preset-left and is recorded there, changes one
    // thing, and names the zone expected after a single reconcile.
    struct Case {
        const char* name;
        std::function<void(WindowId)> change;
        std::optional<std::string> zoneAfter;
    };
    const std::vector<Case> cases{
        {"left alone", [](WindowId) {}, "preset-left"},
        {"moved away", [&](WindowId w) { sim.desktop.setScreenFrame(w, left.offsetBy(300, 40)); },
         std::nullopt},
        {"resized smaller in place",
         [&](WindowId w) {
             // The left edge and one horizontal edge stay where they were while the width shrinks
             // by 200 and the height becomes 300. A check of the window's corner or of its
             // centre's column alone would still call it in place.
             sim.desktop.setScreenFrame(w, Rect(left.minX(), left.maxY() - 300, left.width() - 200, 300));
         },
         std::nullopt},
        {"moved into the free zone",
         [&](WindowId w) { sim.desktop.setScreenFrame(w, target("preset-right")); }, "preset-right"},
        {"moved away while a button is held",
         [&](WindowId w) {
             // The frame is the same as in the plain moved away case. The held button is the only
             // difference, and it alone keeps the zone for the moment.
             sim.desktop.setScreenFrame(w, left.offsetBy(300, 40));
             sim.desktop.setPressedMouseButtons(1);
         },
         "preset-left"},
        {"on its way in under an animation",
         [&](WindowId w) {
             sim.desktop.setScreenFrame(w, left.offsetBy(300, 40));
             // The snap goes straight to the window manager and not through the orchestrator, so
             // the record is not touched by it. The window is already recorded in preset-left from
             // the set-up of the case.
             ASSERT_TRUE(
                 o.windowManager().snapWindow(element(w), left, WindowManager::SnapAnimationStyle::premium));
             // Makes sure that the animation is still running. If it were over, the case would no
             // longer test what it says.
             ASSERT_TRUE(o.windowManager().isAnimating(element(w)));
         },
         "preset-left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowId w = window(app(c.name), left);
        // replace sets the screen's whole list, so nothing recorded in the case before is carried
        // over.
        o.placements().replace(screenKey(), {{windowID(w), screenKey(), "preset-left"}},
                               WindowPlacementRecord::Placer::program);
        c.change(w);

        o.reconcileState(screen());

        EXPECT_EQ(zoneOf(w), c.zoneAfter);
        // With the button released and the animation over, the second reconcile judges the window
        // for good. Whichever way it decides, the record must agree with the desktop: either the
        // window has no zone, or its frame is in it.
        sim.desktop.setPressedMouseButtons(0);
        sim.queue.advance(5);  // any animation ends
        o.reconcileState(screen());
        expectRecordMatchesScreen({w});
        // The window is closed so that it does not fill a zone the next case expects to be free.
        sim.desktop.close(w);
        sim.settle();
    }
}

// Two near misses for the free left zone: a window whose centre is over it but whose frame
// differs, and one that fills it exactly but is marked as floating. Neither is recorded.
TEST_F(OrchestratorStored, ReconcileLeavesWindowsOutsideTheFreeZonesAndFloatingOnesUnrecorded) {
    auto& o = orchestrator();
    useTwoColumns();
    const int32_t pid = app("Editor");
    const WindowId kept = window(pid, target("preset-right"));
    o.placements().place({windowID(kept), screenKey(), "preset-right"},
                         WindowPlacementRecord::Placer::program);
    const WindowId loose = window(pid, Rect(100, 50, 500, 300));  // over the free left zone
    // Its frame is the very target of the free zone, so only the floating mark can keep it out of
    // the record.
    const WindowId floated = window(pid, target("preset-left"));
    o.placements().floated(windowID(floated), screenKey());

    o.reconcileState(screen());

    EXPECT_EQ(live(), (std::vector{WindowAssignment{windowID(kept), screenKey(), "preset-right"}}));
    EXPECT_EQ(sim.desktop.screenFrame(loose), Rect(100, 50, 500, 300));
    EXPECT_EQ(sim.desktop.writeCount(loose), 0u);
}

TEST_F(OrchestratorStored, ReconcileMovesAWindowItsRuleSendsToAZoneIntoIt) {
    auto& o = orchestrator();
    useTwoColumns();
    const WindowId viewer = window(app("Viewer"), target("preset-left"));
    // This first pass records the viewer, which fills its column. The second pass then has an
    // occupied left zone and a free right one, and the editor's rule names the free one.
    o.reconcileState(screen());
    ASSERT_EQ(zoneOf(viewer), "preset-left");
    // Without this rule the editor would stay where it is: a reconcile adopts windows that fill a
    // zone but does not move others.
    setRules({bundleRule("com.example.Editor", WindowRuleAction::assignToZone("preset-right"))});
    const WindowId editor = window(app("Editor"), Rect(100, 50, 500, 300));

    o.reconcileState(screen());

    EXPECT_EQ(zoneOf(editor), "preset-right");
    EXPECT_EQ(zoneOf(viewer), "preset-left");
    expectRecordMatchesScreen({viewer, editor});
}

// A rule's zone is taken from its holder in a plain placement decision. When the holder was sent
// there by the same rule, this would make the two windows swap at each pass, so here the first one
// must keep it.
TEST_F(OrchestratorStored, TwoWindowsOneRuleSendsToTheSameZoneDoNotTradeIt) {
    auto& o = orchestrator();
    useTwoColumns();
    setRules({bundleRule("com.example.Term", WindowRuleAction::assignToZone("preset-left"))});
    const int32_t term = app("Term");
    const WindowId first = window(term, Rect(700, 400, 500, 400));
    o.bootstrapState(screen());
    ASSERT_EQ(zoneOf(first), "preset-left");
    // Opened only after the first window is settled, so it is clear which of the two came first.
    const WindowId second = window(term, Rect(800, 100, 400, 300));

    // One pass would not be enough to show stability: a trade could happen at the second pass and
    // be undone at the third.
    for (int pass = 1; pass <= 3; ++pass) {
        o.reconcileState(screen());
        EXPECT_EQ(zoneOf(first), "preset-left") << "pass " << pass;
        // The second window is not given the free right column as a substitute either; it stays
        // without a zone and, as checked below the loop, at its old frame.
        EXPECT_EQ(zoneOf(second), std::nullopt) << "pass " << pass;
        expectRecordMatchesScreen({first, second});
    }
    EXPECT_EQ(sim.desktop.screenFrame(second), Rect(800, 100, 400, 300));
}

// The rules are read at every pass: one saved while its window is open, already seen by earlier passes,
// sends it to its zone at the next reconcile.
TEST_F(OrchestratorStored, ARuleSavedWhileItsWindowIsOpenMovesItAtTheNextReconcile) {
    auto& o = orchestrator();
    useTwoColumns();
    const WindowId viewer = window(app("Viewer"), target("preset-left"));
    const WindowId editor = window(app("Editor"), Rect(100, 50, 500, 300));
    // Two passes see the editor while no rule exists. They make sure that having been seen before
    // does not use up the window's chance to be moved by a rule that comes later.
    o.reconcileState(screen());
    o.reconcileState(screen());
    ASSERT_EQ(zoneOf(viewer), "preset-left");
    ASSERT_EQ(zoneOf(editor), std::nullopt);

    setRules({bundleRule("com.example.Editor", WindowRuleAction::assignToZone("preset-right"))});
    o.reconcileState(screen());

    EXPECT_EQ(zoneOf(editor), "preset-right");
    EXPECT_EQ(zoneOf(viewer), "preset-left");
    expectRecordMatchesScreen({viewer, editor});
}

// The same on a screen that holds no window in a zone, whose stored workspace comes back empty at every
// pass: the rule still acts on the open window.
TEST_F(OrchestratorStored, ARuleSavedWhileItsWindowIsOpenMovesItAlsoOnAScreenWithNoWindowInAZone) {
    auto& o = orchestrator();
    useTwoColumns();
    const Rect away(100, 50, 500, 300);
    // Neither window fills a column, so the passes before the rule leave the record empty. The
    // viewer is the control: it has no rule and must stay unplaced and unmoved when the editor is
    // sent to its zone.
    const WindowId editor = window(app("Editor"), away);
    const WindowId viewer = window(app("Viewer"), Rect(700, 400, 400, 300));
    o.reconcileState(screen());
    o.reconcileState(screen());
    ASSERT_EQ(zoneOf(editor), std::nullopt);

    setRules({bundleRule("com.example.Editor", WindowRuleAction::assignToZone("preset-right"))});
    o.reconcileState(screen());

    EXPECT_EQ(zoneOf(editor), "preset-right");
    EXPECT_EQ(sim.desktop.screenFrame(editor), target("preset-right"));
    EXPECT_EQ(zoneOf(viewer), std::nullopt);
    EXPECT_EQ(sim.desktop.screenFrame(viewer), Rect(700, 400, 400, 300));
    expectRecordMatchesScreen({viewer, editor});
}

// A rule acts on a window once for each version of the rules: moved away afterwards, the window stays
// where the user put it, also when the same rules are saved again, until the rules change.
TEST_F(OrchestratorStored, ARuleActsOnAWindowOnceForEachVersionOfTheRules) {
    auto& o = orchestrator();
    useTwoColumns();
    const WindowId viewer = window(app("Viewer"), target("preset-left"));
    const Rect away(100, 50, 500, 300);
    const WindowId editor = window(app("Editor"), away);
    o.reconcileState(screen());
    o.reconcileState(screen());
    // The rules are kept in a variable so that the second save has the same ids. Calling
    // bundleRule again would give a new id and with it a different rule.
    const std::vector<WindowRule> rules{
        bundleRule("com.example.Editor", WindowRuleAction::assignToZone("preset-right"))};
    setRules(rules);
    o.reconcileState(screen());
    ASSERT_EQ(sim.desktop.screenFrame(editor), target("preset-right"));

    // Stands for the user moving the window out of the zone after the rule has acted. The next
    // pass lets the zone go, and the pass after saving equal rules again must not send the window
    // back.
    sim.desktop.setScreenFrame(editor, away);
    o.reconcileState(screen());
    setRules(rules);
    o.reconcileState(screen());
    EXPECT_EQ(sim.desktop.screenFrame(editor), away);
    EXPECT_EQ(zoneOf(editor), std::nullopt);

    // The added rule concerns another application that has no window here. The set of rules is
    // different all the same, and that is enough for the editor's unchanged rule to act once more.
    auto changed = rules;
    changed.push_back(bundleRule("com.example.Other", WindowRuleAction::float_()));
    setRules(changed);
    o.reconcileState(screen());
    EXPECT_EQ(zoneOf(editor), "preset-right");
    expectRecordMatchesScreen({viewer, editor});
}

// A window floating when the program starts (its float kept from the run before) that a float rule names has
// had its rule: tiled by the user, it stays tiled at the next passes.
TEST_F(OrchestratorStored, AWindowFloatingAtStartThatItsFloatRuleNamesStaysTiledOnceTheUserTilesIt) {
    auto& o = orchestrator();
    useTwoColumns();
    const WindowId viewer = window(app("Viewer"), target("preset-right"));
    const WindowId floaty = window(app("Floaty"), Rect(100, 50, 500, 300));
    o.placements().place({windowID(viewer), screenKey(), "preset-right"},
                         WindowPlacementRecord::Placer::program);
    // The mark is set directly, before any rule exists and before the first pass, as a float
    // remembered from an earlier run would be.
    o.placements().floated(windowID(floaty), screenKey());
    setRules({bundleRule("com.example.Floaty", WindowRuleAction::float_())});
    // This pass meets a window that floats already and whose rule says float. It has to count the
    // rule as done, or the rule would float the window again once the user has tiled it.
    o.reconcileState(screen());
    ASSERT_TRUE(o.placements().isFloating(windowID(floaty), screenKey()));

    // The user's choice to tile the window. Two reconciles follow, since a rule still waiting to
    // act would show at one of them.
    o.setWindowFloating(false, windowID(floaty), screen(), screenKey());
    o.reconcileState(screen());
    o.reconcileState(screen());

    EXPECT_FALSE(o.placements().isFloating(windowID(floaty), screenKey()));
    EXPECT_EQ(zoneOf(viewer), "preset-right");
}

// Two open windows one new rule sends to the same zone: the first takes it, the other stays where it is,
// and neither pass nor a later change of the rules hands the zone to the other.
TEST_F(OrchestratorStored, TwoOpenWindowsANewRuleSendsToTheSameZoneDoNotTradeIt) {
    auto& o = orchestrator();
    useTwoColumns();
    const WindowId viewer = window(app("Viewer"), target("preset-right"));
    const int32_t term = app("Term");
    const Rect firstPlace(300, 500, 500, 300), secondPlace(800, 100, 400, 300);
    const WindowId first = window(term, firstPlace);
    const WindowId second = window(term, secondPlace);
    o.reconcileState(screen());
    o.reconcileState(screen());
    ASSERT_EQ(zoneOf(viewer), "preset-right");
    // Kept in a variable because pass 4 saves it again next to another rule. The rule itself stays
    // the same; only the set around it changes.
    const WindowRule rule = bundleRule("com.example.Term", WindowRuleAction::assignToZone("preset-left"));
    setRules({rule});

    // Which of the two windows wins is left open. The first pass settles it, and the later passes
    // must agree with that.
    std::optional<WindowId> holder;
    for (int pass = 1; pass <= 4; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        // The last pass comes after another rule was added.
        if (pass == 4) setRules({rule, bundleRule("com.example.Other", WindowRuleAction::float_())});
        o.reconcileState(screen());
        const bool firstHolds = zoneOf(first) == "preset-left";
        const bool secondHolds = zoneOf(second) == "preset-left";
        // Exactly one of the two must hold the zone; both or neither would make the two flags
        // equal. The check is fatal because the lines after it need a clear holder.
        ASSERT_TRUE(firstHolds != secondHolds) << "one of the two windows takes the zone";
        const WindowId now = firstHolds ? first : second;
        if (!holder) holder = now;
        EXPECT_EQ(now, *holder);
        const WindowId other = now == first ? second : first;
        EXPECT_EQ(zoneOf(other), std::nullopt);
        // The loser is compared with its original frame, so a move into the zone and out again to
        // some other place would be noticed.
        EXPECT_EQ(sim.desktop.screenFrame(other), other == first ? firstPlace : secondPlace);
        expectRecordMatchesScreen({viewer, first, second});
    }
}

// A screen without a saved layout starts in the default columns, the three-column preset's shape under
// ids of their own; its workspace then names that preset. The next pass stores the preset's zones: each
// window keeps its place under the preset's id, and a rule naming a preset zone finds it.
// A window snapped into a default column whose move has not landed yet keeps its column when the next
// pass gives the columns their preset's ids.
TEST_F(OrchestratorStored, AWindowOnItsWayIntoADefaultColumnKeepsItUnderThePresetsId) {
    auto& o = orchestrator();
    o.bootstrapState(screen());
    ASSERT_EQ(o.layoutEngine().zones(screen()), LayoutEngine::defaultZonesForScreen(screen()));
    const WindowId w = window(app("Editor"), Rect(300, 200, 400, 300));
    // The write takes 0.2 to arrive in the simulated time, which stands still unless a test
    // advances it. The reconcile below therefore runs while the window is still at its old frame.
    sim.desktop.setFaults(w, {.writeDelay = 0.2});
    const auto columns = o.layoutEngine().zones(screen());
    ASSERT_TRUE(o.snapWindow(element(w), columns[0], screen(), WindowManager::SnapAnimationStyle::instant));
    // The record is written when the snap is made, not when the frame arrives. This is the state
    // the next pass has to respect, although the window does not fill its column yet.
    ASSERT_EQ(zoneOf(w), "zone-left");

    o.reconcileState(screen());

    EXPECT_EQ(zoneOf(w), "preset-left");
    // Past the 0.2 of the delay, so the write has arrived and the frame can be compared with the
    // zone under its new id.
    sim.queue.advance(0.5);
    expectRecordMatchesScreen({w});
}

// The first columns and the 3-column preset lay the same places out under ids of their own, and a pass
// gives the first the preset's ids: a rule naming the right-hand column under either id sends its window
// to the right-hand column, however the screen names it now and however the window is first seen.
struct RuleColumnCase {
    std::string name;
    // Decides which ids the screen uses when the rule acts: the preset's ids, reached by a rename
    // or saved from the start, or the ids of the default columns.
    std::string layout;  // "renamed by a pass", "preset stored", "first columns"
    // The id the rule uses, chosen to belong to the naming the screen does not use at that moment:
    // zone-right on a screen with preset ids, preset-right on one with the default columns.
    std::string ruleZone;
    bool appearing;  // else first seen by a pass
};
// GoogleTest finds this function by the type's namespace and uses it to print the parameter, so a
// failure shows the case name instead of raw bytes.
void PrintTo(const RuleColumnCase& c, std::ostream* os) {
    *os << c.name;
}

class OrchestratorRuleColumn : public OrchestratorStored,
                               public ::testing::WithParamInterface<RuleColumnCase> {};

TEST_P(OrchestratorRuleColumn, SendsItsWindowToTheRightHandColumn) {
    const auto& c = GetParam();
    auto& o = orchestrator();
    // Saved before bootstrap, so that the screen starts with the preset's ids. For the first
    // columns nothing is prepared: bootstrap alone leaves the default ones.
    if (c.layout == "preset stored")
        o.layoutEngine().save(LayoutEngine::zones(LayoutEngine::LayoutPreset::threeColumns, screen()),
                              screen());
    o.bootstrapState(screen());
    std::vector<WindowId> windows;
    if (c.layout == "renamed by a pass") {
        windows.push_back(window(app("Viewer"), Rect(300, 200, 400, 300)));
        // A window held in a column is what the rename is observed through: after the reconcile
        // its zone has to read preset-left instead of zone-left.
        ASSERT_TRUE(o.snapWindow(element(windows[0]), o.layoutEngine().zones(screen())[0], screen(),
                                 WindowManager::SnapAnimationStyle::instant));
        o.reconcileState(screen());
        ASSERT_EQ(zoneOf(windows[0]), "preset-left");
    }
    // The rule is saved before the window exists, so the window's very first sighting, on
    // appearing or by a pass, is the moment the rule acts.
    setRules({bundleRule("com.example.Editor", WindowRuleAction::assignToZone(c.ruleZone))});
    const WindowId editor = window(app("Editor"), Rect(100, 50, 500, 300));
    windows.push_back(editor);

    // The two ways to meet a new window take different calls, but both must translate the rule's
    // zone id to the one in use.
    if (c.appearing) {
        o.recordWindowAppearance(element(editor));
    } else {
        o.reconcileState(screen());
    }
    sim.settle();

    // The columns are read after the move and put in order, so columns[2] is the right-hand one
    // under whatever id it has by then. The expectation does not depend on which naming the screen
    // ended with.
    const auto columns = LayoutTransactionOrchestrator::orderedZones(o.layoutEngine().zones(screen()));
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(zoneOf(editor), columns[2].id);
    expectRecordMatchesScreen(windows);
}

// The last argument turns each case name into the end of the test's name. GoogleTest allows only
// letters, digits and underscores there, so the names have no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrchestratorRuleColumn,
    ::testing::Values(RuleColumnCase{"RenamedAppearing", "renamed by a pass", "zone-right", true},
                      RuleColumnCase{"RenamedByAPass", "renamed by a pass", "zone-right", false},
                      RuleColumnCase{"PresetStoredAppearing", "preset stored", "zone-right", true},
                      RuleColumnCase{"FirstColumnsAppearing", "first columns", "preset-right", true}),
    [](const auto& info) { return info.param.name; });

// A panel that appears while windows still hold default columns (no pass has given them the preset's
// ids since they were snapped): the pass that sees the new visible frame renames the columns and still
// moves the windows with their zones.
TEST_F(OrchestratorStored, WindowsInDefaultColumnsFollowTheirZonesToANewVisibleFrame) {
    auto& o = orchestrator();
    o.bootstrapState(screen());
    const int32_t editor = app("Editor");
    const std::vector<WindowId> windows{window(editor, Rect(300, 200, 400, 300)),
                                        window(editor, Rect(700, 200, 400, 300))};
    const auto columns = o.layoutEngine().zones(screen());
    ASSERT_EQ(columns, LayoutEngine::defaultZonesForScreen(screen()));
    for (size_t i = 0; i < windows.size(); ++i) {
        // With i = 0 and 1 the index 2 * i gives columns 0 and 2, so the left and the right column
        // are taken and the centre one stays free.
        ASSERT_TRUE(o.snapWindow(element(windows[i]), columns[2 * i], screen(),
                                 WindowManager::SnapAnimationStyle::instant));
    }
    ASSERT_EQ(zoneOf(windows[0]), "zone-left");
    ASSERT_EQ(zoneOf(windows[1]), "zone-right");

    // A copy of the screen whose visible frame is 48 lower in height, as if a panel had taken the
    // space. The zones' heights depend on that frame, so the old window frames no longer fit.
    platform::Screen panelled = screen();
    panelled.visibleFrame.size.height -= 48;
    sim.desktop.updateScreen(sim.desktop.screenIds().front(), panelled);
    // One pass has two changes to deal with at once. If it gave the zones new ids and then looked
    // for the windows by the old ones, it would lose them and leave them at their old size.
    o.reconcileState(screen());
    sim.settle();

    EXPECT_EQ(zoneOf(windows[0]), "preset-left");
    EXPECT_EQ(zoneOf(windows[1]), "preset-right");
    expectRecordMatchesScreen(windows);
}

// Follows the windows by the place they hold and not by zone id, because the ids are what changes.
// A and B must keep their places without a single write, while a rule that already uses a preset
// id sends the third window to its column.
TEST_F(OrchestratorStored, AFreshScreensColumnsTakeThePresetsIdsAndKeepTheirWindowsInPlace) {
    auto& o = orchestrator();
    const auto columns = LayoutEngine::defaultZonesForScreen(screen());
    ASSERT_EQ(o.layoutEngine().zones(screen()), columns);
    const int32_t editor = app("Editor");
    // Bootstrap records the windows that already fill a column.
    const WindowId a = window(editor, target("zone-left"));
    const WindowId b = window(editor, target("zone-center"));
    o.bootstrapState(screen());
    // Stores the zone's rectangle for each window while the old ids still apply.
    std::map<WindowID, Rect> placeOf;
    for (const auto& assignment : live()) {
        for (const auto& zone : columns) {
            if (zone.id == assignment.zoneID) placeOf[assignment.windowID] = zone.rect;
        }
    }
    // If the two windows had not been adopted, the comparison further down would compare empty
    // entries with each other and prove nothing.
    ASSERT_EQ(placeOf.size(), 2u) << "both windows hold a column";

    setRules({bundleRule("com.example.Viewer", WindowRuleAction::assignToZone("preset-right"))});
    const WindowId c = window(app("Viewer"), Rect(150, 500, 400, 300));
    o.reconcileState(screen());

    const auto preset = LayoutEngine::zones(Preset::threeColumns, screen());
    EXPECT_EQ(o.layoutEngine().zones(screen()), preset);
    std::map<WindowID, Rect> placeNow;
    for (const auto& assignment : live()) {
        for (const auto& zone : preset) {
            if (zone.id == assignment.zoneID) placeNow[assignment.windowID] = zone.rect;
        }
    }
    // An entry is added only when the assignment's zone id is found in the preset. A count of 3
    // thus means that no assignment was left with an old id.
    EXPECT_EQ(placeNow.size(), 3u) << "every assignment names a zone of the preset";
    for (const WindowId w : {a, b}) {
        EXPECT_EQ(placeNow[windowID(w)], placeOf[windowID(w)]) << "same place under the preset's id";
        EXPECT_EQ(sim.desktop.writeCount(w), 0u);
    }
    EXPECT_EQ(o.placements().assignment(windowID(c), screenKey()),
              (WindowAssignment{windowID(c), screenKey(), "preset-right"}));
    // The workspace snapshot has to be renamed along with the record. Left with the old ids, it
    // would name zones the stored layout no longer has when it is restored.
    const auto workspace = o.screenSessionStore().activeWorkspace(screenKey());
    ASSERT_TRUE(workspace && workspace->snapshot);
    for (const auto& stored : workspace->snapshot->assignments)
        EXPECT_TRUE(stored.zoneID.starts_with("preset-")) << stored.zoneID;
}

// With an empty record reconcile takes the bootstrap path, and the window that fills a column is
// adopted.
TEST_F(OrchestratorStored, ReconcileOfAScreenWithoutAssignmentsBootstraps) {
    useTwoColumns();
    const WindowId w = window(app("Editor"), target("preset-left"));
    orchestrator().reconcileState(screen());
    EXPECT_TRUE(orchestrator().isWindowAssigned(windowID(w), screen()));
}

TEST_F(OrchestratorStored, StoredApplyLeavesWindowsWithinTwoPointsAlone) {
    auto& o = orchestrator();
    useTwoColumns();
    const Rect goal = target("preset-left");
    struct Case {
        double offset;
        bool moved;
    };
    // An offset of exactly 2 still counts as in place and an offset of 3 does not, so the limit
    // itself belongs to the tolerated side.
    for (const Case c : {Case{0, false}, Case{2, false}, Case{1.5, false}, Case{3, true}}) {
        const WindowId w = window(app("App" + std::to_string(c.offset)), goal.offsetBy(c.offset, 0));
        o.placements().replace(screenKey(), {{windowID(w), screenKey(), "preset-left"}},
                               WindowPlacementRecord::Placer::program);
        // The count is taken before the pass, and only an increase matters. This way writes from
        // setting up the window cannot be mistaken for a move.
        const size_t writesBefore = sim.desktop.writeCount(w);

        o.applyStoredAssignments(screen());

        EXPECT_EQ(sim.desktop.writeCount(w) > writesBefore, c.moved) << "offset " << c.offset;
        if (c.moved) {
            EXPECT_EQ(sim.desktop.screenFrame(w), goal);
        }
        sim.desktop.close(w);
        sim.settle();
    }
}

TEST_F(OrchestratorStored, WhereFramesAreWrittenWholeStoredApplySendsTheWindowsTogetherAndCountsThemSnapped) {
    std::vector<platform::AXElement> snapped;
    // Set before orchestrator() is first called in this test. The handler notes each window that
    // is snapped on its own and still carries the snap out, so the test can tell such windows from
    // those sent together.
    dependencies.snapWindowHandler = [&](const platform::AXElement& element, const Rect& rect,
                                         WindowResizeCommand::AnimationStyle) {
        snapped.push_back(element);
        return WindowManager::shared()->snapWindow(element, rect, WindowManager::SnapAnimationStyle::instant);
    };
    auto& o = orchestrator();
    sim.desktop.setWritesWholeFrames(true);
    // Three columns, because each of the three windows needs a zone of its own.
    orchestrator().layoutEngine().save(LayoutEngine::zones(Preset::threeColumns, screen()), screen());
    const WindowId left = window(app("Left"), Rect(100, 50, 500, 300));
    const WindowId right = window(app("Right"), Rect(200, 80, 500, 300));
    const WindowId stubborn = window(app("Stubborn"), Rect(300, 110, 500, 300));
    SimDesktop::WindowFaults refusing;
    refusing.positionWriteError = platform::AXError::cannotComplete;
    sim.desktop.setFaults(stubborn, refusing);
    o.placements().replace(screenKey(),
                           {{windowID(left), screenKey(), "preset-left"},
                            {windowID(right), screenKey(), "preset-right"},
                            {windowID(stubborn), screenKey(), "preset-center"}},
                           WindowPlacementRecord::Placer::program);

    o.applyStoredAssignments(screen());

    EXPECT_EQ(sim.desktop.screenFrame(left), target("preset-left"));
    EXPECT_EQ(sim.desktop.screenFrame(right), target("preset-right"));
    // One write per window: the whole frame at once and no second attempt for those that arrived.
    for (WindowId w : {left, right}) EXPECT_EQ(sim.desktop.writeCount(w), 1u);
    // After the joint write only the window that did not arrive goes through the single snap,
    // which fails again and is then counted.
    EXPECT_EQ(snapped, std::vector{element(stubborn)})
        << "the windows that arrived together need no snap of their own";
    // The totals add up: 2 snapped, 0 already in place and 1 failed make the 3 commands. Windows
    // that arrived by the joint write count as snapped although no single snap was made for them.
    EXPECT_EQ(countLines("DEBUG", "LayoutTransactionOrchestrator", "commands=3 snapped=2 aligned=0 failed=1"),
              1u);
    EXPECT_EQ(
        countLines("WARN", "LayoutTransactionOrchestrator",
                   "Stored assignment transient snap failure window=" + windowID(stubborn).canonicalValue()),
        1u);
}

// Both kinds of leftovers go in the same clean-up, the one of an open window and the one of an id
// with no window, which makes removed=2. The clean-up comes before the commands are planned, so no
// command remains.
TEST_F(OrchestratorStored, StoredApplyDropsAssignmentsToZonesThatAreGone) {
    auto& o = orchestrator();
    useTwoColumns();
    const WindowId w = window(app("Editor"), Rect(100, 50, 500, 300));
    o.placements().place({windowID(w), screenKey(), "preset-gone"}, WindowPlacementRecord::Placer::program);
    o.placements().place({WindowID::cgWindowID(77), screenKey(), "zone-old"},
                         WindowPlacementRecord::Placer::program);

    o.applyStoredAssignments(screen());

    EXPECT_TRUE(live().empty());
    EXPECT_EQ(countLines("WARN", "LayoutTransactionOrchestrator",
                         "Stored assignments cleanup removed invalid zones screen=" + screen().localizedName +
                             " screenID=" + screenKey().rawValue + " removed=2"),
              1u);
    EXPECT_EQ(countLines("DEBUG", "LayoutTransactionOrchestrator", "layout.stored_apply "), 0u)
        << "no command, no summary line";
}

// The count is of failures in a row. The run is 1, 2, then a pass that finds the window in place,
// then 1, 2, 3, and only that last one costs the window its zone.
TEST_F(OrchestratorStored, AWindowThatRefusesToMoveLosesItsZoneOnTheThirdPassInARow) {
    auto& o = orchestrator();
    useTwoColumns();
    const WindowId w = window(app("Stubborn"), Rect(100, 50, 500, 300));
    SimDesktop::WindowFaults faults;
    faults.positionWriteError = platform::AXError::cannotComplete;
    faults.sizeWriteError = platform::AXError::cannotComplete;
    sim.desktop.setFaults(w, faults);
    o.placements().place({windowID(w), screenKey(), "preset-left"}, WindowPlacementRecord::Placer::program);
    const std::string id = windowID(w).canonicalValue();

    o.applyStoredAssignments(screen());
    o.applyStoredAssignments(screen());
    EXPECT_EQ(countLines("WARN", "LayoutTransactionOrchestrator",
                         "Stored assignment transient snap failure window=" + id),
              2u);
    // Found in place once: the count starts over.
    sim.desktop.setFaults(w, {});
    // The test puts the window into place itself, so the pass has nothing to write. Finding it
    // there is enough to clear the count.
    sim.desktop.setScreenFrame(w, target("preset-left"));
    o.applyStoredAssignments(screen());
    sim.desktop.setFaults(w, faults);
    sim.desktop.setScreenFrame(w, Rect(100, 50, 500, 300));
    o.applyStoredAssignments(screen());
    o.applyStoredAssignments(screen());
    // These are the fourth and the second failure, counted in total and in a row. If the pass in
    // between had not cleared the count, the zone would be gone by now.
    EXPECT_TRUE(o.isWindowAssigned(windowID(w), screen()));
    // Lets pending work finish before the check that no incident was reported, so that one still
    // on its way would be noticed.
    sim.settle();
    EXPECT_TRUE(incidents.empty());

    o.applyStoredAssignments(screen());
    sim.settle();

    EXPECT_FALSE(o.isWindowAssigned(windowID(w), screen()));
    EXPECT_EQ(countLines("ERROR", "LayoutTransactionOrchestrator",
                         "Stored assignment apply failed window=" + id + " screen=" + screen().localizedName +
                             " targetRect=" + platform::toString(target("preset-left")) + " failures=3"),
              1u);
    ASSERT_EQ(incidents.size(), 1u);
    EXPECT_EQ(incidents[0].incidentKey, "fallback.layout.stored.assignment.apply.failed");
    EXPECT_EQ(incidents[0].details.size(), 10u);
    EXPECT_EQ(incidents[0].details.front(), "screenName=" + screen().localizedName);
    EXPECT_EQ(incidents[0].details.back(), "consecutiveFailures=3");
    // Dropping the window clears its count too, so a later assignment of the same window starts
    // from zero.
    EXPECT_TRUE(o.placements().failures(windowID(w)) == 0);
}

// Each pass puts the stored windows back and then reconciles the screen, as a Space change and the focus
// change after it do. A window that does not reach its zone keeps it through two failed passes and loses it
// at the third, with the error line and the incident; one its window manager keeps within what the window
// allows, or that answers late, has reached it, and one whose window manager has not answered has not failed.
// (A window whose declared minimum is above its zone is never written there: WindowPlacementTests.)
TEST_F(OrchestratorStored, AWindowThatDoesNotReachItsZoneKeepsItThroughTwoFailedPassesAndLosesItAtTheThird) {
    auto& o = orchestrator();
    useTwoColumns();
    SimDesktop::WindowFaults refusing;
    refusing.positionWriteError = platform::AXError::cannotComplete;
    refusing.sizeWriteError = platform::AXError::cannotComplete;
    SimDesktop::WindowFaults putsItselfElsewhere;
    // Far beyond the two points that count as in place, so each move seems to succeed and the
    // window is still not in its zone. The other small nudge, of one point each way, stays within
    // them.
    putsItselfElsewhere.nudgeAfterMove = platform::Point{240, 160};
    SimDesktop::WindowFaults nudgedWithinTolerance;
    nudgedWithinTolerance.nudgeAfterMove = platform::Point{1, 1};
    SimDesktop::WindowFaults declaredIncrements;
    // The window declares that it resizes in steps of 7 by 13, so it can end a little short of the
    // zone. As the steps are declared, the shortfall is accepted as reaching it.
    declaredIncrements.sizeIncrement = platform::Size{7, 13};
    declaredIncrements.declaresSizeConstraints = true;
    SimDesktop::WindowFaults late;
    // Shorter than the time each pass is given below, so the frame arrives before the next pass.
    late.writeDelay = 0.3;
    SimDesktop::WindowFaults unanswered;  // a window manager stopped through the three passes
    // Longer than the three steps of 1 between the passes. The window is still at its old frame,
    // but no answer is not the same as a refusal and is not counted.
    unanswered.writeDelay = 5;
    struct Case {
        const char* name;
        SimDesktop::WindowFaults faults;
        bool reaches;
    };
    const std::vector<Case> cases{
        {"refuses every move", refusing, false},
        {"its application moves it away after every move", putsItselfElsewhere, false},
        {"moved a point off its target", nudgedWithinTolerance, true},
        {"a little short of the zone as its declared resize increments make it", declaredIncrements, true},
        {"answers late", late, true},
        {"its window manager answers nothing meanwhile", unanswered, true},
    };
    const Rect left = target("preset-left");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        incidents.clear();
        const WindowId w = window(app(c.name), Rect(100, 50, 500, 300));
        sim.desktop.setFaults(w, c.faults);
        o.placements().replace(screenKey(), {{windowID(w), screenKey(), "preset-left"}},
                               WindowPlacementRecord::Placer::program);
        // Ends right before the number, so the checks below can add 1, 2 or 3 and look for each
        // failure on its own.
        const std::string prefix = "window=" + windowID(w).canonicalValue() +
                                   " screen=" + screen().localizedName +
                                   " targetRect=" + platform::toString(left) + " failures=";

        for (int pass = 1; pass <= 3; ++pass) {
            SCOPED_TRACE("pass " + std::to_string(pass));
            o.applyStoredAssignments(screen());
            o.reconcileState(screen());
            sim.queue.advance(1);
            sim.settle();
            // A window that reaches its zone keeps it throughout. For the others passes 1 and 2
            // give true and pass 3 gives false, which is when the zone must be gone.
            const bool kept = c.reaches || pass < 3;
            EXPECT_EQ(zoneOf(w), kept ? std::optional<std::string>("preset-left") : std::nullopt);
            // The log is cumulative. After pass 1 there is one line for failures=1 and none for 2;
            // after pass 2 there is one of each, and pass 3 adds no warning because the third
            // failure is an error. The reconcile in each pass must not add to the count.
            for (int n = 1; n <= 2; ++n) {
                EXPECT_EQ(
                    countLines("WARN", "LayoutTransactionOrchestrator",
                               "Stored assignment transient snap failure " + prefix + std::to_string(n)),
                    !c.reaches && n <= pass ? 1u : 0u)
                    << "failures=" << n;
            }
        }

        const size_t errors = countLines("ERROR", "LayoutTransactionOrchestrator",
                                         "Stored assignment apply failed " + prefix + "3");
        if (c.reaches) {
            EXPECT_EQ(errors, 0u);
            EXPECT_TRUE(incidents.empty());
        } else {
            EXPECT_EQ(errors, 1u);
            ASSERT_EQ(incidents.size(), 1u);
            EXPECT_EQ(incidents[0].incidentKey, "fallback.layout.stored.assignment.apply.failed");
            EXPECT_EQ(incidents[0].summary, "Stored assignment apply failed");
            const auto zones = o.layoutEngine().zones(screen());
            // The full list in its order. The counts of 1 for visible windows, commands and
            // assignments hold because each case closes its window before the next begins.
            EXPECT_EQ(
                incidents[0].details,
                (std::vector<std::string>{
                    "screenName=" + screen().localizedName, "screenID=" + screenKey().rawValue,
                    "windowID=" + windowID(w).canonicalValue(), "targetRect=" + platform::toString(left),
                    "animation=instant", "visibleWindows=1", "plannedCommands=1", "assignmentsOnScreen=1",
                    "zoneIDs=" + zones[0].id + "," + zones[1].id, "consecutiveFailures=3"}));
            // A fourth pass after the zone is gone: the error count stays at 1, so the failure is
            // reported once and not at every later pass.
            o.applyStoredAssignments(screen());
            EXPECT_EQ(countLines("ERROR", "LayoutTransactionOrchestrator",
                                 "Stored assignment apply failed " + prefix),
                      1u)
                << "the next pass no longer plans the window";
        }
        sim.desktop.close(w);
        sim.settle();
    }
}

// Two failed passes, then one that puts the window into its zone: the failures are gone at once, before
// the later check of that pass, so that the next failure is the first of a new run.
TEST_F(OrchestratorStored, APassThatPutsTheWindowIntoItsZoneRemovesItsFailuresAtOnce) {
    auto& o = orchestrator();
    useTwoColumns();
    const WindowId w = window(app("Editor"), Rect(100, 50, 500, 300));
    SimDesktop::WindowFaults refusing;
    refusing.positionWriteError = platform::AXError::cannotComplete;
    refusing.sizeWriteError = platform::AXError::cannotComplete;
    sim.desktop.setFaults(w, refusing);
    o.placements().place({windowID(w), screenKey(), "preset-left"}, WindowPlacementRecord::Placer::program);
    const std::string failures =
        "Stored assignment transient snap failure window=" + windowID(w).canonicalValue() +
        " screen=" + screen().localizedName + " targetRect=" + platform::toString(target("preset-left")) +
        " failures=";
    // Two failures without letting any time pass, so the third one would take the zone.
    o.applyStoredAssignments(screen());
    o.applyStoredAssignments(screen());
    ASSERT_EQ(countLines("WARN", "LayoutTransactionOrchestrator", failures + "2"), 1u);

    sim.desktop.setFaults(w, {});
    // The window now accepts the move, and its frame is right as soon as the call returns. The
    // simulated time has not advanced, so the pass's later check is still to come.
    o.applyStoredAssignments(screen());
    ASSERT_EQ(sim.desktop.screenFrame(w), target("preset-left"));
    // Put back by its application where that pass found it, and refusing again, before the pass's later
    // check has come (moved elsewhere, it would be the user's: let go).
    sim.desktop.setScreenFrame(w, Rect(100, 50, 500, 300));
    sim.desktop.setFaults(w, refusing);
    o.applyStoredAssignments(screen());

    EXPECT_EQ(zoneOf(w), "preset-left");
    // Two lines with failures=1: one from the very first pass and one from the last. Had the count
    // been kept, the last pass would have been failure 3, with an error line and the zone lost.
    EXPECT_EQ(countLines("WARN", "LayoutTransactionOrchestrator", failures + "1"), 2u);
    EXPECT_EQ(countLines("ERROR", "LayoutTransactionOrchestrator", "Stored assignment apply failed"), 0u);
    EXPECT_TRUE(incidents.empty());
}

// A window its application puts back a moment after every move seems to land at each pass: the later check
// of each pass finds it back, counts the failure and passes it again, and the third such pass gives its zone
// up, with no other pass asked for. The window beside it keeps its zone.
TEST_F(OrchestratorStored, AWindowThatPutsItselfBackAfterEveryMoveIsPassedAgainAndLosesItsZoneAtTheThird) {
    auto& o = orchestrator();
    useTwoColumns();
    const Rect own(100, 50, 500, 300);
    const WindowId stubborn = window(app("Stubborn"), own);
    const WindowId calm = window(app("Calm"), Rect(800, 100, 400, 300));
    SimDesktop::WindowFaults putsBack;
    // The move is accepted, and 0.5 later the window is back at its old frame. Right after a pass
    // it looks placed, so only a check made later can find the failure.
    putsBack.putBackAfter = 0.5;
    sim.desktop.setFaults(stubborn, putsBack);
    o.placements().place({windowID(stubborn), screenKey(), "preset-left"},
                         WindowPlacementRecord::Placer::program);
    o.placements().place({windowID(calm), screenKey(), "preset-right"},
                         WindowPlacementRecord::Placer::program);

    o.applyStoredAssignments(screen());
    EXPECT_EQ(zoneOf(stubborn), "preset-left") << "in its zone for now";
    // No pass is asked for in this loop, only time goes by. Every further attempt comes from the
    // later checks themselves. The limit of 40 steps of 0.5 ends the test after 20 if the zone is
    // not given up.
    for (int i = 0; i < 40 && zoneOf(stubborn); ++i) sim.queue.advance(0.5);

    EXPECT_EQ(zoneOf(stubborn), std::nullopt);
    EXPECT_EQ(sim.desktop.screenFrame(stubborn), own);
    EXPECT_EQ(zoneOf(calm), "preset-right");
    EXPECT_EQ(sim.desktop.screenFrame(calm), target("preset-right"));
    const std::string id = "window=" + windowID(stubborn).canonicalValue();
    EXPECT_EQ(
        countLines("WARN", "LayoutTransactionOrchestrator", "Stored assignment transient snap failure " + id),
        2u);
    EXPECT_EQ(countLines("ERROR", "LayoutTransactionOrchestrator", "Stored assignment apply failed " + id),
              1u);
    EXPECT_EQ(incidents.size(), 1u);
    // Three passes make two warnings, one error and three position writes. A higher number would
    // mean extra retries within a pass.
    EXPECT_EQ(sim.desktop.writeCount(stubborn, "AXPosition"), 3u) << "one move per pass";
}

// The later check of a pass reads each moved window's frame through the element it was moved through: the
// screen's windows are listed only when one is not found in its zone, and the record follows that one.
TEST_F(OrchestratorStored, TheLaterCheckListsTheScreensWindowsOnlyForAWindowNotFoundInItsZone) {
    const WindowId a = window(app("Editor"), Rect(100, 50, 500, 300));
    const WindowId b = window(app("Viewer"), Rect(800, 100, 400, 300));
    int listings = 0;
    // Replaces the listing of the screen's windows by one that counts its calls. It reads the
    // frames at the time of each call, so a listing made after a move shows the moved window.
    dependencies.visibleWindowsProvider = [this, &listings, a, b](const platform::Screen&) {
        ++listings;
        return std::vector<Orchestrator::VisibleWindow>{{element(a), sim.desktop.screenFrame(a)},
                                                        {element(b), sim.desktop.screenFrame(b)}};
    };
    auto& o = orchestrator();
    useTwoColumns();
    o.placements().place({windowID(a), screenKey(), "preset-left"}, WindowPlacementRecord::Placer::program);
    o.placements().place({windowID(b), screenKey(), "preset-right"}, WindowPlacementRecord::Placer::program);
    o.applyStoredAssignments(screen());
    ASSERT_EQ(sim.desktop.screenFrame(a), target("preset-left"));
    ASSERT_EQ(sim.desktop.screenFrame(b), target("preset-right"));

    // Taken after the pass, which may list the windows for its own purposes. What counts is
    // whether the later check adds a listing.
    int before = listings;
    sim.queue.advance(3);
    EXPECT_EQ(listings, before) << "both stayed in their zones";
    EXPECT_EQ(zoneOf(a), "preset-left");
    EXPECT_EQ(zoneOf(b), "preset-right");

    // Out of its zone again, passed back into it, then moved by the user before its check.
    const Rect elsewhere(300, 200, 500, 300);
    sim.desktop.setScreenFrame(a, elsewhere);
    o.applyStoredAssignments(screen());
    ASSERT_EQ(sim.desktop.screenFrame(a), target("preset-left"));
    // This is neither the zone nor the place where the pass found the window, so it counts as a
    // move by the user. The window is let go at the check and is not passed again as a failure
    // would be.
    sim.desktop.setScreenFrame(a, Rect(200, 150, 500, 300));
    before = listings;
    sim.queue.advance(3);
    EXPECT_GT(listings, before);
    EXPECT_EQ(zoneOf(a), std::nullopt) << "the record follows a window that left its zone";
    // The other window was found in its zone and is not affected by the listing made for its
    // neighbour.
    EXPECT_EQ(zoneOf(b), "preset-right");
}

// A window its window manager keeps a little off the frame asked (beside a panel, say, as kwin keeps them
// 20 pixels off) is in its zone for every check after the snap that put it there: the reconciles keep it
// there and the passes find it in place.
TEST_F(OrchestratorStored, AWindowTheWindowManagerKeepsALittleOffItsZoneKeepsItThroughEveryCheck) {
    auto& o = orchestrator();
    // Whole frames, as a window manager takes them.
    sim.desktop.setWritesWholeFrames(true);
    const auto zones = useTwoColumns();
    const WindowId w = window(app("Editor"), Rect(100, 50, 500, 300));
    SimDesktop::WindowFaults keptOff;
    // An offset of 20 is well above the two points a stored pass tolerates by itself. The window
    // stays recorded only because the place it took after the snap is accepted as its place in the
    // zone.
    keptOff.nudgeAfterMove = platform::Point{0, 20};
    sim.desktop.setFaults(w, keptOff);

    ASSERT_TRUE(o.snapWindow(element(w), zones[0], screen(), WindowManager::SnapAnimationStyle::instant));
    // Each round lets the snap's later check run, then reconciles, then applies the stored
    // assignments. These are the three places where a window 20 points off could be judged as
    // having left or failed.
    for (int pass = 0; pass < 3; ++pass) {
        sim.queue.advance(3);
        o.reconcileState(screen());
        o.applyStoredAssignments(screen());
    }
    sim.queue.advance(3);
    o.reconcileState(screen());

    EXPECT_EQ(zoneOf(w), zones[0].id);
    EXPECT_EQ(countLines("WARN", "LayoutTransactionOrchestrator", "Stored assignment transient snap failure"),
              0u);
    EXPECT_EQ(countLines("INFO", "LayoutTransactionOrchestrator", "reason=left_zone"), 0u);
    // The number stays at 2 through all rounds, so no later pass tries to push the window onto the
    // exact frame again.
    EXPECT_EQ(sim.desktop.writeCount(w, "AXFrame"), 2u) << "the snap's request and its one retry";
}

// Every path that writes windows into zones judges its writes as the stored passes do: a window its
// application puts back after every move is listed in a zone only while it is judged, and ends with none
// after its third failed pass, one error line and one incident; the window beside it keeps its zone.
TEST_F(OrchestratorStored, EveryPathThatWritesFramesLeavesNoZoneToAWindowThatNeverStaysInIt) {
    using Intent = LayoutMutationIntent;
    auto& o = orchestrator();
    const Rect own(100, 50, 500, 300);
    struct Case {
        const char* name;
        // Puts `stubborn` into a zone its own way; `calm` is in the other zone already.
        std::function<void(WindowId stubborn)> write;
    };
    // Each entry leads to the same end: the stubborn window is written into the free column, the
    // calm one being in the other. From there on the judging is common to all paths.
    const std::vector<Case> cases{
        {"a preset",
         [&](WindowId) {
             o.executeTransaction(Intent::applyPreset(Preset::twoColumns), screenKey(), screen());
         }},
        {"a direct snap, as a keyboard snap and a rebalance make",
         [&](WindowId stubborn) {
             const auto zones = o.layoutEngine().zones(screen());
             ASSERT_TRUE(o.snapWindow(element(stubborn), zones[0], screen(),
                                      WindowManager::SnapAnimationStyle::instant));
         }},
        {"a snap group restore",
         [&](WindowId stubborn) {
             // The window has to be in the record when the group is captured, or the group would
             // not contain it. It is released again afterwards, so that its zone at the check
             // comes from the restore.
             o.placements().place({windowID(stubborn), screenKey(), "preset-left"},
                                  WindowPlacementRecord::Placer::program);
             const auto group = o.captureSnapGroup(screen(), true, std::string("Pair"));
             ASSERT_TRUE(group);
             o.placements().release(windowID(stubborn), screenKey(),
                                    WindowPlacementRecord::Release::replaced);
             ASSERT_TRUE(o.restoreSnapGroup(group->id, screen()));
         }},
        {"a workspace switched back to",
         [&](WindowId stubborn) {
             o.placements().place({windowID(stubborn), screenKey(), "preset-left"},
                                  WindowPlacementRecord::Placer::program);
             // Leaving for workspace-2 and coming back makes the switch restore what workspace-1
             // held, including the stubborn window's place in preset-left.
             ASSERT_TRUE(o.activateWorkspace("workspace-2", screen()));
             ASSERT_TRUE(o.activateWorkspace("workspace-1", screen()));
         }},
        {"automatic tiling",
         [&](WindowId) {
             LayoutStorage::setAutoTilingEnabled(true, screen());
             o.resetAutoTiling(screen());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Tiling is off while a case is set up, so that only the case's own way of writing places
        // the stubborn window.
        LayoutStorage::setAutoTilingEnabled(false, screen());
        useTwoColumns();
        const WindowId calm = window(app("Calm"), target("preset-right"));
        const WindowId stubborn = window(app("Stubborn"), own);
        o.placements().replace(screenKey(), {{windowID(calm), screenKey(), "preset-right"}},
                               WindowPlacementRecord::Placer::program);
        SimDesktop::WindowFaults putsBack;
        putsBack.putBackAfter = 0.5;
        sim.desktop.setFaults(stubborn, putsBack);
        const std::string error =
            "Stored assignment apply failed window=" + windowID(stubborn).canonicalValue();
        // Earlier cases have left their incidents in the list, so each case is measured by the
        // increase.
        const auto incidentsBefore = incidents.size();

        c.write(stubborn);
        sim.settle();
        // Needed as a guard: if a path did not place the window at all, the checks below for a
        // window without a zone would pass for the wrong reason.
        EXPECT_TRUE(o.placements().assignment(windowID(stubborn), screenKey())) << "in a zone for now";
        for (int i = 0; i < 60 && o.placements().assignment(windowID(stubborn), screenKey()); ++i)
            sim.queue.advance(0.5);

        EXPECT_FALSE(o.placements().assignment(windowID(stubborn), screenKey()));
        EXPECT_EQ(sim.desktop.screenFrame(stubborn), own);
        EXPECT_EQ(countLines("ERROR", "LayoutTransactionOrchestrator", error), 1u);
        EXPECT_EQ(incidents.size(), incidentsBefore + 1);
        // Asks only that the calm window has a zone, not which one, since a path such as automatic
        // tiling may arrange the windows its own way. The next line checks that its frame fits
        // that zone.
        EXPECT_TRUE(zoneOf(calm));
        expectRecordMatchesScreen({calm, stubborn});
        sim.desktop.close(stubborn);
        sim.desktop.close(calm);
        sim.settle();
        // Empties the record, so that the next case begins with only its own calm window in it.
        o.placements().replace(screenKey(), {}, WindowPlacementRecord::Placer::program);
    }
}

TEST_F(OrchestratorStored, AnAssignedWindowNoElementCanBeFoundForIsDroppedAfterThreePasses) {
    auto& o = orchestrator();
    useTwoColumns();
    // No window with this id is on the desktop, so an element for it cannot be found.
    const WindowID ghost = WindowID::cgWindowID(999);
    o.placements().place({ghost, screenKey(), "preset-left"}, WindowPlacementRecord::Placer::program);
    // The hand-made list claims that the window is visible. That gets it a command in each pass,
    // and the pass then fails to find anything to move.
    const std::vector<Snapshot> visible{{ghost, Rect(100, 50, 500, 300), std::nullopt}};

    for (int pass = 1; pass <= 2; ++pass) o.applyStoredAssignments(screen(), screenKey(), visible);
    // An unresolved window adds to the same count as a refused move and has the same limit of
    // three, although the summary does not call it failed and the last line is a warning and not
    // an error.
    EXPECT_EQ(o.placements().failures(ghost), 2);
    EXPECT_TRUE(o.isManagedWindow(ghost));
    o.applyStoredAssignments(screen(), screenKey(), visible);

    EXPECT_FALSE(o.isManagedWindow(ghost));
    EXPECT_EQ(countLines("WARN", "LayoutTransactionOrchestrator",
                         "Stored assignment dropped after unresolved window window=" +
                             ghost.canonicalValue() + " screen=" + screen().localizedName + " failures=3"),
              1u);
    EXPECT_EQ(countLines("DEBUG", "LayoutTransactionOrchestrator", "commands=1 snapped=0 aligned=0 failed=0"),
              3u)
        << "an unresolved window is not counted as failed";
}

// Two conditions come before any write: the window must have an assignment, and its zone must be
// in the list passed in. Missing either gives false and leaves the window alone.
TEST_F(OrchestratorStored, SnapAssignedWindowMovesOnlyAWindowAssignedToOneOfTheZones) {
    auto& o = orchestrator();
    const auto zones = useTwoColumns();
    const WindowId w = window(app("Editor"), Rect(100, 50, 500, 300));
    EXPECT_FALSE(o.snapAssignedWindow(windowID(w), zones, screen()));
    o.placements().place({windowID(w), screenKey(), "preset-right"}, WindowPlacementRecord::Placer::program);
    // The list holds only the left column while the window is assigned to the right one. The zone
    // exists in the stored layout, but the list given by the caller is what counts.
    EXPECT_FALSE(o.snapAssignedWindow(windowID(w), {zones[0]}, screen()));
    EXPECT_EQ(sim.desktop.writeCount(w), 0u);

    EXPECT_TRUE(o.snapAssignedWindow(windowID(w), zones, screen()));
    EXPECT_EQ(sim.desktop.screenFrame(w), target("preset-right"));
}

}  // namespace layout_transaction_orchestrator_stored_tests
