// Hand-written scanners for the three redaction rules; they give the same results as these ICU expressions,
// applied in this order with the replacement "$1<redacted>":
//   \b((?:bundle|bundleID|bundleIdentifier)=)(?:"[^"]*"|'[^']*'|[^\s|]+)
//   \b((?:app|appName|application|name)=).*?(?=\s+(?:<following keys>)=|\s*\||$)
//   \b((?:title|windowTitle)=).*?(?=\s+(?:<following keys without title and windowTitle>)=|\s*\||$)
// Every line of the session log goes through them twice, so they avoid the regex engine and its UTF-16
// round trip; the tests compare them with ICU on generated text.
#include "Services/Logging/PrivacyFilter.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "Models/TextNormalization.hpp"

namespace quenvale {

namespace {

constexpr std::string_view redactedValue = "<redacted>";

struct CodePoint {
    char32_t value;
    size_t length;
};

constexpr char32_t replacementCharacter = 0xFFFD;

// Decodes the code point at `i`; an ill-formed byte counts as one U+FFFD, as a conversion to UTF-16 would
// give.
CodePoint decodeAt(std::string_view s, size_t i) {
    const auto byte = static_cast<unsigned char>(s[i]);
    if (byte < 0x80) return {byte, 1};
    size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((byte & 0xE0) == 0xC0) {
        length = 2, value = byte & 0x1F, minimum = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
        length = 3, value = byte & 0x0F, minimum = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
        length = 4, value = byte & 0x07, minimum = 0x10000;
    } else {
        return {replacementCharacter, 1};
    }
    if (i + length > s.size()) return {replacementCharacter, 1};
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(s[i + k]);
        if ((next & 0xC0) != 0x80) return {replacementCharacter, 1};
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {replacementCharacter, 1};
    return {value, length};
}

// The code point that ends just before `i` (i > 0).
CodePoint decodeBefore(std::string_view s, size_t i) {
    size_t start = i - 1;
    while (start > 0 && i - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const CodePoint cp = decodeAt(s, start);
    if (start + cp.length == i) return cp;
    return {replacementCharacter, 1};
}

bool isWhiteSpace(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

// Characters "." does not match.
bool isLineTerminator(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWordCharacter(char32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    const auto ch = static_cast<UChar32>(c);
    return u_hasBinaryProperty(ch, UCHAR_ALPHABETIC) ||
           (U_GET_GC_MASK(ch) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0 || c == 0x200C ||
           c == 0x200D;
}

// Combining and format characters are looked through when deciding a word boundary.
bool isTransparentForBoundary(char32_t c) {
    if (c < 0x80) return false;
    const auto ch = static_cast<UChar32>(c);
    return u_hasBinaryProperty(ch, UCHAR_GRAPHEME_EXTEND) || u_charType(ch) == U_FORMAT_CHAR;
}

// A word boundary before `p`, where a key (a word character) starts.
bool isWordBoundaryBefore(std::string_view s, size_t p) {
    while (p > 0) {
        const CodePoint previous = decodeBefore(s, p);
        if (!isTransparentForBoundary(previous.value)) return !isWordCharacter(previous.value);
        p -= previous.length;
    }
    return true;
}

size_t skipWhiteSpace(std::string_view s, size_t i) {
    while (i < s.size()) {
        const CodePoint cp = decodeAt(s, i);
        if (!isWhiteSpace(cp.value)) break;
        i += cp.length;
    }
    return i;
}

template <size_t N>
bool isOneOf(std::string_view word, const std::array<std::string_view, N>& keys) {
    return std::find(keys.begin(), keys.end(), word) != keys.end();
}

// One of `keys` followed by "=" starts at `i`.
template <size_t N>
bool keyWithEqualsAt(std::string_view s, size_t i, const std::array<std::string_view, N>& keys) {
    size_t end = i;
    while (end < s.size() && end - i <= 16 &&
           ((s[end] >= 'a' && s[end] <= 'z') || (s[end] >= 'A' && s[end] <= 'Z')))
        ++end;
    return end > i && end < s.size() && s[end] == '=' && isOneOf(s.substr(i, end - i), keys);
}

// "$" without multi-line mode: the end of the text, or just before a line terminator (or CR LF) that ends it.
bool isEndOfText(std::string_view s, size_t q, const CodePoint& at) {
    if (q + 2 == s.size() && s[q] == '\r' && s[q + 1] == '\n') return true;
    if (q + at.length != s.size() || !isLineTerminator(at.value)) return false;
    return !(at.value == '\n' && q > 0 && s[q - 1] == '\r');
}

constexpr std::array<std::string_view, 3> bundleKeys{"bundle", "bundleID", "bundleIdentifier"};
constexpr std::array<std::string_view, 4> applicationKeys{"app", "appName", "application", "name"};
constexpr std::array<std::string_view, 2> titleKeys{"title", "windowTitle"};
constexpr std::array<std::string_view, 17> keysAfterApplication{
    "pid",          "bundle", "bundleID", "bundleIdentifier",
    "windowNumber", "hash",   "title",    "windowTitle",
    "rect",         "screen", "count",    "error",
    "reason",       "style",  "from",     "to",
    "path"};
constexpr std::array<std::string_view, 15> keysAfterTitle{
    "pid",    "bundle", "bundleID", "bundleIdentifier", "windowNumber", "hash", "rect",
    "screen", "count",  "error",    "reason",           "style",        "from", "to",
    "path"};

// The end of a bundle value starting at `v`: a quoted text with its quotes, else a run without blanks and
// "|".
std::optional<size_t> bundleValueEnd(std::string_view s, size_t v) {
    if (v < s.size() && (s[v] == '"' || s[v] == '\'')) {
        const size_t close = s.find(s[v], v + 1);
        if (close != std::string_view::npos) return close + 1;
    }
    size_t end = v;
    while (end < s.size() && s[end] != '|') {
        const CodePoint cp = decodeAt(s, end);
        if (isWhiteSpace(cp.value)) break;
        end += cp.length;
    }
    if (end == v) return std::nullopt;
    return end;
}

// The end of the shortest value starting at `v` that is followed by a blank run and one of `following` with
// "=", by optional blanks and "|", or by the end of the text; none when a line terminator comes first.
template <size_t N>
std::optional<size_t> lazyValueEnd(std::string_view s, size_t v,
                                   const std::array<std::string_view, N>& following) {
    size_t q = v;
    size_t knownRunEnd = 0;  // a blank run seen before ends here, so its inner positions need no rescan
    for (;;) {
        if (q >= s.size()) return s.size();
        const CodePoint at = decodeAt(s, q);
        if (isLineTerminator(at.value) && isEndOfText(s, q, at)) return q;
        if (q >= knownRunEnd) knownRunEnd = skipWhiteSpace(s, q);
        const size_t runEnd = std::max(knownRunEnd, q);
        if (runEnd < s.size() && s[runEnd] == '|') return q;
        if (runEnd > q && keyWithEqualsAt(s, runEnd, following)) return q;
        if (isLineTerminator(at.value)) return std::nullopt;
        q += at.length;
    }
}

// Replaces every match of one rule, searching from the start without overlaps. Keys hold no "=", so every
// match is anchored at an "=" and at most one key of a rule ends there. Returns false when nothing matched.
template <size_t N, typename ValueEnd>
bool replaceValues(std::string_view s, std::string& out, const std::array<std::string_view, N>& keys,
                   ValueEnd valueEnd) {
    bool changed = false;
    size_t copied = 0;  // everything before this is in `out`
    size_t search = 0;
    while (search < s.size()) {
        const size_t equals = s.find('=', search);
        if (equals == std::string_view::npos) break;
        search = equals + 1;
        std::optional<size_t> keyStart;
        for (const auto key : keys) {
            if (equals >= copied + key.size() && s.substr(equals - key.size(), key.size()) == key) {
                keyStart = equals - key.size();
                break;
            }
        }
        if (!keyStart || !isWordBoundaryBefore(s, *keyStart)) continue;
        const std::optional<size_t> end = valueEnd(s, equals + 1);
        if (!end) continue;
        if (!changed) {
            out.clear();
            out.reserve(s.size() + redactedValue.size());
            changed = true;
        }
        out.append(s.substr(copied, equals + 1 - copied));
        out.append(redactedValue);
        copied = *end;
        search = std::max(search, *end);
    }
    if (changed) out.append(s.substr(copied));
    return changed;
}

void replaceHomeFolder(std::string& text, std::string_view home) {
    if (home.empty()) return;
    size_t at = text.find(home);
    if (at == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    while (at != std::string::npos) {
        out.append(text, copied, at - copied);
        out.push_back('~');
        copied = at + home.size();
        at = text.find(home, copied);
    }
    out.append(text, copied);
    text.swap(out);
}

}  // namespace

bool PrivacyFilter::verboseWindowDiscoveryEnabled(const platform::Environment& environment) {
    const auto value = environment.get(verboseVariable);
    if (!value) return false;
    std::string word = text::trimmedWhitespaceAndNewlines(*value);
    if (word.size() > 4) return false;
    for (auto& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return word == "1" || word == "true" || word == "yes" || word == "on";
}

std::string PrivacyFilter::filtered(std::string_view text, std::string_view homeFolder) {
    std::string result(text);
    replaceHomeFolder(result, homeFolder);
    if (result.find('=') == std::string::npos) return result;

    std::string scratch;
    if (replaceValues(result, scratch, bundleKeys, bundleValueEnd)) result.swap(scratch);
    if (replaceValues(result, scratch, applicationKeys,
                      [](std::string_view s, size_t v) { return lazyValueEnd(s, v, keysAfterApplication); }))
        result.swap(scratch);
    if (replaceValues(result, scratch, titleKeys,
                      [](std::string_view s, size_t v) { return lazyValueEnd(s, v, keysAfterTitle); }))
        result.swap(scratch);
    return result;
}

}  // namespace quenvale
