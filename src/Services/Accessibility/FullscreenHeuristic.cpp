// Full-screen detection.
#include "Services/Accessibility/FullscreenHeuristic.hpp"

#include <cmath>

namespace quenvale {

bool FullscreenHeuristic::isFullscreen(std::optional<bool> axFullScreen, const platform::Rect& windowFrame,
                                       const platform::Rect& displayFrame, bool menuBarVisible,
                                       double tolerance) {
    if (axFullScreen) return *axFullScreen;
    // With the menu bar hidden, an ordinary maximised window covers the screen just the same.
    if (!menuBarVisible) return false;
    const platform::Rect w = windowFrame.integral();
    const platform::Rect d = displayFrame.integral();
    return std::fabs(w.minX() - d.minX()) <= tolerance && std::fabs(w.minY() - d.minY()) <= tolerance &&
           std::fabs(w.width() - d.width()) <= tolerance && std::fabs(w.height() - d.height()) <= tolerance;
}

}  // namespace quenvale
