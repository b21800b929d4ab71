// The desktop's private Space service: the Spaces each display shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// Where one virtual desktop spans every display (X11), each display shows a Space of its own on it,
// named "<desktop>@<display UUID>": stable across runs for the same display, as the display's UUID is.
std::string perDisplaySpaceIdentifier(const std::string& desktop, const std::string& displayUUID);
// The identity such a Space had when the desktop was one Space for every display ("<desktop>"); none
// for any other identity.
std::optional<std::string> desktopWideSpaceIdentifier(const std::string& spaceID);

}  // namespace quenvale::platform
