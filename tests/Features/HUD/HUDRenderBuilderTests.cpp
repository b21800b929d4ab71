// The snap HUD's models for every interaction state, drag style and interface language.
#include <gtest/gtest.h>

#include "Core/State/StateManager.hpp"
#include "Features/HUD/HUDRenderBuilder.hpp"
#include "Features/Shortcuts/ShortcutManager.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Support/SimPlatform.hpp"

using namespace quenvale;
using namespace quenvale::testing;
using Mode = HUDRenderModel::PresentationMode;
using Style = DragHUDPresentationStyle;
using platform::Rect;

namespace {

// Each test gets its own simulated platform with one screen, a language store, a shortcut manager
// and three zones. A test packs these into a session, wraps the session in a SnapState and checks
// the model that a builder makes from it.
class HUDRenderBuilderTest : public ::testing::Test {
  protected:
    // The body runs after the member initializers, so addScreen() has already filled the list.
    // Calling front() on an empty list would be undefined.
    HUDRenderBuilderTest() { screen = sim.desktop.screens().front(); }

    // The builder takes the language store by address, so a later setLanguage() reaches a builder
    // that already exists.
    HUDRenderBuilder builder() { return HUDRenderBuilder(shortcuts, &language); }

    // The hovered id is fixed at "b" while the presentation is passed in, so a test can present
    // another zone than the hovered one and see which of them the model follows.
    DragSession drag(std::optional<DragHUDPresentation> presentation, bool visible) const {
        DragSession session;
        session.screen = screen;
        session.zones = zones;
        session.hoveredZoneID = "b";
        session.hudPresentation = std::move(presentation);
        session.isHUDVisible = visible;
        return session;
    }
    EditSession edit(std::set<std::string> selected, std::optional<std::string> hovered) const {
        EditSession session;
        session.screen = screen;
        session.zones = zones;
        session.selectedZoneIDs = std::move(selected);
        session.hoveredZoneID = std::move(hovered);
        return session;
    }

    // Members are initialized in the order they are declared. The screen id, language store and
    // shortcut manager all use sim, so it has to stay first.
    SimPlatform sim;
    ScreenId screenId = sim.addScreen();
    platform::Screen screen;
    AppLanguageStore language{sim.defaults};
    std::shared_ptr<ShortcutManager> shortcuts = std::make_shared<ShortcutManager>(sim.defaults);
    // Three columns of 480 points stand side by side and cover 0 to 1440. The order matters,
    // because the editing test compares model items with zones by index.
    std::vector<LayoutEngine::Zone> zones{{"a", "A", Rect(0, 0, 480, 875)},
                                          {"b", "B", Rect(480, 0, 480, 875)},
                                          {"c", "C", Rect(960, 0, 480, 875)}};
};

TEST_F(HUDRenderBuilderTest, DragShowsOnlyThePresentedZoneInTheStyleStateWithItsLine) {
    // The suffix is the line without its leading modifier label, which the test reads from the
    // shortcut manager.
    struct Case {
        Style style;
        ZoneViewState viewState;
        AppLanguage language;
        const char* suffix;
    };
    const Case cases[] = {
        {Style::singleTarget, ZoneViewState::activeTarget, AppLanguage::french,
         " actif · deposer dans la cellule"},
        {Style::singleTarget, ZoneViewState::activeTarget, AppLanguage::english, " active · drop into cell"},
        {Style::splitPreview, ZoneViewState::splitPreview, AppLanguage::french,
         " actif · decouper la cellule"},
        {Style::splitPreview, ZoneViewState::splitPreview, AppLanguage::english, " active · split cell"},
        {Style::swapPreview, ZoneViewState::swapPreview, AppLanguage::french,
         " actif · echanger les fenetres"},
        {Style::swapPreview, ZoneViewState::swapPreview, AppLanguage::english, " active · swap windows"},
        {Style::mergePreview, ZoneViewState::mergePreview, AppLanguage::french,
         " actif · fusionner les cellules"},
        {Style::mergePreview, ZoneViewState::mergePreview, AppLanguage::english, " active · merge cells"},
    };
    // The label comes from the manager rather than from a literal, so the test does not depend on
    // how the modifier is spelled.
    const std::string label =
        shortcuts->dragModifierDisplayString(ShortcutManager::DragModifierRole::revealHUD);
    // With an empty label the comparison below would check the suffix alone.
    ASSERT_FALSE(label.empty());
    ASSERT_NE(label, "Aucun");  // the reveal role holds Option until the user changes it
    // This zone is not in the session's list. It spans the 960 points of "a" and "b", so a builder
    // that looked up the hovered "b" instead of using the presentation would fail.
    const LayoutEngine::Zone target{"merged", "AB", Rect(0, 0, 960, 875)};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.suffix));
        language.setLanguage(c.language);
        const auto model = builder().renderModel(
            SnapState::dragging(drag(DragHUDPresentation{c.style, target}, true)), false, 0);
        // This has to be fatal, since the lines below dereference the model. The same goes for the
        // size check before zoneItems[0].
        ASSERT_TRUE(model.has_value());
        EXPECT_EQ(model->screen, screen);
        EXPECT_EQ(model->presentationMode, Mode::drag);
        ASSERT_EQ(model->zoneItems.size(), 1u);
        EXPECT_EQ(model->zoneItems[0].zone, target);
        EXPECT_EQ(model->zoneItems[0].viewState, c.viewState);
        EXPECT_EQ(model->instructionText, label + c.suffix);
    }
}

// With a definition of 0 the label is "Aucun", and it stays "Aucun" in English. Only the text
// after it follows the language.
TEST_F(HUDRenderBuilderTest, RevealRoleWithoutModifierKeysReadsAucunInBothLanguages) {
    shortcuts->setDragModifier(ShortcutManager::DragModifierDefinition(0),
                               ShortcutManager::DragModifierRole::revealHUD);
    // One builder is kept for both languages, which is what shows that the language is read when
    // the line is built and not when the builder is made.
    const auto b = builder();
    language.setLanguage(AppLanguage::english);
    EXPECT_EQ(b.dragInstructionText(Style::singleTarget), "Aucun active · drop into cell");
    // A change of language reaches the next line built, without a new builder.
    language.setLanguage(AppLanguage::french);
    EXPECT_EQ(b.dragInstructionText(Style::singleTarget), "Aucun actif · deposer dans la cellule");
}

// Each call leaves out one of the two conditions and meets the other, so neither a hidden HUD with
// a presentation nor a visible HUD without one may yield a model.
TEST_F(HUDRenderBuilderTest, DragWithoutVisibleHUDOrPresentationHasNoModel) {
    const DragHUDPresentation presentation{Style::singleTarget, zones[1]};
    EXPECT_FALSE(builder().renderModel(SnapState::dragging(drag(presentation, false)), false, 0));
    EXPECT_FALSE(builder().renderModel(SnapState::dragging(drag(std::nullopt, true)), false, 0));
}

// The commit session carries a screen, zones and a hovered id, so the missing model comes from the
// kind of state and not from a lack of data.
TEST_F(HUDRenderBuilderTest, CommitAndIdleStatesHaveNoModel) {
    SnapCommitSession commit;
    commit.screen = screen;
    commit.zones = zones;
    commit.hoveredZoneID = "a";
    // The summary names the state in a failure message, since all three share one check.
    for (const auto& state : {SnapState::snapping(commit), SnapState::swapping(commit), SnapState::idle()}) {
        EXPECT_FALSE(builder().renderModel(state, false, 0)) << StateManager::stateSummary(state);
    }
}

TEST_F(HUDRenderBuilderTest, EditingDrawsEveryZoneInOrderAndHoverWinsOverSelection) {
    struct Case {
        // The expected states are listed in zone order: states[0] belongs to "a", states[1] to "b"
        // and states[2] to "c".
        std::set<std::string> selected;
        std::optional<std::string> hovered;
        std::vector<ZoneViewState> states;
    };
    using S = ZoneViewState;
    // In the third case "b" is both selected and hovered and must read activeTarget, while "a"
    // keeps selectedEditing.
    const Case cases[] = {
        {{}, std::nullopt, {S::passiveContext, S::passiveContext, S::passiveContext}},
        {{"a", "c"}, std::nullopt, {S::selectedEditing, S::passiveContext, S::selectedEditing}},
        {{"a", "b"}, "b", {S::selectedEditing, S::activeTarget, S::passiveContext}},
        {{"a"}, "c", {S::selectedEditing, S::passiveContext, S::activeTarget}},
        // A hovered id that matches no zone changes nothing.
        {{"b"}, "gone", {S::passiveContext, S::selectedEditing, S::passiveContext}},
    };
    for (const auto& c : cases) {
        const auto model = builder().renderModel(SnapState::editing(edit(c.selected, c.hovered)), true,
                                                 platform::modifiers::command);
        ASSERT_TRUE(model.has_value());
        EXPECT_EQ(model->presentationMode, Mode::editing);
        EXPECT_EQ(model->screen, screen);
        EXPECT_FALSE(model->instructionText.has_value());
        // The sizes must match before the loop, which indexes the model's items by the position in
        // zones.
        ASSERT_EQ(model->zoneItems.size(), zones.size());
        for (size_t i = 0; i < zones.size(); ++i) {
            EXPECT_EQ(model->zoneItems[i].zone, zones[i]);
            EXPECT_EQ(model->zoneItems[i].viewState, c.states[i]) << "zone " << zones[i].id;
        }
    }
}

// Editing without zones still gives a model, unlike a drag without a presentation, which gives
// none.
TEST_F(HUDRenderBuilderTest, EditingWithoutZonesIsAnEmptyEditingModel) {
    EditSession session = edit({}, std::nullopt);
    session.zones.clear();
    const auto model = builder().renderModel(SnapState::editing(session), false, 0);
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(model->presentationMode, Mode::editing);
    EXPECT_TRUE(model->zoneItems.empty());
}

}  // namespace
