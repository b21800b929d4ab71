// Which screen an action is about: the screen of a window frame, of a point, of a window, and the
// target of a user command.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Accessibility.hpp"
#include "Platform/Geometry.hpp"
#include "Platform/Screens.hpp"

namespace quenvale {

class WindowManager;

// All rectangles and points are in screen coordinates; a screen's rectangle is its full frame.
class ActiveScreenResolver {
  public:
    ActiveScreenResolver(platform::Screens& screens, std::shared_ptr<WindowManager> windowManager);
    // The current platform's resolver.
    static ActiveScreenResolver& shared();

    // The screen overlapping the frame most (the earliest on a tie), else the screen holding the frame's
    // centre, else the screen whose centre is nearest; none without a frame or without screens.
    static std::optional<platform::Screen> screen(const std::optional<platform::Rect>& windowFrame,
                                                  const std::vector<platform::Screen>& screens);
    // The first screen holding the point by the pointer rule.
    static std::optional<platform::Screen> screen(platform::Point point,
                                                  const std::vector<platform::Screen>& screens);

    // The same over the screens attached now.
    std::optional<platform::Screen> screen(const std::optional<platform::Rect>& windowFrame) const;
    std::optional<platform::Screen> screen(platform::Point point) const;
    // The screen of the window's current frame; none when the frame cannot be read.
    std::optional<platform::Screen> screen(const platform::AXElement& window) const;
    // The screen of the frontmost window; none without one.
    std::optional<platform::Screen> focusedWindowScreen() const;
    // The frontmost window's screen, else the screen under the pointer, else the main screen, else the
    // first; none only without screens.
    std::optional<platform::Screen> interactionScreen(platform::Point mouseLocation) const;
    // The same, asking for the pointer only when no frontmost window gives the screen.
    std::optional<platform::Screen> interactionScreen(
        const std::function<platform::Point()>& mouseLocation) const;
    // What a user command acts on: the same order as interactionScreen.
    std::optional<platform::Screen> commandTargetScreen(platform::Point mouseLocation) const;
    // The same, asking for the pointer only when no frontmost window gives the screen (the pointer's
    // location costs the desktop a round trip).
    std::optional<platform::Screen> commandTargetScreen(
        const std::function<platform::Point()>& mouseLocation) const;

  private:
    platform::Screens& screens_;
    std::shared_ptr<WindowManager> windowManager_;
};

}  // namespace quenvale
