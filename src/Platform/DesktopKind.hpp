// Which desktop the program runs on, for the words and examples its interface uses.
#pragma once

namespace quenvale::platform {

// The simulated desktop follows the design's (bundle identifiers, Spaces, a permission to hold); X11 has
// its own (WM_CLASS names, virtual desktops, no permission).
enum class DesktopKind { simulated, x11 };

}  // namespace quenvale::platform
