// The instance lock: flock on a file in the application folder, with the holder's pid inside.
#include "App/InstanceLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "Platform/FileSystem.hpp"

namespace quenvale {

namespace {

std::string errorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// The holder writes its pid right after it takes the lock; a start racing it waits a moment for it.
std::optional<pid_t> readHolder(int fd) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        char text[32] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        if (n > 0) {
            char* end = nullptr;
            const long pid = std::strtol(text, &end, 10);
            if (pid > 0 && end != text) return static_cast<pid_t>(pid);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

}  // namespace

InstanceLock::Outcome InstanceLock::acquire(const std::string& folder) {
    Outcome outcome;
    if (const auto error = platform::FileSystem().createDirectories(folder, 0700)) {
        outcome.error = "cannot create " + folder + ": " + error.message();
        return outcome;
    }
    const std::string path = platform::paths::join(folder, fileName);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        outcome.error = "cannot open " + path + ": " + errorText(errno);
        return outcome;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            outcome.heldElsewhere = true;
            outcome.holder = readHolder(fd);
        } else {
            outcome.error = "cannot lock " + path + ": " + errorText(error);
        }
        ::close(fd);
        return outcome;
    }
    // Without the pid the lock holds all the same; only a second start's message lacks it.
    const std::string pid = std::to_string(::getpid()) + "\n";
    const bool written = ::ftruncate(fd, 0) == 0 &&
                         ::pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
    (void)written;
    outcome.lock.reset(new InstanceLock(fd, path));
    return outcome;
}

InstanceLock::~InstanceLock() {
    ::close(fd_);
}

}  // namespace quenvale
