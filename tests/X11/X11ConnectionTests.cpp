// What the connection makes of property values, without a server.
#include <gtest/gtest.h>

#include "Platform/X11/X11Connection.hpp"

using namespace quenvale::platform::x11;

namespace {

TEST(X11Titles, ALongTitleIsCutBeforeTheCharacterThatDoesNotFitWhole) {
    const std::string e = "\xc3\xa9";             // é, two bytes
    const std::string clef = "\xf0\x9d\x84\x9e";  // 𝄞, four bytes
    struct Case {
        const char* name;
        std::string text;
        size_t limit;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"shorter than the limit", "abc", 4, "abc"},
        {"as long as the limit", "abcd", 4, "abcd"},
        {"ASCII over the limit", "abcdef", 4, "abcd"},
        {"a two-byte character across the limit", "abc" + e, 4, "abc"},
        {"a two-byte character ending at the limit", "ab" + e + "x", 4, "ab" + e},
        {"a four-byte character across the limit", "a" + clef, 4, "a"},
        {"a four-byte character on its last byte", "abc" + clef, 6, "abc"},
        // Not UTF-8: at most three bytes are given back, whatever follows.
        {"continuation bytes only", std::string(8, '\x80'), 6, std::string(3, '\x80')},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8Prefix(c.text, c.limit), c.expected) << c.name;
}

}  // namespace
