// The program beside an X server that answers nothing (stopped, as a frozen or swamped one is): requests are
// still answered, SIGTERM still ends the run, and the last change is kept.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "Desktop/Support/DesktopScenario.hpp"

namespace stopped_server_scenario_tests {

using namespace quenvale::testing::desktop;
using nlohmann::json;
using quenvale::testing::x11::StoppedProcess;

class StoppedServerScenario : public DesktopScenario {
  protected:
    // RIGHT as the program names it.
    json rightScreen() {
        for (const auto& screen : program->result("list-screens"))
            if (screen.value("name", "") == "RIGHT") return screen;
        ADD_FAILURE() << "no screen RIGHT";
        return json::object();
    }
    static Box boxOf(const json& rect) {
        return Box{std::lround(rect.value("x", 0.0)), std::lround(rect.value("y", 0.0)),
                   std::lround(rect.value("width", 0.0)), std::lround(rect.value("height", 0.0))};
    }
};

// Every command gets its answer, a result or an error, while the server is stopped; once it runs again, a
// window that opens is listed and tiled as before.
TEST_F(StoppedServerScenario, EveryRequestIsAnsweredWhileTheServerIsStoppedAndWorkGoesOnOnceItRuns) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    // Two windows, so that a layout with more zones than windows has snap assist offer them.
    auto p = openClient({.cls = "P", .title = "P", .at = "1400,100", .extra = {"--color", "455a64"}});
    auto r = openClient({.cls = "R", .title = "R", .at = "2400,400", .extra = {"--color", "6d4c41"}});
    const std::string window = windowID(p.windows.at(0));
    for (const auto* client : {&p, &r})
        ASSERT_TRUE(pollUntil([&] { return !listedWindow(client->windows[0]).is_null(); }, 10));
    const auto workspaces = program->result("list-workspaces", {{"screen", "RIGHT"}});
    ASSERT_FALSE(workspaces.empty());
    const std::string workspace = workspaces[0].value("id", "");

    const std::vector<std::pair<std::string, json>> requests = {
        {"ping", nullptr},
        {"list-screens", nullptr},
        {"list-spaces", nullptr},
        {"list-windows", {{"screen", "RIGHT"}}},
        {"get-state", {{"screen", "RIGHT"}}},
        {"layout", {{"preset", "threeColumns"}, {"screen", "RIGHT"}}},
        {"cycle-preset", {{"direction", "forward"}, {"screen", "RIGHT"}}},
        {"toggle-auto-tiling", {{"screen", "RIGHT"}}},
        {"layout-mode", {{"mode", "accordion"}, {"screen", "RIGHT"}}},
        {"rebalance", nullptr},
        {"focus", {{"direction", "left"}, {"window", window}}},
        {"move", {{"direction", "right"}, {"window", window}}},
        {"resize", {{"action", "grow"}, {"window", window}}},
        {"float", {{"window", window}}},
        {"tile", {{"window", window}}},
        {"workspace", {{"workspace", workspace}, {"screen", "RIGHT"}}},
        {"list-workspaces", {{"screen", "RIGHT"}}},
        {"toggle-auto-tiling", {{"enabled", false}, {"screen", "RIGHT"}}},
        {"ping", nullptr},
    };
    {
        StoppedProcess server(session->serverPid());
        for (const auto& [cmd, args] : requests) {
            const auto reply = program->request(cmd, args);
            EXPECT_TRUE(reply.is_object() && reply.contains("ok") &&
                        (reply["ok"] == true || reply.contains("error")))
                << cmd << " " << args.dump() << " answered " << reply.dump();
        }
    }

    auto q = openClient({.cls = "Q", .title = "Q", .at = "2000,200", .extra = {"--color", "ef6c00"}});
    ASSERT_TRUE(pollUntil([&] { return !listedWindow(q.windows[0]).is_null(); }, 10))
        << "a window opened after the server ran again is not listed";
    program->result("layout-mode", {{"mode", "tiles"}, {"screen", "RIGHT"}});
    program->result("toggle-auto-tiling", {{"enabled", true}, {"screen", "RIGHT"}});
    for (const auto* client : {&p, &q}) {
        EXPECT_TRUE(waitUntilFrame(
            client->windows[0],
            [&](const Box& frame) { return frame.x >= kLeftWidth && frame.width < kRightWidth * 3 / 4; },
            "tiled beside the other on RIGHT"));
    }
}

// A change made 0.3 s before SIGTERM while the server is stopped: the signal is taken within a second, the
// settings hold the change within a second, and the run ends within its bounds with its log closed.
TEST_F(StoppedServerScenario, SIGTERMEndsTheRunAndKeepsAChangeMadeJustBefore) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    auto p = openClient({.cls = "P", .title = "P", .at = "1400,100", .extra = {"--color", "455a64"}});
    const json right = rightScreen();
    const std::string screenID = right.value("id", "");
    const Box visible = boxOf(right["visibleFrame"]);
    program->result("layout", {{"preset", "twoColumns"}, {"screen", "RIGHT"}});
    ASSERT_TRUE(pollUntil([&] { return savedZonesIn(screenID, visible).size() == 2; }, 10));

    StoppedProcess server(session->serverPid());
    const auto reply = program->request("layout", {{"preset", "fourColumns"}, {"screen", "RIGHT"}});
    EXPECT_TRUE(reply.is_object() && reply.value("ok", false)) << reply.dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(program->pid(), SIGTERM);
    const auto signalled = std::chrono::steady_clock::now();
    const auto left = [&] {
        return 1.0 - std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    };
    EXPECT_TRUE(program->waitForLog("Signal received: SIGTERM", 1.0))
        << "the signal was not taken within a second";
    EXPECT_TRUE(pollUntil([&] { return savedZonesIn(screenID, visible).size() == 4; }, std::max(0.0, left())))
        << "the settings did not hold the change within a second of the signal";
    // The end of the run gets 6 s and letting go of the display 2 s more.
    EXPECT_EQ(program->waitForExit(10), 0);
    EXPECT_EQ(savedZonesIn(screenID, visible).size(), 4u);
    EXPECT_NE(program->sessionLog().find("==== Quenvale Session Ended ===="), std::string::npos);
}

// The tester's case: the server stops 0.3 s after a preset change, while the program takes in a window that
// has just opened. SIGTERM is taken within a second and the run ends within its bounds, the change kept.
TEST_F(StoppedServerScenario, SIGTERMWhileAWindowIsTakenInEndsTheRunAndKeepsTheLastChange) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    auto p = openClient({.cls = "P", .title = "P", .at = "1400,100", .extra = {"--color", "455a64"}});
    const json right = rightScreen();
    const std::string screenID = right.value("id", "");
    const Box visible = boxOf(right["visibleFrame"]);
    program->result("layout", {{"preset", "twoColumns"}, {"screen", "RIGHT"}});
    ASSERT_TRUE(pollUntil([&] { return savedZonesIn(screenID, visible).size() == 2; }, 10));

    const auto changed = std::chrono::steady_clock::now();
    const auto reply = program->request("layout", {{"preset", "fourColumns"}, {"screen", "RIGHT"}});
    EXPECT_TRUE(reply.is_object() && reply.value("ok", false)) << reply.dump();
    probe->openWindow();
    std::this_thread::sleep_until(changed + std::chrono::milliseconds(300));
    StoppedProcess server(session->serverPid());
    ::kill(program->pid(), SIGTERM);
    EXPECT_TRUE(program->waitForLog("Signal received: SIGTERM", 1.0))
        << "the signal was not taken within a second";
    // The end of the run gets 6 s and letting go of the display 2 s more.
    EXPECT_EQ(program->waitForExit(10), 0);
    EXPECT_EQ(savedZonesIn(screenID, visible).size(), 4u) << "the last change was lost";
}

// Whether the process holds SIGTERM for a watcher of its own, as the program does from its first steps.
bool blocksSIGTERM(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) != 0) continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return mask & (1ull << (SIGTERM - 1));
    }
    return false;
}

// A start that waits for a stopped server (its connection's set-up, the display's selection, the toolkit's
// own connection) still takes SIGTERM within a second, and says it stopped without waiting.
TEST_F(StoppedServerScenario, SIGTERMWhileTheStartWaitsForAStoppedServerEndsTheRun) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(program->stop(), 0);
    StoppedProcess server(session->serverPid());
    program->launch();
    ASSERT_TRUE(pollUntil([&] { return blocksSIGTERM(program->pid()); }, 10));
    ::kill(program->pid(), SIGTERM);
    EXPECT_EQ(program->waitForExit(2), 1) << "the start held the signal";
    EXPECT_NE(program->stderrText().find("stopped without waiting longer"), std::string::npos)
        << program->stderrText();
}

// With the window manager stopped, `focus` never answers ok: the focus did not move, and a window the
// target's application had focused before must not pass for it. Once the window manager runs again the focus
// moves and `focus` answers ok.
TEST_F(StoppedServerScenario, FocusBehindAStoppedWindowManagerAnswersAnErrorNotOk) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    auto p = openClient({.cls = "P", .title = "P", .at = "1400,100", .extra = {"--color", "455a64"}});
    auto r = openClient({.cls = "R", .title = "R", .at = "2400,100", .extra = {"--color", "6d4c41"}});
    const unsigned long pw = p.windows.at(0), rw = r.windows.at(0);
    for (const auto w : {rw, pw}) {
        probe->activate(w);
        ASSERT_TRUE(pollUntil([&] { return probe->activeWindow() == w; }, 5));
    }
    const json args = {{"direction", "right"}, {"window", windowID(pw)}};
    {
        // Outside a grab of the server, which would hold every client; resumed when the scope ends.
        ASSERT_TRUE(quenvale::testing::x11::stopWindowManagerOutsideAGrab(session->windowManagerPid(),
                                                                          session->display()));
        StoppedProcess windowManager(session->windowManagerPid());
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto reply = program->request("focus", args);
            ASSERT_TRUE(reply.is_object()) << reply.dump();
            EXPECT_FALSE(reply.value("ok", true)) << reply.dump();
            EXPECT_EQ(reply.value("error", json::object()).value("code", ""), "timed_out") << reply.dump();
        }
        EXPECT_EQ(probe->activeWindow(), pw);
    }
    EXPECT_TRUE(pollUntil([&] { return probe->activeWindow() == rw; }, 10))
        << "the request was not carried out once the window manager ran again";
    probe->activate(pw);
    ASSERT_TRUE(pollUntil([&] { return probe->activeWindow() == pw; }, 5));
    EXPECT_TRUE(program->request("focus", args).value("ok", false));
    EXPECT_EQ(probe->activeWindow(), rw);
}

}  // namespace stopped_server_scenario_tests
