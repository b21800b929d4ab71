// Chooser item list and its width limit.
#include "Features/Drag/DragChooserItems.hpp"

#include <algorithm>
#include <cmath>

#include "Features/Drag/DragLayoutChooserGeometry.hpp"

namespace quenvale {

// Joins presets and snap groups into one list of tiles, cut to a limit such as the one maxCount()
// derives from a screen's width.
std::vector<DragChooserItem> DragChooserItems::build(
    const std::vector<LayoutEngine::LayoutPreset>& presets,
    const std::vector<LayoutTransactionOrchestrator::SnapGroupSummary>& groups, int maxCount) {
    std::vector<DragChooserItem> items;
    for (const auto preset : presets) items.push_back(DragChooserItem::preset(preset));
    for (const auto& group : groups)
        items.push_back(DragChooserItem::group(group.id, group.name, group.previewZones));
    // A negative limit leaves the list whole, and zero empties it.
    if (maxCount >= 0 && static_cast<size_t>(maxCount) < items.size())
        items.erase(items.begin() + maxCount, items.end());
    return items;
}

int DragChooserItems::maxCount(double screenWidth) {
    using G = DragLayoutChooserGeometry;
    // The last tile has no spacing after it, so one spacing is added back: a width of 1000 gives
    // 994 / 92 = 10.8, hence 10 tiles.
    const double fitting =
        std::floor((screenWidth - 2 * G::padding + G::spacing) / (G::tileWidth + G::spacing));
    return std::max(1, static_cast<int>(fitting));
}

}  // namespace quenvale
