// Feeds the property-list reader (binary and XML), which a settings backup reaches with any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Services/Persistence/PropertyList.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const quenvale::platform::Bytes bytes(data, data + size);
    const auto value = quenvale::propertylist::decode(bytes);
    if (!value) return 0;
    // What was read can be written back and read again as the same value.
    if (const auto encoded = quenvale::propertylist::encodeBinary(*value)) {
        if (quenvale::propertylist::decode(*encoded) != value) std::abort();
    }
    return 0;
}
