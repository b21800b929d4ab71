// Spreading a screen's visible windows over a preset's zones when the preset is applied: which windows
// take part, in which order, which zone is filled first and where each window goes.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/FloatStore.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

namespace quenvale {

namespace preset_distribution {

double centreDistance(const platform::Rect& a, const platform::Rect& b) {
    return std::hypot(a.midX() - b.midX(), a.midY() - b.midY());
}

}  // namespace preset_distribution

bool LayoutTransactionOrchestrator::shouldIncludePresetDistributionWindow(bool canMove, bool isResident) {
    return canMove || isResident;
}

std::optional<LayoutTransactionResult> LayoutTransactionOrchestrator::prepareVisibleWindowPresetDistribution(
    LayoutPreset preset, const ScreenID& id, const Screen& screen, const std::vector<Zone>& currentZones,
    const std::optional<WindowID>& primaryWindowID) {
    const auto current = placements_.assignments(id);
    std::unordered_set<WindowID> resident;
    for (const auto& a : current) resident.insert(a.windowID);

    auto windows = sortVisibleWindowsForWorkspaceOrder(
        deduplicatedVisibleWindows(orderedVisibleWindows(screen)), screen, id);
    windows = focusedWindowFirst(includingFocusedWindowIfNeeded(windows, screen));
    std::vector<WindowID> candidateIDs;
    std::unordered_set<WindowID> candidates;
    std::unordered_map<WindowID, AXElement> elements;
    for (const auto& w : reorderVisibleWindowsForPresetDistribution(identifiedVisibleWindows(windows))) {
        // A floating window, or one of an excluded application, keeps its own frame, whatever fills the zones
        // around it.
        if (placements_.isFloating(w.windowID, id) || isExcludedWindow(w.windowElement)) continue;
        if (!shouldIncludePresetDistributionWindow(windowManager().canMoveWindow(w.windowElement),
                                                   resident.contains(w.windowID)))
            continue;
        candidateIDs.push_back(w.windowID);
        candidates.insert(w.windowID);
        elements.try_emplace(w.windowID, w.windowElement);
    }
    if (candidateIDs.empty()) return std::nullopt;

    const auto presetZones = LayoutEngine::zones(preset, screen);
    const auto distributionZones = presetDistributionZones(presetZones);
    if (distributionZones.empty()) return std::nullopt;

    std::vector<WindowAssignment> existing;
    for (const auto& a : current) {
        if (candidates.contains(a.windowID)) existing.push_back(a);
    }
    // Every window that held a zone is gone: the transaction carries the zones over instead.
    if (!current.empty() && existing.empty()) return std::nullopt;

    const auto fits = [&](const WindowID& windowID, const Zone& zone) {
        const auto element = elements.find(windowID);
        return element == elements.end() ||
               judge_.canLieIn(element->second, layoutEngine_.snappedWindowRect(zone, presetZones, screen));
    };
    const auto plan = presetWindowAssignmentPlan(currentZones, distributionZones, existing, candidateIDs, id,
                                                 primaryWindowID, fits);
    // Sized to its minimum it would lie over its neighbours in every zone: it stays where it is.
    for (const auto& windowID : candidateIDs) {
        if (std::any_of(plan.assignments.begin(), plan.assignments.end(),
                        [&](const WindowAssignment& a) { return a.windowID == windowID; }) ||
            std::any_of(distributionZones.begin(), distributionZones.end(),
                        [&](const Zone& zone) { return fits(windowID, zone); }))
            continue;
        SnapLog(logCategory,
                "layout.preset_window_left_out reason=zone_too_small window=" + windowID.canonicalValue() +
                    " screen=" + screen.localizedName,
                SessionLogLevel::info);
    }
    return LayoutTransactionResult{presetZones, plan.assignments,
                                   presetDistributionCommands(plan.assignments, presetZones, screen)};
}

std::vector<LayoutTransactionOrchestrator::IdentifiedVisibleWindow>
LayoutTransactionOrchestrator::reorderVisibleWindowsForPresetDistribution(
    const std::vector<IdentifiedVisibleWindow>& windows) const {
    // The first window of each known application, then every other window in the current order: later
    // windows of an application already seen and windows of applications without a bundle identifier alike.
    std::vector<IdentifiedVisibleWindow> result, rest;
    std::set<std::string> seenApplications;
    for (const auto& w : windows) {
        const auto bundle = windowManager().bundleIdentifier(w.windowElement);
        if (bundle && seenApplications.insert(*bundle).second)
            result.push_back(w);
        else
            rest.push_back(w);
    }
    result.insert(result.end(), rest.begin(), rest.end());
    return result;
}

std::vector<LayoutEngine::Zone> LayoutTransactionOrchestrator::presetDistributionZones(
    const std::vector<Zone>& zones) {
    auto ordered = orderedZones(zones);
    if (ordered.empty()) return ordered;
    size_t primary = 0;
    for (size_t i = 1; i < ordered.size(); ++i) {
        if (ordered[i].rect.area() > ordered[primary].rect.area()) primary = i;
    }
    std::vector<Zone> result{ordered[primary]};
    for (const auto& zone : ordered) {
        if (zone.id != ordered[primary].id) result.push_back(zone);
    }
    return result;
}

LayoutTransactionOrchestrator::PresetWindowAssignmentPlan
LayoutTransactionOrchestrator::presetWindowAssignmentPlan(
    const std::vector<Zone>& currentZones, const std::vector<Zone>& targetZones,
    const std::vector<WindowAssignment>& existingAssignments,
    const std::vector<WindowID>& orderedVisibleWindowIDs, const ScreenID& id,
    const std::optional<WindowID>& primaryWindowID,
    const std::function<bool(const WindowID&, const Zone&)>& fits) {
    std::unordered_map<std::string, const Zone*> currentZoneByID;
    for (const auto& zone : currentZones) currentZoneByID.emplace(zone.id, &zone);
    const std::unordered_set<WindowID> listed(orderedVisibleWindowIDs.begin(), orderedVisibleWindowIDs.end());
    std::vector<WindowAssignment> eligible;
    for (const auto& a : existingAssignments) {
        if (listed.contains(a.windowID)) eligible.push_back(a);
    }

    PresetWindowAssignmentPlan plan;
    std::unordered_set<WindowID> usedWindows;
    std::set<std::string> usedZones;
    const auto place = [&](const WindowID& windowID, const std::string& zoneID) {
        plan.assignments.push_back(WindowAssignment{windowID, id, zoneID});
        usedWindows.insert(windowID);
        usedZones.insert(zoneID);
    };

    // A window keeps a zone whose id survives in the preset, wherever that zone now lies.
    for (const auto& zone : targetZones) {
        for (const auto& a : eligible) {
            if (a.zoneID == zone.id && !usedWindows.contains(a.windowID) && !usedZones.contains(zone.id)) {
                place(a.windowID, zone.id);
                break;
            }
        }
    }

    // Displaced windows go to the free zone nearest their old one, the closest pair first.
    while (true) {
        const WindowAssignment* bestAssignment = nullptr;
        const Zone* bestZone = nullptr;
        double bestDistance = std::numeric_limits<double>::infinity();
        for (const auto& a : eligible) {
            if (usedWindows.contains(a.windowID)) continue;
            auto from = currentZoneByID.find(a.zoneID);
            if (from == currentZoneByID.end()) continue;
            for (const auto& zone : targetZones) {
                if (usedZones.contains(zone.id)) continue;
                const double distance = preset_distribution::centreDistance(from->second->rect, zone.rect);
                if (distance < bestDistance) {
                    bestDistance = distance;
                    bestAssignment = &a;
                    bestZone = &zone;
                }
            }
        }
        if (!bestAssignment) break;
        place(bestAssignment->windowID, bestZone->id);
    }
    plan.carriedOverAssignmentCount = static_cast<int64_t>(plan.assignments.size());

    // Each free zone takes the first waiting window that can lie within it; one that fits no zone is left
    // where it is.
    for (const auto& zone : targetZones) {
        if (usedZones.contains(zone.id)) continue;
        const auto waiting = std::find_if(
            orderedVisibleWindowIDs.begin(), orderedVisibleWindowIDs.end(),
            [&](const WindowID& w) { return !usedWindows.contains(w) && (!fits || fits(w, zone)); });
        if (waiting == orderedVisibleWindowIDs.end()) continue;
        place(*waiting, zone.id);
        ++plan.newlyPlacedWindowCount;
    }
    plan.droppedAssignmentCount =
        static_cast<int64_t>(existingAssignments.size()) - plan.carriedOverAssignmentCount;

    // The primary window takes the main zone only if it can lie in it; its holder only takes the primary's
    // zone if it can lie there.
    const auto canLie = [&](const WindowID& windowID, const std::string& zoneID) {
        if (!fits) return true;
        const auto zone = std::find_if(targetZones.begin(), targetZones.end(),
                                       [&](const Zone& z) { return z.id == zoneID; });
        return zone == targetZones.end() || fits(windowID, *zone);
    };
    if (primaryWindowID && listed.contains(*primaryWindowID) && !targetZones.empty() &&
        canLie(*primaryWindowID, targetZones.front().id)) {
        const std::string& primaryZone = targetZones.front().id;
        auto primary =
            std::find_if(plan.assignments.begin(), plan.assignments.end(),
                         [&](const WindowAssignment& a) { return a.windowID == *primaryWindowID; });
        auto holder = std::find_if(plan.assignments.begin(), plan.assignments.end(),
                                   [&](const WindowAssignment& a) { return a.zoneID == primaryZone; });
        if (primary == plan.assignments.end()) {
            // The plan gave the primary window no zone: it takes the first one from its holder, which
            // is left where it is, unassigned.
            if (holder != plan.assignments.end()) {
                holder->windowID = *primaryWindowID;
            } else {
                plan.assignments.push_back(WindowAssignment{*primaryWindowID, id, primaryZone});
            }
        } else if (primary->zoneID != primaryZone &&
                   (holder == plan.assignments.end() || canLie(holder->windowID, primary->zoneID))) {
            if (holder != plan.assignments.end()) holder->zoneID = primary->zoneID;
            primary->zoneID = primaryZone;
        }
    }
    return plan;
}

std::vector<WindowResizeCommand> LayoutTransactionOrchestrator::presetDistributionCommands(
    const std::vector<WindowAssignment>& assignments, const std::vector<Zone>& presetZones,
    const Screen& screen) {
    std::vector<WindowResizeCommand> commands;
    for (const auto& a : assignments) {
        auto zone = std::find_if(presetZones.begin(), presetZones.end(),
                                 [&](const Zone& z) { return z.id == a.zoneID; });
        if (zone == presetZones.end()) continue;
        commands.push_back({a.windowID, layoutEngine_.snappedWindowRect(*zone, presetZones, screen),
                            WindowResizeCommand::AnimationStyle::instant});
    }
    return commands;
}

}  // namespace quenvale
