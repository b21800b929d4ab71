// Cost of the snap HUD's model at pointer rate: a drag over a screen with sixteen zones (one target zone
// and its instruction line), and the grid editor's model of the same sixteen zones.
#include <benchmark/benchmark.h>

#include "Core/State/SnapState.hpp"
#include "Features/HUD/HUDRenderBuilder.hpp"
#include "Features/Shortcuts/ShortcutManager.hpp"
#include "Platform/UserDefaults.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"

using namespace quenvale;
using platform::Rect;

namespace {

// Four columns of 360 and four rows of 218.75 fill the 1440 x 875 visible frame exactly, without
// gaps.
struct SixteenZoneScreen {
    SixteenZoneScreen() {
        screen.screenNumber = 1;
        screen.localizedName = "Built-in Display";
        screen.frame = Rect(0, 0, 1440, 900);
        screen.visibleFrame = Rect(0, 0, 1440, 875);
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                // Numbered row by row: row 1, column 2 gives zone-6 at (720, 218.75).
                const std::string id = "zone-" + std::to_string(row * 4 + column);
                zones.push_back({id, id, Rect(column * 360.0, row * 218.75, 360, 218.75)});
            }
        }
    }
    platform::Screen screen;
    std::vector<LayoutEngine::Zone> zones;
    // Members are initialised in the order they are declared. The language store is built from the
    // defaults, and the builder takes both the defaults and the address of the store, so these
    // three must stay in this order.
    platform::UserDefaults defaults{"bench"};
    AppLanguageStore language{defaults};
    HUDRenderBuilder builder{std::make_shared<ShortcutManager>(defaults), &language};
};

void BM_DragRenderModelSixteenZones(benchmark::State& state) {
    SixteenZoneScreen s;
    DragSession session;
    session.screen = s.screen;
    session.zones = s.zones;
    session.isHUDVisible = true;
    size_t step = 0;
    for (auto _ : state) {
        // The hovered zone moves as the pointer does.
        const auto& target = s.zones[step++ % s.zones.size()];
        session.hoveredZoneID = target.id;
        session.hudPresentation = DragHUDPresentation{DragHUDPresentationStyle::singleTarget, target};
        // Built inside the loop because the session changes each time, so making the state is part
        // of the measured cost.
        const SnapState snapState = SnapState::dragging(session);
        benchmark::DoNotOptimize(s.builder.renderModel(snapState, false, 0));
    }
}
BENCHMARK(BM_DragRenderModelSixteenZones);

// Unlike the drag, nothing changes between iterations: the state is made once and only renderModel
// is timed.
void BM_EditingRenderModelSixteenZones(benchmark::State& state) {
    SixteenZoneScreen s;
    EditSession session;
    session.screen = s.screen;
    session.zones = s.zones;
    // These two have consecutive numbers but do not touch: zone-3 ends the first row and zone-4
    // begins the second.
    session.selectedZoneIDs = {"zone-3", "zone-4"};
    session.hoveredZoneID = "zone-5";
    const SnapState snapState = SnapState::editing(session);
    for (auto _ : state) benchmark::DoNotOptimize(s.builder.renderModel(snapState, false, 0));
}
BENCHMARK(BM_EditingRenderModelSixteenZones);

}  // namespace
