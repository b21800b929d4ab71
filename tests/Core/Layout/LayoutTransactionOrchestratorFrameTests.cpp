// The orchestrator's frame on the simulated desktop: the visible-window snapshot pipeline, runtime
// identity, element resolution, the filters, zone order, the duplicate-tolerant map and anomaly counters.
#include <algorithm>

#include <gtest/gtest.h>

#include "Core/Layout/LayoutTransactionOrchestratorFixture.hpp"
#include "Services/Persistence/FloatStore.hpp"

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;

namespace {

using Snapshot = LayoutTransactionOrchestrator::VisibleWindowSnapshot;

// Keeps the order and any repeats, so comparing the result with an expected list checks order,
// count and identity at once.
std::vector<WindowID> idsOf(const std::vector<Snapshot>& snapshots) {
    std::vector<WindowID> ids;
    for (const auto& s : snapshots) ids.push_back(s.windowID);
    return ids;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class OrchestratorFrame : public OrchestratorTest {};

// y grows upward here, so a window's top is y plus height: 300 for low, 800 for highRight and 799
// for highLeft. Higher tops come first.
TEST_F(OrchestratorFrame, SnapshotsAreOrderedTopFirstThenLeftAndCarryBundleIdentifiers) {
    const int32_t editor = app("Editor");
    const int32_t viewer = app("Viewer");
    const WindowId low = window(editor, Rect(0, 0, 600, 300));
    const WindowId highRight = window(viewer, Rect(700, 400, 600, 400));
    // Its top is 1 point lower than highRight's: the same row, so the left edge decides.
    const WindowId highLeft = window(editor, Rect(10, 399, 600, 400));

    const auto snapshots = orchestrator().orderedVisibleWindowSnapshots(screen(), screenKey());

    EXPECT_EQ(idsOf(snapshots), (std::vector{windowID(highLeft), windowID(highRight), windowID(low)}));
    // Stops the test here if the count is wrong, since the lines below index into the list.
    ASSERT_EQ(snapshots.size(), 3u);
    EXPECT_EQ(snapshots[0].bundleIdentifier, "com.example.Editor");
    EXPECT_EQ(snapshots[1].bundleIdentifier, "com.example.Viewer");
    EXPECT_EQ(snapshots[1].rect, Rect(700, 400, 600, 400));
}

// The right-hand window's top stays at 800 while the left-hand one's varies. 799 and 801 are
// exactly 1 away and still count as the same row, so the left edge decides. 798.5 is 1.5 lower, a
// row of its own, and comes second. 801.5 is a higher row and comes first for that reason.
TEST_F(OrchestratorFrame, TopsWithinOnePointAreOneRowOrderedByTheirLeftEdges) {
    const int32_t pid = app("Editor");
    const WindowId right = window(pid, Rect(700, 400, 600, 400));
    const WindowId left = window(pid, Rect(10, 100, 600, 400));
    struct Case {
        double leftTop;
        bool leftFirst;
    };
    for (const Case c :
         {Case{800, true}, Case{799, true}, Case{801, true}, Case{798.5, false}, Case{801.5, true}}) {
        // Each case needs an orchestrator of its own, because the fixture builds its one only once
        // and keeps it. The provider captures c by reference, which holds because the orchestrator
        // is gone by the end of the pass.
        auto o = std::make_shared<Orchestrator>([&] {
            auto d = dependencies;
            d.visibleWindowsProvider = [&](const platform::Screen&) {
                // The right-hand window is listed first, so a result with the left one in front
                // can only come from sorting. The reported rectangles count, not the desktop's:
                // there the left window's top is at 500, which would put it last in every case.
                return std::vector<Orchestrator::VisibleWindow>{
                    {element(right), Rect(700, 400, 600, 400)},
                    {element(left), Rect(10, c.leftTop - 400, 600, 400)}};
            };
            return d;
        }());
        const auto ids = idsOf(o->orderedVisibleWindowSnapshots(screen(), screenKey()));
        const std::vector<WindowID> expected = c.leftFirst ? std::vector{windowID(left), windowID(right)}
                                                           : std::vector{windowID(right), windowID(left)};
        EXPECT_EQ(ids, expected) << "left window's top at " << c.leftTop;
    }
}

TEST_F(OrchestratorFrame, AnElementListedTwiceGivesOneSnapshotAndOneWarning) {
    const int32_t pid = app("Editor");
    const WindowId w = window(pid, Rect(0, 0, 600, 400));
    // Set before the first call of orchestrator(), which also happens inside screenKey(); a
    // provider set after that call would not reach the orchestrator already built.
    dependencies.visibleWindowsProvider = [this, w](const platform::Screen&) {
        return std::vector<Orchestrator::VisibleWindow>{{element(w), Rect(0, 0, 600, 400)},
                                                        {element(w), Rect(0, 0, 600, 400)}};
    };

    const auto snapshots = orchestrator().orderedVisibleWindowSnapshots(screen(), screenKey());

    EXPECT_EQ(idsOf(snapshots), std::vector{windowID(w)});
    // The warning names the window, so the count covers this window's line alone: two listings
    // give one warning, for the second.
    EXPECT_EQ(
        countLines("WARN", "LayoutTransactionOrchestrator",
                   "Duplicate visible window snapshot ignored windowID=" + windowID(w).canonicalValue()),
        1u);
}

// Two windows of one process share an identifier and have no window number, so neither can tell
// them apart. The identity then has to come from the process and the element itself.
TEST_F(OrchestratorFrame, WindowsSharingAnIdentifierWithoutNumbersGetTheirOwnSessionIdentities) {
    const int32_t pid = app("Editor");
    std::vector<WindowId> windows;
    for (double x : {0.0, 700.0}) {
        SimDesktop::WindowSetup setup;
        // The setup takes the frame in accessibility coordinates, so the screen rectangle is
        // converted first.
        setup.frame = sim.desktop.toAXRect(Rect(x, 0, 600, 400));
        setup.identifier = "editor-main";
        setup.hasWindowNumberAttribute = false;
        // Added on the desktop directly, because the fixture's window() takes only a frame and a
        // title and could not leave out the number.
        windows.push_back(sim.desktop.addWindow(pid, setup));
    }
    dependencies.visibleWindowsProvider = [this, windows](const platform::Screen&) {
        std::vector<Orchestrator::VisibleWindow> listed;
        for (auto w : windows) listed.push_back({element(w), sim.desktop.screenFrame(w)});
        return listed;
    };

    const auto ids = idsOf(orchestrator().orderedVisibleWindowSnapshots(screen(), screenKey()));

    // If both windows got the same identity, the second would be dropped as a duplicate and the
    // list would hold one entry.
    ASSERT_EQ(ids.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(ids[i],
                  WindowID::processAndElementHash(pid, WindowID::elementHashValue(element(windows[i]))));
        EXPECT_EQ(orchestrator().runtimeWindowID(element(windows[i]), screen()), ids[i])
            << "one identity rule for lists and single elements";
    }
}

// Under a hold the identities are those without one: for listed windows that share an identifier, for an
// unlisted element that shares it with a listed one, and for one that shares it with none.
TEST_F(OrchestratorFrame, IdentitiesUnderAHoldAreThoseWithout) {
    const int32_t pid = app("Editor");
    // Adds a window without a number, so that its identity depends on whether another window
    // shares its identifier.
    const auto add = [&](double x, const std::string& identifier) {
        SimDesktop::WindowSetup setup;
        setup.frame = sim.desktop.toAXRect(Rect(x, 0, 600, 400));
        setup.identifier = identifier;
        setup.hasWindowNumberAttribute = false;
        return sim.desktop.addWindow(pid, setup);
    };
    // The three listed windows cover both situations: two share an identifier with each other, and
    // the palette is alone in the list until its unlisted twin is asked about.
    const std::vector<WindowId> listed{add(0, "editor-main"), add(700, "editor-main"), add(1400, "palette")};
    const WindowId unlistedTwin = add(100, "palette");
    const WindowId unlistedAlone = add(200, "inspector");
    dependencies.visibleWindowsProvider = [this, listed](const platform::Screen&) {
        std::vector<Orchestrator::VisibleWindow> windows;
        for (auto w : listed) windows.push_back({element(w), sim.desktop.screenFrame(w)});
        return windows;
    };
    // The order matters for the checks below: indexes 0 to 2 are the listed windows, 3 is the
    // palette's unlisted twin and 4 the unlisted window that shares its identifier with none.
    std::vector<WindowId> all = listed;
    all.push_back(unlistedTwin);
    all.push_back(unlistedAlone);
    std::vector<WindowID> without;
    // Read before any hold exists, so these are the reference values for the loop under the hold.
    for (auto w : all) without.push_back(orchestrator().runtimeWindowID(element(w), screen()));
    ASSERT_NE(without[2], without[3]) << "the unlisted twin makes the palette's identifier shared";

    // The hold lasts as long as this object, so it has to stay in a named variable through the
    // loop; a discarded result would end it at once.
    const auto hold = orchestrator().holdVisibleWindows();
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(orchestrator().runtimeWindowID(element(all[i]), screen()), without[i]) << "window " << i;
}

// A burst of reads under a hold reads the screen's windows once; a window the orchestrator moves makes
// the next read ask again, and sees it where it went.
TEST_F(OrchestratorFrame, AHoldReadsTheWindowsOnceUntilTheOrchestratorMovesOne) {
    const int32_t pid = app("Editor");
    const WindowId a = window(pid, Rect(0, 0, 600, 400));
    const WindowId b = window(pid, Rect(700, 0, 600, 400));
    // Counts the provider's calls. It is captured by reference, so the checks below see each call
    // as it happens.
    int reads = 0;
    dependencies.visibleWindowsProvider = [this, &reads, a, b](const platform::Screen&) {
        ++reads;
        return std::vector<Orchestrator::VisibleWindow>{{element(a), sim.desktop.screenFrame(a)},
                                                        {element(b), sim.desktop.screenFrame(b)}};
    };
    const auto zones = orchestrator().layoutEngine().zones(screen());
    ASSERT_FALSE(zones.empty());
    // Records the zone without moving the window; the later snap looks the zone up by the window's
    // identity. The check on the frame below makes sure there is still a move to make.
    orchestrator().placements().place({windowID(a), screenKey(), zones.front().id},
                                      WindowPlacementRecord::Placer::program);
    const Rect target = orchestrator().layoutEngine().snappedWindowRect(zones.front(), zones, screen());
    ASSERT_NE(sim.desktop.screenFrame(a), target);

    {
        // The block ends the hold before the last two reads, which need to run without one.
        const auto hold = orchestrator().holdVisibleWindows();
        // Each pass reads in two ways, by identity and by list, so six reads share a single call
        // of the provider.
        for (int i = 0; i < 3; ++i) {
            orchestrator().runtimeWindowID(element(a), screen());
            orchestrator().orderedVisibleWindowSnapshots(screen(), screenKey());
        }
        EXPECT_EQ(reads, 1);

        // Moving the window makes the held list out of date. The next read must call the provider
        // a second time, or it would report the old frame.
        ASSERT_TRUE(orchestrator().snapAssignedWindow(windowID(a), zones, screen()));
        sim.settle();
        const auto snapshots = orchestrator().orderedVisibleWindowSnapshots(screen(), screenKey());
        EXPECT_EQ(reads, 2);
        const auto moved = std::find_if(snapshots.begin(), snapshots.end(),
                                        [&](const Snapshot& s) { return s.windowID == windowID(a); });
        ASSERT_NE(moved, snapshots.end());
        EXPECT_EQ(moved->rect, target);
    }
    orchestrator().orderedVisibleWindowSnapshots(screen(), screenKey());
    orchestrator().orderedVisibleWindowSnapshots(screen(), screenKey());
    // Two calls were made under the hold, and each of the two reads after it adds one: 2 + 2 = 4.
    EXPECT_EQ(reads, 4) << "without a hold every read asks";
}

// However the orchestrator moves a window, one at a time or in a batch, a hold shows it where it went.
TEST_F(OrchestratorFrame, AHoldShowsAWindowWhereTheOrchestratorMovedItWhicheverWayItMoved) {
    sim.desktop.setWritesWholeFrames(true);
    using Move = std::function<void(Orchestrator&, WindowId, const LayoutEngine::Zone&)>;
    // One entry moves a single element straight into a zone. The other replaces the screen's
    // stored assignments and then applies them all, which is the batch path. Both have to make a
    // held list out of date.
    const std::vector<std::pair<std::string, Move>> moves{
        {"snapped into a zone",
         [this](Orchestrator& o, WindowId w, const LayoutEngine::Zone& zone) {
             o.snapWindow(element(w), zone, screen(), WindowManager::SnapAnimationStyle::instant);
         }},
        {"put back into its zone with the others",
         [this](Orchestrator& o, WindowId w, const LayoutEngine::Zone& zone) {
             o.placements().replace(screenKey(), {{windowID(w), screenKey(), zone.id}},
                                    WindowPlacementRecord::Placer::program);
             o.applyStoredAssignments(screen());
         }},
    };
    for (const auto& [how, move] : moves) {
        SCOPED_TRACE(how);
        auto& o = orchestrator();
        // A new window for each pass, because the one from the pass before already fills the
        // target zone and would have nowhere to go.
        const WindowId w = window(app("Editor"), Rect(0, 0, 600, 400));
        const auto zones = o.layoutEngine().zones(screen());
        ASSERT_FALSE(zones.empty());
        const Rect target = o.layoutEngine().snappedWindowRect(zones.back(), zones, screen());
        ASSERT_NE(sim.desktop.screenFrame(w), target);

        const auto hold = o.holdVisibleWindows();
        // Fills the hold with the window's old frame before the move. Without this read the later
        // one would be the first under the hold and would be right even if moves were not noticed.
        o.orderedVisibleWindowSnapshots(screen(), screenKey());
        move(o, w, zones.back());
        sim.settle();
        // Checks the desktop itself first, so that a move that did not happen is not mistaken for
        // an outdated list.
        ASSERT_EQ(sim.desktop.screenFrame(w), target);

        const auto snapshots = o.orderedVisibleWindowSnapshots(screen(), screenKey());
        const auto seen = std::find_if(snapshots.begin(), snapshots.end(),
                                       [&](const Snapshot& s) { return s.windowID == windowID(w); });
        ASSERT_NE(seen, snapshots.end());
        EXPECT_EQ(seen->rect, target);
    }
}

// The provider for whole snapshots takes a screen key as an argument, so it can stand in only
// where the caller has one. Without a key the windows of the simulated desktop are read.
TEST_F(OrchestratorFrame, AnInstalledSnapshotProviderReplacesTheWindowManagerOnlyWithAScreenKey) {
    const int32_t pid = app("Editor");
    const WindowId real = window(pid, Rect(0, 0, 600, 400));
    const WindowID fake = WindowID::cgWindowID(9001);
    // Gives the same identity twice, so the single result below shows that duplicates are dropped
    // from provided snapshots too, keeping one entry.
    dependencies.visibleWindowSnapshotsProvider = [fake](const platform::Screen&, const ScreenID&) {
        return std::vector<Snapshot>{{fake, Rect(0, 0, 500, 500), "com.fake"},
                                     {fake, Rect(1, 1, 2, 2), std::nullopt}};
    };
    EXPECT_EQ(idsOf(orchestrator().orderedVisibleWindowSnapshots(screen(), screenKey())), std::vector{fake});
    EXPECT_EQ(idsOf(orchestrator().orderedVisibleWindowSnapshots(screen(), std::nullopt)),
              std::vector{windowID(real)});
}

// The window exists but the provider lists none, so there is no other window to compare it with
// and the plain resolved identity stands.
TEST_F(OrchestratorFrame, RuntimeIdentityOnAScreenWithoutWindowsIsTheBaseIdentity) {
    const int32_t pid = app("Editor");
    const WindowId w = window(pid, Rect(0, 0, 600, 400));
    dependencies.visibleWindowsProvider = [](const platform::Screen&) {
        return std::vector<Orchestrator::VisibleWindow>{};
    };
    EXPECT_EQ(orchestrator().runtimeWindowID(element(w), screen()), WindowID::resolve(element(w)));
}

TEST_F(OrchestratorFrame, TheFocusedWindowIsIdentifiedOnlyOnTheScreenThatHoldsIt) {
    // The second screen starts at x = 1440, where the 1440 wide first one ends, so a window at x =
    // 1500 lies wholly on the second.
    const ScreenId second = sim.addScreen(Rect(1440, 0, 1280, 800), 0, "Side");
    const int32_t pid = app("Editor");
    const WindowId onSide = window(pid, Rect(1500, 100, 600, 400));
    sim.desktop.focus(onSide);
    sim.settle();
    const platform::Screen side = sim.desktop.screens()[1];
    // Confirms that index 1 is the added screen before the checks rely on it.
    ASSERT_EQ(side.localizedName, "Side");
    (void)second;

    EXPECT_EQ(orchestrator().resolvedWindowIDForFocusedWindowOn(side), windowID(onSide));
    EXPECT_EQ(orchestrator().resolvedWindowIDForFocusedWindowOn(screen()), std::nullopt);
}

TEST_F(OrchestratorFrame, DefaultResolutionFindsAVisibleWindowByIdentityOnItsScreenOnly) {
    sim.addScreen(Rect(1440, 0, 1280, 800), 0, "Side");
    const int32_t pid = app("Editor");
    const WindowId here = window(pid, Rect(0, 0, 600, 400));
    const WindowId there = window(pid, Rect(1500, 100, 600, 400));
    // The focus is on the other screen's window, so a lookup that fell back to the focused window
    // without checking its screen would find it and fail the second check.
    sim.desktop.focus(there);
    sim.settle();

    EXPECT_EQ(orchestrator().resolveWindowElement(windowID(here), screen()), element(here));
    EXPECT_EQ(orchestrator().resolveWindowElement(windowID(there), screen()), std::nullopt)
        << "the focused window on another screen is not taken";
    EXPECT_EQ(orchestrator().resolveWindowElement(windowID(there), sim.desktop.screens()[1]), element(there));
    // A caller's element wins over the resolver.
    EXPECT_EQ(
        orchestrator().resolveWindowElement(windowID(there), screen(), {{windowID(there), element(here)}}),
        element(here));
}

TEST_F(OrchestratorFrame, TheFocusedWindowIsAppendedWhenMissingAndMovedFirstWhenListed) {
    const int32_t pid = app("Editor");
    const WindowId a = window(pid, Rect(0, 0, 600, 400));
    const WindowId b = window(pid, Rect(700, 0, 600, 400));
    // The fractional x shows the rounding: the edges 100.4 and 700.4 move outward to 100 and 701,
    // which makes the width 601 and not 600.
    const WindowId focused = window(pid, Rect(100.4, 500, 600, 300));
    sim.desktop.focus(focused);
    sim.settle();
    using Visible = Orchestrator::VisibleWindow;
    // Leaves the focused window out, so the first call has something to append.
    const std::vector<Visible> listed{{element(a), Rect(0, 0, 600, 400)},
                                      {element(b), Rect(700, 0, 600, 400)}};

    const auto completed = orchestrator().includingFocusedWindowIfNeeded(listed, screen());
    ASSERT_EQ(completed.size(), 3u);
    EXPECT_EQ(completed[2].windowElement, element(focused));
    EXPECT_EQ(completed[2].rect, Rect(100, 500, 601, 300)) << "rounded to whole points";
    // A second pass over the completed list finds the focused window there and adds nothing.
    EXPECT_EQ(orchestrator().includingFocusedWindowIfNeeded(completed, screen()).size(), 3u);

    // Only the focused window changes its place; the other two keep their order behind it.
    const auto reordered = orchestrator().focusedWindowFirst(completed);
    EXPECT_EQ(reordered[0].windowElement, element(focused));
    EXPECT_EQ(reordered[1].windowElement, element(a));
    EXPECT_EQ(reordered[2].windowElement, element(b));
    EXPECT_EQ(orchestrator().focusedWindowFirst(listed), listed) << "unlisted focus changes nothing";

    // Workspace order reads bottom row first.
    const auto workspaceOrder =
        orchestrator().sortVisibleWindowsForWorkspaceOrder(reordered, screen(), screenKey());
    // a and b stand at y = 0 and the focused window at y = 500. It was first in the input and ends
    // last, so the order comes from the positions.
    EXPECT_EQ(workspaceOrder[0].windowElement, element(a));
    EXPECT_EQ(workspaceOrder[2].windowElement, element(focused));
}

// The two lookups end differently when nothing is found. By window, an unknown identity gives no
// name; by bundle identifier, an application that is not running gives the identifier itself, and
// only a missing identifier gives nothing.
TEST_F(OrchestratorFrame, DisplayNamesComeFromTheRunningApplicationElseTheBundleIdentifier) {
    const int32_t pid = app("Editor");
    const WindowId w = window(pid, Rect(0, 0, 600, 400));
    EXPECT_EQ(orchestrator().appDisplayName(windowID(w), screen()), "Editor");
    EXPECT_EQ(orchestrator().appDisplayName(WindowID::cgWindowID(999999), screen()), std::nullopt);
    EXPECT_EQ(orchestrator().displayName(std::string("com.example.absent")), "com.example.absent");
    EXPECT_EQ(orchestrator().displayName(std::nullopt), std::nullopt);
    EXPECT_EQ(orchestrator().visibleWindowBundleIdentifiers(screen()),
              (std::map<WindowID, std::string>{{windowID(w), "com.example.Editor"}}));
}

TEST_F(OrchestratorFrame, FiltersKeepTilableIncludedNonFloatingSnapshots) {
    const WindowID a = WindowID::cgWindowID(1), b = WindowID::cgWindowID(2), c = WindowID::cgWindowID(3);
    // The sizes sit at the limits: 180 x 120 is just large enough, 179.9 is too narrow and 119.5
    // too low, however large the other side is.
    const std::vector<Snapshot> snapshots{{a, Rect(0, 0, 180, 120), "com.x"},
                                          {b, Rect(0, 0, 179.9, 500), std::nullopt},
                                          {c, Rect(0, 0, 800, 119.5), "com.y"}};
    EXPECT_EQ(idsOf(Orchestrator::tilableSnapshots(snapshots)), std::vector{a});
    EXPECT_EQ(idsOf(Orchestrator::nonBlacklistedSnapshots(snapshots, {"com.x", "com.y"})), std::vector{b})
        << "a window without bundle identifier is never excluded";

    // Floating is kept per screen: this mark is for another screen, so the window stays in this
    // screen's list.
    FloatStore::shared().setFloating(true, b, ScreenID("other-screen"));
    // All three remain, also the two that are too small: each filter checks its own condition
    // only, so callers have to combine them.
    EXPECT_EQ(idsOf(orchestrator().nonFloatingSnapshots(snapshots, screenKey())), (std::vector{a, b, c}));
    FloatStore::shared().setFloating(true, c, screenKey());
    EXPECT_EQ(idsOf(orchestrator().nonFloatingSnapshots(snapshots, screenKey())), (std::vector{a, b}));
}

TEST_F(OrchestratorFrame, ZonesAreOrderedLowestRowFirstWithAOnePointTolerance) {
    using Zone = LayoutEngine::Zone;
    // The tops row differs by 1 point, 400 against 401, and counts as one row, so top-left comes
    // first by its left edge although it sits higher. bottom-a and bottom-b differ by 0.5 in x,
    // which is also within the tolerance, and come out in the order of their ids against the order
    // given here.
    const std::vector<Zone> zones{{"top-right", "", Rect(500, 400, 500, 400)},
                                  {"top-left", "", Rect(0, 401, 500, 400)},
                                  {"bottom-b", "", Rect(0, 0, 500, 400)},
                                  {"bottom-a", "", Rect(0.5, 0, 500, 400)},
                                  {"bottom-right", "", Rect(500, 0, 500, 400)}};
    std::vector<std::string> ids;
    for (const auto& z : Orchestrator::orderedZones(zones)) ids.push_back(z.id);
    EXPECT_EQ(ids,
              (std::vector<std::string>{"bottom-a", "bottom-b", "bottom-right", "top-left", "top-right"}));
}

TEST_F(OrchestratorFrame, ARepeatedIdentityKeepsItsFirstValueCountsAndReportsOnce) {
    const WindowID w = WindowID::cgWindowID(77);
    // The same identity comes three times: zone-a is kept, while zone-c and zone-d are dropped and
    // counted, which gives the count of 2 below.
    const std::vector<std::pair<WindowID, std::string>> pairs{
        {w, "zone-a"}, {WindowID::cgWindowID(78), "zone-b"}, {w, "zone-c"}, {w, "zone-d"}};

    // The last argument turns a dropped value into text for the report.
    const auto map = orchestrator().windowIDDictionaryPreservingFirstValue<std::string>(
        pairs, "RollbackPreviousAssignments", [](const std::string& zone) { return "zone=" + zone; });

    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(w), "zone-a");
    // The counter's key joins the kind of anomaly, the category and the window, so each window is
    // counted separately within each category.
    const std::string key = "layout.duplicate_window_identity|RollbackPreviousAssignments|window-77";
    EXPECT_EQ(orchestrator().anomalyCounters().at(key), 2);
    sim.settle();
    ASSERT_EQ(incidents.size(), 1u);
    EXPECT_EQ(incidents[0].category, "RollbackPreviousAssignments");
    EXPECT_EQ(incidents[0].summary, "Duplicate window identity ignored");
    // The report carries the first dropped value, zone-c, and not the kept zone-a; dropping zone-d
    // raises the count but adds no second incident.
    EXPECT_EQ(incidents[0].details, (std::vector<std::string>{"windowID=window-77", "value=zone=zone-c"}));
    EXPECT_EQ(
        countLines(
            "WARN", "Observability",
            "ANOMALY_COUNTER key=" + key +
                " count=1 detail=category=RollbackPreviousAssignments windowID=window-77 value=zone=zone-c"),
        1u);
}

TEST_F(OrchestratorFrame, AnAnomalyIsLoggedAtOneFiveAndEveryTwentyFifthCountAndBuildsItsDetailOnlyThen) {
    int detailsBuilt = 0;
    int64_t last = 0;
    for (int i = 0; i < 30; ++i) {
        // Returns the count after this call. The detail is passed as a function so that the calls
        // that log nothing do not pay for building it.
        last = orchestrator().recordAnomaly("layout.command_resolve_failed", [&] {
            ++detailsBuilt;
            return std::string("windowID=window-1");
        });
    }
    EXPECT_EQ(last, 30);
    EXPECT_EQ(detailsBuilt, 3);
    std::vector<std::string> counts;
    for (const auto& line : logMessages("WARN", "Observability")) {
        // Cuts out the number between the two markers; 7 is the length of " count=". With 25 the
        // markers are 9 characters apart, which leaves 2.
        counts.push_back(
            line.substr(line.find(" count=") + 7, line.find(" detail=") - line.find(" count=") - 7));
    }
    EXPECT_EQ(counts, (std::vector<std::string>{"1", "5", "25"}));
    for (int64_t n : {50, 75, 100}) EXPECT_TRUE(Orchestrator::shouldEmitAnomalyCounterLog(n));
    // 0 is a multiple of 25 and still must not log.
    for (int64_t n : {0, 2, 4, 6, 24, 26, 49}) EXPECT_FALSE(Orchestrator::shouldEmitAnomalyCounterLog(n));
}

// The table holds 512 keys. The loop fills it exactly, so from then on each new key pushes one
// out.
TEST_F(OrchestratorFrame, AFullCounterTableEvictsTheLowestCountThenTheSmallestKey) {
    auto& o = orchestrator();
    for (int i = 0; i < 512; ++i) {
        char key[16];
        // The zero padding makes the text order the same as the number order, so k001 is the
        // smallest key once k000 is gone.
        std::snprintf(key, sizeof key, "k%03d", i);
        o.recordAnomaly(key, {});
        if (i != 0) o.recordAnomaly(key, {});  // every key at 2 except k000
    }
    o.recordAnomaly("k005", {});  // a counted key never evicts
    EXPECT_EQ(o.anomalyCounterEvictions(), 0);

    o.recordAnomaly("new-1", {});
    EXPECT_FALSE(o.anomalyCounters().contains("k000")) << "the lowest count goes first";
    // Raises new-1 to 2, level with the others. At 1 it would have the lowest count and be evicted
    // by new-2 in place of k001.
    o.recordAnomaly("new-1", {});
    o.recordAnomaly("new-2", {});
    EXPECT_FALSE(o.anomalyCounters().contains("k001")) << "then the smallest key among equal counts";
    EXPECT_EQ(o.anomalyCounters().size(), 512u);
    EXPECT_EQ(o.anomalyCounters().at("new-2"), 1);
    // Each newcomer has a count of 1 and is the next to go: more-0 evicts new-2, more-1 evicts
    // more-0 and more-2 evicts more-1. With k000 and k001 that makes five evictions.
    for (int i = 0; i < 3; ++i) o.recordAnomaly("more-" + std::to_string(i), {});
    EXPECT_EQ(o.anomalyCounterEvictions(), 5);

    const auto lines = logMessages("WARN", "Observability");
    std::vector<std::string> evictionLines;
    for (const auto& line : lines) {
        // Drops the part of the line before the marker, so the whole remaining text can be
        // compared.
        if (line.find("ANOMALY_COUNTER_EVICTION") != std::string::npos)
            evictionLines.push_back(line.substr(line.find("ANOMALY_COUNTER_EVICTION")));
    }
    // Five evictions leave two lines, at the first and the fifth, as with the anomaly counts
    // themselves.
    EXPECT_EQ(evictionLines, (std::vector<std::string>{
                                 "ANOMALY_COUNTER_EVICTION count=1 evictedKey=k000 incomingKey=new-1",
                                 "ANOMALY_COUNTER_EVICTION count=5 evictedKey=more-1 incomingKey=more-2"}));
}

TEST_F(OrchestratorFrame, TheSummaryListsCountsHighestFirstAndIsSilentWithoutAnomalies) {
    orchestrator().logAnomalySummaryIfNeeded("applicationWillTerminate");
    EXPECT_EQ(countLines("INFO", "Observability", "ANOMALY_SUMMARY"), 0u);

    // b is recorded before a with the same count, so a=3 ahead of b=3 in the summary shows that
    // equal counts are ordered by key.
    for (auto [key, times] : {std::pair{"b", 3}, std::pair{"c", 7}, std::pair{"a", 3}}) {
        for (int i = 0; i < times; ++i) orchestrator().recordAnomaly(key, {});
    }
    orchestrator().logAnomalySummaryIfNeeded("applicationWillTerminate");
    EXPECT_EQ(countLines("INFO", "Observability",
                         "ANOMALY_SUMMARY context=applicationWillTerminate counters=c=7 | a=3 | b=3"),
              1u);
}

TEST_F(OrchestratorFrame, TheSharedOrchestratorOwnsTheOneScreenSessionStore) {
    auto shared = Orchestrator::shared();
    EXPECT_EQ(shared, Orchestrator::shared());
    const WindowID w = WindowID::cgWindowID(77);
    // Written through the shared store and read back through the orchestrator's own record, which
    // finds it only if both use the same store.
    WindowAssignmentStore::shared().assign(w, "left", screenKey());
    EXPECT_TRUE(shared->placements().assignment(w, screenKey())) << "the record reads the shared store";
    // Takes the assignment out of the shared store again once it has been checked.
    WindowAssignmentStore::shared().unassign(w);
    shared->screenSessionStore().ensureDefaultWorkspaces(screenKey());
    // A screen that had no workspaces gets three by default.
    EXPECT_EQ(shared->screenSessionStore().workspaces(screenKey()).size(), 3u);
}

}  // namespace
