// Batched first reads over the connection's XCB side: cookies first, replies after.
#include "Platform/X11/X11ClientScan.hpp"

#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace quenvale::platform::x11 {

namespace {

// Reads the state of many windows in a few round trips by sending a whole batch of requests before
// waiting for its replies. scanClientWindows() works in three stages, each built on the replies of
// the one before: the windows' own data, the climb to the ancestor below the root, and that
// frame's box, map state and inner offset. Boxes and map states keep the sequence number of their
// request, which lets them be ordered against events. existingWindows() uses the same pattern with
// a single batch.
WindowBox scannedBox(const xcb_get_geometry_reply_t& g) {
    return WindowBox{g.x, g.y, g.width, g.height, g.border_width};
}

}  // namespace

std::vector<bool> existingWindows(X11Connection& connection, const std::vector<Window>& windows) {
    std::vector<bool> out(windows.size(), false);
    if (windows.empty()) return out;
    xcb_connection_t* c = XGetXCBConnection(connection.display());
    // Asked of windows only: a pixmap's id would answer a geometry request.
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(windows.size());
    // Every request goes out before the first reply is awaited, so the list costs about one round
    // trip instead of one per window.
    for (Window w : windows) cookies.push_back(xcb_get_window_attributes(c, static_cast<xcb_window_t>(w)));
    for (size_t i = 0; i < windows.size(); ++i) {
        // An id that names no window gets an error, which is dropped here.
        out[i] = connection.reply<xcb_get_window_attributes_reply_t>(cookies[i]) != nullptr;
    }
    // The requests above went directly to XCB rather than through Xlib calls, so the connection is
    // told once the replies are in.
    connection.noteRequestsSentElsewhere();
    return out;
}

std::vector<ScannedWindow> scanClientWindows(X11Connection& connection, const std::vector<Window>& windows,
                                             const std::vector<PropertyRequest>& properties) {
    // Results line up with `windows` by index, and a window whose reads fail still keeps its
    // entry.
    std::vector<ScannedWindow> out(windows.size());
    if (windows.empty()) return out;
    // Xlib hands its buffered requests (event selections made before the scan) to XCB first.
    xcb_connection_t* c = XGetXCBConnection(connection.display());
    const Window root = connection.root();

    // Round one: what needs nothing but the window itself.
    struct First {
        std::vector<xcb_get_property_cookie_t> properties;
        xcb_get_geometry_cookie_t geometry;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_query_tree_cookie_t tree;
    };
    std::vector<First> first(windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        const auto w = static_cast<xcb_window_t>(windows[i]);
        for (const PropertyRequest& r : properties) {
            // The first 0 leaves the property in place instead of deleting it, the second starts
            // at its beginning, and the length counts 32-bit units.
            first[i].properties.push_back(xcb_get_property(c, 0, w, static_cast<xcb_atom_t>(r.name),
                                                           static_cast<xcb_atom_t>(r.type), 0,
                                                           static_cast<uint32_t>(r.length)));
        }
        first[i].geometry = xcb_get_geometry(c, w);
        first[i].attributes = xcb_get_window_attributes(c, w);
        first[i].tree = xcb_query_tree(c, w);
    }
    // The walk up to the frame, one level per round for every window still climbing.
    struct Walk {
        Window current = None;
        int depth = 0;
        bool done = false;
        xcb_query_tree_cookie_t tree{};
    };
    std::vector<Walk> walks(windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        ScannedWindow& s = out[i];
        s.id = windows[i];
        // Starting values for a window whose tree query fails: a child of the root that is its own
        // frame.
        s.parent = root;
        s.frame = windows[i];
        for (auto& cookie : first[i].properties) {
            auto reply = connection.reply<xcb_get_property_reply_t>(cookie);
            // An entry is added even when the reply is null, so the results keep the order and
            // number of the requested properties.
            s.properties.push_back(X11Connection::propertyFrom(reply.get()));
        }
        if (auto g = connection.reply<xcb_get_geometry_reply_t>(first[i].geometry); g) {
            s.clientBox = std::pair{scannedBox(*g), static_cast<unsigned long>(first[i].geometry.sequence)};
        }
        if (auto a = connection.reply<xcb_get_window_attributes_reply_t>(first[i].attributes); a) {
            s.clientMapState = std::pair{static_cast<int>(a->map_state),
                                         static_cast<unsigned long>(first[i].attributes.sequence)};
        }
        walks[i].current = windows[i];
        walks[i].tree = first[i].tree;
    }
    // Each pass collects one reply per climbing window and only then sends the next queries. The
    // number of round trips therefore follows the deepest nesting, not the number of windows.
    for (bool climbing = true; climbing;) {
        climbing = false;
        for (size_t i = 0; i < windows.size(); ++i) {
            Walk& walk = walks[i];
            if (walk.done) continue;
            // The walk counts as finished unless the end of this loop body reopens it, so each
            // `continue` below ends it.
            walk.done = true;
            auto t = connection.reply<xcb_query_tree_reply_t>(walk.tree);
            // The window or an ancestor may have gone during the climb; the client is then treated
            // as unframed.
            if (!t) {
                out[i].frame = windows[i];
                continue;
            }
            // Only the first reply is about the client itself; later ones name the parents of its
            // ancestors.
            if (walk.depth == 0 && t->parent != XCB_NONE) out[i].parent = t->parent;
            // For a client inside F, itself a child of the root, the first reply names F and the
            // climb goes on. The second names the root, so F is the frame.
            if (t->parent == XCB_NONE || t->parent == t->root) {
                out[i].frame = walk.current;
                continue;
            }
            walk.current = t->parent;
            // The cap bounds the number of rounds. A window nested this deep falls back to being
            // its own frame.
            if (++walk.depth >= 16) {
                out[i].frame = windows[i];
                continue;
            }
            walk.done = false;
            climbing = true;
        }
        // Sent in a loop of its own, after all replies of this pass, so that the queries travel
        // together.
        for (Walk& walk : walks) {
            if (!walk.done) walk.tree = xcb_query_tree(c, static_cast<xcb_window_t>(walk.current));
        }
    }

    // Last round: the frame's place and map state, and where the parent sits in it.
    struct Last {
        std::optional<xcb_get_geometry_cookie_t> geometry;
        std::optional<xcb_get_window_attributes_cookie_t> attributes;
        std::optional<xcb_translate_coordinates_cookie_t> offset;
    };
    std::vector<Last> last(windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        const ScannedWindow& s = out[i];
        // An unframed client needs no further requests, because its first reads already describe
        // its frame.
        if (s.frame == s.id) continue;
        const auto frame = static_cast<xcb_window_t>(s.frame);
        last[i].geometry = xcb_get_geometry(c, frame);
        last[i].attributes = xcb_get_window_attributes(c, frame);
        // When the parent is the frame itself, no offset is requested. Otherwise translating the
        // parent's 0,0 gives its inside corner relative to the frame's inside.
        if (s.parent != s.frame)
            last[i].offset = xcb_translate_coordinates(c, static_cast<xcb_window_t>(s.parent), frame, 0, 0);
    }
    for (size_t i = 0; i < windows.size(); ++i) {
        ScannedWindow& s = out[i];
        if (s.frame == s.id) {
            // Unframed: the client is its own frame.
            s.frameBox = s.clientBox;
            s.frameMapState = s.clientMapState;
            // The reads now stand as the frame's, so the client parts are emptied.
            // X11ClientPlacement likewise ignores client parts when unframed.
            s.clientBox.reset();
            s.clientMapState.reset();
            continue;
        }
        // Both cookies are present here, because the loop above filled them under the same test
        // and neither id has changed since.
        if (auto g = connection.reply<xcb_get_geometry_reply_t>(*last[i].geometry); g) {
            s.frameBox = std::pair{scannedBox(*g), static_cast<unsigned long>(last[i].geometry->sequence)};
        }
        if (auto a = connection.reply<xcb_get_window_attributes_reply_t>(*last[i].attributes); a) {
            s.frameMapState = std::pair{static_cast<int>(a->map_state),
                                        static_cast<unsigned long>(last[i].attributes->sequence)};
        }
        if (last[i].offset) {
            auto t = connection.reply<xcb_translate_coordinates_reply_t>(*last[i].offset);
            // Coordinates on another screen have no meaning in this frame, so the offset is then
            // left as it was.
            if (t && t->same_screen) s.parentOffset = std::pair<long, long>{t->dst_x, t->dst_y};
        }
    }
    connection.noteRequestsSentElsewhere();
    return out;
}

}  // namespace quenvale::platform::x11
