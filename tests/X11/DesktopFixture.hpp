// A fresh X desktop per test with the backend opened on it and a real main loop to deliver its events.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/NotificationCenter.hpp"
#include "Platform/RunLoopMainQueue.hpp"
#include "Platform/X11/X11Desktop.hpp"
#include "X11/Support/RootWatcher.hpp"
#include "X11/Support/XvfbSession.hpp"

namespace quenvale::testing::x11 {

class DesktopFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        session = XvfbSession::start(sessionOptions);
        probe = std::make_unique<ServerProbe>(session->display());
        platform::x11::X11Desktop::Options options;
        options.displayName = session->display();
        options.onWarning = [this](const std::string& line) { warnings.push_back(line); };
        options.requestWaiting = [this] { return requestWaiting && requestWaiting(); };
        // These tests read right after a window appears; the gap between reads of the list is shown alone.
        options.clientListReadGap = 0;
        beforeOpening(options);
        desktop = platform::x11::X11Desktop::open(queue, &queue, appNotifications, options);
        ASSERT_NE(desktop, nullptr);
    }
    // What a test sets up on the session before the backend first looks at it, and the options it opens with.
    virtual void beforeOpening(platform::x11::X11Desktop::Options&) {}

    void TearDown() override {
        desktop.reset();
        probe.reset();
        session.reset();
    }

    // Runs the main loop until `done` holds or the timeout passes; whether it held.
    bool spin(const std::function<bool()>& done, double timeoutSeconds = 5) {
        const auto start = std::chrono::steady_clock::now();
        bool held = false;
        std::function<void()> check = [&] {
            if (done()) {
                held = true;
                queue.stop();
            } else if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
                       timeoutSeconds) {
                queue.stop();
            } else {
                queue.asyncAfter(0.002, check);
            }
        };
        queue.async(check);
        queue.run();
        return held;
    }
    // Lets the main loop run for a while (to show that something does not happen).
    void spinFor(double seconds) {
        spin([] { return false; }, seconds);
    }

    // The window's element as the desktop names it: a window whose id a closed client's window had
    // before carries a later generation in its token.
    platform::AXElement windowElement(const TestClient& client, size_t index = 0) {
        const uint64_t id = client.windows.at(index);
        for (uint64_t generation = 0; generation < 16; ++generation) {
            const platform::AXElement element{
                platform::AXElement::Kind::window, client.process.pid(),
                id | (generation << platform::x11::X11Desktop::generationShift)};
            platform::AXValue role;
            if (desktop->copyAttributeValue(element, "AXRole", role) == platform::AXError::success)
                return element;
        }
        return {platform::AXElement::Kind::window, client.process.pid(), id};
    }
    template <typename T>
    std::optional<T> read(const platform::AXElement& element, const char* attribute) {
        platform::AXValue value;
        if (desktop->copyAttributeValue(element, attribute, value) != platform::AXError::success)
            return std::nullopt;
        if (auto* v = std::get_if<T>(&value)) return *v;
        return std::nullopt;
    }
    // The frame the backend reports, in root coordinates (the primary monitor sits at the root's corner).
    std::optional<ServerProbe::Box> axFrame(const platform::AXElement& element) {
        auto p = read<platform::Point>(element, "AXPosition");
        auto s = read<platform::Size>(element, "AXSize");
        if (!p || !s) return std::nullopt;
        return ServerProbe::Box{static_cast<long>(p->x), static_cast<long>(p->y), static_cast<long>(s->width),
                                static_cast<long>(s->height)};
    }

    XvfbSession::Options sessionOptions{};  // set before SetUp runs
    std::unique_ptr<XvfbSession> session;
    std::unique_ptr<ServerProbe> probe;
    platform::RunLoopMainQueue queue;
    platform::NotificationCenter appNotifications{&queue};
    std::unique_ptr<platform::x11::X11Desktop> desktop;
    std::vector<std::string> warnings;     // what the desktop reported for the log
    std::function<bool()> requestWaiting;  // whether a request waits for the main thread; none when empty
};

// The window manager stopped (as a busy or hung one answers nothing) until resumed or gone.
struct StoppedWindowManager {
    StoppedWindowManager(pid_t pid, const std::string& display) : pid(pid) {
        EXPECT_TRUE(stopWindowManagerOutsideAGrab(pid, display))
            << "the window manager kept the server grabbed";
    }
    ~StoppedWindowManager() { resume(); }
    StoppedWindowManager(const StoppedWindowManager&) = delete;
    StoppedWindowManager& operator=(const StoppedWindowManager&) = delete;
    void resume() const { ::kill(pid, SIGCONT); }
    pid_t pid;
};

inline std::ostream& operator<<(std::ostream& out, const ServerProbe::Box& b) {
    return out << b.x << "," << b.y << " " << b.width << "x" << b.height;
}

}  // namespace quenvale::testing::x11
