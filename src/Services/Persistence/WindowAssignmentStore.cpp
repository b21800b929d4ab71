// The live window assignments.
#include "Services/Persistence/WindowAssignmentStore.hpp"

#include "Platform/Platform.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

namespace quenvale {

// Answers which window holds which zone through two maps that are inverses of each other, so a
// lookup by window or by zone on a known screen is direct. assign and the unassign methods change
// both maps together, while replaceAssignments and pruneAssignments drop a screen from both at
// once. A change to just one map would make the two lookups disagree. Nothing here locks, so calls
// from several threads need ordering by the caller.
WindowAssignmentStore& WindowAssignmentStore::shared() {
    return *platform::sharedService<WindowAssignmentStore>(
        [] { return std::make_shared<WindowAssignmentStore>(); });
}

std::optional<WindowAssignment> WindowAssignmentStore::assignment(const WindowID& windowID,
                                                                  const ScreenID& screenID) const {
    auto screen = zoneByWindowByScreen_.find(screenID);
    if (screen == zoneByWindowByScreen_.end()) return std::nullopt;
    auto entry = screen->second.find(windowID);
    if (entry == screen->second.end()) return std::nullopt;
    return WindowAssignment{windowID, screenID, entry->second};
}

std::optional<WindowID> WindowAssignmentStore::assignment(const std::string& zoneID,
                                                          const ScreenID& screenID) const {
    auto screen = windowByZoneByScreen_.find(screenID);
    if (screen == windowByZoneByScreen_.end()) return std::nullopt;
    auto entry = screen->second.find(zoneID);
    if (entry == screen->second.end()) return std::nullopt;
    return entry->second;
}

std::optional<WindowAssignment> WindowAssignmentStore::assignment(const WindowID& windowID) const {
    // Only the first map can hold the window; its screens come in ascending key order.
    for (const auto& [screenID, zones] : zoneByWindowByScreen_) {
        // The first match is the answer, because assign takes a window off every screen before
        // placing it.
        if (auto it = zones.find(windowID); it != zones.end())
            return WindowAssignment{windowID, screenID, it->second};
    }
    return std::nullopt;
}

std::vector<WindowAssignment> WindowAssignmentStore::assignments(const ScreenID& screenID) const {
    std::vector<WindowAssignment> result;
    auto screen = zoneByWindowByScreen_.find(screenID);
    if (screen == zoneByWindowByScreen_.end()) return result;
    result.reserve(screen->second.size());
    for (const auto& [windowID, zoneID] : screen->second) result.push_back({windowID, screenID, zoneID});
    return result;
}

void WindowAssignmentStore::unassign(const WindowID& windowID, const ScreenID& screenID) {
    auto screen = zoneByWindowByScreen_.find(screenID);
    if (screen == zoneByWindowByScreen_.end()) return;
    auto entry = screen->second.find(windowID);
    if (entry == screen->second.end()) return;
    // Copied before the erase below destroys the entry, since the zone is still needed to find the
    // matching entry in the other map.
    const std::string zoneID = entry->second;
    screen->second.erase(entry);
    // An emptied screen is dropped, or allScreenIDs would go on listing a screen that holds no
    // window.
    if (screen->second.empty()) zoneByWindowByScreen_.erase(screen);

    auto zones = windowByZoneByScreen_.find(screenID);
    if (zones == windowByZoneByScreen_.end()) return;
    zones->second.erase(zoneID);
    if (zones->second.empty()) windowByZoneByScreen_.erase(zones);
}

void WindowAssignmentStore::unassign(const WindowID& windowID) {
    // Screens are collected first because unassign may erase a screen's whole entry, which would
    // invalidate the iterator of a loop running over that map.
    std::vector<ScreenID> holding;
    for (const auto& [screenID, zones] : zoneByWindowByScreen_) {
        if (zones.count(windowID)) holding.push_back(screenID);
    }
    for (const auto& screenID : holding) unassign(windowID, screenID);
}

void WindowAssignmentStore::assign(const WindowID& windowID, const std::string& zoneID,
                                   const ScreenID& screenID) {
    // Both removals come before the writes. With A in z1 and B in z2, assigning A to z2 frees z1,
    // then removes B, and leaves only A in z2. Placing a window in the zone it already holds finds
    // that zone free by the second step.
    unassign(windowID);
    if (auto occupant = assignment(zoneID, screenID)) unassign(*occupant, screenID);
    zoneByWindowByScreen_[screenID].insert_or_assign(windowID, zoneID);
    windowByZoneByScreen_[screenID].insert_or_assign(zoneID, windowID);
}

void WindowAssignmentStore::replaceAssignments(const ScreenID& screenID,
                                               const std::vector<WindowAssignment>& assignments) {
    // Clearing both maps first means an empty list leaves the screen without assignments.
    zoneByWindowByScreen_.erase(screenID);
    windowByZoneByScreen_.erase(screenID);
    for (const auto& a : assignments) {
        // Going through assign keeps the maps matched and lets later elements win: (A, z1) then
        // (B, z1) leaves only B. It also takes a listed window off any other screen that held it.
        if (a.screenID == screenID) assign(a.windowID, a.zoneID, screenID);
    }
}

std::vector<ScreenID> WindowAssignmentStore::pruneAssignments(const std::set<ScreenID>& activeScreenIDs) {
    std::vector<ScreenID> dropped;
    for (const auto& screenID : allScreenIDs()) {
        if (activeScreenIDs.count(screenID)) continue;
        // Asked only when the exact key is not active, so a screen known under another form of its
        // key keeps its windows.
        if (LayoutStorage::isScreenIdentifierPresent(screenID, activeScreenIDs)) continue;
        dropped.push_back(screenID);
    }
    // Erasing waits until the choice is complete, and both maps lose the screen together.
    for (const auto& screenID : dropped) {
        zoneByWindowByScreen_.erase(screenID);
        windowByZoneByScreen_.erase(screenID);
    }
    return dropped;
}

// Takes the union of both maps; the set removes duplicates and gives the ascending order
// pruneAssignments returns.
std::set<ScreenID> WindowAssignmentStore::allScreenIDs() const {
    std::set<ScreenID> ids;
    for (const auto& [id, _] : zoneByWindowByScreen_) ids.insert(id);
    for (const auto& [id, _] : windowByZoneByScreen_) ids.insert(id);
    return ids;
}

}  // namespace quenvale
