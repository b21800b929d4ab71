// The tray: a left click opens the popover, whose preset card applies its preset, whose "Réglages…"
// opens the settings window wholly on screen and whose "Quitter Quenvale" ends the program with status 0
// and the session log's footer, both in view without scrolling on a monitor shorter than the popover's
// content; the tray menu (right click) opens the settings and quits the same way.
// The tray shows the icon as the program drew it, and its menu works, on openbox and on mutter. The
// settings window's tabs are shown in both languages.
#include "Desktop/Support/DesktopScenario.hpp"

#include <algorithm>

namespace tray_scenario_tests {

using namespace quenvale::testing::desktop;

constexpr const char* kFooter = "==== Quenvale Session Ended ====";

// What the tray scenarios share: where a window lies, the program's end.
class TrayDesktop : public DesktopScenario {
  protected:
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

class TrayScenario : public TrayDesktop {};

// The icon and its menu on openbox and on mutter, which composites the tray's panel with the rest of the
// screen.
class TrayIcon : public TrayDesktop, public ::testing::WithParamInterface<WindowManager> {
  protected:
    // The documentation's pictures are openbox's.
    std::optional<Box> forDocs(const Box& box) const {
        if (GetParam() != WindowManager::openboxMinimal) return std::nullopt;
        return box;
    }
};

// The tray shows the icon the program drew into its icon window, pixel for pixel, and not an empty slot.
TEST_P(TrayIcon, TheTrayShowsIt) {
    startDesktop({.windowManager = GetParam()});
    ASSERT_FALSE(HasFatalFailure());
    std::optional<Box> icon;
    Screenshot drawn, shown;
    const bool same = pollUntil(
        [&] {
            icon = reader->trayIcon(program->pid());
            const auto contents = reader->trayIconContents(program->pid());
            if (!icon || !contents) return false;
            drawn = *contents;
            shown = reader->screenshot().cropped(*icon);
            // A drawn symbol on its plate holds many shades; an empty slot or a plain fill holds few.
            return drawn.colours(Box{0, 0, drawn.width, drawn.height}) >= 8 && shown.pixels == drawn.pixels;
        },
        10, 0.05);
    shoot("tray-icon");
    ASSERT_TRUE(icon) << "no tray icon";
    EXPECT_GE(drawn.colours(Box{0, 0, drawn.width, drawn.height}), 8u) << "the icon window holds no icon";
    EXPECT_TRUE(same) << "the tray shows " << shown.colours(Box{0, 0, shown.width, shown.height})
                      << " colours where the icon window holds "
                      << drawn.colours(Box{0, 0, drawn.width, drawn.height});
}

TEST_F(TrayScenario, ThePopoverAppliesAPresetOpensTheSettingsOnScreenAndQuits) {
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
    EXPECT_TRUE(recordMatchesScreen());

    // The popover stays open after a card; reopened only when it closed.
    if (waitUntilNoProgramWindow([&](const ProgramWindow& w) { return w.id == popover->id; }, 1)) {
        popover = openFromTray(1);
        ASSERT_TRUE(popover);
    }
    scrollToEnd(popover->box);
    shoot("tray-popover-end", popover->box);
    input->click(lineFromEnd(popover->box, 1));
    const auto settings = settingsWindow();
    ASSERT_TRUE(settings) << "\"Réglages…\" opened no settings window; the program shows "
                          << describeProgramWindows();
    EXPECT_TRUE(whollyOnScreen(*probe->frame(settings->id)));
    probe->closeWindow(settings->id);
    ASSERT_TRUE(waitUntilNoProgramWindow([&](const ProgramWindow& w) { return w.id == settings->id; }));

    popover = openFromTray(1);
    ASSERT_TRUE(popover);
    scrollToEnd(popover->box);
    input->click(lineFromEnd(popover->box, 0));
    expectQuitWithFooter();
}

// LEFT is shorter than everything the panel holds: the panel stays inside the monitor's work area, and as it
// opens its actions are in view, "Réglages…" and "Quitter Quenvale" answering a click without any scrolling.
TEST_F(TrayScenario, ThePanelStaysOnItsMonitorWithItsActionsInViewWithoutScrolling) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    auto popover = openFromTray(1);
    ASSERT_TRUE(popover);
    EXPECT_TRUE(whollyOnScreen(popover->box));
    shoot("tray-popover-short-monitor");
    input->click(lineFromEnd(popover->box, 1));
    const auto settings = settingsWindow();
    ASSERT_TRUE(settings) << "the second line from the panel's end is not \"Réglages…\"; the program shows "
                          << describeProgramWindows();
    probe->closeWindow(settings->id);
    ASSERT_TRUE(waitUntilNoProgramWindow([&](const ProgramWindow& w) { return w.id == settings->id; }));

    popover = openFromTray(1);
    ASSERT_TRUE(popover);
    input->click(lineFromEnd(popover->box, 0));
    expectQuitWithFooter();
}

TEST_P(TrayIcon, ItsMenuOpensTheSettingsAndQuits) {
    startDesktop({.windowManager = GetParam()});
    ASSERT_FALSE(HasFatalFailure());
    auto menu = openFromTray(3);
    ASSERT_TRUE(menu);
    shoot("tray-menu",
          forDocs(Box{menu->box.x - 40, 0, menu->box.width + 80, menu->box.y + menu->box.height + 40}));
    input->click(lineFromEnd(menu->box, 1));
    const auto settings = settingsWindow();
    ASSERT_TRUE(settings) << "the menu's settings item opened no settings window";
    EXPECT_TRUE(whollyOnScreen(*probe->frame(settings->id)));
    EXPECT_TRUE(recordMatchesScreen());

    menu = openFromTray(3);
    ASSERT_TRUE(menu);
    input->click(lineFromEnd(menu->box, 0));
    expectQuitWithFooter();
}

INSTANTIATE_TEST_SUITE_P(Openbox, TrayIcon, ::testing::Values(WindowManager::openboxMinimal),
                         windowManagerName);
INSTANTIATE_TEST_SUITE_P(Mutter, TrayIcon, ::testing::Values(WindowManager::mutter), windowManagerName);

class SettingsScenario : public TrayDesktop, public ::testing::WithParamInterface<const char*> {};

// Each tab, switched with Control+Tab, in French and in English: the window keeps the language's title,
// shows each tab's own content, stays wholly on screen, and is photographed for the documentation.
TEST_P(SettingsScenario, EachTabShowsItsTitleWhollyOnScreen) {
    const std::string language = GetParam();
    startDesktop({.language = language});
    ASSERT_FALSE(HasFatalFailure());
    const auto popover = openFromTray(1);
    ASSERT_TRUE(popover);
    scrollToEnd(popover->box);
    input->click(lineFromEnd(popover->box, 1));
    const auto settings = settingsWindow();
    ASSERT_TRUE(settings);
    EXPECT_EQ(reader->title(settings->id), language == "en" ? "Settings" : "Réglages");
    std::vector<std::vector<uint32_t>> seen;
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("tab " + std::to_string(i + 1));
        if (i > 0) input->chord({keys::control}, keys::tab);
        const auto frame = probe->frame(settings->id);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(whollyOnScreen(*frame));
        EXPECT_TRUE(waitUntilDrawn(*frame));
        // A tab shows content unlike every tab before it.
        std::vector<uint32_t> now;
        EXPECT_TRUE(pollUntil(
            [&] {
                now = reader->screenshot().cropped(*frame).pixels;
                return std::find(seen.begin(), seen.end(), now) == seen.end();
            },
            5, 0.05))
            << "Control+Tab showed a tab already seen";
        seen.push_back(now);
        shoot("settings-" + std::to_string(i + 1) + "-" + language, *frame);
    }
    EXPECT_TRUE(recordMatchesScreen());
}

INSTANTIATE_TEST_SUITE_P(Language, SettingsScenario, ::testing::Values("fr", "en"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "en" ? "English" : "French";
                         });

}  // namespace tray_scenario_tests
