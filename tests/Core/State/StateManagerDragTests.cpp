// A drag through the state machine: its rewrites, Escape, the commit, the delayed return to idle, and
// what display and Space changes do to a drag or a commit.
#include <gtest/gtest.h>

#include "Core/State/StateManagerFixture.hpp"

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;

namespace {

// Follows one simulated window from the start of a drag, through hovering a zone, to a commit and
// back to idle, and breaks in at each stage with Escape, a new drag, a display change or a Space
// switch. `begin` starts the drag without a target, and `hover` gives it one, which
// `beginSnapCommit` needs before it moves the state to snapping or swapping. `completeCommit` then
// only sets a deadline, so the return to idle happens when the tests advance `sim.queue` past it.
// The tests read the result from the state, the drag session, the log and the reported incidents.
class StateDrag : public StateManagerTest {
  protected:
    StateDrag() {
        const int32_t pid = sim.addApp("Editor");
        dragged = sim.desktop.element(sim.addWindow(pid, Rect(100, 100, 600, 400), "Doc"));
        // Lets the events from adding the app and window run out, so they do not mix with what a
        // test triggers.
        sim.settle();
    }
    // The frame is the one the window was created with, and the tests expect it back as
    // `startFrame`.
    void begin() { manager().beginDragging(dragged, Rect(100, 100, 600, 400), screen(), zones()); }
    // A drag hovering zone `index` with a split preview, swap-mode or not, and the given intent.
    void hover(size_t index, std::optional<bool> swapMode = std::nullopt,
               std::optional<DragCommitIntent> intent = std::nullopt) {
        const auto z = zones();
        std::optional<LayoutEngine::DynamicSplitPreview> preview;
        // Three cases matter: no preview at all, a preview that splits, and a preview that swaps.
        // An empty `swapMode` leaves the preview out and does not mean false.
        if (swapMode) {
            preview = LayoutEngine::DynamicSplitPreview{};
            preview->sourceZoneID = z[index].id;
            preview->isSwapMode = *swapMode;
        }
        // Without an explicit intent the drop snaps to the hovered zone, so a plain `hover` is
        // ready to commit.
        if (!intent) intent = DragCommitIntent::snap(z[index].id);
        // The last argument marks that the pointer was seen dragging. Tests rely on it when they
        // expect `hasObservedPointerDrag` to be true after a hover.
        manager().updateDragging(screen(), z,
                                 DragHUDPresentation{DragHUDPresentationStyle::singleTarget, z[index]},
                                 intent, z[index].id, preview, std::nullopt, true, true);
    }

    platform::AXElement dragged;
};

TEST_F(StateDrag, DropCommitsAndReturnsToIdleThreeTenthsOfASecondAfterTheCommit) {
    begin();
    hover(1);
    // Moves the state and hands back the drag session as it was at the drop, so the caller has the
    // window, zones and intent it needs to carry the commit out.
    const auto commit = manager().beginSnapCommit();

    ASSERT_TRUE(commit);
    EXPECT_EQ(manager().state().kind(), Case::snapping);
    EXPECT_EQ(commit->window, dragged);
    EXPECT_EQ(commit->hoveredZoneID, zones()[1].id);
    EXPECT_EQ(commit->startFrame, Rect(100, 100, 600, 400));
    EXPECT_EQ(commit->zones, zones());
    EXPECT_TRUE(commit->hasObservedPointerDrag);
    ASSERT_TRUE(commit->commitIntent);
    // `std::get` throws if the intent is not a snap, so this line checks the kind as well as the
    // zone.
    EXPECT_EQ(std::get<DragCommitIntent::Snap>(commit->commitIntent->value).zoneID, zones()[1].id);

    manager().completeCommit(0.3);
    // 0.29 s and 0.31 s lie on either side of the 0.3 s deadline.
    sim.queue.advance(0.29);
    EXPECT_EQ(manager().state().kind(), Case::snapping);
    sim.queue.advance(0.02);
    EXPECT_EQ(manager().state().kind(), Case::idle);
}

TEST_F(StateDrag, CommitCaseFollowsTheSplitPreviewsSwapModeOnly) {
    struct Row {
        std::optional<bool> swapMode;
        bool mergeIntent;
        Case expected;
    };
    // The merge intent appears with and without a swap preview: with one the state is swapping,
    // without one snapping. The intent therefore does not decide the case; only `isSwapMode` does.
    for (const Row& row : {Row{std::nullopt, false, Case::snapping}, Row{false, false, Case::snapping},
                           Row{true, false, Case::swapping}, Row{true, true, Case::swapping},
                           Row{std::nullopt, true, Case::snapping}}) {
        // Ends the commit the previous row left open. On the first row the state is idle and the
        // call does nothing.
        manager().cancelDragging();
        begin();
        std::optional<DragCommitIntent> intent;
        if (row.mergeIntent) intent = DragCommitIntent::merge(LayoutEngine::MergePreview{"a", "b", {}});
        hover(0, row.swapMode, intent);
        ASSERT_TRUE(manager().beginSnapCommit());
        EXPECT_EQ(manager().state().kind(), row.expected);
    }
}

TEST_F(StateDrag, CommitWithoutAHoveredZoneReturnsNothingAndKeepsTheDrag) {
    begin();
    // No `hover` came before, so there is no target. The refusal must leave the drag running,
    // since the user may still move on to a zone.
    EXPECT_FALSE(manager().beginSnapCommit());
    ASSERT_TRUE(manager().dragSession());
    EXPECT_EQ(manager().dragSession()->window, dragged);
    manager().cancelDragging();
    EXPECT_FALSE(manager().beginSnapCommit()) << "nothing from idle either";
    EXPECT_EQ(manager().state().kind(), Case::idle);
}

TEST_F(StateDrag, ASecondCompleteCommitReplacesTheFirstDeadline) {
    begin();
    hover(0);
    ASSERT_TRUE(manager().beginSnapCommit());
    manager().completeCommit(0.3);
    sim.queue.advance(0.2);
    // Called at 0.2 s, this moves the deadline from 0.3 s to 0.5 s. At 0.4 s the state is still
    // snapping, and at 0.51 s it is idle.
    manager().completeCommit(0.3);
    sim.queue.advance(0.2);
    EXPECT_EQ(manager().state().kind(), Case::snapping) << "the first deadline is gone";
    sim.queue.advance(0.11);
    EXPECT_EQ(manager().state().kind(), Case::idle);
}

TEST_F(StateDrag, ANewDragBeforeTheDeadlinePreventsTheReturnToIdle) {
    begin();
    hover(0);
    ASSERT_TRUE(manager().beginSnapCommit());
    manager().completeCommit(0.3);
    // The deadline set for 0.3 s belongs to the commit ended here. If it still fired, it would
    // throw the new drag below back to idle.
    manager().cancelDragging();
    begin();
    sim.queue.advance(1);
    EXPECT_EQ(manager().state().kind(), Case::dragging);
}

TEST_F(StateDrag, EscapeDropsTheTargetButKeepsTheDraggedWindowAndZones) {
    begin();
    hover(2, false);
    manager().cancelDraggingPreview();

    const auto session = manager().dragSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->window, dragged);
    EXPECT_EQ(session->startFrame, Rect(100, 100, 600, 400));
    EXPECT_EQ(session->zones, zones());
    EXPECT_TRUE(session->hasObservedPointerDrag);
    // Joined with or, so a single field left over from the hover is enough to fail the check.
    EXPECT_FALSE(session->hoveredZoneID || session->dynamicPreview || session->mergePreview ||
                 session->hudPresentation || session->commitIntent);
    EXPECT_FALSE(session->isHUDVisible);
    EXPECT_EQ(countLines("INFO", "cancelDraggingPreview screen=Built-in Display"), 1u);

    // The drag goes on after Escape: the next update sets a target again without a new
    // `beginDragging`.
    hover(1);
    EXPECT_EQ(manager().dragSession()->hoveredZoneID, zones()[1].id) << "a later refresh sets a new target";
}

TEST_F(StateDrag, UpdateKeepsThePointerDragFlagWhenNotGiven) {
    begin();
    EXPECT_FALSE(manager().dragSession()->hasObservedPointerDrag);
    hover(0);
    // The pointer-drag argument is left out, which means keep the old value. The empty target
    // arguments are taken literally and clear the hovered zone.
    manager().updateDragging(screen(), zones(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, false);
    EXPECT_TRUE(manager().dragSession()->hasObservedPointerDrag);
    EXPECT_FALSE(manager().dragSession()->hoveredZoneID);
}

TEST_F(StateDrag, EscapeDuringACommitEndsIt) {
    begin();
    hover(0);
    ASSERT_TRUE(manager().beginSnapCommit());
    // Once a commit runs there is no preview to drop, so the call ends the whole interaction and
    // logs it as `cancelDragging`, with the state it left.
    manager().cancelDraggingPreview();
    EXPECT_EQ(manager().state().kind(), Case::idle);
    EXPECT_EQ(countLines("INFO", "cancelDragging state=snapping(screenID="), 1u);
}

TEST_F(StateDrag, CancelAndClearLeaveTheEditorAndIdleAloneWithoutALine) {
    manager().cancelDragging();
    manager().clearTransientInteractionState();
    openEditor();
    // Both calls concern drags and commits only. Were they to reset any state, they would close
    // the editor here.
    manager().cancelDragging();
    manager().clearTransientInteractionState();
    EXPECT_TRUE(manager().isEditing());
    EXPECT_EQ(countLines("INFO", "cancelDragging"), 0u);
    EXPECT_EQ(countLines("INFO", "clearTransientInteractionState"), 0u);
}

TEST_F(StateDrag, ClearingDuringASwapLogsTheSwapAndReturnsToIdle) {
    begin();
    hover(0, true);
    ASSERT_TRUE(manager().beginSnapCommit());
    manager().clearTransientInteractionState();
    EXPECT_EQ(manager().state().kind(), Case::idle);
    // The line names the state as it was before the reset, with the screen key and the hovered
    // zone.
    EXPECT_EQ(countLines("INFO", "clearTransientInteractionState state=swapping(screenID=" + key(screen()) +
                                     ", hovered=" + zones()[0].id + ")"),
              1u);
}

TEST_F(StateDrag, BeginDraggingLogsWindowFrameAndZones) {
    begin();
    std::string ids;
    // Commas go between the ids only, none before the first or after the last, as in the logged
    // list.
    for (const auto& z : zones()) ids += (ids.empty() ? "" : ",") + z.id;
    EXPECT_EQ(countLines("INFO", "beginDragging screen=Built-in Display screenID=" + key(screen()) +
                                     " windowID=" + WindowID::resolve(dragged).canonicalValue() +
                                     " startFrame={{100, 100}, {600, 400}} zones=" + ids),
              1u);
}

// ---- Displays and Spaces ----

TEST_F(StateDrag, DisplayChangeKeepingTheScreenReseatsTheDragWithFreshZonesAndNoTarget) {
    begin();
    // Sets a target and a split preview first, so there is something for the display change to
    // clear.
    hover(1, false);
    // The stored layout changed meanwhile; the drag must show the zones of now.
    LayoutEngine::shared().save(LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, screen()),
                                screen());
    // The list still holds the drag's screen. The drag goes on with the window and pointer flag it
    // had, but its target is dropped because it referred to the old zones.
    manager().handleScreenConfigurationChanged(sim.desktop.screens());

    const auto session = manager().dragSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->zones, LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, screen()));
    EXPECT_FALSE(session->hoveredZoneID || session->dynamicPreview || session->hudPresentation ||
                 session->commitIntent);
    EXPECT_EQ(session->window, dragged);
    EXPECT_TRUE(session->hasObservedPointerDrag);
    EXPECT_TRUE(incidents.empty());
}

TEST_F(StateDrag, DisplayChangeWithoutTheDragsScreenEndsTheDragWithAWarningAndAnIncident) {
    begin();
    // Added before the other display is removed, so one screen remains and `screens[0]` below is
    // "Side".
    sim.addScreen(Rect(1440, 0, 1280, 800), 0, "Side");
    sim.desktop.removeScreen(screenId);
    // The dragged screen's key is read now, without its display.
    const std::string before = StateManager::stateSummary(manager().state());
    const auto screens = sim.desktop.screens();
    // The list does not hold the drag's screen, so there are no zones left to drop on and the drag
    // ends.
    manager().handleScreenConfigurationChanged(screens);
    sim.settle();

    EXPECT_EQ(manager().state().kind(), Case::idle);
    const std::string list = "Side=" + key(screens[0]);
    EXPECT_EQ(
        countLines("INFO", "handleScreenConfigurationChanged state=" + before + " activeScreens=" + list),
        1u);
    EXPECT_EQ(countLines("WARN", "drag session screen disappeared, returning to idle"), 1u);
    ASSERT_EQ(incidents.size(), 1u);
    EXPECT_EQ(incidents[0].incidentKey, "incident.statemanager.drag.session.screen.disappeared");
    // The incident repeats the state and the screen list from the log line, so a report can be
    // read without the log.
    EXPECT_EQ(incidents[0].details, (std::vector<std::string>{"state=" + before, "activeScreens=" + list}));
}

TEST_F(StateDrag, DisplayChangeAlwaysInterruptsACommit) {
    begin();
    hover(0);
    ASSERT_TRUE(manager().beginSnapCommit());
    // The commit's screen is still in the list. A drag would be reseated in this case, but a
    // commit ends either way.
    manager().handleScreenConfigurationChanged(sim.desktop.screens());
    sim.settle();
    EXPECT_EQ(manager().state().kind(), Case::idle);
    EXPECT_EQ(
        countLines("WARN", "commit session interrupted by screen configuration change, returning to idle"),
        1u);
    ASSERT_EQ(incidents.size(), 1u);
    EXPECT_EQ(incidents[0].summary, "commit session interrupted by screen configuration change");
}

TEST_F(StateDrag, EmptyScreenListEndsTheDragAndIdleOnlyLogs) {
    // Nothing is running, so an empty list leaves one log line, with nothing after
    // `activeScreens=`, and no incident.
    manager().handleScreenConfigurationChanged({});
    EXPECT_EQ(countLines("INFO", "handleScreenConfigurationChanged state=idle activeScreens="), 1u);
    EXPECT_TRUE(incidents.empty());
    begin();
    // An empty list cannot hold the drag's screen, so it counts as the screen having gone. The
    // single incident below comes from this call.
    manager().handleScreenConfigurationChanged({});
    sim.settle();
    EXPECT_EQ(manager().state().kind(), Case::idle);
    EXPECT_EQ(incidents.size(), 1u);
}

TEST_F(StateDrag, SpaceSwitchEndsEveryInteraction) {
    struct Row {
        std::function<void()> setUp;
        std::string level;
        std::string line;
    };
    // The rows share one manager and one log. Each row ends in idle, which is where the next
    // set-up starts, and each looks for a different line, so a count of one stays right without
    // clearing the log.
    const std::vector<Row> rows{
        {[] {}, "INFO", "handleActiveSpaceChanged while idle"},
        {[&] { begin(); }, "INFO", "handleActiveSpaceChanged reset state=dragging("},
        {[&] {
             begin();
             hover(0);
             manager().beginSnapCommit();
         },
         "INFO", "handleActiveSpaceChanged reset state=snapping("},
        {[&] { openEditor(); }, "WARN", "handleActiveSpaceChanged cancels editing session"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        row.setUp();
        std::vector<Case> published;
        const auto token = manager().subscribe([&](const SnapState& s) { published.push_back(s.kind()); });
        sim.settle();
        // Drops what the set-up published, so only changes caused by the Space switch are counted.
        published.clear();
        // Read before the switch, because afterwards the state is idle in every row.
        const bool wasIdle = manager().state().is(Case::idle);
        manager().handleActiveSpaceChanged();
        sim.settle();
        EXPECT_EQ(manager().state().kind(), Case::idle);
        EXPECT_EQ(countLines(row.level, row.line), 1u);
        // Subscribers hear of one change per interrupted interaction. A switch while idle changes
        // nothing and must not publish.
        EXPECT_EQ(published.size(), wasIdle ? 0u : 1u);
        // The callback holds a reference to `published`, which goes away at the end of this pass,
        // so it must be removed before then.
        manager().unsubscribe(token);
    }
    EXPECT_EQ(countLines("INFO", "Editing cancelled reason=active-space-changed"), 1u);
}

}  // namespace
