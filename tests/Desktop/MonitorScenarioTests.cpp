// Monitors coming and going (openbox, metacity and mutter): when a monitor is unplugged its windows go over
// to the one left, each shown apart; when it comes back, its windows return to the zones they had there,
// under automatic tiling as well, also after twenty quick unplugs in a row, and the others (terminals
// floating or in no zone among them) where they were. A panel that comes or goes takes the zoned windows
// along with the zones.
#include "Desktop/Support/DesktopScenario.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>
#include <tuple>

namespace monitor_scenario_tests {

using namespace quenvale::testing::desktop;

const std::vector<Key> kSnap = {keys::control, keys::alt};
constexpr double kThird = 1.0 / 3;

class MonitorScenario : public DesktopScenario, public ::testing::WithParamInterface<WindowManager> {
  protected:
    unsigned long snappedClient(const std::string& title, const std::string& at, Key direction,
                                std::vector<TestClient>& keep) {
        keep.push_back(
            openClient({.cls = "Monitors", .title = title, .at = at, .extra = {"--color", "6a1b9a"}}));
        const unsigned long w = keep.back().windows.at(0);
        input->click(centreOf(*probe->frame(w)));
        EXPECT_TRUE(pollUntil([&] { return probe->activeWindow() == w; }, 5));
        input->chord(kSnap, direction);
        return w;
    }
};

TEST_P(MonitorScenario, AMonitorThatComesBackGetsItsWindowsBackInTheirZones) {
    startDesktop({.windowManager = GetParam()});
    ASSERT_FALSE(HasFatalFailure());
    std::vector<TestClient> clients;
    // Three columns on RIGHT: one client in the left column, one in the right; one client on LEFT.
    const unsigned long first = snappedClient("First", "1400,100", keys::enter, clients);
    ASSERT_TRUE(waitUntilIn(first, Monitor::right, {0, 0, kThird, 1}));
    const unsigned long second = snappedClient("Second", "2800,100", keys::enter, clients);
    ASSERT_TRUE(waitUntilIn(second, Monitor::right, {2 * kThird, 0, kThird, 1}));
    const unsigned long stay = snappedClient("Stays", "100,100", keys::enter, clients);
    ASSERT_TRUE(waitUntilIn(stay, Monitor::left, {0, 0, kThird, 1}));
    const auto stayFrame = probe->frame(stay);
    shoot("before-unplug");

    const Box left = monitorFrame(Monitor::left);
    const auto unplugAndReplug = [&](const std::string& when, bool waitUntilLetGo) {
        SCOPED_TRACE(when);
        const auto removals = [&] { return countOf(program->sessionLog(), "écrans déconnectés="); };
        const size_t before = removals();
        removeMonitor(Monitor::right);
        // The window manager (or, where it leaves them, the program) brings the windows over to LEFT.
        for (unsigned long w : {first, second}) {
            EXPECT_TRUE(waitUntilFrame(
                w, [&](const Box& f) { return f.x < left.x + left.width; }, "moved over to LEFT"));
        }
        if (waitUntilLetGo) {
            ASSERT_TRUE(pollUntil([&] { return removals() > before; }, 15, 0.02))
                << "the program never let RIGHT go";
            EXPECT_TRUE(recordMatchesScreen()) << "with RIGHT unplugged";
        }
        shoot("unplugged-" + when);
        addMonitor(Monitor::right);
        EXPECT_TRUE(waitUntilIn(first, Monitor::right, {0, 0, kThird, 1}));
        EXPECT_TRUE(waitUntilIn(second, Monitor::right, {2 * kThird, 0, kThird, 1}));
        EXPECT_TRUE(near(probe->frame(stay), stayFrame)) << "the window that stayed on LEFT moved";
        shoot("plugged-back-" + when);
        for (unsigned long w : {first, second}) {
            EXPECT_TRUE(pollUntil(
                [&] {
                    const auto listed = listedWindow(w);
                    return listed.value("screenID", "").find("|RIGHT|") != std::string::npos &&
                           !listed.value("zoneID", nlohmann::json()).is_null();
                },
                10, 0.05))
                << listedWindow(w).dump();
        }
    };
    unplugAndReplug("after-the-program-let-it-go", true);
    // A flicker: back before the program accepts the shorter list.
    unplugAndReplug("flicker", false);
    EXPECT_EQ(program->sessionLog().find("restoration mismatch"), std::string::npos);
    EXPECT_TRUE(recordMatchesScreen());
}

// Automatic tiling on for both monitors before three windows appear on RIGHT: while RIGHT is away its
// windows are tiled on LEFT; when it comes back they return to RIGHT's tiling, each where it was.
TEST_P(MonitorScenario, UnderAutomaticTilingAMonitorThatComesBackGetsItsWindowsBackInItsTiling) {
    startDesktop({.windowManager = GetParam()});
    ASSERT_FALSE(HasFatalFailure());
    for (const char* monitor : {"LEFT", "RIGHT"})
        program->result("toggle-auto-tiling", {{"enabled", true}, {"screen", monitor}});
    std::vector<TestClient> clients;
    std::vector<unsigned long> windows;
    for (const char* at : {"1400,100", "1900,200", "2400,300"}) {
        clients.push_back(
            openClient({.cls = "Plain", .title = "Plain", .at = at, .extra = {"--color", "2e7d32"}}));
        windows.push_back(clients.back().windows.at(0));
    }
    const auto tiledOn = [&](const std::string& monitor) {
        return std::all_of(windows.begin(), windows.end(), [&](unsigned long w) {
            const auto listed = listedWindow(w);
            return listed.value("screenID", "").find("|" + monitor + "|") != std::string::npos &&
                   listed.value("zoneID", nlohmann::json()).is_string();
        });
    };
    // Tiled on RIGHT, the frames holding still over a few reads.
    std::vector<std::optional<Box>> tiled;
    int steady = 0;
    ASSERT_TRUE(pollUntil(
        [&] {
            std::vector<std::optional<Box>> now;
            for (unsigned long w : windows) now.push_back(probe->frame(w));
            steady = tiledOn("RIGHT") && now == tiled ? steady + 1 : 0;
            tiled = now;
            return steady >= 3;
        },
        20, 0.1))
        << "not tiled on RIGHT";
    ASSERT_TRUE(recordMatchesScreen());
    shoot("tiled-on-right");

    removeMonitor(Monitor::right);
    ASSERT_TRUE(pollUntil([&] { return tiledOn("LEFT"); }, 30, 0.1))
        << "not tiled on LEFT while RIGHT was away";
    shoot("tiled-on-left");

    addMonitor(Monitor::right);
    for (size_t i = 0; i < windows.size(); ++i) {
        EXPECT_TRUE(waitUntilFrame(
            windows[i], [&](const Box& f) { return near(f, tiled[i]); }, "where RIGHT's tiling had it", 15));
    }
    EXPECT_TRUE(pollUntil([&] { return tiledOn("RIGHT"); }, 10, 0.05));
    shoot("back-on-right");
    EXPECT_TRUE(recordMatchesScreen());
}

// A panel that appears along the top of a monitor takes its strip from the zones, and the windows in them
// shrink with them; when it goes, they grow back.
TEST_F(MonitorScenario, WindowsInZonesFollowTheZonesWhenAPanelComesAndGoes) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<TestClient> clients;
    const unsigned long first = snappedClient("First", "1400,100", keys::enter, clients);
    ASSERT_TRUE(waitUntilIn(first, Monitor::right, {0, 0, kThird, 1}));
    const unsigned long second = snappedClient("Second", "2800,100", keys::enter, clients);
    ASSERT_TRUE(waitUntilIn(second, Monitor::right, {2 * kThird, 0, kThird, 1}));
    const Box right = monitorFrame(Monitor::right);

    auto panel = openClient({.cls = "Panel",
                             .title = "Panel",
                             .size = std::to_string(right.width) + "x48",
                             .at = std::to_string(right.x) + "," + std::to_string(right.y),
                             .extra = {"--type", "dock", "--strut-top", "48"}});
    ASSERT_TRUE(pollUntil([&] { return visibleFrame(Monitor::right).y == right.y + 48; }, 5))
        << "the panel is not along RIGHT's top";
    EXPECT_TRUE(waitUntilIn(first, Monitor::right, {0, 0, kThird, 1}));
    EXPECT_TRUE(waitUntilIn(second, Monitor::right, {2 * kThird, 0, kThird, 1}));
    shoot("with-panel");
    for (unsigned long w : {first, second}) {
        EXPECT_TRUE(listedWindow(w).value("zoneID", nlohmann::json()).is_string()) << listedWindow(w).dump();
    }

    panel.process.kill();
    ASSERT_TRUE(pollUntil([&] { return visibleFrame(Monitor::right).y == right.y; }, 5));
    EXPECT_TRUE(waitUntilIn(first, Monitor::right, {0, 0, kThird, 1}));
    EXPECT_TRUE(waitUntilIn(second, Monitor::right, {2 * kThird, 0, kThird, 1}));
    for (unsigned long w : {first, second}) {
        EXPECT_TRUE(listedWindow(w).value("zoneID", nlohmann::json()).is_string()) << listedWindow(w).dump();
    }
    EXPECT_TRUE(recordMatchesScreen());
}

// Under openbox as Debian configures it (which stacks an unplugged monitor's windows on one place of the
// other) and metacity (which leaves them off every monitor): the windows a preset laid out on the monitor
// that goes are each shown apart on the one left, its own window there included, and go back into their
// zones when it returns.
class UnpluggedMonitor : public DesktopScenario, public ::testing::WithParamInterface<WindowManager> {
  protected:
    // The zone of a three-column preset the window fills, if any.
    std::optional<int> columnOf(unsigned long w, Monitor monitor) {
        const auto frame = probe->frame(w);
        if (!frame) return std::nullopt;
        for (int column = 0; column < 3; ++column) {
            if (fillsCell(*frame, cellBox(monitor, {column * kThird, 0, kThird, 1}))) return column;
        }
        return std::nullopt;
    }
};

TEST_P(UnpluggedMonitor, ShowsEachOfItsWindowsApartAndTakesThemBackIntoTheirZones) {
    startDesktop({.windowManager = GetParam()});
    ASSERT_FALSE(HasFatalFailure());
    std::vector<TestClient> clients;
    std::vector<unsigned long> windows;
    const std::vector<std::pair<std::string, std::string>> opened{
        {"1400,100", "c62828"}, {"2000,200", "2e7d32"}, {"2600,300", "1565c0"}, {"100,100", "6a1b9a"}};
    for (const auto& [at, colour] : opened) {
        clients.push_back(
            openClient({.cls = "Unplugged", .title = "Doc", .at = at, .extra = {"--color", colour}}));
        windows.push_back(clients.back().windows.at(0));
    }
    const std::vector<unsigned long> departing(windows.begin(), windows.begin() + 3);
    const unsigned long stays = windows.back();
    program->result("layout", {{"preset", "threeColumns"}, {"screen", "RIGHT"}});
    program->result("layout", {{"preset", "threeColumns"}, {"screen", "LEFT"}});
    std::vector<int> columns;
    ASSERT_TRUE(pollUntil(
        [&] {
            columns.clear();
            for (unsigned long w : departing) {
                const auto column = columnOf(w, Monitor::right);
                if (!column) return false;
                columns.push_back(*column);
            }
            return columnOf(stays, Monitor::left) == 0;
        },
        10, 0.05))
        << "the presets did not lay the windows out";
    ASSERT_TRUE(recordMatchesScreen());
    const auto staysFrame = probe->frame(stays);
    shoot("before-unplug");

    removeMonitor(Monitor::right);
    const Box left = visibleFrame(Monitor::left);
    // Each title bar shows: no two windows have their top-left corners within a title bar of each other.
    std::string overlap;
    const auto shownApart = [&] {
        std::vector<Box> frames;
        for (unsigned long w : windows) {
            const auto frame = probe->frame(w);
            if (!frame || frame->x < left.x || frame->y < left.y ||
                frame->x + frame->width > left.x + left.width ||
                frame->y + frame->height > left.y + left.height) {
                overlap = "window " + std::to_string(w) + " not within LEFT";
                return false;
            }
            for (const Box& other : frames) {
                if (std::abs(other.x - frame->x) < 16 && std::abs(other.y - frame->y) < 16) {
                    overlap = "window " + std::to_string(w) + " on another one";
                    return false;
                }
            }
            frames.push_back(*frame);
        }
        return true;
    };
    EXPECT_TRUE(pollUntil(shownApart, 15, 0.05)) << overlap;
    shoot("unplugged");
    EXPECT_TRUE(near(probe->frame(stays), staysFrame)) << "LEFT's own window moved";

    addMonitor(Monitor::right);
    for (size_t i = 0; i < departing.size(); ++i) {
        EXPECT_TRUE(waitUntilIn(departing[i], Monitor::right, {columns[i] * kThird, 0, kThird, 1}, 15))
            << "window " << i;
    }
    EXPECT_TRUE(near(probe->frame(stays), staysFrame)) << "LEFT's own window moved";
    shoot("plugged-back");
    EXPECT_TRUE(recordMatchesScreen());
}

// A loose connector: RIGHT unplugged and plugged back twenty times at 2 Hz (half a second each way), its
// windows laid out by a preset or tiled automatically. Once the program has settled (it writes the windows
// on their way home again for a while), each window of RIGHT is recorded in its own zone there again and
// fills it, and LEFT's window is in its own.
enum class Arrangement { presets, tiling };
void PrintTo(Arrangement arrangement, std::ostream* out) {
    *out << (arrangement == Arrangement::presets ? "presets" : "automatic tiling");
}

class RepeatedUnplugs : public DesktopScenario,
                        public ::testing::WithParamInterface<std::tuple<WindowManager, Arrangement>> {};

TEST_P(RepeatedUnplugs, AfterTwentyUnplugsAtTwoHertzEachWindowIsBackInItsZone) {
    const auto [windowManager, arrangement] = GetParam();
    startDesktop({.windowManager = windowManager});
    ASSERT_FALSE(HasFatalFailure());
    if (arrangement == Arrangement::tiling) {
        for (const char* monitor : {"LEFT", "RIGHT"})
            program->result("toggle-auto-tiling", {{"enabled", true}, {"screen", monitor}});
    }
    std::vector<TestClient> clients;
    std::vector<unsigned long> windows;
    for (const auto& [at, colour] : {std::pair{"1400,100", "c62828"}, std::pair{"2000,200", "2e7d32"},
                                     std::pair{"2600,300", "1565c0"}, std::pair{"100,100", "6a1b9a"}}) {
        clients.push_back(
            openClient({.cls = "Loose", .title = "Loose", .at = at, .extra = {"--color", colour}}));
        windows.push_back(clients.back().windows.at(0));
    }
    if (arrangement == Arrangement::presets) {
        for (const char* monitor : {"RIGHT", "LEFT"})
            program->result("layout", {{"preset", "threeColumns"}, {"screen", monitor}});
    }
    std::map<unsigned long, ZoneRecord> zones;
    ASSERT_TRUE(pollUntil(
        [&] {
            zones = zoneRecords(windows);
            return zones.size() == windows.size() &&
                   std::count_if(zones.begin(), zones.end(),
                                 [](const auto& z) { return z.second.screen == "RIGHT"; }) == 3;
        },
        20, 0.1))
        << "not every window came into a zone of its monitor";
    ASSERT_TRUE(waitUntilInRecordedZones(zones, 15, 1));
    ASSERT_TRUE(recordMatchesScreen());
    shoot("before");

    // The connector's own pace, not a wait for the program; meanwhile a look at whether RIGHT's windows
    // were ever taken over to LEFT, as an unplug does.
    using Clock = std::chrono::steady_clock;
    bool tookThemAway = false;
    const auto holdUntil = [&](Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            for (const auto& [w, zone] : zones) {
                const auto frame = probe->frame(w);
                if (zone.screen == "RIGHT" && frame && frame->x + frame->width <= kLeftWidth)
                    tookThemAway = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    const auto start = Clock::now();
    for (int flip = 0; flip < 20; ++flip) {
        removeMonitor(Monitor::right);
        holdUntil(start + std::chrono::milliseconds(1000 * flip + 500));
        addMonitor(Monitor::right);
        holdUntil(start + std::chrono::milliseconds(1000 * flip + 1000));
    }
    ASSERT_FALSE(HasFatalFailure()) << "xrandr did not take a monitor change";
    EXPECT_TRUE(tookThemAway) << "no unplug took RIGHT's windows over to LEFT";
    // The program writes the windows on their way home again for up to 15 seconds. LEFT's tiles may have
    // been laid out anew, and numbered anew, while RIGHT's windows were there.
    const auto back = waitUntilInRecordedZones(zones, 30, 2.5, arrangement == Arrangement::tiling);
    shoot("after");
    EXPECT_TRUE(back);
    EXPECT_TRUE(recordMatchesScreen());
}

std::string unplugCaseName(const ::testing::TestParamInfo<std::tuple<WindowManager, Arrangement>>& info) {
    const auto [windowManager, arrangement] = info.param;
    return std::string(arrangement == Arrangement::presets ? "Presets" : "AutomaticTiling") +
           windowManagerName(::testing::TestParamInfo<WindowManager>(windowManager, info.index));
}

// A terminal sizes itself in character cells, so that it never lands exactly where it is sent: a floating
// one and one in no zone on the monitor that goes are shown on the one left, and go home where they were
// when it returns, the floating one floating there still.
class TerminalsThroughAnUnplug : public DesktopScenario,
                                 public ::testing::WithParamInterface<WindowManager> {};

TEST_P(TerminalsThroughAnUnplug, AFloatingAndALooseTerminalGoHome) {
    startDesktop({.windowManager = GetParam()});
    ASSERT_FALSE(HasFatalFailure());
    auto floating = openTerminal("Floating", {2100, 150});
    auto loose = openTerminal("Loose", {2500, 450});
    ASSERT_NE(floating.window, 0u);
    ASSERT_NE(loose.window, 0u);
    program->result("float", {{"window", windowID(floating.window)}});
    ASSERT_TRUE(
        pollUntil([&] { return listedWindow(floating.window).value("isFloating", false); }, 10, 0.05));
    // Where each is at home once the window manager has placed it and it holds still.
    std::map<unsigned long, Box> home;
    ASSERT_TRUE(pollUntil(
        [&] {
            bool still = true;
            for (unsigned long w : {floating.window, loose.window}) {
                const auto frame = probe->frame(w);
                if (!frame) return false;
                still = still && home.contains(w) && near(frame, home[w], 0);
                home[w] = *frame;
            }
            return still;
        },
        10, 0.3));
    shoot("before-unplug");

    removeMonitor(Monitor::right);
    const Box left = visibleFrame(Monitor::left);
    EXPECT_TRUE(pollUntil(
        [&] {
            for (unsigned long w : {floating.window, loose.window}) {
                const auto frame = probe->frame(w);
                if (!frame || frame->x < left.x || frame->x + frame->width > left.x + left.width)
                    return false;
            }
            return true;
        },
        15, 0.05))
        << "shown on the monitor left";
    shoot("unplugged");

    addMonitor(Monitor::right);
    for (unsigned long w : {floating.window, loose.window}) {
        EXPECT_TRUE(waitUntilFrame(
            w, [&](const Box& frame) { return near(frame, home[w], 3); }, "home where it was", 15));
    }
    shoot("plugged-back");
    EXPECT_TRUE(pollUntil([&] { return listedWindow(floating.window).value("isFloating", false); }, 10, 0.05))
        << listedWindow(floating.window).dump();
    EXPECT_TRUE(listedWindow(loose.window).value("zoneID", nlohmann::json()).is_null())
        << listedWindow(loose.window).dump();
}

INSTANTIATE_TEST_SUITE_P(Openbox, TerminalsThroughAnUnplug, ::testing::Values(WindowManager::openboxDebian),
                         windowManagerName);
INSTANTIATE_TEST_SUITE_P(Mutter, TerminalsThroughAnUnplug, ::testing::Values(WindowManager::mutter),
                         windowManagerName);

INSTANTIATE_TEST_SUITE_P(Openbox, RepeatedUnplugs,
                         ::testing::Combine(::testing::Values(WindowManager::openboxDebian),
                                            ::testing::Values(Arrangement::presets, Arrangement::tiling)),
                         unplugCaseName);
INSTANTIATE_TEST_SUITE_P(Metacity, RepeatedUnplugs,
                         ::testing::Combine(::testing::Values(WindowManager::metacity),
                                            ::testing::Values(Arrangement::presets, Arrangement::tiling)),
                         unplugCaseName);

INSTANTIATE_TEST_SUITE_P(Openbox, UnpluggedMonitor, ::testing::Values(WindowManager::openboxDebian),
                         windowManagerName);
INSTANTIATE_TEST_SUITE_P(Metacity, UnpluggedMonitor, ::testing::Values(WindowManager::metacity),
                         windowManagerName);

INSTANTIATE_TEST_SUITE_P(Openbox, MonitorScenario, ::testing::Values(WindowManager::openboxMinimal),
                         windowManagerName);
INSTANTIATE_TEST_SUITE_P(Metacity, MonitorScenario, ::testing::Values(WindowManager::metacity),
                         windowManagerName);

}  // namespace monitor_scenario_tests
