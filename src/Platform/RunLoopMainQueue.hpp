// The main queue of a headless run: a loop on the calling thread that runs work until asked to stop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

#include "Platform/MainQueue.hpp"

namespace quenvale::platform {

class RunLoopMainQueue final : public MainQueue {
public:
    RunLoopMainQueue();

    bool isMainThread() const override;
    void async(std::function<void()> block) override;
    WorkItem asyncAfter(double seconds, std::function<void()> block) override;
    double uptime() const override;
    std::chrono::system_clock::time_point wallClock() const override;

    // Runs work on the calling thread (which becomes the main thread) until stop() is called.
    void run();
    // Thread-safe.
    void stop();

private:
    using Key = std::pair<double, uint64_t>;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<Key, std::shared_ptr<WorkItem::State>> queue_;
    uint64_t sequence_ = 0;
    bool stopping_ = false;
    std::thread::id owner_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace quenvale::platform
