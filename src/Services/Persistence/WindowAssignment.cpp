// The JSON form of a window assignment.
#include "Services/Persistence/WindowAssignment.hpp"

#include <nlohmann/json.hpp>

#include "Services/Persistence/StoredJSON.hpp"

namespace quenvale {

// Converts an assignment to and from a JSON object and hashes it. fromJSON requires the three
// members toJSON writes.
nlohmann::json WindowAssignment::toJSON() const {
    return {{"windowID", windowID.toJSON()}, {"screenID", screenID.rawValue}, {"zoneID", zoneID}};
}

WindowAssignment WindowAssignment::fromJSON(const nlohmann::json& json) {
    return WindowAssignment{WindowID::fromJSON(storedjson::member(json, "windowID")),
                            ScreenID(storedjson::stringMember(json, "screenID")),
                            storedjson::stringMember(json, "zoneID")};
}

}  // namespace quenvale

// Covers the same three fields as equality, so equal assignments hash alike. Field hashes 1, 2 and
// 3 give (1 * 31 + 2) * 31 + 3 = 1026.
size_t std::hash<quenvale::WindowAssignment>::operator()(const quenvale::WindowAssignment& a) const {
    size_t h = std::hash<quenvale::WindowID>()(a.windowID);
    h = h * 31 + std::hash<quenvale::ScreenID>()(a.screenID);
    return h * 31 + std::hash<std::string>()(a.zoneID);
}
