// Whether a modifier change brings back a drag preview the user cancelled with Escape.
#pragma once

#include <cstdint>

namespace quenvale {

class DragPreviewResume {
  public:
    DragPreviewResume() = delete;
    // A role's modifiers held, and flags other than those held at the cancel (all bits compared).
    static bool shouldResume(bool isCancelled, uint64_t newFlags, uint64_t suppressedFlags,
                             bool isWorkflowModifierActive) {
        return isCancelled && isWorkflowModifierActive && newFlags != suppressedFlags;
    }
};

}  // namespace quenvale
