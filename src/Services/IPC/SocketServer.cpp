// Listening, reading request lines, writing replies and event frames: one I/O thread polls every
// connection and hands each request line to the route once.
#include "Services/IPC/SocketServer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "Models/TextNormalization.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/Platform.hpp"
#include "Platform/WaitingRequests.hpp"
#include "Services/IPC/SubscriberAdmission.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/ProductIdentity.hpp"

namespace quenvale {

namespace socket_server_detail {

using Clock = std::chrono::steady_clock;

// What other threads hand to the I/O thread: the rest of a reply to write, an accepted subscription, or
// a frame to publish.
struct Handoff {
    int fd = -1;
    std::string unwritten;
    std::optional<CommandRouter::Outcome::Subscribe> subscribe;
    std::optional<AutomationEventFrame> frame;
    AutomationSubscription group{};
};

// A line that a flood of connections would repeat, written at most once a second. Each line written
// stands for itself and for the `folded` ones held back before it, so nothing goes uncounted.
class FoldedLine {
  public:
    static constexpr std::chrono::seconds interval{1};

    // The line now, or counted and held back when one went out less than a second ago.
    template <typename Write>
    void note(std::string line, Clock::time_point now, Write write) {
        if (written_ && now - lastWritten_ < interval) {
            held_ = std::move(line);
            ++holding_;
            return;
        }
        emit(std::move(line), holding_, now, write);
    }
    // Once the second is over, the last line held back, carrying the count of the others.
    template <typename Write>
    void flushIfDue(Clock::time_point now, Write write) {
        if (holding_ == 0 || now - lastWritten_ < interval) return;
        emit(std::move(held_), holding_ - 1, now, write);
    }
    // When flushIfDue has a line to write.
    std::optional<Clock::time_point> flushTime() const {
        if (holding_ == 0) return std::nullopt;
        return lastWritten_ + interval;
    }

  private:
    template <typename Write>
    void emit(std::string line, int folded, Clock::time_point now, Write write) {
        if (folded > 0) line += " folded=" + std::to_string(folded);
        write(std::move(line));
        written_ = true;
        lastWritten_ = now;
        holding_ = 0;
        held_.clear();
    }

    bool written_ = false;
    Clock::time_point lastWritten_{};
    int holding_ = 0;
    std::string held_;
};

}  // namespace socket_server_detail

struct SocketServer::Core {
    using Clock = socket_server_detail::Clock;
    struct Connection {
        bool writing = false;  // reading its request line, or writing the rest of its reply
        std::string buffer;    // the bytes read so far, or those still to write
        Clock::time_point lastReceived;
        Clock::time_point deadline;
    };
    struct Subscriber {
        std::set<AutomationSubscription> groups;
    };

    Core(Route r, Options o)
        : route(std::move(r)), options(std::move(o)), wakeFD(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Core() {
        if (wakeFD >= 0) ::close(wakeFD);
    }

    const Route route;
    const Options options;
    const int wakeFD;  // wakes the I/O thread's poll

    mutable std::mutex mutex;  // guards what follows, up to the I/O thread's own state
    bool running = false;
    bool stopRequested = false;
    std::vector<socket_server_detail::Handoff> inbox;
    std::optional<std::string> startFailure;
    std::atomic<int> inFlight{0};  // requests with the route, not yet answered
    // Subscriptions handed over or admitted: without one, an event has nobody to go to and needs no
    // wake of the I/O thread. Counted up where the subscription is handed over, the same thread as the
    // events, so that no event published after it is dropped.
    std::atomic<int> possibleSubscribers{0};

    // The I/O thread's own; stop() takes them over once the thread is gone.
    int listeningFD = -1;
    std::string boundPath;
    dev_t boundDevice = 0;
    ino_t boundInode = 0;
    std::map<int, Connection> connections;
    std::map<int, Subscriber> subscribers;
    Clock::time_point nextHeartbeat;
    Clock::time_point acceptPausedUntil;
    // A connect flood repeats these.
    socket_server_detail::FoldedLine evictions, refusals, rejections;

    void log(std::string message, SessionLogLevel level) const { options.log(std::move(message), level); }
    void logFolded(socket_server_detail::FoldedLine& fold, std::string message, Clock::time_point now) {
        fold.note(std::move(message), now,
                  [this](std::string line) { log(std::move(line), SessionLogLevel::warn); });
    }
    void flushFolded(Clock::time_point now) {
        for (auto* fold : {&evictions, &refusals, &rejections})
            fold->flushIfDue(now, [this](std::string line) { log(std::move(line), SessionLogLevel::warn); });
    }
    Clock::duration readWait() const {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(options.readTimeout));
    }
    double now() const { return options.wallClock(); }
    bool isRunningNow() const {
        std::lock_guard lock(mutex);
        return running;
    }
    void wake() const {
        const uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFD, &one, sizeof one);
    }
    // Hands work to the I/O thread; false (and nothing queued) once the server stopped.
    bool handOff(socket_server_detail::Handoff handoff) {
        {
            std::lock_guard lock(mutex);
            if (!running) return false;
            if (handoff.subscribe) ++possibleSubscribers;
            inbox.push_back(std::move(handoff));
        }
        wake();
        return true;
    }
};

namespace socket_server_detail {

using Core = SocketServer::Core;

std::string errnoText(int error) {
    return std::to_string(error);
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1fs", seconds);
    return text;
}

enum class WriteResult { done, wouldBlock, failed };

// Writes without waiting, going on after partial writes and interruptions; never raises SIGPIPE.
// Leaves in `text` what is still to be written.
WriteResult writeSome(int fd, std::string& text) {
    size_t written = 0;
    WriteResult result = WriteResult::done;
    while (written < text.size()) {
        const ssize_t n =
            ::send(fd, text.data() + written, text.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            result = WriteResult::wouldBlock;
            break;
        }
        if (n <= 0) {
            result = WriteResult::failed;
            break;
        }
        written += static_cast<size_t>(n);
    }
    text.erase(0, written);
    return result;
}

WriteResult writeNow(int fd, std::string text) {
    const auto result = writeSome(fd, text);
    // Part of a line is as bad as none for a reader of lines.
    return result == WriteResult::done ? result : WriteResult::failed;
}

bool peerHasSameUID(int fd, uid_t expected) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return length == sizeof credentials && credentials.uid == expected;
}

std::string eventsJSON(const std::vector<AutomationSubscription>& groups) {
    std::string out = "[";
    for (size_t i = 0; i < groups.size(); ++i) {
        if (i > 0) out += ',';
        out += '"';
        out += rawValue(groups[i]);
        out += '"';
    }
    return out + "]";
}

std::string acceptanceLine(const CommandRouter::Outcome::Subscribe& request) {
    std::string out = R"({"ok":true,"api":)" + std::to_string(request.api) + R"(,"cmd":)";
    JSONValue::appendQuoted(out, request.cmd);
    return out + R"(,"result":{"events":)" + eventsJSON(request.events) + "}}";
}

std::string refusalLine(const CommandRouter::Outcome::Subscribe& request) {
    std::string out = R"({"ok":false,"api":)" + std::to_string(request.api) + R"(,"cmd":)";
    JSONValue::appendQuoted(out, request.cmd);
    return out + R"(,"error":{"code":"too_many_subscribers"}})";
}

// A request handed to the route: it owns the connection until the reply comes, or closes it when the
// reply is dropped unanswered.
class PendingRequest {
  public:
    PendingRequest(int fd, std::weak_ptr<Core> core) : fd_(fd), core_(std::move(core)) {}
    ~PendingRequest() {
        if (answered_.exchange(true)) return;
        if (const auto core = core_.lock()) --core->inFlight;
        ::close(fd_);
    }
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

    // On the replying thread: a reply that fits the socket's buffer is written at once, without a hop;
    // the rest of a long one and a subscription go to the I/O thread.
    void answer(CommandRouter::Outcome outcome) {
        if (answered_.exchange(true)) return;
        const auto core = core_.lock();
        if (core) --core->inFlight;
        if (!core || !core->isRunningNow()) {
            ::close(fd_);
            return;
        }
        Handoff handoff;
        handoff.fd = fd_;
        if (auto* response = std::get_if<CommandRouter::Outcome::Response>(&outcome.value)) {
            handoff.unwritten = std::move(response->line) + "\n";
            if (writeSome(fd_, handoff.unwritten) != WriteResult::wouldBlock) {
                ::close(fd_);
                return;
            }
        } else {
            handoff.subscribe = std::get<CommandRouter::Outcome::Subscribe>(std::move(outcome.value));
        }
        if (!core->handOff(std::move(handoff))) ::close(fd_);
    }

  private:
    const int fd_;
    const std::weak_ptr<Core> core_;
    std::atomic<bool> answered_{false};
};

void closeConnection(Core& core, int fd) {
    core.connections.erase(fd);
    ::close(fd);
}

void dropSubscriber(Core& core, std::map<int, Core::Subscriber>::iterator it, bool stalled) {
    ::close(it->first);
    core.subscribers.erase(it);
    --core.possibleSubscribers;
    core.log(stalled ? "ipc.subscriber_dropped reason=stalled" : "ipc.subscriber_dropped reason=closed",
             stalled ? SessionLogLevel::warn : SessionLogLevel::info);
}

// Writes one line to every subscriber of the group (every subscriber without one) and drops those that
// cannot take it: one stalled client never holds up the others.
void writeToSubscribers(Core& core, const std::string& line, std::optional<AutomationSubscription> group) {
    for (auto it = core.subscribers.begin(); it != core.subscribers.end();) {
        if (group && !it->second.groups.contains(*group)) {
            ++it;
            continue;
        }
        std::string text = line;
        const auto result = writeSome(it->first, text);
        if (result == WriteResult::done) {
            ++it;
            continue;
        }
        const auto next = std::next(it);
        dropSubscriber(core, it, result == WriteResult::wouldBlock);
        it = next;
    }
}

// Admits the connection as a subscriber and sends its first two lines before any event.
void registerSubscriber(Core& core, int fd, const CommandRouter::Outcome::Subscribe& request) {
    if (!SubscriberAdmission::admit(core.subscribers.size(), SocketServer::maxSubscribers)) {
        writeNow(fd, refusalLine(request) + "\n");
        ::close(fd);
        --core.possibleSubscribers;
        core.log("ipc.subscribe_rejected reason=max_subscribers", SessionLogLevel::warn);
        return;
    }
    core.subscribers.emplace(fd, Core::Subscriber{{request.events.begin(), request.events.end()}});
    writeNow(fd, acceptanceLine(request) + "\n");
    const AutomationEventFrame subscribed{"subscribed", core.now(), {}};
    writeNow(fd, subscribed.encodedOrFallback() + "\n");
    std::string names;
    for (const auto group : request.events) {
        if (!names.empty()) names += ',';
        names += rawValue(group);
    }
    core.log("ipc.subscribe events=" + names, SessionLogLevel::debug);
}

Clock::duration writeWait(const Core& core) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(core.options.writeTimeout));
}

void apply(Core& core, Handoff& handoff) {
    if (handoff.frame) {
        writeToSubscribers(core, handoff.frame->encodedOrFallback() + "\n", handoff.group);
    } else if (handoff.subscribe) {
        registerSubscriber(core, handoff.fd, *handoff.subscribe);
    } else {
        const auto now = Clock::now();
        core.connections[handoff.fd] =
            Core::Connection{true, std::move(handoff.unwritten), now, now + writeWait(core)};
    }
}

// A complete request line leaves the I/O thread's hands for the route's; false when it is not a line to
// answer and the connection was closed.
bool routeLine(const std::shared_ptr<Core>& core, int fd, std::string line) {
    core->connections.erase(fd);
    if (line.empty() || !text::isValidUTF8(line)) {
        ::close(fd);
        return false;
    }
    ++core->inFlight;
    auto pending = std::make_shared<PendingRequest>(fd, core);
    try {
        core->route(std::move(line),
                    [pending](CommandRouter::Outcome outcome) { pending->answer(std::move(outcome)); });
    } catch (...) {
        // A route that cannot take the line drops its reply, which closes the connection.
    }
    return true;
}

// What a read left of a connection.
enum class ReadResult { waiting, routed, closed };

// Reads what the peer sent. The first line feed, the end of file or the cut-off completes the request;
// what follows the line feed is never read (one request per connection).
ReadResult readFrom(const std::shared_ptr<Core>& core, int fd, Core::Connection& connection) {
    char buffer[SocketServer::readBufferSize];
    const auto route = [&] {
        const bool routed = routeLine(core, fd, std::move(connection.buffer));
        return routed ? ReadResult::routed : ReadResult::closed;
    };
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadResult::waiting;
        if (n < 0) {
            closeConnection(*core, fd);
            return ReadResult::closed;
        }
        if (n == 0) return route();
        connection.lastReceived = Clock::now();
        connection.deadline = connection.lastReceived + core->readWait();
        const std::string_view chunk(buffer, static_cast<size_t>(n));
        if (const auto feed = chunk.find('\n'); feed != std::string_view::npos) {
            connection.buffer.append(chunk.substr(0, feed));
            return route();
        }
        connection.buffer.append(chunk);
        // Taken as it is: the parser answers it as malformed.
        if (connection.buffer.size() > SocketServer::requestCutoff) return route();
    }
}

// Frees a place by closing the connection that has sent nothing for the longest among those still sending
// their line; false when none is left to close. In a burst of connections the I/O thread accepts before it
// reads, so what a connection's peer sent may be waiting unread: each one is read before it is chosen, and
// one whose request arrived whole is answered rather than closed.
bool evictLongestIdle(const std::shared_ptr<Core>& core, Clock::time_point now) {
    std::set<int> read;
    for (;;) {
        auto oldest = core->connections.end();
        for (auto it = core->connections.begin(); it != core->connections.end(); ++it) {
            if (it->second.writing) continue;
            if (oldest == core->connections.end() || it->second.lastReceived < oldest->second.lastReceived)
                oldest = it;
        }
        if (oldest == core->connections.end()) return false;
        const int fd = oldest->first;
        if (read.insert(fd).second) {
            // A connection the read closed freed its place; one it routed keeps it until answered.
            if (readFrom(core, fd, oldest->second) == ReadResult::closed) return true;
            continue;
        }
        const double idle = secondsBetween(oldest->second.lastReceived, now);
        closeConnection(*core, fd);
        core->logFolded(core->evictions, "ipc.connection_evicted reason=capacity idle=" + secondsText(idle),
                        now);
        return true;
    }
}

void acceptAll(const std::shared_ptr<Core>& core) {
    for (;;) {
        const int client = ::accept4(core->listeningFD, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        const auto now = Clock::now();
        if (client < 0) {
            if (errno == EINTR) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors or memory: free the idlest place, or give the system a moment.
                if (evictLongestIdle(core, now)) continue;
                core->acceptPausedUntil = now + std::chrono::milliseconds(50);
            }
            return;
        }
        if (!peerHasSameUID(client, core->options.peerUserID.value_or(::geteuid()))) {
            core->logFolded(core->rejections, "ipc.rejected reason=peer_uid", now);
            ::close(client);
            continue;
        }
        if (static_cast<int>(core->connections.size()) + core->inFlight >=
                SocketServer::maxPendingConnections &&
            !evictLongestIdle(core, now)) {
            core->logFolded(core->refusals, "ipc.connection_refused reason=capacity", now);
            ::close(client);
            continue;
        }
        core->connections.emplace(client, Core::Connection{false, {}, now, now + core->readWait()});
    }
}

// A connection past its deadline gets one more try first: after a stall of the whole program (a stopped
// process, a loaded machine), what its peer sent meanwhile is waiting to be read, and a request that
// arrived whole is answered. Only one that brought nothing new is closed.
void expireConnections(const std::shared_ptr<Core>& core, Clock::time_point now) {
    std::vector<int> due;
    for (const auto& [fd, connection] : core->connections) {
        if (connection.deadline <= now) due.push_back(fd);
    }
    for (const int fd : due) {
        auto it = core->connections.find(fd);
        if (it == core->connections.end()) continue;
        auto& connection = it->second;
        const auto deadline = connection.deadline;
        if (connection.writing) {
            const size_t unwritten = connection.buffer.size();
            const auto result = writeSome(fd, connection.buffer);
            if (result == WriteResult::done) {
                closeConnection(*core, fd);
                continue;
            }
            if (result == WriteResult::wouldBlock && connection.buffer.size() < unwritten) {
                connection.deadline = Clock::now() + writeWait(*core);
                continue;
            }
        } else {
            readFrom(core, fd, connection);
            // Routed or closed by the read, or given more time by what it brought.
            it = core->connections.find(fd);
            if (it == core->connections.end() || it->second.deadline != deadline) continue;
        }
        core->log(it->second.writing ? "ipc.write_timeout" : "ipc.read_timeout", SessionLogLevel::info);
        closeConnection(*core, fd);
    }
}

void beatIfDue(Core& core, Clock::time_point now) {
    if (now < core.nextHeartbeat) return;
    const AutomationEventFrame frame{"heartbeat", core.now(), {}};
    writeToSubscribers(core, frame.encodedOrFallback() + "\n", std::nullopt);
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(core.options.heartbeatInterval));
    core.nextHeartbeat += interval;
    if (core.nextHeartbeat <= now) core.nextHeartbeat = now + interval;
}

int pollTimeoutMs(const Core& core, Clock::time_point now) {
    auto next = core.nextHeartbeat;
    for (const auto& [fd, connection] : core.connections) next = std::min(next, connection.deadline);
    if (core.acceptPausedUntil > now) next = std::min(next, core.acceptPausedUntil);
    for (const auto* fold : {&core.evictions, &core.refusals, &core.rejections}) {
        if (const auto flush = fold->flushTime()) next = std::min(next, *flush);
    }
    const double seconds = std::max(0.0, secondsBetween(now, next));
    return static_cast<int>(std::min(std::ceil(seconds * 1000), 3600.0 * 1000));
}

void ioLoop(const std::shared_ptr<Core>& core) {
    std::vector<pollfd> fds;
    for (;;) {
        std::vector<Handoff> work;
        {
            std::lock_guard lock(core->mutex);
            if (core->stopRequested) return;
            work.swap(core->inbox);
        }
        for (auto& handoff : work) apply(*core, handoff);
        auto now = Clock::now();
        expireConnections(core, now);
        beatIfDue(*core, now);
        core->flushFolded(now);

        fds.clear();
        fds.push_back({core->wakeFD, POLLIN, 0});
        const bool accepting = core->acceptPausedUntil <= now;
        fds.push_back({accepting ? core->listeningFD : -1, POLLIN, 0});
        for (const auto& [fd, connection] : core->connections)
            fds.push_back({fd, static_cast<short>(connection.writing ? POLLOUT : POLLIN), 0});
        const int ready = ::poll(fds.data(), fds.size(), pollTimeoutMs(*core, now));
        if (ready < 0 && errno != EINTR) {
            core->log("ipc.io_failed errno=" + errnoText(errno), SessionLogLevel::error);
            return;
        }
        if (ready <= 0) continue;
        if (fds[0].revents & POLLIN) {
            uint64_t drained = 0;
            [[maybe_unused]] auto n = ::read(core->wakeFD, &drained, sizeof drained);
        }
        if (fds[1].revents & POLLIN) acceptAll(core);
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            const auto it = core->connections.find(fds[i].fd);
            if (it == core->connections.end()) continue;
            if (!it->second.writing) {
                readFrom(core, it->first, it->second);
                continue;
            }
            const size_t unwritten = it->second.buffer.size();
            const auto result = writeSome(it->first, it->second.buffer);
            if (result != WriteResult::wouldBlock) {
                closeConnection(*core, it->first);
            } else if (it->second.buffer.size() < unwritten) {
                // A peer that keeps taking its reply is given the time again; only one that stops is given
                // up.
                it->second.deadline = Clock::now() + writeWait(*core);
            }
        }
    }
}

void* ioThreadMain(void* argument) {
    const std::unique_ptr<std::shared_ptr<Core>> core(static_cast<std::shared_ptr<Core>*>(argument));
    ::pthread_setname_np(::pthread_self(), std::string(SocketServer::ioThreadName).substr(0, 15).c_str());
    ioLoop(*core);
    return nullptr;
}

// A missing folder is created 0700, with its missing parents. An existing one must be ours; the
// program's own is then made 0700, any other is used as it is and refused when others can write into it.
std::optional<std::string> prepareSocketDirectory(Core& core, const std::string& folder, bool ownFolder) {
    const auto fail = [&](const std::string& description) {
        core.log("ipc.dir_failed path=" + folder + " error=" + description, SessionLogLevel::warn);
        return "its folder " + folder + " " + description;
    };
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        if (errno != ENOENT) return fail(std::strerror(errno));
        if (const auto error = core.options.files->createDirectories(folder, 0700))
            return fail(error.message());
    }
    // Checked and changed through one descriptor, so that what is changed is what was checked.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(errno == ENOTDIR || errno == ELOOP ? "is not a folder" : std::strerror(errno));
    const auto problem = [&]() -> std::optional<std::string> {
        if (::fstat(fd, &info) != 0) return std::strerror(errno);
        if (info.st_uid != ::geteuid()) return "belongs to another user";
        const mode_t mode = info.st_mode & 07777;
        if (ownFolder) {
            if (mode != 0700 && ::fchmod(fd, 0700) != 0) return std::strerror(errno);
            return std::nullopt;
        }
        if (mode & S_ISVTX) return "is shared with other users";
        if (mode & (S_IWGRP | S_IWOTH)) return "can be written by other users";
        return std::nullopt;
    }();
    ::close(fd);
    if (problem) return fail(*problem);
    return std::nullopt;
}

// Whether a process listens on the socket at the path: one that answers is never replaced.
bool socketAnswers(const std::string& path) {
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
    const int result = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    ::close(probe);
    // Refused means nobody listens; anything but a clear answer is taken for a live socket.
    return result == 0 || (error != ECONNREFUSED && error != ENOENT);
}

bool bindUnixSocket(int fd, const std::string& path) {
    if (path.size() > SocketServer::maxSocketPathBytes) {
        errno = ENAMETOOLONG;
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    // Applies to the file bind creates, so it is never open to others even for a moment.
    ::fchmod(fd, 0600);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

// Removes the socket file only while it is still the one this server bound: a later owner's stays.
void removeOwnSocketFile(const Core& core) {
    struct stat info {};
    if (::lstat(core.boundPath.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return;
    if (info.st_dev != core.boundDevice || info.st_ino != core.boundInode) return;
    ::unlink(core.boundPath.c_str());
}

// Serialises the check, removal and bind of a socket path between programs that start at once.
class FolderLock {
  public:
    explicit FolderLock(const std::string& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_;
};

}  // namespace socket_server_detail

SocketServer::SocketServer(Route route) : SocketServer(std::move(route), Options{}) {}

SocketServer::SocketServer(Route route, Options options) {
    platform::MainQueue* mainQueue = platform::hasCurrent() ? platform::current().mainQueue : nullptr;
    if (!options.socketPath) options.socketPath = [] { return socketPath(); };
    if (!options.ownFolder) {
        options.ownFolder = [] {
            if (platform::hasCurrent() && platform::current().environment)
                return ownSocketFolder(*platform::current().environment);
            return ownSocketFolder(platform::ProcessEnvironment());
        };
    }
    if (!options.log) {
        options.log = [mainQueue](std::string message, SessionLogLevel level) {
            if (!mainQueue) return;
            mainQueue->async(
                [message = std::move(message), level] { SnapLog("Automation", message, level); });
        };
    }
    if (!options.wallClock) {
        options.wallClock = [mainQueue] {
            const auto now = mainQueue ? mainQueue->wallClock() : std::chrono::system_clock::now();
            return std::chrono::duration<double>(now.time_since_epoch()).count();
        };
    }
    if (!options.files) {
        options.files = platform::hasCurrent() && platform::current().files
                            ? platform::current().files
                            : std::make_shared<platform::FileSystem>();
    }
    core_ = std::make_shared<Core>(std::move(route), std::move(options));
}

SocketServer::~SocketServer() {
    stop();
}

bool SocketServer::isRunning() const {
    std::lock_guard lock(core_->mutex);
    return core_->running;
}

std::optional<std::string> SocketServer::startFailure() const {
    std::lock_guard lock(core_->mutex);
    return core_->startFailure;
}

void SocketServer::start() {
    namespace detail = socket_server_detail;
    auto& core = *core_;
    if (isRunning()) return;
    const std::string path = core.options.socketPath();
    const auto fail = [&](std::string message, std::string forUser) {
        core.log(std::move(message), SessionLogLevel::warn);
        std::lock_guard lock(core.mutex);
        core.startFailure = std::move(forUser);
    };
    {
        std::lock_guard lock(core.mutex);
        core.startFailure.reset();
    }
    // A relative path would land wherever the program happened to start.
    if (path.empty() || path.front() != '/') {
        fail("ipc.listen_failed reason=relative_path path=" + path,
             "the socket path \"" + path + "\" is not absolute");
        return;
    }
    const std::string folder = platform::paths::parent(path);
    if (auto problem = detail::prepareSocketDirectory(core, folder, folder == core.options.ownFolder())) {
        std::lock_guard lock(core.mutex);
        core.startFailure = std::move(*problem);
        return;
    }
    const detail::FolderLock folderLock(folder);

    // A file left at the path by an earlier run is replaced only when it is a socket nobody answers on.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            fail("ipc.listen_failed reason=not_a_socket path=" + path, path + " exists and is not a socket");
            return;
        }
        if (detail::socketAnswers(path)) {
            fail("ipc.listen_failed reason=in_use path=" + path, "another program is listening on " + path);
            return;
        }
        ::unlink(path.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        const int error = errno;
        fail("ipc.listen_failed reason=socket errno=" + detail::errnoText(error), std::strerror(error));
        return;
    }
    if (!detail::bindUnixSocket(fd, path)) {
        const int error = errno;
        ::close(fd);
        fail("ipc.listen_failed reason=bind errno=" + detail::errnoText(error) + " path=" + path,
             "cannot bind " + path + ": " + std::strerror(error));
        return;
    }
    ::chmod(path.c_str(), 0600);
    struct stat bound {};
    ::lstat(path.c_str(), &bound);
    core.boundPath = path;
    core.boundDevice = bound.st_dev;
    core.boundInode = bound.st_ino;
    if (::listen(fd, listenBacklog) != 0) {
        const int error = errno;
        ::close(fd);
        detail::removeOwnSocketFile(core);
        fail("ipc.listen_failed reason=listen errno=" + detail::errnoText(error),
             "cannot listen on " + path + ": " + std::strerror(error));
        return;
    }
    core.listeningFD = fd;
    core.nextHeartbeat =
        detail::Clock::now() + std::chrono::duration_cast<detail::Clock::duration>(
                                   std::chrono::duration<double>(core.options.heartbeatInterval));
    {
        std::lock_guard lock(core.mutex);
        core.running = true;
        core.stopRequested = false;
    }

    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setstacksize(&attributes, ioThreadStackSize);
    auto* startInfo = new std::shared_ptr<Core>(core_);
    pthread_t thread{};
    const int created = ::pthread_create(&thread, &attributes, detail::ioThreadMain, startInfo);
    ::pthread_attr_destroy(&attributes);
    if (created != 0) {
        delete startInfo;
        {
            std::lock_guard lock(core.mutex);
            core.running = false;
        }
        ::close(fd);
        core.listeningFD = -1;
        detail::removeOwnSocketFile(core);
        fail("ipc.listen_failed reason=thread errno=" + detail::errnoText(created), std::strerror(created));
        return;
    }
    ioThread_ = thread;
    core.log("ipc.listening path=" + path, SessionLogLevel::info);
}

void SocketServer::stop() {
    auto& core = *core_;
    {
        std::lock_guard lock(core.mutex);
        core.running = false;
        core.stopRequested = true;
    }
    core.wake();
    if (ioThread_) {
        ::pthread_join(*ioThread_, nullptr);
        ioThread_.reset();
    }
    // The thread is gone: its state is ours now.
    std::vector<socket_server_detail::Handoff> left;
    {
        std::lock_guard lock(core.mutex);
        left.swap(core.inbox);
        core.stopRequested = false;
    }
    if (core.listeningFD >= 0) {
        ::close(core.listeningFD);
        core.listeningFD = -1;
        socket_server_detail::removeOwnSocketFile(core);
    }
    for (const auto& handoff : left) {
        if (handoff.fd >= 0) ::close(handoff.fd);
    }
    for (const auto& [fd, connection] : core.connections) ::close(fd);
    core.connections.clear();
    for (const auto& [fd, subscriber] : core.subscribers) ::close(fd);
    core.subscribers.clear();
    core.possibleSubscribers = 0;
}

void SocketServer::publish(AutomationEventFrame frame, AutomationSubscription group) {
    if (core_->possibleSubscribers.load() == 0) return;
    socket_server_detail::Handoff handoff;
    handoff.frame = std::move(frame);
    handoff.group = group;
    core_->handOff(std::move(handoff));
}

std::string SocketServer::socketPath(const platform::Environment& environment) {
    for (const char* name : {"QUENVALE_SOCKET", "CORVASTINE_SOCKET"}) {
        if (auto value = environment.get(name); value && !value->empty()) return *value;
    }
    return platform::paths::join(ownSocketFolder(environment), "quenvale.sock");
}

std::string SocketServer::ownSocketFolder(const platform::Environment& environment) {
    return platform::paths::join(ProductIdentity::applicationSupportDirectory(environment), "ipc");
}

std::string SocketServer::socketPath() {
    if (platform::hasCurrent() && platform::current().environment)
        return socketPath(*platform::current().environment);
    return socketPath(platform::ProcessEnvironment());
}

SocketServer::Route SocketServer::routeOnMainQueue(std::shared_ptr<CommandRouter> router,
                                                   platform::MainQueue& mainQueue,
                                                   std::shared_ptr<platform::WaitingRequests> waiting) {
    return [router = std::move(router), queue = &mainQueue, waiting = std::move(waiting)](std::string line,
                                                                                          Reply reply) {
        // A block the queue drops unrun drops the reply with it, and the connection closes without one.
        // Ahead of the program's own due work: a burst of it (hundreds of windows appearing) would hold
        // the request up for as long as it lasts.
        queue->asyncFirst([router, line = std::move(line), reply = std::move(reply),
                           ticket = platform::WaitingRequests::enter(waiting)] {
            // Running, it waits no more: a wait inside its own handling is not cut short for it.
            ticket->leave();
            reply(router->route(line));
        });
    };
}

}  // namespace quenvale
