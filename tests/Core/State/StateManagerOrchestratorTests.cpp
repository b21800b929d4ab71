// The state machine over the real orchestrator on the simulated desktop: the grid editor's transactions
// store zones and move the windows in them.
#include <gtest/gtest.h>

#include "Core/State/StateManagerFixture.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;

namespace {

class StateOverOrchestrator : public StateManagerTest {
  protected:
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
    const std::string left = m->editSession()->zones[0].id;
    m->splitZone(left, LayoutEngine::SplitDirection::horizontal);
    sim.settle();

    ASSERT_TRUE(m->isEditing());
    EXPECT_EQ(m->editSession()->zones, zones());
    EXPECT_EQ(m->editSession()->selectedZoneIDs, (std::set<std::string>{left + "-top", left + "-bottom"}));
}

TEST_F(StateOverOrchestrator, SaveStoresTheEditedLayoutAndClosesTheEditor) {
    auto m = make();
    LayoutEngine::shared().save(LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, screen()),
                                screen());
    m->enterEditing(screen());
    const auto first = m->editSession()->zones[0];
    m->updateEditedZoneFrame(
        Rect(first.rect.minX(), first.rect.minY(), first.rect.width() - 200, first.rect.height()), first.id);
    const auto edited = m->editSession()->zones;
    m->exitEditing(true);
    sim.settle();

    EXPECT_EQ(m->state().kind(), Case::idle);
    EXPECT_EQ(zones(), edited);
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
    sim.desktop.setFaults(stubborn, faults);
    const ScreenID id = o.screenID(screen());
    o.assignmentStore.assign(WindowID::resolve(sim.desktop.element(stubborn)), "preset-left", id);
    ASSERT_FALSE(LayoutStorage::isAutoTilingFrozen());

    m->applyPreset(LayoutEngine::LayoutPreset::threeColumns, screen(), false);
    sim.settle();

    ASSERT_EQ(countLines("ERROR", "Transaction applyPreset failed"), 1u);
    EXPECT_FALSE(o.screenSessionStore.sessionState(id));
    EXPECT_FALSE(LayoutStorage::isAutoTilingFrozen());
    EXPECT_FALSE(sim.defaults.boolValue(LayoutStorage::autoLayoutFrozenDefaultsKey));
}

}  // namespace
