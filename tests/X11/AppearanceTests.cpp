// What the desktop tells about appearance: whether a compositing manager runs, and the icons that
// applications publish.
#include <filesystem>
#include <fstream>

#include "Platform/X11/X11ApplicationIcons.hpp"
#include "Support/TempDir.hpp"
#include "X11/DesktopFixture.hpp"

// Xlib's macros (None) break the test framework's headers: it comes last.
#include "Platform/X11/X11Connection.hpp"

namespace appearance_tests {

using namespace quenvale::platform;
using namespace quenvale::testing::x11;
using quenvale::platform::x11::lookUpApplicationIcon;
using quenvale::platform::x11::X11Connection;

using X11Appearance = DesktopFixture;

// Compositing is checked as false before the subscription, so the counter sees only the two
// transitions. The exact counts 1 and 2 mean that each start or stop is announced once, not
// repeated for every related X event.
TEST_F(X11Appearance, CompositingFollowsACompositorStartingAndStopping) {
    EXPECT_FALSE(desktop->compositing().isCompositing());
    int changes = 0;
    desktop->compositing().compositingChanged().subscribe([&] { ++changes; });

    auto compositor = ChildProcess::spawn({"xcompmgr"}, session->display());
    // The compositor is a separate process that takes effect in its own time, so the state is
    // awaited rather than read straight after the spawn.
    ASSERT_TRUE(spin([&] { return desktop->compositing().isCompositing(); }));
    EXPECT_EQ(changes, 1);

    compositor.kill();
    ASSERT_TRUE(spin([&] { return !desktop->compositing().isCompositing(); }));
    EXPECT_EQ(changes, 2);
}

TEST_F(X11Appearance, AnApplicationsIconIsItsPublishedImageNearestTheAskedSize) {
    auto client = session->launch({.cls = "Painter", .extra = {"--icon"}});
    // The client publishes 16 and 48 pixel images. Asked for 20, the 16 one is 4 away and the 48
    // one 28; asked for 40, the distances are 24 and 8. Sizes outside the range, 8 and 256, get
    // the end nearest them, and the image comes back unscaled.
    const struct {
        int asked;
        int side;
        uint32_t pixel;
    } cases[] = {{8, 16, 0xFFFF0000u}, {20, 16, 0xFFFF0000u}, {40, 48, 0xFF0000FFu}, {256, 48, 0xFF0000FFu}};
    for (const auto& c : cases) {
        const auto icon = desktop->applicationIcon(client.process.pid(), c.asked);
        ASSERT_TRUE(icon) << c.asked;
        EXPECT_EQ(icon->width, c.side) << c.asked;
        EXPECT_EQ(icon->height, c.side) << c.asked;
        // This has to be an ASSERT: front() and back() below are undefined on an empty vector.
        ASSERT_EQ(icon->argb.size(), static_cast<size_t>(c.side * c.side)) << c.asked;
        EXPECT_EQ(icon->argb.front(), c.pixel) << c.asked;
        EXPECT_EQ(icon->argb.back(), c.pixel) << c.asked;
        // An unset file tells that the pixels came from the window's property and not from an icon
        // theme.
        EXPECT_FALSE(icon->file) << c.asked;
    }
    EXPECT_FALSE(desktop->applicationIcon(999999, 48));
}

// A client's icon of any size costs at most one image of the largest kept size.
TEST_F(X11Appearance, AnIconLargerThanAnyKeptIsPassedOverForTheLargestKeptOne) {
    auto client = session->launch({.cls = "Painter", .extra = {"--icon-huge"}});
    // The images are 1500, 512 and 16 pixels wide. Asked for 1500 the first would match exactly,
    // yet 512 is expected; asked for 16, the small image must still be found behind the huge one.
    const struct {
        int asked;
        int side;
        uint32_t pixel;
    } cases[] = {{2000, 512, 0xFF0000FFu}, {1500, 512, 0xFF0000FFu}, {16, 16, 0xFFFF0000u}};
    for (const auto& c : cases) {
        const auto icon = desktop->applicationIcon(client.process.pid(), c.asked);
        ASSERT_TRUE(icon) << c.asked;
        EXPECT_EQ(icon->width, c.side) << c.asked;
        ASSERT_EQ(icon->argb.size(), static_cast<size_t>(c.side * c.side)) << c.asked;
        EXPECT_EQ(icon->argb.back(), c.pixel) << c.asked;
    }
}

// Openbox gives its own icon to every top-level client that publishes none, so the theme is looked at
// here with a window no window manager has seen.
TEST_F(X11Appearance, WithoutAPublishedIconTheThemeImageNamedAfterTheClassIsUsed) {
    quenvale::testing::TempDir data;
    // The content is no real image: the lookup is expected to hand back a path and leave argb
    // empty, so nothing here depends on decoding.
    const auto write = [&](const std::string& relative) {
        const auto path = std::filesystem::path(data.path()) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "image";
        return path.string();
    };
    write("icons/hicolor/16x16/apps/sketcher.png");
    const std::string large = write("icons/hicolor/48x48/apps/sketcher.png");
    const std::string pixmap = write("pixmaps/viewer.xpm");
    // This file gives the theme a rival for the published Painter icon checked at the end.
    write("icons/hicolor/48x48/apps/painter.png");
    const IconTheme theme({data.path()});

    auto connection = X11Connection::open(session->display());
    ASSERT_NE(connection, nullptr);
    Display* d = connection->display();
    // The window is never mapped, so no window manager is asked to manage it and give it an icon.
    const unsigned long bare = XCreateSimpleWindow(d, connection->root(), 0, 0, 10, 10, 0, 0, 0);
    XSync(d, False);
    const struct {
        std::vector<std::string> classNames;
        std::optional<std::string> file;
    } cases[] = {
        {{"Sketcher", "sketcher"}, large},
        {{"Viewer", "viewer"}, pixmap},
        {{"Plain", "plain"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto icon = lookUpApplicationIcon(*connection, {bare}, c.classNames, 40, theme);
        // A missing icon and an icon without a file both compare as nullopt here.
        EXPECT_EQ(icon ? icon->file : std::nullopt, c.file) << c.classNames.front();
        if (icon) {
            EXPECT_TRUE(icon->argb.empty());
        }
    }

    // A published icon comes first, even where the theme has one.
    auto painter = session->launch({.cls = "Painter", .extra = {"--icon"}});
    // The bare window comes first in the list and publishes nothing, so the lookup has to go on to
    // the second window before it turns to the theme.
    const auto published =
        lookUpApplicationIcon(*connection, {bare, painter.windows[0]}, {"Painter"}, 40, theme);
    ASSERT_TRUE(published);
    EXPECT_FALSE(published->file);
    EXPECT_EQ(published->width, 48);
}

TEST(X11NetWmIcon, MalformedValuesGiveOnlyWholeImages) {
    // Builds one image as the property holds it: width, height, then one long per pixel.
    const auto image = [](long side, long pixel) {
        std::vector<long> v{side, side};
        v.insert(v.end(), static_cast<size_t>(side * side), pixel);
        return v;
    };
    std::vector<long> whole = image(2, 1);
    std::vector<long> truncated = image(3, 2);
    truncated.pop_back();
    std::vector<long> thenTruncated = whole;
    thenTruncated.insert(thenTruncated.end(), truncated.begin(), truncated.end());
    // Some sizes would pass a check on the area alone: -1 by -1 gives 1, just the one pixel that
    // follows, and 2^20 squared is 2^40, which does not fit in 32 bits. The "larger than kept"
    // image is complete, so only its side rules it out.
    const struct {
        const char* name;
        std::vector<long> items;
        std::optional<int> side;
    } cases[] = {
        {"empty", {}, std::nullopt},
        {"header only", {4, 4}, std::nullopt},
        {"truncated", truncated, std::nullopt},
        {"zero width", {0, 4}, std::nullopt},
        {"negative size", {-1, -1, 5}, std::nullopt},
        {"beyond any icon", {1 << 20, 1 << 20, 5}, std::nullopt},
        {"larger than kept", image(quenvale::platform::x11::kMaxNetWmIconSide + 1, 1), std::nullopt},
        {"whole then truncated", thenTruncated, 2},
    };
    for (const auto& c : cases) {
        // Asked for 3, the truncated 3x3 image would be the exact match, so the last case shows
        // that the whole 2x2 one before it wins.
        const auto icon = quenvale::platform::x11::nearestNetWmIcon(c.items, 3);
        EXPECT_EQ(icon ? std::optional(icon->width) : std::nullopt, c.side) << c.name;
    }
    // Sign-extended longs keep their 32-bit pixel.
    const auto icon =
        quenvale::platform::x11::nearestNetWmIcon(image(1, static_cast<long>(int32_t(0xFF102030))), 1);
    ASSERT_TRUE(icon);
    // Where long has 64 bits, the negative value fills the upper half with ones; only the low 32
    // bits may reach the pixel.
    EXPECT_EQ(icon->argb, std::vector<uint32_t>{0xFF102030u});
}

TEST(X11NetWmIcon, OnlyTheHeadersAndTheChosenImageAreRead) {
    using quenvale::platform::x11::NetWmIconItems;
    std::vector<long> value;
    // Each image is filled with its own side as the pixel value, so a pixel tells which image it
    // came from.
    for (long side : {2000L, 24L, 8L}) {
        value.insert(value.end(), {side, side});
        value.insert(value.end(), static_cast<size_t>(side * side), side);
    }
    size_t read = 0;
    // Plays the part of a partial property read: it returns the items from offset, cut at the end
    // of the value, with the number of items left after them, and adds up what was handed out. The
    // offset must not lie past the end, or the range would run backwards.
    const auto reader = [&](long offset, long length) -> std::optional<NetWmIconItems> {
        const long end = std::min(static_cast<long>(value.size()), offset + length);
        read += static_cast<size_t>(end - offset);
        return NetWmIconItems{{value.begin() + offset, value.begin() + end},
                              static_cast<unsigned long>(static_cast<long>(value.size()) - end)};
    };
    // 2000 is nearest to 4000 but too large to be kept, so 24 is chosen over 8.
    const auto icon = quenvale::platform::x11::nearestNetWmIcon(reader, 4000);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 24);
    EXPECT_EQ(icon->argb.front(), 24u);
    // Three headers of 2 items and 576 pixels make 582 items, out of 4,000,646 in the value.
    // Reading any pixel of the 2000 or 8 image, or the chosen one twice, would raise the count.
    EXPECT_EQ(read, 3 * 2 + 24u * 24u);
}

}  // namespace appearance_tests
