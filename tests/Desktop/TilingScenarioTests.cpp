// Automatic tiling on a real desktop (openbox and metacity): new clients are placed, a closed client's space
// is shared out again, a client that gets the X id of one closed just before is placed like any other, a
// hundred windows appearing at once leave the socket answering, the program's workspaces switch away and
// back with their windows, and quick round trips to another desktop leave each window in its own tile.
#include "Desktop/Support/DesktopScenario.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <thread>
#include <tuple>

namespace tiling_scenario_tests {

using namespace quenvale::testing::desktop;

class TilingScenario : public DesktopScenario, public ::testing::WithParamInterface<WindowManager> {
  protected:
    // Whether the windows' frames share out LEFT's visible frame as tiles: each lies inside it, no two
    // overlap, and together they cover it but for the gaps between them.
    bool tileLeft(const std::vector<unsigned long>& windows) {
        const Box visible = visibleFrame(Monitor::left);
        long area = 0;
        std::vector<Box> frames;
        for (unsigned long w : windows) {
            const auto f = probe->frame(w);
            if (!f || f->x < visible.x - 2 || f->y < visible.y - 2 ||
                f->x + f->width > visible.x + visible.width + 2 ||
                f->y + f->height > visible.y + visible.height + 2)
                return false;
            for (const Box& other : frames) {
                const bool apart = f->x + f->width <= other.x || other.x + other.width <= f->x ||
                                   f->y + f->height <= other.y || other.y + other.height <= f->y;
                if (!apart) return false;
            }
            frames.push_back(*f);
            area += f->width * f->height;
        }
        return area >= visible.width * visible.height * 85 / 100;
    }
    ::testing::AssertionResult waitUntilTiled(const std::vector<unsigned long>& windows, const char* what) {
        // Tiles settle after their own animation; the layout must hold over several reads.
        int steady = 0;
        if (pollUntil([&] { return (steady = tileLeft(windows) ? steady + 1 : 0) >= 3; }, 15, 0.03))
            return ::testing::AssertionSuccess();
        std::string frames;
        for (unsigned long w : windows) {
            const auto f = probe->frame(w);
            frames += " " + std::to_string(w) + ":" +
                      (f ? std::to_string(f->x) + "," + std::to_string(f->y) + " " +
                               std::to_string(f->width) + "x" + std::to_string(f->height)
                         : "none");
        }
        return ::testing::AssertionFailure() << what << ": not tiled on LEFT:" << frames;
    }
    // Tiled now, and still tiled after the program's next pass over LEFT found nothing to do with the
    // given number of windows.
    ::testing::AssertionResult waitUntilTiledAndSettled(const std::vector<unsigned long>& windows,
                                                        const char* what) {
        auto tiled = waitUntilTiled(windows, what);
        if (!tiled) return tiled;
        const size_t from = program->sessionLog().size();
        const std::string quiet = "reason=already_tiled screen=LEFT";
        const std::string count = "windows=" + std::to_string(windows.size()) + " ";
        const bool passed = pollUntil(
            [&] {
                const std::string log = program->sessionLog();
                for (size_t at = log.find(quiet, from); at != std::string::npos;
                     at = log.find(quiet, at + 1)) {
                    const size_t end = log.find('\n', at);
                    if (log.substr(at, end - at).find(count) != std::string::npos) return true;
                }
                return false;
            },
            15, 0.05);
        if (!passed) return ::testing::AssertionFailure() << what << ": the program never found LEFT settled";
        return waitUntilTiled(windows, what);
    }
    bool noneViewable(const std::vector<unsigned long>& windows) const {
        return std::none_of(windows.begin(), windows.end(),
                            [&](unsigned long w) { return reader->isViewable(w); });
    }
    bool allViewable(const std::vector<unsigned long>& windows) const {
        return std::all_of(windows.begin(), windows.end(),
                           [&](unsigned long w) { return reader->isViewable(w); });
    }
    void closeByWindowManager(unsigned long w) {
        // As a click on the frame's close button does.
        probe->closeWindow(w);
        ASSERT_TRUE(pollUntil([&] { return !probe->frame(w).has_value(); }, 10)) << "did not close";
    }
};

TEST_P(TilingScenario, ClientsArePlacedAClosedOnesSpaceIsSharedOutAndAReusedXIdIsPlacedToo) {
    startDesktop({.windowManager = GetParam()});
    ASSERT_FALSE(HasFatalFailure());
    program->result("toggle-auto-tiling", {{"enabled", true}, {"screen", "LEFT"}});

    auto a = openClient({.cls = "Tiles", .title = "A", .at = "200,200", .extra = {"--color", "00838f"}});
    const unsigned long wa = a.windows.at(0);
    ASSERT_TRUE(waitUntilTiled({wa}, "one client"));
    auto b = openClient({.cls = "Tiles", .title = "B", .at = "300,300", .extra = {"--color", "ef6c00"}});
    const unsigned long wb = b.windows.at(0);
    ASSERT_TRUE(waitUntilTiled({wa, wb}, "two clients"));
    shoot("two-tiles");

    closeByWindowManager(wb);
    EXPECT_TRUE(waitUntilTiledAndSettled({wa}, "after B closed"));
    ASSERT_EQ(b.process.wait(10), 0);

    // A goes and a new client comes at once: the server hands it A's id, A's client slot being free.
    closeByWindowManager(wa);
    ASSERT_EQ(a.process.wait(10), 0);
    auto d = openClient({.cls = "Tiles", .title = "D", .at = "500,500", .extra = {"--color", "283593"}});
    const unsigned long wd = d.windows.at(0);
    ASSERT_EQ(wd, wa) << "the server did not hand the new client the closed client's id";
    EXPECT_TRUE(waitUntilTiledAndSettled({wd}, "D under A's id"));
    shoot("reused-id");
    EXPECT_TRUE(recordMatchesScreen());
}

// LEFT holds fewer windows than a hundred at the smallest tiled size: those it holds are placed apart and
// the rest stay untiled, while pings sent all along are each answered within a second (the program's
// main loop never waits for the whole batch of frames).
TEST_F(TilingScenario, AHundredWindowsAppearingAtOnceArePlacedWhilePingsAreAnswered) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    program->result("toggle-auto-tiling", {{"enabled", true}, {"screen", "LEFT"}});

    auto many = openClient({.cls = "Many", .title = "Many", .at = "100,100", .count = 100});
    ASSERT_EQ(many.windows.size(), 100u);
    const Box visible = visibleFrame(Monitor::left);
    const std::regex full(R"(layout\.tiles_full screen=LEFT windows=100 tiled=(\d+) )");
    std::optional<size_t> tiled;
    const auto placed = [&] {
        std::smatch match;
        const std::string log = program->sessionLog();
        if (!tiled && std::regex_search(log, match, full)) tiled = std::stoul(match[1]);
        if (!tiled) return false;
        std::vector<Box> frames;
        for (const auto& w : program->result("list-windows", {{"screen", "LEFT"}})) {
            if (!w.contains("zoneID") || w["zoneID"].is_null()) continue;
            const auto f = probe->frame(std::stoul(w.value("id", "window-0").substr(7)));
            if (!f || f->x < visible.x || f->y < visible.y || f->x + f->width > visible.x + visible.width ||
                f->y + f->height > visible.y + visible.height)
                return false;
            for (const Box& other : frames) {
                if (f->x < other.x + other.width && other.x < f->x + f->width &&
                    f->y < other.y + other.height && other.y < f->y + f->height)
                    return false;
            }
            frames.push_back(*f);
        }
        return frames.size() == *tiled;
    };
    using Clock = std::chrono::steady_clock;
    double slowest = 0;
    int pings = 0;
    bool done = false;
    for (const auto start = Clock::now(); !done && Clock::now() - start < std::chrono::seconds(60);) {
        const auto sent = Clock::now();
        const auto reply = program->request("ping");
        ASSERT_TRUE(reply.is_object() && reply.value("ok", false))
            << "ping " << pings << ": " << reply.dump();
        slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - sent).count());
        ++pings;
        done = placed();
    }
    ASSERT_TRUE(tiled) << "the program never said LEFT was full";
    EXPECT_TRUE(done) << "the tiled windows were not placed apart on LEFT";
    EXPECT_GT(*tiled, 20u);
    EXPECT_LT(*tiled, 100u);
    EXPECT_LT(slowest, 1.0) << "the slowest of " << pings << " pings";
    shoot("hundred-windows");
    EXPECT_TRUE(recordMatchesScreen());
}

TEST_P(TilingScenario, WorkspaceShortcutsSwitchAwayAndBackWithEachWorkspacesLayout) {
    startDesktop({.windowManager = GetParam()});
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<Key> workspaceKeys = {keys::control, keys::alt, keys::super};
    const double third = 1.0 / 3;
    std::vector<TestClient> clients;
    std::vector<unsigned long> ids;
    // Each window is in its zone before the next one opens: a new window takes the focus, and a program
    // that takes in a key late can only read the focus as it is then, not as it was at the press.
    for (const auto& [title, at, zone] : {std::tuple{"X", "100,200", Cell{0, 0, third, 1}},
                                          std::tuple{"Y", "1000,200", Cell{2 * third, 0, third, 1}}}) {
        clients.push_back(
            openClient({.cls = title, .title = title, .at = at, .extra = {"--color", "6d4c41"}}));
        ids.push_back(clients.back().windows.at(0));
        input->click(centreOf(*probe->frame(ids.back())));
        ASSERT_TRUE(pollUntil([&] { return probe->activeWindow() == ids.back(); }, 5));
        input->chord({keys::control, keys::alt}, keys::enter);
        ASSERT_TRUE(waitUntilIn(ids.back(), Monitor::left, zone));
    }
    const unsigned long x = ids[0], y = ids[1];

    // The second workspace starts from the same layout; there the next preset (top and bottom) applies.
    input->chord(workspaceKeys, keys::letter('2'));
    ASSERT_TRUE(pollUntil(
        [&] {
            return program->result("get-state", {{"screen", "LEFT"}}).value("activeWorkspaceID", "") ==
                   "workspace-2";
        },
        10, 0.05));
    input->chord({keys::alt, keys::super}, keys::letter('p'));
    const std::vector<Box> halves = {cellBox(Monitor::left, {0, 0, 1, 0.5}),
                                     cellBox(Monitor::left, {0, 0.5, 1, 0.5})};
    for (unsigned long w : {x, y}) {
        EXPECT_TRUE(waitUntilFrame(
            w, [&](const Box& f) { return fillsCell(f, halves[0]) || fillsCell(f, halves[1]); },
            "in a half"));
    }
    const auto secondX = probe->frame(x), secondY = probe->frame(y);
    shoot("workspace-2");

    input->chord(workspaceKeys, keys::letter('1'));
    EXPECT_TRUE(waitUntilIn(x, Monitor::left, {0, 0, third, 1}));
    EXPECT_TRUE(waitUntilIn(y, Monitor::left, {2 * third, 0, third, 1}));
    shoot("workspace-1-again");

    input->chord(workspaceKeys, keys::letter('2'));
    EXPECT_TRUE(waitUntilFrame(
        x, [&](const Box& f) { return near(f, secondX); }, "where workspace 2 had it"));
    EXPECT_TRUE(waitUntilFrame(
        y, [&](const Box& f) { return near(f, secondY); }, "where workspace 2 had it"));
    EXPECT_TRUE(recordMatchesScreen());
}

// Each monitor shows a Space of its own: ⌥⌘A with the focus on LEFT tiles LEFT and leaves RIGHT alone.
TEST_F(TilingScenario, TheShortcutTurnsAutomaticTilingOnForTheFocusedMonitorOnly) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    auto right =
        openClient({.cls = "Untiled", .title = "R", .at = "1500,200", .extra = {"--color", "6a1b9a"}});
    const unsigned long wr = right.windows.at(0);
    ASSERT_TRUE(waitUntilWatched(right.process.pid()));
    auto left = openClient({.cls = "Tiles", .title = "L", .at = "200,200", .extra = {"--color", "00838f"}});
    const unsigned long wl = left.windows.at(0);
    input->click(centreOf(*probe->frame(wl)));
    ASSERT_TRUE(pollUntil([&] { return probe->activeWindow() == wl; }, 5));
    ASSERT_TRUE(waitUntilWatched(left.process.pid()));
    const auto rightBefore = probe->frame(wr);

    input->chord({keys::alt, keys::super}, keys::letter('a'));
    ASSERT_TRUE(pollUntil(
        [&] {
            return program->result("get-state", {{"screen", "LEFT"}}).value("autoTilingEnabled", false);
        },
        5))
        << "⌥⌘A did not turn automatic tiling on for LEFT";
    EXPECT_TRUE(waitUntilTiledAndSettled({wl}, "LEFT's window"));
    EXPECT_FALSE(program->result("get-state", {{"screen", "RIGHT"}}).value("autoTilingEnabled", true));
    EXPECT_TRUE(near(probe->frame(wr), rightBefore)) << "RIGHT's window was moved";
    const auto spaces = program->result("list-spaces");
    ASSERT_EQ(spaces.size(), 2u);
    EXPECT_NE(spaces[0].value("id", ""), spaces[1].value("id", "")) << spaces.dump();
    // Each monitor shows its own Space; the primary monitor's is the one marked active.
    EXPECT_TRUE(spaces[0].value("isActive", false)) << spaces.dump();
    EXPECT_FALSE(spaces[1].value("isActive", true)) << spaces.dump();
    EXPECT_TRUE(recordMatchesScreen());
}

// Ten quick round trips to the second desktop and back, as a user makes them with the window manager's
// keys or `wmctrl -s`, the later ones staying away longer than the first (the first come back before the
// program can have taken in that the desktop changed): once the program has settled after each return,
// every window is recorded in the tile it had, fills it, and the tiles are the ones there were.
TEST_P(TilingScenario, AfterEachOfTenQuickDesktopRoundTripsEveryWindowIsBackInItsOwnTile) {
    startDesktop({.windowManager = GetParam()});
    ASSERT_FALSE(HasFatalFailure());
    program->result("toggle-auto-tiling", {{"enabled", true}, {"screen", "LEFT"}});
    std::vector<TestClient> clients;
    std::vector<unsigned long> windows;
    for (const auto& [title, at, colour] :
         {std::tuple{"A", "100,100", "00838f"}, std::tuple{"B", "500,300", "ef6c00"},
          std::tuple{"C", "800,500", "283593"}}) {
        clients.push_back(
            openClient({.cls = "Tiles", .title = title, .at = at, .extra = {"--color", colour}}));
        windows.push_back(clients.back().windows.at(0));
    }
    ASSERT_TRUE(waitUntilTiledAndSettled(windows, "three clients"));
    std::map<unsigned long, ZoneRecord> tiles;
    ASSERT_TRUE(pollUntil([&] { return (tiles = zoneRecords(windows)).size() == windows.size(); }, 10, 0.1))
        << "not every window is recorded in a tile";
    shoot("tiled");

    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        probe->switchDesktop(1);
        ASSERT_TRUE(pollUntil([&] { return probe->currentDesktop() == 1 && noneViewable(windows); }, 5))
            << "the window manager did not show the second desktop";
        // The user's own pace on the second desktop: from no time at all to under half a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(50 * (round - 1)));
        probe->switchDesktop(0);
        ASSERT_TRUE(pollUntil([&] { return probe->currentDesktop() == 0 && allViewable(windows); }, 5))
            << "the window manager did not show the first desktop again";
        // Still for longer than the program's wait for a shown desktop, its grace for tiles not shown yet
        // and its two-second pass.
        const auto back = waitUntilInRecordedZones(tiles, 15, 2.5);
        if (!back) {
            shoot("round-" + std::to_string(round));
            FAIL() << back.message();
        }
    }
    EXPECT_TRUE(recordMatchesScreen());
}

INSTANTIATE_TEST_SUITE_P(Openbox, TilingScenario, ::testing::Values(WindowManager::openboxMinimal),
                         windowManagerName);
INSTANTIATE_TEST_SUITE_P(Metacity, TilingScenario, ::testing::Values(WindowManager::metacity),
                         windowManagerName);

}  // namespace tiling_scenario_tests
