// One placement of a window in a zone of a screen, as held live and copied into snapshots.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Models/ScreenID.hpp"
#include "Models/WindowID.hpp"

namespace quenvale {

struct WindowAssignment {
    WindowID windowID;
    ScreenID screenID;
    std::string zoneID;

    friend bool operator==(const WindowAssignment&, const WindowAssignment&) = default;
    friend auto operator<=>(const WindowAssignment&, const WindowAssignment&) = default;

    // {"windowID": {...}, "screenID": "<key>", "zoneID": "<id>"}; every key required when decoding.
    nlohmann::json toJSON() const;
    // Throws (nlohmann::json::exception or std::exception) when a key is missing or of the wrong type.
    static WindowAssignment fromJSON(const nlohmann::json& json);
};

}  // namespace quenvale

template <>
struct std::hash<quenvale::WindowAssignment> {
    size_t operator()(const quenvale::WindowAssignment& a) const;
};
