// Unicode-aware trimming, cutting and letter case: ASCII by hand, everything else through ICU.
#include "Models/TextNormalization.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace quenvale::text {

namespace {

// Trims, cuts, changes case and compares text, choosing between two paths by content. Pure ASCII
// input is handled byte by byte; a single byte of 0x80 or above sends the whole call to the
// function of the same name in throughICU. There the text becomes UTF-16, is worked on and is
// turned back into UTF-8. Both paths have to agree on ASCII input, or a name would change its
// treatment when one accented letter is added. The shared state is one break iterator per thread;
// the UTF-8 check at the end uses neither path.
icu::UnicodeString unicodeFromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

// White_Space in ASCII: tab, line feed, vertical tab, form feed, carriage return and space.
bool isASCIIWhiteSpace(char c) {
    // Tab to carriage return are consecutive codes, 0x09 to 0x0D, so one range test covers all
    // five.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

// Made once per thread: creating one loads the break rules.
icu::BreakIterator* characterBreakIterator() {
    // The lambda runs on a thread's first call. A failure is kept as null for the life of the
    // thread and not tried again, so callers must test the pointer. The thread owns the iterator:
    // don't delete it or pass it to another thread.
    thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return breaks.get();
}

bool isASCII(std::string_view text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test without the
    // cast. Empty text counts as ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string trimmedWhitespaceAndNewlines(std::string_view text) {
    if (!isASCII(text)) return throughICU::trimmedWhitespaceAndNewlines(text);
    // For " a b\n" start stops at 1 and end at 4, leaving "a b". In all-blank text start reaches
    // end, the second loop does not run and the result is empty.
    size_t start = 0;
    size_t end = text.size();
    while (start < end && isASCIIWhiteSpace(text[start])) ++start;
    while (end > start && isASCIIWhiteSpace(text[end - 1])) --end;
    return std::string(text.substr(start, end - start));
}

std::string prefixCharacters(std::string_view text, size_t count) {
    if (!isASCII(text)) return throughICU::prefixCharacters(text, count);
    // ASCII has no combining characters: each one is a cluster of its own, except CR LF.
    size_t end = 0;
    // With "a\r\nb" and a count of 2, end goes to 1 and then over the pair to 3. A count beyond
    // the text returns all of it.
    for (size_t n = 0; n < count && end < text.size(); ++n)
        end += text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
    return std::string(text.substr(0, end));
}

std::string rootLowercased(std::string_view text) {
    if (!isASCII(text)) return throughICU::rootLowercased(text);
    std::string out(text);
    // The explicit range keeps the result independent of the C locale, which std::tolower would
    // follow.
    for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
}

std::string rootUppercased(std::string_view text) {
    if (!isASCII(text)) return throughICU::rootUppercased(text);
    std::string out(text);
    for (char& c : out) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return out;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // Between two ASCII texts folding changes only A-Z; the Kelvin sign against "k" needs ICU.
    if (!isASCII(a) || !isASCII(b)) return throughICU::equalIgnoringCase(a, b);
    // The form with both end iterators gives false for texts of different lengths and does not
    // read past the shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

namespace throughICU {

std::string trimmedWhitespaceAndNewlines(std::string_view text) {
    const icu::UnicodeString u = unicodeFromUTF8(text);
    int32_t start = 0;
    int32_t end = u.length();
    while (start < end) {
        const UChar32 c = u.char32At(start);
        if (!u_isUWhiteSpace(c)) break;
        // A code point outside the basic plane takes two UTF-16 units, so the step is its own
        // length.
        start += U16_LENGTH(c);
    }
    while (end > start) {
        // end is exclusive; this finds the start of the code point just before it, without landing
        // inside a surrogate pair.
        const int32_t last = u.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(u.char32At(last))) break;
        end = last;
    }
    std::string out;
    u.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

std::string prefixCharacters(std::string_view text, size_t count) {
    const icu::UnicodeString u = unicodeFromUTF8(text);
    icu::BreakIterator* it = characterBreakIterator();
    std::string out;
    if (!it) {
        // Without break rules, code points are the best approximation.
        u.tempSubString(0, u.moveIndex32(0, int32_t(count))).toUTF8String(out);
        return out;
    }
    // The iterator refers to u rather than holding a copy, so u must outlive the loop. Later users
    // have to set their own text before moving it.
    it->setText(u);
    int32_t end = it->first();
    for (size_t i = 0; i < count; ++i) {
        const int32_t next = it->next();
        // DONE is -1, so end is updated only after this test and keeps the last real boundary when
        // the text runs out.
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    u.tempSubString(0, end).toUTF8String(out);
    return out;
}

std::string rootLowercased(std::string_view text) {
    std::string out;
    unicodeFromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string rootUppercased(std::string_view text) {
    std::string out;
    // The length may change: "ß" becomes "SS".
    unicodeFromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // Folding does not normalize: a composed "é" and an "e" with a combining accent compare as
    // different.
    return unicodeFromUTF8(a).caseCompare(unicodeFromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

}  // namespace throughICU

bool isValidUTF8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t cp = 0;
        uint32_t minimum = 0;
        // The lead byte gives the sequence length, the first payload bits and the smallest value
        // that needs this length.
        if ((c & 0xE0) == 0xC0) {
            length = 2, cp = c & 0x1F, minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, cp = c & 0x0F, minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, cp = c & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // i is below n here, so the subtraction cannot wrap, and the loop below stays inside the
        // buffer.
        if (n - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // C0 80 decodes to 0, below its minimum of 0x80, and is refused as overlong.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace quenvale::text
