// The https opener: which addresses it passes on, and that the opener gets the address as its one
// argument, without a shell.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "Platform/X11/X11UrlOpener.hpp"
#include "Support/TempDir.hpp"

using namespace quenvale::platform::x11;

namespace x11_url_opener_tests {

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
        std::ofstream script(opener);
        script << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << received << "'\n";
    }
    ASSERT_EQ(::chmod(opener.c_str(), 0700), 0);
    const std::string url = "https://help.example.org/q?a=1;b=$(touch${IFS}" + dir.file("ran") + ")";
    ASSERT_TRUE(openHttpsURL(url, opener));
    std::string text;
    for (int i = 0; i < 200 && text.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(received);
        std::stringstream buffer;
        buffer << in.rdbuf();
        text = buffer.str();
    }
    EXPECT_EQ(text, "1|" + url);
    EXPECT_FALSE(std::ifstream(dir.file("ran")).good()) << "no shell expanded the address";

    EXPECT_FALSE(openHttpsURL("http://help.example.org", opener));
    EXPECT_FALSE(openHttpsURL("https://help.example.org", dir.file("missing-opener")));
}

}  // namespace x11_url_opener_tests
