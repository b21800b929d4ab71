// Every path that places windows against every state a window can be in: what the record says of the
// window afterwards, and where the window is. On the simulated desktop, in virtual time.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "Core/Layout/LayoutTransactionOrchestratorFixture.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

namespace window_placement_table_tests {

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;
using Preset = LayoutEngine::LayoutPreset;
using Placer = WindowPlacementRecord::Placer;
using Scope = LayoutTransactionOrchestrator::TreeConvergenceScope;

// What a window is like before the path runs.
enum class State {
    // The position of each enumerator is its column in kExpected. Adding or moving one means
    // changing the table's columns, name() and the list in allCases() along with it.
    plain,
    inZone,
    floating,
    oneFailure,
    twoFailures,
    givenUp,
    // The window was snapped on a second screen that has since been removed, and its placement is
    // still pending on the screen that remains.
    landed,
    hidden,
    tooWide,
    // The window already stands in the left column when its application is excluded, so it starts
    // with an assignment and a column frame.
    excluded
};

const char* name(State s) {
    switch (s) {
        case State::plain:
            return "plain";
        case State::inZone:
            return "inZone";
        case State::floating:
            return "floating";
        case State::oneFailure:
            return "oneFailure";
        case State::twoFailures:
            return "twoFailures";
        case State::givenUp:
            return "givenUp";
        case State::landed:
            return "landed";
        case State::hidden:
            return "hidden";
        case State::tooWide:
            return "tooWide";
        case State::excluded:
            return "excluded";
    }
    return "";
}

// What the record says of the window on its screen afterwards, and where the window is.
struct Outcome {
    std::optional<std::string> zone;  // listed in, or none
    bool floating = false;
    enum class Frame { inItsZone, unchanged, elsewhere } frame = Frame::unchanged;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Brings a window into one of the states, lets a path act on it, and reads back the result. The
// using-declarations stand under public because the paths are lambdas outside the class that reach
// the fixture through a reference.
class PlacementTable : public OrchestratorTest {
  public:
    using OrchestratorTest::app;
    using OrchestratorTest::element;
    using OrchestratorTest::orchestrator;
    using OrchestratorTest::screen;
    using OrchestratorTest::screenKey;
    using OrchestratorTest::sim;
    using OrchestratorTest::window;
    using OrchestratorTest::windowID;

    // The provider reads the set at each call, so arrange() and the exclusion path can fill it in
    // the middle of a test and have it count from then on.
    PlacementTable() {
        dependencies.blacklistedBundleIdentifiersProvider = [this] { return excluded; };
    }

    void useTwoColumns() {
        orchestrator().layoutEngine().save(LayoutEngine::zones(Preset::twoColumns, screen()), screen());
    }
    // An unknown zone gives an empty rectangle here, whereas zoneRect() gives no value for the
    // same lookup. outcome() asks zoneRect() first, so a frame is never compared with that empty
    // rectangle.
    Rect target(const std::string& zoneID) {
        const auto zones = orchestrator().layoutEngine().zones(screen());
        for (const auto& z : zones) {
            if (z.id == zoneID) return orchestrator().layoutEngine().snappedWindowRect(z, zones, screen());
        }
        return {};
    }
    std::optional<platform::Rect> zoneRect(const std::string& zoneID) {
        const auto zones = orchestrator().layoutEngine().zones(screen());
        for (const auto& z : zones) {
            if (z.id == zoneID) return orchestrator().layoutEngine().snappedWindowRect(z, zones, screen());
        }
        return std::nullopt;
    }
    // Advances virtual time in half seconds and runs a stored pass and a reconcile every two
    // seconds. For 8 seconds that is 16 steps and four rounds, after t = 1.5, 3.5, 5.5 and 7.5.
    // Halves are exact in a double, so comparing the remainder with 0 is reliable.
    void passes(double seconds) {
        for (double t = 0; t < seconds; t += 0.5) {
            sim.queue.advance(0.5);
            sim.settle();
            if (std::fmod(t + 0.5, 2.0) == 0) {
                orchestrator().applyStoredAssignments(screen());
                orchestrator().reconcileState(screen());
                sim.settle();
            }
        }
    }

    // Must run before the path. It reaches each state mostly through the orchestrator's own calls,
    // and ends by storing the frame in `before`, which outcome() later uses to tell whether the
    // window has moved.
    void arrange(State state) {
        auto& o = orchestrator();
        useTwoColumns();
        const Rect free(300, 200, 400, 300);
        // The window has to be created on another space, so that space is added and shown first.
        // The space in view until now is remembered, to be switched back to once the window has
        // been placed.
        if (state == State::hidden) {
            sim.desktop.setSpaceServiceAvailable(true);
            shownSpace = sim.desktop.currentSpace(screenId);
            const auto away = sim.desktop.addSpace(screenId);
            sim.desktop.switchSpace(away);
            sim.settle();
            useTwoColumns();
        }
        // This state is built separately and returns early, because its window has to start on the
        // second screen rather than on the main one. It therefore stores `before` itself.
        if (state == State::landed) {
            secondId = sim.addScreen(Rect(1440, 0, 1280, 800), 0, "Studio Display");
            second = sim.desktop.screens().back();
            o.layoutEngine().save(LayoutEngine::zones(Preset::twoColumns, second), second);
            subject = window(app("Subject"), Rect(1500, 100, 300, 300));
            const auto zones = o.layoutEngine().zones(second);
            EXPECT_TRUE(
                o.snapWindow(element(subject), zones[0], second, WindowManager::SnapAnimationStyle::instant));
            sim.desktop.removeScreen(*secondId);
            // The screens that remain are passed on after the removal but before the window is
            // moved and the configuration change is handled. The paths that take a screen away
            // keep the same order.
            o.rememberDepartedScreens({screen()});
            sim.desktop.setScreenFrame(subject, free);
            sim.settle();
            o.handleScreenConfigurationChange({screen()});
            sim.settle();
            EXPECT_TRUE(o.placements().pending(windowID(subject)));
            before = sim.desktop.screenFrame(subject);
            return;
        }
        subject = window(app("Subject"), state == State::tooWide ? Rect(200, 100, 1000, 700) : free);
        const auto id = windowID(subject);
        const auto key = screenKey();
        switch (state) {
            case State::plain:
                break;
            // The window already has its minimum size of 1000 by 700, so setting the limit does
            // not change its frame. The table expects automatic tiling to be the one path that
            // places it.
            case State::tooWide: {
                SimDesktop::WindowFaults wide;
                wide.minSize = platform::Size{1000, 700};
                wide.declaresSizeConstraints = true;
                sim.desktop.setFaults(subject, wide);
                break;
            }
            case State::inZone:
            case State::excluded:
            case State::hidden:
                o.placements().place({id, key, "preset-left"}, Placer::program);
                o.applyStoredAssignments(screen());
                sim.settle();
                // Set only after the stored pass has moved the window into the column; an
                // exclusion in force earlier could have kept it from getting there.
                if (state == State::excluded) excluded = {"com.example.Subject"};
                if (state == State::hidden) {
                    // The key was taken while the window's own space was in view. It is kept
                    // because outcome() must look the window up under it after the switch back.
                    hiddenKey = key;
                    sim.desktop.switchSpace(*shownSpace);
                    sim.settle();
                    useTwoColumns();
                }
                break;
            case State::floating:
                // Placed before it is floated, so that there is a zone to return to: the tile row
                // expects L for this state but no zone for a plain window.
                o.placements().place({id, key, "preset-left"}, Placer::program);
                o.applyStoredAssignments(screen());
                o.setWindowFloating(true, id, screen(), key);
                break;
            case State::oneFailure:
            case State::twoFailures: {
                // The nudge pushes the window off its target after a move, so a stored pass fails
                // to land it. One pass gives the first state, two give the second. The fault is
                // lifted after settling, so the path under test meets a window that can be placed
                // again.
                SimDesktop::WindowFaults nudged;
                nudged.nudgeAfterMove = platform::Point{240, 160};
                sim.desktop.setFaults(subject, nudged);
                o.placements().place({id, key, "preset-left"}, Placer::program);
                o.applyStoredAssignments(screen());
                if (state == State::twoFailures) o.applyStoredAssignments(screen());
                sim.settle();
                sim.desktop.setFaults(subject, {});
                break;
            }
            case State::givenUp: {
                SimDesktop::WindowFaults refusing;
                refusing.positionWriteError = platform::AXError::cannotComplete;
                refusing.sizeWriteError = platform::AXError::cannotComplete;
                sim.desktop.setFaults(subject, refusing);
                o.placements().place({id, key, "preset-left"}, Placer::program);
                o.applyStoredAssignments(screen());
                // Waits until the assignment is dropped, for at most 40 half seconds, which is 20
                // seconds of virtual time. The faults are lifted afterwards, so from then on the
                // window would accept a move and only the record speaks against trying one.
                for (int i = 0; i < 40 && o.placements().assignment(id, key); ++i) sim.queue.advance(0.5);
                sim.desktop.setFaults(subject, {});
                break;
            }
            // Handled by the early return above; the case is listed so that the switch names every
            // state.
            case State::landed:
                break;
        }
        sim.settle();
        before = sim.desktop.screenFrame(subject);
    }

    Outcome outcome() {
        const auto& record = orchestrator().placements();
        // A hidden window is looked up under the key of its own space, all others under the
        // screen's present key.
        const auto key = hiddenKey.value_or(screenKey());
        Outcome o;
        const auto placement = record.placement(windowID(subject), key);
        o.zone = placement.zoneID;
        o.floating = placement.floating;
        const Rect frame = sim.desktop.screenFrame(subject);
        // Within the two points a window manager may keep it off, as the passes count it.
        if (o.zone && !hiddenKey && zoneRect(*o.zone) &&
            WindowManager::rectsMatchApproximately(frame, target(*o.zone), 2)) {
            // Tested before the comparison with `before`, because a window that stayed in its
            // column all along satisfies both, and the table's L and R mean being in the zone.
            o.frame = Outcome::Frame::inItsZone;
        } else if (frame == before) {
            // Also the result for a hidden window that still lists a zone: it is not measured
            // against the zones of the space in view, only against its earlier frame.
            o.frame = Outcome::Frame::unchanged;
        } else {
            o.frame = Outcome::Frame::elsewhere;
        }
        return o;
    }

    WindowId subject{};
    Rect before;
    std::set<std::string> excluded;
    std::optional<ScreenId> secondId;
    platform::Screen second;
    std::optional<SpaceId> shownSpace;
    std::optional<ScreenID> hiddenKey;
};

// The position in paths() is the row in kExpected, so a path must be added, moved or removed in
// both places together. The name becomes part of the test's name.
struct Path {
    const char* name;
    std::function<void(PlacementTable&, LayoutTransactionOrchestrator&)> run;
};

const std::vector<Path>& paths();

struct Case {
    State state;
    size_t path;
};

class PlacementTableCase : public PlacementTable, public ::testing::WithParamInterface<Case> {};

// What each path leaves of the window in each state, one row per path in the order of `paths()`, one
// column per state in the order of `State`:
//   -   no zone, not floating, where it was      F   floating, no zone, where it was
//   L   in the left column, listed there         R   in the right column, listed there
//   T   in a tile of automatic tiling
//   L=  still in the left column of the desktop not shown, untouched
//   n/a no path of the program does this to such a window (a hidden window has no focus, no drag and no
//       appearance)
// clang-format off
const char* const kExpected[][10] = {
    //                     plain  inZone floating 1fail 2fail givenUp landed hidden  tooWide excluded
    /* stored pass */       {"-",   "L",   "F",    "L",  "L",  "-",    "-",   "L=",   "-",    "-"},
    /* reconcile */         {"-",   "L",   "F",    "L",  "L",  "-",    "-",   "L=",   "-",    "-"},
    /* bootstrap */         {"-",   "L",   "F",    "L",  "L",  "-",    "-",   "L=",   "-",    "-"},
    /* bootstrap, rule */   {"R",   "L",   "F",    "L",  "L",  "-",    "-",   "L=",   "-",    "-"},
    /* automatic tiling */  {"T",   "T",   "F",    "T",  "T",  "T",    "T",   "L=",   "T",    "-"},
    /* preset */            {"R",   "L",   "F",    "L",  "L",  "R",    "R",   "L=",   "-",    "-"},
    /* rebalance */         {"-",   "L",   "F",    "L",  "L",  "-",    "-",   "L=",   "-",    "-"},
    /* workspace switch */  {"-",   "L",   "F",    "L",  "L",  "-",    "-",   "L=",   "-",    "-"},
    /* snap group */        {"R",   "R",   "F",    "R",  "R",  "R",    "R",   "L=",   "-",    "-"},
    /* snap assist */       {"R",   "R",   "R",    "R",  "R",  "R",    "R",   "L=",   "-",    "-"},
    /* keyboard snap */     {"R",   "R",   "R",    "R",  "R",  "R",    "R",   "n/a",  "-",    "-"},
    /* drag snap */         {"R",   "R",   "R",    "R",  "R",  "R",    "R",   "n/a",  "-",    "-"},
    /* move to workspace */ {"L",   "L",   "L",    "L",  "L",  "L",    "L",   "L=",   "-",    "-"},
    /* float */             {"F",   "F",   "F",    "F",  "F",  "F",    "F",   "L=",   "F",    "F"},
    /* tile */              {"-",   "L",   "L",    "L",  "L",  "-",    "-",   "L=",   "-",    "-"},
    /* rule at appearance */{"R",   "R",   "F",    "R",  "R",  "R",    "R",   "n/a",  "-",    "-"},
    /* exclusion */         {"-",   "-",   "F",    "-",  "-",  "-",    "-",   "L=",   "-",    "-"},
    /* screen away, back */ {"-",   "L",   "F",    "L",  "L",  "-",    "-",   "L=",   "-",    "-"},
    /* minimise and show */ {"-",   "L",   "F",    "L",  "L",  "-",    "-",   "L=",   "-",    "-"},
    /* preset refused */    {"-",   "L",   "F",    "L",  "L",  "-",    "-",   "L=",   "-",    "-"},
    /* away and back x2 */  {"-",   "L",   "F",    "L",  "L",  "-",    "-",   "L=",   "-",    "-"},
    /* to workspace, stay */{"-",   "-",   "F",    "-",  "-",  "-",    "-",   "L=",   "-",    "-"},
};
// clang-format on

std::optional<Outcome> expected(const std::string& code) {
    using Frame = Outcome::Frame;
    // No value means that the combination does not occur, and the test is skipped before any setup
    // is done.
    if (code == "n/a") return std::nullopt;
    if (code == "-") return Outcome{std::nullopt, false, Frame::unchanged};
    if (code == "F") return Outcome{std::nullopt, true, Frame::unchanged};
    // Lists the zone but expects an unchanged frame, since outcome() never reports a hidden window
    // as being in its zone.
    if (code == "L=") return Outcome{"preset-left", false, Frame::unchanged};
    if (code == "T") return Outcome{"auto-0", false, Frame::inItsZone};
    // Every code not handled above ends here, and anything but L is read as the right column, so a
    // new code needs its own line before this one.
    return Outcome{code == "L" ? "preset-left" : "preset-right", false, Frame::inItsZone};
}

std::string describe(const Outcome& o) {
    return "zone=" + o.zone.value_or("none") + (o.floating ? " floating" : "") + " frame=" +
           (o.frame == Outcome::Frame::inItsZone   ? "in its zone"
            : o.frame == Outcome::Frame::unchanged ? "unchanged"
                                                   : "elsewhere");
}

TEST_P(PlacementTableCase, TheRecordAndTheFrameAfterThePath) {
    const auto [state, pathIndex] = GetParam();
    // The row comes from the path's index and the column from the state's enumerator value.
    const auto want = expected(kExpected[pathIndex][static_cast<size_t>(state)]);
    if (!want) GTEST_SKIP() << "no path of the program does this to such a window";
    arrange(state);
    paths()[pathIndex].run(*this, orchestrator());
    sim.settle();
    // Four more rounds of stored passes and reconciles follow, so the outcome has to last and not
    // merely hold right after the path has run.
    passes(8);
    const auto got = outcome();
    EXPECT_EQ(got, *want) << "got " << describe(got) << ", want " << describe(*want);
}

const std::vector<Path>& paths() {
    // A local static is built on the first call, so the list is ready whenever the cases are
    // generated, whatever the order in which globals are initialised. Later calls return the same
    // list.
    static const std::vector<Path> all{
        {"stored pass", [](PlacementTable& t, auto& o) { o.applyStoredAssignments(t.screen()); }},
        {"reconcile", [](PlacementTable& t, auto& o) { o.reconcileState(t.screen()); }},
        {"bootstrap",
         [](PlacementTable& t, auto& o) {
             // The screen's assignments are replaced by an empty list first, so the bootstrap does
             // not simply find them in place. The row still expects a window in the left column to
             // end up there.
             o.placements().replace(t.screenKey(), {}, Placer::program);
             o.bootstrapState(t.screen());
         }},
        {"bootstrap with a rule",
         [](PlacementTable& t, auto& o) {
             // The rule names the right column, yet the row expects R for a plain window alone:
             // one that was in the left column stays there, and one that was given up is not
             // placed.
             LayoutStorage::saveWindowRules({zoneRule("com.example.Subject", "preset-right")},
                                            t.sim.defaults);
             o.placements().replace(t.screenKey(), {}, Placer::program);
             o.bootstrapState(t.screen());
         }},
        {"automatic tiling",
         [](PlacementTable& t, auto& o) {
             LayoutStorage::setAutoTilingEnabled(true, t.screen());
             // Three rounds, each two virtual seconds after the last, so tiling that needs more
             // than one round has time to finish.
             for (int i = 0; i < 3; ++i) {
                 t.sim.queue.advance(2);
                 o.convergeTreeLayout(t.screen(), {}, Scope::arrivalsAndDepartures);
                 t.sim.settle();
             }
         }},
        {"preset",
         [](PlacementTable& t, auto& o) {
             // A preset that cannot be carried out may throw. That is accepted here, because the
             // test judges the record and the frame left behind, not how the transaction ended.
             try {
                 o.executeTransaction(LayoutMutationIntent::applyPreset(Preset::threeColumns), t.screenKey(),
                                      t.screen());
             } catch (const std::exception&) {
             }
         }},
        {"rebalance",
         [](PlacementTable& t, auto& o) {
             o.applyResizedZones(LayoutEngine::rebalancedZones(o.layoutEngine().zones(t.screen())),
                                 t.screen());
         }},
        {"workspace switch",
         [](PlacementTable& t, auto& o) {
             // The default workspaces are ensured first because the next two calls name them.
             // Going to the second and back to the first ends in the workspace the path began
             // with.
             o.screenSessionStore().ensureDefaultWorkspaces(t.screenKey());
             o.activateWorkspace(WorkspaceID("workspace-2"), t.screen());
             o.activateWorkspace(WorkspaceID("workspace-1"), t.screen());
         }},
        {"snap group restore",
         [](PlacementTable& t, auto& o) {
             const auto zones = o.layoutEngine().zones(t.screen());
             // The group is captured with the window in the right column, wherever it really is,
             // so restoring has to move it there. Without a captured group the path does nothing.
             const auto group = o.screenSessionStore().captureSnapGroup(
                 "Group", zones, {{t.windowID(t.subject), t.screenKey(), "preset-right"}},
                 std::vector<WindowID>{t.windowID(t.subject)}, Preset::twoColumns, t.screenKey(),
                 t.screen().visibleFrame);
             if (group) o.restoreSnapGroup(group->id, t.screen());
         }},
        {"snap assist", [](PlacementTable& t,
                           auto& o) { o.assignWindow(t.windowID(t.subject), "preset-right", t.screen()); }},
        {"keyboard snap",
         [](PlacementTable& t, auto& o) {
             o.snapWindow(t.element(t.subject), LayoutEngine::Direction::right, t.screen());
         }},
        {"drag snap",
         [](PlacementTable& t, auto& o) {
             const auto zones = o.layoutEngine().zones(t.screen());
             o.snapWindow(t.element(t.subject), zones[1], t.screen(),
                          WindowManager::SnapAnimationStyle::premium);
         }},
        {"move to a workspace",
         [](PlacementTable& t, auto& o) {
             o.screenSessionStore().ensureDefaultWorkspaces(t.screenKey());
             // With true as the last argument the row expects the window in the left column
             // afterwards. The last path makes the same call with false and expects no zone and an
             // unmoved frame.
             o.moveWindow(t.windowID(t.subject), t.screen(), WorkspaceID("workspace-3"), true);
         }},
        {"float",
         [](PlacementTable& t, auto& o) {
             o.setWindowFloating(true, t.windowID(t.subject), t.screen(), t.screenKey());
         }},
        {"tile",
         [](PlacementTable& t, auto& o) {
             o.setWindowFloating(false, t.windowID(t.subject), t.screen(), t.screenKey());
         }},
        {"rule at appearance",
         [](PlacementTable& t, auto& o) {
             LayoutStorage::saveWindowRules({zoneRule("com.example.Subject", "preset-right")},
                                            t.sim.defaults);
             o.recordWindowAppearance(t.element(t.subject));
         }},
        {"exclusion",
         [](PlacementTable& t, auto& o) {
             // Excluded before it is unassigned, so the rounds that follow the path already see
             // the exclusion. The row expects no zone but an unchanged frame: the window is left
             // standing where it was.
             t.excluded = {"com.example.Subject"};
             o.unassignWindows("com.example.Subject", t.screen());
         }},
        {"screen away and back",
         [](PlacementTable& t, auto& o) {
             // Taken before the second screen is added, so the same value describes the remaining
             // screen in every later call.
             const auto main = t.screen();
             const ScreenId other = t.sim.addScreen(Rect(1440, 0, 1280, 800), 0, "Side Display");
             const auto side = t.sim.desktop.screens().back();
             o.handleScreenConfigurationChange({main, side});
             t.sim.desktop.removeScreen(other);
             o.rememberDepartedScreens({main});
             t.sim.settle();
             o.handleScreenConfigurationChange({main});
         }},
        {"minimise and show",
         [](PlacementTable& t, auto& o) {
             const auto id = t.windowID(t.subject);
             t.sim.desktop.setMinimized(t.subject, true);
             t.sim.settle();
             // The test reports the minimising to the record itself, and likewise the showing
             // below, each time before the reconcile that should take it into account.
             o.placements().hidden(id);
             o.reconcileState(t.screen());
             t.sim.queue.advance(2);
             t.sim.desktop.setMinimized(t.subject, false);
             t.sim.settle();
             o.placements().shown(id);
             o.reconcileState(t.screen());
         }},
        // A window that held the right column refuses its move: the preset is rolled back.
        {"preset refused",
         [](PlacementTable& t, auto& o) {
             // The second window is created exactly on the right column's frame and recorded there
             // before its writes are made to fail, so it is a settled occupant that the new preset
             // then has to move.
             const auto refusing = t.window(t.app("Refusing"), t.target("preset-right"));
             o.placements().place({t.windowID(refusing), t.screenKey(), "preset-right"}, Placer::program);
             SimDesktop::WindowFaults faults;
             faults.positionWriteError = platform::AXError::cannotComplete;
             faults.sizeWriteError = platform::AXError::cannotComplete;
             t.sim.desktop.setFaults(refusing, faults);
             try {
                 o.executeTransaction(LayoutMutationIntent::applyPreset(Preset::threeColumns), t.screenKey(),
                                      t.screen());
             } catch (const std::exception&) {
             }
             // Closed so that the rounds after the path deal with the window under test alone.
             t.sim.desktop.close(refusing);
         }},
        // The screen leaves again before the writes of its return were judged, and comes back.
        {"away, back, away and back",
         [](PlacementTable& t, auto& o) {
             const auto main = t.screen();
             ScreenId other = t.sim.addScreen(Rect(1440, 0, 1280, 800), 0, "Side Display");
             const auto side = t.sim.desktop.screens().back();
             o.handleScreenConfigurationChange({main, side});
             for (int round = 0; round < 2; ++round) {
                 t.sim.desktop.removeScreen(other);
                 o.rememberDepartedScreens({main});
                 t.sim.settle();
                 o.handleScreenConfigurationChange({main});
                 // Adding the screen again returns an id, which is kept because the next round
                 // removes the screen by it. Both rounds end with the screen attached, so the path
                 // finishes with two screens.
                 other = t.sim.desktop.addScreen(side, "00000000-0000-0000-0000-000000000009");
                 t.sim.settle();
                 o.handleScreenConfigurationChange({main, side});
                 t.sim.settle();
             }
         }},
        {"move to a workspace, staying",
         [](PlacementTable& t, auto& o) {
             o.screenSessionStore().ensureDefaultWorkspaces(t.screenKey());
             o.moveWindow(t.windowID(t.subject), t.screen(), WorkspaceID("workspace-3"), false);
         }},
    };
    return all;
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    // Ten states with 22 paths give 220 cases, of which the three marked n/a are skipped. The
    // states are listed by hand, so a new one is not tested until it is added here.
    for (const State s : {State::plain, State::inZone, State::floating, State::oneFailure, State::twoFailures,
                          State::givenUp, State::landed, State::hidden, State::tooWide, State::excluded})
        for (size_t p = 0; p < paths().size(); ++p) cases.push_back({s, p});
    return cases;
}

// Test names may hold only letters, digits and underscores, so all else is dropped from the path's
// name: inZone with path 7 becomes inZone_workspaceswitch. Path names must still differ after
// that, because the names have to be unique.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string path;
    for (const char c : std::string(paths()[info.param.path].name))
        if (std::isalnum(static_cast<unsigned char>(c))) path += c;
    return std::string(name(info.param.state)) + "_" + path;
}

INSTANTIATE_TEST_SUITE_P(Table, PlacementTableCase, ::testing::ValuesIn(allCases()), caseName);

}  // namespace window_placement_table_tests
