// The window manager's read side on the simulated desktop: eligibility, dialogs, full screen, the
// visible-window listing and its window-list matching, identities, minimised and frontmost windows,
// focus, minimise and coordinate conversion.
#include <gtest/gtest.h>

#include "Services/Accessibility/TestPrinters.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Support/SimPlatform.hpp"

using namespace quenvale;
using namespace quenvale::platform;
using namespace quenvale::testing;

namespace {

using WindowSetup = SimDesktop::WindowSetup;

// Checks how the window manager reads a simulated desktop: which windows it takes for layout, how
// it matches accessibility elements to window-list entries, and which identities and cached
// listings it keeps from that. Tests build windows through the fixture's helper, ask the shared
// manager, and compare elements in front-to-back order. Many results depend on earlier calls,
// because a full listing fills both the cache used for focus navigation and the remembered window
// numbers. Later tests cover focus, minimising, permissions and the conversion between bottom-left
// screen rectangles and top-left accessibility positions.
class WindowManagerDiscovery : public ::testing::Test {
  protected:
    WindowManagerDiscovery() {
        p.addScreen();
        editor = p.addApp("Editor");
        browser = p.addApp("Browser");
        // Editor starts in front, so a test that expects Browser in front sees a real change.
        d.activate(editor);
    }

    // A standard window at a screen rectangle, its description tweaked by `change`.
    WindowId window(int32_t pid, Rect screenFrame, const std::function<void(WindowSetup&)>& change = {}) {
        WindowSetup setup;
        setup.title = "Doc";
        setup.frame = d.toAXRect(screenFrame);
        // Runs last, so a tweak can replace the title or frame set above. A frame set there must
        // already be in top-left accessibility coordinates, since the conversion is done by then.
        if (change) change(setup);
        return d.addWindow(pid, setup);
    }
    Screen screen(size_t index = 0) const { return d.screens().at(index); }
    std::vector<AXElement> elements(const std::vector<WindowManager::VisibleWindow>& list) const {
        std::vector<AXElement> out;
        for (const auto& w : list) out.push_back(w.windowElement);
        return out;
    }
    // Elements are looked up when this is called, so after renewElement the same id yields the new
    // element.
    std::vector<AXElement> elements(std::initializer_list<WindowId> ids) const {
        std::vector<AXElement> out;
        for (WindowId id : ids) out.push_back(d.element(id));
        return out;
    }

    SimPlatform p;
    // Refers into `p`, so `p` has to stay declared before it: members are initialised in
    // declaration order.
    SimDesktop& d = p.desktop;
    WindowManager& wm = *WindowManager::shared();
    int32_t editor = 0;
    int32_t browser = 0;
};

// Each rejected case differs from the standard window in one respect, so a failure points at one
// rule. A missing role, or a missing or empty subrole, is not held against a window, while a wrong
// one is. The size limits are inclusive: 180 by 120 passes, 179 wide or 119 high does not.
TEST_F(WindowManagerDiscovery, EligibilityFollowsMinimisedRoleSubroleAndSize) {
    struct Case {
        const char* name;
        Rect frame;
        std::function<void(WindowSetup&)> change;
        bool eligible;
    } cases[] = {
        {"standard window", Rect(0, 0, 800, 600), {}, true},
        {"minimised", Rect(0, 0, 800, 600), [](WindowSetup& s) { s.minimized = true; }, false},
        {"another role", Rect(0, 0, 800, 600), [](WindowSetup& s) { s.role = "AXSheet"; }, false},
        {"no role", Rect(0, 0, 800, 600), [](WindowSetup& s) { s.role.reset(); }, true},
        {"dialog subrole", Rect(0, 0, 800, 600), [](WindowSetup& s) { s.subrole = "AXDialog"; }, false},
        {"empty subrole", Rect(0, 0, 800, 600), [](WindowSetup& s) { s.subrole = ""; }, true},
        {"no subrole", Rect(0, 0, 800, 600), [](WindowSetup& s) { s.subrole.reset(); }, true},
        {"179 points wide", Rect(0, 0, 179, 600), {}, false},
        {"119 points high", Rect(0, 0, 800, 119), {}, false},
        {"exactly 180 by 120", Rect(0, 0, 180, 120), {}, true},
        {"no role, no subrole, unreadable frame", Rect(0, 0, 50, 50),
         [](WindowSetup& s) {
             s.role.reset();
             s.subrole.reset();
             // With the position unreadable there is no frame to measure, so the 50 by 50 size
             // that would otherwise rule the window out does not count.
             s.faults.readErrors[ax::position] = AXError::cannotComplete;
         },
         true},
    };
    for (const auto& c : cases) {
        const WindowId w = window(editor, c.frame, c.change);
        EXPECT_EQ(wm.isEligiblePrimaryWindow(d.element(w)), c.eligible) << c.name;
    }
}

// Any one sign is enough: the default button makes a dialog of a window whose subrole is still the
// standard one.
TEST_F(WindowManagerDiscovery, DialogsAreRecognisedBySubroleModalityOrButtons) {
    struct Case {
        const char* name;
        std::function<void(WindowSetup&)> change;
        bool dialog;
    } cases[] = {
        {"standard window", {}, false},
        {"dialog subrole", [](WindowSetup& s) { s.subrole = "AXDialog"; }, true},
        {"floating subrole", [](WindowSetup& s) { s.subrole = "AXFloatingWindow"; }, true},
        {"modal", [](WindowSetup& s) { s.modal = true; }, true},
        {"standard window with a default button", [](WindowSetup& s) { s.defaultButton = true; }, true},
        {"cancel button", [](WindowSetup& s) { s.cancelButton = true; }, true},
        {"unreadable modal flag and buttons",
         [](WindowSetup& s) {
             // A failed read counts as the sign being absent, so an application that answers
             // slowly does not have its ordinary windows taken for dialogs.
             s.faults.readErrors[ax::modal] = AXError::cannotComplete;
             s.faults.readErrors[ax::defaultButton] = AXError::cannotComplete;
         },
         false},
    };
    for (const auto& c : cases) {
        const WindowId w = window(editor, Rect(0, 0, 800, 600), c.change);
        EXPECT_EQ(wm.isDialogWindowElement(d.element(w)), c.dialog) << c.name;
    }
}

// A readable flag decides alone, even against the geometry: a window covering the whole 1440 by
// 900 screen with the flag clear is not full screen. Without a flag each of x, y, width and height
// may differ from the screen's by up to 2 points, so (2, -2, 1438, 902) matches while an x of 3
// does not.
TEST_F(WindowManagerDiscovery, FullScreenByFlagElseByCoveringAScreenWithAMenuBar) {
    // The 0 leaves this screen without a menu bar, so a window covering it cannot be told from one
    // that merely fills it, and geometry alone does not count there.
    p.addScreen(Rect(1440, 0, 1920, 1080), 0, "No menu bar");
    struct Case {
        const char* name;
        Rect frame;
        std::optional<bool> flag;
        bool fullScreen;
    } cases[] = {
        {"flag set", Rect(100, 100, 400, 300), true, true},
        {"flag clear on a covering window", Rect(0, 0, 1440, 900), false, false},
        {"no flag, covering the screen", Rect(0, 0, 1440, 900), std::nullopt, true},
        {"no flag, within two points", Rect(2, -2, 1438, 902), std::nullopt, true},
        {"no flag, three points off", Rect(3, 0, 1437, 900), std::nullopt, false},
        {"no flag, covering a screen whose menu bar is hidden", Rect(1440, 0, 1920, 1080), std::nullopt,
         false},
    };
    for (const auto& c : cases) {
        const WindowId w = window(editor, c.frame, [&](WindowSetup& s) { s.fullScreen = c.flag; });
        EXPECT_EQ(wm.isFullscreenWindow(d.element(w)), c.fullScreen) << c.name;
    }
    // With neither a flag nor a readable size there is nothing to judge by, and the answer falls
    // to not full screen.
    const WindowId unreadable = window(editor, Rect(0, 0, 1440, 900), [](WindowSetup& s) {
        s.fullScreen.reset();
        s.faults.readErrors[ax::size] = AXError::cannotComplete;
    });
    EXPECT_FALSE(wm.isFullscreenWindow(d.element(unreadable)));
}

TEST_F(WindowManagerDiscovery, ListsEligibleWindowsFrontToBackWithTheirWindowListRectangles) {
    const WindowId back = window(editor, Rect(0, 0, 800, 600));
    const WindowId middle = window(browser, Rect(300, 100, 700, 500));
    const WindowId front = window(editor, Rect(500, 200, 600, 400));
    // These bounds are top-left based. On the 900-point screen the bottom edge becomes 900 - 299.6
    // - 500 = 100.4 and the top 600.4, which round outward to 100 and 601, a height of 501.
    // Across, 300.4 to 1000.4 becomes 300 to 1001, a width of 701.
    d.edit(middle, [](WindowSetup& s) { s.listBounds = Rect(300.4, 299.6, 700, 500); });

    const auto list = wm.visibleWindows(screen());
    EXPECT_EQ(elements(list), elements({front, middle, back}));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].rect, Rect(500, 200, 600, 400));
    // The window-list bounds, converted and rounded outward, not the accessibility frame.
    EXPECT_EQ(list[1].rect, Rect(300, 100, 701, 501));

    // Raising changes the order alone, so the second listing shows that the order follows the
    // desktop's stacking and not creation.
    d.raise(back);
    EXPECT_EQ(elements(wm.visibleWindows(screen())), elements({back, front, middle}));
}

// Every window but `kept` and `excluded` fails one condition: minimised, dialog subrole, modal,
// too small, full screen, owned by an accessory application, or on another Space. The modal one
// has a standard subrole, so the listing must apply the dialog check besides eligibility.
TEST_F(WindowManagerDiscovery, LeavesOutWindowsThatAreNotLayoutCandidates) {
    const WindowId kept = window(editor, Rect(0, 0, 800, 600));
    window(editor, Rect(0, 0, 800, 600), [](WindowSetup& s) { s.minimized = true; });
    window(editor, Rect(0, 0, 800, 600), [](WindowSetup& s) { s.subrole = "AXDialog"; });
    window(editor, Rect(0, 0, 800, 600), [](WindowSetup& s) { s.modal = true; });
    window(editor, Rect(0, 0, 100, 100));
    window(editor, Rect(0, 0, 1440, 900), [](WindowSetup& s) { s.fullScreen = true; });
    const int32_t panel = p.addApp("Panel", std::nullopt, ActivationPolicy::accessory);
    window(panel, Rect(0, 0, 800, 600));
    const WindowId excluded = window(browser, Rect(0, 0, 800, 600));
    // Present in the application's list but not on screen: another Space.
    const WindowId elsewhere = window(browser, Rect(0, 0, 800, 600));
    d.moveWindowToSpace(elsewhere, d.addSpace(d.screenIds()[0]));

    EXPECT_EQ(elements(wm.visibleWindows(screen(), d.element(excluded))), elements({kept}));
    // Without the exclusion the same window is listed, which shows that the argument alone kept it
    // out above.
    EXPECT_EQ(elements(wm.visibleWindows(screen())), elements({excluded, kept}));
}

// Without a number attribute, an element is paired with the entry of its process whose bounds lie
// closest. The left window at x 0 is 10 points from the entry at 10 and 790 from the one at 790;
// the right one at 800 is 10 from the entry at 790 and 790 from the one at 10.
TEST_F(WindowManagerDiscovery, WindowsWithoutNumbersTakeTheNearestEntryOfTheirProcess) {
    auto noNumber = [](WindowSetup& s) { s.hasWindowNumberAttribute = false; };
    const WindowId left = window(editor, Rect(0, 0, 600, 400), noNumber);
    const WindowId right = window(editor, Rect(800, 0, 600, 400), noNumber);
    // The list shows each a little away from its frame, so the reported rectangle tells the match.
    d.edit(left, [&](WindowSetup& s) { s.listBounds = d.toAXRect(Rect(10, 0, 600, 400)); });
    d.edit(right, [&](WindowSetup& s) { s.listBounds = d.toAXRect(Rect(790, 0, 600, 400)); });

    const auto list = wm.visibleWindows(screen());
    ASSERT_EQ(list.size(), 2u);
    for (const auto& w : list) {
        EXPECT_EQ(w.rect,
                  w.windowElement == d.element(left) ? Rect(10, 0, 600, 400) : Rect(790, 0, 600, 400));
    }
    // The elements still offer no number of their own; these identities come from the pairing that
    // the listing above remembered.
    EXPECT_EQ(wm.stableWindowID(d.element(left)), WindowID::cgWindowID(left.number));
    EXPECT_EQ(wm.stableWindowID(d.element(right)), WindowID::cgWindowID(right.number));
}

// `high` has no position to compare, so it takes the lowest number left, which is the entry of
// `low`. That leaves `low` with the entry at x 800 although its own frame is at 0. An entry is
// used once, so both windows are still listed.
TEST_F(WindowManagerDiscovery, AWindowWithAnUnreadableFrameTakesTheLowestRemainingNumber) {
    auto noNumber = [](WindowSetup& s) { s.hasWindowNumberAttribute = false; };
    const WindowId low = window(editor, Rect(0, 0, 600, 400), noNumber);
    const WindowId high = window(editor, Rect(800, 0, 600, 400), noNumber);
    // `high` is visited first (front) but cannot tell where it is.
    d.setFaults(high, {.readErrors = {{ax::position, AXError::cannotComplete}}});

    const auto list = wm.visibleWindows(screen());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].windowElement, d.element(low));  // the order comes from the entries matched
    EXPECT_EQ(list[0].rect, Rect(800, 0, 600, 400));
    EXPECT_EQ(list[1].windowElement, d.element(high));
    EXPECT_EQ(list[1].rect, Rect(0, 0, 600, 400));
}

TEST_F(WindowManagerDiscovery, ANumberOfAnotherProcessIsMatchedByGeometryInstead) {
    const WindowId theirs = window(browser, Rect(0, 0, 600, 400));
    const WindowId mine = window(editor, Rect(700, 0, 600, 400), [&](WindowSetup& s) {
        // The element claims the number of Browser's window. A number is accepted only for an
        // entry of the same process, otherwise two elements would share one entry and one window
        // would vanish from the list.
        s.faults.valueOverrides[ax::windowNumber] = int64_t{theirs.number};
    });
    const auto list = wm.visibleWindows(screen());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].windowElement, d.element(mine));
    EXPECT_EQ(list[0].rect, Rect(700, 0, 600, 400));
    EXPECT_EQ(list[1].windowElement, d.element(theirs));
    // The identity also follows the entry matched by geometry and not the number the element
    // claims.
    EXPECT_EQ(wm.stableWindowID(d.element(mine)), WindowID::cgWindowID(mine.number));
}

TEST_F(WindowManagerDiscovery, AWindowElsewhereNeverTakesTheEntryOfAnotherWindowOfItsApplication) {
    p.addScreen(Rect(1440, 0, 1920, 1080), 25, "Second");
    const WindowId onFirst = window(editor, Rect(100, 100, 800, 600));
    const WindowId onSecond = window(editor, Rect(1600, 100, 800, 600));
    // Just 20 points from `onFirst` in x and y, so a match by distance alone would accept that
    // window's entry for this one.
    const WindowId otherSpace = window(editor, Rect(120, 120, 800, 600));
    d.moveWindowToSpace(otherSpace, d.addSpace(d.screenIds()[0]));
    d.raise(onFirst);  // visited first, before the window that is really here

    const auto first = wm.visibleWindows(screen(0));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].windowElement, d.element(onFirst));
    EXPECT_EQ(first[0].rect, Rect(100, 100, 800, 600));
    // `onFirst` is now visited ahead of `onSecond`, and must not claim the one entry its
    // application has on this screen.
    const auto second = wm.visibleWindows(screen(1));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].windowElement, d.element(onSecond));
    EXPECT_EQ(second[0].rect, Rect(1600, 100, 800, 600));
}

TEST_F(WindowManagerDiscovery, AnEligibleWindowWithoutAnEntryOnTheScreenIsLeftOut) {
    const WindowId hidden = window(editor, Rect(0, 0, 800, 600));
    // An entry without a process id cannot be tied to any application, so the window is dropped
    // and not reported at its accessibility frame.
    d.setWindowListOmissions(hidden, {"pid"});
    EXPECT_TRUE(wm.visibleWindows(screen()).empty());
}

// The second window opens after the listing, so its presence tells a fresh listing from a reused
// one. At 0.74 s the stored listing still serves; 0.02 s later, at 0.76 s, it is too old and the
// desktop is read again.
TEST_F(WindowManagerDiscovery, FocusNavigationReusesAYoungListingOnly) {
    const WindowId first = window(editor, Rect(0, 0, 800, 600));
    wm.visibleWindows(screen());
    const WindowId second = window(editor, Rect(100, 0, 800, 600));

    p.queue.advance(0.74);
    EXPECT_EQ(elements(wm.visibleWindowsForFocusNavigation(screen())), elements({first}));
    p.queue.advance(0.02);
    EXPECT_EQ(elements(wm.visibleWindowsForFocusNavigation(screen())), elements({second, first}));
}

TEST_F(WindowManagerDiscovery, OnlyAnUnrestrictedListingThatFindsWindowsIsCached) {
    const WindowId first = window(editor, Rect(0, 0, 800, 600));
    wm.visibleWindows(screen());
    const WindowId second = window(editor, Rect(100, 0, 800, 600));
    // This listing would hold just `second`. Were it stored, the navigation call below would lose
    // the window that was excluded for one caller's purpose.
    wm.visibleWindows(screen(), d.element(first));  // an exclusion leaves the cache alone
    EXPECT_EQ(elements(wm.visibleWindowsForFocusNavigation(screen())), elements({first}));

    d.setMinimized(first, true);
    d.setMinimized(second, true);
    EXPECT_TRUE(wm.visibleWindows(screen()).empty());  // nothing found: the old entry stays
    // Reuse does not look at the windows again: `first` is still answered though it is minimised
    // by now, because the listing is young enough.
    EXPECT_EQ(elements(wm.visibleWindowsForFocusNavigation(screen())), elements({first}));
}

TEST_F(WindowManagerDiscovery, CachedListingsArePerSpace) {
    const ScreenId id = d.screenIds()[0];
    const WindowId here = window(editor, Rect(0, 0, 800, 600));
    wm.visibleWindows(screen());
    const SpaceId other = d.addSpace(id);
    // The screen is the same and no time passes, so a cache kept by screen alone would answer with
    // the window of the Space just left.
    d.switchSpace(other);
    const WindowId there = window(editor, Rect(0, 0, 800, 600));
    EXPECT_EQ(elements(wm.visibleWindowsForFocusNavigation(screen())), elements({there}));
    (void)here;
}

TEST_F(WindowManagerDiscovery, StableIdentityOutlivesTheElementObject) {
    const WindowId w = window(editor, Rect(100, 100, 800, 600), [](WindowSetup& s) {
        s.hasWindowNumberAttribute = false;
        s.identifier = "doc-7";
    });
    const AXElement before = d.element(w);
    // No number attribute and no listing yet, so the identity falls back to the process and the
    // application's own identifier.
    EXPECT_EQ(wm.stableWindowID(before), WindowID::processAndIdentifier(editor, "doc-7"));
    // Pairs the window with its entry and files the number under both the element and its rounded
    // frame; the identities below rely on it.
    wm.visibleWindows(screen());

    // A new element for the same window, at the same rounded frame: known by its frame.
    d.setScreenFrame(w, Rect(100.3, 100.2, 799.5, 599.6));
    const AXElement renewed = d.renewElement(w);
    // 100.3, 100.2, 799.5 and 599.6 round to 100, 100, 800 and 600, the frame filed by the
    // listing, so the new element finds the number without another listing.
    EXPECT_EQ(wm.stableWindowID(renewed), WindowID::cgWindowID(w.number));
    // Moved away, only the old element's hash still names it.
    d.setScreenFrame(w, Rect(300, 100, 800, 600));
    EXPECT_EQ(wm.stableWindowID(before), WindowID::cgWindowID(w.number));
    // Finding the number by frame did not file it under the new element, so once the frame differs
    // this one is back to the fallback identity.
    EXPECT_EQ(wm.stableWindowID(renewed), WindowID::processAndIdentifier(editor, "doc-7"));
}

// A key is the process id and then x, y, width and height, each rounded to a whole number. In the
// second, -0.5 becomes -1, 2.5 becomes 3, 99.5 becomes 100 and 10.49 becomes 10. Rounding halves
// another way would change keys and break the lookup by frame.
TEST_F(WindowManagerDiscovery, FrameKeysRoundHalvesAwayFromZero) {
    EXPECT_EQ(WindowManager::stableWindowFrameKey(412, Rect(0, 25.4, 800, 600)), "412:0:25:800:600");
    EXPECT_EQ(WindowManager::stableWindowFrameKey(7, Rect(-0.5, 2.5, 99.5, 10.49)), "7:-1:3:100:10");
}

TEST_F(WindowManagerDiscovery, MinimisedStandardWindowsOfRegularApplications) {
    auto minimised = [](std::function<void(WindowSetup&)> more = {}) {
        // Captures `more` by value, because the returned function runs after this call's parameter
        // is gone.
        return [more](WindowSetup& s) {
            s.minimized = true;
            if (more) more(s);
        };
    };
    const WindowId offered = window(editor, Rect(0, 0, 800, 600), minimised());
    // Size does not matter for minimised windows: 50 by 50 is offered here although it is far
    // below the limit for visible ones.
    const WindowId small = window(browser, Rect(0, 0, 50, 50), minimised([](WindowSetup& s) { s.subrole = ""; }));
    window(editor, Rect(0, 0, 800, 600));
    window(editor, Rect(0, 0, 800, 600), minimised([](WindowSetup& s) { s.subrole = "AXSheet"; }));
    // Stricter than the eligibility check, which lets a missing role pass: a minimised window must
    // state its role to be offered.
    window(editor, Rect(0, 0, 800, 600), minimised([](WindowSetup& s) { s.role.reset(); }));
    const int32_t panel = p.addApp("Panel", std::nullopt, ActivationPolicy::accessory);
    window(panel, Rect(0, 0, 800, 600), minimised());

    const auto list = wm.minimizedStandardWindows();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (WindowManager::MinimizedWindow{d.element(offered), editor}));
    EXPECT_EQ(list[1], (WindowManager::MinimizedWindow{d.element(small), browser}));
}

TEST_F(WindowManagerDiscovery, FrontmostWindowIsTheFocusedOneElseTheFirstUsable) {
    const WindowId sheet = window(editor, Rect(0, 0, 800, 600), [](WindowSetup& s) { s.subrole = "AXSheet"; });
    const WindowId standard = window(editor, Rect(0, 0, 800, 600));
    const WindowId unreadable = window(editor, Rect(0, 0, 800, 600), [](WindowSetup& s) {
        s.faults.readErrors[ax::position] = AXError::cannotComplete;
    });
    d.focus(standard);
    EXPECT_EQ(wm.getFrontmostWindow(), d.element(standard));

    // Makes the focused window unreadable, so the calls that follow have to choose among the
    // application's windows.
    d.setAppReadError(editor, ax::focusedWindow, AXError::cannotComplete);
    // Front to back: unreadable, standard, sheet.
    d.raise(unreadable);
    // The unreadable window is in front but is passed over. The choice goes first to an eligible
    // window whose frame reads, then to any whose frame reads, then to whatever is left; closing
    // the chosen window each time exposes the next step.
    EXPECT_EQ(wm.getFocusedWindow(), d.element(standard));
    d.close(standard);
    EXPECT_EQ(wm.getFrontmostWindow(), d.element(sheet));  // not eligible, but its frame reads
    d.close(sheet);
    EXPECT_EQ(wm.getFrontmostWindow(), d.element(unreadable));
    d.close(unreadable);
    EXPECT_EQ(wm.getFrontmostWindow(), std::nullopt);
}

TEST_F(WindowManagerDiscovery, FocusingActivatesRaisesAndChecksTheOutcome) {
    const WindowId target = window(browser, Rect(0, 0, 800, 600));
    const WindowId other = window(browser, Rect(100, 0, 800, 600));
    EXPECT_TRUE(wm.focusWindow(d.element(target)));
    EXPECT_EQ(d.frontmostApplication()->processIdentifier, browser);
    EXPECT_EQ(d.focusedWindow(browser), target);
    EXPECT_EQ(d.onScreenWindows(true)->front().windowNumber, target.number);

    // The application takes the write but keeps reporting another window.
    d.setAppValueOverride(browser, ax::focusedWindow, d.element(other));
    // The write itself succeeds, so the false comes from reading the focused window back and
    // finding `other`.
    EXPECT_FALSE(wm.focusWindow(d.element(target)));
}

TEST_F(WindowManagerDiscovery, MinimisingReportsWhetherTheWriteWasTaken) {
    const WindowId w = window(editor, Rect(0, 0, 800, 600));
    EXPECT_TRUE(wm.setWindowMinimized(d.element(w), true));
    EXPECT_TRUE(d.setup(w).minimized);
    EXPECT_TRUE(wm.setWindowMinimized(d.element(w), false));
    EXPECT_FALSE(d.setup(w).minimized);
    // Without the accessibility permission the write is refused, and the caller gets false instead
    // of an assumed success.
    d.setTrusted(false);
    EXPECT_FALSE(wm.setWindowMinimized(d.element(w), true));
}

// The plain check can be repeated without disturbing the user, as the prompt count staying at 0
// shows. The request raises it to 1 and still returns false, since showing the prompt grants
// nothing by itself.
TEST_F(WindowManagerDiscovery, OnlyThePermissionRequestPromptsAndItIsLogged) {
    EXPECT_TRUE(wm.checkAccessibilityPermissions());
    d.setTrusted(false);
    EXPECT_FALSE(wm.checkAccessibilityPermissions());
    EXPECT_EQ(d.trustPromptCount(), 0);
    EXPECT_FALSE(wm.requestAccessibilityPermissionsPrompt());
    EXPECT_EQ(d.trustPromptCount(), 1);
    const std::string line = SessionFileLogger::shared()->recentLogTail(1);
    EXPECT_NE(line.find("[DEBUG] [Accessibility]"), std::string::npos) << line;
    // The log line keeps the result and the program's path but replaces the bundle identifier with
    // a placeholder.
    EXPECT_TRUE(line.ends_with(
        "] requestAccessibilityPermissionsPrompt - AX permission request result=false bundle=<redacted> "
        "path=/usr/bin/quenvale"))
        << line;
}

// Both attributes have to be settable, because placing a window in a layout changes its position
// and its size. An unreadable frame also rules a window out, even when both could be written.
TEST_F(WindowManagerDiscovery, MovableWhenPositionAndSizeAreSettableAndTheFrameReads) {
    struct Case {
        const char* name;
        SimDesktop::WindowFaults faults;
        bool movable;
    } cases[] = {
        {"ordinary window", {}, true},
        {"fixed position", {.positionSettable = false}, false},
        {"fixed size", {.sizeSettable = false}, false},
        {"unreadable frame", {.readErrors = {{ax::size, AXError::cannotComplete}}}, false},
    };
    for (const auto& c : cases) {
        const WindowId w = window(editor, Rect(0, 0, 800, 600), [&](WindowSetup& s) { s.faults = c.faults; });
        EXPECT_EQ(wm.canMoveWindow(d.element(w)), c.movable) << c.name;
    }
}

TEST_F(WindowManagerDiscovery, ReadsTitleAndOwningBundle) {
    const WindowId w = window(browser, Rect(0, 0, 800, 600), [](WindowSetup& s) { s.title = "Inbox"; });
    EXPECT_EQ(wm.title(d.element(w)), "Inbox");
    EXPECT_EQ(wm.bundleIdentifier(d.element(w)), "com.example.Browser");
    d.close(w);
    EXPECT_EQ(wm.bundleIdentifierForWindowElement(d.element(window(browser, Rect(0, 0, 800, 600)))),
              "com.example.Browser");
}

// ---- Coordinates

TEST(WindowManagerCoordinates, ConvertsTopLeftPositionsAgainstThePrimaryScreen) {
    const std::vector<Screen> one{{.frame = Rect(0, 0, 1440, 900)}};
    EXPECT_EQ(WindowManager::appKitRect({100, 50}, {800, 600}, one), Rect(100, 250, 800, 600));
    EXPECT_EQ(WindowManager::appKitRect({100.5, 50}, {800, 600}, one), Rect(100, 250, 801, 600));
    EXPECT_EQ(WindowManager::appKitRect({100, 50}, {800, 600}, {}), std::nullopt);
    EXPECT_EQ(WindowManager::axPosition(Rect(100, 250, 800, 600), one), (Point{100, 50}));
}

// Screens of different heights, side by side and stacked: frames read and written on the second screen
// land where the desktop shows them.
TEST(WindowManagerCoordinates, ReadsAndWritesFramesOnScreensOfDifferentHeights) {
    // The flip uses the primary screen's 900 points on every screen. The window at y 100 on the
    // 1200-point screen sits at 900 - 100 - 600 = 200 from the top; its own screen's height would
    // give 500. On the screen stacked above, y 1000 gives -700, so negative positions are valid.
    struct Case {
        const char* name;
        Rect second;
        Rect window;
        Rect target;
    } cases[] = {
        {"taller screen to the right", Rect(1440, 0, 1920, 1200), Rect(1600, 100, 800, 600),
         Rect(1500, 500, 900, 650)},
        {"shorter screen to the left", Rect(-1280, 100, 1280, 720), Rect(-1200, 200, 600, 400),
         Rect(-1280, 100, 640, 695)},
        {"taller screen stacked above", Rect(-200, 900, 1920, 1200), Rect(0, 1000, 800, 600),
         Rect(-200, 1200, 960, 875)},
        {"screen stacked below", Rect(0, -1080, 1920, 1080), Rect(100, -1000, 800, 600),
         Rect(960, -1080, 960, 1055)},
    };
    for (const auto& c : cases) {
        SimPlatform p;
        p.addScreen();
        p.addScreen(c.second, 25, "Second");
        const int32_t pid = p.addApp("Editor");
        const WindowId w = p.addWindow(pid, c.window);
        WindowManager& wm = *WindowManager::shared();
        const AXElement e = p.desktop.element(w);

        EXPECT_EQ(wm.currentFrame(e), c.window) << c.name;
        const auto listed = wm.visibleWindows(p.desktop.screens()[1]);
        ASSERT_EQ(listed.size(), 1u) << c.name;
        EXPECT_EQ(listed[0].rect, c.window) << c.name;
        // The window belongs to the second screen alone; a wrong flip could place it on the first
        // as well or instead.
        EXPECT_TRUE(wm.visibleWindows(p.desktop.screens()[0]).empty()) << c.name;

        // An instant snap writes before it returns, so the frame can be compared at once without
        // advancing the queue.
        EXPECT_TRUE(wm.snapWindow(e, c.target, WindowManager::SnapAnimationStyle::instant)) << c.name;
        EXPECT_EQ(p.desktop.screenFrame(w), c.target) << c.name;
        EXPECT_EQ(wm.currentFrame(e), c.target) << c.name;
    }
}

}  // namespace
