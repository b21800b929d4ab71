// The proxy's thread: one poll over the listening socket, every client and server socket and a wake-up.
#include "X11/Support/FreezingProxy.hpp"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace quenvale::testing::x11 {

namespace {

// Relays X clients to a real server from one background thread and holds their requests back once
// a chosen opcode comes up. The thread in run() accepts clients, gives each a server connection
// and copies bytes both ways, while pass() cuts the client's stream into whole requests. The
// owning thread steers it through atomics: freezeAt() arms the freeze, the relay thread reports it
// in frozen_, and resume() undoes both. A write to the eventfd brings the thread out of poll()
// when nothing else would.
int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A peer that has gone (a client closed, the session torn down) fails the write, never raises SIGPIPE.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Rounds up to the next multiple of four, as the protocol pads its strings: 18 becomes 20, 16
// stays 16.
size_t padded(size_t n) {
    return (n + 3) & ~size_t{3};
}

}  // namespace

// One client and its own connection to the server. The client's bytes are split into the setup and then
// requests, so that the freeze falls between two of them.
struct FreezingProxy::Connection {
    int client = -1;
    int server = -1;
    std::string fromClient;  // read, not passed on yet
    bool setupDone = false;
    bool bigEndian = false;

    ~Connection() {
        if (client >= 0) ::close(client);
        if (server >= 0) ::close(server);
    }

    // Reads in the byte order the client announced: bytes 01 02 give 258 from a big-endian client
    // and 513 from a little-endian one. The caller checks that the bytes have arrived.
    uint32_t number(size_t at, int bytes) const {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            const auto byte = static_cast<uint8_t>(fromClient[at + static_cast<size_t>(i)]);
            v |= bigEndian ? static_cast<uint32_t>(byte) << (8 * (bytes - 1 - i))
                           : static_cast<uint32_t>(byte) << (8 * i);
        }
        return v;
    }

    // Passes on whole requests until one meets the freeze; false when the server's side broke.
    bool pass(const std::atomic<int>& freezeOpcode, std::atomic<bool>& frozen) {
        size_t at = 0;
        for (;;) {
            const size_t left = fromClient.size() - at;
            size_t size = 0;
            // The setup goes through even while frozen, so a new client can still connect; only
            // its requests are held.
            if (!setupDone) {
                if (left < 12) break;
                bigEndian = fromClient[at] == 'B';
                // Twelve fixed bytes, then the padded authorization name and data: an 18-byte name
                // with 16 bytes of data gives 12 + 20 + 16 = 48.
                size = 12 + padded(number(at + 6, 2)) + padded(number(at + 8, 2));
            } else {
                // One flag serves all connections, so a freeze met on one holds the requests of
                // the others too.
                if (frozen || left < 4) break;
                size = size_t{4} * number(at + 2, 2);
                if (size == 0) {  // BIG-REQUESTS: the length follows in four bytes
                    if (left < 8) break;
                    size = size_t{4} * number(at + 4, 4);
                }
                // The matching request stays in fromClient, since at has not moved past it, and
                // goes out first after resume(). With the freeze unset, freezeOpcode is -1, which
                // no byte equals.
                if (static_cast<uint8_t>(fromClient[at]) == freezeOpcode) {
                    frozen = true;
                    break;
                }
            }
            // A request cut off by the end of a read waits for its remaining bytes.
            if (left < size) break;
            if (!writeAll(server, fromClient.data() + at, size)) return false;
            setupDone = true;
            at += size;
        }
        fromClient.erase(0, at);
        return true;
    }
};

FreezingProxy::FreezingProxy(const std::string& serverDisplay) {
    serverPath_ = "/tmp/.X11-unix/X" + serverDisplay.substr(serverDisplay.find(':') + 1);
    // A path already bound, even by a socket file left behind, makes bind() fail, and the next
    // number is tried.
    for (int number = 700; number < 1000 && listenFd_ < 0; ++number) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 16) == 0) {
            listenFd_ = fd;
            socketPath_ = path;
            display_ = ":" + std::to_string(number);
        } else {
            ::close(fd);
        }
    }
    if (listenFd_ < 0) throw std::runtime_error("no free display number for the proxy");
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Started last, since run() uses both descriptors and the server path.
    thread_ = std::thread([this] { run(); });
}

FreezingProxy::~FreezingProxy() {
    // Set before the wake, so that the thread sees it on leaving poll(); the descriptors it polls
    // are closed only after the join.
    stopping_ = true;
    wake();
    thread_.join();
    ::close(listenFd_);
    ::close(wakeFd_);
    ::unlink(socketPath_.c_str());
}

void FreezingProxy::freezeAt(uint8_t majorOpcode) {
    freezeOpcode_ = majorOpcode;
}

void FreezingProxy::resume() {
    // Cleared before frozen_: the other way round, the thread could meet the held request between
    // the two stores and freeze again.
    freezeOpcode_ = -1;
    frozen_ = false;
    wake();
}

void FreezingProxy::wake() const {
    // The count stays readable until run() reads it, so a wake sent before poll() starts is not
    // lost.
    const uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
}

std::optional<uint8_t> FreezingProxy::extensionOpcode(const std::string& serverDisplay, const char* name) {
    Display* d = XOpenDisplay(serverDisplay.c_str());
    if (!d) return std::nullopt;
    int opcode = 0, event = 0, error = 0;
    const bool present = XQueryExtension(d, name, &opcode, &event, &error);
    XCloseDisplay(d);
    return present ? std::optional(static_cast<uint8_t>(opcode)) : std::nullopt;
}

void FreezingProxy::run() {
    std::vector<std::unique_ptr<Connection>> connections;
    char buffer[65536];
    while (!stopping_) {
        std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        for (const auto& c : connections) {
            fds.push_back({c->client, POLLIN, 0});
            fds.push_back({c->server, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents & POLLIN) {
            // Reading resets the count to zero; left unread, it would make every later poll()
            // return at once.
            uint64_t count = 0;
            [[maybe_unused]] const auto n = ::read(wakeFd_, &count, sizeof count);
        }
        // A connection accepted now has no entry in this round's poll.
        const size_t polled = connections.size();
        if (fds[1].revents & POLLIN) {
            auto c = std::make_unique<Connection>();
            c->client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            c->server = connectTo(serverPath_);
            if (c->client >= 0 && c->server >= 0) connections.push_back(std::move(c));
        }
        std::vector<Connection*> broken;
        for (size_t i = 0; i < polled; ++i) {
            Connection& c = *connections[i];
            const pollfd& fromClient = fds[2 + 2 * i];
            const pollfd& fromServer = fds[3 + 2 * i];
            bool ok = true;
            if (fromServer.revents & (POLLIN | POLLHUP)) {
                const ssize_t n = ::read(c.server, buffer, sizeof buffer);
                ok = n > 0 && writeAll(c.client, buffer, static_cast<size_t>(n));
            }
            if (ok && (fromClient.revents & (POLLIN | POLLHUP))) {
                const ssize_t n = ::read(c.client, buffer, sizeof buffer);
                if (n > 0) {
                    c.fromClient.append(buffer, static_cast<size_t>(n));
                } else {
                    ok = false;
                }
            }
            // Also after a resume, which brings no bytes of its own.
            if (ok) ok = c.pass(freezeOpcode_, frozen_);
            if (!ok) broken.push_back(&c);
        }
        // Destroying a Connection closes both its sockets, so the loss of one side reaches the
        // other.
        std::erase_if(connections, [&](const auto& c) {
            return std::find(broken.begin(), broken.end(), c.get()) != broken.end();
        });
    }
}

}  // namespace quenvale::testing::x11
