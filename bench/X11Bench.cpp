// The X11 backend under Xvfb and openbox: from a snap request to the frame the server shows, and
// listing the visible windows with 50 client windows.
#include <benchmark/benchmark.h>

#include <memory>

#include "Core/Screen/ActiveSpaceResolver.hpp"
#include "Platform/Environment.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/Platform.hpp"
#include "Platform/RunLoopMainQueue.hpp"
#include "Platform/UserDefaults.hpp"
#include "Platform/X11/X11Desktop.hpp"
#include "Services/Accessibility/WindowManager.hpp"
#include "Support/TempDir.hpp"
#include "X11/Support/XvfbSession.hpp"

using namespace quenvale;
using namespace quenvale::platform;
using namespace quenvale::testing::x11;

namespace {

// A desktop with the backend, installed as the current platform, and the window manager on it.
struct Desktop {
    std::unique_ptr<XvfbSession> session = XvfbSession::start();
    std::unique_ptr<ServerProbe> probe = std::make_unique<ServerProbe>(session->display());
    RunLoopMainQueue queue;
    NotificationCenter notifications{&queue};
    quenvale::testing::TempDir home;
    MapEnvironment environment{{{"HOME", home.path()},
                                {"XDG_DATA_HOME", home.file("data")},
                                {"XDG_CONFIG_HOME", home.file("config")}}};
    UserDefaults defaults;
    std::unique_ptr<x11::X11Desktop> desktop = open();
    Platform platform = makePlatform();
    ScopedPlatform installed{platform};
    ActiveSpaceResolver resolver{*desktop, *desktop};
    std::shared_ptr<WindowManager> manager = makeManager();
    std::vector<TestClient> clients;

    ~Desktop() {
        manager.reset();
        platform.services->clear();
    }
    std::unique_ptr<x11::X11Desktop> open() {
        x11::X11Desktop::Options options;
        options.displayName = session->display();
        // These benchmarks act on a window right after it appears, without turning the main loop.
        options.clientListReadGap = 0;
        return x11::X11Desktop::open(queue, &queue, notifications, options);
    }
    Platform makePlatform() {
        Platform p;
        p.mainQueue = &queue;
        p.notifications = &notifications;
        p.environment = &environment;
        p.files = std::make_shared<FileSystem>();
        p.standardDefaults = &defaults;
        desktop->install(p);
        return p;
    }
    std::shared_ptr<WindowManager> makeManager() {
        WindowManager::Dependencies deps;
        deps.accessibility = desktop.get();
        deps.windowList = desktop.get();
        deps.screens = desktop.get();
        deps.workspace = desktop.get();
        deps.mainQueue = &queue;
        deps.userDefaults = &defaults;
        deps.spaceResolver = &resolver;
        return WindowManager::create(deps);
    }
    // 50 client windows in 5 processes.
    void populate() {
        for (int p = 0; p < 5; ++p) {
            clients.push_back(
                session->launch({.cls = "App" + std::to_string(p), .size = "300x200", .count = 10}));
        }
    }
};

ServerProbe::Box rootBox(const Rect& r) {
    return {static_cast<long>(r.minX()), static_cast<long>(kLeftHeight - r.maxY()),
            static_cast<long>(r.width()), static_cast<long>(r.height())};
}

// An instant snap through the window manager (writes, read-backs) until the server shows the frame.
void BM_SnapToVerifiedFrame(benchmark::State& state) {
    Desktop d;
    d.clients.push_back(d.session->launch({.cls = "Editor", .size = "500x400"}));
    const auto& client = d.clients.back();
    const AXElement w{AXElement::Kind::window, client.process.pid(), client.windows[0]};
    const Rect targets[] = {Rect(0, 0, 640, 1024), Rect(2240, 484, 960, 540)};
    size_t i = 0;
    for (auto _ : state) {
        const Rect& t = targets[i++ % 2];
        d.manager->snapWindow(w, t, WindowManager::SnapAnimationStyle::instant);
        if (d.probe->frame(client.windows[0]) != rootBox(t))
            state.SkipWithError("the frame did not reach the target");
    }
}
BENCHMARK(BM_SnapToVerifiedFrame)->Unit(benchmark::kMillisecond);

// The window server's list: the backend's stacking order, answered from its caches.
void BM_WindowList50(benchmark::State& state) {
    Desktop d;
    d.populate();
    for (auto _ : state) {
        auto list = d.desktop->onScreenWindows(true);
        if (!list || list->size() != 50) state.SkipWithError("not 50 windows");
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_WindowList50)->Unit(benchmark::kMicrosecond);

// The same from a cold start: a new connection that reads every window from the server.
void BM_WindowList50Cold(benchmark::State& state) {
    Desktop d;
    d.populate();
    for (auto _ : state) {
        auto fresh = d.open();
        auto list = fresh->onScreenWindows(true);
        if (!list || list->size() != 50) state.SkipWithError("not 50 windows");
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_WindowList50Cold)->Unit(benchmark::kMillisecond);

// The window manager's listing of a screen: every window's attributes matched to the list.
void BM_VisibleWindows50(benchmark::State& state) {
    Desktop d;
    d.populate();
    const Screen left = d.desktop->screens().at(0);
    for (auto _ : state) {
        auto windows = d.manager->visibleWindows(left);
        if (windows.size() != 50) state.SkipWithError("not 50 windows");
        benchmark::DoNotOptimize(windows);
    }
}
BENCHMARK(BM_VisibleWindows50)->Unit(benchmark::kMicrosecond);

}  // namespace
