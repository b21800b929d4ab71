// Environment lookups.
#include "Platform/Environment.hpp"

#include <cstdlib>

namespace quenvale::platform {

// Looks up variables in the process or in a map; an unset name gives none, an empty value an empty
// string.
std::optional<std::string> ProcessEnvironment::get(const std::string& name) const {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    // Copied, since later environment changes may invalidate getenv's pointer.
    return std::string(value);
}

std::optional<std::string> MapEnvironment::get(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

}  // namespace quenvale::platform
