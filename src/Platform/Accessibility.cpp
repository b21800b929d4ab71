// Accessibility element hashing.
#include "Platform/Accessibility.hpp"

namespace quenvale::platform {

uint64_t AXElement::hash() const {
    // splitmix64 over the identifying fields: stable, and spread over the whole 64-bit range.
    uint64_t x = token * 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(static_cast<uint32_t>(pid)) << 8) ^
                 static_cast<uint64_t>(kind);
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

}  // namespace quenvale::platform
