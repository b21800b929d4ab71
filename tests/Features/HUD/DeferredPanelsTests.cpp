// The HUD panels made on first use: nothing is made while nothing is shown, and once made the panel
// behaves as the one it stands for, its reports reaching the owner's callbacks.
#include <gtest/gtest.h>

#include "Features/HUD/DeferredSnapAssistPanel.hpp"
#include "Features/HUD/DeferredSnapHUDPanel.hpp"
#include "Features/HUD/HeadlessSnapHUDPanel.hpp"

namespace deferred_panels_tests {

using namespace quenvale;
using platform::Point;
using platform::Rect;
using Zone = LayoutEngine::Zone;

// The columns end at x = 700 and start again at x = 710, which leaves a gap of 10. The point x =
// 705 used by the tests is its middle and so lies on the shared edge.
HUDRenderModel twoColumns(HUDRenderModel::PresentationMode mode) {
    HUDRenderModel model;
    model.screen.screenNumber = 1;
    model.screen.frame = Rect(0, 0, 1440, 900);
    model.screen.visibleFrame = Rect(0, 0, 1440, 875);
    model.presentationMode = mode;
    for (const Zone& zone :
         {Zone{"left", "", Rect(0, 0, 700, 875)}, Zone{"right", "", Rect(710, 0, 730, 875)}})
        model.zoneItems.push_back({zone, ZoneViewState::passiveContext});
    return model;
}

// Counts how many panels its factories make, which is how the tests see both that nothing is made
// early and that nothing is made twice. The factories capture this object, so it is declared
// before the panel that keeps one.
struct CountingFactory {
    int made = 0;
    DeferredSnapHUDPanel::Factory hud() {
        return [this] {
            ++made;
            return std::make_unique<HeadlessSnapHUDPanel>();
        };
    }
    DeferredSnapAssistPanel::Factory assist() {
        return [this] {
            ++made;
            return std::make_unique<HeadlessSnapAssistPanel>();
        };
    }
};

TEST(DeferredSnapHUDPanel, QueriesAndHidingBeforeAnyShowMakeNothing) {
    CountingFactory factory;
    DeferredSnapHUDPanel panel(factory.hud());
    panel.withdraw();
    // The token was not issued by this panel. Ending it must be harmless and must not count as a
    // first use.
    panel.endTransient(1);
    EXPECT_FALSE(panel.isPresentingEditing());
    EXPECT_FALSE(panel.isToolbarHit({20, 20}));
    EXPECT_FALSE(panel.updateSharedResizeHover({705, 400}));
    EXPECT_FALSE(panel.beginSharedResize({705, 400}));
    EXPECT_FALSE(panel.performSharedResize({720, 400}));
    EXPECT_FALSE(panel.endSharedResize());
    EXPECT_FALSE(panel.isSharedResizeActive());
    EXPECT_EQ(factory.made, 0);
    EXPECT_EQ(panel.made(), nullptr);
}

TEST(DeferredSnapHUDPanel, TheFirstShowMakesThePanelOnceAndItsEdgeDragReachesTheOwnersCallbacks) {
    CountingFactory factory;
    DeferredSnapHUDPanel panel(factory.hud());
    int steps = 0;
    // Set while no panel exists yet, so it has to be carried over to the one made by the first
    // show.
    panel.callbacks.onSharedResize = [&](const std::vector<Zone>&) { ++steps; };
    panel.present(twoColumns(HUDRenderModel::PresentationMode::editing));
    ASSERT_NE(panel.made(), nullptr);
    EXPECT_TRUE(panel.isPresentingEditing());
    EXPECT_TRUE(panel.made()->isPresentingEditing());

    // Set after the panel was made, still reached.
    std::vector<Zone> committed;
    panel.callbacks.onSharedResizeCommit = [&](const std::vector<Zone>&, const std::vector<Zone>& after) {
        committed = after;
    };
    // The point is the middle of the gap between the columns; the drag then moves it 100 to the
    // right, from 705 to 805.
    ASSERT_TRUE(panel.beginSharedResize({705, 400}));
    EXPECT_TRUE(panel.isSharedResizeActive());
    ASSERT_TRUE(panel.performSharedResize({805, 400}));
    ASSERT_TRUE(panel.endSharedResize());
    // One performed move gives one report. Ending the gesture goes to the commit callback and adds
    // no further step.
    EXPECT_EQ(steps, 1);
    ASSERT_EQ(committed.size(), 2u);
    EXPECT_GT(committed[0].rect.width(), 700);

    // A second model in another mode goes to the panel already made, so the count stays at one.
    panel.present(twoColumns(HUDRenderModel::PresentationMode::drag));
    EXPECT_FALSE(panel.isPresentingEditing());
    EXPECT_EQ(factory.made, 1);
}

TEST(DeferredSnapHUDPanel, ATransientOverTheOwnersModelGivesItBackWhenItEnds) {
    CountingFactory factory;
    DeferredSnapHUDPanel panel(factory.hud());
    // The returned token names this transient, so that ending it later can be told from ending
    // whatever has taken its place.
    const uint64_t toast = panel.presentTransient(twoColumns(HUDRenderModel::PresentationMode::drag));
    panel.present(twoColumns(HUDRenderModel::PresentationMode::editing));
    panel.endTransient(toast);  // already replaced by the owner's model: left as it is
    EXPECT_TRUE(panel.made()->isPresentingEditing());
    EXPECT_EQ(factory.made, 1);
}

TEST(DeferredSnapAssistPanel, IsMadeByItsFirstPresentationAndThenAnswersAsThePanel) {
    CountingFactory factory;
    DeferredSnapAssistPanel panel(factory.assist());
    panel.hide();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.made(), nullptr);

    int closed = 0;
    // One default slot, no message and no selection callbacks: the close callback is the one this
    // test follows through to the panel.
    panel.present({SnapAssistPanel::Slot{}}, std::nullopt, platform::Screen{}, nullptr, nullptr,
                  [&] { ++closed; });
    ASSERT_NE(panel.made(), nullptr);
    EXPECT_TRUE(panel.isVisible());
    const auto& shown = dynamic_cast<HeadlessSnapAssistPanel&>(*panel.made()).lastPresentation();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->slots.size(), 1u);
    shown->onClose();
    EXPECT_EQ(closed, 1);
    // Hiding keeps the panel that was made, so the factory count below is still one.
    panel.hide();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(factory.made, 1);
}

}  // namespace deferred_panels_tests
