// The grid editor on a real desktop: by mouse, select two zones, merge them, drag the shared edge, split a
// zone with a Control-click and save; the stored grid is the one edited, and a restarted program keeps it.
// While it is open, it keeps what is typed from the window behind it.
#include "Desktop/Support/DesktopScenario.hpp"

#include <QByteArray>

#include <algorithm>
#include <cmath>

namespace grid_editor_scenario_tests {

using namespace quenvale::testing::desktop;
using nlohmann::json;

struct Fraction {
    double x = 0, y = 0, width = 0, height = 0;
};

class GridEditorScenario : public DesktopScenario {
  protected:
    // The editor's toolbar: the longest run of drawn pixels along a row near the monitor's bottom, where
    // the editor shows nothing else but the zones' thin outlines.
    std::optional<Box> toolbar(const Screenshot& shot, Monitor monitor) {
        const Box m = monitorFrame(monitor);
        for (long y = m.y + m.height - 30; y > m.y + m.height - 80; --y) {
            long bestStart = 0, bestLength = 0, start = -1;
            for (long x = m.x; x <= m.x + m.width; ++x) {
                const bool drawn = x < m.x + m.width && shot.at(int(x), int(y)) != 0;
                if (drawn && start < 0) start = x;
                if (!drawn && start >= 0) {
                    if (x - start > bestLength) bestStart = start, bestLength = x - start;
                    start = -1;
                }
            }
            if (bestLength > 200) return Box{bestStart, y, bestLength, 1};
        }
        return std::nullopt;
    }
    // The right monitor's stored zones, as fractions of its visible frame.
    std::vector<Fraction> storedZones() {
        // The file may be read while the program rewrites it.
        const json settings = readSettings();
        if (!settings.is_object()) return {};
        json stored = settings.value("Quenvale.CustomZones.v2", json());
        // A data value is kept as {"$data": base64}.
        if (stored.is_object() && stored.contains("$data")) {
            const QByteArray text =
                QByteArray::fromBase64(QByteArray::fromStdString(stored.value("$data", "")));
            stored = json::parse(text.toStdString(), nullptr, false);
        }
        std::vector<Fraction> out;
        if (!stored.is_object()) return out;
        const json byScreen = stored.value("layoutsByScreenIdentifier", json::object());
        for (const auto& [key, layout] : byScreen.items()) {
            if (key.find("RIGHT") == std::string::npos || !layout.is_object()) continue;
            const json zones = layout.value("zones", json::array());
            for (const auto& z : zones)
                out.push_back({z.value("x", -1.0), z.value("y", -1.0), z.value("width", -1.0),
                               z.value("height", -1.0)});
        }
        return out;
    }
    // Whether the zones are the edited grid: a left half, and a right half cut in two.
    static ::testing::AssertionResult isEditedGrid(const std::vector<Fraction>& zones) {
        auto failure = [&] {
            auto out = ::testing::AssertionFailure() << zones.size() << " zones:";
            for (const auto& z : zones)
                out << " [" << z.x << "," << z.y << " " << z.width << "x" << z.height << "]";
            return out;
        };
        if (zones.size() != 3) return failure();
        const auto close = [](double a, double b) { return std::fabs(a - b) < 0.03; };
        const auto left = std::find_if(zones.begin(), zones.end(), [&](const Fraction& z) {
            return close(z.x, 0) && close(z.width, 0.5) && close(z.y, 0) && close(z.height, 1);
        });
        if (left == zones.end()) return failure() << " (no left half)";
        double area = 0;
        for (const auto& z : zones) {
            if (&z == &*left) continue;
            if (z.x < 0.47 || z.x + z.width > 1.01 || z.width * z.height > 0.3)
                return failure() << " (right half)";
            area += z.width * z.height;
        }
        if (!close(area, 0.5)) return failure() << " (the right half is not covered)";
        return ::testing::AssertionSuccess();
    }
};

// The open grid editor takes the keyboard, as a focused window does: letters typed meanwhile reach no window
// behind it, Escape still closes it, and the window in front then has its keys again.
TEST_F(GridEditorScenario, KeysTypedWhileTheEditorIsOpenReachNoWindowBehindIt) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    auto typist =
        openClient({.cls = "Typist", .title = "Typist", .at = "1400,200", .extra = {"--print-input"}});
    const unsigned long w = typist.windows.at(0);
    // The next key the window received (it tells of its clicks too).
    const auto nextKey = [&]() -> std::optional<std::string> {
        for (auto line = typist.process.readLine(5); line; line = typist.process.readLine(5))
            if (line->rfind("key ", 0) == 0) return line;
        return std::nullopt;
    };
    input->click(centreOf(*probe->frame(w)));
    ASSERT_TRUE(pollUntil([&] { return probe->activeWindow() == w; }, 5)) << "the click did not focus it";
    input->tap(keys::letter('x'));
    ASSERT_EQ(nextKey(), std::optional<std::string>("key x")) << "the window has no keys";

    input->chord({keys::control, keys::alt}, keys::letter('s'));
    ASSERT_TRUE(overlayOn(Monitor::right)) << "the grid editor did not open";
    // The shortcut's own grab lets go when its key comes up; the editor then takes the keyboard.
    EXPECT_TRUE(pollUntil([&] { return probe->keyboardIsHeld(); }, 5, 0.05)) << "the editor took no keyboard";
    input->type("abc");
    input->tap(keys::escape);
    ASSERT_TRUE(waitUntilNoProgramWindow([&](const ProgramWindow& window) {
        return covers(window.box, monitorFrame(Monitor::right));
    })) << "Escape did not close the editor";
    input->tap(keys::letter('z'));
    EXPECT_EQ(nextKey(), std::optional<std::string>("key z"))
        << "what was typed into the editor reached the window behind it";
}

TEST_F(GridEditorScenario, SelectMergeDragAnEdgeSplitAndSaveAreStoredAndSurviveARestart) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    auto client =
        openClient({.cls = "Grid", .title = "Grid", .at = "1400,200", .extra = {"--color", "1565c0"}});
    input->click(centreOf(*probe->frame(client.windows.at(0))));
    // Three columns on RIGHT; the editor opens on the screen of the window in front.
    input->chord({keys::control, keys::alt}, keys::letter('s'));
    ASSERT_TRUE(overlayOn(Monitor::right)) << "the grid editor did not open";
    std::optional<Box> bar;
    ASSERT_TRUE(
        pollUntil([&] { return (bar = toolbar(reader->screenshot(), Monitor::right)).has_value(); }, 5, 0.05))
        << "the editor shows no toolbar";
    shoot("grid-editor", monitorFrame(Monitor::right));

    const Box v = visibleFrame(Monitor::right);
    const int lowY = int(v.y + v.height * 3 / 4);
    const auto columnCentre = [&](double fraction) {
        return ScreenPoint{int(v.x + v.width * fraction), lowY};
    };
    // Each step waits until the editor shows its effect, as a user looks before the next one.
    const auto step = [&](const char* what, const std::function<void()>& act) {
        const auto before = reader->screenshot().cropped(v);
        act();
        EXPECT_TRUE(
            pollUntil([&] { return reader->screenshot().cropped(v).pixels != before.pixels; }, 5, 0.05))
            << what << " changed nothing on screen";
    };
    // The toolbar's buttons, from its right end: Save, Cancel, Merge.
    const auto button = [&](int fromRight) {
        bar = toolbar(reader->screenshot(), Monitor::right);
        return bar ? ScreenPoint{int(bar->x + bar->width - fromRight), int(bar->y)} : ScreenPoint{};
    };
    // A click selects the left column, a Super-click adds the centre column, Merge joins them.
    step("a click on the left column", [&] { input->click(columnCentre(1.0 / 6)); });
    step("a Super-click on the centre column", [&] { input->click(columnCentre(0.5), 1, {keys::super}); });
    shoot("grid-editor-selected", monitorFrame(Monitor::right));
    step("Merge", [&] { input->click(button(262)); });
    // The shared edge, now at two thirds, dragged to the middle.
    step("the edge drag", [&] {
        input->glideTo({int(v.x + v.width * 2 / 3), int(v.y + v.height / 4)}, 8);
        input->buttonDown();
        input->glideTo({int(v.x + v.width / 2), int(v.y + v.height / 4)}, 16);
        input->buttonUp();
    });
    // A Control-click splits the right zone.
    step("a Control-click", [&] { input->click(columnCentre(0.8), 1, {keys::control}); });
    shoot("grid-editor-edited", monitorFrame(Monitor::right));

    input->click(button(66));
    EXPECT_TRUE(waitUntilNoProgramWindow([&](const ProgramWindow& w) {
        return w.box.width >= monitorFrame(Monitor::right).width;
    })) << "the editor stayed open after Save";
    EXPECT_TRUE(pollUntil([&] { return isEditedGrid(storedZones()); }, 5, 0.05))
        << isEditedGrid(storedZones());

    program->stop();
    restartProgram();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(isEditedGrid(storedZones()));
    // The restarted program snaps into the stored grid: the client goes into the left half.
    input->click(centreOf(*probe->frame(client.windows.at(0))));
    input->chord({keys::control, keys::alt}, keys::left);
    EXPECT_TRUE(waitUntilIn(client.windows.at(0), Monitor::right, {0, 0, 0.5, 1}));
    EXPECT_TRUE(recordMatchesScreen());
}

}  // namespace grid_editor_scenario_tests
