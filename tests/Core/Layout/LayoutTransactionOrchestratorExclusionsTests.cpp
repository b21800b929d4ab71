// Windows of excluded applications on the simulated desktop: every path that places windows leaves them
// where they are and in no zone, also when they held a zone before their application was excluded.
#include <functional>
#include <ostream>

#include <gtest/gtest.h>

#include "Core/Layout/LayoutTransactionOrchestratorFixture.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Support/GeometryPrinters.hpp"

namespace layout_transaction_orchestrator_exclusions_tests {

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;

namespace {

using Zone = LayoutEngine::Zone;
using Preset = LayoutEngine::LayoutPreset;
using Scope = LayoutTransactionOrchestrator::TreeConvergenceScope;

// Declared ahead because the two types need each other: a case holds functions that take the
// fixture, and the fixture is parameterised with the case.
class ExcludedApplications;

// A path that places windows: what is done first (a zone held from before the exclusion, rules, a focus),
// then the path itself.
struct ExclusionCase {
    // Also becomes part of the test's name, so it has to be unique and may contain just letters,
    // digits and underscores, as GoogleTest requires.
    const char* name;
    // Runs before the excluded window's frame is noted, so it is free to move that window.
    std::function<void(ExcludedApplications&)> arrange;
    std::function<void(ExcludedApplications&)> act;
    // Whether the path puts the editor into a zone: it ran and placed the windows it may place.
    bool placesEditor;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside ExclusionCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const ExclusionCase& c, std::ostream* out) {
    *out << c.name;
}

// Three columns; an editor window and a window of an excluded application, both in no zone.
class ExcludedApplications : public OrchestratorTest, public ::testing::WithParamInterface<ExclusionCase> {
  public:
    using OrchestratorTest::element;
    using OrchestratorTest::orchestrator;
    using OrchestratorTest::screen;
    using OrchestratorTest::screenKey;
    using OrchestratorTest::sim;
    using OrchestratorTest::windowID;

    ExcludedApplications() {
        // The provider reads the member at each call, so the list can be filled or changed after
        // the orchestrator exists. It is installed before the first use of orchestrator() here.
        dependencies.blacklistedBundleIdentifiersProvider = [this] { return excluded; };
        zones = LayoutEngine::zones(Preset::threeColumns, screen());
        orchestrator().layoutEngine().save(zones, screen());
        editor = window(app("Editor"), Rect(100, 100, 500, 400), "Notes");
        blocked = window(app("Blocked"), Rect(700, 200, 520, 380), "Sums");
        // Set last, when both windows already exist: the application becomes excluded while its
        // window is open.
        excluded = {"com.example.Blocked"};
    }

    std::optional<WindowAssignment> held(WindowId w) {
        return orchestrator().placements().assignment(windowID(w), screenKey());
    }
    // Gives the window a zone as if it had one before its application was excluded.
    void holdBeforeExclusion(WindowId w, const std::string& zoneID) {
        // Writes the record alone and does not move the window. Cases that need the window to lie
        // in its zone set the frame themselves.
        orchestrator().placements().place({windowID(w), screenKey(), zoneID},
                                          WindowPlacementRecord::Placer::program);
    }
    Rect target(const std::string& zoneID) {
        // Asks the engine for its present zones instead of using the zones member, because a
        // preset or a resize replaces the three columns that member still describes.
        const auto all = orchestrator().layoutEngine().zones(screen());
        for (const auto& z : all)
            if (z.id == zoneID) return orchestrator().layoutEngine().snappedWindowRect(z, all, screen());
        ADD_FAILURE() << "no zone " << zoneID;
        return {};
    }
    void applyPreset() {
        orchestrator().executeTransaction(LayoutMutationIntent::applyPreset(Preset::twoColumns), screenKey(),
                                          screen());
    }
    // The excluded window's rule names the right-hand column, the editor's the left-hand one.
    void storeRules() {
        // The excluded application needs a rule of its own here; otherwise the rule-driven paths
        // would have no reason to touch its window and their cases would prove nothing.
        LayoutStorage::saveWindowRules(
            {zoneRule("com.example.Blocked", zones[2].id), zoneRule("com.example.Editor", zones[0].id)},
            sim.defaults);
    }

    std::set<std::string> excluded;
    // The three columns from the setup, used to pick zone ids for the cases. It does not follow
    // later layout changes.
    std::vector<Zone> zones;
    WindowId editor{}, blocked{};
    // Carries the captured group's id from the arranging step to the restoring one, since the two
    // functions share nothing but the fixture.
    std::string groupID;
};

using T = ExcludedApplications;

const ExclusionCase kCases[] = {
    {"Preset", [](T&) {}, [](T& t) { t.applyPreset(); }, true},
    {"PresetWithTheExcludedWindowInFrontAsItsMainWindow",
     [](T& t) {
         // Gives the excluded window two claims to the main zone, being focused and being named as
         // the primary, and neither may count.
         t.sim.desktop.focus(t.blocked);
         t.sim.settle();
     },
     [](T& t) {
         t.orchestrator().executeTransaction(
             LayoutMutationIntent::applyPresetWithPrimary(Preset::twoColumns, t.windowID(t.blocked)),
             t.screenKey(), t.screen());
     },
     true},
    {"PresetWhileTheExcludedWindowHoldsTheOnlyZoneTaken",
     [](T& t) { t.holdBeforeExclusion(t.blocked, t.zones[1].id); }, [](T& t) { t.applyPreset(); }, true},
    {"WorkspaceRestoredWithTheExcludedWindowInItsSnapshot",
     [](T& t) {
         auto& store = t.orchestrator().screenSessionStore();
         // The case creates no workspace itself, so this has to come before the snapshot is stored
         // under "workspace-2".
         store.ensureDefaultWorkspaces(t.screenKey());
         store.setWorkspaceSnapshot(t.zones,
                                    {{t.windowID(t.editor), t.screenKey(), t.zones[0].id},
                                     {t.windowID(t.blocked), t.screenKey(), t.zones[2].id}},
                                    std::nullopt, std::nullopt, "workspace-2", t.screenKey(),
                                    t.screen().visibleFrame);
     },
     [](T& t) { ASSERT_TRUE(t.orchestrator().activateWorkspace("workspace-2", t.screen())); }, true},
    {"SnapGroupRestoredWithTheExcludedWindowInIt",
     [](T& t) {
         t.holdBeforeExclusion(t.editor, t.zones[0].id);
         t.holdBeforeExclusion(t.blocked, t.zones[2].id);
         const auto group = t.orchestrator().captureSnapGroup(t.screen(), true, std::string("Pair"));
         ASSERT_TRUE(group);
         // Empties the screen once the group is captured. The editor's zone at the end must then
         // come from the restore and cannot be left over from the setup.
         t.orchestrator().placements().replace(t.screenKey(), {}, WindowPlacementRecord::Placer::program);
         t.groupID = group->id;
     },
     [](T& t) { ASSERT_TRUE(t.orchestrator().restoreSnapGroup(t.groupID, t.screen())); }, true},
    {"MasterPromotionWhileTheExcludedWindowHoldsTheMasterZone",
     [](T& t) {
         LayoutStorage::setAutoTilingEnabled(true, t.screen());
         const auto master = LayoutEngine::masterZone(t.zones);
         ASSERT_TRUE(master);
         // Picks a zone for the editor that is not the master: if the master is the first column,
         // the editor starts in the second, otherwise in the first. The promotion thus has
         // something to change.
         const auto other = master->id == t.zones[0].id ? t.zones[1] : t.zones[0];
         t.holdBeforeExclusion(t.blocked, master->id);
         t.sim.desktop.setScreenFrame(t.editor, t.target(other.id));
         t.holdBeforeExclusion(t.editor, other.id);
         t.sim.desktop.focus(t.editor);
         t.sim.settle();
     },
     [](T& t) { t.orchestrator().promoteFocusedWindowToMaster(t.screen(), true); }, true},
    {"ZonesResizedWhileTheExcludedWindowHoldsOne",
     [](T& t) {
         t.holdBeforeExclusion(t.editor, t.zones[0].id);
         t.holdBeforeExclusion(t.blocked, t.zones[2].id);
     },
     [](T& t) {
         // The editor is checked against the rebalanced zones, not the original columns, because
         // target() reads what the engine holds after the resize.
         ASSERT_TRUE(t.orchestrator().applyResizedZones(LayoutEngine::rebalancedZones(t.zones), t.screen()));
     },
     true},
    {"DepartedScreenComingBack",
     [](T& t) {
         t.orchestrator().screenSessionStore().ensureDefaultWorkspaces(t.screenKey());
         t.holdBeforeExclusion(t.editor, t.zones[0].id);
         t.holdBeforeExclusion(t.blocked, t.zones[2].id);
         // The state is saved while both windows are still recorded. If the placements were
         // cleared first, there would be nothing for the returning screen to bring back.
         t.orchestrator().persistActiveWorkspaceState(t.screen(), t.screenKey());
         t.orchestrator().rememberDepartedScreens({});
         t.orchestrator().placements().replace(t.screenKey(), {}, WindowPlacementRecord::Placer::program);
     },
     [](T& t) { t.orchestrator().restoreDepartedScreens({t.screen()}); }, true},
    {"MovedOntoAnotherScreenWhileHoldingAZone",
     [](T& t) {
         // The new screen covers x 1440 to 2880, and the excluded window is moved to 1700 to 2220,
         // wholly inside it, while its record still names the first screen. The path must clear
         // that record without giving the window a zone on the new screen.
         t.sim.addScreen(Rect(1440, 0, 1440, 900), 25, "Side");
         t.holdBeforeExclusion(t.blocked, t.zones[2].id);
         t.sim.desktop.setScreenFrame(t.blocked, Rect(1700, 200, 520, 380));
         t.sim.settle();
     },
     [](T& t) { t.orchestrator().migrateWindowAcrossScreensIfNeeded(t.element(t.blocked)); }, false},
    {"FirstAssignmentsByTheRules", [](T& t) { t.storeRules(); },
     [](T& t) { t.orchestrator().bootstrapState(t.screen()); }, true},
    {"ReconcileByTheRules",
     [](T& t) {
         t.holdBeforeExclusion(t.editor, t.zones[1].id);
         t.storeRules();
     },
     [](T& t) { t.orchestrator().reconcileState(t.screen(), true); }, true},
    {"AppearanceWithARuleForTheWindow", [](T& t) { t.storeRules(); },
     [](T& t) { t.orchestrator().recordWindowAppearance(t.element(t.blocked)); }, false},
    {"ReconcileWhileTheExcludedWindowFillsTheZoneItHeld",
     [](T& t) {
         // The window lies exactly in the zone it holds, so its position gives no reason to drop
         // the record; the exclusion alone has to.
         t.sim.desktop.setScreenFrame(t.blocked, t.target(t.zones[2].id));
         t.sim.settle();
         t.holdBeforeExclusion(t.blocked, t.zones[2].id);
     },
     [](T& t) { t.orchestrator().reconcileState(t.screen()); }, false},
};

}  // namespace

TEST_P(ExcludedApplications, APathThatPlacesWindowsLeavesTheirWindowWhereItIsAndInNoZone) {
    const auto& c = GetParam();
    c.arrange(*this);
    // A failed ASSERT inside a case's function leaves just that function. Without this check the
    // path would run on a half-prepared desktop.
    ASSERT_FALSE(HasFatalFailure());
    // Noted after the arranging step, as several cases move the excluded window there.
    const Rect before = sim.desktop.screenFrame(blocked);
    c.act(*this);
    sim.queue.advance(1.0);  // animated moves end

    EXPECT_EQ(sim.desktop.screenFrame(blocked), before) << "the excluded window was moved";
    // Asks without a screen key, unlike held(), so that a zone on another screen is noticed too.
    // The message may read the zone because it is evaluated just when the check fails, that is,
    // when there is one.
    const auto blockedZone = orchestrator().placements().assignment(windowID(blocked));
    EXPECT_FALSE(blockedZone) << "the excluded window holds " << blockedZone->zoneID;
    // Guards against a path that does nothing at all, which would leave the excluded window alone
    // as well. Any zone is accepted for the editor, provided its frame matches.
    if (c.placesEditor) {
        const auto editorZone = held(editor);
        ASSERT_TRUE(editorZone) << "the path placed nothing";
        EXPECT_EQ(sim.desktop.screenFrame(editor), target(editorZone->zoneID));
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ExcludedApplications, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExclusionCase>& info) { return info.param.name; });

}  // namespace layout_transaction_orchestrator_exclusions_tests
