// Putting stored assignments back: each assigned window written into its zone, the writes sent together
// where the desktop can, and each judged once it has had the time to settle.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Services/Logging/SnapLog.hpp"

namespace quenvale {

namespace stored_passes {

// Frames this close (points, per edge and size) count as already in place.
constexpr double alignmentTolerance = 2;

bool hasZone(const std::vector<LayoutEngine::Zone>& zones, const std::string& zoneID) {
    return std::any_of(zones.begin(), zones.end(),
                       [&](const LayoutEngine::Zone& zone) { return zone.id == zoneID; });
}

std::string joinedZoneIDs(const std::vector<LayoutEngine::Zone>& zones) {
    std::string joined;
    for (const auto& zone : zones) {
        if (!joined.empty()) joined += ",";
        joined += zone.id;
    }
    return joined;
}

}  // namespace stored_passes

bool LayoutTransactionOrchestrator::isApproximatelyAligned(const Rect& a, const Rect& b) {
    using stored_passes::alignmentTolerance;
    return std::fabs(a.minX() - b.minX()) <= alignmentTolerance &&
           std::fabs(a.minY() - b.minY()) <= alignmentTolerance &&
           std::fabs(a.width() - b.width()) <= alignmentTolerance &&
           std::fabs(a.height() - b.height()) <= alignmentTolerance;
}

std::vector<WindowResizeCommand> LayoutTransactionOrchestrator::plannedStoredAssignmentCommands(
    const ScreenID&, const Screen& screen, const std::vector<Zone>& zones,
    const std::vector<WindowAssignment>& assignments,
    const std::vector<VisibleWindowSnapshot>& visibleWindows) {
    std::unordered_map<std::string, const Zone*> zoneByID;
    for (const auto& zone : zones) zoneByID.emplace(zone.id, &zone);
    std::unordered_set<WindowID> visibleIDs;
    for (const auto& w : visibleWindows) visibleIDs.insert(w.windowID);
    std::vector<WindowResizeCommand> commands;
    for (const auto& a : assignments) {
        auto zone = zoneByID.find(a.zoneID);
        // A window on its way home from the screen it landed on is this screen's, wherever it shows.
        if (zone == zoneByID.end() ||
            (!visibleIDs.contains(a.windowID) && !placements_.isOnItsWayHome(a.windowID)))
            continue;
        commands.push_back({a.windowID, layoutEngine_.snappedWindowRect(*zone->second, zones, screen),
                            WindowResizeCommand::AnimationStyle::instant});
    }
    return commands;
}

void LayoutTransactionOrchestrator::applyStoredAssignments(const Screen& screen) {
    const ScreenID id = screenID(screen);
    applyStoredAssignments(screen, id, orderedVisibleWindowSnapshots(screen, id));
}

void LayoutTransactionOrchestrator::applyStoredAssignments(
    const Screen& screen, const ScreenID& id, const std::vector<VisibleWindowSnapshot>& visibleWindows) {
    applyStoredAssignments(screen, id, visibleWindows, std::nullopt);
}

void LayoutTransactionOrchestrator::applyStoredAssignments(
    const Screen& screen, const ScreenID& id, const std::vector<VisibleWindowSnapshot>& visibleWindows,
    const std::optional<std::set<WindowID>>& onlyWindows) {
    if (screenChanges_.isProvisional(screen, id)) return;
    const std::string screenName = screen.localizedName;
    const auto zones = layoutEngine_.zones(screen);

    int64_t removed = 0;
    for (const auto& a : placements_.assignments(id)) {
        if (stored_passes::hasZone(zones, a.zoneID)) continue;
        placements_.release(a.windowID, id, WindowPlacementRecord::Release::zoneGone);
        ++removed;
    }
    if (removed > 0) {
        SnapLog(logCategory,
                "Stored assignments cleanup removed invalid zones screen=" + screenName +
                    " screenID=" + id.rawValue + " removed=" + std::to_string(removed),
                SessionLogLevel::warn);
    }
    // A restored workspace or snap group may name a window of an application excluded since, or one that
    // gave its zone up and has had no new chance since.
    releaseExcludedWindows(screen, id, visibleWindows);
    releaseGivenUpWindows(screen, id, visibleWindows);

    const auto assignments = placements_.assignments(id);
    auto commands = plannedStoredAssignmentCommands(id, screen, zones, assignments, visibleWindows);
    if (onlyWindows) {
        std::erase_if(commands,
                      [&](const WindowResizeCommand& c) { return !onlyWindows->contains(c.windowID); });
    }
    // The screen's windows as read for the moves serve the check at the end as well: the moves
    // change only the frames of assigned windows, which the check takes by identity.
    std::optional<std::vector<VisibleWindowSnapshot>> screenWindows;
    if (!commands.empty()) {
        std::vector<std::pair<WindowID, AXElement>> pairs;
        const auto identified = identifiedUniqueVisibleWindows(orderedVisibleWindows(screen));
        if (!visibleWindowSnapshotsProvider) screenWindows.emplace().reserve(identified.size());
        for (const auto& w : identified) {
            pairs.emplace_back(w.windowID, w.windowElement);
            if (screenWindows)
                screenWindows->push_back(
                    {w.windowID, w.rect, windowManager().bundleIdentifier(w.windowElement)});
        }
        auto elements = windowIDDictionaryPreservingFirstValue<AXElement>(
            pairs, "StoredApplyWindowElements",
            [](const AXElement&) { return std::string("duplicate window element"); });
        const double start = mainQueue().uptime();
        int64_t aligned = 0, snapped = 0, failed = 0;
        // Where each window was before the moves: one that puts itself back there later did not arrive.
        std::unordered_map<WindowID, Rect> framesBefore;
        for (const auto& w : identified) framesBefore.try_emplace(w.windowID, w.rect);
        const auto frameBefore = [&](const WindowID& windowID) {
            const auto before = framesBefore.find(windowID);
            return before == framesBefore.end() ? std::nullopt : std::optional(before->second);
        };
        std::unordered_map<WindowID, std::string> zoneByWindow;
        for (const auto& a : assignments) zoneByWindow.try_emplace(a.windowID, a.zoneID);

        // What each window is to have, decided before any is written.
        std::set<WindowID> inPlace;
        std::erase_if(commands, [&](const WindowResizeCommand& command) {
            auto element = elements.find(command.windowID);
            if (element == elements.end()) {
                auto resolved = resolveWindowElementHandler(command.windowID, screen);
                if (!resolved && placements_.isOnItsWayHome(command.windowID)) {
                    for (const auto& shown : screens().screens()) {
                        if ((resolved = resolveWindowElementHandler(command.windowID, shown))) break;
                    }
                }
                if (!resolved) return false;  // counted as unresolved below
                element = elements.emplace(command.windowID, *resolved).first;
            }
            const auto frame = frameBefore(command.windowID);
            const std::string& zoneID = zoneByWindow[command.windowID];
            const auto where =
                judge_.restsAt(element->second, command.targetRect) ? PlacementJudge::Write::there
                : windowManager().isFrameOnItsWay(element->second)  ? PlacementJudge::Write::onItsWay
                                                                    : PlacementJudge::Write::elsewhere;
            const auto decision =
                PlacementDecision::decide(PlacementDecision::Happening::aboutToWrite,
                                          decisionState(command.windowID, id, frame, element->second),
                                          {.where = where,
                                           .canLie = judge_.canLieIn(element->second, command.targetRect),
                                           .screensChanging = placements_.areScreensChanging()});
            switch (decision.action) {
                case PlacementDecision::Action::arrive:
                    inPlace.insert(command.windowID);
                    return false;
                case PlacementDecision::Action::write:
                    return false;
                case PlacementDecision::Action::letGo:
                    // Moved away from where its failed pass left it: placed elsewhere, by the user or its
                    // application, it is let go, not put back, whatever its failures.
                    letGo(command.windowID, id, screen, "left_zone");
                    return true;
                case PlacementDecision::Action::release:
                    // Sized to its minimum it would lie over the zones beside it: never written there.
                    if (decision.reason == WindowPlacementRecord::Release::zoneTooSmall) {
                        releaseZoneTooSmall(command.windowID, zoneID, screen, id, frame);
                        ++failed;
                    }
                    return true;
                default:
                    return true;
            }
        });
        const auto prepared = prepareStoredAssignmentFrames(commands, elements);
        const StoredApplyFailureContext failure{visibleWindows.size(), commands.size(), assignments.size(),
                                                stored_passes::joinedZoneIDs(zones)};

        for (const auto& command : commands) {
            const std::string window = command.windowID.canonicalValue();
            std::optional<AXElement> element;
            if (auto it = elements.find(command.windowID); it != elements.end()) element = it->second;
            if (!element) {
                const int64_t failures = placements_.passFailed(command.windowID, std::nullopt);
                if (failures >= WindowPlacementRecord::maximumConsecutiveFailures) {
                    SnapLog(logCategory,
                            "Stored assignment dropped after unresolved window window=" + window +
                                " screen=" + screenName + " failures=" + std::to_string(failures),
                            SessionLogLevel::warn);
                    placements_.release(command.windowID, id, WindowPlacementRecord::Release::unresolved);
                }
                continue;
            }
            const std::string& zoneID = zoneByWindow[command.windowID];
            if (inPlace.contains(command.windowID)) {
                placements_.passSucceeded(command.windowID);
                placements_.passedHome(command.windowID);
                ++aligned;
                continue;
            }
            if (judge_.restsAt(*element, command.targetRect) && prepared.contains(command.windowID)) {
                // In its zone for now, a success; whether it stays there (its application may put it back)
                // is told once the write has had the time to settle.
                ++snapped;
                judgeWriteLater(command, zoneID, id, frameBefore(command.windowID), failure, element);
                continue;
            }
            // A write the window took but that left it elsewhere (its application put it back, say) did
            // not put it into its zone; one kept by its window manager within what the window allows did.
            const auto current = windowManager().currentFrame(*element);
            const bool written = snapWindowHandler(*element, command.targetRect, command.animationStyle);
            // Whether a window in its zone for now, or still on its way, arrives and stays is told once
            // the write has had the time to settle.
            if (written && (judge_.judgeWrite(*element, {command.targetRect}, std::nullopt) ==
                                PlacementJudge::Write::there ||
                            windowManager().isFrameOnItsWay(*element))) {
                ++snapped;
                judgeWriteLater(command, zoneID, id, current, failure, element);
                continue;
            }
            ++failed;
            failStoredAssignment(command, screen, id, failure, windowManager().currentFrame(*element),
                                 current ? current : frameBefore(command.windowID));
        }

        const auto durationMs = std::llround((mainQueue().uptime() - start) * 1000);
        SnapLog(logCategory,
                "layout.stored_apply screen=" + screenName + " screenID=" + id.rawValue +
                    " commands=" + std::to_string(commands.size()) + " snapped=" + std::to_string(snapped) +
                    " aligned=" + std::to_string(aligned) + " failed=" + std::to_string(failed) +
                    " durationMs=" + std::to_string(durationMs),
                SessionLogLevel::debug);
    }

    persistActiveWorkspaceState(screen, id);
    if (screenWindows) {
        logConsistencyIssues(screen, *screenWindows);
    } else {
        logConsistencyIssues(screen);
    }
}

std::set<WindowID> LayoutTransactionOrchestrator::prepareStoredAssignmentFrames(
    const std::vector<WindowResizeCommand>& commands,
    const std::unordered_map<WindowID, AXElement>& elements) {
    if (!windowManager().canPrepareFrames()) return {};
    std::vector<WindowID> ids;
    std::vector<std::pair<AXElement, Rect>> targets;
    for (const auto& command : commands) {
        if (command.animationStyle != WindowResizeCommand::AnimationStyle::instant) continue;
        auto element = elements.find(command.windowID);
        if (element == elements.end()) continue;
        if (judge_.restsAt(element->second, command.targetRect)) continue;
        if (!judge_.canLieIn(element->second, command.targetRect)) continue;
        ids.push_back(command.windowID);
        targets.emplace_back(element->second, command.targetRect);
    }
    std::set<WindowID> arrived;
    if (targets.empty()) return arrived;
    heldScreens_.clear();  // the windows a hold saw move
    const auto confirmed = windowManager().prepareFrames(targets);
    for (size_t i = 0; confirmed && i < ids.size(); ++i) {
        if ((*confirmed)[i]) arrived.insert(ids[i]);
    }
    return arrived;
}

bool LayoutTransactionOrchestrator::snapAssignedWindow(const WindowID& windowID,
                                                       const std::vector<Zone>& zones, const Screen& screen) {
    const auto assignment = placements_.assignment(windowID, screenID(screen));
    if (!assignment) return false;
    auto zone =
        std::find_if(zones.begin(), zones.end(), [&](const Zone& z) { return z.id == assignment->zoneID; });
    if (zone == zones.end()) return false;
    const auto element = resolveWindowElementHandler(windowID, screen);
    if (!element) return false;
    const WindowResizeCommand command{windowID, layoutEngine_.snappedWindowRect(*zone, zones, screen),
                                      WindowResizeCommand::AnimationStyle::instant};
    const auto before = windowManager().currentFrame(*element);
    // Judged as the stored passes are: a window that keeps refusing its zone does not keep it.
    if (!snapWindowHandler(*element, command.targetRect, command.animationStyle)) {
        failStoredAssignment(command, screen, assignment->screenID, StoredApplyFailureContext{},
                             windowManager().currentFrame(*element), before);
        return false;
    }
    judgeWriteLater(command, zone->id, assignment->screenID, before, StoredApplyFailureContext{}, element);
    return true;
}

}  // namespace quenvale
