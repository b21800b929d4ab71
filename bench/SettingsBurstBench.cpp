// What a burst of settings changes within one turn of the main queue costs: the writes of the defaults file
// (counted, with their bytes) and the time, the end of the turn included. The domain holds about 18 KB, as
// a desk with a few screens, workspaces and custom zones does.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "Platform/FileSystem.hpp"
#include "Platform/ManualMainQueue.hpp"
#include "Platform/UserDefaults.hpp"

using namespace quenvale;

namespace {

class CountingFiles final : public platform::FileSystem {
  public:
    int64_t writes = 0;
    int64_t bytes = 0;
    using FileSystem::writeFileAtomically;
    std::error_code writeFileAtomically(const std::string& path, std::string_view data,
                                        mode_t mode) override {
        ++writes;
        bytes += static_cast<int64_t>(data.size());
        return FileSystem::writeFileAtomically(path, data, mode);
    }
};

void BM_SettingsChangeBurst(benchmark::State& state) {
    std::string folder = (std::filesystem::temp_directory_path() / "quenvale-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) throw std::runtime_error("mkdtemp failed");
    auto files = std::make_shared<CountingFiles>();
    platform::ManualMainQueue queue;
    {
        platform::UserDefaults defaults("com.vesk.quenvale", folder + "/com.vesk.quenvale.json", files);
        defaults.setPersistenceQueue(&queue);
        for (int i = 0; i < 24; ++i)
            defaults.set("Quenvale.Store." + std::to_string(i),
                         platform::Bytes(560, static_cast<uint8_t>(i)));
        queue.runUntilIdle();
        files->writes = 0;
        files->bytes = 0;

        const int changes = static_cast<int>(state.range(0));
        int64_t round = 0;
        for (auto _ : state) {
            // A retile stores the session, the assignments and the zones of the screens it touched.
            for (int i = 0; i < changes; ++i)
                defaults.set("Quenvale.Store." + std::to_string(i % 8),
                             platform::Bytes(560, static_cast<uint8_t>(++round)));
            queue.runUntilIdle();
        }
        state.counters["writesPerBurst"] =
            benchmark::Counter(static_cast<double>(files->writes) / static_cast<double>(state.iterations()));
        state.counters["bytesPerBurst"] =
            benchmark::Counter(static_cast<double>(files->bytes) / static_cast<double>(state.iterations()));
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_SettingsChangeBurst)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
