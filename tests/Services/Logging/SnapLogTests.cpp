// The global entry points reach the current platform's logger with the caller's position.
#include <source_location>
#include <string>
#include <vector>

#include "Platform/Platform.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "SessionLogFixture.hpp"

using namespace quenvale;
using namespace quenvale::testing;

namespace {

// Sends log lines and incidents through the global functions and checks that they reach the logger
// of the installed platform. The fixture only assembles a platform from temporary parts; a test
// installs it with a scoped object, and only then asks for the shared logger. Results are read
// from the log file or from the latest incident snapshot. The last test installs nothing and shows
// that the same calls then have no effect beyond building the message.
class EntryPoints : public ::testing::Test {
  protected:
    // The data folder differs from the home folder, so the path check below shows that
    // XDG_DATA_HOME decides where the log goes.
    EntryPoints() : environment({{"HOME", dir.path()}, {"XDG_DATA_HOME", dir.file("share")}}) {
        platform.mainQueue = &mainQueue;
        platform.notifications = &notifications;
        platform.environment = &environment;
        platform.files = std::make_shared<platform::FileSystem>();
        platform.appInfo.version = "2.0";
    }

    // Declared first, since the environment's initialiser already needs its path.
    TempDir dir;
    platform::ManualMainQueue mainQueue;
    platform::NotificationCenter notifications{&mainQueue};
    platform::MapEnvironment environment;
    platform::Platform platform;
};

}  // namespace

TEST_F(EntryPoints, SnapLogWritesIntoTheApplicationFoldersLog) {
    platform::ScopedPlatform installed(platform);
    SessionFileLogger::shared()->startSession();
    int built = 0;
    // Each run raises the counter and puts it into the text, so a second run would show both in
    // the count and as zones=2.
    auto describe = [&] { return "shown zones=" + std::to_string(++built); };
    // The expected number is this line's plus one, so the SnapLog call must stay directly below; a
    // line put between them breaks the check. The same holds for plainLine.
    const auto lazyLine = std::source_location::current().line() + 1;
    SnapLog("HUD", describe, SessionLogLevel::debug);
    EXPECT_EQ(built, 1);  // built at the call, on the caller's thread
    const auto plainLine = std::source_location::current().line() + 1;
    SnapLog("HUD", "hidden", SessionLogLevel::warn);
    SessionFileLogger::shared()->stopSession();

    const auto path = *SessionFileLogger::shared()->currentLogURL();
    EXPECT_TRUE(path.starts_with(dir.file("share/Quenvale/Logs/session-"))) << path;
    const auto lines = linesOf(path);
    // Six header lines, the two messages and two footer lines.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_TRUE(lines[6].ends_with("[DEBUG] [HUD] [background] [SnapLogTests.cpp:" +
                                   std::to_string(lazyLine) + "] TestBody - shown zones=1"))
        << lines[6];
    EXPECT_TRUE(lines[7].ends_with(
        "[WARN] [HUD] [background] [SnapLogTests.cpp:" + std::to_string(plainLine) + "] TestBody - hidden"))
        << lines[7];
    // Checked again after the file is complete: writing used the text already built and did not
    // call describe again.
    EXPECT_EQ(built, 1);
}

TEST_F(EntryPoints, SnapIncidentTakesAKeyDetailsOrBoth) {
    platform::ScopedPlatform installed(platform);
    auto logger = SessionFileLogger::shared();

    // Without a key, one is made from the category and the message, in lower case with the space
    // turned into a dot.
    SnapIncident("Screens", "No screens", {"screens=0"});
    EXPECT_EQ(logger->latestIncidentSnapshot()->incidentKey, "incident.screens.no.screens");
    EXPECT_EQ(logger->latestIncidentSnapshot()->details, std::vector<std::string>{"screens=0"});

    // A plain string in third place is the key, not a detail. It is put in lower case, and the
    // details of the incident before do not carry over.
    SnapIncident("Screens", "No screens", "runtime.noActiveScreens");
    EXPECT_EQ(logger->latestIncidentSnapshot()->incidentKey, "runtime.noactivescreens");
    EXPECT_TRUE(logger->latestIncidentSnapshot()->details.empty());

    const std::string defaultsKey = "Quenvale.Settings.v2";
    SnapIncident("LayoutStorage", "Decode failed", "settings.decode_failed",
                 {"defaultsKey=" + defaultsKey, "n=1"});
    EXPECT_EQ(logger->latestIncidentSnapshot()->details,
              (std::vector<std::string>{"defaultsKey=Quenvale.Settings.v2", "n=1"}));

    const std::vector<std::string> built = {"a=1", "b=2", "c=3"};
    // An explicit nullopt leaves the key to be derived while the details still go in fourth place.
    SnapIncident("LayoutStorage", "Built details", std::nullopt, built);
    EXPECT_EQ(logger->latestIncidentSnapshot()->details, built);
    // An incident also leaves a line in the log, with the position of the caller in this file.
    EXPECT_NE(logger->recentLogTail(20).find("[main] [SnapLogTests.cpp:"), std::string::npos);
}

TEST_F(EntryPoints, WithoutAPlatformNothingHappens) {
    // The fixture's platform is never installed here, so this also fails if an earlier test left
    // one behind.
    ASSERT_FALSE(platform::hasCurrent());
    int built = 0;
    SnapLog(
        "App", [&] { return std::to_string(++built); }, SessionLogLevel::info);
    SnapIncident("App", "Nothing installed");
    EXPECT_EQ(built, 1);  // the message is still built once, at the call
    EXPECT_FALSE(platform::hasCurrent());
}
