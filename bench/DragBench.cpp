// Cost of one throttled HUD refresh during a drag in cut mode over a screen of twelve zones, six of them
// holding windows whose frames the refresh reads for the split preview.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Core/State/StateManager.hpp"
#include "Features/Drag/DragLayoutChooserPanel.hpp"
#include "Features/Drag/DragMonitor.hpp"
#include "Features/Rules/BlacklistManager.hpp"
#include "Features/Shortcuts/ShortcutManager.hpp"
#include "Platform/Environment.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/ManualMainQueue.hpp"
#include "Platform/Platform.hpp"
#include "Platform/Sim/SimDesktop.hpp"
#include "Services/Persistence/PresetStore.hpp"

using namespace quenvale;
using platform::Rect;
using platform::sim::SimDesktop;

namespace {

// One 1440 x 900 screen cut into a 4 x 3 grid of zones, with a drag in cut mode already running.
struct DragDesktop {
    DragDesktop() {
        const auto home = std::filesystem::temp_directory_path() / "quenvale-drag-bench";
        std::filesystem::create_directories(home);
        environment.set("HOME", home.string());
        environment.set("XDG_DATA_HOME", (home / "data").string());
        environment.set("XDG_CONFIG_HOME", (home / "config").string());
        platform.mainQueue = &queue;
        platform.notifications = &notifications;
        platform.standardDefaults = &defaults;
        platform.environment = &environment;
        platform.files = std::make_shared<platform::FileSystem>();
        desktop.install(platform);
        desktop.setSpaceServiceAvailable(false);
        scope.emplace(platform);

        platform::Screen s;
        s.screenNumber = 1;
        s.localizedName = "Built-in Display";
        s.frame = Rect(0, 0, 1440, 900);
        s.visibleFrame = Rect(0, 0, 1440, 875);
        desktop.addScreen(s, "00000000-0000-0000-0000-000000000001");
        screen = desktop.screens().front();

        std::vector<LayoutEngine::Zone> zones;
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 4; ++column) {
                zones.push_back({"z" + std::to_string(row) + std::to_string(column), "Zone",
                                 Rect(5 + column * 357.5, 5 + row * 288.3, 352, 283)});
            }
        }
        auto orchestrator = LayoutTransactionOrchestrator::shared();
        orchestrator->layoutEngine().save(zones, screen);

        const int32_t app = desktop.launch({.bundleIdentifier = "com.example.editor", .name = "Editor"});
        for (size_t i = 0; i < 7; ++i) {
            SimDesktop::WindowSetup setup;
            setup.title = "Window " + std::to_string(i);
            setup.frame = desktop.toAXRect(Rect(40 + 30.0 * static_cast<double>(i), 40, 300, 240));
            windows.push_back(desktop.addWindow(app, setup));
            queue.runUntilIdle();
        }
        // Six residents in the first six zones; the seventh window is the dragged one.
        for (size_t i = 0; i < 6; ++i) {
            orchestrator->snapWindow(desktop.element(windows[i]), zones[i], screen,
                                     WindowManager::SnapAnimationStyle::instant);
        }
        desktop.focus(windows.back());
        queue.runUntilIdle();

        shortcutDefaults = std::make_unique<platform::UserDefaults>("shortcuts");
        stateManager = StateManager::create();
        DragMonitor::Dependencies d;
        d.chooserPanel = std::make_shared<DragLayoutChooserPanel>();
        d.presetStore = std::make_shared<PresetStore>((home / "presets.json").string());
        monitor =
            DragMonitor::create(stateManager, std::make_shared<BlacklistManager>(nullptr, nullptr, "bench"),
                                std::make_shared<ShortcutManager>(*shortcutDefaults), d);
        monitor->start();

        // Pressed on the seventh window, which the window manager then carries with the pointer.
        last = desktop.screenFrame(windows.back()).center();
        inject(platform::EventType::leftMouseDown, last);
        inject(platform::EventType::flagsChanged, last);
        dragTo({last.x + 10, last.y});
        queue.advance(0.1);
    }

    // The pointer moves with the button down and the dragged window moves with it, as a window manager does.
    void dragTo(platform::Point at) {
        const auto dragged = windows.back();
        desktop.setScreenFrame(dragged, desktop.screenFrame(dragged).offsetBy(at.x - last.x, at.y - last.y));
        last = at;
        inject(platform::EventType::leftMouseDragged, at);
    }

    void inject(platform::EventType type, platform::Point at) {
        platform::Event e;
        e.type = type;
        e.location = at;
        e.modifierFlags = platform::modifiers::command;
        desktop.injectEvent(e, SimDesktop::EventTarget::otherApplication);
        queue.runUntilIdle();
    }

    platform::ManualMainQueue queue;
    platform::NotificationCenter notifications{&queue};
    platform::UserDefaults defaults;
    platform::MapEnvironment environment;
    SimDesktop desktop{queue, notifications};
    platform::Platform platform;
    std::optional<platform::ScopedPlatform> scope;
    platform::Screen screen;
    std::vector<platform::sim::WindowId> windows;
    std::unique_ptr<platform::UserDefaults> shortcutDefaults;
    std::shared_ptr<StateManager> stateManager;
    std::shared_ptr<DragMonitor> monitor;
    platform::Point last;
};

// A dragged event, then the throttle's wait: the refresh runs once, for that event.
void BM_ThrottledHUDRefreshOverTwelveZones(benchmark::State& state) {
    DragDesktop d;
    if (!d.stateManager->dragSession()) state.SkipWithError("no drag session");
    const platform::Point points[] = {{180, 140}, {560, 430}, {900, 700}, {1300, 200}};
    size_t i = 0;
    for (auto _ : state) {
        d.dragTo(points[i++ % 4]);
        d.queue.advance(DragMonitor::hudRefreshInterval);
    }
    const auto session = d.stateManager->dragSession();
    if (!session || session->zones.size() != 12 || !session->hoveredZoneID) state.SkipWithError("no refresh");
}
BENCHMARK(BM_ThrottledHUDRefreshOverTwelveZones)->Unit(benchmark::kMicrosecond);

}  // namespace
