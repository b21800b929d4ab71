// Connection to the X server.
#include "Platform/X11/X11Connection.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "Platform/X11/X11RequestBuffer.hpp"

namespace quenvale::platform::x11 {

namespace {

// Windows vanish at any moment, so errors such as BadWindow are normal and never fatal; the failed
// call's own status tells the caller. Xlib's handler is process-wide.
int ignoreError(Display*, XErrorEvent*) {
    return 0;
}

// Xlib's own handler prints a message of its own; the connection's owner reports the loss.
int silentIOError(Display*) {
    return 0;
}

template <typename T>
struct XFreeDeleter {
    void operator()(T* p) const {
        if (p) XFree(p);
    }
};

}  // namespace

std::unique_ptr<X11Connection> X11Connection::open(const std::optional<std::string>& displayName) {
    // Event taps use connections of their own on other threads.
    XInitThreads();
    Display* display = XOpenDisplay(displayName ? displayName->c_str() : nullptr);
    if (!display) return nullptr;
    XSetErrorHandler(ignoreError);
    XSetIOErrorHandler(silentIOError);
    std::unique_ptr<X11Connection> connection(new X11Connection(display));
    connection->requestBufferSize_ = requestBufferSize(display);
    // Without an exit handler Xlib ends the process when the server goes away, before any cleanup.
    XSetIOErrorExitHandler(display, &X11Connection::connectionLost, connection.get());
    return connection;
}

void X11Connection::connectionLost(Display* display, void* connection) {
    auto* self = static_cast<X11Connection*>(connection);
    if (self->lost_.exchange(true)) return;
    discardRequestsFromNowOn(display, self->requestBufferSize_);
    if (self->onLost_) self->onLost_();
}

X11Connection::X11Connection(Display* display) : display_(display), root_(DefaultRootWindow(display)) {
    static const char* names[] = {"_NET_SUPPORTED",
                                  "_NET_SUPPORTING_WM_CHECK",
                                  "_NET_CLIENT_LIST",
                                  "_NET_CLIENT_LIST_STACKING",
                                  "_NET_ACTIVE_WINDOW",
                                  "_NET_CURRENT_DESKTOP",
                                  "_NET_NUMBER_OF_DESKTOPS",
                                  "_NET_WORKAREA",
                                  "_NET_DESKTOP_GEOMETRY",
                                  "_NET_WM_NAME",
                                  "_NET_WM_PID",
                                  "_NET_WM_WINDOW_TYPE",
                                  "_NET_WM_WINDOW_TYPE_NORMAL",
                                  "_NET_WM_WINDOW_TYPE_DIALOG",
                                  "_NET_WM_WINDOW_TYPE_DOCK",
                                  "_NET_WM_WINDOW_TYPE_DESKTOP",
                                  "_NET_WM_WINDOW_TYPE_UTILITY",
                                  "_NET_WM_WINDOW_TYPE_TOOLBAR",
                                  "_NET_WM_WINDOW_TYPE_MENU",
                                  "_NET_WM_WINDOW_TYPE_SPLASH",
                                  "_NET_WM_STATE",
                                  "_NET_WM_STATE_HIDDEN",
                                  "_NET_WM_STATE_FULLSCREEN",
                                  "_NET_WM_STATE_MODAL",
                                  "_NET_WM_STATE_MAXIMIZED_VERT",
                                  "_NET_WM_STATE_MAXIMIZED_HORZ",
                                  "_NET_WM_DESKTOP",
                                  "_NET_FRAME_EXTENTS",
                                  "_NET_WM_STRUT",
                                  "_NET_WM_STRUT_PARTIAL",
                                  "_NET_MOVERESIZE_WINDOW",
                                  "_NET_CLOSE_WINDOW",
                                  "_NET_REQUEST_FRAME_EXTENTS",
                                  "UTF8_STRING",
                                  "WM_STATE",
                                  "WM_CHANGE_STATE",
                                  "WM_DELETE_WINDOW",
                                  "WM_PROTOCOLS",
                                  "EDID"};
    constexpr size_t count = sizeof(names) / sizeof(names[0]);
    static_assert(count * sizeof(Atom) == sizeof(Atoms));
    Atom interned[count];
    XInternAtoms(display_, const_cast<char**>(names), static_cast<int>(count), False, interned);
    std::memcpy(&atoms_, interned, sizeof atoms_);

    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(display_, &eventBase, &errorBase)) randrEventBase_ = eventBase;
    int major = 0, minor = 0;
    int opcode = 0;
    major = 2;
    minor = 2;
    hasXInput2_ = XQueryExtension(display_, "XInputExtension", &opcode, &eventBase, &errorBase) &&
                  XIQueryVersion(display_, &major, &minor) == Success;
    xInputOpcode_ = opcode;
    major = XkbMajorVersion;
    minor = XkbMinorVersion;
    if (XkbQueryExtension(display_, &opcode, &eventBase, &errorBase, &major, &minor))
        xkbEventBase_ = eventBase;
}

X11Connection::~X11Connection() {
    XCloseDisplay(display_);
}

int X11Connection::fd() const {
    return ConnectionNumber(display_);
}

std::string utf8Prefix(std::string text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t end = maxBytes;
    // Back over the continuation bytes (10xxxxxx) of the character the limit falls in, at most three.
    for (int i = 0; i < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++i) --end;
    text.resize(end);
    return text;
}

std::optional<Property> X11Connection::property(Window window, Atom name, Atom type, long length,
                                                long offset) const {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* raw = nullptr;
    const int status = XGetWindowProperty(display_, window, name, offset, length, False, type, &actualType,
                                          &format, &count, &after, &raw);
    std::unique_ptr<unsigned char, XFreeDeleter<unsigned char>> data(raw);
    if (status != Success || actualType == None) return std::nullopt;
    Property p;
    p.type = actualType;
    p.format = format;
    p.bytesAfter = after;
    if (!raw) return p;
    if (format == 8) {
        p.bytes.assign(raw, raw + count);
    } else if (format == 16) {
        const auto* shorts = reinterpret_cast<const short*>(raw);
        p.items.assign(shorts, shorts + count);
    } else if (format == 32) {
        // Xlib hands format-32 data over as an array of C longs, whatever their width.
        const auto* items = reinterpret_cast<const long*>(raw);
        p.items.assign(items, items + count);
    }
    return p;
}

std::optional<std::vector<long>> X11Connection::longs(Window window, Atom name, Atom type) const {
    return longsFrom(property(window, name, type));
}

std::optional<long> X11Connection::cardinal(Window window, Atom name) const {
    return cardinalFrom(property(window, name, XA_CARDINAL));
}

std::optional<Window> X11Connection::windowProperty(Window window, Atom name) const {
    return windowFrom(property(window, name, XA_WINDOW));
}

std::optional<std::string> X11Connection::title(Window window) const {
    auto netWmName = property(window, atoms_.netWmName, atoms_.utf8String, titleReadLength);
    if (netWmName && netWmName->format == 8) return titleFrom(netWmName, std::nullopt);
    return titleFrom(netWmName, property(window, XA_WM_NAME, AnyPropertyType, titleReadLength));
}

std::optional<std::pair<std::string, std::string>> X11Connection::windowClass(Window window) const {
    return classFrom(property(window, XA_WM_CLASS, XA_STRING));
}

SizeHints X11Connection::sizeHints(Window window) const {
    return sizeHintsFrom(property(window, XA_WM_NORMAL_HINTS, XA_WM_SIZE_HINTS));
}

std::optional<std::vector<long>> X11Connection::longsFrom(std::optional<Property> p) {
    if (!p || p->format != 32) return std::nullopt;
    return std::move(p->items);
}

std::optional<long> X11Connection::cardinalFrom(const std::optional<Property>& p) {
    if (!p || p->format != 32 || p->items.empty()) return std::nullopt;
    return p->items[0];
}

std::optional<Window> X11Connection::windowFrom(const std::optional<Property>& p) {
    if (!p || p->format != 32 || p->items.empty()) return std::nullopt;
    return static_cast<Window>(p->items[0]);
}

std::optional<std::string> X11Connection::titleFrom(const std::optional<Property>& netWmName,
                                                    const std::optional<Property>& wmName) const {
    if (netWmName && netWmName->format == 8)
        return utf8Prefix(std::string(netWmName->bytes.begin(), netWmName->bytes.end()), titleLimit);
    if (!wmName) return std::nullopt;
    // WM_NAME may be Latin-1 or compound text; convert to UTF-8, else keep the raw bytes.
    std::vector<unsigned char> raw;
    if (wmName->format == 8) {
        raw = wmName->bytes;
    } else {
        for (long item : wmName->items) raw.push_back(static_cast<unsigned char>(item));
    }
    const std::string bytes(raw.begin(), raw.end());
    raw.push_back(0);
    XTextProperty text{raw.data(), wmName->type, wmName->format, raw.size() - 1};
    char** list = nullptr;
    int n = 0;
    std::optional<std::string> out;
    if (wmName->format == 8 && Xutf8TextPropertyToTextList(display_, &text, &list, &n) >= Success && list &&
        n > 0) {
        out = std::string(list[0]);
    } else {
        out = bytes;
    }
    if (list) XFreeStringList(list);
    return utf8Prefix(std::move(*out), titleLimit);
}

std::optional<std::pair<std::string, std::string>> X11Connection::classFrom(
    const std::optional<Property>& p) {
    if (!p || p->type != XA_STRING || p->format != 8) return std::nullopt;
    // Instance and class, each ended by a NUL; a missing class is empty.
    std::string all(p->bytes.begin(), p->bytes.end());
    const size_t end = all.find('\0');
    if (end == std::string::npos) return std::pair{all, std::string()};
    const std::string rest = all.substr(end + 1);
    return std::pair{all.substr(0, end), rest.substr(0, rest.find('\0'))};
}

SizeHints X11Connection::sizeHintsFrom(const std::optional<Property>& p) {
    // The old 15-item form has no base size.
    constexpr size_t oldItems = 15, items = 18;
    SizeHints h;
    if (!p || p->type != XA_WM_SIZE_HINTS || p->format != 32 || p->items.size() < oldItems) return h;
    const std::vector<long>& v = p->items;
    long flags = v[0];
    if (v.size() < items) flags &= ~(PBaseSize | PWinGravity);
    auto size = [](long w, long hh) {
        return Size{static_cast<double>(static_cast<int>(w)), static_cast<double>(static_cast<int>(hh))};
    };
    if (flags & PMinSize) h.minSize = size(v[5], v[6]);
    if (flags & PMaxSize) h.maxSize = size(v[7], v[8]);
    if (flags & PBaseSize) h.baseSize = size(v[15], v[16]);
    if (flags & PResizeInc) h.increment = size(v[9], v[10]);
    if (flags & PWinGravity) h.gravity = static_cast<int>(v[17]);
    return h;
}

bool X11Connection::hasXRes() const {
    if (!hasXRes_) {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        hasXRes_ = XResQueryExtension(display_, &eventBase, &errorBase) &&
                   XResQueryVersion(display_, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
    }
    return *hasXRes_;
}

std::optional<int32_t> X11Connection::resourcePid(Window window) const {
    if (!hasXRes()) return std::nullopt;
    XResClientIdSpec query{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display_, 1, &query, &count, &values) != Success) return std::nullopt;
    std::optional<int32_t> pid;
    for (long i = 0; i < count; ++i) {
        const pid_t p = XResGetClientPid(&values[i]);
        if (p > 0) pid = static_cast<int32_t>(p);
    }
    XResClientIdsDestroy(count, values);
    return pid;
}

std::vector<std::optional<int32_t>> X11Connection::resourcePids(const std::vector<Window>& windows) const {
    std::vector<std::optional<int32_t>> out(windows.size());
    if (windows.empty() || !hasXRes()) return out;
    std::vector<XResClientIdSpec> specs;
    specs.reserve(windows.size());
    for (Window w : windows) specs.push_back({w, XRES_CLIENT_ID_PID_MASK});
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display_, static_cast<int>(specs.size()), specs.data(), &count, &values) !=
        Success)
        return out;
    // The server answers with the client that owns each id's range, named by that range's base.
    const XID idMask = xcb_get_setup(XGetXCBConnection(display_))->resource_id_mask;
    std::unordered_map<XID, int32_t> pidByBase;
    for (long i = 0; i < count; ++i) {
        if (const pid_t p = XResGetClientPid(&values[i]); p > 0)
            pidByBase[values[i].spec.client & ~idMask] = static_cast<int32_t>(p);
    }
    XResClientIdsDestroy(count, values);
    for (size_t i = 0; i < windows.size(); ++i) {
        if (auto it = pidByBase.find(windows[i] & ~idMask); it != pidByBase.end()) out[i] = it->second;
    }
    return out;
}

void X11Connection::sendRootMessage(Window window, Atom type, long l0, long l1, long l2, long l3, long l4) {
    queueRootMessage(window, type, l0, l1, l2, l3, l4);
    flush();
}

void X11Connection::queueRootMessage(Window window, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void X11Connection::flush() {
    // Xlib reads the socket after every flush: a flush with nothing to send costs that read for nothing.
    const unsigned long next = NextRequest(display_);
    if (next == flushedAt_) return;
    ++socketReads_;
    XFlush(display_);
    flushedAt_ = next;
}

void X11Connection::noteRequestsSentElsewhere() {
    XNoOp(display_);
    drainedAt_ = 0;
}

unsigned long X11Connection::nextRequest() const {
    return NextRequest(display_);
}

size_t X11Connection::drain() {
    return drainEvents(drainEventBudget);
}

size_t X11Connection::drainEvents(std::optional<size_t> maxEvents) {
    if (draining_) return 0;
    draining_ = true;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(drainTimeBudget));
    size_t handled = 0;
    stoppedEarly_ = false;
    // Without a budget, only what is queued already: a client that floods the socket keeps it readable.
    // The socket is read only once the queue is empty, and read again only when the handlers sent
    // requests since (the read flushes them): each read is a system call, and Xlib's read takes in all
    // that has come, so what arrives after it waits on the socket, where poll() sees it.
    std::optional<unsigned long> readAt;
    for (;;) {
        if (QLength(display_) == 0) {
            if (!maxEvents || (readAt && *readAt == NextRequest(display_))) break;
            readAt = NextRequest(display_);
            ++socketReads_;
            const int pending = XPending(display_);
            flushedAt_ = *readAt;
            if (pending == 0) break;
        }
        // The clock counts only for a long drain: a short one that the machine paused is no flood.
        if (maxEvents &&
            (handled >= *maxEvents || (handled >= drainEventsBeforeClock && Clock::now() >= deadline))) {
            stoppedEarly_ = true;
            break;
        }
        XEvent event;
        XNextEvent(display_, &event);
        if (handler_) handler_(event);
        ++handled;
    }
    // What is left must be drained before anything counts as seen.
    drainedAt_ = stoppedEarly_ ? 0 : NextRequest(display_);
    draining_ = false;
    if (handled > 0 && drained_) drained_();
    return handled;
}

bool X11Connection::hasEventsLeft() const {
    return stoppedEarly_ || QLength(display_) > 0;
}

bool X11Connection::mayHaveEventsPollCannotSee() const {
    return hasEventsLeft() || NextRequest(display_) != drainedAt_;
}

void X11Connection::drainArrived(bool lookAtSocket) {
    // A drain that stopped at its budget goes on in the main loop's next turn; until then reads answer
    // from memory, or a client that floods the server would make every read drain a budget's worth.
    if (draining_ || stoppedEarly_) return;
    // A round trip reads everything the server sent before its reply, events included, into buffers
    // that poll() does not see; any request since the last drain may have done so. Only this thread uses
    // the connection, so the queue's length is read without taking Xlib's lock.
    if (NextRequest(display_) != drainedAt_ || QLength(display_) > 0) {
        drain();
        return;
    }
    if (!lookAtSocket) return;
    pollfd p{fd(), POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) drain();
}

size_t X11Connection::sync() {
    XSync(display_, False);
    flushedAt_ = NextRequest(display_);
    // Everything the server sent before the sync's reply is queued now.
    return drainEvents(std::nullopt);
}

size_t X11Connection::catchUp() {
    // The server answered the last request sent: the events it produced before that answer are read
    // already, and what came since is on the socket. Only an unanswered request needs the round trip.
    if (LastKnownRequestProcessed(display_) + 1 != NextRequest(display_)) return sync();
    // Xlib reads the socket only for an empty queue.
    size_t handled = drainEvents(std::nullopt);
    ++socketReads_;
    XEventsQueued(display_, QueuedAfterReading);
    return handled + drainEvents(std::nullopt);
}

bool X11Connection::waitForInput(double seconds) {
    ++inputWaits_;
    flush();
    if (XEventsQueued(display_, QueuedAlready) > 0) return true;
    pollfd p{fd(), POLLIN, 0};
    const int ms = std::max(0, static_cast<int>(std::ceil(seconds * 1000)));
    return ::poll(&p, 1, ms) > 0;
}

}  // namespace quenvale::platform::x11
