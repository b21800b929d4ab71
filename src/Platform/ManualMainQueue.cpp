// Virtual-time main queue.
#include "Platform/ManualMainQueue.hpp"

#include <algorithm>
#include <cmath>

namespace quenvale::platform {

// Queued blocks sit in one map ordered by due time and then by posting order, and a virtual clock
// in nanoseconds decides which of them are due. Posting only inserts an entry; blocks run inside
// runUntilIdle, on the thread that calls it, and advance and runNext move the clock before they
// call it. The mutex guards the map, the clock and the sequence number but is not held while a
// block runs, so a block may post more work.
ManualMainQueue::ManualMainQueue(double startUptime, std::chrono::system_clock::time_point startWallClock)
    : now_(toNanos(startUptime)),
      start_(now_),
      startWall_(startWallClock),
      owner_(std::this_thread::get_id()) {}

int64_t ManualMainQueue::toNanos(double seconds) {
    return std::llround(seconds * 1e9);
}

bool ManualMainQueue::isMainThread() const {
    return std::this_thread::get_id() == owner_;
}

double ManualMainQueue::uptime() const {
    std::lock_guard lock(mutex_);
    return static_cast<double>(now_) / 1e9;
}

std::chrono::system_clock::time_point ManualMainQueue::wallClock() const {
    std::lock_guard lock(mutex_);
    return startWall_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                            std::chrono::nanoseconds(now_ - start_));
}

void ManualMainQueue::async(std::function<void()> block) {
    asyncAfter(0, std::move(block));
}

void ManualMainQueue::asyncFirst(std::function<void()> block) {
    auto state = std::make_shared<WorkItem::State>();
    state->block = std::move(block);
    std::lock_guard lock(mutex_);
    queue_.emplace(Key{firstLane, sequence_++}, state);
}

WorkItem ManualMainQueue::asyncAfter(double seconds, std::function<void()> block) {
    auto state = std::make_shared<WorkItem::State>();
    state->block = std::move(block);
    // The thread test must come before isRunningFirst, whose flag has no lock and belongs to the
    // main thread. A positive delay leaves the first lane even when asked for inside it.
    const bool first = seconds <= 0 && isMainThread() && isRunningFirst();
    std::lock_guard lock(mutex_);
    queue_.emplace(Key{first ? firstLane : now_ + toNanos(std::max(0.0, seconds)), sequence_++}, state);
    return WorkItem(state);
}

std::pair<std::shared_ptr<WorkItem::State>, bool> ManualMainQueue::takeDue(int64_t until) {
    std::lock_guard lock(mutex_);
    // Cancelling only sets a flag, so cancelled entries stay in the map until they are dropped
    // here.
    while (!queue_.empty() && queue_.begin()->first.first <= until) {
        auto entry = queue_.extract(queue_.begin());
        if (!entry.mapped()->cancelled) return {entry.mapped(), entry.key().first == firstLane};
    }
    return {nullptr, false};
}

size_t ManualMainQueue::runUntilIdle() {
    size_t ran = 0;
    while (true) {
        int64_t now = 0;
        {
            std::lock_guard lock(mutex_);
            now = now_;
        }
        const auto [state, first] = takeDue(now);
        if (!state) break;
        auto block = std::move(state->block);
        state->cancelled = true;  // a run item cannot be cancelled any more
        runBlock(block, first);
        ++ran;
    }
    return ran;
}

void ManualMainQueue::advance(double seconds) {
    int64_t target = 0;
    {
        std::lock_guard lock(mutex_);
        target = now_ + toNanos(std::max(0.0, seconds));
    }
    runUntilIdle();
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty() || queue_.begin()->first.first > target) {
                now_ = target;
                break;
            }
            // The max keeps a first-lane key, the smallest int64_t, from pulling the clock back.
            // With the clock at 1000 s, advance(5) stops at 1002 s for an item due then; a block
            // it queues with a delay of 1 s runs at 1003 s in the same call.
            now_ = std::max(now_, queue_.begin()->first.first);
        }
        runUntilIdle();
    }
    runUntilIdle();
}

bool ManualMainQueue::runNext() {
    {
        // Cancelled entries go first, so the clock never jumps to the due time of one.
        std::lock_guard lock(mutex_);
        while (!queue_.empty() && queue_.begin()->second->cancelled) queue_.erase(queue_.begin());
        if (queue_.empty()) return false;
        now_ = std::max(now_, queue_.begin()->first.first);
    }
    runUntilIdle();
    return true;
}

size_t ManualMainQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(
        std::count_if(queue_.begin(), queue_.end(), [](const auto& e) { return !e.second->cancelled; }));
}

}  // namespace quenvale::platform
