// Turns a mouse action into the keyboard dispatcher's snap or global action.
#pragma once

#include <functional>
#include <memory>

#include "Core/Input/MouseBinding.hpp"
#include "Core/Layout/LayoutEngine.hpp"
#include "Features/Shortcuts/ShortcutManager.hpp"

namespace quenvale {

// Main thread only.
class MouseActionRouter {
  public:
    using PerformSnap = std::function<void(LayoutEngine::Direction)>;
    using PerformGlobalAction = std::function<void(ShortcutManager::GlobalAction)>;

    MouseActionRouter(PerformSnap performSnap, PerformGlobalAction performGlobalAction);

    void perform(MouseAction action) const;

    // What the action becomes: a snap direction, or else a global action.
    static std::optional<LayoutEngine::Direction> snapDirection(MouseAction action);
    static std::optional<ShortcutManager::GlobalAction> globalAction(MouseAction action);

    // A tap handler that reaches the router while it lives and does nothing afterwards.
    static std::function<void(MouseAction)> weakHandler(const std::shared_ptr<MouseActionRouter>& router);

  private:
    PerformSnap performSnap_;
    PerformGlobalAction performGlobalAction_;
};

}  // namespace quenvale
