// An X server that stops answering at one chosen request: a proxy on a display of its own that passes
// everything through to a real server until a client sends a request with the chosen major opcode, and from
// that request on passes nothing more to the server until resumed. What the server sends still comes
// through, as everything it owed before it stopped would. A stopped Xvfb stops at a moment the test cannot
// choose; this one stops between a request the program made and the next.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace quenvale::testing::x11 {

class FreezingProxy {
  public:
    // Serves a free display number and passes its clients on to `serverDisplay` (":N").
    explicit FreezingProxy(const std::string& serverDisplay);
    ~FreezingProxy();
    FreezingProxy(const FreezingProxy&) = delete;
    FreezingProxy& operator=(const FreezingProxy&) = delete;

    const std::string& display() const { return display_; }
    // From the next request with this major opcode on, no request reaches the server.
    void freezeAt(uint8_t majorOpcode);
    // Whether a request has met the freeze.
    bool frozen() const { return frozen_; }
    // Passes on what was held, and everything from now on.
    void resume();

    // An extension's major opcode on the server, none without it.
    static std::optional<uint8_t> extensionOpcode(const std::string& serverDisplay, const char* name);

  private:
    struct Connection;
    void run();
    void wake() const;

    std::string display_;
    std::string socketPath_;
    std::string serverPath_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::atomic<int> freezeOpcode_{-1};
    std::atomic<bool> frozen_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace quenvale::testing::x11
