// Another client that abuses the root window's client list, against the whole program as a user runs it:
// the socket keeps answering, new windows are still found, and the session log stays small.
#include "Desktop/Support/DesktopScenario.hpp"

#include <chrono>
#include <filesystem>
#include <thread>

namespace hostile_client_scenario_tests {

using namespace quenvale::testing::desktop;
using Clock = std::chrono::steady_clock;

class HostileClientScenario : public DesktopScenario {
  protected:
    long sessionLogBytes() const {
        long bytes = 0;
        std::error_code error;
        for (const auto& log : program->sessionLogs())
            bytes += static_cast<long>(std::filesystem::file_size(log, error));
        return bytes;
    }
    // The lines of the log that hold `text`, and the lines folded into them.
    static long linesWith(const std::string& log, const std::string& text) {
        long lines = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            const size_t end = log.find('\n', at);
            const std::string line = log.substr(at, end == std::string::npos ? end : end - at);
            const size_t folded = line.find(" | folded=");
            lines += 1 + (folded == std::string::npos ? 0 : std::stol(line.substr(folded + 10)));
        }
        return lines;
    }
};

TEST_F(HostileClientScenario,
       FourThousandRealWindowsFlippedInAndOutOfTheListForTwentySecondsLeaveTheLogSmall) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    auto flipper = openClient({.cls = "Flipper", .extra = {"--flip", "4000", "--flip-every", "100"}});
    ASSERT_EQ(flipper.process.readLine(60), "flipped");

    // A script's pings, one after another, all along: each is answered.
    const auto start = Clock::now();
    int pings = 0, unanswered = 0;
    double worst = 0;
    while (std::chrono::duration<double>(Clock::now() - start).count() < 20) {
        const auto sent = Clock::now();
        const auto reply = program->request("ping");
        worst = std::max(worst, std::chrono::duration<double>(Clock::now() - sent).count());
        ++pings;
        if (!reply.is_object() || !reply.value("ok", false)) ++unanswered;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    RecordProperty("worst_ping_ms", static_cast<int>(worst * 1000));
    EXPECT_EQ(unanswered, 0) << "of " << pings;
    // Under 5 MB, without a file rotated or trimmed: one session log, whose lines about the flipped windows
    // were folded.
    EXPECT_LT(sessionLogBytes(), 5'000'000);
    EXPECT_EQ(program->sessionLogs().size(), 1u);
    EXPECT_NE(program->sessionLog().find("Fenêtre apparue windowID="), std::string::npos);
    EXPECT_NE(program->sessionLog().find(" | folded="), std::string::npos);

    // A window opened now is listed.
    const auto editor = openClient({.cls = "Editor", .at = "1500,300"});
    EXPECT_TRUE(pollUntil(
        [&] {
            const auto windows = program->request("list-windows");
            return windows.is_object() &&
                   windows.dump().find(windowID(editor.windows.at(0))) != std::string::npos;
        },
        20, 0.05));
}

// The same client behind another application's window: the program does not observe it, and its windows
// leave and come back through the watch of every application's windows, thousands of times a second. Once
// the log's lines stand for ten thousand departures, it holds less than 5 MB per 800,000 of them (4,000
// windows flipped ten times a second for 20 s), beside 200 KB for the start and the rest of the run.
TEST_F(HostileClientScenario, WindowsOfAnApplicationBehindAnotherFlippedInAndOutOfTheListLeaveTheLogSmall) {
    startDesktop();
    ASSERT_FALSE(HasFatalFailure());
    constexpr int windows = 1000;
    auto flipper =
        openClient({.cls = "Flipper", .extra = {"--flip", std::to_string(windows), "--flip-every", "100"}});
    ASSERT_EQ(flipper.process.readLine(60), "flipped");
    const auto editor = openClient({.cls = "Editor", .at = "1500,300"});
    ASSERT_TRUE(waitUntilWatched(editor.process.pid()));

    constexpr long departures = 10 * windows;
    const std::string departed = "Fenêtre disparue hors observation windowID=";
    EXPECT_TRUE(pollUntil([&] { return linesWith(program->sessionLog(), departed) >= departures; }, 120, 0.5))
        << linesWith(program->sessionLog(), departed) << " departures logged";
    const long bytes = sessionLogBytes();
    RecordProperty("session_log_bytes", static_cast<int>(bytes));
    EXPECT_LT(bytes, 5'000'000L * departures / 800'000 + 200'000) << "with " << departures << " departures";
    EXPECT_EQ(program->sessionLogs().size(), 1u);
    EXPECT_NE(program->sessionLog().find(" | folded="), std::string::npos);
    const auto reply = program->request("ping");
    EXPECT_TRUE(reply.is_object() && reply.value("ok", false));
}

}  // namespace hostile_client_scenario_tests
