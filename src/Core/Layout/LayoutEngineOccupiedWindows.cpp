// The windows that hold a screen's zones, the zone each one sits in, and putting them back into
// their zones: the one place the engine moves windows, through the window manager.
#include <algorithm>
#include <set>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Layout/LayoutEngineDetail.hpp"
#include "Models/WindowID.hpp"
#include "Platform/Platform.hpp"

namespace quenvale {

namespace {

using Zone = LayoutEngine::Zone;

using layout_detail::grown;

// When a window is listed more than once, the first assignment wins.
std::optional<std::string> zoneOf(const std::vector<WindowAssignment>& assignments,
                                  const WindowID& windowID) {
    const auto it = std::find_if(assignments.begin(), assignments.end(),
                                 [&](const WindowAssignment& a) { return a.windowID == windowID; });
    if (it == assignments.end()) return std::nullopt;
    return it->zoneID;
}

}  // namespace

// An injected collaborator takes precedence over the platform's own; without one, the current
// platform must have its accessibility set, since it is dereferenced here.
platform::Accessibility& LayoutEngine::accessibility() const {
    return collaborators_.accessibility ? *collaborators_.accessibility : *platform::current().accessibility;
}

// Starts from the visible windows and keeps those the store assigns to this screen. Without a
// visibleWindows collaborator, or without assignments, nothing counts as occupied.
std::vector<LayoutEngine::OccupiedWindow> LayoutEngine::storeBackedOccupiedWindows(
    const platform::Screen& screen, const std::optional<platform::AXElement>& excluding) {
    if (!collaborators_.visibleWindows) return {};
    const ScreenID key(screenKey(screen));
    const auto windows = collaborators_.visibleWindows(screen, excluding);
    if (windows.empty()) return {};
    auto& ax = accessibility();
    std::vector<platform::AXElement> elements;
    elements.reserve(windows.size());
    for (const auto& window : windows) elements.push_back(window.first);
    // Duplicates are found over the whole list, before anything is filtered, so that each window
    // below is resolved against the same set. Resolving with a different set could give one window
    // two identities.
    const auto duplicates = WindowID::duplicateBaseWindowIDs(elements, ax);

    std::optional<WindowID> excludedID;
    // The dragged window is resolved with the same duplicates, which makes its identity comparable
    // with the runtime ones in the loop.
    if (excluding) excludedID = WindowID::resolveForRuntime(*excluding, duplicates, ax);
    std::set<WindowID> assigned;
    if (collaborators_.assignments) {
        for (const auto& a : collaborators_.assignments(key)) assigned.insert(a.windowID);
    }
    // A window mostly on another screen belongs to that screen.
    const Rect onScreen = grown(screen.frame, 1);

    std::vector<OccupiedWindow> occupied;
    for (const auto& [element, rect] : windows) {
        const WindowID runtime = WindowID::resolveForRuntime(element, duplicates, ax);
        // Either identity is enough, because an assignment may be stored under the plain one. The
        // exclusion below compares just the runtime identity, so a twin of the dragged window is
        // not dropped with it.
        if (!assigned.contains(runtime) && !assigned.contains(WindowID::resolve(element, ax))) continue;
        if (excludedID && runtime == *excludedID) continue;
        // The centre decides which screen owns the window; the frame grown by 1 still accepts a
        // centre lying just on or past its edge.
        if (!onScreen.contains(rect.center())) continue;
        occupied.push_back(OccupiedWindow{runtime.canonicalValue(), element, rect.integral()});
    }
    return occupied;
}

// Reads the stored assignment and ignores where the window is now. No stored assignment gives an
// empty result, which callers must handle.
std::optional<std::string> LayoutEngine::assignedZoneID(const platform::AXElement& windowElement,
                                                        const platform::Screen& screen) {
    if (!collaborators_.assignments) return std::nullopt;
    const ScreenID key(screenKey(screen));
    std::vector<platform::AXElement> elements;
    if (collaborators_.visibleWindows) {
        // Nothing is excluded here, so the window asked about can take part in the duplicate
        // search along with its twins.
        for (const auto& window : collaborators_.visibleWindows(screen, std::nullopt)) {
            elements.push_back(window.first);
        }
    }
    auto& ax = accessibility();
    const auto duplicates = WindowID::duplicateBaseWindowIDs(elements, ax);
    const WindowID runtime = WindowID::resolveForRuntime(windowElement, duplicates, ax);
    const WindowID plain = WindowID::resolve(windowElement, ax);

    const auto assignments = collaborators_.assignments(key);
    // The runtime identity is tried first because it tells twins apart; the plain one could return
    // the zone of another window.
    if (auto zoneID = zoneOf(assignments, runtime)) return zoneID;
    // The assignment may have been stored before a second window shared the plain identity.
    if (plain == runtime) return std::nullopt;
    return zoneOf(assignments, plain);
}

// Finds the zone from geometry alone, without the store.
std::optional<LayoutEngine::Zone> LayoutEngine::sourceZone(const OccupiedWindow& window,
                                                           const platform::Screen& screen) {
    const Point centre = window.rect.center();
    const double padding = windowPadding();
    std::optional<Zone> best;
    for (auto& zone : zones(screen)) {
        // Touching a zone is enough, so a window across a 400 by 800 and a 600 by 800 zone belongs
        // to the smaller, even if more of it lies in the larger. The padding also catches a centre
        // that sits in the gap beside a zone.
        if (!grown(zone.rect, padding).contains(centre) && !zone.rect.intersects(window.rect)) continue;
        // The smallest wins; among equal areas the first listed.
        if (!best || zone.rect.width() * zone.rect.height() < best->rect.width() * best->rect.height()) {
            best = std::move(zone);
        }
    }
    return best;
}

// Puts each occupied window back into its assigned zone, for example after the zones have changed
// size. The zones and padding are read once, before any window moves, so all windows are placed
// against the same layout.
void LayoutEngine::resnapOccupiedWindows(const platform::Screen& screen) {
    const auto occupied = storeBackedOccupiedWindows(screen, std::nullopt);
    if (occupied.empty()) return;
    const auto screenZones = zones(screen);
    if (screenZones.empty()) return;
    const double padding = windowPadding();
    for (const auto& window : occupied) {
        std::optional<Zone> target;
        // This queries the visible windows and the store again for each window, so its cost grows
        // with the number of occupied windows.
        if (const auto zoneID = assignedZoneID(window.windowElement, screen)) {
            const auto it = std::find_if(screenZones.begin(), screenZones.end(),
                                         [&](const Zone& z) { return z.id == *zoneID; });
            if (it != screenZones.end()) target = *it;
        }
        // A zone that no longer exists: the zone under the window's centre, if any.
        if (!target) target = zone(window.rect.center(), screenZones, screen);
        // No assigned zone and none under the centre: the window stays where it is.
        if (!target) continue;
        if (collaborators_.snapWindow) {
            collaborators_.snapWindow(window.windowElement,
                                      snappedWindowRect(*target, screenZones, screen, padding));
        }
    }
}

// Gathers the live state and hands it to the overload that takes everything as arguments. The
// dragged window is left out so that it doesn't count as occupying a zone. The lookup captures by
// reference and must not be kept beyond this call.
std::optional<LayoutEngine::DynamicSplitPreview> LayoutEngine::dynamicPreview(
    Point mouseLocation, const platform::Screen& screen,
    const std::optional<platform::AXElement>& currentDraggedWindow, bool isSwapMode) {
    const auto occupied = storeBackedOccupiedWindows(screen, currentDraggedWindow);
    const SourceZoneLookup lookup = [&](const OccupiedWindow& window) { return sourceZone(window, screen); };
    return dynamicPreview(mouseLocation, screen, occupied, lookup, zones(screen), windowPadding(),
                          isSwapMode);
}

}  // namespace quenvale
