// Costs of the layout engine's hot paths: presets, point lookup, previews and tiling rows.
#include <benchmark/benchmark.h>

#include <random>

#include "Core/Layout/LayoutEngine.hpp"

using namespace quenvale;

namespace {

platform::Screen screen4K() {
    platform::Screen s;
    s.localizedName = "4K";
    s.frame = Rect(0, 0, 3840, 2160);
    s.visibleFrame = Rect(0, 0, 3840, 2135);
    return s;
}

// Zones start at (5, 5) whatever the origin of the frame, so the frame should begin at zero. For
// eight columns on 3840, w is (3840 - 10) / 8 = 478.75: the first zone spans 5 to 478.75, the
// second starts at 483.75, which leaves a gap of 5, and the last one ends at 3830.
std::vector<LayoutEngine::Zone> grid(int columns, int rows, const Rect& frame) {
    std::vector<LayoutEngine::Zone> zones;
    const double w = (frame.width() - 10) / columns, h = (frame.height() - 10) / rows;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            zones.push_back({"zone-" + std::to_string(r) + "-" + std::to_string(c), "Zone",
                             Rect(5 + c * w, 5 + r * h, w - 5, h - 5)});
        }
    }
    return zones;
}

void BM_AllPresetZones4K(benchmark::State& state) {
    const auto s = screen4K();
    for (auto _ : state) {
        for (const auto preset : LayoutEngine::allPresets)
            benchmark::DoNotOptimize(LayoutEngine::zones(preset, s));
    }
}
BENCHMARK(BM_AllPresetZones4K);

void BM_ZoneAtPointAmong64(benchmark::State& state) {
    const auto s = screen4K();
    const auto zones = grid(8, 8, s.visibleFrame);
    // In the grid's own coordinates this lies in column 6 (2877.5 to 3351.25) and row 6 (1598.75
    // to 1859.375), which is zone-6-6, the 55th of the 64 entries. A search from the front has to
    // pass most of the list.
    const Point p{3000, 1700};
    for (auto _ : state) benchmark::DoNotOptimize(LayoutEngine::zone(p, zones, s));
}
BENCHMARK(BM_ZoneAtPointAmong64);

void BM_SplitPreview(benchmark::State& state) {
    const auto s = screen4K();
    const auto zones = LayoutEngine::zones(LayoutEngine::LayoutPreset::grid2x2, s);
    // No windows are passed to the preview, so this lookup has nothing to find and answers with an
    // empty optional.
    const LayoutEngine::SourceZoneLookup none = [](const LayoutEngine::OccupiedWindow&) {
        return std::optional<LayoutEngine::Zone>{};
    };
    for (auto _ : state) {
        benchmark::DoNotOptimize(LayoutEngine::dynamicPreview({2500, 1500}, s, {}, none, zones, 8, false));
    }
}
BENCHMARK(BM_SplitPreview);

void BM_SwapPreview(benchmark::State& state) {
    const auto s = screen4K();
    const auto zones = LayoutEngine::zones(LayoutEngine::LayoutPreset::grid2x2, s);
    std::vector<LayoutEngine::OccupiedWindow> windows;
    // One window per zone, inset by 3 on each side. The index i goes into the element so that the
    // lookup below can find the zone again.
    for (size_t i = 0; i < zones.size(); ++i) {
        windows.push_back({"window-" + std::to_string(i),
                           {platform::AXElement::Kind::window, 1, i},
                           zones[i].rect.insetBy(3, 3)});
    }
    // The token serves as an index into zones without a bounds check, so it must stay below
    // zones.size(). The lambda holds zones by reference, so the vector has to outlive it and keep
    // its order.
    const LayoutEngine::SourceZoneLookup zoneOf = [&](const LayoutEngine::OccupiedWindow& w) {
        return std::optional<LayoutEngine::Zone>{zones[w.windowElement.token]};
    };
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            LayoutEngine::dynamicPreview({2500, 1500}, s, windows, zoneOf, zones, 8, true));
    }
}
BENCHMARK(BM_SwapPreview);

// The two zones are neighbours in the second row of a 4 x 4 grid, so they share a full edge.
void BM_MergePreview(benchmark::State& state) {
    const auto s = screen4K();
    const auto zones = grid(4, 4, s.visibleFrame);
    for (auto _ : state) benchmark::DoNotOptimize(LayoutEngine::mergePreview("zone-1-1", "zone-1-2", zones));
}
BENCHMARK(BM_MergePreview);

void BM_TilingRows50Equal(benchmark::State& state) {
    const std::vector<double> widths(50, 120), heights(50, 120);
    const Rect frame = screen4K().visibleFrame;
    for (auto _ : state) benchmark::DoNotOptimize(LayoutEngine::autoTilingZones(widths, heights, frame));
}
BENCHMARK(BM_TilingRows50Equal);

// The seed is fixed and the generator's sequence is set by the standard, so each run tiles the
// same windows. The remainder is used directly because the standard distributions may give other
// numbers in another library. Widths fall between 120 and 619, heights between 120 and 419.
void BM_TilingRows50Mixed(benchmark::State& state) {
    std::mt19937 rng(50);
    std::vector<double> widths(50), heights(50);
    for (auto& w : widths) w = 120 + static_cast<double>(rng() % 500);
    for (auto& h : heights) h = 120 + static_cast<double>(rng() % 300);
    const Rect frame = screen4K().visibleFrame;
    for (auto _ : state) benchmark::DoNotOptimize(LayoutEngine::autoTilingZones(widths, heights, frame));
}
BENCHMARK(BM_TilingRows50Mixed);

// Fewer windows but a wider spread than the case of fifty: widths go from 120 to 1019.
void BM_TilingRows20Mixed(benchmark::State& state) {
    std::mt19937 rng(20);
    std::vector<double> widths(20), heights(20);
    for (auto& w : widths) w = 120 + static_cast<double>(rng() % 900);
    for (auto& h : heights) h = 120 + static_cast<double>(rng() % 300);
    const Rect frame = screen4K().visibleFrame;
    for (auto _ : state) benchmark::DoNotOptimize(LayoutEngine::autoTilingZones(widths, heights, frame));
}
BENCHMARK(BM_TilingRows20Mixed);

}  // namespace
namespace {
// Calls the row planning directly, with widths and no heights. The fifty widths add up to 6000,
// more than the 3830 given, so a single row cannot hold them.
void BM_TilingRowPlan50Equal(benchmark::State& state) {
    const std::vector<double> widths(50, 120);
    for (auto _ : state) benchmark::DoNotOptimize(LayoutEngine::feasibleBalancedRows(50, widths, 3830, 5));
}
BENCHMARK(BM_TilingRowPlan50Equal);
}  // namespace
