// The key monitor: every key-down event the desktop delivers is matched against the keyboard shortcuts
// and dispatched in a fixed order (Escape, the editor toggle, snaps, workspace and global actions, the
// join), and the keyboard actions themselves with their on-screen feedback.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Core/Screen/ActiveScreenResolver.hpp"
#include "Features/Shortcuts/ShortcutManager.hpp"
#include "Models/ScreenID.hpp"
#include "Platform/Accessibility.hpp"
#include "Platform/Events.hpp"
#include "Platform/KeyGrabs.hpp"
#include "Platform/Screens.hpp"
#include "Services/Persistence/ScreenSessionStore.hpp"

namespace quenvale {

class BlacklistManager;
class MenuBarSettingsStore;
class ShortcutGrabber;
class StateManager;
class WindowManager;

namespace platform {
class MainQueue;
class NotificationCenter;
}  // namespace platform

// Main thread only. Made with create(): the monitors' handlers and the delayed feedback hold it weakly.
class ShortcutMonitor : public std::enable_shared_from_this<ShortcutMonitor> {
  public:
    using Screen = platform::Screen;
    using Zone = LayoutEngine::Zone;
    using Direction = LayoutEngine::Direction;
    using LayoutPreset = LayoutEngine::LayoutPreset;
    using GlobalAction = ShortcutManager::GlobalAction;
    using WorkspaceAction = ShortcutManager::WorkspaceAction;
    using WorkspaceCycleDirection = ScreenSessionStore::WorkspaceCycleDirection;
    using WorkspaceSummary = LayoutTransactionOrchestrator::WorkspaceSummary;
    using SnapGroupSummary = LayoutTransactionOrchestrator::SnapGroupSummary;

    static constexpr const char* logCategory = "ShortcutMonitor";
    static constexpr uint16_t escapeKeyCode = 53;
    static constexpr double snapFeedbackSeconds = 0.65;
    static constexpr double workspaceFeedbackSeconds = 0.65;
    static constexpr double presetFeedbackSeconds = 0.8;
    // How far one resize press moves a zone's border, in points.
    static constexpr double resizeStep = 40;
    // Focus presses reuse the screen's window listing while it is this young.
    static constexpr double focusListingMaximumAge = 0.75;

    // What an Escape press closes, in this order of precedence.
    enum class EscapeTarget { presetPicker, snapAssist, editor, drag };
    static std::optional<EscapeTarget> resolveEscapeTarget(bool isPresetPickerVisible,
                                                           bool isSnapAssistVisible, bool isEditing,
                                                           bool isDragging);

    // A line of text over every zone of a screen, each zone drawn passive, on the snap HUD panel.
    struct Feedback {
        Screen screen;
        std::vector<Zone> zones;
        std::string text;
    };

    // What the preset picker is shown with; each handler holds the monitor weakly.
    struct PresetPickerRequest {
        Screen screen;
        std::optional<LayoutPreset> activePreset;
        std::function<std::vector<SnapGroupSummary>()> snapGroupsProvider;
        std::function<void(LayoutPreset)> onSelect;
        std::function<void(const std::string& groupID)> onSelectGroup;
        std::function<void(const std::string& groupID, const std::string& name)> onRenameGroup;
        std::function<void(const std::string& groupID)> onRemoveGroup;
    };

    // The overlay panels the monitor reads and drives. An empty entry reads as "not visible" or does
    // nothing.
    struct Overlays {
        std::function<bool()> isPresetPickerVisible;
        std::function<void()> hidePresetPicker;
        std::function<void(const PresetPickerRequest&)> showPresetPicker;
        // Calls the handler after each change of the picker's visibility; returns what stops that.
        std::function<std::function<void()>(std::function<void()>)> observePresetPickerVisibility;
        std::function<bool()> isSnapAssistVisible;
        std::function<void()> hideSnapAssist;
        // The snap HUD panel: shows a feedback over what it shows and answers its number; takes the
        // feedback of that number away again, when the panel still shows it.
        std::function<uint64_t(const Feedback&)> showFeedback;
        std::function<void(uint64_t)> hideFeedback;
    };

    // Null or empty entries take the current platform's services and shared instances.
    struct Dependencies {
        std::shared_ptr<StateManager> stateManager;  // required
        std::shared_ptr<BlacklistManager> blacklistManager;
        std::shared_ptr<ShortcutManager> shortcutManager;
        // Called when Escape cancels a drag.
        std::function<void()> cancelActiveDrag;

        platform::EventMonitors* events = nullptr;
        // Where the shortcuts are taken from the desktop while the monitor runs.
        platform::KeyGrabs* keyGrabs = nullptr;
        platform::Screens* screens = nullptr;
        platform::MainQueue* mainQueue = nullptr;
        platform::NotificationCenter* notifications = nullptr;
        LayoutEngine* layoutEngine = nullptr;
        std::shared_ptr<WindowManager> windowManager;
        std::shared_ptr<LayoutTransactionOrchestrator> transactionOrchestrator;
        // The menu bar's settings store, asked for at the automatic-tiling switch when not given.
        std::shared_ptr<MenuBarSettingsStore> settingsStore;
        Overlays overlays;
        // The desktop's beep by default.
        std::function<void()> beep;
    };

    static std::shared_ptr<ShortcutMonitor> create(std::shared_ptr<StateManager> stateManager,
                                                   std::shared_ptr<BlacklistManager> blacklistManager,
                                                   std::shared_ptr<ShortcutManager> shortcutManager = nullptr,
                                                   std::function<void()> cancelActiveDrag = {});
    static std::shared_ptr<ShortcutMonitor> create(Dependencies dependencies);
    // Removes the installed key monitors.
    ~ShortcutMonitor();
    ShortcutMonitor(const ShortcutMonitor&) = delete;
    ShortcutMonitor& operator=(const ShortcutMonitor&) = delete;

    // Installs the global and the local key-down monitors, unless either is installed, and takes the
    // shortcuts from the desktop.
    void start();
    bool isGlobalMonitorInstalled() const { return globalKeyMonitor_.has_value(); }
    bool isLocalMonitorInstalled() const { return localKeyMonitor_.has_value(); }

    // Dispatches one key-down event; true when some step used it.
    bool handleKeyEvent(const platform::Event& event);

    // The first direction, workspace or global action whose shortcut the event matches, in declaration
    // order.
    std::optional<Direction> snapDirection(const platform::Event& event) const;
    std::optional<WorkspaceAction> matchingWorkspaceAction(const platform::Event& event) const;
    std::optional<GlobalAction> matchingGlobalAction(const platform::Event& event) const;

    // ---- Window actions ----

    void snapFocusedWindow(Direction direction);
    // What a mouse binding runs: the same as the snap shortcut.
    void performSnap(Direction direction) { snapFocusedWindow(direction); }
    void handleFocusAction(Direction direction);
    void handleResizeAction(bool grow);
    void handleRebalanceAction();
    void handleToggleFloatAction();
    void showSnapFeedback(Direction direction, bool success, const Screen& screen);
    // The zone the window is assigned to among `zones`, else the first zone holding its centre.
    std::optional<std::string> focusedZoneID(const Screen& screen, const platform::AXElement& focusedElement,
                                             const platform::Rect& focusedRect,
                                             const std::vector<Zone>& zones);
    // "gauche", "droite", "haut", "bas", "centre".
    static std::string_view directionLabel(Direction direction);

    // ---- Workspace, preset and global actions ----

    void handleWorkspaceAction(WorkspaceAction action);
    bool moveFocusedWindow(const WorkspaceID& workspace);
    bool moveFocusedWindowToAdjacentWorkspace(WorkspaceCycleDirection direction);
    // The workspace after (next) or before (previous) the active one, wrapping; with no active one known
    // the list is read from its first entry.
    static std::optional<WorkspaceID> adjacentWorkspaceID(const std::vector<WorkspaceSummary>& workspaces,
                                                          const std::optional<WorkspaceID>& activeID,
                                                          WorkspaceCycleDirection direction);
    void handleGlobalAction(GlobalAction action);
    // What a mouse binding runs: the same as the action's shortcut.
    void performGlobalAction(GlobalAction action) { handleGlobalAction(action); }
    std::optional<LayoutPreset> nextPreset(GlobalAction action, const Screen& screen);
    std::optional<Screen> screenContainingMouseCursor() const;
    // Toggles the preset picker.
    void presentPresetPicker();
    void showPresetFeedback(LayoutPreset preset, const Screen& screen);
    void showWorkspaceFeedback(const std::string& label, bool success, const Screen& screen);

    // The preset that cycling last applied on each screen key.
    const std::map<ScreenID, LayoutPreset>& lastCycledPresetByScreenID() const {
        return lastCycledPresetByScreenID_;
    }

  private:
    struct Passkey {};

  public:
    ShortcutMonitor(Passkey, Dependencies dependencies);

    const std::shared_ptr<StateManager> stateManager;
    const std::shared_ptr<BlacklistManager> blacklistManager;
    const std::shared_ptr<ShortcutManager> shortcutManager;
    const std::shared_ptr<LayoutTransactionOrchestrator> transactionOrchestrator;

  private:
    // Dispatches as handleKeyEvent does, the window actions taking `target` for the frontmost window.
    bool handleKeyEvent(const platform::Event& event, std::optional<platform::AXElement> target);
    // Whether the event is one of the snap, workspace or global shortcuts.
    bool isBoundShortcut(const platform::Event& event) const;
    // The window the key being handled was pressed for, else the frontmost window now.
    std::optional<platform::AXElement> focusedWindow();
    bool hasPermission() const;
    void beep() const;
    std::optional<Screen> commandTargetScreen() const;
    ScreenID screenKey(const Screen& screen) const;
    // Shows the feedback now and takes it away after `seconds`, unless something else replaced it.
    void presentFeedback(Feedback feedback, double seconds);
    void cyclePreset(GlobalAction action);

    std::function<void()> cancelActiveDrag_;
    platform::EventMonitors* events_;
    platform::KeyGrabs* keyGrabs_;
    platform::Screens& screens_;
    platform::MainQueue& mainQueue_;
    platform::NotificationCenter& notifications_;
    LayoutEngine& layoutEngine_;
    std::shared_ptr<WindowManager> windowManager_;
    std::shared_ptr<MenuBarSettingsStore> settingsStore_;
    Overlays overlays_;
    std::function<void()> beep_;
    ActiveScreenResolver screenResolver_;

    // The frontmost window as it was when the key being handled was pressed; none outside that handling.
    std::optional<std::optional<platform::AXElement>> keyTarget_;
    std::optional<platform::EventMonitors::Token> globalKeyMonitor_;
    std::optional<platform::EventMonitors::Token> localKeyMonitor_;
    std::shared_ptr<ShortcutGrabber> grabber_;
    std::map<ScreenID, LayoutPreset> lastCycledPresetByScreenID_;
};

}  // namespace quenvale
