// The guard's thread polls a signal descriptor it never reads, so the signal stays pending for the loop.
#include "App/StartSignalGuard.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace quenvale {

StartSignalGuard::StartSignalGuard(std::chrono::milliseconds bound, std::function<void(int)> onExpired)
    : bound_(bound), onExpired_(std::move(onExpired)) {
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stopFd_ >= 0) thread_ = std::thread([this] { watch(); });
}

StartSignalGuard::~StartSignalGuard() {
    if (stopFd_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(stopFd_, &one, sizeof one);
    thread_.join();
    ::close(stopFd_);
}

void StartSignalGuard::watch() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
    const int signals = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signals < 0) return;
    pollfd fds[2] = {{stopFd_, POLLIN, 0}, {signals, POLLIN, 0}};
    int timeout = -1;
    for (;;) {
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0) continue;
        if (fds[0].revents & POLLIN) break;
        if (ready == 0) {
            // Still pending past the bound, and the start not over: which one, without taking it.
            sigset_t pending;
            sigpending(&pending);
            for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
                if (sigismember(&pending, signal)) {
                    ::close(signals);
                    onExpired_(signal);
                    return;
                }
            }
            timeout = -1;
            fds[1].events = POLLIN;
            continue;
        }
        // A signal came: the start gets the bound to reach the loop.
        timeout = static_cast<int>(bound_.count());
        fds[1].events = 0;
    }
    ::close(signals);
}

}  // namespace quenvale
