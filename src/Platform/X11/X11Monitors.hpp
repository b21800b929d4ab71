// The RandR monitors as the server lists them, asked through XCB within the connection's reply bound, so
// that a server that stops answering holds neither the main thread nor the event tap's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Geometry.hpp"

namespace quenvale::platform::x11 {

class X11Connection;

struct X11Monitor {
    std::string name;
    Rect rect;  // root coordinates
    bool primary = false;
    bool hasOutput = true;      // false for one made with none (xrandr --setmonitor NAME ... none)
    std::vector<uint8_t> edid;  // read only when asked for
};

// The active monitors in the server's order; empty without RandR 1.5; none when the server did not answer.
std::optional<std::vector<X11Monitor>> readMonitors(X11Connection& connection, bool withEdid);

}  // namespace quenvale::platform::x11
