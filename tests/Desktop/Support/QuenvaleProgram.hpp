// The built quenvale program as a user starts it: its own home and XDG folders, the X display, its
// automation socket at the default place, its stderr and session logs kept for reading.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "X11/Support/XvfbSession.hpp"

namespace quenvale::testing::desktop {

class QuenvaleProgram {
  public:
    // `root` holds home/, config/, data/ and runtime/; it outlives restarts of the program.
    QuenvaleProgram(std::string display, std::string root);

    // Starts the program and waits until its socket answers a ping; false (with the reason in
    // `failure()`) when it does not come up.
    bool start();
    // Starts the program without waiting for anything.
    void launch();
    // SIGTERM, then the exit status (none when it did not exit in time).
    std::optional<int> stop(double timeoutSeconds = 10);
    std::optional<int> waitForExit(double timeoutSeconds);
    bool running();
    pid_t pid() const { return process_.pid(); }
    const std::string& failure() const { return failure_; }

    const std::string& home() const { return home_; }
    std::string configFolder() const { return config_ + "/Quenvale"; }
    std::string settingsFile() const { return configFolder() + "/com.vesk.quenvale.json"; }
    std::string applicationFolder() const { return data_ + "/Quenvale"; }
    std::string socketPath() const { return applicationFolder() + "/ipc/quenvale.sock"; }
    std::string stderrPath() const { return root_ + "/quenvale-stderr.txt"; }
    // Every session log of this home, oldest first.
    std::vector<std::string> sessionLogs() const;
    // The newest session log's text, "" before there is one.
    std::string sessionLog() const;
    std::string stderrText() const;
    // Waits until the newest session log holds `needle`.
    bool waitForLog(const std::string& needle, double timeoutSeconds = 10) const;

    // One request line on a connection of its own; the decoded reply, or a JSON null when the socket
    // gave none.
    nlohmann::json request(const std::string& cmd, const nlohmann::json& args = nullptr) const;
    // The request's "result" when it answered ok, else a failed expectation and null.
    nlohmann::json result(const std::string& cmd, const nlohmann::json& args = nullptr) const;

  private:
    std::string display_;
    std::string root_, home_, config_, data_, runtime_;
    quenvale::testing::x11::ChildProcess process_;
    std::string failure_;
};

// A connection that stays open, for subscriptions: sends one line, then reads reply and event lines.
class AutomationStream {
  public:
    explicit AutomationStream(const std::string& socketPath);
    ~AutomationStream();
    AutomationStream(const AutomationStream&) = delete;
    AutomationStream& operator=(const AutomationStream&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(const std::string& line);
    // The next line, decoded; none after the timeout or at the end of the stream.
    std::optional<nlohmann::json> next(double timeoutSeconds);

  private:
    int fd_ = -1;
    std::string buffer_;
};

// Reads a whole file; "" when it cannot.
std::string readFile(const std::string& path);

}  // namespace quenvale::testing::desktop
