// Whether a window is where it was sent, judged one way for every path.
#include "Core/Layout/PlacementJudge.hpp"

#include <algorithm>

#include "Services/Accessibility/WindowManager.hpp"

namespace quenvale {

PlacementJudge::PlacementJudge(WindowManager& windowManager, LayoutEngine& layoutEngine)
    : windowManager_(windowManager), layoutEngine_(layoutEngine) {}

bool PlacementJudge::isAt(const AXElement& window, const Rect& frame, const Rect& target) const {
    // Sized to a minimum above the target, a window lies over what is beside it: it is not there.
    return canLieIn(window, target) && windowManager_.isAt(window, frame, target);
}

bool PlacementJudge::restsAt(const AXElement& window, const Rect& target) const {
    const auto frame = windowManager_.currentFrame(window);
    return frame && isAt(window, *frame, target) && !windowManager_.isFrameOnItsWay(window);
}

bool PlacementJudge::canLieIn(const AXElement& window, const Rect& target) const {
    return windowManager_.fitsWithin(window, target);
}

platform::Rect PlacementJudge::windowRect(const Zone& zone, const std::vector<Zone>& zones,
                                          const platform::Screen& screen) const {
    return layoutEngine_.snappedWindowRect(zone, zones, screen);
}

bool PlacementJudge::isInZone(const AXElement& window, const Rect& frame, const Zone& zone,
                              const std::vector<Zone>& zones, const platform::Screen& screen) const {
    const Rect target = windowRect(zone, zones, screen);
    if (!canLieIn(window, target)) return false;
    return isAt(window, frame, target) || windowManager_.isAt(window, frame, zone.rect);
}

PlacementJudge::Write PlacementJudge::judgeWrite(const AXElement& window, const std::vector<Rect>& targets,
                                                 const std::optional<Rect>& before) const {
    const auto frame = windowManager_.currentFrame(window);
    // A window that cannot lie within its target has not taken it, whatever its frame says.
    const bool fits = !targets.empty() && canLieIn(window, targets.front());
    // Unreadable: nothing tells it left.
    if (!frame) return fits ? Write::there : Write::wentBack;
    if (fits && std::any_of(targets.begin(), targets.end(),
                            [&](const Rect& target) { return windowManager_.isAt(window, *frame, target); }))
        return Write::there;
    // A window manager that has not answered yet (stopped, or busy) has not refused anything.
    if (windowManager_.isFrameUnanswered(window) || windowManager_.isAnimating(window))
        return Write::onItsWay;
    if ((before && windowManager_.isAt(window, *frame, *before)) || windowManager_.wasGivenUp(window) ||
        !fits)
        return Write::wentBack;
    return Write::elsewhere;
}

}  // namespace quenvale
