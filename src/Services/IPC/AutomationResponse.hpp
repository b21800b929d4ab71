// One reply line: {"ok":…,"api":…,"cmd":…,"result":…} or {…,"error":{…}}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Services/IPC/AutomationError.hpp"
#include "Services/IPC/JSONValue.hpp"

namespace quenvale {

struct AutomationResponse {
    // Sent in place of a reply that cannot be encoded.
    static constexpr std::string_view encodingFailedLine =
        R"({"api":1,"cmd":null,"error":{"code":"internal_error","message":"Encoding failed"},"ok":false})";

    bool ok = false;
    int64_t api = 1;
    std::optional<std::string> cmd;  // written as null when absent
    std::optional<JSONValue> result;
    std::optional<AutomationError> error;

    // A command without data answers with a null result, which is still written.
    static AutomationResponse success(int64_t api, std::optional<std::string> cmd, JSONValue result);
    static AutomationResponse failure(int64_t api, std::optional<std::string> cmd, AutomationError error);

    // Compact JSON with the members in the order ok, api, cmd, result, error; nothing when a result holds
    // a non-finite number.
    std::optional<std::string> encoded() const;
    // Reads a reply back: "ok" and "api" required, a null "result" reads as absent.
    static std::optional<AutomationResponse> decode(std::string_view text);

    friend bool operator==(const AutomationResponse&, const AutomationResponse&) = default;
};

}  // namespace quenvale
