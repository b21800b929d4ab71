// One running program per application folder: a lock on a file there, held for the program's life.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

namespace quenvale {

class InstanceLock {
  public:
    static constexpr const char* fileName = "quenvale.lock";

    struct Outcome {
        std::unique_ptr<InstanceLock> lock;  // set when this process holds the lock
        bool heldElsewhere = false;          // another process holds it
        std::optional<pid_t> holder;         // that process, when it wrote its pid in time
        std::string error;                   // why the lock could not be taken otherwise
    };

    // Creates the folder 0700 when missing, then takes the lock without waiting and writes this
    // process's pid into the file.
    static Outcome acquire(const std::string& folder);

    // Releases the lock; the file stays for the next start.
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    const std::string& path() const { return path_; }

  private:
    InstanceLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    int fd_;
    std::string path_;
};

}  // namespace quenvale
