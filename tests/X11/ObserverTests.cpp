// Accessibility observers fed from root and client events.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "X11/DesktopFixture.hpp"

using namespace quenvale::platform;
using namespace quenvale::testing::x11;

namespace {

struct Seen {
    AXElement element;
    std::string notification;
};

class X11Observers : public DesktopFixture {
  protected:
    std::shared_ptr<AXObserver> observe(int32_t pid, std::vector<Seen>& seen) {
        std::shared_ptr<AXObserver> observer;
        EXPECT_EQ(desktop->createObserver(
                      pid,
                      [&seen](const AXElement& e, const std::string& n) {
                          seen.push_back({e, n});
                      },
                      observer),
                  AXError::success);
        observer->attachToMainLoop();
        return observer;
    }
    static size_t count(const std::vector<Seen>& seen, const std::string& notification) {
        return static_cast<size_t>(std::count_if(
            seen.begin(), seen.end(), [&](const Seen& s) { return s.notification == notification; }));
    }
};

TEST_F(X11Observers, ANewWindowAndAClosedOneAreReportedOnTheApplication) {
    auto client = session->launch({.cls = "Editor", .count = 2});
    std::vector<Seen> seen;
    auto observer = observe(client.process.pid(), seen);
    const AXElement app = desktop->applicationElement(client.process.pid());
    ASSERT_EQ(observer->addNotification(app, "AXWindowCreated"), AXError::success);
    ASSERT_EQ(observer->addNotification(app, "AXUIElementDestroyed"), AXError::success);
    EXPECT_EQ(observer->addNotification(app, "AXWindowCreated"), AXError::notificationAlreadyRegistered);

    // Closing one window of the client: the client destroys it.
    const auto button = read<AXElement>(windowElement(client, 1), "AXCloseButton");
    ASSERT_TRUE(button);
    ASSERT_EQ(desktop->performAction(*button, "AXPress"), AXError::success);
    ASSERT_TRUE(spin([&] { return count(seen, "AXUIElementDestroyed") == 1; }));
    EXPECT_EQ(seen.back().element, windowElement(client, 1));

    // A window of another process is not this observer's business.
    auto other = session->launch({.cls = "Other"});
    spinFor(0.05);
    EXPECT_EQ(count(seen, "AXWindowCreated"), 0u);
    other.process.kill();
    spinFor(0.05);
    EXPECT_EQ(count(seen, "AXUIElementDestroyed"), 1u);
}

TEST_F(X11Observers, AWindowThatAppearsLaterIsReportedAsCreated) {
    auto client = session->launch({.cls = "Editor"});
    std::vector<Seen> seen;
    auto observer = observe(client.process.pid(), seen);
    ASSERT_EQ(observer->addNotification(desktop->applicationElement(client.process.pid()), "AXWindowCreated"),
              AXError::success);
    // A further window carrying the client's pid, as the client itself would open it.
    const unsigned long later = probe->openWindow(client.process.pid());
    ASSERT_TRUE(spin([&] { return count(seen, "AXWindowCreated") == 1; }));
    EXPECT_EQ(seen.back().element, (AXElement{AXElement::Kind::window, client.process.pid(), later}));
}

TEST_F(X11Observers, MovesMinimiseAndRestoreAreReportedOnTheWindow) {
    auto client = session->launch({.cls = "Editor"});
    std::vector<Seen> seen;
    auto observer = observe(client.process.pid(), seen);
    const AXElement w = windowElement(client);
    for (const char* n :
         {"AXWindowMoved", "AXWindowResized", "AXWindowMiniaturized", "AXWindowDeminiaturized"}) {
        ASSERT_EQ(observer->addNotification(w, n), AXError::success);
    }
    ASSERT_EQ(desktop->setAttributeValue(w, "AXPosition", Point(300, 200)), AXError::success);
    ASSERT_TRUE(spin([&] { return count(seen, "AXWindowMoved") >= 1; }));
    EXPECT_EQ(count(seen, "AXWindowResized"), 0u);

    ASSERT_TRUE(session->runTool({"xdotool", "windowsize", std::to_string(client.windows[0]), "333", "222"}));
    ASSERT_TRUE(spin([&] { return count(seen, "AXWindowResized") >= 1; }));

    ASSERT_EQ(desktop->setAttributeValue(w, "AXMinimized", true), AXError::success);
    ASSERT_TRUE(spin([&] { return count(seen, "AXWindowMiniaturized") == 1; }));
    ASSERT_EQ(desktop->setAttributeValue(w, "AXMinimized", false), AXError::success);
    ASSERT_TRUE(spin([&] { return count(seen, "AXWindowDeminiaturized") == 1; }));
    spinFor(0.05);
    EXPECT_EQ(count(seen, "AXWindowMiniaturized"), 1u);
    EXPECT_EQ(count(seen, "AXWindowDeminiaturized"), 1u);
}

TEST_F(X11Observers, FocusChangesAreReportedOnceEach) {
    auto client = session->launch({.cls = "Editor", .count = 2});
    auto other = session->launch({.cls = "Other"});
    std::vector<Seen> seen;
    auto observer = observe(client.process.pid(), seen);
    ASSERT_EQ(observer->addNotification(desktop->applicationElement(client.process.pid()),
                                        "AXFocusedWindowChanged"),
              AXError::success);
    for (size_t i : {0u, 1u}) {
        probe->activate(client.windows[i]);
        ASSERT_TRUE(spin([&] { return count(seen, "AXFocusedWindowChanged") == i + 1; }));
        EXPECT_EQ(seen.back().element, windowElement(client, i));
    }
    probe->activate(other.windows[0]);
    spinFor(0.1);
    // The window manager writes the active window twice per change; each change is reported once,
    // and a change to another process's window is not reported here.
    EXPECT_EQ(count(seen, "AXFocusedWindowChanged"), 2u);
}

// A registration takes no round trip, yet what the server did before it stays in the past.
TEST_F(X11Observers, AMoveTheServerMadeBeforeTheRegistrationIsNotReportedOnIt) {
    auto client = session->launch({.cls = "Editor"});
    std::vector<Seen> seen;
    auto observer = observe(client.process.pid(), seen);
    const AXElement w = windowElement(client);
    // The window is known before it moves, so that the registration has nothing to catch up on.
    ASSERT_TRUE(read<Point>(w, "AXPosition"));
    const auto before = probe->frame(client.windows[0]);
    ASSERT_TRUE(before);
    // Moved while the desktop reads nothing: the events wait on its connection.
    ASSERT_TRUE(session->runTool({"xdotool", "windowmove", std::to_string(client.windows[0]),
                                  std::to_string(before->x + 37), std::to_string(before->y + 23)}));
    for (int i = 0; i < 200 && probe->frame(client.windows[0]) == before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(probe->frame(client.windows[0]), before);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(observer->addNotification(w, "AXWindowMoved"), AXError::success);
    spinFor(0.1);
    EXPECT_EQ(count(seen, "AXWindowMoved"), 0u);

    ASSERT_EQ(desktop->setAttributeValue(w, "AXPosition", Point(260, 170)), AXError::success);
    ASSERT_TRUE(spin([&] { return count(seen, "AXWindowMoved") >= 1; }));
    EXPECT_EQ(seen.back().element, w);
}

TEST_F(X11Observers, DetachedOrRemovedRegistrationsDeliverNothing) {
    auto client = session->launch({.cls = "Editor"});
    std::vector<Seen> seen;
    auto observer = observe(client.process.pid(), seen);
    const AXElement w = windowElement(client);
    ASSERT_EQ(observer->addNotification(w, "AXWindowMoved"), AXError::success);
    observer->detachFromMainLoop();
    ASSERT_EQ(desktop->setAttributeValue(w, "AXPosition", Point(310, 210)), AXError::success);
    spinFor(0.1);
    EXPECT_TRUE(seen.empty());

    observer->attachToMainLoop();
    ASSERT_EQ(observer->removeNotification(w, "AXWindowMoved"), AXError::success);
    EXPECT_EQ(observer->removeNotification(w, "AXWindowMoved"), AXError::notificationNotRegistered);
    ASSERT_EQ(desktop->setAttributeValue(w, "AXPosition", Point(320, 220)), AXError::success);
    spinFor(0.1);
    EXPECT_TRUE(seen.empty());

    EXPECT_EQ(observer->addNotification(w, "AXSomethingElse"), AXError::notificationUnsupported);
    EXPECT_EQ(
        observer->addNotification(desktop->applicationElement(client.process.pid() + 1), "AXWindowMoved"),
        AXError::illegalArgument);
}

TEST_F(X11Observers, AClientRewritingItsTitleInALoopNeitherHoldsTheLoopNorIsReadMoreThanOncePerTurn) {
    auto flood = session->launch({.cls = "Flood", .extra = {"--title-flood"}});
    std::vector<Seen> seen;
    auto observer = observe(flood.process.pid(), seen);
    ASSERT_EQ(observer->addNotification(windowElement(flood), "AXTitleChanged"), AXError::success);

    // The main loop keeps turning and reads are answered while the client floods the server.
    size_t turns = 0, answers = 0;
    ASSERT_TRUE(spin(
        [&] {
            ++turns;
            const auto list = desktop->onScreenWindows(true);
            if (list && std::any_of(list->begin(), list->end(), [&](const WindowListEntry& e) {
                    return e.windowNumber == static_cast<int64_t>(flood.windows[0]) && e.name &&
                           e.name->rfind("flood ", 0) == 0;
                })) {
                ++answers;
            }
            return turns >= 100 && count(seen, "AXTitleChanged") >= 2;
        },
        60));
    EXPECT_GT(answers, 0u);

    // Within one turn, however often the client rewrote the title meanwhile, it is read once at most:
    // what was known before the turn, then at most one newer value.
    desktop->processEvents();
    std::set<std::string> titles;
    for (int i = 0; i < 200; ++i) {
        const auto title = read<std::string>(windowElement(flood), "AXTitle");
        ASSERT_TRUE(title);
        titles.insert(*title);
        ASSERT_TRUE(desktop->onScreenWindows(true));
    }
    EXPECT_LE(titles.size(), 2u);
}

// A window opened on a connection of its own, as a short-lived client makes one; closing the connection
// destroys it, and the server gives its ids to the next client that connects.
struct OwnConnectionWindow {
    Display* display = nullptr;
    Window window = None;

    OwnConnectionWindow(const std::string& name, long pid, const char* title) {
        display = XOpenDisplay(name.c_str());
        if (!display) return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 300, 200, 0, 0, 0xffffff);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        XStoreName(display, window, title);
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~OwnConnectionWindow() { close(); }
    void close() {
        if (display) XCloseDisplay(display);
        display = nullptr;
    }
};

TEST_F(X11Observers, AWindowThatTakesADestroyedWindowsIdIsAnotherWindow) {
    constexpr int32_t firstPid = 4200001, secondPid = 4200002;
    std::vector<Seen> seen;
    auto firstObserver = observe(firstPid, seen);
    auto secondObserver = observe(secondPid, seen);
    ASSERT_EQ(firstObserver->addNotification(desktop->applicationElement(firstPid), "AXUIElementDestroyed"),
              AXError::success);
    ASSERT_EQ(secondObserver->addNotification(desktop->applicationElement(secondPid), "AXWindowCreated"),
              AXError::success);

    auto first = std::make_unique<OwnConnectionWindow>(session->display(), firstPid, "first");
    ASSERT_NE(first->window, None);
    const Window id = first->window;
    const AXElement departed{AXElement::Kind::window, firstPid, id};
    ASSERT_TRUE(spin([&] { return read<std::string>(departed, "AXTitle") == "first"; }));
    EXPECT_EQ(read<int64_t>(departed, "AXWindowNumber"), static_cast<int64_t>(id));

    // The first client goes and the next one takes its ids, all before the desktop looks again: it then
    // sees the destruction, the new window and the window manager's lists in one go.
    first->close();
    ASSERT_TRUE(pollUntil([&] { return !probe->clientBox(id); }));
    OwnConnectionWindow second(session->display(), secondPid, "second");
    ASSERT_EQ(second.window, id) << "the server did not reuse the closed client's ids";

    std::optional<AXElement> arrived;
    ASSERT_TRUE(spin([&] {
        AXValue windows;
        if (desktop->copyAttributeValue(desktop->applicationElement(secondPid), "AXWindows", windows) !=
                AXError::success ||
            std::get<std::vector<AXElement>>(windows).empty()) {
            return false;
        }
        arrived = std::get<std::vector<AXElement>>(windows).front();
        return count(seen, "AXWindowCreated") == 1;
    }));
    EXPECT_EQ(read<std::string>(*arrived, "AXTitle"), "second");
    EXPECT_NE(arrived->token, departed.token);
    EXPECT_NE(read<int64_t>(*arrived, "AXWindowNumber"), static_cast<int64_t>(id));
    // Nothing reaches the new window through the departed one's element.
    EXPECT_FALSE(read<std::string>(departed, "AXTitle"));
    EXPECT_FALSE(read<std::string>(AXElement{AXElement::Kind::window, secondPid, id}, "AXTitle"));
    // The departed window is reported gone before the new one is reported.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].notification, "AXUIElementDestroyed");
    EXPECT_EQ(seen[0].element, departed);
    EXPECT_EQ(seen[1].notification, "AXWindowCreated");
    EXPECT_EQ(seen[1].element, *arrived);
}

// A write the departed window had under way (sent while its window manager was stopped, never looked at
// again) is not the new window's: asked for the same frame, the new window is sent it and gets there.
TEST_F(X11Observers, AWindowThatTakesADestroyedWindowsIdIsWrittenWhateverTheDestroyedOneHadUnderWay) {
    constexpr int32_t firstPid = 4200011, secondPid = 4200012;
    const ServerProbe::Box target{1400, 100, 500, 400};
    const auto write = [&](const AXElement& w, double wait) {
        return desktop->setFrames(
            {{w, Point(static_cast<double>(target.x), static_cast<double>(target.y)),
              Size(static_cast<double>(target.width), static_cast<double>(target.height))}},
            wait);
    };
    auto first = std::make_unique<OwnConnectionWindow>(session->display(), firstPid, "first");
    ASSERT_NE(first->window, None);
    const Window id = first->window;
    const AXElement departed{AXElement::Kind::window, firstPid, id};
    ASSERT_TRUE(spin([&] { return read<std::string>(departed, "AXTitle") == "first"; }));
    const pid_t windowManager = session->windowManagerPid();
    ASSERT_GT(windowManager, 0);
    ASSERT_TRUE(stopWindowManagerOutsideAGrab(windowManager, session->display()));
    write(departed, 0);
    ::kill(windowManager, SIGCONT);
    ASSERT_TRUE(pollUntil([&] { return probe->frame(id) == target; }));

    first->close();
    ASSERT_TRUE(pollUntil([&] { return !probe->clientBox(id); }));
    OwnConnectionWindow second(session->display(), secondPid, "second");
    ASSERT_EQ(second.window, id) << "the server did not reuse the closed client's ids";
    std::optional<AXElement> arrived;
    ASSERT_TRUE(spin([&] {
        AXValue windows;
        if (desktop->copyAttributeValue(desktop->applicationElement(secondPid), "AXWindows", windows) !=
                AXError::success ||
            std::get<std::vector<AXElement>>(windows).empty()) {
            return false;
        }
        arrived = std::get<std::vector<AXElement>>(windows).front();
        return true;
    }));
    ASSERT_NE(probe->frame(id), target);

    const auto confirmed = write(*arrived, 2);
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(*confirmed, std::vector<bool>{true});
    EXPECT_EQ(probe->frame(id), target);
}

TEST_F(X11Observers, NothingIsDeliveredAfterTheDesktopIsGone) {
    auto client = session->launch({.cls = "Editor"});
    std::vector<Seen> seen;
    auto observer = observe(client.process.pid(), seen);
    const AXElement w = windowElement(client);
    ASSERT_EQ(observer->addNotification(w, "AXWindowMoved"), AXError::success);
    ASSERT_EQ(desktop->setAttributeValue(w, "AXPosition", Point(330, 230)), AXError::success);
    desktop.reset();
    spinFor(0.05);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(observer->addNotification(w, "AXWindowResized"), AXError::invalidUIElementObserver);
}

}  // namespace
