// The screen of a window frame, of a point, of the frontmost window, and the target of a user command.
#include <gtest/gtest.h>

#include "Core/Screen/ActiveScreenResolver.hpp"
#include "Services/Accessibility/TestPrinters.hpp"
#include "Support/SimPlatform.hpp"

using namespace quenvale;
using namespace quenvale::platform;
using namespace quenvale::testing;

namespace {

// Numbers the screens from 1 in list order, so the screen number a case expects is also its
// position in the list. The visible frame equals the full frame, which leaves no inset that could
// influence a result.
std::vector<Screen> screens(std::initializer_list<Rect> frames) {
    std::vector<Screen> out;
    uint32_t n = 0;
    for (const Rect& f : frames) out.push_back(Screen{.screenNumber = ++n, .frame = f, .visibleFrame = f});
    return out;
}

// An absent screen and a screen without a number both come out as nullopt. The tests can read
// nullopt as "no screen" because the helper above numbers every screen it makes.
std::optional<uint32_t> number(const std::optional<Screen>& s) {
    return s ? s->screenNumber : std::nullopt;
}

TEST(ActiveScreenResolverFrames, PicksTheScreenOfAWindowFrame) {
    // Two screens side by side, a third far to the right with a gap between.
    const auto all = screens({Rect(0, 0, 1000, 800), Rect(1000, 0, 1000, 800), Rect(3000, 0, 1000, 800)});
    // Overlap decides first: x 900 to 1300 has 100 on the first screen and 300 on the second,
    // while 800 to 1200 has 200 on each and the earlier one wins. Without overlap the nearest
    // screen is taken: 2400 to 2800 lies 400 from the second and 200 from the third, and 2300 to
    // 2700 lies 300 from both.
    struct Case {
        const char* name;
        std::optional<Rect> frame;
        std::optional<uint32_t> screen;
    } cases[] = {
        {"no frame", std::nullopt, std::nullopt},
        {"inside the second", Rect(1200, 100, 400, 300), 2},
        {"mostly on the second", Rect(900, 100, 400, 300), 2},
        {"equal overlap goes to the first listed", Rect(800, 100, 400, 300), 1},
        {"in the gap, nearer the third", Rect(2400, 100, 400, 300), 3},
        {"in the gap, nearer the second", Rect(2050, 100, 400, 300), 2},
        {"in the gap, as near to both goes to the first listed", Rect(2300, 100, 400, 300), 2},
        {"touching the third's left edge only", Rect(2800, 100, 200, 300), 3},
        {"zero size, on the second", Rect(1500, 400, 0, 0), 2},
        {"zero size, nowhere", Rect(2600, 400, 0, 0), 3},
        {"above everything", Rect(1400, 2000, 200, 100), 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(number(ActiveScreenResolver::screen(c.frame, all)), c.screen) << c.name;
    }
    // With no screens to choose from, even a readable frame has no nearest one.
    EXPECT_EQ(ActiveScreenResolver::screen(Rect(0, 0, 10, 10), {}), std::nullopt);
}

TEST(ActiveScreenResolverFrames, PointsUseThePointerRule) {
    const auto all = screens({Rect(0, 0, 1000, 800), Rect(1000, 0, 1000, 800)});
    struct Case {
        Point point;
        // A screen owns its left and top edges but not its right and bottom ones: x 1000 belongs
        // to the second screen, y 800 is inside and y 0 is outside. Unlike a frame, a point on no
        // screen gets no nearest screen.
        std::optional<uint32_t> screen;
    } cases[] = {
        {{0, 400}, 1},
        {{1000, 400}, 2},
        {{999.5, 800}, 1},
        {{500, 0}, std::nullopt},
        {{2000, 10}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(number(ActiveScreenResolver::screen(c.point, all)), c.screen) << toString(c.point);
    }
}

class ActiveScreenResolverDesktop : public ::testing::Test {
  protected:
    ActiveScreenResolverDesktop() {
        p.addScreen(Rect(0, 0, 1440, 900));
        p.addScreen(Rect(1440, 0, 1920, 1080), 25, "Second");
        pid = p.addApp("Editor");
    }
    SimPlatform p;
    SimDesktop& d = p.desktop;
    // Members are initialised in declaration order, so the simulated platform exists before the
    // shared resolver is fetched.
    ActiveScreenResolver& resolver = ActiveScreenResolver::shared();
    int32_t pid = 0;
};

TEST_F(ActiveScreenResolverDesktop, CommandsTargetTheFrontmostWindowsScreenWhateverThePointer) {
    // The window spans x 1500 to 2300, wholly on the second screen, while the pointer is on the
    // first, so an answer taken from the pointer would show up as 1.
    const WindowId w = p.addWindow(pid, Rect(1500, 100, 800, 600));
    d.activate(pid);
    const Point onFirst{100, 100};
    EXPECT_EQ(number(resolver.focusedWindowScreen()), 2u);
    EXPECT_EQ(number(resolver.commandTargetScreen(onFirst)), 2u);
    EXPECT_EQ(number(resolver.interactionScreen(onFirst)), 2u);
    EXPECT_EQ(number(resolver.screen(d.element(w))), 2u);
}

TEST_F(ActiveScreenResolverDesktop, WithoutAReadableFrontmostWindowThePointerThenTheMainScreenDecide) {
    const WindowId w = p.addWindow(pid, Rect(1500, 100, 800, 600));
    // A failed position read leaves the window without a frame, so its screen is absent although
    // the window is active.
    d.setFaults(w, {.readErrors = {{ax::position, AXError::cannotComplete}}});
    d.activate(pid);
    EXPECT_EQ(resolver.screen(d.element(w)), std::nullopt);
    EXPECT_EQ(number(resolver.commandTargetScreen({100, 100})), 1u);
    EXPECT_EQ(number(resolver.commandTargetScreen({2000, 500})), 2u);

    // The pointer is on neither screen here, so the 2 can only come from the main screen, which
    // has just been moved.
    d.setMainScreen(d.screenIds()[1]);
    EXPECT_EQ(number(resolver.commandTargetScreen({-500, -500})), 2u);
    EXPECT_EQ(number(resolver.interactionScreen({-500, -500})), 2u);
}

// The fixture adds the application but does not activate it, so there is no focused window to ask
// about.
TEST_F(ActiveScreenResolverDesktop, WithoutAFrontmostApplicationThePointerDecides) {
    EXPECT_EQ(resolver.focusedWindowScreen(), std::nullopt);
    EXPECT_EQ(number(resolver.commandTargetScreen({2000, 500})), 2u);
    EXPECT_EQ(number(resolver.commandTargetScreen({-500, -500})), 1u) << "the main screen";
}

TEST(ActiveScreenResolverWithoutScreens, EveryAnswerIsAbsent) {
    // No screen is added, but the window is readable and its application active, so the missing
    // screens alone explain the absent answers. Even the main screen fallback has nothing to
    // return.
    SimPlatform p;
    const int32_t pid = p.addApp("Editor");
    const WindowId w = p.addWindow(pid, Rect(0, 0, 800, 600));
    p.desktop.activate(pid);
    ActiveScreenResolver& resolver = ActiveScreenResolver::shared();
    EXPECT_EQ(resolver.screen(std::optional<Rect>(Rect(0, 0, 800, 600))), std::nullopt);
    EXPECT_EQ(resolver.screen(Point{0, 0}), std::nullopt);
    EXPECT_EQ(resolver.screen(p.desktop.element(w)), std::nullopt);
    EXPECT_EQ(resolver.focusedWindowScreen(), std::nullopt);
    EXPECT_EQ(resolver.interactionScreen({0, 0}), std::nullopt);
    EXPECT_EQ(resolver.commandTargetScreen({0, 0}), std::nullopt);
}

}  // namespace
