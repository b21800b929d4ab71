// The state machine over the real orchestrator on the simulated desktop: the grid editor's transactions
// store zones and move the windows in them.
#include <gtest/gtest.h>

#include "Core/State/StateManagerFixture.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;

namespace {

// Runs the state machine on the real orchestrator instead of the script, so edits pass through
// real planning, storage and window moves. A test typically stores a layout, opens the editor with
// enterEditing, requests a change, and calls sim.settle() to let the queued work finish before it
// compares the editor's session with the zones in LayoutEngine. Where a test needs a pass over the
// screen, a placement or a snap of its own, it calls transactionOrchestrator directly.
class StateOverOrchestrator : public StateManagerTest {
  protected:
    // Leaves Dependencies::orchestration unset, which gives the manager its own orchestrator. Use
    // the returned pointer and not manager(), edit() or openEditor(): those would build a second
    // manager on the script.
    std::shared_ptr<StateManager> make() {
        StateManager::Dependencies d;
        d.activateApplication = [] {};
        return StateManager::create(std::move(d));
    }
};

TEST_F(StateOverOrchestrator, EditorSplitStoresTheHalvesAndSelectsThem) {
    auto m = make();
    ASSERT_TRUE(m->transactionOrchestrator);
    LayoutEngine::shared().save(LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, screen()),
                                screen());
    m->enterEditing(screen());
    // Copied as a string because the split replaces the zone list it comes from.
    const std::string left = m->editSession()->zones[0].id;
    m->splitZone(left, LayoutEngine::SplitDirection::horizontal);
    sim.settle();

    ASSERT_TRUE(m->isEditing());
    EXPECT_EQ(m->editSession()->zones, zones());
    // The halves are named after the zone that was split, with "-top" and "-bottom" added, and
    // both end up selected.
    EXPECT_EQ(m->editSession()->selectedZoneIDs, (std::set<std::string>{left + "-top", left + "-bottom"}));
}

// A screen's default columns take their preset's ids at the next pass over the screen, and a split starts
// with one: the zone the editor showed is split under the id it has now.
TEST_F(StateOverOrchestrator, TheFirstSplitOnAFreshScreenFindsItsZone) {
    auto m = make();
    auto& o = *m->transactionOrchestrator;
    sim.addWindow(sim.addApp("Editor"), Rect(100, 100, 400, 300));
    sim.settle();
    o.bootstrapState(screen());
    // Confirms the starting point: after the bootstrap the engine still holds the default columns
    // under their first ids. If the renaming had already happened, the split below would not test
    // it.
    ASSERT_EQ(zones(), LayoutEngine::defaultZonesForScreen(screen()));

    m->enterEditing(screen());
    ASSERT_EQ(m->editSession()->zones[0].id, "zone-left");
    // Passes the id the editor shows, although the transaction will find the column under its
    // preset id; hence the expected halves "preset-left-top" and "preset-left-bottom", not
    // "zone-left-top".
    m->splitZone("zone-left", LayoutEngine::SplitDirection::horizontal);
    sim.settle();

    EXPECT_EQ(countLines("ERROR", "Transaction split failed"), 0u);
    ASSERT_TRUE(m->isEditing());
    EXPECT_EQ(m->editSession()->selectedZoneIDs,
              (std::set<std::string>{"preset-left-top", "preset-left-bottom"}));
    EXPECT_EQ(m->editSession()->zones, zones());
}

// A pass while the editor is open (the focus change that opening it brings) renames the columns it shows:
// joining two of them still joins those two.
TEST_F(StateOverOrchestrator, AJoinAfterTheShownColumnsTookTheirPresetIdsJoinsThem) {
    auto m = make();
    auto& o = *m->transactionOrchestrator;
    sim.addWindow(sim.addApp("Editor"), Rect(100, 100, 400, 300));
    sim.settle();
    o.bootstrapState(screen());
    m->enterEditing(screen());
    ASSERT_EQ(m->editSession()->zones, LayoutEngine::defaultZonesForScreen(screen()));
    o.reconcileState(screen());
    // The engine now has the preset ids, while the selection below still uses the ones the editor
    // was opened with.
    ASSERT_EQ(zones(), LayoutEngine::zones(LayoutEngine::LayoutPreset::threeColumns, screen()));

    m->selectZone("zone-left", false);
    // True adds to the selection, where false on the line before starts a new one; the join needs
    // both columns selected.
    m->selectZone("zone-center", true);
    m->mergeSelectedZones();
    sim.settle();

    EXPECT_EQ(countLines("ERROR", "Transaction merge failed"), 0u);
    ASSERT_TRUE(m->isEditing());
    EXPECT_EQ(m->editSession()->zones, zones());
    ASSERT_EQ(zones().size(), 2u) << "two columns joined into one";
    // The joined zone must cover exactly the first and second columns. Checking the count alone
    // would also accept a join of the second and third.
    EXPECT_EQ(zones()[0].rect,
              LayoutEngine::zones(LayoutEngine::LayoutPreset::threeColumns, screen())[0].rect.unionWith(
                  LayoutEngine::zones(LayoutEngine::LayoutPreset::threeColumns, screen())[1].rect));
    EXPECT_EQ(m->editSession()->selectedZoneIDs, std::set<std::string>{"preset-left"}) << "the joined zone";
}

TEST_F(StateOverOrchestrator, SaveStoresTheEditedLayoutAndClosesTheEditor) {
    auto m = make();
    LayoutEngine::shared().save(LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, screen()),
                                screen());
    m->enterEditing(screen());
    const auto first = m->editSession()->zones[0];
    // Moves only the right edge, 200 points to the left; origin and height stay, so the edit is a
    // plain narrowing of the first column.
    m->updateEditedZoneFrame(
        Rect(first.rect.minX(), first.rect.minY(), first.rect.width() - 200, first.rect.height()), first.id);
    // Copied before closing, because the session is gone once the state is idle.
    const auto edited = m->editSession()->zones;
    m->exitEditing(true);
    sim.settle();

    EXPECT_EQ(m->state().kind(), Case::idle);
    EXPECT_EQ(zones(), edited);
    // Two more virtual seconds give a late warning about closing the editor time to be logged
    // before the count is checked.
    sim.queue.advance(2);
    EXPECT_EQ(countLines("WARN", "Fermeture éditeur"), 0u);
}

TEST_F(StateOverOrchestrator, AFailedPresetLeavesNoManualModeAndDoesNotFreezeAutomaticTiling) {
    auto m = make();
    auto& o = *m->transactionOrchestrator;
    LayoutEngine::shared().save(LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, screen()),
                                screen());
    // A window holding a zone that refuses every move: the preset cannot put it anywhere and rolls back.
    const WindowId stubborn = sim.addWindow(sim.addApp("Editor"), Rect(100, 100, 500, 500));
    sim.settle();
    SimDesktop::WindowFaults faults;
    faults.positionWriteError = platform::AXError::cannotComplete;
    faults.sizeWriteError = platform::AXError::cannotComplete;
    // Set after the desktop has settled, so the window is first seen as an ordinary one and
    // refuses only the moves that follow.
    sim.desktop.setFaults(stubborn, faults);
    const ScreenID id = o.screenID(screen());
    // Recorded by hand, without a snap, since the window would refuse that as well. The record
    // makes it the occupant of the left column, so the preset has to move it.
    o.placements().place({WindowID::resolve(sim.desktop.element(stubborn)), id, "preset-left"},
                         WindowPlacementRecord::Placer::program);
    // Baseline for the checks at the end: a freeze found there can only come from the failed
    // preset.
    ASSERT_FALSE(LayoutStorage::isAutoTilingFrozen());

    m->applyPreset(LayoutEngine::LayoutPreset::threeColumns, screen(), false);
    sim.settle();

    ASSERT_EQ(countLines("ERROR", "Transaction applyPreset failed"), 1u);
    // Choosing a preset by hand is recorded as session state for the screen; after the rollback
    // none may remain, or automatic tiling would stay off for a layout that was never applied.
    EXPECT_FALSE(o.screenSessionStore().sessionState(id));
    EXPECT_FALSE(LayoutStorage::isAutoTilingFrozen());
    EXPECT_FALSE(sim.defaults.boolValue(LayoutStorage::autoLayoutFrozenDefaultsKey));
}

TEST_F(StateOverOrchestrator, CancellingTheEditorStopsItsOwnWindowMovesAndNoOther) {
    auto m = make();
    auto& o = *m->transactionOrchestrator;
    sim.addScreen(Rect(1440, 0, 1440, 900), 0, "Side");
    const platform::Screen side = sim.desktop.screens()[1];
    const auto before = LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, screen());
    LayoutEngine::shared().save(before, screen());
    // Both windows belong to the same app, so stopping moves by process would also halt the snap
    // on the other screen and fail the test.
    const int32_t pid = sim.addApp("Editor");
    const WindowId edited = sim.addWindow(pid, Rect(0, 0, 300, 300));
    const WindowId snapped = sim.addWindow(pid, Rect(1600, 100, 300, 300));
    sim.settle();
    // An instant snap puts the window in the left column before the edit, so narrowing that column
    // gives the editor a window to move.
    ASSERT_TRUE(o.snapWindow(sim.desktop.element(edited), before[0], screen(),
                             WindowManager::SnapAnimationStyle::instant));

    // A keyboard snap under way on the other screen, then an edge drag of the editor that moves the
    // window of the zone it narrows.
    const auto sideZone = LayoutEngine::shared().zones(side).front();
    ASSERT_TRUE(o.snapWindow(sim.desktop.element(snapped), sideZone, side,
                             WindowManager::SnapAnimationStyle::premium));
    const Rect snapTarget = LayoutEngine::shared().snappedWindowRect(sideZone, std::nullopt, side).integral();
    m->enterEditing(screen());
    auto after = before;
    // Narrows the first column by 300 and leaves the second as it was, so only the first zone's
    // window has a new target.
    after[0].rect = Rect(before[0].rect.minX(), before[0].rect.minY(), before[0].rect.width() - 300,
                         before[0].rect.height());
    const Rect editedStart = sim.desktop.screenFrame(edited);
    m->commitEditingZones(before, after);
    sim.settle();
    // A short step into the animations. The three assertions below prove that both windows are
    // still short of their targets; otherwise cancelling would have nothing left to stop.
    sim.queue.advance(0.02);
    const Rect editTarget = LayoutEngine::shared().snappedWindowRect(after[0], after, screen()).integral();
    ASSERT_NE(sim.desktop.screenFrame(edited), editedStart) << "the editor's move is under way";
    ASSERT_NE(sim.desktop.screenFrame(edited), editTarget);
    ASSERT_NE(sim.desktop.screenFrame(snapped), snapTarget);

    // False discards the edit, which must end the move the editor started.
    m->exitEditing(false);
    // Long enough for the untouched snap to reach its target; the edited window would arrive in
    // this time too if its move had not been stopped.
    sim.queue.advance(2);
    EXPECT_EQ(sim.desktop.screenFrame(snapped), snapTarget);
    EXPECT_NE(sim.desktop.screenFrame(edited), editTarget) << "the editor's own move stopped";
}

}  // namespace
