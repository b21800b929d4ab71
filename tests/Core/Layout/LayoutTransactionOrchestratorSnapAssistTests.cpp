// Snap assist on the simulated desktop: the slots, empty states and reasons the panel shows, and placing
// a visible or a minimised window, with the waits of the latter in virtual time.
#include <gtest/gtest.h>

#include "Core/Layout/LayoutTransactionOrchestratorFixture.hpp"
#include "Services/Persistence/FloatStore.hpp"

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;

namespace {

using Zone = LayoutEngine::Zone;
using Snapshot = LayoutTransactionOrchestrator::VisibleWindowSnapshot;
using Slot = LayoutTransactionOrchestrator::SnapAssistDisplaySlot;
using Candidate = LayoutTransactionOrchestrator::SnapAssistCandidate;
using Docked = LayoutTransactionOrchestrator::SnapAssistDockedCandidate;
using EmptyReason = SnapAssistPlanner::EmptyReason;
using Style = WindowResizeCommand::AnimationStyle;

// Three columns; the visible windows, the minimised ones, the exclusion list, element lookup and
// snaps are the test's own.
class OrchestratorSnapAssist : public OrchestratorTest {
  protected:
    // The handlers capture the fixture and read its members when they are called. A test can
    // therefore change `visible`, `snapSucceeds` or the other switches at any point, and the next
    // call sees the new value.
    OrchestratorSnapAssist() {
        editor = app("Editor");
        dependencies.visibleWindowSnapshotsProvider = [this](const platform::Screen&, const ScreenID&) {
            return visible;
        };
        dependencies.minimizedWindowsProvider = [this] { return minimized; };
        dependencies.blacklistedBundleIdentifiersProvider = [this] { return excludedBundles; };
        // An id that was not registered through known() resolves to nothing, which is how tests
        // present a window that has gone.
        dependencies.resolveWindowElementHandler = [this](const WindowID& id, const platform::Screen&) {
            auto it = elements.find(id);
            return it == elements.end() ? std::nullopt : std::optional(it->second);
        };
        dependencies.snapWindowHandler = [this](const platform::AXElement& element, const Rect& rect,
                                                Style style) {
            // Recorded before the outcome is decided, so refused snaps are in the list too. Tests
            // that count snaps after a refusal clear the list first.
            snaps.push_back({element, rect, style, sim.queue.uptime()});
            // Without a landing offset a snap reports success while the simulated window stays
            // where it was. With one, the window moves to the target shifted sideways, and its
            // element must come from known(), because `windows.at` throws for an unknown id.
            if (snapSucceeds && landingOffset) {
                sim.desktop.setScreenFrame(windows.at(WindowID::resolve(element)),
                                           rect.offsetBy(*landingOffset, 0));
            }
            return snapSucceeds;
        };
        dependencies.windowMinimizedToggler = [this](const platform::AXElement&, bool minimize) {
            // Records the direction asked for: false takes the window out of the Dock, true puts
            // it back. The `minimized` list is not updated, so a test that needs it changed must
            // do so itself.
            toggles.push_back(minimize);
            return toggleSucceeds;
        };
        dependencies.windowVisibilityChecker = [this](const platform::AXElement&) {
            checks.push_back(sim.queue.uptime());
            // The current check is already in the list when it is compared. With unusableChecks =
            // 3 the first three checks fail and the fourth passes, since 4 > 3; with 0 the first
            // one passes.
            return static_cast<int>(checks.size()) > unusableChecks;
        };
        // The same zones are kept here and saved in the engine, so the ids in `zones` are ids that
        // the orchestrator knows.
        zones = LayoutEngine::zones(LayoutEngine::LayoutPreset::threeColumns, screen());
        orchestrator().layoutEngine().save(zones, screen());
    }

    // A window of the Editor that the element lookup knows.
    WindowID known(const std::string& title, Rect frame = Rect(0, 0, 400, 300)) {
        // `w` is the simulated desktop's handle and windowID(w) the identity the orchestrator
        // works with. Both maps use the identity as key: one serves the element lookup, the other
        // lets a snap move the real simulated window.
        const WindowId w = window(editor, frame, title);
        elements.emplace(windowID(w), element(w));
        windows.emplace(windowID(w), w);
        return windowID(w);
    }
    // Records a placement directly, with no snap and no write to the workspace, so it can set up a
    // taken zone without leaving traces in `snaps`.
    void assign(const WindowID& id, const Zone& zone) {
        orchestrator().placements().place({id, screenKey(), zone.id}, WindowPlacementRecord::Placer::program);
    }
    // Asks the engine for the rectangle, so expectations follow its spacing rules and do not
    // repeat them as numbers.
    Rect target(const Zone& zone) {
        return orchestrator().layoutEngine().snappedWindowRect(zone, zones, screen());
    }

    struct SnapCall {
        platform::AXElement element;
        Rect rect;
        Style style;
        // Virtual time of the call, which lets tests check the length of the waits to a fraction
        // of a millisecond.
        double at;
    };
    int32_t editor = 0;
    std::vector<Zone> zones;
    std::vector<Snapshot> visible;
    std::vector<Orchestrator::MinimizedWindow> minimized;
    std::map<WindowID, platform::AXElement> elements;
    std::map<WindowID, WindowId> windows;
    std::vector<SnapCall> snaps;
    std::vector<bool> toggles;
    std::vector<double> checks;
    std::set<std::string> excludedBundles{"com.excluded"};
    bool snapSucceeds = true;
    // Where a successful snap leaves the window, horizontally from its target; none: it stays put.
    std::optional<double> landingOffset;
    bool toggleSucceeds = true;
    // How many visibility checks fail before the first one that passes.
    int unusableChecks = 0;
};

TEST_F(OrchestratorSnapAssist, AScreenWithEveryZoneTakenOffersNothing) {
    const WindowID a = known("A");
    visible = {{a, Rect(0, 0, 400, 300), "com.example.Editor"}};
    for (size_t i = 0; i < zones.size(); ++i)
        assign(WindowID::cgWindowID(static_cast<uint32_t>(i + 1)), zones[i]);
    // The window is listed as minimised as well as visible, so both kinds of candidate have
    // something to offer. The empty result below is due to the lack of a free zone alone.
    minimized = {{element(windows.at(a)), editor}};

    EXPECT_TRUE(orchestrator().snapAssistDisplaySlots(screen()).empty());
    EXPECT_TRUE(orchestrator().snapAssistEmptyZoneDisplaySlots(screen()).empty());
    // A reason explains why free zones have nothing to show. With no free zone there is nothing to
    // explain, so it is absent.
    EXPECT_EQ(orchestrator().snapAssistEmptyReason(screen()), std::nullopt);
    // Three queries ran above, yet the line appears once in total. It shows eligible=1 beside
    // slots=0: the window passed the filters and then found no zone.
    EXPECT_EQ(countLines("DEBUG", "LayoutTransactionOrchestrator",
                         "layout.snap_assist_funnel screen=Built-in Display zones=3 assignments=3 eligible=1 "
                         "slots=0 docked=0"),
              1u);
}

TEST_F(OrchestratorSnapAssist, FreeZonesWithNothingToOfferGiveEmptySlotsAndTheReason) {
    const WindowID placed = known("Placed");
    assign(placed, zones[1]);
    // The middle zone is taken, so the expected slots are the outer two, in zone order and without
    // candidates.
    const std::vector<Slot> emptySlots{{zones[0].id, zones[0].title, {}, {}},
                                       {zones[2].id, zones[2].title, {}, {}}};

    // The two queries differ here: the first returns nothing when no window can be offered, while
    // the second still lists the free zones so that the panel can draw them.
    EXPECT_TRUE(orchestrator().snapAssistDisplaySlots(screen()).empty());
    EXPECT_EQ(orchestrator().snapAssistEmptyZoneDisplaySlots(screen()), emptySlots);
    EXPECT_EQ(orchestrator().snapAssistEmptyReason(screen()), EmptyReason::noWindowAvailable);

    // One visible window that already has a zone changes the reason, although there is still
    // nothing to offer. The reason separates "no windows" from "windows, but all placed".
    visible = {{placed, Rect(0, 0, 400, 300), "com.example.Editor"}};
    EXPECT_TRUE(orchestrator().snapAssistDisplaySlots(screen()).empty());
    EXPECT_EQ(orchestrator().snapAssistEmptyReason(screen()), EmptyReason::allVisibleWindowsPlaced);

    const WindowID docked = known("Docked");
    // A single minimised window is enough to bring the slots back. Both free zones then offer it,
    // with an empty list of visible candidates.
    minimized = {{elements.at(docked), editor}};
    const auto slots = orchestrator().snapAssistDisplaySlots(screen());
    ASSERT_EQ(slots.size(), 2u);
    for (const auto& slot : slots) {
        EXPECT_TRUE(slot.candidates.empty());
        EXPECT_EQ(slot.dockedCandidates,
                  (std::vector<Docked>{{docked, editor, "com.example.Editor", "Editor", "Docked", true}}));
    }
    EXPECT_EQ(orchestrator().snapAssistEmptyReason(screen()), EmptyReason::allVisibleWindowsPlaced)
        << "minimised windows play no part in the reason";
}

TEST_F(OrchestratorSnapAssist, EveryFreeZoneOffersTheEligibleUnassignedWindowsInSnapshotOrder) {
    const WindowID first = known("  Report"), second = known("   "), third = known("Notes");
    const WindowID narrow = known("Narrow"), excluded = known("Excluded"), floating = known("Floating");
    const WindowID held = known("Held");
    // No such window is open and no running application has its bundle identifier. It is still
    // offered, with the identifier standing in for the application name and an empty title.
    const WindowID unknownApp = WindowID::cgWindowID(4242);
    FloatStore::shared().setFloating(true, floating, screenKey());
    assign(held, zones[1]);
    // Eight windows, four of them offered. The others drop out for their width of 179 points, the
    // exclusion list, floating on this screen, or already holding a zone. The last entry shows
    // that a height of 120 points is still enough.
    visible = {{first, Rect(0, 0, 400, 300), "com.example.Editor"},
               {narrow, Rect(0, 0, 179, 600), "com.example.Editor"},
               {second, Rect(0, 0, 400, 300), "com.example.Editor"},
               {excluded, Rect(0, 0, 400, 300), "com.excluded"},
               {floating, Rect(0, 0, 400, 300), "com.example.Editor"},
               {held, Rect(0, 0, 400, 300), "com.example.Editor"},
               {unknownApp, Rect(0, 0, 400, 300), "org.nobody.Tool"},
               {third, Rect(0, 0, 400, 120), std::nullopt}};

    const auto slots = orchestrator().snapAssistDisplaySlots(screen());

    // A title keeps its leading spaces, but one made of spaces alone becomes empty. The last
    // window belongs to the Editor, yet its application name is empty: the name comes from the
    // bundle identifier in the snapshot, which is missing there.
    const std::vector<Candidate> offered{{first, "Editor", "  Report", "com.example.Editor"},
                                         {second, "Editor", "", "com.example.Editor"},
                                         {unknownApp, "org.nobody.Tool", "", "org.nobody.Tool"},
                                         {third, "", "Notes", std::nullopt}};
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].zoneID, zones[0].id);
    EXPECT_EQ(slots[0].zoneTitle, zones[0].title);
    EXPECT_EQ(slots[1].zoneID, zones[2].id);
    for (const auto& slot : slots) {
        EXPECT_EQ(slot.candidates, offered);
        EXPECT_TRUE(slot.dockedCandidates.empty());
    }
}

TEST_F(OrchestratorSnapAssist, MinimisedWindowsAreOfferedUnlessAssignedHereFloatingHereOrExcluded) {
    const WindowID offered = known("Offered"), elsewhere = known("Elsewhere"), here = known("Here");
    const WindowID floating = known("Floating");
    const int32_t excludedApp = app("Blocked");
    const WindowId blocked = window(excludedApp, Rect(0, 0, 400, 300), "Blocked");
    // Replaces the fixture's default list. The match is on the bundle identifier of the
    // application that the minimised entry names.
    excludedBundles = {"com.example.Blocked"};
    assign(here, zones[1]);
    orchestrator().placements().place({elsewhere, ScreenID("Projector|2|0x0|800x600"), "zone-left"},
                                      WindowPlacementRecord::Placer::program);
    FloatStore::shared().setFloating(true, floating, screenKey());
    // Six entries that yield two candidates: the first is listed twice and offered once, while the
    // assigned, the floating and the excluded windows fall out. The order of first appearance is
    // kept.
    minimized = {{elements.at(offered), editor},   {elements.at(offered), editor},
                 {elements.at(here), editor},      {elements.at(floating), editor},
                 {elements.at(elsewhere), editor}, {element(blocked), excludedApp}};

    const auto slots = orchestrator().snapAssistDisplaySlots(screen());

    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].dockedCandidates,
              (std::vector<Docked>{{offered, editor, "com.example.Editor", "Editor", "Offered", true},
                                   {elsewhere, editor, "com.example.Editor", "Editor", "Elsewhere", true}}))
        << "one identity once, the first element's; another screen's assignment does not count";
    EXPECT_EQ(slots[1].dockedCandidates, slots[0].dockedCandidates);
}

TEST_F(OrchestratorSnapAssist, AssigningAVisibleWindowSnapsRecordsAndWritesTheWorkspace) {
    const WindowID a = known("A");
    // Floating is set first so that the test can show both halves of the rule: a refusal leaves
    // the flag alone, and a successful placement clears it.
    FloatStore::shared().setFloating(true, a, screenKey());

    // Each refusal says why in the log.
    const WindowID gone = WindowID::cgWindowID(31337);
    EXPECT_FALSE(orchestrator().assignWindow(a, "no-such-zone", screen()));
    EXPECT_FALSE(orchestrator().assignWindow(gone, zones[1].id, screen()));
    // The snap is tried before anything is recorded. When it is refused, the window must end up
    // with no assignment and still floating, as the next checks show.
    snapSucceeds = false;
    EXPECT_FALSE(orchestrator().assignWindow(a, zones[1].id, screen()));
    EXPECT_TRUE(orchestrator().placements().assignments(screenKey()).empty());
    EXPECT_TRUE(FloatStore::shared().contains(a, screenKey()));
    EXPECT_EQ(countLines("INFO", "LayoutTransactionOrchestrator", "layout.snap_assist_placed"), 0u);
    // Each event name goes with the window and zone of the matching refusal above, and must appear
    // exactly once for that combination.
    for (const auto& [event, id, zone] :
         {std::tuple{"unknown_zone", a, std::string("no-such-zone")}, std::tuple{"gone", gone, zones[1].id},
          std::tuple{"snap_failed", a, zones[1].id}}) {
        EXPECT_EQ(countLines("WARN", "LayoutTransactionOrchestrator",
                             std::string("layout.snap_assist_") + event +
                                 " screen=Built-in Display window=" + id.canonicalValue() + " zone=" + zone),
                  1u)
            << event;
    }

    snapSucceeds = true;
    // Drops the refused snap recorded above, so that the count below covers the successful
    // placement alone.
    snaps.clear();
    EXPECT_TRUE(orchestrator().assignWindow(a, zones[1].id, screen()));

    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].rect, target(zones[1]));
    EXPECT_EQ(snaps[0].style, Style::instant);
    EXPECT_EQ(orchestrator().placements().assignments(screenKey()),
              (std::vector<WindowAssignment>{{a, screenKey(), zones[1].id}}));
    EXPECT_FALSE(FloatStore::shared().contains(a, screenKey()));
    // The placement also reaches the stored workspace, without a separate call to persist it.
    // Otherwise the snapshot would lack the new window.
    const auto active = orchestrator().screenSessionStore().activeWorkspace(screenKey());
    ASSERT_TRUE(active && active->snapshot);
    EXPECT_EQ(active->snapshot->assignments.size(), 1u);
    EXPECT_EQ(countLines("INFO", "LayoutTransactionOrchestrator",
                         "layout.snap_assist_placed screen=Built-in Display window=" + a.canonicalValue() +
                             " zone=" + zones[1].id),
              1u);
}

// The default columns lay out the three-column preset under ids of their own; the workspace names that
// preset once it has stored them. A reconcile between the offer and the click (an application coming to
// the front starts one) stores the preset's zones: the offered zone is found under its new id.
TEST_F(OrchestratorSnapAssist, AnOfferStillPlacesItsWindowAfterTheScreenIsReconciled) {
    const auto columns = LayoutEngine::defaultZonesForScreen(screen());
    orchestrator().layoutEngine().save(columns, screen());
    // Opened at its zone's target rectangle, so the placement and the real frame agree when the
    // state is persisted and later reconciled.
    const WindowID snapped = known("Snapped", target(columns[0]));
    const WindowID offered = known("Offered", Rect(600, 300, 300, 200));
    assign(snapped, columns[0]);
    // Stores the default columns, after which the workspace names the preset. The reconcile below
    // relies on that to swap in the preset's zones.
    orchestrator().persistActiveWorkspaceState(screen(), screenKey());
    visible = {{snapped, target(columns[0]), "com.example.Editor"},
               {offered, Rect(600, 300, 300, 200), "com.example.Editor"}};
    const auto slots = orchestrator().snapAssistDisplaySlots(screen());
    ASSERT_EQ(slots.size(), 2u);
    // Pins the old id in the offer. `slots` keeps it across the reconcile, just as an open panel
    // would.
    ASSERT_EQ(slots[0].zoneID, columns[1].id);
    ASSERT_EQ(slots[0].candidates.size(), 1u);
    ASSERT_EQ(slots[0].candidates[0].windowID, offered);

    orchestrator().reconcileState(screen());

    const auto preset = LayoutEngine::zones(LayoutEngine::LayoutPreset::threeColumns, screen());
    EXPECT_EQ(orchestrator().layoutEngine().zones(screen()), preset);
    // The existing assignment follows its column to the new id: what was held in columns[0] is now
    // held in preset[0].
    EXPECT_EQ(orchestrator().placements().assignment(snapped, screenKey()),
              (WindowAssignment{snapped, screenKey(), preset[0].id}));
    snaps.clear();
    // Passes the id from before the reconcile, which the saved zones no longer contain. It must
    // lead to preset[1], the zone in the same place, and the record must carry the new id, as
    // checked below.
    EXPECT_TRUE(orchestrator().assignWindow(offered, slots[0].zoneID, screen()));
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].rect, target(preset[1]));
    EXPECT_EQ(orchestrator().placements().assignment(offered, screenKey()),
              (WindowAssignment{offered, screenKey(), preset[1].id}));
}

// Placing a minimised window spans several waits: unminimise, check until the window is usable,
// snap, then verify the frame. The call returns before that is finished, so tests advance the
// virtual clock and read the outcome from `result`.
class OrchestratorDockedPlacement : public OrchestratorSnapAssist {
  protected:
    // Starts placing `id` into the middle column; the result lands in `result`.
    void place(const WindowID& id, const std::optional<platform::Task>& task = std::nullopt) {
        // Taken before the call, because the first visibility check and, for a restored window,
        // the snap run without any wait.
        start = sim.queue.uptime();
        orchestrator().placeDockedWindow(
            id, zones[1].id, screen(), [this](bool placed) { result = placed; }, task);
    }
    std::optional<WindowAssignment> assigned(const WindowID& id) {
        return orchestrator().placements().assignment(id, screenKey());
    }
    std::string lineTail(const WindowID& id) {
        return "screen=Built-in Display window=" + id.canonicalValue() + " zone=" + zones[1].id;
    }

    double start = 0;
    // Empty until the callback runs, so "not decided yet" can be told apart from a reported
    // failure, which is false.
    std::optional<bool> result;
};

TEST_F(OrchestratorDockedPlacement, AWindowUsableAfterThreePausesIsSnappedThenVerifiedAndRecorded) {
    const WindowID id = known("Docked");
    minimized = {{elements.at(id), editor}};
    // Checks run 150 ms apart, starting at 0. Three failures put the passing fourth check at 3 ×
    // 0.15 = 0.45 s, and the snap follows at that same moment.
    unusableChecks = 3;
    landingOffset = 2;

    place(id);
    EXPECT_EQ(toggles, std::vector{false});
    EXPECT_FALSE(result) << "nothing is decided before the window shows";
    // Stops at 0.58 s, just short of the frame check due at 0.45 + 0.14 = 0.59 s. The next step,
    // to 0.60 s, passes it.
    sim.queue.advance(0.45 + 0.13);
    EXPECT_FALSE(result) << "the first frame check comes 140 ms after the snap";
    sim.queue.advance(0.02);

    ASSERT_EQ(result, true);
    ASSERT_EQ(checks.size(), 4u);
    ASSERT_EQ(snaps.size(), 1u) << "within 2 points at the first check: no re-snap";
    EXPECT_NEAR(snaps[0].at - start, 0.45, 1e-6);
    EXPECT_EQ(assigned(id), (WindowAssignment{id, screenKey(), zones[1].id}));
    EXPECT_EQ(countLines("INFO", "LayoutTransactionOrchestrator",
                         "layout.snap_assist_docked_placed " + lineTail(id)),
              1u);
}

TEST_F(OrchestratorDockedPlacement, AWindowThatNeverShowsGoesBackToTheDockAfterNineChecks) {
    const WindowID id = known("Docked");
    minimized = {{elements.at(id), editor}};
    // Far more than the number of checks made, so none of them passes.
    unusableChecks = 100;

    place(id);
    sim.queue.advance(5);

    EXPECT_EQ(result, false);
    ASSERT_EQ(checks.size(), 9u);
    // Nine checks have eight pauses between them: 8 × 0.15 = 1.2 s.
    EXPECT_NEAR(checks.back() - start, 1.2, 1e-6);
    // The window is taken out of the Dock and, after the last failed check, put back, so giving up
    // leaves it as it was found. No snap is tried and nothing is assigned.
    EXPECT_EQ(toggles, (std::vector{false, true}));
    EXPECT_TRUE(snaps.empty());
    EXPECT_FALSE(assigned(id));
    EXPECT_EQ(countLines("WARN", "LayoutTransactionOrchestrator",
                         "layout.snap_assist_docked_not_visible " + lineTail(id) + " restoredMinimized=true"),
              1u);
}

TEST_F(OrchestratorDockedPlacement, AWindowThatStaysOffIsSnappedAgainFourTimesAndRecordedAnyway) {
    const WindowID id = known("Docked");
    minimized = {{elements.at(id), editor}};
    // One point beyond the accepted 2, and the same after every snap, so repeating the snap cannot
    // bring the window closer.
    landingOffset = 3;

    place(id);
    sim.queue.advance(2);

    EXPECT_EQ(result, true);
    ASSERT_EQ(snaps.size(), 5u) << "the snap and four re-snaps";
    // The first snap happens at once, since the first visibility check passes. The re-snaps follow
    // at 0.14, 0.28, 0.42 and 0.56 s. After the last one the placement is accepted although the
    // window is still 3 points off.
    for (size_t i = 1; i < snaps.size(); ++i) EXPECT_NEAR(snaps[i].at - start, 0.14 * double(i), 1e-6);
    EXPECT_EQ(assigned(id), (WindowAssignment{id, screenKey(), zones[1].id}));
}

TEST_F(OrchestratorDockedPlacement, AWindowAlreadyRestoredIsPlacedWithoutUnminimisingOrWaiting) {
    // Known to the element lookup but absent from `minimized`: the user may have restored it
    // between the offer and the click. It is found through the lookup and snapped at once.
    const WindowID id = known("Restored");
    landingOffset = 0;

    place(id);
    // Exactly the delay of the first frame check. The window landed on its target, so that check
    // settles the result.
    sim.queue.advance(0.14);

    EXPECT_EQ(result, true);
    EXPECT_TRUE(toggles.empty());
    EXPECT_TRUE(checks.empty());
    ASSERT_FALSE(snaps.empty());
    EXPECT_NEAR(snaps[0].at - start, 0, 1e-9);
}

TEST_F(OrchestratorDockedPlacement, FailuresBeforeThePlacementAreReportedAndLogged) {
    struct Case {
        const char* name;
        std::function<void(WindowID&, std::string&)> setup;
        std::string line;
        std::vector<bool> toggles;
    };
    // The expected toggles show how far each attempt got. The first two fail before the window is
    // touched. The other two stop after the request to unminimise, and a refused snap does not
    // send the window back to the Dock.
    const std::vector<Case> cases{
        {"unknown zone", [](WindowID&, std::string& zone) { zone = "no-such-zone"; }, "unknown_zone", {}},
        {"neither minimised nor visible",
         [this](WindowID& id, std::string&) {
             minimized.clear();
             elements.erase(id);
         },
         "gone",
         {}},
        {"unminimising refused", [this](WindowID&, std::string&) { toggleSucceeds = false; },
         "unminimize_failed", std::vector{false}},
        {"snap refused", [this](WindowID&, std::string&) { snapSucceeds = false; }, "snap_failed",
         std::vector{false}},
    };
    const WindowID docked = known("Docked");
    for (const auto& c : cases) {
        WindowID id = docked;
        std::string zone = zones[1].id;
        // Puts back the element that the "neither minimised nor visible" case erased; otherwise
        // `elements.at` in the next line would throw in the cases after it. For an element still
        // present, emplace changes nothing.
        elements.emplace(docked, element(windows.at(docked)));
        minimized = {{elements.at(docked), editor}};
        toggles.clear();
        // All switches are reset before the setup runs, because a setup turns one of them off and
        // the next case must not inherit that.
        toggleSucceeds = snapSucceeds = true;
        result.reset();
        c.setup(id, zone);

        // Called directly and not through place(), which is tied to the middle column, while a
        // case here may change the zone.
        orchestrator().placeDockedWindow(id, zone, screen(), [this](bool placed) { result = placed; });
        sim.queue.advance(2);

        EXPECT_EQ(result, false) << c.name;
        EXPECT_EQ(toggles, c.toggles) << c.name;
        EXPECT_FALSE(assigned(id)) << c.name;
        EXPECT_EQ(countLines("WARN", "LayoutTransactionOrchestrator",
                             "layout.snap_assist_docked_" + c.line +
                                 " screen=Built-in Display window=" + id.canonicalValue() + " zone=" + zone),
                  1u)
            << c.name;
    }
}

TEST_F(OrchestratorDockedPlacement, PausesOfACancelledTaskTakeNoTimeAndTheChecksGoOn) {
    const WindowID id = known("Docked");
    minimized = {{elements.at(id), editor}};
    unusableChecks = 100;
    // Serves just to obtain a task that can be cancelled; its 60 seconds are not waited for.
    const auto task = platform::Task::sleep(sim.queue, 60, [](platform::Task) {});
    task.cancel();

    place(id, task);
    sim.queue.runUntilIdle();

    // Failure comes from the nine checks and not from the cancellation itself. The pauses between
    // them shrink to nothing, so the clock stands still where an active task would need 1.2 s.
    EXPECT_EQ(result, false);
    EXPECT_EQ(checks.size(), 9u);
    EXPECT_NEAR(sim.queue.uptime() - start, 0, 1e-9);
}

TEST_F(OrchestratorDockedPlacement, NothingIsReportedOnceTheOrchestratorIsGone) {
    const WindowID id = known("Docked");
    minimized = {{elements.at(id), editor}};
    unusableChecks = 2;
    // An orchestrator of the test's own, so that it can be destroyed in the middle of a placement.
    // It gets a copy of the same handlers, which still record into this fixture.
    auto owned = std::make_shared<Orchestrator>(dependencies);
    owned->placeDockedWindow(id, zones[1].id, screen(), [this](bool placed) { result = placed; });

    // Released while the pause after the first check is pending. Were that wait to keep the
    // orchestrator alive, the checks would go on to the third, which passes.
    owned.reset();
    sim.queue.advance(5);

    // The callback is not called at all, not even with false, so a caller that waits for it must
    // allow for silence once the orchestrator has been released.
    EXPECT_FALSE(result);
    EXPECT_EQ(checks.size(), 1u);
}

}  // namespace
