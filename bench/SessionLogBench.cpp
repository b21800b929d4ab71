// What a log line costs: the caller's share, the logger queue's sustained rate, and the privacy filter
// against ICU's regex engine doing the same work.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Environment.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/ManualMainQueue.hpp"
#include "Platform/NotificationCenter.hpp"
#include "Platform/Platform.hpp"
#include "Services/Logging/PrivacyFilter.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Services/Logging/SnapLog.hpp"

using namespace quenvale;

namespace {

const std::string typicalMessage =
    "window.snapped pid=4312 bundle=com.example.editor app=Example Editor title=Quarterly report.txt "
    "rect=(0.0,25.0,960.0,1055.0) screen=main zone=left-half";

// A platform whose logger writes a real session file into a temporary folder.
class LoggingPlatform {
  public:
    explicit LoggingPlatform(bool verbose) {
        char pattern[] = "/tmp/quenvale-bench-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        environment_.set("HOME", "/home/bench");
        environment_.set("XDG_DATA_HOME", folder_);
        if (verbose) environment_.set(PrivacyFilter::verboseVariable, "1");
        platform_.mainQueue = &mainQueue_;
        platform_.notifications = &notifications_;
        platform_.environment = &environment_;
        platform_.files = std::make_shared<platform::FileSystem>();
        installed_ = std::make_unique<platform::ScopedPlatform>(platform_);
        SessionFileLogger::shared()->startSession();
    }
    ~LoggingPlatform() {
        SessionFileLogger::shared()->stopSession();
        installed_.reset();
        platform_.services->clear();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // Waits until the queue has written everything handed to it.
    static void drain() { SessionFileLogger::shared()->recentLogTail(0); }

  private:
    std::string folder_;
    platform::ManualMainQueue mainQueue_;
    platform::NotificationCenter notifications_{&mainQueue_};
    platform::MapEnvironment environment_;
    platform::Platform platform_;
    std::unique_ptr<platform::ScopedPlatform> installed_;
};

// The caller's share of one SnapLog: building the entry and handing it to the queue. The queue is drained
// outside the timed part every few thousand calls, so the backlog stays small.
void BM_SnapLogCaller(benchmark::State& state) {
    LoggingPlatform logging(false);
    int64_t sinceDrain = 0;
    for (auto _ : state) {
        SnapLog("LayoutTransactionOrchestrator", typicalMessage, SessionLogLevel::info);
        if (++sinceDrain == 4096) {
            state.PauseTiming();
            LoggingPlatform::drain();
            sinceDrain = 0;
            state.ResumeTiming();
        }
    }
    LoggingPlatform::drain();
}
BENCHMARK(BM_SnapLogCaller)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SnapLogCallerLazyMessage(benchmark::State& state) {
    LoggingPlatform logging(false);
    int64_t sinceDrain = 0;
    int pid = 4312;
    for (auto _ : state) {
        SnapLog(
            "DragMonitor", [&] { return "drag.moved pid=" + std::to_string(pid) + " zone=left"; },
            SessionLogLevel::debug);
        if (++sinceDrain == 4096) {
            state.PauseTiming();
            LoggingPlatform::drain();
            sinceDrain = 0;
            state.ResumeTiming();
        }
    }
    LoggingPlatform::drain();
}
BENCHMARK(BM_SnapLogCallerLazyMessage)->Repetitions(5)->ReportAggregatesOnly(true);

// Lines a second through the queue: composition, both filter passes, the ring and one write per line.
void BM_LoggerQueueThroughput(benchmark::State& state) {
    const bool verbose = state.range(0) != 0;
    LoggingPlatform logging(verbose);
    constexpr int batch = 10000;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) SnapLog("WindowManager", typicalMessage, SessionLogLevel::info);
        LoggingPlatform::drain();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.SetLabel(verbose ? "filter off" : "filter on");
}
BENCHMARK(BM_LoggerQueueThroughput)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrivacyFilterScanner(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(PrivacyFilter::filtered(typicalMessage, "/home/bench"));
}
BENCHMARK(BM_PrivacyFilterScanner);

// The same three rules through ICU, with the patterns compiled once.
void BM_PrivacyFilterIcuRegex(benchmark::State& state) {
    const char16_t* sources[] = {
        uR"(\b((?:bundle|bundleID|bundleIdentifier)=)(?:"[^"]*"|'[^']*'|[^\s|]+))",
        uR"(\b((?:app|appName|application|name)=).*?(?=\s+(?:pid|bundle|bundleID|bundleIdentifier|windowNumber|hash|title|windowTitle|rect|screen|count|error|reason|style|from|to|path)=|\s*\||$))",
        uR"(\b((?:title|windowTitle)=).*?(?=\s+(?:pid|bundle|bundleID|bundleIdentifier|windowNumber|hash|rect|screen|count|error|reason|style|from|to|path)=|\s*\||$))",
    };
    std::vector<std::unique_ptr<icu::RegexMatcher>> matchers;
    for (const auto* source : sources) {
        UErrorCode status = U_ZERO_ERROR;
        matchers.emplace_back(std::make_unique<icu::RegexMatcher>(icu::UnicodeString(source), 0, status));
    }
    const icu::UnicodeString replacement(u"$1<redacted>");
    for (auto _ : state) {
        auto text = icu::UnicodeString::fromUTF8(typicalMessage);
        text.findAndReplace(icu::UnicodeString::fromUTF8("/home/bench"), icu::UnicodeString(u"~"));
        for (auto& matcher : matchers) {
            UErrorCode status = U_ZERO_ERROR;
            matcher->reset(text);
            text = matcher->replaceAll(replacement, status);
        }
        std::string out;
        text.toUTF8String(out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_PrivacyFilterIcuRegex);

}  // namespace
