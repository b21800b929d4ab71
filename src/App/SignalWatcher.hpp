// Turns SIGINT and SIGTERM into a call on the main queue.
#pragma once

#include <functional>
#include <thread>

#include "Platform/MainQueue.hpp"

namespace quenvale {

class SignalWatcher {
  public:
    // Blocks SIGINT and SIGTERM for the whole process (call before other threads start) and waits
    // for them on a thread of its own; `onSignal` runs on the main queue with the signal number.
    SignalWatcher(platform::MainQueue& mainQueue, std::function<void(int)> onSignal);
    // Blocks the watched signals on the calling thread, so that threads started afterwards (a toolkit's
    // own) inherit the mask; call first thing when the watcher can only be made later.
    static void blockWatchedSignals();
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

  private:
    std::thread thread_;
};

}  // namespace quenvale
