// A main queue in virtual time for tests: work runs only when the test advances the clock.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "Platform/MainQueue.hpp"

namespace quenvale::platform {

class ManualMainQueue final : public MainQueue {
  public:
    explicit ManualMainQueue(double startUptime = 1000.0,
                             std::chrono::system_clock::time_point startWallClock =
                                 std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)));

    bool isMainThread() const override;
    void async(std::function<void()> block) override;
    void asyncFirst(std::function<void()> block) override;
    WorkItem asyncAfter(double seconds, std::function<void()> block) override;
    double uptime() const override;
    std::chrono::system_clock::time_point wallClock() const override;

    // Runs every item due now, including items they queue for now. Returns how many ran.
    size_t runUntilIdle();
    // Moves the clock forward, running each item at its due time, in due-time then queue order.
    void advance(double seconds);
    // Advances to the next pending item and runs what is due then; false when nothing is pending.
    bool runNext();
    size_t pendingCount() const;

  private:
    // Nanoseconds, so that repeated small advances add up exactly.
    using Key = std::pair<int64_t, uint64_t>;
    // Due before any time: ahead of all due work, in the order such blocks came. A block takes no virtual
    // time, so the first lane never uses up its lead here.
    static constexpr int64_t firstLane = std::numeric_limits<int64_t>::min();
    static int64_t toNanos(double seconds);
    // Other threads post to it (a writer reporting back), as they may to the real main queue.
    mutable std::mutex mutex_;
    std::map<Key, std::shared_ptr<WorkItem::State>> queue_;
    int64_t now_;
    int64_t start_;
    std::chrono::system_clock::time_point startWall_;
    uint64_t sequence_ = 0;
    std::thread::id owner_;

    // Takes the first item due by `until`, or null, and whether it is of the first lane.
    std::pair<std::shared_ptr<WorkItem::State>, bool> takeDue(int64_t until);
};

}  // namespace quenvale::platform
