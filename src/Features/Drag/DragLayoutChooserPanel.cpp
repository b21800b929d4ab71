// Chooser panel model.
#include "Features/Drag/DragLayoutChooserPanel.hpp"

#include "Features/Drag/DragLayoutChooserGeometry.hpp"
#include "Platform/Platform.hpp"

namespace quenvale {

// Keeps the chooser strip's model and passes it to the host that draws it. present() stores items,
// hovered index and frame before calling the host, and hide() clears only the presented flag.
DragLayoutChooserPanel::DragLayoutChooserPanel(Host host) : host_(std::move(host)) {}

std::shared_ptr<DragLayoutChooserPanel> DragLayoutChooserPanel::shared() {
    return platform::sharedService<DragLayoutChooserPanel>(
        [] { return std::make_shared<DragLayoutChooserPanel>(); });
}

void DragLayoutChooserPanel::present(const std::vector<DragChooserItem>& items,
                                     std::optional<int> hoveredIndex, const platform::Screen& screen) {
    // Returns before the frame is computed, since no items would give a zero rectangle.
    if (items.empty()) {
        hide();
        return;
    }
    items_ = items;
    hoveredIndex_ = hoveredIndex;
    frame_ = DragLayoutChooserGeometry::panelFrame(static_cast<int>(items.size()), screen.frame);
    isPresented_ = true;
    if (host_.show) host_.show(items_, hoveredIndex_, frame_);
}

void DragLayoutChooserPanel::hide() {
    // Cleared first, so a host that reads isPresented() during its callback sees the new state.
    isPresented_ = false;
    if (host_.hide) host_.hide();
}

}  // namespace quenvale
