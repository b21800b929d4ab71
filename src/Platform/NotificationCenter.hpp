// In-process notifications by name, with an optional sender and a user-info map.
#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quenvale::platform {

class MainQueue;

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, compared by address only
    std::map<std::string, std::any> userInfo;

    // The user-info value as T, or nullptr when absent or of another type.
    template <typename T>
    const T* value(const std::string& key) const {
        auto it = userInfo.find(key);
        return it == userInfo.end() ? nullptr : std::any_cast<T>(&it->second);
    }
};

enum class Delivery {
    postingThread,  // synchronously, inside post()
    mainQueue,      // synchronously when posted on the main thread, else queued to it
};

class NotificationCenter {
  public:
    using Token = uint64_t;
    using Handler = std::function<void(const Notification&)>;

    explicit NotificationCenter(MainQueue* mainQueue = nullptr) : mainQueue_(mainQueue) {}

    // An empty name observes every notification; a null object accepts any sender.
    Token addObserver(std::string name, const void* object, Delivery delivery, Handler handler);
    // After this returns, the handler is not called again (queued deliveries are dropped).
    void removeObserver(Token token);
    void post(Notification notification);
    void post(std::string name, const void* object = nullptr, std::map<std::string, std::any> userInfo = {});

  private:
    struct Observer {
        Token token;
        std::string name;
        const void* object;
        Delivery delivery;
        std::shared_ptr<Handler> handler;
        std::shared_ptr<std::atomic<bool>> alive;
    };
    MainQueue* mainQueue_;
    std::mutex mutex_;
    std::vector<Observer> observers_;
    Token nextToken_ = 1;
};

// Removes its observation when destroyed.
class ScopedObservation {
  public:
    ScopedObservation() = default;
    ScopedObservation(NotificationCenter& center, NotificationCenter::Token token)
        : center_(&center), token_(token) {}
    ScopedObservation(ScopedObservation&& other) noexcept { *this = std::move(other); }
    ScopedObservation& operator=(ScopedObservation&& other) noexcept;
    ~ScopedObservation() { reset(); }
    void reset();

  private:
    NotificationCenter* center_ = nullptr;
    NotificationCenter::Token token_ = 0;
};

}  // namespace quenvale::platform
