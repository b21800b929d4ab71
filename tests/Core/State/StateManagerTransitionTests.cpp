// The transition table, the summaries and their log lines, and publishing to the subscriber.
#include <gtest/gtest.h>

#include "Core/State/StateManagerFixture.hpp"

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;

namespace {

// Drives a StateManager on a simulated desktop and checks which changes of state it accepts, how
// it logs them and when subscribers hear of them. reach() takes an idle machine to a source state,
// request() asks for a target, and the tests then compare the state, the counted log lines and the
// published values. Delayed work sits on the simulation's queue, so a return to idle or a
// notification waits until a test advances or settles it. Each call of window() adds a new app
// with its own window.
class StateTransitions : public StateManagerTest {
  protected:
    platform::AXElement window() {
        const int32_t pid = sim.addApp("Editor");
        const WindowId w = sim.addWindow(pid, Rect(100, 100, 600, 400), "Doc");
        sim.settle();
        return sim.desktop.element(w);
    }
    // Puts the machine into `state` through its public operations.
    void reach(Case state) {
        // The machine must be idle on entry: the idle case does nothing, and the other cases start
        // with enterEditing or beginDragging, which a snapping or swapping machine would refuse.
        switch (state) {
            case Case::idle:
                return;
            case Case::editing:
                manager().enterEditing(screen());
                return;
            case Case::dragging:
            case Case::snapping:
            case Case::swapping:
                break;
        }
        const auto z = zones();
        manager().beginDragging(window(), Rect(100, 100, 600, 400), screen(), z);
        if (state == Case::dragging) return;
        std::optional<LayoutEngine::DynamicSplitPreview> preview;
        if (state == Case::swapping) {
            // A commit becomes swapping instead of snapping when the last drag update carried a
            // preview in swap mode. The rest of the preview keeps its defaults, as only this flag
            // matters here.
            preview = LayoutEngine::DynamicSplitPreview{};
            preview->isSwapMode = true;
        }
        // The commit needs a target, so the drag first hovers the first zone with its display
        // visible. This rewrites the dragging state, so reaching snapping publishes three values:
        // dragging, dragging, snapping.
        manager().updateDragging(screen(), z, std::nullopt, std::nullopt, z[0].id, preview, std::nullopt,
                                 true);
        // A failing ASSERT here leaves reach() only and not the calling test, so a caller that
        // depends on the state should check it, as the pair test does.
        ASSERT_TRUE(manager().beginSnapCommit());
    }
    // Asks for `state` through the operation that requests it.
    void request(Case state) {
        switch (state) {
            case Case::idle:
                // The return to idle is scheduled on the queue even with a delay of 0, so the
                // queue has to move on a little before the state can be read.
                manager().completeCommit(0);
                sim.queue.advance(0.01);
                return;
            case Case::editing:
                manager().enterEditing(screen());
                return;
            case Case::dragging:
                manager().beginDragging(window(), Rect(0, 0, 300, 300), screen(), zones());
                return;
            // These two are reached only by committing a drag, so there is no single operation to
            // ask with, and no row of the pair test has them as its target.
            case Case::snapping:
            case Case::swapping:
                break;
        }
    }
};

const char* name(SnapState::Case c) {
    switch (c) {
        case SnapState::Case::dragging:
            return "dragging";
        case SnapState::Case::snapping:
            return "snapping";
        case SnapState::Case::swapping:
            return "swapping";
        case SnapState::Case::editing:
            return "editing";
        case SnapState::Case::idle:
            return "idle";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers
    // that warn about unhandled cases can point out a newly added one.
    return "?";
}

TEST(StateTransitionTable, AllowsExactlyTheTableEntries) {
    using C = SnapState::Case;
    // Both the rows and the columns of the table follow this order, so a new state needs an entry
    // here, a new row and one more column in every row. For example, allowed[4][0] is idle to
    // dragging, which is true, and allowed[0][3] is dragging to editing, which is false.
    const std::vector<C> order{C::dragging, C::snapping, C::swapping, C::editing, C::idle};
    // Rows: from; columns: to, in the order above.
    const std::vector<std::vector<bool>> allowed{
        {true, true, true, false, true},     // dragging
        {false, false, false, false, true},  // snapping
        {false, false, false, false, true},  // swapping
        {false, false, false, true, true},   // editing
        {true, false, false, true, true},    // idle
    };
    for (size_t from = 0; from < order.size(); ++from) {
        for (size_t to = 0; to < order.size(); ++to) {
            EXPECT_EQ(StateManager::canTransition(order[from], order[to]), allowed[from][to])
                << name(order[from]) << " -> " << name(order[to]);
        }
    }
}

TEST_F(StateTransitions, OperationsReachOnlyTheStatesTheTableAllows) {
    // Each pair is run through the operation that requests the target from a machine in the source state.
    struct Row {
        Case from;
        Case to;
        bool accepted;
    };
    const std::vector<Row> rows{
        {Case::idle, Case::dragging, true},      {Case::idle, Case::editing, true},
        {Case::dragging, Case::dragging, true},  {Case::dragging, Case::editing, false},
        {Case::snapping, Case::dragging, false}, {Case::snapping, Case::editing, false},
        {Case::swapping, Case::dragging, false}, {Case::swapping, Case::editing, false},
        {Case::editing, Case::dragging, false},  {Case::editing, Case::editing, true},
        {Case::snapping, Case::idle, true},      {Case::swapping, Case::idle, true},
        {Case::editing, Case::idle, true},       {Case::dragging, Case::idle, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(name(row.from)) + " -> " + name(row.to));
        // A refused row leaves the machine in its source state, and an accepted one in its target.
        // Both cancels run because either an editing or a drag session may be left over, and
        // reach() needs an idle machine.
        manager().cancelEditing("test");
        manager().cancelDragging();
        reach(row.from);
        ASSERT_EQ(manager().state().kind(), row.from);
        // The log grows over all rows, so the count is taken after reach() and compared as a
        // difference: an accepted request adds no refusal line, a refused one adds exactly one.
        const size_t refusedBefore = countLines("WARN", "Transition refusée");
        request(row.to);
        EXPECT_EQ(manager().state().kind(), row.accepted ? row.to : row.from);
        EXPECT_EQ(countLines("WARN", "Transition refusée"), refusedBefore + (row.accepted ? 0 : 1));
    }
}

TEST_F(StateTransitions, RefusedTransitionLogsBothSummariesAndKeepsThePendingReturnToIdle) {
    reach(Case::snapping);
    manager().completeCommit(0.3);
    // Asked while the return to idle is still 0.3 s away. The refusal must neither change the
    // state nor drop that scheduled return.
    manager().beginDragging(window(), Rect(0, 0, 300, 300), screen(), zones());

    const std::string k = key(screen());
    EXPECT_EQ(
        countLines("WARN", "Transition refusée from=snapping(screenID=" + k + ", hovered=" + zones()[0].id +
                               ") to=dragging(screenID=" + k + ", hovered=<nil>, visible=false)"),
        1u);
    // One line comes from reach() and one from the refused call, so beginDragging logs its request
    // even when the transition is then turned down.
    EXPECT_EQ(countLines("INFO", "beginDragging screen=Built-in Display"), 2u);
    EXPECT_EQ(manager().state().kind(), Case::snapping);
    // Just past the 0.3 s of completeCommit, so the return scheduled before the refused drag is
    // now due.
    sim.queue.advance(0.31);
    EXPECT_EQ(manager().state().kind(), Case::idle);
}

TEST_F(StateTransitions, EnteringTheEditorDuringADragIsRefusedAndDoesNotActivate) {
    reach(Case::dragging);
    manager().enterEditing(screen());
    EXPECT_EQ(manager().state().kind(), Case::dragging);
    // The activation belongs to an accepted entry into the editor. The counter stays at 0 after
    // the refusal and reaches 1 only once the drag is cancelled and the editor opens.
    EXPECT_EQ(activations, 0);
    manager().cancelDragging();
    manager().enterEditing(screen());
    EXPECT_TRUE(manager().isEditing());
    EXPECT_EQ(activations, 1);
}

TEST_F(StateTransitions, SummariesNameTheScreenKeyAndTheSessionDetails) {
    const std::string k = key(screen());
    const auto z = zones();
    DragSession drag;
    drag.screen = screen();
    EditSession empty;
    empty.screen = screen();
    EditSession three = empty;
    three.zones = z;
    SnapCommitSession commit;
    commit.screen = screen();
    commit.hoveredZoneID = "center";
    DragSession hovering = drag;
    hovering.hoveredZoneID = "left";
    hovering.isHUDVisible = true;

    // The states are built directly, without running the machine, so the summaries are tested
    // apart from the transitions. A drag without a hovered zone shows <nil>, and the editor gives
    // the number of zones, not their ids.
    const std::vector<std::pair<SnapState, std::string>> cases{
        {SnapState::idle(), "idle"},
        {SnapState::dragging(drag), "dragging(screenID=" + k + ", hovered=<nil>, visible=false)"},
        {SnapState::dragging(hovering), "dragging(screenID=" + k + ", hovered=left, visible=true)"},
        {SnapState::snapping(commit), "snapping(screenID=" + k + ", hovered=center)"},
        {SnapState::swapping(commit), "swapping(screenID=" + k + ", hovered=center)"},
        {SnapState::editing(empty), "editing(screenID=" + k + ", zones=0)"},
        {SnapState::editing(three), "editing(screenID=" + k + ", zones=" + std::to_string(z.size()) + ")"},
    };
    for (const auto& [state, summary] : cases) EXPECT_EQ(StateManager::stateSummary(state), summary);
}

TEST_F(StateTransitions, RewritingADragLogsAtDebugUnlessItsSummaryChanges) {
    reach(Case::dragging);
    const auto z = zones();
    auto update = [&](std::optional<std::string> hovered, bool visible) {
        manager().updateDragging(screen(), z, std::nullopt, std::nullopt, hovered, std::nullopt, std::nullopt,
                                 visible);
    };
    // The drag starts with no hovered zone and not visible. Of the four updates, the first and
    // last leave the summary as it was and log at DEBUG, while the second and third change it and
    // log at INFO, which gives the two counts of 2 below.
    update(std::nullopt, false);  // same summary
    update(z[1].id, false);       // hovered zone changes
    update(z[1].id, true);        // visibility changes
    update(z[1].id, true);        // same again

    EXPECT_EQ(countLines("DEBUG", "Transition from=dragging"), 2u);
    EXPECT_EQ(countLines("INFO", "Transition from=dragging"), 2u);
    // The text runs across the end of the old summary and the start of the new one, so it matches
    // only the second update, where the zone changes and the visibility does not.
    EXPECT_EQ(countLines("INFO", "hovered=<nil>, visible=false) to=dragging(screenID=" + key(screen()) +
                                     ", hovered=" + z[1].id + ", visible=false)"),
              1u);
}

TEST_F(StateTransitions, IdleToIdleIsAcceptedPublishedAndLoggedAtDebug) {
    std::vector<Case> seen;
    manager().subscribe([&](const SnapState& s) { seen.push_back(s.kind()); });
    manager().completeCommit(0);
    sim.queue.advance(0.01);
    EXPECT_EQ(countLines("DEBUG", "Transition from=idle to=idle"), 1u);
    EXPECT_EQ(seen, std::vector<Case>{Case::idle});
}

TEST_F(StateTransitions, SubscribersGetEveryPublishedValueLaterInOrder) {
    std::vector<Case> seen;
    const auto token = manager().subscribe([&](const SnapState& s) { seen.push_back(s.kind()); });
    reach(Case::snapping);
    manager().cancelDragging();
    // Nothing has run the queue since the first transition: window() settles it before the drag
    // begins, not after.
    EXPECT_TRUE(seen.empty()) << "never inside the transition";
    sim.settle();
    EXPECT_EQ(seen, (std::vector<Case>{Case::dragging, Case::dragging, Case::snapping, Case::idle}));

    manager().unsubscribe(token);
    // The machine still publishes this change. The count stays at 4 because the token's subscriber
    // is gone.
    reach(Case::editing);
    sim.settle();
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(StateTransitions, ReleasingTheManagerCancelsItsPendingReturnToIdle) {
    reach(Case::snapping);
    manager().completeCommit(0.3);
    std::weak_ptr<StateManager> weak = release();
    // Expired at once, although a return to idle is still queued: the queued work must not own the
    // manager, or it would keep it alive.
    EXPECT_TRUE(weak.expired());
    sim.queue.advance(1);
    EXPECT_EQ(countLines("INFO", "to=idle"), 0u);
}

}  // namespace
