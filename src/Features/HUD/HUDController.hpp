// Connects the interaction state to the overlays: renders every state on the snap HUD panel, owns the
// grid editor's pointer gestures, wires the panel's buttons to the state manager and refreshes snap
// assist after a preset was applied or a window snapped from the keyboard.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Core/Layout/SnapAssistPlanner.hpp"
#include "Core/State/StateManager.hpp"
#include "Features/HUD/HUDRenderBuilder.hpp"
#include "Features/HUD/SnapAssistPanel.hpp"
#include "Features/HUD/SnapHUDPanel.hpp"
#include "Platform/Events.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/NotificationCenter.hpp"

namespace quenvale {

class ActiveScreenResolver;
class AppLanguageStore;
class ShortcutManager;

namespace platform {
class Screens;
}

// Main thread only. Made with create(): everything it hands out holds it weakly and does nothing once it
// is gone (a monitor then passes its event on).
class HUDController : public std::enable_shared_from_this<HUDController> {
  public:
    using Screen = platform::Screen;
    using Slot = LayoutTransactionOrchestrator::SnapAssistDisplaySlot;

    static constexpr const char* logCategory = "HUD";
    // A Control-click splits vertically after this delay, so that a Control-right-click can replace it.
    static constexpr double verticalSplitDelay = 0.08;

    // What snap assist needs of the layout transactions and the screens.
    struct SnapAssistSource {
        // The screen a user command acts on; it asks for the pointer's location only when it needs it.
        std::function<std::optional<Screen>(const std::function<platform::Point()>& mouseLocation)>
            commandTargetScreen;
        std::function<std::vector<Slot>(const Screen&)> displaySlots;
        std::function<std::vector<Slot>(const Screen&)> emptyZoneDisplaySlots;
        std::function<std::optional<SnapAssistPlanner::EmptyReason>(const Screen&)> emptyReason;
        std::function<bool(const WindowID&, const std::string& zoneID, const Screen&)> assignWindow;
        // Completes with whether the minimised window was placed.
        std::function<void(const WindowID&, const std::string& zoneID, const Screen&,
                           std::function<void(bool)>)>
            placeDockedWindow;

        // Every entry calling the orchestrator and the resolver.
        static SnapAssistSource bound(std::shared_ptr<LayoutTransactionOrchestrator> orchestrator,
                                      ActiveScreenResolver& resolver);
    };

    // Null or empty entries take the current platform's services and shared instances.
    struct Dependencies {
        std::shared_ptr<StateManager> stateManager;
        std::shared_ptr<SnapHUDPanel> panel;
        std::shared_ptr<ShortcutManager> shortcutManager;
        std::shared_ptr<SnapAssistPanel> snapAssistPanel;
        // The shared orchestrator when null; snap assist is bound to it unless given.
        std::shared_ptr<LayoutTransactionOrchestrator> transactionOrchestrator;
        std::optional<SnapAssistSource> snapAssist;
        platform::MainQueue* mainQueue = nullptr;
        platform::NotificationCenter* notifications = nullptr;
        platform::EventMonitors* events = nullptr;
        platform::Screens* screens = nullptr;
        AppLanguageStore* languageStore = nullptr;
    };

    // With the shared shortcut manager; no panel means the shared snap HUD panel.
    static std::shared_ptr<HUDController> create(std::shared_ptr<StateManager> stateManager,
                                                 std::shared_ptr<SnapHUDPanel> panel = nullptr);
    static std::shared_ptr<HUDController> create(Dependencies dependencies);
    ~HUDController();
    HUDController(const HUDController&) = delete;
    HUDController& operator=(const HUDController&) = delete;

    // Installs the grid editor's six local monitors, once.
    void start();
    bool isStarted() const;
    // Takes the snap HUD and snap-assist panels off the screen at once, without waiting for a state: for
    // a shutdown of the managers, after which no state reaches the controller again.
    void hidePanels();

    const std::shared_ptr<SnapHUDPanel>& panel() const { return panel_; }
    const HUDRenderBuilder& renderBuilder() const { return renderBuilder_; }

  private:
    struct PrivateTag {};

  public:
    HUDController(PrivateTag, Dependencies dependencies);

  private:
    void configurePanelCallbacks();
    void bindState();
    void observePresetApplications();
    void render(const SnapState& state);
    void rerenderCurrentState();
    void refreshSnapAssist();
    platform::Point screenPoint(const platform::Event& event) const;
    void scheduleVerticalSplit(const std::string& zoneID);
    void cancelPendingVerticalSplit();
    bool isEnglish() const;

    // Each returns whether the event is consumed.
    bool handleLeftMouseEvent(const platform::Event& event);
    bool handleRightMouseEvent(const platform::Event& event);
    void handleMouseMoved(const platform::Event& event);
    void handleFlagsChanged(const platform::Event& event);
    bool handleLeftMouseDragged(const platform::Event& event);
    bool handleLeftMouseUp(const platform::Event& event);

    // A local monitor for `type` whose handler reaches this controller weakly.
    platform::EventMonitors::Token addMonitor(
        platform::EventType type, std::function<bool(HUDController&, const platform::Event&)> handler);

    std::shared_ptr<StateManager> stateManager_;
    std::shared_ptr<SnapHUDPanel> panel_;
    std::shared_ptr<ShortcutManager> shortcutManager_;
    HUDRenderBuilder renderBuilder_;
    std::shared_ptr<LayoutTransactionOrchestrator> transactionOrchestrator_;
    std::shared_ptr<SnapAssistPanel> snapAssistPanel_;
    SnapAssistSource snapAssist_;
    platform::MainQueue& mainQueue_;
    platform::NotificationCenter& notifications_;
    platform::EventMonitors& events_;
    platform::Screens& screens_;
    AppLanguageStore& languageStore_;

    std::optional<StateManager::Subscription> stateSubscription_;
    std::optional<platform::EventMonitors::Token> localLeftMouseMonitor_;
    std::optional<platform::EventMonitors::Token> localRightMouseMonitor_;
    std::optional<platform::EventMonitors::Token> localMouseMovedMonitor_;
    std::optional<platform::EventMonitors::Token> localFlagsChangedMonitor_;
    std::optional<platform::EventMonitors::Token> localLeftMouseDraggedMonitor_;
    std::optional<platform::EventMonitors::Token> localLeftMouseUpMonitor_;
    platform::WorkItem pendingVerticalSplitWorkItem_;
    std::optional<platform::NotificationCenter::Token> presetAppliedObserver_;
    std::optional<platform::NotificationCenter::Token> snappedObserver_;
};

}  // namespace quenvale
