// The grid editor's commits: resize commits, layout commits, Save with its 1-second time-out, and
// cancellation; plus display changes while the editor is open.
#include <gtest/gtest.h>

#include "Core/State/StateManagerFixture.hpp"

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;

namespace {

// Checks what a commit leaves behind once it succeeds, fails, times out or is overtaken. The tests
// open the editor, change a zone, set how long the simulated transaction takes or which error it
// ends with, start a commit, and move `sim.queue` forward by hand to look at the state just before
// and after a deadline. They compare two copies of the layout: `edit()`, the session the editor
// shows, and `zones()`, the stored one. The session's refresh token ties them together, since a
// result that comes back to a session with another token, or to no session, is logged as stale and
// leaves the state alone.
class StateCommit : public StateManagerTest {
  protected:
    void openColumns() {
        // Saved before the editor opens, because the session takes its zones from the stored
        // layout at that moment.
        LayoutEngine::shared().save(LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, screen()),
                                    screen());
        openEditor();
    }
    // Narrows the first zone in the editor, as a frame drag does; returns the edited zones.
    std::vector<Zone> dragFirstZone(double dx) {
        const Zone first = edit().zones[0];
        // Only the right edge moves, left by `dx`. The manager may adjust the proposed frame, so
        // tests compare with the zones returned here and not with a rectangle they work out
        // themselves.
        manager().updateEditedZoneFrame(
            Rect(first.rect.minX(), first.rect.minY(), first.rect.width() - dx, first.rect.height()),
            first.id);
        return edit().zones;
    }
    // Matches only the start of the warning, so a zero count rules out the time-out for every
    // screen name.
    size_t timeoutLines() const { return countLines("WARN", "Fermeture éditeur avant la fin"); }
};

TEST_F(StateCommit, SaveCompletingWithinASecondClosesTheEditorAndDropsTheTimeout) {
    openColumns();
    const auto edited = dragFirstZone(200);
    // The transaction ends at 0.4 s, well inside the one-second limit. The clock is read at 0.39
    // s, editor still open, and at 0.41 s, editor closed, so it is the transaction's end that
    // closes it.
    orchestration.transactionSeconds = 0.4;
    manager().exitEditing(true);
    sim.queue.advance(0.39);
    EXPECT_TRUE(manager().isEditing());
    sim.queue.advance(0.02);
    EXPECT_EQ(manager().state().kind(), Case::idle);
    EXPECT_EQ(zones(), edited) << "the edited layout is stored";
    // Moves to 2.41 s, past the one-second mark, where a time-out left pending would have written
    // its warning.
    sim.queue.advance(2);
    EXPECT_EQ(timeoutLines(), 0u);
    EXPECT_EQ(countLines("WARN", "stale"), 0u);
}

TEST_F(StateCommit, SaveOutlastingASecondClosesTheEditorAtTheTimeoutAndItsOutcomeIsStale) {
    openColumns();
    const auto edited = dragFirstZone(200);
    // Read after the drag, since a frame edit renews the token. The stale line must name the token
    // the save started with.
    const platform::Uuid token = edit().refreshToken;
    orchestration.transactionSeconds = 2.5;
    manager().exitEditing(true);
    // 0.99 s and then 1.01 s lie on either side of the time-out, while the transaction runs on
    // until 2.5 s.
    sim.queue.advance(0.99);
    EXPECT_TRUE(manager().isEditing());
    sim.queue.advance(0.02);
    EXPECT_EQ(manager().state().kind(), Case::idle);
    EXPECT_EQ(countLines("WARN",
                         "Fermeture éditeur avant la fin de la transaction de sauvegarde "
                         "screen=Built-in Display"),
              1u);
    // The clock reaches 3.01 s, so the transaction has ended and its callback finds no editing
    // session.
    sim.queue.advance(2);
    std::string lower = token.uuidString();
    // The log writes the token in lower case. The cast to unsigned char is needed because
    // `std::tolower` is undefined for negative values other than EOF.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(countLines("WARN",
                         "stale editing transaction callback ignored operation=persistEditingLayout "
                         "screen=Built-in Display expectedRefreshToken=" +
                             lower + " state=idle"),
              1u);
    EXPECT_EQ(zones(), edited) << "a stale outcome is not undone";
}

TEST_F(StateCommit, SaveFailingKeepsTheEditorOpenRecoversAndNeverTimesOut) {
    openColumns();
    dragFirstZone(200);
    // The failure comes at 0.3 s, before the time-out. Running on to 3 s shows that the failure
    // also drops the pending close, which would otherwise shut the editor at 1 s.
    orchestration.transactionSeconds = 0.3;
    orchestration.failure = "move refused";
    manager().exitEditing(true);
    sim.queue.advance(3);

    ASSERT_TRUE(manager().isEditing());
    EXPECT_EQ(
        countLines("ERROR",
                   "Transaction persistEditingLayout failed screen=Built-in Display error=move refused"),
        1u);
    EXPECT_EQ(timeoutLines(), 0u);
    EXPECT_EQ(edit().zones, zones()) << "the editor shows what the engine holds after the rollback";
    // The first call is the save's own transaction. The other two are the recovery, in the same
    // order as after a failed split: reconcile first, then put the windows back by their stored
    // assignments.
    EXPECT_EQ(orchestration.calls, (std::vector<std::string>{"executeResizeZonesTransaction",
                                                             "reconcileState", "applyStoredAssignments"}));
}

TEST_F(StateCommit, LayoutCommitWithoutClosingReloadsTheSessionAndKeepsSelectionAndHover) {
    openColumns();
    const auto z = edit().zones;
    // Selection and hover are put on different zones, so a reload that mixed them up or dropped
    // one would show.
    manager().selectZone(z[1].id, false);
    manager().setEditingHoveredZoneID(z[0].id);
    const auto edited = dragFirstZone(150);
    // Taken after the drag, so the new token seen at the end comes from the reload and not from
    // the frame edit.
    const platform::Uuid token = edit().refreshToken;
    manager().persistEditingLayout();
    sim.settle();

    ASSERT_TRUE(manager().isEditing());
    EXPECT_EQ(zones(), edited);
    EXPECT_EQ(edit().zones, edited);
    EXPECT_EQ(edit().selectedZoneIDs, std::set<std::string>{z[1].id});
    EXPECT_EQ(edit().hoveredZoneID, z[0].id);
    EXPECT_NE(edit().refreshToken, token);
}

TEST_F(StateCommit, ANewerLayoutCommitCancelsTheOneStillRunning) {
    openColumns();
    // The first commit runs from 0 to 0.5 s, the second from 0.1 to 0.6 s. The check at 0.55 s
    // falls between the two ends, and the one at 0.75 s after both.
    orchestration.transactionSeconds = 0.5;
    dragFirstZone(100);
    manager().persistEditingLayout();
    sim.queue.advance(0.1);
    // The second drag narrows the zone further, so the two commits carry different zones and the
    // stored layout tells which one won.
    const auto second = dragFirstZone(100);
    manager().exitEditing(true);
    sim.queue.advance(0.45);  // the first one ends, cancelled
    EXPECT_TRUE(manager().isEditing()) << "the cancelled commit neither closes nor reloads the editor";
    sim.queue.advance(0.2);
    EXPECT_EQ(manager().state().kind(), Case::idle);
    EXPECT_EQ(zones(), second);
    // A cancelled commit is not a failure: it logs no error.
    EXPECT_EQ(countLines("ERROR", "Transaction persistEditingLayout failed"), 0u);
    EXPECT_EQ(timeoutLines(), 0u);
}

TEST_F(StateCommit, ResizeCommitStoresTheZonesAndIsStaleOnceTheUserMovedOn) {
    openColumns();
    const auto before = edit().zones;
    const auto after = dragFirstZone(100);
    // The commit takes the zones from before the drag as well as those after it, so `before` is
    // copied while the session still holds them.
    manager().commitEditingZones(before, after);
    sim.settle();
    EXPECT_EQ(zones(), after);
    EXPECT_EQ(edit().zones, after);

    orchestration.transactionSeconds = 0.5;
    const platform::Uuid token = edit().refreshToken;
    const auto third = dragFirstZone(50);
    manager().commitEditingZones(after, third);
    sim.queue.advance(0.1);
    // This edit at 0.1 s renews the token while the commit runs until 0.5 s, which makes its
    // outcome stale.
    dragFirstZone(10);  // the user keeps going
    // Snapshot after the last drag. The stale outcome must change neither these zones nor this
    // token.
    const auto session = edit();
    sim.queue.advance(0.5);
    // Exactly one line for both commits, so the first one, which met an unchanged session, was not
    // stale.
    EXPECT_EQ(countLines("WARN", "operation=resizeZones"), 1u);
    EXPECT_EQ(edit().zones, session.zones);
    EXPECT_EQ(edit().refreshToken, session.refreshToken);
    (void)token;
}

TEST_F(StateCommit, CancelDropsAPendingSaveAndAgainWhileIdleWritesNothing) {
    openColumns();
    orchestration.transactionSeconds = 3;
    // The queue does not move between this call and the cancel. That the list of calls stays empty
    // shows that the save is started from the queue and not inside `exitEditing`.
    manager().exitEditing(true);
    manager().cancelEditing("escape");
    manager().cancelEditing("escape");
    EXPECT_EQ(countLines("INFO", "Editing cancelled reason=escape"), 1u);
    sim.queue.advance(5);
    EXPECT_EQ(timeoutLines(), 0u);
    EXPECT_TRUE(orchestration.calls.empty()) << "the save task was cancelled before it started";
}

TEST_F(StateCommit, CancelDuringASplitClosesAtOnceAndTheSplitEndsStale) {
    openColumns();
    orchestration.transactionSeconds = 0.5;
    manager().splitZone(edit().zones[0].id, LayoutEngine::SplitDirection::horizontal);
    // Lets the split start before the cancel. It ends at 0.5 s and the clock stops at 0.6 s, by
    // which time the editor is closed.
    sim.queue.advance(0.1);
    manager().cancelEditing("hud-button");
    EXPECT_EQ(manager().state().kind(), Case::idle);
    EXPECT_EQ(countLines("INFO", "Editing cancelled reason=hud-button"), 1u);
    sim.queue.advance(0.5);
    EXPECT_EQ(countLines("WARN", "operation=split screen=Built-in Display"), 1u);
    // Two columns with one of them split make three zones. Cancelling the editor drops the result
    // for the session but does not undo the stored layout.
    EXPECT_EQ(zones().size(), 3u) << "the split itself went through";
}

// ---- Displays ----

TEST_F(StateCommit, DisplayChangeKeepingTheEditedScreenRebuildsTheSessionWithANewToken) {
    LayoutEngine::shared().save(LayoutEngine::zones(LayoutEngine::LayoutPreset::grid2x2, screen()), screen());
    openEditor();
    // The first additive click sets the anchor, so the anchor is the zone that survives, while the
    // hovered zone is one that disappears.
    manager().selectZone("preset-top-left", true);
    manager().selectZone("preset-top-right", true);
    manager().setEditingHoveredZoneID("preset-top-right");
    const platform::Uuid token = edit().refreshToken;
    // Only the top-left zone's id survives in the layout loaded now.
    auto next = LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, screen());
    next[0].id = "preset-top-left";
    LayoutEngine::shared().save(next, screen());
    // The screen list is unchanged, so the session is rebuilt from the stored layout. Ids missing
    // from it fall out of the selection and the hover; the anchor stays because its zone is still
    // there.
    manager().handleScreenConfigurationChanged(sim.desktop.screens());

    ASSERT_TRUE(manager().isEditing());
    EXPECT_EQ(edit().zones, next);
    EXPECT_EQ(edit().selectedZoneIDs, std::set<std::string>{"preset-top-left"});
    EXPECT_FALSE(edit().hoveredZoneID);
    EXPECT_EQ(edit().anchorZoneID, "preset-top-left");
    EXPECT_NE(edit().refreshToken, token);
}

TEST_F(StateCommit, DisplayChangeRemovingTheEditedScreenCancelsTheEditor) {
    openColumns();
    orchestration.transactionSeconds = 3;
    // Leaves a save pending, with its time-out due at 1 s, so the test can show that losing the
    // screen drops that too.
    manager().exitEditing(true);
    // The second display is added before the first goes, so the list handed over is not empty and
    // only lacks the edited screen.
    sim.addScreen(Rect(1440, 0, 1280, 800), 0, "Side");
    sim.desktop.removeScreen(screenId);
    manager().handleScreenConfigurationChanged(sim.desktop.screens());
    sim.settle();

    EXPECT_EQ(manager().state().kind(), Case::idle);
    EXPECT_EQ(countLines("WARN", "editing session screen disappeared, returning to idle"), 1u);
    EXPECT_EQ(countLines("INFO", "Editing cancelled reason=screen-disappeared"), 1u);
    ASSERT_EQ(incidents.size(), 1u);
    EXPECT_EQ(incidents[0].summary, "editing session screen disappeared");
    sim.queue.advance(5);
    EXPECT_EQ(timeoutLines(), 0u) << "the cancel dropped the pending close";
}

}  // namespace
