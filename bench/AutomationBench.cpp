// What one automation request costs on the main thread: parsing and routing it to a backend that answers
// at once, with a small and a large result, and what writing one event frame costs.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Services/IPC/AutomationCommandParser.hpp"
#include "Services/IPC/AutomationEventFrame.hpp"
#include "Services/IPC/AutomationGeometry.hpp"
#include "Services/IPC/CommandRouter.hpp"

using namespace quenvale;

namespace {

// Answers at once; "list-windows" gives a hundred windows with frames, as a busy desktop would.
class InstantAutomationBackend final : public AutomationBackend {
  public:
    // The list is built once, when routeLine makes the backend, so building it stays outside the
    // measured time. Ids run from window-1000 to window-1099, the four zones get 25 windows each,
    // and every seventh window from the first on is floating, 15 in all.
    InstantAutomationBackend() {
        JSONValue::Array windows;
        for (int i = 0; i < 100; ++i) {
            windows.push_back(JSONValue::object({
                {"id", JSONValue::string("window-" + std::to_string(1000 + i))},
                {"app", JSONValue::string("com.example.editor")},
                {"title", JSONValue::string("Quarterly report " + std::to_string(i) + ".txt")},
                {"frame", AutomationGeometry::jsonFrame(platform::Rect(5 + i, 30, 955.5, 1045), 1080)},
                {"zone", JSONValue::string("zone-" + std::to_string(i % 4))},
                {"floating", JSONValue::boolean(i % 7 == 0)},
            }));
        }
        windows_ = JSONValue::array(std::move(windows));
    }
    JSONValue ping() override { return JSONValue::object({{"version", JSONValue::string("0.1.0")}}); }
    JSONValue listScreens() override { return {}; }
    JSONValue listSpaces() override { return {}; }
    JSONValue listPresets() override { return {}; }
    JSONValue listWorkspaces(const Selector&) override { return {}; }
    // Returned by value from a member, so copying the list belongs to each timed request. Both
    // selectors are ignored, which keeps the reply the same size whatever the request asks for.
    JSONValue listWindows(const Selector&, const Selector&) override { return windows_; }
    JSONValue getState(const Selector&) override { return {}; }
    void focus(LayoutEngine::Direction, const Selector&) override {}
    void move(LayoutEngine::Direction, const Selector&) override {}
    void resize(AutomationResizeAction, double, const Selector&) override {}
    void rebalance() override {}
    void layout(LayoutEngine::LayoutPreset, const Selector&) override {}
    void cyclePreset(AutomationCycleDirection, const Selector&) override {}
    void activateWorkspace(const std::string&, const Selector&) override {}
    void moveNodeToWorkspace(const std::string&, const Selector&, bool) override {}
    void toggleAutoTiling(std::optional<bool>, const Selector&) override {}
    void setFloating(bool, const Selector&) override {}
    void setLayoutMode(LayoutEngine::AutoTilingLayout, const Selector&) override {}

  private:
    JSONValue windows_;
};

// Router and backend are made before the loop and serve all its iterations, so only route and the
// reading of its reply are timed. The line must lead to an immediate reply: std::get throws
// std::bad_variant_access when the outcome holds something else.
void routeLine(benchmark::State& state, const std::string& line) {
    CommandRouter router(std::make_shared<InstantAutomationBackend>());
    size_t bytes = 0;
    for (auto _ : state) {
        auto outcome = router.route(line);
        bytes = std::get<CommandRouter::Outcome::Response>(outcome.value).line.size();
        benchmark::DoNotOptimize(outcome);
    }
    // Holds the size of the last reply, not a sum, which is enough because each iteration sends
    // the same line.
    state.counters["replyBytes"] = static_cast<double>(bytes);
}

void BM_RoutePing(benchmark::State& state) {
    routeLine(state, R"({"api":1,"cmd":"ping"})");
}
BENCHMARK(BM_RoutePing);

// The backend's resize does nothing, so the time goes to parsing and checking a request with a
// text, a fractional number and a window selector among its arguments.
void BM_RouteResizeWithArguments(benchmark::State& state) {
    routeLine(state,
              R"({"api":1,"cmd":"resize","args":{"action":"shrink","step":12.5,"window":"window-1042"}})");
}
BENCHMARK(BM_RouteResizeWithArguments);

void BM_RouteListWindowsOf100(benchmark::State& state) {
    routeLine(state, R"({"api":1,"cmd":"list-windows","args":{"screen":"Built-in Display|1"}})");
}
BENCHMARK(BM_RouteListWindowsOf100);

// The text stops after "left" with both objects still open. routeLine still expects a reply for
// it, so this measures how a parse error is answered.
void BM_RouteMalformedLine(benchmark::State& state) {
    routeLine(state, R"({"api":1,"cmd":"focus","args":{"direction":"left")");
}
BENCHMARK(BM_RouteMalformedLine);

// The pad string is never closed, and with its 37 characters of prefix the line is 65572
// characters long. It goes straight to the parser without a router, and it is built before the
// loop so that its allocation is not timed.
void BM_ParseOversizeLine(benchmark::State& state) {
    const std::string line = R"({"api":1,"cmd":"ping","args":{"pad":")" + std::string(65535, 'a');
    for (auto _ : state) benchmark::DoNotOptimize(AutomationCommandParser::parse(line));
}
BENCHMARK(BM_ParseOversizeLine);

void BM_EncodeEventFrame(benchmark::State& state) {
    // Made once, so the loop times the encoding alone. The screen id contains braces, commas and
    // bars, all inside one JSON string.
    const AutomationEventFrame frame{
        "focus_changed",
        1800000000.125,
        {{"windowID", JSONValue::string("window-1042")},
         {"workspaceID", JSONValue::string("workspace-2")},
         {"screenID", JSONValue::string("Built-in Display|1|{{0, 0}, {1440, 900}}|3")}}};
    for (auto _ : state) benchmark::DoNotOptimize(frame.encodedOrFallback());
}
BENCHMARK(BM_EncodeEventFrame);

}  // namespace
