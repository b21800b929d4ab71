// Property lists (binary and XML) to and from the defaults' values, through libplist.
#pragma once

#include <cstddef>
#include <optional>

#include "Platform/PropertyValue.hpp"

namespace quenvale::propertylist {

// Larger inputs are refused before parsing, and so are values nested deeper than this.
inline constexpr size_t maximumInputSize = 1 << 20;
inline constexpr int maximumDepth = 64;

// The value in the binary format, or none when it has no faithful form (text that is not UTF-8,
// nesting past the limit).
std::optional<platform::Bytes> encodeBinary(const platform::PropertyValue& value);

// A binary or XML property list, or none when the bytes are not one, are too large or too deep, or
// hold a kind of value the defaults do not store (dates, keyed-archive references).
std::optional<platform::PropertyValue> decode(const platform::Bytes& bytes);

}  // namespace quenvale::propertylist
