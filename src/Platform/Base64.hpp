// Base64 (standard alphabet, padded) for data values kept in text files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/PropertyValue.hpp"

namespace quenvale::platform {

std::string base64Encode(const Bytes& data);
// None when the text holds characters outside the alphabet or has a bad length.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace quenvale::platform
