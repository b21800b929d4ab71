// RandR monitors read with requests sent together and replies awaited within the bound.
#include "Platform/X11/X11Monitors.hpp"

#include <X11/Xlib-xcb.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include "Platform/X11/X11Connection.hpp"

namespace quenvale::platform::x11 {

// Reads the monitor list first, then sends the name and EDID requests for the listed monitors
// before awaiting any of those replies, so that they share about one round trip. Parallel vectors
// with one slot per monitor match the cookies to their monitors again. The count of unanswered
// requests, taken before the first request and compared after the last reply, separates a server
// that fell silent from one that answered with an error: the first discards the whole reading, the
// second leaves a name or an EDID empty.
std::optional<std::vector<X11Monitor>> readMonitors(X11Connection& connection, bool withEdid) {
    const auto present = connection.hasExtension(xcb_randr_id);
    if (!present) return std::nullopt;
    std::vector<X11Monitor> out;
    // A missing extension is a definite answer, an empty list; an extension that is present but
    // may not be asked now gives no answer.
    if (!*present || !connection.mayAsk()) return *present ? std::nullopt : std::optional(out);
    xcb_connection_t* c = XGetXCBConnection(connection.display());
    const uint64_t unanswered = connection.unansweredRequests();
    const auto monitors = connection.reply<xcb_randr_get_monitors_reply_t>(
        xcb_randr_get_monitors(c, static_cast<xcb_window_t>(connection.root()), 1));
    if (!monitors) {
        connection.noteRequestsSentElsewhere();
        // A server without monitors (RandR before 1.5) answers with an error.
        if (connection.unansweredRequests() != unanswered) return std::nullopt;
        return out;
    }
    std::vector<xcb_get_atom_name_cookie_t> names;
    std::vector<std::vector<xcb_randr_get_output_property_cookie_t>> edids;
    const xcb_atom_t edidAtom = static_cast<xcb_atom_t>(connection.atoms().edid);
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& m = *it.data;
        X11Monitor monitor;
        monitor.rect = Rect(m.x, m.y, m.width, m.height);
        monitor.primary = m.primary;
        monitor.hasOutput = m.nOutput > 0;
        out.push_back(std::move(monitor));
        names.push_back(xcb_get_atom_name(c, m.name));
        // Added even when no EDID is wanted, so that edids[i] exists for each monitor in the
        // second loop.
        auto& cookies = edids.emplace_back();
        if (!withEdid) continue;
        const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(&m);
        // The length counts four-byte units, so 256 reads at most 1024 bytes of the property.
        for (int o = 0; o < xcb_randr_monitor_info_outputs_length(&m); ++o)
            cookies.push_back(
                xcb_randr_get_output_property(c, outputs[o], edidAtom, XCB_ATOM_ANY, 0, 256, 0, 0));
    }
    for (size_t i = 0; i < out.size(); ++i) {
        if (const auto name = connection.reply<xcb_get_atom_name_reply_t>(names[i])) {
            out[i].name.assign(xcb_get_atom_name_name(name.get()),
                               static_cast<size_t>(xcb_get_atom_name_name_length(name.get())));
        }
        // The first output that has an EDID names the monitor's display.
        for (const auto& cookie : edids[i]) {
            const auto edid = connection.reply<xcb_randr_get_output_property_reply_t>(cookie);
            // Tested only after the reply is taken, so the cookies of further outputs are consumed
            // too.
            if (!edid || !out[i].edid.empty() || edid->format != 8) continue;
            const uint8_t* data = xcb_randr_get_output_property_data(edid.get());
            out[i].edid.assign(data, data + xcb_randr_get_output_property_data_length(edid.get()));
        }
    }
    connection.noteRequestsSentElsewhere();
    if (connection.unansweredRequests() != unanswered) return std::nullopt;
    return out;
}

}  // namespace quenvale::platform::x11
