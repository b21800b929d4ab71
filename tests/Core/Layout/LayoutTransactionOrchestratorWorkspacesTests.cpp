// Workspaces and snap groups on the simulated desktop: moving windows between workspace snapshots,
// locking and recording presets, capturing snap groups, the summaries, and the preview zones.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Core/Layout/LayoutTransactionOrchestratorFixture.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;

namespace {

using Zone = LayoutEngine::Zone;
using Preset = LayoutEngine::LayoutPreset;
using PreviewZone = LayoutTransactionOrchestrator::PreviewZone;

// A view measures y from its top, so the zone's bottom-based y is flipped. For the third case, y
// is (1 - 0 - 0.25) * 40 = 30 plus a gutter of 2, giving 32. The gutter comes off both sides: the
// width is 80 - 4 = 76 and the height 10 - 4 = 6.
TEST(OrchestratorPreviewZone, PlacesItselfTopLeftBasedInAViewAndInsetsByTheGutter) {
    struct Case {
        PreviewZone zone;
        platform::Size view;
        double gutter;
        Rect expected;
    };
    const std::vector<Case> cases{
        {{0, 0, 0.5, 1}, {200, 100}, 1, Rect(1, 1, 98, 98)},
        {{0.5, 0.5, 0.5, 0.5}, {200, 100}, 0, Rect(100, 0, 100, 50)},
        {{0, 0, 1, 0.25}, {80, 40}, 2, Rect(2, 32, 76, 6)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.zone.rect(c.view, c.gutter), c.expected);
}

TEST(OrchestratorPreviewZone, EncodesItsFourKeysInOrderAndNeedsAllOfThemBack) {
    const PreviewZone zone{0.25, 0, 0.5, 1};
    // The default nlohmann object would sort its keys and put height first, so this exact text
    // holds only while toJSON keeps insertion order. Whole numbers keep their ".0" because the
    // members are doubles.
    EXPECT_EQ(zone.toJSON().dump(), R"({"x":0.25,"y":0.0,"width":0.5,"height":1.0})");
    // The text is dumped and parsed again rather than handed over directly, so the round trip also
    // covers what the numbers look like once written out.
    EXPECT_EQ(PreviewZone::fromJSON(nlohmann::json::parse(zone.toJSON().dump())), zone);
    // A missing height must throw rather than read as 0, which would give a zone nobody can see.
    // The next case does the same for a number stored as a string: it is not converted.
    EXPECT_THROW(PreviewZone::fromJSON(nlohmann::json{{"x", 0}, {"y", 0}, {"width", 1}}), std::exception);
    EXPECT_THROW(PreviewZone::fromJSON(nlohmann::json{{"x", "0"}, {"y", 0}, {"width", 1}, {"height", 1}}),
                 std::exception);
}

TEST(OrchestratorSnapGroupName, CountsWindowsInTheInterfaceLanguageAfterATrimmedAppName) {
    struct Case {
        std::optional<std::string> app;
        int64_t count;
        bool english;
        std::string expected;
    };
    // An application name made only of blanks counts as no name, so it leaves no separator behind.
    // Zero takes the plural in English; the French cases cover 1 and 2 only.
    const std::vector<Case> cases{
        {"   ", 2, true, "2 windows"},
        {" \n", 2, false, "2 fenêtres"},
        {"Editor", 1, true, "Editor · 1 window"},
        {"Editor", 1, false, "Editor · 1 fenêtre"},
        {"  Mail\n", 0, true, "Mail · 0 windows"},
        {std::nullopt, 1, false, "1 fenêtre"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LayoutTransactionOrchestrator::defaultSnapGroupName(c.app, c.count, c.english), c.expected);
    }
}

class OrchestratorWorkspaces : public OrchestratorTest {
  protected:
    OrchestratorWorkspaces() {
        // Delivery on the posting thread runs the counter inside the store's own call, so a test
        // can compare `changes` directly after that call without settling the simulation first.
        observation = platform::ScopedObservation(
            sim.notifications,
            sim.notifications.addObserver(ScreenSessionStore::sessionDidChangeNotification, nullptr,
                                          platform::Delivery::postingThread,
                                          [this](const platform::Notification&) { ++changes; }));
    }
    ScreenSessionStore& store() { return orchestrator().screenSessionStore(); }
    // Saves the zones for the main screen and returns the same list, so that tests can name a
    // column by index and compare ids with what the orchestrator stored.
    std::vector<Zone> useTwoColumns() {
        const auto zones = LayoutEngine::zones(Preset::twoColumns, screen());
        orchestrator().layoutEngine().save(zones, screen());
        return zones;
    }
    // Reads what is stored for a workspace, laid out for the screen's present visible frame. It is
    // empty while the workspace has no snapshot, which several tests use to show that nothing was
    // written.
    std::optional<ScreenSessionStore::WorkspaceStateSnapshot> placed(const WorkspaceID& id) {
        return store().workspaceStateSnapshot(id, screenKey(), screen().visibleFrame);
    }
    // The live record of the main screen, as opposed to the stored snapshots read by placed(). A
    // move or a switch has to keep the two in step, so many tests compare both.
    std::vector<WindowAssignment> live() { return orchestrator().placements().assignments(screenKey()); }

    // Declared before the observation because the callback writes to it: members are destroyed in
    // reverse order, so the counter outlives the observation that uses it.
    int changes = 0;
    platform::ScopedObservation observation;
};

TEST_F(OrchestratorWorkspaces, MovingToAWorkspaceWithoutSnapshotStoresTheCurrentZonesAndLeavesTheWindow) {
    const auto zones = useTwoColumns();
    // The window spans x from 800 to 1300, so its centre at 1050 lies right of the middle of the
    // 1440 wide screen. Its live zone is the right column too, so both clues lead to the same
    // place.
    const WindowId w = window(app("Editor"), Rect(800, 100, 500, 500));
    const WindowID id = windowID(w);
    orchestrator().placements().place({id, screenKey(), zones[1].id}, WindowPlacementRecord::Placer::program);

    // The last argument says whether to follow the window. With false, the active workspace stays
    // the same and only the records change.
    ASSERT_TRUE(orchestrator().moveWindow(id, screen(), "workspace-2", false));

    const auto target = placed("workspace-2");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->zones, zones);
    EXPECT_EQ(target->assignments, (std::vector<WindowAssignment>{{id, screenKey(), zones[1].id}}))
        << "the window's centre picks the right-hand column";
    EXPECT_EQ(target->windowOrder, std::vector{id});
    EXPECT_TRUE(live().empty()) << "the window leaves the active workspace";
    const auto active = placed("workspace-1");
    ASSERT_TRUE(active);
    EXPECT_TRUE(active->assignments.empty()) << "the active workspace is written again without it";
    EXPECT_EQ(sim.desktop.screenFrame(w), Rect(800, 100, 500, 500)) << "the window does not move";
    EXPECT_EQ(store().activeWorkspace(screenKey())->id, WorkspaceID("workspace-1"));
}

TEST_F(OrchestratorWorkspaces, AnOccupiedZoneSendsTheWindowToTheFirstFreeOneAndAFullTargetToTheFirstZone) {
    const auto zones = LayoutEngine::zones(Preset::threeColumns, screen());
    orchestrator().layoutEngine().save(zones, screen());
    // These ids belong to no simulated window, so there is no frame to read and the choice of zone
    // has to rest on the live record or on the fallback.
    const WindowID left = WindowID::cgWindowID(1), right = WindowID::cgWindowID(3);
    const WindowID middle = WindowID::cgWindowID(2);
    store().ensureDefaultWorkspaces(screenKey());
    // The target starts with its outer columns taken and the middle one free, so a correct first
    // move fills the middle and leaves the target full for the second.
    store().setWorkspaceSnapshot(zones, {{left, screenKey(), zones[0].id}, {right, screenKey(), zones[2].id}},
                                 std::nullopt, std::nullopt, "workspace-2", screenKey(),
                                 screen().visibleFrame);
    // No element and no live zone: the centre of the visible frame, in the free middle column.
    ASSERT_TRUE(orchestrator().moveWindow(middle, screen(), "workspace-2", false));
    // The window order follows the zones from left to right and not the order of arrival: the
    // window that came last stands in the middle.
    EXPECT_EQ(placed("workspace-2")->windowOrder, (std::vector{left, middle, right}));

    // Its live zone (the right column) is occupied there and every zone is now taken: the first zone.
    const WindowID incoming = WindowID::cgWindowID(4);
    orchestrator().placements().place({incoming, screenKey(), zones[2].id},
                                      WindowPlacementRecord::Placer::program);
    // The wanted right column holds another window and no zone is free, so the choice falls to
    // zones[0]. Its occupant is replaced there rather than sharing the zone, which keeps the
    // target at three windows.
    ASSERT_TRUE(orchestrator().moveWindow(incoming, screen(), "workspace-2", false));
    const auto target = placed("workspace-2");
    EXPECT_EQ(target->windowOrder, (std::vector{incoming, middle, right}))
        << "the first zone's occupant leaves";
}

TEST_F(OrchestratorWorkspaces, AWindowAlreadyInTheTargetIsListedOnceInItsNewZone) {
    const auto zones = useTwoColumns();
    // Its centre at x = 300 lies in the left column, while the target's snapshot still lists it in
    // the right one. Adding the new entry without removing the old would list the window twice.
    const WindowId w = window(app("Editor"), Rect(100, 100, 400, 400));
    const WindowID id = windowID(w);
    store().ensureDefaultWorkspaces(screenKey());
    // The stored preset gives the last check something to lose: a move rewrites the snapshot but
    // must not overwrite the preference.
    store().setWorkspaceSnapshot(zones, {{id, screenKey(), zones[1].id}}, std::nullopt, Preset::twoColumns,
                                 "workspace-3", screenKey(), screen().visibleFrame);

    ASSERT_TRUE(orchestrator().moveWindow(id, screen(), "workspace-3", false));

    EXPECT_EQ(placed("workspace-3")->assignments,
              (std::vector<WindowAssignment>{{id, screenKey(), zones[0].id}}));
    EXPECT_EQ(store().workspace("workspace-3", screenKey())->preferredPreset, Preset::twoColumns)
        << "the workspace keeps its own preferred preset";
}

// When source and target are the same workspace, the usual step of taking the window out of the
// live record must not apply, or the move would drop the window from the layout it belongs to.
TEST_F(OrchestratorWorkspaces, MovingIntoTheActiveWorkspaceKeepsTheLiveZone) {
    const auto zones = useTwoColumns();
    const WindowID id = WindowID::cgWindowID(5);
    orchestrator().placements().place({id, screenKey(), zones[1].id}, WindowPlacementRecord::Placer::program);

    ASSERT_TRUE(orchestrator().moveWindow(id, screen(), "workspace-1", false));

    EXPECT_EQ(live(), (std::vector<WindowAssignment>{{id, screenKey(), zones[1].id}}));
}

TEST_F(OrchestratorWorkspaces, AnUnknownWorkspaceOrAWindowWithoutReadableFrameIsNotMoved) {
    useTwoColumns();
    const WindowId w = window(app("Editor"), Rect(100, 100, 400, 400));
    // The window itself is readable here, so the refusal comes from the id alone. The following
    // check shows that asking for an unknown workspace does not create it.
    EXPECT_FALSE(orchestrator().moveWindow(windowID(w), screen(), "workspace-9", false));
    EXPECT_FALSE(store().workspace("workspace-9", screenKey()));

    EXPECT_TRUE(orchestrator().moveWindow(element(w), "workspace-2", false));
    EXPECT_EQ(placed("workspace-2")->assignments.size(), 1u) << "the element form finds its screen";

    // The element is taken before the window closes, as a caller could hold on to one. With no
    // frame left to read, no screen can be found for it, and the target must stay without a
    // snapshot.
    const auto closed = element(w);
    sim.desktop.close(w);
    EXPECT_FALSE(orchestrator().moveWindow(closed, "workspace-3", false));
    EXPECT_FALSE(placed("workspace-3"));
}

TEST_F(OrchestratorWorkspaces, TheRememberedAssignmentCountsOnlyForZonesStillOffered) {
    const auto zones = useTwoColumns();
    const WindowID id = WindowID::cgWindowID(7);
    store().ensureDefaultWorkspaces(screenKey());
    // The assignment is stored in workspace-1, the active one, and not in the live record, so a
    // result can only come from the workspace's snapshot.
    store().setWorkspaceSnapshot(zones, {{id, screenKey(), zones[1].id}}, std::nullopt, std::nullopt,
                                 "workspace-1", screenKey(), screen().visibleFrame);

    const auto remembered = orchestrator().preferredWorkspaceAssignment(id, screen(), screenKey(), zones);
    EXPECT_EQ(remembered, (WindowAssignment{id, screenKey(), zones[1].id}));
    // The window is remembered in zones[1] but only zones[0] is on offer. The result is empty
    // rather than a zone id the caller could not find in its own list.
    EXPECT_FALSE(orchestrator().preferredWorkspaceAssignment(id, screen(), screenKey(), {zones[0]}));
    EXPECT_FALSE(
        orchestrator().preferredWorkspaceAssignment(WindowID::cgWindowID(8), screen(), screenKey(), zones));
}

TEST_F(OrchestratorWorkspaces, LockingAPresetNeedsMatchingZonesAndFreezesAutomaticTiling) {
    // One free-standing zone matches no preset, so there is nothing to lock. The refusal must come
    // before any writing: neither a session nor the freeze may be left behind.
    orchestrator().layoutEngine().save({{"custom", "Custom", Rect(10, 10, 500, 500)}}, screen());
    EXPECT_FALSE(orchestrator().lockCurrentPreset(screen()));
    EXPECT_FALSE(store().sessionState(screenKey()));
    EXPECT_FALSE(LayoutStorage::isAutoTilingFrozen());

    // No preset is passed to the lock. It is recognised from the saved zones, so they are
    // generated by the engine for this very screen.
    orchestrator().layoutEngine().save(LayoutEngine::zones(Preset::grid2x2, screen()), screen());
    EXPECT_TRUE(orchestrator().lockCurrentPreset(screen()));

    const auto session = store().sessionState(screenKey());
    ASSERT_TRUE(session);
    EXPECT_EQ(session->preferredPreset, Preset::grid2x2);
    // A lock is stored as a manual choice, the same standing a preset picked by hand has, so both
    // freeze automatic tiling.
    EXPECT_TRUE(std::holds_alternative<ScreenSessionStore::SessionState::Manual>(session->source));
    EXPECT_TRUE(LayoutStorage::isAutoTilingFrozen());
    EXPECT_EQ(
        countLines("INFO", "LayoutTransactionOrchestrator",
                   "layout.auto_tiling_frozen reason=preset_locked preset=grid2x2 screen=Built-in Display"),
        1u);
}

TEST_F(OrchestratorWorkspaces, AManualPresetChoiceBecomesTheSessionAndIsLoggedWithTheScreenKey) {
    // This call gets only the screen's key and no screen object, which is why its log line carries
    // screenID and the raw key where the lock's line carries the display's name.
    orchestrator().recordManualPresetSelection(Preset::mainCenter, screenKey());
    EXPECT_EQ(store().sessionState(screenKey())->preferredPreset, Preset::mainCenter);
    EXPECT_TRUE(LayoutStorage::isAutoTilingFrozen());
    EXPECT_EQ(countLines("INFO", "LayoutTransactionOrchestrator",
                         "layout.auto_tiling_frozen reason=manual_preset preset=mainCenter screenID=" +
                             screenKey().rawValue),
              1u);
}

// The preset is worked out from the live zones and written together with the live assignments, so
// the workspace receives a whole snapshot and not just a preference.
TEST_F(OrchestratorWorkspaces, TheCurrentPresetIsStoredInTheActiveWorkspace) {
    const auto zones = useTwoColumns();
    orchestrator().placements().place({WindowID::cgWindowID(1), screenKey(), zones[0].id},
                                      WindowPlacementRecord::Placer::program);

    EXPECT_TRUE(orchestrator().assignCurrentPresetToActiveWorkspace(screen()));

    const auto active = store().activeWorkspace(screenKey());
    EXPECT_EQ(active->preferredPreset, Preset::twoColumns);
    ASSERT_TRUE(active->snapshot);
    EXPECT_EQ(active->snapshot->assignments.size(), 1u);

    // Only this copy gets a visible height of 0, so the simulated screen stays as it was and the
    // refusal depends on the screen that was passed in.
    platform::Screen flat = screen();
    flat.visibleFrame = Rect(0, 0, 1440, 0);
    EXPECT_FALSE(orchestrator().assignCurrentPresetToActiveWorkspace(flat))
        << "a screen without a visible area stores nothing";
}

TEST_F(OrchestratorWorkspaces, ACapturedSnapGroupIsNamedAfterTheFirstWindowsApplication) {
    const auto zones = useTwoColumns();
    const WindowId editor = window(app("Editor"), Rect(10, 10, 600, 600));
    const WindowId viewer = window(app("Viewer"), Rect(800, 10, 600, 600));
    // The right-hand window is placed first on purpose. The group is still named after the left
    // one, so "first" means first by zone and not first placed.
    orchestrator().placements().place({windowID(viewer), screenKey(), zones[1].id},
                                      WindowPlacementRecord::Placer::program);
    orchestrator().placements().place({windowID(editor), screenKey(), zones[0].id},
                                      WindowPlacementRecord::Placer::program);

    // Without a given name the default one is built from the application and the window count;
    // true asks for the English wording, hence "2 windows".
    const auto summary = orchestrator().captureSnapGroup(screen(), true, std::nullopt);

    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->name, "Editor · 2 windows");
    EXPECT_EQ(summary->windowCount, 2);
    EXPECT_EQ(summary->preferredPreset, Preset::twoColumns);
    ASSERT_EQ(summary->previewZones.size(), 2u);
    // Preview zones are fractions of the visible frame, measured from its left edge. The sum of x
    // and width is compared as a double with a small tolerance because each part was divided
    // separately.
    EXPECT_DOUBLE_EQ(summary->previewZones[1].x + summary->previewZones[1].width,
                     (zones[1].rect.maxX() - screen().visibleFrame.minX()) / screen().visibleFrame.width());
    // The captured summary must equal the one listed later, so that a caller can show the returned
    // value without reading the list again.
    EXPECT_EQ(orchestrator().snapGroupSummaries(screenKey()), std::vector{*summary});
    // The session log redacts the name and what follows it.
    EXPECT_EQ(countLines("INFO", "LayoutTransactionOrchestrator",
                         "layout.snap_group_captured screen=Built-in Display name=<redacted>"),
              1u);
}

TEST_F(OrchestratorWorkspaces, AGivenNameIsTrimmedCutAndABlankOneRefusedSilently) {
    const auto zones = useTwoColumns();
    orchestrator().placements().place({WindowID::cgWindowID(1), screenKey(), zones[0].id},
                                      WindowPlacementRecord::Placer::program);

    // A blank name is a refusal and not a request for the default name, which only nullopt asks
    // for. Nothing may be logged, since no group came into being.
    EXPECT_FALSE(orchestrator().captureSnapGroup(screen(), true, std::string("    ")));
    EXPECT_EQ(countLines("INFO", "LayoutTransactionOrchestrator", "layout.snap_group_captured"), 0u);

    const std::string forty(40, 'n');
    // Trimming comes before cutting. If 32 characters were cut from the untrimmed text first, the
    // two leading blanks would count and only 30 letters would remain.
    const auto summary = orchestrator().captureSnapGroup(screen(), false, "  " + forty);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->name, std::string(32, 'n'));
    EXPECT_EQ(summary->name, orchestrator().snapGroupSummaries(screenKey()).front().name);

    // Once its only window is released the screen still has its zones, yet a group without windows
    // is refused even though a default name could be formed.
    orchestrator().placements().release(WindowID::cgWindowID(1), WindowPlacementRecord::Release::replaced);
    EXPECT_FALSE(orchestrator().captureSnapGroup(screen(), true, std::nullopt)) << "no window, no group";
}

TEST_F(OrchestratorWorkspaces, SummariesMarkTheActiveWorkspaceAndCarryItsPreviewZones) {
    const auto zones = useTwoColumns();
    // Writes the two empty columns into workspace-1 before the switch. The store's own activation
    // then only changes which workspace is active, so nothing is restored and workspace-2 stays
    // without a snapshot.
    orchestrator().persistActiveWorkspaceState(screen(), screenKey());
    ASSERT_TRUE(store().activateWorkspace("workspace-2", screenKey()));

    const auto summaries = orchestrator().workspaces(screenKey());

    ASSERT_EQ(summaries.size(), 3u);
    EXPECT_EQ(summaries[0].id, WorkspaceID("workspace-1"));
    EXPECT_TRUE(summaries[0].hasSnapshot);
    EXPECT_FALSE(summaries[0].isActive);
    // Nobody chose this preset by hand: it was recognised from the two saved columns when the
    // active workspace was written.
    EXPECT_EQ(summaries[0].preferredPreset, Preset::twoColumns);
    ASSERT_EQ(summaries[0].previewZones.size(), 2u);
    // Heights are fractions of the visible frame and not of the whole screen, so a panel or menu
    // bar does not make a full-height zone look shorter.
    EXPECT_DOUBLE_EQ(summaries[0].previewZones[0].height,
                     zones[0].rect.height() / screen().visibleFrame.height());
    EXPECT_TRUE(summaries[1].isActive);
    EXPECT_FALSE(summaries[1].hasSnapshot);
    EXPECT_TRUE(summaries[1].previewZones.empty());
    // The single lookup and the list must build equal records, including the active mark, because
    // callers may compare one with the other.
    EXPECT_EQ(orchestrator().activeWorkspace(screen()), summaries[1]);
}

TEST_F(OrchestratorWorkspaces, TheSessionSummaryFollowsTheEffectiveContext) {
    EXPECT_FALSE(orchestrator().screenSessionSummary(screen())) << "fresh workspaces govern nothing";

    orchestrator().recordManualPresetSelection(Preset::topBottom, screenKey());
    const auto summary = orchestrator().screenSessionSummary(screen());
    // The expected texts come from the resolver and not from literals, so the test pins that the
    // summary passes them on and stays valid when the wording changes.
    const auto context = orchestrator().effectiveLayoutContextResolver().resolve(screenKey(), store());
    ASSERT_TRUE(summary && context);
    EXPECT_EQ(summary->title, context->title);
    EXPECT_EQ(summary->sourceLabel, context->sourceLabel);
    EXPECT_FALSE(summary->title.empty());
}

TEST_F(OrchestratorWorkspaces, RenamesAndRemovalsGoToTheStoreUnderTheScreensKey) {
    const auto zones = useTwoColumns();
    orchestrator().placements().place({WindowID::cgWindowID(1), screenKey(), zones[0].id},
                                      WindowPlacementRecord::Placer::program);
    const auto group = orchestrator().captureSnapGroup(screen(), true, std::string("Work"));
    ASSERT_TRUE(group);

    // The result is the name as stored, already trimmed, so a caller can show it at once. An
    // unknown workspace gives nullopt instead.
    EXPECT_EQ(orchestrator().renameWorkspace("  Code  ", "workspace-2", screen()), "Code");
    EXPECT_EQ(store().workspace("workspace-2", screenKey())->name, "Code");
    EXPECT_EQ(orchestrator().renameWorkspace("Code", "workspace-7", screen()), std::nullopt);
    EXPECT_EQ(orchestrator().renameSnapGroup("Mail", group->id, screen()), "Mail");
    EXPECT_FALSE(orchestrator().removeSnapGroup("no-such-group", screen()));
    // Reset after the capture, the renames and the failed removal, so the count covers the
    // successful removal alone, which must announce itself exactly once.
    changes = 0;
    EXPECT_TRUE(orchestrator().removeSnapGroup(group->id, screen()));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(orchestrator().snapGroupSummaries(screenKey()).empty());
}

// A window in the left column of workspace 1 and in the right column of workspace 2.
class OrchestratorWorkspaceSwitch : public OrchestratorWorkspaces {
  protected:
    // The window is entered in the record but not snapped: its frame stays at (20, 20) with 500 by
    // 500. Tests can thus tell a switch that really moves windows from one that only edits the
    // record.
    OrchestratorWorkspaceSwitch()
        : zones(useTwoColumns()), w(window(app("Editor"), Rect(20, 20, 500, 500))), id(windowID(w)) {
        orchestrator().placements().place({id, screenKey(), zones[0].id},
                                          WindowPlacementRecord::Placer::program);
        store().ensureDefaultWorkspaces(screenKey());
        // The same window stands in another column here, so restoring workspace-2 gives a visible
        // move from left to right.
        store().setWorkspaceSnapshot(zones, {{id, screenKey(), zones[1].id}}, std::nullopt,
                                     Preset::twoColumns, "workspace-2", screenKey(), screen().visibleFrame);
    }
    // The frame a window gets when it is snapped into a zone, taken from the layout engine so that
    // the gaps around windows are counted as the orchestrator counts them.
    Rect target(const Zone& zone) {
        return orchestrator().layoutEngine().snappedWindowRect(zone, zones, screen());
    }

    // Members are initialised in the order they are declared, and the id is read from the window,
    // so `w` has to stay above `id`.
    std::vector<Zone> zones;
    WindowId w;
    WindowID id;
};

TEST_F(OrchestratorWorkspaceSwitch, ActivatingWritesTheCurrentWorkspaceClearsTheSessionAndRestoresTheNewOne) {
    // The session has to exist before the switch, or the later check that it was cleared would
    // pass without anything having happened.
    orchestrator().recordManualPresetSelection(Preset::twoColumns, screenKey());

    ASSERT_TRUE(orchestrator().activateWorkspace("workspace-2", screen()));

    // The write must come before the restore. Done afterwards, the live record would already hold
    // the right column and workspace-1 would be overwritten with workspace-2's layout.
    EXPECT_EQ(placed("workspace-1")->assignments,
              (std::vector<WindowAssignment>{{id, screenKey(), zones[0].id}}))
        << "the layout left behind was written first";
    EXPECT_FALSE(store().sessionState(screenKey()));
    EXPECT_EQ(store().activeWorkspace(screenKey())->id, WorkspaceID("workspace-2"));
    EXPECT_EQ(live(), (std::vector<WindowAssignment>{{id, screenKey(), zones[1].id}}));
    EXPECT_EQ(sim.desktop.screenFrame(w), target(zones[1]));
}

TEST_F(OrchestratorWorkspaceSwitch, AnUnknownWorkspaceChangesNothingButTheCurrentWorkspacesSnapshot) {
    orchestrator().recordManualPresetSelection(Preset::twoColumns, screenKey());

    // The session, the active id, the record and the frame must all survive, so the clearing and
    // the restoring may only follow once the store has accepted the id.
    EXPECT_FALSE(orchestrator().activateWorkspace("workspace-8", screen()));

    EXPECT_TRUE(store().sessionState(screenKey()));
    EXPECT_EQ(store().activeWorkspace(screenKey())->id, WorkspaceID("workspace-1"));
    EXPECT_EQ(live(), (std::vector<WindowAssignment>{{id, screenKey(), zones[0].id}}));
    EXPECT_EQ(sim.desktop.screenFrame(w), Rect(20, 20, 500, 500));
}

// The record already says left column while the window floats at (20, 20). Activation therefore
// may not stop early because the id is the active one: it has to apply the layout again.
TEST_F(OrchestratorWorkspaceSwitch, ActivatingTheActiveWorkspacePutsItsWindowsBackIntoTheirZones) {
    orchestrator().recordManualPresetSelection(Preset::twoColumns, screenKey());
    // Recording the manual choice may announce itself as well, so the counter starts afresh to
    // cover the activation alone. The later check is a lower bound and leaves room for further
    // announcements.
    changes = 0;

    ASSERT_TRUE(orchestrator().activateWorkspace("workspace-1", screen()));

    EXPECT_FALSE(store().sessionState(screenKey()));
    EXPECT_EQ(sim.desktop.screenFrame(w), target(zones[0]));
    EXPECT_GE(changes, 3) << "written, switched and cleared, each announced";
}

// Away and back before the window manager has moved the window away: the window still shows its old
// zone, but the move away is on its way and must not be left to land after the return.
TEST_F(OrchestratorWorkspaceSwitch, ComingBackBeforeTheMoveAwayLandedPutsTheWindowBackAfterIt) {
    orchestrator().recordManualPresetSelection(Preset::twoColumns, screenKey());
    // Activating the workspace first brings the window into its zone for real, since the fixture
    // only records it there. The starting frame then equals the frame expected after the return.
    ASSERT_TRUE(orchestrator().activateWorkspace("workspace-1", screen()));
    ASSERT_EQ(sim.desktop.screenFrame(w), target(zones[0]));
    // The delay is set only now, so that the first move landed at once and just the moves of the
    // next two switches are late.
    sim.desktop.setFaults(w, {.writeDelay = 0.2});

    ASSERT_TRUE(orchestrator().activateWorkspace("workspace-2", screen()));
    ASSERT_EQ(sim.desktop.screenFrame(w), target(zones[0])) << "the move away is still on its way";
    // At this moment the window's frame already equals its target. A check on the frame alone
    // would skip the write, and the delayed move to the right column would land last and win.
    ASSERT_TRUE(orchestrator().activateWorkspace("workspace-1", screen()));
    // One second is well past both delays of 0.2, so every write still under way has landed before
    // the frame is compared.
    sim.queue.advance(1);

    EXPECT_EQ(live(), (std::vector<WindowAssignment>{{id, screenKey(), zones[0].id}}));
    EXPECT_EQ(sim.desktop.screenFrame(w), target(zones[0]));
}

TEST_F(OrchestratorWorkspaceSwitch, CyclingWrapsRoundAndReportsTheRecordItSwitchedTo) {
    // Only the store is switched, so the screen's live layout now belongs to workspace-3. Of the
    // three default workspaces this is the last, which makes the next step wrap to the first.
    ASSERT_TRUE(store().activateWorkspace("workspace-3", screenKey()));

    const auto next =
        orchestrator().cycleWorkspace(screen(), ScreenSessionStore::WorkspaceCycleDirection::next);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->id, WorkspaceID("workspace-1"));
    EXPECT_TRUE(next->isActive);
    // The returned record describes workspace-1, which was never written: the store was switched
    // away from it directly. Leaving workspace-3 by the cycle does write that one, as the
    // following check shows.
    EXPECT_FALSE(next->hasSnapshot);
    EXPECT_TRUE(placed("workspace-3")) << "the workspace left behind is written";

    // Stepping back from the first wraps to the last. Its snapshot comes from the switch just made
    // and holds the two columns, so two preview zones are expected.
    const auto previous =
        orchestrator().cycleWorkspace(screen(), ScreenSessionStore::WorkspaceCycleDirection::previous);
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->id, WorkspaceID("workspace-3"));
    EXPECT_TRUE(previous->hasSnapshot);
    EXPECT_EQ(previous->previewZones.size(), 2u);
}

TEST_F(OrchestratorWorkspaceSwitch, AnAddedWorkspaceIsActiveAndLeavesZonesAndWindowsAsTheyAre) {
    const auto added = orchestrator().addWorkspace(screen());

    ASSERT_TRUE(added);
    // Three default workspaces exist already, so the new one is numbered 4. Adding it makes it
    // active but applies no layout, because it has no snapshot to apply.
    EXPECT_EQ(added->id, WorkspaceID("workspace-4"));
    EXPECT_TRUE(added->isActive);
    EXPECT_FALSE(added->hasSnapshot);
    EXPECT_EQ(live(), (std::vector<WindowAssignment>{{id, screenKey(), zones[0].id}}));
    EXPECT_EQ(sim.desktop.screenFrame(w), Rect(20, 20, 500, 500));
    EXPECT_EQ(orchestrator().layoutEngine().zones(screen()), zones);

    // An added workspace takes over the screen's live layout only when the active workspace is
    // next written; until then it counts as empty although windows are showing.
    orchestrator().persistActiveWorkspaceState(screen(), screenKey());
    EXPECT_EQ(placed("workspace-4")->assignments, live()) << "the next write fills it";

    // These two make workspaces 5 and 6, which fills the store. The seventh attempt must return
    // nothing instead of pushing an older workspace out.
    EXPECT_TRUE(orchestrator().addWorkspace(screen()));
    EXPECT_TRUE(orchestrator().addWorkspace(screen()));
    EXPECT_FALSE(orchestrator().addWorkspace(screen())) << "the store stops at six";
}

TEST_F(OrchestratorWorkspaceSwitch, ADuplicateCopiesTheStoredStateAndIsActivated) {
    // The copy is made from what is stored for workspace-2 and not from the live layout. The
    // window therefore goes to the right column, although it was recorded on the left when the
    // call came.
    const auto copy = orchestrator().duplicateWorkspace("workspace-2", screen());

    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isActive);
    // The source's name is kept and a counter in brackets is added, so the copy can be told apart
    // from it in a list.
    EXPECT_EQ(copy->name, "Workspace 2 (2)");
    EXPECT_EQ(copy->preferredPreset, Preset::twoColumns);
    EXPECT_EQ(store().activeWorkspace(screenKey())->id, copy->id);
    EXPECT_EQ(live(), (std::vector<WindowAssignment>{{id, screenKey(), zones[1].id}}));
    EXPECT_EQ(sim.desktop.screenFrame(w), target(zones[1]));
    EXPECT_FALSE(orchestrator().duplicateWorkspace("workspace-9", screen()));
}

TEST_F(OrchestratorWorkspaceSwitch, FollowingAMovedWindowSwitchesToItsWorkspace) {
    // Following makes this a move and then a switch: the target is given its zones and the window,
    // and activation then restores that snapshot. This is why the window is snapped here, while a
    // move without following leaves its frame alone.
    ASSERT_TRUE(orchestrator().moveWindow(id, screen(), "workspace-3", true));

    EXPECT_EQ(store().activeWorkspace(screenKey())->id, WorkspaceID("workspace-3"));
    EXPECT_EQ(live(), (std::vector<WindowAssignment>{{id, screenKey(), zones[0].id}}))
        << "its centre lies in the free left column";
    EXPECT_EQ(sim.desktop.screenFrame(w), target(zones[0]));
    EXPECT_TRUE(placed("workspace-1")->assignments.empty());
}

TEST_F(OrchestratorWorkspaceSwitch, ARestoredSnapGroupPutsItsZonesAndWindowsBackWithoutTouchingTheSession) {
    const auto group = orchestrator().captureSnapGroup(screen(), true, std::string("Left"));
    ASSERT_TRUE(group);
    // From here on, zones, record and session all differ from what was captured, so each check
    // after the restore can only pass if the group really brought that part back or deliberately
    // left it.
    orchestrator().layoutEngine().save(LayoutEngine::zones(Preset::threeColumns, screen()), screen());
    orchestrator().placements().replace(screenKey(), {}, WindowPlacementRecord::Placer::program);
    orchestrator().recordManualPresetSelection(Preset::threeColumns, screenKey());

    ASSERT_TRUE(orchestrator().restoreSnapGroup(group->id, screen()));

    EXPECT_EQ(orchestrator().layoutEngine().zones(screen()), zones);
    EXPECT_EQ(live(), (std::vector<WindowAssignment>{{id, screenKey(), zones[0].id}}));
    EXPECT_EQ(sim.desktop.screenFrame(w), target(zones[0]));
    EXPECT_TRUE(store().sessionState(screenKey())) << "a snap group is no workspace switch";
    EXPECT_EQ(store().activeWorkspace(screenKey())->id, WorkspaceID("workspace-1"));
    // Without this write the active workspace would keep an older layout, and switching away and
    // back would undo the restored group.
    EXPECT_EQ(placed("workspace-1")->assignments, live()) << "the stored apply writes the active workspace";
    EXPECT_EQ(countLines("INFO", "LayoutTransactionOrchestrator",
                         "layout.snap_group_restored screen=Built-in Display windows=1"),
              1u);

    EXPECT_FALSE(orchestrator().restoreSnapGroup("no-such-group", screen()));
}

TEST_F(OrchestratorWorkspaceSwitch, AScreenChangeForgetsGoneScreensOnceAndReconcilesTheOthers) {
    const ScreenId secondId = sim.addScreen(Rect(1440, 0, 1280, 800), 0, "Studio Display");
    const platform::Screen second = sim.desktop.screens().back();
    // A key made up for a display the simulation never had. It gets both a placement and
    // workspaces, since a screen that has gone must be cleared from both places.
    const ScreenID gone("Projector|9|0x0|800x600");
    orchestrator().placements().place({WindowID::cgWindowID(77), gone, "zone-left"},
                                      WindowPlacementRecord::Placer::program);
    store().ensureDefaultWorkspaces(gone);
    const ScreenID secondKey = orchestrator().screenID(second);
    (void)secondId;
    // Brings the window to where the record says it is, because the fixture only recorded it
    // there. The reconcile then meets a window that sits in its zone.
    sim.desktop.setScreenFrame(w, target(zones[0]));

    // The screens are passed in the opposite order to the one they were added in. The result is
    // expected sorted by key, so it does not depend on the order the platform lists displays in.
    const auto result = orchestrator().handleScreenConfigurationChange({second, screen()});

    auto keys = std::vector{screenKey(), secondKey};
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(result.activeScreenIDs, keys);
    EXPECT_EQ(result.prunedScreenIDs, std::vector{gone});
    EXPECT_FALSE(orchestrator().placements().assignment(WindowID::cgWindowID(77)));
    EXPECT_FALSE(store().state().workspacesByScreen.contains(gone));
    EXPECT_TRUE(store().state().workspacesByScreen.contains(secondKey))
        << "default workspaces for every screen";
    EXPECT_EQ(live(), (std::vector<WindowAssignment>{{id, screenKey(), zones[0].id}}))
        << "the visible window keeps its zone through the reconcile";
}

// A panel that comes, grows or goes changes the screen's visible frame and so its zones, which keep their
// ids: the windows in them go along, whichever pass sees the new frame first; a window in no zone stays
// where it is.
TEST_F(OrchestratorWorkspaces, WindowsInZonesFollowTheZonesWhenPanelsChangeTheVisibleFrame) {
    // Two sets of ids are kept for each layout because a pass over the screen may rename the
    // zones: the snap has to use the id offered before it, the checks the id that holds
    // afterwards.
    struct Layout {
        const char* name;
        std::optional<Preset> chosen;  // none: the screen's default columns
        std::string leftID, rightID;
        // The ids once a pass over the screen has laid its preset out (the default columns take the
        // three-column preset's).
        std::string leftAfter, rightAfter;
    };
    const platform::Screen original = screen();
    for (const Layout& layout : {Layout{"the default columns", std::nullopt, "zone-left", "zone-right",
                                        "preset-left", "preset-right"},
                                 Layout{"two columns chosen", Preset::twoColumns, "preset-left",
                                        "preset-right", "preset-left", "preset-right"}}) {
        SCOPED_TRACE(layout.name);
        auto& o = orchestrator();
        // Each round starts from the same screen, whatever frame the round before it ended with.
        sim.desktop.updateScreen(screenId, original);
        sim.settle();
        if (layout.chosen) o.layoutEngine().save(LayoutEngine::zones(*layout.chosen, screen()), screen());
        const int32_t pid = app(layout.name);
        const WindowId left = window(pid, Rect(20, 20, 400, 500), "Left");
        const WindowId right = window(pid, Rect(1000, 20, 400, 500), "Right");
        const WindowId loose = window(pid, Rect(500, 300, 400, 300), "Loose");
        const std::vector<std::pair<WindowId, std::string>> snapped{{left, layout.leftID},
                                                                    {right, layout.rightID}};
        const std::vector<std::pair<WindowId, std::string>> placed{{left, layout.leftAfter},
                                                                   {right, layout.rightAfter}};
        // Looks the zones up afresh at each call, so the answer fits the visible frame of the
        // current step. On a miss it records a failure and returns an empty zone, since a fatal
        // assertion cannot be used in a function that returns a value.
        const auto zoneNamed = [&](const std::string& zoneID) {
            const auto zones = o.layoutEngine().zones(screen());
            const auto zone =
                std::find_if(zones.begin(), zones.end(), [&](const Zone& z) { return z.id == zoneID; });
            EXPECT_NE(zone, zones.end()) << zoneID;
            return zone == zones.end() ? Zone{} : *zone;
        };
        for (const auto& [w, zoneID] : snapped)
            ASSERT_TRUE(o.snapWindow(element(w), zoneNamed(zoneID), screen(),
                                     WindowManager::SnapAnimationStyle::instant));
        // Brings the zone ids to their lasting names before the first step, and shows that a pass
        // with no change of frame leaves the loose window where it is read next.
        o.reconcileState(screen());
        const Rect looseFrame = sim.desktop.screenFrame(loose);

        struct Step {
            const char* name;
            Rect visibleFrame;
            bool seenFirstByAReconcile;  // a focus change while the screen change waits for its turn
        };
        // The y axis points up. The top panel lowers the upper edge to 815; the dock then raises
        // the lower edge to 48, and 48 + 767 is 815 again, so only the bottom moves in the second
        // step.
        const std::vector<Step> steps{
            {"a panel along the top", Rect(0, 0, 1440, 815), false},
            {"a dock along the bottom as well", Rect(0, 48, 1440, 767), true},
            {"both gone", original.visibleFrame, false},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            // Each step changes a copy of the original screen and not the result of the step
            // before, so the frames in the table stand for themselves.
            platform::Screen changed = original;
            changed.visibleFrame = step.visibleFrame;
            sim.desktop.updateScreen(screenId, changed);
            sim.settle();
            // The reconcile moves zones and windows to the new frame first. The configuration
            // change that follows must then find everything in order and not take the windows for
            // ones that left their zones.
            if (step.seenFirstByAReconcile) o.reconcileState(screen());

            o.handleScreenConfigurationChange(sim.desktop.screens());

            for (const auto& [w, zoneID] : placed) {
                const auto held = o.placements().assignment(windowID(w), screenKey());
                // A lost assignment shows as "none" in the failure text, which keeps the check
                // from reading an empty optional.
                EXPECT_EQ(held ? held->zoneID : "none", zoneID);
                EXPECT_EQ(
                    sim.desktop.screenFrame(w),
                    o.layoutEngine().snappedWindowRect(zoneNamed(zoneID), std::nullopt, screen()).integral())
                    << zoneID;
            }
            EXPECT_EQ(sim.desktop.screenFrame(loose), looseFrame);
            EXPECT_FALSE(o.placements().assignment(windowID(loose), screenKey()));
        }
        // The next layout brings its own three windows. Closing these and reconciling clears them
        // from the record, so that they do not hold zones in the coming round.
        for (const WindowId w : {left, right, loose}) sim.desktop.close(w);
        sim.settle();
        o.reconcileState(screen());
    }
}

}  // namespace

// A second screen to the right of the main one: three columns, an editor window snapped into its right
// column; the main screen's own window sits in its left column.
class OrchestratorDepartedScreen : public OrchestratorWorkspaces {
  protected:
    OrchestratorDepartedScreen() {
        secondId = sim.addScreen(Rect(1440, 0, 1280, 800), 0, "Studio Display");
        second = sim.desktop.screens().back();
        // The key is read while the screen is connected and kept, so that tests can still ask
        // about the screen's placements after it has gone.
        secondKey = orchestrator().screenID(second);
        secondZones = LayoutEngine::zones(Preset::threeColumns, second);
        mainZones = LayoutEngine::zones(Preset::threeColumns, screen());
        orchestrator().layoutEngine().save(secondZones, second);
        orchestrator().layoutEngine().save(mainZones, screen());
        const int32_t editor = app("Editor");
        // Both windows are created and assigned while the list is built, before the body first
        // runs, so comparing with `away` is valid in the first round. Each starts at the opposite
        // side from its zone, so only the snap can explain where it ends.
        for (WindowId w : {away = window(editor, Rect(1500, 100, 300, 300), "Away"),
                          other = window(editor, Rect(2300, 100, 300, 300), "Other")}) {
            const Zone& zone = w == away ? secondZones[2] : secondZones[0];
            // Non-fatal checks are used because gtest's fatal ones return from the function, which
            // a constructor does not allow.
            EXPECT_TRUE(orchestrator().snapWindow(element(w), zone, second,
                                                  WindowManager::SnapAnimationStyle::instant));
        }
        stay = window(app("Notes"), Rect(100, 100, 300, 300), "Stays");
        EXPECT_TRUE(orchestrator().snapWindow(element(stay), mainZones[0], screen(),
                                              WindowManager::SnapAnimationStyle::instant));
        stayFrame = sim.desktop.screenFrame(stay);
    }

    // As the window manager does: the screen goes and its windows land on the main screen, wholly.
    void unplugSecond() {
        // The screen goes first and the windows are moved after it, so their new frames count as
        // the window manager's doing. They span 1000 to 1400 and 1020 to 1420, both within the
        // main screen's 1440.
        sim.desktop.removeScreen(secondId);
        sim.desktop.setScreenFrame(away, Rect(1000, 100, 400, 600));
        sim.desktop.setScreenFrame(other, Rect(1020, 80, 400, 600));
        sim.settle();
    }
    void plugSecondBack() {
        // The same display data and identifier are used as before, so that the returning screen
        // has the key its windows were remembered under. The simulation hands out a new id, which
        // must be stored for a later removal.
        secondId = sim.desktop.addScreen(second, "00000000-0000-0000-0000-000000000002");
        sim.settle();
    }
    // Works from the saved screen and zones, so the expected frame can be computed while the
    // screen is disconnected.
    Rect onSecond(const Zone& zone) {
        return orchestrator().layoutEngine().snappedWindowRect(zone, secondZones, second);
    }
    // Asks for the window's assignment on whichever screen holds it, so one call tells both that a
    // window is recorded and where.
    std::optional<WindowAssignment> held(WindowId w) {
        return orchestrator().placements().assignment(windowID(w));
    }

    ScreenId secondId;
    platform::Screen second;
    ScreenID secondKey;
    std::vector<Zone> secondZones, mainZones;
    WindowId away{}, other{}, stay{};
    Rect stayFrame;
};

TEST_F(OrchestratorDepartedScreen, AScreenThatComesBackGetsItsWindowsBackIntoTheirZones) {
    unplugSecond();
    const auto gone = orchestrator().handleScreenConfigurationChange({screen()});
    // The screen really was dropped from the records here. What brings its windows back must
    // therefore have been kept apart from the pruned placements.
    ASSERT_EQ(gone.prunedScreenIDs, std::vector{secondKey});

    plugSecondBack();
    orchestrator().handleScreenConfigurationChange({screen(), second});

    EXPECT_EQ(sim.desktop.screenFrame(away), onSecond(secondZones[2]));
    EXPECT_EQ(sim.desktop.screenFrame(other), onSecond(secondZones[0]));
    EXPECT_EQ(held(away), (WindowAssignment{windowID(away), secondKey, secondZones[2].id}));
    EXPECT_EQ(held(other), (WindowAssignment{windowID(other), secondKey, secondZones[0].id}));
    EXPECT_EQ(sim.desktop.screenFrame(stay), stayFrame) << "the main screen's window stays";
    EXPECT_EQ(held(stay), (WindowAssignment{windowID(stay), screenKey(), mainZones[0].id}));
    EXPECT_EQ(countLines("INFO", "LayoutTransactionOrchestrator",
                         "layout.departed_screen_restored screen=Studio Display"),
              1u);
    // While the screen was away its windows could have been counted in the main screen's
    // workspace. No missing and no unexpected window means that the snapshot was brought in line
    // after they went home.
    const auto report = orchestrator().restorationHealthReport(screen());
    EXPECT_EQ(report.snapshotAssignmentMissingCount + report.snapshotAssignmentUnexpectedCount, 0)
        << "the main screen no longer counts the returned windows as its own";
}

// A window manager that answers the moves back only a while after they were asked: each window is judged
// once its answer has come, kept in its zone when it landed there. One its application put elsewhere at
// once (as a user's move would) is let go where it is, not written back again and again.
TEST_F(OrchestratorDepartedScreen, AScreenWhoseWindowManagerAnswersLateJudgesItsWindowsOnceAnswered) {
    unplugSecond();
    orchestrator().handleScreenConfigurationChange({screen()});
    sim.desktop.setFaults(away, {.writeDelay = 0.3});
    // The nudge is given with y pointing down while frames have y pointing up, so a nudge of 150
    // shows up as an offset of -150 in the frame checked below.
    sim.desktop.setFaults(other, {.writeDelay = 0.3, .nudgeAfterMove = platform::Point{0, 150}});
    plugSecondBack();

    orchestrator().handleScreenConfigurationChange({screen(), second});
    // Three seconds leave room for the late answers and for the judgement that follows them.
    // Judging at the moment of the request would find both windows still on the main screen.
    sim.queue.advance(3);

    EXPECT_EQ(sim.desktop.screenFrame(away), onSecond(secondZones[2]));
    EXPECT_EQ(held(away), (WindowAssignment{windowID(away), secondKey, secondZones[2].id}));
    EXPECT_FALSE(orchestrator().placements().pending(windowID(away))) << "home";
    EXPECT_EQ(sim.desktop.screenFrame(other), onSecond(secondZones[0]).offsetBy(0, -150)) << "elsewhere";
    EXPECT_EQ(held(other), std::nullopt);
    EXPECT_FALSE(orchestrator().placements().pending(windowID(other))) << "let go";
    // Counted after the window was let go. A retry within the next 15 seconds would raise the
    // count, even if it put the window back in the same place.
    const size_t writes = sim.desktop.writeCount(other);
    sim.queue.advance(15);
    EXPECT_EQ(sim.desktop.writeCount(other), writes) << "not written back where it left";
    EXPECT_EQ(
        countLines("INFO", "LayoutTransactionOrchestrator",
                   "layout.assignment_dropped reason=left_zone window=" + windowID(other).canonicalValue()),
        1u);
}

TEST_F(OrchestratorDepartedScreen, AfterAnUnplugEveryWindowTheRecordPlacesInAZoneIsInIt) {
    unplugSecond();  // the window manager put the two windows over the main screen's free zones

    orchestrator().handleScreenConfigurationChange({screen()});

    for (const WindowId w : {away, other, stay}) {
        const auto a = held(w);
        // A window the record has let go is free to lie anywhere, so it is passed over. The rule
        // is one-sided: whatever is recorded in a zone must have that zone's frame.
        if (!a) continue;
        ASSERT_EQ(a->screenID, screenKey());
        const auto zone = std::find_if(mainZones.begin(), mainZones.end(),
                                       [&](const Zone& z) { return z.id == a->zoneID; });
        ASSERT_NE(zone, mainZones.end());
        EXPECT_EQ(sim.desktop.screenFrame(w),
                  orchestrator().layoutEngine().snappedWindowRect(*zone, mainZones, screen()))
            << "recorded in " << a->zoneID;
    }
    EXPECT_EQ(held(stay), (WindowAssignment{windowID(stay), screenKey(), mainZones[0].id}));
}

TEST_F(OrchestratorDepartedScreen, WindowsLeftOffEveryScreenByAnUnplugAreMovedOntoTheNearestOne) {
    // The window manager leaves the gone screen's windows where they were.
    sim.desktop.removeScreen(secondId);
    // Unlike unplugSecond(), nothing moves the windows here: they stay at x of 1440 and beyond,
    // where no screen shows them any more.
    sim.settle();
    const Rect visible = screen().visibleFrame;

    orchestrator().handleScreenConfigurationChange({screen()});

    for (const WindowId w : {away, other}) {
        const Rect frame = sim.desktop.screenFrame(w);
        // A frame equal to its own intersection with the visible area lies wholly inside it, so a
        // window that shows only in part fails too.
        EXPECT_EQ(frame.intersection(visible), frame)
            << "still off the screens: " << platform::toString(frame);
        // The windows are brought into view without being given a zone, although the main screen
        // has free ones. Their places on the lost screen stay remembered, as the return below
        // shows.
        EXPECT_EQ(held(w), std::nullopt);
    }
    EXPECT_EQ(sim.desktop.screenFrame(stay), stayFrame);

    plugSecondBack();
    orchestrator().handleScreenConfigurationChange({screen(), second});
    EXPECT_EQ(sim.desktop.screenFrame(away), onSecond(secondZones[2]));
    EXPECT_EQ(sim.desktop.screenFrame(other), onSecond(secondZones[0]));
}

// Windows in no zone, which the window manager stacks on one place mostly off the screen left (as openbox
// does), come onto it apart from each other and from the windows already there.
TEST_F(OrchestratorDepartedScreen, WindowsInNoZoneStackedOffEveryScreenAreSetApartOnTheNearestOne) {
    const int32_t viewer = app("Viewer");
    const std::vector<WindowId> loose{window(viewer, Rect(1600, 300, 500, 400), "One"),
                                      window(viewer, Rect(2200, 200, 500, 400), "Two")};
    sim.desktop.removeScreen(secondId);
    // Both windows span 1400 to 1900, so only 40 points show on the 1440 wide main screen, and
    // they cover each other completely.
    for (const WindowId w : loose) sim.desktop.setScreenFrame(w, Rect(1400, 100, 500, 400));
    sim.settle();

    orchestrator().handleScreenConfigurationChange({screen()});

    const Rect visible = screen().visibleFrame;
    std::vector<WindowId> shown = loose;
    // The two zoned windows were left beyond the edge and need bringing in as well, so the check
    // for overlap runs over all five windows and not just the stacked pair.
    shown.insert(shown.end(), {away, other, stay});
    for (size_t i = 0; i < shown.size(); ++i) {
        const Rect a = sim.desktop.screenFrame(shown[i]);
        EXPECT_EQ(a.intersection(visible), a) << "off the screen left: " << platform::toString(a);
        for (size_t j = 0; j < i; ++j) {
            const Rect b = sim.desktop.screenFrame(shown[j]);
            // The top edge is maxY because y points up. A window hides another's title bar only
            // when both the left and the top edges are close, so one distance of 20 or more is
            // enough.
            EXPECT_FALSE(std::fabs(a.minX() - b.minX()) < 20 && std::fabs(a.maxY() - b.maxY()) < 20)
                << platform::toString(a) << " hides " << platform::toString(b);
        }
    }
}

TEST_F(OrchestratorDepartedScreen, AWindowClosedOrSnappedElsewhereWhileTheScreenWasAwayStaysOut) {
    unplugSecond();
    orchestrator().handleScreenConfigurationChange({screen()});
    // Closed while its screen is away, this window must not hold its old zone when the screen
    // returns; the last check expects no assignment there at all.
    sim.desktop.close(other);
    sim.settle();
    // A snap made in the meantime is the newer decision and outranks the remembered place, so the
    // return of the screen may not pull the window away.
    ASSERT_TRUE(orchestrator().snapWindow(element(away), mainZones[2], screen(),
                                          WindowManager::SnapAnimationStyle::instant));
    const Rect placedByUser = sim.desktop.screenFrame(away);

    plugSecondBack();
    orchestrator().handleScreenConfigurationChange({screen(), second});

    EXPECT_EQ(sim.desktop.screenFrame(away), placedByUser);
    EXPECT_EQ(held(away), (WindowAssignment{windowID(away), screenKey(), mainZones[2].id}));
    EXPECT_TRUE(orchestrator().placements().assignments(secondKey).empty());
}

TEST_F(OrchestratorDepartedScreen, AScreenBackBeforeItsAbsenceWasAcceptedStillGetsItsWindowsBack) {
    // The shorter list was only seen, not accepted: nothing was pruned.
    unplugSecond();
    // Only remembers which windows the missing screen held, without pruning it. The memory has to
    // be made at this point, because the next full change already lists both screens again and
    // shows no absence.
    orchestrator().rememberDepartedScreens({screen()});
    plugSecondBack();
    orchestrator().handleScreenConfigurationChange({screen(), second});

    EXPECT_EQ(sim.desktop.screenFrame(away), onSecond(secondZones[2]));
    EXPECT_EQ(sim.desktop.screenFrame(other), onSecond(secondZones[0]));
    EXPECT_EQ(sim.desktop.screenFrame(stay), stayFrame);
}

TEST_F(OrchestratorDepartedScreen, AScreenOnlyAnEarlierRunKnewIsNeverRestored) {
    // A stored layout of a display this run never wrote: its window numbers may now name other windows.
    const ScreenID earlier("display:00000000-0000-0000-0000-000000000009|Projector|9|space:0");
    store().ensureDefaultWorkspaces(earlier);
    // The snapshot names a window that does exist in this run, so trusting it would have an
    // effect: the main screen's window would be claimed for a display that it was never on.
    store().setWorkspaceSnapshot(secondZones, {{windowID(stay), earlier, secondZones[1].id}}, std::nullopt,
                                 std::nullopt, "workspace-1", earlier, second.visibleFrame);

    // The earlier display is in the store but missing from this list. It still does not count as
    // departed, since no placement was recorded on it during this run.
    orchestrator().rememberDepartedScreens({screen(), second});

    EXPECT_FALSE(orchestrator().placements().hasDeparted(earlier));
    EXPECT_TRUE(orchestrator().placements().departedScreens().empty());
}

namespace {

// ---- Where a departed screen's windows land ----

enum class DepartedLayout { preset, automaticTiling };
enum class Unplug { leavesThemWhereTheyWere, stacksThemOnOnePlace };

struct DepartureCase {
    DepartedLayout layout;
    Unplug unplug;
};

std::string departureCaseName(const ::testing::TestParamInfo<DepartureCase>& info) {
    // gtest accepts only letters, digits and underscores in such names, and each must be unique. A
    // stacked preset case becomes "PresetWindowsStacked".
    return std::string(info.param.layout == DepartedLayout::preset ? "Preset" : "AutomaticTiling") +
           (info.param.unplug == Unplug::leavesThemWhereTheyWere ? "WindowsLeftInPlace" : "WindowsStacked");
}

// Three windows in the zones of a screen to the right of the main one (three columns, or its automatic
// tiling), the main screen's own window in its left zone (or filling its tiling). The screen goes: as
// a window manager that leaves its windows where they were, or as one that stacks them all on one place
// of the main screen, as openbox does.
class DepartedScreenLanding : public OrchestratorWorkspaces,
                              public ::testing::WithParamInterface<DepartureCase> {
  protected:
    // Two windows whose top-left corners lie closer than a title bar hide one another's; one set apart
    // from another lands within a cascade step of where it would have been.
    static constexpr double kTitleBar = 20, kCascade = 50;

    DepartedScreenLanding() {
        sideId = sim.addScreen(Rect(1440, 0, 1280, 800), 0, "Studio Display");
        side = sim.desktop.screens().back();
        sideKey = orchestrator().screenID(side);
        const bool tiling = GetParam().layout == DepartedLayout::automaticTiling;
        // The mode is set for both screens before the first configuration change, so that even the
        // first pass runs in the mode under test.
        for (const auto& s : sim.desktop.screens()) LayoutStorage::setAutoTilingEnabled(tiling, s);
        // As at start: both screens seen.
        orchestrator().handleScreenConfigurationChange(sim.desktop.screens());
        own = window(app("Notes"), Rect(100, 100, 500, 400), "Own");
        const int32_t editor = app("Editor");
        // The windows start at x of 1500, 1850 and 2200, each 40 higher than the last, so no two
        // share a corner and all lie on the side screen, which ends at 2720.
        for (int i = 0; i < 3; ++i)
            departing.push_back(window(editor, Rect(1500 + 350 * i, 100 + 40 * i, 300, 300), "Doc"));
        if (tiling) {
            // Tiling assigns the zones by itself and needs its passes to do so; in the preset case
            // the windows are snapped by hand, one to each column.
            passes(4);
        } else {
            const auto mainZones = LayoutEngine::zones(Preset::threeColumns, screen());
            const auto sideZones = LayoutEngine::zones(Preset::threeColumns, side);
            orchestrator().layoutEngine().save(mainZones, screen());
            orchestrator().layoutEngine().save(sideZones, side);
            EXPECT_TRUE(orchestrator().snapWindow(element(own), mainZones[0], screen(),
                                                  WindowManager::SnapAnimationStyle::instant));
            for (size_t i = 0; i < departing.size(); ++i)
                EXPECT_TRUE(orchestrator().snapWindow(element(departing[i]), sideZones[i], side,
                                                      WindowManager::SnapAnimationStyle::instant));
        }
        for (const WindowId w : departing) {
            const auto held = orchestrator().placements().assignment(windowID(w), sideKey);
            EXPECT_TRUE(held) << "in a zone of the side screen";
            // An empty entry is stored when a window has no zone, so the list stays in step with
            // `departing` and can be read by the same index.
            homeZones.push_back(held ? zoneRect(*held) : std::nullopt);
            homeFrames.push_back(sim.desktop.screenFrame(w));
        }
        ownFrame = sim.desktop.screenFrame(own);
    }

    // Where the zone holding a window lies on its screen (its id may change with its layout's name).
    std::optional<Rect> zoneRect(const WindowAssignment& held) {
        // Empty when the screen is not connected or no longer offers the zone, which makes a stale
        // assignment show up as a mismatch instead of as an old place.
        const auto holder = orchestrator().screen(held.screenID);
        if (!holder) return std::nullopt;
        for (const auto& zone : orchestrator().layoutEngine().zones(*holder)) {
            if (zone.id == held.zoneID) return zone.rect;
        }
        return std::nullopt;
    }

    // The program's passes as it runs them: every screen converges (or is reconciled) in turn.
    void passes(double seconds) {
        // One round stands for one second, so passes(4) runs four rounds. The clock moves only
        // after every screen had its turn, so a late answer is still outstanding when the first
        // round looks at the screens.
        for (double t = 0; t < seconds; t += 1) {
            for (const auto& s : sim.desktop.screens()) {
                if (GetParam().layout == DepartedLayout::automaticTiling) {
                    orchestrator().convergeTreeLayout(s, {}, Scope::arrivalsAndDepartures);
                } else {
                    orchestrator().reconcileState(s);
                }
            }
            sim.settle();
            sim.queue.advance(1);
        }
    }

    void unplug() {
        sim.desktop.removeScreen(sideId);
        if (GetParam().unplug == Unplug::stacksThemOnOnePlace) {
            // All three get the very same frame, with the right edge at 1040 + 400 = 1440, so they
            // must be set apart while already touching the edge of the screen.
            for (const WindowId w : departing) sim.desktop.setScreenFrame(w, Rect(1040, 100, 400, 600));
        }
        sim.settle();
        orchestrator().handleScreenConfigurationChange({screen()});
        sim.settle();
    }

    void plugBack() {
        sideId = sim.desktop.addScreen(side, "00000000-0000-0000-0000-000000000002");
        sim.settle();
        // The saved screen is passed with the same identifier as at first, so its key matches the
        // one the departed windows were remembered under.
        orchestrator().handleScreenConfigurationChange({screen(), side});
        sim.settle();
    }

    // No window's top-left corner within a title bar of another's: each title bar shows.
    void expectApart(const std::vector<WindowId>& windows) {
        for (size_t i = 0; i < windows.size(); ++i) {
            const Rect a = sim.desktop.screenFrame(windows[i]);
            // Each pair is compared once, since `j` stays below `i`; a window is thus never
            // compared with itself.
            for (size_t j = 0; j < i; ++j) {
                const Rect b = sim.desktop.screenFrame(windows[j]);
                EXPECT_FALSE(std::fabs(a.minX() - b.minX()) < kTitleBar &&
                             std::fabs(a.maxY() - b.maxY()) < kTitleBar)
                    << platform::toString(a) << " hides " << platform::toString(b);
            }
        }
    }

    // Each departed window back where it was on the side screen, in a zone of the same place there.
    void expectEachBackInItsZone() {
        for (size_t i = 0; i < departing.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(sim.desktop.screenFrame(departing[i]), homeFrames[i]);
            const auto held = orchestrator().placements().assignment(windowID(departing[i]));
            // The fatal check guards the dereference after it. It ends this helper only, so the
            // windows after a failing one are not looked at while the calling test runs on.
            ASSERT_TRUE(held && held->screenID == sideKey) << "not in a zone of the side screen";
            // Compares the place of the zone and not its id, which may be another one after the
            // layout was rebuilt.
            EXPECT_EQ(zoneRect(*held), homeZones[i]);
        }
    }

    // The place on the main screen where `frame` was on the side screen, its top-left corner scaled.
    platform::Point scaledCorner(const Rect& frame) const {
        const Rect from = side.visibleFrame, to = screen().visibleFrame;
        // Only the position is scaled, not the size. With visible widths of 1280 and 1440, a
        // corner 640 from the left edge belongs 640 * 1440 / 1280 = 720 from it on the main
        // screen.
        return {to.minX() + (frame.minX() - from.minX()) * to.width() / from.width(),
                to.minY() + (frame.maxY() - from.minY()) * to.height() / from.height()};
    }

    ScreenId sideId;
    platform::Screen side;
    ScreenID sideKey;
    WindowId own{};
    std::vector<WindowId> departing;
    // Runs parallel to `departing`, as does the list of frames after it: entry i of each belongs
    // to window i. Both are filled once, before any screen is removed.
    std::vector<std::optional<Rect>> homeZones;
    std::vector<Rect> homeFrames;
    Rect ownFrame;
    using Scope = LayoutTransactionOrchestrator::TreeConvergenceScope;
};

TEST_P(DepartedScreenLanding, EachWindowLandsApartFromWhereItWasAndGoesBackIntoItsZone) {
    unplug();

    const Rect visible = screen().visibleFrame;
    std::vector<WindowId> shown = departing;
    shown.push_back(own);
    for (const WindowId w : shown) {
        const Rect frame = sim.desktop.screenFrame(w);
        EXPECT_EQ(frame.intersection(visible), frame) << "off the screen left: " << platform::toString(frame);
    }
    expectApart(shown);
    for (size_t i = 0; i < departing.size(); ++i) {
        // Where it was on the screen that left, give or take the one step that sets it apart.
        const Rect frame = sim.desktop.screenFrame(departing[i]);
        const auto corner = scaledCorner(homeFrames[i]);
        // The target is where the window was on its own screen, in both kinds of unplug. In the
        // stacked cases the frame set by the window manager must therefore not be what decides.
        EXPECT_NEAR(frame.minX(), corner.x, kCascade) << "window " << i << " " << platform::toString(frame);
        EXPECT_NEAR(frame.maxY(), corner.y, kCascade) << "window " << i << " " << platform::toString(frame);
    }
    EXPECT_EQ(sim.desktop.screenFrame(own), ownFrame);

    // Six rounds with the main screen alone give its layout every chance to take the guests in.
    // Their way home has to survive that, and the window that belongs there must come through
    // unmoved.
    passes(6);
    plugBack();
    passes(4);

    expectEachBackInItsZone();
    EXPECT_EQ(sim.desktop.screenFrame(own), ownFrame);
}

// The main screen had no window of its own, and the window manager answers the moves back late: when
// the side screen returns, the main screen finds its zones empty while the windows going home still show
// on it. It does not take them back from the screen they returned to.
TEST_P(DepartedScreenLanding, AScreenLeftWithoutWindowsDoesNotTakeBackThoseOnTheirWayHome) {
    // With its only window closed, the main screen's zones are free for the guests while the side
    // screen is away, which sets up the pull between the two screens when it returns.
    sim.desktop.close(own);
    sim.settle();
    unplug();
    passes(6);
    // Half a second is less than the one second each round advances, so the moves home land by the
    // end of the first round, after the main screen has been looked at.
    for (const WindowId w : departing) sim.desktop.setFaults(w, {.writeDelay = 0.5});

    plugBack();
    passes(4);

    expectEachBackInItsZone();
}

// Every layout is paired with every kind of unplug, so both tests run four times. A new value in
// either enum is not covered until its pairs are added here and departureCaseName can tell them
// apart.
INSTANTIATE_TEST_SUITE_P(
    Departures, DepartedScreenLanding,
    ::testing::Values(DepartureCase{DepartedLayout::preset, Unplug::leavesThemWhereTheyWere},
                      DepartureCase{DepartedLayout::preset, Unplug::stacksThemOnOnePlace},
                      DepartureCase{DepartedLayout::automaticTiling, Unplug::leavesThemWhereTheyWere},
                      DepartureCase{DepartedLayout::automaticTiling, Unplug::stacksThemOnOnePlace}),
    departureCaseName);

}  // namespace
