// Windows coming and going, focus and Space changes and the periodic pass, on the manual main queue:
// the 400 ms confirmation, the 300 ms re-tile, the 0.12 s focus reconcile and the 2 s timer.
#include <cmath>

#include "DragMonitorFixture.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

namespace quenvale::testing {
namespace {

using Scope = LayoutTransactionOrchestrator::TreeConvergenceScope;

class DragMonitorLifecycleTest : public DragMonitorTest {
  public:
    struct Convergence {
        std::string screen;
        Scope scope;
        std::set<WindowID> excluded;
    };

    DragMonitorLifecycleTest() {
        dependencies.isAutoTilingActive = [this](const platform::Screen&) { return autoTiling; };
        dependencies.convergeTreeLayout = [this](const platform::Screen& s,
                                                 const std::set<WindowID>& excluded, Scope scope) {
            convergences.push_back({s.localizedName, scope, excluded});
            // A pass takes time of its own, as moving many windows does.
            if (convergenceSeconds > 0) sim.queue.advance(convergenceSeconds);
        };
        dependencies.reconcileState = [this](const platform::Screen& s) {
            reconciles.push_back(s.localizedName);
        };
        dependencies.nextSettleDeadline = [this](double after) -> std::optional<double> {
            for (double deadline : settleDeadlines) {
                if (deadline > after) return deadline;
            }
            return std::nullopt;
        };
    }

    void appeared(WindowId w) {
        monitor().handleObservedWindowsChanged(ObservedWindowLifecycleEvent::appeared(element(w)));
    }
    void disappeared(const WindowID& id, std::optional<int32_t> process = std::nullopt) {
        monitor().handleObservedWindowsChanged(ObservedWindowLifecycleEvent::disappeared(id, process));
    }
    void forget() {
        convergences.clear();
        reconciles.clear();
    }

    bool autoTiling = true;
    double convergenceSeconds = 0;
    // When windows the convergences saw first would settle, earliest first.
    std::vector<double> settleDeadlines;
    std::vector<Convergence> convergences;
    std::vector<std::string> reconciles;
};

// Also when it goes in the very turn it came (no time passes, no queued work runs in between): its
// appearance is handled before its departure.
class DragMonitorTransientWindowTest : public DragMonitorLifecycleTest,
                                       public ::testing::WithParamInterface<double> {};

TEST_P(DragMonitorTransientWindowTest, AWindowGoneWithinTheConfirmationDelayIsNeverRecorded) {
    const WindowId w = window({100, 100, 400, 300});
    const WindowID id = windowID(w);
    appeared(w);
    if (GetParam() > 0) sim.queue.advance(GetParam());
    disappeared(id);
    sim.queue.advance(1.0);  // before the first periodic pass
    EXPECT_EQ(countLines("Disparition transitoire ignorée windowID=" + id.canonicalValue()), 1u);
    EXPECT_TRUE(convergences.empty());
    EXPECT_TRUE(reconciles.empty());
}

INSTANTIATE_TEST_SUITE_P(GoneAfter, DragMonitorTransientWindowTest, ::testing::Values(0.3, 0.0));

TEST_F(DragMonitorLifecycleTest, ASecondAppearanceRestartsTheConfirmationDelay) {
    const WindowId w = window({100, 100, 400, 300});
    const WindowID id = windowID(w);
    appeared(w);
    sim.queue.advance(0.3);
    appeared(w);
    sim.queue.advance(0.3);  // 0.6 s after the first report, 0.3 s after the second: still pending
    disappeared(id);
    EXPECT_EQ(countLines("Disparition transitoire ignorée windowID=" + id.canonicalValue()), 1u);
}

TEST_F(DragMonitorLifecycleTest, ManagedWindowsClosingTogetherGiveOneRunThatExcludesThemAll) {
    std::set<WindowID> ids;
    const char* zoneIDs[] = {"preset-left", "preset-center", "preset-right"};
    std::vector<WindowId> windows;
    for (int i = 0; i < 3; ++i) windows.push_back(window({100.0 + 300 * i, 100, 280, 300}));
    for (int i = 0; i < 3; ++i) {
        assign(windows[static_cast<size_t>(i)], zoneIDs[i]);
        ids.insert(windowID(windows[static_cast<size_t>(i)]));
    }
    forget();
    for (const auto& id : ids) {
        disappeared(id);
        sim.queue.advance(0.1);
    }
    EXPECT_TRUE(convergences.empty());
    sim.queue.advance(0.25);
    ASSERT_EQ(convergences.size(), 1u);
    EXPECT_EQ(convergences[0].scope, Scope::arrivalsAndDepartures);
    EXPECT_EQ(convergences[0].excluded, ids);
    EXPECT_EQ(countLines("Auto Layout lifecycle reconciliation event=disappeared"), 1u);
    EXPECT_TRUE(monitor().pendingExclusionWindowIDs().empty());
}

TEST_F(DragMonitorLifecycleTest, ActivationAloneConvergesArrivalsOnlyUnlessAnEarlierRequestAskedForMore) {
    monitor().handleApplicationActivated();
    sim.queue.advance(0.35);
    ASSERT_EQ(convergences.size(), 1u);
    EXPECT_EQ(convergences[0].scope, Scope::arrivalsOnly);

    const WindowId w = window({100, 100, 400, 300});
    assign(w, "preset-left");
    forget();
    disappeared(windowID(w));
    sim.queue.advance(0.1);
    monitor().handleApplicationActivated();
    sim.queue.advance(0.35);
    ASSERT_EQ(convergences.size(), 1u);
    EXPECT_EQ(convergences[0].scope, Scope::arrivalsAndDepartures);
    EXPECT_EQ(countLines("Auto Layout lifecycle reconciliation event=app-activated"), 2u);
}

TEST_F(DragMonitorLifecycleTest, ARunDuringADragIsDeferredAndTheNextRunKeepsItsExclusions) {
    const WindowId w = window({100, 100, 400, 300});
    assign(w, "preset-left");
    const WindowID id = windowID(w);
    forget();
    press({700, 400});
    disappeared(id);
    sim.queue.advance(0.35);
    EXPECT_EQ(countLines("Re-tile lifecycle différé (drag en cours) trigger=disappeared"), 1u);
    EXPECT_TRUE(convergences.empty());

    release({700, 400});
    forget();
    monitor().handleApplicationActivated();
    sim.queue.advance(0.35);
    ASSERT_EQ(convergences.size(), 1u);
    EXPECT_EQ(convergences[0].scope, Scope::arrivalsAndDepartures);
    EXPECT_EQ(convergences[0].excluded, std::set<WindowID>{id});
}

// The grid editor splits and merges the zones it shows: neither a run nor a settle pass re-tiles (and so
// renames) them while it is open, and what was asked meanwhile comes with the next run after it.
TEST_F(DragMonitorLifecycleTest, NeitherARunNorASettlePassConvergesWhileTheGridEditorIsOpen) {
    const WindowId w = window({100, 100, 400, 300});
    assign(w, "preset-left");
    const WindowID id = windowID(w);
    settleDeadlines = {sim.queue.uptime() + 1.0};
    monitor().handleApplicationActivated();
    sim.queue.advance(0.35);
    ASSERT_EQ(convergences.size(), 1u) << "a settle pass is now pending";

    stateManager->enterEditing(screen());
    ASSERT_TRUE(stateManager->isEditing());
    forget();
    disappeared(id);
    monitor().handleApplicationActivated();
    sim.queue.advance(1.0);
    EXPECT_TRUE(convergences.empty()) << "neither the run nor the settle pass at 1 s";
    EXPECT_TRUE(reconciles.empty());
    EXPECT_EQ(countLines("Re-tile lifecycle différé (édition en cours) trigger=app-activated"), 1u);

    stateManager->cancelEditing("escape");
    monitor().handleApplicationActivated();
    sim.queue.advance(0.35);
    ASSERT_EQ(convergences.size(), 1u);
    EXPECT_EQ(convergences[0].scope, Scope::arrivalsAndDepartures);
    EXPECT_EQ(convergences[0].excluded, std::set<WindowID>{id});
}

// A new window is tiled once it has been visible for the settle interval: the run that found it waiting
// is followed by one pass when it settles, not by the periodic pass after that.
TEST_F(DragMonitorLifecycleTest, ARunThatLeavesWindowsWaitingIsFollowedByOnePassAtEachSettleDeadline) {
    monitor();
    const double start = sim.queue.uptime();
    settleDeadlines = {start + 1.8, start + 1.9};
    monitor().handleApplicationActivated();
    sim.queue.advance(0.35);
    ASSERT_EQ(convergences.size(), 1u);

    sim.queue.advance(1.8 - 0.35);
    EXPECT_EQ(convergences.size(), 1u) << "not before the deadline";
    sim.queue.advance(0.002);
    ASSERT_EQ(convergences.size(), 2u);
    EXPECT_EQ(convergences[1].scope, Scope::arrivalsOnly) << "the scope of the run that found it waiting";
    EXPECT_TRUE(convergences[1].excluded.empty());
    sim.queue.advance(0.098);
    EXPECT_EQ(convergences.size(), 2u);
    sim.queue.advance(0.002);
    EXPECT_EQ(convergences.size(), 3u) << "the next window's own deadline";
    sim.queue.advance(0.05);
    EXPECT_EQ(convergences.size(), 3u) << "no window waits any more: no further pass before the periodic one";
}

// Windows appearing a few milliseconds apart settle as far apart: one whose deadline comes while the
// pass for the one before is still moving windows gets a pass soon after it, not the periodic one.
TEST_F(DragMonitorLifecycleTest, AWindowThatSettlesWhileAPassRunsGetsAPassSoonAfterIt) {
    monitor();
    const double start = sim.queue.uptime();
    settleDeadlines = {start + 1.8, start + 1.805};
    convergenceSeconds = 0.01;
    monitor().handleApplicationActivated();
    sim.queue.advance(1.802);
    ASSERT_EQ(convergences.size(), 2u) << "the run, then the pass at the first deadline";
    sim.queue.advance(0.1);
    EXPECT_EQ(convergences.size(), 3u) << "the second deadline passed during the pass before";
    sim.queue.advance(0.05);
    EXPECT_EQ(convergences.size(), 3u) << "each deadline gets one pass";
}

// Each pass moves every tiled window again: windows settling close together share one, and those that
// settle further apart each get their own at their deadline.
TEST_F(DragMonitorLifecycleTest, WindowsSettlingCloseTogetherShareASettlePass) {
    monitor();
    const double start = sim.queue.uptime();
    settleDeadlines = {start + 1.8, start + 1.81, start + 1.82, start + 1.83, start + 1.84, start + 1.99};
    monitor().handleApplicationActivated();
    sim.queue.advance(1.802);
    ASSERT_EQ(convergences.size(), 2u) << "the run, then the pass at the first deadline";
    sim.queue.advance(0.06);
    EXPECT_EQ(convergences.size(), 2u) << "the next ones wait for the pass spacing";
    sim.queue.advance(0.03);
    EXPECT_EQ(convergences.size(), 3u) << "one pass for the four that settled meanwhile";
    sim.queue.advance(0.098);
    EXPECT_EQ(convergences.size(), 3u);
    sim.queue.advance(0.002);
    EXPECT_EQ(convergences.size(), 4u) << "one settling later gets its pass at its deadline";
}

TEST_F(DragMonitorLifecycleTest, ASettlePassKeepsTheWiderScopeAndWaitsWhileTheUserDrags) {
    const WindowId w = window({100, 100, 400, 300});
    assign(w, "preset-left");
    forget();
    const double start = sim.queue.uptime();
    settleDeadlines = {start + 1.0};
    disappeared(windowID(w));
    sim.queue.advance(0.31);
    ASSERT_EQ(convergences.size(), 1u);
    sim.queue.advance(0.7);
    ASSERT_EQ(convergences.size(), 2u);
    EXPECT_EQ(convergences[1].scope, Scope::arrivalsAndDepartures)
        << "a window that left asked for departures";

    forget();
    settleDeadlines = {sim.queue.uptime() + 0.5};
    monitor().handleActiveSpaceChanged();
    ASSERT_EQ(convergences.size(), 1u);
    press({700, 400});
    sim.queue.advance(0.51);
    EXPECT_EQ(convergences.size(), 1u) << "the button is held: the periodic pass converges after the drag";
}

TEST_F(DragMonitorLifecycleTest, WithoutAutomaticTilingARunReconcilesEveryScreen) {
    sim.addScreen({1440, 0, 1920, 1080}, 25, "Side");
    autoTiling = false;
    monitor().handleApplicationActivated();
    sim.queue.advance(0.35);
    EXPECT_EQ(reconciles, (std::vector<std::string>{"Built-in Display", "Side"}));
    EXPECT_TRUE(convergences.empty());
    EXPECT_EQ(countLines("Auto Layout lifecycle reconciliation event="), 0u);
}

TEST_F(DragMonitorLifecycleTest, AnUnmanagedWindowLeavingTriggersNothing) {
    const WindowID stranger = WindowID::cgWindowID(4242);
    disappeared(stranger);
    sim.queue.advance(1.0);
    EXPECT_EQ(countLines("Disparition ignorée (fenêtre non gérée, pas de refill) windowID=" +
                         stranger.canonicalValue()),
              1u);
    EXPECT_TRUE(convergences.empty());
    EXPECT_TRUE(reconciles.empty());
}

TEST_F(DragMonitorLifecycleTest, FocusChangesCoalesceIntoOneReconcileAfterTheLast) {
    monitor();
    for (int i = 0; i < 5; ++i) {
        monitor().handleFocusedWindowChanged();
        sim.queue.advance(0.1);
    }
    EXPECT_EQ(countLines("Focused window changed"), 5u);
    EXPECT_TRUE(reconciles.empty());
    sim.queue.advance(0.019);
    EXPECT_TRUE(reconciles.empty());
    sim.queue.advance(0.002);
    EXPECT_EQ(reconciles, std::vector<std::string>{"Built-in Display"});
}

// A window seen moving with no button held is reconciled once it rests, unless this program put it where
// it now is (a snap or a retile), whose record it already has.
struct RestingMoveCase {
    const char* name;
    std::function<void(DragMonitorLifecycleTest&, WindowId)> act;
    bool reconciled;
};

void PrintTo(const RestingMoveCase& c, std::ostream* os) {
    *os << c.name;
}

class DragMonitorRestingMoveTest : public DragMonitorLifecycleTest,
                                   public ::testing::WithParamInterface<RestingMoveCase> {};

TEST_P(DragMonitorRestingMoveTest, OnlyAMoveNotOfTheProgramsOwnIsReconciled) {
    const WindowId w = window({100, 100, 400, 300});
    GetParam().act(*this, w);
    forget();
    monitor().handleObservedWindowMoved();
    sim.queue.advance(0.2);
    EXPECT_EQ(reconciles, GetParam().reconciled ? std::vector<std::string>{"Built-in Display"}
                                                : std::vector<std::string>{});
}

const RestingMoveCase kRestingMoveCases[]{
    {"SnappedByTheProgram", [](DragMonitorLifecycleTest& t, WindowId w) { t.assign(w, "preset-left"); },
     false},
    // A retile sends its windows' frames together, and finds this one already there.
    {"RetiledInABatchByTheProgram",
     [](DragMonitorLifecycleTest& t, WindowId w) {
         t.sim.desktop.setWritesWholeFrames(true);
         ASSERT_EQ(WindowManager::shared()->prepareFrames({{t.element(w), t.snappedRect("preset-right")}}),
                   std::vector<bool>{true});
     },
     false},
    // The window manager reports a move while it is still on its way.
    {"SnappedByTheProgramAndSeenOnItsWay",
     [](DragMonitorLifecycleTest& t, WindowId w) {
         t.sim.desktop.setScreenFrame(w, {60, 60, 400, 300});
         t.monitor().handleObservedWindowMoved();
         t.assign(w, "preset-left");
     },
     false},
    {"MovedByItsApplicationAfterASnap",
     [](DragMonitorLifecycleTest& t, WindowId w) {
         t.assign(w, "preset-left");
         t.sim.desktop.setScreenFrame(w, {500, 200, 400, 300});
     },
     true},
    {"ShiftedByItsApplicationOnArrival",
     [](DragMonitorLifecycleTest& t, WindowId w) {
         SimDesktop::WindowFaults faults;
         faults.nudgeAfterMove = platform::Point{30, 0};
         t.sim.desktop.setFaults(w, faults);
         t.orchestrator().snapWindow(t.element(w), t.zone("preset-left"), t.screen(),
                                     WindowManager::SnapAnimationStyle::instant);
         t.sim.settle();
     },
     true},
    {"NeverPlacedByTheProgram",
     [](DragMonitorLifecycleTest& t, WindowId w) {
         t.sim.desktop.setScreenFrame(w, {500, 200, 400, 300});
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(Moves, DragMonitorRestingMoveTest, ::testing::ValuesIn(kRestingMoveCases),
                         [](const ::testing::TestParamInfo<RestingMoveCase>& info) {
                             return info.param.name;
                         });

TEST_F(DragMonitorLifecycleTest, ASpaceChangeConvergesEveryTiledScreenAtOnceWhileARetileIsPending) {
    monitor().handleApplicationActivated();
    monitor().handleActiveSpaceChanged();
    ASSERT_EQ(convergences.size(), 1u);
    EXPECT_EQ(convergences[0].scope, Scope::arrivalsAndDepartures);
    EXPECT_TRUE(convergences[0].excluded.empty());
    EXPECT_EQ(countLines("Active Space changed"), 1u);
    sim.queue.advance(0.35);  // the pending re-tile still runs, with its own scope
    ASSERT_EQ(convergences.size(), 2u);
    EXPECT_EQ(convergences[1].scope, Scope::arrivalsOnly);
}

TEST_F(DragMonitorLifecycleTest, ThePeriodicPassIdlesALeftoverCommitAndConvergesOnlyWhenTheUserIsIdle) {
    autoTiling = false;
    window({100, 100, 400, 300});
    dragThrough({{300, 250}, zone("preset-right").rect.center()}, option);
    ASSERT_TRUE(stateManager->beginSnapCommit());  // a commit whose return to idle never came
    release({700, 400});
    ASSERT_EQ(state(), Case::snapping);
    sim.queue.advance(2.0);
    EXPECT_EQ(state(), Case::idle);
    EXPECT_TRUE(convergences.empty());

    autoTiling = true;
    press({700, 400});
    forget();
    sim.queue.advance(2.0);  // the button is held
    EXPECT_TRUE(convergences.empty());
    release({700, 400});
    forget();
    sim.queue.advance(2.0);
    ASSERT_EQ(convergences.size(), 1u);
    EXPECT_EQ(convergences[0].scope, Scope::arrivalsOnly);
    EXPECT_TRUE(convergences[0].excluded.empty());
}

TEST_F(DragMonitorLifecycleTest, AWindowMoveFeedsTheDragOnlyWithAButtonAndARoleHeld) {
    window({100, 100, 400, 300});
    monitor().handleObservedWindowMoved();
    EXPECT_FALSE(monitor().didObserveWindowMoveDuringDrag());

    press({300, 250});
    monitor().handleObservedWindowMoved();
    EXPECT_TRUE(monitor().didObserveWindowMoveDuringDrag());
    EXPECT_FALSE(session());

    setFlags(option);  // starts the session: the button is down
    ASSERT_TRUE(session());
    release({300, 250});
    EXPECT_FALSE(monitor().didObserveWindowMoveDuringDrag());

    // Snapping switched off: a move changes nothing.
    LayoutStorage::setSnappingEnabled(false);
    sim.settle();
    press({300, 250});
    monitor().handleObservedWindowMoved();
    EXPECT_FALSE(monitor().didObserveWindowMoveDuringDrag());
}

// A window number handed out again (X ids are, once their client has gone) belongs to a new window when
// another process holds it: it is neither excluded from the next run nor held to the departed window's
// zone. The same process's window under that number is the departed one still listed, and stays out.
TEST_F(DragMonitorLifecycleTest, ADepartedWindowsNumberOnAnotherProcessesWindowIsANewWindow) {
    struct Case {
        const char* name;
        bool otherProcess;
        bool reportedAsAppeared;  // else only found visible at the next run
        bool newWindow;
    };
    const std::vector<Case> cases{
        {"another process, found at the run", true, false, true},
        {"another process, reported as appeared", true, true, true},
        {"the same process, found at the run", false, false, false},
    };
    const int32_t other = sim.addApp("Terminal");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowId gone = window({100, 100, 400, 300});
        assign(gone, "preset-left");
        const WindowID id = windowID(gone);
        forget();
        disappeared(id, editor);
        sim.desktop.close(gone);
        SimDesktop::WindowSetup setup;
        setup.title = "New";
        setup.frame = {600, 300, 400, 300};
        setup.number = gone.number;
        const WindowId next = sim.desktop.addWindow(c.otherProcess ? other : editor, setup);
        sim.settle();
        ASSERT_EQ(windowID(next), id);
        if (c.reportedAsAppeared) appeared(next);
        sim.queue.advance(0.35);

        ASSERT_FALSE(convergences.empty());
        EXPECT_EQ(convergences.front().excluded.contains(id), !c.newWindow);
        EXPECT_EQ(orchestrator().isManagedWindow(id), !c.newWindow)
            << "the departed window's zone is kept only for itself";
        EXPECT_EQ(countLines("layout.window_identity_reused windowID=" + id.canonicalValue()) > 0,
                  c.newWindow);
        sim.desktop.close(next);
        sim.queue.advance(3);
        orchestrator().placements().release(id, WindowPlacementRecord::Release::replaced);
    }
}

// The whole chain with the orchestrator's own convergence: a new window is tiled once it has been
// visible for the settle interval, counted from when it was first sighted (reported as appearing, or
// its application activated), though its confirmation and the re-tile come later; and before the
// periodic pass that follows.
TEST_F(DragMonitorTest, ANewWindowIsTiledOnceTheSettleIntervalHasPassedSinceItWasFirstSighted) {
    struct Case {
        const char* name;
        bool ownApplication;  // else another window of the frontmost application, reported as appearing
    };
    const Case cases[] = {{"reported as appearing", false}, {"its application activated", true}};
    monitor();
    const double started = sim.queue.uptime();  // the periodic pass runs every 2 s from here
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowId first = window({100, 100, 600, 400});
        LayoutStorage::setAutoTilingEnabled(true, screen());
        orchestrator().resetAutoTiling(screen());
        sim.settle();
        sim.queue.advance(2.0 - std::fmod(sim.queue.uptime() - started, 2.0) + 0.1);  // just after a pass
        const double start = sim.queue.uptime();
        ASSERT_TRUE(
            orchestrator().placements().assignment(windowID(first), orchestrator().screenID(screen())));

        const int32_t owner = c.ownApplication ? sim.addApp("Terminal") : editor;
        const WindowId second = sim.addWindow(owner, {300, 300, 600, 400}, "Doc 2");
        sim.desktop.focus(second);
        sim.settle();
        const platform::Rect before = sim.desktop.screenFrame(second);
        if (c.ownApplication) {
            monitor().handleApplicationActivated();
        } else {
            monitor().handleObservedWindowsChanged(ObservedWindowLifecycleEvent::appeared(element(second)));
        }
        const auto assigned = [&] {
            return orchestrator().placements().assignment(windowID(second),
                                                          orchestrator().screenID(screen()));
        };

        sim.queue.advance(1.5 - 0.01);
        EXPECT_FALSE(assigned()) << "not settled yet";
        EXPECT_EQ(sim.desktop.screenFrame(second), before);
        sim.queue.advance(0.02);
        ASSERT_LT(sim.queue.uptime(), start + 1.9) << "before the periodic pass";
        EXPECT_TRUE(assigned());
        EXPECT_NE(sim.desktop.screenFrame(second), before);

        sim.desktop.close(second);
        sim.desktop.close(first);
        sim.settle();
        sim.queue.advance(3);
    }
}

}  // namespace
}  // namespace quenvale::testing
