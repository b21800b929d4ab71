// The screen session store: loading, writing and announcing its maps, matching stored keys to the
// screens present, and pruning screens that went away.
#include "Services/Persistence/ScreenSessionStore.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Platform/Platform.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

namespace quenvale {

// Keeps the four per-screen maps in step with the user defaults. Construction fills state_ from
// the stored payload; state_ is a reference into the shared stored_, so the encoder that
// persistWorkspaceState() hands to the defaults sees later edits too. resolvedScreenID() moves
// entries from a matching older key to the requested one, while pruneDisconnectedScreens() erases
// those of screens that are gone. Both change the maps first, persist next and post last, so an
// observer that reads the store finds the finished state.
ScreenSessionStore::ScreenSessionStore(platform::UserDefaults& userDefaults,
                                       platform::NotificationCenter* notifications)
    : userDefaults_(userDefaults), notifications_(notifications) {
    // A centre passed in wins. With neither that nor a current platform the pointer stays null,
    // and postChangeNotification() then does nothing.
    if (!notifications_ && platform::hasCurrent()) notifications_ = platform::current().notifications;
    restorePersistedState();
}

StoredPayload ScreenSessionStore::storedPayload(PersistenceIncidentLog& incidents) {
    return {incidents,
            persistedStateDefaultsKey,
            "screen_sessions",
            "Screen session payload decode failed",
            "Screen session payload encode failed",
            true};
}

void ScreenSessionStore::restorePersistedState() {
    // Nothing stored, or a value of another kind, keeps the maps empty; the next write replaces it.
    const auto loaded =
        storedPayload(stored_->incidents).load<PersistedState>(userDefaults_, [](const nlohmann::json& json) {
            return PersistedState::fromJSON(json);
        });
    // This assigns through the reference, so the content of stored_->state is replaced and the
    // object shared with the encoder stays the same one.
    if (loaded) state_ = *loaded;
}

void ScreenSessionStore::persistWorkspaceState() {
    // The lambda holds its own shared_ptr instead of `this`, because it may run after the store is
    // gone. It encodes what the state is when it runs, not what it was when the change was made.
    storedPayload(stored_->incidents).storeWhenNeeded(userDefaults_, [stored = stored_] {
        return stored->state.encode(stored->encodedPieces);
    });
}

void ScreenSessionStore::postChangeNotification(const ScreenID& screenID) {
    if (!notifications_) return;
    // The value is a std::any holding exactly the type of rawValue, so a reader has to any_cast to
    // that type.
    notifications_->post(sessionDidChangeNotification, this, {{"screenID", std::any(screenID.rawValue)}});
}

void ScreenSessionStore::write(const ScreenID& screenID) {
    persistWorkspaceState();
    postChangeNotification(screenID);
}

ScreenID ScreenSessionStore::resolvedScreenID(const ScreenID& requested) {
    // One entry under the exact key, in whichever map, ends the search. Migration from here
    // therefore never overwrites something the requested screen already holds.
    if (state_.workspacesByScreen.count(requested) || state_.activeWorkspaceIDByScreen.count(requested) ||
        state_.sessionStateByScreen.count(requested) || state_.snapGroupsByScreen.count(requested))
        return requested;
    // A match makes this lookup a change: the entries move, the payload is stored and a
    // notification is posted.
    if (const auto match = fuzzyMatchedPersistedScreenID(requested))
        migratePersistedScreenState(*match, requested);
    return requested;
}

std::optional<ScreenID> ScreenSessionStore::fuzzyMatchedPersistedScreenID(const ScreenID& requested) const {
    // The set offers a screen found in several maps once, and in sorted order.
    std::set<std::string> candidates;
    for (const auto& [key, _] : state_.workspacesByScreen) candidates.insert(key.rawValue);
    for (const auto& [key, _] : state_.activeWorkspaceIDByScreen) candidates.insert(key.rawValue);
    for (const auto& [key, _] : state_.sessionStateByScreen) candidates.insert(key.rawValue);
    if (candidates.empty()) return std::nullopt;

    const auto parsed = LayoutStorage::parsedScreenIdentifier(requested.rawValue);
    if (!parsed) return std::nullopt;
    std::optional<platform::Size> size;
    // A default frame counts as no known frame, so no size is given to the matching.
    if (parsed->frame != platform::Rect()) size = parsed->frame.size;
    const auto match = LayoutStorage::migratableScreenIdentifier(
        requested.rawValue, parsed->localizedName, size,
        std::vector<std::string>(candidates.begin(), candidates.end()));
    if (!match) return std::nullopt;
    return ScreenID(*match);
}

std::vector<ScreenSessionStore::Workspace> ScreenSessionStore::migratedWorkspaces(
    std::vector<Workspace> workspaces, const ScreenID& from, const ScreenID& to) {
    for (auto& w : workspaces) {
        if (!w.snapshot) continue;
        for (auto& a : w.snapshot->assignments) {
            // Without this the moved layout would lose its windows, since normalizedAssignments()
            // drops assignments that name another screen.
            if (a.screenID == from) a.screenID = to;
        }
    }
    return workspaces;
}

void ScreenSessionStore::migratePersistedScreenState(const ScreenID& from, const ScreenID& to) {
    // extract() gives an empty handle when the key is absent, so only maps that hold `from` gain
    // an entry for `to`, and the old key is gone afterwards.
    if (auto node = state_.workspacesByScreen.extract(from))
        state_.workspacesByScreen[to] = migratedWorkspaces(std::move(node.mapped()), from, to);
    if (auto node = state_.activeWorkspaceIDByScreen.extract(from))
        state_.activeWorkspaceIDByScreen[to] = std::move(node.mapped());
    if (auto node = state_.sessionStateByScreen.extract(from))
        state_.sessionStateByScreen[to] = std::move(node.mapped());
    if (auto node = state_.snapGroupsByScreen.extract(from)) {
        auto groups = std::move(node.mapped());
        for (auto& g : groups) {
            for (auto& a : g.snapshot.assignments) {
                if (a.screenID == from) a.screenID = to;
            }
        }
        state_.snapGroupsByScreen[to] = std::move(groups);
    }
    write(to);
}

std::vector<ScreenID> ScreenSessionStore::pruneDisconnectedScreens(
    const std::set<ScreenID>& activeScreenIDs) {
    std::set<ScreenID> keys;
    for (const auto& [key, _] : state_.sessionStateByScreen) keys.insert(key);
    for (const auto& [key, _] : state_.workspacesByScreen) keys.insert(key);
    for (const auto& [key, _] : state_.activeWorkspaceIDByScreen) keys.insert(key);
    for (const auto& [key, _] : state_.snapGroupsByScreen) keys.insert(key);

    std::vector<ScreenID> dropped;
    for (const auto& key : keys) {  // ascending by key string
        // A key whose text differs from the connected ones can still denote one of them, so it is
        // kept here.
        if (activeScreenIDs.count(key) || LayoutStorage::isScreenIdentifierPresent(key, activeScreenIDs))
            continue;
        dropped.push_back(key);
    }
    if (dropped.empty()) return dropped;
    for (const auto& key : dropped) {
        state_.sessionStateByScreen.erase(key);
        state_.workspacesByScreen.erase(key);
        state_.activeWorkspaceIDByScreen.erase(key);
        state_.snapGroupsByScreen.erase(key);
    }
    // Two dropped screens give one store and two notifications, posted after both are erased.
    persistWorkspaceState();
    for (const auto& key : dropped) postChangeNotification(key);
    return dropped;
}

ScreenSessionStore::Workspace* ScreenSessionStore::findWorkspace(const ScreenID& screenID,
                                                                 const WorkspaceID& id) {
    // find() leaves the map alone; operator[] would add an empty entry, and resolvedScreenID()
    // would then take the screen as known. The pointer returned is valid only until the screen's
    // list changes or is erased.
    auto it = state_.workspacesByScreen.find(screenID);
    if (it == state_.workspacesByScreen.end()) return nullptr;
    auto w =
        std::find_if(it->second.begin(), it->second.end(), [&](const Workspace& x) { return x.id == id; });
    return w == it->second.end() ? nullptr : &*w;
}

ScreenSessionStore::SnapGroup* ScreenSessionStore::findSnapGroup(const ScreenID& screenID,
                                                                 const std::string& groupID) {
    auto it = state_.snapGroupsByScreen.find(screenID);
    if (it == state_.snapGroupsByScreen.end()) return nullptr;
    auto g = std::find_if(it->second.begin(), it->second.end(),
                          [&](const SnapGroup& x) { return x.id == groupID; });
    return g == it->second.end() ? nullptr : &*g;
}

}  // namespace quenvale
