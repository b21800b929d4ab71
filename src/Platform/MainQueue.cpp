// Work items and repeating timers, built on any main queue's asyncAfter.
#include "Platform/MainQueue.hpp"

#include <utility>

namespace quenvale::platform {

void WorkItem::cancel() const {
    if (state_) state_->cancelled = true;
}

bool WorkItem::isCancelled() const {
    return state_ && state_->cancelled;
}

void RepeatingTimer::cancel() const {
    if (!state_ || state_->cancelled) return;
    state_->cancelled = true;
    // The closures leave the timer now: what they hold (often the owner of this timer) is freed when the
    // handler has run, or with the queue should it end first. A running tick holds its own copy.
    state_->tick = nullptr;
    if (!state_->cancelHandlerScheduled && state_->queue) {
        state_->cancelHandlerScheduled = true;
        state_->queue->async([handler = std::move(state_->cancelHandler)] {
            if (handler) handler();
        });
    } else {
        state_->cancelHandler = nullptr;
    }
}

bool RepeatingTimer::isCancelled() const {
    return state_ && state_->cancelled;
}

RepeatingTimer MainQueue::scheduleRepeating(double firstDelay, double interval, std::function<void()> tick,
                                            std::function<void()> cancelHandler) {
    auto state = std::make_shared<RepeatingTimer::State>();
    state->queue = this;
    state->tick = std::move(tick);
    state->cancelHandler = std::move(cancelHandler);
    state->interval = interval;
    asyncAfter(firstDelay, [this, state] { fireTimer(state); });
    return RepeatingTimer(state);
}

void MainQueue::runBlock(const std::function<void()>& block, bool first) {
    struct Restore {
        bool& flag;
        bool outer;
        ~Restore() { flag = outer; }
    } restore{runningFirst_, std::exchange(runningFirst_, first)};
    if (block) block();
}

void MainQueue::fireTimer(const std::shared_ptr<RepeatingTimer::State>& state) {
    if (state->cancelled) return;
    // Schedule the next tick first so a tick that cancels the timer still stops it cleanly.
    asyncAfter(state->interval, [this, state] { fireTimer(state); });
    if (state->tick) {
        auto tick = state->tick;  // the tick may cancel and drop its own closure
        tick();
    }
}

}  // namespace quenvale::platform
