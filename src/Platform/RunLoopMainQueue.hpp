// The main queue of a headless run: a loop on the calling thread that runs work until asked to stop.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "Platform/EventSourceHost.hpp"
#include "Platform/FirstLaneLead.hpp"
#include "Platform/MainQueue.hpp"

namespace quenvale::platform {

class RunLoopMainQueue final : public MainQueue, public EventSourceHost {
  public:
    RunLoopMainQueue();
    ~RunLoopMainQueue() override;

    bool isMainThread() const override;
    void async(std::function<void()> block) override;
    void asyncFirst(std::function<void()> block) override;
    WorkItem asyncAfter(double seconds, std::function<void()> block) override;
    double uptime() const override;
    std::chrono::system_clock::time_point wallClock() const override;

    // Runs work on the calling thread (which becomes the main thread) until stop() is called.
    void run();
    // Thread-safe.
    void stop();
    // Main thread only, between runs. Work not run yet never runs: what it holds goes now, and so does the
    // work queued as that goes.
    void dropPendingWork();

    // Main thread only.
    Token addReadSource(int fd, std::function<void()> onReadable) override;
    Token addBeforeWaitHook(std::function<void()> hook) override;
    void removeSource(Token token) override;

  private:
    using Key = std::pair<double, uint64_t>;
    // Due before any uptime: ahead of all due work, in the order such blocks came.
    static constexpr double firstLane = -1;
    static constexpr Key lastOfFirstLane{firstLane, std::numeric_limits<uint64_t>::max()};
    void wakeUp();
    // Waits up to `waitSeconds` (none: without end) and runs the callbacks of the readable descriptors.
    void serveDescriptors(double waitSeconds);
    // Runs the due items queued before `limit`.
    void runDueWork(uint64_t limit);

    mutable std::mutex mutex_;
    int wakeFd_ = -1;  // an eventfd that interrupts poll()
    struct Source {
        int fd;  // -1 for a before-wait hook
        std::function<void()> callback;
    };
    std::map<Token, Source> sources_;
    Token nextSource_ = 1;
    std::map<Key, std::shared_ptr<WorkItem::State>> queue_;
    uint64_t sequence_ = 0;
    FirstLaneLead lead_;  // main thread only
    bool stopping_ = false;
    std::thread::id owner_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace quenvale::platform
