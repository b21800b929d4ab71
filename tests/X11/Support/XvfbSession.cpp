// Xvfb, openbox and test clients for the X11 tests.
#include "X11/Support/XvfbSession.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

// Starts a private X server with an optional window manager, tray and test clients, and drives and
// observes them from outside. ChildProcess::spawn() makes the processes, and a registry of live
// pids backs up the destructors at exit. XvfbSession::start() brings up server, monitors, window
// manager and tray in that order, going on only once the one before has proved ready; launch()
// then adds clients. ServerProbe has a connection of its own, reads window properties and sends
// requests to the window manager through the root.
extern char** environ;

#include "X11/Support/XProperties.hpp"

namespace quenvale::testing::x11 {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Every live child, so that an exit that skips destructors (a failed assertion in a helper, exit())
// still ends them. Never destroyed: children held by other static objects end after it.
std::set<pid_t>& liveChildren() {
    static auto* children = new std::set<pid_t>;
    return *children;
}

// Runs from atexit(). SIGKILL cannot be ignored, so the waitpid() after it does not hang on a
// child that refuses to end.
void killLiveChildren() {
    for (pid_t pid : liveChildren()) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    liveChildren().clear();
}

void registerChild(pid_t pid) {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(killLiveChildren); });
    liveChildren().insert(pid);
}

// start() needs at least two desktops to prove that openbox follows a switch, and focusNew gives
// launch() the focus change it waits for.
const char* kOpenboxConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>3</number><firstdesk>1</firstdesk>
    <names><name>one</name><name>two</name><name>three</name></names></desktops>
  <keyboard></keyboard>
  <mouse><context name="Frame"></context></mouse>
</openbox_config>
)";

}  // namespace

ChildProcess ChildProcess::spawn(const std::vector<std::string>& argv,
                                 const std::optional<std::string>& display, bool captureStdout, int passFd) {
    SpawnOptions options;
    options.display = display;
    options.captureStdout = captureStdout;
    options.passFd = passFd;
    return spawn(argv, options);
}

ChildProcess ChildProcess::spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
    int out[2] = {-1, -1};
    // Close-on-exec keeps the pipe out of children forked later; a stray copy of the write end
    // would hold back the end of file.
    if (options.captureStdout && ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Build everything the child needs before fork: only async-signal-safe calls after it.
    std::vector<std::string> envStrings;
    // Drops DISPLAY even when no display is given, so a child does not inherit the user's own.
    // Whole names are compared: DISPLAY=:0 goes, DISPLAYS=1 stays.
    const auto replaced = [&](const char* entry) {
        const std::string_view text(entry);
        const auto name = text.substr(0, text.find('='));
        if (name == "DISPLAY") return true;
        for (const auto& [key, value] : options.environment)
            if (name == key) return true;
        for (const auto& key : options.unsetEnvironment)
            if (name == key) return true;
        return false;
    };
    for (char** e = environ; *e; ++e) {
        if (!replaced(*e)) envStrings.emplace_back(*e);
    }
    if (options.display) envStrings.push_back("DISPLAY=" + *options.display);
    for (const auto& [key, value] : options.environment) envStrings.push_back(key + "=" + value);
    // The pointers reach into envStrings, which must not grow from here on: a reallocation would
    // leave them dangling. The same holds for args below.
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (auto& s : args) cargv.push_back(s.data());
    cargv.push_back(nullptr);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int errFd = options.stderrPath ? ::open(options.stderrPath->c_str(),
                                                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)
                                         : -1;
    const bool verbose = ::getenv("QUENVALE_X11_TEST_VERBOSE") != nullptr;
    const int passFd = options.passFd;
    const bool captureStdout = options.captureStdout;
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl() took hold, no death signal will come; a changed parent
        // pid gives that away.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(captureStdout ? out[1] : devNull, STDOUT_FILENO);
        ::dup2(devNull, STDIN_FILENO);
        if (errFd >= 0) {
            ::dup2(errFd, STDERR_FILENO);
        } else if (!verbose) {
            ::dup2(devNull, STDERR_FILENO);
        }
        // Only the child's copy of the flag is cleared, so the descriptor survives this exec and
        // stays closed to children spawned elsewhere.
        if (passFd >= 0) ::fcntl(passFd, F_SETFD, 0);
        ::execvpe(cargv[0], cargv.data(), envp.data());
        ::_exit(127);
    }
    ::close(devNull);
    if (errFd >= 0) ::close(errFd);
    registerChild(pid);
    ChildProcess child;
    child.pid_ = pid;
    // The parent's write end has to go, or readLine() would never see end of file after the child
    // exits.
    if (captureStdout) {
        ::close(out[1]);
        child.stdoutFd_ = out[0];
    }
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept {
    *this = std::move(other);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // Ends the child held so far; its pid would otherwise be overwritten and the process left
        // running.
        kill();
        pid_ = other.pid_;
        stdoutFd_ = other.stdoutFd_;
        buffer_ = std::move(other.buffer_);
        exitStatus_ = other.exitStatus_;
        other.pid_ = -1;
        other.stdoutFd_ = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    kill();
}

// Ends and reaps the child and closes its pipe. Calling it again does nothing, since both members
// are then -1. The status reaped here is not stored in exitStatus_.
void ChildProcess::kill() {
    if (pid_ > 0) {
        // Politely first, so that Xvfb removes its socket and lock file.
        ::kill(pid_, SIGTERM);
        const auto start = Clock::now();
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (secondsSince(start) > 1) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Once reaped, the pid may be reused, and the exit handler must not signal a stranger.
        liveChildren().erase(pid_);
        pid_ = -1;
    }
    if (stdoutFd_ >= 0) {
        ::close(stdoutFd_);
        stdoutFd_ = -1;
    }
}

// Returns the next line without its newline; what was read beyond it stays in buffer_ for the next
// call. At the timeout or end of file it returns nothing and keeps a partial line in the buffer.
std::optional<std::string> ChildProcess::readLine(double timeoutSeconds) {
    const auto start = Clock::now();
    for (;;) {
        if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        const double left = timeoutSeconds - secondsSince(start);
        if (stdoutFd_ < 0 || left <= 0) return std::nullopt;
        pollfd p{stdoutFd_, POLLIN, 0};
        // Rounded up, so that 0.4 ms left polls for 1 ms and not for 0, which would spin. A
        // timeout or an interrupted poll goes back to the check of the time left.
        if (::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        char chunk[512];
        const ssize_t n = ::read(stdoutFd_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

// Looks at the child before the clock, so a timeout of 0 still notices one that has exited. A
// timeout leaves it running.
std::optional<int> ChildProcess::wait(double timeoutSeconds) {
    const auto start = Clock::now();
    for (;;) {
        if (!running()) return exitStatus_;
        if (secondsSince(start) >= timeoutSeconds) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Reaps the child when it finds it ended and sets exitStatus_ then; later calls answer from pid_
// alone.
bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    liveChildren().erase(pid_);
    pid_ = -1;
    // Death by a signal is told as shells do: SIGKILL, signal 9, gives 137.
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

bool run(const std::vector<std::string>& argv, const std::optional<std::string>& display,
         double timeoutSeconds) {
    ChildProcess child = ChildProcess::spawn(argv, display);
    // A timeout gives an empty optional, which does not equal 0, so it counts as failure; the
    // destructor of child then ends the process.
    return child.wait(timeoutSeconds) == 0;
}

namespace {
// Whether the reply to `sequence` comes within `seconds`.
bool replyWithin(xcb_connection_t* c, unsigned int sequence, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        // An error counts as an answer too: the server got as far as handling the request. Both
        // pointers come from malloc() and are the caller's to free.
        if (xcb_poll_for_reply(c, sequence, &reply, &error)) {
            std::free(reply);
            std::free(error);
            return true;
        }
        if (xcb_connection_has_error(c)) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) return false;
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 50)));
    }
}
}  // namespace

StoppedProcess::StoppedProcess(pid_t pid) : pid_(pid) {
    ::kill(pid_, SIGSTOP);
}

void StoppedProcess::resume() const {
    ::kill(pid_, SIGCONT);
}

bool returnsWithin(double timeoutSeconds, const std::function<void()>& call, const StoppedProcess& stopped) {
    return returnsWithin(timeoutSeconds, call, [&] { stopped.resume(); });
}

// Runs the call on a thread of its own. When it is late, release() has to come first to unblock it
// before the wait for its end. The result is false even though the call has returned by then.
bool returnsWithin(double timeoutSeconds, const std::function<void()>& call,
                   const std::function<void()>& release) {
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::duration<double>(timeoutSeconds)) == std::future_status::ready)
        return true;
    release();
    done.wait();
    return false;
}

// Stops the process and then tests the server with a request that needs a reply: a client's grab
// holds up the requests of others, so an answer within a second shows that none is held. On true
// the process is left stopped, and continuing it is up to the caller.
bool stopWindowManagerOutsideAGrab(pid_t pid, const std::string& display) {
    // Connected before the stop: the setup of a new connection waits for a grab to end, as requests do.
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    bool stopped = false;
    for (int attempt = 0; attempt < 20 && !xcb_connection_has_error(c); ++attempt) {
        if (::kill(pid, SIGSTOP) != 0) break;
        const auto cookie = xcb_get_input_focus(c);
        xcb_flush(c);
        if (replyWithin(c, cookie.sequence, 1.0)) {
            stopped = true;
            break;
        }
        // Held in a grab (or a server too busy to tell): let it finish, then try again.
        ::kill(pid, SIGCONT);
        replyWithin(c, cookie.sequence, 10.0);
    }
    xcb_disconnect(c);
    return stopped;
}

// The condition is tested before the clock, so it runs at least once. The timeout does not
// interrupt a slow condition.
bool pollUntil(const std::function<bool()>& done, double timeoutSeconds, double intervalSeconds) {
    const auto start = Clock::now();
    for (;;) {
        if (done()) return true;
        if (secondsSince(start) > timeoutSeconds) return false;
        std::this_thread::sleep_for(std::chrono::duration<double>(intervalSeconds));
    }
}

std::unique_ptr<XvfbSession> XvfbSession::start(bool withWindowManager) {
    Options options;
    options.windowManager = withWindowManager;
    return start(options);
}

std::unique_ptr<XvfbSession> XvfbSession::start(const Options& options) {
    // Owned from here on, so a throw below runs the destructor, which ends what has started and
    // removes the directory.
    std::unique_ptr<XvfbSession> session(new XvfbSession());
    char dirTemplate[] = "/tmp/quenvale-x11-XXXXXX";
    if (!::mkdtemp(dirTemplate)) throw std::runtime_error("mkdtemp failed");
    session->directory_ = dirTemplate;

    // Xvfb picks a free display number itself and writes it to the pipe once it accepts clients.
    // -noreset: without it the server resets when its last client leaves, and the fake monitors go.
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const int totalWidth = kLeftWidth + kRightWidth;
    session->xvfb_ =
        ChildProcess::spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                             std::to_string(totalWidth) + "x1080x24", "-nolisten", "tcp", "-noreset"},
                            std::nullopt, false, ready[1]);
    ::close(ready[1]);
    std::string number;
    const auto begin = Clock::now();
    // One byte at a time up to the newline. The parent's write end is closed, so an Xvfb that dies
    // ends the loop by end of file at once; the 100 ms poll keeps the 20 s limit in view.
    while (secondsSince(begin) < 20) {
        pollfd p{ready[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char ch = 0;
        if (::read(ready[0], &ch, 1) != 1) break;
        if (ch == '\n') break;
        number += ch;
    }
    ::close(ready[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    session->display_ = ":" + number;

    const std::string& d = session->display_;
    // Builds the geometry xrandr expects: monitor(1920, 1080, 0) gives 1920/508x1080/285+0+0, the
    // millimetres rounded down.
    auto monitor = [](int w, int h, int x) {
        // Physical size in millimetres at about 96 dpi.
        return std::to_string(w) + "/" + std::to_string(w * 254 / 960) + "x" + std::to_string(h) + "/" +
               std::to_string(h * 254 / 960) + "+" + std::to_string(x) + "+0";
    };
    // An output belongs to one monitor at a time, so LEFT takes the output named screen and RIGHT
    // is made without one.
    if (!run({"xrandr", "--setmonitor", "LEFT", monitor(kLeftWidth, kLeftHeight, 0), "screen"}, d) ||
        !run({"xrandr", "--setmonitor", "RIGHT", monitor(kRightWidth, kRightHeight, kLeftWidth), "none"},
             d)) {
        throw std::runtime_error("xrandr --setmonitor failed");
    }
    if (!options.windowManager) return session;

    const char* name = "openbox";
    if (options.windowManagerKind == WindowManagerKind::metacity ||
        options.windowManagerKind == WindowManagerKind::mutter) {
        const bool mutter = options.windowManagerKind == WindowManagerKind::mutter;
        name = mutter ? "mutter" : "metacity";
        // Its settings in memory: its own defaults, whatever the machine's user chose.
        SpawnOptions spawn;
        spawn.display = d;
        spawn.environment = {{"GSETTINGS_BACKEND", "memory"}};
        // Off the user's session bus, if the tests run in one (mutter would claim GNOME's names there), and
        // given one where nobody listens, so that it starts none of its own that would outlive the test.
        if (mutter)
            spawn.environment.emplace_back("DBUS_SESSION_BUS_ADDRESS",
                                           "unix:path=" + session->directory_ + "/no-bus");
        session->windowManager_ = ChildProcess::spawn(
            mutter ? std::vector<std::string>{"mutter", "--x11", "--replace", "--sm-disable"}
                   : std::vector<std::string>{"metacity", "--replace"},
            spawn);
    } else {
        std::string rc = options.openboxConfigFile;
        if (rc.empty()) {
            rc = session->directory_ + "/rc.xml";
            // The temporary stream is closed at the end of the statement, so the file is complete
            // before openbox reads it.
            std::ofstream(rc) << kOpenboxConfig;
        }
        session->windowManager_ = ChildProcess::spawn({"openbox", "--sm-disable", "--config-file", rc}, d);
    }
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Display* dpy = XOpenDisplay(d.c_str());
    // Up when the check window names itself and the desktops are published.
    const bool up = pollUntil(
        [&] {
            const auto check = longsOf(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
            if (check.size() != 1) return false;
            // The window named by the root must name itself as well; a root property left by a
            // window manager that is gone fails here.
            const auto self =
                longsOf(dpy, static_cast<Window>(check[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
            return self == check &&
                   !longsOf(dpy, DefaultRootWindow(dpy), "_NET_CURRENT_DESKTOP", XA_CARDINAL).empty();
        },
        20);
    XCloseDisplay(dpy);
    if (!up) throw std::runtime_error(std::string(name) + " did not start");
    // Openbox drops requests while it is still starting: it is ready once it follows a desktop switch.
    ServerProbe probe(d);
    // Desktop 1 first: 0 is where kOpenboxConfig starts, so a switch to it alone would prove
    // nothing. The second round restores the start.
    for (long desktop : {1L, 0L}) {
        const bool followed = pollUntil(
            [&] {
                // Sent again every round, since a dropped request is not answered later; each gets
                // 50 ms to show.
                probe.switchDesktop(desktop);
                return pollUntil([&] { return probe.currentDesktop() == desktop; }, 0.05);
            },
            20);
        if (!followed) throw std::runtime_error(std::string(name) + " does not answer requests");
    }
    if (options.tray) {
        session->tray_ = ChildProcess::spawn(
            {"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "28",
             "--SetDockType", "true", "--SetPartialStrut", "true", "--monitor", "0"},
            d);
        // Ready once it owns the tray selection and the window manager lists its panel.
        Display* look = XOpenDisplay(d.c_str());
        const Atom selection = XInternAtom(look, "_NET_SYSTEM_TRAY_S0", False);
        const bool trayUp = pollUntil(
            [&] {
                if (XGetSelectionOwner(look, selection) == None) return false;
                for (long w : longsOf(look, DefaultRootWindow(look), "_NET_CLIENT_LIST", XA_WINDOW)) {
                    if (!longsOf(look, static_cast<Window>(w), "_NET_WM_STRUT_PARTIAL", XA_CARDINAL).empty())
                        return true;
                }
                return false;
            },
            20);
        XCloseDisplay(look);
        if (!trayUp) throw std::runtime_error("trayer did not start (is the trayer package installed?)");
    }
    return session;
}

XvfbSession::~XvfbSession() {
    // The clients of the server end before it does. The directory is removed last, and rmdir()
    // needs it empty, so the configuration file goes first.
    tray_.kill();
    windowManager_.kill();
    xvfb_.kill();
    if (!directory_.empty()) {
        std::remove((directory_ + "/rc.xml").c_str());
        ::rmdir(directory_.c_str());
    }
}

// Returns once the client's windows are listed, can be measured and, unless it is a dock, have had
// the chance to take the focus. It throws when the client does not start or is not managed.
TestClient XvfbSession::launch(const ClientSetup& setup) {
    std::vector<std::string> argv = {QUENVALE_X11_TEST_CLIENT,
                                     "--class",
                                     setup.cls,
                                     "--title",
                                     setup.title,
                                     "--size",
                                     setup.size,
                                     "--count",
                                     std::to_string(setup.count)};
    if (setup.at) {
        argv.push_back("--at");
        argv.push_back(*setup.at);
    }
    argv.insert(argv.end(), setup.extra.begin(), setup.extra.end());
    TestClient client;
    client.process = ChildProcess::spawn(argv, display_, true);
    const auto line = client.process.readLine(10);
    if (!line || line->rfind("ready", 0) != 0) throw std::runtime_error("test client did not start");
    // The line "ready 4194305 4194306" yields two window ids; substr(5) skips the word.
    std::istringstream in(line->substr(5));
    unsigned long id = 0;
    while (in >> id) client.windows.push_back(id);
    ServerProbe probe(display_);
    const bool managed = pollUntil([&] {
        const auto list = probe.clientList();
        for (unsigned long w : client.windows) {
            if (std::find(list.begin(), list.end(), w) == list.end()) return false;
            if (!probe.frame(w)) return false;
        }
        return true;
    });
    if (!managed) throw std::runtime_error("the window manager did not take the test windows");
    // New windows take the focus a moment after they are listed; let that happen before the test acts.
    const bool dock = std::find(setup.extra.begin(), setup.extra.end(), "dock") != setup.extra.end();
    if (!dock) {
        // The result is ignored: a window that never gets the focus costs 2 s but does not fail
        // the launch.
        pollUntil(
            [&] {
                const auto active = probe.activeWindow();
                return active && std::find(client.windows.begin(), client.windows.end(), *active) !=
                                     client.windows.end();
            },
            2);
    }
    return client;
}

// ---- ServerProbe

namespace {
Display* dpy(void* p) {
    return static_cast<Display*>(p);
}
}  // namespace

std::vector<long> longsOf(Display* d, Window w, const char* name, Atom type) {
    Atom actual;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    // Asks for up to 65536 four-byte units. With another type the call succeeds but returns no
    // items, so the result is empty too.
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 16, False, type, &actual, &format, &n,
                           &after, &data) == Success &&
        data && format == 32) {
        const long* items = reinterpret_cast<const long*>(data);
        out.assign(items, items + n);
    }
    if (data) XFree(data);
    return out;
}

namespace {
void rootMessage(Display* d, Window w, const char* type, long l0, long l1, long l2) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, type, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    // The redirect mask reaches the window manager; the notify mask also reaches watchers such as
    // RootWatcher.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
}
}  // namespace

ServerProbe::ServerProbe(const std::string& display, FrameReading reading)
    : display_(XOpenDisplay(display.c_str())), reading_(reading) {
    if (!display_) throw std::runtime_error("cannot open " + display);
    // Windows vanish while they are looked at; such errors must not end the test program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

ServerProbe::~ServerProbe() {
    XCloseDisplay(dpy(display_));
}

// Gives the outer box including decorations, in one of two ways: from the extents the window
// manager publishes, or by climbing to the root's child and measuring it. Empty when the window is
// gone.
std::optional<ServerProbe::Box> ServerProbe::frame(unsigned long client) const {
    Display* d = dpy(display_);
    if (reading_ == FrameReading::frameExtents) {
        const auto inner = clientBox(client);
        // A client box at 100,100 of 300x200 with extents 1, 1, 20, 5 gives a frame at 99,80 of
        // 302x225.
        const auto extents = longsOf(d, client, "_NET_FRAME_EXTENTS", XA_CARDINAL);
        if (!inner || extents.size() != 4) return inner;
        // left, right, top, bottom
        return Box{inner->x - extents[0], inner->y - extents[2], inner->width + extents[0] + extents[1],
                   inner->height + extents[2] + extents[3]};
    }
    Window current = client;
    for (int i = 0; i < 16; ++i) {
        Window root = None, parent = None, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, current, &root, &parent, &children, &n)) return std::nullopt;
        if (children) XFree(children);
        if (parent == root) break;
        current = parent;
    }
    Window root = None;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(d, current, &root, &x, &y, &w, &h, &border, &depth)) return std::nullopt;
    // The size from XGetGeometry() leaves out the border, which lies on both sides: width 300 with
    // border 1 gives 302.
    return Box{x, y, static_cast<long>(w + 2 * border), static_cast<long>(h + 2 * border)};
}

std::optional<ServerProbe::Box> ServerProbe::clientBox(unsigned long client) const {
    Display* d = dpy(display_);
    Window root = None, child = None;
    int x = 0, y = 0, rx = 0, ry = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(d, client, &root, &x, &y, &w, &h, &border, &depth)) return std::nullopt;
    // XGetGeometry() gives a position relative to the parent, which may be a frame, so the
    // client's own corner is translated to root coordinates.
    if (!XTranslateCoordinates(d, client, root, 0, 0, &rx, &ry, &child)) return std::nullopt;
    return Box{rx, ry, static_cast<long>(w), static_cast<long>(h)};
}

std::vector<unsigned long> ServerProbe::clientList() const {
    Display* d = dpy(display_);
    std::vector<unsigned long> out;
    for (long w : longsOf(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW))
        out.push_back(static_cast<unsigned long>(w));
    return out;
}

std::optional<unsigned long> ServerProbe::activeWindow() const {
    Display* d = dpy(display_);
    const auto v = longsOf(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (v.empty() || v[0] == 0) return std::nullopt;
    return static_cast<unsigned long>(v[0]);
}

bool ServerProbe::keyboardIsHeld() const {
    Display* d = dpy(display_);
    // Finds out by trying: the grab fails with AlreadyGrabbed when another client has one. A grab
    // that succeeds is given back at once.
    const int result =
        XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (result == GrabSuccess) XUngrabKeyboard(d, CurrentTime);
    // Makes sure the release has reached the server before returning, or the next grab by another
    // client could fail.
    XSync(d, False);
    return result == AlreadyGrabbed;
}

std::optional<long> ServerProbe::currentDesktop() const {
    Display* d = dpy(display_);
    const auto v = longsOf(d, DefaultRootWindow(d), "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    if (v.empty()) return std::nullopt;
    return v[0];
}

bool ServerProbe::hasState(unsigned long client, const char* state) const {
    Display* d = dpy(display_);
    const long atom = static_cast<long>(XInternAtom(d, state, False));
    for (long s : longsOf(d, client, "_NET_WM_STATE", XA_ATOM)) {
        if (s == atom) return true;
    }
    return false;
}

void ServerProbe::setDesktop(unsigned long client, long desktop) {
    // The 2 marks the request as coming from a pager, as in activate() and closeWindow(); its
    // place among the values differs by message.
    rootMessage(dpy(display_), client, "_NET_WM_DESKTOP", desktop, 2, 0);
}

void ServerProbe::switchDesktop(long desktop) {
    Display* d = dpy(display_);
    rootMessage(d, DefaultRootWindow(d), "_NET_CURRENT_DESKTOP", desktop, CurrentTime, 0);
}

void ServerProbe::activate(unsigned long client) {
    rootMessage(dpy(display_), client, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0);
}

void ServerProbe::closeWindow(unsigned long client) {
    rootMessage(dpy(display_), client, "_NET_CLOSE_WINDOW", CurrentTime, 2, 0);
}

// Opens a window that claims to belong to the given process, or to this one. It lives on the
// probe's connection and goes away when the probe is destroyed.
unsigned long ServerProbe::openWindow(std::optional<pid_t> owner) {
    Display* d = dpy(display_);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 300, 200, 0, 0, 0);
    // A long, because Xlib reads format-32 data as longs whatever their width.
    const long pid = static_cast<long>(owner.value_or(::getpid()));
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(d, w);
    // After this the server has handled the mapping request; the window manager may still be
    // taking the window in.
    XSync(d, False);
    return w;
}

}  // namespace quenvale::testing::x11
