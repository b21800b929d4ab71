// The automatic-layout toast: what it shows, in which language, and when it hides itself.
#include <gtest/gtest.h>

#include "Features/HUD/AutoLayoutToastPresenter.hpp"
#include "Features/HUD/HeadlessSnapHUDPanel.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Support/SimPlatform.hpp"

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;
using Mode = HUDRenderModel::PresentationMode;

namespace {

// Runs the presenter against a headless panel and a virtual clock. The target screen and the zones
// reach it through callbacks that read the fixture's members at each call, so a test can change
// either after the presenter is made.
class AutoLayoutToastTest : public ::testing::Test {
  protected:
    AutoLayoutToastTest() {
        sim.addScreen();
        AutoLayoutToastPresenter::Dependencies d;
        d.panel = panel;
        d.languageStore = &language;
        // Ignores the pointer callback it is given; the test alone decides the target, and an
        // empty one stands for no screen.
        d.commandTargetScreen = [this](const std::function<platform::Point()>&) { return target; };
        d.zones = [this](const platform::Screen&) { return zones; };
        presenter = AutoLayoutToastPresenter::create(std::move(d));
        // Can be set after creation because the callback above reads the member when a toast is
        // asked for.
        target = sim.desktop.screens().front();
    }

    HUDRenderModel editorModel() const {
        HUDRenderModel model;
        model.screen = sim.desktop.screens().front();
        model.presentationMode = Mode::editing;
        return model;
    }

    SimPlatform sim;
    AppLanguageStore language{sim.defaults};
    std::shared_ptr<HeadlessSnapHUDPanel> panel = std::make_shared<HeadlessSnapHUDPanel>();
    std::optional<platform::Screen> target;
    std::vector<LayoutEngine::Zone> zones{{"a", "A", Rect(0, 0, 720, 875)},
                                          {"b", "B", Rect(720, 0, 720, 875)}};
    std::shared_ptr<AutoLayoutToastPresenter> presenter;
};

TEST_F(AutoLayoutToastTest, ShowsEveryZonePassiveWithTheLineOfTheStateAndLanguage) {
    struct Case {
        bool enabled;
        AppLanguage language;
        const char* text;
    };
    const Case cases[] = {{true, AppLanguage::french, "Disposition automatique activée"},
                          {false, AppLanguage::french, "Disposition automatique désactivée"},
                          {true, AppLanguage::english, "Automatic layout on"},
                          {false, AppLanguage::english, "Automatic layout off"}};
    // No virtual time passes between the rounds, so from the second on each toast replaces one
    // that is still showing, and must bring both the new state and the new language.
    for (const auto& c : cases) {
        language.setLanguage(c.language);
        presenter->present(c.enabled);
        ASSERT_TRUE(panel->core().isVisible());
        const auto& model = panel->core().renderModel(Mode::drag);
        ASSERT_TRUE(model.has_value());
        EXPECT_EQ(model->screen, *target);
        ASSERT_EQ(model->zoneItems.size(), zones.size());
        for (size_t i = 0; i < zones.size(); ++i) {
            // The order matters too: items must follow the order in which the zones were supplied.
            EXPECT_EQ(model->zoneItems[i].zone, zones[i]);
            EXPECT_EQ(model->zoneItems[i].viewState, ZoneViewState::passiveContext);
        }
        EXPECT_EQ(panel->core().instructionText(), c.text);
    }
}

TEST_F(AutoLayoutToastTest, HidesTwoSecondsAfterTheLatestToggle) {
    presenter->present(true);
    sim.queue.advance(1);
    presenter->present(false);
    // The second toggle at 1 s moves the end from 2 s to 3 s. At 2.5 s the first toggle's deadline
    // has passed without hiding the panel, and at 3.1 s the second's has.
    sim.queue.advance(1.5);  // 2.5 s after the first toggle
    EXPECT_TRUE(panel->core().isVisible());
    sim.queue.advance(0.6);
    EXPECT_FALSE(panel->core().isVisible());
    // The gate moves on by one for each toast started, which lets an expiry tell whether its toast
    // is still the latest.
    EXPECT_EQ(presenter->gate().current, 2);
}

TEST_F(AutoLayoutToastTest, TheToastGoesOnlyWhileThePanelStillShowsIt) {
    HUDRenderModel dragHUD;
    dragHUD.screen = *target;
    dragHUD.zoneItems.push_back({zones[1], ZoneViewState::activeTarget});
    const std::pair<const char*, HUDRenderModel> shownMeanwhile[] = {{"a drag", dragHUD},
                                                                     {"the grid editor", editorModel()}};
    for (const auto& [name, model] : shownMeanwhile) {
        SCOPED_TRACE(name);
        // Clears what the previous round left on the panel, as a remaining editor model would keep
        // the toast from being shown at all.
        panel->withdraw();
        presenter->present(true);
        sim.queue.advance(1);
        panel->present(model);  // the HUD controller's own show
        // Brings the clock to 2.1 s, past the toast's end at 2 s, so its expiry has had its chance
        // to hide the model that replaced it.
        sim.queue.advance(1.1);
        EXPECT_TRUE(panel->core().isVisible());
        EXPECT_EQ(panel->core().presentationMode(), model.presentationMode);
    }
}

TEST_F(AutoLayoutToastTest, NothingIsShownOverTheEditorNorAfterItUntilADragModelWasShown) {
    panel->show(editorModel());
    presenter->present(true);
    EXPECT_EQ(panel->core().presentationMode(), Mode::editing);
    // The refused toast must not leave a drag model behind either, or it could turn up once the
    // editor closes.
    EXPECT_FALSE(panel->core().renderModel(Mode::drag).has_value());

    panel->hide();
    presenter->present(true);
    EXPECT_FALSE(panel->core().isVisible());
    // Longer than a toast lasts, so a late show or hide would have happened by now.
    sim.queue.advance(3);
    EXPECT_EQ(presenter->gate().current, 0);  // no toast was started

    // Keeps the default presentation mode, which is the drag model the presenter waits for after
    // an editor was shown.
    HUDRenderModel message;
    message.screen = *target;
    panel->show(message);
    presenter->present(false);
    // No language was chosen, so this also relies on French being the store's default.
    EXPECT_EQ(panel->core().instructionText(), "Disposition automatique désactivée");
}

TEST_F(AutoLayoutToastTest, WithoutAScreenNothingHappensAndWithoutZonesTheLineStands) {
    target.reset();
    presenter->present(true);
    EXPECT_FALSE(panel->core().isVisible());

    target = sim.desktop.screens().front();
    // An empty zone list is no reason to stay silent, unlike a missing screen: the model has no
    // items but the text is still shown.
    zones.clear();
    presenter->present(true);
    ASSERT_TRUE(panel->core().isVisible());
    EXPECT_TRUE(panel->core().renderModel(Mode::drag)->zoneItems.empty());
    EXPECT_EQ(panel->core().instructionText(), "Disposition automatique activée");
}

TEST_F(AutoLayoutToastTest, AGoneToastLeavesThePanelAlone) {
    presenter->present(true);
    // Drops the fixture's reference while the hide is still pending. The expiry then finds no
    // presenter and must do nothing, so the panel stays up past the two seconds.
    presenter.reset();
    sim.queue.advance(3);
    EXPECT_TRUE(panel->core().isVisible());
}

}  // namespace

namespace {

TEST(AutoLayoutToastShared, ShowsTheTargetScreensStoredZonesOnTheSharedPanel) {
    SimPlatform sim;
    sim.desktop.setSpaceServiceAvailable(false);
    sim.addScreen();
    const auto screen = sim.desktop.screens().front();
    const auto stored = LayoutEngine::shared().zones(screen);
    AutoLayoutToastPresenter::shared()->present(true);
    // The shared panel is known by its interface, while the core that the checks read belongs to
    // the headless kind.
    auto panel = std::dynamic_pointer_cast<HeadlessSnapHUDPanel>(SnapHUDPanel::shared());
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->core().isVisible());
    const auto& model = *panel->core().renderModel(Mode::drag);
    EXPECT_EQ(model.screen, screen);
    ASSERT_EQ(model.zoneItems.size(), stored.size());
    for (size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(model.zoneItems[i].zone, stored[i]);
    // Advances by exactly the display time, so a hide due at that instant has to run within this
    // call.
    sim.queue.advance(AutoLayoutToastPresenter::displaySeconds);
    EXPECT_FALSE(panel->core().isVisible());
}

}  // namespace
