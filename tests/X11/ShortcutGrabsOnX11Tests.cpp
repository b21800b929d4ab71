// The shortcuts taken from a real desktop, from the bindings to the server's key grabs: a focused client
// receives none of the bound keys while they are taken, gets them back when a binding moves or the
// grabs stop, and a key another client holds (by a core or an XInput2 grab, or by holding the whole
// keyboard) does nothing here, stays with that client, is reported once in the session log, and is
// taken when freed only at a mapping change or a window manager's reconfiguration, but for the Escape of a
// drag while the button is held, which acts once per press whoever holds the keyboard. A key another client
// holds only with Caps Lock on is taken all the same and acts while Caps Lock is off. A mapping change
// that leaves a shortcut's key where it was never lets go of it, not even for a moment.
// Google Test before Xlib, whose None macro would clash with a name of its own.
#include <gtest/gtest.h>

#include "Core/State/StateManager.hpp"
#include "Features/Shortcuts/ShortcutGrabConflicts.hpp"
#include "Features/Shortcuts/ShortcutGrabber.hpp"
#include "Features/Shortcuts/ShortcutManager.hpp"
#include "Platform/Environment.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/Platform.hpp"
#include "Platform/UserDefaults.hpp"
#include "Platform/X11/X11Connection.hpp"
#include "Platform/X11/X11KeyGrabber.hpp"
#include "Platform/X11/X11Keys.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Support/TempDir.hpp"
#include "X11/InstalledDesktopFixture.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace quenvale;
using namespace quenvale::platform;
using namespace quenvale::testing::x11;

namespace shortcut_grabs_on_x11_tests {

using Def = ShortcutManager::ShortcutDefinition;
constexpr uint64_t kCtrlOpt = modifiers::control | modifiers::option;

class ShortcutGrabsOnX11 : public InstalledDesktopFixture {
  protected:
    void SetUp() override {
        InstalledDesktopFixture::SetUp();
        if (HasFatalFailure()) return;
        shortcuts = std::make_shared<ShortcutManager>(defaults, desktop.get());
        input = XOpenDisplay(session->display().c_str());
        ASSERT_NE(input, nullptr);
    }
    void TearDown() override {
        if (input) XCloseDisplay(input);
        grabber.reset();
        shortcuts.reset();
        InstalledDesktopFixture::TearDown();
    }

    void startGrabs(std::shared_ptr<StateManager> state = nullptr) {
        ShortcutGrabber::Dependencies d;
        d.keyGrabs = &desktop->keyGrabs();
        d.shortcutManager = shortcuts;
        d.stateManager = std::move(state);
        d.conflicts = conflicts;
        grabber = ShortcutGrabber::create(std::move(d));
        grabber->start();
    }

    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(input, XKeysymToKeycode(input, sym), down ? True : False, 0);
        XSync(input, False);
    }
    void type(KeySym sym, const std::vector<KeySym>& held = {}) {
        for (KeySym m : held) key(m, true);
        key(sym, true);
        key(sym, false);
        for (auto it = held.rbegin(); it != held.rend(); ++it) key(*it, false);
    }
    // The keys a --print-input client printed for `sym` typed with `held`, up to a marker key.
    std::vector<std::string> received(TestClient& client, KeySym sym, const std::vector<KeySym>& held) {
        type(sym, held);
        return receivedUntilMarker(client);
    }
    // The keys a --print-input client printed since the last marker, up to a new one.
    std::vector<std::string> receivedUntilMarker(TestClient& client) {
        type(XK_x);
        std::vector<std::string> lines;
        while (auto line = client.process.readLine(5)) {
            if (*line == "key x") return lines;
            lines.push_back(*line);
        }
        ADD_FAILURE() << "the client never saw the marker";
        return lines;
    }
    // Each press of the key as the key monitors see it.
    void watchKeyDowns() {
        desktop->addGlobalMonitor(eventMask(EventType::keyDown), [this](const Event& e) {
            if (e.keyCode == 0x7B || e.keyCode == 0x7C) keyDowns.push_back(e.keyCode);
        });
    }
    size_t count(uint16_t keyCode) const {
        return static_cast<size_t>(std::count(keyDowns.begin(), keyDowns.end(), keyCode));
    }
    std::vector<std::string> logLines(const std::string& text) const {
        std::vector<std::string> lines;
        std::istringstream tail(
            SessionFileLogger::shared()->recentLogTail(SessionFileLogger::recentLineCapacity));
        for (std::string line; std::getline(tail, line);) {
            if (line.find(text) != std::string::npos) lines.push_back(line);
        }
        return lines;
    }
    size_t occurrences(const std::string& text, const std::string& part) const {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++n;
        return n;
    }
    std::vector<std::string> conflictWarnings() const {
        std::vector<std::string> lines;
        std::istringstream tail(
            SessionFileLogger::shared()->recentLogTail(SessionFileLogger::recentLineCapacity));
        for (std::string line; std::getline(tail, line);) {
            if (line.find("[WARN] [ShortcutMonitor]") != std::string::npos &&
                line.find("Raccourci déjà réservé par une autre application") != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    std::shared_ptr<ShortcutManager> shortcuts;
    std::shared_ptr<ShortcutGrabConflicts> conflicts = std::make_shared<ShortcutGrabConflicts>();
    std::shared_ptr<ShortcutGrabber> grabber;
    Display* input = nullptr;
    std::vector<uint16_t> keyDowns;
    // The log's note of the shortcuts another client holds only with Caps Lock on.
    const std::string capsLockNote = "Raccourcis pris sans Verr. Maj";
};

TEST_F(ShortcutGrabsOnX11, AFocusedClientGetsNoBoundShortcutUntilItsBindingMovesOrTheGrabsStop) {
    auto client = session->launch({.cls = "Typist", .extra = {"--print-input"}});
    probe->activate(client.windows[0]);
    ASSERT_TRUE(pollUntil([&] { return probe->activeWindow() == client.windows[0]; }));
    const std::vector<KeySym> ctrlAlt{XK_Control_L, XK_Alt_L};
    const std::vector<KeySym> altSuper{XK_Alt_L, XK_Super_L};
    startGrabs();
    EXPECT_EQ(received(client, XK_Return, ctrlAlt), std::vector<std::string>{});  // snap to the centre
    EXPECT_EQ(received(client, XK_p, altSuper), std::vector<std::string>{});      // next preset
    EXPECT_EQ(received(client, XK_k, ctrlAlt), std::vector<std::string>{"key k"});

    // The centre moves to Control-Option-K: Return goes back to the client, K is taken.
    shortcuts->setShortcut(Def(40, kCtrlOpt), ShortcutManager::Direction::center);
    EXPECT_EQ(received(client, XK_Return, ctrlAlt), std::vector<std::string>{"key Return"});
    EXPECT_EQ(received(client, XK_k, ctrlAlt), std::vector<std::string>{});

    grabber->stop();
    EXPECT_EQ(received(client, XK_k, ctrlAlt), std::vector<std::string>{"key k"});
    EXPECT_EQ(received(client, XK_p, altSuper), std::vector<std::string>{"key p"});
}

TEST_F(ShortcutGrabsOnX11, AShortcutAnotherClientHoldsIsReportedOnceWithItsAction) {
    // As a window manager binds Control-Alt-Left to switching desktops.
    auto holder = session->launch({.cls = "Holder", .extra = {"--grab", "ctrl+alt+Left"}});
    startGrabs();
    auto warnings = conflictWarnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(
        warnings[0].find(shortcuts->displayString(ShortcutManager::Direction::left) + " (" +
                         std::string(ShortcutManager::settingsLabel(ShortcutManager::Direction::left)) + ")"),
        std::string::npos)
        << warnings[0];
    EXPECT_EQ(conflicts->diagnosticsLines().size(), 1u);

    // Grabbed anew (a new binding elsewhere, the monitor started again), it is not reported again.
    shortcuts->setShortcut(Def(40, kCtrlOpt), ShortcutManager::Direction::center);
    grabber->stop();
    startGrabs();
    EXPECT_EQ(conflictWarnings().size(), 1u);
    EXPECT_EQ(desktop->keyGrabs().conflictingKeys(), (std::set<KeyCombination>{{123, kCtrlOpt}}));
}

TEST_F(ShortcutGrabsOnX11, AShortcutAnotherClientHoldsDoesNothingHereAndStaysWithThatClient) {
    const std::string leftLabel(ShortcutManager::settingsLabel(ShortcutManager::Direction::left));
    const std::vector<KeySym> ctrlAlt{XK_Control_L, XK_Alt_L};
    watchKeyDowns();
    // A window manager's binding of Control-Alt-Left, as a core grab (most) or an XInput2 one (GNOME's).
    for (const char* grab : {"--grab", "--xi-grab"}) {
        SCOPED_TRACE(grab);
        auto holder = session->launch({.cls = "Holder", .extra = {"--print-input", grab, "ctrl+alt+Left"}});
        conflicts = std::make_shared<ShortcutGrabConflicts>();
        const size_t warningsBefore = conflictWarnings().size();
        keyDowns.clear();
        startGrabs();
        EXPECT_EQ(conflictWarnings().size(), warningsBefore + 1);
        EXPECT_TRUE(conflicts->isHeldElsewhere(leftLabel));
        EXPECT_FALSE(conflicts->isHeldElsewhere(
            std::string(ShortcutManager::settingsLabel(ShortcutManager::Direction::right))));

        for (int press = 0; press < 3; ++press) {
            type(XK_Left, ctrlAlt);
            EXPECT_EQ(holder.process.readLine(5), std::optional<std::string>("key Left"))
                << "press " << press;
        }
        // The shortcut this program holds acts once per press, through its grab.
        type(XK_Right, ctrlAlt);
        ASSERT_TRUE(spin([&] { return count(0x7C) > 0; }));
        spinFor(0.1);
        EXPECT_EQ(count(0x7B), 0u);
        EXPECT_EQ(count(0x7C), 1u);
        EXPECT_EQ(desktop->keyGrabs().conflictingKeys(), (std::set<KeyCombination>{{123, kCtrlOpt}}));
        grabber->stop();
        EXPECT_FALSE(conflicts->isHeldElsewhere(leftLabel));
        holder.process.kill();
        ASSERT_TRUE(pollUntil([&] { return probe->clientList().empty(); }));
    }
}

TEST_F(ShortcutGrabsOnX11, AShortcutLetGoOfIsTakenAtAMappingChangeOrAReconfigurationAndThatIsLogged) {
    const std::string leftLabel(ShortcutManager::settingsLabel(ShortcutManager::Direction::left));
    const std::string taken = "Raccourci désormais pris par Quenvale, libéré par l'autre application: " +
                              shortcuts->displayString(ShortcutManager::Direction::left) + " (" + leftLabel +
                              ")";
    const std::vector<KeySym> ctrlAlt{XK_Control_L, XK_Alt_L};
    watchKeyDowns();
    const struct {
        const char* name;
        std::vector<std::string> tool;
    } ways[] = {
        {"a keyboard mapping change", {"setxkbmap", "-layout", "us"}},
        {"the window manager's reconfiguration", {"openbox", "--reconfigure"}},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        auto holder = session->launch({.cls = "Holder", .extra = {"--grab", "ctrl+alt+Left"}});
        startGrabs();
        ASSERT_TRUE(conflicts->isHeldElsewhere(leftLabel));
        const size_t takenBefore = logLines(taken).size();
        holder.process.kill();
        ASSERT_TRUE(pollUntil([&] { return probe->clientList().empty(); }));

        keyDowns.clear();
        type(XK_Left, ctrlAlt);
        spinFor(0.2);
        EXPECT_EQ(count(0x7B), 0u);
        EXPECT_TRUE(conflicts->isHeldElsewhere(leftLabel));

        ASSERT_TRUE(session->runTool(way.tool));
        ASSERT_TRUE(spin([&] { return desktop->keyGrabs().conflictingKeys().empty(); }));
        EXPECT_FALSE(conflicts->isHeldElsewhere(leftLabel));
        EXPECT_EQ(logLines(taken).size(), takenBefore + 1);
        type(XK_Left, ctrlAlt);
        EXPECT_TRUE(spin([&] { return count(0x7B) == 1; }));
        grabber->stop();
    }
}

// GNOME's window manager holds some combinations only with Caps Lock on. A shortcut is another client's only
// when that client holds its plain or its Num Lock variant; otherwise it is taken without the Caps Lock
// variants the other client holds, acts while Caps Lock is off, and is no conflict: no warning, no mark,
// nothing in the diagnostics, one note in the log.
TEST_F(ShortcutGrabsOnX11, AShortcutIsAnotherClientsOnlyWhenThatClientHoldsItsPlainOrNumLockVariant) {
    const std::string leftLabel(ShortcutManager::settingsLabel(ShortcutManager::Direction::left));
    const std::vector<KeySym> ctrlAlt{XK_Control_L, XK_Alt_L};
    watchKeyDowns();
    const struct {
        const char* variants;  // held by the other client
        bool conflict;
        bool plainPressToHolder;     // else to this program, when no conflict
        bool capsLockPressToHolder;  // else to this program, when no conflict
    } cases[] = {
        {"plain,lock,num,lock+num", true, true, true},
        {"plain", true, true, false},
        {"num", true, false, false},
        {"lock", false, false, true},
        {"lock+num", false, false, false},
        {"lock,lock+num", false, false, true},
    };
    for (const char* grab : {"--grab", "--xi-grab"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(grab) + " " + c.variants);
            auto holder = session->launch(
                {.cls = "Holder",
                 .extra = {"--print-input", "--variants", c.variants, grab, "ctrl+alt+Left"}});
            conflicts = std::make_shared<ShortcutGrabConflicts>();
            const size_t warningsBefore = conflictWarnings().size();
            const size_t notesBefore = logLines(capsLockNote).size();
            keyDowns.clear();
            startGrabs();
            const std::set<KeyCombination> held{{123, kCtrlOpt}};
            EXPECT_EQ(desktop->keyGrabs().conflictingKeys(), c.conflict ? held : std::set<KeyCombination>());
            EXPECT_EQ(conflicts->isHeldElsewhere(leftLabel), c.conflict);
            EXPECT_EQ(conflicts->diagnosticsLines().size(), c.conflict ? 1u : 0u);
            EXPECT_EQ(conflictWarnings().size(), warningsBefore + (c.conflict ? 1 : 0));
            const auto notes = logLines(capsLockNote);
            ASSERT_EQ(notes.size(), notesBefore + (c.conflict ? 0 : 1));
            if (!c.conflict) {
                EXPECT_NE(notes.back().find("[INFO]"), std::string::npos) << notes.back();
                EXPECT_NE(notes.back().find(shortcuts->displayString(ShortcutManager::Direction::left) +
                                            " (" + leftLabel + ")"),
                          std::string::npos)
                    << notes.back();
            }

            size_t expected = 0;
            type(XK_Left, ctrlAlt);
            if (c.plainPressToHolder) {
                EXPECT_EQ(holder.process.readLine(5), std::optional<std::string>("key Left"));
            }
            if (!c.conflict && !c.plainPressToHolder) ++expected;
            type(XK_Caps_Lock);
            type(XK_Left, ctrlAlt);
            type(XK_Caps_Lock);
            if (c.capsLockPressToHolder) {
                EXPECT_EQ(holder.process.readLine(5), std::optional<std::string>("key Left"));
            }
            if (!c.conflict && !c.capsLockPressToHolder) ++expected;
            if (expected > 0) {
                EXPECT_TRUE(spin([&] { return count(0x7B) >= expected; }));
            }
            spinFor(0.1);
            EXPECT_EQ(count(0x7B), expected);

            grabber->stop();
            holder.process.kill();
            ASSERT_TRUE(pollUntil([&] { return probe->clientList().empty(); }));
        }
    }
}

// Escape is taken with every modifier combination while a drag runs. A window manager that holds only the
// Caps Lock variants of some of them (by a core or an XInput2 grab) raises no warning: the drag's Escape
// acts while Caps Lock is off.
TEST_F(ShortcutGrabsOnX11, TheEscapeOfADragIsTakenWithoutWarningWhereAnotherClientHoldsOnlyCapsLockVariants) {
    auto core = session->launch(
        {.cls = "Holder",
         .extra = {"--variants", "lock,lock+num", "--grab", "Escape", "--grab", "alt+Escape"}});
    auto xi = session->launch(
        {.cls = "Holder",
         .extra = {"--variants", "lock,lock+num", "--xi-grab", "shift+Escape", "--xi-grab", "ctrl+Escape"}});
    std::vector<uint64_t> escapes;
    desktop->addGlobalMonitor(eventMask(EventType::keyDown), [&](const Event& e) {
        if (e.keyCode == 0x35) escapes.push_back(e.modifierFlags);
    });
    auto state = StateManager::create();
    startGrabs(state);
    const size_t warningsBefore = conflictWarnings().size();
    const size_t notesBefore = logLines(capsLockNote).size();

    state->beginDragging(AXElement{AXElement::Kind::window, core.process.pid(), core.windows[0]},
                         platform::Rect(0, 0, 400, 300), desktop->screens().at(0), {});
    ASSERT_TRUE(spin([&] { return desktop->keyGrabs().grabbedKeys().count({0x35, 0}) > 0; }));
    EXPECT_EQ(conflictWarnings().size(), warningsBefore);
    EXPECT_TRUE(desktop->keyGrabs().conflictingKeys().empty());
    const auto notes = logLines(capsLockNote);
    ASSERT_EQ(notes.size(), notesBefore + 1);
    EXPECT_EQ(occurrences(notes.back(), "Escape (fermeture, annulation)"), 4u) << notes.back();

    for (const auto& held : std::vector<std::vector<KeySym>>{{}, {XK_Alt_L}, {XK_Shift_L}, {XK_Control_L}})
        type(XK_Escape, held);
    ASSERT_TRUE(spin([&] { return escapes.size() >= 4; }));
    EXPECT_EQ(escapes, (std::vector<uint64_t>{0, modifiers::option, modifiers::shift, modifiers::control}));

    // A second drag notes nothing new.
    state->cancelDragging();
    state->beginDragging(AXElement{AXElement::Kind::window, core.process.pid(), core.windows[0]},
                         platform::Rect(0, 0, 400, 300), desktop->screens().at(0), {});
    spinFor(0.1);
    EXPECT_EQ(logLines(capsLockNote).size(), notesBefore + 1);
    EXPECT_EQ(conflictWarnings().size(), warningsBefore);
    grabber->stop();
}

// While a menu or a screen locker holds the whole keyboard, a bound press is its own: the raw event still
// shows it, but the program acts only on what its grab delivers.
TEST_F(ShortcutGrabsOnX11, AShortcutPressedWhileAnotherClientHoldsTheKeyboardDoesNothingHere) {
    const std::vector<KeySym> ctrlAlt{XK_Control_L, XK_Alt_L};
    watchKeyDowns();
    startGrabs();
    auto menu = session->launch({.cls = "Menu", .extra = {"--print-input", "--grab-keyboard"}});
    EXPECT_EQ(received(menu, XK_Right, ctrlAlt), std::vector<std::string>{"key Right"});
    spinFor(0.2);
    EXPECT_EQ(count(0x7C), 0u);

    // Once it lets go, the shortcut acts again, once per press.
    menu.process.kill();
    ASSERT_TRUE(pollUntil([&] { return probe->clientList().empty(); }));
    type(XK_Right, ctrlAlt);
    ASSERT_TRUE(spin([&] { return count(0x7C) > 0; }));
    spinFor(0.1);
    EXPECT_EQ(count(0x7C), 1u);
}

// A window manager that moves a window itself holds the whole keyboard until the button goes up, and
// openbox's Debian configuration binds Alt+Escape too: the drag's Escape acts all the same while the button
// is held, once per press, whichever way the press comes (the raw event, this program's grab, or both, the
// grab's late when another client's synchronous grab froze the keyboard). Without a button held, or for any
// other shortcut, a press the other client holds stays its own.
TEST_F(ShortcutGrabsOnX11, TheEscapeOfADragActsOncePerPressWhileTheButtonIsHeldWhoeverHoldsTheKeyboard) {
    auto dragged = session->launch({.cls = "Dragged"});
    std::vector<uint16_t> pressed;
    desktop->addGlobalMonitor(eventMask(EventType::keyDown),
                              [&](const Event& e) { pressed.push_back(e.keyCode); });
    auto state = StateManager::create();
    const std::vector<std::string> holdsKeyboard{"--grab-keyboard"};
    const std::vector<std::string> asOpenboxMoving{"--grab", "alt+Escape", "--grab-keyboard"};
    const struct {
        const char* what;
        std::vector<std::string> holder;  // the other client's arguments, none for no other client
        bool frozen;                      // another client's synchronous grab freezes the keyboard
        bool button;
        KeySym key;
        std::vector<KeySym> held;
        size_t escapes;
        size_t rights;
    } cases[] = {
        {"Escape, nobody else holding", {}, false, true, XK_Escape, {}, 1, 0},
        {"Alt+Escape, nobody else holding", {}, false, true, XK_Escape, {XK_Alt_L}, 1, 0},
        {"Escape, the keyboard held", holdsKeyboard, false, true, XK_Escape, {}, 1, 0},
        {"Alt+Escape, the keyboard held and Alt+Escape bound",
         asOpenboxMoving,
         false,
         true,
         XK_Escape,
         {XK_Alt_L},
         1,
         0},
        {"Escape, the keyboard frozen", {}, true, true, XK_Escape, {}, 1, 0},
        {"Escape without a button, the keyboard held", holdsKeyboard, false, false, XK_Escape, {}, 0, 0},
        {"a snap shortcut, the keyboard held",
         holdsKeyboard,
         false,
         true,
         XK_Right,
         {XK_Control_L, XK_Alt_L},
         0,
         0},
        {"a snap shortcut, nobody else holding", {}, false, true, XK_Right, {XK_Control_L, XK_Alt_L}, 0, 1},
    };
    // Away from every window, so that the press goes to no client.
    XTestFakeMotionEvent(input, -1, kLeftWidth + kRightWidth - 20, kRightHeight - 20, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<TestClient> holder;
        if (!c.holder.empty()) holder = session->launch({.cls = "Holder", .extra = c.holder});
        startGrabs(state);
        state->beginDragging(AXElement{AXElement::Kind::window, dragged.process.pid(), dragged.windows[0]},
                             platform::Rect(0, 0, 400, 300), desktop->screens().at(0), {});
        ASSERT_TRUE(spin([&] { return desktop->keyGrabs().grabbedKeys().count({0x35, 0}) > 0; }));
        pressed.clear();

        if (c.frozen) {
            ASSERT_EQ(
                XGrabPointer(input, DefaultRootWindow(input), False, ButtonPressMask | ButtonReleaseMask,
                             GrabModeAsync, GrabModeSync, 0, 0, CurrentTime),
                GrabSuccess);
        }
        if (c.button) XTestFakeButtonEvent(input, 1, True, 0);
        type(c.key, c.held);
        if (c.frozen) XUngrabPointer(input, CurrentTime);
        if (c.button) XTestFakeButtonEvent(input, 1, False, 0);
        type(XK_x);
        ASSERT_TRUE(spin([&] { return std::count(pressed.begin(), pressed.end(), 0x07) > 0; }));
        EXPECT_EQ(std::count(pressed.begin(), pressed.end(), 0x35), static_cast<long>(c.escapes));
        EXPECT_EQ(std::count(pressed.begin(), pressed.end(), 0x7C), static_cast<long>(c.rights));

        state->cancelDragging();
        grabber->stop();
        if (holder) {
            holder->process.kill();
            const unsigned long gone = holder->windows.at(0);
            ASSERT_TRUE(pollUntil([&] {
                const auto list = probe->clientList();
                return std::find(list.begin(), list.end(), gone) == list.end();
            }));
        }
    }
}

// Calls `press` after each request its display sends, once the server has carried that request out: a key
// typed there lands between any two of the requests.
struct PressBetweenRequests {
    static PressBetweenRequests*& current() {
        static PressBetweenRequests* installed = nullptr;
        return installed;
    }
    static int afterRequest(Display* d) {
        PressBetweenRequests* self = current();
        if (!self || self->inside) return 0;
        self->inside = true;
        XSync(d, False);
        self->press();
        ++self->presses;
        self->inside = false;
        return 0;
    }
    PressBetweenRequests(Display* d, std::function<void()> p) : display(d), press(std::move(p)) {
        current() = this;
        XSetAfterFunction(display, &PressBetweenRequests::afterRequest);
    }
    ~PressBetweenRequests() {
        XSetAfterFunction(display, nullptr);
        current() = nullptr;
    }
    PressBetweenRequests(const PressBetweenRequests&) = delete;
    PressBetweenRequests& operator=(const PressBetweenRequests&) = delete;

    Display* display;
    std::function<void()> press;
    bool inside = false;
    int presses = 0;
};

// The server reports a keyboard mapping change each time another keyboard types (XTest's included), with
// every key where it was: a shortcut pressed while the grabs take that in must not reach the focused client.
TEST_F(ShortcutGrabsOnX11, AKeyboardMappingChangeThatMovesNoKeyNeverLetsGoOfAShortcut) {
    using platform::x11::X11Connection;
    auto typist = session->launch({.cls = "Typist", .extra = {"--print-input"}});
    probe->activate(typist.windows[0]);
    ASSERT_TRUE(pollUntil([&] { return probe->activeWindow() == typist.windows[0]; }));
    auto connection = X11Connection::open(session->display());
    ASSERT_NE(connection, nullptr);
    platform::x11::X11KeyMap keyMap(connection->display());
    platform::x11::X11KeyGrabber grabs(*connection, keyMap);
    grabs.setGrabbedKeys({{0x7B, kCtrlOpt}});
    ASSERT_TRUE(grabs.conflictingKeys().empty());
    const std::vector<KeySym> ctrlAlt{XK_Control_L, XK_Alt_L};

    keyMap.reload();
    {
        PressBetweenRequests between(connection->display(), [&] { type(XK_Left, ctrlAlt); });
        grabs.keyboardMappingChanged();
    }
    type(XK_Left, ctrlAlt);
    EXPECT_EQ(receivedUntilMarker(typist), std::vector<std::string>{});
    EXPECT_TRUE(grabs.conflictingKeys().empty());
}

}  // namespace shortcut_grabs_on_x11_tests
