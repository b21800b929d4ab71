// The orchestrator watching its own bookkeeping: anomaly counters, the active workspace snapshot written
// after every change, consistency issues, layout states and the post-commit line.
#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>
#include <utility>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

namespace quenvale {

// ---- Anomaly counters ----

bool LayoutTransactionOrchestrator::shouldEmitAnomalyCounterLog(int64_t count) {
    // Lets counts 1, 5, 25, 50, 75 and so on through, so a repeating anomaly shows up early and
    // then thins out. The count > 0 test matters because 0 % 25 is also 0, and a zero count would
    // otherwise be logged.
    return count == 1 || count == 5 || (count > 0 && count % 25 == 0);
}

// Raises the counter for key and returns its new value, whether or not a line was logged. The
// detail callback runs only when a line is emitted, so callers can build costly text in it without
// paying for it on each occurrence.
int64_t LayoutTransactionOrchestrator::recordAnomaly(const std::string& key,
                                                     const std::function<std::string()>& detail) {
    // Room is made only for a key not yet in the map. A known key just counts up even when the map
    // is full, so a call never evicts the counter it is about to raise.
    if (!anomalyCounters_.contains(key) && anomalyCounters_.size() >= maximumAnomalyCounterKeys) {
        // The lowest count goes; the map's key order makes the first of equal counts the smallest key.
        auto evicted = anomalyCounters_.begin();
        for (auto it = anomalyCounters_.begin(); it != anomalyCounters_.end(); ++it) {
            if (it->second < evicted->second) evicted = it;
        }
        // The key is copied out because erasing the entry destroys the string it lives in, and the
        // log line below still needs it. The evicted count is lost: should that key come back, it
        // starts again at 1 and is logged as a first occurrence.
        const std::string evictedKey = evicted->first;
        anomalyCounters_.erase(evicted);
        // Evictions have a running total of their own, thinned by the same rule, so a stream of
        // ever new keys does not write one line per eviction.
        ++anomalyCounterEvictions_;
        if (shouldEmitAnomalyCounterLog(anomalyCounterEvictions_)) {
            SnapLog(observabilityCategory,
                    "ANOMALY_COUNTER_EVICTION count=" + std::to_string(anomalyCounterEvictions_) +
                        " evictedKey=" + evictedKey + " incomingKey=" + key,
                    SessionLogLevel::warn);
        }
    }
    // A missing key is inserted with zero before the increment, so its first occurrence gives 1,
    // which is one of the logged counts.
    const int64_t count = ++anomalyCounters_[key];
    if (shouldEmitAnomalyCounterLog(count)) {
        // An empty detail function is allowed and gives empty text; calling it unchecked would
        // throw std::bad_function_call.
        SnapLog(observabilityCategory,
                "ANOMALY_COUNTER key=" + key + " count=" + std::to_string(count) +
                    " detail=" + (detail ? detail() : ""),
                SessionLogLevel::warn);
    }
    return count;
}

// Writes the counters on one line, highest count first, and writes nothing when there are none.
// The counters are not reset here, so each summary shows running totals, not what happened since
// the last one.
void LayoutTransactionOrchestrator::logAnomalySummaryIfNeeded(const std::string& context) const {
    if (anomalyCounters_.empty()) return;
    std::vector<std::pair<std::string, int64_t>> entries(anomalyCounters_.begin(), anomalyCounters_.end());
    // The entries arrive in key order and the stable sort keeps that order among equal counts, so
    // the line is reproducible. Counters a=2, b=7, c=2 come out as "b=7 | a=2 | c=2".
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string counters;
    for (const auto& [key, count] : entries) {
        if (!counters.empty()) counters += " | ";
        counters += key + "=" + std::to_string(count);
    }
    SnapLog(observabilityCategory, "ANOMALY_SUMMARY context=" + context + " counters=" + counters,
            SessionLogLevel::info);
}

void LayoutTransactionOrchestrator::captureDuplicateIdentityIncident(const std::string& category,
                                                                     const WindowID& windowID,
                                                                     const std::string& description) const {
    // The vector is a named local because the span passed below only points into it and must not
    // outlive it.
    const std::vector<std::string> details{"windowID=" + windowID.canonicalValue(), "value=" + description};
    SnapIncident(category, "Duplicate window identity ignored", "fallback.layout.duplicate_window_identity",
                 std::span<const std::string>(details));
}

// ---- Active workspace snapshot ----

std::vector<WindowID> LayoutTransactionOrchestrator::workspaceWindowOrder(
    const std::vector<WindowAssignment>& assignments, const std::vector<Zone>& zones) {
    // Windows are ordered by the position of their zone in orderedZones, then by canonical ID as
    // text within one zone. With zones L, R and assignments x to R, b to L, a to L, the result is
    // a, b, x, whatever order the assignments came in.
    std::unordered_map<std::string, size_t> indexByZoneID;
    const auto ordered = orderedZones(zones);
    for (size_t i = 0; i < ordered.size(); ++i) indexByZoneID.emplace(ordered[i].id, i);
    struct Keyed {
        size_t zoneIndex;
        std::string window;
        WindowID windowID;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(assignments.size());
    for (const auto& a : assignments) {
        auto it = indexByZoneID.find(a.zoneID);
        // An assignment whose zone is not in the list gets the largest index, so its window goes
        // to the end of the order instead of being dropped. The canonical text is stored here once
        // so the sort need not rebuild it for each comparison.
        keyed.push_back({it == indexByZoneID.end() ? std::numeric_limits<size_t>::max() : it->second,
                         a.windowID.canonicalValue(), a.windowID});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.zoneIndex != b.zoneIndex) return a.zoneIndex < b.zoneIndex;
        return a.window < b.window;
    });
    std::vector<WindowID> order;
    order.reserve(keyed.size());
    for (auto& k : keyed) order.push_back(std::move(k.windowID));
    return order;
}

// Writes the zones, assignments, window order and matching preset of the screen into the active
// workspace's snapshot. Without an active workspace it does nothing, not even the bookkeeping for
// the display.
void LayoutTransactionOrchestrator::persistActiveWorkspaceState(const Screen& screen, const ScreenID& id) {
    const auto* active = screenSessionStore_.activeWorkspaceRecord(id);
    if (!active) return;
    // A screen that left again while the pass ran has another key by now: its zones would be read under
    // that one, and its layout written empty under this. The next change of screens writes it.
    if (screenID(screen) != id) return;
    // The ID is taken by value, so the calls below do not read through the record pointer while
    // the store is being changed.
    const WorkspaceID activeID = active->id;
    // Keyed by the physical display, so a later write for the same display under another screen ID
    // replaces the entry.
    lastWrittenScreenByDisplay_.insert_or_assign(LayoutStorage::physicalScreenIdentifier(id), id);
    // Where it is: should it leave, its windows are given back by it.
    screenChanges_.noteScreensSeen({screen});
    // The zones are read and ordered once, and this one list feeds the snapshot, the window order
    // and the preset match, so the three agree with each other.
    const auto zones = orderedZones(layoutEngine_.zones(screen));
    const auto assignments = placements_.assignments(id);
    screenSessionStore_.setWorkspaceSnapshot(zones, assignments, workspaceWindowOrder(assignments, zones),
                                             LayoutEngine::matchingPreset(zones, screen), activeID, id,
                                             screen.visibleFrame);
}

// Does the same bookkeeping as persistActiveWorkspaceState but reads neither zones nor
// assignments: the store receives only the workspace ID, the screen ID and the visible frame.
void LayoutTransactionOrchestrator::announceActiveWorkspaceState(const Screen& screen, const ScreenID& id) {
    const auto* active = screenSessionStore_.activeWorkspaceRecord(id);
    if (!active) return;
    const WorkspaceID activeID = active->id;
    lastWrittenScreenByDisplay_.insert_or_assign(LayoutStorage::physicalScreenIdentifier(id), id);
    // Where it is: should it leave, its windows are given back by it.
    screenChanges_.noteScreensSeen({screen});
    screenSessionStore_.announceWorkspaceSnapshot(activeID, id, screen.visibleFrame);
}

// Compares zones by ID and rectangle only, so their order and any other fields do not count: A, B
// against B, A with equal rectangles gives false. The size test comes first because the loop below
// looks up a's zones in b and would not notice extra zones in b.
bool LayoutTransactionOrchestrator::zonesDiffer(const std::vector<Zone>& a, const std::vector<Zone>& b) {
    if (a.size() != b.size()) return true;
    std::unordered_map<std::string, Rect> rectByID;
    for (const auto& zone : b) rectByID.emplace(zone.id, zone.rect);
    for (const auto& zone : a) {
        auto it = rectByID.find(zone.id);
        if (it == rectByID.end() || it->second != zone.rect) return true;
    }
    return false;
}

// ---- Consistency ----

std::string LayoutTransactionOrchestrator::ConsistencyIssue::description() const {
    // There is no default case; a value outside the listed kinds falls through to the empty string
    // after the switch.
    switch (kind) {
        case Kind::assignedZoneMissing:
            return "assignedZoneMissing window=" + windowID.canonicalValue() + " zone=" + zoneID;
        case Kind::assignedWindowNotVisible:
            return "assignedWindowNotVisible window=" + windowID.canonicalValue() + " zone=" + zoneID;
        case Kind::visibleWindowUnassigned:
            return "visibleWindowUnassigned window=" + windowID.canonicalValue();
    }
    return {};
}

std::vector<LayoutTransactionOrchestrator::ConsistencyIssue> LayoutTransactionOrchestrator::consistencyIssues(
    const ScreenID& id, const std::vector<Zone>& zones, const std::vector<WindowAssignment>& assignments,
    const std::vector<VisibleWindowSnapshot>& visibleWindows,
    const std::set<std::string>& blacklistedBundleIDs, bool reportUnassignedVisibleWindows) const {
    // The check runs both ways: assignments against zones and visible windows, then visible
    // windows against assignments. Issues from assignments come first, in assignment order, and
    // one assignment can yield two, for a missing zone and for a window that is not visible.
    std::set<std::string> zoneIDs;
    for (const auto& zone : zones) zoneIDs.insert(zone.id);
    // Built from the unfiltered list, so an assigned window that is blacklisted or floating still
    // counts as visible.
    std::set<WindowID> visibleIDs;
    for (const auto& window : visibleWindows) visibleIDs.insert(window.windowID);

    std::vector<ConsistencyIssue> issues;
    std::set<WindowID> assigned;
    for (const auto& a : assignments) {
        assigned.insert(a.windowID);
        if (!zoneIDs.contains(a.zoneID))
            issues.push_back(ConsistencyIssue::assignedZoneMissing(a.windowID, a.zoneID));
        // Minimised, it is hidden, not gone: its zone waits for it.
        if (!visibleIDs.contains(a.windowID) && !placements_.isHidden(a.windowID))
            issues.push_back(ConsistencyIssue::assignedWindowNotVisible(a.windowID, a.zoneID));
    }
    // The caller turns the second half off when auto tiling is not managing the screen, since a
    // visible window without a zone is then ordinary.
    if (!reportUnassignedVisibleWindows) return issues;
    // Blacklisted, floating and untilable windows are filtered out first, so that only windows
    // expected to hold a zone can be reported as unassigned.
    for (const auto& window : tilableSnapshots(
             nonFloatingSnapshots(nonBlacklistedSnapshots(visibleWindows, blacklistedBundleIDs), id))) {
        if (!assigned.contains(window.windowID))
            issues.push_back(ConsistencyIssue::visibleWindowUnassigned(window.windowID));
    }
    return issues;
}

// Two switches must agree: the setting for this screen, and the freeze, which is asked for without
// a screen and so holds for all of them.
bool LayoutTransactionOrchestrator::isAutoTilingActivelyManagingWindows(const Screen& screen) const {
    return LayoutStorage::isAutoTilingEnabled(screen) && !LayoutStorage::isAutoTilingFrozen();
}

// For callers without a window list at hand; it gathers the snapshots and passes them to the
// overload below.
void LayoutTransactionOrchestrator::logConsistencyIssues(const Screen& screen) {
    logConsistencyIssues(screen, orderedVisibleWindowSnapshots(screen, screenID(screen)));
}

void LayoutTransactionOrchestrator::logConsistencyIssues(
    const Screen& screen, const std::vector<VisibleWindowSnapshot>& visibleWindows) {
    const ScreenID id = screenID(screen);
    const auto issues =
        consistencyIssues(id, layoutEngine_.zones(screen), placements_.assignments(id), visibleWindows,
                          blacklistedBundleIdentifiers(), isAutoTilingActivelyManagingWindows(screen));
    if (issues.empty()) return;
    std::string joined;
    // Only the first issues are spelled out, which bounds the length of the line. The count field
    // still gives the full number, and three issues beyond the limit add "+3 more" at the end.
    for (size_t i = 0; i < issues.size() && i < maximumListedConsistencyIssues; ++i) {
        if (!joined.empty()) joined += " | ";
        joined += issues[i].description();
    }
    if (issues.size() > maximumListedConsistencyIssues)
        joined += " | +" + std::to_string(issues.size() - maximumListedConsistencyIssues) + " more";
    SnapLog(logCategory,
            "CONSISTENCY_ISSUES screen=" + screen.localizedName + " count=" + std::to_string(issues.size()) +
                " issues=" + joined,
            SessionLogLevel::warn);
}

// ---- Layout state and post-commit diagnostics ----

namespace orchestrator_diagnostics {

// One table serves both directions, rawValue and layoutStateFromRawValue, so the texts cannot
// drift apart. A new LayoutState needs a row here and a larger array size; without a row it turns
// into empty text and cannot be read back.
constexpr std::array<
    std::pair<LayoutTransactionOrchestrator::RestorationDebugSummary::LayoutState, std::string_view>, 5>
    layoutStateRawValues{{
        {LayoutTransactionOrchestrator::RestorationDebugSummary::LayoutState::presetAligned,
         "preset-aligned"},
        {LayoutTransactionOrchestrator::RestorationDebugSummary::LayoutState::presetUntracked,
         "preset-untracked"},
        {LayoutTransactionOrchestrator::RestorationDebugSummary::LayoutState::presetOverride,
         "preset-override"},
        {LayoutTransactionOrchestrator::RestorationDebugSummary::LayoutState::customSnapshot,
         "custom-snapshot"},
        {LayoutTransactionOrchestrator::RestorationDebugSummary::LayoutState::customUntracked,
         "custom-untracked"},
    }};

std::string presetText(const std::optional<LayoutEngine::LayoutPreset>& preset) {
    return preset ? std::string(LayoutEngine::rawValue(*preset)) : "none";
}

}  // namespace orchestrator_diagnostics

// The returned view points at a string literal from the table, so it stays valid after the call. A
// state without a row gives an empty view.
std::string_view LayoutTransactionOrchestrator::RestorationDebugSummary::rawValue(LayoutState state) {
    for (const auto& [value, raw] : orchestrator_diagnostics::layoutStateRawValues) {
        if (value == state) return raw;
    }
    return {};
}

// The match is exact, including case and hyphens; any text not in the table gives nullopt.
std::optional<LayoutTransactionOrchestrator::RestorationDebugSummary::LayoutState>
LayoutTransactionOrchestrator::RestorationDebugSummary::layoutStateFromRawValue(std::string_view raw) {
    for (const auto& [value, text] : orchestrator_diagnostics::layoutStateRawValues) {
        if (text == raw) return value;
    }
    return std::nullopt;
}

std::string LayoutTransactionOrchestrator::RestorationDebugSummary::logLine() const {
    std::string workspace = "none";
    // The ID decides whether a workspace is shown: a name without an ID still prints "none". Name
    // Work with ID w1 prints "Work (w1)", and the ID alone prints "w1".
    if (activeWorkspaceID) {
        workspace = activeWorkspaceName ? *activeWorkspaceName + " (" + activeWorkspaceID->rawValue + ")"
                                        : activeWorkspaceID->rawValue;
    }
    return "screen=" + screenName + " screenID=" + screenID.rawValue + " workspace=" + workspace +
           " workspacePreset=" + orchestrator_diagnostics::presetText(workspacePreferredPreset) +
           " workspaceSnapshot=" + (workspaceHasSnapshot ? "true" : "false") +
           " session=" + sessionSummaryText.value_or("none") +
           " currentPreset=" + orchestrator_diagnostics::presetText(currentPreset) +
           " layoutState=" + std::string(rawValue(layoutState)) + " zones=" + std::to_string(zoneCount) +
           " assignments=" + std::to_string(assignmentCount);
}

// The separate counters are printed next to the verdict of isHealthy, so an unhealthy line also
// shows which check raised it.
std::string LayoutTransactionOrchestrator::RestorationHealthReport::logLine() const {
    return "screen=" + screenName + " screenID=" + screenID.rawValue +
           " workspace=" + (activeWorkspaceID ? activeWorkspaceID->rawValue : std::string("none")) +
           " workspaceSnapshot=" + (workspaceHasSnapshot ? "true" : "false") +
           " consistencyIssues=" + std::to_string(consistencyIssueCount) +
           " zoneMismatch=" + std::to_string(snapshotZoneMismatchCount) +
           " assignmentMissing=" + std::to_string(snapshotAssignmentMissingCount) +
           " assignmentUnexpected=" + std::to_string(snapshotAssignmentUnexpectedCount) +
           " windowOrderMismatch=" + std::to_string(snapshotWindowOrderMismatchCount) +
           " healthy=" + (isHealthy() ? "true" : "false");
}

// Classifies the layout from what the workspace prefers and what the screen's zones match now.
// Preferred A with current A is presetAligned, preferred A with current B is presetOverride, and
// no preference with current B is presetUntracked.
LayoutTransactionOrchestrator::RestorationDebugSummary::LayoutState
LayoutTransactionOrchestrator::restorationLayoutState(
    const std::optional<LayoutPreset>& workspacePreferredPreset, bool workspaceHasSnapshot,
    const std::optional<LayoutPreset>& currentPreset) {
    using LayoutState = RestorationDebugSummary::LayoutState;
    // Without a current preset the layout is custom, and only here does the snapshot flag matter;
    // the preferred preset is then ignored.
    if (!currentPreset)
        return workspaceHasSnapshot ? LayoutState::customSnapshot : LayoutState::customUntracked;
    // Must come before the comparison below, which dereferences the preferred preset.
    if (!workspacePreferredPreset) return LayoutState::presetUntracked;
    if (*workspacePreferredPreset != *currentPreset) return LayoutState::presetOverride;
    return LayoutState::presetAligned;
}

// Joins the summary and the health report into one line. Both carry the screen, its ID, the
// workspace and the snapshot flag, so those keys appear twice. A healthy commit is logged at debug
// level and an unhealthy one as a warning.
void LayoutTransactionOrchestrator::logPostCommitDiagnostics(const std::string& operation,
                                                             const RestorationDebugSummary& summary,
                                                             const RestorationHealthReport& report,
                                                             int64_t durationMs) const {
    SnapLog(logCategory,
            "POST_COMMIT operation=" + operation + " durationMs=" + std::to_string(durationMs) + " " +
                summary.logLine() + " " + report.logLine(),
            report.isHealthy() ? SessionLogLevel::debug : SessionLogLevel::warn);
}

}  // namespace quenvale
