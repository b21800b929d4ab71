// The preset picker on a real desktop (openbox and metacity): each card clicked applies its preset to the
// screen the picker opened on; a window dragged to the top edge opens the chooser strip, and a drop on one of
// its presets applies it and places the window.
#include "Desktop/Support/DesktopScenario.hpp"

#include <algorithm>

namespace preset_picker_scenario_tests {

using namespace quenvale::testing::desktop;

class PresetPickerScenario : public DesktopScenario, public ::testing::WithParamInterface<WindowManager> {
  protected:
    std::string currentPreset(const char* screen) {
        return program->result("get-state", {{"screen", screen}}).value("currentPreset", "");
    }
    unsigned long focusedClientOnRight(std::vector<TestClient>& keep) {
        keep.push_back(openClient(
            {.cls = "Picker", .title = "Picked", .at = "1400,200", .extra = {"--color", "1565c0"}}));
        const unsigned long w = keep.back().windows.at(0);
        input->click(centreOf(*probe->frame(w)));
        EXPECT_TRUE(pollUntil([&] { return probe->activeWindow() == w; }, 5));
        return w;
    }
};

// The presets in the order of the picker's cards and the chooser's tiles.
const std::vector<std::string> kPresets = {"twoColumns",    "threeColumns", "topBottom",   "mainStackRight",
                                           "mainStackLeft", "grid2x2",      "fourColumns", "mainCenter"};

TEST_P(PresetPickerScenario, EachClickedCardAppliesItsPreset) {
    startDesktop({.windowManager = GetParam()});
    ASSERT_FALSE(HasFatalFailure());
    std::vector<TestClient> clients;
    focusedClientOnRight(clients);
    const Box right = monitorFrame(Monitor::right);
    for (size_t i = 0; i < kPresets.size(); ++i) {
        SCOPED_TRACE(kPresets[i]);
        input->chord({keys::control, keys::alt}, keys::letter('p'));
        const auto picker = waitForProgramWindow([&](const ProgramWindow& w) {
            return w.box.x >= right.x && w.box.width < right.width / 2 && w.box.height > 200;
        });
        ASSERT_TRUE(picker) << "the picker did not open; the program shows " << describeProgramWindows();
        ASSERT_TRUE(waitUntilDrawn(picker->box));
        if (i == 0) shoot("preset-picker", monitorFrame(Monitor::right));
        // Three cards a row, below the title: their centres at a sixth, a half and five sixths of the
        // width, rows 146 pixels apart from 132 down.
        const int column = static_cast<int>(i % 3), row = static_cast<int>(i / 3);
        const ScreenPoint card{int(picker->box.x + picker->box.width * (1 + 2 * column) / 6),
                               int(picker->box.y + 132 + 146 * row)};
        // Moved there as a mouse moves, by relative steps, then clicked where it stands.
        input->glideTo(card);
        input->click(card);
        EXPECT_TRUE(pollUntil([&] { return currentPreset("RIGHT") == kPresets[i]; }, 5, 0.02))
            << "RIGHT shows " << currentPreset("RIGHT");
        EXPECT_TRUE(waitUntilNoProgramWindow([&](const ProgramWindow& w) { return w.id == picker->id; }))
            << "the picker stayed open";
        EXPECT_TRUE(recordMatchesScreen());
    }
}

TEST_P(PresetPickerScenario, ADropOnTheTopEdgeChooserAppliesThePresetAndPlacesTheWindow) {
    startDesktop({.windowManager = GetParam()});
    ASSERT_FALSE(HasFatalFailure());
    std::vector<TestClient> clients;
    const unsigned long w = focusedClientOnRight(clients);
    ASSERT_EQ(currentPreset("RIGHT"), "threeColumns");
    const Box right = monitorFrame(Monitor::right);
    const size_t chosen = 5;  // grid2x2
    std::optional<ProgramWindow> strip;
    // A plain title-bar drag to the top edge opens the strip; the drop is on the chosen tile.
    drag({.from = titleBarOf(w),
          .to = {int(right.x + right.width / 2), int(right.y + 3)},
          .owner = clients[0].process.pid()},
         [&] {
             strip = waitForProgramWindow([&](const ProgramWindow& p) {
                 return p.box.y < right.y + 40 && p.box.width > 300 && p.box.width < right.width / 2;
             });
             ASSERT_TRUE(strip) << "no chooser strip; the program shows " << describeProgramWindows();
             ASSERT_TRUE(waitUntilDrawn(strip->box));
             // Eight tiles of 82 pixels, 92 apart, the first one's centre 49 pixels in.
             input->glideTo({int(strip->box.x + 49 + 92 * chosen), int(strip->box.y + strip->box.height / 2)},
                            8);
             shoot("top-edge-chooser",
                   Box{right.x + right.width / 4, right.y, right.width / 2, right.height / 2});
         });
    ASSERT_TRUE(strip);
    EXPECT_TRUE(pollUntil([&] { return currentPreset("RIGHT") == kPresets[chosen]; }, 5, 0.02))
        << "RIGHT shows " << currentPreset("RIGHT");
    const std::vector<Cell> grid = {
        {0, 0, 0.5, 0.5}, {0.5, 0, 0.5, 0.5}, {0, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}};
    EXPECT_TRUE(waitUntilFrame(
        w,
        [&](const Box& f) {
            return std::any_of(grid.begin(), grid.end(),
                               [&](const Cell& c) { return fillsCell(f, cellBox(Monitor::right, c)); });
        },
        "in a zone of the grid"));
    EXPECT_TRUE(recordMatchesScreen());
}

INSTANTIATE_TEST_SUITE_P(Openbox, PresetPickerScenario, ::testing::Values(WindowManager::openboxMinimal),
                         windowManagerName);
INSTANTIATE_TEST_SUITE_P(Metacity, PresetPickerScenario, ::testing::Values(WindowManager::metacity),
                         windowManagerName);

}  // namespace preset_picker_scenario_tests
