// The window server's list of on-screen windows, front to back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Geometry.hpp"

namespace quenvale::platform {

// One entry as the window server describes it; any field may be missing.
struct WindowListEntry {
    std::optional<int64_t> windowNumber;
    std::optional<int64_t> ownerPID;
    std::optional<int64_t> layer;
    // Top-left global coordinates, y down from the primary screen's top edge ("X", "Y", "Width", "Height").
    std::optional<Rect> bounds;
    std::optional<std::string> ownerName;
    std::optional<std::string> name;
    bool isOnscreen = true;
};

class WindowList {
public:
    virtual ~WindowList() = default;
    // Windows currently on screen, front to back; none when the server gives no list.
    virtual std::optional<std::vector<WindowListEntry>> onScreenWindows(bool excludeDesktopElements) = 0;
};

}  // namespace quenvale::platform
