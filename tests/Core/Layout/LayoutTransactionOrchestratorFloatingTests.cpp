// Floating windows on the simulated desktop: no path that places windows (restores of workspaces, snap
// groups and returning screens, a start, rules, presets, tiling) gives a floating window a zone or moves
// it, and tiling it again puts it back into the zone it left, also after the program starts again.
#include <functional>
#include <ostream>

#include <gtest/gtest.h>

#include "Core/Layout/LayoutTransactionOrchestratorFixture.hpp"
#include "Services/IPC/AppAutomationBackendFixture.hpp"
#include "Services/Persistence/FloatStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"
#include "Support/GeometryPrinters.hpp"

namespace layout_transaction_orchestrator_floating_tests {

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;

namespace {

using Zone = LayoutEngine::Zone;
using Preset = LayoutEngine::LayoutPreset;
using Scope = LayoutTransactionOrchestrator::TreeConvergenceScope;

class FloatingWindows;

// A path that places windows: what is done first, then the path itself.
struct FloatingCase {
    const char* name;
    std::function<void(FloatingWindows&)> arrange;
    std::function<void(FloatingWindows&)> act;
    // Whether the path puts the editor into a zone: it ran and placed the windows it may place.
    bool placesEditor;
};

void PrintTo(const FloatingCase& c, std::ostream* out) {
    *out << c.name;
}

// Three columns; an editor window in no zone and a window that floats, set aside by the user.
class FloatingWindows : public OrchestratorTest, public ::testing::WithParamInterface<FloatingCase> {
  public:
    using OrchestratorTest::element;
    using OrchestratorTest::orchestrator;
    using OrchestratorTest::screen;
    using OrchestratorTest::screenKey;
    using OrchestratorTest::sim;
    using OrchestratorTest::windowID;

    FloatingWindows() {
        zones = LayoutEngine::zones(Preset::threeColumns, screen());
        orchestrator().layoutEngine().save(zones, screen());
        editor = window(app("Editor"), Rect(100, 100, 500, 400), "Notes");
        floater = window(app("Sums"), Rect(700, 200, 520, 380), "Sums");
        floatingOn = screenKey();
    }

    void hold(WindowId w, const std::string& zoneID) {
        orchestrator().placements().place({windowID(w), screenKey(), zoneID},
                                          WindowPlacementRecord::Placer::program);
    }
    void floatIt() { orchestrator().placements().floated(windowID(floater), floatingOn); }
    Rect target(const std::string& zoneID) {
        const auto all = orchestrator().layoutEngine().zones(screen());
        for (const auto& z : all)
            if (z.id == zoneID) return orchestrator().layoutEngine().snappedWindowRect(z, all, screen());
        ADD_FAILURE() << "no zone " << zoneID;
        return {};
    }
    // The editor in the left-hand column, the floating window in the right-hand one.
    std::vector<WindowAssignment> bothPlaced() {
        return {{windowID(editor), screenKey(), zones[0].id}, {windowID(floater), screenKey(), zones[2].id}};
    }
    void storeInWorkspace(const WorkspaceID& workspace) {
        auto& store = orchestrator().screenSessionStore();
        store.ensureDefaultWorkspaces(screenKey());
        store.setWorkspaceSnapshot(zones, bothPlaced(), std::nullopt, std::nullopt, workspace, screenKey(),
                                   screen().visibleFrame);
    }
    void storeRules() {
        LayoutStorage::saveWindowRules(
            {zoneRule("com.example.Sums", zones[2].id), zoneRule("com.example.Editor", zones[0].id)},
            sim.defaults);
    }

    std::vector<Zone> zones;
    WindowId editor{}, floater{};
    ScreenID floatingOn;
    std::string groupID;
};

using T = FloatingWindows;

const FloatingCase kCases[] = {
    {"Preset", [](T& t) { t.floatIt(); },
     [](T& t) {
         t.orchestrator().executeTransaction(LayoutMutationIntent::applyPreset(Preset::twoColumns),
                                             t.screenKey(), t.screen());
     },
     true},
    {"PresetWithTheFloatingWindowInFrontAsItsMainWindow",
     [](T& t) {
         t.floatIt();
         t.sim.desktop.focus(t.floater);
         t.sim.settle();
     },
     [](T& t) {
         t.orchestrator().executeTransaction(
             LayoutMutationIntent::applyPresetWithPrimary(Preset::twoColumns, t.windowID(t.floater)),
             t.screenKey(), t.screen());
     },
     true},
    {"WorkspaceRestoredWithTheFloatingWindowInItsSnapshot",
     [](T& t) {
         t.storeInWorkspace("workspace-2");
         t.floatIt();
     },
     [](T& t) { ASSERT_TRUE(t.orchestrator().activateWorkspace("workspace-2", t.screen())); }, true},
    {"WorkspaceSwitchThatSendsAnotherWindowThere",
     [](T& t) {
         t.storeInWorkspace("workspace-2");
         t.floatIt();
     },
     [](T& t) {
         ASSERT_TRUE(t.orchestrator().moveWindow(t.windowID(t.editor), t.screen(), "workspace-2", true));
     },
     true},
    {"SnapGroupRestoredWithTheFloatingWindowInIt",
     [](T& t) {
         t.orchestrator().placements().replace(t.screenKey(), t.bothPlaced(),
                                               WindowPlacementRecord::Placer::program);
         const auto group = t.orchestrator().captureSnapGroup(t.screen(), true, std::string("Pair"));
         ASSERT_TRUE(group);
         t.orchestrator().placements().replace(t.screenKey(), {}, WindowPlacementRecord::Placer::program);
         t.groupID = group->id;
         t.floatIt();
     },
     [](T& t) { ASSERT_TRUE(t.orchestrator().restoreSnapGroup(t.groupID, t.screen())); }, true},
    {"DepartedScreenComingBack",
     [](T& t) {
         t.orchestrator().screenSessionStore().ensureDefaultWorkspaces(t.screenKey());
         t.orchestrator().placements().replace(t.screenKey(), t.bothPlaced(),
                                               WindowPlacementRecord::Placer::program);
         t.orchestrator().persistActiveWorkspaceState(t.screen(), t.screenKey());
         t.orchestrator().rememberDepartedScreens({});
         t.orchestrator().placements().replace(t.screenKey(), {}, WindowPlacementRecord::Placer::program);
         t.floatIt();
     },
     [](T& t) { t.orchestrator().restoreDepartedScreens({t.screen()}); }, true},
    // What a start, and a switch to a Space whose screen holds no window in a zone yet, do.
    {"StartOnAScreenWhoseWorkspaceHoldsTheFloatingWindow",
     [](T& t) {
         t.storeInWorkspace("workspace-1");
         t.floatIt();
     },
     [](T& t) { t.orchestrator().bootstrapState(t.screen()); }, true},
    {"FirstAssignmentsByTheRules",
     [](T& t) {
         t.storeRules();
         t.floatIt();
     },
     [](T& t) { t.orchestrator().bootstrapState(t.screen()); }, true},
    {"FirstAssignmentsWhileTheFloatingWindowFillsAZone",
     [](T& t) {
         t.sim.desktop.setScreenFrame(t.floater, t.target(t.zones[2].id));
         t.sim.settle();
         t.floatIt();
     },
     [](T& t) { t.orchestrator().bootstrapState(t.screen()); }, false},
    {"ReconcileByTheRules",
     [](T& t) {
         t.hold(t.editor, t.zones[1].id);
         t.storeRules();
         t.floatIt();
     },
     [](T& t) { t.orchestrator().reconcileState(t.screen(), true); }, true},
    {"AppearanceWithARuleForTheWindow",
     [](T& t) {
         t.storeRules();
         t.floatIt();
     },
     [](T& t) { t.orchestrator().recordWindowAppearance(t.element(t.floater)); }, false},
    {"MovedOntoAScreenWhereItFloats",
     [](T& t) {
         t.sim.addScreen(Rect(1440, 0, 1440, 900), 25, "Side");
         const auto side = t.sim.desktop.screens().back();
         t.floatingOn = t.orchestrator().screenID(side);
         t.hold(t.floater, t.zones[2].id);
         t.sim.desktop.setScreenFrame(t.floater, Rect(1700, 200, 520, 380));
         t.sim.settle();
         t.floatIt();
     },
     [](T& t) { t.orchestrator().migrateWindowAcrossScreensIfNeeded(t.element(t.floater)); }, false},
    {"AutomaticTilingReset",
     [](T& t) {
         LayoutStorage::setAutoTilingEnabled(true, t.screen());
         t.floatIt();
     },
     [](T& t) { t.orchestrator().resetAutoTiling(t.screen()); }, true},
    {"AutomaticTilingConvergence",
     [](T& t) {
         LayoutStorage::setAutoTilingEnabled(true, t.screen());
         t.floatIt();
     },
     [](T& t) {
         t.orchestrator().convergeTreeLayout(t.screen(), {}, Scope::arrivalsAndDepartures);
         t.sim.queue.advance(5.0);  // the settle interval of new windows
         t.orchestrator().convergeTreeLayout(t.screen(), {}, Scope::arrivalsAndDepartures);
     },
     true},
    {"ZonesResized",
     [](T& t) {
         t.hold(t.editor, t.zones[0].id);
         t.floatIt();
     },
     [](T& t) {
         ASSERT_TRUE(t.orchestrator().applyResizedZones(LayoutEngine::rebalancedZones(t.zones), t.screen()));
     },
     true},
    {"ScreenConfigurationChange",
     [](T& t) {
         t.storeInWorkspace("workspace-1");
         t.floatIt();
     },
     [](T& t) { t.orchestrator().handleScreenConfigurationChange({t.screen()}); }, true},
};

}  // namespace

TEST_P(FloatingWindows, APathThatPlacesWindowsLeavesAFloatingWindowWhereItIsAndInNoZone) {
    const auto& c = GetParam();
    c.arrange(*this);
    ASSERT_FALSE(HasFatalFailure());
    const Rect before = sim.desktop.screenFrame(floater);
    c.act(*this);
    sim.queue.advance(3.0);  // animated moves and the later checks of stored moves end

    EXPECT_EQ(sim.desktop.screenFrame(floater), before) << "the floating window was moved";
    const auto floaterZone = orchestrator().placements().assignment(windowID(floater));
    EXPECT_FALSE(floaterZone) << "the floating window holds " << floaterZone->zoneID;
    EXPECT_TRUE(orchestrator().placements().isFloating(windowID(floater), floatingOn))
        << "it no longer floats";
    if (c.placesEditor) {
        const auto editorZone = orchestrator().placements().assignment(windowID(editor), screenKey());
        ASSERT_TRUE(editorZone) << "the path placed nothing";
        EXPECT_EQ(sim.desktop.screenFrame(editor), target(editorZone->zoneID));
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FloatingWindows, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FloatingCase>& info) { return info.param.name; });

// A drop is the user's own placement: a floating window dropped into half of a zone rejoins the layout, as
// a snapped one does, and is not listed floating in a zone.
TEST_F(FloatingWindows, AFloatingWindowDroppedIntoHalfAZoneNoLongerFloats) {
    hold(editor, zones[0].id);
    floatIt();
    orchestrator().executeTransaction(
        LayoutMutationIntent::split(zones[0].id, LayoutTransactionSplitDirection::vertical, windowID(floater),
                                    LayoutTransactionSplitHalf::second),
        screenKey(), screen());
    sim.queue.advance(1.0);  // animated moves end

    const auto held = orchestrator().placements().assignment(windowID(floater), screenKey());
    ASSERT_TRUE(held) << "the split gave the dropped window no half";
    EXPECT_EQ(sim.desktop.screenFrame(floater), target(held->zoneID));
    EXPECT_FALSE(orchestrator().placements().isFloating(windowID(floater), screenKey()));
}

namespace {

// The program's own orchestrator and stores, driven as a client drives them over the socket: two columns,
// a window in the left-hand one and another in the right-hand one.
class FloatingWindowsOverTheSocket : public AppAutomationBackendTest {
  protected:
    FloatingWindowsOverTheSocket() {
        sim.defaults.set("Quenvale.WindowAnimationDuration", platform::PropertyValue(0.0));
        sim.addScreen();
        const int32_t editor = sim.addApp("Editor");
        useZones(LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, screenAt(0)));
        left = zones()[0].id;
        right = zones()[1].id;
        floater = window(editor, {50, 50, 300, 300}, "Notes");
        other = window(editor, {900, 100, 300, 300}, "Sums");
        place(floater, left);
        place(other, right);
        inZone = frame(floater);
    }

    std::shared_ptr<LayoutTransactionOrchestrator> orchestrator() {
        return LayoutTransactionOrchestrator::shared();
    }
    void place(WindowId w, const std::string& zoneID) {
        WindowAssignmentStore::shared().assign(windowID(w), zoneID, screenID());
        orchestrator()->applyStoredAssignments(screenAt(0));
        sim.settle();
    }
    // Floated over the socket, then dragged aside by the user.
    void floatAndSetAside() {
        ASSERT_TRUE(result("float", windowArgs(floater)).isNull());
        sim.desktop.setScreenFrame(floater, aside);
        sim.settle();
    }
    std::string windowArgs(WindowId w) const { return R"({"window":")" + id(w) + R"("})"; }
    JSONValue listed(WindowId w) {
        for (const auto& entry : items("list-windows"))
            if (entry.member("id")->stringValue() == id(w)) return entry;
        ADD_FAILURE() << "not listed: " << id(w);
        return JSONValue::null();
    }
    // What list-windows says of the window: its zone (none for null) and whether it floats.
    std::pair<std::optional<std::string>, bool> listing(WindowId w) {
        const JSONValue entry = listed(w);
        const JSONValue* zone = entry.member("zoneID");
        const JSONValue* floating = entry.member("isFloating");
        return {zone ? zone->stringValue() : std::nullopt, floating && floating->boolValue() == true};
    }
    // Everything goes but the user defaults and the desktop; the program starts over them.
    void restartProgram() {
        releaseRouter();
        backend.reset();
        stateManager.reset();
        sim.platform.services->clear();
        for (const auto& screen : sim.desktop.screens()) orchestrator()->bootstrapState(screen);
        sim.queue.advance(3.0);
    }

    const Rect aside{400, 300, 300, 300};
    std::string left, right;
    WindowId floater{}, other{};
    Rect inZone;
};

}  // namespace

TEST_F(FloatingWindowsOverTheSocket,
       ARestoredLayoutLeavesAFloatedWindowFloatingWhereItIsAndTileBringsItBack) {
    struct Case {
        const char* name;
        // What is stored with the window in its zone, before it floats.
        std::function<std::string()> store;
        // The restore, with what `store` gave.
        std::function<void(const std::string&)> restore;
        // Whether the window had left its zone before it floated: tiled, it goes where the restore had it.
        bool floatedInNoZone = false;
    };
    const auto captureGroup = [&] {
        return orchestrator()->captureSnapGroup(screenAt(0), true, std::string("Pair"))->id;
    };
    const auto restoreGroup = [&](const std::string& group) {
        ASSERT_TRUE(orchestrator()->restoreSnapGroup(group, screenAt(0)));
    };
    const Case cases[] = {
        {"snap group", captureGroup, restoreGroup},
        {"snap group, floated in no zone", captureGroup, restoreGroup, true},
        // Floated in the second workspace, which the first one's layout with the window in its zone left.
        {"workspace round trip",
         [&] {
             EXPECT_TRUE(result("workspace", R"({"workspace":"workspace-2"})").isNull());
             return std::string("workspace-1");
         },
         [&](const std::string& workspace) {
             EXPECT_TRUE(result("workspace", R"({"workspace":")" + workspace + R"("})").isNull());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stored = c.store();
        if (c.floatedInNoZone) WindowAssignmentStore::shared().unassign(windowID(floater));
        floatAndSetAside();
        ASSERT_EQ(listing(floater), std::pair(std::optional<std::string>(), true));

        c.restore(stored);
        sim.queue.advance(3.0);
        EXPECT_EQ(frame(floater), aside) << "the floating window was moved";
        EXPECT_EQ(listing(floater), std::pair(std::optional<std::string>(), true));
        EXPECT_EQ(listing(other).first, right);

        EXPECT_TRUE(result("tile", windowArgs(floater)).isNull());
        EXPECT_EQ(listing(floater), std::pair(std::optional(left), false));
        EXPECT_EQ(frame(floater), inZone);
    }
}

TEST_F(FloatingWindowsOverTheSocket, TileBringsAWindowBackIntoTheZoneItLeftAfterTheProgramStartsAgain) {
    floatAndSetAside();
    restartProgram();
    EXPECT_EQ(listing(floater), std::pair(std::optional<std::string>(), true));
    EXPECT_EQ(frame(floater), aside);

    EXPECT_TRUE(result("tile", windowArgs(floater)).isNull());
    EXPECT_EQ(listing(floater), std::pair(std::optional(left), false));
    EXPECT_EQ(frame(floater), inZone);
}

}  // namespace layout_transaction_orchestrator_floating_tests
