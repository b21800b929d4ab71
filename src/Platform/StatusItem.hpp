// The program's icon in the desktop's tray, its click, its right-click menu and the popover it opens.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Geometry.hpp"
#include "Platform/Screens.hpp"

namespace quenvale::platform {

// Content a backend can put on screen. Views made with a toolkit derive from that toolkit's own
// subclass (the Qt backend's `QtHostedView`); a backend shows an empty panel for content it cannot render.
class HostedView {
  public:
    virtual ~HostedView() = default;
    // What logs and tests call this view.
    virtual std::string viewName() const = 0;
};

// One line of the right-click menu: an action, or a separator when `isSeparator`.
struct StatusMenuEntry {
    std::string title;
    bool isEnabled = true;
    bool isSeparator = false;
    std::function<void()> action;
};

enum class StatusItemTint { none, orange };

class StatusItem {
  public:
    // The symbol shown when the wanted one cannot be drawn.
    static constexpr const char* fallbackSymbolName = "rectangle.split.3x1.fill";

    virtual ~StatusItem() = default;

    // Whether the desktop offers a tray. Without one the icon stays invisible and the program keeps running.
    virtual bool isAvailable() const = 0;
    // Puts the icon into the tray; later calls do nothing.
    virtual void show() = 0;
    virtual bool isShown() const = 0;

    // The icon by symbol name with its accessibility description. False, with the icon unchanged,
    // when the backend has no image for that name.
    virtual bool setSymbol(const std::string& symbolName, const std::string& accessibilityDescription) = 0;
    virtual void setTint(StatusItemTint tint) = 0;
    virtual void setToolTip(const std::string& toolTip) = 0;
    // Runs on the main thread when the user clicks the icon.
    virtual void setClickHandler(std::function<void()> onClick) = 0;
    // The menu a right click opens; an empty list removes it.
    virtual void setMenu(std::vector<StatusMenuEntry> entries) = 0;

    // Opens the popover at the icon with `content` at `size` points; when it is open already, only
    // the content and size change.
    virtual void showPopover(std::shared_ptr<HostedView> content, Size size) = 0;
    // Replaces what the popover hosts, shown or not; the next showPopover may pass it again.
    virtual void setPopoverContent(std::shared_ptr<HostedView> content) = 0;
    virtual void closePopover() = 0;
    virtual bool isPopoverShown() const = 0;
    // Runs when the popover closed without closePopover (a click outside it).
    virtual void setPopoverClosedHandler(std::function<void()> onClosed) = 0;
    // The open popover's frame in screen coordinates; none while closed.
    virtual std::optional<Rect> popoverFrame() const = 0;
    virtual void setPopoverFrame(const Rect& frame) = 0;
    // The visible frame of the screen that holds the icon (or the pointer when the tray gives no
    // position), in screen coordinates; none without screens.
    virtual std::optional<Rect> anchorVisibleFrame() const = 0;
};

// Where a popover of `size` opens for an icon at `anchor` (screen coordinates, y up): centred on the
// icon, below it when the icon sits in the upper half of `visibleFrame`, above it otherwise, and kept
// inside `visibleFrame` (top-left aligned when it is larger).
Rect popoverFrameFor(const Rect& anchor, Size size, const Rect& visibleFrame);

// The visible frame a popover for an icon at `anchor` stays in: that of the screen holding the anchor's
// centre, else of the screen nearest to it; none without screens. The desktop's own visible frames leave
// out every panel (its strut or the work area), so a popover kept inside one never covers the panel that
// holds the icon, whichever edge the panel is on.
std::optional<Rect> popoverVisibleFrame(const Rect& anchor, const std::vector<Screen>& screens);

}  // namespace quenvale::platform
