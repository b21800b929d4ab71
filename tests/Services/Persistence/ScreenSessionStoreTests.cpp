// The screen session store: workspaces, snap groups, session states, persistence, key matching, pruning.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include <nlohmann/json.hpp>

#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/ScreenSessionStore.hpp"
#include "Services/Persistence/StoredJSON.hpp"
#include "StoreFileFixture.hpp"

namespace quenvale::testing {
namespace {

using Store = ScreenSessionStore;
using P = LayoutEngine::LayoutPreset;
using platform::Rect;
// Runs the screen session store on the fixture's defaults and checks each call three ways: its
// return value, the change notifications it posts, and the payload under this key. The store loads
// the payload when it is built and works on its own state from then on, so tests store a payload
// before creating a store, and create a second store to see what was saved. Screens are told apart
// by string keys, in a form with a display uuid and an older one with a frame, and the later tests
// cover how state moves between the two. Reading calls can write too: the first use of a screen
// creates its default workspaces.
constexpr const char* kKey = "Quenvale.ScreenSessionStore.Workspaces.v1";

// Keys with the same uuid and different spaces belong to one display but hold separate state.
ScreenID displayKey(const std::string& uuid, const std::string& space = "default") {
    return ScreenID(LayoutStorage::screenIdentifier("Built-in", uuid, "1", space));
}
// The older form has no uuid and carries the display's full frame. It shares the name and the
// number with displayKey, so the store can tell that both mean the same display.
ScreenID legacyKey(const std::string& space = "default") {
    return ScreenID(LayoutStorage::screenIdentifier("Built-in", "1", Rect(0, 0, 1440, 900), space));
}

class ScreenSessionStoreTest : public StoreFileTest {
  protected:
    ScreenSessionStoreTest() {
        // Delivery on the posting thread means a notification is recorded before the store call
        // returns, so tests can count right after it without waiting.
        notifications.addObserver(Store::sessionDidChangeNotification, nullptr,
                                  platform::Delivery::postingThread, [this](const platform::Notification& n) {
                                      if (const auto* key = n.value<std::string>("screenID"))
                                          posted.push_back(*key);
                                  });
    }
    // Every write replaces the payload; counting the defaults' change notifications counts the writes.
    void storePayload(const std::string& text) {
        // Goes round the store: one that already exists does not notice. Tests use that to plant a
        // marker and see whether the next call overwrites it.
        defaults.set(kKey, platform::Bytes(text.begin(), text.end()));
    }
    nlohmann::json payload() const {
        const auto data = defaults.data(kKey);
        // With nothing stored this is a null value, and looking up a member in it throws.
        return data ? nlohmann::json::parse(data->begin(), data->end()) : nlohmann::json();
    }
    std::vector<std::string> ids(const std::vector<Store::Workspace>& list) const {
        std::vector<std::string> out;
        for (const auto& w : list) out.push_back(w.id.rawValue + ":" + w.name);
        return out;
    }

    const ScreenID screen = displayKey("AAAA");
    // The visible part of the screen, 25 points lower than the full height in the legacy key. Half
    // its width is 720, which keeps the zone fractions exact.
    const Rect frame{0, 0, 1440, 875};
    std::vector<std::string> posted;
};

TEST_F(ScreenSessionStoreTest, ANewScreenGetsThreeDefaultWorkspacesOnFirstUse) {
    Store store(defaults);
    // Asking for the active workspace is enough to create the defaults, activate the first one and
    // save.
    const auto active = store.activeWorkspace(screen);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->id, WorkspaceID("workspace-1"));
    EXPECT_EQ(ids(store.workspaces(screen)),
              (std::vector<std::string>{"workspace-1:Workspace 1", "workspace-2:Workspace 2",
                                        "workspace-3:Workspace 3"}));
    // Creating three workspaces and choosing the active one is announced once, not per step.
    EXPECT_EQ(posted, std::vector<std::string>{screen.rawValue});
    EXPECT_EQ(payload().at("activeWorkspaceIDByScreen"), (nlohmann::json{screen.rawValue, "workspace-1"}));
    EXPECT_EQ(Store(defaults).state(), store.state());
}

TEST_F(ScreenSessionStoreTest, CyclingWrapsAndStartsFromTheFirstWhenTheActiveIdNamesNoWorkspace) {
    storePayload(
        R"({"workspacesByScreen":[")" + screen.rawValue +
        R"(",[{"id":"workspace-1","name":"A"},{"id":"workspace-2","name":"B"},{"id":"workspace-7","name":"C"}]],
                     "activeWorkspaceIDByScreen":[")" +
        screen.rawValue + R"(","workspace-9"]})");
    Store store(defaults);
    // The stored active id, workspace-9, is not in the list, so no workspace is active; the store
    // does not quietly pick another.
    EXPECT_FALSE(store.activeWorkspace(screen));
    // Cycling then counts from the first workspace, so the first step lands on the second. The
    // following steps reach workspace-7, wrap to workspace-1, and go back across the start to
    // workspace-7.
    EXPECT_EQ(store.cycleWorkspace(screen, Store::WorkspaceCycleDirection::next)->id,
              WorkspaceID("workspace-2"));
    EXPECT_EQ(store.cycleWorkspace(screen, Store::WorkspaceCycleDirection::next)->id,
              WorkspaceID("workspace-7"));
    EXPECT_EQ(store.cycleWorkspace(screen, Store::WorkspaceCycleDirection::next)->id,
              WorkspaceID("workspace-1"));
    EXPECT_EQ(store.cycleWorkspace(screen, Store::WorkspaceCycleDirection::previous)->id,
              WorkspaceID("workspace-7"));
    EXPECT_EQ(posted.size(), 4u);
    // An id that is not in the list changes nothing and is not announced.
    EXPECT_FALSE(store.activateWorkspace("workspace-4", screen));
    EXPECT_EQ(posted.size(), 4u);
}

TEST_F(ScreenSessionStoreTest, AnEmptyStoredListGetsNoDefaultsButCanGrow) {
    // The screen is known and has an empty list, which differs from a screen with no entry, so no
    // defaults are made.
    storePayload(R"({"workspacesByScreen":[")" + screen.rawValue + R"(",[]]})");
    Store store(defaults);
    EXPECT_FALSE(store.activeWorkspace(screen));
    EXPECT_FALSE(store.cycleWorkspace(screen, Store::WorkspaceCycleDirection::next));
    // With no numbers to follow, ids and names start at 1.
    EXPECT_EQ(store.addWorkspace(screen)->name, "Workspace 1");
    EXPECT_EQ(ids(store.workspaces(screen)), std::vector<std::string>{"workspace-1:Workspace 1"});
}

TEST_F(ScreenSessionStoreTest, RenamingTrimsAndCutsAndIgnoresBlankOrUnchangedNames) {
    Store store(defaults);
    store.ensureDefaultWorkspaces(screen);
    posted.clear();
    EXPECT_EQ(store.renameWorkspace("  Code \n", "workspace-1", screen), "Code");
    // Forty characters with the accent last. With the extra e in front there are 41, and the limit
    // of 32 leaves nothing but plain e's.
    const std::string fortyAccented = std::string(39, 'e') + "\u00e9";
    std::string thirtyTwo(31, 'e');
    EXPECT_EQ(store.renameWorkspace("e" + fortyAccented, "workspace-2", screen), thirtyTwo + "e");
    // The limit counts characters as a reader sees them: 31 x's and an e with its combining accent
    // are 32, though they take 34 bytes. Counting code points would cut off the accent.
    EXPECT_EQ(store.renameWorkspace(std::string(31, 'x') + "e\u0301xyz", "workspace-3", screen),
              std::string(31, 'x') + "e\u0301");
    EXPECT_EQ(posted.size(), 3u);
    // A blank name, the present name and an unknown workspace all return nothing and post nothing,
    // so the count stays at three.
    EXPECT_FALSE(store.renameWorkspace(" \t ", "workspace-1", screen));
    EXPECT_FALSE(store.renameWorkspace("Code", "workspace-1", screen));
    EXPECT_FALSE(store.renameWorkspace("Other", "workspace-8", screen));
    EXPECT_EQ(posted.size(), 3u);
    EXPECT_EQ(Store::displayName("workspace-1", store.workspace("workspace-1", screen)->name), "Code");
}

TEST_F(ScreenSessionStoreTest, DuplicatesAreNumberedAndUnlimitedWhileAddingStopsAtSix) {
    Store store(defaults);
    // No defaults were asked for first; the call creates them and then copies, so the copy's id
    // follows workspace-3.
    const auto two = store.duplicateWorkspace("workspace-1", screen);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->name, "Workspace 1 (2)");
    EXPECT_EQ(two->id, WorkspaceID("workspace-4"));
    const auto three = store.duplicateWorkspace("workspace-1", screen);
    EXPECT_EQ(three->name, "Workspace 1 (3)");
    // A copy goes directly behind its source, so the later one, (3), stands before the earlier
    // one, (2).
    EXPECT_EQ(ids(store.workspaces(screen)),
              (std::vector<std::string>{"workspace-1:Workspace 1", "workspace-5:Workspace 1 (3)",
                                        "workspace-4:Workspace 1 (2)", "workspace-2:Workspace 2",
                                        "workspace-3:Workspace 3"}));
    // Duplicating does not switch to the copy.
    EXPECT_EQ(store.activeWorkspace(screen)->id, WorkspaceID("workspace-1"));

    const auto added = store.addWorkspace(screen);  // the sixth: named after its position
    EXPECT_EQ(added->id, WorkspaceID("workspace-6"));
    EXPECT_EQ(added->name, "Workspace 6");
    // Six is the limit for adding. The duplicate that follows still succeeds and makes seven.
    EXPECT_FALSE(store.addWorkspace(screen));
    EXPECT_TRUE(store.duplicateWorkspace("workspace-6", screen));
    EXPECT_EQ(store.workspaces(screen).size(), 7u);
}

TEST_F(ScreenSessionStoreTest, AddedWorkspacesFollowTheLargestNumberAndArePositionNamed) {
    Store store(defaults);
    EXPECT_EQ(store.addWorkspace(screen)->name, "Workspace 4");
    EXPECT_EQ(store.addWorkspace(screen)->id, WorkspaceID("workspace-5"));

    const ScreenID other = displayKey("BBBB");
    // The copy becomes workspace-4 as the fourth in the list. The next one added is fifth, so here
    // its id and its position give the same number.
    store.duplicateWorkspace("workspace-3", other);
    const auto added = store.addWorkspace(other);
    EXPECT_EQ(added->id, WorkspaceID("workspace-5"));
    EXPECT_EQ(added->name, "Workspace 5");

    // The first id holds the largest signed 64-bit number, which cannot be increased without
    // overflow. The store still finds an unused id, workspace-2.
    storePayload(R"({"workspacesByScreen":["k",[{"id":"workspace-9223372036854775807","name":"Max"},
                     {"id":"workspace-1","name":"One"}]]})");
    Store huge(defaults);
    EXPECT_EQ(huge.addWorkspace(ScreenID("k"))->id, WorkspaceID("workspace-2"));
}

TEST_F(ScreenSessionStoreTest, TheNextIdReadsOnlyWellFormedSignedNumbers) {
    struct Case {
        std::vector<std::string> stored;
        const char* next;
    };
    // A sign is part of the number: +4 leads to 5, and -3 to -2, written with two hyphens. "+-9"
    // is no number, so counting starts at 1. An empty number, letters, a trailing blank, a capital
    // W and a value beyond 64 bits are passed over, and the next id follows workspace-2.
    const Case cases[] = {
        {{"workspace-+4", "workspace-2"}, "workspace-5"},
        {{"workspace--3"}, "workspace--2"},
        {{"workspace-+-9"}, "workspace-1"},
        {{"workspace-", "workspace-x1", "workspace-1 ", "Workspace-7", "workspace-2"}, "workspace-3"},
        {{"workspace-99999999999999999999", "workspace-2"}, "workspace-3"},
    };
    for (const auto& c : cases) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& id : c.stored) list.push_back({{"id", id}, {"name", id}});
        storePayload(nlohmann::json{{"workspacesByScreen", {screen.rawValue, list}}}.dump());
        Store store(defaults);
        const auto added = store.addWorkspace(screen);
        ASSERT_TRUE(added);
        EXPECT_EQ(added->id.rawValue, c.next) << c.stored.front();
    }
}

TEST_F(ScreenSessionStoreTest, SnapshotsAreNormalisedScaledAndGuarded) {
    Store store(defaults);
    const std::vector<LayoutEngine::Zone> zones{{"zone-left", "Gauche", Rect(0, 0, 720, 875)},
                                                {"zone-right", "Droite", Rect(720, 0, 720, 875)}};
    // The second assignment names a zone that is not in the list, and must be gone from what is
    // stored.
    const std::vector<WindowAssignment> assignments{{WindowID::cgWindowID(1), screen, "zone-right"},
                                                    {WindowID::cgWindowID(2), screen, "zone-gone"}};
    // No window order is passed, so it is made from the assignments that remain, here window 1
    // alone.
    store.setWorkspaceSnapshot(zones, assignments, std::nullopt, P::twoColumns, "workspace-2", screen, frame);
    const auto stored = store.workspace("workspace-2", screen);
    EXPECT_EQ(stored->preferredPreset, P::twoColumns);
    EXPECT_EQ(stored->snapshot->assignments.size(), 1u);
    EXPECT_EQ(stored->snapshot->windowOrder, std::vector<WindowID>{WindowID::cgWindowID(1)});

    const auto placed = store.workspaceStateSnapshot("workspace-2", screen, Rect(0, 0, 1920, 875));
    // The right half starts at fraction 0.5, which is 960 on a frame 1920 wide.
    EXPECT_EQ(placed->zones[1].rect, Rect(960, 0, 960, 875));
    EXPECT_EQ(placed->assignments, (std::vector<WindowAssignment>{assignments[0]}));
    // A workspace that exists but was given no snapshot returns nothing, not an empty layout.
    EXPECT_FALSE(store.workspaceStateSnapshot("workspace-1", screen, frame));

    // Passing no preset clears the stored one; it does not mean "leave it as it is".
    store.setWorkspaceSnapshot(zones, assignments, std::nullopt, std::nullopt, "workspace-2", screen, frame);
    EXPECT_FALSE(store.workspace("workspace-2", screen)->preferredPreset);

    const size_t writes = posted.size();
    // Fractions are taken relative to the frame, and a width of zero would leave them undefined.
    // This call and the one for an unknown workspace change nothing and stay silent.
    store.setWorkspaceSnapshot(zones, assignments, std::nullopt, P::grid2x2, "workspace-2", screen,
                               Rect(0, 0, 0, 875));
    store.setWorkspaceSnapshot(zones, assignments, std::nullopt, P::grid2x2, "workspace-8", screen, frame);
    EXPECT_EQ(posted.size(), writes);
    EXPECT_FALSE(store.workspace("workspace-2", screen)->preferredPreset);
}

TEST_F(ScreenSessionStoreTest, SnapGroupsNeedANameAFrameAndAWindow) {
    Store store(defaults);
    const std::vector<LayoutEngine::Zone> zones{{"zone-left", "Gauche", Rect(0, 0, 720, 875)}};
    const std::vector<WindowAssignment> mine{{WindowID::cgWindowID(1), screen, "zone-left"}};
    // One window is on another screen and the other in an unknown zone, so after filtering no
    // window is left for a group.
    const std::vector<WindowAssignment> foreign{{WindowID::cgWindowID(1), displayKey("BBBB"), "zone-left"},
                                                {WindowID::cgWindowID(2), screen, "zone-other"}};
    EXPECT_FALSE(store.captureSnapGroup("   ", zones, mine, std::nullopt, std::nullopt, screen, frame));
    EXPECT_FALSE(
        store.captureSnapGroup("G", zones, mine, std::nullopt, std::nullopt, screen, Rect(0, 0, 1440, 0)));
    EXPECT_FALSE(store.captureSnapGroup("G", zones, foreign, std::nullopt, std::nullopt, screen, frame));
    // A refused capture leaves no trace, not even default workspaces for the new screen.
    EXPECT_TRUE(posted.empty());

    // Two equal captures make two groups: names may repeat, and the random id tells them apart.
    // The name is cut to 32 characters, as for workspaces.
    const auto a =
        store.captureSnapGroup(std::string(40, 'g'), zones, mine, std::nullopt, P::grid2x2, screen, frame);
    const auto b =
        store.captureSnapGroup(std::string(40, 'g'), zones, mine, std::nullopt, P::grid2x2, screen, frame);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->name, std::string(32, 'g'));
    EXPECT_NE(a->id, b->id);
    EXPECT_TRUE(platform::Uuid::parse(a->id));
    EXPECT_EQ(store.snapGroupStateSnapshot(a->id, screen, frame)->assignments, mine);

    // The stored name is the cut one, so passing it again is no change.
    EXPECT_FALSE(store.renameSnapGroup(a->name, a->id, screen));
    EXPECT_EQ(store.renameSnapGroup(" Mail ", a->id, screen), "Mail");
    const size_t writes = posted.size();
    EXPECT_FALSE(store.removeSnapGroup("unknown", screen));
    EXPECT_EQ(posted.size(), writes);
    EXPECT_TRUE(store.removeSnapGroup(a->id, screen));
    EXPECT_TRUE(store.removeSnapGroup(b->id, screen));
    EXPECT_TRUE(store.snapGroups(screen).empty());
    // With its last group removed, the screen's key goes too, instead of staying with an empty
    // list.
    EXPECT_EQ(payload().at("snapGroupsByScreen"), nlohmann::json::array());
}

TEST_F(ScreenSessionStoreTest, SessionStatesWriteOnEverySetAndClear) {
    Store store(defaults);
    const auto ruleID = platform::Uuid::random();
    store.setManualSessionState(P::grid2x2, screen);
    store.setManualSessionState(P::grid2x2, screen);
    store.clearSessionState(screen);
    store.clearSessionState(screen);
    // The second set and the second clear change nothing, yet each of the four calls is announced.
    EXPECT_EQ(posted.size(), 4u);
    EXPECT_FALSE(store.sessionState(screen));

    store.setRuleSessionState(P::mainCenter, ruleID, "Mail on the left", screen);
    const auto state = Store(defaults).sessionState(screen);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->source,
              Store::SessionState::Source(Store::SessionState::Rule{ruleID, "Mail on the left"}));
    // Item 0 is the screen key and item 1 its session state.
    EXPECT_EQ(payload().at("sessionStateByScreen")[1].at("source").at("rule").at("ruleID"),
              ruleID.uuidString());
}

TEST_F(ScreenSessionStoreTest, ClearingASessionStateThatIsNotThereWritesNothingButStillTells) {
    Store store(defaults);
    store.setManualSessionState(P::grid2x2, screen);
    store.clearSessionState(screen);
    // A payload the store did not write shows whether the next clear writes.
    storePayload(R"({"untouched":true})");
    // The count taken here separates the coming notification from those of the set and the clear
    // above.
    const size_t told = posted.size();
    store.clearSessionState(screen);
    EXPECT_EQ(payload(), (nlohmann::json{{"untouched", true}}));
    EXPECT_EQ(posted.size(), told + 1);
    // A clear that does remove something writes the whole state and so replaces the planted
    // payload.
    store.setManualSessionState(P::grid2x2, screen);
    store.clearSessionState(screen);
    EXPECT_EQ(payload().at("sessionStateByScreen"), nlohmann::json::array());
}

TEST_F(ScreenSessionStoreTest, TheSameWorkspaceSnapshotAgainWritesNothingButStillTells) {
    Store store(defaults);
    const std::vector<LayoutEngine::Zone> zones{{"zone-left", "Gauche", Rect(0, 0, 720, 875)},
                                                {"zone-right", "Droite", Rect(720, 0, 720, 875)}};
    const std::vector<WindowAssignment> assignments{{WindowID::cgWindowID(1), screen, "zone-right"}};
    ASSERT_TRUE(store.setWorkspaceSnapshot(zones, assignments, std::nullopt, P::twoColumns, "workspace-2",
                                           screen, frame));
    storePayload(R"({"untouched":true})");
    const size_t told = posted.size();
    // All arguments are equal to what is stored, so the planted payload survives, but listeners
    // are still told and the call reports success.
    EXPECT_TRUE(store.setWorkspaceSnapshot(zones, assignments, std::nullopt, P::twoColumns, "workspace-2",
                                           screen, frame));
    EXPECT_EQ(payload(), (nlohmann::json{{"untouched", true}}));
    EXPECT_EQ(posted.size(), told + 1);
    // Another preset, or other assignments, is a change and is written.
    EXPECT_TRUE(store.setWorkspaceSnapshot(zones, assignments, std::nullopt, P::grid2x2, "workspace-2",
                                           screen, frame));
    EXPECT_TRUE(payload().contains("workspacesByScreen"));
    // The marker is planted again, because the write just before replaced it.
    storePayload(R"({"untouched":true})");
    EXPECT_TRUE(
        store.setWorkspaceSnapshot(zones, {}, std::nullopt, P::grid2x2, "workspace-2", screen, frame));
    EXPECT_TRUE(payload().contains("workspacesByScreen"));
    // An empty assignment list is stored as such and does not bring back the earlier assignments.
    EXPECT_TRUE(Store(defaults).workspace("workspace-2", screen)->snapshot->assignments.empty());
}

// Telling a snapshot again without building it: told exactly where storing the same one again tells,
// and nothing is written.
TEST_F(ScreenSessionStoreTest, AnAnnouncedSnapshotIsToldAsTheSameOneStoredAgainWithoutAWrite) {
    Store store(defaults);
    const std::vector<LayoutEngine::Zone> zones{{"zone-left", "Gauche", Rect(0, 0, 720, 875)}};
    ASSERT_TRUE(
        store.setWorkspaceSnapshot(zones, {}, std::nullopt, P::twoColumns, "workspace-2", screen, frame));
    storePayload(R"({"untouched":true})");
    struct Case {
        const char* workspace;
        Rect visibleFrame;
        bool told;
    };
    // The stored workspace, one that does not exist, and a frame without width: the last two are
    // refused by both calls.
    const Case cases[] = {{"workspace-2", frame, true},
                          {"workspace-9", frame, false},
                          {"workspace-2", Rect(0, 0, 0, 875), false}};
    for (const auto& c : cases) {
        const size_t before = posted.size();
        EXPECT_EQ(store.announceWorkspaceSnapshot(c.workspace, screen, c.visibleFrame), c.told)
            << c.workspace;
        const size_t announced = posted.size() - before;
        // The same arguments go to the full call. Its own notifications are what remains after
        // those before the round and those of the announcement are subtracted.
        EXPECT_EQ(store.setWorkspaceSnapshot(zones, {}, std::nullopt, P::twoColumns, c.workspace, screen,
                                             c.visibleFrame),
                  c.told);
        EXPECT_EQ(announced, posted.size() - before - announced) << c.workspace;
        EXPECT_EQ(announced, c.told ? 1u : 0u) << c.workspace;
    }
    EXPECT_EQ(payload(), (nlohmann::json{{"untouched", true}}));
}

TEST_F(ScreenSessionStoreTest, PayloadsOfOtherShapesStartEmpty) {
    // No active id is stored here, and the first workspace in the list counts as active. An active
    // id that names no workspace, by contrast, leaves none active.
    storePayload(R"({"workspacesByScreen":[")" + screen.rawValue +
                 R"(",[{"id":"workspace-2","name":"Only"}]]})");
    EXPECT_EQ(Store(defaults).activeWorkspace(screen)->name, "Only");

    storePayload("{}");
    EXPECT_EQ(Store(defaults).state(), Store::PersistedState{});

    // A value that is not data is no damaged payload: the store starts empty, leaves the value in
    // place and logs nothing.
    defaults.set(kKey, "a string");
    Store fromText(defaults);
    EXPECT_EQ(fromText.state(), Store::PersistedState{});
    EXPECT_EQ(defaults.object(kKey), platform::PropertyValue("a string"));
    EXPECT_TRUE(logLinesWith("screen_sessions").empty());
}

TEST_F(ScreenSessionStoreTest, AnUndecodablePayloadIsReportedOnceSetAsideAndReplaced) {
    // A screen key without its list, which is valid JSON but no valid payload.
    const std::string damaged = R"({"workspacesByScreen":["odd"]})";
    storePayload(damaged);
    Store first(defaults);
    EXPECT_EQ(first.state(), Store::PersistedState{});
    // The damaged bytes move to a backup key and the main key is cleared, so a later store does
    // not stumble over them again.
    EXPECT_FALSE(defaults.object(kKey));
    EXPECT_EQ(defaults.data(std::string(kKey) + ".corrupt-backup"),
              platform::Bytes(damaged.begin(), damaged.end()));
    EXPECT_EQ(logEntriesWith("Incident captured: Screen session payload decode failed").size(), 1u);
    EXPECT_FALSE(logLinesWith("fallback.persistence.screen.sessions.decode.failed").empty());
    EXPECT_FALSE(logLinesWith(std::string("defaultsKey=") + kKey).empty());

    // The store stays usable after the failure, and its next write goes to the main key.
    first.ensureDefaultWorkspaces(screen);
    EXPECT_EQ(payload().at("workspacesByScreen")[0], screen.rawValue);
}

TEST_F(ScreenSessionStoreTest, AnUnencodableChangeKeepsThePreviousPayloadAndIsReportedOnce) {
    Store store(defaults);
    store.ensureDefaultWorkspaces(screen);
    const auto before = defaults.data(kKey);
    // The visible frame is finite, so the call gets past the frame check. The zone's width divided
    // by the frame's is still infinite, and JSON has no number for that.
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<LayoutEngine::Zone> zones{{"z", "Z", Rect(0, 0, inf, 10)}};
    store.setWorkspaceSnapshot(zones, {}, std::nullopt, std::nullopt, "workspace-1", screen, frame);
    // This attempt fails as well, because the infinite zone of workspace-1 is still in the state;
    // the incident is not reported a second time.
    store.setWorkspaceSnapshot(zones, {}, std::nullopt, std::nullopt, "workspace-2", screen, frame);
    // The last good payload stays. The snapshot does live on in memory, so the store and its
    // payload differ from here on.
    EXPECT_EQ(defaults.data(kKey), before);
    EXPECT_TRUE(store.hasWorkspaceSnapshot("workspace-1", screen));
    EXPECT_EQ(logEntriesWith("Incident captured: Screen session payload encode failed").size(), 1u);
}

// Writes keep the text of what did not change; what is stored is still the whole state's text, and the
// file it ends in reads back as the same state.
TEST_F(ScreenSessionStoreTest, EachWriteStoresTheWholeStatesTextAndItsFileReadsBackAsTheSameState) {
    const std::string path = home.file("config/sessions.json");
    // Separate defaults with a file of their own, so that the text can be followed down to disk.
    platform::UserDefaults stored("sessions", path, files);
    Store store(stored);
    const ScreenID second = displayKey("BBBB");
    const std::vector<LayoutEngine::Zone> halves{{"l", "Left", Rect(0, 0, 720, 875)},
                                                 {"r", "Right", Rect(720, 0, 720, 875)}};
    const std::vector<LayoutEngine::Zone> thirds{{"a", "A", Rect(0, 0, 480, 875)},
                                                 {"b", "B", Rect(480, 0, 480, 875)},
                                                 {"c", "C", Rect(960, 0, 480, 875)}};
    // Builds the assignments for one screen from pairs of window number and zone id.
    auto on = [](const ScreenID& key, std::initializer_list<std::pair<uint32_t, const char*>> pairs) {
        std::vector<WindowAssignment> out;
        for (const auto& [window, zone] : pairs) out.push_back({WindowID::cgWindowID(window), key, zone});
        return out;
    };
    // Each step touches another part of the state: one workspace, a second screen, a name, a
    // group, a session state, the active id. The last one passes the screens that are still
    // connected, so the first screen is the one dropped.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"defaults", [&] { store.ensureDefaultWorkspaces(screen); }},
        {"a snapshot",
         [&] {
             store.setWorkspaceSnapshot(halves, on(screen, {{1, "l"}, {2, "r"}}), std::nullopt, P::twoColumns,
                                        "workspace-1", screen, frame);
         }},
        {"another screen",
         [&] {
             store.setWorkspaceSnapshot(thirds, on(second, {{3, "c"}}), std::nullopt, std::nullopt,
                                        "workspace-2", second, frame);
         }},
        {"a retile",
         [&] {
             store.setWorkspaceSnapshot(thirds, on(screen, {{2, "a"}, {1, "b"}}), std::nullopt,
                                        P::threeColumns, "workspace-1", screen, frame);
         }},
        {"a rename", [&] { store.renameWorkspace("Mail", "workspace-3", second); }},
        {"a group",
         [&] {
             store.captureSnapGroup("G", halves, on(screen, {{1, "l"}}), std::nullopt, std::nullopt, screen,
                                    frame);
         }},
        {"a rule", [&] { store.setRuleSessionState(P::grid2x2, platform::Uuid::random(), "R", second); }},
        {"an added workspace", [&] { store.addWorkspace(screen); }},
        {"another active", [&] { store.activateWorkspace("workspace-2", screen); }},
        {"a screen gone", [&] { store.pruneDisconnectedScreens({second}); }},
    };
    for (const auto& [what, step] : steps) {
        step();
        // Encodes the state in one go, without any kept text, as the reference for what the store
        // has written.
        const auto whole = storedjson::encode(store.state().toJSON());
        ASSERT_TRUE(whole) << what;
        EXPECT_EQ(stored.data(kKey), *whole) << what;
    }
    // Forces the write to disk; the second defaults object knows the file and nothing of the first
    // one's memory.
    EXPECT_TRUE(stored.synchronize());
    platform::UserDefaults reread("sessions", path, files);
    EXPECT_EQ(Store(reread).state(), store.state());
}

// With a queue, the payload of a burst of retiles is made when it is read or written: a reader still
// sees the latest state, and the write a delay later holds it, also when the store went first.
TEST_F(ScreenSessionStoreTest, ABurstsPayloadIsTheLatestStateForReadersAndForTheWriteAfterTheStoreWent) {
    const std::string path = home.file("config/sessions.json");
    platform::UserDefaults stored("sessions", path, files);
    // With a queue set, writes to the file wait for the queue's clock; without one, this test
    // would not see the gap between memory and disk.
    stored.setPersistenceQueue(&queue);
    auto store = std::make_unique<Store>(stored);
    // Splits the screen into equal columns with one window each, so the number of zones tells
    // which call a payload comes from.
    auto retile = [&](int windows) {
        std::vector<LayoutEngine::Zone> zones;
        std::vector<WindowAssignment> assignments;
        for (int i = 0; i < windows; ++i) {
            const std::string id = "zone-" + std::to_string(i);
            zones.push_back({id, id, Rect(i * 1440.0 / windows, 0, 1440.0 / windows, 875)});
            assignments.push_back({WindowID::cgWindowID(uint32_t(i + 1)), screen, id});
        }
        store->setWorkspaceSnapshot(zones, assignments, std::nullopt, std::nullopt, "workspace-1", screen,
                                    frame);
    };
    for (int windows = 1; windows <= 4; ++windows) {
        retile(windows);
        // Reading asks for the payload in the middle of the burst and must get the state of this
        // round, not an earlier one.
        EXPECT_EQ(stored.data(kKey), storedjson::encode(store->state().toJSON())) << windows;
    }
    // No time has passed on the queue, so four changes have left no file yet.
    EXPECT_EQ(readText(path), "<missing>");
    // Nobody reads between these two changes, and the store is destroyed before the delay is over.
    // The waiting write must therefore be able to do without the store.
    retile(5);
    retile(6);
    const auto last = store->state();
    store.reset();
    queue.advance(platform::UserDefaults::deferredWriteDelay);
    platform::UserDefaults reread("sessions", path, files);
    EXPECT_EQ(Store(reread).state(), last);
    // Six zones belong to the last call; five would mean that the write took the one before it.
    EXPECT_EQ(last.workspacesByScreen.at(screen).front().snapshot->zones.size(), 6u);
}

TEST_F(ScreenSessionStoreTest, ALegacyKeyMovesToTheDisplayKeyWithItsAssignments) {
    const ScreenID legacy = legacyKey();
    Store store(defaults);
    const std::vector<LayoutEngine::Zone> zones{{"zone-left", "Gauche", Rect(0, 0, 720, 875)}};
    // The assignments name the legacy key as well, so moving the map entries alone would not be
    // enough.
    const std::vector<WindowAssignment> assigned{{WindowID::cgWindowID(1), legacy, "zone-left"}};
    store.setWorkspaceSnapshot(zones, assigned, std::nullopt, std::nullopt, "workspace-1", legacy, frame);
    const auto group =
        store.captureSnapGroup("G", zones, assigned, std::nullopt, std::nullopt, legacy, frame);
    posted.clear();

    // The group is asked for under the display key, which holds nothing yet, and this lookup makes
    // the store move the state over.
    const auto placed = store.snapGroupStateSnapshot(group->id, screen, frame);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->assignments.size(), 1u);
    // The assignment has been rewritten to the new key. Otherwise the filter by screen would have
    // dropped it and the layout would come back without windows.
    EXPECT_EQ(placed->assignments[0].screenID, screen);
    // The whole move is announced once, under the new key.
    EXPECT_EQ(posted, std::vector<std::string>{screen.rawValue});
    EXPECT_EQ(store.workspaceStateSnapshot("workspace-1", screen, frame)->assignments[0].screenID, screen);
    // After the move the old key occurs nowhere in the payload, neither as a map key nor inside an
    // assignment.
    EXPECT_EQ(payload().dump().find(legacy.rawValue), std::string::npos);
}

TEST_F(ScreenSessionStoreTest, AKeyHeldByAnyMapIsUsedAsItStands) {
    const nlohmann::json emptySnapshot = {{"zones", nlohmann::json::array()},
                                          {"assignments", nlohmann::json::array()},
                                          {"windowOrder", nlohmann::json::array()}};
    // One minimal value per map, stored under the display key. Even an empty workspace list counts
    // as holding the key.
    const std::pair<const char*, nlohmann::json> held[] = {
        {"workspacesByScreen", nlohmann::json::array()},
        {"activeWorkspaceIDByScreen", "workspace-1"},
        {"sessionStateByScreen",
         {{"preferredPreset", "grid2x2"}, {"source", {{"manual", nlohmann::json::object()}}}}},
        {"snapGroupsByScreen", {{{"id", "g"}, {"name", "G"}, {"snapshot", emptySnapshot}}}},
    };
    const ScreenID legacy = legacyKey();
    for (const auto& [map, value] : held) {
        // A legacy entry that would be moved if the display key were unknown.
        nlohmann::json stored = {
            {"workspacesByScreen", {legacy.rawValue, {{{"id", "workspace-1"}, {"name", "Old"}}}}}};
        // For the workspace map this adds to the legacy pair; for the other maps the lookup
        // creates a null value, which the first push turns into an array. The key goes in before
        // its value.
        stored[map].push_back(screen.rawValue);
        stored[map].push_back(value);
        storePayload(stored.dump());
        Store store(defaults);
        posted.clear();
        (void)store.sessionState(screen);
        // Nothing was moved or announced, and the legacy workspaces are still under their own key.
        EXPECT_TRUE(posted.empty()) << map;
        EXPECT_EQ(store.state().workspacesByScreen.count(legacy), 1u) << map;
    }
}

TEST_F(ScreenSessionStoreTest, OnlyWorkspaceStateIsMatchedAndSpacesKeepTheirOwn) {
    const ScreenID legacy = legacyKey();
    Store store(defaults);
    const std::vector<LayoutEngine::Zone> zones{{"zone-left", "Gauche", Rect(0, 0, 720, 875)}};
    // Under the legacy key a snap group is captured and nothing else is set up. That is no ground
    // for a match: the display key starts with its own defaults, and the group stays where it is.
    store.captureSnapGroup("G", zones, {{WindowID::cgWindowID(1), legacy, "zone-left"}}, std::nullopt,
                           std::nullopt, legacy, frame);
    EXPECT_TRUE(store.snapGroups(screen).empty());
    EXPECT_EQ(store.workspaces(screen).size(), 3u);
    EXPECT_EQ(store.snapGroups(legacy).size(), 1u);

    store.renameWorkspace("Space A", "workspace-1", screen);
    // The same display with another space: the rename above does not show here.
    const ScreenID otherSpace = displayKey("AAAA", "space-2");
    EXPECT_EQ(store.activeWorkspace(otherSpace)->name, "Workspace 1");
    EXPECT_EQ(store.activeWorkspace(screen)->name, "Space A");
    // A key that does not have the usual form works as a screen of its own and gets defaults too.
    EXPECT_EQ(store.activeWorkspace(ScreenID("not a key"))->name, "Workspace 1");
}

TEST_F(ScreenSessionStoreTest, PruningDropsOnlyScreensThatAreGone) {
    Store store(defaults);
    const ScreenID gone1 = displayKey("CCCC");
    const ScreenID gone2 = displayKey("BBBB");
    // Four keys on three displays: one display has two spaces, and CCCC is created before BBBB.
    for (const auto& key : {screen, displayKey("AAAA", "space-2"), gone1, gone2})
        store.ensureDefaultWorkspaces(key);
    posted.clear();

    // space-2 is not in the list of connected screens, yet it stays, because its display is there
    // under another space.
    EXPECT_TRUE(store.pruneDisconnectedScreens({screen, gone1, gone2}).empty());
    EXPECT_TRUE(posted.empty());

    // This space was never stored. It still protects both keys of its display, while the other two
    // displays are gone.
    const auto dropped = store.pruneDisconnectedScreens({displayKey("AAAA", "space-3")});
    // The result and the notifications are ordered by key, BBBB before CCCC, not by creation.
    EXPECT_EQ(dropped, (std::vector<ScreenID>{gone2, gone1}));
    EXPECT_EQ(posted, (std::vector<std::string>{gone2.rawValue, gone1.rawValue}));
    // The two spaces of the connected display are left, in the saved payload too.
    EXPECT_EQ(Store(defaults).state().workspacesByScreen.size(), 2u);
}

}  // namespace
}  // namespace quenvale::testing
