// One event line sent to subscribers: "event" and "ts" beside the payload's members.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Services/IPC/JSONValue.hpp"

namespace quenvale {

struct AutomationEventFrame {
    // Sent in place of a frame that cannot be encoded.
    static constexpr std::string_view encodingFailedLine = R"({"event":"heartbeat","ts":0})";

    std::string event;
    double ts = 0;  // wall-clock seconds since 1970, taken when the frame is built
    JSONValue::Object payload;

    // One flat object; payload members named "event" or "ts" are dropped so the envelope stays intact.
    // Nothing when a value is a non-finite number.
    std::optional<std::string> encoded() const;
    // The encoded form, or encodingFailedLine.
    std::string encodedOrFallback() const;
    // "event" (string) and "ts" (number) required; every other member goes into the payload.
    static std::optional<AutomationEventFrame> decode(std::string_view text);

    friend bool operator==(const AutomationEventFrame&, const AutomationEventFrame&) = default;
};

}  // namespace quenvale
