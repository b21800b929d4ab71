// The one drag role a refresh acts on when several roles' modifiers are held.
#pragma once

#include <optional>

#include "Features/Shortcuts/ShortcutManager.hpp"

namespace quenvale {

class DragWorkflowLatch {
  public:
    DragWorkflowLatch() = delete;
    // Swap before cut before merge before the plain reveal.
    static std::optional<ShortcutManager::DragModifierRole> role(bool isSwap, bool isCut, bool isMerge,
                                                                 bool isReveal) {
        using Role = ShortcutManager::DragModifierRole;
        if (isSwap) return Role::swap;
        if (isCut) return Role::cut;
        if (isMerge) return Role::merge;
        if (isReveal) return Role::revealHUD;
        return std::nullopt;
    }
};

}  // namespace quenvale
