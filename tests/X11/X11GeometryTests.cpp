// Size hints, struts, display identities and coordinate conversion, without a server.
#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/Environment.hpp"
#include "Platform/X11/X11Desktop.hpp"
#include "Platform/X11/X11Geometry.hpp"

using namespace quenvale::platform;
using namespace quenvale::platform::x11;

namespace {

// Each axis is snapped separately: the result is the base plus a whole number of increments,
// rounded down. With base 4 and increment 6, a width of 645 gives 106 whole steps and so 4 + 636 =
// 640. Without a base the minimum is the origin: 100 from 10 in steps of 7 gives 94. Rounding down
// must not undercut the minimum, so 25 on a grid of 10 with minimum 24 becomes 30, not 20.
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

// The decorations come off before snapping and go back on afterwards. For the terminal, 640 - 2 =
// 638 snaps to 4 + 90 * 7 = 634 and becomes 636 again with its borders; 512 - 25 = 487 snaps to
// 485 and gives 510.
TEST(X11SizeHints, AFrameSizeIsSnappedInsideItsDecorations) {
    const Size decorations{2, 25};  // borders and a title bar
    // A terminal: the client, not the frame, sits on the cell grid.
    EXPECT_EQ(snappedFrameSize({640, 512}, decorations, {.baseSize = Size{4, 4}, .increment = Size{7, 13}}),
              Size(636, 510));
    // The minimum also applies to the client: 298 is raised to 400, which makes a frame of 402.
    // The client height of 175 already exceeds 100, so the frame keeps its 200.
    EXPECT_EQ(snappedFrameSize({300, 200}, decorations, {.minSize = Size{400, 100}}), Size(402, 200));
    // A base size alone constrains nothing.
    EXPECT_EQ(snappedFrameSize({640, 512}, decorations, {.baseSize = Size{4, 4}}), std::nullopt);
    // Hints that constrain nothing yield no value at all, rather than the requested size, so a
    // caller can tell the two apart.
    EXPECT_EQ(snappedFrameSize({640, 512}, decorations, {}), std::nullopt);
}

// A property holds the left, right, top and bottom depths, measured from the edges of the root and
// not of a monitor. The twelve-value form adds an inclusive start and end along each edge, in the
// same order; the four-value form covers whole edges. So a right strut of 60 begins at 3200 - 60 =
// 3140 and leaves the right monitor 1860 wide.
TEST(X11Struts, PartialStrutsReserveOnlyTheMonitorsTheyCover) {
    const double rootW = 3200, rootH = 1080;
    const Rect left(0, 0, 1280, 1024), right(1280, 0, 1920, 1080);
    // No work area is passed, so the results here depend on the struts alone.
    auto areas = [&](const std::vector<long>& property) {
        return visibleAreas({left, right}, strutsFromProperty(property, rootW, rootH), std::nullopt, rootW,
                            rootH);
    };
    // A 30-pixel top panel over the left monitor only.
    EXPECT_EQ(areas({0, 0, 30, 0, 0, 0, 0, 0, 0, 1279, 0, 0}),
              (std::vector<Rect>{Rect(0, 30, 1280, 994), right}));
    // A bottom panel along the whole root reaches the taller right monitor only: the left one ends above it.
    EXPECT_EQ(areas({0, 0, 0, 40}), (std::vector<Rect>{left, Rect(1280, 0, 1920, 1040)}));
    // Left and right struts.
    EXPECT_EQ(areas({50, 60, 0, 0, 0, 1079, 0, 1079, 0, 0, 0, 0}),
              (std::vector<Rect>{Rect(50, 0, 1230, 1024), Rect(1280, 0, 1860, 1080)}));
    // Fewer than four values do not even fill the short form, so no strut is produced.
    EXPECT_TRUE(strutsFromProperty({1, 2}, rootW, rootH).empty());
}

// The test desktop's monitors: LEFT 1280x1024 and the taller RIGHT 1920x1080 beside it.
struct TwoMonitors {
    // The root is as wide as both monitors together and as tall as the taller one, which leaves a
    // 56-pixel strip under the left monitor that belongs to neither.
    static constexpr double rootW = 3200, rootH = 1080;
    const Rect left{0, 0, 1280, 1024};
    const Rect right{1280, 0, 1920, 1080};
};

// A strut is judged against each monitor it covers, and half is still accepted: 512 of 1024 rows
// is applied, while 513 leaves 511 and is dropped, giving the whole monitor back.
TEST(X11Struts, AStrutThatWouldLeaveLessThanHalfAMonitorIsIgnored) {
    const TwoMonitors m;
    struct Case {
        const char* name;
        std::vector<long> property;
        Rect left;
        Rect right;
        bool leftOversized;
    };
    // In the first case the strut is 20 pixels wider than the left monitor, yet the right one must
    // stay whole too. In the last, 3200 - 1000 = 2200 leaves the right monitor 920 of its 1920
    // columns, less than half, but never reaches the left monitor.
    const std::vector<Case> cases = {
        {"wider than its monitor", {1300, 0, 0, 0, 0, 1023, 0, 0, 0, 0, 0, 0}, m.left, m.right, true},
        {"huge, on every edge of the root", {0, 0, 100000, 0}, m.left, m.right, true},
        {"negative", {-30, 0, -30, 0}, m.left, m.right, false},
        {"a range reaching far outside the root",
         {0, 0, 30, 0, 0, 0, 0, 0, -100000, 100000, 0, 0},
         Rect(0, 30, 1280, 994),
         Rect(1280, 30, 1920, 1050),
         false},
        {"exactly half", {0, 0, 512, 0, 0, 0, 0, 0, 0, 1279, 0, 0}, Rect(0, 512, 1280, 512), m.right, false},
        {"a pixel over half", {0, 0, 513, 0, 0, 0, 0, 0, 0, 1279, 0, 0}, m.left, m.right, true},
        // Only over the right monitor, where it is oversized; the left one it does not cover.
        {"oversized on the other monitor",
         {0, 1000, 0, 0, 0, 0, 0, 1079, 0, 0, 0, 0},
         m.left,
         m.right,
         false},
    };
    for (const auto& c : cases) {
        const auto struts = strutsFromProperty(c.property, m.rootW, m.rootH);
        EXPECT_EQ(visibleAreas({m.left, m.right}, struts, std::nullopt, m.rootW, m.rootH),
                  (std::vector<Rect>{c.left, c.right}))
            << c.name;
        // This asks about the left monitor alone, so a strut that is too large only for the right
        // one must answer false.
        const bool oversized = std::any_of(struts.begin(), struts.end(), [&](const Strut& s) {
            return isOversizedStrut(s, m.left, m.rootW, m.rootH);
        });
        EXPECT_EQ(oversized, c.leftOversized) << c.name;
    }
}

// The left strut ends at 640 and the right one starts at 3200 - 2560 = 640. Each passes the half
// test by itself, so the combined result needs its own check; without it the monitor would be left
// with zero width.
TEST(X11Struts, StrutsThatMeetFromBothSidesLeaveTheWholeMonitorNotNothing) {
    const TwoMonitors m;
    // Each leaves half of the left monitor, together nothing.
    const auto struts = strutsFromProperty({640, 2560, 0, 0, 0, 1023, 0, 1023, 0, 0, 0, 0}, m.rootW, m.rootH);
    EXPECT_EQ(visibleAreas({m.left}, struts, std::nullopt, m.rootW, m.rootH), std::vector<Rect>{m.left});
}

// The work area is one rectangle for the whole root, so an edge counts for a monitor only where it
// lies inside it. A bottom edge at 1060 cuts the right monitor, which ends at 1080, but not the
// left, which ends at 1024.
TEST(X11WorkArea, TheWorkAreaCutsOnlyTheEdgesItMovesIntoAMonitor) {
    const TwoMonitors m;
    // Openbox's work area for a 28-pixel panel over the left monitor only: one rectangle for the root.
    const std::vector<long> leftPanel = {0, 0, 28, 0, 0, 0, 0, 0, 0, 1279, 0, 0};
    struct Case {
        const char* name;
        std::vector<long> struts;
        Rect workArea;
        Rect left;
        Rect right;
    };
    // With the panel's strut present, a top edge at 28 is already explained by it and must not cut
    // the right monitor. At 40 it is deeper than the strut, so both monitors are cut there. Edges
    // are judged one by one: in the last case the top is explained, while the bottom at 28 + 1032
    // = 1060 still applies.
    const std::vector<Case> cases = {
        {"a bottom toolbar without a strut, below the shorter monitor",
         {},
         Rect(0, 0, 3200, 1060),
         m.left,
         Rect(1280, 0, 1920, 1060)},
        {"a top edge inside both monitors",
         {},
         Rect(0, 20, 3200, 1060),
         Rect(0, 20, 1280, 1004),
         Rect(1280, 20, 1920, 1060)},
        {"a left edge inside the left monitor only",
         {},
         Rect(40, 0, 3160, 1080),
         Rect(40, 0, 1240, 1024),
         m.right},
        {"larger than the root", {}, Rect(-100, -100, 4000, 2000), m.left, m.right},
        {"leaving less than half", {}, Rect(0, 0, 3200, 300), m.left, m.right},
        {"openbox taking a panel's strut off every monitor", leftPanel, Rect(0, 28, 3200, 1052),
         Rect(0, 28, 1280, 996), m.right},
        {"deeper than the struts explain", leftPanel, Rect(0, 40, 3200, 1040), Rect(0, 40, 1280, 984),
         Rect(1280, 40, 1920, 1040)},
        {"a strut and a toolbar on different edges", leftPanel, Rect(0, 28, 3200, 1032),
         Rect(0, 28, 1280, 996), Rect(1280, 0, 1920, 1060)},
    };
    for (const auto& c : cases) {
        const auto struts = strutsFromProperty(c.struts, m.rootW, m.rootH);
        EXPECT_EQ(visibleAreas({m.left, m.right}, struts, c.workArea, m.rootW, m.rootH),
                  (std::vector<Rect>{c.left, c.right}))
            << c.name;
    }
}

// Each desktop has four consecutive values, so desktop 1 starts at index 4. An index that is
// negative or past the end falls back to the first rectangle; a missing or empty rectangle gives
// no value.
TEST(X11WorkArea, TheCurrentDesktopsRectangleIsRead) {
    const std::vector<long> two = {0, 0, 3200, 1060, 0, 28, 3200, 1052};
    struct Case {
        const char* name;
        std::vector<long> values;
        std::optional<long> desktop;
        std::optional<Rect> expected;
    };
    // Xlib hands out 32-bit property items as longs, so on 64-bit systems a large unsigned value
    // can arrive as -1. Keeping its low 32 bits restores 4294967295.
    const std::vector<Case> cases = {
        {"the first desktop", two, 0, Rect(0, 0, 3200, 1060)},
        {"the second desktop", two, 1, Rect(0, 28, 3200, 1052)},
        {"a desktop without a rectangle of its own takes the first", two, 5, Rect(0, 0, 3200, 1060)},
        {"no current desktop", two, std::nullopt, Rect(0, 0, 3200, 1060)},
        {"a negative desktop", two, -1, Rect(0, 0, 3200, 1060)},
        {"too few values", {0, 0, 3200}, 0, std::nullopt},
        {"an empty rectangle", {0, 0, 0, 1060}, 0, std::nullopt},
        {"values Xlib sign-extended", {0, 0, -1, 1060}, 0, Rect(0, 0, 4294967295.0, 1060)},
    };
    for (const auto& c : cases) EXPECT_EQ(workAreaFromProperty(c.values, c.desktop), c.expected) << c.name;
}

TEST(X11DisplayUUID, EDIDAndNameGiveStableDistinctUpperCaseUUIDs) {
    // Much shorter than a real EDID block of 128 bytes, so the data must be used without requiring
    // a full block.
    const std::vector<uint8_t> edid = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x10, 0xac};
    const std::string fromEdid = displayUUID(edid, "DP-1");
    EXPECT_EQ(fromEdid, displayUUID(edid, "HDMI-2"));  // the EDID decides, not the connector
    EXPECT_NE(fromEdid, displayUUID({}, "DP-1"));
    EXPECT_NE(displayUUID({}, "LEFT"), displayUUID({}, "RIGHT"));
    const std::string text = displayUUID({}, "LEFT");
    // The length is asserted first because the version digit is read by index below: eight digits,
    // a hyphen, four digits and another hyphen put it at 14.
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text, displayUUID({}, "LEFT"));
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(text[14], '5');  // a name-based UUID
}

// Screen coordinates start at the primary monitor's bottom left and grow upwards. A rectangle is
// flipped by its lower edge: the left monitor ends at 1024, so its y becomes 1080 - 1024 = 56.
// Global top-left coordinates only shift by the primary's origin, and y keeps its direction.
TEST(X11Coordinates, RootRectanglesConvertAgainstThePrimaryMonitor) {
    const CoordinateSpace space{Rect(1280, 0, 1920, 1080)};  // primary on the right
    EXPECT_EQ(space.rootToScreen(Rect(1280, 0, 1920, 1080)), Rect(0, 0, 1920, 1080));
    EXPECT_EQ(space.rootToScreen(Rect(0, 0, 1280, 1024)), Rect(-1280, 56, 1280, 1024));
    EXPECT_EQ(space.rootToScreen(Point{1380, 80}), (Point{100, 1000}));
    EXPECT_EQ(space.rootToGlobalTopLeft(Rect(100, 50, 10, 10)), Rect(-1180, 50, 10, 10));
    EXPECT_EQ(space.globalTopLeftToRoot(Point{-1180, 50}), (Point{100, 50}));
}

// An explicit platform wins in both directions, even over an empty or a usable DISPLAY. Without
// one, DISPLAY must be set and not empty.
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
