// Signals reach the main loop through the watcher's descriptor, whatever other signal came first.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <functional>
#include <string>
#include <vector>

#include "App/SignalWatcher.hpp"
#include "Platform/RunLoopMainQueue.hpp"
#include "Support/RunWithWatchdog.hpp"

namespace signal_watcher_tests {

using namespace quenvale;

// Each signal is sent to this thread only, which holds it blocked: the process's other threads (other
// tests') never see it.
TEST(SignalWatcher, EveryWatchedSignalEndsTheLoopEvenAfterSIGUSR2) {
    SignalWatcher::blockWatchedSignals();
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        platform::RunLoopMainQueue queue;
        std::vector<int> received;
        SignalWatcher watcher(queue, [&](int s) {
            received.push_back(s);
            queue.stop();
        });
        ASSERT_TRUE(watcher.isWatching());
        ASSERT_EQ(pthread_kill(pthread_self(), SIGUSR2), 0);
        ASSERT_EQ(pthread_kill(pthread_self(), sig), 0);
        queue.run();
        EXPECT_EQ(received, std::vector<int>{sig});
    }
}

TEST(SignalWatcher, ASignalIsHandledBeforeQueuedWorkAndUnderAStreamOfIt) {
    SignalWatcher::blockWatchedSignals();
    platform::RunLoopMainQueue queue;
    std::vector<std::string> order;
    int worked = 0;
    // Each item queues the next, as a steady stream of requests does; the signal comes amid it.
    std::function<void()> again = [&] {
        if (++worked == 100) pthread_kill(pthread_self(), SIGTERM);
        queue.async(again);
    };
    SignalWatcher watcher(queue, [&](int) {
        order.push_back("signal");
        queue.stop();
    });
    queue.async([&] { order.push_back("work"); });
    ASSERT_EQ(pthread_kill(pthread_self(), SIGTERM), 0);
    EXPECT_FALSE(quenvale::testing::runWithWatchdog(queue));
    EXPECT_EQ(order, std::vector<std::string>{"signal"});

    queue.async(again);
    EXPECT_FALSE(quenvale::testing::runWithWatchdog(queue));
    // The turn that raised it ends, and the next one begins with the signal.
    EXPECT_EQ(worked, 100);
    EXPECT_EQ(order, (std::vector<std::string>{"signal", "work", "signal"}));
}

}  // namespace signal_watcher_tests
