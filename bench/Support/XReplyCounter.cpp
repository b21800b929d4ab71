// Pass-through X display that counts replies.
#include "Support/XReplyCounter.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace quenvale::bench {

namespace {

// X servers on this platform listen at this path by convention: display 700 has its socket at
// /tmp/.X11-unix/X700.
std::string socketPathOf(int number) {
    return "/tmp/.X11-unix/X" + std::to_string(number);
}

// Returns a connected descriptor that the caller owns, or -1 with nothing left open.
int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// Reads what is there, with the file descriptors passed along with it (shared-memory segments, for one).
ssize_t readWithFds(int fd, unsigned char* data, size_t size, std::vector<int>& fds) {
    iovec io{data, size};
    // Room for 16 descriptors in one message, aligned for the header that is laid over it.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 16)];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // Received descriptors are marked close-on-exec as they arrive, so a child started by another
    // thread cannot inherit them.
    const ssize_t n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); n > 0 && c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // The length includes the header, so that is taken off first. Where the header takes 16
        // bytes, a length of 24 means (24 - 16) / 4 = 2 descriptors.
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int passed = -1;
            // Copied byte by byte, since the control data need not be aligned for an int.
            std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            fds.push_back(passed);
        }
    }
    return n;
}

// Writes all of it; the descriptors go with the first bytes, and are closed here once passed on.
bool writeWithFds(int fd, const unsigned char* data, size_t size, std::vector<int>& fds) {
    bool ok = true;
    while (size > 0 && ok) {
        iovec io{const_cast<unsigned char*>(data), size};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 16)];
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        if (!fds.empty()) {
            message.msg_control = control;
            // The length has to be set before CMSG_FIRSTHDR is called, which returns null for a
            // control buffer too short for a header. The list must hold no more than 16
            // descriptors, which is also the most that one read can deliver.
            message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
            cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
            std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
        }
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        ok = n > 0;
        // A sent message holds its own references, so the copies here can be closed at once, and
        // after a failed send as well. Clearing the list makes the later rounds of a partial write
        // send plain bytes, so the descriptors do not go twice.
        for (int passed : fds) ::close(passed);
        fds.clear();
        if (ok) {
            data += n;
            size -= static_cast<size_t>(n);
        }
    }
    return ok;
}

// Follows the server's side of one connection: the setup answer, then replies, errors and events, each
// found from its header alone.
class ServerStream {
  public:
    // The client names its byte order in the first byte it sends ('l' or 'B').
    void clientByteOrder(unsigned char first) { littleEndian_ = first != 'B'; }

    // Replies among the bytes.
    uint64_t consume(const unsigned char* data, size_t size) {
        // A read can end anywhere in a message, so the state lives in the members between calls.
        // If a 32-byte reply arrives as 5 bytes and then 27, the first call keeps 5 header bytes;
        // the second adds 3, counts the reply and skips the last 24.
        uint64_t replies = 0;
        while (size > 0) {
            // The body of a message is passed over without being stored, however many calls it
            // spans.
            if (skip_ > 0) {
                const size_t n = std::min<size_t>(skip_, size);
                skip_ -= n;
                data += n;
                size -= n;
                continue;
            }
            const size_t need = 8 - header_.size();
            const size_t n = std::min(need, size);
            header_.insert(header_.end(), data, data + n);
            data += n;
            size -= n;
            if (header_.size() < 8) break;
            size_t length = 0;
            if (!setupDone_) {
                // The setup answer has its own form: 8 bytes, then as many 4-byte units as bytes 6
                // and 7 say. It comes once per connection, before any reply, and is not counted.
                length = 8 + 4 * static_cast<size_t>(read16(6));
                setupDone_ = true;
            } else {
                // The top bit marks events sent by another client and is masked off to leave the
                // type.
                const unsigned type = header_[0] & 0x7f;
                length = 32;
                if (type == 1) ++replies;
                // Errors and plain events are exactly 32 bytes. Replies (1) and generic events
                // (35) may be longer and give the excess in 4-byte units: a length field of 2
                // makes 32 + 8 = 40 bytes. Missing this would put every later header in the wrong
                // place.
                if (type == 1 || type == 35) length += 4 * static_cast<size_t>(read32(4));
            }
            // The 8 header bytes have been consumed already; a plain event leaves 24 to skip.
            skip_ = length - 8;
            header_.clear();
        }
        return replies;
    }

  private:
    // The server answers in the byte order the client chose, so the same two bytes are read either
    // way round.
    uint32_t read16(size_t at) const {
        return littleEndian_ ? header_[at] | header_[at + 1] << 8 : header_[at] << 8 | header_[at + 1];
    }
    uint32_t read32(size_t at) const {
        const uint32_t b0 = header_[at], b1 = header_[at + 1], b2 = header_[at + 2], b3 = header_[at + 3];
        return littleEndian_ ? b0 | b1 << 8 | b2 << 16 | b3 << 24 : b3 | b2 << 8 | b1 << 16 | b0 << 24;
    }

    bool littleEndian_ = true;
    bool setupDone_ = false;
    std::vector<unsigned char> header_;
    size_t skip_ = 0;
};

// One client with the server connection opened for it. The stream state belongs to the pair, since
// byte order and message boundaries differ from one connection to the next.
struct Connection {
    int client = -1;
    int server = -1;
    bool sawClientByte = false;
    ServerStream stream;
};

}  // namespace

std::unique_ptr<XReplyCounter> XReplyCounter::start(const std::string& serverDisplay) {
    std::unique_ptr<XReplyCounter> counter(new XReplyCounter());
    const auto colon = serverDisplay.find(':');
    if (colon == std::string::npos) throw std::runtime_error("no display number in " + serverDisplay);
    // The conversion stops at the first character that is not a digit, so ":99.0" gives display
    // 99.
    counter->serverPath_ = socketPathOf(std::stoi(serverDisplay.substr(colon + 1)));
    // A display number no server uses: its lock file is taken first, as servers do.
    for (int number = 700; number < 900 && counter->listenFd_ < 0; ++number) {
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        // O_EXCL makes the open fail when the lock file exists, so two processes cannot both claim
        // a number; a taken number is passed over.
        const int lockFd = ::open(lock.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0444);
        if (lockFd < 0) continue;
        const std::string pid = std::to_string(::getpid()) + "\n";
        (void)!::write(lockFd, pid.data(), pid.size());
        ::close(lockFd);
        // A socket file left at this path would make bind fail, so it is removed first; holding
        // the lock is what entitles this process to do so.
        const std::string path = socketPathOf(number);
        ::unlink(path.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd, 16) == 0) {
            // Setting the descriptor ends the search, and the recorded paths tell the destructor
            // what to remove.
            counter->listenFd_ = fd;
            counter->display_ = ":" + std::to_string(number);
            counter->socketPath_ = path;
            counter->lockPath_ = lock;
        } else {
            if (fd >= 0) ::close(fd);
            ::unlink(lock.c_str());
        }
    }
    if (counter->listenFd_ < 0) throw std::runtime_error("no free display number for the reply counter");
    if (::pipe2(counter->wakeFd_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Started last, because the thread uses the listening socket and the pipe straight away. It
    // holds a plain pointer, which stays valid because the destructor joins it.
    counter->thread_ = std::thread([c = counter.get()] { c->run(); });
    return counter;
}

XReplyCounter::~XReplyCounter() {
    // The byte in the pipe wakes the thread from its endless poll. Joining comes before the
    // descriptors are closed, as the thread still polls them until then.
    if (thread_.joinable()) {
        (void)!::write(wakeFd_[1], "x", 1);
        thread_.join();
    }
    for (int fd : {listenFd_, wakeFd_[0], wakeFd_[1]}) {
        if (fd >= 0) ::close(fd);
    }
    if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
    if (!lockPath_.empty()) ::unlink(lockPath_.c_str());
}

void XReplyCounter::run() {
    std::vector<Connection> connections;
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        // Rebuilt on each pass with a fixed layout: the pipe, the listening socket, then two
        // entries per connection. Connection i has its client at 2 + 2i and its server at 3 + 2i,
        // so connection 1 is at 4 and 5.
        std::vector<pollfd> fds{{wakeFd_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        for (const Connection& c : connections) {
            fds.push_back({c.client, POLLIN, 0});
            fds.push_back({c.server, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            // Each client gets a server connection of its own; if that cannot be made, the client
            // is closed and sees the display as gone.
            const int server = client >= 0 ? connectTo(serverPath_) : -1;
            if (server >= 0) {
                connections.push_back(Connection{client, server, false, {}});
            } else if (client >= 0) {
                ::close(client);
            }
        }
        std::vector<size_t> closed;
        // A connection accepted in this pass has no poll entry yet. With one older connection
        // there are 4 entries, and index 1 would need entry 5, so the loop stops and the newcomer
        // waits for the next pass.
        for (size_t i = 0; i < connections.size() && 2 + 2 * i + 1 < fds.size(); ++i) {
            Connection& c = connections[i];
            bool open = true;
            std::vector<int> passed;
            if (fds[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = readWithFds(c.client, buffer.data(), buffer.size(), passed);
                // The byte order has to be known before the server's setup answer is parsed, and
                // the client always speaks first.
                if (n > 0 && !c.sawClientByte) {
                    c.stream.clientByteOrder(buffer[0]);
                    c.sawClientByte = true;
                }
                // End of stream, a failed read and a failed write all end the connection on both
                // sides.
                open = n > 0 && writeWithFds(c.server, buffer.data(), static_cast<size_t>(n), passed);
            }
            if (open && (fds[2 + 2 * i + 1].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = readWithFds(c.server, buffer.data(), buffer.size(), passed);
                // Counted before the bytes are passed on, so a reply is in the count by the time
                // the client can see it.
                if (n > 0) replies_ += c.stream.consume(buffer.data(), static_cast<size_t>(n));
                open = n > 0 && writeWithFds(c.client, buffer.data(), static_cast<size_t>(n), passed);
            }
            for (int fd : passed) ::close(fd);
            if (!open) closed.push_back(i);
        }
        // Erased from the highest index down, so the remaining indices stay right: with 0 and 2
        // closed, removing 0 first would move connection 2 to index 1.
        for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
            ::close(connections[*it].client);
            ::close(connections[*it].server);
            connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(*it));
        }
    }
}

}  // namespace quenvale::bench
