// The application delegate's lifecycle: launch, the Accessibility gate, manager wiring and teardown,
// termination and the menu's actions.
#include "App/AppDelegate.hpp"

#include <string_view>
#include <utility>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Core/Screen/ActiveScreenResolver.hpp"
#include "Core/Screen/ActiveSpaceResolver.hpp"
#include "Core/State/StateManager.hpp"
#include "Features/Drag/DragMonitor.hpp"
#include "Features/HUD/HUDController.hpp"
#include "Features/HUD/HUDRenderModel.hpp"
#include "Features/HUD/SnapAssistPanel.hpp"
#include "Features/HUD/SnapHUDPanel.hpp"
#include "Features/MenuBar/MenuBarSettingsStore.hpp"
#include "Features/MenuBar/MenuManager.hpp"
#include "Features/Shortcuts/ShortcutMonitor.hpp"
#include "Platform/Platform.hpp"
#include "Services/Accessibility/AppObserver.hpp"
#include "Services/Accessibility/ForeignFocusTracker.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/IPC/AppAutomationBackend.hpp"
#include "Services/Input/MouseActionRouter.hpp"
#include "Services/Input/MouseEventTapController.hpp"
#include "Services/Input/MouseSettingsStore.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/ProductIdentity.hpp"

namespace quenvale {

namespace app_delegate_detail {

constexpr const char* kAppCategory = "App";

// Runs `f` when it is set.
template <typename F, typename... Args>
void callIfSet(const F& f, Args&&... args) {
    // Calling an empty std::function throws, so optional hooks and link operations go through this
    // check and an unset one does nothing.
    if (f) f(std::forward<Args>(args)...);
}

// Fills every empty collaborator with the program's own, or with an inert stand-in for a service that
// this program does not have yet (the onboarding window, which the toolkit's program hands in).
AppDelegate::Collaborators withProgramDefaults(AppDelegate::Collaborators c) {
    // Each default is set only where the caller left the field empty, so a test or another program
    // can replace single services. The lambdas look up the shared menu manager when they run, not
    // while the defaults are being filled in.
    if (!c.startMenu) c.startMenu = [] { MenuManager::shared()->start(); };
    if (!c.updateAccessibilityStatus)
        c.updateAccessibilityStatus = [](bool isTrusted, bool wasRevoked) {
            MenuManager::shared()->updateAccessibilityStatus(isTrusted, wasRevoked);
        };
    if (!c.openSettings) c.openSettings = [] { MenuManager::shared()->openSettings(); };
    if (!c.refreshAutoTilingForCurrentSpace)
        c.refreshAutoTilingForCurrentSpace = [] {
            MenuManager::shared()->settingsStore()->refreshAutoTilingForCurrentSpace();
        };
    if (!c.makeOnboardingWindow) {
        // The link comes back with no operations set. callIfSet then skips update, present and
        // dismiss, and presentOnboardingIfNeeded takes a missing isVisible as not visible.
        c.makeOnboardingWindow = [](AppDelegate::OnboardingMode, std::function<void()>,
                                    std::function<void()>) {
            return std::make_shared<AppDelegate::OnboardingWindowLink>();
        };
    }
    // This makes a new state manager for each wiring, so one that follows a teardown does not
    // reuse the one that was dropped.
    if (!c.makeStateManager) c.makeStateManager = [] { return StateManager::create(); };
    if (!c.makeDragMonitor) {
        c.makeDragMonitor = [](const std::shared_ptr<StateManager>& stateManager) {
            auto monitor = DragMonitor::create(stateManager, MenuManager::shared()->blacklistManager());
            auto link = std::make_shared<AppDelegate::DragMonitorLink>();
            // The link owns the monitor, so its operations may use it directly.
            DragMonitor* m = monitor.get();
            // The operations below capture a raw pointer, which is valid only while this field
            // holds the monitor. Whoever calls them must keep the link alive during the call, as
            // the callers do by locking a weak pointer first.
            link->instance = monitor;
            link->start = [m] { m->start(); };
            link->cancelActiveDrag = [m] { m->cancelActiveDrag(); };
            link->handleObservedWindowMoved = [m] { m->handleObservedWindowMoved(); };
            link->handleFocusedWindowChanged = [m] { m->handleFocusedWindowChanged(); };
            link->handleObservedWindowsChanged = [m](const ObservedWindowLifecycleEvent& event) {
                m->handleObservedWindowsChanged(event);
            };
            link->handleActiveSpaceChanged = [m] { m->handleActiveSpaceChanged(); };
            link->handleApplicationActivated = [m] { m->handleApplicationActivated(); };
            link->invalidateAllCaches = [m] { m->invalidateAllCaches(); };
            return link;
        };
    }
    if (!c.makeShortcutMonitor) {
        // The overlay hook is copied into the lambda here, because the struct it comes from is
        // moved on to the delegate afterwards.
        c.makeShortcutMonitor = [configure = c.configureShortcutOverlays](
                                    const std::shared_ptr<StateManager>& stateManager,
                                    std::function<void()> cancelActiveDrag) {
            ShortcutMonitor::Dependencies dependencies;
            dependencies.stateManager = stateManager;
            dependencies.blacklistManager = MenuManager::shared()->blacklistManager();
            dependencies.cancelActiveDrag = std::move(cancelActiveDrag);
            // The shared panels are connected first and the caller's hook runs second, so the hook
            // can replace single overlay functions and leave the others as they are.
            AppDelegate::connectHUDPanels(dependencies.overlays);
            if (configure) configure(dependencies.overlays);
            auto monitor = ShortcutMonitor::create(std::move(dependencies));
            auto link = std::make_shared<AppDelegate::ShortcutMonitorLink>();
            ShortcutMonitor* m = monitor.get();
            link->instance = monitor;
            link->start = [m] { m->start(); };
            link->performSnap = [m](LayoutEngine::Direction direction) { m->performSnap(direction); };
            link->performGlobalAction = [m](ShortcutManager::GlobalAction action) {
                m->performGlobalAction(action);
            };
            return link;
        };
    }
    if (!c.makeHUDController) {
        c.makeHUDController = [](const std::shared_ptr<StateManager>& stateManager) {
            auto controller = HUDController::create(stateManager);
            auto link = std::make_shared<AppDelegate::HUDControllerLink>();
            HUDController* h = controller.get();
            link->instance = controller;
            link->start = [h] { h->start(); };
            link->hidePanels = [h] { h->hidePanels(); };
            return link;
        };
    }
    if (!c.makeAppObserver) {
        c.makeAppObserver = [](std::function<void()> moved, std::function<void()> focused,
                               std::function<void(const ObservedWindowLifecycleEvent&)> windows,
                               std::function<void()> space, std::function<void()> activated) {
            // The five callbacks are passed by position, and four of them have the same type. A
            // swapped pair would compile and send events to the wrong handler, so the order must
            // match initializeAXManagers.
            return AppObserver::create({std::move(moved), std::move(focused), std::move(windows),
                                        std::move(space), std::move(activated)});
        };
    }
    if (!c.makeMouseActionRouter) {
        c.makeMouseActionRouter = [](std::function<void(LayoutEngine::Direction)> performSnap,
                                     std::function<void(ShortcutManager::GlobalAction)> performGlobalAction) {
            auto router =
                std::make_shared<MouseActionRouter>(std::move(performSnap), std::move(performGlobalAction));
            auto link = std::make_shared<AppDelegate::MouseActionRouterLink>();
            MouseActionRouter* r = router.get();
            link->instance = router;
            link->perform = [r](MouseAction action) { r->perform(action); };
            return link;
        };
    }
    if (!c.setMouseActionHandler)
        c.setMouseActionHandler = [](std::function<void(MouseAction)> handler) {
            // The handler belongs to a shared controller that can outlive the managers, which is
            // why initializeAXManagers passes one that holds its router weakly.
            MouseEventTapController::shared()->setHandler(std::move(handler));
        };
    if (!c.stopMouseEventTap) c.stopMouseEventTap = [] { MouseEventTapController::shared()->stop(); };
    if (!c.activateMouseSettings) c.activateMouseSettings = [] { MouseSettingsStore::shared()->activate(); };
    if (!c.makeAutomationBackend)
        c.makeAutomationBackend = [](const std::shared_ptr<StateManager>& stateManager) {
            return std::make_shared<AppAutomationBackend>(stateManager);
        };
    if (!c.flushShortcuts) c.flushShortcuts = [] { ShortcutManager::shared()->flush(); };
    return c;
}

}  // namespace app_delegate_detail

using app_delegate_detail::callIfSet;
using app_delegate_detail::kAppCategory;

std::shared_ptr<AppDelegate> AppDelegate::create(Collaborators collaborators) {
    // The object must be owned by a shared_ptr from the start, because the methods hand out
    // weak_from_this() to timers, queued work and menu callbacks.
    return std::make_shared<AppDelegate>(Token{}, std::move(collaborators));
}

// With empty collaborators a delegate made here runs on the program's defaults. A caller with its
// own collaborators has to use install before anything asks for the shared delegate.
std::shared_ptr<AppDelegate> AppDelegate::shared() {
    return install({});
}

std::shared_ptr<AppDelegate> AppDelegate::install(Collaborators collaborators) {
    // The factory captures the argument by reference and moves from it, so the collaborators are
    // consumed only if the factory runs.
    return platform::sharedService<AppDelegate>([&] {
        auto delegate = create(std::move(collaborators));
        // This cannot be done in the constructor: weak_from_this() is still empty there, and every
        // menu callback would then find no delegate.
        delegate->installMenuManager();
        return delegate;
    });
}

// The menu manager is the platform's shared one, made here so that its actions reach this delegate.
void AppDelegate::installMenuManager() {
    // The menu's callbacks hold the delegate weakly, so the menu manager neither keeps it alive
    // nor calls into it after its end.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    (void)platform::sharedService<MenuManager>([weak, configure = c_.configureMenu] {
        auto c = MenuManager::Collaborators::current();
        c.terminate = [weak] {
            if (auto self = weak.lock()) callIfSet(self->c_.terminate);
        };
        c.activateApplication = [weak] {
            if (auto self = weak.lock()) callIfSet(self->c_.activateApplication);
        };
        // The hook's place in the order decides what it can change. It may replace the terminate
        // and activate actions set above, while applicationDelegate and sendAction are assigned
        // after it and override whatever it put there.
        if (configure) configure(c);
        // The set of workspace and snap-group actions is built anew on each call, and there is
        // none once the delegate is gone. Each action locks the weak pointer again, since the menu
        // may keep the set longer than the delegate lives.
        c.applicationDelegate = [weak]() -> std::optional<MenuManager::ApplicationDelegate> {
            if (!weak.lock()) return std::nullopt;
            MenuManager::ApplicationDelegate d;
            d.activateWorkspace = [weak](const WorkspaceID& id, const platform::Screen& screen) {
                if (auto self = weak.lock()) self->activateWorkspace(id, screen);
            };
            d.renameWorkspace = [weak](const WorkspaceID& id, const std::string& name,
                                       const platform::Screen& screen) {
                if (auto self = weak.lock()) self->renameWorkspace(id, name, screen);
            };
            d.duplicateWorkspace = [weak](const WorkspaceID& id, const platform::Screen& screen) {
                if (auto self = weak.lock()) self->duplicateWorkspace(id, screen);
            };
            d.addWorkspace = [weak](const platform::Screen& screen) {
                if (auto self = weak.lock()) self->addWorkspace(screen);
            };
            d.captureSnapGroup = [weak](const platform::Screen& screen) {
                if (auto self = weak.lock()) self->captureSnapGroup(screen);
            };
            d.restoreSnapGroup = [weak](const std::string& id, const platform::Screen& screen) {
                if (auto self = weak.lock()) self->restoreSnapGroup(id, screen);
            };
            d.renameSnapGroup = [weak](const std::string& id, const std::string& name,
                                       const platform::Screen& screen) {
                if (auto self = weak.lock()) self->renameSnapGroup(id, name, screen);
            };
            d.removeSnapGroup = [weak](const std::string& id, const platform::Screen& screen) {
                if (auto self = weak.lock()) self->removeSnapGroup(id, screen);
            };
            return d;
        };
        c.sendAction = [weak](const std::string& selector, const std::optional<std::string>& sender) {
            // The result is dropped, so a selector that performAction does not know is ignored
            // without a message.
            if (auto self = weak.lock()) (void)self->performAction(selector, sender);
        };
        return MenuManager::create(std::move(c));
    });
}

// The defaults are filled in once, here. That is why initializeAXManagers can call the make
// functions without testing them, while terminate, activateApplication and configureMenu may stay
// empty and are tested where they are used.
AppDelegate::AppDelegate(Token, Collaborators collaborators)
    : c_(app_delegate_detail::withProgramDefaults(std::move(collaborators))) {}

// Timers and pending tasks are cancelled first, so none of them fires into a delegate that is
// being destroyed. This is not a full teardown: editing is not ended and settings are not written,
// which applicationWillTerminate does.
AppDelegate::~AppDelegate() {
    permissionTimer_.cancel();
    pendingScreenRecoveryTask_.cancel();
    pendingScreenConfigurationTask_.cancel();
    pendingDeferredRuntimeHealthTask_.cancel();
    // The observers are registered with services of the current platform, so they can only be
    // removed while there is one. In a test the platform may already have gone.
    if (platform::hasCurrent()) {
        removeScreenParametersObserver();
        removePowerStateObservers();
        removeAutomationObservers();
    }
    if (socketServer_) socketServer_->stop();
}

std::optional<IdentityMigrator::Outcome>& AppDelegate::identityMigrationOutcome() {
    // Kept outside any delegate, so the result of a migration that ran before the delegate existed
    // can still be read at launch.
    static std::optional<IdentityMigrator::Outcome> outcome;
    return outcome;
}

// The outcome is stored as well as returned, because the log session starts later, in
// applicationDidFinishLaunching, which then writes it to the log.
std::optional<IdentityMigrator::Outcome> AppDelegate::runPreLaunchMigration() {
    identityMigrationOutcome() = IdentityMigrator::migrateIfNeeded();
    return identityMigrationOutcome();
}

// ---- Platform access ----

platform::MainQueue& AppDelegate::queue() const {
    // Both the platform and its main queue are required here: unlike the screens and the
    // workspace, the queue is not tested for null.
    return *platform::current().mainQueue;
}

platform::NotificationCenter* AppDelegate::notifications() const {
    return platform::current().notifications;
}

std::vector<platform::Screen> AppDelegate::currentScreens() const {
    auto* screens = platform::current().screens;
    // Without a screen service the list is empty, so loops over it, such as the one in
    // scheduleBootstrap, simply do nothing.
    return screens ? screens->screens() : std::vector<platform::Screen>{};
}

std::optional<platform::Screen> AppDelegate::commandTargetScreen() const {
    auto* screens = platform::current().screens;
    if (!screens) return std::nullopt;
    // The mouse position is passed as a function, so it is read when the resolver asks for it,
    // during this call. An empty result means there is no screen to act on, and the menu actions
    // then return early.
    return ActiveScreenResolver::shared().commandTargetScreen([screens] { return screens->mouseLocation(); });
}

bool AppDelegate::isTrusted() const {
    return WindowManager::shared()->checkAccessibilityPermissions();
}

bool AppDelegate::requestPermissionPrompt() const {
    return WindowManager::shared()->requestAccessibilityPermissionsPrompt();
}

// Asks for the permission again instead of using a stored state. The second argument is false
// because a refresh after a menu action does not report a revocation; refreshAccessibilityState
// does that.
void AppDelegate::refreshMenu() {
    callIfSet(c_.updateAccessibilityStatus, isTrusted(), false);
}

// ---- Launch and termination ----

void AppDelegate::applicationDidFinishLaunching() {
    auto logger = SessionFileLogger::shared();
    // The session has to be open before the first log line, and before the stored migration
    // outcome is logged below.
    logger->startSession();
    SnapLog(kAppCategory, "Application did finish launching", SessionLogLevel::info);
    if (const auto& outcome = identityMigrationOutcome()) IdentityMigrator::logOutcome(*outcome);
    publishRuntimeTrigger("applicationDidFinishLaunching", "launch", std::nullopt);
    if (auto path = logger->currentLogURL())
        SnapLog(kAppCategory, "Session log path: " + *path, SessionLogLevel::info);
    removeAtomicWriteLeftovers();
    // The first read loads the Space interface and reports once when it is missing.
    (void)ActiveSpaceResolver::shared().isPrivateSpaceAPIUnavailable();
    installPowerStateObserversIfNeeded();
    // Notes the application in front at launch, for the commands given in this program's own windows.
    (void)ForeignFocusTracker::shared();
    // A tray program has no window of its own to activate, so there is no activation policy to change.
    (void)requestPermissionPrompt();
    callIfSet(c_.startMenu);
    // The first evaluation runs after launch has returned and the status item exists.
    queue().async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->refreshAccessibilityState();
    });
}

void AppDelegate::applicationWillTerminate() {
    SnapLog(kAppCategory, "Application will terminate", SessionLogLevel::info);
    // Pending shortcut changes are handed over first, so that the synchronization just below
    // writes them too.
    callIfSet(c_.flushShortcuts);
    // Before anything asks the display server: one that is frozen or gone would hold the rest of the end
    // of the run, and the last changes with it.
    synchronizeSettings();
    LayoutTransactionOrchestrator::shared()->logAnomalySummaryIfNeeded("applicationWillTerminate");
    // Pending work and polling stop before the teardown, so nothing queued earlier acts on
    // managers that are about to go or starts them again.
    forgetPendingScreenWork();
    stopPermissionPolling();
    removeScreenParametersObserver();
    removePowerStateObservers();
    teardownAXManagers("application-will-terminate");
    // What the teardown stored is written too, so a failure still reaches the log.
    synchronizeSettings();
    // Ends the log last, so that the lines written by the teardown and by the second
    // synchronization still belong to the session.
    SessionFileLogger::shared()->stopSession();
}

void AppDelegate::synchronizeSettings() {
    auto& p = platform::current();
    // The separate domains are written before the standard defaults; either may be absent on a
    // platform, and the other is then still written.
    if (p.defaultsDomains) p.defaultsDomains->synchronizeAll();
    if (p.standardDefaults) p.standardDefaults->synchronize();
}

// A kill between an atomic write and its rename leaves the temporary file; no write is under way now.
void AppDelegate::removeAtomicWriteLeftovers() {
    auto& p = platform::current();
    if (!p.files) return;
    std::vector<std::string> folders{ProductIdentity::applicationSupportDirectory()};
    // The settings folder is known only through the defaults domains, so without them just the
    // application support folder is searched.
    if (p.defaultsDomains) folders.push_back(p.defaultsDomains->folder());
    for (const auto& folder : folders) {
        const auto removed = p.files->removeAtomicWriteLeftovers(folder);
        if (removed.empty()) continue;
        std::string names;
        // Joins the names with commas and no leading one: "a" and "b" give "a,b". A folder with
        // nothing to remove was skipped above and writes no log line.
        for (const auto& name : removed) names += (names.empty() ? "" : ",") + name;
        SnapLog(kAppCategory, "files.leftovers_removed folder=" + folder + " names=" + names,
                SessionLogLevel::info);
    }
}

// ---- Accessibility permission gate ----

void AppDelegate::refreshAccessibilityState() {
    // The one place that turns the permission into running or stopped managers. It can be called
    // repeatedly: with the permission present, the managers are built only if observerStarted_ is
    // false, and the polling ends.
    if (isTrusted()) {
        callIfSet(c_.updateAccessibilityStatus, true, false);
        didEvaluateInitialAccessibilityState_ = true;
        // Passing true also clears the stored flag, so the onboarding counts as not yet shown if
        // the permission is lost later.
        closeOnboardingWindowIfNeeded(true);
        stopPermissionPolling();
        if (!observerStarted_) initializeAXManagers();
        return;
    }
    // The second argument says whether this is a loss: observerStarted_ is true only if the
    // managers were running, so the permission had been there. It must be read before the teardown
    // below, which sets it to false.
    callIfSet(c_.updateAccessibilityStatus, false, observerStarted_);
    (void)requestPermissionPrompt();
    // Forced after a revocation and on the first evaluation. At launch without permission this is
    // false || !false, so true; at the next check it is false || !true, so false, and the stored
    // flag keeps the window from being presented again.
    presentOnboardingIfNeeded(observerStarted_ || !didEvaluateInitialAccessibilityState_);
    didEvaluateInitialAccessibilityState_ = true;
    if (observerStarted_) {
        SnapLog(kAppCategory, "Permissions AX révoquées, teardown des managers AX.", SessionLogLevel::warn);
        // Comes after the onboarding call, which reads observerStarted_ to choose between the
        // revoked and the initial text.
        teardownAXManagers("accessibility-unavailable");
    }
    // Runs on each pass without the permission, and the timer stays until a later pass finds it
    // granted.
    schedulePermissionPollingIfNeeded();
}

void AppDelegate::schedulePermissionPollingIfNeeded() {
    // A running timer is kept, so repeated evaluations do not stack several of them.
    if (permissionTimer_.isValid()) return;
    permissionTimer_ =
        queue().scheduleRepeating(permissionPollInterval, permissionPollInterval, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->handlePermissionTimer();
        });
}

void AppDelegate::stopPermissionPolling() {
    permissionTimer_.cancel();
    // Replaced by an empty handle as well as cancelled, which leaves the member ready for the next
    // schedule.
    permissionTimer_ = {};
}

void AppDelegate::presentOnboardingIfNeeded(bool force) {
    // A desktop without the permission has nothing to lead the user to.
    if (const auto* accessibility = platform::current().accessibility;
        accessibility && !accessibility->isPermissionRequired())
        return;
    auto& defaults = *platform::current().standardDefaults;
    // The stored flag outlives a run and normally limits the window to one showing; force passes
    // over it.
    if (!force && defaults.boolValue(DefaultsKey::didShowOnboarding)) return;
    const auto mode = observerStarted_ ? OnboardingMode::revoked : OnboardingMode::initial;
    // An existing window is reused with its callbacks, and only its mode is brought up to date
    // below.
    if (!onboardingWindow_) {
        // The delegate owns the window and the window owns this callback, so a strong capture
        // would make a cycle that keeps both alive.
        auto onRetry = [weak = weak_from_this()] {
            (void)WindowManager::shared()->requestAccessibilityPermissionsPrompt();
            if (auto self = weak.lock()) self->refreshAccessibilityState();
        };
        // Needs nothing from the delegate; the platform's workspace is looked up when the button
        // is used, and without one no page is opened.
        auto onOpenSettings = [] {
            (void)WindowManager::shared()->requestAccessibilityPermissionsPrompt();
            if (auto* workspace = platform::current().workspace) workspace->openURL(accessibilitySettingsURL);
        };
        onboardingWindow_ = c_.makeOnboardingWindow(mode, std::move(onRetry), std::move(onOpenSettings));
    }
    if (onboardingWindow_) {
        callIfSet(onboardingWindow_->update, mode);
        // A window that is already on screen gets the new mode but is not presented a second time.
        const bool visible = onboardingWindow_->isVisible && onboardingWindow_->isVisible();
        if (!visible) callIfSet(onboardingWindow_->present);
    }
    // Recorded even if the factory returned no window, so later unforced calls return early in
    // that case too.
    defaults.set(DefaultsKey::didShowOnboarding, true);
}

void AppDelegate::closeOnboardingWindowIfNeeded(bool resetPresentationFlag) {
    if (onboardingWindow_) callIfSet(onboardingWindow_->dismiss);
    // The link is dropped as well as dismissed, so the next presentation asks the factory for a
    // new window and gives it fresh callbacks.
    onboardingWindow_.reset();
    if (resetPresentationFlag)
        platform::current().standardDefaults->set(DefaultsKey::didShowOnboarding, false);
}

// ---- Manager wiring ----

void AppDelegate::initializeAXManagers() {
    // Builds the managers around one state manager, starts them, and then stores them in the
    // members that keep them alive. The callbacks between them hold weak pointers, so resetting
    // the members in teardownAXManagers really ends them, and an event that arrives late finds
    // nothing to call.
    auto stateManager = c_.makeStateManager();
    auto dragMonitor = c_.makeDragMonitor(stateManager);
    std::weak_ptr<DragMonitorLink> weakDrag = dragMonitor;
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    // The shortcut monitor can stop a drag without owning the drag monitor, so either of them may
    // be released first.
    auto shortcutMonitor = c_.makeShortcutMonitor(stateManager, [weakDrag] {
        if (auto drag = weakDrag.lock()) callIfSet(drag->cancelActiveDrag);
    });
    auto hudController = c_.makeHUDController(stateManager);
    // Copied out of the collaborators so that the space callback can refresh the tiling without
    // reaching back into the delegate.
    auto refreshAutoTiling = c_.refreshAutoTilingForCurrentSpace;
    auto appObserver = c_.makeAppObserver(
        [weakDrag] {
            if (auto drag = weakDrag.lock()) callIfSet(drag->handleObservedWindowMoved);
        },
        [weakDrag, weakSelf] {
            // The focus tracker is told first and unconditionally, even if the drag monitor or the
            // delegate has already gone.
            ForeignFocusTracker::shared()->noteFocusChange();
            if (auto drag = weakDrag.lock()) callIfSet(drag->handleFocusedWindowChanged);
            if (auto self = weakSelf.lock()) self->publishFocusEvent();
        },
        [weakDrag, weakSelf](const ObservedWindowLifecycleEvent& event) {
            if (auto drag = weakDrag.lock()) callIfSet(drag->handleObservedWindowsChanged, event);
            if (auto self = weakSelf.lock()) self->publishWindowEvent(event);
        },
        [weakDrag, refreshAutoTiling] {
            // The drag monitor handles the change of space before the tiling of the new space is
            // refreshed.
            if (auto drag = weakDrag.lock()) callIfSet(drag->handleActiveSpaceChanged);
            callIfSet(refreshAutoTiling);
        },
        [weakDrag, weakSelf] {
            ForeignFocusTracker::shared()->noteFocusChange();
            if (auto drag = weakDrag.lock()) callIfSet(drag->handleApplicationActivated);
            // The focus moved to another application's window: its observation starts here.
            if (auto self = weakSelf.lock()) self->publishFocusEvent();
        });
    // The three starts run before the members are filled, so anything that reaches the delegate
    // from inside them still finds no state manager there.
    if (dragMonitor) callIfSet(dragMonitor->start);
    if (shortcutMonitor) callIfSet(shortcutMonitor->start);
    if (hudController) callIfSet(hudController->start);
    stateManager_ = stateManager;
    dragMonitor_ = dragMonitor;
    shortcutMonitor_ = shortcutMonitor;
    hudController_ = hudController;
    appObserver_ = appObserver;

    // A mouse action passes through two weak steps: the handler locks the router, and the router's
    // functions lock the shortcut monitor, which performs the snap or global action. Either step
    // may fail after a teardown, and the action is then dropped.
    std::weak_ptr<ShortcutMonitorLink> weakShortcuts = shortcutMonitor;
    auto router = c_.makeMouseActionRouter(
        [weakShortcuts](LayoutEngine::Direction direction) {
            if (auto monitor = weakShortcuts.lock()) callIfSet(monitor->performSnap, direction);
        },
        [weakShortcuts](ShortcutManager::GlobalAction action) {
            if (auto monitor = weakShortcuts.lock()) callIfSet(monitor->performGlobalAction, action);
        });
    std::weak_ptr<MouseActionRouterLink> weakRouter = router;
    callIfSet(c_.setMouseActionHandler, [weakRouter](MouseAction action) {
        if (auto r = weakRouter.lock()) callIfSet(r->perform, action);
    });
    // This member is what keeps the router alive, since the handler set above holds it weakly.
    mouseActionRouter_ = router;
    // The mouse settings are activated only when the handler is in place, so an action they enable
    // has somewhere to go.
    callIfSet(c_.activateMouseSettings);
    startAutomationServer(stateManager);
    // Set near the end, once the managers and the automation server exist. From here on a missing
    // permission counts as a revocation and leads to a teardown.
    observerStarted_ = true;
    installScreenParametersObserverIfNeeded();
    scheduleBootstrap();
    SnapLog(kAppCategory, "Managers AX initialisés", SessionLogLevel::info);
}

void AppDelegate::scheduleBootstrap() {
    // Runs after the current work, so the wiring's own log line comes first. Held weakly: a queue that
    // outlives the delegate (a test's) must not end its life after the services it uses are gone.
    queue().async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        auto orchestrator = LayoutTransactionOrchestrator::shared();
        // Every screen connected when the queued block runs is prepared before the summary is
        // logged, so the summary covers all of them.
        for (const auto& screen : self->currentScreens()) orchestrator->bootstrapState(screen);
        self->logRestorationSummary("initialBootstrap");
    });
}

// Undoes initializeAXManagers, and may run when nothing was started, as at termination without the
// permission, because the steps that use a manager test it first. Sources of input stop before the
// managers they feed, and the reason is passed on to the editor when it is ended.
void AppDelegate::teardownAXManagers(const std::string& editingEndReason) {
    // The event tap stops before its router is released, so mouse actions cease at the source. The
    // handler remains set but can no longer lock a router.
    callIfSet(c_.stopMouseEventTap);
    mouseActionRouter_.reset();
    // No further automation request should reach the state manager once it is being taken down, so
    // the server stops before the editing session ends.
    if (socketServer_) socketServer_->stop();
    socketServer_.reset();
    removeAutomationObservers();
    if (stateManager_) {
        // The editor cannot go on without the managers: it ends, and its HUD goes with it before the
        // controller that would have hidden it.
        stateManager_->cancelEditing(editingEndReason);
        stateManager_->clearTransientInteractionState();
    }
    // The panels are hidden while the controller still exists; after its release there would be no
    // link through which to do it.
    if (hudController_) callIfSet(hudController_->hidePanels);
    removeScreenParametersObserver();
    // The observer goes first because it delivers events to the drag monitor. The state manager
    // goes last, as the monitors and the HUD controller were built on it.
    appObserver_.reset();
    dragMonitor_.reset();
    shortcutMonitor_.reset();
    hudController_.reset();
    stateManager_.reset();
    // Allows refreshAccessibilityState to build everything again when the permission returns.
    observerStarted_ = false;
}

// ---- Menu action targets ----

bool AppDelegate::performAction(const std::string& selector, const std::optional<std::string>& sender) {
    // A missing sender becomes an empty std::any, which the actions must accept. Of those in the
    // table, applyLayoutPreset is the one that reads it.
    const std::any value = sender ? std::any(*sender) : std::any();
    using Action = void (AppDelegate::*)(const std::any&);
    // The only selectors that are accepted. The names include the trailing colon and are compared
    // exactly, so "openLayoutEditor" without it is not found. A new menu action needs an entry
    // here as well as its method.
    static constexpr std::pair<std::string_view, Action> actions[] = {
        {"showSettingsWindow:", &AppDelegate::showSettingsWindow},
        {"openAccessibilitySettings:", &AppDelegate::openAccessibilitySettings},
        {"applyLayoutPreset:", &AppDelegate::applyLayoutPreset},
        {"openLayoutEditor:", &AppDelegate::openLayoutEditor},
        {"clearActiveScreenSessionMode:", &AppDelegate::clearActiveScreenSessionMode},
        {"lockActiveScreenPresetMode:", &AppDelegate::lockActiveScreenPresetMode},
    };
    for (const auto& [name, action] : actions) {
        if (name != selector) continue;
        (this->*action)(value);
        return true;
    }
    // Reports an unknown selector to the caller; true means that an action was called, not that it
    // changed something.
    return false;
}

void AppDelegate::showSettingsWindow(const std::any&) {
    callIfSet(c_.openSettings);
}

void AppDelegate::openAccessibilitySettings(const std::any&) {
    (void)requestPermissionPrompt();
    if (auto* workspace = platform::current().workspace) workspace->openURL(accessibilitySettingsURL);
    // Forced, because the user asked for it: the window is presented even if the stored flag says
    // it has been shown.
    presentOnboardingIfNeeded(true);
}

void AppDelegate::applyLayoutPreset(const std::any& sender) {
    // The pointer form of any_cast gives null for an empty or differently typed value, where the
    // reference form would throw.
    const auto* raw = std::any_cast<std::string>(&sender);
    if (!raw) return;
    const auto preset = LayoutEngine::layoutPreset(*raw);
    // An unknown preset name, or managers that are not running, ends the action before a screen is
    // looked up; the menu is not refreshed either.
    if (!preset || !stateManager_) return;
    const auto screen = commandTargetScreen();
    if (!screen) return;
    stateManager_->applyPreset(*preset, *screen, false, std::nullopt);
    refreshMenu();
}

void AppDelegate::openLayoutEditor(const std::any&) {
    // The screen is looked up only if there is a state manager, so one test below covers both
    // failures, and both give the same warning.
    const auto screen = stateManager_ ? commandTargetScreen() : std::nullopt;
    if (!stateManager_ || !screen) {
        SnapLog(kAppCategory, "Impossible d'ouvrir l'éditeur: écran cible indisponible",
                SessionLogLevel::warn);
        return;
    }
    // Must come before the clearing below, so that choosing the menu item again leaves an editing
    // session in progress untouched.
    if (stateManager_->isEditing()) return;
    SnapLog(kAppCategory,
            "Ouverture éditeur layout screen=" + screen->localizedName +
                " screenID=" + LayoutStorage::screenID(*screen).rawValue,
            SessionLogLevel::info);
    // What is left of a drag or another passing interaction is cleared before the editor opens on
    // the screen.
    stateManager_->clearTransientInteractionState();
    stateManager_->enterEditing(*screen);
}

void AppDelegate::clearActiveScreenSessionMode(const std::any&) {
    const auto screen = commandTargetScreen();
    if (!screen) return;
    // Without the managers, for example before the permission is granted, the orchestrator's
    // session state is cleared directly, so the menu item works in both cases.
    if (stateManager_) {
        stateManager_->clearScreenSessionMode(*screen);
    } else {
        LayoutTransactionOrchestrator::shared()->clearScreenRuleSessionState(
            LayoutStorage::screenID(*screen));
    }
    refreshMenu();
}

void AppDelegate::lockActiveScreenPresetMode(const std::any&) {
    const auto screen = commandTargetScreen();
    if (!screen) return;
    // The state manager is preferred while it exists; otherwise the orchestrator locks the preset
    // itself. As in the action above, having no target screen leaves the menu as it was.
    if (stateManager_) {
        stateManager_->lockCurrentPresetAsScreenMode(*screen);
    } else {
        (void)LayoutTransactionOrchestrator::shared()->lockCurrentPreset(*screen);
    }
    refreshMenu();
}

void AppDelegate::activateWorkspace(const WorkspaceID& workspace, const platform::Screen& screen) {
    // Goes through the state manager when there is one and straight to the orchestrator when not.
    // Both results are dropped, and the menu is refreshed even if the workspace could not be
    // activated.
    if (stateManager_) {
        (void)stateManager_->activateWorkspace(workspace, screen);
    } else {
        (void)LayoutTransactionOrchestrator::shared()->activateWorkspace(workspace, screen);
    }
    refreshMenu();
}

// The orchestrator is called directly, with or without managers. It takes the new name before the
// identifier, the reverse of this method's own order.
void AppDelegate::renameWorkspace(const WorkspaceID& workspace, const std::string& name,
                                  const platform::Screen& screen) {
    (void)LayoutTransactionOrchestrator::shared()->renameWorkspace(name, workspace, screen);
    refreshMenu();
}

void AppDelegate::duplicateWorkspace(const WorkspaceID& workspace, const platform::Screen& screen) {
    (void)LayoutTransactionOrchestrator::shared()->duplicateWorkspace(workspace, screen);
    refreshMenu();
}

void AppDelegate::addWorkspace(const platform::Screen& screen) {
    (void)LayoutTransactionOrchestrator::shared()->addWorkspace(screen);
    refreshMenu();
}

void AppDelegate::captureSnapGroup(const platform::Screen& screen) {
    // The orchestrator is given the language as a yes or no, so every language other than English
    // counts as the same case.
    const bool isEnglish = AppLanguageStore::shared().language() == AppLanguage::english;
    (void)LayoutTransactionOrchestrator::shared()->captureSnapGroup(screen, isEnglish, std::nullopt);
    refreshMenu();
}

void AppDelegate::restoreSnapGroup(const std::string& id, const platform::Screen& screen) {
    (void)LayoutTransactionOrchestrator::shared()->restoreSnapGroup(id, screen);
    refreshMenu();
}

// The name and the identifier are both strings and change places in the call to the orchestrator.
// The compiler would not notice a mix-up, so keep name first there and identifier first here.
void AppDelegate::renameSnapGroup(const std::string& id, const std::string& name,
                                  const platform::Screen& screen) {
    (void)LayoutTransactionOrchestrator::shared()->renameSnapGroup(name, id, screen);
    refreshMenu();
}

void AppDelegate::removeSnapGroup(const std::string& id, const platform::Screen& screen) {
    (void)LayoutTransactionOrchestrator::shared()->removeSnapGroup(id, screen);
    refreshMenu();
}

// The key monitor's feedback line and snap-assist entries go to the shared panels, drawn or headless.
void AppDelegate::connectHUDPanels(ShortcutMonitor::Overlays& overlays) {
    // Turns the monitor's feedback into a panel model in which all zones are shown as passive
    // context. The number returned by the panel identifies this showing, and the monitor hands it
    // back to hideFeedback.
    overlays.showFeedback = [](const ShortcutMonitor::Feedback& feedback) {
        HUDRenderModel model;
        model.screen = feedback.screen;
        model.presentationMode = HUDRenderModel::PresentationMode::drag;
        for (const auto& zone : feedback.zones)
            model.zoneItems.push_back({zone, ZoneViewState::passiveContext});
        // Empty text leaves the model's instruction unset instead of giving it an empty line.
        if (!feedback.text.empty()) model.instructionText = feedback.text;
        return SnapHUDPanel::shared()->presentTransient(model);
    };
    // Ends the showing that the number stands for. These functions capture nothing and fetch the
    // shared panel on each call, so they hold no panel that could be replaced in the meantime.
    overlays.hideFeedback = [](uint64_t shown) { SnapHUDPanel::shared()->endTransient(shown); };
    overlays.isSnapAssistVisible = [] { return SnapAssistPanel::shared()->isVisible(); };
    overlays.hideSnapAssist = [] { SnapAssistPanel::shared()->hide(); };
}

}  // namespace quenvale
