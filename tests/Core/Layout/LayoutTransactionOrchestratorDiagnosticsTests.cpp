// What the orchestrator writes and logs after a change: the active workspace snapshot, consistency
// issues, layout states and the post-commit line.
#include <gtest/gtest.h>

#include "Core/Layout/LayoutTransactionOrchestratorFixture.hpp"
#include "Services/Persistence/FloatStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;

namespace {

using Zone = LayoutEngine::Zone;
using Preset = LayoutEngine::LayoutPreset;
using Issue = LayoutTransactionOrchestrator::ConsistencyIssue;
using Snapshot = LayoutTransactionOrchestrator::VisibleWindowSnapshot;
using LayoutState = LayoutTransactionOrchestrator::RestorationDebugSummary::LayoutState;

// Counts session change notifications next to the stored workspace, so a test can tell a write
// that was announced from one that did not happen.
class OrchestratorWorkspaceSnapshot : public OrchestratorTest {
  protected:
    OrchestratorWorkspaceSnapshot() {
        observation = platform::ScopedObservation(
            sim.notifications,
            sim.notifications.addObserver(ScreenSessionStore::sessionDidChangeNotification, nullptr,
                                          platform::Delivery::postingThread,
                                          [this](const platform::Notification&) { ++changes; }));
    }
    // Reads the store afresh on each call, so compare a saved result with a new call to see what a
    // write changed.
    std::optional<ScreenSessionStore::Workspace> active() {
        return orchestrator().screenSessionStore().activeWorkspace(screenKey());
    }

    int changes = 0;
    // Declared after the counter that its callback writes to, so it is destroyed first.
    platform::ScopedObservation observation;
};

// The snapshot is built from the stored zones and assignments, and the preferred preset is worked
// out by matching those zones. Nothing here sets the preset directly.
TEST_F(OrchestratorWorkspaceSnapshot, TheActiveWorkspaceTakesTheLiveLayoutAndTheMatchingPreset) {
    auto& o = orchestrator();
    const auto zones = LayoutEngine::zones(Preset::twoColumns, screen());
    o.layoutEngine().save(zones, screen());
    const WindowID a = WindowID::cgWindowID(11), b = WindowID::cgWindowID(12);
    // The window with the higher id goes into the first zone, so ordering by id would give a
    // different result from ordering by zone.
    o.placements().place({b, screenKey(), zones[0].id}, WindowPlacementRecord::Placer::program);
    o.placements().place({a, screenKey(), zones[1].id}, WindowPlacementRecord::Placer::program);
    o.screenSessionStore().ensureDefaultWorkspaces(screenKey());
    // Creating the default workspaces may itself be announced, so the count starts after it.
    changes = 0;

    o.persistActiveWorkspaceState(screen(), screenKey());

    const auto workspace = active();
    ASSERT_TRUE(workspace && workspace->snapshot);
    EXPECT_EQ(workspace->preferredPreset, Preset::twoColumns);
    const auto& snapshot = *workspace->snapshot;
    ASSERT_EQ(snapshot.zones.size(), 2u);
    const Rect visible = screen().visibleFrame;
    EXPECT_EQ(snapshot.zones[0].id, zones[0].id);
    // Positions and sizes are stored as fractions of the visible frame, measured from its origin.
    // A zone 720 wide in a visible frame of 1440, for instance, is stored with a width of 0.5.
    EXPECT_DOUBLE_EQ(snapshot.zones[0].x, (zones[0].rect.minX() - visible.minX()) / visible.width());
    EXPECT_DOUBLE_EQ(snapshot.zones[0].height, zones[0].rect.height() / visible.height());
    EXPECT_EQ(snapshot.windowOrder, (std::vector{b, a})) << "windows follow their zones' order";
    EXPECT_EQ(snapshot.assignments.size(), 2u);
    EXPECT_EQ(changes, 1);

    o.persistActiveWorkspaceState(screen(), screenKey());
    EXPECT_EQ(changes, 2) << "an unchanged layout is written and announced again";
    EXPECT_EQ(active()->snapshot, workspace->snapshot);
}

// The first write records the grid, which makes the second meaningful: the old preference has to
// be removed, not merely left alone.
TEST_F(OrchestratorWorkspaceSnapshot, ZonesThatStopMatchingAPresetClearThePreferredPreset) {
    auto& o = orchestrator();
    o.layoutEngine().save(LayoutEngine::zones(Preset::grid2x2, screen()), screen());
    o.persistActiveWorkspaceState(screen(), screenKey());
    EXPECT_EQ(active()->preferredPreset, Preset::grid2x2);

    o.layoutEngine().save({{"custom", "Custom", Rect(100, 100, 500, 500)}}, screen());
    o.persistActiveWorkspaceState(screen(), screenKey());
    // An empty preference does not mean an empty workspace; the custom zone is still saved in the
    // snapshot.
    EXPECT_EQ(active()->preferredPreset, std::nullopt);
    ASSERT_TRUE(active()->snapshot);
    EXPECT_EQ(active()->snapshot->zones.size(), 1u);
}

// Zones are stored as fractions of the visible frame, so a height of zero would mean dividing by
// zero. The call leaves the stored snapshot as it was.
TEST_F(OrchestratorWorkspaceSnapshot, AScreenWithAnEmptyVisibleFrameKeepsItsPreviousSnapshot) {
    auto& o = orchestrator();
    o.persistActiveWorkspaceState(screen(), screenKey());
    const auto before = active()->snapshot;
    ASSERT_TRUE(before);
    platform::Screen flat = screen();
    flat.visibleFrame = Rect(0, 0, 1440, 0);
    // Changes the live layout first, so a snapshot written by mistake would differ from the
    // earlier one and fail the comparison.
    o.layoutEngine().save({{"other", "", Rect(0, 0, 10, 10)}}, screen());

    o.persistActiveWorkspaceState(flat, screenKey());

    EXPECT_EQ(active()->snapshot, before);
}

// The order is that of the zones' places, not of the zone list: the window in the bottom zone at y
// 0 comes before the one in the top zone at y 500, although top is listed first.
TEST(OrchestratorWindowOrder, WindowsFollowZoneOrderWithUnknownZonesLastAndTiesByIdentity) {
    const std::vector<Zone> zones{{"top", "", Rect(0, 500, 1000, 500)},
                                  {"bottom", "", Rect(0, 0, 1000, 500)}};
    const ScreenID s("screen");
    const auto order =
        LayoutTransactionOrchestrator::workspaceWindowOrder({{WindowID::cgWindowID(3), s, "gone"},
                                                             {WindowID::cgWindowID(2), s, "top"},
                                                             {WindowID::cgWindowID(9), s, "bottom"},
                                                             {WindowID::cgWindowID(1), s, "elsewhere"}},
                                                            zones);
    // Windows 9 and 2 have known zones and lead. Windows 3 and 1 name zones that are not in the
    // list, so they go last, and between themselves the lower id wins.
    EXPECT_EQ(order, (std::vector{WindowID::cgWindowID(9), WindowID::cgWindowID(2), WindowID::cgWindowID(1),
                                  WindowID::cgWindowID(3)}));
}

// Zones are matched by id, so their order in the list and their titles do not count. Rectangles
// are compared closely enough that a shift from 10 to 10.01 is a difference.
TEST(OrchestratorZonesDiffer, OnlyLengthIdsAndRectanglesCount) {
    const std::vector<Zone> base{{"a", "A", Rect(0, 0, 10, 10)}, {"b", "B", Rect(10, 0, 10, 10)}};
    struct Case {
        const char* name;
        std::vector<Zone> other;
        bool differs;
    };
    const std::vector<Case> cases{
        {"same zones in another order, other titles",
         {{"b", "x", Rect(10, 0, 10, 10)}, {"a", "y", Rect(0, 0, 10, 10)}},
         false},
        {"one rectangle moved a fraction",
         {{"a", "A", Rect(0, 0, 10, 10)}, {"b", "B", Rect(10.01, 0, 10, 10)}},
         true},
        {"one id replaced", {{"a", "A", Rect(0, 0, 10, 10)}, {"c", "B", Rect(10, 0, 10, 10)}}, true},
        {"one zone fewer", {{"a", "A", Rect(0, 0, 10, 10)}}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LayoutTransactionOrchestrator::zonesDiffer(base, c.other), c.differs) << c.name;
}

// Hand-made ids, zones and visible windows in which each window stands for one reason to be
// reported or passed over. Most tests pass these lists in directly, so no window has to be open.
class OrchestratorConsistency : public OrchestratorTest {
  protected:
    const WindowID visibleAssigned = WindowID::cgWindowID(1);
    // Has an assignment but is missing from the visible list, and its zone is missing from the
    // zones, so it breaks two rules at once.
    const WindowID ghost = WindowID::cgWindowID(2);
    const WindowID plain = WindowID::cgWindowID(3);
    const WindowID excluded = WindowID::cgWindowID(4);
    const WindowID floating = WindowID::cgWindowID(5);
    const WindowID small = WindowID::cgWindowID(6);
    const std::vector<Zone> zones{{"left", "", Rect(0, 0, 700, 875)}, {"right", "", Rect(705, 0, 700, 875)}};
    // Without a zone, a window here can drop out for its bundle id, for floating or for its size.
    // The small one is 179 wide but 600 high, while `plain` at 400 by 300 is accepted, so it is
    // the width that rules it out.
    std::vector<Snapshot> visible() const {
        return {{visibleAssigned, Rect(0, 0, 700, 875), "com.a"},
                {plain, Rect(0, 0, 400, 300), std::nullopt},
                {excluded, Rect(0, 0, 400, 300), "com.excluded"},
                {floating, Rect(0, 0, 400, 300), "com.a"},
                {small, Rect(0, 0, 179, 600), "com.a"}};
    }
    // Two of the three assignments are sound: their windows are visible and their zones exist. Any
    // issue that names them is a false report.
    std::vector<WindowAssignment> assignments() {
        return {{visibleAssigned, screenKey(), "left"},
                {ghost, screenKey(), "gone"},
                {plain, screenKey(), "right"}};
    }
};

// One assignment can yield two issues, and their order is fixed. The last argument is false, so
// the visible windows without a zone are not mentioned.
TEST_F(OrchestratorConsistency, EachAssignmentReportsAMissingZoneBeforeAnInvisibleWindow) {
    const auto issues = orchestrator().consistencyIssues(screenKey(), zones, assignments(), visible(),
                                                         {"com.excluded"}, false);
    EXPECT_EQ(issues, (std::vector{Issue::assignedZoneMissing(ghost, "gone"),
                                   Issue::assignedWindowNotVisible(ghost, "gone")}));
    EXPECT_EQ(issues[0].description(), "assignedZoneMissing window=window-2 zone=gone");
    EXPECT_EQ(issues[1].description(), "assignedWindowNotVisible window=window-2 zone=gone");
}

TEST_F(OrchestratorConsistency, UnassignedWindowsCountOnlyWhenAskedAndOnlyTilableIncludedNonFloatingOnes) {
    // Floating is recorded per screen, so the key must be the one that is passed to the check
    // below.
    FloatStore::shared().setFloating(true, floating, screenKey());
    auto assigned = assignments();
    assigned.pop_back();  // `plain` loses its zone

    const auto issues =
        orchestrator().consistencyIssues(screenKey(), zones, assigned, visible(), {"com.excluded"}, true);

    // The first two issues are still those of the missing window. Of the four visible windows
    // without a zone, the excluded, floating and small ones are dropped, which leaves `plain`.
    ASSERT_EQ(issues.size(), 3u);
    EXPECT_EQ(issues[2], Issue::visibleWindowUnassigned(plain));
    EXPECT_EQ(issues[2].description(), "visibleWindowUnassigned window=window-3");
}

// Here the issues come from the live layout and the open windows, and the tiling settings decide
// whether unassigned windows are included. The three steps build on each other, so their order
// matters.
TEST_F(OrchestratorConsistency, TheLogLineListsEveryIssueAndUnassignedWindowsOnlyUnderAutomaticTiling) {
    const int32_t pid = app("Editor");
    // A real window that is large enough to tile but gets no assignment. It stays out of the first
    // log line and appears once automatic tiling is on.
    const WindowId shown = window(pid, Rect(0, 0, 700, 875));
    auto& o = orchestrator();
    o.layoutEngine().save(zones, screen());
    o.placements().place({ghost, screenKey(), "gone"}, WindowPlacementRecord::Placer::program);

    o.logConsistencyIssues(screen());
    EXPECT_EQ(
        countLines(
            "WARN", "LayoutTransactionOrchestrator",
            "CONSISTENCY_ISSUES screen=Built-in Display count=2 issues=assignedZoneMissing window=window-2 "
            "zone=gone | assignedWindowNotVisible window=window-2 zone=gone"),
        1u);

    LayoutStorage::setAutoTilingEnabled(true, screen());
    o.logConsistencyIssues(screen());
    EXPECT_EQ(
        countLines("WARN", "LayoutTransactionOrchestrator",
                   "count=3 issues=assignedZoneMissing window=window-2 zone=gone | assignedWindowNotVisible "
                   "window=window-2 zone=gone | visibleWindowUnassigned window=" +
                       windowID(shown).canonicalValue()),
        1u);

    // Both changes are needed for silence: freezing drops the unassigned window from the report,
    // and releasing the assignment removes the other two issues.
    LayoutStorage::setAutoTilingFrozen(true);
    o.placements().release(ghost, WindowPlacementRecord::Release::replaced);
    o.logConsistencyIssues(screen());
    // The count covers the whole test, so two means the lines from the first two steps and none
    // from the third.
    EXPECT_EQ(countLines("WARN", "LayoutTransactionOrchestrator", "CONSISTENCY_ISSUES"), 2u)
        << "frozen tiling and a clean layout log nothing";
}

// Hundreds of windows the tiles cannot hold: the line names the first issues and counts the rest.
TEST_F(OrchestratorConsistency, AScreenOfManyUnplacedWindowsLogsTheFirstIssuesAndHowManyMore) {
    const int32_t pid = app("Editor");
    // Five more than the limit, so the line has to cut its list and the remainder is known
    // whatever the limit is.
    const size_t shown = Orchestrator::maximumListedConsistencyIssues + 5;
    std::vector<WindowId> windows;
    // Each window is shifted by 1 so that no two have the same frame.
    for (size_t i = 0; i < shown; ++i) windows.push_back(window(pid, Rect(double(i), 0, 700, 875)));
    auto& o = orchestrator();
    o.layoutEngine().save(zones, screen());
    // Without automatic tiling the unassigned windows would not be issues, and nothing would be
    // logged.
    LayoutStorage::setAutoTilingEnabled(true, screen());

    o.logConsistencyIssues(screen());
    std::vector<std::string> lines;
    for (const auto& line : logMessages("WARN", "LayoutTransactionOrchestrator"))
        if (line.find("CONSISTENCY_ISSUES") != std::string::npos) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    // The count gives all issues, not just the listed ones. The space after it keeps a longer
    // number that starts with the same digits from matching.
    EXPECT_NE(line.find("count=" + std::to_string(shown) + " "), std::string::npos) << line;
    size_t listed = 0;
    // Counts the entries by searching again from one character past the last match.
    for (size_t at = line.find("visibleWindowUnassigned"); at != std::string::npos;
         at = line.find("visibleWindowUnassigned", at + 1))
        ++listed;
    EXPECT_EQ(listed, Orchestrator::maximumListedConsistencyIssues) << line;
    EXPECT_TRUE(line.ends_with(" | +5 more")) << line;
}

// The current preset decides first. Without one, the layout is custom and the snapshot flag picks
// between the two custom states. With one, it is untracked if no preset is preferred, aligned if
// the two are equal and an override if they differ.
TEST(OrchestratorLayoutState, TheStateFollowsTheCurrentAndPreferredPresets) {
    struct Case {
        std::optional<Preset> preferred;
        bool hasSnapshot;
        std::optional<Preset> current;
        LayoutState state;
        const char* raw;
    };
    const std::vector<Case> cases{
        {Preset::twoColumns, true, std::nullopt, LayoutState::customSnapshot, "custom-snapshot"},
        {std::nullopt, false, std::nullopt, LayoutState::customUntracked, "custom-untracked"},
        {std::nullopt, true, Preset::grid2x2, LayoutState::presetUntracked, "preset-untracked"},
        {Preset::twoColumns, true, Preset::grid2x2, LayoutState::presetOverride, "preset-override"},
        {Preset::grid2x2, false, Preset::grid2x2, LayoutState::presetAligned, "preset-aligned"},
    };
    using Summary = LayoutTransactionOrchestrator::RestorationDebugSummary;
    for (const auto& c : cases) {
        const auto state =
            LayoutTransactionOrchestrator::restorationLayoutState(c.preferred, c.hasSnapshot, c.current);
        EXPECT_EQ(state, c.state) << c.raw;
        // The names are checked in both directions, so a state written as text can be read back as
        // the same state.
        EXPECT_EQ(Summary::rawValue(state), c.raw);
        EXPECT_EQ(Summary::layoutStateFromRawValue(c.raw), c.state);
    }
    // Reading is exact: a different case or an empty string gives no state instead of a default
    // one.
    EXPECT_EQ(Summary::layoutStateFromRawValue("Preset-Aligned"), std::nullopt);
    EXPECT_EQ(Summary::layoutStateFromRawValue(""), std::nullopt);
}

class OrchestratorPostCommit : public OrchestratorTest {};

// Summary and report are filled in by hand, so the test covers the wording and the log level but
// not how the figures are gathered.
TEST_F(OrchestratorPostCommit, AHealthyReportLogsAtDebugAndAnUnhealthyOneAtWarn) {
    LayoutTransactionOrchestrator::RestorationDebugSummary summary;
    summary.screenName = "Built-in Display";
    summary.screenID = ScreenID("key");
    summary.activeWorkspaceID = WorkspaceID("workspace-1");
    summary.activeWorkspaceName = "Code";
    summary.currentPreset = Preset::twoColumns;
    summary.workspacePreferredPreset = Preset::twoColumns;
    summary.layoutState = LayoutState::presetAligned;
    summary.zoneCount = 2;
    summary.assignmentCount = 1;
    // The mismatch counts are left at their defaults, which the line below shows as zero and
    // healthy.
    LayoutTransactionOrchestrator::RestorationHealthReport report;
    report.screenName = "Built-in Display";
    report.screenID = ScreenID("key");
    report.activeWorkspaceID = WorkspaceID("workspace-1");

    orchestrator().logPostCommitDiagnostics("merge", summary, report, 42);
    // The line is the operation and its duration, then the summary, then the report. Both parts
    // name the screen and the workspace, so those fields appear twice.
    EXPECT_EQ(
        countLines(
            "DEBUG", "LayoutTransactionOrchestrator",
            "POST_COMMIT operation=merge durationMs=42 screen=Built-in Display screenID=key "
            "workspace=Code (workspace-1) workspacePreset=twoColumns workspaceSnapshot=false session=none "
            "currentPreset=twoColumns layoutState=preset-aligned zones=2 assignments=1 screen=Built-in "
            "Display screenID=key workspace=workspace-1 workspaceSnapshot=false consistencyIssues=0 "
            "zoneMismatch=0 assignmentMissing=0 assignmentUnexpected=0 windowOrderMismatch=0 healthy=true"),
        1u);

    report.workspaceHasSnapshot = true;
    // A single mismatch in the window order is enough to move the line from DEBUG to WARN,
    // although the list of consistency issues is empty.
    report.snapshotWindowOrderMismatchCount = 1;
    orchestrator().logPostCommitDiagnostics("swap", summary, report, 7);
    // Matches just the start of the line; the trailing space makes sure that the duration is 7 and
    // not a longer number beginning with 7.
    EXPECT_EQ(countLines("WARN", "LayoutTransactionOrchestrator", "POST_COMMIT operation=swap durationMs=7 "),
              1u);
    EXPECT_EQ(countLines("WARN", "LayoutTransactionOrchestrator", "healthy=false"), 1u);
}

}  // namespace
