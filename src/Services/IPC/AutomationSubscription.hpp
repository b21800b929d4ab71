// The event groups a subscriber can ask for, with their wire strings, in their canonical order.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace quenvale {

// Names the event groups and maps them to and from their wire strings with one shared table, so a
// new group needs an enumerator, a row and a larger array size.
enum class AutomationSubscription { focus, windows, workspace, preset, autoTiling };

inline constexpr std::array<std::pair<AutomationSubscription, std::string_view>, 5>
    automationSubscriptionRawValues{{
        {AutomationSubscription::focus, "focus"},
        {AutomationSubscription::windows, "windows"},
        {AutomationSubscription::workspace, "workspace"},
        {AutomationSubscription::preset, "preset"},
        {AutomationSubscription::autoTiling, "auto_tiling"},
    }};

constexpr std::string_view rawValue(AutomationSubscription group) {
    for (const auto& [g, raw] : automationSubscriptionRawValues)
        if (g == group) return raw;
    // Only a group without a row gets here.
    return {};
}

// Exact match on the wire spelling: "auto_tiling" is found, while the enumerator's spelling
// "autoTiling" gives nothing.
constexpr std::optional<AutomationSubscription> automationSubscription(std::string_view raw) {
    for (const auto& [g, text] : automationSubscriptionRawValues)
        if (text == raw) return g;
    return std::nullopt;
}

}  // namespace quenvale
