// Costs of the window manager on the simulated desktop: listing a screen's visible windows and an instant
// snap with its read-back checks.
#include <benchmark/benchmark.h>

#include "Core/Screen/ActiveSpaceResolver.hpp"
#include "Platform/ManualMainQueue.hpp"
#include "Platform/Platform.hpp"
#include "Platform/Sim/SimDesktop.hpp"
#include "Services/Accessibility/WindowManager.hpp"

using namespace quenvale;
using platform::Rect;
using platform::sim::SimDesktop;

namespace {

// One screen and `windowCount` standard windows spread over ten applications.
struct Desktop {
    // The platform's pointers are filled and the simulated desktop installs itself before the
    // scope opens on it. The window manager is asked for last, when the screen, applications and
    // windows exist.
    explicit Desktop(int windowCount) {
        platform.mainQueue = &queue;
        platform.notifications = &notifications;
        platform.standardDefaults = &defaults;
        desktop.install(platform);
        scope.emplace(platform);

        platform::Screen screen;
        screen.screenNumber = 1;
        screen.localizedName = "Built-in Display";
        screen.frame = Rect(0, 0, 3840, 2160);
        // The usable area is 25 shorter than the screen (2160 - 2135), and the snap targets below
        // use that height.
        screen.visibleFrame = Rect(0, 0, 3840, 2135);
        desktop.addScreen(screen, "00000000-0000-0000-0000-000000000001");
        std::vector<int32_t> apps;
        for (int i = 0; i < 10; ++i) {
            apps.push_back(desktop.launch({.bundleIdentifier = "com.example.app" + std::to_string(i),
                                           .name = "App " + std::to_string(i)}));
        }
        for (int i = 0; i < windowCount; ++i) {
            SimDesktop::WindowSetup setup;
            setup.title = "Window " + std::to_string(i);
            // Positions repeat only after 200 windows, so 100 windows all differ. Window 57 starts
            // at x 140 and y 170. The furthest edges, 1880 and 1090, stay inside the visible
            // frame.
            setup.frame = desktop.toAXRect(Rect(20 * (i % 50), 10 * (i % 40), 900, 700));
            windows.push_back(desktop.addWindow(apps[static_cast<size_t>(i) % apps.size()], setup));
        }
        queue.runUntilIdle();
        manager = WindowManager::shared();
    }

    // Declared first because the notification center and the desktop are built on it; members are
    // destroyed in reverse, so it also goes last.
    platform::ManualMainQueue queue;
    platform::NotificationCenter notifications{&queue};
    platform::UserDefaults defaults;
    SimDesktop desktop{queue, notifications};
    platform::Platform platform;
    // Optional because it can only be opened in the constructor's body, once the platform is
    // filled in.
    std::optional<platform::ScopedPlatform> scope;
    std::vector<platform::sim::WindowId> windows;
    std::shared_ptr<WindowManager> manager;
};

void BM_VisibleWindowsOf100(benchmark::State& state) {
    Desktop d(100);
    const auto screen = d.desktop.screens().front();
    for (auto _ : state) {
        auto list = d.manager->visibleWindows(screen);
        benchmark::DoNotOptimize(list);
        if (list.size() != 100) state.SkipWithError("not every window was listed");
    }
}
BENCHMARK(BM_VisibleWindowsOf100)->Unit(benchmark::kMicrosecond);

void BM_InstantSnap(benchmark::State& state) {
    Desktop d(1);
    const auto element = d.desktop.element(d.windows.front());
    const Rect targets[] = {Rect(0, 0, 1920, 2135), Rect(1920, 0, 1920, 2135)};
    size_t i = 0;
    for (auto _ : state) {
        // The targets alternate between the left and right halves, so no snap asks for the frame
        // requested just before.
        if (!d.manager->snapWindow(element, targets[i++ % 2], WindowManager::SnapAnimationStyle::instant))
            state.SkipWithError("the snap failed");
        // Draining inside the loop counts the queued work in the measured time and keeps it from
        // piling up between snaps.
        d.queue.runUntilIdle();
    }
}
// A fixed count: the simulated desktop keeps every write it receives.
BENCHMARK(BM_InstantSnap)->Unit(benchmark::kMicrosecond)->Iterations(200000);

}  // namespace
