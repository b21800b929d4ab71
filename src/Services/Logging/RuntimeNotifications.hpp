// The program's cross-subsystem notification names and the records they carry.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenvale {

// The last incident the session log captured, as the menu bar shows it.
struct RuntimeIncidentSnapshot {
    std::chrono::system_clock::time_point capturedAt;
    std::string category;              // as the caller gave it
    std::string incidentKey;           // normalised
    std::string summary;               // privacy-filtered
    std::vector<std::string> details;  // privacy-filtered, in the caller's order, empty ones kept

    bool operator==(const RuntimeIncidentSnapshot&) const = default;
};

// A runtime trigger (such as a screen-configuration change) recorded by the application shell.
struct RuntimeTriggerSnapshot {
    std::chrono::system_clock::time_point capturedAt;
    std::string trigger;
    std::string reason;
    std::optional<int64_t> retryAttempt;

    bool operator==(const RuntimeTriggerSnapshot&) const = default;
};

struct NotificationName {
    NotificationName() = delete;

    // Posted by the session log on the main queue after each incident.
    static constexpr const char* runtimeIncidentDidChange = "Quenvale.RuntimeIncidentDidChange";
    // Posted by the application shell when it records a runtime trigger.
    static constexpr const char* runtimeTriggerDidChange = "Quenvale.RuntimeTriggerDidChange";
    // Posted after a preset was applied; the value is the preset's raw value, and `screenIDKey` holds the
    // key of the screen it was applied to.
    static constexpr const char* quenvaleActivePresetDidChange = "Quenvale.ActivePresetDidChange";
    static constexpr const char* screenIDKey = "screenID";
    // Posted after a keyboard snap succeeded; no value.
    static constexpr const char* quenvaleWindowSnapped = "Quenvale.WindowSnapped";
    // Posted when automatic tiling changed; user information "enabled" holds a bool.
    static constexpr const char* quenvaleAutoTilingDidChange = "Quenvale.AutoTilingDidChange";

    // A notification's object pointer only names its sender, so a value it carries (an incident or trigger
    // snapshot, a preset's raw value) travels in the user information under this key.
    static constexpr const char* valueKey = "object";
};

}  // namespace quenvale
