// Commands given in the settings window act on the window the user came from, not on the settings window
// that is in front when the button is pressed.
#include <gtest/gtest.h>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Features/Settings/ExclusionsSettingsModel.hpp"
#include "Features/Settings/RulesSettingsModel.hpp"
#include "Services/Accessibility/ForeignFocusTracker.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"
#include "Support/SimPlatform.hpp"

namespace settings_command_target_tests {

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;

// Sets up two applications so that a command given in the settings has to find the window used
// before them. "Draft" gets the focus first, then the focus tracker is started, and last the
// program's own window comes to the front. The tests then read the rule test target and run an
// exclusion, and both must follow Draft and its screen. The order in the constructor is essential:
// the tracker has to be running before focus passes to the settings.
class SettingsCommandTargetTest : public ::testing::Test {
  protected:
    SettingsCommandTargetTest() {
        sim.desktop.setSpaceServiceAvailable(false);
        sim.addScreen();
        sim.addScreen(Rect(1440, 0, 1440, 900), 0, "Side");
        // x 1600 lies on the second screen, which starts at 1440. The settings window and the
        // mouse are placed left of that, so using either of them would give the wrong screen.
        draft = sim.addWindow(sim.addApp("Editor"), Rect(1600, 100, 700, 600), "Draft");
        sim.desktop.focus(draft);
        sim.settle();
        (void)ForeignFocusTracker::shared();  // as the shell starts it at launch
        SimDesktop::AppSetup own;
        // The process's own pid marks this application as the program itself and not as a foreign
        // one.
        own.pid = sim.desktop.ownPid();
        own.name = "Quenvale";
        own.bundleIdentifier = "com.vesk.quenvale";
        sim.desktop.focus(sim.addWindow(sim.desktop.launch(own), Rect(200, 200, 600, 500), "Réglages"));
        sim.desktop.setMouseLocation({500, 400});
        sim.settle();
    }
    platform::Screen side() const { return sim.desktop.screens()[1]; }

    SimPlatform sim;
    AppLanguageStore language{sim.defaults};
    WindowId draft;
};

TEST_F(SettingsCommandTargetTest, TheRuleTestReadsTheWindowLeftForTheSettings) {
    const auto target = RulesSettingsModel::liveFocusedWindowTestTarget(language);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->title, "Draft");
    EXPECT_EQ(target->context.bundleIdentifier, "com.example.Editor");
    EXPECT_EQ(target->context.screenID, LayoutTransactionOrchestrator::shared()->screenID(side()));
}

TEST_F(SettingsCommandTargetTest, AnExclusionUnassignsTheApplicationOnTheScreenOfTheWindowLeft) {
    auto orchestrator = LayoutTransactionOrchestrator::shared();
    const ScreenID sideID = orchestrator->screenID(side());
    const WindowID draftID = orchestrator->runtimeWindowID(sim.desktop.element(draft), side());
    // Places the window directly, so there is an assignment on the side screen to remove.
    orchestrator->placements().place({draftID, sideID, "preset-left"},
                                     WindowPlacementRecord::Placer::program);

    // The call names only the application. The screen has to come from the window left for the
    // settings, otherwise the assignment on the side screen would remain.
    ExclusionsSettingsModel::Collaborators::live().unassignWindowsOnCommandTargetScreen("com.example.Editor");
    EXPECT_FALSE(orchestrator->placements().assignment(draftID, sideID));
}

}  // namespace settings_command_target_tests
