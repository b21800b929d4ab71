// The JSON value of the automation interface: how numbers are read, what is refused, and that what is
// written reads back as the same value.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Services/IPC/JSONValue.hpp"

using namespace quenvale;

namespace {

// Checks JSONValue from both sides, decoding text into values and encoding values into text, with
// the round trip joining the two. The rule behind many cases is that the kind belongs to the
// value: an integer and a double stay distinct even when numerically equal, and writing must
// preserve that. Reading is strict and refuses bad text whole, while writing repairs bad strings
// but gives nothing for a number that is not finite. The helper builds arrays inside one another
// for the depth limit, so a depth of 3 gives [[[]]].
std::string nested(size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// A fraction or an exponent makes a double even when the value is whole, as with 3.0 and 1e2.
// Plain digits make an integer up to the int64 limits; 9223372036854775808, one past the maximum,
// falls back to a double instead of wrapping or being refused. -0 loses its sign as an integer.
TEST(JSONValueTest, NumbersBecomeIntegersOnlyWhenWrittenAsIntegersThatFit) {
    struct Case {
        const char* text;
        JSONValue expected;
    } cases[] = {
        {"3", JSONValue::integer(3)},
        {"-0", JSONValue::integer(0)},
        {"3.5", JSONValue::number(3.5)},
        {"3.0", JSONValue::number(3.0)},
        {"1e2", JSONValue::number(100)},
        {"9223372036854775807", JSONValue::integer(std::numeric_limits<int64_t>::max())},
        {"-9223372036854775808", JSONValue::integer(std::numeric_limits<int64_t>::min())},
        {"9223372036854775808", JSONValue::number(9223372036854775808.0)},
        {"-9223372036854775809", JSONValue::number(-9223372036854775809.0)},
        {"18446744073709551616", JSONValue::number(18446744073709551616.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = JSONValue::decode(c.text);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->kind(), c.expected.kind());
        EXPECT_EQ(*value, c.expected);
    }
}

TEST(JSONValueTest, AccessorsAnswerOnlyForTheirOwnCase) {
    const auto three = JSONValue::integer(3);
    const auto half = JSONValue::number(3.5);
    // doubleValue() is the accessor that crosses kinds: it widens an integer, while intValue()
    // below does not narrow 3.5.
    EXPECT_EQ(three.doubleValue(), 3.0);
    EXPECT_EQ(half.doubleValue(), 3.5);
    EXPECT_FALSE(three.stringValue().has_value());
    EXPECT_FALSE(half.stringValue().has_value());
    EXPECT_FALSE(half.intValue().has_value());
    EXPECT_FALSE(JSONValue::string("3").doubleValue().has_value());
    EXPECT_FALSE(JSONValue::integer(1).boolValue().has_value());
    EXPECT_FALSE(JSONValue::null().arrayValue().has_value());
    // Comparing with false checks that a value is present and false; EXPECT_FALSE on the optional
    // would test for its absence.
    EXPECT_EQ(JSONValue::boolean(false).boolValue(), false);
    // Equal numbers of different cases are different values.
    EXPECT_NE(JSONValue::integer(3), JSONValue::number(3.0));
    EXPECT_EQ(JSONValue::number(0.0), JSONValue::number(-0.0));
}

// Numbers too large for a double are refused instead of becoming infinity. A lone surrogate escape
// and bytes that are not UTF-8 are refused too, as is anything after the first value, be it a
// second value, another line or a comment.
TEST(JSONValueTest, RefusesWhatNoCaseCanHold) {
    const std::string cases[] = {
        "",
        "1e400",
        "-1e400",
        "nul",
        "[1,]",
        "{\"a\":}",
        "{\"a\":1",
        "1 2",
        "\"\\ud800\"",
        "\"\xff\"",
        "\"\xc0\xaf\"",
        "{\"a\":1}\n{\"b\":2}",
        "[1]//",
        nested(JSONValue::maximumReadDepth + 1),
        nested(100000),
    };
    for (const auto& text : cases) {
        // The deepest row is 200000 characters long, so the trace shows just its beginning.
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_FALSE(JSONValue::decode(text).has_value());
    }
    // The limit is inclusive: this depth is read, and one level more is refused above. The limit
    // also bounds the work for the row with 100000 levels, which could exhaust the stack of a
    // reader that recursed freely.
    EXPECT_TRUE(JSONValue::decode(nested(JSONValue::maximumReadDepth)).has_value());
}

// The values sit at the edges of what can be lost: the smallest int64, the smallest positive
// double 5e-324, and 15.0, which must not come back as an integer. The NUL is added through
// std::string(1, '\0') because a plain literal would end there.
TEST(JSONValueTest, WrittenValuesReadBackUnchanged) {
    const JSONValue values[] = {
        JSONValue::null(),
        JSONValue::boolean(true),
        JSONValue::integer(std::numeric_limits<int64_t>::min()),
        JSONValue::number(15.0),
        JSONValue::number(-0.25),
        JSONValue::number(1e300),
        JSONValue::number(5e-324),
        JSONValue::number(1800000000.123456),
        JSONValue::string("quote \" backslash \\ slash / tab \t nul " + std::string(1, '\0') + " \x1f end"),
        JSONValue::string("Fenêtre – 窓 😀"),
        JSONValue::array({}),
        JSONValue::object({}),
        JSONValue::object({{"frames", JSONValue::array({JSONValue::object({{"x", JSONValue::number(0.5)}}),
                                                        JSONValue::integer(-7), JSONValue::null()})},
                           {"name/with/slashes", JSONValue::string("v")},
                           {"", JSONValue::boolean(false)}}),
    };
    for (const auto& value : values) {
        const auto text = value.encoded();
        ASSERT_TRUE(text.has_value());
        SCOPED_TRACE(*text);
        // Messages travel one to a line, so a raw line break in the text would cut a message in
        // two.
        EXPECT_EQ(text->find('\n'), std::string::npos);
        const auto back = JSONValue::decode(*text);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->kind(), value.kind());
        EXPECT_EQ(*back, value);
    }
}

TEST(JSONValueTest, WritesCompactTextWithEscapedSolidus) {
    const auto value =
        JSONValue::object({{"path", JSONValue::string("a/b")},
                           {"n", JSONValue::array({JSONValue::integer(1), JSONValue::number(2)})}});
    // The double 2 is written as 2.0; as a bare 2 it would read back as an integer.
    EXPECT_EQ(value.encoded(), R"({"n":[1,2.0],"path":"a\/b"})");
    EXPECT_EQ(JSONValue::string("\x01").encoded(), R"("\u0001")");
}

TEST(JSONValueTest, ObjectMembersAreWrittenInNameOrderHoweverTheyWereAdded) {
    JSONValue::Object members;
    members["b"] = JSONValue::integer(2);
    // The end is the right hint here, since "d" sorts after "b".
    members.emplace_hint(members.end(), "d", JSONValue::integer(4));
    // A hint that is wrong for the name only costs a search.
    members.emplace_hint(members.end(), "a", JSONValue::integer(1));
    members["c"] = JSONValue::integer(3);
    // emplace leaves the existing value alone, so "a" stays 1. insert_or_assign on the next line
    // does replace "d", yet also answers false, because false means that no new name was added.
    EXPECT_FALSE(members.emplace("a", JSONValue::integer(9)).second);
    EXPECT_FALSE(members.insert_or_assign("d", JSONValue::string("four")).second);
    EXPECT_EQ(members.erase("missing"), 0u);
    EXPECT_EQ(members.at("c"), JSONValue::integer(3));
    EXPECT_EQ(JSONValue::object(members).encoded(), R"({"a":1,"b":2,"c":3,"d":"four"})");
    EXPECT_EQ(members.erase("b"), 1u);
    // A missing name gives a null pointer, so callers must test the result before using it.
    EXPECT_EQ(JSONValue::object(members).member("b"), nullptr);
    // A name given twice: the first value in a list, the last one in text that is read.
    EXPECT_EQ(JSONValue::object({{"k", JSONValue::integer(1)}, {"k", JSONValue::integer(2)}}).encoded(),
              R"({"k":1})");
    EXPECT_EQ(JSONValue::decode(R"({"z":1,"k":1,"k":2})")->encoded(), R"({"k":2,"z":1})");
}

TEST(JSONValueTest, StringsAreWrittenWithTheirExactEscapes) {
    const struct {
        std::string text;
        std::string written;
    } cases[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {"a\"b\\c/d", R"("a\"b\\c\/d")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\0\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f)"
                                           "\x7f\""},
        {"caf\xc3\xa9 \xe7\xaa\x93 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe7\xaa\x93 \xf0\x9f\x98\x80\""},
        // A bad byte between good runs, a lone continuation byte, an overlong form and a sequence cut short.
        {"ab\xff"
         "cd\x80/\xc0\xaf\xe2\x82",
         "\"ab\xEF\xBF\xBD"
         "cd\xEF\xBF\xBD\\/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(JSONValue::string(c.text).encoded(), c.written);
        std::string appended = "prefix:";
        // appendQuoted must add to the text already there, without clearing it, and write the same
        // quoted form as encoded().
        JSONValue::appendQuoted(appended, c.text);
        EXPECT_EQ(appended, "prefix:" + c.written);
    }
}

TEST(JSONValueTest, NonFiniteNumbersCannotBeWritten) {
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(JSONValue::number(bad).encoded().has_value());
        EXPECT_FALSE(JSONValue::array({JSONValue::integer(1), JSONValue::number(bad)}).encoded().has_value());
        // The sign is flipped so that negative infinity is covered as well, here two objects deep.
        EXPECT_FALSE(JSONValue::object({{"deep", JSONValue::object({{"x", JSONValue::number(-bad)}})}})
                         .encoded()
                         .has_value());
    }
}

// Writing replaces bad bytes where reading refuses them, so the line can still be sent and read
// back, but the original bytes are gone. ff fe and the cut-off e2 82 each come back as two
// replacement characters.
TEST(JSONValueTest, TextThatIsNotUTF8IsWrittenWithReplacementCharacters) {
    const auto text = JSONValue::string("ok \xff\xfe end \xe2\x82").encoded();
    ASSERT_TRUE(text.has_value());
    const auto back = JSONValue::decode(*text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->stringValue(), "ok \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
