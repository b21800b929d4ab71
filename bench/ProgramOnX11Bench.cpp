// The built program on Xvfb and openbox, driven through its automation socket as a user's script drives
// it: listing windows, retiling a screen, placing new windows with automatic tiling on, starting, and its
// memory. Each figure stands beside a baseline measured in the same run where one exists (a plain Xlib
// client doing the same query or the same moves, a ping through the same socket, or a bare Qt application
// with a tray icon for the start and the idle memory), as a ratio.
//
// Counters: medians over the iterations ("p50_us", "cpu_us"...), "vs_*" the ratio to a baseline.
// A short run (scripts/bench.sh) gives an iteration or a few of each; for figures, run with
// --benchmark_min_time=2 on an idle machine.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Support/ProgramOnX11.hpp"
#include "Support/XReplyCounter.hpp"
#include "X11/Support/XvfbSession.hpp"

using namespace quenvale::bench;
using namespace quenvale::testing::x11;

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double mean(const std::vector<double>& values) {
    return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / values.size();
}

double processCpuSeconds(pid_t pid) {
    clockid_t clock{};
    timespec t{};
    if (pid <= 0 || ::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Baselines by name, for the ratios of the benchmarks registered after them.
std::map<std::string, double>& baselines() {
    static std::map<std::string, double> values;
    return values;
}

// Google Benchmark calls a benchmark's function more than once (short runs that estimate the
// iterations first), so a baseline keeps the figure of its function's last call, the one reported.
// Given several baselines, the ratio stands against the fastest of them.
void setRatio(benchmark::State& state, const std::string& counter, const std::vector<std::string>& names,
              double value) {
    double fastest = 0;
    for (const auto& name : names) {
        auto it = baselines().find(name);
        if (it != baselines().end() && it->second > 0 && (fastest == 0 || it->second < fastest))
            fastest = it->second;
    }
    if (fastest > 0) state.counters[counter] = value / fastest;
}

std::string request(const std::string& cmd, const std::string& args = "") {
    return R"({"api":1,"cmd":")" + cmd + "\"" + (args.empty() ? "" : R"(,"args":)" + args) + "}";
}

// ---- The desktop: Xvfb, openbox and one-window client processes on the 1920 x 1080 monitor (RIGHT).

struct Box {
    long x = 0, y = 0, width = 0, height = 0;
    bool overlaps(const Box& o) const {
        return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
    }
    friend bool operator==(const Box&, const Box&) = default;
};

class Desktop {
  public:
    Desktop() : session_(XvfbSession::start()), probe_(session_->display()) {}

    const std::string& display() const { return session_->display(); }
    // CPU seconds the X server and the window manager have used so far.
    double serverCpuSeconds() const {
        return processCpuSeconds(session_->serverPid()) + processCpuSeconds(session_->windowManagerPid());
    }
    pid_t windowManagerPid() const { return session_->windowManagerPid(); }
    double windowManagerCpuSeconds() const { return processCpuSeconds(session_->windowManagerPid()); }
    const std::vector<unsigned long>& windows() const { return windows_; }
    ServerProbe& probe() { return probe_; }

    // `count` client processes of one 400 x 300 window each; `at` gives each one's position, `extra` the
    // further arguments of each, if any. Returns once the window manager lists them all.
    void open(int count, const std::function<std::string(int)>& at,
              const std::function<std::vector<std::string>(int)>& extra = nullptr) {
        std::vector<ChildProcess> started;
        for (int i = 0; i < count; ++i) {
            std::vector<std::string> argv = {QUENVALE_X11_TEST_CLIENT,
                                             "--class",
                                             "Term" + std::to_string(i),
                                             "--title",
                                             "term " + std::to_string(i),
                                             "--size",
                                             "400x300",
                                             "--at",
                                             at(i)};
            if (extra) {
                const auto more = extra(i);
                argv.insert(argv.end(), more.begin(), more.end());
            }
            started.push_back(ChildProcess::spawn(argv, display(), true));
        }
        std::vector<unsigned long> opened;
        for (auto& child : started) {
            const auto line = child.readLine(10);
            unsigned long id = 0;
            if (!line || std::sscanf(line->c_str(), "ready %lu", &id) != 1)
                throw std::runtime_error("a client did not start");
            opened.push_back(id);
        }
        if (!pollUntil([&] { return listed(opened); }, 20)) throw std::runtime_error("windows not listed");
        for (auto& child : started) clients_.push_back(std::move(child));
        windows_.insert(windows_.end(), opened.begin(), opened.end());
    }
    // `count` windows of 400 x 300 in client processes of up to `perProcess` windows each, all at `at`
    // (a server admits a few hundred clients, not one per window). Returns once they are all listed.
    void openMany(int count, int perProcess, const std::string& at) {
        std::vector<ChildProcess> started;
        for (int opened = 0, i = 0; opened < count; opened += perProcess, ++i) {
            const int n = std::min(perProcess, count - opened);
            started.push_back(ChildProcess::spawn(
                {QUENVALE_X11_TEST_CLIENT, "--class", "Many" + std::to_string(i), "--title",
                 "many " + std::to_string(i), "--size", "400x300", "--at", at, "--count", std::to_string(n)},
                display(), true));
        }
        std::vector<unsigned long> opened;
        for (auto& child : started) {
            const auto line = child.readLine(30);
            if (!line || line->rfind("ready", 0) != 0) throw std::runtime_error("a client did not start");
            std::istringstream ids(line->substr(5));
            for (unsigned long id = 0; ids >> id;) opened.push_back(id);
        }
        if (!pollUntil([&] { return listed(opened); }, 60)) throw std::runtime_error("windows not listed");
        for (auto& child : started) clients_.push_back(std::move(child));
        windows_.insert(windows_.end(), opened.begin(), opened.end());
    }
    void closeAll() {
        clients_.clear();
        windows_.clear();
        pollUntil([&] { return probe_.clientList().empty(); }, 10);
    }
    bool listed(const std::vector<unsigned long>& ids) {
        const auto list = probe_.clientList();
        return std::all_of(ids.begin(), ids.end(), [&](unsigned long w) {
            return std::find(list.begin(), list.end(), w) != list.end();
        });
    }
    std::vector<Box> frames() {
        std::vector<Box> out;
        for (unsigned long w : windows_) {
            const auto f = probe_.frame(w);
            out.push_back(f ? Box{f->x, f->y, f->width, f->height} : Box{});
        }
        return out;
    }

  private:
    std::unique_ptr<XvfbSession> session_;
    ServerProbe probe_;
    std::vector<ChildProcess> clients_;
    std::vector<unsigned long> windows_;
};

std::string spreadOnRight(int i) {
    return std::to_string(kLeftWidth + 10 + (i * 37) % 1400) + "," + std::to_string(10 + (i * 53) % 700);
}

// A connection of its own that timestamps the ConfigureNotify events of the watched windows as they
// arrive, and the root's client list changes.
class EventClock {
  public:
    explicit EventClock(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
        if (!d_) throw std::runtime_error("cannot open " + display);
        clientList_ = XInternAtom(d_, "_NET_CLIENT_LIST", False);
        XSelectInput(d_, DefaultRootWindow(d_), PropertyChangeMask);
        XSync(d_, False);
    }
    ~EventClock() { XCloseDisplay(d_); }

    void watch(const std::vector<unsigned long>& windows) {
        for (unsigned long w : windows) XSelectInput(d_, w, StructureNotifyMask);
        XSync(d_, False);
        drop();
    }
    // Forgets what arrived so far.
    void drop() {
        while (XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
        }
        configures_.clear();
        clientListChanges_.clear();
    }
    // Waits up to `seconds` for events; true when some arrived.
    bool pump(double seconds) {
        pollfd p{ConnectionNumber(d_), POLLIN, 0};
        if (!XPending(d_) && ::poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return false;
        const auto now = Clock::now();
        bool any = false;
        while (XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
            if (e.type == ConfigureNotify) {
                configures_.push_back({e.xconfigure.window, now});
                any = true;
            } else if (e.type == PropertyNotify && e.xproperty.atom == clientList_) {
                clientListChanges_.push_back(now);
                any = true;
            }
        }
        return any;
    }
    int fd() const { return ConnectionNumber(d_); }

    struct Configure {
        unsigned long window;
        Clock::time_point at;
    };
    const std::vector<Configure>& configures() const { return configures_; }
    const std::vector<Clock::time_point>& clientListChanges() const { return clientListChanges_; }

  private:
    Display* d_;
    Atom clientList_;
    std::vector<Configure> configures_;
    std::vector<Clock::time_point> clientListChanges_;
};

// ---- list-windows

// One desktop at a time, kept while benchmarks of the same window count follow one another.
struct ListingDesktop {
    int count = 0;
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<ProgramOnX11> program;
};

ListingDesktop& listingDesktop(int count) {
    static ListingDesktop current;
    if (current.count != count) {
        current.program.reset();
        current.desktop = std::make_unique<Desktop>();
        // Ended at exit before the harness ends the processes it started, which would cut the connections.
        static const bool ends = std::atexit([] {
                                     current.program.reset();
                                     current.desktop.reset();
                                 }) == 0;
        (void)ends;
        current.desktop->open(count, spreadOnRight);
        current.program = std::make_unique<ProgramOnX11>(current.desktop->display());
        current.count = count;
    }
    return current;
}

// What a client asking the server itself reads for a window list like the program's: the stacking
// list, the active window and desktop, and for each window its owner, class, title, type, state,
// desktop, decorations and geometry, each a round trip.
void BM_ListWindowsXlibBaseline(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    auto& desk = listingDesktop(count);
    Display* d = XOpenDisplay(desk.desktop->display().c_str());
    const Window root = DefaultRootWindow(d);
    auto longs = [&](Window w, const char* name, Atom type) {
        Atom actual;
        int format;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<long> out;
        if (XGetWindowProperty(d, w, XInternAtom(d, name, True), 0, 1 << 16, False, type, &actual, &format,
                               &n, &after, &data) == Success &&
            data && format == 32) {
            out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + n);
        }
        if (data) XFree(data);
        return out;
    };
    std::vector<double> samples;
    size_t listed = 0;
    const double cpuBefore = threadCpuSeconds();
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto stacking = longs(root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
        longs(root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
        longs(root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
        listed = 0;
        for (long item : stacking) {
            const Window w = static_cast<Window>(item);
            longs(w, "_NET_WM_PID", XA_CARDINAL);
            XClassHint hint{};
            if (XGetClassHint(d, w, &hint)) {
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
            longs(w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
            longs(w, "_NET_WM_STATE", XA_ATOM);
            longs(w, "_NET_WM_DESKTOP", XA_CARDINAL);
            longs(w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
            XTextProperty name{};
            if (XGetWMName(d, w, &name) && name.value) XFree(name.value);
            Window r, child;
            int x, y;
            unsigned width, height, border, depth;
            XGetGeometry(d, w, &r, &x, &y, &width, &height, &border, &depth);
            XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
            ++listed;
        }
        samples.push_back(secondsBetween(start, Clock::now()));
    }
    const double cpu = (threadCpuSeconds() - cpuBefore) / static_cast<double>(samples.size());
    XCloseDisplay(d);
    if (listed < static_cast<size_t>(count)) state.SkipWithError("the stacking list misses windows");
    baselines()["xlib_list_" + std::to_string(count)] = median(samples);
    baselines()["xlib_list_cpu_" + std::to_string(count)] = cpu;
    state.counters["p50_us"] = median(samples) * 1e6;
    state.counters["cpu_us"] = cpu * 1e6;
}

// A ping through the same socket, one connection per request: the plumbing alone.
void BM_PingBaseline(benchmark::State& state) {
    auto& desk = listingDesktop(static_cast<int>(state.range(0)));
    std::vector<double> samples;
    const double cpuBefore = desk.program->cpuSeconds();
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto reply = desk.program->request(request("ping"));
        samples.push_back(secondsBetween(start, Clock::now()));
        if (!reply || reply->find("\"ok\":true") == std::string::npos) state.SkipWithError("no ping reply");
    }
    const double cpu = (desk.program->cpuSeconds() - cpuBefore) / static_cast<double>(samples.size());
    baselines()["ping_" + std::to_string(state.range(0))] = median(samples);
    baselines()["ping_cpu_" + std::to_string(state.range(0))] = cpu;
    state.counters["p50_us"] = median(samples) * 1e6;
    state.counters["cpu_us"] = cpu * 1e6;
}

// list-windows of the primary screen, one connection per request.
void BM_ListWindows(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    auto& desk = listingDesktop(count);
    const std::string line = request("list-windows", R"({"screen":"RIGHT"})");
    std::vector<double> samples;
    std::optional<std::string> reply;
    const double cpuBefore = desk.program->cpuSeconds();
    for (auto _ : state) {
        const auto start = Clock::now();
        reply = desk.program->request(line);
        samples.push_back(secondsBetween(start, Clock::now()));
    }
    const double cpu = (desk.program->cpuSeconds() - cpuBefore) / static_cast<double>(samples.size());
    size_t reported = 0;
    if (reply) {
        const auto json = nlohmann::json::parse(*reply, nullptr, false);
        if (json.is_object() && json.contains("result") && json["result"].is_array())
            reported = json["result"].size();
    }
    if (reported != static_cast<size_t>(count))
        state.SkipWithError("list-windows did not report every window");
    const double p50 = median(samples);
    state.counters["p50_us"] = p50 * 1e6;
    state.counters["cpu_us"] = cpu * 1e6;
    state.counters["cpu_us_per_window"] = cpu * 1e6 / count;
    setRatio(state, "vs_xlib", {"xlib_list_" + std::to_string(count)}, p50);
    setRatio(state, "vs_ping", {"ping_" + std::to_string(count)}, p50);
    // The program's CPU per request against what a client reading the same windows itself spends, plus
    // the socket's own cost (a ping's): at most 1 when answering costs no more than the reading.
    const double floor = baselines()["xlib_list_cpu_" + std::to_string(count)] +
                         baselines()["ping_cpu_" + std::to_string(count)];
    if (floor > 0) state.counters["cpu_vs_xlib_and_ping"] = cpu / floor;
}

// ---- Retiling 20 windows: tiles <-> accordion through the socket, until the last ConfigureNotify.

constexpr int kRetiled = 20;
constexpr double kQuiet = 0.15;

struct RetileResult {
    double total = 0;   // request to last ConfigureNotify
    double spread = 0;  // first to last ConfigureNotify
    size_t moved = 0;
};

// Waits for the burst of ConfigureNotify events that `start` caused, and for the reply when a request
// socket is given, until nothing came for the quiet time.
RetileResult awaitBurst(EventClock& clock, Clock::time_point start, int requestFd) {
    std::string reply;
    bool replied = requestFd < 0;
    auto lastActivity = Clock::now();
    while (secondsBetween(start, Clock::now()) < 10) {
        if (!replied && ProgramOnX11::readReply(requestFd, reply)) replied = true;
        const bool any = clock.pump(replied ? 0.01 : 0.001);
        if (any) lastActivity = Clock::now();
        if (replied && !clock.configures().empty() && secondsBetween(lastActivity, Clock::now()) > kQuiet)
            break;
        if (replied && clock.configures().empty() && secondsBetween(start, Clock::now()) > 2) break;
    }
    RetileResult r;
    if (clock.configures().empty()) return r;
    std::set<unsigned long> moved;
    for (const auto& c : clock.configures()) moved.insert(c.window);
    r.total = secondsBetween(start, clock.configures().back().at);
    r.spread = secondsBetween(clock.configures().front().at, clock.configures().back().at);
    r.moved = moved.size();
    return r;
}

// Where the program puts the 20 windows in tiles and in accordion: each frame, and its client's size.
struct Placement {
    Box frame;
    long clientWidth = 0, clientHeight = 0;
};
using Arrangement = std::vector<Placement>;

std::vector<Arrangement> programArrangements(Desktop& desktop) {
    ProgramOnX11 program(desktop.display());
    EventClock clock(desktop.display());
    clock.watch(desktop.windows());
    std::vector<Arrangement> out;
    const std::pair<const char*, const char*> steps[] = {
        {"toggle-auto-tiling", R"({"enabled":true,"screen":"RIGHT"})"},
        {"layout-mode", R"({"mode":"tiles","screen":"RIGHT"})"},
        {"layout-mode", R"({"mode":"accordion","screen":"RIGHT"})"}};
    for (const auto& [cmd, args] : steps) {
        clock.drop();
        const auto reply = program.request(request(cmd, args));
        if (!reply || reply->find("\"ok\":true") == std::string::npos)
            throw std::runtime_error(std::string("automatic tiling did not start: ") +
                                     reply.value_or("no reply"));
        awaitBurst(clock, Clock::now(), -1);
        if (std::string(cmd) != "layout-mode") continue;
        Arrangement arrangement;
        for (unsigned long w : desktop.windows()) {
            const auto f = desktop.probe().frame(w);
            const auto c = desktop.probe().clientBox(w);
            if (!f || !c) throw std::runtime_error("a window has no frame");
            arrangement.push_back({{f->x, f->y, f->width, f->height}, c->width, c->height});
        }
        out.push_back(std::move(arrangement));
    }
    return out;
}

// A plain client making the program's moves itself (tiles <-> accordion, as the program places the
// windows): every request sent, then the events awaited. Two forms: the window manager's message
// (north-west gravity, from a pager), or a configure request on the client, which the window manager
// handles as the client's own.
void BM_RetileXlibBaseline(benchmark::State& state) {
    const bool message = state.range(0) == 0;
    state.SetLabel(message ? "_NET_MOVERESIZE_WINDOW" : "ConfigureRequest");
    Desktop desktop;
    desktop.open(kRetiled, spreadOnRight);
    const auto arrangements = programArrangements(desktop);
    EventClock clock(desktop.display());
    clock.watch(desktop.windows());
    Display* d = XOpenDisplay(desktop.display().c_str());
    const Atom moveResize = XInternAtom(d, "_NET_MOVERESIZE_WINDOW", False);
    std::vector<double> totals, spreads, serverCpus;
    size_t misplaced = 0;
    int round = 0;
    for (auto _ : state) {
        clock.drop();
        const Arrangement& target = arrangements[static_cast<size_t>(round++ % 2)];
        const double serverBefore = desktop.serverCpuSeconds();
        const auto start = Clock::now();
        for (size_t i = 0; i < target.size(); ++i) {
            const Placement& p = target[i];
            const Window w = desktop.windows()[i];
            if (message) {
                XEvent e{};
                e.xclient.type = ClientMessage;
                e.xclient.window = w;
                e.xclient.message_type = moveResize;
                e.xclient.format = 32;
                e.xclient.data.l[0] = 1 | 0xf << 8 | 2 << 12;
                e.xclient.data.l[1] = p.frame.x;
                e.xclient.data.l[2] = p.frame.y;
                e.xclient.data.l[3] = p.clientWidth;
                e.xclient.data.l[4] = p.clientHeight;
                XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
                           &e);
            } else {
                // North-west gravity: x and y place the frame's corner.
                XMoveResizeWindow(d, w, static_cast<int>(p.frame.x), static_cast<int>(p.frame.y),
                                  static_cast<unsigned>(p.clientWidth),
                                  static_cast<unsigned>(p.clientHeight));
            }
        }
        XFlush(d);
        const RetileResult r = awaitBurst(clock, start, -1);
        serverCpus.push_back(desktop.serverCpuSeconds() - serverBefore);
        totals.push_back(r.total);
        spreads.push_back(r.spread);
        state.SetIterationTime(std::max(r.total, 1e-6));
        const auto frames = desktop.frames();
        for (size_t i = 0; i < target.size(); ++i) misplaced += frames[i] == target[i].frame ? 0 : 1;
    }
    XCloseDisplay(d);
    if (misplaced > 0) state.SkipWithError("a window did not end where it was asked to");
    baselines()[message ? "xlib_retile_message" : "xlib_retile_request"] = median(totals);
    state.counters["total_ms"] = median(totals) * 1e3;
    state.counters["spread_ms"] = median(spreads) * 1e3;
    state.counters["server_cpu_ms"] = median(serverCpus) * 1e3;
}

// The program on a desktop of 20 windows with automatic tiling on for the primary screen, tiled.
struct TilingDesktop {
    Desktop desktop;
    std::unique_ptr<XReplyCounter> counter;
    std::unique_ptr<ProgramOnX11> program;
    std::unique_ptr<EventClock> clock;

    // `path` runs another build of the program (empty: this one).
    explicit TilingDesktop(bool countRoundTrips,
                           const std::function<std::vector<std::string>(int)>& extra = nullptr,
                           const std::string& path = {}) {
        desktop.open(kRetiled, spreadOnRight, extra);
        if (countRoundTrips) counter = XReplyCounter::start(desktop.display());
        program = std::make_unique<ProgramOnX11>(counter ? counter->display() : desktop.display(), path);
        clock = std::make_unique<EventClock>(desktop.display());
        clock->watch(desktop.windows());
        const std::pair<const char*, const char*> steps[] = {
            {"toggle-auto-tiling", R"({"enabled":true,"screen":"RIGHT"})"},
            {"layout-mode", R"({"mode":"tiles","screen":"RIGHT"})"}};
        for (const auto& [cmd, args] : steps) {
            const auto reply = program->request(request(cmd, args));
            if (!reply || reply->find("\"ok\":true") == std::string::npos)
                throw std::runtime_error(std::string("automatic tiling did not start: ") +
                                         reply.value_or("no reply"));
            awaitBurst(*clock, Clock::now(), -1);
        }
    }
};

void retile(benchmark::State& state, bool countRoundTrips) {
    TilingDesktop tiling(countRoundTrips);
    std::vector<double> totals, spreads, cpus, serverCpus, roundTrips;
    size_t moved = 0;
    int round = 0;
    for (auto _ : state) {
        tiling.clock->drop();
        const char* mode = round++ % 2 == 0 ? "accordion" : "tiles";
        const double cpuBefore = tiling.program->cpuSeconds();
        const double serverBefore = tiling.desktop.serverCpuSeconds();
        const uint64_t repliesBefore = tiling.counter ? tiling.counter->replies() : 0;
        const auto start = Clock::now();
        const int fd = tiling.program->send(
            request("layout-mode", std::string(R"({"mode":")") + mode + R"(","screen":"RIGHT"})"));
        const RetileResult r = awaitBurst(*tiling.clock, start, fd);
        if (fd >= 0) ::close(fd);
        cpus.push_back(tiling.program->cpuSeconds() - cpuBefore);
        serverCpus.push_back(tiling.desktop.serverCpuSeconds() - serverBefore);
        totals.push_back(r.total);
        spreads.push_back(r.spread);
        moved = r.moved;
        if (tiling.counter && r.moved > 0)
            roundTrips.push_back(static_cast<double>(tiling.counter->replies() - repliesBefore) / r.moved);
        state.SetIterationTime(std::max(r.total, 1e-6));
    }
    if (moved < kRetiled) state.SkipWithError("not every window moved");
    state.counters["total_ms"] = median(totals) * 1e3;
    state.counters["spread_ms"] = median(spreads) * 1e3;
    state.counters["cpu_ms"] = median(cpus) * 1e3;
    state.counters["server_cpu_ms"] = median(serverCpus) * 1e3;
    if (countRoundTrips) state.counters["round_trips_per_window"] = median(roundTrips);
    // Against the faster of the plain client's two forms.
    setRatio(state, "vs_xlib", {"xlib_retile_message", "xlib_retile_request"}, median(totals));
}

void BM_Retile20(benchmark::State& state) {
    retile(state, false);
}

// The same through a display that counts the server's replies: X round trips per moved window.
void BM_Retile20RoundTrips(benchmark::State& state) {
    retile(state, true);
}

// ---- 20 new windows with automatic tiling on: from the last one listed until all are placed.

void BM_Place20NewWindows(benchmark::State& state) {
    Desktop desktop;
    ProgramOnX11 program(desktop.display());
    const auto reply = program.request(request("toggle-auto-tiling", R"({"enabled":true,"screen":"RIGHT"})"));
    if (!reply || reply->find("\"ok\":true") == std::string::npos) {
        state.SkipWithError("automatic tiling did not start");
        return;
    }
    EventClock clock(desktop.display());
    std::vector<double> placed, fromFirst;
    for (auto _ : state) {
        clock.drop();
        const auto start = Clock::now();
        // All on top of each other: until the program places them, they overlap.
        desktop.open(kRetiled, [](int) { return std::to_string(kLeftWidth + 100) + ",100"; });
        const auto listedAt = Clock::now();
        clock.watch(desktop.windows());
        bool done = false;
        std::optional<Clock::time_point> last;
        while (!done && secondsBetween(listedAt, Clock::now()) < 15) {
            if (clock.pump(0.05)) {
                if (!clock.configures().empty()) last = clock.configures().back().at;
                continue;
            }
            // Quiet for a moment: placed once no two frames overlap.
            const auto frames = desktop.frames();
            done = last.has_value();
            for (size_t i = 0; i < frames.size() && done; ++i) {
                for (size_t j = i + 1; j < frames.size() && done; ++j) done = !frames[i].overlaps(frames[j]);
            }
        }
        if (!done) {
            state.SkipWithError("the new windows were not all placed");
            break;
        }
        placed.push_back(secondsBetween(listedAt, *last));
        fromFirst.push_back(secondsBetween(start, *last));
        state.SetIterationTime(placed.back());
        desktop.closeAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // the program sees them go
    }
    state.counters["placed_after_listed_s"] = median(placed);
    state.counters["placed_after_launch_s"] = median(fromFirst);
}

// ---- Many windows mapped at once with automatic tiling on: until the layout is placed, and how long
// the socket kept requests waiting meanwhile.

// Pings the program on a thread of its own, one connection at a time, until stopped; a ping that gets
// no answer counts as waiting until its timeout.
class Pinger {
  public:
    struct Ping {
        double sentAfter = 0;  // seconds since the pinger started
        double waited = 0;
    };

    explicit Pinger(const ProgramOnX11& program) : thread_([this, &program] { run(program); }) {}
    ~Pinger() { stop(); }
    Pinger(const Pinger&) = delete;
    Pinger& operator=(const Pinger&) = delete;

    std::vector<Ping> stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        std::lock_guard lock(mutex_);
        return pings_;
    }

  private:
    void run(const ProgramOnX11& program) {
        constexpr double kTimeout = 120;
        const auto begin = Clock::now();
        while (!stopping_) {
            const auto start = Clock::now();
            const auto reply = program.request(request("ping"), kTimeout);
            const double waited = reply ? secondsBetween(start, Clock::now()) : kTimeout;
            {
                std::lock_guard lock(mutex_);
                pings_.push_back({secondsBetween(begin, start), waited});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<Ping> pings_;
    std::thread thread_;
};

double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size())))];
}

// How many windows of 180 x 120 (the smallest a window is tiled at) the tiles layout holds on a visible
// frame: rows of 120 and zones of 180, 5 apart and 5 from the edges.
int tilesCapacity(double width, double height) {
    const int perRow = static_cast<int>((width - 10 + 5) / (180 + 5));
    const int rows = static_cast<int>((height - 10 + 5) / (120 + 5));
    return std::max(perRow, 1) * std::max(rows, 1);
}

// Whether the windows' frames lie on the right monitor without overlapping (zones rounded outward may
// share a point).
bool placedApart(const std::vector<Box>& frames) {
    for (const auto& f : frames) {
        if (f.width <= 0 || f.x < kLeftWidth || f.y < 0 || f.x + f.width > kLeftWidth + kRightWidth ||
            f.y + f.height > kRightHeight)
            return false;
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        for (size_t j = i + 1; j < frames.size(); ++j) {
            const Box a{frames[i].x, frames[i].y, frames[i].width - 1, frames[i].height - 1};
            if (a.overlaps(frames[j])) return false;
        }
    }
    return true;
}

// `count` windows appear at once on the right monitor, on top of one another, with automatic tiling on.
// Counters: `assigned_s`, from the last window listed until list-windows shows every tilable window in a
// zone; `placed_s`, until those windows' frames lie apart on the monitor as well and none of them moves
// any more (its last move counts: a layout the window manager is still replacing with a later one is not
// placed; the 1.5 s settle included); `moves_after_apart`, the moves seen once the frames first lay
// apart; `worst_ping_ms` and `p99_ping_ms`, the socket meanwhile, a second of quiet after the placing
// included (`worst_ping_sent_s`: when the worst ping went, from the first window launched); `cpu_s`, the
// program's CPU time from the first window launched to the end of that quiet second; `log_KiB`, the
// session log's size then.
// QUENVALE_BENCH_PLACE_LIMIT bounds the wait (seconds, default 30: a placed layout takes a few). With
// QUENVALE_BENCH_MAP_ROUND_TRIPS=1 the program reaches the server through a reply counter, and
// `round_trips` counts its round trips (every connection of the process) over the same time as `cpu_s`.
// With another build of the program beside this one (QUENVALE_BENCH_BASELINE_PROGRAM=path), each round
// runs the same burst with it first, on a desktop of its own: `baseline_worst_ping_ms`,
// `baseline_p99_ping_ms` and `worst_ping_vs_baseline`. QUENVALE_BENCH_MAP_ROUNDS rounds (default 1), each
// counter the median of the rounds.
struct MapWindowsAtOnce {
    std::map<std::string, double> counters;
    std::optional<double> placed;
};

MapWindowsAtOnce mapWindowsAtOnce(int count, double limit, bool countRoundTrips, const std::string& path) {
    MapWindowsAtOnce result;
    auto& counters = result.counters;
    Desktop desktop;
    auto counter = countRoundTrips ? XReplyCounter::start(desktop.display()) : nullptr;
    ProgramOnX11 program(counter ? counter->display() : desktop.display(), path);
    const auto on = program.request(request("toggle-auto-tiling", R"({"enabled":true,"screen":"RIGHT"})"));
    const auto screens = program.request(request("list-screens"));
    if (!on || on->find("\"ok\":true") == std::string::npos || !screens)
        throw std::runtime_error("automatic tiling did not start");
    // The right monitor, by its size: its name is the desktop's.
    std::optional<int> capacity;
    // Parsed into a variable first: a range over a part of a temporary outlives the temporary.
    const auto listed = nlohmann::json::parse(*screens, nullptr, false);
    for (const auto& screen : listed.value("result", nlohmann::json::array())) {
        const auto& whole = screen["frame"];
        if (whole["width"].get<double>() != kRightWidth || whole["height"].get<double>() != kRightHeight)
            continue;
        const auto& frame = screen["visibleFrame"];
        capacity =
            std::min(count, tilesCapacity(frame["width"].get<double>(), frame["height"].get<double>()));
    }
    if (!capacity) throw std::runtime_error("no screen of the right monitor's size: " + *screens);

    auto pinger = std::make_unique<Pinger>(program);
    const double cpuBefore = program.cpuSeconds();
    const uint64_t repliesBefore = counter ? counter->replies() : 0;
    const auto start = Clock::now();
    desktop.openMany(count, 10, std::to_string(kLeftWidth + 100) + ",100");
    const auto listedAt = Clock::now();
    EventClock clock(desktop.display());
    clock.watch(desktop.windows());
    std::optional<Clock::time_point> lastMove;
    // Notes the watched windows' moves as they come, for `seconds`.
    const auto watchMoves = [&](double seconds) {
        const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(seconds));
        for (auto now = Clock::now(); now < until; now = Clock::now()) {
            if (clock.pump(secondsBetween(now, until)) && !clock.configures().empty())
                lastMove = clock.configures().back().at;
        }
    };
    std::optional<double> assigned;
    int movesAfterApart = 0;
    const std::string listing = request("list-windows", R"({"screen":"RIGHT"})");
    while (!result.placed && secondsBetween(listedAt, Clock::now()) < limit) {
        watchMoves(0.1);
        const auto reply = program.request(listing, limit);
        if (!reply) continue;
        const auto json = nlohmann::json::parse(*reply, nullptr, false);
        if (!json.is_object() || !json["result"].is_array()) continue;
        // Zoned windows by their X id ("window-<id>").
        std::vector<unsigned long> zoned;
        for (const auto& w : json["result"]) {
            if (!w.contains("zoneID") || w["zoneID"].is_null() || !w["id"].is_string()) continue;
            const std::string id = w["id"];
            if (id.rfind("window-", 0) == 0) zoned.push_back(std::stoul(id.substr(7)));
        }
        if (static_cast<int>(zoned.size()) < *capacity) continue;
        if (!assigned) assigned = secondsBetween(listedAt, Clock::now());
        std::vector<Box> frames;
        for (unsigned long w : zoned) {
            const auto f = desktop.probe().frame(w);
            frames.push_back(f ? Box{f->x, f->y, f->width, f->height} : Box{});
        }
        if (!placedApart(frames)) continue;
        const auto apartAt = Clock::now();
        const auto movesBefore = clock.configures().size();
        watchMoves(1.0);
        frames.clear();
        for (unsigned long w : zoned) {
            const auto f = desktop.probe().frame(w);
            frames.push_back(f ? Box{f->x, f->y, f->width, f->height} : Box{});
        }
        // Moved apart again by a later layout: placed once the last move is done.
        if (!placedApart(frames)) continue;
        movesAfterApart = static_cast<int>(clock.configures().size() - movesBefore);
        result.placed = secondsBetween(listedAt, lastMove && *lastMove > apartAt ? *lastMove : apartAt);
    }
    const auto pings = pinger->stop();
    std::vector<double> waits;
    Pinger::Ping worst;
    for (const auto& ping : pings) {
        waits.push_back(ping.waited);
        if (ping.waited > worst.waited) worst = ping;
    }
    counters["listed_after_launch_s"] = secondsBetween(start, listedAt);
    counters["assigned_s"] = assigned.value_or(-1);
    counters["placed_s"] = result.placed.value_or(-1);
    counters["moves_after_apart"] = movesAfterApart;
    counters["tiled"] = *capacity;
    counters["pings"] = static_cast<double>(pings.size());
    counters["worst_ping_ms"] = worst.waited * 1e3;
    counters["worst_ping_sent_s"] = worst.sentAfter;
    counters["p99_ping_ms"] = quantile(waits, 0.99) * 1e3;
    counters["cpu_s"] = program.cpuSeconds() - cpuBefore;
    if (counter) counters["round_trips"] = static_cast<double>(counter->replies() - repliesBefore);
    counters["log_KiB"] = static_cast<double>(program.sessionLogBytes()) / 1024;
    return result;
}

void BM_MapWindowsAtOnce(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const char* limitText = std::getenv("QUENVALE_BENCH_PLACE_LIMIT");
    const double limit = limitText ? std::atof(limitText) : 30;
    const char* tripsText = std::getenv("QUENVALE_BENCH_MAP_ROUND_TRIPS");
    const bool countRoundTrips = tripsText && std::string(tripsText) == "1";
    const char* roundsText = std::getenv("QUENVALE_BENCH_MAP_ROUNDS");
    const int rounds = std::max(roundsText ? std::atoi(roundsText) : 1, 1);
    const char* baselineText = std::getenv("QUENVALE_BENCH_BASELINE_PROGRAM");
    const std::string baselinePath = baselineText ? baselineText : "";
    for (auto _ : state) {
        std::map<std::string, std::vector<double>> ours;
        std::vector<double> theirWorst, theirP99;
        bool allPlaced = true;
        try {
            for (int round = 0; round < rounds; ++round) {
                // Taken in turns, so that what else the machine does weighs on both alike.
                if (!baselinePath.empty()) {
                    const auto theirs = mapWindowsAtOnce(count, limit, false, baselinePath);
                    theirWorst.push_back(theirs.counters.at("worst_ping_ms"));
                    theirP99.push_back(theirs.counters.at("p99_ping_ms"));
                }
                const auto run = mapWindowsAtOnce(count, limit, countRoundTrips, "");
                for (const auto& [name, value] : run.counters) ours[name].push_back(value);
                allPlaced = allPlaced && run.placed;
            }
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        for (const auto& [name, values] : ours) state.counters[name] = median(values);
        if (!theirWorst.empty()) {
            state.counters["baseline_worst_ping_ms"] = median(theirWorst);
            state.counters["baseline_p99_ping_ms"] = median(theirP99);
            state.counters["worst_ping_vs_baseline"] =
                median(theirWorst) > 0 ? median(ours["worst_ping_ms"]) / median(theirWorst) : 0;
        }
        const double placed = median(ours["placed_s"]);
        state.SetIterationTime(allPlaced ? placed : limit);
        // Reported with its figures rather than as an error, which would hide them.
        if (!allPlaced) state.SetLabel("NOT PLACED within " + std::to_string(static_cast<int>(limit)) + " s");
    }
}

// ---- Windows that do not take their frames: the window manager stopped, or windows that put themselves
// back. The 20 tiled windows are retiled over the socket meanwhile (the other mode, then a rebalance, each
// a request of its own, ending in tiles) while pings go through the same socket.

// Asks for retiles for `seconds`, one request at a time; the longest any of them waited for its reply.
double askRetiles(const ProgramOnX11& program, double seconds) {
    constexpr double kTimeout = 120;
    double worst = 0;
    const auto start = Clock::now();
    for (int round = 0;; ++round) {
        const bool last = secondsBetween(start, Clock::now()) >= seconds;
        const char* mode = last || round % 2 == 1 ? "tiles" : "accordion";
        for (const auto& line :
             {request("layout-mode", std::string(R"({"mode":")") + mode + R"(","screen":"RIGHT"})"),
              request("rebalance")}) {
            const auto sent = Clock::now();
            const auto reply = program.request(line, kTimeout);
            worst = std::max(worst, reply ? secondsBetween(sent, Clock::now()) : kTimeout);
        }
        if (last) return worst;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

// What the pings and the retile requests waited.
void reportWaits(benchmark::State& state, const std::vector<Pinger::Ping>& pings, double worstRequest) {
    std::vector<double> waits;
    double worst = 0;
    for (const auto& ping : pings) {
        waits.push_back(ping.waited);
        worst = std::max(worst, ping.waited);
    }
    state.counters["pings"] = static_cast<double>(pings.size());
    state.counters["worst_ping_ms"] = worst * 1e3;
    state.counters["p99_ping_ms"] = quantile(waits, 0.99) * 1e3;
    state.counters["worst_request_ms"] = worstRequest * 1e3;
}

// The windows the right monitor's list-windows shows in a zone.
int zonedWindows(const ProgramOnX11& program) {
    const auto reply = program.request(request("list-windows", R"({"screen":"RIGHT"})"), 30);
    const auto json = nlohmann::json::parse(reply.value_or(""), nullptr, false);
    if (!json.is_object() || !json["result"].is_array()) return -1;
    int zoned = 0;
    for (const auto& w : json["result"])
        if (w.contains("zoneID") && !w["zoneID"].is_null()) ++zoned;
    return zoned;
}

// The window manager stopped (SIGSTOP) for QUENVALE_BENCH_STOP_SECONDS (default 5, past the program's own
// checks of windows on their way; the user's case is 20 s) while the windows are retiled.
// The retiles start from the other layout, so that the windows are out of the last retile's zones meanwhile.
// `landed_s`: from the window manager's resumption until the last move of a window, once the windows fill
// the zones of the last retile, one each, and none has moved for a second (-1: not so within 15 s);
// `moves_after_resume`: the windows' configure events meanwhile (each move or resize the window manager
// made, or told the window of);
// `zoned_after_landed` and `zoned_later`: the windows list-windows shows in a zone once they landed and
// 3 s later, past the later check of each write (of `windows`).
void BM_RetileWhileWindowManagerStopped(benchmark::State& state) {
    const char* stopText = std::getenv("QUENVALE_BENCH_STOP_SECONDS");
    const double stop = stopText ? std::atof(stopText) : 5;
    for (auto _ : state) {
        std::vector<Box> tiles;
        TilingDesktop tiling(false);
        // Where the last retile puts the windows: tiles, rebalanced.
        for (const char* step :
             {R"({"mode":"tiles","screen":"RIGHT"})", "", R"({"mode":"accordion","screen":"RIGHT"})"}) {
            tiling.clock->drop();
            const auto start = Clock::now();
            tiling.program->request(*step ? request("layout-mode", step) : request("rebalance"));
            awaitBurst(*tiling.clock, start, -1);
            if (!*step) tiles = tiling.desktop.frames();
        }
        auto pinger = std::make_unique<Pinger>(*tiling.program);
        const pid_t windowManager = tiling.desktop.windowManagerPid();
        struct Resume {
            pid_t pid;
            ~Resume() { ::kill(pid, SIGCONT); }
        } resume{windowManager};
        ::kill(windowManager, SIGSTOP);
        const double worstRequest = askRetiles(*tiling.program, stop);
        tiling.clock->drop();
        ::kill(windowManager, SIGCONT);
        const auto resumed = Clock::now();
        // Until the windows have been still for a second: they may pass through the last retile's zones
        // while earlier retiles are still being replayed.
        for (auto lastMove = resumed; secondsBetween(resumed, Clock::now()) < 15;) {
            if (tiling.clock->pump(0.05)) lastMove = tiling.clock->configures().back().at;
            if (secondsBetween(lastMove, Clock::now()) >= 1) break;
        }
        // The tiles may hold the windows in another order than before.
        const auto sorted = [](std::vector<Box> boxes) {
            std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
                return std::tie(a.x, a.y, a.width, a.height) < std::tie(b.x, b.y, b.width, b.height);
            });
            return boxes;
        };
        std::optional<double> landed;
        if (sorted(tiling.desktop.frames()) == sorted(tiles)) {
            const auto& moved = tiling.clock->configures();
            landed = moved.empty() ? 0 : secondsBetween(resumed, moved.back().at);
        }
        const auto moves = tiling.clock->configures().size();
        const int zonedAfter = zonedWindows(*tiling.program);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const int zonedLater = zonedWindows(*tiling.program);
        reportWaits(state, pinger->stop(), worstRequest);
        state.counters["stopped_s"] = stop;
        state.counters["landed_s"] = landed.value_or(-1);
        state.counters["moves_after_resume"] = static_cast<double>(moves);
        state.counters["windows"] = static_cast<double>(tiles.size());
        state.counters["zoned_after_landed"] = zonedAfter;
        state.counters["zoned_later"] = zonedLater;
        state.SetIterationTime(stop);
        if (!landed) state.SetLabel("NOT LANDED within 15 s");
    }
}

// `focus` requests, one after another, while the window manager is stopped: `focus_p50_ms` and
// `focus_worst_ms` what each waited for its reply, beside pings through the same socket meanwhile.
void BM_FocusWhileWindowManagerStopped(benchmark::State& state) {
    for (auto _ : state) {
        TilingDesktop tiling(false);
        auto pinger = std::make_unique<Pinger>(*tiling.program);
        const pid_t windowManager = tiling.desktop.windowManagerPid();
        struct Resume {
            pid_t pid;
            ~Resume() { ::kill(pid, SIGCONT); }
        } resume{windowManager};
        ::kill(windowManager, SIGSTOP);
        std::vector<double> focuses;
        for (int i = 0; i < 20; ++i) {
            const auto sent = Clock::now();
            const auto reply = tiling.program->request(
                request("focus", i % 2 ? R"({"direction":"left"})" : R"({"direction":"right"})"), 120);
            focuses.push_back(reply ? secondsBetween(sent, Clock::now()) : 120);
        }
        ::kill(windowManager, SIGCONT);
        reportWaits(state, pinger->stop(), *std::max_element(focuses.begin(), focuses.end()));
        state.counters["focus_p50_ms"] = median(focuses) * 1e3;
        state.counters["focus_worst_ms"] = *std::max_element(focuses.begin(), focuses.end()) * 1e3;
        state.SetIterationTime(median(focuses));
    }
}

// Five of the windows put themselves back after every move, as applications that restore their own
// geometry do, while the windows are retiled for QUENVALE_BENCH_HOLD_SECONDS (default 3).
void BM_RetileWithWindowsThatPutThemselvesBack(benchmark::State& state) {
    const char* holdText = std::getenv("QUENVALE_BENCH_HOLD_SECONDS");
    const double hold = holdText ? std::atof(holdText) : 3;
    for (auto _ : state) {
        TilingDesktop tiling(false, [](int i) {
            return i % 4 == 0 ? std::vector<std::string>{"--hold-place"} : std::vector<std::string>{};
        });
        auto pinger = std::make_unique<Pinger>(*tiling.program);
        const double worstRequest = askRetiles(*tiling.program, hold);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        reportWaits(state, pinger->stop(), worstRequest);
        state.SetIterationTime(hold);
    }
}

// ---- Retiling many windows: the program's CPU for each retile, its later checks of the moved windows
// included, beside another build of the program run on a desktop of its own in the same rounds
// (QUENVALE_BENCH_BASELINE_PROGRAM=path; scripts/bench-against.sh builds one from a commit).

// Waits until `program` has used no more than a few milliseconds of CPU for half a second, at least
// `atLeast` seconds after `from` (bounded by 30 s); the CPU it used from `cpuFrom` on.
double cpuUntilQuiet(const ProgramOnX11& program, Clock::time_point from, double atLeast, double cpuFrom) {
    double last = program.cpuSeconds();
    auto quietSince = Clock::now();
    while (secondsBetween(from, Clock::now()) < 30) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double now = program.cpuSeconds();
        if (now - last > 0.003) {
            last = now;
            quietSince = Clock::now();
        } else if (secondsBetween(from, Clock::now()) >= atLeast &&
                   secondsBetween(quietSince, Clock::now()) >= 0.5) {
            break;
        }
    }
    return program.cpuSeconds() - cpuFrom;
}

// `count` windows on the right monitor, automatic tiling on in tiles, run by `path` (empty: this build).
struct ManyWindowsTiled {
    Desktop desktop;
    std::unique_ptr<ProgramOnX11> program;

    ManyWindowsTiled(int count, const std::string& path) {
        desktop.openMany(count, 10, std::to_string(kLeftWidth + 100) + ",100");
        program = std::make_unique<ProgramOnX11>(desktop.display(), path);
        for (const auto& [cmd, args] :
             {std::pair{"toggle-auto-tiling", R"({"enabled":true,"screen":"RIGHT"})"},
              std::pair{"layout-mode", R"({"mode":"tiles","screen":"RIGHT"})"}}) {
            const auto reply = program->request(request(cmd, args), 60);
            if (!reply || reply->find("\"ok\":true") == std::string::npos)
                throw std::runtime_error(std::string("automatic tiling did not start: ") +
                                         reply.value_or("no reply"));
            cpuUntilQuiet(*program, Clock::now(), 3.5, 0);
        }
    }
    // One retile to `mode`: the program's CPU until it is quiet again, past the later check of each write.
    double retile(const char* mode) {
        const double before = program->cpuSeconds();
        const auto sent = Clock::now();
        program->request(
            request("layout-mode", std::string(R"({"mode":")") + mode + R"(","screen":"RIGHT"})"), 60);
        return cpuUntilQuiet(*program, sent, WindowCheckDelay, before);
    }
    // Past the 2.2 s after which the program checks where each moved window stayed.
    static constexpr double WindowCheckDelay = 3.5;
};

// `cpu_ms`: the median CPU of a retile (tiles <-> accordion), rounds of QUENVALE_BENCH_RETILE_ROUNDS
// (default 4); with a baseline program, `baseline_cpu_ms` the same for it and `cpu_vs_baseline` the ratio.
// The `mean` counters are the same with means. A round takes in one or two of the program's 2 s periodic
// passes, and a pass costs more soon after the retile than on a quiet desktop: each round falls at another
// place of that timer's cycle, a median takes the round of one place, and a mean over many rounds weighs
// them all alike.
void BM_RetileMany(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const char* roundsText = std::getenv("QUENVALE_BENCH_RETILE_ROUNDS");
    const int rounds = std::max(roundsText ? std::atoi(roundsText) : 4, 1);
    const char* baselineText = std::getenv("QUENVALE_BENCH_BASELINE_PROGRAM");
    const std::string baselinePath = baselineText ? baselineText : "";
    for (auto _ : state) {
        ManyWindowsTiled ours(count, "");
        std::unique_ptr<ManyWindowsTiled> theirs;
        if (!baselinePath.empty()) theirs = std::make_unique<ManyWindowsTiled>(count, baselinePath);
        std::vector<double> cpus, baselineCpus;
        for (int round = 0; round < rounds; ++round) {
            const char* mode = round % 2 == 0 ? "accordion" : "tiles";
            // Taken in turns, so that what else the machine does weighs on both alike.
            if (theirs) baselineCpus.push_back(theirs->retile(mode));
            cpus.push_back(ours.retile(mode));
        }
        state.counters["windows"] = count;
        state.counters["cpu_ms"] = median(cpus) * 1e3;
        state.counters["cpu_mean_ms"] = mean(cpus) * 1e3;
        if (theirs) {
            state.counters["baseline_cpu_ms"] = median(baselineCpus) * 1e3;
            state.counters["cpu_vs_baseline"] =
                median(baselineCpus) > 0 ? median(cpus) / median(baselineCpus) : 0;
            state.counters["baseline_cpu_mean_ms"] = mean(baselineCpus) * 1e3;
            state.counters["cpu_mean_vs_baseline"] =
                mean(baselineCpus) > 0 ? mean(cpus) / mean(baselineCpus) : 0;
        }
        state.SetIterationTime(median(cpus));
    }
}

// Retiles asked back to back for QUENVALE_BENCH_STREAM_SECONDS (default 5), a stream of work without a
// quiet moment: `cpu_share`, the program's CPU over the wall time of the stream, and `cpu_per_retile_ms`;
// with a baseline program, streamed in turns with this one, the same for it and `cpu_share_vs_baseline`.
void BM_RetileStream(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const char* secondsText = std::getenv("QUENVALE_BENCH_STREAM_SECONDS");
    const double seconds = std::max(secondsText ? std::atof(secondsText) : 5, 1.0);
    const char* baselineText = std::getenv("QUENVALE_BENCH_BASELINE_PROGRAM");
    const std::string baselinePath = baselineText ? baselineText : "";
    // The program's CPU over the stream, and the retiles it answered.
    const auto stream = [seconds](const ProgramOnX11& program) {
        const double before = program.cpuSeconds();
        const auto start = Clock::now();
        int retiles = 0;
        while (secondsBetween(start, Clock::now()) < seconds) {
            const char* mode = retiles % 2 == 0 ? "accordion" : "tiles";
            if (program.request(
                    request("layout-mode", std::string(R"({"mode":")") + mode + R"(","screen":"RIGHT"})"),
                    60))
                ++retiles;
        }
        return std::pair{(program.cpuSeconds() - before) / secondsBetween(start, Clock::now()), retiles};
    };
    for (auto _ : state) {
        ManyWindowsTiled ours(count, "");
        std::unique_ptr<ManyWindowsTiled> theirs;
        if (!baselinePath.empty()) theirs = std::make_unique<ManyWindowsTiled>(count, baselinePath);
        const auto [baselineShare, baselineRetiles] = theirs ? stream(*theirs->program) : std::pair{0.0, 0};
        const auto [share, retiles] = stream(*ours.program);
        state.counters["windows"] = count;
        state.counters["cpu_share"] = share;
        state.counters["cpu_per_retile_ms"] = retiles > 0 ? share * seconds / retiles * 1e3 : 0;
        if (theirs) {
            state.counters["baseline_cpu_share"] = baselineShare;
            state.counters["baseline_cpu_per_retile_ms"] =
                baselineRetiles > 0 ? baselineShare * seconds / baselineRetiles * 1e3 : 0;
            state.counters["cpu_share_vs_baseline"] = baselineShare > 0 ? share / baselineShare : 0;
        }
        state.SetIterationTime(seconds);
    }
}

// `count` windows on the right monitor, and presets applied to it one after another, as a script does: each
// change refreshes snap assist while every zone is taken and the panel stays hidden. Run by `path` (empty:
// this build) through a display that counts the server's replies.
struct ManyWindowsPresets {
    Desktop desktop;
    std::unique_ptr<XReplyCounter> counter;
    std::unique_ptr<ProgramOnX11> program;

    ManyWindowsPresets(int count, const std::string& path) {
        desktop.openMany(count, 10, std::to_string(kLeftWidth + 100) + ",100");
        counter = XReplyCounter::start(desktop.display());
        program = std::make_unique<ProgramOnX11>(counter->display(), path);
        cpuUntilQuiet(*program, Clock::now(), 3.5, 0);
    }
    // `changes` presets in a row; the program's CPU and the replies it waited for, per change, until it is
    // quiet again past the later check of each write.
    std::pair<double, double> apply(int changes) {
        static const char* const presets[] = {"twoColumns", "grid2x2", "threeColumns", "fourColumns"};
        const double before = program->cpuSeconds();
        const uint64_t replies = counter->replies();
        const auto sent = Clock::now();
        for (int i = 0; i < changes; ++i) {
            program->request(
                request("layout", std::string(R"({"preset":")") + presets[i % 4] + R"(","screen":"RIGHT"})"),
                60);
        }
        const double cpu = cpuUntilQuiet(*program, sent, ManyWindowsTiled::WindowCheckDelay, before);
        return {cpu / changes, static_cast<double>(counter->replies() - replies) / changes};
    }
};

// `cpu_ms` and `round_trips`: per preset change, medians over rounds of 20 changes
// (QUENVALE_BENCH_RETILE_ROUNDS rounds, default 4); with a baseline program
// (QUENVALE_BENCH_BASELINE_PROGRAM), `baseline_*` the same for it, taken in turns, and `*_vs_baseline` the
// ratios.
void BM_PresetChangesMany(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    constexpr int kChanges = 20;
    const char* roundsText = std::getenv("QUENVALE_BENCH_RETILE_ROUNDS");
    const int rounds = std::max(roundsText ? std::atoi(roundsText) : 4, 1);
    const char* baselineText = std::getenv("QUENVALE_BENCH_BASELINE_PROGRAM");
    const std::string baselinePath = baselineText ? baselineText : "";
    for (auto _ : state) {
        ManyWindowsPresets ours(count, "");
        std::unique_ptr<ManyWindowsPresets> theirs;
        if (!baselinePath.empty()) theirs = std::make_unique<ManyWindowsPresets>(count, baselinePath);
        std::vector<double> cpus, trips, baselineCpus, baselineTrips;
        for (int round = 0; round < rounds; ++round) {
            if (theirs) {
                const auto [cpu, replies] = theirs->apply(kChanges);
                baselineCpus.push_back(cpu);
                baselineTrips.push_back(replies);
            }
            const auto [cpu, replies] = ours.apply(kChanges);
            cpus.push_back(cpu);
            trips.push_back(replies);
        }
        state.counters["windows"] = count;
        state.counters["cpu_ms"] = median(cpus) * 1e3;
        state.counters["round_trips"] = median(trips);
        if (theirs) {
            state.counters["baseline_cpu_ms"] = median(baselineCpus) * 1e3;
            state.counters["baseline_round_trips"] = median(baselineTrips);
            state.counters["cpu_vs_baseline"] =
                median(baselineCpus) > 0 ? median(cpus) / median(baselineCpus) : 0;
            state.counters["round_trips_vs_baseline"] =
                median(baselineTrips) > 0 ? median(trips) / median(baselineTrips) : 0;
        }
        state.SetIterationTime(median(cpus));
    }
}

// ---- Clients that send commands without pause: the socket's pings meanwhile, and what the commands leave
// behind them once the clients stop.

// A subscriber to every event group, on a thread of its own: when each event (heartbeats aside) arrived.
class Subscriber {
  public:
    explicit Subscriber(const ProgramOnX11& program)
        : fd_(program.send(request("subscribe"))), thread_([this] { run(); }) {}
    ~Subscriber() { stop(); }
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    std::vector<Clock::time_point> stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return events_;
    }

  private:
    void run() {
        std::string pending;
        char chunk[65536];
        while (!stopping_ && fd_ >= 0) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) return;
            const auto now = Clock::now();
            pending.append(chunk, static_cast<size_t>(n));
            for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
                if (pending.rfind(R"({"event":)", 0) == 0 && pending.rfind(R"({"event":"heartbeat")", 0) != 0)
                    events_.push_back(now);
            }
        }
    }

    int fd_;
    std::atomic<bool> stopping_{false};
    std::vector<Clock::time_point> events_;
    std::thread thread_;
};

// The program's CPU time and session log seen from a thread of their own every 50 ms from its start, each
// dated when seen: what it did after a moment is told however late the caller looks.
class ProgramSampler {
  public:
    explicit ProgramSampler(ProgramOnX11& program) : program_(program) {
        (void)program_.newSessionLogLines();
        thread_ = std::thread([this] {
            while (!stopping_) {
                sample();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~ProgramSampler() { stop(); }
    ProgramSampler(const ProgramSampler&) = delete;
    ProgramSampler& operator=(const ProgramSampler&) = delete;

    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // The CPU time of the first sample at `at` or after (the last one when none is).
    double cpuAt(Clock::time_point at) const {
        std::lock_guard lock(mutex_);
        for (const auto& [when, cpu] : cpu_)
            if (when >= at) return cpu;
        return cpu_.empty() ? 0 : cpu_.back().second;
    }
    // The last sample that ended a stretch of `window` seconds in which the CPU time grew by more than
    // `seconds`: the program was busy until then.
    Clock::time_point busyUntil(double seconds, double window) const {
        std::lock_guard lock(mutex_);
        Clock::time_point until = cpu_.empty() ? Clock::now() : cpu_.front().first;
        size_t from = 0;
        for (size_t i = 0; i < cpu_.size(); ++i) {
            while (secondsBetween(cpu_[from].first, cpu_[i].first) > window) ++from;
            if (cpu_[i].second - cpu_[from].second > seconds) until = cpu_[i].first;
        }
        return until;
    }
    std::vector<std::pair<Clock::time_point, std::string>> logLines() const {
        std::lock_guard lock(mutex_);
        return log_;
    }

  private:
    void sample() {
        const auto now = Clock::now();
        const double cpu = program_.cpuSeconds();
        auto lines = program_.newSessionLogLines();
        std::lock_guard lock(mutex_);
        cpu_.emplace_back(now, cpu);
        for (auto& line : lines) log_.emplace_back(now, std::move(line));
    }

    ProgramOnX11& program_;
    mutable std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, double>> cpu_;
    std::vector<std::pair<Clock::time_point, std::string>> log_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The 20 tiled windows; `clients` clients each send the commands below one after another, each on a
// connection of its own as scripts do, for `seconds`, while a subscriber takes every event and pings go
// through the same socket until they stop. Counters: `requests` answered; `worst_ping_ms` and `p99_ping_ms`;
// `worst_request_ms`; once the clients stop, `busy_after_last_answer_s` (until the program has used no more
// than a few milliseconds of CPU for half a second, bounded by 120 s) and `cpu_after_last_answer_s`;
// `server_and_wm_cpu_after_last_answer_s` (the X server's and the window manager's) and
// `wm_cpu_after_last_answer_s` (the window manager's alone),
// `log_lines_after_last_answer`, and `moved_line_lag_s`, how long after the last answer the session log
// told of the last move of a window it follows (0 when it told of none after it);
// `peak_rss_MiB` and `rss_MiB` then, and `rss_growth_MiB` since a quarter of the run; `events` and
// `events_after_last_answer`.
std::map<std::string, double> clientsSendCommands(int clients, double seconds, const std::string& path,
                                                  bool layoutOnly) {
    static const std::vector<std::string> mixed = {
        request("layout", R"({"preset":"twoColumns","screen":"RIGHT"})"),
        request("workspace", R"({"workspace":"workspace-2","screen":"RIGHT"})"),
        request("layout", R"({"preset":"threeColumns","screen":"RIGHT"})"),
        request("cycle-preset", R"({"direction":"forward","screen":"RIGHT"})"),
        request("workspace", R"({"workspace":"workspace-1","screen":"RIGHT"})"),
        request("layout", R"({"preset":"grid2x2","screen":"RIGHT"})"),
    };
    static const std::vector<std::string> layouts = {
        request("layout", R"({"preset":"twoColumns","screen":"RIGHT"})"),
        request("layout", R"({"preset":"threeColumns","screen":"RIGHT"})"),
        request("layout", R"({"preset":"grid2x2","screen":"RIGHT"})"),
        request("layout", R"({"preset":"fourColumns","screen":"RIGHT"})"),
    };
    const auto& commands = layoutOnly ? layouts : mixed;
    constexpr double kTimeout = 120;
    TilingDesktop tiling(false, nullptr, path);
    ProgramOnX11& program = *tiling.program;
    auto subscriber = std::make_unique<Subscriber>(program);
    auto pinger = std::make_unique<Pinger>(program);
    ProgramSampler sampler(program);
    std::mutex mutex;
    std::vector<double> waits;
    Clock::time_point lastAnswer = Clock::now();
    const auto end =
        lastAnswer + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            for (size_t i = static_cast<size_t>(c); Clock::now() < end; ++i) {
                const auto sent = Clock::now();
                const auto reply = program.request(commands[i % commands.size()], kTimeout);
                const auto answered = Clock::now();
                std::lock_guard lock(mutex);
                waits.push_back(reply ? secondsBetween(sent, answered) : kTimeout);
                if (reply) lastAnswer = std::max(lastAnswer, answered);
            }
        });
    }
    // Memory once the clients have been at it for a while: from there on it should stay where it is.
    std::this_thread::sleep_until(
        end - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds * 0.75)));
    const double runningKiB = static_cast<double>(program.residentKiB());
    for (auto& thread : threads) thread.join();
    const auto pings = pinger->stop();
    const double cpuAtLastAnswer = sampler.cpuAt(lastAnswer);
    const double desktopCpuAtLastAnswer = tiling.desktop.serverCpuSeconds();
    const double windowManagerCpuAtLastAnswer = tiling.desktop.windowManagerCpuSeconds();
    // Until quiet: no more than a few milliseconds of CPU in half a second.
    while (secondsBetween(lastAnswer, Clock::now()) < 120 &&
           secondsBetween(sampler.busyUntil(0.003, 0.5), Clock::now()) < 0.5)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sampler.stop();
    const Clock::time_point quietSince = sampler.busyUntil(0.003, 0.5);
    double logLinesAfter = 0;
    std::optional<Clock::time_point> lastMovedLine;
    for (const auto& [at, line] : sampler.logLines()) {
        if (at <= lastAnswer) continue;
        ++logLinesAfter;
        if (line.find("observée déplacée") != std::string::npos) lastMovedLine = at;
    }
    const auto events = subscriber->stop();
    std::vector<double> pingWaits;
    for (const auto& ping : pings) pingWaits.push_back(ping.waited);
    std::map<std::string, double> counters;
    counters["requests"] =
        static_cast<double>(std::count_if(waits.begin(), waits.end(), [](double w) { return w < kTimeout; }));
    counters["worst_request_ms"] = waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end()) * 1e3;
    counters["worst_ping_ms"] =
        pingWaits.empty() ? 0 : *std::max_element(pingWaits.begin(), pingWaits.end()) * 1e3;
    counters["p99_ping_ms"] = quantile(pingWaits, 0.99) * 1e3;
    counters["busy_after_last_answer_s"] = std::max(0.0, secondsBetween(lastAnswer, quietSince));
    counters["cpu_after_last_answer_s"] = program.cpuSeconds() - cpuAtLastAnswer;
    counters["log_lines_after_last_answer"] = logLinesAfter;
    counters["server_and_wm_cpu_after_last_answer_s"] =
        tiling.desktop.serverCpuSeconds() - desktopCpuAtLastAnswer;
    counters["wm_cpu_after_last_answer_s"] =
        tiling.desktop.windowManagerCpuSeconds() - windowManagerCpuAtLastAnswer;
    counters["moved_line_lag_s"] =
        lastMovedLine ? std::max(0.0, secondsBetween(lastAnswer, *lastMovedLine)) : 0;
    counters["peak_rss_MiB"] = static_cast<double>(program.peakResidentKiB()) / 1024;
    counters["rss_MiB"] = static_cast<double>(program.residentKiB()) / 1024;
    counters["rss_growth_MiB"] = counters["rss_MiB"] - runningKiB / 1024;
    counters["events"] = static_cast<double>(events.size());
    counters["events_after_last_answer"] = static_cast<double>(
        std::count_if(events.begin(), events.end(), [&](Clock::time_point t) { return t > lastAnswer; }));
    return counters;
}

// Four clients for QUENVALE_BENCH_CLIENTS_SECONDS (default 10), sending a mix of commands or (with
// QUENVALE_BENCH_CLIENTS_COMMANDS=layout) presets only; with another build of the program beside this one
// (QUENVALE_BENCH_BASELINE_PROGRAM=path), the same with it first, on a desktop of its own, its counters named
// `baseline_*`.
void BM_PingWhileClientsSendCommands(benchmark::State& state) {
    const char* commandsText = std::getenv("QUENVALE_BENCH_CLIENTS_COMMANDS");
    const bool layoutOnly = commandsText && std::string(commandsText) == "layout";
    const char* secondsText = std::getenv("QUENVALE_BENCH_CLIENTS_SECONDS");
    const double seconds = secondsText ? std::atof(secondsText) : 10;
    const char* baselineText = std::getenv("QUENVALE_BENCH_BASELINE_PROGRAM");
    const std::string baselinePath = baselineText ? baselineText : "";
    for (auto _ : state) {
        try {
            if (!baselinePath.empty()) {
                for (const auto& [name, value] : clientsSendCommands(4, seconds, baselinePath, layoutOnly))
                    state.counters["baseline_" + name] = value;
            }
            for (const auto& [name, value] : clientsSendCommands(4, seconds, "", layoutOnly))
                state.counters[name] = value;
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        state.SetIterationTime(state.counters["worst_ping_ms"] / 1e3);
    }
}

// ---- A client that writes a long forged client list: ids that name no window, appended to what the
// window manager lists (the test client's --forge), once or again every `everyMs` with new ids.

// The 20 windows are on the desktop; pings go through the socket from before the first forged list until
// QUENVALE_BENCH_FORGE_SECONDS (default 3) after it, and until a window opened then is listed.
// Counters: `worst_ping_ms` and `p99_ping_ms`; `found_s`, from the window manager listing the new window
// until list-windows shows it (-1: not within 30 s); `cpu_s`, the program's CPU time from the first
// forged list on; `rss_MiB` at the end.
void BM_ForgedClientList(benchmark::State& state) {
    const long forged = state.range(0);
    const long everyMs = state.range(1);
    const char* secondsText = std::getenv("QUENVALE_BENCH_FORGE_SECONDS");
    const double seconds = secondsText ? std::atof(secondsText) : 3;
    constexpr double kFindLimit = 30;
    for (auto _ : state) {
        Desktop desktop;
        desktop.open(kRetiled, spreadOnRight);
        ProgramOnX11 program(desktop.display());
        auto pinger = std::make_unique<Pinger>(program);
        std::vector<std::string> argv = {QUENVALE_X11_TEST_CLIENT, "--class", "Forger", "--forge",
                                         std::to_string(forged)};
        if (everyMs > 0) {
            argv.push_back("--forge-every");
            argv.push_back(std::to_string(everyMs));
        }
        auto forger = ChildProcess::spawn(argv, desktop.display(), true);
        const auto ready = forger.readLine(10);
        const auto done = forger.readLine(30);
        if (!ready || !done || *done != "forged") {
            state.SkipWithError("the forging client did not write its list");
            return;
        }
        const double cpuBefore = program.cpuSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        desktop.open(1, [](int) { return std::to_string(kLeftWidth + 500) + ",500"; });
        const auto listedAt = Clock::now();
        const std::string id = "\"window-" + std::to_string(desktop.windows().back()) + "\"";
        std::optional<double> found;
        while (!found && secondsBetween(listedAt, Clock::now()) < kFindLimit) {
            const auto reply = program.request(request("list-windows"), kFindLimit);
            if (reply && reply->find(id) != std::string::npos) {
                found = secondsBetween(listedAt, Clock::now());
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        const auto pings = pinger->stop();
        std::vector<double> waits;
        for (const auto& ping : pings) waits.push_back(ping.waited);
        state.counters["pings"] = static_cast<double>(pings.size());
        state.counters["worst_ping_ms"] =
            (waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end())) * 1e3;
        state.counters["p99_ping_ms"] = quantile(waits, 0.99) * 1e3;
        state.counters["found_s"] = found.value_or(-1);
        state.counters["cpu_s"] = program.cpuSeconds() - cpuBefore;
        state.counters["rss_MiB"] = static_cast<double>(program.residentKiB()) / 1024;
        state.SetIterationTime(seconds);
        if (!found) state.SetLabel("NEW WINDOW NOT LISTED within 30 s");
    }
}

// ---- A client that flips windows of its own in and out of the client list (the test client's --flip):
// `windows` real windows the window manager does not manage, listed after what it lists and taken out again,
// one change every `every_ms`.

// One desktop with the 20 windows, the program, the flipping client and pings through the socket.
struct FlippedDesktop {
    Desktop desktop;
    std::unique_ptr<ProgramOnX11> program;
    ChildProcess flipper;
    std::unique_ptr<Pinger> pinger;
    double cpuBefore = 0;
    Clock::time_point pingedFrom, flippedFrom;
    double cpu = 0;  // while the client flipped
    double flippedFor = 0;
    long logBytes = 0;

    FlippedDesktop(long windows, long everyMs, const std::string& path) {
        desktop.open(kRetiled, spreadOnRight);
        program = std::make_unique<ProgramOnX11>(desktop.display(), path);
        pingedFrom = Clock::now();
        pinger = std::make_unique<Pinger>(*program);
        flipper = ChildProcess::spawn({QUENVALE_X11_TEST_CLIENT, "--class", "Flipper", "--flip",
                                       std::to_string(windows), "--flip-every", std::to_string(everyMs)},
                                      desktop.display(), true);
    }
    bool flipping() {
        const auto ready = flipper.readLine(10);
        const auto flipped = ready ? flipper.readLine(60) : std::nullopt;
        cpuBefore = program->cpuSeconds();
        flippedFrom = Clock::now();
        return flipped && *flipped == "flipped";
    }
    void flipped() {
        cpu = program->cpuSeconds() - cpuBefore;
        flippedFor = secondsBetween(flippedFrom, Clock::now());
        logBytes = program->sessionLogBytes();
    }
    // From the window manager listing a window opened now until list-windows shows it; none after `limit`.
    std::optional<double> findNewWindow(double limit) {
        desktop.open(1, [](int) { return std::to_string(kLeftWidth + 500) + ",500"; });
        const auto listedAt = Clock::now();
        const std::string id = "\"window-" + std::to_string(desktop.windows().back()) + "\"";
        while (secondsBetween(listedAt, Clock::now()) < limit) {
            const auto reply = program->request(request("list-windows"), limit);
            if (reply && reply->find(id) != std::string::npos) return secondsBetween(listedAt, Clock::now());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
    void report(benchmark::State& state, const std::string& prefix, std::optional<double> found) {
        std::vector<double> waits;
        Pinger::Ping worst;
        for (const auto& ping : pinger->stop()) {
            if (ping.waited > worst.waited) worst = ping;
            waits.push_back(ping.waited);
        }
        state.counters[prefix + "pings"] = static_cast<double>(waits.size());
        state.counters[prefix + "worst_ping_ms"] = worst.waited * 1e3;
        state.counters[prefix + "worst_ping_at_s"] =
            worst.sentAfter - secondsBetween(pingedFrom, flippedFrom);
        state.counters[prefix + "p99_ping_ms"] = quantile(waits, 0.99) * 1e3;
        state.counters[prefix + "cpu_s"] = cpu;
        state.counters[prefix + "cpu_per_20s"] = flippedFor > 0 ? cpu * 20 / flippedFor : 0;
        state.counters[prefix + "log_MiB"] = static_cast<double>(logBytes) / (1 << 20);
        state.counters[prefix + "rss_MiB"] = static_cast<double>(program->residentKiB()) / 1024;
        state.counters[prefix + "found_s"] = found.value_or(-1);
    }
};

// The flipping lasts QUENVALE_BENCH_FLIP_SECONDS (default 5; the user's case is 20 s), then a window is
// opened and awaited in list-windows. Counters: `worst_ping_ms` and `p99_ping_ms` of pings from before the
// first flip on, `worst_ping_at_s` when the worst was sent (from the first flip); `cpu_s`, the program's CPU
// while the client flipped (`cpu_per_20s` the same for 20 s of it); `log_MiB`, its session log then;
// `found_s`, from the window manager listing the new window until list-windows shows it (-1: not within
// 30 s). With QUENVALE_BENCH_BASELINE_PROGRAM=path another build runs the same on a desktop of its own at
// the same time: the same counters prefixed `baseline_`.
void BM_FlippedClientList(benchmark::State& state) {
    const long windows = state.range(0);
    const long everyMs = state.range(1);
    const char* secondsText = std::getenv("QUENVALE_BENCH_FLIP_SECONDS");
    const double seconds = secondsText ? std::atof(secondsText) : 5;
    const char* baselineText = std::getenv("QUENVALE_BENCH_BASELINE_PROGRAM");
    const std::string baselinePath = baselineText ? baselineText : "";
    constexpr double kFindLimit = 30;
    for (auto _ : state) {
        FlippedDesktop ours(windows, everyMs, "");
        std::unique_ptr<FlippedDesktop> theirs;
        if (!baselinePath.empty()) theirs = std::make_unique<FlippedDesktop>(windows, everyMs, baselinePath);
        if (!ours.flipping() || (theirs && !theirs->flipping())) {
            state.SkipWithError("the flipping client did not list its windows");
            return;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        ours.flipped();
        if (theirs) theirs->flipped();
        const auto found = ours.findNewWindow(kFindLimit);
        ours.report(state, "", found);
        if (theirs) theirs->report(state, "baseline_", theirs->findNewWindow(kFindLimit));
        state.SetIterationTime(seconds);
        if (!found) state.SetLabel("NEW WINDOW NOT LISTED within 30 s");
    }
}

// ---- Start-up and memory, with 20 windows on the desktop.

// The X replies one start gets until ready, every connection of the process counted (the toolkit's
// and the backend's); started once more, through a counting display, beside the timed starts.
double repliesToReady(const std::string& display, const std::string& program = {}) {
    auto counter = XReplyCounter::start(display);
    ProgramOnX11 started(counter->display(), program);
    return static_cast<double>(counter->replies());
}

// The same start of a bare Qt application with a tray icon and a socket: the toolkit's floor.
void BM_ExecToReadyQtBaseline(benchmark::State& state) {
    Desktop desktop;
    desktop.open(kRetiled, spreadOnRight);
    state.counters["x_replies"] = repliesToReady(desktop.display(), QUENVALE_QT_TRAY_BASELINE);
    std::vector<double> cpus, walls;
    for (auto _ : state) {
        ProgramOnX11 program(desktop.display(), QUENVALE_QT_TRAY_BASELINE);
        walls.push_back(program.secondsToReady());
        cpus.push_back(program.cpuSecondsAtReady());
        state.SetIterationTime(program.secondsToReady());
    }
    state.counters["ready_ms"] = median(walls) * 1e3;
    state.counters["cpu_ms"] = median(cpus) * 1e3;
    baselines()["qt_cpu"] = median(cpus);
}

void BM_ExecToReady(benchmark::State& state) {
    Desktop desktop;
    desktop.open(kRetiled, spreadOnRight);
    state.counters["x_replies"] = repliesToReady(desktop.display());
    std::vector<double> cpus, walls;
    for (auto _ : state) {
        ProgramOnX11 program(desktop.display());
        walls.push_back(program.secondsToReady());
        cpus.push_back(program.cpuSecondsAtReady());
        state.SetIterationTime(program.secondsToReady());
    }
    state.counters["ready_ms"] = median(walls) * 1e3;
    state.counters["cpu_ms"] = median(cpus) * 1e3;
    setRatio(state, "vs_qt", {"qt_cpu"}, median(cpus));
}

void BM_ResidentMemoryQtBaseline(benchmark::State& state) {
    Desktop desktop;
    double idle = 0;
    for (auto _ : state) {
        ProgramOnX11 program(desktop.display(), QUENVALE_QT_TRAY_BASELINE);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        idle = static_cast<double>(program.residentKiB()) / 1024;
    }
    state.counters["idle_MiB"] = idle;
    baselines()["qt_idle"] = idle;
}

// Switching tiling on shows the toast over the screen for its two seconds (`toast_MiB`, one second in);
// `tiling_MiB` is what stays once it has gone.
void BM_ResidentMemory(benchmark::State& state) {
    Desktop desktop;
    desktop.open(kRetiled, spreadOnRight);
    EventClock clock(desktop.display());
    clock.watch(desktop.windows());
    double idle = 0, toast = 0, tiling = 0;
    for (auto _ : state) {
        ProgramOnX11 program(desktop.display());
        std::this_thread::sleep_for(std::chrono::seconds(1));
        idle = static_cast<double>(program.residentKiB()) / 1024;
        clock.drop();
        const auto start = Clock::now();
        program.request(request("toggle-auto-tiling", R"({"enabled":true,"screen":"RIGHT"})"));
        awaitBurst(clock, start, -1);
        std::this_thread::sleep_until(start + std::chrono::seconds(1));
        toast = static_cast<double>(program.residentKiB()) / 1024;
        std::this_thread::sleep_until(start + std::chrono::seconds(3));
        tiling = static_cast<double>(program.residentKiB()) / 1024;
    }
    state.counters["idle_MiB"] = idle;
    state.counters["toast_MiB"] = toast;
    state.counters["tiling_MiB"] = tiling;
    setRatio(state, "vs_qt", {"qt_idle"}, idle);
}

// Window counts from a comma-separated list in the environment variable `name`, else from `fallback`.
std::vector<int64_t> windowCounts(const char* name, const char* fallback) {
    std::vector<int64_t> counts;
    const char* text = std::getenv(name);
    std::istringstream list(text ? text : fallback);
    for (std::string item; std::getline(list, item, ',');) {
        if (const long n = std::atol(item.c_str()); n > 0) counts.push_back(n);
    }
    return counts;
}

// Registered in this order: a baseline before what is set beside it, and the listings grouped by desktop.
const bool registered = [] {
    for (int count : {5, 20, 80}) {
        benchmark::RegisterBenchmark("BM_ListWindowsXlibBaseline", BM_ListWindowsXlibBaseline)
            ->Arg(count)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_PingBaseline", BM_PingBaseline)
            ->Arg(count)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_ListWindows", BM_ListWindows)
            ->Arg(count)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("BM_RetileXlibBaseline", BM_RetileXlibBaseline)
        ->Arg(0)
        ->Arg(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Retile20", BM_Retile20)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Retile20RoundTrips", BM_Retile20RoundTrips)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Place20NewWindows", BM_Place20NewWindows)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_MapWindowsAtOnce", BM_MapWindowsAtOnce)
        ->ArgsProduct({windowCounts("QUENVALE_BENCH_MAP_COUNTS", "20,80,200,500")})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PingWhileClientsSendCommands", BM_PingWhileClientsSendCommands)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_RetileWhileWindowManagerStopped", BM_RetileWhileWindowManagerStopped)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_FocusWhileWindowManagerStopped", BM_FocusWhileWindowManagerStopped)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_RetileWithWindowsThatPutThemselvesBack",
                                 BM_RetileWithWindowsThatPutThemselvesBack)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_RetileMany", BM_RetileMany)
        ->ArgsProduct({windowCounts("QUENVALE_BENCH_RETILE_COUNTS", "80")})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_RetileStream", BM_RetileStream)
        ->ArgsProduct({windowCounts("QUENVALE_BENCH_RETILE_COUNTS", "80")})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PresetChangesMany", BM_PresetChangesMany)
        ->ArgsProduct({windowCounts("QUENVALE_BENCH_RETILE_COUNTS", "80")})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    // 10,000 and 30,000 ids written once; 2,000 new ids ten times a second.
    benchmark::RegisterBenchmark("BM_ForgedClientList", BM_ForgedClientList)
        ->Args({10000, 0})
        ->Args({30000, 0})
        ->Args({2000, 100})
        ->ArgNames({"ids", "every_ms"})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    // 4,000 windows in and out of the list ten times a second.
    benchmark::RegisterBenchmark("BM_FlippedClientList", BM_FlippedClientList)
        ->Args({4000, 100})
        ->ArgNames({"windows", "every_ms"})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ExecToReadyQtBaseline", BM_ExecToReadyQtBaseline)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ExecToReady", BM_ExecToReady)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ResidentMemoryQtBaseline", BM_ResidentMemoryQtBaseline)->Iterations(1);
    benchmark::RegisterBenchmark("BM_ResidentMemory", BM_ResidentMemory)->Iterations(1);
    return true;
}();

}  // namespace
