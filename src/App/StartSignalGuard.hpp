// A bound on SIGINT, SIGTERM and SIGHUP while the program starts. Before the main loop runs, the start
// talks to the display server (the display's selection, the toolkit's own connection) and waits for its
// answers; a server that is stopped or swamped would keep a signal waiting for as long as it pleases. A
// signal that is still pending `bound` after it came ends the process from the guard's own thread. The
// guard only looks at the signals: once the loop runs, the signal watcher takes them as usual.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace quenvale {

class StartSignalGuard {
  public:
    // `onExpired` runs on the guard's thread with the pending signal's number; it is expected to end the
    // process. The watched signals must be blocked on every thread (SignalWatcher::blockWatchedSignals).
    StartSignalGuard(std::chrono::milliseconds bound, std::function<void(int signal)> onExpired);
    // The start is over: the main loop takes the signals from here on.
    ~StartSignalGuard();
    StartSignalGuard(const StartSignalGuard&) = delete;
    StartSignalGuard& operator=(const StartSignalGuard&) = delete;

  private:
    void watch();

    std::chrono::milliseconds bound_;
    std::function<void(int)> onExpired_;
    int stopFd_ = -1;
    std::thread thread_;
};

}  // namespace quenvale
