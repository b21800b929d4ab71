// Keyboard snapping and focus on a real desktop (openbox and metacity): the focused client walks through
// every zone of two presets, the focus follows the arrows, shortcuts that the window manager holds do nothing
// here and are reported while the others keep working, and no shortcut acts while another application holds
// the whole keyboard.
#include "Desktop/Support/DesktopScenario.hpp"

namespace keyboard_scenario_tests {

using namespace quenvale::testing::desktop;

const std::vector<Key> kCentre = {keys::control, keys::alt};

struct SnapStep {
    Key key;
    Cell cell;
    const char* what;
};

class KeyboardScenario : public DesktopScenario, public ::testing::WithParamInterface<WindowManager> {
  protected:
    // Presses each step's shortcut with the client focused and waits until it fills the step's zone.
    void walk(unsigned long client, Monitor monitor, const std::vector<SnapStep>& steps) {
        for (const auto& step : steps) {
            input->chord(step.key == keys::enter ? kCentre : snapModifiers(), step.key);
            EXPECT_TRUE(waitUntilIn(client, monitor, step.cell)) << step.what;
            shoot(std::string("after-") + step.what);
        }
    }
    void focusByClick(unsigned long client) {
        input->click(centreOf(*probe->frame(client)));
        ASSERT_TRUE(pollUntil([&] { return probe->activeWindow() == client; }, 5)) << "click did not focus";
    }
};

using HeldKeys = KeyboardScenario;

TEST_P(KeyboardScenario, TheFocusedClientVisitsEveryZoneOfTwoPresetsAndTheFocusFollowsTheArrows) {
    startDesktop({.windowManager = GetParam()});
    ASSERT_FALSE(HasFatalFailure());
    program->result("layout", {{"preset", "threeColumns"}, {"screen", "RIGHT"}});
    program->result("layout", {{"preset", "grid2x2"}, {"screen", "LEFT"}});

    auto right = openClient(
        {.cls = "Keys", .title = "Right client", .at = "1500,200", .extra = {"--color", "2e7d32"}});
    const unsigned long r = right.windows.at(0);
    focusByClick(r);
    const double third = 1.0 / 3;
    // The centre shortcut takes the zone under the window's middle; the arrows go to the next zone.
    walk(r, Monitor::right,
         {{keys::enter, {0, 0, third, 1}, "left column, under the window"},
          {keys::right, {third, 0, third, 1}, "centre column"},
          {keys::right, {2 * third, 0, third, 1}, "right column"},
          {keys::left, {third, 0, third, 1}, "back to the centre column"}});

    auto left =
        openClient({.cls = "Keys", .title = "Left client", .at = "200,200", .extra = {"--color", "1565c0"}});
    const unsigned long l = left.windows.at(0);
    focusByClick(l);
    walk(l, Monitor::left,
         {{keys::enter, {0, 0, 0.5, 0.5}, "grid, top left, under the window"},
          {keys::right, {0.5, 0, 0.5, 0.5}, "grid, top right"},
          {keys::down, {0.5, 0.5, 0.5, 0.5}, "grid, bottom right"},
          {keys::left, {0, 0.5, 0.5, 0.5}, "grid, bottom left"},
          {keys::up, {0, 0, 0.5, 0.5}, "grid, top left"}});

    // A second client on RIGHT, snapped into the right column beside the first.
    auto second = openClient(
        {.cls = "Keys", .title = "Second client", .at = "2800,300", .extra = {"--color", "ad1457"}});
    const unsigned long s = second.windows.at(0);
    focusByClick(s);
    input->chord(kCentre, keys::enter);
    ASSERT_TRUE(waitUntilIn(s, Monitor::right, {2 * third, 0, third, 1}));

    input->chord(focusModifiers(), keys::left);
    EXPECT_TRUE(pollUntil([&] { return probe->activeWindow() == r; }, 5))
        << "focus left did not reach the centre";
    input->chord(focusModifiers(), keys::right);
    EXPECT_TRUE(pollUntil([&] { return probe->activeWindow() == s; }, 5)) << "focus right did not come back";
    EXPECT_TRUE(recordMatchesScreen());
}

// Debian's openbox and metacity bind Control+Alt and the arrows to switching desktops on the root window:
// the program reports each of those four shortcuts once, does nothing with them, and the others it holds
// keep working. (Metacity grabs its Control+Alt+Shift+arrows per focused window, below the program's
// root grab, so there those stay the program's.)
TEST_P(HeldKeys, ShortcutsTheWindowManagerHoldsAreReportedAndTheOthersWork) {
    startDesktop({.windowManager = GetParam(), .avoidWindowManagerKeys = false});
    ASSERT_FALSE(HasFatalFailure());
    const std::string warning = "Raccourci déjà réservé par une autre application: ";
    const std::vector<std::string> held = {"Aimanter à gauche", "Aimanter à droite", "Aimanter en haut",
                                           "Aimanter en bas"};
    for (const auto& action : held) {
        EXPECT_TRUE(program->waitForLog("(" + action + ")"))
            << action << " is not reported as held by another application";
    }
    EXPECT_TRUE(pollUntil([&] { return countOf(program->sessionLog(), warning) >= held.size(); }, 5, 0.05));

    auto client =
        openClient({.cls = "Keys", .title = "Held keys", .at = "1500,200", .extra = {"--color", "2e7d32"}});
    const unsigned long w = client.windows.at(0);
    focusByClick(w);
    input->chord(kCentre, keys::enter);
    EXPECT_TRUE(waitUntilIn(w, Monitor::right, {0, 0, 1.0 / 3, 1})) << "the centre shortcut did not snap";
    EXPECT_TRUE(recordMatchesScreen());
    // The window manager keeps its own Control+Alt+Right and Left, the program does nothing with them
    // (exactly one of the two acts: the desktop switches and the window stays where it was) and reports
    // them no second time.
    const auto snapped = probe->frame(w);
    input->chord(kCentre, keys::right);
    EXPECT_TRUE(pollUntil([&] { return probe->currentDesktop() == 1; }, 5))
        << "the window manager lost its key";
    EXPECT_TRUE(recordMatchesScreen()) << "on the second desktop";
    input->chord(kCentre, keys::left);
    EXPECT_TRUE(pollUntil([&] { return probe->currentDesktop() == 0; }, 5))
        << "the window manager lost its key";
    pollUntil([] { return false; }, 1);  // time for a snap, were one to come
    EXPECT_TRUE(near(probe->frame(w), snapped)) << "the program snapped a key the window manager holds";
    EXPECT_EQ(countOf(program->sessionLog(), warning), held.size()) << "a conflict was reported twice";
    EXPECT_TRUE(recordMatchesScreen());
}

// An open menu or a screen locker holds the whole keyboard: a shortcut pressed meanwhile is its key and
// moves no window; once it lets go, the shortcut snaps again.
TEST_F(KeyboardScenario, AShortcutPressedWhileAnotherApplicationHoldsTheKeyboardMovesNoWindow) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    program->result("layout", {{"preset", "threeColumns"}, {"screen", "RIGHT"}});
    auto client =
        openClient({.cls = "Keys", .title = "Snapped", .at = "1500,200", .extra = {"--color", "2e7d32"}});
    const unsigned long w = client.windows.at(0);
    focusByClick(w);
    input->chord(kCentre, keys::enter);
    ASSERT_TRUE(waitUntilIn(w, Monitor::right, {0, 0, 1.0 / 3, 1}));

    auto menu = openClient({.cls = "Menu",
                            .title = "Menu",
                            .size = "200x150",
                            .at = "2200,300",
                            .extra = {"--print-input", "--grab-keyboard"}});
    const unsigned long m = menu.windows.at(0);
    ASSERT_TRUE(pollUntil([&] { return probe->frame(m).has_value(); }, 5));
    const auto snapped = probe->frame(w);
    const auto menuFrame = probe->frame(m);
    input->chord(snapModifiers(), keys::right);
    EXPECT_EQ(menu.process.readLine(5), std::optional<std::string>("key Right"));
    pollUntil([] { return false; }, 1);  // time for a snap, were one to come
    EXPECT_TRUE(near(probe->frame(w), snapped))
        << "a shortcut acted while another application held the keyboard";
    EXPECT_TRUE(near(probe->frame(m), menuFrame))
        << "a shortcut acted while another application held the keyboard";

    menu.process.kill();
    ASSERT_TRUE(pollUntil([&] { return !probe->frame(m).has_value(); }, 5));
    focusByClick(w);
    input->chord(snapModifiers(), keys::right);
    EXPECT_TRUE(waitUntilIn(w, Monitor::right, {1.0 / 3, 0, 1.0 / 3, 1})) << "the shortcut did not come back";
    EXPECT_TRUE(recordMatchesScreen());
}

INSTANTIATE_TEST_SUITE_P(Openbox, KeyboardScenario, ::testing::Values(WindowManager::openboxMinimal),
                         windowManagerName);
INSTANTIATE_TEST_SUITE_P(Metacity, KeyboardScenario, ::testing::Values(WindowManager::metacity),
                         windowManagerName);
INSTANTIATE_TEST_SUITE_P(Openbox, HeldKeys, ::testing::Values(WindowManager::openboxDebian),
                         windowManagerName);
INSTANTIATE_TEST_SUITE_P(Metacity, HeldKeys, ::testing::Values(WindowManager::metacity), windowManagerName);

}  // namespace keyboard_scenario_tests
