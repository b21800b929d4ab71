// Feeds the property-list reader (binary and XML), which a settings backup reaches with any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Services/Persistence/PropertyList.hpp"

using quenvale::platform::PropertyValue;

namespace {

// Equality that compares numbers by their bits, so that a NaN equals itself.
bool same(const PropertyValue& a, const PropertyValue& b) {
    if (a.storage().index() != b.storage().index()) return false;
    if (const double* x = a.asDoubleStorage())
        return std::memcmp(x, b.asDoubleStorage(), sizeof(double)) == 0;
    if (const auto* x = a.asArray()) {
        const auto* y = b.asArray();
        if (x->size() != y->size()) return false;
        for (size_t i = 0; i < x->size(); ++i)
            if (!same((*x)[i], (*y)[i])) return false;
        return true;
    }
    if (const auto* x = a.asDictionary()) {
        const auto* y = b.asDictionary();
        if (x->size() != y->size()) return false;
        for (auto i = x->begin(), j = y->begin(); i != x->end(); ++i, ++j)
            if (i->first != j->first || !same(i->second, j->second)) return false;
        return true;
    }
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const quenvale::platform::Bytes bytes(data, data + size);
    const auto value = quenvale::propertylist::decode(bytes);
    if (!value) return 0;
    // What was read can be written back and read again as the same value.
    if (const auto encoded = quenvale::propertylist::encodeBinary(*value)) {
        const auto again = quenvale::propertylist::decode(*encoded);
        if (!again || !same(*again, *value)) std::abort();
    }
    return 0;
}
