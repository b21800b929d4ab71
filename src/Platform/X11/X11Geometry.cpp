// Size hints, struts, display identities and coordinate conversion for the X11 backend.
#include "Platform/X11/X11Geometry.hpp"

#include <uuid/uuid.h>

#include <algorithm>
#include <cmath>

#include "Platform/Uuid.hpp"

namespace quenvale::platform::x11 {

namespace {

// Clamps one axis to its limits, then rounds it down to a whole number of increments above the
// origin. With base 4 and increment 10, a request of 500 gives 4 + floor(496 / 10) * 10 = 494.
double snapAxis(double requested, std::optional<double> minimum, std::optional<double> maximum,
                std::optional<double> base, std::optional<double> increment) {
    // A missing base falls back to the minimum and the other way round, as window managers read them.
    const double low = std::max(1.0, minimum.value_or(base.value_or(1)));
    const double origin = base.value_or(minimum.value_or(0));
    double v = std::max(requested, low);
    // A maximum below the lower limit contradicts it and is ignored, so the lower limit wins.
    if (maximum && *maximum >= low) v = std::min(v, *maximum);
    if (increment && *increment > 1) {
        v = origin + std::floor((v - origin) / *increment) * *increment;
        // Rounding down can land below the limit: with base 4, minimum 20 and increment 10, a
        // request of 15 is raised to 20, floored to 14 and stepped back up to 24.
        if (v < low) v += *increment;
    }
    return std::round(v);
}

}  // namespace

// Width and height are snapped independently; a hint that is absent as a whole is absent for both
// axes.
Size snapToSizeHints(Size requested, const SizeHints& hints) {
    auto part = [](const std::optional<Size>& s, bool width) -> std::optional<double> {
        if (!s) return std::nullopt;
        return width ? s->width : s->height;
    };
    return {snapAxis(requested.width, part(hints.minSize, true), part(hints.maxSize, true),
                     part(hints.baseSize, true), part(hints.increment, true)),
            snapAxis(requested.height, part(hints.minSize, false), part(hints.maxSize, false),
                     part(hints.baseSize, false), part(hints.increment, false))};
}

// Hints apply to the client, so the decorations come off before snapping and go back on after. A
// 505x330 frame with 2x24 decorations and only an increment of 10x20 has a 503x306 client, which
// snaps to 500x300 and gives a 502x324 frame. A base size alone restricts nothing and yields no
// result.
std::optional<Size> snappedFrameSize(Size requestedFrame, Size decorations, const SizeHints& hints) {
    if (!hints.minSize && !hints.maxSize && !hints.increment) return std::nullopt;
    const Size client = snapToSizeHints({std::round(requestedFrame.width) - decorations.width,
                                         std::round(requestedFrame.height) - decorations.height},
                                        hints);
    return Size{client.width + decorations.width, client.height + decorations.height};
}

// Twelve values are four thicknesses followed by a start and end for each edge; four to eleven are
// read as thicknesses that span the whole root edge. Fewer than four give no struts.
std::vector<Strut> strutsFromProperty(const std::vector<long>& v, double rootWidth, double rootHeight) {
    std::vector<Strut> out;
    auto add = [&](Strut::Edge edge, long thickness, double start, double end) {
        // Start and end are both inclusive, so equal values still describe a band one pixel long.
        if (thickness > 0 && end >= start) out.push_back({edge, static_cast<double>(thickness), start, end});
    };
    if (v.size() >= 12) {
        add(Strut::Edge::left, v[0], static_cast<double>(v[4]), static_cast<double>(v[5]));
        add(Strut::Edge::right, v[1], static_cast<double>(v[6]), static_cast<double>(v[7]));
        add(Strut::Edge::top, v[2], static_cast<double>(v[8]), static_cast<double>(v[9]));
        add(Strut::Edge::bottom, v[3], static_cast<double>(v[10]), static_cast<double>(v[11]));
    } else if (v.size() >= 4) {
        add(Strut::Edge::left, v[0], 0, rootHeight - 1);
        add(Strut::Edge::right, v[1], 0, rootHeight - 1);
        add(Strut::Edge::top, v[2], 0, rootWidth - 1);
        add(Strut::Edge::bottom, v[3], 0, rootWidth - 1);
    }
    return out;
}

namespace {

// Where a strut moves the monitor's edge on its side, when its band covers the monitor.
std::optional<double> strutCut(const Strut& s, const Rect& monitor, double rootWidth, double rootHeight) {
    // The band is measured from the root's edge, not the monitor's. On a 3840 wide root a right
    // strut of 2000 starts at 1840, so it also cuts a left-hand monitor that ends at 1920.
    Rect band;
    switch (s.edge) {
        case Strut::Edge::left:
            band = Rect(0, s.start, s.thickness, s.end - s.start + 1);
            break;
        case Strut::Edge::right:
            band = Rect(rootWidth - s.thickness, s.start, s.thickness, s.end - s.start + 1);
            break;
        case Strut::Edge::top:
            band = Rect(s.start, 0, s.end - s.start + 1, s.thickness);
            break;
        case Strut::Edge::bottom:
            band = Rect(s.start, rootHeight - s.thickness, s.end - s.start + 1, s.thickness);
            break;
    }
    if (!band.intersects(monitor)) return std::nullopt;
    switch (s.edge) {
        case Strut::Edge::left:
            return band.maxX();
        case Strut::Edge::right:
            return band.minX();
        case Strut::Edge::top:
            return band.maxY();
        case Strut::Edge::bottom:
            return band.minY();
    }
    return std::nullopt;
}

// The monitor's edges, moved inwards only, and only while at least half of each direction remains.
struct Edges {
    // Held by reference: the monitor must outlive this object.
    const Rect& monitor;
    double x0, y0, x1, y1;

    explicit Edges(const Rect& m) : monitor(m), x0(m.minX()), y0(m.minY()), x1(m.maxX()), y1(m.maxY()) {}

    static bool leavesHalf(double kept, double whole) { return kept >= whole / 2; }
    // Judged against the untouched monitor, not the edges cut so far, so the answer does not
    // depend on the order of cuts. Keeping exactly half still fits. cut() does not ask this
    // itself; callers must.
    bool fits(Strut::Edge edge, double at) const {
        switch (edge) {
            case Strut::Edge::left:
                return leavesHalf(monitor.maxX() - at, monitor.width());
            case Strut::Edge::right:
                return leavesHalf(at - monitor.minX(), monitor.width());
            case Strut::Edge::top:
                return leavesHalf(monitor.maxY() - at, monitor.height());
            case Strut::Edge::bottom:
                return leavesHalf(at - monitor.minY(), monitor.height());
        }
        return false;
    }
    // The deepest cut on each edge wins, whatever order they come in.
    void cut(Strut::Edge edge, double at) {
        switch (edge) {
            case Strut::Edge::left:
                x0 = std::max(x0, at);
                break;
            case Strut::Edge::right:
                x1 = std::min(x1, at);
                break;
            case Strut::Edge::top:
                y0 = std::max(y0, at);
                break;
            case Strut::Edge::bottom:
                y1 = std::min(y1, at);
                break;
        }
    }
    Rect rect() const {
        // Cuts from both sides may still meet: the whole monitor then rather than nothing.
        if (x1 - x0 < 1 || y1 - y0 < 1) return monitor;
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }
};

}  // namespace

// A top strut of 600 on a 1080 high monitor at the root's top leaves 480, less than 540, and is
// oversized. A strut that misses the monitor is not.
bool isOversizedStrut(const Strut& strut, const Rect& monitor, double rootWidth, double rootHeight) {
    const auto at = strutCut(strut, monitor, rootWidth, rootHeight);
    return at && !Edges(monitor).fits(strut.edge, *at);
}

std::optional<Rect> workAreaFromProperty(const std::vector<long>& values,
                                         std::optional<long> currentDesktop) {
    if (values.size() < 4) return std::nullopt;
    // A window manager that lists fewer rectangles than desktops means its first for all of them.
    size_t at = 0;
    // The desktop's whole group of four must be present: desktop 1 needs eight values. An unknown,
    // negative or too high desktop uses the first group.
    if (currentDesktop && *currentDesktop >= 0 &&
        (static_cast<size_t>(*currentDesktop) + 1) * 4 <= values.size()) {
        at = static_cast<size_t>(*currentDesktop) * 4;
    }
    // Each value is a CARDINAL: Xlib may hand large ones over sign-extended.
    auto cardinal = [&](size_t i) { return static_cast<double>(static_cast<uint32_t>(values[at + i])); };
    const double w = cardinal(2), h = cardinal(3);
    // An empty rectangle counts as no work area, so it cannot cut anything.
    if (w < 1 || h < 1) return std::nullopt;
    return Rect(cardinal(0), cardinal(1), w, h);
}

std::vector<Rect> visibleAreas(const std::vector<Rect>& monitors, const std::vector<Strut>& struts,
                               const std::optional<Rect>& workArea, double rootWidth, double rootHeight) {
    // How deep the struts reach into the root on each edge, as a window manager adds them up.
    double reserved[4] = {0, 0, 0, 0};
    std::vector<const Strut*> kept;
    for (const Strut& s : struts) {
        // Oversized struts count here too, although they are not kept. This lets the work area
        // check below recognise space that only such a strut explains.
        auto& deepest = reserved[static_cast<size_t>(s.edge)];
        deepest = std::max(deepest, s.thickness);
        const bool oversized = std::any_of(monitors.begin(), monitors.end(), [&](const Rect& m) {
            return isOversizedStrut(s, m, rootWidth, rootHeight);
        });
        // One monitor on which the strut is oversized is enough to drop it for all of them.
        if (!oversized) kept.push_back(&s);
    }
    std::vector<Rect> out;
    out.reserve(monitors.size());
    for (const Rect& monitor : monitors) {
        Edges edges(monitor);
        for (const Strut* s : kept) {
            if (const auto at = strutCut(*s, monitor, rootWidth, rootHeight)) edges.cut(s->edge, *at);
        }
        if (workArea) {
            const Rect& w = *workArea;
            const std::pair<Strut::Edge, double> cuts[] = {
                {Strut::Edge::left, w.minX()},
                {Strut::Edge::right, w.maxX()},
                {Strut::Edge::top, w.minY()},
                {Strut::Edge::bottom, w.maxY()},
            };
            // Indexed by the edge's numeric value, like reserved, so the order here must match
            // that of Strut::Edge.
            const double depth[4] = {w.minX(), rootWidth - w.maxX(), w.minY(), rootHeight - w.maxY()};
            for (const auto& [edge, at] : cuts) {
                const auto i = static_cast<size_t>(edge);
                // Only space beyond the struts is news. If a dropped top strut of 600 made the
                // work area start at 600, the depths are equal and the monitor stays whole; a work
                // area starting at 30 with no top strut goes on to the checks below.
                if (depth[i] <= reserved[i]) continue;
                const bool horizontal = edge == Strut::Edge::left || edge == Strut::Edge::right;
                // The work area is one rectangle for the whole root, so an edge of it matters only
                // to monitors it runs strictly through.
                const bool inside = horizontal ? at > monitor.minX() && at < monitor.maxX()
                                               : at > monitor.minY() && at < monitor.maxY();
                if (inside && edges.fits(edge, at)) edges.cut(edge, at);
            }
        }
        out.push_back(edges.rect());
    }
    return out;
}

// The UUID is a SHA-1 hash of the input within its namespace, so the same EDID, or the same name
// when there is no EDID, gives the same string on every run. Changing a namespace changes every
// identity derived from it.
std::string displayUUID(const std::vector<uint8_t>& edid, const std::string& monitorName) {
    // Fixed namespaces keep the two sources apart: an EDID never yields a monitor name's UUID.
    static const uuid_t kEdidNamespace = {0x6b, 0x2f, 0x1e, 0x51, 0x0c, 0x7a, 0x4e, 0x3d,
                                          0x9a, 0x41, 0x53, 0x0f, 0x2c, 0x88, 0x17, 0xe4};
    static const uuid_t kNameNamespace = {0x3c, 0x90, 0x5d, 0x72, 0x88, 0x1b, 0x4f, 0x06,
                                          0xb2, 0x6e, 0x11, 0xa4, 0x7d, 0x39, 0xc5, 0x0b};
    uuid_t out;
    if (!edid.empty()) {
        uuid_generate_sha1(out, kEdidNamespace, reinterpret_cast<const char*>(edid.data()), edid.size());
    } else {
        uuid_generate_sha1(out, kNameNamespace, monitorName.data(), monitorName.size());
    }
    Uuid u;
    std::copy(std::begin(out), std::end(out), u.bytes.begin());
    return u.uuidString();
}

// Moves the origin to the primary monitor's bottom left corner with y pointing up, so the
// rectangle's lower edge becomes its y. With a 1080 high primary at 0,0, a rectangle at y 100 and
// 200 high lands at 1080 - 300 = 780.
Rect CoordinateSpace::rootToScreen(const Rect& r) const {
    return Rect(r.minX() - primary.minX(), primary.maxY() - r.maxY(), r.width(), r.height());
}

Point CoordinateSpace::rootToScreen(Point p) const {
    return {p.x - primary.minX(), primary.maxY() - p.y};
}

// Shifts the origin to the primary's top left corner and keeps y pointing down.
Rect CoordinateSpace::rootToGlobalTopLeft(const Rect& r) const {
    return Rect(r.minX() - primary.minX(), r.minY() - primary.minY(), r.width(), r.height());
}

// Undoes the shift of rootToGlobalTopLeft(): with the primary at x 1920, a point at 80 goes back
// to 2000.
Point CoordinateSpace::globalTopLeftToRoot(Point p) const {
    return {p.x + primary.minX(), p.y + primary.minY()};
}

}  // namespace quenvale::platform::x11
