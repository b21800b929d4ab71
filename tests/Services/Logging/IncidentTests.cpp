// Incidents: key normalisation, the block with recent context, the kept record and its notification.
#include <algorithm>
#include <source_location>
#include <string>
#include <vector>

#include "Services/Logging/PrivacyFilter.hpp"
#include "SessionLogFixture.hpp"

using namespace quenvale;
using namespace quenvale::testing;

namespace {

// Captures incidents and checks the four things that come of them: a normalised key, a block of
// lines in the ring and the session file, a snapshot, and a notification sent through the main
// queue. The helper fills in empty details and takes the caller as a default argument, so the
// logged line number is that of the test's own call. The snapshot can be read as soon as the
// capture returns, while observers hear of it only once the main queue runs.
void capture(SessionFileLogger& logger, std::string_view category, std::string_view summary,
             std::optional<std::string_view> key, std::vector<std::string_view> details = {},
             std::source_location caller = std::source_location::current()) {
    logger.captureIncident(category, summary, key, details, caller);
}

}  // namespace

// A given key is lower-cased, each run of other characters becomes one dot, and dots at the ends
// are dropped: "..Ärger__über.." loses Ä at the front, turns "__ü" into one dot and ends as
// "rger.ber". A key with nothing usable, such as "--", becomes "unknown". An empty or absent key
// is instead built as "incident.", category and summary, where a part that comes out empty reads
// "unknown".
TEST_F(SessionLog, IncidentKeysAreNormalised) {
    const struct {
        std::optional<std::string_view> key;
        const char* category;
        const char* summary;
        const char* recorded;
    } cases[] = {
        {"settings.decode_failed", "C", "S", "settings.decode.failed"},
        {"fallback.persistence.settings.decode_failed", "C", "S",
         "fallback.persistence.settings.decode.failed"},
        {"runtime.noActiveScreens", "C", "S", "runtime.noactivescreens"},
        {"--", "C", "S", "unknown"},
        {"..Ärger__über..", "C", "S", "rger.ber"},
        {"\u212Aelvin", "C", "S", "kelvin"},  // the Kelvin sign lower-cases to a plain k
        {"", "LayoutStorage", "Saved layouts payload decode failed",
         "incident.layoutstorage.saved.layouts.payload.decode.failed"},
        {std::nullopt, "App", "  No active screens!  ", "incident.app.no.active.screens"},
        {std::nullopt, "", "?", "incident.unknown.unknown"},
    };
    // No session is started here: the snapshot is kept without a file.
    for (const auto& c : cases) {
        capture(*logger, c.category, c.summary, c.key);
        EXPECT_EQ(logger->latestIncidentSnapshot()->incidentKey, c.recorded) << c.key.value_or("(none)");
    }
}

// Each line of the block is written once: its context quotes the lines before it, never its own.
TEST_F(SessionLog, AnIncidentWritesItsBlockOnceAfterTheLinesItQuotes) {
    logger->startSession();
    // The location is stored first because line() gives the line of the current() call, and the
    // expected text needs that same number.
    const auto before = std::source_location::current();
    logger->log("LayoutStorage", SessionLogLevel::info, "reading settings", before);
    const auto caller = std::source_location::current();
    // The empty detail gets no line in the block but stays in the snapshot below. The line break
    // in the last one is written as a backslash and an n, so that one detail stays one line.
    capture(*logger, "LayoutStorage", "Settings decode failed", "fallback.persistence.settings.decode_failed",
            {"defaultsKey=Quenvale.Settings.v2", "", "reason=bad\njson"}, caller);

    const std::string earlier =
        "[2027-01-15T08:00:00.000Z] [INFO] [LayoutStorage] [background] "
        "[IncidentTests.cpp:" +
        std::to_string(before.line()) + "] TestBody - reading settings";
    const std::string header =
        "[2027-01-15T08:00:00.000Z] [WARN] [LayoutStorage] [main] [IncidentTests.cpp:" +
        std::to_string(caller.line()) + "] TestBody - Incident captured: Settings decode failed";
    const std::vector<std::string> block = {
        earlier,
        header,
        "  incident_key: fallback.persistence.settings.decode.failed",
        "  detail: defaultsKey=Quenvale.Settings.v2",
        "  detail: reason=bad\\njson",
        "  recent_context_begin",
        "    " + earlier,
        "  recent_context_end",
    };
    const auto lines = fileLines();
    // The first six lines of the file are the session header. The ring holds no header, so the
    // next check compares it whole.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end()), block);
    EXPECT_EQ(splitLines(logger->recentLogTail(100)), block);

    const RuntimeIncidentSnapshot expected{mainQueue.wallClock(),
                                           "LayoutStorage",
                                           "fallback.persistence.settings.decode.failed",
                                           "Settings decode failed",
                                           {"defaultsKey=Quenvale.Settings.v2", "", "reason=bad\\njson"}};
    EXPECT_EQ(logger->latestIncidentSnapshot(), expected);
}

TEST_F(SessionLog, RecentContextReachesTwelveLinesBack) {
    for (int i = 1; i <= 20; ++i) logger->log("Before", SessionLogLevel::info, "line " + std::to_string(i));
    capture(*logger, "Screens", "No active screens", "runtime.noActiveScreens", {"screens=0"});

    const auto ring = splitLines(logger->recentLogTail(100));
    const auto begin = std::find(ring.begin(), ring.end(), "  recent_context_begin");
    ASSERT_NE(begin, ring.end());
    // Leaves out the opening marker and the last line of the ring, which is the closing marker.
    const std::vector<std::string> context(begin + 1, ring.end() - 1);
    ASSERT_EQ(context.size(), 12u);
    EXPECT_TRUE(context.front().starts_with("    [") && context.front().ends_with(" - line 9"))
        << context.front();
    EXPECT_TRUE(context.back().ends_with(" - line 20")) << context.back();
    EXPECT_EQ(ring.back(), "  recent_context_end");
}

// A run of incidents, such as windows that one after another refuse their frames: each block quotes the
// lines before it, never a line of a block (an earlier one or its own), so the file grows by the same few
// lines for each incident.
TEST_F(SessionLog, AnIncidentNeverQuotesALineOfAnIncidentBlock) {
    constexpr int incidents = 500;
    const struct {
        int details;
        int linesBefore;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}, {4, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE("details=" + std::to_string(c.details) +
                     " lines before=" + std::to_string(c.linesBefore));
        // A logger of its own for each case keeps the counts apart. The clock stands still between
        // cases, so the file is read before the next case starts a session under the same time.
        auto run = make(info());
        run->startSession();
        for (int i = 0; i < incidents; ++i) {
            const std::string window = "window=" + std::to_string(1000 + i);
            for (int k = 0; k < c.linesBefore; ++k) {
                run->log("WindowManager", SessionLogLevel::warn,
                         "frame verification mismatch " + window + " attempt=" + std::to_string(k + 1) +
                             " target={{0, 0}, {600, 400}} resulting={{0, 0}, {700, 400}}");
            }
            std::vector<std::string> texts;
            for (int k = 0; k < c.details; ++k) texts.push_back("detail" + std::to_string(k) + "=" + window);
            // The views point into texts, so they are made only after the last push_back; a later
            // one could move the strings and leave the views dangling.
            const std::vector<std::string_view> details(texts.begin(), texts.end());
            run->captureIncident("WindowManager", "Window frame did not settle on target",
                                 "fallback.window.frame_not_settled", details);
        }
        const auto path = *run->currentLogURL();
        run->stopSession();
        const auto lines = linesOf(path);

        size_t bytes = 0;
        for (const auto& line : lines) bytes += line.size() + 1;
        // Allows 2000 bytes on average for each of the 500 incidents. Blocks that quoted earlier
        // blocks would outgrow this.
        EXPECT_LT(bytes, 1000u * 1000u);

        // The lines of a block are indented; a quoted one is a plain line.
        int blocks = 0;
        size_t headers = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find("Incident captured: ") != std::string::npos) ++headers;
            if (lines[i] != "  recent_context_begin") continue;
            ++blocks;
            // Moves the same index as the outer loop, so quoted lines are not looked at twice. The
            // bounds check ends the scan if a block has no closing marker.
            for (++i; i < lines.size() && lines[i] != "  recent_context_end"; ++i) {
                // A quoted detail or marker would have its own indent after the four spaces and
                // fail here. A quoted block header starts with a bracket like a plain line, so it
                // needs the next check.
                ASSERT_TRUE(lines[i].starts_with("    [")) << lines[i];
                ASSERT_EQ(lines[i].find("Incident captured: "), std::string::npos)
                    << "block " << blocks << " quotes a block: " << lines[i].substr(0, 120);
            }
        }
        EXPECT_EQ(blocks, incidents);
        EXPECT_EQ(headers, static_cast<size_t>(incidents)) << "each header written once";
    }
}

TEST_F(SessionLog, IncidentTextsAreFilteredButKeptWhenVerbose) {
    logger->startSession();
    // The title has a raw line break in it, at which the filter's title rule would not match. The
    // expected result therefore needs the break to be dealt with before the filter runs.
    capture(*logger, "WindowManager", "Window did not settle title=Salary\nReview rect=(0,0,1,1)",
            std::nullopt, {"app=Numbers pid=9", "path=" + dir.path() + "/notes"});
    auto snapshot = *logger->latestIncidentSnapshot();
    EXPECT_EQ(snapshot.summary, "Window did not settle title=<redacted> rect=(0,0,1,1)");
    EXPECT_EQ(snapshot.details, (std::vector<std::string>{"app=<redacted> pid=9", "path=~/notes"}));
    // The key made from the summary must not carry the title either.
    EXPECT_EQ(snapshot.incidentKey,
              "incident.windowmanager.window.did.not.settle.title.redacted.rect.0.0.1.1");
    // Searching without the first letter finds the word both as written in the summary and
    // lower-cased in a key.
    for (const auto& line : fileLines()) EXPECT_EQ(line.find("alary"), std::string::npos) << line;

    // The logger already exists, so this also shows that the switch is read again for a later
    // capture.
    environment.set(PrivacyFilter::verboseVariable, "1");
    capture(*logger, "WindowManager", "Window did not settle title=Salary", std::nullopt);
    snapshot = *logger->latestIncidentSnapshot();
    EXPECT_EQ(snapshot.summary, "Window did not settle title=Salary");
    EXPECT_EQ(snapshot.incidentKey, "incident.windowmanager.window.did.not.settle.title.salary");
}

TEST_F(SessionLog, TheIncidentIsAnnouncedOnTheMainQueueAfterTheCapture) {
    EXPECT_EQ(logger->latestIncidentSnapshot(), std::nullopt);
    std::vector<RuntimeIncidentSnapshot> received;
    const void* sender = nullptr;
    // Declared after the variables its callback writes to, so it is destroyed before them.
    platform::ScopedObservation observation(
        notifications, notifications.addObserver(
                           NotificationName::runtimeIncidentDidChange, nullptr,
                           platform::Delivery::postingThread, [&](const platform::Notification& n) {
                               sender = n.object;
                               if (auto* s = n.value<RuntimeIncidentSnapshot>(NotificationName::valueKey)) {
                                   received.push_back(*s);
                               }
                           }));
    capture(*logger, "App", "Without a file", std::nullopt);
    // The capture only queues the announcement; observers on the posting thread are called from
    // within runUntilIdle.
    EXPECT_TRUE(received.empty());
    mainQueue.runUntilIdle();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], logger->latestIncidentSnapshot());
    EXPECT_EQ(sender, logger.get());
    // No session was started, yet the block is in the ring.
    EXPECT_NE(logger->recentLogTail(1).find("recent_context_end"), std::string::npos);

    capture(*logger, "App", "Logger gone before the main queue runs", std::nullopt);
    // The second announcement is still queued when its logger goes away. It must be dropped
    // without touching the destroyed logger, so the count stays at 1.
    logger.reset();
    mainQueue.runUntilIdle();
    EXPECT_EQ(received.size(), 1u);
}
