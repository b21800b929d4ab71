// Two read-only views of one screen: where its layout comes from, and how far the live layout drifted
// from the active workspace's stored snapshot.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

namespace quenvale {

namespace orchestrator_health {

// Up to this many points apart on each edge and side, a zone still matches its snapshot.
constexpr double zoneTolerance = 1.0;

// Position and size are compared, not the far edges, and the limit itself still matches. The
// tolerances can add up: x 0 with width 500 matches x 1 with width 501, although the right edge
// has moved from 500 to 502.
bool zoneRectsMatch(const platform::Rect& a, const platform::Rect& b) {
    return std::fabs(a.minX() - b.minX()) <= zoneTolerance &&
           std::fabs(a.minY() - b.minY()) <= zoneTolerance &&
           std::fabs(a.width() - b.width()) <= zoneTolerance &&
           std::fabs(a.height() - b.height()) <= zoneTolerance;
}

// Walks the union of both id sets, so a zone present on one side counts just like one that moved.
// Snapshot zones a and b against live zones a and c give 2 when a matches: b has no live zone and
// c no stored one.
int64_t zoneMismatches(const std::vector<LayoutEngine::Zone>& snapshot,
                       const std::vector<LayoutEngine::Zone>& live) {
    std::map<std::string, platform::Rect> stored, current;
    // When an id repeats within a list, emplace keeps its first zone, so a repeated id is compared
    // once. Both sides go through integral() before they are compared.
    for (const auto& zone : snapshot) stored.emplace(zone.id, zone.rect.integral());
    for (const auto& zone : live) current.emplace(zone.id, zone.rect.integral());
    std::set<std::string> ids;
    for (const auto& [id, rect] : stored) ids.insert(id);
    for (const auto& [id, rect] : current) ids.insert(id);
    int64_t mismatches = 0;
    for (const auto& id : ids) {
        auto s = stored.find(id);
        auto c = current.find(id);
        // The two end checks must stay in front: zoneRectsMatch dereferences both iterators.
        if (s == stored.end() || c == current.end() || !zoneRectsMatch(s->second, c->second)) ++mismatches;
    }
    return mismatches;
}

// Takes its own copy, which callers can fill by moving. Entries with equal canonical values keep
// their incoming order.
std::vector<WindowAssignment> sortedByWindow(std::vector<WindowAssignment> assignments) {
    std::stable_sort(assignments.begin(), assignments.end(),
                     [](const WindowAssignment& a, const WindowAssignment& b) {
                         return a.windowID.canonicalValue() < b.windowID.canonicalValue();
                     });
    return assignments;
}

// "<window>-><zone>": the screen key takes no part.
std::set<std::string> assignmentKeys(const std::vector<WindowAssignment>& assignments) {
    std::set<std::string> keys;
    for (const auto& a : assignments) keys.insert(a.windowID.canonicalValue() + "->" + a.zoneID);
    return keys;
}

// Looks in one direction. The health report calls it twice with the sets swapped, once for what is
// missing and once for what is unexpected.
int64_t countMissing(const std::set<std::string>& from, const std::set<std::string>& in) {
    return static_cast<int64_t>(
        std::count_if(from.begin(), from.end(), [&](const std::string& k) { return !in.contains(k); }));
}

}  // namespace orchestrator_health

std::optional<std::string> LayoutTransactionOrchestrator::screenSessionText(const Screen& screen) {
    const auto summary = screenSessionSummary(screen);
    if (!summary) return std::nullopt;
    return summary->title + " · " + summary->sourceLabel;
}

LayoutTransactionOrchestrator::RestorationDebugSummary LayoutTransactionOrchestrator::restorationDebugSummary(
    const Screen& screen) {
    const ScreenID id = screenID(screen);
    const auto active = screenSessionStore_.activeWorkspace(id);
    const auto zones = layoutEngine_.zones(screen);

    RestorationDebugSummary summary;
    summary.screenName = screen.localizedName;
    summary.screenID = id;
    // With no active workspace these fields keep their defaults, and restorationLayoutState below
    // is given those defaults.
    if (active) {
        summary.activeWorkspaceID = active->id;
        summary.activeWorkspaceName = active->name;
        summary.workspacePreferredPreset = active->preferredPreset;
        summary.workspaceHasSnapshot = active->snapshot.has_value();
    }
    summary.sessionSummaryText = screenSessionText(screen);
    // Derived from the live zones, not from the workspace, so that the layout state can set what
    // is on screen against what the workspace prefers.
    summary.currentPreset = LayoutEngine::matchingPreset(zones, screen);
    summary.zoneCount = static_cast<int64_t>(zones.size());
    summary.assignmentCount = static_cast<int64_t>(placements_.assignments(id).size());
    summary.layoutState = restorationLayoutState(summary.workspacePreferredPreset,
                                                 summary.workspaceHasSnapshot, summary.currentPreset);
    return summary;
}

// Consistency issues are counted with or without a snapshot. The comparison counts after them need
// one and otherwise keep their defaults.
LayoutTransactionOrchestrator::RestorationHealthReport LayoutTransactionOrchestrator::restorationHealthReport(
    const Screen& screen) {
    const ScreenID id = screenID(screen);
    const auto zones = layoutEngine_.zones(screen);
    const auto active = screenSessionStore_.activeWorkspace(id);

    RestorationHealthReport report;
    report.screenName = screen.localizedName;
    report.screenID = id;
    std::optional<ScreenSessionStore::WorkspaceStateSnapshot> placed;
    if (active) {
        report.activeWorkspaceID = active->id;
        // The store is asked for the state that suits this screen and its visible frame. An empty
        // answer is treated like having no snapshot, even though a workspace is active.
        placed = screenSessionStore_.workspaceStateSnapshot(active->id, id, screen.visibleFrame);
    }
    report.workspaceHasSnapshot = placed.has_value();

    // Snapshot windows are passed on so that those held on another screen are still found. Without
    // a snapshot the list stays empty and adds nothing.
    std::vector<WindowID> preferredWindowIDs;
    if (placed) {
        for (const auto& a : placed->assignments) preferredWindowIDs.push_back(a.windowID);
    }
    const auto healthAssignments = assignmentsForHealthReport(id, preferredWindowIDs);
    report.consistencyIssueCount = static_cast<int64_t>(
        consistencyIssues(id, zones, healthAssignments, orderedVisibleWindowSnapshots(screen, std::nullopt),
                          blacklistedBundleIdentifiers(), isAutoTilingActivelyManagingWindows(screen))
            .size());
    if (!placed) return report;

    report.snapshotZoneMismatchCount = orchestrator_health::zoneMismatches(placed->zones, zones);

    // The same-display fallback can list one window under several keys. Turning the list into a
    // map leaves one entry per window.
    std::vector<std::pair<WindowID, WindowAssignment>> pairs;
    pairs.reserve(healthAssignments.size());
    for (const auto& a : healthAssignments) pairs.emplace_back(a.windowID, a);
    auto liveByWindow = windowIDDictionaryPreservingFirstValue<WindowAssignment>(
        pairs, "RestorationHealthAssignments", [](const WindowAssignment& a) { return "zone=" + a.zoneID; });
    // A snapshot window held on any screen counts as live where it is held.
    for (const auto& a : placed->assignments) {
        // Replaces any copy made for this screen with the real assignment. The keys built below
        // leave the screen out, so a window held in zone a on another display still matches a
        // snapshot entry for zone a.
        if (auto held = placements_.assignment(a.windowID)) liveByWindow.insert_or_assign(a.windowID, *held);
    }
    std::vector<WindowAssignment> live;
    live.reserve(liveByWindow.size());
    for (const auto& [windowID, a] : liveByWindow) live.push_back(a);
    // Sorted so that the window order computed below does not depend on how the map iterates.
    live = orchestrator_health::sortedByWindow(std::move(live));

    const auto snapshotKeys = orchestrator_health::assignmentKeys(placed->assignments);
    const auto liveKeys = orchestrator_health::assignmentKeys(live);
    // A window that changed zones counts on both sides: w->a in the snapshot and w->b live give
    // one missing and one unexpected.
    report.snapshotAssignmentMissingCount = orchestrator_health::countMissing(snapshotKeys, liveKeys);
    report.snapshotAssignmentUnexpectedCount = orchestrator_health::countMissing(liveKeys, snapshotKeys);

    const auto liveOrder = workspaceWindowOrder(live, zones);
    const bool assignmentsDiffer =
        report.snapshotAssignmentMissingCount > 0 || report.snapshotAssignmentUnexpectedCount > 0;
    if (liveOrder != placed->windowOrder || assignmentsDiffer) {
        // This is the length of the longer order, not the number of positions that differ: two
        // windows swapped among four report 4. The floor of 1 covers differing assignments when
        // both orders are empty, which would otherwise report 0.
        int64_t mismatch = static_cast<int64_t>(std::max(liveOrder.size(), placed->windowOrder.size()));
        if (assignmentsDiffer) mismatch = std::max<int64_t>(mismatch, 1);
        report.snapshotWindowOrderMismatchCount = mismatch;
    }
    return report;
}

// Starts from the screen's own assignments and adds the preferred windows held elsewhere. The
// other keys of the same display are searched when both of these give nothing.
std::vector<WindowAssignment> LayoutTransactionOrchestrator::assignmentsForHealthReport(
    const ScreenID& id, const std::vector<WindowID>& preferredWindowIDs) {
    std::map<WindowID, WindowAssignment> byWindow;
    for (const auto& a : placements_.assignments(id)) byWindow.emplace(a.windowID, a);

    size_t copies = 0;
    for (const auto& windowID : preferredWindowIDs) {
        if (byWindow.contains(windowID)) continue;
        const auto elsewhere = placements_.assignment(windowID);
        // A window held nowhere is left out here, so the report can later count it as missing.
        if (!elsewhere) continue;
        // The copy carries this screen's id, so the consistency check treats the window as
        // belonging here. The store itself is not changed.
        byWindow.emplace(windowID, WindowAssignment{windowID, id, elsewhere->zoneID});
        ++copies;
    }
    if (copies > 0) {
        SnapLog(logCategory,
                "HEALTH_ASSIGNMENT_WINDOW_FALLBACK screenID=" + id.rawValue +
                    " assignments=" + std::to_string(copies),
                SessionLogLevel::debug);
    }
    if (!byWindow.empty()) {
        std::vector<WindowAssignment> assignments;
        for (const auto& [windowID, a] : byWindow) assignments.push_back(a);
        return orchestrator_health::sortedByWindow(std::move(assignments));
    }

    // The same display under another Space's key.
    const std::string physical = LayoutStorage::physicalScreenIdentifier(id);
    // One window may appear here more than once, and the order is that of the store. The health
    // report folds and sorts the entries before comparing them with the snapshot.
    std::vector<WindowAssignment> sameDisplay;
    for (const auto& [key, zoneByWindow] : placements_.allAssignments()) {
        if (LayoutStorage::physicalScreenIdentifier(key) != physical) continue;
        for (const auto& [windowID, zoneID] : zoneByWindow) sameDisplay.push_back({windowID, id, zoneID});
    }
    if (sameDisplay.empty()) return {};
    SnapLog(logCategory,
            "HEALTH_ASSIGNMENT_FALLBACK screenID=" + id.rawValue +
                " assignments=" + std::to_string(sameDisplay.size()),
            SessionLogLevel::debug);
    return sameDisplay;
}

}  // namespace quenvale
