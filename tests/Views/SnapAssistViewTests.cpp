// The snap assist panel rendered offscreen: its sizes from the tile counts, its texts, and what its tiles
// and close button report.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>

#include "Features/HUD/Views/QtSnapAssistPanel.hpp"
#include "Features/HUD/Views/SnapAssistIconCache.hpp"
#include "Features/HUD/Views/SnapAssistTexts.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Support/SimPlatform.hpp"
#include "ViewInspection.hpp"

namespace snap_assist_view_tests {

using namespace quenvale;
using quenvale::hud_views::QtSnapAssistPanel;
using quenvale::hud_views::SnapAssistPanelGeometry;
using quenvale::hud_views::SnapAssistTexts;
using Slot = SnapAssistPanel::Slot;
using Candidate = LayoutTransactionOrchestrator::SnapAssistCandidate;
using Docked = LayoutTransactionOrchestrator::SnapAssistDockedCandidate;

namespace {

// The shared bundle identifier keeps candidates uniform, so tests tell windows apart by number.
// Tests that look up icons by identifier build their Candidate directly instead.
Candidate open(uint32_t number, std::string app, std::string title) {
    return Candidate{WindowID::cgWindowID(number), std::move(app), std::move(title), "com.example.app"};
}

Docked docked(uint32_t number, std::string app, std::string title) {
    return Docked{WindowID::cgWindowID(number), 1, "com.example.app", std::move(app), std::move(title), true};
}

// Numbers run on from firstNumber through the open windows and then the docked ones, so every
// window in a slot has its own identity. slot("a", "A", 3, 1, 10) gives open windows 10, 11 and 12
// and docked window 13. Two slots in one offer need separate starting numbers, or their windows
// share identities.
Slot slot(std::string zoneID, std::string title, int openCount, int dockedCount, uint32_t firstNumber = 1) {
    Slot s{std::move(zoneID), std::move(title), {}, {}};
    for (int i = 0; i < openCount; ++i)
        s.candidates.push_back(open(firstNumber++, "Notes", "Note " + std::to_string(i)));
    for (int i = 0; i < dockedCount; ++i)
        s.dockedCandidates.push_back(docked(firstNumber++, "Mail", "Inbox"));
    return s;
}

// The offscreen screen: 800 by 800 at the origin.
const platform::Screen assistScreen{1, "Offscreen", {0, 0, 800, 800}, {0, 0, 800, 800}, 1};

// Finds labels at any depth by exact object name, hidden ones included, so an empty list means
// that no such label exists, not that it is merely out of sight.
QStringList labelTexts(const QWidget* root, const char* name) {
    QStringList out;
    for (const QLabel* label : root->findChildren<QLabel*>(name)) out << label->text();
    return out;
}

// Member order matters here. The language store and the icon cache are built on sim, so sim comes
// first; the panel holds pointers to these members and callbacks into the fixture, so it comes
// last and is destroyed before them.
class SnapAssistViewTest : public ::testing::Test {
  protected:
    // Builds the panel on first use and returns the same one afterwards, so a test can change sim
    // or the language before the panel exists. Reduced transparency is passed as a callback, which
    // lets a test flip the flag later without rebuilding the panel.
    QtSnapAssistPanel& panel() {
        if (!panel_)
            panel_ = std::make_unique<QtSnapAssistPanel>(QtSnapAssistPanel::Collaborators{
                &language, [this] { return reduceTransparency; }, &sim.desktop.compositing(), icons});
        return *panel_;
    }
    // Each of the three callbacks appends a line to selected: zone and window for an open tile,
    // the same with a "dock " prefix for a docked one, and "close" for the button. One list
    // therefore records both what was reported and in which order.
    void present(const std::vector<Slot>& slots, std::optional<std::string> message = std::nullopt) {
        panel().present(
            slots, message, assistScreen,
            [this](const std::string& zone, const WindowID& id) {
                selected.push_back(zone + " " + id.canonicalValue());
            },
            [this](const std::string& zone, const WindowID& id) {
                selected.push_back("dock " + zone + " " + id.canonicalValue());
            },
            [this] { selected.push_back("close"); });
    }

    quenvale::testing::SimPlatform sim;
    AppLanguageStore language{sim.defaults};
    bool reduceTransparency = false;
    std::shared_ptr<hud_views::SnapAssistIconCache> icons =
        std::make_shared<hud_views::SnapAssistIconCache>(&sim.desktop);
    std::vector<std::string> selected;
    std::unique_ptr<QtSnapAssistPanel> panel_;
};

}  // namespace

// The expected widths follow 80 points per tile plus 16, held between 320 and 560. Four tiles give
// 4 * 80 + 16 = 336; three would give 256 and are raised to 320, and seven would give 576 and are
// cut to 560.
TEST(SnapAssistGeometryTest, WidthFollowsTheLongestRowWithinItsBounds) {
    const std::pair<int, double> cases[] = {{0, 320}, {1, 320}, {3, 320}, {4, 336},
                                            {5, 416}, {6, 496}, {7, 560}, {12, 560}};
    for (const auto& [tiles, width] : cases)
        EXPECT_DOUBLE_EQ(SnapAssistPanelGeometry::panelWidth(tiles), width) << tiles;
}

// The figures add up from an 88-point header, 88 per tile row, 22 per slot label, 18 for the
// Dock's title and 10 between slots. The third case is 88 + (22 + 88 + 18 + 88) + 10 + (22 + 18 +
// 88) = 442: the second slot has no open windows and so no open row. A single named slot drops its
// label, as the first case shows.
TEST(SnapAssistGeometryTest, HeightAddsBlocksLabelsAndGaps) {
    const struct {
        std::vector<int> open;
        std::vector<int> docked;
        bool singleName;
        double height;
    } cases[] = {
        {{2}, {0}, true, 176},
        {{1}, {0}, false, 198},
        {{3, 0}, {1, 2}, false, 442},
        {{1, 1},
         {},
         true,
         88 + 110 + 110 + 10},  // labels stay with two slots; missing docked counts are none
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(SnapAssistPanelGeometry::panelHeight(c.open, c.docked, c.singleName), c.height);
}

TEST(SnapAssistGeometryTest, TheFittingHeightAddsTheGapsBetweenTheHeaderBlocksAndTheirItems) {
    // The expected values are written as the plain height plus its gaps: 10 under the header and 4
    // between neighbouring items of a slot. Four items have three gaps (12) and three items have
    // two (8). With no slots there is nothing to separate, so the header's 88 stands alone.
    const struct {
        std::vector<int> open;
        std::vector<int> docked;
        bool singleName;
        double height;
    } cases[] = {
        {{2}, {0}, true, 176 + 10},                  // one row, no label: only the gap under the header
        {{1}, {0}, false, 198 + 10 + 4},             // label and row
        {{0}, {1}, true, 194 + 10 + 4},              // the Dock's title and row
        {{3, 0}, {1, 2}, false, 442 + 10 + 12 + 8},  // four items, then three
        {{}, {}, false, 88},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(SnapAssistPanelGeometry::fittingPanelHeight(c.open, c.docked, c.singleName),
                         c.height)
            << c.height;
}

TEST(SnapAssistTextsTest, CaptionsFallBackToNameThenIdentity) {
    // Taken from the identifier itself, so the table does not depend on how an identity is written
    // out. The number must match the 9 used in the loop below.
    const std::string identity = WindowID::cgWindowID(9).canonicalValue();
    const struct {
        std::string app, title, caption, tooltip, dockPrimary;
        std::optional<std::string> dockSecondary;
    } cases[] = {
        {"Notes", "Todo", "Todo", "Notes \u2014 Todo", "Notes", "Todo"},
        {"Notes", "", "Notes", "Notes", "Notes", std::nullopt},
        {"", "Todo", "Todo", "Todo", "Todo", "Todo"},
        {"", "", identity, identity, identity, std::nullopt},
        {"Mail", "Mail", "Mail", "Mail \u2014 Mail", "Mail", std::nullopt},
    };
    // The open caption prefers the title, then the application's name, then the identity. The
    // docked primary line prefers the name instead. The secondary line is absent when the title is
    // empty or equals the application's name; with no name at all, the title stands on both lines.
    for (const auto& c : cases) {
        EXPECT_EQ(SnapAssistTexts::openCaption(open(9, c.app, c.title)), c.caption);
        EXPECT_EQ(SnapAssistTexts::openTooltip(open(9, c.app, c.title)), c.tooltip);
        EXPECT_EQ(SnapAssistTexts::dockedPrimary(docked(9, c.app, c.title)), c.dockPrimary);
        EXPECT_EQ(SnapAssistTexts::dockedSecondary(docked(9, c.app, c.title)), c.dockSecondary);
    }
    EXPECT_EQ(SnapAssistTexts::dockedAccessibilityLabel(docked(9, "Mail", "Inbox"), true),
              "Mail \u2014 Inbox, In the Dock");
    // The flag picks English when true and French when false. Surrounding white space is trimmed
    // from the zone's title, and a title that is blank after trimming gives the hint without a
    // zone.
    EXPECT_EQ(SnapAssistTexts::placeHint("  Left \n", false), "Placer cette fen\u00eatre dans Left");
    EXPECT_EQ(SnapAssistTexts::placeHint("   ", true), "Place this window");
}

TEST_F(SnapAssistViewTest, OneNamedSlotShowsTheNameInTheTitleAndCentredTiles) {
    present({slot("left", "Left", 2, 0)});
    ASSERT_TRUE(panel().isVisible());
    // The height is the fitting one, 176 + 10 = 186. Centred on the 800 by 800 screen, that puts
    // the corner at (800 - 320) / 2 = 240 and (800 - 186) / 2 = 307.
    EXPECT_EQ(panel().window()->geometry(), QRect(240, 307, 320, 186));
    EXPECT_EQ(labelTexts(panel().content(), "snapAssistTitle"), QStringList{"Choisir une app pour « Left »"});
    EXPECT_EQ(labelTexts(panel().content(), "snapAssistSubtitle"),
              QStringList{"Sélectionnez l’application à placer dans cette zone."});
    EXPECT_TRUE(labelTexts(panel().content(), "zoneLabel").isEmpty());
    EXPECT_EQ(panel().content()->findChildren<QPushButton*>("openTile").size(), 2);
    EXPECT_EQ(panel().content()->findChildren<QScrollArea*>().size(), 0);
}

TEST_F(SnapAssistViewTest, BlankZoneTitleTakesTheGenericTitleAndKeepsItsLabel) {
    // Set before the panel is first built. Tests that leave the language alone expect the French
    // texts.
    language.setLanguage(AppLanguage::english);
    present({slot("left", "   ", 1, 0)});
    EXPECT_EQ(labelTexts(panel().content(), "snapAssistTitle"), QStringList{"Complete the layout"});
    EXPECT_EQ(labelTexts(panel().content(), "zoneLabel"), QStringList{"   "});
    // A blank title does not count as a single name, so the label stays and takes its space: 198 +
    // 10 + 4 = 212.
    EXPECT_EQ(panel().window()->height(), 212);
}

TEST_F(SnapAssistViewTest, TilesReportTheirZoneAndWindowAndTheCloseButtonCloses) {
    present({slot("a", "A", 3, 1, 10), slot("b", "B", 0, 2, 20)});
    // The same tile counts as the largest fitting-height case: 442 + 10 + 12 + 8 = 472. The
    // longest row has three tiles, so the width stays at its lower bound of 320.
    EXPECT_EQ(panel().window()->size(), QSize(320, 472));
    const auto blocks = panel().content()->findChildren<QWidget*>("slotBlock");
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0]->findChildren<QScrollArea*>("openRow").size(), 1);
    EXPECT_EQ(blocks[1]->findChildren<QWidget*>("openRow").size(), 0);
    EXPECT_EQ(labelTexts(blocks[1], "dockedSectionTitle"), QStringList{"Dans le Dock"});

    // Open tiles of the first slot are windows 10, 11 and 12, so index 1 must report 11. The
    // second slot starts at 20 and has no open windows, so its first docked tile must report 20.
    blocks[0]->findChildren<QPushButton*>("openTile").at(1)->click();
    blocks[1]->findChildren<QPushButton*>("dockedTile").at(0)->click();
    panel().content()->findChild<QPushButton*>("snapAssistClose")->click();
    EXPECT_EQ(selected,
              (std::vector<std::string>{"a " + WindowID::cgWindowID(11).canonicalValue(),
                                        "dock b " + WindowID::cgWindowID(20).canonicalValue(), "close"}));
    // The panel only reports; its owner hides it.
    EXPECT_TRUE(panel().isVisible());
}

TEST_F(SnapAssistViewTest, EmptyMessageShowsOnlyTheHeader) {
    // A slot without windows still presents the panel, unlike an empty slot list, which hides it.
    // The message takes the subtitle's place, and the height is the bare 88-point header.
    present({slot("a", "A", 0, 0)}, "Aucune fenêtre disponible pour cette zone.");
    EXPECT_EQ(panel().window()->size(), QSize(320, 88));
    EXPECT_EQ(labelTexts(panel().content(), "snapAssistSubtitle"),
              QStringList{"Aucune fenêtre disponible pour cette zone."});
    EXPECT_TRUE(panel().content()->findChildren<QWidget*>("slotBlock").isEmpty());
}

TEST_F(SnapAssistViewTest, NoSlotHidesAndKeepsContentAndFrame) {
    present({slot("left", "Left", 5, 0)});
    // Copied by value before the second call, so it can be compared with the frame left after
    // hiding. Five tiles make it 5 * 80 + 16 = 416 wide, which a reset to the minimum width would
    // change.
    const QRect frame = panel().window()->geometry();
    const QWidget* content = panel().content();
    present({});
    EXPECT_FALSE(panel().isVisible());
    EXPECT_EQ(panel().content(), content);
    EXPECT_EQ(panel().window()->geometry(), frame);
    EXPECT_EQ(frame.width(), 416);
}

TEST_F(SnapAssistViewTest, ReducedTransparencyDarkensTheScrimAtTheNextPresentation) {
    present({slot("left", "Left", 1, 0)});
    EXPECT_DOUBLE_EQ(panel().scrimAlpha(), 0.45);
    reduceTransparency = true;
    // The flag is read when the panel is presented, so flipping it leaves the scrim already on
    // screen as it was.
    EXPECT_DOUBLE_EQ(panel().scrimAlpha(), 0.45);
    present({slot("left", "Left", 1, 0)});
    EXPECT_DOUBLE_EQ(panel().scrimAlpha(), 0.92);
}

TEST_F(SnapAssistViewTest, EachOfferResizesThePanelBothWays) {
    // The order of the offers is part of the test: one panel is reused for all of them, so it has
    // to grow and shrink in both directions. Going from six tiles back to one shows a width left
    // over from the previous offer, and going from two slots back to one shows a leftover height.
    const struct {
        std::vector<Slot> slots;
        QSize size;
    } offers[] = {
        {{slot("left", "Left", 2, 0)}, {320, 186}},
        {{slot("left", "Left", 6, 0)}, {496, 186}},
        {{slot("left", "Left", 1, 0)}, {320, 186}},
        {{slot("a", "A", 3, 1, 10), slot("b", "B", 0, 2, 20)}, {320, 472}},
        {{slot("left", "Left", 7, 0)}, {560, 186}},
        {{slot("left", "   ", 4, 0)}, {336, 212}},
        {{slot("left", "Left", 0, 1)}, {320, 208}},
    };
    for (const auto& offer : offers) {
        present(offer.slots);
        // Lets posted layout and resize events run before anything is measured; otherwise the
        // positions below could still belong to the previous offer.
        QCoreApplication::processEvents();
        const QRect frame = panel().window()->geometry();
        EXPECT_EQ(frame.size(), offer.size) << offer.slots.front().candidates.size();
        // Centred on the 800 by 800 screen.
        EXPECT_EQ(frame.center(), QRect(0, 0, 800, 800).center()) << offer.slots.front().candidates.size();
        // The header spans the panel: nothing is clipped to an earlier, smaller size.
        const auto* close = panel().content()->findChild<QPushButton*>("snapAssistClose");
        // (The scrim's one-point border lies inside the 12-point margin.)
        EXPECT_NEAR(close->mapTo(panel().window(), QPoint(close->width(), 0)).x(), frame.width() - 12, 1)
            << offer.slots.front().candidates.size();
        // Every tile lies whole inside the margins: the last row is not cut short.
        const auto tiles = panel().content()->findChildren<QPushButton*>(QRegularExpression("Tile$"));
        // Without this check, a name that no longer matches would leave the loop below with
        // nothing to test and still pass.
        ASSERT_FALSE(tiles.isEmpty());
        for (const auto* tile : tiles) {
            const QRect inWindow(tile->mapTo(panel().window(), QPoint(0, 0)), tile->size());
            EXPECT_LE(inWindow.bottom(), frame.height() - 12) << tile->objectName().toStdString();
            EXPECT_EQ(tile->height(), 88);
        }
    }
}

TEST_F(SnapAssistViewTest, TilesTakeTheKeyboardAndShowTheBadgeWhileTargeted) {
    present({slot("left", "Left", 3, 0)});
    const auto tiles = panel().content()->findChildren<QPushButton*>("openTile");
    ASSERT_EQ(tiles.size(), 3);
    // A shown badge stands over the tile's top-trailing corner, 4 points right and 4 up.
    const auto badgeShown = [this](QPushButton* tile) {
        // The expected badge starts 12 points left of the tile's right edge and is 16 wide, so it
        // ends 4 points beyond it. The comparison is made in the content's coordinates, while
        // geometry() is relative to the badge's parent, so it holds only while that parent shares
        // the content's origin.
        const QPoint corner = tile->mapTo(panel().content(), QPoint(tile->width(), 0));
        const QRect expected(corner + QPoint(4 - 16, -4), QSize(16, 16));
        for (const auto* badge : panel().content()->findChildren<QWidget*>("tileBadge"))
            if (!badge->isHidden() && badge->geometry() == expected) return true;
        return false;
    };
    for (auto* tile : tiles) {
        EXPECT_TRUE(tile->focusPolicy() & Qt::TabFocus);
        EXPECT_FALSE(badgeShown(tile));
    }

    // Shown, the panel leaves the keyboard where it was; a click into it makes it the keyboard's target.
    EXPECT_NE(QApplication::activeWindow(), panel().window());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), panel().window()->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel().window(), &press);
    QCoreApplication::processEvents();
    // Qt gives keyboard focus only within the active window, so the focus checks that follow mean
    // nothing unless this holds.
    ASSERT_EQ(QApplication::activeWindow(), panel().window());

    tiles[0]->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(badgeShown(tiles[0]));
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(tiles[0], &tab);
    EXPECT_TRUE(tiles[1]->hasFocus());
    EXPECT_FALSE(badgeShown(tiles[0]));
    EXPECT_TRUE(badgeShown(tiles[1]));

    // A push button clicks when Space is released, so both the press and the release have to be
    // sent. The second tile is window 2, since numbering starts at 1.
    QKeyEvent spaceDown(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent spaceUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(tiles[1], &spaceDown);
    QApplication::sendEvent(tiles[1], &spaceUp);
    EXPECT_EQ(selected, std::vector<std::string>{"left " + WindowID::cgWindowID(2).canonicalValue()});

    // The pointer over a tile targets it as well; leaving it drops only its own badge.
    QHoverEvent enter(QEvent::HoverEnter, QPointF(10, 10), QPointF(10, 10), QPointF(-1, -1));
    QApplication::sendEvent(tiles[2], &enter);
    EXPECT_TRUE(badgeShown(tiles[2]));
    QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(10, 10));
    QApplication::sendEvent(tiles[2], &leave);
    // Focus and hover target tiles independently: the second tile keeps the keyboard and its badge
    // while the pointer comes and goes over the third.
    EXPECT_FALSE(badgeShown(tiles[2]));
    EXPECT_TRUE(badgeShown(tiles[1]));
}

TEST_F(SnapAssistViewTest, TilesShowTheApplicationsIconLookedUpOnceAndMissesAgain) {
    const int32_t painter = sim.addApp("Painter", "com.example.painter");
    sim.addApp("Plain", "com.example.plain");
    // A 4 by 4 icon needs 16 pixels. One opaque colour throughout means that scaling it to the
    // tile's icon size leaves the centre pixel unchanged, so the test can compare it exactly.
    platform::ApplicationIcon red;
    red.width = red.height = 4;
    red.argb.assign(16, 0xFFE01010u);
    sim.desktop.setApplicationIcon(painter, red);
    Slot offer{"left", "Left", {}, {}};
    offer.candidates.push_back(
        Candidate{WindowID::cgWindowID(1), "Painter", "Canvas", "com.example.painter"});
    offer.candidates.push_back(Candidate{WindowID::cgWindowID(2), "Plain", "Text", "com.example.plain"});
    // Has neither a name nor a bundle identifier, so there is nothing to look an icon up by.
    offer.candidates.push_back(Candidate{WindowID::cgWindowID(3), "", "Untitled", std::nullopt});

    const auto iconCentre = [this](int index) {
        // The tiles are looked up on each call, so the helper reads those of the latest
        // presentation and not pointers kept from an earlier one.
        const auto tiles = panel().content()->findChildren<QPushButton*>("openTile");
        const QLabel* icon = tiles.at(index)->findChild<QLabel*>("tileIcon");
        const QImage image = icon->pixmap().toImage();
        EXPECT_EQ(icon->size(), QSize(58, 58));
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    present({offer});
    EXPECT_EQ(iconCentre(0), QColor(0xE0, 0x10, 0x10));
    // Without an icon: the placeholder, clear in its middle.
    EXPECT_EQ(iconCentre(1).alpha(), 0);
    EXPECT_EQ(iconCentre(2).alpha(), 0);
    const int asked = sim.desktop.applicationIconRequests();
    EXPECT_EQ(asked, 2);  // no bundle identifier asks nothing

    present({offer});
    EXPECT_EQ(iconCentre(0), QColor(0xE0, 0x10, 0x10));
    // The icon found for Painter comes from the cache. Plain had none, and that result is not
    // remembered, so an icon that becomes available later can still be picked up.
    EXPECT_EQ(sim.desktop.applicationIconRequests(), asked + 1);  // only the miss asks again
}

TEST_F(SnapAssistViewTest, WithoutACompositorThePanelIsOpaqueAndCutToItsRoundedRectangle) {
    // Switched off before the panel is first presented, so the panel comes up shaped from the
    // start.
    sim.desktop.compositing().setCompositing(false);
    present({slot("left", "Left", 2, 0)});
    ASSERT_TRUE(panel().isShaped());
    const QRegion mask = panel().window()->mask();
    // The panel is 320 by 186, so its last pixel is (319, 185). The middle and the middle of the
    // top edge belong to the shape, while the two opposite corners are cut away by the rounding.
    EXPECT_TRUE(mask.contains(QPoint(160, 88)));
    EXPECT_TRUE(mask.contains(QPoint(160, 0)));
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(319, 185)));
    EXPECT_DOUBLE_EQ(panel().scrimAlpha(), 1.0);

    sim.desktop.compositing().setCompositing(true);
    // No new presentation happens in between: the panel follows the compositor's change at once,
    // unlike the transparency flag. An empty region from mask() means that the window has no mask.
    EXPECT_TRUE(panel().window()->mask().isEmpty());
    EXPECT_DOUBLE_EQ(panel().scrimAlpha(), 0.45);
}

// Titles and names of other applications' windows show as written, in captions and in tooltips alike.
TEST_F(SnapAssistViewTest, WindowTitlesAndApplicationNamesAreNeverReadAsMarkup) {
    // Contains real tags, so a label or tooltip that guesses its text format would take it for
    // rich text.
    const QString markup = QStringLiteral("<b>Bold</b><br>Forged");
    const std::string text = markup.toStdString();
    const struct {
        const char* what;
        Slot slot;
    } cases[] = {
        {"an open window's title", Slot{"a", "Left", {open(1, "Notes", text)}, {}}},
        {"an application's name", Slot{"a", "Left", {open(1, text, "Note")}, {}}},
        {"a docked window's title", Slot{"a", "Left", {}, {docked(2, "Mail", text)}}},
        {"a docked application's name", Slot{"a", "Left", {}, {docked(2, text, "Inbox")}}},
    };
    for (const auto& c : cases) {
        present({c.slot});
        EXPECT_EQ(quenvale::testing::views::markupReadAsRichText(panel().window(), markup),
                  std::vector<std::string>{})
            << c.what;
        bool tooltipShowsIt = false;
        // Qt shows a tooltip that looks like markup as rich text, so the name has to be in its
        // escaped form to appear as written. One matching button is enough, as the close button is
        // among those searched.
        for (auto* tile : panel().window()->findChildren<QPushButton*>())
            tooltipShowsIt = tooltipShowsIt || tile->toolTip().contains(markup.toHtmlEscaped());
        EXPECT_TRUE(tooltipShowsIt) << c.what << ": the tile's tooltip names it";
    }
}

}  // namespace snap_assist_view_tests
