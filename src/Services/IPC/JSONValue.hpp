// Any JSON value carried by the automation interface: arguments, results and event data.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenvale {

class JSONValue {
  public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue, std::less<>>;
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
    // One member per case rather than a std::variant: g++ 12 reports false "maybe uninitialized"
    // warnings on moves of a recursive variant.
    Kind kind_ = Kind::null;
    bool bool_ = false;
    int64_t int_ = 0;
    double double_ = 0;
    std::string string_;
    Array array_;
    Object object_;
};

}  // namespace quenvale
