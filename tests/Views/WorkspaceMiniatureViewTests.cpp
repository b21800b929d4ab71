// The workspace miniature rendered offscreen: its fixed size, where zones land (y measured from the
// bottom), and the tints of the background and of active and inactive zones.
#include <gtest/gtest.h>

#include <QImage>

#include "Features/MenuBar/Views/WorkspaceMiniatureView.hpp"

using namespace quenvale;
using Zone = LayoutTransactionOrchestrator::PreviewZone;

namespace {

QImage renderMiniature(const WorkspaceMiniatureView& view) {
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const_cast<WorkspaceMiniatureView&>(view).render(&image);
    return image;
}

// Background alone, and a zone over the background (source-over of the two opacities).
constexpr int backgroundAlpha = 26;  // 0.1 of 255
constexpr int zoneAlpha = 129;       // 0.1 + 0.45 * 0.9 of 255

}  // namespace

TEST(WorkspaceMiniatureViewTest, SizeIsFixedToTheRequestedSize) {
    const WorkspaceMiniatureView standard({});
    EXPECT_EQ(standard.size(), QSize(46, 30));
    EXPECT_EQ(standard.objectName(), QStringLiteral("workspaceMiniature"));
    const WorkspaceMiniatureView tile({}, true, WorkspaceMiniatureLayout::chooserTileSize);
    EXPECT_EQ(tile.size(), QSize(70, 42));
    EXPECT_EQ(tile.minimumSize(), tile.maximumSize());
}

TEST(WorkspaceMiniatureViewTest, ZonesAreFilledWhereTheirFractionsPlaceThemWithYFromTheBottom) {
    struct Case {
        const char* name;
        Zone zone;
        QPoint inside;   // a pixel the zone covers
        QPoint outside;  // a pixel of the background only
    };
    // 46 x 30 miniature.
    const Case cases[] = {
        {"left half", {0, 0, 0.5, 1}, {10, 15}, {35, 15}},
        {"upper half is y 0.5 from the bottom", {0, 0.5, 1, 0.5}, {23, 6}, {23, 24}},
        {"lower half is y 0 from the bottom", {0, 0, 1, 0.5}, {23, 24}, {23, 6}},
        {"gutter between halves stays background", {0, 0, 0.5, 1}, {20, 15}, {22, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = renderMiniature(WorkspaceMiniatureView({c.zone}));
        EXPECT_NEAR(image.pixelColor(c.inside).alpha(), zoneAlpha, 3);
        EXPECT_NEAR(image.pixelColor(c.outside).alpha(), backgroundAlpha, 3);
    }
}

TEST(WorkspaceMiniatureViewTest, ActiveZonesTakeTheAccentAndInactiveOnesTheSecondaryColour) {
    const std::vector<Zone> zones{{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}};
    const QImage active = renderMiniature(WorkspaceMiniatureView(zones, true));
    const QImage inactive = renderMiniature(WorkspaceMiniatureView(zones, false));
    for (const QPoint point : {QPoint(10, 15), QPoint(35, 15)}) {
        const QColor a = active.pixelColor(point);
        const QColor i = inactive.pixelColor(point);
        // The accent is a strong blue; the secondary colour is a near-white grey.
        EXPECT_GT(a.blue() - a.red(), 120) << point.x();
        EXPECT_LT(std::abs(i.blue() - i.red()), 25) << point.x();
        EXPECT_GT(i.red(), 180) << point.x();
    }
    // The rounded background leaves the very corner nearly clear, active or not.
    EXPECT_LT(active.pixelColor(0, 0).alpha(), backgroundAlpha);
}

TEST(WorkspaceMiniatureViewTest, NoZonesDrawsOnlyTheBackground) {
    const QImage image = renderMiniature(WorkspaceMiniatureView({}, true));
    for (const QPoint point : {QPoint(10, 15), QPoint(23, 6), QPoint(40, 25)})
        EXPECT_NEAR(image.pixelColor(point).alpha(), backgroundAlpha, 3) << point.x() << "," << point.y();
}
