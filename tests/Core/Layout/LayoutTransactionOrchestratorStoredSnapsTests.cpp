// Single windows on the simulated desktop: direct snaps, re-snaps of resized zones, assignment questions,
// windows moving between screens and newly appearing windows.
#include <gtest/gtest.h>

#include "Core/Layout/LayoutTransactionOrchestratorFixture.hpp"
#include "Services/Accessibility/SnapAnimationPreferences.hpp"
#include "Services/Persistence/FloatStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

namespace layout_transaction_orchestrator_stored_snaps_tests {

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;

namespace {

using Zone = LayoutEngine::Zone;
using Preset = LayoutEngine::LayoutPreset;
using AnimationStyle = WindowManager::SnapAnimationStyle;

// The rule matches the bundle identifier by exact equality and gets a fresh random id at each
// call, so two rules for the same bundle stay separate records. The priority defaults to 10; a
// test that needs rules of different priority passes its own.
WindowRule bundleRule(const std::string& bundle, WindowRuleAction action, int64_t priority = 10) {
    WindowRule rule;
    rule.id = platform::Uuid::random();
    rule.name = "Rule " + bundle;
    rule.priority = priority;
    rule.match = {WindowRuleCondition::bundleIdentifier(StringMatch::equals(bundle))};
    rule.action = std::move(action);
    return rule;
}

// The helpers read zones from the orchestrator's layout engine and assignments from its placement
// store, so expectations are compared with the state the orchestrator itself works on. All of them
// except useTwoColumns(on) refer to screen() or to a given window, which matters in the tests with
// a second screen.
class OrchestratorSnaps : public OrchestratorTest {
  protected:
    // Saving the preset also replaces zones saved earlier for that screen, so a test can call this
    // again to return to two columns. The tests address the result by the ids preset-left and
    // preset-right.
    std::vector<Zone> useTwoColumns(const platform::Screen& on) {
        auto zones = LayoutEngine::zones(Preset::twoColumns, on);
        orchestrator().layoutEngine().save(zones, on);
        return zones;
    }
    std::vector<Zone> useTwoColumns() { return useTwoColumns(screen()); }
    // An unknown id is a non-fatal failure: the test is marked failed but runs on with a default
    // zone, so a wrong id can cause further failures after the first one.
    Zone zoneNamed(const std::string& id) {
        for (const auto& z : orchestrator().layoutEngine().zones(screen())) {
            if (z.id == id) return z;
        }
        ADD_FAILURE() << "no zone " << id;
        return {};
    }
    // The expected frame is computed from the zones stored at the moment of the call, not from
    // fixed numbers. After a test changes the zones, the same id therefore gives the new
    // rectangle. The result is made integral before it is compared with window frames.
    Rect target(const std::string& zoneID) {
        return orchestrator()
            .layoutEngine()
            .snappedWindowRect(zoneNamed(zoneID), std::nullopt, screen())
            .integral();
    }
    // Only assignments on screen() count: a window that holds a zone on another screen gives
    // nullopt here. The id is derived from the window at each call, so a test that closes the
    // window has to read its id beforehand.
    std::optional<std::string> zoneOf(WindowId w) {
        auto a = orchestrator().placements().assignment(windowID(w), screenKey());
        return a ? std::optional(a->zoneID) : std::nullopt;
    }
    // Both writes have to fail, since a snap changes position as well as size. The fault stays on
    // the window after the call and affects every later snap of it in the test.
    void refuseMoves(WindowId w) {
        SimDesktop::WindowFaults faults;
        faults.positionWriteError = platform::AXError::cannotComplete;
        faults.sizeWriteError = platform::AXError::cannotComplete;
        sim.desktop.setFaults(w, faults);
    }
    // Rules reach the orchestrator through the stored preferences, not through a call on it. Tests
    // set them after the orchestrator exists and still expect them to apply at the next
    // appearance. Each call stores the whole list, so an empty list removes earlier rules.
    void setRules(const std::vector<WindowRule>& rules) {
        LayoutStorage::saveWindowRules(rules, sim.defaults);
    }
    // Lets animated snaps run to their end.
    void finishAnimations() { sim.queue.advance(5); }
};

}  // namespace

TEST_F(OrchestratorSnaps, ADirectSnapTakesTheZoneFromItsOccupantOnlyOnceTheMoveSucceeded) {
    auto& o = orchestrator();
    useTwoColumns();
    const int32_t pid = app("Editor");
    const WindowId occupant = window(pid, Rect(0, 0, 500, 400));
    const WindowId stubborn = window(pid, Rect(700, 400, 500, 400));
    const WindowId mover = window(pid, Rect(800, 50, 400, 300));
    // place() only writes the record and leaves the window's frame alone, so the occupant holds
    // the zone on paper while it stands at its original frame.
    o.placements().place({windowID(occupant), screenKey(), "preset-left"},
                         WindowPlacementRecord::Placer::program);
    refuseMoves(stubborn);

    // With the instant style the outcome of the move is known when the call returns, so a refused
    // move shows up directly as false and no animation has to be run.
    EXPECT_FALSE(
        o.snapWindow(element(stubborn), zoneNamed("preset-left"), screen(), AnimationStyle::instant));
    EXPECT_EQ(zoneOf(occupant), "preset-left") << "a failed move leaves the occupant its zone";
    EXPECT_EQ(zoneOf(stubborn), std::nullopt);

    EXPECT_TRUE(o.snapWindow(element(mover), zoneNamed("preset-left"), screen(), AnimationStyle::instant));
    EXPECT_EQ(zoneOf(mover), "preset-left");
    EXPECT_EQ(zoneOf(occupant), std::nullopt);
    EXPECT_EQ(sim.desktop.screenFrame(mover), target("preset-left"));
    // The workspace snapshot has to follow the store. Comparing the whole list shows that the
    // displaced occupant is gone from it and that the failed window never got in.
    const auto workspace = o.screenSessionStore().activeWorkspace(screenKey());
    ASSERT_TRUE(workspace && workspace->snapshot);
    EXPECT_EQ(workspace->snapshot->assignments,
              (std::vector{WindowAssignment{windowID(mover), screenKey(), "preset-left"}}));
}

// An animated snap returns before its outcome is known, so the zone may have to be given back
// afterwards. Each case lets the mover succeed or fail in a different way, then checks that the
// store and the workspace snapshot name the window that really fills the zone.
TEST_F(OrchestratorSnaps, AnAnimatedSnapThatLeavesTheWindowOutsideTheZoneLeavesTheZoneToTheWindowInIt) {
    using Faults = SimDesktop::WindowFaults;
    const Faults refusing{.positionWriteError = platform::AXError::cannotComplete,
                          .sizeWriteError = platform::AXError::cannotComplete};
    // The faults are in place before the snap starts, while midway changes the world between the
    // first step and the end of the animation. The flag arrives selects which of the two groups of
    // expectations applies.
    struct Case {
        const char* name;
        Faults faults;
        std::function<void(WindowId)> midway;  // once the first step has run
        bool arrives;
    } cases[] = {
        {"arrives", {}, nullptr, true},
        {"refuses every write", refusing, nullptr, false},
        {"refuses the writes after its first step",
         {},
         [&](WindowId w) { sim.desktop.setFaults(w, refusing); },
         false},
        {"closes on its way", {}, [&](WindowId w) { sim.desktop.close(w); }, false},
        {"is kept wider than the zone", {.minSize = platform::Size{1000, 100}}, nullptr, false},
        {"never stops moving", {.drift = SimDesktop::Drift{{15, 0}, 0.01}}, nullptr, false},
    };
    auto& o = orchestrator();
    useTwoColumns();
    const int32_t pid = app("Editor");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The occupant stands exactly on the zone's rectangle, unlike in the direct snap test. The
        // failing cases rely on that: the zone goes back to it because it is still in the zone on
        // screen.
        const WindowId occupant = window(pid, target("preset-left"));
        o.placements().place({windowID(occupant), screenKey(), "preset-left"},
                             WindowPlacementRecord::Placer::program);
        const WindowId mover = window(pid, Rect(1000, 50, 400, 300));
        sim.desktop.setFaults(mover, c.faults);
        const WindowID moverID = windowID(mover);  // read while the window is there
        // zoneOf would derive the id from the window again, which no longer works once the case
        // that closes the mover has run. This lookup uses the id kept from before.
        const auto moverZone = [&] {
            auto a = o.placements().assignment(moverID, screenKey());
            return a ? std::optional(a->zoneID) : std::nullopt;
        };

        // The result is true in every case, also for a window that refuses all writes: it says
        // that the animated snap was started, not that the window arrived.
        EXPECT_TRUE(
            o.snapWindow(element(mover), zoneNamed("preset-left"), screen(), AnimationStyle::premium));
        // Settling brings the animation through its first step without finishing it. The midway
        // change has to come after this and before finishAnimations, or it would hit a snap that
        // has not begun or is already over.
        sim.settle();
        if (c.midway) c.midway(mover);
        finishAnimations();

        if (c.arrives) {
            EXPECT_EQ(sim.desktop.screenFrame(mover), target("preset-left"));
            EXPECT_EQ(moverZone(), "preset-left");
            EXPECT_EQ(zoneOf(occupant), std::nullopt);
        } else {
            // A closed window has no frame to read, so an empty rectangle takes its place; it
            // differs from the target and lets one expectation serve all failing cases.
            EXPECT_NE(sim.desktop.exists(mover) ? sim.desktop.screenFrame(mover) : Rect(),
                      target("preset-left"));
            EXPECT_EQ(moverZone(), std::nullopt) << "the record follows the screen";
            EXPECT_EQ(zoneOf(occupant), "preset-left") << "the window still in the zone holds it again";
            const auto workspace = o.screenSessionStore().activeWorkspace(screenKey());
            ASSERT_TRUE(workspace && workspace->snapshot);
            EXPECT_EQ(workspace->snapshot->assignments,
                      (std::vector{WindowAssignment{windowID(occupant), screenKey(), "preset-left"}}));
        }
        // All cases share one orchestrator and one desktop. Closing both windows and emptying the
        // screen's records keeps an earlier occupant from claiming the zone in the next case; the
        // mover may already be closed, hence the check.
        for (WindowId w : {occupant, mover}) {
            if (sim.desktop.exists(w)) sim.desktop.close(w);
        }
        sim.settle();
        o.placements().replace(screenKey(), {}, WindowPlacementRecord::Placer::program);
    }
}

// Here the zone's occupant and the window being snapped are the same. Taking the zone from its
// occupant must not end with the window losing its own assignment, and the workspace must have a
// snapshot afterwards.
TEST_F(OrchestratorSnaps, SnappingAWindowIntoItsOwnZoneRecordsItAgain) {
    auto& o = orchestrator();
    useTwoColumns();
    const WindowId w = window(app("Editor"), Rect(100, 50, 500, 300));
    o.placements().place({windowID(w), screenKey(), "preset-right"}, WindowPlacementRecord::Placer::program);
    EXPECT_TRUE(o.snapWindow(element(w), zoneNamed("preset-right"), screen(), AnimationStyle::instant));
    EXPECT_EQ(zoneOf(w), "preset-right");
    EXPECT_TRUE(o.screenSessionStore().activeWorkspace(screenKey())->snapshot);
}

TEST_F(OrchestratorSnaps, ASnappedFloatingWindowRejoinsTheLayout) {
    auto& o = orchestrator();
    useTwoColumns();
    const WindowId w = window(app("Editor"), Rect(100, 50, 500, 300));
    // The window is marked as floating in the store only; the snap below has to clear that mark as
    // well as record the zone.
    o.placements().floated(windowID(w), screenKey());

    EXPECT_TRUE(o.snapWindow(element(w), zoneNamed("preset-left"), screen(), AnimationStyle::instant));

    EXPECT_FALSE(o.placements().isFloating(windowID(w), screenKey()));
    // Exactly one line is expected, so the return to the layout is carried out and logged once for
    // the snap. The window's canonical id is part of the text, which ties the line to this window.
    EXPECT_EQ(
        countLines("INFO", "LayoutTransactionOrchestrator",
                   "Direct snap re-integrates floating window windowID=" + windowID(w).canonicalValue()),
        1u);
}

// No window is created, because re-integration needs only the id and the floating record. The
// three calls show the rule: the wrong screen returns false and changes and logs nothing, the
// right screen returns true, and a repeat returns false because the window no longer floats.
TEST_F(OrchestratorSnaps, ReintegrationOnlyConcernsTheScreenTheWindowFloatsOn) {
    auto& o = orchestrator();
    const ScreenID elsewhere("display:U2|Side|2|space:A");
    o.placements().floated(WindowID::cgWindowID(5), elsewhere);
    EXPECT_FALSE(o.reintegrateFloatingWindow(WindowID::cgWindowID(5), screenKey()));
    EXPECT_TRUE(o.placements().isFloating(WindowID::cgWindowID(5), elsewhere));
    EXPECT_EQ(countLines("INFO", "LayoutTransactionOrchestrator", "re-integrates"), 0u);
    EXPECT_TRUE(o.reintegrateFloatingWindow(WindowID::cgWindowID(5), elsewhere));
    EXPECT_FALSE(o.reintegrateFloatingWindow(WindowID::cgWindowID(5), elsewhere));
}

// The only zone spans x from 5 to 705 and the window starts at 800, so a snap to the right finds
// no zone and uses the fallback rectangle. From there the same zone lies to the left, and the
// second snap takes it.
TEST_F(OrchestratorSnaps, ADirectionalSnapTakesTheZoneThatWayElseTheFallbackRectangle) {
    auto& o = orchestrator();
    // One zone on the left, touching neither the right edge nor anything to the window's right.
    o.layoutEngine().save({{"left-half", "Gauche", Rect(5, 5, 700, 865)}}, screen());
    const WindowId w = window(app("Editor"), Rect(800, 50, 500, 300));

    EXPECT_TRUE(o.snapWindow(element(w), LayoutEngine::Direction::right, screen()));
    finishAnimations();
    EXPECT_EQ(sim.desktop.screenFrame(w),
              o.layoutEngine().fallbackWindowRect(LayoutEngine::Direction::right, screen()).integral());

    EXPECT_TRUE(o.snapWindow(element(w), LayoutEngine::Direction::left, screen()));
    finishAnimations();
    EXPECT_EQ(zoneOf(w), "left-half");
    EXPECT_EQ(sim.desktop.screenFrame(w), target("left-half"));
}

// Toward the side the window's zone already touches there is no other zone: the window stays in its
// zone, which the record keeps, and nothing is written.
TEST_F(OrchestratorSnaps, ASnapTowardTheEdgeFromTheZoneAtThatEdgeLeavesTheWindowAndItsZone) {
    auto& o = orchestrator();
    useTwoColumns();
    // The window already fills its zone exactly, so any write counted below would come from the
    // snap and not from a correction of its frame.
    const WindowId w = window(app("Editor"), target("preset-left"));
    o.placements().place({windowID(w), screenKey(), "preset-left"}, WindowPlacementRecord::Placer::program);
    const size_t writes = sim.desktop.writeCount(w);

    // Staying put still counts as handled and returns true, in contrast to the centre action,
    // which returns false when it has nothing to do.
    EXPECT_TRUE(o.snapWindow(element(w), LayoutEngine::Direction::left, screen()));
    finishAnimations();

    EXPECT_EQ(sim.desktop.writeCount(w), writes);
    EXPECT_EQ(zoneOf(w), "preset-left");
    EXPECT_EQ(sim.desktop.screenFrame(w), target("preset-left"));
}

// No zones are saved here, so the layout engine supplies the ones with the ids zone-left and
// zone-center. The presses form one sequence on a single window: each step starts from the frame
// and record the previous one left, so the steps cannot be reordered.
TEST_F(OrchestratorSnaps, TheCentreActionMovesTheWindowAtEachPress) {
    auto& o = orchestrator();
    const WindowId w = window(app("Editor"), Rect(100, 50, 300, 200));  // over the left column
    const Rect full =
        o.layoutEngine().fallbackWindowRect(LayoutEngine::Direction::center, screen()).integral();
    struct Step {
        const char* what;
        std::optional<std::string> zone;
        Rect frame;
    };
    // The first and the last press both start from a window without a zone but end differently:
    // the first window lies over the left column, the last covers the whole frame and returns to
    // the centre. The targets can be computed up front because the zones do not change during the
    // test.
    const Step steps[] = {
        {"a window in no zone goes into the one under it", "zone-left", target("zone-left")},
        {"from another zone into the central one", "zone-center", target("zone-center")},
        {"from the central zone over the whole visible frame, holding no zone", std::nullopt, full},
        {"from the whole frame back into the central zone", "zone-center", target("zone-center")},
    };
    for (const auto& step : steps) {
        EXPECT_TRUE(o.snapWindow(element(w), LayoutEngine::Direction::center, screen())) << step.what;
        finishAnimations();
        EXPECT_EQ(zoneOf(w), step.zone) << step.what;
        EXPECT_EQ(sim.desktop.screenFrame(w), step.frame) << step.what;
    }
}

// From a zone the centre action would go on to the whole visible frame. This single zone is as
// large as that frame, so the move would change nothing: the call returns false, writes nothing
// and leaves the zone assigned.
TEST_F(OrchestratorSnaps, TheCentreActionOnAWindowFillingAZoneAsLargeAsTheFrameReportsNothingDone) {
    auto& o = orchestrator();
    o.layoutEngine().save({{"all", "Tout", Rect(5, 5, 1430, 865)}}, screen());
    const WindowId w = window(app("Editor"), target("all"));
    o.placements().place({windowID(w), screenKey(), "all"}, WindowPlacementRecord::Placer::program);
    const size_t writes = sim.desktop.writeCount(w);

    EXPECT_FALSE(o.snapWindow(element(w), LayoutEngine::Direction::center, screen()));
    finishAnimations();

    EXPECT_EQ(sim.desktop.writeCount(w), writes);
    EXPECT_EQ(zoneOf(w), "all");
}

TEST_F(OrchestratorSnaps, ResizedZonesAreStoredAndTheirLiveWindowsFollow) {
    auto& o = orchestrator();
    useTwoColumns();
    const int32_t pid = app("Editor");
    const WindowId w = window(pid, Rect(100, 50, 500, 300));
    o.placements().place({windowID(w), screenKey(), "preset-left"}, WindowPlacementRecord::Placer::program);
    // No window with this id exists on the desktop. Its record must not make the resize report a
    // failure, so only live windows are moved.
    o.placements().place({WindowID::cgWindowID(4242), screenKey(), "preset-right"},
                         WindowPlacementRecord::Placer::program);  // closed
    // The border moves to the right: the left zone now ends at 5 + 900 = 905, the right one starts
    // at 910 after a gap of 5 and ends at 910 + 525 = 1435.
    const std::vector<Zone> resized{{"preset-left", "Gauche", Rect(5, 5, 900, 865)},
                                    {"preset-right", "Droite", Rect(910, 5, 525, 865)}};

    EXPECT_TRUE(o.applyResizedZones(resized, screen()));
    finishAnimations();

    EXPECT_EQ(o.layoutEngine().zones(screen()), resized);
    EXPECT_EQ(sim.desktop.screenFrame(w), target("preset-left"));
    EXPECT_GT(sim.desktop.screenFrame(w).width(), 800) << "the window follows the wider zone";

    // Without animation the window manager tells at once that the move failed.
    SnapAnimationPreferences::setDuration(0, sim.defaults);
    // The window is put back outside its zone first, so that the re-snap really has to write and
    // runs into the refusal.
    sim.desktop.setScreenFrame(w, Rect(100, 50, 500, 300));
    refuseMoves(w);
    // Only a window that should move and cannot makes the result false. An empty set of zones, an
    // unknown zone id and an empty list of resized zones leave nothing to move and return true,
    // although the window still refuses every write.
    EXPECT_FALSE(o.resnapAssignedWindows({"preset-left"}, screen()));
    EXPECT_TRUE(o.resnapAssignedWindows({}, screen()));
    EXPECT_TRUE(o.resnapAssignedWindows({"zone-unknown"}, screen()));
    EXPECT_TRUE(o.applyResizedZones({}, screen()));
}

TEST_F(OrchestratorSnaps, AnApplicationsVisibleWindowsLoseTheirZonesAndHiddenOnesKeepThem) {
    auto& o = orchestrator();
    useTwoColumns();
    const int32_t editor = app("Editor");
    const WindowId a = window(editor, Rect(100, 50, 500, 300));
    const WindowId b = window(editor, Rect(700, 400, 500, 400));
    const WindowId other = window(app("Viewer"), Rect(700, 50, 500, 300));
    // This id belongs to no window on the desktop, so the orchestrator cannot find it among the
    // application's visible windows. It stands for a hidden window whose record has to survive.
    const WindowID hidden = WindowID::cgWindowID(4242);
    // The records are set in one step, replacing everything on the screen. The last two zone ids
    // are not in the two-column layout, so the test also shows that unassigning leaves records
    // with unknown zones alone.
    o.placements().replace(screenKey(),
                           {{windowID(a), screenKey(), "preset-left"},
                            {windowID(b), screenKey(), "preset-right"},
                            {windowID(other), screenKey(), "zone-x"},
                            {hidden, screenKey(), "zone-y"}},
                           WindowPlacementRecord::Placer::program);

    // The result is the number of windows that lost a zone: two for the Editor, and 0 further down
    // for a bundle that has no windows.
    EXPECT_EQ(o.unassignWindows("com.example.Editor", screen()), 2);

    EXPECT_FALSE(o.isManagedWindow(windowID(a)));
    EXPECT_FALSE(o.isManagedWindow(windowID(b)));
    EXPECT_TRUE(o.isWindowAssigned(windowID(other), screen()));
    EXPECT_TRUE(o.isWindowAssigned(hidden, screen()));
    EXPECT_EQ(o.unassignWindows("com.example.Missing", screen()), 0);
}

TEST_F(OrchestratorSnaps, AZoneHoldsALiveWindowOnlyWhenItsOccupantCanBeFoundAndIsNotTheExcludedOne) {
    auto& o = orchestrator();
    useTwoColumns();
    const WindowId w = window(app("Editor"), Rect(100, 50, 500, 300));
    const Zone left = zoneNamed("preset-left"), right = zoneNamed("preset-right");
    o.placements().place({windowID(w), screenKey(), left.id}, WindowPlacementRecord::Placer::program);
    o.placements().place({WindowID::cgWindowID(4242), screenKey(), right.id},
                         WindowPlacementRecord::Placer::program);

    EXPECT_TRUE(o.hasAssignedWindow(left, screen(), std::nullopt));
    // Excluding the occupant makes its own zone look free, which lets a caller ask whether some
    // other window is in the way.
    EXPECT_FALSE(o.hasAssignedWindow(left, screen(), element(w)));
    EXPECT_FALSE(o.hasAssignedWindow(right, screen(), std::nullopt)) << "its window is gone";
    // Only the record is removed and the window stays open, so the last expectation shows that the
    // answer depends on the assignment and not just on a window being there.
    o.placements().release(windowID(w), WindowPlacementRecord::Release::replaced);
    EXPECT_FALSE(o.hasAssignedWindow(left, screen(), std::nullopt));
}

// ---- Windows moving to another screen ----

namespace {

// The second display starts at x 1440 and is added in the constructor, before the test body first
// asks for the orchestrator. side() reads the screen from the desktop at each call and relies on
// it being the second in the list.
class OrchestratorMigration : public OrchestratorSnaps {
  protected:
    OrchestratorMigration() { sim.addScreen(Rect(1440, 0, 1440, 900), 0, "Side Display"); }
    platform::Screen side() const { return sim.desktop.screens().at(1); }
};

}  // namespace

TEST_F(OrchestratorMigration, AWindowMovedToAnotherScreenTakesAFreeZoneThereWithoutMoving) {
    auto& o = orchestrator();
    useTwoColumns();
    const auto sideZones = useTwoColumns(side());
    const WindowId w = window(app("Editor"), Rect(100, 50, 500, 300));
    o.placements().place({windowID(w), screenKey(), "preset-left"}, WindowPlacementRecord::Placer::program);
    // The side screen spans x 1440 to 2880, with its middle at 2160. The window's centre is at
    // 2300 + 250 = 2550, which lies in the right column, so preset-right is the zone it should
    // take.
    const Rect moved(2300, 50, 500, 300);  // right half of the side screen
    sim.desktop.setScreenFrame(w, moved);
    // The count is taken after the test itself has moved the window, so a later difference could
    // only come from the migration, which should change records and leave the frame alone.
    const size_t writes = sim.desktop.writeCount(w);

    o.migrateWindowAcrossScreensIfNeeded(element(w));

    const ScreenID sideKey = o.screenID(side());
    // This lookup names no screen, so it finds the assignment wherever it is, and the screen is
    // then checked on the result.
    const auto now = o.placements().assignment(o.runtimeWindowID(element(w), side()));
    ASSERT_TRUE(now);
    EXPECT_EQ(now->screenID, sideKey);
    EXPECT_EQ(now->zoneID, "preset-right");
    EXPECT_TRUE(o.placements().assignments(screenKey()).empty());
    EXPECT_EQ(sim.desktop.writeCount(w), writes);
    // Both screens' workspaces were rewritten.
    EXPECT_TRUE(o.screenSessionStore().activeWorkspace(screenKey())->snapshot);
    EXPECT_EQ(o.screenSessionStore().activeWorkspace(sideKey)->snapshot->assignments.size(), 1u);
}

TEST_F(OrchestratorMigration, AWorkspaceRecordOnTheNewScreenKeepsTheOldAssignment) {
    auto& o = orchestrator();
    useTwoColumns();
    useTwoColumns(side());
    const WindowId w = window(app("Editor"), Rect(100, 50, 500, 300));
    o.placements().place({windowID(w), screenKey(), "preset-left"}, WindowPlacementRecord::Placer::program);
    sim.desktop.setScreenFrame(w, Rect(2300, 50, 500, 300));
    // The lookup answers for any window and screen with preset-left on the screen asked about, so
    // the side screen appears to have a workspace record for this window. Migration then keeps
    // what exists and writes nothing, which leaves the assignment on the first screen.
    o.setPreferredWorkspaceAssignmentLookup(
        [](const WindowID& id, const platform::Screen&, const ScreenID& key, const std::vector<Zone>&) {
            return std::optional(WindowAssignment{id, key, "preset-left"});
        });

    o.migrateWindowAcrossScreensIfNeeded(element(w));

    EXPECT_EQ(zoneOf(w), "preset-left") << "keepExisting records nothing";
}

// Without an old assignment there is nothing to migrate, so the window goes through the rules for
// newly appearing windows. It lies over the right column of the side screen, so ending in
// preset-left shows that the rule chose the zone and not the window's position.
TEST_F(OrchestratorMigration, AnUnassignedWindowThatMovesIsHandledAsAnAppearance) {
    auto& o = orchestrator();
    useTwoColumns();
    useTwoColumns(side());
    const WindowId w = window(app("Editor"), Rect(2300, 50, 500, 300));
    setRules({bundleRule("com.example.Editor", WindowRuleAction::assignToZone("preset-left"))});

    o.migrateWindowAcrossScreensIfNeeded(element(w));

    const auto a = o.placements().assignment(o.runtimeWindowID(element(w), side()));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->zoneID, "preset-left");
    EXPECT_EQ(a->screenID, o.screenID(side()));
}

// ---- Window appearance ----

TEST_F(OrchestratorSnaps, ADialogIsIgnoredWithOneDebugLine) {
    useTwoColumns();
    const int32_t pid = app("Editor");
    SimDesktop::WindowSetup setup;
    // The simulated desktop takes a new window's frame in accessibility coordinates, so the screen
    // rectangle is converted first.
    setup.frame = sim.desktop.toAXRect(Rect(100, 50, 500, 300));
    setup.subrole = "AXDialog";
    const WindowId dialog = sim.desktop.addWindow(pid, setup);
    // This rule would match the dialog's application. Since no window ends up floating, the dialog
    // must have been turned away before the rules were looked at.
    setRules({bundleRule("com.example.Editor", WindowRuleAction::float_())});

    EXPECT_FALSE(orchestrator().recordWindowAppearance(element(dialog)));

    EXPECT_EQ(countLines("DEBUG", "LayoutTransactionOrchestrator",
                         "layout.window_appearance_ignored reason=dialog_or_popup"),
              1u);
    EXPECT_TRUE(orchestrator().placements().floatingWindowIDs(screenKey()).empty())
        << "no rule was evaluated";
}

TEST_F(OrchestratorSnaps, AFloatRuleIsLookedForBeforeAnyOtherRule) {
    auto& o = orchestrator();
    useTwoColumns();
    const WindowId w = window(app("Editor"), Rect(100, 50, 500, 300));
    // The ignore rule comes first in the list and has priority 50 against 10, yet the float rule
    // applies. Neither list order nor priority decides between them, because float rules are
    // searched for in a step of their own.
    setRules({bundleRule("com.example.Editor", WindowRuleAction::ignore(), 50),
              bundleRule("com.example.Editor", WindowRuleAction::float_(), 10)});

    EXPECT_TRUE(o.recordWindowAppearance(element(w)));

    EXPECT_TRUE(o.placements().isFloating(windowID(w), screenKey()));
    EXPECT_EQ(countLines("INFO", "LayoutTransactionOrchestrator",
                         "layout.float_rule_applied windowID=" + windowID(w).canonicalValue() +
                             " screen=" + screen().localizedName),
              1u);
}

// A window seen again (restored from the dock, say) after a float rule was added for it floats out of the
// zone it held: the zone is free, the window stays where it is, and tiling it puts it back there.
TEST_F(OrchestratorSnaps, AFloatRuleTakesAnAppearingWindowOutOfTheZoneItHolds) {
    auto& o = orchestrator();
    useTwoColumns();
    const WindowId w = window(app("Editor"), Rect(100, 50, 500, 300));
    // The window gets its zone by a real snap and not just by a record, so it also stands on the
    // zone's rectangle. The later steps need both.
    ASSERT_TRUE(o.snapWindow(element(w), zoneNamed("preset-left"), screen(), AnimationStyle::instant));
    ASSERT_EQ(zoneOf(w), "preset-left");
    const Rect inZone = sim.desktop.screenFrame(w);
    setRules({bundleRule("com.example.Editor", WindowRuleAction::float_())});

    EXPECT_TRUE(o.recordWindowAppearance(element(w)));

    EXPECT_TRUE(o.placements().isFloating(windowID(w), screenKey()));
    EXPECT_FALSE(o.placements().assignment(windowID(w))) << "a floating window holds no zone";
    EXPECT_EQ(sim.desktop.screenFrame(w), inZone);
    const auto workspace = o.screenSessionStore().activeWorkspace(screenKey());
    ASSERT_TRUE(workspace && workspace->snapshot);
    EXPECT_TRUE(workspace->snapshot->assignments.empty());
    // The window still covers the free zone exactly, so a pass that went by position alone would
    // assign it again. The floating mark has to prevent that.
    o.reconcileState(screen());
    EXPECT_EQ(zoneOf(w), std::nullopt) << "a pass leaves the floating window out";

    // Ending the floating state gives the window a zone again, and it gets preset-left, where it
    // has been standing all along.
    o.setWindowFloating(false, windowID(w), screen(), screenKey());
    EXPECT_FALSE(o.placements().isFloating(windowID(w), screenKey()));
    EXPECT_EQ(zoneOf(w), "preset-left");
}

TEST_F(OrchestratorSnaps, AppearanceOutcomesWithoutAFloatRule) {
    // The window's centre is at 800 + 250 = 1050, over the right column. The cases with an unknown
    // zone depend on this: preset-right is chosen when it is free, and preset-left only when the
    // right one is held.
    const Rect inRight(800, 50, 500, 300);
    // The field result is what recordWindowAppearance returns. It is not the same as having a
    // zone: it is true when the window was placed or is left to re-tiling, and false when it keeps
    // its stored zone, is ignored or finds no free zone. zoneAfter and moved check the record and
    // the writes separately.
    struct Case {
        const char* name;
        std::optional<WindowRuleAction> rule;
        std::vector<std::string> occupiedZones;  // held by other windows
        std::optional<std::string> storedZone;   // the window's own assignment on this screen
        bool storedElsewhere;
        bool result;
        std::optional<std::string> zoneAfter;
        bool moved;
    } cases[] = {
        {"no rule, every zone held, no record: left to re-tiling",
         std::nullopt,
         {"preset-left", "preset-right"},
         std::nullopt,
         false,
         true,
         std::nullopt,
         false},
        {"an ignore rule unassigns",
         WindowRuleAction::ignore(),
         {},
         "preset-left",
         false,
         false,
         std::nullopt,
         false},
        {"a stored zone on this screen is kept",
         std::nullopt,
         {},
         "preset-left",
         false,
         false,
         "preset-left",
         false},
        {"a stored assignment on another screen: left to re-tiling",
         std::nullopt,
         {},
         std::nullopt,
         true,
         true,
         std::nullopt,
         false},
        {"an assign rule places and moves the window",
         WindowRuleAction::assignToZone("preset-left"),
         {},
         std::nullopt,
         false,
         true,
         "preset-left",
         true},
        {"an unknown zone: the free zone under its centre",
         WindowRuleAction::assignToZone("zone-gone"),
         {},
         std::nullopt,
         false,
         true,
         "preset-right",
         true},
        {"an unknown zone: the first free zone",
         WindowRuleAction::assignToZone("zone-gone"),
         {"preset-right"},
         std::nullopt,
         false,
         true,
         "preset-left",
         true},
        {"an unknown zone and no free zone: unassigned",
         WindowRuleAction::assignToZone("zone-gone"),
         {"preset-left", "preset-right"},
         std::nullopt,
         false,
         false,
         std::nullopt,
         false},
    };
    const ScreenID elsewhere("display:U2|Side|2|space:A");
    int n = 0;
    // Each case uses an application name and bundle of its own, so neither a rule nor a window of
    // one case can match another. The zones and both screens' records are reset as well, since the
    // orchestrator is shared.
    for (const auto& c : cases) {
        auto& o = orchestrator();
        useTwoColumns();
        o.placements().replace(screenKey(), {}, WindowPlacementRecord::Placer::program);
        o.placements().replace(elsewhere, {}, WindowPlacementRecord::Placer::program);
        const std::string name = "App" + std::to_string(++n);
        const std::string bundle = "com.example." + name;
        const WindowId w = window(app(name), inRight);
        // The ids 5000 and 5001 belong to no open window, yet their zones count as held here:
        // choosing a free zone goes by the records. hasAssignedWindow is stricter and wants a
        // window that can be found.
        for (size_t i = 0; i < c.occupiedZones.size(); ++i)
            o.placements().place(
                {WindowID::cgWindowID(5000 + static_cast<uint32_t>(i)), screenKey(), c.occupiedZones[i]},
                WindowPlacementRecord::Placer::program);
        if (c.storedZone)
            o.placements().place({windowID(w), screenKey(), *c.storedZone},
                                 WindowPlacementRecord::Placer::program);
        // The record on the other screen must neither give the window a zone here nor be lost,
        // which is checked again at the end of the case.
        if (c.storedElsewhere)
            o.placements().place({windowID(w), elsewhere, "preset-left"},
                                 WindowPlacementRecord::Placer::program);
        setRules(c.rule ? std::vector{bundleRule(bundle, *c.rule)} : std::vector<WindowRule>{});

        EXPECT_EQ(o.recordWindowAppearance(element(w)), c.result) << c.name;
        EXPECT_EQ(zoneOf(w), c.zoneAfter) << c.name;
        // The window is new in each case and the test never moves it, so any write counted comes
        // from the appearance handling.
        EXPECT_EQ(sim.desktop.writeCount(w) > 0, c.moved) << c.name;
        if (c.moved && c.zoneAfter) {
            EXPECT_EQ(sim.desktop.screenFrame(w), target(*c.zoneAfter)) << c.name;
        }
        if (c.storedElsewhere) {
            EXPECT_TRUE(o.placements().assignment(windowID(w), elsewhere)) << c.name;
        }
        sim.desktop.close(w);
        sim.settle();
    }
}

// The window lies over the right column while the workspace record names the left one. An existing
// record in the current zones is enough to end the handling: the call returns false, and not even
// the recorded zone is written to the store.
TEST_F(OrchestratorSnaps, AWorkspaceRecordInTheCurrentZonesKeepsTheWindowWhereItIs) {
    auto& o = orchestrator();
    useTwoColumns();
    const WindowId w = window(app("Editor"), Rect(800, 50, 500, 300));
    o.setPreferredWorkspaceAssignmentLookup(
        [](const WindowID& id, const platform::Screen&, const ScreenID& key, const std::vector<Zone>&) {
            return std::optional(WindowAssignment{id, key, "preset-left"});
        });

    EXPECT_FALSE(o.recordWindowAppearance(element(w)));
    EXPECT_EQ(zoneOf(w), std::nullopt) << "keepExisting leaves the store as it is";
}

TEST_F(OrchestratorSnaps, AnAppearingWindowWithoutAPlaceLetsAPresetRuleReplaceTheZones) {
    auto& o = orchestrator();
    useTwoColumns();
    const WindowId w = window(app("Editor"), Rect(800, 50, 500, 300));
    setRules({bundleRule("com.example.Editor", WindowRuleAction::applyPreset(Preset::grid2x2))});

    // The true result here means that the window is left to re-tiling. The preset rule changes the
    // zones of the screen but does not choose one for the window.
    EXPECT_TRUE(o.recordWindowAppearance(element(w)));

    EXPECT_EQ(o.layoutEngine().zones(screen()), LayoutEngine::zones(Preset::grid2x2, screen()));
    EXPECT_EQ(zoneOf(w), std::nullopt) << "without a placement rule it is left to re-tiling";

    // A window that already holds a zone here never switches the preset by appearing.
    useTwoColumns();
    // The preset rule is still stored, so only the zone the window now holds keeps the two columns
    // from being replaced again.
    o.placements().place({windowID(w), screenKey(), "preset-left"}, WindowPlacementRecord::Placer::program);
    EXPECT_FALSE(o.recordWindowAppearance(element(w)));
    EXPECT_EQ(o.layoutEngine().zones(screen()), LayoutEngine::zones(Preset::twoColumns, screen()));
}

// This differs from a direct snap, where a failed move records nothing. A rule's assignment is
// kept even though the window could not be moved, the call still returns true, and the failure
// shows only in the warning.
TEST_F(OrchestratorSnaps, AnAssignedWindowThatCannotBeMovedKeepsItsZoneAndIsReported) {
    auto& o = orchestrator();
    useTwoColumns();
    const WindowId w = window(app("Editor"), Rect(800, 50, 500, 300));
    refuseMoves(w);
    setRules({bundleRule("com.example.Editor", WindowRuleAction::assignToZone("preset-left"))});

    EXPECT_TRUE(o.recordWindowAppearance(element(w)));

    EXPECT_EQ(zoneOf(w), "preset-left");
    EXPECT_EQ(countLines("WARN", "LayoutTransactionOrchestrator",
                         "layout.window_appear_place_failed window=" + windowID(w).canonicalValue() +
                             " screen=" + screen().localizedName),
              1u);
}

}  // namespace layout_transaction_orchestrator_stored_snaps_tests
