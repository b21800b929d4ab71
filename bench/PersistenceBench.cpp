// Loading and saving what the stores keep for a large desk: 10 screens, each on 6 Spaces, 50 windows each.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Platform.hpp"
#include "Platform/UserDefaults.hpp"
#include "Services/Persistence/FloatStore.hpp"
#include "Services/Persistence/LayoutStorage.hpp"
#include "Services/Persistence/WindowAssignmentStore.hpp"

using namespace quenvale;

namespace {

// Together these give 60 screen keys and, with 50 windows on each, 3000 assignments.
constexpr int kScreens = 10;
constexpr int kSpaces = 6;
constexpr int kWindows = 50;
const platform::Rect kVisibleFrame(0, 0, 2560, 1415);

std::vector<std::string> screenKeys() {
    std::vector<std::string> keys;
    for (int s = 0; s < kScreens; ++s) {
        for (int w = 0; w < kSpaces; ++w) {
            // The first key reads "display:UUID-0|Display 0|1|space:space-0". Space names repeat
            // on every screen, so only the whole key is unique.
            keys.push_back("display:UUID-" + std::to_string(s) + "|Display " + std::to_string(s) + "|" +
                           std::to_string(s + 1) + "|space:space-" + std::to_string(w));
        }
    }
    return keys;
}

// One zone per window: a 10 by 5 grid.
std::vector<LayoutEngine::Zone> gridZones() {
    std::vector<LayoutEngine::Zone> zones;
    for (int i = 0; i < kWindows; ++i) {
        // Cells are 256 x 283. Column and row come from the remainder and the integer division by
        // 10: i = 13 gives column 3, row 1, at (768, 283), with the id zone-13-left because 13 is
        // odd.
        const double w = kVisibleFrame.size.width / 10, h = kVisibleFrame.size.height / 5;
        zones.push_back({"zone-" + std::to_string(i) + (i % 2 ? "-left" : "-right"), "Zone",
                         platform::Rect((i % 10) * w, (i / 10) * h, w, h)});
    }
    return zones;
}

// Window numbers run from base to base + 49. Callers pass the key's index times 50, so the second
// list holds 50 to 99 and no number occurs in two lists.
std::vector<WindowAssignment> assignmentsFor(const std::string& key, int base) {
    std::vector<WindowAssignment> list;
    for (int i = 0; i < kWindows; ++i) {
        list.push_back({WindowID::cgWindowID(static_cast<uint32_t>(base + i)), ScreenID(key),
                        "zone-" + std::to_string(i)});
    }
    return list;
}

// An installed platform with in-memory standard defaults (the stores keep their run state in it).
class Desk {
  public:
    Desk() { platform_.standardDefaults = &defaults_; }
    platform::UserDefaults& defaults() { return defaults_; }

    // Stored settings with a per-Space flag for every Space of every screen.
    void seedSettings() {
        // Sixty flags, space-0 to space-59, true for the even ones. These names are counted across
        // all screens, unlike those in screenKeys, which start again at space-0 for each.
        nlohmann::json bySpace = nlohmann::json::object();
        for (int i = 0; i < kScreens * kSpaces; ++i) bySpace["space-" + std::to_string(i)] = i % 2 == 0;
        const std::string text = nlohmann::json{
            {"isSnappingEnabled", true},
            {"windowPadding", 8},
            {"autoTilingEnabled", false},
            {"autoTilingEnabledBySpaceID",
             bySpace}}.dump();
        defaults_.set(LayoutStorage::settingsDefaultsKey, platform::Bytes(text.begin(), text.end()));
    }

  private:
    // The platform holds a pointer to the defaults, so they are declared first and destroyed last;
    // the installation, declared last, ends before either of them.
    platform::UserDefaults defaults_;
    platform::Platform platform_;
    platform::ScopedPlatform installed_{platform_};
};

// loadSettings takes no argument and finds its data through the installed platform, so the Desk
// must stay alive for the whole loop.
void BM_SettingsLoad(benchmark::State& state) {
    Desk desk;
    desk.seedSettings();
    for (auto _ : state) benchmark::DoNotOptimize(LayoutStorage::loadSettings());
}
BENCHMARK(BM_SettingsLoad)->Unit(benchmark::kMicrosecond);

// Load, change and store: what every setter does.
void BM_SettingsLoadAndSave(benchmark::State& state) {
    Desk desk;
    desk.seedSettings();
    bool enabled = false;
    // The flag flips on each call. The first call passes true, which is what seedSettings stored,
    // and each later one changes the stored value.
    for (auto _ : state) LayoutStorage::setSnappingEnabled(enabled = !enabled);
}
BENCHMARK(BM_SettingsLoadAndSave)->Unit(benchmark::kMicrosecond);

void BM_CustomZonesSaveAll(benchmark::State& state) {
    const auto keys = screenKeys();
    const auto zones = gridZones();
    for (auto _ : state) {
        // A new Desk for each iteration makes every pass start empty and grow to 60 layouts.
        // Setting it up and tearing it down is part of the measured time.
        Desk desk;
        for (const auto& key : keys) LayoutStorage::save(zones, key, kVisibleFrame, desk.defaults());
        benchmark::DoNotOptimize(desk.defaults().data(LayoutStorage::customZonesDefaultsKey));
    }
}
BENCHMARK(BM_CustomZonesSaveAll)->Unit(benchmark::kMillisecond);

void BM_CustomZonesSaveOneScreen(benchmark::State& state) {
    const auto keys = screenKeys();
    const auto zones = gridZones();
    Desk desk;
    // Fills the store with all 60 layouts before timing, so the loop shows what saving one screen
    // costs when the others are already stored. It saves the same zones under the same key, so the
    // amount of data stays level.
    for (const auto& key : keys) LayoutStorage::save(zones, key, kVisibleFrame, desk.defaults());
    for (auto _ : state) LayoutStorage::save(zones, keys.front(), kVisibleFrame, desk.defaults());
}
BENCHMARK(BM_CustomZonesSaveOneScreen)->Unit(benchmark::kMillisecond);

void BM_CustomZonesDecodeAll(benchmark::State& state) {
    Desk desk;
    for (const auto& key : screenKeys())
        LayoutStorage::save(gridZones(), key, kVisibleFrame, desk.defaults());
    // The optional is dereferenced without a check, which relies on the saves above having stored
    // something under this key. The bytes are copied out, so the loop no longer touches the
    // defaults.
    const auto bytes = *desk.defaults().data(LayoutStorage::customZonesDefaultsKey);
    state.counters["payloadBytes"] = static_cast<double>(bytes.size());
    for (auto _ : state) {
        // Both steps are timed: parsing the text into JSON and turning that into layouts.
        auto layouts = LayoutStorage::savedLayoutsFromJSON(nlohmann::json::parse(bytes.begin(), bytes.end()));
        benchmark::DoNotOptimize(layouts);
    }
}
BENCHMARK(BM_CustomZonesDecodeAll)->Unit(benchmark::kMillisecond);

void BM_AssignmentsReplaceAll(benchmark::State& state) {
    const auto keys = screenKeys();
    std::vector<std::vector<WindowAssignment>> lists;
    for (size_t i = 0; i < keys.size(); ++i)
        lists.push_back(assignmentsFor(keys[i], static_cast<int>(i) * kWindows));
    for (auto _ : state) {
        // A new store each time, so every list goes in for a key that has no assignments yet. The
        // final snapshot is timed as well.
        WindowAssignmentStore store;
        for (size_t i = 0; i < keys.size(); ++i) store.replaceAssignments(ScreenID(keys[i]), lists[i]);
        benchmark::DoNotOptimize(store.snapshot());
    }
}
BENCHMARK(BM_AssignmentsReplaceAll)->Unit(benchmark::kMillisecond);

void BM_AssignmentsJsonRoundTrip(benchmark::State& state) {
    const auto keys = screenKeys();
    // All 60 lists joined into one of 3000 assignments, prepared before timing.
    std::vector<WindowAssignment> all;
    for (size_t i = 0; i < keys.size(); ++i) {
        auto list = assignmentsFor(keys[i], static_cast<int>(i) * kWindows);
        all.insert(all.end(), list.begin(), list.end());
    }
    for (auto _ : state) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& a : all) array.push_back(a.toJSON());
        const std::string text = array.dump();
        std::vector<WindowAssignment> decoded;
        // The parsed document is a temporary, but as the range of the loop it lives until the loop
        // ends, so the element references stay valid.
        for (const auto& element : nlohmann::json::parse(text))
            decoded.push_back(WindowAssignment::fromJSON(element));
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_AssignmentsJsonRoundTrip)->Unit(benchmark::kMillisecond);

// Makes 300 calls per iteration: the same five window numbers on each of the 60 screen keys, so
// entries are told apart by screen as well as by window.
void BM_FloatsSaveAndReload(benchmark::State& state) {
    const auto keys = screenKeys();
    for (auto _ : state) {
        Desk desk;
        auto& defaults = desk.defaults();
        FloatStore store(defaults);
        for (const auto& key : keys) {
            for (int i = 0; i < 5; ++i)
                store.setFloating(true, WindowID::cgWindowID(static_cast<uint32_t>(i)), ScreenID(key));
        }
        // Shares only the defaults with the first store, so what it returns has to come from what
        // setFloating wrote there. The query asks for the last key, whose windows were added last.
        FloatStore reloaded(defaults);
        benchmark::DoNotOptimize(reloaded.floatingWindowIDs(ScreenID(keys.back())));
    }
}
BENCHMARK(BM_FloatsSaveAndReload)->Unit(benchmark::kMillisecond);

}  // namespace
