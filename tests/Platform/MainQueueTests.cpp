// Virtual-time ordering, cancellation, timers and the task helper.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/ManualMainQueue.hpp"
#include "Platform/RunLoopMainQueue.hpp"
#include "Platform/Task.hpp"
#include "Support/MainQueueBehaviour.hpp"

using namespace quenvale::platform;

// Drives a main queue on virtual time: the clock moves with advance(), so due times can be checked
// without waiting. Closures append to a string or count their runs, and the tests compare that
// trace after each step. Repeating timers and tasks are tested on the same queue, including what
// they keep alive once it is destroyed. The last line runs a shared suite of queue behaviour
// against RunLoopMainQueue.
TEST(ManualMainQueue, RunsWorkByDueTimeThenQueueOrder) {
    ManualMainQueue q;
    std::string order;
    q.asyncAfter(0.3, [&] { order += "c"; });
    q.asyncAfter(0.1, [&] { order += "a"; });
    q.asyncAfter(0.1, [&] { order += "b"; });
    q.async([&] { order += "0"; });
    q.advance(0.05);
    EXPECT_EQ(order, "0");
    // The clock now stands at 0.1, and work due at exactly that time runs, in the order it was
    // queued.
    q.advance(0.05);
    EXPECT_EQ(order, "0ab");
    q.advance(1);
    EXPECT_EQ(order, "0abc");
}

TEST(ManualMainQueue, WorkQueuedFirstRunsAheadOfDueWorkInTheOrderItCame) {
    ManualMainQueue q;
    std::string order;
    q.asyncAfter(0.1, [&] { order += "d"; });
    q.async([&] {
        order += "a";
        // Queued from inside "a", this still runs before "b", which was already waiting.
        q.asyncFirst([&] { order += "G"; });
    });
    q.async([&] { order += "b"; });
    q.asyncFirst([&] { order += "E"; });
    q.asyncFirst([&] { order += "F"; });
    // This does not move the clock, so "d", due at 0.1, stays behind.
    q.runUntilIdle();
    EXPECT_EQ(order, "EFaGb");
    q.advance(0.1);
    EXPECT_EQ(order, "EFaGbd");
}

// A request's own work, queued without a delay while it runs, runs before the request after it; its
// delayed work and work from another thread wait in line with the program's own.
TEST(ManualMainQueue, WorkARequestQueuesWithoutDelayRunsBeforeTheRequestsAfterIt) {
    ManualMainQueue q;
    std::string order;
    q.async([&] { order += 'b'; });
    q.asyncFirst([&] {
        order += 'R';
        q.async([&] {
            order += 'w';
            // Lands behind "t" and "S", which were queued while "R" was running, but still ahead
            // of "b".
            q.async([&] { order += 'x'; });
        });
        // A sleep of zero counts as work without delay and keeps its place between "w" and "S".
        Task::sleep(q, 0, [&](Task) { order += 't'; });
        q.asyncAfter(0.1, [&] { order += 'd'; });
        // The join makes sure "o" is queued before "S" is, yet it runs last, because work from
        // another thread goes behind "b".
        std::thread([&] { q.async([&] { order += 'o'; }); }).join();
        q.asyncFirst([&] { order += 'S'; });
    });
    q.runUntilIdle();
    EXPECT_EQ(order, "RwtSxbo");
    q.advance(0.1);
    EXPECT_EQ(order, "RwtSxbod");
}

TEST(ManualMainQueue, WorkSeesItsOwnDueTimeAndChainsWithinAnAdvance) {
    ManualMainQueue q(100.0);
    std::vector<double> seen;
    q.asyncAfter(0.3, [&] {
        seen.push_back(q.uptime());
        // The delay counts from this item's own due time, 100.3, and not from the end of the
        // advance, so the second item is due at 100.6 and still fits before 101.
        q.asyncAfter(0.3, [&] { seen.push_back(q.uptime()); });
    });
    q.advance(1.0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_DOUBLE_EQ(seen[0], 100.3);
    EXPECT_DOUBLE_EQ(seen[1], 100.6);
    EXPECT_DOUBLE_EQ(q.uptime(), 101.0);
}

TEST(ManualMainQueue, CancelledItemsNeverRun) {
    ManualMainQueue q;
    int runs = 0;
    auto item = q.asyncAfter(0.3, [&] { ++runs; });
    q.advance(0.2);
    item.cancel();
    q.advance(1);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(item.isCancelled());
    EXPECT_EQ(q.pendingCount(), 0u);
}

TEST(ManualMainQueue, WallClockFollowsVirtualTime) {
    ManualMainQueue q;
    auto start = q.wallClock();
    q.advance(2.5);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(q.wallClock() - start).count(), 2500);
}

TEST(RepeatingTimer, FirstTickAtDelayThenEveryIntervalAndCancelHandlerOnce) {
    ManualMainQueue q(0);
    std::vector<double> ticks;
    int cancelled = 0;
    // Declared ahead of the call because the tick closure cancels the timer through this variable.
    RepeatingTimer timer;
    timer = q.scheduleRepeating(
        0, 0.25,
        [&] {
            ticks.push_back(q.uptime());
            if (ticks.size() == 3) timer.cancel();
        },
        [&] { ++cancelled; });
    // Two seconds would hold more ticks; the third one, at 0.5, cancels the timer from inside
    // itself.
    q.advance(2);
    EXPECT_EQ(ticks, (std::vector<double>{0, 0.25, 0.5}));
    EXPECT_EQ(cancelled, 1);
    timer.cancel();
    q.advance(1);
    EXPECT_EQ(cancelled, 1);
}

// An animation keeps its own timer and the timer's closures keep the animation: a timer cancelled just
// before the program ends, its queue gone without another turn, still frees both.
TEST(RepeatingTimer, ACancelledTimerHoldsNothingOnceItsQueueIsGone) {
    struct Animation {
        RepeatingTimer timer;
    };
    std::weak_ptr<Animation> left;
    {
        ManualMainQueue q(0);
        auto animation = std::make_shared<Animation>();
        left = animation;
        // Makes a cycle on purpose: the animation owns the timer, and both closures own the
        // animation.
        animation->timer = q.scheduleRepeating(
            0, 0.25, [animation] { (void)animation; }, [animation] { (void)animation; });
        q.advance(0.3);
        animation->timer.cancel();
        // From here only the closures keep the animation alive.
        animation.reset();
        EXPECT_FALSE(left.expired()) << "the cancel handler has not run yet";
    }
    EXPECT_TRUE(left.expired());
}

TEST(Task, SleepsThenContinuesUnlessCancelled) {
    ManualMainQueue q;
    std::string trace;
    Task t = Task::sleep(q, 0.12, [&](Task task) {
        trace += "first;";
        // Continues the same task, so the handle held outside as t covers this step too.
        task.sleep(0.08, [&](Task) { trace += "second;"; });
    });
    q.advance(0.1);
    EXPECT_EQ(trace, "");
    EXPECT_TRUE(t.isPending());
    q.advance(0.05);
    EXPECT_EQ(trace, "first;");
    t.cancel();  // cancels the chained step too
    q.advance(1);
    EXPECT_EQ(trace, "first;");
    EXPECT_FALSE(t.isPending());
}

TEST(Task, ReplacingAPendingTaskDebounces) {
    ManualMainQueue q;
    int runs = 0;
    Task pending;
    // Steps start at 0, 0.05 and 0.10. The first two are cancelled before their 0.12 is up; the
    // last is due at 0.22 and runs in the final advance.
    for (int i = 0; i < 3; ++i) {
        pending.cancel();
        pending = Task::sleep(q, 0.12, [&](Task) { ++runs; });
        q.advance(0.05);
    }
    q.advance(0.2);
    EXPECT_EQ(runs, 1);
}

TEST(Task, APendingTaskGoesWithItsQueueWhetherOrNotItIsHeld) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held);
        auto q = std::make_unique<ManualMainQueue>();
        auto captured = std::make_shared<int>(0);
        const std::weak_ptr<int> watch = captured;
        Task task = Task::sleep(*q, 2, [captured](Task) {});
        if (!held) task = Task();
        // Drops the test's own reference, so the watch now tells whether the queued closure still
        // exists.
        captured.reset();
        q.reset();  // the program stops with the step still waiting
        EXPECT_TRUE(watch.expired());
        EXPECT_FALSE(task.isPending());
    }
}

INSTANTIATE_TYPED_TEST_SUITE_P(RunLoop, MainQueueBehaviour, ::testing::Types<RunLoopMainQueue>);
