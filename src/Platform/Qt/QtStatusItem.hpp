// The status item on a Linux desktop: a QSystemTrayIcon with a drawn symbol and a popup panel as popover.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QIcon>

#include "Platform/Screens.hpp"
#include "Platform/StatusItem.hpp"

class QFrame;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace quenvale::platform::qt {

class QtStatusItem final : public StatusItem {
  public:
    // The colour of the orange tint.
    static QColor orangeTint() { return QColor(255, 149, 0); }

    // The popover keeps this much of its screen's visible frame free above and below it.
    static constexpr int popoverVerticalMargin = 12;

    // Needs the QApplication. Without a tray (bare X servers, some desktops, the offscreen platform)
    // everything works except that the icon is not seen. `isCompositing` tells whether the desktop
    // composites windows: the popover then has see-through rounded corners, else square ones. `screens`
    // gives the desktop's screens, whose visible frames leave out the panels; without it Qt's are used,
    // which on several monitors include them.
    explicit QtStatusItem(std::function<bool()> isCompositing = {},
                          std::function<std::vector<Screen>()> screens = {});
    ~QtStatusItem() override;
    QtStatusItem(const QtStatusItem&) = delete;
    QtStatusItem& operator=(const QtStatusItem&) = delete;

    bool isAvailable() const override;
    void show() override;
    bool isShown() const override { return shown_; }
    bool setSymbol(const std::string& symbolName, const std::string& accessibilityDescription) override;
    void setTint(StatusItemTint tint) override;
    void setToolTip(const std::string& toolTip) override;
    void setClickHandler(std::function<void()> onClick) override { onClick_ = std::move(onClick); }
    void setMenu(std::vector<StatusMenuEntry> entries) override;
    // The popover is `size.width` wide and as tall as its content asks (`size.height` when it asks
    // nothing), at most the visible frame's height beside the icon less the margin; content taller than
    // that scrolls.
    void showPopover(std::shared_ptr<HostedView> content, Size size) override;
    void setPopoverContent(std::shared_ptr<HostedView> content) override;
    void closePopover() override;
    bool isPopoverShown() const override;
    void setPopoverClosedHandler(std::function<void()> onClosed) override { onClosed_ = std::move(onClosed); }
    std::optional<Rect> popoverFrame() const override;
    void setPopoverFrame(const Rect& frame) override;
    std::optional<Rect> anchorVisibleFrame() const override;

    // The icon as last drawn (null before the first symbol).
    QIcon icon() const { return icon_; }
    // The popover panel; null before the popover first opened.
    QWidget* popoverWidget() const;
    QSystemTrayIcon& trayIcon() const { return *tray_; }
    // The right-click menu; null without entries.
    QMenu* contextMenu() const { return menu_.get(); }
    // The symbols this backend can draw, at `pixels` square in `color`; a null pixmap for other names.
    static QPixmap drawSymbol(const std::string& symbolName, const QColor& color, int pixels);

  private:
    class HideWatcher;
    class IconRepainter;
    void ensurePopover();
    void installContent();
    void restoreScrollPosition(int scrolled);
    // The popover's size for `requested` and its current content.
    QSize fittedPopoverSize(Size requested) const;
    // Follows a change of the content's height while shown, keeping the edge next to the icon.
    void refitPopover();
    void redrawIcon();
    QIcon drawIcon() const;
    std::optional<Rect> anchorFrame() const;
    void popoverHidden();

    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QFrame> popover_;
    std::unique_ptr<HideWatcher> hideWatcher_;
    std::unique_ptr<IconRepainter> iconRepainter_;
    QWidget* contentWidget_ = nullptr;  // a child of the popover
    std::shared_ptr<HostedView> content_;
    bool contentInstalled_ = false;  // the popover shows content_
    std::vector<StatusMenuEntry> entries_;
    std::function<void()> onClick_;
    std::function<void()> onClosed_;
    std::string symbolName_;
    StatusItemTint tint_ = StatusItemTint::none;
    QIcon icon_;
    // Each symbol in each tint is drawn once: preset changes go through the same few again and again.
    std::map<std::pair<std::string, StatusItemTint>, QIcon> drawnIcons_;
    std::function<bool()> isCompositing_;
    std::function<std::vector<Screen>()> screens_;
    Size requestedSize_{0, 0};
    bool shown_ = false;
    bool closing_ = false;
};

}  // namespace quenvale::platform::qt
