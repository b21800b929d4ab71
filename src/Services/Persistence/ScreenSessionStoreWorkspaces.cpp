// Workspaces per screen, snap groups and session states.
#include <algorithm>
#include <charconv>
#include <limits>

#include "Models/TextNormalization.hpp"
#include "Services/Persistence/ScreenSessionStore.hpp"

namespace quenvale {

namespace {

// nextWorkspaceID both strips this prefix and puts it back, while ensureDefaultWorkspaces spells
// its three IDs out in full, so the two places have to change together. IDs already stored under
// another prefix would no longer count when the next number is chosen.
constexpr std::string_view kWorkspacePrefix = "workspace-";

// Trimmed, then cut to the first 32 characters; none when nothing is left.
std::optional<std::string> userName(const std::string& name) {
    // Trimming comes before the cut so that surrounding blanks do not use up the length limit. A
    // name of blanks only ends as none, which the rename and capture methods treat as a refusal.
    std::string trimmed = text::trimmedWhitespaceAndNewlines(name);
    if (trimmed.empty()) return std::nullopt;
    return text::prefixCharacters(trimmed, ScreenSessionStore::maximumNameLength);
}

// A signed decimal number filling the whole text, as the desktop's integer parsing reads it.
std::optional<int64_t> decimal(std::string_view text) {
    // std::from_chars accepts a leading minus but no plus, so the plus is taken off by hand: "+7"
    // reads as 7. Without the second sign check, "+-7" would pass as -7.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;  // one sign at most
    }
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // std::from_chars stops at the first character it cannot use and still reports success, so
    // "12abc" is caught only by comparing the end pointer. A number too large for int64_t arrives
    // as an error code.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool hasPositiveSize(const platform::Rect& frame) {
    return frame.width() > 0 && frame.height() > 0;
}

}  // namespace

// The new number is one above the largest in use, and gaps are not filled: with workspace-1 and
// workspace-3 the result is workspace-4. IDs with another prefix or a tail that is not a number
// are passed over. Every return carries a value, and duplicateWorkspace and addWorkspace rely on
// that when they dereference the result unchecked.
std::optional<WorkspaceID> ScreenSessionStore::nextWorkspaceID(const std::vector<Workspace>& workspaces) {
    std::optional<int64_t> largest;
    for (const auto& w : workspaces) {
        if (!w.id.rawValue.starts_with(kWorkspacePrefix)) continue;
        const auto n = decimal(std::string_view(w.id.rawValue).substr(kWorkspacePrefix.size()));
        if (n && (!largest || *n > *largest)) largest = n;
    }
    // This cannot clash with an entry in the list, because an existing workspace-1 would have set
    // largest.
    if (!largest) return WorkspaceID("workspace-1");
    // Adding one to the maximum would overflow a signed integer, which is undefined behaviour.
    if (*largest < std::numeric_limits<int64_t>::max())
        return WorkspaceID(std::string(kWorkspacePrefix) + std::to_string(*largest + 1));
    // No number follows the largest: take the smallest free one instead.
    for (int64_t n = 1;; ++n) {
        // The loop ends because the list is finite: among the first size + 1 numbers at least one
        // is free.
        WorkspaceID id(std::string(kWorkspacePrefix) + std::to_string(n));
        if (std::none_of(workspaces.begin(), workspaces.end(),
                         [&](const Workspace& w) { return w.id == id; }))
            return id;
    }
}

// The workspace methods run this before they look anything up, so even a read can create and write
// the defaults on the first use of a screen. Snap groups and session states do without it. The
// test is for the screen's entry, not for its content: a list that is present but empty stays
// empty, so callers still have to handle that case.
void ScreenSessionStore::ensureDefaultWorkspaces(const ScreenID& requested) {
    const ScreenID screenID = resolvedScreenID(requested);
    if (state_.workspacesByScreen.count(screenID)) return;
    std::vector<Workspace> defaults;
    for (const char* id : {"workspace-1", "workspace-2", "workspace-3"}) {
        // defaultName returns an optional that is dereferenced unchecked here, so it must keep
        // knowing each of these three IDs.
        defaults.push_back({WorkspaceID(id), *defaultName(WorkspaceID(id)), std::nullopt, std::nullopt});
    }
    state_.workspacesByScreen[screenID] = std::move(defaults);
    // The list and its active ID are both in place before write runs.
    state_.activeWorkspaceIDByScreen[screenID] = WorkspaceID("workspace-1");
    write(screenID);
}

// The caller gets a copy, so it can go on using the list while later calls change state_, as
// cycleWorkspace does.
std::vector<ScreenSessionStore::Workspace> ScreenSessionStore::workspaces(const ScreenID& requested) {
    ensureDefaultWorkspaces(requested);
    const ScreenID screenID = resolvedScreenID(requested);
    auto it = state_.workspacesByScreen.find(screenID);
    return it == state_.workspacesByScreen.end() ? std::vector<Workspace>{} : it->second;
}

std::optional<ScreenSessionStore::Workspace> ScreenSessionStore::workspace(const WorkspaceID& id,
                                                                           const ScreenID& requested) {
    ensureDefaultWorkspaces(requested);
    const Workspace* w = findWorkspace(resolvedScreenID(requested), id);
    return w ? std::optional(*w) : std::nullopt;
}

std::optional<ScreenSessionStore::Workspace> ScreenSessionStore::activeWorkspace(const ScreenID& requested) {
    const Workspace* w = activeWorkspaceRecord(requested);
    return w ? std::optional(*w) : std::nullopt;
}

// The pointer leads into the vector held by state_, so it must not be kept across a call that adds
// workspaces. The first workspace stands in only when no active ID is recorded for the screen. A
// recorded ID is looked up as it is, and if that lookup finds nothing there is no fallback to the
// first one.
const ScreenSessionStore::Workspace* ScreenSessionStore::activeWorkspaceRecord(const ScreenID& requested) {
    ensureDefaultWorkspaces(requested);
    const ScreenID screenID = resolvedScreenID(requested);
    const auto active = state_.activeWorkspaceIDByScreen.find(screenID);
    if (active != state_.activeWorkspaceIDByScreen.end()) return findWorkspace(screenID, active->second);
    const auto list = state_.workspacesByScreen.find(screenID);
    if (list == state_.workspacesByScreen.end() || list->second.empty()) return nullptr;
    return &list->second.front();
}

// False covers two cases: the workspace is unknown, or it exists but has no snapshot yet.
bool ScreenSessionStore::hasWorkspaceSnapshot(const WorkspaceID& id, const ScreenID& requested) {
    const auto w = workspace(id, requested);
    return w && w->snapshot.has_value();
}

std::optional<ScreenSessionStore::Workspace> ScreenSessionStore::activateWorkspace(
    const WorkspaceID& id, const ScreenID& requested) {
    ensureDefaultWorkspaces(requested);
    const ScreenID screenID = resolvedScreenID(requested);
    const Workspace* w = findWorkspace(screenID, id);
    if (!w) return std::nullopt;
    // The result is copied out before the state changes, so it does not depend on the pointer into
    // state_. Activating the workspace that is already active still goes through write.
    const Workspace activated = *w;
    state_.activeWorkspaceIDByScreen[screenID] = id;
    write(screenID);
    return activated;
}

std::optional<ScreenSessionStore::Workspace> ScreenSessionStore::cycleWorkspace(
    const ScreenID& requested, WorkspaceCycleDirection direction) {
    const auto list = workspaces(requested);
    if (list.empty()) return std::nullopt;
    // Index 0 also serves when the active workspace cannot be found; next then leads to the second
    // entry and the other direction to the last.
    size_t current = 0;
    if (const auto active = activeWorkspace(requested)) {
        auto it =
            std::find_if(list.begin(), list.end(), [&](const Workspace& w) { return w.id == active->id; });
        if (it != list.end()) current = static_cast<size_t>(it - list.begin());
    }
    const size_t n = list.size();
    // Adding n before subtracting 1 keeps the unsigned index from dropping below zero. With three
    // workspaces, going back from index 0 gives (0 + 3 - 1) % 3 = 2, and next from index 2 gives 3
    // % 3 = 0. A single workspace leads back to itself.
    const size_t target =
        direction == WorkspaceCycleDirection::next ? (current + 1) % n : (current + n - 1) % n;
    return activateWorkspace(list[target].id, requested);
}

// Returns the name as stored, after trimming and cutting, so a caller can show what was really
// kept. None means nothing was renamed: the name was blank, the workspace unknown, or the name
// already the same.
std::optional<std::string> ScreenSessionStore::renameWorkspace(const std::string& name, const WorkspaceID& id,
                                                               const ScreenID& requested) {
    ensureDefaultWorkspaces(requested);
    const ScreenID screenID = resolvedScreenID(requested);
    const auto stored = userName(name);
    if (!stored) return std::nullopt;
    Workspace* w = findWorkspace(screenID, id);
    // The comparison uses the cleaned name, so renaming "Mail" to " Mail " counts as no change and
    // causes no write.
    if (!w || w->name == *stored) return std::nullopt;
    w->name = *stored;
    write(screenID);
    return stored;
}

std::optional<ScreenSessionStore::Workspace> ScreenSessionStore::duplicateWorkspace(
    const WorkspaceID& id, const ScreenID& requested) {
    ensureDefaultWorkspaces(requested);
    const ScreenID screenID = resolvedScreenID(requested);
    const Workspace* source = findWorkspace(screenID, id);
    if (!source) return std::nullopt;
    auto& list = state_.workspacesByScreen[screenID];
    auto taken = [&](const std::string& name) {
        return std::any_of(list.begin(), list.end(), [&](const Workspace& w) { return w.name == name; });
    };
    std::string name;
    // Numbering starts at 2 and takes the first free name: "Mail" gives "Mail (2)", then "Mail
    // (3)". The suffix is added to the full source name, so a copy of "Mail (2)" becomes "Mail (2)
    // (2)".
    for (uint64_t n = 2;; ++n) {
        name = source->name + " (" + std::to_string(n) + ")";
        if (!taken(name)) break;
    }
    // The copy has to be complete before the insert below, because source points into the same
    // vector and inserting may move its elements.
    Workspace copy{*nextWorkspaceID(list), name, source->preferredPreset, source->snapshot};
    const auto position =
        std::find_if(list.begin(), list.end(), [&](const Workspace& w) { return w.id == id; });
    // The duplicate goes directly behind its source, so cycling forward from the source reaches it
    // next.
    list.insert(position + 1, copy);
    write(screenID);
    return copy;
}

std::optional<ScreenSessionStore::Workspace> ScreenSessionStore::addWorkspace(const ScreenID& requested) {
    ensureDefaultWorkspaces(requested);
    const ScreenID screenID = resolvedScreenID(requested);
    auto it = state_.workspacesByScreen.find(screenID);
    if (it == state_.workspacesByScreen.end() || it->second.size() >= maximumWorkspaceCount)
        return std::nullopt;
    auto& list = it->second;
    const WorkspaceID id = *nextWorkspaceID(list);
    // When defaultName has nothing for the ID, the number comes from the list's length and not
    // from the ID: with four workspaces present the fallback is "Workspace 5".
    const std::string name = defaultName(id).value_or("Workspace " + std::to_string(list.size() + 1));
    Workspace added{id, name, std::nullopt, std::nullopt};
    list.push_back(added);
    write(screenID);
    return added;
}

// True means that the workspace now holds this snapshot, not that something was written. An
// unknown workspace or a frame without positive size gives false and leaves the workspace as it
// was.
bool ScreenSessionStore::setWorkspaceSnapshot(const std::vector<LayoutEngine::Zone>& zones,
                                              const std::vector<WindowAssignment>& assignments,
                                              const std::optional<std::vector<WindowID>>& windowOrder,
                                              std::optional<LayoutPreset> preferredPreset,
                                              const WorkspaceID& id, const ScreenID& requested,
                                              const platform::Rect& visibleFrame) {
    ensureDefaultWorkspaces(requested);
    const ScreenID screenID = resolvedScreenID(requested);
    if (!hasPositiveSize(visibleFrame)) return false;
    Workspace* w = findWorkspace(screenID, id);
    if (!w) return false;
    // The incoming state is brought into its stored form first, since only that form can be
    // compared with the snapshot already held.
    auto next =
        snapshot(zones, normalizedWorkspaceState(assignments, windowOrder, zones, screenID), visibleFrame);
    // The same snapshot again leaves the stored payload as it is: only the change is told again.
    if (w->snapshot == next && w->preferredPreset == preferredPreset) {
        postChangeNotification(screenID);
        return true;
    }
    w->preferredPreset = preferredPreset;
    w->snapshot = std::move(next);
    write(screenID);
    return true;
}

// Sends the change notification under the same conditions as setWorkspaceSnapshot, but takes no
// zones or assignments and leaves the stored snapshot alone.
bool ScreenSessionStore::announceWorkspaceSnapshot(const WorkspaceID& id, const ScreenID& requested,
                                                   const platform::Rect& visibleFrame) {
    ensureDefaultWorkspaces(requested);
    const ScreenID screenID = resolvedScreenID(requested);
    if (!hasPositiveSize(visibleFrame) || !findWorkspace(screenID, id)) return false;
    postChangeNotification(screenID);
    return true;
}

// The snapshot is converted for the visible frame passed in now, which may differ from the one it
// was saved with.
std::optional<ScreenSessionStore::WorkspaceStateSnapshot> ScreenSessionStore::workspaceStateSnapshot(
    const WorkspaceID& id, const ScreenID& requested, const platform::Rect& visibleFrame) {
    ensureDefaultWorkspaces(requested);
    const ScreenID screenID = resolvedScreenID(requested);
    const Workspace* w = findWorkspace(screenID, id);
    if (!w || !w->snapshot) return std::nullopt;
    return denormalizedState(*w->snapshot, visibleFrame, screenID);
}

// Snap groups have no defaults, so a screen without any gives an empty list and reading creates no
// entry.
std::vector<ScreenSessionStore::SnapGroup> ScreenSessionStore::snapGroups(const ScreenID& requested) {
    const ScreenID screenID = resolvedScreenID(requested);
    auto it = state_.snapGroupsByScreen.find(screenID);
    return it == state_.snapGroupsByScreen.end() ? std::vector<SnapGroup>{} : it->second;
}

std::optional<ScreenSessionStore::SnapGroup> ScreenSessionStore::captureSnapGroup(
    const std::string& name, const std::vector<LayoutEngine::Zone>& zones,
    const std::vector<WindowAssignment>& assignments, const std::optional<std::vector<WindowID>>& windowOrder,
    std::optional<LayoutPreset> preferredPreset, const ScreenID& requested,
    const platform::Rect& visibleFrame) {
    const ScreenID screenID = resolvedScreenID(requested);
    const auto stored = userName(name);
    if (!stored || !hasPositiveSize(visibleFrame)) return std::nullopt;
    // Emptiness is tested on the normalized assignments, because those are what the group would
    // store.
    auto normalized = normalizedWorkspaceState(assignments, windowOrder, zones, screenID);
    if (normalized.assignments.empty()) return std::nullopt;
    // A random ID identifies the group, so two groups on a screen may carry the same name and
    // still be renamed or removed separately.
    SnapGroup group{platform::Uuid::random().uuidString(), *stored,
                    snapshot(zones, std::move(normalized), visibleFrame), preferredPreset};
    // The index operator creates the screen's list for its first group. It runs after all the
    // checks, so a refused capture leaves no empty list behind.
    state_.snapGroupsByScreen[screenID].push_back(group);
    write(screenID);
    return group;
}

std::optional<ScreenSessionStore::WorkspaceStateSnapshot> ScreenSessionStore::snapGroupStateSnapshot(
    const std::string& groupID, const ScreenID& requested, const platform::Rect& visibleFrame) {
    const ScreenID screenID = resolvedScreenID(requested);
    const SnapGroup* g = findSnapGroup(screenID, groupID);
    if (!g) return std::nullopt;
    return denormalizedState(g->snapshot, visibleFrame, screenID);
}

std::optional<std::string> ScreenSessionStore::renameSnapGroup(const std::string& name,
                                                               const std::string& groupID,
                                                               const ScreenID& requested) {
    const ScreenID screenID = resolvedScreenID(requested);
    const auto stored = userName(name);
    if (!stored) return std::nullopt;
    SnapGroup* g = findSnapGroup(screenID, groupID);
    // As with workspaces, an unchanged name after cleaning returns none and skips the write.
    if (!g || g->name == *stored) return std::nullopt;
    g->name = *stored;
    write(screenID);
    return stored;
}

bool ScreenSessionStore::removeSnapGroup(const std::string& groupID, const ScreenID& requested) {
    const ScreenID screenID = resolvedScreenID(requested);
    auto it = state_.snapGroupsByScreen.find(screenID);
    if (it == state_.snapGroupsByScreen.end()) return false;
    auto& list = it->second;
    auto g = std::find_if(list.begin(), list.end(), [&](const SnapGroup& x) { return x.id == groupID; });
    if (g == list.end()) return false;
    list.erase(g);
    // The screen's entry goes together with its last group, so no empty list stays in the map.
    // From here on the reference list may be dangling and must not be used.
    if (list.empty()) state_.snapGroupsByScreen.erase(it);
    write(screenID);
    return true;
}

std::optional<ScreenSessionStore::SessionState> ScreenSessionStore::sessionState(const ScreenID& requested) {
    const ScreenID screenID = resolvedScreenID(requested);
    auto it = state_.sessionStateByScreen.find(screenID);
    return it == state_.sessionStateByScreen.end() ? std::nullopt : std::optional(it->second);
}

// Replaces whatever state the screen had and writes each time, even when the new state equals the
// old one. The manual and rule variants below both pass through here, which is also where their
// screen ID is resolved.
void ScreenSessionStore::setSessionState(const SessionState& state, const ScreenID& requested) {
    const ScreenID screenID = resolvedScreenID(requested);
    state_.sessionStateByScreen[screenID] = state;
    write(screenID);
}

void ScreenSessionStore::setManualSessionState(LayoutPreset preferredPreset, const ScreenID& screenID) {
    setSessionState({preferredPreset, SessionState::Manual{}}, screenID);
}

void ScreenSessionStore::setRuleSessionState(LayoutPreset preferredPreset, const platform::Uuid& ruleID,
                                             const std::string& ruleName, const ScreenID& screenID) {
    setSessionState({preferredPreset, SessionState::Rule{ruleID, ruleName}}, screenID);
}

void ScreenSessionStore::clearSessionState(const ScreenID& requested) {
    const ScreenID screenID = resolvedScreenID(requested);
    // Nothing to clear leaves the stored payload as it is: only the change is told again.
    if (state_.sessionStateByScreen.erase(screenID) == 0) {
        postChangeNotification(screenID);
        return;
    }
    write(screenID);
}

}  // namespace quenvale
