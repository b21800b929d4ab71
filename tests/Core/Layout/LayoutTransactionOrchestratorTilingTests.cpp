// Automatic tiling on the simulated desktop in virtual time: convergence with its gates, settling and
// coalescing, reset and reseed, insertion of arrivals, and master promotion with its departure window.
#include <gtest/gtest.h>

#include "Core/Layout/LayoutTransactionOrchestratorFixture.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Persistence/FloatStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/StoredJSON.hpp"
#include "Services/Persistence/WindowConstraintStore.hpp"

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;

namespace {

using Zone = LayoutEngine::Zone;
using Scope = LayoutTransactionOrchestrator::TreeConvergenceScope;
using Action = LayoutTransactionOrchestrator::TreeConvergenceAction;
using Snapshot = LayoutTransactionOrchestrator::VisibleWindowSnapshot;
using Plan = LayoutTransactionOrchestrator::MasterPromotionPlan;
using Layout = LayoutEngine::AutoTilingLayout;

// countLines and logMessages take this category, so the counts below see the orchestrator's own
// lines. Many checks count a fragment of a line, such as " pinned=true", so a changed log text can
// break tests far from the place that writes it.
const char* const kCategory = LayoutTransactionOrchestrator::logCategory;

// The identifier is a fixed literal, so the parse result is dereferenced without a check. Two
// rules from this helper would share that identifier; each test here stores at most one of them.
WindowRule pinMasterRule(const std::string& bundleIdentifier) {
    return {*platform::Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF"),
            "Pin",
            true,
            1,
            {WindowRuleCondition::bundleIdentifier(StringMatch::equals(bundleIdentifier))},
            WindowRuleAction::pinMaster()};
}

// Every rule gets a random identifier, so one saved list can hold several of them, as the float
// and ignore pair does. The match is on the whole bundle identifier, not on a part of it.
WindowRule ruleFor(const std::string& bundleIdentifier, WindowRuleAction action) {
    return {platform::Uuid::random(),
            "Rule " + bundleIdentifier,
            true,
            1,
            {WindowRuleCondition::bundleIdentifier(StringMatch::equals(bundleIdentifier))},
            std::move(action)};
}

// Shared ground for the tests on the main screen. The helpers read the orchestrator's placements
// and the simulated desktop separately, so a test can tell a window that was merely given a zone
// from one that really stands in it.
class AutoTiling : public OrchestratorTest {
  protected:
    // Without this every convergence would stop at the auto_tiling_disabled_space gate. It covers
    // the main screen; a test that adds another screen has to switch tiling on or off for that one
    // itself.
    AutoTiling() { LayoutStorage::setAutoTilingEnabled(true, screen()); }

    // Minimum sizes are read when the store is first used, so they are written before.
    void storeMinimum(const std::string& bundleIdentifier, double width, double height) {
        // nlohmann::json turns a braced list into an object when each element is a pair that
        // starts with a string, which is why the braces nest so deeply: one level is the list of
        // pairs, the next is the pair.
        const nlohmann::json json{
            {"byBundleIdentifier",
             {{bundleIdentifier, {{"minimumWidth", width}, {"minimumHeight", height}}}}}};
        // The document names a single application and goes under a single key, so a second call in
        // the same test would replace the first minimum instead of adding to it.
        sim.defaults.set(WindowConstraintStore::defaultsKey, *storedjson::encode(json));
    }

    // Runs one pass on the main screen and lets the work it started finish, so frames can be
    // compared right after. Tests also compare recorded uptimes with the queue's uptime after this
    // call, so they rely on settle leaving the clock where it was.
    void converge(Scope scope, const std::set<WindowID>& excluding = {}) {
        orchestrator().convergeTreeLayout(screen(), excluding, scope);
        sim.settle();
    }
    // Moves the virtual clock. The intervals under test are checked at their exact edges, for
    // instance 1.49 and then 0.01 more, so a test must account for every advance it makes before a
    // check.
    void advance(double seconds) { sim.queue.advance(seconds); }

    // The zones the engine holds for the main screen. Tests that care about what was persisted ask
    // LayoutStorage::loadZones as well, because the two are separate answers.
    std::vector<Zone> zones() { return orchestrator().layoutEngine().zones(screen()); }
    // Looks at the main screen's assignments alone: a window assigned on another screen gives
    // nullopt here, just like one without any zone.
    std::optional<std::string> zoneOf(WindowId w) {
        auto a = orchestrator().placements().assignment(windowID(w), screenKey());
        if (!a) return std::nullopt;
        return a->zoneID;
    }
    // The padded frame a window holding the zone should have.
    Rect frameFor(const std::string& zoneID) {
        // The list is fetched once and serves both the search and the rectangle, because
        // snappedWindowRect takes the zone together with the whole list it belongs to.
        const auto all = zones();
        for (const auto& z : all) {
            if (z.id == zoneID) return orchestrator().layoutEngine().snappedWindowRect(z, all, screen());
        }
        // The fatal ASSERT macros return without a value and cannot be used in a function that
        // returns a Rect. The failure is recorded instead and an empty frame goes back, so the
        // caller's comparison still runs.
        ADD_FAILURE() << "no zone " << zoneID;
        return {};
    }
    // Passes when the window has a zone and its real frame is exactly that zone's padded frame. An
    // assignment whose move failed does not pass.
    void expectTiled(WindowId w) {
        const auto zone = zoneOf(w);
        // A fatal assertion leaves this helper and not the test that called it. It is here to
        // protect the dereference of the zone below; the test goes on with its next line.
        ASSERT_TRUE(zone) << "window has no zone";
        EXPECT_EQ(sim.desktop.screenFrame(w), frameFor(*zone)) << "in zone " << *zone;
    }
    // Counts the main screen's assignments whether or not the windows were moved, so it
    // complements expectTiled and does not replace it.
    size_t assignmentCount() { return orchestrator().placements().assignments(screenKey()).size(); }
};

// ---- Decisions ----

TEST(AutoTilingDecisions, ConvergenceActionTakesTheFirstRuleThatApplies) {
    const std::vector<WindowID> none, one{WindowID::cgWindowID(1)};
    // One row is one call of treeConvergenceAction. The three flags say whether the zone count
    // matches, whether some window has settled, and whether a layout is stored.
    struct Case {
        Scope scope;
        std::vector<WindowID> arrivals, departures;
        bool zonesMatch, hasSettled, hasStored;
        Action expected;
    };
    // The rows show which rule wins. Row 0 has an arrival and a zone mismatch but skips, since
    // nothing has settled and a layout is stored; row 1 has no stored layout and reseeds. Rows 4
    // and 7 differ in scope alone: the same arrival is inserted under arrivalsOnly and causes a
    // reseed under arrivalsAndDepartures. Row 5 adds a departure to row 4, and that is enough to
    // turn the insertion into a reseed.
    const Case cases[] = {
        {Scope::arrivalsOnly, one, none, false, false, true, Action::skip},
        {Scope::arrivalsOnly, none, none, false, false, false, Action::reseed},
        {Scope::arrivalsOnly, none, none, false, true, true, Action::reseed},
        {Scope::arrivalsAndDepartures, none, none, true, true, true, Action::skip},
        {Scope::arrivalsOnly, one, none, true, true, true, Action::insertArrivals},
        {Scope::arrivalsOnly, one, one, true, true, true, Action::reseed},
        {Scope::arrivalsOnly, none, one, true, true, false, Action::reseed},
        {Scope::arrivalsAndDepartures, one, none, true, true, true, Action::reseed},
    };
    // The loop uses an index so that a failure can name its row; the rows have no names of their
    // own.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(LayoutTransactionOrchestrator::treeConvergenceAction(
                      c.scope, c.arrivals, c.departures, c.zonesMatch, c.hasSettled, c.hasStored),
                  c.expected)
            << "case " << i;
    }
}

TEST(AutoTilingDecisions, SettledWindowsAreThoseSeenAtLeastTheIntervalAgoOrNeverSeen) {
    const WindowID a = WindowID::cgWindowID(1), b = WindowID::cgWindowID(2), c = WindowID::cgWindowID(3);
    // At 10.0 with an interval of 1.5, a has age 0 and waits, b has age exactly 1.5 and counts,
    // and c has no entry and counts too. An unknown window is therefore settled for this function,
    // so a caller that wants it to wait must record it first.
    const std::map<WindowID, double> firstSeen{{a, 10.0}, {b, 8.5}};
    EXPECT_EQ(LayoutTransactionOrchestrator::settledVisibleWindowIDs({a, b, c}, firstSeen, 10.0, 1.5),
              (std::vector{b, c}));
    // At 11.5 a reaches age 1.5, so all three count. The result follows the order of the list
    // passed in, not the order of the map.
    EXPECT_EQ(LayoutTransactionOrchestrator::settledVisibleWindowIDs({c, a, b}, firstSeen, 11.5, 1.5),
              (std::vector{c, a, b}));
}

TEST(AutoTilingDecisions, ArrivalsAndDeparturesCountEachWindowOnceInTheirListsOrder) {
    const WindowID a = WindowID::cgWindowID(1), b = WindowID::cgWindowID(2), c = WindowID::cgWindowID(3),
                   d = WindowID::cgWindowID(4);
    // The first list is what is there now, the second what was there before. From {c, a, c, b} the
    // known a drops out and the repeated c is kept once at its first place, which leaves {c, b}.
    EXPECT_EQ(LayoutTransactionOrchestrator::autoTilingNewWindowIDs({c, a, c, b}, {a, d, d}),
              (std::vector{c, b}));
    // The same two lists read the other way: d is in the second one twice and not in the first, so
    // it departed once. The a is in both and does not count.
    EXPECT_EQ(LayoutTransactionOrchestrator::autoTilingDepartedWindowIDs({c, a, c, b}, {d, a, d}),
              (std::vector{d}));
}

TEST(AutoTilingDecisions, ThePreferredMasterMovesToTheFrontWhenListed) {
    const WindowID a = WindowID::cgWindowID(1), b = WindowID::cgWindowID(2), c = WindowID::cgWindowID(3);
    // Only c changes its place; a and b keep their relative order behind it. A preferred window
    // that is not in the list, like 9 below, must not be added to it, and no preference leaves the
    // list as it was.
    EXPECT_EQ(LayoutTransactionOrchestrator::masterFirstOrderedWindowIDs({a, b, c}, c),
              (std::vector{c, a, b}));
    EXPECT_EQ(LayoutTransactionOrchestrator::masterFirstOrderedWindowIDs({a, b, c}, WindowID::cgWindowID(9)),
              (std::vector{a, b, c}));
    EXPECT_EQ(LayoutTransactionOrchestrator::masterFirstOrderedWindowIDs({a, b, c}, std::nullopt),
              (std::vector{a, b, c}));
}

// ---- Convergence ----

TEST_F(AutoTiling, EachGateLogsItsReasonAndLeavesEverythingAlone) {
    const int32_t pid = app("Editor");
    const WindowId w = window(pid, Rect(100, 100, 600, 400));
    // Compared once more after the last case, so it shows that none of the four refused passes
    // moved the window.
    const Rect before = sim.desktop.screenFrame(w);
    // Each case closes one gate, through arrange or through the set of excluded windows, and names
    // the reason and the level its single log line must have.
    struct Case {
        std::string reason;
        std::string level;
        std::function<void()> arrange;
        std::set<WindowID> excluding;
    };
    // The third case needs nothing arranged: the one listed window is excluded, which leaves the
    // pass with none. The lost permission is the one reason here that is logged as a warning.
    const std::vector<Case> cases{
        {"frozen", "DEBUG", [] { LayoutStorage::setAutoTilingFrozen(true); }, {}},
        {"auto_tiling_disabled_space",
         "DEBUG",
         [this] { LayoutStorage::setAutoTilingEnabled(false, screen()); },
         {}},
        {"no_visible_windows", "DEBUG", [] {}, {windowID(w)}},
        {"accessibility_not_trusted", "WARN", [this] { sim.desktop.setTrusted(false); }, {}},
    };
    // The snapshots come from a provider so that the trust gate is reached with windows listed.
    dependencies.visibleWindowSnapshotsProvider = [&](const platform::Screen&, const ScreenID&) {
        return std::vector<Snapshot>{{windowID(w), before, "com.example.Editor"}};
    };
    for (const auto& c : cases) {
        c.arrange();
        converge(Scope::arrivalsAndDepartures, c.excluding);
        EXPECT_EQ(countLines(c.level, kCategory,
                             "layout.tree_skipped reason=" + c.reason + " screen=Built-in Display"),
                  1u)
            << c.reason;
        // A refused pass must not even record the window as seen. If it did, the settle interval
        // would run while tiling is frozen or off, and the window would be tiled at once when the
        // gate opens.
        EXPECT_TRUE(orchestrator().placements().firstSeenUptimes().empty()) << c.reason;
        EXPECT_EQ(assignmentCount(), 0u) << c.reason;
        EXPECT_FALSE(LayoutStorage::loadZones(screen())) << c.reason;
        // All three settings are put back after every case, so the next one meets a single closed
        // gate. Otherwise the frozen state of the first case would still stop the later ones.
        LayoutStorage::setAutoTilingFrozen(false);
        LayoutStorage::setAutoTilingEnabled(true, screen());
        sim.desktop.setTrusted(true);
    }
    EXPECT_EQ(sim.desktop.screenFrame(w), before);
}

TEST_F(AutoTiling, ANewWindowIsTiledOnlyOnceItHasBeenVisibleForTheSettleInterval) {
    orchestrator().resetAutoTiling(screen());  // the root zone alone, stored
    const WindowId w = window(app("Editor"), Rect(100, 100, 600, 400));
    const Rect before = sim.desktop.screenFrame(w);

    converge(Scope::arrivalsAndDepartures);
    // The pass before this recorded the window; the next one sees it at age 1.49 and must still
    // wait. Both passes log awaiting_settle, hence the count of two below.
    advance(1.49);
    converge(Scope::arrivalsAndDepartures);
    EXPECT_EQ(
        countLines("DEBUG", kCategory, "layout.tree_skipped reason=awaiting_settle screen=Built-in Display"),
        2u);
    EXPECT_EQ(sim.desktop.screenFrame(w), before);
    EXPECT_EQ(assignmentCount(), 0u);

    // The interval is inclusive: at 1.5 seconds after the first pass the window counts as settled.
    advance(0.01);
    converge(Scope::arrivalsAndDepartures);
    expectTiled(w);
    // One zone and one window match in number, yet this is a reseed: under arrivalsAndDepartures
    // an arrival alone asks for one. The stored root zone was empty until now.
    EXPECT_EQ(
        countLines("INFO", kCategory,
                   "layout.tree_reseed_reason screen=Built-in Display screenID=" + screenKey().rawValue +
                       " arrivals=1 departures=0 zones=1 windows=1 scope=arrivalsAndDepartures"),
        1u);
    // The reseed leaves its time behind for the coalescing of later ones. No window departed, so
    // nothing may be recorded that would open the master promotion window.
    EXPECT_EQ(*orchestrator().lastStructuralReseedUptime(screenKey()), sim.queue.uptime());
    EXPECT_FALSE(orchestrator().lastDepartureUptime(screenKey()).has_value());
}

TEST_F(AutoTiling, FloatAndIgnoreRulesKeepANewWindowOutOfTheTiling) {
    orchestrator().resetAutoTiling(screen());
    // The rules match the bundle identifiers that app() gives the applications Floaty and Aside.
    // Plain has no rule and shows that the tiling itself works.
    LayoutStorage::saveWindowRules({ruleFor("com.example.Floaty", WindowRuleAction::float_()),
                                    ruleFor("com.example.Aside", WindowRuleAction::ignore())},
                                   sim.defaults);
    const WindowId plain = window(app("Plain"), Rect(100, 100, 600, 400));
    const WindowId floaty = window(app("Floaty"), Rect(300, 200, 500, 400));
    const WindowId aside = window(app("Aside"), Rect(500, 300, 400, 300));
    const Rect floatyBefore = sim.desktop.screenFrame(floaty), asideBefore = sim.desktop.screenFrame(aside);

    // Settled, then again after more passes of either scope.
    converge(Scope::arrivalsAndDepartures);
    // At this pass all three windows have settled, so it is the rules and not the wait that hold
    // two of them back.
    advance(1.5);
    converge(Scope::arrivalsAndDepartures);
    // Three seconds is more than the two in which a reseed is coalesced, so a wrongly repeated
    // reseed would show here and not be held back.
    advance(3);
    converge(Scope::arrivalsOnly);
    converge(Scope::arrivalsAndDepartures);

    expectTiled(plain);
    EXPECT_EQ(zoneOf(floaty), std::nullopt);
    EXPECT_EQ(zoneOf(aside), std::nullopt);
    EXPECT_EQ(sim.desktop.screenFrame(floaty), floatyBefore);
    EXPECT_EQ(sim.desktop.screenFrame(aside), asideBefore);
    // The two rules differ in what they leave behind. A float rule marks the window as floating on
    // the screen; an ignore rule keeps it out of the tiling without such a mark.
    EXPECT_TRUE(orchestrator().placements().isFloating(windowID(floaty), screenKey()));
    EXPECT_FALSE(orchestrator().placements().isFloating(windowID(aside), screenKey()));
    // A single zone means that no space was reserved for the two windows kept out.
    EXPECT_EQ(zones().size(), 1u);
}

TEST_F(AutoTiling, ResetLeavesTheWindowsFloatAndIgnoreRulesKeepOut) {
    LayoutStorage::saveWindowRules({ruleFor("com.example.Floaty", WindowRuleAction::float_()),
                                    ruleFor("com.example.Aside", WindowRuleAction::ignore())},
                                   sim.defaults);
    const WindowId plain = window(app("Plain"), Rect(100, 100, 600, 400));
    const WindowId floaty = window(app("Floaty"), Rect(300, 200, 500, 400));
    const WindowId aside = window(app("Aside"), Rect(500, 300, 400, 300));

    // A reset tiles the windows it finds without waiting for them to settle, so the rules have to
    // be applied on this path too and not just in convergence. The frames are checked straight
    // after the call, with no settling in between.
    orchestrator().resetAutoTiling(screen());

    expectTiled(plain);
    EXPECT_EQ(zones().size(), 1u);
    EXPECT_EQ(zoneOf(floaty), std::nullopt);
    EXPECT_EQ(zoneOf(aside), std::nullopt);
}

TEST_F(AutoTiling, AWindowTheUserTilesAfterItsFloatRuleActedIsNotFloatedAgain) {
    orchestrator().resetAutoTiling(screen());
    LayoutStorage::saveWindowRules({ruleFor("com.example.Floaty", WindowRuleAction::float_())}, sim.defaults);
    const WindowId floaty = window(app("Floaty"), Rect(300, 200, 500, 400));
    // The first pass records the window and the second, 1.5 seconds later, finds it settled; that
    // is where the float rule acts.
    converge(Scope::arrivalsAndDepartures);
    advance(1.5);
    converge(Scope::arrivalsAndDepartures);
    ASSERT_TRUE(orchestrator().placements().isFloating(windowID(floaty), screenKey()));

    // Stands for the user putting the window back into the tiling. From here on the stored rule
    // still matches, so the test depends on the orchestrator remembering that the rule has already
    // had its turn.
    ASSERT_TRUE(orchestrator().reintegrateFloatingWindow(windowID(floaty), screenKey()));
    // Two more passes, each a full settle interval after the one before, give the rule the chance
    // to act again if it were not remembered.
    advance(1.5);
    converge(Scope::arrivalsAndDepartures);
    advance(1.5);
    converge(Scope::arrivalsAndDepartures);

    expectTiled(floaty);
    EXPECT_FALSE(orchestrator().placements().isFloating(windowID(floaty), screenKey()));
}

// A window whose application keeps it wider than its tile loses the tile at its third failed pass, with
// one error line and one incident; five minutes of periodic passes after leave it out of the tiling, where
// it is, until something changes for it: its size, or the rules. Each such chance costs one error at most.
TEST_F(AutoTiling, AWindowThatCannotStayInItsTileIsLeftOutOfTheTilingUntilSomethingChanges) {
    const WindowId a = window(app("A"), Rect(100, 100, 400, 300));
    const WindowId b = window(app("B"), Rect(200, 150, 400, 300));
    const WindowId wide = window(app("Wide"), Rect(150, 120, 1000, 400));
    // The window never gets narrower than 1000 or lower than 200, whatever is asked of it. With
    // three windows side by side its tile is narrower than that, so every attempt ends with the
    // wrong frame.
    SimDesktop::WindowFaults tooWide;
    tooWide.minSize = platform::Size{1000, 200};
    sim.desktop.setFaults(wide, tooWide);
    // Each error line comes with its incident; the incidents are all kept.
    const auto givenUp = [&] {
        // Counts the incidents that carry both the key of a failed stored assignment and the wide
        // window's identity, so an incident about a or b would not be taken for one about the wide
        // window.
        return std::count_if(incidents.begin(), incidents.end(), [&](const RuntimeIncidentSnapshot& i) {
            return i.incidentKey == "fallback.layout.stored.assignment.apply.failed" &&
                   std::find(i.details.begin(), i.details.end(),
                             "windowID=" + windowID(wide).canonicalValue()) != i.details.end();
        });
    };
    // The periodic pass every two seconds, and now and then a Space change's, which puts the stored
    // windows back.
    const auto soak = [&](int passes) {
        // Passes 5, 10, 15 and so on look for departures too and then apply the stored
        // assignments. A run of 150 thus covers 300 seconds with 30 such restores, and each of
        // them would move the wide window again if its assignment were still stored.
        for (int i = 1; i <= passes; ++i) {
            advance(2);
            converge(i % 5 == 0 ? Scope::arrivalsAndDepartures : Scope::arrivalsOnly);
            if (i % 5 == 0) orchestrator().applyStoredAssignments(screen());
        }
    };

    advance(2);
    converge(Scope::arrivalsAndDepartures);
    soak(150);

    EXPECT_EQ(givenUp(), 1);
    // Together with the count above this says that the one incident is the wide window's and that
    // neither of its neighbours caused another.
    EXPECT_EQ(incidents.size(), 1u);
    EXPECT_EQ(zoneOf(wide), std::nullopt);
    expectTiled(a);
    expectTiled(b);
    // The frame alone could not show a repeated attempt, because the application would refuse it
    // again. The number of writes does: ten more passes with two restores among them must add
    // none.
    const size_t writes = sim.desktop.writeCount(wide);
    soak(10);
    EXPECT_EQ(sim.desktop.writeCount(wide), writes) << "left where it is";

    struct Chance {
        const char* name;
        std::function<void()> give;
    };
    // The chances are given one after the other to the same window, so the second starts from the
    // state the first ended in. The new rule names an application that is not running here: that
    // the rules changed is what counts, not what they say.
    const std::vector<Chance> chances{
        {"resized by the user", [&] { sim.desktop.setScreenFrame(wide, Rect(150, 120, 1100, 420)); }},
        {"the rules changed",
         [&] {
             LayoutStorage::saveWindowRules({ruleFor("com.example.none", WindowRuleAction::float_())},
                                            sim.defaults);
             orchestrator().reconcileState(screen());
         }},
    };
    // Starts at the one incident from the soak above and is raised before each comparison, so the
    // totals after the two chances must be 2 and 3. The type is that of std::count_if's result.
    std::ptrdiff_t expected = 1;
    for (const auto& chance : chances) {
        SCOPED_TRACE(chance.name);
        chance.give();
        // One minute of passes is enough for the window to be tiled again, to fail and to be given
        // up a second time, and then to show that no further incident follows.
        soak(30);
        EXPECT_EQ(givenUp(), ++expected);
        EXPECT_EQ(zoneOf(wide), std::nullopt);
    }
}

TEST_F(AutoTiling, TheNextSettleDeadlineIsTheEarliestOfTheWindowsStillWaiting) {
    orchestrator().resetAutoTiling(screen());
    // Without a window that waits there is no deadline, and a caller must be ready for that.
    EXPECT_EQ(orchestrator().nextSettleDeadline(), std::nullopt);
    const double start = sim.queue.uptime();
    window(app("Editor"), Rect(100, 100, 600, 400));
    converge(Scope::arrivalsAndDepartures);
    advance(0.5);
    window(app("Viewer"), Rect(300, 300, 600, 400));
    converge(Scope::arrivalsAndDepartures);
    // The first window was recorded at start and the second at start + 0.5, so their deadlines are
    // start + 1.5 and start + 2.0, and the earlier one is returned.
    EXPECT_EQ(orchestrator().nextSettleDeadline(), start + 1.5);
    // The clock now stands exactly at the first deadline. No pass has run since, so the answer
    // comes from the recorded times and the clock: a deadline equal to the present has passed, and
    // the next is start + 2.0.
    advance(1.0);
    EXPECT_EQ(orchestrator().nextSettleDeadline(), start + 2.0) << "the first one has settled";
    advance(0.5);
    EXPECT_EQ(orchestrator().nextSettleDeadline(), std::nullopt);
}

// A pass that moves many windows takes a while: a deadline that came while it ran is still the next one
// for the pass that began before it.
TEST_F(AutoTiling, ADeadlineThatPassedSinceAPassBeganIsStillNextForThatPass) {
    orchestrator().resetAutoTiling(screen());
    const double start = sim.queue.uptime();
    window(app("Editor"), Rect(100, 100, 600, 400));
    converge(Scope::arrivalsAndDepartures);
    // The clock is 0.1 past the only deadline, so a question about the present would find nothing
    // left to wait for.
    advance(1.6);
    // The argument is the time the pass began. One that began at start + 1.4 saw the window at age
    // 1.4 and left it waiting, so it still has to be told of start + 1.5. One that began at start
    // + 1.5 saw it settled, so the comparison must be strict.
    EXPECT_EQ(orchestrator().nextSettleDeadline(start + 1.4), start + 1.5);
    EXPECT_EQ(orchestrator().nextSettleDeadline(start + 1.5), std::nullopt) << "that pass saw it settle";
}

// A window sighted before the convergence that first records it (its appearance or its application's
// activation) counts from that sight; an assignment it got meanwhile still makes it count at once.
TEST_F(AutoTiling, AWindowSightedBeforeItsFirstConvergenceCountsFromTheSight) {
    // The two cases differ in whether the window gets a zone between the sight and the first
    // convergence, and that decides whether the convergence finds it settled.
    struct Case {
        const char* name;
        bool assignedBeforeConvergence;
        bool settledAtTheFirstConvergence;
    };
    const Case cases[] = {{"unassigned", false, false}, {"assigned meanwhile", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orchestrator().resetAutoTiling(screen());
        const WindowId w = window(app("Editor"), Rect(100, 100, 600, 400));
        const double sighted = sim.queue.uptime();
        // Notes when the windows were seen without recording them as first seen; the convergence
        // below takes the time over.
        orchestrator().noteWindowsSighted(screen());
        advance(0.7);
        if (c.assignedBeforeConvergence)
            orchestrator().placements().place({windowID(w), screenKey(), zones().front().id},
                                              WindowPlacementRecord::Placer::program);
        converge(Scope::arrivalsAndDepartures);
        // An assigned window is entered as first seen one settle interval ago, at the present
        // minus 1.5, so that it counts at once under the usual rule. The other gets the time of
        // the sight and not that of this convergence.
        EXPECT_EQ(orchestrator().placements().firstSeenUptimes().at(windowID(w)),
                  c.assignedBeforeConvergence ? sim.queue.uptime() - 1.5 : sighted);
        // The unassigned window waits until 1.5 after the sight, which is 0.8 from here. The
        // assigned one has no wait left, so there is no deadline.
        EXPECT_EQ(orchestrator().nextSettleDeadline(),
                  c.settledAtTheFirstConvergence ? std::nullopt : std::optional<double>(sighted + 1.5));
        EXPECT_TRUE(orchestrator().placements().sightings().empty()) << "the sight is used once";
        if (!c.settledAtTheFirstConvergence) {
            EXPECT_EQ(assignmentCount(), 0u);
            // 0.7 before the convergence and 0.8 after it make 1.5 from the sight. Counted from
            // the convergence the window would be 0.8 old and this pass would leave it untiled.
            advance(0.8);
            converge(Scope::arrivalsAndDepartures);
            expectTiled(w);
        }
        // Leaves the next case an empty screen, with the clock well past both the settle interval
        // and the two seconds in which reseeds are coalesced.
        sim.desktop.close(w);
        sim.settle();
        advance(3);
    }
}

TEST_F(AutoTiling, SightingsGoWithTheirWindowsAndAreNotTakenWithoutAutomaticTiling) {
    orchestrator().resetAutoTiling(screen());
    const WindowId gone = window(app("Editor"), Rect(100, 100, 600, 400));
    orchestrator().noteWindowsSighted(screen());
    ASSERT_EQ(orchestrator().placements().sightings().size(), 1u);
    sim.desktop.close(gone);
    sim.settle();
    // Noting sightings also drops those of windows no longer there. Without that an entry would
    // stay for good when its window closes before a convergence has used it.
    orchestrator().noteWindowsSighted(screen());
    EXPECT_TRUE(orchestrator().placements().sightings().empty())
        << "a window that left before any convergence";

    window(app("Viewer"), Rect(300, 300, 600, 400));
    orchestrator().noteWindowsSighted(screen());
    ASSERT_EQ(orchestrator().placements().sightings().size(), 1u);
    // With tiling off for the screen the call must clear the sighting it already holds as well as
    // take no new one. A window could otherwise count as settled the moment tiling is switched on
    // again.
    LayoutStorage::setAutoTilingEnabled(false, screen());
    orchestrator().noteWindowsSighted(screen());
    EXPECT_TRUE(orchestrator().placements().sightings().empty()) << "automatic tiling off for the screen";
    // Frozen is set before tiling is switched on again, so the last call meets that one obstacle
    // alone.
    LayoutStorage::setAutoTilingFrozen(true);
    LayoutStorage::setAutoTilingEnabled(true, screen());
    orchestrator().noteWindowsSighted(screen());
    EXPECT_TRUE(orchestrator().placements().sightings().empty()) << "frozen";
}

TEST_F(AutoTiling, WindowsAlreadyAssignedWhenFirstSeenCountAtOnce) {
    const int32_t pid = app("Editor");
    const WindowId a = window(pid, Rect(0, 0, 600, 400));
    const WindowId b = window(pid, Rect(700, 0, 600, 400));
    // The reset assigns a and b; the loop after it then drops their first-seen times and leaves
    // the assignments alone. The pass below thus meets two windows that have a zone but were never
    // seen.
    orchestrator().resetAutoTiling(screen());
    for (const auto& [seen, uptime] : orchestrator().placements().firstSeenUptimes())
        orchestrator().placements().forgetFirstSeen(seen);
    // Created after the reset, so it has neither a zone nor a first-seen time and must wait like
    // any new window.
    const WindowId c = window(pid, Rect(300, 300, 600, 400));

    converge(Scope::arrivalsAndDepartures);

    // The reason fits settled windows that match the zones they hold. Had a and b been made to
    // wait as well, the pass would have ended with awaiting_settle.
    EXPECT_EQ(countLines("DEBUG", kCategory, "reason=already_tiled"), 1u)
        << "the two assigned windows are settled, the new one is not yet";
    EXPECT_FALSE(zoneOf(c));
    expectTiled(a);
    expectTiled(b);
}

TEST_F(AutoTiling, AReseedAskedForOnlyByArrivalsIsCoalescedWithinTwoSeconds) {
    const int32_t pid = app("Editor");
    const WindowId a = window(pid, Rect(0, 0, 600, 400));
    const WindowId b = window(pid, Rect(700, 0, 600, 400));
    // The two cases lie on either side of the edge: a reseed 1.99 seconds after the last one is
    // held back, one after exactly 2.0 seconds goes ahead.
    struct Case {
        double after;
        bool coalesced;
    };
    for (const Case c : {Case{1.99, true}, Case{2.0, false}}) {
        orchestrator().resetAutoTiling(screen());
        converge(Scope::arrivalsAndDepartures);  // records both as settled (they were assigned)
        // The time is set by hand, since the pass above finds everything in place and a reset does
        // not record one. The two seconds are counted from here.
        orchestrator().noteStructuralReseed(screenKey(), sim.queue.uptime());
        // b loses its zone but stays visible: zone count still equals the settled count.
        orchestrator().placements().release(windowID(b), screenKey(),
                                            WindowPlacementRecord::Release::replaced);
        advance(c.after);
        converge(Scope::arrivalsAndDepartures);
        EXPECT_EQ(zoneOf(b).has_value(), !c.coalesced) << c.after;
        // The count is 1 after both cases: the first writes the line and the second adds none,
        // because its reseed is carried out. Two zones for two windows show that the arrival is
        // the sole cause.
        EXPECT_EQ(countLines("DEBUG", kCategory,
                             "layout.tree_skipped reason=coalesced screen=Built-in Display screenID=" +
                                 screenKey().rawValue + " arrivals=1 departures=0 zones=2 windows=2"),
                  1u)
            << c.after;
    }
    expectTiled(a);
    expectTiled(b);
}

TEST_F(AutoTiling, ArrivalsOnlyInsertsIntoTheFreeZoneWithoutTouchingTheReseedTime) {
    const int32_t pid = app("Editor");
    window(pid, Rect(0, 0, 600, 400));
    const WindowId b = window(pid, Rect(700, 0, 600, 400));
    orchestrator().resetAutoTiling(screen());
    converge(Scope::arrivalsOnly);
    // The zone is read before b is released, so that the check below can ask for this very zone
    // and not just for any.
    const auto freeZone = *zoneOf(b);
    orchestrator().placements().release(windowID(b), screenKey(), WindowPlacementRecord::Release::replaced);
    // Moves b away from its tile. Without this the later frame check would pass even if the
    // insertion assigned the zone and never moved the window.
    sim.desktop.setScreenFrame(b, Rect(300, 300, 500, 300));
    advance(0.1);

    // b has been recorded as settled, so it needs no new wait after 0.1 seconds. With as many
    // zones as windows and no departure, this scope inserts it instead of reseeding.
    converge(Scope::arrivalsOnly);

    EXPECT_EQ(zoneOf(b), freeZone);
    expectTiled(b);
    EXPECT_EQ(countLines("INFO", kCategory,
                         "layout.tree_arrivals_placed screen=Built-in Display screenID=" +
                             screenKey().rawValue + " arrivals=1 placed=1"),
              1u);
    // An insertion keeps the tree as it is and must not start the two seconds in which a needed
    // reseed would be held back.
    EXPECT_FALSE(orchestrator().lastStructuralReseedUptime(screenKey()).has_value());
}

TEST_F(AutoTiling, ArrivalsOnlyUnderTheAccordionReseedsAtOnce) {
    // The steps are those of the insertion test before, under another layout. Here the free place
    // is filled by building the whole layout again.
    LayoutStorage::setAutoTilingLayout(Layout::accordion, screen());
    const int32_t pid = app("Editor");
    const WindowId a = window(pid, Rect(0, 500, 600, 300));
    const WindowId b = window(pid, Rect(700, 0, 600, 400));
    orchestrator().resetAutoTiling(screen());
    converge(Scope::arrivalsOnly);
    orchestrator().placements().release(windowID(b), screenKey(), WindowPlacementRecord::Release::replaced);

    converge(Scope::arrivalsOnly);

    // a stands higher on the screen and comes first, so it has the root zone, and b has the one
    // behind it.
    EXPECT_EQ(zoneOf(a), "auto-tree-root");
    EXPECT_EQ(zoneOf(b), "auto-tree-root.accordion-1");
    expectTiled(b);
    // The reset at the start logs a line of its own under another name, so this one comes from the
    // pass. Its time is not recorded as a structural reseed, as the last check shows.
    EXPECT_EQ(countLines("INFO", kCategory, "layout.auto_tree_reseed screen=Built-in Display"), 1u);
    EXPECT_EQ(countLines("INFO", kCategory, "layout.tree_arrivals_placed"), 0u);
    EXPECT_FALSE(orchestrator().lastStructuralReseedUptime(screenKey()).has_value());
}

TEST_F(AutoTiling, ADepartureReseedsTheRestAndArmsMasterPromotion) {
    const int32_t pid = app("Editor");
    const WindowId a = window(pid, Rect(0, 500, 600, 300));
    const WindowId b = window(pid, Rect(700, 0, 600, 400));
    orchestrator().resetAutoTiling(screen());
    ASSERT_EQ(zones().size(), 2u);
    // Puts the departure well beyond the coalescing interval and gives the two uptimes checked
    // below a value other than that of the reset.
    advance(5);
    sim.desktop.close(b);
    sim.settle();

    converge(Scope::arrivalsAndDepartures);

    EXPECT_EQ(zones().size(), 1u);
    EXPECT_EQ(assignmentCount(), 1u);
    expectTiled(a);
    // This time opens the master promotion window: for a limited while after it a focused window
    // may be moved into the master zone.
    EXPECT_EQ(*orchestrator().lastDepartureUptime(screenKey()), sim.queue.uptime());
    EXPECT_EQ(*orchestrator().lastStructuralReseedUptime(screenKey()), sim.queue.uptime());
    // Two zones and one window: the line gives the state before the reseed, and one zone is left
    // after it.
    EXPECT_EQ(countLines("INFO", kCategory,
                         "arrivals=0 departures=1 zones=2 windows=1 scope=arrivalsAndDepartures"),
              1u);
}

// Enough windows that one row of the default minimum width fits the screen but one row of the smallest
// tilable width does not: tiled at the default minimum they would stop counting as tilable and depart.
TEST_F(AutoTiling, WindowsTiledTogetherStayTilableAndDoNotDepartWhenAnotherArrives) {
    // A row of n windows of width m with gaps of 5 takes n * (m + 5) - 5, and 10 goes for the two
    // outer margins. With 1430 usable and a minimum of 200, for instance, 1435 / 205 gives 7
    // windows in a row, and the count becomes 8, the first that no longer fits.
    const double usable = screen().visibleFrame.width() - 10;
    const int count =
        static_cast<int>((usable + 5) / (LayoutTransactionOrchestrator::minimumTilableWidth + 5)) + 1;
    // The precondition that gives the test its meaning: in a row of the default minimum width this
    // many windows would still fit. If the constants change so that it fails, the test stops here
    // and does not pass for the wrong reason.
    ASSERT_LE(count * (WindowConstraintStore::defaultMinimumSide + 5) - 5, usable);
    orchestrator().resetAutoTiling(screen());
    std::vector<WindowId> tiled;
    for (int i = 0; i < count; ++i)
        tiled.push_back(window(app("App" + std::to_string(i)), Rect(100 + i, 100, 600, 400)));
    converge(Scope::arrivalsOnly);
    advance(1.5);
    converge(Scope::arrivalsOnly);
    ASSERT_EQ(assignmentCount(), static_cast<size_t>(count));
    // Zones below the smallest tilable size would make their own windows stop counting at the next
    // pass, which would then see them as departed and reseed again.
    for (const auto& zone : zones()) {
        EXPECT_GE(zone.rect.width(), LayoutTransactionOrchestrator::minimumTilableWidth) << zone.id;
        EXPECT_GE(zone.rect.height(), LayoutTransactionOrchestrator::minimumTilableHeight) << zone.id;
    }

    const WindowId late = window(app("Late"), Rect(200, 200, 600, 400));
    converge(Scope::arrivalsOnly);
    advance(1.5);
    converge(Scope::arrivalsOnly);

    EXPECT_EQ(assignmentCount(), static_cast<size_t>(count + 1));
    for (const WindowId w : tiled) expectTiled(w);
    expectTiled(late);
    // One line for the first batch and one for the late window, both without a departure. A tiled
    // window that stopped counting as tilable would show as a departure in the second.
    EXPECT_EQ(countLines("INFO", kCategory, "departures=0"), 2u);
    EXPECT_EQ(countLines("WARN", kCategory, "assignedWindowNotVisible"), 0u);
}

// Windows so wide that each takes a row of its own: the screen holds as many as rows fit and the others
// stay untiled where they are; later passes leave the layout alone until a tiled window goes and an
// untiled one takes its zone.
TEST_F(AutoTiling, WindowsAFullScreenLeftUntiledAreNotReseededAgainByEveryPass) {
    storeMinimum("com.example.Wide", 1000, 120);
    const int32_t pid = app("Wide");
    std::vector<WindowId> all;
    // Every window starts 10 further to the right than the one before, so its starting frame can
    // be worked out from its index and checked below if it stays untiled.
    for (int i = 0; i < 12; ++i) all.push_back(window(pid, Rect(20 + 10 * i, 30, 600, 400)));
    converge(Scope::arrivalsOnly);
    advance(1.5);
    converge(Scope::arrivalsOnly);
    // How many windows fit is taken from the result and not computed, so the test holds for any
    // screen size that cannot take all twelve.
    const size_t holds = zones().size();
    ASSERT_LT(holds, all.size());
    ASSERT_EQ(assignmentCount(), holds);
    std::vector<WindowId> untiled;
    for (size_t i = 0; i < all.size(); ++i) {
        if (zoneOf(all[i])) continue;
        untiled.push_back(all[i]);
        // An untiled window must be left exactly where it was: the wide minimum may not lead to a
        // move or a resize outside the tiling.
        EXPECT_EQ(sim.desktop.screenFrame(all[i]), Rect(20 + 10 * static_cast<double>(i), 30, 600, 400));
    }
    ASSERT_EQ(untiled.size(), all.size() - holds);
    // Taken after the layout has filled up; the passes below are measured against it.
    const size_t reseeds = countLines("INFO", kCategory, "layout.auto_tree_reseed");

    // The passes are 3 seconds apart, longer than the coalescing interval, so a reseed that some
    // pass wanted would be carried out and counted. Both scopes are tried, since they treat
    // arrivals differently.
    for (const Scope scope : {Scope::arrivalsOnly, Scope::arrivalsAndDepartures, Scope::arrivalsOnly}) {
        advance(3);
        converge(scope);
    }
    EXPECT_EQ(countLines("INFO", kCategory, "layout.auto_tree_reseed"), reseeds);
    // The untiled windows look like arrivals to every pass, but the full screen is reported once
    // and not at each of them.
    EXPECT_EQ(countLines("INFO", kCategory, "layout.tiles_full"), 1u);
    EXPECT_EQ(countLines("INFO", kCategory, "layout.tree_arrivals_placed"), 0u);

    std::optional<WindowId> gone;
    for (const WindowId w : all) {
        // Ends with the last window in the list that has a zone; which one goes does not matter,
        // as long as it frees a zone.
        if (zoneOf(w)) gone = w;
    }
    ASSERT_TRUE(gone);
    sim.desktop.close(*gone);
    sim.settle();
    converge(Scope::arrivalsAndDepartures);

    EXPECT_EQ(assignmentCount(), holds);
    // The departure is worth one reseed, which fills the screen again with one of the windows that
    // had been left out.
    EXPECT_EQ(countLines("INFO", kCategory, "layout.auto_tree_reseed"), reseeds + 1);
    size_t tiledOfTheUntiled = 0;
    // A bool adds as 0 or 1, so this counts the windows that have found a zone since.
    for (const WindowId w : untiled) tiledOfTheUntiled += zoneOf(w).has_value();
    EXPECT_EQ(tiledOfTheUntiled, 1u);
    for (const WindowId w : all) {
        if (w != *gone && zoneOf(w)) expectTiled(w);
    }
}

// A reseed's own application checks the screen once: the issues of that state are logged once, not
// again by the convergence that asked for it (a listing of every window of the screen for each).
TEST_F(AutoTiling, AReseedLogsTheScreensIssuesOnce) {
    // As in the test before, twelve windows of which not all can be tiled. Those left over give
    // the state issues to log, and without an issue the comparison below would prove nothing.
    storeMinimum("com.example.Wide", 1000, 120);
    const int32_t pid = app("Wide");
    for (int i = 0; i < 12; ++i) window(pid, Rect(20 + 10 * i, 30, 600, 400));
    converge(Scope::arrivalsOnly);
    advance(1.5);
    converge(Scope::arrivalsOnly);

    // The space at the end keeps the count to this one event and leaves out longer names that
    // begin the same way.
    const size_t reseeds = countLines("INFO", kCategory, "layout.auto_tree_reseed ");
    ASSERT_GE(reseeds, 1u);
    ASSERT_LT(assignmentCount(), 12u) << "the untiled windows are the issues logged";
    // One warning per reseed. A second check by the convergence that asked for the reseed would
    // make the warnings outnumber the reseeds.
    EXPECT_EQ(countLines("WARN", kCategory, "CONSISTENCY_ISSUES"), reseeds);
}

// Settings files that count their writes.
class CountedFiles : public platform::FileSystem {
  public:
    // Raised before the write is passed on, so an attempt that fails counts as well.
    int writes = 0;
    using FileSystem::writeFileAtomically;
    std::error_code writeFileAtomically(const std::string& path, std::string_view data,
                                        mode_t mode = 0600) override {
        ++writes;
        return FileSystem::writeFileAtomically(path, data, mode);
    }
};

// Each retile stores the layout mode, the zones and the workspaces: a burst of them (a script cycling
// the modes) writes the settings file once, a second after the first, with the last retile's state.
TEST_F(AutoTiling, ABurstOfRetilesWritesTheSettingsFileOnceWithTheLastState) {
    // Shared by both settings objects below, so the second reads through the same file layer the
    // first wrote through.
    auto files = std::make_shared<CountedFiles>();
    const std::string path = sim.home.file("config/settings.json");
    platform::UserDefaults settings("standard", path, files);
    // Puts the deferred write on the virtual queue, where it falls due through advance and not by
    // the real clock.
    settings.setPersistenceQueue(&sim.queue);
    sim.platform.standardDefaults = &settings;
    // The fixture switched tiling on in the settings that were standard before. The new ones start
    // without it, so it has to be set again.
    LayoutStorage::setAutoTilingEnabled(true, screen());
    const int32_t pid = app("Editor");
    const WindowId a = window(pid, Rect(0, 0, 600, 400));
    const WindowId b = window(pid, Rect(700, 0, 600, 400));
    // The first reset also stores what it always stores the same (no frozen layout, no minimum sizes).
    orchestrator().resetAutoTiling(screen());
    // Lets the write caused by the first reset happen before the count is taken, so that the burst
    // is measured on its own.
    advance(platform::UserDefaults::deferredWriteDelay);
    const int before = files->writes;

    // Eight retiles a tenth of the delay apart take 0.8 of it, so no write is due when the loop
    // ends. Two more steps reach the full delay counted from the first retile. If every retile
    // restarted the delay, the write would still be outstanding then.
    const double step = platform::UserDefaults::deferredWriteDelay / 10;
    for (int retile = 0; retile < 8; ++retile) {
        // Even rounds set the accordion and odd ones the tiles, so the mode changes each time and
        // the last round, number 7, leaves the tiles.
        LayoutStorage::setAutoTilingLayout(retile % 2 ? Layout::tiles : Layout::accordion, screen());
        orchestrator().resetAutoTiling(screen());
        advance(step);
    }
    EXPECT_EQ(files->writes, before);
    advance(2 * step);
    EXPECT_EQ(files->writes, before + 1);
    expectTiled(a);
    expectTiled(b);
    // A second settings object reads the file back, so the comparison is with what was written and
    // not with what the first one holds in memory.
    platform::UserDefaults written("written", path, files);
    EXPECT_EQ(written.dictionary(LayoutStorage::autoTilingLayoutDefaultsKey),
              settings.dictionary(LayoutStorage::autoTilingLayoutDefaultsKey));
    EXPECT_EQ(written.dictionaryRepresentation(), settings.dictionaryRepresentation());
}

TEST_F(AutoTiling, AWindowOnAnotherTiledScreenKeepsItsFirstSeenTimeWhileScreensConvergeInTurn) {
    sim.addScreen(Rect(1440, 0, 1280, 800), 0, "Side Display");
    const auto side = sim.desktop.screens().at(1);
    LayoutStorage::setAutoTilingEnabled(true, side);
    const int32_t pid = app("Editor");
    window(pid, Rect(100, 100, 600, 400));
    const WindowId onSide = window(pid, Rect(1600, 100, 600, 400));
    orchestrator().resetAutoTiling(screen());
    orchestrator().resetAutoTiling(side);
    // Takes the side window's zone away so that it has to settle again, while the window itself
    // stays open on its screen.
    orchestrator().placements().release(windowID(onSide), orchestrator().screenID(side),
                                        WindowPlacementRecord::Release::replaced);
    for (const auto& [seen, uptime] : orchestrator().placements().firstSeenUptimes())
        orchestrator().placements().forgetFirstSeen(seen);

    // The passes run at 0, 0.5, 1.0 and 1.5 seconds, so the fourth is the first that can find the
    // side window settled. If the main screen's pass dropped the entries of windows it does not
    // list, the wait would begin anew each time and never end.
    for (int pass = 0; pass < 4; ++pass) {
        // The side screen goes first, so that the main screen's pass always lies between two of
        // its own. The helper converge() serves the main screen alone and cannot be used here.
        orchestrator().convergeTreeLayout(side, {}, Scope::arrivalsOnly);
        orchestrator().convergeTreeLayout(screen(), {}, Scope::arrivalsOnly);
        sim.settle();
        advance(0.5);
    }

    EXPECT_TRUE(orchestrator().placements().assignment(windowID(onSide), orchestrator().screenID(side)))
        << "the side window settled although the main screen converged after it each time";
}

TEST_F(AutoTiling, EntriesOfWindowsThatLeaveTheVisibleListArePruned) {
    const int32_t pid = app("Editor");
    const WindowId a = window(pid, Rect(100, 100, 600, 400));
    const WindowId gone = window(pid, Rect(700, 100, 600, 400));
    converge(Scope::arrivalsOnly);
    ASSERT_EQ(orchestrator().placements().firstSeenUptimes().size(), 2u);
    sim.desktop.close(gone);
    sim.settle();

    // This pass drops the entry of the closed window. An entry that stayed would keep a useless
    // first-seen time and could add a settle deadline for a window that is gone.
    converge(Scope::arrivalsOnly);

    EXPECT_EQ(orchestrator().placements().firstSeenUptimes().size(), 1u);
    EXPECT_TRUE(orchestrator().placements().firstSeenUptimes().contains(windowID(a)));
}

// ---- Screens that go and come back ----

// A wide screen to the right of the main one, both tiled, three windows tiled on the wide one. As the
// program does, every screen converges in turn at each pass.
class AutoTilingDepartedScreen : public AutoTiling {
  protected:
    // Does the whole setup: adds the screen, lets the windows settle in two passes 1.5 seconds
    // apart, and keeps their zones and frames for the comparison after the screen has gone or come
    // back.
    AutoTilingDepartedScreen() {
        wideId = sim.addScreen(Rect(1440, 0, 1920, 1080), 0, "Wide Display");
        wide = sim.desktop.screens().at(1);
        wideKey = orchestrator().screenID(wide);
        LayoutStorage::setAutoTilingEnabled(true, wide);
        orchestrator().handleScreenConfigurationChange(sim.desktop.screens());
        const int32_t pid = app("Terminal");
        for (int i = 0; i < 3; ++i)
            windows.push_back(window(pid, Rect(1500 + 300 * i, 100 + 50 * i, 600, 400)));
        convergeAll();
        advance(1.5);
        convergeAll();
        for (const WindowId w : windows) {
            const auto a = orchestrator().placements().assignment(windowID(w), wideKey);
            // A constructor cannot use the fatal ASSERT macros, so a missing assignment is
            // reported here and an empty zone name stored, which keeps the three vectors the same
            // length.
            EXPECT_TRUE(a) << "tiled on the wide screen";
            tiledZones.push_back(a ? a->zoneID : "");
            tiledFrames.push_back(sim.desktop.screenFrame(w));
        }
    }
    // The list is read from the desktop each time, so an unplugged screen is left out without
    // further care. Settling comes once, after all screens have had their pass.
    void convergeAll() {
        for (const auto& s : sim.desktop.screens())
            orchestrator().convergeTreeLayout(s, {}, Scope::arrivalsAndDepartures);
        sim.settle();
    }
    // The periodic passes of that many seconds.
    void passes(double seconds) {
        // One pass every two seconds: passes(8) makes four of them. A window can thus be recorded
        // at the first, settle by the second and be tiled there.
        for (double t = 0; t < seconds; t += 2) {
            advance(2);
            convergeAll();
        }
    }
    // The desktop loses the screen first and the orchestrator is told afterwards, with the list of
    // screens that remain. Each step is settled, so the windows have landed when this returns.
    void unplugWide() {
        sim.desktop.removeScreen(wideId);
        sim.settle();
        orchestrator().handleScreenConfigurationChange({screen()});
        sim.settle();
    }

    // Names the screen on the desktop and is replaced when the screen is added again, while wide
    // keeps the screen's description and wideKey the key of its assignments.
    ScreenId wideId;
    platform::Screen wide;
    ScreenID wideKey;
    std::vector<WindowId> windows;
    std::vector<std::string> tiledZones;
    std::vector<Rect> tiledFrames;
};

// Moved together onto the main screen, each where it was on the wide one, scaled: none hides another.
TEST_F(AutoTilingDepartedScreen, AGoneScreensWindowsLandOnTheNearestOneWithoutHidingEachOther) {
    unplugWide();

    const Rect visible = screen().visibleFrame;
    for (size_t i = 0; i < windows.size(); ++i) {
        const Rect frame = sim.desktop.screenFrame(windows[i]);
        // A frame equal to its intersection with the visible area lies wholly inside it.
        EXPECT_EQ(frame.intersection(visible), frame) << "window " << i << " " << platform::toString(frame);
        for (size_t j = 0; j < i; ++j) {
            const Rect earlier = sim.desktop.screenFrame(windows[j]);
            // Touching edges are allowed, since their common area is zero. Each pair is compared
            // once, as j stays below i.
            EXPECT_LE(frame.intersection(earlier).area(), 0) << "windows " << j << " and " << i << " overlap";
            // Side by side as they were.
            EXPECT_EQ(frame.minX() < earlier.minX(), tiledFrames[i].minX() < tiledFrames[j].minX());
        }
    }
}

// Tiled on the main screen while the wide one was away, the windows go back into the wide screen's
// tiling when it returns, each in the zone it had.
TEST_F(AutoTilingDepartedScreen, AScreenThatComesBackGetsItsWindowsBackIntoItsTiling) {
    unplugWide();
    // Long enough for the windows to be taken for the main screen's own and tiled there. The
    // assertion below makes sure of it, because otherwise the return would have nothing to undo.
    passes(8);
    for (const WindowId w : windows)
        ASSERT_TRUE(orchestrator().placements().assignment(windowID(w), screenKey()))
            << "tiled on the main screen meanwhile";

    // The screen has to come back under the identity it had: the expected assignments use wideKey,
    // which was taken before it went.
    wideId = sim.desktop.addScreen(wide, "00000000-0000-0000-0000-000000000002");
    sim.settle();
    orchestrator().handleScreenConfigurationChange({screen(), wide});
    sim.settle();
    passes(4);

    for (size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(i);
        // This form of assignment takes no screen, so the comparison covers the screen as well as
        // the zone.
        EXPECT_EQ(orchestrator().placements().assignment(windowID(windows[i])),
                  (WindowAssignment{windowID(windows[i]), wideKey, tiledZones[i]}));
        EXPECT_EQ(sim.desktop.screenFrame(windows[i]), tiledFrames[i]);
    }
    // The zones held on the main screen meanwhile must be given up, or the windows would count on
    // both screens.
    EXPECT_TRUE(orchestrator().placements().assignments(screenKey()).empty());
}

// ---- Reset and reseed ----

TEST_F(AutoTiling, ResetWithoutTilableWindowsLeavesTheRootZoneAlone) {
    const int32_t pid = app("Editor");
    window(pid, Rect(100, 100, 150, 100));  // too small to tile
    auto& o = orchestrator();
    // State left from earlier that the reset has to clear: a preferred master, an assignment to a
    // zone of another layout and the frozen flag. No window with this identity was created here.
    o.setPreferredMasterWindowID(screenKey(), WindowID::cgWindowID(5));
    o.placements().place({WindowID::cgWindowID(5), screenKey(), "zone-left"},
                         WindowPlacementRecord::Placer::program);
    // The default workspaces are made beforehand, so that the check below can look into the active
    // one and find that it has no snapshot.
    o.screenSessionStore().ensureDefaultWorkspaces(screenKey());
    LayoutStorage::setAutoTilingFrozen(true);

    o.resetAutoTiling(screen());

    // The root zone stays when there is nothing to tile, both in the engine and in the storage, so
    // later passes have a stored layout to start from.
    EXPECT_EQ(zones(), std::vector<Zone>{LayoutEngine::autoTilingRootZone(screen())});
    EXPECT_EQ(LayoutStorage::loadZones(screen()),
              std::vector<Zone>{LayoutEngine::autoTilingRootZone(screen())});
    EXPECT_EQ(assignmentCount(), 0u);
    EXPECT_FALSE(o.preferredMasterWindowID(screenKey()).has_value());
    EXPECT_FALSE(LayoutStorage::isAutoTilingFrozen());
    EXPECT_FALSE(o.screenSessionStore().activeWorkspace(screenKey())->snapshot) << "no workspace write";
    EXPECT_EQ(
        countLines("DEBUG", kCategory,
                   "layout.auto_tiling_reset_begin screen=Built-in Display screenID=" + screenKey().rawValue),
        1u);
    // elapsedMs is 0 because the virtual clock stands still during the reset; real work takes no
    // time here.
    EXPECT_EQ(countLines("INFO", kCategory,
                         "layout.auto_tiling_reset screen=Built-in Display screenID=" + screenKey().rawValue +
                             " windows=0 leaves=1 elapsedMs=0"),
              1u);
}

TEST_F(AutoTiling, ResetUnderTheAccordionStacksTheWindowsInTheOrchestratorsOrder) {
    LayoutStorage::setAutoTilingLayout(Layout::accordion, screen());
    const int32_t pid = app("Editor");
    // The windows are created in the order low, high, middle, which is not their order on the
    // screen. The zones below can therefore only come from the position, highest first.
    const WindowId low = window(pid, Rect(0, 0, 600, 300));
    const WindowId high = window(pid, Rect(700, 500, 600, 300));
    const WindowId middle = window(pid, Rect(300, 300, 600, 300));

    orchestrator().resetAutoTiling(screen());

    // The expected zones come from the engine with the stored padding, so the test checks that the
    // reset uses them and not how they are laid out.
    const auto expectedZones = LayoutEngine::accordionZones(3, LayoutEngine::autoTilingRootZone(screen()),
                                                            LayoutStorage::accordionPadding());
    EXPECT_EQ(zones(), expectedZones);
    EXPECT_EQ(zoneOf(high), "auto-tree-root");
    EXPECT_EQ(zoneOf(middle), "auto-tree-root.accordion-1");
    EXPECT_EQ(zoneOf(low), "auto-tree-root.accordion-2");
    for (WindowId w : {low, middle, high}) expectTiled(w);
    // A reset that tiled something also saves its state in the active workspace, unlike one that
    // found no window.
    const auto workspace = orchestrator().screenSessionStore().activeWorkspace(screenKey());
    ASSERT_TRUE(workspace && workspace->snapshot);
    EXPECT_EQ(workspace->snapshot->assignments.size(), 3u);
}

TEST_F(AutoTiling, ResetForgetsStoredMinimumSizesBeforeSeedingTiles) {
    storeMinimum("com.example.Wide", 1000, 700);
    const WindowId a = window(app("Wide"), Rect(0, 0, 600, 400));
    const WindowId b = window(app("Other"), Rect(700, 0, 600, 400));
    // Shows that the store has read the large minimum, so that the change after the reset is the
    // reset's doing and not a value that was never loaded.
    ASSERT_EQ(WindowConstraintStore::shared().constraints("com.example.Wide"), (platform::Size{1000, 700}));

    orchestrator().resetAutoTiling(screen());

    // 120 by 120 is what the store answers for an application it knows nothing about. With the old
    // 1000 by 700 the two tiles would have come out differently.
    EXPECT_EQ(WindowConstraintStore::shared().constraints("com.example.Wide"), (platform::Size{120, 120}));
    EXPECT_EQ(zones(), LayoutEngine::autoTilingZones({120, 120}, {120, 120}, screen().visibleFrame));
    expectTiled(a);
    expectTiled(b);
}

TEST_F(AutoTiling, ReseedPutsThePreferredMasterFirstAndForgetsItWhenGone) {
    const Rect r(0, 0, 600, 400);
    // Snapshots without windows behind them: the reseed works on the list it is given, so
    // assignments can be checked here but frames cannot.
    const Snapshot a{WindowID::cgWindowID(1), r, std::nullopt}, b{WindowID::cgWindowID(2), r, std::nullopt},
        c{WindowID::cgWindowID(3), r, std::nullopt};
    auto& o = orchestrator();
    // c is last in the list, so it gets the first zone because of the preference and not by its
    // place. The other two follow in the list's order.
    o.setPreferredMasterWindowID(screenKey(), c.windowID);
    o.reseedAutoTilingTree(screen(), screenKey(), {a, b, c});
    const auto seeded =
        LayoutEngine::autoTilingZones({120, 120, 120}, {120, 120, 120}, screen().visibleFrame);
    EXPECT_EQ(o.placements().assignment(seeded[0].id, screenKey()), c.windowID);
    EXPECT_EQ(o.placements().assignment(seeded[1].id, screenKey()), a.windowID);
    EXPECT_EQ(o.placements().assignment(seeded[2].id, screenKey()), b.windowID);
    EXPECT_EQ(*o.preferredMasterWindowID(screenKey()), c.windowID);

    // c is missing from the new list, so the preference is dropped and b, now first, takes the
    // first zone. A kept preference would bring c to the front again whenever it came back.
    o.reseedAutoTilingTree(screen(), screenKey(), {b, a});
    EXPECT_FALSE(o.preferredMasterWindowID(screenKey()).has_value());
    EXPECT_EQ(o.placements().assignment(zones()[0].id, screenKey()), b.windowID);
}

TEST_F(AutoTiling, ReseedPinsTheFirstWindowAPinMasterRuleMatches) {
    LayoutStorage::saveWindowRules({pinMasterRule("com.example.pinned")}, sim.defaults);
    const Rect r(0, 0, 600, 400);
    // The rule matches both b and c. b comes first in the list and wins, also over a, which had
    // been preferred until then and does not match.
    const Snapshot a{WindowID::cgWindowID(1), r, "com.example.other"},
        b{WindowID::cgWindowID(2), r, "com.example.pinned"},
        c{WindowID::cgWindowID(3), r, "com.example.pinned"};
    auto& o = orchestrator();
    o.setPreferredMasterWindowID(screenKey(), a.windowID);

    o.reseedAutoTilingTree(screen(), screenKey(), {a, b, c});

    EXPECT_EQ(*o.preferredMasterWindowID(screenKey()), b.windowID);
    EXPECT_EQ(o.placements().assignment(zones()[0].id, screenKey()), b.windowID);
}

TEST_F(AutoTiling, ReseedWithoutWindowsLeavesTheRootZoneAndNoAssignments) {
    auto& o = orchestrator();
    // An assignment to a zone that will not exist after the reseed; it must not outlive it.
    o.placements().place({WindowID::cgWindowID(4), screenKey(), "zone-left"},
                         WindowPlacementRecord::Placer::program);

    o.reseedAutoTilingTree(screen(), screenKey(), {});

    EXPECT_EQ(zones(), std::vector<Zone>{LayoutEngine::autoTilingRootZone(screen())});
    EXPECT_EQ(assignmentCount(), 0u);
    EXPECT_EQ(countLines("INFO", kCategory,
                         "layout.auto_tree_reseed screen=Built-in Display screenID=" + screenKey().rawValue +
                             " windows=0 leaves=1"),
              1u);
}

// ---- Insertion ----

class AutoTilingInsertion : public AutoTiling {
  protected:
    // Replaces the move handler for all insertion tests, so that they can check which windows were
    // moved and in which order.
    AutoTilingInsertion() {
        // Every move goes to the window manager and is recorded, in order.
        dependencies.snapWindowHandler = [this](const platform::AXElement& element, const Rect& rect,
                                                WindowResizeCommand::AnimationStyle) {
            // Recorded before the simulated failure, so the list holds the attempts and not just
            // the successes.
            moved.push_back(element);
            if (failing && element == *failing) return false;
            // The instant style leaves no animation to wait for before the frames are compared.
            return WindowManager::shared()->snapWindow(element, rect,
                                                       WindowManager::SnapAnimationStyle::instant);
        };
    }
    // Returns the identities that treeInsertWindows reports as placed. An empty result is a normal
    // outcome and means that no window found room.
    std::vector<WindowID> insert(const std::vector<WindowId>& windows) {
        std::vector<WindowID> ids;
        for (WindowId w : windows) ids.push_back(windowID(w));
        auto placed = orchestrator().treeInsertWindows(ids, screen());
        sim.settle();
        return placed;
    }
    // Builds the starting state of one root zone held by w, but does not move the window. Its
    // frame therefore fits the zone only after the insertion has moved it.
    void holdRoot(WindowId w) {
        orchestrator().layoutEngine().save({LayoutEngine::autoTilingRootZone(screen())}, screen());
        orchestrator().placements().place({windowID(w), screenKey(), "auto-tree-root"},
                                          WindowPlacementRecord::Placer::program);
    }

    std::vector<platform::AXElement> moved;
    std::optional<platform::AXElement> failing;
};

TEST_F(AutoTilingInsertion, OfTwoEmptyZonesOfEqualAreaTheOneWithTheGreaterIdIsTaken) {
    const WindowId w = window(app("Editor"), Rect(300, 300, 500, 300));
    // a and b both measure 700 by 860 and c only 20 by 20, so c is out and the two equals are told
    // apart by their id. The list order would have given a.
    orchestrator().layoutEngine().save({{"a", "A", Rect(5, 5, 700, 860)},
                                        {"b", "B", Rect(710, 5, 700, 860)},
                                        {"c", "C", Rect(1415, 5, 20, 20)}},
                                       screen());

    EXPECT_EQ(insert({w}), std::vector{windowID(w)});

    EXPECT_EQ(zoneOf(w), "b");
    expectTiled(w);
    EXPECT_EQ(countLines("INFO", kCategory,
                         "layout.auto_tree_insert screen=Built-in Display screenID=" + screenKey().rawValue +
                             " placed=1/1"),
              1u);
}

TEST_F(AutoTilingInsertion, WithoutAnEmptyZoneTheLargestSplittableZoneIsHalvedForTheNewWindow) {
    const int32_t pid = app("Editor");
    const WindowId owner = window(pid, Rect(0, 0, 600, 400));
    const WindowId arriving = window(pid, Rect(300, 300, 500, 300));
    holdRoot(owner);
    // The split is computed with the engine itself. The first half keeps the root's id and the
    // second gets the id passed in, so the owner's assignment stays valid without being rewritten.
    const auto halves =
        *LayoutEngine::splitAutoTilingZone(LayoutEngine::autoTilingRootZone(screen()), "auto-tree-root.1");

    EXPECT_EQ(insert({arriving}), std::vector{windowID(arriving)});

    EXPECT_EQ(zones(), (std::vector{halves.first, halves.second}));
    // The split must be stored too, or the zone of the new window would be unknown when the zones
    // are loaded again.
    EXPECT_EQ(LayoutStorage::loadZones(screen()), (std::vector{halves.first, halves.second}));
    EXPECT_EQ(halves.second.title, "Auto");
    EXPECT_EQ(zoneOf(owner), "auto-tree-root");
    EXPECT_EQ(zoneOf(arriving), "auto-tree-root.1");
    EXPECT_EQ(moved, (std::vector{element(arriving), element(owner)})) << "the new window moves first";
    expectTiled(owner);
    expectTiled(arriving);
}

TEST_F(AutoTilingInsertion, ALaterArrivalSeesTheZoneAnEarlierOneTook) {
    const int32_t pid = app("Editor");
    const WindowId owner = window(pid, Rect(0, 0, 600, 400));
    const WindowId first = window(pid, Rect(300, 300, 500, 300));
    const WindowId second = window(pid, Rect(400, 300, 500, 300));
    // small is empty and goes to the first arrival without a split. The second finds no empty
    // zone, so big is halved, its owner keeps the id big, and the new half becomes big.1.
    orchestrator().layoutEngine().save(
        {{"big", "Big", Rect(5, 5, 1000, 865)}, {"small", "Small", Rect(1010, 5, 425, 865)}}, screen());
    orchestrator().placements().place({windowID(owner), screenKey(), "big"},
                                      WindowPlacementRecord::Placer::program);

    EXPECT_EQ(insert({first, second}), (std::vector{windowID(first), windowID(second)}));

    EXPECT_EQ(zoneOf(first), "small");
    EXPECT_EQ(zoneOf(second), "big.1");
    EXPECT_EQ(zoneOf(owner), "big");
    for (WindowId w : {owner, first, second}) expectTiled(w);
}

TEST_F(AutoTilingInsertion, AnOwnerWhoseMinimumWouldNotFitItsHalfKeepsTheZoneWhole) {
    // Half of the root zone is narrower than 1000, so the owner could not stay within its half.
    // The zone is then left whole and the new window goes without one.
    storeMinimum("com.example.Wide", 1000, 120);
    const WindowId owner = window(app("Wide"), Rect(0, 0, 600, 400));
    const WindowId arriving = window(app("Other"), Rect(300, 300, 500, 300));
    holdRoot(owner);

    EXPECT_TRUE(insert({arriving}).empty());

    EXPECT_EQ(countLines(
                  "DEBUG", kCategory,
                  "layout.auto_tree_insert_skip reason=leaf_owner_minimum screen=Built-in Display screenID=" +
                      screenKey().rawValue + " leaf=auto-tree-root owner=" +
                      windowID(owner).canonicalValue() + " min=(1000.0,120.0)"),
              1u);
    EXPECT_EQ(zones(), std::vector<Zone>{LayoutEngine::autoTilingRootZone(screen())});
    EXPECT_FALSE(zoneOf(arriving));
    // No attempt to move anything: the check on the owner's minimum has to come before the zones
    // are changed and before the first move.
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(countLines("INFO", kCategory, "layout.auto_tree_insert "), 0u);
}

TEST_F(AutoTilingInsertion, WindowsThatCannotBePlacedAreLeftOut) {
    const int32_t pid = app("Editor");
    const WindowId owner = window(pid, Rect(0, 0, 600, 400));
    const WindowId arriving = window(pid, Rect(300, 300, 500, 300));
    // Too small to halve: no zone can take another window.
    orchestrator().layoutEngine().save({{"tight", "Tight", Rect(5, 5, 240, 240)}}, screen());
    orchestrator().placements().place({windowID(owner), screenKey(), "tight"},
                                      WindowPlacementRecord::Placer::program);

    // Both ways to be left out in one call: the owner has a zone already, and for the other there
    // is neither an empty zone nor one that can be halved.
    EXPECT_TRUE(insert({owner, arriving}).empty())
        << "an assigned window is skipped, the other finds no room";
    EXPECT_TRUE(insert({}).empty());
    EXPECT_EQ(zones().size(), 1u);
    EXPECT_TRUE(moved.empty());
}

TEST_F(AutoTilingInsertion, ASplitCountsAsPlacedWhenOnlyTheOwnerMoved) {
    const int32_t pid = app("Editor");
    const WindowId owner = window(pid, Rect(0, 0, 600, 400));
    const WindowId arriving = window(pid, Rect(300, 300, 500, 300));
    holdRoot(owner);
    // The handler refuses the new window's move and lets the owner's through.
    failing = element(arriving);

    // The zone has been split and assigned by then, so the window counts as placed even though its
    // own move did not succeed. A caller cannot take this result as proof of the frame.
    EXPECT_EQ(insert({arriving}), std::vector{windowID(arriving)});
    EXPECT_EQ(zoneOf(arriving), "auto-tree-root.1") << "the assignment stays although the move failed";
    expectTiled(owner);
}

// ---- Master promotion ----

class MasterPromotion : public AutoTiling {
  protected:
    // Two zones of clearly different area, each with its window, where big is the master zone. The
    // windows are assigned but not moved, so their frames match a zone only after a promotion has
    // moved them.
    MasterPromotion() {
        pid = app("Editor");
        big = window(pid, Rect(0, 0, 600, 400));
        small = window(pid, Rect(700, 0, 600, 400));
        orchestrator().layoutEngine().save(
            {{"big", "Big", Rect(5, 5, 1000, 865)}, {"small", "Small", Rect(1010, 5, 425, 865)}}, screen());
        orchestrator().placements().place({windowID(big), screenKey(), "big"},
                                          WindowPlacementRecord::Placer::program);
        orchestrator().placements().place({windowID(small), screenKey(), "small"},
                                          WindowPlacementRecord::Placer::program);
    }
    // Records a departure at the present without closing a window, so both zones keep their
    // holders for the swap.
    void departNow() { orchestrator().noteDeparture(screenKey(), sim.queue.uptime()); }
    // bypass skips the check for a recent departure. The result says whether a promotion took
    // place; the moves are settled before it is returned.
    bool promote(bool bypass) {
        const bool promoted = orchestrator().promoteFocusedWindowToMaster(screen(), bypass);
        sim.settle();
        return promoted;
    }
    // Counts every message of the two levels and not just the promotion's, so a refusal with any
    // new text would show as well.
    size_t promotionLines() {
        return logMessages("DEBUG", kCategory).size() + logMessages("INFO", kCategory).size();
    }

    int32_t pid = 0;
    WindowId big{}, small{};
};

TEST(MasterPromotionGate, ADepartureOpensTheGateForThreeSecondsInclusive) {
    struct Case {
        bool bypass;
        double now;
        std::optional<double> departure;
        bool passes;
    };
    // With a window of 3 seconds from a departure at 10.0, 13.0 is still inside and 13.01 is not.
    // A time before the departure, 9.5, does not pass either, and without a departure only the
    // bypass does.
    const Case cases[] = {
        {false, 13.0, 10.0, true}, {false, 10.0, 10.0, true},          {false, 13.01, 10.0, false},
        {false, 9.5, 10.0, false}, {false, 10.0, std::nullopt, false}, {true, 10.0, std::nullopt, true},
        {true, 20.0, 10.0, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LayoutTransactionOrchestrator::masterPromotionDepartureGatePasses(c.bypass, c.now,
                                                                                    c.departure, 3.0),
                  c.passes)
            << "bypass=" << c.bypass << " now=" << c.now;
    }
    // A promotion that came through the gate uses the departure up; a bypassed one leaves it for
    // the next focus change.
    EXPECT_TRUE(LayoutTransactionOrchestrator::masterPromotionConsumesDepartureArm(false));
    EXPECT_FALSE(LayoutTransactionOrchestrator::masterPromotionConsumesDepartureArm(true));
}

TEST(MasterPromotionPlanning, ThePlanSwapsTheFocusedWindowWithTheLargestZonesHolder) {
    const WindowID a = WindowID::cgWindowID(1), b = WindowID::cgWindowID(2), c = WindowID::cgWindowID(3);
    const ScreenID s{"screen"};
    // z2 and z1 have the same area and z2 is listed first, so the expected z1 shows that the id
    // decides and not the order.
    const std::vector<Zone> zones{{"z2", "", Rect(0, 0, 100, 100)},
                                  {"z1", "", Rect(200, 0, 100, 100)},
                                  {"small", "", Rect(0, 200, 50, 50)}};
    // Equal areas: the smaller id is the master zone.
    EXPECT_EQ(LayoutTransactionOrchestrator::masterPromotionPlan(zones, {{a, s, "z1"}, {b, s, "small"}}, b),
              (Plan{b, "z1", a, "small"}));
    // With the master zone empty there is nobody to move out, and the plan names no displaced
    // window.
    EXPECT_EQ(LayoutTransactionOrchestrator::masterPromotionPlan(zones, {{b, s, "small"}}, b),
              (Plan{b, "z1", std::nullopt, "small"}));
    // These three calls have nothing to plan: a is already in the master zone, c holds no zone,
    // and without zones there is no master zone at all.
    EXPECT_EQ(LayoutTransactionOrchestrator::masterPromotionPlan(zones, {{a, s, "z1"}}, a), std::nullopt);
    EXPECT_EQ(LayoutTransactionOrchestrator::masterPromotionPlan(zones, {{a, s, "z1"}}, c), std::nullopt);
    EXPECT_EQ(LayoutTransactionOrchestrator::masterPromotionPlan({}, {{a, s, "z1"}}, a), std::nullopt);
}

TEST_F(MasterPromotion, AfterADepartureTheFocusedWindowSwapsIntoTheMasterZoneOnce) {
    sim.desktop.focus(small);
    departNow();
    // Exactly three seconds, the last moment at which the departure still opens the gate.
    advance(3.0);

    ASSERT_TRUE(promote(false));

    EXPECT_EQ(zoneOf(small), "big");
    EXPECT_EQ(zoneOf(big), "small");
    expectTiled(small);
    expectTiled(big);
    // The promoted window becomes the preferred master, which a later reseed puts first again.
    // Without this the next reseed could undo the swap.
    EXPECT_EQ(*orchestrator().preferredMasterWindowID(screenKey()), windowID(small));
    EXPECT_FALSE(orchestrator().lastDepartureUptime(screenKey()).has_value());
    EXPECT_EQ(orchestrator().screenSessionStore().activeWorkspace(screenKey())->snapshot->windowOrder,
              (std::vector{windowID(small), windowID(big)}));
    EXPECT_EQ(countLines("INFO", kCategory,
                         "layout.master_promoted screen=Built-in Display screenID=" + screenKey().rawValue +
                             " window=" + windowID(small).canonicalValue() +
                             " to=big displaced=" + windowID(big).canonicalValue() + " pinned=false"),
              1u);

    // The departure was spent: the next focus change is refused without a word.
    sim.desktop.focus(big);
    const size_t before = promotionLines();
    // The clock has not moved since the promotion, so the time alone would still let this pass. It
    // is refused because the departure has been used up.
    EXPECT_FALSE(promote(false));
    EXPECT_EQ(promotionLines(), before);
    EXPECT_EQ(zoneOf(small), "big");
}

TEST_F(MasterPromotion, WithoutARecentDepartureNothingHappensUnlessTheGateIsBypassed) {
    sim.desktop.focus(small);
    departNow();
    // Just past the three seconds. The old departure is still recorded, which is what the last
    // check of this test builds on.
    advance(3.01);
    EXPECT_FALSE(promote(false));
    EXPECT_EQ(zoneOf(small), "small");

    ASSERT_TRUE(promote(true));
    EXPECT_EQ(zoneOf(small), "big");
    EXPECT_EQ(countLines("INFO", kCategory, " pinned=true"), 1u);
    EXPECT_TRUE(orchestrator().lastDepartureUptime(screenKey()).has_value()) << "a bypass spends nothing";
}

TEST_F(MasterPromotion, AnEmptyMasterZoneTakesTheFocusedWindowAlone) {
    // Empties the master zone but keeps the zone itself, so the focused window moves in without a
    // partner for the swap.
    orchestrator().placements().release(windowID(big), screenKey(), WindowPlacementRecord::Release::replaced);
    sim.desktop.focus(small);

    ASSERT_TRUE(promote(true));

    EXPECT_EQ(zoneOf(small), "big");
    // The zone it came from stays empty; a promotion does not look for another window to fill it.
    EXPECT_FALSE(orchestrator().placements().assignment(std::string("small"), screenKey()));
    EXPECT_EQ(countLines("INFO", kCategory, " displaced=none pinned=true"), 1u);
}

TEST_F(MasterPromotion, RefusalsNameTheirReason) {
    // Has no zone, so it serves the case of a focused window that the tiling does not manage.
    const WindowId loose = window(pid, Rect(300, 300, 500, 300));
    // Identities are read while the process is trusted; one case takes the trust away.
    const WindowID bigID = windowID(big);
    // The log keeps growing over the cases, so each one is judged by the difference from the total
    // before it.
    size_t warnings = 0;
    struct Case {
        std::string line;
        std::string level;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases{
        {"reason=frozen screen=Built-in Display", "DEBUG", [] { LayoutStorage::setAutoTilingFrozen(true); }},
        {"reason=auto_tiling_disabled_space screen=Built-in Display", "DEBUG",
         [this] { LayoutStorage::setAutoTilingEnabled(false, screen()); }},
        // A held button refuses before the permission is asked, so no warning shows during a drag.
        {"reason=dragging screen=Built-in Display", "DEBUG",
         [this] {
             sim.desktop.setPressedMouseButtons(1);
             sim.desktop.setTrusted(false);
         }},
        {"reason=accessibility_not_trusted screen=Built-in Display", "WARN",
         [this] { sim.desktop.setTrusted(false); }},
        {"reason=focused_not_managed window=" + windowID(loose).canonicalValue() + " screen=Built-in Display",
         "DEBUG", [&] { sim.desktop.focus(loose); }},
        {"reason=already_master window=" + bigID.canonicalValue() + " screen=Built-in Display", "DEBUG",
         [this] { sim.desktop.focus(big); }},
    };
    for (const auto& c : cases) {
        c.arrange();
        // The bypass keeps the departure gate out of the way; without it every case would end
        // there, as no departure has been recorded.
        EXPECT_FALSE(promote(true)) << c.line;
        EXPECT_EQ(countLines(c.level, kCategory, "layout.master_promotion_skipped " + c.line), 1u) << c.line;
        const size_t warningsNow = countLines("WARN", kCategory, "master_promotion_skipped");
        EXPECT_EQ(warningsNow - warnings, c.level == "WARN" ? 1u : 0u) << c.line;
        warnings = warningsNow;
        // Uses the identity read beforehand, because the permission may be missing at this point.
        EXPECT_EQ(orchestrator().placements().assignment(bigID, screenKey())->zoneID, "big") << c.line;
        // Everything a case may have switched is put back, so that the next one is refused for its
        // own reason. The focus is not restored; the cases that depend on it set it themselves.
        LayoutStorage::setAutoTilingFrozen(false);
        LayoutStorage::setAutoTilingEnabled(true, screen());
        sim.desktop.setPressedMouseButtons(0);
        sim.desktop.setTrusted(true);
    }
}

TEST_F(MasterPromotion, APinnedWindowIsPromotedAtAnyTimeOnItsOwnScreen) {
    const int32_t pinnedApp = app("Pinned");
    const WindowId pinned = window(pinnedApp, Rect(700, 0, 600, 400));
    orchestrator().placements().place({windowID(pinned), screenKey(), "small"},
                                      WindowPlacementRecord::Placer::program);
    sim.desktop.focus(pinned);
    // Without a matching rule the pinned path refuses even a window that is focused and has a
    // zone.
    EXPECT_FALSE(orchestrator().promotePinnedFocusedWindowToMaster(screen())) << "no pin-master rule yet";

    LayoutStorage::saveWindowRules({pinMasterRule("com.example.Pinned")}, sim.defaults);
    sim.desktop.focus(small);
    EXPECT_FALSE(orchestrator().promotePinnedFocusedWindowToMaster(screen()))
        << "the focused window is not pinned";

    sim.desktop.focus(pinned);
    // No departure is recorded in this test: for a pinned window the rule stands in for the gate,
    // and the log line therefore says pinned=true.
    ASSERT_TRUE(orchestrator().promotePinnedFocusedWindowToMaster(screen()));
    sim.settle();
    EXPECT_EQ(zoneOf(pinned), "big");
    EXPECT_EQ(countLines("INFO", kCategory, " pinned=true"), 1u);
}

TEST_F(MasterPromotion, APinnedWindowOnAnotherScreenIsNotPromotedHere) {
    sim.addScreen(Rect(1440, 0, 1280, 800), 0, "Side Display");
    LayoutStorage::saveWindowRules({pinMasterRule("com.example.Pinned")}, sim.defaults);
    const WindowId elsewhere = window(app("Pinned"), Rect(1600, 100, 600, 400));
    // The window is given a zone of the main screen although it stands on the other one. The
    // refusal is therefore due to where the window is and not to a missing assignment.
    orchestrator().placements().place({windowID(elsewhere), screenKey(), "small"},
                                      WindowPlacementRecord::Placer::program);
    sim.desktop.focus(elsewhere);

    EXPECT_FALSE(orchestrator().promotePinnedFocusedWindowToMaster(screen()));
    EXPECT_EQ(zoneOf(big), "big");
}

TEST_F(AutoTiling, ReactivationUnfreezesAndResetsOnlyTheScreensWhoseSpaceTiles) {
    // Each screen shows a Space of its own, so the two can differ.
    sim.desktop.setSpaceServiceAvailable(true);
    sim.addScreen(Rect(1440, 0, 1280, 800), 0, "Side Display");
    const auto side = sim.desktop.screens().at(1);
    LayoutStorage::setAutoTilingEnabled(true, screen());
    LayoutStorage::setAutoTilingEnabled(false, side);
    // Makes sure that switching the side screen off has not switched off the main one, as it would
    // if both screens shared one setting.
    ASSERT_TRUE(LayoutStorage::isAutoTilingEnabled(screen()));
    const WindowId w = window(app("Editor"), Rect(100, 100, 600, 400));
    LayoutStorage::setAutoTilingFrozen(true);

    // The new window is tiled by this call alone, without a settle interval, since the
    // reactivation goes through a reset.
    orchestrator().reactivateAutoTilingOnAllScreens();
    sim.settle();

    EXPECT_FALSE(LayoutStorage::isAutoTilingFrozen());
    expectTiled(w);
    EXPECT_EQ(countLines("DEBUG", kCategory, "layout.auto_tiling_reset_begin screen=Built-in Display"), 1u);
    EXPECT_EQ(countLines("DEBUG", kCategory, "layout.auto_tiling_reset_begin screen=Side Display"), 0u);
    // Nothing may be stored for a screen whose Space does not tile, or it would seem to have a
    // layout later.
    EXPECT_FALSE(LayoutStorage::loadZones(side));
    // The number counts both screens looked at, although just one of them was reset.
    EXPECT_EQ(countLines("INFO", kCategory, "layout.auto_tiling_reactivated screens=2"), 1u);
}

}  // namespace
