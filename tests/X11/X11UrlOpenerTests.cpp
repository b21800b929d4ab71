// The https opener: which addresses it passes on, and that the opener gets the address as its one
// argument, without a shell.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdint>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "Platform/X11/X11UrlOpener.hpp"
#include "Support/TempDir.hpp"

using namespace quenvale::platform::x11;

namespace x11_url_opener_tests {

// The opener runs in another process, so its output is polled for, up to 200 times at 10 ms or
// about two seconds. A missing file and one the shell has created but not yet filled both read as
// empty and mean another try. After the last try the empty text is returned, and the caller's
// check fails.
std::string waitForText(const std::string& path) {
    std::string text;
    for (int i = 0; i < 200 && text.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(path);
        std::stringstream buffer;
        buffer << in.rdbuf();
        text = buffer.str();
    }
    return text;
}

// The scheme is matched without regard to case but must stand at the very start, so a leading
// hyphen cannot turn the address into an option. A newline counts as a blank.
TEST(X11UrlOpener, OnlyHttpsAddressesWithAHostAndNoBlankArePassedOn) {
    const std::pair<const char*, bool> cases[] = {
        {"https://help.example.org/quenvale", true},
        {"HTTPS://help.example.org", true},
        {"http://help.example.org", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"https:///path", false},
        {"https://help.example.org/a b", false},
        {"https://help.example.org/\n--new-window", false},
        {"-https://help.example.org", false},
        {"", false},
    };
    for (const auto& [url, openable] : cases) EXPECT_EQ(isOpenableHttpsURL(url), openable) << url;
}

TEST(X11UrlOpener, TheOpenerGetsTheAddressAsItsOnlyArgumentWithoutAShell) {
    quenvale::testing::TempDir dir;
    const std::string received = dir.file("received");
    const std::string opener = dir.file("opener");
    {
        // The inner block closes the stream before the script is started; Linux refuses to execute
        // a file still open for writing.
        std::ofstream script(opener);
        script << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << received << "'\n";
    }
    ASSERT_EQ(::chmod(opener.c_str(), 0700), 0);
    // If a shell saw this address, it would run touch and create the file "ran". ${IFS} stands in
    // for the space, because a literal blank would have the address refused before any opener
    // started.
    const std::string url = "https://help.example.org/q?a=1;b=$(touch${IFS}" + dir.file("ran") + ")";
    ASSERT_TRUE(openHttpsURL(url, opener));
    EXPECT_EQ(waitForText(received), "1|" + url);
    EXPECT_FALSE(std::ifstream(dir.file("ran")).good()) << "no shell expanded the address";

    EXPECT_FALSE(openHttpsURL("http://help.example.org", opener));
    // A program that cannot be executed must be reported to the caller, not just fail unnoticed in
    // the child.
    EXPECT_FALSE(openHttpsURL("https://help.example.org", dir.file("missing-opener")));
}

// The program blocks the signals its watcher reads and ignores SIGUSR2; a browser started from it must
// still end on SIGTERM like any other.
TEST(X11UrlOpener, TheOpenerGetsTheUsualSignalsWhateverTheProgramBlocksOrIgnores) {
    quenvale::testing::TempDir dir;
    const std::string received = dir.file("received");
    const std::string opener = dir.file("opener");
    {
        // Not a shell: a shell clears the blocked signals itself, a browser does not.
        std::ofstream script(opener);
        // The kernel's own view of the process is recorded: the script keeps the SigBlk and SigIgn
        // lines of its status and prints them once at the end.
        script << "#!/usr/bin/awk -f\nBEGIN {\n"
               << "    while ((getline line < \"/proc/self/status\") > 0)\n"
               << "        if (line ~ /^Sig(Blk|Ign):/) text = text line \"\\n\"\n"
               << "    printf \"%s\", text > \"" << received << "\"\n}\n";
    }
    ASSERT_EQ(::chmod(opener.c_str(), 0700), 0);
    sigset_t watched;
    sigset_t before;
    sigemptyset(&watched);
    for (const int signal : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&watched, signal);
    // Blocked and ignored signals both survive exec, unlike handlers, which exec resets. Setting
    // them before the start is what puts the opener at risk of inheriting them.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &watched, &before), 0);
    const auto previousUSR2 = ::signal(SIGUSR2, SIG_IGN);
    const auto previousPIPE = ::signal(SIGPIPE, SIG_IGN);
    const bool started = openHttpsURL("https://help.example.org", opener);
    ::signal(SIGPIPE, previousPIPE);
    ::signal(SIGUSR2, previousUSR2);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // Checked only after the signal state is restored, since a failed assertion leaves the test at
    // once and would carry the changes into later tests.
    ASSERT_TRUE(started);

    std::istringstream lines(waitForText(received));
    std::map<std::string, uint64_t> masks;
    for (std::string name, hex; lines >> name >> hex;) masks[name] = std::stoull(hex, nullptr, 16);
    // Needed before the lookups below: operator[] would add a zero mask for a missing line, and
    // zero passes every check.
    ASSERT_EQ(masks.size(), 2u);
    for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
        // Signal n is bit n - 1 of the mask, so SIGTERM, 15, is bit 14 or 0x4000. The key keeps
        // its colon because the lines are split at whitespace only.
        EXPECT_FALSE(masks["SigBlk:"] & (uint64_t{1} << (signal - 1))) << "blocked: " << signal;
    }
    for (const int signal : {SIGUSR2, SIGPIPE}) {
        EXPECT_FALSE(masks["SigIgn:"] & (uint64_t{1} << (signal - 1))) << "ignored: " << signal;
    }
}

}  // namespace x11_url_opener_tests
