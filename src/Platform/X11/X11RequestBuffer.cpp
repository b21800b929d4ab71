// Xlib's output buffer after the server went away. Xlib's internal header stays in this unit of its own
// (its min and max macros break the standard library's headers).
#include "Platform/X11/X11RequestBuffer.hpp"

#include <map>
#include <mutex>

// Last: its min and max macros would break the standard headers.
#include <X11/Xlibint.h>

namespace quenvale::platform::x11 {

namespace {

// Where Xlib looks for a request to merge the next one into: none any more.
xReq discardedRequest{};

// The lost displays and their buffers' sizes; event taps lose theirs on threads of their own.
std::mutex lostMutex;
std::map<Display*, long>& lostDisplays() {
    static auto* displays = new std::map<Display*, long>;
    return *displays;
}

void emptyBuffer(Display* display, long size) {
    display->bufptr = display->buffer;
    display->bufmax = display->buffer + size;
    display->last_req = reinterpret_cast<char*>(&discardedRequest);
}

int discardRequests(Display* display) {
    long size = BUFSIZE;
    {
        std::lock_guard lock(lostMutex);
        const auto it = lostDisplays().find(display);
        if (it != lostDisplays().end()) size = it->second;
    }
    emptyBuffer(display, size);
    return 0;
}

}  // namespace

long requestBufferSize(Display* display) {
    const long size = static_cast<long>(display->bufmax - display->buffer);
    // Xlib never allocates less; a buffer lent to XCB at the moment reads as empty.
    return size >= BUFSIZE ? size : BUFSIZE;
}

void discardRequestsFromNowOn(Display* display, long size) {
    {
        std::lock_guard lock(lostMutex);
        lostDisplays()[display] = size;
    }
    // Also now: the call that found the loss may go on to place its request.
    emptyBuffer(display, size);
    XSetAfterFunction(display, discardRequests);
}

}  // namespace quenvale::platform::x11
