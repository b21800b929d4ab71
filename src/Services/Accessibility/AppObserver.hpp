// Follows the frontmost application through accessibility notifications and reports its window events:
// the observed window moved, the focused window changed, windows appeared or disappeared, the active Space
// changed, and a new application came under observation. Windows of the other applications coming and
// going are reported too.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Models/WindowID.hpp"
#include "Platform/Accessibility.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/Task.hpp"
#include "Platform/Workspace.hpp"

namespace quenvale {

class WindowManager;

// A window of the observed application came or went.
struct ObservedWindowLifecycleEvent {
    struct Appeared {
        platform::AXElement element;  // created or brought back from the Dock
    };
    struct Disappeared {
        WindowID windowID;                 // destroyed or minimised
        std::optional<int32_t> processID;  // whose window it was, when known
        bool minimized = false;            // minimised: hidden, not gone
    };
    std::variant<Appeared, Disappeared> value;

    static ObservedWindowLifecycleEvent appeared(platform::AXElement element) { return {Appeared{element}}; }
    static ObservedWindowLifecycleEvent disappeared(WindowID windowID,
                                                    std::optional<int32_t> processID = std::nullopt,
                                                    bool minimized = false) {
        return {Disappeared{std::move(windowID), processID, minimized}};
    }
    const Appeared* asAppeared() const { return std::get_if<Appeared>(&value); }
    const Disappeared* asDisappeared() const { return std::get_if<Disappeared>(&value); }
    // "appeared" or "disappeared".
    std::string_view logLabel() const;
};

// One application and, inside it, one window are observed at a time; every other application is watched
// only for windows created and destroyed. Main thread only. The owner's
// reference is the only one: when the owner lets go, the observation is torn down with the object.
class AppObserver : public std::enable_shared_from_this<AppObserver> {
    struct Token {};

  public:
    struct Callbacks {
        std::function<void()> onObservedWindowMoved;
        std::function<void()> onFocusedWindowChanged;
        std::function<void(const ObservedWindowLifecycleEvent&)> onObservedWindowsChanged;
        std::function<void()> onActiveSpaceChanged;
        std::function<void()> onApplicationActivated;
    };
    struct Dependencies {
        platform::Accessibility* accessibility = nullptr;
        platform::Workspace* workspace = nullptr;
        platform::MainQueue* mainQueue = nullptr;
        std::shared_ptr<WindowManager> windowManager;
    };

    static constexpr double activationDelay = 0.12;
    static constexpr double activeSpaceDelay = 0.2;
    static constexpr double recoveryDelay = 0.08;
    static constexpr int64_t maximumRecoveryAttempts = 3;
    static constexpr size_t identityCacheLimit = 256;

    // Registers for activations and Space changes and observes the frontmost application at once.
    static std::shared_ptr<AppObserver> create(Callbacks callbacks, Dependencies dependencies);
    // On the current platform and its window manager.
    static std::shared_ptr<AppObserver> create(Callbacks callbacks);

    AppObserver(Token, Callbacks callbacks, Dependencies dependencies);
    ~AppObserver();
    AppObserver(const AppObserver&) = delete;
    AppObserver& operator=(const AppObserver&) = delete;

    // Codes that registration and removal meet in ordinary operation: not registered, already registered,
    // not implemented, unsupported notification, cannot complete, invalid observer or element, illegal
    // argument, failure.
    static bool isTransientAXNotificationError(platform::AXError error);

  private:
    void start();
    void observe(const platform::RunningApplication& application);
    bool applicationHasUsableWindow(const platform::RunningApplication& application);
    void cleanupAXObservation(const std::string& reason);
    void refreshObservedWindow();

    void axObserverCallback(const platform::AXElement& element, const std::string& notification);
    void handleFocusedWindowNotification(const platform::AXElement& element);
    void handleWindowMoved();
    // `created`: a new window, reported once whichever watch hears of it; otherwise brought back.
    void handleObservedWindowAppeared(const platform::AXElement& element, bool created);
    void handleObservedWindowDisappeared(const platform::AXElement& element, bool destroyed);
    void handleDidActivateApplication(const platform::Notification& notification);
    void handleActiveSpaceDidChange();
    void scheduleFrontmostRecovery(const std::string& reason);
    void resetFrontmostRecoveryBackoff();

    // Lifecycle watches (AppObserverLifecycleWatch.cpp).
    void watchRunningApplications();
    // Starts watching the application unless it is watched already; `reportListedWindows` reports the
    // windows it lists now, not seen before, as appeared.
    void watchApplication(const platform::RunningApplication& application, bool reportListedWindows);
    void stopWatchingApplications();
    void lifecycleWatchCallback(int32_t pid, const platform::AXElement& element,
                                const std::string& notification);
    void handleDidLaunchApplication(const platform::Notification& notification);
    void handleDidTerminateApplication(const platform::Notification& notification);
    // Whether the observation of the frontmost application reports this process's windows itself.
    bool isObservedProcess(int32_t pid) const;
    void reportUnobservedWindowAppeared(const platform::AXElement& element, const WindowID& id);
    // Records the window's creation as reported; false when it was already.
    bool claimAppearance(const platform::AXElement& element);
    void forgetAppearance(const platform::AXElement& element);

    WindowID runtimeWindowID(const platform::AXElement& element);
    // `duplicates` is computed from `windows` on first need and reused by the caller.
    WindowID runtimeWindowID(const platform::AXElement& element,
                             const std::vector<platform::AXElement>& windows,
                             std::optional<std::set<WindowID>>& duplicates);
    void cacheRuntimeWindowID(const WindowID& id, const platform::AXElement& element);
    // The observed application's windows; none when they cannot be read.
    std::optional<std::vector<platform::AXElement>> currentApplicationWindows();
    void pruneRuntimeWindowIDCache(const std::vector<platform::AXElement>& windows);
    void rememberApplicationWindows(const std::vector<platform::AXElement>& windows);
    bool isWindowStillUsable(const platform::AXElement& window);
    std::optional<int32_t> processIdentifier(const platform::AXElement& element);
    bool isTrusted();

    // Registration with the failures reported as the observation expects: `silent` codes pass unreported.
    void addNotification(const platform::AXElement& element, const char* name, const char* label,
                         const std::set<platform::AXError>& silent);
    void removeNotification(const platform::AXElement& element, const char* name, const char* label,
                            const std::set<platform::AXError>& silent);
    static void logAXNotificationRegistrationFailure(std::string_view action, std::string_view name,
                                                     platform::AXError error);

    Callbacks callbacks_;
    Dependencies deps_;

    std::optional<platform::AXElement> activeApplicationElement_;
    std::optional<platform::AXElement> observedWindowElement_;
    std::shared_ptr<platform::AXObserver> axObserver_;
    // Deliveries are dispatched only while the observation holds its context.
    bool axObserverContextHeld_ = false;
    platform::Task pendingActiveSpaceRefreshTask_;
    platform::Task pendingActivationRefreshTask_;
    platform::Task pendingFrontmostRecoveryTask_;
    int64_t frontmostRecoveryAttemptCount_ = 0;
    std::optional<int32_t> frontmostRecoveryApplicationPID_;
    // The identities of the observed application's windows. Unbounded: every refresh drops the windows
    // the application no longer lists, and a window still listed must be named when it closes.
    std::map<int64_t, WindowID> runtimeWindowIDByElementHash_;
    // Identities pruned because the window left the list: its destruction may still be on its way. At most
    // identityCacheLimit, the smallest keys going first.
    std::map<int64_t, WindowID> departedWindowIDByElementHash_;
    std::vector<platform::NotificationCenter::Token> workspaceObservations_;

    // An application watched for windows created and destroyed, and the identities of its windows, so
    // that a destroyed one can still be named.
    struct LifecycleWatch {
        std::shared_ptr<platform::AXObserver> observer;
        std::map<int64_t, WindowID> windowIDByElementHash;
    };
    std::map<int32_t, LifecycleWatch> lifecycleWatches_;
    // The observed application's windows listed once its observation was registered: the creation of
    // one of them may have been on its way to the watch only, which must then report it.
    std::set<int64_t> windowsListedAtObservationStart_;
    // Per process, the windows whose creation was reported, by the watch or by the observation, so that
    // the one that hears of it second stays silent. A window leaves it when destroyed.
    std::map<int32_t, std::set<int64_t>> reportedAppearancesByPid_;
};

}  // namespace quenvale
