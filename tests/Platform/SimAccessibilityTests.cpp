// The simulated desktop's accessibility interface: attributes, writes, injected faults and observers.
#include <gtest/gtest.h>

#include "Support/SimPlatform.hpp"

using namespace quenvale::platform;
using namespace quenvale::testing;

namespace {

// Tests the simulated desktop through the accessibility calls a client would make: reading,
// writing, performing actions and observing. The fixture sets up one screen and one active
// application, and window() adds windows to it from a description that can carry faults. Time is
// virtual, so delayed writes, drift and screen changes move on with p.queue.advance(), while
// p.settle() lets queued notifications arrive. Tests change state through elements or directly on
// the desktop and then check the other side. SimObservers, further down, extends the fixture with
// an observer whose deliveries are collected in a list.
class SimAccessibility : public ::testing::Test {
  protected:
    SimAccessibility() {
        p.addScreen();
        pid = p.addApp("Editor");
        p.desktop.activate(pid);
    }

    // A window at a top-left frame, its description tweaked by `change`.
    WindowId window(Rect axFrame, const std::function<void(SimDesktop::WindowSetup&)>& change = {}) {
        SimDesktop::WindowSetup setup;
        setup.title = "Doc";
        setup.frame = axFrame;
        // Runs after the defaults, so a test can replace the title or frame as well as set faults.
        if (change) change(setup);
        return p.desktop.addWindow(pid, setup);
    }
    AXError read(const AXElement& e, const char* attribute, AXValue& out) {
        return p.desktop.copyAttributeValue(e, attribute, out);
    }
    // For tests that look at the code alone; the value that was read is thrown away.
    AXError readError(const AXElement& e, const char* attribute) {
        AXValue ignored;
        return read(e, attribute, ignored);
    }
    AXError write(const AXElement& e, const char* attribute, AXValue value) {
        return p.desktop.setAttributeValue(e, attribute, value);
    }
    // Fails the test if the read is refused, and std::get throws if the value has another type, so
    // use it only where a position is expected.
    Point position(const AXElement& e) {
        AXValue v;
        EXPECT_EQ(read(e, ax::position, v), AXError::success);
        return std::get<Point>(v);
    }
    Size size(const AXElement& e) {
        AXValue v;
        EXPECT_EQ(read(e, ax::size, v), AXError::success);
        return std::get<Size>(v);
    }

    SimPlatform p;
    // Refers into p and so has to be declared after it.
    SimDesktop& d = p.desktop;
    int32_t pid = 0;
};

// Reads the attributes of a window whose description sets some fields and leaves the rest at their
// defaults. It is main and focused without being asked to be, as a new window of the active
// application.
TEST_F(SimAccessibility, WindowAttributesHaveTheirValues) {
    const WindowId w = window(Rect(100, 50, 800, 600), [](auto& s) {
        s.title = "Report";
        s.modal = true;
        s.identifier = "doc-1";
        s.cancelButton = true;
    });
    const AXElement e = d.element(w);
    // The comparison covers the type as well as the value, which is why the window number is
    // spelled as int64_t and the texts as std::string.
    struct Case {
        const char* attribute;
        AXValue expected;
    } cases[] = {
        {ax::role, std::string("AXWindow")},
        {ax::subrole, std::string("AXStandardWindow")},
        {ax::title, std::string("Report")},
        {ax::position, Point{100, 50}},
        {ax::size, Size{800, 600}},
        {ax::minimized, false},
        {ax::fullScreen, false},
        {ax::modal, true},
        {ax::main, true},
        {ax::focused, true},
        {ax::windowNumber, int64_t{w.number}},
        {ax::identifier, std::string("doc-1")},
    };
    for (const auto& c : cases) {
        AXValue v;
        ASSERT_EQ(read(e, c.attribute, v), AXError::success) << c.attribute;
        EXPECT_EQ(v, c.expected) << c.attribute;
    }
    AXValue button;
    ASSERT_EQ(read(e, ax::cancelButton, button), AXError::success);
    // The button is an element of its own, not a window, and comes back inside the value.
    EXPECT_EQ(std::get<AXElement>(button).kind, AXElement::Kind::other);
}

// Tells two kinds of absence apart: an attribute the window does not have at all is unsupported,
// while a button it could have but lacks has no value.
TEST_F(SimAccessibility, MissingAttributesAnswerUnsupportedOrNoValue) {
    const WindowId w = window(Rect(0, 25, 400, 300), [](auto& s) {
        s.role.reset();
        s.subrole.reset();
        s.fullScreen.reset();
        s.hasWindowNumberAttribute = false;
        // These win over what the window holds: window() gave it the title "Doc", yet reading the
        // title answers noValue.
        s.faults.readErrors = {{ax::title, AXError::noValue}, {ax::minimized, AXError::cannotComplete}};
    });
    const AXElement e = d.element(w);
    struct Case {
        const char* attribute;
        AXError expected;
    } cases[] = {
        {ax::role, AXError::attributeUnsupported},
        {ax::subrole, AXError::attributeUnsupported},
        {ax::fullScreen, AXError::attributeUnsupported},
        {ax::windowNumber, AXError::attributeUnsupported},
        {ax::identifier, AXError::attributeUnsupported},
        {ax::defaultButton, AXError::noValue},
        {ax::cancelButton, AXError::noValue},
        {ax::title, AXError::noValue},
        {ax::minimized, AXError::cannotComplete},
        {"AXNoSuchThing", AXError::attributeUnsupported},
        {ax::position, AXError::success},
    };
    for (const auto& c : cases) EXPECT_EQ(readError(e, c.attribute), c.expected) << c.attribute;
}

// An override leaves the read successful but puts a value of the wrong type in its place, so
// client code can be tested against applications that answer nonsense. It works for one window or
// for the application element.
TEST_F(SimAccessibility, ValueOverridesGiveWrongTypes) {
    const WindowId w = window(Rect(0, 25, 400, 300), [](auto& s) {
        s.faults.valueOverrides = {{ax::position, std::string("nowhere")}};
    });
    d.setAppValueOverride(pid, ax::windows, std::string("not a list"));
    AXValue v;
    ASSERT_EQ(read(d.element(w), ax::position, v), AXError::success);
    EXPECT_EQ(v, AXValue(std::string("nowhere")));
    ASSERT_EQ(read(d.applicationElement(pid), ax::windows, v), AXError::success);
    EXPECT_EQ(v, AXValue(std::string("not a list")));
}

TEST_F(SimAccessibility, ApplicationListsItsWindowsFrontToBackAndItsFocus) {
    const WindowId back = window(Rect(0, 25, 400, 300));
    const WindowId mini = window(Rect(0, 25, 400, 300), [](auto& s) { s.minimized = true; });
    const WindowId front = window(Rect(0, 25, 400, 300));
    const AXElement app = d.applicationElement(pid);
    AXValue v;
    ASSERT_EQ(read(app, ax::windows, v), AXError::success);
    // The newest window comes first, and the minimized one keeps its place in the list.
    EXPECT_EQ(std::get<std::vector<AXElement>>(v),
              (std::vector<AXElement>{d.element(front), d.element(mini), d.element(back)}));
    ASSERT_EQ(read(app, ax::focusedWindow, v), AXError::success);
    EXPECT_EQ(std::get<AXElement>(v), d.element(front));
    ASSERT_EQ(read(app, ax::role, v), AXError::success);
    EXPECT_EQ(v, AXValue(std::string("AXApplication")));

    // Writing the focused window moves the main window along with it, as the next read shows.
    EXPECT_EQ(write(app, ax::focusedWindow, d.element(back)), AXError::success);
    EXPECT_EQ(d.focusedWindow(pid), back);
    ASSERT_EQ(read(app, ax::mainWindow, v), AXError::success);
    EXPECT_EQ(std::get<AXElement>(v), d.element(back));

    const int32_t other = p.addApp("Other");
    const WindowId foreign = d.addWindow(other, {});
    // A window of another application and a value that is no element get the same code, and the
    // focus stays where it was.
    EXPECT_EQ(write(app, ax::focusedWindow, d.element(foreign)), AXError::illegalArgument);
    EXPECT_EQ(write(app, ax::focusedWindow, std::string("x")), AXError::illegalArgument);
    EXPECT_EQ(d.focusedWindow(pid), back);

    AXValue focusedApp;
    // Adding "Other" and its window did not activate it, so Editor still has the focus.
    ASSERT_EQ(read(d.systemWideElement(), ax::focusedApplication, focusedApp), AXError::success);
    EXPECT_EQ(std::get<AXElement>(focusedApp), app);
}

TEST_F(SimAccessibility, SettabilityIsPerWindowAndRefusedWritesChangeNothing) {
    const WindowId fixed = window(Rect(10, 40, 400, 300), [](auto& s) {
        s.faults.positionSettable = false;
        s.faults.sizeSettable = false;
    });
    const WindowId free = window(Rect(10, 40, 400, 300));
    struct Case {
        WindowId w;
        const char* attribute;
        bool settable;
    } cases[] = {
        {fixed, ax::position, false}, {fixed, ax::size, false},    {free, ax::position, true},
        {free, ax::size, true},       {free, ax::minimized, true}, {free, ax::title, false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected answer, so a call that leaves it untouched fails
        // the check.
        bool settable = !c.settable;
        ASSERT_EQ(d.isAttributeSettable(d.element(c.w), c.attribute, settable), AXError::success)
            << c.attribute;
        EXPECT_EQ(settable, c.settable) << c.attribute;
    }
    bool settable = false;
    // An unknown attribute is an error, not a successful answer of "not settable".
    EXPECT_EQ(d.isAttributeSettable(d.element(free), "AXNoSuchThing", settable),
              AXError::attributeUnsupported);

    EXPECT_EQ(write(d.element(fixed), ax::position, Point{0, 0}), AXError::attributeUnsupported);
    EXPECT_EQ(write(d.element(fixed), ax::size, Size{10, 10}), AXError::attributeUnsupported);
    EXPECT_EQ(write(d.element(free), ax::title, std::string("x")), AXError::attributeUnsupported);
    // Position can be written on this window, so here it is the type of the value that is refused.
    EXPECT_EQ(write(d.element(free), ax::position, Size{1, 1}), AXError::illegalArgument);
    EXPECT_EQ(d.frame(fixed), Rect(10, 40, 400, 300));
    // Refused writes are counted too: one for position and one for size.
    EXPECT_EQ(d.writeCount(fixed), 2u);
}

// The element outlives its window. Reads, writes, settability, actions and the owner lookup all
// answer invalidUIElement afterwards, and the application's element does the same once the
// application is terminated.
TEST_F(SimAccessibility, ClosedWindowsAnswerInvalidElement) {
    const WindowId w = window(Rect(0, 25, 400, 300));
    const AXElement e = d.element(w);
    d.close(w);
    bool settable = false;
    int32_t owner = 0;
    EXPECT_EQ(readError(e, ax::title), AXError::invalidUIElement);
    EXPECT_EQ(write(e, ax::position, Point{0, 0}), AXError::invalidUIElement);
    EXPECT_EQ(d.isAttributeSettable(e, ax::position, settable), AXError::invalidUIElement);
    EXPECT_EQ(d.performAction(e, ax::actionRaise), AXError::invalidUIElement);
    EXPECT_EQ(d.getPid(e, owner), AXError::invalidUIElement);
    EXPECT_FALSE(d.exists(w));

    d.terminate(pid);
    EXPECT_EQ(readError(d.applicationElement(pid), ax::windows), AXError::invalidUIElement);
}

TEST_F(SimAccessibility, WithoutTrustCallsAreRefusedAndPromptsCounted) {
    const WindowId w = window(Rect(0, 25, 400, 300));
    d.setTrusted(false);
    EXPECT_FALSE(d.isProcessTrusted(false));
    EXPECT_FALSE(d.isProcessTrusted(true));
    // Two questions but one prompt: asking with false does not count.
    EXPECT_EQ(d.trustPromptCount(), 1);
    EXPECT_EQ(readError(d.element(w), ax::title), AXError::apiDisabled);
    EXPECT_EQ(write(d.element(w), ax::position, Point{}), AXError::apiDisabled);

    d.setTrusted(true);
    EXPECT_TRUE(d.isProcessTrusted(true));
    // Still one, because a trusted process is not prompted even when it asks with true.
    EXPECT_EQ(d.trustPromptCount(), 1);
    EXPECT_EQ(readError(d.element(w), ax::title), AXError::success);
}

TEST_F(SimAccessibility, WritesMoveAndResizeInTopLeftCoordinates) {
    const WindowId w = window(Rect(0, 25, 400, 300));
    const AXElement e = d.element(w);
    ASSERT_EQ(write(e, ax::size, Size{800, 600}), AXError::success);
    ASSERT_EQ(write(e, ax::position, Point{100, 50}), AXError::success);
    EXPECT_EQ(position(e), (Point{100, 50}));
    EXPECT_EQ(size(e), (Size{800, 600}));
    // On a 900-point primary screen the top-left (100, 50) is the bottom-left (100, 250).
    EXPECT_EQ(d.screenFrame(w), Rect(100, 250, 800, 600));
    // The history keeps the order in which the writes were made, size before position, and can be
    // counted by attribute.
    ASSERT_EQ(d.writes(w).size(), 2u);
    EXPECT_EQ(d.writes(w)[0].attribute, "AXSize");
    EXPECT_EQ(d.writeCount(w, ax::position), 1u);
}

TEST_F(SimAccessibility, AWindowKeepsOnlyItsLastWrites) {
    const WindowId w = window(Rect(0, 25, 400, 300));
    const AXElement e = d.element(w);
    // Well past the upper bound checked below, and the extra 3 keep the total off a multiple of
    // the limit.
    const size_t total = 5 * SimDesktop::writeHistoryLimit + 3;
    for (size_t i = 0; i < total; ++i)
        ASSERT_EQ(write(e, ax::position, Point{double(i), 50}), AXError::success);
    // The history may grow to twice the limit before it is cut, so the test allows a range. The x
    // written is the index of the write: if 13 of 53 were kept, the first would hold 40 and the
    // last 52.
    const auto& kept = d.writes(w);
    EXPECT_GE(kept.size(), SimDesktop::writeHistoryLimit);
    EXPECT_LE(kept.size(), 2 * SimDesktop::writeHistoryLimit);
    // The newest, in order, up to the last one.
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(std::get<Point>(kept[i].value).x, double(total - kept.size() + i)) << i;
    EXPECT_EQ(position(e), (Point{double(total - 1), 50}));
}

// Raising changes both the stacking order and the application's focus. An action the window does
// not know answers actionUnsupported.
TEST_F(SimAccessibility, RaiseBringsTheWindowToTheFrontAndFocusesIt) {
    const WindowId back = window(Rect(0, 25, 400, 300));
    const WindowId front = window(Rect(0, 25, 400, 300));
    ASSERT_EQ(d.focusedWindow(pid), front);
    EXPECT_EQ(d.performAction(d.element(back), ax::actionRaise), AXError::success);
    EXPECT_EQ(d.focusedWindow(pid), back);
    // The list runs from front to back, so the raised window has to be its first entry.
    auto list = d.onScreenWindows(true).value();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].windowNumber, back.number);
    EXPECT_EQ(d.performAction(d.element(back), "AXZoom"), AXError::actionUnsupported);
}

TEST_F(SimAccessibility, FocusPassesToTheNextWindowWhenTheFocusedOneGoes) {
    const WindowId back = window(Rect(0, 25, 400, 300));
    const WindowId middle = window(Rect(0, 25, 400, 300));
    const WindowId front = window(Rect(0, 25, 400, 300));
    // Minimizing takes the focus away just as closing does, and the next window behind receives
    // it.
    d.setMinimized(front, true);
    EXPECT_EQ(d.focusedWindow(pid), middle);
    d.close(middle);
    EXPECT_EQ(d.focusedWindow(pid), back);
    d.close(back);
    // The front window still exists but is minimized, and a minimized window does not inherit the
    // focus.
    EXPECT_EQ(d.focusedWindow(pid), std::nullopt);
    EXPECT_EQ(readError(d.applicationElement(pid), ax::focusedWindow), AXError::noValue);

    // Focusing as the user does restores, activates and raises.
    const int32_t other = p.addApp("Other");
    d.activate(other);
    d.focus(front);
    EXPECT_FALSE(d.setup(front).minimized);
    EXPECT_EQ(d.frontmostApplication()->processIdentifier, pid);
    EXPECT_EQ(d.focusedWindow(pid), front);
}

// A renewed element differs from the old one in equality and hash, yet both reach the same window.
// Code that uses elements as keys has to cope with one window having two.
TEST_F(SimAccessibility, RenewedElementsAreNewObjectsForTheSameWindow) {
    const WindowId w = window(Rect(0, 25, 400, 300));
    const AXElement old = d.element(w);
    const AXElement renewed = d.renewElement(w);
    EXPECT_NE(old, renewed);
    EXPECT_NE(old.hash(), renewed.hash());
    EXPECT_EQ(position(old), position(renewed));
    AXValue v;
    ASSERT_EQ(read(d.applicationElement(pid), ax::windows, v), AXError::success);
    // The application hands out the new element from now on.
    EXPECT_EQ(std::get<std::vector<AXElement>>(v), std::vector<AXElement>{renewed});
    // The old element keeps working: a write through it shows up when the new one is read.
    ASSERT_EQ(write(old, ax::position, Point{5, 30}), AXError::success);
    EXPECT_EQ(position(renewed), (Point{5, 30}));
}

TEST_F(SimAccessibility, MessagingTimeoutsAreKeptPerElement) {
    const WindowId w = window(Rect(0, 25, 400, 300));
    const AXElement e = d.element(w);
    EXPECT_EQ(d.messagingTimeout(e), SimDesktop::defaultMessagingTimeout);
    ASSERT_EQ(d.setMessagingTimeout(e, 0.15f), AXError::success);
    // Compared as float, because 0.15f widened to double is not equal to 0.15.
    EXPECT_FLOAT_EQ(static_cast<float>(d.messagingTimeout(e)), 0.15f);
    EXPECT_EQ(d.messagingTimeout(d.applicationElement(pid)), SimDesktop::defaultMessagingTimeout);
    // A timeout set on the system-wide element becomes the default for elements without one of
    // their own.
    ASSERT_EQ(d.setMessagingTimeout(d.systemWideElement(), 2), AXError::success);
    EXPECT_EQ(d.messagingTimeout(d.applicationElement(pid)), 2);
    // Zero clears the element's own timeout, so it falls back to the default, by now 2 and no
    // longer the original.
    ASSERT_EQ(d.setMessagingTimeout(e, 0), AXError::success);
    EXPECT_EQ(d.messagingTimeout(e), 2);
    EXPECT_EQ(d.setMessagingTimeout(e, -1), AXError::illegalArgument);
}

// ---- Faults

TEST_F(SimAccessibility, RefusedMovesAndSizesReturnTheChosenCode) {
    // Position and size get different codes, so a mix-up between the two would show.
    const WindowId w = window(Rect(0, 25, 400, 300), [](auto& s) {
        s.faults.positionWriteError = AXError::cannotComplete;
        s.faults.sizeWriteError = AXError::failure;
    });
    EXPECT_EQ(write(d.element(w), ax::position, Point{200, 200}), AXError::cannotComplete);
    EXPECT_EQ(write(d.element(w), ax::size, Size{900, 700}), AXError::failure);
    EXPECT_EQ(d.frame(w), Rect(0, 25, 400, 300));
    // Refused writes are still recorded, together with the code they returned.
    ASSERT_EQ(d.writes(w).size(), 2u);
    EXPECT_EQ(d.writes(w)[1].result, AXError::failure);
}

// A window manager that cannot honour frame writes while a monitor comes or goes, until it has settled.
TEST_F(SimAccessibility, FrameWritesAreNotHonouredWhileAScreenChangeIsUnderWay) {
    struct Case {
        const char* name;
        bool refuses;
        std::optional<AXError> error;  // none: answered success and left undone
        bool removeScreen;
    } cases[] = {
        {"a screen added, writes left undone", true, std::nullopt, false},
        {"a screen removed, writes refused", true, AXError::cannotComplete, true},
        {"switched off", false, std::nullopt, true},
    };
    // The rounds below also write position and size together through setFrames().
    d.setWritesWholeFrames(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        d.setWindowManagerFaults({.refusesWritesDuringScreenChange = c.refuses,
                                  .screenChangeSettle = 0.5,
                                  .screenChangeWriteError = c.error});
        const ScreenId external = p.addScreen(Rect(1440, 0, 1920, 1080));
        p.settle();
        // Adding the external screen is a change in itself; its settle time has to run out before
        // the change under test begins.
        p.queue.advance(0.5);
        const WindowId w = window(Rect(0, 25, 400, 300));
        const AXElement e = d.element(w);
        // Stays as it is while writes are refused. With the fault switched off it follows
        // setFrames(), the last write of a round.
        Rect expected = d.frame(w);
        if (c.removeScreen)
            d.removeScreen(external);
        else
            p.addScreen(Rect(-1280, 0, 1280, 1024));
        // Before the change is posted, and once posted until the settle time has passed.
        for (const double later : {0.0, 0.49}) {
            if (later > 0) p.queue.advance(later);
            // The values depend on the time, 50 in the first round and 99 in the second, so the
            // second round cannot pass on what the first one wrote.
            const AXError moved = write(e, ax::position, Point{50 + later * 100, 60});
            const AXError resized = write(e, ax::size, Size{500 + later * 100, 350});
            const auto framed = d.setFrames({{e, Point{70 + later * 100, 80}, Size{600, 450}}});
            if (!c.refuses) expected = Rect(70 + later * 100, 80, 600, 450);
            // Without an error code the write answers success although nothing moved, so a client
            // can notice it only by reading the frame back.
            EXPECT_EQ(moved, c.refuses ? c.error.value_or(AXError::success) : AXError::success) << later;
            EXPECT_EQ(resized, moved) << later;
            EXPECT_EQ(framed, std::vector<bool>{!c.refuses}) << later;
            EXPECT_EQ(d.frame(w), expected) << later;
            EXPECT_TRUE(d.isScreenChangeUnderWay()) << later;
            // Looks at the newest three records of this round. leftUndone marks writes that
            // answered success without effect; those refused with a code are not marked.
            for (const auto& written : std::vector(d.writes(w).end() - 3, d.writes(w).end()))
                EXPECT_EQ(written.leftUndone, c.refuses && !c.error) << written.attribute << " " << later;
        }
        // 0.49 + 0.02 = 0.51, just past the settle time of 0.5.
        p.queue.advance(0.02);
        EXPECT_FALSE(d.isScreenChangeUnderWay());
        EXPECT_EQ(write(e, ax::position, Point{300, 200}), AXError::success);
        EXPECT_EQ(d.frame(w).origin, (Point{300, 200}));
        d.close(w);
        // Leaves the first screen alone and lets that change settle too, so the next case starts
        // from the same desktop.
        for (ScreenId other : d.screenIds()) {
            if (other != d.screenIds()[0]) d.removeScreen(other);
        }
        p.settle();
        p.queue.advance(0.5);
    }
}

TEST_F(SimAccessibility, SizeConstraintsClampWrites) {
    // Increments round down: 800 / 7 gives 114 whole steps, 798, and 600 / 13 gives 46, 598. With
    // a minimum they count from it: 420 is 100 plus 6 steps of 50, 400, and 390 is 100 plus 5
    // steps, 350.
    struct Case {
        const char* name;
        SimDesktop::WindowFaults faults;
        Size requested, expected;
    } cases[] = {
        {"minimum", {.minSize = Size{500, 400}}, Size{300, 200}, Size{500, 400}},
        {"maximum", {.maxSize = Size{1000, 700}}, Size{1400, 800}, Size{1000, 700}},
        {"increments from zero", {.sizeIncrement = Size{7, 13}}, Size{800, 600}, Size{798, 598}},
        {"increments from the minimum",
         {.minSize = Size{100, 100}, .sizeIncrement = Size{50, 50}},
         Size{420, 390},
         Size{400, 350}},
        {"negative", {}, Size{-5, 10}, Size{0, 10}},
    };
    for (const auto& c : cases) {
        const WindowId w = window(Rect(0, 25, 400, 300), [&](auto& s) { s.faults = c.faults; });
        // The write answers success even when the size was changed, so the size reached has to be
        // read back.
        EXPECT_EQ(write(d.element(w), ax::size, c.requested), AXError::success) << c.name;
        EXPECT_EQ(size(d.element(w)), c.expected) << c.name;
    }
}

// A delayed write answers success at once and shows its effect later, so a read straight after it
// still gives the old frame. Both writes are held back for 0.05 seconds: nothing has changed at
// 0.04, and both are in place at 0.06.
TEST_F(SimAccessibility, DelayedWritesApplyOnlyWhenTheirTimeComes) {
    const WindowId w = window(Rect(0, 25, 400, 300), [](auto& s) { s.faults.writeDelay = 0.05; });
    const AXElement e = d.element(w);
    ASSERT_EQ(write(e, ax::position, Point{300, 200}), AXError::success);
    ASSERT_EQ(write(e, ax::size, Size{640, 480}), AXError::success);
    EXPECT_EQ(position(e), (Point{0, 25}));
    p.queue.advance(0.04);
    EXPECT_EQ(position(e), (Point{0, 25}));
    p.queue.advance(0.02);
    EXPECT_EQ(d.frame(w), Rect(300, 200, 640, 480));
}

TEST_F(SimAccessibility, SlowApplicationsTimeOutAgainstTheElementsTimeout) {
    const WindowId w = window(Rect(0, 25, 400, 300));
    const AXElement e = d.element(w);
    // Slower than the 0.15 seconds allowed on the window's element, so calls through it give up.
    d.setAppLatency(pid, 0.5);
    ASSERT_EQ(d.setMessagingTimeout(e, 0.15f), AXError::success);
    EXPECT_EQ(readError(e, ax::position), AXError::cannotComplete);
    EXPECT_EQ(write(e, ax::position, Point{9, 9}), AXError::cannotComplete);
    // Two calls that gave up after 0.15 seconds each. A call that times out costs its timeout, not
    // the full latency.
    EXPECT_NEAR(d.totalSimulatedWait(), 0.3, 1e-6);
    EXPECT_EQ(d.frame(w).origin, (Point{0, 25}));
    // The application element keeps the 6-second default, which 0.5 s stays within.
    EXPECT_EQ(readError(d.applicationElement(pid), ax::windows), AXError::success);
    // The call that succeeded adds the full latency: 0.3 + 0.5.
    EXPECT_NEAR(d.totalSimulatedWait(), 0.8, 1e-6);
    int32_t owner = 0;
    // Succeeds on the element with the short timeout, so the latency does not hold up the owner
    // lookup.
    EXPECT_EQ(d.getPid(e, owner), AXError::success);
    EXPECT_EQ(owner, pid);
}

TEST_F(SimAccessibility, VanishingWindowsAreDestroyedAfterTheirLastCall) {
    // Both permitted calls succeed, the second included; the window is gone by the time that one
    // returns.
    const WindowId w = window(Rect(0, 25, 400, 300), [](auto& s) { s.faults.vanishAfterCalls = 2; });
    const AXElement e = d.element(w);
    EXPECT_EQ(readError(e, ax::position), AXError::success);
    EXPECT_EQ(write(e, ax::position, Point{10, 40}), AXError::success);
    EXPECT_FALSE(d.exists(w));
    EXPECT_EQ(readError(e, ax::size), AXError::invalidUIElement);

    const WindowId gone = window(Rect(0, 25, 400, 300));
    // With no calls left, the next one already finds the window gone.
    d.setFaults(gone, {.vanishAfterCalls = 0});
    EXPECT_EQ(readError(d.element(gone), ax::position), AXError::invalidUIElement);
    EXPECT_FALSE(d.exists(gone));
}

TEST_F(SimAccessibility, NudgedWindowsLandBesideTheWrittenPosition) {
    // The write reports success but the window lands 19 points further down, at 100 + 19 = 119.
    // Clients have to compare where it is with where they put it.
    const WindowId w = window(Rect(0, 25, 400, 300), [](auto& s) { s.faults.nudgeAfterMove = Point{0, 19}; });
    ASSERT_EQ(write(d.element(w), ax::position, Point{100, 100}), AXError::success);
    EXPECT_EQ(position(d.element(w)), (Point{100, 119}));
}

TEST_F(SimAccessibility, DriftingWindowsNeverSettle) {
    const WindowId w = window(Rect(0, 25, 400, 300));
    // Moves 3 points to the right every 0.01 seconds, so 0.04 seconds make 4 steps, 12 points.
    d.setFaults(w, {.drift = SimDesktop::Drift{Point{3, 0}, 0.01}});
    EXPECT_EQ(position(d.element(w)), (Point{0, 25}));
    p.queue.advance(0.04);
    EXPECT_EQ(position(d.element(w)), (Point{12, 25}));
    // A write puts it back, but the drift goes on from where it had got to.
    ASSERT_EQ(write(d.element(w), ax::position, Point{0, 25}), AXError::success);
    EXPECT_EQ(position(d.element(w)), (Point{12, 25}));
    p.queue.advance(0.04);
    // The drift is added to the written origin: 0 + 12 straight after the write, 0 + 24 after four
    // more steps.
    EXPECT_EQ(position(d.element(w)), (Point{24, 25}));
}

// ---- Observers

class SimObservers : public SimAccessibility {
  protected:
    // Makes an observer for the fixture's application and attaches it, since deliveries are
    // dropped while it is detached. The test must hold on to the returned pointer, because letting
    // go of it ends the deliveries.
    std::shared_ptr<AXObserver> observe() {
        std::shared_ptr<AXObserver> observer;
        EXPECT_EQ(d.createObserver(
                      pid, [this](const AXElement& e, const std::string& n) { received.emplace_back(e, n); },
                      observer),
                  AXError::success);
        observer->attachToMainLoop();
        return observer;
    }
    // Drops the elements, for tests that compare only which notifications came and in what order.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& r : received) result.push_back(r.second);
        return result;
    }
    std::vector<std::pair<AXElement, std::string>> received;
};

TEST_F(SimObservers, DeliveriesArriveOnTheMainQueueWhileAttached) {
    const WindowId w = window(Rect(0, 25, 400, 300));
    auto observer = observe();
    ASSERT_EQ(observer->addNotification(d.element(w), ax::windowMovedNotification), AXError::success);
    d.setFrame(w, Rect(50, 50, 400, 300));
    // The move has happened, but its notification waits on the main queue until settle().
    EXPECT_TRUE(received.empty());
    p.settle();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], std::pair(d.element(w), std::string(ax::windowMovedNotification)));

    observer->detachFromMainLoop();
    d.setFrame(w, Rect(60, 60, 400, 300));
    p.settle();
    EXPECT_EQ(received.size(), 1u);

    // Detached between the move and the delivery: dropped too.
    observer->attachToMainLoop();
    d.setFrame(w, Rect(70, 70, 400, 300));
    observer->detachFromMainLoop();
    p.settle();
    EXPECT_EQ(received.size(), 1u);
}

// A registration on the application element also covers windows that are created after it. Moves
// were not registered and leave no trace in the list.
TEST_F(SimObservers, ApplicationRegistrationsCoverTheAppsWindows) {
    auto observer = observe();
    const AXElement app = d.applicationElement(pid);
    for (const char* n : {ax::windowCreatedNotification, ax::uiElementDestroyedNotification,
                          ax::windowMiniaturizedNotification, ax::windowDeminiaturizedNotification}) {
        ASSERT_EQ(observer->addNotification(app, n), AXError::success) << n;
    }
    const WindowId w = window(Rect(0, 25, 400, 300));
    const AXElement e = d.element(w);
    d.setMinimized(w, true);
    d.setMinimized(w, false);
    d.setFrame(w, Rect(1, 1, 2, 2));  // moves are not registered
    d.close(w);
    p.settle();
    EXPECT_EQ(names(), (std::vector<std::string>{
                           ax::windowCreatedNotification, ax::windowMiniaturizedNotification,
                           ax::windowDeminiaturizedNotification, ax::uiElementDestroyedNotification}));
    // The element delivered is the window concerned, not the application element that was
    // registered.
    for (const auto& r : received) EXPECT_EQ(r.first, e);
}

// Writes through an element are notified like changes made on the desktop itself, in the order of
// the writes, and only if the value really changed.
TEST_F(SimObservers, MovesAndResizesFromWritesAreNotified) {
    const WindowId w = window(Rect(0, 25, 400, 300));
    auto observer = observe();
    ASSERT_EQ(observer->addNotification(d.element(w), ax::windowMovedNotification), AXError::success);
    ASSERT_EQ(observer->addNotification(d.element(w), ax::windowResizedNotification), AXError::success);
    ASSERT_EQ(write(d.element(w), ax::size, Size{500, 300}), AXError::success);
    ASSERT_EQ(write(d.element(w), ax::position, Point{0, 25}), AXError::success);  // unchanged: nothing
    ASSERT_EQ(write(d.element(w), ax::position, Point{9, 25}), AXError::success);
    p.settle();
    EXPECT_EQ(names(),
              (std::vector<std::string>{ax::windowResizedNotification, ax::windowMovedNotification}));
}

TEST_F(SimObservers, FocusChangesNameTheNewWindowAndCanRepeat) {
    const WindowId a = window(Rect(0, 25, 400, 300));
    const WindowId b = window(Rect(0, 25, 400, 300));
    auto observer = observe();
    ASSERT_EQ(observer->addNotification(d.applicationElement(pid), ax::focusedWindowChangedNotification),
              AXError::success);
    // The newer window b holds the focus, so raising a is a real change.
    d.raise(a);
    p.settle();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, d.element(a));

    d.setRepeatsFocusNotifications(true);
    d.raise(b);
    p.settle();
    // One from the first raise plus two from the second, as repeating delivers the same focus
    // change twice.
    EXPECT_EQ(received.size(), 3u);
    EXPECT_EQ(received[2].first, d.element(b));
}

// Destruction is also reported for elements such as sheets, through the registration on the
// application, so a client cannot assume that a destroyed element was a window.
TEST_F(SimObservers, DestroyedIsDeliveredForElementsThatAreNotWindows) {
    auto observer = observe();
    ASSERT_EQ(observer->addNotification(d.applicationElement(pid), ax::uiElementDestroyedNotification),
              AXError::success);
    const AXElement sheet = d.addElement(pid, "AXSheet");
    AXValue role;
    ASSERT_EQ(read(sheet, ax::role, role), AXError::success);
    EXPECT_EQ(role, AXValue(std::string("AXSheet")));
    d.destroyElement(sheet);
    p.settle();
    ASSERT_EQ(received.size(), 1u);
    // The delivered element still equals the one held here, although reading from it now fails.
    EXPECT_EQ(received[0], std::pair(sheet, std::string(ax::uiElementDestroyedNotification)));
    EXPECT_EQ(readError(sheet, ax::role), AXError::invalidUIElement);
}

TEST_F(SimObservers, RegistrationErrorsFollowTheRealSemantics) {
    const WindowId w = window(Rect(0, 25, 400, 300));
    const WindowId closed = window(Rect(0, 25, 400, 300));
    const AXElement closedElement = d.element(closed);
    d.close(closed);
    const int32_t other = p.addApp("Other");
    // Makes registration for this one notification fail; others on the same application still
    // work.
    d.setNotificationError(pid, ax::titleChangedNotification, AXError::notificationUnsupported);
    auto observer = observe();
    const AXElement e = d.element(w);
    ASSERT_EQ(observer->addNotification(e, ax::windowMovedNotification), AXError::success);
    // The calls run in order while the table is built, and later rows rely on earlier ones: the
    // first removal of the move notification succeeds, the second finds nothing. Reordering the
    // rows changes the results.
    struct Case {
        AXError result;
        AXError expected;
    } cases[] = {
        {observer->addNotification(e, ax::windowMovedNotification), AXError::notificationAlreadyRegistered},
        {observer->addNotification(closedElement, ax::windowMovedNotification), AXError::invalidUIElement},
        {observer->addNotification(e, ax::titleChangedNotification), AXError::notificationUnsupported},
        {observer->addNotification(d.applicationElement(other), ax::windowCreatedNotification),
         AXError::illegalArgument},
        {observer->removeNotification(e, ax::windowResizedNotification), AXError::notificationNotRegistered},
        {observer->removeNotification(e, ax::windowMovedNotification), AXError::success},
        {observer->removeNotification(e, ax::windowMovedNotification), AXError::notificationNotRegistered},
        {observer->removeNotification(closedElement, ax::windowMovedNotification), AXError::invalidUIElement},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].result, cases[i].expected) << "case " << i;

    // Longer than the 6-second default timeout, so even registering gives up.
    d.setAppLatency(pid, 10);
    EXPECT_EQ(observer->addNotification(e, ax::windowResizedNotification), AXError::cannotComplete);
}

TEST_F(SimObservers, ObserverCreationCanFail) {
    std::shared_ptr<AXObserver> observer;
    auto callback = [](const AXElement&, const std::string&) {};
    d.setObserverCreationError(pid, AXError::failure);
    EXPECT_EQ(d.createObserver(pid, callback, observer), AXError::failure);
    // A failed creation leaves the caller's pointer empty.
    EXPECT_EQ(observer, nullptr);
    EXPECT_EQ(d.createObserver(0, callback, observer), AXError::illegalArgument);
    // Clearing the fault makes creation work again for the same application.
    d.setObserverCreationError(pid, std::nullopt);
    ASSERT_EQ(d.createObserver(pid, callback, observer), AXError::success);
    EXPECT_EQ(observer->pid(), pid);
}

TEST_F(SimObservers, ADroppedObserverReceivesNothing) {
    const WindowId w = window(Rect(0, 25, 400, 300));
    auto observer = observe();
    ASSERT_EQ(observer->addNotification(d.element(w), ax::windowMovedNotification), AXError::success);
    d.setFrame(w, Rect(5, 5, 400, 300));
    // Dropped after the move but before the delivery, which is then discarded rather than sent to
    // an observer that is gone.
    observer.reset();
    p.settle();
    EXPECT_TRUE(received.empty());
}

}  // namespace
