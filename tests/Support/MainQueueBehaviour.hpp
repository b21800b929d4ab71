// What every real main queue must do, as a typed suite: each test program instantiates it for its queue
// (a type with run() and stop() beside MainQueue and EventSourceHost). Waits are bounded by a watchdog.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/FirstLaneLead.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/Task.hpp"
#include "Support/RunWithWatchdog.hpp"

template <typename Queue>
class MainQueueBehaviour : public ::testing::Test {};
TYPED_TEST_SUITE_P(MainQueueBehaviour);

TYPED_TEST_P(MainQueueBehaviour, RunsWorkFromOtherThreadsInOrderUntilStopped) {
    TypeParam q;
    std::vector<int> order;
    std::thread other([&] {
        q.asyncAfter(0.05, [&] {
            order.push_back(3);
            q.stop();
        });
        q.async([&] { order.push_back(1); });
        q.async([&] { order.push_back(2); });
    });
    other.join();
    EXPECT_FALSE(quenvale::testing::runWithWatchdog(q));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TYPED_TEST_P(MainQueueBehaviour, RunsDelayedWorkByDueTimeThenQueueOrderAndNeverEarly) {
    TypeParam q;
    std::string order;
    std::vector<std::pair<double, double>> delayAndWait;
    auto timed = [&](double delay, char name) {
        const double scheduled = q.uptime();
        q.asyncAfter(delay, [&, delay, name, scheduled] {
            order += name;
            delayAndWait.emplace_back(delay, q.uptime() - scheduled);
            if (name == 'c') q.stop();
        });
    };
    timed(0.06, 'c');
    timed(0.02, 'a');
    timed(0.02, 'b');
    q.async([&] { order += '0'; });
    EXPECT_FALSE(quenvale::testing::runWithWatchdog(q));
    EXPECT_EQ(order, "0abc");
    for (const auto& [delay, waited] : delayAndWait) EXPECT_GE(waited, delay) << "delay " << delay;
}

// Requests someone awaits go ahead of the due work already queued, in the order they came, also one
// queued while that work runs; work not due yet stays where it is.
TYPED_TEST_P(MainQueueBehaviour, WorkQueuedFirstRunsAheadOfDueWorkInTheOrderItCame) {
    TypeParam q;
    std::string order;
    q.asyncAfter(0.03, [&] {
        order += 'd';
        q.stop();
    });
    q.async([&] {
        order += 'a';
        q.asyncFirst([&] { order += 'G'; });
    });
    q.async([&] { order += 'b'; });
    q.async([&] { order += 'c'; });
    std::thread([&] {
        q.asyncFirst([&] { order += 'E'; });
        q.asyncFirst([&] { order += 'F'; });
    }).join();
    EXPECT_FALSE(quenvale::testing::runWithWatchdog(q));
    EXPECT_EQ(order, "EFaGbcd");
}

// A request's own work, queued without a delay while it runs (a block, a task's first step, and what they
// queue in turn), runs before the request that came after it; its delayed work, and work another thread
// queues meanwhile, wait in line with the program's own.
TYPED_TEST_P(MainQueueBehaviour, WorkARequestQueuesWithoutDelayRunsBeforeTheRequestsAfterIt) {
    TypeParam q;
    std::string order;
    q.async([&] { order += 'b'; });
    q.asyncFirst([&] {
        order += 'R';
        q.async([&] {
            order += 'w';
            q.async([&] { order += 'x'; });
        });
        quenvale::platform::Task::sleep(q, 0, [&](quenvale::platform::Task) { order += 't'; });
        q.asyncAfter(0.03, [&] {
            order += 'd';
            q.stop();
        });
        std::thread([&] { q.async([&] { order += 'o'; }); }).join();
        q.asyncFirst([&] { order += 'S'; });
    });
    EXPECT_FALSE(quenvale::testing::runWithWatchdog(q));
    EXPECT_EQ(order, "RwtSxbod");
}

// Requests go ahead of the program's own due work, but not for good: once they have run for their lead
// while it waited, the work due by then runs before the next request, and the work it queues after it.
TYPED_TEST_P(MainQueueBehaviour, RequestsThatRanForTheirLeadLetTheWorkDueByThenGoFirst) {
    TypeParam q;
    std::string order;
    q.async([&] {
        order += 'a';
        q.async([&] {
            order += 'c';
            q.stop();
        });
    });
    q.async([&] { order += 'b'; });
    q.asyncFirst([&] { order += 'Q'; });
    q.asyncFirst([&] {
        order += 'L';
        std::this_thread::sleep_for(
            std::chrono::duration<double>(quenvale::platform::FirstLaneLead::limitSeconds));
        q.asyncFirst([&] { order += 'R'; });
    });
    EXPECT_FALSE(quenvale::testing::runWithWatchdog(q));
    EXPECT_EQ(order, "QLabRc");
}

TYPED_TEST_P(MainQueueBehaviour, CancelledWorkNeverRuns) {
    TypeParam q;
    int runs = 0;
    auto item = q.asyncAfter(0.01, [&] { ++runs; });
    q.async([&] { ++runs; });
    std::thread([&] { item.cancel(); }).join();
    q.asyncAfter(0.05, [&] { q.stop(); });
    EXPECT_FALSE(quenvale::testing::runWithWatchdog(q));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(item.isCancelled());
}

TYPED_TEST_P(MainQueueBehaviour, StopTakesEffectBetweenItemsAndOnlyOnce) {
    TypeParam q;
    std::string ran;
    q.async([&] {
        ran += "1";
        q.stop();
    });
    q.async([&] {
        ran += "2";
        q.stop();
    });
    EXPECT_FALSE(quenvale::testing::runWithWatchdog(q));
    EXPECT_EQ(ran, "1");
    EXPECT_FALSE(quenvale::testing::runWithWatchdog(q));
    EXPECT_EQ(ran, "12");

    // A stop before run ends that run at once and is used up by it.
    q.stop();
    EXPECT_FALSE(quenvale::testing::runWithWatchdog(q));
    q.asyncAfter(0.02, [&] {
        ran += "3";
        q.stop();
    });
    EXPECT_FALSE(quenvale::testing::runWithWatchdog(q));
    EXPECT_EQ(ran, "123");
}

TYPED_TEST_P(MainQueueBehaviour, RepeatingTimerTicksEveryIntervalUntilCancelledThenTellsItsHandlerOnce) {
    TypeParam q;
    std::vector<double> ticks;
    int cancelHandlerRuns = 0;
    quenvale::platform::RepeatingTimer timer;
    timer = q.scheduleRepeating(
        0, 0.01,
        [&] {
            ticks.push_back(q.uptime());
            if (ticks.size() == 3) timer.cancel();
        },
        [&] {
            ++cancelHandlerRuns;
            q.asyncAfter(0.03, [&] { q.stop(); });  // room for a wrong fourth tick
        });
    EXPECT_FALSE(quenvale::testing::runWithWatchdog(q));
    ASSERT_EQ(ticks.size(), 3u);
    // Each tick schedules the next before it runs and reads the clock, so a pause between the two (a busy
    // machine, an instrumented build) shortens the gap seen here, never the one kept.
    constexpr double kPauseInsideATick = 0.002;
    EXPECT_GE(ticks[1] - ticks[0], 0.01 - kPauseInsideATick);
    EXPECT_GE(ticks[2] - ticks[1], 0.01 - kPauseInsideATick);
    EXPECT_EQ(cancelHandlerRuns, 1);
}

TYPED_TEST_P(MainQueueBehaviour, KnowsItsThreadAndTellsSystemTime) {
    TypeParam q;
    bool onMain = false;
    bool onOther = true;
    const auto before = std::chrono::system_clock::now();
    std::chrono::system_clock::time_point seen;
    q.async([&] {
        onMain = q.isMainThread();
        std::thread([&] { onOther = q.isMainThread(); }).join();
        seen = q.wallClock();
        q.stop();
    });
    EXPECT_FALSE(quenvale::testing::runWithWatchdog(q));
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(onOther);
    EXPECT_GE(seen, before);
    EXPECT_LE(seen, std::chrono::system_clock::now());
}

TYPED_TEST_P(MainQueueBehaviour, ReadSourceRunsWhileItsDescriptorIsReadableUntilRemoved) {
    TypeParam q;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string got;
    typename TypeParam::Token source = 0;
    source = q.addReadSource(fds[0], [&] {
        char c;
        if (::read(fds[0], &c, 1) == 1) got += c;
        if (got != "ab") return;
        // Removed from inside its own callback: later data must not reach it.
        q.removeSource(source);
        [[maybe_unused]] auto n = ::write(fds[1], "c", 1);
        q.asyncAfter(0.05, [&] { q.stop(); });
    });
    std::thread writer([&] { [[maybe_unused]] auto n = ::write(fds[1], "ab", 2); });
    const bool timedOut = quenvale::testing::runWithWatchdog(q);
    writer.join();
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(got, "ab");
}

TYPED_TEST_P(MainQueueBehaviour, BeforeWaitHookDrainsWhatNoDescriptorAnnouncesUntilRemoved) {
    TypeParam q;
    // Like events a client library already read into its own buffer: no descriptor will wake the loop.
    std::string buffered;
    std::string drained;
    int hookRuns = 0;
    typename TypeParam::Token hook = 0;
    hook = q.addBeforeWaitHook([&] {
        ++hookRuns;
        if (buffered.empty()) return;
        drained += buffered;
        buffered.clear();
        q.removeSource(hook);
        q.stop();
    });
    q.async([&] { buffered = "event"; });
    EXPECT_FALSE(quenvale::testing::runWithWatchdog(q));
    EXPECT_EQ(drained, "event");

    const int runsWhenRemoved = hookRuns;
    q.asyncAfter(0.02, [&] { q.stop(); });
    EXPECT_FALSE(quenvale::testing::runWithWatchdog(q));
    EXPECT_EQ(hookRuns, runsWhenRemoved);
}

TYPED_TEST_P(MainQueueBehaviour, DescriptorsAreServedOnEveryTurnWhileWorkKeepsComing) {
    TypeParam q;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Work that never runs out, as a stream of requests gives: each item queues the next.
    int worked = 0;
    std::function<void()> again = [&] {
        ++worked;
        q.async(again);
    };
    q.async(again);
    int workedWhenServed = -1;
    const auto source = q.addReadSource(fds[0], [&] {
        char c;
        [[maybe_unused]] auto n = ::read(fds[0], &c, 1);
        workedWhenServed = worked;
        q.stop();
    });
    q.asyncAfter(0.05, [&] { [[maybe_unused]] auto n = ::write(fds[1], "x", 1); });
    const bool timedOut = quenvale::testing::runWithWatchdog(q);
    q.removeSource(source);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_FALSE(timedOut);
    EXPECT_GT(workedWhenServed, 0);
}

TYPED_TEST_P(MainQueueBehaviour, DescriptorsAreServedBetweenLongItemsQueuedTogether) {
    TypeParam q;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    // A burst of slow work queued at once, as hundreds of windows appearing together give: a request
    // already waiting must not wait for all of it.
    constexpr int kItems = 60;
    int worked = 0;
    for (int i = 0; i < kItems; ++i) {
        q.async([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ++worked;
        });
    }
    int workedWhenServed = -1;
    const auto source = q.addReadSource(fds[0], [&] {
        char c;
        [[maybe_unused]] auto n = ::read(fds[0], &c, 1);
        if (workedWhenServed < 0) workedWhenServed = worked;
    });
    std::function<void()> stopWhenDone = [&] {
        if (worked == kItems && workedWhenServed >= 0) return q.stop();
        q.asyncAfter(0.01, stopWhenDone);
    };
    q.asyncAfter(0.01, stopWhenDone);
    const bool timedOut = quenvale::testing::runWithWatchdog(q);
    q.removeSource(source);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(worked, kItems);
    EXPECT_GE(workedWhenServed, 0);
    EXPECT_LT(workedWhenServed, kItems / 2);
}

// Like a window manager with an animation under way: its end cancels the timer, which queues the cancel
// handler.
template <typename Queue>
struct EndsItsAnimation {
    quenvale::platform::RepeatingTimer timer;
    EndsItsAnimation(Queue& q, std::shared_ptr<int> heldByTheCancelHandler)
        : timer(q.scheduleRepeating(
              60, 60, [] {}, [held = std::move(heldByTheCancelHandler)] { (void)held; })) {}
    ~EndsItsAnimation() { timer.cancel(); }
};

// Requests that came with the signal to stop hold the last references to services that queue work as they
// end: the queue's end frees them and the work they queued, however many are left.
TYPED_TEST_P(MainQueueBehaviour, WorkLeftAtItsEndGoesWithTheWorkItsEndQueues) {
    std::vector<std::weak_ptr<int>> heldByCancelHandlers;
    {
        TypeParam q;
        for (int i = 0; i < 40; ++i) {
            auto held = std::make_shared<int>(i);
            heldByCancelHandlers.push_back(held);
            auto service = std::make_shared<EndsItsAnimation<TypeParam>>(q, std::move(held));
            q.asyncAfter(i % 2 ? 0 : 30, [service] {});
        }
    }
    for (size_t i = 0; i < heldByCancelHandlers.size(); ++i)
        EXPECT_TRUE(heldByCancelHandlers[i].expired()) << i;
}

// At the end of a run the work not run yet is dropped while the services it holds may still end properly,
// also the work whose handle someone keeps and the work queued as it ends; the queue itself goes on.
TYPED_TEST_P(MainQueueBehaviour, DroppedWorkNeverRunsAndFreesWhatItHoldsAtOnce) {
    TypeParam q;
    int runs = 0;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> heldByCancelHandler = held;
    auto service = std::make_shared<EndsItsAnimation<TypeParam>>(q, std::move(held));
    const std::weak_ptr<EndsItsAnimation<TypeParam>> serviceLeft = service;
    const auto kept = q.asyncAfter(0, [&runs, service] { ++runs; });
    q.async([&runs] { ++runs; });
    service.reset();
    q.dropPendingWork();
    EXPECT_TRUE(serviceLeft.expired());
    EXPECT_TRUE(heldByCancelHandler.expired());
    EXPECT_TRUE(kept.isCancelled());
    q.async([&] {
        runs += 10;
        q.stop();
    });
    EXPECT_FALSE(quenvale::testing::runWithWatchdog(q));
    EXPECT_EQ(runs, 10);
}

REGISTER_TYPED_TEST_SUITE_P(
    MainQueueBehaviour, RunsWorkFromOtherThreadsInOrderUntilStopped,
    RunsDelayedWorkByDueTimeThenQueueOrderAndNeverEarly, WorkQueuedFirstRunsAheadOfDueWorkInTheOrderItCame,
    WorkARequestQueuesWithoutDelayRunsBeforeTheRequestsAfterIt,
    RequestsThatRanForTheirLeadLetTheWorkDueByThenGoFirst, CancelledWorkNeverRuns,
    StopTakesEffectBetweenItemsAndOnlyOnce,
    RepeatingTimerTicksEveryIntervalUntilCancelledThenTellsItsHandlerOnce, KnowsItsThreadAndTellsSystemTime,
    ReadSourceRunsWhileItsDescriptorIsReadableUntilRemoved,
    BeforeWaitHookDrainsWhatNoDescriptorAnnouncesUntilRemoved,
    DescriptorsAreServedOnEveryTurnWhileWorkKeepsComing, DescriptorsAreServedBetweenLongItemsQueuedTogether,
    WorkLeftAtItsEndGoesWithTheWorkItsEndQueues, DroppedWorkNeverRunsAndFreesWhatItHoldsAtOnce);
