// Costs of automatic tiling on the simulated desktop: one convergence pass of a screen with twelve
// windows, when it rebuilds the tiles for all of them and when the screen is already tiled.
#include <benchmark/benchmark.h>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Platform/Environment.hpp"
#include "Platform/ManualMainQueue.hpp"
#include "Platform/Platform.hpp"
#include "Platform/Sim/SimDesktop.hpp"
#include "Services/Persistence/LayoutStorage.hpp"

using namespace quenvale;
using platform::Rect;
using platform::sim::SimDesktop;

namespace {

using Scope = LayoutTransactionOrchestrator::TreeConvergenceScope;

// One 1440 x 900 screen under automatic tiling (tiles) with twelve settled windows of four applications.
struct TilingDesktop {
    TilingDesktop() {
        platform.mainQueue = &queue;
        platform.notifications = &notifications;
        platform.standardDefaults = &defaults;
        platform.environment = &environment;
        desktop.install(platform);
        desktop.setSpaceServiceAvailable(false);
        scope.emplace(platform);

        platform::Screen s;
        s.screenNumber = 1;
        s.localizedName = "Built-in Display";
        s.frame = Rect(0, 0, 1440, 900);
        s.visibleFrame = Rect(0, 0, 1440, 875);
        desktop.addScreen(s, "00000000-0000-0000-0000-000000000001");
        std::vector<int32_t> apps;
        for (int i = 0; i < 4; ++i) {
            apps.push_back(desktop.launch({.bundleIdentifier = "com.example.app" + std::to_string(i),
                                           .name = "App " + std::to_string(i)}));
        }
        for (int i = 0; i < 12; ++i) {
            SimDesktop::WindowSetup setup;
            setup.title = "Window " + std::to_string(i);
            setup.frame = desktop.toAXRect(Rect(20 * i, 10 * i, 700, 500));
            desktop.addWindow(apps[static_cast<size_t>(i) % apps.size()], setup);
            queue.runUntilIdle();
        }
        screen = desktop.screens().front();
        LayoutStorage::setAutoTilingEnabled(true, screen);
        orchestrator = LayoutTransactionOrchestrator::shared();
        orchestrator->resetAutoTiling(screen);
        settle();
    }

    // Runs the frame checks of the last moves and lets every window count as settled.
    void settle() {
        queue.advance(2.5);
        queue.runUntilIdle();
    }

    platform::ManualMainQueue queue;
    platform::NotificationCenter notifications{&queue};
    platform::UserDefaults defaults;
    platform::MapEnvironment environment;
    SimDesktop desktop{queue, notifications};
    platform::Platform platform;
    std::optional<platform::ScopedPlatform> scope;
    std::shared_ptr<LayoutTransactionOrchestrator> orchestrator;
    platform::Screen screen;
};

// The zones are put back to the root zone alone before each pass, so every pass reseeds and moves all
// twelve windows.
void BM_ConvergenceReseedsTwelveWindows(benchmark::State& state) {
    TilingDesktop d;
    const auto root = LayoutEngine::autoTilingRootZone(d.screen);
    for (auto _ : state) {
        state.PauseTiming();
        d.orchestrator->layoutEngine().save({root}, d.screen);
        state.ResumeTiming();
        d.orchestrator->convergeTreeLayout(d.screen, {}, Scope::arrivalsAndDepartures);
        state.PauseTiming();
        d.settle();
        if (d.orchestrator->layoutEngine().zones(d.screen).size() != 12)
            state.SkipWithError("the pass did not reseed");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConvergenceReseedsTwelveWindows)->Unit(benchmark::kMicrosecond);

// Twelve windows in twelve zones: the pass reads, compares and leaves everything alone.
void BM_ConvergenceOfATiledScreenOfTwelveWindows(benchmark::State& state) {
    TilingDesktop d;
    if (d.orchestrator->layoutEngine().zones(d.screen).size() != 12)
        state.SkipWithError("the screen is not tiled");
    for (auto _ : state) {
        d.orchestrator->convergeTreeLayout(d.screen, {}, Scope::arrivalsAndDepartures);
    }
}
BENCHMARK(BM_ConvergenceOfATiledScreenOfTwelveWindows)->Unit(benchmark::kMicrosecond);

}  // namespace
