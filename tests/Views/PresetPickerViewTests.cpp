// The preset picker's content rendered offscreen over a real preset store: cards, edit mode, adding,
// restoring, reordering by drop, renaming, the snap groups and the automatic-layout switch.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

#include "Core/Layout/PresetCatalog.hpp"
#include "Features/HUD/Views/PresetPickerHUDView.hpp"
#include "Features/HUD/Views/PresetPickerParts.hpp"
#include "Features/MenuBar/Views/WorkspaceMiniatureView.hpp"
#include "Platform/Qt/QtShrinkingLabel.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/PresetStore.hpp"
#include "Support/SimPlatform.hpp"

namespace preset_picker_view_tests {

using namespace quenvale;
using quenvale::hud_views::PresetPickerHUDView;
using quenvale::hud_views::PresetPickerThumbnailView;
using quenvale::hud_views::PresetRenamePrompt;
using quenvale::hud_views::PresetReorderDropDelegate;
using Preset = LayoutEngine::LayoutPreset;

namespace {

// Renders the picker's content without its panel, drives it by clicks and by its own methods, and
// reads the outcome from the store, from widgets found by object name and from what the callbacks
// recorded. The fixture builds the view when a test first asks for it, so store and inputs can be
// prepared beforehand; later requests return the same view. Tests usually settle between an action
// and a check, so that replaced widgets do not linger among those found. The tests at the end take
// the thumbnails, the rename dialog and the drop delegate by themselves.
void clickFrame(QWidget* widget) {
    const QPointF centre = QRectF(widget->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, widget->mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, widget->mapToGlobal(centre), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// processEvents() does not reliably carry out deleteLater() when no event loop is running, so
// deferred deletions are delivered separately, for every receiver. Without that, findChildren()
// could still return cards and labels that a rebuild has replaced.
void settlePicker() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Searches the whole tree below root. A missing label gives an empty list and a duplicate a longer
// one, so comparing with a one-element list checks presence and number as well as text.
QStringList labelTexts(const QWidget* root, const char* name) {
    QStringList out;
    for (const QLabel* label : root->findChildren<QLabel*>(name)) out << label->text();
    return out;
}

class PresetPickerViewTest : public ::testing::Test {
  protected:
    // Inputs count on the first call alone; once the view exists they are ignored. A test with
    // inputs of its own must therefore pass them before it calls cards(), cardTitles() or a bare
    // view(), which would build the view with the defaults.
    PresetPickerHUDView& view(PresetPickerHUDView::Inputs inputs = {}) {
        if (!view_) {
            // A handler supplied by the test is kept; otherwise selections are collected in
            // selected.
            if (!inputs.onSelect) inputs.onSelect = [this](Preset p) { selected.push_back(p); };
            view_ = std::make_unique<PresetPickerHUDView>(
                std::move(inputs), PresetPickerHUDView::Collaborators{
                                       store, &language, [this](const std::string& current, bool) {
                                           // Records the name offered for editing, then returns
                                           // promptAnswer as it stands at that moment, so a test
                                           // can change the answer between two renames. Unset, it
                                           // acts as a cancelled prompt.
                                           prompted.push_back(current);
                                           return promptAnswer;
                                       }});
            view_->show();
            settlePicker();
        }
        return *view_;
    }
    // Looks the cards up at each call. Their pointers should not be kept across a store change,
    // which may replace the widgets.
    QList<QWidget*> cards() { return view().findChildren<QWidget*>("presetCard"); }
    QStringList cardTitles() { return labelTexts(&view(), "presetTitle"); }
    // Removes the entries whose kind is not listed, going through a copy because remove() alters
    // the store's list. What remains keeps the store's order, not that of kinds, and a kind absent
    // from the store is not added. An empty list clears the store.
    void keepOnly(std::vector<Preset> kinds) {
        for (const auto& entry : std::vector<PresetDescriptor>(store->entries()))
            if (std::find(kinds.begin(), kinds.end(), entry.kind) == kinds.end()) store->remove(entry.id);
    }

    quenvale::testing::SimPlatform sim;
    AppLanguageStore language{sim.defaults};
    std::shared_ptr<PresetStore> store = std::make_shared<PresetStore>(sim.home.file("presets.json"));
    std::vector<Preset> selected;
    std::vector<std::string> prompted;
    std::optional<std::string> promptAnswer;
    // Declared last and so destroyed first, while the store, the language and the members its
    // callbacks write to still exist.
    std::unique_ptr<PresetPickerHUDView> view_;
};

}  // namespace

TEST_F(PresetPickerViewTest, CardsFollowTheStoreAndOnlyTheActivePresetIsHighlighted) {
    keepOnly({Preset::twoColumns, Preset::topBottom});
    PresetPickerHUDView::Inputs inputs;
    inputs.activePreset = Preset::topBottom;
    view(std::move(inputs));
    // The argument false asks for the French title, the language the view starts in here.
    EXPECT_EQ(cardTitles(), (QStringList{QString::fromStdString(store->entries()[0].title(false)),
                                         QString::fromStdString(store->entries()[1].title(false))}));
    ASSERT_EQ(cards().size(), 2);
    EXPECT_FALSE(cards()[0]->property("active").toBool());
    EXPECT_TRUE(cards()[1]->property("active").toBool());

    // Clicking the card that is already active still reports a selection.
    clickFrame(cards()[1]);
    EXPECT_EQ(selected, std::vector<Preset>{Preset::topBottom});

    view().toggleEditing();
    // In edit mode the same click must not select: the record stays at the one entry made before.
    clickFrame(cards()[1]);
    EXPECT_EQ(selected.size(), 1u);
    EXPECT_EQ(view().findChild<QPushButton*>("editButton")->text(), "Terminé");
}

TEST_F(PresetPickerViewTest, EditModeArrowsAreDisabledAtTheEndsAndMoveTheCard) {
    keepOnly({Preset::twoColumns, Preset::threeColumns, Preset::topBottom});
    // A copy of the order at the start, against which the moves are compared once the store has
    // changed.
    const auto before = store->entries();
    view().toggleEditing();
    // The buttons are found in card order, so index 0 belongs to the first card. It cannot go up
    // and the last cannot go down, which gives false, true, true and true, true, false.
    const auto ups = view().findChildren<QToolButton*>("moveUpButton");
    const auto downs = view().findChildren<QToolButton*>("moveDownButton");
    ASSERT_EQ(ups.size(), 3);
    EXPECT_EQ((std::vector<bool>{ups[0]->isEnabled(), ups[1]->isEnabled(), ups[2]->isEnabled()}),
              (std::vector<bool>{false, true, true}));
    EXPECT_EQ((std::vector<bool>{downs[0]->isEnabled(), downs[1]->isEnabled(), downs[2]->isEnabled()}),
              (std::vector<bool>{true, true, false}));
    // Moving the third card up by one place puts it at index 1, in the store as well as on screen.
    ups[2]->click();
    settlePicker();
    EXPECT_EQ(store->entries()[1].id, before[2].id);
    EXPECT_EQ(cardTitles()[1], QString::fromStdString(before[2].title(false)));

    // A single card is first and last at once, so both its arrows are disabled.
    keepOnly({Preset::twoColumns});
    EXPECT_FALSE(view().findChild<QToolButton*>("moveUpButton")->isEnabled());
    EXPECT_FALSE(view().findChild<QToolButton*>("moveDownButton")->isEnabled());
}

TEST_F(PresetPickerViewTest, AddCardOffersMissingPresetsAndGivesWayWhenAllAreShown) {
    keepOnly({});
    settlePicker();
    auto* add = view().findChild<QToolButton*>("addCard");
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(cards().isEmpty());
    QStringList offered;
    for (const QAction* action : add->menu()->actions()) offered << action->text();
    // The menu is expected in the order of allPresets, whatever order the entries had in the store
    // before they were removed.
    QStringList expected;
    for (const auto kind : LayoutEngine::allPresets)
        expected << QString::fromUtf8(std::string(LayoutEngine::localizedTitle(kind, false)).c_str());
    EXPECT_EQ(offered, expected);

    // Position 2 is the third preset, topBottom. Choosing it adds that one entry and no other.
    add->menu()->actions().at(2)->trigger();
    settlePicker();
    ASSERT_EQ(store->entries().size(), 1u);
    EXPECT_EQ(store->entries()[0].kind, Preset::topBottom);

    // With every preset present there is nothing left to add, so the card disappears and a label
    // takes its place.
    store->resetToDefaults();
    settlePicker();
    EXPECT_EQ(view().findChild<QToolButton*>("addCard"), nullptr);
    EXPECT_EQ(labelTexts(&view(), "allShownLabel"), QStringList{"Toutes les dispositions sont affichées"});
}

TEST_F(PresetPickerViewTest, RestoringTheDefaultsAsksFirst) {
    keepOnly({Preset::grid2x2});
    // The link by itself changes nothing but brings up the question. Cancelling leaves the single
    // entry, and the second time round the confirmation restores the full set.
    view().findChild<QPushButton*>("resetLink")->click();
    settlePicker();
    EXPECT_EQ(labelTexts(&view(), "resetQuestion"), QStringList{"Restaurer les dispositions par défaut ?"});
    view().findChild<QPushButton*>("resetCancel")->click();
    settlePicker();
    EXPECT_EQ(store->entries().size(), 1u);
    view().findChild<QPushButton*>("resetLink")->click();
    settlePicker();
    view().findChild<QPushButton*>("resetConfirm")->click();
    settlePicker();
    EXPECT_EQ(store->entries().size(), LayoutEngine::allPresets.size());
    // The link is there again after the answer, so the question can be asked anew.
    EXPECT_NE(view().findChild<QPushButton*>("resetLink"), nullptr);
}

TEST_F(PresetPickerViewTest, DropMovesTheDraggedCardAndIsRefusedWithoutADrag) {
    keepOnly({Preset::twoColumns, Preset::threeColumns, Preset::topBottom});
    const auto before = store->entries();
    // With no drag begun, the drop is refused and the order stays as it was.
    EXPECT_FALSE(view().dropOnCard(0));
    EXPECT_EQ(store->entries(), before);

    // Marks the third card as dragged, which shows as a graphics effect on its widget.
    view().beginDrag(before[2].id);
    settlePicker();
    EXPECT_NE(cards()[2]->graphicsEffect(), nullptr);
    // Dropping on the first card inserts there and pushes the others along: an order of 0, 1, 2
    // becomes 2, 0, 1. The drop also ends the drag and removes the effect.
    EXPECT_TRUE(view().dropOnCard(0));
    settlePicker();
    EXPECT_FALSE(view().draggedID().has_value());
    EXPECT_EQ(store->entries()[0].id, before[2].id);
    EXPECT_EQ(store->entries()[1].id, before[0].id);
    for (QWidget* card : cards()) EXPECT_EQ(card->graphicsEffect(), nullptr);
}

TEST_F(PresetPickerViewTest, RenameUsesThePromptAndABlankAnswerRestoresTheDefaultName) {
    keepOnly({Preset::mainStackLeft});
    const auto id = store->entries()[0].id;
    view();
    promptAnswer = "Code";
    view().requestRename(id);
    // The prompt starts from the title on display: the default name here, and "Code" after the
    // first rename.
    EXPECT_EQ(prompted, std::vector<std::string>{
                            std::string(LayoutEngine::localizedTitle(Preset::mainStackLeft, false))});
    settlePicker();
    EXPECT_EQ(cardTitles(), QStringList{"Code"});

    // No answer and a blank answer differ: nullopt means cancelled and keeps "Code", while three
    // spaces drop the custom title and bring the default name back.
    promptAnswer = std::nullopt;
    view().requestRename(id);
    EXPECT_EQ(prompted.back(), "Code");
    EXPECT_EQ(store->entries()[0].customTitle, "Code");

    promptAnswer = "   ";
    view().requestRename(id);
    settlePicker();
    EXPECT_EQ(cardTitles(),
              QStringList{QString::fromUtf8(
                  std::string(LayoutEngine::localizedTitle(Preset::mainStackLeft, false)).c_str())});
}

TEST_F(PresetPickerViewTest, GroupsShowCountsAndPresetTitlesAndReportTheirActions) {
    keepOnly({Preset::twoColumns});
    store->rename(store->entries()[0].id, "Duo");
    std::vector<std::string> calls;
    PresetPickerHUDView::Inputs inputs;
    // The three groups take the three ways of building the detail line. The preset of g1 is in the
    // store under the name "Duo", which is shown; that of g2 was removed from the store, so its
    // standard title is used; g3 has no preset and shows its count alone. Zero takes the plural.
    inputs.snapGroups = {{"g1", "Work", 1, Preset::twoColumns, {}},
                         {"g2", "Empty", 0, Preset::grid2x2, {}},
                         {"g3", "Plain", 3, std::nullopt, {}}};
    inputs.onSelectGroup = [&](const std::string& id) { calls.push_back("select " + id); };
    inputs.onRenameGroup = [&](const std::string& id, const std::string& name) {
        calls.push_back("rename " + id + " " + name);
    };
    inputs.onRemoveGroup = [&](const std::string& id) { calls.push_back("remove " + id); };
    view(std::move(inputs));
    EXPECT_EQ(labelTexts(&view(), "groupDetail"),
              (QStringList{"1 fenêtre · Duo",
                           "0 fenêtres · " +
                               QString::fromUtf8(
                                   std::string(LayoutEngine::localizedTitle(Preset::grid2x2, false)).c_str()),
                           "3 fenêtres"}));

    // Index 1 is the second row, g2, even though that group has no windows.
    clickFrame(view().findChildren<QWidget*>("groupRow")[1]);
    promptAnswer = "Home";
    view().renameGroup("g1");
    view().removeGroup("g3");
    EXPECT_EQ(calls, (std::vector<std::string>{"select g2", "rename g1 Home", "remove g3"}));
    // Removing a group reports straight away; the only prompt was the one for renaming g1.
    EXPECT_EQ(prompted, std::vector<std::string>{"Work"});

    // The view already on screen follows the change of language. "Duo" stays as it is, being a
    // name that was typed in.
    language.setLanguage(AppLanguage::english);
    settlePicker();
    EXPECT_EQ(labelTexts(&view(), "groupDetail")[0], "1 window · Duo");
    EXPECT_EQ(labelTexts(&view(), "groupsTitle"), QStringList{"Groups"});
}

TEST_F(PresetPickerViewTest, GroupRowsShowTheirMiniatureAndNamesAsWritten) {
    PresetPickerHUDView::Inputs inputs;
    const std::vector<LayoutTransactionOrchestrator::PreviewZone> zones{{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}};
    inputs.snapGroups = {{"g1", "<b>Work</b>\nsecond line", 2, std::nullopt, zones}};
    view(std::move(inputs));
    auto* row = view().findChild<QWidget*>("groupRow");
    ASSERT_TRUE(row);
    auto* miniature = row->findChild<WorkspaceMiniatureView*>("workspaceMiniature");
    ASSERT_TRUE(miniature);
    EXPECT_EQ(miniature->layout().zones, zones);
    EXPECT_FALSE(miniature->isActive());
    // Tags appear as written and the line break becomes a visible return sign, so a name keeps to
    // one line.
    EXPECT_EQ(labelTexts(row, "groupName"), QStringList{QString::fromUtf8("<b>Work</b>\u21B5second line")});
    EXPECT_EQ(row->findChild<QLabel*>("groupName")->textFormat(), Qt::PlainText);
}

TEST_F(PresetPickerViewTest, ALongCardTitleShrinksToSeventyPercentBeforeItIsCut) {
    keepOnly({Preset::twoColumns, Preset::grid2x2});
    store->rename(store->entries()[0].id, "Disposition de travail principale du lundi");
    auto* title = view().findChildren<platform::qt::QtShrinkingLabel*>("presetTitle").at(0);
    const double size = title->font().pointSizeF();
    // At the card's own width this title is too long even at 70% of its size, so fit() stops at
    // that floor and ends the text with an ellipsis.
    const auto cut = title->fit(title->contentsRect().width());
    EXPECT_NEAR(cut.pointSize, size * 0.70, 0.01);
    EXPECT_TRUE(cut.text.endsWith(QChar(0x2026)));
    // Four fifths of the full width calls for a size of about 80%, above the floor of 70%, so the
    // title shrinks and keeps its whole text. Multiplying before dividing avoids losing the
    // fraction in integer arithmetic.
    const int nearlyFits = title->fontMetrics().horizontalAdvance(title->text()) * 4 / 5;
    const auto shrunk = title->fit(nearlyFits);
    EXPECT_GE(shrunk.pointSize, size * 0.70);
    EXPECT_LT(shrunk.pointSize, size);
    EXPECT_EQ(shrunk.text, title->text());
}

TEST_F(PresetPickerViewTest, WithoutGroupsThereIsNoGroupSectionAndTheSwitchFollowsTheBinding) {
    bool autoLayout = true;
    PresetPickerHUDView::Inputs inputs;
    // Read and write go to the same local flag, so the switch starts checked because autoLayout is
    // true, and the click has to change the flag itself, not just the widget.
    inputs.isAutoLayoutOn = [&] { return autoLayout; };
    inputs.setAutoLayoutOn = [&](bool on) { autoLayout = on; };
    view(std::move(inputs));
    EXPECT_EQ(view().findChild<QWidget*>("groupSection"), nullptr);
    auto* toggle = view().findChild<QCheckBox*>("autoLayoutSwitch");
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    EXPECT_FALSE(autoLayout);
}

TEST(PresetPickerPartsTest, ThumbnailRectanglesFollowThePresetInsideTheMargins) {
    const auto four = PresetPickerThumbnailView::drawnRects(Preset::fourColumns, QSizeF(112, 72));
    ASSERT_EQ(four.size(), 4u);
    // A drawing area of 100 by 64 from (6, 4); each rectangle inset by 1.
    EXPECT_EQ(four[0], QRectF(7, 5, 21.5, 62));
    // The figures fit a gap of 2 between columns: (100 - 3 * 2) / 4 is 23.5, less 1 on each side
    // gives the 21.5 above. The distance between two drawn columns is then the gap plus an inset
    // from each, 4 in all.
    EXPECT_NEAR(four[1].left() - four[0].right(), 2 + 2, 1e-9);
    const auto left = PresetPickerThumbnailView::thumbnailUnitRects(Preset::mainStackLeft);
    // Starts at 0.39 and is 0.61 wide, so it ends exactly at the right edge, 1.
    EXPECT_EQ(left.back(), QRectF(0.39, 0, 0.61, 1));
    // Ties the thumbnails to the layout engine: a preset must draw as many rectangles as it makes
    // zones, so changing one without the other fails here.
    for (const auto preset : LayoutEngine::allPresets)
        EXPECT_EQ(
            PresetPickerThumbnailView::thumbnailUnitRects(preset).size(),
            LayoutEngine::zones(preset, platform::Screen{1, "", {0, 0, 1000, 800}, {0, 0, 1000, 800}, 1})
                .size());
}

TEST(PresetPickerPartsTest, RenamePromptReturnsTheFieldOnlyWhenConfirmed) {
    auto dialog = PresetRenamePrompt::makeDialog("Duo", true);
    EXPECT_EQ(dialog->findChild<QLabel*>("renameMessage")->text(), "Rename layout");
    dialog->findChild<QLineEdit*>("renameField")->clear();
    dialog->findChild<QPushButton*>("renameConfirm")->click();
    // A confirmed empty field gives an empty string and a cancelled dialog gives nullopt. The two
    // must stay distinct, since the view treats a blank name as a return to the default and
    // nullopt as no change.
    EXPECT_EQ(PresetRenamePrompt::answer(*dialog), std::string());

    // The second argument chooses the language, false being French. The dialogs are never run
    // modally: clicking a button is enough to set the answer.
    auto cancelled = PresetRenamePrompt::makeDialog("Duo", false);
    EXPECT_EQ(cancelled->findChild<QPushButton*>("renameConfirm")->text(), "Renommer");
    cancelled->findChild<QPushButton*>("renameCancel")->click();
    EXPECT_EQ(PresetRenamePrompt::answer(*cancelled), std::nullopt);
}

TEST(PresetPickerPartsTest, DropDelegateNeedsADraggedEntry) {
    std::optional<platform::Uuid> dragged;
    std::vector<int> moves;
    // The delegate holds a pointer to dragged, so the test can begin a drag after building it. The
    // 3 is the target position that it passes on with a drop.
    PresetReorderDropDelegate delegate{3, &dragged,
                                       [&](const platform::Uuid&, int index) { moves.push_back(index); }};
    EXPECT_FALSE(delegate.performDrop());
    dragged = platform::Uuid::random();
    EXPECT_TRUE(delegate.validateDrop());
    EXPECT_TRUE(delegate.performDrop());
    // A completed drop clears the shared value, so a second drop without a new drag would be
    // refused like the first attempt.
    EXPECT_FALSE(dragged.has_value());
    EXPECT_EQ(moves, std::vector<int>{3});
}

}  // namespace preset_picker_view_tests
