// Lines for standard error that never wait for its reader: a reader that stops taking them (a full
// pipe) loses lines, not the main thread's time.
#pragma once

#include <sys/types.h>
#include <cstdint>

#include <mutex>
#include <string>
#include <string_view>

namespace quenvale::platform {

class StandardError {
  public:
    // Writes to `fd`, which stays the caller's.
    explicit StandardError(int fd);
    ~StandardError();
    StandardError(const StandardError&) = delete;
    StandardError& operator=(const StandardError&) = delete;

    // Writes each line of `text` whole, or drops it when the reader is not taking it now. Once
    // lines go through again, one line first says how many were dropped.
    void write(std::string_view text);
    uint64_t droppedLines() const;

    // The process's standard error.
    static StandardError& process();

  private:
    // What went out of `bytes` now; -1 or 0 when nothing could.
    ssize_t writeSome(std::string_view bytes);
    bool flushPending();
    // False when none of `line` could go out now.
    bool put(std::string_view line);

    int fd_;
    int ownFd_ = -1;  // a description of the same pipe of our own, which never blocks
    bool isSocket_ = false;
    mutable std::mutex mutex_;
    uint64_t dropped_ = 0;
    std::string pending_;  // the rest of a line a socket took only part of
};

}  // namespace quenvale::platform
