// The windows holding a screen's zones, their zones, re-snapping and the drag preview, on the
// simulated desktop through the program's window manager and assignment store.
#include <gtest/gtest.h>

#include "LayoutTestSupport.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"
#include "Support/SimPlatform.hpp"

namespace occupied_windows_tests {

using namespace quenvale;
using namespace quenvale::testing;
using quenvale::layouttest::zone;
using Occupied = LayoutEngine::OccupiedWindow;

namespace {

// Checks which windows the layout engine counts as occupying a screen's zones, and what it does
// with them when re-snapping or previewing a drag. The tests save zones for the one simulated
// screen, add windows, record assignments under that screen's key and then ask the engine. The
// engine and the assignment store are shared instances, so an assignment written to the store is
// what the engine's answers rest on. The simulated platform is the first member, so it is
// constructed before either shared instance is fetched.
class OccupiedWindowsTest : public ::testing::Test {
  protected:
    OccupiedWindowsTest() {
        p.addScreen();  // visible frame (0, 0, 1440, 875)
        app = p.addApp("Editor");
    }

    platform::Screen screen() const { return p.desktop.screens().at(0); }
    ScreenID key() const { return LayoutStorage::screenID(screen()); }
    void useZones(const std::vector<LayoutEngine::Zone>& zones) { engine.save(zones, screen()); }
    void useTwoColumns() { useZones(LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, screen())); }

    // Takes the frame in screen coordinates and converts it with toAXRect. The callback runs after
    // the defaults are filled in, so it can override any of them, but a frame set there must
    // already be converted.
    WindowId window(Rect frame, const std::function<void(SimDesktop::WindowSetup&)>& change = {}) {
        SimDesktop::WindowSetup setup;
        setup.title = "Doc";
        setup.frame = p.desktop.toAXRect(frame);
        if (change) change(setup);
        return p.desktop.addWindow(app, setup);
    }
    platform::AXElement element(WindowId w) const { return p.desktop.element(w); }
    WindowID id(WindowId w) const { return WindowID::resolve(element(w)); }
    void assign(const WindowID& windowID, const std::string& zoneID) {
        assignments.assign(windowID, zoneID, key());
    }
    // Builds the entry the engine is expected to list, its frame rounded outward to whole points:
    // x 1040.5 with width 800 becomes x 1040 with width 801. The identity is passed in because a
    // window that shares its plain identity is listed under another one.
    Occupied occupied(WindowId w, const WindowID& windowID) const {
        return Occupied{windowID.canonicalValue(), element(w), p.desktop.screenFrame(w).integral()};
    }

    SimPlatform p;
    LayoutEngine& engine = LayoutEngine::shared();
    WindowAssignmentStore& assignments = WindowAssignmentStore::shared();
    int32_t app = 0;
};

}  // namespace

TEST_F(OccupiedWindowsTest, OccupiedWindowsAreAssignedWindowsCentredOnTheScreen) {
    useTwoColumns();
    // With a padding of 8 these are the frames the two zones give a window: the left one spans x 8
    // to 716, the right one 723 to 1432.
    const WindowId left = window(Rect(8, 8, 708, 859));
    const WindowId right = window(Rect(723, 8, 709, 859));
    window(Rect(300, 300, 400, 300));  // holds no zone
    // Listed on this screen, their frames rounded outward to x 1040 and 1041, width 801: a centre
    // half a point past the screen's edge still counts, one and a half points past does not.
    const WindowId edge = window(Rect(1040.5, 100, 800, 300));
    const WindowId away = window(Rect(1041.5, 100, 800, 300));
    assign(id(left), "preset-left");
    assign(id(right), "preset-right");
    // Neither this zone ID nor the next is one of the two columns. The window at the edge is
    // listed all the same, so the list depends on an assignment and on the centre, not on the zone
    // existing in the layout.
    assign(id(away), "elsewhere");
    assign(id(edge), "edge");

    // Front to back: the later windows first.
    EXPECT_EQ(engine.storeBackedOccupiedWindows(screen(), std::nullopt),
              (std::vector<Occupied>{occupied(edge, id(edge)), occupied(right, id(right)),
                                     occupied(left, id(left))}));
    // The dragged window is left out even though it holds a zone.
    EXPECT_EQ(engine.storeBackedOccupiedWindows(screen(), element(right)),
              (std::vector<Occupied>{occupied(edge, id(edge)), occupied(left, id(left))}));
}

TEST_F(OccupiedWindowsTest, WindowsSharingAnIdentityMatchByRuntimeOrPlainIdentity) {
    useTwoColumns();
    const auto shared = [](SimDesktop::WindowSetup& s) {
        s.hasWindowNumberAttribute = false;
        s.identifier = "document";
    };
    const WindowId first = window(Rect(8, 8, 708, 859), shared);
    const WindowId second = window(Rect(723, 8, 709, 859), shared);
    const WindowID plain = id(first);
    ASSERT_EQ(plain, id(second));
    const WindowID firstRuntime =
        WindowID::processAndElementHash(app, WindowID::elementHashValue(element(first)));
    // The first window now matches two records, one under its runtime identity and one under the
    // shared plain one. The runtime record must win, or the window would be reported in
    // preset-right; the second window has only the plain record to fall back on.
    assign(firstRuntime, "preset-left");
    assign(plain, "preset-right");  // stored before the second window shared the identity

    EXPECT_EQ(engine.assignedZoneID(element(first), screen()), "preset-left");
    EXPECT_EQ(engine.assignedZoneID(element(second), screen()), "preset-right");
    const auto list = engine.storeBackedOccupiedWindows(screen(), std::nullopt);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], occupied(first, firstRuntime));
    EXPECT_EQ(list[0].windowElement, element(second));
    EXPECT_NE(list[0].windowID, plain.canonicalValue());  // listed under its runtime identity
}

TEST_F(OccupiedWindowsTest, SourceZoneIsTheSmallestZoneNearTheWindow) {
    // The zones span x 5 to 605, 610 to 910 and 1100 to 1435. A frame from 100 to 620 has its
    // centre at 360 in the big zone but reaches 10 points into the small one, and the smaller zone
    // wins.
    useZones({zone("big", Rect(5, 5, 600, 865)), zone("small", Rect(610, 5, 300, 865)),
              zone("far", Rect(1100, 5, 335, 865))});
    // No such window is on the desktop. Element and ID are the same for each case, so only the
    // frame decides the result.
    const auto element = platform::AXElement{platform::AXElement::Kind::window, app, 1};
    // The last frame starts at 910, exactly where the small zone ends, so the overlap has no
    // width, and its centre at 960 is well past 910 + 8.
    struct Case {
        const char* name;
        Rect frame;
        std::optional<std::string> zoneID;
    } cases[] = {
        {"inside one zone", Rect(100, 100, 400, 400), "big"},
        {"centre in the larger zone, overlapping the smaller", Rect(100, 100, 520, 400), "small"},
        {"outside, centre within the padding", Rect(1090, 100, 10, 10), "far"},  // 1095 >= 1100 - 8
        {"outside, centre beyond the padding", Rect(1080, 100, 10, 10), std::nullopt},
        {"touching a zone's edge only", Rect(910, 100, 100, 100), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = engine.sourceZone(Occupied{"window-1", element, c.frame}, screen());
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.zoneID) << c.name;
    }
}

TEST_F(OccupiedWindowsTest, ResnappingAfterAPaddingChangeMovesEveryOccupiedWindowAtOnce) {
    useTwoColumns();
    const WindowId left = window(Rect(8, 8, 708, 859));
    const WindowId right = window(Rect(723, 8, 709, 859));
    const WindowId loose = window(Rect(300, 300, 400, 300));
    assign(id(left), "preset-left");
    assign(id(right), "preset-right");

    // Only the stored padding changes; the zones are not saved again. The re-snap works the window
    // frames out afresh, so the left one grows from 8..716 to 0..720.
    LayoutStorage::setWindowPadding(0);
    engine.resnapOccupiedWindows(screen());
    // Instant: the frames are in place before the main queue runs anything.
    EXPECT_EQ(p.desktop.screenFrame(left), Rect(0, 0, 720, 875));
    EXPECT_EQ(p.desktop.screenFrame(right), Rect(719, 0, 721, 875));
    EXPECT_EQ(p.desktop.screenFrame(loose), Rect(300, 300, 400, 300));
    EXPECT_EQ(assignments.assignment(id(left), key())->zoneID, "preset-left");
}

TEST_F(OccupiedWindowsTest, ResnappingAWindowWhoseZoneIsGoneUsesTheZoneUnderItsCentre) {
    useTwoColumns();
    // Its centre (1050, 350) lies in the right zone, so with its recorded zone missing it is given
    // that zone's whole window rectangle.
    const WindowId inRight = window(Rect(900, 200, 300, 300));
    const WindowId inGap = window(Rect(620, 100, 200, 300));  // centre x 720, between 717 and 722
    const WindowId minimized = window(Rect(100, 100, 300, 300), [](auto& s) { s.minimized = true; });
    assign(id(inRight), "zone-gone");
    assign(id(inGap), "zone-also-gone");
    assign(id(minimized), "preset-left");  // assigned but not visible

    engine.resnapOccupiedWindows(screen());
    EXPECT_EQ(p.desktop.screenFrame(inRight), Rect(723, 8, 709, 859));
    EXPECT_EQ(p.desktop.screenFrame(inGap), Rect(620, 100, 200, 300));
    // Its zone does exist, so it stays put only because it is not among the visible windows.
    EXPECT_EQ(p.desktop.screenFrame(minimized), Rect(100, 100, 300, 300));
}

TEST_F(OccupiedWindowsTest, AssignmentsWithoutVisibleWindowsOccupyNothing) {
    useTwoColumns();
    assign(WindowID::cgWindowID(4242), "preset-left");
    EXPECT_TRUE(engine.storeBackedOccupiedWindows(screen(), std::nullopt).empty());
    EXPECT_FALSE(
        engine.assignedZoneID(platform::AXElement{platform::AXElement::Kind::window, app, 77}, screen()));
    engine.resnapOccupiedWindows(screen());  // nothing to move, nothing to fail
}

TEST_F(OccupiedWindowsTest, DragPreviewFindsTheOccupiedWindowsItself) {
    useTwoColumns();
    const WindowId left = window(Rect(8, 8, 708, 859));
    const WindowId dragged = window(Rect(723, 8, 709, 859));
    assign(id(left), "preset-left");
    assign(id(dragged), "preset-right");

    // The point lies in the left zone, held by another window, so with the last argument true the
    // preview names that window as the one to swap with.
    const auto swap = engine.dynamicPreview(Point{300, 400}, screen(), element(dragged), true);
    ASSERT_TRUE(swap);
    EXPECT_EQ(swap->sourceZoneID, "preset-left");
    EXPECT_EQ(swap->occupiedWindow, occupied(left, id(left)));
    EXPECT_EQ(swap->incomingZone.rect, Rect(8, 8, 708, 859));

    // Over the dragged window's own zone there is nobody to swap with; a split has the zone alone.
    EXPECT_FALSE(engine.dynamicPreview(Point{1000, 400}, screen(), element(dragged), true));
    const auto split = engine.dynamicPreview(Point{1000, 400}, screen(), element(dragged), false);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->sourceZoneID, "preset-right");
    EXPECT_FALSE(split->occupiedWindow);
    // Without a dragged window its window is found too.
    const auto own = engine.dynamicPreview(Point{1000, 400}, screen(), std::nullopt, true);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->occupiedWindow->windowElement, element(dragged));
}

}  // namespace occupied_windows_tests
