// What Xlib does with requests once the server has gone away.
#pragma once

#include <X11/Xlib.h>

namespace quenvale::platform::x11 {

// How many bytes of requests the display's output buffer holds; call it right after the display opened.
long requestBufferSize(Display* display);

// Once the server has gone away, Xlib keeps the requests made after it in its output buffer, which it never
// sends again, and a buffer lent to XCB (for a request made through XCB on the same connection) stays shut:
// the next request is then a null pointer that the library itself writes through. From this call on, the
// buffer of `size` bytes is opened and emptied now and after every call on the display, so every call
// fails at once, its reply never coming. Call it when the connection is found lost.
void discardRequestsFromNowOn(Display* display, long size);

}  // namespace quenvale::platform::x11
