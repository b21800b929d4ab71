// The grid editor's session changed in place: selection and anchor, hover, zone frames, and its reloads
// after a transaction has changed the stored zones.
#include "Core/State/StateManager.hpp"

namespace quenvale {

// Changes the open editor session by copying it, editing the copy and publishing it as a
// transition from editing to editing; with no session open, the calls change nothing. Selection
// and hover keep the refresh token, while new frames or zones draw a fresh one, so work begun
// under the old token can be told apart as stale. Reloads after a transaction read the zones from
// the layout engine first, then rebuild the selection and finally the anchor, which must always be
// one of the selected ids.
std::optional<std::string> StateManager::resolvedEditingAnchor(const std::optional<std::string>& current,
                                                               const std::set<std::string>& selectedZoneIDs) {
    if (current && selectedZoneIDs.contains(*current)) return current;
    // std::set orders by code point, so its first id is the smallest.
    if (selectedZoneIDs.empty()) return std::nullopt;
    return *selectedZoneIDs.begin();
}

// The table allows idle to editing, so without this test a late refresh would reopen an editor
// that has been closed.
void StateManager::publishEditSession(EditSession session) {
    if (isEditing()) transition(SnapState::editing(std::move(session)));
}

// Keeps a reload meant for one screen from overwriting a session open on another. The result is a
// copy that the caller can change before publishing.
std::optional<EditSession> StateManager::editSessionOn(const Screen& screen) const {
    const EditSession* session = state_.editSession();
    if (!session || !(session->screen == screen)) return std::nullopt;
    return *session;
}

void StateManager::selectZone(const std::string& zoneID, bool additive) {
    const EditSession* current = state_.editSession();
    if (!current) return;
    EditSession session = *current;
    if (additive) {
        // The erase count doubles as the toggle: above zero means the zone was selected and has
        // just been removed.
        if (session.selectedZoneIDs.erase(zoneID) > 0) {
            // Only losing the anchor itself moves it. With a, b and c selected and b as anchor,
            // removing b makes a the anchor, while removing c leaves b.
            if (session.anchorZoneID == zoneID)
                session.anchorZoneID = resolvedEditingAnchor(std::nullopt, session.selectedZoneIDs);
        } else {
            // The first zone of an empty selection becomes the anchor; zones added later do not
            // take it over.
            if (session.selectedZoneIDs.empty()) session.anchorZoneID = zoneID;
            session.selectedZoneIDs.insert(zoneID);
        }
        publishEditSession(std::move(session));
        return;
    }
    // With exactly one zone selected, a plain click on another zone it can merge with starts a
    // merge. If a is selected and b is clicked, b is absorbed and a is the primary zone.
    if (session.selectedZoneIDs.size() == 1) {
        const std::string selected = *session.selectedZoneIDs.begin();
        if (selected != zoneID && LayoutEngine::areZonesMergeable(selected, zoneID, session.zones)) {
            // The selection changes when the merge completes.
            executeEditingMerge(zoneID, selected, session.screen);
            return;
        }
    }
    // Reached for a click on the selected zone itself, on one that cannot merge with it, or when
    // none or several were selected. The clicked zone replaces the whole selection.
    session.selectedZoneIDs = {zoneID};
    session.anchorZoneID = zoneID;
    publishEditSession(std::move(session));
}

void StateManager::setEditingHoveredZoneID(const std::optional<std::string>& zoneID) {
    const EditSession* current = state_.editSession();
    // Pointer moves inside one zone stop here, so they cause no transition and wake no subscriber.
    if (!current || current->hoveredZoneID == zoneID) return;
    EditSession session = *current;
    session.hoveredZoneID = zoneID;
    publishEditSession(std::move(session));
}

// Tests against the session's own zones, so frames changed in the editor count before they are
// stored.
std::optional<LayoutEngine::Zone> StateManager::editingZone(platform::Point screenPoint) const {
    const EditSession* session = state_.editSession();
    if (!session) return std::nullopt;
    return LayoutEngine::zone(screenPoint, session->zones, session->screen);
}

void StateManager::updateEditingHover(platform::Point screenPoint, bool isPointerOverToolbar) {
    if (!isEditing()) return;
    // Stays empty over the toolbar or outside the zones, which clears the previous hover.
    std::optional<std::string> hovered;
    if (!isPointerOverToolbar) {
        if (auto zone = editingZone(screenPoint)) hovered = zone->id;
    }
    setEditingHoveredZoneID(hovered);
}

platform::Rect StateManager::updateEditedZoneFrame(const platform::Rect& proposed,
                                                   const std::string& zoneID) {
    const EditSession* current = state_.editSession();
    if (!current) return proposed;
    // The adjustment works from the zones as they were before this change. An unknown id still
    // gets its adjusted frame back, but nothing is published.
    const platform::Rect adjusted =
        LayoutEngine::adjustedFrame(proposed, zoneID, current->zones, current->screen);
    EditSession session = *current;
    for (auto& zone : session.zones) {
        if (zone.id != zoneID) continue;
        zone.rect = adjusted;
        session.refreshToken = platform::Uuid::random();
        publishEditSession(std::move(session));
        // Needed because the session being looped over has just been moved away.
        break;
    }
    return adjusted;
}

// Selection, hover and anchor are carried over without filtering, unlike in the reloads below.
void StateManager::replaceEditingZones(const std::vector<Zone>& zones) {
    const EditSession* current = state_.editSession();
    if (!current) return;
    EditSession session = *current;
    session.zones = zones;
    session.refreshToken = platform::Uuid::random();
    publishEditSession(std::move(session));
}

namespace state_manager_editing {

std::set<std::string> zoneIDs(const std::vector<LayoutEngine::Zone>& zones) {
    std::set<std::string> ids;
    for (const auto& zone : zones) ids.insert(zone.id);
    return ids;
}

}  // namespace state_manager_editing

// The selection and hover come from the caller, and ids that no longer exist are dropped. With a
// and b selected, a as anchor and only b and c left, the result is b selected and b as anchor.
void StateManager::refreshEditingSessionAfterZoneMutation(const Screen& screen,
                                                          const std::set<std::string>& selectedZoneIDs,
                                                          const std::optional<std::string>& hoveredZoneID) {
    auto session = editSessionOn(screen);
    if (!session) return;
    session->zones = layoutEngine_.zones(screen);
    const auto ids = state_manager_editing::zoneIDs(session->zones);
    session->selectedZoneIDs.clear();
    for (const auto& id : selectedZoneIDs) {
        if (ids.contains(id)) session->selectedZoneIDs.insert(id);
    }
    session->hoveredZoneID = hoveredZoneID && ids.contains(*hoveredZoneID) ? hoveredZoneID : std::nullopt;
    // Must follow the filtering, since the anchor is kept only if it is still in the new
    // selection.
    session->anchorZoneID = resolvedEditingAnchor(session->anchorZoneID, session->selectedZoneIDs);
    session->refreshToken = platform::Uuid::random();
    publishEditSession(std::move(*session));
}

void StateManager::refreshEditingSelectionAfterSplit(const std::string& zoneID, const Screen& screen) {
    auto session = editSessionOn(screen);
    if (!session) return;
    session->zones = layoutEngine_.zones(screen);
    session->selectedZoneIDs.clear();
    for (const auto& zone : session->zones) {
        // Finds the halves by their id suffix: splitting "main" side by side selects "main-left"
        // and "main-right". The old anchor "main" is no longer selected, so "main-left", the
        // smaller id, takes its place.
        for (const char* half : {"-left", "-right", "-top", "-bottom"}) {
            if (zone.id == zoneID + half) session->selectedZoneIDs.insert(zone.id);
        }
    }
    session->hoveredZoneID.reset();
    session->anchorZoneID = resolvedEditingAnchor(session->anchorZoneID, session->selectedZoneIDs);
    session->refreshToken = platform::Uuid::random();
    publishEditSession(std::move(*session));
}

void StateManager::refreshEditingSelectionAfterMerge(const std::string& mergedZoneID, const Screen& screen) {
    auto session = editSessionOn(screen);
    if (!session) return;
    session->zones = layoutEngine_.zones(screen);
    session->selectedZoneIDs.clear();
    // If the merged id is not among the reloaded zones, the selection stays empty and the anchor
    // becomes none.
    if (state_manager_editing::zoneIDs(session->zones).contains(mergedZoneID))
        session->selectedZoneIDs.insert(mergedZoneID);
    session->hoveredZoneID.reset();
    session->anchorZoneID = resolvedEditingAnchor(session->anchorZoneID, session->selectedZoneIDs);
    // A new token marks the reloaded zones as a new version, so work that captured the earlier one
    // no longer matches.
    session->refreshToken = platform::Uuid::random();
    publishEditSession(std::move(*session));
}

}  // namespace quenvale
