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

// The part of a monitor (root coordinates) that no strut reserves.
Rect visibleArea(const Rect& monitor, const std::vector<Strut>& struts, double rootWidth, double rootHeight);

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
