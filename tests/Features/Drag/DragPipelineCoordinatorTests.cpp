// The drop's commit against the real orchestrator: direct snaps and their notification, the swap that
// falls back to a direct snap, failing transactions, split directions and runtime identities.
#include "DragMonitorFixture.hpp"
#include "Features/Drag/DragPipelineCoordinator.hpp"

namespace quenvale::testing {
namespace {

// Fixture that drives the drop commit end to end on the simulated desktop. A test builds a session
// with commit(), hands it to executeCommit, lets virtual time pass where needed, and then reads
// window frames, the notification count and log lines.
class DragPipelineCoordinatorTest : public DragMonitorTest {
  public:
    DragPipelineCoordinatorTest() {
        // The observer is tied to the fixture's own notification centre, the same one given to the
        // coordinator, so snappedNotifications counts the posts made by this test's commits.
        observation = platform::ScopedObservation(
            sim.notifications,
            sim.notifications.addObserver(DragPipelineCoordinator::windowSnappedNotification, nullptr,
                                          platform::Delivery::postingThread,
                                          [this](const platform::Notification&) { ++snappedNotifications; }));
    }

    // Uses the shared orchestrator rather than a scripted one, so assignments made through the
    // fixture and the transactions started by a commit act on the same state.
    DragPipelineCoordinator coordinator{LayoutTransactionOrchestrator::shared(), &sim.notifications};

    // Builds the session as it stands at the moment of the drop, with a pointer drag already
    // observed. The hovered ID is given apart from the intent because the two may differ: the swap
    // tests pass "dynamic_swap", which is no zone of the layout.
    SnapCommitSession commit(WindowId w, DragCommitIntent intent, std::string hovered) {
        SnapCommitSession s;
        s.window = element(w);
        s.screen = screen();
        s.zones = zones();
        s.hasObservedPointerDrag = true;
        s.hoveredZoneID = std::move(hovered);
        s.commitIntent = std::move(intent);
        return s;
    }

    int snappedNotifications = 0;
    // Declared after the counter its callback increments. Members are destroyed in reverse order,
    // so the observation goes before the counter does.
    platform::ScopedObservation observation;
};

TEST_F(DragPipelineCoordinatorTest, ASnapMovesTheWindowAndPostsTheNotificationWithoutATransaction) {
    const WindowId w = window({100, 100, 300, 300});
    coordinator.executeCommit(commit(w, DragCommitIntent::snap("preset-center"), "preset-center"));
    sim.queue.advance(1.0);
    EXPECT_EQ(sim.desktop.screenFrame(w), snappedRect("preset-center"));
    EXPECT_EQ(snappedNotifications, 1);
    // The absence of an attempt line is what tells a direct snap from a transaction, since the
    // final frame alone could come from either.
    EXPECT_EQ(countLines("Orchestrator attempt"), 0u);

    // An unknown zone does nothing at all.
    coordinator.executeCommit(commit(w, DragCommitIntent::snap("nowhere"), "nowhere"));
    // The count runs on over both commits, so staying at 1 means the second commit posted nothing.
    EXPECT_EQ(snappedNotifications, 1);
}

TEST_F(DragPipelineCoordinatorTest, ASwapWithAnUnassignedOccupantSnapsIntoTheSourceZone) {
    const WindowId resident = window({100, 100, 300, 300});
    // Fills preset-left with a window other than the occupant named in the swap, so the intent
    // disagrees with what the orchestrator knows about the zone.
    assign(resident, "preset-left");
    const WindowId dragged = window({1000, 100, 300, 300});
    // The occupant is some other window that holds no zone on this screen.
    const WindowId stranger = sim.addWindow(editor, {600, 500, 300, 300}, "Other");
    sim.settle();
    const LayoutEngine::OccupiedWindow occupant{windowID(stranger).canonicalValue(), element(stranger),
                                                sim.desktop.screenFrame(stranger)};
    // The pointer is put at the zone's centre to get a preview for exchanging windows. The split
    // test further down takes a point close to an edge instead.
    auto preview = *DragGeometry::buildDynamicPreview(occupant, zone("preset-left"),
                                                      zone("preset-left").rect.center(), true, 8);
    const platform::Rect leftRect = snappedRect("preset-left");
    // This is the precondition of the case: with no zone of its own on this screen, the occupant
    // has nothing to exchange.
    ASSERT_FALSE(orchestrator().isWindowAssigned(windowID(stranger), screen()));

    coordinator.executeCommit(commit(dragged, DragCommitIntent::swap(preview, occupant), "dynamic_swap"));
    sim.queue.advance(1.0);
    // The searched text stops at "incoming=" so that the window's ID, which is made at run time,
    // plays no part in the match.
    EXPECT_EQ(countLines("Swap indisponible, placement direct op=swap incoming="), 1u);
    EXPECT_EQ(countLines("zone=preset-left didSnap=true"), 1u);
    // Shows that the swap was turned down before a transaction began. One that began and failed
    // would leave an attempt line, as the failing merge does.
    EXPECT_EQ(countLines("Orchestrator attempt op=swap"), 0u);
    EXPECT_EQ(sim.desktop.screenFrame(dragged), leftRect);
    EXPECT_EQ(snappedNotifications, 1);
}

// The occupant held its zone before its application was excluded: the dropped window takes the zone as a
// plain snap, and the occupant is neither moved nor kept in a zone.
TEST_F(DragPipelineCoordinatorTest, ASwapWithAnExcludedOccupantSnapsIntoTheZoneAndLeavesTheOccupant) {
    const WindowId resident = window({100, 100, 300, 300}, sim.addApp("Blocked"));
    assign(resident, "preset-left");
    const WindowId dragged = window({1000, 100, 300, 300});
    assign(dragged, "preset-right");
    // Comes after both assignments on purpose: the exclusion must meet a window that already holds
    // preset-left, or the case would be the same as that of an unassigned occupant.
    BlacklistManager::shared()->add("com.example.Blocked");
    const LayoutEngine::OccupiedWindow occupant{windowID(resident).canonicalValue(), element(resident),
                                                sim.desktop.screenFrame(resident)};
    auto preview = *DragGeometry::buildDynamicPreview(occupant, zone("preset-left"),
                                                      zone("preset-left").rect.center(), true, 8);
    // Taken after the assignment has moved the window and before the commit, so the later
    // comparison covers just what the commit does to the occupant.
    const platform::Rect residentFrame = sim.desktop.screenFrame(resident);

    coordinator.executeCommit(commit(dragged, DragCommitIntent::swap(preview, occupant), "dynamic_swap"));
    sim.queue.advance(1.0);
    EXPECT_EQ(sim.desktop.screenFrame(dragged), snappedRect("preset-left"));
    EXPECT_EQ(sim.desktop.screenFrame(resident), residentFrame);
    // The frame is unchanged but the assignment is gone: the occupant stays where it is on the
    // desktop while its zone passes to the dropped window.
    EXPECT_FALSE(orchestrator().isWindowAssigned(windowID(resident), screen()));
    EXPECT_EQ(countLines("Swap indisponible, placement direct op=swap incoming="), 1u);
    EXPECT_EQ(countLines("Orchestrator attempt op=swap"), 0u);
}

TEST_F(DragPipelineCoordinatorTest, AFailingMergeLogsTheAttemptAndTheFallbackOnly) {
    const WindowId w = window({100, 100, 300, 300});
    // Two zones that are not neighbours cannot merge: the transaction throws.
    const LayoutEngine::MergePreview merge{"preset-left", "preset-right", zone("preset-left")};
    coordinator.executeCommit(commit(w, DragCommitIntent::merge(merge), "preset-left"));
    EXPECT_EQ(countLines("Orchestrator attempt op=merge screen=Built-in Display sourceZone=preset-left "
                         "targetZone=preset-right"),
              1u);
    // No virtual time passes before the logs are read, so the attempt and the fallback must both
    // be written by the time executeCommit returns. The error's own text is left out of the match.
    EXPECT_EQ(countLines("Orchestrator fallback op=merge screen=Built-in Display error="), 1u);
    EXPECT_EQ(countLines("Post-transaction reconciliation"), 0u);
    EXPECT_EQ(countLines("Orchestrator success"), 0u);
    // The failed transaction must leave the layout at its three zones; a merge that went through
    // would have reduced them.
    EXPECT_EQ(zones().size(), 3u);
}

// Forwards to the test's queue; its wall clock steps back an hour at every reading, as when the system
// time is corrected.
class SteppingBackWallClockQueue final : public platform::MainQueue {
  public:
    explicit SteppingBackWallClockQueue(platform::MainQueue& inner) : inner_(inner) {}
    bool isMainThread() const override { return inner_.isMainThread(); }
    void async(std::function<void()> block) override { inner_.async(std::move(block)); }
    void asyncFirst(std::function<void()> block) override { inner_.asyncFirst(std::move(block)); }
    platform::WorkItem asyncAfter(double seconds, std::function<void()> block) override {
        return inner_.asyncAfter(seconds, std::move(block));
    }
    double uptime() const override { return inner_.uptime(); }
    // Each reading is one hour further back than the one before: the first gives the inner time
    // minus 1 h, the second minus 2 h. A duration taken from two readings would come out near
    // -3,600,000 ms, while uptime() is forwarded unchanged and stays usable.
    std::chrono::system_clock::time_point wallClock() const override {
        return inner_.wallClock() - std::chrono::hours(++steps_);
    }

  private:
    // Held by reference and not owned, so the wrapped queue must outlive this object.
    platform::MainQueue& inner_;
    mutable int steps_ = 0;
};

TEST_F(DragPipelineCoordinatorTest, ThePostCommitDurationIgnoresStepsOfTheWallClock) {
    // Declared before the coordinator because the orchestrator's dependencies keep its address; it
    // is therefore destroyed after them.
    SteppingBackWallClockQueue queue(sim.queue);
    LayoutTransactionOrchestrator::Dependencies d;
    d.mainQueue = &queue;
    // Needs an orchestrator of its own, since the shared one does not run on the stepping queue.
    DragPipelineCoordinator steady{std::make_shared<LayoutTransactionOrchestrator>(d), &sim.notifications};
    const WindowId w = window({100, 100, 300, 300});
    // These two zones are neighbours, unlike left and right in the failing merge, so the
    // transaction can succeed and reach the duration line.
    const LayoutEngine::MergePreview merge{"preset-left", "preset-center", zone("preset-left")};
    steady.executeCommit(commit(w, DragCommitIntent::merge(merge), "preset-left"));
    ASSERT_EQ(countLines("Orchestrator success op=merge"), 1u);
    // The transaction runs in no virtual time at all.
    EXPECT_EQ(countLines("POST_COMMIT operation=merge durationMs=0 "), 1u);
}

TEST_F(DragPipelineCoordinatorTest, SplitEdgesMapToTransactionDirections) {
    using Edge = LayoutEngine::DynamicSplitEdge;
    using Direction = LayoutTransactionSplitDirection;
    // The direction is that of the dividing line. A window entering at the left or right edge
    // stands beside the other, so the line is vertical; at the top or bottom it is horizontal.
    const std::pair<Edge, Direction> cases[] = {{Edge::left, Direction::vertical},
                                                {Edge::right, Direction::vertical},
                                                {Edge::top, Direction::horizontal},
                                                {Edge::bottom, Direction::horizontal}};
    for (const auto& [edge, direction] : cases)
        EXPECT_EQ(DragPipelineCoordinator::transactionSplitDirection(edge), direction);

    const WindowId w = window({100, 100, 300, 300});
    const Zone left = zone("preset-left");
    // The point lies midway across the zone and 5 units inside its maxY edge, so that edge is the
    // nearest one and the preview is a split along it.
    const auto top = *DragGeometry::buildDynamicPreview(std::nullopt, left,
                                                        {left.rect.midX(), left.rect.maxY() - 5}, false, 8);
    const auto intent =
        coordinator.transactionIntent(commit(w, DragCommitIntent::split(top), top.incomingZone.id));
    ASSERT_TRUE(intent);
    const auto* split = std::get_if<LayoutMutationIntent::Split>(&intent->value);
    ASSERT_TRUE(split);
    // The session hovers the preview's incoming zone, yet the transaction has to name the existing
    // zone that is to be divided.
    EXPECT_EQ(split->zoneID, "preset-left");
    EXPECT_EQ(split->direction, Direction::horizontal);
    EXPECT_EQ(split->incomingWindowID, windowID(w));
}

TEST_F(DragPipelineCoordinatorTest, ElementsSharingABaseIdentityTakeTheSessionFallback) {
    // Two windows of one application with the same identifier and no window number, never listed
    // before, so the window manager keeps no other identity for them.
    std::vector<WindowId> windows;
    // With a width of 300 the windows span x from 100 to 400 and from 500 to 800, so they differ
    // in place while sharing their identifier.
    for (const double x : {100.0, 500.0}) {
        SimDesktop::WindowSetup setup;
        setup.frame = sim.desktop.toAXRect({x, 100, 300, 300});
        setup.identifier = "doc-7f3a";
        setup.hasWindowNumberAttribute = false;
        windows.push_back(sim.desktop.addWindow(editor, setup));
    }
    const auto a = element(windows[0]);
    const auto b = element(windows[1]);
    // Guards the premise: if the two base identities differed, there would be no collision for
    // runtimeWindowIDs to settle.
    ASSERT_EQ(WindowID::resolve(a), WindowID::resolve(b));
    const auto ids = coordinator.runtimeWindowIDs({a, b});
    // The result has one ID per element in the order of the input, so callers can match them by
    // index. Both colliding elements take the fallback, not just the second.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], WindowID::sessionFallback(a));
    EXPECT_EQ(ids[1], WindowID::sessionFallback(b));
    EXPECT_NE(ids[0], ids[1]);
    // Alone in its list, an element keeps its base identity.
    EXPECT_EQ(coordinator.runtimeWindowIDs({a}).front(), WindowID::resolve(a));
}

}  // namespace
}  // namespace quenvale::testing
