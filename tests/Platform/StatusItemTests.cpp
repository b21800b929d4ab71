// Where popovers open, and the simulated tray icon that program tests drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Platform/Sim/SimStatusItem.hpp"
#include "Platform/StatusItem.hpp"

using namespace quenvale::platform;
using quenvale::platform::sim::SimStatusItem;

namespace {
// Popover placement and the simulated tray icon are tested separately. Placement has two steps:
// popoverVisibleFrame finds the visible frame of the screen an anchor belongs to, and
// popoverFrameFor fits a popover of a given size into it next to the anchor. SimStatusItem
// remembers what it was told to show, while click and chooseMenuEntry play the user, run the
// matching callback and return whether there was one to run. The view type below carries nothing
// but a name, which is how hostedViewNames tells one popover content from another.
struct NamedView final : HostedView {
    explicit NamedView(std::string name) : name(std::move(name)) {}
    std::string viewName() const override { return name; }
    std::string name;
};
}  // namespace

TEST(PopoverPlacement, CentresOnTheIconOnItsInnerSideAndStaysInTheVisibleFrame) {
    // Rectangles are x, y, width, height with y growing upwards, so the top bar starts at 875,
    // where the visible frame ends.
    const Rect visible(0, 0, 1440, 875);
    struct Case {
        const char* what;
        Rect icon;
        Size size;
        Rect expected;
    };
    // In the first case the icon's centre is 710, so x is 710 - 190 = 520 and y is 875 - 580 =
    // 295. At the right edge the centred popover would end at 1620, so x is pulled back to 1440 -
    // 380 = 1060. The oversized one keeps its top at 875, which puts y at 875 - 900 = -25 and lets
    // the excess run out to the right and below.
    const std::vector<Case> cases{
        {"top bar: below the icon, centred", {700, 875, 20, 25}, {380, 580}, {520, 295, 380, 580}},
        {"near the right edge: pulled inside", {1420, 875, 20, 25}, {380, 580}, {1060, 295, 380, 580}},
        {"near the left edge: pulled inside", {0, 875, 20, 25}, {380, 580}, {0, 295, 380, 580}},
        {"bottom panel: above the icon", {700, 0, 20, 24}, {380, 580}, {520, 24, 380, 580}},
        {"larger than the frame: top-left aligned", {700, 875, 20, 25}, {1500, 900}, {0, -25, 1500, 900}},
    };
    for (const auto& c : cases) EXPECT_EQ(popoverFrameFor(c.icon, c.size, visible), c.expected) << c.what;
}

// Two screens side by side, a 27-point panel along one edge of the right one: wherever the panel is, and
// whether the tray gives the icon's rectangle or only the pointer's position, the popover opens beside
// the panel, on that screen.
TEST(PopoverPlacement, OpensBesideThePanelAtEveryEdgeWithOrWithoutTheIconsGeometry) {
    const Rect left(0, 0, 1920, 1080);
    const Rect right(1920, 0, 1920, 1080);
    const Size size{380, 580};
    struct Case {
        const char* edge;
        Rect panel;
        Rect visible;  // the right screen less the panel
        Rect icon;     // inside the panel
        Point click;   // where the pointer was
    };
    const std::vector<Case> cases{
        {"top", {1920, 1053, 1920, 27}, {1920, 0, 1920, 1053}, {3700, 1054, 22, 26}, {3711, 1066}},
        {"bottom", {1920, 0, 1920, 27}, {1920, 27, 1920, 1053}, {3700, 1, 22, 26}, {3711, 13}},
        {"left", {1920, 0, 27, 1080}, {1947, 0, 1893, 1080}, {1922, 900, 22, 26}, {1933, 913}},
        {"right", {3813, 0, 27, 1080}, {1920, 0, 1893, 1080}, {3815, 40, 22, 26}, {3826, 53}},
    };
    for (const auto& c : cases) {
        const Rect& visible = c.visible;
        const std::vector<Screen> screens{Screen{1, "LEFT", left, left, 1},
                                          Screen{2, "RIGHT", right, visible, 1}};
        // A rectangle of no size at the click position stands for a tray that reports just the
        // pointer.
        for (const Rect& anchor : {c.icon, Rect(c.click, Size{0, 0})}) {
            SCOPED_TRACE(std::string(c.edge) + (anchor.width() > 0 ? ", icon geometry" : ", pointer only"));
            const auto area = popoverVisibleFrame(anchor, screens);
            ASSERT_TRUE(area);
            // The icon lies in the panel, outside any visible frame, so the screen cannot be
            // chosen by its visible frame. With the left panel, the icon spans 1922 to 1944: 2
            // points from the left screen's visible frame but 3 from the right one's.
            EXPECT_EQ(*area, visible);
            const Rect frame = popoverFrameFor(anchor, size, *area);
            EXPECT_TRUE(visible.contains(frame)) << toString(frame);
            EXPECT_FALSE(frame.intersects(c.panel)) << toString(frame);
            // Beside the panel: against its inner edge, or level with the icon along a side panel.
            const double gap =
                std::min({std::abs(frame.maxY() - c.panel.minY()), std::abs(frame.minY() - c.panel.maxY()),
                          std::abs(frame.minX() - c.panel.maxX()), std::abs(frame.maxX() - c.panel.minX())});
            EXPECT_LT(gap, 1) << toString(frame);
        }
    }
    // Without screens there is no frame to give, so callers must check the result before using it.
    EXPECT_EQ(popoverVisibleFrame({10, 10, 0, 0}, {}), std::nullopt);
    // An anchor off every screen takes the nearest one.
    EXPECT_EQ(popoverVisibleFrame({5000, 500, 0, 0},
                                  {Screen{1, "LEFT", left, left, 1}, Screen{2, "RIGHT", right, right, 1}}),
              right);
}

TEST(SimStatusItem, RecordsWhatIsShownAndRefusesMissingSymbols) {
    SimStatusItem item;
    item.show();
    item.show();
    // Showing an icon that is already shown does not count again.
    EXPECT_EQ(item.showCount(), 1);
    EXPECT_TRUE(item.setSymbol("rectangle.split.2x2.fill", "Quenvale"));
    item.setMissingSymbols({"rectangle.lefthalf.filled"});
    EXPECT_FALSE(item.setSymbol("rectangle.lefthalf.filled", "Other"));
    // A refused symbol must leave both the earlier name and its description in place, so the two
    // never come from different calls.
    EXPECT_EQ(item.symbolName(), "rectangle.split.2x2.fill");
    EXPECT_EQ(item.accessibilityDescription(), "Quenvale");
}

TEST(SimStatusItem, ClicksAndMenuEntriesReachTheirCallbacksOnlyWhenUsable) {
    SimStatusItem item;
    // With no handler set a click has no effect and says so.
    EXPECT_FALSE(item.click());
    int clicks = 0;
    item.setClickHandler([&] { ++clicks; });
    EXPECT_TRUE(item.click());
    EXPECT_EQ(clicks, 1);

    std::string chosen;
    // Entries are chosen by title. The one whose second field is false is refused, and so is the
    // untitled one, which has no action.
    item.setMenu({{"Settings…", true, false, [&] { chosen += "settings;"; }},
                  {"", true, true, {}},
                  {"Disabled", false, false, [&] { chosen += "disabled;"; }},
                  // An action that replaces the menu it belongs to.
                  {"Quit", true, false, [&] {
                       chosen += "quit;";
                       // This destroys the menu that holds the running action, so chooseMenuEntry
                       // has to keep the action alive until it returns.
                       item.setMenu({});
                   }}});
    EXPECT_TRUE(item.chooseMenuEntry("Settings…"));
    EXPECT_FALSE(item.chooseMenuEntry("Disabled"));
    EXPECT_FALSE(item.chooseMenuEntry(""));
    EXPECT_FALSE(item.chooseMenuEntry("Missing"));
    EXPECT_TRUE(item.chooseMenuEntry("Quit"));
    EXPECT_EQ(chosen, "settings;quit;");
    EXPECT_TRUE(item.menu().empty());
}

TEST(SimStatusItem, PopoverOpensAtTheIconHostsEachViewAndTellsOnlyAnOutsideClose) {
    SimStatusItem item(Rect(1300, 875, 22, 25), Rect(0, 0, 1440, 875));
    int closedByItself = 0;
    item.setPopoverClosedHandler([&] { ++closedByItself; });

    item.showPopover(std::make_shared<NamedView>("menu-1"), Size{380, 580});
    // The icon's centre is 1311, so a centred popover would reach from 1121 to 1501; it is moved
    // left to 1440 - 380 = 1060.
    EXPECT_EQ(item.popoverFrame(), Rect(1060, 295, 380, 580));
    item.setPopoverContent(std::make_shared<NamedView>("menu-2"));
    item.setPopoverFrame(Rect(1000, 285, 380, 580));
    EXPECT_EQ(item.popoverFrame(), Rect(1000, 285, 380, 580));
    // Replacing the content of an open popover hosts the new view without showing the popover
    // again, and the earlier name stays in the list.
    EXPECT_EQ(item.hostedViewNames(), (std::vector<std::string>{"menu-1", "menu-2"}));

    item.closePopover();
    EXPECT_FALSE(item.isPopoverShown());
    // A close asked for by the program does not run the handler; otherwise the caller would be
    // told of its own action.
    EXPECT_EQ(closedByItself, 0);
    item.setPopoverFrame(Rect(0, 0, 10, 10));  // nothing to move while closed
    EXPECT_FALSE(item.popoverFrame());

    item.showPopover(item.popoverContent(), Size{380, 580});
    item.clickOutsidePopover();
    EXPECT_FALSE(item.isPopoverShown());
    // The count moves from 0 to 1 on the outside click, the one close here that the program did
    // not ask for.
    EXPECT_EQ(closedByItself, 1);
}
