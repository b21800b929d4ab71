// Pure geometry of the X11 backend: size hints, dock struts, display identities and the conversion
// between root-window coordinates and the program's two coordinate spaces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Geometry.hpp"

namespace quenvale::platform::x11 {

// The parts of a client's normal hints that decide which client sizes a window manager accepts.
struct SizeHints {
    std::optional<Size> minSize{};
    std::optional<Size> maxSize{};
    std::optional<Size> baseSize{};
    std::optional<Size> increment{};
    std::optional<int> gravity{};  // the client's win_gravity, when it gives one
    friend bool operator==(const SizeHints&, const SizeHints&) = default;
};

// The client size a window manager settles on for a request: clamped to the minimum and maximum and
// put on the increment grid (rounding down from the base size). Window managers alternate positions
// when they get sizes off the grid, so requests are snapped first.
Size snapToSizeHints(Size requested, const SizeHints& hints);

// The frame size a window manager settles on for a requested frame size, the client's hints applying
// inside the decorations (frame extents and borders); none when the hints constrain nothing.
std::optional<Size> snappedFrameSize(Size requestedFrame, Size decorations, const SizeHints& hints);

// A reserved edge of the root window (a panel's strut). `start` and `end` bound the reserved range
// along that edge, inclusive, in root pixels.
struct Strut {
    enum class Edge { left, right, top, bottom };
    Edge edge = Edge::top;
    double thickness = 0;
    double start = 0;
    double end = 0;
};

// Reads _NET_WM_STRUT_PARTIAL (12 values) or, failing that, _NET_WM_STRUT (4 values, whole edges).
std::vector<Strut> strutsFromProperty(const std::vector<long>& values, double rootWidth, double rootHeight);

// Whether a strut would leave a monitor it covers less than half its width or height. No panel
// does that; such a strut is a client's mistake (or malice) and is ignored.
bool isOversizedStrut(const Strut& strut, const Rect& monitor, double rootWidth, double rootHeight);

// The window manager's work area of the current desktop (_NET_WORKAREA: x, y, width and height per
// desktop), in root coordinates; none when the property holds no usable rectangle for it.
std::optional<Rect> workAreaFromProperty(const std::vector<long>& values, std::optional<long> currentDesktop);

// The part of each monitor (root coordinates) that no strut reserves and the work area leaves, never
// empty and never outside the monitor. A strut oversized on any monitor is ignored on all. The work
// area counts on an edge only where it cuts deeper into the root than the struts on that edge explain
// (a panel that publishes no strut), and on a monitor only where that edge lies inside it and leaves it
// at least half its size: window managers that publish one rectangle for the whole root take a panel's
// strut off every monitor, which the struts themselves already place on the right one.
std::vector<Rect> visibleAreas(const std::vector<Rect>& monitors, const std::vector<Strut>& struts,
                               const std::optional<Rect>& workArea, double rootWidth, double rootHeight);

// A stable upper-case UUID text for a display: a name-based UUID of its EDID when it has one, else of
// its monitor name.
std::string displayUUID(const std::vector<uint8_t>& edid, const std::string& monitorName);

// Root coordinates are top-left based with the origin at the root's corner; accessibility positions
// and window-list bounds are top-left based from the primary screen's top-left corner; screen
// rectangles are bottom-left based, y up, from the primary screen's bottom-left corner.
struct CoordinateSpace {
    Rect primary;  // the primary monitor in root coordinates

    Rect rootToScreen(const Rect& root) const;
    Point rootToScreen(Point root) const;
    Rect rootToGlobalTopLeft(const Rect& root) const;
    Point globalTopLeftToRoot(Point topLeft) const;
};

}  // namespace quenvale::platform::x11
