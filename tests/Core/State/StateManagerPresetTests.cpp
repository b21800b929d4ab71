// Presets, workspaces and screen modes changed from outside the editor, and what they do to an open editor.
#include <gtest/gtest.h>

#include <algorithm>

#include "Core/State/StateManagerFixture.hpp"

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;

namespace {

// Drives presets, workspace changes and screen modes through the scripted orchestration, and
// checks both the requests made and their effect on an open editor. A test issues a request on
// manager(), calls sim.settle() when the work is queued, then compares orchestration.calls, the
// edit session and posted, which collects the announced preset names. The session's refreshToken
// tells two effects apart: a refresh changes it, while a successfully applied preset replaces the
// zones under the same token.
class StatePresets : public StateManagerTest {
  protected:
    StatePresets() {
        presetObservation = platform::ScopedObservation(
            sim.notifications,
            sim.notifications.addObserver(
                NotificationName::quenvaleActivePresetDidChange, nullptr, platform::Delivery::postingThread,
                [this](const platform::Notification& n) {
                    const auto* raw = n.value<std::string>(NotificationName::valueKey);
                    posted.push_back(raw ? *raw : "<none>");
                }));
    }
    std::vector<std::string> posted;
    // Declared after posted, so observing ends before the vector it writes to is destroyed.
    platform::ScopedObservation presetObservation;
};

TEST_F(StatePresets, ApplyingAPresetBootstrapsRecordsRunsAndAnnouncesIt) {
    manager().applyPreset(LayoutEngine::LayoutPreset::mainStackLeft, screen(), false);
    EXPECT_TRUE(orchestration.calls.empty()) << "returns before the work runs";
    sim.settle();
    // The order matters: the manual selection is recorded before the transaction runs, so its undo
    // is already at hand if the transaction fails.
    EXPECT_EQ(orchestration.calls,
              (std::vector<std::string>{"bootstrapState", "recordManualPresetSelection:mainStackLeft",
                                        "executeTransaction"}));
    EXPECT_EQ(orchestration.intents[0],
              LayoutMutationIntent::applyPreset(LayoutEngine::LayoutPreset::mainStackLeft));
    EXPECT_EQ(zones(), LayoutEngine::zones(LayoutEngine::LayoutPreset::mainStackLeft, screen()));
    EXPECT_EQ(posted, std::vector<std::string>{"mainStackLeft"});

    // No window with this id exists here. That does not matter, because the script records the
    // intent before planning, and the intent is all this part checks.
    const WindowID primary = WindowID::cgWindowID(42);
    manager().applyPreset(LayoutEngine::LayoutPreset::twoColumns, screen(), false, primary);
    sim.settle();
    EXPECT_EQ(orchestration.intents[1],
              LayoutMutationIntent::applyPresetWithPrimary(LayoutEngine::LayoutPreset::twoColumns, primary));
}

TEST_F(StatePresets, ApplyingOnTheEditedScreenShowsTheNewZonesWithAnEmptySelectionAndTheSameToken) {
    openEditor();
    // Selection and hover are set first, so that finding them empty later proves the preset
    // cleared them.
    manager().selectZone(edit().zones[0].id, false);
    manager().setEditingHoveredZoneID(edit().zones[1].id);
    const platform::Uuid token = edit().refreshToken;
    manager().applyPreset(LayoutEngine::LayoutPreset::grid2x2, screen(), false);
    sim.settle();

    ASSERT_TRUE(manager().isEditing());
    EXPECT_EQ(edit().zones, LayoutEngine::zones(LayoutEngine::LayoutPreset::grid2x2, screen()));
    EXPECT_TRUE(edit().selectedZoneIDs.empty());
    EXPECT_FALSE(edit().hoveredZoneID || edit().anchorZoneID);
    EXPECT_EQ(edit().refreshToken, token);
}

TEST_F(StatePresets, ApplyingOnAnotherScreenLeavesTheEditorAlone) {
    sim.addScreen(Rect(1440, 0, 1280, 800), 0, "Side");
    const platform::Screen side = sim.desktop.screens()[1];
    openEditor();
    // A copy, since edit() refers to the live session and would otherwise be compared with itself.
    const auto session = edit();
    // True asks for the editor to close after the preset, which must have no effect because the
    // editor is on the first screen.
    manager().applyPreset(LayoutEngine::LayoutPreset::grid2x2, side, true);
    sim.settle();

    ASSERT_TRUE(manager().isEditing()) << "the flag only closes an editor on the preset's screen";
    EXPECT_EQ(edit().zones, session.zones);
    EXPECT_EQ(edit().refreshToken, session.refreshToken);
    EXPECT_EQ(posted, std::vector<std::string>{"grid2x2"});
}

TEST_F(StatePresets, PresetMenuClosesTheEditorOnSuccessAndKeepsItOpenOnFailure) {
    openEditor();
    orchestration.failure = "preset zones unavailable";
    manager().applyPresetToActiveEditingSession(LayoutEngine::LayoutPreset::threeColumns, true);
    // Read after the request but before the queue runs, so a different token later can only come
    // from handling the failure.
    const platform::Uuid token = edit().refreshToken;
    sim.settle();
    // Searched for rather than compared as a whole list, because the bootstrap, the selection and
    // the transaction are recorded as well.
    EXPECT_NE(
        std::find(orchestration.calls.begin(), orchestration.calls.end(), "revertManualPresetSelection"),
        orchestration.calls.end());
    ASSERT_TRUE(manager().isEditing());
    EXPECT_NE(edit().refreshToken, token) << "refreshed by the recovery";
    EXPECT_EQ(countLines("ERROR",
                         "Transaction applyPreset failed screen=Built-in Display preset=Three Columns "
                         "error=preset zones unavailable"),
              1u);
    // The name is announced only after a commit, so a failed preset must leave no trace here.
    EXPECT_TRUE(posted.empty());

    // The scripted message stays in force until it is reset; without this the second attempt would
    // fail as well.
    orchestration.failure.reset();
    manager().applyPresetToActiveEditingSession(LayoutEngine::LayoutPreset::threeColumns, true);
    sim.settle();
    EXPECT_EQ(manager().state().kind(), Case::idle);
    EXPECT_EQ(posted, std::vector<std::string>{"threeColumns"});

    // Dropped so that the empty list below speaks for the third request alone.
    orchestration.calls.clear();
    manager().applyPresetToActiveEditingSession(LayoutEngine::LayoutPreset::threeColumns, true);
    sim.settle();
    EXPECT_TRUE(orchestration.calls.empty()) << "nothing without an open editor";
}

TEST_F(StatePresets, WorkspaceAndModeOperationsRefreshTheEditorOnlyWhenTheOrchestratorSucceeds) {
    // One operation with the exact entry it leaves in calls, and whether its refresh also reads
    // the stored zones again.
    struct Row {
        std::string name;
        std::function<void(StateManager&, const platform::Screen&)> run;
        bool reloads;
    };
    const std::vector<Row> rows{
        {"clearScreenRuleSessionState",
         [](StateManager& m, const platform::Screen& s) { m.clearScreenSessionMode(s); }, false},
        {"cycleWorkspace",
         [](StateManager& m, const platform::Screen& s) {
             m.cycleWorkspace(s, ScreenSessionStore::WorkspaceCycleDirection::next);
         },
         true},
        {"activateWorkspace:workspace-2",
         [](StateManager& m, const platform::Screen& s) {
             m.activateWorkspace(WorkspaceID("workspace-2"), s);
         },
         true},
        {"lockCurrentPreset",
         [](StateManager& m, const platform::Screen& s) { m.lockCurrentPresetAsScreenMode(s); }, false},
        {"assignCurrentPresetToActiveWorkspace",
         [](StateManager& m, const platform::Screen& s) { m.assignCurrentPresetToActiveWorkspace(s); },
         false},
    };
    openEditor();
    for (const auto& row : rows) {
        // Five operations with two answers each give ten rounds on the same open editor, so each
        // round sets up its own answer, calls and zones.
        for (const bool succeeds : {false, true}) {
            SCOPED_TRACE(row.name + (succeeds ? " succeeds" : " fails"));
            orchestration.workspaceAnswer = succeeds;
            orchestration.calls.clear();
            // The stored zones change behind the editor's back; only a reload shows them.
            manager().replaceEditingZones(
                LayoutEngine::zones(LayoutEngine::LayoutPreset::topBottom, screen()));
            // Taken after the zones are replaced, so a token change made by the setup is not
            // mistaken for the operation's refresh.
            const auto session = edit();
            row.run(manager(), screen());
            // No settle here: these requests reach the orchestration inside the call, and the
            // editor's refresh is expected by then too.
            EXPECT_EQ(orchestration.calls, std::vector<std::string>{row.name});
            // Clearing the mode has no answer: it always refreshes.
            const bool refreshes = succeeds || row.name == "clearScreenRuleSessionState";
            EXPECT_EQ(edit().refreshToken != session.refreshToken, refreshes);
            // With a true answer, cycleWorkspace shows the engine's zones, while lockCurrentPreset
            // changes the token but keeps the top and bottom zones set above. With false, both
            // keep token and zones.
            EXPECT_EQ(edit().zones, refreshes && row.reloads ? zones() : session.zones);
        }
    }
}

TEST_F(StatePresets, MovingAWindowRefreshesTheEditorOfTheScreenItLandsOn) {
    const int32_t pid = sim.addApp("Editor");
    const WindowId w = sim.addWindow(pid, Rect(100, 100, 600, 400), "Doc");
    // Makes the app active, so its window is the focused one that moveFocusedWindowToWorkspace
    // picks up later.
    sim.desktop.activate(pid);
    sim.settle();
    openEditor();
    const platform::Uuid token = edit().refreshToken;

    orchestration.workspaceAnswer = false;
    EXPECT_FALSE(manager().moveWindow(sim.desktop.element(w), WorkspaceID("workspace-2"), false));
    // A refused move must not refresh the editor.
    EXPECT_EQ(edit().refreshToken, token);

    orchestration.workspaceAnswer = true;
    EXPECT_TRUE(manager().moveFocusedWindowToWorkspace(WorkspaceID("workspace-3")));
    // Moving the focused window also follows it to the workspace, hence the ":follow" suffix,
    // although the caller passes no such flag.
    EXPECT_EQ(orchestration.calls.back(), "moveWindow:workspace-3:follow");
    EXPECT_NE(edit().refreshToken, token);

    // Without trust the request must stop before the orchestration. The script would still answer
    // true, so the false result comes from the manager, and the empty list confirms it.
    sim.desktop.setTrusted(false);
    orchestration.calls.clear();
    EXPECT_FALSE(manager().moveFocusedWindowToWorkspace(WorkspaceID("workspace-3")));
    EXPECT_TRUE(orchestration.calls.empty());
}

}  // namespace
