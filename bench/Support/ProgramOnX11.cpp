// The program under benchmark.
#include "Support/ProgramOnX11.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace quenvale::bench {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is set, so timeouts and start times hold.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

ProgramOnX11::ProgramOnX11(const std::string& display, const std::string& program) {
    // An array and not a literal, because mkdtemp writes the chosen name over the X characters.
    char dirTemplate[] = "/tmp/quenvale-bench-XXXXXX";
    if (!::mkdtemp(dirTemplate)) throw std::runtime_error("mkdtemp failed");
    directory_ = dirTemplate;
    const std::string runtime = directory_ + "/runtime";
    ::mkdir(runtime.c_str(), 0700);
    socketPath_ = directory_ + "/quenvale.sock";
    // The child takes its environment from this process: set for the spawn only, so that other
    // processes started later (openbox) keep their own home.
    const std::pair<const char*, std::string> environment[] = {{"HOME", directory_},
                                                               {"XDG_CONFIG_HOME", directory_ + "/config"},
                                                               {"XDG_DATA_HOME", directory_ + "/data"},
                                                               {"XDG_RUNTIME_DIR", runtime},
                                                               {"QUENVALE_SOCKET", socketPath_},
                                                               {"QUENVALE_PLATFORM", "x11"}};
    // An empty optional marks a variable that was unset, so that restoring removes it again and
    // does not leave it set to an empty string.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const auto& [name, value] : environment) {
        const char* before = std::getenv(name);
        saved.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }
    const auto start = Clock::now();
    // Another build of the program may be set beside this one (QUENVALE_BENCH_PROGRAM=path).
    const char* other = std::getenv("QUENVALE_BENCH_PROGRAM");
    // The argument wins, then a non-empty environment variable, then the path fixed at build time.
    const std::string path = !program.empty() ? program : other && *other ? other : QUENVALE_PROGRAM;
    process_ = quenvale::testing::x11::ChildProcess::spawn({path}, display);
    for (const auto& [name, value] : saved) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Until the program listens, a request fails at once and is tried again after half a
    // millisecond, so the measured start time is coarser by about that much. A single ping may
    // wait one second. The loop gives up after 30 seconds, or sooner if the process has ended.
    for (;;) {
        if (auto reply = request(R"({"api":1,"cmd":"ping"})", 1);
            reply && reply->find("\"ok\":true") != std::string::npos) {
            secondsToReady_ = secondsSince(start);
            // Kept so that callers can tell the CPU time of starting from what is used afterwards.
            cpuSecondsAtReady_ = cpuSeconds();
            return;
        }
        if (!isRunning() || secondsSince(start) > 30)
            throw std::runtime_error("the program did not answer a ping");
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

ProgramOnX11::~ProgramOnX11() {
    // The process is killed before its folder is removed, so that it does not go on writing files
    // there.
    process_.kill();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

bool ProgramOnX11::isRunning() const {
    // Signal 0 only asks whether the pid exists, which is still true of a child that has exited
    // but has not been reaped. The exe link of such a process no longer resolves, so the second
    // test rules it out.
    return process_.pid() > 0 && ::kill(process_.pid(), 0) == 0 &&
           std::filesystem::exists("/proc/" + std::to_string(process_.pid()) + "/exe");
}

// The caller owns the returned descriptor and has to close it; on failure it is closed here.
int ProgramOnX11::send(const std::string& line) const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
    const std::string out = line + "\n";
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Call it again with the same string until it returns true, since a line may arrive in pieces.
// False means that nothing more is there yet. True also covers a failed read, so the string may
// then be empty or hold an unfinished line. The descriptor stays open.
bool ProgramOnX11::readReply(int fd, std::string& reply) {
    char chunk[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return true;
        reply.append(chunk, static_cast<size_t>(n));
        if (auto nl = reply.find('\n'); nl != std::string::npos) {
            // Drops the line feed and whatever followed it.
            reply.resize(nl);
            return true;
        }
    }
}

std::optional<std::string> ProgramOnX11::request(const std::string& line, double timeoutSeconds) const {
    const int fd = send(line);
    if (fd < 0) return std::nullopt;
    std::string reply;
    const auto start = Clock::now();
    bool done = false;
    while (!(done = readReply(fd, reply))) {
        const double left = timeoutSeconds - secondsSince(start);
        pollfd p{fd, POLLIN, 0};
        // Adding one rounds the wait up: with 0.0004 s left the cast gives 0, and poll would
        // return at once instead of waiting 1 ms.
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) break;
    }
    ::close(fd);
    // A peer that closes without sending anything counts as no reply, the same as a timeout.
    if (!done || reply.empty()) return std::nullopt;
    return reply;
}

double ProgramOnX11::cpuSeconds() const {
    clockid_t clock{};
    timespec t{};
    // Returns 0 when the process has no clock to read, for instance once it is gone.
    if (::clock_getcpuclockid(process_.pid(), &clock) != 0 || ::clock_gettime(clock, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long ProgramOnX11::statusKiB(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(process_.pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The field includes its colon, so a longer name with the same start does not match.
        // strtol skips the blanks and stops at the unit: "VmRSS:   5120 kB" gives 5120. An absent
        // field gives 0.
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + field.size(), nullptr, 10);
    }
    return 0;
}

long ProgramOnX11::residentKiB() const {
    return statusKiB("VmRSS:");
}

long ProgramOnX11::peakResidentKiB() const {
    return statusKiB("VmHWM:");
}

long ProgramOnX11::sessionLogBytes() const {
    std::error_code error;
    long bytes = 0;
    // With the error code, a folder that does not exist yet gives an empty walk and thus 0 bytes,
    // not an exception.
    for (const auto& entry : std::filesystem::directory_iterator(directory_ + "/data/Quenvale/Logs", error)) {
        if (entry.is_regular_file(error)) bytes += static_cast<long>(entry.file_size(error));
    }
    return bytes;
}

std::vector<std::string> ProgramOnX11::newSessionLogLines() {
    // The run's one log: the newest file of the folder.
    std::error_code error;
    std::filesystem::path newest;
    for (const auto& entry : std::filesystem::directory_iterator(directory_ + "/data/Quenvale/Logs", error)) {
        // Newest means the greatest path in sort order; modification times are not looked at.
        if (entry.is_regular_file(error) && (newest.empty() || entry.path() > newest)) newest = entry.path();
    }
    std::vector<std::string> lines;
    if (newest.empty()) return lines;
    std::ifstream in(newest, std::ios::binary);
    // The offset counts bytes already read, including those of an unfinished line, which wait in
    // the tail.
    in.seekg(logOffset_);
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    logOffset_ += static_cast<long>(chunk.size());
    logTail_ += chunk;
    // Whole lines are cut from the front of the tail and the rest is kept. If one call reads
    // "a\nb" and the next "c\n", the first returns "a" and the second "bc".
    for (size_t nl; (nl = logTail_.find('\n')) != std::string::npos; logTail_.erase(0, nl + 1))
        lines.push_back(logTail_.substr(0, nl));
    return lines;
}

}  // namespace quenvale::bench
