// Whether a window is in full-screen mode, from its own flag or from how it covers its screen.
#pragma once

#include <optional>

#include "Platform/Geometry.hpp"

namespace quenvale {

struct FullscreenHeuristic {
    // The window's own flag decides when it has one. Otherwise a window counts as full screen when the
    // menu bar is visible on its screen (so a covering window hides it) and the window frame matches the
    // screen frame within `tolerance` points, both rounded outward.
    static bool isFullscreen(std::optional<bool> axFullScreen, const platform::Rect& windowFrame,
                             const platform::Rect& displayFrame, bool menuBarVisible, double tolerance);
};

}  // namespace quenvale
