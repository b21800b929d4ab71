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
        orchestrator().layoutEngine().save(zones, screen());
        return zones;
    }
    Rect target(const std::string& zoneID) {
        const auto zones = orchestrator().layoutEngine().zones(screen());
        for (const auto& z : zones) {
            if (z.id == zoneID) return orchestrator().layoutEngine().snappedWindowRect(z, zones, screen());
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

// 1000 points wide at least, on a screen whose columns are 710 wide: a write would leave it over the
// neighbouring column. It is never written there nor listed in it: the first pass gives the zone up with
// one line, and the passes leave it where it is after, for 40 seconds.
TEST_F(WindowPlacement, AWindowWhoseMinimumIsAboveItsZoneIsNeverWrittenNorListedThereAndGivesItUp) {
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
    EXPECT_EQ(sim.desktop.screenFrame(wide), Rect(100, 50, 500, 300)) << "never written";
    EXPECT_EQ(lines("WARN", "layout.assignment_dropped reason=zone_too_small " + prefix), 1u);
    EXPECT_EQ(lines("WARN", "Stored assignment transient snap failure " + prefix), 0u);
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

// A preset whose zones are all too narrow for a window. One that held no zone is left where it is, never
// written over a neighbour, and the others take their new zones. One that held a zone refuses the preset:
// every window that held a zone keeps its zone and its frame, nothing moved, and the error names the
// refusal.
TEST_F(WindowPlacement, APresetATooWideWindowCannotTakeLeavesItOutOrIsRefusedWhole) {
    const auto a = window(app("A"), Rect(100, 100, 400, 300));
    const auto b = window(app("B"), Rect(600, 100, 400, 300));
    const WindowId wide = window(app("Wide"), Rect(150, 120, 1000, 700));
    sim.desktop.setFaults(wide, declaredMinimum(1000, 700));
    const Rect wideFrame = sim.desktop.screenFrame(wide);

    {
        SCOPED_TRACE("it held no zone");
        useTwoColumns();
        orchestrator().placements().replace(screenKey(), {}, Placer::program);
        // As the socket asks it, with the focused window (the wide one) first: it takes no zone from another.
        EXPECT_NO_THROW(orchestrator().executeTransaction(
            LayoutMutationIntent::applyPresetWithPrimary(Preset::threeColumns, windowID(wide)), screenKey(),
            screen()));
        EXPECT_EQ(zoneOf(wide), std::nullopt);
        EXPECT_EQ(sim.desktop.screenFrame(wide), wideFrame) << "never written";
        for (const auto w : {a, b}) {
            ASSERT_TRUE(zoneOf(w));
            EXPECT_EQ(sim.desktop.screenFrame(w), target(*zoneOf(w)));
        }
        EXPECT_EQ(lines("INFO", "layout.preset_window_left_out reason=zone_too_small window=" +
                                    windowID(wide).canonicalValue()),
                  1u);
    }
    {
        SCOPED_TRACE("it held a zone");
        const auto zones = orchestrator().layoutEngine().zones(screen());
        const std::vector<Zone> halves{{"top", "Haut", Rect(5, 442, 1430, 428)},
                                       {"bottom", "Bas", Rect(5, 5, 1430, 432)}};
        const std::vector<Zone> three{halves[0], halves[1], {"whole", "Tout", Rect(5, 5, 1430, 865)}};
        orchestrator().layoutEngine().save(three, screen());
        orchestrator().placements().replace(screenKey(),
                                            {{windowID(a), screenKey(), "top"},
                                             {windowID(b), screenKey(), "bottom"},
                                             {windowID(wide), screenKey(), "whole"}},
                                            Placer::program);
        orchestrator().applyStoredAssignments(screen());
        sim.settle();
        std::map<WindowId, Rect> before;
        for (const auto w : {a, b, wide}) before[w] = sim.desktop.screenFrame(w);

        std::string error;
        try {
            orchestrator().executeTransaction(LayoutMutationIntent::applyPreset(Preset::fourColumns),
                                              screenKey(), screen());
        } catch (const LayoutTransactionOrchestratorError& e) {
            error = e.what();
        }
        EXPECT_TRUE(error.starts_with("windowElementNotFound window=" + windowID(wide).canonicalValue() +
                                      " refused target="))
            << error;
        EXPECT_EQ(orchestrator().layoutEngine().zones(screen()), three) << "the zones as they were";
        EXPECT_EQ(zoneOf(a), std::optional<std::string>("top"));
        EXPECT_EQ(zoneOf(b), std::optional<std::string>("bottom"));
        EXPECT_EQ(zoneOf(wide), std::optional<std::string>("whole"));
        for (const auto w : {a, b, wide}) EXPECT_EQ(sim.desktop.screenFrame(w), before[w]);
        EXPECT_EQ(lines("ERROR", "Preset transaction rollback: window cannot lie in its zone window=" +
                                     windowID(wide).canonicalValue()),
                  1u);
        passes(6);
        EXPECT_EQ(zoneOf(a), std::optional<std::string>("top")) << "still in it at the passes after";
        EXPECT_EQ(zoneOf(wide), std::optional<std::string>("whole"));
    }
}

// A preset refused because one window that held a zone refuses its move: every window that held a zone is
// back in it (in the zone's own rectangle, which counts as the zone), the zones are as they were, and the
// record gives back what the preset had cleared (a zone given up); the passes after leave them there.
TEST_F(WindowPlacement, APresetRefusedMidwayPutsEveryWindowBackInItsZoneAndItsRecord) {
    const auto zones = useTwoColumns();
    const WindowId a = window(app("A"), Rect(100, 100, 400, 300));
    const WindowId refusing = window(app("Refusing"), Rect(700, 100, 400, 300));
    place(a, "preset-left");
    place(refusing, "preset-right");
    orchestrator().applyStoredAssignments(screen());
    sim.settle();
    orchestrator().placements().gaveUp(windowID(a), screenKey(), "preset-right", {400, 300}, {});
    SimDesktop::WindowFaults faults;
    faults.positionWriteError = platform::AXError::cannotComplete;
    faults.sizeWriteError = platform::AXError::cannotComplete;
    sim.desktop.setFaults(refusing, faults);

    EXPECT_THROW(orchestrator().executeTransaction(LayoutMutationIntent::applyPreset(Preset::threeColumns),
                                                   screenKey(), screen()),
                 LayoutTransactionOrchestratorError);
    sim.desktop.setFaults(refusing, {});

    EXPECT_EQ(orchestrator().layoutEngine().zones(screen()), zones);
    EXPECT_EQ(zoneOf(a), std::optional<std::string>("preset-left"));
    EXPECT_EQ(zoneOf(refusing), std::optional<std::string>("preset-right"));
    for (const WindowId w : {a, refusing}) {
        const auto zone = *zoneOf(w) == "preset-left" ? zones[0] : zones[1];
        EXPECT_TRUE(
            orchestrator().judge().isInZone(element(w), sim.desktop.screenFrame(w), zone, zones, screen()))
            << platform::toString(sim.desktop.screenFrame(w));
    }
    EXPECT_TRUE(orchestrator().placements().placement(windowID(a), screenKey()).givenUp)
        << "the zone it gave up before, given back";
    passes(8);
    EXPECT_EQ(zoneOf(a), std::optional<std::string>("preset-left"));
    EXPECT_EQ(zoneOf(refusing), std::optional<std::string>("preset-right"));
    EXPECT_EQ(lines("INFO", "layout.assignment_dropped"), 0u);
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
             const auto all = o.layoutEngine().zones(screen());
             const auto z = std::find_if(all.begin(), all.end(), [&](const Zone& z) { return z.id == zone; });
             o.snapWindow(element(w), *z, screen(), WindowManager::SnapAnimationStyle::instant);
         }},
        {"a workspace switch",
         [&](WindowId w, const std::string& zone) {
             const auto all = o.layoutEngine().zones(screen());
             o.screenSessionStore().ensureDefaultWorkspaces(screenKey());
             o.screenSessionStore().setWorkspaceSnapshot(
                 all, {{windowID(w), screenKey(), zone}}, std::vector<WindowID>{windowID(w)},
                 Preset::twoColumns, WorkspaceID("workspace-2"), screenKey(), screen().visibleFrame);
             o.activateWorkspace(WorkspaceID("workspace-2"), screen());
         }},
        {"a snap group restore",
         [&](WindowId w, const std::string& zone) {
             const auto all = o.layoutEngine().zones(screen());
             const auto group = o.screenSessionStore().captureSnapGroup(
                 "Pair", all, {{windowID(w), screenKey(), zone}}, std::vector<WindowID>{windowID(w)},
                 Preset::twoColumns, screenKey(), screen().visibleFrame);
             ASSERT_TRUE(group);
             o.restoreSnapGroup(group->id, screen());
         }},
        {"moved to a workspace it then shows",
         [&](WindowId w, const std::string& zone) {
             sim.desktop.setScreenFrame(w, target(zone));
             o.screenSessionStore().ensureDefaultWorkspaces(screenKey());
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

// Its application shifts it after each write and then puts it back where it stood: the failure saw it
// on its way, the next pass finds it elsewhere, where it was before the write. That is no user's move:
// each pass tries again, and the third gives the zone up.
TEST_F(WindowPlacement, AWindowBackWhereItStoodBeforeAFailedPassIsTriedAgain) {
    useTwoColumns();
    const Rect own(100, 50, 500, 300);
    const WindowId w = window(app("Editor"), own);
    SimDesktop::WindowFaults refusing;
    refusing.nudgeAfterMove = platform::Point{240, 160};
    refusing.putBackAfter = 0.8;
    sim.desktop.setFaults(w, refusing);
    place(w, "preset-left");
    orchestrator().applyStoredAssignments(screen());
    sim.settle();
    ASSERT_EQ(orchestrator().placements().failures(windowID(w)), 1);
    ASSERT_NE(sim.desktop.screenFrame(w), own) << "seen on its way by the failure";

    passes(20);

    const std::string window = "window=" + windowID(w).canonicalValue();
    EXPECT_EQ(lines("INFO", "layout.assignment_dropped reason=left_zone " + window), 0u);
    EXPECT_EQ(lines("WARN", "Stored assignment transient snap failure " + window), 2u);
    EXPECT_EQ(lines("ERROR", "Stored assignment apply failed " + window), 1u);
    EXPECT_EQ(zoneOf(w), std::nullopt) << "given up";
}

// ---- A floating window moved to a workspace ----

// Following it, the user places the floating window in its zone there: its float ends. Not following it,
// the window itself is not moved: it floats on where it is, out of the tiles of the workspace shown, until
// the workspace it was sent to is shown, which puts it into its zone there.
TEST_F(WindowPlacement, AFloatingWindowMovedToAWorkspaceFloatsOnWhereItIsUntilThatWorkspaceIsShown) {
    useTwoColumns();
    auto& o = orchestrator();
    for (const bool follow : {true, false}) {
        SCOPED_TRACE(follow ? "following" : "staying");
        o.activateWorkspace(WorkspaceID("workspace-1"), screen());
        const WindowId w = window(app(follow ? "Follow" : "Stay"), Rect(800, 100, 500, 500));
        place(w, "preset-right");
        o.setWindowFloating(true, windowID(w), screen(), screenKey());
        ASSERT_TRUE(o.placements().isFloating(windowID(w), screenKey()));
        const Rect floatingFrame = sim.desktop.screenFrame(w);

        const WorkspaceID there(follow ? "workspace-2" : "workspace-3");
        ASSERT_TRUE(o.moveWindow(windowID(w), screen(), there, follow));
        sim.settle();

        if (follow) {
            EXPECT_FALSE(o.placements().isFloating(windowID(w), screenKey()));
            EXPECT_EQ(zoneOf(w), std::optional<std::string>("preset-right"));
            EXPECT_EQ(sim.desktop.screenFrame(w), target("preset-right"));
        } else {
            EXPECT_TRUE(o.placements().isFloating(windowID(w), screenKey())) << "floating on where it is";
            EXPECT_EQ(sim.desktop.screenFrame(w), floatingFrame) << "not moved";
            LayoutStorage::setAutoTilingEnabled(true, screen());
            for (int i = 0; i < 3; ++i) {
                sim.queue.advance(2);
                o.convergeTreeLayout(
                    screen(), {}, LayoutTransactionOrchestrator::TreeConvergenceScope::arrivalsAndDepartures);
                sim.settle();
            }
            EXPECT_EQ(zoneOf(w), std::nullopt) << "not tiled into the workspace it was sent away from";
            EXPECT_EQ(sim.desktop.screenFrame(w), floatingFrame);
            LayoutStorage::setAutoTilingEnabled(false, screen());
            o.activateWorkspace(there, screen());
            sim.settle();
            EXPECT_FALSE(o.placements().isFloating(windowID(w), screenKey()));
            EXPECT_EQ(zoneOf(w), std::optional<std::string>("preset-right")) << "shown with its workspace";
            EXPECT_EQ(sim.desktop.screenFrame(w), target("preset-right"));
        }
        sim.desktop.close(w);
        sim.settle();
    }
}

// ---- A desktop shown before its windows ----

// The window manager announces the desktop before it shows its windows: the tiles not shown yet are no
// departures, and once shown every window is in the tile it had.
TEST_F(WindowPlacement, TilesNotShownYetWhenTheirDesktopIsShownAreNoDepartures) {
    sim.desktop.setSpaceServiceAvailable(true);
    const auto first = sim.desktop.currentSpace(screenId);
    LayoutStorage::setAutoTilingEnabled(true, screen());
    const int32_t editor = app("Editor");
    const WindowId a = window(editor, Rect(100, 100, 400, 300), "A");
    const WindowId b = window(editor, Rect(500, 100, 400, 300), "B");
    SimDesktop::WindowSetup everywhere;
    everywhere.title = "Everywhere";
    everywhere.frame = sim.desktop.toAXRect(Rect(900, 100, 400, 300));
    everywhere.onAllSpaces = true;
    const WindowId sticky = sim.desktop.addWindow(editor, everywhere);
    sim.settle();
    orchestrator().resetAutoTiling(screen());
    sim.settle();
    std::map<WindowId, std::optional<std::string>> tiles;
    std::map<WindowId, Rect> frames;
    for (const WindowId w : {a, b, sticky}) {
        tiles[w] = zoneOf(w);
        frames[w] = sim.desktop.screenFrame(w);
        ASSERT_TRUE(tiles[w]);
    }
    const auto converge = [&] {
        orchestrator().convergeTreeLayout(screen(), {}, Scope::arrivalsAndDepartures);
        sim.settle();
    };

    sim.desktop.switchSpace(sim.desktop.addSpace(screenId));
    sim.settle();
    orchestrator().desktopShown();
    converge();
    sim.desktop.setWindowManagerFaults({.showsSpaceWindowsLate = true});
    sim.desktop.switchSpace(first);
    sim.settle();
    orchestrator().desktopShown();
    converge();
    sim.queue.advance(0.3);
    ASSERT_TRUE(sim.desktop.showSpaceWindows());
    sim.settle();
    for (int i = 0; i < 4; ++i) {
        sim.queue.advance(2);
        converge();
    }

    for (const WindowId w : {a, b, sticky}) {
        EXPECT_EQ(zoneOf(w), tiles[w]);
        EXPECT_EQ(sim.desktop.screenFrame(w), frames[w]);
    }
    EXPECT_EQ(lines("INFO", "layout.tree_reseed_reason"), 0u);
}

// A window that reaches onto another screen but lies mostly on its own is its own screen's (on X11, a window in
// motion between two zones reads for a moment as its new place with its old size): a preset or tiling of the
// other screen never takes it.
TEST_F(WindowPlacement, APresetOrTilingOnOneScreenTakesNoWindowLyingMostlyOnAnother) {
    sim.addScreen(Rect(1440, 0, 1280, 1024), 0, "Monitor");
    const platform::Screen monitor = sim.desktop.screens().back();
    const WindowId straddling = window(app("Main"), Rect(1000, 100, 540, 300), "Straddling");
    const WindowId own = window(app("Own"), Rect(1700, 100, 400, 300), "Own");
    sim.desktop.focus(straddling);  // the focused window is taken in where the list misses it
    sim.settle();
    const Rect before = sim.desktop.screenFrame(straddling);
    auto& o = orchestrator();
    const ScreenID key = o.screenID(monitor);
    for (const bool tiling : {false, true}) {
        SCOPED_TRACE(tiling ? "tiling" : "preset");
        if (tiling) {
            LayoutStorage::setAutoTilingEnabled(true, monitor);
            o.resetAutoTiling(monitor);
        } else {
            o.executeTransaction(LayoutMutationIntent::applyPreset(Preset::twoColumns), key, monitor);
        }
        sim.settle();
        EXPECT_EQ(sim.desktop.screenFrame(straddling), before);
        EXPECT_FALSE(o.placements().assignment(windowID(straddling), key));
        EXPECT_TRUE(o.placements().assignment(windowID(own), key));
    }
}

// Tiles that lie exactly where a preset's zones do store the workspace under that preset's name: on a
// 1280-pixel monitor, three tiles are three columns. Back from another desktop, the passes do not lay
// the preset over the tiles: each window keeps its tile, under the tile's own id.
TEST_F(WindowPlacement, BackOnATiledDesktopThePresetTheTilesResembleIsNotLaidOverThem) {
    sim.desktop.setSpaceServiceAvailable(true);
    const ScreenId monitorId = sim.addScreen(Rect(1440, 0, 1280, 1024), 0, "Monitor");
    const platform::Screen monitor = sim.desktop.screens().back();
    const auto first = sim.desktop.currentSpace(monitorId);
    LayoutStorage::setAutoTilingEnabled(true, monitor);
    const int32_t editor = app("Editor");
    std::vector<WindowId> windows;
    for (const double x : {1500, 1700, 1900}) windows.push_back(window(editor, Rect(x, 100, 400, 300), "T"));
    sim.settle();
    auto& o = orchestrator();
    const ScreenID key = o.screenID(monitor);
    o.resetAutoTiling(monitor);
    sim.settle();
    const auto tiles = o.layoutEngine().zones(monitor);
    ASSERT_EQ(LayoutEngine::matchingPreset(tiles, monitor), Preset::threeColumns);
    std::map<WindowId, std::string> held;
    for (const WindowId w : windows) {
        const auto a = o.placements().assignment(windowID(w), key);
        ASSERT_TRUE(a);
        held[w] = a->zoneID;
    }
    // As the program takes a desktop change in.
    const auto desktopChanged = [&] {
        o.desktopShown();
        for (const auto& s : sim.desktop.screens()) {
            o.bootstrapState(s);
            if (LayoutStorage::isAutoTilingEnabled(s))
                o.convergeTreeLayout(s, {}, Scope::arrivalsAndDepartures);
            else
                o.applyStoredAssignments(s);
        }
        sim.settle();
    };

    sim.desktop.switchSpace(sim.desktop.addSpace(monitorId));
    sim.settle();
    desktopChanged();
    sim.desktop.switchSpace(first);
    sim.settle();
    desktopChanged();
    for (int i = 0; i < 3; ++i) {
        sim.queue.advance(2);
        o.reconcileState(monitor);
        o.convergeTreeLayout(monitor, {}, Scope::arrivalsAndDepartures);
        sim.settle();
    }

    const auto ids = [](const std::vector<Zone>& zones) {
        std::vector<std::string> list;
        for (const auto& z : zones) list.push_back(z.id);
        return list;
    };
    EXPECT_EQ(ids(o.layoutEngine().zones(monitor)), ids(tiles));
    for (const WindowId w : windows) {
        const auto a = o.placements().assignment(windowID(w), key);
        EXPECT_EQ(a ? a->zoneID : "<none>", held[w]);
    }

    // The user picks the preset over the tiles: the tiling is frozen, and the preset is laid out as on
    // any screen, its windows carried to its zones' ids.
    o.recordManualPresetSelection(Preset::threeColumns, key);
    o.reconcileState(monitor);
    sim.settle();
    EXPECT_EQ(ids(o.layoutEngine().zones(monitor)), ids(LayoutEngine::zones(Preset::threeColumns, monitor)));
    for (const WindowId w : windows) {
        const auto a = o.placements().assignment(windowID(w), key);
        EXPECT_TRUE(a && a->zoneID.starts_with("preset-")) << (a ? a->zoneID : "<none>");
    }
}

// ---- Screens that leave and come back ----

class DepartingScreen : public WindowPlacement {
  protected:
    DepartingScreen() {
        secondId = sim.addScreen(Rect(1440, 0, 1280, 800), 0, "Studio Display");
        second = sim.desktop.screens().back();
        secondKey = orchestrator().screenID(second);
        orchestrator().layoutEngine().save(LayoutEngine::zones(Preset::twoColumns, second), second);
        useTwoColumns();
        const int32_t editor = app("Editor");
        zoned = window(editor, Rect(1500, 100, 300, 300), "Zoned");
        const auto zones = orchestrator().layoutEngine().zones(second);
        EXPECT_TRUE(orchestrator().snapWindow(element(zoned), zones[0], second,
                                              WindowManager::SnapAnimationStyle::instant));
    }
    std::optional<WindowAssignment> held(WindowId w) {
        return orchestrator().placements().assignment(windowID(w));
    }
    Rect onSecond(const std::string& zoneID) {
        const auto zones = orchestrator().layoutEngine().zones(second);
        for (const auto& z : zones) {
            if (z.id == zoneID) return orchestrator().layoutEngine().snappedWindowRect(z, zones, second);
        }
        ADD_FAILURE() << "no zone " << zoneID;
        return {};
    }
    // As the program does: the departure noted at once, the change handled a moment later.
    void unplug(const std::function<void()>& windowManagerMoves) {
        sim.desktop.removeScreen(secondId);
        orchestrator().rememberDepartedScreens({screen()});
        windowManagerMoves();
        sim.settle();
        sim.queue.advance(0.2);
        orchestrator().handleScreenConfigurationChange({screen()});
        sim.settle();
    }
    void plugBack() {
        secondId = sim.desktop.addScreen(second, "00000000-0000-0000-0000-000000000002");
        orchestrator().rememberDepartedScreens({screen(), second});
        sim.settle();
        sim.queue.advance(0.2);
        orchestrator().handleScreenConfigurationChange({screen(), second});
        sim.settle();
    }

    ScreenId secondId;
    platform::Screen second;
    ScreenID secondKey;
    WindowId zoned{};
};

// The screen it lands on tiles its windows: a window that floated at home floats there too, left where it
// landed, and goes home floating when its screen comes back.
TEST_F(DepartingScreen, AWindowFloatingOnAScreenThatLeavesFloatsWhereItLandsAndGoesHomeWithIt) {
    const WindowId floaty = window(app("Floaty"), Rect(1800, 300, 500, 350), "Floaty");
    orchestrator().setWindowFloating(true, windowID(floaty), second, secondKey);
    const Rect home = sim.desktop.screenFrame(floaty);
    LayoutStorage::setAutoTilingEnabled(true, screen());
    window(app("Main"), Rect(100, 100, 500, 400), "Main");
    orchestrator().resetAutoTiling(screen());

    unplug([&] {
        sim.desktop.setScreenFrame(zoned, Rect(600, 100, 400, 600));
        sim.desktop.setScreenFrame(floaty, Rect(620, 80, 500, 350));
    });
    for (int i = 0; i < 5; ++i) {
        sim.queue.advance(2);
        orchestrator().convergeTreeLayout(screen(), {}, Scope::arrivalsAndDepartures);
        sim.settle();
    }
    EXPECT_TRUE(orchestrator().placements().isFloating(windowID(floaty), screenKey()));
    EXPECT_EQ(orchestrator().placements().assignment(windowID(floaty), screenKey()), std::nullopt)
        << "not tiled where it landed";

    plugBack();

    EXPECT_EQ(sim.desktop.screenFrame(floaty), home) << "home, where it was";
    EXPECT_TRUE(orchestrator().placements().isFloating(windowID(floaty), orchestrator().screenID(second)));
    EXPECT_FALSE(orchestrator().placements().isFloating(windowID(floaty), screenKey()));
    EXPECT_EQ(held(zoned)->zoneID, "preset-left");
}

// The window manager stacks the departed screen's windows on one place; those in no zone, never snapped,
// are set apart as the others are, each where it was on its screen.
TEST_F(DepartingScreen, ItsWindowsInNoZoneAreSetApartWhereTheyLand) {
    const WindowId a = window(app("A"), Rect(1500, 450, 400, 300), "A");
    const WindowId b = window(app("B"), Rect(2000, 300, 400, 300), "B");

    unplug([&] {
        for (const WindowId w : {zoned, a, b}) sim.desktop.setScreenFrame(w, Rect(300, 200, 400, 300));
    });

    const Rect fa = sim.desktop.screenFrame(a), fb = sim.desktop.screenFrame(b),
               fz = sim.desktop.screenFrame(zoned);
    const auto apart = [](const Rect& x, const Rect& y) {
        return std::fabs(x.minX() - y.minX()) >= 20 || std::fabs(x.maxY() - y.maxY()) >= 20;
    };
    EXPECT_TRUE(apart(fa, fb)) << platform::toString(fa) << " " << platform::toString(fb);
    EXPECT_TRUE(apart(fa, fz));
    EXPECT_TRUE(apart(fb, fz));
    for (const Rect& f : {fa, fb}) EXPECT_TRUE(screen().visibleFrame.contains(f)) << platform::toString(f);

    plugBack();
    EXPECT_EQ(sim.desktop.screenFrame(a), Rect(1500, 450, 400, 300)) << "home again";
    EXPECT_EQ(sim.desktop.screenFrame(b), Rect(2000, 300, 400, 300));
}

// The window manager may have moved the windows before the program hears that the screen left: a window
// in no zone goes home where the last pass saw it, not where the window manager had put it.
TEST_F(DepartingScreen, AWindowInNoZoneGoesHomeWhereThePassesSawItThere) {
    const WindowId a = window(app("A"), Rect(2000, 300, 400, 300), "A");
    orchestrator().reconcileState(second);
    sim.desktop.removeScreen(secondId);
    for (const WindowId w : {zoned, a}) sim.desktop.setScreenFrame(w, Rect(1300, 200, 400, 300));
    orchestrator().rememberDepartedScreens({screen()});
    sim.settle();
    orchestrator().handleScreenConfigurationChange({screen()});
    sim.settle();

    plugBack();

    EXPECT_EQ(sim.desktop.screenFrame(a), Rect(2000, 300, 400, 300));
    EXPECT_EQ(sim.desktop.screenFrame(zoned), onSecond("preset-left"));
}

// Twenty unplugs at 2 Hz under a window manager that leaves every write undone while a screen comes or
// goes: no write it could not honour counts as a failure, and once the screen stays, each of its windows
// is back in its zone.
TEST_F(DepartingScreen, TwentyQuickUnplugsBringEveryWindowBackIntoItsZone) {
    const WindowId right = window(app("Right"), Rect(2200, 100, 300, 300), "Right");
    const auto zones = orchestrator().layoutEngine().zones(second);
    ASSERT_TRUE(orchestrator().snapWindow(element(right), zones[1], second,
                                          WindowManager::SnapAnimationStyle::instant));
    sim.desktop.setWindowManagerFaults({.refusesWritesDuringScreenChange = true, .screenChangeSettle = 0.3});

    for (int round = 0; round < 20; ++round) {
        unplug([&] {
            sim.desktop.setScreenFrame(zoned, Rect(300, 200, 400, 300));
            sim.desktop.setScreenFrame(right, Rect(300, 200, 400, 300));
        });
        sim.queue.advance(0.05);
        plugBack();
        sim.queue.advance(0.05);
    }
    for (int i = 0; i < 20; ++i) {
        sim.queue.advance(1);
        sim.settle();
    }

    EXPECT_EQ(held(zoned),
              (WindowAssignment{windowID(zoned), orchestrator().screenID(second), "preset-left"}));
    EXPECT_EQ(held(right),
              (WindowAssignment{windowID(right), orchestrator().screenID(second), "preset-right"}));
    EXPECT_EQ(sim.desktop.screenFrame(zoned), onSecond("preset-left"));
    EXPECT_EQ(sim.desktop.screenFrame(right), onSecond("preset-right"));
    EXPECT_EQ(countLines("WARN", kCategory, "Stored assignment transient snap failure"), 0u);
    EXPECT_EQ(countLines("ERROR", kCategory, "Stored assignment apply failed"), 0u);
}

// A terminal sizes itself in 8 x 17 cells: where it lands, and where it goes home, it is a few points short
// of the frame asked. A floating one and one in no zone both go home after one unplug, the floating one
// floating there still; nothing is left waiting for them.
TEST_F(DepartingScreen, FloatingAndLooseTerminalsGoHomeAfterOneUnplug) {
    SimDesktop::WindowFaults cells;
    cells.minSize = platform::Size{20, 34};
    cells.sizeIncrement = platform::Size{8, 17};
    cells.declaresSizeConstraints = true;
    const WindowId floating = window(app("Term"), Rect(1500, 420, 484, 306), "Floating");
    const WindowId loose = window(app("Shell"), Rect(2100, 300, 484, 306), "Loose");
    for (const WindowId w : {floating, loose}) sim.desktop.setFaults(w, cells);
    orchestrator().setWindowFloating(true, windowID(floating), second, secondKey);
    const Rect floatingHome = sim.desktop.screenFrame(floating), looseHome = sim.desktop.screenFrame(loose);

    unplug([&] {
        for (const WindowId w : {zoned, floating, loose})
            sim.desktop.setScreenFrame(w, Rect(300, 200, 484, 306));
    });
    passes(4);
    plugBack();
    passes(6);

    for (const auto& [w, home] : {std::pair(floating, floatingHome), std::pair(loose, looseHome)}) {
        EXPECT_TRUE(orchestrator().judge().isAt(element(w), sim.desktop.screenFrame(w), home))
            << platform::toString(sim.desktop.screenFrame(w)) << " is not home at "
            << platform::toString(home);
        EXPECT_FALSE(orchestrator().placements().pending(windowID(w))) << "nothing left waiting for it";
    }
    EXPECT_TRUE(orchestrator().placements().isFloating(windowID(floating), orchestrator().screenID(second)));
    EXPECT_FALSE(orchestrator().placements().isFloating(windowID(floating), screenKey()));
    EXPECT_EQ(held(loose), std::nullopt);
    EXPECT_EQ(held(zoned)->zoneID, "preset-left");
}

// A window manager that keeps every frame 20 points low (a panel's strut applied to the whole screen): back
// home, each window is in its zone as that window manager keeps it, and stays recorded there for good.
TEST_F(DepartingScreen, AWindowManagerThatKeepsEveryFrameLowLeavesTheWindowsInTheirZonesAfterAReturn) {
    sim.desktop.setWritesWholeFrames(true);
    sim.desktop.setWindowManagerFaults({.keepsFramesOffBy = platform::Point{0, 20}});
    const WindowId right = window(app("Right"), Rect(2200, 100, 300, 300), "Right");
    const auto zones = orchestrator().layoutEngine().zones(second);
    for (const auto& [w, zone] : {std::pair(zoned, zones[0]), std::pair(right, zones[1])})
        ASSERT_TRUE(
            orchestrator().snapWindow(element(w), zone, second, WindowManager::SnapAnimationStyle::instant));
    passes(4);

    unplug([&] {
        for (const WindowId w : {zoned, right}) sim.desktop.setScreenFrame(w, Rect(300, 200, 400, 300));
    });
    passes(4);
    plugBack();
    passes(30);

    EXPECT_EQ(held(zoned), (WindowAssignment{windowID(zoned), secondKey, "preset-left"}));
    EXPECT_EQ(held(right), (WindowAssignment{windowID(right), secondKey, "preset-right"}));
    EXPECT_EQ(sim.desktop.screenFrame(zoned), onSecond("preset-left").offsetBy(0, -20));
    EXPECT_EQ(sim.desktop.screenFrame(right), onSecond("preset-right").offsetBy(0, -20));
    EXPECT_EQ(countLines("INFO", kCategory, "layout.assignment_dropped"), 0u);
}

// The screen leaves again before the writes that took its windows home were judged: each window lands once
// in each departure, waits for the same home, and is in its zone once the screen stays.
TEST_F(DepartingScreen, ASecondDepartureBeforeTheReturnIsJudgedLandsEachWindowOnceAndTakesItHome) {
    const WindowId loose = window(app("Loose"), Rect(2100, 300, 400, 300), "Loose");
    const Rect looseHome = sim.desktop.screenFrame(loose);
    sim.desktop.setFaults(zoned, {.writeDelay = 0.5});
    const auto stack = [&] {
        for (const WindowId w : {zoned, loose}) sim.desktop.setScreenFrame(w, Rect(300, 200, 400, 300));
    };

    unplug(stack);
    plugBack();
    unplug(stack);
    plugBack();
    passes(8);

    for (const WindowId w : {zoned, loose}) {
        EXPECT_EQ(countLines("INFO", kCategory,
                             "layout.departed_window_landed window=" + windowID(w).canonicalValue()),
                  2u)
            << "once in each of the two departures";
        EXPECT_FALSE(orchestrator().placements().pending(windowID(w)));
    }
    EXPECT_EQ(held(zoned), (WindowAssignment{windowID(zoned), secondKey, "preset-left"}));
    EXPECT_EQ(sim.desktop.screenFrame(zoned), onSecond("preset-left"));
    EXPECT_EQ(sim.desktop.screenFrame(loose), looseHome);
}

// A screen whose windows are all in no zone, or all floating, is remembered as any other: its windows go
// home when it returns, though no pass ever recorded one of them in a zone.
TEST_F(DepartingScreen, AScreenWithoutAWindowInAZoneIsRememberedAsAnyOther) {
    sim.desktop.close(zoned);
    sim.settle();
    const WindowId loose = window(app("Loose"), Rect(2100, 300, 400, 300), "Loose");
    const WindowId floating = window(app("Floating"), Rect(1500, 400, 400, 300), "Floating");
    orchestrator().setWindowFloating(true, windowID(floating), second, secondKey);
    orchestrator().reconcileState(second);
    const Rect looseHome = sim.desktop.screenFrame(loose), floatingHome = sim.desktop.screenFrame(floating);

    unplug([&] {
        for (const WindowId w : {loose, floating}) sim.desktop.setScreenFrame(w, Rect(300, 200, 400, 300));
    });
    plugBack();
    passes(4);

    EXPECT_EQ(sim.desktop.screenFrame(loose), looseHome);
    EXPECT_EQ(sim.desktop.screenFrame(floating), floatingHome);
    EXPECT_TRUE(orchestrator().placements().isFloating(windowID(floating), secondKey));
}

// On its way home, a window the user moves is let go where the user put it: not written back into its
// zone, and in none.
TEST_F(DepartingScreen, AWindowTheUserMovesOnItsWayHomeIsLetGo) {
    sim.desktop.setFaults(zoned, {.writeDelay = 0.5});
    unplug([&] { sim.desktop.setScreenFrame(zoned, Rect(300, 200, 400, 300)); });
    plugBack();
    sim.queue.advance(1);
    sim.settle();
    ASSERT_EQ(sim.desktop.screenFrame(zoned), onSecond("preset-left")) << "home for a moment";
    const Rect movedTo(2000, 200, 500, 400);
    sim.desktop.setScreenFrame(zoned, movedTo);
    sim.settle();
    const size_t writes = sim.desktop.writeCount(zoned);

    passes(16);

    EXPECT_EQ(sim.desktop.screenFrame(zoned), movedTo);
    EXPECT_EQ(sim.desktop.writeCount(zoned), writes) << "never written back";
    EXPECT_EQ(held(zoned), std::nullopt);
    EXPECT_FALSE(orchestrator().placements().pending(windowID(zoned)));
}

// While screens change, a returning monitor may be named for a moment by a key of another form (without its
// display's identifier): it is the same monitor, and its windows go home into their zones under it.
TEST_F(DepartingScreen, AScreenBackUnderAKeyOfAnotherFormIsTheSameScreen) {
    unplug([&] { sim.desktop.setScreenFrame(zoned, Rect(300, 200, 400, 300)); });
    secondId = sim.desktop.addScreen(second, std::nullopt);
    const auto back = sim.desktop.screens().back();
    ASSERT_NE(orchestrator().screenID(back), secondKey) << "the fixture needs another form of the key";
    orchestrator().rememberDepartedScreens({screen(), back});
    sim.settle();
    orchestrator().handleScreenConfigurationChange({screen(), back});
    passes(4);

    EXPECT_EQ(held(zoned), (WindowAssignment{windowID(zoned), orchestrator().screenID(back), "preset-left"}));
    EXPECT_EQ(sim.desktop.screenFrame(zoned), onSecond("preset-left"));
    EXPECT_FALSE(orchestrator().placements().pending(windowID(zoned)));
    EXPECT_EQ(countLines("INFO", kCategory, "layout.screen_departed"), 1u) << "it left once";
}

// A returning monitor whose desktop the window manager has not told yet has a passing key: nothing is
// taken home under it, where it would be lost once the key settles; once its desktop is known (the
// desktop's change runs the screen's first pass), its windows go home into their zones under that key.
TEST_F(DepartingScreen, AScreenBackUnderAPassingKeyTakesItsWindowsBackOnceItsDesktopIsKnown) {
    sim.desktop.setSpaceServiceAvailable(true);
    orchestrator().handleScreenConfigurationChange({screen(), second});
    secondKey = orchestrator().screenID(second);
    const auto zones = orchestrator().layoutEngine().zones(second);
    ASSERT_TRUE(orchestrator().snapWindow(element(zoned), zones[0], second,
                                          WindowManager::SnapAnimationStyle::instant));
    const Rect home = sim.desktop.screenFrame(zoned);
    unplug([&] { sim.desktop.setScreenFrame(zoned, Rect(300, 200, 400, 300)); });

    secondId = sim.desktop.addScreen(second, "00000000-0000-0000-0000-000000000002");
    sim.desktop.setDisplayIdentifierOverride(secondId, "not-listed-yet");
    const auto back = sim.desktop.screens().back();
    const ScreenID passing = orchestrator().screenID(back);
    ASSERT_NE(passing, secondKey) << "a passing key";
    orchestrator().rememberDepartedScreens({screen(), back});
    orchestrator().handleScreenConfigurationChange({screen(), back});
    sim.settle();
    EXPECT_TRUE(orchestrator().placements().pending(windowID(zoned))) << "not taken home under a passing key";
    EXPECT_TRUE(orchestrator().placements().assignments(orchestrator().screenID(back)).empty());

    sim.desktop.setDisplayIdentifierOverride(secondId, std::nullopt);
    const ScreenID settled = orchestrator().screenID(back);
    ASSERT_NE(settled, passing);
    orchestrator().bootstrapState(back);
    passes(4);

    EXPECT_EQ(held(zoned), (WindowAssignment{windowID(zoned), settled, zones[0].id}));
    EXPECT_EQ(sim.desktop.screenFrame(zoned), home);
    EXPECT_FALSE(orchestrator().placements().pending(windowID(zoned)));
}

// A flickering cable: the monitor leaves again while its return is handled, and its key changes under the
// pass. It waits again with the layout it left with (nothing read under the other key is written as its
// layout); once it is back for good, its windows go home into their zones.
TEST_F(DepartingScreen, AScreenThatLeavesAgainWhileItsReturnIsHandledKeepsItsLayout) {
    sim.desktop.setSpaceServiceAvailable(true);
    orchestrator().handleScreenConfigurationChange({screen(), second});
    orchestrator().layoutEngine().save(LayoutEngine::zones(Preset::threeColumns, second), second);
    const WindowId right = window(app("Right"), Rect(2200, 100, 300, 300), "Right");
    const auto zones = orchestrator().layoutEngine().zones(second);
    ASSERT_TRUE(orchestrator().snapWindow(element(zoned), zones[0], second,
                                          WindowManager::SnapAnimationStyle::instant));
    ASSERT_TRUE(orchestrator().snapWindow(element(right), zones[2], second,
                                          WindowManager::SnapAnimationStyle::instant));
    const auto stack = [&] {
        sim.desktop.setScreenFrame(zoned, Rect(300, 200, 400, 300));
        sim.desktop.setScreenFrame(right, Rect(300, 200, 400, 300));
    };
    unplug(stack);

    secondId = sim.desktop.addScreen(second, "00000000-0000-0000-0000-000000000002");
    sim.desktop.atNextMove([&] { sim.desktop.removeScreen(secondId); });
    orchestrator().rememberDepartedScreens({screen(), second});
    sim.settle();
    orchestrator().handleScreenConfigurationChange({screen(), second});
    sim.settle();
    ASSERT_EQ(sim.desktop.screens().size(), 1u) << "the fixture needs the monitor gone during the pass";
    orchestrator().rememberDepartedScreens({screen()});
    stack();
    sim.queue.advance(0.2);
    orchestrator().handleScreenConfigurationChange({screen()});
    sim.settle();
    plugBack();
    passes(4);

    const ScreenID back = orchestrator().screenID(second);
    EXPECT_EQ(held(zoned), (WindowAssignment{windowID(zoned), back, zones[0].id}));
    EXPECT_EQ(held(right), (WindowAssignment{windowID(right), back, zones[2].id}));
    EXPECT_EQ(sim.desktop.screenFrame(zoned), onSecond(zones[0].id));
    EXPECT_EQ(sim.desktop.screenFrame(right), onSecond(zones[2].id));
}

// A monitor that leaves while a window is written into one of its zones: read under the key it has by then,
// its zones would be another key's (none stored), and are not written as its layout.
TEST_F(DepartingScreen, AScreenThatLeavesDuringASnapKeepsItsStoredLayout) {
    const auto zones = orchestrator().layoutEngine().zones(second);
    const auto* stored = orchestrator().screenSessionStore().activeWorkspaceRecord(secondKey);
    ASSERT_TRUE(stored && stored->snapshot);
    const auto layout = stored->snapshot->zones;
    ASSERT_FALSE(layout.empty());

    sim.desktop.atNextMove([&] { sim.desktop.removeScreen(secondId); });
    orchestrator().snapWindow(element(zoned), zones[1], second, WindowManager::SnapAnimationStyle::instant);
    ASSERT_NE(orchestrator().screenID(second), secondKey) << "the fixture needs the key changed by the move";

    stored = orchestrator().screenSessionStore().activeWorkspaceRecord(secondKey);
    ASSERT_TRUE(stored && stored->snapshot);
    EXPECT_EQ(stored->snapshot->zones, layout);
}

// A display seen on a Space of its own that has none for a moment (the window manager has not told its
// desktop yet) has a passing key: nothing is recorded or moved under it, and the windows keep their zones
// under the key that stays.
TEST_F(WindowPlacement, NoPassRunsForAScreenWhoseKeyIsPassing) {
    sim.desktop.setSpaceServiceAvailable(true);
    useTwoColumns();
    const ScreenID settled = screenKey();
    const WindowId w = window(app("Editor"), Rect(100, 50, 500, 300));
    ASSERT_TRUE(orchestrator().snapWindow(element(w), orchestrator().layoutEngine().zones(screen())[1],
                                          screen(), WindowManager::SnapAnimationStyle::instant));
    orchestrator().reconcileState(screen());
    const Rect frame = sim.desktop.screenFrame(w);

    sim.desktop.setDisplayIdentifierOverride(screenId, "not-listed-yet");
    const ScreenID passing = screenKey();
    ASSERT_NE(passing, settled);
    orchestrator().bootstrapState(screen());
    orchestrator().reconcileState(screen());
    orchestrator().applyStoredAssignments(screen());
    sim.settle();

    EXPECT_TRUE(orchestrator().placements().assignments(passing).empty());
    EXPECT_FALSE(orchestrator().screenSessionStore().state().workspacesByScreen.contains(passing));
    EXPECT_EQ(sim.desktop.screenFrame(w), frame);

    sim.desktop.setDisplayIdentifierOverride(screenId, std::nullopt);
    EXPECT_EQ(screenKey(), settled);
    EXPECT_EQ(orchestrator().placements().assignment(windowID(w), settled)->zoneID, "preset-right");
}

}  // namespace

}  // namespace window_placement_tests
