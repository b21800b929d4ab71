// Reading JSON through nlohmann's event parser (no recursion, bounded depth) and writing it compactly.
#include "Services/IPC/JSONValue.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace quenvale {

// The list's elements are const, so each name and value is copied out of it. Going through emplace
// puts them in name order whatever order the list has: b, a, c is stored as a, b, c.
JSONMembers::JSONMembers(std::initializer_list<value_type> members) {
    items_.reserve(members.size());
    for (const auto& member : members) emplace(member.first, member.second);
}

JSONMembers::iterator JSONMembers::lowerBound(std::string_view name) {
    // Binary search that relies on items_ being sorted by name, compared byte by byte, so "Z"
    // comes before "a". The result is the first member whose name is not less than the one sought:
    // with a and c stored, "b" gives the position of c, which is also where "b" must be inserted.
    return std::lower_bound(items_.begin(), items_.end(), name,
                            [](const value_type& member, std::string_view n) { return member.first < n; });
}

JSONMembers::const_iterator JSONMembers::lowerBound(std::string_view name) const {
    return std::lower_bound(items_.begin(), items_.end(), name,
                            [](const value_type& member, std::string_view n) { return member.first < n; });
}

JSONMembers::iterator JSONMembers::find(std::string_view name) {
    const auto it = lowerBound(name);
    // The lower bound may be a later name or the end, so a hit needs the equality test, and the
    // end test has to come before the dereference.
    return it != items_.end() && it->first == name ? it : items_.end();
}

JSONMembers::const_iterator JSONMembers::find(std::string_view name) const {
    const auto it = lowerBound(name);
    return it != items_.end() && it->first == name ? it : items_.end();
}

const JSONValue& JSONMembers::at(std::string_view name) const {
    const auto it = find(name);
    if (it == end()) throw std::out_of_range("no JSON member " + std::string(name));
    return it->second;
}

JSONValue& JSONMembers::operator[](std::string_view name) {
    // emplace leaves an existing value alone and discards the null passed here. Even a plain read
    // of a missing name adds a member, so use find or at for lookups.
    return emplace(name, JSONValue()).first->second;
}

JSONMembers::iterator JSONMembers::emplace_hint(const_iterator hint, std::string_view name, JSONValue value) {
    // The hint is right when the name falls between its neighbours; otherwise the search decides.
    const bool afterPrevious = hint == items_.begin() || std::prev(hint)->first < name;
    // Both comparisons are strict, so a name equal to either neighbour fails the test and goes to
    // emplace, which finds the existing member. A wrong hint therefore costs a search but cannot
    // break the order or add a duplicate.
    const bool beforeHint = hint == items_.end() || name < hint->first;
    if (afterPrevious && beforeHint) return items_.emplace(hint, std::string(name), std::move(value));
    return emplace(name, std::move(value)).first;
}

std::pair<JSONMembers::iterator, bool> JSONMembers::emplace(std::string_view name, JSONValue value) {
    // One search serves both as the duplicate test and as the insertion point. When the name is
    // taken, the new value is dropped and the result points at the old member with false.
    const auto it = lowerBound(name);
    if (it != items_.end() && it->first == name) return {it, false};
    return {items_.emplace(it, std::string(name), std::move(value)), true};
}

std::pair<JSONMembers::iterator, bool> JSONMembers::insert_or_assign(std::string_view name, JSONValue value) {
    const auto it = lowerBound(name);
    if (it != items_.end() && it->first == name) {
        // Unlike emplace, the later value wins. The false returned below means replaced, not
        // failed.
        it->second = std::move(value);
        return {it, false};
    }
    return {items_.emplace(it, std::string(name), std::move(value)), true};
}

size_t JSONMembers::erase(std::string_view name) {
    const auto it = find(name);
    if (it == items_.end()) return 0;
    items_.erase(it);
    return 1;
}

bool operator==(const JSONMembers& a, const JSONMembers& b) {
    // Both lists are sorted with unique names, so comparing them position by position ignores the
    // order in which members were added.
    return a.items_ == b.items_;
}

// Each factory starts from a null value and sets kind_ together with its payload. The two must
// stay in step, because the scalars share one union and kind_ alone tells readers which of them is
// live.
JSONValue JSONValue::boolean(bool value) {
    JSONValue v;
    v.kind_ = Kind::boolean;
    v.bool_ = value;
    return v;
}

JSONValue JSONValue::integer(int64_t value) {
    JSONValue v;
    v.kind_ = Kind::integer;
    v.int_ = value;
    return v;
}

JSONValue JSONValue::number(double value) {
    JSONValue v;
    v.kind_ = Kind::number;
    v.double_ = value;
    return v;
}

JSONValue JSONValue::string(std::string value) {
    JSONValue v;
    v.kind_ = Kind::string;
    v.string_ = std::move(value);
    return v;
}

JSONValue JSONValue::array(Array values) {
    JSONValue v;
    v.kind_ = Kind::array;
    v.array_ = std::move(values);
    return v;
}

JSONValue JSONValue::object(Object members) {
    JSONValue v;
    v.kind_ = Kind::object;
    v.object_ = std::move(members);
    return v;
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    // An integer never equals a number, even when they are numerically the same: integer(1) and
    // number(1.0) differ.
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case JSONValue::Kind::null:
            return true;
        case JSONValue::Kind::boolean:
            return a.bool_ == b.bool_;
        case JSONValue::Kind::integer:
            return a.int_ == b.int_;
        case JSONValue::Kind::number:
            // Numeric comparison means 0.0 equals -0.0, and a NaN is unequal even to itself.
            return a.double_ == b.double_;
        case JSONValue::Kind::string:
            return a.string_ == b.string_;
        case JSONValue::Kind::array:
            return a.array_ == b.array_;
        case JSONValue::Kind::object:
            return a.object_ == b.object_;
    }
    return false;
}

std::optional<std::string> JSONValue::stringValue() const {
    if (kind_ == Kind::string) return string_;
    return std::nullopt;
}

std::optional<bool> JSONValue::boolValue() const {
    if (kind_ == Kind::boolean) return bool_;
    return std::nullopt;
}

std::optional<double> JSONValue::doubleValue() const {
    if (kind_ == Kind::number) return double_;
    // Integers beyond 2^53 may be rounded: 9007199254740993 comes out as 9007199254740992.
    if (kind_ == Kind::integer) return static_cast<double>(int_);
    return std::nullopt;
}

std::optional<int64_t> JSONValue::intValue() const {
    // A number is not converted, even a whole one, so 3.0 gives nothing here.
    if (kind_ == Kind::integer) return int_;
    return std::nullopt;
}

std::optional<JSONValue::Array> JSONValue::arrayValue() const {
    // Returns a copy of the whole array, as objectValue does for an object. member avoids that by
    // pointing into this value, so its pointer lasts only while the object is neither changed nor
    // destroyed.
    if (kind_ == Kind::array) return array_;
    return std::nullopt;
}

std::optional<JSONValue::Object> JSONValue::objectValue() const {
    if (kind_ == Kind::object) return object_;
    return std::nullopt;
}

const JSONValue* JSONValue::member(std::string_view name) const {
    if (kind_ != Kind::object) return nullptr;
    const auto it = object_.find(name);
    return it == object_.end() ? nullptr : &it->second;
}

namespace json_value_reading {

// Builds values from parser events with an explicit stack of open containers.
class Builder {
  public:
    using json = nlohmann::json;

    // Every handler answers whether parsing should go on; a false makes sax_parse stop and return
    // false, which decode turns into nothing.
    bool null() { return add(JSONValue::null()); }
    bool boolean(bool value) { return add(JSONValue::boolean(value)); }
    bool number_integer(json::number_integer_t value) { return add(JSONValue::integer(value)); }
    bool number_unsigned(json::number_unsigned_t value) {
        // The parser reports non-negative integer literals as unsigned. 9223372036854775807 still
        // fits and stays an integer, while 9223372036854775808 becomes a double.
        if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return add(JSONValue::integer(static_cast<int64_t>(value)));
        return add(JSONValue::number(static_cast<double>(value)));
    }
    bool number_float(json::number_float_t value, const std::string&) {
        if (!std::isfinite(value)) return false;
        return add(JSONValue::number(value));
    }
    bool string(std::string& value) { return add(JSONValue::string(std::move(value))); }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(true); }
    bool key(std::string& name) {
        // The name waits here until its value is complete, which may be after a whole nested
        // container. For {"a":{"b":1}} the stack grows to a, b; the 1 takes b, and closing the
        // inner object takes a.
        keys_.push_back(std::move(name));
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    // Moves the root out, so it is meant to be called once, after an accepted parse.
    std::optional<JSONValue> result() { return std::move(root_); }

  private:
    struct Open {
        JSONValue::Array array;
        JSONValue::Object object;
        bool isObject = false;
    };

    bool open(bool isObject) {
        // Checked before the push, so 128 nested containers are accepted and the 129th is refused.
        // This also bounds encode and operator==, which recurse through values that were read.
        if (open_.size() >= JSONValue::maximumReadDepth) return false;
        open_.push_back(Open{{}, {}, isObject});
        return true;
    }
    bool close() {
        if (open_.empty()) return false;
        // The container must leave the stack before add runs, so that add sees its parent on top,
        // or an empty stack when this was the outermost one.
        Open top = std::move(open_.back());
        open_.pop_back();
        return add(top.isObject ? JSONValue::object(std::move(top.object))
                                : JSONValue::array(std::move(top.array)));
    }
    bool add(JSONValue value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return true;
        }
        Open& top = open_.back();
        if (!top.isObject) {
            top.array.push_back(std::move(value));
            return true;
        }
        if (keys_.empty()) return false;
        // A repeated member name keeps its last value.
        top.object.insert_or_assign(std::move(keys_.back()), std::move(value));
        keys_.pop_back();
        return true;
    }

    std::vector<Open> open_;
    std::vector<std::string> keys_;
    std::optional<JSONValue> root_;
};

}  // namespace json_value_reading

std::optional<JSONValue> JSONValue::decode(std::string_view text) {
    json_value_reading::Builder builder;
    bool accepted = false;
    try {
        // By default sax_parse requires the whole input to be one document, so text left over
        // after the value is refused too.
        accepted = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!accepted) return std::nullopt;
    return builder.result();
}

namespace json_value_writing {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at `i`, or 0.
size_t validSequenceLength(std::string_view text, size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t cp = 0;
    uint32_t minimum = 0;
    if ((c & 0xE0) == 0xC0) {
        length = 2, cp = c & 0x1F, minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3, cp = c & 0x0F, minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4, cp = c & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // Subtracting keeps the test free of overflow; it needs i to be within the text. A sequence
    // cut off by the end counts as malformed.
    if (text.size() - i < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits. For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms: C0 AF decodes to 0x2F, which is below 0x80. Surrogates
    // and values past U+10FFFF are not valid UTF-8 either.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

bool appendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) return false;
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // whatever the locale, and adds no terminator. 5.0 comes out as "5" and needs the suffix
    // below; 1e22 comes out as "1e+22", where a suffix would make invalid JSON.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return false;
    const std::string_view written(buffer, static_cast<size_t>(end - buffer));
    out += written;
    // Whole doubles keep a fraction so they read back as doubles, not integers.
    if (written.find_first_of(".e") == std::string_view::npos) out += ".0";
    return true;
}

}  // namespace json_value_writing

void JSONValue::appendQuoted(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Bytes that need no change are copied in runs; the run is flushed only before a byte that does.
    size_t runStart = 0;
    size_t i = 0;
    // Uses the current i as the end of the run, so it must be called before i moves past the byte
    // being replaced; afterwards runStart is set just beyond that byte.
    const auto flush = [&] {
        if (i > runStart) out.append(text.data() + runStart, i - runStart);
    };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '/') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            if (const size_t length = json_value_writing::validSequenceLength(text, i); length != 0) {
                i += length;
                continue;
            }
            flush();
            out += json_value_writing::replacementCharacter;
            // Only one byte is skipped, so every bad byte gets its own replacement: "a", FF, FE,
            // "b" gives two between the letters. Decoding resumes at the very next byte, which may
            // start a good sequence.
            runStart = ++i;
            continue;
        }
        flush();
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += "\\/";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                out.append(escaped, sizeof escaped);
            }
        }
        runStart = ++i;
    }
    flush();
    out += '"';
}

bool JSONValue::encode(std::string& out) const {
    switch (kind()) {
        case Kind::null:
            out += "null";
            return true;
        case Kind::boolean:
            out += bool_ ? "true" : "false";
            return true;
        case Kind::integer: {
            // The longest value, -9223372036854775808, takes 20 characters, so this conversion
            // cannot run out of room and its error code needs no check.
            char buffer[24];
            const auto written = std::to_chars(buffer, buffer + sizeof buffer, int_);
            out.append(buffer, written.ptr);
            return true;
        }
        case Kind::number:
            return json_value_writing::appendNumber(out, double_);
        case Kind::string:
            appendQuoted(out, string_);
            return true;
        case Kind::array: {
            out += '[';
            bool first = true;
            for (const auto& element : array_) {
                if (!first) out += ',';
                first = false;
                // A failure at any depth is passed straight up, leaving the brackets opened so far
                // unclosed in out.
                if (!element.encode(out)) return false;
            }
            out += ']';
            return true;
        }
        case Kind::object: {
            out += '{';
            bool first = true;
            // Members come in name order, so the text does not depend on the order in which they
            // were added.
            for (const auto& [name, value] : object_) {
                if (!first) out += ',';
                first = false;
                appendQuoted(out, name);
                out += ':';
                if (!value.encode(out)) return false;
            }
            out += '}';
            return true;
        }
    }
    return false;
}

std::optional<std::string> JSONValue::encoded() const {
    std::string out;
    // The partly written text is local and dropped on failure, so callers of this form never see
    // it.
    if (!encode(out)) return std::nullopt;
    return out;
}

}  // namespace quenvale
