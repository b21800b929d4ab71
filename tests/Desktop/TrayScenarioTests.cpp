// The tray: a left click opens the popover, whose preset card applies its preset, whose "Réglages…"
// opens the settings window wholly on screen and whose "Quitter Quenvale" ends the program with status 0
// and the session log's footer; the tray menu (right click) opens the settings and quits the same way.
// The settings window's tabs are shown in both languages.
#include "Desktop/Support/DesktopScenario.hpp"
#include "Desktop/Support/Pending.hpp"

namespace tray_scenario_tests {

using namespace quenvale::testing::desktop;

constexpr const char* kFooter = "==== Quenvale Session Ended ====";

class TrayScenario : public DesktopScenario {
  protected:
    // Clicks the tray icon with `button` and waits for the panel or menu that opens, drawn.
    std::optional<ProgramWindow> openFromTray(unsigned button) {
        const auto icon = reader->trayIcon(program->pid());
        EXPECT_TRUE(icon) << "no tray icon";
        if (!icon) return std::nullopt;
        input->click(centreOf(*icon), button);
        const auto panel = waitForProgramWindow([](const ProgramWindow& w) { return w.box.width > 80; });
        EXPECT_TRUE(panel) << "nothing opened from the tray; the program shows " << describeProgramWindows();
        if (panel) {
            EXPECT_TRUE(waitUntilDrawn(panel->box));
        }
        return panel;
    }
    // A row of the popover's or menu's list, counted from its end: the last two rows are the settings and
    // quit items.
    static ScreenPoint rowFromEnd(const Box& panel, int fromEnd, int rowHeight, int bottomMargin) {
        return {int(panel.x + panel.width / 2),
                int(panel.y + panel.height - bottomMargin - rowHeight * fromEnd - rowHeight / 2)};
    }
    // The settings window: a managed window of the program titled after a tab.
    std::optional<ProgramWindow> settingsWindow(double timeoutSeconds = 10) {
        return waitForProgramWindow(
            [](const ProgramWindow& w) {
                for (const char* tab :
                     {"Général", "General", "Exclusions", "Raccourcis", "Shortcuts", "Règles", "Rules"})
                    if (w.title == tab && !w.overrideRedirect) return true;
                return false;
            },
            timeoutSeconds);
    }
    // Wholly inside one monitor's visible frame.
    ::testing::AssertionResult whollyOnScreen(const Box& window) {
        for (Monitor m : {Monitor::left, Monitor::right}) {
            const Box v = visibleFrame(m);
            if (window.x >= v.x && window.y >= v.y && window.x + window.width <= v.x + v.width &&
                window.y + window.height <= v.y + v.height)
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "the window at " << window.x << "," << window.y << " " << window.width << "x"
               << window.height << " crosses a screen's edge";
    }
    void expectQuitWithFooter() {
        const auto status = program->waitForExit(10);
        ASSERT_TRUE(status) << "the program did not end";
        EXPECT_EQ(*status, 0);
        const std::string log = program->sessionLog();
        EXPECT_NE(log.find(kFooter), std::string::npos) << "the session log has no footer";
    }
};

TEST_F(TrayScenario, ThePopoverAppliesAPresetOpensTheSettingsOnScreenAndQuits) {
    QUENVALE_DESKTOP_PENDING(pending::kTrayViews);
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    auto popover = openFromTray(1);
    ASSERT_TRUE(popover);
    shoot("tray-popover",
          Box{popover->box.x - 40, 0, popover->box.width + 80, popover->box.y + popover->box.height + 40});

    // The third card of the presets row, "Haut/Bas", applied to the screen the popover opened on.
    input->click({int(popover->box.x + popover->box.width * 5 / 6), int(popover->box.y + 218)});
    EXPECT_TRUE(pollUntil(
        [&] {
            return program->result("get-state", {{"screen", "LEFT"}}).value("currentPreset", "") ==
                   "topBottom";
        },
        5, 0.02))
        << "the card did not apply its preset";

    if (!waitUntilNoProgramWindow([&](const ProgramWindow& w) { return w.id == popover->id; }, 1))
        input->tap(keys::escape);
    popover = openFromTray(1);
    ASSERT_TRUE(popover);
    input->click(rowFromEnd(popover->box, 1, 36, 16));
    const auto settings = settingsWindow();
    ASSERT_TRUE(settings) << "\"Réglages…\" opened no settings window; the program shows "
                          << describeProgramWindows();
    EXPECT_TRUE(whollyOnScreen(*probe->frame(settings->id)));
    probe->closeWindow(settings->id);
    ASSERT_TRUE(waitUntilNoProgramWindow([&](const ProgramWindow& w) { return w.id == settings->id; }));

    popover = openFromTray(1);
    ASSERT_TRUE(popover);
    input->click(rowFromEnd(popover->box, 0, 36, 16));
    expectQuitWithFooter();
}

TEST_F(TrayScenario, TheTrayMenuOpensTheSettingsAndQuits) {
    QUENVALE_DESKTOP_PENDING(pending::kTrayViews);
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    auto menu = openFromTray(3);
    ASSERT_TRUE(menu);
    shoot("tray-menu", Box{menu->box.x - 40, 0, menu->box.width + 80, menu->box.y + menu->box.height + 40});
    input->click(rowFromEnd(menu->box, 1, 24, 4));
    const auto settings = settingsWindow();
    ASSERT_TRUE(settings) << "the menu's settings item opened no settings window";
    EXPECT_TRUE(whollyOnScreen(*probe->frame(settings->id)));

    menu = openFromTray(3);
    ASSERT_TRUE(menu);
    input->click(rowFromEnd(menu->box, 0, 24, 4));
    expectQuitWithFooter();
}

class SettingsScenario : public TrayScenario, public ::testing::WithParamInterface<const char*> {};

// Each tab, switched with Control+Tab, in French and in English: the window names the tab, stays wholly
// on screen, and is photographed for the documentation.
TEST_P(SettingsScenario, EachTabShowsItsTitleWhollyOnScreen) {
    QUENVALE_DESKTOP_PENDING(pending::kTrayViews);
    const std::string language = GetParam();
    startDesktop({.language = language});
    ASSERT_FALSE(HasFatalFailure());
    const auto popover = openFromTray(1);
    ASSERT_TRUE(popover);
    input->click(rowFromEnd(popover->box, 1, 36, 16));
    const auto settings = settingsWindow();
    ASSERT_TRUE(settings);
    const std::vector<std::string> tabs =
        language == "en" ? std::vector<std::string>{"General", "Exclusions", "Shortcuts", "Rules"}
                         : std::vector<std::string>{"Général", "Exclusions", "Raccourcis", "Règles"};
    for (size_t i = 0; i < tabs.size(); ++i) {
        SCOPED_TRACE(tabs[i]);
        if (i > 0) input->chord({keys::control}, keys::tab);
        EXPECT_TRUE(pollUntil([&] { return reader->title(settings->id) == tabs[i]; }, 5, 0.02))
            << "the window is titled " << reader->title(settings->id);
        const auto frame = probe->frame(settings->id);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(whollyOnScreen(*frame));
        EXPECT_TRUE(waitUntilDrawn(*frame));
        shoot("settings-" + std::to_string(i + 1) + "-" + language, *frame);
    }
}

INSTANTIATE_TEST_SUITE_P(Language, SettingsScenario, ::testing::Values("fr", "en"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "en" ? "English" : "French";
                         });

}  // namespace tray_scenario_tests
