// Signals reach the main loop through the watcher's descriptor, whatever other signal came first.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <vector>

#include "App/SignalWatcher.hpp"
#include "Platform/RunLoopMainQueue.hpp"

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

}  // namespace signal_watcher_tests
