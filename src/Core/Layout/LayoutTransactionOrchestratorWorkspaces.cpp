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
    const Rect placed(x * size.width, (1 - y - height) * size.height, width * size.width,
                      height * size.height);
    return placed.insetBy(gutter, gutter);
}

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
    return {group.id, group.name, static_cast<int64_t>(group.snapshot.windowOrder.size()),
            group.preferredPreset, previewZonesOf(group.snapshot)};
}

}  // namespace orchestrator_workspaces

std::vector<LayoutTransactionOrchestrator::PreviewZone> LayoutTransactionOrchestrator::previewZones(
    const ScreenSessionStore::Workspace& workspace) {
    if (!workspace.snapshot) return {};
    return orchestrator_workspaces::previewZonesOf(*workspace.snapshot);
}

std::vector<LayoutTransactionOrchestrator::PreviewZone> LayoutTransactionOrchestrator::previewZones(
    const ScreenSessionStore::SnapGroup& group) {
    return orchestrator_workspaces::previewZonesOf(group.snapshot);
}

std::string LayoutTransactionOrchestrator::defaultSnapGroupName(const std::optional<std::string>& appName,
                                                                int64_t windowCount, bool isEnglish) {
    std::string count;
    if (windowCount == 1) {
        count = isEnglish ? "1 window" : "1 fenêtre";
    } else {
        count = std::to_string(windowCount) + (isEnglish ? " windows" : " fenêtres");
    }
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
    const auto preset = LayoutEngine::matchingPreset(layoutEngine_.zones(screen), screen);
    if (!preset) return false;
    screenSessionStore_.setManualSessionState(*preset, screenID(screen));
    LayoutStorage::setAutoTilingFrozen(true);
    SnapLog(logCategory,
            "layout.auto_tiling_frozen reason=preset_locked preset=" +
                std::string(LayoutEngine::rawValue(*preset)) + " screen=" + screen.localizedName,
            SessionLogLevel::info);
    return true;
}

LayoutTransactionOrchestrator::ReplacedPresetSelection
LayoutTransactionOrchestrator::recordManualPresetSelection(LayoutPreset preset, const ScreenID& id) {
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
    if (replaced.sessionState) {
        screenSessionStore_.setSessionState(*replaced.sessionState, id);
    } else {
        screenSessionStore_.clearSessionState(id);
    }
    LayoutStorage::setAutoTilingFrozen(replaced.wasAutoTilingFrozen);
    SnapLog(logCategory,
            std::string("layout.manual_preset_reverted frozen=") +
                (replaced.wasAutoTilingFrozen ? "true" : "false") + " screenID=" + id.rawValue,
            SessionLogLevel::info);
}

bool LayoutTransactionOrchestrator::assignCurrentPresetToActiveWorkspace(const Screen& screen) {
    const ScreenID id = screenID(screen);
    const auto active = screenSessionStore_.activeWorkspace(id);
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
    persistActiveWorkspaceState(screen, id);
    auto activated = activate();
    if (!activated) return std::nullopt;
    screenSessionStore_.clearSessionState(id);
    restoreWorkspaceAfterSwitch(screen, id);
    return activated;
}

bool LayoutTransactionOrchestrator::activateWorkspace(const WorkspaceID& workspaceID, const Screen& screen) {
    const ScreenID id = screenID(screen);
    return switchWorkspace(screen, id, [&] { return screenSessionStore_.activateWorkspace(workspaceID, id); })
        .has_value();
}

std::optional<LayoutTransactionOrchestrator::WorkspaceSummary> LayoutTransactionOrchestrator::cycleWorkspace(
    const Screen& screen, ScreenSessionStore::WorkspaceCycleDirection direction) {
    const ScreenID id = screenID(screen);
    // The record as the store returned it, before the restore rewrites its snapshot.
    const auto activated =
        switchWorkspace(screen, id, [&] { return screenSessionStore_.cycleWorkspace(id, direction); });
    if (!activated) return std::nullopt;
    return workspaceSummary(*activated, true);
}

std::optional<LayoutTransactionOrchestrator::WorkspaceSummary> LayoutTransactionOrchestrator::addWorkspace(
    const Screen& screen) {
    const ScreenID id = screenID(screen);
    const auto added = screenSessionStore_.addWorkspace(id);
    if (!added) return std::nullopt;
    if (activateWorkspace(added->id, screen)) {
        if (const auto active = screenSessionStore_.activeWorkspace(id))
            return workspaceSummary(*active, true);
    }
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
    return workspaceSummary(*copy, false);
}

// ---- Snap groups ----

std::optional<LayoutTransactionOrchestrator::SnapGroupSummary>
LayoutTransactionOrchestrator::captureSnapGroup(const Screen& screen, bool isEnglish,
                                                const std::optional<std::string>& name) {
    const ScreenID id = screenID(screen);
    const auto zones = orderedZones(layoutEngine_.zones(screen));
    const auto assignments = placements_.assignments(id);
    const auto order = workspaceWindowOrder(assignments, zones);
    std::string groupName;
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
    persistActiveWorkspaceState(screen, id);
    const auto placed = screenSessionStore_.snapGroupStateSnapshot(groupID, id, screen.visibleFrame);
    if (!placed) return false;
    layoutEngine_.save(placed->zones, screen);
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

// ---- Screens ----

LayoutTransactionOrchestrator::ScreenConfigurationChangeResult
LayoutTransactionOrchestrator::handleScreenConfigurationChange(const std::vector<Screen>& activeScreens) {
    ScreenConfigurationChangeResult result;
    for (const auto& screen : activeScreens) result.activeScreenIDs.push_back(screenID(screen));
    std::sort(result.activeScreenIDs.begin(), result.activeScreenIDs.end());

    layoutEngine_.invalidateZonesCache();
    // What the stores are about to forget is what a returning screen gets back.
    rememberDepartedScreens(activeScreens);
    const std::set<ScreenID> active(result.activeScreenIDs.begin(), result.activeScreenIDs.end());
    std::set<ScreenID> pruned;
    for (auto& id : placements_.prune(active)) pruned.insert(std::move(id));
    for (auto& id : screenSessionStore_.pruneDisconnectedScreens(active)) pruned.insert(std::move(id));
    result.prunedScreenIDs.assign(pruned.begin(), pruned.end());

    landDepartedWindows(activeScreens);
    moveStrandedWindowsOntoScreens(activeScreens);
    noteScreensSeen(activeScreens);
    restoreDepartedScreens(activeScreens);
    for (const auto& screen : activeScreens) {
        screenSessionStore_.ensureDefaultWorkspaces(screenID(screen));
        // Automatic tiling keeps its windows in its zones wherever the change moved them (a panel that
        // came or went); other zones whose windows the change left elsewhere are not theirs any more.
        reconcileState(screen, isAutoTilingActivelyManagingWindows(screen));
        dropMisplacedAssignmentsOnceAnswered(screen);
    }
    return result;
}

namespace orchestrator_workspaces {

// How far apart two rectangles are: 0 when they touch or overlap.
double gapBetween(const platform::Rect& a, const platform::Rect& b) {
    const double dx = std::max({0.0, b.minX() - a.maxX(), a.minX() - b.maxX()});
    const double dy = std::max({0.0, b.minY() - a.maxY(), a.minY() - b.maxY()});
    return std::hypot(dx, dy);
}

// The frame moved (and shrunk where it must) to lie inside `area`, as near its old place as it can.
platform::Rect fitted(const platform::Rect& frame, const platform::Rect& area) {
    const double width = std::min(frame.width(), area.width());
    const double height = std::min(frame.height(), area.height());
    const double x = std::clamp(frame.minX(), area.minX(), area.maxX() - width);
    const double y = std::clamp(frame.minY(), area.minY(), area.maxY() - height);
    return platform::Rect(x, y, width, height).integral();
}

// The frame at the same place of `to` as it has in `from`, its size scaled alike.
platform::Rect scaled(const platform::Rect& frame, const platform::Rect& from, const platform::Rect& to) {
    const double sx = to.width() / from.width(), sy = to.height() / from.height();
    return platform::Rect(to.minX() + (frame.minX() - from.minX()) * sx,
                          to.minY() + (frame.minY() - from.minY()) * sy, frame.width() * sx,
                          frame.height() * sy);
}

// The screen nearest `frame`: the one it overlaps or is closest to, the nearer centre among equals.
const platform::Screen& nearestScreen(const platform::Rect& frame,
                                      const std::vector<platform::Screen>& screens) {
    const platform::Screen* nearest = &screens.front();
    for (const auto& screen : screens) {
        const double gap = gapBetween(frame, screen.frame);
        const double best = gapBetween(frame, nearest->frame);
        if (gap < best || (gap == best && WindowManager::distanceBetween(frame, screen.frame) <
                                              WindowManager::distanceBetween(frame, nearest->frame)))
            nearest = &screen;
    }
    return *nearest;
}

}  // namespace orchestrator_workspaces

platform::Rect LayoutTransactionOrchestrator::setApart(Rect frame, const std::vector<Rect>& others,
                                                       const Rect& area) {
    constexpr double step = departedWindowCascadeStep;
    // Screen coordinates grow upwards: a window's top-left corner is (minX, maxY). Within half a step, one
    // step sets it clear.
    const auto coversAnother = [&](const Rect& f) {
        return std::any_of(others.begin(), others.end(), [&](const Rect& other) {
            return std::fabs(other.minX() - f.minX()) < step / 2 &&
                   std::fabs(other.maxY() - f.maxY()) < step / 2;
        });
    };
    const Rect first = frame;
    int column = 0;
    // Every place a step apart across the area is tried at most once.
    const int places = static_cast<int>(std::max(1.0, std::floor(area.width() / step)) *
                                        std::max(1.0, std::floor(area.height() / step)));
    for (int tried = 0; tried < places && coversAnother(frame); ++tried) {
        const double top = frame.maxY() - step;
        const double x = frame.minX() + step;
        const double bottom = std::max(top - frame.height(), area.minY());
        const Rect next(x, bottom, std::min(frame.width(), area.maxX() - x), top - bottom);
        if (next.width() >= minimumTilableWidth && next.height() >= minimumTilableHeight) {
            frame = next;
            continue;
        }
        ++column;
        frame = orchestrator_workspaces::fitted(
            Rect(area.minX() + column * step, area.maxY() - first.height(), first.width(), first.height()),
            area);
    }
    return frame.integral();
}

int64_t LayoutTransactionOrchestrator::moveStrandedWindowsOntoScreens(
    const std::vector<Screen>& activeScreens) {
    if (activeScreens.empty()) return 0;
    int64_t moved = 0;
    std::map<ScreenID, std::vector<Rect>> occupied;
    const auto occupiedOn = [&](const Screen& screen) -> std::vector<Rect>& {
        auto [entry, inserted] = occupied.try_emplace(screenID(screen));
        if (inserted) entry->second = framesShownOn(screen, {});
        return entry->second;
    };
    for (const auto& app : workspace().runningApplications()) {
        if (app.activationPolicy != platform::ActivationPolicy::regular) continue;
        platform::AXValue value;
        if (accessibility().copyAttributeValue(accessibility().applicationElement(app.processIdentifier),
                                               platform::ax::windows, value) != platform::AXError::success)
            continue;
        const auto* windows = std::get_if<std::vector<AXElement>>(&value);
        if (!windows) continue;
        for (const auto& window : *windows) {
            if (!windowManager().isEligibleTilingWindow(window) ||
                windowManager().isDialogWindowElement(window))
                continue;
            const auto frame = windowManager().currentFrame(window);
            if (!frame || frame->area() <= 0) continue;
            double onScreens = 0;
            for (const auto& screen : activeScreens)
                onScreens += WindowManager::overlapArea(*frame, screen.frame);
            if (onScreens * 2 >= frame->area()) continue;

            const Screen* nearest = &orchestrator_workspaces::nearestScreen(*frame, activeScreens);
            const auto gone = goneScreenHolding(*frame, activeScreens);
            auto& others = occupiedOn(*nearest);
            const Rect target = setApart(
                orchestrator_workspaces::fitted(
                    gone && !gone->visibleFrame.isEmpty()
                        ? orchestrator_workspaces::scaled(*frame, gone->visibleFrame, nearest->visibleFrame)
                        : *frame,
                    nearest->visibleFrame),
                others, nearest->visibleFrame);
            others.push_back(target);
            const bool done = snapWindowHandler(window, target, WindowResizeCommand::AnimationStyle::instant);
            if (done) ++moved;
            SnapLog(
                logCategory,
                std::string(done ? "layout.stranded_window_moved" : "layout.stranded_window_move_failed") +
                    " screen=" + nearest->localizedName + " from=" + platform::toString(*frame) +
                    " to=" + platform::toString(target),
                done ? SessionLogLevel::info : SessionLogLevel::warn);
        }
    }
    return moved;
}

void LayoutTransactionOrchestrator::noteScreensSeen(const std::vector<Screen>& screens) {
    for (const auto& screen : screens)
        lastSeenScreenByDisplay_.insert_or_assign(LayoutStorage::physicalScreenIdentifier(screenID(screen)),
                                                  screen);
}

bool LayoutTransactionOrchestrator::isProvisional(const Screen& screen, const ScreenID& id) {
    const auto parsed = LayoutStorage::parsedScreenIdentifier(id.rawValue);
    const std::string display = LayoutStorage::physicalScreenIdentifier(id);
    if (!parsed || !parsed->activeSpaceID || *parsed->activeSpaceID != ActiveSpaceResolver::fallbackSpaceID) {
        displaysWithSpaces_.insert(display);
        return false;
    }
    // A display seen on a Space of its own shows one still: without it, the key is a passing one (the
    // window manager has not told the display's desktop yet), and what is kept under it would be lost.
    if (!displaysWithSpaces_.contains(display)) return false;
    SnapLog(logCategory,
            "layout.pass_skipped reason=provisional_screen screen=" + screen.localizedName +
                " screenID=" + id.rawValue,
            SessionLogLevel::debug);
    return true;
}

std::optional<platform::Screen> LayoutTransactionOrchestrator::goneScreenHolding(
    const Rect& frame, const std::vector<Screen>& activeScreens) const {
    std::set<ScreenID> active;
    for (const auto& screen : activeScreens) active.insert(screenID(screen));
    std::optional<Screen> best;
    double bestArea = 0;
    for (const auto& [display, screen] : lastSeenScreenByDisplay_) {
        if (LayoutStorage::isScreenIdentifierPresent(ScreenID(display), active)) continue;
        const double area = WindowManager::overlapArea(frame, screen.frame);
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best;
}

void LayoutTransactionOrchestrator::rememberDepartedScreens(const std::vector<Screen>& activeScreens) {
    std::set<ScreenID> active;
    for (const auto& screen : activeScreens) active.insert(screenID(screen));
    // Writes the window manager cannot honour while screens come and go are no failures of their windows.
    placements_.screensChanging(mainQueue().uptime() + screenChangeSettleInterval);
    // Back before its windows were given back: if it leaves again, the window manager moves them again.
    for (const auto& [id, departed] : placements_.departedScreens()) {
        if (active.contains(id) || LayoutStorage::isScreenIdentifierPresent(id, active))
            placements_.departedScreenBack(id);
    }
    const auto& state = screenSessionStore_.state();
    for (const auto& [display, id] : lastWrittenScreenByDisplay_) {
        if (active.contains(id) || LayoutStorage::isScreenIdentifierPresent(id, active)) continue;
        // Once per display, whatever key it was last seen under.
        const auto& departed = placements_.departedScreens();
        if (std::any_of(departed.begin(), departed.end(), [&](const auto& entry) {
                return LayoutStorage::physicalScreenIdentifier(entry.first) == display;
            }))
            continue;
        // Back only a moment: its windows belong to the layout it got back, not to what the window
        // manager's moves, and the passes that judged them, have left of it since.
        if (const auto returned = placements_.takeRecentlyReturned(id, returnedScreenSettleInterval)) {
            placements_.screenDeparted(id, departedScreenOf(id, *returned));
            continue;
        }
        ScreenSessionStore::WorkspaceSnapshot layout;
        const auto workspaces = state.workspacesByScreen.find(id);
        if (workspaces != state.workspacesByScreen.end() && !workspaces->second.empty()) {
            // The one the active id names, else the first, as the store reads it.
            const auto activeID = state.activeWorkspaceIDByScreen.find(id);
            auto current = workspaces->second.begin();
            if (activeID != state.activeWorkspaceIDByScreen.end()) {
                const auto named = std::find_if(workspaces->second.begin(), workspaces->second.end(),
                                                [&](const auto& w) { return w.id == activeID->second; });
                if (named != workspaces->second.end()) current = named;
            }
            if (current->snapshot) layout = *current->snapshot;
        }
        auto remembered = departedScreenOf(id, layout);
        // A screen that held no window, in a zone or not, leaves nothing to give back.
        if (remembered.layout.assignments.empty() && remembered.otherFrames.empty()) continue;
        placements_.screenDeparted(id, std::move(remembered));
    }
}

WindowPlacementRecord::DepartedScreen LayoutTransactionOrchestrator::departedScreenOf(
    const ScreenID& id, const ScreenSessionStore::WorkspaceSnapshot& snapshot) const {
    WindowPlacementRecord::DepartedScreen departed;
    departed.layout = snapshot;
    // Where the screen was when last seen; its zones were laid out there.
    if (const auto seen = lastSeenScreenByDisplay_.find(LayoutStorage::physicalScreenIdentifier(id));
        seen != lastSeenScreenByDisplay_.end()) {
        departed.screen = seen->second;
    } else if (const auto laidOut = screenGeometryByScreenID_.find(id);
               laidOut != screenGeometryByScreenID_.end()) {
        departed.screen = laidOut->second;
    } else {
        return departed;
    }
    if (departed.screen.visibleFrame.isEmpty()) return departed;
    // Kept under the key the display had when its layout was written, which may since have changed.
    auto stored = snapshot;
    for (auto& a : stored.assignments) a.screenID = id;
    std::set<WindowID> zoned;
    if (!stored.zones.empty()) {
        const auto layout = ScreenSessionStore::denormalizedState(stored, departed.screen.visibleFrame, id);
        for (const auto& a : layout.assignments) {
            const auto zone = std::find_if(layout.zones.begin(), layout.zones.end(),
                                           [&](const Zone& z) { return z.id == a.zoneID; });
            if (zone == layout.zones.end()) continue;
            departed.zonedFrames.emplace_back(
                a.windowID, layoutEngine_.snappedWindowRect(*zone, layout.zones, departed.screen));
            zoned.insert(a.windowID);
        }
    }
    // Its other windows (never snapped, or floating) land apart as well, and floating ones float on.
    departed.floating = placements_.floatingWindowIDs(id);
    std::set<WindowID> seen;
    const auto addOther = [&](const WindowID& windowID, const Rect& frame) {
        if (zoned.contains(windowID) || !seen.insert(windowID).second) return;
        departed.otherFrames.emplace_back(windowID, frame);
    };
    for (const auto& [windowID, frame] : windowsLyingOn(departed.screen.frame)) addOther(windowID, frame);
    // Those the window manager has moved away already, where the last pass saw them.
    if (const auto last = framesLastSeenByScreen_.find(id); last != framesLastSeenByScreen_.end()) {
        for (const auto& [windowID, frame] : last->second) addOther(windowID, frame);
    }
    return departed;
}

std::vector<std::pair<WindowID, platform::Rect>> LayoutTransactionOrchestrator::windowsLyingOn(
    const Rect& area) const {
    std::vector<std::pair<WindowID, Rect>> found;
    for (const auto& app : workspace().runningApplications()) {
        if (app.activationPolicy != platform::ActivationPolicy::regular) continue;
        platform::AXValue value;
        if (accessibility().copyAttributeValue(accessibility().applicationElement(app.processIdentifier),
                                               platform::ax::windows, value) != platform::AXError::success)
            continue;
        const auto* windows = std::get_if<std::vector<AXElement>>(&value);
        if (!windows) continue;
        for (const auto& window : *windows) {
            if (!windowManager().isEligibleTilingWindow(window) ||
                windowManager().isDialogWindowElement(window))
                continue;
            const auto frame = windowManager().currentFrame(window);
            if (!frame || frame->area() <= 0) continue;
            if (WindowManager::overlapArea(*frame, area) * 2 < frame->area()) continue;
            found.emplace_back(WindowID::resolve(window, accessibility()), *frame);
        }
    }
    return found;
}

void LayoutTransactionOrchestrator::noteFramesSeen(const ScreenID& id,
                                                   const std::vector<VisibleWindowSnapshot>& windows) {
    auto& frames = framesLastSeenByScreen_[id];
    frames.clear();
    frames.reserve(windows.size());
    for (const auto& w : windows) frames.emplace_back(w.windowID, w.rect);
}

std::vector<platform::Rect> LayoutTransactionOrchestrator::framesShownOn(
    const Screen& screen, const std::set<WindowID>& except) const {
    std::vector<Rect> frames;
    // A window landed from a screen that left counts where it was sent: the window manager may not
    // have shown it there yet.
    for (const auto& w : orderedVisibleWindowSnapshots(screen, screenID(screen))) {
        if (!except.contains(w.windowID) && !placements_.landing(w.windowID)) frames.push_back(w.rect);
    }
    for (const auto& [windowID, landing] : placements_.landings()) {
        if (!except.contains(windowID) && landing.frame.intersects(screen.frame))
            frames.push_back(landing.frame);
    }
    return frames;
}

int64_t LayoutTransactionOrchestrator::landDepartedWindows(const std::vector<Screen>& activeScreens) {
    if (activeScreens.empty()) return 0;
    std::set<ScreenID> active;
    for (const auto& screen : activeScreens) active.insert(screenID(screen));
    const auto isAway = [&](const ScreenID& id) {
        return !active.contains(id) && !LayoutStorage::isScreenIdentifierPresent(id, active);
    };
    struct Landing {
        AXElement element;
        WindowID windowID;
        Rect last;
        ScreenID home;
        Screen from;
        bool zoned = false;
        bool floats = false;
    };
    // A landed window counts only while the screen it came from is away.
    placements_.forgetLandingsOfReturnedScreens();
    std::vector<Landing> landings;
    std::vector<ScreenID> landedScreens;
    for (const auto& [id, departed] : placements_.departedScreens()) {
        if (departed.landed || !isAway(id)) continue;
        landedScreens.push_back(id);
        const auto land = [&](const WindowID& windowID, const Rect& last, bool zoned) {
            // A zone of a screen that remains holds it already (its tiling took it in, or it was landed
            // and recorded there before the screen flickered back, or the user put it there): it is in
            // its place.
            if (const auto held = placements_.assignment(windowID); held && !isAway(held->screenID)) return;
            // Where the window manager put it, or still where the screen was.
            std::optional<AXElement> element;
            for (const auto& holder : activeScreens) {
                if ((element = resolveWindowElementHandler(windowID, holder))) break;
            }
            if (!element) element = resolveWindowElementHandler(windowID, departed.screen);
            if (!element || isExcludedWindow(*element)) return;  // closed meanwhile, or not ours to move
            landings.push_back(
                {*element, windowID, last, id, departed.screen, zoned, departed.floating.contains(windowID)});
        };
        for (const auto& [windowID, last] : departed.zonedFrames) land(windowID, last, true);
        for (const auto& [windowID, last] : departed.otherFrames) land(windowID, last, false);
    }
    for (const auto& id : landedScreens) placements_.markLanded(id);
    // None of the windows about to land counts as covering the place the window manager put it.
    std::set<WindowID> landing;
    for (const auto& l : landings) landing.insert(l.windowID);
    std::map<ScreenID, std::vector<Rect>> occupied;
    int64_t moved = 0;
    for (const auto& l : landings) {
        const Screen& nearest = orchestrator_workspaces::nearestScreen(l.last, activeScreens);
        const ScreenID on = screenID(nearest);
        auto [others, inserted] = occupied.try_emplace(on);
        if (inserted) others->second = framesShownOn(nearest, landing);
        const Rect target =
            setApart(orchestrator_workspaces::fitted(
                         orchestrator_workspaces::scaled(l.last, l.from.visibleFrame, nearest.visibleFrame),
                         nearest.visibleFrame),
                     others->second, nearest.visibleFrame);
        others->second.push_back(target);
        const bool done = restsAt(l.element, target) ||
                          snapWindowHandler(l.element, target, WindowResizeCommand::AnimationStyle::instant);
        SnapLog(logCategory,
                std::string(done ? "layout.departed_window_landed" : "layout.departed_window_land_failed") +
                    " window=" + l.windowID.canonicalValue() + " screen=" + nearest.localizedName +
                    " from=" + platform::toString(l.last) + " to=" + platform::toString(target),
                done ? SessionLogLevel::info : SessionLogLevel::warn);
        if (!done) continue;
        placements_.landed(
            l.windowID, {l.home, on, target, l.floats, l.zoned ? std::nullopt : std::optional<Rect>(l.last)});
        ++moved;
    }
    return moved;
}

bool LayoutTransactionOrchestrator::isDepartedScreenAmong(const std::vector<Screen>& screens) const {
    std::set<ScreenID> ids;
    for (const auto& screen : screens) ids.insert(screenID(screen));
    const auto& departed = placements_.departedScreens();
    return std::any_of(departed.begin(), departed.end(), [&](const auto& entry) {
        return ids.contains(entry.first) || LayoutStorage::isScreenIdentifierPresent(entry.first, ids);
    });
}

int64_t LayoutTransactionOrchestrator::restoreDepartedScreens(const std::vector<Screen>& activeScreens) {
    int64_t moved = 0;
    for (const auto& screen : activeScreens) {
        const ScreenID id = screenID(screen);
        auto returned = placements_.screenReturned(id);
        if (!returned) continue;
        // The same display may come back under another key (another Space, another number).
        auto stored = returned->departed.layout;
        for (auto& a : stored.assignments) a.screenID = id;
        // Where its windows landed matters only until they are judged here.
        const auto& landed = returned->landings;
        int64_t restored = returnOtherWindows(*returned, screen, id, activeScreens);
        const auto layout = ScreenSessionStore::denormalizedState(stored, screen.visibleFrame, id);
        if (layout.zones.empty()) {
            moved += restored;
            continue;
        }
        layoutEngine_.save(layout.zones, screen);

        for (const auto& a : layout.assignments) {
            const auto zone = std::find_if(layout.zones.begin(), layout.zones.end(),
                                           [&](const Zone& z) { return z.id == a.zoneID; });
            if (zone == layout.zones.end()) continue;
            // A window that floats where it is now stays there, out of the zones.
            if (std::any_of(activeScreens.begin(), activeScreens.end(),
                            [&](const Screen& s) { return placements_.isFloating(a.windowID, screenID(s)); }))
                continue;
            std::optional<AXElement> element;
            for (const auto& holder : activeScreens) {
                if ((element = resolveWindowElementHandler(a.windowID, holder))) break;
            }
            if (!element) continue;  // closed while the screen was away
            if (isExcludedWindow(*element)) continue;
            if (const auto held = placements_.assignment(a.windowID); held && held->screenID != id) {
                const auto holder = this->screen(held->screenID);
                const bool takenInByTiling = holder && isAutoTilingActivelyManagingWindows(*holder);
                // Placed there by the user meanwhile; one still where it landed was only recorded there.
                const auto landing = landed.find(a.windowID);
                const bool whereItLanded =
                    landing != landed.end() && restsAt(*element, landing->second.frame);
                if (!takenInByTiling && !whereItLanded && isInItsZone(*element, *held)) continue;
            }
            placements_.place(a, WindowPlacementRecord::Placer::program);
            const WindowResizeCommand command{a.windowID,
                                              layoutEngine_.snappedWindowRect(*zone, layout.zones, screen),
                                              WindowResizeCommand::AnimationStyle::instant};
            if (restsAt(*element, command.targetRect)) continue;
            // On its way home until it is in its zone there: a window manager busy with the screen may
            // move it again, or not honour this write.
            placements_.returning(a.windowID, {id, a.zoneID, mainQueue().uptime() + returningWindowTimeout});
            passReturningWindowsLater();
            // Judged as the stored passes are: a window that does not stay in its zone does not keep it.
            const auto before = windowManager().currentFrame(*element);
            if (snapWindowHandler(*element, command.targetRect, command.animationStyle)) {
                ++restored;
                judgeWriteLater(command, a.zoneID, id, before, StoredApplyFailureContext{}, element);
            } else {
                failStoredAssignment(command, screen, id, StoredApplyFailureContext{},
                                     windowManager().currentFrame(*element));
            }
        }
        SnapLog(logCategory,
                "layout.departed_screen_restored screen=" + screen.localizedName +
                    " screenID=" + id.rawValue + " windows=" + std::to_string(restored),
                SessionLogLevel::info);
        persistActiveWorkspaceState(screen, id);
        moved += restored;
    }
    return moved;
}

void LayoutTransactionOrchestrator::passReturningWindowsLater() {
    if (returningPassScheduled_) return;
    returningPassScheduled_ = true;
    std::weak_ptr<bool> alive = callbackLifetime_;
    mainQueue().asyncAfter(returningPassInterval, [this, alive] {
        if (!alive.lock()) return;
        returningPassScheduled_ = false;
        passReturningWindows();
    });
}

void LayoutTransactionOrchestrator::passReturningWindows() {
    // A drag moves windows on its way, and a screen change may not be over: the pass waits for both.
    if (placements_.areScreensChanging() || screens().pressedMouseButtons() != 0)
        return passReturningWindowsLater();
    const double now = mainQueue().uptime();
    bool waiting = false;
    std::set<ScreenID> written;
    for (const auto& [windowID, returning] : placements_.returningWindows()) {
        const auto home = screen(returning.screenID);
        const auto held = placements_.assignment(windowID, returning.screenID);
        // Gone with its screen again, or moved to another zone.
        if (!home || !held || held->zoneID != returning.zoneID) {
            placements_.returnedHome(windowID);
            continue;
        }
        const auto zones = layoutEngine_.zones(*home);
        const auto zone =
            std::find_if(zones.begin(), zones.end(), [&](const Zone& z) { return z.id == returning.zoneID; });
        std::optional<AXElement> element;
        for (const auto& holder : screens().screens()) {
            if ((element = resolveWindowElementHandler(windowID, holder))) break;
        }
        if (zone == zones.end() || !element) {
            placements_.returnedHome(windowID);
            continue;
        }
        const WindowResizeCommand command{windowID, layoutEngine_.snappedWindowRect(*zone, zones, *home),
                                          WindowResizeCommand::AnimationStyle::instant};
        if (isInItsZone(*element, *held) && !windowManager().isFrameOnItsWay(*element)) {
            placements_.returnedHome(windowID);
            continue;
        }
        // Waited for long enough: a window that never stayed in its zone at home is not recorded there.
        if (now >= returning.untilUptime) {
            placements_.returnedHome(windowID);
            placements_.release(windowID, returning.screenID, WindowPlacementRecord::Release::leftZone);
            SnapLog(logCategory,
                    "layout.assignment_dropped reason=not_in_zone window=" + windowID.canonicalValue() +
                        " zone=" + returning.zoneID + " screen=" + home->localizedName,
                    SessionLogLevel::info);
            written.insert(returning.screenID);
            continue;
        }
        waiting = true;
        if (windowManager().isFrameOnItsWay(*element)) continue;
        const auto before = windowManager().currentFrame(*element);
        if (snapWindowHandler(*element, command.targetRect, command.animationStyle)) {
            judgeWriteLater(command, returning.zoneID, returning.screenID, before,
                            StoredApplyFailureContext{}, element);
            written.insert(returning.screenID);
        }
    }
    for (const auto& id : written) {
        if (const auto home = screen(id)) persistActiveWorkspaceState(*home, id);
    }
    if (waiting) passReturningWindowsLater();
}

int64_t LayoutTransactionOrchestrator::returnOtherWindows(const WindowPlacementRecord::Return& returned,
                                                          const Screen& screen, const ScreenID& id,
                                                          const std::vector<Screen>& activeScreens) {
    int64_t moved = 0;
    for (const auto& [windowID, landing] : returned.landings) {
        // Windows in zones go back into them with the layout.
        if (!landing.homeFrame) continue;
        std::optional<AXElement> element;
        for (const auto& holder : activeScreens) {
            if ((element = resolveWindowElementHandler(windowID, holder))) break;
        }
        if (!element) continue;  // closed while the screen was away
        // Moved by the user since it landed: it stays where the user put it, floating there still.
        if (!restsAt(*element, landing.frame)) continue;
        if (landing.floats) {
            placements_.tiled(windowID, landing.on);
            placements_.floated(windowID, id);
        }
        const Rect target = orchestrator_workspaces::fitted(
            orchestrator_workspaces::scaled(*landing.homeFrame, returned.departed.screen.visibleFrame,
                                            screen.visibleFrame),
            screen.visibleFrame);
        const bool done = restsAt(*element, target) ||
                          snapWindowHandler(*element, target, WindowResizeCommand::AnimationStyle::instant);
        SnapLog(logCategory,
                std::string(done ? "layout.departed_window_home" : "layout.departed_window_home_failed") +
                    " window=" + windowID.canonicalValue() + " screen=" + screen.localizedName +
                    " to=" + platform::toString(target) + (landing.floats ? " floating=true" : ""),
                done ? SessionLogLevel::info : SessionLogLevel::warn);
        moved += done;
    }
    return moved;
}

bool LayoutTransactionOrchestrator::isInItsZone(const AXElement& element, const WindowAssignment& held) {
    const auto holder = screen(held.screenID);
    if (!holder) return false;
    const auto zones = layoutEngine_.zones(*holder);
    const auto zone =
        std::find_if(zones.begin(), zones.end(), [&](const Zone& z) { return z.id == held.zoneID; });
    const auto frame = windowManager().currentFrame(element);
    return zone != zones.end() && frame &&
           isFrameInZone(element, *frame, layoutEngine_.snappedWindowRect(*zone, zones, *holder));
}

// ---- Summaries ----

std::vector<LayoutTransactionOrchestrator::WorkspaceSummary> LayoutTransactionOrchestrator::workspaces(
    const ScreenID& id) {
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
    const ScreenID id = screenID(screen);
    screenSessionStore_.ensureDefaultWorkspaces(id);
    persistActiveWorkspaceState(screen, id);
    const auto target = screenSessionStore_.workspace(workspaceID, id);
    if (!target) return false;

    const auto placed = screenSessionStore_.workspaceStateSnapshot(workspaceID, id, screen.visibleFrame);
    const auto zones = orderedZones(placed ? placed->zones : layoutEngine_.zones(screen));
    if (zones.empty()) return false;
    std::vector<WindowAssignment> assignments;
    if (placed) {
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
            auto zone =
                std::find_if(zones.begin(), zones.end(), [&](const Zone& z) { return z.id == live->zoneID; });
            if (zone != zones.end()) reference = zone->rect.center();
        }
    }
    const platform::Point point = reference.value_or(screen.visibleFrame.center());

    auto free = [&](const Zone& z) { return !occupied.contains(z.id); };
    auto chosen = std::find_if(zones.begin(), zones.end(),
                               [&](const Zone& z) { return free(z) && z.rect.contains(point); });
    if (chosen == zones.end()) chosen = std::find_if(zones.begin(), zones.end(), free);
    if (chosen == zones.end()) chosen = zones.begin();
    const std::string zoneID = chosen->id;

    std::erase_if(assignments,
                  [&](const WindowAssignment& a) { return a.windowID == windowID || a.zoneID == zoneID; });
    assignments.push_back({windowID, id, zoneID});
    screenSessionStore_.setWorkspaceSnapshot(zones, assignments, workspaceWindowOrder(assignments, zones),
                                             target->preferredPreset, workspaceID, id, screen.visibleFrame);
    // The user put the window into that workspace's zone: it floats no more here, as after a snap, so the
    // workspace's restore puts it there.
    reintegrateFloatingWindow(windowID, id);

    const auto active = screenSessionStore_.activeWorkspace(id);
    if (active && active->id != workspaceID) {
        placements_.release(windowID, id, WindowPlacementRecord::Release::movedAway);
        persistActiveWorkspaceState(screen, id);
        logConsistencyIssues(screen);
    }
    return followSwitch ? activateWorkspace(workspaceID, screen) : true;
}

bool LayoutTransactionOrchestrator::moveWindow(const AXElement& windowElement, const WorkspaceID& workspaceID,
                                               bool followSwitch) {
    const auto frame = windowManager().frame(windowElement);
    if (!frame) return false;
    const auto screen = ActiveScreenResolver::screen(frame, screens().screens());
    if (!screen) return false;
    return moveWindow(runtimeWindowID(windowElement, *screen), *screen, workspaceID, followSwitch);
}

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
    const bool zoneExists = std::any_of(targetZones.begin(), targetZones.end(),
                                        [&](const Zone& z) { return z.id == it->zoneID; });
    return zoneExists ? std::optional(*it) : std::nullopt;
}

}  // namespace quenvale
