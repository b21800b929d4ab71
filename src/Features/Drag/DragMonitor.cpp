// Drag monitor: construction and release, global event monitors, settings and zone caches, the held
// drag-role test and the cancel from the keyboard.
#include "Features/Drag/DragMonitor.hpp"

#include <algorithm>
#include <cmath>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Core/State/StateManager.hpp"
#include "Features/Drag/DragLayoutChooserPanel.hpp"
#include "Features/Rules/BlacklistManager.hpp"
#include "Platform/Platform.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/PresetStore.hpp"

namespace quenvale {

namespace {

// Sets up and tears down the drag monitor and supplies its event handlers. Construction takes each
// service from the dependencies or falls back to a shared one; the defaults observer is added
// right after, and start() adds the event monitors and the repeating reconciliation. Platform
// callbacks only queue a step on the main queue, which locks a weak reference before touching the
// monitor, so cached state is changed there alone. Settings and zones are loaded on first use and
// kept until an invalidation drops them.
std::string dragMonitorWholeNumber(double value) {
    // Going through an integer keeps the text free of decimals: to_string on the double 1440 would
    // give "1440.000000".
    return std::to_string(static_cast<long long>(std::llround(value)));
}

}  // namespace

std::shared_ptr<DragMonitor> DragMonitor::create(std::shared_ptr<StateManager> stateManager,
                                                 std::shared_ptr<BlacklistManager> blacklistManager,
                                                 std::shared_ptr<ShortcutManager> shortcutManager) {
    return create(std::move(stateManager), std::move(blacklistManager), std::move(shortcutManager),
                  Dependencies());
}

std::shared_ptr<DragMonitor> DragMonitor::create(std::shared_ptr<StateManager> stateManager,
                                                 std::shared_ptr<BlacklistManager> blacklistManager,
                                                 std::shared_ptr<ShortcutManager> shortcutManager,
                                                 Dependencies dependencies) {
    auto monitor =
        std::make_shared<DragMonitor>(PrivateTag{}, std::move(stateManager), std::move(blacklistManager),
                                      std::move(shortcutManager), std::move(dependencies));
    // Has to follow make_shared: inside the constructor no shared_ptr owns the object yet, so
    // weak_from_this() would be empty and the observer would never reach the monitor.
    monitor->installSettingsObserver();
    return monitor;
}

// Members are initialised in the order the header declares them, so transactionOrchestrator_ is
// ready when pipelineCoordinator_ takes it. The entries of d are copied, not moved, because the
// body still reads some of them.
DragMonitor::DragMonitor(PrivateTag, std::shared_ptr<StateManager> stateManager,
                         std::shared_ptr<BlacklistManager> blacklistManager,
                         std::shared_ptr<ShortcutManager> shortcutManager, Dependencies d)
    : stateManager_(std::move(stateManager)),
      blacklistManager_(std::move(blacklistManager)),
      shortcutManager_(shortcutManager ? std::move(shortcutManager) : ShortcutManager::shared()),
      transactionOrchestrator_(d.transactionOrchestrator ? d.transactionOrchestrator
                                                         : LayoutTransactionOrchestrator::shared()),
      pipelineCoordinator_(transactionOrchestrator_, d.notifications),
      mainQueue_(d.mainQueue ? d.mainQueue : platform::current().mainQueue),
      events_(d.events ? d.events : platform::current().events),
      screens_(d.screens ? d.screens : platform::current().screens),
      notifications_(d.notifications ? d.notifications : platform::current().notifications),
      windowManager_(d.windowManager ? d.windowManager : WindowManager::shared()),
      layoutEngine_(d.layoutEngine ? d.layoutEngine : &LayoutEngine::shared()),
      presetStore_(d.presetStore ? d.presetStore : PresetStore::shared()),
      chooserPanel_(d.chooserPanel ? d.chooserPanel : DragLayoutChooserPanel::shared()),
      loadSettings_(d.loadSettings ? d.loadSettings : [] { return LayoutStorage::loadSettings(); }),
      isAutoTilingActive_(d.isAutoTilingActive ? d.isAutoTilingActive : [](const Screen& screen) {
          return LayoutStorage::isAutoTilingEnabled(screen) && !LayoutStorage::isAutoTilingFrozen();
      }) {
    // Starts from the modifiers held right now, so a key pressed before the monitor existed counts
    // without waiting for the next flags event.
    currentModifierFlags_ = events_->currentModifierFlags();
    convergeTreeLayout_ = d.convergeTreeLayout;
    if (!convergeTreeLayout_) {
        // Captures the orchestrator, not the monitor, so the stored function keeps what it calls
        // alive and holds no pointer back to its owner.
        convergeTreeLayout_ = [orchestrator = transactionOrchestrator_](const Screen& screen,
                                                                        const std::set<WindowID>& excluded,
                                                                        TreeConvergenceScope scope) {
            orchestrator->convergeTreeLayout(screen, excluded, scope);
        };
    }
    reconcileState_ = d.reconcileState;
    if (!reconcileState_) {
        reconcileState_ = [orchestrator = transactionOrchestrator_](const Screen& screen) {
            orchestrator->reconcileState(screen);
        };
    }
    nextSettleDeadline_ = d.nextSettleDeadline;
    if (!nextSettleDeadline_) {
        nextSettleDeadline_ = [orchestrator = transactionOrchestrator_](double after) {
            return orchestrator->nextSettleDeadline(after);
        };
    }
}

void DragMonitor::installSettingsObserver() {
    std::weak_ptr<DragMonitor> weak = weak_from_this();
    platform::MainQueue* queue = mainQueue_;
    // Any defaults key may be a setting: the next handler reads them again. The zones stay cached.
    settingsDidChangeObserver_ = notifications_->addObserver(
        platform::UserDefaults::didChangeNotification, platform::current().standardDefaults,
        platform::Delivery::postingThread, [weak, queue](const platform::Notification&) {
            // The notification arrives on whichever thread posted it, while cachedSettings_
            // belongs to the main thread. Only the queue pointer is used here; the weak reference
            // is locked inside the queued step, so the monitor is neither touched nor released on
            // the posting thread.
            queue->async([weak] {
                if (auto self = weak.lock()) self->invalidateCachedSettings();
            });
        });
}

DragMonitor::~DragMonitor() {
    // Each handle is tested first because it may be absent: a monitor that was never started has
    // no event tokens and no timer.
    if (settingsDidChangeObserver_) notifications_->removeObserver(*settingsDidChangeObserver_);
    if (pendingHUDRefreshWorkItem_) pendingHUDRefreshWorkItem_->cancel();
    if (pendingFocusReconcileWorkItem_) pendingFocusReconcileWorkItem_->cancel();
    if (pendingSettlePass_) pendingSettlePass_->cancel();
    for (const auto& token : {globalMouseDownMonitor_, globalMouseDraggedMonitor_, globalMouseUpMonitor_,
                              globalFlagsChangedMonitor_}) {
        if (token) events_->removeMonitor(*token);
    }
    if (reconciliationTimer_) reconciliationTimer_->cancel();
}

void DragMonitor::enqueue(std::function<void(DragMonitor&)> body) {
    std::weak_ptr<DragMonitor> weak = weak_from_this();
    mainQueue_->async([weak, body = std::move(body)] {
        // The locked pointer keeps the monitor alive until body returns, even if body drops the
        // last outside reference.
        if (auto self = weak.lock()) body(*self);
    });
}

void DragMonitor::start() {
    // One installed monitor out of the four is enough to count as started.
    if (isStarted()) return;
    std::weak_ptr<DragMonitor> weak = weak_from_this();
    platform::MainQueue* queue = mainQueue_;
    // Each event becomes its own step on the main queue, so handlers never run inside the platform's
    // callback and events are handled in order.
    auto forward = [weak, queue](void (DragMonitor::*handler)(const platform::Event&)) {
        return [weak, queue, handler](const platform::Event& event) {
            // The event is captured by value, since the step runs after the callback that lent the
            // reference has returned.
            queue->async([weak, handler, event] {
                if (auto self = weak.lock()) ((*self).*handler)(event);
            });
        };
    };
    globalMouseDownMonitor_ =
        events_->addGlobalMonitor(platform::eventMask(platform::EventType::leftMouseDown),
                                  forward(&DragMonitor::handleGlobalMouseDown));
    globalMouseDraggedMonitor_ =
        events_->addGlobalMonitor(platform::eventMask(platform::EventType::leftMouseDragged),
                                  forward(&DragMonitor::handleGlobalMouseDragged));
    // Written out instead of using forward, because handleGlobalMouseUp takes no event and does
    // not fit the handler type.
    globalMouseUpMonitor_ = events_->addGlobalMonitor(platform::eventMask(platform::EventType::leftMouseUp),
                                                      [weak, queue](const auto&) {
                                                          queue->async([weak] {
                                                              if (auto self = weak.lock())
                                                                  self->handleGlobalMouseUp();
                                                          });
                                                      });
    globalFlagsChangedMonitor_ =
        events_->addGlobalMonitor(platform::eventMask(platform::EventType::flagsChanged),
                                  forward(&DragMonitor::handleModifierFlagsChanged));
    // A timer can be left from an earlier call that obtained no event token, as isStarted() looks
    // only at tokens; without this, two timers would run.
    if (reconciliationTimer_) reconciliationTimer_->cancel();
    reconciliationTimer_ =
        mainQueue_->scheduleRepeating(reconciliationInterval, reconciliationInterval, [weak, queue] {
            queue->async([weak] {
                if (auto self = weak.lock()) self->runPeriodicReconciliation();
            });
        });
}

void DragMonitor::cancelActiveDrag() {
    // Drops the waiting refresh before the panel is hidden, so that it cannot run after the
    // cancel.
    if (pendingHUDRefreshWorkItem_) pendingHUDRefreshWorkItem_->cancel();
    pendingHUDRefreshWorkItem_.reset();
    isTopEdgeRevealArmed_ = false;
    didObserveWindowMoveDuringDrag_ = false;
    chooserPanel_->hide();
    if (stateManager_->state().is(SnapState::Case::dragging)) {
        // While this is set, handleObservedWindowMoved returns at once, so further movement of the
        // window does not bring the preview back through it.
        isDragPreviewCancelled_ = true;
        suppressedDragModifierFlags_ = events_->currentModifierFlags();
        stateManager_->cancelDraggingPreview();
    } else {
        // With no drag open, the marks of an earlier cancel are cleared too, and observed window
        // moves are handled again.
        isDragPreviewCancelled_ = false;
        suppressedDragModifierFlags_ = 0;
        stateManager_->cancelDragging();
    }
}

bool DragMonitor::isDragWorkflowModifierActive(uint64_t modifierFlags) const {
    for (const auto role : ShortcutManager::allDragModifierRoles) {
        const uint64_t bits = shortcutManager_->dragModifier(role).modifierFlags() & roleModifierMask;
        // All bits of a role must be held, and extra ones do no harm: for a role of 0xA0000, flags
        // 0x20000 fail and 0xE0000 pass. A role without bits is skipped, because zero would match
        // any flags.
        if (bits != 0 && (modifierFlags & bits) == bits) return true;
    }
    return false;
}

bool DragMonitor::shouldRevealDragHUD(platform::Point, const Screen&, uint64_t modifierFlags) const {
    // The pointer position is not consulted: reaching the top band has already been recorded in
    // isTopEdgeRevealArmed_, so the reveal lasts until that flag is cleared.
    return isTopEdgeRevealArmed_ || isDragWorkflowModifierActive(modifierFlags);
}

LayoutStorage::Settings DragMonitor::currentSettings() {
    // Loads at most once between invalidations. Callers get a copy, which stays valid when the
    // cache is reset.
    if (!cachedSettings_) cachedSettings_ = loadSettings_();
    return *cachedSettings_;
}

std::vector<DragMonitor::Zone> DragMonitor::cachedZones(const Screen& screen) {
    const std::string key = screenCacheKey(screen);
    // An empty zone list is a hit as well. The key says nothing of the Space, so a Space change
    // must clear this cache, as handleActiveSpaceChanged does.
    if (auto it = cachedZonesByScreenKey_.find(key); it != cachedZonesByScreenKey_.end()) return it->second;
    auto zones = layoutEngine_->zones(screen);
    cachedZonesByScreenKey_[key] = zones;
    return zones;
}

std::string DragMonitor::screenCacheKey(const Screen& screen) {
    // Rounds the edges before the size is taken: a frame from x 0.4 to 1439.6 becomes 0 to 1440,
    // so a screen named Main with number 3, at y 0 and 900 high, gives "Main|3|0x0|1440x900".
    const platform::Rect frame = screen.frame.integral();
    // Screens without a number share "unknown" and are told apart by name and frame only.
    const std::string number = screen.screenNumber ? std::to_string(*screen.screenNumber) : "unknown";
    return screen.localizedName + "|" + number + "|" + dragMonitorWholeNumber(frame.minX()) + "x" +
           dragMonitorWholeNumber(frame.minY()) + "|" + dragMonitorWholeNumber(frame.width()) + "x" +
           dragMonitorWholeNumber(frame.height());
}

std::vector<std::string> DragMonitor::cachedZoneScreenKeys() const {
    std::vector<std::string> keys;
    // The map is ordered, so the keys come out sorted.
    for (const auto& [key, zones] : cachedZonesByScreenKey_) keys.push_back(key);
    return keys;
}

void DragMonitor::invalidateCachedSettings() {
    cachedSettings_.reset();
}

void DragMonitor::invalidateCachedZones() {
    // Nothing is logged when no zones were cached, which keeps repeated invalidations quiet.
    if (!cachedZonesByScreenKey_.empty()) {
        std::string keys;
        // A key always contains separators and is never empty, so only the first one goes without
        // a leading semicolon.
        for (const auto& [key, zones] : cachedZonesByScreenKey_) keys += (keys.empty() ? "" : ";") + key;
        SnapLog(logCategory, "Invalidation cache zones screens=" + keys, SessionLogLevel::info);
    }
    cachedZonesByScreenKey_.clear();
}

// Also called outside drags, on a Space change, an application's activation, a confirmed window
// appearance and a managed window's departure, so the next reader loads both afresh.
void DragMonitor::invalidateCachesForNewDragSession() {
    invalidateCachedSettings();
    invalidateCachedZones();
}

void DragMonitor::invalidateAllCaches() {
    invalidateCachesForNewDragSession();
}

}  // namespace quenvale
