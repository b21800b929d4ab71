// Random (version 4) UUIDs in the desktop's upper-case text form.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quenvale::platform {

struct Uuid {
    std::array<uint8_t, 16> bytes{};

    static Uuid random();
    // Accepts upper or lower case, with hyphens in the usual places.
    static std::optional<Uuid> parse(const std::string& text);
    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
    std::string uuidString() const;
    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

}  // namespace quenvale::platform

template <>
struct std::hash<quenvale::platform::Uuid> {
    size_t operator()(const quenvale::platform::Uuid& u) const {
        size_t h = 0;
        for (uint8_t b : u.bytes) h = h * 131 + b;
        return h;
    }
};
