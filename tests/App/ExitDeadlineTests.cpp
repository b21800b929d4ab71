// The end of a run is bounded: the deadline ends it with the latest status unless disarmed in time.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "App/ExitDeadline.hpp"

namespace exit_deadline_tests {

using namespace quenvale;
using namespace std::chrono_literals;

// Records each expiry; a test's callback returns instead of ending the process.
struct Expiries {
    std::mutex mutex;
    std::vector<int> statuses;
    std::promise<void> first;
    void record(int status) {
        std::lock_guard lock(mutex);
        statuses.push_back(status);
        if (statuses.size() == 1) first.set_value();
    }
    std::vector<int> seen() {
        std::lock_guard lock(mutex);
        return statuses;
    }
};

TEST(ExitDeadline, ExpiresOnceWithTheStatusOfTheLatestArm) {
    Expiries expiries;
    auto fired = expiries.first.get_future();
    {
        ExitDeadline deadline([&](int status) { expiries.record(status); });
        // The later arm shortens the bound and changes the status: the end was written meanwhile.
        deadline.arm(60s, 1);
        deadline.arm(20ms, 0);
        ASSERT_EQ(fired.wait_for(30s), std::future_status::ready);
    }
    EXPECT_EQ(expiries.seen(), std::vector<int>{0});
}

TEST(ExitDeadline, ADisarmedOrDestroyedDeadlineNeverExpires) {
    Expiries expiries;
    auto fired = expiries.first.get_future();
    {
        ExitDeadline deadline([&](int status) { expiries.record(status); });
        deadline.arm(50ms, 1);
        deadline.disarm();
        EXPECT_EQ(fired.wait_for(1s), std::future_status::timeout);
        // Destroyed while armed with a long bound: the destructor neither waits for it nor fires it.
        deadline.arm(60s, 2);
    }
    EXPECT_TRUE(expiries.seen().empty());
}

}  // namespace exit_deadline_tests
