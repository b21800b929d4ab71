// The application delegate: start-up, the Accessibility gate, the wiring of the window-managing services,
// screen, sleep and wake handling, health checks, automation events, the menu's actions and shutdown.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Core/Input/MouseBinding.hpp"
#include "Core/Layout/LayoutEngine.hpp"
#include "Features/MenuBar/MenuManager.hpp"
#include "Features/Shortcuts/ShortcutManager.hpp"
#include "Features/Shortcuts/ShortcutMonitor.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/Screens.hpp"
#include "Platform/Task.hpp"
#include "Platform/WaitingRequests.hpp"
#include "Services/IPC/AutomationBackend.hpp"
#include "Services/IPC/SocketServer.hpp"
#include "Services/Logging/RuntimeNotifications.hpp"
#include "Services/Persistence/IdentityMigrator.hpp"
#include "Services/Persistence/ScreenSessionStore.hpp"

namespace quenvale {

class AppObserver;
class StateManager;
struct ObservedWindowLifecycleEvent;

class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
    struct Token {};

  public:
    struct DefaultsKey {
        DefaultsKey() = delete;
        static constexpr const char* didShowOnboarding = "Quenvale.DidShowOnboarding";
    };

    enum class OnboardingMode { initial, revoked };

    static constexpr double permissionPollInterval = 5.0;
    static constexpr double screenParametersDebounce = 0.2;
    static constexpr double wakeDebounce = 1.0;
    static constexpr double wakeNoScreensDebounce = 0.3;
    static constexpr double duplicateScreenConfigurationWindow = 0.75;
    static constexpr int64_t maxEmptyScreenRetries = 5;
    static constexpr int64_t maxWakeStabilizationRetries = 12;
    static constexpr int64_t maxScreenParametersStabilizationRetries = 6;
    static constexpr double screenChangeHealthDelay = 1.2;
    static constexpr double wakeHealthDelay = 2.0;
    static constexpr size_t recentRuntimeTriggerLimit = 8;
    static constexpr size_t runtimeTriggerContextCount = 4;
    static constexpr double runtimeIncidentCooldown = 20;
    static constexpr double runtimeIncidentMemory = 600;
    static constexpr size_t runtimeIncidentKeyLimit = 256;
    static constexpr const char* accessibilitySettingsURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

    // The window-managing services the shell creates, seen through the operations it calls on them.
    // `instance` owns the service; releasing the record releases the service.
    struct DragMonitorLink {
        std::shared_ptr<void> instance;
        std::function<void()> start;
        std::function<void()> cancelActiveDrag;
        std::function<void()> handleObservedWindowMoved;
        std::function<void()> handleFocusedWindowChanged;
        std::function<void(const ObservedWindowLifecycleEvent&)> handleObservedWindowsChanged;
        std::function<void()> handleActiveSpaceChanged;
        std::function<void()> handleApplicationActivated;
        std::function<void()> invalidateAllCaches;
    };
    struct ShortcutMonitorLink {
        std::shared_ptr<void> instance;
        std::function<void()> start;
        std::function<void(LayoutEngine::Direction)> performSnap;
        std::function<void(ShortcutManager::GlobalAction)> performGlobalAction;
    };
    struct HUDControllerLink {
        std::shared_ptr<void> instance;
        std::function<void()> start;
        std::function<void()> hidePanels;
    };
    struct MouseActionRouterLink {
        std::shared_ptr<void> instance;
        std::function<void(MouseAction)> perform;
    };
    // The Accessibility onboarding window.
    struct OnboardingWindowLink {
        std::shared_ptr<void> instance;
        std::function<void(OnboardingMode)> update;
        std::function<bool()> isVisible;  // false when it has no window
        std::function<void()> present;
        std::function<void()> dismiss;
    };

    // What the shell calls outside itself. Every empty member gets the program's own, or a harmless
    // default where that service is not part of this program yet.
    struct Collaborators {
        // Menu bar. `configureMenu` adds the toolkit's parts (popover view, settings window) to the shared
        // menu manager that install() makes.
        std::function<void(MenuManager::Collaborators&)> configureMenu;
        std::function<void()> startMenu;
        std::function<void(bool isTrusted, bool wasRevoked)> updateAccessibilityStatus;
        std::function<void()> openSettings;
        std::function<void()> refreshAutoTilingForCurrentSpace;
        // What the menu's Quit ends (the program's main loop; the termination steps follow it) and what
        // brings the program's windows in front of other applications.
        std::function<void()> terminate;
        std::function<void()> activateApplication;
        std::function<std::shared_ptr<OnboardingWindowLink>(
            OnboardingMode mode, std::function<void()> onRetry, std::function<void()> onOpenSettings)>
            makeOnboardingWindow;

        // Window-managing services.
        std::function<std::shared_ptr<StateManager>()> makeStateManager;
        std::function<std::shared_ptr<DragMonitorLink>(const std::shared_ptr<StateManager>&)> makeDragMonitor;
        std::function<std::shared_ptr<ShortcutMonitorLink>(const std::shared_ptr<StateManager>&,
                                                           std::function<void()> cancelActiveDrag)>
            makeShortcutMonitor;
        // Points the default shortcut monitor's overlay entries at drawn panels (the views need the toolkit).
        std::function<void(ShortcutMonitor::Overlays&)> configureShortcutOverlays;
        std::function<std::shared_ptr<HUDControllerLink>(const std::shared_ptr<StateManager>&)>
            makeHUDController;
        std::function<std::shared_ptr<AppObserver>(
            std::function<void()> onObservedWindowMoved, std::function<void()> onFocusedWindowChanged,
            std::function<void(const ObservedWindowLifecycleEvent&)> onObservedWindowsChanged,
            std::function<void()> onActiveSpaceChanged, std::function<void()> onApplicationActivated)>
            makeAppObserver;
        std::function<std::shared_ptr<MouseActionRouterLink>(
            std::function<void(LayoutEngine::Direction)> performSnap,
            std::function<void(ShortcutManager::GlobalAction)> performGlobalAction)>
            makeMouseActionRouter;
        // The shared mouse event tap: its action handler and its stop.
        std::function<void(std::function<void(MouseAction)>)> setMouseActionHandler;
        std::function<void()> stopMouseEventTap;
        std::function<void()> activateMouseSettings;

        // Automation.
        std::function<std::shared_ptr<AutomationBackend>(const std::shared_ptr<StateManager>&)>
            makeAutomationBackend;
        SocketServer::Options socketServerOptions;
        // How a connection reaches the router; on the main queue when empty.
        std::function<SocketServer::Route(std::shared_ptr<CommandRouter>)> makeRoute;
        // Where requests on their way to the main queue are counted (the default route's), so that the
        // desktop's waits give way to them; none when empty.
        std::shared_ptr<platform::WaitingRequests> waitingRequests;

        // Termination.
        std::function<void()> flushShortcuts;
    };

    static std::shared_ptr<AppDelegate> create(Collaborators collaborators);
    // The current platform's delegate with the program's collaborators; made on first use, together
    // with the menu manager, whose actions reach it.
    static std::shared_ptr<AppDelegate> shared();
    // The same, with some collaborators given (the toolkit's windows); the first call decides.
    static std::shared_ptr<AppDelegate> install(Collaborators collaborators);
    // Sends the key monitor's feedback line and snap-assist entries to the shared HUD panels.
    static void connectHUDPanels(ShortcutMonitor::Overlays& overlays);

    AppDelegate(Token, Collaborators collaborators);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Before launch: the one-time move of the former product's settings and files.
    static std::optional<IdentityMigrator::Outcome> runPreLaunchMigration();
    static std::optional<IdentityMigrator::Outcome>& identityMigrationOutcome();

    // Application lifecycle.
    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    // Accessibility permission gate.
    void refreshAccessibilityState();
    void handlePermissionTimer() { refreshAccessibilityState(); }
    void presentOnboardingIfNeeded(bool force);
    void closeOnboardingWindowIfNeeded(bool resetPresentationFlag);

    // Manager wiring.
    void initializeAXManagers();
    // `editingEndReason` names why an open grid editor ends, in its log line.
    void teardownAXManagers(const std::string& editingEndReason);

    // Menu action targets.
    void showSettingsWindow(const std::any& sender = {});
    void openAccessibilitySettings(const std::any& sender = {});
    void applyLayoutPreset(const std::any& sender);
    void openLayoutEditor(const std::any& sender = {});
    void clearActiveScreenSessionMode(const std::any& sender = {});
    void lockActiveScreenPresetMode(const std::any& sender = {});
    // The action messages the menu sends without a target ("applyLayoutPreset:" with the preset's raw
    // value); false for a selector the delegate does not answer.
    bool performAction(const std::string& selector, const std::optional<std::string>& sender);
    void activateWorkspace(const WorkspaceID& workspace, const platform::Screen& screen);
    void renameWorkspace(const WorkspaceID& workspace, const std::string& name,
                         const platform::Screen& screen);
    void duplicateWorkspace(const WorkspaceID& workspace, const platform::Screen& screen);
    void addWorkspace(const platform::Screen& screen);
    void captureSnapGroup(const platform::Screen& screen);
    void restoreSnapGroup(const std::string& id, const platform::Screen& screen);
    void renameSnapGroup(const std::string& id, const std::string& name, const platform::Screen& screen);
    void removeSnapGroup(const std::string& id, const platform::Screen& screen);

    // Screen configuration (debounce in seconds; 0 handles on the next turn of the main queue).
    void requestScreenConfigurationRefresh(const std::string& trigger, double debounceSeconds);
    void handleScreenConfigurationChanged(const std::string& trigger, int64_t retryAttempt);
    static std::string screenConfigurationSignature(const std::vector<platform::Screen>& screens);
    double screenRecoveryDelay(int64_t retryAttempt) const;

    // Sleep and wake.
    void handleSystemWillSleep();
    void handleSystemDidWake();

    // Runtime triggers and health.
    void publishRuntimeTrigger(const std::string& trigger, const std::string& reason,
                               std::optional<int64_t> retryAttempt);
    void captureRuntimeHealthIncidentIfNeeded(const std::string& trigger);
    bool isAXManagerStateHealthy() const;
    std::vector<std::string> runtimeTriggerContextDetails() const;

    // Automation events.
    void publishFocusEvent();
    void publishWindowEvent(const ObservedWindowLifecycleEvent& event);
    // Names the screen the preset was applied to; without one, the command target screen.
    void publishPresetEvent(const std::optional<std::string>& presetRawValue,
                            const std::optional<std::string>& screenID = std::nullopt);
    void publishWorkspaceEvent();
    void publishAutoTilingEvent(const std::optional<std::string>& spaceID, bool enabled);

    // What tests and the menu read.
    bool observerStarted() const { return observerStarted_; }
    bool isPermissionPolling() const { return permissionTimer_.isValid(); }
    const std::shared_ptr<StateManager>& stateManager() const { return stateManager_; }
    bool hasDragMonitor() const { return dragMonitor_ != nullptr; }
    bool hasShortcutMonitor() const { return shortcutMonitor_ != nullptr; }
    bool hasHUDController() const { return hudController_ != nullptr; }
    bool hasAppObserver() const { return appObserver_ != nullptr; }
    bool hasMouseActionRouter() const { return mouseActionRouter_ != nullptr; }
    bool hasOnboardingWindow() const { return onboardingWindow_ != nullptr; }
    bool hasSocketServer() const { return socketServer_ != nullptr; }
    bool hasScreenParametersObserver() const { return screenParametersObserver_.has_value(); }
    const std::vector<RuntimeTriggerSnapshot>& recentRuntimeTriggers() const {
        return recentRuntimeTriggers_;
    }
    std::optional<int64_t> expectedWakeScreenCount() const { return expectedWakeScreenCount_; }
    double runtimeHealthIncidentSuppressedUntilUptime() const {
        return runtimeHealthIncidentSuppressedUntilUptime_;
    }

    // Test seams for the pieces a test cannot reach through the platform.
    void setHUDControllerForTesting(std::shared_ptr<HUDControllerLink> controller) {
        hudController_ = std::move(controller);
    }

  private:
    void forgetPendingScreenWork();
    void removeAtomicWriteLeftovers();
    // Writes the settings still held in memory, and waits for a write under way.
    void synchronizeSettings();
    platform::MainQueue& queue() const;
    platform::NotificationCenter* notifications() const;
    std::vector<platform::Screen> currentScreens() const;
    std::optional<platform::Screen> commandTargetScreen() const;
    bool isTrusted() const;
    bool requestPermissionPrompt() const;
    void refreshMenu();

    void installMenuManager();
    void schedulePermissionPollingIfNeeded();
    void stopPermissionPolling();

    void startAutomationServer(const std::shared_ptr<StateManager>& stateManager);
    void removeAutomationObservers();
    void publish(std::string event, JSONValue::Object payload, AutomationSubscription group);

    void installScreenParametersObserverIfNeeded();
    void removeScreenParametersObserver();
    void installPowerStateObserversIfNeeded();
    void removePowerStateObservers();
    void scheduleScreenConfigurationRetry(const std::string& trigger, int64_t retryAttempt);
    bool shouldDelayPotentiallyTransientScreenConfiguration(const std::string& trigger, size_t screenCount,
                                                            int64_t retryAttempt) const;
    void scheduleBootstrap();

    void suppressRuntimeHealthIncidents(double seconds, const std::string& reason);
    void scheduleDeferredRuntimeHealthCheck(const std::string& trigger, double delaySeconds);
    void emitRuntimeIncidentIfNeeded(const std::string& dedupeKey, const std::string& summary,
                                     std::vector<std::string> details);
    void pruneRuntimeIncidentDedupeIfNeeded();
    void logRestorationSummary(const std::string& trigger);

    Collaborators c_;

    platform::RepeatingTimer permissionTimer_;
    bool observerStarted_ = false;
    bool didEvaluateInitialAccessibilityState_ = false;
    std::shared_ptr<StateManager> stateManager_;
    std::shared_ptr<DragMonitorLink> dragMonitor_;
    std::shared_ptr<ShortcutMonitorLink> shortcutMonitor_;
    std::shared_ptr<HUDControllerLink> hudController_;
    std::shared_ptr<AppObserver> appObserver_;
    std::shared_ptr<OnboardingWindowLink> onboardingWindow_;
    std::optional<platform::NotificationCenter::Token> screenParametersObserver_;
    std::optional<platform::NotificationCenter::Token> willSleepObserver_;
    std::optional<platform::NotificationCenter::Token> didWakeObserver_;
    std::shared_ptr<SocketServer> socketServer_;
    std::shared_ptr<MouseActionRouterLink> mouseActionRouter_;
    std::vector<platform::NotificationCenter::Token> automationObservers_;
    platform::Task pendingScreenRecoveryTask_;
    platform::Task pendingScreenConfigurationTask_;
    platform::Task pendingDeferredRuntimeHealthTask_;
    std::set<std::string> pendingScreenConfigurationTriggers_;
    std::map<std::string, double> runtimeIncidentLastUptimeByKey_;
    std::vector<RuntimeTriggerSnapshot> recentRuntimeTriggers_;
    double runtimeHealthIncidentSuppressedUntilUptime_ = 0;
    std::optional<std::string> lastHandledScreenConfigurationSignature_;
    // The visible frames last handled, by screen name and number: panels change only these.
    std::map<std::string, platform::Rect> lastHandledVisibleFrames_;
    double lastHandledScreenConfigurationUptime_ = 0;
    size_t lastHandledScreenCount_ = 0;
    std::optional<int64_t> expectedWakeScreenCount_;
};

}  // namespace quenvale
