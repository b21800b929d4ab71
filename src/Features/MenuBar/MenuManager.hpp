// The program's presence in the tray: the status item and its symbol, the popover with the menu, the
// settings window and the one menu bar settings store.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Features/MenuBar/MenuBarViewModel.hpp"
#include "Platform/Events.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/StatusItem.hpp"

namespace quenvale {

class AppLanguageStore;
class BlacklistManager;
class MenuBarSettingsStore;
class PresetStore;

// Main thread only. Every deferred step and every observer holds the manager weakly.
class MenuManager : public std::enable_shared_from_this<MenuManager> {
  public:
    using AccessibilityStatus = MenuBarAccessibilityStatus;
    using Zone = LayoutEngine::Zone;
    using LayoutPreset = LayoutEngine::LayoutPreset;
    using WorkspaceSummary = LayoutTransactionOrchestrator::WorkspaceSummary;
    using SnapGroupSummary = LayoutTransactionOrchestrator::SnapGroupSummary;
    using PreviewZone = LayoutTransactionOrchestrator::PreviewZone;

    static constexpr const char* logCategory = "MenuManager";
    static constexpr const char* autoTilingLogCategory = "MenuBarManager";
    static constexpr const char* accessibilityDescription = "Quenvale";
    static constexpr platform::Size popoverSize{380, 580};
    // The popover window stays this far inside the visible frame, checked at once and again later.
    static constexpr double popoverTopInset = 6;
    static constexpr double popoverSideInset = 4;
    static constexpr double popoverRecheckDelay = 0.05;

    // The workspace and snap-group operations of the application delegate, on a screen.
    struct ApplicationDelegate {
        std::function<void(const WorkspaceID&, const platform::Screen&)> activateWorkspace;
        std::function<void(const WorkspaceID&, const std::string& name, const platform::Screen&)>
            renameWorkspace;
        std::function<void(const WorkspaceID&, const platform::Screen&)> duplicateWorkspace;
        std::function<void(const platform::Screen&)> addWorkspace;
        std::function<void(const platform::Screen&)> captureSnapGroup;
        std::function<void(const std::string& id, const platform::Screen&)> restoreSnapGroup;
        std::function<void(const std::string& id, const std::string& name, const platform::Screen&)>
            renameSnapGroup;
        std::function<void(const std::string& id, const platform::Screen&)> removeSnapGroup;
    };

    struct Collaborators {
        platform::StatusItem* statusItem = nullptr;  // no tray when null
        platform::NotificationCenter* notifications = nullptr;
        platform::MainQueue* mainQueue = nullptr;
        platform::EventMonitors* events = nullptr;

        std::shared_ptr<MenuBarSettingsStore> settingsStore;
        AppLanguageStore* languageStore = nullptr;
        std::shared_ptr<BlacklistManager> blacklistManager;
        std::shared_ptr<PresetStore> presetStore;

        // The focused window's screen, else the one the pointer makes current.
        std::function<std::optional<platform::Screen>()> activeScreen;
        std::function<std::vector<Zone>(const platform::Screen&)> zones;
        std::function<std::vector<Zone>(const platform::Screen&)> defaultZones;
        std::function<bool(const platform::Screen&)> hasScreenSession;
        std::function<std::optional<WorkspaceSummary>(const platform::Screen&)> activeWorkspace;
        std::function<std::vector<WorkspaceSummary>(const platform::Screen&)> workspaces;
        std::function<std::vector<SnapGroupSummary>(const platform::Screen&)> snapGroups;

        // The application delegate, when there is one.
        std::function<std::optional<ApplicationDelegate>()> applicationDelegate;
        // An action sent to whoever answers it ("openLayoutEditor:"), with an optional sender value.
        std::function<void(const std::string& selector, const std::optional<std::string>& sender)> sendAction;
        std::function<void()> terminate;
        // Brings the program in front of other applications.
        std::function<void()> activateApplication;
        // Makes the settings window titled so and returns what shows it again; called once per run.
        std::function<std::function<void()>(const std::string& title)> makeSettingsWindow;
        // What the popover hosts for a menu; by default a plain view holding the model.
        std::function<std::shared_ptr<platform::HostedView>(std::shared_ptr<MenuBarViewModel>)>
            makePopoverView;
        MenuBarViewModel::System viewSystem;

        // The current platform's services and shared stores. Until the application delegate, its
        // actions, the settings window and a toolkit view are handed in, those parts do nothing.
        static Collaborators current();
    };

    // The popover content the manager makes unless told otherwise: it only holds the model.
    class MenuView final : public platform::HostedView {
      public:
        explicit MenuView(std::shared_ptr<MenuBarViewModel> model) : model_(std::move(model)) {}
        std::string viewName() const override { return "MenuBarView"; }
        const std::shared_ptr<MenuBarViewModel>& model() const { return model_; }

      private:
        std::shared_ptr<MenuBarViewModel> model_;
    };

    // Installs the notification observers; nothing is shown until start().
    static std::shared_ptr<MenuManager> create(Collaborators collaborators);
    static std::shared_ptr<MenuManager> shared();
    ~MenuManager();
    MenuManager(const MenuManager&) = delete;
    MenuManager& operator=(const MenuManager&) = delete;

    const std::shared_ptr<MenuBarSettingsStore>& settingsStore() const {
        return collaborators_.settingsStore;
    }
    const std::shared_ptr<BlacklistManager>& blacklistManager() const {
        return collaborators_.blacklistManager;
    }
    AccessibilityStatus accessibilityStatus() const { return accessibilityStatus_; }

    // Shows the status item and prepares the popover; once only.
    void start();
    bool isStarted() const { return started_; }
    void updateAccessibilityStatus(bool isTrusted, bool wasRevoked);
    // Closes the popover and shows the settings window, made on first use and kept.
    void openSettings();
    void togglePopover();
    bool isEventMonitorInstalled() const { return eventMonitor_.has_value(); }

    // The menu as it would be shown now.
    std::shared_ptr<MenuBarViewModel> makeMenuBarView();
    // The tray icon's own menu, for hosts that show menus rather than the popover: open the popover,
    // the settings and quit, in the interface language.
    std::vector<platform::StatusMenuEntry> trayMenuEntries();

    static std::string statusIconName(const std::optional<LayoutPreset>& preset);
    // Moved down below the top inset, then right of the left inset or else left of the right one.
    static platform::Rect adjustedPopoverFrame(const platform::Rect& frame,
                                               const platform::Rect& visibleFrame);
    // Every workspace gets something to draw: the active one the live zones, the others their own
    // previews or else the default zones.
    static std::vector<WorkspaceSummary> backfilledWorkspacePreviews(
        std::vector<WorkspaceSummary> summaries, const std::optional<WorkspaceID>& activeWorkspaceID,
        const std::vector<Zone>& liveZones, const std::vector<Zone>& defaultZones,
        const platform::Rect& visibleFrame);
    // Fractions of the visible frame, y from its bottom; empty for a frame without area.
    static std::vector<PreviewZone> normalizePreviewZones(const std::vector<Zone>& zones,
                                                          const platform::Rect& visibleFrame);

  private:
    struct Passkey {};

  public:
    MenuManager(Passkey, Collaborators collaborators);

  private:
    void installObservers();
    void refreshTrayMenu();
    void refreshPopoverIfNeeded();
    void refreshStatusIcon();
    std::optional<LayoutPreset> activePreset(const std::optional<platform::Screen>& screen) const;
    void showPopover();
    void closePopover();
    void adjustPopoverWindowIfNeeded();
    void adjustPopoverFrame(const std::string& phase, const platform::Rect& visibleFrame);
    void startEventMonitor();
    void stopEventMonitor();
    MenuBarViewModel::Callbacks makeCallbacks(const std::optional<platform::Screen>& screen, bool hasSession);
    std::shared_ptr<platform::HostedView> makePopoverContent();

    Collaborators collaborators_;
    bool started_ = false;
    bool popoverConfigured_ = false;
    AccessibilityStatus accessibilityStatus_ = AccessibilityStatus::missing;
    std::optional<platform::EventMonitors::Token> eventMonitor_;
    std::vector<platform::ScopedObservation> observers_;
    std::function<void()> showSettingsWindow_;
    std::optional<uint64_t> languageToken_;
};

}  // namespace quenvale
