// Requests handed to the main thread and not started yet.
#include "Platform/WaitingRequests.hpp"

#include <utility>

namespace quenvale::platform {

// Counts requests through tickets that share ownership of the counter: construction adds one, and
// leave() or the destructor takes it off.
WaitingRequests::Ticket::Ticket(std::shared_ptr<WaitingRequests> requests) : requests_(std::move(requests)) {
    if (requests_) requests_->count_.fetch_add(1, std::memory_order_acq_rel);
}

WaitingRequests::Ticket::~Ticket() {
    leave();
}

void WaitingRequests::Ticket::leave() {
    // Emptying requests_ first makes a second leave(), such as the destructor's, find null and
    // subtract nothing.
    if (auto requests = std::exchange(requests_, nullptr))
        requests->count_.fetch_sub(1, std::memory_order_acq_rel);
}

std::shared_ptr<WaitingRequests::Ticket> WaitingRequests::enter(
    const std::shared_ptr<WaitingRequests>& requests) {
    return std::make_shared<Ticket>(requests);
}

}  // namespace quenvale::platform
