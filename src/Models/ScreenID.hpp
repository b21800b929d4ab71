// The key of one display on one Space: every per-screen record is filed under it.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace quenvale {

struct ScreenID {
    std::string rawValue;

    ScreenID() = default;
    explicit ScreenID(std::string raw) : rawValue(std::move(raw)) {}
    const std::string& description() const { return rawValue; }

    friend bool operator==(const ScreenID&, const ScreenID&) = default;
    friend auto operator<=>(const ScreenID&, const ScreenID&) = default;
};

// The JSON form is the bare string.
inline void to_json(nlohmann::json& j, const ScreenID& id) { j = id.rawValue; }
inline void from_json(const nlohmann::json& j, ScreenID& id) { id.rawValue = j.get<std::string>(); }

}  // namespace quenvale

template <>
struct std::hash<quenvale::ScreenID> {
    size_t operator()(const quenvale::ScreenID& id) const { return std::hash<std::string>()(id.rawValue); }
};
