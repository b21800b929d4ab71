// The X11 desktop's accessibility side: elements over client windows, their attributes, bounded
// writes through the window manager, and observers fed from the event pump.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>
#include <utility>

#include "Platform/X11/X11Connection.hpp"
#include "Platform/X11/X11Desktop.hpp"

namespace quenvale::platform::x11 {

namespace {

constexpr long kSourcePager = 2;  // requests from a pager are applied as given, not second-guessed
constexpr long kMoveFlags = (1 << 8) | (1 << 9);
constexpr long kSizeFlags = (1 << 10) | (1 << 11);
// How long the events of a batch of moves gather between two reads while it is awaited: at least the
// shortest, and at most the longest, so that a request waiting for the main thread is seen as soon as
// it is before the first answer.
constexpr double kBatchGatherShortest = 0.004;
constexpr double kBatchGatherLongest = 0.01;
// How long a window manager that answered a frame request stays quiet on the window before its answer
// counts as given.
constexpr double kAnswerQuiet = 0.05;
// How long after a request the window manager handled a window that did not move at all counts as left where
// it was: a window manager behind on its work may move it later than that, rarely.
constexpr double kUnmovedAnswer = 1.0;

bool isSupportedNotification(const std::string& name) {
    static const std::set<std::string> kNames = {
        ax::focusedWindowChangedNotification, ax::mainWindowChangedNotification,
        ax::windowCreatedNotification,        ax::uiElementDestroyedNotification,
        ax::windowMovedNotification,          ax::windowResizedNotification,
        ax::windowMiniaturizedNotification,   ax::windowDeminiaturizedNotification,
        ax::titleChangedNotification,
    };
    return kNames.count(name) > 0;
}

}  // namespace

// An observer of one process. Registrations are (element, notification) pairs; a notification about
// a window reaches the observer when it registered it on the window or on its application, once.
class X11AXObserver final : public AXObserver {
  public:
    X11AXObserver(X11Desktop& desktop, std::weak_ptr<bool> desktopAlive, int32_t pid, Callback callback)
        : desktop_(desktop),
          desktopAlive_(std::move(desktopAlive)),
          pid_(pid),
          callback_(std::move(callback)) {}

    int32_t pid() const override { return pid_; }

    AXError addNotification(const AXElement& element, const std::string& notification) override {
        auto alive = desktopAlive_.lock();
        if (!alive || !*alive) return AXError::invalidUIElementObserver;
        if (!isSupportedNotification(notification)) return AXError::notificationUnsupported;
        // Events the server produced before this call belong to the past, not to this registration.
        desktop_.connection_->catchUp();
        desktop_.readChangedClientList();
        if (element.pid != pid_) return AXError::illegalArgument;
        if (element.kind == AXElement::Kind::window && !desktop_.windowFor(element)) {
            return AXError::invalidUIElement;
        }
        if (element.kind != AXElement::Kind::window && element.kind != AXElement::Kind::application) {
            return AXError::illegalArgument;
        }
        if (!registrations_.insert({element.kind, element.token, notification}).second) {
            return AXError::notificationAlreadyRegistered;
        }
        return AXError::success;
    }

    AXError removeNotification(const AXElement& element, const std::string& notification) override {
        if (!registrations_.erase({element.kind, element.token, notification})) {
            return AXError::notificationNotRegistered;
        }
        return AXError::success;
    }

    void attachToMainLoop() override { attached_ = true; }
    void detachFromMainLoop() override { attached_ = false; }

    bool wants(const AXElement& element, const std::string& notification) const {
        if (!attached_ || element.pid != pid_) return false;
        if (registrations_.count({element.kind, element.token, notification})) return true;
        return registrations_.count(
                   {AXElement::Kind::application, static_cast<uint64_t>(pid_), notification}) > 0;
    }

    void deliver(const AXElement& element, const std::string& notification) {
        auto alive = desktopAlive_.lock();
        if (alive && *alive && wants(element, notification) && callback_) callback_(element, notification);
    }

  private:
    X11Desktop& desktop_;
    std::weak_ptr<bool> desktopAlive_;
    int32_t pid_;
    Callback callback_;
    bool attached_ = false;
    std::set<std::tuple<AXElement::Kind, uint64_t, std::string>> registrations_;
};

void X11Desktop::emit(int32_t pid, const AXElement& element, const std::string& notification) {
    const auto of = observers_.find(pid);
    if (of == observers_.end()) return;
    std::erase_if(of->second, [](const auto& weak) { return weak.expired(); });
    if (of->second.empty()) {
        observers_.erase(of);
        return;
    }
    for (const auto& weak : of->second) {
        auto observer = weak.lock();
        if (!observer || !observer->wants(element, notification)) continue;
        // Delivered on a later turn of the main queue, and only if still wanted then.
        std::weak_ptr<X11AXObserver> target = observer;
        queue_.async([target, element, notification] {
            if (auto o = target.lock()) o->deliver(element, notification);
        });
    }
}

// ---- Elements

X11Desktop::Client* X11Desktop::windowFor(const AXElement& element) const {
    if (element.kind != AXElement::Kind::window) return nullptr;
    // An element of a destroyed window never reaches the window that took its id.
    Client* c = client(static_cast<XID>(element.token & (closeButtonTag - 1)));
    if (!c || tokenOf(*c) != element.token || pidOf(*c).value_or(0) != element.pid) return nullptr;
    return c;
}

AXElement X11Desktop::elementFor(Client& c) const {
    return AXElement{AXElement::Kind::window, pidOf(c).value_or(0), tokenOf(c)};
}

double X11Desktop::timeoutFor(const AXElement& element) const {
    auto it = timeouts_.find(element.hash());
    return it == timeouts_.end() ? options_.writeTimeout : it->second;
}

bool X11Desktop::isProcessTrusted(bool) {
    return connection_ != nullptr;
}

AXElement X11Desktop::applicationElement(int32_t pid) {
    return AXElement{AXElement::Kind::application, pid, static_cast<uint64_t>(pid)};
}

AXElement X11Desktop::systemWideElement() {
    return AXElement{AXElement::Kind::systemWide, 0, 0};
}

AXError X11Desktop::copyAttributeValue(const AXElement& element, std::string_view attribute, AXValue& out) {
    refresh();
    switch (element.kind) {
        case AXElement::Kind::systemWide:
            if (attribute == "AXRole") {
                out = std::string("AXSystemWide");
                return AXError::success;
            }
            if (attribute == ax::focusedApplication) {
                const auto app = frontmostApplication();
                if (!app) return AXError::noValue;
                out = applicationElement(app->processIdentifier);
                return AXError::success;
            }
            return AXError::attributeUnsupported;
        case AXElement::Kind::application:
            if (!applicationFor(element.pid)) return AXError::invalidUIElement;
            return copyApplicationAttribute(element.pid, attribute, out);
        case AXElement::Kind::window: {
            Client* c = windowFor(element);
            if (!c) return AXError::invalidUIElement;
            return copyWindowAttribute(*c, attribute, out);
        }
        case AXElement::Kind::other: {
            Client* c =
                (element.token & closeButtonTag)
                    ? windowFor({AXElement::Kind::window, element.pid, element.token & ~closeButtonTag})
                    : nullptr;
            if (!c) return AXError::invalidUIElement;
            if (attribute == ax::role) {
                out = std::string("AXButton");
                return AXError::success;
            }
            if (attribute == ax::subrole) {
                out = std::string("AXCloseButton");
                return AXError::success;
            }
            return AXError::attributeUnsupported;
        }
    }
    return AXError::illegalArgument;
}

AXError X11Desktop::copyWindowAttribute(Client& c, std::string_view attribute, AXValue& out) {
    const Atoms& a = connection_->atoms();
    if (attribute == ax::role) {
        out = std::string(ax::roleWindow);
    } else if (attribute == ax::subrole) {
        out = subroleOf(c);
    } else if (attribute == ax::title) {
        out = titleOf(c).value_or("");
    } else if (attribute == ax::position || attribute == ax::size) {
        const auto frame = frameOf(c);
        if (!frame) return AXError::cannotComplete;
        const Rect r = screenCache().space.rootToGlobalTopLeft(*frame);
        if (attribute == ax::position) {
            out = r.origin;
        } else {
            out = r.size;
        }
    } else if (attribute == ax::minimized) {
        out = hasState(c, a.netWmStateHidden);
    } else if (attribute == ax::fullScreen) {
        out = hasState(c, a.netWmStateFullscreen);
    } else if (attribute == ax::modal) {
        out = hasState(c, a.netWmStateModal);
    } else if (attribute == ax::main || attribute == ax::focused) {
        out = activeWindow() == c.id;
    } else if (attribute == ax::windowNumber) {
        out = static_cast<int64_t>(tokenOf(c));
    } else if (attribute == ax::closeButton) {
        out = AXElement{AXElement::Kind::other, pidOf(c).value_or(0), closeButtonTag | tokenOf(c)};
    } else if (attribute == ax::defaultButton || attribute == ax::cancelButton) {
        return AXError::noValue;
    } else {
        return AXError::attributeUnsupported;
    }
    return AXError::success;
}

AXError X11Desktop::copyApplicationAttribute(int32_t pid, std::string_view attribute, AXValue& out) {
    if (attribute == ax::role) {
        out = std::string(ax::roleApplication);
        return AXError::success;
    }
    if (attribute == ax::title) {
        const auto app = applicationFor(pid);
        if (!app || !app->localizedName) return AXError::noValue;
        out = *app->localizedName;
        return AXError::success;
    }
    if (attribute == ax::windows) {
        // Like the desktop's list: the windows of the Space on show (minimised ones included), front first.
        const auto& ids = windowsOf(pid);
        std::vector<AXElement> windows;
        windows.reserve(ids.size());
        for (XID id : ids) {
            if (Client* c = client(id))
                windows.push_back(AXElement{AXElement::Kind::window, pid, tokenOf(*c)});
        }
        out = std::move(windows);
        return AXError::success;
    }
    if (attribute == ax::focusedWindow || attribute == ax::mainWindow) {
        readChangedActive();
        std::optional<XID> focused;
        if (auto active = activeWindow(); active && client(*active) && pidOf(*client(*active)) == pid) {
            focused = *active;
        } else if (auto last = lastActiveByPid_.find(pid); last != lastActiveByPid_.end()) {
            focused = last->second;
        }
        Client* c = focused ? client(*focused) : nullptr;
        if (!c || !isOnCurrentDesktop(*c)) return AXError::noValue;
        out = elementFor(*c);
        return AXError::success;
    }
    return AXError::attributeUnsupported;
}

AXError X11Desktop::isAttributeSettable(const AXElement& element, std::string_view attribute,
                                        bool& settable) {
    refresh();
    static const std::set<std::string_view> kWindowSettable = {ax::position,   ax::size, ax::minimized,
                                                               ax::fullScreen, ax::main, ax::focused};
    static const std::set<std::string_view> kWindowReadOnly = {
        ax::role,         ax::subrole,     ax::title,         ax::modal,
        ax::windowNumber, ax::closeButton, ax::defaultButton, ax::cancelButton};
    if (element.kind == AXElement::Kind::window) {
        if (!windowFor(element)) return AXError::invalidUIElement;
        if (kWindowSettable.count(attribute)) {
            settable = true;
        } else if (kWindowReadOnly.count(attribute)) {
            settable = false;
        } else {
            return AXError::attributeUnsupported;
        }
        return AXError::success;
    }
    if (element.kind == AXElement::Kind::application) {
        if (!applicationFor(element.pid)) return AXError::invalidUIElement;
        if (attribute == ax::focusedWindow || attribute == ax::mainWindow) {
            settable = true;
        } else if (attribute == ax::role || attribute == ax::title || attribute == ax::windows) {
            settable = false;
        } else {
            return AXError::attributeUnsupported;
        }
        return AXError::success;
    }
    return AXError::attributeUnsupported;
}

AXError X11Desktop::setAttributeValue(const AXElement& element, std::string_view attribute,
                                      const AXValue& value) {
    refresh();
    const double timeout = timeoutFor(element);
    if (element.kind == AXElement::Kind::application) {
        if (!applicationFor(element.pid)) return AXError::invalidUIElement;
        if (attribute != ax::focusedWindow && attribute != ax::mainWindow)
            return AXError::attributeUnsupported;
        const auto* target = std::get_if<AXElement>(&value);
        if (!target || target->pid != element.pid) return AXError::illegalArgument;
        Client* c = windowFor(*target);
        if (!c) return AXError::invalidUIElement;
        return activateWindow(*c, timeout);
    }
    Client* c = windowFor(element);
    if (!c)
        return element.kind == AXElement::Kind::window ? AXError::invalidUIElement
                                                       : AXError::attributeUnsupported;
    if (attribute == ax::position) {
        const auto* p = std::get_if<Point>(&value);
        if (!p) return AXError::illegalArgument;
        moveFrame(*c, *p, timeout);
    } else if (attribute == ax::size) {
        const auto* s = std::get_if<Size>(&value);
        if (!s) return AXError::illegalArgument;
        resizeFrame(*c, *s, timeout);
    } else if (attribute == ax::minimized || attribute == ax::fullScreen || attribute == ax::main ||
               attribute == ax::focused) {
        const auto* on = std::get_if<bool>(&value);
        if (!on) return AXError::illegalArgument;
        if (attribute == ax::minimized) {
            setHidden(*c, *on, timeout);
        } else if (attribute == ax::fullScreen) {
            setFullScreen(*c, *on, timeout);
        } else if (*on) {
            return activateWindow(*c, timeout);
        }
    } else {
        return AXError::attributeUnsupported;
    }
    return AXError::success;
}

AXError X11Desktop::performAction(const AXElement& element, std::string_view action) {
    refresh();
    if (element.kind == AXElement::Kind::window) {
        Client* c = windowFor(element);
        if (!c) return AXError::invalidUIElement;
        if (action != ax::actionRaise) return AXError::actionUnsupported;
        return activateWindow(*c, timeoutFor(element));
    }
    if (element.kind == AXElement::Kind::other && (element.token & closeButtonTag)) {
        Client* c = windowFor({AXElement::Kind::window, element.pid, element.token & ~closeButtonTag});
        if (!c) return AXError::invalidUIElement;
        if (action != ax::actionPress) return AXError::actionUnsupported;
        connection_->sendRootMessage(c->id, connection_->atoms().netCloseWindow, CurrentTime, kSourcePager);
        return AXError::success;
    }
    return AXError::actionUnsupported;
}

AXError X11Desktop::getPid(const AXElement& element, int32_t& pid) {
    switch (element.kind) {
        case AXElement::Kind::application:
            pid = element.pid;
            return AXError::success;
        case AXElement::Kind::window:
            refresh();
            if (!windowFor(element)) return AXError::invalidUIElement;
            pid = element.pid;
            return AXError::success;
        case AXElement::Kind::other:
            pid = element.pid;
            return AXError::success;
        case AXElement::Kind::systemWide:
            return AXError::illegalArgument;
    }
    return AXError::illegalArgument;
}

AXError X11Desktop::setMessagingTimeout(const AXElement& element, float seconds) {
    if (seconds < 0 || !std::isfinite(seconds)) return AXError::illegalArgument;
    if (seconds == 0) {
        timeouts_.erase(element.hash());
    } else {
        timeouts_[element.hash()] = seconds;
    }
    return AXError::success;
}

AXError X11Desktop::createObserver(int32_t pid, AXObserver::Callback callback,
                                   std::shared_ptr<AXObserver>& out) {
    if (pid <= 0 || !callback) return AXError::illegalArgument;
    auto observer = std::make_shared<X11AXObserver>(*this, alive_, pid, std::move(callback));
    // Observers of applications that are gone are let go here, where one more comes.
    for (auto it = observers_.begin(); it != observers_.end();) {
        std::erase_if(it->second, [](const auto& weak) { return weak.expired(); });
        it = it->second.empty() ? observers_.erase(it) : std::next(it);
    }
    observers_[pid].push_back(observer);
    out = std::move(observer);
    return AXError::success;
}

// ---- Writes

size_t X11Desktop::inputWaits() const {
    return connection_->inputWaits() + gatherWaits_;
}

size_t X11Desktop::socketReads() const {
    return connection_->socketReads();
}

// Waits on the connection, not on the main queue: this is the server's real time, and the caller
// blocks for at most `timeout` like an accessibility call to a slow application would.
double X11Desktop::batchGather(double elapsed, size_t arrived, size_t left) {
    if (arrived == 0 || left == 0 || !(elapsed > 0)) return kBatchGatherShortest;
    const double rest = elapsed * static_cast<double>(left) / static_cast<double>(arrived);
    return std::clamp(rest, kBatchGatherShortest, kBatchGatherLongest);
}

std::optional<double> X11Desktop::batchFirstGather(std::optional<double> pace, size_t windows) {
    if (!pace || !(*pace > 0)) return std::nullopt;
    const double whole = *pace * static_cast<double>(windows);
    if (whole < kBatchGatherShortest) return std::nullopt;
    return std::min(whole, kBatchGatherLongest);
}

std::optional<double> X11Desktop::learnedBatchPace(double elapsed, size_t windows, bool sleptFirst,
                                                   bool doneAtFirstLookAfterSleep) {
    // A pace measured over a blind sleep is the sleep's, and would keep the next batches sleeping as long.
    if (windows == 0 || !(elapsed > 0) || (sleptFirst && doneAtFirstLookAfterSleep)) return std::nullopt;
    return elapsed / static_cast<double>(windows);
}

bool X11Desktop::requestWaits() const {
    return options_.requestWaiting && options_.requestWaiting();
}

bool X11Desktop::waitUntil(double timeout, const std::function<bool()>& done,
                           const std::function<double()>& gather, std::optional<double> firstGather,
                           bool givesWay) {
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    const auto left = [&] { return std::chrono::duration<double>(deadline - Clock::now()).count(); };
    bool answering = false;
    bool sleptFirst = false;
    for (;;) {
        const size_t handled = connection_->drain();
        if (done()) return true;
        if (left() <= 0 || (givesWay && requestWaits())) return false;
        // What came while the batch slept before its first look tells whether the answers have begun.
        if (std::exchange(sleptFirst, false)) answering = handled > 0;
        if (firstGather) {
            ++gatherWaits_;
            std::this_thread::sleep_for(std::chrono::duration<double>(std::min(*firstGather, left())));
            firstGather.reset();
            sleptFirst = true;
            continue;
        }
        // Once the answers have begun, the rest follow: a sleep alone lets them gather, without a poll
        // that would wake for the first of them.
        if (answering && gather) {
            ++gatherWaits_;
            std::this_thread::sleep_for(std::chrono::duration<double>(std::min(gather(), left())));
            continue;
        }
        answering = connection_->waitForInput(std::min(left(), 0.01));
    }
}

// State changes move frames and change decorations in further steps: after the state shows, wait
// until the server has been quiet for a moment and a round trip brings nothing more, so that what is
// read next is the new frame. A window manager may still be at work then (a busy one takes tens of
// milliseconds between the new frame and the new decorations): where the frame window was the client
// grown by its decorations before, the change is over only once it is again.
void X11Desktop::settle(double timeout, std::optional<XID> window, bool givesWay) {
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    constexpr double kQuiet = 0.02;
    // A wait that gives way looks for a waiting request between slices this short.
    constexpr double kSlice = 0.01;
    auto quietSince = Clock::now();
    for (;;) {
        if (givesWay && requestWaits()) return;
        const auto now = Clock::now();
        const double left = seconds(deadline - now);
        if (left <= 0) return;
        const double quiet = seconds(now - quietSince);
        if (quiet < kQuiet) {
            if (connection_->waitForInput(std::min({left, kQuiet - quiet, givesWay ? kSlice : kQuiet}))) {
                connection_->drain();
                quietSince = Clock::now();
            }
            continue;
        }
        quietSince = now;
        if (connection_->sync() > 0) continue;
        Client* c = window ? client(*window) : nullptr;
        if (!c || decorationsAgree(*c)) return;
    }
}

// Whether the frame window is the client grown by its decorations, as most window managers draw it.
bool X11Desktop::decorationsAgree(Client& c) const {
    const auto box = c.placement.frame();
    const auto frame = frameOf(c);
    return box && frame && frame->minX() == box->x && frame->minY() == box->y &&
           frame->width() == box->width + 2 * box->border && frame->height() == box->height + 2 * box->border;
}

void X11Desktop::leaveMaximized(Client& c, double timeout) {
    const Atoms& a = connection_->atoms();
    if (!hasState(c, a.netWmStateMaximizedVert) && !hasState(c, a.netWmStateMaximizedHorz)) return;
    // Window managers keep maximised windows in place; a move or resize first returns them to normal.
    const XID id = c.id;
    const bool agreed = decorationsAgree(c);
    connection_->sendRootMessage(id, a.netWmState, 0, static_cast<long>(a.netWmStateMaximizedVert),
                                 static_cast<long>(a.netWmStateMaximizedHorz), kSourcePager);
    // The state's PropertyNotify drops what was read of it; the next look reads it again.
    const bool left = waitUntil(
        timeout,
        [&] {
            Client* w = client(id);
            return !w ||
                   (!hasState(*w, a.netWmStateMaximizedVert) && !hasState(*w, a.netWmStateMaximizedHorz));
        },
        nullptr, std::nullopt, true);
    if (!left && requestWaits()) return;
    settle(timeout, agreed ? std::optional<XID>(id) : std::nullopt, true);
}

X11Desktop::FrameRequest X11Desktop::frameRequest(Client& c, Point topLeft, Size size) const {
    const Point root = screenCache().space.globalTopLeftToRoot(topLeft);
    const auto geometry = geometryOf(c);
    const Extents& e = extentsOf(c);
    const long border = geometry ? geometry->border : 0;
    const Size decorations{static_cast<double>(e.left + e.right + 2 * border),
                           static_cast<double>(e.top + e.bottom + 2 * border)};
    const Size clientSize = snapToSizeHints(
        {std::round(size.width) - decorations.width, std::round(size.height) - decorations.height},
        hintsOf(c));
    return FrameRequest{c.id,
                        std::lround(root.x),
                        std::lround(root.y),
                        std::lround(clientSize.width),
                        std::lround(clientSize.height),
                        std::nullopt,
                        std::nullopt};
}

// Whether the window's frame, as its events told, is the one asked for.
bool X11Desktop::shows(Client& c, const FrameRequest& request) const {
    const auto frame = frameOf(c);
    const auto geometry = geometryOf(c);
    return frame && geometry && frame->minX() == request.x && frame->minY() == request.y &&
           geometry->width == request.clientWidth && geometry->height == request.clientHeight;
}

bool X11Desktop::hasArrived(Client& c, const FrameRequest& request) const {
    return shows(c, request) && (!request.behind || c.configuredAt >= *request.behind);
}

const X11Desktop::FrameRequest* X11Desktop::underWay(Client& c) const {
    const auto it = framesUnderWay_.find(c.id);
    return it == framesUnderWay_.end() || hasArrived(c, it->second) ? nullptr : &it->second;
}

void X11Desktop::sendFrameRequest(Client& c, FrameRequest& request, bool behindEarlier) {
    const XID id = c.id;
    const Atom moveResize = connection_->atoms().netMoveresizeWindow;
    // Right before the request goes: reading the window's geometry or hints may make round trips.
    const auto markSent = [&] {
        request.sentAt = NextRequest(connection_->display());
        request.sentTime = std::chrono::steady_clock::now();
        if (behindEarlier) request.behind = request.sentAt;
    };
    if (behindEarlier && shows(c, request)) {
        markSent();
        // As the message: a window manager may merge configure requests of one window, and the earlier one
        // followed by this would come to no move and no event at all.
        connection_->queueRootMessage(id, moveResize,
                                      NorthWestGravity | kMoveFlags | kSizeFlags | (kSourcePager << 12),
                                      request.x, request.y, request.clientWidth, request.clientHeight);
        return;
    }
    // A configure request on the client costs the window manager less than its message, and with the
    // client's north-west gravity its x and y place the frame's corner as well. Window managers take a
    // configure request that only moves a client onto its own position for a confused client's and ignore
    // it: that move, like any other gravity, goes as the message.
    const auto geometry = geometryOf(c);
    const bool resizes =
        !geometry || geometry->width != request.clientWidth || geometry->height != request.clientHeight;
    const auto atOwn = [&](long asked, long inside) {
        return asked == inside || asked == inside - geometry->border;
    };
    const bool ontoOwnPosition = !resizes && atOwn(request.x, geometry->x) && atOwn(request.y, geometry->y);
    const auto gravity = hintsOf(c).gravity;
    markSent();
    if (!ontoOwnPosition && (!gravity || *gravity == NorthWestGravity)) {
        XMoveResizeWindow(connection_->display(), id, static_cast<int>(request.x),
                          static_cast<int>(request.y), static_cast<unsigned>(request.clientWidth),
                          static_cast<unsigned>(request.clientHeight));
        return;
    }
    // With north-west gravity x and y place the frame's corner, whatever the decorations.
    connection_->queueRootMessage(id, moveResize,
                                  NorthWestGravity | kMoveFlags | kSizeFlags | (kSourcePager << 12),
                                  request.x, request.y, request.clientWidth, request.clientHeight);
}

void X11Desktop::sendHeldFrames() {
    if (std::exchange(sendingHeld_, true)) return;
    std::vector<XID> ready;
    for (const auto& [id, held] : framesHeld_) {
        Client* c = client(id);
        const FrameRequest* earlier = c ? underWay(*c) : nullptr;
        if (!earlier || isAnswered(*c, *earlier)) ready.push_back(id);
    }
    bool sent = false;
    for (XID id : ready) {
        auto node = framesHeld_.extract(id);
        Client* c = client(id);
        if (node.empty() || !c) continue;
        FrameRequest request = node.mapped();
        const FrameRequest* onItsWay = underWay(*c);
        if (!onItsWay && shows(*c, request)) {
            framesUnderWay_.erase(id);
            continue;
        }
        sendFrameRequest(*c, request, onItsWay != nullptr);
        framesUnderWay_.insert_or_assign(id, request);
        sent = true;
    }
    if (sent) awaitWindowManager();
    connection_->flush();
    sendingHeld_ = false;
    if (!framesHeld_.empty()) checkHeldFramesLater();
}

// A window the window manager placed elsewhere than asked answers with quiet, which no event tells of.
void X11Desktop::checkHeldFramesLater() {
    if (std::exchange(heldCheckScheduled_, true)) return;
    std::weak_ptr<bool> alive = alive_;
    queue_.asyncAfter(kAnswerQuiet, [this, alive] {
        if (auto a = alive.lock(); !a || !*a) return;
        heldCheckScheduled_ = false;
        if (framesHeld_.empty()) return;
        sendHeldFrames();
        askForAnswer();
    });
}

// A window manager behind on its work moves a window long after it answered the probes sent after the
// request, and an event of the window says nothing of which request it answers (its serial is the last
// request of ours the server had taken in). The frame asked for is the answer. A window manager that put the
// window elsewhere (its size increments, its own placement) has answered once it handled the request, the
// window had an event since the request went and has been quiet for a moment; one that left the window where
// it was, once it handled the request a good while ago.
bool X11Desktop::isAnswered(Client& c, const FrameRequest& request) const {
    if (!request.sentAt || hasArrived(c, request)) return true;
    if (!isHandled(*request.sentAt)) return false;
    const auto now = std::chrono::steady_clock::now();
    const auto seconds = [](double s) { return std::chrono::duration<double>(s); };
    if (c.answeredTime > request.sentTime) return now - c.answeredTime >= seconds(kAnswerQuiet);
    return now - request.sentTime >= seconds(kUnmovedAnswer);
}

void X11Desktop::noteAnswer(Client& c, unsigned long serial) {
    c.answeredAt = std::max(c.answeredAt, serial);
    c.answeredTime = std::chrono::steady_clock::now();
}

void X11Desktop::awaitWindowManager() {
    lastAwaitedAt_ = NextRequest(connection_->display()) - 1;
}

// A window manager answers a request it took without changing anything with nothing at all (a move onto the
// frame the window has, a window it keeps where it is): only its answer to a later request tells that it
// handled the earlier one. Asked only while something waits for that, one probe at a time, and again while
// frames are held behind requests sent after it.
void X11Desktop::askForAnswer() {
    if (!probeSentAt_ && lastAwaitedAt_ >= handledBefore_) sendProbe();
}

void X11Desktop::sendProbe() {
    Display* d = connection_->display();
    if (!probe_) {
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        probe_ = XCreateWindow(d, connection_->root(), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                               CWEventMask, &attributes);
    }
    probeSentAt_ = NextRequest(d);
    connection_->sendRootMessage(probe_, connection_->atoms().netRequestFrameExtents, 0);
}

void X11Desktop::probeAnswered() {
    if (!probeSentAt_) return;
    handledBefore_ = std::max(handledBefore_, *probeSentAt_);
    probeSentAt_.reset();
    if (!framesHeld_.empty()) {
        sendHeldFrames();
        askForAnswer();
    }
}

std::optional<std::vector<bool>> X11Desktop::setFrames(const std::vector<AXFrameWrite>& writes,
                                                       double maximumWait) {
    refresh();
    std::vector<std::optional<FrameRequest>> requests(writes.size());
    size_t sentRequests = 0;
    double timeout = 0;
    for (size_t i = 0; i < writes.size(); ++i) {
        Client* c = windowFor(writes[i].window);
        if (!c) continue;
        const XID id = c->id;
        const double own = timeoutFor(writes[i].window);
        timeout = std::max(timeout, own);
        leaveMaximized(*c, std::min<double>(own, maximumWait));
        if (!(c = client(id))) continue;
        FrameRequest request = frameRequest(*c, writes[i].position, writes[i].size);
        const FrameRequest* onItsWay = underWay(*c);
        const auto earlier = onItsWay ? std::optional(*onItsWay) : std::nullopt;
        // Behind a request the window manager has not answered yet (stopped or busy), a request would be
        // replayed with every other one once it runs: held, replacing what was held before, and sent once
        // it answers. Not awaited here, but the same frame asked again has the earlier request's own
        // confirmation. Once answered with another frame (a window manager that did not know a returning
        // monitor yet keeps the window on the ones it knew), a frame asked again goes again.
        if (earlier && !isAnswered(*c, *earlier)) {
            framesHeld_.insert_or_assign(id, request);
            askForAnswer();
            checkHeldFramesLater();
            if (earlier->sameTarget(request)) requests[i] = *earlier;
            continue;
        }
        framesHeld_.erase(id);
        // A frame already in place gets no request (no event would confirm it), unless an earlier
        // request is still to take the window elsewhere: this one must then follow it.
        if (!earlier && shows(*c, request)) {
            requests[i] = request;
            continue;
        }
        requests[i] = request;
        ++sentRequests;
        sendFrameRequest(*c, *requests[i], earlier.has_value());
    }
    if (sentRequests > 0) awaitWindowManager();
    connection_->flush();
    auto confirmed = [&](size_t i) {
        Client* c = requests[i] ? client(requests[i]->id) : nullptr;
        return c && hasArrived(*c, *requests[i]);
    };
    // One deadline for the whole batch; without a wait, what has already arrived is all that counts.
    const double wait = std::min(timeout, maximumWait);
    const auto allConfirmed = [&] {
        for (size_t i = 0; i < writes.size(); ++i) {
            if (requests[i] && client(requests[i]->id) && !confirmed(i)) return false;
        }
        return true;
    };
    // Awaited only while nobody waits for the main thread: a busy window manager may keep the writes
    // unconfirmed till the deadline, and the caller checks late windows later anyway.
    if (wait > 0) {
        // A window manager answers a batch one move at a time: reading each event as it comes costs a
        // wake-up per event, where a few reads see them all, and sleeping for the rest at the pace the
        // first answers came costs fewer still.
        // A batch as long as the last one, at its pace, sleeps through its first answers as well.
        const auto sent = std::chrono::steady_clock::now();
        const auto elapsed = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        };
        const auto gather = [&] {
            size_t arrived = 0, left = 0;
            for (size_t i = 0; i < writes.size(); ++i) {
                if (!requests[i] || !client(requests[i]->id)) continue;
                ++(confirmed(i) ? arrived : left);
            }
            return batchGather(elapsed(), arrived, left);
        };
        const auto first = batchFirstGather(batchPace_, sentRequests);
        size_t looks = 0;
        const bool allArrived = waitUntil(
            wait,
            [&] {
                ++looks;
                return allConfirmed();
            },
            gather, first, true);
        if (allArrived && sentRequests > 0 && allConfirmed()) {
            batchPace_ = learnedBatchPace(elapsed(), sentRequests, first.has_value(), looks <= 2);
        }
    } else {
        connection_->drain();
    }
    // A batch replaces what its own windows had under way; the other windows' requests stay under way
    // (one window at a time is one batch each). Gone windows leave.
    std::erase_if(framesUnderWay_, [&](const auto& entry) { return !client(entry.first); });
    std::vector<bool> out(writes.size());
    for (size_t i = 0; i < writes.size(); ++i) {
        out[i] = confirmed(i);
        if (!requests[i]) continue;
        if (out[i])
            framesUnderWay_.erase(requests[i]->id);
        else
            framesUnderWay_.insert_or_assign(requests[i]->id, *requests[i]);
    }
    return out;
}

// Answered once an event of the window came after the request and the window manager has been quiet on
// the window for a moment since (while its events still come, they may answer earlier requests), or once
// it answered a later request of ours. A frame held behind an unanswered request is unanswered too.
bool X11Desktop::isFrameWriteUnanswered(const AXElement& window) {
    refresh();
    Client* c = windowFor(window);
    if (!c) return false;
    if (framesHeld_.contains(c->id)) return true;
    const FrameRequest* request = underWay(*c);
    if (!request || !request->sentAt) return false;
    if (!isAnswered(*c, *request)) {
        askForAnswer();
        return true;
    }
    const auto quiet = std::chrono::steady_clock::now() - c->answeredTime;
    return c->answeredAt >= *request->sentAt && quiet < std::chrono::duration<double>(kAnswerQuiet);
}

// A window manager refuses nothing outright: a request is under way until the window shows it (one that
// answered with another frame is still waited for; the caller tells that from the frame).
bool X11Desktop::isFrameWriteUnderWay(const AXElement& window) {
    refresh();
    Client* c = windowFor(window);
    if (!c) return false;
    if (framesHeld_.contains(c->id)) return true;
    const auto it = framesUnderWay_.find(c->id);
    if (it == framesUnderWay_.end()) return false;
    if (hasArrived(*c, it->second)) {
        framesUnderWay_.erase(it);
        return false;
    }
    return true;
}

// A position or size goes behind what is still on its way to the window: the request under way is then
// that frame with this part replaced, and only the window's answer to both confirms it. Without one it
// is the window's frame with this part replaced. Behind a request the window manager has not answered, it
// replaces the part of the latest frame held for the window, and is sent with it.
std::optional<X11Desktop::FrameRequest> X11Desktop::partOfFrame(
    Client& c, const std::function<void(FrameRequest&)>& part, bool& held) {
    held = false;
    const XID id = c.id;
    sendHeldFrames();
    Client* now = client(id);
    if (!now) return std::nullopt;
    std::optional<FrameRequest> request;
    if (const FrameRequest* earlier = underWay(*now); earlier && !isAnswered(*now, *earlier)) {
        const auto latest = framesHeld_.find(id);
        request = latest != framesHeld_.end() ? latest->second : *earlier;
        request->sentAt.reset();
        request->behind.reset();
        part(*request);
        framesHeld_.insert_or_assign(id, *request);
        askForAnswer();
        checkHeldFramesLater();
        held = true;
        return request;
    }
    if (const FrameRequest* earlier = underWay(*now)) {
        request = *earlier;
        request->behind = NextRequest(connection_->display());
    } else if (const auto frame = frameOf(*now)) {
        if (const auto geometry = geometryOf(*now))
            request = FrameRequest{id,
                                   std::lround(frame->minX()),
                                   std::lround(frame->minY()),
                                   geometry->width,
                                   geometry->height,
                                   std::nullopt,
                                   std::nullopt};
    }
    if (request) {
        part(*request);
        request->sentAt = NextRequest(connection_->display());
        request->sentTime = std::chrono::steady_clock::now();
    }
    return request;
}

// Waits for the window to show the part written (and, behind another request, its answer to both);
// what has not arrived then stays under way, so that a later write of the frame it left follows it.
void X11Desktop::awaitPart(XID id, const std::optional<FrameRequest>& request, double timeout,
                           const std::function<bool(Client&)>& shown) {
    const bool arrived = waitUntil(
        timeout,
        [&] {
            Client* now = client(id);
            if (!now) return true;
            return request && request->behind ? hasArrived(*now, *request) : shown(*now);
        },
        nullptr, std::nullopt, true);
    if (arrived || !request) {
        framesUnderWay_.erase(id);
    } else {
        framesUnderWay_.insert_or_assign(id, *request);
    }
}

void X11Desktop::moveFrame(Client& c, Point topLeft, double timeout) {
    const XID id = c.id;
    leaveMaximized(c, timeout);
    Client* w = client(id);
    if (!w) return;
    const Point root = screenCache().space.globalTopLeftToRoot(topLeft);
    const long x = std::lround(root.x), y = std::lround(root.y);
    bool held = false;
    const auto request = partOfFrame(
        *w,
        [&](FrameRequest& r) {
            r.x = x;
            r.y = y;
        },
        held);
    if (held) return;
    // With north-west gravity x and y place the frame's corner, whatever the decorations.
    connection_->sendRootMessage(id, connection_->atoms().netMoveresizeWindow,
                                 NorthWestGravity | kMoveFlags | (kSourcePager << 12), x, y, 0, 0);
    awaitWindowManager();
    // Confirmed by the frame's ConfigureNotify.
    awaitPart(id, request, timeout, [&](Client& now) {
        const auto frame = frameOf(now);
        return frame && frame->minX() == x && frame->minY() == y;
    });
}

void X11Desktop::resizeFrame(Client& c, Size size, double timeout) {
    const XID id = c.id;
    leaveMaximized(c, timeout);
    Client* w = client(id);
    if (!w) return;
    const FrameRequest asked = frameRequest(*w, Point{}, size);
    const long cw = asked.clientWidth, ch = asked.clientHeight;
    bool held = false;
    const auto request = partOfFrame(
        *w,
        [&](FrameRequest& r) {
            r.clientWidth = cw;
            r.clientHeight = ch;
        },
        held);
    if (held) return;
    connection_->sendRootMessage(id, connection_->atoms().netMoveresizeWindow,
                                 NorthWestGravity | kSizeFlags | (kSourcePager << 12), 0, 0, cw, ch);
    awaitWindowManager();
    // Confirmed by the client's ConfigureNotify.
    awaitPart(id, request, timeout, [&](Client& now) {
        const auto g = geometryOf(now);
        return g && g->width == cw && g->height == ch;
    });
}

void X11Desktop::setHidden(Client& c, bool hidden, double timeout) {
    const XID id = c.id;
    const Atom hiddenAtom = connection_->atoms().netWmStateHidden;
    const bool agreed = decorationsAgree(c);
    if (hidden) {
        Display* d = connection_->display();
        XIconifyWindow(d, id, DefaultScreen(d));
        XFlush(d);
    } else {
        // Restoring is activating: the window manager maps it again and gives it the focus.
        activateWindow(c, timeout);
    }
    const bool shown = waitUntil(
        timeout,
        [&] {
            Client* w = client(id);
            return !w || hasState(*w, hiddenAtom) == hidden;
        },
        nullptr, std::nullopt, true);
    if (!hidden && (shown || !requestWaits()))
        settle(timeout, agreed ? std::optional<XID>(id) : std::nullopt, true);
}

void X11Desktop::setFullScreen(Client& c, bool fullScreen, double timeout) {
    const XID id = c.id;
    const Atom state = connection_->atoms().netWmStateFullscreen;
    const bool agreed = decorationsAgree(c);
    connection_->sendRootMessage(id, connection_->atoms().netWmState, fullScreen ? 1 : 0,
                                 static_cast<long>(state), 0, kSourcePager);
    const bool shown = waitUntil(
        timeout,
        [&] {
            Client* w = client(id);
            return !w || hasState(*w, state) == fullScreen;
        },
        nullptr, std::nullopt, true);
    if (shown || !requestWaits()) settle(timeout, agreed ? std::optional<XID>(id) : std::nullopt, true);
}

AXError X11Desktop::activateWindow(Client& c, double timeout) {
    const XID id = c.id;
    const Atoms& a = connection_->atoms();
    // Whether the window manager took the activation: the active window changed after it, or the window
    // manager answered a later request.
    const auto outcome = [&] {
        if (activeWindow() == id) return AXError::success;
        const bool taken =
            activationAsked_ && activationAsked_->id == id &&
            (activeChangedAt_ >= activationAsked_->sentAt || isHandled(activationAsked_->sentAt));
        return taken ? AXError::failure : AXError::cannotComplete;
    };
    // Asked already and not answered yet (a stopped or busy window manager): asked again, it would only be
    // waited for as long again, and replayed once the window manager runs.
    if (activationAsked_ && activationAsked_->id == id && activeChangedAt_ < activationAsked_->sentAt &&
        !isHandled(activationAsked_->sentAt)) {
        askForAnswer();
        return outcome();
    }
    // Window managers ignore activation of a window on another desktop: switch to it first.
    const auto desktop = desktopOf(c);
    const auto current = currentDesktop();
    const bool onEveryDesktop =
        desktop && (static_cast<unsigned long>(*desktop) & 0xFFFFFFFFul) == 0xFFFFFFFFul;
    if (desktop && current && *desktop != *current && !onEveryDesktop) {
        connection_->sendRootMessage(connection_->root(), a.netCurrentDesktop, *desktop, CurrentTime);
        waitUntil(
            timeout, [&] { return currentDesktop() == desktop; }, nullptr, std::nullopt, true);
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    const auto left = [&] { return std::chrono::duration<double>(deadline - Clock::now()).count(); };
    const auto isActive = [&] { return activeWindow() == id; };
    // After a desktop switch the window manager's own focus hand-over can pass through "none"
    // after our window first shows as active: confirm once the server is quiet, else ask again.
    for (;;) {
        activationAsked_ = Activation{id, NextRequest(connection_->display())};
        connection_->sendRootMessage(id, a.netActiveWindow, kSourcePager, CurrentTime, 0);
        awaitWindowManager();
        if (!waitUntil(std::max(left(), 0.0), isActive, nullptr, std::nullopt, true)) {
            // Gave way to a request, or timed out: told as far as known now.
            askForAnswer();
            return outcome();
        }
        settle(std::min(std::max(left(), 0.0), 0.1), std::nullopt, true);
        if (isActive()) return AXError::success;
        if (left() <= 0 || requestWaits()) return outcome();
    }
}

std::optional<Size> X11Desktop::declaredFrameSize(const AXElement& window, Size requested) {
    refresh();
    Client* c = windowFor(window);
    if (!c) return std::nullopt;
    const auto geometry = geometryOf(*c);
    const Extents& e = extentsOf(*c);
    const long border = geometry ? geometry->border : 0;
    const Size decorations{static_cast<double>(e.left + e.right + 2 * border),
                           static_cast<double>(e.top + e.bottom + 2 * border)};
    return snappedFrameSize(requested, decorations, hintsOf(*c));
}

}  // namespace quenvale::platform::x11
