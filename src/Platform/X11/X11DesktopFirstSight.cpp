// The first reads of newly listed clients, batched: the same state the cached reads fill one by one.
#include <X11/Xatom.h>

#include "Platform/X11/X11ClientScan.hpp"
#include "Platform/X11/X11Connection.hpp"
#include "Platform/X11/X11Desktop.hpp"

namespace quenvale::platform::x11 {

namespace {

// The values index each window's scanned properties, so an entry added or moved here needs the
// same change in the request list of readNewClients(); otherwise one property would be parsed as
// another.
enum FirstSightProperty : size_t {
    firstSightPid,
    firstSightClass,
    firstSightTypes,
    firstSightStates,
    firstSightDesktop,
    firstSightNetName,
    firstSightName,
    firstSightExtents,
    firstSightHints,
    firstSightStrutPartial,
    firstSightStrut,
    firstSightTransient,
};

}  // namespace

// Asks for the window scan and then the missing process ids for all clients together, and only
// then fills each client from the answers. Every pointer must be non-null, and whatever a client
// had loaded before is overwritten.
void X11Desktop::readNewClients(const std::vector<Client*>& clients) {
    if (clients.empty()) return;
    const Atoms& a = connection_->atoms();
    // In the order of FirstSightProperty, each with the type its one-by-one read asks for.
    const std::vector<PropertyRequest> requests{
        {a.netWmPid, XA_CARDINAL},
        {XA_WM_CLASS, XA_STRING},
        {a.netWmWindowType, XA_ATOM},
        {a.netWmState, XA_ATOM},
        {a.netWmDesktop, XA_CARDINAL},
        {a.netWmName, a.utf8String, X11Connection::titleReadLength},
        {XA_WM_NAME, AnyPropertyType, X11Connection::titleReadLength},
        {a.netFrameExtents, XA_CARDINAL},
        {XA_WM_NORMAL_HINTS, XA_WM_SIZE_HINTS},
        {a.netWmStrutPartial, XA_CARDINAL},
        {a.netWmStrut, XA_CARDINAL},
        {XA_WM_TRANSIENT_FOR, XA_WINDOW},
    };
    // Results are matched by position from here on: ids[i], scanned[i] and netWmPids[i] all belong
    // to clients[i].
    std::vector<Window> ids;
    ids.reserve(clients.size());
    for (const Client* c : clients) ids.push_back(c->id);
    const auto scanned = scanClientWindows(*connection_, ids, requests);
    // Without _NET_WM_PID the X-Resource extension names the process: asked for all such windows at once.
    std::vector<std::optional<long>> netWmPids;
    std::vector<Window> unnamed;
    for (size_t i = 0; i < clients.size(); ++i) {
        netWmPids.push_back(X11Connection::cardinalFrom(scanned[i].properties[firstSightPid]));
        // A pid of zero or less counts as missing. The loop below repeats this test to decide when
        // to take the next entry of resourcePids, so the two conditions must stay equal or later
        // windows would get another window's process.
        if (!netWmPids.back() || *netWmPids.back() <= 0) unnamed.push_back(ids[i]);
    }
    const auto resourcePids = connection_->resourcePids(unnamed);
    // Moves on only for windows listed in unnamed: if clients[1] and clients[3] lack a usable pid,
    // they take entries 0 and 1.
    size_t nextUnnamed = 0;

    for (size_t i = 0; i < clients.size(); ++i) {
        Client& c = *clients[i];
        const ScannedWindow& s = scanned[i];
        const auto& p = s.properties;
        c.frame = s.frame;
        c.parent = s.parent;
        // A client whose frame is its own window is unframed; the placement branches below depend
        // on this.
        c.placement = X11ClientPlacement(c.frame != c.id);
        // Marks the field loaded even when the value is empty, so an absent property counts as
        // known.
        auto fill = [](auto& lazy, auto value) {
            lazy.value = std::move(value);
            lazy.loaded = true;
        };
        const auto& netWmPid = netWmPids[i];
        fill(c.pid, netWmPid && *netWmPid > 0 ? std::optional<int32_t>(static_cast<int32_t>(*netWmPid))
                                              : resourcePids[nextUnnamed++]);
        fill(c.wmClass,
             X11Connection::classFrom(p[firstSightClass]).value_or(std::pair<std::string, std::string>{}));
        fill(c.types, atomsFrom(X11Connection::longsFrom(p[firstSightTypes])));
        fill(c.states, atomsFrom(X11Connection::longsFrom(p[firstSightStates])));
        fill(c.desktop, X11Connection::cardinalFrom(p[firstSightDesktop]));
        fill(c.title, connection_->titleFrom(p[firstSightNetName], p[firstSightName]));
        fill(c.extents, extentsFrom(X11Connection::longsFrom(p[firstSightExtents])));
        fill(c.hints, X11Connection::sizeHintsFrom(p[firstSightHints]));
        auto partial = X11Connection::longsFrom(p[firstSightStrutPartial]);
        // The partial strut wins only with all 12 values; a missing or shorter one falls back to
        // the plain strut.
        fill(c.struts,
             strutsFrom(partial && partial->size() >= 12 ? partial
                                                         : X11Connection::longsFrom(p[firstSightStrut])));
        fill(c.transient, X11Connection::windowFrom(p[firstSightTransient]).value_or(None) != None);

        // The place and visibility, as loadPlacement() and isViewable() read them.
        X11ClientPlacement& placement = c.placement;
        if (s.frameBox) placement.setFrame(s.frameBox->first, s.frameBox->second);
        if (placement.isFramed()) {
            if (s.clientBox) placement.setClient(s.clientBox->first, s.clientBox->second);
            // A client directly inside its frame needs no measured offset; with a window in
            // between, the scanned one is used if there is one.
            if (c.parent == c.frame) {
                placement.setParentOffset(0, 0);
            } else if (s.parentOffset) {
                placement.setParentOffset(s.parentOffset->first, s.parentOffset->second);
            }
        }
        if (!placement.isFramed()) {
            // IsUnviewable counts as mapped here: the window itself is mapped, but an ancestor is
            // not.
            if (s.frameMapState)
                placement.setFrameMapped(s.frameMapState->first != IsUnmapped, s.frameMapState->second);
        } else if (s.clientMapState && s.clientMapState->first == IsViewable) {
            // Viewable: mapped, and so is every ancestor, the frame included.
            placement.setClientMapped(true, s.clientMapState->second);
            placement.setFrameMapped(true, s.clientMapState->second);
        } else if (s.clientMapState) {
            // A client that is not viewable does not tell whether its frame is mapped, so the
            // frame's own state is needed.
            placement.setClientMapped(s.clientMapState->first != IsUnmapped, s.clientMapState->second);
            if (s.frameMapState)
                placement.setFrameMapped(s.frameMapState->first != IsUnmapped, s.frameMapState->second);
        }
    }
}

}  // namespace quenvale::platform::x11
