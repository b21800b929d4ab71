// Snap assist on a real desktop: a keyboard snap that leaves zones free offers the other windows there,
// each tile with the window's icon and title, and a click on a tile places that window.
#include "Desktop/Support/DesktopScenario.hpp"

namespace snap_assist_scenario_tests {

using namespace quenvale::testing::desktop;

constexpr double kThird = 1.0 / 3;
constexpr uint32_t kBeta = 0xef6c00, kGamma = 0x2e7d32;

// Whether a strip holds text drawn light enough to read on the dark panel.
bool holdsReadableText(const Screenshot& shot, const Box& strip) {
    return shot.share(strip, [](uint32_t rgb) {
        const int r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
        return (r * 299 + g * 587 + b * 114) / 1000 > 150;
    }) > 0.02;
}

class SnapAssistScenario : public DesktopScenario {};

TEST_F(SnapAssistScenario, AKeyboardSnapOffersTheOtherWindowsWithTitlesAndIconsAndAClickPlacesOne) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<TestClient> clients;
    for (const auto& [title, at, colour] :
         {std::tuple{"Alpha", "1400,200", "1565c0"}, std::tuple{"Beta", "2000,300", "ef6c00"},
          std::tuple{"Gamma", "2400,400", "2e7d32"}}) {
        clients.push_back(openClient(
            {.cls = title, .title = title, .at = at, .extra = {"--color", colour, "--icon-color", colour}}));
    }
    const unsigned long alpha = clients[0].windows.at(0), beta = clients[1].windows.at(0);
    input->click(centreOf(*probe->frame(alpha)));
    ASSERT_TRUE(pollUntil([&] { return probe->activeWindow() == alpha; }, 5));
    input->chord({keys::control, keys::alt}, keys::enter);
    ASSERT_TRUE(waitUntilIn(alpha, Monitor::right, {0, 0, kThird, 1}));

    // The panel: a window of the program on RIGHT smaller than the monitor.
    const Box right = monitorFrame(Monitor::right);
    const auto panel = waitForProgramWindow([&](const ProgramWindow& w) {
        return w.box.x >= right.x && w.box.width < right.width / 2 && w.box.height > 100;
    });
    ASSERT_TRUE(panel) << "no snap assist panel";
    ASSERT_TRUE(waitUntilDrawn(panel->box));
    // Two free zones, each offering Beta and Gamma: each icon shows twice, with its title under it.
    std::vector<Box> betaTiles, gammaTiles;
    ASSERT_TRUE(pollUntil(
        [&] {
            const auto shot = reader->screenshot();
            betaTiles = shot.regions(panel->box, kBeta, 100);
            gammaTiles = shot.regions(panel->box, kGamma, 100);
            return betaTiles.size() == 2 && gammaTiles.size() == 2;
        },
        5, 0.05))
        << "icons shown: Beta " << betaTiles.size() << ", Gamma " << gammaTiles.size();
    const auto shot = shoot("snap-assist", right);
    for (const Box& icon : {betaTiles[0], betaTiles[1], gammaTiles[0], gammaTiles[1]}) {
        const Box title{icon.x - icon.width / 2, icon.y + icon.height + 2, icon.width * 2, 18};
        EXPECT_TRUE(holdsReadableText(shot, title))
            << "no readable title under the icon at " << icon.x << "," << icon.y;
    }

    // The first row offers the centre column.
    input->click(centreOf(betaTiles[0]));
    EXPECT_TRUE(waitUntilIn(beta, Monitor::right, {kThird, 0, kThird, 1}));
    EXPECT_TRUE(recordMatchesScreen());
}

}  // namespace snap_assist_scenario_tests
