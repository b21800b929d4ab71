// Flattening event frames onto one line and reading them back.
#include "Services/IPC/AutomationEventFrame.hpp"

namespace quenvale {

// Writes an event frame by appending straight to one string and reads it back by splitting the
// envelope from the payload. Both directions treat "event" and "ts" as reserved names, so a
// payload member with either name does not survive encoding.
std::optional<std::string> AutomationEventFrame::encoded() const {
    std::string out = R"({"event":)";
    JSONValue::appendQuoted(out, event);
    out += R"(,"ts":)";
    // A failed encode abandons the local string, so no half-written line reaches the caller.
    if (!JSONValue::number(ts).encode(out)) return std::nullopt;
    for (const auto& [name, value] : payload) {
        if (name == "event" || name == "ts") continue;
        out += ',';
        JSONValue::appendQuoted(out, name);
        out += ':';
        if (!value.encode(out)) return std::nullopt;
    }
    out += '}';
    return out;
}

std::string AutomationEventFrame::encodedOrFallback() const {
    auto line = encoded();
    return line ? std::move(*line) : std::string(encodingFailedLine);
}

std::optional<AutomationEventFrame> AutomationEventFrame::decode(std::string_view text) {
    auto document = JSONValue::decode(text);
    if (!document) return std::nullopt;
    auto members = document->objectValue();
    if (!members) return std::nullopt;
    const auto event = members->find("event");
    const auto ts = members->find("ts");
    if (event == members->end() || ts == members->end()) return std::nullopt;
    AutomationEventFrame frame;
    const auto name = event->second.stringValue();
    const auto time = ts->second.doubleValue();
    if (!name || !time) return std::nullopt;
    frame.event = *name;
    frame.ts = *time;
    // The envelope members go only after their values are stored in the frame, since erasing
    // invalidates the iterators to them. What remains is the payload.
    members->erase("event");
    members->erase("ts");
    frame.payload = std::move(*members);
    return frame;
}

}  // namespace quenvale
