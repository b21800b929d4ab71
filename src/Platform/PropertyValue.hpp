// A property-list value: what the user defaults store and what the desktop's dictionaries hold.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quenvale::platform {

using Bytes = std::vector<uint8_t>;

class PropertyValue {
  public:
    using Array = std::vector<PropertyValue>;
    using Dictionary = std::map<std::string, PropertyValue>;
    using Storage = std::variant<bool, int64_t, double, std::string, Bytes, Array, Dictionary>;

    PropertyValue() : storage_(false) {}
    PropertyValue(bool v) : storage_(v) {}
    PropertyValue(int v) : storage_(int64_t{v}) {}
    PropertyValue(int64_t v) : storage_(v) {}
    PropertyValue(uint32_t v) : storage_(int64_t{v}) {}
    PropertyValue(double v) : storage_(v) {}
    PropertyValue(const char* v) : storage_(std::string(v)) {}
    PropertyValue(std::string v) : storage_(std::move(v)) {}
    PropertyValue(Bytes v) : storage_(std::move(v)) {}
    PropertyValue(Array v) : storage_(std::move(v)) {}
    PropertyValue(Dictionary v) : storage_(std::move(v)) {}

    const Storage& storage() const { return storage_; }

    bool isBool() const { return std::holds_alternative<bool>(storage_); }
    bool isInteger() const { return std::holds_alternative<int64_t>(storage_); }
    bool isDouble() const { return std::holds_alternative<double>(storage_); }
    // A number of any kind, Booleans included (the desktop stores them as numbers).
    bool isNumber() const { return isBool() || isInteger() || isDouble(); }
    bool isString() const { return std::holds_alternative<std::string>(storage_); }
    bool isData() const { return std::holds_alternative<Bytes>(storage_); }
    bool isArray() const { return std::holds_alternative<Array>(storage_); }
    bool isDictionary() const { return std::holds_alternative<Dictionary>(storage_); }

    const bool* asBool() const { return std::get_if<bool>(&storage_); }
    const int64_t* asInteger() const { return std::get_if<int64_t>(&storage_); }
    const double* asDoubleStorage() const { return std::get_if<double>(&storage_); }
    const std::string* asString() const { return std::get_if<std::string>(&storage_); }
    const Bytes* asData() const { return std::get_if<Bytes>(&storage_); }
    const Array* asArray() const { return std::get_if<Array>(&storage_); }
    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&storage_); }

    // The number as a double (Booleans give 0 or 1); none for other kinds.
    std::optional<double> numberValue() const;
    // The text a number or string shows when described: integers without a fraction, Booleans as 1 or 0.
    std::optional<std::string> descriptionText() const;
    // A member of a dictionary, or nullptr.
    const PropertyValue* member(const std::string& key) const;

    friend bool operator==(const PropertyValue&, const PropertyValue&) = default;

  private:
    Storage storage_;
};

}  // namespace quenvale::platform
