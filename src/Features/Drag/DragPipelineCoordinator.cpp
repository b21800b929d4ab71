// The drop's commit: direct snaps and split, swap and merge transactions with their stabilisation.
#include "Features/Drag/DragPipelineCoordinator.hpp"

#include <algorithm>
#include <exception>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/Platform.hpp"
#include "Services/Logging/SnapLog.hpp"

namespace quenvale {

// Turns a finished drop into window changes. executeCommit looks at which alternative the
// session's commit intent holds: a snap goes straight to snapInto, while split, swap and merge
// become a LayoutMutationIntent that the orchestrator runs as a transaction. A swap that cannot
// run drops back to a direct snap. After a transaction the screen is reconciled and its stored
// assignments applied again, on success and on failure alike. Window identities come from one
// shared routine, identityAmong. makeRefreshResult is a separate path that only computes answers
// for the HUD. The orchestrator must not be null, since it is dereferenced without a check.
DragPipelineCoordinator::DragPipelineCoordinator(std::shared_ptr<LayoutTransactionOrchestrator> orchestrator,
                                                 platform::NotificationCenter* notifications)
    : transactionOrchestrator(std::move(orchestrator)),
      notifications_(notifications ? notifications : platform::current().notifications) {}

DragRefreshResult DragPipelineCoordinator::makeRefreshResult(
    const platform::Screen& screen, const std::vector<LayoutEngine::Zone>& zones,
    const std::optional<LayoutEngine::DynamicSplitPreview>& dynamicPreview,
    const std::optional<LayoutEngine::MergePreview>& mergePreview, bool isSwapMode, bool shouldReveal) const {
    // Sampled once, so the HUD presentation, and through it the hovered zone and the commit
    // intent, all rest on the same pointer position.
    const platform::Point pointer = transactionOrchestrator->screens().mouseLocation();
    DragRefreshResult result;
    result.screen = screen;
    result.zones = zones;
    result.dynamicPreview = dynamicPreview;
    result.mergePreview = mergePreview;
    result.hudPresentation =
        DragGeometry::dragHUDPresentation(pointer, screen, zones, dynamicPreview, mergePreview, isSwapMode);
    // Must come before the commit intent, which takes the hovered zone as input. With no
    // presentation the hovered zone stays empty.
    if (result.hudPresentation) result.hoveredZoneID = result.hudPresentation->highlightedZoneID();
    result.commitIntent = DragGeometry::dragCommitIntent(result.hoveredZoneID, dynamicPreview, mergePreview);
    // Visibility is the caller's choice alone; the presentation and the commit intent are filled
    // in even when the HUD is not to be shown.
    result.isHUDVisible = shouldReveal;
    return result;
}

LayoutTransactionSplitDirection DragPipelineCoordinator::transactionSplitDirection(
    LayoutEngine::DynamicSplitEdge edge) {
    using Edge = LayoutEngine::DynamicSplitEdge;
    // The direction names the dividing line: a left or right edge puts the halves side by side, a
    // top or bottom edge stacks them.
    return edge == Edge::left || edge == Edge::right ? LayoutTransactionSplitDirection::vertical
                                                     : LayoutTransactionSplitDirection::horizontal;
}

LayoutTransactionSplitHalf DragPipelineCoordinator::transactionSplitHalf(
    LayoutEngine::DynamicSplitEdge edge) {
    using Edge = LayoutEngine::DynamicSplitEdge;
    // Read together with transactionSplitDirection: the right edge gives vertical and second, the
    // top edge gives horizontal and first.
    return edge == Edge::left || edge == Edge::top ? LayoutTransactionSplitHalf::first
                                                   : LayoutTransactionSplitHalf::second;
}

WindowManager::SnapAnimationStyle DragPipelineCoordinator::snapAnimationStyle(const SnapCommitSession&) {
    return WindowManager::SnapAnimationStyle::premium;
}

// Compares the window manager's stable identity with one resolved afresh from the element, then
// uses the list only to find clashes. The answer can therefore depend on which elements are passed
// in.
WindowID DragPipelineCoordinator::identityAmong(const platform::AXElement& element,
                                                const std::vector<platform::AXElement>& list) const {
    auto& ax = transactionOrchestrator->accessibility();
    const WindowID stable = transactionOrchestrator->windowManager().stableWindowID(element);
    const WindowID resolved = WindowID::resolve(element, ax);
    // When the two differ, the window manager's identity wins and the duplicate test is skipped.
    if (stable != resolved) return stable;
    const auto duplicates = WindowID::duplicateBaseWindowIDs(list, ax);
    // If two elements in the list resolve to the same identity and it is not a window number,
    // returning it would make them one window to the layout. The session fallback is used instead;
    // a window number is kept even when listed as a duplicate.
    if (duplicates.contains(resolved) && !resolved.isWindowNumber())
        return WindowID::sessionFallback(element, ax);
    return resolved;
}

WindowID DragPipelineCoordinator::runtimeWindowID(const platform::AXElement& element,
                                                  const platform::Screen& screen) const {
    std::vector<platform::AXElement> list;
    for (const auto& w : transactionOrchestrator->windowManager().visibleWindows(screen))
        list.push_back(w.windowElement);
    // The dragged window may be absent from the visible ones, yet must take part in the duplicate
    // test. It is added only when missing, as a second entry could make it look like its own
    // duplicate.
    if (std::find(list.begin(), list.end(), element) == list.end()) list.insert(list.begin(), element);
    return identityAmong(element, list);
}

std::vector<WindowID> DragPipelineCoordinator::runtimeWindowIDs(
    const std::vector<platform::AXElement>& elements) const {
    std::vector<WindowID> ids;
    ids.reserve(elements.size());
    // Order is kept, so ids[i] belongs to elements[i]; the swap code relies on this when it reads
    // ids[0] as the dragged window and ids[1] as the occupant.
    for (const auto& element : elements) ids.push_back(identityAmong(element, elements));
    return ids;
}

bool DragPipelineCoordinator::swapRuns(const platform::AXElement& window, const platform::AXElement& occupant,
                                       const platform::Screen& screen) const {
    // Both identities come from one call, so duplicates are judged between these two elements and
    // not among all visible windows.
    const auto ids = runtimeWindowIDs({window, occupant});
    return ids[0] != ids[1] && transactionOrchestrator->isWindowAssigned(ids[0], screen) &&
           transactionOrchestrator->isWindowAssigned(ids[1], screen);
}

std::optional<LayoutMutationIntent> DragPipelineCoordinator::transactionIntent(
    const SnapCommitSession& session) const {
    // An empty result means there is no transaction to run: no commit intent, a direct snap, or a
    // swap whose source zone is gone.
    if (!session.commitIntent) return std::nullopt;
    const auto& value = session.commitIntent->value;
    if (const auto* split = std::get_if<DragCommitIntent::Split>(&value)) {
        // The dragged window is identified among the screen's visible windows here, whereas a swap
        // identifies its two windows against each other.
        return LayoutMutationIntent::split(
            split->preview.sourceZoneID, transactionSplitDirection(split->preview.splitEdge),
            runtimeWindowID(session.window, session.screen), transactionSplitHalf(split->preview.splitEdge));
    }
    if (const auto* swap = std::get_if<DragCommitIntent::Swap>(&value)) {
        const bool hasSource = std::any_of(session.zones.begin(), session.zones.end(), [&](const auto& z) {
            return z.id == swap->dynamicPreview.sourceZoneID;
        });
        // The preview may name a zone that is not among the session's zones; the swap is then
        // refused. Split and merge pass their zone IDs on without this test.
        if (!hasSource) return std::nullopt;
        const auto ids = runtimeWindowIDs({session.window, swap->occupiedWindow.windowElement});
        return LayoutMutationIntent::swap(ids[0], ids[1]);
    }
    if (const auto* merge = std::get_if<DragCommitIntent::Merge>(&value))
        return LayoutMutationIntent::merge(merge->preview.sourceZoneID, merge->preview.targetZoneID);
    return std::nullopt;
}

// A false result has two causes, a missing zone or a snap that failed. zoneFound tells them apart
// and is written before the first return, so the caller can read it in both cases; it must not be
// null.
bool DragPipelineCoordinator::snapInto(const SnapCommitSession& session, const std::string& zoneID,
                                       bool* zoneFound) {
    const auto zone = std::find_if(session.zones.begin(), session.zones.end(),
                                   [&](const auto& z) { return z.id == zoneID; });
    *zoneFound = zone != session.zones.end();
    if (!*zoneFound) return false;
    const bool snapped = transactionOrchestrator->snapWindow(session.window, *zone, session.screen,
                                                             snapAnimationStyle(session));
    // Posted only once the window has really been placed. Transactions do not pass through here,
    // so this notification marks direct snaps alone.
    if (snapped && notifications_) notifications_->post(windowSnappedNotification);
    return snapped;
}

void DragPipelineCoordinator::executeCommit(const SnapCommitSession& session) {
    if (!session.commitIntent) return;
    const auto& value = session.commitIntent->value;
    if (const auto* snap = std::get_if<DragCommitIntent::Snap>(&value)) {
        // Needed only as snapInto's output; a plain snap ends the same way whether the zone was
        // missing or the placement failed.
        bool found = false;
        snapInto(session, snap->zoneID, &found);
        return;
    }
    if (const auto* split = std::get_if<DragCommitIntent::Split>(&value)) {
        const auto intent = transactionIntent(session);
        if (!intent) return;
        // Found by the same call as in transactionIntent, so the key in the preferred elements
        // matches the window named in the intent.
        const WindowID incoming = runtimeWindowID(session.window, session.screen);
        const std::string details = "incoming=" + incoming.canonicalValue() +
                                    " sourceZone=" + split->preview.sourceZoneID +
                                    " edge=" + std::string(LayoutEngine::rawValue(split->preview.splitEdge));
        executeTransactionalCommit("split", *intent, session.screen, details, {{incoming, session.window}});
        return;
    }
    if (const auto* swap = std::get_if<DragCommitIntent::Swap>(&value)) {
        const auto ids = runtimeWindowIDs({session.window, swap->occupiedWindow.windowElement});
        const WindowID& incoming = ids[0];
        const WindowID& resident = ids[1];
        // All conditions must hold for a transaction. If, say, the dragged window has no
        // assignment on this screen, there is no zone to trade and control goes on to the direct
        // snap below.
        if (incoming != resident && transactionOrchestrator->isWindowAssigned(incoming, session.screen) &&
            transactionOrchestrator->isWindowAssigned(resident, session.screen) &&
            !transactionOrchestrator->isExcludedWindow(swap->occupiedWindow.windowElement)) {
            const auto intent = transactionIntent(session);
            // Reached when the source zone is not in the session's zones. The drop ends with
            // nothing moved, and the direct snap is not tried, as it would need that same zone.
            if (!intent) return;
            const std::string details = "incoming=" + incoming.canonicalValue() +
                                        " resident=" + resident.canonicalValue() +
                                        " sourceZone=" + swap->dynamicPreview.sourceZoneID;
            executeTransactionalCommit(
                "swap", *intent, session.screen, details,
                {{incoming, session.window}, {resident, swap->occupiedWindow.windowElement}});
            return;
        }
        // One identity, a window the screen does not hold or one of an excluded application, which is
        // never moved: a swap cannot run, the drop still lands.
        bool found = false;
        const bool didSnap = snapInto(session, swap->dynamicPreview.sourceZoneID, &found);
        // Without the zone nothing was attempted, so nothing is logged. A zone that was found but
        // could not take the window is still logged, with didSnap=false.
        if (!found) return;
        SnapLog(logCategory,
                "Swap indisponible, placement direct op=swap incoming=" + incoming.canonicalValue() +
                    " resident=" + resident.canonicalValue() + " zone=" + swap->dynamicPreview.sourceZoneID +
                    " didSnap=" + (didSnap ? "true" : "false"),
                SessionLogLevel::info);
        return;
    }
    if (const auto* merge = std::get_if<DragCommitIntent::Merge>(&value)) {
        const auto intent = transactionIntent(session);
        if (!intent) return;
        // A merge names two zones and no window, hence the empty map of preferred elements.
        executeTransactionalCommit(
            "merge", *intent, session.screen,
            "sourceZone=" + merge->preview.sourceZoneID + " targetZone=" + merge->preview.targetZoneID, {});
    }
}

void DragPipelineCoordinator::executeTransactionalCommit(
    const std::string& operation, const LayoutMutationIntent& intent, const platform::Screen& screen,
    const std::string& details, const PreferredElements& preferredWindowElementsByID) {
    // The details appear in this line only; later lines carry just the operation and the screen,
    // so the attempt is what ties an outcome to its windows and zones.
    SnapLog(logCategory,
            "Orchestrator attempt op=" + operation + " screen=" + screen.localizedName + " " + details,
            SessionLogLevel::info);
    // The monotonic clock: a wall-clock step during the transaction must not show in its duration.
    const double start = transactionOrchestrator->mainQueue().uptime();
    try {
        // Failure is reported by exception. Both handlers recover and return, so the code after
        // the try block runs only for a transaction that completed.
        transactionOrchestrator->executeTransaction(intent, transactionOrchestrator->screenID(screen), screen,
                                                    preferredWindowElementsByID);
    } catch (const std::exception& error) {
        SnapLog(logCategory,
                "Orchestrator fallback op=" + operation + " screen=" + screen.localizedName +
                    " error=" + error.what(),
                SessionLogLevel::error);
        recoverAfterTransactionFailure(screen);
        return;
    } catch (...) {
        // Catches thrown objects that do not derive from std::exception and so have no what() to
        // log; the recovery is the same.
        SnapLog(
            logCategory,
            "Orchestrator fallback op=" + operation + " screen=" + screen.localizedName + " error=unknown",
            SessionLogLevel::error);
        recoverAfterTransactionFailure(screen);
        return;
    }
    // Runs before the clock is read again and before the diagnostics, so the duration includes the
    // stabilisation and the reports describe the reconciled screen.
    stabilizeAfterTransactionSuccess(operation, screen);
    // Uptime is in seconds and the cast drops the fraction: a difference of 0.0426 becomes 42 ms.
    const auto durationMs =
        static_cast<int64_t>((transactionOrchestrator->mainQueue().uptime() - start) * 1000.0);
    transactionOrchestrator->logPostCommitDiagnostics(
        operation, transactionOrchestrator->restorationDebugSummary(screen),
        transactionOrchestrator->restorationHealthReport(screen), durationMs);
    SnapLog(logCategory, "Orchestrator success op=" + operation + " screen=" + screen.localizedName,
            SessionLogLevel::info);
}

void DragPipelineCoordinator::stabilizeAfterTransactionSuccess(const std::string& operation,
                                                               const platform::Screen& screen) {
    SnapLog(logCategory,
            "Post-transaction reconciliation op=" + operation + " screen=" + screen.localizedName,
            SessionLogLevel::debug);
    // Success needs the same steps as failure, so a change to the recovery also changes what
    // follows every completed transaction.
    recoverAfterTransactionFailure(screen);
}

void DragPipelineCoordinator::recoverAfterTransactionFailure(const platform::Screen& screen) {
    auto& orchestrator = *transactionOrchestrator;
    // Reconciling comes first, so that the window snapshots below are taken, and the assignments
    // applied, from the state it leaves behind.
    orchestrator.reconcileState(screen);
    const ScreenID id = orchestrator.screenID(screen);
    orchestrator.applyStoredAssignments(screen, id, orchestrator.orderedVisibleWindowSnapshots(screen, id));
}

}  // namespace quenvale
