// The snap HUD's zone view and overlay panel rendered offscreen: chrome per state, zone views kept or
// rebuilt, the toolbar's affordances and menu, and the edge drag, seen through object names and geometry.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include "Features/HUD/DeferredSnapAssistPanel.hpp"
#include "Features/HUD/DeferredSnapHUDPanel.hpp"
#include "Features/HUD/Views/HUDViews.hpp"
#include "Features/HUD/Views/QtSnapAssistPanel.hpp"
#include "Features/HUD/Views/QtSnapHUDPanel.hpp"
#include "Features/HUD/Views/SnapZoneView.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Support/SimPlatform.hpp"

using namespace quenvale;
using quenvale::hud_views::QtSnapHUDPanel;
using quenvale::hud_views::SnapHUDEditingToolbar;
using quenvale::hud_views::SnapZoneView;
using Chrome = SnapZoneView::ZoneChrome;
using Mode = HUDRenderModel::PresentationMode;

namespace {

// The offscreen platform's one screen is 800 by 800 at the origin.
platform::Screen offscreenScreen() {
    return platform::Screen{1, "Offscreen", {0, 0, 800, 800}, {0, 0, 800, 800}, 1};
}

// The id fills both leading strings of the zone, so a test can find the matching view under the
// same name. Rects are in screen coordinates with y growing upwards, unlike the widget geometry
// the tests compare against.
LayoutEngine::Zone zone(std::string id, platform::Rect rect) {
    return {id, id, rect};
}

// The item list starts empty and is filled in the order given, which later lets tests address
// zones by index, as in the edge drag. Passing no instruction leaves the optional unset, which is
// a different input from an empty string.
HUDRenderModel model(Mode mode, std::vector<std::pair<LayoutEngine::Zone, ZoneViewState>> zones,
                     std::optional<std::string> instruction = std::nullopt,
                     platform::Screen screen = offscreenScreen()) {
    HUDRenderModel m{screen, mode, {}, std::move(instruction)};
    for (auto& [z, state] : zones) m.zoneItems.push_back({z, state});
    return m;
}

// Two columns of the offscreen screen.
HUDRenderModel columns(Mode mode, double split = 400,
                       ZoneViewState leftState = ZoneViewState::passiveContext) {
    // The two rects share the edge at `split` and fill the 800 points of width together: a split
    // of 300 gives a left column from 0 to 300 and a right one from 300 with width 500. The ids
    // stay the same for each split, so changing it moves zones without changing the id set.
    return model(mode, {{zone("left", {0, 0, split, 800}), leftState},
                        {zone("right", {split, 0, 800 - split, 800}), ZoneViewState::passiveContext}});
}

// Collects view addresses, not ids. Equal sets before and after a call mean the same widget
// objects are still in use, which comparing ids could not tell.
std::set<SnapZoneView*> viewSet(const QtSnapHUDPanel& panel, Mode mode) {
    std::set<SnapZoneView*> out;
    for (const auto& [id, view] : panel.zoneViews(mode)) out.insert(view);
    return out;
}

class SnapHUDViewTest : public ::testing::Test {
  protected:
    // Builds the panel on first use and returns the same one afterwards, so a test can set up the
    // language or the compositor before any widget exists. The padding is fixed at 8 and motion is
    // reduced, so a new state shows at once instead of fading in.
    QtSnapHUDPanel& panel() {
        if (!panel_)
            panel_ = std::make_unique<QtSnapHUDPanel>(
                QtSnapHUDPanel::Collaborators{&language, [] { return 8.0; }, [] { return true; }});
        return *panel_;
    }

    // Declaration order matters here: the language store is built from the simulated defaults, and
    // the panel keeps a pointer to the store. Members are destroyed in reverse, so the panel goes
    // before the store, and the store before the simulation.
    quenvale::testing::SimPlatform sim;
    AppLanguageStore language{sim.defaults};
    std::unique_ptr<QtSnapHUDPanel> panel_;
};

}  // namespace

// ---- Zone view ----

TEST(SnapZoneViewTest, ChromeFollowsStateAndEditingFlag) {
    using T = Chrome::Tint;
    using S = Chrome::Shadow;
    // One expectation serves the three target states. The active target is listed with the editing
    // flag both off and on, so the flag must not change a target's look, while it does change a
    // passive or a selected zone.
    const Chrome target{std::nullopt, true, 0, 0, T::highlightBlue, 0.12, S::glow};
    const struct {
        ZoneViewState state;
        bool editing;
        Chrome expected;
    } cases[] = {
        {ZoneViewState::passiveContext, false, {T::white, false, 1.0, 0.14, T::white, 0.035, S::none}},
        {ZoneViewState::passiveContext, true, {T::white, false, 1.5, 0.3, T::white, 0.05, S::contrast}},
        {ZoneViewState::selectedEditing, false, {T::accent, false, 1.5, 0.62, T::accent, 0.06, S::none}},
        {ZoneViewState::selectedEditing, true, {T::accent, false, 2.0, 0.85, T::accent, 0.1, S::contrast}},
        {ZoneViewState::swapPreview, false, {T::accent, false, 1.5, 0.75, T::accent, 0.08, S::none}},
        {ZoneViewState::swapPreview, true, {T::accent, false, 1.5, 0.75, T::accent, 0.08, S::none}},
        {ZoneViewState::activeTarget, false, target},
        {ZoneViewState::activeTarget, true, target},
        {ZoneViewState::splitPreview, true, target},
        {ZoneViewState::mergePreview, false, target},
    };
    // The state and flag are printed on failure because the rows share one assertion and would
    // otherwise be hard to tell apart.
    for (const auto& c : cases) {
        EXPECT_EQ(SnapZoneView::chrome(c.state, c.editing), c.expected)
            << static_cast<int>(c.state) << " editing " << c.editing;
    }
}

// Counts appearance updates, so that setting a value the view already has can be told from a
// change that really repaints.
TEST(SnapZoneViewTest, ViewAppliesChromeOnlyWhenStateOrFlagChanges) {
    SnapZoneView view(zone("z", {0, 0, 200, 100}), QRect(0, 0, 200, 100), {[] { return 8.0; }, {}});
    EXPECT_EQ(view.appliedChrome(), SnapZoneView::chrome(ZoneViewState::passiveContext, false));
    // The constructor has already applied the first chrome, so the count is taken here and only
    // differences from it are checked.
    const int initial = view.appearanceUpdateCount();

    // Both calls repeat what the view starts with, passive and not editing, so neither may raise
    // the count.
    view.setZoneViewState(ZoneViewState::passiveContext);
    view.setUsesEditingChrome(false);
    EXPECT_EQ(view.appearanceUpdateCount(), initial);

    view.setUsesEditingChrome(true);
    EXPECT_EQ(view.appliedChrome(), SnapZoneView::chrome(ZoneViewState::passiveContext, true));
    view.setZoneViewState(ZoneViewState::selectedEditing);
    EXPECT_EQ(view.appliedChrome(), SnapZoneView::chrome(ZoneViewState::selectedEditing, true));
    // Four setter calls were made but two changed something: the flag going on and the state
    // becoming selected. Hence exactly two more updates.
    EXPECT_EQ(view.appearanceUpdateCount(), initial + 2);
}

// Follows one view through a fade, a repeat of the same state, a flag change and a change under
// reduced motion. The start count tells a fade that never began from one that has already ended.
TEST(SnapZoneViewTest, StateChangesFadeUnlessMotionIsReducedAndTheEditingFlagNeverFades) {
    bool reduceMotion = false;
    // The motion setting is passed as a function reading the local variable, so the view has to
    // ask again at each change. A value copied at construction would miss the switch to reduced
    // motion further down.
    SnapZoneView view(zone("z", {0, 0, 200, 100}), QRect(0, 0, 200, 100),
                      {[] { return 8.0; }, [&] { return reduceMotion; }});
    EXPECT_FALSE(view.isAnimating());
    view.setZoneViewState(ZoneViewState::activeTarget);
    EXPECT_TRUE(view.isAnimating());
    // Setting the state it is already fading towards must not restart the fade, so the count stays
    // at one.
    view.setZoneViewState(ZoneViewState::activeTarget);
    EXPECT_EQ(view.animationStartCount(), 1);

    // No events are processed since the fade began, so it is still under way here. The flag change
    // has to end it and put the editing chrome on directly.
    view.setUsesEditingChrome(true);
    EXPECT_FALSE(view.isAnimating());
    reduceMotion = true;
    view.setZoneViewState(ZoneViewState::passiveContext);
    EXPECT_FALSE(view.isAnimating());
    // Still one start in total: neither the flag change nor the state change under reduced motion
    // began another. The chrome checked next must nevertheless be the final one for both values.
    EXPECT_EQ(view.animationStartCount(), 1);
    EXPECT_EQ(view.appliedChrome(), SnapZoneView::chrome(ZoneViewState::passiveContext, true));
}

TEST(SnapZoneViewTest, DropTargetOutlineIsInsetByWindowPaddingAtLayoutPlainZonesByOneAndAHalf) {
    // Target states take their inset from the padding function, down to 0, while the other states
    // keep 1.5 whatever the padding is: the passive row uses 32 and the selected row 0 to show
    // that.
    const struct {
        ZoneViewState state;
        double padding;
        double inset;
    } cases[] = {
        {ZoneViewState::activeTarget, 0, 0},      {ZoneViewState::activeTarget, 32, 32},
        {ZoneViewState::mergePreview, 8, 8},      {ZoneViewState::passiveContext, 32, 1.5},
        {ZoneViewState::selectedEditing, 0, 1.5},
    };
    for (const auto& c : cases) {
        // The view is made afresh for each row, so its padding function never outlives the row it
        // refers to.
        SnapZoneView view(zone("z", {0, 0, 300, 200}), QRect(10, 10, 300, 200),
                          {[&] { return c.padding; }, {}});
        view.setZoneViewState(c.state);
        // A hidden widget holds back its resize event until it is shown, so the view is shown
        // first. The resize then reaches it at once.
        view.show();
        view.resize(300, 201);  // a layout pass
        // With a padding of 32, the 300 by 201 view must have its outline at 32, 32 with size 236
        // by 137. With the plain inset of 1.5 it is 297 by 198.
        EXPECT_EQ(view.outlineRect(), QRectF(0, 0, 300, 201).adjusted(c.inset, c.inset, -c.inset, -c.inset))
            << static_cast<int>(c.state) << " padding " << c.padding;
    }
}

TEST(SnapZoneViewTest, DropTargetDrawsBlueFillWherePassiveZoneStaysNearlyClear) {
    // Reduced motion, so the grab shows the new chrome at once.
    SnapZoneView view(zone("z", {0, 0, 200, 120}), QRect(0, 0, 200, 120),
                      {[] { return 8.0; }, [] { return true; }});
    // The sampled pixel is the middle of the view, far from the outline, so it shows the fill
    // alone.
    const QColor passive = view.grab().toImage().pixelColor(100, 60);
    view.setZoneViewState(ZoneViewState::activeTarget);
    const QColor target = view.grab().toImage().pixelColor(100, 60);
    // The limit of 20 sits between the two fills: an opacity of 0.035 gives an alpha of about 9
    // out of 255, and 0.12 gives about 31.
    EXPECT_LT(passive.alpha(), 20);
    EXPECT_GT(target.alpha(), 20);
    EXPECT_GT(target.blue(), target.red());
}

// ---- Panel: showing models ----

TEST_F(SnapHUDViewTest, DragModelCoversTheScreenAndPlacesZonesInFlippedCoordinates) {
    // Screen y grows upwards and widget y downwards, so a zone's top is 800 minus its y and
    // height: the upper zone gives 800 - 600 - 200 = 0. The lower zone's height of 600.4 puts its
    // top edge off the pixel grid on purpose.
    panel().show(model(Mode::drag,
                       {{zone("top", {0, 600, 800, 200}), ZoneViewState::activeTarget},
                        {zone("bottom", {0, 0, 800, 600.4}), ZoneViewState::passiveContext}},
                       "Glisser pour placer"));
    EXPECT_TRUE(panel().window()->isVisible());
    EXPECT_EQ(panel().window()->geometry(), QRect(0, 0, 800, 800));
    // Each mode has its own host widget, and showing a model reveals one and hides the other. The
    // checks read the hidden flag of the widget itself, which does not depend on whether its
    // parents are visible.
    EXPECT_FALSE(panel().zoneHost(Mode::drag)->isHidden());
    EXPECT_TRUE(panel().zoneHost(Mode::editing)->isHidden());
    EXPECT_TRUE(panel().toolbar()->isHidden());
    EXPECT_FALSE(panel().instructionView()->isHidden());
    EXPECT_EQ(panel().instructionLabel()->text(), "Glisser pour placer");
    EXPECT_EQ(panel().instructionView()->y(), 22);

    const auto& views = panel().zoneViews(Mode::drag);
    // A fatal check, because the lookups by id below would throw if a zone were missing.
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views.at("top")->geometry(), QRect(0, 0, 800, 200));
    // The far edge is rounded up: 199.6 becomes 199.
    EXPECT_EQ(views.at("bottom")->geometry(), QRect(0, 199, 800, 601));
    EXPECT_EQ(views.at("top")->zoneViewState(), ZoneViewState::activeTarget);
    EXPECT_FALSE(views.at("top")->usesEditingChrome());
}

TEST_F(SnapHUDViewTest, SameModelTwiceNeitherReordersNorRebuilds) {
    panel().show(columns(Mode::drag));
    const auto before = viewSet(panel(), Mode::drag);
    // Read after the first show, which may itself bring the window to the front. Any further
    // increase would come from the repeated model.
    const int orders = panel().orderFrontCount();
    panel().show(columns(Mode::drag));
    EXPECT_EQ(panel().orderFrontCount(), orders);
    EXPECT_EQ(viewSet(panel(), Mode::drag), before);
}

// Views are matched by the set of zone ids. While the set stays the same, geometry and state are
// updated in place; once it differs, the views are made again, even for an id present in both
// sets.
TEST_F(SnapHUDViewTest, MovedZonesReuseTheirViewsAndAChangedIdSetRebuilds) {
    panel().show(columns(Mode::drag));
    const auto before = viewSet(panel(), Mode::drag);
    // The guarded pointer turns null when the widget is destroyed, so it can be checked later
    // without touching a deleted object.
    const QPointer<SnapZoneView> oldLeft = panel().zoneViews(Mode::drag).at("left");
    panel().show(columns(Mode::drag, 300, ZoneViewState::activeTarget));
    EXPECT_EQ(viewSet(panel(), Mode::drag), before);
    // The split moved from 400 to 300, so the right column starts at 300 and takes the remaining
    // 500 points.
    EXPECT_EQ(panel().zoneViews(Mode::drag).at("right")->geometry(), QRect(300, 0, 500, 800));
    EXPECT_EQ(panel().zoneViews(Mode::drag).at("left")->zoneViewState(), ZoneViewState::activeTarget);

    panel().show(model(Mode::drag, {{zone("left", {0, 0, 800, 800}), ZoneViewState::passiveContext}}));
    ASSERT_EQ(panel().zoneViews(Mode::drag).size(), 1u);
    // No events run in this test, so a delete left to the event loop would not have happened yet.
    // The old view must be destroyed within `show` itself, although its id is still in use.
    EXPECT_TRUE(oldLeft.isNull());
    // Looks at the host's real children as well as the map, so a view dropped from the map but
    // left on screen would be found.
    EXPECT_EQ(panel().zoneHost(Mode::drag)->findChildren<SnapZoneView*>().size(), 1);
}

// Each mode keeps its own views. Showing a drag model hides the editor's host but leaves its
// widgets alone, so going back to editing finds the same objects.
TEST_F(SnapHUDViewTest, DragMessageOverTheEditorKeepsTheEditorsViewsForItsReturn) {
    panel().show(columns(Mode::editing));
    const auto editingViews = viewSet(panel(), Mode::editing);
    EXPECT_TRUE((*editingViews.begin())->usesEditingChrome());
    EXPECT_FALSE(panel().toolbar()->isHidden());

    // The drag model has the same two ids as the editor. That must not make the two modes share or
    // replace views, since their chrome differs.
    panel().show(columns(Mode::drag));
    EXPECT_TRUE(panel().zoneHost(Mode::editing)->isHidden());
    EXPECT_TRUE(panel().toolbar()->isHidden());
    EXPECT_FALSE(panel().isPresentingEditing());

    panel().show(columns(Mode::editing));
    EXPECT_FALSE(panel().zoneHost(Mode::editing)->isHidden());
    EXPECT_EQ(viewSet(panel(), Mode::editing), editingViews);
}

TEST_F(SnapHUDViewTest, InstructionLineOnlyInDragModeWithText) {
    const struct {
        Mode mode;
        std::optional<std::string> text;
        bool shown;
    } cases[] = {{Mode::drag, "Haut", true},
                 {Mode::drag, "", false},
                 {Mode::drag, std::nullopt, false},
                 {Mode::editing, "Haut", false}};
    // The same panel goes through all rows in order, so the second row also proves that a line
    // already shown is hidden again when the text becomes empty. Text given in editing mode is
    // ignored.
    for (const auto& c : cases) {
        auto m = columns(c.mode);
        m.instructionText = c.text;
        panel().show(m);
        EXPECT_EQ(!panel().instructionView()->isHidden(), c.shown) << c.text.value_or("none");
    }
}

// Hiding is not a reset: the panel still reports the mode it last showed and keeps its views.
// Moving to another screen has to place the window again and bring it to the front once.
TEST_F(SnapHUDViewTest, HideKeepsModeAndViewsAndAnotherScreenMovesAndReorders) {
    panel().show(columns(Mode::editing));
    panel().hide();
    EXPECT_FALSE(panel().window()->isVisible());
    EXPECT_TRUE(panel().isPresentingEditing());
    EXPECT_EQ(panel().zoneViews(Mode::editing).size(), 2u);

    panel().show(columns(Mode::editing));
    // Read after the panel is back on the first screen, so the one extra count below belongs to
    // the change of screen.
    const int orders = panel().orderFrontCount();
    const platform::Screen side{2, "Side", {800, 0, 600, 400}, {800, 0, 600, 400}, 1};
    panel().show(model(Mode::editing, {{zone("left", {800, 0, 600, 400}), ZoneViewState::passiveContext}},
                       std::nullopt, side));
    EXPECT_EQ(panel().orderFrontCount(), orders + 1);
    // 400 points below the offscreen screen's top edge.
    EXPECT_EQ(panel().window()->geometry(), QRect(800, 400, 600, 400));
    // The zone starts at x 800 in screen coordinates, but its view is placed relative to the
    // window, which starts there too. That leaves 0 and the full 600 by 400.
    EXPECT_EQ(panel().zoneViews(Mode::editing).at("left")->geometry(), QRect(0, 0, 600, 400));
}

// ---- Panel: toolbar ----

TEST_F(SnapHUDViewTest, SelectionDrivesStatusAndMergeButton) {
    // Zone a is the whole left half, b the upper right quarter and c the lower right one. Only b
    // and c share a full edge, so they are the pair that joins into a rectangle.
    panel().show(model(Mode::editing, {{zone("a", {0, 0, 400, 800}), ZoneViewState::passiveContext},
                                       {zone("b", {400, 400, 400, 400}), ZoneViewState::passiveContext},
                                       {zone("c", {400, 0, 400, 400}), ZoneViewState::passiveContext}}));
    // Covers no zone, one zone, a pair that fits and a set that does not. All three zones together
    // fill the screen exactly, yet they are refused, so a rectangular union alone is not enough to
    // allow a merge.
    const struct {
        std::set<std::string> selection;
        const char* status;
        bool mergeable;
    } cases[] = {
        {{}, "Sélectionne 2 zones adjacentes", false},
        {{"a"}, "Choisis une zone voisine", false},
        {{"b", "c"}, "2 zones prêtes à fusionner", true},
        {{"a", "b", "c"}, "Ces zones ne peuvent pas être jointes", false},
    };
    for (const auto& c : cases) {
        panel().setSelectedZoneIDs(c.selection);
        EXPECT_EQ(panel().statusLabel()->text(), QString::fromUtf8(c.status));
        EXPECT_EQ(panel().button(SnapHUDEditingToolbar::merge)->isEnabled(), c.mergeable) << c.status;
        // The button's opacity must move together with its enabled state, 1.0 when a merge is
        // possible and 0.4 when not.
        EXPECT_DOUBLE_EQ(panel().mergeButtonAlpha(), c.mergeable ? 1.0 : 0.4) << c.status;
    }

    panel().setSelectedZoneIDs({"b", "c"});
    // A running operation's text takes the place of the selection's status and blocks the merge
    // button, although the selection itself could still be merged.
    panel().setEditingOperationStatusText("Fusion en cours…");
    EXPECT_EQ(panel().statusLabel()->text(), "Fusion en cours…");
    EXPECT_FALSE(panel().button(SnapHUDEditingToolbar::merge)->isEnabled());
    // Setting the selection again during the operation must not bring the button back, or a second
    // merge could be requested before the first has ended.
    panel().setSelectedZoneIDs({"b", "c"});
    EXPECT_FALSE(panel().button(SnapHUDEditingToolbar::merge)->isEnabled());

    // Hiding and showing again clears the operation text but keeps the selection, so the status is
    // worked out from b and c once more.
    panel().hide();
    panel().show(model(Mode::editing, {{zone("a", {0, 0, 400, 800}), ZoneViewState::passiveContext},
                                       {zone("b", {400, 400, 400, 400}), ZoneViewState::passiveContext},
                                       {zone("c", {400, 0, 400, 400}), ZoneViewState::passiveContext}}));
    EXPECT_EQ(panel().statusLabel()->text(), "2 zones prêtes à fusionner");
}

// Status and tooltip are worked out again when the selection or zones change, so they pick up the
// new language. Button titles keep the language the panel was built with.
TEST_F(SnapHUDViewTest, LanguageChangeReachesStatusAndTooltipButNotButtonTitles) {
    panel().show(columns(Mode::editing));
    EXPECT_EQ(panel().button(SnapHUDEditingToolbar::presets)->text(), "Disposition ▾");
    language.setLanguage(AppLanguage::english);
    // The status is read after a selection change that follows the switch, so this checks the text
    // written by that update.
    panel().setSelectedZoneIDs({"left"});
    EXPECT_EQ(panel().statusLabel()->text(), "Choose a neighboring zone");
    const auto twoColumns = LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, offscreenScreen());
    // These zones come from the layout engine itself, so the panel can recognise them as the
    // two-column preset and name it in the tooltip.
    panel().replaceZones(twoColumns);
    panel().setSelectedZoneIDs({});
    EXPECT_EQ(panel().button(SnapHUDEditingToolbar::presets)->toolTip().toStdString(),
              "Current preset: " + std::string(LayoutEngine::title(LayoutEngine::LayoutPreset::twoColumns)) +
                  ". Choose another preset.");
    EXPECT_EQ(panel().button(SnapHUDEditingToolbar::save)->text(), "Enregistrer");

    // A second panel built after the switch gets English titles, which shows that the choice is
    // made at construction. Its missing motion function is accepted as well.
    QtSnapHUDPanel english({&language, [] { return 8.0; }, {}});
    EXPECT_EQ(english.button(SnapHUDEditingToolbar::presets)->text(), "Preset ▾");
    EXPECT_EQ(english.statusLabel()->text(), "Select 2 adjacent zones");
}

TEST_F(SnapHUDViewTest, PresetsMenuListsEightTitlesMarksTheMatchAndAppliesTheChoice) {
    std::vector<HUDRenderModel::ZoneItem> items;
    auto m = model(Mode::editing, {});
    // The panel is given zones and no preset name, so the tick in the menu has to come from
    // comparing the current zones with those of each preset.
    for (const auto& z : LayoutEngine::zones(LayoutEngine::LayoutPreset::topBottom, offscreenScreen()))
        m.zoneItems.push_back({z, ZoneViewState::passiveContext});
    panel().show(m);
    std::vector<LayoutEngine::LayoutPreset> applied;
    panel().callbacks.onApplyPreset = [&](LayoutEngine::LayoutPreset p) { applied.push_back(p); };

    const auto menu = panel().makePresetsMenu();
    QStringList titles;
    QStringList checked;
    for (const QAction* action : menu->actions()) {
        titles << action->text();
        if (action->isChecked()) checked << action->text();
    }
    EXPECT_EQ(titles, (QStringList{"2 colonnes", "3 colonnes", "Haut / Bas", "Principal droite",
                                   "Principal gauche", "Grille 2x2", "4 colonnes", "Principal centre"}));
    EXPECT_EQ(checked, QStringList{"Haut / Bas"});

    // Index 2 is the entry already ticked. Choosing it is still reported, so picking the current
    // preset is not swallowed.
    panel().handlePresetMenuItem(menu->actions().at(2));
    // An action whose data names no preset, and a null action, must both be ignored. The list
    // therefore holds the single choice made above.
    QAction foreign(QStringLiteral("other"));
    foreign.setData(QStringLiteral("notAPreset"));
    panel().handlePresetMenuItem(&foreign);
    panel().handlePresetMenuItem(nullptr);
    EXPECT_EQ(applied, std::vector<LayoutEngine::LayoutPreset>{LayoutEngine::LayoutPreset::topBottom});
}

TEST_F(SnapHUDViewTest, ToolbarButtonsReportToTheirCallbacks) {
    panel().show(model(Mode::editing, {{zone("b", {400, 400, 400, 400}), ZoneViewState::passiveContext},
                                       {zone("c", {400, 0, 400, 400}), ZoneViewState::passiveContext}}));
    // The selection has to come before the clicks: `click` does nothing on a disabled button, and
    // merge is enabled by a pair that can be joined.
    panel().setSelectedZoneIDs({"b", "c"});
    std::vector<std::string> calls;
    panel().callbacks.onSaveLayout = [&] { calls.push_back("save"); };
    panel().callbacks.onCancelEditing = [&] { calls.push_back("cancel"); };
    panel().callbacks.onMergeSelectedZones = [&] { calls.push_back("merge"); };
    // The clicks run in one go on the same panel, so reporting a merge or a cancel must not by
    // itself disable the buttons that follow.
    for (auto which :
         {SnapHUDEditingToolbar::merge, SnapHUDEditingToolbar::cancel, SnapHUDEditingToolbar::save})
        panel().button(which)->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"merge", "cancel", "save"}));
}

TEST_F(SnapHUDViewTest, ToolbarHitOnlyInEditingMode) {
    panel().show(columns(Mode::editing));
    const QRect bar = panel().toolbar()->geometry();
    // `QRect::bottom` is the last row inside the rectangle, so one is added to get the real edge.
    // It lies at 782, 18 above the bottom of the 800-high window.
    EXPECT_EQ(bar.bottom() + 1, 800 - 18);
    // The toolbar's centre, back in screen coordinates (y up).
    const platform::Point centre{bar.center().x() + 0.5, 800 - (bar.center().y() + 0.5)};
    EXPECT_TRUE(panel().isToolbarHit(centre));
    // The same x halfway up the screen must miss, so the test depends on height too and would
    // notice a y that was not flipped.
    EXPECT_FALSE(panel().isToolbarHit({centre.x, 400}));
    panel().show(columns(Mode::drag));
    EXPECT_FALSE(panel().isToolbarHit(centre));
}

// ---- Panel: edge drag ----

TEST_F(SnapHUDViewTest, EdgeDragMovesTheViewsReportsStepsAndCommits) {
    // The two columns meet at x 400, the edge that is taken hold of below.
    panel().show(columns(Mode::editing));
    const auto views = viewSet(panel(), Mode::editing);
    std::vector<std::vector<LayoutEngine::Zone>> steps;
    std::vector<std::pair<std::vector<LayoutEngine::Zone>, std::vector<LayoutEngine::Zone>>> commits;
    panel().callbacks.onSharedResize = [&](const auto& zones) { steps.push_back(zones); };
    panel().callbacks.onSharedResizeCommit = [&](const auto& before, const auto& after) {
        commits.emplace_back(before, after);
    };

    // The pointer is 3 points beside the edge, so hovering has some tolerance and the pointer need
    // not hit it exactly.
    EXPECT_TRUE(panel().updateSharedResizeHover({403, 300}));
    EXPECT_EQ(panel().window()->cursor().shape(), Qt::SizeHorCursor);
    ASSERT_TRUE(panel().beginSharedResize({400, 300}));
    // The edge is vertical, so the move of 40 in x counts and the 10 in y does not. The left
    // column grows to 440 and the right one shrinks to 800 - 440 = 360.
    ASSERT_TRUE(panel().performSharedResize({440, 310}));
    // The views are resized in place. Replacing them in the middle of a drag would show up here as
    // different addresses.
    EXPECT_EQ(viewSet(panel(), Mode::editing), views);
    EXPECT_EQ(panel().zoneViews(Mode::editing).at("left")->geometry(), QRect(0, 0, 440, 800));
    EXPECT_EQ(panel().zoneViews(Mode::editing).at("right")->geometry(), QRect(440, 0, 360, 800));
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0][0].rect, platform::Rect(0, 0, 440, 800));

    ASSERT_TRUE(panel().endSharedResize());
    ASSERT_EQ(commits.size(), 1u);
    // The first list holds the zones as they were at the start of the drag, not at the last step,
    // so the whole drag can be treated as one change.
    EXPECT_EQ(commits[0].first[0].rect, platform::Rect(0, 0, 400, 800));
    EXPECT_EQ(commits[0].second[1].rect, platform::Rect(440, 0, 360, 800));
    EXPECT_EQ(panel().window()->cursor().shape(), Qt::ArrowCursor);
}

// Hiding ends the drag without a result: it is no longer active, a later end returns false, no
// commit is reported and the cursor is the arrow again.
TEST_F(SnapHUDViewTest, HidingDuringAnEdgeDragDropsItWithoutCommit) {
    panel().show(columns(Mode::editing));
    int commits = 0;
    panel().callbacks.onSharedResizeCommit = [&](const auto&, const auto&) { ++commits; };
    ASSERT_TRUE(panel().beginSharedResize({400, 300}));
    panel().hide();
    EXPECT_FALSE(panel().isSharedResizeActive());
    EXPECT_FALSE(panel().endSharedResize());
    EXPECT_EQ(commits, 0);
    EXPECT_EQ(panel().window()->cursor().shape(), Qt::ArrowCursor);
}

// Their widgets are made when first shown, not at launch.
TEST_F(SnapHUDViewTest, InstalledViewsAreTheSharedPanelsMadeWhenFirstShown) {
    // Must run before the shared panels are fetched, since the casts below succeed only if the
    // deferred kinds are installed.
    hud_views::installHUDViews();
    auto* hud = dynamic_cast<DeferredSnapHUDPanel*>(SnapHUDPanel::shared().get());
    auto* assist = dynamic_cast<DeferredSnapAssistPanel*>(SnapAssistPanel::shared().get());
    ASSERT_NE(hud, nullptr);
    ASSERT_NE(assist, nullptr);
    EXPECT_EQ(hud->made(), nullptr);
    EXPECT_EQ(assist->made(), nullptr);

    hud->present(columns(Mode::drag));
    auto* drawn = dynamic_cast<QtSnapHUDPanel*>(hud->made());
    ASSERT_NE(drawn, nullptr);
    EXPECT_TRUE(drawn->window()->isVisible());
    // Withdrawing hides the real panel but does not destroy it, so the pointer taken above may
    // still be used.
    hud->withdraw();
    EXPECT_FALSE(drawn->window()->isVisible());
    // Empty content and null callbacks are enough to make the assist panel. The columns model
    // serves here just to supply a screen.
    assist->present({}, std::nullopt, columns(Mode::drag).screen, nullptr, nullptr, nullptr);
    EXPECT_NE(dynamic_cast<hud_views::QtSnapAssistPanel*>(assist->made()), nullptr);
}

// ---- Panel: without a compositing manager ----

namespace {

// Adds a compositing source to the panel, so it can learn whether translucent windows are blended
// with what is behind them. Where they are not, the window has to be cut to the parts that are
// drawn.
class ShapedSnapHUDViewTest : public SnapHUDViewTest {
  protected:
    QtSnapHUDPanel& shapedPanel() {
        // Fills the same member as `panel`, so whichever is called first decides the collaborators
        // and the other returns that panel too. Tests of this fixture should keep to this
        // accessor. Motion is not reduced here.
        if (!panel_)
            panel_ = std::make_unique<QtSnapHUDPanel>(QtSnapHUDPanel::Collaborators{
                &language, [] { return 8.0; }, [] { return false; }, &sim.desktop.compositing()});
        return *panel_;
    }
};

}  // namespace

TEST_F(ShapedSnapHUDViewTest, OverlayIsCutToOutlinesAndLabelsAndFollowsTheCompositor) {
    // Compositing is off before the panel exists, so the panel must read the current state and not
    // merely wait for a change.
    sim.desktop.compositing().setCompositing(false);
    shapedPanel().show(model(Mode::drag,
                             {{zone("top", {0, 600, 800, 200}), ZoneViewState::activeTarget},
                              {zone("bottom", {0, 0, 800, 600}), ZoneViewState::passiveContext}},
                             "Glisser pour placer"));
    ASSERT_TRUE(shapedPanel().isShaped());
    // A copy of the region, compared at the end with the one built after compositing has gone on
    // and off again.
    QRegion mask = shapedPanel().window()->mask();
    const QRect line = shapedPanel().instructionView()->geometry();
    // Points are in window coordinates with y downwards: the target covers rows 0 to 200 and the
    // passive zone the rest. The target's outline runs at 8, the padding, which leaves row 3 in
    // the gap outside it; the passive outline runs at 1.5, so column 1 is on it.
    const struct {
        const char* where;
        QPoint point;
        bool drawn;
    } cases[] = {
        {"inside the target", {400, 100}, false},
        {"inside the passive zone", {400, 500}, false},
        {"the target's top edge (inset by the padding)", {400, 8}, true},
        {"the passive zone's left edge", {1, 500}, true},
        {"the instruction line", line.center(), true},
        {"between the target's outline and the screen edge", {400, 3}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(mask.contains(c.point), c.drawn) << c.where;
    for (const auto& [id, view] : shapedPanel().zoneViews(Mode::drag)) EXPECT_TRUE(view->usesOpaqueChrome());
    // What is on screen is opaque: the toolkit cannot blend it with what lies behind.
    const QImage image = shapedPanel().window()->grab().toImage();
    EXPECT_EQ(image.pixelColor(400, 8).alpha(), 255);
    EXPECT_EQ(image.pixelColor(1, 500).alpha(), 255);

    // The compositor changes while the overlay is showing, with no new `show`. The panel must
    // react by itself, drop the mask and return the zones to translucent chrome. An empty mask
    // means the window is not cut at all.
    sim.desktop.compositing().setCompositing(true);
    EXPECT_FALSE(shapedPanel().isShaped());
    EXPECT_TRUE(shapedPanel().window()->mask().isEmpty());
    for (const auto& [id, view] : shapedPanel().zoneViews(Mode::drag)) EXPECT_FALSE(view->usesOpaqueChrome());

    sim.desktop.compositing().setCompositing(false);
    EXPECT_EQ(shapedPanel().window()->mask(), mask);
}

TEST_F(ShapedSnapHUDViewTest, ShapeFollowsTargetChangesAndTheEditorsToolbar) {
    sim.desktop.compositing().setCompositing(false);
    shapedPanel().show(columns(Mode::drag));
    const QRegion passive = shapedPanel().window()->mask();
    // The ids and rects stay as they were and the left state alone changes, so the views are
    // reused. The mask still has to be made again for the new outline.
    shapedPanel().show(columns(Mode::drag, 400, ZoneViewState::activeTarget));
    // A target is drawn with a wider band.
    EXPECT_NE(shapedPanel().window()->mask(), passive);
    // The target's outline is at 8, but its band reaches outwards to row 4, while row 3 was
    // outside in the test above. The passive zone's band stays nearer the screen edge and does not
    // reach row 4.
    EXPECT_TRUE(shapedPanel().window()->mask().contains(QPoint(200, 4)));
    EXPECT_FALSE(passive.contains(QPoint(200, 4)));

    // In editing mode the toolbar must be part of the shape, or it would be cut away. The middle
    // of the left column stays open.
    shapedPanel().show(columns(Mode::editing));
    const QRegion editing = shapedPanel().window()->mask();
    EXPECT_TRUE(editing.contains(shapedPanel().toolbar()->geometry().center()));
    EXPECT_FALSE(editing.contains(QPoint(200, 400)));
    // The status line grows the toolbar; the shape keeps up.
    shapedPanel().setSelectedZoneIDs({"left", "right"});
    EXPECT_TRUE(shapedPanel().window()->mask().contains(shapedPanel().toolbar()->geometry().topLeft() +
                                                        QPoint(20, 18)));
    EXPECT_TRUE(shapedPanel().window()->mask().contains(shapedPanel().toolbar()->geometry().topRight() +
                                                        QPoint(-20, 18)));
}

// Hiding destroys the native window but keeps the widget, so the next show has to create a new one
// and set its geometry and mask again.
TEST_F(ShapedSnapHUDViewTest, AHiddenOverlayGivesBackItsNativeWindowAndShowsAgain) {
    shapedPanel().show(columns(Mode::drag));
    ASSERT_TRUE(shapedPanel().window()->testAttribute(Qt::WA_WState_Created));
    shapedPanel().hide();
    EXPECT_FALSE(shapedPanel().window()->testAttribute(Qt::WA_WState_Created));
    EXPECT_EQ(shapedPanel().window()->windowHandle(), nullptr);

    // The compositor changes while there is no native window to cut. The state must be picked up
    // on the next show.
    sim.desktop.compositing().setCompositing(false);
    shapedPanel().show(columns(Mode::drag));
    EXPECT_TRUE(shapedPanel().window()->isVisible());
    EXPECT_FALSE(shapedPanel().window()->mask().isEmpty());
    EXPECT_EQ(shapedPanel().window()->geometry(), QRect(0, 0, 800, 800));
}
