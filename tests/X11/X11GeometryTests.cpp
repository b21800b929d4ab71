// Size hints, struts, display identities and coordinate conversion, without a server.
#include <gtest/gtest.h>

#include "Platform/Environment.hpp"
#include "Platform/X11/X11Desktop.hpp"
#include "Platform/X11/X11Geometry.hpp"

using namespace quenvale::platform;
using namespace quenvale::platform::x11;

namespace {

TEST(X11SizeHints, RequestsAreClampedAndPutOnTheIncrementGrid) {
    struct Case {
        const char* name;
        Size requested;
        SizeHints hints;
        Size expected;
    };
    const std::vector<Case> cases = {
        {"no hints", {640, 480}, {}, {640, 480}},
        {"increments round down from the base",
         {645, 480},
         {.baseSize = Size{4, 4}, .increment = Size{6, 13}},
         {640, 472}},
        {"base falls back to the minimum",
         {100, 100},
         {.minSize = Size{10, 20}, .increment = Size{7, 7}},
         {94, 97}},
        {"below the minimum", {50, 50}, {.minSize = Size{120, 80}}, {120, 80}},
        {"above the maximum", {900, 900}, {.maxSize = Size{800, 600}}, {800, 600}},
        {"grid stays above the minimum",
         {25, 25},
         {.minSize = Size{24, 24}, .baseSize = Size{0, 0}, .increment = Size{10, 10}},
         {30, 30}},
        {"a maximum below the minimum is ignored",
         {50, 50},
         {.minSize = Size{60, 60}, .maxSize = Size{40, 40}},
         {60, 60}},
        {"never below one pixel", {-5, 0}, {}, {1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(snapToSizeHints(c.requested, c.hints), c.expected) << c.name;
    }
}

TEST(X11SizeHints, AFrameSizeIsSnappedInsideItsDecorations) {
    const Size decorations{2, 25};  // borders and a title bar
    // A terminal: the client, not the frame, sits on the cell grid.
    EXPECT_EQ(snappedFrameSize({640, 512}, decorations, {.baseSize = Size{4, 4}, .increment = Size{7, 13}}),
              Size(636, 510));
    EXPECT_EQ(snappedFrameSize({300, 200}, decorations, {.minSize = Size{400, 100}}), Size(402, 200));
    // A base size alone constrains nothing.
    EXPECT_EQ(snappedFrameSize({640, 512}, decorations, {.baseSize = Size{4, 4}}), std::nullopt);
    EXPECT_EQ(snappedFrameSize({640, 512}, decorations, {}), std::nullopt);
}

TEST(X11Struts, PartialStrutsReserveOnlyTheMonitorsTheyCover) {
    const double rootW = 3200, rootH = 1080;
    const Rect left(0, 0, 1280, 1024), right(1280, 0, 1920, 1080);
    // A 30-pixel top panel over the left monitor only.
    auto top = strutsFromProperty({0, 0, 30, 0, 0, 0, 0, 0, 0, 1279, 0, 0}, rootW, rootH);
    EXPECT_EQ(visibleArea(left, top, rootW, rootH), Rect(0, 30, 1280, 994));
    EXPECT_EQ(visibleArea(right, top, rootW, rootH), right);
    // A bottom panel along the whole root reaches the taller right monitor only: the left one ends above it.
    auto bottom = strutsFromProperty({0, 0, 0, 40}, rootW, rootH);
    EXPECT_EQ(visibleArea(left, bottom, rootW, rootH), left);
    EXPECT_EQ(visibleArea(right, bottom, rootW, rootH), Rect(1280, 0, 1920, 1040));
    // Left and right struts.
    auto sides = strutsFromProperty({50, 60, 0, 0, 0, 1079, 0, 1079, 0, 0, 0, 0}, rootW, rootH);
    EXPECT_EQ(visibleArea(left, sides, rootW, rootH), Rect(50, 0, 1230, 1024));
    EXPECT_EQ(visibleArea(right, sides, rootW, rootH), Rect(1280, 0, 1860, 1080));
    EXPECT_TRUE(strutsFromProperty({1, 2}, rootW, rootH).empty());
}

TEST(X11DisplayUUID, EDIDAndNameGiveStableDistinctUpperCaseUUIDs) {
    const std::vector<uint8_t> edid = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x10, 0xac};
    const std::string fromEdid = displayUUID(edid, "DP-1");
    EXPECT_EQ(fromEdid, displayUUID(edid, "HDMI-2"));  // the EDID decides, not the connector
    EXPECT_NE(fromEdid, displayUUID({}, "DP-1"));
    EXPECT_NE(displayUUID({}, "LEFT"), displayUUID({}, "RIGHT"));
    const std::string text = displayUUID({}, "LEFT");
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text, displayUUID({}, "LEFT"));
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(text[14], '5');  // a name-based UUID
}

TEST(X11Coordinates, RootRectanglesConvertAgainstThePrimaryMonitor) {
    const CoordinateSpace space{Rect(1280, 0, 1920, 1080)};  // primary on the right
    EXPECT_EQ(space.rootToScreen(Rect(1280, 0, 1920, 1080)), Rect(0, 0, 1920, 1080));
    EXPECT_EQ(space.rootToScreen(Rect(0, 0, 1280, 1024)), Rect(-1280, 56, 1280, 1024));
    EXPECT_EQ(space.rootToScreen(Point{1380, 80}), (Point{100, 1000}));
    EXPECT_EQ(space.rootToGlobalTopLeft(Rect(100, 50, 10, 10)), Rect(-1180, 50, 10, 10));
    EXPECT_EQ(space.globalTopLeftToRoot(Point{-1180, 50}), (Point{100, 50}));
}

TEST(X11Selection, QuenvalePlatformChoosesElseADisplayDoes) {
    struct Case {
        std::map<std::string, std::string> env;
        bool selected;
    };
    const std::vector<Case> cases = {
        {{{"QUENVALE_PLATFORM", "x11"}}, true},
        {{{"QUENVALE_PLATFORM", "x11"}, {"DISPLAY", ""}}, true},
        {{{"QUENVALE_PLATFORM", "sim"}, {"DISPLAY", ":0"}}, false},
        {{{"DISPLAY", ":0"}}, true},
        {{{"DISPLAY", ""}}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSelected(MapEnvironment(c.env)), c.selected);
    }
}

}  // namespace
