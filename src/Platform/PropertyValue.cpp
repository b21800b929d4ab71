// Property-list value helpers.
#include "Platform/PropertyValue.hpp"

#include "Platform/Geometry.hpp"

namespace quenvale::platform {

// Stored values are read here in looser forms, by probing the variant's alternatives in turn; text
// is not parsed, so the string "1" has no number value.
std::optional<double> PropertyValue::numberValue() const {
    if (auto b = asBool()) return *b ? 1.0 : 0.0;
    if (auto i = asInteger()) return static_cast<double>(*i);
    if (auto d = asDoubleStorage()) return *d;
    return std::nullopt;
}

std::optional<std::string> PropertyValue::descriptionText() const {
    if (auto s = asString()) return *s;
    if (auto b = asBool()) return *b ? "1" : "0";
    if (auto i = asInteger()) return std::to_string(*i);
    if (auto d = asDoubleStorage()) return formatNumber(*d);
    return std::nullopt;
}

// Null means either no dictionary or no such key. The pointer refers into this value and lasts
// only while that entry does.
const PropertyValue* PropertyValue::member(const std::string& key) const {
    auto dict = asDictionary();
    if (!dict) return nullptr;
    auto it = dict->find(key);
    return it == dict->end() ? nullptr : &it->second;
}

}  // namespace quenvale::platform
