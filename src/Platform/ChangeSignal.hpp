// Subscriptions to a value's changes: what observable stores publish and views observe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace quenvale::platform {

// Main-thread only. Subscribers run in subscription order; a subscriber may unsubscribe itself or others
// while being called.
class ChangeSignal {
public:
    using Token = uint64_t;

    Token subscribe(std::function<void()> handler) {
        const Token token = next_++;
        handlers_.emplace(token, std::make_shared<std::function<void()>>(std::move(handler)));
        return token;
    }
    void unsubscribe(Token token) { handlers_.erase(token); }
    void emit() {
        const auto snapshot = handlers_;
        for (const auto& [token, handler] : snapshot) {
            if (handlers_.count(token)) (*handler)();
        }
    }
    size_t subscriberCount() const { return handlers_.size(); }

private:
    std::map<Token, std::shared_ptr<std::function<void()>>> handlers_;
    Token next_ = 1;
};

}  // namespace quenvale::platform
