// The platform layer's own connection to the X server: atoms, property reads, error trapping and
// the event pump that the main loop drains. All calls on the main thread.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/X11/X11Geometry.hpp"

struct xcb_get_property_reply_t;
struct xcb_extension_t;

namespace quenvale::platform::x11 {

// The atoms the backend uses, interned in one round trip.
struct Atoms {
    Atom netSupported, netSupportingWmCheck, netClientList, netClientListStacking, netActiveWindow,
        netCurrentDesktop, netNumberOfDesktops, netWorkarea, netDesktopGeometry, netWmName, netWmPid,
        netWmWindowType, netWmWindowTypeNormal, netWmWindowTypeDialog, netWmWindowTypeDock,
        netWmWindowTypeDesktop, netWmWindowTypeUtility, netWmWindowTypeToolbar, netWmWindowTypeMenu,
        netWmWindowTypeSplash, netWmState, netWmStateHidden, netWmStateFullscreen, netWmStateModal,
        netWmStateMaximizedVert, netWmStateMaximizedHorz, netWmDesktop, netFrameExtents, netWmStrut,
        netWmStrutPartial, netMoveresizeWindow, netCloseWindow, netRequestFrameExtents, utf8String, wmState,
        wmChangeState, wmDeleteWindow, wmProtocols, edid, netWmIcon;
};

// An X property as read: its type, format (8, 16 or 32) and items. Format-32 items arrive as C longs.
struct Property {
    Atom type = 0;
    int format = 0;
    std::vector<unsigned char> bytes;  // format 8
    std::vector<long> items;           // formats 16 and 32
    unsigned long bytesAfter = 0;      // left unread past the items
    friend bool operator==(const Property&, const Property&) = default;
};

// `text` cut to at most `maxBytes`, before the UTF-8 character that would not fit whole.
std::string utf8Prefix(std::string text, size_t maxBytes);

// A reply of XCB's, freed with the C library's free().
struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

class X11Connection {
  public:
    // Titles are kept, logged and sent at most this long (bytes of UTF-8): a client may publish
    // megabytes. Reads ask the server for no more than the cut needs (in 4-byte units).
    static constexpr size_t titleLimit = 4096;
    static constexpr long titleReadLength = (titleLimit + 4) / 4;
    // What one drain handles at most before the main loop runs again: a client that changes its
    // properties faster than they are read must not hold the loop.
    static constexpr size_t drainEventBudget = 512;
    static constexpr double drainTimeBudget = 0.005;
    static constexpr size_t drainEventsBeforeClock = 64;

    // None when the display cannot be opened (no server, no DISPLAY).
    static std::unique_ptr<X11Connection> open(const std::optional<std::string>& displayName);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    Display* display() const { return display_; }
    Window root() const { return root_; }
    const Atoms& atoms() const { return atoms_; }
    int fd() const;
    std::optional<int> randrEventBase() const { return randrEventBase_; }
    // Asked of the server on first use, within the reply bound: false while the server has not answered,
    // and asked again next time.
    bool hasXRes();
    // Whether the server has the extension, asked through XCB within the reply bound; none while the server
    // has not answered. XCB's own request functions for the extension never wait after a yes.
    std::optional<bool> hasExtension(xcb_extension_t& extension);
    bool hasXInput2() const { return hasXInput2_; }
    int xInputOpcode() const { return xInputOpcode_; }
    std::optional<int> xkbEventBase() const { return xkbEventBase_; }

    // ---- Requests that wait for a reply. A server that answers does so within a millisecond or two; one
    // that is stopped, or swamped by another client, would hold the waiting thread for as long as it
    // pleases. Each wait is bounded: a reply that does not come in time marks the server as not answering,
    // and until that reply comes, further requests that wait for one fail at once without being sent.
    static constexpr double defaultReplyTimeout = 0.5;
    void setReplyTimeout(double seconds) { replyTimeout_ = seconds; }
    // Whether the server answers, as far as known: false while a reply it owes is overdue. Looks, without
    // waiting, whether that reply has come since.
    bool isAnswering();
    // The same, asked as a request is about to be sent: a request not sent is counted as unanswered.
    bool mayAsk();
    // The reply to a request sent through this connection's XCB side, waited for within the bound; none
    // when the request failed, the connection is lost, or the server did not answer. For one of several
    // requests sent before their replies are awaited: noteRequestsSentElsewhere() follows the last.
    template <typename Reply, typename Cookie>
    XcbReply<Reply> reply(Cookie cookie) {
        return XcbReply<Reply>(static_cast<Reply*>(awaitReply(cookie.sequence)));
    }
    // A request on its own: its reply, after which Xlib knows of it.
    template <typename Reply, typename Cookie>
    XcbReply<Reply> roundTrip(Cookie cookie) {
        auto out = reply<Reply>(cookie);
        noteRequestsSentElsewhere();
        return out;
    }
    // The serial Xlib counts for the XCB request of `sequence`, as events carry it.
    unsigned long serialOf(unsigned int sequence) const;
    // Requests that got no reply because the server did not answer, so far: a read during which the count
    // changed answered from nothing, and is to be made again once the server answers.
    uint64_t unansweredRequests() const { return unanswered_; }
    // One request that waits for a reply, within the bound: whether the server answers now. For a call of
    // Xlib's own that waits for a reply without a bound, made only when this says yes.
    bool confirmAnswering();

    // Reads at most `length` 4-byte units of the property, from the unit at `offset`.
    std::optional<Property> property(Window window, Atom name, Atom type = AnyPropertyType,
                                     long length = 1 << 20, long offset = 0);
    std::optional<std::vector<long>> longs(Window window, Atom name, Atom type = AnyPropertyType);
    std::optional<long> cardinal(Window window, Atom name);
    std::optional<Window> windowProperty(Window window, Atom name);
    // _NET_WM_NAME in UTF-8, else WM_NAME converted from its encoding; cut to titleLimit.
    std::optional<std::string> title(Window window);
    // WM_CLASS: instance and class.
    std::optional<std::pair<std::string, std::string>> windowClass(Window window);
    // WM_NORMAL_HINTS.
    SizeHints sizeHints(Window window);

    // What the reads above make of a property, for properties read elsewhere (several windows' at once).
    static std::optional<Property> propertyFrom(const xcb_get_property_reply_t* reply);
    static std::optional<std::vector<long>> longsFrom(std::optional<Property> property);
    static std::optional<long> cardinalFrom(const std::optional<Property>& property);
    static std::optional<Window> windowFrom(const std::optional<Property>& property);
    // `netWmName` read as UTF8_STRING, `wmName` as any type; cut to titleLimit.
    std::optional<std::string> titleFrom(const std::optional<Property>& netWmName,
                                         const std::optional<Property>& wmName) const;
    // WM_CLASS read as STRING.
    static std::optional<std::pair<std::string, std::string>> classFrom(
        const std::optional<Property>& wmClass);
    // WM_NORMAL_HINTS read as WM_SIZE_HINTS.
    static SizeHints sizeHintsFrom(const std::optional<Property>& hints);

    // The pid of the client that created the window, from the X-Resource extension, within the reply bound.
    std::optional<int32_t> resourcePid(Window window);
    // The same for several windows in one round trip, in their order. An unanswered request leaves all
    // unknown and counts in unansweredRequests().
    std::vector<std::optional<int32_t>> resourcePids(const std::vector<Window>& windows);

    // Sends a client message to the root window, as pagers and taskbars do.
    void sendRootMessage(Window window, Atom type, long l0, long l1 = 0, long l2 = 0, long l3 = 0,
                         long l4 = 0);
    // The same, left in the output buffer until the next flush: for several messages sent at once.
    void queueRootMessage(Window window, Atom type, long l0, long l1 = 0, long l2 = 0, long l3 = 0,
                          long l4 = 0);
    // Sends what the output buffer holds; nothing when no request was made since the last flush.
    void flush();
    // The serial the next request will carry. An event made by the server after it handled that request
    // carries this serial or a later one.
    unsigned long nextRequest() const;

    // Runs `handler` for every queued event; buffered events are read without blocking.
    void setEventHandler(std::function<void(const XEvent&)> handler) { handler_ = std::move(handler); }
    // Runs after a drain that handled events, once they all are: for what is read once however many of
    // them asked for it.
    void setDrainedHandler(std::function<void()> handler) { drained_ = std::move(handler); }
    // The number of events handled: what has arrived, up to the drain budgets.
    size_t drain();
    // Whether the last drain stopped at its budget, or events wait in Xlib's queue (where poll() does
    // not see them): another drain must follow without waiting for the socket.
    bool hasEventsLeft() const;
    // The same, or requests were sent since the last drain (a round trip may have read events into
    // buffers): only then does a drain find more than poll() on the socket would show.
    bool mayHaveEventsPollCannotSee() const;
    // Handles the events that have already arrived, without waiting and without a round trip: those a
    // reply brought in with it since the last drain, and, with `lookAtSocket`, those waiting on the
    // socket (one poll when nothing came). Nothing after a drain stopped at its budget, until the next
    // drain().
    void drainArrived(bool lookAtSocket);
    // Runs once, on the thread whose call found the connection closed (the server went away); from then
    // on every call on the connection fails at once instead of ending the process.
    void setConnectionLostHandler(std::function<void()> handler) { onLost_ = std::move(handler); }
    bool isConnectionLost() const { return lost_; }
    // Requests were sent and replies read on the connection's XCB side. Xlib learns their serials only
    // when it next sends a request itself, and the replies may have brought events in: afterwards
    // nextRequest() is current and the next drainArrived() takes those events in.
    void noteRequestsSentElsewhere();
    // A round trip, after which every event the server produced so far has been handled; their number.
    // Within the reply bound: a server that does not answer leaves what has arrived handled.
    size_t sync();
    // The same, without the round trip when the server has answered the last request sent (a read did):
    // then what has arrived is handled. Events of other clients that are still on their way may follow.
    size_t catchUp();
    // The round trip alone: events are left queued for the next drain, and the errors of the requests sent
    // before it have reached Xlib's error handler. Whether the server answered within the bound.
    bool awaitServer();
    // Waits up to `seconds` for input from the server (or returns at once when some is buffered).
    bool waitForInput(double seconds);
    // How many times the connection has waited for input so far: each a wake-up of the waiting thread.
    size_t inputWaits() const { return inputWaits_; }
    // How many times the connection has read the socket (or tried to) so far: each a system call.
    size_t socketReads() const { return socketReads_; }

  private:
    explicit X11Connection(Display* display);
    static void connectionLost(Display* display, void* connection);
    void* awaitReply(unsigned int sequence);

    Display* display_;
    Window root_;
    Atoms atoms_{};
    std::optional<int> randrEventBase_;
    mutable std::optional<bool> hasXRes_;
    bool hasXInput2_ = false;
    int xInputOpcode_ = 0;
    std::optional<int> xkbEventBase_;
    // Handles queued events; with `maxEvents`, at most that many and within the time budget.
    size_t drainEvents(std::optional<size_t> maxEvents);

    bool draining_ = false;
    size_t inputWaits_ = 0;
    size_t socketReads_ = 0;
    unsigned long flushedAt_ = 0;  // the next request's serial when the output buffer was last emptied
    bool stoppedEarly_ = false;
    unsigned long drainedAt_ = 0;  // the next request's serial when the last drain ended
    std::function<void(const XEvent&)> handler_;
    std::function<void()> drained_;
    std::function<void()> onLost_;
    std::atomic<bool> lost_{false};
    long requestBufferSize_ = 0;  // Xlib's output buffer, reopened once the server has gone
    double replyTimeout_ = defaultReplyTimeout;
    std::optional<unsigned int> overdue_;  // the XCB sequence of the reply the server owes
    uint64_t unanswered_ = 0;
    // The last request of ours the server answered through the XCB side, and the no-op that told Xlib of
    // the requests sent there (a request that asks for no answer).
    unsigned long answeredElsewhere_ = 0;
    unsigned long noOpAt_ = 0;
};

}  // namespace quenvale::platform::x11
