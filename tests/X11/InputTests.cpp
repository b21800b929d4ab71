// Keyboard and mouse input on a real server: key monitors with virtual key codes and modifiers, the
// keyboard layout, and the event tap's grabs, all driven by XTest input.
// Google Test before Xlib, whose None macro would clash with a name of its own.
#include <gtest/gtest.h>

#include "Platform/X11/X11Geometry.hpp"
#include "X11/DesktopFixture.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace quenvale::platform;
using namespace quenvale::testing::x11;

namespace {

constexpr uint64_t kFourModifiers =
    modifiers::shift | modifiers::control | modifiers::option | modifiers::command;

// Input synthesised through XTest on a connection of the test's own, and a window of this process
// that records the button presses it receives.
class InputFixture : public DesktopFixture {
  protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        if (HasFatalFailure()) return;
        input = XOpenDisplay(session->display().c_str());
        ASSERT_NE(input, nullptr);
    }
    void TearDown() override {
        if (input) XCloseDisplay(input);
        DesktopFixture::TearDown();
    }

    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(input, XKeysymToKeycode(input, sym), down ? True : False, 0);
        XSync(input, False);
    }
    void button(unsigned int number, bool down) {
        XTestFakeButtonEvent(input, number, down ? True : False, 0);
        XSync(input, False);
    }
    void click(unsigned int number, std::vector<KeySym> held = {}) {
        for (KeySym m : held) key(m, true);
        button(number, true);
        button(number, false);
        for (auto it = held.rbegin(); it != held.rend(); ++it) key(*it, false);
    }
    void type(KeySym sym, std::vector<KeySym> held = {}) {
        for (KeySym m : held) key(m, true);
        key(sym, true);
        key(sym, false);
        for (auto it = held.rbegin(); it != held.rend(); ++it) key(*it, false);
    }

    // A window of this process at root (x, y) that records button presses: unmanaged like the panels, or
    // framed by the window manager like the settings window.
    Window openRecordingWindow(int x, int y, bool managed = false) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = managed ? False : True;
        attributes.event_mask = ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
        Window w = XCreateWindow(input, DefaultRootWindow(input), x, y, 200, 200, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
        XSizeHints place{};
        place.flags = USPosition;  // where it was asked to be, not where the window manager finds room
        place.x = x;
        place.y = y;
        XSetWMNormalHints(input, w, &place);
        XMapRaised(input, w);
        XSync(input, False);
        EXPECT_TRUE(pollUntil([&] {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(input, w, &a) || a.map_state != IsViewable) return false;
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(input, w, &root, &parent, &children, &count)) return false;
            if (children) XFree(children);
            return !managed || parent != root;
        }));
        return w;
    }
    // The middle of a window, in root coordinates.
    XPoint middleOf(Window w) {
        int x = 0, y = 0;
        Window child = 0;
        XWindowAttributes a{};
        XGetWindowAttributes(input, w, &a);
        XTranslateCoordinates(input, w, DefaultRootWindow(input), a.width / 2, a.height / 2, &x, &y, &child);
        return {static_cast<short>(x), static_cast<short>(y)};
    }
    // Reads what the recording window received so far.
    void collectPresses() {
        while (XPending(input) > 0) {
            XEvent e;
            XNextEvent(input, &e);
            if (e.type == ButtonPress) presses.push_back(e.xbutton.button);
        }
    }
    bool waitForPress(unsigned int number) {
        return pollUntil([&] {
            collectPresses();
            return std::find(presses.begin(), presses.end(), number) != presses.end();
        });
    }

    Display* input = nullptr;
    std::vector<unsigned int> presses;  // buttons the recording window received, in order
};

struct Recorder {
    std::vector<Event> events;
    std::function<void(const Event&)> handler() {
        return [this](const Event& e) { events.push_back(e); };
    }
    std::optional<Event> find(EventType type, uint16_t keyCode, size_t from = 0) const {
        for (size_t i = from; i < events.size(); ++i) {
            if (events[i].type == type && events[i].keyCode == keyCode) return events[i];
        }
        return std::nullopt;
    }
};

}  // namespace

TEST_F(InputFixture, KeyMonitorReportsVirtualKeyCodesAndHeldModifiers) {
    Recorder keys;
    desktop->addGlobalMonitor(eventMask(EventType::keyDown) | eventMask(EventType::keyUp), keys.handler());
    const struct {
        KeySym sym;
        std::vector<KeySym> held;
        uint16_t keyCode;
        uint64_t flags;
        std::string character;
    } cases[] = {
        {XK_a, {}, 0x00, 0, "a"},
        {XK_a, {XK_Control_L}, 0x00, modifiers::control, "a"},
        {XK_Left, {XK_Control_L, XK_Alt_L}, 0x7B, modifiers::control | modifiers::option, ""},
        {XK_Escape, {XK_Shift_L}, 0x35, modifiers::shift, ""},
        {XK_1, {XK_Super_L}, 0x12, modifiers::command, "1"},
        {XK_slash, {}, 0x2C, 0, "/"},
    };
    for (const auto& c : cases) {
        const size_t from = keys.events.size();
        type(c.sym, c.held);
        ASSERT_TRUE(spin([&] { return keys.find(EventType::keyUp, c.keyCode, from).has_value(); }))
            << "no key-up for code " << c.keyCode;
        const auto down = keys.find(EventType::keyDown, c.keyCode, from);
        ASSERT_TRUE(down.has_value());
        EXPECT_EQ(down->modifierFlags & kFourModifiers, c.flags) << "code " << c.keyCode;
        EXPECT_FALSE(down->isARepeat);
        EXPECT_EQ(down->charactersIgnoringModifiers, c.character);
        EXPECT_EQ(keys.find(EventType::keyUp, c.keyCode, from)->modifierFlags & kFourModifiers, c.flags);
        // Modifier keys themselves are flag changes, never key events.
        for (size_t i = from; i < keys.events.size(); ++i) EXPECT_EQ(keys.events[i].keyCode, c.keyCode);
    }
}

TEST_F(InputFixture, ASecondPressOfAHeldKeyIsARepeat) {
    Recorder keys;
    desktop->addGlobalMonitor(eventMask(EventType::keyDown) | eventMask(EventType::keyUp), keys.handler());
    key(XK_d, true);
    key(XK_d, true);
    key(XK_d, false);
    ASSERT_TRUE(spin([&] { return keys.find(EventType::keyUp, 0x02).has_value(); }));
    std::vector<bool> repeats;
    for (const Event& e : keys.events) {
        if (e.type == EventType::keyDown) repeats.push_back(e.isARepeat);
    }
    EXPECT_EQ(repeats, (std::vector<bool>{false, true}));
}

TEST_F(InputFixture, KeysForThisProgramsFocusedWindowAreNeverGlobalAndGrabbedOnesAreLocal) {
    Recorder global;
    std::vector<Event> local;
    const uint64_t keyDown = eventMask(EventType::keyDown);
    desktop->addGlobalMonitor(keyDown, global.handler());
    desktop->addLocalMonitor(keyDown, [&](const Event& e) -> std::optional<Event> {
        local.push_back(e);
        return e;
    });
    const KeyCombination grabbed{0x7B, modifiers::control | modifiers::option};
    desktop->keyGrabs().setGrabbedKeys({grabbed});
    const Window own = openRecordingWindow(50, 50);
    XSetInputFocus(input, own, RevertToPointerRoot, CurrentTime);
    XSync(input, False);
    // A plain key is the focused window's own business (its toolkit hands it to local monitors).
    type(XK_b);
    // A grabbed one reaches no window: the local monitors get it here.
    type(XK_Left, {XK_Control_L, XK_Alt_L});
    ASSERT_TRUE(spin([&] { return !local.empty(); }));
    EXPECT_EQ(local.front().keyCode, 0x7B);
    EXPECT_EQ(local.front().modifierFlags & kFourModifiers, grabbed.modifierFlags);

    XSetInputFocus(input, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(input, False);
    type(XK_c);
    ASSERT_TRUE(spin([&] { return global.find(EventType::keyDown, 0x08).has_value(); }));
    EXPECT_FALSE(global.find(EventType::keyDown, 0x0B).has_value());
    EXPECT_FALSE(global.find(EventType::keyDown, 0x7B).has_value());
    EXPECT_EQ(local.size(), 1u);
}

TEST_F(InputFixture, AGrabbedShortcutReachesTheMonitorsAndNotTheFocusedClient) {
    auto client = session->launch({.cls = "Typist", .extra = {"--print-input"}});
    probe->activate(client.windows[0]);
    ASSERT_TRUE(pollUntil([&] { return probe->activeWindow() == client.windows[0]; }));
    Recorder keys;
    desktop->addGlobalMonitor(eventMask(EventType::keyDown), keys.handler());
    desktop->keyGrabs().setGrabbedKeys({{0x7B, modifiers::control | modifiers::option}});
    EXPECT_TRUE(desktop->keyGrabs().conflictingKeys().empty());

    // What the client printed up to the marker key it is sent after each step.
    auto typedUntilMarker = [&] {
        type(XK_x);
        std::vector<std::string> lines;
        while (auto line = client.process.readLine(5)) {
            if (*line == "key x") return lines;
            lines.push_back(*line);
        }
        ADD_FAILURE() << "the client never saw the marker";
        return lines;
    };
    const struct {
        const char* name;
        std::vector<KeySym> toggles;  // lock keys switched on for the step, and off after it
        std::vector<std::string> mappingChange;
    } steps[] = {
        {"plain", {}, {}},
        {"caps lock on", {XK_Caps_Lock}, {}},
        {"num lock on", {XK_Num_Lock}, {}},
        {"after a keyboard mapping change", {}, {"setxkbmap", "-layout", "de"}},
        // The grabs' lock variants follow num lock to its new modifier.
        {"num lock on, moved to another modifier",
         {XK_Num_Lock},
         {"xmodmap", "-e", "clear mod2", "-e", "add mod3 = Num_Lock"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (!step.mappingChange.empty()) {
            ASSERT_TRUE(session->runTool(step.mappingChange));
        }
        for (KeySym t : step.toggles) type(t);
        spin([&] { return false; }, 0.05);  // the mapping change and the lock state reach the backend
        const size_t before = keys.events.size();
        type(XK_Left, {XK_Control_L, XK_Alt_L});
        EXPECT_EQ(typedUntilMarker(), std::vector<std::string>{});
        ASSERT_TRUE(spin([&] { return keys.find(EventType::keyDown, 0x7B, before).has_value(); }));
        for (KeySym t : step.toggles) type(t);
    }

    // Released, the key reaches the client again.
    desktop->keyGrabs().setGrabbedKeys({});
    type(XK_Left, {XK_Control_L, XK_Alt_L});
    EXPECT_EQ(typedUntilMarker(), std::vector<std::string>{"key Left"});
}

TEST_F(InputFixture, AShortcutAnotherClientHoldsIsAConflictUntilItLetsGo) {
    const KeyCombination left{0x7B, modifiers::control | modifiers::option};
    const KeyCombination right{0x7C, modifiers::control | modifiers::option};
    int signals = 0;
    desktop->keyGrabs().conflictsChanged().subscribe([&] { ++signals; });
    // Keys are read from the server while a key monitor runs, as the shortcuts' monitor always does.
    desktop->addGlobalMonitor(eventMask(EventType::keyDown), [](const Event&) {});
    auto typist = session->launch({.cls = "Typist", .extra = {"--print-input"}});
    // What the typist printed for Control-Alt-Left, up to a marker key.
    auto typistGot = [&] {
        type(XK_Left, {XK_Control_L, XK_Alt_L});
        type(XK_x);
        std::vector<std::string> lines;
        while (auto line = typist.process.readLine(5)) {
            if (*line == "key x") return lines;
            lines.push_back(*line);
        }
        ADD_FAILURE() << "the client never saw the marker";
        return lines;
    };
    // After the holder is gone, what makes this program take the key.
    const struct {
        const char* name;
        std::function<void()> retake;
    } ways[] = {
        {"a keyboard mapping change",
         [&] {
             ASSERT_TRUE(session->runTool({"setxkbmap", "-layout", "us"}));
         }},
        {"the window manager's reconfiguration",
         [&] {
             ASSERT_TRUE(session->runTool({"openbox", "--reconfigure"}));
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        desktop->keyGrabs().setGrabbedKeys({});
        auto holder = session->launch({.cls = "Holder", .extra = {"--grab", "ctrl+alt+Left"}});
        signals = 0;
        desktop->keyGrabs().setGrabbedKeys({left, right});
        EXPECT_EQ(desktop->keyGrabs().conflictingKeys(), std::set<KeyCombination>{left});
        EXPECT_EQ(signals, 1);
        EXPECT_EQ(desktop->keyGrabs().grabbedKeys(), (std::set<KeyCombination>{left, right}));
        // Pressed while still held elsewhere, the key stays a conflict.
        probe->activate(typist.windows[0]);
        ASSERT_TRUE(pollUntil([&] { return probe->activeWindow() == typist.windows[0]; }));
        EXPECT_EQ(typistGot(), std::vector<std::string>{});
        spinFor(0.05);
        EXPECT_EQ(desktop->keyGrabs().conflictingKeys(), std::set<KeyCombination>{left});

        holder.process.kill();
        ASSERT_TRUE(pollUntil([&] { return probe->clientList().size() == 1; }));
        // A press never takes the key: it goes where no grab holds it, the focused client.
        EXPECT_EQ(typistGot(), std::vector<std::string>{"key Left"});
        spinFor(0.05);
        EXPECT_EQ(desktop->keyGrabs().conflictingKeys(), std::set<KeyCombination>{left});
        way.retake();
        ASSERT_TRUE(spin([&] { return desktop->keyGrabs().conflictingKeys().empty(); }));
        EXPECT_EQ(signals, 2);
        EXPECT_EQ(typistGot(), std::vector<std::string>{});
    }
}

TEST_F(InputFixture, ClicksOnThisProgramsWindowsAreNotGlobalAndClicksOnAClientAre) {
    Recorder mouse;
    desktop->addGlobalMonitor(eventMask(EventType::leftMouseDown) | eventMask(EventType::leftMouseUp) |
                                  eventMask(EventType::leftMouseDragged),
                              mouse.handler());
    auto client = session->launch({.cls = "Target", .size = "300x300"});
    ASSERT_TRUE(probe->frame(client.windows[0]).has_value());
    const auto box = *probe->frame(client.windows[0]);
    openRecordingWindow(700, 100);  // this process's own, away from the client

    auto at = [&](int x, int y) {
        XTestFakeMotionEvent(input, -1, x, y, 0);
        XSync(input, False);
    };
    // A press on our window, dragged over the client and let go there, stays ours throughout.
    at(750, 150);
    button(1, true);
    spinFor(0.05);  // the press is read before the pointer moves on
    at(box.x + 100, box.y + 100);
    at(box.x + 120, box.y + 100);
    button(1, false);
    ASSERT_TRUE(waitForPress(1));
    spinFor(0.05);
    // A click on the client is global.
    at(box.x + 150, box.y + 150);
    click(1);
    ASSERT_TRUE(spin([&] { return mouse.events.size() >= 2; }));
    spinFor(0.05);
    ASSERT_EQ(mouse.events.size(), 2u);
    EXPECT_EQ(mouse.events[0].type, EventType::leftMouseDown);
    EXPECT_EQ(mouse.events[0].location, Point(box.x + 150, kLeftHeight - (box.y + 150)));
    EXPECT_EQ(mouse.events[1].type, EventType::leftMouseUp);
}

// The server tells a raw press without a position; a busy main loop reads it after the pointer has
// moved on. Whose press it is still follows the window it went down on.
TEST_F(InputFixture, APressBelongsToTheWindowItWentDownOnHoweverLateItIsRead) {
    Recorder mouse;
    desktop->addGlobalMonitor(eventMask(EventType::leftMouseDown) | eventMask(EventType::leftMouseUp) |
                                  eventMask(EventType::leftMouseDragged) | eventMask(EventType::scrollWheel),
                              mouse.handler());
    auto client = session->launch({.cls = "Target", .size = "300x300"});
    ASSERT_TRUE(probe->frame(client.windows[0]).has_value());
    const auto box = *probe->frame(client.windows[0]);
    const XPoint onClient{static_cast<short>(box.x + 150), static_cast<short>(box.y + 150)};
    const XPoint onPanel = middleOf(openRecordingWindow(700, 100));
    const XPoint onFramed = middleOf(openRecordingWindow(700, 500, true));
    // Bare desktop, where panels of ours will appear.
    const XPoint elsewhere{1000, 850}, farther{1100, 400};
    auto at = [&](XPoint p) {
        XTestFakeMotionEvent(input, -1, p.x, p.y, 0);
        XSync(input, False);
    };
    auto openPanelUnderPointer = [&](XPoint p) { openRecordingWindow(p.x - 100, p.y - 100); };
    // Another client's grab holds the pointer while a panel of ours opens under it, and the pointer
    // leaves the panel before the grab ends: no crossing tells of it.
    auto grabOverNewPanel = [&] {
        int major = 2, minor = 2, pointer = 0;
        XIQueryVersion(input, &major, &minor);
        XIGetClientPointer(input, None, &pointer);
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XIEventMask mask{pointer, static_cast<int>(sizeof bits), bits};
        at(farther);
        ASSERT_EQ(XIGrabDevice(input, pointer, client.windows[0], CurrentTime, None, XIGrabModeAsync,
                               XIGrabModeAsync, False, &mask),
                  Success);
        openPanelUnderPointer(farther);
        spinFor(0.1);
        at(onClient);
        XIUngrabDevice(input, pointer, CurrentTime);
        XSync(input, False);
    };

    const std::vector<EventType> drag{EventType::leftMouseDown, EventType::leftMouseDragged,
                                      EventType::leftMouseUp};
    const struct {
        const char* name;
        XPoint down;  // where the button goes down
        XPoint read;  // where the pointer is when the main loop reads the press
        unsigned int button;
        std::vector<EventType> global;   // what the global monitors get, repeats left out
        std::function<void()> before{};  // what happens before the button goes down
    } cases[] = {
        {"a drag from a client onto our panel", onClient, onPanel, 1, drag},
        {"a wheel step on a client, then onto our panel", onClient, onPanel, 4, {EventType::scrollWheel}},
        {"a drag from our panel onto a client", onPanel, onClient, 1, {}},
        {"a drag from our framed window onto a client", onFramed, onClient, 1, {}},
        {"a click on a panel of ours that has just opened under the pointer",
         elsewhere,
         elsewhere,
         1,
         {},
         [&] { openPanelUnderPointer(elsewhere); }},
        {"a drag from a client after a grab held the pointer over a new panel of ours", onClient, onClient, 1,
         drag, grabOverNewPanel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        spinFor(0.05);
        mouse.events.clear();
        // Nothing below runs the main loop: the backend reads it all once the pointer is at `read`.
        at(c.down);
        if (c.before) c.before();
        const bool wheel = c.button >= 4;
        button(c.button, true);
        if (wheel) button(c.button, false);
        usleep(5000);  // the server's clock counts milliseconds: the pointer moves on in a later one
        at({static_cast<short>((c.down.x + c.read.x) / 2), static_cast<short>((c.down.y + c.read.y) / 2)});
        at(c.read);
        // The drag goes on once the press is read.
        if (c.global.empty()) {
            spinFor(0.1);
        } else {
            spin([&] { return !mouse.events.empty(); });
        }
        if (!wheel) {
            at({static_cast<short>(c.read.x + 10), c.read.y});
            spinFor(0.05);
            button(c.button, false);
        }
        if (!c.global.empty()) {
            spin([&] { return !mouse.events.empty() && mouse.events.back().type == c.global.back(); });
        }
        spinFor(0.1);
        std::vector<EventType> seen;
        for (const Event& e : mouse.events) {
            if (seen.empty() || seen.back() != e.type) seen.push_back(e.type);
        }
        EXPECT_EQ(seen, c.global);
        // A press tells where the button went down.
        if (!seen.empty() && seen.front() == EventType::leftMouseDown) {
            EXPECT_EQ(mouse.events.front().location, Point(c.down.x, kLeftHeight - c.down.y));
        }
    }
}

TEST_F(InputFixture, MotionWhileAButtonIsHeldIsADragWhateverMovedThePointer) {
    Recorder drags;
    desktop->addGlobalMonitor(eventMask(EventType::leftMouseDown) | eventMask(EventType::leftMouseDragged),
                              drags.handler());
    const struct {
        const char* name;
        std::function<void(int, int)> move;
    } movers[] = {
        {"XTest absolute motion", [&](int x, int y) { XTestFakeMotionEvent(input, -1, x, y, 0); }},
        {"a warp",
         [&](int x, int y) { XWarpPointer(input, None, DefaultRootWindow(input), 0, 0, 0, 0, x, y); }},
    };
    for (const auto& m : movers) {
        SCOPED_TRACE(m.name);
        XTestFakeMotionEvent(input, -1, 300, 300, 0);
        drags.events.clear();
        button(1, true);
        // Raw events carry no position: the press is read where the pointer is when it is handled.
        ASSERT_TRUE(spin([&] { return !drags.events.empty(); }));
        for (int x : {340, 380, 420}) {
            m.move(x, 310);
            XSync(input, False);
            ASSERT_TRUE(spin([&] {
                return !drags.events.empty() && drags.events.back().location == Point(x, kLeftHeight - 310);
            }));
        }
        button(1, false);
    }
}

TEST_F(InputFixture, KeyboardLayoutGivesEachKeysCharacterAndFollowsALayoutChange) {
    const struct {
        uint16_t keyCode;
        std::optional<std::string> us, german;
    } cases[] = {
        {0x00, "a", "a"},
        {0x10, "y", "z"},
        {0x06, "z", "y"},
        {0x12, "1", "1"},
        {0x1B, "-", "\xC3\x9F"},
        {0x29, ";", "\xC3\xB6"},
        {0x7B, std::nullopt, std::nullopt},
        {0x35, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop->character(c.keyCode), c.us) << "code " << c.keyCode;

    ASSERT_TRUE(session->runTool({"setxkbmap", "-layout", "de"}));
    ASSERT_TRUE(spin([&] { return desktop->character(0x10) == std::optional<std::string>("z"); }));
    for (const auto& c : cases) EXPECT_EQ(desktop->character(c.keyCode), c.german) << "code " << c.keyCode;

    // Two layouts as groups of one keymap: the character follows the group the keyboard is locked to.
    ASSERT_TRUE(session->runTool({"setxkbmap", "-layout", "us,de"}));
    ASSERT_TRUE(spin([&] { return desktop->character(0x10) == std::optional<std::string>("y"); }));
    for (unsigned int group : {1u, 0u, 1u}) {
        XkbLockGroup(input, XkbUseCoreKbd, group);
        XSync(input, False);
        ASSERT_TRUE(spin([&] {
            return desktop->character(0x10) == std::optional<std::string>(group ? "z" : "y");
        })) << "group "
            << group;
    }
    for (const auto& c : cases) EXPECT_EQ(desktop->character(c.keyCode), c.german) << "code " << c.keyCode;
}

TEST_F(InputFixture, TapConsumesAGrabbedModifiedButtonAndReplaysAPlainOne) {
    openRecordingWindow(100, 100);
    XTestFakeMotionEvent(input, -1, 150, 160, 0);
    XSync(input, False);

    std::mutex mutex;
    std::vector<Event> seen;
    auto snapshot = [&] {
        std::lock_guard lock(mutex);
        return seen;
    };
    const uint64_t mask = eventMask(EventType::otherMouseDown) | eventMask(EventType::otherMouseUp) |
                          eventMask(EventType::scrollWheel);
    auto tap = desktop->createEventTap(mask, "TestTap", [&](const Event& e) {
        std::lock_guard lock(mutex);
        seen.push_back(e);
        return (e.modifierFlags & modifiers::control) ? TapDecision::consume : TapDecision::pass;
    });
    ASSERT_NE(tap, nullptr);
    EXPECT_TRUE(tap->isEnabled());
    EXPECT_TRUE(desktop->isInputMonitoringGranted());

    // A plain back button passes to the window under the pointer.
    click(8);
    ASSERT_TRUE(waitForPress(8));
    auto events = snapshot();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EventType::otherMouseDown);
    EXPECT_EQ(events[0].buttonNumber, 3);
    EXPECT_EQ(events[0].modifierFlags & kFourModifiers, 0u);
    const quenvale::platform::x11::CoordinateSpace space{Rect(0, 0, kLeftWidth, kLeftHeight)};
    EXPECT_EQ(events[0].location, space.rootToScreen(Point{150, 160}));

    // With control it is consumed, release and all; a plain forward click afterwards still arrives.
    presses.clear();
    click(8, {XK_Control_L});
    click(9);
    ASSERT_TRUE(waitForPress(9));
    EXPECT_EQ(presses, std::vector<unsigned int>{9});
    events = snapshot();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].type, EventType::otherMouseDown);
    EXPECT_EQ(events[1].modifierFlags & kFourModifiers, modifiers::control);
    EXPECT_EQ(events[2].type, EventType::otherMouseUp);
    EXPECT_EQ(events[2].buttonNumber, 3);
    EXPECT_EQ(events[3].buttonNumber, 4);

    // Scrolling with control is tapped and consumed; plain scrolling is never grabbed.
    presses.clear();
    click(4, {XK_Control_L});
    click(5);
    ASSERT_TRUE(waitForPress(5));
    EXPECT_EQ(presses, std::vector<unsigned int>{5});
    events = snapshot();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[4].type, EventType::scrollWheel);
    EXPECT_EQ(events[4].scrollingDeltaY, 1);
}

TEST_F(InputFixture, ADisabledOrInvalidatedTapLetsEverythingThrough) {
    openRecordingWindow(100, 100);
    XTestFakeMotionEvent(input, -1, 150, 160, 0);
    XSync(input, False);
    std::atomic<int> calls{0};
    auto tap = desktop->createEventTap(eventMask(EventType::otherMouseDown), "TestTap", [&](const Event&) {
        ++calls;
        return TapDecision::consume;
    });
    ASSERT_NE(tap, nullptr);

    tap->setEnabled(false);
    EXPECT_FALSE(tap->isEnabled());
    click(8, {XK_Control_L});
    ASSERT_TRUE(waitForPress(8));
    EXPECT_EQ(calls, 0);

    tap->setEnabled(true);
    presses.clear();
    click(8);
    click(2);
    click(5);  // scrolling is not tapped here: it marks the end
    ASSERT_TRUE(waitForPress(5));
    EXPECT_EQ(presses, std::vector<unsigned int>{5});  // both buttons consumed
    EXPECT_EQ(calls, 2);

    tap->invalidate();
    EXPECT_FALSE(tap->isEnabled());
    click(9, {XK_Shift_L});
    ASSERT_TRUE(waitForPress(9));
    EXPECT_EQ(calls, 2);
}
