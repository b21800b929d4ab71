// A connection that watches the root window's children for the tests.
#include "X11/Support/RootWatcher.hpp"

#include <X11/Xlib.h>

#include <stdexcept>

namespace quenvale::testing::x11 {

// Collects what the root window reports about its children and counts it on demand. Events queue
// on the connection until read() sorts them into messages by type name and frame positions by
// client; clear() and both counters call it first. watch() must come before the moves to be
// counted, since read() drops those of frames it does not know.
RootWatcher::RootWatcher(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    if (!d_) throw std::runtime_error("cannot open " + display);
    XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
    XSync(d_, False);
}

RootWatcher::~RootWatcher() {
    XCloseDisplay(d_);
}

void RootWatcher::watch(unsigned long client) {
    Window w = client, root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    // Climbs until the parent is the root; a client without a frame is recorded as its own.
    while (XQueryTree(d_, w, &root, &parent, &children, &n)) {
        if (children) XFree(children);
        if (parent == root) break;
        w = parent;
    }
    clientByFrame_[w] = client;
}

void RootWatcher::read() {
    XSync(d_, False);
    while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type == ClientMessage) {
            if (char* name = XGetAtomName(d_, e.xclient.message_type)) {
                ++messages_[name];
                XFree(name);
            }
        } else if (e.type == ConfigureNotify) {
            // Positions go into a set, so one reported twice counts once.
            if (auto it = clientByFrame_.find(e.xconfigure.window); it != clientByFrame_.end())
                places_[it->second].insert({e.xconfigure.x, e.xconfigure.y});
        }
    }
}

void RootWatcher::clear() {
    read();
    messages_.clear();
    places_.clear();
}

size_t RootWatcher::messages(const std::string& type) {
    read();
    return messages_[type];
}

size_t RootWatcher::places(unsigned long client) {
    read();
    return places_[client].size();
}

}  // namespace quenvale::testing::x11
