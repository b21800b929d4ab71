// Requests handed to the main thread that someone awaits and that have not started yet: a wait on the
// main thread that may end early gives way to them.
#pragma once

#include <atomic>
#include <memory>

namespace quenvale::platform {

// Thread-safe: requests are added on any thread and leave on the main thread.
class WaitingRequests {
  public:
    // One request's place in the count: it leaves when the request starts (leave()) or when the ticket
    // goes, whichever comes first, so a request dropped unrun leaves as well.
    class Ticket {
      public:
        explicit Ticket(std::shared_ptr<WaitingRequests> requests);
        ~Ticket();
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        void leave();

      private:
        std::shared_ptr<WaitingRequests> requests_;
    };

    // The ticket of a request about to be handed to the main thread.
    static std::shared_ptr<Ticket> enter(const std::shared_ptr<WaitingRequests>& requests);
    bool any() const { return count_.load(std::memory_order_acquire) > 0; }

  private:
    std::atomic<long> count_{0};
};

}  // namespace quenvale::platform
