// A snap assist panel whose drawn panel is made the first time it presents offers. While the desktop's
// display server does not answer, it presents nothing: the toolkit would wait for the server.
#pragma once

#include <functional>
#include <memory>

#include "Features/HUD/SnapAssistPanel.hpp"

namespace quenvale {

class DeferredSnapAssistPanel final : public SnapAssistPanel {
  public:
    using Factory = std::function<std::unique_ptr<SnapAssistPanel>()>;
    explicit DeferredSnapAssistPanel(Factory make);

    void present(const std::vector<Slot>& slots, const std::optional<std::string>& emptyMessage,
                 const platform::Screen& screen, SelectHandler onSelect, SelectHandler onSelectDocked,
                 std::function<void()> onClose) override;
    void hide() override;
    bool isVisible() const override;

    // The drawn panel, or null while nothing was presented.
    SnapAssistPanel* made() const { return panel_.get(); }

  private:
    Factory make_;
    std::unique_ptr<SnapAssistPanel> panel_;
};

}  // namespace quenvale
