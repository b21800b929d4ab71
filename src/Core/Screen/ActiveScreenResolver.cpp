// Screen resolution for window frames, points, windows and user commands.
#include "Core/Screen/ActiveScreenResolver.hpp"

#include <limits>

#include "Core/Layout/LayoutEngine.hpp"
#include "Platform/Platform.hpp"
#include "Services/Accessibility/WindowManager.hpp"

namespace quenvale {

using platform::Point;
using platform::Rect;
using platform::Screen;

// Picks one screen for a rectangle, a point, a window or a user command. The static overloads
// decide from the list they are given, while the const ones fetch the list from screens_ on each
// call, so no screen data is cached here. A window is first turned into a frame by windowManager_
// and then takes the rectangle path. The Screens object is held by reference and must outlive the
// resolver, whereas the window manager is co-owned.
ActiveScreenResolver::ActiveScreenResolver(platform::Screens& screens,
                                           std::shared_ptr<WindowManager> windowManager)
    : screens_(screens), windowManager_(std::move(windowManager)) {}

ActiveScreenResolver& ActiveScreenResolver::shared() {
    return *platform::sharedService<ActiveScreenResolver>([] {
        auto windowManager = WindowManager::shared();
        return std::make_shared<ActiveScreenResolver>(*platform::current().screens, std::move(windowManager));
    });
}

std::optional<Screen> ActiveScreenResolver::screen(const std::optional<Rect>& windowFrame,
                                                   const std::vector<Screen>& screens) {
    if (!windowFrame || screens.empty()) return std::nullopt;
    const Screen* best = nullptr;
    double bestArea = 0;
    for (const auto& s : screens) {
        const double area = WindowManager::overlapArea(*windowFrame, s.frame);
        // The null test makes best point at the first screen even when nothing overlaps, which the
        // dereferences below depend on. With overlaps of 300, 500 and 500 the second screen wins,
        // because an equal area does not replace it.
        if (!best || area > bestArea) best = &s, bestArea = area;
    }
    if (bestArea > 0) return *best;
    // A frame of zero width or height can lie inside a screen and still overlap it by an area of
    // 0, so its centre is tried before any distance.
    if (auto containing = screen(windowFrame->center(), screens)) return containing;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& s : screens) {
        const double d = WindowManager::distanceBetween(*windowFrame, s.frame);
        // If no distance compares below infinity, best still holds the first screen from the
        // overlap loop.
        if (d < bestDistance) best = &s, bestDistance = d;
    }
    return *best;
}

std::optional<Screen> ActiveScreenResolver::screen(Point point, const std::vector<Screen>& screens) {
    return LayoutEngine::screen(point, screens);
}

std::optional<Screen> ActiveScreenResolver::screen(const std::optional<Rect>& windowFrame) const {
    return screen(windowFrame, screens_.screens());
}

std::optional<Screen> ActiveScreenResolver::screen(Point point) const {
    return screen(point, screens_.screens());
}

std::optional<Screen> ActiveScreenResolver::screen(const platform::AXElement& window) const {
    const auto frame = windowManager_->currentFrame(window);
    if (!frame) return std::nullopt;
    return screen(frame);
}

std::optional<Screen> ActiveScreenResolver::focusedWindowScreen() const {
    const auto window = windowManager_->getFrontmostWindow();
    if (!window) return std::nullopt;
    return screen(*window);
}

std::optional<Screen> ActiveScreenResolver::interactionScreen(Point mouseLocation) const {
    return interactionScreen([mouseLocation] { return mouseLocation; });
}

std::optional<Screen> ActiveScreenResolver::interactionScreen(
    const std::function<Point()>& mouseLocation) const {
    // A frontmost window whose frame cannot be read gives no screen either, so that case also
    // moves on to the pointer.
    if (auto s = focusedWindowScreen()) return s;
    // The callback must hold a callable: an empty std::function throws here, and only when the
    // window step has found nothing.
    if (auto s = screen(mouseLocation())) return s;
    if (auto s = screens_.mainScreen()) return s;
    const auto all = screens_.screens();
    if (!all.empty()) return all.front();
    return std::nullopt;
}

std::optional<Screen> ActiveScreenResolver::commandTargetScreen(Point mouseLocation) const {
    return commandTargetScreen([mouseLocation] { return mouseLocation; });
}

std::optional<Screen> ActiveScreenResolver::commandTargetScreen(
    const std::function<Point()>& mouseLocation) const {
    return interactionScreen(mouseLocation);
}

}  // namespace quenvale
