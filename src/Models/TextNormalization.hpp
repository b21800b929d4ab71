// Trimming, cutting and letter case of user-entered names, with Unicode's notion of white space and
// characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class BreakIterator;
U_NAMESPACE_END

namespace quenvale::text {

// Grapheme-cluster boundaries do not depend on the locale: one iterator per thread, made on first use
// (none when ICU cannot make one). Its text is set anew by each use.
icu::BreakIterator* characterBreakIterator();

// Without Unicode white space (line breaks included) at either end. A byte sequence that is not
// UTF-8 comes back as U+FFFD.
std::string trimmedWhitespaceAndNewlines(std::string_view text);

// The first `count` user-perceived characters (grapheme clusters), so a name is never cut inside
// an accented letter or an emoji sequence.
std::string prefixCharacters(std::string_view text, size_t count);

// Letter case by Unicode's rules without a language's tailoring: under a Turkish locale "I" still
// becomes "i" and "i" "I". Invalid UTF-8 comes back with U+FFFD in its place.
std::string rootLowercased(std::string_view text);
std::string rootUppercased(std::string_view text);

// Letter case ignored by Unicode's case folding without a locale ("STRASSE" equals "straße").
bool equalIgnoringCase(std::string_view a, std::string_view b);

// Every byte below 0x80.
bool isASCII(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUTF8(std::string_view bytes);

// The same operations always through ICU. The functions above give ASCII text their own exact
// answer, so the common case neither runs nor loads ICU's code and tables.
namespace throughICU {
std::string trimmedWhitespaceAndNewlines(std::string_view text);
std::string prefixCharacters(std::string_view text, size_t count);
std::string rootLowercased(std::string_view text);
std::string rootUppercased(std::string_view text);
bool equalIgnoringCase(std::string_view a, std::string_view b);
}  // namespace throughICU

}  // namespace quenvale::text
