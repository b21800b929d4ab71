// What a user is asked for when reporting a problem, captured at one moment, and its fixed text.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Core/Layout/LayoutEngine.hpp"
#include "Platform/Screens.hpp"

namespace quenvale {

struct DiagnosticsSnapshot {
    // What cannot be determined.
    static constexpr const char* unknown = "—";

    std::string appVersion = unknown;
    std::string appBuild = unknown;
    bool accessibilityTrusted = false;
    std::string screenName = unknown;
    std::string spaceID = unknown;
    bool spaceDetectionAvailable = false;
    std::string workspaceName = unknown;
    std::string presetTitle = unknown;

    // Where a capture reads the running system.
    struct Sources {
        std::optional<std::string> appVersion;
        std::optional<std::string> appBuild;
        std::function<bool()> isAccessibilityTrusted;
        std::function<bool()> isSpaceDetectionAvailable;
        // The screen a command would act on, if any.
        std::function<std::optional<platform::Screen>()> targetScreen;
        std::function<std::optional<std::string>(const platform::Screen&)> activeWorkspaceName;
        // The preset the screen's zones match.
        std::function<std::optional<LayoutEngine::LayoutPreset>(const platform::Screen&)> currentPreset;
        std::function<std::string(const platform::Screen&)> activeSpaceID;

        // The shared services of the current platform.
        static Sources live();
    };

    static DiagnosticsSnapshot capture(const Sources& sources);
    static DiagnosticsSnapshot captureLive() { return capture(Sources::live()); }

    // Eight key=value lines, without a final line feed; a line break inside a value becomes a space.
    std::string formattedText() const;
    static std::string supportBundleText(const DiagnosticsSnapshot& snapshot,
                                         const std::string& sessionLogTail);

    nlohmann::json toJSON() const;
    static std::optional<DiagnosticsSnapshot> fromJSON(const nlohmann::json& json);

    friend bool operator==(const DiagnosticsSnapshot&, const DiagnosticsSnapshot&) = default;
};

}  // namespace quenvale
