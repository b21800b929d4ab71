// The program's automation backend: answers the queries from the window manager, the stores and the
// orchestrator, and carries out the commands through them and the state manager.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Models/ScreenID.hpp"
#include "Models/WindowID.hpp"
#include "Platform/Accessibility.hpp"
#include "Platform/AppInfo.hpp"
#include "Platform/Screens.hpp"
#include "Services/IPC/AutomationBackend.hpp"
#include "Services/Persistence/ScreenSessionStore.hpp"

namespace quenvale {

class ActiveScreenResolver;
class ActiveSpaceResolver;
class AppLanguageStore;
class PresetStore;
class StateManager;
class WindowManager;

namespace platform {
class MainQueue;
class Workspace;
}  // namespace platform

// Main thread only. Keeps no state of its own: every answer is read afresh.
class AppAutomationBackend : public AutomationBackend {
  public:
    using Screen = platform::Screen;
    using Zone = LayoutEngine::Zone;

    // Null or empty entries take the current platform's services and shared instances.
    struct Collaborators {
        std::shared_ptr<LayoutTransactionOrchestrator> orchestrator;
        std::shared_ptr<WindowManager> windowManager;
        platform::Screens* screens = nullptr;
        platform::Workspace* workspace = nullptr;
        platform::Accessibility* accessibility = nullptr;
        platform::MainQueue* mainQueue = nullptr;  // where the last release is carried over
        // Seconds since the system started; the monotonic clock, which counts from boot on Linux, when
        // empty. The main queue's uptime counts from the program's start and would not do.
        std::function<double()> systemUptime;
        std::optional<platform::AppInfo> appInfo;
        ActiveScreenResolver* screenResolver = nullptr;
        ActiveSpaceResolver* spaceResolver = nullptr;
        LayoutEngine* layoutEngine = nullptr;
        std::shared_ptr<PresetStore> presetStore;
        AppLanguageStore* languageStore = nullptr;
        // Confirms a new automatic-tiling state on screen; the shared auto-layout toast when empty.
        std::function<void(bool isEnabled)> presentAutoLayoutToast;
        // Lets the menu show the current Space's automatic-tiling state again; the shared menu-bar
        // settings store's refresh when empty.
        std::function<void()> refreshMenuBarAutoTiling;
    };

    // The state manager must be given (std::invalid_argument otherwise).
    explicit AppAutomationBackend(std::shared_ptr<StateManager> stateManager);
    AppAutomationBackend(std::shared_ptr<StateManager> stateManager, Collaborators collaborators);
    // The program's backend: when its last owner lets go on another thread (a connection of the socket
    // server), it is destroyed on the main queue, where the state manager it holds lives.
    static std::shared_ptr<AppAutomationBackend> create(std::shared_ptr<StateManager> stateManager);
    static std::shared_ptr<AppAutomationBackend> create(std::shared_ptr<StateManager> stateManager,
                                                        Collaborators collaborators);

    const std::shared_ptr<StateManager>& stateManager() const { return stateManager_; }
    const std::shared_ptr<LayoutTransactionOrchestrator>& orchestrator() const { return orchestrator_; }

    // ---- Queries ----
    JSONValue ping() override;
    JSONValue listScreens() override;
    JSONValue listSpaces() override;
    JSONValue listPresets() override;
    JSONValue listWorkspaces(const Selector& screen) override;
    JSONValue listWindows(const Selector& screen, const Selector& workspace) override;
    JSONValue getState(const Selector& screen) override;

    // ---- Commands ----
    void focus(LayoutEngine::Direction direction, const Selector& window) override;
    void move(LayoutEngine::Direction direction, const Selector& window) override;
    void resize(AutomationResizeAction action, double step, const Selector& window) override;
    void rebalance() override;
    void layout(LayoutEngine::LayoutPreset preset, const Selector& screen) override;
    void cyclePreset(AutomationCycleDirection direction, const Selector& screen) override;
    void activateWorkspace(const std::string& workspace, const Selector& screen) override;
    void moveNodeToWorkspace(const std::string& workspace, const Selector& window, bool follow) override;
    void toggleAutoTiling(std::optional<bool> enabled, const Selector& screen) override;
    void setFloating(bool floating, const Selector& window) override;
    void setLayoutMode(LayoutEngine::AutoTilingLayout mode, const Selector& screen) override;

    // A bundle build number: an optional sign and one or more decimal digits within 64 bits, else 0.
    static int64_t buildNumber(std::string_view text);
    // The version text, "0" when the build carries none.
    static std::string versionString(const platform::AppInfo& info);

  private:
    // Selectors.
    Screen resolveScreen(const Selector& selector) const;
    platform::AXElement resolveWindowElement(const std::string& selector) const;
    platform::AXElement resolveFocusedElement(const Selector& selector) const;
    WorkspaceID resolveWorkspaceID(const std::string& selector, const Screen& screen) const;

    // Builders.
    double primaryScreenHeight() const;
    // The primary screen is the first of the system's list, whatever screen is frontmost.
    JSONValue screenJSON(const Screen& screen, bool isPrimary, double primaryHeight) const;
    static JSONValue workspaceJSON(const LayoutTransactionOrchestrator::WorkspaceSummary& workspace,
                                   const ScreenID& screenID, int64_t liveAssignmentCount);
    JSONValue windowJSONList(const Screen& screen, const ScreenID& screenID) const;
    JSONValue screensJSON() const;

    ScreenID screenKey(const Screen& screen) const;
    std::string spaceID(const Screen& screen) const;
    std::optional<WorkspaceID> activeWorkspaceID(const ScreenID& screenID) const;
    // The runtime identity of each listed window, in order, and of `element` among them.
    std::vector<WindowID> runtimeIdentities(const std::vector<platform::AXElement>& elements) const;
    std::vector<platform::AXElement> visibleElements(const Screen& screen) const;

    // Command helpers.
    std::optional<std::string> focusedZoneID(const Screen& screen, const platform::AXElement& focusedElement,
                                             const platform::Rect& focusedRect,
                                             const std::vector<Zone>& zones) const;
    void reapplyAfterFloatChange(const Screen& screen);
    platform::Rect focusedFrame(const platform::AXElement& element) const;

    const std::shared_ptr<StateManager> stateManager_;
    const std::shared_ptr<LayoutTransactionOrchestrator> orchestrator_;
    Collaborators c_;
};

}  // namespace quenvale
