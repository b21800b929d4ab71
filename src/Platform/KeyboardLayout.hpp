// The current keyboard layout: which character a key produces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quenvale::platform {

class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;
    // The character the key types without modifiers under the current input source, or none.
    virtual std::optional<std::string> character(uint16_t keyCode) const = 0;
};

}  // namespace quenvale::platform
