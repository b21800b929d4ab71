// The built program under test, and lines on its automation socket.
#include "Desktop/Support/QuenvaleProgram.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quenvale::testing::desktop {

namespace {

using quenvale::testing::x11::pollUntil;
using quenvale::testing::x11::SpawnOptions;

// Runs the program inside folders under one root and talks to it in newline-ended JSON over a Unix
// socket. launch() builds the environment and spawns the process; start() then repeats a ping
// until it is answered or the process ends. request() opens a connection for one exchange and
// closes it, while AutomationStream keeps its descriptor and leftover bytes between calls; both
// rest on connectTo, sendAll and readLine. Logs and stderr are read from disk at each call, so
// they stay readable after the program has ended.
int connectTo(const std::string& path) {
    sockaddr_un address{};
    // sun_path must also hold the terminating zero that the copy below takes along, so a path
    // exactly as long as the array is refused too.
    if (path.size() >= sizeof address.sun_path) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& line) {
    size_t sent = 0;
    while (sent < line.size()) {
        // send() may take only part of the line, so the loop goes on from what was sent. With
        // MSG_NOSIGNAL a peer that has closed gives an error here instead of a SIGPIPE, which
        // would end the test process.
        const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads until a full line sits in `buffer`; the line without its end, or none.
std::optional<std::string> readLine(int fd, std::string& buffer, double timeoutSeconds) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // The buffer comes before the clock and the socket, because one recv() may bring several
        // lines. With "a\nb\nc" buffered, this call returns "a", the next "b", and "c" waits for
        // its newline.
        if (auto nl = buffer.find('\n'); nl != std::string::npos) {
            std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            return line;
        }
        const double left =
            timeoutSeconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (left <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        // The added millisecond rounds up: with 0.4 ms left, poll waits 1 ms instead of spinning
        // with a timeout of 0. After a wait without data, the time left decides whether to go on.
        if (::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return std::nullopt;
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

}  // namespace

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The folders are built from the member root_, declared before them, because the parameter has
// already been moved from.
QuenvaleProgram::QuenvaleProgram(std::string display, std::string root)
    : display_(std::move(display)),
      root_(std::move(root)),
      home_(root_ + "/home"),
      config_(root_ + "/config"),
      data_(root_ + "/data"),
      runtime_(root_ + "/runtime") {
    // Folders that exist already are accepted, so a root can be used again. The runtime folder is
    // then closed to other users, as XDG_RUNTIME_DIR requires.
    for (const auto& folder : {home_, config_, data_, runtime_}) std::filesystem::create_directories(folder);
    ::chmod(runtime_.c_str(), 0700);
}

bool QuenvaleProgram::start() {
    launch();
    const bool answering = pollUntil(
        [&] {
            // A process that has ended also stops the wait, so a crash at start does not cost the
            // full 30 seconds; the check after the wait tells the two cases apart.
            if (!process_.running()) return true;
            const auto reply = request("ping");
            // Until the socket is there the reply is null, and value() throws on anything but an
            // object, so the type is checked first.
            return reply.is_object() && reply.value("ok", false);
        },
        30, 0.02);
    if (!process_.running()) {
        failure_ = "quenvale exited at start: " + stderrText();
        return false;
    }
    if (!answering) {
        failure_ = "quenvale's socket did not answer a ping: " + stderrText();
        return false;
    }
    return true;
}

void QuenvaleProgram::launch() {
    failure_.clear();
    SpawnOptions options;
    options.display = display_;
    options.stderrPath = stderrPath();
    // As scripts/run.sh does on a display; everything the program writes stays under the root.
    options.environment = {{"HOME", home_},
                           {"XDG_CONFIG_HOME", config_},
                           {"XDG_DATA_HOME", data_},
                           {"XDG_CACHE_HOME", root_ + "/cache"},
                           {"XDG_STATE_HOME", root_ + "/state"},
                           {"XDG_RUNTIME_DIR", runtime_},
                           {"QUENVALE_PLATFORM", "x11"}};
    // Inherited from the shell that runs the tests, these would reach the program too:
    // QT_QPA_PLATFORM would choose another Qt platform plugin, and the D-Bus address would point
    // to the developer's own session bus.
    options.unsetEnvironment = {"QUENVALE_SOCKET",       "QT_QPA_PLATFORM",
                                "QUENVALE_SIM_SCENARIO", "SNAP_VERBOSE_WINDOW_DISCOVERY",
                                "XDG_CURRENT_DESKTOP",   "DBUS_SESSION_BUS_ADDRESS"};
    process_ = quenvale::testing::x11::ChildProcess::spawn({QUENVALE_PROGRAM}, options);
}

std::optional<int> QuenvaleProgram::stop(double timeoutSeconds) {
    // A program that has already ended gets no signal; the wait then only collects its status.
    if (process_.running()) ::kill(process_.pid(), SIGTERM);
    return waitForExit(timeoutSeconds);
}

std::optional<int> QuenvaleProgram::waitForExit(double timeoutSeconds) {
    return process_.wait(timeoutSeconds);
}

bool QuenvaleProgram::running() {
    return process_.running();
}

std::vector<std::string> QuenvaleProgram::sessionLogs() const {
    std::vector<std::string> logs;
    std::error_code error;
    // With the error code a missing Logs folder gives an empty list instead of an exception, so
    // waitForLog can poll before the first log exists.
    for (const auto& entry : std::filesystem::directory_iterator(applicationFolder() + "/Logs", error)) {
        const auto name = entry.path().filename().string();
        if (name.rfind("session-", 0) == 0 && entry.path().extension() == ".log")
            logs.push_back(entry.path().string());
    }
    // The names carry the start time, so their order is the runs' order.
    std::sort(logs.begin(), logs.end());
    return logs;
}

std::string QuenvaleProgram::sessionLog() const {
    const auto logs = sessionLogs();
    return logs.empty() ? std::string() : readFile(logs.back());
}

std::string QuenvaleProgram::stderrText() const {
    return readFile(stderrPath());
}

bool QuenvaleProgram::waitForLog(const std::string& needle, double timeoutSeconds) const {
    // The newest log is chosen again at each look, so a log begun during the wait is searched, and
    // text found only in an earlier run's log does not count.
    return pollUntil([&] { return sessionLog().find(needle) != std::string::npos; }, timeoutSeconds, 0.02);
}

nlohmann::json QuenvaleProgram::request(const std::string& cmd, const nlohmann::json& args) const {
    nlohmann::json line{{"api", 1}, {"cmd", cmd}};
    if (!args.is_null()) line["args"] = args;
    const int fd = connectTo(socketPath());
    if (fd < 0) return nullptr;
    std::string buffer;
    std::optional<std::string> reply;
    if (sendAll(fd, line.dump() + "\n")) reply = readLine(fd, buffer, 10);
    ::close(fd);
    if (!reply) return nullptr;
    // With exceptions off, malformed JSON gives a discarded value, which is neither null nor an
    // object.
    return nlohmann::json::parse(*reply, nullptr, false);
}

nlohmann::json QuenvaleProgram::result(const std::string& cmd, const nlohmann::json& args) const {
    const auto reply = request(cmd, args);
    const bool ok = reply.is_object() && reply.value("ok", false);
    // The expectation is not fatal: the test goes on with a null. An ok reply that has no "result"
    // also gives null, but fails nothing.
    EXPECT_TRUE(ok) << cmd << " " << args.dump() << " answered " << reply.dump();
    return ok ? reply.value("result", nlohmann::json()) : nlohmann::json();
}

AutomationStream::AutomationStream(const std::string& socketPath) : fd_(connectTo(socketPath)) {}

AutomationStream::~AutomationStream() {
    if (fd_ >= 0) ::close(fd_);
}

bool AutomationStream::send(const std::string& line) {
    return fd_ >= 0 && sendAll(fd_, line + "\n");
}

std::optional<nlohmann::json> AutomationStream::next(double timeoutSeconds) {
    if (fd_ < 0) return std::nullopt;
    const auto line = readLine(fd_, buffer_, timeoutSeconds);
    if (!line) return std::nullopt;
    // A line that is not JSON still gives a value, a discarded one, so it differs from the none of
    // a timeout or an ended stream.
    return nlohmann::json::parse(*line, nullptr, false);
}

}  // namespace quenvale::testing::desktop
