// Where each window belongs, told by every path that places it: zones given up and the new chances the
// user and the screen give, windows that cannot lie within a zone, windows moved away between passes,
// and floating windows moved to a workspace. On the simulated desktop in virtual time.
#include <gtest/gtest.h>

#include "Core/Layout/LayoutTransactionOrchestratorFixture.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

namespace window_placement_tests {

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;

namespace {

using Zone = LayoutEngine::Zone;
using Preset = LayoutEngine::LayoutPreset;
using Placer = WindowPlacementRecord::Placer;
using Scope = LayoutTransactionOrchestrator::TreeConvergenceScope;

const char* const kCategory = LayoutTransactionOrchestrator::logCategory;

class WindowPlacement : public OrchestratorTest {
  protected:
    std::vector<Zone> useTwoColumns() {
        const auto zones = LayoutEngine::zones(Preset::twoColumns, screen());
        orchestrator().layoutEngine.save(zones, screen());
        return zones;
    }
    Rect target(const std::string& zoneID) {
        const auto zones = orchestrator().layoutEngine.zones(screen());
        for (const auto& z : zones) {
            if (z.id == zoneID) return orchestrator().layoutEngine.snappedWindowRect(z, zones, screen());
        }
        ADD_FAILURE() << "no zone " << zoneID;
        return {};
    }
    std::optional<std::string> zoneOf(WindowId w) {
        const auto a = orchestrator().placements().assignment(windowID(w), screenKey());
        return a ? std::optional(a->zoneID) : std::nullopt;
    }
    // The zone the socket and the views show the window in.
    std::optional<std::string> listedZone(WindowId w) {
        return orchestrator().placements().placement(windowID(w), screenKey()).zoneID;
    }
    void place(WindowId w, const std::string& zoneID) {
        orchestrator().placements().place({windowID(w), screenKey(), zoneID}, Placer::program);
    }
    // The passes the program runs on its own: the stored windows put back, then the screen reconciled,
    // every two seconds.
    void passes(double seconds, const std::function<void()>& eachStep = {}) {
        for (double t = 0; t < seconds; t += 0.5) {
            sim.queue.advance(0.5);
            sim.settle();
            if (std::fmod(t + 0.5, 2.0) == 0) {
                orchestrator().applyStoredAssignments(screen());
                orchestrator().reconcileState(screen());
                sim.settle();
            }
            if (eachStep) eachStep();
        }
    }
    size_t lines(const std::string& level, const std::string& text) {
        return countLines(level, kCategory, text);
    }
    // The window fails its passes into the zone three times and gives it up.
    void giveUp(WindowId w, const std::string& zoneID) {
        SimDesktop::WindowFaults refusing;
        refusing.positionWriteError = platform::AXError::cannotComplete;
        refusing.sizeWriteError = platform::AXError::cannotComplete;
        sim.desktop.setFaults(w, refusing);
        place(w, zoneID);
        orchestrator().applyStoredAssignments(screen());
        for (int i = 0; i < 40 && zoneOf(w); ++i) sim.queue.advance(0.5);
        ASSERT_EQ(zoneOf(w), std::nullopt) << "given up";
        ASSERT_EQ(lines("ERROR", "Stored assignment apply failed window=" + windowID(w).canonicalValue()),
                  1u);
        sim.desktop.setFaults(w, {});
    }

    static SimDesktop::WindowFaults declaredMinimum(double width, double height) {
        SimDesktop::WindowFaults faults;
        faults.minSize = platform::Size{width, height};
        faults.declaresSizeConstraints = true;
        return faults;
    }
};

// ---- A window that cannot lie within its zone ----

// 1000 points wide at least, on a screen whose columns are 710 wide: every write leaves it over the
// neighbouring column. It is never listed in its zone, fails three passes (WARN, WARN, ERROR) and gives the
// zone up, and the passes leave it alone after, for 40 seconds.
TEST_F(WindowPlacement, AWindowWhoseMinimumIsAboveItsZoneIsNeverListedInItAndGivesItUp) {
    useTwoColumns();
    const WindowId wide = window(app("Wide"), Rect(100, 50, 500, 300));
    sim.desktop.setFaults(wide, declaredMinimum(1000, 700));
    place(wide, "preset-left");
    const std::string prefix = "window=" + windowID(wide).canonicalValue();

    orchestrator().applyStoredAssignments(screen());
    int listed = 0;
    passes(40, [&] { listed += listedZone(wide).has_value(); });

    EXPECT_EQ(listed, 0) << "never listed in a zone it does not fit into";
    EXPECT_EQ(zoneOf(wide), std::nullopt);
    EXPECT_EQ(lines("WARN", "Stored assignment transient snap failure " + prefix), 2u);
    EXPECT_EQ(lines("ERROR", "Stored assignment apply failed " + prefix), 1u);
    EXPECT_TRUE(orchestrator().placements().placement(windowID(wide), screenKey()).givenUp);
}

// Under automatic tiling, three windows make tiles of 470 points: the wide one gives its tile up and is
// never listed in one. Once the others close, the whole screen would hold it: it is tiled there.
TEST_F(WindowPlacement, AWindowWiderThanEveryTileStaysOutOfTheTilesUntilTheyGrowLargeEnough) {
    LayoutStorage::setAutoTilingEnabled(true, screen());
    const WindowId a = window(app("A"), Rect(100, 100, 400, 300));
    const WindowId b = window(app("B"), Rect(200, 150, 400, 300));
    const WindowId wide = window(app("Wide"), Rect(150, 120, 1000, 700));
    sim.desktop.setFaults(wide, declaredMinimum(1000, 700));
    const auto converge = [&] {
        orchestrator().convergeTreeLayout(screen(), {}, Scope::arrivalsAndDepartures);
        sim.settle();
    };
    int listed = 0;
    for (int i = 0; i < 20; ++i) {
        sim.queue.advance(2);
        converge();
        listed += listedZone(wide).has_value();
    }
    EXPECT_EQ(listed, 0);
    EXPECT_EQ(zoneOf(wide), std::nullopt);
    EXPECT_TRUE(zoneOf(a));
    EXPECT_TRUE(zoneOf(b));

    sim.desktop.close(a);
    sim.desktop.close(b);
    sim.settle();
    for (int i = 0; i < 5; ++i) {
        sim.queue.advance(2);
        converge();
    }

    ASSERT_TRUE(zoneOf(wide)) << "the tiles changed: a new chance";
    EXPECT_EQ(listedZone(wide), zoneOf(wide));
    EXPECT_EQ(sim.desktop.screenFrame(wide), target(*zoneOf(wide)));
}

// A preset whose zones are all too narrow for a window: a window placed anew is left out and the others
// placed; one that held a zone before makes the whole preset roll back, and the error names its refusal.
TEST_F(WindowPlacement, APresetAWindowCannotTakeLeavesItOutOrRollsBackNamingTheRefusal) {
    const WindowId a = window(app("A"), Rect(100, 100, 400, 300));
    const WindowId wide = window(app("Wide"), Rect(150, 120, 1000, 700));
    sim.desktop.setFaults(wide, declaredMinimum(1000, 700));

    {
        SCOPED_TRACE("placed anew");
        useTwoColumns();
        orchestrator().placements().replace(screenKey(), {}, Placer::program);
        EXPECT_NO_THROW(orchestrator().executeTransaction(
            LayoutMutationIntent::applyPreset(Preset::threeColumns), screenKey(), screen()));
        EXPECT_EQ(zoneOf(wide), std::nullopt);
        EXPECT_EQ(listedZone(wide), std::nullopt);
        ASSERT_TRUE(zoneOf(a));
        EXPECT_EQ(sim.desktop.screenFrame(a), target(*zoneOf(a)));
    }
    {
        SCOPED_TRACE("held a zone before");
        const std::vector<Zone> whole{{"whole", "Tout", screen().visibleFrame.insetBy(5, 5)}};
        orchestrator().layoutEngine.save(whole, screen());
        orchestrator().placements().replace(screenKey(), {{windowID(wide), screenKey(), "whole"}},
                                            Placer::program);
        sim.desktop.setScreenFrame(wide, target("whole"));
        std::string error;
        try {
            orchestrator().executeTransaction(LayoutMutationIntent::applyPreset(Preset::twoColumns),
                                              screenKey(), screen());
        } catch (const LayoutTransactionOrchestratorError& e) {
            error = e.what();
        }
        EXPECT_TRUE(error.starts_with("windowRefusedFrame window=" + windowID(wide).canonicalValue()))
            << error;
        EXPECT_EQ(orchestrator().layoutEngine.zones(screen()), whole) << "rolled back whole";
        EXPECT_EQ(zoneOf(wide), std::optional<std::string>("whole"));
        EXPECT_EQ(lines("ERROR", "Preset transaction rollback: resident resnap failed after retry window=" +
                                     windowID(wide).canonicalValue()),
                  1u);
    }
}

// ---- Zones given up, and new chances ----

// A window that gave the left column up, placed by the user in either column by any of the user's paths,
// stays there through the passes after: the zone given up was that zone, and the user's placement is a new
// chance for it as well.
TEST_F(WindowPlacement, TheUsersOwnPlacementOfAWindowThatGaveAZoneUpStays) {
    useTwoColumns();
    struct Path {
        const char* name;
        std::function<void(WindowId, const std::string&)> place;
    };
    auto& o = orchestrator();
    const std::vector<Path> paths{
        {"snap assist",
         [&](WindowId w, const std::string& zone) { o.assignWindow(windowID(w), zone, screen()); }},
        {"a keyboard snap",
         [&](WindowId w, const std::string& zone) {
             const auto all = o.layoutEngine.zones(screen());
             const auto z = std::find_if(all.begin(), all.end(), [&](const Zone& z) { return z.id == zone; });
             o.snapWindow(element(w), *z, screen(), WindowManager::SnapAnimationStyle::instant);
         }},
        {"a workspace switch",
         [&](WindowId w, const std::string& zone) {
             const auto all = o.layoutEngine.zones(screen());
             o.screenSessionStore.ensureDefaultWorkspaces(screenKey());
             o.screenSessionStore.setWorkspaceSnapshot(
                 all, {{windowID(w), screenKey(), zone}}, std::vector<WindowID>{windowID(w)},
                 Preset::twoColumns, WorkspaceID("workspace-2"), screenKey(), screen().visibleFrame);
             o.activateWorkspace(WorkspaceID("workspace-2"), screen());
         }},
        {"a snap group restore",
         [&](WindowId w, const std::string& zone) {
             const auto all = o.layoutEngine.zones(screen());
             const auto group = o.screenSessionStore.captureSnapGroup(
                 "Pair", all, {{windowID(w), screenKey(), zone}}, std::vector<WindowID>{windowID(w)},
                 Preset::twoColumns, screenKey(), screen().visibleFrame);
             ASSERT_TRUE(group);
             o.restoreSnapGroup(group->id, screen());
         }},
        {"moved to a workspace it then shows",
         [&](WindowId w, const std::string& zone) {
             sim.desktop.setScreenFrame(w, target(zone));
             o.screenSessionStore.ensureDefaultWorkspaces(screenKey());
             o.moveWindow(windowID(w), screen(), WorkspaceID("workspace-3"), true);
         }},
    };
    for (const auto& path : paths) {
        for (const std::string zone : {"preset-right", "preset-left"}) {
            SCOPED_TRACE(std::string(path.name) + " into " + zone);
            const WindowId w = window(app(std::string(path.name) + zone), Rect(300, 200, 400, 300));
            giveUp(w, "preset-left");
            sim.desktop.setScreenFrame(w, Rect(300, 200, 400, 300));

            path.place(w, zone);
            sim.settle();
            ASSERT_EQ(zoneOf(w), std::optional(zone));
            passes(10);

            EXPECT_EQ(zoneOf(w), std::optional(zone));
            EXPECT_EQ(listedZone(w), std::optional(zone));
            EXPECT_EQ(sim.desktop.screenFrame(w), target(zone));
            EXPECT_EQ(lines("INFO", "reason=zone_given_up window=" + windowID(w).canonicalValue()), 0u);
            sim.desktop.close(w);
            sim.settle();
            o.activateWorkspace(WorkspaceID("workspace-1"), screen());
            useTwoColumns();
        }
    }
}

// ---- A window moved away between passes ----

// Its application shifted it off its zone once; before the pass tried again came, the user moved it
// elsewhere. It is let go, not put back, whatever its failure.
TEST_F(WindowPlacement, AWindowTheUserMovesAwayAfterAFailedPassIsLetGo) {
    useTwoColumns();
    const WindowId w = window(app("Editor"), Rect(100, 50, 500, 300));
    SimDesktop::WindowFaults nudged;
    nudged.nudgeAfterMove = platform::Point{240, 160};
    sim.desktop.setFaults(w, nudged);
    place(w, "preset-left");
    orchestrator().applyStoredAssignments(screen());
    sim.settle();
    ASSERT_EQ(orchestrator().placements().failures(windowID(w)), 1);
    sim.desktop.setFaults(w, {});

    const Rect byTheUser(900, 400, 450, 300);
    sim.desktop.setScreenFrame(w, byTheUser);
    sim.queue.advance(LayoutTransactionOrchestrator::storedWriteVerdictDelay + 0.1);
    sim.settle();
    passes(6);

    EXPECT_EQ(sim.desktop.screenFrame(w), byTheUser) << "not put back";
    EXPECT_EQ(zoneOf(w), std::nullopt);
}

// ---- A floating window moved to a workspace ----

// Moving is the user's placement: the window floats no more, and with the switch it snaps into its zone
// there; without it, the workspace holds it for when it is shown.
TEST_F(WindowPlacement, AFloatingWindowMovedToAWorkspaceLeavesItsFloatAndSnapsIntoItsZone) {
    useTwoColumns();
    auto& o = orchestrator();
    for (const bool follow : {true, false}) {
        SCOPED_TRACE(follow ? "following" : "staying");
        o.activateWorkspace(WorkspaceID("workspace-1"), screen());
        const WindowId w = window(app(follow ? "Follow" : "Stay"), Rect(800, 100, 500, 500));
        place(w, "preset-right");
        o.setWindowFloating(true, windowID(w), screen(), screenKey());
        ASSERT_TRUE(o.placements().isFloating(windowID(w), screenKey()));

        const WorkspaceID there(follow ? "workspace-2" : "workspace-3");
        ASSERT_TRUE(o.moveWindow(windowID(w), screen(), there, follow));
        sim.settle();

        EXPECT_FALSE(o.placements().isFloating(windowID(w), screenKey()));
        if (follow) {
            EXPECT_EQ(zoneOf(w), std::optional<std::string>("preset-right"));
            EXPECT_EQ(sim.desktop.screenFrame(w), target("preset-right"));
        } else {
            EXPECT_EQ(zoneOf(w), std::nullopt) << "it leaves the workspace shown";
            o.activateWorkspace(there, screen());
            sim.settle();
            EXPECT_EQ(zoneOf(w), std::optional<std::string>("preset-right")) << "shown with its workspace";
            EXPECT_EQ(sim.desktop.screenFrame(w), target("preset-right"));
        }
        sim.desktop.close(w);
        sim.settle();
    }
}

}  // namespace

}  // namespace window_placement_tests
