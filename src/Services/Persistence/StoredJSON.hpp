// JSON payloads kept as data in the user defaults: strict encoding and typed reads that reject bad values.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/PropertyValue.hpp"

namespace quenvale::storedjson {

// Compact JSON bytes, or none when the value cannot be written faithfully (text that is not UTF-8,
// a number that is not finite: JSON has no form for them).
std::optional<platform::Bytes> encode(const nlohmann::json& value);
// The same as text.
std::optional<std::string> encodeText(const nlohmann::json& value);

// Parses bytes; throws std::runtime_error whose text describes the failure.
nlohmann::json parse(const platform::Bytes& bytes);

// Required members of an object, each of one JSON type; throw std::runtime_error naming the key.
const nlohmann::json& member(const nlohmann::json& object, const char* key);
bool boolMember(const nlohmann::json& object, const char* key);
double numberMember(const nlohmann::json& object, const char* key);
std::string stringMember(const nlohmann::json& object, const char* key);
const nlohmann::json& objectMember(const nlohmann::json& object, const char* key);
const nlohmann::json& arrayMember(const nlohmann::json& object, const char* key);

// The value as a finite number, as a Boolean, as text; throw std::runtime_error otherwise.
double number(const nlohmann::json& value, const std::string& what);
bool boolean(const nlohmann::json& value, const std::string& what);
const std::string& text(const nlohmann::json& value, const std::string& what);

}  // namespace quenvale::storedjson
