// Rewrites application names, bundle identifiers, window titles and the home folder out of log text.
#pragma once

#include <string>
#include <string_view>

#include "Platform/Environment.hpp"

namespace quenvale {

// A pure text function: the value after bundle=, bundleID=, bundleIdentifier=, app=, appName=, application=,
// name=, title= and windowTitle= becomes "<redacted>", and the home folder becomes "~". Callers that name an
// application or a window write it as such a key=value pair. Filtering filtered text changes nothing.
class PrivacyFilter {
  public:
    PrivacyFilter() = delete;

    static constexpr const char* verboseVariable = "SNAP_VERBOSE_WINDOW_DISCOVERY";

    // On when the variable, trimmed and lower-cased, is 1, true, yes or on. Read anew on every call.
    static bool verboseWindowDiscoveryEnabled(const platform::Environment& environment);

    // The text with the home folder (when not empty) and the values above rewritten.
    static std::string filtered(std::string_view text, std::string_view homeFolder);
};

}  // namespace quenvale
