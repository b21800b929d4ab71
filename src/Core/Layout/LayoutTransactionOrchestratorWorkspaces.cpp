// The orchestrator's side of workspaces and snap groups: switching, capturing and restoring layouts,
// moving a window into another workspace, and the summaries the menus and the automation read.
#include <algorithm>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Core/Screen/ActiveScreenResolver.hpp"
#include "Core/Screen/ActiveSpaceResolver.hpp"
#include "Models/TextNormalization.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/FloatStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/StoredJSON.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

namespace quenvale {

// ---- Preview zones and names ----

platform::Rect LayoutTransactionOrchestrator::PreviewZone::rect(platform::Size size, double gutter) const {
    // Scales the fractional zone to the given size and flips the vertical axis. In a 200 by 100
    // area, a zone with x 0, y 0, width 0.5 and height 0.25 gets the origin (0, 75) and the size
    // 100 by 25, since (1 - 0 - 0.25) * 100 is 75.
    const Rect placed(x * size.width, (1 - y - height) * size.height, width * size.width,
                      height * size.height);
    // Applied after scaling, so the gutter is in the units of size and does not shrink with a
    // small preview.
    return placed.insetBy(gutter, gutter);
}

// The ordered JSON type keeps the keys in the order they are inserted; the plain type would sort
// them by name. The key names must match those fromJSON reads.
nlohmann::ordered_json LayoutTransactionOrchestrator::PreviewZone::toJSON() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["x"] = x;
    json["y"] = y;
    json["width"] = width;
    json["height"] = height;
    return json;
}

LayoutTransactionOrchestrator::PreviewZone LayoutTransactionOrchestrator::PreviewZone::fromJSON(
    const nlohmann::json& json) {
    return {storedjson::numberMember(json, "x"), storedjson::numberMember(json, "y"),
            storedjson::numberMember(json, "width"), storedjson::numberMember(json, "height")};
}

namespace orchestrator_workspaces {

std::vector<LayoutTransactionOrchestrator::PreviewZone> previewZonesOf(
    const ScreenSessionStore::WorkspaceSnapshot& snapshot) {
    std::vector<LayoutTransactionOrchestrator::PreviewZone> zones;
    zones.reserve(snapshot.zones.size());
    for (const auto& zone : snapshot.zones) zones.push_back({zone.x, zone.y, zone.width, zone.height});
    return zones;
}

LayoutTransactionOrchestrator::SnapGroupSummary snapGroupSummary(const ScreenSessionStore::SnapGroup& group) {
    // The window count is the length of the snapshot's window order, not the number of its
    // assignments or zones.
    return {group.id, group.name, static_cast<int64_t>(group.snapshot.windowOrder.size()),
            group.preferredPreset, previewZonesOf(group.snapshot)};
}

}  // namespace orchestrator_workspaces

std::vector<LayoutTransactionOrchestrator::PreviewZone> LayoutTransactionOrchestrator::previewZones(
    const ScreenSessionStore::Workspace& workspace) {
    // A workspace may have no snapshot yet and then previews as no zones. A snap group always
    // carries one, so the other overload needs no such test.
    if (!workspace.snapshot) return {};
    return orchestrator_workspaces::previewZonesOf(*workspace.snapshot);
}

std::vector<LayoutTransactionOrchestrator::PreviewZone> LayoutTransactionOrchestrator::previewZones(
    const ScreenSessionStore::SnapGroup& group) {
    return orchestrator_workspaces::previewZonesOf(group.snapshot);
}

// Builds names such as "Editor · 3 windows" or "Editor · 3 fenêtres". Only a count of exactly 1
// takes the singular, so 0 gives "0 windows" in English.
std::string LayoutTransactionOrchestrator::defaultSnapGroupName(const std::optional<std::string>& appName,
                                                                int64_t windowCount, bool isEnglish) {
    std::string count;
    if (windowCount == 1) {
        count = isEnglish ? "1 window" : "1 fenêtre";
    } else {
        count = std::to_string(windowCount) + (isEnglish ? " windows" : " fenêtres");
    }
    // An absent app name and one made only of whitespace both end up empty here, which leaves the
    // count standing alone without the separator.
    const std::string name = text::trimmedWhitespaceAndNewlines(appName.value_or(""));
    return name.empty() ? count : name + " · " + count;
}

LayoutTransactionOrchestrator::WorkspaceSummary LayoutTransactionOrchestrator::workspaceSummary(
    const ScreenSessionStore::Workspace& workspace, bool isActive) const {
    return {workspace.id, workspace.name,         workspace.preferredPreset, workspace.snapshot.has_value(),
            isActive,     previewZones(workspace)};
}

// ---- Presets ----

bool LayoutTransactionOrchestrator::lockCurrentPreset(const Screen& screen) {
    // Locks only what can be named: if the live zones match no preset, neither the session state
    // nor the freeze is touched.
    const auto preset = LayoutEngine::matchingPreset(layoutEngine_.zones(screen), screen);
    if (!preset) return false;
    screenSessionStore_.setManualSessionState(*preset, screenID(screen));
    // The session state belongs to this screen, but the freeze is set without a screen, so locking
    // one screen's preset holds back master promotion on the others too.
    LayoutStorage::setAutoTilingFrozen(true);
    SnapLog(logCategory,
            "layout.auto_tiling_frozen reason=preset_locked preset=" +
                std::string(LayoutEngine::rawValue(*preset)) + " screen=" + screen.localizedName,
            SessionLogLevel::info);
    return true;
}

LayoutTransactionOrchestrator::ReplacedPresetSelection
LayoutTransactionOrchestrator::recordManualPresetSelection(LayoutPreset preset, const ScreenID& id) {
    // Both values are read before the two setters below overwrite them. Taken later, they would
    // describe the new selection, and revertManualPresetSelection would have nothing to go back
    // to.
    ReplacedPresetSelection replaced{screenSessionStore_.sessionState(id),
                                     LayoutStorage::isAutoTilingFrozen()};
    screenSessionStore_.setManualSessionState(preset, id);
    LayoutStorage::setAutoTilingFrozen(true);
    SnapLog(logCategory,
            "layout.auto_tiling_frozen reason=manual_preset preset=" +
                std::string(LayoutEngine::rawValue(preset)) + " screenID=" + id.rawValue,
            SessionLogLevel::info);
    return replaced;
}

void LayoutTransactionOrchestrator::revertManualPresetSelection(const ReplacedPresetSelection& replaced,
                                                                const ScreenID& id) {
    // An empty state means the screen had none before the selection, so undoing it has to clear
    // the entry instead of writing one.
    if (replaced.sessionState) {
        screenSessionStore_.setSessionState(*replaced.sessionState, id);
    } else {
        screenSessionStore_.clearSessionState(id);
    }
    // Puts back the earlier flag and does not simply unfreeze: if tiling was already frozen before
    // the selection, it stays frozen.
    LayoutStorage::setAutoTilingFrozen(replaced.wasAutoTilingFrozen);
    SnapLog(logCategory,
            std::string("layout.manual_preset_reverted frozen=") +
                (replaced.wasAutoTilingFrozen ? "true" : "false") + " screenID=" + id.rawValue,
            SessionLogLevel::info);
}

bool LayoutTransactionOrchestrator::assignCurrentPresetToActiveWorkspace(const Screen& screen) {
    const ScreenID id = screenID(screen);
    const auto active = screenSessionStore_.activeWorkspace(id);
    // Without an active workspace there is nothing to attach the preset to, and nothing is
    // written.
    if (!active) return false;
    // The layout engine's own zone order, unlike the snapshot written after every change.
    const auto zones = layoutEngine_.zones(screen);
    const auto assignments = placements_.assignments(id);
    return screenSessionStore_.setWorkspaceSnapshot(
        zones, assignments, workspaceWindowOrder(assignments, zones),
        LayoutEngine::matchingPreset(zones, screen), active->id, id, screen.visibleFrame);
}

// ---- Switching workspaces ----

std::optional<ScreenSessionStore::Workspace> LayoutTransactionOrchestrator::switchWorkspace(
    const Screen& screen, const ScreenID& id,
    const std::function<std::optional<ScreenSessionStore::Workspace>()>& activate) {
    // Must run before activate(), while the workspace being left is still the active one.
    // Afterwards the same call would store the old layout under the new workspace.
    persistActiveWorkspaceState(screen, id);
    auto activated = activate();
    // A failed activation stops here, with the session state and the windows as they were; only
    // the save above has taken place.
    if (!activated) return std::nullopt;
    // Session state is kept per screen, not per workspace, so a preset chosen in the workspace
    // being left would otherwise carry over into the new one.
    screenSessionStore_.clearSessionState(id);
    restoreWorkspaceAfterSwitch(screen, id);
    return activated;
}

bool LayoutTransactionOrchestrator::activateWorkspace(const WorkspaceID& workspaceID, const Screen& screen) {
    const ScreenID id = screenID(screen);
    // The activation is passed as a function so that switchWorkspace can save the current layout
    // first.
    return switchWorkspace(screen, id, [&] { return screenSessionStore_.activateWorkspace(workspaceID, id); })
        .has_value();
}

std::optional<LayoutTransactionOrchestrator::WorkspaceSummary> LayoutTransactionOrchestrator::cycleWorkspace(
    const Screen& screen, ScreenSessionStore::WorkspaceCycleDirection direction) {
    const ScreenID id = screenID(screen);
    // The record as the store returned it, before the restore rewrites its snapshot.
    const auto activated =
        switchWorkspace(screen, id, [&] { return screenSessionStore_.cycleWorkspace(id, direction); });
    // An empty result means the store activated nothing, and then no restore has run either.
    if (!activated) return std::nullopt;
    return workspaceSummary(*activated, true);
}

std::optional<LayoutTransactionOrchestrator::WorkspaceSummary> LayoutTransactionOrchestrator::addWorkspace(
    const Screen& screen) {
    const ScreenID id = screenID(screen);
    const auto added = screenSessionStore_.addWorkspace(id);
    if (!added) return std::nullopt;
    // The new workspace becomes active through the ordinary switch, so the layout being left is
    // saved first. The summary is then read from the store again, because the record in added
    // dates from before the restore.
    if (activateWorkspace(added->id, screen)) {
        if (const auto active = screenSessionStore_.activeWorkspace(id))
            return workspaceSummary(*active, true);
    }
    // Used when the switch fails or no active workspace can be read back. The new workspace is
    // then reported as inactive and empty, whatever its record holds.
    WorkspaceSummary summary = workspaceSummary(*added, false);
    summary.hasSnapshot = false;
    summary.previewZones.clear();
    return summary;
}

std::optional<LayoutTransactionOrchestrator::WorkspaceSummary>
LayoutTransactionOrchestrator::duplicateWorkspace(const WorkspaceID& workspaceID, const Screen& screen) {
    const ScreenID id = screenID(screen);
    // Copied from what is stored, before the switch writes the current layout.
    const auto copy = screenSessionStore_.duplicateWorkspace(workspaceID, id);
    if (!copy) return std::nullopt;
    if (activateWorkspace(copy->id, screen)) {
        if (const auto active = screenSessionStore_.activeWorkspace(id))
            return workspaceSummary(*active, true);
    }
    // Unlike the fallback in addWorkspace, this keeps the snapshot and preview, since a copy can
    // have content of its own before it is ever shown.
    return workspaceSummary(*copy, false);
}

// ---- Snap groups ----

std::optional<LayoutTransactionOrchestrator::SnapGroupSummary>
LayoutTransactionOrchestrator::captureSnapGroup(const Screen& screen, bool isEnglish,
                                                const std::optional<std::string>& name) {
    const ScreenID id = screenID(screen);
    // The same ordered list serves the window order, the preset match and the stored snapshot, so
    // that all three agree on the sequence of zones.
    const auto zones = orderedZones(layoutEngine_.zones(screen));
    const auto assignments = placements_.assignments(id);
    const auto order = workspaceWindowOrder(assignments, zones);
    std::string groupName;
    // A given name is passed on as it is, even an empty one; only an absent name leads to the
    // default. The default takes its app from the first window in the order but counts them all.
    if (name) {
        groupName = *name;
    } else {
        const auto appName = order.empty() ? std::nullopt : appDisplayName(order.front(), screen);
        groupName = defaultSnapGroupName(appName, static_cast<int64_t>(order.size()), isEnglish);
    }
    const auto group = screenSessionStore_.captureSnapGroup(groupName, zones, assignments, order,
                                                            LayoutEngine::matchingPreset(zones, screen), id,
                                                            screen.visibleFrame);
    if (!group) return std::nullopt;
    SnapLog(logCategory,
            "layout.snap_group_captured screen=" + screen.localizedName + " name=" + group->name +
                " windows=" + std::to_string(order.size()),
            SessionLogLevel::info);
    return orchestrator_workspaces::snapGroupSummary(*group);
}

bool LayoutTransactionOrchestrator::restoreSnapGroup(const std::string& groupID, const Screen& screen) {
    const ScreenID id = screenID(screen);
    // The group is about to replace this screen's zones and placements, so the active workspace's
    // layout is stored first. This happens even if the group then turns out not to exist.
    persistActiveWorkspaceState(screen, id);
    const auto placed = screenSessionStore_.snapGroupStateSnapshot(groupID, id, screen.visibleFrame);
    if (!placed) return false;
    // Zones go in before the assignments, whose zone IDs refer to them, and the frames are written
    // last from both.
    layoutEngine_.save(placed->zones, screen);
    // A separate copy for the adjustment below. The log line at the end counts the group's own
    // list, so its number can differ from the windows actually placed.
    auto assignments = placed->assignments;
    leaveWindowsHeldOutOfSight(assignments, screen, id);
    placements_.replace(id, assignments, WindowPlacementRecord::Placer::restore);
    releaseFloatingWindows(screen, id);
    applyStoredAssignments(screen, id, orderedVisibleWindowSnapshots(screen, id));
    SnapLog(logCategory,
            "layout.snap_group_restored screen=" + screen.localizedName +
                " windows=" + std::to_string(placed->assignments.size()),
            SessionLogLevel::info);
    return true;
}

std::optional<std::string> LayoutTransactionOrchestrator::renameWorkspace(const std::string& name,
                                                                          const WorkspaceID& workspaceID,
                                                                          const Screen& screen) {
    return screenSessionStore_.renameWorkspace(name, workspaceID, screenID(screen));
}

std::optional<std::string> LayoutTransactionOrchestrator::renameSnapGroup(const std::string& name,
                                                                          const std::string& groupID,
                                                                          const Screen& screen) {
    return screenSessionStore_.renameSnapGroup(name, groupID, screenID(screen));
}

bool LayoutTransactionOrchestrator::removeSnapGroup(const std::string& groupID, const Screen& screen) {
    return screenSessionStore_.removeSnapGroup(groupID, screenID(screen));
}

// ---- Summaries ----

std::vector<LayoutTransactionOrchestrator::WorkspaceSummary> LayoutTransactionOrchestrator::workspaces(
    const ScreenID& id) {
    // Looked up once before the loop. If no workspace is active, every summary is marked inactive.
    const auto active = screenSessionStore_.activeWorkspace(id);
    std::vector<WorkspaceSummary> summaries;
    for (const auto& workspace : screenSessionStore_.workspaces(id))
        summaries.push_back(workspaceSummary(workspace, active && workspace.id == active->id));
    return summaries;
}

std::vector<LayoutTransactionOrchestrator::SnapGroupSummary>
LayoutTransactionOrchestrator::snapGroupSummaries(const ScreenID& id) {
    std::vector<SnapGroupSummary> summaries;
    for (const auto& group : screenSessionStore_.snapGroups(id))
        summaries.push_back(orchestrator_workspaces::snapGroupSummary(group));
    return summaries;
}

std::optional<LayoutTransactionOrchestrator::ScreenSessionSummary>
LayoutTransactionOrchestrator::screenSessionSummary(const Screen& screen) {
    // The resolver decides which title and source label apply to the screen; when it finds no
    // context there is no summary.
    const auto context = effectiveLayoutContextResolver_.resolve(screenID(screen), screenSessionStore_);
    if (!context) return std::nullopt;
    return ScreenSessionSummary{context->title, context->sourceLabel};
}

std::optional<LayoutTransactionOrchestrator::WorkspaceSummary> LayoutTransactionOrchestrator::activeWorkspace(
    const ScreenID& id) {
    const auto active = screenSessionStore_.activeWorkspace(id);
    if (!active) return std::nullopt;
    return workspaceSummary(*active, true);
}

std::optional<LayoutTransactionOrchestrator::WorkspaceSummary> LayoutTransactionOrchestrator::activeWorkspace(
    const Screen& screen) {
    return activeWorkspace(screenID(screen));
}

// ---- Moving a window to a workspace ----

bool LayoutTransactionOrchestrator::moveWindow(const WindowID& windowID, const Screen& screen,
                                               const WorkspaceID& workspaceID, bool followSwitch) {
    // Writes the window into the target workspace's stored snapshot, then either drops it from the
    // live layout here or switches to that workspace. It fails if the workspace is unknown or if
    // no zones can be found for it.
    const ScreenID id = screenID(screen);
    screenSessionStore_.ensureDefaultWorkspaces(id);
    // Stores the live layout before the target is read. If the target is the active workspace, the
    // snapshot used below then reflects the current placements and not an older save.
    persistActiveWorkspaceState(screen, id);
    const auto target = screenSessionStore_.workspace(workspaceID, id);
    if (!target) return false;

    const auto placed = screenSessionStore_.workspaceStateSnapshot(workspaceID, id, screen.visibleFrame);
    // A workspace that has never been saved borrows the zones now live on the screen and starts
    // without assignments.
    const auto zones = orderedZones(placed ? placed->zones : layoutEngine_.zones(screen));
    if (zones.empty()) return false;
    std::vector<WindowAssignment> assignments;
    if (placed) {
        // Only this screen's assignments are kept; the others would take part in the choice of a
        // free zone and be written back under this screen.
        std::copy_if(placed->assignments.begin(), placed->assignments.end(), std::back_inserter(assignments),
                     [&](const WindowAssignment& a) { return a.screenID == id; });
    }
    std::set<std::string> occupied;
    for (const auto& a : assignments) occupied.insert(a.zoneID);

    // Where the window is now: its frame, else its live zone, else the middle of the screen.
    std::optional<platform::Point> reference;
    if (const auto element = resolveWindowElement(windowID, screen)) {
        if (const auto frame = windowManager().frame(*element)) reference = frame->center();
    }
    if (!reference) {
        if (const auto live = placements_.assignment(windowID, id)) {
            // The live zone's ID is looked up among the target's zones. It gives a point only if
            // the target has a zone with that ID, and the centre is then that of the target's
            // zone.
            auto zone =
                std::find_if(zones.begin(), zones.end(), [&](const Zone& z) { return z.id == live->zoneID; });
            if (zone != zones.end()) reference = zone->rect.center();
        }
    }
    const platform::Point point = reference.value_or(screen.visibleFrame.center());

    auto free = [&](const Zone& z) { return !occupied.contains(z.id); };
    // Prefers the free zone under the window, then the first free zone, then the first zone even
    // though it is taken. With zones L and R, a window centred over L goes to L if it is free and
    // to R if another window holds L. If both are taken it goes to L. The last step cannot fail,
    // as empty zones were refused above.
    auto chosen = std::find_if(zones.begin(), zones.end(),
                               [&](const Zone& z) { return free(z) && z.rect.contains(point); });
    if (chosen == zones.end()) chosen = std::find_if(zones.begin(), zones.end(), free);
    if (chosen == zones.end()) chosen = zones.begin();
    const std::string zoneID = chosen->id;

    // Removes the window's earlier place and whoever holds the chosen zone, so the snapshot has
    // one zone for this window and one window in that zone. A holder pushed out gets no other zone
    // in that workspace.
    std::erase_if(assignments,
                  [&](const WindowAssignment& a) { return a.windowID == windowID || a.zoneID == zoneID; });
    assignments.push_back({windowID, id, zoneID});
    // Keeps the target's own preferred preset, because the zones have not been changed by this
    // move.
    screenSessionStore_.setWorkspaceSnapshot(zones, assignments, workspaceWindowOrder(assignments, zones),
                                             target->preferredPreset, workspaceID, id, screen.visibleFrame);

    const auto active = screenSessionStore_.activeWorkspace(id);
    // Taken only when another workspace is active and stays so. Moving into the active workspace,
    // or having none active, goes on below.
    if (!followSwitch && active && active->id != workspaceID) {
        // The window itself is not moved: it leaves its zone here, and a floating one floats on here until
        // the workspace it was sent to is shown, which puts it into its zone there.
        placements_.sentToWorkspace(windowID, id, workspaceID.rawValue);
        // The release depends on the window's present state as well as on the move. The reason is
        // read only for a release, so such a decision must carry one.
        const auto decision = PlacementDecision::decide(PlacementDecision::Happening::movedToWorkspace,
                                                        decisionState(windowID, id, std::nullopt), {});
        if (decision.action == PlacementDecision::Action::release) {
            placements_.release(windowID, id, *decision.reason);
            // Stored again because the save at the top still contains the window; without this it
            // would return to its old zone when this workspace is next restored.
            persistActiveWorkspaceState(screen, id);
            logConsistencyIssues(screen);
        }
        return true;
    }
    // The user put the window into that workspace's zone: it floats no more here, as after a snap, so the
    // workspace's restore puts it there.
    reintegrateFloatingWindow(windowID, id);
    // The window must leave the live placements before the switch. activateWorkspace first saves
    // the layout being left, which would otherwise record the window in the old workspace as well
    // as the new one.
    if (active && active->id != workspaceID) {
        placements_.release(windowID, id, WindowPlacementRecord::Release::movedAway);
        persistActiveWorkspaceState(screen, id);
        logConsistencyIssues(screen);
    }
    // When following, the result is that of the switch, so false can be returned although the
    // target's snapshot already holds the window.
    return followSwitch ? activateWorkspace(workspaceID, screen) : true;
}

bool LayoutTransactionOrchestrator::moveWindow(const AXElement& windowElement, const WorkspaceID& workspaceID,
                                               bool followSwitch) {
    // The frame decides which screen the window belongs to, and both its ID and the move depend on
    // that screen. Without a frame or a matching screen nothing is changed.
    const auto frame = windowManager().frame(windowElement);
    if (!frame) return false;
    const auto screen = ActiveScreenResolver::screen(frame, screens().screens());
    if (!screen) return false;
    return moveWindow(runtimeWindowID(windowElement, *screen), *screen, workspaceID, followSwitch);
}

// Finds the place the active workspace has stored for this window, without changing anything. If
// the snapshot puts it in z2 and targetZones has a z2, that assignment is returned; if z2 is
// absent, the result is empty. It is also empty without an active workspace, without a snapshot,
// or when the window is not in it.
std::optional<WindowAssignment> LayoutTransactionOrchestrator::preferredWorkspaceAssignment(
    const WindowID& windowID, const Screen& screen, const ScreenID& id,
    const std::vector<Zone>& targetZones) {
    const auto active = screenSessionStore_.activeWorkspace(id);
    if (!active) return std::nullopt;
    const auto placed = screenSessionStore_.workspaceStateSnapshot(active->id, id, screen.visibleFrame);
    if (!placed) return std::nullopt;
    auto it = std::find_if(placed->assignments.begin(), placed->assignments.end(),
                           [&](const WindowAssignment& a) { return a.windowID == windowID; });
    if (it == placed->assignments.end()) return std::nullopt;
    // The stored snapshot and targetZones can come from different layouts, so the zone ID is
    // checked before the caller gets an assignment it could not place.
    const bool zoneExists = std::any_of(targetZones.begin(), targetZones.end(),
                                        [&](const Zone& z) { return z.id == it->zoneID; });
    return zoneExists ? std::optional(*it) : std::nullopt;
}

}  // namespace quenvale
