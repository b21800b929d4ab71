// Turns SIGINT, SIGTERM and SIGHUP into a call on the main loop, read from a descriptor that only these
// signals reach: no other signal, whoever sends it, can stop the watching.
#pragma once

#include <functional>

#include "Platform/EventSourceHost.hpp"

namespace quenvale {

class SignalWatcher {
  public:
    // Blocks the watched signals on the calling thread, so that every thread started afterwards (a
    // toolkit's own) inherits the mask and the signals wait for the watcher; call first thing in main.
    // SIGUSR2 is blocked too and dropped when read: a stray one from anyone changes nothing.
    static void blockWatchedSignals();
    // Writes to a pipe or socket whose reader is gone (standard error piped into a reader that quit) fail
    // with EPIPE instead of ending the program. Children get the default back when they start.
    static void ignoreBrokenPipes();

    // Reads the watched signals on the host's loop; `onSignal` runs there with each signal's number.
    SignalWatcher(platform::EventSourceHost& host, std::function<void(int)> onSignal);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // False when the descriptor could not be made (the signals then keep their default action).
    bool isWatching() const { return fd_ >= 0; }

  private:
    void readSignals();

    platform::EventSourceHost& host_;
    std::function<void(int)> onSignal_;
    int fd_ = -1;
    platform::EventSourceHost::Token token_ = 0;
};

}  // namespace quenvale
