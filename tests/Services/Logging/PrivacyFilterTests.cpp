// The privacy filter: its cases, the verbose switch, the home folder, and agreement with ICU's regex engine.
#include <gtest/gtest.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Platform/Environment.hpp"
#include "Services/Logging/PrivacyFilter.hpp"
#include "Services/Logging/SessionFileLogger.hpp"

using namespace quenvale;

namespace {

// The three rules as ICU expressions, applied the way the desktop's regex class would.
class IcuReference {
  public:
    IcuReference() {
        const char16_t* sources[] = {
            uR"(\b((?:bundle|bundleID|bundleIdentifier)=)(?:"[^"]*"|'[^']*'|[^\s|]+))",
            uR"(\b((?:app|appName|application|name)=).*?(?=\s+(?:pid|bundle|bundleID|bundleIdentifier|windowNumber|hash|title|windowTitle|rect|screen|count|error|reason|style|from|to|path)=|\s*\||$))",
            uR"(\b((?:title|windowTitle)=).*?(?=\s+(?:pid|bundle|bundleID|bundleIdentifier|windowNumber|hash|rect|screen|count|error|reason|style|from|to|path)=|\s*\||$))",
        };
        for (const auto* source : sources) {
            // ICU calls do nothing when handed a status that already holds a failure, so each
            // pattern starts with a fresh one.
            UErrorCode status = U_ZERO_ERROR;
            patterns_.emplace_back(icu::RegexPattern::compile(icu::UnicodeString(source), 0, status));
            EXPECT_TRUE(U_SUCCESS(status));
        }
    }

    // Runs the rules one after another, each on the result of the one before, in the order bundle,
    // application, title. The matcher refers to the string it was given without copying it, so it
    // is used for a single replaceAll before that string is overwritten.
    std::string filtered(const std::string& text) const {
        auto unicode = icu::UnicodeString::fromUTF8(text);
        for (const auto& pattern : patterns_) {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(unicode, status));
            // Group 1 is the key with its equals sign, so only the value is replaced.
            unicode = matcher->replaceAll(icu::UnicodeString(u"$1<redacted>"), status);
        }
        std::string out;
        unicode.toUTF8String(out);
        return out;
    }

  private:
    std::vector<std::unique_ptr<icu::RegexPattern>> patterns_;
};

struct FilterCase {
    const char* text;
    const char* expected;
};

}  // namespace

// The bundle rule needs at least one character, so "bundle= pid=3" stays as it is, while the other
// two accept an empty value, as in "name= title=x". A value ends only at a key its rule lists:
// "app=" is not one for names, so "name=Foo Bar app=Baz" is redacted to the end. An unclosed quote
// falls back to the form that ends at a blank. A line break inside a value prevents the match, but
// one at the very end of the text does not.
TEST(PrivacyFilter, RedactsTheValuesAfterTheListedKeys) {
    const FilterCase cases[] = {
        {"bundle=\"com.example two\" pid=4", "bundle=<redacted> pid=4"},
        {"bundleID='a b' x", "bundleID=<redacted> x"},
        {"bundleIdentifier=com.example.app|rest", "bundleIdentifier=<redacted>|rest"},
        {"bundle=com.example.app next", "bundle=<redacted> next"},
        {"bundle=\"unterminated value", "bundle=<redacted> value"},
        {"bundle= pid=3", "bundle= pid=3"},
        {"xbundle=com.secret", "xbundle=com.secret"},
        {"title=My Secret Doc rect=(0,0,10,10)", "title=<redacted> rect=(0,0,10,10)"},
        {"windowTitle=Inbox - Mail | screen=1", "windowTitle=<redacted> | screen=1"},
        {"name=Foo Bar app=Baz", "name=<redacted>"},
        {"app=Safari pid=12 title=Home", "app=<redacted> pid=12 title=<redacted>"},
        {"appName=Text Edit bundle=com.x", "appName=<redacted> bundle=<redacted>"},
        {"application=Preview windowNumber=5", "application=<redacted> windowNumber=5"},
        {"name= title=x", "name=<redacted> title=<redacted>"},
        {"title=a title=b", "title=<redacted>"},
        {"layout.tree_skipped reason=coalesced screen=", "layout.tree_skipped reason=coalesced screen="},
        {"Ecran réglé: name=Écran intégré count=2", "Ecran réglé: name=<redacted> count=2"},
        {"title=Line one\nline two rect=1", "title=Line one\nline two rect=1"},
        {"title=Trailing break\n", "title=<redacted>\n"},
        {"no keys at all", "no keys at all"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PrivacyFilter::filtered(c.text, ""), c.expected) << c.text;
        // Lines are filtered twice: as a message, then whole.
        EXPECT_EQ(PrivacyFilter::filtered(c.expected, ""), c.expected) << c.text;
    }
}

// The folder is replaced wherever its text occurs, with no regard to where a path component ends:
// /Users/u12/y starts with /Users/u1 and becomes "~2/y". An empty home folder replaces nothing.
TEST(PrivacyFilter, ReplacesTheHomeFolderAsPlainText) {
    EXPECT_EQ(PrivacyFilter::filtered("path=/Users/u1/x and /Users/u12/y", "/Users/u1"), "path=~/x and ~2/y");
    EXPECT_EQ(PrivacyFilter::filtered("/Users/u1", ""), "/Users/u1");
}

// The flag turns off both the redaction and the shortening of the home folder.
TEST(PrivacyFilter, VerboseModeLeavesTheTextAlone) {
    const std::string text = "title=Secret path=/Users/u1/doc";
    EXPECT_EQ(SessionFileLogger::privacyFilteredMessage(text, true, "/Users/u1"), text);
    EXPECT_EQ(SessionFileLogger::privacyFilteredMessage(text, false, "/Users/u1"),
              "title=<redacted> path=~/doc");
}

// Blanks around the value and letter case are ignored, and then only 1, true, yes and on count.
// One environment object is changed throughout, so a remembered answer would fail the cases that
// follow it.
TEST(PrivacyFilter, VerboseSwitchReadsTheEnvironmentEachTime) {
    const struct {
        const char* value;
        bool verbose;
    } cases[] = {
        {"1", true},
        {"true", true},
        {" Yes \n", true},
        {"ON", true},
        {"TrUe", true},
        {"2", false},
        {"enabled", false},
        {"", false},
        {"yes please", false},
        {"0", false},
        // Unicode blanks and line breaks are trimmed too, but not other invisible characters.
        {"\u00A0on\u2028", true},
        {"\u3000true\u0085", true},
        {"\u200Bon", false},
    };
    platform::MapEnvironment environment;
    // Covers the variable not being set at all, which is distinct from the empty value in the
    // table.
    EXPECT_FALSE(PrivacyFilter::verboseWindowDiscoveryEnabled(environment));
    for (const auto& c : cases) {
        environment.set(PrivacyFilter::verboseVariable, c.value);
        EXPECT_EQ(PrivacyFilter::verboseWindowDiscoveryEnabled(environment), c.verbose)
            << '"' << c.value << '"';
    }
}

TEST(PrivacyFilter, AgreesWithIcuOnGeneratedText) {
    // Mixes real keys, near misses such as "xbundle=", "_name=" and "Title=", and characters that
    // bear on word boundaries, blanks and line ends, where a hand-written matcher is most likely
    // to differ from ICU.
    const std::vector<std::string> pieces = {
        "bundle=",    "bundleID=", "bundleIdentifier=",
        "app=",       "appName=",  "application=",
        "name=",      "title=",    "windowTitle=",
        "pid=",       "rect=",     "to=",
        "path=",      "hash=",     "xbundle=",
        "Title=",     "_name=",    "app",
        "=",          " ",         "  ",
        "\t",         "|",         " | ",
        "\"",         "'",         "\n",
        "\r\n",       "\r",        "\v",
        "\f",         "\u0085",    "\u2028",
        "\u00A0",     "\u3000",    "é",
        "\u0301",     "\u00AD",    "\u200D",
        "_",          "a",         "Z",
        "9",          "x y",       "<redacted>",
        "\U0001D49C", "\u0663",    "\u203F",
        "-",          ".",         "abc",
        "(0,0)",
    };
    const IcuReference reference;
    // The fixed seed makes a failure repeatable. The standard does not fix how the distributions
    // draw their numbers, so another standard library may generate other texts.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 12);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
        // Stops at the first difference and prints the generated input, which can then be added to
        // the table of fixed cases.
        ASSERT_EQ(PrivacyFilter::filtered(text, ""), reference.filtered(text)) << "input: " << text;
    }
}
