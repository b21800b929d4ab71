// Connection to the X server.
#include "Platform/X11/X11Connection.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/socket.h>
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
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
                                  "EDID",
                                  "_NET_WM_ICON"};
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
    // Xlib's close waits for the server to take in what is left. One that does not answer is left without
    // it: the connection is cut, and the server frees what it held once it sees the connection gone.
    if (!lost_ && !confirmAnswering()) {
        onLost_ = nullptr;
        ::shutdown(fd(), SHUT_RDWR);
    }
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
                                                long offset) {
    if (!mayAsk()) return std::nullopt;
    xcb_connection_t* c = XGetXCBConnection(display_);
    const auto reply = roundTrip<xcb_get_property_reply_t>(xcb_get_property(
        c, 0, static_cast<xcb_window_t>(window), static_cast<xcb_atom_t>(name), static_cast<xcb_atom_t>(type),
        static_cast<uint32_t>(offset), static_cast<uint32_t>(length)));
    return propertyFrom(reply.get());
}

// The same conversion Xlib makes: format-32 items arrive sign-extended into C longs, format-16 ones as
// shorts.
std::optional<Property> X11Connection::propertyFrom(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->type == XCB_NONE) return std::nullopt;
    Property p;
    p.type = reply->type;
    p.format = reply->format;
    p.bytesAfter = reply->bytes_after;
    const auto* data = static_cast<const unsigned char*>(xcb_get_property_value(reply));
    const int bytes = xcb_get_property_value_length(reply);
    if (p.format == 8) {
        p.bytes.assign(data, data + bytes);
    } else if (p.format == 16) {
        const auto* shorts = reinterpret_cast<const int16_t*>(data);
        p.items.assign(shorts, shorts + bytes / 2);
    } else if (p.format == 32) {
        const auto* items = reinterpret_cast<const int32_t*>(data);
        p.items.assign(items, items + bytes / 4);
    }
    return p;
}

std::optional<std::vector<long>> X11Connection::longs(Window window, Atom name, Atom type) {
    return longsFrom(property(window, name, type));
}

std::optional<long> X11Connection::cardinal(Window window, Atom name) {
    return cardinalFrom(property(window, name, XA_CARDINAL));
}

std::optional<Window> X11Connection::windowProperty(Window window, Atom name) {
    return windowFrom(property(window, name, XA_WINDOW));
}

std::optional<std::string> X11Connection::title(Window window) {
    auto netWmName = property(window, atoms_.netWmName, atoms_.utf8String, titleReadLength);
    if (netWmName && netWmName->format == 8) return titleFrom(netWmName, std::nullopt);
    return titleFrom(netWmName, property(window, XA_WM_NAME, AnyPropertyType, titleReadLength));
}

std::optional<std::pair<std::string, std::string>> X11Connection::windowClass(Window window) {
    return classFrom(property(window, XA_WM_CLASS, XA_STRING));
}

SizeHints X11Connection::sizeHints(Window window) {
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

std::optional<bool> X11Connection::hasExtension(xcb_extension_t& extension) {
    xcb_connection_t* c = XGetXCBConnection(display_);
    // XCB asks once and keeps the answer; its look-up waits without a bound for a reply still to come, so it
    // is made only once a later request has been answered, which the server does after the earlier one.
    xcb_prefetch_extension_data(c, &extension);
    if (!confirmAnswering()) return std::nullopt;
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, &extension);
    return data && data->present;
}

bool X11Connection::hasXRes() {
    if (hasXRes_) return *hasXRes_;
    const auto present = hasExtension(xcb_res_id);
    if (!present) return false;
    if (!*present) {
        hasXRes_ = false;
        return false;
    }
    const uint64_t unanswered = unanswered_;
    xcb_connection_t* c = XGetXCBConnection(display_);
    // Client ids came with version 1.2.
    const auto version = roundTrip<xcb_res_query_version_reply_t>(xcb_res_query_version(c, 1, 2));
    if (!version) {
        if (unanswered_ == unanswered) hasXRes_ = false;
        return false;
    }
    hasXRes_ = version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2);
    return *hasXRes_;
}

std::optional<int32_t> X11Connection::resourcePid(Window window) {
    return resourcePids({window}).front();
}

std::vector<std::optional<int32_t>> X11Connection::resourcePids(const std::vector<Window>& windows) {
    std::vector<std::optional<int32_t>> out(windows.size());
    if (windows.empty() || !hasXRes() || !mayAsk()) return out;
    xcb_connection_t* c = XGetXCBConnection(display_);
    // The server answers with the client that owns each id's range, named by that range's base.
    const XID idMask = xcb_get_setup(c)->resource_id_mask;
    std::unordered_map<XID, int32_t> pidByBase;
    // Many windows at once stay within the protocol's request length (8 bytes each).
    constexpr size_t kBatch = 4096;
    for (size_t from = 0; from < windows.size(); from += kBatch) {
        std::vector<xcb_res_client_id_spec_t> specs;
        for (size_t i = from; i < std::min(windows.size(), from + kBatch); ++i)
            specs.push_back({static_cast<uint32_t>(windows[i]), XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID});
        const auto reply = roundTrip<xcb_res_query_client_ids_reply_t>(
            xcb_res_query_client_ids(c, static_cast<uint32_t>(specs.size()), specs.data()));
        if (!reply) return out;
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem;
             xcb_res_client_id_value_next(&it)) {
            if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) || it.data->length < 4)
                continue;
            const uint32_t pid = *xcb_res_client_id_value_value(it.data);
            if (pid > 0) pidByBase[it.data->spec.client & ~idMask] = static_cast<int32_t>(pid);
        }
    }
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
    noOpAt_ = NextRequest(display_) - 1;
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
    awaitServer();
    return drainEvents(std::nullopt);
}

bool X11Connection::awaitServer() {
    // Xlib hands the requests it holds to XCB before XCB sends one of its own: the reply comes after theirs.
    bool answered = false;
    if (mayAsk()) {
        xcb_connection_t* c = XGetXCBConnection(display_);
        answered = roundTrip<xcb_get_input_focus_reply_t>(xcb_get_input_focus(c)) != nullptr;
    }
    // Everything the server sent before the reply is read; Xlib takes it into its queue, and hands the
    // errors among it to the error handler.
    XEventsQueued(display_, QueuedAfterReading);
    return answered;
}

size_t X11Connection::catchUp() {
    // The server answered the last request sent: the events it produced before that answer are read
    // already, and what came since is on the socket. Only an unanswered request needs the round trip. A
    // request answered on the XCB side, and the no-op that told Xlib of it, count as answered.
    const unsigned long answered =
        std::max(static_cast<unsigned long>(LastKnownRequestProcessed(display_)), answeredElsewhere_);
    const unsigned long next = NextRequest(display_);
    if (answered + 1 != next && !(noOpAt_ == answered + 1 && noOpAt_ + 1 == next)) return sync();
    // Xlib reads the socket only for an empty queue.
    size_t handled = drainEvents(std::nullopt);
    ++socketReads_;
    XEventsQueued(display_, QueuedAfterReading);
    return handled + drainEvents(std::nullopt);
}

bool X11Connection::isAnswering() {
    if (!overdue_) return true;
    xcb_connection_t* c = XGetXCBConnection(display_);
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // The look reads what has come: events among it wait where poll() does not see them.
    drainedAt_ = 0;
    if (!xcb_poll_for_reply(c, *overdue_, &reply, &error)) return false;
    std::free(reply);
    std::free(error);
    answeredElsewhere_ = std::max(answeredElsewhere_, serialOf(*overdue_));
    overdue_.reset();
    return true;
}

bool X11Connection::mayAsk() {
    if (isAnswering()) return true;
    ++unanswered_;
    return false;
}

bool X11Connection::confirmAnswering() {
    if (!mayAsk()) return false;
    xcb_connection_t* c = XGetXCBConnection(display_);
    return roundTrip<xcb_get_input_focus_reply_t>(xcb_get_input_focus(c)) != nullptr;
}

void* X11Connection::awaitReply(unsigned int sequence) {
    xcb_connection_t* c = XGetXCBConnection(display_);
    if (!isAnswering()) {
        xcb_discard_reply(c, sequence);
        ++unanswered_;
        return nullptr;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(replyTimeout_));
    xcb_flush(c);
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(c, sequence, &reply, &error)) {
            std::free(error);
            if (reply) answeredElsewhere_ = std::max(answeredElsewhere_, serialOf(sequence));
            return reply;
        }
        // The loss reaches the owner through Xlib's next call.
        if (xcb_connection_has_error(c)) return nullptr;
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (left <= 0) {
            overdue_ = sequence;
            ++unanswered_;
            return nullptr;
        }
        pollfd p{fd(), POLLIN, 0};
        ::poll(&p, 1, std::max(1, static_cast<int>(std::ceil(left * 1000))));
    }
}

unsigned long X11Connection::serialOf(unsigned int sequence) const {
    // Xlib counts in 64 bits what the protocol counts in 32: the nearest count with those low bits.
    const unsigned long next = NextRequest(display_);
    constexpr unsigned long kWrap = 1ul << 32;
    unsigned long serial = (next & ~(kWrap - 1)) | sequence;
    if (serial + kWrap / 2 < next) serial += kWrap;
    if (serial > next + kWrap / 2 && serial >= kWrap) serial -= kWrap;
    return serial;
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
