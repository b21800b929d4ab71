// The preset picker's floating panel: centred on a screen's visible frame, at least 480 by 380 points and
// growing with its content, closed by a click in another application.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Features/HUD/Views/PresetPickerHUDView.hpp"
#include "Platform/ChangeSignal.hpp"
#include "Platform/Events.hpp"
#include "Platform/Screens.hpp"

class QFrame;
class QWidget;
class QSizeF;

namespace quenvale::platform {
class Compositing;
class MainQueue;
}  // namespace quenvale::platform

namespace quenvale::hud_views {

class OverlayShape;

class PresetPickerHUDPanel : public std::enable_shared_from_this<PresetPickerHUDPanel> {
  public:
    using LayoutPreset = LayoutEngine::LayoutPreset;
    using GroupSummary = LayoutTransactionOrchestrator::SnapGroupSummary;

    struct Request {
        platform::Screen screen;
        std::optional<LayoutPreset> activePreset;
        std::function<std::vector<GroupSummary>()> snapGroupsProvider;
        std::function<void(LayoutPreset)> onSelect;
        std::function<void(const std::string&)> onSelectGroup;
        std::function<void(const std::string&, const std::string&)> onRenameGroup;
        std::function<void(const std::string&)> onRemoveGroup;
    };

    struct Collaborators {
        PresetPickerHUDView::Collaborators view;
        // The automatic-layout state of the screen's current Space, and switching it.
        std::function<bool(const platform::Screen&)> isAutoLayoutOn;
        std::function<void(bool, const platform::Screen&)> setAutoLayoutOn;
        platform::EventMonitors* events = nullptr;
        platform::MainQueue* mainQueue = nullptr;
        // Null: the desktop composites, and the rounded corners show what lies behind them.
        platform::Compositing* compositing = nullptr;
        // The shared stores, the layout storage, the toast, the orchestrator, the menu bar and the
        // desktop's compositing.
        static Collaborators current();
    };

    explicit PresetPickerHUDPanel(Collaborators collaborators);
    ~PresetPickerHUDPanel();
    static std::shared_ptr<PresetPickerHUDPanel> shared();

    void show(Request request);
    void hide();
    bool isVisible() const;
    // Emitted after the panel was shown or hidden.
    platform::ChangeSignal& visibilityChanged() { return visibilityChanged_; }

    // The panel never gets smaller than 480 by 380.
    static QSizeF appliedSize(const QSizeF& fitting);
    // Centred on the visible frame, unrounded and unclamped (screen coordinates, y up).
    static platform::Point centeredOrigin(platform::Size panelSize, const platform::Rect& visibleFrame);

    QWidget* window() const;
    PresetPickerHUDView* view() const { return view_; }
    // The panel's frame in screen coordinates (y up).
    const platform::Rect& frame() const { return frame_; }
    // Without a compositing manager the panel is cut to its rounded rectangle.
    bool isShaped() const;

  private:
    void rebuildRootView(const platform::Screen& screen);
    void applyFittingContentSize();
    void centerOnScreen(const platform::Screen& screen);
    void refreshGroupsInPlace();
    void stopOutsideClickMonitor();

    Collaborators collaborators_;
    std::unique_ptr<QWidget> window_;
    QFrame* background_ = nullptr;
    PresetPickerHUDView* view_ = nullptr;
    std::optional<Request> request_;
    platform::Rect frame_;
    std::optional<platform::ChangeSignal::Token> storeToken_;
    std::optional<platform::EventMonitors::Token> outsideClickMonitor_;
    platform::ChangeSignal visibilityChanged_;
    std::unique_ptr<OverlayShape> shape_;
};

}  // namespace quenvale::hud_views
