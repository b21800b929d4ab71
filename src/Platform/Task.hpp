// Delayed steps on the main queue that read "sleep, then continue unless cancelled".
//
//   pending_ = Task::sleep(queue, 0.12, [weak](Task task) { ...; task.sleep(0.08, next); });
//   pending_.cancel();
//
// Every step of one task shares its cancellation: cancelling the handle stops whichever sleep is
// pending, and a step can ask `isCancelled()` between its own actions.
#pragma once

#include <functional>
#include <memory>

#include "Platform/MainQueue.hpp"

namespace quenvale::platform {

class Task {
  public:
    Task() = default;

    // Starts a task whose first step runs after `seconds` unless cancelled.
    static Task sleep(MainQueue& queue, double seconds, std::function<void(Task)> step);

    // Queues the next step of this task after `seconds`; nothing happens when it was cancelled.
    void sleep(double seconds, std::function<void(Task)> step) const;

    void cancel() const;
    bool isCancelled() const;
    // True while a step is waiting to run.
    bool isPending() const;
    bool isValid() const { return static_cast<bool>(state_); }
    bool operator==(const Task& other) const { return state_ == other.state_; }

  private:
    struct State {
        MainQueue* queue = nullptr;
        bool cancelled = false;
        // Weak: the queued step owns the state, so a queue that drops the step unrun frees both.
        std::weak_ptr<WorkItem::State> pending;
    };
    explicit Task(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
};

}  // namespace quenvale::platform
