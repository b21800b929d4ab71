// The toolkit's Xlib display after the server went away.
#include "Platform/X11/X11ToolkitDisplay.hpp"

#include <X11/Xlib.h>

#include <atomic>

#include "Platform/X11/X11RequestBuffer.hpp"

namespace quenvale::platform::x11 {

namespace {

struct ToolkitDisplay {
    long bufferSize = 0;
    std::function<void()> onLost;
    std::atomic<bool> lost{false};
};
// Kept for the process's life: the display may report its loss until the end.
ToolkitDisplay* toolkitDisplay = nullptr;

void toolkitDisplayLost(Display* display, void* data) {
    auto* toolkit = static_cast<ToolkitDisplay*>(data);
    if (toolkit->lost.exchange(true)) return;
    discardRequestsFromNowOn(display, toolkit->bufferSize);
    if (toolkit->onLost) toolkit->onLost();
}

}  // namespace

void keepThroughLoss(_XDisplay* display, std::function<void()> onLost) {
    if (!display) return;
    if (!toolkitDisplay) toolkitDisplay = new ToolkitDisplay;
    toolkitDisplay->bufferSize = requestBufferSize(display);
    toolkitDisplay->onLost = std::move(onLost);
    XSetIOErrorExitHandler(display, toolkitDisplayLost, toolkitDisplay);
}

}  // namespace quenvale::platform::x11
