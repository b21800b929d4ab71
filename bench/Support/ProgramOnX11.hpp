// The built program on a test X display, with a home and an automation socket of its own, seen from
// outside as a user's script sees it: requests over the socket, and what the kernel says of its CPU
// time and memory.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "X11/Support/XvfbSession.hpp"

namespace quenvale::bench {

class ProgramOnX11 {
  public:
    // Starts the program (or `program`, another one that answers on the same socket) on `display` and
    // waits until its socket answers a ping.
    explicit ProgramOnX11(const std::string& display, const std::string& program = {});
    ~ProgramOnX11();
    ProgramOnX11(const ProgramOnX11&) = delete;
    ProgramOnX11& operator=(const ProgramOnX11&) = delete;

    pid_t pid() const { return process_.pid(); }
    // One request line on a connection of its own, as scripts send them; the reply line, or none.
    std::optional<std::string> request(const std::string& line, double timeoutSeconds = 10) const;
    // The same in two steps, for a caller that watches something else meanwhile: the connected socket
    // with the line sent (-1 when that failed), then the reply once `readReply` finds it complete.
    int send(const std::string& line) const;
    // Reads what has arrived without waiting; true once `reply` holds a whole line or the peer closed.
    static bool readReply(int fd, std::string& reply);
    // Whether the process is still running.
    bool isRunning() const;

    // From exec until the socket first answered.
    double secondsToReady() const { return secondsToReady_; }
    double cpuSecondsAtReady() const { return cpuSecondsAtReady_; }

    // CPU time of the whole process so far (every thread, ended ones included), to the nanosecond.
    double cpuSeconds() const;
    // Resident memory in KiB, now and at its highest so far.
    long residentKiB() const;
    long peakResidentKiB() const;
    // The size of the session logs written so far, in bytes.
    long sessionLogBytes() const;
    // The session log's lines written since the last call (all of them at the first), whole lines only.
    std::vector<std::string> newSessionLogLines();

  private:
    // A figure of /proc/<pid>/status given in KiB ("VmRSS:").
    long statusKiB(const std::string& field) const;

    std::string directory_;
    std::string logTail_;  // a line not yet whole
    long logOffset_ = 0;
    std::string socketPath_;
    quenvale::testing::x11::ChildProcess process_;
    double secondsToReady_ = 0;
    double cpuSecondsAtReady_ = 0;
};

}  // namespace quenvale::bench
