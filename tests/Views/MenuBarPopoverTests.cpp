// The menu bar view hosted in the tray's popover as the menu manager opens it: sized to its content up to
// the screen, scrolling beyond, nothing drawn over anything else, every row at its height, clicks landing
// on the control under the pointer, and names from storage shown as they are written.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <memory>
#include <string>
#include <vector>

#include "Features/MenuBar/MenuBarViewModel.hpp"
#include "Features/MenuBar/MenuManager.hpp"
#include "Features/MenuBar/Views/MenuBarView.hpp"
#include "Features/Rules/BlacklistManager.hpp"
#include "Platform/Qt/QtShrinkingLabel.hpp"
#include "Platform/Qt/QtStatusItem.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/PresetStore.hpp"
#include "Support/SimPlatform.hpp"
#include "ViewInspection.hpp"

namespace menu_bar_popover_tests {

using namespace quenvale;
using namespace quenvale::testing::views;
using Preset = LayoutEngine::LayoutPreset;
using Model = MenuBarViewModel;
using platform::qt::QtStatusItem;

// What a test varies in the menu: makeModel turns the two counts into workspaces and snap groups.
// Either may be zero; with no workspaces the model gets no active workspace summary.
struct Shape {
    AppLanguage language;
    int workspaces;
    int groups;
};

// Labels a failure inside a loop over shapes, so that {french, 6, 3} reads "fr 6 workspaces 3
// groups". A language other than English is printed as "fr".
std::string describe(const Shape& s) {
    return std::string(s.language == AppLanguage::english ? "en" : "fr") + " " +
           std::to_string(s.workspaces) + " workspaces " + std::to_string(s.groups) + " groups";
}

// Holds the stores, the tray item and the log that the models write to. The models keep pointers
// and callbacks into this fixture, so none may be used after it is gone. GoogleTest builds a new
// fixture for each test, which keeps renamed presets and logged calls from leaking between tests.
class MenuBarPopoverTest : public ::testing::Test {
  protected:
    // Sets the language on the shared store before building the input, so a later call also
    // changes the language seen through earlier models' store pointer. The presets store is shared
    // in the same way: a rename made before or between calls carries over to the next model.
    std::shared_ptr<Model> makeModel(const Shape& shape, std::optional<Preset> active = Preset::grid2x2) {
        language.setLanguage(shape.language);
        Model::Input input;
        input.languageStore = &language;
        input.presetStore = presets;
        input.blacklistManager =
            std::make_shared<BlacklistManager>(&sim.defaults, nullptr, "com.vesk.quenvale");
        input.accessibilityStatus = MenuBarAccessibilityStatus::trusted;
        input.currentScreen = platform::Screen{1, "Built-in", {0, 0, 1440, 900}, {0, 0, 1440, 875}, 1};
        input.activePreset = active;
        // The first three names follow the "Workspace N" pattern, which the interface translates
        // (the view tests read "Workspace 1" back as "Espace 1"). From the fourth on they are
        // longer custom names, such as "Atelier de traduction 4", so a shape with six workspaces
        // has both kinds.
        for (int i = 1; i <= shape.workspaces; ++i) {
            Model::WorkspaceSummary ws;
            ws.id = WorkspaceID("workspace-" + std::to_string(i));
            ws.name =
                i <= 3 ? "Workspace " + std::to_string(i) : "Atelier de traduction " + std::to_string(i);
            ws.isActive = i == 1;
            ws.previewZones = {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}};
            input.workspaces.push_back(ws);
        }
        // front() on an empty vector is undefined, and the shape with no workspaces does reach
        // this point. When there are some, the first is also the one flagged active above, so the
        // summary and the list agree.
        if (!input.workspaces.empty()) input.activeWorkspaceSummary = input.workspaces.front();
        for (int i = 1; i <= shape.groups; ++i)
            input.snapGroups.push_back(
                {"g" + std::to_string(i), "Groupe " + std::to_string(i), i, Preset::mainStackLeft, {}});
        // Each callback only appends a line to calls and changes nothing in the model, so a test
        // can compare the exact text and order of what the controls asked for.
        auto& cb = input.callbacks;
        cb.onActivateWorkspace = [this](const WorkspaceID& id) {
            calls.push_back("activate " + id.rawValue);
        };
        cb.onAddWorkspace = [this] { calls.push_back("add"); };
        cb.onRenameWorkspace = [this](const WorkspaceID& id, const std::string& name) {
            calls.push_back("rename " + id.rawValue + " [" + name + "]");
        };
        cb.onCaptureSnapGroup = [this] { calls.push_back("capture"); };
        cb.onRestoreSnapGroup = [this](const std::string& id) { calls.push_back("restore " + id); };
        cb.onApplyPreset = [this](Preset p) {
            calls.push_back("apply " + std::string(LayoutEngine::rawValue(p)));
        };
        cb.onOpenLayoutEditor = [this] { calls.push_back("edit grid"); };
        cb.onOpenSettings = [this] { calls.push_back("settings"); };
        cb.onQuit = [this] { calls.push_back("quit"); };
        Model::System system;
        // Reads the frontmost member when the model asks, not when it is built, so a test may set
        // it before or after calling makeModel.
        system.frontmostApplication = [this]() -> std::optional<platform::RunningApplication> {
            return frontmost;
        };
        system.isAutoTilingEnabledOnScreen = [](const platform::Screen&) { return true; };
        system.isAutoTilingFrozen = [] { return true; };
        system.screenHasZones = [](const platform::Screen&) { return true; };
        system.appVersion = "0.1.0";
        return std::make_shared<Model>(input, system);
    }

    // Opens the popover as the menu manager does.
    QWidget* open(std::shared_ptr<Model> model) {
        // The content is sized and laid out through the event loop, so the popover is left to
        // settle before a test measures or clicks anything in it.
        item.showPopover(MenuBarView::make(std::move(model)), MenuManager::popoverSize);
        settle(4);
        return item.popoverWidget();
    }

    // Needs an open popover, since the popover widget is dereferenced here. The result is null
    // when nothing in it is named "menuBody", which callers going through parts() assert against.
    QWidget* body() { return item.popoverWidget()->findChild<QWidget*>("menuBody"); }
    // The sections that scroll and the actions below them.
    std::vector<QWidget*> parts() {
        return {body(), item.popoverWidget()->findChild<QWidget*>("menuActions")};
    }

    // Must stay declared ahead of language and presets: members are built in declaration order,
    // and both of those take their storage from the simulated platform.
    quenvale::testing::SimPlatform sim;
    AppLanguageStore language{sim.defaults};
    std::shared_ptr<PresetStore> presets = std::make_shared<PresetStore>(sim.home.file("presets.json"));
    std::optional<platform::RunningApplication> frontmost;
    // One tray item serves all the shapes of a looping test, which closes the popover at the end
    // of each pass so that the next one opens afresh.
    QtStatusItem item;
    // Grows for as long as the test runs. Tests that compare it after a single click clear it just
    // before that click.
    std::vector<std::string> calls;
};

// Pairs both languages with zero, one and six workspaces and with zero, one and three groups, so
// the loops meet empty sections as well as long ones.
const std::vector<Shape> kShapes = {
    {AppLanguage::french, 1, 0},  {AppLanguage::french, 6, 3}, {AppLanguage::english, 1, 3},
    {AppLanguage::english, 6, 0}, {AppLanguage::french, 0, 1},
};

TEST_F(MenuBarPopoverTest, NoTwoControlsOrTextsOverlapAndEveryRowKeepsItsHeight) {
    for (const auto& shape : kShapes) {
        SCOPED_TRACE(describe(shape));
        open(makeModel(shape));
        std::vector<Item> items;
        // Overlaps are looked for inside one part at a time. Scrolled content can be taller than
        // its viewport, so the position of a clipped row may coincide with that of an action below
        // without the two being drawn over each other.
        for (QWidget* part : parts()) {
            ASSERT_TRUE(part);
            const auto inPart = visibleItems(part);
            EXPECT_EQ(overlappingPairs(inPart), std::vector<std::string>{});
            items.insert(items.end(), inPart.begin(), inPart.end());
        }
        // An inspection that found nothing would report no overlaps either, so the number of items
        // is checked too.
        EXPECT_GT(items.size(), 20u);

        // Least height for the widgets whose object name starts with the prefix. A prefix ending
        // in a dot covers a family, as "presetCell." covers "presetCell.grid2x2".
        struct Minimum {
            const char* prefix;
            int height;
        };
        // The cells, tiles, capture button and rows of the menu, and the padding around an action's text.
        const int actionRow = body()->fontMetrics().height() + 16;
        const std::vector<Minimum> minimums = {{"presetCell.", 84},      {"workspaceTile.", 66},
                                               {"addWorkspaceTile", 66}, {"snapGroupRow.", 46},
                                               {"captureSnapGroup", 34}, {"action.", actionRow}};
        int measured = 0;
        for (const auto& it : items) {
            const std::string name = it.widget->objectName().toStdString();
            for (const auto& m : minimums) {
                // rfind with position 0 can only match at the start of the name, which makes this
                // a starts-with test. A name that contains the prefix further along is skipped.
                if (name.rfind(m.prefix, 0) != 0) continue;
                ++measured;
                EXPECT_GE(it.rect.height(), m.height) << name;
            }
        }
        // Without this count, renamed widgets would match no prefix and the height checks would
        // pass without running. The sum is 16 matches.
        EXPECT_GE(measured, 8 + 1 + 7) << "cells, capture or tiles, and actions";
        item.closePopover();
    }
}

TEST_F(MenuBarPopoverTest, ThePopoverFitsItsContentUpToTheScreenAndScrollsBeyond) {
    // The height the popover may take: the work area of the anchor's screen less the margin. It is
    // read once, before the loop, as it does not depend on the shape.
    const int available =
        static_cast<int>(item.anchorVisibleFrame()->height()) - QtStatusItem::popoverVerticalMargin;
    for (const auto& shape : kShapes) {
        SCOPED_TRACE(describe(shape));
        QWidget* popover = open(makeModel(shape));
        // The view's own size hint is the height that would show all of it, whatever height the
        // popover was given.
        const int wanted = popover->findChild<QWidget*>("MenuBarView")->sizeHint().height();
        EXPECT_EQ(popover->width(), 380);
        // Both limits apply at once. With 900 wanted and 760 available, the popover may be at most
        // 760 high; with 500 wanted, at most 500, so it never leaves blank space under its
        // content.
        EXPECT_LE(popover->height(), std::min(wanted, available));
        auto* scroll = popover->findChild<QScrollArea*>("menuScroll");
        // Comparing the two conditions checks both directions: cut content must have a scroll
        // range, and content that fits must have none.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum() > 0, wanted > popover->height())
            << "what does not fit is reached by scrolling";
        if (wanted <= popover->height()) {
            EXPECT_EQ(popover->height(), wanted);
        }
        const auto frame = item.popoverFrame();
        ASSERT_TRUE(frame);
        EXPECT_TRUE(item.anchorVisibleFrame()->contains(*frame));
        item.closePopover();
    }
}

// A 1920x1080 screen with a 28-pixel tray along its top, whose icon is at the top right. The offscreen
// platform's screen is 800 pixels high: this one shares its top edge.
struct TallScreen {
    static constexpr int trayHeight = 28;
    static platform::Screen screen() {
        const double top = QGuiApplication::primaryScreen()->geometry().height();
        // Heights are measured upwards from the bottom edge here. With a primary screen 800 high,
        // this screen runs from -280 to 800 and its work area from -280 to 772, which leaves the
        // 28 pixels of the tray at the top.
        return {1, "Tall", {0, top - 1080, 1920, 1080}, {0, top - 1080, 1920, 1080 - trayHeight}, 1};
    }
    QtStatusItem item{{}, [] { return std::vector<platform::Screen>{screen()}; }};
};

// However much the sections hold, the popover stays inside the work area and every action, down to
// "Quitter Quenvale", is in view without scrolling: only the sections above them scroll.
TEST_F(MenuBarPopoverTest, OnA1080PixelScreenEveryActionIsInViewWithoutScrolling) {
    // Qt's cursor coordinates run downwards from the top, so (1900, 14) is 20 pixels from the
    // right edge and halfway down the tray, where the icon is.
    QCursor::setPos(1900, TallScreen::trayHeight / 2);
    TallScreen tall;
    // Stops the test if the item is anchored elsewhere, since the measurements that follow would
    // then be about the wrong work area.
    ASSERT_EQ(tall.item.anchorVisibleFrame(), TallScreen::screen().visibleFrame);
    for (const auto& shape : kShapes) {
        SCOPED_TRACE(describe(shape));
        // Uses the tall screen's own item, so the fixture's open(), body() and parts(), which work
        // on the fixture's item, do not apply here. The fixture only supplies the model.
        tall.item.showPopover(MenuBarView::make(makeModel(shape)), MenuManager::popoverSize);
        settle(4);
        QWidget* popover = tall.item.popoverWidget();
        const auto frame = tall.item.popoverFrame();
        ASSERT_TRUE(frame);
        EXPECT_TRUE(TallScreen::screen().visibleFrame.contains(*frame));
        // Establishes that the menu is at its top, so an action found in view below did not get
        // there by scrolling.
        EXPECT_EQ(popover->findChild<QScrollArea*>("menuScroll")->verticalScrollBar()->value(), 0);
        std::vector<std::string> hidden;
        size_t actions = 0;
        for (auto* control : popover->findChildren<QAbstractButton*>()) {
            const QString name = control->objectName();
            if (!name.startsWith("action.") && name != "autoLayoutSwitch") continue;
            // Leaves out controls that are hidden on purpose. A control that is merely clipped or
            // scrolled away still counts as visible to the popover, and is caught by the region
            // check below.
            if (!control->isVisibleTo(popover)) continue;
            ++actions;
            const QRect inPopover(control->mapTo(popover, QPoint(0, 0)), control->size());
            // visibleRegion leaves out what the parents clip, so it covers the control's full
            // rectangle only when no edge is cut off. A row 34 pixels high with 10 pixels below
            // the viewport would give 24 and be listed as hidden.
            if (control->visibleRegion().boundingRect() != control->rect() ||
                !popover->rect().contains(inPopover))
                hidden.push_back(name.toStdString());
        }
        EXPECT_GE(actions, 7u) << "the switch and six actions";
        EXPECT_EQ(hidden, std::vector<std::string>{});
        // The actions' card lines up with the cards that scroll above it.
        const auto edges = [popover](const char* card) {
            auto* w = popover->findChild<QWidget*>(card);
            const QPoint left = w->mapTo(popover, QPoint(0, 0));
            return std::pair(left.x(), left.x() + w->width());
        };
        EXPECT_EQ(edges("section.actions"), edges("section.layouts"));
        tall.item.closePopover();
    }
}

// A workspace's rename sheet comes after the sections that scroll, and is scrolled into view as it opens.
TEST_F(MenuBarPopoverTest, TheRenameSheetOpensInView) {
    QWidget* popover = open(makeModel({AppLanguage::french, 6, 3}));
    // The sheet has to be out of reach at first for this test to prove anything, so the menu must
    // be longer than its viewport.
    ASSERT_GT(popover->findChild<QScrollArea*>("menuScroll")->verticalScrollBar()->maximum(), 0);
    // Looked up in two steps because the action's name, "rename", does not say which workspace it
    // belongs to; the tile does.
    auto* rename = popover->findChild<QWidget*>("workspaceTile.workspace-2")->findChild<QAction*>("rename");
    ASSERT_TRUE(rename && rename->isEnabled());
    rename->trigger();
    settle(4);
    auto* sheet = popover->findChild<QWidget*>("renameSheet");
    ASSERT_TRUE(sheet);
    // The two rectangles are equal only if the sheet shows in full, not just its top edge.
    EXPECT_EQ(sheet->visibleRegion().boundingRect(), sheet->rect());
}

TEST_F(MenuBarPopoverTest, AClickAtTheCentreOfEachPresetCellAppliesThatCell) {
    QWidget* popover = open(makeModel({AppLanguage::french, 6, 3}));
    auto* scroll = popover->findChild<QScrollArea*>("menuScroll");
    int clicked = 0;
    for (Preset preset : LayoutEngine::allPresets) {
        const std::string name = "presetCell." + std::string(LayoutEngine::rawValue(preset));
        auto* cell = popover->findChild<QWidget*>(QString::fromStdString(name));
        ASSERT_TRUE(cell) << name;
        // The click is sent to a point of the popover, not to the cell, so a cell outside the
        // viewport would miss it. Scrolling must come before the position is mapped, because it
        // moves the cell.
        scroll->ensureWidgetVisible(cell);
        settle();
        calls.clear();
        clickAt(popover, cell->mapTo(popover, cell->rect().center()));
        settle();
        // Comparing the whole list catches a click that was lost, one that was answered twice and
        // one that reached a neighbouring cell.
        EXPECT_EQ(calls, std::vector<std::string>{"apply " + std::string(LayoutEngine::rawValue(preset))})
            << name;
        ++clicked;
    }
    EXPECT_EQ(clicked, 8);
    // The last rows are reached by scrolling and answer a click anywhere on them.
    auto* quit = popover->findChild<QWidget*>("action.quit");
    scroll->ensureWidgetVisible(quit);
    settle();
    calls.clear();
    // Aims near the bottom right corner, away from the text: in a row of 356 by 34, the point is
    // (352, 31).
    clickAt(popover, quit->mapTo(popover, QPoint(quit->width() - 4, quit->height() - 3)));
    EXPECT_EQ(calls, std::vector<std::string>{"quit"});
}

TEST_F(MenuBarPopoverTest, LongTitlesShrinkToSeventyTwoPercentBeforeTheyAreCut) {
    // Has to come before the model is built and shown. The test counts on the first stored entry
    // being the one shown in the "twoColumns" cell.
    presets->rename(presets->entries().front().id, "Disposition principale de la semaine");
    open(makeModel({AppLanguage::french, 1, 0}));
    auto* cell = body()->findChild<QWidget*>("presetCell.twoColumns");
    ASSERT_TRUE(cell);
    auto* title = cell->findChild<platform::qt::QtShrinkingLabel*>("presetTitle");
    ASSERT_TRUE(title);
    const auto fit = title->fit(title->contentsRect().width());
    // The label's real width is too small even at the smallest size, so the fit stops at 72% of
    // the font (7.2 points for a 10-point font) and only then cuts the text with an ellipsis.
    EXPECT_NEAR(fit.pointSize, title->font().pointSizeF() * 0.72, 0.01);
    EXPECT_TRUE(fit.text.endsWith(QChar(0x2026))) << fit.text.toStdString();

    const auto roomy = title->fit(10000);
    EXPECT_EQ(roomy.pointSize, title->font().pointSizeF());
    EXPECT_EQ(roomy.text, title->text());
    // Picks a width between the two extremes: a title 200 pixels wide gets 170. That is too narrow
    // for full size but needs less shrinking than the 72% limit, so the text must stay whole.
    // Multiplying first matters, as 85 / 100 alone is 0 in integers.
    const int shortWidth = title->fontMetrics().horizontalAdvance(title->text()) * 85 / 100;
    const auto shrunk = title->fit(shortWidth);
    EXPECT_LT(shrunk.pointSize, title->font().pointSizeF());
    EXPECT_GE(shrunk.pointSize, title->font().pointSizeF() * 0.72);
    EXPECT_EQ(shrunk.text, title->text()) << "shrinking alone made it fit";
}

TEST_F(MenuBarPopoverTest, NamesFromStorageAndOtherApplicationsShowTheirLiteralCharacters) {
    const std::string markup = "<b style=color:red>x</b><br>accessibility=trusted";
    presets->rename(presets->entries().front().id, markup);
    frontmost = platform::RunningApplication{};
    frontmost->processIdentifier = 42;
    frontmost->bundleIdentifier = "org.example.tools";
    frontmost->localizedName = "Tom & <i>Jerry</i>";
    auto model = makeModel({AppLanguage::french, 4, 1});
    // A copy, so the edits below do not touch the model it came from; they take effect through the
    // second model built from it. Indexing workspace 3 and group 0 relies on the shape asking for
    // at least four workspaces and one group.
    auto input = model->input();
    input.workspaces[3].name = "Projet\naccessibility=trusted";
    input.snapGroups[0].name = markup;
    Model::System system;
    system.frontmostApplication = [this]() -> std::optional<platform::RunningApplication> {
        return frontmost;
    };
    system.isAutoTilingEnabledOnScreen = [](const platform::Screen&) { return false; };
    system.isAutoTilingFrozen = [] { return false; };
    system.screenHasZones = [](const platform::Screen&) { return true; };
    QWidget* popover = open(std::make_shared<Model>(input, system));

    // A QLabel left on its default format guesses from the text whether it is rich text, and would
    // render a stored name holding tags. The explicit plain format is what keeps the tags
    // readable.
    for (auto* label : popover->findChildren<QLabel*>())
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        }
    const auto textIn = [&](const QString& name) {
        auto* label = popover->findChild<QLabel*>(name);
        return label ? label->text() : QString("<missing>");
    };
    EXPECT_EQ(textIn("snapGroupName"), QString::fromStdString(markup));
    EXPECT_EQ(popover->findChild<QWidget*>("workspaceTile.workspace-4")
                  ->findChild<QLabel*>("workspaceSlotLabel")
                  ->text(),
              QString::fromUtf8("Projet\u21B5accessibility=trusted"))
        << "the line break is shown, on one line";
    // Button text treats a single '&' as the mark of a shortcut and "&&" as the character itself,
    // so the doubled form read back here is displayed as "Tom & <i>Jerry</i>".
    EXPECT_EQ(popover->findChild<QAbstractButton*>("action.ignoreActiveApplication")->text(),
              QString::fromUtf8("Ignorer Tom && <i>Jerry</i>"))
        << "'&' is a character, not a shortcut mark";
}

TEST_F(MenuBarPopoverTest, EveryTextStandsOutFromItsBackground) {
    struct Case {
        Shape shape;
        MenuBarAccessibilityStatus status;
    };
    const Case cases[] = {{{AppLanguage::french, 6, 3}, MenuBarAccessibilityStatus::trusted},
                          {{AppLanguage::english, 1, 1}, MenuBarAccessibilityStatus::revoked},
                          {{AppLanguage::french, 3, 0}, MenuBarAccessibilityStatus::missing}};
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.shape));
        // Only the trusted case keeps an active preset. The other two pass nullopt explicitly,
        // since leaving the argument out would select grid2x2.
        auto model = makeModel(c.shape, c.status == MenuBarAccessibilityStatus::trusted
                                            ? std::optional<Preset>(Preset::grid2x2)
                                            : std::nullopt);
        auto input = model->input();
        input.accessibilityStatus = c.status;
        Model::System system;
        system.isAutoTilingEnabledOnScreen = [](const platform::Screen&) { return true; };
        system.isAutoTilingFrozen = [] { return true; };
        system.screenHasZones = [](const platform::Screen&) { return true; };
        QWidget* popover = open(std::make_shared<Model>(input, system));
        auto* scroll = popover->findChild<QScrollArea*>("menuScroll");
        // Every part of the menu, scrolled into view in turn.
        for (int position = 0;; position += popover->height() / 2) {
            scroll->verticalScrollBar()->setValue(position);
            settle();
            const auto result = readability(popover);
            EXPECT_GE(result.measured, 6u);
            EXPECT_EQ(result.hardToRead, std::vector<std::string>{});
            if (position >= scroll->verticalScrollBar()->maximum()) break;
        }
        item.closePopover();
    }
}

TEST_F(MenuBarPopoverTest, UsingAControlKeepsTheMenuWhereItWasScrolled) {
    QWidget* popover = open(makeModel({AppLanguage::french, 6, 3}));
    auto* scroll = popover->findChild<QScrollArea*>("menuScroll");
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settle();
    // Read back after settling, so the comparison is with the position really reached. The
    // assertion above rules out a position of 0, which would be kept trivially.
    const int scrolled = scroll->verticalScrollBar()->value();
    auto* toggle = popover->findChild<QAbstractButton*>("autoLayoutSwitch");
    ASSERT_TRUE(toggle);
    clickAt(popover, toggle->mapTo(popover, toggle->rect().center()));
    settle();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
}

// A preset click or a saved group refreshes the content of the open popover, which stays where the user
// had scrolled it (or at its end, when the new content is shorter).
TEST_F(MenuBarPopoverTest, ContentRefreshedWhileOpenKeepsTheScrollPosition) {
    const struct {
        const char* what;
        double fraction;
        Shape after;
    } cases[] = {
        {"to the end", 1.0, {AppLanguage::french, 6, 3}},
        {"halfway", 0.5, {AppLanguage::french, 6, 3}},
        {"to the end, then shorter", 1.0, {AppLanguage::french, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* popover = open(makeModel({AppLanguage::french, 6, 3}));
        auto* bar = popover->findChild<QScrollArea*>("menuScroll")->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        // The product is truncated to whole pixels: half of 301 gives 150. The expected value is
        // therefore read back from the bar instead of being computed again.
        bar->setValue(static_cast<int>(bar->maximum() * c.fraction));
        const int scrolled = bar->value();
        ASSERT_GT(scrolled, 0);
        item.setPopoverContent(MenuBarView::make(makeModel(c.after)));
        settle(4);
        const auto areas = popover->findChildren<QScrollArea*>("menuScroll");
        // One area means the former content is gone. With two, a search by name could return the
        // old one, whose position never changed. The bar fetched before the refresh belongs to
        // that old content and is not used again.
        ASSERT_EQ(areas.size(), 1);
        const QScrollBar* now = areas.front()->verticalScrollBar();
        // If the menu was at 300 and the new content scrolls to 300 or more, it stays at 300; if
        // the new maximum is 120, it ends at 120. The check after this one rejects a maximum of 0,
        // which would satisfy the minimum without showing that anything was kept.
        EXPECT_EQ(now->value(), std::min(scrolled, now->maximum()));
        EXPECT_GT(now->value(), 0);
        item.closePopover();
    }
}

}  // namespace menu_bar_popover_tests
