// The compositing-manager selection, watched with XFixes.
#include "Platform/X11/X11CompositorWatch.hpp"

#include <X11/Xlib-xcb.h>
#include <X11/extensions/Xfixes.h>
#include <xcb/xcb.h>

#include <string>

#include "Platform/X11/X11Connection.hpp"

namespace quenvale::platform::x11 {

X11CompositorWatch::X11CompositorWatch(X11Connection& connection) : connection_(connection) {
    Display* d = connection_.display();
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    selection_ = XInternAtom(d, name.c_str(), False);
    int eventBase = 0, errorBase = 0;
    if (XFixesQueryExtension(d, &eventBase, &errorBase)) {
        int major = 0, minor = 0;
        XFixesQueryVersion(d, &major, &minor);
        eventBase_ = eventBase;
        XFixesSelectSelectionInput(d, connection_.root(), selection_,
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    }
    // Read after selecting, so that no change falls between the two.
    compositing_ = readOwner();
}

// Within the reply bound: a server that does not answer leaves what was known.
bool X11CompositorWatch::readOwner() const {
    if (!connection_.mayAsk()) return compositing_;
    xcb_connection_t* c = XGetXCBConnection(connection_.display());
    const auto reply = connection_.roundTrip<xcb_get_selection_owner_reply_t>(
        xcb_get_selection_owner(c, static_cast<xcb_atom_t>(selection_)));
    return reply ? reply->owner != XCB_NONE : compositing_;
}

bool X11CompositorWatch::isCompositing() const {
    return eventBase_ ? compositing_ : readOwner();
}

bool X11CompositorWatch::handleEvent(const XEvent& event) {
    if (!eventBase_ || event.type != *eventBase_ + XFixesSelectionNotify) return false;
    const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
    if (notify.selection != selection_) return true;
    // A new owner may replace the old one in one step; the server's answer is what counts.
    const bool now = notify.subtype == XFixesSetSelectionOwnerNotify ? notify.owner != None : readOwner();
    if (now == compositing_) return true;
    compositing_ = now;
    changed_.emit();
    return true;
}

}  // namespace quenvale::platform::x11
