// Window rules: their JSON form, what decoding accepts and refuses, and equality.
#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "Models/WindowRule.hpp"

using namespace quenvale;
using nlohmann::json;
using Preset = LayoutEngine::LayoutPreset;

namespace {

// The same UUID as in storedRule(), there in lower case, so a decoded rule can be compared with it
// directly. The dereference relies on the literal parsing.
const platform::Uuid kID = *platform::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

// Each call draws a random id, so two rules built from the same arguments would still be unequal.
// Rules start enabled; a test that needs a disabled one changes the field afterwards.
WindowRule rule(std::string name, int64_t priority, std::vector<WindowRuleCondition> match,
                WindowRuleAction action) {
    return WindowRule{platform::Uuid::random(), std::move(name),  true, priority,
                      std::move(match),         std::move(action)};
}

// A valid stored rule, to be spoiled one key at a time.
json storedRule() {
    // Parsed anew on each call, so a change made to one copy does not reach the next. The id is in
    // lower case on purpose: decoding must accept it and writing must turn it to upper case.
    return json::parse(R"({
        "id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "name": "Editor", "isEnabled": true, "priority": 5,
        "match": [{"kind": "bundleIdentifier", "stringMatch": {"kind": "equals", "value": "com.example.editor"}}],
        "action": {"kind": "assignToZone", "zoneID": "zone-1"}})");
}

}  // namespace

TEST(WindowRule, WritesTheStoredFormWithAnUpperCaseId) {
    const WindowRule r{kID,
                       "Chat",
                       false,
                       -3,
                       {WindowRuleCondition::windowTitle(StringMatch::contains("Slack")),
                        WindowRuleCondition::screenIdentifier(StringMatch::equals("display:U|A|1"))},
                       WindowRuleAction::applyPreset(Preset::mainStackLeft)};
    // JSON objects compare by key and value whatever their order, so this fixes the names and
    // values written but not the order of keys in the file.
    const json expected = json::parse(R"({
        "id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "name": "Chat", "isEnabled": false, "priority": -3,
        "match": [{"kind": "windowTitle", "stringMatch": {"kind": "contains", "value": "Slack"}},
                  {"kind": "screenIdentifier", "stringMatch": {"kind": "equals", "value": "display:U|A|1"}}],
        "action": {"kind": "applyPreset", "preset": "mainStackLeft"}})");
    EXPECT_EQ(r.toJSON(), expected);
    // Converting a vector takes the library's conversion hook instead of a direct call to toJSON,
    // and both must give the same form.
    EXPECT_EQ(json(std::vector<WindowRule>{r}), json::array({expected}));
}

TEST(WindowRule, EveryActionAndConditionSurvivesARoundTrip) {
    // Together the rules cover the five action kinds, both ends of the 64-bit priority range,
    // empty match lists, an empty search text and a zone name outside ASCII.
    std::vector<WindowRule> rules = {
        rule("zone", 1, {WindowRuleCondition::bundleIdentifier(StringMatch::equals("a"))},
             WindowRuleAction::assignToZone("z-ü")),
        rule("preset", std::numeric_limits<int64_t>::max(),
             {WindowRuleCondition::windowTitle(StringMatch::contains(""))},
             WindowRuleAction::applyPreset(Preset::mainCenter)),
        rule("float", std::numeric_limits<int64_t>::min(), {}, WindowRuleAction::float_()),
        rule("ignore", 0, {WindowRuleCondition::screenIdentifier(StringMatch::contains("x"))},
             WindowRuleAction::ignore()),
        rule("master", 7, {}, WindowRuleAction::pinMaster()),
    };
    rules[2].isEnabled = false;
    // The list goes through text and back. The largest priority, 9223372036854775807, has no exact
    // double, so equality also shows that integers are not routed through floating point.
    const auto decoded = json::parse(json(rules).dump()).get<std::vector<WindowRule>>();
    EXPECT_EQ(decoded, rules);

    // The set holds five rules, and inserting their five decoded twins must add none. That works
    // only if equal rules also have equal hashes.
    std::unordered_set<WindowRule> unique(rules.begin(), rules.end());
    unique.insert(decoded.begin(), decoded.end());
    EXPECT_EQ(unique.size(), rules.size());
}

TEST(WindowRule, DecodingAcceptsLenientSpellingsAndRefusesBadValues) {
    struct Case {
        const char* what;
        // Changes a fresh stored rule in place; the row then says whether the result must still
        // decode.
        std::function<void(json&)> spoil;
        bool decodes;
    } cases[] = {
        {"lower-case id", [](json&) {}, true},
        {"extra keys",
         [](json& j) {
             j["note"] = 1;
             // The action is still assignToZone, so its preset is never looked at and even an
             // unknown name does no harm.
             j["action"]["preset"] = "bogus";
         },
         true},
        {"integral priority with a fraction", [](json& j) { j["priority"] = 5.0; }, true},
        {"lowest priority", [](json& j) { j["priority"] = std::numeric_limits<int64_t>::min(); }, true},
        {"empty match value", [](json& j) { j["match"][0]["stringMatch"]["value"] = ""; }, true},
        {"unknown condition kind", [](json& j) { j["match"][0]["kind"] = "appName"; }, false},
        {"unknown match kind", [](json& j) { j["match"][0]["stringMatch"]["kind"] = "regex"; }, false},
        {"missing string match", [](json& j) { j["match"][0].erase("stringMatch"); }, false},
        {"match not an array", [](json& j) { j["match"] = json::object(); }, false},
        {"assignToZone without zone", [](json& j) { j["action"].erase("zoneID"); }, false},
        {"null zone", [](json& j) { j["action"]["zoneID"] = nullptr; }, false},
        {"unknown preset",
         [](json& j) {
             // The whole action is replaced, which also drops zoneID, so the unknown preset is the
             // only thing left to refuse.
             j["action"] = {{"kind", "applyPreset"}, {"preset", "grid3x3"}};
         },
         false},
        {"unknown action", [](json& j) { j["action"]["kind"] = "close"; }, false},
        {"priority above 64 bits", [](json& j) { j["priority"] = 9223372036854775808ULL; }, false},
        {"priority far above 64 bits", [](json& j) { j["priority"] = 1e30; }, false},
        {"fractional priority", [](json& j) { j["priority"] = 1.5; }, false},
        {"priority as text", [](json& j) { j["priority"] = "5"; }, false},
        {"boolean priority", [](json& j) { j["priority"] = true; }, false},
        {"enabled as a number", [](json& j) { j["isEnabled"] = 1; }, false},
        {"id not a UUID", [](json& j) { j["id"] = "E621E1F8C36C495A93FC0C247A3E6E5F"; }, false},
        {"missing name", [](json& j) { j.erase("name"); }, false},
        {"not an object", [](json& j) { j = json::array(); }, false},
    };
    for (const auto& c : cases) {
        json stored = storedRule();
        c.spoil(stored);
        if (c.decodes) {
            EXPECT_NO_THROW(WindowRule::fromJSON(stored)) << c.what;
        } else {
            // The exception type matters as well: an exception of the JSON library's own types
            // would not satisfy this check.
            EXPECT_THROW(WindowRule::fromJSON(stored), std::invalid_argument) << c.what;
        }
    }

    const WindowRule decoded = WindowRule::fromJSON(storedRule());
    EXPECT_EQ(decoded.id, kID);
    EXPECT_EQ(decoded.toJSON()["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    json fractional = storedRule();
    // Assigned as a double, not an integer. It has no fractional part, so it is accepted as 1000,
    // where 1.5 above is refused.
    fractional["priority"] = 1e3;
    EXPECT_EQ(WindowRule::fromJSON(fractional).priority, 1000);
}

TEST(WindowRule, AStrayZoneOnAFloatActionIsDroppedWhenWrittenAgain) {
    // Decoding keeps only the payload that belongs to the kind. The result therefore equals an
    // action built without a zone, and writing it yields the kind alone.
    const auto action = WindowRuleAction::fromJSON(json{{"kind", "float"}, {"zoneID", "z"}});
    EXPECT_EQ(action, WindowRuleAction::float_());
    EXPECT_EQ(action.toJSON(), (json{{"kind", "float"}}));
    EXPECT_FALSE(action.zoneID());
}

TEST(WindowRule, OneBadRuleFailsTheWholeListAndIsNamed) {
    json list = json::array({storedRule(), storedRule()});
    // Only the second rule is spoiled, so the message has to point past a good one. Both indices
    // count from zero: "rule 1" is the second rule and "match"[0] its first condition.
    list[1]["match"][0]["kind"] = "appName";
    try {
        WindowRule::listFromJSON(list);
        // Reached only when nothing was thrown; without it a list that decoded would let the test
        // pass in silence.
        FAIL() << "the list decoded";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()), "rule 1: \"match\"[0]: \"kind\": unknown value \"appName\"");
    }
    // The library's own vector conversion must fail with the same exception type as listFromJSON.
    EXPECT_THROW(list.get<std::vector<WindowRule>>(), std::invalid_argument);
    EXPECT_EQ(WindowRule::listFromJSON(json::array({storedRule()})).size(), 1u);
}

TEST(WindowRule, ActionsCompareByKindAndPayload) {
    EXPECT_EQ(WindowRuleAction::assignToZone("a"), WindowRuleAction::assignToZone("a"));
    EXPECT_NE(WindowRuleAction::assignToZone("a"), WindowRuleAction::assignToZone("b"));
    // Neither of these carries a payload, so the kind alone must tell them apart.
    EXPECT_NE(WindowRuleAction::float_(), WindowRuleAction::ignore());
    EXPECT_NE(WindowRuleAction::applyPreset(Preset::grid2x2),
              WindowRuleAction::applyPreset(Preset::topBottom));
    EXPECT_EQ(WindowRuleAction::applyPreset(Preset::grid2x2).preset(), Preset::grid2x2);
}
