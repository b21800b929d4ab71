// The shortcuts taken from a real desktop, from the bindings to the server's key grabs: a focused client
// receives none of the bound keys while they are taken, gets them back when a binding moves or the
// grabs stop, and a key another client holds is reported once in the session log.
// Google Test before Xlib, whose None macro would clash with a name of its own.
#include <gtest/gtest.h>

#include "Features/Shortcuts/ShortcutGrabConflicts.hpp"
#include "Features/Shortcuts/ShortcutGrabber.hpp"
#include "Features/Shortcuts/ShortcutManager.hpp"
#include "Platform/Environment.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/Platform.hpp"
#include "Platform/UserDefaults.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Support/TempDir.hpp"
#include "X11/InstalledDesktopFixture.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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

    void startGrabs() {
        ShortcutGrabber::Dependencies d;
        d.keyGrabs = &desktop->keyGrabs();
        d.shortcutManager = shortcuts;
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
        type(XK_x);
        std::vector<std::string> lines;
        while (auto line = client.process.readLine(5)) {
            if (*line == "key x") return lines;
            lines.push_back(*line);
        }
        ADD_FAILURE() << "the client never saw the marker";
        return lines;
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

}  // namespace shortcut_grabs_on_x11_tests
