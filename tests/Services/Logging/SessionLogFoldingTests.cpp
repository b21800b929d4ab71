// Lines that what other clients do may repeat without bound: past ten a second from one call site, the
// rest of the second fold into one line with their count.
#include <algorithm>
#include <source_location>
#include <string>
#include <vector>

#include "SessionLogFixture.hpp"

using namespace quenvale;
using namespace quenvale::testing;

namespace {

// Each a call site of its own, as in the program.
void appeared(SessionFileLogger& logger, int window) {
    logger.logFolding("AppObserver", SessionLogLevel::info,
                      "Fenêtre apparue windowID=window-" + std::to_string(window));
}
void disappeared(SessionFileLogger& logger, int window) {
    logger.logFolding("AppObserver", SessionLogLevel::info,
                      "Fenêtre disparue windowID=window-" + std::to_string(window));
}

size_t countContaining(const std::vector<std::string>& lines, const std::string& needle) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(needle) != std::string::npos;
    }));
}

}  // namespace

TEST_F(SessionLog, AFloodWritesAtMostElevenLinesASecondPerCallSiteAndEveryOtherLineAsItComes) {
    logger->startSession();
    int window = 0;
    for (int second = 0; second < 5; ++second) {
        for (int i = 0; i < 1000; ++i) appeared(*logger, ++window);
        for (int i = 0; i < 3; ++i) logger->log("App", SessionLogLevel::info, "plain");
        // The next step moves the clock, so a line still queued would be counted in the wrong
        // second.
        logger->recentLogTail(0);  // the queue has taken the lines before the clock moves
        mainQueue.advance(1.0);
        // Drained again, so that what the clock released is written before the next second's flood
        // begins.
        logger->recentLogTail(0);
    }
    const auto lines = fileLines();
    // Ten lines written at once plus one folded line make eleven a second, so 55 over the five
    // seconds; the lower bound of 50 leaves out the folded ones.
    EXPECT_LE(countContaining(lines, "Fenêtre apparue"), 5u * 11u);
    EXPECT_GE(countContaining(lines, "Fenêtre apparue"), 5u * 10u);
    // Lines sent with log are never folded: 5 seconds of 3 lines each all arrive, even amid the
    // flood.
    EXPECT_EQ(countContaining(lines, " - plain"), 15u);
    // Nothing goes uncounted: the lines written and the ones they stand for make up the flood.
    size_t accounted = 0;
    for (const auto& line : lines) {
        if (line.find("Fenêtre apparue") == std::string::npos) continue;
        const size_t folded = line.find(" | folded=");
        // A folded line stands for itself and its count; 10 is the length of " | folded=". With
        // 1000 calls in a second, ten plain lines and one with folded=989 add up to 10 + 1 + 989.
        accounted += 1 + (folded == std::string::npos ? 0 : std::stoul(line.substr(folded + 10)));
    }
    EXPECT_EQ(accounted, 5000u);
}

TEST_F(SessionLog, TheLastLineHeldBackComesOnceTheSecondIsOverInTheNormalFormatWithTheCount) {
    logger->startSession();
    // Of these 25 calls ten are written and 15 held back; the last of those is shown later and the
    // other 14 become its count. The 12 calls below leave two held, so their count is 1.
    for (int window = 1; window <= 25; ++window) appeared(*logger, window);
    for (int window = 1; window <= 12; ++window) disappeared(*logger, window);
    logger->recentLogTail(0);
    EXPECT_EQ(countContaining(fileLines(), "Fenêtre apparue"), 10u);
    EXPECT_EQ(countContaining(fileLines(), "Fenêtre disparue"), 10u);

    mainQueue.advance(0.5);
    logger->recentLogTail(0);
    // Six header lines and ten from each call site: half a second releases nothing.
    EXPECT_EQ(fileLines().size(), 6u + 20u);
    mainQueue.advance(0.5);
    logger->recentLogTail(0);
    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), 6u + 22u);
    // Both held lines fall due at the same moment, so they are looked up by content and not by
    // position.
    const std::vector<std::string> last(lines.end() - 2, lines.end());
    const auto apparue = std::find_if(last.begin(), last.end(), [](const std::string& l) {
        return l.find("apparue") != std::string::npos;
    });
    ASSERT_NE(apparue, last.end());
    // The line carries the time at which the second ended, 08:00:01, and not the 08:00:00 of the
    // calls. The level, category and file are still those of the call site.
    EXPECT_TRUE(
        apparue->starts_with("[2027-01-15T08:00:01.000Z] [INFO] [AppObserver] [background] "
                             "[SessionLogFoldingTests.cpp:"))
        << *apparue;
    EXPECT_TRUE(apparue->ends_with("] appeared - Fenêtre apparue windowID=window-25 | folded=14"))
        << *apparue;
    EXPECT_EQ(countContaining(last, "Fenêtre disparue windowID=window-12 | folded=1"), 1u);

    // The next second starts afresh.
    for (int window = 26; window <= 30; ++window) appeared(*logger, window);
    logger->recentLogTail(0);
    EXPECT_EQ(countContaining(fileLines(), "Fenêtre apparue windowID=window-30"), 1u);
}

TEST_F(SessionLog, TheStopWritesWhatIsHeldBackBeforeTheFooterWithTheCountOutsideARedactedTitle) {
    logger->startSession();
    // One call in a loop is one call site. The clock stands still here, so only the stop can
    // release the two lines held back.
    for (int i = 0; i < 12; ++i) {
        logger->logFolding("X11Desktop", SessionLogLevel::warn, "window.ignored title=Quarterly report");
    }
    logger->stopSession();
    const auto lines = fileLines();
    // Six header lines, ten plain lines with one folded, and two lines of footer.
    ASSERT_EQ(lines.size(), 6u + 11u + 2u);
    // Index 16 is the eleventh line after the six of the header. Redaction takes the whole rest of
    // the message, spaces included, so a count added before it would vanish with the title.
    EXPECT_TRUE(lines[16].ends_with(" - window.ignored title=<redacted> | folded=1")) << lines[16];
    EXPECT_EQ(lines.back(), "==== Quenvale Session Ended ====");
}
