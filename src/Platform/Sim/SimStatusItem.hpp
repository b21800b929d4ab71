// A tray icon in memory for tests: records what the program shows and lets a test click it,
// pick a menu entry or close the popover as an outside click would.
#pragma once

#include <set>

#include "Platform/StatusItem.hpp"

namespace quenvale::platform::sim {

class SimStatusItem final : public StatusItem {
  public:
    // The icon's frame in screen coordinates and the visible frame of its screen; the defaults put
    // it into the menu bar of a 1440 x 900 screen.
    explicit SimStatusItem(Rect iconFrame = {1300, 875, 22, 25}, Rect visibleFrame = {0, 0, 1440, 875});

    bool isAvailable() const override { return available_; }
    void show() override;
    bool isShown() const override { return shown_; }
    bool setSymbol(const std::string& symbolName, const std::string& accessibilityDescription) override;
    void setTint(StatusItemTint tint) override { tint_ = tint; }
    void setToolTip(const std::string& toolTip) override { toolTip_ = toolTip; }
    void setClickHandler(std::function<void()> onClick) override { onClick_ = std::move(onClick); }
    void setMenu(std::vector<StatusMenuEntry> entries) override { menu_ = std::move(entries); }
    void showPopover(std::shared_ptr<HostedView> content, Size size) override;
    void setPopoverContent(std::shared_ptr<HostedView> content) override;
    void closePopover() override;
    bool isPopoverShown() const override { return popoverFrame_.has_value(); }
    void setPopoverClosedHandler(std::function<void()> onClosed) override { onClosed_ = std::move(onClosed); }
    std::optional<Rect> popoverFrame() const override { return popoverFrame_; }
    void setPopoverFrame(const Rect& frame) override;
    std::optional<Rect> anchorVisibleFrame() const override { return visibleFrame_; }

    // ---- Test controls
    void setAvailable(bool available) { available_ = available; }
    // Symbols this backend pretends not to have.
    void setMissingSymbols(std::set<std::string> names) { missingSymbols_ = std::move(names); }
    void setVisibleFrame(std::optional<Rect> frame) { visibleFrame_ = frame; }
    // A left click on the icon; false when no handler is set.
    bool click();
    // Picks the menu entry with that title; false when there is none or it is disabled or a separator.
    bool chooseMenuEntry(const std::string& title);
    // Closes the popover as a click outside it does, telling the closed handler.
    void clickOutsidePopover();

    // ---- What the program showed
    int showCount() const { return showCount_; }
    const std::string& symbolName() const { return symbolName_; }
    const std::string& accessibilityDescription() const { return accessibilityDescription_; }
    StatusItemTint tint() const { return tint_; }
    const std::string& toolTip() const { return toolTip_; }
    const std::vector<StatusMenuEntry>& menu() const { return menu_; }
    const std::shared_ptr<HostedView>& popoverContent() const { return content_; }
    Size popoverSize() const { return popoverSize_; }
    // Every view the popover hosted, in order, by name.
    const std::vector<std::string>& hostedViewNames() const { return hostedViewNames_; }

  private:
    Rect iconFrame_;
    std::optional<Rect> visibleFrame_;
    bool available_ = true;
    bool shown_ = false;
    int showCount_ = 0;
    std::set<std::string> missingSymbols_;
    std::string symbolName_;
    std::string accessibilityDescription_;
    StatusItemTint tint_ = StatusItemTint::none;
    std::string toolTip_;
    std::function<void()> onClick_;
    std::function<void()> onClosed_;
    std::vector<StatusMenuEntry> menu_;
    std::shared_ptr<HostedView> content_;
    Size popoverSize_;
    std::optional<Rect> popoverFrame_;
    std::vector<std::string> hostedViewNames_;
};

}  // namespace quenvale::platform::sim
