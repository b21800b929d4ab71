// The snap assist panel made on first use.
#include "Features/HUD/DeferredSnapAssistPanel.hpp"

#include <utility>

#include "Platform/Platform.hpp"

namespace quenvale {

// Passes snap assist calls on to a panel built by the factory at the first present() the desktop
// can answer. Hiding or asking for visibility beforehand builds nothing.
DeferredSnapAssistPanel::DeferredSnapAssistPanel(Factory make) : make_(std::move(make)) {}

void DeferredSnapAssistPanel::present(const std::vector<Slot>& slots,
                                      const std::optional<std::string>& emptyMessage,
                                      const platform::Screen& screen, SelectHandler onSelect,
                                      SelectHandler onSelectDocked, std::function<void()> onClose) {
    // Returning here drops the handlers uncalled and leaves an existing panel as it is.
    if (!platform::desktopAnswersNow()) return;
    // The factory's panel is kept, so later presentations reuse it.
    if (!panel_) panel_ = make_();
    panel_->present(slots, emptyMessage, screen, std::move(onSelect), std::move(onSelectDocked),
                    std::move(onClose));
}

void DeferredSnapAssistPanel::hide() {
    if (panel_) panel_->hide();
}

bool DeferredSnapAssistPanel::isVisible() const {
    return panel_ && panel_->isVisible();
}

}  // namespace quenvale
