// The window manager and the frontmost-application observer, unchanged, on a real X11 desktop:
// listing, snapping, focus, minimise and window events, checked against the server through a
// connection of its own.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "Core/Screen/ActiveSpaceResolver.hpp"
#include "Platform/Environment.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/Platform.hpp"
#include "Platform/UserDefaults.hpp"
#include "Platform/WaitingRequests.hpp"
#include "Services/Accessibility/AppObserver.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Support/TempDir.hpp"
#include "X11/InstalledDesktopFixture.hpp"

using namespace quenvale;
using namespace quenvale::platform;
using namespace quenvale::testing::x11;

namespace {

// Visits the main queue from a thread of its own until stopped, every few milliseconds: alternately a request
// someone awaits (counted as waiting for the main thread until it starts) and plain queued work. Counts
// what it posted and what started.
class MainQueueVisitor {
  public:
    MainQueueVisitor(platform::MainQueue& queue, std::shared_ptr<platform::WaitingRequests> waiting)
        : queue_(queue), waiting_(std::move(waiting)), thread_([this] { run(); }) {}
    ~MainQueueVisitor() { stop(); }
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    struct Waits {
        size_t posted = 0, started = 0;
    };
    Waits waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }

  private:
    void run() {
        for (bool request = true; !stopping_; request = !request) {
            auto ticket = request ? platform::WaitingRequests::enter(waiting_) : nullptr;
            {
                std::lock_guard lock(mutex_);
                ++waits_.posted;
            }
            queue_.async([this, ticket] {
                if (ticket) ticket->leave();
                std::lock_guard lock(mutex_);
                ++waits_.started;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    platform::MainQueue& queue_;
    std::shared_ptr<platform::WaitingRequests> waiting_;
    mutable std::mutex mutex_;
    Waits waits_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

class WindowManagerOnX11 : public InstalledDesktopFixture {
  protected:
    void SetUp() override {
        InstalledDesktopFixture::SetUp();
        if (HasFatalFailure()) return;

        resolver = std::make_unique<ActiveSpaceResolver>(*desktop, *desktop);
        WindowManager::Dependencies deps;
        deps.accessibility = desktop.get();
        deps.windowList = desktop.get();
        deps.screens = desktop.get();
        deps.workspace = desktop.get();
        deps.mainQueue = &queue;
        deps.userDefaults = &defaults;
        deps.spaceResolver = resolver.get();
        manager = WindowManager::create(deps);
    }
    void TearDown() override {
        manager.reset();
        resolver.reset();
        InstalledDesktopFixture::TearDown();
    }

    platform::Screen screen(size_t index) { return desktop->screens().at(index); }
    // A screen rectangle in the server's root coordinates (the primary monitor is the root's corner).
    static ServerProbe::Box rootBox(const Rect& r) {
        return {static_cast<long>(r.minX()), static_cast<long>(kLeftHeight - r.maxY()),
                static_cast<long>(r.width()), static_cast<long>(r.height())};
    }

    std::unique_ptr<ActiveSpaceResolver> resolver;
    std::shared_ptr<WindowManager> manager;
};

TEST_F(WindowManagerOnX11, ListsTheWindowsOfEachScreenFrontToBack) {
    auto a = session->launch({.cls = "Alpha", .size = "500x400"});
    auto b = session->launch({.cls = "Beta", .size = "500x400"});
    auto c = session->launch({.cls = "Gamma", .size = "500x400"});
    const auto instant = WindowManager::SnapAnimationStyle::instant;
    ASSERT_TRUE(manager->snapWindow(windowElement(a), Rect(0, 0, 600, 500), instant));
    ASSERT_TRUE(manager->snapWindow(windowElement(b), Rect(300, 200, 600, 500), instant));
    ASSERT_TRUE(manager->snapWindow(windowElement(c), Rect(1500, 100, 600, 500), instant));
    for (const TestClient* client : {&a, &b, &c}) {
        probe->activate(client->windows[0]);
        ASSERT_TRUE(pollUntil([&] { return probe->activeWindow() == client->windows[0]; }));
    }
    const auto left = manager->visibleWindows(screen(0));
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].windowElement, windowElement(b));
    EXPECT_EQ(left[1].windowElement, windowElement(a));
    EXPECT_EQ(rootBox(left[0].rect), probe->frame(b.windows[0]));
    const auto right = manager->visibleWindows(screen(1));
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].windowElement, windowElement(c));
    EXPECT_EQ(manager->stableWindowID(windowElement(c)),
              WindowID::cgWindowID(static_cast<uint32_t>(c.windows[0])));
}

TEST_F(WindowManagerOnX11, InstantSnapsLandOnBothScreensAsTheServerSeesThem) {
    auto client = session->launch({.cls = "Editor", .size = "500x400"});
    const AXElement w = windowElement(client);
    const std::vector<Rect> targets = {
        Rect(0, 0, 640, 1024),       // left half of LEFT
        Rect(640, 512, 640, 512),    // top-right quarter of LEFT
        Rect(1280, -56, 960, 1080),  // left half of the taller RIGHT, reaching below the primary's bottom
        Rect(2240, 484, 960, 540),   // top-right quarter of RIGHT
    };
    for (const Rect& t : targets) {
        // Each snap an action of its own, whose waits end by its own deadline: a busy window manager may
        // answer later, and the window is looked at again then.
        ASSERT_TRUE(manager->snapWindow(w, t, WindowManager::SnapAnimationStyle::instant));
        EXPECT_TRUE(spin([&] { return probe->frame(client.windows[0]) == rootBox(t); }));
        EXPECT_TRUE(spin([&] { return manager->currentFrame(w) == t; }));
    }
}

TEST_F(WindowManagerOnX11, AnimatedSnapsPassThroughFramesAndArrive) {
    auto client = session->launch({.cls = "Editor", .size = "500x400"});
    const AXElement w = windowElement(client);
    ASSERT_TRUE(manager->snapWindow(w, Rect(0, 0, 640, 512), WindowManager::SnapAnimationStyle::instant));
    const Rect target(1280, 484, 960, 540);
    ASSERT_TRUE(manager->snapWindow(w, target, WindowManager::SnapAnimationStyle::premium));
    std::vector<ServerProbe::Box> seen;
    ASSERT_TRUE(spin([&] {
        auto f = probe->frame(client.windows[0]);
        if (f && (seen.empty() || seen.back() != *f)) seen.push_back(*f);
        return f == rootBox(target);
    }));
    EXPECT_GT(seen.size(), 2u);  // steps in between, not one jump
    spinFor(0.2);                // the final checks find it settled
    EXPECT_EQ(probe->frame(client.windows[0]), rootBox(target));
}

TEST_F(WindowManagerOnX11, ASnapThatATerminalRoundsToItsCharacterCellsRaisesNoIncident) {
    // A terminal's hints: 7 by 13 cells over a 4 by 4 base.
    auto client =
        session->launch({.cls = "Terminal", .size = "500x400", .extra = {"--inc", "7x13", "--base", "4x4"}});
    const AXElement w = windowElement(client);
    const Rect target(0, 0, 640, 512);  // on no cell boundary
    ASSERT_TRUE(manager->snapWindow(w, target, WindowManager::SnapAnimationStyle::premium));
    spinFor(0.6);  // the animation and every final check
    const auto frame = probe->frame(client.windows[0]);
    ASSERT_TRUE(frame.has_value());
    const auto inner = probe->clientBox(client.windows[0]);
    ASSERT_TRUE(inner.has_value());
    // Top-left in place, smaller by less than one cell, on the cell grid.
    EXPECT_EQ(frame->x, 0);
    EXPECT_EQ(frame->y, kLeftHeight - 512);
    EXPECT_GT(frame->width, 640 - 7);
    EXPECT_LE(frame->width, 640);
    EXPECT_GT(frame->height, 512 - 13);
    EXPECT_LE(frame->height, 512);
    EXPECT_EQ((inner->width - 4) % 7, 0);
    EXPECT_EQ((inner->height - 4) % 13, 0);
    EXPECT_FALSE(SessionFileLogger::shared()->latestIncidentSnapshot().has_value());
    EXPECT_EQ(SessionFileLogger::shared()
                  ->recentLogTail(SessionFileLogger::recentLineCapacity)
                  .find("frame verification mismatch"),
              std::string::npos);
}

// A stopped window manager answers no frame request: the main thread goes on meanwhile, giving way to
// requests and running queued work, and the windows land once the window manager runs again.
TEST_F(WindowManagerOnX11, TheMainQueueGoesOnWhileTheWindowManagerIsStoppedAndTheSnapsLandAfter) {
    auto client = session->launch({.cls = "Editor", .size = "500x400", .at = "1400,100", .count = 3});
    const auto waiting = std::make_shared<platform::WaitingRequests>();
    requestWaiting = [waiting] { return waiting->any(); };
    std::vector<Rect> targets;
    for (int i = 0; i < 3; ++i) targets.emplace_back(1300 + i * 620, 300, 600, 600);
    int missed = 0;
    StoppedWindowManager stopped(session->windowManagerPid(), session->display());
    MainQueueVisitor visitor(queue, waiting);
    // A user's actions: two windows snapped at once, then one animated.
    queue.async([&] {
        for (size_t i = 0; i < 2; ++i)
            EXPECT_TRUE(manager->snapWindow(windowElement(client, i), targets[i],
                                            WindowManager::SnapAnimationStyle::instant));
    });
    queue.async([&] {
        EXPECT_TRUE(manager->snapWindow(windowElement(client, 2), targets[2],
                                        WindowManager::SnapAnimationStyle::premium, [&] { ++missed; }));
    });
    spinFor(1.0);
    visitor.stop();
    spinFor(0.1);  // what was posted last
    const auto waits = visitor.waits();
    EXPECT_EQ(waits.started, waits.posted);
    EXPECT_GT(waits.started, 20u);

    stopped.resume();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(spin([&] { return probe->frame(client.windows[i]) == rootBox(targets[i]); }))
            << "window " << i;
    }
}

// A window whose application puts it back after every move keeps no frame it is given: the main thread
// goes on meanwhile, the window stays where its application holds it, and the animated snap's final checks
// take that for the application's doing, not for a window manager that has not answered.
TEST_F(WindowManagerOnX11, TheMainQueueGoesOnBesideAWindowThatPutsItselfBack) {
    auto client =
        session->launch({.cls = "Stubborn", .size = "500x400", .at = "1500,200", .extra = {"--hold-place"}});
    const AXElement w = windowElement(client);
    const auto home = probe->frame(client.windows[0]);
    ASSERT_TRUE(home.has_value());
    const auto waiting = std::make_shared<platform::WaitingRequests>();
    requestWaiting = [waiting] { return waiting->any(); };
    MainQueueVisitor visitor(queue, waiting);
    queue.async([&] {
        EXPECT_TRUE(
            manager->snapWindow(w, Rect(1300, 100, 700, 700), WindowManager::SnapAnimationStyle::instant));
    });
    queue.async([&] {
        EXPECT_TRUE(
            manager->snapWindow(w, Rect(2000, 200, 600, 500), WindowManager::SnapAnimationStyle::premium));
    });
    spinFor(1.0);
    visitor.stop();
    spinFor(0.1);
    const auto waits = visitor.waits();
    EXPECT_EQ(waits.started, waits.posted);
    EXPECT_GT(waits.started, 20u);

    spinFor(2.5);  // past every check of the window
    EXPECT_EQ(probe->frame(client.windows[0]), home);
    const auto incident = SessionFileLogger::shared()->latestIncidentSnapshot();
    EXPECT_FALSE(incident && incident->summary == "Window frame did not settle on target");
}

// A focus asks a stopped window manager once: the activation it has not answered is not asked again by the
// focus's later steps, and waited for no longer; the window takes the focus once the window manager runs.
TEST_F(WindowManagerOnX11, AFocusAsksAStoppedWindowManagerOnceAndTheWindowTakesItAfter) {
    auto a = session->launch({.cls = "Alpha"});
    auto b = session->launch({.cls = "Beta"});
    probe->activate(a.windows[0]);
    ASSERT_TRUE(spin([&] { return probe->activeWindow() == a.windows[0]; }));
    RootWatcher watcher(session->display());
    {
        StoppedWindowManager stopped(session->windowManagerPid(), session->display());
        watcher.clear();
        // B had the focus before, so its application still names it: only the window manager's answer counts.
        EXPECT_EQ(manager->focus(windowElement(b)), WindowManager::FocusOutcome::notAnswered);
        EXPECT_EQ(watcher.messages("_NET_ACTIVE_WINDOW"), 1u);
    }
    EXPECT_TRUE(spin([&] { return probe->activeWindow() == b.windows[0]; }));
    EXPECT_TRUE(manager->focusWindow(windowElement(a)));
    EXPECT_EQ(probe->activeWindow(), a.windows[0]);
}

TEST_F(WindowManagerOnX11, FocusesMinimisesAndRestores) {
    auto a = session->launch({.cls = "Alpha"});
    auto b = session->launch({.cls = "Beta"});
    EXPECT_TRUE(manager->focusWindow(windowElement(a)));
    EXPECT_EQ(probe->activeWindow(), a.windows[0]);
    EXPECT_EQ(manager->getFrontmostWindow(), windowElement(a));

    EXPECT_TRUE(manager->setWindowMinimized(windowElement(a), true));
    EXPECT_TRUE(probe->hasState(a.windows[0], "_NET_WM_STATE_HIDDEN"));
    const auto minimized = manager->minimizedStandardWindows();
    ASSERT_EQ(minimized.size(), 1u);
    EXPECT_EQ(minimized[0].windowElement, windowElement(a));

    EXPECT_TRUE(manager->setWindowMinimized(windowElement(a), false));
    EXPECT_FALSE(probe->hasState(a.windows[0], "_NET_WM_STATE_HIDDEN"));
    EXPECT_TRUE(manager->minimizedStandardWindows().empty());
}

TEST_F(WindowManagerOnX11, TheObserverReportsANewWindowAndAClosedOne) {
    auto client = session->launch({.cls = "Editor", .count = 2});
    probe->activate(client.windows[0]);
    // While the focus moves the window manager may pass through "no active window" after the probe saw
    // the new one: wait until the desktop itself has seen the client in front, as the observer asks it.
    ASSERT_TRUE(spin([&] {
        const auto front = desktop->frontmostApplication();
        return probe->activeWindow() == client.windows[0] && front &&
               front->processIdentifier == client.process.pid();
    }));
    std::vector<ObservedWindowLifecycleEvent> events;
    int activated = 0;
    AppObserver::Callbacks callbacks;
    callbacks.onObservedWindowMoved = [] {};
    callbacks.onFocusedWindowChanged = [] {};
    callbacks.onObservedWindowsChanged = [&](const ObservedWindowLifecycleEvent& e) { events.push_back(e); };
    callbacks.onActiveSpaceChanged = [] {};
    callbacks.onApplicationActivated = [&] { ++activated; };
    auto observer = AppObserver::create(callbacks, {desktop.get(), desktop.get(), &queue, manager});
    EXPECT_EQ(activated, 1);  // the frontmost application is observed at once

    const unsigned long later = probe->openWindow(client.process.pid());
    ASSERT_TRUE(spin([&] { return !events.empty(); }));
    ASSERT_NE(events[0].asAppeared(), nullptr);
    EXPECT_EQ(events[0].asAppeared()->element,
              (AXElement{AXElement::Kind::window, client.process.pid(), later}));

    const auto button = read<AXElement>(windowElement(client, 1), "AXCloseButton");
    ASSERT_TRUE(button);
    ASSERT_EQ(desktop->performAction(*button, "AXPress"), AXError::success);
    ASSERT_TRUE(spin([&] { return events.size() >= 2; }));
    ASSERT_NE(events[1].asDisappeared(), nullptr);
    EXPECT_EQ(events[1].asDisappeared()->windowID,
              WindowID::cgWindowID(static_cast<uint32_t>(client.windows[1])));
}

}  // namespace
