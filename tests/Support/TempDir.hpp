// A temporary folder for one test, removed with its contents afterwards.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace quenvale::testing {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// A FIFO at `path` with no writer. While it lives, a reader that blocks in opening it is let go (with
// an empty read) instead of hanging the test: a test of a reader that must not block fails, not hangs.
class FifoWithoutWriter {
  public:
    explicit FifoWithoutWriter(std::string path);
    ~FifoWithoutWriter();
    FifoWithoutWriter(const FifoWithoutWriter&) = delete;
    FifoWithoutWriter& operator=(const FifoWithoutWriter&) = delete;

  private:
    std::string path_;
    std::atomic<bool> done_{false};
    std::thread watcher_;
};

// The permission bits of a file, or -1.
int fileMode(const std::string& path);

}  // namespace quenvale::testing
