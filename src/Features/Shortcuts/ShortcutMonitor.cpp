// The key monitor: construction, the key-down monitors and the ordered dispatch.
#include "Features/Shortcuts/ShortcutMonitor.hpp"

#include <utility>

#include "Core/State/StateManager.hpp"
#include "Features/Rules/BlacklistManager.hpp"
#include "Features/Shortcuts/ShortcutGrabber.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/Platform.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

namespace quenvale {

// Turns key-down events into editor, snap, workspace and global actions. create() fills in missing
// services, then start() installs two monitors that both lead to handleKeyEvent. The global
// monitor notes the focused window at the press and queues the handling, while the local one
// handles the key at once, because its answer decides whether the event is swallowed. The noted
// window travels in keyTarget_, which focusedWindow() prefers to a fresh lookup. For Escape,
// resolveEscapeTarget picks a single thing to close, so with the picker open during editing the
// press closes the picker and leaves the editing alone.
std::optional<ShortcutMonitor::EscapeTarget> ShortcutMonitor::resolveEscapeTarget(bool isPresetPickerVisible,
                                                                                  bool isSnapAssistVisible,
                                                                                  bool isEditing,
                                                                                  bool isDragging) {
    if (isPresetPickerVisible) return EscapeTarget::presetPicker;
    if (isSnapAssistVisible) return EscapeTarget::snapAssist;
    if (isEditing) return EscapeTarget::editor;
    if (isDragging) return EscapeTarget::drag;
    return std::nullopt;
}

std::shared_ptr<ShortcutMonitor> ShortcutMonitor::create(std::shared_ptr<StateManager> stateManager,
                                                         std::shared_ptr<BlacklistManager> blacklistManager,
                                                         std::shared_ptr<ShortcutManager> shortcutManager,
                                                         std::function<void()> cancelActiveDrag) {
    Dependencies dependencies;
    dependencies.stateManager = std::move(stateManager);
    dependencies.blacklistManager = std::move(blacklistManager);
    dependencies.shortcutManager = std::move(shortcutManager);
    dependencies.cancelActiveDrag = std::move(cancelActiveDrag);
    return create(std::move(dependencies));
}

// Replaces only the entries left null. The constructor dereferences screens, mainQueue,
// notifications and layoutEngine, so these must be non-null after this step. The event monitors
// and key grabs may stay null, since start() checks for them. The state manager, settings store,
// overlays and drag callback get no default here.
std::shared_ptr<ShortcutMonitor> ShortcutMonitor::create(Dependencies d) {
    auto& p = platform::current();
    if (!d.blacklistManager) d.blacklistManager = BlacklistManager::shared();
    if (!d.shortcutManager) d.shortcutManager = ShortcutManager::shared();
    if (!d.events) d.events = p.events;
    if (!d.keyGrabs) d.keyGrabs = p.keyGrabs;
    if (!d.screens) d.screens = p.screens;
    if (!d.mainQueue) d.mainQueue = p.mainQueue;
    if (!d.notifications) d.notifications = p.notifications;
    if (!d.layoutEngine) d.layoutEngine = &LayoutEngine::shared();
    if (!d.windowManager) d.windowManager = WindowManager::shared();
    if (!d.transactionOrchestrator) d.transactionOrchestrator = LayoutTransactionOrchestrator::shared();
    if (!d.beep) {
        // The workspace pointer is read once, here, and kept by the closure, so the workspace must
        // outlive the monitor. When it is null the beep is silent.
        auto* workspace = p.workspace;
        d.beep = [workspace] {
            if (workspace) workspace->beep();
        };
    }
    // make_shared needs a public constructor, and the private Passkey keeps other code from
    // calling it. Shared ownership is required, because start() takes a weak pointer to the
    // monitor.
    return std::make_shared<ShortcutMonitor>(Passkey{}, std::move(d));
}

// Members are initialised in the order the class declares them, not in the order listed here.
// screenResolver_ is declared after windowManager_ and reads that member, because d.windowManager
// has already been moved from by then. Moving its declaration above windowManager_ would hand it
// an unconstructed pointer.
ShortcutMonitor::ShortcutMonitor(Passkey, Dependencies d)
    : stateManager(std::move(d.stateManager)),
      blacklistManager(std::move(d.blacklistManager)),
      shortcutManager(std::move(d.shortcutManager)),
      transactionOrchestrator(std::move(d.transactionOrchestrator)),
      cancelActiveDrag_(std::move(d.cancelActiveDrag)),
      events_(d.events),
      keyGrabs_(d.keyGrabs),
      screens_(*d.screens),
      mainQueue_(*d.mainQueue),
      notifications_(*d.notifications),
      layoutEngine_(*d.layoutEngine),
      windowManager_(std::move(d.windowManager)),
      settingsStore_(std::move(d.settingsStore)),
      overlays_(std::move(d.overlays)),
      beep_(std::move(d.beep)),
      screenResolver_(*d.screens, windowManager_) {}

// The event service is held by raw pointer and must still exist here. Handling that is already
// queued needs no cancelling: its weak pointer no longer locks and it returns.
ShortcutMonitor::~ShortcutMonitor() {
    if (grabber_) grabber_->stop();
    if (!events_) return;
    if (globalKeyMonitor_) events_->removeMonitor(*globalKeyMonitor_);
    if (localKeyMonitor_) events_->removeMonitor(*localKeyMonitor_);
}

void ShortcutMonitor::start() {
    // A repeated call does nothing, so handlers are not installed twice. Without an event service
    // the shortcut grabs are not started either.
    if (!events_ || globalKeyMonitor_ || localKeyMonitor_) return;
    // The handlers hold the monitor weakly. A strong pointer inside them would keep it alive, and
    // the destructor that removes them would not run.
    std::weak_ptr<ShortcutMonitor> weak = weak_from_this();
    const uint64_t mask = platform::eventMask(platform::EventType::keyDown);
    auto* queue = &mainQueue_;
    // A global event reaches its own application in any case: the result does not matter. The window a
    // shortcut acts on is the one in front as the key comes: another may be in front by the time the
    // queue runs the handling.
    globalKeyMonitor_ = events_->addGlobalMonitor(mask, [weak, queue](const platform::Event& event) {
        auto self = weak.lock();
        if (!self) return;
        // Two levels of optional tell three cases apart. Outer empty: not a bound shortcut, so any
        // window is looked up during handling. Outer set with inner empty: a shortcut pressed
        // while no window had focus, which must stay "no window". Both set: the window to act on.
        std::optional<std::optional<platform::AXElement>> target;
        // The window is asked for only when a snap, workspace or global shortcut matches, which
        // spares ordinary typing the lookup.
        if (self->isBoundShortcut(event)) target = self->windowManager_->getFocusedWindow();
        // The event and the target are copied, since this handler has returned by the time the
        // queue runs the block. The monitor is locked again inside because it may be destroyed in
        // between.
        queue->async([weak, event, target] {
            auto self = weak.lock();
            if (!self) return;
            if (target) {
                (void)self->handleKeyEvent(event, *target);
            } else {
                (void)self->handleKeyEvent(event);
            }
        });
    });
    // This program's own key events: a used one is swallowed.
    localKeyMonitor_ = events_->addLocalMonitor(
        mask, [weak](const platform::Event& event) -> std::optional<platform::Event> {
            // Runs within the event's delivery, with no noted target, so a window action looks up
            // the focused window itself. If the monitor is gone the event passes through
            // unchanged.
            auto self = weak.lock();
            if (self && self->handleKeyEvent(event)) return std::nullopt;
            return event;
        });
    // The grabber gets its own copies of the picker callbacks and shares the shortcut and state
    // managers with this monitor.
    if (keyGrabs_) {
        ShortcutGrabber::Dependencies grabs;
        grabs.keyGrabs = keyGrabs_;
        grabs.shortcutManager = shortcutManager;
        grabs.stateManager = stateManager;
        grabs.isPresetPickerVisible = overlays_.isPresetPickerVisible;
        grabs.observePresetPickerVisibility = overlays_.observePresetPickerVisibility;
        grabber_ = ShortcutGrabber::create(std::move(grabs));
        grabber_->start();
    }
}

// The list order settles duplicates: with one shortcut bound to both left and center, left is
// returned.
std::optional<ShortcutMonitor::Direction> ShortcutMonitor::snapDirection(const platform::Event& event) const {
    for (const Direction direction :
         {Direction::left, Direction::right, Direction::top, Direction::bottom, Direction::center}) {
        if (shortcutManager->matches(shortcutManager->shortcut(direction), event)) return direction;
    }
    return std::nullopt;
}

std::optional<ShortcutMonitor::WorkspaceAction> ShortcutMonitor::matchingWorkspaceAction(
    const platform::Event& event) const {
    for (const auto action : ShortcutManager::allWorkspaceActions) {
        if (shortcutManager->matches(shortcutManager->workspaceShortcut(action), event)) return action;
    }
    return std::nullopt;
}

std::optional<ShortcutMonitor::GlobalAction> ShortcutMonitor::matchingGlobalAction(
    const platform::Event& event) const {
    for (const auto action : ShortcutManager::allGlobalActions) {
        if (shortcutManager->matches(shortcutManager->globalShortcut(action), event)) return action;
    }
    return std::nullopt;
}

// Covers the same three groups that handleKeyEvent dispatches to window, workspace and global
// actions. A new group that acts on the focused window must be added here too, or its global key
// presses will use whichever window is in front when the queue runs.
bool ShortcutMonitor::isBoundShortcut(const platform::Event& event) const {
    return snapDirection(event) || matchingWorkspaceAction(event) || matchingGlobalAction(event);
}

// Sets keyTarget_ for the length of one dispatch, so the actions reach the window through
// focusedWindow() without an extra parameter. Work that an action defers past its return no longer
// sees this target.
bool ShortcutMonitor::handleKeyEvent(const platform::Event& event,
                                     std::optional<platform::AXElement> target) {
    // The destructor puts the earlier value back on return and on an exception alike. Restoring
    // it, rather than clearing the slot, keeps an outer handling's target intact if calls nest.
    struct Restore {
        std::optional<std::optional<platform::AXElement>>& slot;
        std::optional<std::optional<platform::AXElement>> previous;
        ~Restore() { slot = std::move(previous); }
    } restore{keyTarget_, std::exchange(keyTarget_, std::move(target))};
    return handleKeyEvent(event);
}

std::optional<platform::AXElement> ShortcutMonitor::focusedWindow() {
    // An empty inner value is returned as it is, with no fallback to a fresh lookup: no window at
    // the press means no window for the action.
    if (keyTarget_) return *keyTarget_;
    return windowManager_->getFocusedWindow();
}

bool ShortcutMonitor::handleKeyEvent(const platform::Event& event) {
    // A recorder takes the key, even one bound to an action, and shows the conflict.
    if (shortcutManager->isRecording()) return false;
    // Escape closes what is open whatever modifiers are held; with nothing open it is an ordinary key.
    if (event.keyCode == escapeKeyCode) {
        // A missing callback counts as not visible. Visibility is read when the key is handled,
        // which for a global event is after the queue's delay.
        const bool pickerVisible = overlays_.isPresetPickerVisible && overlays_.isPresetPickerVisible();
        const bool snapAssistVisible = overlays_.isSnapAssistVisible && overlays_.isSnapAssistVisible();
        // With no target, control falls through to the matching below, so Escape can still serve
        // as part of a shortcut.
        if (const auto target =
                resolveEscapeTarget(pickerVisible, snapAssistVisible, stateManager->isEditing(),
                                    stateManager->dragSession().has_value())) {
            switch (*target) {
                case EscapeTarget::presetPicker:
                    SnapLog(logCategory, "Fermeture sélecteur preset par Escape", SessionLogLevel::info);
                    if (overlays_.hidePresetPicker) overlays_.hidePresetPicker();
                    break;
                case EscapeTarget::snapAssist:
                    SnapLog(logCategory, "Fermeture panneau Snap Assist par Escape", SessionLogLevel::info);
                    if (overlays_.hideSnapAssist) overlays_.hideSnapAssist();
                    break;
                case EscapeTarget::editor:
                    SnapLog(logCategory, "Fermeture éditeur layout par Escape", SessionLogLevel::info);
                    stateManager->cancelEditing("escape");
                    break;
                case EscapeTarget::drag:
                    SnapLog(logCategory, "Annulation du drag en cours par Escape", SessionLogLevel::info);
                    if (cancelActiveDrag_) cancelActiveDrag_();
                    break;
            }
            // The key counts as used even when the matching hide or cancel callback is empty.
            return true;
        }
    }

    // Tested ahead of the snaps and actions, so a shortcut shared with one of them toggles the
    // editor.
    if (shortcutManager->matches(
            shortcutManager->editingShortcut(ShortcutManager::EditingAction::toggleEditor), event)) {
        // Closing comes first because it needs no screen; only opening depends on finding one.
        if (stateManager->isEditing()) {
            SnapLog(logCategory, "Fermeture éditeur layout par raccourci", SessionLogLevel::info);
            stateManager->cancelEditing("toggle-shortcut");
        } else if (const auto screen = commandTargetScreen()) {
            SnapLog(logCategory, "Ouverture éditeur layout par raccourci screen=" + screen->localizedName,
                    SessionLogLevel::info);
            stateManager->enterEditing(*screen);
        } else {
            SnapLog(logCategory, "Raccourci éditeur ignoré: écran cible indisponible", SessionLogLevel::warn);
        }
        // Also reached when no screen was found, so the local monitor swallows the key although
        // nothing opened.
        return true;
    }
    // From here the first matching group wins: snap, then workspace, then global. The key is
    // reported as used whatever the action achieves, since its outcome is not returned here.
    if (const auto direction = snapDirection(event)) {
        snapFocusedWindow(*direction);
        return true;
    }
    if (const auto action = matchingWorkspaceAction(event)) {
        handleWorkspaceAction(*action);
        return true;
    }
    if (const auto action = matchingGlobalAction(event)) {
        handleGlobalAction(*action);
        return true;
    }
    // Outside editing the join shortcut is left unused, and the local monitor passes it on. Being
    // last, it yields to a global action with the same keys.
    if (stateManager->isEditing() &&
        shortcutManager->matches(shortcutManager->editingShortcut(ShortcutManager::EditingAction::join),
                                 event)) {
        stateManager->mergeSelectedZones();
        return true;
    }
    return false;
}

// ---- Shared helpers of the actions ----

bool ShortcutMonitor::hasPermission() const {
    return windowManager_->checkAccessibilityPermissions();
}

void ShortcutMonitor::beep() const {
    if (beep_) beep_();
}

std::optional<ShortcutMonitor::Screen> ShortcutMonitor::commandTargetScreen() const {
    // The mouse position is passed as a function, so it is read when the resolver calls it and not
    // before.
    return screenResolver_.commandTargetScreen([this] { return screens_.mouseLocation(); });
}

ScreenID ShortcutMonitor::screenKey(const Screen& screen) const {
    return LayoutStorage::screenID(screen);
}

// The number returned by showFeedback ties the timer to its own feedback. Say 7 appears at 0 s and
// 8 at 0.3 s, both for 0.65 s: at 0.65 s hide(7) leaves 8 in place, and at 0.95 s hide(8) removes
// it.
void ShortcutMonitor::presentFeedback(Feedback feedback, double seconds) {
    if (!overlays_.showFeedback) return;
    const uint64_t shown = overlays_.showFeedback(feedback);
    // A feedback takes only itself away: a later feedback, the grid editor or a drag shown meanwhile
    // stays on screen.
    auto hide = overlays_.hideFeedback;
    // Without a hide callback no timer is set and the feedback stays up. The timer owns a copy of
    // the callback and does not refer to the monitor, so the feedback is still taken away if the
    // monitor is destroyed first.
    if (!hide) return;
    (void)mainQueue_.asyncAfter(seconds, [hide = std::move(hide), shown] { hide(shown); });
}

}  // namespace quenvale
