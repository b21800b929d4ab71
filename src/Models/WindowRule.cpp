// Raw values, JSON form and hashing of window rules.
#include "Models/WindowRule.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quenvale {

using nlohmann::json;

namespace {

// Converts window rules to and from JSON and hashes them. Reading descends from the list to a
// rule, its conditions and their string matches, with small helpers that check presence and type
// and throw std::invalid_argument through one function. The outer levels catch that exception and
// put the position in front, so the final message reads like a path to the bad value. Writing
// builds the same structure from the inner values outwards. The name tables serve both directions.
constexpr std::string_view kMatchKinds[] = {"equals", "contains"};
constexpr std::string_view kConditionKinds[] = {"bundleIdentifier", "windowTitle", "screenIdentifier"};
constexpr std::string_view kActionKinds[] = {"assignToZone", "applyPreset", "float", "ignore", "pinMaster"};

// The position in the table becomes the enumerator, and rawValue indexes the same table the other
// way. Entries must therefore stand in the enum's order: "contains" at index 1 is the enumerator
// with value 1. The comparison is exact, letter case included.
template <typename Enum, size_t N>
std::optional<Enum> lookup(const std::string_view (&table)[N], std::string_view raw) {
    for (size_t i = 0; i < N; ++i) {
        if (table[i] == raw) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

// Being noreturn, it lets functions that return a value end in a call to it.
[[noreturn]] void fail(const std::string& message) {
    throw std::invalid_argument(message);
}

// Returns a reference into object, which must outlive its use. A key holding null counts as found
// and is left to the caller's type check.
const json& member(const json& object, const char* key) {
    if (!object.is_object()) fail(fmt::format("expected an object holding \"{}\"", key));
    auto it = object.find(key);
    if (it == object.end()) fail(fmt::format("key \"{}\" not found", key));
    return *it;
}

const std::string& stringMember(const json& object, const char* key) {
    const json& v = member(object, key);
    if (!v.is_string()) fail(fmt::format("\"{}\": expected a string", key));
    return v.get_ref<const std::string&>();
}

// Numbers are not taken as booleans: 0 and 1 are refused.
bool boolMember(const json& object, const char* key) {
    const json& v = member(object, key);
    if (!v.is_boolean()) fail(fmt::format("\"{}\": expected a boolean", key));
    return v.get<bool>();
}

// Integral numbers written with a fraction or exponent (5.0, 1e3) are accepted when they fit exactly.
int64_t int64Member(const json& object, const char* key) {
    const json& v = member(object, key);
    // is_number_integer() is true for unsigned values as well, so they are excluded here and
    // range-checked below.
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        // A larger value falls through to the final failure, as a float that does not fit does.
        if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
    } else if (v.is_number_float()) {
        const double d = v.get<double>();
        // 2^63 is exactly representable; anything at or above it does not fit.
        constexpr double kLimit = 9223372036854775808.0;
        // The range is tested before the cast, which would be undefined outside it. 1e3 gives
        // 1000; 2.5 fails the trunc test; -2^63 is accepted and 2^63 is not.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -kLimit && d < kLimit)
            return static_cast<int64_t>(d);
    } else {
        fail(fmt::format("\"{}\": expected an integer", key));
    }
    fail(fmt::format("\"{}\": number does not fit a signed 64-bit integer", key));
}

// Reads a string and maps it through the table, naming both key and value in the error when no
// entry matches.
template <typename Enum, size_t N>
Enum kindMember(const json& object, const char* key, const std::string_view (&table)[N]) {
    const std::string& raw = stringMember(object, key);
    if (auto kind = lookup<Enum>(table, raw)) return *kind;
    fail(fmt::format("\"{}\": unknown value \"{}\"", key, raw));
}

}  // namespace

// ---- StringMatch ----

std::string_view StringMatch::rawValue(Kind kind) {
    // The index is not range-checked, so kind must be a declared enumerator.
    return kMatchKinds[static_cast<size_t>(kind)];
}
std::optional<StringMatch::Kind> StringMatch::kindFromRaw(std::string_view raw) {
    return lookup<Kind>(kMatchKinds, raw);
}

json StringMatch::toJSON() const {
    return {{"kind", rawValue(kind)}, {"value", value}};
}

StringMatch StringMatch::fromJSON(const json& object) {
    // The kind is read before the value, so when both are bad the error names the kind. Other keys
    // in the object are ignored.
    const Kind k = kindMember<Kind>(object, "kind", kMatchKinds);
    return {k, stringMember(object, "value")};
}

// ---- WindowRuleCondition ----

std::string_view WindowRuleCondition::rawValue(Kind kind) {
    return kConditionKinds[static_cast<size_t>(kind)];
}
std::optional<WindowRuleCondition::Kind> WindowRuleCondition::kindFromRaw(std::string_view raw) {
    return lookup<Kind>(kConditionKinds, raw);
}

json WindowRuleCondition::toJSON() const {
    // The match is nested under its own key because it has a "kind" too, which would collide with
    // the condition's.
    return {{"kind", rawValue(kind)}, {"stringMatch", match.toJSON()}};
}

WindowRuleCondition WindowRuleCondition::fromJSON(const json& object) {
    const Kind k = kindMember<Kind>(object, "kind", kConditionKinds);
    return {k, StringMatch::fromJSON(member(object, "stringMatch"))};
}

// ---- WindowRuleAction ----

std::optional<std::string> WindowRuleAction::zoneID() const {
    // get_if gives null unless the action is of this type, so every other action yields nullopt.
    if (auto a = std::get_if<AssignToZone>(&value_)) return a->zoneID;
    return std::nullopt;
}

std::optional<LayoutEngine::LayoutPreset> WindowRuleAction::preset() const {
    if (auto a = std::get_if<ApplyPreset>(&value_)) return a->preset;
    return std::nullopt;
}

std::string_view WindowRuleAction::rawValue(Kind kind) {
    return kActionKinds[static_cast<size_t>(kind)];
}
std::optional<WindowRuleAction::Kind> WindowRuleAction::kindFromRaw(std::string_view raw) {
    return lookup<Kind>(kActionKinds, raw);
}

json WindowRuleAction::toJSON() const {
    json out = {{"kind", rawValue(kind())}};
    // The payload keys are written just for the actions that carry one; the rest consist of "kind"
    // alone, which is all fromJSON asks of them.
    if (auto a = std::get_if<AssignToZone>(&value_)) out["zoneID"] = a->zoneID;
    if (auto a = std::get_if<ApplyPreset>(&value_)) out["preset"] = LayoutEngine::rawValue(a->preset);
    return out;
}

WindowRuleAction WindowRuleAction::fromJSON(const json& object) {
    switch (kindMember<Kind>(object, "kind", kActionKinds)) {
        case Kind::assignToZone:
            return assignToZone(stringMember(object, "zoneID"));
        case Kind::applyPreset: {
            const std::string& raw = stringMember(object, "preset");
            if (auto preset = LayoutEngine::layoutPreset(raw)) return applyPreset(*preset);
            // fail does not return, so control cannot run on into the next case.
            fail(fmt::format("\"preset\": unknown value \"{}\"", raw));
        }
        case Kind::float_:
            return float_();
        case Kind::ignore:
            return ignore();
        case Kind::pinMaster:
            return pinMaster();
    }
    // kindMember returns only values found in the table, and each has a case above. A name added
    // to the table without a case would end here.
    fail("\"kind\": unknown value");
}

// ---- WindowRule ----

json WindowRule::toJSON() const {
    // Starting from an explicit array makes a rule without conditions write [] instead of null,
    // which fromJSON would refuse.
    json conditions = json::array();
    for (const auto& condition : match) conditions.push_back(condition.toJSON());
    return {{"id", id.uuidString()},          {"name", name},
            {"isEnabled", isEnabled},         {"priority", priority},
            {"match", std::move(conditions)}, {"action", action.toJSON()}};
}

WindowRule WindowRule::fromJSON(const json& object) {
    WindowRule rule;
    const std::string& idText = stringMember(object, "id");
    auto id = platform::Uuid::parse(idText);
    if (!id) fail(fmt::format("\"id\": \"{}\" is not a UUID", idText));
    rule.id = *id;
    rule.name = stringMember(object, "name");
    rule.isEnabled = boolMember(object, "isEnabled");
    rule.priority = int64Member(object, "priority");
    const json& conditions = member(object, "match");
    // An empty array is accepted and gives a rule without conditions.
    if (!conditions.is_array()) fail("\"match\": expected an array");
    rule.match.reserve(conditions.size());
    for (size_t i = 0; i < conditions.size(); ++i) {
        // Adds the condition's index to the message. If the first condition of rule 2 lacks its
        // value, the list reader reports: rule 2: "match"[0]: key "value" not found.
        try {
            rule.match.push_back(WindowRuleCondition::fromJSON(conditions[i]));
        } catch (const std::invalid_argument& error) {
            fail(fmt::format("\"match\"[{}]: {}", i, error.what()));
        }
    }
    try {
        // The look-up is inside the try as well, so a missing action also gets the prefix.
        rule.action = WindowRuleAction::fromJSON(member(object, "action"));
    } catch (const std::invalid_argument& error) {
        fail(fmt::format("\"action\": {}", error.what()));
    }
    return rule;
}

// One bad rule rejects the whole list: the exception leaves before anything is returned. The index
// in the message counts from 0.
std::vector<WindowRule> WindowRule::listFromJSON(const json& array) {
    if (!array.is_array()) fail("expected an array of rules");
    std::vector<WindowRule> rules;
    rules.reserve(array.size());
    for (size_t i = 0; i < array.size(); ++i) {
        try {
            rules.push_back(fromJSON(array[i]));
        } catch (const std::invalid_argument& error) {
            fail(fmt::format("rule {}: {}", i, error.what()));
        }
    }
    return rules;
}

json WindowRule::listToJSON(const std::vector<WindowRule>& rules) {
    // As with conditions, no rules must give [] and not null, or listFromJSON would refuse it.
    json array = json::array();
    for (const auto& rule : rules) array.push_back(rule.toJSON());
    return array;
}

// These free functions are the hooks the JSON library finds by argument type, so the types convert
// directly and inside containers.
void to_json(json& j, const StringMatch& v) {
    j = v.toJSON();
}
void from_json(const json& j, StringMatch& v) {
    // Parsing finishes before the assignment, so input that throws leaves v as it was. The same
    // holds for the other from_json functions.
    v = StringMatch::fromJSON(j);
}
void to_json(json& j, const WindowRuleCondition& v) {
    j = v.toJSON();
}
void from_json(const json& j, WindowRuleCondition& v) {
    v = WindowRuleCondition::fromJSON(j);
}
void to_json(json& j, const WindowRuleAction& v) {
    j = v.toJSON();
}
void from_json(const json& j, WindowRuleAction& v) {
    v = WindowRuleAction::fromJSON(j);
}
void to_json(json& j, const WindowRule& v) {
    j = v.toJSON();
}
void from_json(const json& j, WindowRule& v) {
    v = WindowRule::fromJSON(j);
}

// The result depends on the order of the calls, so fields must be mixed in one fixed order.
// Unsigned overflow wraps and is harmless.
size_t WindowRule::hashCombine(size_t seed, size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace quenvale

namespace {
// Gives the hash specializations below, which lie outside the namespace, a short name for the
// shared mixer.
size_t hashCombine(size_t seed, size_t value) {
    return quenvale::WindowRule::hashCombine(seed, value);
}
}  // namespace

size_t std::hash<quenvale::StringMatch>::operator()(const quenvale::StringMatch& v) const {
    // The kind is the seed, so "equals" and "contains" with the same text start from different
    // values.
    return hashCombine(static_cast<size_t>(v.kind), std::hash<std::string>()(v.value));
}

size_t std::hash<quenvale::WindowRuleCondition>::operator()(const quenvale::WindowRuleCondition& v) const {
    return hashCombine(static_cast<size_t>(v.kind), std::hash<quenvale::StringMatch>()(v.match));
}

size_t std::hash<quenvale::WindowRuleAction>::operator()(const quenvale::WindowRuleAction& v) const {
    size_t h = static_cast<size_t>(v.kind());
    // The payload is mixed in when present; an action without one hashes to its kind alone.
    if (auto zone = v.zoneID()) h = hashCombine(h, std::hash<std::string>()(*zone));
    if (auto preset = v.preset()) h = hashCombine(h, static_cast<size_t>(*preset));
    return h;
}

// Equal rules must hash equally, so a field that equality stops comparing has to leave this
// function too.
size_t std::hash<quenvale::WindowRule>::operator()(const quenvale::WindowRule& v) const {
    size_t h = std::hash<quenvale::platform::Uuid>()(v.id);
    h = hashCombine(h, std::hash<std::string>()(v.name));
    h = hashCombine(h, v.isEnabled ? 1 : 0);
    h = hashCombine(h, std::hash<int64_t>()(v.priority));
    // Conditions are mixed in sequence, so the same ones in another order generally give another
    // hash.
    for (const auto& condition : v.match)
        h = hashCombine(h, std::hash<quenvale::WindowRuleCondition>()(condition));
    return hashCombine(h, std::hash<quenvale::WindowRuleAction>()(v.action));
}
