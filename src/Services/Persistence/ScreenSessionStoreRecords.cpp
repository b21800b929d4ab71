// The screen-session records: default names, the stored JSON form, and the conversion between live
// zones and assignments and a stored snapshot.
#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "Services/Persistence/ScreenSessionStore.hpp"
#include "Services/Persistence/StoredJSON.hpp"

namespace quenvale {

namespace {

using json = nlohmann::json;
using Store = ScreenSessionStore;

// An optional member: missing and null both mean none.
const json* optionalMember(const json& object, const char* key) {
    // find() on a JSON value that is not an object reports no match, so without this check a value
    // of the wrong type would pass as one whose member is missing.
    if (!object.is_object())
        throw std::runtime_error(std::string("typeMismatch ") + key + ": expected object");
    const auto it = object.find(key);
    // The result points into `object` and must not outlive it.
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

json presetJSON(LayoutEngine::LayoutPreset preset) {
    return std::string(LayoutEngine::rawValue(preset));
}

LayoutEngine::LayoutPreset presetFromJSON(const json& value, const std::string& what) {
    const auto preset = LayoutEngine::layoutPreset(storedjson::text(value, what));
    // An unknown name is an error even where the preset is optional: only a missing or null member
    // means none. The exception leaves fromJSON(), so one such name fails the whole payload.
    if (!preset)
        throw std::runtime_error("dataCorrupted " + what + ": unknown preset " + value.get<std::string>());
    return *preset;
}

std::optional<LayoutEngine::LayoutPreset> optionalPreset(const json& object) {
    const json* v = optionalMember(object, "preferredPreset");
    return v ? std::optional(presetFromJSON(*v, "preferredPreset")) : std::nullopt;
}

// appendSnapshot() writes the same form by hand. A member added here must be added there too, at
// its sorted place, or encode() no longer gives the text of toJSON().
json snapshotJSON(const Store::WorkspaceSnapshot& s) {
    json zones = json::array();
    for (const auto& z : s.zones) {
        zones.push_back({{"id", z.id},
                         {"title", z.title},
                         {"x", z.x},
                         {"y", z.y},
                         {"width", z.width},
                         {"height", z.height}});
    }
    json assignments = json::array();
    for (const auto& a : s.assignments) assignments.push_back(a.toJSON());
    json order = json::array();
    for (const auto& w : s.windowOrder) order.push_back(w.toJSON());
    return {{"zones", std::move(zones)},
            {"assignments", std::move(assignments)},
            {"windowOrder", std::move(order)}};
}

Store::WorkspaceSnapshot snapshotFromJSON(const json& j) {
    Store::WorkspaceSnapshot s;
    for (const auto& z : storedjson::arrayMember(j, "zones")) {
        s.zones.push_back({storedjson::stringMember(z, "id"), storedjson::stringMember(z, "title"),
                           storedjson::numberMember(z, "x"), storedjson::numberMember(z, "y"),
                           storedjson::numberMember(z, "width"), storedjson::numberMember(z, "height")});
    }
    for (const auto& a : storedjson::arrayMember(j, "assignments"))
        s.assignments.push_back(WindowAssignment::fromJSON(a));
    for (const auto& w : storedjson::arrayMember(j, "windowOrder"))
        s.windowOrder.push_back(WindowID::fromJSON(w));
    return s;
}

// The single key names the alternative, and its value is an object even when there is nothing to
// say: a manual source is {"manual":{}}. sourceFromJSON() insists on both points.
json sourceJSON(const Store::SessionState::Source& source) {
    if (const auto* rule = std::get_if<Store::SessionState::Rule>(&source)) {
        return {{"rule", {{"ruleID", rule->ruleID.uuidString()}, {"ruleName", rule->ruleName}}}};
    }
    return {{"manual", json::object()}};
}

Store::SessionState::Source sourceFromJSON(const json& j) {
    if (!j.is_object()) throw std::runtime_error("typeMismatch source: expected object");
    const bool manual = j.contains("manual");
    const bool rule = j.contains("rule");
    // The flags are equal when both keys are present or neither is, and both cases are refused.
    // Other keys beside the one expected are ignored.
    if (manual == rule)
        throw std::runtime_error("typeMismatch source: Invalid number of keys found, expected one.");
    if (manual) {
        if (!j.at("manual").is_object()) throw std::runtime_error("typeMismatch manual: expected object");
        return Store::SessionState::Manual{};
    }
    const json& r = storedjson::objectMember(j, "rule");
    const std::string id = storedjson::stringMember(r, "ruleID");
    const auto uuid = platform::Uuid::parse(id);
    if (!uuid) throw std::runtime_error("dataCorrupted ruleID: not a UUID");
    return Store::SessionState::Rule{*uuid, storedjson::stringMember(r, "ruleName")};
}

// An absent preset or snapshot is left out instead of written as null, and appendRecord() has to
// do the same for the texts to agree. optionalMember() reads either form as none.
json workspaceJSON(const Store::Workspace& w) {
    json j = {{"id", w.id.rawValue}, {"name", w.name}};
    if (w.preferredPreset) j["preferredPreset"] = presetJSON(*w.preferredPreset);
    if (w.snapshot) j["snapshot"] = snapshotJSON(*w.snapshot);
    return j;
}

Store::Workspace workspaceFromJSON(const json& j) {
    Store::Workspace w{WorkspaceID(storedjson::stringMember(j, "id")), storedjson::stringMember(j, "name"),
                       optionalPreset(j), std::nullopt};
    if (const json* s = optionalMember(j, "snapshot")) w.snapshot = snapshotFromJSON(*s);
    return w;
}

json snapGroupJSON(const Store::SnapGroup& g) {
    json j = {{"id", g.id}, {"name", g.name}, {"snapshot", snapshotJSON(g.snapshot)}};
    if (g.preferredPreset) j["preferredPreset"] = presetJSON(*g.preferredPreset);
    return j;
}

// Unlike a workspace, a snap group must have its snapshot, so it is read as a required member and
// not through optionalMember().
Store::SnapGroup snapGroupFromJSON(const json& j) {
    return {storedjson::stringMember(j, "id"), storedjson::stringMember(j, "name"),
            snapshotFromJSON(storedjson::member(j, "snapshot")), optionalPreset(j)};
}

json sessionStateJSON(const Store::SessionState& s) {
    return {{"preferredPreset", presetJSON(s.preferredPreset)}, {"source", sourceJSON(s.source)}};
}

// On false nothing is appended here, but the callers may already have written part of a record to
// `out`. They return false in turn and encode() discards the text.
bool appendText(std::string& out, const json& value) {
    const auto text = storedjson::encodeText(value);
    if (text) out += *text;
    return text.has_value();
}

// Printable ASCII without quote or backslash stands in a JSON string as it is; other text is json's to
// escape and check.
bool appendString(std::string& out, const std::string& text) {
    // Bytes of 0x80 and above fail this test whether char is signed or not: they are negative in
    // one case and not below 0x7f in the other. An empty string passes and gives two quotes, while
    // a"b goes to appendText() for its escape.
    const bool plain = std::all_of(text.begin(), text.end(),
                                   [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
    if (!plain) return appendText(out, text);
    out += '"';
    out += text;
    out += '"';
    return true;
}

// The text of one element, kept in `before` from the last encoding or made now, and kept in `after`.
template <typename T, typename Encode>
bool appendElement(std::string& out, const T& value, std::unordered_map<T, std::string>& before,
                   std::unordered_map<T, std::string>& after, Encode encode) {
    // `after` has to be asked first. A window usually stands in both the assignments and the
    // window order; its first use moves the text out of `before`, and the second finds it here.
    if (const auto kept = after.find(value); kept != after.end()) {
        out += kept->second;
        return true;
    }
    std::string text;
    // Moving the text across means `after` ends up with only the ids appended in this pass, so ids
    // of windows long gone do not pile up from one encoding to the next.
    if (auto node = before.extract(value)) {
        text = std::move(node.mapped());
    } else if (auto made = storedjson::encodeText(encode(value))) {
        text = std::move(*made);
    } else {
        return false;
    }
    // The text is appended before it is moved into the map; the other way round an empty or
    // unspecified string could be written.
    out += text;
    after.emplace(value, std::move(text));
    return true;
}

bool appendNumber(std::string& out, double value) {
    // JSON has no form for NaN or infinity. They can arise in storedZones() when a frame has no
    // width or height, as in 0 / 0.
    if (!std::isfinite(value)) return false;
    std::array<char, 64> buffer{};
    // This is the library's own routine for writing doubles, so the digits match those of toJSON()
    // once dumped: 0.5 gives 0.5 and 1 gives 1.0. It adds no terminating zero, which is why the
    // length comes from the returned end. It lives in the library's internal namespace, so check
    // it when the library is upgraded.
    char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), static_cast<size_t>(end - buffer.data()));
    return true;
}

// snapshotJSON() as text, its members in json's sorted order.
bool appendSnapshot(std::string& out, const Store::WorkspaceSnapshot& s,
                    Store::PersistedState::EncodedPieces& before,
                    Store::PersistedState::EncodedPieces& after) {
    out += "{\"assignments\":[";
    for (size_t i = 0; i < s.assignments.size(); ++i) {
        // WindowAssignment::toJSON(), members sorted.
        const auto& a = s.assignments[i];
        // The separator is part of the opening text, and index 0 gets the form without a comma.
        out += i ? ",{\"screenID\":" : "{\"screenID\":";
        if (!appendString(out, a.screenID.rawValue)) return false;
        out += ",\"windowID\":";
        if (!appendElement(out, a.windowID, before.windowIDs, after.windowIDs,
                           [](const WindowID& w) { return w.toJSON(); }))
            return false;
        out += ",\"zoneID\":";
        if (!appendString(out, a.zoneID)) return false;
        out += '}';
    }
    out += "],\"windowOrder\":[";
    for (size_t i = 0; i < s.windowOrder.size(); ++i) {
        if (i) out += ',';
        // The same two maps serve the assignments above and the order here, so a window's id is
        // turned into text once for both.
        if (!appendElement(out, s.windowOrder[i], before.windowIDs, after.windowIDs,
                           [](const WindowID& w) { return w.toJSON(); }))
            return false;
    }
    out += "],\"zones\":[";
    for (size_t i = 0; i < s.zones.size(); ++i) {
        const auto& z = s.zones[i];
        // The members follow the alphabet, not the struct. A left half with id and title "a"
        // becomes {"height":1.0,"id":"a","title":"a","width":0.5,"x":0.0,"y":0.0}.
        out += i ? ",{\"height\":" : "{\"height\":";
        if (!appendNumber(out, z.height)) return false;
        out += ",\"id\":";
        if (!appendString(out, z.id)) return false;
        out += ",\"title\":";
        if (!appendString(out, z.title)) return false;
        out += ",\"width\":";
        if (!appendNumber(out, z.width)) return false;
        out += ",\"x\":";
        if (!appendNumber(out, z.x)) return false;
        out += ",\"y\":";
        if (!appendNumber(out, z.y)) return false;
        out += '}';
    }
    out += "]}";
    return true;
}

// workspaceJSON() and snapGroupJSON() as text: both hold these members, in this order once sorted.
bool appendRecord(std::string& out, const std::string& id, const std::string& name,
                  const std::optional<LayoutEngine::LayoutPreset>& preset,
                  const Store::WorkspaceSnapshot* snapshot, Store::PersistedState::EncodedPieces& before,
                  Store::PersistedState::EncodedPieces& after) {
    out += "{\"id\":";
    if (!appendString(out, id)) return false;
    out += ",\"name\":";
    if (!appendString(out, name)) return false;
    if (preset) {
        out += ",\"preferredPreset\":";
        if (!appendText(out, presetJSON(*preset))) return false;
    }
    // The pointer is null only for a workspace without a snapshot. With no preset either, the
    // record is just {"id":"workspace-1","name":"Workspace 1"}.
    if (snapshot) {
        out += ",\"snapshot\":";
        if (!appendSnapshot(out, *snapshot, before, after)) return false;
    }
    out += '}';
    return true;
}

// A list as a JSON array whose elements' text is taken from `before` where the element there at the same
// place is equal, and made otherwise; `after` receives every element with its text.
template <typename T, typename AppendElement>
bool appendList(std::string& out, const std::vector<T>& list, std::vector<std::pair<T, std::string>>* before,
                std::vector<std::pair<T, std::string>>& after, AppendElement appendElement) {
    out += '[';
    after.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) out += ',';
        // Elements are compared by place and by full value. If B changes in A, B, C, then A and C
        // keep their text and only B is encoded. Removing A shifts the others, so B is compared
        // with A and made again.
        if (before && i < before->size() && (*before)[i].first == list[i]) {
            // Moving out of `before` is harmless to later comparisons because each index is
            // visited once.
            after.push_back(std::move((*before)[i]));
        } else {
            std::string text;
            if (!appendElement(text, list[i])) return false;
            // The element is copied so that the next encoding compares against the value this text
            // was made from, not against the live state, which may have changed since.
            after.emplace_back(list[i], std::move(text));
        }
        // Both branches have just pushed their element, so back() is the one for index i.
        out += after.back().second;
    }
    out += ']';
    return true;
}

// `"name":[key,value,...]` as mapJSON() writes it, each value appended by `appendValue`.
template <typename V, typename AppendValue>
bool appendMap(std::string& out, const char* name, const std::map<ScreenID, V>& map,
               AppendValue appendValue) {
    // The name is written without escaping, which holds for the plain literals that encode()
    // passes.
    out += '"';
    out += name;
    out += "\":[";
    bool first = true;
    for (const auto& [key, value] : map) {
        if (!first) out += ',';
        first = false;
        if (!appendText(out, key.rawValue)) return false;
        out += ',';
        // The key goes along with the value so that the callback can find the pieces kept for that
        // screen.
        if (!appendValue(key, value)) return false;
    }
    out += ']';
    return true;
}

template <typename V>
std::vector<std::pair<V, std::string>>* piecesOf(
    std::map<ScreenID, std::vector<std::pair<V, std::string>>>& map, const ScreenID& key) {
    // A screen with no earlier text gives null, which appendList() takes as nothing to reuse.
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

template <typename V, typename Encode>
json mapJSON(const std::map<ScreenID, V>& map, Encode encode) {
    // std::map iterates in ascending key order, and appendMap() walks the same maps, so the
    // screens come out in the same order in both. Screens A and B give four elements: A, its
    // value, B, its value.
    json pairs = json::array();
    for (const auto& [key, value] : map) {
        pairs.push_back(key.rawValue);
        pairs.push_back(encode(value));
    }
    return pairs;
}

// A later occurrence of a key replaces an earlier one.
template <typename V, typename Decode>
std::map<ScreenID, V> mapFromJSON(const json& object, const char* key, Decode decode) {
    std::map<ScreenID, V> map;
    const json* pairs = optionalMember(object, key);
    // A missing or null member is an empty map and not an error, so a payload that lacks one of
    // the four still loads.
    if (!pairs) return map;
    if (!pairs->is_array()) throw std::runtime_error(std::string("typeMismatch ") + key + ": expected array");
    // The loop reads i + 1 without a check of its own. With three elements it would reach index 3
    // at i = 2, past the end of the array.
    if (pairs->size() % 2 != 0)
        throw std::runtime_error(std::string("dataCorrupted ") + key + ": expected key and value pairs");
    for (size_t i = 0; i < pairs->size(); i += 2) {
        ScreenID screen(storedjson::text((*pairs)[i], key));
        map[screen] = decode((*pairs)[i + 1]);
    }
    return map;
}

template <typename T, typename Decode>
std::vector<T> listFromJSON(const json& value, const char* what, Decode decode) {
    // Iterating over an object or a plain value also works in this library, so the wrong type
    // would otherwise be decoded as if it were a list.
    if (!value.is_array()) throw std::runtime_error(std::string("typeMismatch ") + what + ": expected array");
    std::vector<T> out;
    out.reserve(value.size());
    // An exception from one element leaves the function, so a list is returned in full and in its
    // stored order, or not at all.
    for (const auto& element : value) out.push_back(decode(element));
    return out;
}

}  // namespace

std::string_view rawValue(ScreenSessionStore::WorkspaceCycleDirection direction) {
    return direction == ScreenSessionStore::WorkspaceCycleDirection::next ? "next" : "previous";
}

std::optional<std::string> ScreenSessionStore::defaultName(const WorkspaceID& id) {
    if (id.rawValue == "workspace-1") return "Workspace 1";
    if (id.rawValue == "workspace-2") return "Workspace 2";
    if (id.rawValue == "workspace-3") return "Workspace 3";
    return std::nullopt;
}

std::string ScreenSessionStore::displayName(const WorkspaceID& id, const std::string& name) {
    const auto standard = defaultName(id);
    // The default name exists only for the first three ids, so the prefix is sure to be there:
    // "workspace-2" named "Workspace 2" drops ten characters and shows as "E2". Once renamed, the
    // workspace shows its own name.
    if (standard && *standard == name) return "E" + id.rawValue.substr(std::string_view("workspace-").size());
    return name;
}

json ScreenSessionStore::PersistedState::toJSON() const {
    // The order of the members here has no effect, because json sorts them. encode() writes its
    // text directly and has to keep that sorted order itself.
    return {
        {"sessionStateByScreen", mapJSON(sessionStateByScreen, sessionStateJSON)},
        {"workspacesByScreen", mapJSON(workspacesByScreen,
                                       [](const std::vector<Workspace>& list) {
                                           // Starting from an explicit array makes an empty list
                                           // come out as [], where a default json value would be
                                           // null and listFromJSON() would refuse it.
                                           json a = json::array();
                                           for (const auto& w : list) a.push_back(workspaceJSON(w));
                                           return a;
                                       })},
        {"activeWorkspaceIDByScreen",
         mapJSON(activeWorkspaceIDByScreen, [](const WorkspaceID& id) { return json(id.rawValue); })},
        {"snapGroupsByScreen", mapJSON(snapGroupsByScreen,
                                       [](const std::vector<SnapGroup>& list) {
                                           json a = json::array();
                                           for (const auto& g : list) a.push_back(snapGroupJSON(g));
                                           return a;
                                       })},
    };
}

// The members in the order json's sorted objects write them.
std::optional<std::string> ScreenSessionStore::PersistedState::encode(EncodedPieces& pieces) const {
    // The old pieces are set aside and `pieces` starts empty, to be filled with what this pass
    // uses. It is assigned afresh because a moved-from map may hold anything.
    EncodedPieces before = std::move(pieces);
    pieces = {};
    std::string out = "{";
    // The chain of && stops at the first value without a JSON form. The commas between the members
    // sit inside it as expressions that yield true, so they are written only when all before them
    // succeeded.
    const bool encoded =
        appendMap(out, "activeWorkspaceIDByScreen", activeWorkspaceIDByScreen,
                  [&](const ScreenID&, const WorkspaceID& id) { return appendText(out, id.rawValue); }) &&
        (out += ',', true) &&
        appendMap(
            out, "sessionStateByScreen", sessionStateByScreen,
            [&](const ScreenID&, const SessionState& s) { return appendText(out, sessionStateJSON(s)); }) &&
        (out += ',', true) &&
        appendMap(out, "snapGroupsByScreen", snapGroupsByScreen,
                  [&](const ScreenID& key, const std::vector<SnapGroup>& list) {
                      // operator[] adds an entry for each screen in the state, and only for those,
                      // so the text kept for a screen that was pruned or migrated away goes with
                      // `before`.
                      return appendList(out, list, piecesOf(before.snapGroups, key), pieces.snapGroups[key],
                                        [&](std::string& text, const SnapGroup& g) {
                                            return appendRecord(text, g.id, g.name, g.preferredPreset,
                                                                &g.snapshot, before, pieces);
                                        });
                  }) &&
        (out += ',', true) &&
        appendMap(out, "workspacesByScreen", workspacesByScreen,
                  [&](const ScreenID& key, const std::vector<Workspace>& list) {
                      return appendList(out, list, piecesOf(before.workspaces, key), pieces.workspaces[key],
                                        [&](std::string& text, const Workspace& w) {
                                            // The window id texts in `before` and `pieces` are
                                            // shared with the snap groups handled earlier, so an
                                            // id made for a group there is taken over here.
                                            return appendRecord(
                                                text, w.id.rawValue, w.name, w.preferredPreset,
                                                w.snapshot ? &*w.snapshot : nullptr, before, pieces);
                                        });
                  });
    // By now some texts have been moved out of `before` and some lists are half filled. Dropping
    // all pieces costs only time: the next call encodes everything anew.
    if (!encoded) {
        pieces = {};
        return std::nullopt;
    }
    out += '}';
    return out;
}

ScreenSessionStore::PersistedState ScreenSessionStore::PersistedState::fromJSON(const json& j) {
    if (!j.is_object()) throw std::runtime_error("typeMismatch payload: expected object");
    // The maps are filled in a local value, so an exception from one of them hands no half-read
    // state to the caller.
    PersistedState s;
    s.sessionStateByScreen = mapFromJSON<SessionState>(j, "sessionStateByScreen", [](const json& v) {
        return SessionState{presetFromJSON(storedjson::member(v, "preferredPreset"), "preferredPreset"),
                            sourceFromJSON(storedjson::member(v, "source"))};
    });
    s.workspacesByScreen = mapFromJSON<std::vector<Workspace>>(j, "workspacesByScreen", [](const json& v) {
        return listFromJSON<Workspace>(v, "workspaces", workspaceFromJSON);
    });
    // The id is taken as it stands, with no check that the screen's list holds such a workspace;
    // readers must allow for an active id that names none.
    s.activeWorkspaceIDByScreen = mapFromJSON<WorkspaceID>(j, "activeWorkspaceIDByScreen", [](const json& v) {
        return WorkspaceID(storedjson::text(v, "workspaceID"));
    });
    s.snapGroupsByScreen = mapFromJSON<std::vector<SnapGroup>>(j, "snapGroupsByScreen", [](const json& v) {
        return listFromJSON<SnapGroup>(v, "snapGroups", snapGroupFromJSON);
    });
    return s;
}

ScreenSessionStore::PersistedState ScreenSessionStore::PersistedState::decode(
    const platform::Bytes& payload) {
    // Library exceptions are turned into the runtime_error kind that the decoders above throw
    // themselves. Those pass through this handler unchanged, keeping their more exact message.
    try {
        return fromJSON(storedjson::parse(payload));
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("dataCorrupted: ") + e.what());
    }
}

std::vector<ScreenSessionStore::WorkspaceSnapshot::StoredZone> ScreenSessionStore::storedZones(
    const std::vector<LayoutEngine::Zone>& zones, const platform::Rect& frame) {
    std::vector<WorkspaceSnapshot::StoredZone> out;
    out.reserve(zones.size());
    for (const auto& z : zones) {
        // Both sides of the frame must be positive, as they are divisors here. In a frame at (100,
        // 50) of 1000 by 800, a zone at (600, 50) of 500 by 800 is stored as x 0.5, y 0, width
        // 0.5, height 1.
        out.push_back({z.id, z.title, (z.rect.minX() - frame.minX()) / frame.width(),
                       (z.rect.minY() - frame.minY()) / frame.height(), z.rect.width() / frame.width(),
                       z.rect.height() / frame.height()});
    }
    return out;
}

std::vector<WindowAssignment> ScreenSessionStore::normalizedAssignments(
    const std::vector<WindowAssignment>& assignments, const std::set<std::string>& zoneIDs,
    const ScreenID& screenID) {
    std::vector<WindowAssignment> out;
    out.reserve(assignments.size());
    // Membership only: each retile normalises its screen's assignments.
    std::unordered_set<WindowID> windows;
    // The views point at the zone ids in the caller's vector, which stays unchanged for the whole
    // call, so no strings are copied.
    std::unordered_set<std::string_view> zones;
    windows.reserve(assignments.size());
    zones.reserve(assignments.size());
    for (const auto& a : assignments) {
        if (a.screenID != screenID || !zoneIDs.count(a.zoneID)) continue;
        // Both tests come before either insert, so a refused assignment claims nothing. From w1
        // left, w1 right, w2 right, the second is dropped for its window, the right zone stays
        // free, and the third is kept.
        if (windows.count(a.windowID) || zones.count(a.zoneID)) continue;
        windows.insert(a.windowID);
        zones.insert(a.zoneID);
        out.push_back(a);
    }
    return out;
}

std::vector<WindowID> ScreenSessionStore::normalizedWindowOrder(
    const std::optional<std::vector<WindowID>>& order, const std::vector<WindowAssignment>& assignments) {
    std::unordered_set<WindowID> assigned;
    assigned.reserve(assignments.size());
    for (const auto& a : assignments) assigned.insert(a.windowID);
    std::vector<WindowID> out;
    out.reserve(assignments.size());
    std::unordered_set<WindowID> kept;
    kept.reserve(assignments.size());
    if (order) {
        for (const auto& w : *order) {
            // The insert reports whether the window is new, which drops repeats and lets the
            // second loop see what was already placed. For assigned A, B, C and the order C, A, C,
            // X this yields C, A.
            if (assigned.count(w) && kept.insert(w).second) out.push_back(w);
        }
    }
    // Windows the order did not mention follow here, so B completes the example as C, A, B.
    // Without a given order this loop alone builds the result.
    for (const auto& a : assignments) {
        if (kept.insert(a.windowID).second) out.push_back(a.windowID);
    }
    return out;
}

ScreenSessionStore::Normalized ScreenSessionStore::normalizedWorkspaceState(
    const std::vector<WindowAssignment>& assignments, const std::optional<std::vector<WindowID>>& windowOrder,
    const std::vector<LayoutEngine::Zone>& zones, const ScreenID& screenID) {
    std::set<std::string> zoneIDs;
    for (const auto& z : zones) zoneIDs.insert(z.id);
    Normalized n;
    n.assignments = normalizedAssignments(assignments, zoneIDs, screenID);
    // The order is built from the assignments that survived, not from those passed in; otherwise a
    // window dropped above would stay in the order without a zone.
    n.windowOrder = normalizedWindowOrder(windowOrder, n.assignments);
    return n;
}

ScreenSessionStore::WorkspaceSnapshot ScreenSessionStore::snapshot(
    const std::vector<LayoutEngine::Zone>& zones, Normalized normalized, const platform::Rect& visibleFrame) {
    return {storedZones(zones, visibleFrame), std::move(normalized.assignments),
            std::move(normalized.windowOrder)};
}

ScreenSessionStore::WorkspaceStateSnapshot ScreenSessionStore::denormalizedState(
    const WorkspaceSnapshot& snapshot, const platform::Rect& frame, const ScreenID& screenID) {
    WorkspaceStateSnapshot out;
    std::set<std::string> zoneIDs;
    for (const auto& z : snapshot.zones) {
        // This reverses storedZones(): x 0.5 in a frame at 100 with width 1000 is placed at 100 +
        // 0.5 * 1000 = 600.
        const platform::Rect rect(frame.minX() + z.x * frame.width(), frame.minY() + z.y * frame.height(),
                                  z.width * frame.width(), z.height * frame.height());
        // integral() is applied to the placed rectangle alone. The stored fractions stay exact, so
        // placing one snapshot again and again, or on frames of other sizes, adds up no rounding.
        out.zones.push_back({z.id, z.title, rect.integral()});
        zoneIDs.insert(z.id);
    }
    // Decoding checks neither for repeats nor for unknown zones, so the stored assignments are
    // normalised again. Those naming a screen other than `screenID` also fall out here.
    out.assignments = normalizedAssignments(snapshot.assignments, zoneIDs, screenID);
    out.windowOrder = normalizedWindowOrder(snapshot.windowOrder, out.assignments);
    return out;
}

}  // namespace quenvale
