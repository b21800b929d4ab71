// The display's manager selection: taken at start, taken over with --replace, watched while running.
#include "Platform/X11/X11ManagerSelection.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/X11/X11Connection.hpp"

namespace quenvale::platform::x11 {

namespace {

// Every wait below is within the connection's reply bound: a server that stops answering at start must not
// hold the start for longer.

// The atoms' values, none when the server did not answer.
std::optional<std::vector<Atom>> internAtoms(X11Connection& connection,
                                             const std::vector<std::string>& names) {
    if (!connection.mayAsk()) return std::nullopt;
    xcb_connection_t* c = XGetXCBConnection(connection.display());
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const auto& name : names)
        cookies.push_back(xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()));
    std::vector<Atom> atoms;
    for (const auto& cookie : cookies) {
        const auto reply = connection.reply<xcb_intern_atom_reply_t>(cookie);
        atoms.push_back(reply ? reply->atom : None);
    }
    connection.noteRequestsSentElsewhere();
    if (std::count(atoms.begin(), atoms.end(), None) > 0) return std::nullopt;
    return atoms;
}

// The selection's owner, none when the server did not answer.
std::optional<Window> selectionOwner(X11Connection& connection, Atom selection) {
    if (!connection.mayAsk()) return std::nullopt;
    xcb_connection_t* c = XGetXCBConnection(connection.display());
    const auto reply = connection.roundTrip<xcb_get_selection_owner_reply_t>(
        xcb_get_selection_owner(c, static_cast<xcb_atom_t>(selection)));
    if (!reply) return std::nullopt;
    return static_cast<Window>(reply->owner);
}

// Unanswered counts as there.
bool windowExists(X11Connection& connection, Window window) {
    if (!connection.mayAsk()) return true;
    xcb_connection_t* c = XGetXCBConnection(connection.display());
    const uint64_t unanswered = connection.unansweredRequests();
    const bool there = connection.roundTrip<xcb_get_window_attributes_reply_t>(
                           xcb_get_window_attributes(c, static_cast<xcb_window_t>(window))) != nullptr;
    return there || connection.unansweredRequests() != unanswered;
}

// Reads events until `done` holds, the connection is lost or the seconds are up.
void readEventsUntil(X11Connection& connection, const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && !connection.isConnectionLost()) {
        const double left =
            std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        connection.waitForInput(left);
        connection.drain();
    }
    connection.setEventHandler(nullptr);
}

// A server time for the selection request: the time stamp of a change made to our own window. None when
// the server did not tell it within the reply bound.
std::optional<Time> serverTime(X11Connection& connection, Window window) {
    XChangeProperty(connection.display(), window, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    std::optional<Time> time;
    connection.setEventHandler([&](const XEvent& event) {
        if (event.type == PropertyNotify && event.xproperty.window == window) time = event.xproperty.time;
    });
    connection.flush();
    readEventsUntil(
        connection, [&] { return time.has_value(); }, X11Connection::defaultReplyTimeout);
    return time;
}

// Waits, bounded, until the window is destroyed; the selection's former owner ends so.
void waitUntilGone(X11Connection& connection, Window window, double seconds) {
    bool gone = !windowExists(connection, window);
    connection.setEventHandler([&](const XEvent& event) {
        if (event.type == DestroyNotify && event.xdestroywindow.window == window) gone = true;
    });
    readEventsUntil(
        connection, [&] { return gone; }, seconds);
}

// Asks the owner for its pid by converting the selection; whether it answered within the wait. An X client
// that merely took the selection never answers.
bool answersAsInstance(X11Connection& connection, Atom selection, Atom target, Window window, Time time,
                       double seconds) {
    Display* display = connection.display();
    XConvertSelection(display, selection, target, target, window, time);
    std::optional<bool> answered;
    connection.setEventHandler([&](const XEvent& event) {
        if (event.type != SelectionNotify || event.xselection.requestor != window ||
            event.xselection.selection != selection)
            return;
        answered = event.xselection.property != None &&
                   connection.cardinal(window, event.xselection.property).has_value();
    });
    connection.flush();
    readEventsUntil(
        connection, [&] { return answered.has_value(); }, seconds);
    return answered.value_or(false);
}

}  // namespace

std::string X11ManagerSelection::selectionName(int screen) {
    return "_QUENVALE_S" + std::to_string(screen);
}

X11ManagerSelection::Outcome X11ManagerSelection::acquire(const std::optional<std::string>& displayName,
                                                          bool replace, double replaceWaitSeconds,
                                                          double answerWaitSeconds) {
    Outcome outcome;
    auto connection = X11Connection::open(displayName);
    if (!connection) {
        outcome.error = "cannot open the X display";
        return outcome;
    }
    Display* display = connection->display();
    const int screen = DefaultScreen(display);
    const std::string noAnswer = "the X display does not answer";
    const auto atoms = internAtoms(*connection, {selectionName(screen), pidTarget, "MANAGER"});
    if (!atoms) {
        outcome.error = noAnswer;
        return outcome;
    }
    const Atom selection = (*atoms)[0], pidAtom = (*atoms)[1], manager = (*atoms)[2];
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = PropertyChangeMask;
    const Window window =
        XCreateWindow(display, RootWindow(display, screen), -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                      CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    const long pid = ::getpid();
    XChangeProperty(display, window, connection->atoms().netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    const auto time = serverTime(*connection, window);
    if (!time) {
        outcome.error = noAnswer;
        return outcome;
    }

    // Looked at and taken in one step: of two programs starting at once, one sees the other's.
    XGrabServer(display);
    const auto owner = selectionOwner(*connection, selection);
    if (!owner) {
        XUngrabServer(display);
        connection->flush();
        outcome.error = noAnswer;
        return outcome;
    }
    if (*owner != None && !replace) {
        outcome.heldElsewhere = true;
        // The server's word: any client may write a pid on its window.
        if (const auto ownerPid = connection->resourcePid(*owner)) outcome.ownerPid = *ownerPid;
        XUngrabServer(display);
        connection->sync();
        outcome.ownerIsInstance =
            answersAsInstance(*connection, selection, pidAtom, window, *time, answerWaitSeconds);
        return outcome;
    }
    if (*owner != None) XSelectInput(display, *owner, StructureNotifyMask);
    XSetSelectionOwner(display, selection, window, *time);
    XUngrabServer(display);
    connection->sync();
    const auto taken = selectionOwner(*connection, selection);
    if (taken != window) {
        outcome.error = taken ? "cannot take the selection " + selectionName(screen) : noAnswer;
        return outcome;
    }
    if (*owner != None) waitUntilGone(*connection, *owner, replaceWaitSeconds);

    // Announced as a manager announces itself to the clients that wait for one.
    XEvent announcement{};
    announcement.xclient.type = ClientMessage;
    announcement.xclient.window = RootWindow(display, screen);
    announcement.xclient.message_type = manager;
    announcement.xclient.format = 32;
    announcement.xclient.data.l[0] = static_cast<long>(*time);
    announcement.xclient.data.l[1] = static_cast<long>(selection);
    announcement.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display, RootWindow(display, screen), False, StructureNotifyMask, &announcement);
    connection->sync();
    outcome.selection.reset(new X11ManagerSelection(std::move(connection), selection, window, pidAtom));
    return outcome;
}

X11ManagerSelection::X11ManagerSelection(std::unique_ptr<X11Connection> connection, unsigned long atom,
                                         unsigned long window, unsigned long pidAtom)
    : connection_(std::move(connection)), atom_(atom), window_(window), pidAtom_(pidAtom) {}

X11ManagerSelection::~X11ManagerSelection() {
    stopWatching();
}

void X11ManagerSelection::stopWatching() {
    if (host_ && token_) host_->removeSource(token_);
    token_ = 0;
    host_ = nullptr;
    onLost_ = nullptr;
}

void X11ManagerSelection::watch(EventSourceHost& host, std::function<void()> onLost) {
    host_ = &host;
    onLost_ = std::move(onLost);
    connection_->setEventHandler([this](const XEvent& event) {
        if (event.type == SelectionRequest && event.xselectionrequest.selection == atom_) {
            answer(event);
            return;
        }
        if (event.type != SelectionClear || event.xselectionclear.selection != atom_ ||
            event.xselectionclear.window != window_)
            return;
        if (auto lost = std::exchange(onLost_, nullptr)) lost();
    });
    token_ = host.addReadSource(connection_->fd(), [this] { handleEvents(); });
    // What an earlier round trip already read waits in the connection's own queue.
    handleEvents();
}

void X11ManagerSelection::answer(const XEvent& event) {
    const XSelectionRequestEvent& request = event.xselectionrequest;
    Display* display = connection_->display();
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    // A requestor that names no property is an old one; the answer goes where it asked.
    const Atom property = request.property != None ? request.property : request.target;
    if (request.target == pidAtom_) {
        const long pid = ::getpid();
        XChangeProperty(display, request.requestor, property, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        reply.xselection.property = property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    connection_->flush();
}

void X11ManagerSelection::handleEvents() {
    connection_->drain();
    // A server that went away leaves the descriptor readable for good.
    if (connection_->isConnectionLost() && token_) {
        host_->removeSource(std::exchange(token_, 0));
    }
}

}  // namespace quenvale::platform::x11
