// Signal handling through sigwait on a dedicated thread.
#include "App/SignalWatcher.hpp"

#include <pthread.h>
#include <signal.h>

namespace quenvale {

namespace {
sigset_t watchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR2);  // wakes the thread at shutdown
    return set;
}
}  // namespace

void SignalWatcher::blockWatchedSignals() {
    sigset_t set = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWatcher::SignalWatcher(platform::MainQueue& mainQueue, std::function<void(int)> onSignal) {
    blockWatchedSignals();
    sigset_t set = watchedSignals();
    thread_ = std::thread([&mainQueue, onSignal = std::move(onSignal), set] {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            if (sig == SIGUSR2) return;
            mainQueue.async([onSignal, sig] { onSignal(sig); });
        }
    });
}

SignalWatcher::~SignalWatcher() {
    if (thread_.joinable()) {
        pthread_kill(thread_.native_handle(), SIGUSR2);
        thread_.join();
    }
}

}  // namespace quenvale
