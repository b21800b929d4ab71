// Writing standard error without ever blocking.
#include "Platform/StandardError.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace quenvale::platform {

StandardError::StandardError(int fd) : fd_(fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return;
    isSocket_ = S_ISSOCK(info.st_mode);
    // O_NONBLOCK on `fd` itself would reach every process sharing it (the shell's terminal too); a
    // pipe opened anew through /proc is a description of our own.
    if (S_ISFIFO(info.st_mode)) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        ownFd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }
}

StandardError::~StandardError() {
    if (ownFd_ >= 0) ::close(ownFd_);
}

StandardError& StandardError::process() {
    // Never destroyed: the log's queue may still write while the process exits.
    static auto* standardError = new StandardError(STDERR_FILENO);
    return *standardError;
}

uint64_t StandardError::droppedLines() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

ssize_t StandardError::writeSome(std::string_view bytes) {
    if (isSocket_) return ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    const int fd = ownFd_ >= 0 ? ownFd_ : fd_;
    pollfd ready{fd, POLLOUT, 0};
    const bool polled = ::poll(&ready, 1, 0) == 1;
    // POLLERR: the reader quit, and a write would raise SIGPIPE.
    if (polled && (ready.revents & POLLERR)) return -1;
    // Our own description never blocks; on a shared one only a write the reader has room for goes.
    if (ownFd_ < 0 && !(polled && (ready.revents & POLLOUT))) return -1;
    return ::write(fd, bytes.data(), bytes.size());
}

bool StandardError::flushPending() {
    while (!pending_.empty()) {
        const ssize_t written = writeSome(pending_);
        if (written <= 0) return false;
        pending_.erase(0, static_cast<size_t>(written));
    }
    return true;
}

bool StandardError::put(std::string_view line) {
    // A line up to PIPE_BUF goes into a pipe whole or not at all; a socket may take a part, and the
    // rest goes first next time.
    const ssize_t written = writeSome(line);
    if (written <= 0) return false;
    pending_ = line.substr(static_cast<size_t>(written));
    return true;
}

void StandardError::write(std::string_view text) {
    std::lock_guard lock(mutex_);
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string line(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line.resize(std::min(line.size(), static_cast<size_t>(PIPE_BUF - 1)));
        line.push_back('\n');
        if (!flushPending()) {
            ++dropped_;
            continue;
        }
        if (dropped_ > 0) {
            if (!put("quenvale: " + std::to_string(dropped_) +
                     " lines to standard error were dropped: its reader did not take them\n")) {
                ++dropped_;
                continue;
            }
            dropped_ = 0;
            if (!pending_.empty()) {
                ++dropped_;
                continue;
            }
        }
        if (!put(line)) ++dropped_;
    }
}

}  // namespace quenvale::platform
