// Costs of layout transactions on the simulated desktop: planning a split, a swap and a merge, and
// committing an instant transaction that moves ten windows.
#include <benchmark/benchmark.h>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Platform/Environment.hpp"
#include "Platform/ManualMainQueue.hpp"
#include "Platform/Platform.hpp"
#include "Platform/Sim/SimDesktop.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

using namespace quenvale;
using platform::Rect;
using platform::sim::SimDesktop;

namespace {

using Zone = LayoutEngine::Zone;

// Two rows of five zones on a 1440 x 900 screen, shifted by `offset` so two layouts differ.
std::vector<Zone> tenZones(double offset, const std::string& prefix) {
    // Filled row by row, so index 8 is row 1, column 3. Columns repeat every 286 and rows every
    // 435, which leaves gaps of 5. With offset 0 the last zone spans 1149 to 1430 and 440 to 870,
    // inside the 1440 x 875 visible frame, and the shift of 2 used below still fits.
    std::vector<Zone> zones;
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 5; ++column) {
            zones.push_back({prefix + std::to_string(row) + "-" + std::to_string(column), "",
                             Rect(5 + column * 286 + offset, 5 + row * 435, 281, 430)});
        }
    }
    return zones;
}

// One screen, ten windows of five applications, each assigned to one of ten zones.
struct Desktop {
    // The order matters: the platform gets its services first, then scope installs it, and only
    // after that is the shared orchestrator fetched. The zones are saved before any window is
    // placed, so the placement records name zones that the layout already has.
    Desktop() {
        platform.mainQueue = &queue;
        platform.notifications = &notifications;
        platform.standardDefaults = &defaults;
        platform.environment = &environment;
        desktop.install(platform);
        desktop.setSpaceServiceAvailable(false);
        scope.emplace(platform);

        platform::Screen screen;
        screen.screenNumber = 1;
        screen.localizedName = "Built-in Display";
        screen.frame = Rect(0, 0, 1440, 900);
        screen.visibleFrame = Rect(0, 0, 1440, 875);
        desktop.addScreen(screen, "00000000-0000-0000-0000-000000000001");
        std::vector<int32_t> apps;
        for (int i = 0; i < 5; ++i) {
            apps.push_back(desktop.launch({.bundleIdentifier = "com.example.app" + std::to_string(i),
                                           .name = "App " + std::to_string(i)}));
        }
        orchestrator = LayoutTransactionOrchestrator::shared();
        // The local variable hides the member, hence this->. The member takes the screen as the
        // desktop reports it, not the description that was passed in.
        this->screen = desktop.screens().front();
        screenID = orchestrator->screenID(this->screen);
        zones = tenZones(0, "z");
        orchestrator->layoutEngine().save(zones, this->screen);
        // Windows are dealt to the applications in turn, so application 0 owns windows 0 and 5.
        // Window i starts with the frame of zone i and is recorded there, which lets the
        // benchmarks use one index for ids and zones.
        for (int i = 0; i < 10; ++i) {
            SimDesktop::WindowSetup setup;
            setup.frame = desktop.toAXRect(zones[static_cast<size_t>(i)].rect);
            const auto w = desktop.addWindow(apps[static_cast<size_t>(i) % apps.size()], setup);
            // Runs the work queued by the new window before its id is resolved and the next window
            // appears.
            queue.runUntilIdle();
            ids.push_back(WindowID::resolve(desktop.element(w)));
            orchestrator->placements().place({ids.back(), screenID, zones[static_cast<size_t>(i)].id},
                                             WindowPlacementRecord::Placer::program);
        }
        assignments = orchestrator->placements().assignments(screenID);
    }

    // The queue comes before the notification center and the desktop, which are built from it.
    // Members are destroyed in reverse, so the orchestrator's pointer is released before scope
    // goes, and scope goes before the platform it was given.
    platform::ManualMainQueue queue;
    platform::NotificationCenter notifications{&queue};
    platform::UserDefaults defaults;
    platform::MapEnvironment environment;
    SimDesktop desktop{queue, notifications};
    platform::Platform platform;
    std::optional<platform::ScopedPlatform> scope;
    std::shared_ptr<LayoutTransactionOrchestrator> orchestrator;
    platform::Screen screen;
    ScreenID screenID;
    std::vector<Zone> zones;
    std::vector<WindowID> ids;
    std::vector<WindowAssignment> assignments;
};

// Prepares the same intent against the same zones and assignments each time and drops the result,
// without executing it. The intent is made before the Desktop exists, so it can name zones by id
// but cannot use window ids taken from d.
void plan(benchmark::State& state, const LayoutMutationIntent& intent) {
    Desktop d;
    for (auto _ : state) {
        auto result = d.orchestrator->coordinator().prepareTransaction(intent, d.screenID, d.screen, d.zones,
                                                                       d.assignments, {});
        benchmark::DoNotOptimize(result);
    }
}

// Halved top and bottom: side by side the halves would be too narrow for a window and the split refused.
void BM_PlanSplit(benchmark::State& state) {
    // The zone is 281 x 430, so halves one above the other keep the width of 281, while halves
    // side by side would be about 140 wide.
    plan(state, LayoutMutationIntent::split("z0-2", LayoutTransactionSplitDirection::horizontal,
                                            WindowID::cgWindowID(1)));
}
BENCHMARK(BM_PlanSplit);

void BM_PlanSwap(benchmark::State& state) {
    Desktop d;
    // Needs ids from a live Desktop, so this benchmark builds its own instead of calling plan.
    // Window 1 sits in z0-1 and window 8 in z1-3, so the swap crosses both rows and columns.
    const auto intent = LayoutMutationIntent::swap(d.ids[1], d.ids[8]);
    for (auto _ : state) {
        auto result = d.orchestrator->coordinator().prepareTransaction(intent, d.screenID, d.screen, d.zones,
                                                                       d.assignments, {});
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_PlanSwap);

void BM_PlanMerge(benchmark::State& state) {
    // Neighbours in the top row: together they span 291 to 858.
    plan(state, LayoutMutationIntent::merge("z0-1", "z0-2"));
}
BENCHMARK(BM_PlanMerge);

// Each iteration moves all ten windows into the other of two layouts, without animation.
void BM_CommitInstantTenWindows(benchmark::State& state) {
    Desktop d;
    // The two layouts differ in zone ids and by 2 in x, so each commit has to move the windows
    // again. The desktop starts with the "z" zones at offset 0, so layout "a" comes first;
    // starting with "b" would find the windows already at their frames.
    const std::vector<std::vector<Zone>> layouts{tenZones(2, "a"), tenZones(0, "b")};
    size_t next = 0;
    for (auto _ : state) {
        d.orchestrator->executeTransaction(LayoutMutationIntent::replaceZones(layouts[next]), d.screenID,
                                           d.screen);
        next = 1 - next;
    }
    // Counts ten windows per iteration, so the reported rate is in windows, not transactions.
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_CommitInstantTenWindows);

}  // namespace
