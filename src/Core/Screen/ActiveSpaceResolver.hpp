// The Space each display shows, read through the desktop's private Space service, and display UUIDs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Screens.hpp"
#include "Platform/Spaces.hpp"

namespace quenvale {

class ActiveSpaceResolver {
  public:
    static constexpr const char* fallbackSpaceID = "default";

    ActiveSpaceResolver(platform::Screens& screens, platform::SpaceService& spaces);
    // The current platform's resolver.
    static ActiveSpaceResolver& shared();

    // True when the Space service cannot be used; probed once, and logged once when missing.
    bool isPrivateSpaceAPIUnavailable();
    // The identifier of the Space the screen's display shows: its uuid, else its id64 or managed
    // number as text, else "default". Never empty. The answers are kept while the Space service's change
    // count stays the same, and asked again at every call when it has none.
    std::string activeSpaceID(const platform::Screen& screen);
    // The display's UUID text; none without a display number or UUID.
    std::optional<std::string> displayUUIDString(const platform::Screen& screen) const;

  private:
    platform::PropertyValue::Array managedDisplaySpaces();
    // The Space of every display the service lists, by display UUID.
    std::map<std::string, std::string> spacesByDisplay();

    platform::Screens& screens_;
    platform::SpaceService& spaces_;
    std::optional<bool> cachedPrivateSpaceAPIAvailable_;
    bool didLogPrivateSpaceAPIUnavailable_ = false;
    std::optional<uint64_t> spacesChangeCount_;
    std::map<std::string, std::string> spacesByDisplay_;
};

}  // namespace quenvale
