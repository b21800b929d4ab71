// The toolkit's own Xlib display, kept from ending the process when the X server goes away.
#pragma once

#include <functional>

struct _XDisplay;

namespace quenvale::platform::x11 {

// A display opened by someone else (the toolkit's): once its server has gone, `onLost` runs once and every
// later call on the display fails at once, instead of Xlib ending the process there and then.
void keepThroughLoss(_XDisplay* display, std::function<void()> onLost);

}  // namespace quenvale::platform::x11
