// The deadline's thread sleeps until the bound or a change, whichever comes first.
#include "App/ExitDeadline.hpp"

#include <utility>

namespace quenvale {

ExitDeadline::ExitDeadline(Expired onExpired) : onExpired_(std::move(onExpired)) {}

ExitDeadline::~ExitDeadline() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        expiry_.reset();
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ExitDeadline::arm(std::chrono::milliseconds bound, int status) {
    {
        std::lock_guard lock(mutex_);
        expiry_ = std::chrono::steady_clock::now() + bound;
        status_ = status;
        if (!thread_.joinable()) thread_ = std::thread([this] { watch(); });
    }
    changed_.notify_all();
}

void ExitDeadline::disarm() {
    {
        std::lock_guard lock(mutex_);
        expiry_.reset();
    }
    changed_.notify_all();
}

void ExitDeadline::watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!expiry_) {
            changed_.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < *expiry_) {
            changed_.wait_until(lock, *expiry_);
            continue;
        }
        expiry_.reset();
        const int status = status_;
        // Unlocked: the callback may block, and a test's callback returns and arms again.
        lock.unlock();
        onExpired_(status);
        lock.lock();
    }
}

}  // namespace quenvale
