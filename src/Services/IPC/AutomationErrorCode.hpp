// The codes of failed automation requests, with their wire strings.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace quenvale {

// Ties each failure code to its wire string through one table, which is searched in one direction
// for writing and in the other for reading.
enum class AutomationErrorCode {
    badRequest,
    unsupportedApi,
    unknownCommand,
    invalidArgs,
    notAvailable,
    blocked,
    timedOut,
    internalError
};

// A new code needs a row here and a larger array size; the enum alone is not enough, because both
// lookups see only this table.
inline constexpr std::array<std::pair<AutomationErrorCode, std::string_view>, 8> automationErrorCodeRawValues{
    {
        {AutomationErrorCode::badRequest, "bad_request"},
        {AutomationErrorCode::unsupportedApi, "unsupported_api"},
        {AutomationErrorCode::unknownCommand, "unknown_command"},
        {AutomationErrorCode::invalidArgs, "invalid_args"},
        {AutomationErrorCode::notAvailable, "not_available"},
        {AutomationErrorCode::blocked, "blocked"},
        {AutomationErrorCode::timedOut, "timed_out"},
        {AutomationErrorCode::internalError, "internal_error"},
    }};

constexpr std::string_view rawValue(AutomationErrorCode code) {
    for (const auto& [c, raw] : automationErrorCodeRawValues)
        if (c == code) return raw;
    // Reached only for a value without a row; the empty text would then go out as the code.
    return {};
}

// The match is exact and case-sensitive: "timed_out" gives timedOut, "Timed_Out" gives nothing.
constexpr std::optional<AutomationErrorCode> automationErrorCode(std::string_view raw) {
    for (const auto& [c, text] : automationErrorCodeRawValues)
        if (text == raw) return c;
    return std::nullopt;
}

}  // namespace quenvale
