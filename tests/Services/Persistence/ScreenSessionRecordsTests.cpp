// Screen-session records: placing stored snapshots, normalising them, names, and the payload's JSON form.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>

#include <nlohmann/json.hpp>

#include "Services/Persistence/ScreenSessionStore.hpp"
#include "Services/Persistence/StoredJSON.hpp"

namespace quenvale {
namespace {

using Store = ScreenSessionStore;
using platform::Rect;

// Tests the records behind the screen session store without a store: static functions that turn
// zones into fractions of a frame and back, filter assignments and choose names, and the JSON form
// of the whole persisted state. In that form each map is a flat array in which keys and values
// alternate. Decoding is all or nothing and throws on a bad part, while encoding returns nothing
// for values JSON cannot express. The last test changes one state step by step and compares the
// piecewise encoder with the plain one.
const ScreenID kScreen("display:0000-1|Built-in|1|space:default");
// A second screen, for entries that must be kept apart from the first one's.
const ScreenID kOther("display:0000-2|Studio|2|space:default");

WindowAssignment assign(uint32_t window, std::string zone, const ScreenID& screen = kScreen) {
    return {WindowID::cgWindowID(window), screen, std::move(zone)};
}

TEST(ScreenSessionRecords, ZonesAreStoredAsFractionsAndPlacedOutwardOnAnotherFrame) {
    const Rect stored(0, 25, 1440, 875);
    const auto zones = Store::storedZones({{"zone-right", "Droite", Rect(720, 25, 720, 875)}}, stored);
    ASSERT_EQ(zones.size(), 1u);
    // Measured from the frame's origin: x is (720 - 0) / 1440 = 0.5, y is (25 - 25) / 875 = 0, the
    // width is 720 / 1440 = 0.5 and the height 875 / 875 = 1.
    EXPECT_EQ(zones[0], (Store::WorkspaceSnapshot::StoredZone{"zone-right", "Droite", 0.5, 0, 0.5, 1}));

    Store::WorkspaceSnapshot snapshot{zones, {}, {}};
    // Fractions whose edges fall between whole points on a frame 1000 wide.
    snapshot.zones.push_back({"odd", "Odd", 333.3 / 1000, 0, 666.6 / 1000, 1});
    const auto placed = Store::denormalizedState(snapshot, Rect(0, 0, 1920, 1055), kScreen);
    EXPECT_EQ(placed.zones[0].rect, Rect(960, 0, 960, 1055));
    const auto odd = Store::denormalizedState(snapshot, Rect(0, 0, 1000, 100), kScreen).zones[1].rect;
    // The edges are rounded, not the width: the left one goes down from 333.3 to 333, the right
    // one up from 999.9 to 1000, which leaves a width of 667.
    EXPECT_EQ(odd, Rect(333, 0, 667, 100));
}

TEST(ScreenSessionRecords, PlacingKeepsEachWindowAndZoneOnceForThisScreenOnly) {
    const Store::WorkspaceSnapshot snapshot{
        {{"a", "A", 0, 0, 0.5, 1}, {"b", "B", 0.5, 0, 0.5, 1}},
        {assign(1, "a"), assign(2, "b", kOther), assign(3, "gone"), assign(1, "b"), assign(4, "a"),
         assign(5, "b")},
        {WindowID::cgWindowID(9), WindowID::cgWindowID(5)},
    };
    const auto placed = Store::denormalizedState(snapshot, Rect(0, 0, 100, 100), kScreen);
    // Walking the list in order: window 1 takes zone a, window 2 is on another screen, zone "gone"
    // does not exist, window 1 is already placed, zone a is already taken, and window 5 gets zone
    // b.
    EXPECT_EQ(placed.assignments, (std::vector{assign(1, "a"), assign(5, "b")}));
    // Window 9 has no assignment and drops out, 5 keeps its stored place, and 1, assigned but not
    // in the stored order, is added at the end.
    EXPECT_EQ(placed.windowOrder, (std::vector{WindowID::cgWindowID(5), WindowID::cgWindowID(1)}));
    // Without zones every assignment points to an unknown one, so none is left.
    EXPECT_TRUE(Store::normalizedAssignments(snapshot.assignments, {}, kScreen).empty());
}

TEST(ScreenSessionRecords, DefaultAndDisplayNames) {
    EXPECT_EQ(Store::defaultName("workspace-3"), "Workspace 3");
    // The numbered default names stop before workspace-4.
    EXPECT_FALSE(Store::defaultName("workspace-4"));
    struct Case {
        const char* id;
        const char* name;
        const char* shown;
    };
    // The short form appears when the name is the default name of that very id. The default name
    // of another id, a custom name, and an id without a default name are shown as they are.
    const Case cases[] = {
        {"workspace-2", "Workspace 2", "E2"},
        {"workspace-5", "Workspace 2", "Workspace 2"},
        {"workspace-1", "Code", "Code"},
        {"workspace-4", "Workspace 4", "Workspace 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(Store::displayName(WorkspaceID(c.id), c.name), c.shown);
}

nlohmann::json workspacesOnly() {
    // The inner list starts with a plain string, so the JSON library makes it an array and not an
    // object: the key, followed by a list with one workspace.
    return {{"workspacesByScreen", {kScreen.rawValue, {{{"id", "workspace-1"}, {"name", "W"}}}}}};
}

TEST(ScreenSessionPayload, OptionalPartsMayBeMissingOrNull) {
    const auto s = Store::PersistedState::fromJSON(workspacesOnly());
    ASSERT_EQ(s.workspacesByScreen.at(kScreen).size(), 1u);
    EXPECT_FALSE(s.workspacesByScreen.at(kScreen)[0].preferredPreset);
    EXPECT_FALSE(s.workspacesByScreen.at(kScreen)[0].snapshot);
    EXPECT_TRUE(s.snapGroupsByScreen.empty());
    EXPECT_TRUE(s.activeWorkspaceIDByScreen.empty());

    auto j = workspacesOnly();
    // An explicit null reads the same as a missing member.
    j["workspacesByScreen"][1][0]["preferredPreset"] = nullptr;
    // The manual source carries no data; an unknown member inside it is ignored.
    j["sessionStateByScreen"] = {kScreen.rawValue,
                                 {{"preferredPreset", "grid2x2"}, {"source", {{"manual", {{"x", 1}}}}}}};
    // The same key comes twice, and the later value replaces workspace-9.
    j["activeWorkspaceIDByScreen"] = {kScreen.rawValue, "workspace-9", kScreen.rawValue, "workspace-1"};
    const auto t = Store::PersistedState::fromJSON(j);
    EXPECT_EQ(t.sessionStateByScreen.at(kScreen).source,
              Store::SessionState::Source(Store::SessionState::Manual{}));
    EXPECT_EQ(t.activeWorkspaceIDByScreen.at(kScreen), WorkspaceID("workspace-1"));
}

TEST(ScreenSessionPayload, AnyBadPartMakesTheWholePayloadUnreadable) {
    const std::string rule = R"({"ruleID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","ruleName":"R"})";
    // Wraps a source in an otherwise valid session entry, so the source is all that can be wrong
    // with it.
    auto session = [&](const std::string& source) {
        return R"({"sessionStateByScreen":["k",{"preferredPreset":"grid2x2","source":)" + source + "}]}";
    };
    // The sources come first: both kinds at once, neither, one that is no object, a bad rule id,
    // and a missing rule name. Then follow unknown presets, missing members, a key without a
    // value, an object in place of the flat array, a value of the wrong type, a width that
    // overflows a double, a negative window number, and text that is no object or no complete
    // JSON.
    const std::string refused[] = {
        session(R"({"manual":{},"rule":)" + rule + "}"),
        session("{}"),
        session(R"({"manual":[]})"),
        session(R"({"rule":{"ruleID":"nope","ruleName":"R"}})"),
        session(R"({"rule":{"ruleID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}})"),
        R"({"sessionStateByScreen":["k",{"preferredPreset":"grid3x3","source":{"manual":{}}}]})",
        R"({"workspacesByScreen":["k",[{"id":"workspace-1","name":"W","preferredPreset":"spiral"}]]})",
        R"({"workspacesByScreen":["k",[{"id":"workspace-1"}]]})",
        R"({"workspacesByScreen":["k"]})",
        R"({"workspacesByScreen":{"k":[]}})",
        R"({"activeWorkspaceIDByScreen":["k",1]})",
        R"({"snapGroupsByScreen":["k",[{"id":"g","name":"G"}]]})",
        R"({"snapGroupsByScreen":["k",[{"id":"g","name":"G","snapshot":{"zones":[{"id":"a","title":"A","x":0,"y":0,"width":1e999,"height":1}],"assignments":[],"windowOrder":[]}}]]})",
        R"({"snapGroupsByScreen":["k",[{"id":"g","name":"G","snapshot":{"zones":[],"assignments":[{"windowID":{"kind":"cgWindowID","cgWindowID":-1},"screenID":"k","zoneID":"a"}],"windowOrder":[]}}]]})",
        "[]",
        "{",
    };
    for (const auto& text : refused) {
        EXPECT_ANY_THROW(Store::PersistedState::decode(platform::Bytes(text.begin(), text.end()))) << text;
    }
    // An empty object is fine, because all four maps are optional.
    EXPECT_NO_THROW(Store::PersistedState::decode(platform::Bytes{'{', '}'}));
}

TEST(ScreenSessionPayload, AFullStateRoundTripsWithRuleIDsInUpperCase) {
    Store::PersistedState s;
    // Parsed from lower case, so the upper case expected below must come from the encoder.
    const auto ruleID = *platform::Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    s.sessionStateByScreen[kScreen] = {LayoutEngine::LayoutPreset::mainCenter,
                                       Store::SessionState::Rule{ruleID, "R"}};
    s.activeWorkspaceIDByScreen[kOther] = "workspace-2";
    Store::WorkspaceSnapshot snap{
        {{"a", "A", 0.25, 0, 0.75, 1}}, {assign(1, "a")}, {WindowID::cgWindowID(1)}};
    s.workspacesByScreen[kScreen] = {{"workspace-1", "W", LayoutEngine::LayoutPreset::grid2x2, snap}};
    s.snapGroupsByScreen[kOther] = {{"G-1", "Group", snap, std::nullopt}};

    const auto j = s.toJSON();
    EXPECT_EQ(j.at("sessionStateByScreen")[1].at("source").at("rule").at("ruleID"),
              "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // One screen gives two array items, its key and its list; an index of 1 picks the value.
    EXPECT_EQ(j.at("snapGroupsByScreen").size(), 2u);
    // An unset preset is left out on writing, although null would be accepted on reading.
    EXPECT_FALSE(j.at("snapGroupsByScreen")[1][0].contains("preferredPreset"));
    EXPECT_EQ(Store::PersistedState::fromJSON(j), s);
}

// The text made from kept pieces is the whole encoding's, byte for byte, after each change in turn,
// lists that shift or shrink under their kept pieces and a value with no JSON form included.
TEST(ScreenSessionPayload, EncodingFromKeptPiecesGivesTheWholeEncodingsBytesAfterEveryChange) {
    using P = LayoutEngine::LayoutPreset;
    // A key with a quote, a backslash, a tab and a letter beyond ASCII, so that escaping is tested
    // in keys as well as in values.
    const ScreenID third("display:0000-3|\"Ä\" \\ \t|3|space:default");
    const auto ruleID = *platform::Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    // Numbers whose text is easy to get wrong: a third has no exact decimal form, minus zero has a
    // sign to keep, and 1e-7 is very small. The window ids cover three kinds.
    const Store::WorkspaceSnapshot snap{
        {{"a", "Gauche \"é\"", 1.0 / 3, -0.0, 2.0 / 3, 1e-7}, {"b", "B", 0, 0, 1, 1}},
        {assign(1, "a"), assign(2, "b"), {WindowID::processAndIdentifier(611, "ed\"it\x7f"), third, "b\n"}},
        {WindowID::cgWindowID(2), WindowID::cgWindowID(1), WindowID::elementHash(-42)}};
    Store::PersistedState s;
    s.sessionStateByScreen[kScreen] = {P::mainCenter, Store::SessionState::Rule{ruleID, "R\x01"}};
    s.sessionStateByScreen[kOther] = {P::grid2x2, Store::SessionState::Manual{}};
    s.activeWorkspaceIDByScreen[kOther] = "workspace-2";
    s.workspacesByScreen[kScreen] = {{"workspace-1", "W", P::grid2x2, snap},
                                     {"workspace-2", "Workspace 2", std::nullopt, std::nullopt},
                                     {"workspace-3", "日本", std::nullopt, snap}};
    s.workspacesByScreen[kOther] = {};
    s.snapGroupsByScreen[kOther] = {{"G-1", "Group", snap, std::nullopt}, {"G-2", "Two", snap, P::topBottom}};

    // The changes build on each other and must stay in this order. The screen that appears copies
    // the first one's list before that screen goes, and the step without a JSON form edits the
    // workspace added to the second screen earlier.
    const std::pair<const char*, std::function<void(Store::PersistedState&)>> changes[] = {
        {"first encoding", [](auto&) {}},
        {"nothing changed", [](auto&) {}},
        {"one zone moves", [](auto& st) { st.workspacesByScreen[kScreen][0].snapshot->zones[1].x = 5e21; }},
        {"a rename", [](auto& st) { st.workspacesByScreen[kScreen][1].name = "Mail"; }},
        {"the first workspace goes",
         [](auto& st) {
             // The remaining workspaces move up one place, so text kept by position alone would
             // belong to the wrong workspace.
             auto& list = st.workspacesByScreen[kScreen];
             list.erase(list.begin());
         }},
        {"one is added",
         [](auto& st) {
             st.workspacesByScreen[kOther].push_back({"workspace-4", "New", {}, {}});
         }},
        {"a screen appears",
         [&](auto& st) { st.workspacesByScreen[third] = st.workspacesByScreen[kScreen]; }},
        {"a screen goes", [](auto& st) { st.workspacesByScreen.erase(kScreen); }},
        {"groups swap",
         [](auto& st) {
             auto& groups = st.snapGroupsByScreen[kOther];
             std::swap(groups[0], groups[1]);
         }},
        {"active and session change",
         [&](auto& st) {
             st.activeWorkspaceIDByScreen[third] = "workspace-3";
             st.sessionStateByScreen.erase(kScreen);
         }},
        {"no JSON form",
         [](auto& st) {
             // JSON has no NaN, so this encoding must fail. The next step removes the value and
             // must give the right bytes again, whatever the failed attempt left in the pieces.
             st.workspacesByScreen[kOther][0].snapshot =
                 Store::WorkspaceSnapshot{{{"n", "N", std::nan(""), 0, 1, 1}}, {}, {}};
         }},
        {"back to a form", [](auto& st) { st.workspacesByScreen[kOther][0].snapshot.reset(); }},
        {"text that is not UTF-8", [](auto& st) { st.snapGroupsByScreen[kOther][1].name = "\xff"; }},
        {"and back", [](auto& st) { st.snapGroupsByScreen[kOther][1].name = "Group"; }},
        {"everything goes", [](auto& st) { st = {}; }},
    };
    // Lives across all steps, so that each encoding can reuse text from the ones before; a fresh
    // set per step would test nothing of that.
    Store::PersistedState::EncodedPieces pieces;
    for (const auto& [what, change] : changes) {
        change(s);
        const auto whole = storedjson::encode(s.toJSON());
        const auto text = s.encode(pieces);
        // Both encoders must fail on the same states; after a failure there are no bytes to
        // compare.
        ASSERT_EQ(text.has_value(), whole.has_value()) << what;
        if (!text) continue;
        EXPECT_EQ(platform::Bytes(text->begin(), text->end()), *whole) << what;
        EXPECT_EQ(Store::PersistedState::decode(*whole), s) << what;
    }
}

}  // namespace
}  // namespace quenvale
