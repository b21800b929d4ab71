// Trimming, cutting and letter case: the ASCII answers equal ICU's, and text past ASCII still goes through
// ICU.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unicode/locid.h>

#include "Models/TextNormalization.hpp"

namespace text_normalization_tests {

using namespace quenvale;

// ASCII (the byte values next to the letter ranges included), mixed, CR LF, combining marks, emoji,
// Turkish dotted and dotless I, German sharp s, other special casings and invalid UTF-8.
const std::vector<std::string> kSamples = {
    "",
    "Firefox",
    "MAINWINDOW",
    "  Main Window\t\n",
    "\v\f x y \v\f\r",
    "@AZ[`az{ 09 ~",
    std::string("a\0B", 3),
    "\x01\x1c\x1d\x1e\x1f\x7f",
    "a\r\nb",
    "\r\n\r\nA\rB\n\r",
    "x\r",
    "Caf\xc3\xa9 Menu",
    "Cafe\xcc\x81 Menu",
    "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd ok",
    "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 family",
    "\xc4\xb0stanbul",
    "\xc4\xb1I iI",
    "Stra\xc3\x9f"
    "e",
    "STRASSE",
    "strasse",
    "\xe2\x84\xaa",
    "k",
    "\xef\xac\x80",
    "\xce\x9f\xce\x94\xce\x9f\xce\xa3",
    "\xc7\x85",
    "\xc2\xa0nbsp\xe3\x80\x80",
    "\xc2\x85next line\xc2\x85",
    "\xff\xfe bad",
    "abc\xc3",
    "\xc0\xaf overlong",
    "\xed\xa0\x80 surrogate",
};

TEST(TextNormalization, ASCIIAnswersEqualICUsAndOtherTextGoesThroughICU) {
    for (const auto& sample : kSamples) {
        SCOPED_TRACE(testing::PrintToString(sample));
        EXPECT_EQ(text::trimmedWhitespaceAndNewlines(sample),
                  text::throughICU::trimmedWhitespaceAndNewlines(sample));
        EXPECT_EQ(text::rootLowercased(sample), text::throughICU::rootLowercased(sample));
        EXPECT_EQ(text::rootUppercased(sample), text::throughICU::rootUppercased(sample));
        for (size_t count = 0; count <= sample.size() + 1; ++count) {
            SCOPED_TRACE(count);
            EXPECT_EQ(text::prefixCharacters(sample, count),
                      text::throughICU::prefixCharacters(sample, count));
        }
        for (const auto& other : kSamples) {
            SCOPED_TRACE(testing::PrintToString(other));
            EXPECT_EQ(text::equalIgnoringCase(sample, other),
                      text::throughICU::equalIgnoringCase(sample, other));
        }
    }
}

// A few answers spelled out, so the comparison above cannot pass with both sides wrong in the same way.
TEST(TextNormalization, KnownAnswers) {
    EXPECT_EQ(text::trimmedWhitespaceAndNewlines("\v\f x y \v\f\r"), "x y");
    EXPECT_EQ(text::trimmedWhitespaceAndNewlines("\xc2\xa0nbsp\xe3\x80\x80"), "nbsp");
    EXPECT_EQ(text::prefixCharacters("a\r\nb", 2), "a\r\n");
    EXPECT_EQ(text::prefixCharacters("\r\n\r\nA\rB\n\r", 4), "\r\n\r\nA\r");
    EXPECT_EQ(text::prefixCharacters("Cafe\xcc\x81 Menu", 4), "Cafe\xcc\x81");
    EXPECT_EQ(text::rootLowercased("@AZ[`az{"), "@az[`az{");
    EXPECT_EQ(text::rootUppercased("@AZ[`az{"), "@AZ[`AZ{");
    EXPECT_EQ(text::rootUppercased("Stra\xc3\x9f"
                                   "e"),
              "STRASSE");
    EXPECT_EQ(text::rootLowercased("\xc4\xb0"), "i\xcc\x87");
    EXPECT_EQ(text::rootLowercased("\xff"
                                   "A"),
              "\xef\xbf\xbd"
              "a");
    EXPECT_TRUE(text::equalIgnoringCase("STRASSE",
                                        "Stra\xc3\x9f"
                                        "e"));
    EXPECT_TRUE(text::equalIgnoringCase("\xe2\x84\xaa", "k"));
    EXPECT_TRUE(text::equalIgnoringCase("Main", "mAIN"));
    EXPECT_FALSE(text::equalIgnoringCase("Main", "Mains"));
    EXPECT_FALSE(text::equalIgnoringCase("@", "`"));
}

// The language of the desktop does not tailor the casing: a Turkish "I" lowercases to "i".
TEST(TextNormalization, TurkishDefaultLocaleDoesNotChangeTheCasing) {
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(text::rootLowercased("TITLE I"), "title i");
    EXPECT_EQ(text::rootUppercased("title i"), "TITLE I");
    EXPECT_EQ(text::rootLowercased("TITLE I \xc3\x89"), "title i \xc3\xa9");
    EXPECT_EQ(text::rootUppercased("title i \xc3\xa9"), "TITLE I \xc3\x89");
    EXPECT_TRUE(text::equalIgnoringCase("I", "i"));
    icu::Locale::setDefault(previous, status);
}

}  // namespace text_normalization_tests
