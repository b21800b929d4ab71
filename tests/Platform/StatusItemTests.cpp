// Where popovers open, and the simulated tray icon that program tests drive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Sim/SimStatusItem.hpp"
#include "Platform/StatusItem.hpp"

using namespace quenvale::platform;
using quenvale::platform::sim::SimStatusItem;

namespace {
struct NamedView final : HostedView {
    explicit NamedView(std::string name) : name(std::move(name)) {}
    std::string viewName() const override { return name; }
    std::string name;
};
}  // namespace

TEST(PopoverPlacement, CentresOnTheIconOnItsInnerSideAndStaysInTheVisibleFrame) {
    const Rect visible(0, 0, 1440, 875);
    struct Case {
        const char* what;
        Rect icon;
        Size size;
        Rect expected;
    };
    const std::vector<Case> cases{
        {"top bar: below the icon, centred", {700, 875, 20, 25}, {380, 580}, {520, 295, 380, 580}},
        {"near the right edge: pulled inside", {1420, 875, 20, 25}, {380, 580}, {1060, 295, 380, 580}},
        {"near the left edge: pulled inside", {0, 875, 20, 25}, {380, 580}, {0, 295, 380, 580}},
        {"bottom panel: above the icon", {700, 0, 20, 24}, {380, 580}, {520, 24, 380, 580}},
        {"larger than the frame: top-left aligned", {700, 875, 20, 25}, {1500, 900}, {0, -25, 1500, 900}},
    };
    for (const auto& c : cases) EXPECT_EQ(popoverFrameFor(c.icon, c.size, visible), c.expected) << c.what;
}

TEST(SimStatusItem, RecordsWhatIsShownAndRefusesMissingSymbols) {
    SimStatusItem item;
    item.show();
    item.show();
    EXPECT_EQ(item.showCount(), 1);
    EXPECT_TRUE(item.setSymbol("rectangle.split.2x2.fill", "Quenvale"));
    item.setMissingSymbols({"rectangle.lefthalf.filled"});
    EXPECT_FALSE(item.setSymbol("rectangle.lefthalf.filled", "Other"));
    EXPECT_EQ(item.symbolName(), "rectangle.split.2x2.fill");
    EXPECT_EQ(item.accessibilityDescription(), "Quenvale");
}

TEST(SimStatusItem, ClicksAndMenuEntriesReachTheirCallbacksOnlyWhenUsable) {
    SimStatusItem item;
    EXPECT_FALSE(item.click());
    int clicks = 0;
    item.setClickHandler([&] { ++clicks; });
    EXPECT_TRUE(item.click());
    EXPECT_EQ(clicks, 1);

    std::string chosen;
    item.setMenu({{"Settings…", true, false, [&] { chosen += "settings;"; }},
                  {"", true, true, {}},
                  {"Disabled", false, false, [&] { chosen += "disabled;"; }},
                  // An action that replaces the menu it belongs to.
                  {"Quit", true, false, [&] {
                       chosen += "quit;";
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
    EXPECT_EQ(item.popoverFrame(), Rect(1060, 295, 380, 580));
    item.setPopoverContent(std::make_shared<NamedView>("menu-2"));
    item.setPopoverFrame(Rect(1000, 285, 380, 580));
    EXPECT_EQ(item.popoverFrame(), Rect(1000, 285, 380, 580));
    EXPECT_EQ(item.hostedViewNames(), (std::vector<std::string>{"menu-1", "menu-2"}));

    item.closePopover();
    EXPECT_FALSE(item.isPopoverShown());
    EXPECT_EQ(closedByItself, 0);
    item.setPopoverFrame(Rect(0, 0, 10, 10));  // nothing to move while closed
    EXPECT_FALSE(item.popoverFrame());

    item.showPopover(item.popoverContent(), Size{380, 580});
    item.clickOutsidePopover();
    EXPECT_FALSE(item.isPopoverShown());
    EXPECT_EQ(closedByItself, 1);
}
