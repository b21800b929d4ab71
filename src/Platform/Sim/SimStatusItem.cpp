// The simulated tray icon.
#include "Platform/Sim/SimStatusItem.hpp"

namespace quenvale::platform::sim {

// Keeps the tray icon's state in memory; the popover counts as open exactly while `popoverFrame_`
// holds a value. Closing clears that frame but keeps `content_`, and only `clickOutsidePopover`
// runs the closed handler.
SimStatusItem::SimStatusItem(Rect iconFrame, Rect visibleFrame)
    : iconFrame_(iconFrame), visibleFrame_(visibleFrame) {}

void SimStatusItem::show() {
    if (shown_) return;
    shown_ = true;
    ++showCount_;
}

bool SimStatusItem::setSymbol(const std::string& symbolName, const std::string& accessibilityDescription) {
    // Checked before any assignment, so a refused symbol leaves the previous name and description
    // in place.
    if (missingSymbols_.count(symbolName)) return false;
    symbolName_ = symbolName;
    accessibilityDescription_ = accessibilityDescription;
    return true;
}

void SimStatusItem::showPopover(std::shared_ptr<HostedView> content, Size size) {
    setPopoverContent(std::move(content));
    popoverSize_ = size;
    // An open popover keeps its origin, even one moved by `setPopoverFrame`; the new size is not
    // clamped again.
    if (popoverFrame_) {
        popoverFrame_->size = size;
        return;
    }
    // Without a screen nothing keeps it in: it hangs centred below the icon.
    popoverFrame_ = visibleFrame_ ? popoverFrameFor(iconFrame_, size, *visibleFrame_)
                                  : Rect(iconFrame_.midX() - size.width / 2, iconFrame_.minY() - size.height,
                                         size.width, size.height);
}

void SimStatusItem::setPopoverContent(std::shared_ptr<HostedView> content) {
    // The name is read before the move empties `content`; null content is recorded as an empty
    // name.
    hostedViewNames_.push_back(content ? content->viewName() : std::string());
    content_ = std::move(content);
}

void SimStatusItem::closePopover() {
    popoverFrame_.reset();
}

void SimStatusItem::setPopoverFrame(const Rect& frame) {
    // Ignored while closed, since storing a frame would open the popover.
    if (popoverFrame_) popoverFrame_ = frame;
}

bool SimStatusItem::click() {
    if (!onClick_) return false;
    auto onClick = onClick_;  // the handler may replace itself
    onClick();
    return true;
}

bool SimStatusItem::chooseMenuEntry(const std::string& title) {
    for (const auto& entry : menu_) {
        if (entry.isSeparator || entry.title != title) continue;
        // The first entry with the title decides, even if a later duplicate is enabled.
        if (!entry.isEnabled || !entry.action) return false;
        auto action = entry.action;  // the action may replace the menu
        action();
        return true;
    }
    return false;
}

void SimStatusItem::clickOutsidePopover() {
    if (!popoverFrame_) return;
    // Cleared first, so the handler sees a closed popover and may reopen it.
    popoverFrame_.reset();
    if (onClosed_) {
        auto onClosed = onClosed_;
        onClosed();
    }
}

}  // namespace quenvale::platform::sim
