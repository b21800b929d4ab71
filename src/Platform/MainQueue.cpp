// Work items and repeating timers, built on any main queue's asyncAfter.
#include "Platform/MainQueue.hpp"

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
    if (!state_->cancelHandlerScheduled && state_->queue) {
        state_->cancelHandlerScheduled = true;
        auto state = state_;
        state_->queue->async([state] {
            auto handler = std::move(state->cancelHandler);
            state->tick = nullptr;
            if (handler) handler();
        });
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
