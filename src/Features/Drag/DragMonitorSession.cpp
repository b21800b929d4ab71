// Drag monitor: the start of a drag session, the throttled HUD refresh with its previews and chooser,
// modifier changes and the drop.
#include <algorithm>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Core/Screen/ActiveScreenResolver.hpp"
#include "Core/State/StateManager.hpp"
#include "Features/Drag/DragChooserItems.hpp"
#include "Features/Drag/DragEdgeReveal.hpp"
#include "Features/Drag/DragGeometry.hpp"
#include "Features/Drag/DragLayoutChooserGeometry.hpp"
#include "Features/Drag/DragLayoutChooserPanel.hpp"
#include "Features/Drag/DragMonitor.hpp"
#include "Features/Drag/DragPreviewResume.hpp"
#include "Features/Drag/DragWorkflowLatch.hpp"
#include "Features/Rules/BlacklistManager.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/PresetStore.hpp"

namespace quenvale {

using DragMonitorRole = ShortcutManager::DragModifierRole;

// ---- The dragged window ----

void DragMonitor::handleGlobalMouseDown(const platform::Event& event) {
    // The marks of the previous press are cleared before the permission and setting checks, so a
    // press that returns early leaves no old window behind. Clearing droppedWindow_ also ends the
    // repairs that repairDroppedWindow grants after a drop.
    pressedWindow_.reset();
    droppedWindow_.reset();
    observedMovedWindow_.reset();
    didReportNoMovedWindow_ = false;
    if (!windowManager_->checkAccessibilityPermissions() || !currentSettings().isSnappingEnabled) return;
    // Where the button went down: the pointer may be far from there by the time this runs.
    pressedWindow_ = windowAt(event.location);
}

// Gives the window under the point together with its frame at that moment. The frame is read
// through the window manager's frame call, not taken from window.rect, because draggedWindow and
// didPressMoveAWindow later compare it for exact equality with another reading from that same
// call.
std::optional<DragMonitor::PressedWindow> DragMonitor::windowAt(platform::Point pointer) const {
    const auto screen = LayoutEngine::screen(pointer, screens());
    if (!screen) return std::nullopt;
    // Front to back: the first window holding the pointer is the one the press went to.
    for (const auto& window : windowManager_->visibleWindows(*screen)) {
        if (!window.rect.contains(pointer)) continue;
        const auto frame = windowManager_->frame(window.windowElement);
        // An unreadable frame ends the search instead of trying the next window, which lies behind
        // this one and did not receive the press.
        if (!frame) return std::nullopt;
        return PressedWindow{window.windowElement, *frame};
    }
    return std::nullopt;
}

// Names the window this press has moved, or nothing if no move can be shown. The window reported
// as moved wins; otherwise the pressed window counts once its frame differs from the one kept at
// the press. A frame that can no longer be read counts as no move.
std::optional<platform::AXElement> DragMonitor::draggedWindow() {
    if (observedMovedWindow_) return observedMovedWindow_;
    // A window the observer does not follow (one that moves without taking the focus) shows its move in
    // its frame only.
    if (pressedWindow_) {
        const auto now = windowManager_->frame(pressedWindow_->element);
        if (now && *now != pressedWindow_->frame) return pressedWindow_->element;
    }
    return std::nullopt;
}

// ---- Drag start ----

void DragMonitor::handleGlobalMouseDragged(const platform::Event& event) {
    // After a cancelled preview, drag events are ignored until handleModifierFlagsChanged resumes
    // the preview or the button is released.
    if (isDragPreviewCancelled_) return;
    if (!windowManager_->checkAccessibilityPermissions()) {
        SnapLog(logCategory, "Drag global ignoré, permissions d'accessibilité absentes.",
                SessionLogLevel::warn);
        stateManager_->clearTransientInteractionState();
        return;
    }
    if (stateManager_->isEditing()) return;
    if (!currentSettings().isSnappingEnabled) return;
    // Without a session the top-edge mark is dropped and judged afresh on each drag event, so it
    // holds only while the pointer is in the band. Once a session exists it stays set after the
    // pointer leaves the band, until the drop clears it.
    if (!stateManager_->dragSession()) isTopEdgeRevealArmed_ = false;
    currentModifierFlags_ = event.modifierFlags | events_->currentModifierFlags();
    // The pointer reaching the top edge is not enough: a window must have been seen moving, or a
    // drag inside a window near the top would arm the chooser.
    if (didObserveWindowMoveDuringDrag_ && isCursorInTopRevealBand()) isTopEdgeRevealArmed_ = true;
    if (!stateManager_->dragSession() && !isDragWorkflowModifierActive(currentModifierFlags_) &&
        !isTopEdgeRevealArmed_)
        return;
    ensureDraggingSession();
    // A session may have been opened by a modifier key, before any pointer movement. The first
    // drag event writes the session's own values back unchanged and sets only the last argument,
    // the observed drag, without which applyPendingSnapIfNeeded refuses to commit.
    if (const auto session = stateManager_->dragSession(); session && !session->hasObservedPointerDrag) {
        stateManager_->updateDragging(session->screen, session->zones, session->hudPresentation,
                                      session->commitIntent, session->hoveredZoneID, session->dynamicPreview,
                                      session->mergePreview, session->isHUDVisible, true);
    }
    scheduleHUDRefresh(event, false);
}

// Tells whether the pointer is in the band along the top of its screen, where y grows upward and
// maxY is the top edge. A pointer on no screen is measured against the first one, which is why an
// empty list has to return first.
bool DragMonitor::isCursorInTopRevealBand() const {
    const auto all = screens();
    if (all.empty()) return false;
    const platform::Point pointer = screens_->mouseLocation();
    const Screen screen = LayoutEngine::screen(pointer, all).value_or(all.front());
    return DragEdgeReveal::isInTopBand(pointer.y, screen.frame.maxY(), DragEdgeReveal::topBand);
}

// Opens a session if none is running and the drag qualifies. It can return without one for several
// reasons and reports none to its callers, so they must check the state afterwards, as
// refreshDragHUD does.
void DragMonitor::ensureDraggingSession() {
    if (!windowManager_->checkAccessibilityPermissions()) {
        SnapLog(logCategory, "Impossible de créer une session de drag sans permissions AX.",
                SessionLogLevel::warn);
        return;
    }
    if (stateManager_->state().is(SnapState::Case::dragging)) return;
    // A commit in flight, until its return to idle, would refuse the session anyway: nothing is read,
    // reconciled or logged for it.
    if (stateManager_->state().is(SnapState::Case::snapping) ||
        stateManager_->state().is(SnapState::Case::swapping))
        return;
    // Only a drag that moves a window acts on one, and on that window: a drag inside a window (selecting
    // text with a role's modifier held) or a drag that moved nothing starts no session and shows no HUD.
    const auto window = draggedWindow();
    if (!window) {
        // Drag events keep arriving while nothing moves, so this is logged once per press; the
        // next mouse down clears the flag.
        if (!didReportNoMovedWindow_) {
            SnapLog(logCategory, "Session de drag non ouverte: aucune fenêtre déplacée",
                    SessionLogLevel::debug);
            didReportNoMovedWindow_ = true;
        }
        return;
    }
    // The starting screen comes from the window's frame, not from the pointer. If the two lie on
    // different screens, the first refresh treats it as a screen transition.
    const auto frame = windowManager_->frame(*window);
    const auto screen = frame ? ActiveScreenResolver::screen(frame, screens()) : std::nullopt;
    if (!window || !frame || !screen) {
        SnapLog(logCategory,
                "Impossible d'initialiser une session de drag: frontmost window/frame/screen indisponible",
                SessionLogLevel::warn);
        return;
    }
    if (const auto bundle = windowManager_->bundleIdentifier(*window);
        bundle && blacklistManager_->isBlacklisted(*bundle)) {
        SnapLog(logCategory, "Session de drag ignorée car application blacklistée bundle=" + *bundle,
                SessionLogLevel::info);
        return;
    }
    if (windowManager_->isFullscreenWindow(*window)) {
        SnapLog(logCategory, "Session de drag ignorée: fenêtre en plein écran", SessionLogLevel::info);
        return;
    }
    // Stored state is reconciled with the screen first, then the caches are dropped, and only then
    // are the zones read. Reading them earlier could start the session on zones kept from a
    // previous drag.
    reconcileState_(*screen);
    invalidateCachesForNewDragSession();
    const auto zones = cachedZones(*screen);
    std::string zoneIDs;
    for (const auto& zone : zones) zoneIDs += (zoneIDs.empty() ? "" : ",") + zone.id;
    SnapLog(logCategory,
            "Début session drag volontaire modifierHUD=" +
                shortcutManager_->dragModifierDisplayString(DragMonitorRole::revealHUD) + " screen=" +
                screen->localizedName + " screenID=" + transactionOrchestrator_->screenID(*screen).rawValue +
                " windowID=" + WindowID::resolve(*window).canonicalValue() +
                " startFrame=" + platform::toString(*frame) + " zones=" + zoneIDs,
            SessionLogLevel::info);
    stateManager_->beginDragging(*window, *frame, *screen, cachedZones(*screen));
}

// ---- Throttled refresh ----

void DragMonitor::scheduleHUDRefresh(const std::optional<platform::Event>& event, bool force) {
    // At most one refresh is pending, and a new request replaces it so that the latest event is
    // the one used. A forced refresh thereby also discards a waiting one that carries older
    // modifier flags.
    if (pendingHUDRefreshWorkItem_) pendingHUDRefreshWorkItem_->cancel();
    pendingHUDRefreshWorkItem_.reset();
    const double now = mainQueue_->uptime();
    // The delay aims at a fixed moment, the last refresh plus the interval, so replacing the
    // pending item does not postpone it. With an interval of 0.05 and a last refresh at 10.00, an
    // event at 10.02 waits 0.03 and one at 10.04 waits 0.01: both aim at 10.05.
    const double delay = force ? 0 : std::max(0.0, lastHUDRefreshTime_ + hudRefreshInterval - now);
    if (delay == 0) {
        lastHUDRefreshTime_ = mainQueue_->uptime();
        refreshDragHUD(event);
        return;
    }
    // The queued work holds only a weak reference, so a waiting refresh neither keeps the monitor
    // alive nor runs on a destroyed one.
    std::weak_ptr<DragMonitor> weak = weak_from_this();
    pendingHUDRefreshWorkItem_ = mainQueue_->asyncAfter(delay, [weak, event] {
        auto self = weak.lock();
        if (!self) return;
        self->lastHUDRefreshTime_ = self->mainQueue_->uptime();
        self->refreshDragHUD(event);
        self->pendingHUDRefreshWorkItem_.reset();
    });
}

// Runs the refresh at once and drops the waiting one. handleDrop needs this so that the commit
// uses previews computed for the release point, not for the last throttled refresh, and so that no
// old refresh fires after the commit.
void DragMonitor::flushPendingHUDRefresh() {
    if (pendingHUDRefreshWorkItem_) pendingHUDRefreshWorkItem_->cancel();
    pendingHUDRefreshWorkItem_.reset();
    lastHUDRefreshTime_ = mainQueue_->uptime();
    refreshDragHUD(std::nullopt);
}

// Joins the flags from the live source, the event and the last known state, then masks off
// device-dependent bits. A union cannot notice a released key; that happens in the drag and
// modifier handlers, which overwrite currentModifierFlags_ instead of adding to it.
uint64_t DragMonitor::effectiveModifierFlags(const std::optional<platform::Event>& event) const {
    const uint64_t flags =
        events_->currentModifierFlags() | (event ? event->modifierFlags : 0) | currentModifierFlags_;
    return flags & platform::modifiers::deviceIndependentMask;
}

// Recomputes the whole HUD state from the current pointer, screen and modifiers, then stores it in
// the session. The event contributes only its modifier flags; the position is read live, so a
// delayed refresh still uses the pointer's present place.
void DragMonitor::refreshDragHUD(const std::optional<platform::Event>& event) {
    // A delayed refresh can fire after the drag has ended. This check also has to come before the
    // session is dereferenced on the next line.
    if (!stateManager_->state().is(SnapState::Case::dragging)) return;
    const DragSession session = *stateManager_->dragSession();
    if (!currentSettings().isSnappingEnabled) return;

    const platform::Point pointer = screens_->mouseLocation();
    const auto screen = LayoutEngine::screen(pointer, screens());
    if (!screen) {
        // With the pointer on no screen there is no zone to aim at, so the session is given up,
        // not just hidden.
        stateManager_->cancelDragging();
        return;
    }
    // The session still holds the screen of the previous refresh here. On a crossing, the cached
    // zones of the screen being entered are discarded and its state reconciled before cachedZones
    // reads them below.
    if (screenCacheKey(session.screen) != screenCacheKey(*screen)) {
        cachedZonesByScreenKey_.erase(screenCacheKey(*screen));
        reconcileState_(*screen);
        SnapLog(logCategory,
                "Transition écran " + session.screen.localizedName + " -> " + screen->localizedName +
                    " windowID=" + WindowID::resolve(session.window).canonicalValue() +
                    " mouse=" + platform::toString(pointer),
                SessionLogLevel::info);
    }

    currentModifierFlags_ = effectiveModifierFlags(event);
    auto roleHeld = [&](DragMonitorRole role) {
        return shortcutManager_->dragModifier(role).matches(currentModifierFlags_);
    };
    const uint64_t revealBits =
        shortcutManager_->dragModifier(DragMonitorRole::revealHUD).modifierFlags() & roleModifierMask;
    // Every bit of the reveal modifier must be down, while extra keys are tolerated. The test for
    // zero is needed because a role without bits would otherwise pass every time: flags & 0 equals
    // 0.
    const bool revealHeld = revealBits != 0 && (currentModifierFlags_ & revealBits) == revealBits;
    const auto role = DragWorkflowLatch::role(roleHeld(DragMonitorRole::swap), roleHeld(DragMonitorRole::cut),
                                              roleHeld(DragMonitorRole::merge), revealHeld);
    const bool isReveal = shouldRevealDragHUD(pointer, *screen, currentModifierFlags_);

    // This runs before the early return for a hidden HUD, so that releasing the modifier also
    // takes the chooser off the screen.
    updateLayoutChooser(session, isReveal);
    const auto zones = cachedZones(*screen);
    // Hiding the HUD keeps the session alive but empties its previews, hovered zone and commit
    // intent. A later modifier press can then show the HUD again within the same drag.
    if (!isReveal) {
        stateManager_->updateDragging(*screen, zones, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, false);
        return;
    }

    std::optional<LayoutEngine::DynamicSplitPreview> dynamicPreview;
    std::optional<LayoutEngine::MergePreview> mergePreview;
    bool isSwapMode = false;
    if (role == DragMonitorRole::swap || role == DragMonitorRole::cut) {
        isSwapMode = role == DragMonitorRole::swap;
        // The stored assignments are asked first; the layout engine's own preview is the fallback
        // when they give none.
        dynamicPreview = storeDrivenDynamicPreview(pointer, *screen, session.window, isSwapMode, zones);
        if (!dynamicPreview)
            dynamicPreview = layoutEngine_->dynamicPreview(pointer, *screen, session.window, isSwapMode);
        // A zone too small for two windows is not split: the drop lands in it instead.
        if (dynamicPreview && !isSwapMode && !canSplit(*dynamicPreview, zones, *screen))
            dynamicPreview.reset();
    } else if (role == DragMonitorRole::merge) {
        // The session began when the role's key came, after the window manager had moved the window:
        // where the window came from is its zone, or where it was at the press.
        std::optional<platform::Rect> pressFrame;
        // The frame at the press helps find the source zone only if the pressed window is the one
        // this session drags; another window's frame would point to a wrong zone.
        if (pressedWindow_ && pressedWindow_->element == session.window) pressFrame = pressedWindow_->frame;
        const auto source = DragGeometry::mergeSourceZone(
            zones, layoutEngine_->assignedZoneID(session.window, *screen), pressFrame, session, *screen);
        // A merge preview needs both a source and a target zone, and a target that
        // hasAssignedWindow does not report as taken. If one condition fails there is no preview
        // of either kind.
        const auto target = DragGeometry::targetZone(pointer, zones, *screen);
        if (source && target &&
            !transactionOrchestrator_->hasAssignedWindow(*target, *screen, session.window))
            mergePreview = LayoutEngine::mergePreview(source->id, target->id, zones);
    } else {
        // With no swap, cut or merge role, the zone under the pointer decides: a resident window
        // there can turn the drop into a swap, and without a swap preview it remains an ordinary
        // drop.
        const auto resident = storeDrivenOccupiedWindow(pointer, zones, *screen, session.window);
        dynamicPreview =
            DragGeometry::dropSwapPreview(resident, zones, pointer, layoutEngine_->windowPadding());
        isSwapMode = dynamicPreview.has_value();
    }

    // A window that holds no zone of this screen (its zone is on the screen it came from) swaps with
    // nothing: the drop lands in the zone under the pointer, and the HUD says that.
    if (dynamicPreview && dynamicPreview->isSwapMode && dynamicPreview->occupiedWindow &&
        !pipelineCoordinator_.swapRuns(session.window, dynamicPreview->occupiedWindow->windowElement,
                                       *screen)) {
        // The preview and the flag are cleared together, since makeRefreshResult receives both and
        // they must agree.
        dynamicPreview.reset();
        isSwapMode = false;
    }

    const DragRefreshResult result = pipelineCoordinator_.makeRefreshResult(*screen, zones, dynamicPreview,
                                                                            mergePreview, isSwapMode, true);
    stateManager_->updateDragging(result.screen, result.zones, result.hudPresentation, result.commitIntent,
                                  result.hoveredZoneID, result.dynamicPreview, result.mergePreview,
                                  result.isHUDVisible);
}

// Finds the zone the preview would divide and asks the coordinator whether it can be divided along
// the preview's edge. A source zone that is not in the list does not block the preview: the answer
// is then true.
bool DragMonitor::canSplit(const LayoutEngine::DynamicSplitPreview& preview, const std::vector<Zone>& zones,
                           const Screen& screen) const {
    const auto source = std::find_if(zones.begin(), zones.end(),
                                     [&](const Zone& zone) { return zone.id == preview.sourceZoneID; });
    if (source == zones.end()) return true;
    return transactionOrchestrator_->coordinator().canSplit(
        *source, DragPipelineCoordinator::transactionSplitDirection(preview.splitEdge), zones, screen);
}

// Builds a swap or split preview from stored assignments. A resident window near the point is
// tried first, and its source zone is used. Failing that, a cut may still divide the hovered zone,
// whereas a swap yields nothing because it needs a window to trade places with.
std::optional<LayoutEngine::DynamicSplitPreview> DragMonitor::storeDrivenDynamicPreview(
    platform::Point point, const Screen& screen, const platform::AXElement& draggedWindow, bool isSwapMode,
    const std::vector<Zone>& zones) {
    const double padding = layoutEngine_->windowPadding();
    if (const auto resident = storeDrivenOccupiedWindow(point, zones, screen, draggedWindow)) {
        if (const auto source = DragGeometry::storeDrivenSourceZone(*resident, zones, padding))
            return DragGeometry::buildDynamicPreview(resident, *source, point, isSwapMode, padding);
    }
    if (!isSwapMode) {
        // An empty zone can be split too.
        if (const auto hovered = LayoutEngine::zone(point, zones, screen))
            return DragGeometry::buildDynamicPreview(std::nullopt, *hovered, point, false, padding);
    }
    return std::nullopt;
}

// Returns the window assigned to the zone, treating the excluded one as absent. The dragged
// window's own zone therefore reads as empty and cannot offer a swap with itself.
std::optional<platform::AXElement> DragMonitor::assignedResidentWindowElement(
    const Zone& zone, const Screen& screen, const std::optional<platform::AXElement>& excluding) {
    auto element = transactionOrchestrator_->windowElementAssigned(zone, screen);
    if (!element || (excluding && *element == *excluding)) return std::nullopt;
    return element;
}

// Finds the assigned window whose frame, not zone, lies at or near the point. It first collects
// the residents with readable frames, then tests each against the point.
std::optional<LayoutEngine::OccupiedWindow> DragMonitor::storeDrivenOccupiedWindow(
    platform::Point point, const std::vector<Zone>& zones, const Screen& screen,
    const std::optional<platform::AXElement>& excluding) {
    std::vector<std::pair<platform::AXElement, platform::Rect>> residents;
    for (const auto& zone : zones) {
        const auto element = assignedResidentWindowElement(zone, screen, excluding);
        if (!element) continue;
        if (const auto frame = windowManager_->frame(*element)) residents.emplace_back(*element, *frame);
    }
    std::optional<WindowID> excludedID;
    if (excluding) excludedID = transactionOrchestrator_->runtimeWindowID(*excluding, screen);
    // Frames are grown by this reach on each side, so a pointer in the gap between windows still
    // finds a neighbour. With a reach of 10, a frame from x 100 to 500 is tested from 90 to 510.
    const double reach = layoutEngine_->windowPadding() + DragGeometry::pointerReach;
    std::optional<LayoutEngine::OccupiedWindow> kept;
    for (const auto& [element, frame] : residents) {
        const WindowID id = transactionOrchestrator_->runtimeWindowID(element, screen);
        // The dragged window is excluded a second time by its identifier, for the case where an
        // element that compares unequal still resolves to the same window.
        if (excludedID && id == *excludedID) continue;
        if (!frame.insetBy(-reach, -reach).contains(point)) continue;
        // There is no break, so when grown frames overlap the last match in zone order wins. With
        // zones A and B both reaching the point, B's window is returned.
        kept = LayoutEngine::OccupiedWindow{id.canonicalValue(), element, frame.integral()};
    }
    return kept;
}

// Both the drawn chooser and the lookup at the drop build their list here, with the count capped
// by screen width. Keep it shared: a hovered index means the same item only if both lists agree.
std::vector<DragChooserItem> DragMonitor::chooserItems(const Screen& screen) {
    return DragChooserItems::build(
        presetStore_->orderedKinds(),
        transactionOrchestrator_->snapGroupSummaries(transactionOrchestrator_->screenID(screen)),
        DragChooserItems::maxCount(screen.frame.width()));
}

// Shows the chooser only while the HUD is revealed and the top edge has armed it. Each refresh
// presents it again with a new list and hovered index; otherwise it is hidden if it was up.
void DragMonitor::updateLayoutChooser(const DragSession& session, bool isRevealed) {
    if (isRevealed && isTopEdgeRevealArmed_) {
        const auto items = chooserItems(session.screen);
        const auto hovered = DragLayoutChooserGeometry::hoveredIndex(
            screens_->mouseLocation(), static_cast<int>(items.size()), session.screen.frame);
        chooserPanel_->present(items, hovered, session.screen);
    } else if (chooserPanel_->isPresented()) {
        chooserPanel_->hide();
    }
}

// ---- Modifier changes ----

void DragMonitor::handleModifierFlagsChanged(const platform::Event& event) {
    if (!windowManager_->checkAccessibilityPermissions()) {
        SnapLog(logCategory, "FlagsChanged AX ignoré, permissions d'accessibilité absentes.",
                SessionLogLevel::warn);
        stateManager_->clearTransientInteractionState();
        return;
    }
    if (stateManager_->isEditing()) return;
    const uint64_t flags = event.modifierFlags | events_->currentModifierFlags();
    if (isDragPreviewCancelled_) {
        // A cancelled preview comes back only if shouldResume accepts the new flags, given those
        // held back at the cancellation. Until then this handler leaves the stored flags and the
        // session untouched.
        if (!DragPreviewResume::shouldResume(true, flags, suppressedDragModifierFlags_,
                                             isDragWorkflowModifierActive(flags)))
            return;
        isDragPreviewCancelled_ = false;
        suppressedDragModifierFlags_ = 0;
    }
    currentModifierFlags_ = flags;
    // Without a session, a key can start one only if it completes a drag role and the mouse button
    // is down. Once a session exists every change passes through, so releasing a key also updates
    // the HUD.
    if (!stateManager_->dragSession()) {
        if (!isDragWorkflowModifierActive(currentModifierFlags_)) return;
        if (!isMouseButtonPressed()) return;
    }
    ensureDraggingSession();
    // Forced, so a key press or release shows at once instead of waiting for the throttle.
    scheduleHUDRefresh(event, true);
}

// ---- The drop ----

void DragMonitor::handleGlobalMouseUp() {
    // The movement and the session are read before handleDrop, which clears the press marks on its
    // way out and can end the session. Asked afterwards, didPressMoveAWindow would find nothing to
    // compare.
    const bool movedWindow = didPressMoveAWindow();
    const auto session = stateManager_->dragSession();
    if (handleDrop() && session) {
        droppedWindow_ =
            DroppedWindow{session->window, session->screen, mainQueue_->uptime() + dropSettleInterval, 0};
    }
    // A window the drop did not put into a zone (a plain drag, a border resize, a cancelled or missed
    // drop) keeps no zone it has left.
    if (movedWindow) scheduleFocusReconcile();
}

// Puts a just-dropped window back if it leaves its zone shortly after the drop, and returns true
// only when it did so. The record is limited by a deadline and a repair count; once either is used
// up it is erased and later moves are left alone.
bool DragMonitor::repairDroppedWindow(const platform::AXElement& moved) {
    if (!droppedWindow_ || droppedWindow_->element != moved) return false;
    if (mainQueue_->uptime() > droppedWindow_->until || droppedWindow_->repairs >= dropSettleRepairs) {
        droppedWindow_.reset();
        return false;
    }
    // Its own frame arriving, or the window manager's adjustment of it.
    if (!transactionOrchestrator_->hasLeftItsZone(moved, droppedWindow_->screen)) return false;
    // Counted before the assignments are applied, because putting the window back moves it again.
    // The limit keeps this from turning into an endless contest: with a limit of 2, a third
    // departure is not repaired.
    ++droppedWindow_->repairs;
    SnapLog(logCategory, "Window moved after its drop, put back into its zone", SessionLogLevel::info);
    transactionOrchestrator_->applyStoredAssignments(droppedWindow_->screen);
    return true;
}

bool DragMonitor::didPressMoveAWindow() {
    if (didObserveWindowMoveDuringDrag_) return true;
    if (!pressedWindow_) return false;
    const auto now = windowManager_->frame(pressedWindow_->element);
    return now && *now != pressedWindow_->frame;
}

// Decides what the release does and returns true if a chooser item was taken or a commit was
// carried out. The chooser is tried before the zones, and a plain drag without a session ends with
// false.
bool DragMonitor::handleDrop() {
    // The flag is saved before it is cleared: this release must still honour the cancellation,
    // while the next drag must start without it.
    const bool wasCancelled = isDragPreviewCancelled_;
    isDragPreviewCancelled_ = false;
    suppressedDragModifierFlags_ = 0;
    // Whatever the drop does, the next drag starts with the reveal marks cleared and no chooser.
    struct ResetAtEnd {
        // The destructor covers every return below and runs after the returned expression is
        // evaluated. The flush and commit therefore still see the armed mark and the pressed
        // window, which the refresh uses to find a merge source.
        DragMonitor& monitor;
        ~ResetAtEnd() {
            monitor.isTopEdgeRevealArmed_ = false;
            monitor.didObserveWindowMoveDuringDrag_ = false;
            monitor.pressedWindow_.reset();
            monitor.observedMovedWindow_.reset();
            monitor.chooserPanel_->hide();
        }
    } resetAtEnd{*this};

    if (!windowManager_->checkAccessibilityPermissions()) {
        SnapLog(logCategory, "MouseUp AX ignoré, permissions d'accessibilité absentes.",
                SessionLogLevel::warn);
        stateManager_->clearTransientInteractionState();
        return false;
    }
    if (stateManager_->isEditing()) return false;
    if (wasCancelled) {
        stateManager_->cancelDragging();
        return false;
    }
    if (const auto session = stateManager_->dragSession(); isTopEdgeRevealArmed_ && session) {
        if (const auto item = layoutChooserItemAtDrop(*session)) {
            const WindowID windowID =
                transactionOrchestrator_->runtimeWindowID(session->window, session->screen);
            // Choosing an item replaces the zone snap, so the session is cancelled, not committed.
            // The window identifier is resolved beforehand and handed to the preset.
            stateManager_->cancelDragging();
            if (const auto* group = item->asGroup()) {
                transactionOrchestrator_->restoreSnapGroup(group->id, session->screen);
            } else if (const auto* preset = item->asPreset()) {
                stateManager_->applyPreset(preset->preset, session->screen, false, windowID);
            }
            return true;
        }
    }
    attemptPendingMasterPromotion();
    if (!stateManager_->dragSession()) return false;
    flushPendingHUDRefresh();
    return applyPendingSnapIfNeeded();
}

// Looks up the item under the pointer at the release, rebuilding the list instead of relying on
// the last drawn one. The index is tested for being negative before the cast, since -1 as size_t
// would become a huge number; with 5 items, 0 to 4 are accepted.
std::optional<DragChooserItem> DragMonitor::layoutChooserItemAtDrop(const DragSession& session) {
    const auto items = chooserItems(session.screen);
    const auto index = DragLayoutChooserGeometry::hoveredIndex(
        screens_->mouseLocation(), static_cast<int>(items.size()), session.screen.frame);
    if (!index || *index < 0 || static_cast<size_t>(*index) >= items.size()) return std::nullopt;
    return items[static_cast<size_t>(*index)];
}

// Turns the session into a commit, or cancels it and returns false. The setting is checked again
// because it may have been switched off during the drag.
bool DragMonitor::applyPendingSnapIfNeeded() {
    if (!currentSettings().isSnappingEnabled) {
        stateManager_->cancelDragging();
        return false;
    }
    const auto commit = stateManager_->beginSnapCommit();
    if (!commit) {
        stateManager_->cancelDragging();
        return false;
    }
    if (!commit->hasObservedPointerDrag) {
        // A click with a role's modifiers held moves nothing.
        stateManager_->cancelDragging();
        return false;
    }
    // The order matters: the context is logged, the commit executed, and only then is the state
    // told to complete after commitIdleDelay. Until it is idle again, ensureDraggingSession opens
    // no new session. The true returned here means the commit was run; its outcome is not
    // examined.
    logCommitContext(*commit);
    pipelineCoordinator_.executeCommit(*commit);
    stateManager_->completeCommit(commitIdleDelay);
    return true;
}

void DragMonitor::logCommitContext(const SnapCommitSession& session) {
    // Absent previews are written as none, and a merge as source and target, for example a->b.
    const std::string dynamic = session.dynamicPreview ? session.dynamicPreview->sourceZoneID : "none";
    const std::string merge =
        session.mergePreview ? session.mergePreview->sourceZoneID + "->" + session.mergePreview->targetZoneID
                             : "none";
    SnapLog(logCategory,
            "Commit screen=" + session.screen.localizedName + " hovered=" + session.hoveredZoneID +
                " dynamic=" + dynamic + " merge=" + merge +
                " observedDrag=" + (session.hasObservedPointerDrag ? "true" : "false"),
            SessionLogLevel::info);
}

}  // namespace quenvale
