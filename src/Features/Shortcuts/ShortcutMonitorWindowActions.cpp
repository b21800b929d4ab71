// The keyboard actions on the frontmost window and the zones around it: snap, focus, resize, rebalance
// and float, with the snap feedback.
#include <algorithm>
#include <utility>

#include "Features/Rules/BlacklistManager.hpp"
#include "Features/Shortcuts/ShortcutMonitor.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/RuntimeNotifications.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

namespace quenvale {

namespace shortcut_window_actions {

// Runtime identities of a screen's listed windows, in list order.
std::vector<WindowID> runtimeIdentities(const std::vector<WindowManager::VisibleWindow>& listing,
                                        const std::set<WindowID>& duplicates) {
    // Keeps one ID per window at the same index as in the listing; handleFocusAction relies on
    // this to get from an ID back to its window.
    std::vector<WindowID> ids;
    ids.reserve(listing.size());
    for (const auto& window : listing)
        ids.push_back(WindowID::resolveForRuntime(window.windowElement, duplicates));
    return ids;
}

// Strips the listing down to the elements, which is the form in which WindowID takes a screen's
// windows to tell duplicates apart.
std::vector<platform::AXElement> elements(const std::vector<WindowManager::VisibleWindow>& listing) {
    std::vector<platform::AXElement> result;
    result.reserve(listing.size());
    for (const auto& window : listing) result.push_back(window.windowElement);
    return result;
}

}  // namespace shortcut_window_actions

std::string_view ShortcutMonitor::directionLabel(Direction direction) {
    switch (direction) {
        case Direction::left:
            return "gauche";
        case Direction::right:
            return "droite";
        case Direction::top:
            return "haut";
        case Direction::bottom:
            return "bas";
        case Direction::center:
            return "centre";
    }
    // Only a value outside the enumerators gets here; it reads as the centre.
    return "centre";
}

// Missing permission is only logged, and a missing window, an excluded application or an
// unresolved screen ends the action silently. The beep is kept for a snap that was tried and
// failed.
void ShortcutMonitor::snapFocusedWindow(Direction direction) {
    if (!hasPermission()) {
        SnapLog(logCategory, "Snap clavier ignoré, permissions d'accessibilité absentes.",
                SessionLogLevel::warn);
        return;
    }
    const auto window = focusedWindow();
    if (!window) return;
    // A window whose application cannot be named is not excluded.
    if (const auto bundle = windowManager_->bundleIdentifier(*window);
        bundle && blacklistManager->isBlacklisted(*bundle))
        return;
    // The window's own screen, not the command target.
    const auto screen = screenResolver_.screen(windowManager_->frame(*window));
    if (!screen) return;
    const bool success = transactionOrchestrator->snapWindow(*window, direction, *screen);
    showSnapFeedback(direction, success, *screen);
    if (success) {
        // Posted only after a successful snap, so observers never hear of a failed attempt.
        notifications_.post(NotificationName::quenvaleWindowSnapped);
    } else {
        beep();
    }
}

// Gives "Snap gauche appliqué" or "Échec snap gauche", over the zones the layout engine holds for
// the screen.
void ShortcutMonitor::showSnapFeedback(Direction direction, bool success, const Screen& screen) {
    const std::string label(directionLabel(direction));
    presentFeedback({screen, layoutEngine_.zones(screen),
                     success ? "Snap " + label + " appliqué" : "Échec snap " + label},
                    snapFeedbackSeconds);
}

// Moves the focus in two stages: in the accordion layout along the order of the zones, and
// otherwise, or when that gives no listed window, by the position of the windows on screen. Each
// way of finding no target ends in a beep.
void ShortcutMonitor::handleFocusAction(Direction direction) {
    if (!hasPermission()) return beep();
    const auto window = focusedWindow();
    if (!window) return beep();
    const auto frame = windowManager_->frame(*window);
    const auto screen = screenResolver_.screen(frame);
    // The frame may be empty and is tested only here, after the resolver has received it as an
    // optional. Past this line both can be dereferenced.
    if (!frame || !screen) return beep();

    const auto listing = windowManager_->visibleWindowsForFocusNavigation(*screen, focusListingMaximumAge);
    // Found once for the whole listing and used for the focused window as well as the listed ones.
    // IDs resolved against different sets might not compare equal, and the focused window would
    // then not be recognised among the candidates.
    const auto duplicates = WindowID::duplicateBaseWindowIDs(shortcut_window_actions::elements(listing));
    const WindowID focusedID = WindowID::resolveForRuntime(*window, duplicates);
    const auto ids = shortcut_window_actions::runtimeIdentities(listing, duplicates);
    // Finds the target's position in ids and focuses the element at the same position in listing.
    // An ID that is not listed, or a window that refuses the focus, gives a beep.
    auto focusListed = [&](const WindowID& target) {
        const auto it = std::find(ids.begin(), ids.end(), target);
        if (it == ids.end() ||
            !windowManager_->focusWindow(listing[static_cast<size_t>(it - ids.begin())].windowElement))
            beep();
    };

    if (LayoutStorage::autoTilingLayout(*screen) == LayoutEngine::AutoTilingLayout::accordion) {
        const ScreenID key = screenKey(*screen);
        std::vector<WindowID> ordered;
        // Collects the assigned windows in zone order and skips empty zones. With three zones of
        // which the second is empty, the list holds the windows of the first and third.
        for (const auto& zone : layoutEngine_.zones(*screen)) {
            if (auto assigned = transactionOrchestrator->placements().assignment(zone.id, key))
                ordered.push_back(*assigned);
        }
        const auto target = LayoutEngine::accordionFocusTarget(ordered, focusedID, direction);
        // A target that is assigned to a zone but absent from the listing is not an error: control
        // falls through to the search by position.
        if (target && std::find(ids.begin(), ids.end(), *target) != ids.end()) return focusListed(*target);
    }

    std::vector<std::pair<WindowID, platform::Rect>> candidates;
    for (size_t i = 0; i < listing.size(); ++i) {
        // The focused window is left out, so the search cannot return the window it starts from.
        if (ids[i] != focusedID) candidates.emplace_back(ids[i], listing[i].rect);
    }
    const auto target = LayoutEngine::focusTarget(*frame, candidates, direction);
    if (!target) return beep();
    focusListed(*target);
}

// Prefers the zone the window is assigned to, and falls back on the zone that contains the
// window's centre. A window with neither yields nothing, and the resize then beeps.
std::optional<std::string> ShortcutMonitor::focusedZoneID(const Screen& screen,
                                                          const platform::AXElement& focusedElement,
                                                          const platform::Rect& focusedRect,
                                                          const std::vector<Zone>& zones) {
    const auto listing = windowManager_->visibleWindows(screen);
    const WindowID id =
        WindowID::resolveForRuntime(focusedElement, shortcut_window_actions::elements(listing));
    if (const auto assignment = transactionOrchestrator->placements().assignment(id, screenKey(screen))) {
        const bool known = std::any_of(zones.begin(), zones.end(),
                                       [&](const Zone& zone) { return zone.id == assignment->zoneID; });
        // An assignment can name a zone that is not among the given ones. Returning it would hand
        // nudgedZones an ID that its zone list does not contain.
        if (known) return assignment->zoneID;
    }
    const platform::Point centre = focusedRect.center();
    for (const auto& zone : zones) {
        // Where zones overlap, the first in list order wins.
        if (zone.rect.contains(centre)) return zone.id;
    }
    return std::nullopt;
}

// Gathers the screen, the window, its frame and its zone in turn, and beeps at the first one
// missing. The layout changes only in the last call, so an early exit leaves it as it was.
void ShortcutMonitor::handleResizeAction(bool grow) {
    if (!hasPermission()) return beep();
    const auto screen = commandTargetScreen();
    if (!screen) return beep();
    const auto window = focusedWindow();
    if (!window) return beep();
    const auto frame = windowManager_->frame(*window);
    if (!frame) return beep();
    const auto zones = layoutEngine_.zones(*screen);
    const auto zoneID = focusedZoneID(*screen, *window, *frame, zones);
    if (!zoneID) return beep();
    // One step size serves both directions: enlarging passes it as it is, shrinking passes it
    // negated. An empty result means there are no new zones to apply.
    const auto nudged = LayoutEngine::nudgedZones(zones, *zoneID, grow ? resizeStep : -resizeStep);
    if (!nudged) return beep();
    if (!transactionOrchestrator->applyResizedZones(*nudged, *screen)) beep();
}

void ShortcutMonitor::handleRebalanceAction() {
    if (!hasPermission()) return beep();
    const auto screen = commandTargetScreen();
    if (!screen) return beep();
    const auto zones = layoutEngine_.zones(*screen);
    const auto rebalanced = LayoutEngine::rebalancedZones(zones);
    // Zones that are already balanced come back equal. The beep then says there was nothing to do,
    // and no transaction is started.
    if (rebalanced == zones) return beep();
    if (!transactionOrchestrator->applyResizedZones(rebalanced, *screen)) beep();
}

// Flips the floating state of the focused window on the command target screen, then lays that
// screen out again.
void ShortcutMonitor::handleToggleFloatAction() {
    if (!hasPermission()) return beep();
    const auto screen = commandTargetScreen();
    if (!screen) return beep();
    const auto window = focusedWindow();
    if (!window) return beep();
    const ScreenID key = screenKey(*screen);
    const auto listing = windowManager_->visibleWindows(*screen);
    const WindowID id = WindowID::resolveForRuntime(*window, shortcut_window_actions::elements(listing));
    // The state to set is the opposite of the recorded one, looked up with the same ID and screen
    // key that the change is then made with.
    const bool floating = !transactionOrchestrator->placements().isFloating(id, key);
    transactionOrchestrator->setWindowFloating(floating, id, *screen, key);
    SnapLog(logCategory,
            "layout.float_toggled floating=" + std::string(floating ? "true" : "false") +
                " windowID=" + id.canonicalValue(),
            SessionLogLevel::info);
    // Runs after the floating state is set, so the layout pass sees the new state. With automatic
    // tiling on and not frozen the tree layout is converged; otherwise the stored assignments are
    // applied again.
    if (LayoutStorage::isAutoTilingEnabled(*screen) && !LayoutStorage::isAutoTilingFrozen()) {
        transactionOrchestrator->convergeTreeLayout(
            *screen, {}, LayoutTransactionOrchestrator::TreeConvergenceScope::arrivalsAndDepartures);
    } else {
        transactionOrchestrator->applyStoredAssignments(*screen);
    }
}

}  // namespace quenvale
