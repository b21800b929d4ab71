// The HUD controller: state to panel, editor gestures to state manager, snap assist refreshes.
#include "Features/HUD/HUDController.hpp"

#include <algorithm>
#include <utility>

#include "Core/Screen/ActiveScreenResolver.hpp"
#include "Features/HUD/SnapAssistHeader.hpp"
#include "Features/Shortcuts/ShortcutManager.hpp"
#include "Platform/Platform.hpp"
#include "Services/Logging/RuntimeNotifications.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"

namespace quenvale {

using platform::Event;
using platform::EventType;
using platform::Point;

// Turns snap state into what the HUD panel shows, and pointer gestures in the layout editor into
// calls on the state manager. The create() functions wire panel callbacks, the state subscription
// and two notifications; pointer and modifier monitors are added separately by start(). Each state
// change passes through render(), which presents or withdraws the panel. Mouse handlers ask the
// panel about its toolbar and edges before asking the state manager for a zone. Snap assist has
// its own path, refreshSnapAssist(), run by the notifications and after placements, and reaching
// layout code through the functions held in snapAssist_.
HUDController::SnapAssistSource HUDController::SnapAssistSource::bound(
    std::shared_ptr<LayoutTransactionOrchestrator> orchestrator, ActiveScreenResolver& resolver) {
    SnapAssistSource s;
    // The resolver is captured by reference and must outlive this source, whereas the other
    // functions share ownership of the orchestrator and keep it alive.
    s.commandTargetScreen = [&resolver](const std::function<Point()>& mouse) {
        return resolver.commandTargetScreen(mouse);
    };
    s.displaySlots = [orchestrator](const Screen& screen) {
        return orchestrator->snapAssistDisplaySlots(screen);
    };
    s.emptyZoneDisplaySlots = [orchestrator](const Screen& screen) {
        return orchestrator->snapAssistEmptyZoneDisplaySlots(screen);
    };
    s.emptyReason = [orchestrator](const Screen& screen) {
        return orchestrator->snapAssistEmptyReason(screen);
    };
    s.assignWindow = [orchestrator](const WindowID& id, const std::string& zoneID, const Screen& screen) {
        return orchestrator->assignWindow(id, zoneID, screen);
    };
    s.placeDockedWindow = [orchestrator](const WindowID& id, const std::string& zoneID, const Screen& screen,
                                         std::function<void(bool)> done) {
        orchestrator->placeDockedWindow(id, zoneID, screen, std::move(done));
    };
    return s;
}

std::shared_ptr<HUDController> HUDController::create(std::shared_ptr<StateManager> stateManager,
                                                     std::shared_ptr<SnapHUDPanel> panel) {
    Dependencies d;
    d.stateManager = std::move(stateManager);
    d.panel = std::move(panel);
    return create(std::move(d));
}

std::shared_ptr<HUDController> HUDController::create(Dependencies dependencies) {
    auto controller = std::make_shared<HUDController>(PrivateTag{}, std::move(dependencies));
    // The wiring hands out weak references, which exist only once the controller is owned.
    controller->configurePanelCallbacks();
    controller->bindState();
    controller->observePresetApplications();
    return controller;
}

namespace {
std::shared_ptr<ShortcutManager> hudShortcutManagerOrShared(std::shared_ptr<ShortcutManager> given) {
    return given ? std::move(given) : ShortcutManager::shared();
}
}  // namespace

HUDController::HUDController(PrivateTag, Dependencies d)
    : stateManager_(std::move(d.stateManager)),
      panel_(d.panel ? std::move(d.panel) : SnapHUDPanel::shared()),
      shortcutManager_(hudShortcutManagerOrShared(std::move(d.shortcutManager))),
      renderBuilder_(shortcutManager_, d.languageStore),
      transactionOrchestrator_(d.transactionOrchestrator),
      snapAssistPanel_(d.snapAssistPanel ? std::move(d.snapAssistPanel) : SnapAssistPanel::shared()),
      mainQueue_(d.mainQueue ? *d.mainQueue : *platform::current().mainQueue),
      notifications_(d.notifications ? *d.notifications : *platform::current().notifications),
      events_(d.events ? *d.events : *platform::current().events),
      screens_(d.screens ? *d.screens : *platform::current().screens),
      languageStore_(d.languageStore ? *d.languageStore : AppLanguageStore::shared()) {
    // A supplied source is used as it is, and the orchestrator may then stay null. Without one,
    // the shared orchestrator fills the gap before the source is bound to it.
    if (d.snapAssist) {
        snapAssist_ = std::move(*d.snapAssist);
    } else {
        if (!transactionOrchestrator_) transactionOrchestrator_ = LayoutTransactionOrchestrator::shared();
        snapAssist_ = SnapAssistSource::bound(transactionOrchestrator_, ActiveScreenResolver::shared());
    }
}

HUDController::~HUDController() {
    cancelPendingVerticalSplit();
    if (presetAppliedObserver_) notifications_.removeObserver(*presetAppliedObserver_);
    if (snappedObserver_) notifications_.removeObserver(*snappedObserver_);
    // Each token is optional, and all six are empty if start() was never called, so only monitors
    // that were added are removed.
    for (auto* monitor :
         {&localLeftMouseMonitor_, &localRightMouseMonitor_, &localMouseMovedMonitor_,
          &localFlagsChangedMonitor_, &localLeftMouseDraggedMonitor_, &localLeftMouseUpMonitor_}) {
        if (*monitor) events_.removeMonitor(**monitor);
    }
    if (stateSubscription_) stateManager_->unsubscribe(*stateSubscription_);
}

// ---- Wiring ----

void HUDController::configurePanelCallbacks() {
    // The panel can be shared and outlive this controller. With weak references its buttons then
    // do nothing, and the panel does not keep the controller alive.
    std::weak_ptr<HUDController> weak = weak_from_this();
    auto& c = panel_->callbacks;
    c.onSaveLayout = [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->panel_->setEditingOperationStatusText(self->languageStore_.text("Sauvegarde…", "Saving…"));
        self->stateManager_->exitEditing(true);
    };
    c.onCancelEditing = [weak] {
        if (auto self = weak.lock()) self->stateManager_->cancelEditing("hud-button");
    };
    c.onMergeSelectedZones = [weak] {
        if (auto self = weak.lock()) self->stateManager_->mergeSelectedZones();
    };
    c.onApplyPreset = [weak](LayoutEngine::LayoutPreset preset) {
        if (auto self = weak.lock()) self->stateManager_->applyPresetToActiveEditingSession(preset, true);
    };
    c.onSharedResize = [weak](const std::vector<LayoutEngine::Zone>& zones) {
        if (auto self = weak.lock()) self->stateManager_->replaceEditingZones(zones);
    };
    c.onSharedResizeCommit = [weak](const std::vector<LayoutEngine::Zone>& before,
                                    const std::vector<LayoutEngine::Zone>& after) {
        if (auto self = weak.lock()) self->stateManager_->commitEditingZones(before, after);
    };
}

void HUDController::bindState() {
    std::weak_ptr<HUDController> weak = weak_from_this();
    stateSubscription_ = stateManager_->subscribe([weak](const SnapState& state) {
        if (auto self = weak.lock()) self->render(state);
    });
    // The value current at subscription arrives the same way as later ones: on a later turn.
    mainQueue_.async([weak, current = stateManager_->state()] {
        if (auto self = weak.lock()) self->render(current);
    });
}

void HUDController::observePresetApplications() {
    std::weak_ptr<HUDController> weak = weak_from_this();
    // One handler serves both notifications because neither one's content matters: the refresh
    // works out screens and free zones afresh.
    auto refresh = [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->refreshSnapAssist();
    };
    presetAppliedObserver_ = notifications_.addObserver(NotificationName::quenvaleActivePresetDidChange,
                                                        nullptr, platform::Delivery::mainQueue, refresh);
    snappedObserver_ = notifications_.addObserver(NotificationName::quenvaleWindowSnapped, nullptr,
                                                  platform::Delivery::mainQueue, refresh);
}

void HUDController::start() {
    // A second registration would overwrite the stored tokens, leaving the first monitors
    // impossible to remove and each event handled twice.
    if (isStarted()) return;
    localLeftMouseMonitor_ = addMonitor(EventType::leftMouseDown, &HUDController::handleLeftMouseEvent);
    localRightMouseMonitor_ = addMonitor(EventType::rightMouseDown, &HUDController::handleRightMouseEvent);
    // Movement and modifier changes are only observed. Returning false lets them travel on to
    // whatever else needs them.
    localMouseMovedMonitor_ = addMonitor(EventType::mouseMoved, [](HUDController& self, const Event& e) {
        self.handleMouseMoved(e);
        return false;
    });
    localFlagsChangedMonitor_ = addMonitor(EventType::flagsChanged, [](HUDController& self, const Event& e) {
        self.handleFlagsChanged(e);
        return false;
    });
    localLeftMouseDraggedMonitor_ =
        addMonitor(EventType::leftMouseDragged, &HUDController::handleLeftMouseDragged);
    localLeftMouseUpMonitor_ = addMonitor(EventType::leftMouseUp, &HUDController::handleLeftMouseUp);
}

bool HUDController::isStarted() const {
    return localLeftMouseMonitor_ || localRightMouseMonitor_ || localMouseMovedMonitor_ ||
           localFlagsChangedMonitor_ || localLeftMouseDraggedMonitor_ || localLeftMouseUpMonitor_;
}

platform::EventMonitors::Token HUDController::addMonitor(
    EventType type, std::function<bool(HUDController&, const Event&)> handler) {
    std::weak_ptr<HUDController> weak = weak_from_this();
    return events_.addLocalMonitor(
        platform::eventMask(type),
        [weak, handler = std::move(handler)](const Event& event) -> std::optional<Event> {
            // Monitors hold the controller weakly. If it is gone, the event passes on unchanged;
            // otherwise a handler's true becomes nullopt, which swallows the event, and false
            // hands it back.
            auto self = weak.lock();
            if (!self) return event;
            if (handler(*self, event)) return std::nullopt;
            return event;
        });
}

// ---- Rendering ----

void HUDController::hidePanels() {
    // The state manager is not told, so the next render of a state that has a model brings the HUD
    // panel back.
    panel_->withdraw();
    snapAssistPanel_->hide();
}

void HUDController::render(const SnapState& state) {
    // Snap assist gives way to any other HUD activity. An idle state leaves it alone, so offers
    // already on display survive an idle render.
    if (!state.is(SnapState::Case::idle)) snapAssistPanel_->hide();
    // The model depends on the resize flag and the held modifier keys as well as the state, which
    // is why the same state sometimes has to be rendered again.
    auto model =
        renderBuilder_.renderModel(state, panel_->isSharedResizeActive(), events_.currentModifierFlags());
    if (!model) {
        panel_->withdraw();
        return;
    }
    panel_->present(*model);
    // The selection follows present() so that it applies to the zones just shown. Outside the
    // editing case an empty set clears what an earlier session had selected, even if the state
    // still carries a session.
    const EditSession* edit = state.editSession();
    panel_->setSelectedZoneIDs(edit && state.is(SnapState::Case::editing) ? edit->selectedZoneIDs
                                                                          : std::set<std::string>{});
}

void HUDController::rerenderCurrentState() {
    render(stateManager_->state());
}

// ---- Pointer gestures ----

Point HUDController::screenPoint(const Event& event) const {
    // Events carry screen coordinates already, with or without a window.
    return event.location;
}

void HUDController::scheduleVerticalSplit(const std::string& zoneID) {
    // One split at most is waiting: control-clicking zone A and then zone B within the delay
    // splits only B.
    cancelPendingVerticalSplit();
    std::weak_ptr<HUDController> weak = weak_from_this();
    // The zone's ID is copied into the block, as the caller's string may be gone when the delay
    // ends.
    pendingVerticalSplitWorkItem_ = mainQueue_.asyncAfter(verticalSplitDelay, [weak, zoneID] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before the split, so anything the split triggers finds no pending item to
        // cancel.
        self->pendingVerticalSplitWorkItem_ = {};
        self->stateManager_->splitZone(zoneID, LayoutEngine::SplitDirection::vertical);
    });
}

void HUDController::cancelPendingVerticalSplit() {
    if (pendingVerticalSplitWorkItem_.isValid()) pendingVerticalSplitWorkItem_.cancel();
    pendingVerticalSplitWorkItem_ = {};
}

// Returning true consumes the click. The tests run from the most specific target to the least:
// toolbar, shared edge, then the zone under the pointer; without an edit session the click passes
// through untouched.
bool HUDController::handleLeftMouseEvent(const Event& event) {
    if (!stateManager_->editSession()) return false;
    const Point point = screenPoint(event);
    if (panel_->isToolbarHit(point)) {
        // The toolbar's buttons get the click, and it replaces a pending split.
        cancelPendingVerticalSplit();
        return false;
    }
    // Edges come before zones because a point on a shared edge may also fall within a zone, and
    // would otherwise select it. The redraw is needed since an active resize changes the render
    // model without changing the state.
    if (panel_->beginSharedResize(point)) {
        rerenderCurrentState();
        return true;
    }
    const auto zone = stateManager_->editingZone(point);
    if (!zone) return false;
    // Control with the left button splits vertically after the delay, giving a following click
    // time to withdraw it. Control with the right button splits horizontally at once.
    if (event.modifierFlags & platform::modifiers::control) {
        scheduleVerticalSplit(zone->id);
        return true;
    }
    cancelPendingVerticalSplit();
    // Masking leaves a bit pattern, so the comparison with zero turns it into a plain yes or no
    // for the command key.
    stateManager_->selectZone(zone->id, (event.modifierFlags & platform::modifiers::command) != 0);
    return true;
}

bool HUDController::handleRightMouseEvent(const Event& event) {
    const Point point = screenPoint(event);
    // Tested before the edit session, so a right click on the toolbar also drops a waiting split
    // and still reaches the toolbar.
    if (panel_->isToolbarHit(point)) {
        cancelPendingVerticalSplit();
        return false;
    }
    if (!stateManager_->editSession() || !(event.modifierFlags & platform::modifiers::control)) return false;
    const auto zone = stateManager_->editingZone(point);
    if (!zone) return false;
    // Without this, a control-left-click followed by a control-right-click within the delay would
    // ask for two splits, one in each direction.
    cancelPendingVerticalSplit();
    stateManager_->splitZone(zone->id, LayoutEngine::SplitDirection::horizontal);
    return true;
}

void HUDController::handleMouseMoved(const Event& event) {
    if (!stateManager_->editSession()) return;
    const Point point = screenPoint(event);
    // The answer is ignored: the state manager gets the pointer position whether or not an edge is
    // under it, along with whether the toolbar covers that point.
    panel_->updateSharedResizeHover(point);
    stateManager_->updateEditingHover(point, panel_->isToolbarHit(point));
}

void HUDController::handleFlagsChanged(const Event&) {
    // Modifier keys feed the render model but are not part of the state, so pressing one would not
    // cause a redraw by itself.
    if (stateManager_->isEditing()) rerenderCurrentState();
}

bool HUDController::handleLeftMouseDragged(const Event& event) {
    // Drags count only after a mouse-down has grabbed an edge; any others pass through to their
    // window.
    if (!stateManager_->isEditing() || !panel_->isSharedResizeActive()) return false;
    return panel_->performSharedResize(screenPoint(event));
}

bool HUDController::handleLeftMouseUp(const Event& event) {
    if (!stateManager_->isEditing() || !panel_->isSharedResizeActive()) return false;
    // The release point is applied first, so the edge ends where the button came up and not at the
    // last drag event.
    panel_->performSharedResize(screenPoint(event));
    if (!panel_->endSharedResize()) return false;
    // Redrawn after the resize has ended, because the model is built from isSharedResizeActive(),
    // which the panel answers differently once the edge is released.
    rerenderCurrentState();
    return true;
}

// ---- Snap assist ----

bool HUDController::isEnglish() const {
    return languageStore_.language() == AppLanguage::english;
}

// Runs after every preset change and keyboard snap, hundreds of times in a retile of many windows, with the
// panel mostly hidden: the offers are built only for a screen with a free zone, and the pointer (a round
// trip to the display server) is asked for only when no focused window names the screen and some screen
// has a free zone the panel could show.
void HUDController::refreshSnapAssist() {
    std::optional<Screen> screen;
    std::vector<Slot> freeZones;
    if (!stateManager_->isEditing()) {
        std::vector<std::pair<Screen, std::vector<Slot>>> freeZonesByScreen;
        // Screens without a free zone are left out of the list. If it ends up empty, the refresh
        // stops before the target screen is looked up.
        for (const auto& each : screens_.screens()) {
            auto free = snapAssist_.emptyZoneDisplaySlots(each);
            if (!free.empty()) freeZonesByScreen.emplace_back(each, std::move(free));
        }
        if (freeZonesByScreen.empty()) {
            SnapLog(logCategory, "layout.snap_assist_hidden reason=no_free_zone", SessionLogLevel::debug);
            snapAssistPanel_->hide();
            return;
        }
        screen = snapAssist_.commandTargetScreen([this] { return screens_.mouseLocation(); });
        if (screen) {
            // Suppose screen A has a free zone and the target is B, which has none. B is not in
            // the list, so its zones are asked for again, come back empty, and the panel is hidden
            // below. The second query also covers a target that screens() did not list.
            const auto listed = std::find_if(freeZonesByScreen.begin(), freeZonesByScreen.end(),
                                             [&](const auto& entry) { return entry.first == *screen; });
            freeZones = listed != freeZonesByScreen.end() ? std::move(listed->second)
                                                          : snapAssist_.emptyZoneDisplaySlots(*screen);
        }
    }
    // The screen is still empty both when editing skipped the search and when no target was found,
    // so one branch handles both.
    if (!screen) {
        SnapLog(logCategory, "layout.snap_assist_hidden reason=no_screen_or_editing", SessionLogLevel::debug);
        snapAssistPanel_->hide();
        return;
    }
    if (freeZones.empty()) {
        SnapLog(logCategory, "layout.snap_assist_hidden reason=no_slots screen=" + screen->localizedName,
                SessionLogLevel::debug);
        snapAssistPanel_->hide();
        return;
    }
    std::weak_ptr<HUDController> weak = weak_from_this();
    // Offers are built only at this point, after every reason to hide the panel has been ruled
    // out.
    const auto slots = snapAssist_.displaySlots(*screen);
    if (SnapAssistHeader::hasContent(slots)) {
        // The handlers keep their own copy of the screen, so a choice acts on the screen whose
        // offers were displayed, even if the command target has changed since.
        const Screen target = *screen;
        snapAssistPanel_->present(
            slots, std::nullopt, target,
            [weak, target](const std::string& zoneID, const WindowID& windowID) {
                auto self = weak.lock();
                if (!self) return;
                // A failed placement refreshes all the same: the offers may have changed.
                self->snapAssist_.assignWindow(windowID, zoneID, target);
                // This rebuilds the offers from the layout as it stands after the assignment, and
                // hides the panel once no free zone is left.
                self->refreshSnapAssist();
            },
            [weak, target](const std::string& zoneID, const WindowID& windowID) {
                auto self = weak.lock();
                if (!self) return;
                // Completion is reported through a callback that may come after the controller is
                // gone, so the weak pointer is locked again there. Unlike a plain assignment, a
                // docked window that was not placed leaves the displayed offers as they are.
                self->snapAssist_.placeDockedWindow(windowID, zoneID, target, [weak](bool placed) {
                    auto again = weak.lock();
                    if (again && placed) again->refreshSnapAssist();
                });
            },
            [weak] {
                // Closing changes nothing but visibility, so the next preset change or snap can
                // bring the panel back.
                if (auto self = weak.lock()) self->snapAssistPanel_->hide();
            });
        SnapLog(logCategory,
                "layout.snap_assist_presented screen=" + screen->localizedName +
                    " slots=" + std::to_string(slots.size()),
                SessionLogLevel::info);
        return;
    }
    // Reached when zones are free but the offers have no content. The panel then shows the free
    // zones with a message explaining why, and both selection handlers do nothing because there is
    // no window to place.
    snapAssistPanel_->present(
        freeZones, SnapAssistHeader::emptyMessage(snapAssist_.emptyReason(*screen), isEnglish()), *screen,
        [](const std::string&, const WindowID&) {}, [](const std::string&, const WindowID&) {},
        [weak] {
            if (auto self = weak.lock()) self->snapAssistPanel_->hide();
        });
    SnapLog(logCategory,
            "layout.snap_assist_empty screen=" + screen->localizedName +
                " zones=" + std::to_string(freeZones.size()),
            SessionLogLevel::info);
}

}  // namespace quenvale
