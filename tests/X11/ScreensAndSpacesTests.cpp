// Screens from RandR monitors and struts, Spaces from the window manager's desktops, the pointer.
#include <X11/Xatom.h>

#include <algorithm>
#include <sstream>

#include "Core/Screen/ActiveSpaceResolver.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "X11/DesktopFixture.hpp"
#include "X11/Support/XProperties.hpp"

using namespace quenvale::platform;
using namespace quenvale::testing::x11;

namespace {

using X11Screens = DesktopFixture;

// X measures y downwards from the top of the root, while these rectangles measure it upwards from
// the primary monitor's bottom edge. A monitor whose top is at 0 therefore starts at the primary's
// height minus its own: with 1024 and 1080 pixels, RIGHT starts at y = -56.
TEST_F(X11Screens, MonitorsBecomeScreensInBottomLeftCoordinatesPrimaryFirst) {
    const auto screens = desktop->screens();
    // The fatal check comes first because the lines below index both entries; with fewer screens
    // the test stops here instead of reading past the end.
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].localizedName, "LEFT");
    EXPECT_EQ(screens[1].localizedName, "RIGHT");
    // Screen numbers count from 1, one more than the place in the list. displayUUID takes the same
    // numbers, which is why other tests pass it index + 1.
    EXPECT_EQ(screens[0].screenNumber, 1u);
    EXPECT_EQ(screens[1].screenNumber, 2u);
    EXPECT_EQ(screens[0].frame, Rect(0, 0, kLeftWidth, kLeftHeight));
    // RIGHT is taller and top-aligned, so it reaches below the primary screen's bottom edge.
    EXPECT_EQ(screens[1].frame, Rect(kLeftWidth, kLeftHeight - kRightHeight, kRightWidth, kRightHeight));
    // No panel has been launched in this test, so nothing is taken off either frame.
    EXPECT_EQ(screens[0].visibleFrame, screens[0].frame);
    EXPECT_EQ(screens[1].visibleFrame, screens[1].frame);
}

TEST_F(X11Screens, DisplayUUIDsAreStableUpperCaseAndDistinct) {
    const auto left = desktop->displayUUID(1), right = desktop->displayUUID(2);
    ASSERT_TRUE(left && right);
    EXPECT_NE(*left, *right);
    EXPECT_EQ(left->size(), 36u);
    // Deriving the identifier again from an empty first argument and the monitor's name must give
    // the same value, so it cannot hang on the screen number or on this session.
    EXPECT_EQ(*left, quenvale::platform::x11::displayUUID({}, "LEFT"));
    EXPECT_TRUE(std::none_of(left->begin(), left->end(), [](char c) { return c >= 'a' && c <= 'z'; }));
    // Both ends of the valid range are tried: with two monitors, 3 is one past the last number and
    // 0 lies before the first. Each gives an empty result.
    EXPECT_FALSE(desktop->displayUUID(3));
    EXPECT_FALSE(desktop->displayUUID(0));
}

TEST_F(X11Screens, ADockStrutShrinksOnlyItsMonitorsVisibleFrameAndPostsAChange) {
    int changes = 0;
    // The observer is in place before the dock starts, so the change it causes cannot be missed.
    // Delivery on the posting thread runs the handler inside the post itself, with no further hop
    // through the queue.
    appNotifications.addObserver(Screens::didChangeScreenParametersNotification, nullptr,
                                 Delivery::postingThread, [&](const Notification&) { ++changes; });
    auto dock = session->launch({.cls = "Panel",
                                 .title = "panel",
                                 .size = "1280x30",
                                 .at = "0,0",
                                 .extra = {"--type", "dock", "--strut-top", "30"}});
    ASSERT_TRUE(spin([&] { return changes > 0; }));
    const auto screens = desktop->screens();
    ASSERT_EQ(screens.size(), 2u);
    // The strut is at the top, and y runs upwards, so the origin stays at 0 and only the height
    // drops: 1024 - 30 = 994.
    EXPECT_EQ(screens[0].visibleFrame, Rect(0, 0, kLeftWidth, kLeftHeight - 30));
    EXPECT_EQ(screens[1].visibleFrame, screens[1].frame);

    // Ending the process closes its X connection, and the server then destroys the dock's window
    // along with its strut property. The frame has to grow back without the dock having withdrawn
    // anything.
    dock.process.kill();
    ASSERT_TRUE(spin([&] { return desktop->screens()[0].visibleFrame == desktop->screens()[0].frame; }));
}

TEST_F(X11Screens, AStrutLeavingLessThanHalfAMonitorIsIgnoredWithOneWarning) {
    // A strut of 100000 pixels is far more than the monitor's whole height. Taken at its word, it
    // would leave no visible frame at all.
    auto hostile = session->launch({.cls = "Hostile",
                                    .title = "strut",
                                    .size = "1280x30",
                                    .at = "0,0",
                                    .extra = {"--type", "dock", "--strut-top", "100000"}});
    // The warning is what shows that the strut has been read. The frames checked below also look
    // untouched before the dock is noticed, so checking them without this wait would prove
    // nothing.
    ASSERT_TRUE(spin([&] { return !warnings.empty(); }));
    const auto screens = desktop->screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].visibleFrame, screens[0].frame);
    EXPECT_EQ(screens[1].visibleFrame, screens[1].frame);
    ASSERT_EQ(warnings.size(), 1u);
    std::ostringstream window;
    // The warning has to name the window by its X id in hexadecimal, and the class it was launched
    // with, so that a reader of the log can find the program behind it.
    window << "window=0x" << std::hex << hostile.windows[0];
    EXPECT_NE(warnings[0].find(window.str()), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("bundleIdentifier=Hostile"), std::string::npos) << warnings[0];

    // A panel beside it still counts, and the screens read again warn no more about the first.
    auto panel = session->launch({.cls = "Panel",
                                  .title = "panel",
                                  .size = "1280x30",
                                  .at = "0,0",
                                  .extra = {"--type", "dock", "--strut-top", "30"}});
    // The 30-pixel strut leaves 994 of 1024 pixels, well over half, so it is applied although the
    // ignored one is still there.
    ASSERT_TRUE(
        spin([&] { return desktop->screens()[0].visibleFrame == Rect(0, 0, kLeftWidth, kLeftHeight - 30); }));
    hostile.process.kill();
    // Nothing is expected to change, so there is no condition to wait for. The short spin gives a
    // wrong change or a second warning the time to show up.
    spinFor(0.1);
    EXPECT_EQ(desktop->screens()[0].visibleFrame, Rect(0, 0, kLeftWidth, kLeftHeight - 30));
    EXPECT_EQ(warnings.size(), 1u);
}

// A monitor set beyond the framebuffer, which the window manager's desktop geometry does not reach: still
// offered, with one warning that says how to give the window manager the room.
TEST_F(X11Screens, AMonitorBeyondTheWindowManagersDesktopIsOfferedWithOneWarningSayingWhatToDo) {
    // The list of warnings may hold other kinds too, so the count is taken from this one event's
    // lines. It is gathered afresh at each call, which lets the waits below see lines that arrive
    // later.
    const auto outsideWarnings = [&] {
        std::vector<std::string> found;
        for (const auto& line : warnings) {
            if (line.find("x11.monitor_outside_desktop") != std::string::npos) found.push_back(line);
        }
        return found;
    };
    const int total = kLeftWidth + kRightWidth;
    // The geometry reads width/millimetres x height/millimetres + x + y, and "none" gives the
    // monitor no output. It starts at x = 3200, where the two existing monitors end, so all of it
    // lies to the right of the desktop.
    ASSERT_TRUE(session->runTool(
        {"xrandr", "--setmonitor", "BEYOND", "800/212x600/159+" + std::to_string(total) + "+0", "none"}));
    ASSERT_TRUE(spin([&] { return desktop->screens().size() == 3; }));
    EXPECT_EQ(desktop->screens()[2].localizedName, "BEYOND");
    ASSERT_TRUE(spin([&] { return !outsideWarnings().empty(); }));
    ASSERT_EQ(outsideWarnings().size(), 1u);
    const std::string line = outsideWarnings()[0];
    EXPECT_NE(line.find("screen=BEYOND"), std::string::npos) << line;
    EXPECT_NE(line.find("desktop=" + std::to_string(total) + "x1080"), std::string::npos) << line;
    // The suggested size must hold everything: the width grows to 3200 + 800 = 4000, while the
    // height stays at 1080 because the new monitor is only 600 high.
    EXPECT_NE(line.find("xrandr --fb " + std::to_string(total + 800) + "x1080"), std::string::npos) << line;

    // The monitors read again after another change: nothing more about it, and nothing about one inside.
    ASSERT_TRUE(session->runTool({"xrandr", "--setmonitor", "INSIDE", "400/106x300/79+0+0", "none"}));
    // The fourth screen shows that the monitors were read again with BEYOND still among them,
    // which is the moment a repeated warning would be written.
    ASSERT_TRUE(spin([&] { return desktop->screens().size() == 4; }));
    spinFor(0.1);
    EXPECT_EQ(outsideWarnings().size(), 1u);
}

// A window manager that counts only monitors with an output announces a desktop smaller than the screen
// (xfwm4 shrinks it to the first monitor): the screen already holds both monitors, so the warning names
// that cause, or the window manager's stale view, and asks for no larger screen.
TEST_F(X11Screens, AMonitorTheScreenHoldsButTheDesktopDoesNotIsWarnedOfWithItsCauseAndNoLargerScreen) {
    // The test writes the property on the root itself, in place of a window manager that announces
    // too little. At 1000 by 1000, LEFT sticks out with its 1280 by 1024, and RIGHT, which starts
    // at x = 1280, lies wholly outside.
    ASSERT_TRUE(session->runTool({"xprop", "-root", "-f", "_NET_DESKTOP_GEOMETRY", "32c", "-set",
                                  "_NET_DESKTOP_GEOMETRY", "1000,1000"}));
    const auto lineAbout = [&](const std::string& screen) -> std::optional<std::string> {
        for (const auto& line : warnings) {
            // The space after the name closes it, so a screen whose name merely begins with the
            // same letters does not match.
            if (line.find("x11.monitor_outside_desktop screen=" + screen + " ") != std::string::npos)
                return line;
        }
        return std::nullopt;
    };
    // Each monitor gets a line of its own, and the two may not arrive together, so both are
    // awaited before either is read.
    ASSERT_TRUE(spin([&] { return lineAbout("LEFT") && lineAbout("RIGHT"); }));
    const std::string left = *lineAbout("LEFT"), right = *lineAbout("RIGHT");
    for (const auto& line : {left, right}) {
        EXPECT_NE(line.find("desktop=1000x1000"), std::string::npos) << line;
        // The screen is already large enough, so advice to enlarge it with --fb would send the
        // user after the wrong cause.
        EXPECT_EQ(line.find("--fb"), std::string::npos) << line;
    }
    // RIGHT was made without an output; LEFT has the server's only one.
    EXPECT_NE(right.find("has no output"), std::string::npos) << right;
    // The two causes must not be mixed up: a monitor that has an output cannot be left out for
    // lacking one, so its line points to the window manager's stale view instead.
    EXPECT_EQ(left.find("has no output"), std::string::npos) << left;
    EXPECT_NE(left.find("read the screen again"), std::string::npos) << left;
}

TEST(X11WorkArea, AWorkAreaWithoutStrutsBoundsTheScreensOfTheCurrentDesktop) {
    // A panel that publishes no strut: only the root's work area tells the space it takes.
    auto session = XvfbSession::start(false);
    // The queue and the notification center are declared before the desktop that is opened on
    // them, so they are destroyed after it.
    RunLoopMainQueue queue;
    NotificationCenter notifications(&queue);
    auto desktop = quenvale::platform::x11::X11Desktop::open(queue, &queue, notifications,
                                                             {.displayName = session->display()});
    ASSERT_NE(desktop, nullptr);
    // The screens are asked for again at each call, so the polls below compare the present state
    // and not a copy taken earlier.
    auto visible = [&] {
        std::vector<Rect> out;
        for (const auto& s : desktop->screens()) out.push_back(s.visibleFrame);
        return out;
    };
    const Rect left(0, 0, kLeftWidth, kLeftHeight);
    const Rect right(kLeftWidth, kLeftHeight - kRightHeight, kRightWidth, kRightHeight);
    // This is the starting point: with neither struts nor a work area, each visible frame is the
    // monitor's full frame.
    ASSERT_EQ(visible(), (std::vector<Rect>{left, right}));

    // A toolbar along the bottom of the taller monitor on the first desktop, one along the top of both on
    // the second.
    ASSERT_TRUE(session->runTool({"xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                                  "0,0,3200,1060,0,28,3200,1052"}));
    // The property holds x, y, width and height for each desktop in turn, and the first four
    // numbers apply here. The area ends 1060 pixels from the top: LEFT ends at 1024 and loses
    // nothing, while RIGHT loses its lowest 20 pixels and starts at 1024 - 1060 = -36.
    const std::vector<Rect> first{left, Rect(kLeftWidth, kLeftHeight - 1060, kRightWidth, 1060)};
    EXPECT_TRUE(pollUntil([&] { return visible() == first; }));
    // Desktops count from 0, so 1 selects the second group of four numbers. The work area itself
    // is left as it was: the switch alone has to make the frames change.
    ASSERT_TRUE(session->runTool(
        {"xprop", "-root", "-f", "_NET_CURRENT_DESKTOP", "32c", "-set", "_NET_CURRENT_DESKTOP", "1"}));
    // This area starts 28 pixels down and ends at 28 + 1052 = 1080. Both monitors lose their top
    // 28 pixels, so both heights shrink while the lower edges, and with them the origins, stay
    // where they were.
    const std::vector<Rect> second{
        Rect(0, 0, kLeftWidth, kLeftHeight - 28),
        Rect(kLeftWidth, kLeftHeight - kRightHeight, kRightWidth, kRightHeight - 28)};
    EXPECT_TRUE(pollUntil([&] { return visible() == second; }));
    // With the property gone, the limit must go as well; frames kept from the last work area would
    // fail here.
    ASSERT_TRUE(session->runTool({"xprop", "-root", "-remove", "_NET_WORKAREA"}));
    EXPECT_TRUE(pollUntil([&] { return visible() == std::vector<Rect>{left, right}; }));
}

TEST(X11WorkArea, APanelStrutOnOneMonitorLeavesTheOtherWholeThoughOpenboxTakesItOffTheWholeRoot) {
    auto session = XvfbSession::start({.tray = true});
    RunLoopMainQueue queue;
    NotificationCenter notifications(&queue);
    auto desktop = quenvale::platform::x11::X11Desktop::open(queue, &queue, notifications,
                                                             {.displayName = session->display()});
    ASSERT_NE(desktop, nullptr);
    // What openbox publishes: the tray's 28 pixels off the top of the whole root.
    Display* look = XOpenDisplay(session->display().c_str());
    ASSERT_NE(look, nullptr);
    const auto area = longsOf(look, DefaultRootWindow(look), "_NET_WORKAREA", XA_CARDINAL);
    XCloseDisplay(look);
    // Four numbers are needed for the first desktop; the check keeps the copy below from running
    // past the end of a shorter property.
    ASSERT_GE(area.size(), 4u);
    EXPECT_EQ(std::vector<long>(area.begin(), area.begin() + 4),
              (std::vector<long>{0, 28, kLeftWidth + kRightWidth, kRightHeight - 28}));

    const auto screens = desktop->screens();
    ASSERT_EQ(screens.size(), 2u);
    // Cutting both monitors to the work area would take 28 pixels off RIGHT too. The expected
    // result follows the strut, which belongs to LEFT alone: LEFT is 1024 - 28 = 996 high and
    // RIGHT stays whole.
    EXPECT_EQ(screens[0].visibleFrame, Rect(0, 0, kLeftWidth, kLeftHeight - 28));
    EXPECT_EQ(screens[1].visibleFrame, screens[1].frame);
}

TEST_F(X11Screens, AMonitorChangeIsNoticedFromTheRootWindow) {
    int changes = 0;
    appNotifications.addObserver(Screens::didChangeScreenParametersNotification, nullptr,
                                 Delivery::postingThread, [&](const Notification&) { ++changes; });
    // The monitor is removed by another client, so the desktop can learn of it only from what the
    // server reports. The wait for the notification comes before the screens are read.
    ASSERT_TRUE(session->runTool({"xrandr", "--delmonitor", "RIGHT"}));
    ASSERT_TRUE(spin([&] { return changes > 0; }));
    const auto screens = desktop->screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].localizedName, "LEFT");
}

TEST_F(X11Screens, PointerLocationAndButtonsComeFromTheServer) {
    ASSERT_TRUE(session->runTool({"xdotool", "mousemove", "100", "200"}));
    // The pointer is 200 pixels below the top, which is 1024 - 200 = 824 above the primary's
    // bottom edge; x is the same in both systems.
    EXPECT_EQ(desktop->mouseLocation(), Point(100, kLeftHeight - 200));
    EXPECT_EQ(desktop->pressedMouseButtons(), 0u);
    ASSERT_TRUE(session->runTool({"xdotool", "mousedown", "3"}));
    // The mask does not follow X's numbering: X button 3, the right one, is bit 1, and X button 2,
    // the middle one, is bit 2, as the next test shows. The left button is number 0.
    EXPECT_EQ(desktop->pressedMouseButtons(), 1u << 1);
    ASSERT_TRUE(session->runTool({"xdotool", "mouseup", "3"}));
    EXPECT_EQ(desktop->pressedMouseButtons(), 0u);
}

// Once global monitors follow the raw button events, the buttons held are told from them: a button held
// before the monitors began as well as those pressed and released after.
TEST_F(X11Screens, ButtonsHeldAreToldFromRawEventsOnceMonitorsFollowThem) {
    // The middle button goes down before any monitor exists, so no event will ever report this
    // press to the monitor.
    ASSERT_TRUE(session->runTool({"xdotool", "mousemove", "100", "200", "mousedown", "2"}));
    size_t presses = 0, releases = 0;
    // The left button is left out of the mask, as no step below uses it. Presses and releases are
    // both asked for, since each step waits for one event of either kind.
    const uint64_t mask = eventMask(EventType::otherMouseDown) | eventMask(EventType::otherMouseUp) |
                          eventMask(EventType::rightMouseDown) | eventMask(EventType::rightMouseUp);
    const auto token = desktop->addGlobalMonitor(mask, [&](const Event& e) {
        const bool down = e.type == EventType::otherMouseDown || e.type == EventType::rightMouseDown;
        ++(down ? presses : releases);
    });
    ASSERT_NE(token, 0u);
    // The earlier press must already be in the mask. Had tracking begun from an empty state, this
    // would read 0 and the middle button would be missing until its next press.
    EXPECT_EQ(desktop->pressedMouseButtons(), 1u << 2);
    // Each row gives the whole mask after its step, not just the change. Pressing 3 while 2 is
    // held gives 2 + 4 = 6, releasing 2 leaves 2, and releasing 3 leaves 0; the last two rows then
    // press and release 3 once more.
    const struct {
        const char* action;
        const char* button;
        uint32_t held;
    } steps[] = {{"mousedown", "3", (1u << 1) | (1u << 2)},
                 {"mouseup", "2", 1u << 1},
                 {"mouseup", "3", 0u},
                 {"mousedown", "3", 1u << 1},
                 {"mouseup", "3", 0u}};
    for (const auto& step : steps) {
        // The count is taken before the tool runs, so the wait ends only on an event of this step.
        // The mask is then read after that event has been handled.
        const size_t seen = presses + releases;
        ASSERT_TRUE(session->runTool({"xdotool", step.action, step.button}));
        ASSERT_TRUE(spin([&] { return presses + releases > seen; })) << step.action << " " << step.button;
        EXPECT_EQ(desktop->pressedMouseButtons(), step.held) << step.action << " " << step.button;
    }
    // The handler refers to counters on this function's stack, so it must be gone before they are.
    desktop->removeMonitor(token);
}

TEST_F(X11Screens, GlobalMonitorsSeeButtonsDragsWheelAndModifiers) {
    std::vector<Event> events;
    // What the mask leaves out matters as much as what it holds: without plain moves and
    // otherMouseUp, each step below yields exactly one event, so the list can be compared entry by
    // entry.
    const uint64_t mask = eventMask(EventType::leftMouseDown) | eventMask(EventType::leftMouseUp) |
                          eventMask(EventType::leftMouseDragged) | eventMask(EventType::otherMouseDown) |
                          eventMask(EventType::scrollWheel) | eventMask(EventType::flagsChanged);
    const auto token = desktop->addGlobalMonitor(mask, [&](const Event& e) { events.push_back(e); });
    ASSERT_NE(token, 0u);
    ASSERT_TRUE(session->runTool({"xdotool", "mousemove", "200", "300"}));
    // Raw input has no position: it is read when the event is handled, so each step is handled
    // before the next one, as a running main loop would.
    size_t expected = 0;
    // The relative move counts as a drag because button 1 is still down from the step before.
    // "click 8" presses and releases, but only the press is in the mask, and "click 5" is one
    // notch of the wheel.
    for (const char* step : {"mousedown 1", "mousemove_relative 10 0", "mouseup 1", "click 8", "click 5",
                             "keydown shift", "keyup shift"}) {
        // xdotool expects separate arguments, so the step is split at its spaces:
        // "mousemove_relative 10 0" becomes three words after the program's name.
        std::vector<std::string> argv = {"xdotool"};
        std::istringstream words(step);
        for (std::string w; words >> w;) argv.push_back(w);
        ASSERT_TRUE(session->runTool(argv)) << step;
        ++expected;
        ASSERT_TRUE(spin([&] { return events.size() >= expected; })) << step;
    }
    std::vector<EventType> types;
    for (const auto& e : events) types.push_back(e.type);
    EXPECT_EQ(types, (std::vector<EventType>{EventType::leftMouseDown, EventType::leftMouseDragged,
                                             EventType::leftMouseUp, EventType::otherMouseDown,
                                             EventType::scrollWheel, EventType::flagsChanged,
                                             EventType::flagsChanged}));
    // The position is turned round like the screens' frames: 300 pixels from the top becomes 1024
    // - 300 = 724. The release two events later is 10 pixels further right, after the relative
    // move.
    EXPECT_EQ(events[0].location, Point(200, kLeftHeight - 300));
    EXPECT_EQ(events[0].buttonNumber, 0);
    EXPECT_EQ(events[2].location, Point(210, kLeftHeight - 300));
    EXPECT_EQ(events[3].buttonNumber, 3);  // X button 8: back
    // X has no wheel events of its own here: button 5 stands for one notch down, which becomes a
    // vertical delta of -1.
    EXPECT_EQ(events[4].scrollingDeltaY, -1);
    // The flags tell the state after the key event, so pressing shift reports it as held and
    // releasing it reports 0.
    EXPECT_EQ(events[5].modifierFlags, modifiers::shift);
    EXPECT_EQ(events[6].modifierFlags, 0u);

    desktop->removeMonitor(token);
    ASSERT_TRUE(session->runTool({"xdotool", "click", "1"}));
    // A click would add a press and a release if the monitor were still there. The short spin lets
    // them arrive, so the count staying at seven means something.
    spinFor(0.05);
    EXPECT_EQ(events.size(), 7u);
}

TEST_F(X11Screens, ModifierFlagsAreTheDesktopsBits) {
    EXPECT_EQ(desktop->currentModifierFlags(), 0u);
    ASSERT_TRUE(session->runTool({"xdotool", "keydown", "ctrl", "keydown", "alt"}));
    // Ctrl and Alt arrive as the control and option bits, and both together, so the flags are a
    // set of bits and not the last key pressed.
    EXPECT_EQ(desktop->currentModifierFlags(), modifiers::control | modifiers::option);
    ASSERT_TRUE(session->runTool({"xdotool", "keyup", "alt", "keyup", "ctrl"}));
    EXPECT_EQ(desktop->currentModifierFlags(), 0u);
}

using X11Spaces = DesktopFixture;

TEST_F(X11Spaces, EachDisplayShowsASpaceOfItsOwnOnTheCurrentDesktopAndASwitchIsPosted) {
    ASSERT_TRUE(desktop->isAvailable());
    struct Shown {
        std::string uuid;
        int64_t desktop = -1;
        // The defaulted comparison covers both fields and also lets optional values be compared,
        // so a missing Space differs from any expected one.
        bool operator==(const Shown&) const = default;
    };
    auto spaceOf = [&](size_t display) -> std::optional<Shown> {
        auto list = desktop->copyManagedDisplaySpaces();
        // Each missing or wrongly typed part ends in an empty result. The comparisons below then
        // fail with a message, where following a null member would crash the test program.
        if (!list || !list->isArray() || list->asArray()->size() <= display) return std::nullopt;
        const auto& entry = (*list->asArray())[display];
        const auto* current = entry.member("Current Space");
        const auto* uuid = current ? current->member("uuid") : nullptr;
        const auto* managed = current ? current->member("ManagedSpaceID") : nullptr;
        if (!uuid || !uuid->isString() || !managed || !managed->isInteger()) return std::nullopt;
        // The list counts displays from 0 and displayUUID from 1, hence the + 1. Checking the
        // identifier here ties each entry to its monitor, so two swapped entries would be noticed.
        EXPECT_EQ(*entry.member("Display Identifier")->asString(),
                  *desktop->displayUUID(static_cast<uint32_t>(display + 1)));
        return Shown{*uuid->asString(), *managed->asInteger()};
    };
    auto expected = [&](size_t display, int64_t desktopNumber) {
        // A Space's identifier combines the desktop's number with the display's UUID. Both
        // displays report the same number, and the UUID is what keeps their Spaces apart.
        return Shown{perDisplaySpaceIdentifier(std::to_string(desktopNumber),
                                               *desktop->displayUUID(static_cast<uint32_t>(display + 1))),
                     desktopNumber};
    };
    EXPECT_EQ(spaceOf(0), expected(0, 0));
    EXPECT_EQ(spaceOf(1), expected(1, 0));
    EXPECT_NE(spaceOf(0), spaceOf(1));

    int switches = 0;
    desktop->notificationCenter().addObserver(Workspace::activeSpaceDidChangeNotification, nullptr,
                                              Delivery::postingThread,
                                              [&](const Notification&) { ++switches; });
    probe->switchDesktop(2);
    ASSERT_TRUE(spin([&] { return switches > 0; }));
    EXPECT_EQ(spaceOf(0), expected(0, 2));
    EXPECT_EQ(spaceOf(1), expected(1, 2));
    // The wait above ends at the first notification. One posted for each display would bring a
    // second, and this spin gives it time to arrive before the count is checked.
    spinFor(0.05);
    EXPECT_EQ(switches, 1) << "one switch changes every display's Space at once";
}

TEST_F(X11Spaces, ScreenKeysNameTheDisplayAndTheCurrentDesktop) {
    // The desktop is passed twice because it fills both of the resolver's roles here.
    quenvale::ActiveSpaceResolver resolver(*desktop, *desktop);
    EXPECT_FALSE(resolver.isPrivateSpaceAPIUnavailable());
    const auto screens = desktop->screens();
    ASSERT_EQ(screens.size(), 2u);
    const std::string display = *desktop->displayUUID(2);
    EXPECT_EQ(resolver.activeSpaceID(screens[1]), perDisplaySpaceIdentifier("0", display));
    EXPECT_NE(resolver.activeSpaceID(screens[0]), resolver.activeSpaceID(screens[1]));
    // The key taken before the switch is kept for two comparisons: the full key must change with
    // the desktop, while the physical part drawn from it must not.
    const std::string before = quenvale::LayoutStorage::screenIdentifier(screens[1], resolver);
    EXPECT_NE(before.find(*desktop->displayUUID(2)), std::string::npos);
    probe->switchDesktop(1);
    ASSERT_TRUE(pollUntil(
        [&] { return resolver.activeSpaceID(screens[1]) == perDisplaySpaceIdentifier("1", display); }));
    const std::string after = quenvale::LayoutStorage::screenIdentifier(screens[1], resolver);
    EXPECT_NE(after, before);
    // Taking the physical identifier drops what the switch changed, so both keys lead back to the
    // same monitor.
    EXPECT_EQ(quenvale::LayoutStorage::physicalScreenIdentifier(quenvale::ScreenID(after)),
              quenvale::LayoutStorage::physicalScreenIdentifier(quenvale::ScreenID(before)));
}

TEST_F(X11Spaces, AKeptAnswerFollowsADesktopSwitchAndANewMonitorAtOnce) {
    quenvale::ActiveSpaceResolver resolver(*desktop, *desktop);
    ASSERT_EQ(desktop->screens().size(), 2u);
    auto onDesktop = [&](size_t screen, const char* number) {
        return perDisplaySpaceIdentifier(number, *desktop->displayUUID(static_cast<uint32_t>(screen + 1)));
    };
    // This first question gives the resolver an answer to keep. Without it, the checks after the
    // switch would pass even if kept answers were never renewed.
    EXPECT_EQ(resolver.activeSpaceID(desktop->screens()[1]), onDesktop(1, "0"));

    int switches = 0;
    desktop->notificationCenter().addObserver(Workspace::activeSpaceDidChangeNotification, nullptr,
                                              Delivery::postingThread,
                                              [&](const Notification&) { ++switches; });
    probe->switchDesktop(2);
    ASSERT_TRUE(spin([&] { return switches > 0; }));
    // Both screens are asked straight after the notification, with no polling: an answer still
    // naming desktop 0 at this point is a failure.
    EXPECT_EQ(resolver.activeSpaceID(desktop->screens()[0]), onDesktop(0, "2"));
    EXPECT_EQ(resolver.activeSpaceID(desktop->screens()[1]), onDesktop(1, "2"));

    // A display the kept answers never listed.
    ASSERT_TRUE(session->runTool({"xrandr", "--delmonitor", "RIGHT"}));
    // OTHER takes RIGHT's exact place and size, 1920 by 1080 at x = 1280. What sets it apart is
    // its name, and so the UUID made from it.
    ASSERT_TRUE(session->runTool({"xrandr", "--setmonitor", "OTHER",
                                  std::to_string(kRightWidth) + "/508x" + std::to_string(kRightHeight) +
                                      "/286+" + std::to_string(kLeftWidth) + "+0",
                                  "none"}));
    ASSERT_TRUE(spin([&] {
        const auto screens = desktop->screens();
        // The count alone would not do, since there are two screens both before and after the
        // exchange; the name tells that the new monitor has been read.
        return screens.size() == 2 && screens[1].localizedName == "OTHER";
    }));
    // The expected value asks for display 2's UUID again and so uses OTHER's. An answer kept for
    // RIGHT would carry the old UUID and fail, and the desktop is still number 2 from the switch
    // above.
    EXPECT_EQ(resolver.activeSpaceID(desktop->screens()[1]), onDesktop(1, "2"));
}

TEST(X11Session, WithoutAWindowManagerThereAreNoSpacesButScreensAndTrust) {
    auto session = XvfbSession::start(false);
    RunLoopMainQueue queue;
    NotificationCenter notifications(&queue);
    auto desktop = quenvale::platform::x11::X11Desktop::open(queue, &queue, notifications,
                                                             {.displayName = session->display()});
    ASSERT_NE(desktop, nullptr);
    // Desktops are announced by a window manager, so without one there are no Spaces to list, and
    // the list is empty rather than made up.
    EXPECT_FALSE(desktop->isAvailable());
    EXPECT_FALSE(desktop->copyManagedDisplaySpaces());
    // The monitors come from the X server itself, so both are there without a window manager.
    EXPECT_EQ(desktop->screens().size(), 2u);
    EXPECT_TRUE(desktop->isProcessTrusted(false));
}

TEST(X11Session, OpeningAMissingDisplayGivesNothing) {
    RunLoopMainQueue queue;
    NotificationCenter notifications(&queue);
    // No server is expected at this display number. A failed connection has to come back as a null
    // pointer the caller can test, as the other tests do right after opening.
    EXPECT_EQ(
        quenvale::platform::x11::X11Desktop::open(queue, &queue, notifications, {.displayName = ":4093"}),
        nullptr);
}

}  // namespace
