// Cancellable chains of delayed main-queue steps.
#include "Platform/Task.hpp"

namespace quenvale::platform {

Task Task::sleep(MainQueue& queue, double seconds, std::function<void(Task)> step) {
    auto state = std::make_shared<State>();
    state->queue = &queue;
    Task task(state);
    task.sleep(seconds, std::move(step));
    return task;
}

void Task::sleep(double seconds, std::function<void(Task)> step) const {
    if (!state_ || state_->cancelled) return;
    // The queued block keeps the state alive so a task nobody holds still runs to its end.
    auto state = state_;
    const WorkItem item = state_->queue->asyncAfter(seconds, [state, step = std::move(step)] {
        state->pending.reset();
        if (state->cancelled) return;
        step(Task(state));
    });
    state_->pending = item.state();
}

void Task::cancel() const {
    if (!state_) return;
    state_->cancelled = true;
    if (const auto pending = state_->pending.lock()) WorkItem(pending).cancel();
    state_->pending.reset();
}

bool Task::isCancelled() const {
    return state_ && state_->cancelled;
}

bool Task::isPending() const {
    return state_ && !state_->cancelled && !state_->pending.expired();
}

}  // namespace quenvale::platform
