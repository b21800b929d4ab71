// Notification delivery.
#include "Platform/NotificationCenter.hpp"

#include <algorithm>

#include "Platform/MainQueue.hpp"

namespace quenvale::platform {

// Posting copies the matching observers under the mutex and calls them after releasing it, so a
// handler can add or remove observers or post again without deadlock. Each copy shares its handler
// and alive flag with the stored entry, which is how a removal reaches deliveries already copied
// or queued.
NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* object,
                                                          Delivery delivery, Handler handler) {
    std::lock_guard lock(mutex_);
    Token token = nextToken_++;
    observers_.push_back(Observer{token, std::move(name), object, delivery,
                                  std::make_shared<Handler>(std::move(handler)),
                                  std::make_shared<std::atomic<bool>>(true)});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(observers_.begin(), observers_.end(),
                           [&](const Observer& o) { return o.token == token; });
    if (it == observers_.end()) return;
    *it->alive = false;
    observers_.erase(it);
}

void NotificationCenter::post(std::string name, const void* object,
                              std::map<std::string, std::any> userInfo) {
    post(Notification{std::move(name), object, std::move(userInfo)});
}

void NotificationCenter::post(Notification notification) {
    std::vector<Observer> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& o : observers_) {
            if (!o.name.empty() && o.name != notification.name) continue;
            if (o.object && o.object != notification.object) continue;
            targets.push_back(o);
        }
    }
    // One immutable copy serves all targets and lives until the last queued delivery lets go of
    // it.
    auto shared = std::make_shared<const Notification>(std::move(notification));
    for (const auto& o : targets) {
        // Without a main queue, observers that asked for it are called synchronously too.
        const bool inline_ =
            o.delivery == Delivery::postingThread || !mainQueue_ || mainQueue_->isMainThread();
        if (inline_) {
            // Tested right before the call, since an earlier handler in this loop may have removed
            // this observer.
            if (*o.alive) (*o.handler)(*shared);
        } else {
            // The closure holds no pointer to the centre, so it stays valid if the centre goes
            // first.
            mainQueue_->async([alive = o.alive, handler = o.handler, shared] {
                if (*alive) (*handler)(*shared);
            });
        }
    }
}

ScopedObservation& ScopedObservation::operator=(ScopedObservation&& other) noexcept {
    if (this != &other) {
        // The observation held so far ends first; clearing the other's centre then leaves one
        // owner to remove the token.
        reset();
        center_ = other.center_;
        token_ = other.token_;
        other.center_ = nullptr;
    }
    return *this;
}

void ScopedObservation::reset() {
    if (center_) center_->removeObserver(token_);
    center_ = nullptr;
}

}  // namespace quenvale::platform
