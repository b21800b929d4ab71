// What Xlib does with requests once the server has gone away.
#pragma once

#include <X11/Xlib.h>

namespace quenvale::platform::x11 {

// Xlib keeps the requests made after the server went away in its output buffer, which it never sends again:
// once the buffer is full, the next request is a null pointer that the library itself writes through.
// From this call on, the buffer is emptied after every call on the display, so it never fills and every
// call fails at once, its reply never coming. Call it when the connection is found lost.
void discardRequestsFromNowOn(Display* display);

}  // namespace quenvale::platform::x11
