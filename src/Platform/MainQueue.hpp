// The main queue: the one thread that owns program state, with delayed work, timers and clocks.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace quenvale::platform {

// A handle to scheduled work. Cancelling before it runs keeps it from running; copies share state.
class WorkItem {
  public:
    WorkItem() = default;
    void cancel() const;
    bool isCancelled() const;
    // Empty handles (default-constructed) are never scheduled.
    bool isValid() const { return static_cast<bool>(state_); }

    struct State;
    explicit WorkItem(std::shared_ptr<State> state) : state_(std::move(state)) {}
    const std::shared_ptr<State>& state() const { return state_; }

  private:
    std::shared_ptr<State> state_;
};

struct WorkItem::State {
    std::function<void()> block;
    bool cancelled = false;
};

// A repeating timer on the main queue. The cancel handler runs exactly once, on the main queue,
// after the timer was cancelled by anyone.
class RepeatingTimer {
  public:
    RepeatingTimer() = default;
    void cancel() const;
    bool isCancelled() const;
    bool isValid() const { return static_cast<bool>(state_); }
    bool operator==(const RepeatingTimer& other) const { return state_ == other.state_; }

    struct State;
    explicit RepeatingTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    const std::shared_ptr<State>& state() const { return state_; }

  private:
    std::shared_ptr<State> state_;
};

class MainQueue;

struct RepeatingTimer::State {
    MainQueue* queue = nullptr;
    std::function<void()> tick;
    std::function<void()> cancelHandler;
    double interval = 0;
    bool cancelled = false;
    bool cancelHandlerScheduled = false;
};

class MainQueue {
  public:
    virtual ~MainQueue() = default;

    virtual bool isMainThread() const = 0;
    // Runs the block on the main thread after the currently queued work.
    virtual void async(std::function<void()> block) = 0;
    // Runs the block on the main thread ahead of the queued work that is due, after the blocks queued so
    // before it: requests someone awaits, which a burst of the program's own work must not hold up.
    // What such a block queues on the main thread without a delay joins the same lane behind it: a
    // request's own work runs before any request that comes after its reply. The lane's lead is bounded
    // (FirstLaneLead), so that requests without pause cannot hold the program's own work back for good.
    virtual void asyncFirst(std::function<void()> block) = 0;
    // Runs the block after the delay (seconds on the uptime clock) unless the item is cancelled first.
    virtual WorkItem asyncAfter(double seconds, std::function<void()> block) = 0;
    // Seconds since an arbitrary start, monotonic.
    virtual double uptime() const = 0;
    virtual std::chrono::system_clock::time_point wallClock() const = 0;

    // A timer whose first tick runs after `firstDelay`, then every `interval` seconds, until cancelled.
    RepeatingTimer scheduleRepeating(double firstDelay, double interval, std::function<void()> tick,
                                     std::function<void()> cancelHandler = {});

  protected:
    void fireTimer(const std::shared_ptr<RepeatingTimer::State>& state);

    // Main thread only: whether a block of the first lane is running, so that work queued now without a
    // delay belongs to it.
    bool isRunningFirst() const { return runningFirst_; }
    // Runs the block as one of the first lane or not, whatever ran around it (a nested loop).
    void runBlock(const std::function<void()>& block, bool first);

  private:
    bool runningFirst_ = false;
};

}  // namespace quenvale::platform
