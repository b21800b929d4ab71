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
    // Turns of the loop that make a burst: a few timers a second never add up to one between releases.
    static constexpr uint64_t turnsPerBurst = 100;
    // A release waits this long after the burst began, so that one runs at most this often.
    static constexpr double releaseDelay = 1.0;

    // `release` gives the pages back; by default the C library's allocator is asked to.
    MemoryRelease(MainQueue& queue, EventSourceHost& loop, std::function<void()> release = releaseFreePages);
    ~MemoryRelease();
    MemoryRelease(const MemoryRelease&) = delete;
    MemoryRelease& operator=(const MemoryRelease&) = delete;

    static void releaseFreePages();

  private:
    void loopTurned();

    MainQueue& queue_;
    EventSourceHost& loop_;
    std::function<void()> release_;
    EventSourceHost::Token hook_ = 0;
    uint64_t turns_ = 0;
    WorkItem pending_;
};

}  // namespace quenvale::platform
