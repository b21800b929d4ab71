// Strict JSON reading and writing for stored payloads.
#include "Services/Persistence/StoredJSON.hpp"

#include <cmath>

namespace quenvale::storedjson {

namespace {

// Walks the containers themselves: the json iterators cost more than the check on every write.
bool allNumbersFinite(const nlohmann::json& value) {
    // Recurses through objects and arrays, so one NaN or infinity at any depth refuses the whole
    // value. Integers, text, Booleans and null have nothing to check.
    switch (value.type()) {
        case nlohmann::json::value_t::number_float:
            return std::isfinite(value.get_ref<const nlohmann::json::number_float_t&>());
        case nlohmann::json::value_t::object:
            for (const auto& member : value.get_ref<const nlohmann::json::object_t&>()) {
                if (!allNumbersFinite(member.second)) return false;
            }
            return true;
        case nlohmann::json::value_t::array:
            for (const auto& element : value.get_ref<const nlohmann::json::array_t&>()) {
                if (!allNumbersFinite(element)) return false;
            }
            return true;
        default:
            return true;
    }
}

// The text names the member and both types, as in "typeMismatch minimumWidth: expected number,
// found string".
[[noreturn]] void typeMismatch(const std::string& what, const char* expected, const nlohmann::json& value) {
    throw std::runtime_error("typeMismatch " + what + ": expected " + expected + ", found " +
                             value.type_name());
}

}  // namespace

std::optional<platform::Bytes> encode(const nlohmann::json& value) {
    const auto text = encodeText(value);
    if (!text) return std::nullopt;
    return platform::Bytes(text->begin(), text->end());
}

std::optional<std::string> encodeText(const nlohmann::json& value) {
    // Must come before dump, which writes a number that is not finite as null without throwing, so
    // the loss would show only on a later read.
    if (!allNumbersFinite(value)) return std::nullopt;
    try {
        // Text that is not UTF-8 makes dump throw, which becomes an empty result here, so callers
        // have one failure to test for.
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Library exceptions are turned into std::runtime_error, the type the typed reads throw too, so a
// decoder's caller can catch a single type.
nlohmann::json parse(const platform::Bytes& bytes) {
    try {
        auto parsed = nlohmann::json::parse(bytes.begin(), bytes.end());
        // This throw passes the handler below untouched, as std::runtime_error is not one of the
        // library's exceptions.
        if (!allNumbersFinite(parsed)) throw std::runtime_error("dataCorrupted: number out of range");
        return parsed;
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("dataCorrupted: ") + e.what());
    }
}

// The result refers into `object`, so it is usable only while that document lives and is
// unchanged. A member holding null counts as present, and the typed reads then refuse it.
const nlohmann::json& member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) typeMismatch(key, "object", object);
    auto it = object.find(key);
    if (it == object.end()) throw std::runtime_error(std::string("keyNotFound ") + key);
    return *it;
}

// Integers are accepted and widened, so 800 reads as 800.0. Text such as "800" is refused, not
// converted.
double number(const nlohmann::json& value, const std::string& what) {
    if (!value.is_number()) typeMismatch(what, "number", value);
    const double v = value.get<double>();
    if (!std::isfinite(v)) throw std::runtime_error("dataCorrupted " + what + ": number out of range");
    return v;
}

// Only true and false pass; 0 and 1 are numbers and are refused.
bool boolean(const nlohmann::json& value, const std::string& what) {
    if (!value.is_boolean()) typeMismatch(what, "boolean", value);
    return value.get<bool>();
}

// Returns a reference to the string inside `value`, without a copy.
const std::string& text(const nlohmann::json& value, const std::string& what) {
    if (!value.is_string()) typeMismatch(what, "string", value);
    return value.get_ref<const std::string&>();
}

bool boolMember(const nlohmann::json& object, const char* key) {
    return boolean(member(object, key), key);
}
double numberMember(const nlohmann::json& object, const char* key) {
    return number(member(object, key), key);
}
// Returns a copy, unlike text, so the result may outlive the document.
std::string stringMember(const nlohmann::json& object, const char* key) {
    return text(member(object, key), key);
}

// An empty object passes. As with member, the reference lasts only as long as the document.
const nlohmann::json& objectMember(const nlohmann::json& object, const char* key) {
    const auto& v = member(object, key);
    if (!v.is_object()) typeMismatch(key, "object", v);
    return v;
}

const nlohmann::json& arrayMember(const nlohmann::json& object, const char* key) {
    const auto& v = member(object, key);
    if (!v.is_array()) typeMismatch(key, "array", v);
    return v;
}

}  // namespace quenvale::storedjson
