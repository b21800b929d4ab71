// The session file, its lines, the ring of recent lines, failures and the logger's threads.
#include <sys/stat.h>

#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "Services/Logging/PrivacyFilter.hpp"
#include "SessionLogFixture.hpp"

using namespace quenvale;
using namespace quenvale::testing;

// Checks what the logger writes to its session file, what it keeps in the ring of recent lines and
// what it tells the console when something fails. The fixture's main queue also serves as the
// clock, which moves only when a test advances it, so file names and timestamps can be written out
// in full. Lines are handled on a queue behind log(), so a test that changes the clock or the
// environment between lines first waits with recentLogTail(0). The header takes six lines, which
// puts the first logged line at index 6, and the footer takes two.
TEST_F(SessionLog, StartWritesTheHeaderAndStopTheFooterAroundTheLines) {
    logger->startSession();
    const auto caller = std::source_location::current();
    logger->log("DragMonitor", SessionLogLevel::info, "drag.began pid=42", caller);
    logger->recentLogTail(0);  // waits for the line; the clock must not move while the queue reads it
    mainQueue.advance(1.25);
    logger->stopSession();

    // The time in the name is the header's timestamp with dashes in place of the colons.
    const std::string path = logsFolder() + "/session-2027-01-15T08-00-00.000Z.log";
    // The path stays available after the session has stopped.
    ASSERT_EQ(logger->currentLogURL(), path);
    const std::vector<std::string> expected = {
        "==== Quenvale Session Started ====",
        "timestamp=2027-01-15T08:00:00.000Z",
        "log_path=~/data/Quenvale/Logs/session-2027-01-15T08-00-00.000Z.log",
        "app_version=1.4.0",
        "app_build=812",
        "os=Linux 6.1.0 #1 SMP",
        "[2027-01-15T08:00:00.000Z] [INFO] [DragMonitor] [background] [SessionFileLoggerTests.cpp:" +
            std::to_string(caller.line()) + "] TestBody - drag.began pid=42",
        "timestamp=2027-01-15T08:00:01.250Z",
        "==== Quenvale Session Ended ====",
    };
    EXPECT_EQ(linesOf(path), expected);
}

TEST_F(SessionLog, FoldersAndTheFileArePrivateFromCreation) {
    // With the mask cleared, the modes on disk are exactly those asked for; a usual mask could
    // hide a mode that is too wide. The mask belongs to the whole process, so it is put back at
    // once.
    const mode_t old = ::umask(0);
    logger->startSession();
    ::umask(old);
    // Without this, the loop below would pass when no folder was recorded.
    ASSERT_FALSE(files->directoryModes.empty());
    for (const auto mode : files->directoryModes) EXPECT_EQ(mode, 0700u);
    EXPECT_EQ(files->fileMode, 0600u);
    // The modes on disk are checked besides the recorded ones, since either alone could miss a
    // folder or file created open and narrowed afterwards.
    EXPECT_EQ(fileMode(dir.file("data")), 0700);
    EXPECT_EQ(fileMode(dir.file("data/Quenvale")), 0700);
    EXPECT_EQ(fileMode(logsFolder()), 0700);
    EXPECT_EQ(fileMode(*logger->currentLogURL()), 0600);
}

TEST_F(SessionLog, AStaleFileOfTheSameNameIsReplacedNotReused) {
    // These file calls return an error that converts to false on success.
    ASSERT_FALSE(files->createDirectories(logsFolder(), 0700));
    const std::string path = logsFolder() + "/session-2027-01-15T08-00-00.000Z.log";
    ASSERT_FALSE(files->writeFileAtomically(path, std::string_view("old\n"), 0644));
    logger->startSession();
    EXPECT_FALSE(files->openedExisting);
    // The stale file was written with mode 0644, so 0600 together with the new first line shows
    // that a new file took its place.
    EXPECT_EQ(fileMode(path), 0600);
    EXPECT_EQ(fileLines().front(), "==== Quenvale Session Started ====");
}

TEST_F(SessionLog, StartAndStopFollowTheSessionsState) {
    // Stopping a logger that was never started must not even create the folder.
    logger->stopSession();
    EXPECT_FALSE(files->exists(logsFolder()));
    EXPECT_EQ(logger->currentLogURL(), std::nullopt);

    logger->log("App", SessionLogLevel::info, "before the start");
    logger->startSession();
    logger->startSession();
    const auto first = *logger->currentLogURL();
    logger->stopSession();
    logger->stopSession();
    EXPECT_EQ(logger->currentLogURL(), first);
    // Six header lines and two footer lines: the second start and the second stop added nothing,
    // and the line logged before the start went to the ring only.
    EXPECT_EQ(linesOf(first).size(), 8u);  // one header, no early line, one footer

    // The name is made from the time, so without this step the second session would have the first
    // one's path.
    mainQueue.advance(2);
    logger->startSession();
    const auto second = *logger->currentLogURL();
    EXPECT_NE(second, first);
    EXPECT_EQ(second.find(':'), std::string::npos);
    std::vector<std::string> names;
    files->listDirectory(logsFolder(), names);
    EXPECT_EQ(names.size(), 2u);
    // The early line is still the newest in the ring after two starts and two stops, so headers
    // and footers do not enter it.
    EXPECT_NE(logger->recentLogTail(1).find("before the start"), std::string::npos);
}

TEST_F(SessionLog, MissingVersionsReadUnknown) {
    auto bare = make(platform::AppInfo{});
    bare->startSession();
    const auto lines = linesOf(*bare->currentLogURL());
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[3], "app_version=unknown");
    EXPECT_EQ(lines[4], "app_build=unknown");
}

TEST_F(SessionLog, TheRingKeepsTheLastEightyLines) {
    for (int i = 1; i <= 81; ++i) logger->log("Ring", SessionLogLevel::debug, "line " + std::to_string(i));
    const auto ring = splitLines(logger->recentLogTail(1000));
    ASSERT_EQ(ring.size(), 80u);
    EXPECT_TRUE(ring.front().ends_with(" - line 2"));
    EXPECT_TRUE(ring.back().ends_with(" - line 81"));

    const auto lastTwo = splitLines(logger->recentLogTail(2));
    ASSERT_EQ(lastTwo.size(), 2u);
    EXPECT_TRUE(lastTwo[0].ends_with(" - line 80"));
    EXPECT_EQ(logger->recentLogTail(0), "");
    EXPECT_EQ(logger->recentLogTail(-3), "");
}

// Line breaks must be out of the way before the privacy filter runs, since a raw one would stop it
// from matching the title. Outside a redacted value the break shows as a backslash and an n. A
// byte that is not valid UTF-8 is replaced by U+FFFD, the bytes EF BF BD.
TEST_F(SessionLog, MessagesAreFilteredAndLineBreaksEscaped) {
    logger->startSession();
    const struct {
        const char* message;
        const char* written;
    } cases[] = {
        {"window.moved title=Quarterly\nReport rect=(0,0,5,5)",
         "window.moved title=<redacted> rect=(0,0,5,5)"},
        {"app=Text\r\nEdit pid=7", "app=<redacted> pid=7"},
        {"two\nlines", "two\\nlines"},
        {"bundle=com.example.app", "bundle=<redacted>"},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
    };
    for (const auto& c : cases) logger->log("Filter", SessionLogLevel::info, c.message);
    const auto lines = fileLines();
    // One line for each message shows that no line break got through to the file.
    ASSERT_EQ(lines.size(), 6u + std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(lines[6 + i].ends_with(std::string(" - ") + cases[i].written)) << lines[6 + i];
    }
}

TEST_F(SessionLog, VerboseModeFromTheEnvironmentKeepsNamesAndPaths) {
    logger->startSession();
    environment.set(PrivacyFilter::verboseVariable, " Yes ");
    logger->log("Filter", SessionLogLevel::info, "title=Draft\nTwo path=" + dir.path() + "/x");
    // Waits until the first line is done, so that the change of the variable cannot affect it.
    logger->recentLogTail(0);
    // This value does not count as on, so filtering returns within the same session.
    environment.set(PrivacyFilter::verboseVariable, "enabled");
    logger->log("Filter", SessionLogLevel::info, "title=Draft");
    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_TRUE(lines[6].ends_with(" - title=Draft\\nTwo path=" + dir.path() + "/x")) << lines[6];
    EXPECT_TRUE(lines[7].ends_with(" - title=<redacted>")) << lines[7];
}

// With a trailing slash in HOME, the path must still read "~/notes" and not "~notes". With the
// root as home nothing may be replaced, or each slash in the text would turn into "~".
TEST_F(SessionLog, AHomeFolderWithATrailingSlashOrAtTheRootStillLeavesPathsReadable) {
    const struct {
        std::string home;
        std::string written;
    } cases[] = {
        {dir.path() + "/", "path=~/notes /tmp/x"},
        {"/", "path=" + dir.path() + "/notes /tmp/x"},
    };
    for (const auto& c : cases) {
        // Set before the logger is made, so that each one starts with the home folder of its case.
        environment.set("HOME", c.home);
        auto other = make(info());
        other->startSession();
        other->log("Files", SessionLogLevel::info, "path=" + dir.path() + "/notes /tmp/x");
        other->stopSession();
        const auto lines = linesOf(*other->currentLogURL());
        ASSERT_EQ(lines.size(), 9u) << c.home;
        EXPECT_TRUE(lines[6].ends_with(" - " + c.written)) << lines[6];
        mainQueue.advance(1);  // the next logger's file gets a name of its own
    }
}

TEST_F(SessionLog, WithoutAFolderTheRunGoesOnWithoutAFile) {
    // A plain file where the data folder belongs makes the creation of the folders below it fail.
    ASSERT_FALSE(files->writeFileAtomically(dir.file("data"), std::string_view("a file, not a folder")));
    logger->startSession();
    logger->log("App", SessionLogLevel::error, "still kept in the ring");
    EXPECT_EQ(logger->currentLogURL(), std::nullopt);
    const auto lines = consoleLines();
    // One message for the failed start and none for the line logged after it, which is kept in the
    // ring.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("SessionFileLogger: failed to create log directory: ")) << lines[0];
    EXPECT_NE(logger->recentLogTail(1).find("still kept in the ring"), std::string::npos);
}

TEST_F(SessionLog, AFileThatCannotBeOpenedIsReportedAndForgotten) {
    logger->startSession();
    logger->stopSession();
    // The clock does not move in this test, so the next start picks this same path.
    const auto path = *logger->currentLogURL();
    // The next start, at the same time, finds a folder where its file should go.
    ASSERT_FALSE(files->removeItem(path));
    ASSERT_FALSE(files->createDirectories(path, 0700));
    logger->startSession();
    logger->log("App", SessionLogLevel::info, "dropped");
    // The path of the earlier session must not remain either: after a failed start there is no
    // current file.
    EXPECT_EQ(logger->currentLogURL(), std::nullopt);
    // A stale file would be replaced, but a folder in its place is left standing.
    EXPECT_TRUE(files->isDirectory(path));
    const auto lines = consoleLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "SessionFileLogger: failed to open log file: " +
                            std::make_error_code(std::errc::is_a_directory).message() + "\n");
}

TEST_F(SessionLog, AFailedWriteLosesOnlyThatLine) {
    logger->startSession();
    // Makes one write fail. The next line must reach the file, so a failure may not close it or
    // end the session.
    files->failNextWrite = true;
    logger->log("App", SessionLogLevel::info, "lost");
    logger->log("App", SessionLogLevel::info, "kept");
    const auto lines = fileLines();
    // Six header lines and the one line that was kept.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_TRUE(lines[6].ends_with(" - kept"));
    EXPECT_EQ(consoleLines(),
              std::vector<std::string>{"SessionFileLogger: failed to write line: " +
                                       std::make_error_code(std::errc::no_space_on_device).message() + "\n"});
}

TEST_F(SessionLog, LinesFromManyThreadsStayWholeAndInOrderPerThread) {
    logger->startSession();
    constexpr int threads = 4;
    constexpr int perThread = 300;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([this, t] {
            for (int i = 0; i < perThread; ++i) {
                logger->log("T" + std::to_string(t), SessionLogLevel::debug, "n=" + std::to_string(i));
            }
        });
    }
    for (auto& w : workers) w.join();
    const auto lines = fileLines();
    // 4 threads with 300 lines each make 1200, plus the header's 6, so 1206 lines in all.
    ASSERT_EQ(lines.size(), 6u + threads * perThread);
    // Holds the number expected next from each thread. Threads may interleave freely, but within
    // one thread a lost, repeated or swapped line breaks the count.
    std::vector<int> next(threads, 0);
    for (size_t i = 6; i < lines.size(); ++i) {
        const auto& line = lines[i];
        // Skips the four characters of "] [T" to land on the thread's digit. Reading a single
        // digit works for up to ten threads.
        const size_t category = line.find("] [T") + 4;
        const int t = line[category] - '0';
        ASSERT_TRUE(line.ends_with(" - n=" + std::to_string(next[t]))) << line;
        ++next[t];
    }
}

// Parts of a millisecond are cut off, not rounded: 999,999 microseconds give .999 and do not carry
// into the next second. Times before 1970 round down as well, so one millisecond before the epoch
// falls on the last day of 1969.
TEST(SessionLogTimestamp, IsUtcWithMilliseconds) {
    using namespace std::chrono;
    const struct {
        system_clock::time_point time;
        const char* text;
    } cases[] = {
        {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
        {system_clock::time_point{seconds(1'777'885'953) + milliseconds(517)}, "2026-05-04T09:12:33.517Z"},
        {system_clock::time_point{-milliseconds(1)}, "1969-12-31T23:59:59.999Z"},
        {system_clock::time_point{seconds(951'782'400) + microseconds(999'999)}, "2000-02-29T00:00:00.999Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(SessionFileLogger::formatTimestamp(c.time), c.text);
}

// The first failure is reported before the session starts and still appears in the file, right
// after the header, unlike a line from log(). The repeated automation failure reaches the console
// once but is logged both times, so three reports give two console lines and 6 + 3 = 9 lines in
// the file.
TEST_F(SessionLog, AFailureIsToldOnTheConsoleOncePerCauseAndLoggedEachTimeEvenBeforeTheSessionOpens) {
    logger->reportFailure("Defaults", "set_aside /cfg/a.json", "defaults.file_corrupt file=a.json",
                          "quenvale: a.json is damaged");
    logger->startSession();
    logger->reportFailure("Automation", "socket.not_listening", "ipc.not_listening reason=x",
                          "quenvale: the automation socket is not listening");
    logger->reportFailure("Automation", "socket.not_listening", "ipc.not_listening reason=x",
                          "quenvale: the automation socket is not listening");
    EXPECT_EQ(consoleLines(),
              (std::vector<std::string>{"quenvale: a.json is damaged\n",
                                        "quenvale: the automation socket is not listening\n"}));
    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "==== Quenvale Session Started ====");
    EXPECT_TRUE(lines[6].ends_with(" - defaults.file_corrupt file=a.json")) << lines[6];
    // The line carries the category passed to reportFailure, at warning level.
    EXPECT_NE(lines[6].find("[WARN] [Defaults]"), std::string::npos) << lines[6];
    EXPECT_TRUE(lines[7].ends_with(" - ipc.not_listening reason=x")) << lines[7];
    EXPECT_TRUE(lines[8].ends_with(" - ipc.not_listening reason=x")) << lines[8];
}
