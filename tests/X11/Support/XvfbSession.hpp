// A throwaway X desktop for tests: Xvfb on a free display with two monitors of different heights,
// openbox with a minimal configuration (or metacity or mutter), test clients, and an independent look at the
// server. Every process it starts is ended by its pid: by the owner, at exit, and by the kernel when the test
// process dies.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quenvale::testing::x11 {

// Monitor layout of every session: LEFT 1280x1024 at (0,0) and RIGHT 1920x1080 at (1280,0).
inline constexpr int kLeftWidth = 1280, kLeftHeight = 1024, kRightWidth = 1920, kRightHeight = 1080;

// How a child starts: its display, environment and where its output goes.
struct SpawnOptions {
    std::optional<std::string> display{};
    bool captureStdout = false;                                      // piped back, read with readLine()
    int passFd = -1;                                                 // a descriptor the child inherits
    std::vector<std::pair<std::string, std::string>> environment{};  // set or replaced
    std::vector<std::string> unsetEnvironment{};
    std::optional<std::string> stderrPath{};  // else /dev/null (or inherited when verbose)
};

// A child process, ended (SIGTERM, then SIGKILL after a second) and reaped when the handle goes.
class ChildProcess {
  public:
    ChildProcess() = default;
    // Starts argv with DISPLAY set (when given); stdout is piped back when `captureStdout`.
    static ChildProcess spawn(const std::vector<std::string>& argv, const std::optional<std::string>& display,
                              bool captureStdout = false, int passFd = -1);
    static ChildProcess spawn(const std::vector<std::string>& argv, const SpawnOptions& options);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // One line of the child's stdout, or none after the timeout.
    std::optional<std::string> readLine(double timeoutSeconds);
    // Waits for the child to exit; its exit status, or none after the timeout.
    std::optional<int> wait(double timeoutSeconds);
    // Whether the child has not exited yet (an exit is reaped and kept for wait()).
    bool running();
    void kill();

  private:
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    std::string buffer_;
    std::optional<int> exitStatus_;
};

// Runs a command to completion; true when it exits with 0 within the timeout.
bool run(const std::vector<std::string>& argv, const std::optional<std::string>& display,
         double timeoutSeconds = 10);

// Polls `done` every `intervalSeconds` (a millisecond by default) until it holds or the timeout passes.
bool pollUntil(const std::function<bool()>& done, double timeoutSeconds = 5, double intervalSeconds = 0.001);

// A process stopped (SIGSTOP) until resumed or the handle goes: an X server that answers nothing, as a frozen
// or swamped one does.
class StoppedProcess {
  public:
    explicit StoppedProcess(pid_t pid);
    ~StoppedProcess() { resume(); }
    StoppedProcess(const StoppedProcess&) = delete;
    StoppedProcess& operator=(const StoppedProcess&) = delete;
    void resume() const;

  private:
    pid_t pid_;
};

// Runs `call` on a thread of its own and waits for it at most `timeoutSeconds`: whether it returned by then.
// A call still waiting for the stopped process is let finish once the process runs again, so that the
// caller fails cleanly instead of hanging.
bool returnsWithin(double timeoutSeconds, const std::function<void()>& call, const StoppedProcess& stopped);
// The same for a server held another way: `release` lets the call finish.
bool returnsWithin(double timeoutSeconds, const std::function<void()>& call,
                   const std::function<void()>& release);

// Stops the window manager (SIGSTOP) at a moment it holds no grab of the server. Openbox grabs the server
// while it frames a window: stopped inside such a grab, it would leave every other client, the test's own
// included, waiting for good. False when no such moment came; the caller resumes it either way.
bool stopWindowManagerOutsideAGrab(pid_t pid, const std::string& display);

struct ClientSetup {
    std::string cls = "QuenvaleTestClient";
    std::string title = "Test window";
    std::string size = "400x300";
    std::optional<std::string> at{};  // "x,y"
    int count = 1;
    std::vector<std::string> extra{};  // further test-client arguments
};

struct TestClient {
    ChildProcess process;
    std::vector<unsigned long> windows;
};

// The window managers a session can run.
enum class WindowManagerKind {
    openbox,
    // Its own defaults (settings in memory): four desktops, Ctrl+Alt+arrows switch them, Super+drag moves.
    metacity,
    // GNOME's window manager on X11, compositing, with its own defaults (settings in memory). It sees the
    // server's one output, not the two monitors, as its screen.
    mutter,
};

class XvfbSession {
  public:
    struct Options {
        bool windowManager = true;
        WindowManagerKind windowManagerKind = WindowManagerKind::openbox;
        // The openbox configuration file; empty: a minimal one without key or frame bindings.
        std::string openboxConfigFile{};
        // A system tray (trayer) at the top right of LEFT, 28 pixels high.
        bool tray = false;
    };
    // Fails the calling test (fatally) when Xvfb or openbox cannot start.
    static std::unique_ptr<XvfbSession> start(bool withWindowManager = true);
    static std::unique_ptr<XvfbSession> start(const Options& options);
    ~XvfbSession();

    const std::string& display() const { return display_; }
    // Launches the test client and waits until the window manager lists all its windows.
    TestClient launch(const ClientSetup& setup);
    bool runTool(const std::vector<std::string>& argv) const { return run(argv, display_); }
    // The X server's and the window manager's processes (-1 when none runs).
    pid_t serverPid() const { return xvfb_.pid(); }
    pid_t windowManagerPid() const { return windowManager_.pid(); }

  private:
    XvfbSession() = default;
    std::string display_;
    std::string directory_;
    ChildProcess xvfb_;
    ChildProcess windowManager_;
    ChildProcess tray_;
};

// How a client's frame is read from the server.
enum class FrameReading {
    // The window manager's frame window around the client.
    frameWindow,
    // The client plus _NET_FRAME_EXTENTS: what a user sees of a frame whose window reaches past it
    // (metacity's frame windows hold invisible borders for resizing).
    frameExtents,
};

// The server seen through its own connection, without the backend: frames from the frame windows,
// the window manager's root properties and states.
class ServerProbe {
  public:
    explicit ServerProbe(const std::string& display, FrameReading reading = FrameReading::frameWindow);
    ~ServerProbe();
    ServerProbe(const ServerProbe&) = delete;
    ServerProbe& operator=(const ServerProbe&) = delete;

    struct Box {
        long x = 0, y = 0, width = 0, height = 0;
        friend bool operator==(const Box&, const Box&) = default;
    };
    // The outer rectangle of the window manager's frame around a client, in root coordinates.
    std::optional<Box> frame(unsigned long client) const;
    // The client window's own size.
    std::optional<Box> clientBox(unsigned long client) const;
    std::vector<unsigned long> clientList() const;
    std::optional<unsigned long> activeWindow() const;
    std::optional<long> currentDesktop() const;
    bool hasState(unsigned long client, const char* state) const;
    void setDesktop(unsigned long client, long desktop);
    void switchDesktop(long desktop);
    void activate(unsigned long client);
    // Asks the window manager to close the client, as its close button does.
    void closeWindow(unsigned long client);
    // A plain window opened from this process, claiming to belong to `pid` (this process by default).
    unsigned long openWindow(std::optional<pid_t> pid = std::nullopt);
    // Whether some client holds the whole keyboard; found by trying to take it, and letting go at once.
    bool keyboardIsHeld() const;

  private:
    void* display_ = nullptr;
    FrameReading reading_ = FrameReading::frameWindow;
};

}  // namespace quenvale::testing::x11
