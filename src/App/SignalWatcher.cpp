// Signal handling through a signalfd on the main loop.
#include "App/SignalWatcher.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace quenvale {

namespace {
// One set serves both the thread mask and the signalfd. They must agree: a signal that is read but
// not blocked would still take its default action.
sigset_t watchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // Read and dropped: its default action would end the run.
    sigaddset(&set, SIGUSR2);
    return set;
}
}  // namespace

void SignalWatcher::blockWatchedSignals() {
    sigset_t set = watchedSignals();
    // SIG_BLOCK adds to the calling thread's mask, so repeating the call is harmless.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void SignalWatcher::ignoreBrokenPipes() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

SignalWatcher::SignalWatcher(platform::EventSourceHost& host, std::function<void(int)> onSignal)
    : host_(host), onSignal_(std::move(onSignal)) {
    blockWatchedSignals();
    sigset_t set = watchedSignals();
    // Non-blocking, because readSignals reads until nothing is left and would otherwise stall the
    // loop.
    fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ >= 0) token_ = host_.addReadSource(fd_, [this] { readSignals(); });
}

SignalWatcher::~SignalWatcher() {
    if (fd_ < 0) return;
    // Removed before the close, so the host does not keep watching a closed or reused descriptor
    // number.
    host_.removeSource(token_);
    ::close(fd_);
}

void SignalWatcher::readSignals() {
    for (;;) {
        signalfd_siginfo info{};
        const ssize_t n = ::read(fd_, &info, sizeof info);
        if (n < 0 && errno == EINTR) continue;
        // An empty queue ends the round here.
        if (n != static_cast<ssize_t>(sizeof info)) return;
        const int number = static_cast<int>(info.ssi_signo);
        if (number != SIGUSR2 && onSignal_) onSignal_(number);
    }
}

}  // namespace quenvale
