// Whether one more event subscriber may join.
#pragma once

#include <cstddef>

namespace quenvale {

struct SubscriberAdmission {
    static constexpr bool admit(size_t currentCount, size_t max) { return currentCount < max; }
};

}  // namespace quenvale
