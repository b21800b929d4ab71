// The X11 event tap: a thread that owns its own connection, keeps the button grabs in step with the
// tap's switch and answers every grabbed press with the callback's decision.
#include "Platform/X11/X11EventTap.hpp"

#include <X11/Xlib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/X11/X11Connection.hpp"
#include "Platform/X11/X11Geometry.hpp"
#include "Platform/X11/X11Keys.hpp"
#include "Platform/X11/X11Monitors.hpp"

namespace quenvale::platform::x11 {

namespace {

// How long a caller waits for the tap's thread to take up a change before going on without it.
constexpr auto kTapAcknowledgeTimeout = std::chrono::seconds(2);

struct ButtonGrab {
    unsigned int button;
    unsigned int modifiers;
};

// The grabs a tap for `mask` needs. Lock keys (caps lock, num lock) come in every combination because
// a grab with explicit modifiers matches only the exact state.
std::vector<ButtonGrab> tapButtonGrabs(uint64_t mask) {
    std::vector<ButtonGrab> grabs;
    if (mask & (eventMask(EventType::otherMouseDown) | eventMask(EventType::otherMouseUp))) {
        for (unsigned int button : {2u, 8u, 9u, 10u, 11u, 12u}) grabs.push_back({button, AnyModifier});
    }
    if (mask & eventMask(EventType::scrollWheel)) {
        const unsigned int held[] = {ShiftMask, ControlMask, Mod1Mask, Mod4Mask};
        for (unsigned int combination = 1; combination < 16; ++combination) {
            unsigned int modifiers = 0;
            for (unsigned int i = 0; i < 4; ++i) {
                if (combination & (1u << i)) modifiers |= held[i];
            }
            for (unsigned int locks :
                 {0u, static_cast<unsigned int>(LockMask), static_cast<unsigned int>(Mod2Mask),
                  static_cast<unsigned int>(LockMask | Mod2Mask)}) {
                for (unsigned int button : {4u, 5u}) grabs.push_back({button, modifiers | locks});
            }
        }
    }
    return grabs;
}

// The primary monitor, else the first, else the root; `known` while the server does not answer.
Rect tapPrimaryMonitor(X11Connection& connection, std::optional<Rect> known) {
    Display* d = connection.display();
    const int screen = DefaultScreen(d);
    Rect primary(0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen));
    const auto monitors = readMonitors(connection, false);
    if (!monitors) return known.value_or(primary);
    for (size_t i = 0; i < monitors->size(); ++i) {
        const X11Monitor& m = (*monitors)[i];
        if (i == 0 || m.primary) {
            primary = m.rect;
            if (m.primary) break;
        }
    }
    return primary;
}

}  // namespace

struct X11EventTap::State {
    std::unique_ptr<X11Connection> connection;  // used on the tap's thread only
    uint64_t mask = 0;
    Callback callback;
    std::function<double()> uptime;
    int wakeFd = -1;

    // Held while the callback runs; recursive so that the callback may switch or end its own tap.
    std::recursive_mutex callbackMutex;
    std::atomic<bool> enabled{true};
    std::atomic<bool> valid{true};
    std::atomic<std::thread::id> threadId{};

    std::mutex controlMutex;
    std::condition_variable controlChanged;
    uint64_t requested = 1;  // changes asked for
    uint64_t applied = 0;    // changes the thread has taken up
    bool stopping = false;
    bool finished = false;

    ~State() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    void wake() const {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
    }

    // Asks the thread to take up the current switch and waits until it has (not from the thread itself).
    void requestAndWait() {
        uint64_t target = 0;
        {
            std::lock_guard lock(controlMutex);
            target = ++requested;
        }
        wake();
        if (threadId.load() == std::this_thread::get_id()) return;
        std::unique_lock lock(controlMutex);
        controlChanged.wait_for(lock, kTapAcknowledgeTimeout, [&] { return applied >= target || finished; });
    }

    TapDecision deliver(const Event& event) {
        std::lock_guard lock(callbackMutex);
        if (!valid || !enabled || (mask & eventMask(event.type)) == 0) return TapDecision::pass;
        auto run = callback;  // the callback may end its own tap
        return run(event);
    }

    void run(const std::string& threadName);
    void handle(const XEvent& event, const CoordinateSpace& space);
};

void X11EventTap::State::run(const std::string& threadName) {
    threadId = std::this_thread::get_id();
    if (!threadName.empty()) pthread_setname_np(pthread_self(), threadName.substr(0, 15).c_str());
    Display* d = connection->display();
    const Window root = connection->root();
    XSelectInput(d, root, StructureNotifyMask);  // a root ConfigureNotify tells of new monitors
    CoordinateSpace space{tapPrimaryMonitor(*connection, std::nullopt)};
    const std::vector<ButtonGrab> grabs = tapButtonGrabs(mask);
    bool grabbed = false;

    for (;;) {
        uint64_t wanted = 0;
        {
            std::lock_guard lock(controlMutex);
            if (stopping) break;
            wanted = requested;
        }
        const bool shouldGrab = enabled && valid;
        if (shouldGrab != grabbed) {
            // A grab another client holds fails with BadAccess, which the connection ignores: that
            // button then simply passes untapped.
            for (const ButtonGrab& g : grabs) {
                if (shouldGrab) {
                    XGrabButton(d, g.button, g.modifiers, root, False, ButtonPressMask | ButtonReleaseMask,
                                GrabModeSync, GrabModeAsync, None, None);
                } else {
                    XUngrabButton(d, g.button, g.modifiers, root);
                }
            }
            grabbed = shouldGrab;
        }
        // Within the reply bound: a server that does not answer must not keep the thread from stopping.
        connection->awaitServer();
        {
            std::lock_guard lock(controlMutex);
            if (applied < wanted) applied = wanted;
        }
        controlChanged.notify_all();

        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == ConfigureNotify && event.xconfigure.window == root) {
                space.primary = tapPrimaryMonitor(*connection, space.primary);
            } else {
                handle(event, space);
            }
        }
        pollfd fds[2] = {{connection->fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN)) {
            uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(wakeFd, &count, sizeof count);
        }
    }
    // Closing the connection drops its grabs and thaws a pointer it might still hold frozen.
    connection.reset();
    {
        std::lock_guard lock(controlMutex);
        finished = true;
    }
    controlChanged.notify_all();
}

void X11EventTap::State::handle(const XEvent& event, const CoordinateSpace& space) {
    if (event.type != ButtonPress && event.type != ButtonRelease) return;
    const XButtonEvent& b = event.xbutton;
    const bool scroll = b.button >= 4 && b.button <= 7;
    Event e;
    e.location = space.rootToScreen(Point{static_cast<double>(b.x_root), static_cast<double>(b.y_root)});
    e.modifierFlags = modifierFlagsFromState(b.state);
    e.timestamp = uptime ? uptime() : 0;
    Display* d = connection->display();
    if (event.type == ButtonRelease) {
        // Releases come here only while a consumed press keeps the pointer grabbed: they go nowhere else.
        if (scroll) return;
        e.type = EventType::otherMouseUp;
        e.buttonNumber = desktopButtonNumber(static_cast<int>(b.button)).value_or(0);
        deliver(e);
        return;
    }
    if (scroll) {
        e.type = EventType::scrollWheel;
        e.scrollingDeltaY = b.button == 4 ? 1 : b.button == 5 ? -1 : 0;
        e.scrollingDeltaX = b.button == 6 ? 1 : b.button == 7 ? -1 : 0;
    } else {
        e.type = EventType::otherMouseDown;
        e.buttonNumber = desktopButtonNumber(static_cast<int>(b.button)).value_or(0);
    }
    const TapDecision decision = deliver(e);
    // The pointer stays frozen for everyone until this answer: replay hands the press to the window
    // under the pointer as if no grab existed; async keeps it (and its release) here.
    XAllowEvents(d, decision == TapDecision::consume ? AsyncPointer : ReplayPointer, b.time);
    XFlush(d);
}

std::shared_ptr<X11EventTap> X11EventTap::start(const std::optional<std::string>& displayName, uint64_t mask,
                                                const std::string& threadName, Callback callback,
                                                std::function<double()> uptime) {
    if (!callback) return nullptr;
    auto connection = X11Connection::open(displayName);
    if (!connection) return nullptr;
    auto state = std::make_shared<State>();
    state->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wakeFd < 0) return nullptr;
    state->connection = std::move(connection);
    state->mask = mask;
    state->callback = std::move(callback);
    state->uptime = std::move(uptime);
    std::thread thread([state, threadName] { state->run(threadName); });
    {
        std::unique_lock lock(state->controlMutex);
        state->controlChanged.wait_for(lock, kTapAcknowledgeTimeout,
                                       [&] { return state->applied >= 1 || state->finished; });
    }
    return std::shared_ptr<X11EventTap>(new X11EventTap(std::move(state), std::move(thread)));
}

X11EventTap::X11EventTap(std::shared_ptr<State> state, std::thread thread)
    : state_(std::move(state)), thread_(std::move(thread)) {}

X11EventTap::~X11EventTap() {
    invalidate();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();  // released from its own callback: the thread ends after it, owning the state
        } else {
            thread_.join();
        }
    }
}

void X11EventTap::setEnabled(bool enabled) {
    if (!state_->valid) return;
    state_->enabled = enabled;
    state_->requestAndWait();
}

bool X11EventTap::isEnabled() const {
    return state_->enabled && state_->valid;
}

void X11EventTap::invalidate() {
    {
        // Waits for a callback in progress (unless it is the caller), so none runs after this returns.
        std::lock_guard lock(state_->callbackMutex);
        if (!state_->valid) return;
        state_->valid = false;
    }
    {
        std::lock_guard lock(state_->controlMutex);
        state_->stopping = true;
    }
    state_->wake();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace quenvale::platform::x11
