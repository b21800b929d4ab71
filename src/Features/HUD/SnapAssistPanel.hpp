// The small panel that offers windows for the free zones of a screen: what the HUD controller calls of
// it. It displays and reports; the controller decides.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Models/WindowID.hpp"
#include "Platform/Screens.hpp"

namespace quenvale {

// A view boundary: the Qt panel and the headless one implement it.
class SnapAssistPanel {
  public:
    using Slot = LayoutTransactionOrchestrator::SnapAssistDisplaySlot;
    using SelectHandler = std::function<void(const std::string& zoneID, const WindowID& windowID)>;

    virtual ~SnapAssistPanel() = default;
    // Shows the offers (or the empty message) on the screen; with no slot the panel is ordered out.
    virtual void present(const std::vector<Slot>& slots, const std::optional<std::string>& emptyMessage,
                         const platform::Screen& screen, SelectHandler onSelect, SelectHandler onSelectDocked,
                         std::function<void()> onClose) = 0;
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;

    // The current platform's panel: the one installed by the view layer, else a headless panel.
    static std::shared_ptr<SnapAssistPanel> shared();
    // Makes `panel` the current platform's shared panel; only before the first shared() call counts.
    static void installShared(std::shared_ptr<SnapAssistPanel> panel);
};

// Keeps what was presented last, so that its handlers can be reached without a view.
class HeadlessSnapAssistPanel : public SnapAssistPanel {
  public:
    struct Presentation {
        std::vector<Slot> slots;
        std::optional<std::string> emptyMessage;
        platform::Screen screen;
        SelectHandler onSelect;
        SelectHandler onSelectDocked;
        std::function<void()> onClose;
    };

    void present(const std::vector<Slot>& slots, const std::optional<std::string>& emptyMessage,
                 const platform::Screen& screen, SelectHandler onSelect, SelectHandler onSelectDocked,
                 std::function<void()> onClose) override;
    void hide() override { visible_ = false; }
    bool isVisible() const override { return visible_; }
    const std::optional<Presentation>& lastPresentation() const { return last_; }

  private:
    bool visible_ = false;
    std::optional<Presentation> last_;
};

}  // namespace quenvale
