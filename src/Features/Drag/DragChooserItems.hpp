// The tiles of the top-edge chooser: the presets in the store's order, then the screen's snap groups,
// as many as the screen's width takes.
#pragma once

#include <vector>

#include "Features/Drag/DragChooserItem.hpp"

namespace quenvale {

class DragChooserItems {
  public:
    DragChooserItems() = delete;

    // Presets take precedence over snap groups when the limit cuts the list.
    static std::vector<DragChooserItem> build(
        const std::vector<LayoutEngine::LayoutPreset>& presets,
        const std::vector<LayoutTransactionOrchestrator::SnapGroupSummary>& groups, int maxCount);
    // The largest number of tiles whose strip fits the width, at least one.
    static int maxCount(double screenWidth);
};

}  // namespace quenvale
