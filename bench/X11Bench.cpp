// The X11 backend under Xvfb and openbox: from a frame write to the frame the server shows, and
// listing the visible windows with 50 client windows.
#include <benchmark/benchmark.h>

#include <memory>

#include "Platform/NotificationCenter.hpp"
#include "Platform/RunLoopMainQueue.hpp"
#include "Platform/X11/X11Desktop.hpp"
#include "X11/Support/XvfbSession.hpp"

using namespace quenvale::platform;
using namespace quenvale::testing::x11;

namespace {

struct Desktop {
    std::unique_ptr<XvfbSession> session = XvfbSession::start();
    std::unique_ptr<ServerProbe> probe = std::make_unique<ServerProbe>(session->display());
    RunLoopMainQueue queue;
    NotificationCenter notifications{&queue};
    std::unique_ptr<x11::X11Desktop> desktop = open();
    std::vector<TestClient> clients;

    std::unique_ptr<x11::X11Desktop> open() {
        x11::X11Desktop::Options options;
        options.displayName = session->display();
        return x11::X11Desktop::open(queue, &queue, notifications, options);
    }
};

// A snap as the window manager does it: size, then position; then the frame as the server has it.
void BM_SnapToVerifiedFrame(benchmark::State& state) {
    Desktop d;
    d.clients.push_back(d.session->launch({.cls = "Editor", .size = "500x400"}));
    const auto& client = d.clients.back();
    const AXElement w{AXElement::Kind::window, client.process.pid(), client.windows[0]};
    const ServerProbe::Box targets[] = {{0, 0, 640, 512}, {1280, 100, 960, 540}};
    size_t i = 0;
    for (auto _ : state) {
        const auto& t = targets[i++ % 2];
        d.desktop->setAttributeValue(w, "AXSize", Size(t.width, t.height));
        d.desktop->setAttributeValue(w, "AXPosition", Point(t.x, t.y));
        if (d.probe->frame(client.windows[0]) != t) state.SkipWithError("the frame did not reach the target");
    }
}
BENCHMARK(BM_SnapToVerifiedFrame)->Unit(benchmark::kMillisecond);

// 50 client windows in 5 processes; the listing reads the window manager's stacking order.
void populate(Desktop& d) {
    for (int p = 0; p < 5; ++p) {
        d.clients.push_back(
            d.session->launch({.cls = "App" + std::to_string(p), .size = "300x200", .count = 10}));
    }
}

void BM_ListVisibleWindows50(benchmark::State& state) {
    Desktop d;
    populate(d);
    for (auto _ : state) {
        auto list = d.desktop->onScreenWindows(true);
        if (!list || list->size() != 50) state.SkipWithError("not 50 windows");
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_ListVisibleWindows50)->Unit(benchmark::kMicrosecond);

// The same from a cold start: a new connection that reads every window from the server.
void BM_ListVisibleWindows50Cold(benchmark::State& state) {
    Desktop d;
    populate(d);
    for (auto _ : state) {
        auto fresh = d.open();
        auto list = fresh->onScreenWindows(true);
        if (!list || list->size() != 50) state.SkipWithError("not 50 windows");
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_ListVisibleWindows50Cold)->Unit(benchmark::kMillisecond);

}  // namespace
