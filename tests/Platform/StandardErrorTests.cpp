// Standard error whose reader stops reading: writes return at once, whole lines or none reach it, and
// the reader is told how many it missed.
#include "Platform/StandardError.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <string>

namespace standard_error_tests {

using quenvale::platform::StandardError;

// StandardError is given the write end of a real pipe or socket, and the tests look at what
// arrives at the read end and at the count of dropped lines. For each Channel the fixture opens a
// pair with small buffers; the test overfills it while nobody reads, drains it, writes once more
// and drains again, then accounts for the lines in order. The last test closes the read end
// instead, so the loss shows in the count alone.
struct Channel {
    const char* name;
    bool socket;
};

class StandardErrorWithAStalledReader : public ::testing::TestWithParam<Channel> {
  protected:
    void SetUp() override {
        int ends[2];
        if (GetParam().socket) {
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
            // A small buffer fills after a few dozen lines; the kernel may round the size up, so
            // the test does not rely on an exact capacity.
            const int small = 4096;
            ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
            ::setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        } else {
            ASSERT_EQ(::pipe(ends), 0);
            ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
        }
        reader = ends[0];
        writer = ends[1];
    }
    void TearDown() override {
        ::close(reader);
        ::close(writer);
    }
    // Everything the reader can take now.
    std::string drain() const {
        ::fcntl(reader, F_SETFL, O_NONBLOCK);
        std::string text;
        char chunk[4096];
        // The write end is still open, so a blocking read would hang once the buffer is empty. In
        // non-blocking mode it returns -1 and ends the loop.
        for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<size_t>(n));
        return text;
    }
    int reader = -1;
    int writer = -1;
};

TEST_P(StandardErrorWithAStalledReader, DropsWholeLinesAndSaysHowManyOnceReadAgain) {
    StandardError standardError(writer);
    const std::string padding(90, '.');
    constexpr int lines = 2000;
    for (int i = 0; i < lines; ++i) standardError.write("line " + std::to_string(i) + padding + "\n");
    const uint64_t dropped = standardError.droppedLines();
    ASSERT_GT(dropped, 0u);

    std::string taken = drain();
    standardError.write("after\n");
    taken += drain();
    // The count returns to zero because the notice, sent ahead of "after", has now reported the
    // loss.
    EXPECT_EQ(standardError.droppedLines(), 0u);

    // Whole lines in order; where lines are missing, a line first says how many; the later line last.
    const std::string notice = "quenvale: ",
                      noticeEnd = " lines to standard error were dropped: its reader did not take them";
    std::istringstream read(taken);
    int next = 0, notices = 0;
    std::string line;
    while (std::getline(read, line) && line != "after") {
        if (line.starts_with(notice) && line.ends_with(noticeEnd)) {
            next += std::stoi(line.substr(notice.size()));
            ++notices;
        } else {
            ASSERT_EQ(line, "line " + std::to_string(next) + padding);
            ++next;
        }
    }
    EXPECT_EQ(line, "after");
    EXPECT_FALSE(std::getline(read, line)) << line;
    EXPECT_EQ(next, lines);
    EXPECT_GT(notices, 0);
}

INSTANTIATE_TEST_SUITE_P(Channels, StandardErrorWithAStalledReader,
                         ::testing::Values(Channel{"pipe", false}, Channel{"socket", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StandardError, AReaderThatQuitCostsOnlyTheLines) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    StandardError standardError(ends[1]);
    // Without SIGPIPE raised: it would end this test program.
    standardError.write("one\ntwo\n");
    // One write holding two newlines counts as two lines, not as one call.
    EXPECT_EQ(standardError.droppedLines(), 2u);
    ::close(ends[1]);
}

}  // namespace standard_error_tests
