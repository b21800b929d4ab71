// The symbols the views draw by name, and the tray icon's two tones.
#include <gtest/gtest.h>

#include <QImage>

#include "Platform/Qt/QtStatusItem.hpp"
#include "Platform/Qt/QtSymbolImage.hpp"

namespace qt_symbol_image_tests {

using quenvale::platform::qt::QtStatusItem;
using quenvale::platform::qt::QtSymbolImage;

// Counts pixels more than half opaque (alpha above 128 of 255), so the faint fringe that
// antialiasing leaves around a stroke does not count as part of the symbol.
int opaquePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 128) ++count;
    return count;
}

// The list below is the set that must exist; the loop over names() then checks every symbol on
// offer, including any that is missing from the list.
TEST(QtSymbolImage, EveryNamedSymbolIsDrawnAndDiffersFromTheOthers) {
    // The symbols the menu, the picker and the settings ask for.
    for (const char* name : {"checkmark.circle.fill",
                             "checkmark.circle",
                             "xmark.circle",
                             "plus.circle",
                             "plus",
                             "trash",
                             "pencil",
                             "arrow.up",
                             "arrow.down",
                             "chevron.right",
                             "chevron.down",
                             "lock.trianglebadge.exclamationmark",
                             "lock.open.display",
                             "rectangle.3.group",
                             "square.grid.3x3",
                             "square.grid.3x3.middle.filled",
                             "arrow.clockwise",
                             "pin",
                             "pin.slash",
                             "gearshape",
                             "shield",
                             "keyboard",
                             "line.3.horizontal.decrease.circle"})
        EXPECT_TRUE(QtSymbolImage::has(name)) << name;
    // Each image is compared with all those drawn before it, so two names sharing one drawing fail
    // whatever their order.
    std::vector<QImage> drawn;
    for (const auto& name : QtSymbolImage::names()) {
        const QImage image = QtSymbolImage::draw(name, Qt::white, 32).toImage();
        EXPECT_GT(opaquePixels(image), 20) << name;
        // At 32 pixels the limit is 768 of 1024: a drawing must have more than 20 solid pixels and
        // leave over a quarter of the square open.
        EXPECT_LT(opaquePixels(image), 32 * 32 * 3 / 4) << name << " is a shape, not a block";
        for (const auto& other : drawn) EXPECT_NE(image, other) << name;
        drawn.push_back(image);
    }
    // An unknown name yields a null image and a null icon, not a blank one, so a caller can test
    // for it.
    EXPECT_TRUE(QtSymbolImage::draw("no.such.symbol", Qt::white, 32).isNull());
    EXPECT_TRUE(QtSymbolImage::icon("no.such.symbol", Qt::white, 32).isNull());
}

TEST(QtSymbolImage, AFilledSymbolShowsItsMarkAsAHole) {
    // At 64 pixels, (8, 32) lies near the left edge at mid-height: inside the disc but clear of
    // the mark. The holes are then sought only in the central 32 by 32 square, away from the
    // transparent corners outside the disc.
    const QImage image = QtSymbolImage::draw("checkmark.circle.fill", Qt::white, 64).toImage();
    EXPECT_GT(image.pixelColor(8, 32).alpha(), 200) << "the disc";
    int holes = 0;
    for (int y = 16; y < 48; ++y)
        for (int x = 16; x < 48; ++x)
            if (image.pixelColor(x, y).alpha() < 40) ++holes;
    EXPECT_GT(holes, 30) << "the check mark lets the background through";
}

TEST(QtStatusItemIcon, TheIconHasALightSymbolOnADarkPlateSoThatItShowsOnAnyPanel) {
    QtStatusItem item;
    ASSERT_TRUE(item.setSymbol("rectangle.split.2x2.fill", "Quenvale"));
    const QImage image = item.icon().pixmap(22, 22).toImage();
    int light = 0, dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Translucent edge pixels are left out because their colour depends on what lies
            // behind them. Lightness from 60 to 180 counts for neither tone, so both totals stand
            // for clearly light or clearly dark pixels.
            if (c.alpha() < 200) continue;
            if (c.lightness() > 180) ++light;
            if (c.lightness() < 60) ++dark;
        }
    }
    EXPECT_GT(light, 30) << "seen on a dark panel";
    EXPECT_GT(dark, 30) << "seen on a light panel";
}

}  // namespace qt_symbol_image_tests
