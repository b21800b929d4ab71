// A named worker thread that runs blocks one at a time, in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace quenvale::platform {

class SerialQueue {
  public:
    explicit SerialQueue(std::string label);
    // Runs what is queued, then joins the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    void async(std::function<void()> block);
    // Runs the block on the queue, after everything queued before it, and waits for it.
    // Called on the queue itself, it runs the block at once instead of deadlocking.
    void sync(const std::function<void()>& block);
    void asyncAfter(double seconds, std::function<void()> block);
    bool isCurrent() const;

  private:
    void loop();

    std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> ready_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> delayed_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quenvale::platform
