// A poll() loop standing in for the desktop's main run loop.
#include "Platform/RunLoopMainQueue.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>
#include <vector>

namespace quenvale::platform {

RunLoopMainQueue::RunLoopMainQueue()
    : wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      owner_(std::this_thread::get_id()),
      start_(std::chrono::steady_clock::now()) {}

RunLoopMainQueue::~RunLoopMainQueue() {
    // Not left to the map's own end: work freed there may queue more into it.
    dropPendingWork();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool RunLoopMainQueue::isMainThread() const {
    std::lock_guard lock(mutex_);
    return std::this_thread::get_id() == owner_;
}

double RunLoopMainQueue::uptime() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::chrono::system_clock::time_point RunLoopMainQueue::wallClock() const {
    return std::chrono::system_clock::now();
}

void RunLoopMainQueue::wakeUp() {
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

void RunLoopMainQueue::async(std::function<void()> block) {
    asyncAfter(0, std::move(block));
}

void RunLoopMainQueue::asyncFirst(std::function<void()> block) {
    auto state = std::make_shared<WorkItem::State>();
    state->block = std::move(block);
    {
        std::lock_guard lock(mutex_);
        queue_.emplace(Key{firstLane, sequence_++}, state);
    }
    wakeUp();
}

WorkItem RunLoopMainQueue::asyncAfter(double seconds, std::function<void()> block) {
    auto state = std::make_shared<WorkItem::State>();
    state->block = std::move(block);
    const bool first = seconds <= 0 && isMainThread() && isRunningFirst();
    {
        std::lock_guard lock(mutex_);
        queue_.emplace(Key{first ? firstLane : uptime() + std::max(0.0, seconds), sequence_++}, state);
    }
    wakeUp();
    return WorkItem(state);
}

EventSourceHost::Token RunLoopMainQueue::addReadSource(int fd, std::function<void()> onReadable) {
    const Token token = nextSource_++;
    sources_.emplace(token, Source{fd, std::move(onReadable)});
    return token;
}

EventSourceHost::Token RunLoopMainQueue::addBeforeWaitHook(std::function<void()> hook) {
    const Token token = nextSource_++;
    sources_.emplace(token, Source{-1, std::move(hook)});
    return token;
}

void RunLoopMainQueue::removeSource(Token token) {
    sources_.erase(token);
}

void RunLoopMainQueue::run() {
    {
        std::lock_guard lock(mutex_);
        owner_ = std::this_thread::get_id();
    }
    // Each turn serves the descriptors first (signals among them), then the work that was due when the
    // turn began: a stream of work, however steady, never keeps a signal or an event waiting.
    for (;;) {
        uint64_t limit = 0;
        double waitSeconds = -1;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                stopping_ = false;
                return;
            }
            limit = sequence_;
            if (!queue_.empty()) waitSeconds = std::max(0.0, queue_.begin()->first.first - uptime());
        }
        if (waitSeconds != 0) {
            // About to block: let sources drain what they buffered; then wait for a descriptor, a wake-up
            // or a due item.
            std::vector<std::pair<Token, Source>> hooks(sources_.begin(), sources_.end());
            for (auto& [token, source] : hooks) {
                if (source.fd < 0 && sources_.count(token)) source.callback();
            }
            std::lock_guard lock(mutex_);
            if (stopping_ || (!queue_.empty() && queue_.begin()->first.first <= uptime())) waitSeconds = 0;
            limit = sequence_;
        }
        serveDescriptors(waitSeconds);
        runDueWork(limit);
    }
}

void RunLoopMainQueue::serveDescriptors(double waitSeconds) {
    std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}};
    std::vector<Token> tokens{0};
    for (const auto& [token, source] : sources_) {
        if (source.fd >= 0) {
            fds.push_back({source.fd, POLLIN, 0});
            tokens.push_back(token);
        }
    }
    const int timeoutMs = waitSeconds < 0 ? -1 : static_cast<int>(std::ceil(waitSeconds * 1000));
    const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    if (ready <= 0) return;
    if (fds[0].revents & POLLIN) {
        uint64_t drained = 0;
        [[maybe_unused]] auto n = ::read(wakeFd_, &drained, sizeof drained);
    }
    for (size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        auto it = sources_.find(tokens[i]);
        if (it != sources_.end()) {
            auto callback = it->second.callback;
            callback();
        }
    }
}

void RunLoopMainQueue::runDueWork(uint64_t limit) {
    // One item at a time, so that a stop() between items takes effect; work queued meanwhile waits for
    // the next turn.
    for (;;) {
        std::shared_ptr<WorkItem::State> next;
        bool first = false;
        bool ownWorkWaits = false;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            // One queued first during this turn ends it: it runs first in the next.
            if (!queue_.empty() && queue_.begin()->first.first == firstLane &&
                queue_.begin()->first.second >= limit)
                return;
            const double now = uptime();
            const auto own = std::find_if(queue_.upper_bound(lastOfFirstLane), queue_.end(),
                                          [&](const auto& entry) { return entry.first.second < limit; });
            const bool ownWorkDue = own != queue_.end() && own->first.first <= now;
            auto it = queue_.begin();
            if (it == queue_.end() || it->first.first != firstLane) {
                if (!ownWorkDue) return;
                it = own;
            } else if (ownWorkDue &&
                       lead_.ownWorkFirst(own->first.first, own->first.second, now, sequence_)) {
                it = own;
            }
            first = it->first.first == firstLane;
            ownWorkWaits = first && ownWorkDue;
            next = it->second;
            queue_.erase(it);
        }
        if (next->cancelled) continue;
        auto block = std::move(next->block);
        next->cancelled = true;
        const double start = ownWorkWaits ? uptime() : 0;
        runBlock(block, first);
        if (!first) {
            lead_.ranOwnWork();
        } else if (ownWorkWaits) {
            lead_.ranAhead(uptime() - start);
        }
    }
}

void RunLoopMainQueue::dropPendingWork() {
    for (;;) {
        std::map<Key, std::shared_ptr<WorkItem::State>> dropped;
        {
            std::lock_guard lock(mutex_);
            dropped.swap(queue_);
        }
        if (dropped.empty()) return;
        // Outside the lock and out of the queue: a closure that ends a service may queue work again.
        for (auto& [key, state] : dropped) {
            state->cancelled = true;
            const auto released = std::exchange(state->block, nullptr);
        }
    }
}

void RunLoopMainQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wakeUp();
}

}  // namespace quenvale::platform
