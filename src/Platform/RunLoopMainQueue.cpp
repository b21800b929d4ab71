// A condition-variable loop standing in for the desktop's main run loop.
#include "Platform/RunLoopMainQueue.hpp"

#include <algorithm>

namespace quenvale::platform {

RunLoopMainQueue::RunLoopMainQueue() : owner_(std::this_thread::get_id()), start_(std::chrono::steady_clock::now()) {}

bool RunLoopMainQueue::isMainThread() const {
    std::lock_guard lock(mutex_);
    return std::this_thread::get_id() == owner_;
}

double RunLoopMainQueue::uptime() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::chrono::system_clock::time_point RunLoopMainQueue::wallClock() const { return std::chrono::system_clock::now(); }

void RunLoopMainQueue::async(std::function<void()> block) { asyncAfter(0, std::move(block)); }

WorkItem RunLoopMainQueue::asyncAfter(double seconds, std::function<void()> block) {
    auto state = std::make_shared<WorkItem::State>();
    state->block = std::move(block);
    {
        std::lock_guard lock(mutex_);
        queue_.emplace(Key{uptime() + std::max(0.0, seconds), sequence_++}, state);
    }
    wake_.notify_one();
    return WorkItem(state);
}

void RunLoopMainQueue::run() {
    std::unique_lock lock(mutex_);
    owner_ = std::this_thread::get_id();
    while (!stopping_) {
        if (queue_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const double due = queue_.begin()->first.first;
        const double now = uptime();
        if (due > now) {
            wake_.wait_for(lock, std::chrono::duration<double>(due - now));
            continue;
        }
        auto node = queue_.extract(queue_.begin());
        lock.unlock();
        auto state = node.mapped();
        // Cancellation is checked on the main thread, where items are cancelled.
        if (!state->cancelled) {
            auto block = std::move(state->block);
            state->cancelled = true;
            if (block) block();
        }
        lock.lock();
    }
    stopping_ = false;
}

void RunLoopMainQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
}

}  // namespace quenvale::platform
