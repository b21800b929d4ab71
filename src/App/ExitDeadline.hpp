// A bound on the end of a run. Once the main loop has stopped, what is left talks to the display server
// (releasing grabs, closing connections) and waits for its answers; a server that is frozen or swamped
// by another client would hold the process for as long as it pleases. Past the bound, `onExpired` ends
// the process from the deadline's own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace quenvale {

class ExitDeadline {
  public:
    // Runs on the deadline's thread with the status of the latest `arm`; it is expected to end the
    // process. Should it return, the deadline is spent until armed again.
    using Expired = std::function<void(int status)>;

    explicit ExitDeadline(Expired onExpired);
    // Disarms and joins the thread.
    ~ExitDeadline();
    ExitDeadline(const ExitDeadline&) = delete;
    ExitDeadline& operator=(const ExitDeadline&) = delete;

    // From now, `bound` until expiry with `status`; replaces an earlier bound and status.
    void arm(std::chrono::milliseconds bound, int status);
    void disarm();

  private:
    void watch();

    Expired onExpired_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::chrono::steady_clock::time_point> expiry_;
    int status_ = 0;
    bool stopping_ = false;
    std::thread thread_;  // started at the first arm: most runs of a test never need it
};

}  // namespace quenvale
