// What one automation request costs through the real socket, end to end: a client connects, sends its line
// and reads the reply; the server hands the line to the main queue, whose router answers it against the
// simulated desktop (the demo scenario and 15 more windows: 20). CPU is the whole process's per request
// (client, server and main loop), wall time the client's wait.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Core/State/StateManager.hpp"
#include "Platform/Environment.hpp"
#include "Platform/Platform.hpp"
#include "Platform/RunLoopMainQueue.hpp"
#include "Platform/Sim/SimDesktop.hpp"
#include "Platform/Sim/SimScenario.hpp"
#include "Platform/Sim/SimStatusItem.hpp"
#include "Services/IPC/AppAutomationBackend.hpp"
#include "Services/IPC/SocketServer.hpp"

using namespace quenvale;

namespace {

// The program's automation stack on the simulated desktop, its main queue running on a thread of its own.
class SocketRig {
  public:
    // The order matters here: the platform's parts are wired first, then the main thread starts,
    // and only then are the state manager, router and server built on that thread. The constructor
    // waits for that last step, so a rig that has been constructed has had its server started. A
    // failed folder or scenario throws before any thread exists.
    SocketRig() {
        std::string folder = (std::filesystem::temp_directory_path() / "quenvale-bench-XXXXXX").string();
        if (!::mkdtemp(folder.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = folder;
        environment_.set("HOME", folder_);
        environment_.set("XDG_DATA_HOME", folder_ + "/data");
        environment_.set("XDG_CONFIG_HOME", folder_ + "/config");
        // The socket lies in the rig's own temporary folder, so rigs do not meet on one path and
        // removing the folder removes the socket too.
        path = folder_ + "/quenvale.sock";
        platform_.mainQueue = &queue_;
        platform_.notifications = &notifications_;
        platform_.environment = &environment_;
        platform_.files = files_;
        platform_.standardDefaults = &defaults_;
        platform_.appInfo = platform::AppInfo{"0.1.0", "1", "com.vesk.quenvale", "/usr/bin/quenvale"};
        // A result that tests true means failure, so the throw is on the true branch.
        if (platform::sim::SimScenario::loadInto(QUENVALE_BENCH_SCENARIO, *files_, desktop_))
            throw std::runtime_error("the demo scenario cannot be loaded");
        platform::sim::SimDesktop::AppSetup editor;
        editor.bundleIdentifier = "com.example.editor";
        editor.name = "Editor";
        const int32_t pid = desktop_.launch(editor);
        // The frames are staggered so that no two windows coincide: window 0 is at (40, 60),
        // window 14 at (180, 172), all of them 800 by 600.
        for (int i = 0; i < 15; ++i) {
            platform::sim::SimDesktop::WindowSetup window;
            window.title = "Document " + std::to_string(i);
            window.frame = platform::Rect(40.0 + 10 * i, 60.0 + 8 * i, 800, 600);
            desktop_.addWindow(pid, window);
        }
        desktop_.install(platform_);
        platform_.statusItem = &statusItem_;
        // The scope is in place before the main thread starts and is released only after that
        // thread has been joined, so work on the queue runs entirely within it.
        scope_ = std::make_unique<platform::ScopedPlatform>(platform_);
        mainThread_ = std::thread([this] { queue_.run(); });
        onMain([this] {
            stateManager_ = StateManager::create();
            auto router =
                std::make_shared<CommandRouter>(std::make_shared<AppAutomationBackend>(stateManager_));
            SocketServer::Options options;
            options.socketPath = [this] { return path; };
            // Log lines are dropped, so that writing them adds nothing to the measured request.
            options.log = [](std::string, SessionLogLevel) {};
            server_ = std::make_unique<SocketServer>(SocketServer::routeOnMainQueue(router, queue_), options);
            server_->start();
        });
    }
    // Teardown mirrors construction. The server goes before the state manager its router works on,
    // both on the main thread while the queue still runs; stopping the queue first would leave
    // onMain waiting forever.
    ~SocketRig() {
        onMain([this] {
            server_.reset();
            stateManager_.reset();
        });
        queue_.stop();
        mainThread_.join();
        scope_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // One request on a connection of its own; the reply without its line feed.
    std::string request(const std::string& line) const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed and one byte is held back, so the copied path stays terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        std::string reply;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            const std::string text = line + "\n";
            if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
                char buffer[65536];
                // Reads until the peer closes, not until a line feed, so the measured time
                // includes the server closing the connection. A failed connect or send leaves the
                // reply empty.
                for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) reply.append(buffer, n);
            }
        }
        ::close(fd);
        if (!reply.empty() && reply.back() == '\n') reply.pop_back();
        return reply;
    }

    std::string path;

  private:
    // Runs work on the main queue's thread and returns when it has finished, which is why
    // capturing by reference is sound. It must not be called from that thread: the wait would
    // block the very loop that has to run the work.
    void onMain(const std::function<void()>& work) {
        std::promise<void> done;
        queue_.async([&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    }

    std::string folder_;
    // Declared before the notification centre and the desktop, which are constructed with it;
    // members are built in this order and destroyed in reverse.
    platform::RunLoopMainQueue queue_;
    platform::NotificationCenter notifications_{&queue_};
    platform::MapEnvironment environment_;
    std::shared_ptr<platform::FileSystem> files_ = std::make_shared<platform::FileSystem>();
    platform::UserDefaults defaults_{"standard"};
    platform::sim::SimDesktop desktop_{queue_, notifications_};
    platform::sim::SimStatusItem statusItem_;
    platform::Platform platform_;
    std::unique_ptr<platform::ScopedPlatform> scope_;
    std::thread mainThread_;
    std::shared_ptr<StateManager> stateManager_;
    std::unique_ptr<SocketServer> server_;
};

// The kernel lists one entry per thread of the process in this folder.
size_t processThreads() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

void requestThroughSocket(benchmark::State& state, const std::string& line,
                          const std::string& expectedStart) {
    SocketRig rig;
    // The first request is sent outside the timed loop. It checks that the reply begins with the
    // expected text, so an error reply is not measured as if it were an answer, and it keeps
    // first-use costs out of the figures.
    if (rig.request(line).rfind(expectedStart, 0) != 0) {
        state.SkipWithError("unexpected reply");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string reply = rig.request(line);
        bytes = reply.size();
        benchmark::DoNotOptimize(reply.data());
    }
    state.counters["replyBytes"] = static_cast<double>(bytes);
    // Counted while the rig is alive, so its main loop thread is included.
    state.counters["threads"] = static_cast<double>(processThreads());
}

void BM_SocketPing(benchmark::State& state) {
    requestThroughSocket(state, R"({"api":1,"cmd":"ping"})", R"({"ok":true,"api":1,"cmd":"ping")");
}
// The server and the main loop work on other threads than the benchmark's, so CPU time is taken
// for the whole process; wall time decides how many iterations are run.
BENCHMARK(BM_SocketPing)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SocketListWindowsOf20(benchmark::State& state) {
    // Only the start of the reply is checked, not the number of windows in it.
    requestThroughSocket(state, R"({"api":1,"cmd":"list-windows"})",
                         R"({"ok":true,"api":1,"cmd":"list-windows")");
}
BENCHMARK(BM_SocketListWindowsOf20)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
