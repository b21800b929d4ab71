// Gives the allocator's free pages back to the system once a burst of work has passed: a stream of
// requests leaves the heap fragmented at its highest size, which the allocator alone keeps for good.
#pragma once

#include <cstdint>
#include <functional>

#include "Platform/EventSourceHost.hpp"
#include "Platform/MainQueue.hpp"

namespace quenvale::platform {

class MemoryRelease {
  public:
    // Turns of the loop in busy moments that make a burst: timers that wake the loop a few times a second
    // never make one.
    static constexpr uint64_t turnsPerBurst = 100;
    // A moment (this long) in which the loop turns at most `quietTurns` times is quiet. A burst's release
    // waits for the first quiet moment after it: while work streams in, releasing would only give back pages
    // the next requests take again, at the cost of a trim and a flush of every core's TLB each time.
    static constexpr double releaseDelay = 1.0;
    static constexpr uint64_t quietTurns = 10;

    // `release` gives the pages back; by default the C library's allocator is asked to.
    MemoryRelease(MainQueue& queue, EventSourceHost& loop, std::function<void()> release = releaseFreePages);
    ~MemoryRelease();
    MemoryRelease(const MemoryRelease&) = delete;
    MemoryRelease& operator=(const MemoryRelease&) = delete;

    static void releaseFreePages();

  private:
    void loopTurned();
    void checkQuiet();
    void scheduleCheck();

    MainQueue& queue_;
    EventSourceHost& loop_;
    std::function<void()> release_;
    EventSourceHost::Token hook_ = 0;
    uint64_t turns_ = 0;  // of the busy moments since the last release
    // The moment under way before a burst, and its turns.
    double momentStart_ = 0;
    uint64_t momentTurns_ = 0;
    uint64_t turnsSinceCheck_ = 0;  // once a burst is on
    WorkItem check_;
};

}  // namespace quenvale::platform
