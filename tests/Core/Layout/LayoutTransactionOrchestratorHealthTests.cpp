// Restoration diagnostics on the simulated desktop: where a screen's layout comes from, and how far the
// live layout drifted from the active workspace's snapshot.
#include <gtest/gtest.h>

#include "Core/Layout/LayoutTransactionOrchestratorFixture.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;

namespace {

using Zone = LayoutEngine::Zone;
using Preset = LayoutEngine::LayoutPreset;
using LayoutState = LayoutTransactionOrchestrator::RestorationDebugSummary::LayoutState;

// Tests set the live side through the layout engine and the placements, the stored side through
// the session store, and then read a report that compares the two. The live side can change
// without touching the snapshot, so a test can create an exact amount of drift.
class OrchestratorHealth : public OrchestratorTest {
  protected:
    ScreenSessionStore& store() { return orchestrator().screenSessionStore(); }
    // Writes the stored side directly into workspace-1 and leaves live zones and placements alone.
    // The default workspaces are ensured first, so that the id named here has a workspace behind
    // it.
    void snapshot(const std::vector<Zone>& zones, const std::vector<WindowAssignment>& assignments) {
        store().ensureDefaultWorkspaces(screenKey());
        store().setWorkspaceSnapshot(zones, assignments, std::nullopt, std::nullopt, "workspace-1",
                                     screenKey(), screen().visibleFrame);
    }
    // The same display on another Space.
    ScreenID otherSpaceKey() {
        // Keeps the physical part of the key and replaces the Space part, so the orchestrator can
        // recognise the same display although the two keys differ as strings.
        return ScreenID(LayoutStorage::physicalScreenIdentifier(screenKey()) + "|space:7");
    }
    // Two unequal columns, 700 and 730 points wide with a 10-point gap, that match no preset.
    // Their ids also differ from the preset's "zone-left", so a test must not mix the two sets.
    const std::vector<Zone> columns{{"left", "Left", Rect(0, 0, 700, 875)},
                                    {"right", "Right", Rect(710, 0, 730, 875)}};
};

TEST_F(OrchestratorHealth, TheDebugSummaryNamesTheWorkspaceSessionAndMatchingPreset) {
    auto& o = orchestrator();
    o.layoutEngine().save(LayoutEngine::zones(Preset::twoColumns, screen()), screen());
    o.placements().place({WindowID::cgWindowID(1), screenKey(), "zone-left"},
                         WindowPlacementRecord::Placer::program);
    // Must follow the save and the placement above: it stores the current live state as the active
    // workspace's snapshot, which workspaceHasSnapshot reports below.
    o.persistActiveWorkspaceState(screen(), screenKey());
    // Renaming changes the name but not the id, so later lookups by "workspace-1" still work and
    // the log line prints both, as "Code (workspace-1)".
    store().renameWorkspace("Code", "workspace-1", screenKey());
    o.recordManualPresetSelection(Preset::twoColumns, screenKey());

    const auto summary = o.restorationDebugSummary(screen());

    EXPECT_EQ(summary.activeWorkspaceID, WorkspaceID("workspace-1"));
    EXPECT_EQ(summary.activeWorkspaceName, "Code");
    EXPECT_EQ(summary.workspacePreferredPreset, Preset::twoColumns);
    EXPECT_TRUE(summary.workspaceHasSnapshot);
    EXPECT_EQ(summary.currentPreset, Preset::twoColumns);
    EXPECT_EQ(summary.layoutState, LayoutState::presetAligned);
    EXPECT_EQ(summary.zoneCount, 2);
    EXPECT_EQ(summary.assignmentCount, 1);
    const auto session = o.screenSessionSummary(screen());
    ASSERT_TRUE(session);
    // Built from the session's own title and source label, so a change in their wording does not
    // break this test, while a change in how they are joined does.
    EXPECT_EQ(summary.sessionSummaryText, session->title + " · " + session->sourceLabel);
    EXPECT_EQ(summary.logLine(),
              "screen=Built-in Display screenID=" + screenKey().rawValue +
                  " workspace=Code (workspace-1) workspacePreset=twoColumns "
                  "workspaceSnapshot=true session=" +
                  *summary.sessionSummaryText +
                  " currentPreset=twoColumns layoutState=preset-aligned zones=2 assignments=1");

    // Replaces just the live zones. They match no preset, so currentPreset becomes empty, and with
    // a snapshot still stored the state turns from presetAligned to customSnapshot.
    o.layoutEngine().save(columns, screen());
    const auto custom = o.restorationDebugSummary(screen());
    EXPECT_EQ(custom.currentPreset, std::nullopt);
    EXPECT_EQ(custom.layoutState, LayoutState::customSnapshot);
}

TEST_F(OrchestratorHealth, WithoutSnapshotOnlyConsistencyIssuesDecideTheVerdict) {
    auto& o = orchestrator();
    o.layoutEngine().save(columns, screen());

    const auto clean = o.restorationHealthReport(screen());
    EXPECT_FALSE(clean.workspaceHasSnapshot);
    EXPECT_EQ(clean.activeWorkspaceID, WorkspaceID("workspace-1"));
    EXPECT_TRUE(clean.isHealthy());
    EXPECT_EQ(clean.logLine(), "screen=Built-in Display screenID=" + screenKey().rawValue +
                                   " workspace=workspace-1 workspaceSnapshot=false consistencyIssues=0 "
                                   "zoneMismatch=0 assignmentMissing=0 assignmentUnexpected=0 "
                                   "windowOrderMismatch=0 healthy=true");

    // One placement that breaks two rules: "gone" is not among the saved columns, and no window
    // with id 3 was opened. Each is counted, which gives the 2 below.
    o.placements().place({WindowID::cgWindowID(3), screenKey(), "gone"},
                         WindowPlacementRecord::Placer::program);
    const auto broken = o.restorationHealthReport(screen());
    EXPECT_EQ(broken.consistencyIssueCount, 2) << "a missing zone and an invisible window";
    // Drift needs a snapshot to be measured against. Without one this stays false, so the
    // unhealthy verdict comes from the consistency issues alone.
    EXPECT_FALSE(broken.hasSnapshotMismatch());
    EXPECT_FALSE(broken.isHealthy());
    EXPECT_EQ(countLines("WARN", "LayoutTransactionOrchestrator", "CONSISTENCY_ISSUES"), 0u)
        << "counted, not logged";
}

// Zones are paired by id, then their rectangles are compared with a tolerance of one point. Titles
// play no part: the first case has an empty title where the snapshot says "Left" and still counts
// 0.
TEST_F(OrchestratorHealth, ZonesMatchTheirSnapshotWithinOnePoint) {
    struct Case {
        const char* name;
        std::vector<Zone> live;
        int64_t mismatches;
    };
    // An id present on one side counts once. An extra zone therefore gives 1, while a rename gives
    // 2: "left" is missing from the live zones and "other" is missing from the snapshot. In the
    // third case the width is 728 against 730, which is 2 points off and so over the tolerance.
    const std::vector<Case> cases{
        {"moved by exactly 1 point", {{"left", "", Rect(1, 0, 700, 875)}, columns[1]}, 0},
        {"moved by 2 points", {{"left", "", Rect(0, 2, 700, 875)}, columns[1]}, 1},
        {"one zone narrower by 2 points", {columns[0], {"right", "", Rect(710, 0, 728, 875)}}, 1},
        {"a zone on one side only", {columns[0], columns[1], {"extra", "", Rect(0, 0, 10, 10)}}, 1},
        {"a zone renamed", {{"other", "", columns[0].rect}, columns[1]}, 2},
    };
    // Taken once, before the loop. Saving live zones does not rewrite it, so every case is
    // measured against the same columns and not against the case before it.
    snapshot(columns, {});
    for (const auto& c : cases) {
        orchestrator().layoutEngine().save(c.live, screen());
        const auto report = orchestrator().restorationHealthReport(screen());
        EXPECT_TRUE(report.workspaceHasSnapshot);
        EXPECT_EQ(report.snapshotZoneMismatchCount, c.mismatches) << c.name;
        EXPECT_EQ(report.hasSnapshotMismatch(), c.mismatches > 0) << c.name;
        EXPECT_EQ(report.snapshotWindowOrderMismatchCount, 0) << "both window orders are empty";
    }
}

TEST_F(OrchestratorHealth, ASnapshotWindowHeldUnderAnotherKeyIsNoMismatch) {
    auto& o = orchestrator();
    o.layoutEngine().save(columns, screen());
    const WindowID a = WindowID::cgWindowID(1);
    snapshot(columns, {{a, screenKey(), "left"}});
    // The snapshot lists the window under this screen's key, but the live placement sits under the
    // key of another Space. Compared strictly by key it would count as missing; the report borrows
    // the placement because the snapshot names that window.
    o.placements().place({a, otherSpaceKey(), "left"}, WindowPlacementRecord::Placer::program);

    const auto report = o.restorationHealthReport(screen());

    EXPECT_EQ(report.snapshotAssignmentMissingCount, 0);
    EXPECT_EQ(report.snapshotAssignmentUnexpectedCount, 0);
    EXPECT_EQ(report.snapshotWindowOrderMismatchCount, 0);
    EXPECT_EQ(report.consistencyIssueCount, 1) << "the borrowed window is not visible here";
    // This event name differs from the HEALTH_ASSIGNMENT_FALLBACK of the last test, so the line
    // proves that the placement was found through the snapshot's window and not just through the
    // display.
    EXPECT_EQ(
        countLines("DEBUG", "LayoutTransactionOrchestrator",
                   "HEALTH_ASSIGNMENT_WINDOW_FALLBACK screenID=" + screenKey().rawValue + " assignments=1"),
        1u);
}

TEST_F(OrchestratorHealth, AssignmentDifferencesCountBothWaysAndMakeTheOrderDisagree) {
    auto& o = orchestrator();
    o.layoutEngine().save(columns, screen());
    const WindowID a = WindowID::cgWindowID(1), b = WindowID::cgWindowID(2);
    snapshot(columns, {{a, screenKey(), "left"}});

    // Same window, other zone. The stored pair (a, left) has no live partner and the live pair (a,
    // right) has no stored one, so a single move counts once in both directions.
    o.placements().place({a, screenKey(), "right"}, WindowPlacementRecord::Placer::program);
    auto report = o.restorationHealthReport(screen());
    EXPECT_EQ(report.snapshotAssignmentMissingCount, 1);
    EXPECT_EQ(report.snapshotAssignmentUnexpectedCount, 1);
    EXPECT_EQ(report.snapshotWindowOrderMismatchCount, 1) << "identical orders, but the assignments differ";

    // Placing a window again under the same key replaces its earlier zone. With a back in "left"
    // nothing is missing, and b is the one unexpected assignment.
    o.placements().place({a, screenKey(), "left"}, WindowPlacementRecord::Placer::program);
    o.placements().place({b, screenKey(), "right"}, WindowPlacementRecord::Placer::program);
    report = o.restorationHealthReport(screen());
    EXPECT_EQ(report.snapshotAssignmentMissingCount, 0);
    EXPECT_EQ(report.snapshotAssignmentUnexpectedCount, 1);
    // Once the assignments differ, the whole longer order counts and not just the positions that
    // disagree. Stored [a] against live [a, b] gives 2, and [a] against [a] gave 1 above.
    EXPECT_EQ(report.snapshotWindowOrderMismatchCount, 2) << "the longer order's length";
    EXPECT_FALSE(report.isHealthy());
}

TEST_F(OrchestratorHealth, AKeyWithoutAssignmentsBorrowsThoseOfItsDisplayOnAnotherSpace) {
    auto& o = orchestrator();
    o.layoutEngine().save(columns, screen());
    const ScreenID otherSpace = otherSpaceKey();
    o.placements().place({WindowID::cgWindowID(5), otherSpace, "left"},
                         WindowPlacementRecord::Placer::program);
    // A decoy on a different display. Were it borrowed too, its unknown zone and its invisible
    // window would add two issues, and the count below would be 3 instead of 1.
    o.placements().place({WindowID::cgWindowID(6), ScreenID("Projector|9|0x0|800x600"), "elsewhere"},
                         WindowPlacementRecord::Placer::program);

    const auto report = o.restorationHealthReport(screen());

    EXPECT_EQ(report.consistencyIssueCount, 1) << "only the same display's window, re-keyed and not visible";
    EXPECT_EQ(countLines("DEBUG", "LayoutTransactionOrchestrator",
                         "HEALTH_ASSIGNMENT_FALLBACK screenID=" + screenKey().rawValue + " assignments=1"),
              1u);
}

}  // namespace
