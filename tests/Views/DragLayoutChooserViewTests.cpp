// The top-edge chooser strip rendered offscreen: its tiles and what each holds, the hovered tile's
// highlight, and the overlay window the shared chooser panel drives once installed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>

#include "Features/Drag/DragLayoutChooserPanel.hpp"
#include "Features/Drag/Views/DragLayoutChooserView.hpp"
#include "Features/HUD/Views/PresetPickerParts.hpp"
#include "Features/MenuBar/Views/WorkspaceMiniatureView.hpp"
#include "Support/SimPlatform.hpp"

using namespace quenvale;
using quenvale::drag_views::DragLayoutChooserView;
using quenvale::drag_views::QtDragLayoutChooserPanel;
using quenvale::hud_views::PresetPickerThumbnailView;
using Preset = LayoutEngine::LayoutPreset;

namespace {

std::vector<DragChooserItem> mixedItems() {
    return {DragChooserItem::preset(Preset::twoColumns), DragChooserItem::preset(Preset::grid2x2),
            DragChooserItem::group("g1", "Coding", {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}})};
}

QWidget* tileContent(const DragLayoutChooserView& view, int index) {
    const auto* tile = view.findChild<QWidget*>(QStringLiteral("chooserTile.%1").arg(index));
    if (!tile) return nullptr;
    // The tiles' classes carry no meta-object of their own, so children are found by object name.
    if (auto* thumb = tile->findChild<QWidget*>(QStringLiteral("presetThumbnail"))) return thumb;
    return tile->findChild<QWidget*>(QStringLiteral("workspaceMiniature"));
}

bool isContentActive(QWidget* content) {
    if (auto* thumb = dynamic_cast<PresetPickerThumbnailView*>(content)) return thumb->isActive();
    return dynamic_cast<WorkspaceMiniatureView*>(content)->isActive();
}

// Pixels of a tile's frame that are clearly accent blue.
int accentPixels(const QImage& image, const QRect& tile) {
    int count = 0;
    for (int y = tile.top(); y <= tile.bottom(); ++y)
        for (int x = tile.left(); x <= tile.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() - c.red() > 80) ++count;
        }
    return count;
}

QWidget* chooserWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("dragLayoutChooserPanel")) return widget;
    return nullptr;
}

DragLayoutChooserView* chooserView(QWidget* window) {
    return dynamic_cast<DragLayoutChooserView*>(
        window->findChild<QWidget*>(QStringLiteral("dragLayoutChooserView"), Qt::FindDirectChildrenOnly));
}

}  // namespace

TEST(DragLayoutChooserViewTest, TilesSitInARowAndHoldAThumbnailOrAMiniature) {
    const DragLayoutChooserView view(mixedItems(), std::nullopt);
    EXPECT_EQ(view.objectName(), QStringLiteral("dragLayoutChooserView"));
    EXPECT_EQ(view.size(), QSize(282, 70));  // 3 tiles of 82, 2 gaps of 10, 8 of padding each side
    ASSERT_EQ(view.tiles().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QWidget* tile = view.tiles()[static_cast<std::size_t>(i)];
        EXPECT_EQ(tile->objectName(), QStringLiteral("chooserTile.%1").arg(i));
        EXPECT_EQ(tile->geometry(), QRect(8 + 92 * i, 8, 82, 54));
        QWidget* content = tileContent(view, i);
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->geometry(), QRect(6, 6, 70, 42));  // 70 x 42 centred in 82 x 54
        EXPECT_FALSE(isContentActive(content));
    }
    EXPECT_NE(dynamic_cast<PresetPickerThumbnailView*>(tileContent(view, 1)), nullptr);
    auto* miniature = dynamic_cast<WorkspaceMiniatureView*>(tileContent(view, 2));
    ASSERT_NE(miniature, nullptr);
    EXPECT_EQ(miniature->layout().zones,
              (std::vector<LayoutTransactionOrchestrator::PreviewZone>{{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}}));
    // A group's name is carried, never drawn.
    EXPECT_TRUE(view.findChildren<QLabel*>().isEmpty());
}

TEST(DragLayoutChooserViewTest, OnlyTheHoveredTileIsActiveAndDrawnInTheAccent) {
    for (int hovered = 0; hovered < 3; ++hovered) {
        SCOPED_TRACE(hovered);
        DragLayoutChooserView view(mixedItems(), hovered);
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        view.render(&image);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(isContentActive(tileContent(view, i)), i == hovered) << i;
            const QRect tile = view.tiles()[static_cast<std::size_t>(i)]->geometry();
            if (i == hovered)
                EXPECT_GT(accentPixels(image, tile), 50) << i;
            else
                EXPECT_EQ(accentPixels(image, tile), 0) << i;
        }
    }
}

TEST(DragLayoutChooserViewTest, InstalledPanelShowsAnInputTransparentOverlayAtTheStripFrame) {
    quenvale::testing::SimPlatform sim;
    drag_views::installChooserView();
    const auto panel = DragLayoutChooserPanel::shared();
    // Its window is made by the first drag that shows it.
    const platform::Screen screen{1, "Offscreen", {0, 0, 800, 800}, {0, 0, 800, 800}, 1};
    panel->hide();
    panel->present({}, std::nullopt, screen);
    EXPECT_EQ(chooserWindow(), nullptr);

    // The offscreen screen is 800 x 800 at the origin: five tiles make a 466-point strip, centred,
    // 8 points below the top.
    std::vector<DragChooserItem> five(4, DragChooserItem::preset(Preset::threeColumns));
    five.push_back(DragChooserItem::group("g", "G", {{0, 0, 1, 1}}));
    panel->present(five, 4, screen);
    QWidget* window = chooserWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    const Qt::WindowFlags flags = window->windowFlags();
    for (const Qt::WindowType flag : {Qt::FramelessWindowHint, Qt::X11BypassWindowManagerHint,
                                      Qt::WindowDoesNotAcceptFocus, Qt::WindowTransparentForInput})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(window->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(window->geometry(), QRect(167, 8, 466, 70));
    auto* view = chooserView(window);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->tiles().size(), 5u);
    EXPECT_EQ(view->hoveredIndex(), 4);
    EXPECT_TRUE(isContentActive(tileContent(*view, 4)));

    // Each present draws a fresh view; an empty one only hides and leaves the last view in place.
    panel->present(mixedItems(), 0, screen);
    view = chooserView(window);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(window->findChildren<QWidget*>(QStringLiteral("dragLayoutChooserView")).size(), 1);
    EXPECT_EQ(view->items(), mixedItems());
    EXPECT_EQ(window->geometry(), QRect(259, 8, 282, 70));
    panel->present({}, std::nullopt, screen);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(chooserView(window), view);

    panel->present(mixedItems(), std::nullopt, screen);
    EXPECT_TRUE(window->isVisible());
    panel->hide();
    EXPECT_FALSE(window->isVisible());
}

TEST(DragLayoutChooserViewTest, GlobalRectFlipsYFromThePrimaryScreensBottom) {
    // The offscreen primary screen is 800 points high.
    EXPECT_EQ(QtDragLayoutChooserPanel::globalRect({100, 700, 50, 70}), QRect(100, 30, 50, 70));
    EXPECT_EQ(QtDragLayoutChooserPanel::globalRect({-20, 0, 10, 10}), QRect(-20, 790, 10, 10));
}
