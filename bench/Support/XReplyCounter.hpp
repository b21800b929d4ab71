// A pass-through X display for benchmarks: clients connect to it as to any display, every byte goes on
// to the real server unchanged, and the replies the server sends back are counted. Xlib waits for each
// reply before it goes on, so for an Xlib client the count is its number of round trips.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace quenvale::bench {

class XReplyCounter {
  public:
    // Serves a free display number in front of `serverDisplay` (":N" of a local server).
    static std::unique_ptr<XReplyCounter> start(const std::string& serverDisplay);
    ~XReplyCounter();
    XReplyCounter(const XReplyCounter&) = delete;
    XReplyCounter& operator=(const XReplyCounter&) = delete;

    // The display to give clients, ":N".
    const std::string& display() const { return display_; }
    // Replies sent to every client since the start.
    uint64_t replies() const { return replies_.load(); }

  private:
    XReplyCounter() = default;
    void run();

    std::string display_;
    std::string serverPath_;
    std::string socketPath_;
    std::string lockPath_;
    int listenFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    std::atomic<uint64_t> replies_{0};
    std::thread thread_;
};

}  // namespace quenvale::bench
