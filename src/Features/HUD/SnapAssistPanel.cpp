// The current platform's one snap assist panel, and the headless one.
#include "Features/HUD/SnapAssistPanel.hpp"

#include <utility>

#include "Platform/Platform.hpp"

namespace quenvale {

std::shared_ptr<SnapAssistPanel> SnapAssistPanel::shared() {
    return platform::sharedService<SnapAssistPanel>([] {
        return std::static_pointer_cast<SnapAssistPanel>(std::make_shared<HeadlessSnapAssistPanel>());
    });
}

void SnapAssistPanel::installShared(std::shared_ptr<SnapAssistPanel> panel) {
    platform::sharedService<SnapAssistPanel>([&] { return std::move(panel); });
}

void HeadlessSnapAssistPanel::present(const std::vector<Slot>& slots,
                                      const std::optional<std::string>& emptyMessage,
                                      const platform::Screen& screen, SelectHandler onSelect,
                                      SelectHandler onSelectDocked, std::function<void()> onClose) {
    // Like the drawn panel: no slot orders it out and keeps the previous content.
    if (slots.empty()) {
        visible_ = false;
        return;
    }
    last_ = Presentation{
        slots, emptyMessage, screen, std::move(onSelect), std::move(onSelectDocked), std::move(onClose)};
    visible_ = true;
}

}  // namespace quenvale
