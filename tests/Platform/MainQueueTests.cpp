// Virtual-time ordering, cancellation, timers and the task helper.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/ManualMainQueue.hpp"
#include "Platform/RunLoopMainQueue.hpp"
#include "Platform/Task.hpp"

using namespace quenvale::platform;

TEST(ManualMainQueue, RunsWorkByDueTimeThenQueueOrder) {
    ManualMainQueue q;
    std::string order;
    q.asyncAfter(0.3, [&] { order += "c"; });
    q.asyncAfter(0.1, [&] { order += "a"; });
    q.asyncAfter(0.1, [&] { order += "b"; });
    q.async([&] { order += "0"; });
    q.advance(0.05);
    EXPECT_EQ(order, "0");
    q.advance(0.05);
    EXPECT_EQ(order, "0ab");
    q.advance(1);
    EXPECT_EQ(order, "0abc");
}

TEST(ManualMainQueue, WorkSeesItsOwnDueTimeAndChainsWithinAnAdvance) {
    ManualMainQueue q(100.0);
    std::vector<double> seen;
    q.asyncAfter(0.3, [&] {
        seen.push_back(q.uptime());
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
    RepeatingTimer timer;
    timer = q.scheduleRepeating(
        0, 0.25,
        [&] {
            ticks.push_back(q.uptime());
            if (ticks.size() == 3) timer.cancel();
        },
        [&] { ++cancelled; });
    q.advance(2);
    EXPECT_EQ(ticks, (std::vector<double>{0, 0.25, 0.5}));
    EXPECT_EQ(cancelled, 1);
    timer.cancel();
    q.advance(1);
    EXPECT_EQ(cancelled, 1);
}

TEST(Task, SleepsThenContinuesUnlessCancelled) {
    ManualMainQueue q;
    std::string trace;
    Task t = Task::sleep(q, 0.12, [&](Task task) {
        trace += "first;";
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
    for (int i = 0; i < 3; ++i) {
        pending.cancel();
        pending = Task::sleep(q, 0.12, [&](Task) { ++runs; });
        q.advance(0.05);
    }
    q.advance(0.2);
    EXPECT_EQ(runs, 1);
}

TEST(RunLoopMainQueue, RunsWorkFromOtherThreadsUntilStopped) {
    RunLoopMainQueue q;
    std::vector<int> order;
    std::thread other([&] {
        q.asyncAfter(0.02, [&] {
            order.push_back(2);
            q.stop();
        });
        q.async([&] { order.push_back(1); });
    });
    other.join();
    q.run();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(q.isMainThread());
}

#include <unistd.h>

TEST(RunLoopMainQueue, WatchesFileDescriptorsAndRunsHooksBeforeBlocking) {
    RunLoopMainQueue q;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string got;
    int hooks = 0;
    q.addBeforeWaitHook([&] { ++hooks; });
    auto source = q.addReadSource(fds[0], [&] {
        char c;
        if (::read(fds[0], &c, 1) == 1) got += c;
        if (got == "ab") q.stop();
    });
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        [[maybe_unused]] auto n = ::write(fds[1], "ab", 2);
    });
    q.run();
    writer.join();
    q.removeSource(source);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(got, "ab");
    EXPECT_GE(hooks, 1);
}
