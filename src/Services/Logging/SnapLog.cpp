// The global entry points, bound to the current platform's session log.
#include "Services/Logging/SnapLog.hpp"

#include <vector>

#include "Platform/Platform.hpp"

namespace quenvale {

// Forwards log lines, failures and incidents to the session logger, and drops them silently when
// no platform is installed. That test comes first in each function that reaches the logger,
// because SessionFileLogger::shared() belongs to the current platform. `caller` is handed on
// explicitly at each step, so a record names the original call site and folding counts per call
// site, not per wrapper.
void SnapLog(std::string_view category, std::string message, SessionLogLevel level,
             std::source_location caller) {
    if (!platform::hasCurrent()) return;
    SessionFileLogger::shared()->log(category, level, std::move(message), caller);
}

void SnapLogFolding(std::string_view category, std::string message, SessionLogLevel level,
                    std::source_location caller) {
    if (!platform::hasCurrent()) return;
    SessionFileLogger::shared()->logFolding(category, level, std::move(message), caller);
}

void SnapFailure(std::string_view category, std::string_view cause, std::string message,
                 std::string_view consoleLine, std::source_location caller) {
    if (!platform::hasCurrent()) return;
    SessionFileLogger::shared()->reportFailure(category, cause, std::move(message), consoleLine, caller);
}

void SnapIncident(std::string_view category, std::string_view summary,
                  std::optional<std::string_view> incidentKey,
                  std::initializer_list<std::string_view> details, std::source_location caller) {
    if (!platform::hasCurrent()) return;
    SessionFileLogger::shared()->captureIncident(
        category, summary, incidentKey, std::span<const std::string_view>(details.begin(), details.size()),
        caller);
}

void SnapIncident(std::string_view category, std::string_view summary,
                  std::initializer_list<std::string_view> details, std::source_location caller) {
    // The std::nullopt selects the keyed overload, which tests for the platform. Leaving out
    // `caller` would record this line as the origin.
    SnapIncident(category, summary, std::nullopt, details, caller);
}

void SnapIncident(std::string_view category, std::string_view summary,
                  std::optional<std::string_view> incidentKey, std::span<const std::string> details,
                  std::source_location caller) {
    if (!platform::hasCurrent()) return;
    // The views point into the strings of `details`. That is enough because captureIncident writes
    // its block before it returns.
    const std::vector<std::string_view> views(details.begin(), details.end());
    SessionFileLogger::shared()->captureIncident(category, summary, incidentKey, views, caller);
}

}  // namespace quenvale
