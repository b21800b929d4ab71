// Serial queue on its own thread.
#include "Platform/SerialQueue.hpp"

#include <pthread.h>
#include <future>

namespace quenvale::platform {

// Runs blocks on one dedicated thread, started by the constructor and joined by the destructor.
// async() and asyncAfter() store blocks under mutex_ and wake loop(), which moves delayed blocks
// behind the ready ones once they are due. Blocks run with the lock released, so a block may
// itself queue more work. sync() queues a wrapper and waits for the promise it fulfils.
SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    thread_ = std::thread([this] { loop(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void SerialQueue::async(std::function<void()> block) {
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(block));
    }
    wake_.notify_one();
}

void SerialQueue::asyncAfter(double seconds, std::function<void()> block) {
    {
        std::lock_guard lock(mutex_);
        auto due = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(seconds));
        delayed_.emplace(due, std::move(block));
    }
    wake_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& block) {
    if (isCurrent()) {
        block();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing by reference works because this frame stays blocked in wait() until the wrapper
    // has used them.
    async([&] {
        block();
        done.set_value();
    });
    finished.wait();
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == thread_.get_id();
}

void SerialQueue::loop() {
    // Linux refuses thread names longer than 15 characters plus the terminator, hence the cut.
    pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        while (!delayed_.empty() && delayed_.begin()->first <= now) {
            ready_.push_back(std::move(delayed_.begin()->second));
            delayed_.erase(delayed_.begin());
        }
        if (!ready_.empty()) {
            auto block = std::move(ready_.front());
            ready_.pop_front();
            lock.unlock();
            block();
            lock.lock();
            continue;
        }
        // Delayed blocks still pending at shutdown are dropped; ready ones were drained above.
        if (stopping_) return;
        if (delayed_.empty()) {
            wake_.wait(lock);
        } else {
            // A block queued with an earlier due time notifies wake_, and the next turn picks the
            // new nearest time.
            wake_.wait_until(lock, delayed_.begin()->first);
        }
    }
}

}  // namespace quenvale::platform
