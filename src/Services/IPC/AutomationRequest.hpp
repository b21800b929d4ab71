// One request line a client sends: {"api":1,"cmd":"…","args":{…}}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Services/IPC/JSONValue.hpp"

namespace quenvale {

struct AutomationRequest {
    // The only version this build accepts and reports.
    static constexpr int64_t apiVersion = 1;

    int64_t api = apiVersion;
    std::string cmd;
    std::optional<JSONValue::Object> args;

    // "args", or an empty map when the request has none.
    JSONValue::Object arguments() const { return args.value_or(JSONValue::Object{}); }

    // Nothing unless the text is one JSON object with an integer "api", a string "cmd" and, when present,
    // an object "args"; other members are ignored.
    static std::optional<AutomationRequest> decode(std::string_view text);

    friend bool operator==(const AutomationRequest&, const AutomationRequest&) = default;
};

}  // namespace quenvale
