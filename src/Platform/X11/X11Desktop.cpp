// The X11 desktop: the event pump, the caches it keeps current, screens, Spaces, applications and
// the window list.
#include "Platform/X11/X11Desktop.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "Platform/Environment.hpp"
#include "Platform/IconTheme.hpp"
#include "Platform/Platform.hpp"
#include "Platform/X11/X11ApplicationIcons.hpp"
#include "Platform/X11/X11ClientScan.hpp"
#include "Platform/X11/X11CompositorWatch.hpp"
#include "Platform/X11/X11Connection.hpp"
#include "Platform/X11/X11EventTap.hpp"
#include "Platform/X11/X11InputRouter.hpp"
#include "Platform/X11/X11KeyGrabber.hpp"
#include "Platform/X11/X11Keys.hpp"
#include "Platform/X11/X11Monitors.hpp"
#include "Platform/X11/X11UrlOpener.hpp"

namespace quenvale::platform::x11 {

namespace {

// How long changes of the root's client list and active window gather before they are read and reported.
constexpr double kRootGather = 0.01;

double coarseMonotonicSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// _NET_WM_DESKTOP of a window shown on every desktop. Xlib may hand it over sign-extended.
bool isAllDesktops(long desktop) {
    return (static_cast<unsigned long>(desktop) & 0xFFFFFFFFul) == 0xFFFFFFFFul;
}

template <typename T>
bool contains(const std::vector<T>& v, T x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

constexpr size_t kIdHistoryLimit = 1 << 16;

// Listed ids asked about in one round trip: a batch of ids that name no window costs the server and
// this thread a millisecond or two, so the main loop turns between batches without a delay one notices.
constexpr size_t kListedIdBatch = 256;
// Ids found to be no window that are remembered: a whole cut list of them, and the next few a client
// writes after it, are not asked about again.
constexpr size_t kNoWindowLimit = 4 * X11Desktop::clientListLimit;
// How long a window the client list dropped while it still exists is kept aside, unchanged, for the list to
// name it again: a client that flips its windows in and out does so within a second.
constexpr double kDelistedKeep = 2;
// How long after a window is taken in the list takes it back once it dropped it unchanged.
constexpr double kRetakeGap = 1;

}  // namespace

bool isSelected(const Environment& environment) {
    if (auto chosen = environment.get("QUENVALE_PLATFORM")) return *chosen == "x11";
    auto display = environment.get("DISPLAY");
    return display && !display->empty();
}

std::unique_ptr<X11Desktop> X11Desktop::open(MainQueue& queue, EventSourceHost* host,
                                             NotificationCenter& appNotifications, Options options) {
    auto connection = X11Connection::open(options.displayName);
    if (!connection) return nullptr;
    connection->setConnectionLostHandler(options.onConnectionLost);
    connection->setReplyTimeout(options.replyTimeout);
    if (options.ownPid == 0) options.ownPid = static_cast<int32_t>(::getpid());
    std::unique_ptr<X11Desktop> desktop(
        new X11Desktop(queue, appNotifications, std::move(connection), std::move(options)));
    desktop->start(host);
    return desktop;
}

X11Desktop::X11Desktop(MainQueue& queue, NotificationCenter& appNotifications,
                       std::unique_ptr<X11Connection> connection, Options options)
    : queue_(queue),
      appNotifications_(appNotifications),
      workspaceCenter_(&queue),
      connection_(std::move(connection)),
      options_(std::move(options)),
      keyMap_(std::make_unique<X11KeyMap>(connection_->display())),
      input_(std::make_unique<X11InputRouter>(queue, *connection_, *keyMap_, options_.ownPid,
                                              [this] { return screenCache().space; })),
      keyGrabber_(std::make_unique<X11KeyGrabber>(*connection_, *keyMap_)) {
    input_->setBoundKeys([grabber = keyGrabber_.get()](KeyCombination key) { return grabber->wants(key); });
    input_->setDragEndingKeys(
        [grabber = keyGrabber_.get()](KeyCombination key) { return grabber->endsDrag(key); });
}

X11Desktop::~X11Desktop() {
    *alive_ = false;
    if (keyGrabRetry_.isValid()) keyGrabRetry_.cancel();
    if (host_) {
        for (auto token : hostTokens_) host_->removeSource(token);
    }
    connection_->setEventHandler({});
    connection_->setDrainedHandler({});
}

void X11Desktop::start(EventSourceHost* host) {
    Display* d = connection_->display();
    const Window root = connection_->root();
    XSelectInput(d, root, PropertyChangeMask | SubstructureNotifyMask | StructureNotifyMask);
    if (connection_->randrEventBase()) XRRSelectInput(d, root, RRScreenChangeNotifyMask);
    // A new layout or keymap changes which key is where and what it types.
    if (connection_->xkbEventBase()) {
        const unsigned int keymapEvents = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        XkbSelectEvents(d, XkbUseCoreKbd, keymapEvents, keymapEvents);
    }
    compositorWatch_ = std::make_unique<X11CompositorWatch>(*connection_);
    connection_->setEventHandler([this](const XEvent& event) { handleEvent(event); });
    connection_->setDrainedHandler([this] { afterDrain(); });
    // Within the reply bound: a server that does not answer leaves the first look to what arrives.
    connection_->awaitServer();
    // Before the main loop runs: what the program sees first holds every window open now, in batches.
    reloadClientList(false);
    // A server that stops answering leaves the rest for when it answers again.
    while (!unchecked_.empty() && connection_->isAnswering()) checkListedIds(false);
    checkActiveWindow(false);
    checkCurrentDesktop(false);
    reportedScreens_ = screenCache().screens;
    lastSync_ = coarseMonotonicSeconds();
    if (host) {
        host_ = host;
        hostTokens_.push_back(host->addReadSource(connection_->fd(), [this] { processEvents(); }));
        // Round trips leave events in Xlib's buffer where poll() cannot see them: drain before blocking.
        hostTokens_.push_back(host->addBeforeWaitHook([this] { beforeWait(); }));
        // This program's own windows get their input on the toolkit's connection.
        if (auto token = host->addNativeEventFilter([this](std::string_view kind, void* event) {
                return kind == "xcb_generic_event_t" && input_->handleToolkitEvent(event);
            })) {
            hostTokens_.push_back(token);
        }
    }
}

void X11Desktop::install(Platform& platform) {
    platform.desktopKind = DesktopKind::x11;
    platform.screens = this;
    platform.spaces = this;
    platform.workspace = this;
    platform.accessibility = this;
    platform.windowList = this;
    platform.events = this;
    platform.keyGrabs = keyGrabber_.get();
    platform.keyboardLayout = this;
    platform.compositing = compositorWatch_.get();
    platform.desktopAnswers = [this] { return connection_->confirmAnswering(); };
}

Compositing& X11Desktop::compositing() {
    return *compositorWatch_;
}

void X11Desktop::processEvents() {
    ++turn_;
    connection_->drain();
    if (connection_->unansweredRequests() != unansweredSeen_ && connection_->isAnswering()) {
        unansweredSeen_ = connection_->unansweredRequests();
        readWhatWentUnanswered();
    }
    readChangedTitles();
    // A drain stopped by its budget leaves events where poll() does not see them: another turn takes
    // them in once the main loop has run what waits.
    if (connection_->hasEventsLeft() && !drainScheduled_) {
        drainScheduled_ = true;
        std::weak_ptr<bool> alive = alive_;
        queue_.async([this, alive] {
            if (auto a = alive.lock(); !a || !*a) return;
            drainScheduled_ = false;
            processEvents();
        });
    }
}

// The server answers again: what waited for it is asked now. The reads that were left unanswered are made
// again as they are next needed.
void X11Desktop::readWhatWentUnanswered() {
    keyGrabber_->retryMissing();
    if (!unchecked_.empty()) checkListedIds(true);
    screens_.loaded = false;
    checkScreens();
}

// The socket is the loop's to watch: a drain here pays only when something was read into buffers or
// left queued since the last one, and otherwise would cost a read that finds nothing.
void X11Desktop::beforeWait() {
    if (connection_->mayHaveEventsPollCannotSee()) {
        processEvents();
        return;
    }
    connection_->flush();
    if (!changedTitles_.empty()) readChangedTitles();
}

void X11Desktop::readChangedTitles() {
    std::vector<XID> changed = std::move(changedTitles_);
    changedTitles_.clear();
    for (XID id : changed) {
        Client* c = client(id);
        if (!c) continue;
        c->titleQueued = false;
        const auto& title = titleOf(*c);
        if (title == c->reportedTitle) continue;
        c->reportedTitle = title;
        if (auto pid = pidOf(*c)) emit(*pid, elementFor(*c), ax::titleChangedNotification);
    }
}

// Reads answer from memory, which events keep current. They first take in the events that have
// already arrived, so that what the server said before the call is seen, looking at the socket at most
// once per sync interval; they never wait for the server. The interval is the server's real time, not
// the main queue's, which may be virtual.
// The coarse clock paces the looks well enough, and at a fraction of the precise clock's cost: a query
// makes many reads.
void X11Desktop::refresh() const {
    const double now = coarseMonotonicSeconds();
    const bool lookAtSocket = !lastSync_ || now - *lastSync_ >= options_.syncInterval;
    if (lookAtSocket) lastSync_ = now;
    connection_->drainArrived(lookAtSocket);
    // A client list the root's events said has changed is read before anything is answered from it,
    // unless it was read a moment ago: the read after the drain is on its way.
    if (clientListChanged_ && (!clientListReadAt_ || now - *clientListReadAt_ >= options_.clientListReadGap))
        const_cast<X11Desktop*>(this)->readChangedClientList();
}

// ---- Event pump

void X11Desktop::handleEvent(const XEvent& e) {
    const Window root = connection_->root();
    if (!delisted_.empty()) forgetChangedDelisted(e);
    switch (e.type) {
        case PropertyNotify:
            if (probe_ && e.xproperty.window == probe_) return probeAnswered();
            ++generation_;
            if (e.xproperty.window == root) {
                if (e.xproperty.atom == connection_->atoms().netActiveWindow)
                    activeChangedAt_ = std::max(activeChangedAt_, e.xproperty.serial);
                rootPropertyChanged(e.xproperty.atom);
            } else if (Client* c = client(e.xproperty.window)) {
                clientPropertyChanged(*c, e.xproperty.atom);
            }
            return;
        case ConfigureNotify:
            handleConfigure(e);
            return;
        case MapNotify:
            ++generation_;
            handleMapping(e.xmap.window, true, e.xmap.serial);
            return;
        case UnmapNotify:
            ++generation_;
            handleMapping(e.xunmap.window, false, e.xunmap.serial);
            return;
        case ReparentNotify:
            ++generation_;
            // A window that becomes a child of the root may be listed as a client from now on.
            if (e.xreparent.parent == root) noWindow_.erase(e.xreparent.window);
            if (Client* c = client(e.xreparent.window)) {
                clientByFrame_.erase(c->frame);
                c->frame = findFrame(c->id, &c->parent);
                clientByFrame_[c->frame] = c->id;
                c->placement = X11ClientPlacement(c->frame != c->id);
            }
            return;
        case DestroyNotify:
            ++generation_;
            if (!client(e.xdestroywindow.window)) clientByFrame_.erase(e.xdestroywindow.window);
            idReleased(e.xdestroywindow.window, e.xdestroywindow.serial);
            input_->handleWindowDestroyed(e.xdestroywindow.window);
            return;
        case CreateNotify:
            if (e.xcreatewindow.parent != root) return;
            noWindow_.erase(e.xcreatewindow.window);
            // A new window under an id still on record: the recorded one is gone, whatever else said so.
            idReleased(e.xcreatewindow.window, e.xcreatewindow.serial);
            input_->handleWindowCreated(e.xcreatewindow.window);
            return;
        case GenericEvent: {
            if (e.xcookie.extension != connection_->xInputOpcode()) return;
            XGenericEventCookie cookie = e.xcookie;
            if (!XGetEventData(connection_->display(), &cookie)) return;
            if (cookie.evtype == XI_KeyPress || cookie.evtype == XI_KeyRelease) {
                // Only the key grabs select device events on this connection.
                const auto* key = static_cast<const XIDeviceEvent*>(cookie.data);
                const auto keycode = static_cast<unsigned int>(key->detail);
                const auto state = static_cast<unsigned int>(key->mods.effective) & 0xFF;
                const unsigned long time = key->time;
                XFreeEventData(connection_->display(), &cookie);
                input_->handleGrabbedKey(cookie.evtype == XI_KeyPress, keycode, state, time);
                return;
            }
            if (cookie.evtype == XI_Enter || cookie.evtype == XI_Leave) {
                const auto* crossing = static_cast<const XIEnterEvent*>(cookie.data);
                const auto window = crossing->event;
                const int detail = crossing->detail;
                XFreeEventData(connection_->display(), &cookie);
                input_->handleCrossing(cookie.evtype == XI_Enter, window, detail);
                return;
            }
            const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
            const int detail = raw->detail;
            const unsigned long time = raw->time;
            XFreeEventData(connection_->display(), &cookie);
            input_->handleRawEvent(cookie.evtype, detail, time);
            return;
        }
        case KeyPress:
        case KeyRelease:
            input_->handleGrabbedKey(e);
            return;
        case MappingNotify:
            if (e.xmapping.request != MappingPointer) keyboardMappingChanged();
            return;
        case ClientMessage:
            if (keyGrabber_->isWindowManagerReconfiguration(e)) retryKeyGrabConflictsLater();
            return;
        default:
            if (compositorWatch_->handleEvent(e)) return;
            if (auto base = connection_->xkbEventBase(); base && e.type == *base) {
                const auto& xkb = reinterpret_cast<const XkbEvent&>(e);
                if (xkb.any.xkb_type == XkbStateNotify) {
                    input_->handleKeyboardState(xkb.state.mods, static_cast<unsigned int>(xkb.state.group));
                } else if (xkb.any.xkb_type == XkbNewKeyboardNotify || xkb.any.xkb_type == XkbMapNotify) {
                    keyboardMappingChanged();
                }
                return;
            }
            if (auto base = connection_->randrEventBase(); base && e.type == *base + RRScreenChangeNotify) {
                XRRUpdateConfiguration(const_cast<XEvent*>(&e));
                screens_.loaded = false;
                screens_.monitorsLoaded = false;
                checkScreens();
            }
            return;
    }
}

// A window's own event tells its new place. Window managers also send clients a copy in root
// coordinates (send_event), which says nothing the real events of the frame and the client do not.
void X11Desktop::handleConfigure(const XEvent& e) {
    const XConfigureEvent& ce = e.xconfigure;
    if (ce.window == connection_->root()) {
        // A monitor change arrives as a root ConfigureNotify, not as a RandR event.
        screens_.loaded = false;
        screens_.monitorsLoaded = false;
        checkScreens();
        return;
    }
    if (ce.send_event) {
        // The window manager's word on a request it took without moving the window, or on a move: an answer,
        // though its coordinates are not the frame's.
        if (Client* c = client(ce.window)) noteAnswer(*c, ce.serial);
        return;
    }
    const WindowBox box{ce.x, ce.y, ce.width, ce.height, ce.border_width};
    Client* c = client(ce.window);
    if (c && c->placement.isFramed()) {
        c->placement.setClient(box, ce.serial);
    } else if (c) {
        c->placement.setFrame(box, ce.serial);
    } else if (auto it = clientByFrame_.find(ce.window); it != clientByFrame_.end()) {
        c = client(it->second);
        if (c) c->placement.setFrame(box, ce.serial);
    }
    if (!c) return;
    c->configuredAt = std::max(c->configuredAt, ce.serial);
    c->configuredTime = std::chrono::steady_clock::now();
    noteAnswer(*c, ce.serial);
    checkGeometry(*c);
    // A write is confirmed by the window's own event: a frame still on its way that the window shows now
    // has arrived, whatever moves the window afterwards.
    if (auto it = framesUnderWay_.find(c->id); it != framesUnderWay_.end() && hasArrived(*c, it->second))
        framesUnderWay_.erase(it);
}

void X11Desktop::handleMapping(unsigned long window, bool mapped, unsigned long serial) {
    if (Client* c = client(window)) {
        if (c->placement.isFramed()) {
            c->placement.setClientMapped(mapped, serial);
        } else {
            c->placement.setFrameMapped(mapped, serial);
        }
    } else if (auto it = clientByFrame_.find(window); it != clientByFrame_.end()) {
        if (Client* framed = client(it->second)) framed->placement.setFrameMapped(mapped, serial);
    }
}

void X11Desktop::idReleased(XID id, unsigned long serial) {
    // A record read after the event is of the window that has the id now.
    if (Client* c = client(id); c && c->listedAt > serial) return;
    if (client(id)) {
        ++generation_;
        clientGone(id);
    }
    if (auto it = idHistory_.find(id); it != idHistory_.end()) it->second.destroyed = true;
}

void X11Desktop::keyboardMappingChanged() {
    keyMap_->reload();
    keyGrabber_->keyboardMappingChanged();
    retryKeyGrabConflictsLater();
}

// Window managers release and take their keys again around such changes: trying at once could win a
// key in that gap and keep it from them.
void X11Desktop::retryKeyGrabConflictsLater() {
    if (keyGrabRetry_.isValid()) keyGrabRetry_.cancel();
    std::weak_ptr<bool> alive = alive_;
    keyGrabRetry_ = queue_.asyncAfter(X11KeyGrabber::conflictRetryDelay, [this, alive] {
        if (auto a = alive.lock(); a && *a) keyGrabber_->retryConflicts();
    });
}

// The client list and the active window change with every window that appears: they are read once the
// drain's events are all handled (afterDrain), however many of them named them.
void X11Desktop::rootPropertyChanged(unsigned long atom) {
    const Atoms& a = connection_->atoms();
    if (atom == a.netClientList) {
        clientListChanged_ = true;
    } else if (atom == a.netClientListStacking) {
        stacking_.reset();
    } else if (atom == a.netActiveWindow) {
        active_.reset();
        activeChanged_ = true;
    } else if (atom == a.netCurrentDesktop) {
        currentDesktop_.reset();
        checkCurrentDesktop(true);
        // Each desktop has a work area of its own.
        screens_.loaded = false;
        checkScreens();
    } else if (atom == a.netWorkarea || atom == a.netDesktopGeometry) {
        if (atom == a.netWorkarea) workArea_.reset();
        screens_.loaded = false;
        if (atom == a.netDesktopGeometry) screens_.monitorsLoaded = false;
        checkScreens();
    } else if (atom == a.netSupportingWmCheck) {
        wmPresent_.reset();
        clientListChanged_ = true;
        retryKeyGrabConflictsLater();  // a window manager started or was replaced
    }
}

void X11Desktop::afterDrain() {
    input_->followCreatedWindows();
    if (heldDesktopChange_) postDesktopChangeOnceShown();
    if (!framesHeld_.empty()) sendHeldFrames();
    // Windows appear by the dozen, and window managers move the focus to each and write it twice: the
    // client list and the active window are read a moment later, once, however often they changed
    // meanwhile. A read that needs the client list before then reads it first (refresh).
    if ((!clientListChanged_ && !activeChanged_) || std::exchange(rootReadScheduled_, true)) return;
    std::weak_ptr<bool> alive = alive_;
    queue_.asyncAfter(kRootGather, [this, alive] {
        if (auto a = alive.lock(); !a || !*a) return;
        rootReadScheduled_ = false;
        readChangedActive();
    });
}

void X11Desktop::readChangedActive() {
    // The new clients first: the active window may be one of them.
    readChangedClientList();
    if (std::exchange(activeChanged_, false)) checkActiveWindow(true);
}

void X11Desktop::readChangedClientList() {
    if (std::exchange(clientListChanged_, false)) reloadClientList(true);
}

void X11Desktop::clientPropertyChanged(Client& c, unsigned long atom) {
    const Atoms& a = connection_->atoms();
    if (atom == a.netWmState) {
        c.states.reset();
        const bool hidden = hasState(c, a.netWmStateHidden);
        if (hidden != c.reportedHidden) {
            c.reportedHidden = hidden;
            if (auto pid = pidOf(c)) {
                emit(*pid, elementFor(c),
                     hidden ? ax::windowMiniaturizedNotification : ax::windowDeminiaturizedNotification);
            }
        }
    } else if (atom == a.netWmDesktop) {
        c.desktop.reset();
    } else if (atom == a.netWmName || atom == XA_WM_NAME) {
        // Read once at the end of the turn, however often it changed meanwhile.
        c.titleStale = true;
        if (!c.titleQueued) {
            c.titleQueued = true;
            changedTitles_.push_back(c.id);
        }
    } else if (atom == a.netFrameExtents) {
        c.extents.reset();
        checkGeometry(c);
    } else if (atom == XA_WM_NORMAL_HINTS) {
        c.hints.reset();
    } else if (atom == a.netWmWindowType) {
        c.types.reset();
    } else if (atom == XA_WM_CLASS) {
        c.wmClass.reset();
    } else if (atom == XA_WM_TRANSIENT_FOR) {
        c.transient.reset();
    } else if (atom == a.netWmPid) {
        c.pid.reset();
    } else if (atom == a.netWmStrut || atom == a.netWmStrutPartial) {
        c.struts.reset();
        screens_.loaded = false;
        checkScreens();
    }
}

std::vector<XID> X11Desktop::rootWindowList(unsigned long atom) const {
    const auto property =
        connection_->property(connection_->root(), atom, XA_WINDOW, static_cast<long>(clientListLimit));
    std::vector<XID> ids;
    if (!property || property->format != 32) return ids;
    ids.reserve(property->items.size());
    for (long w : property->items) ids.push_back(static_cast<XID>(w) & 0xFFFFFFFFul);
    if (property->bytesAfter > 0 && !std::exchange(listCutWarned_, true)) {
        const char* name =
            atom == connection_->atoms().netClientList ? "_NET_CLIENT_LIST" : "_NET_CLIENT_LIST_STACKING";
        warn(std::string("The root window's ") + name + " names more than " +
             std::to_string(clientListLimit) + " windows: only the first " + std::to_string(clientListLimit) +
             " are followed");
    }
    return ids;
}

void X11Desktop::reloadClientList(bool notify) {
    clientListReadAt_ = coarseMonotonicSeconds();
    const uint64_t unanswered = connection_->unansweredRequests();
    const auto list = rootWindowList(connection_->atoms().netClientList);
    // Unanswered, the list is read again once the server answers.
    if (connection_->unansweredRequests() != unanswered) {
        clientListChanged_ = true;
        return;
    }
    const std::unordered_set<XID> listed(list.begin(), list.end());

    std::vector<XID> gone;
    size_t goneShown = 0;
    for (const auto& [id, c] : clients_) {
        if (listed.count(id)) continue;
        gone.push_back(id);
        if (c->placement.isViewable().value_or(false)) ++goneShown;
    }
    // A window manager takes a window off the list once it is unmapped or destroyed, events this program
    // has seen before the list's: shown windows that leave it together were taken off by someone else.
    if (goneShown >= 2 && (gone.size() == clients_.size() || 2 * goneShown > clients_.size())) {
        warn("x11.client_list_dropped_shown_windows shown=" + std::to_string(goneShown) +
             " dropped=" + std::to_string(gone.size()) + " listed=" + std::to_string(list.size()) +
             ": the root window's _NET_CLIENT_LIST no longer names windows that are still mapped; they count "
             "as closed until it names them again");
    }
    clientsGone(gone, true);
    if (!gone.empty()) {
        ++generation_;
        stacking_.reset();
        screens_.loaded = false;
        if (notify) checkScreens();
    }

    if (!delisted_.empty()) takeBackDelisted(list, notify);

    // What an earlier list left unchecked and this one no longer names is not asked about. The root is
    // no client: selecting a client's events on it would replace the root's own selection.
    unchecked_.clear();
    std::unordered_set<XID> queued;
    const XID root = connection_->root();
    for (XID id : list) {
        if (id == None || id == root || clients_.count(id) || noWindow_.count(id) || delisted_.count(id))
            continue;
        if (queued.insert(id).second) unchecked_.push_back(id);
    }
    checkListedIds(notify);
}

// Ids a client wrote into the list may name no window: each is asked about once, in batches of
// requests sent before any reply is awaited, one batch per turn of the main loop, so that requests,
// signals and events are served between batches however long the list.
void X11Desktop::checkListedIds(bool notify) {
    std::vector<XID> batch;
    while (!unchecked_.empty() && batch.size() < kListedIdBatch) {
        const XID id = unchecked_.front();
        unchecked_.pop_front();
        if (!clients_.count(id) && !noWindow_.count(id) && !delisted_.count(id)) batch.push_back(id);
    }
    if (!batch.empty()) {
        const unsigned long checkedAt = connection_->nextRequest();
        const uint64_t unanswered = connection_->unansweredRequests();
        const auto exists = existingWindows(*connection_, batch);
        // Unanswered, the batch is asked about again once the server answers.
        if (connection_->unansweredRequests() != unanswered) {
            unchecked_.insert(unchecked_.begin(), batch.begin(), batch.end());
            return;
        }
        listedIdsChecked_ += batch.size();
        std::vector<XID> windows;
        for (size_t i = 0; i < batch.size(); ++i) {
            if (exists[i]) {
                windows.push_back(batch[i]);
            } else {
                rememberNoWindow(batch[i]);
            }
        }
        addClients(windows, checkedAt, notify);
    }
    if (unchecked_.empty() || std::exchange(listCheckScheduled_, true)) return;
    std::weak_ptr<bool> alive = alive_;
    queue_.async([this, alive] {
        if (auto a = alive.lock(); !a || !*a) return;
        listCheckScheduled_ = false;
        // Found after the list was first read: new to whoever has looked since.
        checkListedIds(true);
    });
}

void X11Desktop::rememberNoWindow(XID id) {
    if (!noWindow_.insert(id).second) return;
    noWindowOrder_.push_back(id);
    if (noWindowOrder_.size() > kNoWindowLimit) {
        noWindow_.erase(noWindowOrder_.front());
        noWindowOrder_.pop_front();
    }
}

std::unordered_set<int32_t> X11Desktop::processesWithWindows() const {
    std::unordered_set<int32_t> pids;
    for (const auto& [id, c] : clients_) {
        if (const auto pid = pidOf(*c)) pids.insert(*pid);
    }
    return pids;
}

void X11Desktop::addClients(const std::vector<XID>& ids, unsigned long checkedAt, bool notify) {
    if (ids.empty()) return;
    Display* d = connection_->display();
    // The processes that have windows already: a window of another one is its application's launch.
    std::unordered_set<int32_t> launched;
    if (notify) launched = processesWithWindows();
    std::vector<Client*> added;
    for (XID id : ids) {
        auto made = std::make_unique<Client>();
        made->id = id;
        made->listedAt = checkedAt;
        made->order = nextOrder_++;
        auto [history, first] = idHistory_.try_emplace(id);
        if (first) {
            idHistoryOrder_.push_back(id);
            // Bounded: an id seen this long ago is remembered by nothing else either.
            if (idHistoryOrder_.size() > kIdHistoryLimit) {
                idHistory_.erase(idHistoryOrder_.front());
                idHistoryOrder_.pop_front();
            }
        } else if (history->second.destroyed) {
            ++history->second.generation;
            history->second.destroyed = false;
        }
        made->generation = history->second.generation;
        added.push_back(made.get());
        clients_.emplace(id, std::move(made));
        XSelectInput(d, id, PropertyChangeMask | StructureNotifyMask);
    }
    const uint64_t unanswered = connection_->unansweredRequests();
    readNewClients(added);
    // Unanswered, they are taken in anew once the server answers: a window half read stays unknown.
    if (connection_->unansweredRequests() != unanswered) {
        std::vector<XID> again;
        for (Client* made : added) again.push_back(made->id);
        for (XID id : again) clients_.erase(id);
        unchecked_.insert(unchecked_.begin(), again.begin(), again.end());
        return;
    }
    admitClients(added, std::move(launched), notify);
}

void X11Desktop::admitClients(const std::vector<Client*>& clients, std::unordered_set<int32_t> launched,
                              bool notify) {
    if (clients.empty()) return;
    const Atoms& a = connection_->atoms();
    const double now = coarseMonotonicSeconds();
    for (Client* made : clients) {
        Client& c = *made;
        c.admittedAt = now;
        clientByFrame_[c.frame] = c.id;
        // Eager reads: later events are routed by pid and compared against these.
        const auto pid = pidOf(c);
        c.reportedFrame = frameOf(c);
        c.reportedHidden = hasState(c, a.netWmStateHidden);
        c.reportedTitle = titleOf(c);
        if (!notify || !pid) continue;
        const bool newApplication = launched.insert(*pid).second;
        emit(*pid, elementFor(c), ax::windowCreatedNotification);
        if (newApplication) {
            if (auto app = applicationFor(*pid)) {
                post(didLaunchApplicationNotification, workspaceCenter_, {{applicationKey, *app}});
            }
        }
    }
    ++generation_;
    stacking_.reset();
    screens_.loaded = false;
    if (notify) checkScreens();
}

// Nothing is asked of the server: the record is as the window's events left it. A window taken in less
// than a second ago is flipped in and out of the list by a client: it comes back once that second is over,
// if the list still names it then, so that each costs the program one arrival and departure a second at most.
void X11Desktop::takeBackDelisted(const std::vector<XID>& list, bool notify) {
    const double now = coarseMonotonicSeconds();
    std::vector<Client*> back;
    std::unordered_set<int32_t> launched;
    std::optional<double> later;
    for (XID id : list) {
        auto kept = delisted_.find(id);
        if (kept == delisted_.end()) continue;
        if (const double due = kept->second->admittedAt + kRetakeGap; due > now) {
            later = std::min(later.value_or(due), due);
            continue;
        }
        if (back.empty() && notify) launched = processesWithWindows();
        std::unique_ptr<Client> c = std::move(kept->second);
        delisted_.erase(kept);
        delistedByFrame_.erase(c->frame);
        back.push_back(c.get());
        clients_.emplace(id, std::move(c));
    }
    admitClients(back, std::move(launched), notify);
    if (!later || std::exchange(listRereadScheduled_, true)) return;
    std::weak_ptr<bool> alive = alive_;
    queue_.asyncAfter(*later - now, [this, alive] {
        if (auto a = alive.lock(); !a || !*a) return;
        listRereadScheduled_ = false;
        clientListChanged_ = true;
        readChangedClientList();
    });
}

void X11Desktop::keepDelisted(std::unique_ptr<Client> c) {
    const double now = coarseMonotonicSeconds();
    c->delistedAt = now;
    c->titleQueued = false;  // the turn's title reads pass it by while it is aside
    delistedOrder_.emplace_back(c->id, now);
    if (c->frame != c->id) delistedByFrame_[c->frame] = c->id;
    delisted_[c->id] = std::move(c);
    // Oldest first, each entry as it was when the window left; one that came back or went since is stale.
    while (!delistedOrder_.empty() &&
           (delisted_.size() > clientListLimit || delistedOrder_.size() > 4 * clientListLimit ||
            now - delistedOrder_.front().second > kDelistedKeep)) {
        const auto [id, at] = delistedOrder_.front();
        delistedOrder_.pop_front();
        if (auto it = delisted_.find(id); it != delisted_.end() && it->second->delistedAt == at)
            dropDelisted(id);
    }
}

void X11Desktop::dropDelisted(XID window) {
    auto it = delisted_.find(window);
    if (it == delisted_.end()) {
        auto framed = delistedByFrame_.find(window);
        if (framed == delistedByFrame_.end()) return;
        it = delisted_.find(framed->second);
        if (it == delisted_.end()) return;
    }
    delistedByFrame_.erase(it->second->frame);
    delisted_.erase(it);
}

// An event of a window kept aside says it changed since: it is read afresh if listed again.
void X11Desktop::forgetChangedDelisted(const XEvent& e) {
    switch (e.type) {
        case PropertyNotify:
            return dropDelisted(e.xproperty.window);
        case ConfigureNotify:
            return dropDelisted(e.xconfigure.window);
        case MapNotify:
            return dropDelisted(e.xmap.window);
        case UnmapNotify:
            return dropDelisted(e.xunmap.window);
        case ReparentNotify:
            return dropDelisted(e.xreparent.window);
        case DestroyNotify:
            return dropDelisted(e.xdestroywindow.window);
        default:
            return;
    }
}

void X11Desktop::clientGone(XID id) {
    clientsGone({id}, false);
}

// An application is told terminated once, after all of its windows that went: a list that drops thousands
// of windows of one process would otherwise look for its other windows thousands of times.
void X11Desktop::clientsGone(const std::vector<XID>& ids, bool keepAside) {
    std::map<int32_t, RunningApplication> lost;  // the processes that lost a window
    bool strutsGone = false;
    for (XID id : ids) {
        auto it = clients_.find(id);
        if (it == clients_.end()) continue;
        std::unique_ptr<Client> c = std::move(it->second);
        clients_.erase(it);
        clientByFrame_.erase(c->frame);
        // A window that takes this XID later was never asked for this frame.
        framesUnderWay_.erase(id);
        ++generation_;
        stacking_.reset();
        if (!c->struts.loaded || !c->struts.value.empty()) strutsGone = true;
        const std::optional<int32_t> pid = c->pid.loaded ? c->pid.value : std::nullopt;
        const AXElement element{AXElement::Kind::window, pid.value_or(0), tokenOf(*c)};
        const std::string cls = c->wmClass.loaded ? c->wmClass.value.second : std::string();
        if (keepAside) keepDelisted(std::move(c));
        if (!pid) continue;
        timeouts_.erase(element.hash());
        if (auto last = lastActiveByPid_.find(*pid); last != lastActiveByPid_.end() && last->second == id) {
            lastActiveByPid_.erase(last);
        }
        emit(*pid, element, ax::uiElementDestroyedNotification);
        RunningApplication& app = lost[*pid];
        app.processIdentifier = *pid;
        if (!cls.empty()) {
            app.bundleIdentifier = cls;
            app.localizedName = cls;
        }
    }
    for (const auto& [id, c] : clients_) {
        if (lost.empty()) break;
        if (const auto pid = pidOf(*c)) lost.erase(*pid);
    }
    for (const auto& [pid, app] : lost) {
        post(didTerminateApplicationNotification, workspaceCenter_, {{applicationKey, app}});
    }
    if (strutsGone) {
        screens_.loaded = false;
        checkScreens();
    }
}

void X11Desktop::checkGeometry(Client& c) {
    const auto frame = frameOf(c);
    if (!frame || frame == c.reportedFrame) return;
    const auto before = c.reportedFrame;
    c.reportedFrame = frame;
    if (!before) return;
    const auto pid = pidOf(c);
    if (!pid) return;
    if (before->origin != frame->origin) emit(*pid, elementFor(c), ax::windowMovedNotification);
    if (before->size != frame->size) emit(*pid, elementFor(c), ax::windowResizedNotification);
}

void X11Desktop::checkScreens() {
    const auto& now = screenCache().screens;
    if (now == reportedScreens_) return;
    reportedScreens_ = now;
    post(Screens::didChangeScreenParametersNotification, appNotifications_);
}

void X11Desktop::checkActiveWindow(bool notify) {
    const auto value = activeWindow();
    if (value == reportedActive_) return;  // the window manager often writes the same value twice
    reportedActive_ = value;
    if (!value) return;
    Client* c = client(*value);
    if (!c) return;
    const auto pid = pidOf(*c);
    if (!pid) return;
    lastActiveByPid_[*pid] = c->id;
    if (!notify) {
        reportedFrontPid_ = pid;
        return;
    }
    emit(*pid, elementFor(*c), ax::focusedWindowChangedNotification);
    emit(*pid, elementFor(*c), ax::mainWindowChangedNotification);
    if (pid != reportedFrontPid_) {
        reportedFrontPid_ = pid;
        if (auto app = applicationFor(*pid)) {
            post(didActivateApplicationNotification, workspaceCenter_, {{applicationKey, *app}});
        }
    }
}

// Callers reconcile the desktop's windows when told of the change: told before the window manager shows
// them, they would take the windows not yet shown for gone. A return to the desktop last told within the
// wait is told as well, since the Spaces answer the server's desktop meanwhile.
void X11Desktop::checkCurrentDesktop(bool notify) {
    const auto value = currentDesktop();
    if (value == (heldDesktopChange_ ? heldDesktopChange_->desktop : reportedDesktop_)) return;
    if (!notify) {
        reportedDesktop_ = value;
        return;
    }
    if (heldDesktopChange_) heldDesktopChange_->waitEnd.cancel();
    std::weak_ptr<bool> alive = alive_;
    heldDesktopChange_ = HeldDesktopChange{value, queue_.asyncAfter(options_.desktopShownWait, [this, alive] {
                                               if (auto a = alive.lock(); a && *a) postHeldDesktopChange();
                                           })};
    postDesktopChangeOnceShown();
}

void X11Desktop::postDesktopChangeOnceShown() {
    if (heldDesktopChange_ && isCurrentDesktopShown()) postHeldDesktopChange();
}

void X11Desktop::postHeldDesktopChange() {
    if (!heldDesktopChange_) return;
    heldDesktopChange_->waitEnd.cancel();
    reportedDesktop_ = heldDesktopChange_->desktop;
    heldDesktopChange_.reset();
    post(activeSpaceDidChangeNotification, workspaceCenter_);
}

// Minimised windows stay unmapped (_NET_WM_STATE_HIDDEN; WM_STATE Iconic cannot tell, window managers set it
// on every window of another desktop too), and so may docks and this program's own windows.
bool X11Desktop::isCurrentDesktopShown() const {
    const auto current = currentDesktop();
    const unsigned long hidden = connection_->atoms().netWmStateHidden;
    for (const auto& [id, c] : clients_) {
        const auto desktop = desktopOf(*c);
        if (!desktop || (!isAllDesktops(*desktop) && desktop != current)) continue;
        if (pidOf(*c) == options_.ownPid || isDockOrDesktop(*c) || hasState(*c, hidden)) continue;
        if (!isViewable(*c)) return false;
    }
    return true;
}

void X11Desktop::warn(std::string line) const {
    if (!options_.onWarning) return;
    // On a later turn: screens are read in the middle of other calls, the first time before the program
    // has a log to write to.
    std::weak_ptr<bool> alive = alive_;
    queue_.async([alive, onWarning = options_.onWarning, line = std::move(line)] {
        if (auto a = alive.lock(); a && *a) onWarning(line);
    });
}

void X11Desktop::post(std::string name, NotificationCenter& center,
                      std::map<std::string, std::any> userInfo) {
    // Delivered on a later turn of the main queue: events are handled in the middle of other calls.
    const void* sender =
        &center == &workspaceCenter_ ? static_cast<const void*>(static_cast<Workspace*>(this)) : nullptr;
    std::weak_ptr<bool> alive = alive_;
    queue_.async([alive, &center, name = std::move(name), sender, userInfo = std::move(userInfo)]() mutable {
        if (auto a = alive.lock(); a && *a) center.post(std::move(name), sender, std::move(userInfo));
    });
}

// ---- Cached reads

X11Desktop::Client* X11Desktop::client(XID id) const {
    auto it = clients_.find(id);
    return it == clients_.end() ? nullptr : it->second.get();
}

std::optional<int32_t> X11Desktop::pidFrom(XID id, std::optional<long> netWmPid) const {
    return netWmPid && *netWmPid > 0 ? std::optional<int32_t>(static_cast<int32_t>(*netWmPid))
                                     : connection_->resourcePid(id);
}

std::vector<unsigned long> X11Desktop::atomsFrom(const std::optional<std::vector<long>>& values) {
    std::vector<unsigned long> out;
    if (values) {
        for (long x : *values) out.push_back(static_cast<unsigned long>(x));
    }
    return out;
}

X11Desktop::Extents X11Desktop::extentsFrom(const std::optional<std::vector<long>>& v) {
    return v && v->size() >= 4 ? Extents{(*v)[0], (*v)[1], (*v)[2], (*v)[3]} : Extents{};
}

std::vector<Strut> X11Desktop::strutsFrom(const std::optional<std::vector<long>>& values) const {
    Display* d = connection_->display();
    const int screen = DefaultScreen(d);
    return values ? strutsFromProperty(*values, DisplayWidth(d, screen), DisplayHeight(d, screen))
                  : std::vector<Strut>{};
}

template <typename T, typename Read>
const T& X11Desktop::load(Lazy<T>& lazy, Read&& read) const {
    if (lazy.loaded) return lazy.value;
    const uint64_t unanswered = connection_->unansweredRequests();
    T value = read();
    if (connection_->unansweredRequests() == unanswered) {
        lazy.value = std::move(value);
        lazy.loaded = true;
    }
    return lazy.value;
}

std::optional<int32_t> X11Desktop::pidOf(Client& c) const {
    return load(c.pid,
                [&] { return pidFrom(c.id, connection_->cardinal(c.id, connection_->atoms().netWmPid)); });
}

const std::pair<std::string, std::string>& X11Desktop::classOf(Client& c) const {
    return load(c.wmClass, [&] {
        return connection_->windowClass(c.id).value_or(std::pair<std::string, std::string>{});
    });
}

const std::vector<unsigned long>& X11Desktop::typesOf(Client& c) const {
    return load(c.types, [&] {
        return atomsFrom(connection_->longs(c.id, connection_->atoms().netWmWindowType, XA_ATOM));
    });
}

const std::vector<unsigned long>& X11Desktop::statesOf(Client& c) const {
    return load(c.states, [&] {
        return atomsFrom(connection_->longs(c.id, connection_->atoms().netWmState, XA_ATOM));
    });
}

bool X11Desktop::hasState(Client& c, unsigned long atom) const {
    return contains(statesOf(c), atom);
}

std::optional<long> X11Desktop::desktopOf(Client& c) const {
    return load(c.desktop, [&] { return connection_->cardinal(c.id, connection_->atoms().netWmDesktop); });
}

const std::optional<std::string>& X11Desktop::titleOf(Client& c) const {
    // A title that changed is read again at most once per turn: clients may rewrite it in a loop.
    if (!c.title.loaded || (c.titleStale && c.titleReadTurn != turn_)) {
        const uint64_t unanswered = connection_->unansweredRequests();
        auto title = connection_->title(c.id);
        // Unanswered: the title known before stays until the server answers.
        if (connection_->unansweredRequests() != unanswered) return c.title.value;
        c.title.value = std::move(title);
        c.title.loaded = true;
        c.titleStale = false;
        c.titleReadTurn = turn_;
    }
    return c.title.value;
}

const X11Desktop::Extents& X11Desktop::extentsOf(Client& c) const {
    return load(c.extents, [&] {
        return extentsFrom(connection_->longs(c.id, connection_->atoms().netFrameExtents, XA_CARDINAL));
    });
}

// What events have not told yet of a client's place: its frame, itself and, when it sits in a window
// inside the frame, where that window is. Each read is stamped with its request's serial.
void X11Desktop::loadPlacement(Client& c) const {
    xcb_connection_t* x = XGetXCBConnection(connection_->display());
    X11ClientPlacement& p = c.placement;
    auto read = [&](XID id) -> std::optional<std::pair<WindowBox, unsigned long>> {
        if (!connection_->mayAsk()) return std::nullopt;
        const auto cookie = xcb_get_geometry(x, static_cast<xcb_window_t>(id));
        const auto g = connection_->roundTrip<xcb_get_geometry_reply_t>(cookie);
        if (!g) return std::nullopt;
        return std::pair{WindowBox{g->x, g->y, g->width, g->height, g->border_width},
                         connection_->serialOf(cookie.sequence)};
    };
    if (!p.knowsFrame()) {
        if (auto frame = read(c.frame)) p.setFrame(frame->first, frame->second);
    }
    if (!p.isFramed() || p.knowsClient()) return;
    if (auto inside = read(c.id)) p.setClient(inside->first, inside->second);
    if (!p.knowsParentOffset()) {
        if (c.parent == c.frame) {
            p.setParentOffset(0, 0);
        } else if (connection_->mayAsk()) {
            const auto t =
                connection_->roundTrip<xcb_translate_coordinates_reply_t>(xcb_translate_coordinates(
                    x, static_cast<xcb_window_t>(c.parent), static_cast<xcb_window_t>(c.frame), 0, 0));
            if (t && t->same_screen) p.setParentOffset(t->dst_x, t->dst_y);
        }
    }
}

std::optional<ClientGeometry> X11Desktop::geometryOf(Client& c) const {
    if (!c.placement.knowsFrame() || !c.placement.knowsClient()) loadPlacement(c);
    return c.placement.geometry();
}

const SizeHints& X11Desktop::hintsOf(Client& c) const {
    return load(c.hints, [&] { return connection_->sizeHints(c.id); });
}

bool X11Desktop::isViewable(Client& c) const {
    X11ClientPlacement& p = c.placement;
    if (!p.knowsMapping()) {
        xcb_connection_t* x = XGetXCBConnection(connection_->display());
        // The map state and the serial of the request that read it.
        const auto mapState = [&](XID id) -> std::optional<std::pair<int, unsigned long>> {
            if (!connection_->mayAsk()) return std::nullopt;
            const auto cookie = xcb_get_window_attributes(x, static_cast<xcb_window_t>(id));
            const auto a = connection_->roundTrip<xcb_get_window_attributes_reply_t>(cookie);
            if (!a) return std::nullopt;
            return std::pair{static_cast<int>(a->map_state), connection_->serialOf(cookie.sequence)};
        };
        const auto client = mapState(c.id);
        if (!client) return p.isViewable().value_or(false);
        const auto [state, serial] = *client;
        const bool mapped = state != IsUnmapped;
        if (!p.isFramed()) {
            p.setFrameMapped(mapped, serial);
        } else if (state == IsViewable) {
            // Viewable: mapped, and so is every ancestor, the frame included.
            p.setClientMapped(true, serial);
            p.setFrameMapped(true, serial);
        } else {
            p.setClientMapped(mapped, serial);
            if (const auto frame = mapState(c.frame))
                p.setFrameMapped(frame->first != IsUnmapped, frame->second);
        }
    }
    return p.isViewable().value_or(false);
}

const std::vector<Strut>& X11Desktop::strutsOf(Client& c) const {
    return load(c.struts, [&] {
        const Atoms& a = connection_->atoms();
        auto v = connection_->longs(c.id, a.netWmStrutPartial, XA_CARDINAL);
        return strutsFrom(v && v->size() >= 12 ? v : connection_->longs(c.id, a.netWmStrut, XA_CARDINAL));
    });
}

std::string X11Desktop::subroleOf(Client& c) const {
    const Atoms& a = connection_->atoms();
    if (hasState(c, a.netWmStateModal)) return ax::subroleDialog;
    // The first type this system knows decides, as the hints are listed in order of preference.
    for (unsigned long type : typesOf(c)) {
        if (type == a.netWmWindowTypeNormal) return ax::subroleStandardWindow;
        if (type == a.netWmWindowTypeDialog) return ax::subroleDialog;
        if (type == a.netWmWindowTypeUtility || type == a.netWmWindowTypeToolbar ||
            type == a.netWmWindowTypeMenu || type == a.netWmWindowTypeSplash) {
            return ax::subroleFloatingWindow;
        }
    }
    const bool transient = load(c.transient, [&] {
        return connection_->windowProperty(c.id, XA_WM_TRANSIENT_FOR).value_or(None) != None;
    });
    // Untyped transient windows count as dialogs, other untyped windows as normal ones.
    return transient ? ax::subroleDialog : ax::subroleStandardWindow;
}

std::optional<Rect> X11Desktop::frameOf(Client& c) const {
    const auto g = geometryOf(c);
    if (!g) return std::nullopt;
    const Extents& e = extentsOf(c);
    return Rect(static_cast<double>(g->x - g->border - e.left), static_cast<double>(g->y - g->border - e.top),
                static_cast<double>(g->width + 2 * g->border + e.left + e.right),
                static_cast<double>(g->height + 2 * g->border + e.top + e.bottom));
}

XID X11Desktop::findFrame(XID id, XID* firstParent) const {
    xcb_connection_t* x = XGetXCBConnection(connection_->display());
    if (firstParent) *firstParent = connection_->root();
    XID current = id;
    for (int depth = 0; depth < 16; ++depth) {
        if (!connection_->mayAsk()) return id;
        const auto tree = connection_->roundTrip<xcb_query_tree_reply_t>(
            xcb_query_tree(x, static_cast<xcb_window_t>(current)));
        if (!tree) return id;
        const XID parent = tree->parent;
        if (depth == 0 && firstParent && parent != None) *firstParent = parent;
        if (parent == None || parent == tree->root) return current;
        current = parent;
    }
    return id;
}

bool X11Desktop::isDockOrDesktop(Client& c) const {
    const Atoms& a = connection_->atoms();
    const auto& types = typesOf(c);
    return contains(types, static_cast<unsigned long>(a.netWmWindowTypeDock)) ||
           contains(types, static_cast<unsigned long>(a.netWmWindowTypeDesktop));
}

bool X11Desktop::isOnCurrentDesktop(Client& c) const {
    const auto desktop = desktopOf(c);
    if (!desktop || isAllDesktops(*desktop)) return true;
    const auto current = currentDesktop();
    return !current || *current == *desktop;
}

const std::vector<XID>& X11Desktop::stackingFrontToBack() const {
    return load(stacking_, [&] {
        // The property lists the windows bottom to top.
        auto ids = rootWindowList(connection_->atoms().netClientListStacking);
        std::reverse(ids.begin(), ids.end());
        return ids;
    });
}

std::optional<XID> X11Desktop::activeWindow() const {
    return load(active_, [&] {
        const auto w = connection_->windowProperty(connection_->root(), connection_->atoms().netActiveWindow);
        return w && *w != None ? std::optional<XID>(*w) : std::nullopt;
    });
}

std::optional<Rect> X11Desktop::workArea() const {
    const auto& values = load(workArea_, [&] {
        return connection_->longs(connection_->root(), connection_->atoms().netWorkarea, XA_CARDINAL);
    });
    return values ? workAreaFromProperty(*values, currentDesktop()) : std::nullopt;
}

std::optional<long> X11Desktop::currentDesktop() const {
    if (currentDesktop_.loaded) return currentDesktop_.value;
    load(currentDesktop_,
         [&] { return connection_->cardinal(connection_->root(), connection_->atoms().netCurrentDesktop); });
    if (currentDesktop_.loaded) ++spacesReloads_;
    return currentDesktop_.value;
}

std::vector<X11Desktop::Client*> X11Desktop::clientsOf(int32_t pid) const {
    std::vector<Client*> out;
    for (const auto& [id, c] : clients_) {
        if (pidOf(*c) == pid) out.push_back(c.get());
    }
    std::sort(out.begin(), out.end(), [](const Client* a, const Client* b) { return a->order < b->order; });
    return out;
}

// Every process with a listed window, in the order their first windows were listed.
const std::vector<RunningApplication>& X11Desktop::applications() const {
    if (applications_.generation == generation_) return applications_.value;
    std::vector<Client*> all;
    all.reserve(clients_.size());
    for (const auto& [id, c] : clients_) all.push_back(c.get());
    std::sort(all.begin(), all.end(), [](const Client* a, const Client* b) { return a->order < b->order; });
    std::vector<RunningApplication> apps;
    std::unordered_map<int32_t, size_t> index;
    std::unordered_map<int32_t, bool> onlyPanels;
    for (Client* c : all) {
        const auto pid = pidOf(*c);
        if (!pid) continue;
        auto [at, added] = index.try_emplace(*pid, apps.size());
        if (added) {
            apps.emplace_back();
            apps.back().processIdentifier = *pid;
            onlyPanels[*pid] = true;
        }
        RunningApplication& app = apps[at->second];
        const auto& [instance, cls] = classOf(*c);
        if (!app.bundleIdentifier && !cls.empty()) {
            app.bundleIdentifier = cls;
            app.localizedName = cls;
        }
        if (!app.localizedName && !instance.empty()) app.localizedName = instance;
        if (!isDockOrDesktop(*c)) onlyPanels[*pid] = false;
    }
    for (RunningApplication& app : apps) {
        const int32_t pid = app.processIdentifier;
        app.activationPolicy = pid == options_.ownPid || onlyPanels[pid] ? ActivationPolicy::accessory
                                                                         : ActivationPolicy::regular;
    }
    applications_.value = std::move(apps);
    applications_.generation = generation_;
    return applications_.value;
}

std::optional<RunningApplication> X11Desktop::applicationFor(int32_t pid) const {
    for (const RunningApplication& app : applications()) {
        if (app.processIdentifier == pid) return app;
    }
    return std::nullopt;
}

const std::vector<XID>& X11Desktop::windowsOf(int32_t pid) const {
    if (windowsByPid_.generation != generation_) {
        std::unordered_map<int32_t, std::vector<XID>> byPid;
        for (XID id : stackingFrontToBack()) {
            Client* c = client(id);
            if (!c) continue;
            const auto owner = pidOf(*c);
            if (owner && !isDockOrDesktop(*c) && isOnCurrentDesktop(*c)) byPid[*owner].push_back(id);
        }
        windowsByPid_.value = std::move(byPid);
        windowsByPid_.generation = generation_;
    }
    static const std::vector<XID> none;
    auto it = windowsByPid_.value.find(pid);
    return it == windowsByPid_.value.end() ? none : it->second;
}

bool X11Desktop::hasWindowManager() {
    refresh();
    if (!wmPresent_.loaded) {
        const uint64_t unanswered = connection_->unansweredRequests();
        const Atom check = connection_->atoms().netSupportingWmCheck;
        const auto w = connection_->windowProperty(connection_->root(), check);
        // The check window names itself while its window manager runs; a stale one does not.
        const bool present = w && *w != None && connection_->windowProperty(*w, check) == w;
        // Unanswered: a window manager keeps the client list, so one kept a list of clients a moment ago.
        if (connection_->unansweredRequests() != unanswered) return wmPresent_.value || !clients_.empty();
        wmPresent_.value = present;
        // A window manager that is still starting may not have named itself yet: ask again next time.
        wmPresent_.loaded = wmPresent_.value;
        ++spacesReloads_;
    }
    return wmPresent_.value;
}

// ---- Screens

// A server that does not answer leaves the monitors known before.
bool X11Desktop::loadMonitors(ScreenCache& cache) const {
    Display* d = connection_->display();
    const int screen = DefaultScreen(d);
    const double rootW = DisplayWidth(d, screen), rootH = DisplayHeight(d, screen);
    const auto monitors = connection_->randrEventBase()
                              ? readMonitors(*connection_, true)
                              : std::optional<std::vector<X11Monitor>>(std::vector<X11Monitor>{});
    if (!monitors) {
        cache.monitors = screens_.monitors;
        if (cache.monitors.empty())
            cache.monitors.push_back({"screen", Rect(0, 0, rootW, rootH), true, {}, {}});
        return false;
    }
    for (const X11Monitor& m : *monitors) {
        Monitor mon;
        mon.name = m.name;
        mon.rect = m.rect;
        mon.primary = m.primary;
        mon.hasOutput = m.hasOutput;
        mon.edid = m.edid;
        cache.monitors.push_back(std::move(mon));
    }
    if (cache.monitors.empty()) cache.monitors.push_back({"screen", Rect(0, 0, rootW, rootH), true, {}, {}});
    std::stable_partition(cache.monitors.begin(), cache.monitors.end(),
                          [](const Monitor& m) { return m.primary; });
    for (Monitor& m : cache.monitors) m.uuid = x11::displayUUID(m.edid, m.name);
    warnAboutMonitorsOutsideDesktop(cache.monitors);
    return true;
}

// A monitor set beyond the desktop the window manager announces (a framebuffer not enlarged for it, or a
// window manager that counts only monitors with an output) is still offered, but the window manager keeps
// windows out of it: the user is told once why, and what to do.
void X11Desktop::warnAboutMonitorsOutsideDesktop(const std::vector<Monitor>& monitors) const {
    Display* d = connection_->display();
    const int screen = DefaultScreen(d);
    const Rect root(0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen));
    double width = root.width(), height = root.height();
    if (const auto geometry =
            connection_->longs(connection_->root(), connection_->atoms().netDesktopGeometry, XA_CARDINAL);
        geometry && geometry->size() >= 2) {
        width = static_cast<double>((*geometry)[0]);
        height = static_cast<double>((*geometry)[1]);
    }
    const Rect desktop(0, 0, width, height);
    // The screen size that holds every monitor: never smaller than the screen already is.
    double neededWidth = root.width(), neededHeight = root.height();
    for (const Monitor& m : monitors) {
        neededWidth = std::max(neededWidth, m.rect.maxX());
        neededHeight = std::max(neededHeight, m.rect.maxY());
    }
    const auto whole = [](double v) { return std::to_string(std::lround(v)); };
    for (const Monitor& m : monitors) {
        if (desktop.contains(m.rect)) continue;
        const std::string place = whole(m.rect.width()) + "x" + whole(m.rect.height()) + "+" +
                                  whole(m.rect.minX()) + "+" + whole(m.rect.minY());
        if (!outsideMonitorsWarned_.insert(m.name + " " + place).second) continue;
        std::string advice;
        if (!root.contains(m.rect)) {
            advice = "enlarge the screen to hold it (xrandr --fb " + whole(neededWidth) + "x" +
                     whole(neededHeight) +
                     ") or have the window manager read the screen again (restart or reconfigure it)";
        } else if (!m.hasOutput) {
            advice = "the screen holds it, but it has no output (xrandr --setmonitor " + m.name +
                     " ... none), and this window manager counts only the monitors that have one";
        } else {
            advice =
                "the screen holds it: have the window manager read the screen again (restart or "
                "reconfigure it)";
        }
        warn("x11.monitor_outside_desktop screen=" + m.name + " monitor=" + place +
             " desktop=" + whole(width) + "x" + whole(height) +
             ": the window manager does not see this monitor and keeps windows off it; " + advice);
    }
}

X11Desktop::ScreenCache X11Desktop::loadScreens() const {
    Display* d = connection_->display();
    const int screen = DefaultScreen(d);
    const double rootW = DisplayWidth(d, screen), rootH = DisplayHeight(d, screen);
    ScreenCache cache;
    cache.loaded = true;
    cache.monitorsLoaded = true;
    if (screens_.monitorsLoaded) {
        cache.monitors = screens_.monitors;
    } else {
        cache.monitorsLoaded = loadMonitors(cache);
    }
    cache.space.primary = cache.monitors.front().rect;

    std::vector<Strut> struts;
    for (const auto& [id, c] : clients_) {
        const auto& s = strutsOf(*c);
        struts.insert(struts.end(), s.begin(), s.end());
        if (c->strutWarned) continue;
        for (const Strut& strut : s) {
            const auto oversized =
                std::find_if(cache.monitors.begin(), cache.monitors.end(),
                             [&](const Monitor& m) { return isOversizedStrut(strut, m.rect, rootW, rootH); });
            if (oversized == cache.monitors.end()) continue;
            c->strutWarned = true;
            char window[32];
            std::snprintf(window, sizeof window, "0x%lx", c->id);
            warn(std::string("x11.strut_ignored reason=leaves_less_than_half window=") + window +
                 " bundleIdentifier=" + classOf(*c).second + " screen=" + oversized->name +
                 " thickness=" + std::to_string(std::lround(strut.thickness)));
            break;
        }
    }
    std::vector<Rect> rects;
    for (const Monitor& m : cache.monitors) rects.push_back(m.rect);
    const auto visible = visibleAreas(rects, struts, workArea(), rootW, rootH);
    uint32_t number = 1;  // display numbers start at 1: 0 names no display
    for (size_t i = 0; i < cache.monitors.size(); ++i) {
        const Monitor& m = cache.monitors[i];
        Screen s;
        s.screenNumber = number++;
        s.localizedName = m.name;
        s.frame = cache.space.rootToScreen(m.rect);
        s.visibleFrame = cache.space.rootToScreen(visible[i]);
        s.backingScaleFactor = 1;
        cache.screens.push_back(std::move(s));
    }
    return cache;
}

const X11Desktop::ScreenCache& X11Desktop::screenCache() const {
    if (!screens_.loaded) {
        const uint64_t unanswered = connection_->unansweredRequests();
        ScreenCache cache = loadScreens();
        // What the server left unanswered is read again next time; the screens known before stay meanwhile.
        if (connection_->unansweredRequests() != unanswered || !cache.monitorsLoaded) {
            if (screens_.screens.empty()) {
                screens_ = std::move(cache);
                screens_.loaded = false;
            }
            return screens_;
        }
        screens_ = std::move(cache);
        ++spacesReloads_;
    }
    return screens_;
}

std::vector<Screen> X11Desktop::screens() const {
    refresh();
    return screenCache().screens;
}

std::optional<Screen> X11Desktop::mainScreen() const {
    refresh();
    const ScreenCache& cache = screenCache();
    if (cache.screens.empty()) return std::nullopt;
    if (auto active = activeWindow()) {
        if (Client* c = client(*active)) {
            if (auto frame = frameOf(*c)) {
                size_t best = 0;
                double bestArea = 0;
                for (size_t i = 0; i < cache.monitors.size(); ++i) {
                    const double area = frame->intersection(cache.monitors[i].rect).area();
                    if (area > bestArea) {
                        best = i;
                        bestArea = area;
                    }
                }
                if (bestArea > 0) return cache.screens[best];
            }
        }
    }
    return cache.screens.front();
}

Point X11Desktop::mouseLocation() const {
    refresh();
    return screenCache().space.rootToScreen(input_->pointerLocation());
}

uint32_t X11Desktop::pressedMouseButtons() const {
    // X numbers buttons 1 left, 2 middle, 3 right, 4-7 scroll, 8 back, 9 forward.
    static constexpr std::pair<int, uint32_t> kBits[] = {{1, 0}, {3, 1}, {2, 2}, {8, 3}, {9, 4}};
    uint32_t out = 0;
    // Once the monitors follow the raw button events, those tell it without a round trip.
    if (const auto held = input_->heldButtons()) {
        for (auto [button, bit] : kBits) {
            if (*held & (1u << button)) out |= 1u << bit;
        }
        return out;
    }
    if (!connection_->mayAsk()) return out;
    xcb_connection_t* x = XGetXCBConnection(connection_->display());
    if (connection_->hasXInput2()) {
        // The client pointer stays what it was unless devices change; a query that fails asks again.
        if (!clientPointer_) {
            if (const auto pointer = connection_->roundTrip<xcb_input_xi_get_client_pointer_reply_t>(
                    xcb_input_xi_get_client_pointer(x, XCB_NONE));
                pointer && pointer->set) {
                clientPointer_ = pointer->deviceid;
            }
        }
        if (clientPointer_) {
            if (const auto reply = connection_->roundTrip<xcb_input_xi_query_pointer_reply_t>(
                    xcb_input_xi_query_pointer(x, static_cast<xcb_window_t>(connection_->root()),
                                               static_cast<xcb_input_device_id_t>(*clientPointer_)))) {
                const uint32_t* mask = xcb_input_xi_query_pointer_buttons(reply.get());
                const int words = xcb_input_xi_query_pointer_buttons_length(reply.get());
                for (auto [button, bit] : kBits) {
                    if (button / 32 < words && (mask[button / 32] & (1u << (button % 32)))) out |= 1u << bit;
                }
                return out;
            }
            clientPointer_.reset();
        }
    }
    if (!connection_->mayAsk()) return out;
    const auto reply = connection_->roundTrip<xcb_query_pointer_reply_t>(
        xcb_query_pointer(x, static_cast<xcb_window_t>(connection_->root())));
    if (!reply) return out;
    if (reply->mask & Button1Mask) out |= 1u << 0;
    if (reply->mask & Button3Mask) out |= 1u << 1;
    if (reply->mask & Button2Mask) out |= 1u << 2;
    return out;
}

std::optional<std::string> X11Desktop::displayUUID(uint32_t screenNumber) const {
    refresh();
    const ScreenCache& cache = screenCache();
    if (screenNumber == 0 || screenNumber > cache.monitors.size()) return std::nullopt;
    return cache.monitors[screenNumber - 1].uuid;
}

// ---- Spaces: EWMH desktops are global; each display shows a Space of its own on the current desktop,
// so that what is kept per Space (automatic tiling, workspaces) is kept per monitor.

bool X11Desktop::isAvailable() {
    return hasWindowManager() && currentDesktop().has_value();
}

std::optional<PropertyValue> X11Desktop::copyManagedDisplaySpaces() {
    if (!isAvailable()) return std::nullopt;
    const auto desktop = currentDesktop();
    PropertyValue::Array displays;
    const auto count = static_cast<uint32_t>(screenCache().screens.size());
    for (uint32_t n = 1; n <= count; ++n) {
        const std::string display = displayUUID(n).value_or("");
        // The managed number is the desktop's, shared by the displays; the uuid is the display's Space.
        PropertyValue::Dictionary current{
            {"uuid", perDisplaySpaceIdentifier(std::to_string(*desktop), display)},
            {"ManagedSpaceID", static_cast<int64_t>(*desktop)}};
        displays.push_back(PropertyValue::Dictionary{{"Display Identifier", display},
                                                     {"Current Space", std::move(current)}});
    }
    return PropertyValue(std::move(displays));
}

std::optional<uint64_t> X11Desktop::spacesChangeCount() {
    // What events set aside is loaded again here, so the count has seen every change already taken in.
    if (!isAvailable()) return std::nullopt;
    (void)screenCache();
    return spacesReloads_;
}

// ---- Workspace

std::vector<RunningApplication> X11Desktop::runningApplications() const {
    refresh();
    return applications();
}

std::optional<RunningApplication> X11Desktop::runningApplication(int32_t pid) const {
    refresh();
    return applicationFor(pid);
}

std::optional<RunningApplication> X11Desktop::frontmostApplication() const {
    refresh();
    if (activeChanged_) const_cast<X11Desktop*>(this)->readChangedActive();
    const auto active = activeWindow();
    Client* c = active ? client(*active) : nullptr;
    if (auto pid = c ? pidOf(*c) : std::nullopt) return applicationFor(*pid);
    // Between two windows (and on an empty desktop) no window is active; the application that was
    // frontmost stays so while it runs, as on the desktop this stands for.
    return reportedFrontPid_ ? applicationFor(*reportedFrontPid_) : std::nullopt;
}

std::optional<ApplicationIcon> X11Desktop::applicationIcon(int32_t pid, int preferredSize) const {
    refresh();
    std::vector<unsigned long> ids;
    std::vector<std::string> classNames;
    for (Client* c : clientsOf(pid)) {
        ids.push_back(c->id);
        const auto& [instance, cls] = classOf(*c);
        classNames.push_back(cls);
        classNames.push_back(instance);
    }
    if (ids.empty()) return std::nullopt;
    const IconTheme theme(options_.iconDataDirectories ? *options_.iconDataDirectories
                                                       : IconTheme::dataDirectories(ProcessEnvironment()));
    return lookUpApplicationIcon(*connection_, ids, classNames, preferredSize, theme);
}

bool X11Desktop::activate(int32_t pid) {
    refresh();
    readChangedActive();
    const Atoms& a = connection_->atoms();
    Client* chosen = nullptr;
    if (auto last = lastActiveByPid_.find(pid); last != lastActiveByPid_.end()) {
        Client* c = client(last->second);
        if (c && !hasState(*c, a.netWmStateHidden)) chosen = c;
    }
    // Else the frontmost usable window of the application, preferring the current desktop.
    for (int pass = 0; pass < 2 && !chosen; ++pass) {
        for (XID id : stackingFrontToBack()) {
            Client* c = client(id);
            if (!c || pidOf(*c) != pid || isDockOrDesktop(*c) || hasState(*c, a.netWmStateHidden)) continue;
            if (pass == 0 && !isOnCurrentDesktop(*c)) continue;
            chosen = c;
            break;
        }
    }
    if (!chosen) return false;
    activateWindow(*chosen, options_.writeTimeout);
    return true;
}

bool X11Desktop::openURL(const std::string& url) {
    return openHttpsURL(url);
}

void X11Desktop::beep() {
    XBell(connection_->display(), 0);
    XFlush(connection_->display());
}

// ---- Window list

// The root's viewable, managed-looking children, bottom first, with their outer boxes.
std::optional<std::vector<X11Desktop::TopLevel>> X11Desktop::topLevelWindows() const {
    if (!connection_->mayAsk()) return std::nullopt;
    xcb_connection_t* c = XGetXCBConnection(connection_->display());
    const auto tree = connection_->roundTrip<xcb_query_tree_reply_t>(
        xcb_query_tree(c, static_cast<xcb_window_t>(connection_->root())));
    if (!tree) return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    for (int i = 0; i < count; ++i) {
        attributes.push_back(xcb_get_window_attributes(c, children[i]));
        geometries.push_back(xcb_get_geometry(c, children[i]));
    }
    const uint64_t unanswered = connection_->unansweredRequests();
    std::vector<TopLevel> out;
    for (int i = 0; i < count; ++i) {
        const auto a = connection_->reply<xcb_get_window_attributes_reply_t>(attributes[i]);
        const auto g = connection_->reply<xcb_get_geometry_reply_t>(geometries[i]);
        if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE || a->override_redirect ||
            a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
            continue;
        out.push_back(
            {children[i], Rect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width)});
    }
    connection_->noteRequestsSentElsewhere();
    if (connection_->unansweredRequests() != unanswered) return std::nullopt;
    return out;
}

std::optional<std::vector<WindowListEntry>> X11Desktop::onScreenWindows(bool) {
    refresh();
    const Atoms& a = connection_->atoms();
    const CoordinateSpace space = screenCache().space;
    std::vector<WindowListEntry> out;
    if (!hasWindowManager()) {
        // Without a window manager the top-level windows themselves are the list, asked of the server
        // within the reply bound.
        const auto children = topLevelWindows();
        if (!children) return std::nullopt;
        std::vector<Window> ids;
        for (const TopLevel& w : *children) ids.push_back(w.id);
        const auto pids = connection_->resourcePids(ids);
        for (size_t i = children->size(); i-- > 0;) {
            const TopLevel& w = (*children)[i];
            WindowListEntry e;
            e.windowNumber = static_cast<int64_t>(w.id);
            if (pids[i]) e.ownerPID = *pids[i];
            if (e.ownerPID == options_.ownPid) continue;
            e.layer = 0;
            e.bounds = space.rootToGlobalTopLeft(w.box);
            e.name = connection_->title(w.id);
            out.push_back(std::move(e));
        }
        return out;
    }
    for (XID id : stackingFrontToBack()) {
        Client* c = client(id);
        if (!c) continue;
        const auto pid = pidOf(*c);
        if (pid == options_.ownPid || isDockOrDesktop(*c) || hasState(*c, a.netWmStateHidden) ||
            !isOnCurrentDesktop(*c) || !isViewable(*c)) {
            continue;
        }
        const auto frame = frameOf(*c);
        if (!frame) continue;
        WindowListEntry e;
        e.windowNumber = static_cast<int64_t>(tokenOf(*c));
        if (pid) e.ownerPID = *pid;
        e.layer = 0;
        e.bounds = space.rootToGlobalTopLeft(*frame);
        if (const auto& cls = classOf(*c).second; !cls.empty()) e.ownerName = cls;
        e.name = titleOf(*c);
        out.push_back(std::move(e));
    }
    return out;
}

// ---- Events

EventMonitors::Token X11Desktop::addGlobalMonitor(uint64_t mask, std::function<void(const Event&)> handler) {
    return input_->addGlobalMonitor(mask, std::move(handler));
}

EventMonitors::Token X11Desktop::addLocalMonitor(uint64_t mask,
                                                 std::function<std::optional<Event>(const Event&)> handler) {
    return input_->addLocalMonitor(mask, std::move(handler));
}

void X11Desktop::removeMonitor(Token token) {
    input_->removeMonitor(token);
}

uint64_t X11Desktop::currentModifierFlags() const {
    return input_->currentModifierFlags();
}

KeyGrabs& X11Desktop::keyGrabs() {
    return *keyGrabber_;
}

std::shared_ptr<EventTap> X11Desktop::createEventTap(uint64_t mask, const std::string& threadName,
                                                     EventTap::Callback callback) {
    if (!callback) return nullptr;
    MainQueue* queue = &queue_;
    return X11EventTap::start(options_.displayName, mask, threadName, std::move(callback),
                              [queue] { return queue->uptime(); });
}

// ---- Keyboard layout

std::optional<std::string> X11Desktop::character(uint16_t keyCode) const {
    refresh();  // handles a pending keymap change first
    const auto keycode = keyMap_->keycode(keyCode);
    if (!keycode) return std::nullopt;
    return printableText(keyMap_->keysym(*keycode, input_->keyboardGroup(), 0));
}

}  // namespace quenvale::platform::x11
