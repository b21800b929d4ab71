// UUID generation and text form.
#include "Platform/Uuid.hpp"

#include <random>

namespace quenvale::platform {

// Fills sixteen bytes from a per-thread generator and converts between bytes and 36-character
// text. uuidString() puts hyphens before bytes 4, 6, 8 and 10, which are text positions 8, 13, 18
// and 23, where parse() insists on them, so parse() accepts what uuidString() writes.
Uuid Uuid::random() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    Uuid u;
    for (size_t i = 0; i < 16; i += 8) {
        uint64_t r = engine();
        for (size_t k = 0; k < 8; ++k) u.bytes[i + k] = static_cast<uint8_t>(r >> (8 * k));
    }
    // The high half of byte 6 becomes version 4 and the top two bits of byte 8 become the variant
    // 10: 0xFF turns into 0x4F and 0xBF.
    u.bytes[6] = static_cast<uint8_t>((u.bytes[6] & 0x0F) | 0x40);
    u.bytes[8] = static_cast<uint8_t>((u.bytes[8] & 0x3F) | 0x80);
    return u;
}

std::string Uuid::uuidString() const {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    return out;
}

std::optional<Uuid> Uuid::parse(const std::string& text) {
    if (text.size() != 36) return std::nullopt;
    Uuid u;
    size_t b = 0;
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        // Reading i + 1 stays inside the text, since the last pair starts at 34.
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        u.bytes[b++] = static_cast<uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return u;
}

}  // namespace quenvale::platform
