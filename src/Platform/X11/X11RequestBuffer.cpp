// Xlib's output buffer after the server went away. Xlib's internal header stays in this unit of its own
// (its min and max macros break the standard library's headers).
#include "Platform/X11/X11RequestBuffer.hpp"

#include <X11/Xlibint.h>

namespace quenvale::platform::x11 {

namespace {

// Where Xlib looks for a request to merge the next one into: none any more.
xReq discardedRequest{};

int discardRequests(Display* display) {
    display->bufptr = display->buffer;
    display->last_req = reinterpret_cast<char*>(&discardedRequest);
    return 0;
}

}  // namespace

void discardRequestsFromNowOn(Display* display) {
    XSetAfterFunction(display, discardRequests);
}

}  // namespace quenvale::platform::x11
