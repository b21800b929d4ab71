// Space identities of displays that share one virtual desktop.
#include "Platform/Spaces.hpp"

#include <algorithm>
#include <cctype>

namespace quenvale::platform {

namespace {

constexpr char kDisplaySeparator = '@';

// The canonical text of a UUID: 36 characters, hexadecimal digits with dashes at 8, 13, 18 and 23.
bool isUUIDText(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

}  // namespace

std::string perDisplaySpaceIdentifier(const std::string& desktop, const std::string& displayUUID) {
    return desktop + kDisplaySeparator + displayUUID;
}

std::optional<std::string> desktopWideSpaceIdentifier(const std::string& spaceID) {
    const auto at = spaceID.rfind(kDisplaySeparator);
    if (at == std::string::npos || at == 0 || !isUUIDText(spaceID.substr(at + 1))) return std::nullopt;
    return spaceID.substr(0, at);
}

}  // namespace quenvale::platform
