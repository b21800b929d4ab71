// Live window assignments: the one-zone-per-window and one-window-per-zone invariants, replacement,
// pruning and the JSON form of an assignment.
#include "Services/Persistence/WindowAssignmentStore.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace window_assignment_store_tests {

using namespace quenvale;

namespace {

// Runs short sequences of assign, unassign, replace and prune on a fresh store and compares its
// lookups with its snapshot. The snapshot goes from screen to window to zone, while lookups also
// go from zone back to window, so a change that updates one direction alone shows up. Several
// tests look for a screen left behind with no windows, since such an entry must disappear with its
// last window.
const ScreenID S("display:U1|Studio|1|space:A");
const ScreenID T("display:U2|Side|2|space:A");
const WindowID W = WindowID::cgWindowID(1);
const WindowID V = WindowID::cgWindowID(2);
const WindowID X = WindowID::processAndIdentifier(40, "editor");

// Both maps must mirror each other and hold no empty screen.
void expectConsistent(const WindowAssignmentStore& store) {
    // Zones are recorded together with their screen because two screens may use the same zone
    // name. Windows are recorded alone because a window may hold one zone across all screens.
    std::set<std::pair<ScreenID, std::string>> zonesSeen;
    std::set<WindowID> windowsSeen;
    for (const auto& [screen, zones] : store.snapshot()) {
        EXPECT_FALSE(zones.empty()) << screen.rawValue;
        for (const auto& [window, zone] : zones) {
            EXPECT_TRUE(windowsSeen.insert(window).second) << window.canonicalValue() << " on two screens";
            EXPECT_TRUE(zonesSeen.insert({screen, zone}).second) << zone << " held twice";
            // Checks the reverse lookup: the zone just read from the snapshot has to lead back to
            // the same window.
            EXPECT_EQ(store.assignment(zone, screen), window);
        }
    }
}

TEST(WindowAssignmentStore, AssigningMovesTheWindowAndEvictsTheOccupant) {
    WindowAssignmentStore store;
    store.assign(W, "Y", T);
    store.assign(V, "Z", S);
    // W leaves "Y" on T and takes "Z" on S from V. V is not swapped into the freed zone; it ends
    // up without an assignment.
    store.assign(W, "Z", S);

    EXPECT_EQ(store.assignment(W), (WindowAssignment{W, S, "Z"}));
    EXPECT_FALSE(store.assignment(V));
    EXPECT_FALSE(store.assignment("Y", T));
    // W was the one window on T, so the screen's entry has to go with it.
    EXPECT_EQ(store.snapshot().count(T), 0u);
    expectConsistent(store);

    const auto before = store.snapshot();
    // Repeating an assignment must change nothing; in particular, W must not be evicted as the
    // occupant of its own zone.
    store.assign(W, "Z", S);
    EXPECT_EQ(store.snapshot(), before);
}

TEST(WindowAssignmentStore, UnassignLeavesNoEmptyScreensAndIgnoresUnknownWindows) {
    WindowAssignmentStore store;
    store.assign(W, "a", S);
    store.assign(V, "b", S);
    // X was never assigned, and W is assigned on S rather than T, so neither call may remove
    // anything.
    store.unassign(X);
    store.unassign(W, T);
    EXPECT_EQ(store.assignments(S).size(), 2u);

    store.unassign(W);
    store.unassign(V, S);
    EXPECT_TRUE(store.snapshot().empty());
    EXPECT_FALSE(store.assignment("a", S));
    EXPECT_TRUE(store.assignments(S).empty());
}

TEST(WindowAssignmentStore, ReplacementKeepsTheLaterElementAndSkipsOtherScreens) {
    WindowAssignmentStore store;
    store.assign(X, "keep", T);
    store.assign(V, "old", S);
    // The list is applied in order. V's "old" is cleared, W goes to "a" and then "b", V takes "c"
    // and loses it to X, and the entry for T is ignored because S is being replaced. That leaves W
    // in "b" and X in "c".
    store.replaceAssignments(S, {
                                    {W, S, "a"},
                                    {W, S, "b"},  // the later zone wins for one window
                                    {V, S, "c"},
                                    {X, S, "c"},  // the later window wins for one zone, and leaves T
                                    {V, T, "skipped"},
                                });
    EXPECT_EQ(store.assignments(S), (std::vector<WindowAssignment>{{W, S, "b"}, {X, S, "c"}}));
    EXPECT_FALSE(store.assignment(V));
    EXPECT_EQ(store.snapshot().count(T), 0u);
    expectConsistent(store);

    // An empty list clears the screen and drops its entry.
    store.replaceAssignments(S, {});
    EXPECT_TRUE(store.snapshot().empty());
}

TEST(WindowAssignmentStore, ListsAndLooksUpInAscendingKeyOrder) {
    WindowAssignmentStore store;
    store.assign(X, "z3", S);
    store.assign(V, "z1", S);
    store.assign(W, "z2", S);
    std::vector<WindowID> order;
    for (const auto& a : store.assignments(S)) order.push_back(a.windowID);
    // The order is by window. Insertion order would give X, V, W and zone order V, W, X, so
    // neither can pass by accident.
    EXPECT_EQ(order, (std::vector<WindowID>{W, V, X}));
}

TEST(WindowAssignmentStore, PruningKeepsTheSameDisplayUnderAnotherKeyAndReturnsDroppedKeysSorted) {
    WindowAssignmentStore store;
    const ScreenID renamed("display:U1|Studio (2)|7|space:B");  // same display UUID as S
    // Has no UUID, but its name "Studio" and number 1 match S, which is enough to keep it.
    const ScreenID legacyOfActive("Studio|1|0x0|2560x1440|space:A");
    const ScreenID goneB("display:U9|Gone|9");
    const ScreenID goneA("Built-in|1|0x0|1440x900");
    store.assign(W, "a", renamed);
    store.assign(V, "a", legacyOfActive);
    store.assign(X, "a", goneB);
    store.assign(WindowID::cgWindowID(9), "a", goneA);

    // goneA was assigned last but comes first: keys sort as plain text, and the "B" of "Built-in"
    // precedes the "d" of "display".
    EXPECT_EQ(store.pruneAssignments({S}), (std::vector<ScreenID>{goneA, goneB}));
    EXPECT_TRUE(store.assignment(W));
    EXPECT_TRUE(store.assignment(V));
    EXPECT_FALSE(store.assignment(X));

    // With no active screens nothing can match, so the two keys that survived the first pass are
    // dropped as well.
    EXPECT_EQ(store.pruneAssignments({}), (std::vector<ScreenID>{legacyOfActive, renamed}));
    EXPECT_TRUE(store.snapshot().empty());
}

TEST(WindowAssignment, JsonRoundTripsAndRequiresEveryKey) {
    const WindowAssignment a{X, S, "z-left"};
    // Goes through dumped text rather than the JSON object alone, so the form that would be stored
    // is what gets tested.
    EXPECT_EQ(WindowAssignment::fromJSON(nlohmann::json::parse(a.toJSON().dump())), a);
    EXPECT_EQ(a.toJSON()["screenID"], S.rawValue);

    // In order: no zone, a zone that is a number, a window ID without its number, no window ID,
    // and an array instead of an object.
    const char* bad[] = {
        R"({"windowID":{"kind":"cgWindowID","cgWindowID":1},"screenID":"s"})",
        R"({"windowID":{"kind":"cgWindowID","cgWindowID":1},"screenID":"s","zoneID":3})",
        R"({"windowID":{"kind":"cgWindowID"},"screenID":"s","zoneID":"z"})",
        R"({"screenID":"s","zoneID":"z"})",
        R"([])",
    };
    for (const char* text : bad) {
        EXPECT_ANY_THROW(WindowAssignment::fromJSON(nlohmann::json::parse(text))) << text;
    }
}

}  // namespace

}  // namespace window_assignment_store_tests
