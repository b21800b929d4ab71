// The mouse action router.
#include "Services/Input/MouseActionRouter.hpp"

#include <utility>

namespace quenvale {

// Turns a mouse action into a call on one of two callbacks taken here, either of which may be
// empty. An action is looked up first as a snap direction, then as a global action, and one found
// in neither table is ignored.
MouseActionRouter::MouseActionRouter(PerformSnap performSnap, PerformGlobalAction performGlobalAction)
    : performSnap_(std::move(performSnap)), performGlobalAction_(std::move(performGlobalAction)) {}

std::optional<LayoutEngine::Direction> MouseActionRouter::snapDirection(MouseAction action) {
    using Direction = LayoutEngine::Direction;
    switch (action) {
        case MouseAction::center:
            return Direction::center;
        case MouseAction::snapLeft:
            return Direction::left;
        case MouseAction::snapRight:
            return Direction::right;
        case MouseAction::snapTop:
            return Direction::top;
        case MouseAction::snapBottom:
            return Direction::bottom;
        // No value means "not a snap", which sends perform() on to globalAction().
        default:
            return std::nullopt;
    }
}

std::optional<ShortcutManager::GlobalAction> MouseActionRouter::globalAction(MouseAction action) {
    using GlobalAction = ShortcutManager::GlobalAction;
    switch (action) {
        case MouseAction::cyclePresetForward:
            return GlobalAction::cyclePresetForward;
        case MouseAction::cyclePresetBackward:
            return GlobalAction::cyclePresetBackward;
        case MouseAction::openLayoutPicker:
            return GlobalAction::openLayoutPicker;
        case MouseAction::toggleFloat:
            return GlobalAction::toggleFloat;
        default:
            return std::nullopt;
    }
}

void MouseActionRouter::perform(MouseAction action) const {
    // For example, toggleFloat has no direction, so it reaches performGlobalAction_, while
    // snapLeft stops here with Direction::left even when performSnap_ is empty.
    if (const auto direction = snapDirection(action)) {
        // Calling an empty std::function would throw, hence the check.
        if (performSnap_) performSnap_(*direction);
    } else if (const auto global = globalAction(action)) {
        if (performGlobalAction_) performGlobalAction_(*global);
    }
}

std::function<void(MouseAction)> MouseActionRouter::weakHandler(
    const std::shared_ptr<MouseActionRouter>& router) {
    // The handler holds no ownership, so it can outlive the router and then does nothing; lock()
    // keeps the router alive during a call.
    std::weak_ptr<MouseActionRouter> weak = router;
    return [weak](MouseAction action) {
        if (auto strong = weak.lock()) strong->perform(action);
    };
}

}  // namespace quenvale
