// The serial queue runs blocks in order on its own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Platform/SerialQueue.hpp"

using quenvale::platform::SerialQueue;

// Checks block order, waiting and shutdown on a queue with a real worker thread. The vectors have
// no lock: the queue's blocks run one at a time, and the tests read the results after sync() or
// after the queue is destroyed.
TEST(SerialQueue, AsyncRunsInOrderOnTheWorkerAndSyncWaitsBehindIt) {
    SerialQueue q("test.serial");
    std::vector<int> seen;
    // Atomic because the worker writes it and the test thread reads it.
    std::atomic<bool> onWorker{true};
    for (int i = 0; i < 100; ++i) {
        q.async([&, i] {
            if (!q.isCurrent()) onWorker = false;
            seen.push_back(i);
        });
    }
    size_t countAtSync = 0;
    q.sync([&] { countAtSync = seen.size(); });
    EXPECT_EQ(countAtSync, 100u);
    EXPECT_TRUE(onWorker);
    EXPECT_FALSE(q.isCurrent());
    for (int i = 0; i < 100; ++i) ASSERT_EQ(seen[i], i);
}

TEST(SerialQueue, SyncFromTheQueueItselfDoesNotDeadlock) {
    SerialQueue q("test.reentrant");
    int value = 0;
    // The inner call cannot wait for its turn, since the block ahead of it is the one calling.
    q.sync([&] { q.sync([&] { value = 7; }); });
    EXPECT_EQ(value, 7);
}

TEST(SerialQueue, AsyncAfterRunsLaterAndDestructionDrainsReadyWork) {
    std::vector<int> seen;
    std::atomic<int> delayedRan{0};
    {
        SerialQueue q("test.delayed");
        const auto start = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration delayedAt{};
        q.asyncAfter(0.03, [&] {
            delayedAt = std::chrono::steady_clock::now() - start;
            seen.push_back(2);
            // Set last: once the waiting loop sees it, delayedAt has been written.
            delayedRan = 1;
        });
        q.async([&] { seen.push_back(1); });
        while (!delayedRan) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GE(delayedAt, std::chrono::milliseconds(30));
        // Ready when the queue is destroyed, so it still runs, unlike the one due in 60 seconds.
        q.async([&] { seen.push_back(3); });
        q.asyncAfter(60, [&] { seen.push_back(4); });  // still waiting at shutdown: dropped
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}
