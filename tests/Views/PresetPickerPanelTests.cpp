// The preset picker panel offscreen over the simulated desktop: its size and place, what closes it and how
// it hands on the view's group actions and the automatic-layout switch.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>

#include "Core/Layout/PresetCatalog.hpp"
#include "Features/HUD/Views/HUDViews.hpp"
#include "Features/HUD/Views/PresetPickerHUDPanel.hpp"
#include "Platform/Qt/QtShrinkingLabel.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/PresetStore.hpp"
#include "Support/SimPlatform.hpp"
#include "ViewInspection.hpp"

namespace preset_picker_panel_tests {

using namespace quenvale;
using quenvale::hud_views::PresetPickerHUDPanel;
using Target = quenvale::platform::sim::SimDesktop::EventTarget;

namespace {

// Opens the preset picker panel over a simulated desktop, sends it clicks, store changes and
// requests, and checks its frame, its visibility and the calls it makes back. The fixture's
// collaborators and the callbacks made by request() record what they receive in the fixture's
// members, so a test acts on the panel and then reads those. In between, it settles the simulation
// or runs Qt's events where an effect may arrive later. One test goes through the shared picker
// that the shortcut overlays open, and the geometry test needs no panel at all.
platform::Event mouseDown(platform::EventType type) {
    platform::Event event;
    event.type = type;
    event.location = {10, 10};
    return event;
}

// GoogleTest builds a new fixture for each test, so the panel, the groups and the recorded calls
// start afresh. The shared picker is the exception, as it belongs to the process and not to the
// fixture.
class PresetPickerPanelTest : public ::testing::Test {
  protected:
    PresetPickerPanelTest() {
        sim.addScreen({0, 0, 1440, 900}, 25);
        // The visible frame is 25 shorter than the screen, so the two ways of centring can be told
        // apart: its middle is at 437.5, that of the whole screen at 450.
        screen = platform::Screen{1, "Built-in Display", {0, 0, 1440, 900}, {0, 0, 1440, 875}, 1};
        PresetPickerHUDPanel::Collaborators c;
        // The third member stands in for the rename prompt and answers "Renamed" at once, so no
        // dialog opens during a test.
        c.view = {store, &language,
                  [](const std::string&, bool) { return std::optional<std::string>("Renamed"); }};
        c.isAutoLayoutOn = [this](const platform::Screen&) { return autoLayout; };
        // Writes the same flag that isAutoLayoutOn reads, so the switch sees its own change, and
        // notes which screen it was called for.
        c.setAutoLayoutOn = [this](bool on, const platform::Screen& s) {
            autoLayout = on;
            switchedOn.push_back(s.localizedName);
        };
        c.events = &sim.desktop;
        c.mainQueue = &sim.queue;
        c.compositing = &sim.desktop.compositing();
        panel = std::make_shared<PresetPickerHUDPanel>(c);
    }

    PresetPickerHUDPanel::Request request() {
        PresetPickerHUDPanel::Request r;
        r.screen = screen;
        // Groups are handed over as a function, not as a list, so the panel can ask again after a
        // change. The counter shows how often it asked.
        r.snapGroupsProvider = [this] {
            ++groupQueries;
            return groups;
        };
        r.onSelect = [this](LayoutEngine::LayoutPreset p) {
            calls.push_back(std::string(LayoutEngine::rawValue(p)));
        };
        r.onSelectGroup = [this](const std::string& id) {
            // Notes whether the panel was still visible at the moment of the call. That settles
            // the order of closing and reporting, which checking both afterwards would not.
            calls.push_back("select " + id + (panel->isVisible() ? " while shown" : " after hiding"));
        };
        r.onRenameGroup = [this](const std::string& id, const std::string& name) {
            calls.push_back("rename " + id + " " + name);
            // Puts the new name where snapGroupsProvider will find it, so the panel's next query
            // returns it.
            groups[0].name = name;
        };
        return r;
    }

    // Declared first because language and store are built from its defaults and its home folder.
    quenvale::testing::SimPlatform sim;
    AppLanguageStore language{sim.defaults};
    std::shared_ptr<PresetStore> store = std::make_shared<PresetStore>(sim.home.file("presets.json"));
    platform::Screen screen;
    std::vector<LayoutTransactionOrchestrator::SnapGroupSummary> groups{{"g1", "Work", 2, std::nullopt, {}}};
    int groupQueries = 0;
    bool autoLayout = false;
    std::vector<std::string> switchedOn;
    std::vector<std::string> calls;
    // Declared last, so the fixture lets go of the panel before the members that its callbacks and
    // pointers refer to are destroyed.
    std::shared_ptr<PresetPickerHUDPanel> panel;
};

}  // namespace

// Width and height have separate floors, 480 and 380: a fitting size of 470 by 600 becomes 480 by
// 600, and 520 by 300 becomes 520 by 380. A fraction above the floor is kept, as 481.5 shows.
TEST(PresetPickerPanelGeometryTest, SizeHasAFloorAndTheOriginCentresOnTheVisibleFrame) {
    const std::pair<QSizeF, QSizeF> cases[] = {{{300, 200}, {480, 380}},
                                               {{470, 600}, {480, 600}},
                                               {{520, 300}, {520, 380}},
                                               {{481.5, 700}, {481.5, 700}}};
    for (const auto& [fitting, applied] : cases)
        EXPECT_EQ(PresetPickerHUDPanel::appliedSize(fitting), applied);
    // Across, (1440 - 480) / 2 gives 480; down, (875 - 381) / 2 gives 247.
    const auto origin = PresetPickerHUDPanel::centeredOrigin({480, 381}, {0, 0, 1440, 875});
    EXPECT_DOUBLE_EQ(origin.x, 480);
    EXPECT_DOUBLE_EQ(origin.y, 247);
}

TEST_F(PresetPickerPanelTest, ShowCentresOnTheVisibleFrameAndAnOutsideClickCloses) {
    panel->show(request());
    ASSERT_TRUE(panel->isVisible());
    EXPECT_GE(panel->frame().height(), 380);
    EXPECT_DOUBLE_EQ(panel->frame().width(), 480);
    EXPECT_DOUBLE_EQ(panel->frame().midY(), 875.0 / 2);
    EXPECT_DOUBLE_EQ(panel->frame().midX(), 720);

    // Both clicks are at (10, 10), outside the panel's frame, yet this one leaves it open because
    // it goes to this application. The click sent to another application closes it, here with the
    // right button.
    sim.desktop.injectEvent(mouseDown(platform::EventType::leftMouseDown), Target::thisApplication);
    sim.settle();
    EXPECT_TRUE(panel->isVisible());
    sim.desktop.injectEvent(mouseDown(platform::EventType::rightMouseDown), Target::otherApplication);
    sim.settle();
    EXPECT_FALSE(panel->isVisible());
    // Closed, it no longer listens.
    panel->show(request());
    panel->hide();
    sim.desktop.injectEvent(mouseDown(platform::EventType::leftMouseDown), Target::otherApplication);
    sim.settle();
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(PresetPickerPanelTest, RenamingAGroupRebuildsInPlaceAndChoosingOneClosesFirst) {
    panel->show(request());
    // One show() asks for the groups once. The second query must come from the rename alone.
    EXPECT_EQ(groupQueries, 1);
    panel->view()->renameGroup("g1");
    // Runs anything the rebuild has posted before the labels are read.
    QApplication::processEvents();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(groupQueries, 2);
    EXPECT_EQ(panel->view()->findChild<QLabel*>("groupName")->text(), "Renamed");

    // Looked up after the rename, because a row fetched earlier may have been replaced by the
    // rebuild.
    QWidget* row = panel->view()->findChild<QWidget*>("groupRow");
    ASSERT_NE(row, nullptr);
    const QPointF centre = QRectF(row->rect()).center();
    // sendEvent() delivers straight to the row before returning, so no settling is needed. The
    // release names the left button as the one that changed but lists no button as held, as Qt
    // does for a real release.
    QMouseEvent press(QEvent::MouseButtonPress, centre, row->mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, row->mapToGlobal(centre), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(row, &release);
    EXPECT_EQ(calls, (std::vector<std::string>{"rename g1 Renamed", "select g1 after hiding"}));
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(PresetPickerPanelTest, SwitchWritesThroughTheScreensBinding) {
    panel->show(request());
    auto* toggle = panel->view()->findChild<QCheckBox*>("autoLayoutSwitch");
    EXPECT_FALSE(toggle->isChecked());
    toggle->click();
    EXPECT_TRUE(autoLayout);
    // A single entry shows both that the request's screen was passed on and that one click wrote
    // once.
    EXPECT_EQ(switchedOn, std::vector<std::string>{"Built-in Display"});
}

TEST_F(PresetPickerPanelTest, PresetListChangesRecentreOnlyWhileShown) {
    panel->show(request());
    const double before = panel->frame().height();
    // Goes through a copy, since remove() changes the list that entries() reports.
    for (const auto& entry : std::vector<PresetDescriptor>(store->entries())) store->remove(entry.id);
    sim.settle();
    QApplication::processEvents();
    // Equality is allowed because the floor of 380 limits how far the panel can shrink.
    EXPECT_LE(panel->frame().height(), before);
    EXPECT_DOUBLE_EQ(panel->frame().midY(), 875.0 / 2);

    panel->hide();
    // Taken after hiding: restoring the presets changes the content again, but a hidden panel must
    // keep the frame it had.
    const platform::Rect hiddenFrame = panel->frame();
    store->resetToDefaults();
    sim.settle();
    EXPECT_EQ(panel->frame(), hiddenFrame);
}

TEST_F(PresetPickerPanelTest, KeyMonitorEntriesDriveTheSharedPickerMadeWhenFirstShown) {
    const auto pickerWindows = [] {
        const auto all = QApplication::topLevelWidgets();
        return std::count_if(all.begin(), all.end(),
                             [](const QWidget* w) { return w->objectName() == "presetPickerPanel"; });
    };
    // Later counts are compared with this one, so other windows of the same name, such as the
    // fixture's own or a shared picker made earlier, do not disturb the result.
    const auto before = pickerWindows();
    ShortcutMonitor::Overlays overlays;
    // Fills in the functions of overlays. The calls below go through these, as the shortcut
    // monitor's would, and not through the fixture's panel.
    hud_views::connectPresetPicker(overlays);
    int changes = 0;
    // Registered while no picker has been made through these overlays, so the link has to remember
    // the observer and connect it later. The returned function ends the observation.
    const auto stopObserving = overlays.observePresetPickerVisibility([&] { ++changes; });
    EXPECT_FALSE(overlays.isPresetPickerVisible());
    overlays.hidePresetPicker();
    EXPECT_EQ(pickerWindows(), before) << "asking and hiding make no picker";

    ShortcutMonitor::PresetPickerRequest r;
    r.screen = screen;
    r.activePreset = LayoutEngine::LayoutPreset::grid2x2;
    overlays.showPresetPicker(r);
    EXPECT_EQ(pickerWindows(), before + 1);
    EXPECT_TRUE(overlays.isPresetPickerVisible());
    EXPECT_EQ(changes, 1) << "an observer from before the picker was made hears it show";
    ASSERT_NE(PresetPickerHUDPanel::shared()->view(), nullptr);
    overlays.hidePresetPicker();
    EXPECT_FALSE(overlays.isPresetPickerVisible());
    EXPECT_EQ(changes, 2);
    overlays.showPresetPicker(r);
    // The counter goes from 2 to 3. A link that subscribed again at the second show would make it
    // 4.
    EXPECT_EQ(changes, 3) << "the link listens to the panel once";
    stopObserving();
    // With the observer gone the counter stays at 3. Hiding also matters beyond this test, because
    // the shared picker outlives the fixture.
    overlays.hidePresetPicker();
    EXPECT_EQ(changes, 3);
}

}  // namespace preset_picker_panel_tests

namespace preset_picker_panel_tests {

TEST_F(PresetPickerPanelTest, AClickAtTheCentreOfEachCardAppliesThatCardsPreset) {
    for (auto language : {AppLanguage::french, AppLanguage::english}) {
        // The loop variable hides the member of the same name, hence this->.
        this->language.setLanguage(language);
        panel->show(request());
        quenvale::testing::views::settle();
        QWidget* window = panel->window();
        const auto cards = window->findChildren<QWidget*>("presetCard");
        // Stops the test on a mismatch, since the loop below uses store indexes to reach into
        // cards.
        ASSERT_EQ(cards.size(), static_cast<qsizetype>(store->entries().size()));
        std::vector<std::string> expected;
        // The record builds up over the fixture's life, so the second language would otherwise be
        // compared with the clicks of the first.
        calls.clear();
        for (size_t i = 0; i < store->entries().size(); ++i) {
            QWidget* card = cards.at(static_cast<qsizetype>(i));
            expected.push_back(std::string(LayoutEngine::rawValue(store->entries()[i].kind)));
            // The point is turned into window coordinates and the click is given to the window, so
            // it tests what lies at that place and not merely how a card reacts to an event sent
            // to it.
            quenvale::testing::views::clickAt(window, card->mapTo(window, card->rect().center()));
        }
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(quenvale::testing::views::overlappingPairs(quenvale::testing::views::visibleItems(window)),
                  std::vector<std::string>{});
        panel->hide();
    }
}

TEST_F(PresetPickerPanelTest, EveryTextOfThePickerReadsInEachOfItsStates) {
    // The two groups differ in what they offer to draw: the first has tags in its name, one
    // window, a preset and a zone; the second has several windows and neither preset nor zones.
    // They are set before show(), which fetches them through the provider.
    groups = {{"g1", "Travail <b>x</b>", 1, LayoutEngine::LayoutPreset::mainStackLeft, {{0, 0, 0.5, 1}}},
              {"g2", "Code", 4, std::nullopt, {}}};
    // Pairs a name for the trace with the step that takes a newly opened window into that state.
    // The steps find their buttons by object name, so renaming "editButton" or "resetLink" would
    // leave them with a null pointer.
    const std::vector<std::pair<const char*, std::function<void(QWidget*)>>> states = {
        {"as opened", [](QWidget*) {}},
        {"editing", [](QWidget* window) { window->findChild<QAbstractButton*>("editButton")->click(); }},
        {"asking to restore",
         [](QWidget* window) { window->findChild<QAbstractButton*>("resetLink")->click(); }},
    };
    for (auto language : {AppLanguage::french, AppLanguage::english}) {
        this->language.setLanguage(language);
        for (const auto& [name, reach] : states) {
            SCOPED_TRACE(name);
            auto r = request();
            r.activePreset = LayoutEngine::LayoutPreset::twoColumns;
            panel->show(r);
            // Settling comes twice: here so that the buttons exist and are laid out before one is
            // clicked, and after the click so that the texts it brings up are the ones measured.
            quenvale::testing::views::settle();
            reach(panel->window());
            quenvale::testing::views::settle();
            const auto result = quenvale::testing::views::readability(panel->window());
            EXPECT_GT(result.measured, 12u);
            EXPECT_EQ(result.hardToRead, std::vector<std::string>{});
            panel->hide();
        }
    }
}

TEST_F(PresetPickerPanelTest, EveryPresetsOwnTitleShowsWholeInBothLanguages) {
    for (auto language : {AppLanguage::french, AppLanguage::english}) {
        this->language.setLanguage(language);
        panel->show(request());
        quenvale::testing::views::settle();
        const auto titles = panel->window()->findChildren<platform::qt::QtShrinkingLabel*>("presetTitle");
        // A store left as it was created shows eight titles, so this number has to follow any
        // change to the default presets.
        EXPECT_EQ(titles.size(), 8);
        for (const auto* title : titles) {
            SCOPED_TRACE(title->text().toStdString());
            // fit() reports the text as it would appear in that width, and may lower the point
            // size. Comparing the text alone lets a title shrink but not lose characters.
            EXPECT_EQ(title->fit(title->contentsRect().width()).text, title->text());
        }
        panel->hide();
    }
}

TEST_F(PresetPickerPanelTest, RoundedCornersShowTheDesktopWhereItCompositesAndAreCutWhereItDoesNot) {
    panel->show(request());
    quenvale::testing::views::settle();
    QWidget* window = panel->window();
    const QImage drawn = window->grab().toImage();
    EXPECT_FALSE(panel->isShaped());
    // With a compositor the corners are simply left transparent: alpha is 0 one pixel in from the
    // corner, while the middle of the top edge is opaque three pixels down. No mask is needed, and
    // Qt reports an empty region when none is set.
    EXPECT_EQ(drawn.pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(drawn.pixelColor(drawn.width() - 2, drawn.height() - 2).alpha(), 0);
    EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, 3).alpha(), 255);
    EXPECT_TRUE(window->mask().isEmpty());

    // Compositing is turned off while the panel is open, so the panel has to react to the change
    // and not just read the state when shown.
    sim.desktop.compositing().setCompositing(false);
    ASSERT_TRUE(panel->isShaped());
    const QRegion mask = window->mask();
    EXPECT_TRUE(mask.contains(QPoint(window->width() / 2, 1)));
    EXPECT_TRUE(mask.contains(QPoint(window->width() / 2, window->height() / 2)));
    // The corner pixels lie outside the mask, whereas the middle of the top edge, at the same
    // height or nearly so, lies inside: the corners are cut and the sides are not.
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(window->width() - 1, window->height() - 1)));

    sim.desktop.compositing().setCompositing(true);
    // The mask must go when compositing returns, or the corners would stay cut hard instead of
    // being drawn transparent.
    EXPECT_TRUE(window->mask().isEmpty());
}

}  // namespace preset_picker_panel_tests
