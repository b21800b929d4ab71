// Listening, serving one line per connection and writing event frames, off the main thread.
#include "Services/IPC/SocketServer.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "Models/TextNormalization.hpp"
#include "Platform/FileSystem.hpp"
#include "Platform/MainQueue.hpp"
#include "Platform/Platform.hpp"
#include "Platform/SerialQueue.hpp"
#include "Platform/Uuid.hpp"
#include "Services/IPC/SubscriberAdmission.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/ProductIdentity.hpp"

namespace quenvale {

struct SocketServer::Core {
    struct Subscriber {
        int fd = -1;  // owned: removing the subscriber closes it
        std::set<AutomationSubscription> groups;
    };

    Core(Route r, Options o) : route(std::move(r)), options(std::move(o)) {}

    const Route route;
    const Options options;
    std::atomic<int> pendingConnections{0};

    // Read and written only on syncQueue.
    int listeningFD = -1;
    bool isRunning = false;
    std::string boundPath;
    std::map<platform::Uuid, Subscriber> subscribers;
    uint64_t heartbeatGeneration = 0;

    // Last, so it finishes its blocks while everything above still exists.
    platform::SerialQueue syncQueue{SocketServer::syncQueueLabel};

    void log(std::string message, SessionLogLevel level) const { options.log(std::move(message), level); }
    double now() const { return options.wallClock(); }
};

namespace socket_server_detail {

using Core = SocketServer::Core;

std::string errnoText(int error) {
    return std::to_string(error);
}

// Writes every byte, going on after partial writes and interruptions; never raises SIGPIPE.
bool writeAll(int fd, std::string_view text, int flags = 0) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::send(fd, text.data() + written, text.size() - written, MSG_NOSIGNAL | flags);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

void setTimeout(int fd, int option, double seconds) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(seconds);
    tv.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// The first line of the connection, without its line feed. Nothing on end of file before any byte, on a
// read error or time-out, or when the bytes are not UTF-8. A line past the cut-off is taken as read.
std::optional<std::string> readLine(int fd, double timeoutSeconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeoutSeconds));
    std::string gathered;
    char buffer[SocketServer::readBufferSize];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        const std::string_view chunk(buffer, static_cast<size_t>(n));
        if (const auto feed = chunk.find('\n'); feed != std::string_view::npos) {
            gathered.append(chunk.substr(0, feed));
            break;
        }
        gathered.append(chunk);
        if (gathered.size() > SocketServer::requestCutoff) break;
    }
    if (gathered.empty() || !text::isValidUTF8(gathered)) return std::nullopt;
    return gathered;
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

// On the queue: writes one line to every subscriber of the group (every subscriber without one) and
// drops those that cannot take it.
void writeToSubscribers(Core& core, const std::string& line, std::optional<AutomationSubscription> group) {
    for (auto it = core.subscribers.begin(); it != core.subscribers.end();) {
        if (group && !it->second.groups.contains(*group)) {
            ++it;
            continue;
        }
        // Without waiting: a subscriber whose buffer is full has stopped reading and is dropped, so one
        // stalled client never holds up the others.
        if (writeAll(it->second.fd, line, MSG_DONTWAIT)) {
            ++it;
            continue;
        }
        ::close(it->second.fd);
        it = core.subscribers.erase(it);
    }
}

void scheduleHeartbeat(Core* core, uint64_t generation) {
    // The block holds the core by address: the queue runs or drops it before the core goes away.
    core->syncQueue.asyncAfter(core->options.heartbeatInterval, [core, generation] {
        if (core->heartbeatGeneration != generation) return;
        const AutomationEventFrame frame{"heartbeat", core->now(), {}};
        writeToSubscribers(*core, frame.encodedOrFallback() + "\n", std::nullopt);
        scheduleHeartbeat(core, generation);
    });
}

// On the queue: admits the connection as a subscriber and sends its first two lines before any event.
void registerSubscriber(Core& core, int fd, const CommandRouter::Outcome::Subscribe& request) {
    if (!SubscriberAdmission::admit(core.subscribers.size(), SocketServer::maxSubscribers)) {
        writeAll(fd, refusalLine(request) + "\n");
        ::close(fd);
        core.log("ipc.subscribe_rejected reason=max_subscribers", SessionLogLevel::warn);
        return;
    }
    core.subscribers.emplace(platform::Uuid::random(),
                             Core::Subscriber{fd, {request.events.begin(), request.events.end()}});
    writeAll(fd, acceptanceLine(request) + "\n");
    const AutomationEventFrame subscribed{"subscribed", core.now(), {}};
    writeAll(fd, subscribed.encodedOrFallback() + "\n");
    std::string names;
    for (const auto group : request.events) {
        if (!names.empty()) names += ',';
        names += rawValue(group);
    }
    core.log("ipc.subscribe events=" + names, SessionLogLevel::debug);
}

// One connection, on a thread of its own: check the peer, read a line, route it, answer or subscribe.
void handleClient(const std::weak_ptr<Core>& weakCore, int fd) {
    double readTimeout = 0;
    {
        const auto core = weakCore.lock();
        if (!core) {
            ::close(fd);
            return;
        }
        if (!peerHasSameUID(fd, core->options.peerUserID.value_or(::geteuid()))) {
            core->log("ipc.rejected reason=peer_uid", SessionLogLevel::warn);
            ::close(fd);
            return;
        }
        readTimeout = core->options.readTimeout;
    }
    const auto line = readLine(fd, readTimeout);
    const auto core = weakCore.lock();
    bool running = false;
    if (core) core->syncQueue.sync([&] { running = core->isRunning; });
    // After a stop the backend may be on its way out: a request that arrives then is not routed.
    if (!line || !running) {
        ::close(fd);
        return;
    }
    std::optional<CommandRouter::Outcome> outcome;
    try {
        outcome = core->route(*line);
    } catch (...) {
        // The route could not answer (the main queue went away): close without a reply.
    }
    if (!outcome) {
        ::close(fd);
        return;
    }
    if (const auto* reply = std::get_if<CommandRouter::Outcome::Response>(&outcome->value)) {
        writeAll(fd, reply->line + "\n");
        ::close(fd);
        return;
    }
    const auto& request = std::get<CommandRouter::Outcome::Subscribe>(outcome->value);
    core->syncQueue.sync([&] { registerSubscriber(*core, fd, request); });
}

struct AcceptThreadStart {
    std::weak_ptr<Core> core;
};

void acceptLoop(const std::weak_ptr<Core>& weakCore) {
    for (;;) {
        const auto core = weakCore.lock();
        if (!core) return;
        int listening = -1;
        core->syncQueue.sync([&] {
            if (core->isRunning && core->listeningFD >= 0) listening = core->listeningFD;
        });
        if (listening < 0) return;
        const int client = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            const int error = errno;
            bool running = false;
            core->syncQueue.sync([&] { running = core->isRunning; });
            if (!running) return;
            // Out of descriptors or memory: give the system a moment instead of spinning.
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        setTimeout(client, SO_SNDTIMEO, core->options.writeTimeout);
        if (core->pendingConnections.fetch_add(1) >= SocketServer::maxPendingConnections) {
            core->pendingConnections.fetch_sub(1);
            ::close(client);
            continue;
        }
        std::thread([weakCore, client, core = std::weak_ptr<Core>(core)] {
            handleClient(weakCore, client);
            if (const auto c = core.lock()) c->pendingConnections.fetch_sub(1);
        }).detach();
    }
}

void* acceptThreadMain(void* argument) {
    const std::unique_ptr<AcceptThreadStart> start(static_cast<AcceptThreadStart*>(argument));
    ::pthread_setname_np(::pthread_self(), std::string(SocketServer::acceptThreadName).substr(0, 15).c_str());
    acceptLoop(start->core);
    return nullptr;
}

// Creates the socket's folder 0700 and tightens an existing one to 0700. A folder of another user or a
// shared (sticky) folder such as /tmp is refused rather than changed.
bool prepareSocketDirectory(Core& core, const std::string& path) {
    std::string folder = platform::paths::parent(path);
    if (folder.empty()) folder = ".";
    const auto fail = [&](const std::string& description) {
        core.log("ipc.dir_failed path=" + folder + " error=" + description, SessionLogLevel::warn);
        return false;
    };
    if (const auto error = core.options.files->createDirectories(folder, 0700)) return fail(error.message());
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return fail(std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) return fail("not a folder");
    if (info.st_uid != ::geteuid()) return fail("folder belongs to another user");
    if (info.st_mode & S_ISVTX) return fail("folder is shared with other users");
    if (const auto error = core.options.files->setPermissions(folder, 0700)) return fail(error.message());
    return true;
}

// Removes the file at the path only when it is a socket (a symbolic link is not followed).
void removeSocketFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(path.c_str());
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

}  // namespace socket_server_detail

SocketServer::SocketServer(Route route) : SocketServer(std::move(route), Options{}) {}

SocketServer::SocketServer(Route route, Options options) {
    platform::MainQueue* mainQueue = platform::hasCurrent() ? platform::current().mainQueue : nullptr;
    if (!options.socketPath) options.socketPath = [] { return socketPath(); };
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
    bool running = false;
    core_->syncQueue.sync([&] { running = core_->isRunning; });
    return running;
}

void SocketServer::start() {
    namespace detail = socket_server_detail;
    auto& core = *core_;
    if (isRunning()) return;
    const std::string path = core.options.socketPath();
    if (!detail::prepareSocketDirectory(core, path)) return;

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        core.log("ipc.listen_failed reason=socket errno=" + detail::errnoText(errno), SessionLogLevel::warn);
        return;
    }
    // A file left at the path by an earlier run is replaced only when it is a socket.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            ::close(fd);
            core.log("ipc.listen_failed reason=not_a_socket path=" + path, SessionLogLevel::warn);
            return;
        }
        ::unlink(path.c_str());
    }
    if (!detail::bindUnixSocket(fd, path)) {
        const int error = errno;
        ::close(fd);
        core.log("ipc.listen_failed reason=bind errno=" + detail::errnoText(error) + " path=" + path,
                 SessionLogLevel::warn);
        return;
    }
    ::chmod(path.c_str(), 0600);
    if (::listen(fd, listenBacklog) != 0) {
        const int error = errno;
        ::close(fd);
        detail::removeSocketFile(path);
        core.log("ipc.listen_failed reason=listen errno=" + detail::errnoText(error), SessionLogLevel::warn);
        return;
    }
    core.syncQueue.sync([&] {
        core.listeningFD = fd;
        core.isRunning = true;
        core.boundPath = path;
        detail::scheduleHeartbeat(&core, ++core.heartbeatGeneration);
    });

    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setstacksize(&attributes, acceptThreadStackSize);
    auto* startInfo = new detail::AcceptThreadStart{core_};
    pthread_t thread{};
    if (::pthread_create(&thread, &attributes, detail::acceptThreadMain, startInfo) == 0) {
        acceptThread_ = thread;
    } else {
        delete startInfo;
    }
    ::pthread_attr_destroy(&attributes);
    core.log("ipc.listening path=" + path, SessionLogLevel::info);
}

void SocketServer::stop() {
    auto& core = *core_;
    int listening = -1;
    std::string path;
    core.syncQueue.sync([&] {
        ++core.heartbeatGeneration;
        core.isRunning = false;
        listening = std::exchange(core.listeningFD, -1);
        path = std::exchange(core.boundPath, {});
    });
    // Shutting the socket down wakes the blocked accept; it is closed only once the thread is gone, so
    // its number cannot be reused under the accept.
    if (listening >= 0) ::shutdown(listening, SHUT_RDWR);
    if (acceptThread_) {
        ::pthread_join(*acceptThread_, nullptr);
        acceptThread_.reset();
    }
    if (listening >= 0) {
        ::close(listening);
        socket_server_detail::removeSocketFile(path);
    }
    core.syncQueue.sync([&] {
        for (auto& [id, subscriber] : core.subscribers) ::close(subscriber.fd);
        core.subscribers.clear();
    });
}

void SocketServer::publish(AutomationEventFrame frame, AutomationSubscription group) {
    Core* core = core_.get();
    core->syncQueue.async([core, frame = std::move(frame), group] {
        socket_server_detail::writeToSubscribers(*core, frame.encodedOrFallback() + "\n", group);
    });
}

std::string SocketServer::socketPath(const platform::Environment& environment) {
    for (const char* name : {"QUENVALE_SOCKET", "CORVASTINE_SOCKET"}) {
        if (auto value = environment.get(name); value && !value->empty()) return *value;
    }
    return platform::paths::join(
        platform::paths::join(ProductIdentity::applicationSupportDirectory(environment), "ipc"),
        "quenvale.sock");
}

std::string SocketServer::socketPath() {
    if (platform::hasCurrent() && platform::current().environment)
        return socketPath(*platform::current().environment);
    return socketPath(platform::ProcessEnvironment());
}

SocketServer::Route SocketServer::routeOnMainQueue(std::shared_ptr<CommandRouter> router,
                                                   platform::MainQueue& mainQueue) {
    return [router = std::move(router), queue = &mainQueue](const std::string& line) {
        auto answer = std::make_shared<std::promise<CommandRouter::Outcome>>();
        auto future = answer->get_future();
        // A block the queue drops unrun breaks the promise, and the connection closes without a reply.
        queue->async([router, answer, line] { answer->set_value(router->route(line)); });
        return future.get();
    };
}

}  // namespace quenvale
