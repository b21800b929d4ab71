// The first reads of newly seen client windows, asked of the server for all of them at once: every
// request of a round goes out before any reply is awaited, so a scan of any number of windows costs a
// few round trips (one per level of frames around the clients, plus two) instead of one per property
// per window. The replies are the same the one-by-one reads of X11Connection get, decoded the same way.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <utility>
#include <vector>

#include "Platform/X11/X11ClientPlacement.hpp"
#include "Platform/X11/X11Connection.hpp"

namespace quenvale::platform::x11 {

// A property to read of every window, with the type asked for (AnyPropertyType for any).
struct PropertyRequest {
    Atom name = None;
    Atom type = AnyPropertyType;
    long length = 1 << 20;  // at most this many 4-byte units
};

struct ScannedWindow {
    Window id = None;
    // The window's ancestor that is a child of the root (itself when it is one, or when the walk
    // failed) and the window it sits in (the root when unknown).
    Window frame = None;
    Window parent = None;
    // Boxes as XGetGeometry gives them, with the serial of the request that read them.
    std::optional<std::pair<WindowBox, unsigned long>> frameBox;
    std::optional<std::pair<WindowBox, unsigned long>> clientBox;
    // Where the parent's inside is within the frame; only read when the parent is not the frame.
    std::optional<std::pair<long, long>> parentOffset;
    // map_state as XGetWindowAttributes gives it, with the request's serial.
    std::optional<std::pair<int, unsigned long>> clientMapState;
    std::optional<std::pair<int, unsigned long>> frameMapState;
    // One per requested property, in the order asked; none where it is missing or the window is gone.
    std::vector<std::optional<Property>> properties;
};

// Which of `windows` exist: one request each, all sent before any reply is awaited (one round trip).
std::vector<bool> existingWindows(X11Connection& connection, const std::vector<Window>& windows);

// Reads `windows`' tree, places, map states and `properties` in a few round trips. The server's
// events that arrive meanwhile are left for the connection's next drain.
std::vector<ScannedWindow> scanClientWindows(X11Connection& connection, const std::vector<Window>& windows,
                                             const std::vector<PropertyRequest>& properties);

}  // namespace quenvale::platform::x11
