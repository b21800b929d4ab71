// The keyboard actions on workspaces and layouts: workspace switching and sending with their feedback,
// preset cycling and its memory, the preset picker and its handlers, and the automatic-tiling switch.
#include <gtest/gtest.h>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Features/MenuBar/MenuBarSettingsStore.hpp"
#include "Features/Shortcuts/ShortcutMonitorFixture.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/PresetStore.hpp"

namespace quenvale::testing {
namespace {

using Preset = LayoutEngine::LayoutPreset;
using CycleDirection = ScreenSessionStore::WorkspaceCycleDirection;

class ShortcutLayoutActionTest : public ShortcutMonitorTest {
  protected:
    LayoutTransactionOrchestrator& orchestrator() { return *LayoutTransactionOrchestrator::shared(); }
    // This name hides the fixture's static key(), which builds key events, so tests of this class
    // press through the press helpers, where the fixture's own function is still the one called.
    ScreenID key() { return LayoutStorage::screenID(screen()); }
    std::optional<std::string> activeWorkspace() {
        if (auto w = orchestrator().activeWorkspace(key())) return w->id.rawValue;
        return std::nullopt;
    }
    // The zones in use on the screen now. Tests compare them with LayoutEngine::zones(preset,
    // screen), which gives the zones a preset would have there.
    std::vector<LayoutEngine::Zone> zones() { return LayoutEngine::shared().zones(screen()); }
    // Lets the asynchronous preset transactions and window moves finish.
    void settleAll() {
        for (int i = 0; i < 40; ++i) sim.queue.advance(0.1);
    }
};

TEST_F(ShortcutLayoutActionTest, ActivatingAWorkspaceShowsItsSuccessEvenWhenItWasActive) {
    window({300, 200, 600, 400});
    EXPECT_TRUE(pressWorkspace(WA::activate2));
    EXPECT_EQ(activeWorkspace(), "workspace-2");
    // Asking for the workspace that is already active counts as a success, with the same feedback
    // and no beep.
    EXPECT_TRUE(pressWorkspace(WA::activate2));
    EXPECT_EQ(record.feedbackTexts(), (std::vector<std::string>{"Espace E2 appliqué", "Espace E2 appliqué"}));
    EXPECT_EQ(record.feedbacks.back().zones, zones());
    EXPECT_EQ(beeps(), 0);
}

TEST_F(ShortcutLayoutActionTest, CyclingWorkspacesReportsWhetherTheActiveOneChanged) {
    window({300, 200, 600, 400});
    // The steps start from a known place: next goes from 1 to 2, the first previous back to 1, and
    // the second wraps to 3.
    ASSERT_EQ(activeWorkspace(), "workspace-1");
    EXPECT_TRUE(pressWorkspace(WA::next));
    EXPECT_EQ(activeWorkspace(), "workspace-2");
    EXPECT_TRUE(pressWorkspace(WA::previous));
    EXPECT_TRUE(pressWorkspace(WA::previous));
    EXPECT_EQ(activeWorkspace(), "workspace-3") << "previous wraps from the first to the last";
    EXPECT_EQ(record.feedbackTexts(),
              (std::vector<std::string>{"Espace suivant appliqué", "Espace précédent appliqué",
                                        "Espace précédent appliqué"}));
    EXPECT_EQ(beeps(), 0);
}

TEST_F(ShortcutLayoutActionTest, SendingWithoutAFrontmostWindowFailsWithFeedbackAndABeep) {
    // No window was added, so there is nothing to send. The press is still swallowed, and the
    // failure shows in the text and the beep.
    EXPECT_TRUE(pressWorkspace(WA::sendTo1));
    EXPECT_TRUE(pressWorkspace(WA::sendToNext));
    EXPECT_EQ(record.feedbackTexts(),
              (std::vector<std::string>{"Échec: Envoyer vers E1", "Échec: Envoyer vers espace suivant"}));
    // One beep for each of the two failures.
    EXPECT_EQ(beeps(), 2);
}

TEST_F(ShortcutLayoutActionTest, SendingToTheNextWorkspaceFromTheLastGoesToTheFirstAndTheScreenFollows) {
    window({300, 200, 600, 400});
    monitor().performSnap(Direction::left);
    settleAll();
    // The last of the three workspaces, so that the next one has to wrap to the first.
    ASSERT_TRUE(pressWorkspace(WA::activate3));
    // The new window takes the focus, which makes it the one that is sent.
    const auto w = window({300, 200, 600, 400}, "sent");
    monitor().performSnap(Direction::left);
    settleAll();
    // The workspace switch and the snaps left feedbacks of their own; clearing them lets the check
    // below expect only the one from sending.
    record.feedbacks.clear();

    EXPECT_TRUE(pressWorkspace(WA::sendToNext));
    EXPECT_EQ(activeWorkspace(), "workspace-1");
    EXPECT_EQ(record.feedbackTexts(), std::vector<std::string>{"Envoyer vers espace suivant appliqué"});
    EXPECT_EQ(beeps(), 0);
    EXPECT_TRUE(sim.desktop.exists(w));
}

TEST_F(ShortcutLayoutActionTest, MemorizingReportsWhetherTheLayoutWasStored) {
    EXPECT_TRUE(pressWorkspace(WA::memorizeCurrent));
    EXPECT_EQ(record.feedbackTexts(), std::vector<std::string>{"Disposition mémorisée appliqué"});
    EXPECT_EQ(beeps(), 0);

    // A screen whose whole height is taken by the menu bar has no visible area to store a layout on.
    record.feedbacks.clear();
    sim.desktop.removeScreen(screenId);
    // The id of the new screen is not kept: screen() takes the first in the list, so screenId is
    // out of date from here on.
    sim.addScreen({0, 0, 1440, 900}, 900);
    sim.settle();
    EXPECT_TRUE(pressWorkspace(WA::memorizeCurrent));
    EXPECT_EQ(record.feedbackTexts(), std::vector<std::string>{"Échec: Disposition mémorisée"});
    EXPECT_EQ(beeps(), 1);
}

TEST_F(ShortcutLayoutActionTest, WorkspaceActionsWithoutAnyScreenDoNothing) {
    // Unlike a failed send, a missing screen gives neither feedback nor beep, though the key is
    // still swallowed.
    sim.desktop.removeScreen(screenId);
    EXPECT_TRUE(pressWorkspace(WA::activate1));
    EXPECT_TRUE(record.feedbacks.empty());
    EXPECT_EQ(beeps(), 0);
}

TEST(ShortcutMonitorAdjacentWorkspace, StepsFromTheActiveOneAndWraps) {
    std::vector<LayoutTransactionOrchestrator::WorkspaceSummary> list(3);
    for (int i = 0; i < 3; ++i) list[i].id = WorkspaceID("workspace-" + std::to_string(i + 1));
    struct Case {
        std::optional<std::string> active;
        CycleDirection direction;
        std::optional<std::string> expected;
    };
    // An unknown active workspace counts as the first: with none, or with "workspace-9", next
    // gives 2, and previous with none wraps from 1 to 3.
    const std::vector<Case> cases{
        {"workspace-1", CycleDirection::next, "workspace-2"},
        {"workspace-3", CycleDirection::next, "workspace-1"},
        {"workspace-1", CycleDirection::previous, "workspace-3"},
        {std::nullopt, CycleDirection::next, "workspace-2"},
        {std::nullopt, CycleDirection::previous, "workspace-3"},
        {"workspace-9", CycleDirection::next, "workspace-2"},
    };
    for (const auto& c : cases) {
        std::optional<WorkspaceID> active;
        if (c.active) active = WorkspaceID(*c.active);
        const auto got = ShortcutMonitor::adjacentWorkspaceID(list, active, c.direction);
        EXPECT_EQ(got ? std::optional<std::string>(got->rawValue) : std::nullopt, c.expected);
    }
    // An empty list has nothing to step to, so the result is empty even though an active workspace
    // is given.
    EXPECT_FALSE(ShortcutMonitor::adjacentWorkspaceID({}, WorkspaceID("workspace-1"), CycleDirection::next));
}

TEST_F(ShortcutLayoutActionTest, TwoQuickCyclesApplyTwoSuccessivePresets) {
    // The expected titles depend on this start: topBottom follows threeColumns in the list, and
    // mainStackRight follows topBottom.
    ASSERT_EQ(orchestrator().restorationDebugSummary(screen()).currentPreset, Preset::threeColumns);
    EXPECT_TRUE(pressGlobal(GA::cyclePresetForward));
    // There is no settleAll() between the presses, so the second must step from the remembered
    // preset. Stepping from a layout still on threeColumns would give topBottom twice.
    EXPECT_TRUE(pressGlobal(GA::cyclePresetForward));
    EXPECT_EQ(record.feedbackTexts(),
              (std::vector<std::string>{std::string(LayoutEngine::title(Preset::topBottom)),
                                        std::string(LayoutEngine::title(Preset::mainStackRight))}));
    // The feedback already shows the zones of the coming preset, before settleAll() has let the
    // change finish.
    EXPECT_EQ(record.feedbacks.back().zones, LayoutEngine::zones(Preset::mainStackRight, screen()));
    settleAll();
    EXPECT_EQ(zones(), LayoutEngine::zones(Preset::mainStackRight, screen()));
    EXPECT_EQ(monitor().lastCycledPresetByScreenID().at(key()), Preset::mainStackRight);
}

TEST_F(ShortcutLayoutActionTest, PresetFeedbackHidesAfterEightTenths) {
    pressGlobal(GA::cyclePresetBackward);
    // The steps stand on either side of the limit: 0.79 seconds is still before 0.8, and 0.02 more
    // makes 0.81.
    sim.queue.advance(0.79);
    EXPECT_TRUE(record.endedFeedbacks.empty());
    sim.queue.advance(0.02);
    // The 1 is the number showFeedback returned for the first feedback, so the monitor must hand
    // back exactly what it was given.
    EXPECT_EQ(record.endedFeedbacks, std::vector<uint64_t>{1});
}

TEST_F(ShortcutLayoutActionTest, CyclingContinuesFromTheRememberedPresetNotFromAPickedOne) {
    window({300, 200, 600, 400});
    pressGlobal(GA::cyclePresetForward);  // topBottom
    settleAll();
    pressGlobal(GA::openLayoutPicker);
    ASSERT_EQ(record.pickerRequests.size(), 1u);
    // The test plays the panel here and calls the handler a click would call; the handler hides
    // the picker itself.
    record.pickerRequests[0].onSelect(Preset::grid2x2);
    EXPECT_EQ(record.pickerHides, 1);
    settleAll();
    // The pick must really have been applied, or the next cycle would prove nothing about ignoring
    // it.
    ASSERT_EQ(zones(), LayoutEngine::zones(Preset::grid2x2, screen()));

    pressGlobal(GA::cyclePresetForward);
    settleAll();
    // mainStackRight comes after topBottom, the last preset reached by cycling. The picked grid2x2
    // changed the layout but not the place in the cycle.
    EXPECT_EQ(zones(), LayoutEngine::zones(Preset::mainStackRight, screen()));
    EXPECT_EQ(record.feedbackTexts().back(), LayoutEngine::title(Preset::mainStackRight));
}

TEST_F(ShortcutLayoutActionTest, APickedPresetIsAppliedWhenHidingThePickerReleasesItsHandler) {
    record.forgetRequestsOnHide = true;
    window({300, 200, 600, 400});
    pressGlobal(GA::openLayoutPicker);
    ASSERT_EQ(record.pickerRequests.size(), 1u);
    // Called where the panel keeps it: the hide inside destroys the handler that is running.
    record.pickerRequests[0].onSelect(Preset::grid2x2);
    settleAll();
    // The empty list confirms that the handler was destroyed during its own call. The preset and
    // the screen checked below therefore had to be taken out of it before the hide.
    EXPECT_TRUE(record.pickerRequests.empty());
    EXPECT_EQ(zones(), LayoutEngine::zones(Preset::grid2x2, screen()));
    ASSERT_FALSE(record.feedbacks.empty());
    EXPECT_EQ(record.feedbacks.back().screen.screenNumber, screen().screenNumber);
    EXPECT_EQ(record.feedbackTexts().back(), LayoutEngine::title(Preset::grid2x2));
}

TEST_F(ShortcutLayoutActionTest, ACurrentPresetMissingFromTheListStartsAtItsEnds) {
    auto store = PresetStore::shared();
    for (const auto& entry : store->entries()) {
        if (entry.kind == Preset::threeColumns) {
            // The loop ends with the removal, so it does not go on over a list that has just
            // changed.
            store->remove(entry.id);
            break;
        }
    }
    pressGlobal(GA::cyclePresetBackward);
    // The screen still has threeColumns, which is no longer in the list; cycling backward from an
    // unlisted preset starts at the last entry.
    EXPECT_EQ(record.feedbackTexts().back(), LayoutEngine::title(store->orderedKinds().back()));
    monitor().handleGlobalAction(GA::cyclePresetBackward);
    EXPECT_EQ(record.feedbackTexts().size(), 2u);

    // The loop walks a copy because each removal changes the store's own list.
    for (const auto& entry : std::vector<PresetDescriptor>(store->entries())) store->remove(entry.id);
    // The action is called directly, so only its effect counts here: the number of feedbacks stays
    // at two.
    monitor().handleGlobalAction(GA::cyclePresetForward);
    EXPECT_EQ(record.feedbackTexts().size(), 2u) << "an empty list cycles nowhere, silently";
    EXPECT_EQ(beeps(), 0);
}

TEST_F(ShortcutLayoutActionTest, ThePickerShortcutTogglesThePickerOnTheScreenUnderThePointer) {
    window({300, 200, 600, 400});
    EXPECT_TRUE(pressGlobal(GA::openLayoutPicker));
    ASSERT_EQ(record.pickerRequests.size(), 1u);
    EXPECT_EQ(record.pickerRequests[0].screen.screenNumber, screen().screenNumber);
    EXPECT_EQ(record.pickerRequests[0].activePreset, Preset::threeColumns);
    // The groups come from a function and not from a stored list, so the picker can ask again
    // after a change; none has been captured yet.
    EXPECT_TRUE(record.pickerRequests[0].snapGroupsProvider().empty());

    // The fixture marked the picker visible when it was shown, so the same shortcut now hides it
    // and makes no second request.
    EXPECT_TRUE(pressGlobal(GA::openLayoutPicker));
    EXPECT_EQ(record.pickerHides, 1);
    EXPECT_EQ(record.pickerRequests.size(), 1u);
}

TEST_F(ShortcutLayoutActionTest, ThePickerRefusesWhileEditingOrWithoutPermissionButClosesAnyway) {
    state().enterEditing(screen());
    EXPECT_TRUE(pressGlobal(GA::openLayoutPicker));
    EXPECT_TRUE(record.pickerRequests.empty());
    EXPECT_EQ(beeps(), 1);

    record.pickerVisible = true;
    // The open picker is looked at before the editing check; in the other order it could not be
    // closed by its shortcut during editing.
    EXPECT_TRUE(pressGlobal(GA::openLayoutPicker));
    EXPECT_EQ(record.pickerHides, 1) << "an open picker closes even during editing";
    // The total is still one, because closing is not a refusal and does not beep.
    EXPECT_EQ(beeps(), 1);

    // Editing ends first so that the missing permission is the only reason left to refuse.
    state().cancelEditing("test");
    sim.desktop.setTrusted(false);
    EXPECT_TRUE(pressGlobal(GA::openLayoutPicker));
    EXPECT_EQ(beeps(), 2);
    EXPECT_EQ(logLines("WARN"),
              (std::vector<std::string>{"Sélecteur preset ignoré: éditeur de layout actif",
                                        "Sélecteur preset ignoré: permissions d'accessibilité absentes."}));
}

TEST_F(ShortcutLayoutActionTest, ThePickersGroupHandlersReachTheOrchestratorOnItsScreen) {
    window({300, 200, 600, 400});
    monitor().performSnap(Direction::left);
    settleAll();
    const auto group = orchestrator().captureSnapGroup(screen(), false, std::string("Travail"));
    ASSERT_TRUE(group);
    pressGlobal(GA::openLayoutPicker);
    ASSERT_EQ(record.pickerRequests.size(), 1u);
    // A reference into the record's list, valid because nothing here opens another picker or
    // clears the requests.
    const auto& request = record.pickerRequests[0];

    request.onRenameGroup(group->id, "Lecture");
    auto groups = request.snapGroupsProvider();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "Lecture");
    request.onRemoveGroup(group->id);
    // The provider is asked again, since the vector read above is a copy made before the removal.
    EXPECT_TRUE(request.snapGroupsProvider().empty());
}

TEST_F(ShortcutLayoutActionTest, ThePickersHandlersDoNothingOnceTheMonitorIsGone) {
    pressGlobal(GA::openLayoutPicker);
    ASSERT_EQ(record.pickerRequests.size(), 1u);
    // The request is copied so that its handlers outlive the monitor they were made by, as a panel
    // that stays open would keep them.
    const auto request = record.pickerRequests[0];
    const auto before = zones();
    releaseMonitor();
    request.onSelect(Preset::grid2x2);
    settleAll();
    EXPECT_EQ(zones(), before);
    // Without its monitor, onSelect stops before the hide as well, so neither the picker nor the
    // layout changes, and the provider gives an empty list.
    EXPECT_EQ(record.pickerHides, 0);
    EXPECT_TRUE(request.snapGroupsProvider().empty());
}

TEST_F(ShortcutLayoutActionTest, TheAutomaticTilingShortcutFlipsTheMenuSwitch) {
    window({300, 200, 600, 400});
    auto store = MenuBarSettingsStore::shared();
    // The switch must start off, because the shortcut flips whatever it finds.
    ASSERT_FALSE(store->isAutoTilingEnabled());
    EXPECT_TRUE(pressGlobal(GA::toggleAutoTiling));
    EXPECT_TRUE(store->isAutoTilingEnabled());
    // The menu's store and the storage for the screen are both read, since the shortcut has to
    // change the two together.
    EXPECT_TRUE(LayoutStorage::isAutoTilingEnabled(screen()));
    EXPECT_TRUE(pressGlobal(GA::toggleAutoTiling));
    EXPECT_FALSE(LayoutStorage::isAutoTilingEnabled(screen()));
    EXPECT_EQ(logLines("INFO"), (std::vector<std::string>{"Auto Layout toggled enabled=true",
                                                          "Auto Layout toggled enabled=false"}));
    // This action shows no overlay; the log lines are its only message.
    EXPECT_TRUE(record.feedbacks.empty());
}

}  // namespace
}  // namespace quenvale::testing
