// A drag through the state machine: its start, its rewrites on every HUD refresh, Escape, its commit and
// the delayed return to idle.
#include "Core/State/StateManager.hpp"

#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

namespace quenvale {

namespace state_manager_drag {

// Carries one window drag from its start to its commit or cancellation. Each step builds a
// complete session, usually by copying the current one, and hands it to transition, so a refused
// step leaves the state as it was. The commit copies the drag's last target into a session of its
// own, and a delayed item later brings the machine back to idle. Cancelling ends a drag or a
// commit but leaves an open editor alone.
std::string joinedZoneIDs(const std::vector<LayoutEngine::Zone>& zones) {
    std::string text;
    for (const auto& zone : zones) {
        if (!text.empty()) text += ",";
        text += zone.id;
    }
    return text;
}

}  // namespace state_manager_drag

void StateManager::beginDragging(const platform::AXElement& window, const platform::Rect& startFrame,
                                 const Screen& screen, const std::vector<Zone>& zones) {
    // Written before the transition, so a drag refused during a commit still leaves its trace.
    SnapLog(logCategory,
            "beginDragging screen=" + screen.localizedName +
                " screenID=" + screenIdentifier(screen).rawValue + " windowID=" +
                WindowID::resolve(window).canonicalValue() + " startFrame=" + platform::toString(startFrame) +
                " zones=" + state_manager_drag::joinedZoneIDs(zones),
            SessionLogLevel::info);
    // No hovered zone is set yet, so a commit requested before the first updateDragging that names
    // one yields nothing.
    DragSession session;
    session.window = window;
    session.startFrame = startFrame;
    session.screen = screen;
    session.zones = zones;
    // The answer is dropped: while editing or committing the drag is refused and the caller is not
    // told.
    transition(SnapState::dragging(std::move(session)));
}

void StateManager::updateDragging(const Screen& screen, const std::vector<Zone>& zones,
                                  const std::optional<DragHUDPresentation>& hudPresentation,
                                  const std::optional<DragCommitIntent>& commitIntent,
                                  const std::optional<std::string>& hoveredZoneID,
                                  const std::optional<LayoutEngine::DynamicSplitPreview>& dynamicPreview,
                                  const std::optional<LayoutEngine::MergePreview>& mergePreview,
                                  bool isHUDVisible, std::optional<bool> hasObservedPointerDrag) {
    const DragSession* current = state_.dragSession();
    // A refresh that arrives when there is no drag session is dropped instead of starting a new
    // drag.
    if (!current) return;
    // Starting from a copy carries over the window and start frame, which the parameters do not
    // supply.
    DragSession session = *current;
    session.screen = screen;
    session.zones = zones;
    session.hudPresentation = hudPresentation;
    session.commitIntent = commitIntent;
    session.hoveredZoneID = hoveredZoneID;
    session.dynamicPreview = dynamicPreview;
    session.mergePreview = mergePreview;
    session.isHUDVisible = isHUDVisible;
    // Leaving the flag out keeps the earlier answer: once set to true, it survives later refreshes
    // that pass nothing.
    if (hasObservedPointerDrag) session.hasObservedPointerDrag = *hasObservedPointerDrag;
    transition(SnapState::dragging(std::move(session)));
}

void StateManager::cancelDraggingPreview() {
    const DragSession* current = state_.dragSession();
    // Without a drag session this falls back to a full cancel, which ends a commit but does
    // nothing when editing or idle.
    if (!current) {
        cancelDragging();
        return;
    }
    SnapLog(logCategory, "cancelDraggingPreview screen=" + current->screen.localizedName,
            SessionLogLevel::info);
    DragSession session = *current;
    // Clearing the hovered zone is what disarms the drop: beginSnapCommit answers none until a
    // later update names a zone again. The window and start frame stay, so the drag can resume.
    session.hoveredZoneID.reset();
    session.dynamicPreview.reset();
    session.mergePreview.reset();
    session.hudPresentation.reset();
    session.commitIntent.reset();
    session.isHUDVisible = false;
    transition(SnapState::dragging(std::move(session)));
}

void StateManager::cancelDraggingWithLine(std::string_view lineName) {
    using C = SnapState::Case;
    // The table would let editing go to idle, so without this test cancelling a drag would close
    // the open editor.
    if (state_.is(C::editing) || state_.is(C::idle)) return;
    SnapLog(logCategory, std::string(lineName) + " state=" + stateSummary(state_), SessionLogLevel::info);
    // When this ends a commit, the accepted transition also cancels the item completeCommit
    // scheduled.
    transition(SnapState::idle());
}

void StateManager::cancelDragging() {
    cancelDraggingWithLine("cancelDragging");
}

void StateManager::clearTransientInteractionState() {
    cancelDraggingWithLine("clearTransientInteractionState");
}

std::optional<SnapCommitSession> StateManager::beginSnapCommit() {
    const DragSession* drag = state_.dragSession();
    // Without a hovered zone the state stays dragging, so the caller still has to end the drag
    // itself.
    if (!drag || !drag->hoveredZoneID) return std::nullopt;
    SnapCommitSession commit;
    commit.window = drag->window;
    commit.screen = drag->screen;
    commit.zones = drag->zones;
    commit.hasObservedPointerDrag = drag->hasObservedPointerDrag;
    commit.hoveredZoneID = *drag->hoveredZoneID;
    commit.dynamicPreview = drag->dynamicPreview;
    commit.mergePreview = drag->mergePreview;
    commit.commitIntent = drag->commitIntent;
    commit.startFrame = drag->startFrame;
    // Only the split preview decides: a swap-mode preview commits as a swap whatever the intent says.
    const bool swapping = drag->dynamicPreview && drag->dynamicPreview->isSwapMode;
    // The commit session is handed out only once the state has accepted it.
    if (!transition(swapping ? SnapState::swapping(commit) : SnapState::snapping(commit)))
        return std::nullopt;
    return commit;
}

void StateManager::completeCommit(double seconds) {
    // Calling again restarts the wait: after calls with 0.2 and then 0.5 seconds, only the second
    // item remains.
    idleTransitionWorkItem_.cancel();
    idleTransitionWorkItem_ = mainQueue_.asyncAfter(seconds, [weak = weak_from_this()] {
        // Whatever the state is by then, idle is allowed; any accepted change before cancelled this item.
        if (auto self = weak.lock()) self->transition(SnapState::idle());
    });
}

}  // namespace quenvale
