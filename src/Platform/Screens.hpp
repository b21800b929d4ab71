// Screens: their frames, the pointer, and display identities.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Geometry.hpp"

namespace quenvale::platform {

// One screen as the desktop reports it. Frames are in screen coordinates: origin at the bottom
// left of the primary screen, y up.
struct Screen {
    std::optional<uint32_t> screenNumber{};  // the display's number; absent when the desktop gives none
    std::string localizedName{};
    Rect frame{};
    Rect visibleFrame{};  // the frame less menu bar and docks
    double backingScaleFactor = 1;

    friend bool operator==(const Screen&, const Screen&) = default;
};

class Screens {
public:
    // Posted on the application's notification centre when screens are added, removed or change.
    static constexpr const char* didChangeScreenParametersNotification = "NSApplicationDidChangeScreenParametersNotification";

    virtual ~Screens() = default;
    // Primary first.
    virtual std::vector<Screen> screens() const = 0;
    // The screen holding the focused window, else the primary; none without screens.
    virtual std::optional<Screen> mainScreen() const = 0;
    // In screen coordinates.
    virtual Point mouseLocation() const = 0;
    // Bit 0 left, bit 1 right, bit 2 and up the other buttons.
    virtual uint32_t pressedMouseButtons() const = 0;
    // The display's UUID in upper-case text form, or none when it has none.
    virtual std::optional<std::string> displayUUID(uint32_t screenNumber) const = 0;
};

}  // namespace quenvale::platform
