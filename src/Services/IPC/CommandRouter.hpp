// Between the socket server and the backend: parses a request line, runs it, and answers a reply line
// or a subscription for the server to complete.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Services/IPC/AutomationBackend.hpp"
#include "Services/IPC/AutomationResponse.hpp"
#include "Services/IPC/AutomationSubscription.hpp"

namespace quenvale {

class CommandRouter {
  public:
    struct Outcome {
        // One complete reply line, without its line feed.
        struct Response {
            std::string line;
            friend bool operator==(const Response&, const Response&) = default;
        };
        // An accepted "subscribe": nothing has been written; the server answers it.
        struct Subscribe {
            int64_t api = 1;
            std::string cmd;
            std::vector<AutomationSubscription> events;
            friend bool operator==(const Subscribe&, const Subscribe&) = default;
        };
        std::variant<Response, Subscribe> value;
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    // Made by the program when it starts the automation server; lives as long as the server does.
    explicit CommandRouter(std::shared_ptr<AutomationBackend> backend);

    // On the main thread, one request at a time; never throws.
    Outcome route(std::string_view line);
    // The reply line, or the fixed "Encoding failed" line when the reply cannot be encoded.
    static std::string encode(const AutomationResponse& response);

  private:
    JSONValue dispatch(const AutomationCommand& command);

    const std::shared_ptr<AutomationBackend> backend_;
};

}  // namespace quenvale
