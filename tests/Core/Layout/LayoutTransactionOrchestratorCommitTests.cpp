// Transactions on the simulated desktop: commits that move real windows, rollbacks after unresolved or
// refused moves and after cancellation, preset distributions that tolerate failures, and zone resizes.
#include <gtest/gtest.h>

#include <algorithm>

#include "Core/Layout/LayoutTransactionOrchestratorFixture.hpp"
#include "Services/Accessibility/WindowManager.hpp"

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;

namespace {

using Zone = LayoutEngine::Zone;
using Style = WindowResizeCommand::AnimationStyle;
using Intent = LayoutMutationIntent;

// One call of the snap handler as the orchestrator made it. The tests read these records in call
// order to tell forward moves from rollback moves.
struct SnapCall {
    platform::AXElement element;
    Rect rect;
    Style style;
};

// The two handlers installed here record what the orchestrator asks for and then pass the request
// on to the real window code, so a test can compare the commands with the frames the simulated
// desktop ends up with.
class OrchestratorCommit : public OrchestratorTest {
  protected:
    OrchestratorCommit() {
        pid = app("Editor");
        dependencies.snapWindowHandler = [this](const platform::AXElement& element, const Rect& rect,
                                                Style style) {
            // Recorded before the move is tried, so a refused move still counts as a call.
            snaps.push_back({element, rect, style});
            const bool moved = WindowManager::shared()->snapWindow(
                element, rect,
                style == Style::premium ? WindowManager::SnapAnimationStyle::premium
                                        : WindowManager::SnapAnimationStyle::instant);
            // Runs after the window has been moved, with the number of calls so far counted from
            // 1. A test that cancels in here therefore cancels with that window already in its new
            // place.
            if (onSnap) onSnap(snaps.size());
            return moved;
        };
        dependencies.resolveWindowElementHandler = [this](const WindowID& id, const platform::Screen& on) {
            // Counted before the lookup, so failed lookups and repeated attempts show up as well.
            ++resolutions[id];
            return Orchestrator::defaultResolveWindowElement(*WindowManager::shared(),
                                                             *sim.platform.accessibility, id, on);
        };
    }

    // Windows placed in their zones and assigned there; the zones become the screen's zones.
    std::vector<WindowId> place(const std::vector<Zone>& placedZones) {
        // Replaces the fixture's zones and stores them before any assignment names one of their
        // ids.
        zones = placedZones;
        orchestrator().layoutEngine().save(zones, screen());
        std::vector<WindowId> windows;
        for (const auto& zone : zones) {
            // Each window opens on the bare zone rectangle, not on the one that snapping computes,
            // and the result keeps the zones' order: w[i] sits in zones[i]. Rollback checks depend
            // on this, because a restored window is expected on exactly that rectangle.
            windows.push_back(window(pid, zone.rect));
            orchestrator().placements().place({windowID(windows.back()), screenKey(), zone.id},
                                              WindowPlacementRecord::Placer::program);
        }
        return windows;
    }
    // The rectangle a command should carry for a zone. It is computed from the zone together with
    // its neighbours, so pass the whole new layout. Frames read back from the desktop are compared
    // with its integral() form.
    Rect snapped(const Zone& zone, const std::vector<Zone>& among) {
        return orchestrator().layoutEngine().snappedWindowRect(zone, among, screen());
    }
    std::vector<WindowAssignment> assignments() {
        return orchestrator().placements().assignments(screenKey());
    }
    Rect frame(WindowId w) const { return sim.desktop.screenFrame(w); }

    int32_t pid = 0;
    std::vector<Zone> zones;
    std::vector<SnapCall> snaps;
    // Empty unless a test sets it. It is also called for rollback moves, so a callback must check
    // the count if it is to act once.
    std::function<void(size_t)> onSnap;
    // Lookups per window, kept across the commit, its retries and the rollback.
    std::map<WindowID, int> resolutions;

    // Three columns with gaps of 5: left spans 5 to 475, center 480 to 950, right 955 to 1435. The
    // right one is 10 wider, so swapping the outer two changes sizes as well as positions.
    const std::vector<Zone> columns{{"left", "L", Rect(5, 5, 470, 865)},
                                    {"center", "C", Rect(480, 5, 470, 865)},
                                    {"right", "R", Rect(955, 5, 480, 865)}};
};

// A full commit seen from every side: frames, assignments and the stored workspace. The center
// window stays on its bare zone rectangle, which shows that no command was issued for it.
TEST_F(OrchestratorCommit, ASwapStoresTheNewLayoutMovesBothWindowsAndWritesTheWorkspace) {
    const auto w = place(columns);
    const auto before = assignments();

    orchestrator().executeTransaction(Intent::swap(windowID(w[0]), windowID(w[2])), screenKey(), screen());

    EXPECT_EQ(frame(w[0]), snapped(columns[2], columns).integral());
    EXPECT_EQ(frame(w[2]), snapped(columns[0], columns).integral());
    EXPECT_EQ(frame(w[1]), columns[1].rect) << "the third window is not touched";
    EXPECT_EQ(orchestrator().placements().assignment(windowID(w[0]), screenKey())->zoneID, "right");
    EXPECT_EQ(orchestrator().placements().assignment(windowID(w[2]), screenKey())->zoneID, "left");
    const auto workspace = orchestrator().screenSessionStore().activeWorkspace(screenKey());
    ASSERT_TRUE(workspace && workspace->snapshot);
    // The order follows the zones from left to right after the swap: w[2] is now on the left, w[1]
    // still in the center and w[0] on the right.
    EXPECT_EQ(workspace->snapshot->windowOrder,
              (std::vector{windowID(w[2]), windowID(w[1]), windowID(w[0])}));
}

// The first command succeeds and the second has no window behind it, so the transaction has to
// undo a move that was already made.
TEST_F(OrchestratorCommit, AnUnresolvedWindowRollsBackTheMovedOneIntoItsZoneRectangle) {
    const auto w = place({columns[0]});
    // place() stored a single zone. All three are needed, so that the center zone of the missing
    // window exists when the swap is planned.
    orchestrator().layoutEngine().save(columns, screen());
    // No window is opened for this id. It has an assignment, which is enough for planning but not
    // for resolving the window.
    const WindowID ghost = WindowID::cgWindowID(4242);
    orchestrator().placements().place({ghost, screenKey(), "center"}, WindowPlacementRecord::Placer::program);
    const auto before = assignments();
    // Takes the window off its zone first, so the two possible rollback targets differ: the zone
    // at (5, 5, 470, 865) and the earlier frame at (40, 40, 300, 300). The checks below expect the
    // zone.
    sim.desktop.setScreenFrame(w[0], Rect(40, 40, 300, 300));

    // Caught by hand instead of with EXPECT_THROW because the test also reads which window the
    // error names.
    try {
        orchestrator().executeTransaction(Intent::swap(windowID(w[0]), ghost), screenKey(), screen());
        FAIL() << "the transaction went through";
    } catch (const LayoutTransactionOrchestratorError& error) {
        EXPECT_EQ(error.windowID(), ghost);
    }

    // One move forward and one back. The missing window fails while it is being resolved, so it
    // does not reach the snap handler.
    ASSERT_EQ(snaps.size(), 2u);
    EXPECT_EQ(snaps[0].rect, snapped(columns[1], columns));
    EXPECT_EQ(snaps[1].rect, columns[0].rect) << "the zone's own rectangle";
    EXPECT_EQ(snaps[1].style, Style::instant);
    EXPECT_EQ(frame(w[0]), columns[0].rect);
    EXPECT_EQ(assignments(), before);
    EXPECT_EQ(orchestrator().layoutEngine().zones(screen()), columns);
    // The counter stands at one after the rollback too, so undoing the commit does not report the
    // same failure again.
    EXPECT_EQ(orchestrator().anomalyCounters().at("layout.command_resolve_failed"), 1);
    EXPECT_EQ(
        countLines("WARN", "Observability",
                   "ANOMALY_COUNTER key=layout.command_resolve_failed count=1 detail=windowID=window-4242 "
                   "screen=Built-in Display"),
        1u);
}

// The center column lies between the two zones to be merged. The error is a
// LayoutTransactionError, not the orchestrator's own type, and it comes before any window or store
// is touched, so there is nothing to roll back.
TEST_F(OrchestratorCommit, APlanningErrorChangesNothing) {
    place(columns);
    const auto before = assignments();
    EXPECT_THROW(orchestrator().executeTransaction(Intent::merge("left", "right"), screenKey(), screen()),
                 LayoutTransactionError);
    EXPECT_TRUE(snaps.empty());
    EXPECT_EQ(assignments(), before);
    EXPECT_EQ(orchestrator().layoutEngine().zones(screen()), columns);
}

// Cancellation is noticed between commands: the second move completes, the third does not start,
// and the two finished moves are undone in reverse order.
TEST_F(OrchestratorCommit, CancellingDuringTheSecondOfFiveMovesPutsBothMovedWindowsBackLastFirst) {
    std::vector<Zone> five, rows;
    for (int i = 0; i < 5; ++i) {
        // Columns 281 wide with gaps of 5; the last runs from 1149 to 1430. The rows are 168 high
        // and start at 697 for row-0 and at 5 for row-4. Every window thus changes both position
        // and size.
        five.push_back({"col-" + std::to_string(i), "", Rect(5 + i * 286, 5, 281, 865)});
        rows.push_back({"row-" + std::to_string(i), "", Rect(5, 5 + (4 - i) * 173, 1430, 168)});
    }
    const auto w = place(five);
    const auto before = assignments();
    // A task with an empty body that sleeps for an hour of queue time. It serves as a handle to
    // cancel and does not finish by itself during the test.
    platform::Task task = platform::Task::sleep(sim.queue, 3600, [](platform::Task) {});
    onSnap = [&](size_t count) {
        // The equality matters because the callback runs again for the two rollback moves, with
        // counts 3 and 4.
        if (count == 2) task.cancel();
    };

    EXPECT_THROW(orchestrator().executeTransaction(Intent::replaceZones(rows), screenKey(), screen(), task),
                 LayoutTransactionCancelled);

    // Calls 1 and 2 are the forward moves, calls 3 and 4 the way back: w[1] first, then w[0]. The
    // rollback runs to its end although the task is already cancelled.
    ASSERT_EQ(snaps.size(), 4u);
    EXPECT_EQ(snaps[2].element, element(w[1]));
    EXPECT_EQ(snaps[2].rect, five[1].rect);
    EXPECT_EQ(snaps[3].element, element(w[0]));
    EXPECT_EQ(snaps[3].rect, five[0].rect);
    // Covers the three windows that were not reached as well as the two that were put back.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(frame(w[i]), five[i].rect) << "window " << i;
    EXPECT_EQ(assignments(), before);
    EXPECT_EQ(orchestrator().layoutEngine().zones(screen()), five);
}

// Where frames are written whole, every window is sent before the first command runs; the commands then
// find their windows in place.
TEST_F(OrchestratorCommit, WhereFramesAreWrittenWholeEveryWindowMovesBeforeTheFirstCommandWithOneWrite) {
    // Switches the simulated desktop to the mode in which position and size go out in a single
    // AXFrame write.
    sim.desktop.setWritesWholeFrames(true);
    std::vector<Zone> five, rows;
    for (int i = 0; i < 5; ++i) {
        five.push_back({"col-" + std::to_string(i), "", Rect(5 + i * 286, 5, 281, 865)});
        rows.push_back({"row-" + std::to_string(i), "", Rect(5, 5 + (4 - i) * 173, 1430, 168)});
    }
    const auto w = place(five);
    std::vector<Rect> atFirstSnap;
    // The callback runs just after the first command, when the other four windows have had none.
    // If they are already in their rows here, they must have been sent ahead.
    onSnap = [&](size_t count) {
        if (count != 1) return;
        for (WindowId window : w) atFirstSnap.push_back(frame(window));
    };

    orchestrator().executeTransaction(Intent::replaceZones(rows), screenKey(), screen());

    ASSERT_EQ(snaps.size(), 5u) << "every command still runs";
    ASSERT_EQ(atFirstSnap.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        const Rect target = snapped(rows[i], rows).integral();
        EXPECT_EQ(atFirstSnap[i], target) << "window " << i;
        EXPECT_EQ(frame(w[i]), target) << "window " << i;
        // The two counts together show that the whole-frame write was the sole write. The command
        // that followed found the window in place and wrote nothing more.
        EXPECT_EQ(sim.desktop.writeCount(w[i]), 1u) << "window " << i;
        EXPECT_EQ(sim.desktop.writeCount(w[i], "AXFrame"), 1u) << "window " << i;
    }
}

// The windows that were sent ahead of their commands have moved: a rollback puts them back as well,
// whether it comes from a cancellation or from a window that fails.
TEST_F(OrchestratorCommit, WhereFramesAreWrittenWholeACancelledCommitPutsBackTheWindowsSentAhead) {
    // With whole-frame writes the windows move before their commands run, so undoing just the
    // commands that ran would leave four of the five windows in their new rows.
    sim.desktop.setWritesWholeFrames(true);
    std::vector<Zone> five, rows;
    for (int i = 0; i < 5; ++i) {
        five.push_back({"col-" + std::to_string(i), "", Rect(5 + i * 286, 5, 281, 865)});
        rows.push_back({"row-" + std::to_string(i), "", Rect(5, 5 + (4 - i) * 173, 1430, 168)});
    }
    const auto w = place(five);
    const auto before = assignments();
    platform::Task task = platform::Task::sleep(sim.queue, 3600, [](platform::Task) {});
    onSnap = [&](size_t count) {
        // Cancels after the first command, when one command has run but every window has already
        // moved.
        if (count == 1) task.cancel();
    };

    EXPECT_THROW(orchestrator().executeTransaction(Intent::replaceZones(rows), screenKey(), screen(), task),
                 LayoutTransactionCancelled);

    for (int i = 0; i < 5; ++i) EXPECT_EQ(frame(w[i]), five[i].rect) << "window " << i;
    EXPECT_EQ(assignments(), before);
}

// The first window refuses to move and the second has already been sent ahead. The rollback must
// restore the second even though its command was not reached.
TEST_F(OrchestratorCommit, WhereFramesAreWrittenWholeAFailingResidentPutsBackTheOneSentAheadOfIt) {
    sim.desktop.setWritesWholeFrames(true);
    const auto w = place({columns[0], columns[1]});
    SimDesktop::WindowFaults refusing;
    // Position writes to the first window now fail. The fault is set after place(), so the window
    // still starts in its zone.
    refusing.positionWriteError = platform::AXError::cannotComplete;
    sim.desktop.setFaults(w[0], refusing);
    const auto preset = LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, screen());
    // Supplies a fixed plan, so the test decides which window comes first. The lambda captures
    // locals by reference and is valid only while this test body runs.
    dependencies.presetDistributionPlanner = [&](LayoutEngine::LayoutPreset, const ScreenID& key,
                                                 const platform::Screen&, const std::vector<Zone>&,
                                                 const std::optional<WindowID>&) {
        // The plan has three parts that must agree: the new zones, the assignments that name them,
        // and one command per window with its target rectangle.
        return std::optional<LayoutTransactionResult>(LayoutTransactionResult{
            preset,
            {{windowID(w[0]), key, preset[0].id}, {windowID(w[1]), key, preset[1].id}},
            {{windowID(w[0]), snapped(preset[0], preset), Style::instant},
             {windowID(w[1]), snapped(preset[1], preset), Style::instant}}});
    };

    EXPECT_THROW(orchestrator().executeTransaction(
                     Intent::applyPreset(LayoutEngine::LayoutPreset::twoColumns), screenKey(), screen()),
                 LayoutTransactionOrchestratorError);

    const Rect ahead = snapped(preset[1], preset);
    // Looks for a call that would carry the second window to its preset target. Its rollback call
    // has the old zone's rectangle and so does not match.
    EXPECT_TRUE(std::none_of(snaps.begin(), snaps.end(), [&](const SnapCall& c) {
        return c.element == element(w[1]) && c.rect == ahead;
    })) << "the second command never ran; its window was sent ahead";
    EXPECT_EQ(frame(w[1]), columns[1].rect);
    // The two old columns are stored again, not the zones of the preset.
    EXPECT_EQ(orchestrator().layoutEngine().zones(screen()), (std::vector{columns[0], columns[1]}));
}

// Neither window has an assignment beforehand, so both are new to the layout. A new window that
// cannot be moved loses its planned assignment, but it does not stop the distribution.
TEST_F(OrchestratorCommit, APresetDistributionLeavesAFailedNewWindowUnassignedAndGoesOn) {
    const WindowId placed = window(pid, Rect(100, 100, 400, 300));
    const WindowID ghost = WindowID::cgWindowID(5151);
    const auto preset = LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, screen());
    dependencies.presetDistributionPlanner = [&](LayoutEngine::LayoutPreset, const ScreenID& key,
                                                 const platform::Screen&, const std::vector<Zone>&,
                                                 const std::optional<WindowID>&) {
        return std::optional<LayoutTransactionResult>(
            LayoutTransactionResult{preset,
                                    {{ghost, key, preset[0].id}, {windowID(placed), key, preset[1].id}},
                                    {{ghost, snapped(preset[0], preset), Style::instant},
                                     {windowID(placed), snapped(preset[1], preset), Style::instant}}});
    };

    orchestrator().executeTransaction(Intent::applyPreset(LayoutEngine::LayoutPreset::twoColumns),
                                      screenKey(), screen());

    EXPECT_EQ(assignments(), (std::vector<WindowAssignment>{{windowID(placed), screenKey(), preset[1].id}}));
    EXPECT_EQ(frame(placed), snapped(preset[1], preset).integral());
    EXPECT_EQ(orchestrator().layoutEngine().zones(screen()), preset);
    EXPECT_EQ(resolutions[ghost], 1) << "a new window gets no second attempt";
}

// The counterpart to the test before: these windows already had zones, so one that still fails
// after a retry makes the whole preset roll back.
TEST_F(OrchestratorCommit, AResidentWindowThatFailsItsRetryRollsThePresetBack) {
    const auto w = place({columns[0], columns[1]});
    SimDesktop::WindowFaults refusing;
    refusing.positionWriteError = platform::AXError::cannotComplete;
    sim.desktop.setFaults(w[1], refusing);
    const auto before = assignments();
    const auto preset = LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, screen());
    dependencies.presetDistributionPlanner = [&](LayoutEngine::LayoutPreset, const ScreenID& key,
                                                 const platform::Screen&, const std::vector<Zone>&,
                                                 const std::optional<WindowID>&) {
        return std::optional<LayoutTransactionResult>(LayoutTransactionResult{
            preset,
            {{windowID(w[0]), key, preset[0].id}, {windowID(w[1]), key, preset[1].id}},
            {{windowID(w[0]), snapped(preset[0], preset), Style::instant},
             {windowID(w[1]), snapped(preset[1], preset), Style::instant}}});
    };

    EXPECT_THROW(orchestrator().executeTransaction(
                     Intent::applyPreset(LayoutEngine::LayoutPreset::twoColumns), screenKey(), screen()),
                 LayoutTransactionOrchestratorError);

    // The lookup is repeated for each attempt instead of reusing the first element, which is why
    // the retry and the rollback each add one.
    EXPECT_EQ(resolutions[windowID(w[1])], 3) << "initial, fresh retry, then the rollback";
    EXPECT_EQ(countLines("ERROR", "LayoutTransactionOrchestrator",
                         "Preset transaction rollback: resident resnap failed after retry window=" +
                             windowID(w[1]).canonicalValue() + " screen=Built-in Display target=" +
                             platform::toString(snapped(preset[1], preset))),
              1u);
    // The first window was moved by its command and is back on its old zone. The second refuses
    // position writes, so its frame is not checked.
    EXPECT_EQ(frame(w[0]), columns[0].rect);
    EXPECT_EQ(assignments(), before);
    EXPECT_EQ(orchestrator().layoutEngine().zones(screen()), (std::vector{columns[0], columns[1]}));
}

// The screen has no assigned windows, so the plan holds zones but no commands. Storing the zones
// and writing the workspace must not depend on there being a move.
TEST_F(OrchestratorCommit, APlanWithoutMovesStoresZonesAndWritesTheWorkspace) {
    orchestrator().executeTransaction(Intent::replaceZones(columns), screenKey(), screen());
    EXPECT_TRUE(snaps.empty());
    EXPECT_EQ(orchestrator().layoutEngine().zones(screen()), columns);
    const auto workspace = orchestrator().screenSessionStore().activeWorkspace(screenKey());
    ASSERT_TRUE(workspace && workspace->snapshot);
    EXPECT_EQ(workspace->snapshot->zones.size(), 3u);
}

// Calls the rollback directly. The window's earlier assignment names the left zone while the
// earlier zones hold just the center one, so no rectangle can be found for it. It is skipped
// without an error, and the zones are still restored.
TEST_F(OrchestratorCommit, RollbackLeavesWindowsWithoutAPreviousZoneWhereTheyAre) {
    const auto w = place({columns[0]});
    const WindowID moved = windowID(w[0]);
    orchestrator().rollbackCommittedTransaction({{moved, Rect(0, 0, 500, 500), Style::instant}}, {columns[1]},
                                                {{moved, screenKey(), "left"}}, screenKey(), screen());
    EXPECT_TRUE(snaps.empty());
    EXPECT_EQ(countLines("ERROR", "LayoutTransactionOrchestrator", "Rollback"), 0u);
    EXPECT_EQ(orchestrator().layoutEngine().zones(screen()), std::vector{columns[1]});
}

// One window that cannot be put back must not keep the other from its place, and the failure must
// leave both a log line and an incident.
TEST_F(OrchestratorCommit, AFailedRollbackMoveIsReportedAndTheOthersStillRun) {
    const auto w = place({columns[0], columns[1]});
    SimDesktop::WindowFaults refusing;
    refusing.positionWriteError = platform::AXError::cannotComplete;
    // Both windows are moved off their zones first; otherwise the check on w[0] would pass without
    // any rollback move.
    sim.desktop.setScreenFrame(w[0], Rect(600, 300, 300, 300));
    sim.desktop.setScreenFrame(w[1], Rect(700, 200, 300, 300));
    sim.desktop.setFaults(w[1], refusing);
    const std::vector<WindowAssignment> previous{{windowID(w[0]), screenKey(), "left"},
                                                 {windowID(w[1]), screenKey(), "center"}};

    // The commands carry empty rectangles on purpose: the way back is taken from the earlier zones
    // and assignments, not from the command's own target.
    orchestrator().rollbackCommittedTransaction(
        {{windowID(w[0]), Rect(), Style::instant}, {windowID(w[1]), Rect(), Style::instant}}, columns,
        previous, screenKey(), screen());

    EXPECT_EQ(frame(w[0]), columns[0].rect);
    const std::string target = platform::toString(columns[1].rect);
    EXPECT_EQ(countLines("ERROR", "LayoutTransactionOrchestrator",
                         "Rollback physical snap failed window=" + windowID(w[1]).canonicalValue() +
                             " screen=Built-in Display targetRect=" + target),
              1u);
    // Lets the queued work run, so that the incident has arrived before it is read.
    sim.settle();
    ASSERT_EQ(incidents.size(), 1u);
    // The session log normalises incident keys.
    EXPECT_EQ(incidents[0].incidentKey, "fallback.layout.rollback.physical.snap.failed");
    // The command count of 2 includes the move that failed, and the zones are listed by id in
    // their stored order.
    EXPECT_EQ(incidents[0].details,
              (std::vector<std::string>{"screenName=Built-in Display", "screenID=" + screenKey().rawValue,
                                        "windowID=" + windowID(w[1]).canonicalValue(), "targetRect=" + target,
                                        "executedCommands=2", "previousAssignments=2",
                                        "previousZones=left,center,right"}));
}

// With no assigned windows on the screen, the resize calls the reconciler before it goes on. The
// log lines must enclose that work, so its time counts towards the duration.
TEST_F(OrchestratorCommit, AResizeOfAnUnassignedScreenReconcilesFirstAndIsFramedByItsTimingLines) {
    int reconciles = 0;
    dependencies.stateReconciler = [&](const platform::Screen&) {
        ++reconciles;
        // Advances the simulated clock, which gives an exact 1.200s in the end line without real
        // waiting.
        sim.queue.advance(1.2);
    };
    orchestrator().layoutEngine().save(columns, screen());
    std::vector<Zone> wider = columns;
    wider[0].rect = Rect(5, 5, 600, 865);

    orchestrator().executeResizeZonesTransaction(wider, std::nullopt, screenKey(), screen());

    EXPECT_EQ(reconciles, 1);
    EXPECT_EQ(orchestrator().layoutEngine().zones(screen()), wider);
    EXPECT_EQ(
        countLines("DEBUG", "LayoutTransaction",
                   "resizeZones start screen=Built-in Display screenID=" + screenKey().rawValue + " zones=3"),
        1u);
    // A slow resize ends with a WARN line even though it succeeded; the quick one in the next test
    // ends at DEBUG.
    EXPECT_EQ(countLines("WARN", "LayoutTransaction",
                         "resizeZones end screen=Built-in Display duration=1.200s outcome=success"),
              1u);
}

// Runs the direct path first, where assigned windows are animated and no reconciling is needed,
// and then the fallback path on the same screen.
TEST_F(OrchestratorCommit, AResizeMovesAssignedWindowsAnimatedAndFallsBackWhenAWindowIsGone) {
    int reconciles = 0;
    dependencies.stateReconciler = [&](const platform::Screen&) { ++reconciles; };
    const auto w = place(columns);
    std::vector<Zone> resized = columns;
    // The border between left and center moves from 475 to 305, and the gap of 5 stays. The right
    // zone is unchanged, which is why two snaps are expected and not three.
    resized[0].rect = Rect(5, 5, 300, 865);
    resized[1].rect = Rect(310, 5, 640, 865);

    orchestrator().executeResizeZonesTransaction(resized, columns, screenKey(), screen());
    ASSERT_EQ(snaps.size(), 2u);
    EXPECT_EQ(snaps[0].style, Style::premium);
    EXPECT_EQ(snaps[0].rect, snapped(resized[0], resized));
    EXPECT_EQ(countLines("DEBUG", "LayoutTransaction", "duration=0.000s outcome=success"), 1u);
    EXPECT_EQ(reconciles, 0);

    sim.desktop.close(w[1]);
    sim.settle();
    // Drops the records of the first resize; the callback and the lookup counts are not reset.
    snaps.clear();
    // The arguments are now reversed: the new zones are the original columns and the previous ones
    // are the resized layout that is in the store.
    EXPECT_THROW(orchestrator().executeResizeZonesTransaction(columns, resized, screenKey(), screen()),
                 LayoutTransactionOrchestratorError);
    EXPECT_EQ(reconciles, 1) << "the failed commit falls back to a reconciled full transaction";
    EXPECT_EQ(countLines("DEBUG", "LayoutTransaction", "outcome=failure"), 1u);
    EXPECT_EQ(orchestrator().layoutEngine().zones(screen()), resized) << "every attempt was rolled back";
}

}  // namespace
