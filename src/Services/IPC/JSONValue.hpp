// Any JSON value carried by the automation interface: arguments, results and event data.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenvale {

class JSONValue;

// The members of a JSON object, in name order, held in one block rather than a node each: replies build
// many small objects whose members mostly arrive in order. A member added may move the others, so
// references into an object last only until its next insertion.
class JSONMembers {
  public:
    using value_type = std::pair<std::string, JSONValue>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    JSONMembers() = default;
    // A name given twice keeps its first value.
    JSONMembers(std::initializer_list<value_type> members);

    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;
    size_t size() const;
    bool empty() const;
    void reserve(size_t count);
    void clear();

    iterator find(std::string_view name);
    const_iterator find(std::string_view name) const;
    size_t count(std::string_view name) const;
    bool contains(std::string_view name) const;
    const JSONValue& at(std::string_view name) const;

    // The member's value, added as null when missing.
    JSONValue& operator[](std::string_view name);
    // Adds the member unless one has the name; the hint is where it would go (end() when names come in
    // order), and only speeds the search.
    iterator emplace_hint(const_iterator hint, std::string_view name, JSONValue value);
    std::pair<iterator, bool> emplace(std::string_view name, JSONValue value);
    std::pair<iterator, bool> insert_or_assign(std::string_view name, JSONValue value);
    size_t erase(std::string_view name);
    iterator erase(const_iterator position);

    friend bool operator==(const JSONMembers& a, const JSONMembers& b);

  private:
    iterator lowerBound(std::string_view name);
    const_iterator lowerBound(std::string_view name) const;

    std::vector<value_type> items_;
};

class JSONValue {
  public:
    using Array = std::vector<JSONValue>;
    using Object = JSONMembers;
    enum class Kind { boolean, integer, number, string, array, object, null };

    // Containers deeper than this are refused when reading, so outside input cannot exhaust the stack.
    static constexpr size_t maximumReadDepth = 128;

    JSONValue() = default;  // null
    static JSONValue null() { return {}; }
    static JSONValue boolean(bool value);
    static JSONValue integer(int64_t value);
    static JSONValue number(double value);
    static JSONValue string(std::string value);
    static JSONValue array(Array values);
    static JSONValue object(Object members);

    Kind kind() const { return kind_; }
    bool isNull() const { return kind() == Kind::null; }

    // Each gives nothing when the case does not match; doubleValue also converts an integer.
    std::optional<std::string> stringValue() const;
    std::optional<bool> boolValue() const;
    std::optional<double> doubleValue() const;
    std::optional<int64_t> intValue() const;
    std::optional<Array> arrayValue() const;
    std::optional<Object> objectValue() const;
    // The member of an object, or nothing (also for a value that is not an object).
    const JSONValue* member(std::string_view name) const;

    // Reads one JSON document. An integer literal that fits 64 bits becomes an integer, any other
    // finite number a double; a number neither can hold, malformed text, text that is not UTF-8 or
    // nesting past maximumReadDepth gives nothing.
    static std::optional<JSONValue> decode(std::string_view text);

    // Compact JSON on one line; "/" is written "\/", a double always reads back as a double, and bytes
    // that are not UTF-8 become U+FFFD. Nothing when the value holds a non-finite number.
    std::optional<std::string> encoded() const;
    // Appends the encoded form; false (with `out` partly written) on a non-finite number.
    bool encode(std::string& out) const;
    // Appends a JSON string literal with the same escaping.
    static void appendQuoted(std::string& out, std::string_view text);

    // Same case and equal payloads; doubles compare numerically.
    friend bool operator==(const JSONValue& a, const JSONValue& b);

  private:
    // One member per case (the scalars share one place) rather than a std::variant: g++ 12 reports false
    // "maybe uninitialized" warnings on moves of a recursive variant.
    Kind kind_ = Kind::null;
    union {
        int64_t int_ = 0;
        bool bool_;
        double double_;
    };
    std::string string_;
    Array array_;
    Object object_;
};

// JSONMembers' short members, once JSONValue is complete.
inline JSONMembers::iterator JSONMembers::begin() {
    return items_.begin();
}
inline JSONMembers::iterator JSONMembers::end() {
    return items_.end();
}
inline JSONMembers::const_iterator JSONMembers::begin() const {
    return items_.begin();
}
inline JSONMembers::const_iterator JSONMembers::end() const {
    return items_.end();
}
inline size_t JSONMembers::size() const {
    return items_.size();
}
inline bool JSONMembers::empty() const {
    return items_.empty();
}
inline void JSONMembers::reserve(size_t count) {
    items_.reserve(count);
}
inline void JSONMembers::clear() {
    items_.clear();
}
inline size_t JSONMembers::count(std::string_view name) const {
    return find(name) == end() ? 0 : 1;
}
inline bool JSONMembers::contains(std::string_view name) const {
    return find(name) != end();
}
inline JSONMembers::iterator JSONMembers::erase(const_iterator position) {
    return items_.erase(position);
}

}  // namespace quenvale
