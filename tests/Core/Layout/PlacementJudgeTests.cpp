// Whether a window is where it was sent, as every path judges it: the tolerance, a window's size steps
// and declared minimum, and the frames its window manager keeps off the ones asked.
#include <gtest/gtest.h>

#include "Core/Layout/LayoutTransactionOrchestratorFixture.hpp"

namespace placement_judge_tests {

using namespace quenvale;
using namespace quenvale::testing;
using platform::Rect;
using platform::Size;

class PlacementJudgeTest : public OrchestratorTest {
  protected:
    const PlacementJudge& judge() { return orchestrator().judge(); }
    // Written as the program writes frames, whole, as on X11.
    void write(WindowId w, const Rect& target) {
        orchestrator().windowManager().snapWindow(element(w), target,
                                                  WindowManager::SnapAnimationStyle::instant);
        sim.settle();
    }
    Rect frame(WindowId w) { return sim.desktop.screenFrame(w); }
};

struct Case {
    const char* name;
    SimDesktop::WindowFaults faults;
    Rect target;
    // Where the window stands, from where the write left it.
    platform::Point moved;
    bool at;
};

SimDesktop::WindowFaults terminal() {
    SimDesktop::WindowFaults f;
    f.minSize = Size{20, 34};
    f.sizeIncrement = Size{8, 17};
    f.declaresSizeConstraints = true;
    return f;
}

SimDesktop::WindowFaults wide() {
    SimDesktop::WindowFaults f;
    f.minSize = Size{900, 400};
    f.declaresSizeConstraints = true;
    return f;
}

class JudgedFrames : public PlacementJudgeTest, public ::testing::WithParamInterface<Case> {};

TEST_P(JudgedFrames, AWindowIsAtItsTargetOnlyAsItsSizeStepsAndMinimumAllow) {
    const Case& c = GetParam();
    const WindowId w = window(app("App"), Rect(40, 40, 300, 200));
    sim.desktop.setFaults(w, c.faults);
    write(w, c.target);
    if (c.moved.x != 0 || c.moved.y != 0) {
        const Rect f = frame(w);
        sim.desktop.setScreenFrame(w,
                                   Rect(f.minX() + c.moved.x, f.minY() + c.moved.y, f.width(), f.height()));
        sim.settle();
    }
    EXPECT_EQ(judge().isAt(element(w), frame(w), c.target), c.at)
        << c.name << ": the window shows " << platform::toString(frame(w));
    EXPECT_EQ(judge().restsAt(element(w), c.target), c.at) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, JudgedFrames,
    ::testing::Values(Case{"exactly there", {}, Rect(100, 100, 600, 400), {0, 0}, true},
                      Case{"two points off", {}, Rect(100, 100, 600, 400), {2, -2}, true},
                      Case{"moved away", {}, Rect(100, 100, 600, 400), {40, 0}, false},
                      // 600 x 400 rounds to 596 x 391 in 8 x 17 cells, its top-left corner in place.
                      Case{"a terminal's cells", terminal(), Rect(100, 100, 600, 400), {0, 0}, true},
                      Case{"a terminal moved away", terminal(), Rect(100, 100, 600, 400), {0, -30}, false},
                      // Sized to its minimum at the target's corner, it lies over what is beside it.
                      Case{"a minimum above the target", wide(), Rect(100, 100, 600, 400), {0, 0}, false}),
    [](const auto& info) {
        std::string name;
        for (const char ch : std::string(info.param.name))
            if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
        return name;
    });

// A window manager that keeps every frame 20 points low (a panel's strut applied to the whole screen):
// once found to keep a window there for one target, it counts as there for any target of that size, as a
// window sent home finds it; not for another size it has not kept it at, nor 40 points lower.
TEST_F(PlacementJudgeTest, AFrameTheWindowManagerKeepsOffByAnOffsetCountsForEveryTargetOfItsSize) {
    sim.desktop.setWritesWholeFrames(true);
    sim.desktop.setWindowManagerFaults({.keepsFramesOffBy = platform::Point{0, 20}});
    const WindowId w = window(app("App"), Rect(40, 40, 300, 200));
    const Rect first(100, 300, 600, 400);
    write(w, first);
    ASSERT_EQ(frame(w), Rect(100, 280, 600, 400)) << "kept 20 points low";
    EXPECT_TRUE(judge().restsAt(element(w), first));

    const Rect elsewhere(700, 200, 600, 400);
    sim.desktop.setScreenFrame(w, Rect(700, 180, 600, 400));
    sim.settle();
    EXPECT_TRUE(judge().isAt(element(w), frame(w), elsewhere));
    EXPECT_FALSE(judge().isAt(element(w), Rect(700, 160, 600, 400), elsewhere));
    EXPECT_FALSE(judge().isAt(element(w), Rect(700, 180, 500, 400), Rect(700, 200, 500, 400)));
}

// A zone's window rectangle and the zone's own rectangle, which a rollback puts windows back into, are
// both the zone; a window that cannot lie within the zone is in neither.
TEST_F(PlacementJudgeTest, AWindowIsInItsZoneAtTheZonesWindowRectangleOrItsOwnRectangle) {
    auto& engine = orchestrator().layoutEngine();
    engine.save(LayoutEngine::zones(LayoutEngine::LayoutPreset::twoColumns, screen()), screen());
    const auto zones = engine.zones(screen());
    const auto& left = zones.front();
    const Rect padded = engine.snappedWindowRect(left, zones, screen());
    ASSERT_NE(padded, left.rect) << "the fixture needs a padded window rectangle";

    const WindowId w = window(app("App"), padded);
    EXPECT_TRUE(judge().isInZone(element(w), padded, left, zones, screen()));
    EXPECT_TRUE(judge().isInZone(element(w), left.rect, left, zones, screen()));
    EXPECT_FALSE(judge().isInZone(element(w), zones.back().rect, left, zones, screen()));

    sim.desktop.setFaults(w, wide());
    EXPECT_FALSE(judge().canLieIn(element(w), padded));
    EXPECT_FALSE(judge().isInZone(element(w), padded, left, zones, screen()));
}

}  // namespace placement_judge_tests
