// The desktop's private Space service: the Spaces each display shows.
#pragma once

#include <cstdint>
#include <optional>

#include "Platform/PropertyValue.hpp"

namespace quenvale::platform {

// Shaped like the private interface it stands for: availability is a library probe, and the
// answer is an untyped array of dictionaries ("Display Identifier", "Current Space" with
// "uuid", "id64" or "ManagedSpaceID") whose entries may be missing or of unexpected types.
class SpaceService {
  public:
    virtual ~SpaceService() = default;
    // Whether the library and its functions can be loaded.
    virtual bool isAvailable() = 0;
    // The managed display spaces, or none when the call returns nothing.
    virtual std::optional<PropertyValue> copyManagedDisplaySpaces() = 0;
    // A number that differs from the last one whenever the answer above may have changed (a desktop
    // switch, a monitor change), so callers may keep that answer while it stays the same; none when the
    // service cannot tell, and then every caller asks again.
    virtual std::optional<uint64_t> spacesChangeCount() { return std::nullopt; }
};

}  // namespace quenvale::platform
